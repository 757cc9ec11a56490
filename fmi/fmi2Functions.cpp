// The 44 exported FMI 2.0 functions.  Each one forwards to its internal
// function; a null instance is refused here, since without it there is no
// logger to report to.
#include "fmi2_api.h"
#include "fmu_component.h"

// The handle is an untyped pointer, so this static_cast is a reinterpretation with no run-time
// check. It holds only for a pointer that came out of fmi2Instantiate and has not been freed yet.
#define QIN_COMPONENT(c) static_cast<FmuComponent*>(c)
// Expands to a bare if whose return is finished by the semicolon at the point of use, so an else
// written after it would attach to this if. It fits only functions that return fmi2Status.
#define QIN_REQUIRE(c) \
  if (!(c)) return fmi2Error
// One call on an instance: its model messages are counted as one call's.
#define QIN_CALL(c, call)              \
  do {                                 \
    fmuCallBegin(QIN_COMPONENT(c));    \
    const fmi2Status status_ = (call); \
    fmuCallEnd(QIN_COMPONENT(c));      \
    return status_;                    \
  } while (0)

extern "C" {

// Neither this nor fmi2GetVersion takes an instance, so there is nothing to check or to bracket,
// and both can be called before fmi2Instantiate.
const char* fmi2GetTypesPlatform(void) { return fmiGetTypesPlatform_(); }
const char* fmi2GetVersion(void) { return fmiGetVersion_(); }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
  // Has to stand before QIN_CALL, which hands the pointer to fmuCallBegin at once. On null the
  // function returns before the forwarded call, so in the getters below the output arguments keep
  // their old contents.
  QIN_REQUIRE(c);
  // The second macro argument is pasted as text, so the forwarded call runs between fmuCallBegin
  // and fmuCallEnd and its status is kept until the end marker has run. Its commas sit inside
  // parentheses and do not split the macro argument. The macro returns, so a statement placed
  // after it would not be reached.
  QIN_CALL(c, fmiSetDebugLogging_(QIN_COMPONENT(c), loggingOn, nCategories, categories));
}

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                              fmi2Boolean visible, fmi2Boolean loggingOn) {
  // No component exists before this call, hence no begin/end pair around it. A null result means
  // that instantiation failed; passing that null on to the status-returning functions gives
  // fmi2Error.
  return fmiInstantiate_(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
}

// The exception to the null check: with no status to return, a null handle goes through to
// fmiFreeInstance_. The call is not bracketed either, because fmuCallEnd would then be handed a
// component that has just been released.
void fmi2FreeInstance(fmi2Component c) { fmiFreeInstance_(QIN_COMPONENT(c)); }

// Both flags travel with their values: tolerance counts only if toleranceDefined is true, and
// stopTime only if stopTimeDefined is true. Nothing is filtered here.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance, fmi2Real startTime,
                               fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetupExperiment_(QIN_COMPONENT(c), toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime));
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiEnterInitializationMode_(QIN_COMPONENT(c)));
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiExitInitializationMode_(QIN_COMPONENT(c)));
}

fmi2Status fmi2Terminate(fmi2Component c) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiTerminate_(QIN_COMPONENT(c)));
}

fmi2Status fmi2Reset(fmi2Component c) {
  QIN_REQUIRE(c);
  // fmuCallEnd still uses the component after fmiReset_ returns, so a reset must keep it allocated
  // at the same address. The caller's handle stays in use.
  QIN_CALL(c, fmiReset_(QIN_COMPONENT(c)));
}

// vr and value run in parallel over nvr entries: with vr = {7, 3} and nvr = 2, value[0] belongs to
// reference 7 and value[1] to reference 3. The arrays and the count are forwarded as given.
fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetReal_(QIN_COMPONENT(c), vr, nvr, value));
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetInteger_(QIN_COMPONENT(c), vr, nvr, value));
}

// fmi2Boolean is an integer type in FMI 2.0, so these arrays cannot be treated as arrays of C++
// bool.
fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetBoolean_(QIN_COMPONENT(c), vr, nvr, value));
}

// The caller receives pointers, not characters, and should copy the text before its next call on
// the instance.
fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetString_(QIN_COMPONENT(c), vr, nvr, value));
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetReal_(QIN_COMPONENT(c), vr, nvr, value));
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetInteger_(QIN_COMPONENT(c), vr, nvr, value));
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetBoolean_(QIN_COMPONENT(c), vr, nvr, value));
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetString_(QIN_COMPONENT(c), vr, nvr, value));
}

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetFMUstate_(QIN_COMPONENT(c), FMUstate));
}

// Takes the state handle by value, so the caller's variable is unchanged and the same snapshot can
// be restored again. The get and free functions take its address because they may change the
// handle itself.
fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetFMUstate_(QIN_COMPONENT(c), FMUstate));
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiFreeFMUstate_(QIN_COMPONENT(c), FMUstate));
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSerializedFMUstateSize_(QIN_COMPONENT(c), FMUstate, size));
}

// size is the capacity of serializedState in bytes; the caller obtains it first from
// fmi2SerializedFMUstateSize for the same state.
fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[], size_t size) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSerializeFMUstate_(QIN_COMPONENT(c), FMUstate, serializedState, size));
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* FMUstate) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiDeSerializeFMUstate_(QIN_COMPONENT(c), serializedState, size, FMUstate));
}

// Yields the Jacobian of the unknowns with respect to the knowns, multiplied by the seed dvKnown.
// For one unknown with partial derivatives 3 and -1 and the seed {1, 2}, dvUnknown[0] is 3*1 - 1*2
// = 1. dvKnown has nKnown entries, dvUnknown has nUnknown.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,
                                        const fmi2ValueReference vKnown_ref[], size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetDirectionalDerivative_(QIN_COMPONENT(c), vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown,
                                           dvUnknown));
}

fmi2Status fmi2EnterEventMode(fmi2Component c) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiEnterEventMode_(QIN_COMPONENT(c)));
}

// Performs one event iteration. The caller repeats it while eventInfo asks for new discrete
// states, and each repetition is a separate call for the message count.
fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiNewDiscreteStates_(QIN_COMPONENT(c), eventInfo));
}

fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiEnterContinuousTimeMode_(QIN_COMPONENT(c)));
}

// A good status alone does not mean that integration may continue: the caller must also read the
// two output flags.
fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiCompletedIntegratorStep_(QIN_COMPONENT(c), noSetFMUStatePriorToCurrentPoint, enterEventMode,
                                          terminateSimulation));
}

fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetTime_(QIN_COMPONENT(c), time));
}

fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetContinuousStates_(QIN_COMPONENT(c), x, nx));
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetDerivatives_(QIN_COMPONENT(c), derivatives, nx));
}

fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetEventIndicators_(QIN_COMPONENT(c), eventIndicators, ni));
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetContinuousStates_(QIN_COMPONENT(c), x, nx));
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetNominalsOfContinuousStates_(QIN_COMPONENT(c), x_nominal, nx));
}

// order[i] belongs to vr[i] and value[i]; order 1 is the first time derivative.
fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiSetRealInputDerivatives_(QIN_COMPONENT(c), vr, nvr, order, value));
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer order[], fmi2Real value[]) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetRealOutputDerivatives_(QIN_COMPONENT(c), vr, nvr, order, value));
}

// Advances from currentCommunicationPoint by communicationStepSize, for example from 2.0 by 0.5 to
// 2.5. However many model evaluations fmiDoStep_ makes on the way, they fall within one begin/end
// pair.
fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiDoStep_(QIN_COMPONENT(c), currentCommunicationPoint, communicationStepSize,
                         noSetFMUStatePriorToCurrentPoint));
}

fmi2Status fmi2CancelStep(fmi2Component c) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiCancelStep_(QIN_COMPONENT(c)));
}

// Two statuses are involved: the return value tells whether the query itself worked, while *value
// receives the status asked for with s. The variants below differ in the type of *value.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetStatus_(QIN_COMPONENT(c), s, value));
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetRealStatus_(QIN_COMPONENT(c), s, value));
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetIntegerStatus_(QIN_COMPONENT(c), s, value));
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetBooleanStatus_(QIN_COMPONENT(c), s, value));
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value) {
  QIN_REQUIRE(c);
  QIN_CALL(c, fmiGetStringStatus_(QIN_COMPONENT(c), s, value));
}

}  // extern "C"
