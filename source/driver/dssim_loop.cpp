// The simulation loop: each call integrates to the next output point or
// event, or to the end of the run; re-entered through ACTION.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"
#include "rundiag.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

void say(int number, int level, const double* reals, const int* ints = nullptr, const char* text = nullptr) {
  const double real = 0.0;
  const int zero = 0;
  const char* t = text ? text : " ";
  const int n = (int)strnlen(t, 8);
  dserrs_(&level, &number, reals ? reals : &real, ints ? ints : &zero, t, n > 0 ? n : 1);
}

bool fixedStep(int m) { return m >= 11 && m <= 14; }

const char kStalledNote[] =
    "The integrator gave this answer %d times in a row without advancing\nthe time. Integration will be terminated.\n";

int nearest(double v) { return (int)(v + 0.5); }

// X (and XD for residual-form methods) from the integrator's scaled vectors.
void unscale(SimulatorState& s, const DriverState& d) {
  const double* XS = (const double*)s.block[QR_BLOCK_SCALED_X];
  const double* FS = (const double*)s.block[QR_BLOCK_SCALED_XD];
  const double* sc = (const double*)s.block[QR_BLOCK_XSCALE];
  for (int i = 0; i < s.nx; ++i) s.X[i] = XS[i] * sc[i];
  if (d.method.iintm == 1)
    for (int i = 0; i < s.nx; ++i) s.XD[i] = FS[i] * sc[i];
}

// Run totals from the counters of the current integration, which start over.
void restartIntegration(SimulatorState& s, DriverState& d) {
  s.totalAccepted = quillrunCount(s.totalAccepted, d.cnt[kCntSteps]);
  s.totalCrossings = quillrunCount(s.totalCrossings, d.cnt[kCntRoots]);
  s.totalJacobians = quillrunCount(s.totalJacobians, d.cnt[kCntJacobians]);
  d.cnt[kCntSteps] = d.cnt[kCntRoots] = d.cnt[kCntJacobians] = 0;
  d.triple[0] = d.triple[1] = d.triple[2] = 0;
  aads15_();
}

void updateTotals(SimulatorState& s, const DriverState& d) {
  s.acceptedSteps = quillrunCount(s.totalAccepted, d.cnt[kCntSteps]);
  s.crossingEvaluations = quillrunCount(s.totalCrossings, d.cnt[kCntRoots]);
  s.jacobianEvaluations = quillrunCount(s.totalJacobians, d.cnt[kCntJacobians]);
}

// The time-event flags of a stop at a time event.
void deriveTimeEvents(DriverState& d) {
  d.timeEvent = d.modelEventPending && d.whichFirst != 1 ? 1 : 0;
  d.inputEvent = d.inputEventPending && d.whichFirst != 3 ? 1 : 0;
}

bool reached(const SimulatorState& s, double target) {
  const double T = s.currentTime;
  return target - T < 0 || fabs(target - T) < 2 * fabs(T) * s.teps;
}

// A root or step event: a time event at the same instant joins it.
void timeEventAtRoot(SimulatorState& s, DriverState& d) {
  const double T = s.currentTime;
  if (d.timeEventState != 0 && fabs(T - d.nextTimeEvent) <= fabs(T) * s.teps) {
    d.nextTimeEvent = T;
    deriveTimeEvents(d);
  } else {
    d.timeEvent = d.inputEvent = 0;
  }
}

// Inputs at T when the model was last evaluated at another time.
void newTime(SimulatorState& s, DriverState& d) {
  double T = s.currentTime;
  if (T == d.lastEvaluationTime) return;
  d.lastEvaluationTime = T;
  d.triple[0] = 0;
  d.crossReuse = 0;
  int ignored = 0;
  if (s.nu > 0) aarsa4_(&ignored, &T, s.U);
}

const char kNotFinite[] =
    "At time T = %e the %s is not finite (= %e):\nthe integration became unstable (e.g. a fixed step size too large "
    "for the\nmodel) or the model computes no finite value. Integration will be terminated.\n";

// False, with the message at level 2, when a state or, with xd, a state
// derivative is not finite at T: the run cannot go on from such a point.
bool finitePoint(const SimulatorState& s, const double* xd) {
  for (int pass = 0; pass < (xd ? 2 : 1); ++pass) {
    const double* v = pass == 0 ? s.X : xd;
    for (int i = 0; i < s.nx; ++i) {
      if (isfinite(v[i])) continue;
      const double reals[2] = {s.currentTime, v[i]};
      const char* name = getXnameiWithDAEVars(i);
      char subject[300];
      snprintf(subject, sizeof subject, "%sstate %.256s", pass == 0 ? "" : "derivative of ", name ? name : "");
      ds_error_val(2, "", kNotFinite, reals, nullptr, subject, 0);
      return false;
    }
  }
  return true;
}

// Derivatives at the start point; false when the model failed or the
// start point is not finite.
bool startDerivatives(SimulatorState& s, DriverState& d) {
  const bool residualForm = d.method.iires != 0 && s.xd0c == 0;
  if (!residualForm) d.triple[2] = 0;
  if (s.nx <= 0 || (!residualForm && s.settings.lxd != 1)) {
    d.triple[2] = 0;
    return finitePoint(s, nullptr);
  }
  double* FS = (double*)s.block[QR_BLOCK_SCALED_XD];
  const double* sc = (const double*)s.block[QR_BLOCK_XSCALE];
  double* xdArg = (double*)s.block[QR_BLOCK_SIGNALS2] + (s.nsig - s.nx);
  if (residualForm && d.ftype == 2) xdArg = (double*)s.block[QR_BLOCK_XD0];
  int block = 1, err = 0;
  double T = s.currentTime;
  d.triple[0] = 0;
  if (d.ftype == 2) d.groupRequest[0] = 1;
  aadcbf_(&block, d.triple, &T, s.X, xdArg, s.U, d.F, &err);
  const int n = d.ftype == 2 ? d.nfActive[0] : s.nx;
  for (int i = 0; i < n; ++i) FS[i] = d.F[i] / sc[i];
  if (d.ftype == 2)
    for (int i = n; i < d.nxmax; ++i) FS[i] = 0.0;
  d.triple[2] = 0;
  return err == 0 && finitePoint(s, FS);
}

// The next output time of the current grid.
void nextOutputTime(SimulatorState& s, DriverState& d) {
  const double T = s.currentTime;
  const bool fixed = fixedStep(s.algorithm);
  bool equidistant = s.grid == 1;
  switch (s.grid) {
    case 3:
      d.nextOutput = s.runStopTime;
      return;
    case 2:
      ++d.tcomPosition;
      d.nextOutput = s.tgrid && d.tcomPosition < s.ntgrid ? s.tgrid[d.tcomPosition] : s.runStopTime;
      return;
    case 5:
      d.nextOutput = d.realTime;
      return;
    case 4: {
      d.previousInterval = d.outputInterval;
      int flag = 0;
      double interval = 0.0;
      blosit_(&flag, &interval);
      if (flag && interval > 0.0) {
        if (interval == d.previousInterval) {
          ++d.gridSteps;
        } else {
          d.gridBase = T;
          d.gridSteps = 1;
        }
        d.outputInterval = interval;
        double step = interval;
        double count = d.gridSteps;
        if (fixed && s.fixedStep != 0) {
          count = count * nearest(interval / s.fixedStep);
          step = s.fixedStep;
        }
        d.nextOutput = step * count + d.gridBase;
        if (d.nextOutput >= s.runTargetThreshold) d.nextOutput = s.runStopTime;
        return;
      }
      d.outputInterval = d.previousInterval;
      equidistant = true;
      break;
    }
    default:
      break;
  }
  if (!equidistant) return;
  const double tol = 2 * fabs(T) * s.teps;
  int k = d.gridCounter;
  double step = d.outputInterval;
  int m = 1;
  if (fixed && d.INFO[20] >= 1 && s.fixedStep > 0) {
    m = d.INFO[20];
    if (T + tol + 0.5 * s.fixedStep < d.nextOutput) {
      --d.gridCounter;
      --k;
    }
    k = k * m;
    step = s.fixedStep;
  }
  d.nextOutput = step * k + d.runStart;
  if (fabs(T - d.nextOutput) < tol) {
    ++d.gridCounter;
    d.nextOutput = step * (k + m) + d.runStart;
  }
  if (d.nextOutput >= s.runTargetThreshold) d.nextOutput = s.runStopTime;
}

// TOUT and TSTOP from the next output time and the next time event.
void chooseTargets(SimulatorState& s, DriverState& d) {
  const bool fixed = fixedStep(s.algorithm);
  const int noRestartFlag = dsEventWithoutRestart(&s);
  double& tstop = d.par[kParTstop];
  tstop = s.dense > 2 ? s.runStopTime : d.nextOutput;
  if (d.timeEventState == 0) {
    d.tout = d.nextOutput;
  } else {
    const double te = d.nextTimeEvent, no = d.nextOutput;
    const double lower = no < te ? no : te;
    bool both = false;
    if (fabs(no - te) <= 2 * fabs(lower) * s.teps) {
      d.timeEventState = 3;
      d.tout = no > te ? no : te;
      both = true;
    } else if (te < no) {
      if (fixed && s.evgrid) {
        d.timeEventState = 3;
        d.tout = no;
        both = true;
      } else {
        d.tout = te;
        d.timeEventState = 2;
        if (!noRestartFlag && d.timeEventBound < tstop) tstop = d.timeEventBound;
      }
    } else {
      d.timeEventState = 1;
      d.tout = no;
      if (s.dense == 3 && !noRestartFlag && d.timeEventBound < tstop) tstop = d.timeEventBound;
    }
    if (both) {
      if (d.timeEventBound > te && d.timeEventBound < no) d.timeEventBound = no;
      d.nextTimeEvent = d.tout;
      if (s.dense > 2 && !noRestartFlag && d.tout <= d.timeEventBound && d.timeEventBound < tstop)
        tstop = d.timeEventBound;
      if (fixed && s.evgrid == 0) d.timeEventState = 2;
    }
  }
  tstop = tstop + 100 * s.timeEpsilon * fabs(tstop);
  if (s.hosted) tstop = s.input.experiment.StopTime;
}

// Warnings in a row without time advance after which the loop gives up.
constexpr int kNoProgressLimit = kIntegratorNoProgressLimit;

// Text `number` followed by the note that the integrator makes no progress,
// whose count fills the place after the text's own integers.
void sayStalled(int number, const double* reals, const int* ints, int nInts, int stalled, const char* text = " ") {
  char format[QR_MESSAGE_CAPACITY];
  snprintf(format, sizeof format, "%s%s", IntegrationErrorTexts[number], kStalledNote);
  int all[4] = {0, 0, 0, 0};
  for (int i = 0; i < nInts && i < 3; ++i) all[i] = ints[i];
  all[nInts < 3 ? nInts : 3] = stalled;
  ds_error_val(2, "", format, reals, all, text, (int)strlen(text));
}

// Messages of the negative return codes; true when the run goes on.  With
// stalled > 0 the warning codes end the run: the driver answered them that
// many times in a row without advancing the time.
bool warningGoesOn(SimulatorState& s, DriverState& d, int stalled) {
  const int code = d.idid;
  const int slot = code >= -12 && code <= -1 ? -code : code == -110 ? 13 : 0;
  d.failureCounts[slot] = quillrunCount(d.failureCounts[slot], 1);
  const bool print = d.failureCounts[slot] == 1 || s.error != 0;
  const int level = (s.error - 1 > 0 ? s.error - 1 : 0) + 1;
  double T = s.currentTime;
  const double H = d.par[kParH];
  const double interval[3] = {T, d.lastTout, d.tout};
  const double withStep[2] = {T, H};
  switch (code) {
    case -2: {
      if (!print && !stalled) return true;
      const double* rtol = (const double*)s.block[QR_BLOCK_TOLERANCE2];
      const double* atol = (const double*)s.block[QR_BLOCK_TOLERANCE];
      const char* name = "TOLABS/TOLREL NOT MODIFIED";
      int index = 0;
      double value = 0.0;
      for (int i = 0; i < d.nxmax && index == 0; ++i)
        if (rtol[i] != s.tolerance) name = "TolRel", index = i + 1, value = rtol[i];
      for (int i = 0; i < d.nxmax && index == 0; ++i)
        if (atol[i] != s.tolerance) name = "TolAbs", index = i + 1, value = atol[i];
      const double reals[2] = {T, value};
      const int number = 49;
      if (stalled) {
        sayStalled(number, reals, &index, 1, stalled, name);
        return false;
      }
      dserrs_(&level, &number, reals, &index, name, (int)strlen(name));
      return true;
    }
    case -3:
      say(50, 2, &T);
      return false;
    case -4:
      if (stalled) {
        sayStalled(51, interval, nullptr, 0, stalled);
        return false;
      }
      if (print) say(51, level, interval);
      return true;
    case -5:
      if (print || stalled) {
        char text[400];
        snprintf(text, sizeof text,
                 "A too small choice of the output interval causes subroutine %.8s to work inefficiently.\n%s",
                 s.methodName, stalled ? kStalledNote : "");
        if (!stalled) {
          aprint(level, text);
        } else {
          ds_error_val(2, "", text, nullptr, &stalled, nullptr, 0);
          return false;
        }
      }
      return true;
    case -6:
      say(59, 2, withStep);
      return false;
    case -7:
      say(53, 2, withStep);
      return false;
    case -8:
      say(54, 2, withStep);
      return false;
    case -9:
      say(55, 2, &T);
      return false;
    case -10:
      say(56, 2, withStep);
      return false;
    case -11:
      say(57, 2, withStep);
      return false;
    case -12:
      say(58, 2, withStep);
      return false;
    case -110:
      say(80, 2, withStep);
      return false;
    default:
      if (print || stalled) statisticsErrCount(fixedStep(s.algorithm) ? -1 : 0, T);
      if (stalled) {
        sayStalled(48, interval, nullptr, 0, stalled);
        return false;
      }
      if (print) say(48, level, interval);
      return true;
  }
}

}  // namespace

extern "C" {

// Simulation loop: integrates to the next output point or event (rows due: 0), the run's end (1) or a failure (2).
void aadsbs_(int* answer) {
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp || !s.V) {
    *answer = 4;
    return;
  }
  DriverState& d = *dp;
  const int m = s.algorithm;
  const bool fixed = fixedStep(m);
  const int fmi = s.hosted != 0 ? 1 : 0;
  int rowKind = 2, forced = 0, result = 0;
  d.terminalCalled = 0;
  // Re-entry by ACTION: 1 start, 2 next output interval, 3 after an output point, 4 after an event, 5 resume at T.
  switch (s.loopPhase) {
    case 1:
      goto start;
    case 2:
      *answer = d.stopWord;
      if (*answer != 0) return;
      goto interval;
    case 3:
      *answer = d.stopWord;
      if (*answer == 1) goto finished;
      if (*answer == 2) goto failed;
      goto endTest;
    case 4:
      *answer = d.stopWord;
      if (*answer == 1) goto finished;
      if (*answer == 0) goto next;
      goto failed;
    case 5:
      d.idid = 0;
      goto returned;
    default: {
      const int action = s.loopPhase;
      say(46, 2, nullptr, &action);
      *answer = 4;
      return;
    }
  }

start : {
  // Start: derivatives at the start point, which is the first accepted output point.
  if (!startDerivatives(s, d)) {
    aads19_();
    *answer = 2;
    d.runResult = 2;
    return;
  }
  const int stopBefore = d.stopWord;
  rowKind = 1;
  aadsbv_(&rowKind, answer, &d.stopWord);
  s.loopPhase = stopBefore == 1 ? 5 : 2;
  return;
}

interval:
  // Begin of an output interval; with the real-time clock, its next time.
  if (s.grid == 5) {
    int mode = 0, status = 0;
    double t = s.currentTime;
    if (dsshared_(&mode, &t, &status) != 0) {
      aads19_();
      goto failed;
    }
    d.realTime = t;
    if (!(t > d.runStart)) goto finished;
  }
  d.restartRequest = 0;
  if (!(s.grid == 5 || d.runStart < s.runStopTime)) goto finished;
  d.gridBase = d.runStart;
  d.gridSteps = d.gridCounter;

nextInterval:
  // Next output interval: restart the integrator when asked, then the next output time of the grid.
  ++d.gridCounter;
  d.lastTout = d.tout;
  if (s.dense == 1 || d.restartRequest) {
    d.triple[2] = 0;
    restartIntegration(s, d);
  }
  nextOutputTime(s, d);

targets:
  // TOUT and TSTOP from the next output time and the next time event.
  chooseTargets(s, d);

integrate:
  // Integrate: without states straight to TOUT; fixed-step methods take the crossing functions first.
  if (s.nx == 0) {
    d.idid = 3;
    d.atEvent = 0;
    s.currentTime = d.tout;
    goto toutReached;
  }
  if (fixed && s.nz > 0) {
    if (d.INFO[1] == 0) {
      int ignored = 0;
      double* XS = (double*)s.block[QR_BLOCK_SCALED_X];
      if (aadsfh_(&ignored, &s.currentTime, XS, s.QZ, nullptr, nullptr) != 0) goto driverFailed;
      s.totalCrossings = quillrunCount(s.totalCrossings, 1);
    }
    memcpy(d.gPrevious, s.QZ, sizeof(double) * (size_t)s.nz);
  }
  d.callTime = s.currentTime;
  if (dsCallIntegrator() != 0) goto driverFailed;
  updateTotals(s, d);

returned:
  // Normal driver return: statistics, X from the scaled states, then by IDID a root, a step event, one step or TOUT.
  if (d.idid < 0) goto negative;
  d.stalledCalls = 0;
  if (m != 5 && m != 6 && d.cnt[kCntOrderUsed] > s.maxOrder) s.maxOrder = d.cnt[kCntOrderUsed];
  if (m == 8 || m == 15) {
    if (d.par[kParHminUsed] > 0.0 && d.par[kParHminUsed] < s.minStep) s.minStep = d.par[kParHminUsed];
    if (d.par[kParHmaxUsed] > s.maxStep) s.maxStep = d.par[kParHmaxUsed];
  } else if (d.par[kParHu] > 0.0) {
    if (d.par[kParHu] < s.minStep) s.minStep = d.par[kParHu];
    if (d.par[kParHu] > s.maxStep) s.maxStep = d.par[kParHu];
  }
  unscale(s, d);
  if (!finitePoint(s, d.method.iintm == 1 ? s.XD : nullptr)) goto failed;
  CheckForSteadyState(0);
  d.atEvent = 0;
  switch (d.idid) {
    case kIdidRoot:
    case kIdidRootRestart: {
      d.stateEvent = 1;
      d.atEvent = 1;
      d.atOutputPoint = reached(s, d.nextOutput) ? 1 : 0;
      timeEventAtRoot(s, d);
      d.stepEvent = 0;
      if (d.stepEventEvaluation) {
        int triple[3] = {0, 0, 1};
        double* XS = (double*)s.block[QR_BLOCK_SCALED_X];
        if (aadsff_(triple, &s.currentTime, XS, d.F, nullptr, nullptr) != 0) goto failed;
        if (triple[2] == 1) d.stepEvent = 1;
      }
      goto event;
    }
    case kIdidStepEvent:
      d.atEvent = 1;
      d.stateEvent = 0;
      d.stepEvent = 1;
      if (fabs(s.currentTime - d.nextOutput) <= fabs(s.currentTime) * s.teps) {
        d.atOutputPoint = 1;
        d.nextOutput = s.currentTime;
      } else {
        d.atOutputPoint = 0;
      }
      timeEventAtRoot(s, d);
      goto event;
    case kIdidStep:
      d.timeEvent = d.stateEvent = d.stepEvent = d.inputEvent = 0;
      d.atOutputPoint = 1;
      goto outputPoint;
    default:
      goto toutReached;
  }

toutReached:
  // TOUT reached: a time event there makes it an event, else an output point.
  d.stateEvent = d.stepEvent = 0;
  if (d.timeEventState == 2) {
    d.atOutputPoint = reached(s, d.nextOutput) ? 1 : 0;
    d.atEvent = 1;
    deriveTimeEvents(d);
    goto event;
  }
  if (d.timeEventState == 3) {
    d.atOutputPoint = 1;
    d.atEvent = 1;
    deriveTimeEvents(d);
    goto event;
  }
  d.timeEvent = d.inputEvent = 0;
  d.atOutputPoint = 1;
  goto outputPoint;

negative:
  // Negative IDID: a warning integrates on (stalled calls end the run), a failure ends it.
  unscale(s, d);
  d.stalledCalls = s.currentTime == d.callTime ? d.stalledCalls + 1 : 0;
  if (!warningGoesOn(s, d, d.stalledCalls >= kNoProgressLimit ? d.stalledCalls : 0)) goto failed;
  if (!finitePoint(s, d.method.iintm == 1 ? s.XD : nullptr)) goto failed;
  d.INFO[1] = 1;
  if (fabs(d.tout - s.currentTime) > fabs(s.currentTime) * s.teps) goto integrate;
  d.stalledCalls = 0;
  d.stateEvent = d.stepEvent = 0;
  if (d.timeEventState == 2 || d.timeEventState == 3) {
    d.atOutputPoint = d.timeEventState == 3 ? 1 : 0;
    d.atEvent = 1;
    deriveTimeEvents(d);
    goto event;
  }
  d.timeEvent = d.inputEvent = 0;
  d.atOutputPoint = 1;
  goto outputPoint;

event : {
  // At an event: inputs at T, the event code, the event counters; rows due return with ACTION 4.
  newTime(s, d);
  const int logging = s.basicI ? s.basicI[QIN_I_FLAGS] & QIN_FLAG_LOG_EVENTS_SIM : 0;
  if (logging && d.nzmax == 0) QINBifurcationIsApproachingTime(nullptr, s.currentTime);
  const int kinds = d.timeEvent * 1 + d.inputEvent * 2 + d.stateEvent * 4 + d.stepEvent * 8;
  int keptBits = -1;
  if (s.basicI && (GetAdditionalFlags(6) & kinds) == 0) {
    keptBits = s.basicI[QIN_I_FLAGS] & 0x6;
    s.basicI[QIN_I_FLAGS] &= ~0x6;
  }
  forced = d.idid == kIdidRootRestart ? 1 : 0;
  aadss2_(&result, &d.stopWord, &forced, &fmi);
  if (keptBits >= 0) s.basicI[QIN_I_FLAGS] |= keptBits;
  s.modelTimeEvents = quillrunCount(s.modelTimeEvents, d.timeEvent != 0);
  s.stateEvents = quillrunCount(s.stateEvents, d.stateEvent != 0);
  s.stepEvents = quillrunCount(s.stepEvents, d.stepEvent != 0);
  s.inputTimeEvents = quillrunCount(s.inputTimeEvents, d.inputEvent != 0);
  d.loggedEvents = quillrunCount(d.loggedEvents, s.settings.levent == 1);
  if (logging) QinLogEvents(-2, kinds, nullptr, 0, s.currentTime, 0.0);
  if (result != -1) {
    *answer = result;
    s.loopPhase = 4;
    return;
  }
  goto next;
}

outputPoint:
  // At an output point without an event: one result row unless the automatic grid skips it; ACTION 3.
  newTime(s, d);
  if (!(s.grid == 3 && d.gridCounter % s.nt != 0 && s.currentTime < s.runTargetThreshold)) {
    rowKind = 2;
    aadsbv_(&rowKind, &result, &d.stopWord);
    // the derivatives of a row are evaluated at its point
    if (result == 0 && s.settings.lxd == 1 && !finitePoint(s, s.XD)) {
      s.resultPoints = quillrunCount(s.resultPoints, -1);
      d.result.outputRequest = 0;
      goto failed;
    }
    if (result != 1) {
      if (fixed && dsEventWithoutRestart(&s) == 1 && s.currentTime >= s.runTargetThreshold) {
        --s.resultPoints;
        d.atOutputPoint = 0;
        d.result.outputRequest = 0;
      }
      *answer = result;
      s.loopPhase = 3;
      return;
    }
  }

endTest:
  // End of the run at the end threshold.
  if (s.currentTime >= s.runTargetThreshold && s.grid < 5) goto finished;

next:
  // Continue: the evaluation limit, then the next interval, new targets after an event, or integrate on.
  if (d.evaluationLimit > 0 && s.fEvaluations >= d.evaluationLimit) {
    const int ints[3] = {d.evaluationLimit, s.fEvaluations, s.fmax};
    say(47, 2, &s.currentTime, ints);
    d.evaluationLimit = quillrunCount(d.evaluationLimit, s.fmax);
    goto failed;
  }
  if (d.atOutputPoint) {
    if (s.grid == 5) {
      int mode = 1, status = 0;
      double t = s.currentTime;
      if (dsshared_(&mode, &t, &status) != 0 || status > 1) goto failed;
    }
    goto nextInterval;
  }
  if (d.atEvent || d.timeEvent || d.inputEvent) goto targets;
  goto integrate;

driverFailed:
  // A driver error: the run has failed.
  unscale(s, d);
  goto failed;

finished:
  *answer = 1;
  d.runResult = 1;
  return;

failed:
  *answer = 2;
  d.runResult = 2;
}

}  // extern "C"
