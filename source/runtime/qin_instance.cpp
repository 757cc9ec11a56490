// Instance services: creating an instance from the default image, the
// current instance of a thread, evaluation flags, time events, homotopy and
// the basic records registered with the kernel.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "qin_runtime.h"

namespace {

// Ties instances, threads and basic records together. An instance starts as a copy of the default
// image, is made current on a thread by QINPropagateDidToThread, and is then found by functions
// that take no instance argument. Many functions that do take one fall back to the default image
// when given null. The basic records are looked up in the current instance first, then among those
// registered on the thread, then in static defaults. The time-event functions work on the words of
// these records, and QINhomotopy blends two values by the instance's lambda.
InstanceData* orTemp(InstanceData* did) { return did ? did : qinTempData(); }

// The kernel record's basic records, registered per thread (at
// instantiation), and the static records used when neither an instance nor
// the kernel has any.  A record freed on another thread than the one that
// registered it is no longer live: the registry below tells.
thread_local double* gKernelD = nullptr;
thread_local int* gKernelI = nullptr;
// Both time-event words start at 1e100, above the 1e30 bound from which registerTimeEventNew
// treats the next event as not set.
BasicDQuillrunStruct gDefaultD = {{0.0, 1.0, 1e100, 0.0, 0.0, 1e100}};
BasicIQuillrunStruct gDefaultI = {};

std::mutex gLiveMutex;
// Shared by all threads, hence the mutex. Entries are compared by address and not dereferenced, so
// looking up a freed record is harmless.
std::vector<const void*> gLive;  // registered records not yet forgotten

bool live(const void* p) {
  std::lock_guard<std::mutex> lock(gLiveMutex);
  return std::find(gLive.begin(), gLive.end(), p) != gLive.end();
}

void markLive(const void* p) {
  if (!p) return;
  std::lock_guard<std::mutex> lock(gLiveMutex);
  if (std::find(gLive.begin(), gLive.end(), p) == gLive.end()) gLive.push_back(p);
}

void markGone(const void* p) {
  if (!p) return;
  std::lock_guard<std::mutex> lock(gLiveMutex);
  gLive.erase(std::remove(gLive.begin(), gLive.end(), p), gLive.end());
}

}  // namespace

extern "C" {

// ---- basic records ---------------------------------------------------------

int* getBasicIQuillrunStruct(void) {
  InstanceData* cur = qinThreadData()->currentInstance;
  if (cur && cur->iuser) return cur->iuser;
  // The thread's pointer may outlive its record, so it is used only while the registry still lists
  // it.
  if (gKernelI && live(gKernelI)) return gKernelI;
  return gDefaultI.w;
}

double* getBasicDQuillrunStruct(void) {
  InstanceData* cur = qinThreadData()->currentInstance;
  if (cur && cur->duser) return cur->duser;
  if (gKernelD && live(gKernelD)) return gKernelD;
  return gDefaultD.w;
}

// The pointers are kept for the calling thread only, while the registry entry is visible to all
// threads. Records registered earlier stay listed until qinForgetBasicStruct removes them.
void setBasicStruct(double* duser, int* iuser, InstanceData*) {
  gKernelD = duser;
  gKernelI = iuser;
  markLive(duser);
  markLive(iuser);
}

void qinForgetBasicStruct(double* duser, int* iuser) {
  // Only the calling thread's pointers can be cleared here. Another thread may still hold the same
  // address; removing it from the registry makes that thread's next lookup fall through to the
  // defaults.
  if (duser && gKernelD == duser) gKernelD = nullptr;
  if (iuser && gKernelI == iuser) gKernelI = nullptr;
  markGone(duser);
  markGone(iuser);
}

// ---- instances ---------------------------------------------------------------

void QINInitializeDid(InstanceData* did) {
  if (!did) return;
  ThreadRuntimeData* td = qinThreadData();
  td->callFlag = 0;
  // Until QINPropagateDidToThread is called again, lookups on this thread no longer reach the
  // previous instance.
  td->currentInstance = nullptr;
  InstanceData* image = qinTempData();
  if (!image) return;
  // Needs a destination of at least qinInstanceDataSize() bytes. The area offsets are relative to
  // the block, so they hold in the copy unchanged.
  memcpy(did, image, qinInstanceDataSize());
  // The copy must not point into the image or at what the image owns.
  did->duser = nullptr;
  did->iuser = nullptr;
  memset(&did->delayBuffer, 0, sizeof did->delayBuffer);
  memset(did->externalObjects, 0, sizeof did->externalObjects);
  did->jacA = did->jacB = did->jacC = did->jacD = nullptr;
  did->jacValues = nullptr;
  did->jacRows = did->jacCols = nullptr;
  // An error caught while no instance was current sets the image's flag;
  // a new instance never starts failed.
  did->instanceQiErr = 0;
  char** ptrs = qinStringPtrs(did);
  // Null pointers make QINStrInit bind the strings to this block's own slots; a leftover first
  // pointer would make it return early.
  for (int i = 0, n = qinAreaCount(did, QIN_AREA_STRING_PTRS); i < n; ++i) ptrs[i] = nullptr;
}

void QINGetTempDataReference(InstanceData** out) {
  if (out) *out = qinTempData();
}

void fetchTempDataAndSizes(InstanceData** out, size_t* outSize) {
  if (out) *out = qinTempData();
  if (outSize) *outSize = qinInstanceDataSize();
}

void QINPropagateDidToThread(InstanceData* did) { qinThreadData()->currentInstance = did; }

// Null only when the default image is not available either, which is why the callers below still
// test the result.
InstanceData* qinCurrentInstance(void) { return orTemp(qinThreadData()->currentInstance); }

int QINStrInit(InstanceData* did) {
  did = orTemp(did);
  if (!did) return 0;
  const int n = qinAreaCount(did, QIN_AREA_STRING_PTRS);
  char** ptrs = qinStringPtrs(did);
  // The first pointer doubles as the mark that the strings are bound, so a repeated call changes
  // nothing.
  if (n <= 0 || ptrs[0]) return 0;
  char* slots = qinStringSlots(did);
  // Slot i starts at byte i * 500, so the third string begins at byte 1000.
  for (int i = 0; i < n; ++i) ptrs[i] = slots + (size_t)i * QIN_STRING_SLOT_LEN;
  return 0;
}

double* getBasicDQuillrunStructNew(InstanceData* did) {
  if (did && did->duser) return did->duser;
  return getBasicDQuillrunStruct();
}

ExternalObjectSlot* QuillrunGetExternalObject(void) {
  InstanceData* did = qinCurrentInstance();
  return did ? did->externalObjects : nullptr;
}

// Unlike QuillrunGetExternalObject, a null instance gives null here and not the image's slots.
ExternalObjectSlot* QuillrunGetExternalObject2(InstanceData* did) { return did ? did->externalObjects : nullptr; }

double initialTime(void) {
  InstanceData* did = qinCurrentInstance();
  return did ? did->initialTime : 0.0;
}

int isModelicaEvent(void) {
  InstanceData* did = qinCurrentInstance();
  return did ? did->eventFlag : 0;
}

void SetQuillonOneIteration(InstanceData* did, int value) {
  // With a null instance this writes to the default image, so instances created later inherit the
  // value.
  if ((did = orTemp(did))) did->OneIteration = value;
}
int GetQuillonOneIteration(InstanceData* did) { return (did = orTemp(did)) ? did->OneIteration : 0; }
void SetQuillonEventOptional(InstanceData* did, int value) {
  if ((did = orTemp(did))) did->EventOptional = value;
}
void qinSetRunStopTime(InstanceData* did, int defined, double stopTime) {
  if (!did) return;
  did->runStopDefined = defined ? 1 : 0;
  did->runStopTime = defined ? stopTime : 0.0;
}
int qinRunStopTime(InstanceData* did, double* stopTime) {
  // No fallback to the image: without a defined stop time the answer is 0 and *stopTime is left
  // untouched.
  if (!did || !did->runStopDefined) return 0;
  *stopTime = did->runStopTime;
  return 1;
}
int GetQuillonHaveEventIterated(InstanceData* did) { return (did = orTemp(did)) ? did->HaveEventIterated : 0; }
void SetQuillonEnforceWhen(InstanceData* did, int value) {
  if ((did = orTemp(did))) did->EnforceWhen = value;
}

void SetQuillonJacobianPointers2(InstanceData* did, double* A, double* B, double* C, double* D, int nx, int nu,
                                 int ny, double* values, int* rowIndices, int* columnIndices, int count,
                                 int* done) {
  if (!(did = orTemp(did))) return;
  // The destination pointers are stored, not their contents, so the arrays must outlive their use
  // through the instance.
  did->jacA = A;
  did->jacB = B;
  did->jacC = C;
  did->jacD = D;
  did->jacNx = nx;
  did->jacNu = nu;
  did->jacNy = ny;
  did->jacValues = values;
  did->jacRows = rowIndices;
  did->jacCols = columnIndices;
  did->jacCount = count;
  // Only whether done was given is remembered, not its address; the flag itself is cleared at
  // once.
  did->jacDoneGiven = done != nullptr;
  if (done) *done = 0;
}

void SetQuillonJacobianPointers(InstanceData* did, double* A, double* B, double* C, double* D, int nx, int nu,
                                int ny, double* values, int* rowIndices, int* columnIndices, int count) {
  SetQuillonJacobianPointers2(did, A, B, C, D, nx, nu, ny, values, rowIndices, columnIndices, count, nullptr);
}

double* GetQuillonTimers(InstanceData* did, int* count) {
  if (!(did = orTemp(did))) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = did->nTimers;
  return qinRealArea(did, QIN_AREA_TIMERS);
}

void copyDStatesToDid(InstanceData*, double*, ...) {}
void copyDStatesFromDid(InstanceData*, double*) {}

// ---- time events -------------------------------------------------------------

double registerTimeEventNew(double* duser, double t) {
  if (!duser) return t;
  // About six units of double rounding, relative to the time: t = 100 with a time scale of 0 gives
  // roughly 1.3e-13.
  const double tol = (fabs(t) + duser[QIN_D_TIME_SCALE]) * 1.3322676295501878e-15;
  // An unset next event also resets the second word, so a stale earlier time there cannot hide the
  // new one.
  if (duser[QIN_D_NEXT_TIME_EVENT] >= 1e30) duser[QIN_D_SECOND_TIME_EVENT] = duser[QIN_D_NEXT_TIME_EVENT];
  if (t >= duser[QIN_D_NEXT_TIME_EVENT] + tol) return t;
  // For events that coincide within the tolerance, the second word keeps the earliest time and the
  // next word the latest. After 5.0, registering 3.0 sets both words to 3.0; a time just above 3.0
  // then moves only the next word.
  if (t < duser[QIN_D_SECOND_TIME_EVENT]) {
    duser[QIN_D_SECOND_TIME_EVENT] = t;
    if (t + tol < duser[QIN_D_NEXT_TIME_EVENT]) duser[QIN_D_NEXT_TIME_EVENT] = t;
  } else if (t <= duser[QIN_D_SECOND_TIME_EVENT] + tol && t > duser[QIN_D_NEXT_TIME_EVENT]) {
    duser[QIN_D_NEXT_TIME_EVENT] = t;
  }
  return t;
}

double registerTimeEvent(double t) { return registerTimeEventNew(getBasicDQuillrunStructNew(qinCurrentInstance()), t); }

void QINTimeEvent2(int number, double* duser, int* changed, int* anyEvent, int log, int report, double tEvent,
                   double time, double scale, int* state) {
  if (!changed || !state) return;
  // The event counts as reached slightly early, so rounding in the time cannot miss it: at time 1
  // with scale 1 the margin is 8e-14.
  const double e = tEvent - (scale + fabs(time)) * 4e-14;
  if (time < e) {
    // A pending event is registered again on each call, whereas the flags are raised only when
    // *state flips.
    registerTimeEventNew(duser, tEvent);
    // The event time has moved beyond the current time after being passed, so the state goes back
    // to 0, which counts as an event as well.
    if (*state == 1) {
      if (anyEvent) *anyEvent = 1;
      *state = 0;
      if (report) *changed = 1;
    }
  } else if (*state == 0) {
    if (anyEvent) *anyEvent = 1;
    *state = 1;
    if (log) {
      QuillrunMessageDouble("Time event at time:", time);
      QinLogEvents2(number, 0, "", 0, time, tEvent);
    }
    if (report) *changed = 1;
  }
}

// ---- homotopy ------------------------------------------------------------------

double QINhomotopy(InstanceData* did, double actual, double simplified) {
  did = orTemp(did);
  const double lambda = did ? did->homotopyLambda : 1.0;
  // Linear blend: lambda 0.25 with actual 8 and simplified 4 gives 2 + 3 = 5.
  if (!did || did->homotopyMode == 0) return lambda * actual + (1.0 - lambda) * simplified;
  if (lambda <= 0.0) return simplified;
  // The end needs its own case, since the weight below would still be 1e-10 at lambda 1 and not 0.
  if (lambda >= 1.0) return actual;
  // The weight of the simplified value falls by a factor of ten per 0.1 of lambda: at 0.1 it is
  // 0.1, so actual 8 and simplified 4 give 7.6.
  const double w = powGuarded("0.1", "10.0*QuillonHomotopyLambda", 0.1, 10.0 * lambda);
  return (1.0 - w) * actual + w * simplified;
}

}  // extern "C"
