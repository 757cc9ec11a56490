// Model-exchange calls: time, states, derivatives, event indicators, the
// event iteration and the completed integrator step.
#include <math.h>
#include <string.h>

#include "fmu_component.h"
#include "qin_runtime.h"
#include "result_file.h"

namespace {

bool hasStates(const FmuComponent* c) { return c->nx > 0; }

// Checks the count of an array call: copies the smaller count and warns
// when they differ.  Returns fmi2OK or fmi2Warning; sets *n to the count to copy.
fmi2Status checkCount(FmuComponent* c, const char* name, const char* argument, size_t given, size_t expected,
                      size_t* n) {
  *n = given < expected ? given : expected;
  if (given == expected) return fmi2OK;
  // A mismatch doesn't stop the call. With given = 5 and expected = 3, *n is 3 and the caller's
  // last two elements stay untouched; with given = 2, the third element on the receiving side
  // keeps its old value. The callers hand this warning back as their own result if nothing worse
  // happens.
  util_logger(c, c->instanceName, fmi2Warning, kCategoryIllegalCall, "%s: argument %s = %u is incorrect, should be %u",
              name, argument, (unsigned)given, (unsigned)expected);
  return fmi2Warning;
}

// The name is the sole argument, so a format passed here must hold exactly one %s.
void trace(FmuComponent* c, const char* format, const char* name) {
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, format, name);
}

}  // namespace

extern "C" {

fmi2Status fmiSetTime_(FmuComponent* c, fmi2Real time) {
  if (!fmuCallAllowed(c, kCallSetTime)) return fmuRefuseCall(c, kCallSetTime);
  // a model without states leaves event mode here
  if (c->state == EventModeConverged && !hasStates(c)) c->state = ContinuousTimeMode;
  // fmuSetTime makes no state check of its own, so the test above has to come first.
  return fmuSetTime(c, time);
}

fmi2Status fmuSetTime(FmuComponent* c, fmi2Real time) {
  const char* name = "fmi2SetTime";
  // Level 0 marks the cached results as belonging to the old time. The next read that needs a
  // higher level then evaluates again through util_refresh_cache.
  c->validLevel = 0;
  c->jacobianStale = 1;
  c->time = time;
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s to %g", name, time);
  return fmi2OK;
}

fmi2Status fmiSetContinuousStates_(FmuComponent* c, const fmi2Real x[], size_t nx) {
  const char* name = "fmi2SetContinuousStates";
  if (!fmuCallAllowed(c, kCallSetContinuousStates)) return fmuRefuseCall(c, kCallSetContinuousStates);
  if (fmuIsNullArray(c, name, "x", x, nx)) return util_error(c);
  size_t n = 0;
  fmi2Status s = checkCount(c, name, "nx", nx, c->nx, &n);
  if (n > 0) memcpy(c->x, x, n * sizeof(double));
  // Besides the dropped level, this flag makes fmiNewDiscreteStates_ run an extra evaluation
  // before its event iteration. util_refresh_cache clears it after evaluating. The three marks are
  // set without comparing old and new states, even when nx is 0.
  c->inputsOrStatesChanged = 1;
  c->validLevel = 0;
  c->jacobianStale = 1;
  trace(c, "%s", name);
  return s;
}

fmi2Status fmiGetContinuousStates_(FmuComponent* c, fmi2Real x[], size_t nx) {
  const char* name = "fmi2GetContinuousStates";
  if (!fmuCallAllowed(c, kCallGetContinuousStates)) return fmuRefuseCall(c, kCallGetContinuousStates);
  if (fmuIsNullArray(c, name, "x", x, nx)) return util_error(c);
  size_t n = 0;
  fmi2Status s = checkCount(c, name, "nx", nx, c->nx, &n);
  // States are stored values, not results of a level, so they are copied without an evaluation,
  // unlike the derivatives.
  if (n > 0) memcpy(x, c->x, n * sizeof(double));
  trace(c, "%s", name);
  return s;
}

fmi2Status fmiGetNominalsOfContinuousStates_(FmuComponent* c, fmi2Real nominals[], size_t nx) {
  const char* name = "fmi2GetNominalsOfContinuousStates";
  if (!fmuCallAllowed(c, kCallGetNominalsOfContinuousStates))
    return fmuRefuseCall(c, kCallGetNominalsOfContinuousStates);
  if (fmuIsNullArray(c, name, "x_nominal", nominals, nx)) return util_error(c);
  size_t n = 0;
  fmi2Status s = checkCount(c, name, "nx", nx, c->nx, &n);
  if (n > 0) memcpy(nominals, c->nominal, n * sizeof(double));
  trace(c, "%s", name);
  return s;
}

fmi2Status fmiGetDerivatives_(FmuComponent* c, fmi2Real derivatives[], size_t nx) {
  const char* name = "fmi2GetDerivatives";
  if (!fmuCallAllowed(c, kCallGetDerivatives)) return fmuRefuseCall(c, kCallGetDerivatives);
  if (fmuIsNullArray(c, name, "derivatives", derivatives, nx)) return util_error(c);
  size_t n = 0;
  fmi2Status s = checkCount(c, name, "nx", nx, c->nx, &n);
  // The derivatives are served from c->der as long as the cached level covers them. After a set of
  // time or states the level is 0, so the first read evaluates and a repeated read just copies.
  if (c->validLevel < DemandDerivatives || c->initializationPending) {
    int r = util_refresh_cache(c, DemandDerivatives, name, nullptr);
    // A failed evaluation is reported as a discard, which lets the integrator retry with a smaller
    // step. Other codes, the model's own termination included, go through util_error. In both
    // cases the caller's array is left unwritten.
    if (r == QiErrFailed) return fmi2Discard;
    if (r != 0) return util_error(c);
  }
  if (n > 0) memcpy(derivatives, c->der, n * sizeof(double));
  trace(c, "%s", name);
  return s;
}

fmi2Status fmiGetEventIndicators_(FmuComponent* c, fmi2Real eventIndicators[], size_t ni) {
  const char* name = "fmi2GetEventIndicators";
  if (!fmuCallAllowed(c, kCallGetEventIndicators)) return fmuRefuseCall(c, kCallGetEventIndicators);
  if (fmuIsNullArray(c, name, "eventIndicators", eventIndicators, ni)) return util_error(c);
  size_t n = 0;
  fmi2Status s = checkCount(c, name, "ni", ni, c->nz, &n);
  // Cached levels 0 to 3 don't cover the indicators. Once the model has terminated, the last
  // values in c->z are returned without a new evaluation, unless an initialization is still
  // pending.
  if ((c->validLevel <= 3 && !c->terminated) || c->initializationPending) {
    int r = util_refresh_cache(c, DemandCrossings, name, nullptr);
    if (r == QiErrFailed) return fmi2Discard;
    if (r != 0) return util_error(c);
  }
  if (n > 0) memcpy(eventIndicators, c->z, n * sizeof(double));
  trace(c, "%s", name);
  return s;
}

fmi2Status fmiEnterEventMode_(FmuComponent* c) {
  const char* name = "fmi2EnterEventMode";
  trace(c, "%s...", name);
  if (!fmuCallAllowed(c, kCallEnterEventMode)) return fmuRefuseCall(c, kCallEnterEventMode);
  c->state = EventMode;
  // Consumed by the next util_refresh_cache in an event state, which then picks iteration code 2
  // and clears the flag.
  c->firstIterationAfterEntry = 1;
  trace(c, "%s done", name);
  return fmi2OK;
}

fmi2Status fmiNewDiscreteStates_(FmuComponent* c, fmi2EventInfo* eventInfo) {
  const char* name = "fmi2NewDiscreteStates";
  int converged = 0;
  trace(c, "%s...", name);
  if (!eventInfo) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: eventInfo = NULL", name);
    return util_error(c);
  }
  if (!fmuCallAllowed(c, kCallNewDiscreteStates)) return fmuRefuseCall(c, kCallNewDiscreteStates);
  // The snapshot must be taken before any evaluation, because dsblock_did receives c->x itself and
  // an event may reset the states in place.
  if (c->nx > 0) memcpy(c->previousX, c->x, c->nx * sizeof(double));
  // from continuous time, a stopped step or a converged iteration: a new one
  if (c->state != EventModeIterate) c->state = EventMode;
  int r = 0;
  // Brings the model up to date with changed inputs or states before the iteration proper. It is
  // skipped right after entering event mode: it would use up firstIterationAfterEntry, and the
  // evaluation below would no longer be the first one.
  if (c->inputsOrStatesChanged && !c->firstIterationAfterEntry) {
    SetQuillonOneIteration(c->did, 5);
    r = util_refresh_cache(c, DemandEvent, nullptr, &converged);
  }
  if (r == 0) {
    // Code 3 holds for a repeated iteration. On the first one after fmiEnterEventMode_,
    // util_refresh_cache replaces it with 2.
    SetQuillonOneIteration(c->did, 3);
    // The evaluation above may have raised the level, and dsblock_did is handed validLevel, so it
    // is reset before the second one.
    c->validLevel = 0;
    r = util_refresh_cache(c, DemandEvent, nullptr, &converged);
  }
  int statesChanged = 0;
  // Covers the net effect of both evaluations. A NaN on either side counts as a change, and one
  // differing state is enough to stop.
  for (size_t i = 0; i < c->nx; ++i)
    if (c->x[i] != c->previousX[i] || isnan(c->x[i]) || isnan(c->previousX[i])) {
      statesChanged = 1;
      break;
    }
  eventInfo->valuesOfContinuousStatesChanged = statesChanged;
  // Termination by the model is a regular outcome: it is told through eventInfo with fmi2OK. The
  // terminated flag stays set, so fmiCompletedIntegratorStep_ reports it as well.
  if (r == QiErrTerminate) {
    util_logger(c, c->instanceName, fmi2OK, kCategoryNone, "%s: simulation terminated by model", name);
    eventInfo->newDiscreteStatesNeeded = 0;
    eventInfo->terminateSimulation = 1;
    eventInfo->nominalsOfContinuousStatesChanged = 0;
    eventInfo->nextEventTimeDefined = 0;
    eventInfo->nextEventTime = 1e37;
    c->state = EventModeConverged;
    c->terminated = 1;
    return fmi2OK;
  }
  if (r != 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: dsblock_ failed, QiErr = %d", name, r);
    return util_error(c);
  }
  if (converged) {
    eventInfo->newDiscreteStatesNeeded = 0;
    c->state = EventModeConverged;
    c->eventIterationNeeded = 0;
  } else {
    // The caller has to call again. EventModeIterate lets the next call continue this iteration
    // instead of going back to EventMode.
    eventInfo->newDiscreteStatesNeeded = 1;
    c->state = EventModeIterate;
    c->eventIterationNeeded = 1;
  }
  eventInfo->terminateSimulation = 0;
  eventInfo->nominalsOfContinuousStatesChanged = 0;
  const double t = c->basicD->w[QIN_D_NEXT_TIME_EVENT];
  // 1e37 stands for no time event. A value of 2.5 gives defined = 1 and time 2.5; with 1e37
  // defined is 0 and nextEventTime keeps whatever the caller had in it.
  eventInfo->nextEventTimeDefined = t < 1e37;
  if (t < 1e37) eventInfo->nextEventTime = t;
  c->inputsChangedInStep = 0;
  c->jacobianStale = 1;
  // The sample comes last, so it records the values after the event. If it fails, the state and
  // eventInfo have already been updated.
  if (result_sample_at(c, name, 1, 0) != fmi2OK) return fmi2Fatal;
  trace(c, "%s completed", name);
  return fmi2OK;
}

fmi2Status fmiEnterContinuousTimeMode_(FmuComponent* c) {
  const char* name = "fmi2EnterContinuousTimeMode";
  trace(c, "%s...", name);
  if (!fmuCallAllowed(c, kCallEnterContinuousTimeMode)) return fmuRefuseCall(c, kCallEnterContinuousTimeMode);
  c->state = ContinuousTimeMode;
  if (result_sample_at(c, name, 1, 0) != fmi2OK) return fmi2Fatal;
  trace(c, "%s done", name);
  return fmi2OK;
}

fmi2Status fmiCompletedIntegratorStep_(FmuComponent* c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
  const char* name = "fmi2CompletedIntegratorStep";
  if (!fmuCallAllowed(c, kCallCompletedIntegratorStep)) return fmuRefuseCall(c, kCallCompletedIntegratorStep);
  if (fmuIsNull(c, name, "enterEventMode", enterEventMode) ||
      fmuIsNull(c, name, "terminateSimulation", terminateSimulation))
    return util_error(c);
  // The step may end on a state that was never evaluated; without this the event request and the
  // sample below would rest on outdated values.
  if (c->validLevel < DemandDerivatives) {
    int r = util_refresh_cache(c, DemandDerivatives, name, nullptr);
    // Termination falls through, so both output flags are still written and the last point is
    // still sampled. Any other code, QiErrFailed included, is an error here, not a discard as in
    // fmiGetDerivatives_.
    if (r == QiErrTerminate) {
      util_logger(c, c->instanceName, fmi2OK, kCategoryNone, "%s: simulation terminated by model", name);
      c->terminated = 1;
    } else if (r != 0) {
      return util_error(c);
    }
  }
  *terminateSimulation = c->terminated;
  *enterEventMode = c->basicI->w[QIN_I_STATE_EVENT_REQUEST] != 0 ? 1 : 0;
  if (result_sample_at(c, name, 0, noSetFMUStatePriorToCurrentPoint) != fmi2OK) return fmi2Fatal;
  trace(c, "%s", name);
  return fmi2OK;
}

/* Clock and interval calls: these models have no clocks. */

fmi2Status fmiSetClock_(FmuComponent* c, const int clockIndex[], size_t n, const fmi2Boolean*, const fmi2Boolean*) {
  const char* name = "fmi2SetClock";
  trace(c, "%s Started...", name);
  for (size_t i = 0; i < n; ++i) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall,
                "%s FMU does not contain any clock with index %d, skiping clock", name, clockIndex ? clockIndex[i] : 0);
    // Leaves at the first index, so the loop body runs at most once: n = 0 succeeds and any other
    // count is an error.
    return util_error(c);
  }
  trace(c, "%s Compleated", name);
  return fmi2OK;
}

fmi2Status fmiGetClock_(FmuComponent* c, const int clockIndex[], size_t n, fmi2Boolean*) {
  const char* name = "fmi2GetClock";
  trace(c, "%s Started...", name);
  // Reading is milder than setting: each index gets a warning, the call still returns fmi2OK, and
  // the output array is not written.
  for (size_t i = 0; i < n; ++i)
    util_logger(c, c->instanceName, fmi2Warning, kCategoryIllegalCall,
                "%s FMU does not contain any clock with index %d, skiping clock", name, clockIndex ? clockIndex[i] : 0);
  trace(c, "%s Compleated", name);
  return fmi2OK;
}

fmi2Status fmiSetInterval_(FmuComponent* c) {
  util_logger(c, c->instanceName, fmi2Warning, kCategoryIllegalCall, "%s is currently not suported call is ignored",
              "fmi2SetInterval");
  // The warning tells the caller that nothing was done; the component's state is unchanged.
  return fmi2Warning;
}

fmi2Status fmiGetInterval_(FmuComponent* c) {
  util_logger(c, c->instanceName, fmi2Warning, kCategoryIllegalCall, "%s is currently not suported call is ignored",
              "fmi2GetInterval");
  return fmi2Warning;
}

}  // extern "C"
