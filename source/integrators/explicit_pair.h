// Driver and core shared by the two explicit Runge-Kutta pairs: integrate
// to TOUT or return after one step, with the continuation protocol of
// return indicators kept in IDUM.
//
// Indicators of the core: 1 start, -1 start in one-step mode, 2 continue /
// TOUT reached, -2 one step taken, 3 RTOL raised, 4 step limit, 5 pure
// relative error test impossible, 6 step too small, 7 too many output
// points.
//
// DUM: YP (n), H, HOLD, then the method's work vectors, then the RTOL and
// ATOL of the previous call.  IDUM: evaluations, calls with a too small
// output interval, started flag, saved start indicator, last indicator of
// the core, last indicator of the driver.
#ifndef EXPLICIT_PAIR_H
#define EXPLICIT_PAIR_H

#include <math.h>

#include "integrator_internal.h"

namespace integrators {

constexpr double kU26 = 26 * kEps;
constexpr double kMinRtol = 2 * kEps + 1e-14;
constexpr int kPairIdumLength = 6;
constexpr int kPairStepLimit = 500;
constexpr int kPairOutputLimit = 100;

enum { kIwEvaluations = 0, kIwKop = 1, kIwInit = 2, kIwJflag = 3, kIwKflag = 4, kIwLastIndicator = 5 };

struct PairCall {
  IntegratorRhs f;
  int n;
  double* t;
  double* y;
  double tout;
  int* info;
  double* rtol;
  double* atol;
  double* par;
  int* cnt;
  int* idid;
  double* dum;
  int ldum;
  int* idum;
  int lidum;
  double* rpar;
  int* ipar;
};

// Work-vector pointers of one call.
template <class M>
struct PairWork {
  double* yp;
  double* h;
  double* hold;
  double* vectors;  // M::kVectors vectors of n
  double* rtolPrevious;
  double* atolPrevious;

  PairWork(double* dum, int n)
      : yp(dum),
        h(dum + n),
        hold(dum + n + 1),
        vectors(dum + n + 2),
        rtolPrevious(dum + n + 2 + M::kVectors * n),
        atolPrevious(dum + n + 3 + M::kVectors * n) {}

  // The vector holding stage j (k1 is YP).
  double* stage(int j, int n) const { return M::kSlot[j] < 0 ? yp : vectors + M::kSlot[j] * n; }
  double* argument(int n) const { return vectors + M::kArgumentSlot * n; }
};

template <class M>
constexpr int pairDumLength(int n) {
  return n + 2 + M::kVectors * n + 2;
}

// One step of the pair from (t, y) with step h: the stages, the new
// solution in the argument vector and the error ratio max |e_i| / den_i
// (den_i = |y_i| + |ynew_i| + 2 atol/rtol).  Answers 1 when f aborted,
// 2 when a denominator is <= 0.
template <class M>
int pairStep(const PairCall& a, const PairWork<M>& w, double t, double h, double rtol, double atol, int* triple,
             double* ratio) {
  using Tab = typename M::Tab;
  const int n = a.n;
  double* arg = w.argument(n);
  for (int j = 1; j < Tab::kStages; ++j) {
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      bool any = false;
      for (int l = 0; l < j; ++l) {
        if (Tab::a[j][l] == 0.0) continue;
        const double term = Tab::a[j][l] * w.stage(l, n)[i];
        s = any ? s + term : term;
        any = true;
      }
      arg[i] = a.y[i] + h * s;
    }
    double tj = t + Tab::c[j] * h;
    if (a.f(triple, &tj, arg, w.stage(j, n), a.rpar, a.ipar)) return 1;
  }
  if (!M::kLastStageIsSolution) {
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      bool any = false;
      for (int j = 0; j < Tab::kStages; ++j) {
        if (Tab::b[j] == 0.0) continue;
        const double term = Tab::b[j] * w.stage(j, n)[i];
        s = any ? s + term : term;
        any = true;
      }
      arg[i] = a.y[i] + h * s;
    }
  }
  double worst = 0.0;
  const double floorTerm = 2 * atol / rtol;
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    bool any = false;
    for (int j = 0; j < Tab::kStages; ++j) {
      if (M::kErrorWeight[j] == 0.0) continue;
      const double term = M::kErrorWeight[j] * w.stage(j, n)[i];
      s = any ? s + term : term;
      any = true;
    }
    const double e = M::kErrorTimesH ? h * s : s;
    const double den = fabs(a.y[i]) + fabs(arg[i]) + floorTerm;
    if (den <= 0.0) return 2;
    const double r = fabs(e) / den;
    // A ratio that is not a number stays so: the caller rejects it.
    if (r > worst || r != r) worst = (worst != worst) ? worst : r;
  }
  *ratio = worst;
  return 0;
}

// The core: answers 0 with the indicator set, 1 after a reported error or
// an aborted callback.
template <class M>
int pairCore(IntegratorContext& c, const PairCall& a, int* indicator) {
  const char* name = M::kCoreName;
  const int n = a.n;
  int* iw = a.idum;
  int triple[3] = {0, 0, 0};
  *a.idid = 0;
  if (n < 1) {
    report1i(c, name, 2, n);
    return 1;
  }
  // DUM and IDUM are checked against the layout: a short array is refused.
  if (a.ldum < pairDumLength<M>(n)) {
    report2i(c, name, 4, pairDumLength<M>(n), a.ldum);
    return 1;
  }
  if (a.lidum < kPairIdumLength) {
    report2i(c, name, 5, kPairIdumLength, a.lidum);
    return 1;
  }
  if (a.rtol[0] < 0.0) {
    reportError(c, name, 6);
    return 1;
  }
  if (a.atol[0] < 0.0) {
    reportError(c, name, 7);
    return 1;
  }
  const PairWork<M> w(a.dum, n);
  int ind = *indicator;

  // Continuation protocol.
  if (ind != 1 && ind != -1) {
    if (*a.t == a.tout && iw[kIwKflag] != 3) {
      report1d(c, name, 25, *a.t);
      return 1;
    }
    if (ind == 2 || ind == -2) {
      const int kflag = iw[kIwKflag];
      if (kflag == 3 || iw[kIwInit] == 0) {
        ind = iw[kIwJflag];
      } else if (kflag == 4) {
        iw[kIwEvaluations] = 0;
      } else if ((kflag == 5 && a.atol[0] == 0.0) ||
                 (kflag == 6 && a.rtol[0] <= *w.rtolPrevious && a.atol[0] <= *w.atolPrevious)) {
        report1d(c, name, 21, *a.t);
        return 1;
      }
    } else if (ind == 3) {
      ind = iw[kIwJflag];
    } else if (ind == 4) {
      iw[kIwEvaluations] = 0;
      ind = iw[kIwJflag];
    } else if (ind == 5 && a.atol[0] > 0.0) {
      ind = iw[kIwJflag];
    } else {
      report1d(c, name, 21, *a.t);
      return 1;
    }
  }

  iw[kIwJflag] = ind;
  iw[kIwKflag] = 0;
  *w.rtolPrevious = a.rtol[0];
  *w.atolPrevious = a.atol[0];
  auto finish = [&](int result) {
    *indicator = result;
    iw[kIwKflag] = result;
    return 0;
  };
  if (a.rtol[0] < kMinRtol) {
    a.rtol[0] = kMinRtol;
    return finish(3);
  }
  const double rtol = a.rtol[0];
  const double atol = a.atol[0];
  const bool oneStep = ind < 1;
  double& t = *a.t;
  double* y = a.y;
  double* yp = w.yp;
  double& h = *w.h;

  if (ind == 1 || ind == -1) {
    c.stageReinit = 0;
    iw[kIwInit] = 0;
    iw[kIwKop] = 0;
    if (a.f(triple, &t, y, yp, a.rpar, a.ipar)) return 1;
    iw[kIwEvaluations] = 1;
    if (t == a.tout) return finish(2);
  }
  if (iw[kIwInit] == 0) {
    // Initial step from the derivative and the tolerances.
    h = fabs(a.tout - t);
    bool anyTolerance = false;
    for (int i = 0; i < n; ++i) {
      const double tol = rtol * fabs(y[i]) + atol;
      if (tol > 0.0) {
        anyTolerance = true;
        const double ypi = fabs(yp[i]);
        if (pow(h, M::kOrder) * ypi > tol) h = pow(tol / ypi, M::kExponent);
      }
    }
    if (!anyTolerance) h = 0.0;
    h = fmax(h, kU26 * fmax(fabs(t), fabs(a.tout - t)));
    iw[kIwInit] = 1;
    iw[kIwJflag] = ind < 0 ? -2 : 2;
  }

  h = withSign(h, a.tout - t);
  if (fabs(h) >= 2 * fabs(a.tout - t)) {
    iw[kIwKop] += 1;
    if (iw[kIwKop] >= kPairOutputLimit) {
      iw[kIwKop] = 0;
      return finish(7);
    }
  }

  if (fabs(a.tout - t) <= kU26 * fabs(t)) {
    // Too close to step: one Euler step.
    const double dt = a.tout - t;
    for (int i = 0; i < n; ++i) y[i] = y[i] + dt * yp[i];
    double tt = a.tout;
    if (a.f(triple, &tt, y, yp, a.rpar, a.ipar)) return 1;
    iw[kIwEvaluations] += 1;
    t = a.tout;
    return finish(2);
  }

  bool firstStep = true;
  double errPrevious = 0.0;
  int steps = 0;
  for (;;) {
    const double hmin = kU26 * fabs(t);
    const double dt = a.tout - t;
    bool endsInterval = false;
    if (fabs(dt) < 2 * fabs(h)) {
      if (fabs(dt) <= fabs(h) / 0.9) {
        h = dt;
        endsInterval = true;
      } else {
        h = dt / 2;
      }
    }
    bool rejected = false;
    double err;
    for (;;) {
      if (steps >= kPairStepLimit) return finish(4);
      double ratio = 0.0;
      const int r = pairStep<M>(a, w, t, h, rtol, atol, triple, &ratio);
      if (r == 1) return 1;
      iw[kIwEvaluations] += M::kStageEvaluations;
      if (r == 2) return finish(5);
      err = (2 / rtol) * fabs(h) * ratio;
      if (err <= 1.0) break;
      // Rejected; an error that is not a number takes the smallest factor.
      if (err < M::kRejectLimit) h = 0.9 * h / pow(err, M::kExponent);
      else h = 0.1 * h;
      endsInterval = false;
      rejected = true;
      if (fabs(h) <= hmin) return finish(6);
    }

    // Accepted.
    t = t + h;
    const double* ynew = w.argument(n);
    for (int i = 0; i < n; ++i) y[i] = ynew[i];
    if (M::kLastStageIsSolution) {
      const double* klast = w.stage(M::Tab::kStages - 1, n);
      for (int i = 0; i < n; ++i) yp[i] = klast[i];
    } else {
      if (a.f(triple, &t, y, yp, a.rpar, a.ipar)) return 1;
      iw[kIwEvaluations] += 1;
    }

    double factor;
    const double errFloored = fmax(err, M::kErrorFloor);
    if (firstStep) {
      factor = err <= M::kErrorFloor ? M::kFirstGrowth : 0.9 / pow(err, M::kExponent);
    } else {
      const double z = -0.1 * log10(rtol);
      factor = pow((z / errFloored) * (errPrevious / errFloored), M::kExponent) * fabs(h) / fabs(*w.hold);
      if (factor > 10.0) factor = 10.0;
    }
    if (rejected && factor > 1.0) factor = 1.0;
    firstStep = false;
    *w.hold = h;
    errPrevious = errFloored;
    h = withSign(fmax(factor * fabs(h), hmin), h);
    a.cnt[kCntSteps] += 1;
    steps += 1;

    if (a.info[kInfoStepEvents] == 1) {
      triple[kTripleStepEvent] = 1;
      double* scratch = w.stage(1, n);
      if (a.f(triple, &t, y, scratch, a.rpar, a.ipar)) return 1;
      if (triple[kTripleStepEvent] == 1) {
        *a.idid = kIdidStepEvent;
        if (!oneStep) {
          if (endsInterval) t = a.tout;
          return finish(2);
        }
        return finish(-2);
      }
      triple[kTripleSecond] = 0;
      triple[kTripleStepEvent] = 0;
    }
    if (endsInterval) {
      t = a.tout;
      return finish(2);
    }
    if (oneStep) return finish(-2);
  }
}

template <class M>
int pairDriver(IntegratorContext& c, const PairCall& a) {
  int* info = a.info;
  auto fail = [&](const char* routine) {
    failingRoutine(c, routine);
    info[kInfoStart] = -1;
    return 1;
  };
  if (info[kInfoStart] == -1) {
    report1d(c, M::kDriverName, 21, *a.t);
    return fail(M::kDriverName);
  }
  if (!isSwitch(info[kInfoStart]) || !isSwitch(info[kInfoOneStep]) || !isSwitch(info[kInfoStepEvents])) {
    reportError(c, M::kDriverName, 1);
    return fail(M::kDriverName);
  }
  int indicator;
  if (info[kInfoStart] == 0) {
    a.cnt[kCntSteps] = 0;
    indicator = info[kInfoOneStep] == 1 ? -1 : 1;
  } else {
    indicator = a.lidum >= kPairIdumLength ? a.idum[kIwLastIndicator] : 0;
    if (info[kInfoOneStep] == 0) {
      if (indicator == 6 || indicator == 7) indicator = 2;
    } else if (indicator == 2 || indicator == 6 || indicator == 7) {
      indicator = -2;
    }
  }
  if (pairCore<M>(c, a, &indicator)) {
    failingRoutine(c, M::kCoreName);
    return fail(M::kDriverName);
  }
  const PairWork<M> w(a.dum, a.n);
  a.par[kParHu] = *w.hold;
  a.par[kParH] = *w.h;
  a.cnt[kCntEvaluations] = a.idum[kIwEvaluations];
  a.idum[kIwLastIndicator] = indicator;
  if (a.idum[kIwInit] == 1) info[kInfoStart] = 1;
  int idid = *a.idid;
  switch (indicator) {
    case 2: if (idid != kIdidStepEvent) idid = kIdidTout; break;
    case -2: if (idid != kIdidStepEvent) idid = kIdidStep; break;
    case 3: idid = kIdidTolTooSmall; break;
    case 4: idid = kIdidTooManySteps; break;
    case 5: idid = kIdidBadWeight; break;
    case 6: idid = kIdidErrorTest; break;
    case 7: idid = kIdidTooManyOutputs; break;
    default: break;
  }
  *a.idid = idid;
  if (idid < 0) info[kInfoStart] = -1;
  return 0;
}

}  // namespace integrators

#endif

namespace integrators {

// True when every stage a weight or a later stage reads still sits in its
// vector: the slot of a stage is not reused before its last reader.
template <class M>
constexpr bool pairSlotsSound() {
  using Tab = typename M::Tab;
  for (int j = 1; j < Tab::kStages; ++j)
    for (int l = 0; l < j; ++l) {
      if (Tab::a[j][l] == 0.0) continue;
      for (int m = l + 1; m < j; ++m)
        if (M::kSlot[m] == M::kSlot[l]) return false;
    }
  for (int l = 0; l < Tab::kStages; ++l) {
    if (Tab::b[l] == 0.0 && M::kErrorWeight[l] == 0.0) continue;
    for (int m = l + 1; m < Tab::kStages; ++m)
      if (M::kSlot[m] == M::kSlot[l]) return false;
  }
  for (int l = 0; l < Tab::kStages; ++l)
    if (M::kSlot[l] == M::kArgumentSlot) return false;
  return true;
}

}  // namespace integrators
