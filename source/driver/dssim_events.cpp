// Output points, events, the time-event merge and the steady-state test
// of the simulation loop.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"
#include "rundiag.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

// Absent numbers are replaced by the address of a zero; the final 1 is the length of the blank
// text.
void say(int number, int level, const double* reals, const int* ints = nullptr) {
  const double real = 0.0;
  const int zero = 0;
  dserrs_(&level, &number, reals ? reals : &real, ints ? ints : &zero, " ", 1);
}

double* scale(SimulatorState& s) { return (double*)s.block[QR_BLOCK_XSCALE]; }
double* block2(SimulatorState& s) { return (double*)s.block[QR_BLOCK_SIGNALS2]; }
// The derivative argument vector of ODE-form model calls, the last part of block 2.
double* derivativeArgument(SimulatorState& s) { return block2(s) + (s.nsig - s.nx); }

// The comparison is exact, without tolerance. A NaN counts as a difference, and an empty range
// counts as equal.
bool same(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Block 1 from the copies in block 2 (everything after the time slot).
void restoreBlock1(SimulatorState& s) {
  const double* copy = block2(s);
  for (int i = 1; i < s.nsig; ++i) s.V[i] = copy[i];
}

// The integrator works on X divided by its scale, so this must follow any change the model makes
// to s.X. Scaled derivatives are refreshed only when iintm is 1.
void rescale(SimulatorState& s, const DriverState& d) {
  double* XS = (double*)s.block[QR_BLOCK_SCALED_X];
  double* FS = (double*)s.block[QR_BLOCK_SCALED_XD];
  const double* sc = scale(s);
  for (int i = 0; i < s.nx; ++i) XS[i] = s.X[i] / sc[i];
  if (d.method.iintm == 1)
    for (int i = 0; i < s.nx; ++i) FS[i] = s.XD[i] / sc[i];
}

}  // namespace

extern "C" {

// Accepted output point (kind 1 at the start or after an event, 2 reached by integration): outputs and one result row.
void aadsbv_(const int* kind, int* answer, int* stop) {
  *answer = 0;
  *stop = 0;
  // The answer is 0 for a row that was taken, 1 for a skipped point and 2 for a failure. Only the
  // failure also sets stop to 2 along with the answer.
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp || !s.V) {
    *answer = 2;
    *stop = 2;
    return;
  }
  DriverState& d = *dp;
  const QuillrunSettings& v = s.settings;
  double t = s.currentTime;
  s.V[0] = t;
  int block = 1, err = 0;
  if (*kind == 2) {
    // The states came from the integrator, not from the last model call.
    d.triple[0] = 0;
    // The extra model evaluation is made only if something needs the derivatives: the stored
    // result, the KXD option, or outputs that depend on them.
    const bool derivatives =
        (v.lxd == 1 && d.nxmax > 0) || d.options.KXD != 0 || (v.ly == 1 && s.ny > 0 && d.options.GXD != 0);
    if (derivatives) {
      int64_t position = 0;
      int status = 0;
      aads16_(&position, &status);
      err = status;
      const double* sc = scale(s);
      // F holds derivatives of the scaled states, so multiplying by the scale gives the model's
      // own units: F 0.5 with scale 100 gives XD 50.
      for (int i = 0; i < s.nx; ++i) s.XD[i] = d.F[i] * sc[i];
    }
  }
  // Outputs; a failed evaluation skips the point when the model allows it.
  if (err == 0 && v.ly == 1 && s.ny > 0) aadcbg_(&block, d.triple, &t, s.X, s.XD, s.U, s.Y, &err);
  if (err != 0) {
    if (s.basicI && s.basicI[QIN_I_HAS_STATES] != 0) {
      if (!(s.basicI[QIN_I_FLAGS] & QIN_FLAG_QUIET))
        ModelicaMessage("Skipping output point due to failure to evaluate model.\n");
      *answer = 1;
      return;
    }
    *answer = 2;
    *stop = 2;
    return;
  }
  // Accepted-point section; method 8 marks the point accepted unless its root search already did.
  d.triple[1] = v.lw != 0 ? 1 : 0;
  int accepted = 0;
  aadcbk_(&block, d.triple, &t, s.X, s.XD, s.U, s.W, &accepted);
  if (s.algorithm == 8) {
    // The mark is used once and only for exactly this time. Otherwise the word is raised just
    // around the initialize call and lowered again, so later model calls don't see it.
    if (d.ctx.acceptedPointFlag && d.ctx.acceptedPointTime == t) {
      d.ctx.acceptedPointFlag = 0;
    } else if (s.basicI) {
      s.basicI[QIN_I_WORD12] = 1;
      if (d.ftype == 1)
        initializeData3(&t);
      else
        initializeData2(&t);
      s.basicI[QIN_I_WORD12] = 0;
    }
  }
  if (v.lperf == 1) aads17_();
  s.resultPoints = quillrunCount(s.resultPoints, 1);
  d.result.outputRequest = 1;
  // The row has already been counted here, so a stop asked for by the accepted-point section comes
  // with answer 0.
  if (accepted != 0) *stop = 2;
}

// Merges the model's next time event with the next input jump into the next time event and which comes first.
void aadss3_(const int* inputPending, int* modelPending, const double* inputTime, double* modelEvent, int* whichFirst,
             int* timeEventState, double* nextEvent) {
  SimulatorState& s = S();
  // Keeps the pair ordered: an event at 3.0 with bound 2.0 becomes 3.0 and 3.0.
  if (modelEvent[1] < modelEvent[0]) modelEvent[1] = modelEvent[0];
  if (!*inputPending) {
    *whichFirst = 0;
    nextEvent[0] = modelEvent[0];
    nextEvent[1] = modelEvent[1];
    if (!*modelPending) *timeEventState = 0;
  } else if (!*modelPending) {
    *whichFirst = 0;
    // An input jump has one exact time, so both ends of the pair are equal.
    nextEvent[0] = nextEvent[1] = *inputTime;
  } else {
    const double tu = *inputTime, tm = modelEvent[0];
    const double lower = tu < tm ? tu : tm;
    // The margin is relative to the earlier time. With teps 1e-10, times 100 and 100.000000001
    // differ by 1e-9, less than the margin of 1e-8, and count as one event. If the earlier time is
    // 0 the margin is 0, and only equal times coincide.
    if (fabs(tu - tm) > fabs(lower) * s.teps) {
      if (tu <= tm) {
        *whichFirst = 1;
        nextEvent[0] = nextEvent[1] = tu;
      } else {
        *whichFirst = 3;
        nextEvent[0] = tm;
        // The bound may not pass the input jump: a model event at 2.0 with bound 5.0 and an input
        // jump at 3.0 gives the pair 2.0 and 3.0.
        nextEvent[1] = tu < modelEvent[1] ? tu : modelEvent[1];
      }
    } else {
      *whichFirst = 2;
      if (tu < tm) {
        nextEvent[0] = tu;
        nextEvent[1] = tu > modelEvent[1] ? tu : modelEvent[1];
      } else {
        nextEvent[0] = tm;
        nextEvent[1] = modelEvent[1];
      }
    }
  }
  // A time event that became pending again is placed by the next target.
  if ((*inputPending || *modelPending) && *timeEventState == 0) *timeEventState = 2;
}

// Event at T: row before, input step, the model's event section, restart, row after and whether the event is visible.
void aadss2_(int* answer, int* stop, const int* restartForced, const int* fmiMode) {
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp) {
    *answer = 2;
    *stop = 2;
    return;
  }
  DriverState& d = *dp;
  const QuillrunSettings& v = s.settings;
  double T = s.currentTime;
  const bool fmi = *fmiMode != 0;
  // Grid values of 5 and above switch the end test off. In hosted mode the end does not finish the
  // run here either, as each use below also tests fmi.
  const bool end = T >= s.runTargetThreshold && s.grid < 5;
  *answer = -1;
  *stop = 0;
  d.result.outputRequest = 1;
  d.eventPriority = 1;
  const int rowKind = 2;
  // The row before the event: at an output point, or on the event grid.
  int mode;
  // mode records which rows this event gets: 2 at an output point, 1 on the event grid, 0 for no
  // rows, and -1 for no row before but one after. Values 3 and 4 replace 2 later, when the event
  // needed no restart.
  if (d.atOutputPoint) {
    aadsbv_(&rowKind, answer, stop);
    mode = 2;
  } else if (s.grid == 3) {
    ++d.gridCounter;
    if (s.evgrid) {
      aadsbv_(&rowKind, answer, stop);
      mode = 1;
    } else {
      mode = -1;
    }
  } else if (s.evgrid) {
    aadsbv_(&rowKind, answer, stop);
    mode = 1;
  } else {
    d.result.outputRequest = 0;
    mode = 0;
  }
  if (*answer > 0) {
    *stop = 2;
    return;
  }
  if (*stop != 0) return;
  // With flag 18 at zero, an event at the end of an unhosted run is not processed: only the row
  // before it is kept, and stop 1 ends the run.
  if (GetAdditionalFlags(18) == 0 && end && !fmi) {
    if (*answer == -1) *answer = 1;
    *stop = 1;
    return;
  }
  int block = 1, err = 0;
  double* copy = block2(s);
  const int nx = s.nx, nu = s.nu, ny = s.ny, nz = s.nz, nw = s.nw;
  // Block 2 holds time, states, inputs, outputs, nz further slots and then W. With nx 2, nu 1, ny
  // 3 and nz 2, X starts at 1, U at 3, Y at 4 and W at 9.
  double* cX = copy + 1;
  double* cU = cX + nx;
  double* cY = cU + nu;
  double* cW = cY + ny + nz;
  double* cXD = derivativeArgument(s);
  int info = 0, restart = 0;
  bool visibilityTest = false, inputsVisible = false;
  // Crossing functions at T for a state event; the values before the event copied to block 2.
  if (d.stateEvent && d.lastCrossingTime != T) {
    d.triple[2] = 0;
    // This call takes the cXD slots as its derivative argument, and the copy of s.XD goes into the
    // same slots, so the copy has to come after it.
    aadcbh_(&block, d.triple, &T, s.X, cXD, s.U, s.QZ, &err);
    if (err != 0) goto failed;
  }
  // Only groups stored in the result are copied. The comparisons after the event test the same
  // flags, so they don't read slots left unfilled.
  if (mode == 1 || mode == 2) {
    copy[0] = T;
    if (v.lx == 1) memcpy(cX, s.X, sizeof(double) * (size_t)nx);
    if (v.lxd == 1) memcpy(cXD, s.XD, sizeof(double) * (size_t)nx);
    if (v.ly == 1) memcpy(cY, s.Y, sizeof(double) * (size_t)ny);
    if (v.lw == 1) memcpy(cW, s.W, sizeof(double) * (size_t)nw);
  }
  // An input event needs the old inputs even without a row, because the test for a real change
  // compares against them.
  if (nu > 0 && (mode == 1 || mode == 2 || d.inputEvent)) memcpy(cU, s.U, sizeof(double) * (size_t)nu);
  // Input event: the inputs step to their values after the jump; the next jump must lie ahead.
  if (d.inputEvent) {
    if (s.basicI && (s.basicI[QIN_I_FLAGS] & QIN_FLAG_LOG_EVENTS_SIM)) QinLogEvents(-1, 2, nullptr, 0, T, 0.0);
    // jump starts at 0, so if aarsa2_ leaves it alone, as the default version does, no further
    // input jump is pending.
    int ignored = 0, jump = 0;
    double next = d.inputEventTime;
    aarsa3_(&ignored);
    aarsa2_(&ignored, &next, &jump);
    d.inputEventPending = jump != 0 ? 1 : 0;
    d.inputEventTime = next;
    // Written as a negation so that a NaN is rejected too. A next jump at exactly T also fails,
    // since it would bring the loop back to the same time.
    if (d.inputEventPending && !(next > T)) {
      const double reals[2] = {next, T};
      say(61, 2, reals);
      goto failed;
    }
    aarsa4_(&ignored, &T, s.U);
    const bool changed = nu > 0 && !same(s.U, cU, nu);
    if (!changed) {
      visibilityTest = true;
    } else {
      restart = 1;
      if (s.evgrid && v.lu == 1)
        inputsVisible = true;
      else
        visibilityTest = true;
    }
    d.eventPriority = 100;
    d.lastEvaluationTime = T;
    // If nothing but an input event brought us here and no input changed, the model's event
    // section is skipped. info and restart are still 0, so the integrator carries on.
    if (!d.timeEvent && !d.stateEvent && !d.stepEvent && !changed) goto merge;
  }
  {
    // The model's event section: restart request, next time event and the new NX and NZ.
    d.timeEventPair[0] = d.timeEventPair[1] = T;
    d.eventPriority = 50;
    double next = T;
    int newNx = nx, newNz = nz;
    err = 0;
    aadcbv_(&block, d.triple, &T, s.X, s.XD, s.U, &info, &next, nullptr, nullptr, nullptr, nullptr, &err);
    d.timeEventPair[0] = d.timeEventPair[1] = next;
    if (info == 0 && *restartForced) info = 1;
    // info 0 continues and 1 restarts the integrator; 2 is a failure, 3 ends the run at the
    // model's request, and other values are reported as errors.
    if (info == 0 || info == 1) {
      if (newNx < 0 || newNx > d.nxmax) {
        const int ints[2] = {newNx, d.nxmax};
        say(63, 2, &T, ints);
        goto failed;
      }
      if (info == 0 && newNx != nx) {
        const int ints[2] = {nx, newNx};
        say(64, 1, &T, ints);
        info = 1;
      }
      if (newNz < 0 || newNz > d.nzmax) {
        const int ints[2] = {newNz, d.nzmax};
        say(65, 2, &T, ints);
        goto failed;
      }
      if (info == 0 && newNz != nz) {
        const int ints[2] = {nz, newNz};
        say(66, 1, &T, ints);
        info = 1;
      }
      if (d.eventPriority < 1 || d.eventPriority > 100) {
        say(68, 1, &T, &d.eventPriority);
        d.eventPriority = 50;
      }
      // A next time not after T clears the pending flag only when a time event was being handled.
      // At a state or step event the flag keeps its value.
      if (next > T)
        d.modelEventPending = 1;
      else if (d.timeEvent)
        d.modelEventPending = 0;
      if (newNx != nx) {
        s.nx = newNx;
        if (v.lx == 1) inputsVisible = true;
      }
      s.nz = newNz;
      rescale(s, d);
    } else if (info == 3) {
      *answer = 3;
      rescale(s, d);
      if (s.evgrid == 1) ds_res_write();
      *stop = 2;
      return;
    } else if (info == 2) {
      goto failed;
    } else {
      const int ints[1] = {info};
      say(62, 2, &T, ints);
      goto failed;
    }
  }
merge:
  // Merge the time events; on a restart the integrator starts over with new derivatives.
  if (restart > info) info = restart;
  // From here info and restart agree. An input change alone turns info 0 into 1, so the later test
  // for info 0 really means no restart from either source.
  restart = info;
  aadss3_(&d.inputEventPending, &d.modelEventPending, &d.inputEventTime, d.timeEventPair, &d.whichFirst,
          &d.timeEventState, &d.nextTimeEvent);
  if (restart == 1) {
    // The counters since the last restart are added to the run totals before they are cleared; the
    // other order would lose them.
    s.totalAccepted = quillrunCount(s.totalAccepted, d.cnt[kCntSteps]);
    s.totalCrossings = quillrunCount(s.totalCrossings, d.cnt[kCntRoots]);
    s.totalJacobians = quillrunCount(s.totalJacobians, d.cnt[kCntJacobians]);
    d.cnt[kCntSteps] = d.cnt[kCntRoots] = d.cnt[kCntJacobians] = 0;
    d.triple[0] = d.triple[1] = d.triple[2] = 0;
    // Any time other than T would do: it makes the check at the top evaluate the crossing
    // functions again if another state event occurs at T.
    d.lastCrossingTime = T - 1;
    aads15_();
    if ((v.lxd == 1 || d.method.iires != 0) && s.nx > 0) {
      double* FS = (double*)s.block[QR_BLOCK_SCALED_XD];
      const double* sc = scale(s);
      err = 0;
      if (d.ftype == 0) {
        aadcbf_(&block, d.triple, &T, s.X, cXD, s.U, s.XD, &err);
        for (int i = 0; i < s.nx; ++i) FS[i] = s.XD[i] / sc[i];
      } else if (d.ftype == 2) {
        d.groupRequest[0] = 1;
        aadcbf_(&block, d.triple, &T, s.X, cXD, s.U, d.F, &err);
        // Only the first nfActive[0] entries are derivatives; the rest are zeroed up to the
        // maximum. With nxmax 5 and three active, entries 3 and 4 become 0, leaving no old values
        // behind.
        for (int i = 0; i < d.nxmax; ++i) {
          if (i < d.nfActive[0]) {
            s.XD[i] = d.F[i];
            FS[i] = d.F[i] / sc[i];
          } else {
            s.XD[i] = FS[i] = 0.0;
          }
        }
      } else {
        for (int i = 0; i < s.nx; ++i) FS[i] = s.XD[i] / sc[i];
      }
      if (err != 0) goto failed;
    }
  }
  // The row after the event: both rows when the event is visible, else one row of the values after it.
  // the event section may just have set the flag
  if (mode == 2 && info == 0 && dsEventWithoutRestart(&s) == 1) mode = T >= d.nextOutput ? 4 : 3;
  if (mode != 0) {
    // Kind 1 keeps aadsbv_ from recomputing derivatives, since the values now come from the event
    // section, not from the integrator.
    const int afterKind = 1;
    int after = 0;
    aadsbv_(&afterKind, &after, stop);
    if (after != 0) goto failed;
    *answer = 0;
    // Mode 3 means no restart was needed and the next output time is not reached yet. Both rows
    // are taken back from the count, and the loop goes on as if no output point had been met.
    if (mode == 3) {
      s.resultPoints = quillrunCount(s.resultPoints, -2);
      d.result.outputRequest = 1;
      d.atOutputPoint = 0;
      *answer = -1;
      *stop = 0;
    } else if (mode == -1) {
      d.result.outputRequest = 1;
    } else {
      // The event is invisible if each stored group is exactly equal before and after it. A
      // visible input step settles the matter without comparing.
      bool invisible = !inputsVisible;
      if (invisible && v.lx == 1 && !same(s.X, cX, s.nx)) invisible = false;
      if (invisible && v.lxd == 1 && !same(s.XD, cXD, s.nx)) invisible = false;
      if (invisible && v.ly == 1 && ny > 0 && !same(s.Y, cY, ny)) invisible = false;
      if (invisible && v.lw == 1 && nw > 0 && !same(s.W, cW, nw)) invisible = false;
      // Two rows were counted; taking one back leaves a single row with the values after the
      // event. From 10 points the count went to 12 and ends at 11, while a visible event keeps 12
      // and requests both rows.
      if ((visibilityTest && (s.evgrid != 1 || (end && !fmi))) || invisible || s.evgrid == 0 || mode == 4) {
        s.resultPoints = quillrunCount(s.resultPoints, -1);
        d.result.outputRequest = 1;
      } else {
        d.result.outputRequest = 2;
      }
    }
  } else {
    d.result.outputRequest = 0;
    *answer = v.levent == 1 ? 0 : -1;
    *stop = 0;
  }
  // At the end threshold the run is finished.
  if (end && !fmi && *stop == 0) {
    *stop = 1;
    d.result.outputRequest = -1;
  }
  return;
// Errors after the row before the event end here with answer 0, so callers must read stop to tell
// a failure from success.
failed:
  *answer = 0;
  *stop = 2;
  restoreBlock1(s);
}

// Compares each derivative with a bound built from the integration tolerances. Mode 0 is the check
// during the run; other modes force a final check that ignores the earliest time. Once a steady
// state is reached, later calls return at once.
void CheckForSteadyState(int mode) {
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp || s.steadyStateReached) return;
  DriverState& d = *dp;
  const double T = s.currentTime;
  const bool fmi = s.hosted != 0;
  if (mode == 0 && T < GetAdditionalReals(5)) return;
  const bool final = mode != 0 || (T >= s.runStopTime && !fmi);
  const bool stopWords = s.stopAtSteadyStateOnly != 0 || s.steadyStateTimeAxis != 0;
  if (final) {
    if (!stopWords && !s.steadyStateDetection) return;
  } else if (!s.steadyStateDetection) {
    return;
  }
  const int n = d.ftype == 0 ? s.nx : d.nf[0];
  double c = d.tightSteadyState ? 1e-4 : 0.02;
  double tolerance;
  if (GetAdditionalReals(2) > 0.0) {
    tolerance = GetAdditionalReals(2);
  } else if (mode != 0) {
    tolerance = 1e-8;
  } else if (fmi) {
    tolerance = c / (500 * (s.runStopTime - d.lastTout));
  } else {
    const double span = s.stopTime - s.startTime;
    double L = span;
    // The time scale is 500 output intervals or the whole span, whichever is shorter. Span 10 and
    // interval 0.01 give L 5 and tolerance 0.02 / 5 = 0.004.
    if (d.outputInterval > 0.0 && 500 * d.outputInterval < span) L = 500 * d.outputInterval;
    tolerance = c / L;
  }
  const double r = s.tolerance > 0.0 ? s.tolerance : 1e-4;
  const double* rtol = (const double*)s.block[QR_BLOCK_TOLERANCE2];
  const double* atol = (const double*)s.block[QR_BLOCK_TOLERANCE];
  const double* sc = scale(s);
  bool moving = false;
  for (int i = 0; i < n; ++i) {
    // atol applies to scaled states, so it is multiplied by the scale to match X. With tolerance
    // 0.004, r, rtol and atol 1e-4, scale 1 and X 2, the bound is 0.5 * 40 * 3e-4 = 0.006.
    const double bound = 0.5 * (tolerance / r) * (fabs(s.X[i]) * rtol[i] + atol[i] * sc[i]);
    if (fabs(s.XD[i]) > bound) {
      moving = true;
      // During the run one moving state settles the answer. The final check goes on through the
      // rest so that each moving state is registered for the printed list.
      if (!final) break;
      RegisterNonZeroSteadyStateDerivative(i, n, s.X[i], s.XD[i]);
    }
  }
  if (final && moving) PrintNonZeroSteadyStateDerivatives(n, 0);
  if (moving) return;
  // With detection on, or in a forced check with a stop word set, the result is reported and a
  // state event requested. Otherwise stopAtSteadyStateOnly just sets the flag silently.
  const bool conclude = s.steadyStateDetection != 0 || (mode != 0 && stopWords);
  if (conclude) {
    say(81, fmi ? 1 : 0, nullptr);
    if (s.basicI) s.basicI[QIN_I_STATE_EVENT_REQUEST] = 1;
    s.steadyStateReached = 1;
  } else if (s.stopAtSteadyStateOnly) {
    s.steadyStateReached = 1;
  }
}

}  // extern "C"
