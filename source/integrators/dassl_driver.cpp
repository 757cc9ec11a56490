// Drivers of the BDF residual integrator: the plain driver, the driver with
// root finding over crossing functions, and the inline driver.  One body
// serves the three; the variant decides the work layout, the root checks
// and the inline step.
//
// RWORK: TSTOP, HMAX, H, TN, CJ, CJOLD, HOLD, S, UROUND, -, ALPHA, BETA,
// GAMMA, PSI, SIGMA (six each); with roots T0, TLAST, ALPHA, X2 of the
// search and DELTA from position 51 followed by G0, G1, GX, else DELTA
// from 41 (inline: then the inline area of 5 NEQ + 1); then E, WT, PHI and
// the iteration matrix.  IWORK: ML, MU, MAXORD, MTYPE, JCALC, IPHASE, K,
// KOLD, NS, steps at the call's start, steps, residuals, matrices,
// error-test and corrector failures, LENPD (roots: crossing evaluations,
// LENPD, root flag), the step-taken flag (the search's LAST), IMAX, pivots.
#include <limits.h>
#include <math.h>
#include <stdint.h>

#include "bdf_driver.h"
#include "dassl.h"

using namespace integrators;

namespace {

enum class Variant { Plain, Roots, Inline };

// IWORK positions of this driver (0-based).
enum {
  kIwMl = kIwWord1,
  kIwMu = kIwWord2,
  kIwMtype = 3,
  kIwJcalc = 4,
  kIwIphase = 5,
  kIwLenpdPlain = 15,
  kIwLenpdRoots = 16,
};

constexpr int kStepLimit = 500;

template <Variant V>
class Driver : BdfDriverBase {
 public:
  Driver(IntegratorContext& c, BdfArgs& a) : BdfDriverBase(c, a, name(), V == Variant::Roots, a.neq) {}
  int run() { return dispatch(*this); }

 private:
  friend class BdfDriverBase;
  static constexpr const char* name() { return V == Variant::Roots ? "RPDAB1" : "RPDAA1"; }
  int restartError() { return error1d(21, *a_.t); }
  // Work layout from NEQ, MAXORD and NG.
  void layout(int maxord) {
    const int base = V == Variant::Roots ? 50 : 40;
    const int ng = V == Variant::Roots ? a_.ng : 0;
    delta_ = a_.rw + base;
    g0_ = delta_ + n_;
    g1_ = g0_ + ng;
    gx_ = g1_ + ng;
    area_ = delta_ + n_;
    e_ = V == Variant::Inline ? area_ + 5 * (long)n_ + 1 : delta_ + n_ + 3 * (long)ng;
    wt_ = e_ + n_;
    phi_ = wt_ + n_;
    wm_ = phi_ + (long)(maxord + 1) * n_;
  }
  int lenpdIndex() const { return V == Variant::Roots ? kIwLenpdRoots : kIwLenpdPlain; }
  int residualQuery(int* ires) {
    double t = *a_.t;
    *ires = 0;
    return a_.res(triple_, &t, a_.y, a_.yp, delta_, ires, a_.rpar, a_.ipar);
  }
  // Step-event query; answers -1 on an abort, 1 when the model wants one.
  int stepEventQuery() {
    triple_[kTripleStepEvent] = 1;
    int ires = 0;
    a_.iw[kIwStepTaken] = 0;
    if (residualQuery(&ires)) return -1;
    return stepEventAnswer();
  }
  int rootReturn(int irt) {
    markRoot(irt);
    return normalReturn(false);
  }
  int normalReturn(bool query) {
    if (V == Variant::Roots) a_.rw[kRwTlast] = *a_.t;
    if (query && a_.info[kInfoStepEvents] == 1) {
      const int q = stepEventQuery();
      if (q < 0) return abort();
      if (q == 1) *a_.idid = kIdidStepEvent;
    }
    statistics();
    return 0;
  }
  int failureReturn() {
    a_.info[kInfoStart] = -1;
    *a_.t = a_.rw[kRwTn];
    statistics();
    return 0;
  }
  int firstCall();
  int continuationCall(bool* integrate);
  int stepLoop();

  double* area_ = nullptr;
};

template <Variant V>
int Driver<V>::firstCall() {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  if (readSettings(10)) return 1;
  if (V == Variant::Inline) {
    // The inline variant has no consistent derivative and no band matrix.
    if (!isSwitch(info[kInfoLoopWord]) || info[kInfoBanded] == 1 || info[10] == 1) return inputError(1);
  }
  if (n_ <= 0) return error1i(2, n_);
  int maxord = 5;
  if (readOrder(&maxord)) return 1;
  // Matrix type and the work lengths, in 64 bits.
  const int64_t n = n_;
  int64_t lenpd;
  int64_t extra = 0;
  if (info[kInfoBanded] == 1) {
    const int ml = iw[kIwMl], mu = iw[kIwMu];
    if (ml < 0 || ml >= n_) return error1i(16, ml);
    if (mu < 0 || mu >= n_) return error1i(17, mu);
    iw[kIwMtype] = info[kInfoUserJacobian] == 1 ? 4 : 5;
    lenpd = (2 * (int64_t)ml + mu + 1) * n;
    if (iw[kIwMtype] == 5) extra = 2 * (n / (ml + mu + 1) + 1);
  } else {
    iw[kIwMtype] = info[kInfoUserJacobian] == 1 ? 1 : 2;
    lenpd = n * n;
  }
  iw[lenpdIndex()] = lenpd > INT_MAX ? INT_MAX : (int)lenpd;
  const bool dense = info[kInfoBanded] != 1;
  const bool sparse = V != Variant::Inline && c_.sparse && c_.sparse->handle;
  int64_t lenrw = (V == Variant::Roots ? 50 : 40) + (int64_t)(maxord + 4) * n + (dense && sparse ? 0 : lenpd) + extra;
  if (V == Variant::Roots) lenrw += 3 * (int64_t)a_.ng;
  if (V == Variant::Inline) lenrw += 5 * n + 1;
  if (a_.lrw < lenrw) {
    const int v[2] = {lenrw > INT_MAX ? INT_MAX : (int)lenrw, a_.lrw};
    return inputError(4, nullptr, 0, v, 2);
  }
  const int64_t leniw = 20 + n;
  if (a_.liw < leniw) {
    const int v[2] = {leniw > INT_MAX ? INT_MAX : (int)leniw, a_.liw};
    return inputError(5, nullptr, 0, v, 2);
  }
  layout(maxord);
  if (startCounters()) return 1;
  if (V == Variant::Roots) iw[kIwLenpdRoots] = iw[lenpdIndex()];
  *a_.idid = 1;
  if (startWeights()) return 1;
  const double uround = rpcbma_.unitRoundoff;
  double hmin = 0.0, h0 = 0.0;
  if (startStep(uround, &hmin, &h0)) return 1;
  rw[kRwTn] = *a_.t;
  if (info[10] == 1) {
    int ntemp = iw[lenpdIndex()] + 1;
    double ur = uround;
    if (rpdaz3_(&rw[kRwTn], a_.y, a_.yp, &n_, triple_, a_.res, a_.jac, &h0, wt_, a_.idid, a_.rpar, a_.ipar, phi_,
                delta_, e_, wm_, iw, &hmin, &ur, &info[9], &ntemp))
      return abort();
  }
  startHistory(h0);
  if (V == Variant::Roots && *a_.idid != kIdidInitialDerivatives) {
    if (startRoots(h0)) return 1;
    if (a_.ng > 0 && info[10] == 1) {
      int irt = 0;
      if (rootCheck(3, rw[kRwTn], &irt)) return abort();
      if (irt == 1) return rootReturn(irt) + 2;
    }
  }
  return 0;
}

// Continuation: answers 0 and sets integrate, or the driver's answer + 2
// when the call already returned.
template <Variant V>
int Driver<V>::continuationCall(bool* integrate) {
  double* rw = a_.rw;
  int* info = a_.info;
  *integrate = false;
  double tn = 0.0, h = 0.0, uround = 0.0;
  const int answer = resumeCall(*this, &tn, &h, &uround);
  if (answer != 0) return answer;
  const double t = *a_.t, tout = a_.tout;
  if (info[kInfoUseTstop] == 0) {
    if (info[kInfoOneStep] == 0) {
      if ((tn - tout) * h >= 0.0) {
        returnAt(tout, kIdidInterpolated);
        return normalReturn(true) + 2;
      }
      *integrate = true;
      return 0;
    }
    if ((tn - t) * h <= 0.0) {
      *integrate = true;
      return 0;
    }
    if ((tn - tout) * h > 0.0)
      returnAt(tout, kIdidInterpolated);
    else
      returnAt(tn, kIdidStep);
    return normalReturn(true) + 2;
  }
  const double tstop = rw[kRwTstop];
  if ((tn - tstop) * h > 0.0) return error2d(15, tstop, t) + 2;
  if ((tstop - tout) * h < 0.0) return error2d(9, tstop, tout) + 2;
  if (info[kInfoOneStep] == 1) {
    if ((tn - t) * h > 0.0) {
      if ((tn - tout) * h > 0.0)
        returnAt(tout, kIdidInterpolated);
      else
        returnAt(tn, kIdidStep);
      return normalReturn(true) + 2;
    }
  } else if ((tn - tout) * h >= 0.0) {
    returnAt(tout, kIdidInterpolated);
    return normalReturn(true) + 2;
  }
  if (fabs(tn - tstop) <= 100.0 * uround * (fabs(tn) + fabs(h))) {
    returnAt(tstop, kIdidTout);
    return normalReturn(true) + 2;
  }
  if ((tn + h - tstop) * h > 0.0) rw[kRwH] = tstop - tn;
  *integrate = true;
  return 0;
}

template <Variant V>
int Driver<V>::stepLoop() {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  iw[kIwStepTaken] = 0;
  bool firstStep = true;
  const double tout = a_.tout;
  for (;;) {
    // At most 500 steps a call; a step-event query after every step taken.
    if (*a_.idid == kIdidInitialDerivatives) return failureReturn();
    if (iw[kIwNst] - iw[kIwNstl] >= kStepLimit) {
      *a_.idid = kIdidTooManySteps;
      return failureReturn();
    }
    if (iw[kIwStepTaken] == 1) {
      if (info[kInfoStepEvents] == 1) {
        const int q = stepEventQuery();
        if (q < 0) return abort();
        if (q == 1) {
          *a_.t = rw[kRwTn];
          *a_.idid = kIdidStepEvent;
          return normalReturn(false);
        }
      } else {
        triple_[kTripleSecond] = 0;
        triple_[kTripleStepEvent] = 0;
      }
    }
    // New weights from Y; HMIN for this step.
    double uround = 0.0;
    if (stepWeightsFail(&uround)) return failureReturn();
    double hmin = 4.0 * uround * fmax(fabs(rw[kRwTn]), fabs(tout));
    if (V != Variant::Inline && c_.fmiMode && c_.ny > 0 && c_.storePrevOutputFMI)
      c_.storePrevOutputFMI(c_.owner, rw[kRwTn]);
    double hused = 0.0, ur = uround;
    int ntemp = iw[lenpdIndex()] + 1;
    int answer;
    // One BDF step.
    if (V == Variant::Inline) {
      int inlineMode = info[kInfoLoopWord], areaLength = 5 * n_ + 1, nx = a_.ny;
      answer = d_rpdaz5__(&rw[kRwTn], a_.y, a_.yp, &n_, &nx, &inlineMode, area_, &areaLength, triple_, a_.res,
                          a_.resInline, a_.jac, &rw[kRwH], &hused, wt_, &info[kInfoStart], a_.idid, a_.rpar, a_.ipar,
                          phi_, delta_, e_, wm_, iw, rw + kRwAlpha, rw + kRwBeta, rw + kRwGamma, rw + kRwPsi,
                          rw + kRwSigma, &rw[kRwCj], &rw[kRwCjold], &rw[kRwHold], &rw[kRwS], &hmin, &ur,
                          &iw[kIwIphase], &iw[kIwJcalc], &iw[kIwK], &iw[kIwKold], &iw[kIwNs], &info[9], &ntemp);
    } else {
      answer = rpdaz5_(&rw[kRwTn], a_.y, a_.yp, &n_, triple_, a_.res, a_.jac, &rw[kRwH], &hused, wt_,
                       &info[kInfoStart], a_.idid, a_.rpar, a_.ipar, phi_, delta_, e_, wm_, iw, rw + kRwAlpha,
                       rw + kRwBeta, rw + kRwGamma, rw + kRwPsi, rw + kRwSigma, &rw[kRwCj], &rw[kRwCjold],
                       &rw[kRwHold], &rw[kRwS], &hmin, &ur, &iw[kIwIphase], &iw[kIwJcalc], &iw[kIwK], &iw[kIwKold],
                       &iw[kIwNs], &info[9], &ntemp);
    }
    if (answer) return abort();
    if (*a_.idid < 0) return failureReturn();
    double& tn = rw[kRwTn];
    const double tstop = rw[kRwTstop];
    if (V == Variant::Plain && info[kInfoUseTstop] == 1 && (tn - tstop) * hused > 0.0 && fabs(tn - tstop) < hmin)
      tn = tstop;
    // Smallest and largest step used; H limited to HMAX.
    if (firstStep) {
      a_.par[kParHminUsed] = hused;
      a_.par[kParHmaxUsed] = hused;
      firstStep = false;
    } else {
      a_.par[kParHminUsed] = fmin(a_.par[kParHminUsed], hused);
      a_.par[kParHmaxUsed] = fmax(a_.par[kParHmaxUsed], hused);
    }
    limitToHmax(&rw[kRwH]);
    iw[kIwStepTaken] = 1;
    // Root check over the step just taken.
    if (V == Variant::Roots && a_.ng > 0) {
      if (c_.basicI) c_.basicI[kBasicIStepPhase] = 1;
      int irt = 0;
      if (rootCheck(3, tn, &irt)) return abort();
      if (c_.basicI) c_.basicI[kBasicIStepPhase] = 2;
      if (irt == 1 || irt == 14) return rootReturn(irt);
    }
    // Output tests: TOUT passed, TSTOP reached, one-step mode; else H cut to reach TSTOP.
    const double h = rw[kRwH];
    if ((tn - tout) * h >= 0.0) {
      returnAt(tout, kIdidInterpolated);
      return normalReturn(true);
    }
    if (info[kInfoUseTstop] == 1 && fabs(tn - tstop) <= 100.0 * uround * (fabs(tn) + fabs(h))) {
      returnAt(tstop, kIdidTout);
      return normalReturn(true);
    }
    if (info[kInfoOneStep] == 1) {
      *a_.t = tn;
      *a_.idid = kIdidStep;
      return normalReturn(true);
    }
    if (info[kInfoUseTstop] == 1 && (tn + h - tstop) * h > 0.0) rw[kRwH] = tstop - tn;
  }
}

}  // namespace

extern "C" {

// Driver of method 8: integrates G(t, y, y') = 0 from T towards TOUT with the BDF step.
int rpdaa1_(IntegratorResidual res, int* neq, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac) {
  BdfArgs a{res,  nullptr, *neq, *neq,  t,    y,    yprime, *tout, info,    rtol, atol,    par,    cnt,
            idid, rwork,   *lrw, iwork, *liw, rpar, ipar,   jac,   nullptr, 0,    nullptr, nullptr};
  return Driver<Variant::Plain>(*integratorContext(), a).run();
}

// The same driver with root finding: also stops at the first root of the NG crossing functions (IDID 4 or 14).
int rpdab1_(IntegratorResidual res, int* neq, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac, IntegratorCrossing g, int* ng, int* jcross,
            int* jroot) {
  BdfArgs a{res,  nullptr, *neq, *neq,  t,    y,    yprime, *tout, info, rtol, atol,   par,  cnt,
            idid, rwork,   *lrw, iwork, *liw, rpar, ipar,   jac,   g,    *ng,  jcross, jroot};
  return Driver<Variant::Roots>(*integratorContext(), a).run();
}

// Driver of method 15 for inline models: the model discretises its states, in inline mode also corrects.
int d_rpdaa1__(IntegratorResidual res, IntegratorInline resInline, int* sizes, double* t, double* y, double* yprime,
               double* tout, int* info, double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork,
               int* lrw, int* iwork, int* liw, double* rpar, int* ipar, IntegratorDaeJacobian jac) {
  BdfArgs a{res,  resInline, sizes[0], sizes[1], t,    y,    yprime, *tout, info,    rtol, atol,    par,    cnt,
            idid, rwork,     *lrw,     iwork,    *liw, rpar, ipar,   jac,   nullptr, 0,    nullptr, nullptr};
  return Driver<Variant::Inline>(*integratorContext(), a).run();
}

}  // extern "C"
