// One step of the Nordsieck multistep methods: prediction, corrector
// (functional or chord iteration), local error test, step-size and order
// selection; with the switching policy also the Adams/BDF switch.  And the
// iteration matrix P = I - h l0 J of both drivers.
#include <float.h>
#include <math.h>

#include "odepack_internal.h"
#include "qil_linpack.h"

namespace {

using odepack::column;

// Adams stability bounds of orders 1 to 12.
const double kSm1[12] = {0.5, 0.575, 0.55, 0.45, 0.35, 0.25, 0.2, 0.15, 0.1, 0.075, 0.05, 0.025};

// Step factor after an error estimate that is not a finite number.
constexpr double kNanFactor = 0.1;

struct StepArgs {
  bool switching;
  int* neq;
  double* y;
  double* yh;
  int* nyh;
  double* yh1;
  double* ewt;
  double* savf;
  double* acor;
  double* wm;
  int* iwm;
  int* triple;
  IntegratorRhs f;
  IntegratorOdeJacobian jac;
  double* rpar;
  int* ipar;
  OdepackPjac pjac;
  OdepackSlvs slvs;
};

double norm(const StepArgs& a, int n, double* v) {
  return a.switching ? rpdoc3_(&n, v, a.ewt) : rpdob8_(&n, v, a.ewt);
}

double elco(const OdepackState& s, int i, int q) { return s.elco[q - 1][i - 1]; }
double tesco(const OdepackState& s, int k, int q) { return s.tesco[q - 1][k - 1]; }

void errCount(IntegratorContext& c, const StepArgs& a, int nq, int status, int n, double told, double h, double dsm,
              double factor) {
  if (a.switching && c.updateErrCount) c.updateErrCount(c.owner, nq, status, n, a.ewt, a.acor, 0, told, h, dsm, factor);
}

// Adds (sign 1) or takes back (-1) the prediction: YH := YH * Pascal matrix.
void predict(OdepackState& s, double* yh1, int sign) {
  const int nyh = s.nyh, nqnyh = s.nqnyh;
  int i1 = nqnyh;
  for (int jb = 1; jb <= s.nq; ++jb) {
    i1 = i1 - nyh;
    for (int i = i1; i < nqnyh; ++i) yh1[i] = sign > 0 ? yh1[i] + yh1[i + nyh] : yh1[i] - yh1[i + nyh];
  }
}

double factor(double d, double exponent, double scale, double bias) { return 1.0 / (scale * pow(d, exponent) + bias); }

int stepCore(const StepArgs& a) {
  IntegratorContext& c = *integratorContext();
  OdepackState& s = *odepackState();
  const int n = s.n, nyh = s.nyh;
  double* const y = a.y;
  double* const yh = a.yh;
  double* const savf = a.savf;
  double* const acor = a.acor;
  double* const ewt = a.ewt;
  double rh = 0.0, dsm = 0.0, del = 0.0, delp = 0.0, pnorm = 0.0, pdh = 0.0, rate = 0.0;
  double rhup = 0.0, rhsm = 0.0, rhdn = 0.0, rh1 = 0.0, rh2 = 0.0, dm1 = 0.0, exm1 = 0.0;
  int iret = 0, iredo = 0, m = 0, newq = 0, nqm1 = 0, nqm2 = 0;
  bool nanEstimate = false;
  const double told = s.tn;
  int ncf = 0;
  s.kflag = 0;
  s.ierpj = 0;
  s.iersl = 0;
  s.jcur = 0;
  s.icf = 0;

  // JSTART: > 0 go on, -1 method or MITER changed, -2 only H changed, 0 first step.
  if (s.jstart > 0) goto predictStep;
  if (s.jstart == -1) goto parametersChanged;
  if (s.jstart == -2) goto stepChanged;

  // First step of an integration.
  s.lmax = s.maxord + 1;
  s.nq = 1;
  s.l = 2;
  s.ialth = 2;
  s.rmax = 10000.0;
  s.rc = 0.0;
  s.el0 = 1.0;
  s.crate = 0.7;
  s.hold = s.h;
  s.meo = s.meth;
  s.nslp = 0;
  s.ipup = s.miter;
  iret = 3;
  if (a.switching) {
    s.icount = 20;
    s.irflag = 0;
    s.pdest = 0.0;
    s.pdlast = 0.0;
    s.ratio = 5.0;
    int m2 = 2, m1 = 1;
    rpdoz4_(&m2, &s.elco[0][0], &s.tesco[0][0]);
    for (int q = 1; q <= 5; ++q) s.cm2[q - 1] = tesco(s, 2, q) * elco(s, q + 1, q);
    rpdoz4_(&m1, &s.elco[0][0], &s.tesco[0][0]);
    for (int q = 1; q <= 12; ++q) s.cm1[q - 1] = tesco(s, 2, q) * elco(s, q + 1, q);
  } else {
    rpdoz4_(&s.meth, &s.elco[0][0], &s.tesco[0][0]);
  }
  goto setCoefficients;

parametersChanged:
  // Method, its largest order or MITER changed since the last step.
  s.ipup = s.miter;
  s.lmax = s.maxord + 1;
  if (s.ialth == 1) s.ialth = 2;
  if (a.switching) {
    if (s.meth == s.mused) goto stepChanged;
    rpdoz4_(&s.meth, &s.elco[0][0], &s.tesco[0][0]);
    s.ialth = s.l;
    iret = 1;
    goto setCoefficients;
  }
  if (s.meth != s.meo) {
    rpdoz4_(&s.meth, &s.elco[0][0], &s.tesco[0][0]);
    s.meo = s.meth;
    if (s.nq <= s.maxord) {
      s.ialth = s.l;
      iret = 1;
      goto setCoefficients;
    }
  } else if (s.nq <= s.maxord) {
    goto stepChanged;
  }
  // The order falls to the new largest one.
  s.nq = s.maxord;
  s.l = s.lmax;
  for (int i = 1; i <= s.l; ++i) s.el[i - 1] = elco(s, i, s.nq);
  s.nqnyh = s.nq * nyh;
  s.rc = s.rc * s.el[0] / s.el0;
  s.el0 = s.el[0];
  s.conit = 0.5 / (s.nq + 2);
  rhdn = factor(norm(a, n, savf) / tesco(s, 1, s.l), 1.0 / s.l, 1.3, 0.0000013);
  rh = rhdn < 1.0 ? rhdn : 1.0;
  iredo = 3;
  if (s.h == s.hold) goto limitFactor;
  if (fabs(s.h / s.hold) < rh) rh = fabs(s.h / s.hold);
  s.h = s.hold;
  goto capFactor;

setCoefficients:
  // EL and the convergence scale of order NQ.
  for (int i = 1; i <= s.l; ++i) s.el[i - 1] = elco(s, i, s.nq);
  s.nqnyh = s.nq * nyh;
  s.rc = s.rc * s.el[0] / s.el0;
  s.el0 = s.el[0];
  s.conit = 0.5 / (s.nq + 2);
  if (iret == 2) goto limitFactor;
  if (iret == 3) goto predictStep;

stepChanged:
  // The caller changed H: rescale the history.
  if (s.h == s.hold) goto predictStep;
  rh = s.h / s.hold;
  s.h = s.hold;
  iredo = 3;
  goto capFactor;

limitFactor:
  // Step factor RH: at least HMIN/|H|.
  if (s.hmin / fabs(s.h) > rh) rh = s.hmin / fabs(s.h);
capFactor:
  // rh within RMAX and HMAX (and the Adams stability bound); rescale.
  if (rh > s.rmax) rh = s.rmax;
  {
    const double d = fabs(s.h) * s.hmxi * rh;
    rh = rh / (d > 1.0 ? d : 1.0);
  }
  if (a.switching && s.meth == 1) {
    s.irflag = 0;
    pdh = fabs(s.h) * s.pdlast;
    if (pdh < 0.000001) pdh = 0.000001;
    if (rh * pdh * 1.00001 >= kSm1[s.nq - 1]) {
      rh = kSm1[s.nq - 1] / pdh;
      s.irflag = 1;
    }
  }
  {
    double r = 1.0;
    for (int j = 2; j <= s.l; ++j) {
      r = r * rh;
      double* col = column(yh, nyh, j);
      for (int i = 0; i < n; ++i) col[i] = col[i] * r;
    }
  }
  s.h = s.h * rh;
  s.rc = s.rc * rh;
  s.ialth = s.l;
  if (iredo == 0) goto successWithChange;

predictStep:
  // Predict: a new matrix when RC drifted or after MSBP steps; TN += H and YH times the Pascal matrix.
  if (fabs(s.rc - 1.0) > s.ccmax) s.ipup = s.miter;
  if (s.nst >= s.nslp + s.msbp) s.ipup = s.miter;
  s.tn = s.tn + s.h;
  predict(s, a.yh1, 1);
  if (a.switching) pnorm = norm(a, n, a.yh1);

startCorrector:
  // Corrector from the predicted point, with a new matrix when due.
  m = 0;
  rate = 0.0;
  del = 0.0;
  for (int i = 0; i < n; ++i) y[i] = yh[i];
  {
    double t = s.tn;
    if (a.f(a.triple, &t, y, savf, a.rpar, a.ipar)) return 1;
  }
  s.nfe = s.nfe + 1;
  if (s.ipup > 0) {
    if (a.pjac(a.neq, y, yh, a.nyh, ewt, acor, savf, a.wm, a.iwm, a.triple, a.f, a.jac, a.rpar, a.ipar)) return 1;
    s.ipup = 0;
    s.rc = 1.0;
    s.nslp = s.nst;
    s.crate = 0.7;
    if (s.ierpj != 0) goto correctorFailed;
  }
  for (int i = 0; i < n; ++i) acor[i] = 0.0;

iterate:
  // One iteration: functional (MITER 0), or chord with the iteration matrix; ACOR sums the corrections.
  if (s.miter == 0) {
    const double* yh2 = column(yh, nyh, 2);
    for (int i = 0; i < n; ++i) {
      savf[i] = s.h * savf[i] - yh2[i];
      y[i] = savf[i] - acor[i];
    }
    del = norm(a, n, y);
    for (int i = 0; i < n; ++i) {
      y[i] = yh[i] + s.el[0] * savf[i];
      acor[i] = savf[i];
    }
  } else {
    const double* yh2 = column(yh, nyh, 2);
    for (int i = 0; i < n; ++i) y[i] = s.h * savf[i] - (yh2[i] + acor[i]);
    a.slvs(a.wm, a.iwm, y, savf);
    if (s.iersl < 0) goto correctorFailed;
    if (s.iersl > 0) goto notConverged;
    del = norm(a, n, y);
    for (int i = 0; i < n; ++i) {
      acor[i] = acor[i] + y[i];
      y[i] = yh[i] + s.el[0] * acor[i];
    }
  }
  // Convergence test.
  if (a.switching) {
    if (del <= 100.0 * pnorm * s.uround) goto converged;
    if (!(m == 0 && s.meth == 1)) {
      if (m != 0) {
        double rm = 1024.0;
        if (del <= 1024.0 * delp) rm = del / delp;
        if (rm > rate) rate = rm;
        s.crate = 0.2 * s.crate > rm ? 0.2 * s.crate : rm;
      }
      const double dcon = del * (1.5 * s.crate < 1.0 ? 1.5 * s.crate : 1.0) / (tesco(s, 2, s.nq) * s.conit);
      if (dcon <= 1.0) {
        const double pd = rate / fabs(s.h * s.el[0]);
        if (pd > s.pdest) s.pdest = pd;
        if (s.pdest != 0.0) s.pdlast = s.pdest;
        goto converged;
      }
    }
  } else {
    if (m != 0) {
      const double r = del / delp;
      s.crate = 0.2 * s.crate > r ? 0.2 * s.crate : r;
    }
    const double dcon = del * (1.5 * s.crate < 1.0 ? 1.5 * s.crate : 1.0) / (tesco(s, 2, s.nq) * s.conit);
    if (dcon <= 1.0) goto converged;
  }
  // Not yet converged: give up after MAXCOR iterations or when diverging, else f at the new iterate.
  m = m + 1;
  if (m == s.maxcor) goto notConverged;
  if (m >= 2 && del > 2.0 * delp) goto notConverged;
  delp = del;
  {
    double t = s.tn;
    if (a.f(a.triple, &t, y, savf, a.rpar, a.ipar)) {
      odepack::message(c, odepack::kRetryText);
      goto notConverged;
    }
  }
  s.nfe = s.nfe + 1;
  goto iterate;

notConverged:
  // Refresh a stale matrix, else reduce H.
  errCount(c, a, s.nq, 2, n, told, s.h, 0.0, 0.0);
  if (s.miter == 0 || s.jcur == 1) goto correctorFailed;
  s.icf = 1;
  s.ipup = s.miter;
  goto startCorrector;

correctorFailed:
  // Corrector failed: back to the step's start, a quarter of H, unless at HMIN or after MXNCF failures.
  s.icf = 2;
  ncf = ncf + 1;
  s.rmax = 2.0;
  s.tn = told;
  predict(s, a.yh1, -1);
  if (fabs(s.h) <= s.hmin * 1.00001) goto failCorrector;
  if (ncf == s.mxncf) goto failCorrector;
  rh = 0.25;
  s.ipup = s.miter;
  iredo = 1;
  goto limitFactor;

converged:
  // Error test: DSM = ||ACOR|| / TESCO(2, NQ) must be <= 1.
  s.jcur = 0;
  if (m == 0) dsm = del / tesco(s, 2, s.nq);
  if (m > 0) dsm = norm(a, n, acor) / tesco(s, 2, s.nq);
  errCount(c, a, s.nq, dsm > 1.0 ? 1 : 0, n, told, s.h, dsm, 1.0 / tesco(s, 2, s.nq));
  nanEstimate = !(dsm <= DBL_MAX);
  if (nanEstimate) goto errorTestFailed;
  if (dsm > 1.0) {
    // At the smallest step a failed test is accepted (and counted).
    if (fabs(s.h) > s.hmin * 1.00001) goto errorTestFailed;
    s.hminAccepts = s.hminAccepts + 1;
  }

  // The step is accepted.
  // Update the history with ACOR; with the switching policy, weigh a switch once 20 steps passed since the last.
  s.kflag = 0;
  iredo = 0;
  s.nst = s.nst + 1;
  s.hu = s.h;
  s.nqu = s.nq;
  if (a.switching) s.mused = s.meth;
  for (int j = 1; j <= s.l; ++j) {
    double* col = column(yh, nyh, j);
    for (int i = 0; i < n; ++i) col[i] = col[i] + s.el[j - 1] * acor[i];
  }
  if (a.switching) {
    s.icount = s.icount - 1;
    if (s.icount >= 0) goto noSwitch;
    if (s.meth == 1) {
      // Would BDF take a step at least RATIO times larger?
      if (s.nq > 5) goto noSwitch;
      if (dsm > 100.0 * pnorm * s.uround && s.pdest != 0.0) {
        const double exsm = 1.0 / s.l;
        rh1 = factor(dsm, exsm, 1.2, 0.0000012);
        double rh1it = 2.0 * rh1;
        pdh = s.pdlast * fabs(s.h);
        if (pdh * rh1 > 0.00001) rh1it = kSm1[s.nq - 1] / pdh;
        if (rh1it < rh1) rh1 = rh1it;
        if (s.nq > s.mxords) {
          nqm2 = s.mxords;
          const int lm2 = s.mxords + 1;
          const double dm2 = norm(a, n, column(yh, nyh, lm2 + 1)) / s.cm2[s.mxords - 1];
          rh2 = factor(dm2, 1.0 / lm2, 1.2, 0.0000012);
        } else {
          const double dm2 = dsm * (s.cm1[s.nq - 1] / s.cm2[s.nq - 1]);
          rh2 = factor(dm2, exsm, 1.2, 0.0000012);
          nqm2 = s.nq;
        }
        if (rh2 < s.ratio * rh1) goto noSwitch;
      } else {
        if (s.irflag == 0) goto noSwitch;
        rh2 = 2.0;
        nqm2 = s.nq < s.mxords ? s.nq : s.mxords;
      }
      rh = rh2;
      s.icount = 20;
      s.meth = 2;
      s.miter = s.jtyp;
      s.pdlast = 0.0;
      s.nq = nqm2;
      s.l = s.nq + 1;
      goto limitFactor;
    }
    // Would Adams take a comparable step?
    {
      const double exsm = 1.0 / s.l;
      if (s.mxordn >= s.nq) {
        dm1 = dsm * (s.cm2[s.nq - 1] / s.cm1[s.nq - 1]);
        rh1 = factor(dm1, exsm, 1.2, 0.0000012);
        nqm1 = s.nq;
        exm1 = exsm;
      } else {
        nqm1 = s.mxordn;
        const int lm1 = s.mxordn + 1;
        exm1 = 1.0 / lm1;
        dm1 = norm(a, n, column(yh, nyh, lm1 + 1)) / s.cm1[s.mxordn - 1];
        rh1 = factor(dm1, exm1, 1.2, 0.0000012);
      }
      double rh1it = 2.0 * rh1;
      pdh = s.pdnorm * fabs(s.h);
      if (pdh * rh1 > 0.00001) rh1it = kSm1[nqm1 - 1] / pdh;
      if (rh1it < rh1) rh1 = rh1it;
      rh2 = factor(dsm, exsm, 1.2, 0.0000012);
      if (rh1 * s.ratio < 5.0 * rh2) goto noSwitch;
      const double alpha = rh1 > 0.001 ? rh1 : 0.001;
      dm1 = pow(alpha, exm1) * dm1;
      if (dm1 <= 1000.0 * s.uround * pnorm) goto noSwitch;
      rh = rh1;
      s.icount = 20;
      s.meth = 1;
      s.miter = 0;
      s.pdlast = 0.0;
      s.nq = nqm1;
      s.l = s.nq + 1;
      goto limitFactor;
    }
  }
noSwitch:
  // IALTH steps after a change the order and step are considered again.
  s.ialth = s.ialth - 1;
  if (s.ialth == 0) goto selectAfterSuccess;
  if (s.ialth > 1) goto done;
  if (s.l == s.lmax) goto done;
  {
    double* col = column(yh, nyh, s.lmax);
    for (int i = 0; i < n; ++i) col[i] = acor[i];
  }
  goto done;

errorTestFailed:
  // Error test failed: back to the step's start; after three failures order 1.
  s.kflag = s.kflag - 1;
  s.tn = told;
  predict(s, a.yh1, -1);
  s.rmax = 2.0;
  if (fabs(s.h) <= s.hmin * 1.00001) goto failErrorTest;
  if (s.kflag <= -3) goto restartOrderOne;
  iredo = 2;
  if (nanEstimate) {
    rh = kNanFactor;
    goto limitFactor;
  }
  rhup = 0.0;
  goto selectFactors;

selectAfterSuccess:
  // Choose the next order and step size; RHUP for order NQ+1 from the change of ACOR.
  rhup = 0.0;
  if (s.l != s.lmax) {
    const double* last = column(yh, nyh, s.lmax);
    for (int i = 0; i < n; ++i) savf[i] = acor[i] - last[i];
    const double dup = norm(a, n, savf) / tesco(s, 3, s.nq);
    rhup = factor(dup, 1.0 / (s.l + 1), 1.4, 0.0000014);
  }
selectFactors:
  // Factors for orders NQ - 1, NQ and NQ + 1 and the choice among them.
  rhsm = factor(dsm, 1.0 / s.l, 1.2, 0.0000012);
  rhdn = 0.0;
  if (s.nq != 1) {
    const double ddn = norm(a, n, column(yh, nyh, s.l)) / tesco(s, 1, s.nq);
    rhdn = factor(ddn, 1.0 / s.nq, 1.3, 0.0000013);
  }
  if (a.switching && s.meth == 1) {
    pdh = fabs(s.h) * s.pdlast;
    if (pdh < 0.000001) pdh = 0.000001;
    if (s.l < s.lmax && kSm1[s.l - 1] / pdh < rhup) rhup = kSm1[s.l - 1] / pdh;
    if (kSm1[s.nq - 1] / pdh < rhsm) rhsm = kSm1[s.nq - 1] / pdh;
    if (s.nq > 1 && kSm1[s.nq - 2] / pdh < rhdn) rhdn = kSm1[s.nq - 2] / pdh;
    s.pdest = 0.0;
  }
  if (rhsm >= rhup) {
    if (rhsm >= rhdn) {
      newq = s.nq;
      rh = rhsm;
      goto checkGain;
    }
  } else if (rhup > rhdn) {
    newq = s.l;
    rh = rhup;
    if (rh < 1.1) goto keepStep;
    {
      const double r = s.el[s.l - 1] / s.l;
      double* col = column(yh, nyh, newq + 1);
      for (int i = 0; i < n; ++i) col[i] = acor[i] * r;
    }
    goto changeOrder;
  }
  newq = s.nq - 1;
  rh = rhdn;
  if (s.kflag < 0 && rh > 1.0) rh = 1.0;
checkGain:
  // Keep H when the gain is under 10 percent; limit RH after repeated failures.
  if (!(a.switching && s.meth == 1 && rh * pdh * 1.00001 >= kSm1[newq - 1])) {
    if (s.kflag == 0 && rh < 1.1) goto keepStep;
  }
  if (s.kflag <= -2 && rh > 0.2) rh = 0.2;
  if (newq == s.nq) goto limitFactor;
changeOrder:
  // Order change: new coefficients.
  s.nq = newq;
  s.l = s.nq + 1;
  iret = 2;
  goto setCoefficients;
keepStep:
  // Nothing changes; consider again in three steps.
  s.ialth = 3;
  goto done;

restartOrderOne:
  // Three failed tests: order 1 from a fresh derivative.
  if (s.kflag == -10) goto failErrorTest;
  rh = 0.1;
  if (s.hmin / fabs(s.h) > rh) rh = s.hmin / fabs(s.h);
  s.h = s.h * rh;
  for (int i = 0; i < n; ++i) y[i] = yh[i];
  {
    double t = s.tn;
    if (a.f(a.triple, &t, y, savf, a.rpar, a.ipar)) return 1;
  }
  s.nfe = s.nfe + 1;
  {
    double* yh2 = column(yh, nyh, 2);
    for (int i = 0; i < n; ++i) yh2[i] = s.h * savf[i];
  }
  s.ipup = s.miter;
  s.ialth = 5;
  if (s.nq == 1) goto predictStep;
  s.nq = 1;
  s.l = 2;
  iret = 3;
  goto setCoefficients;

failErrorTest:
  // KFLAG -1: repeated error-test failures or HMIN; -2: corrector failures.
  s.kflag = -1;
  goto finish;
failCorrector:
  s.kflag = -2;
  goto finish;
successWithChange:
  // A step accepted with a change of H: RMAX 10 from now on; at done ACOR becomes the local error estimate.
  s.rmax = 10.0;
done:
  {
    const double r = 1.0 / tesco(s, 2, s.nqu);
    for (int i = 0; i < n; ++i) acor[i] = acor[i] * r;
  }
finish:
  s.hold = s.h;
  s.jstart = 1;
  return 0;
}

// The iteration matrix P = I - h l0 J, factored.
int prepareMatrix(bool switching, int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem,
                  double* savf, double* wm, int* iwm, int* triple, IntegratorRhs f, IntegratorOdeJacobian jac,
                  double* rpar, int* ipar) {
  IntegratorContext& c = *integratorContext();
  OdepackState& s = *odepackState();
  int n = s.n;
  (void)neq;
  s.nje = s.nje + 1;
  s.ierpj = 0;
  s.jcur = 1;
  const double hl0 = s.h * s.el0;
  double t = s.tn;
  const double* y0 = yh;  // Y is the predicted point YH(., 1)
  auto rnorm = [&](double* v) { return switching ? rpdoc3_(&n, v, ewt) : rpdob8_(&n, v, ewt); };
  if (s.miter == 1 || s.miter == 2) {
    double* p = wm + 2;
    const long lenp = (long)n * n;
    if (s.miter == 1) {
      for (long i = 0; i < lenp; ++i) p[i] = 0.0;
      int ld = n;
      if (jac(triple, &t, y, p, &ld, rpar, ipar)) return 1;
      for (long i = 0; i < lenp; ++i) p[i] = p[i] * -hl0;
    } else {
      const double fac = rnorm(savf);
      double r0 = 1000.0 * fabs(s.h) * s.uround * n * fac;
      if (r0 == 0.0) r0 = 1.0;
      const double srur = wm[0];
      if (f(triple, &t, y, savf, rpar, ipar)) return 1;
      odepack::setInJacobian(c, 1);
      const int groups = c.jacobianCG ? c.jacobianCG[0] : 0;
      if (switching && groups > 0 && groups < n && c.jacobianGC2 && c.jacobianCD) {
        // Columns of a group are perturbed together; Y is saved first.
        double* saved = c.jacobianCD;
        for (int i = 0; i < n; ++i) saved[i] = y[i];
        for (long i = 0; i < lenp; ++i) p[i] = 0.0;
        const int* list = c.jacobianCG + 1;
        for (int g = 0; g < groups; ++g) {
          const int ncols = list[0];
          const int* cols = list + 1;
          for (int k = 0; k < ncols; ++k) {
            const int j = cols[k] - 1;
            const double r = srur * fabs(saved[j]) > r0 / ewt[j] ? srur * fabs(saved[j]) : r0 / ewt[j];
            y[j] = saved[j] + r;
          }
          if (f(triple, &t, y, ftem, rpar, ipar)) {
            for (int k = 0; k < ncols; ++k) y[cols[k] - 1] = saved[cols[k] - 1];
            odepack::setInJacobian(c, 0);
            return 1;
          }
          const IntegratorColumnGroup& d = c.jacobianGC2[g];
          if (d.kind == 0) {
            for (int r = 0; r < n; ++r) {
              const int col = d.data[r];
              if (col > 0) p[r + (long)(col - 1) * n] = (ftem[r] - savf[r]) * (-hl0 / (y[col - 1] - saved[col - 1]));
            }
          } else if (d.kind == 1) {
            const int entries = d.data[0];
            const int* e = d.data + 1;
            for (int q = 0; q < entries; ++q) {
              const int col = e[0], rows = e[1];
              for (int k = 0; k < rows; ++k) {
                const int r = e[2 + k] - 1;
                p[r + (long)(col - 1) * n] = (ftem[r] - savf[r]) * (-hl0 / (y[col - 1] - saved[col - 1]));
              }
              e += 2 + rows;
            }
          } else {
            for (int k = 0; k < ncols; ++k) y[cols[k] - 1] = saved[cols[k] - 1];
            odepack::setInJacobian(c, 0);
            return 1;
          }
          for (int k = 0; k < ncols; ++k) y[cols[k] - 1] = saved[cols[k] - 1];
          s.nfe = s.nfe + 1;
          list = cols + ncols;
        }
      } else {
        for (int j = 0; j < n; ++j) {
          const double yj = y[j];
          double r = srur * fabs(yj) > r0 / ewt[j] ? srur * fabs(yj) : r0 / ewt[j];
          y[j] = yj + r;
          r = y[j] - yj;
          int attempt = 1;
          while (f(triple, &t, y, ftem, rpar, ipar)) {
            if (switching || attempt == 4) {
              y[j] = yj;
              odepack::setInJacobian(c, 0);
              return 1;
            }
            odepack::message(c, "Failed to evaluate model for ODE-Jacobian");
            attempt = attempt + 1;
            r = -r / 5;
            y[j] = yj + r;
            r = y[j] - yj;
          }
          const double fac2 = -hl0 / r;
          double* col = p + (long)j * n;
          for (int i = 0; i < n; ++i) col[i] = (ftem[i] - savf[i]) * fac2;
          y[j] = yj;
        }
        s.nfe = s.nfe + n;
      }
      odepack::setInJacobian(c, 0);
    }
    if (switching) s.pdnorm = rpdoc7_(&n, p, ewt) / fabs(hl0);
    for (int i = 0; i < n; ++i) p[i + (long)i * n] = p[i + (long)i * n] + 1.0;
    int ier = 0;
    dgefa_(p, &n, &n, iwm + 20, &ier);
    if (ier != 0) s.ierpj = 1;
    return 0;
  }
  if (s.miter == 3) {
    if (switching) return 0;
    // Diagonal approximation of J from one evaluation.
    wm[1] = hl0;
    const double r = s.el0 * 0.1;
    const double* yh2 = yh + *nyh;
    for (int i = 0; i < n; ++i) y[i] = y[i] + r * (s.h * savf[i] - yh2[i]);
    if (f(triple, &t, y, wm + 2, rpar, ipar)) return 1;
    s.nfe = s.nfe + 1;
    for (int i = 0; i < n; ++i) {
      const double r0 = s.h * savf[i] - yh2[i];
      const double di = 0.1 * r0 - s.h * (wm[i + 2] - savf[i]);
      wm[i + 2] = 1.0;
      if (fabs(r0) < s.uround / ewt[i]) continue;
      if (fabs(di) == 0.0) {
        s.ierpj = 1;
        return 0;
      }
      wm[i + 2] = 0.1 * r0 / di;
    }
    return 0;
  }
  // Band matrix, diagonal in row ML + MU + 1 of the storage.
  int ml = iwm[0], mu = iwm[1];
  const int mband = ml + mu + 1, meband = mband + ml;
  const long lenp = (long)meband * n;
  double* p = wm + 2;
  if (s.miter == 4) {
    for (long i = 0; i < lenp; ++i) p[i] = 0.0;
    int ld = meband;
    if (jac(triple, &t, y, wm + ml + 2, &ld, rpar, ipar)) return 1;
    for (long i = 0; i < lenp; ++i) p[i] = p[i] * -hl0;
  } else {
    const double fac = rnorm(savf);
    double r0 = 1000.0 * fabs(s.h) * s.uround * n * fac;
    if (r0 == 0.0) r0 = 1.0;
    const double srur = wm[0];
    if (f(triple, &t, y, savf, rpar, ipar)) return 1;
    odepack::setInJacobian(c, 1);
    const int mba = mband < n ? mband : n;
    for (int j = 1; j <= mba; ++j) {
      for (int i = j; i <= n; i += mband) {
        const double yi = y0[i - 1];
        const double r = srur * fabs(yi) > r0 / ewt[i - 1] ? srur * fabs(yi) : r0 / ewt[i - 1];
        y[i - 1] = y[i - 1] + r;
      }
      if (f(triple, &t, y, ftem, rpar, ipar)) {
        for (int i = j; i <= n; i += mband) y[i - 1] = y0[i - 1];
        odepack::setInJacobian(c, 0);
        return 1;
      }
      for (int jj = j; jj <= n; jj += mband) {
        const double r = y[jj - 1] - y0[jj - 1];
        y[jj - 1] = y0[jj - 1];
        const double fac2 = -hl0 / r;
        const int i1 = jj - mu > 1 ? jj - mu : 1, i2 = jj + ml < n ? jj + ml : n;
        const long ii = (long)jj * (meband - 1) - ml + 2;
        for (int i = i1; i <= i2; ++i) wm[ii + i - 1] = (ftem[i - 1] - savf[i - 1]) * fac2;
      }
    }
    s.nfe = s.nfe + mba;
    odepack::setInJacobian(c, 0);
  }
  if (switching) {
    int nra = meband;
    s.pdnorm = rpdoc8_(&n, wm + ml + 2, &nra, &ml, &mu, ewt) / fabs(hl0);
  }
  for (int i = 0; i < n; ++i) p[mband - 1 + (long)i * meband] = p[mband - 1 + (long)i * meband] + 1.0;
  int ier = 0;
  dgbfa_(p, &meband, &n, &ml, &mu, iwm + 20, &ier);
  if (ier != 0) s.ierpj = 1;
  return 0;
}

}  // namespace

extern "C" {

// One Nordsieck step of Adams or BDF: predict, corrector, error test, next order and step size.
int rpdob2_(int* neq, double* y, double* yh, int* nyh, double* yh1, double* ewt, double* savf, double* acor, double* wm,
            int* iwm, int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar,
            OdepackPjac pjac, OdepackSlvs slvs) {
  const StepArgs a{false, neq, y, yh, nyh, yh1, ewt, savf, acor, wm, iwm, triple, f, jac, rpar, ipar, pjac, slvs};
  return stepCore(a);
}

// The same step with automatic switching between Adams and BDF.
int rpdoc2_(int* neq, double* y, double* yh, int* nyh, double* yh1, double* ewt, double* savf, double* acor, double* wm,
            int* iwm, int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar,
            OdepackPjac pjac, OdepackSlvs slvs) {
  const StepArgs a{true, neq, y, yh, nyh, yh1, ewt, savf, acor, wm, iwm, triple, f, jac, rpar, ipar, pjac, slvs};
  return stepCore(a);
}

// Forms the iteration matrix P = I - H*EL0*J (callback, differences or diagonal by MITER) and factors it.
int rpdob7_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem, double* savf, double* wm, int* iwm,
            int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar) {
  return prepareMatrix(false, neq, y, yh, nyh, ewt, ftem, savf, wm, iwm, triple, f, jac, rpar, ipar);
}

// The same matrix for the switching step, which also records the Jacobian's norm for the switch.
int rpdoc6_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem, double* savf, double* wm, int* iwm,
            int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar) {
  return prepareMatrix(true, neq, y, yh, nyh, ewt, ftem, savf, wm, iwm, triple, f, jac, rpar, ipar);
}

}  // extern "C"
