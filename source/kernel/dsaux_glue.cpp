// Model-interface glue: dimensions, string variables, instance reset and
// close, recovery slots, Modelica built-ins and translation settings.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// Answers size and settings queries from the model's info record, keeps string variables in
// fixed-length slots, resets and closes instances, and hands out longjmp recovery slots. The
// entries that take an instance use the default image when given null, except
// qinExternalObjectFirst, which answers null. Recovery slots, terminate and resetState work on the
// current instance instead. Terminate and reset requests are only codes left in instanceQiErr, so
// control returns to the model code that made them.
InstanceData* orTemp(InstanceData* did) { return did ? did : qinTempData(); }

// T must match the element type of the area, because qinAreaCount gives elements and not bytes.
template <typename T>
void zeroArea(InstanceData* did, int area) {
  memset(qinAreaPtr(did, area), 0, sizeof(T) * (size_t)qinAreaCount(did, area));
}

// The index is not checked here, so callers test the range first. A pointer set in the table takes
// precedence over the k-th fixed slot.
char* stringSlot(InstanceData* did, int k) {
  QINStrInit(did);
  char* p = qinStringPtrs(did)[k];
  return p ? p : qinStringSlots(did) + (size_t)k * QIN_STRING_SLOT_LEN;
}

}  // namespace

extern "C" {

// These stay 0 until qinKernelDimensions has run, so it must be called before they are read.
int nx_ = 0, nx2_ = 0, nu_ = 0, ny_ = 0, nw_ = 0, np_ = 0, nsp_ = 0, nrel2_ = 0, nrel_ = 0, ncons_ = 0, dae_ = 0;

// The dimension values are the model's constants: written once, by the
// first thread that asks.
void qinKernelDimensions(void) {
  static std::once_flag once;
  // Other threads arriving meanwhile wait here until all eleven values are written, so none goes
  // on with a half-filled set.
  std::call_once(once, [] { GetDimensions2(&nx_, &nx2_, &nu_, &ny_, &nw_, &np_, &nsp_, &nrel2_, &nrel_, &ncons_, &dae_); });
}

// ---- dimensions -----------------------------------------------------------------

void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nrel, int* ncons, int* dae) {
  const QinModelInfo* m = qinModelInfo();
  *nx = m->nx;
  *nx2 = m->nx2;
  *nu = m->nu;
  *ny = m->ny;
  *nw = m->nw;
  *np = m->np;
  *nrel = m->nrel;
  *ncons = m->ncons;
  *dae = m->dae;
}

// Every pointer is written without a null test. Values are passed on as the model gives them,
// negative ones included, unlike in qinModelDimensions.
void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel,
                    int* ncons, int* dae) {
  const QinModelInfo* m = qinModelInfo();
  *nx = m->nx;
  *nx2 = m->nx2;
  *nu = m->nu;
  *ny = m->ny;
  *nw = m->nw;
  *np = m->np;
  *nsp = m->nsp;
  *nrel2 = m->nrel2;
  *nrel = m->nrel;
  *ncons = m->ncons;
  *dae = m->dae;
}

void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel, int* ncons,
                    int* dae, int* nDStates, int* nDStates2, int* nconstaux) {
  const QinModelInfo* m = qinModelInfo();
  GetDimensions2(nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae);
  *nDStates = m->nDStates;
  *nDStates2 = m->nDStates2;
  *nconstaux = m->nconstaux;
}

// Negative entries become 0, so the results can be used directly as array sizes.
ModelDimensions qinModelDimensions(void) {
  const QinModelInfo* m = qinModelInfo();
  auto count = [](int v) { return v < 0 ? 0 : v; };
  ModelDimensions d;
  d.nx = count(m->nx);
  d.nx2 = count(m->nx2);
  d.nu = count(m->nu);
  d.ny = count(m->ny);
  d.nw = count(m->nw);
  d.np = count(m->np);
  d.nsp = count(m->nsp);
  d.nrel2 = count(m->nrel2);
  d.nrel = count(m->nrel);
  d.ncons = count(m->ncons);
  d.dae = count(m->dae);
  d.nDStates = count(m->nDStates);
  d.nDStates2 = count(m->nDStates2);
  d.nconstaux = count(m->nconstaux);
  return d;
}

void GetNbrConstAux(int* n) { *n = qinModelInfo()->nconstaux; }

int getNbrExternalObjects(void) {
  const int n = qinModelInfo()->nExternalObjects;
  // Capped at the number of slots in externalObjects, so that a loop up to this count stays inside
  // the array.
  return n < 0 ? 0 : n > QIN_EXTERNAL_OBJECTS ? QIN_EXTERNAL_OBJECTS : n;
}

size_t externalTableSize(void) { return sizeof(ExternalObjectSlot); }

ExternalObjectSlot* qinExternalObjectFirst(InstanceData* did) { return did ? did->externalObjects : nullptr; }

void getDelayStruct(InstanceData* did, DelayBuffer** record, int* count) {
  if (record) *record = &orTemp(did)->delayBuffer;
  if (count) *count = 1;
}

// Each output may be null. Apart from max and extra, the caller gets pointers to the kernel's own
// counters and not copies.
void GetNonlinearSolverStatistics(int* max, int** func, int** jac, int** calls, int* extra) {
  qinTempData();  // QNLmax is set with the default image
  if (max) *max = QNLmax;
  if (func) *func = QNLfunc;
  if (jac) *jac = QNLjac;
  if (calls) *calls = QNLcalls;
  if (extra) *extra = 0;
}

void getFMUStorage(void** out) {
  if (out) *out = nullptr;
}

// ---- string variables -------------------------------------------------------------

void QINSetAuxStringD(InstanceData* did, const char* text, int k, int) {
  did = orTemp(did);
  const int n = qinAreaCount(did, QIN_AREA_STRING_PTRS);
  if (k < 0 || k >= n) {
    QuillrunMessage("Internal error in String handling.");
    return;
  }
  // Null is stored as an empty string.
  if (!text) text = "";
  char* slot = stringSlot(did, k);
  const int keep = QIN_STRING_SLOT_LEN - 1;
  // The comparison has to come before the copy, or the change would be lost. It covers only what a
  // slot can hold, so setting the same overlong text again does not count as a change.
  if (did->changedAtEventFlag == 0 && strncmp(slot, text, (size_t)keep) != 0) did->changedAtEventFlag = 1;
  const size_t length = strlen(text);
  const size_t copied = length > (size_t)keep ? (size_t)keep : length;
  // memmove allows text to overlap the slot, as when it comes from QINGetAuxStr for the same
  // variable.
  memmove(slot, text, copied);
  slot[copied] = '\0';
  if (length > (size_t)keep) {
    QuillrunMessage("Truncated string variable to");
    QuillrunMessage(slot);
  }
}

void QINSetAuxString(InstanceData* did, const char* text, int k) { QINSetAuxStringD(did, text, k, 0); }

void QINSetAuxStringArrayD(InstanceData* did, int first, int mode, int ndims, const int* dims,
                           const char* const* values) {
  did = orTemp(did);
  long count = 1;
  // With ndims 0 the count stays 1, a single string; null dims with ndims above 0 make it 0, and
  // nothing is stored.
  for (int i = 0; i < ndims; ++i) count *= dims ? dims[i] : 0;
  const int n = qinAreaCount(did, QIN_AREA_STRING_PTRS);
  // The whole range is tested before the first write, so a bad array leaves all slots unchanged.
  if (first < 0 || count < 0 || first + count > n) {
    QuillrunMessage("Internal error in String array handling.");
    return;
  }
  for (long i = 0; i < count; ++i) QINSetAuxStringD(did, values[i], first + (int)i, mode);
}

void QINSetAuxStringArray(InstanceData* did, int first, StringArray array) {
  QINSetAuxStringArrayD(did, first, 0, array.ndims, array.dims, array.data);
}

const char* QINGetAuxStr(InstanceData* did, int k) {
  did = orTemp(did);
  if (k < 0 || k >= qinAreaCount(did, QIN_AREA_STRING_PTRS)) return "";
  // The result points to the live storage, so a later set of the same variable changes the text
  // the caller holds.
  return stringSlot(did, k);
}

int QINGetMaxAuxStrLen(void) { return QIN_STRING_SLOT_LEN; }

// ---- instance reset and close ------------------------------------------------------

void delayBuffersCloseNew(InstanceData* did) {
  did = orTemp(did);
  zeroArea<double>(did, QIN_AREA_START_GUESS);
  zeroArea<double>(did, QIN_AREA_MONITORED);
  zeroArea<double>(did, QIN_AREA_MONITORED2);
  zeroArea<double>(did, QIN_AREA_PRE);
  zeroArea<double>(did, QIN_AREA_LAST);
  zeroArea<double>(did, QIN_AREA_SNAPSHOT);
  zeroArea<int>(did, QIN_AREA_DISCRETE);
  zeroArea<double>(did, QIN_AREA_SCRATCH_REAL);
  zeroArea<int>(did, QIN_AREA_SCRATCH_INT);
  zeroArea<double>(did, QIN_AREA_CROSSING_MEMORY);
  // This clears the function values CheckForEvents compares against; its initial branch resets
  // only times and ratios.
  zeroArea<double>(did, QIN_AREA_CROSSING_HIST);
  zeroArea<double>(did, QIN_AREA_REL_DOUBLE);
  zeroArea<int>(did, QIN_AREA_REL_INT);
  did->relHeader = 0;
  did->lastValueTimes[0] = did->lastValueTimes[1] = -1e33;
  did->timeEventField = -1e33;
  did->timeEventField2[0] = did->timeEventField2[1] = -1e33;
  did->snapshotTimes[0] = did->snapshotTimes[1] = -1e33;
  did->eventSnapshotFlag = 0;
  did->snapshotFlags[0] = did->snapshotFlags[1] = 0;
  // Objects are destroyed from the highest slot down.
  for (int i = QIN_EXTERNAL_OBJECTS - 1; i >= 0; --i) {
    ExternalObjectSlot& slot = did->externalObjects[i];
    void* object = slot.object;
    // The slot is emptied before the destructor runs, so a nested close or a jump out of the
    // destructor cannot destroy the object twice.
    slot.object = nullptr;
    if (object && slot.destructor) slot.destructor(object);
    slot.destructor = nullptr;
  }
  if (did->nTimers > 0 && qinAreaCount(did, QIN_AREA_TIMERS) > 0) qinRealArea(did, QIN_AREA_TIMERS)[0] = 0.0;
  freeDelay(&did->delayBuffer, 1);
}

void delayBuffersClose(void) { delayBuffersCloseNew(qinTempData()); }

// Forgets the objects without running their destructors. A later delayBuffersCloseNew will not
// destroy them either, so whoever calls this must still own them.
void delayBuffersClearExternalTables(InstanceData* did) {
  did = orTemp(did);
  for (int i = 0; i < QIN_EXTERNAL_OBJECTS; ++i) {
    did->externalObjects[i].object = nullptr;
    did->externalObjects[i].destructor = nullptr;
  }
}

// ---- recovery slots ----------------------------------------------------------------

int* getExceptionCounter(void) { return &qinCurrentInstance()->exceptions.depth; }

jmp_buf* getExceptionBuffer(void) { return qinCurrentInstance()->exceptions.slots; }

// The caller passes the returned buffer to setjmp and pairs each entry with qinLeaveRecoverySlot.
// At depth 0 it gets slot 0 and the depth becomes 1.
jmp_buf* qinEnterRecoverySlot(void) {
  int* depth = getExceptionCounter();
  jmp_buf* slots = getExceptionBuffer();
  // When all slots are taken this does not return: it jumps to the innermost one, which must still
  // belong to an active function. The depth stays unchanged.
  if (*depth >= QIN_EXCEPTION_SLOTS) longjmp(slots[QIN_EXCEPTION_SLOTS - 1], -123456);
  if (*depth < 0) *depth = 0;
  return &slots[(*depth)++];
}

void qinLeaveRecoverySlot(void) {
  int* depth = getExceptionCounter();
  if (*depth > 0) --*depth;
}

// ---- Modelica built-ins ------------------------------------------------------------

void terminate(const char* message) {
  InstanceData* did = qinCurrentInstance();
  // A repeated call is silent, so the messages appear once per request.
  if (did->instanceQiErr == QiErrTerminate) return;
  QuillrunMessage("Simulation successfully terminated");
  QuillrunMessage(message ? message : "");
  did->instanceQiErr = QiErrTerminate;
}

// Replaces whatever code is pending, including a terminate request.
void resetState(void) { qinCurrentInstance()->instanceQiErr = QiErrReset; }

void AssertModelicaF4(int condition, const char* conditionText, const char* message, int level, int* once) {
  if (condition) return;
  char text[1000];
  // The 400-character limits keep the result to at most 825 bytes with its terminator, so the
  // failed condition is still shown after a very long message.
  snprintf(text, sizeof text, "  %.400s\n  Failed condition: %.400s\n", message ? message : "",
           conditionText ? conditionText : "");
  // Level 1 is reported through QuillrunErrorLev, and only the first time if once is given; with a
  // null once each failure is reported. Other levels go to QuillrunError.
  if (level == 1) {
    if (once) {
      if (*once) return;
      *once = 1;
    }
    QuillrunErrorLev(text, 1);
    return;
  }
  QuillrunError(text);
}

// ---- translation settings ------------------------------------------------------------

int GetAdditionalFlags(int n) {
  switch (n) {
    case 2:
    case 3:
    case 12:
    case 18:
      return 1;
    case 6:
      return 15;
    case 14:
      return 2;
    default:
      return 0;
  }
}

double GetAdditionalReals(int n) {
  switch (n) {
    case 3:
      return 0.001;
    case 5:
      return -1e308;
    default:
      return 0.0;
  }
}

// Either pointer may be null, and only the entries named here are written, so the rest of each
// record keeps its contents.
void InitializeQuillrunStruct(double* duser, int* iuser) {
  if (duser) {
    duser[QIN_D_INLINE_STEP] = 0.0;
    // Starts at 0 because sampleTick only ever raises it, to the largest absolute start.
    duser[QIN_D_TIME_SCALE] = 0.0;
    duser[QIN_D_OUTPUT_INTERVAL] = 0.0;
    // A scale of 1 leaves derivatives as they are, the value CheckForEvents also sets outside a
    // stretched pair.
    duser[QIN_D_DERIV_SCALE] = 1.0;
  }
  if (iuser) {
    iuser[QIN_I_INLINE] = 0;
    iuser[QIN_I_WORD14] = 0;
    iuser[QIN_I_STEP_PHASE] = 0;
  }
}

}  // extern "C"
