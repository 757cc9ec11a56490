// What the drivers of the BDF residual integrators (the square one and the
// overdetermined one) have in common: the work positions both use, the
// arguments of a call, the error returns, the interpolated return, the root
// check and the statistics, and the pieces of the first call, of a
// continuation call and of the step loop that read the same in both.
#ifndef BDF_DRIVER_H
#define BDF_DRIVER_H

#include <math.h>
#include <stdint.h>

#include "dassl_shared.h"
#include "integrator_internal.h"

namespace integrators {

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

// IWORK positions (0-based) of both drivers; the first two words hold the
// band widths or the scaled rows.
enum {
  kIwWord1 = 0,
  kIwWord2 = 1,
  kIwMaxord = 2,
  kIwK = 6,
  kIwKold = 7,
  kIwNs = 8,
  kIwNstl = 9,
  kIwNst = 10,
  kIwNre = 11,
  kIwNje = 12,
  kIwNetf = 13,
  kIwNcfn = 14,
  kIwCrossings = 15,
  kIwRootFound = 17,
  kIwStepTaken = 18,
};

struct BdfArgs {
  IntegratorResidual res;
  IntegratorInline resInline;
  int neq;
  int ny;  // the unknowns of the overdetermined driver, the states of the inline one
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

// N is the number of unknowns the history, the weights and the
// interpolation run over.
class BdfDriverBase {
 protected:
  BdfDriverBase(IntegratorContext& c, BdfArgs& a, const char* name, bool roots, int n)
      : c_(c), a_(a), name_(name), roots_(roots), n_(n) {}

  // The driver's call: the first call, or a continuation call, then the
  // step loop.  D answers restartError(), firstCall() (0 to integrate, 1
  // after an error, the answer + 2 when the call already returned),
  // continuationCall() and stepLoop().
  template <class D>
  static int dispatch(D& d) {
    BdfArgs& a = d.a_;
    *a.idid = 0;
    a.rw[kRwTstop] = a.par[kParTstop];
    int* info = a.info;
    if (info[kInfoStart] == -1) return d.restartError();
    if (!isSwitch(info[kInfoStart])) return d.inputError(1);
    if (info[kInfoStart] == 0) {
      const int answer = d.firstCall();
      if (answer == 1) return 1;
      if (answer >= 2) return answer - 2;
    } else {
      bool integrate = false;
      const int answer = d.continuationCall(&integrate);
      if (!integrate) return answer - 2;
    }
    return d.stepLoop();
  }

  int inputError(int text, const double* reals = nullptr, int nReals = 0, const int* ints = nullptr, int nInts = 0) {
    reportError(c_, name_, text, reals, nReals, ints, nInts);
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
    failingRoutine(c_, name_);
    a_.info[kInfoStart] = -1;
    return 1;
  }
  bool toleranceError(int* text) {
    *text = rpdaToleranceText(a_.rtol, a_.atol, a_.info[kInfoVectorTol] == 1 ? n_ : 1);
    return *text != 0;
  }
  // A crossing type outside -1..1 (reported).
  bool crossingTypeError() {
    if (!roots_) return false;
    for (int k = 0; k < a_.ng; ++k)
      if (a_.jcross[k] < -1 || a_.jcross[k] > 1) {
        const double v = a_.jcross[k];
        const int kk = k + 1;
        inputError(23, &v, 1, &kk, 1);
        return true;
      }
    return false;
  }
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
  int rootCheck(int job, double tn, int* irt) {
    int j = job, ng = a_.ng, info3 = a_.info[kInfoOneStep];
    double tnv = tn, tout = a_.tout, uround = a_.rw[kRwUround];
    return rpdab2_(&j, triple_, a_.g, &ng, &n_, &tnv, &tout, a_.y, e_, phi_, a_.rw + kRwPsi, &a_.iw[kIwKold], g0_, g1_,
                   gx_, a_.jcross, a_.jroot, irt, &uround, &info3, a_.rw, a_.iw, a_.rpar, a_.ipar);
  }
  // The answer of a step-event query: 1 when the model wants an event,
  // else 0 with the query words cleared.
  int stepEventAnswer() {
    if (triple_[kTripleStepEvent] == 1) return 1;
    triple_[kTripleSecond] = 0;
    triple_[kTripleStepEvent] = 0;
    return 0;
  }
  // A root found: its flag, IDID and T at the root.
  void markRoot(int irt) {
    a_.iw[kIwRootFound] = 1;
    *a_.idid = irt == 14 ? kIdidRootRestart : kIdidRoot;
    *a_.t = a_.rw[kRwT0];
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
    if (roots_) a_.cnt[kCntRoots] = a_.iw[kIwCrossings];
  }
  void limitToHmax(double* h) {
    if (a_.info[kInfoHmaxGiven] == 1) {
      const double rh = fabs(*h) / a_.rw[kRwHmax];
      if (rh > 1.0) *h = *h / rh;
    }
  }

  // First call: the settings from PAR and CNT and the switches INFO(2) up
  // to lastSwitch and the step-event switch; 0, or 1 after an error.
  int readSettings(int lastSwitch) {
    double* rw = a_.rw;
    int* iw = a_.iw;
    int* info = a_.info;
    rw[kRwHmax] = a_.par[kParHmax];
    rw[kRwH] = a_.par[kParH0];
    iw[kIwWord1] = a_.cnt[kCntMl];
    iw[kIwWord2] = a_.cnt[kCntMu];
    iw[kIwMaxord] = a_.cnt[kCntMaxord];
    for (int i = kInfoVectorTol; i <= lastSwitch; ++i)
      if (!isSwitch(info[i])) return inputError(1);
    if (!isSwitch(info[kInfoStepEvents])) return inputError(1);
    return 0;
  }
  // First call: the number of crossing functions and the maximum order.
  int readOrder(int* maxord) {
    int* iw = a_.iw;
    if (roots_ && a_.ng < 0) return error1i(19, a_.ng);
    *maxord = 5;
    if (a_.info[kInfoMaxordGiven] == 1) {
      *maxord = iw[kIwMaxord];
      if (*maxord < 1 || *maxord > 5) return error1i(3, *maxord);
    }
    iw[kIwMaxord] = *maxord;
    return 0;
  }
  // First call: TOUT apart from T, a positive HMAX; the counters from 0.
  int startCounters() {
    int* iw = a_.iw;
    const double t = *a_.t;
    if (a_.tout == t) return error1d(18, t);
    if (a_.info[kInfoHmaxGiven] == 1 && a_.rw[kRwHmax] <= 0.0) return error1d(10, a_.rw[kRwHmax]);
    iw[kIwNstl] = iw[kIwNst] = iw[kIwNre] = iw[kIwNje] = 0;
    if (roots_) iw[kIwCrossings] = 0;
    return 0;
  }
  // First call: the crossing types, the tolerances and the weights at Y.
  int startWeights() {
    if (crossingTypeError()) return 1;
    int text = 0;
    if (toleranceError(&text)) return inputError(text);
    int iwt = a_.info[kInfoVectorTol];
    rpdaz2_(&n_, &iwt, a_.rtol, a_.atol, a_.y, wt_, a_.rpar, a_.ipar);
    for (int i = 0; i < n_; ++i)
      if (wt_[i] <= 0.0) return inputError(13);
    return 0;
  }
  // First call: the least step and the initial step, given or from Y',
  // limited to HMAX and kept short of TSTOP; 0, or 1 after an error.
  int startStep(double uround, double* hmin, double* step) {
    double* rw = a_.rw;
    int* info = a_.info;
    const double t = *a_.t;
    const double tout = a_.tout;
    rw[kRwUround] = uround;
    *hmin = 4.0 * uround * fmax(fabs(t), fabs(tout));
    const double tdist = fabs(tout - t);
    if (tdist < *hmin) return error2d(14, tout, t);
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
    *step = h0;
    return 0;
  }
  // First call: H and the history of the first step (Y and H·Y').
  void startHistory(double h0) {
    a_.rw[kRwH] = h0;
    for (int i = 0; i < n_; ++i) {
      phi_[i] = a_.y[i];
      phi_[n_ + i] = h0 * a_.yp[i];
    }
  }
  // First call with roots: the search's start and the check at the initial
  // point; 0, or 1 after an error.
  int startRoots(double h0) {
    double* rw = a_.rw;
    int* iw = a_.iw;
    const double t = *a_.t;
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
    return 0;
  }

  // Continuation call up to the checks of its own: the counters of the
  // call, the crossing types and the tolerances, a root over the last step
  // (with roots), H limited to HMAX, TOUT apart from T and ahead in the
  // direction of H.  Answers 0 to go on with TN, H and UROUND, or the
  // driver's answer + 2 when the call already returned.
  template <class D>
  int resumeCall(D& d, double* tn, double* h, double* uround) {
    double* rw = a_.rw;
    int* iw = a_.iw;
    iw[kIwNstl] = iw[kIwNst];
    d.layout(iw[kIwMaxord]);
    if (crossingTypeError()) return 1 + 2;
    int text = 0;
    if (toleranceError(&text)) return inputError(text) + 2;
    *tn = rw[kRwTn];
    *h = rw[kRwH];
    *uround = rw[kRwUround];
    if (roots_ && a_.ng > 0) {
      int irt = 0;
      if (rootCheck(2, *tn, &irt)) return abort() + 2;
      if (irt == 1 || irt == 14) return d.rootReturn(irt) + 2;
    }
    limitToHmax(h);
    rw[kRwH] = *h;
    const double t = *a_.t, tout = a_.tout;
    if (tout == t) return error1d(18, t) + 2;
    if ((t - tout) * *h > 0.0) return error2d(11, tout, t) + 2;
    return 0;
  }

  // Before a step: the weights from the history and the tolerances scaled
  // up when too small for the precision.  True when the call ends with the
  // failure code in IDID.
  bool stepWeightsFail(double* uround) {
    int iwt = a_.info[kInfoVectorTol];
    rpdaz2_(&n_, &iwt, a_.rtol, a_.atol, phi_, wt_, a_.rpar, a_.ipar);
    for (int i = 0; i < n_; ++i)
      if (wt_[i] <= 0.0) {
        *a_.idid = kIdidBadWeight;
        return true;
      }
    *uround = a_.rw[kRwUround];
    const double r = rpdaz6_(&n_, phi_, wt_, a_.rpar, a_.ipar) * 100.0 * *uround;
    if (r > 1.0) {
      const int count = iwt == 1 ? n_ : 1;
      for (int i = 0; i < count; ++i) {
        a_.rtol[i] = r * a_.rtol[i];
        a_.atol[i] = r * a_.atol[i];
      }
      *a_.idid = kIdidTolTooSmall;
      return true;
    }
    return false;
  }

  IntegratorContext& c_;
  BdfArgs& a_;
  const char* name_;
  bool roots_;
  int n_;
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

}  // namespace integrators

#endif
