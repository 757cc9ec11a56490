// Instances and the FMI state machine: instantiation and release, experiment
// set-up, initialization, termination, reset, the error exit and the
// co-simulation status calls.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "fmu_component.h"
#include "kernel_link.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "result_file.h"

namespace {

// Creates, initializes, ends, resets and frees model instances and answers the status inquiries.
// fmiInstantiateModel_ builds an FmuComponent in steps, and a failure after its allocation goes
// through failInstantiation, which frees the partial instance. Entering initialization only marks
// it pending; util_run_pending_initialization performs it later, and leaving initialization
// evaluates once more before the state advances. Many failures of a live instance end in
// util_error, which terminates it. The variable arrays are described in one table,
// kFmuOwnedArrays, that both allocation and release walk.
const char* const kInstantiate = "fmi2Instantiate";

// Nulls the pointer after freeing it, so a second release of the same member does nothing. The
// cast also drops const, which startStrings needs.
template <typename T>
void release(T*& p) {
  free((void*)p);
  p = nullptr;
}

// Local directory of a "file:/" resource location, or null.
const char* resourcePath(const char* location) {
  if (!location || strncmp(location, "file:/", 6) != 0) return nullptr;
  const char* path = location + 5;  // the '/' after "file:"
  if (path[1] == '/' && path[2] == '/') path += 2;
  return path;
}

// Copies the start texts into the instance's own String buffers.  `texts`
// may hold null entries (no start text): they give the empty text.
void copyStartTexts(FmuComponent* c, const char* const* texts, size_t limit) {
  // Each c->strings[i] must already be a buffer of limit + 1 bytes, as fmiInstantiateModel_
  // allocates them.
  for (size_t i = 0; i < c->nsp; ++i) util_store_string(c->strings[i], texts[i], limit);
}

void fixNominals(FmuComponent* c) {
  for (size_t i = 0; i < c->nx; ++i)
    if (c->nominal[i] <= 0.0) c->nominal[i] = 1.0;
}

// The resources directory of a new instance from the resource location; a
// location that gives none is named in a warning (the directory beside the
// library applies then).
void setResources(FmuComponent* c, const char* instanceName, const char* location) {
  // A null or empty location is accepted without a warning.
  if (!location || !*location) return;
  const char* name = instanceName ? instanceName : "";
  const char* path = resourcePath(location);
  const size_t length = strlen(location);
  if (!path) {
    // The precision limits the quoted location to 300 characters, and "..." marks the cut: a
    // location of 350 characters shows its first 300 and the dots.
    util_logger(c, name, fmi2Warning, kCategoryNone,
                "%s: resource location \"%.300s%s\" is not a local file location (file:/...); the resources "
                "folder beside the library is used",
                kInstantiate, location, length > 300 ? "..." : "");
    return;
  }
  quillrunSetResources2(c->did, path);
  // Failure to decode shows as an empty resources text, which is why the first character is tested
  // after the call.
  if (!c->did->resources[0])
    util_logger(c, name, fmi2Warning, kCategoryNone,
                "%s: resource location \"%.300s%s\" (%zu characters) cannot be decoded into a directory; the "
                "resources folder beside the library is used",
                kInstantiate, location, length > 300 ? "..." : "", length);
}

// Takes the name as an argument because c->instanceName may not be set yet. It logs before
// freeing, since the logger needs the component, and returns null so that callers can return its
// result directly.
FmuComponent* failInstantiation(FmuComponent* c, const char* instanceName) {
  util_logger(c, instanceName ? instanceName : "", fmi2Fatal, kCategoryNone, "Instantiation failed");
  fmiFreeModelInstance_(c);
  return nullptr;
}

// Tolerates a missing basicI, which then counts as not inline.
bool inlineIntegration(const FmuComponent* c) { return c->basicI && c->basicI->w[QIN_I_INLINE] != 0; }

// Experiment settings no run can start from: the message, or false.
bool badExperiment(FmuComponent* c, fmi2Boolean toleranceDefined, double tolerance, double startTime,
                   fmi2Boolean stopTimeDefined, double stopTime) {
  const char* name = "fmi2SetupExperiment";
  // The negated form also rejects NaN, for which every comparison is false. A tolerance of 0
  // passes.
  if (toleranceDefined && !(tolerance >= 0.0 && isfinite(tolerance))) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: tolerance = %g is not allowed", name,
                tolerance);
    return true;
  }
  if (!isfinite(startTime)) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: startTime = %g is not allowed", name,
                startTime);
    return true;
  }
  // Equal times pass, as does an infinite stop time; NaN is rejected because the comparison fails.
  // With startTime = 1, a stopTime of 0.5 is refused. Without stopTimeDefined the value is not
  // looked at.
  if (stopTimeDefined && !(stopTime >= startTime)) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall,
                "%s: stopTime = %g is not allowed with startTime = %g", name, stopTime, startTime);
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

const char* fmiGetTypesPlatform_(void) { return "default"; }
const char* fmiGetVersion_(void) { return "2.0"; }

// Returns a malloc'ed copy that the caller must free, or null when memory runs out. A null text
// becomes "<NULL>", and longer texts are cut at 1024 characters: 2000 characters give a block of
// 1025 bytes with the terminator.
char* util_strdup(const char* text) {
  if (!text) text = "<NULL>";
  size_t len = strnlen(text, 1024);
  char* copy = (char*)malloc(len + 1);
  if (!copy) return nullptr;
  memcpy(copy, text, len);
  copy[len] = 0;
  return copy;
}

// Must come after instantiation, which clears the flag, and before the pending initialization
// runs, since util_initialize_model sets up the result file only if the flag is set by then.
void __enableResultStoring(FmuComponent* c) {
  if (c) c->resultStoring = 1;
}

FmuComponent* fmiInstantiate_(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                              fmi2Boolean visible, fmi2Boolean loggingOn) {
  FmuComponent* c = nullptr;
  if (fmuType == fmi2CoSimulation)
    c = fmiInstantiateSlave_(instanceName, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
  else if (fmuType == fmi2ModelExchange)
    c = fmiInstantiateModel_(instanceName, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
  else
    return nullptr;
  // Set only now because fmiInstantiateModel_ writes 0 to fmuType for both kinds of instance.
  if (c) c->fmuType = (int)fmuType;
  return c;
}

// Builds the instance through fmiInstantiateModel_ and adds only the messages of co-simulation.
// Reading functions afterwards needs no check, as a null pointer has already led to a null
// instance.
FmuComponent* fmiInstantiateSlave_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                   const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                   fmi2Boolean loggingOn) {
  FmuComponent* c = fmiInstantiateModel_(instanceName, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
  if (!c) return nullptr;
  if (functions->stepFinished != nullptr)
    util_logger(c, c->instanceName, fmi2Warning, kCategoryIllegalCall,
                "%s: Callback function stepFinished != NULL but asynchronous fmiDoStep is not supported",
                kInstantiate);
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", kInstantiate);
  return c;
}

FmuComponent* fmiInstantiateModel_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                   const fmi2CallbackFunctions* functions, fmi2Boolean /*visible*/,
                                   fmi2Boolean loggingOn) {
  // Without a logger there is no way to report anything: refuse quietly.
  if (!functions || !functions->logger) return nullptr;
  const size_t limit = (size_t)QINGetMaxAuxStrLen();
  // The user hook can veto the instance; at this point nothing has been allocated, so there is
  // nothing to undo.
  if (fmiUser_Instantiate() != 0) return nullptr;
  // kernel channel warnings and errors of an evaluation reach its instance;
  // set once for the process, whichever thread instantiates first
  static std::once_flag channelOnce;
  std::call_once(channelOnce, [] {
    aprintSetMessageCallback(fmu_channel_logger);
    qinSetLineSink(fmu_logger);
  });
  FmuComponent* c = fmuZeroed<FmuComponent>(1);
  if (!c) return nullptr;
  // Points the end marker at the front of the line buffer; zeroed memory alone would leave it
  // null.
  c->pendingEnd = c->pendingLine;
  c->functions = functions;

  // A size of 0 is handled like a failed allocation.
  const size_t didSize = qinInstanceDataSize();
  c->did = didSize ? (InstanceData*)calloc(1, didSize) : nullptr;
  if (!c->did) return failInstantiation(c, instanceName);
  QINInitializeDid(c->did);

  setResources(c, instanceName, fmuResourceLocation);

  c->libraryHandles = nullptr;  // the model lists no external libraries
  c->fmuType = 0;
  c->time = 0.0;

  // A null name is stored as "<NULL>", so a null result here means out of memory.
  c->instanceName = util_strdup(instanceName);
  if (!c->instanceName) return failInstantiation(c, instanceName);
  c->loggingOn = loggingOn;

  // The GUID must match character for character; a null on either side counts as a mismatch and
  // ends the instantiation.
  const char* expected = qinModelInfo()->guid;
  if (!fmuGUID || !expected || strcmp(fmuGUID, expected) != 0) {
    util_logger(c, instanceName ? instanceName : "", fmi2Error, kCategoryIllegalCall,
                "Invalid GUID: %s, expected %s", fmuGUID ? fmuGUID : "<NULL>", expected ? expected : "");
    return failInstantiation(c, instanceName);
  }

  c->maxRunTimeReached = 0;
  c->wallClockStart = 0.0;
  if (GetAdditionalReals(4) > 0) {
    const int start = 0;
    quillruntime2_(&start, &c->wallClockStart);
  }

  c->basicD = fmuZeroed<BasicDQuillrunStruct>(1);
  c->basicI = fmuZeroed<BasicIQuillrunStruct>(1);
  if (!c->basicD || !c->basicI) return failInstantiation(c, instanceName);
  // duser and iuser are aliases of basicD and basicI. Only the basic pointers are freed; the
  // aliases are merely set to null.
  c->duser = c->basicD;
  c->iuser = c->basicI;
  c->did->duser = c->basicD->w;
  c->did->iuser = c->basicI->w;
  // fmiFreeModelInstance_ calls qinForgetBasicStruct for the same two arrays before it frees them.
  setBasicStruct(c->basicD->w, c->basicI->w, c->did);

  // The counts must be in place before util_allocate_variables, which reads them through the
  // offsets in kFmuOwnedArrays.
  const ModelDimensions m = qinModelDimensions();
  c->nx = (size_t)m.nx;
  c->nu = (size_t)m.nu;
  c->ny = (size_t)m.ny;
  c->nw = (size_t)m.nw;
  c->np = (size_t)m.np;
  c->nsp = (size_t)m.nsp;
  // Two entries per relation: nrel = 3 gives nz = 6.
  c->nz = 2 * (size_t)m.nrel;
  c->nDStates = (size_t)m.nDStates;
  c->nDStates2 = (size_t)m.nDStates2;
  c->nConstAux = (size_t)m.nconstaux;

  const int arrays = util_allocate_variables(c);
  c->clockValues = fmuZeroed<int>(1);
  if (!arrays || !c->clockValues) return failInstantiation(c, instanceName);

  c->startStrings = nullptr;
  // A default for states to which declareNew2_ assigns no nominal value.
  for (size_t i = 0; i < c->nx; ++i) c->nominal[i] = 1.0;
  c->state = Instantiated;
  c->resultStoring = 0;
  c->integrator = nullptr;
  c->jacobianStale = 1;
  c->forceRefresh = 0;

  int declareError = 0;
  // Leaves the string slots pointing at constant texts; the loop below replaces each by a buffer
  // the instance owns.
  declareNew2_(c->x, c->der, c->p, c->u, c->y, c->w, c->nominal, (const char**)c->strings, &declareError, 0,
               nullptr);
  fixNominals(c);
  for (size_t i = 0; i < c->nsp; ++i) {
    char* buffer = (char*)malloc(limit + 1);
    if (!buffer) {
      // the remaining slots still point at constant texts: not ours to free
      for (size_t k = i; k < c->nsp; ++k) c->strings[k] = nullptr;
      return failInstantiation(c, instanceName);
    }
    util_store_string(buffer, c->strings[i], limit);
    c->strings[i] = buffer;
  }
  // Checked only after the string loop, because failInstantiation frees every string slot and must
  // not meet a constant text there.
  if (declareError != 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: declare_ failed, QiErr = %d", kInstantiate,
                declareError);
    return failInstantiation(c, instanceName);
  }

  c->startTime = c->stopTime = c->tolerance = 0.0;
  c->stopTimeDefined = c->toleranceDefined = 0;
  c->clockedStates = 0;
  c->nextOutputTime = 1e100;
  c->inputsOrStatesChanged = c->eventIterationNeeded = c->inputsChangedInStep = c->initializationPending = 0;

  c->stateImage = fmuZeroed<FmuStateImageRecord>(1);
  if (!c->stateImage) return failInstantiation(c, instanceName);

  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s completed", kInstantiate);
  return c;
}

// The buffer must hold limit + 1 bytes. With limit 5, "abcdefg" is stored as "abcde", and "abc"
// gets terminators at positions 3 and 5. Null counts as the empty text, and memmove permits text
// to overlap the buffer.
void util_store_string(char* buffer, const char* text, size_t limit) {
  if (!text) text = "";
  size_t len = strlen(text);
  if (len > limit) len = limit;
  memmove(buffer, text, len);
  buffer[len] = 0;
  buffer[limit] = 0;
}

// Records byte offsets instead of pointers, so one table serves all instances. The count member
// must be a size_t, as fmuArrayCount reads it as one.
#define QIN_OWNED(member, count, type, copied, imaged) \
  { #member, offsetof(FmuComponent, member), offsetof(FmuComponent, count), sizeof(type), copied, imaged }

// An entry here is enough to have a member allocated and freed. The number of rows has to match
// kFmuOwnedArrayCount: a row left out would be zero-filled and make the loops treat offset 0 as an
// array pointer.
const FmuOwnedArray kFmuOwnedArrays[kFmuOwnedArrayCount] = {
    QIN_OWNED(x, nx, double, 1, 1),
    QIN_OWNED(der, nx, double, 1, 1),
    QIN_OWNED(p, np, double, 1, 1),
    QIN_OWNED(u, nu, double, 1, 1),
    QIN_OWNED(y, ny, double, 1, 1),
    QIN_OWNED(w, nw, double, 1, 1),
    QIN_OWNED(z, nz, double, 1, 1),
    QIN_OWNED(nominal, nx, double, 1, 1),
    QIN_OWNED(dstates, nDStates, double, 1, 1),
    QIN_OWNED(dstates2, nDStates2, double, 1, 1),
    QIN_OWNED(strings, nsp, char*, 1, 1),
    QIN_OWNED(previousX, nx, double, 0, 0),
};

#undef QIN_OWNED

// Adds the recorded offset to the component's address and reads the pointer stored there, not the
// array itself.
void* fmuArray(const FmuComponent* c, int i) { return *(void* const*)((const char*)c + kFmuOwnedArrays[i].pointer); }

size_t fmuArrayCount(const FmuComponent* c, int i) {
  return *(const size_t*)((const char*)c + kFmuOwnedArrays[i].count);
}

// Returns 1 if every allocation succeeded, else 0. It goes on after a failure, so each pointer is
// either valid or null and fmuReleaseVariables can clean up.
int util_allocate_variables(FmuComponent* c) {
  int all = 1;
  for (int i = 0; i < kFmuOwnedArrayCount; ++i) {
    // One spare element keeps a count of 0 from asking for an empty block, so null always means
    // failure; it also gives strings a null slot at the end.
    void* a = calloc(fmuArrayCount(c, i) + 1, kFmuOwnedArrays[i].elementSize);
    *(void**)((char*)c + kFmuOwnedArrays[i].pointer) = a;
    if (!a) all = 0;
  }
  return all;
}

// Frees the texts first, while the strings array still exists, and then the arrays themselves. The
// loop includes the spare slot at index nsp. Every slot must be null or heap memory by now.
void fmuReleaseVariables(FmuComponent* c) {
  if (c->strings)
    for (size_t i = 0; i <= c->nsp; ++i) release(c->strings[i]);
  for (int i = 0; i < kFmuOwnedArrayCount; ++i) {
    void** a = (void**)((char*)c + kFmuOwnedArrays[i].pointer);
    free(*a);
    *a = nullptr;
  }
}

void fmiFreeInstance_(FmuComponent* c) { fmiFreeModelInstance_(c); }
void fmiFreeSlaveInstance_(FmuComponent* c) { fmiFreeModelInstance_(c); }

// Accepts null and partly built instances, so failInstantiation can use it at any stage. The order
// matters: integrator and result file go first, and did stays until the steps that use it are
// done.
void fmiFreeModelInstance_(FmuComponent* c) {
  if (!c) return;
  fmiUser_Free();
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "fmiFreeModelInstance");
  if (c->integrator) integration_teardown(c);
  result_release(c);
  if (c->did) {
    // close with this instance current, so that destructors of external
    // objects see their own instance
    QINPropagateDidToThread(c->did);
    delayBuffersCloseNew(c->did);
  }
  release(c->instanceName);
  // Runs before the two releases, as it needs the addresses of the arrays that are about to go.
  if (c->basicD || c->basicI) qinForgetBasicStruct(c->basicD ? c->basicD->w : nullptr, c->basicI ? c->basicI->w : nullptr);
  release(c->basicD);
  release(c->basicI);
  c->duser = nullptr;
  c->iuser = nullptr;
  fmuReleaseVariables(c);
  release(c->clockValues);
  // Frees the pointer array only; the texts it refers to do not belong to the instance.
  release(c->startStrings);
  release(c->jacobianA);
  release(c->jacobianB);
  release(c->jacobianC);
  release(c->jacobianD);
  // Iterates by reference so that release nulls the member itself and not a copy.
  for (double*& work : c->ddWork) release(work);
  if (c->did) {
    EnsureMarkFree3();
    // the thread must not keep pointing at the freed block
    QINPropagateDidToThread(nullptr);
    release(c->did);
  }
  release(c->stateImage);
  // Clears the global pointers if they refer to this instance, which would otherwise dangle after
  // the free.
  if (globalComponent == c) globalComponent = nullptr;
  if (globalComponent2 == c) globalComponent2 = nullptr;
  free(c);
}

/* ---- experiment and initialization -------------------------------------- */

fmi2Status fmiSetupExperiment_(FmuComponent* c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  // Moving the start time later would move the time back under a running
  // instance: only an instance that has not been initialized accepts it.
  if (!fmuCallAllowed(c, kCallSetupExperiment)) return fmuRefuseCall(c, kCallSetupExperiment);
  // Rejected settings leave the instance Terminated, and none of the values is stored.
  if (badExperiment(c, toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime)) return util_error(c);
  c->startTime = startTime;
  c->stopTimeDefined = stopTimeDefined;
  c->stopTime = stopTime;
  // Not an error for model exchange: the request is dropped with a warning and the call still
  // returns fmi2OK.
  if (c->fmuType == fmi2ModelExchange && toleranceDefined) {
    util_logger(c, c->instanceName, fmi2Warning, kCategoryNone,
                "%s: tolerance control not supported for fmuType fmi2ModelExchange, setting toleranceDefined to "
                "fmi2False",
                "fmi2SetupExperiment");
    c->toleranceDefined = 0;
    c->tolerance = 0.0;
  } else {
    c->toleranceDefined = toleranceDefined;
    c->tolerance = tolerance;
  }
  c->time = startTime;
  // Values evaluated before the time changed no longer count as current.
  c->validLevel = 0;
  return fmi2OK;
}

// Evaluates nothing itself. The work is left to util_run_pending_initialization, so values set in
// between can still take part in it. The user hook runs before the check of the state.
fmi2Status fmiEnterInitializationMode_(FmuComponent* c) {
  if (fmiUser_Initialize() != 0) return util_error(c);
  if (!fmuCallAllowed(c, kCallEnterInitializationMode)) return fmuRefuseCall(c, kCallEnterInitializationMode);
  c->initializationPending = 1;
  c->state = InitializationMode;
  return fmi2OK;
}

// Returns 0 when nothing is pending or the initialization succeeded, else the status as an int.
// The iteration mode and validLevel are saved first and put back on success, because
// util_initialize_model overwrites both.
int util_run_pending_initialization(FmuComponent* c) {
  if (!c->initializationPending) return 0;
  const int mode = GetQuillonOneIteration(c->did);
  const int level = c->validLevel;
  // Cleared before the evaluation, so a nested call returns 0 at once instead of starting a second
  // initialization.
  c->initializationPending = 0;
  fmi2Status s;
  if (c->fmuType == fmi2CoSimulation)
    s = fmiEnterSlaveInitializationMode_(c, c->stopTimeDefined, c->toleranceDefined ? c->tolerance : cvodeTolerance,
                                         c->startTime, c->stopTime);
  else
    s = fmiEnterModelInitializationMode_(c, 0, 0.0);
  if (s != fmi2OK) return (int)s;
  c->validLevel = level;
  SetQuillonOneIteration(c->did, mode);
  return 0;
}

fmi2Status fmiEnterModelInitializationMode_(FmuComponent* c, int toleranceControlled, double /*tolerance*/) {
  const char* name = "fmi2EnterInitializationMode";
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s...", name);
  fmi2Status s = util_initialize_model(c, toleranceControlled, 0);
  if (s == fmi2OK) {
    c->state = InitializationMode;
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s completed", name);
  }
  return s;
}

fmi2Status fmiEnterSlaveInitializationMode_(FmuComponent* c, int stopTimeDefined, double tolerance, double startTime,
                                            double stopTime) {
  fmi2Status s = util_initialize_slave(c, stopTimeDefined, tolerance, startTime, stopTime);
  if (s == fmi2OK) {
    const double h = c->basicD->w[QIN_D_INLINE_STEP];
    // Starts the counter at the number of whole steps before the start time: startTime = 2.0 with
    // h = 0.5 gives 4, and 1.2 gives 2 because the cast truncates. The test of h keeps the
    // division away from zero.
    if (inlineIntegration(c) && startTime > 0 && h > 0)
      c->stepCounter = (uint64_t)(startTime / h);
    else
      c->stepCounter = 0;
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", "fmi2EnterInitializationMode");
  }
  return s;
}

// Resets the run structures, chooses the event handling and performs the first evaluation with
// DemandInitial. A failed evaluation terminates the instance through util_error, whereas a failed
// result file set-up returns fmi2Fatal directly.
fmi2Status util_initialize_model(FmuComponent* c, int toleranceControlled, int keepOneIteration) {
  c->terminated = 0;
  if (toleranceControlled == 1)
    util_logger(c, c->instanceName, fmi2Warning, kCategoryIllegalCall, "fmiInitialize: tolerance control not supported");
  InitializeQuillrunStruct(c->basicD->w, c->basicI->w);
  // Events are made optional only for co-simulation with inline integration; the else branch sets
  // the option back explicitly.
  if (c->fmuType == fmi2CoSimulation && inlineIntegration(c)) {
    SetQuillonEventOptional(c->did, 1);
    c->basicI->w[QIN_I_CROSSING_EXTRAPOLATION] = 1;
  } else {
    SetQuillonEventOptional(c->did, 0);
  }
  c->validLevel = -1;
  SetQuillonOneIteration(c->did, keepOneIteration ? 0 : 2);
  // Has to precede the evaluation so that the model sees the stop time during it.
  qinSetRunStopTime(c->did, c->stopTimeDefined, c->stopTime);
  int r = util_refresh_cache(c, DemandInitial, nullptr, nullptr);
  if (r != 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "fmiInitialize: dsblock_ failed, QiErr = %d", r);
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s",
                "Unless otherwise indicated by error messages, possible errors are (non-exhaustive):\nThe model "
                "references external data that is not present on the target machine, at least not with the same "
                "location.\n");
    return util_error(c);
  }
  if (c->resultStoring && result_setup(c) != 0) {
    util_logger(c, c->instanceName, fmi2Fatal, kCategoryNone,
                "fmiInitialize: Error when initializing result file, out of memory\n");
    return fmi2Fatal;
  }
  return fmi2OK;
}

fmi2Status util_initialize_slave(FmuComponent* c, int stopTimeDefined, double tolerance, double /*startTime*/,
                                 double stopTime) {
  fmi2Status s = util_initialize_model(c, 0, 0);
  if (s != fmi2OK) return s;
  c->stopTimeDefined = stopTimeDefined;
  c->stopTime = stopTime;
  c->inputsOrStatesChanged = 0;
  // Inline models bring their own integration and need no set-up. Otherwise IntegrationFailed
  // becomes fmi2Error with termination, and any other result than IntegrationOk becomes fmi2Fatal.
  if (!inlineIntegration(c)) {
    int r = integration_setup(c, tolerance);
    if (r == IntegrationOk) return fmi2OK;
    if (r == IntegrationFailed) return util_error(c);
    return fmi2Fatal;
  }
  return fmi2OK;
}

fmi2Status fmiExitInitializationMode_(FmuComponent* c) {
  return c->fmuType == fmi2CoSimulation ? fmiExitSlaveInitializationMode_(c) : fmiExitModelInitializationMode_(c);
}

// Leads to EventMode, whereas the co-simulation variant goes straight to ContinuousTimeMode.
fmi2Status fmiExitModelInitializationMode_(FmuComponent* c) {
  const char* name = "fmi2ExitInitializationMode";
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s...", name);
  fmi2Status s = util_exit_model_initialization_mode(c, name, EventMode);
  c->firstIterationAfterEntry = 1;
  if (s == fmi2OK) util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s completed", name);
  return s;
}

fmi2Status fmiExitSlaveInitializationMode_(FmuComponent* c) {
  const char* name = "fmiExitInitializationMode";
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s...", name);
  fmi2Status s = util_exit_model_initialization_mode(c, name, ContinuousTimeMode);
  if (s == fmi2OK) {
    c->state = ContinuousTimeMode;
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s completed", name);
  }
  return s;
}

// Evaluates once more in iteration mode 4, returns the mode to 0 and advances the state only if
// the values are finite. The result sample comes last, so its status is returned after the state
// has already changed.
fmi2Status util_exit_model_initialization_mode(FmuComponent* c, const char* name, int newState) {
  if (!fmuCallAllowed(c, kCallExitInitializationMode)) return fmuRefuseCall(c, kCallExitInitializationMode);
  SetQuillonOneIteration(c->did, 4);
  if (util_refresh_cache(c, DemandInitial, nullptr, nullptr) != 0) return util_error(c);
  SetQuillonOneIteration(c->did, 0);
  if (util_nonfinite_state(c, name)) return util_error(c);
  c->state = newState;
  return result_sample_at(c, "fmi2ExitInitializationMode", 1, 0);
}

// Returns 1 at the first NaN or infinity among the states, then the derivatives, and logs which
// one it was. Index 3 is reported with the reference 33554435.
int util_nonfinite_state(FmuComponent* c, const char* name) {
  // Derivatives are examined only if they have been evaluated for the current values; older ones
  // could raise a false error.
  const bool derivativesValid = c->validLevel >= DemandDerivatives;
  for (int pass = 0; pass < (derivativesValid ? 2 : 1); ++pass) {
    const double* v = pass == 0 ? c->x : c->der;
    for (size_t i = 0; i < c->nx; ++i) {
      if (isfinite(v[i])) continue;
      // named by the state and its value reference (category 2)
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: %s x[%zu] (#%u#) is not finite (%g) at t = %.16g",
                  name, pass == 0 ? "state" : "the derivative of state", i, (unsigned)((2u << 24) | i), v[i], c->time);
      return 1;
    }
  }
  return 0;
}

/* ---- termination and reset ----------------------------------------------- */

fmi2Status util_terminal_evaluation(FmuComponent* c) {
  // A model that failed, terminated itself or was never initialized (or
  // was reset since) gets no terminal section.
  if (c->lastQiErr != 0 || c->terminated || c->initializationPending || c->state == Instantiated) {
    // Drops a pending initialization, so a later call cannot start it on an instance that has
    // ended.
    c->initializationPending = 0;
    return fmi2OK;
  }
  // The discrete states are handed to did before the call and fetched back after it, as the model
  // works on the copies there.
  copyDStatesToDid(c->did, c->dstates, c->dstates2);
  int idemand = DemandTerminal;
  // Names the current instance for the duration of the call only.
  globalComponent2 = c;
  dsblock_did(&idemand, &c->validLevel, &c->time, c->x, nullptr, c->u, c->p, nullptr, nullptr, c->der, c->y, c->w,
              c->z, c->duser->w, c->iuser->w, c->strings, c->did, &c->lastQiErr);
  globalComponent2 = nullptr;
  copyDStatesFromDid(c->did, c->dstates);
  // Codes from -995 to -990 count as success and are cleared, so -992 ends as 0 with fmi2OK.
  if (c->lastQiErr >= -995 && c->lastQiErr <= -990) {
    c->lastQiErr = 0;
    return fmi2OK;
  }
  if (c->lastQiErr == 0 || c->lastQiErr == QiErrTerminate) return fmi2OK;
  util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: calling terminal section of dsblock_ failed, QiErr = %d",
              "fmi2Terminate", c->lastQiErr);
  return fmi2Error;
}

fmi2Status fmiTerminate_(FmuComponent* c) {
  return c->fmuType == fmi2CoSimulation ? fmiTerminateSlave_(c) : fmiTerminateModel_(c);
}

// The terminal evaluation runs while the integrator still exists, and the result file is closed
// after it. A failed evaluation or result file changes the returned status but does not stop the
// remaining steps.
fmi2Status fmiTerminateSlave_(FmuComponent* c) {
  const char* name = "fmi2Terminate";
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s...", name);
  if (!fmuCallAllowed(c, kCallTerminate)) return fmuRefuseCall(c, kCallTerminate);
  if (fmiUser_Terminate() != 0) {
    // mark first: the error exit would ask the hook again
    c->state = Terminated;
    return fmi2Error;
  }
  fmi2Status result = util_terminal_evaluation(c);
  if (!inlineIntegration(c) && integration_teardown(c) == fmi2Fatal) return fmi2Fatal;
  util_print_quillon_timers(c);
  // Applies only when both flags are set; the missing steady state turns the result into
  // fmi2Error, yet the instance is still closed normally.
  if (GetAdditionalFlags(9) && GetAdditionalFlags(10) && !c->steadyStateReached) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone,
                "%s: The stop time was reached before a steady state was detected\n", name);
    result = fmi2Error;
  }
  if (c->resultStoring && result_teardown(c) != 0) result = fmi2Error;
  c->state = Terminated;
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s completed", name);
  return result;
}

fmi2Status fmiTerminateModel_(FmuComponent* c) {
  const char* name = "fmi2Terminate";
  if (!fmuCallAllowed(c, kCallTerminate)) return fmuRefuseCall(c, kCallTerminate);
  if (fmiUser_Terminate() != 0) {
    c->state = Terminated;
    return fmi2Error;
  }
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", name);
  fmi2Status result = util_terminal_evaluation(c);
  util_print_quillon_timers(c);
  if (c->resultStoring && result_teardown(c) != 0) result = fmi2Error;
  c->state = Terminated;
  return result;
}

fmi2Status fmiReset_(FmuComponent* c) { return fmiResetSlave_(c); }

// Serves both instance types, since fmiTerminate_ picks the variant by type. A running instance is
// terminated first, then the start values are declared again into the existing arrays.
fmi2Status fmiResetSlave_(FmuComponent* c) {
  const char* name = "fmi2Reset";
  if (fmuUser_Reset() != 0) return util_error(c);
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s...", name);
  fmi2Status result = fmi2OK;
  if (c->state == Instantiated) {
    util_logger(c, c->instanceName, fmi2OK, kCategoryIllegalCall, "%s: already reset, ignoring call", name);
    return fmi2OK;
  }
  if (c->state == StepEventFound || c->state > Terminated || c->state < Instantiated) {
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s completed", name);
    return fmi2OK;
  }
  if (c->state != Terminated) {
    result = fmiTerminate_(c);
    // A warning lets the reset go on and is returned at the end; fmi2Discard and worse stop it
    // here.
    if (result > fmi2Warning) return result;
  }
  result_release(c);
  // declareNew2_ writes text pointers, so it gets this separate array; passing c->strings would
  // overwrite the owned buffers and leak them. The array is kept for later resets.
  if (c->nsp > 0 && !c->startStrings) {
    c->startStrings = (const char**)calloc(c->nsp, sizeof(char*));
    if (!c->startStrings) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s failed: out of Memory", name);
      return fmi2Error;
    }
  }
  for (size_t i = 0; i < c->nw; ++i) c->w[i] = 0.0;
  for (size_t i = 0; i < c->ny; ++i) c->y[i] = 0.0;
  // a new initialization starts outside any homotopy, as a new instance does
  if (const InstanceData* image = qinTempData()) {
    c->did->homotopyLambda = image->homotopyLambda;
    c->did->homotopyActive = image->homotopyActive;
    c->did->homotopyStep = image->homotopyStep;
    c->did->homotopyPreviousLambda = image->homotopyPreviousLambda;
  }
  int declareError = 0;
  declareNew2_(c->x, c->der, c->p, c->u, c->y, c->w, c->nominal, c->startStrings, &declareError, 0, nullptr);
  fixNominals(c);
  // Copies into the existing buffers, so ownership stays as it was even if the declaration
  // reported an error.
  if (c->nsp > 0) copyStartTexts(c, c->startStrings, (size_t)QINGetMaxAuxStrLen());
  if (declareError != 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: declare_ failed, QiErr = %d", name, declareError);
    return util_error(c);
  }
  c->state = Instantiated;
  c->jacobianStale = 1;
  util_logger(c, c->instanceName, result, kCategoryFunctionCall, "%s completed", name);
  return result;
}

// Always returns fmi2Error and leaves the instance Terminated. An instance that is only
// Instantiated has nothing to shut down and is just marked; a running one goes through the
// terminate call of its type, whose status is dropped.
fmi2Status util_error(FmuComponent* c) {
  // a state no call allows (a damaged record) cannot be terminated by type
  if (c->state == Instantiated || c->state < Instantiated || c->state > Terminated) {
    c->state = Terminated;
  } else if (c->state != Terminated) {
    if (c->fmuType == fmi2CoSimulation)
      fmiTerminateSlave_(c);
    else
      fmiTerminateModel_(c);
    // Set again because the terminate calls can return early without reaching their own
    // assignment.
    c->state = Terminated;
  }
  return fmi2Error;
}

fmi2Status fmiGetNextEventTime_(FmuComponent* c, double* out) {
  if (out) *out = c->basicD->w[QIN_D_NEXT_TIME_EVENT];
  return fmi2OK;
}

// Only logs; the caller chooses the status to return.
void unSuportedFunctionCall(FmuComponent* c, const char* name) {
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: This function is currently not supported",
              name);
}

/* ---- co-simulation status calls ------------------------------------------ */

fmi2Status fmiCancelStep_(FmuComponent* c) {
  util_logger(c, c->instanceName, fmi2Discard, kCategoryIllegalCall,
              "%s: asynchronous execution of fmiDoStep is not supported", "fmi2CancelStep");
  return fmi2Discard;
}

}  // extern "C"

namespace {
// An unknown kind gives fmi2Discard, so the instance stays usable, while the null pointer handled
// below gives fmi2Error.
fmi2Status unknownKind(FmuComponent* c, const char* name, int kind) {
  util_logger(c, c->instanceName, fmi2Discard, kCategoryIllegalCall, "%s: fmiStatusKind %d unknown", name, kind);
  return fmi2Discard;
}
fmi2Status nullOut(FmuComponent* c, const char* name) {
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: value = NULL", name);
  return fmi2Error;
}
}  // namespace

extern "C" {

fmi2Status fmiGetStatus_(FmuComponent* c, fmi2StatusKind, fmi2Status*) {
  util_logger(c, c->instanceName, fmi2Discard, kCategoryIllegalCall,
              "%s: not supported since asynchronous execution of fmiDoStep is not supported", "fmi2GetStatus");
  return fmi2Discard;
}

fmi2Status fmiGetStringStatus_(FmuComponent* c, fmi2StatusKind, fmi2String*) {
  util_logger(c, c->instanceName, fmi2Discard, kCategoryIllegalCall,
              "%s: not supported since asynchronous execution of fmiDoStep is not supported", "fmi2GetStringStatus");
  return fmi2Discard;
}

// The kind is tested before the pointer: an unknown kind with a null value gives fmi2Discard, not
// fmi2Error.
fmi2Status fmiGetRealStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2Real* value) {
  const char* name = "fmi2GetRealStatus";
  if (kind != fmi2LastSuccessfulTime) return unknownKind(c, name, (int)kind);
  if (!value) return nullOut(c, name);
  *value = c->time;
  return fmi2OK;
}

// No kind has an integer answer, so each one is discarded.
fmi2Status fmiGetIntegerStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2Integer*) {
  return unknownKind(c, "fmi2GetIntegerStatus", (int)kind);
}

// Reports the terminated flag, which util_initialize_model clears, and not whether state is
// Terminated.
fmi2Status fmiGetBooleanStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2Boolean* value) {
  const char* name = "fmi2GetBooleanStatus";
  if (kind != fmi2Terminated) return unknownKind(c, name, (int)kind);
  if (!value) return nullOut(c, name);
  *value = c->terminated;
  return fmi2OK;
}

}  // extern "C"
