/* The instance record behind every fmi2Component and the internal API of the
 * FMI layer.  The exported fmi2 functions (fmi2Functions.cpp) only forward
 * to the internal functions declared here.
 *
 * The record is plain C layout: an FMU-state snapshot is a record of the same
 * type (isSnapshot set), and the co-simulation integrator hangs off
 * `integrator` (IntegratorData, defined by the integrator layer).  Every
 * array pointer owns its array; each array has one element more than its
 * count. */
#ifndef QIN_FMU_COMPONENT_H
#define QIN_FMU_COMPONENT_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "fmi2_api.h"
#include "instance_data.h"
#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

struct IntegratorData;
struct ResultBuffer;

enum InstanceState {
  Instantiated = 0,
  InitializationMode = 1,
  StepEventFound = 2,
  EventMode = 3,
  EventModeIterate = 4,
  EventModeConverged = 5,
  ContinuousTimeMode = 6,
  Terminated = 7
};

typedef struct FmuStateImageRecord {
  void* address;
  size_t length;
} FmuStateImageRecord;

/* Model messages of one kind within one FMI call (fmu_logger.cpp): texts
 * that differ only in their digits are one kind. */
#define FMU_LOG_KINDS 32
#define FMU_LOG_REPEATS 3 /* messages of a kind that reach the host per call */

typedef struct FmuLogKind {
  uint64_t key;  /* hash of the text with every run of digits folded */
  int count;     /* messages of this kind in the call */
  int status;    /* highest status of those left out */
  char text[96]; /* the first one's first line, for the closing report */
} FmuLogKind;

typedef struct FmuLogLimit {
  int depth;       /* FMI calls running on the instance; the limit holds while it is above 0 */
  int kinds;       /* entries of `kind` in use */
  int otherCount;  /* messages of further kinds once `kind` is full */
  int otherStatus; /* highest status of those left out */
  FmuLogKind kind[FMU_LOG_KINDS];
} FmuLogLimit;

/* Model errors inside the integrator's evaluations (fmu_logger.cpp).  The
 * integrator recovers from a failed evaluation with a smaller step, so
 * these errors reach the host as warnings; the first text of the last
 * failed evaluation names the cause when the integrator call then fails. */
typedef struct FmuTrialErrors {
  int evaluating;  /* an evaluation at the integrator's trial point is running */
  char first[512]; /* its first error text, or else its first warning */
  int firstIsError;
  char text[512]; /* `first` of the last failed evaluation; empty: none */
} FmuTrialErrors;

/* No byte image depends on the field order: the FMU-state image names its
 * fields one by one (fmu_states.cpp), and snapshots are records of this
 * same type. */
typedef struct FmuComponent {
  /* identity and host */
  char* instanceName;
  int fmuType; /* 0 model exchange, 1 co-simulation */
  const fmi2CallbackFunctions* functions;
  int loggingOn;
  int logFunctionCalls;  /* the "FunctionCalls" category is on: call traces reach the host */
  char pendingLine[256]; /* a model message line being joined from pieces */
  char* pendingEnd;      /* end of the text in pendingLine */
  FmuLogLimit logLimit;  /* repeats of model messages in the running call */
  FmuTrialErrors trialErrors;
  void** libraryHandles;

  /* experiment */
  double startTime;
  int stopTimeDefined;
  double stopTime;
  int toleranceDefined;
  double tolerance;

  /* variable arrays (kFmuOwnedArrays) and their counts */
  size_t nx, nu, ny, nw, np, nsp, nz, nDStates, nDStates2, nConstAux;
  double* x;
  double* p;
  double* der;
  double* u;
  double* y;
  double* w;
  double* z;        /* crossing functions, two per relation */
  double* dstates;  /* discrete states handed to the model around each evaluation */
  double* dstates2; /* their second set (pre values) */
  double* nominal;
  char** strings;            /* nsp owned buffers of QINGetMaxAuxStrLen()+1 bytes */
  const char** startStrings; /* start texts (not owned), made by the first reset */
  double* previousX;         /* states before the last event pass */
  int clockedStates;
  int* clockValues;

  /* model evaluation */
  double time;
  int validLevel; /* highest operation code the current values were evaluated to (-1: initial call due) */
  int lastQiErr;  /* error word of the last evaluation */
  BasicDQuillrunStruct* basicD;
  BasicIQuillrunStruct* basicI;
  BasicDQuillrunStruct* duser; /* = basicD, as the evaluation's argument */
  BasicIQuillrunStruct* iuser; /* = basicI */
  InstanceData* did;

  /* state machine */
  int state;                 /* InstanceState */
  int terminated;            /* the model ended the simulation (terminate()) */
  int initializationPending; /* fmi2EnterInitializationMode was called, the initial evaluation has not run */
  int inputsOrStatesChanged;
  int eventIterationNeeded;
  int inputsChangedInStep;      /* an input was set since the last event iteration */
  int forceRefresh;             /* the next read evaluates whatever its level */
  int firstIterationAfterEntry; /* the next event pass is the first of its iteration */
  int eventUpdateRestart;
  int noReinitNeeded; /* the last event pass changed nothing the integrator needs to restart for */
  int steadyStateReached;
  int maxRunTimeReached;
  double wallClockStart;

  /* Jacobian and directional-derivative work */
  int jacobianStale;               /* the Jacobian blocks predate the last change */
  int jacobianCapacity[4];         /* allocated elements of jacobianA .. jacobianD */
  double* jacobianA;               /* d der / d x */
  double* jacobianB;               /* d der / d u */
  double* jacobianC;               /* d y / d x */
  double* jacobianD;               /* d y / d u */
  size_t workCapacity[2];          /* elements of ddWork[0..2] (knowns) and ddWork[3..5] (unknowns) */
  double* ddWork[6];               /* known values, plus, minus; unknown values, plus, minus */
  struct FmuComponent* ddSnapshot; /* state kept across a perturbation of a clocked model */

  /* co-simulation */
  struct IntegratorData* integrator;
  uint64_t stepCounter;  /* fixed steps done by inline integration */
  double nextOutputTime; /* next sample of the internal result file */
  int resultStoring;
  struct ResultBuffer* resultBuffer;

  /* FMU states */
  int isSnapshot;                  /* this record is an FMU-state snapshot, not an instance */
  FmuStateImageRecord* stateImage; /* the instance's last serialized image */
  void* delayScratch;              /* delay buffers as the image carries them */
} FmuComponent;

/* ---- owned variable arrays (fmiCommonFunctions_int.cpp) ---------------------
 * Every variable array of a record owns count + 1 elements, `count` the
 * value of its size_t count member.  Allocation, release, the snapshot's
 * release, the snapshot copy and the FMU-state image all walk this list;
 * the imaged arrays come first, in the order of the image. */

enum FmuArrayIndex {
  kArrayX,
  kArrayDer,
  kArrayP,
  kArrayU,
  kArrayY,
  kArrayW,
  kArrayZ,
  kArrayNominal,
  kArrayDStates,
  kArrayDStates2,
  kArrayStrings, /* nsp owned buffers of QINGetMaxAuxStrLen()+1 bytes each */
  kArrayPreviousX,
  kFmuOwnedArrayCount
};

typedef struct FmuOwnedArray {
  const char* name;
  size_t pointer; /* offset of the array pointer in FmuComponent */
  size_t count;   /* offset of its count */
  size_t elementSize;
  int copied; /* carried by snapshots (copyVariables) */
  int imaged; /* part of the FMU-state image */
} FmuOwnedArray;

extern const FmuOwnedArray kFmuOwnedArrays[kFmuOwnedArrayCount];

/* The array of entry i in record c, and its count. */
void* fmuArray(const FmuComponent* c, int i);
size_t fmuArrayCount(const FmuComponent* c, int i);
/* Frees every owned array (the String buffers too) and clears its pointer. */
void fmuReleaseVariables(FmuComponent* c);

/* Default relative tolerance of the co-simulation integrator. */
#define cvodeTolerance 1e-5

/* ---- process-wide ------------------------------------------------------- */

/* The instance of a single-instance build (always null here). */
extern FmuComponent* globalComponent;
/* The instance whose model evaluation is running on the calling thread
 * (message routing); every thread has its own. */
extern thread_local FmuComponent* globalComponent2;

/* Category texts; "FunctionCall" is compared by identity. */
extern const char* const kCategoryFunctionCall;      /* "FunctionCall" */
extern const char* const kCategoryIllegalCall;       /* "IllegalFunctionCall" */
extern const char* const kCategoryMemory;            /* "memoryAllocation" */
extern const char* const kCategorySundials;          /* "Sundials" */
extern const char* const kCategoryCvodeStatistics;   /* "CvodeStatistics" */
extern const char* const kCategoryNone;              /* "" */

/* ---- calls, states and refusals (fmu_calls.cpp) ------------------------------
 * Every internal fmi*_ function that some state refuses opens with
 *   if (!fmuCallAllowed(c, kCallDoStep)) return fmuRefuseCall(c, kCallDoStep);
 * Calls missing here answer in any state: fmi2SetDebugLogging,
 * fmi2FreeInstance, fmi2Reset (which acts by state), the FMU-state calls,
 * fmi2CancelStep and the status calls. */

typedef enum FmuCall {
  kCallSetupExperiment,
  kCallEnterInitializationMode,
  kCallExitInitializationMode,
  kCallTerminate,
  kCallGetReal,
  kCallGetInteger,
  kCallGetBoolean,
  kCallGetString,
  kCallSetReal,
  kCallSetInteger,
  kCallSetBoolean,
  kCallSetString,
  kCallGetDirectionalDerivative,
  kCallSetTime,
  kCallSetContinuousStates,
  kCallEnterEventMode,
  kCallNewDiscreteStates,
  kCallEnterContinuousTimeMode,
  kCallCompletedIntegratorStep,
  kCallGetDerivatives,
  kCallGetEventIndicators,
  kCallGetContinuousStates,
  kCallGetNominalsOfContinuousStates,
  kCallSetRealInputDerivatives,
  kCallGetRealOutputDerivatives,
  kCallDoStep,
  kCallCount
} FmuCall;

/* 1 when the instance's state (and interface type) allows the call. */
int fmuCallAllowed(const FmuComponent* c, FmuCall call);
/* Reports the call's refusal text for the instance's state and ends in
 * util_error (fmi2Error); a refused fmi2Terminate of a co-simulation
 * instance only warns (fmi2Warning). */
fmi2Status fmuRefuseCall(FmuComponent* c, FmuCall call);
/* A null pointer argument, reported as an illegal call ("%s: %s == NULL"):
 * 1, else 0.  The caller ends in util_error. */
int fmuIsNull(FmuComponent* c, const char* function, const char* what, const void* p);
/* The same for an array with a count: null with n > 0 is reported
 * ("%s: %s = NULL with a non-zero count"). */
int fmuIsNullArray(FmuComponent* c, const char* function, const char* what, const void* p, size_t n);
/* A value reference the call cannot take: reports the formatted text as an
 * illegal call and ends in util_error (fmi2Error). */
fmi2Status fmuRefuseReference(FmuComponent* c, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* ---- logger (fmu_logger.cpp) ---------------------------------------------- */

void util_logger(FmuComponent* c, const char* instanceName, int status, const char* category,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
void util_buflogger(FmuComponent* c, const char* instanceName, int status, const char* category,
                    const char* format, ...) __attribute__((format(printf, 5, 6)));
void util_print_quillon_timers(FmuComponent* c);
/* The run-time's message lines (its line sink, qinSetLineSink): to the
 * logger of the instance whose evaluation runs on this thread. */
void fmu_logger(const char* text, int completeLine, int severity);
/* Kernel message channel lines (warnings, errors) of a running evaluation:
 * delivered to that instance's logger; 0 when no evaluation is running. */
int fmu_channel_logger(int severity, const char* text);
fmi2Status fmiSetDebugLogging_(FmuComponent* c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]);
/* Around every exported call: the first opens the call's count of model
 * messages; the last closes it and reports, per kind, how many messages
 * beyond FMU_LOG_REPEATS were left out.  Calls may nest. */
void fmuCallBegin(FmuComponent* c);
void fmuCallEnd(FmuComponent* c);
/* A message of the layer's own under the same per-kind bound as the
 * model's (the integrator's warnings). */
void util_bounded_logger(FmuComponent* c, int status, const char* category, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
/* Around an evaluation at the integrator's trial point: its model errors
 * reach the host as warnings; when it failed (`failed` non-zero) its first
 * error text (or else its first warning) is kept. */
void fmuTrialBegin(FmuComponent* c);
void fmuTrialEnd(FmuComponent* c, int failed);
/* The text kept of the last failed trial evaluation since fmuTrialClear;
 * "" when there is none. */
const char* fmuTrialError(const FmuComponent* c);
void fmuTrialClear(FmuComponent* c);

/* ---- instance and state machine (fmiCommonFunctions_int.cpp) -------------- */

const char* fmiGetTypesPlatform_(void);
const char* fmiGetVersion_(void);
FmuComponent* fmiInstantiate_(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                              fmi2Boolean visible, fmi2Boolean loggingOn);
FmuComponent* fmiInstantiateModel_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                   const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                   fmi2Boolean loggingOn);
FmuComponent* fmiInstantiateSlave_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                   const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                   fmi2Boolean loggingOn);
void fmiFreeInstance_(FmuComponent* c);
void fmiFreeSlaveInstance_(FmuComponent* c);
void fmiFreeModelInstance_(FmuComponent* c);
void __enableResultStoring(FmuComponent* c);
char* util_strdup(const char* text);
/* Allocates the variable arrays of a record (kFmuOwnedArrays) by its
 * counts, each zero-filled and one entry longer.  1 when every one was had;
 * whatever was had stays with the record for its release. */
int util_allocate_variables(FmuComponent* c);
/* Stores a text (null: the empty text) cut to limit characters into a String
 * buffer of limit + 1 bytes; the text may lie in the buffer itself. */
void util_store_string(char* buffer, const char* text, size_t limit);

fmi2Status fmiSetupExperiment_(FmuComponent* c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime);
fmi2Status fmiEnterInitializationMode_(FmuComponent* c);
fmi2Status fmiExitInitializationMode_(FmuComponent* c);
fmi2Status fmiExitModelInitializationMode_(FmuComponent* c);
fmi2Status fmiExitSlaveInitializationMode_(FmuComponent* c);
fmi2Status fmiEnterModelInitializationMode_(FmuComponent* c, int toleranceControlled, double tolerance);
fmi2Status fmiEnterSlaveInitializationMode_(FmuComponent* c, int stopTimeDefined, double tolerance,
                                            double startTime, double stopTime);
fmi2Status fmiTerminate_(FmuComponent* c);
fmi2Status fmiTerminateModel_(FmuComponent* c);
fmi2Status fmiTerminateSlave_(FmuComponent* c);
fmi2Status fmiReset_(FmuComponent* c);
fmi2Status fmiResetSlave_(FmuComponent* c);
fmi2Status util_initialize_model(FmuComponent* c, int toleranceControlled, int keepOneIteration);
fmi2Status util_initialize_slave(FmuComponent* c, int stopTimeDefined, double tolerance, double startTime,
                                 double stopTime);
fmi2Status util_exit_model_initialization_mode(FmuComponent* c, const char* name, int newState);
/* Runs the deferred initialization when it is pending; 0 or the failure. */
int util_run_pending_initialization(FmuComponent* c);
/* A state that is not finite, or, when the derivative array holds the
 * values of the current point, a derivative that is not finite: the first
 * one reported as an error of the call `name`, and 1; else 0.  The caller
 * ends in util_error. */
int util_nonfinite_state(FmuComponent* c, const char* name);
/* Terminal evaluation shared by both terminate calls: fmi2OK or fmi2Error. */
fmi2Status util_terminal_evaluation(FmuComponent* c);
fmi2Status util_error(FmuComponent* c);
fmi2Status fmiGetNextEventTime_(FmuComponent* c, double* out);
void unSuportedFunctionCall(FmuComponent* c, const char* name);

fmi2Status fmiCancelStep_(FmuComponent* c);
fmi2Status fmiGetStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2Status* value);
fmi2Status fmiGetRealStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2Real* value);
fmi2Status fmiGetIntegerStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2Integer* value);
fmi2Status fmiGetBooleanStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2Boolean* value);
fmi2Status fmiGetStringStatus_(FmuComponent* c, fmi2StatusKind kind, fmi2String* value);

/* ---- value access (fmiValueAccess.cpp) ------------------------------------ */

#define QIN_VR_INDEX(vr) ((vr)&0xFFFFFFu)
#define QIN_VR_CATEGORY(vr) (((vr) >> 24) & 0xFu)
#define QIN_VR_LEVEL(vr) ((vr) >> 28)
#define QIN_VR_TIME 0xFFFFFFFFu

fmi2Status fmiGetReal_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2Real value[]);
fmi2Status fmiGetInteger_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2Integer value[]);
fmi2Status fmiGetBoolean_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2Boolean value[]);
fmi2Status fmiGetString_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2String value[]);
fmi2Status fmiSetReal_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2Real value[]);
fmi2Status fmiSetInteger_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2Integer value[]);
fmi2Status fmiSetBoolean_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2Boolean value[]);
fmi2Status fmiSetString_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2String value[]);
int util_refresh_cache(FmuComponent* c, int level, const char* callerName, int* converged);
fmi2Status util_event_update(FmuComponent* c, int mode, int* terminate);
fmi2Status checkSizes(FmuComponent* c, size_t nValueReferences, size_t nValues, const char* typeName);

/* ---- model exchange (fmiMEFunctions_int.cpp) ------------------------------ */

fmi2Status fmiSetTime_(FmuComponent* c, fmi2Real time);
/* fmi2SetTime without the state test, for the layer's own integrators. */
fmi2Status fmuSetTime(FmuComponent* c, fmi2Real time);
fmi2Status fmiSetContinuousStates_(FmuComponent* c, const fmi2Real x[], size_t nx);
fmi2Status fmiEnterEventMode_(FmuComponent* c);
fmi2Status fmiNewDiscreteStates_(FmuComponent* c, fmi2EventInfo* eventInfo);
fmi2Status fmiEnterContinuousTimeMode_(FmuComponent* c);
fmi2Status fmiCompletedIntegratorStep_(FmuComponent* c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation);
fmi2Status fmiGetDerivatives_(FmuComponent* c, fmi2Real derivatives[], size_t nx);
fmi2Status fmiGetEventIndicators_(FmuComponent* c, fmi2Real eventIndicators[], size_t ni);
fmi2Status fmiGetContinuousStates_(FmuComponent* c, fmi2Real x[], size_t nx);
fmi2Status fmiGetNominalsOfContinuousStates_(FmuComponent* c, fmi2Real nominals[], size_t nx);
fmi2Status fmiSetClock_(FmuComponent* c, const int clockIndex[], size_t n, const fmi2Boolean tick[],
                        const fmi2Boolean subactive[]);
fmi2Status fmiGetClock_(FmuComponent* c, const int clockIndex[], size_t n, fmi2Boolean tick[]);
fmi2Status fmiSetInterval_(FmuComponent* c);
fmi2Status fmiGetInterval_(FmuComponent* c);

/* ---- co-simulation, FMU states, directional derivatives ------------------
 * Provided by the co-simulation and FMU-state layers. */

fmi2Status fmiDoStep_(FmuComponent* c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint);
fmi2Status fmiSetRealInputDerivatives_(FmuComponent* c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]);
fmi2Status fmiGetRealOutputDerivatives_(FmuComponent* c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer order[], fmi2Real value[]);
fmi2Status fmiGetFMUstate_(FmuComponent* c, fmi2FMUstate* state);
fmi2Status fmiSetFMUstate_(FmuComponent* c, fmi2FMUstate state);
fmi2Status fmiFreeFMUstate_(FmuComponent* c, fmi2FMUstate* state);
fmi2Status fmiSerializedFMUstateSize_(FmuComponent* c, fmi2FMUstate state, size_t* size);
fmi2Status fmiSerializeFMUstate_(FmuComponent* c, fmi2FMUstate state, fmi2Byte serializedState[], size_t size);
fmi2Status fmiDeSerializeFMUstate_(FmuComponent* c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* state);
fmi2Status fmiGetDirectionalDerivative_(FmuComponent* c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,
                                        const fmi2ValueReference vKnown_ref[], size_t nKnown,
                                        const fmi2Real dvKnown[], fmi2Real dvUnknown[]);
/* A null handle (kind 0) or a negative flag (kind 1) of an integrator call,
 * logged: 1, else 0. */
int util_check_flag(void* value, const char* functionName, int kind, FmuComponent* c);
/* Results of the integrator's set-up, restart and steps. */
enum {
  IntegrationOk = 0,
  IntegrationFailed = 1,     /* already reported */
  IntegrationModelEnded = 2, /* the model ended the simulation */
  IntegrationAtEvent = 3,    /* stopped at an event (hybrid step only) */
  IntegrationUnwound = 4     /* an error unwound into a recovery slot */
};
/* Integrator life cycle: IntegrationOk, IntegrationFailed or IntegrationUnwound. */
int integration_setup(FmuComponent* c, double tolerance);
int integration_teardown(FmuComponent* c);
void integration_sync_extrapolation_input(FmuComponent* c, size_t index);

#ifdef __cplusplus
}

/* A zero-filled array of n elements; at least one, so that a count of 0 is
 * not taken for a failed allocation. */
template <typename T>
T* fmuZeroed(size_t n) {
  return (T*)calloc(n ? n : 1, sizeof(T));
}
#endif

#endif
