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

#include "dassl.h"
#include "integrator_internal.h"

using namespace integrators;

namespace {

enum class Variant { Plain, Roots, Inline };

// RWORK positions (0-based).
enum {
  kRwTstop = 0,
  kRwHmax = 1,
  kRwH = 2,
  kRwTn = 3,
  kRwCj = 4,
  kRwCjold = 5,
  kRwHold = 6,
  kRwS = 7,
  kRwUround = 8,
  kRwAlpha = 10,
  kRwBeta = 16,
  kRwGamma = 22,
  kRwPsi = 28,
  kRwSigma = 34,
  kRwT0 = 40,
  kRwTlast = 41,
};

// IWORK positions (0-based).
enum {
  kIwMl = 0,
  kIwMu = 1,
  kIwMaxord = 2,
  kIwMtype = 3,
  kIwJcalc = 4,
  kIwIphase = 5,
  kIwK = 6,
  kIwKold = 7,
  kIwNs = 8,
  kIwNstl = 9,
  kIwNst = 10,
  kIwNre = 11,
  kIwNje = 12,
  kIwNetf = 13,
  kIwNcfn = 14,
  kIwLenpdPlain = 15,
  kIwCrossings = 15,
  kIwLenpdRoots = 16,
  kIwRootFound = 17,
  kIwStepTaken = 18,
};

constexpr int kStepLimit = 500;

struct Args {
  IntegratorResidual res;
  IntegratorInline resInline;
  int neq;
  int nx;
  double* t;
  double* y;
  double* yp;
  double tout;
  int* info;
  double* rtol;
  double* atol;
  double* par;
  int* cnt;
  int* idid;
  double* rw;
  int lrw;
  int* iw;
  int liw;
  double* rpar;
  int* ipar;
  IntegratorDaeJacobian jac;
  IntegratorCrossing g;
  int ng;
  int* jcross;
  int* jroot;
};

template <Variant V>
class Driver {
 public:
  Driver(IntegratorContext& c, Args& a) : c_(c), a_(a), n_(a.neq) {}
  int run();

 private:
  static constexpr const char* name() { return V == Variant::Roots ? "RPDAB1" : "RPDAA1"; }
  int inputError(int text, const double* reals = nullptr, int nReals = 0, const int* ints = nullptr,
                 int nInts = 0) {
    reportError(c_, name(), text, reals, nReals, ints, nInts);
    return abort();
  }
  int error1d(int text, double v) { return inputError(text, &v, 1); }
  int error2d(int text, double u, double v) {
    const double r[2] = {u, v};
    return inputError(text, r, 2);
  }
  int error1i(int text, int v) { return inputError(text, nullptr, 0, &v, 1); }
  int abort() {
    failingRoutine(c_, name());
    a_.info[kInfoStart] = -1;
    return 1;
  }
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
  bool toleranceError(int* text);
  void interpolate(double s) {
    double tn = a_.rw[kRwTn], ss = s;
    rpdaz4_(&tn, &ss, a_.y, a_.yp, &n_, &a_.iw[kIwKold], phi_, a_.rw + kRwPsi);
  }
  // Return at s by interpolation with code.
  void returnAt(double s, int code) {
    interpolate(s);
    *a_.t = s;
    *a_.idid = code;
  }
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
    if (triple_[kTripleStepEvent] == 1) return 1;
    triple_[kTripleSecond] = 0;
    triple_[kTripleStepEvent] = 0;
    return 0;
  }
  int rootCheck(int job, double tn, int* irt) {
    int j = job, ng = a_.ng, info3 = a_.info[kInfoOneStep];
    double tnv = tn, tout = a_.tout, uround = a_.rw[kRwUround];
    return rpdab2_(&j, triple_, a_.g, &ng, &n_, &tnv, &tout, a_.y, e_, phi_, a_.rw + kRwPsi, &a_.iw[kIwKold], g0_,
                   g1_, gx_, a_.jcross, a_.jroot, irt, &uround, &info3, a_.rw, a_.iw, a_.rpar, a_.ipar);
  }
  int rootReturn(int irt) {
    a_.iw[kIwRootFound] = 1;
    *a_.idid = irt == 14 ? kIdidRootRestart : kIdidRoot;
    *a_.t = a_.rw[kRwT0];
    return normalReturn(false);
  }
  void statistics() {
    a_.par[kParHu] = a_.rw[kRwHold];
    a_.par[kParH] = a_.rw[kRwH];
    a_.par[kParTcur] = a_.rw[kRwTn];
    a_.cnt[kCntOrderUsed] = a_.iw[kIwKold];
    a_.cnt[kCntOrderNext] = a_.iw[kIwK];
    a_.cnt[kCntEvaluations] = a_.iw[kIwNre];
    a_.cnt[kCntJacobians] = a_.iw[kIwNje];
    a_.cnt[kCntSteps] = a_.iw[kIwNst];
    a_.cnt[kCntWord13] = a_.iw[kIwNetf];
    a_.cnt[kCntWord14] = a_.iw[kIwNcfn];
    if (V == Variant::Roots) a_.cnt[kCntRoots] = a_.iw[kIwCrossings];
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
  void limitToHmax(double* h) {
    if (a_.info[kInfoHmaxGiven] == 1) {
      const double rh = fabs(*h) / a_.rw[kRwHmax];
      if (rh > 1.0) *h = *h / rh;
    }
  }
  int firstCall();
  int continuationCall(bool* integrate);
  int stepLoop();

  IntegratorContext& c_;
  Args& a_;
  int n_;
  int triple_[3] = {0, 0, 0};
  double* delta_ = nullptr;
  double* g0_ = nullptr;
  double* g1_ = nullptr;
  double* gx_ = nullptr;
  double* area_ = nullptr;
  double* e_ = nullptr;
  double* wt_ = nullptr;
  double* phi_ = nullptr;
  double* wm_ = nullptr;
};

template <Variant V>
bool Driver<V>::toleranceError(int* text) {
  *text = rpdaToleranceText(a_.rtol, a_.atol, a_.info[kInfoVectorTol] == 1 ? n_ : 1);
  return *text != 0;
}

template <Variant V>
int Driver<V>::firstCall() {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  rw[kRwHmax] = a_.par[kParHmax];
  rw[kRwH] = a_.par[kParH0];
  iw[kIwMl] = a_.cnt[kCntMl];
  iw[kIwMu] = a_.cnt[kCntMu];
  iw[kIwMaxord] = a_.cnt[kCntMaxord];
  for (int i = kInfoVectorTol; i <= 10; ++i)
    if (!isSwitch(info[i])) return inputError(1);
  if (!isSwitch(info[kInfoStepEvents])) return inputError(1);
  if (V == Variant::Inline) {
    // The inline variant has no consistent derivative and no band matrix.
    if (!isSwitch(info[kInfoLoopWord]) || info[kInfoBanded] == 1 || info[10] == 1) return inputError(1);
  }
  if (n_ <= 0) return error1i(2, n_);
  if (V == Variant::Roots && a_.ng < 0) return error1i(19, a_.ng);
  int maxord = 5;
  if (info[kInfoMaxordGiven] == 1) {
    maxord = iw[kIwMaxord];
    if (maxord < 1 || maxord > 5) return error1i(3, maxord);
  }
  iw[kIwMaxord] = maxord;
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
  double& t = *a_.t;
  const double tout = a_.tout;
  if (tout == t) return error1d(18, t);
  if (info[kInfoHmaxGiven] == 1 && rw[kRwHmax] <= 0.0) return error1d(10, rw[kRwHmax]);
  iw[kIwNstl] = iw[kIwNst] = iw[kIwNre] = iw[kIwNje] = 0;
  if (V == Variant::Roots) {
    iw[kIwCrossings] = 0;
    iw[kIwLenpdRoots] = iw[lenpdIndex()];
  }
  *a_.idid = 1;
  if (V == Variant::Roots)
    for (int k = 0; k < a_.ng; ++k)
      if (a_.jcross[k] < -1 || a_.jcross[k] > 1) {
        const double v = a_.jcross[k];
        const int kk = k + 1;
        return inputError(23, &v, 1, &kk, 1);
      }
  int text = 0;
  if (toleranceError(&text)) return inputError(text);
  int iwt = info[kInfoVectorTol];
  rpdaz2_(&n_, &iwt, a_.rtol, a_.atol, a_.y, wt_, a_.rpar, a_.ipar);
  for (int i = 0; i < n_; ++i)
    if (wt_[i] <= 0.0) return inputError(13);
  const double uround = rpcbma_.unitRoundoff;
  rw[kRwUround] = uround;
  double hmin = 4.0 * uround * fmax(fabs(t), fabs(tout));
  const double tdist = fabs(tout - t);
  if (tdist < hmin) return error2d(14, tout, t);
  double h0 = rw[kRwH];
  if (info[kInfoH0Given] == 1) {
    if ((tout - t) * h0 < 0.0) return error2d(11, tout, t);
    if (h0 == 0.0) return inputError(12);
  } else {
    h0 = 0.001 * tdist;
    const double ypnorm = rpdaz6_(&n_, a_.yp, wt_, a_.rpar, a_.ipar);
    if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
    h0 = withSign(h0, tout - t);
  }
  limitToHmax(&h0);
  if (info[kInfoUseTstop] == 1) {
    const double tstop = rw[kRwTstop];
    if ((tstop - t) * h0 < 0.0) return error2d(15, tstop, t);
    if ((t + h0 - tstop) * h0 > 0.0) h0 = tstop - t;
    if ((tstop - tout) * h0 < 0.0) return error2d(9, tstop, tout);
  }
  rw[kRwTn] = t;
  if (info[10] == 1) {
    int ntemp = iw[lenpdIndex()] + 1;
    double ur = uround;
    if (rpdaz3_(&rw[kRwTn], a_.y, a_.yp, &n_, triple_, a_.res, a_.jac, &h0, wt_, a_.idid, a_.rpar, a_.ipar, phi_,
                delta_, e_, wm_, iw, &hmin, &ur, &info[9], &ntemp))
      return abort();
  }
  rw[kRwH] = h0;
  for (int i = 0; i < n_; ++i) {
    phi_[i] = a_.y[i];
    phi_[n_ + i] = h0 * a_.yp[i];
  }
  if (V == Variant::Roots && *a_.idid != kIdidInitialDerivatives) {
    rw[kRwT0] = t;
    iw[kIwRootFound] = 0;
    rw[kRwPsi] = h0;
    rw[kRwPsi + 1] = 2.0 * h0;
    iw[kIwKold] = 1;
    if (a_.ng > 0) {
      int irt = 0;
      if (rootCheck(1, t, &irt)) return abort();
      if (irt != 0) return inputError(20);
      if (info[10] == 1) {
        if (rootCheck(3, rw[kRwTn], &irt)) return abort();
        if (irt == 1) return rootReturn(irt) + 2;
      }
    }
  }
  return 0;
}

// Continuation: answers 0 and sets integrate, or the driver's answer + 2
// when the call already returned.
template <Variant V>
int Driver<V>::continuationCall(bool* integrate) {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  *integrate = false;
  iw[kIwNstl] = iw[kIwNst];
  layout(iw[kIwMaxord]);
  if (V == Variant::Roots && a_.ng > 0)
    for (int k = 0; k < a_.ng; ++k)
      if (a_.jcross[k] < -1 || a_.jcross[k] > 1) {
        const double v = a_.jcross[k];
        const int kk = k + 1;
        return inputError(23, &v, 1, &kk, 1) + 2;
      }
  int text = 0;
  if (toleranceError(&text)) return inputError(text) + 2;
  const double tn = rw[kRwTn];
  double h = rw[kRwH];
  const double uround = rw[kRwUround];
  if (V == Variant::Roots && a_.ng > 0) {
    int irt = 0;
    if (rootCheck(2, tn, &irt)) return abort() + 2;
    if (irt == 1 || irt == 14) return rootReturn(irt) + 2;
  }
  limitToHmax(&h);
  rw[kRwH] = h;
  const double t = *a_.t, tout = a_.tout;
  if (tout == t) return error1d(18, t) + 2;
  if ((t - tout) * h > 0.0) return error2d(11, tout, t) + 2;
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
    int iwt = info[kInfoVectorTol];
    rpdaz2_(&n_, &iwt, a_.rtol, a_.atol, phi_, wt_, a_.rpar, a_.ipar);
    for (int i = 0; i < n_; ++i)
      if (wt_[i] <= 0.0) {
        *a_.idid = kIdidBadWeight;
        return failureReturn();
      }
    const double uround = rw[kRwUround];
    const double r = rpdaz6_(&n_, phi_, wt_, a_.rpar, a_.ipar) * 100.0 * uround;
    if (r > 1.0) {
      const int count = iwt == 1 ? n_ : 1;
      for (int i = 0; i < count; ++i) {
        a_.rtol[i] = r * a_.rtol[i];
        a_.atol[i] = r * a_.atol[i];
      }
      *a_.idid = kIdidTolTooSmall;
      return failureReturn();
    }
    double hmin = 4.0 * uround * fmax(fabs(rw[kRwTn]), fabs(tout));
    if (V != Variant::Inline && c_.fmiMode && c_.ny > 0 && c_.storePrevOutputFMI)
      c_.storePrevOutputFMI(c_.owner, rw[kRwTn]);
    double hused = 0.0, ur = uround;
    int ntemp = iw[lenpdIndex()] + 1;
    int answer;
    if (V == Variant::Inline) {
      int inlineMode = info[kInfoLoopWord], areaLength = 5 * n_ + 1, nx = a_.nx;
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
    if (V == Variant::Roots && a_.ng > 0) {
      if (c_.basicI) c_.basicI[kBasicIStepPhase] = 1;
      int irt = 0;
      if (rootCheck(3, tn, &irt)) return abort();
      if (c_.basicI) c_.basicI[kBasicIStepPhase] = 2;
      if (irt == 1 || irt == 14) return rootReturn(irt);
    }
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

template <Variant V>
int Driver<V>::run() {
  *a_.idid = 0;
  a_.rw[kRwTstop] = a_.par[kParTstop];
  int* info = a_.info;
  if (info[kInfoStart] == -1) return error1d(21, *a_.t);
  if (!isSwitch(info[kInfoStart])) return inputError(1);
  if (info[kInfoStart] == 0) {
    const int answer = firstCall();
    if (answer == 1) return 1;
    if (answer >= 2) return answer - 2;
  } else {
    bool integrate = false;
    const int answer = continuationCall(&integrate);
    if (!integrate) return answer - 2;
  }
  return stepLoop();
}

}  // namespace

extern "C" {

int rpdaa1_(IntegratorResidual res, int* neq, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork,
            int* liw, double* rpar, int* ipar, IntegratorDaeJacobian jac) {
  Args a{res,  nullptr, *neq, *neq, t,     y,    yprime, *tout, info, rtol,    atol,   par,    cnt,
         idid, rwork,   *lrw, iwork, *liw, rpar, ipar,   jac,   nullptr, 0,    nullptr, nullptr};
  return Driver<Variant::Plain>(*integratorContext(), a).run();
}

int rpdab1_(IntegratorResidual res, int* neq, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork,
            int* liw, double* rpar, int* ipar, IntegratorDaeJacobian jac, IntegratorCrossing g, int* ng,
            int* jcross, int* jroot) {
  Args a{res,  nullptr, *neq, *neq, t,     y,    yprime, *tout, info, rtol, atol,  par,  cnt,
         idid, rwork,   *lrw, iwork, *liw, rpar, ipar,   jac,   g,    *ng,  jcross, jroot};
  return Driver<Variant::Roots>(*integratorContext(), a).run();
}

int d_rpdaa1__(IntegratorResidual res, IntegratorInline resInline, int* sizes, double* t, double* y, double* yprime,
               double* tout, int* info, double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork,
               int* lrw, int* iwork, int* liw, double* rpar, int* ipar, IntegratorDaeJacobian jac) {
  Args a{res,  resInline, sizes[0], sizes[1], t,    y,    yprime, *tout,   info, rtol,    atol,   par,    cnt,
         idid, rwork,     *lrw,     iwork,    *liw, rpar, ipar,   jac,     nullptr, 0,    nullptr, nullptr};
  return Driver<Variant::Inline>(*integratorContext(), a).run();
}

}  // extern "C"
