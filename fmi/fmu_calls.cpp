// Which call is allowed in which instance state, and the refusals: a wrong
// state, a null argument, a bad value reference.
#include <stdarg.h>
#include <stdio.h>

#include "fmu_component.h"

namespace {

constexpr unsigned bit(int state) { return 1u << state; }
constexpr unsigned states(int from, int to) { return from > to ? 0u : bit(from) | states(from + 1, to); }
constexpr unsigned kAny = states(Instantiated, Terminated);
constexpr unsigned kNone = 0;                                         // the call belongs to the other interface type
constexpr unsigned kLive = states(Instantiated, ContinuousTimeMode);  // not after termination

enum TextArguments {
  kArgName,   // "%s": the call's name
  kArgTwice,  // "%s ... %s": the name, then `second` (the name again when null)
  kArgState   // "%d": the instance state
};

struct CallRule {
  const char* name;          // the name in the call's messages
  const char* csName;        // for co-simulation, when it differs
  unsigned me, cs;           // allowed states per interface type
  unsigned meWithoutStates;  // further states allowed to a model-exchange model without states
  const char* text;          // refusal in the states of `textStates`
  TextArguments arguments;
  const char* second;
  unsigned textStates;
  const char* otherText;  // refusal in the other refused states ("%s"), null: kNotInThisState
  const char* category;
  int csWarns;  // co-simulation refusals answer fmi2Warning and leave the instance as it is
};

// Where the rules below come from.  A call the state machine names keeps
// the states it names (fmi2Terminate in 0 to 6; fmi2SetContinuousStates and
// fmi2GetNominalsOfContinuousStates in any state; fmi2NewDiscreteStates in
// 6 for co-simulation).  Where it names none, the interface standard's
// tables hold: no set after termination (before it, the value-access rules
// by variable category decide), no directional derivative or
// input derivative before initialization or after termination, no output
// derivative before the step, and no call of one interface type on an
// instance of the other.  Co-simulation states 2 to 5 (a step stopped at
// an event, the event iteration it may run) count as stepping.
// Two calls refuse more than the state machine names: fmi2SetupExperiment
// (only before initialization: it would move the time back under a running
// instance) and fmi2CompletedIntegratorStep (not before the initialization
// has run: the evaluation would see an uninitialized model).

const char* const kNotInThisState = "%s: not allowed in this state";
const char* const kEnter = "fmi2EnterInitializationMode";

// Indexed by FmuCall.
const CallRule kRules[kCallCount] = {
    /* kCallSetupExperiment */
    {"fmi2SetupExperiment", nullptr, bit(Instantiated), bit(Instantiated), 0, kNotInThisState, kArgName, nullptr, kAny,
     nullptr, kCategoryIllegalCall, 0},
    /* kCallEnterInitializationMode */
    {"fmi2EnterInitializationMode", nullptr, bit(Instantiated), bit(Instantiated), 0,
     "model cannot be initialized in current state(%d)", kArgState, nullptr, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallExitInitializationMode */
    {"fmi2ExitInitializationMode", "fmiExitInitializationMode", bit(InitializationMode), bit(InitializationMode), 0,
     "%s: may only called in initialization mode", kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallTerminate */
    {"fmi2Terminate", nullptr, states(Instantiated, ContinuousTimeMode), states(Instantiated, ContinuousTimeMode), 0,
     "%s: already terminated, ignoring call", kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall, 1},
    /* kCallGetReal */
    {"fmiGetReal", nullptr, states(InitializationMode, Terminated), states(InitializationMode, Terminated), 0,
     "%s: Not allowed before call of %s", kArgTwice, kEnter, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallGetInteger */
    {"fmiGetInteger", nullptr, states(InitializationMode, Terminated), states(InitializationMode, Terminated), 0,
     "%s: Not allowed before call of %s", kArgTwice, kEnter, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallGetBoolean */
    {"fmiGetBoolean", nullptr, states(InitializationMode, Terminated), states(InitializationMode, Terminated), 0,
     "%s: Not allowed before call of %s", kArgTwice, kEnter, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallGetString */
    {"fmi2GetString", nullptr, states(InitializationMode, Terminated), states(InitializationMode, Terminated), 0,
     "%s: Not allowed before call of %s", kArgTwice, kEnter, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallSetReal */
    {"fmiSetReal", nullptr, kLive, kLive, 0, kNotInThisState, kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall,
     0},
    /* kCallSetInteger */
    {"fmiSetInteger", nullptr, kLive, kLive, 0, kNotInThisState, kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall,
     0},
    /* kCallSetBoolean */
    {"fmiSetBoolean", nullptr, kLive, kLive, 0, kNotInThisState, kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall,
     0},
    /* kCallSetString */
    {"fmi2SetString", nullptr, kLive, kLive, 0, kNotInThisState, kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall,
     0},
    /* kCallGetDirectionalDerivative */
    {"fmi2GetDirectionalDerivative", nullptr, states(InitializationMode, ContinuousTimeMode),
     states(InitializationMode, ContinuousTimeMode), 0, kNotInThisState, kArgName, nullptr, kAny, nullptr,
     kCategoryIllegalCall, 0},
    /* kCallSetTime */
    {"fmi2SetTime", nullptr, bit(Instantiated) | states(EventMode, ContinuousTimeMode), kNone, 0, kNotInThisState,
     kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallSetContinuousStates */
    {"fmi2SetContinuousStates", nullptr, kAny, kNone, 0, kNotInThisState, kArgName, nullptr, kAny, nullptr,
     kCategoryIllegalCall, 0},
    /* kCallEnterEventMode */
    {"fmi2EnterEventMode", nullptr, bit(ContinuousTimeMode), kNone, 0, "%s: may only be called in continuous time mode",
     kArgName, nullptr, kAny, nullptr, kCategoryNone, 0},
    /* kCallNewDiscreteStates */
    {"fmi2NewDiscreteStates", nullptr, states(StepEventFound, EventModeConverged),
     states(StepEventFound, ContinuousTimeMode), bit(ContinuousTimeMode), "%s: may only be called in event mode",
     kArgName, nullptr, kAny, nullptr, kCategoryIllegalCall, 0},
    /* kCallEnterContinuousTimeMode */
    {"fmi2EnterContinuousTimeMode", nullptr, bit(EventModeConverged), kNone, 0,
     "%s: may only be called when exited event mode", kArgName, nullptr, kAny, nullptr, kCategoryNone, 0},
    /* kCallCompletedIntegratorStep: an evaluation before the initialization would see an uninitialized model */
    {"fmi2CompletedIntegratorStep", nullptr, states(StepEventFound, Terminated), kNone, 0,
     "%s: fmi2ExitInitializationMode must be called before calling %s", kArgTwice, nullptr, kAny, nullptr,
     kCategoryIllegalCall, 0},
    /* kCallGetDerivatives */
    {"fmi2GetDerivatives", nullptr, states(InitializationMode, Terminated), kNone, 0,
     "%s: fmi2EnterInitializationMode must be called before calling %s", kArgTwice, nullptr, kAny, nullptr,
     kCategoryIllegalCall, 0},
    /* kCallGetEventIndicators */
    {"fmi2GetEventIndicators", nullptr, states(StepEventFound, Terminated), kNone, 0,
     "%s: fmi2ExitInitializationMode must be called before calling %s", kArgTwice, nullptr, kAny, nullptr,
     kCategoryIllegalCall, 0},
    /* kCallGetContinuousStates */
    {"fmi2GetContinuousStates", nullptr, states(InitializationMode, Terminated), kNone, 0,
     "%s: fmiEnterInitializationMode must be called before calling %s", kArgTwice, nullptr, kAny, nullptr,
     kCategoryIllegalCall, 0},
    /* kCallGetNominalsOfContinuousStates */
    {"fmi2GetNominalsOfContinuousStates", nullptr, kAny, kNone, 0, kNotInThisState, kArgName, nullptr, kAny, nullptr,
     kCategoryIllegalCall, 0},
    /* kCallSetRealInputDerivatives */
    {"fmi2SetRealInputDerivatives", nullptr, kNone, states(InitializationMode, ContinuousTimeMode), 0,
     "%s: fmi2EnterInitializationMode must be called before calling %s", kArgTwice, nullptr, bit(Instantiated), nullptr,
     kCategoryIllegalCall, 0},
    /* kCallGetRealOutputDerivatives */
    {"fmi2GetRealOutputDerivatives", nullptr, kNone, states(StepEventFound, Terminated), 0,
     "%s: fmi2EnterInitializationMode must be called before calling %s", kArgTwice, nullptr, bit(Instantiated), nullptr,
     kCategoryIllegalCall, 0},
    /* kCallDoStep */
    {"fmi2DoStep", nullptr, kNone, states(StepEventFound, ContinuousTimeMode), 0,
     "%s: Initialization must be finished before calling fmiDoStep", kArgName, nullptr,
     bit(Instantiated) | bit(InitializationMode), "%s: model is terminated", kCategoryIllegalCall, 0},
};

bool validState(int state) { return state >= Instantiated && state <= Terminated; }

unsigned allowedStates(const FmuComponent* c, const CallRule& r) {
  if (c->fmuType == fmi2CoSimulation) return r.cs;
  return c->nx == 0 ? r.me | r.meWithoutStates : r.me;
}

}  // namespace

extern "C" {

int fmuCallAllowed(const FmuComponent* c, FmuCall call) {
  return validState(c->state) && (allowedStates(c, kRules[call]) & bit(c->state)) != 0;
}

fmi2Status fmuRefuseCall(FmuComponent* c, FmuCall call) {
  const CallRule& r = kRules[call];
  const bool cs = c->fmuType == fmi2CoSimulation;
  const char* name = cs && r.csName ? r.csName : r.name;
  if ((cs ? r.cs : r.me) == kNone) {
    unSuportedFunctionCall(c, name);
    return util_error(c);
  }
  const bool own = validState(c->state) && (r.textStates & bit(c->state)) != 0;
  const char* format = own ? r.text : r.otherText ? r.otherText : kNotInThisState;
  const fmi2Status status = cs && r.csWarns ? fmi2Warning : fmi2Error;
  if (own && r.arguments == kArgState)
    util_logger(c, c->instanceName, status, r.category, format, c->state);
  else if (own && r.arguments == kArgTwice)
    util_logger(c, c->instanceName, status, r.category, format, name, r.second ? r.second : name);
  else
    util_logger(c, c->instanceName, status, r.category, format, name);
  if (status == fmi2Warning) return fmi2Warning;
  return util_error(c);
}

int fmuIsNull(FmuComponent* c, const char* function, const char* what, const void* p) {
  if (p) return 0;
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: %s == NULL", function, what);
  return 1;
}

int fmuIsNullArray(FmuComponent* c, const char* function, const char* what, const void* p, size_t n) {
  if (p || n == 0) return 0;
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: %s = NULL with a non-zero count", function,
              what);
  return 1;
}

fmi2Status fmuRefuseReference(FmuComponent* c, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s", text);
  return util_error(c);
}

}  // extern "C"
