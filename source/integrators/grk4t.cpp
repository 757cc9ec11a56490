// Four-stage linearly implicit one-step method of order 4(3): one Jacobian
// per step, one LU decomposition of I/(gamma h) - J per attempt, the time
// derivative from a difference quotient, and a short step to TOUT that the
// next call takes back.
//
// RWORK: TSAVE, the carried step, the direction, J (n x n), the iteration
// matrix (its first n entries hold YSAVE while a rewind is pending), then
// DY0, g, k1, k2, k3, k4.  IWORK: attempts, evaluations, Jacobians, LU
// decompositions, rejections, cut steps, rejected flag, rewind pending,
// validity of the start data, initialised, the callback triple, pivots.
#include <math.h>

#include "integrator_internal.h"
#include "integrator_tables.h"
#include "qil_linpack.h"

namespace {

using namespace integrators;

const char kDriverName[] = "RPDOR1";
const char kCoreName[] = "RPDOR2";
constexpr double kMinDelta = 9.99999977648258e-10;
constexpr double kMinWeight = 3.1622776601683794e-11;
constexpr int kAttemptLimit = 500;

enum {
  kIwAttempts = 0,
  kIwEvaluations = 1,
  kIwJacobians = 2,
  kIwDecompositions = 3,
  kIwRejections = 4,
  kIwCutSteps = 5,
  kIwRejected = 6,
  kIwRewind = 7,
  kIwValid = 8,
  kIwInitialised = 9,
  kIwTriple = 10,
  kIwPivots = 13,
};

// What IWORK(9) says is valid at the start of the step.
enum { kValidNothing = 0, kValidDerivative = 1, kValidJacobian = 2, kValidTimeDerivative = 3 };

struct Call {
  IntegratorRhs f;
  IntegratorOdeJacobian jac;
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
  double* rw;
  int* iw;
  double* rpar;
  int* ipar;
};

struct Work {
  double* tsave;
  double* carried;
  double* sigma;
  double* jac;
  double* lu;
  double* ysave;
  double* dy0;
  double* g;
  double* k1;
  double* k2;
  double* k3;
  double* k4;
  Work(double* rw, int n)
      : tsave(rw),
        carried(rw + 1),
        sigma(rw + 2),
        jac(rw + 3),
        lu(rw + 3 + n * n),
        ysave(rw + 3 + n * n),
        dy0(rw + 3 + 2 * n * n),
        g(dy0 + n),
        k1(dy0 + 2 * n),
        k2(dy0 + 3 * n),
        k3(dy0 + 4 * n),
        k4(dy0 + 5 * n) {}
};

double tolerance(const double* v, int i, bool vector) { return vector ? v[i] : v[0]; }

class Core {
 public:
  Core(IntegratorContext& c, const Call& a) : c_(c), a_(a), w_(a.rw, a.n), triple_(a.iw + kIwTriple) {}

  // 0 with IDID set, 1 when a callback aborted.
  int run();

 private:
  int rhs(double t, double* y, double* out) {
    double tt = t;
    return a_.f(triple_, &tt, y, out, a_.rpar, a_.ipar);
  }
  int jacobian(double t);
  int stages(double t, double h);
  // The weighted error norm of the stages; answers the IDID that ends the
  // call (-3, -2) or 0.
  int errorNorm(double* err);
  // Answers 1 when the model asks for a step event (IDID 5 set), -1 when
  // the query aborted.
  int stepEvent() {
    if (a_.info[kInfoStepEvents] != 1) return 0;
    triple_[kTripleStepEvent] = 1;
    if (rhs(*a_.t, a_.y, w_.k1)) return -1;
    if (triple_[kTripleStepEvent] == 1) {
      *a_.idid = kIdidStepEvent;
      return 1;
    }
    return 0;
  }

  IntegratorContext& c_;
  const Call& a_;
  const Work w_;
  int* triple_;
};

int Core::jacobian(double t) {
  const int n = a_.n;
  double* y = a_.y;
  if (a_.info[kInfoUserJacobian] == 0) {
    for (int i = 0; i < n; ++i) {
      double delta = 1e-7 * fabs(y[i]);
      if (delta < kMinDelta) delta = kMinDelta;
      delta = y[i] < 0.0 ? -delta : delta;
      const double saved = y[i];
      y[i] = saved + delta;
      double* column = w_.jac + (long)i * n;
      const int failed = rhs(t, y, column);
      y[i] = saved;
      if (failed) return 1;
      for (int r = 0; r < n; ++r) column[r] = (column[r] - w_.dy0[r]) / delta;
    }
    a_.iw[kIwEvaluations] += n;
  } else {
    for (long i = 0; i < (long)n * n; ++i) w_.jac[i] = 0.0;
    for (int i = 0; i < n; ++i) w_.g[i] = y[i];
    double tt = t;
    int ld = n;
    if (a_.jac && a_.jac(triple_, &tt, w_.g, w_.jac, &ld, a_.rpar, a_.ipar)) return 1;
  }
  a_.iw[kIwJacobians] += 1;
  a_.iw[kIwValid] = kValidJacobian;
  return 0;
}

int Core::stages(double t, double h) {
  using G = Grk4t;
  const int n = a_.n;
  const double gm = G::gamma;
  const double* y = a_.y;
  const double* dy0 = w_.dy0;
  const double* g = w_.g;
  double *k1 = w_.k1, *k2 = w_.k2, *k3 = w_.k3, *k4 = w_.k4;
  const int job = 0;
  for (int i = 0; i < n; ++i) k1[i] = dy0[i] / gm + g[i];
  dgesl_(w_.lu, &n, &n, a_.iw + kIwPivots, k1, &job);

  for (int i = 0; i < n; ++i) k4[i] = y[i] + G::c2 * k1[i];
  if (rhs(t + G::c2 * h, k4, k2)) return 1;
  for (int i = 0; i < n; ++i) k2[i] = k2[i] / gm + (G::c21 / h) * k1[i] + (G::d2 / gm) * g[i];
  dgesl_(w_.lu, &n, &n, a_.iw + kIwPivots, k2, &job);

  for (int i = 0; i < n; ++i) k4[i] = y[i] + gm * (G::a31 * k1[i] + G::a32 * k2[i]);
  if (rhs(t + G::c3 * h, k4, k3)) return 1;
  // f3 / gamma serves both the third and the fourth stage.
  for (int i = 0; i < n; ++i) {
    k4[i] = k3[i] / gm;
    k3[i] = k4[i] + (G::c31 * k1[i] + G::c32 * k2[i]) / h + (G::d3 / gm) * g[i];
  }
  dgesl_(w_.lu, &n, &n, a_.iw + kIwPivots, k3, &job);
  for (int i = 0; i < n; ++i)
    k4[i] = k4[i] + (G::c41 * k1[i] + G::c42 * k2[i] + G::c43 * k3[i]) / h + (G::d4 / gm) * g[i];
  dgesl_(w_.lu, &n, &n, a_.iw + kIwPivots, k4, &job);
  return 0;
}

int Core::errorNorm(double* err) {
  using G = Grk4t;
  const int n = a_.n;
  const bool vector = a_.info[kInfoVectorTol] == 1;
  double scale = 0.0, ssq = 1.0, largestWeight = 0.0;
  bool notANumber = false;
  for (int i = 0; i < n; ++i) {
    const double wi = tolerance(a_.rtol, i, vector) * fabs(a_.y[i]) + tolerance(a_.atol, i, vector);
    if (wi == 0.0) {
      a_.cnt[kCntWord12] = i + 1;
      a_.iw[kIwValid] = kValidNothing;
      return kIdidBadWeight;
    }
    if (wi > largestWeight) largestWeight = wi;
    const double ei =
        G::gamma * (G::e[0] * w_.k1[i] + G::e[1] * w_.k2[i] + G::e[2] * w_.k3[i] + G::e[3] * w_.k4[i]) / wi;
    const double ai = fabs(ei);
    if (ai != ai) {
      notANumber = true;  // the step is rejected
    } else if (ai > scale) {
      ssq = 1.0 + ssq * (scale / ai) * (scale / ai);
      scale = ai;
      a_.cnt[kCntWord12] = i + 1;
    } else if (ai != 0.0) {
      ssq = ssq + (ai / scale) * (ai / scale);
    }
  }
  *err = notANumber ? NAN : scale == 0.0 ? 0.0 : scale * sqrt(ssq / n);
  if (largestWeight < kMinWeight) {
    const double s = kMinWeight / largestWeight;
    const int count = vector ? n : 1;
    for (int i = 0; i < count; ++i) {
      a_.rtol[i] = a_.rtol[i] * s;
      a_.atol[i] = a_.atol[i] * s;
    }
    a_.par[kParWord6] = s;
    return kIdidTolTooSmall;
  }
  return 0;
}

int Core::run() {
  const int n = a_.n;
  int* iw = a_.iw;
  double& t = *a_.t;
  double* y = a_.y;
  const double tout = a_.tout;
  if (a_.info[kInfoStart] == 0) {
    *a_.idid = 0;
    *w_.sigma = tout - t >= 0.0 ? 1.0 : -1.0;
    *w_.carried = 0.0;
    for (int i = kIwAttempts; i <= kIwValid; ++i) iw[i] = 0;
  }
  const double sigma = *w_.sigma;
  const double tclose = 100 * kEps * fmax(fabs(t), fabs(tout));
  if (iw[kIwRewind] == 1) {
    t = *w_.tsave;
    for (int i = 0; i < n; ++i) y[i] = w_.ysave[i];
    iw[kIwRewind] = 0;
    triple_[kTripleSecond] = 0;
    triple_[kTripleStepEvent] = 0;
  }
  double H = 0.0;
  int attempts = 0;
  const bool useTstop = a_.info[kInfoUseTstop] == 1;
  const double tstop = a_.par[kParTstop];

  for (;;) {
    // Derivative at the step's start, unless still valid.
    if (iw[kIwValid] < kValidDerivative) {
      triple_[kTripleSecond] = 0;
      triple_[kTripleStepEvent] = 0;
      if (rhs(t, y, w_.dy0)) return 1;
      iw[kIwEvaluations] += 1;
      iw[kIwValid] = kValidDerivative;
    }
    if (fabs(tout - t) <= tclose) {
      // Euler extrapolation; the next call takes it back.
      *w_.tsave = t;
      for (int i = 0; i < n; ++i) w_.ysave[i] = y[i];
      const double dt = tout - t;
      for (int i = 0; i < n; ++i) y[i] = y[i] + dt * w_.dy0[i];
      t = tout;
      iw[kIwRewind] = 1;
      a_.par[kParHu] = 0.0;
      a_.par[kParH] = *w_.carried;
      a_.par[kParTcur] = tout;
      const int e = stepEvent();
      if (e < 0) return 1;
      if (e == 0) *a_.idid = kIdidInterpolated;
      return 0;
    }
    if (iw[kIwValid] < kValidJacobian && jacobian(t)) return 1;

    // First step size: the carried one, H0, or from the norms of J.
    if (H == 0.0) {
      H = *w_.carried;
      if (H == 0.0) {
        if (a_.info[kInfoH0Given] == 1) {
          H = sigma * fabs(a_.par[kParH0]);
        } else {
          double norm1 = 0.0, normInf = 0.0;
          for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += fabs(w_.jac[(long)j * n + i]);
            if (s > norm1) norm1 = s;
          }
          for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += fabs(w_.jac[(long)j * n + i]);
            if (s > normInf) normInf = s;
          }
          const double m = fmax(fabs(t), fabs(tout));
          H = sigma * fmax(1 / fmax(sqrt(norm1 * normInf), 100 / m), 10 * tclose);
        }
      }
    }
    // The limits that end a call before an attempt.
    auto limitsReached = [&]() {
      if (attempts > kAttemptLimit) {
        *a_.idid = kIdidTooManySteps;
        return true;
      }
      if (t + 0.1 * H == t) {
        *a_.idid = kIdidErrorTest;
        return true;
      }
      return false;
    };
    if (limitsReached()) return 0;

    for (;;) {
      // One attempt: H within HMAX and TSTOP, cut to reach TOUT.
      if (a_.info[kInfoHmaxGiven] == 1 && fabs(a_.par[kParHmax]) < fabs(H)) H = sigma * fabs(a_.par[kParHmax]);
      if (useTstop) {
        if ((t + H - tstop) * sigma > 0.0) H = tstop - t;
        else if ((t + 2 * H - tstop) * sigma > 0.0) H = (tstop - t) / 2;
      }
      const bool cut = fabs(tout - t) < fabs(H);
      const double h = cut ? tout - t : H;

      // Iteration matrix I/(gamma h) - J, factored; a singular one retries with 0.75 h.
      const double diagonal = 1 / (Grk4t::gamma * h);
      for (long i = 0; i < (long)n * n; ++i) w_.lu[i] = -w_.jac[i];
      for (int i = 0; i < n; ++i) w_.lu[(long)i * n + i] = diagonal - w_.jac[(long)i * n + i];
      int singular = 0;
      dgefa_(w_.lu, &n, &n, iw + kIwPivots, &singular);
      iw[kIwDecompositions] += 1;
      if (singular != 0) {
        H = 0.75 * h;
        if (limitsReached()) return 0;
        continue;
      }

      // Time derivative of f by a difference quotient, unless kept from a rejected attempt.
      if (iw[kIwValid] < kValidTimeDerivative) {
        const double delta = sigma * fmax(fabs(kMinDelta / h), 1e-7);
        if (rhs(t + h * delta, y, w_.g)) return 1;
        for (int i = 0; i < n; ++i) w_.g[i] = (w_.g[i] - w_.dy0[i]) / delta;
        iw[kIwEvaluations] += 1;
      } else {
        for (int i = 0; i < n; ++i) w_.g[i] = h * w_.g[i];
        iw[kIwValid] = kValidJacobian;
      }

      // The four stages and the error test of the embedded order-3 solution.
      if (stages(t, h)) return 1;
      iw[kIwEvaluations] += 3;

      double err = 0.0;
      const int stop = errorNorm(&err);
      if (stop != 0) {
        *a_.idid = stop;
        return 0;
      }

      // An error that is not a number is a failed test with the smallest
      // step factor.
      const bool notANumber = err != err;
      double fac = notANumber ? 2.5 : pow(err, 0.25) / 0.9;
      if (!notANumber && !(cut && err <= 1.0)) {
        fac = fmin(fmax(fac, 0.4), 2.5);
        if (iw[kIwRejected] == 1) fac = fmax(fac, 1.0);
      }

      // Rejected: a smaller H, the time derivative kept.
      if (notANumber || err > 1.0) {
        if (*w_.carried != 0.0) {
          iw[kIwAttempts] += 1;
          attempts += 1;
          iw[kIwRejections] += 1;
        }
        iw[kIwRejected] = 1;
        for (int i = 0; i < n; ++i) w_.g[i] = w_.g[i] / h;
        iw[kIwValid] = kValidTimeDerivative;
        H = h / fac;
        if (limitsReached()) return 0;
        continue;
      }

      // Accepted.
      iw[kIwAttempts] += 1;
      attempts += 1;
      a_.par[kParHu] = h;
      a_.par[kParTcur] = t + h;
      if (fabs(h) <= 0.2 * fabs(H)) {
        // A short step to TOUT: keep the point before it for the rewind.
        *w_.tsave = t;
        for (int i = 0; i < n; ++i) w_.ysave[i] = y[i];
        for (int i = 0; i < n; ++i) w_.g[i] = w_.g[i] / h;
        iw[kIwRewind] = 1;
        iw[kIwValid] = kValidTimeDerivative;
        *a_.idid = kIdidInterpolated;
      } else {
        iw[kIwRejected] = 0;
        *a_.idid = kIdidTout;
      }
      // New solution and the step size carried to the next step; then step event and the return tests.
      if (!cut) {
        t = t + h;
        H = h / fac;
        *w_.carried = H;
      } else {
        t = tout;
        *w_.carried = H;
        if (fabs(h) < fabs(H) * fac) *w_.carried = sigma * fmax(fabs(h) / fac, fabs(H) / 2.5);
        if (fabs(h) < 0.8 * fabs(H)) iw[kIwCutSteps] += 1;
      }
      a_.par[kParH] = *w_.carried;
      for (int i = 0; i < n; ++i)
        y[i] = y[i] + Grk4t::gamma * (Grk4t::m[0] * w_.k1[i] + Grk4t::m[1] * w_.k2[i] + Grk4t::m[2] * w_.k3[i] +
                                      Grk4t::m[3] * w_.k4[i]);
      if (iw[kIwRewind] == 0) iw[kIwValid] = kValidNothing;
      const int e = stepEvent();
      if (e < 0) return 1;
      if (e > 0) return 0;
      if (iw[kIwCutSteps] > 0.9 * iw[kIwAttempts] && iw[kIwCutSteps] > 10) {
        *a_.idid = kIdidTooManyOutputs;
        return 0;
      }
      if ((t - tout) * sigma + kEps > 0.0) return 0;
      if (a_.info[kInfoOneStep] == 1) {
        *a_.idid = kIdidStep;
        return 0;
      }
      break;
    }
  }
}

}  // namespace

// Driver of method 7: the four-stage linearly implicit Runge-Kutta method of order 4(3) for stiff ODEs.
extern "C" int rpdor1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
                       double* atol, double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum,
                       double* rpar, int* ipar, IntegratorOdeJacobian jac) {
  IntegratorContext& c = *integratorContext();
  const int n = *neq;
  auto refuse = [&](int text, const double* reals, int nReals, const int* ints, int nInts) {
    reportError(c, kDriverName, text, reals, nReals, ints, nInts);
    failingRoutine(c, kDriverName);
    info[kInfoStart] = -1;
    return 1;
  };
  if (info[kInfoStart] == -1) return refuse(21, nullptr, 0, nullptr, 0);
  const int switches[] = {kInfoStart,        kInfoVectorTol, kInfoOneStep, kInfoUseTstop,
                          kInfoUserJacobian, kInfoHmaxGiven, kInfoH0Given, kInfoStepEvents};
  for (int s : switches)
    if (!isSwitch(info[s])) return refuse(1, nullptr, 0, nullptr, 0);
  if (n <= 0) return refuse(2, nullptr, 0, &n, 1);
  const long long needReal = 2LL * n * n + 6LL * n + 3;
  if (*ldum < needReal) {
    const int v[2] = {needReal > 2147483647LL ? 2147483647 : (int)needReal, *ldum};
    return refuse(4, nullptr, 0, v, 2);
  }
  if (*lidum < n + 13) {
    const int v[2] = {n + 13, *lidum};
    return refuse(5, nullptr, 0, v, 2);
  }
  const bool vector = info[kInfoVectorTol] == 1;
  for (int i = 0; i < (vector ? n : 1); ++i) {
    if (rtol[i] < 0.0) return refuse(6, nullptr, 0, nullptr, 0);
    if (atol[i] < 0.0) return refuse(7, nullptr, 0, nullptr, 0);
    if (rtol[i] == 0.0 && atol[i] == 0.0) return refuse(13, nullptr, 0, nullptr, 0);
  }
  const bool first = info[kInfoStart] == 0;
  if (!first && idum[kIwInitialised] != 1) return refuse(28, nullptr, 0, nullptr, 0);
  const double tstop = par[kParTstop];
  const bool useTstop = info[kInfoUseTstop] == 1;
  if (useTstop && (*tout - *t) * (tstop - *tout) < 0.0) {
    const double v[2] = {tstop, *tout};
    return refuse(9, v, 2, nullptr, 0);
  }
  if (info[kInfoHmaxGiven] == 1 && par[kParHmax] == 0.0) return refuse(10, par + kParHmax, 1, nullptr, 0);
  if (first && info[kInfoH0Given] == 1 && par[kParH0] == 0.0) return refuse(12, nullptr, 0, nullptr, 0);
  const double sigma = dum[2];
  if (useTstop && (first ? (tstop - *t) * (*tout - *t) < 0.0 : (tstop - *t) * sigma < 0.0)) {
    const double v[2] = {tstop, *t};
    return refuse(15, v, 2, nullptr, 0);
  }
  if (!first && (*tout - *t) * sigma < 0.0) return refuse(27, tout, 1, nullptr, 0);
  if (first) idum[kIwInitialised] = 1;  // the initialisation entry itself does nothing

  const Call a{f, jac, n, t, y, *tout, info, rtol, atol, par, cnt, idid, dum, idum, rpar, ipar};
  Core core(c, a);
  if (core.run()) {
    failingRoutine(c, kCoreName);
    failingRoutine(c, kDriverName);
    info[kInfoStart] = -1;
    return 1;
  }
  info[kInfoStart] = *idid > 0 ? 1 : -1;
  cnt[kCntEvaluations] = idum[kIwEvaluations];
  cnt[kCntJacobians] = idum[kIwJacobians];
  cnt[kCntWord10] = idum[kIwDecompositions];
  cnt[kCntSteps] = idum[kIwAttempts] - idum[kIwRejections];
  cnt[kCntWord13] = idum[kIwRejections];
  return 0;
}
