// Fixed-step driver: forward Euler, explicit midpoint, Kutta's third-order
// rule and the classical fourth-order Runge-Kutta method on a step grid
// anchored at the run's start time.
#include <math.h>

#include "integrator_internal.h"

namespace {

using namespace integrators;

const char kName[] = "RPDOF1";

// DUM needs 2p - 1 vectors of n for order p. gPrevious is only read here, so all steps of one call
// are tested against the same reference array.
struct Args {
  IntegratorRhs f;
  int n;
  double* t;
  double* y;
  double tout;
  int* info;
  double* par;
  int* cnt;
  int* idid;
  double* dum;
  int ldum;
  double* rpar;
  int* ipar;
  double* g;
  const double* gPrevious;
  int nz;
  int* crossingEvaluations;
  double tstart;
};

// The -1 left in the start switch makes the next call end with error 21 until the caller sets it
// again.
int failure(IntegratorContext& c, const Args& a) {
  failingRoutine(c, kName);
  a.info[kInfoStart] = -1;
  return 1;
}

// Without the table the answer is infinity, so comparisons with a finite step end never report a
// time event.
double nextTimeEvent(const IntegratorContext& c) {
  return c.basicD ? c.basicD[kBasicDNextTimeEvent] : INFINITY;
}

void setStepPhase(IntegratorContext& c, int phase) {
  if (c.basicI) c.basicI[kBasicIStepPhase] = phase;
}

// Euler's factor: the model's derivative scale when it checks events itself.
double eulerFactor(const IntegratorContext& c) {
  // A scale of zero counts as not set; using it would freeze y during Euler steps.
  if (c.basicI && c.basicD && c.basicI[kBasicIEventCheck] == 2 && c.basicD[kBasicDDerivativeScale] != 0.0)
    return c.basicD[kBasicDDerivativeScale];
  return 1.0;
}

// One step of order p from (t0, y) to t1 = t0 + h; y changes only at the
// end.  Answers 1 when an evaluation failed.
int step(IntegratorContext& c, const Args& a, int p, double t0, double t1, double h, int* triple) {
  const int n = a.n;
  double* y = a.y;
  // k1 comes first, then stage arguments and derivatives alternate. Order p touches only the first
  // 2p - 1 vectors, which is what the length check in run allows for; pointers beyond them must
  // stay unused.
  double* k1 = a.dum;
  double* y2 = a.dum + n;
  double* k2 = a.dum + 2 * n;
  double* y3 = a.dum + 3 * n;
  double* k3 = a.dum + 4 * n;
  double* y4 = a.dum + 5 * n;
  double* k4 = a.dum + 6 * n;
  // The callback gets the address of a copy, so it cannot move the caller's time.
  double tt = t0;
  if (a.f(triple, &tt, y, k1, a.rpar, a.ipar)) return 1;
  if (p == 1) {
    const double s = eulerFactor(c);
    for (int i = 0; i < n; ++i) y[i] = y[i] + s * h * k1[i];
    return 0;
  }
  const double half = h / 2;
  for (int i = 0; i < n; ++i) y2[i] = y[i] + half * k1[i];
  tt = t0 + h / 2;
  if (a.f(triple, &tt, y2, k2, a.rpar, a.ipar)) return 1;
  if (p == 2) {
    for (int i = 0; i < n; ++i) y[i] = y[i] + h * k2[i];
    return 0;
  }
  if (p == 3) {
    // The third stage extrapolates to the step's end with weights -1 and 2; the final weights are
    // 1/6, 4/6 and 1/6.
    for (int i = 0; i < n; ++i) y3[i] = y[i] + h * (2 * k2[i] - k1[i]);
    tt = t1;
    if (a.f(triple, &tt, y3, k3, a.rpar, a.ipar)) return 1;
    for (int i = 0; i < n; ++i) y[i] = y[i] + (h / 6) * (k1[i] + 4 * k2[i] + k3[i]);
    return 0;
  }
  for (int i = 0; i < n; ++i) y3[i] = y[i] + half * k2[i];
  tt = t0 + h / 2;
  if (a.f(triple, &tt, y3, k3, a.rpar, a.ipar)) return 1;
  for (int i = 0; i < n; ++i) y4[i] = y[i] + h * k3[i];
  tt = t1;
  if (a.f(triple, &tt, y4, k4, a.rpar, a.ipar)) return 1;
  // For y' = y, y = 1 and h = 0.1 the slopes are 1, 1.05, 1.0525 and 1.10525, giving y =
  // 1.1051708.
  for (int i = 0; i < n; ++i) y[i] = y[i] + (h / 6) * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
  return 0;
}

// A start switch of 0 checks the input and fixes the order, 1 resumes with the stored order. The
// loop then picks a step end, takes the step, and queries step, time and crossing events. The
// first reason to stop sets last; T is stored only after the hooks have seen the old value.
int run(IntegratorContext& c, const Args& a) {
  int* info = a.info;
  const bool logging = c.basicI && (c.basicI[kBasicIFlags] & kBasicFlagLogEvents);
  int p;
  if (info[kInfoStart] == 0) {
    if (!isSwitch(info[kInfoHmaxGiven]) || !isSwitch(info[kInfoMaxordGiven]) || !isSwitch(info[kInfoStepEvents])) {
      reportError(c, kName, 1);
      return failure(c, a);
    }
    if (a.n < 1) {
      report1i(c, kName, 2, a.n);
      return failure(c, a);
    }
    p = 4;
    if (info[kInfoMaxordGiven] == 1) {
      const int maxord = a.cnt[kCntMaxord];
      if (maxord < 1) {
        report1i(c, kName, 3, maxord);
        return failure(c, a);
      }
      // Orders above 4 are cut to 4: a limit of 7 gives 4, a limit of 2 gives 2.
      p = maxord < 4 ? maxord : 4;
    }
    if (a.ldum < a.n * (2 * p - 1)) {
      report2i(c, kName, 4, a.n * (2 * p - 1), a.ldum);
      return failure(c, a);
    }
    a.par[kParHu] = 0.0;
    a.cnt[kCntOrderUsed] = p;
    a.cnt[kCntEvaluations] = 0;
    a.cnt[kCntSteps] = 0;
    // An empty first interval counts as started without evaluating anything.
    if (*a.t == a.tout) {
      info[kInfoStart] = 1;
      return 0;
    }
  } else if (info[kInfoStart] == 1) {
    p = a.cnt[kCntOrderUsed];
    if (p < 1 || p > 4) {
      report1i(c, kName, 3, p);
      return failure(c, a);
    }
    // The order may have been changed between calls: never overrun DUM.
    if (a.ldum < a.n * (2 * p - 1)) {
      report2i(c, kName, 4, a.n * (2 * p - 1), a.ldum);
      return failure(c, a);
    }
  } else {
    reportError(c, kName, info[kInfoStart] == -1 ? 21 : 1);
    return failure(c, a);
  }

  const double tout = a.tout;
  const double span = tout - *a.t;
  // This tolerance absorbs rounding, so no sliver of a step remains before TOUT. From 9 to 10 it
  // is 1e-8.
  const double eps = 1e-9 * fmax(fabs(tout - *a.t), fabs(tout));
  const double hmax = a.par[kParHmax];
  // Without a positive HMAX there is no grid and one step spans the whole interval.
  const bool grid = info[kInfoHmaxGiven] == 1 && hmax > 0.0;
  double* y = a.y;

  for (;;) {
    // Step end.
    double t;
    bool last;
    if (grid) {
      const int k = info[kInfoGridSteps];
      info[kInfoGridSteps] = k + 1;
      // Multiplying from the start time keeps rounding from piling up, as repeated addition would.
      // The counter lives in INFO and so carries the grid across calls.
      t = a.tstart + (k + 1) * hmax;
      const double te = nextTimeEvent(c);
      // An event just behind the grid point pulls the step end onto it, avoiding a tiny extra
      // step. The next grid point is unaffected.
      if (te > t && te < t + eps && te < tout) t = te;
      if (t >= tout) {
        last = true;
      } else if (t + eps >= tout) {
        t = tout;
        last = true;
      } else {
        last = false;
      }
    } else {
      t = *a.t + span;
      last = t + eps >= tout;
      if (last) t = tout;
    }
    const double h = t - *a.t;

    // The outputs of the point before the last step of the call.
    if (last && c.fmiMode && c.ny > 0 && c.storePrevOutputFMI) {
      double when = *a.t;
      // Without a query at the step's end, the latest evaluation was at the previous step's start
      // for Euler and at its middle for midpoint. The time is reckoned back with the current h.
      if (c.fixedStepQueryMark == 0 && *a.t != 0.0) {
        if (p == 1) when = *a.t - h;
        if (p == 2) when = *a.t - h / 2;
      }
      c.storePrevOutputFMI(c.owner, when);
    }

    c.fixedStepQueryMark = 0;
    int triple[3] = {0, 0, 0};
    // A failed stage leaves T and Y at the step's start.
    if (step(c, a, p, *a.t, t, h, triple)) return failure(c, a);
    a.cnt[kCntSteps] += 1;
    a.cnt[kCntEvaluations] += p;
    *a.idid = kIdidTout;

    // Step-event query at the step's end.
    if (info[kInfoStepEvents] == 1) {
      // The request flag must be cleared by the callback; if it is still 1 afterwards, that means
      // a step event.
      triple[kTripleStepEvent] = 1;
      c.fixedStepQueryMark = 1;
      double tt = t;
      // Overwriting k1 is harmless because each step computes it afresh. y is already advanced
      // here, so T is moved along with it on failure.
      if (a.f(triple, &tt, y, a.dum, a.rpar, a.ipar)) {
        *a.t = t;
        return failure(c, a);
      }
      if (triple[kTripleStepEvent] == 1) {
        *a.idid = kIdidStepEvent;
        last = true;
      }
    }

    // Time event reached, and the crossing functions by their signs.
    const bool crossingTest = a.nz != 0 || (c.basicI && c.basicI[kBasicIInline] != 0);
    const bool atTimeEvent = t >= nextTimeEvent(c);
    // A time event skips the crossing functions unless events are logged; then they run first and
    // the call ends afterwards.
    if (atTimeEvent && (!logging || !crossingTest)) last = true;
    else if (crossingTest) {
      triple[kTripleLevel] = 0;
      setStepPhase(c, 1);
      if (c.crossing) {
        double tt = t;
        if (c.crossing(triple, &tt, y, a.g, a.rpar, a.ipar)) {
          *a.t = t;
          return failure(c, a);
        }
        *a.crossingEvaluations += 1;
      }
      if (!logging) {
        for (int i = 0; i < a.nz; ++i) {
          // A zero on either side also counts as a crossing, and a root replaces a step-event
          // indicator set above.
          if (a.g[i] * a.gPrevious[i] <= 0.0) {
            *a.idid = kIdidRoot;
            last = true;
            break;
          }
        }
        setStepPhase(c, 2);
      } else {
        if (c.bifurcationInitializeScales) c.bifurcationInitializeScales(c.owner, a.nz, a.gPrevious, *a.t);
        if (c.bifurcationJRoot) c.bifurcationJRoot(c.owner, -1, a.nz);
        bool root = false;
        // When logging, the scan does not stop at the first root, so each crossing function that
        // changed sign is reported by index.
        for (int i = 0; i < a.nz; ++i) {
          if (a.g[i] * a.gPrevious[i] <= 0.0) {
            *a.idid = kIdidRoot;
            if (c.bifurcationJRoot) c.bifurcationJRoot(c.owner, i, a.nz);
            root = true;
            last = true;
          }
        }
        setStepPhase(c, 2);
        // The slight enlargement lets a positive time that falls short by rounding still count as
        // reaching the event.
        const double reach = 1.0000000000000222 * t;
        const bool nearTimeEvent = (c.timeEventState == 2 || c.timeEventState == 3) &&
                                   (reach >= c.nextTimeEvent || reach >= c.timeEventBound);
        if ((root || nearTimeEvent) && c.bifurcationIsApproaching)
          c.bifurcationIsApproaching(c.owner, a.nz, a.gPrevious, a.g, nullptr, nullptr, *a.t, t);
        if (c.bifurcationUpdateScales) c.bifurcationUpdateScales(c.owner, a.nz, a.gPrevious, *a.t);
      }
      if (atTimeEvent) last = true;
    }

    // Return at TOUT, a step event, a root or a time event; else the next step.
    if (last) {
      *a.t = t;
      info[kInfoStart] = 1;
      // This is the size of the last step only, which may differ from HMAX after a snap to an
      // event or TOUT.
      a.par[kParHu] = h;
      return 0;
    }
    *a.t = t;
  }
}

}  // namespace

// Driver of methods 11 to 14: fixed-step explicit Runge-Kutta of order 1 to 4 up to TOUT, stopping at crossings.
extern "C" int rpdof1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* par,
                       int* cnt, int* idid, double* dum, int* ldum, double* rpar, int* ipar, double* g,
                       double* gPrevious, int* nz, int* crossingEvaluations, double* tstart) {
  const Args a{f, *neq, t, y, *tout, info, par, cnt, idid, dum, *ldum, rpar, ipar, g, gPrevious, *nz,
               crossingEvaluations, *tstart};
  return run(*integratorContext(), a);
}
