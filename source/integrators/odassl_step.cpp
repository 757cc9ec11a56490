// One step of the overdetermined BDF integrator: the fixed-leading-
// coefficient step in modified divided differences over the NY unknowns,
// its Newton corrector, the NEQ x NY difference matrix with the block
// elimination that meets the constraint rows exactly, and the solve.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "bdf_core.h"
#include "integrator_internal.h"
#include "odassl.h"
#include "qil_linpack.h"

using namespace integrators;

namespace {

const char kStepName[] = "RPDAC2";
const char kCorrectorName[] = "RPDAC3";
const char kMatrixName[] = "RPDAC4";
const char kColumnFailed[] = "Failed to evaluate model for ODE-Jacobian";

// IWORK positions (0-based) common to both drivers' layouts.
enum { kIwFirstRow = 0, kIwLastRow = 1, kIwMaxord = 2, kIwMtype = 5 };
enum { kIwNst = 10, kIwNre = 11, kIwNje = 12, kIwNetf = 13, kIwNcfn = 14, kIwPivots = 22 };

// Places of the iteration-matrix area.
struct MatrixArea {
  int neq, ny, m, ldm;
  double* scratch;
  double* a1;
  double* a2;
  double* x;
  double* norms;
  double* schur;
  MatrixArea(int neqv, int nyv, double* wm) : neq(neqv), ny(nyv), m(neqv - nyv), ldm(m > 1 ? m : 1) {
    const int64_t nn = ny, mm = m;
    scratch = wm;
    a1 = wm + neq;
    a2 = a1 + nn * nn;
    x = a2 + mm * nn;
    norms = x + nn * mm;
    schur = norms + neq;
  }
  double& A1(int i, int j) { return a1[(int64_t)j * ny + i]; }
  double& A2(int i, int j) { return a2[(int64_t)j * ldm + i]; }
  double& X(int i, int j) { return x[(int64_t)j * ny + i]; }
  double& S(int i, int j) { return schur[(int64_t)j * ldm + i]; }
};

void setInJacobian(IntegratorContext& c, int v) {
  if (c.basicI) c.basicI[kBasicIInJacobian] = v;
}

double norm(int n, double* v, double* wt, double* rpar, int* ipar) { return rpdaz6_(&n, v, wt, rpar, ipar); }

int residual(IntegratorResidual res, int* triple, double x, double* y, double* yp, double* out, int* ires, double* rpar,
             int* ipar) {
  double t = x;
  *ires = 0;
  return res(triple, &t, y, yp, out, ires, rpar, ipar);
}

}  // namespace

extern "C" {

void odasslSolve(int neq, int ny, double* wm, const int* ipvt, double* d) {
  MatrixArea w(neq, ny, wm);
  const int m = w.m;
  int n = ny, ldm = w.ldm, job = 0;
  double* d2 = d + ny;
  if (m > 0) {
    // z = A1^-1 d1, r = d2 - A2 z, w = S^-1 r.
    memcpy(w.scratch, d, sizeof(double) * ny);
    dgesl_(w.a1, &n, &n, ipvt, w.scratch, &job);
    for (int j = 0; j < m; ++j) {
      double sum = 0.0;
      for (int i = 0; i < ny; ++i) sum = sum + w.A2(j, i) * w.scratch[i];
      d2[j] = d2[j] - sum;
    }
    int mm = m;
    dgesl_(w.schur, &ldm, &mm, ipvt + ny, d2, &job);
    // d1 + A2' w.
    for (int i = 0; i < ny; ++i) {
      double sum = 0.0;
      for (int j = 0; j < m; ++j) sum = sum + w.A2(j, i) * d2[j];
      d[i] = d[i] + sum;
    }
  }
  dgesl_(w.a1, &n, &n, ipvt, d, &job);
}

// Iteration matrix of the overdetermined step: NEQ x NY differences, rows scaled on request, block LU.
int rpdac4_(int* neq, int* ny, double* x, double* y, double* yprime, double* delta, double* cj, double* h, double* wt,
            double* uround, int* triple, IntegratorResidual res, int* rowscale, int* first, int* last, double* wm,
            int* ipvt, int* ier, int* ires, double* rpar, int* ipar) {
  IntegratorContext& c = *integratorContext();
  MatrixArea w(*neq, *ny, wm);
  const int n = *ny, m = w.m;
  const bool implicitForm = c.ftype == 1;
  *ier = 0;
  *ires = 0;
  setInJacobian(c, 1);
  const double squr = sqrt(*uround);
  // One difference column per unknown, up to four tries when the residual fails.
  for (int i = 0; i < n; ++i) {
    const double ysave = y[i], ypsave = yprime[i];
    double del = squr * fmax(fmax(fabs(ysave), fabs(*h * ypsave)), fabs(wt[i]));
    del = withSign(del, *h * ypsave);
    for (int attempt = 1;; ++attempt) {
      y[i] = ysave + del;
      del = y[i] - ysave;
      if (implicitForm) yprime[i] = ypsave + *cj * del;
      if (residual(res, triple, *x, y, yprime, w.scratch, ires, rpar, ipar)) {
        y[i] = ysave, yprime[i] = ypsave;
        setInJacobian(c, 0);
        failingRoutine(c, kMatrixName);
        return 1;
      }
      if (*ires == 0) break;
      y[i] = ysave, yprime[i] = ypsave;
      if (attempt == 4) {
        setInJacobian(c, 0);
        return 0;
      }
      if (c.message) c.message(c.owner, kColumnFailed);
      del = -del / 5.0;
    }
    for (int j = 0; j < n; ++j) w.A1(j, i) = (w.scratch[j] - delta[j]) / del;
    if (!implicitForm) w.A1(i, i) = w.A1(i, i) - *cj;
    for (int j = 0; j < m; ++j) {
      const double v = (w.scratch[n + j] - delta[n + j]) / del;
      w.A2(j, i) = v;
      w.X(i, j) = v;
    }
    y[i] = ysave, yprime[i] = ypsave;
  }
  setInJacobian(c, 0);
  *ires = 0;
  // Row scaling: each row divided by its Euclidean norm; a vanishing row is singular.
  if (*rowscale == 1) {
    for (int r = *first - 1; r < *last; ++r) {
      double sum = 0.0;
      if (r < n) {
        for (int j = 0; j < n; ++j) sum = sum + w.A1(r, j) * w.A1(r, j);
      } else {
        for (int j = 0; j < n; ++j) sum = sum + w.A2(r - n, j) * w.A2(r - n, j);
      }
      const double rn = sqrt(sum);
      w.norms[r] = rn;
      if (!(rn >= *uround)) {
        *ier = 1;
        return 0;
      }
      if (r < n) {
        for (int j = 0; j < n; ++j) w.A1(r, j) = w.A1(r, j) / rn;
      } else {
        for (int j = 0; j < n; ++j) {
          w.A2(r - n, j) = w.A2(r - n, j) / rn;
          w.X(j, r - n) = w.X(j, r - n) / rn;
        }
      }
    }
  }
  // Block elimination: LU of A1, then of the Schur matrix of the constraint rows.
  int nn = n;
  dgefa_(w.a1, &nn, &nn, ipvt, ier);
  if (*ier != 0 || m == 0) return 0;
  int job = 0;
  for (int j = 0; j < m; ++j) dgesl_(w.a1, &nn, &nn, ipvt, &w.X(0, j), &job);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (int l = 0; l < n; ++l) sum = sum + w.A2(i, l) * w.X(l, j);
      w.S(i, j) = sum;
    }
  int mm = m, ldm = w.ldm;
  dgefa_(w.schur, &ldm, &mm, ipvt + n, ier);
  return 0;
}

// Corrector of the overdetermined step: modified Newton that meets the constraint rows exactly.
int rpdac3_(int* neq, int* ny, int* m, int* ldm, double* x, double* y, double* yprime, double* rpar, int* ipar,
            int* jcalc, double* h, double* cj, double* cjold, double* uround, int* nre, int* nje, int* maxit,
            int* triple, IntegratorResidual res, double* wt, int* mtype, int* rowscale, int* first, int* last,
            double* e, double* delta, double* wm, int* ipvt, int* iconv, int* ires) {
  (void)m, (void)ldm, (void)mtype;
  IntegratorContext& c = *integratorContext();
  const int n = *ny, rows = *neq;
  MatrixArea w(rows, n, wm);
  for (int i = 0; i < n; ++i) e[i] = 0.0;
  const double pnorm = norm(n, y, wt, rpar, ipar);
  double s = 100.0, oldnrm = 0.0;
  int mit = 0;
  *iconv = 0;
  *ires = 0;
  for (;;) {
    // Residual at the current iterate; a new matrix when one is wanted.
    *nre += 1;
    if (residual(res, triple, *x, y, yprime, delta, ires, rpar, ipar)) {
      failingRoutine(c, kCorrectorName);
      return 1;
    }
    if (*ires != 0) return 0;
    if (*jcalc == -1) {
      *jcalc = 0;
      *nje += 1;
      int ier = 0;
      if (rpdac4_(neq, ny, x, y, yprime, delta, cj, h, wt, uround, triple, res, rowscale, first, last, wm, ipvt, &ier,
                  ires, rpar, ipar)) {
        failingRoutine(c, kCorrectorName);
        return 1;
      }
      *cjold = *cj;
      if (*ires != 0) return 0;
      if (ier != 0) {
        c.odasslSingularCount += 1;
        *iconv = c.odasslSingularCount <= 2 ? 2 : 3;
        return 0;
      }
      c.odasslSingularCount = 0;
    }
    // Correction: residual scaled for the old CJ and the row norms, then the block solve.
    if (*cj != *cjold) {
      const double temp = 2.0 / (1.0 + *cj / *cjold);
      for (int i = 0; i < rows; ++i) delta[i] = delta[i] * temp;
    }
    if (*rowscale == 1)
      for (int r = *first - 1; r < *last; ++r) delta[r] = delta[r] / w.norms[r];
    odasslSolve(rows, n, wm, ipvt, delta);
    for (int i = 0; i < n; ++i) {
      y[i] = y[i] - delta[i];
      e[i] = e[i] - delta[i];
      yprime[i] = yprime[i] - *cj * delta[i];
    }
    // Convergence test: tiny correction, or the rate estimate S times the correction.
    const double delnrm = norm(n, delta, wt, rpar, ipar);
    bool converged = delnrm <= 100.0 * *uround * pnorm;
    bool failed = false;
    if (!converged) {
      if (mit == 0) {
        oldnrm = delnrm;
      } else {
        const double rate = pow(delnrm / oldnrm, 1.0 / mit);
        if (rate > 0.9)
          failed = true;
        else
          s = rate / (1.0 - rate);
      }
      if (!failed) {
        if (s * delnrm <= 0.33) {
          converged = true;
        } else {
          mit = mit + 1;
          if (mit >= *maxit) failed = true;
        }
      }
    }
    if (converged) {
      *iconv = 0;
      *jcalc = 1;
      return 0;
    }
    if (!failed) continue;
    if (*jcalc == 0) {
      *iconv = 1;
      return 0;
    }
    // The matrix was old: back to the prediction with a fresh one.
    *jcalc = -1;
    for (int i = 0; i < n; ++i) {
      y[i] = y[i] - e[i];
      yprime[i] = yprime[i] - *cj * e[i];
      e[i] = 0.0;
    }
    s = 100.0;
    mit = 0;
  }
}

// One BDF step over the NY unknowns: predict, correct, error test, next order and step size.
int rpdac2_(double* x, double* y, double* yprime, int* neq, int* ny, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* wt, int* jstart, int* idid, double* rpar, int* ipar,
            double* phi, double* delta, double* e, double* wm, int* iwork, double* alpha, double* beta, double* gamma,
            double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s, double* hmin,
            double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* rowscale) {
  (void)jac;
  IntegratorContext& c = *integratorContext();
  const int n = *ny;
  const int maxord = iwork[kIwMaxord];
  int mrows = *neq - n, ldm = mrows > 1 ? mrows : 1, maxit = 4;
  auto phiCol = [&](int j) { return bdfColumn(phi, n, j); };
  auto nrm = [&](double* v) { return norm(n, v, wt, rpar, ipar); };
  auto errCount = [&](int order, int status, double t, double hh, double err, double factor) {
    if (c.updateErrCount) c.updateErrCount(c.owner, order, status, n, wt, e, 1, t, hh, err, factor);
  };
  // First call: order 1, a new matrix, the order still rising.
  if (*jstart == 0) {
    iwork[kIwNetf] = 0;
    iwork[kIwNcfn] = 0;
    *k = 1;
    *kold = 0;
    *hold = 0.0;
    *jstart = 1;
    psi[0] = *h;
    *cjold = 1.0 / *h;
    *cj = *cjold;
    *s = 100.0;
    *jcalc = -1;
    *iphase = 0;
    *ns = 0;
  }
  *idid = 1;
  int nef = 0, ncf = 0;
  for (;;) {
    const int kp1 = *k + 1, kp2 = *k + 2, km1 = *k - 1;
    const double xold = *x;
    const double hh = *h;
    // Coefficients of this attempt.
    const BdfCoefficients co = bdfCoefficients(*k, *kold, hh, *hold, ns, alpha, beta, gamma, psi, sigma);
    const int nsp1 = co.nsp1;
    const double alphas = co.alphas, ck = co.ck;
    const double cjlast = *cj;
    *cj = -alphas / hh;
    const double ratio = *cj / *cjold;
    if (ratio < 0.6 || ratio > 1.6666666666666667) *jcalc = -1;
    if (*cj != cjlast) *s = 100.0;
    if (kp1 >= nsp1) bdfScaleHistory(phi, n, nsp1, kp1, beta);
    *x = *x + hh;

    // Predict and correct.
    bdfPredict(phi, gamma, n, kp1, y, yprime);
    int iconv = 0, ires = 0;
    if (rpdac3_(neq, ny, &mrows, &ldm, x, y, yprime, rpar, ipar, jcalc, h, cj, cjold, uround, &iwork[kIwNre],
                &iwork[kIwNje], &maxit, triple, res, wt, &iwork[kIwMtype], rowscale, &iwork[kIwFirstRow],
                &iwork[kIwLastRow], e, delta, wm, iwork + kIwPivots, &iconv, &ires)) {
      failingRoutine(c, kStepName);
      return 1;
    }
    const bool convgd = iconv == 0 && ires == 0;

    // Error test: the step passes when ERR = CK*||E|| <= 1.
    double est = 0.0, erkm1 = 0.0, terk = 0.0, terkm1 = 0.0, err = 0.0;
    int knew = *k;
    bool unusable = false;
    if (convgd) {
      // Error estimate and the order that would have done better.
      const double enorm = nrm(e);
      const double erk = sigma[*k] * enorm;
      terk = (*k + 1) * erk;
      est = erk;
      if (*k != 1) {
        const double* pk1 = phiCol(kp1);
        for (int i = 0; i < n; ++i) delta[i] = pk1[i] + e[i];
        erkm1 = sigma[*k - 1] * nrm(delta);
        terkm1 = *k * erkm1;
        bool lower;
        if (*k > 2) {
          const double* pk = phiCol(*k);
          for (int i = 0; i < n; ++i) delta[i] = pk[i] + delta[i];
          const double erkm2 = sigma[*k - 2] * nrm(delta);
          const double terkm2 = (*k - 1) * erkm2;
          lower = !(fmax(terkm1, terkm2) > terk);
        } else {
          lower = terkm1 <= 0.5 * terk;
        }
        if (lower) {
          knew = *k - 1;
          est = erkm1;
        }
      }
      err = ck * enorm;
      errCount(*k, err > 1.0 ? 1 : 0, xold, hh, err, ck / sqrt((double)n));
      // An estimate that is not a number fails the test with the smallest
      // factor.
      unusable = err != err || est != est;
      if (unusable) knew = *k;
    } else {
      errCount(*k, 2, xold, hh, 0.0, 0.0);
    }

    if (convgd && !unusable && err <= 1.0) {
      // The step is accepted.
      *idid = 1;
      iwork[kIwNst] += 1;
      const int kdiff = *k - *kold;
      *kold = *k;
      *hold = hh;
      double hnew = hh;
      bool doubled = false;
      // Choose the next order: raise it and double H while IPHASE is 0, else compare the estimates of K-1, K and K+1.
      if (knew == km1 || *k == maxord) *iphase = 1;
      if (*iphase == 0) {
        *k = kp1;
        hnew = hh * 2.0;
        *h = hnew;
        doubled = true;
      } else if (knew == km1) {
        *k = km1;
        est = erkm1;
      } else if (*k != maxord && !(kp1 >= *ns || kdiff == 1)) {
        const double* pk2 = phiCol(kp2);
        for (int i = 0; i < n; ++i) delta[i] = e[i] - pk2[i];
        const double erkp1 = (1.0 / (*k + 2)) * nrm(delta);
        const double terkp1 = (*k + 2) * erkp1;
        bool raise = false;
        if (*k > 1) {
          if (terkm1 <= fmin(terk, terkp1)) {
            *k = km1;
            est = erkm1;
          } else if (!(terkp1 >= terk || *k == maxord)) {
            raise = true;
          }
        } else if (terkp1 < 0.5 * terk) {
          raise = true;
        }
        if (raise) {
          *k = kp1;
          est = erkp1;
        }
      }
      // Choose the next step size from the estimate at the new order.
      if (!doubled) {
        const double temp2 = *k + 1;
        const double r = pow(2.0 * est + 0.0001, -1.0 / temp2);
        if (r >= 2.0)
          hnew = 2.0 * hh;
        else if (r <= 1.0)
          hnew = hh * fmax(0.5, fmin(0.9, r));
        *h = hnew;
      }
      // Differences for the next step.
      bdfUpdateHistory(phi, e, n, kp1, *kold, maxord);
      return 0;
    }

    // The attempt failed: back to the step's start.
    *iphase = 1;
    *x = xold;
    if (kp1 >= nsp1) bdfUnscaleHistory(phi, n, nsp1, kp1, beta);
    bdfRestorePsi(psi, kp1, hh);
    // Corrector failure: a quarter of H; singular matrices, a fatal residual or too many retries give up.
    int fail = 0;
    if (!convgd) {
      iwork[kIwNcfn] += 1;
      if (iconv == 2 || iconv == 3) {
        *h = hh * 0.25;
        if (iconv == 3 || fabs(*h) < *hmin) fail = kIdidSingular;
      } else if (ires <= -2) {
        fail = kIdidResidualFatal;
      } else {
        ncf = ncf + 1;
        *h = hh * 0.25;
        if (!(ncf < 10 && fabs(*h) >= *hmin)) {
          fail = kIdidCorrector;
          if (ires < 0) fail = kIdidResidualRetries;
          if (nef >= 3) fail = kIdidConvergence;
        }
      }
    } else {
      // Error-test failure: lower the order and shrink H, more at each repeat.
      nef = nef + 1;
      iwork[kIwNetf] += 1;
      if (nef == 1) {
        *k = knew;
        double r = 0.25;
        if (!unusable) {
          const double temp2 = *k + 1;
          r = 0.9 * pow(2.0 * est + 0.0001, -1.0 / temp2);
          r = fmax(0.25, fmin(0.9, r));
        }
        *h = hh * r;
      } else if (nef == 2) {
        *k = knew;
        *h = 0.25 * hh;
      } else {
        *k = 1;
        *h = 0.25 * hh;
      }
      if (!(fabs(*h) >= *hmin)) fail = kIdidErrorTest;
    }
    // Give up with IDID, Y and Y' interpolated at the restored X; otherwise retry with the new H and K.
    if (fail != 0) {
      *idid = fail;
      int nv = n;
      rpdaz4_(x, x, y, yprime, &nv, kold, phi, psi);
      return 0;
    }
  }
}

// The step of the root-finding driver: the same step as rpdac2_.
int rpdad2_(double* x, double* y, double* yprime, int* neq, int* ny, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* wt, int* jstart, int* idid, double* rpar, int* ipar,
            double* phi, double* delta, double* e, double* wm, int* iwork, double* alpha, double* beta, double* gamma,
            double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s, double* hmin,
            double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* rowscale) {
  return rpdac2_(x, y, yprime, neq, ny, triple, res, jac, h, wt, jstart, idid, rpar, ipar, phi, delta, e, wm, iwork,
                 alpha, beta, gamma, psi, sigma, cj, cjold, hold, s, hmin, uround, iphase, jcalc, k, kold, ns,
                 rowscale);
}

}  // extern "C"
