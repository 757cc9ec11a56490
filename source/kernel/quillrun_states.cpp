// Kernel FMU states: the complete state of a simulator object (its record,
// the model's instance data, the 19 work blocks and the delay buffers)
// saved, restored and released, and the deep copy of the simulator record.
#include <stdlib.h>
#include <string.h>

#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

SimulatorState& current() { return *quillrunCurrentSimulator(); }

// The format must hold exactly one %s, which receives the name. snprintf cuts the message to 299
// characters plus the terminator.
void report(const char* format, const char* name) {
  char line[300];
  snprintf(line, sizeof line, format, name);
  aprint(2, line);
}

const char* const kLazyStart =
    "%s: Internal initialization failed, ty calling setupExperiment and enterInitializationMode before this function";

void reportCode(int code, const char* name) {
  switch (code) {
    case QR_STATE_FAILED:
      report("%s: allocation error, out of memory?\n", name);
      break;
    case QR_STATE_MISMATCH:
      report("%s: Dimension mismatch between fmuStates", name);
      break;
    case QR_STATE_NOT_STARTED:
      report(kLazyStart, name);
      break;
    default:
      report("%s Fatal error, should not happen", name);
      break;
  }
}

// Clears the caller's pointer as well, so a second release or a later "is it allocated" test sees
// null instead of a stale address.
template <typename T>
void freeNull(T*& p) {
  free(p);
  p = nullptr;
}

// Doubles of one delay buffer a state holds: its times and values.
size_t captured(const DelayBuffer& b, int bufferSize) {
  // A buffer stores its size times directly followed by its size values, so one copy of 2 * size
  // doubles takes both. With size 4 and bufferSize 10 that is 8 doubles; the clamp to bufferSize
  // keeps the copy inside the 20 doubles a state reserves per buffer.
  const int n = b.size < bufferSize ? b.size : bufferSize;
  return n > 0 ? 2 * (size_t)n : 0;
}

// Frees what a record holds through its own pointers, but not the record itself. The strings go
// before the array that points to them, and the counts drop to zero with their arrays, so a
// repeated call finds nothing left to free here.
void releaseOwned(SimulatorState* s) {
  quillrunFreeVariableTable(&s->vt);
  freeNull(s->previousOutputs);
  s->nPreviousOutputs = 0;
  for (int i = 0; s->localStrings && i < s->nLocalStrings; ++i) free(s->localStrings[i]);
  freeNull(s->localStrings);
  s->nLocalStrings = 0;
  freeNull(s->jacA);
  freeNull(s->jacB);
  freeNull(s->jacC);
  freeNull(s->jacD);
  freeNull(s->inputDerivatives);
}

int copyPreviousOutputs(SimulatorState* target, const SimulatorState* source) {
  // An empty source is not an error: the target keeps whatever array it already has.
  if (!source->previousOutputs || source->nPreviousOutputs <= 0) return 0;
  // The array is reused when the counts agree, so repeated saves into one state do not allocate
  // again.
  if (!target->previousOutputs || target->nPreviousOutputs != source->nPreviousOutputs) {
    free(target->previousOutputs);
    target->previousOutputs = (double*)calloc((size_t)source->nPreviousOutputs, sizeof(double));
    if (!target->previousOutputs) return 1;
  }
  memcpy(target->previousOutputs, source->previousOutputs, sizeof(double) * (size_t)source->nPreviousOutputs);
  target->nPreviousOutputs = source->nPreviousOutputs;
  target->previousOutputsTime = source->previousOutputsTime;
  return 0;
}

// Gives the target its own copies of the strings. targetCount is the number of strings the target
// held before the copy, needed to free the old ones when the source has a different number.
int copyLocalStrings(SimulatorState* target, const SimulatorState* source, int intoLive, int targetCount) {
  const int n = source->nLocalStrings;
  if (targetCount != n && target->localStrings) {
    for (int i = 0; i < targetCount; ++i) free(target->localStrings[i]);
    freeNull(target->localStrings);
  }
  target->nLocalStrings = n;
  if (n <= 0 || !source->localStrings) return 0;
  if (!target->localStrings) {
    // calloc leaves each entry null, which is how the loop below knows that a string still needs
    // its storage, and lets a partly filled array be freed safely after a failure.
    target->localStrings = (char**)calloc((size_t)n + 1, sizeof(char*));
    if (!target->localStrings) {
      target->nLocalStrings = 0;
      return 1;
    }
  }
  const int length = QINGetMaxAuxStrLen();
  for (int i = 0; i < n; ++i) {
    if (!target->localStrings[i]) {
      // Each string gets the full maximum length rather than its present one, so a longer text can
      // later be copied into the same storage.
      target->localStrings[i] = (char*)calloc((size_t)length + 1, 1);
      if (!target->localStrings[i]) return 1;
    }
    strncpy(target->localStrings[i], source->localStrings[i] ? source->localStrings[i] : "", (size_t)length);
    // strncpy writes no terminator when the source text fills the whole length, so it is set by
    // hand.
    target->localStrings[i][length] = '\0';
    // A live object reads its strings through cuser, which must point at the target's own storage,
    // since the strings may just have been allocated anew. A saved record has no such use and
    // leaves cuser alone.
    if (intoLive && target->cuser && i < target->nsp) target->cuser[i] = target->localStrings[i];
  }
  return 0;
}

int copyInputDerivatives(SimulatorState* target, const SimulatorState* source) {
  if (!source->inputDerivatives || source->inputDerivativeRow == 0) return 0;
  // The table has 13 rows of inputDerivativeRow doubles; with a row of 3 that is 39 doubles. The
  // row length alone decides whether the existing table fits.
  const size_t n = 13 * (size_t)source->inputDerivativeRow;
  if (!target->inputDerivatives || target->inputDerivativeRow != source->inputDerivativeRow) {
    free(target->inputDerivatives);
    target->inputDerivatives = (double*)calloc(n, sizeof(double));
    if (!target->inputDerivatives) return 1;
  }
  memcpy(target->inputDerivatives, source->inputDerivatives, sizeof(double) * n);
  target->inputDerivativeRow = source->inputDerivativeRow;
  target->inputDerivativeOrder = source->inputDerivativeOrder;
  target->inputDerivativeTime = source->inputDerivativeTime;
  return 0;
}

// What the target keeps of itself when a record is copied into it.
// clang-format off
#define QIN_KEPT_FIELDS(F)                                                                          \
  F(infoStream) F(warningStream) F(logStream) F(logFileName) F(programName) F(programNameCopy)      \
  F(prefixMode) F(X) F(U) F(Y) F(QZ) F(W) F(XD) F(V) F(cuser) F(block) F(blockLength) F(tgrid)      \
  F(finalStateFileName) F(resultFileName) F(resultFileState) F(integrationWatch) F(totalRunWatch)   \
  F(basicD) F(basicI) F(stringValues) F(messageCallback) F(callbacks) F(loadHook) F(saveHook)       \
  F(stepEventHook2) F(libraryList) F(libraryHandles) F(vt) F(previousOutputs) F(nPreviousOutputs)   \
  F(localStrings) F(nLocalStrings) F(jacA) F(jacB) F(jacC) F(jacD) F(jacWork) F(jacNx) F(jacNu)     \
  F(jacNy) F(inputDerivatives) F(inputDerivativeRow) F(sparseSolver) F(resultBuffer)                \
  F(diagnostics) F(driver) F(minmax)
// clang-format on

struct Kept {
// The field list is expanded three times: here into members with the types they have in
// SimulatorState, then in keep and in restore. A new pointer the target must own belongs in the
// list; otherwise the record copy replaces it with the source's pointer and two records share one
// allocation.
#define QIN_KEPT_MEMBER(f) decltype(SimulatorState::f) f;
  QIN_KEPT_FIELDS(QIN_KEPT_MEMBER)
#undef QIN_KEPT_MEMBER
};

template <class T>
void put(T& to, const T& from) {
  to = from;
}

// Arrays cannot be assigned whole, so array fields in the list pick this overload and are copied
// element by element.
template <class T, size_t N>
void put(T (&to)[N], const T (&from)[N]) {
  for (size_t i = 0; i < N; ++i) to[i] = from[i];
}

void keep(Kept& k, const SimulatorState& t) {
#define QIN_KEEP(f) put(k.f, t.f);
  QIN_KEPT_FIELDS(QIN_KEEP)
#undef QIN_KEEP
}

void restore(SimulatorState& t, const Kept& k) {
#define QIN_RESTORE(f) put(t.f, k.f);
  QIN_KEPT_FIELDS(QIN_RESTORE)
#undef QIN_RESTORE
}

}  // namespace

extern "C" {

// Maps each work block to the entry of the state's blockLengths that holds its length. Blocks 3 to
// 6 share entry 3, blocks 7 and 8 entry 4, and blocks 11 and 13 entry 7, so blocks with a common
// entry must have equal lengths. The order must match that of the block indices.
const int quillrunBlockLengthEntry[QR_BLOCK_COUNT] = {0, 1, 2, 3, 3, 3, 3, 4, 4, 5, 6, 7, 8, 7, 9, 10, 11, 12, 13};

// Copies one matrix into storage owned by *matrix. A null source frees the target and succeeds; a
// changed shape or missing target allocates anew, so 2 by 3 gives room for 6 doubles. A shape with
// no elements ends as null without being an error, and 1 is returned only when allocation fails.
int cpyFmiJac(double** matrix, const double* source, int64_t oldRows, int64_t oldCols, int64_t rows, int64_t cols) {
  if (!source) {
    freeNull(*matrix);
    return 0;
  }
  if (oldRows != rows || oldCols != cols || !*matrix) {
    free(*matrix);
    *matrix = rows * cols > 0 ? (double*)malloc(sizeof(double) * (size_t)(rows * cols)) : nullptr;
    if (!*matrix && rows * cols > 0) return 1;
  }
  if (rows * cols > 0) memcpy(*matrix, source, sizeof(double) * (size_t)(rows * cols));
  return 0;
}

// Kind 0 copies a saved record into a live object, kind 1 a live object into a saved record, and
// kind 2 frees what the target owns and ignores the source. Copies work by overwriting the whole
// record, putting the target's own pointers back, and then deep-copying the data behind them.
int cpyQinSim(SimulatorState* target, SimulatorState* source, int kind) {
  if (!target) return QR_STATE_BUG;
  if (kind == 2) {
    releaseOwned(target);
    return 0;
  }
  if (!source) return QR_STATE_BUG;
  Kept k;
  // Must come before the memcpy, which overwrites the only other copy of the target's pointers.
  keep(k, *target);
  const int targetStrings = target->nLocalStrings;
  memcpy(target, source, sizeof *target);
  restore(*target, k);
  target->keptUnreleased = 0;
  Atraj* traj = target->vt.traj;
  // The trajectory is taken out of the table during the copy and put back afterwards, so the
  // target ends with its own trajectory and not the source's.
  target->vt.traj = nullptr;
  if (quillrunCopyVariableTable(&target->vt, &source->vt) != 0) return 1;
  target->vt.traj = traj;
  if (traj && target->vt.resultNames) {
    // the result trajectory of a live object describes its own table
    traj->name.data = target->vt.resultNames;
    // Names and descriptions share one array: the descriptions start after the size names, so with
    // 5 variables they begin at index 5.
    traj->description.data = target->vt.resultNames + target->vt.size;
    traj->dataInfo.data = target->vt.layout;
  }
  // The input part is not in the kept list, so after the memcpy it still points into the source.
  // The grid is dropped and the initial values are redirected to the target's own table.
  target->input.tgrid = nullptr;
  target->input.initialName = target->vt.rowNames;
  target->input.initialDescription = target->vt.rowDescriptions;
  target->input.initialValue = target->vt.rows;
  if (copyPreviousOutputs(target, source) != 0) return 1;
  if (copyLocalStrings(target, source, kind == 0, targetStrings) != 0) return 1;
  // The target's former dimensions, taken from k, tell whether each matrix can be reused. With nx
  // 2, nu 1 and ny 3 the matrices A, B, C and D hold 4, 2, 6 and 3 doubles.
  const int64_t tx = k.jacNx, tu = k.jacNu, ty = k.jacNy, sx = source->jacNx, su = source->jacNu, sy = source->jacNy;
  if (cpyFmiJac(&target->jacA, source->jacA, tx, tx, sx, sx) ||
      cpyFmiJac(&target->jacB, source->jacB, tx, tu, sx, su) ||
      cpyFmiJac(&target->jacC, source->jacC, ty, tx, sy, sx) || cpyFmiJac(&target->jacD, source->jacD, ty, tu, sy, su))
    return 1;
  target->jacNx = sx, target->jacNu = su, target->jacNy = sy;
  target->jacobianStale = source->jacobianStale;
  if (copyInputDerivatives(target, source) != 0) return 1;
  return 0;
}

// Replaces the target's references with those of own, copying pointers and not what they point to.
// Nothing is freed, so the target must not be the sole owner of what it pointed to. Counts such as
// ni and ntgrid move along because they describe the arrays they belong to.
void quillrunKeepReferences(SimulatorState* target, const SimulatorState* own) {
  Kept k;
  keep(k, *own);
  restore(*target, k);
  target->input.initialName = own->input.initialName;
  target->input.initialDescription = own->input.initialDescription;
  target->input.initialValue = own->input.initialValue;
  target->input.ni = own->input.ni;
  target->input.tgrid = own->input.tgrid;
  target->input.ntgrid = own->input.ntgrid;
  target->ntgrid = own->ntgrid;
  target->inputDerivativeOrder = own->inputDerivativeOrder;
}

// Overwrites own with the values of image while own keeps its addresses, area layout and external
// objects. If the pointer backup cannot be allocated, own is left unchanged.
void quillrunInstanceTakeValues(InstanceData* own, const InstanceData* image) {
  const int nPointers = qinAreaCount(own, QIN_AREA_STRING_PTRS);
  char** savedPointers = nPointers > 0 ? (char**)malloc(sizeof(char*) * (size_t)nPointers) : nullptr;
  if (nPointers > 0 && !savedPointers) return;
  // The string pointers lie in an area of the instance block, outside the header copy, so they
  // need a backup of their own.
  if (savedPointers) memcpy(savedPointers, qinStringPtrs(own), sizeof(char*) * (size_t)nPointers);
  InstanceData head;
  memcpy(&head, own, sizeof head);
  size_t didSize = 0;
  InstanceData* unused = nullptr;
  fetchTempDataAndSizes(&unused, &didSize);
  memcpy(own, image, didSize);
  own->duser = head.duser;
  own->iuser = head.iuser;
  own->magic = head.magic;
  own->totalSize = head.totalSize;
  memcpy(own->areaOffset, head.areaOffset, sizeof head.areaOffset);
  memcpy(own->areaCount, head.areaCount, sizeof head.areaCount);
  // The whole structure is kept, its size and position as well as its addresses, so it goes on
  // describing own's buffer.
  own->delayBuffer = head.delayBuffer;
  memcpy(own->externalObjects, head.externalObjects, sizeof head.externalObjects);
  own->jacA = head.jacA, own->jacB = head.jacB, own->jacC = head.jacC, own->jacD = head.jacD;
  own->jacNx = head.jacNx, own->jacNu = head.jacNu, own->jacNy = head.jacNy;
  own->jacValues = head.jacValues, own->jacRows = head.jacRows, own->jacCols = head.jacCols;
  own->jacCount = head.jacCount;
  own->exceptions = head.exceptions;
  if (savedPointers) {
    // Runs after the area offsets and counts are back in place, so the pointers return to own's
    // layout.
    memcpy(qinStringPtrs(own), savedPointers, sizeof(char*) * (size_t)nPointers);
    free(savedPointers);
  }
  // The image supplies the slot contents, so the last byte of each slot is forced to zero and no
  // string can run on into the next slot.
  char* slots = qinStringSlots(own);
  for (int i = 0, n = qinAreaCount(own, QIN_AREA_STRING_SLOTS) / QIN_STRING_SLOT_LEN; i < n; ++i)
    slots[(size_t)i * QIN_STRING_SLOT_LEN + QIN_STRING_SLOT_LEN - 1] = '\0';
}

// Clears addresses without freeing them, so it is meant for a copy whose storage has another
// owner; on the owner itself the allocations would be lost.
void quillrunInstanceScrub(InstanceData* d) {
  d->duser = nullptr;
  d->iuser = nullptr;
  d->delayBuffer.time = d->delayBuffer.value = nullptr;
  memset(d->externalObjects, 0, sizeof d->externalObjects);
  d->jacA = d->jacB = d->jacC = d->jacD = nullptr;
  d->jacValues = nullptr;
  d->jacRows = d->jacCols = nullptr;
  memset(&d->exceptions, 0, sizeof d->exceptions);
  char** ptrs = qinStringPtrs(d);
  for (int i = 0, n = qinAreaCount(d, QIN_AREA_STRING_PTRS); i < n; ++i) ptrs[i] = nullptr;
}

// An all-zero record serves as the source of the references, so the pointers cleared here follow
// the same field list that the record copies use.
void quillrunRecordScrub(SimulatorState* r) {
  SimulatorState none;
  memset(&none, 0, sizeof none);
  quillrunKeepReferences(r, &none);
}

// Saves, restores or frees a state, depending on kind, which also indexes the names used in
// messages. Get and free work through statePointer, set through state. A get with a null
// *statePointer creates a state; otherwise it refills the existing one.
int GetSetFMUState(SimulatorState* s, KernelFmuState** statePointer, KernelFmuState* state, int kind) {
  static const char* const kNames[3] = {"setFMUState", "getFMUState", "freeFMUstate"};
  const char* name = kNames[kind >= 0 && kind <= 2 ? kind : 0];
  if (!s) {
    report("%s Fatal error, should not happen", name);
    return QR_STATE_BUG;
  }
  // Each return after this point must hand previous to quillrunLeave, including the early error
  // exits.
  SimulatorState* previous = quillrunEnter(s);
  int answer = 0;
  if (!checkInitialized()) {
    report(kLazyStart, name);
    quillrunLeave(previous);
    return QR_STATE_NOT_STARTED;
  }
  if (kind != QR_STATE_SET) {
    if (!statePointer) {
      if (kind == QR_STATE_GET) report("%s: called with fmuState == NULL\n", name);
      quillrunLeave(previous);
      return kind == QR_STATE_GET ? QR_STATE_FAILED : 0;
    }
    state = *statePointer;
    if (!state) {
      if (kind == QR_STATE_FREE) {
        quillrunLeave(previous);
        return 0;
      }
      state = (KernelFmuState*)calloc(1, sizeof(KernelFmuState));
      if (!state) {
        report("%s: allocation error, out of memory?\n", name);
        quillrunLeave(previous);
        return QR_STATE_FAILED;
      }
      state->record.vt.lastKind = -1;
    }
  } else if (!state) {
    report("%s: called with fmuState == NULL\n", name);
    quillrunLeave(previous);
    return QR_STATE_FAILED;
  }
  // Noted now because only a state allocated in this call may be destroyed on failure; one the
  // caller passed in stays the caller's.
  const bool created = kind == QR_STATE_GET && !*statePointer;
  InstanceData* did = nullptr;
  size_t didSize = 0;
  fetchTempDataAndSizes(&did, &didSize);
  DelayBuffer* delays = nullptr;
  int nDelays = 0;
  getDelayStruct(did, &delays, &nDelays);
  const int bufferSize = qinModelInfo()->bufferSize > 0 ? qinModelInfo()->bufferSize : QIN_BUFFERSIZE;
  if (nDelays > 0 && !delays[0].time) allocDelayBuffers(delays, nDelays, bufferSize);
  // Every buffer gets a slot of fixed width in the store, whatever its current size. With
  // bufferSize 100, buffer 2 starts at double 400, and three buffers need 600.
  const size_t perBuffer = 2 * (size_t)bufferSize;
  const int nExternal = getNbrExternalObjects();
  const size_t externalBytes = (size_t)nExternal * externalTableSize();
  if (kind == QR_STATE_GET) {
    const uint64_t wanted = (uint64_t)nDelays * perBuffer;
    if (state->delayStore && state->delayStoreLength != wanted) freeNull(state->delayStore);
    if (nDelays > 0) {
      if (!state->delayStore) state->delayStore = (double*)calloc(wanted, sizeof(double));
      if (!state->delayStore) answer = QR_STATE_FAILED;
      state->delayCount = (uint64_t)nDelays;
      state->delayStoreLength = wanted;
      for (int i = 0; answer == 0 && i < nDelays; ++i)
        if (delays[i].time)
          memcpy(state->delayStore + i * perBuffer, delays[i].time, sizeof(double) * captured(delays[i], bufferSize));
    }
    if (answer == 0 && !state->instanceData) {
      state->instanceData = malloc(didSize);
      if (!state->instanceData) answer = QR_STATE_FAILED;
    }
    if (answer == 0) {
      memcpy(state->instanceData, did, didSize);
      // The external objects belong to the live instance, so the saved copy must not carry their
      // slots. A restore puts back the live ones instead.
      if (nExternal > 0) memset(qinExternalObjectFirst((InstanceData*)state->instanceData), 0, externalBytes);
      if (ensureJacAllocation(s, s->nx, s->nu, s->ny) != 0) answer = QR_STATE_FAILED;
    }
    // A null table would be skipped by the record copy, so it is allocated on the live simulator
    // first and the state then receives one too.
    if (answer == 0 && !s->inputDerivatives && s->nu > 0) {
      s->inputDerivatives = (double*)calloc(13 * (size_t)s->nu, sizeof(double));
      if (!s->inputDerivatives) answer = QR_STATE_FAILED;
      s->inputDerivativeRow = s->nu;
    }
  } else if (kind == QR_STATE_SET && state->instanceData) {
    double* storage[128];
    // Up to 128 delay pointers fit on the stack; more of them take a heap array, which is why the
    // release below compares with storage.
    double** remembered = nDelays <= 128 ? storage : (double**)malloc(sizeof(double*) * (size_t)nDelays);
    ExternalObjectSlot* saved = nullptr;
    if (nExternal > 0) {
      saved = (ExternalObjectSlot*)malloc(externalBytes);
      if (saved) memcpy(saved, qinExternalObjectFirst(did), externalBytes);
    }
    if (!remembered || (nExternal > 0 && !saved)) {
      answer = QR_STATE_FAILED;
    } else {
      // The instance copy brings back addresses as they were at capture, so the live buffer
      // addresses are set aside first and restored after it.
      for (int i = 0; i < nDelays; ++i) remembered[i] = delays[i].time;
      memcpy(did, state->instanceData, didSize);
      for (int i = 0; i < nDelays; ++i) {
        delays[i].time = remembered[i];
        // The size is now the restored one, and the values must follow directly after that many
        // times: with size 50 they start at time + 50. This has to agree with the single copy made
        // at capture.
        delays[i].value = remembered[i] ? remembered[i] + delays[i].size : nullptr;
        if (state->delayStore && remembered[i] && (uint64_t)i < state->delayCount)
          memcpy(remembered[i], state->delayStore + i * perBuffer, sizeof(double) * captured(delays[i], bufferSize));
      }
      if (saved) memcpy(qinExternalObjectFirst(did), saved, externalBytes);
    }
    free(saved);
    if (remembered != storage) free(remembered);
  } else if (kind == QR_STATE_FREE) {
    freeNull(state->delayStore);
    freeNull(state->instanceData);
    state->delayCount = 0;
  }
  for (int b = 0; answer == 0 && b < QR_BLOCK_COUNT; ++b) {
    const int entry = quillrunBlockLengthEntry[b], type = quillrunBlockType[b];
    // A missing live block counts as length 0, so a restore without a saved block succeeds only if
    // the live one is empty too; otherwise it is a dimension mismatch.
    const int64_t live = s->block[b] ? s->blockLength[b] : 0;
    if (kind == QR_STATE_GET) {
      answer = cpyRsyspgDataBlock(live, (int64_t)state->blockLengths[entry], &state->blocks[b], s->block[b], type, 1);
      if (answer == 0) state->blockLengths[entry] = (uint64_t)live;
    } else if (kind == QR_STATE_SET) {
      if (!state->blocks[b])
        answer = live != 0 ? QR_STATE_MISMATCH : 0;
      else
        answer = cpyRsyspgDataBlock(live, (int64_t)state->blockLengths[entry], &state->blocks[b], s->block[b], type, 0);
    } else {
      freeNull(state->blocks[b]);
    }
  }
  // The record goes last, once instance data and blocks have succeeded, so an earlier failure
  // leaves it untouched.
  if (answer == 0) {
    if (kind == QR_STATE_SET) {
      answer = cpyQinSim(s, &state->record, 0);
    } else if (kind == QR_STATE_GET) {
      answer = cpyQinSim(&state->record, s, 1);
      // The caller sees a new state only after everything has been copied; on failure its pointer
      // stays null.
      if (answer == 0) *statePointer = state;
    } else {
      cpyQinSim(&state->record, s, 2);
      free(state);
      *statePointer = nullptr;
    }
  }
  if (answer != 0) {
    reportCode(answer, name);
    // The state came from calloc, so parts never reached are null and can be passed to free.
    if (created) {
      for (int b = 0; b < QR_BLOCK_COUNT; ++b) free(state->blocks[b]);
      free(state->delayStore);
      free(state->instanceData);
      cpyQinSim(&state->record, s, 2);
      free(state);
    }
  }
  quillrunLeave(previous);
  return answer;
}

int QuillrunGetFMUState(SimulatorState* s, KernelFmuState** state) {
  return GetSetFMUState(s, state, nullptr, QR_STATE_GET);
}

int QuillrunSetFMUState(SimulatorState* s, KernelFmuState* state) {
  return GetSetFMUState(s, nullptr, state, QR_STATE_SET);
}

void QuillrunFreeFMUState(SimulatorState* s, KernelFmuState** state) {
  // Tested before the simulator is entered, so freeing nothing gives no message even when the
  // simulator has not been initialized.
  if (!state || !*state) return;
  GetSetFMUState(s, state, nullptr, QR_STATE_FREE);
}

// Moves the time of the input derivatives to t0 and refreshes the table's first row from the
// current inputs. With order 0 nothing is changed.
void setT0(SimulatorState* s, double t0) {
  if (!s || !s->inputDerivatives || s->inputDerivativeOrder == 0) return;
  s->inputDerivativeTime = t0;
  for (int i = 0; s->U && i < s->nu && i < s->inputDerivativeRow; ++i) s->inputDerivatives[i] = s->U[i];
}

// Flips the sign of the scale for each entry of category 2 whose nominal is negative. It works on
// the current simulator, and a second call on the same scales would undo the first.
void negate_unbounded_scales(const SimulationInput* input) {
  SimulatorState& s = current();
  double* scale = (double*)s.block[QR_BLOCK_XSCALE];
  if (!input || !input->initialValue || !scale) return;
  int k = 0;
  for (int r = 0; r < input->ni; ++r) {
    const InitialValueEntry& e = input->initialValue[r];
    if (e.category != 2) continue;
    if (e.nominal < 0.0 && k < s.blockLength[QR_BLOCK_XSCALE]) scale[k] = -scale[k];
    // Counts each entry of category 2, flipped or not, since the scales follow those entries only.
    // With categories 2, 1, 2 and nominals 1, -1, -5, only scale[1] changes sign.
    ++k;
  }
}

}  // extern "C"
