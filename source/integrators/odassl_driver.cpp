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

#include "integrator_internal.h"
#include "odassl.h"

using namespace integrators;

namespace {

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
  kIwFirstRow = 0,
  kIwLastRow = 1,
  kIwMaxord = 2,
  kIwMtype = 5,
  kIwK = 6,
  kIwKold = 7,
  kIwNs = 8,
  kIwNstl = 9,
  kIwNst = 10,
  kIwNre = 11,
  kIwNje = 12,
  kIwNetf = 13,
  kIwNcfn = 14,
  kIwIphasePlain = 15,
  kIwJcalcPlain = 16,
  kIwCrossings = 15,
  kIwIphaseRoots = 16,
  kIwRootFound = 17,
  kIwStepTaken = 18,
  kIwJcalcRoots = 20,
  kIwWmSize = 21,
};

constexpr int kInfoRowScaling = 11; /* INFO(12) */

struct Args {
  IntegratorResidual res;
  int neq;
  int ny;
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

int clampInt(int64_t v) { return v > INT_MAX ? INT_MAX : (int)v; }

template <bool Roots>
class Driver {
 public:
  Driver(IntegratorContext& c, Args& a) : c_(c), a_(a), neq_(a.neq), ny_(a.ny) {}
  int run();

 private:
  static constexpr const char* name() { return Roots ? "RPDAD1" : "RPDAC1"; }
  static constexpr int stepLimit() { return Roots ? 500 : 5000; }
  int inputError(int text, const double* reals = nullptr, int nReals = 0, const int* ints = nullptr, int nInts = 0) {
    reportError(c_, name(), text, reals, nReals, ints, nInts);
    return abort();
  }
  int error1d(int text, double v) { return inputError(text, &v, 1); }
  int error2d(int text, double u, double v) {
    const double r[2] = {u, v};
    return inputError(text, r, 2);
  }
  int error1i(int text, int v) { return inputError(text, nullptr, 0, &v, 1); }
  int error2i(int text, int u, int v) {
    const int r[2] = {u, v};
    return inputError(text, nullptr, 0, r, 2);
  }
  int abort() {
    failingRoutine(c_, name());
    a_.info[kInfoStart] = -1;
    return 1;
  }
  int& iphase() { return a_.iw[Roots ? kIwIphaseRoots : kIwIphasePlain]; }
  int& jcalc() { return a_.iw[Roots ? kIwJcalcRoots : kIwJcalcPlain]; }
  void layout(int maxord) {
    const int ng = Roots ? a_.ng : 0;
    delta_ = a_.rw + (Roots ? 50 : 40);
    g0_ = delta_ + neq_;
    g1_ = g0_ + ng;
    gx_ = g1_ + ng;
    e_ = gx_ + ng;
    wt_ = e_ + ny_;
    phi_ = wt_ + ny_;
    wm_ = phi_ + (int64_t)(maxord + 1) * ny_;
  }
  bool toleranceError(int* text);
  void interpolate(double s) {
    double tn = a_.rw[kRwTn], ss = s;
    rpdaz4_(&tn, &ss, a_.y, a_.yp, &ny_, &a_.iw[kIwKold], phi_, a_.rw + kRwPsi);
  }
  void returnAt(double s, int code) {
    interpolate(s);
    *a_.t = s;
    *a_.idid = code;
  }
  // Step-event query at time; answers -1 on an abort, 1 when the model
  // wants an event.
  int stepEventQuery(double time) {
    a_.iw[kIwStepTaken] = 0;
    int ires = 0;
    triple_[kTripleStepEvent] = 1;
    double t = time;
    if (a_.res(triple_, &t, a_.y, a_.yp, delta_, &ires, a_.rpar, a_.ipar)) return -1;
    if (triple_[kTripleStepEvent] == 1) return 1;
    triple_[kTripleSecond] = 0;
    triple_[kTripleStepEvent] = 0;
    return 0;
  }
  int rootCheck(int job, double tn, int* irt) {
    int j = job, ng = a_.ng, info3 = a_.info[kInfoOneStep];
    double tnv = tn, tout = a_.tout, uround = a_.rw[kRwUround];
    return rpdab2_(&j, triple_, a_.g, &ng, &ny_, &tnv, &tout, a_.y, e_, phi_, a_.rw + kRwPsi, &a_.iw[kIwKold], g0_, g1_,
                   gx_, a_.jcross, a_.jroot, irt, &uround, &info3, a_.rw, a_.iw, a_.rpar, a_.ipar);
  }
  int rootReturn(int irt) {
    a_.iw[kIwRootFound] = 1;
    *a_.idid = irt == 14 ? kIdidRootRestart : kIdidRoot;
    *a_.t = a_.rw[kRwT0];
    return normalReturn();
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
    if (Roots) a_.cnt[kCntRoots] = a_.iw[kIwCrossings];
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
  void limitToHmax(double* h) {
    if (a_.info[kInfoHmaxGiven] == 1) {
      const double rh = fabs(*h) / a_.rw[kRwHmax];
      if (rh > 1.0) *h = *h / rh;
    }
  }
  bool crossingTypeError() {
    if (!Roots) return false;
    for (int k = 0; k < a_.ng; ++k)
      if (a_.jcross[k] < -1 || a_.jcross[k] > 1) {
        const double v = a_.jcross[k];
        const int kk = k + 1;
        inputError(23, &v, 1, &kk, 1);
        return true;
      }
    return false;
  }
  int firstCall();
  int continuationCall(bool* integrate);
  int stepLoop();

  IntegratorContext& c_;
  Args& a_;
  int neq_;
  int ny_;
  int triple_[3] = {0, 0, 0};
  double* delta_ = nullptr;
  double* g0_ = nullptr;
  double* g1_ = nullptr;
  double* gx_ = nullptr;
  double* e_ = nullptr;
  double* wt_ = nullptr;
  double* phi_ = nullptr;
  double* wm_ = nullptr;
};

template <bool Roots>
bool Driver<Roots>::toleranceError(int* text) {
  *text = rpdaToleranceText(a_.rtol, a_.atol, a_.info[kInfoVectorTol] == 1 ? ny_ : 1);
  return *text != 0;
}

// First call: answers 0 to integrate, 1 after an error, or the driver's
// answer + 2 when the call already returned.
template <bool Roots>
int Driver<Roots>::firstCall() {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  // A new integration starts without the singular matrices of an old one.
  c_.odasslSingularCount = 0;
  rw[kRwHmax] = a_.par[kParHmax];
  rw[kRwH] = a_.par[kParH0];
  iw[kIwFirstRow] = a_.cnt[kCntMl];
  iw[kIwLastRow] = a_.cnt[kCntMu];
  iw[kIwMaxord] = a_.cnt[kCntMaxord];
  for (int i = kInfoVectorTol; i <= kInfoRowScaling; ++i)
    if (!isSwitch(info[i])) return inputError(1);
  if (!isSwitch(info[kInfoStepEvents])) return inputError(1);
  if (neq_ < 1 || ny_ < 1 || ny_ > neq_) return error2i(37, neq_, ny_);
  if (Roots && a_.ng < 0) return error1i(19, a_.ng);
  int maxord = 5;
  if (info[kInfoMaxordGiven] == 1) {
    maxord = iw[kIwMaxord];
    if (maxord < 1 || maxord > 5) return error1i(3, maxord);
  }
  iw[kIwMaxord] = maxord;
  iw[kIwMtype] = info[kInfoUserJacobian] == 1 ? 1 : 2;
  if (info[kInfoRowScaling] == 1) {
    if (iw[kIwFirstRow] < 1 || iw[kIwLastRow] > neq_) return error1i(16, iw[kIwFirstRow]);
    if (iw[kIwFirstRow] > iw[kIwLastRow]) return error1i(17, iw[kIwLastRow]);
  }
  // Work lengths in 64 bits, so that no wrapped length passes.
  const int64_t neq = neq_, ny = ny_;
  const int64_t lenrw =
      (Roots ? 50 : 40) + neq * (neq + 3) + (int64_t)(maxord + 3) * ny + (Roots ? 3 * (int64_t)a_.ng : 0);
  if (a_.lrw < lenrw) return error2i(4, clampInt(lenrw), a_.lrw);
  const int64_t leniw = neq + 22;
  if (a_.liw < leniw) return error2i(5, clampInt(leniw), a_.liw);
  layout(maxord);
  double& t = *a_.t;
  const double tout = a_.tout;
  if (tout == t) return error1d(18, t);
  if (info[kInfoHmaxGiven] == 1 && rw[kRwHmax] <= 0.0) return error1d(10, rw[kRwHmax]);
  iw[kIwNstl] = iw[kIwNst] = iw[kIwNre] = iw[kIwNje] = 0;
  if (Roots) {
    iw[kIwCrossings] = 0;
    iw[kIwWmSize] = clampInt(neq * (neq + 2));
  }
  *a_.idid = 1;
  if (crossingTypeError()) return 1;
  int text = 0;
  if (toleranceError(&text)) return inputError(text);
  int iwt = info[kInfoVectorTol];
  rpdaz2_(&ny_, &iwt, a_.rtol, a_.atol, a_.y, wt_, a_.rpar, a_.ipar);
  for (int i = 0; i < ny_; ++i)
    if (wt_[i] <= 0.0) return inputError(13);
  const double uround = kEps;
  rw[kRwUround] = uround;
  const double hmin = 4.0 * uround * fmax(fabs(t), fabs(tout));
  const double tdist = fabs(tout - t);
  if (tdist < hmin) return error2d(14, tout, t);
  double h0 = rw[kRwH];
  if (info[kInfoH0Given] == 1) {
    if ((tout - t) * h0 < 0.0) return error2d(11, tout, t);
    if (h0 == 0.0) return inputError(12);
  } else {
    h0 = 0.001 * tdist;
    const double ypnorm = rpdaz6_(&ny_, a_.yp, wt_, a_.rpar, a_.ipar);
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
  rw[kRwH] = h0;
  for (int i = 0; i < ny_; ++i) {
    phi_[i] = a_.y[i];
    phi_[ny_ + i] = h0 * a_.yp[i];
  }
  if (Roots) {
    rw[kRwT0] = t;
    iw[kIwRootFound] = 0;
    rw[kRwPsi] = h0;
    rw[kRwPsi + 1] = 2.0 * h0;
    iw[kIwKold] = 1;
    if (a_.ng > 0) {
      int irt = 0;
      if (rootCheck(1, t, &irt)) return abort();
      if (irt != 0) return inputError(20);
    }
  }
  return 0;
}

template <bool Roots>
int Driver<Roots>::continuationCall(bool* integrate) {
  double* rw = a_.rw;
  int* iw = a_.iw;
  int* info = a_.info;
  *integrate = false;
  iw[kIwNstl] = iw[kIwNst];
  layout(iw[kIwMaxord]);
  if (crossingTypeError()) return 1 + 2;
  int text = 0;
  if (toleranceError(&text)) return inputError(text) + 2;
  const double tn = rw[kRwTn];
  double h = rw[kRwH];
  const double uround = rw[kRwUround];
  if (Roots && a_.ng > 0) {
    int irt = 0;
    if (rootCheck(2, tn, &irt)) return abort() + 2;
    if (irt == 1 || irt == 14) return rootReturn(irt) + 2;
  }
  limitToHmax(&h);
  rw[kRwH] = h;
  const double t = *a_.t, tout = a_.tout;
  if (tout == t) return error1d(18, t) + 2;
  if ((t - tout) * h > 0.0) return error2d(11, tout, t) + 2;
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
    int iwt = info[kInfoVectorTol];
    rpdaz2_(&ny_, &iwt, a_.rtol, a_.atol, phi_, wt_, a_.rpar, a_.ipar);
    for (int i = 0; i < ny_; ++i)
      if (wt_[i] <= 0.0) {
        *a_.idid = kIdidBadWeight;
        return failureReturn();
      }
    const double uround = rw[kRwUround];
    const double r = rpdaz6_(&ny_, phi_, wt_, a_.rpar, a_.ipar) * 100.0 * uround;
    if (r > 1.0) {
      const int count = iwt == 1 ? ny_ : 1;
      for (int i = 0; i < count; ++i) {
        a_.rtol[i] = r * a_.rtol[i];
        a_.atol[i] = r * a_.atol[i];
      }
      *a_.idid = kIdidTolTooSmall;
      return failureReturn();
    }
    double hmin = 4.0 * uround * fmax(fabs(rw[kRwTn]), fabs(tout));
    double ur = uround;
    if (rpdac2_(&rw[kRwTn], a_.y, a_.yp, &neq_, &ny_, triple_, a_.res, a_.jac, &rw[kRwH], wt_, &info[kInfoStart],
                a_.idid, a_.rpar, a_.ipar, phi_, delta_, e_, wm_, iw, rw + kRwAlpha, rw + kRwBeta, rw + kRwGamma,
                rw + kRwPsi, rw + kRwSigma, &rw[kRwCj], &rw[kRwCjold], &rw[kRwHold], &rw[kRwS], &hmin, &ur, &iphase(),
                &jcalc(), &iw[kIwK], &iw[kIwKold], &iw[kIwNs], &rowscale))
      return abort();
    if (*a_.idid < 0) return failureReturn();
    limitToHmax(&rw[kRwH]);
    iw[kIwStepTaken] = 1;
    const double tn = rw[kRwTn];
    if (Roots && a_.ng > 0) {
      int irt = 0;
      if (rootCheck(3, tn, &irt)) return abort();
      if (irt == 1 || irt == 14) return rootReturn(irt);
    }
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

template <bool Roots>
int Driver<Roots>::run() {
  *a_.idid = 0;
  a_.rw[kRwTstop] = a_.par[kParTstop];
  int* info = a_.info;
  if (info[kInfoStart] == -1) return inputError(21);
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

int rpdac1_(IntegratorResidual res, int* neq, int* ny, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac) {
  Args a{res,  *neq,  *ny,  t,     y,    yprime, *tout, info, rtol,    atol, par,     cnt,
         idid, rwork, *lrw, iwork, *liw, rpar,   ipar,  jac,  nullptr, 0,    nullptr, nullptr};
  return Driver<false>(*integratorContext(), a).run();
}

int rpdad1_(IntegratorResidual res, int* neq, int* ny, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac, IntegratorCrossing g, int* ng, int* jcross,
            int* jroot) {
  Args a{res,  *neq,  *ny,  t,     y,    yprime, *tout, info, rtol, atol, par,    cnt,
         idid, rwork, *lrw, iwork, *liw, rpar,   ipar,  jac,  g,    *ng,  jcross, jroot};
  return Driver<true>(*integratorContext(), a).run();
}

}  // extern "C"
