// Crossing extrapolation for inline integration and the sample and floor
// time events of the model glue.
#include <math.h>
#include <stdio.h>

#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// Scales inline integration steps so that predicted events fall near step ends, and works out when
// sample() and floor() of time next change. CheckForEvents keeps recent crossing values in the
// instance, asks crossingCandidate how many reference steps ahead each function reaches zero, and
// scales the derivatives over a pair of steps. The three sample entries share sampleTick, whose
// counters persist in the instance between calls. Both sampleTick and QINTimeFloorEvent register
// the next event time while they handle the present one. A relation outside the stored range
// counts as not evaluated.
int relationEvaluated(InstanceData* did, int relation) {
  const int* ints = qinRelInts(did);
  const int n = qinAreaCount(did, QIN_AREA_REL_INT);
  return relation >= 0 && relation < n ? ints[relation] : 0;
}

// Candidate (in reference steps) for a crossing predicted from the last
// values of crossing function j; 0 when none.
double crossingCandidate(InstanceData* did, const double* QZ, const double* H0, const double* H2, const double* H3,
                         int j) {
  const CrossingHistory& x = did->crossing;
  const double d = QZ[j];
  const double e = H0[j];
  if (x.stepSizeRatio == 0.0) return 0.0;
  const double f = (d - e) / x.stepSizeRatio;
  // Goes on only if the line through the last two values changes sign within 2.4 steps; a value of
  // exactly 0 gives no candidate. With d 1, e 2 and ratio 1, f is -1 and the product -1.4, so the
  // test passes.
  if (!((f * 1.2 * 2 + d) * d < 0)) return 0.0;
  // Functions 2r-2 and 2r-1 form the pair of relation r, so j 0 and 1 both give relation 1.
  const int relation = j / 2 + 1;
  if (!relationEvaluated(did, relation)) return 0.0;
  const double a = QZ[2 * (j / 2)];
  const double b2 = QZ[2 * (j / 2) + 1];
  if ((a > 0) != (b2 > 0)) return 0.0;
  // The extra 0.2 aims a little past the predicted zero: in the case above, 1 + 0.2 = 1.2 steps.
  double candidate = -d / f + 0.19999999999999996;
  const double l = H2[j];
  // The parabola is tried only if the value before e lay farther from zero on the same side, so
  // that the function was already approaching zero.
  const bool beyond = e > 0 ? e < l : l < e;
  if (x.oldDummyTime2 > -1e30 && beyond) {
    const double rho = x.stepSizeRatio;
    const double rhop = x.oldStepSizeRatio;
    const double sigma = rho + rhop;
    const double denominator = rho * sigma * rhop;
    if (denominator != 0.0) {
      // Fits a parabola to the values at 0, -rho and -sigma steps: t is 4 * d times its leading
      // coefficient, b its slope at 0 with the sign reversed.
      const double t = ((l - d) * rho - sigma * (e - d)) / denominator * 4 * d;
      const double b = (sigma * sigma * (e - d) - rho * rho * (l - d)) / denominator;
      const bool older = e > 0 ? l < H3[j] : H3[j] < l;
      const double v = older ? 0.4 : 0.7;
      // The exact discriminant would be b * b - t. Both branches make it smaller, which moves the
      // root later; if it turns negative, the linear candidate stands.
      const double D = t > 0 ? b * b - t * (v + 1) : b * b - t * (1 - v);
      if (D >= 0) {
        const double sign = b > 0 ? 1.0 : -1.0;
        // Adding terms of equal sign avoids cancellation. For d 1, e 2, l 3 and both ratios 1, t
        // is 0, b is 1, q is -2 and refined becomes 1.04.
        const double q = -b - sqrt(D) * sign;
        if (q != 0.0) {
          const double refined = 0.040000000000000036 - 2 * d / q;
          if (refined > -0.5 && refined < 2.5) candidate = refined;
        }
      }
    }
  }
  return candidate;
}

}  // namespace

extern "C" {

void CheckForEvents(InstanceData* did, int initial, int event, double* QZ, int nrel2, double* F, double time,
                    int count, double* duser, int*) {
  CrossingHistory& x = did->crossing;
  const int histLength = qinAreaCount(did, QIN_AREA_CROSSING_HIST) / 4;
  double* H0 = qinRealArea(did, QIN_AREA_CROSSING_HIST);
  double* H1 = H0 + histLength;
  double* H2 = H1 + histLength;
  double* H3 = H2 + histLength;
  int n2 = 2 * nrel2;
  // The history area is four equal parts, so surplus functions are left out instead of running
  // into the next part.
  if (n2 > histLength) n2 = histLength;
  if (!QZ) n2 = 0;

  if (initial) {
    did->referenceStep = 0.0;
    did->lastEventTime = 1e30;
    x.T1end = x.T2end = -1e30;
    x.oldTime = time;
    x.oldDummyTime = -1e30;
    x.oldDummyTime2 = time;
    x.oldStepSizeRatio = x.c1 = x.c2 = x.stepSizeRatio = 1.0;
  }
  // The reference step is the distance from the last event to the first later call, and it then
  // stays until the next initial call. Before an event is reported lastEventTime is 1e30, so the
  // step stays 0 and nothing is scaled.
  if ((initial || did->referenceStep == 0.0) && time > did->lastEventTime)
    did->referenceStep = time - did->lastEventTime;
  if (event) did->lastEventTime = time;
  const double s = did->referenceStep;

  // Only a later time shifts the history; a repeated call at the same time just overwrites H1.
  // After the shift H0, H2 and H3 hold the values one, two and three points back.
  if (time > x.oldDummyTime) {
    x.oldDummyTime2 = x.oldDummyTime;
    x.oldStepSizeRatio = x.stepSizeRatio;
    if (s != 0.0) {
      if (x.T1end <= time && time < x.T2end)
        x.stepSizeRatio = (x.T1end - x.oldTime) / s;
      else
        x.stepSizeRatio = (time - x.oldTime) / s;
    }
    for (int i = 0; i < n2; ++i) {
      H3[i] = H2[i];
      H2[i] = H0[i];
      H0[i] = H1[i];
    }
  }
  for (int i = 0; i < n2; ++i) H1[i] = relationEvaluated(did, i / 2 + 1) ? QZ[i] : 0.0;

  if (s != 0.0 && time >= x.T2end) {
    bool predict = true;
    x.c1 = 0.0;
    const double r = (duser[QIN_D_NEXT_TIME_EVENT] - time) / s;
    if (r > 0 && r < 2) {
      x.c1 = r;
    } else if (n2 == 0) {
      x.c2 = 1.0;
      x.T1end = x.T2end = time;
      predict = false;
    }
    if (predict) {
      for (int j = 0; j < n2; ++j) {
        const double candidate = crossingCandidate(did, QZ, H0, H2, H3, j);
        // The largest candidate below 2 wins, measured against the distance to the next time event
        // if that is less than 2 steps.
        if (candidate > 0 && candidate < 2 && candidate > x.c1) x.c1 = candidate;
      }
      if (x.c1 != 0 && x.c1 != 1e30 && x.c1 < 1) {
        if (x.c1 < 0) x.c1 = 0;
        // The factors add up to 2, so the pair covers the span of two plain steps: an event 0.4
        // steps ahead gives 0.4 and 1.6. With c1 at 1 or more the step stays plain and the next
        // later call predicts again.
        x.c2 = 2 - x.c1;
        // The ends lie just short of whole steps, so that small rounding errors in the next time
        // do not leave it before the boundary.
        x.T1end = time + 0.9999999999 * s;
        x.T2end = time + 1.9999999999 * s;
      } else {
        x.c2 = 1.0;
        x.T1end = x.T2end = time;
      }
    }
  }

  x.oldDummyTime = x.oldTime = time;
  did->scaledReferenceStep = s;
  duser[QIN_D_DERIV_SCALE] = 1.0;
  if (time < x.T1end) {
    duser[QIN_D_DERIV_SCALE] = x.c1;
    did->scaledReferenceStep = x.c1 * s;
    for (int i = 0; i < count; ++i) F[i] *= x.c1;
  } else if (time < x.T2end) {
    duser[QIN_D_DERIV_SCALE] = x.c2;
    did->scaledReferenceStep = x.c2 * s;
    for (int i = 0; i < count; ++i) F[i] *= x.c2;
    // In the second step of a pair the next ratio is measured from T1end, not from the time of
    // this call.
    x.oldTime = x.T1end;
  }
}

void ClearNextSample(InstanceData*) {}

// ---- sample() ------------------------------------------------------------------

static int sampleTick(InstanceData* did, int k, int mode, int eventFlag, double time, double start, double interval,
                      int every, int phase) {
  did = did ? did : qinTempData();
  if (mode == 2) return 0;
  if (mode == 0 && !eventFlag) return 0;
  int* counters = qinIntArea(did, QIN_AREA_SAMPLES);
  if (k < 0 || k >= qinAreaCount(did, QIN_AREA_SAMPLES)) return 0;
  double* duser = getBasicDQuillrunStructNew(did);
  const int initialMode = mode == 1;
  // Tick c lies at start + (c - 1) * interval. The counter is the number of the next tick, 0 while
  // unset. The interval must be positive, as the division and the advancing loops rely on it.
  int& counter = counters[k];
  if (initialMode || counter == 0) {
    if (fabs(start) > duser[QIN_D_TIME_SCALE]) duser[QIN_D_TIME_SCALE] = fabs(start);
    const double from = time > start ? time : start;
    // With start 0, interval 0.5 and time 1.2 this is ceil(2.4) + 1 = 4, the tick at 1.5.
    const int ticks = (int)ceil((from - start) / interval) + 1;
    if (initialMode || ticks > counter) counter = ticks;
  }
  if (!eventFlag) return 0;
  // A tick that rounding puts slightly after time still counts as reached; the margin grows with
  // time and with the largest start seen.
  const double tol = time + (fabs(time) + duser[QIN_D_TIME_SCALE]) * 5e-14;
  // With every 3 and phase 1 the ticks 2, 5, 8 and so on are selected.
  auto onGrid = [&](int c) { return every <= 1 || ((c - 1 - phase) % every + every) % every == 0; };
  double tick = (counter - 1) * interval + start;
  if (tick > tol) {
    while (!onGrid(counter)) tick = (++counter - 1) * interval + start;
    registerTimeEventNew(duser, tick);
    return 0;
  }
  while (tick <= tol) tick = (++counter - 1) * interval + start;
  // Only the last tick passed decides whether the sample fires, even if several went by since the
  // previous event.
  const int fired = onGrid(counter - 1);
  while (!onGrid(counter)) tick = (++counter - 1) * interval + start;
  registerTimeEventNew(duser, tick);
  if (!fired || did->eventPassCounter > 1) return 0;
  int* iuser = getBasicIQuillrunStruct();
  const int bit = did->initialFlag ? QIN_FLAG_LOG_EVENTS_INIT : QIN_FLAG_LOG_EVENTS_SIM;
  if (iuser && (iuser[QIN_I_FLAGS] & bit)) {
    char what[80], text[160];
    snprintf(what, sizeof what, "sample(%g,%g)", start, interval);
    snprintf(text, sizeof text, "Sample event (%.60s) at time:", what);
    QuillrunMessageDouble(text, time);
    QinLogEvents2(-1, 1, what, 1, time, 0.0);
  }
  return 1;
}

int sampleFunctionM(InstanceData* did, int k, int mode, int eventFlag, double time, double start, double interval) {
  if (interval <= 0) {
    QuillrunError("Sample did not have positive sample interval");
    return 0;
  }
  return sampleTick(did, k, mode, eventFlag, time, start, interval, 1, 0);
}

int sampleFunction(InstanceData* did, int k, int mode, int eventFlag, double time, double start, double interval) {
  return sampleTick(did, k, mode, eventFlag, time, start, interval, 1, 0);
}

int sampleFunctionM3(InstanceData* did, int k, int mode, int eventFlag, double time, double start, double interval,
                     int phase, int every) {
  if (interval <= 0 || every <= 0) {
    QuillrunError("Sample did not have positive sample interval");
    return 0;
  }
  return sampleTick(did, k, mode, eventFlag, time, start, interval, every, phase);
}

// ---- floor(time*k), floor(time/k) -----------------------------------------------------

void QINTimeFloorEvent(int divide, double* values, int* event, int* changed, int k, int log, double factor,
                       double time, int, const char* text) {
  const double c = divide ? time / factor : time * factor;
  const double n = floor(c);
  if (values[k] != n) {
    if (event) *event = 1;
    if (changed) *changed = 1;
    if (log) {
      QuillrunMessageDouble("Time event at time:", time);
      QinLogEvents2(-1, 4, text ? text : "", 1, time, n);
    }
  }
  values[k] = n;
  // With divide set, factor 0.5 and time 1.2, n is 2 and the next change comes at 1.5. This lies
  // ahead of time only for a positive factor.
  double next = divide ? (n + 1) * factor : (n + 1) / factor;
  const double back = divide ? next / factor : next * factor;
  // If rounding maps next back to n or below, it is moved up by at least one representable value.
  if (back <= n) next = nextafter(next, HUGE_VAL) + 1e-20 * fabs(factor);
  registerTimeEvent(next);
}

}  // extern "C"
