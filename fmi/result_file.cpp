// The internal result file: the sample ring, the declare phases between
// the writer and the model's declaration chain, and the trajectory writer.
#include "result_file.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "atraj.h"
#include "qin_model.h"

namespace {

const char* const kWho = "Result generation:";
// Shared by the instances of the process. result_setup draws a number from it for the file name,
// so a second setup under the same instance name gets a file of its own; being atomic, it gives
// two concurrent setups different numbers.
std::atomic<int> gSetups{0};

struct ResultSlot {
  double time;
  // Points into a chunk and is not owned by the slot; null until allocate_chunk_content reaches
  // this slot.
  double* values; /* p, x, der, y, u, w in this order */
};

// Starts at 1 and indexes arrays[] and counts[] directly, so entry 0 of both stays unused.
enum Kind { kParameter = 1, kState, kDerivative, kOutput, kInput, kAuxiliary };

}  // namespace

// What one instance needs for its result file. Samples enter the ring through result_sample and
// leave it oldest first through writeOldest, which turns each into a file row by running the
// model's declaration chain in phase 7. The instance holds it in resultBuffer, and freeBuffer
// releases it.
struct ResultBuffer {
  QinResultDeclarer declarer; /* first: the chain's argument */
  FmuComponent* owner;
  // writer state
  char* fileName;
  // Decides what onVariable does with a report, so SetDeclarePhase has to run before the chain
  // does.
  int phase;
  int nConst, nVar;        /* planned */
  int declared;            /* signals declared in phase 3 */
  int kConst, kVar;        /* running columns */
  const double* arrays[7]; /* by kind: the values handed to the phase */
  size_t counts[7];
  Atraj* traj;
  float* row; /* output row of data_2 */
  AmatPutFile file;
  int fileOpen;
  int failed; /* a phase reported a failure */
  // ring
  double newestTime, flushedTime, duplicateMark;
  // The slot structs exist from setup on, but only the first allocatedSlots of them have storage
  // for values.
  ResultSlot* slots[kResultRingSize];
  double* chunks[kResultRingSize / kResultChunk];
  // The waiting samples start at oldestSlot, wrap round the ring and number bufferedCount;
  // nextSlot takes the next one.
  int allocatedSlots, oldestSlot, nextSlot, bufferedCount, fullWarned;
  unsigned long long outputCounter;
};

namespace {

// In doubles; nx counts twice, for states and derivatives. The copy in result_sample and the
// offsets in DeclarePhase7 must agree with this sum.
size_t sampleSize(const FmuComponent* c) { return c->np + 2 * c->nx + c->ny + c->nu + c->nw; }

// Besides logging it sets failed, which stays set: an error inside a chain callback cannot be
// returned, so phase 4 finds it there.
void logError(ResultBuffer* rb, const char* text) {
  FmuComponent* c = rb->owner;
  util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s %s", kWho, text);
  rb->failed = 1;
}

// A null text becomes an empty string, so a null result means that memory ran out. The caller owns
// the copy.
char* textCopy(const char* s) {
  const size_t n = strlen(s ? s : "") + 1;
  char* d = (char*)malloc(n);
  if (d) memcpy(d, s ? s : "", n);
  return d;
}

// The chain reports one variable; what happens depends on the phase.
void onVariable(QinResultDeclarer* self, const char* name, const char* description, int kind, int index, int constant) {
  ResultBuffer* rb = (ResultBuffer*)self;
  if (kind < kParameter || kind > kAuxiliary || index < 0) return;
  // The limits come from phase 11. Counting, declaring and writing apply the same test, which
  // keeps the planned counts and the running columns in step.
  const bool inRange = (size_t)index < rb->counts[kind];
  switch (rb->phase) {
    // The chain runs in both phases, but only the pass in phase 1 counts, so no variable is
    // planned twice.
    case 11:
    case 1:
      if (rb->phase == 1 && inRange) ++(constant ? rb->nConst : rb->nVar);
      return;
    case 3: {
      if (!inRange) return;
      const int nsig = 1 + rb->nConst + rb->nVar;
      const int i = rb->declared;
      if (i + 1 >= nsig + 1) {
        ++rb->declared;
        return;
      }
      const int row = i + 1;
      Atraj* t = rb->traj;
      char** names = (char**)t->name.data;
      char** descr = (char**)t->description.data;
      int* info = (int*)t->dataInfo.data;
      names[row] = textCopy(name);
      descr[row] = textCopy(description);
      if (!names[row] || !descr[row]) {
        logError(rb, "Out of memory");
        return;
      }
      // Columns are numbered from 1 here and column 1 is time, hence the 2. The first constant
      // gets column 2, and phase 5 stores it at d[2], the first entry of that column.
      const int col = constant ? 2 + rb->kConst++ : 2 + rb->kVar++;
      // dataInfo is stored column by column, nsig entries each: with nsig = 5, row 2 uses entries
      // 2, 7, 12 and 17. The first column names the matrix, 1 for data[0] with the constants and 2
      // for data[1].
      info[row] = constant ? 1 : 2;
      info[row + nsig] = col;
      info[row + 2 * nsig] = 0;
      info[row + 3 * nsig] = constant ? 0 : -1;
      ++rb->declared;
      return;
    }
    case 5:
      if (inRange && constant && rb->kConst < rb->nConst) {
        float* d = (float*)rb->traj->data[0].data;
        // data[0] has two rows stored column by column, so this fills the first row only; phase 6
        // derives the second.
        d[2 * (1 + rb->kConst)] = (float)rb->arrays[kind][index];
        ++rb->kConst;
      }
      return;
    case 7:
      // The column is a mere running count, so the chain must report the variables in the same
      // order as in phase 3. Entry 0 already holds the time.
      if (inRange && !constant && rb->kVar < rb->nVar) rb->row[1 + rb->kVar++] = (float)rb->arrays[kind][index];
      return;
    default:
      return;
  }
}

void runChain(ResultBuffer* rb) {
  int err = 0;
  declareNew2_(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err, 0,
               rb ? &rb->declarer : nullptr);
}

// Hands the values of one sample (or of the instance) to the phases.
void handArrays(ResultBuffer* rb, const double* p, const double* x, const double* der, const double* y, const double* u,
                const double* w) {
  // Only the pointers are kept, so the arrays must stay valid until the chain run that follows is
  // over.
  rb->arrays[kParameter] = p;
  rb->arrays[kState] = x;
  rb->arrays[kDerivative] = der;
  rb->arrays[kOutput] = y;
  rb->arrays[kInput] = u;
  rb->arrays[kAuxiliary] = w;
}

// The worker of the declare phases.
int SetDeclarePhase(int phase, ResultBuffer* rb, double time) {
  rb->phase = phase;
  FmuComponent* c = rb->owner;
  switch (phase) {
    case 11:
      rb->counts[kParameter] = c->np;
      rb->counts[kState] = c->nx;
      rb->counts[kDerivative] = c->nx;
      rb->counts[kOutput] = c->ny;
      rb->counts[kInput] = c->nu;
      rb->counts[kAuxiliary] = c->nw;
      rb->nConst = rb->nVar = 0;
      return 0;
    case 1:
      // Only a provisional name: result_setup replaces it before phase 6 opens the file.
      rb->fileName = textCopy("dsres.mat");
      if (!rb->fileName) logError(rb, "Out of memory");
      return rb->failed;
    case 2: {
      // One signal more than the variables, for time.
      const int nsig = 1 + rb->nConst + rb->nVar;
      Atraj* t = atrajNew(2, 0);
      rb->traj = t;
      if (!t || !t->data) {
        logError(rb, "Out of memory");
        return 1;
      }
      t->name.data = calloc((size_t)nsig, sizeof(char*));
      t->name.nrow = nsig;
      t->description.data = calloc((size_t)nsig, sizeof(char*));
      t->description.nrow = nsig;
      t->dataInfo.data = calloc((size_t)nsig * 4, sizeof(int));
      t->dataInfo.nrow = nsig;
      t->data[0].data = calloc((size_t)2 * (size_t)(1 + rb->nConst), sizeof(float));
      t->data[0].nrow = 2;
      t->data[0].ncol = 1 + rb->nConst;
      // No storage for data[1], only its width: its rows go to the file one by one from rb->row.
      t->data[1].nrow = 0;
      t->data[1].ncol = 1 + rb->nVar;
      rb->row = (float*)calloc((size_t)(1 + rb->nVar), sizeof(float));
      if (!t->name.data || !t->description.data || !t->dataInfo.data || !t->data[0].data || !rb->row) {
        logError(rb, "Out of memory");
        return 1;
      }
      return 0;
    }
    case 3: {
      Atraj* t = rb->traj;
      const int nsig = t->name.nrow;
      ((char**)t->name.data)[0] = textCopy("Time");
      ((char**)t->description.data)[0] = textCopy("Time in seconds");
      if (!((char**)t->name.data)[0] || !((char**)t->description.data)[0]) {
        logError(rb, "Out of memory");
        return 1;
      }
      int* info = (int*)t->dataInfo.data;
      // Time belongs to neither matrix alone: it is the first column of both, so it gets 0 where
      // the variables get 1 or 2.
      info[0] = 0;
      info[nsig] = 1;
      info[2 * nsig] = 0;
      info[3 * nsig] = -1;
      rb->declared = 0;
      rb->kConst = rb->kVar = 0;
      return 0;
    }
    case 4:
      // The declaring pass must have found as many signals as the counting pass; otherwise the
      // set-up stops here, before a file is opened.
      if (rb->declared != rb->nConst + rb->nVar || rb->failed) {
        logError(rb, "Internal error");
        return 1;
      }
      return 0;
    case 5: {
      float* d = (float*)rb->traj->data[0].data;
      d[0] = (float)time;
      rb->kConst = 0;
      return 0;
    }
    case 6: {
      float* d = (float*)rb->traj->data[0].data;
      // Row 2: the same values at the stop time (patched at close).
      for (int k = 0; k < rb->traj->data[0].ncol; ++k) d[2 * k + 1] = d[2 * k];
      // Replaces the time just copied, so the constants span the run from its start to its stop
      // time. Without a defined stop time both rows carry the start time for now.
      d[1] = (float)(c->stopTimeDefined ? c->stopTime : time);
      if (!rb->fileName) {
        logError(rb, "Result file path is NULL");
        return 1;
      }
      if (atrajWinit(rb->fileName, rb->traj, 1, 1, &rb->file) != 0) {
        char text[300];
        snprintf(text, sizeof text, "Failed to open result %s", rb->fileName);
        logError(rb, text);
        return 1;
      }
      // Set only after a successful open; phases 8 and 9 and freeBuffer rely on it.
      rb->fileOpen = 1;
      return 0;
    }
    case 7:
      rb->row[0] = (float)time;
      rb->kVar = 0;
      return 0;
    case 8:
      if (!rb->fileOpen || atrajWreal(&rb->file, rb->row) != 0) {
        logError(rb, amatError);
        return 1;
      }
      return 0;
    case 9: {
      int r = 0;
      if (rb->fileOpen) {
        // Hands over the time of the last row written. flushedTime starts at -1 in result_setup,
        // so with no row written the value is left alone.
        if (rb->file.patchState == 2 && rb->flushedTime >= 0) {
          rb->file.patchValue = rb->flushedTime;
          rb->file.patchState = 3;
        }
        // Cleared before the close, so that freeBuffer does not close the file again if closing
        // fails.
        rb->fileOpen = 0;
        if (atrajWclose(&rb->file, rb->traj, 1) != 0) {
          logError(rb, amatError);
          r = 1;
        }
      }
      atrajDelAll(rb->traj);
      // Nulled together with row, because freeBuffer releases the same members later.
      rb->traj = nullptr;
      free(rb->row);
      rb->row = nullptr;
      rb->phase = 0;
      return r;
    }
    default:
      return 0;
  }
}

int DeclarePhase0(ResultBuffer*) {
  runChain(nullptr);
  return 0;
}

// The order is fixed: the limits, then the counting pass that uses them, then the arrays sized
// from the counts.
int DeclarePhase1(ResultBuffer* rb) {
  if (SetDeclarePhase(11, rb, 0) != 0) return 1;
  runChain(rb);
  if (SetDeclarePhase(1, rb, 0) != 0) return 1;
  runChain(rb);
  return SetDeclarePhase(2, rb, 0);
}

// Runs the chain once for names and columns and once for the constants' values, read from the
// instance's live arrays. Phase 6 then opens the file with both in place.
int DeclarePhase3(ResultBuffer* rb, double time) {
  FmuComponent* c = rb->owner;
  handArrays(rb, c->p, c->x, c->der, c->y, c->u, c->w);
  if (SetDeclarePhase(3, rb, time) != 0) return 1;
  runChain(rb);
  if (SetDeclarePhase(4, rb, time) != 0) return 1;
  if (SetDeclarePhase(5, rb, time) != 0) return 1;
  runChain(rb);
  return SetDeclarePhase(6, rb, time);
}

// Writes one sample as a row of data_2.
int DeclarePhase7(ResultBuffer* rb, const ResultSlot* s) {
  const FmuComponent* c = rb->owner;
  const double* v = s->values;
  // With np = 2, nx = 3 and ny = 1 the parts start at 0 for p, 2 for x, 5 for der, 8 for y and 9
  // for u.
  handArrays(rb, v, v + c->np, v + c->np + c->nx, v + c->np + 2 * c->nx, v + c->np + 2 * c->nx + c->ny,
             v + c->np + 2 * c->nx + c->ny + c->nu);
  SetDeclarePhase(7, rb, s->time);
  runChain(rb);
  return SetDeclarePhase(8, rb, s->time);
}

int DeclarePhase9(ResultBuffer* rb) { return SetDeclarePhase(9, rb, 0); }

// Writes count samples from the oldest on.
int writeOldest(ResultBuffer* rb, int count) {
  // The count must not exceed bufferedCount. The slots are given back only after the whole batch
  // is written.
  for (int k = 0; k < count; ++k) {
    const ResultSlot* s = rb->slots[(rb->oldestSlot + k) % kResultRingSize];
    if (DeclarePhase7(rb, s) != 0) return 1;
    // Rows in the file are final, so result_sample compares new times with this one.
    rb->flushedTime = s->time;
  }
  rb->oldestSlot = (rb->oldestSlot + count) % kResultRingSize;
  rb->bufferedCount -= count;
  return 0;
}

// Waiting samples are dropped, not written. The pointer in the instance is cleared, so a second
// call does nothing.
void freeBuffer(FmuComponent* c) {
  ResultBuffer* rb = c->resultBuffer;
  if (!rb) return;
  if (rb->fileOpen) amatPutClose(&rb->file);
  atrajDelAll(rb->traj);
  free(rb->row);
  free(rb->fileName);
  for (double* chunk : rb->chunks) free(chunk);
  for (ResultSlot* s : rb->slots) free(s);
  free(rb);
  c->resultBuffer = nullptr;
}

}  // namespace

extern "C" {

// Builds the file name from the instance name; returns 0 when it would not fit. Instance "my.fmu"
// gives "my_fmu_internal.mat" for setup 1 and "my_fmu_internal2.mat" for setup 2.
int result_file_name(const char* instanceName, int setupNumber, char* out, size_t size) {
  char base[256];
  const char* name = instanceName && *instanceName ? instanceName : nullptr;
  int n;
  if (!name) {
    n = snprintf(base, sizeof base, "dres_internal");
  } else {
    const size_t len = strlen(name);
    // The suffix takes 10 bytes with its terminator, so up to 246 characters pass here. The check
    // on the full name is tighter: without a number, 242 is the longest that fits in 255.
    if (len + sizeof "_internal" > sizeof base) return 0;
    for (size_t i = 0; i < len; ++i) base[i] = strchr(" \"()*,./:;<=>?[]\\|", name[i]) ? '_' : name[i];
    memcpy(base + len, "_internal", sizeof "_internal");
    n = (int)(len + sizeof "_internal" - 1);
  }
  (void)n;
  char full[256];
  const int m = setupNumber <= 1 ? snprintf(full, sizeof full, "%s.mat", base)
                                 : snprintf(full, sizeof full, "%s%d.mat", base, setupNumber);
  if (m < 0 || m > 255 || (size_t)m >= size) return 0;
  for (int i = 0; i < m; ++i)
    if (full[i] == '/') full[i] = '_';
  memcpy(out, full, (size_t)m + 1);
  return 1;
}

// Gives the next kResultChunk slots their storage, cut from one block: with 10 doubles per sample,
// the third slot of the chunk starts at 20. Returns 0 when the whole ring has storage or memory
// runs out.
int allocate_chunk_content(FmuComponent* c) {
  ResultBuffer* rb = c->resultBuffer;
  if (!rb || rb->allocatedSlots >= kResultRingSize) return 0;
  // At least one double, so a model without variables still asks for a block of non-zero size.
  const size_t per = sampleSize(c) > 0 ? sampleSize(c) : 1;
  double* block = (double*)malloc(sizeof(double) * per * kResultChunk);
  if (!block) return 0;
  rb->chunks[rb->allocatedSlots / kResultChunk] = block;
  for (int k = 0; k < kResultChunk; ++k) rb->slots[rb->allocatedSlots + k]->values = block + per * (size_t)k;
  rb->allocatedSlots += kResultChunk;
  return 1;
}

// Returns 1 only when a declare phase fails. After other failures it warns, switches resultStoring
// off and returns 0, so the caller carries on without a result file.
int result_setup(FmuComponent* c) {
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "Setting up result generation");
  ResultBuffer* rb = (ResultBuffer*)calloc(1, sizeof(ResultBuffer));
  bool ok = rb != nullptr;
  if (ok) {
    c->resultBuffer = rb;
    rb->owner = c;
    rb->declarer.variable = onVariable;
    for (ResultSlot*& s : rb->slots) {
      s = (ResultSlot*)calloc(1, sizeof(ResultSlot));
      if (!s) ok = false;
    }
    if (ok) ok = allocate_chunk_content(c) == 1;
  }
  if (ok) {
    DeclarePhase0(rb);
    if (DeclarePhase1(rb) != 0) {
      freeBuffer(c);
      return 1;
    }
    const int number = ++gSetups;
    char name[256];
    ok = result_file_name(c->instanceName, number, name, sizeof name) == 1;
    if (ok) {
      free(rb->fileName);
      rb->fileName = textCopy(name);
      ok = rb->fileName != nullptr;
    }
    if (ok && DeclarePhase3(rb, c->time) != 0) {
      freeBuffer(c);
      return 1;
    }
  }
  if (ok) {
    rb->outputCounter = 0;
    // -1 means none yet. With 0 here, an unforced first sample at time 0 would count as a
    // duplicate of a written row.
    rb->duplicateMark = rb->flushedTime = rb->newestTime = -1;
    c->nextOutputTime = c->time;
    ok = result_sample(c, 0) == 0;
  }
  if (!ok) {
    util_logger(c, c->instanceName, fmi2Warning, kCategoryNone, "Failed to setup result generation, skipping it");
    // result_teardown frees the buffer only when it succeeds, so a failure is followed by a plain
    // release.
    if (c->resultBuffer && result_teardown(c) != 0) freeBuffer(c);
    freeBuffer(c);
    c->resultStoring = 0;
  }
  return 0;
}

// Returns 0 for a sample that is skipped as well as for one that is stored; 1 means that writing
// older samples to the file failed.
int result_sample(FmuComponent* c, int force) {
  ResultBuffer* rb = c->resultBuffer;
  if (!rb) return 0;
  const double t = c->time;
  // A time before the last written row is refused, and an equal one passes only when forced.
  // duplicateMark keeps this to one warning until further rows are written.
  if (t < rb->flushedTime || (t == rb->flushedTime && !force)) {
    if (rb->flushedTime > rb->duplicateMark) {
      util_logger(c, c->instanceName, fmi2Warning, kCategoryNone,
                  "%s: duplicate sample point at t = %.4f (and others at t < %f) neglected.", kWho, t, rb->flushedTime);
      rb->duplicateMark = rb->flushedTime;
    }
    return 0;
  }
  // Time went back, so later samples are taken off the ring. With 1, 2 and 3 waiting and t = 2,
  // sample 3 goes, 2 stays, and nextSlot points to where 3 was.
  if (t < rb->newestTime) {
    int dropped = 0;
    double newest = -1;
    int k = rb->nextSlot;
    while (dropped < rb->bufferedCount) {
      const int prev = (k + kResultRingSize - 1) % kResultRingSize;
      if (rb->slots[prev]->time <= t) {
        newest = rb->slots[prev]->time;
        break;
      }
      k = prev;
      ++dropped;
    }
    rb->nextSlot = k;
    rb->bufferedCount -= dropped;
    rb->newestTime = rb->bufferedCount > 0 ? newest : -1;
  }
  const double interval = c->basicD ? c->basicD->w[QIN_D_OUTPUT_INTERVAL] : 0;
  if (c->fmuType == fmi2CoSimulation) {
    // The next output time is the counter times the interval, not a running sum, so rounding
    // errors do not pile up. A forced sample between output points is stored without moving the
    // counter.
    if (t >= c->nextOutputTime || interval <= 0) {
      rb->outputCounter += 1;
      // Without an output interval there are no output points (the step
      // would stop at the same time forever): every requested sample is due.
      c->nextOutputTime = interval > 0 ? (double)rb->outputCounter * interval : HUGE_VAL;
    } else if (!force) {
      return 0;
    }
  } else if (!force && rb->newestTime >= 0 && 10 * (t - rb->newestTime) < interval) {
    // Outside co-simulation, a sample closer than a tenth of the interval to the last one is
    // skipped: with interval 0.5 and a sample at 1.0, one at 1.04 is dropped and one at 1.06 is
    // kept.
    return 0;
  }
  // Full means only that the storage so far is used up: the ring grows by chunks to
  // kResultRingSize before its oldest chunk must go to the file.
  if (rb->bufferedCount == rb->allocatedSlots) {
    if (rb->allocatedSlots == kResultRingSize) {
      if (c->fmuType == fmi2CoSimulation && !rb->fullWarned) {
        util_logger(
            c, c->instanceName, fmi2Warning, kCategoryNone,
            "%s: buffer full at t = %.4f, forcing file output for interval t = %.4f ... %.4f. To avoid this for "
            "FMI 2, set SetFMUStatePriorToCurrentPoint = fmiTrue in fmiDoStep. Will not warn about this again.",
            kWho, t, rb->slots[rb->oldestSlot]->time,
            rb->slots[(rb->oldestSlot + kResultChunk - 1) % kResultRingSize]->time);
        rb->fullWarned = 1;
      }
      if (writeOldest(rb, kResultChunk) != 0) return 1;
    } else if (allocate_chunk_content(c) != 1) {
      util_logger(c, c->instanceName, fmi2Warning, kCategoryNone,
                  "%s: buffer extension failed at t = %.4f, forcing file output for interval t = %.4f ... %.4f", kWho,
                  t, rb->slots[0]->time, rb->slots[(rb->nextSlot + kResultRingSize - 1) % kResultRingSize]->time);
      if (writeOldest(rb, rb->bufferedCount < kResultChunk ? rb->bufferedCount : kResultChunk) != 0) return 1;
    }
  }
  ResultSlot* s = rb->slots[rb->nextSlot];
  s->time = t;
  double* v = s->values;
  const double* parts[6] = {c->p, c->x, c->der, c->y, c->u, c->w};
  const size_t counts[6] = {c->np, c->nx, c->nx, c->ny, c->nu, c->nw};
  for (int k = 0; k < 6; ++k) {
    if (counts[k] && parts[k]) memcpy(v, parts[k], sizeof(double) * counts[k]);
    v += counts[k];
  }
  rb->newestTime = t;
  rb->bufferedCount += 1;
  rb->nextSlot = (rb->nextSlot + 1) % kResultRingSize;
  return 0;
}

int result_flush(FmuComponent* c) {
  ResultBuffer* rb = c->resultBuffer;
  if (!rb) return 0;
  if (rb->bufferedCount > 0 && writeOldest(rb, rb->bufferedCount) != 0) return 1;
  // Starting again at slot 0 keeps the next samples in the slots that have storage, which are the
  // lowest ones.
  rb->oldestSlot = rb->nextSlot = rb->bufferedCount = 0;
  return 0;
}

// Writes what waits, closes the file and frees the buffer. After a failure it returns 1 with the
// buffer still attached, for the caller to release.
int result_teardown(FmuComponent* c) {
  ResultBuffer* rb = c->resultBuffer;
  if (!rb) return 0;
  if (c->time > rb->newestTime && rb->traj) {
    // Turns off the spacing test in result_sample, so outside co-simulation the final point is
    // kept however close it is to the previous one.
    rb->newestTime = -1;
    if (result_sample(c, 0) != 0) return 1;
  }
  if (rb->traj && result_flush(c) != 0) return 1;
  if (DeclarePhase9(rb) != 0) return 1;
  freeBuffer(c);
  return 0;
}

// With storing off this is a plain success. Otherwise a failed sample or flush becomes fmi2Fatal,
// with name telling which call it happened in.
fmi2Status result_sample_at(FmuComponent* c, const char* name, int force, int flush) {
  if (!c->resultStoring || !c->resultBuffer) return fmi2OK;
  int r = result_sample(c, force);
  if (r == 0 && flush) r = result_flush(c);
  if (r == 0) return fmi2OK;
  util_logger(c, c->instanceName, fmi2Fatal, kCategoryNone, "%s: Error when sampling result file, out of memory\n",
              name);
  return fmi2Fatal;
}

// Discards samples still in the ring; result_teardown has to run first if they are to reach the
// file.
void result_release(FmuComponent* c) {
  if (c) freeBuffer(c);
}

}  // extern "C"
