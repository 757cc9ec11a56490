// Extrapolation method for index-2 systems of the mechanical kind: the
// half-explicit midpoint rule (started by a half-explicit Euler substep,
// finished by smoothing) extrapolated in h^2, order and step by work per
// unit step, the multipliers solved at every substep and the solution
// projected onto all constraints after every accepted step.
//
// Y holds NX states, NL multipliers (index-2 constraints, met at every
// substep) and NU projection unknowns (further constraints, met by the
// projection only).  RWORK: the tableau (KM rows of 2 NX + NL), AM (NEQ x
// NEQ), GM (NX x (NL + NU)), SM = C B (NL x NL, then its LU), SCAL (NX) and
// four vectors of NEQ.  IWORK: the pivots.  What lasts between calls is in
// the context's state record.
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "integrator_internal.h"
#include "qil_linpack.h"

using namespace integrators;

namespace {

const char kName[] = "RPDAE1";
const char kColumnFailed[] = "Failed to evaluate model for ODE-Jacobian";

constexpr int kNj[kMexxColumns] = {2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48};
constexpr int kStepCountLimit = 499;
constexpr int kRejectionLimit = 20;

// Request flags of a model call.
enum { kWantDerivatives = 0, kWantIndex2 = 1, kWantProjection = 2 };

int clampInt(int64_t v) { return v > INT_MAX ? INT_MAX : (int)v; }

// Outcome of the projection.
enum { kProjected = 0, kProjectionFailed = 1, kProjectionSingular = 2, kProjectionAbort = 3 };
// Outcome of a substep.
enum { kSubstepDone = 0, kSubstepFailed = 1, kSubstepAbort = 2 };
// How a macro step ended.
enum class Step { Accepted, Restart, Return };

class Mexx {
 public:
  Mexx(IntegratorContext& c, IntegratorMexxModel model, int* sizes, double* t, double* y, double* yp, double tout,
       int* info, double* rtol, double* atol, double* par, int* cnt, int* idid, double* rw, int lrw, int* iw, int liw,
       double* rpar, int* ipar, IntegratorOdeJacobian jac)
      : c_(c),
        s_(c.mexx),
        model_(model),
        nx_(sizes[0]),
        nl_(sizes[1]),
        nu_(sizes[2]),
        t_(t),
        y_(y),
        yp_(yp),
        tout_(tout),
        info_(info),
        rtol_(rtol),
        atol_(atol),
        par_(par),
        cnt_(cnt),
        idid_(idid),
        rw_(rw),
        lrw_(lrw),
        iw_(iw),
        liw_(liw),
        rpar_(rpar),
        ipar_(ipar),
        jac_(jac) {}
  int run();  // the driver

 private:
  // Tolerances of state i.
  double rtol(int i) const { return s_.itol == 1 ? rtol_[i] : rtol_[0]; }
  double atol(int i) const { return s_.itol == 1 ? atol_[i] : atol_[0]; }
  double& tab(int row, int entry) { return tab_[(int64_t)entry * s_.km + row]; }
  double& am(int i, int j) { return am_[(int64_t)j * neq_ + i]; }
  double& gm(int i, int j) { return gm_[(int64_t)j * nx_ + i]; }
  double& sm(int i, int j) { return sm_[(int64_t)j * ldsm_ + i]; }

  int inputError(int text, const double* reals = nullptr, int nReals = 0, const int* ints = nullptr, int nInts = 0) {
    reportError(c_, kName, text, reals, nReals, ints, nInts);
    failingRoutine(c_, kName);
    info_[kInfoStart] = -1;
    return 1;
  }
  // One model call; answers 1 on an abort.
  int evaluate(double t, double* y, double* out, int derivatives, int index2, int projection) {
    int request[3] = {derivatives, index2, projection};
    double tt = t;
    s_.evaluations += 1;
    return model_(triple_, request, &tt, y, out);
  }
  void statistics() {
    cnt_[kCntEvaluations] = s_.evaluations;
    cnt_[kCntJacobians] = s_.jacobians;
    cnt_[kCntSteps] = clampInt(s_.steps);
    cnt_[kCntWord13] = s_.rejected;
    cnt_[kCntWord14] = s_.failedIterations;
  }
  int finish(int idid, int answer) {
    *idid_ = idid;
    if (idid < 0) info_[kInfoStart] = -1;
    if (answer != 0) failingRoutine(c_, kName);
    statistics();
    return answer;
  }

  int initialise();
  int rpdae2();
  Step macroStep(int* answer);
  bool countRejection();
  bool monitorRejection(int* answer);
  int rpdae3(double t, double* yv);
  int rpdae4(int j, double t, double h);
  int rpdae5(double* yb, double* ym, double tm, double* yn, double tn, double hs);
  double rpdae6(const double* v);
  // Term of state i in the weighted norm.
  double weighted(int i, double v) const;
  int rpdae7(double t, double* yv);
  // Simplified-Newton convergence rule; answers 1 converged, -1 failed, 0
  // go on.
  int newtonTest(int it, double cnorm, double tol);
  bool factorSm();

  IntegratorContext& c_;
  IntegratorMexxState& s_;
  IntegratorMexxModel model_;
  int nx_, nl_, nu_, neq_ = 0, ldsm_ = 1, row_ = 0;
  double* t_;
  double* y_;
  double* yp_;
  double tout_;
  int* info_;
  double* rtol_;
  double* atol_;
  double* par_;
  int* cnt_;
  int* idid_;
  double* rw_;
  int lrw_;
  int* iw_;
  int liw_;
  double* rpar_;
  int* ipar_;
  IntegratorOdeJacobian jac_;
  int triple_[3] = {0, 0, 0};
  double* tab_ = nullptr;
  double* am_ = nullptr;
  double* gm_ = nullptr;
  double* sm_ = nullptr;
  double* scal_ = nullptr;
  double* v_[4] = {nullptr, nullptr, nullptr, nullptr};
};

double Mexx::weighted(int i, double v) const {
  const double q = fabs(v) / (rtol(i) * scal_[i] + atol(i));
  return q > 1e20 ? 1e40 : q * q / nx_;
}

// Weighted root-mean-square norm over the NX states.
double Mexx::rpdae6(const double* v) {
  double sum = 0.0;
  for (int i = 0; i < nx_; ++i) sum = sum + weighted(i, v[i]);
  return sqrt(sum);
}

int Mexx::newtonTest(int it, double cnorm, double tol) {
  int verdict = 0;
  if (it == 1) {
    if (s_.faccon * cnorm <= tol) verdict = 1;
  } else {
    const double theta = cnorm / s_.cnold;
    if (!(theta < 1.0)) {
      verdict = -1;
    } else if (pow(theta, 15 - it) / (1.0 - theta) * cnorm > tol) {
      verdict = -1;
    } else {
      s_.faccon = theta / (1.0 - theta);
      if (s_.faccon * cnorm <= tol) verdict = 1;
    }
  }
  s_.cnold = fmax(cnorm, 1e-14);
  return verdict;
}

bool Mexx::factorSm() {
  if (nl_ == 0) return true;
  int n = nl_, ld = ldsm_, info = 0;
  dgefa_(sm_, &ld, &n, iw_, &info);
  return info == 0;
}

// Difference Jacobian: the derivatives by the multipliers and the two
// constraint groups by the states.
int Mexx::rpdae7(double t, double* yv) {
  double* f0 = v_[2];
  double* f = v_[0];
  if (evaluate(t, yv, f0, 1, 1, 1)) return 1;
  if (c_.basicI) c_.basicI[kBasicIInJacobian] = 1;
  int answer = 0;
  for (int j = nx_; j < nx_ + nl_ && answer == 0; ++j) {
    const double ysave = yv[j];
    double del = sqrt(1e-14 * fmax(1e-5, fabs(ysave)));
    int attempt = 1;
    for (;; ++attempt) {
      yv[j] = ysave + del;
      const int r = evaluate(t, yv, f, 2, 0, 0);
      yv[j] = ysave;
      if (r == 0) break;
      if (c_.message) c_.message(c_.owner, kColumnFailed);
      if (attempt == 4) {
        answer = 1;
        break;
      }
      del = -del / 5.0;
    }
    if (answer) break;
    for (int i = 0; i < nx_; ++i) am(i, j) = (f[i] - f0[i]) / del;
  }
  for (int i = 0; i < nx_ && answer == 0; ++i) {
    const double ysave = yv[i];
    const double del = sqrt(1e-14 * fmax(1e-5, fabs(ysave)));
    yv[i] = ysave + del;
    const int r = evaluate(t, yv, f, 0, 1, 1);
    yv[i] = ysave;
    if (r) {
      answer = 1;
      break;
    }
    for (int l = nx_; l < neq_; ++l) am(l, i) = (f[l] - f0[l]) / del;
  }
  if (c_.basicI) c_.basicI[kBasicIInJacobian] = 0;
  return answer;
}

// Jacobian, SM = C B and the projection of the states of yv onto the
// constraints at t.
int Mexx::rpdae3(double t, double* yv) {
  if (info_[kInfoUserJacobian] == 1) {
    int triple[3] = {7, 0, 0};
    double tt = t;
    int ld = neq_;
    if (jac_(triple, &tt, yv, am_, &ld, rpar_, ipar_)) return kProjectionAbort;
  } else if (rpdae7(t, yv)) {
    return kProjectionAbort;
  }
  s_.jacobians += 1;
  const int nx = nx_, nl = nl_, nu = nu_;
  for (int i = 0; i < nl; ++i)
    for (int j = 0; j < nl; ++j) {
      double sum = 0.0;
      for (int l = 0; l < nx; ++l) sum = sum + am(nx + i, l) * am(l, nx + j);
      sm(i, j) = sum;
    }
  double* f = v_[0];
  double* ev = v_[2];
  double* z = v_[3];
  if (nu > 0) {
    // [[I, B, P'], [C, 0, 0], [P, 0, 0]] and GM = [B, P'].
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < nl; ++j) gm(i, j) = am(i, nx + j);
      for (int j = 0; j < nu; ++j) gm(i, nl + j) = am(nx + nl + j, i);
    }
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < nx; ++j) am(i, j) = i == j ? 1.0 : 0.0;
      for (int j = 0; j < nl + nu; ++j) am(i, nx + j) = gm(i, j);
    }
    for (int i = nx; i < neq_; ++i)
      for (int j = nx; j < neq_; ++j) am(i, j) = 0.0;
    int n = neq_, info = 0;
    dgefa_(am_, &n, &n, iw_, &info);
    if (info != 0) return kProjectionSingular;
    memcpy(ev, yv, sizeof(double) * neq_);
    for (int i = 0; i < neq_; ++i) z[i] = i < nx ? yv[i] : 0.0;
    s_.faccon = 100000.0;
    int verdict = 0;
    for (int it = 1; verdict == 0; ++it) {
      memcpy(ev, z, sizeof(double) * nx);
      if (evaluate(t, ev, f, 0, 1, 1)) return kProjectionAbort;
      for (int i = 0; i < nx; ++i) {
        double sum = 0.0;
        for (int j = 0; j < nl + nu; ++j) sum = sum + gm(i, j) * z[nx + j];
        f[i] = z[i] - yv[i] + sum;
      }
      int job = 0;
      dgesl_(am_, &n, &n, iw_, f, &job);
      for (int i = 0; i < neq_; ++i) z[i] = z[i] - f[i];
      verdict = newtonTest(it, rpdae6(f), 0.1);
    }
    if (verdict < 0) return kProjectionFailed;
    memcpy(yv, z, sizeof(double) * nx);
    return factorSm() ? kProjected : kProjectionSingular;
  }
  if (!factorSm()) return kProjectionSingular;
  if (nl == 0) return kProjected;
  memcpy(ev, yv, sizeof(double) * neq_);
  s_.faccon = 100000.0;
  int verdict = 0;
  for (int it = 1; verdict == 0; ++it) {
    if (evaluate(t, ev, f, 0, 1, 0)) return kProjectionAbort;
    double* mu = f + nx;
    int n = nl, ld = ldsm_, job = 0;
    dgesl_(sm_, &ld, &n, iw_, mu, &job);
    for (int i = 0; i < nx; ++i) {
      double sum = 0.0;
      for (int j = 0; j < nl; ++j) sum = sum + am(i, nx + j) * mu[j];
      f[i] = sum;
      ev[i] = ev[i] - sum;
    }
    verdict = newtonTest(it, rpdae6(f), 0.1);
  }
  if (verdict < 0) return kProjectionFailed;
  memcpy(yv, ev, sizeof(double) * nx);
  return kProjected;
}

// One half-explicit substep: yn from yb with the derivative at ym (whose
// multipliers are solved so that yn meets the index-2 constraints).
int Mexx::rpdae5(double* yb, double* ym, double tm, double* yn, double tn, double hs) {
  const int nx = nx_, nl = nl_;
  double* f = v_[0];
  s_.faccon = pow(fmax(s_.faccon, 1e-14), 0.8);
  memcpy(ym + nx, yb + nx, sizeof(double) * nl);
  if (evaluate(tm, ym, f, 1, 0, 0)) return kSubstepAbort;
  for (int i = 0; i < nx; ++i) yn[i] = yb[i] + hs * f[i];
  if (nl == 0) return kSubstepDone;
  for (int it = 1;; ++it) {
    if (evaluate(tn, yn, f, 0, 1, 0)) return kSubstepAbort;
    double* g = f + nx;
    int n = nl, ld = ldsm_, job = 0;
    dgesl_(sm_, &ld, &n, iw_, g, &job);
    for (int j = 0; j < nl; ++j) ym[nx + j] = ym[nx + j] - g[j] / hs;
    if (evaluate(tm, ym, f, 2, 0, 0)) return kSubstepAbort;
    // The correction's norm as it is applied: F stays the derivative.
    double sum = 0.0;
    for (int i = 0; i < nx; ++i) {
      const double d = yb[i] + hs * f[i] - yn[i];
      yn[i] = yn[i] + d;
      sum = sum + weighted(i, d);
    }
    const int verdict = newtonTest(it, sqrt(sum), 0.01);
    if (verdict > 0) return kSubstepDone;
    if (verdict < 0) return kSubstepFailed;
  }
}

// Column j (1-based) of the tableau for the macro step h from t; answers 1
// on an abort.  An abandoned column sets ATOV.
int Mexx::rpdae4(int j, double t, double h) {
  const int nx = nx_, nl = nl_, ne = nx + nl;
  const int nj = kNj[j - 1];
  const double hs = h / nj;
  double* prev = v_[1];
  double* cur = v_[2];
  double* next = v_[3];
  memcpy(prev, y_, sizeof(double) * neq_);
  memcpy(cur, y_, sizeof(double) * neq_);
  memcpy(next, y_, sizeof(double) * neq_);
  s_.faccon = 100000.0;
  auto abandon = [&](bool failedIteration) {
    if (failedIteration) s_.failedIterations += 1;
    s_.reject = 1;
    s_.atov = 1;
    s_.rejectedInRow += 1;
    s_.h = s_.h * s_.safe3;
  };
  int r = rpdae5(y_, cur, t, next, t + hs, hs);
  if (r == kSubstepAbort) return 1;
  if (r == kSubstepFailed) {
    abandon(true);
    return 0;
  }
  for (int m = 1; m <= nj; ++m) {
    double* old = prev;
    prev = cur;
    cur = next;
    next = old;
    memcpy(next + nx, cur + nx, sizeof(double) * nl);
    r = rpdae5(prev, cur, t + m * hs, next, t + (m + 1) * hs, 2.0 * hs);
    if (r == kSubstepAbort) return 1;
    if (r == kSubstepFailed) {
      abandon(true);
      return 0;
    }
    if (m == 1 && j <= 2) {
      double* d = v_[0];
      for (int i = 0; i < nx; ++i) d[i] = next[i] - 2.0 * cur[i] + prev[i];
      const double del2 = rpdae6(d);
      for (int i = 0; i < nx; ++i) d[i] = cur[i] - prev[i];
      const double del1 = rpdae6(d);
      if (del2 > 2.0 * del1) {
        abandon(false);
        return 0;
      }
    }
  }
  // Smoothing, and the last derivative evaluation (still in the output).
  const double* f = v_[0];
  const int row = j - 1;
  for (int i = 0; i < nx; ++i) tab(row, i) = (prev[i] + 2.0 * cur[i] + next[i]) / 4.0;
  for (int i = nx; i < ne; ++i) tab(row, i) = cur[i];
  for (int i = 0; i < nx; ++i) tab(row, ne + i) = f[i];
  const int width = 2 * nx + nl;
  for (int i = j; i >= 2; --i) {
    const double ratio = (double)kNj[j - 1] / kNj[i - 2];
    const double fac = ratio * ratio - 1.0;
    for (int e = 0; e < width; ++e) tab(i - 2, e) = tab(i - 1, e) + (tab(i - 1, e) - tab(i - 2, e)) / fac;
  }
  for (int i = 0; i < nx; ++i) scal_[i] = fmax(fmax(fabs(tab(0, i)), fabs(tab(row, i))), atol(i) / rtol(i));
  s_.kc = j;
  if (j < 2) return 0;
  double* d = v_[0];
  for (int i = 0; i < nx; ++i) d[i] = tab(0, i) - tab(1, i);
  double err = rpdae6(d);
  // An error that is not a number fails the test with the smallest step.
  if (err != err) err = HUGE_VAL;
  s_.err = err;
  if (j >= 3 && err >= s_.errold) {
    abandon(false);
    return 0;
  }
  s_.errold = fmax(err, 0.8);
  const double expo = 1.0 / (2 * j - 2);
  const double facmin = pow(s_.fac1, expo);
  double fac = fmin(s_.fac2 / facmin, fmax(facmin, pow(err / s_.safe1, expo) / s_.safe2));
  s_.hh[j - 1] = fmin(h / fac, s_.hmax);
  s_.w[j - 1] = s_.a[j - 1] / s_.hh[j - 1];
  return 0;
}

bool Mexx::countRejection() {
  s_.rejectedInRow += 1;
  return s_.rejectedInRow > kRejectionLimit;
}

// Rejection by the convergence monitor; answers true when the call ends.
bool Mexx::monitorRejection(int* answer) {
  int k = s_.k < s_.kc ? s_.k : s_.kc;
  if (k > 2 && s_.w[k - 2] < 0.9 * s_.w[k - 1]) k = k - 1;
  if (k < 2) k = 2;
  s_.k = k;
  s_.rejected += 1;
  if (countRejection()) {
    *answer = finish(kIdidErrorTest, 0);
    return true;
  }
  s_.h = s_.hh[k - 1];
  s_.last = 0;
  s_.reject = 1;
  return false;
}

Step Mexx::macroStep(int* answer) {
  IntegratorMexxState& s = s_;
  const double t = *t_;
  s.atov = 0;
  if (tout_ - t <= 1e-14) {
    *answer = finish(kIdidTout, 0);
    return Step::Return;
  }
  s.h = fmin(fmin(s.h, tout_ - t), s.hmax);
  s.last = s.h >= tout_ - t - 1e-14 ? 1 : 0;
  auto projectionFailure = [&](int r) {
    if (r == kProjectionAbort)
      *answer = finish(kIdidResidualFatal, 1);
    else if (r == kProjectionSingular)
      *answer = finish(kIdidSingular, 1);
    else
      *answer = finish(kIdidCorrector, 0);
    return Step::Return;
  };
  const double h = s.h;
  bool accepted = false;
  bool tryNext = false;  // hope for convergence in column K + 1
  // First or last step: columns 1 to K until the error test passes.
  if (s.steps == 0 || s.last) {
    if (s.steps == 0) {
      const int r = rpdae3(t, y_);
      if (r != kProjected) return projectionFailure(r);
    }
    s.steps += 1;
    for (int j = 1; j <= s.k && !accepted; ++j) {
      if (rpdae4(j, t, h)) {
        *answer = finish(kIdidResidualFatal, 1);
        return Step::Return;
      }
      if (s.atov) break;
      if (j > 1 && s.err <= 1.0) accepted = true;
    }
    if (!accepted && !s.atov) tryNext = true;
  } else {
    // Other steps: columns up to K - 1, then column K unless the estimate already decides.
    s.steps += 1;
    if (s.steps > kStepCountLimit) {
      *answer = finish(kIdidTooManySteps, 0);
      return Step::Return;
    }
    for (int j = 1; j <= s.k - 1 && !s.atov; ++j)
      if (rpdae4(j, t, h)) {
        *answer = finish(kIdidResidualFatal, 1);
        return Step::Return;
      }
    if (!s.atov) {
      bool computeK = false;
      if (s.k == 2 || s.reject) {
        computeK = true;
      } else if (s.err <= 1.0) {
        accepted = true;
      } else if (s.err > (double)(kNj[s.k - 1] * kNj[s.k]) * (kNj[s.k - 1] * kNj[s.k])) {
        if (monitorRejection(answer)) return Step::Return;
        return Step::Restart;
      } else {
        computeK = true;
      }
      if (computeK) {
        if (rpdae4(s.k, t, h)) {
          *answer = finish(kIdidResidualFatal, 1);
          return Step::Return;
        }
        if (!s.atov) {
          if (s.err <= 1.0)
            accepted = true;
          else
            tryNext = true;
        }
      }
    }
  }
  // An abandoned column, or the convergence monitor's hope in column K + 1.
  if (s.atov) {
    if (s.rejectedInRow > kRejectionLimit) {
      *answer = finish(kIdidErrorTest, 0);
      return Step::Return;
    }
    return Step::Restart;
  }
  if (tryNext) {
    const int k1 = s.k + 1;
    if (k1 > s.km || s.err > (double)kNj[k1 - 1] * kNj[k1 - 1]) {
      if (monitorRejection(answer)) return Step::Return;
      return Step::Restart;
    }
    if (rpdae4(k1, t, h)) {
      *answer = finish(kIdidResidualFatal, 1);
      return Step::Return;
    }
    if (s.atov) {
      if (s.rejectedInRow > kRejectionLimit) {
        *answer = finish(kIdidErrorTest, 0);
        return Step::Return;
      }
      return Step::Restart;
    }
    if (s.err <= 1.0) {
      accepted = true;
    } else {
      if (monitorRejection(answer)) return Step::Return;
      return Step::Restart;
    }
  }
  (void)accepted;

  // Acceptance: project the extrapolated states at T + H.
  const int nx = nx_, nl = nl_, ne = nx + nl;
  double* cand = v_[1];
  memcpy(cand, y_, sizeof(double) * neq_);
  for (int i = 0; i < ne; ++i) cand[i] = tab(0, i);
  const int r = rpdae3(t + h, cand);
  if (r != kProjected) return projectionFailure(r);
  double sum = 0.0;
  for (int i = 0; i < nx; ++i) {
    const double q = (cand[i] - tab(0, i)) / (scal_[i] * rtol(i) + atol(i));
    sum = sum + q * q;
  }
  double errp = sqrt(sum / nx);
  // A projection distance that is not a number rejects with the smallest
  // factor.
  if (errp != errp) errp = HUGE_VAL;
  if (errp > 10.0) {
    s.reject = 1;
    s.rejected += 1;
    s.h = h * fmax(0.45, 0.9 / errp);
    return Step::Restart;
  }
  s.rejectedInRow = 0;
  *t_ = t + h;
  memcpy(y_, cand, sizeof(double) * nx);
  for (int i = nx; i < ne; ++i) y_[i] = tab(0, i);
  for (int i = 0; i < nx; ++i) yp_[i] = tab(0, ne + i);

  // Order and step for the next step.
  const int kc = s.kc;
  const double* w = s.w;
  int kopt;
  if (kc == 2) {
    kopt = s.reject ? 2 : 3;
  } else if (kc <= s.k) {
    kopt = w[kc - 2] < 0.9 * w[kc - 1] ? kc - 1 : kc;
    if (w[kc - 1] < w[kc - 2]) kopt = kc + 1 < s.km - 1 ? kc + 1 : s.km - 1;
  } else {
    kopt = kc - 1;
    if (kc >= 4 && w[kc - 3] < 0.9 * w[kc - 2]) kopt = kc - 2;
    if (w[kc - 1] < w[kopt - 1]) kopt = kc < s.km - 1 ? kc : s.km - 1;
  }
  // Columns the tableau holds.
  kopt = kopt < s.km ? kopt : s.km;
  if (kopt < 2) kopt = 2;
  s.kopt = kopt;
  if (!s.reject) {
    s.h = kopt > kc ? s.hh[kc - 1] * s.a[kc] / s.a[kc - 1] : s.hh[kopt - 1];
    s.k = kopt;
  } else {
    s.k = kopt < kc ? kopt : kc;
    s.h = fmin(s.h, s.hh[s.k - 1]);
    s.reject = 0;
  }
  cnt_[kCntOrderUsed] = 2 * kc;
  cnt_[kCntOrderNext] = 2 * s.k;
  par_[kParHu] = h;
  par_[kParH] = s.h;
  return Step::Accepted;
}

// Macro steps until TOUT, a step event or the one-step return.
int Mexx::rpdae2() {
  for (;;) {
    int answer = 0;
    const Step st = macroStep(&answer);
    if (st == Step::Return) return answer;
    if (st == Step::Restart) continue;
    if (info_[kInfoStepEvents] == 1) {
      triple_[kTripleStepEvent] = 1;
      int request[3] = {1, 1, 1};
      double tt = *t_;
      if (model_(triple_, request, &tt, y_, v_[0])) return finish(kIdidResidualFatal, 1);
      if (triple_[kTripleStepEvent] == 1) return finish(kIdidStepEvent, 0);
      triple_[kTripleSecond] = 0;
      triple_[kTripleStepEvent] = 0;
    }
    if (info_[kInfoOneStep] == 1) return finish(*t_ >= tout_ - 1e-14 ? kIdidTout : kIdidStep, 0);
  }
}

// First call: counters, step, initial column and scales; answers 1 to go
// on, 0 when the call ended with IDID set.
int Mexx::initialise() {
  IntegratorMexxState& s = s_;
  s.uround = 1e-14;
  s.fac1 = 0.1;
  s.fac2 = 4.0;
  s.safe1 = 0.8;
  s.safe2 = 0.93;
  s.safe3 = 0.5;
  s.evaluations = s.jacobians = s.steps = s.rejected = s.failedIterations = s.rejectedInRow = 0;
  s.a[0] = 6.0;
  for (int k = 1; k < kMexxColumns; ++k) s.a[k] = s.a[k - 1] + kNj[k];
  for (int k = 0; k < kMexxColumns; ++k) s.hh[k] = s.w[k] = 0.0;
  s.reject = s.last = s.atov = 0;
  s.err = s.errold = 0.0;
  s.kc = s.kopt = 0;
  s.itol = info_[kInfoVectorTol];
  s.userJacobian = info_[kInfoUserJacobian];
  const double t = *t_;
  s.hmax = info_[kInfoHmaxGiven] == 1 ? par_[kParHmax] : tout_ - t;
  s.h = info_[kInfoH0Given] == 1 ? par_[kParH0] : fmin(s.hmax, tout_ - t);
  double tolmin;
  if (s.itol == 0) {
    if (rtol_[0] <= 1e-12) return finish(kIdidTolTooSmall, 0), 0;
    if (atol_[0] <= 0.0) return finish(kIdidBadWeight, 0), 0;
    tolmin = rtol_[0] + atol_[0];
  } else {
    tolmin = 1.0;
    for (int i = 0; i < nx_; ++i) {
      if (rtol_[i] <= 1e-12) return finish(kIdidTolTooSmall, 0), 0;
      if (atol_[i] <= 0.0) return finish(kIdidBadWeight, 0), 0;
      tolmin = fmin(tolmin, rtol_[i] + atol_[i]);
    }
  }
  int k = (int)floor(1.5 - 0.6 * log10(tolmin));
  k = k < s.km - 2 ? k : s.km - 2;
  k = k > 3 ? k : 3;
  // Columns beyond the tableau do not exist (a small MAXORD).
  if (k > s.km) k = s.km;
  s.k = k;
  for (int i = 0; i < nx_; ++i) scal_[i] = fmax(fabs(y_[i]), atol(i) / rtol(i));
  info_[kInfoStart] = 1;
  return 1;
}

int Mexx::run() {
  *idid_ = 0;
  for (int i = 0; i < 20; ++i)
    if (!isSwitch(info_[i])) return inputError(1);
  if (nx_ < 1) {
    const int v = nx_;
    return inputError(2, nullptr, 0, &v, 1);
  }
  neq_ = nx_ + nl_ + nu_;
  ldsm_ = nl_ > 1 ? nl_ : 1;
  int km = kMexxColumns;
  if (info_[kInfoMaxordGiven] == 1) {
    km = cnt_[kCntMaxord] / 2;
    km = km > 2 ? km : 2;
    km = km < kMexxColumns ? km : kMexxColumns;
  }
  // Lengths in 64 bits, so that no wrapped length passes.
  const int64_t nx = nx_, nl = nl_, nu = nu_, neq = neq_;
  const int64_t lenrw = km * (nl + 2 * nx) + neq * neq + (nu + nl) * nx + nl * nl + nx + 4 * neq + 1;
  if (lrw_ < lenrw) {
    const int v[2] = {clampInt(lenrw), lrw_};
    return inputError(4, nullptr, 0, v, 2);
  }
  if (liw_ < neq_) {
    const int v[2] = {neq_, liw_};
    return inputError(5, nullptr, 0, v, 2);
  }
  const int count = info_[kInfoVectorTol] == 1 ? nx_ : 1;
  bool allZero = true;
  for (int i = 0; i < count; ++i) {
    if (rtol_[i] < 0.0) return inputError(6);
    if (atol_[i] < 0.0) return inputError(7);
    if (rtol_[i] > 0.0 || atol_[i] > 0.0) allZero = false;
  }
  if (allZero) return inputError(8);
  if (info_[kInfoHmaxGiven] == 1 && par_[kParHmax] < 0.0) {
    const double v = par_[kParHmax];
    return inputError(10, &v, 1);
  }
  if (*t_ >= tout_) {
    const double v[2] = {tout_, *t_};
    return inputError(11, v, 2);
  }
  if (info_[kInfoH0Given] == 1 && par_[kParH0] <= 0.0) return inputError(12);
  tab_ = rw_;
  am_ = tab_ + km * (nl + 2 * nx);
  gm_ = am_ + neq * neq;
  sm_ = gm_ + (nl + nu) * nx;
  scal_ = sm_ + nl * nl;
  v_[0] = scal_ + nx;
  for (int i = 1; i < 4; ++i) v_[i] = v_[i - 1] + neq;
  if (info_[kInfoStart] == 0) {
    s_.km = km;
    if (!initialise()) return 0;
  }
  return rpdae2();
}

}  // namespace

// Driver of method 10: half-explicit extrapolation for index-2 mechanical systems from T towards TOUT.
extern "C" int rpdae1_(IntegratorMexxModel model, int* sizes, double* t, double* y, double* yp, double* tout, int* info,
                       double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw,
                       int* iwork, int* liw, double* rpar, int* ipar, IntegratorOdeJacobian jac) {
  return Mexx(*integratorContext(), model, sizes, t, y, yp, *tout, info, rtol, atol, par, cnt, idid, rwork, *lrw, iwork,
              *liw, rpar, ipar, jac)
      .run();
}
