// FMU states: snapshots of an instance (records of the instance's own type),
// their restore and release, and their byte image.
//
// A snapshot owns copies of every array, its own basic records, its own
// InstanceData and its own delay-buffer storage.  Whole-block copies of an
// InstanceData are always followed by putting back what belongs to the
// receiving record: record pointers, delay storage, external objects,
// Jacobian destinations, recovery slots, string-variable pointers and the
// resources directory.  Nothing of another record survives a copy.
#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "fmu_component.h"
#include "kernel_link.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "tpl.h"

#include "cvode_adapter.h"
#include "integration.h"

namespace {

const char kImageFormat[] = "ifif#f#f#f#f#f#f#f#f#f#s#fiiiiiiiiiiiUfiiS(ffffff)S(iiiiiiiiiiiii)Bf#";

// Image length without the String texts, the same for every snapshot of
// the process; 0 until first measured (by any thread: every thread measures
// the same length).
std::atomic<size_t> gImageBaseLength{0};

// The instance whose image the serializer works on, per thread: its
// complaints go to that instance's logger.
thread_local FmuComponent* tTplInstance = nullptr;

size_t stringLimit() { return (size_t)QINGetMaxAuxStrLen(); }

int delayCapacity() {
  const QinModelInfo* m = qinModelInfo();
  return m && m->bufferSize > 0 ? m->bufferSize : QIN_BUFFERSIZE;
}

// The delay buffers of a record's InstanceData (none without one).
void delays(FmuComponent* r, DelayBuffer** records, int* count) {
  *records = nullptr;
  *count = 0;
  if (r && r->did) getDelayStruct(r->did, records, count);
  if (!*records) *count = 0;
}

// Doubles of the delay scratch: buffers * capacity * 2, at least one.
size_t delayScratchCount(FmuComponent* r) {
  DelayBuffer* records;
  int count;
  delays(r, &records, &count);
  size_t n = (size_t)count * (size_t)delayCapacity() * 2;
  return n ? n : 1;
}

bool coSimulationIntegrator(const FmuComponent* c) {
  return c->fmuType == fmi2CoSimulation && !(c->basicI && c->basicI->w[QIN_I_INLINE] != 0);
}

// A null argument: reported as an illegal call.
bool missing(FmuComponent* c, const char* name, const void* p, const char* what) {
  return fmuIsNull(c, name, what, p) != 0;
}

bool resultStoringRefused(FmuComponent* c, const char* name) {
  if (!c->resultStoring) return false;
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall,
              "%s failed, FMU uses internal result generation; this is not possible to combine with %s", name, name);
  return true;
}

// ---- InstanceData copies -------------------------------------------------------

// What stays with the record that receives a whole-block copy.
struct OwnFields {
  double* duser;
  int* iuser;
  DelayBuffer delayBuffer;
  ExternalObjectSlot externalObjects[QIN_EXTERNAL_OBJECTS];
  double *jacA, *jacB, *jacC, *jacD;
  double* jacValues;
  int *jacRows, *jacCols;
  int jacNx, jacNu, jacNy, jacCount, jacDoneGiven;
  ExceptionSlotStack exceptions;
  char resources[QIN_RESOURCES_LEN];
};

void saveOwn(const InstanceData* did, OwnFields* own) {
  own->duser = did->duser;
  own->iuser = did->iuser;
  own->delayBuffer = did->delayBuffer;
  memcpy(own->externalObjects, did->externalObjects, sizeof own->externalObjects);
  own->jacA = did->jacA;
  own->jacB = did->jacB;
  own->jacC = did->jacC;
  own->jacD = did->jacD;
  own->jacValues = did->jacValues;
  own->jacRows = did->jacRows;
  own->jacCols = did->jacCols;
  own->jacNx = did->jacNx;
  own->jacNu = did->jacNu;
  own->jacNy = did->jacNy;
  own->jacCount = did->jacCount;
  own->jacDoneGiven = did->jacDoneGiven;
  memcpy(&own->exceptions, &did->exceptions, sizeof own->exceptions);
  memcpy(own->resources, did->resources, sizeof own->resources);
}

// After a whole-block copy into did: back to its own pointers.  The delay
// record keeps the copied positions and takes its own storage.
void restoreOwn(InstanceData* did, const OwnFields* own) {
  did->duser = own->duser;
  did->iuser = own->iuser;
  const DelayBuffer copied = did->delayBuffer;
  did->delayBuffer = own->delayBuffer;
  did->delayBuffer.delay = copied.delay;
  did->delayBuffer.first = copied.first;
  did->delayBuffer.read = copied.read;
  did->delayBuffer.last = copied.last;
  memcpy(did->externalObjects, own->externalObjects, sizeof did->externalObjects);
  did->jacA = own->jacA;
  did->jacB = own->jacB;
  did->jacC = own->jacC;
  did->jacD = own->jacD;
  did->jacValues = own->jacValues;
  did->jacRows = own->jacRows;
  did->jacCols = own->jacCols;
  did->jacNx = own->jacNx;
  did->jacNu = own->jacNu;
  did->jacNy = own->jacNy;
  did->jacCount = own->jacCount;
  did->jacDoneGiven = own->jacDoneGiven;
  memcpy(&did->exceptions, &own->exceptions, sizeof did->exceptions);
  memcpy(did->resources, own->resources, sizeof did->resources);
  did->busyFlag = 0;
  // string variables: every set pointer names the record's own slot
  char** ptrs = qinStringPtrs(did);
  char* slots = qinStringSlots(did);
  for (int i = 0, n = qinAreaCount(did, QIN_AREA_STRING_PTRS); i < n; ++i)
    if (ptrs[i]) ptrs[i] = slots + (size_t)i * QIN_STRING_SLOT_LEN;
}

// Copies a whole InstanceData image into did and re-points it.
void copyInstanceData(InstanceData* did, const void* image) {
  OwnFields own;
  saveOwn(did, &own);
  memcpy(did, image, qinInstanceDataSize());
  restoreOwn(did, &own);
}

// The block layout of an image is this build's.
bool sameLayout(const InstanceData* a, const InstanceData* b) {
  return a->magic == b->magic && a->totalSize == b->totalSize &&
         memcmp(a->areaOffset, b->areaOffset, sizeof a->areaOffset) == 0 &&
         memcmp(a->areaCount, b->areaCount, sizeof a->areaCount) == 0 && a->nTimers == b->nTimers;
}

// ---- snapshot records -------------------------------------------------------------

void releaseSnapshot(FmuComponent* s) {
  if (!s) return;
  fmuReleaseVariables(s);
  free(s->basicD);
  free(s->basicI);
  if (s->did) {
    DelayBuffer* records;
    int count;
    delays(s, &records, &count);
    if (count > 0) freeDelay(records, count);
    free(s->did);
  }
  free(s->delayScratch);
  free(s);
}

// Results of copyVariables (and of the steps around it).
enum CopyResult {
  kCopyOk = 0,
  kCopyOutOfMemory = 1,
  kCopyMismatch = 2  // the records differ in their counts or layout
};
void* tplMalloc(size_t size) { return malloc(size); }
void tplFree(void* pointer) { free(pointer); }

fmi2Status allocateFMUState(FmuComponent** out, FmuComponent* c) {
  *out = nullptr;
  FmuComponent* s = fmuZeroed<FmuComponent>(1);
  bool ok = s != nullptr;
  if (ok) {
    s->pendingEnd = s->pendingLine;
    s->fmuType = c->fmuType;
    s->nx = c->nx;
    s->nu = c->nu;
    s->ny = c->ny;
    s->nw = c->nw;
    s->np = c->np;
    s->nsp = c->nsp;
    s->nz = c->nz;
    s->nDStates = c->nDStates;
    s->nDStates2 = c->nDStates2;
    s->nConstAux = c->nConstAux;
    const int arrays = util_allocate_variables(s);
    s->basicD = fmuZeroed<BasicDQuillrunStruct>(1);
    s->basicI = fmuZeroed<BasicIQuillrunStruct>(1);
    ok = arrays && s->basicD && s->basicI;
    for (size_t i = 0; ok && i < s->nsp; ++i) ok = (s->strings[i] = fmuZeroed<char>(stringLimit() + 1)) != nullptr;
  }
  if (ok) {
    s->duser = s->basicD;
    s->iuser = s->basicI;
    s->did = (InstanceData*)calloc(1, qinInstanceDataSize());
    ok = s->did != nullptr;
  }
  if (ok) {
    // the image copy clears the thread's current instance: keep it
    ThreadRuntimeData* td = qinThreadData();
    InstanceData* current = td->currentInstance;
    const int callFlag = td->callFlag;
    QINInitializeDid(s->did);
    td->currentInstance = current;
    td->callFlag = callFlag;
    s->did->duser = s->basicD->w;
    s->did->iuser = s->basicI->w;
    DelayBuffer* records;
    int count;
    delays(s, &records, &count);
    if (count > 0 && allocDelayBuffers(records, count, delayCapacity()) != 0) ok = false;
  }
  if (!ok) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "memory allocation failed");
    releaseSnapshot(s);
    return util_error(c);
  }
  *out = s;
  return fmi2OK;
}

int copyVariables(FmuComponent* from, FmuComponent* to) {
  if (!from || !to) return kCopyMismatch;
  if (from->nu != to->nu || from->ny != to->ny || from->nw != to->nw || from->np != to->np ||
      from->nsp != to->nsp || from->nz != to->nz || from->nDStates != to->nDStates ||
      from->nDStates2 != to->nDStates2)
    return kCopyMismatch;
  if (from->did && to->did && !sameLayout(from->did, to->did)) return kCopyMismatch;
  // a model without states gets one dummy state at integrator set-up: the
  // arrays hold nx + 1 entries on both sides
  const size_t nx = from->nx < to->nx ? from->nx : to->nx;
  to->toleranceDefined = from->toleranceDefined;
  to->tolerance = from->tolerance;
  to->loggingOn = from->loggingOn;
  for (int a = 0; a < kFmuOwnedArrayCount; ++a) {
    const FmuOwnedArray& e = kFmuOwnedArrays[a];
    if (!e.copied || a == kArrayStrings) continue;  // the String buffers are copied below
    const size_t n = e.count == offsetof(FmuComponent, nx) ? nx : fmuArrayCount(from, a);
    memcpy(fmuArray(to, a), fmuArray(from, a), n * e.elementSize);
  }
  const size_t limit = stringLimit();
  for (size_t i = 0; i < to->nsp; ++i) {
    if (!to->strings[i]) return kCopyMismatch;
    if (from->strings[i])
      memcpy(to->strings[i], from->strings[i], limit + 1);
    else
      to->strings[i][0] = 0;
    to->strings[i][limit] = 0;
  }
  to->time = from->time;
  to->validLevel = from->validLevel;
  to->state = from->state;
  to->terminated = from->terminated;
  to->resultStoring = from->resultStoring;
  to->nextOutputTime = from->nextOutputTime;
  to->stepCounter = from->stepCounter;
  to->clockedStates = from->clockedStates;
  to->inputsOrStatesChanged = from->inputsOrStatesChanged;
  to->eventIterationNeeded = from->eventIterationNeeded;
  to->jacobianStale = from->jacobianStale;
  to->forceRefresh = from->forceRefresh;
  to->inputsChangedInStep = from->inputsChangedInStep;
  to->firstIterationAfterEntry = from->firstIterationAfterEntry;
  to->eventUpdateRestart = from->eventUpdateRestart;
  to->initializationPending = from->initializationPending;
  to->steadyStateReached = from->steadyStateReached;
  to->wallClockStart = from->wallClockStart;
  to->maxRunTimeReached = from->maxRunTimeReached;
  memcpy(to->basicD->w, from->basicD->w, sizeof to->basicD->w);
  memcpy(to->basicI->w, from->basicI->w, sizeof to->basicI->w);
  if (!from->did || !to->did) return kCopyOk;

  DelayBuffer *fromDelays, *toDelays;
  int fromCount, toCount;
  delays(from, &fromDelays, &fromCount);
  delays(to, &toDelays, &toCount);
  // the model's delay buffer sits inside the block: one record
  if (!fromDelays || fromCount != toCount || toCount > 1) return kCopyMismatch;
  if (copyDelay(toDelays, fromDelays, fromCount) != 0) return kCopyOutOfMemory;

  copyInstanceData(to->did, from->did);
  return kCopyOk;
}

tpl_node* createTplMap(FmuComponent* s, tpl_bin* image) {
  image->addr = s->did;
  image->sz = (uint32_t)qinInstanceDataSize();
  // the imaged arrays of kFmuOwnedArrays, in its order
  auto a = [s](int i) { return fmuArray(s, i); };
  auto n = [s](int i) { return (int)fmuArrayCount(s, i) + 1; };
  static_assert(kArrayStrings == 10 && kArrayPreviousX == 11, "the image holds the first eleven arrays");
  tpl_node* map = tpl_map(
      kImageFormat, &s->toleranceDefined, &s->tolerance, &s->loggingOn, a(kArrayX), n(kArrayX), a(kArrayDer),
      n(kArrayDer), a(kArrayP), n(kArrayP), a(kArrayU), n(kArrayU), a(kArrayY), n(kArrayY), a(kArrayW), n(kArrayW),
      a(kArrayZ), n(kArrayZ), a(kArrayNominal), n(kArrayNominal), a(kArrayDStates), n(kArrayDStates), a(kArrayDStates2),
      n(kArrayDStates2), a(kArrayStrings), n(kArrayStrings), &s->time, &s->validLevel, &s->state, &s->terminated,
      &s->resultStoring, &s->inputsOrStatesChanged, &s->eventIterationNeeded, &s->jacobianStale, &s->forceRefresh,
      &s->inputsChangedInStep, &s->firstIterationAfterEntry, &s->eventUpdateRestart, &s->stepCounter,
      &s->nextOutputTime, &s->clockedStates, &s->initializationPending, s->basicD->w, s->basicI->w, image,
      s->delayScratch, (int)delayScratchCount(s));
  return map;
}

// Texts of the String parameters: the only part of an image whose length
// varies between snapshots of one build.
size_t stringBytes(const FmuComponent* s) {
  size_t n = 0;
  for (size_t i = 0; i < s->nsp; ++i)
    if (s->strings[i]) n += strlen(s->strings[i]);
  return n;
}

// Delay contents into the scratch, buffer after buffer: times, then values.
void fillDelayScratch(FmuComponent* s, double* scratch) {
  DelayBuffer* records;
  int count;
  delays(s, &records, &count);
  const size_t cap = (size_t)delayCapacity();
  for (int i = 0; i < count; ++i) {
    const DelayBuffer& b = records[i];
    if (!b.time || b.size <= 0) continue;
    const size_t n = (size_t)b.size < cap ? (size_t)b.size : cap;
    double* base = scratch + (size_t)i * 2 * cap;
    memcpy(base, b.time, n * sizeof(double));
    memcpy(base + cap, b.value, n * sizeof(double));
  }
}

// The serializer's complaints ("not a valid tpl file", ...) as one error
// message of the instance at work; dropped when there is none.
int tplOops(const char* format, ...) {
  FmuComponent* c = tTplInstance;
  if (!c) return 0;
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == '\n') text[--n] = 0;
  util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s", text);
  return 0;
}

// The hooks are process-wide: installed once.
void tplHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    tpl_hook.malloc = tplMalloc;
    tpl_hook.free = tplFree;
    tpl_hook.oops = tplOops;
  });
}

// The instance's data is current on the thread while tpl works, so that
// its fatal path finds the instance's recovery slots.
struct CurrentScope {
  InstanceData* previous;
  FmuComponent* previousTpl;
};

void makeCurrent(CurrentScope* scope, FmuComponent* c) {
  scope->previous = qinThreadData()->currentInstance;
  scope->previousTpl = tTplInstance;
  tTplInstance = c;
  QINPropagateDidToThread(c->did);
}

void restoreCurrent(const CurrentScope* scope) {
  QINPropagateDidToThread(scope->previous);
  tTplInstance = scope->previousTpl;
}

fmi2Status fatalWithTpl(FmuComponent* c, const char* name) {
  util_logger(c, c->instanceName, fmi2Fatal, kCategoryNone, "%s: Fatal Error with tpl", name);
  return fmi2Fatal;
}

// A copy of an InstanceData for an image: no live address leaves the
// process.  Every pointer field is written as zero; a restore re-points
// them (string-variable pointers left null are set on first use).
InstanceData* imageCopy(const InstanceData* did) {
  const size_t n = qinInstanceDataSize();
  InstanceData* copy = (InstanceData*)malloc(n);
  if (!copy) return nullptr;
  memcpy(copy, did, n);
  copy->duser = nullptr;
  copy->iuser = nullptr;
  copy->delayBuffer.time = nullptr;
  copy->delayBuffer.value = nullptr;
  memset(copy->externalObjects, 0, sizeof copy->externalObjects);
  copy->jacA = copy->jacB = copy->jacC = copy->jacD = nullptr;
  copy->jacValues = nullptr;
  copy->jacRows = copy->jacCols = nullptr;
  memset(&copy->exceptions, 0, sizeof copy->exceptions);
  char** ptrs = qinStringPtrs(copy);
  for (int i = 0, k = qinAreaCount(copy, QIN_AREA_STRING_PTRS); i < k; ++i) ptrs[i] = nullptr;
  return copy;
}

// The packed map into buffer, or its image size into *length.
int dumpPacked(tpl_node* map, fmi2Byte* buffer, size_t size, size_t* length) {
  return buffer ? tpl_dump(map, TPL_MEM | TPL_PREALLOCD, buffer, size) : tpl_dump(map, TPL_GETSIZE, length);
}

// Packs a snapshot inside a recovery slot and writes its image into buffer
// (size bytes), or, with a null buffer, only measures it into *length.
// 0 ok, 1 failure reported, 4 unwound.
int dumpImage(FmuComponent* c, FmuComponent* s, const char* name, fmi2Byte* buffer, size_t size, size_t* length) {
  tplHooks();
  CurrentScope scope;
  makeCurrent(&scope, c);
  tpl_bin image;
  tpl_node* volatile map = nullptr;
  InstanceData* volatile copy = imageCopy(s->did);
  volatile int result = 1;
  if (!copy) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s: out of memory", name);
    restoreCurrent(&scope);
    return 1;
  }
  jmp_buf* slot = qinEnterRecoverySlot();
  if (setjmp(*slot) != 0) {
    qinLeaveRecoverySlot();
    if (map) tpl_free(map);
    free(copy);
    restoreCurrent(&scope);
    return 4;
  }
  map = createTplMap(s, &image);
  image.addr = copy;  // the map reads the block through the record when packing
  if (!map) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "createTplMap: tpl_map returned NULL");
  } else if (tpl_pack(map, 0) < 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: tpl_pack failed", name);
  } else if (dumpPacked(map, buffer, size, length) < 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: tpl_dump failed", name);
  } else {
    result = 0;
  }
  qinLeaveRecoverySlot();
  if (map) tpl_free(map);
  map = nullptr;
  free(copy);
  restoreCurrent(&scope);
  return result;
}

// dumpImage with the delay buffers staged in a scratch block of the
// snapshot for the time of the dump (filled only when the image is
// written); a block that can't be had is reported and gives 1.
int dumpStaged(FmuComponent* c, FmuComponent* s, const char* name, fmi2Byte* buffer, size_t size, size_t* length) {
  double* scratch = fmuZeroed<double>(delayScratchCount(s));
  if (!scratch) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s: out of memory", name);
    return 1;
  }
  if (buffer) fillDelayScratch(s, scratch);
  free(s->delayScratch);
  s->delayScratch = scratch;
  const int rc = dumpImage(c, s, name, buffer, size, length);
  free(s->delayScratch);
  s->delayScratch = nullptr;
  return rc;
}

// Reads an image into a new snapshot s (its String parameters are replaced
// by the unpacked copies, its InstanceData bytes left in *unpacked)
// inside a recovery slot.  0 ok, 1 failure reported, 4 unwound.
int readImage(FmuComponent* c, FmuComponent* s, const char* name, const fmi2Byte* bytes, size_t size,
              tpl_bin* unpacked) {
  tplHooks();
  CurrentScope scope;
  makeCurrent(&scope, c);
  tpl_node* volatile map = nullptr;
  volatile int result = 1;
  unpacked->addr = nullptr;
  unpacked->sz = 0;
  jmp_buf* slot = qinEnterRecoverySlot();
  if (setjmp(*slot) != 0) {
    qinLeaveRecoverySlot();
    if (map) tpl_free(map);
    if (unpacked->addr == s->did) unpacked->addr = nullptr;
    restoreCurrent(&scope);
    return 4;
  }
  map = createTplMap(s, unpacked);
  // the map has taken the block's address; what the unpack hands out
  // arrives here
  unpacked->addr = nullptr;
  unpacked->sz = 0;
  if (!map) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "createTplMap: tpl_map returned NULL");
  } else if (tpl_load(map, TPL_MEM, bytes, size) < 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: tpl_load failed", name);
  } else {
    // the image was checked against this build: now the receiving
    // buffers of the texts go, the unpack hands out fresh ones
    for (size_t i = 0; i <= s->nsp; ++i) {
      free(s->strings[i]);
      s->strings[i] = nullptr;
    }
    if (tpl_unpack(map, 0) < 0)
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: tpl_unpack failed", name);
    else
      result = 0;
  }
  qinLeaveRecoverySlot();
  if (map) tpl_free(map);
  map = nullptr;
  restoreCurrent(&scope);
  return result;
}

// Counters of an image are refused from here on: far below where they
// would overflow, far above what a run reaches.
const int kCounterLimit = INT_MAX / 2;

bool flag(int v) { return v == 0 || v == 1; }
bool counter(int v) { return v >= 0 && v < kCounterLimit; }
bool finiteAtLeast(double v, double low) { return isfinite(v) && v >= low; }

// The fields of an unpacked image that steer control flow (flags, modes,
// counters, steps, times), against the values this build produces and the
// run of the receiving instance c.  The name of the first one out of
// range, or null when the image can be taken.
const char* controlFieldOutOfRange(const FmuComponent* c, const FmuComponent* s, const InstanceData* d) {
  const double* D = s->basicD->w;
  const int* I = s->basicI->w;
  if (s->state < Instantiated || s->state > Terminated) return "state";
  if (s->resultStoring != 0) return "resultStoring";
  if (s->clockedStates != 0) return "clockedStates";
  if (!isfinite(s->time)) return "time";
  if (!flag(s->toleranceDefined)) return "toleranceDefined";
  if (!finiteAtLeast(s->tolerance, 0.0)) return "tolerance";
  if (s->validLevel < -1 || s->validLevel > 15) return "validLevel";  // the level bits of a reference
  const struct {
    int value;
    const char* name;
  } flags[] = {{s->terminated, "terminated"},
               {s->inputsOrStatesChanged, "inputsOrStatesChanged"},
               {s->eventIterationNeeded, "eventIterationNeeded"},
               {s->jacobianStale, "jacobianStale"},
               {s->forceRefresh, "forceRefresh"},
               {s->inputsChangedInStep, "inputsChangedInStep"},
               {s->firstIterationAfterEntry, "firstIterationAfterEntry"},
               {s->eventUpdateRestart, "eventUpdateRestart"},
               {s->initializationPending, "initializationPending"},
               {I[QIN_I_CROSSING_EXTRAPOLATION], "crossing-extrapolation word"},
               {I[QIN_I_IN_JACOBIAN], "in-Jacobian word"},
               {I[QIN_I_HAS_STATES], "has-states word"},
               {I[QIN_I_INLINE], "inline-integration word"},
               {I[QIN_I_STATE_EVENT_REQUEST], "state-event request"},
               {I[QIN_I_EVENT_COPY], "event word"},
               {I[QIN_I_POST_INIT_EVENT], "post-initialization word"},
               {d->HaveEventIterated, "HaveEventIterated"},
               {d->EventOptional, "EventOptional"},
               {d->eventFlag, "eventFlag"},
               {d->initialPending, "initialPending"},
               {d->homotopyAvailable, "homotopyAvailable"},
               {d->homotopyActive, "homotopyActive"},
               {d->initialFlag, "initialFlag"},
               {d->needIterationFlag, "needIterationFlag"},
               {d->parametersChangedFlag, "parametersChangedFlag"},
               {d->blockEnableFlag, "blockEnableFlag"}};
  for (const auto& f : flags)
    if (!flag(f.value)) return f.name;
  if (!counter(I[QIN_I_PARAMETER_CHANGES])) return "parameter-change counter";
  if (!counter(d->eventCounter)) return "eventCounter";
  if (!counter(d->initialCallCounter)) return "initialCallCounter";
  if (!counter(d->storedParameterChangeCount)) return "storedParameterChangeCount";
  if (!counter(d->homotopyStartCall)) return "homotopyStartCall";
  // inline integration: a co-simulation grid of a step the time can tell
  const bool inlineOn = I[QIN_I_INLINE] != 0;
  if (!finiteAtLeast(D[QIN_D_INLINE_STEP], 0.0)) return "inline step";
  if (inlineOn && (s->fmuType != fmi2CoSimulation ||
                   !(D[QIN_D_INLINE_STEP] >= (fabs(s->time) + 1.0) * 8.881784197001252e-16)))
    return "inline step";
  // a step longer than the run reaches no grid point in it
  if (inlineOn && c->stopTimeDefined && D[QIN_D_INLINE_STEP] > c->stopTime - c->startTime) return "inline step";
  if (inlineOn && !isfinite((double)s->stepCounter * D[QIN_D_INLINE_STEP])) return "stepCounter";
  // the event-optional mode belongs to inline integration, and the model
  // never asks for a state event in it
  if (d->EventOptional != (inlineOn && s->fmuType == fmi2CoSimulation ? 1 : 0)) return "EventOptional";
  if (d->EventOptional && I[QIN_I_STATE_EVENT_REQUEST]) return "state-event request";
  if (!isfinite(D[QIN_D_DERIV_SCALE])) return "derivative scale";
  if (isnan(D[QIN_D_NEXT_TIME_EVENT]) || isnan(D[QIN_D_SECOND_TIME_EVENT])) return "next time event";
  if (!finiteAtLeast(D[QIN_D_TIME_SCALE], 0.0)) return "time scale";
  if (!finiteAtLeast(D[QIN_D_OUTPUT_INTERVAL], 0.0)) return "output interval";
  if (s->nextOutputTime != s->nextOutputTime) return "nextOutputTime";
  // the event iteration and the homotopy
  const int om = d->OneIteration;
  if (om != -1 && om != 0 && om != 2 && om != 3 && om != 4 && om != 5) return "OneIteration";
  if (d->maxEventPasses != 25) return "maxEventPasses";
  if (d->eventPassCounter < 0 || d->eventPassCounter > d->maxEventPasses + 2) return "eventPassCounter";
  if (d->restartPhase < 0 || d->restartPhase > 2) return "restartPhase";
  if (!(d->eventEpsFactor > 0.0 && isfinite(d->eventEpsFactor))) return "eventEpsFactor";
  if (!(d->homotopyLambda >= 0.0 && d->homotopyLambda <= 1.0)) return "homotopyLambda";
  if (!isfinite(d->homotopyPreviousLambda)) return "homotopyPreviousLambda";
  if (!(d->homotopyStep > 0.0 && d->homotopyStep <= 1.0)) return "homotopyStep";
  if (!(d->nonlinearTolerance > 0.0 && isfinite(d->nonlinearTolerance))) return "nonlinearTolerance";
  if (!isfinite(d->instanceTime) || !isfinite(d->initialTime)) return "instance time";
  const DelayBuffer& b = d->delayBuffer;
  if (!isfinite(b.delay)) return "delay";
  return nullptr;
}

// Values of an unpacked image that this build can't take, or that can't
// run in the receiving instance c: the layout and delay positions, then
// the control fields.  Null when it fits, else what does not.
const char* imageRefusal(const FmuComponent* c, FmuComponent* s, const tpl_bin& unpacked) {
  if (!unpacked.addr || unpacked.sz != qinInstanceDataSize()) return "InstanceData size";
  const InstanceData* image = (const InstanceData*)unpacked.addr;
  if (!sameLayout(image, s->did)) return "InstanceData layout";
  const DelayBuffer& b = image->delayBuffer;
  const int cap = delayCapacity();
  // a buffer with storage has its capacity as size (the addresses are
  // not in the image)
  if (b.size != 0) {
    if (b.size != cap) return "delay buffer size";
    if (b.first < 0 || b.first >= cap || b.last < 0 || b.last >= cap || b.read < 0 || b.read >= cap)
      return "delay buffer position";
  }
  return controlFieldOutOfRange(c, s, image);
}

// Completes a de-serialized snapshot from the unpacked parts.  false when
// a String buffer can't be had.
bool finishSnapshot(FmuComponent* s, const tpl_bin& unpacked) {
  copyInstanceData(s->did, unpacked.addr);
  DelayBuffer* records;
  int count;
  delays(s, &records, &count);
  const size_t cap = (size_t)delayCapacity();
  const InstanceData* image = (const InstanceData*)unpacked.addr;
  for (int i = 0; i < count; ++i) {
    DelayBuffer& b = records[i];
    if (!b.time) continue;
    if (image->delayBuffer.size == 0) {
      // the image's buffer had no storage: an empty buffer
      b.first = b.read = b.last = 0;
      b.delay = 0;
    }
    const double* base = (const double*)s->delayScratch + (size_t)i * 2 * cap;
    memcpy(b.time, base, cap * sizeof(double));
    memcpy(b.value, base + cap, cap * sizeof(double));
  }
  const size_t limit = stringLimit();
  bool ok = true;
  for (size_t i = 0; i < s->nsp; ++i) {
    char* text = s->strings[i];
    char* buffer = fmuZeroed<char>(limit + 1);
    if (buffer && text) {
      size_t len = strnlen(text, limit);
      memcpy(buffer, text, len);
    }
    free(text);
    s->strings[i] = buffer;
    if (!buffer) ok = false;
  }
  free(s->strings[s->nsp]);
  s->strings[s->nsp] = nullptr;
  return ok;
}

}  // namespace

extern "C" {

fmi2Status fmiGetFMUstate_(FmuComponent* c, fmi2FMUstate* state) {
  const char* name = "fmi2GetFMUstate";
  if (resultStoringRefused(c, name)) return util_error(c);
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", name);
  if (missing(c, name, state, "FMUstate")) return util_error(c);
  FmuComponent* s = (FmuComponent*)*state;
  const bool created = s == nullptr;
  if (created) {
    fmi2Status r = allocateFMUState(&s, c);
    if (r != fmi2OK) return r;
  }
  DelayBuffer* records;
  int count;
  delays(c, &records, &count);
  int rc = 0;
  if (count > 0 && !records[0].time && allocDelayBuffers(records, count, delayCapacity()) != 0) rc = kCopyOutOfMemory;
  if (rc == kCopyOk) rc = s->isSnapshot || created ? copyVariables(c, s) : kCopyMismatch;
  if (rc != kCopyOk) {
    if (rc == kCopyOutOfMemory)
      util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s failed, out of memory", name);
    else if (rc == kCopyMismatch)
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s failed, internal mismach when copying variables",
                  name);
    else
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s failed, unhandeld internal error code %d", name,
                  rc);
    if (created) releaseSnapshot(s);
    return util_error(c);
  }
  if (!s->maxRunTimeReached && GetAdditionalReals(4) > 0) s->wallClockStart = myclock() - c->wallClockStart;
  if (coSimulationIntegrator(c) && integration_get_state(c, s) != fmi2OK) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s failed", name);
    if (created) {
      integration_free_state(c, s);
      releaseSnapshot(s);
    }
    return util_error(c);
  }
  s->isSnapshot = 1;
  *state = s;
  return fmi2OK;
}

fmi2Status fmiSetFMUstate_(FmuComponent* c, fmi2FMUstate state) {
  const char* name = "fmi2SetFMUstate";
  if (resultStoringRefused(c, name)) return util_error(c);
  FmuComponent* s = (FmuComponent*)state;
  if (missing(c, name, s, "FMUstate")) return util_error(c);
  if (s->isSnapshot && getNbrExternalObjects() > 0) {
    if (s->state != Instantiated && c->state == Instantiated) {
      // The instance (new, set up or reset) builds its own external
      // objects with an initialization of the model of its own; the copy
      // then overwrites all else, and the integrator is set up with the
      // restored tolerance below.  Objects it still holds (after a reset)
      // are destroyed, not dropped.
      CurrentScope scope;
      makeCurrent(&scope, c);
      ExternalObjectSlot* table = qinExternalObjectFirst(c->did);
      for (int i = QIN_EXTERNAL_OBJECTS; i-- > 0;) {
        void* object = table[i].object;
        void (*destructor)(void*) = table[i].destructor;
        table[i].object = nullptr;
        table[i].destructor = nullptr;
        if (object && destructor) destructor(object);
      }
      delayBuffersClearExternalTables(c->did);
      restoreCurrent(&scope);
      const fmi2Status initialized = util_initialize_model(c, 0, 0);
      if (initialized != fmi2OK) return initialized;
    } else if (s->state == Instantiated && c->state != Instantiated) {
      CurrentScope scope;
      makeCurrent(&scope, c);
      delayBuffersCloseNew(c->did);
      delayBuffersClearExternalTables(c->did);
      restoreCurrent(&scope);
    }
  }
  int rc = s->isSnapshot ? copyVariables(s, c) : kCopyMismatch;
  if (rc != kCopyOk) {
    if (rc == kCopyOutOfMemory)
      util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s failed, out of memory", name);
    else if (rc == kCopyMismatch)
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s failed, internal mismatch when copying variables",
                  name);
    else
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s failed, unhandled internal error code %d", name,
                  rc);
    return util_error(c);
  }
  if (coSimulationIntegrator(c)) {
    fmi2Status r = integration_set_state(s, c);
    // An initial step set by an earlier too-close retry stays in the
    // integrator: the restart at the restored time estimates its first
    // step as a fresh integrator does, so that a restored state continues
    // the same way in every instance.
    if (r == fmi2OK && c->integrator && c->integrator->cvodeMemory) qcvSetInitStep(c->integrator->cvodeMemory, 0.0);
    return r;
  }
  if (!s->maxRunTimeReached && GetAdditionalReals(4) > 0) c->wallClockStart = myclock() - s->wallClockStart;
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", name);
  return fmi2OK;
}

fmi2Status fmiFreeFMUstate_(FmuComponent* c, fmi2FMUstate* state) {
  const char* name = "fmi2FreeFMUstate";
  if (!state || !*state) return fmi2OK;
  FmuComponent* s = (FmuComponent*)*state;
  fmi2Status result = fmi2OK;
  if (coSimulationIntegrator(c)) result = integration_free_state(c, s);
  releaseSnapshot(s);
  *state = nullptr;
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", name);
  return result;
}

fmi2Status fmiSerializedFMUstateSize_(FmuComponent* c, fmi2FMUstate state, size_t* size) {
  const char* name = "fmi2SerializedFMUstateSize";
  if (resultStoringRefused(c, name)) return util_error(c);
  FmuComponent* s = (FmuComponent*)state;
  if (missing(c, name, s, "FMUstate")) return util_error(c);
  if (missing(c, name, size, "size")) return util_error(c);
  size_t base = gImageBaseLength.load();
  if (base == 0) {
    size_t length = 0;
    int rc = dumpStaged(c, s, name, nullptr, 0, &length);
    if (rc == 4) return fatalWithTpl(c, name);
    if (rc != 0) return util_error(c);
    base = length - stringBytes(s);
    gImageBaseLength.store(base);
  }
  *size = base + stringBytes(s);
  return fmi2OK;
}

fmi2Status fmiSerializeFMUstate_(FmuComponent* c, fmi2FMUstate state, fmi2Byte serializedState[], size_t size) {
  const char* name = "fmi2SerializeFMUstate";
  if (resultStoringRefused(c, name)) return util_error(c);
  FmuComponent* s = (FmuComponent*)state;
  if (missing(c, name, s, "FMUstate")) return util_error(c);
  if (missing(c, name, serializedState, "serializedState")) return util_error(c);
  int rc = dumpStaged(c, s, name, serializedState, size, nullptr);
  if (rc == 4) return fatalWithTpl(c, name);
  if (rc != 0) return util_error(c);
  return fmi2OK;
}

fmi2Status fmiDeSerializeFMUstate_(FmuComponent* c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* state) {
  const char* name = "fmi2DeSerializeFMUstate";
  if (resultStoringRefused(c, name)) return util_error(c);
  if (missing(c, name, serializedState, "serializedState")) return util_error(c);
  if (missing(c, name, state, "FMUstate")) return util_error(c);
  FmuComponent* target = (FmuComponent*)*state;
  if (target && !target->isSnapshot) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s failed, internal mismatch when copying variables",
                name);
    return util_error(c);
  }
  // The image goes into a new snapshot first: a refused image leaves an
  // existing snapshot as it was.
  FmuComponent* s = nullptr;
  fmi2Status r = allocateFMUState(&s, c);
  if (r != fmi2OK) return r;
  s->isSnapshot = 1;
  s->delayScratch = fmuZeroed<double>(delayScratchCount(s));
  if (!s->delayScratch) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s: out of memory", name);
    releaseSnapshot(s);
    return util_error(c);
  }
  tpl_bin unpacked = {nullptr, 0};
  int rc = readImage(c, s, name, serializedState, size, &unpacked);
  const char* refusal = rc == 0 ? imageRefusal(c, s, unpacked) : nullptr;
  if (refusal) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: the image's %s is not one this build produces",
                name, refusal);
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: tpl_load failed", name);
    rc = 1;
  }
  if (rc == 0 && !finishSnapshot(s, unpacked)) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s: out of memory", name);
    rc = 1;
  }
  free(unpacked.addr);
  free(s->delayScratch);
  s->delayScratch = nullptr;
  if (rc == 0 && target) {
    // into the existing snapshot; what the image doesn't carry stays
    const int steady = target->steadyStateReached, maxRun = target->maxRunTimeReached;
    const double wallClock = target->wallClockStart;
    int tail[3];
    memcpy(tail, target->basicI->w + 13, sizeof tail);
    int copied = copyVariables(s, target);
    target->steadyStateReached = steady;
    target->maxRunTimeReached = maxRun;
    target->wallClockStart = wallClock;
    memcpy(target->basicI->w + 13, tail, sizeof tail);
    if (copied != kCopyOk) {
      if (copied == kCopyOutOfMemory)
        util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s: out of memory", name);
      else
        util_logger(c, c->instanceName, fmi2Error, kCategoryNone,
                    "%s failed, internal mismatch when copying variables", name);
      rc = 1;
    }
  }
  if (rc != 0 || target) releaseSnapshot(s);
  if (rc == 4) return fatalWithTpl(c, name);
  if (rc != 0) return util_error(c);
  if (!target) *state = s;
  return fmi2OK;
}

}  // extern "C"
