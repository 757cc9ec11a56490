// Drivers of the overdetermined BDF integrator: the plain driver and the one
// with root finding over crossing functions.  One body serves both; the
// variant decides the work layout, the step limit and the root checks.
//
// RWORK: TSTOP, HMAX, H, TN, CJ, CJOLD, HOLD, S, UROUND, -, ALPHA, BETA,
// GAMMA, PSI, SIGMA (six each); with roots T0, TLAST and the two saved
// reals of the search, DELTA from 51 followed by G0, G1, GX, else DELTA
// from 41; then E, WT and PHI over the NY unknowns and the matrix area.
// IWORK: first and last scaled row, MAXORD, -, -, matrix kind, K, KOLD, NS,
// steps at the call's start, steps, residuals, matrices, error-test and
// corrector failures, then IPHASE, JCALC (roots: crossing evaluations,
// IPHASE, root flag), the step-taken flag (the search's LAST), the search
// index, JCALC and the matrix size (roots), pivots from 23.
#include <limits.h>
#include <math.h>
#include <stdint.h>

#include "bdf_driver.h"
#include "odassl.h"

using namespace integrators;

namespace {

// IWORK positions of this driver (0-based).
enum {
  kIwFirstRow = kIwWord1,
  kIwLastRow = kIwWord2,
  kIwMtype = 5,
  kIwIphasePlain = 15,
  kIwJcalcPlain = 16,
  kIwIphaseRoots = 16,
  kIwJcalcRoots = 20,
  kIwWmSize = 21,
};

constexpr int kInfoRowScaling = 11; /* INFO(12) */

int clampInt(int64_t v) { return v > INT_MAX ? INT_MAX : (int)v; }

template <bool Roots>
class Driver : BdfDriverBase {
 public:
  Driver(IntegratorContext& c, BdfArgs& a) : BdfDriverBase(c, a, name(), Roots, a.ny), neq_(a.neq) {}
  int run() { return dispatch(*this); }

 private:
  friend class BdfDriverBase;
  static constexpr const char* name() { return Roots ? "RPDAD1" : "RPDAC1"; }
  static constexpr int stepLimit() { return Roots ? 500 : 5000; }
  int restartError() { return inputError(21); }
  int& iphase() { return a_.iw[Roots ? kIwIphaseRoots : kIwIphasePlain]; }
  int& jcalc() { return a_.iw[Roots ? kIwJcalcRoots : kIwJcalcPlain]; }
  void layout(int maxord) {
    const int ng = Roots ? a_.ng : 0;
    delta_ = a_.rw + (Roots ? 50 : 40);
    g0_ = delta_ + neq_;
    g1_ = g0_ + ng;
    gx_ = g1_ + ng;
    e_ = gx_ + ng;
    wt_ = e_ + n_;
    phi_ = wt_ + n_;
    wm_ = phi_ + (int64_t)(maxord + 1) * n_;
  }
  // Step-event query at time; answers -1 on an abort, 1 when the model
  // wants an event.
  int stepEventQuery(double time) {
    a_.iw[kIwStepTaken] = 0;
    int ires = 0;
    triple_[kTripleStepEvent] = 1;
    double t = time;
    if (a_.res(triple_, &t, a_.y, a_.yp, delta_, &ires, a_.rpar, a_.ipar)) return -1;
    return stepEventAnswer();
  }
  int rootReturn(int irt) {
    markRoot(irt);
    return normalReturn();
  }
  int normalReturn() {
    if (Roots) a_.rw[kRwTlast] = *a_.t;
    const int idid = *a_.idid;
    if (idid >= 1 && idid <= 3 && a_.info[kInfoStepEvents] == 1) {
      const int q = stepEventQuery(*a_.t);
      if (q < 0) return abort();
      if (q == 1) *a_.idid = kIdidStepEvent;
    }
    statistics();
    return 0;
  }
  int failureReturn() {
    a_.info[kInfoStart] = -1;
    *a_.t = a_.rw[kRwTn];
    if (Roots) a_.rw[kRwTlast] = *a_.t;
    statistics();
    return 0;
  }
  int firstCall();
  int continuationCall(bool* integrate);
  int stepLoop();

  int neq_;
};

// First call: answers 0 to integrate, 1 after an error, or the driver's
// answer + 2 when the call already returned.
template <bool Roots>
int Driver<Roots>::firstCall() {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  // A new integration starts without the singular matrices of an old one.
  c_.odasslSingularCount = 0;
  if (readSettings(kInfoRowScaling)) return 1;
  if (neq_ < 1 || n_ < 1 || n_ > neq_) return error2i(37, neq_, n_);
  int maxord = 5;
  if (readOrder(&maxord)) return 1;
  iw[kIwMtype] = info[kInfoUserJacobian] == 1 ? 1 : 2;
  if (info[kInfoRowScaling] == 1) {
    if (iw[kIwFirstRow] < 1 || iw[kIwLastRow] > neq_) return error1i(16, iw[kIwFirstRow]);
    if (iw[kIwFirstRow] > iw[kIwLastRow]) return error1i(17, iw[kIwLastRow]);
  }
  // Work lengths in 64 bits, so that no wrapped length passes.
  const int64_t neq = neq_, ny = n_;
  const int64_t lenrw =
      (Roots ? 50 : 40) + neq * (neq + 3) + (int64_t)(maxord + 3) * ny + (Roots ? 3 * (int64_t)a_.ng : 0);
  if (a_.lrw < lenrw) return error2i(4, clampInt(lenrw), a_.lrw);
  const int64_t leniw = neq + 22;
  if (a_.liw < leniw) return error2i(5, clampInt(leniw), a_.liw);
  layout(maxord);
  if (startCounters()) return 1;
  if (Roots) iw[kIwWmSize] = clampInt(neq * (neq + 2));
  *a_.idid = 1;
  if (startWeights()) return 1;
  double hmin = 0.0, h0 = 0.0;
  if (startStep(kEps, &hmin, &h0)) return 1;
  rw[kRwTn] = *a_.t;
  startHistory(h0);
  if (Roots && startRoots(h0)) return 1;
  return 0;
}

template <bool Roots>
int Driver<Roots>::continuationCall(bool* integrate) {
  double* rw = a_.rw;
  int* info = a_.info;
  *integrate = false;
  double tn = 0.0, h = 0.0, uround = 0.0;
  const int answer = resumeCall(*this, &tn, &h, &uround);
  if (answer != 0) return answer;
  const double t = *a_.t, tout = a_.tout;
  if (info[kInfoUseTstop] == 1) {
    const double tstop = rw[kRwTstop];
    if ((tn - tstop) * h > 0.0) return error2d(15, tstop, t) + 2;
    if ((tstop - tout) * h < 0.0) return error2d(9, tstop, tout) + 2;
  }
  if (info[kInfoOneStep] == 0) {
    if ((tn - tout) * h >= 0.0) {
      returnAt(tout, kIdidInterpolated);
      return normalReturn() + 2;
    }
  } else if ((tn - t) * h > 0.0) {
    if ((tn - tout) * h > 0.0)
      returnAt(tout, kIdidInterpolated);
    else
      returnAt(tn, kIdidStep);
    return normalReturn() + 2;
  }
  if (info[kInfoUseTstop] == 1) {
    const double tstop = rw[kRwTstop];
    if (fabs(tn - tstop) <= 100.0 * uround * (fabs(tn) + fabs(h))) {
      // Time and values agree: the solution at TSTOP.
      returnAt(tstop, kIdidTout);
      return normalReturn() + 2;
    }
    if ((tn + h * (1.0 + 4.0 * uround) - tstop) * h > 0.0) rw[kRwH] = (1.0 - 4.0 * uround) * (tstop - tn);
  }
  *integrate = true;
  return 0;
}

template <bool Roots>
int Driver<Roots>::stepLoop() {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  iw[kIwStepTaken] = 0;
  const double tout = a_.tout;
  int rowscale = info[kInfoRowScaling];
  for (;;) {
    // Step limit of a call; a step-event query after every step taken.
    if (iw[kIwNst] - iw[kIwNstl] >= stepLimit()) {
      *a_.idid = kIdidTooManySteps;
      return failureReturn();
    }
    if (iw[kIwStepTaken] == 1) {
      if (info[kInfoStepEvents] == 1) {
        const int q = stepEventQuery(rw[kRwTn]);
        if (q < 0) return abort();
        if (q == 1) {
          *a_.t = rw[kRwTn];
          *a_.idid = kIdidStepEvent;
          if (Roots) rw[kRwTlast] = *a_.t;
          statistics();
          return 0;
        }
      }
      triple_[kTripleSecond] = 0;
      triple_[kTripleStepEvent] = 0;
    }
    // New weights from PHI; HMIN; one step.
    double uround = 0.0;
    if (stepWeightsFail(&uround)) return failureReturn();
    double hmin = 4.0 * uround * fmax(fabs(rw[kRwTn]), fabs(tout));
    double ur = uround;
    if (rpdac2_(&rw[kRwTn], a_.y, a_.yp, &neq_, &n_, triple_, a_.res, a_.jac, &rw[kRwH], wt_, &info[kInfoStart],
                a_.idid, a_.rpar, a_.ipar, phi_, delta_, e_, wm_, iw, rw + kRwAlpha, rw + kRwBeta, rw + kRwGamma,
                rw + kRwPsi, rw + kRwSigma, &rw[kRwCj], &rw[kRwCjold], &rw[kRwHold], &rw[kRwS], &hmin, &ur, &iphase(),
                &jcalc(), &iw[kIwK], &iw[kIwKold], &iw[kIwNs], &rowscale))
      return abort();
    if (*a_.idid < 0) return failureReturn();
    // H limited to HMAX; with crossing functions, the root check over the step.
    limitToHmax(&rw[kRwH]);
    iw[kIwStepTaken] = 1;
    const double tn = rw[kRwTn];
    if (Roots && a_.ng > 0) {
      int irt = 0;
      if (rootCheck(3, tn, &irt)) return abort();
      if (irt == 1 || irt == 14) return rootReturn(irt);
    }
    // Output tests: TOUT passed, TSTOP reached, one-step mode; else H cut to reach TSTOP.
    const double h = rw[kRwH];
    if ((tn - tout) * h >= 0.0) {
      returnAt(tout, kIdidInterpolated);
      return normalReturn();
    }
    if (info[kInfoUseTstop] == 1) {
      const double tstop = rw[kRwTstop];
      if (fabs(tn - tstop) <= 100.0 * uround * (fabs(tn) + fabs(h))) {
        *a_.t = tstop;
        *a_.idid = kIdidTout;
        return normalReturn();
      }
      if (info[kInfoOneStep] == 1) {
        *a_.t = tn;
        *a_.idid = kIdidStep;
        return normalReturn();
      }
      if ((tn + h * (1.0 + 4.0 * uround) - tstop) * h > 0.0) rw[kRwH] = (1.0 - 4.0 * uround) * (tstop - tn);
    } else if (info[kInfoOneStep] == 1) {
      *a_.t = tn;
      *a_.idid = kIdidStep;
      return normalReturn();
    }
  }
}

}  // namespace

extern "C" {

// Driver of method 9: integrates the overdetermined residual (NEQ rows, NY unknowns) from T towards TOUT.
int rpdac1_(IntegratorResidual res, int* neq, int* ny, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac) {
  BdfArgs a{res,  nullptr, *neq, *ny,   t,    y,    yprime, *tout, info,    rtol, atol,    par,    cnt,
            idid, rwork,   *lrw, iwork, *liw, rpar, ipar,   jac,   nullptr, 0,    nullptr, nullptr};
  return Driver<false>(*integratorContext(), a).run();
}

// The same driver with root finding: also stops at the first root of the NG crossing functions (IDID 4 or 14).
int rpdad1_(IntegratorResidual res, int* neq, int* ny, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac, IntegratorCrossing g, int* ng, int* jcross,
            int* jroot) {
  BdfArgs a{res,  nullptr, *neq, *ny,   t,    y,    yprime, *tout, info, rtol, atol,   par,  cnt,
            idid, rwork,   *lrw, iwork, *liw, rpar, ipar,   jac,   g,    *ng,  jcross, jroot};
  return Driver<true>(*integratorContext(), a).run();
}

}  // extern "C"
