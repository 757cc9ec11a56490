// The two multistep drivers: the kernel's calling convention around the
// Nordsieck step (options from INFO, input checks, the first step size,
// TCRIT, output by interpolation, step-event offers, the return block),
// the single-method one and the switching one with root finding.
//
// RWORK (from 1): 1 TCRIT, 5-7 H0, HMAX, HMIN, 11-13 HU, H, TN, 14 TOLSF,
// 15 TSW; from 21 G0, G1, GX (switching driver), YH, WM, EWT, SAVF, ACOR.
// IWORK: 1-2 ML, MU, 3 the pending-step flag, 5 MAXORD (switch reports),
// 6-7 MXSTEP, MXHNIL, 8-9 MXORDN, MXORDS, 10 NGE, 11-15 NST, NFE, NJE,
// NQU, NQ, 16 IMXER, 17-18 LENRW, LENIW, 19-20 MUSED, METH, pivots from 21.
#include <limits.h>
#include <math.h>

#include "odepack_internal.h"

namespace {

using namespace integrators;
using odepack::column;

// The values are built in run() from two switches and follow the ITASK numbering, so 3 has no
// meaning here. With 4 and 5, TCRIT is read from RWORK(1) and bounds the integration.
enum { kTaskOutput = 1, kTaskOneStep = 2, kTaskOutputTcrit = 4, kTaskOneStepTcrit = 5 };

// Outcome of a helper: go on, return to the caller with the function
// value 1, or return normally.
enum Flow { kGoOn = 0, kAbort = 1, kReturn = 2 };

// The arguments and working values of a single call. A Driver lives on the stack of the entry
// routine, so whatever must survive until the next call sits in the OdepackState record, RWORK and
// IWORK. A continuation call therefore needs the same arrays with their contents intact, because
// YH, the weights and the matrix are read from them again.
struct Driver {
  bool switching;
  const char* name;
  IntegratorRhs f;
  int* neq;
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
  int lrw;
  int* iw;
  int liw;
  double* rpar;
  int* ipar;
  IntegratorOdeJacobian jac;
  IntegratorCrossing g;
  int ng;
  int* jcross;
  int* jroot;

  IntegratorContext* c;
  OdepackState* s;
  int triple[3];
  int itask, itol, mf;
  double tcrit;
  bool interpolatedReturn;
  int irfp;

  // The positions in the state record count from 1 as in RWORK, hence the -1. They are valid once
  // firstCall() has laid out the work arrays, and later calls reuse them.
  double* yh() { return rw + s->lyh - 1; }
  double* ewt() { return rw + s->lewt - 1; }
  double* savf() { return rw + s->lsavf - 1; }
  double* acor() { return rw + s->lacor - 1; }
  double* wm() { return rw + s->lwm - 1; }
  int* iwm() { return iw + s->liwm - 1; }
  // Both norms multiply by EWT, so weights() must have replaced the weights by their reciprocals
  // before this is called.
  double norm(double* v) {
    int n = s->n;
    return switching ? rpdoc3_(&n, v, ewt()) : rpdob8_(&n, v, ewt());
  }

  int run();
  int inputError(int text, const double* reals = nullptr, int nReals = 0, const int* ints = nullptr, int nInts = 0);
  // Marks the integration as broken: run() refuses a later call with message 21 for as long as the
  // caller leaves this -1 in INFO.
  int abortCall() {
    info[kInfoStart] = -1;
    return 1;
  }
  int firstCall();
  Flow continuation();
  Flow tcritTest();
  int interpolate(double at);
  Flow offer(double at, double* ya, bool& stop);
  int finish(int code);
  int weights(bool first);
  int stepLoop(bool firstStep);
};

// For messages only: a required length beyond the int range is shown as INT_MAX instead of a
// wrapped number.
int clampLength(long long v) { return v > INT_MAX ? INT_MAX : (int)v; }

// ILLIN counts the refused calls since finish() last reset it. From the fifth on, message 22
// replaces the specific one, which shows a caller looping on the same bad input.
int Driver::inputError(int text, const double* reals, int nReals, const int* ints, int nInts) {
  s->illin = s->illin + 1;
  if (s->illin >= 5)
    reportError(*c, name, 22);
  else
    reportError(*c, name, text, reals, nReals, ints, nInts);
  failingRoutine(*c, name);
  return abortCall();
}

// Evaluates the history polynomial itself (derivative 0) into Y. It fails with 1 when the point
// lies outside the last step, so callers first check that TN has reached or passed it.
int Driver::interpolate(double at) {
  int k = 0;
  double tt = at;
  if (rpdoz3_(&tt, &k, yh(), &s->nyh, y)) return 1;
  return 0;
}

// One offer of the last step to the step-event query.
Flow Driver::offer(double at, double* ya, bool& stop) {
  // The pending flag is cleared before the query, so a step is offered once even if the callback
  // aborts.
  stop = false;
  iw[2] = 0;
  if (info[kInfoStepEvents] != 1) return kGoOn;
  // The slot carries both question and answer: it goes in as 1, and a value still 1 afterwards
  // means stop. The single-method driver asks through the right-hand side itself, with SAVF as
  // scratch output, so F has to recognise this slot.
  triple[kTripleStepEvent] = 1;
  if (switching) {
    if (c->checkStepEvent && c->checkStepEvent(c->owner, triple)) return kAbort;
  } else {
    double tt = at;
    if (f(triple, &tt, ya, savf(), rpar, ipar)) return kAbort;
  }
  if (triple[kTripleStepEvent] == 1) {
    stop = true;
    return kReturn;
  }
  // Cleared so that the next ordinary evaluation of F with the same triple is not taken for
  // another step-event query.
  triple[kTripleSecond] = 0;
  triple[kTripleStepEvent] = 0;
  return kGoOn;
}

// Weights from YH(., 1); answers 1 after a weight <= 0 (reported).
int Driver::weights(bool first) {
  int n = s->n;
  double* w = ewt();
  rpdoz6_(&n, &itol, rtol, atol, yh(), w);
  for (int i = 0; i < n; ++i) {
    // A zero weight arises for instance from ATOL = 0 with a component that is exactly 0. On the
    // first call this counts as bad input (message 43), later as a failure during the integration
    // (message 34, with TN).
    if (w[i] <= 0.0) {
      const int index = i + 1;
      if (first) return inputError(43, &w[i], 1, &index, 1);
      const double v[2] = {s->tn, w[i]};
      reportError(*c, name, 34, v, 2, &index, 1);
      failingRoutine(*c, name);
      return abortCall();
    }
    // Stored as reciprocals so the norms multiply instead of divide. With RTOL = 1e-3, ATOL = 1e-6
    // and a component of 2, the weight is 0.002001 and about 499.75 is kept.
    w[i] = 1.0 / w[i];
  }
  return 0;
}

// The return block.
int Driver::finish(int code) {
  const int n = s->n;
  // On failure Y and T go back to the last point the history stands for, since Y may hold other
  // values from the attempted step.
  if (code < 0) {
    const double* y1 = yh();
    for (int i = 0; i < n; ++i) y[i] = y1[i];
    *t = s->tn;
  }
  s->illin = 0;
  rw[10] = s->hu;
  rw[11] = s->h;
  rw[12] = s->tn;
  iw[10] = s->nst;
  iw[11] = s->nfe;
  iw[12] = s->nje;
  iw[13] = s->nqu;
  iw[14] = s->nq;
  if (switching) {
    rw[14] = s->tsw;
    iw[9] = s->nge;
    iw[18] = s->mused;
    iw[19] = s->meth;
    // TLAST records the T handed to the caller. After a root return it differs from TN, which is
    // how the next call sees that the end of the step has not been reported yet.
    s->tlast = *t;
  }
  bool offerStop = false;
  if (code > 0 && code != kIdidStepEvent) {
    bool pendingAfter = false;
    // An interpolated TOUT usually lies before TN, so the step's end is not what the caller gets.
    // The offer is then held back and the flag set again below, and stepLoop() makes it at TN
    // before the next step. When TOUT equals TN the two points coincide and the offer is made at
    // once.
    if (itask == kTaskOutput && interpolatedReturn) {
      if (tout == s->tn) {
        iw[2] = 1;
      } else {
        iw[2] = 0;
        pendingAfter = true;
      }
    }
    if (iw[2] == 1) {
      bool stop;
      if (offer(*t, y, stop) == kAbort) return abortCall();
      if (stop) {
        // When the query asks for a stop here, IDID changes to the step-event code and the start
        // element of INFO keeps the value it had on entry.
        code = kIdidStepEvent;
        offerStop = true;
      }
    }
    if (pendingAfter) iw[2] = 1;
  }
  if (code < 0)
    info[kInfoStart] = -1;
  else if (!offerStop)
    info[kInfoStart] = 1;
  *idid = code;
  par[kParHu] = s->hu;
  par[kParH] = s->h;
  par[kParWord6] = rw[13];
  par[kParTcur] = s->tn;
  cnt[kCntOrderUsed] = s->nqu;
  cnt[kCntOrderNext] = s->nq;
  cnt[kCntEvaluations] = s->nfe;
  cnt[kCntJacobians] = s->nje;
  cnt[kCntSteps] = s->nst;
  cnt[kCntWord12] = iw[15];
  cnt[kCntWord14] = s->hminAccepts;
  if (switching) {
    par[kParWord8] = s->tsw;
    cnt[kCntRoots] = s->nge;
    cnt[kCntMethodUsed] = s->mused;
    cnt[kCntMethodNext] = s->meth;
  }
  return 0;
}

int Driver::firstCall() {
  OdepackState& st = *s;
  // Stays 0 until a step has succeeded, so a continuation after a failed start is refused with
  // message 28.
  st.init = 0;
  // With TOUT equal to T there is nothing to integrate, and the call returns before any set-up.
  // Four such calls in a row are tolerated and the fifth is refused, which ends an endless loop in
  // the caller.
  if (tout == *t) {
    st.ntrep = st.ntrep + 1;
    if (st.ntrep < 5) return 0;
    return inputError(24, t, 1);
  }
  st.ntrep = 0;
  const int n = *neq;
  if (n < 1) return inputError(2, nullptr, 0, &n, 1);
  st.n = n;
  int maxord, mxordn = 0, mxords = 0;
  if (switching) {
    // MITER is provisional here: it is set to 0 further down because the integration starts with
    // Adams, while JTYP keeps the Jacobian type chosen by the caller.
    st.jtyp = mf;
    st.miter = mf;
  } else {
    // The tens digit is the method and the units digit the iteration: 25 gives METH 2 (BDF) with
    // MITER 5 (band matrix), and 10 gives Adams without a matrix.
    st.meth = mf / 10;
    st.miter = mf % 10;
  }
  const int jt = switching ? mf : st.miter;
  const int ml = iw[0], mu = iw[1];
  if (jt >= 4) {
    if (ml < 0 || ml >= n) return inputError(16, nullptr, 0, &ml, 1);
    if (mu < 0 || mu >= n) return inputError(17, nullptr, 0, &mu, 1);
  }
  if (switching) {
    if (ng < 0) return inputError(19, nullptr, 0, &ng, 1);
    for (int i = 0; i < ng; ++i) {
      if (jcross[i] < -1 || jcross[i] > 1) {
        const int index = i + 1;
        const double v = jcross[i];
        return inputError(23, &v, 1, &index, 1);
      }
    }
    st.ngc = ng;
    st.ixpr = 0;
    st.mxstep = 500;
    st.mxhnil = 5;
    mxordn = iw[7];
    if (mxordn < 0) return inputError(3, nullptr, 0, &mxordn, 1);
    // Zero means no wish of the caller. The 100 exceeds every possible limit, so the next line
    // turns it into 12, the highest Adams order; the BDF order below ends at 5 in the same way.
    if (mxordn == 0) mxordn = 100;
    if (mxordn > 12) mxordn = 12;
    mxords = iw[8];
    if (mxords < 0) return inputError(3, nullptr, 0, &mxords, 1);
    if (mxords == 0) mxords = 100;
    if (mxords > 5) mxords = 5;
    st.mxordn = mxordn;
    st.mxords = mxords;
    maxord = mxordn;
  } else {
    maxord = iw[4];
    if (maxord < 0) return inputError(3, nullptr, 0, &maxord, 1);
    if (maxord == 0) maxord = 100;
    const int top = st.meth == 1 ? 12 : 5;
    if (maxord > top) maxord = top;
    st.mxstep = 500;
    st.mxhnil = 10;
  }
  st.maxord = maxord;
  double h0 = rw[4];
  // A given H0 must point from T towards TOUT; zero passes and asks for the computed first step.
  if ((tout - *t) * h0 < 0.0) {
    const double v[2] = {tout, *t};
    return inputError(11, v, 2);
  }
  const double hmax = rw[5];
  if (hmax < 0.0) return inputError(10, &hmax, 1);
  // The step limit is kept as a reciprocal, so 0 stands for no limit and the later product with
  // the step needs no special case.
  st.hmxi = hmax > 0.0 ? 1.0 / hmax : 0.0;
  st.hmin = rw[6];
  if (st.hmin < 0.0) return inputError(42, &st.hmin, 1);

  // Work-array positions and lengths (64-bit: a wrapped length never passes).
  const long long nn = n;
  long long lenwm, lenrw, leniw;
  if (switching) {
    // The two methods share one region: Adams needs MXORDN+1 columns of YH, BDF needs MXORDS+1
    // columns followed by WM, and the longer of the two counts. With N = 3, no roots, orders 12
    // and 5 and a full matrix, YH starts at 21, Adams ends at 59 and BDF at 49, so EWT starts at
    // 60 and LENRW is 68. WM starts at 39, on top of the seventh Adams column, and must not be
    // written while Adams still uses the high orders.
    lenwm = jt >= 4 ? (2LL * ml + mu + 1) * nn + 2 : nn * nn + 2;
    const long long lyh = 21 + 3LL * ng;
    const long long len1n = lyh - 1 + (mxordn + 1LL) * nn;
    const long long len1s = lyh - 1 + (mxords + 1LL) * nn + lenwm;
    const long long lewt = (len1n > len1s ? len1n : len1s) + 1;
    lenrw = lewt - 1 + 3 * nn;
    leniw = 20 + nn;
    // The narrowing casts are made only when the total fits an int. A larger total also exceeds
    // LRW, so the length check below returns before a position is used.
    if (lenrw <= INT_MAX) {
      st.lg0 = 21;
      st.lg1 = 21 + ng;
      st.lgx = 21 + 2 * ng;
      st.lyh = (int)lyh;
      st.lwm = (int)(lyh + (mxords + 1LL) * nn);
      st.lewt = (int)lewt;
    }
  } else {
    lenwm = st.miter == 0 ? 0 : st.miter >= 4 ? (2LL * ml + mu + 1) * nn + 2 : st.miter == 3 ? nn + 2 : nn * nn + 2;
    // MAXORD+1 columns of YH plus the three vectors EWT, SAVF and ACOR give MAXORD+4. With N = 3,
    // MAXORD = 5 and a full matrix of 9+2 words, this is 20 + 27 + 11 = 58.
    lenrw = 20 + (maxord + 4LL) * nn + lenwm;
    leniw = st.miter == 0 ? 20 : 20 + nn;
    if (lenrw <= INT_MAX) {
      st.lyh = 21;
      st.lwm = (int)(21 + (maxord + 1LL) * nn);
      st.lewt = (int)(st.lwm + lenwm);
    }
  }
  if (lenrw > lrw) {
    const int v[2] = {clampLength(lenrw), lrw};
    return inputError(4, nullptr, 0, v, 2);
  }
  if (leniw > liw) {
    const int v[2] = {clampLength(leniw), liw};
    return inputError(5, nullptr, 0, v, 2);
  }
  st.lsavf = st.lewt + n;
  st.lacor = st.lsavf + n;
  // IWM begins at the start of IWORK, which is why the linear solve finds ML and MU in its first
  // two words and the pivots from word 21.
  st.liwm = 1;
  st.nyh = n;
  iw[16] = (int)lenrw;
  iw[17] = (int)leniw;
  const int ntol = itol == 1 ? 1 : n;
  for (int i = 0; i < ntol; ++i) {
    if (rtol[i] < 0.0) return inputError(6);
    if (atol[i] < 0.0) return inputError(7);
  }

  // Set-up.
  st.uround = rpcbma_.unitRoundoff;
  iw[2] = 0;
  st.tn = *t;
  if (itask == kTaskOutputTcrit || itask == kTaskOneStepTcrit) {
    tcrit = rw[0];
    // The product is negative when TCRIT lies before TOUT in the direction of integration,
    // whichever direction that is.
    if ((tcrit - tout) * (tout - *t) < 0.0) {
      const double v[2] = {tcrit, tout};
      return inputError(9, v, 2);
    }
    // A given first step that would pass TCRIT is cut to end on it: T = 0, H0 = 2 and TCRIT = 1.5
    // give H0 = 1.5.
    if (h0 != 0.0 && (*t + h0 - tcrit) * h0 > 0.0) h0 = tcrit - *t;
  }
  st.jstart = 0;
  if (switching) {
    // The switching driver starts with Adams and no iteration matrix. A change of method is picked
    // up in stepLoop() after the step.
    st.meth = 1;
    st.miter = 0;
  }
  // The first word of WM holds the square root of the unit roundoff, ahead of the matrix, which
  // starts at the third word. The switching driver writes it on entering BDF instead, because
  // until then WM overlaps the Adams history.
  if (!switching && st.miter > 0) wm()[0] = sqrt(st.uround);
  st.nhnil = 0;
  st.ccmax = 0.3;
  st.maxcor = 3;
  st.msbp = 20;
  st.nst = 0;
  st.nslast = 0;
  st.hu = 0.0;
  st.nje = 0;
  st.nqu = 0;
  st.mxncf = 10;
  st.hminAccepts = 0;
  st.kflag = 0;
  iw[15] = 0;
  if (switching) {
    st.tsw = *t;
    st.mused = 0;
    st.nge = 0;
    st.pdnorm = 0.0;
  }
  double* y1 = yh();
  // The second history column first receives the plain derivative, which the step-size formula
  // needs, and is multiplied by H0 once the step is known.
  double* y2 = column(y1, n, 2);
  {
    double tt = *t;
    if (f(triple, &tt, y, y2, rpar, ipar)) return abortCall();
  }
  st.nfe = 1;
  for (int i = 0; i < n; ++i) y1[i] = y[i];
  st.nq = 1;
  st.h = 1.0;
  // Has to follow the copy of Y into YH, which the weights are computed from, and precede norm(),
  // which uses their reciprocals.
  if (weights(true)) return 1;

  // First step size.
  if (h0 == 0.0) {
    const double tdist = fabs(tout - *t);
    const double w0 = fabs(*t) > fabs(tout) ? fabs(*t) : fabs(tout);
    // An interval this short against the size of T and TOUT cannot be told from roundoff, so no
    // step can be derived from it.
    if (tdist < 2.0 * st.uround * w0) {
      const double v[2] = {tout, *t};
      return inputError(14, v, 2);
    }
    double tol = rtol[0];
    if (itol > 2)
      for (int i = 1; i < n; ++i)
        if (rtol[i] > tol) tol = rtol[i];
    // With purely absolute tolerances an equivalent relative one is formed as the largest
    // ATOL/|Y|, skipping zero components. The result is then held between 100 unit roundoffs and
    // 0.001.
    if (tol <= 0.0) {
      for (int i = 0; i < n; ++i) {
        const double atoli = itol == 2 || itol == 4 ? atol[i] : atol[0];
        const double ayi = fabs(y[i]);
        if (ayi != 0.0 && atoli / ayi > tol) tol = atoli / ayi;
      }
    }
    if (tol < 100.0 * st.uround) tol = 100.0 * st.uround;
    if (tol > 0.001) tol = 0.001;
    const double sum = norm(y2);
    // The estimate balances the scale of T against the weighted size of the derivative. For T = 0,
    // TOUT = 1, tol = 0.001 and a norm of 1000, w = 1000 + 1000 = 2000 and H0 is about 0.022.
    // Since w0 is the larger of |T| and |TOUT|, it is positive here and the division is defined.
    const double w = 1.0 / (tol * w0 * w0) + tol * (sum * sum);
    h0 = 1.0 / sqrt(w);
    if (h0 > tdist) h0 = tdist;
    h0 = withSign(h0, tout - *t);
  }
  // RH is |H0| over HMAX: H0 = 2 with HMAX = 0.5 gives 4, and H0 becomes 0.5. Without a limit RH
  // is 0.
  const double rh = fabs(h0) * st.hmxi;
  if (rh > 1.0) h0 = h0 / rh;
  st.h = h0;
  for (int i = 0; i < n; ++i) y2[i] = h0 * y2[i];

  if (switching) {
    st.irfnd = 0;
    st.toutc = tout;
    if (st.ngc > 0) {
      // Job 1 examines the crossing functions at the start point. It comes after the scaling of
      // the second column because the history is passed along.
      int job = 1, irt = 0;
      if (rpdoc4_(&job, triple, g, neq, y, yh(), &st.nyh, rw + st.lg0 - 1, rw + st.lg1 - 1, rw + st.lgx - 1, jcross,
                  jroot, &irt, rpar, ipar))
        return abortCall();
      if (irt < 0) return inputError(20);
    }
  }
  return stepLoop(true);
}

// TCRIT reached, or the next step cut to end at it.
Flow Driver::tcritTest() {
  OdepackState& st = *s;
  const double hmx = fabs(st.tn) + fabs(st.h);
  // TN within 100 roundoffs of TCRIT counts as arrived, and T is set to TCRIT itself so the caller
  // sees the exact value.
  if (fabs(st.tn - tcrit) <= 100.0 * st.uround * hmx) {
    const double* y1 = yh();
    for (int i = 0; i < st.n; ++i) y[i] = y1[i];
    *t = tcrit;
    return finish(kIdidTout) ? kAbort : kReturn;
  }
  // The previous call stopped at a root inside the step, so in one-step mode the end of that step
  // is still owed to the caller and is returned before a new step is taken.
  if (switching && irfp == 1 && st.tlast != st.tn && itask == kTaskOneStepTcrit) {
    const double* y1 = yh();
    for (int i = 0; i < st.n; ++i) y[i] = y1[i];
    *t = st.tn;
    return finish(kIdidStep) ? kAbort : kReturn;
  }
  // The factors 1 + 4u and 1 - 4u keep rounding from carrying the step past TCRIT. With TN = 0.9,
  // H = 0.3 and TCRIT = 1, H becomes just under 0.1. JSTART = -2 tells the step routine that H
  // alone has changed, so that the history is rescaled.
  const double tnext = st.tn + st.h * (1.0 + 4.0 * st.uround);
  if ((tnext - tcrit) * st.h > 0.0) {
    st.h = (tcrit - st.tn) * (1.0 - 4.0 * st.uround);
    st.jstart = -2;
  }
  return kGoOn;
}

Flow Driver::continuation() {
  OdepackState& st = *s;
  if (st.init == 0) {
    inputError(28);
    return kAbort;
  }
  // Makes the step limit count per call, not over the whole integration.
  st.nslast = st.nst;
  if (switching) {
    irfp = st.irfnd;
    if (st.ngc > 0) {
      if (itask == kTaskOutput || itask == kTaskOutputTcrit) st.toutc = tout;
      // Job 2 looks for a further root in the part of the last step not yet reported, before
      // output or a new step. If one is found, the call returns without stepping.
      int job = 2, irt = 0;
      if (rpdoc4_(&job, triple, g, neq, y, yh(), &st.nyh, rw + st.lg0 - 1, rw + st.lg1 - 1, rw + st.lgx - 1, jcross,
                  jroot, &irt, rpar, ipar))
        return kAbort;
      if (irt == 1 || irt == kIdidRootRestart) {
        st.irfnd = 1;
        *t = st.t0;
        return finish(irt == 1 ? kIdidRoot : kIdidRootRestart) ? kAbort : kReturn;
      }
    }
    st.irfnd = 0;
    if (irfp == 1 && st.tlast != st.tn && itask == kTaskOneStep) {
      const double* y1 = yh();
      for (int i = 0; i < st.n; ++i) y[i] = y1[i];
      *t = st.tn;
      return finish(kIdidStep) ? kAbort : kReturn;
    }
  }
  switch (itask) {
    case kTaskOutput:
      // The last step may already cover the new TOUT, and then no step is needed: with TN = 1.3
      // and H = 0.5, TOUT = 1.2 is interpolated. Multiplying by H makes the test hold for backward
      // integration too.
      if ((st.tn - tout) * st.h >= 0.0) {
        if (interpolate(tout)) return kAbort;
        *t = tout;
        interpolatedReturn = true;
        return finish(kIdidInterpolated) ? kAbort : kReturn;
      }
      return kGoOn;
    case kTaskOneStep: return kGoOn;
    default: break;
  }
  tcrit = rw[0];
  // The history already extends beyond the new TCRIT, so the bound can no longer be kept and the
  // call is refused.
  if ((st.tn - tcrit) * st.h > 0.0) {
    const double v[2] = {tcrit, st.tn};
    inputError(15, v, 2);
    return kAbort;
  }
  if (itask == kTaskOutputTcrit) {
    if ((tcrit - tout) * st.h < 0.0) {
      const double v[2] = {tcrit, tout};
      inputError(9, v, 2);
      return kAbort;
    }
    if ((st.tn - tout) * st.h >= 0.0) {
      if (interpolate(tout)) return kAbort;
      *t = tout;
      interpolatedReturn = true;
      return finish(kIdidInterpolated) ? kAbort : kReturn;
    }
  }
  return tcritTest();
}

// Steps until a return.
int Driver::stepLoop(bool firstStep) {
  OdepackState& st = *s;
  const int n = st.n;
  for (;;) {
    // The first pass after firstCall() skips this block: the weights are fresh and no step is
    // waiting to be offered.
    if (!firstStep) {
      // Before a further step: the pending offer, the step limit, weights.
      if (iw[2] == 1) {
        double* y1 = yh();
        for (int i = 0; i < n; ++i) y[i] = y1[i];
        bool stop;
        const Flow fl = offer(st.tn, y, stop);
        if (fl == kAbort) return abortCall();
        if (stop) {
          *t = st.tn;
          finish(kIdidStepEvent);
          info[kInfoStart] = 1;
          return 0;
        }
      }
      if (switching && c->fmiMode && c->ny > 0 && c->storePrevOutputFMI) c->storePrevOutputFMI(c->owner, st.tn);
      // Reached after 500 steps in one call; finish() then returns the last point as an error.
      if (st.nst - st.nslast >= st.mxstep) return finish(kIdidTooManySteps);
      if (weights(false)) return 1;
    }
    firstStep = false;
    // Tolerances too small for the machine end the call; an H too small to change TN is only reported.
    const double tolsf = st.uround * norm(yh());
    if (tolsf > (switching ? 0.01 : 1.0)) {
      // The factor by which the caller should enlarge RTOL and ATOL, chosen to leave a margin of
      // two. With u about 2.2e-16, Y = 1, RTOL = 1e-17 and ATOL = 0, tolsf is about 22 and the
      // single-method driver asks for 44, after which tolsf would be 0.5.
      rw[13] = (switching ? 200.0 : 2.0) * tolsf;
      return finish(kIdidTolTooSmall);
    }
    if (st.tn + st.h == st.tn) {
      // The count runs over the whole integration; after MXHNIL warnings a final message says that
      // no more follow, and the steps go on silently.
      st.nhnil = st.nhnil + 1;
      if (st.nhnil <= st.mxhnil) {
        const double v[2] = {st.tn, st.h};
        reportError(*c, name, 36, v, 2);
        if (st.nhnil == st.mxhnil) reportError(*c, name, 50, nullptr, 0, &st.mxhnil, 1);
      }
    }
    // One Nordsieck step.
    int r;
    if (switching)
      r = rpdoc2_(neq, y, yh(), &st.nyh, yh(), ewt(), savf(), acor(), wm(), iwm(), triple, f, jac, rpar, ipar,
                  rpdoc6_, rpdoz5_);
    else
      r = rpdob2_(neq, y, yh(), &st.nyh, yh(), ewt(), savf(), acor(), wm(), iwm(), triple, f, jac, rpar, ipar,
                  rpdob7_, rpdoz5_);
    if (r) return abortCall();
    // The step now awaits its offer, which is made either in finish() on a successful return or at
    // the top of the next pass.
    iw[2] = 1;
    if (st.kflag < 0) {
      // The component with the largest weighted local error.
      double big = -1.0;
      int imxer = 1;
      const double* ac = acor();
      const double* w = ewt();
      for (int i = 0; i < n; ++i) {
        const double size = fabs(ac[i] * w[i]);
        if (size > big) big = size, imxer = i + 1;
      }
      iw[15] = imxer;
      return finish(st.kflag == -1 ? kIdidErrorTest : kIdidCorrector);
    }
    // After a method switch the maximum order follows the new method; root check over the step.
    st.init = 1;
    if (switching) {
      // MUSED is the method of the step just done and METH the one for the next, so a difference
      // marks a switch. JSTART = -1 makes the step routine take over the changed method and order
      // limit.
      if (st.meth != st.mused) {
        st.tsw = st.tn;
        st.maxord = st.meth == 1 ? st.mxordn : st.mxords;
        if (st.meth == 2) wm()[0] = sqrt(st.uround);
        st.jstart = -1;
      }
      if (st.ngc > 0) {
        if (c->basicI) c->basicI[kBasicIStepPhase] = 1;
        int job = 3, irt = 0;
        if (rpdoc4_(&job, triple, g, neq, y, yh(), &st.nyh, rw + st.lg0 - 1, rw + st.lg1 - 1, rw + st.lgx - 1, jcross,
                    jroot, &irt, rpar, ipar))
          return abortCall();
        if (c->basicI) c->basicI[kBasicIStepPhase] = 2;
        // The root lies within the step, so T is set to it while TN and the history remain at the
        // step's end. IRFND tells the next call that it resumes from a root.
        if (irt == 1 || irt == kIdidRootRestart) {
          st.irfnd = 1;
          *t = st.t0;
          return finish(irt == 1 ? kIdidRoot : kIdidRootRestart);
        }
      }
    }
    // Output tests by ITASK: TOUT passed, one step, TCRIT.
    switch (itask) {
      case kTaskOutput:
        if ((st.tn - tout) * st.h >= 0.0) {
          if (interpolate(tout)) return abortCall();
          *t = tout;
          interpolatedReturn = true;
          return finish(kIdidInterpolated);
        }
        // Inside the switch this continues the outer loop and takes another step.
        continue;
      case kTaskOneStep: {
        const double* y1 = yh();
        for (int i = 0; i < n; ++i) y[i] = y1[i];
        *t = st.tn;
        return finish(kIdidStep);
      }
      case kTaskOutputTcrit: {
        // TOUT is tested before TCRIT, so an output point already passed is interpolated even when
        // the same step has reached TCRIT.
        if ((st.tn - tout) * st.h >= 0.0) {
          if (interpolate(tout)) return abortCall();
          *t = tout;
          interpolatedReturn = true;
          return finish(kIdidInterpolated);
        }
        const Flow fl = tcritTest();
        if (fl == kAbort) return abortCall();
        if (fl == kReturn) return 0;
        continue;
      }
      // One step with TCRIT. H is not shortened here, because the call returns anyway; the next
      // call does it through tcritTest() before stepping.
      default: {
        const double* y1 = yh();
        for (int i = 0; i < n; ++i) y[i] = y1[i];
        *t = st.tn;
        const double hmx = fabs(st.tn) + fabs(st.h);
        if (fabs(st.tn - tcrit) <= 100.0 * st.uround * hmx) {
          *t = tcrit;
          return finish(kIdidTout);
        }
        return finish(kIdidStep);
      }
    }
  }
}

int Driver::run() {
  c = integratorContext();
  s = odepackState();
  triple[0] = triple[1] = triple[2] = 0;
  interpolatedReturn = false;
  irfp = 0;
  tcrit = rw[0];
  if (info[kInfoStart] == -1) return inputError(21);
  // Switch elements of INFO.
  for (int i = 0; i < 9; ++i)
    if (!isSwitch(info[i])) return inputError(1);
  const int extra[4] = {kInfoStiffVariant, kInfoIteration, kInfoStepEvents, kInfoHminGiven};
  // The stiff-variant and iteration switches belong to the single-method driver, so the switching
  // one starts at the third entry and ignores them.
  for (int k = switching ? 2 : 0; k < 4; ++k)
    if (!isSwitch(info[extra[k]])) return inputError(1);

  const bool user = info[kInfoUserJacobian] == 1, band = info[kInfoBanded] == 1;
  if (switching) {
    mf = band ? (user ? 4 : 5) : (user ? 1 : 2);
  } else {
    // The iteration switch picks the less usual choice for each method, so its effect is reversed
    // between them: BDF uses the matrix unless it is set, Adams only when it is set. BDF with a
    // full user Jacobian gives 21, or 20 with the switch on.
    const bool bdf = info[kInfoStiffVariant] == 1, other = info[kInfoIteration] == 1;
    const int miter = band ? (user ? 4 : 5) : (user ? 1 : 2);
    mf = bdf ? (other ? 20 : 20 + miter) : (other ? 10 + miter : 10);
  }
  // One-step off and no stop time give 5 - 1 - 3 = 1; one-step on with a stop time gives 5.
  itask = 5 - (info[kInfoOneStep] == 0 ? 1 : 0) - (info[kInfoUseTstop] == 0 ? 3 : 0);
  itol = info[kInfoVectorTol] == 1 ? 4 : 1;
  const int istate = info[kInfoStart] == 0 ? 1 : 2;
  if (switching) s->itaskc = itask;

  // Optional inputs (only the slots the arrays hold).
  auto setR = [&](int pos, double v) {
    if (pos <= lrw) rw[pos - 1] = v;
  };
  auto setI = [&](int pos, int v) {
    if (pos <= liw) iw[pos - 1] = v;
  };
  // These slots are refilled on every call. A continuation reads TCRIT again, and the band solves
  // read ML and MU again from IWORK, so the band widths must stay as they were on the first call.
  setR(1, info[kInfoUseTstop] == 1 ? par[kParTstop] : 0.0);
  setR(5, info[kInfoH0Given] == 1 ? par[kParH0] : 0.0);
  setR(6, info[kInfoHmaxGiven] == 1 ? par[kParHmax] : 0.0);
  setR(7, info[kInfoHminGiven] == 1 ? par[kParHmin] : 0.0);
  setI(1, band ? cnt[kCntMl] : 0);
  setI(2, band ? cnt[kCntMu] : 0);
  if (switching) {
    setI(8, info[kInfoMaxordGiven] == 1 ? cnt[kCntMaxord] : 0);
    setI(9, info[kInfoMaxordGiven] == 1 ? cnt[kCntMaxord2] : 0);
    if (istate == 1) {
      setI(5, 0);
      setI(6, 0);
      setI(7, 5);
      setR(14, 0.0);
    }
  } else {
    setI(5, info[kInfoMaxordGiven] == 1 ? cnt[kCntMaxord] : 0);
    setI(6, 0);
    setI(7, 0);
  }
  // Arrays too short for the fixed slots are refused before they are read.
  if (lrw < 20) {
    const int v[2] = {20, lrw};
    return inputError(4, nullptr, 0, v, 2);
  }
  if (liw < 20) {
    const int v[2] = {20, liw};
    return inputError(5, nullptr, 0, v, 2);
  }
  // Read again because RWORK(1) has just been filled from the caller's options.
  tcrit = rw[0];
  if (istate == 1) return firstCall();
  const Flow fl = continuation();
  if (fl == kAbort) return abortCall();
  if (fl == kReturn) return 0;
  return stepLoop(false);
}

}  // namespace

extern "C" {

// Driver of methods 2 and 3: Adams or BDF on the Nordsieck history from T towards TOUT.
int rpdob1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw, double* rpar, int* ipar,
            IntegratorOdeJacobian jac) {
  // Value initialisation leaves the crossing function null and NG at 0, which this driver does not
  // set.
  Driver d{};
  d.switching = false;
  d.name = "RPDOB1";
  d.f = f, d.neq = neq, d.t = t, d.y = y, d.tout = *tout, d.info = info, d.rtol = rtol, d.atol = atol;
  d.par = par, d.cnt = cnt, d.idid = idid, d.rw = rwork, d.lrw = *lrw, d.iw = iwork, d.liw = *liw;
  d.rpar = rpar, d.ipar = ipar, d.jac = jac;
  return d.run();
}

// Driver of method 4: switches between Adams and BDF and stops at roots of the crossing functions.
int rpdoc1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw, double* rpar, int* ipar,
            IntegratorOdeJacobian jac, IntegratorCrossing g, int* ng, int* jcross, int* jroot) {
  // TOUT, the array lengths and NG are copied by value, while T, Y, INFO and IDID stay pointers
  // through which the results go back to the caller.
  Driver d{};
  d.switching = true;
  d.name = "RPDOC1";
  d.f = f, d.neq = neq, d.t = t, d.y = y, d.tout = *tout, d.info = info, d.rtol = rtol, d.atol = atol;
  d.par = par, d.cnt = cnt, d.idid = idid, d.rw = rwork, d.lrw = *lrw, d.iw = iwork, d.liw = *liw;
  d.rpar = rpar, d.ipar = ipar, d.jac = jac, d.g = g, d.ng = *ng, d.jcross = jcross, d.jroot = jroot;
  return d.run();
}

}  // extern "C"
