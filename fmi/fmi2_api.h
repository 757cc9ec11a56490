/* Types and prototypes of the FMI 2.0 C interface (binary interface of the
 * standard, written out for this project). */
#ifndef QIN_FMI2_API_H
#define QIN_FMI2_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C-linkage boundary between a simulation tool and a model library. fmi2Instantiate
   hands out an opaque fmi2Component, which the caller passes back to later calls until
   fmi2FreeInstance ends its life. Values travel as parallel arrays, a list of value references
   beside a list of values, and most calls report through fmi2Status while results come back
   through pointer arguments. In the other direction the library reaches the tool through
   fmi2CallbackFunctions. The prototypes fall into common, model exchange and co-simulation groups. */
typedef void* fmi2Component;
typedef void* fmi2ComponentEnvironment;
typedef void* fmi2FMUstate;
/* A plain number whose layout is up to the model library. util_nonfinite_state, for instance,
   names state 3 as (2 << 24) | 3 = 33554435. */
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
/* An int rather than a C++ bool, so boolean arrays have the stride of int and must not be passed
   as bool arrays. */
typedef int fmi2Boolean;
typedef char fmi2Char;
typedef const fmi2Char* fmi2String;
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

/* The order serves as a severity scale: fmiResetSlave_ stops on result > fmi2Warning, so fmi2OK
   (0) and fmi2Warning (1) go on while fmi2Discard (2) and above do not. fmi2OK must stay 0, since
   util_run_pending_initialization returns a status as an int in which 0 means success. */
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;
/* fmi2ModelExchange is 0, so the fmuType of 0 written by fmiInstantiateModel_ reads as model
   exchange until fmiInstantiate_ stores the requested type. */
typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;
/* fmiGetRealStatus_ answers only fmi2LastSuccessfulTime and fmiGetBooleanStatus_ only
   fmi2Terminated; they discard the other kinds. */
typedef enum { fmi2DoStepStatus, fmi2PendingStatus, fmi2LastSuccessfulTime, fmi2Terminated } fmi2StatusKind;

/* The message is a printf-style format for the variadic arguments, so text that may contain a
   percent sign has to be passed as an argument, not as the message. */
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment, fmi2String instanceName, fmi2Status status,
                                   fmi2String category, fmi2String message, ...);
/* Takes an element count and an element size, in the manner of calloc. */
typedef void* (*fmi2CallbackAllocateMemory)(size_t, size_t);
typedef void (*fmi2CallbackFreeMemory)(void*);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment, fmi2Status);

/* fmiInstantiateModel_ keeps the pointer to this struct, not a copy of it, so the caller's struct
   must outlive the instance. */
typedef struct {
  /* Required: fmiInstantiateModel_ returns null when it is missing, because nothing could then be
     reported. */
  fmi2CallbackLogger logger;
  fmi2CallbackAllocateMemory allocateMemory;
  fmi2CallbackFreeMemory freeMemory;
  /* May be null. For a co-simulation instance a non-null value only brings a warning, since steps
     are not run asynchronously. */
  fmi2StepFinished stepFinished;
  fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

/* Output record of fmi2NewDiscreteStates; the caller owns it and passes its address. */
typedef struct {
  fmi2Boolean newDiscreteStatesNeeded;
  fmi2Boolean terminateSimulation;
  fmi2Boolean nominalsOfContinuousStatesChanged;
  fmi2Boolean valuesOfContinuousStatesChanged;
  fmi2Boolean nextEventTimeDefined;
  /* Meaningful only while nextEventTimeDefined is true. */
  fmi2Real nextEventTime;
} fmi2EventInfo;

/* Keeps the entry points in the library's dynamic symbol table even when it is built with hidden
   visibility as the default. The attribute syntax is that of GCC and Clang. */
#define QIN_FMI2_EXPORT __attribute__((visibility("default")))

/* common */
QIN_FMI2_EXPORT const char* fmi2GetTypesPlatform(void);
QIN_FMI2_EXPORT const char* fmi2GetVersion(void);
QIN_FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                               const fmi2String categories[]);
/* Reports failure by a null result, as there is no instance yet that could carry a status. */
QIN_FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                              fmi2String fmuResourceLocation,
                                              const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                              fmi2Boolean loggingOn);
QIN_FMI2_EXPORT void fmi2FreeInstance(fmi2Component c);
/* The tolerance and stopTime arguments count only when the flag belonging to each is true. */
QIN_FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                               fmi2Real startTime, fmi2Boolean stopTimeDefined,
                                               fmi2Real stopTime);
QIN_FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c);
QIN_FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c);
QIN_FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c);
QIN_FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c);
/* The typed get and set calls share this shape: value[i] belongs to vr[i], and both arrays hold
   nvr entries. */
QIN_FMI2_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       fmi2Real value[]);
QIN_FMI2_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                          fmi2Integer value[]);
QIN_FMI2_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                          fmi2Boolean value[]);
QIN_FMI2_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         fmi2String value[]);
QIN_FMI2_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Real value[]);
QIN_FMI2_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                          const fmi2Integer value[]);
QIN_FMI2_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                          const fmi2Boolean value[]);
QIN_FMI2_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         const fmi2String value[]);
QIN_FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate);
QIN_FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate);
QIN_FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate);
/* Gives the byte count a caller needs to size the buffer for fmi2SerializeFMUstate. */
QIN_FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size);
QIN_FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate,
                                                 fmi2Byte serializedState[], size_t size);
QIN_FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                                   size_t size, fmi2FMUstate* FMUstate);
/* dvKnown holds nKnown entries as input, and dvUnknown receives nUnknown entries. */
QIN_FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                                        size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                                        size_t nKnown, const fmi2Real dvKnown[],
                                                        fmi2Real dvUnknown[]);
/* model exchange */
QIN_FMI2_EXPORT fmi2Status fmi2EnterEventMode(fmi2Component c);
QIN_FMI2_EXPORT fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo);
QIN_FMI2_EXPORT fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c);
/* Both flags are outputs, so the caller learns from them and not from the status whether to enter
   event mode or stop. */
QIN_FMI2_EXPORT fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation);
QIN_FMI2_EXPORT fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time);
QIN_FMI2_EXPORT fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx);
QIN_FMI2_EXPORT fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx);
QIN_FMI2_EXPORT fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni);
QIN_FMI2_EXPORT fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx);
QIN_FMI2_EXPORT fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx);
/* co-simulation */
QIN_FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                       const fmi2Integer order[], const fmi2Real value[]);
QIN_FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                        const fmi2Integer order[], fmi2Real value[]);
/* The step runs from currentCommunicationPoint over communicationStepSize, a length and not an end
   time. */
QIN_FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                      fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint);
QIN_FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component c);
/* In the status inquiries the kind selects the question and the function name fixes the type of
   the answer. */
QIN_FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value);
QIN_FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value);
QIN_FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value);
QIN_FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value);
QIN_FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value);

#ifdef __cplusplus
}
#endif

#endif
