// One co-simulation step (fmi2DoStep), its event handler, the input and
// output derivatives of co-simulation and the hybrid step.
#include <math.h>
#include <setjmp.h>
#include <string.h>

#include "integration.h"
#include "kernel_link.h"
#include "qin_runtime.h"
#include "result_file.h"

namespace {

// Moves an instance from one communication point to the next and handles the events on the way.
// doStep checks the arguments, the communication point and the stop time, then either walks a
// fixed grid (inline integration) or loops over integrator steps that stop at time events, output
// points and state events. The hybrid step shares the integrator but returns at an event and
// leaves the iteration to its caller. Input slopes set between steps lie in the integrator record,
// where the next step picks them up; output slopes are difference quotients against values kept in
// that same record.
const double kCommunicationTolerance = 8.881784197001252e-16;  // 2^-50
// Times at or beyond this are the model's "no time event" and "no output
// point" marks, never points to stop at.
const double kNoTime = 1e100;
// Passes of the step loop in a row that leave the time where it was, and
// fixed-grid points of one inline step: beyond these a step is refused.
const int kStallLimit = 1000;
const double kGridLimit = 1e6;
// Largest step end: beyond it the integrator's own arithmetic overflows.
const double kLargestTime = 1e300;

// Answers false for an instance that has no basicI array yet, so callers can ask before anything
// else is checked.
bool inlineIntegration(const FmuComponent* c) { return c->basicI && c->basicI->w[QIN_I_INLINE] != 0; }

void trace(FmuComponent* c, const char* name) {
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", name);
}

// Non-finite step arguments, and step ends beyond the largest time, are
// refused, naming the argument.
bool badArguments(FmuComponent* c, const char* name, double tcp, double h) {
  // The first failing test names the argument. A zero step size passes, a negative one does not.
  // The sum is tested last, because it can be out of range when both parts are fine: 9e299 + 2e299
  // exceeds 1e300.
  const char* what = nullptr;
  double value = 0.0;
  if (!isfinite(tcp)) {
    what = "currentCommunicationPoint";
    value = tcp;
  } else if (!isfinite(h) || h < 0.0) {
    what = "communicationStepSize";
    value = h;
  } else if (!isfinite(tcp + h) || fabs(tcp + h) > kLargestTime) {
    what = "currentCommunicationPoint + communicationStepSize";
    value = tcp + h;
  }
  if (!what) return false;
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: %s = %g is not allowed", name, what, value);
  return true;
}

// A step end that does not move the instance time, or moves it by less
// than the integrator can step (its arithmetic takes 1/h and 1/h^2).
const double kSmallestStep = 1e-150;
// Written as a negated >= so that an end behind t, and a difference that is not a number, count as
// too small as well.
bool tooSmallToMove(double t, double tEnd) { return !(tEnd - t >= kSmallestStep); }

fmi2Status stalled(FmuComponent* c, const char* name) {
  util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: no progress at t = %.16g after %d passes", name,
              c->time, kStallLimit);
  return util_error(c);
}

// The name is handed over twice, so a format may use it once or twice; a surplus argument is
// ignored.
fmi2Status refuse(FmuComponent* c, const char* format, const char* name) {
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, format, name, name);
  return util_error(c);
}

// The discard is returned this once. The terminated flag set here makes later steps fail with an
// error at their entry check.
fmi2Status modelEnded(FmuComponent* c, const char* name) {
  util_logger(c, c->instanceName, fmi2Discard, kCategoryNone, "%s: simulation terminated by model", name);
  if (c->steadyStateReached)
    util_logger(c, c->instanceName, fmi2Discard, kCategoryNone,
                "%s: simulation terminated after a steady state was reached", name);
  c->terminated = 1;
  return fmi2Discard;
}

// Result samples of the internal result file (result storing is on only
// through __enableResultStoring).
fmi2Status sample(FmuComponent* c, const char* name, int forced, int flush) {
  return result_sample_at(c, name, forced, flush);
}

// The sparse solver attachment left pending by the set-up, inside a
// recovery slot: fmi2OK, the error exit, or fmi2Fatal after an unwind.
fmi2Status attachPendingSolver(FmuComponent* c) {
  if (!c->integrator || !c->integrator->sparseAttachPending) return fmi2OK;
  QINPropagateDidToThread(c->did);
  // Taken before the slot is entered. After a longjmp the matching leave call is skipped, so the
  // counter is put back to this depth by hand. The variable is const and therefore keeps its value
  // across the jump.
  const int depth = *getExceptionCounter();
  jmp_buf* slot = qinEnterRecoverySlot();
  if (setjmp(*slot) != 0) {
    *getExceptionCounter() = depth;
    return fmi2Fatal;
  }
  int r = PerformDelayedCvSuperLUMTCall(c);
  qinLeaveRecoverySlot();
  return r == 0 ? fmi2OK : util_error(c);
}

// The derivatives at the start of a step, when no level is valid.
fmi2Status refreshDerivatives(FmuComponent* c, const char* name) {
  // A level at or above the derivatives already includes them, so no evaluation is made.
  if (c->validLevel >= DemandDerivatives) return fmi2OK;
  int r = util_refresh_cache(c, DemandDerivatives, name, nullptr);
  if (r == 0) return fmi2OK;
  // A failed evaluation is a plain discard and leaves the instance usable; a model that asks to
  // terminate goes through modelEnded, which marks it as ended.
  if (r == QiErrFailed) return fmi2Discard;
  if (r == QiErrTerminate) return modelEnded(c, name);
  return util_error(c);
}

// States and the integrator a step needs; refuses what cannot step.
bool canStep(FmuComponent* c, const char* name, fmi2Status* result) {
  // Writes *result only when it refuses, so the caller's initial fmi2OK stands otherwise.
  if (c->fmuType != fmi2CoSimulation) {
    unSuportedFunctionCall(c, name);
    *result = util_error(c);
    return false;
  }
  return true;
}

// Runs the event update and then restarts the integrator when that is needed. With forceRestart
// the restart happens even if the update reported that none is necessary; callers pass 1 when
// states or inputs were changed from outside or the step has zero length.
fmi2Status handleEvent(FmuComponent* c, int forceRestart) {
  // Cleared first, so that the value tested below comes from this update and not from an earlier
  // event.
  c->noReinitNeeded = 0;
  int ended = 0;
  fmi2Status s = util_event_update(c, 0, &ended);
  if (s != fmi2OK) return s;
  if (ended) {
    util_logger(c, c->instanceName, fmi2Discard, kCategoryNone, "fmiDoStep: simulation terminated by model");
    if (c->steadyStateReached)
      util_logger(c, c->instanceName, fmi2Discard, kCategoryNone,
                  "fmiDoStep: simulation terminated after a steady state was reached");
    c->terminated = 1;
    return fmi2Discard;
  }
  // Inline integration has no integrator history to restart, so the event update is the whole
  // work.
  if (inlineIntegration(c)) return fmi2OK;
  // The restart is left out only if three conditions agree: the update found it unnecessary, the
  // caller does not force it, and the integrator itself does not ask for it.
  if (c->noReinitNeeded && !forceRestart && !integration_restart_needed(c)) return fmi2OK;
  int r = integration_reinit(c, 1);
  if (r == IntegrationOk) return fmi2OK;
  if (r == IntegrationUnwound) return fmi2Fatal;
  return util_error(c);
}
// Performs the step in a fixed order: refusals, communication point, zero-length step, stop time,
// then the inline grid or the integrator loop. The refusals come first, so a rejected call leaves
// time and states as they were.
fmi2Status doStep(FmuComponent* c, fmi2Real tcp, fmi2Real h, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  const char* name = "fmi2DoStep";
  if (!fmuCallAllowed(c, kCallDoStep)) return fmuRefuseCall(c, kCallDoStep);
  if (c->terminated) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: model is terminated", name);
    return util_error(c);
  }
  if (badArguments(c, name, tcp, h)) return util_error(c);
  const bool inlineOn = inlineIntegration(c);
  double t = c->time;

  // communication point
  const double d = fabs(t - tcp);
  // With inline integration the instance rests on a grid point, not on the communication point, so
  // up to one and a half grid steps of difference are normal: 0.015 for a grid of 0.01.
  const bool mismatch = inlineOn ? d > 1.5 * c->basicD->w[QIN_D_INLINE_STEP] : d > 0.0;
  // The tolerance grows with the time to cover rounding in the master's sums. At t = 9 it is 10 *
  // 2^-50, about 8.9e-15.
  if (mismatch && d >= (fabs(t) + 1.0) * kCommunicationTolerance) {
    if (tcp < t) {
      // the step would end behind the instance time with the states unchanged
      util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: currentCommunicationPoint = %.16f, expected %.16f",
                  name, tcp, t);
      return util_error(c);
    }
    // A point ahead of the instance gets a warning only, because the step can still cover the gap.
    util_logger(c, c->instanceName, fmi2Warning, kCategoryNone,
                "%s: currentCommunicationPoint = %g, expected last stop time at %g,\n this indicates a mismatch in the "
                "master. Simulation will try to continue.",
                name, tcp, t);
  }
  // Counted from the master's point, not from the instance time. With t = 1, tcp = 1.1 and h = 0.1
  // the step runs from 1 to 1.2.
  double tEnd = tcp + h;

  // A step of zero length is an event update at the present time, with a forced restart so that
  // the integrator takes up whatever the update changed.
  if (h == 0.0) {
    fmi2Status s = handleEvent(c, 1);
    if (s == fmi2OK) integration_record_step(c);
    return s;
  }

  // stop time
  if (c->stopTimeDefined) {
    const double e = tEnd - c->stopTime;
    if (e > 0.0) {
      // Separates rounding from a real overrun. For a stop time of 9 the limit is about 1.8e-14: a
      // smaller excess shortens the step to the stop time, a larger one returns a warning without
      // stepping.
      if (e > 2.0 * (fabs(c->stopTime) + 1.0) * kCommunicationTolerance) {
        util_logger(c, c->instanceName, fmi2Warning, kCategoryNone, "%s: trying to compute past tStop = %f, to %.16f,  at t = %f",
                    name, c->stopTime, tEnd, t);
        return fmi2Warning;
      }
      util_logger(c, c->instanceName, fmi2OK, kCategoryNone,
                  "t = %f: Reducing communicationStepSize %.16e s to avoid passing tStop.\n", t, e);
      tEnd = c->stopTime;
    }
  }

  // inline integration: a fixed grid from time 0
  if (inlineOn) {
    const double hfix = c->basicD->w[QIN_D_INLINE_STEP];
    // The counter of grid points survives between steps, so each step goes on from the last point
    // reached, whatever the communication step size is.
    uint64_t k = c->stepCounter;
    bool any = false;
    // the grid points this step passes must be countable and few
    const double points = (tEnd + 0.1 * hfix) / hfix - (double)k;
    // The first test is negated to catch a grid size that is not a number. A size of zero also
    // makes the point count infinite or undefined, so the loop below is known to end.
    if (!(hfix > 0.0) || !isfinite(points) || points > kGridLimit) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone,
                  "%s: inline step size %g cannot reach %.16g from grid point %llu", name, hfix, tEnd,
                  (unsigned long long)k);
      return util_error(c);
    }
    // The margin of a tenth of a grid step takes in a point that rounding puts just past the end.
    // With a grid of 0.01, k = 0 and tEnd = 0.05, points 1 to 5 are taken, as 0.05 < 0.051 and
    // 0.06 is not.
    while ((double)(k + 1) * hfix < tEnd + 0.1 * hfix) {
      c->stepCounter = k + 1;
      // The time is the product of counter and grid size, not a running sum, so rounding errors do
      // not pile up over many steps.
      fmi2Status s = fmuSetTime(c, (double)(k + 1) * hfix);
      if (s != fmi2OK) return s;
      s = handleEvent(c, 0);
      if (s != fmi2OK) return s;
      k = k + 1;
      any = true;
    }
    // A communication step shorter than the grid may pass no point. Then the time stays where it
    // was, no sample is written and the step still succeeds.
    if (any && c->resultStoring) {
      fmi2Status s = sample(c, name, 1, noSetFMUStatePriorToCurrentPoint);
      if (s != fmi2OK) return s;
    }
    trace(c, name);
    return fmi2OK;
  }

  // before integrating: changes since the last step (a read in between
  // may have evaluated them already) are an event with a restart
  if (c->inputsOrStatesChanged || integration_changed_since_step(c)) {
    fmi2Status s = handleEvent(c, 1);
    // Cleared before the status is looked at, since the update has consumed the change whether or
    // not it succeeded.
    c->inputsOrStatesChanged = 0;
    if (s != fmi2OK) return s;
  } else {
    // Without a change there is no event to handle; the integrator merely needs valid derivatives
    // at the starting point.
    fmi2Status s = refreshDerivatives(c, name);
    if (s != fmi2OK) return s;
  }
  // a new input trajectory from here on: the part of the integrator's last
  // step beyond this time was computed with the old one
  if (c->integrator && c->integrator->inputsRedefined) {
    c->integrator->inputsRedefined = 0;
    // The event update above may already have restarted the integrator, so it is asked again
    // before a second restart is made.
    if (integration_restart_needed(c)) {
      int r = integration_reinit(c, 1);
      if (r == IntegrationUnwound) return fmi2Fatal;
      if (r != IntegrationOk) return util_error(c);
    }
  }
  fmi2Status s = attachPendingSolver(c);
  if (s != fmi2OK) return s;

  // an end the integrator can't reach from here: the event update above
  // was the whole step
  if (tooSmallToMove(c->time, tEnd)) {
    // The time still moves to the end, so that the next communication point matches, but it never
    // moves backwards when the end lies a rounding error behind.
    if (tEnd > c->time) c->time = tEnd;
    integration_record_step(c);
    trace(c, name);
    return fmi2OK;
  }

  // towards tEnd, stopping at time events, output points and events
  bool atEnd = false;
  int stall = 0;
  double last = c->time;
  // Each pass either integrates to the nearest stop or handles an event at the present time. A
  // time event that coincides with a stop is left to the following pass.
  for (;;) {
    double te = c->basicD->w[QIN_D_NEXT_TIME_EVENT];
    // Turns the mark for "none" into infinity, so the comparisons below need no special case.
    if (te >= kNoTime) te = HUGE_VAL;
    t = c->time;
    if (t > last) {
      // Progress resets the count. Only passes in a row at the same time add up, such as a time
      // event that schedules itself again for the same instant.
      last = t;
      stall = 0;
    } else if (++stall > kStallLimit) {
      return stalled(c, name);
    }
    // At the end, a time event due exactly there must still be handled once. With tEnd = te = 1
    // the first pass integrates to 1, the second handles the event and sets atEnd, and the third
    // leaves here, even if the event was set again for 1.
    if (tEnd <= t && (atEnd || te != tEnd)) break;
    if (te > t) {
      // The nearest stop wins: a time event at 0.5, an output point at 0.3 and tEnd = 1 give 0.3.
      double tout = te;
      if (c->resultStoring && c->nextOutputTime < tout && c->nextOutputTime < kNoTime) tout = c->nextOutputTime;
      if (tEnd < tout) tout = tEnd;
      int r = integration_step(c, tout);
      if (r == IntegrationModelEnded) return modelEnded(c, name);
      if (r == IntegrationUnwound) return fmi2Fatal;
      if (r != IntegrationOk) {
        util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: integration_step failed", name);
        return util_error(c);
      }
      fmuSetTime(c, tout);
      // Inputs with a slope are brought to the time just reached before a sample or an event
      // update uses them.
      integration_extrapolate_inputs(c, tout);
      if (!c->basicI->w[QIN_I_STATE_EVENT_REQUEST]) {
        // An output point that coincides with a time event is not sampled here, because the event
        // pass writes its own samples.
        if (c->resultStoring && tout == c->nextOutputTime && te != tout) {
          s = sample(c, name, 0, noSetFMUStatePriorToCurrentPoint);
          if (s != fmi2OK) return s;
        }
        continue;
      }
    } else {
      // a due time event; never earlier than the instance time
      fmuSetTime(c, te < t ? t : te);
      if (tEnd == c->time) atEnd = true;
    }
    // One sample before and one after the event update keep both sides of a jump in the result, at
    // the same time value.
    if (c->resultStoring && (s = sample(c, name, 1, noSetFMUStatePriorToCurrentPoint)) != fmi2OK) return s;
    s = handleEvent(c, 0);
    if (s != fmi2OK) return s;
    if (c->resultStoring && (s = sample(c, name, 1, noSetFMUStatePriorToCurrentPoint)) != fmi2OK) return s;
  }
  c->time = tEnd;
  if (c->integrator) {
    IntegratorData* d = c->integrator;
    // Slopes hold for one step. If any was nonzero, the inputs stop following their line here, and
    // the flag makes the next step consider a restart.
    if (d->extrapolating)
      for (size_t i = 0; i < c->nu; ++i)
        if (d->inputDerivatives[i] != 0.0) d->inputsRedefined = 1;
    d->extrapolating = 0;
    integration_record_step(c);
  }
  trace(c, name);
  return fmi2OK;
}

}  // namespace

extern "C" {

// A step that ends on a non-finite state (or derivative) is an error.
fmi2Status fmiDoStep_(FmuComponent* c, fmi2Real tcp, fmi2Real h, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  // The check for non-finite values follows only a step that returned fmi2OK; other statuses are
  // passed on unchanged.
  const fmi2Status s = doStep(c, tcp, h, noSetFMUStatePriorToCurrentPoint);
  if (s == fmi2OK && util_nonfinite_state(c, "fmi2DoStep")) return util_error(c);
  return s;
}

// Stores first-order slopes for inputs, to be followed during the next step. Inline integration is
// refused, as there the inputs are not extrapolated between grid points.
fmi2Status fmiSetRealInputDerivatives_(FmuComponent* c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]) {
  const char* name = "fmi2SetRealInputDerivatives";
  if (inlineIntegration(c)) return refuse(c, "%s is not suported with inline integration", name);
  if (!fmuCallAllowed(c, kCallSetRealInputDerivatives)) return fmuRefuseCall(c, kCallSetRealInputDerivatives);
  // A count of zero or above the number of inputs is answered with a warning before any slope is
  // stored.
  if (nvr == 0 || nvr > c->nu) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall,
                "%s: invalid nvr = %d (number of inputs = %d), ignoring call", name, (int)nvr, (int)c->nu);
    return fmi2Warning;
  }
  if (fmuIsNullArray(c, name, "vr", vr, nvr) || fmuIsNullArray(c, name, "order", order, nvr) ||
      fmuIsNullArray(c, name, "value", value, nvr))
    return util_error(c);
  // the integrator record comes with the initialization
  if (c->initializationPending && util_run_pending_initialization(c) != 0) return util_error(c);
  IntegratorData* d = c->integrator;
  if (!d) {
    unSuportedFunctionCall(c, name);
    return util_error(c);
  }
  for (size_t i = 0; i < nvr; ++i) {
    if (order[i] != 1) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: derivative order %d is not supported",
                  name, (int)order[i]);
      return util_error(c);
    }
    const size_t index = QIN_VR_INDEX(vr[i]);
    if (vr[i] == QIN_VR_TIME || QIN_VR_CATEGORY(vr[i]) != 5 || index >= c->nu) {
      return fmuRefuseReference(c, "%s: variable is not input", name);
    }
    d->inputDerivatives[index] = value[i];
    // A nonzero slope bends the input away from the constant value the integrator has seen, so the
    // next step must check for a restart.
    if (value[i] != 0.0) d->inputsRedefined = 1;
  }
  // A slope alone fixes no line, so the present inputs and time are kept as its starting point. An
  // input of 2 at time 1 with slope 3 means 3.5 at time 1.5.
  memcpy(d->inputBase, c->u, sizeof(double) * c->nu);
  d->inputBaseTime = c->time;
  d->extrapolating = 1;
  trace(c, name);
  return fmi2OK;
}

// Estimates the first derivative of outputs as the change since the recorded previous outputs,
// divided by the time between them.
fmi2Status fmiGetRealOutputDerivatives_(FmuComponent* c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer order[], fmi2Real value[]) {
  const char* name = "fmi2GetRealOutputDerivatives";
  if (inlineIntegration(c)) return refuse(c, "%s is not suported with inline integration", name);
  if (!fmuCallAllowed(c, kCallGetRealOutputDerivatives)) return fmuRefuseCall(c, kCallGetRealOutputDerivatives);
  if (nvr == 0 || nvr > c->ny) {
    util_logger(c, c->instanceName, fmi2Warning, kCategoryIllegalCall, "%s: invalid nvr = %d (number of outputs = %d)",
                name, (int)nvr, (int)c->ny);
    return fmi2Warning;
  }
  if (fmuIsNullArray(c, name, "vr", vr, nvr) || fmuIsNullArray(c, name, "order", order, nvr) ||
      fmuIsNullArray(c, name, "value", value, nvr))
    return util_error(c);
  // Brings the outputs up to the present states and inputs before they are compared with the
  // recorded ones.
  if (util_refresh_cache(c, DemandOutputs, name, nullptr) != 0) return util_error(c);
  IntegratorData* d = c->integrator;
  if (!d) {
    unSuportedFunctionCall(c, name);
    return util_error(c);
  }
  const double dt = c->time - d->previousOutputTime;
  for (size_t i = 0; i < nvr; ++i) {
    if (order[i] <= 0) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: derivative order 0 is not allowed", name);
      return util_error(c);
    }
    // The estimate is a straight line through two points, so its higher derivatives are zero.
    if (order[i] >= 2) {
      value[i] = 0.0;
      continue;
    }
    const size_t index = QIN_VR_INDEX(vr[i]);
    if (vr[i] == QIN_VR_TIME || QIN_VR_CATEGORY(vr[i]) != 4 || index >= c->ny) {
      return fmuRefuseReference(c, "%s: variable is not output", name);
    }
    // Before any time has passed since the record there is no quotient to form. The zero comes
    // with a logged warning, while the call itself goes on.
    if (dt <= 0.0) {
      util_logger(c, c->instanceName, fmi2Warning, kCategoryNone, "%s: time interval for estimate is %f, returning 0",
                  name, dt);
      value[i] = 0.0;
    } else {
      // With a present output of 5, a recorded one of 4.5 and dt = 0.1 the estimate is 5 per unit
      // of time.
      value[i] = (c->y[index] - d->previousOutputs[index]) / dt;
    }
  }
  trace(c, name);
  return fmi2OK;
}

// Integrates towards tcp + h but returns at the first event with *stoppedAtEvent set and the state
// at StepEventFound. The caller then iterates the event and calls again once the iteration has
// converged.
fmi2Status fmiHybridDoStep_(FmuComponent* c, double tcp, double h, int noSetFMUStatePriorToCurrentPoint,
                            int* stoppedAtEvent, double* timeReached) {
  const char* name = "fmi2HybridDoStep";
  if (c->state == Terminated || c->terminated) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: model is terminated", name);
    return util_error(c);
  }
  fmi2Status result = fmi2OK;
  if (!canStep(c, name, &result)) return result;
  double t = c->time;
  // Changes or an event still open are handed back before any integration, at the unchanged time,
  // because the integrator must not run across them.
  if (c->eventIterationNeeded || c->inputsOrStatesChanged || c->state == StepEventFound || c->inputsChangedInStep) {
    c->state = StepEventFound;
    c->eventIterationNeeded = 1;
    *stoppedAtEvent = 1;
    *timeReached = t;
    return fmi2OK;
  }
  if (c->state == EventModeConverged) {
    // The event iteration may have changed the states, so the integrator starts afresh before
    // continuous time is entered again.
    if (integration_reinit(c, 1) != IntegrationOk) return util_error(c);
    c->state = ContinuousTimeMode;
  } else if (c->state != ContinuousTimeMode) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall,
                "%s: more eventIteration needed before calling hybridDoStep", name);
    return util_error(c);
  }
  const double d = fabs(t - tcp);
  // Unlike doStep, a mismatch in either direction discards the step here, with the instance time
  // unchanged.
  if (d > 0.0 && d >= (fabs(t) + 1.0) * kCommunicationTolerance) {
    util_logger(c, c->instanceName, fmi2Discard, kCategoryIllegalCall, "%s: currentCommunicationPoint = %.16f, expected %.16f",
                name, tcp, t);
    return fmi2Discard;
  }
  h = h + (tcp - t);
  if (h < 0.0 || isnan(h)) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall, "%s: communicationStepSize = %g is not allowed",
                name, h);
    return util_error(c);
  }
  if (badArguments(c, name, tcp, h)) return util_error(c);
  if (h == 0.0) return handleEvent(c, 1);
  double tEnd = tcp + h;
  if (c->stopTimeDefined) {
    const double e = tEnd - c->stopTime;
    if (e > 0.0) {
      if (e > 2.0 * (fabs(c->stopTime) + 1.0) * kCommunicationTolerance) {
        util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: trying to compute past tStop = %f, to %.16f,  at t = %f",
                    name, c->stopTime, tEnd, t);
        // An overrun beyond rounding is an error here, where doStep returns a warning.
        return util_error(c);
      }
      util_logger(c, c->instanceName, fmi2OK, kCategoryNone,
                  "t = %f: Reducing communicationStepSize %.16e s to avoid passing tStop.\n", t, e);
      tEnd = c->stopTime;
    }
  } else {
    fmi2Status s = refreshDerivatives(c, name);
    if (s != fmi2OK) return s;
  }
  fmi2Status s = attachPendingSolver(c);
  if (s != fmi2OK) return s;
  for (;;) {
    const double te = c->basicD->w[QIN_D_NEXT_TIME_EVENT];
    t = c->time;
    // Tested before the end of the step, so an event due exactly at tEnd is reported as an event
    // and not as a completed step.
    if (te <= t) {
      fmuSetTime(c, te < t ? t : te);
      *timeReached = c->time;
      *stoppedAtEvent = 1;
      c->state = StepEventFound;
      c->firstIterationAfterEntry = 1;
      return fmi2OK;
    }
    if (tEnd <= t) break;
    // The integrator is never sent past the next time event; the following pass then finds that
    // event due and returns.
    const double target = te < tEnd ? te : tEnd;
    double reached = t;
    int r = integration_step_return_at_event(c, &reached, target);
    if (r == IntegrationModelEnded) return modelEnded(c, name);
    if (r == IntegrationUnwound) return fmi2Fatal;
    if (r == IntegrationFailed) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: integration_step failed", name);
      return util_error(c);
    }
    // The integrator stopped by itself before or at the target, so the time handed back is the one
    // it reports, not the target.
    if (r == IntegrationAtEvent) {
      *stoppedAtEvent = 1;
      *timeReached = reached;
      c->state = StepEventFound;
      c->firstIterationAfterEntry = 1;
      return fmi2OK;
    }
    fmuSetTime(c, target);
    integration_extrapolate_inputs(c, target);
    // The target was reached, but the model asks for an event there, which the caller has to
    // iterate before going on.
    if (c->basicI->w[QIN_I_STATE_EVENT_REQUEST]) {
      *stoppedAtEvent = 1;
      *timeReached = c->time;
      c->eventIterationNeeded = 1;
      c->state = StepEventFound;
      c->firstIterationAfterEntry = 1;
      return fmi2OK;
    }
  }
  *stoppedAtEvent = 0;
  c->time = tEnd;
  c->state = ContinuousTimeMode;
  c->firstIterationAfterEntry = 1;
  if (c->resultStoring) {
    s = sample(c, name, 1, noSetFMUStatePriorToCurrentPoint);
    if (s != fmi2OK) return s;
  }
  // The slopes end with the completed step; a later step holds the inputs unless new slopes are
  // set.
  if (c->integrator) c->integrator->extrapolating = 0;
  return fmi2OK;
}

}  // extern "C"
