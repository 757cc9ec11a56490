// One step of the fixed-leading-coefficient BDF method in modified divided
// differences, its consistent initial derivative, the iteration matrix and
// the solve; the plain and the inline variant share one core.
#include <math.h>
#include <string.h>

#include "bdf_core.h"
#include "dassl.h"
#include "integrator_internal.h"
#include "qil_linpack.h"

using namespace integrators;

namespace {

const char kMatrixName[] = "RPDAZ8";
const char kInitialName[] = "RPDAZ3";
const char kStepName[] = "RPDAZ5";
const char kColumnFailed[] = "Failed to evaluate model for ODE-Jacobian";

// IWM positions (0-based).
enum { kIwMl = 0, kIwMu = 1, kIwMaxord = 2, kIwMtype = 3 };
enum { kIwNst = 10, kIwNre = 11, kIwNje = 12, kIwNetf = 13, kIwNcfn = 14, kIwPivots = 20 };

void setInJacobian(IntegratorContext& c, int v) {
  if (c.basicI) c.basicI[kBasicIInJacobian] = v;
}

void updateErrCount(IntegratorContext& c, int order, int status, int n, const double* wt, const double* e, double t,
                    double h, double err, double factor) {
  if (c.updateErrCount) c.updateErrCount(c.owner, order, status, n, wt, e, 1, t, h, err, factor);
}

double norm(int n, double* v, double* wt, double* rpar, int* ipar) { return rpdaz6_(&n, v, wt, rpar, ipar); }

int residual(IntegratorResidual res, int* triple, double x, double* y, double* yp, double* out, int* ires,
             double* rpar, int* ipar) {
  double t = x;
  *ires = 0;
  return res(triple, &t, y, yp, out, ires, rpar, ipar);
}

bool sparseActive(IntegratorContext& c) { return c.sparse && c.sparse->handle; }

// LU of the dense matrix: the sparse solver when there is one, else LINPACK.
int factorDense(IntegratorContext& c, int neq, double* wm, int* iwm, int* ier) {
  if (sparseActive(c)) {
    IntegratorSparseSolver& s = *c.sparse;
    if (s.setupPending) {
      if (s.init) s.init(s.handle);
      s.setupPending = 0;
    }
    if (s.factorize && s.factorize(s.handle) != 0) return 1;
    return 0;
  }
  int n = neq;
  dgefa_(wm, &n, &n, iwm + kIwPivots, ier);
  return 0;
}

int factorBand(int neq, double* wm, int* iwm, int* ier) {
  int n = neq, ml = iwm[kIwMl], mu = iwm[kIwMu];
  int lda = 2 * ml + mu + 1;
  dgbfa_(wm, &lda, &n, &ml, &mu, iwm + kIwPivots, ier);
  return 0;
}

// The matrix inputs of one formation.
struct Matrix {
  IntegratorContext& c;
  int neq;
  int nx;  // inline: the leading differential components
  double* x;
  double* y;
  double* yp;
  double* delta;
  double cj;  // inline: c'
  double h;
  int* ier;
  double* wt;
  double* e;
  double* wm;
  int* iwm;
  int* triple;
  IntegratorResidual res;
  int* ires;
  double uround;
  IntegratorDaeJacobian jac;
  double* rpar;
  int* ipar;
  int ntemp;
};

// Band differences: columns ML + MU + 1 apart perturbed together.
int bandDifferences(Matrix& m, bool scaled) {
  const int neq = m.neq, ml = m.iwm[kIwMl], mu = m.iwm[kIwMu];
  const int mband = ml + mu + 1;
  const int mba = mband < neq ? mband : neq;
  const int meb1 = mband + ml - 1;
  const int msave = neq / mband + 1;
  const int isave = m.ntemp - 1;
  const int ipsave = isave + msave;
  const double squr = sqrt(m.uround);
  const double ypFactor = scaled ? 1.0 / m.cj : m.cj;
  for (int j = 1; j <= mba; ++j) {
    for (int n = j; n <= neq; n += mband) {
      const int k = (n - j) / mband + 1;
      m.wm[isave + k - 1] = m.y[n - 1];
      m.wm[ipsave + k - 1] = m.yp[n - 1];
      double del = squr * fmax(fmax(fabs(m.y[n - 1]), fabs(m.h * m.yp[n - 1])), fabs(m.wt[n - 1]));
      del = withSign(del, m.h * m.yp[n - 1]);
      del = (m.y[n - 1] + del) - m.y[n - 1];
      m.y[n - 1] = m.y[n - 1] + del;
      m.yp[n - 1] = m.yp[n - 1] + ypFactor * del;
    }
    if (residual(m.res, m.triple, *m.x, m.y, m.yp, m.e, m.ires, m.rpar, m.ipar)) return 1;
    if (*m.ires < 0) return -1;
    for (int n = j; n <= neq; n += mband) {
      const int k = (n - j) / mband + 1;
      m.y[n - 1] = m.wm[isave + k - 1];
      m.yp[n - 1] = m.wm[ipsave + k - 1];
      double del = squr * fmax(fmax(fabs(m.y[n - 1]), fabs(m.h * m.yp[n - 1])), fabs(m.wt[n - 1]));
      del = withSign(del, m.h * m.yp[n - 1]);
      del = (m.y[n - 1] + del) - m.y[n - 1];
      const double delinv = 1.0 / del;
      const int i1 = 1 > n - mu ? 1 : n - mu;
      const int i2 = neq < n + ml ? neq : n + ml;
      const int ii = n * meb1 - ml;
      for (int i = i1; i <= i2; ++i) m.wm[ii + i - 1] = (m.e[i - 1] - m.delta[i - 1]) * delinv;
    }
  }
  return 0;
}

// Column-by-column differences; answers 1 on an abort, -1 when a column
// could not be evaluated (IRES left negative).
int columnDifferences(Matrix& m, bool explicitForm) {
  IntegratorContext& c = m.c;
  const int neq = m.neq;
  const double squr = sqrt(m.uround);
  const bool dae = c.ftype == 1;
  for (int i = 0; i < neq; ++i) {
    setInJacobian(c, 1);
    const double ysave = m.y[i], ypsave = m.yp[i];
    const double m1 = fmax(fabs(ysave), fabs(m.h * ypsave));
    double del = withSign(squr * fmax(m1, fabs(m.wt[i])), m.h * ypsave);
    bool weightDecided = fabs(m.wt[i]) > m1 && m1 > 0.0;
    const double alt = squr * fmax(m1, 1e-100);
    int failures = 0;
    for (;;) {
      m.y[i] = ysave + del;
      del = m.y[i] - ysave;
      if (dae) m.yp[i] = ypsave + m.cj * del;
      const int answer = residual(m.res, m.triple, *m.x, m.y, m.yp, m.e, m.ires, m.rpar, m.ipar);
      m.y[i] = ysave;
      m.yp[i] = ypsave;
      if (answer) return 1;
      if (*m.ires >= 0) break;
      if (c.message) c.message(c.owner, kColumnFailed);
      if (++failures == 4) return -1;
      if (weightDecided) {
        del = alt;
        weightDecided = false;
      } else {
        del = -del / 5.0;
      }
    }
    double* col = m.wm + (long)i * neq;
    for (int l = 0; l < neq; ++l) col[l] = (m.e[l] - m.delta[l]) / del;
    if (explicitForm && !dae) col[i] = col[i] - m.cj;
  }
  return 0;
}

// Grouped differences over the generated tables; answers 1 on an abort,
// -1 when a group evaluation failed (the caller falls back to columns).
int groupedDifferences(Matrix& m, int groups, int groupOffset, int descriptorOffset, int nDiag) {
  IntegratorContext& c = m.c;
  const int neq = m.neq;
  const double squr = sqrt(m.uround);
  const bool sparse = sparseActive(c);
  *m.ires = 0;
  if (sparse) {
    if (c.sparse->resetStructure) c.sparse->resetStructure(c.sparse->handle);
  } else {
    memset(m.wm, 0, sizeof(double) * (size_t)neq * (size_t)neq);
  }
  double* ysave = c.jacobianCD;
  memcpy(ysave, m.y, sizeof(double) * neq);
  const int* list = c.jacobianCG + groupOffset + 1;
  for (int g = 1; g <= groups; ++g) {
    const int ncols = list[0];
    const int* cols = list + 1;
    for (int j = 0; j < ncols; ++j) {
      const int col = cols[j] - 1;
      double del = squr * fmax(fmax(fabs(m.y[col]), fabs(m.h * m.yp[col])), fabs(m.wt[col]));
      del = withSign(del, m.h * m.yp[col]);
      m.y[col] = m.y[col] + del;
    }
    if (residual(m.res, m.triple, *m.x, m.y, m.yp, m.e, m.ires, m.rpar, m.ipar)) return 1;
    if (*m.ires >= 0) {
      if (sparse) {
        if (c.sparse->setGroup) c.sparse->setGroup(c.sparse->handle, g, ysave, m.y, m.delta, m.e, 1.0);
      } else {
        const IntegratorColumnGroup& d = c.jacobianGC2[descriptorOffset + g - 1];
        if (d.kind == 0) {
          for (int l = 0; l < neq; ++l) {
            const int col = d.data[l];
            if (col > 0) m.wm[(long)(col - 1) * neq + l] = (m.e[l] - m.delta[l]) / (m.y[col - 1] - ysave[col - 1]);
          }
        } else if (d.kind == 1) {
          const int entries = d.data[0];
          const int* p = d.data + 1;
          for (int q = 0; q < entries; ++q) {
            const int col = p[0], rows = p[1];
            for (int r = 0; r < rows; ++r) {
              const int row = p[2 + r];
              m.wm[(long)(col - 1) * neq + row - 1] =
                  (m.e[row - 1] - m.delta[row - 1]) / (m.y[col - 1] - ysave[col - 1]);
            }
            p += 2 + rows;
          }
        } else {
          return 1;
        }
      }
    }
    for (int j = 0; j < ncols; ++j) m.y[cols[j] - 1] = ysave[cols[j] - 1];
    if (*m.ires < 0) return -1;
    list = cols + ncols;
  }
  if (sparse) {
    if (c.sparse->shift && c.sparse->shift(c.sparse->handle, -m.cj) != 0) return 1;
  } else {
    for (int i = 0; i < nDiag; ++i) m.wm[(long)i * neq + i] = m.wm[(long)i * neq + i] - m.cj;
  }
  return 0;
}

// Analytic sparse matrix: answers 1 on an abort, -1 with IRES = -1.
int analyticSparse(Matrix& m) {
  IntegratorSparseSolver& s = *m.c.sparse;
  int nnz = s.nonZeros ? s.nonZeros(s.handle) : 0;
  double* values = nullptr;
  int* rows = nullptr;
  int* columns = nullptr;
  if (!s.analyticPointers || s.analyticPointers(s.handle, &values, &rows, &columns) != 0 || !values || !rows ||
      !columns || !s.jacobian) {
    *m.ires = -1;
    return -1;
  }
  double t = *m.x, cj = m.cj;
  if (s.jacobian(m.triple, &t, m.y, m.yp, values, rows, columns, &nnz, &cj, m.rpar, m.ipar)) return 1;
  if (s.structurePending) {
    if (s.setAnalyticStructure && s.setAnalyticStructure(s.handle) != 0) {
      *m.ires = -1;
      return -1;
    }
    s.structurePending = 0;
  } else if (s.resetStructure) {
    s.resetStructure(s.handle);
  }
  if (s.setAnalyticValues) s.setAnalyticValues(s.handle);
  return 0;
}

// The iteration matrix; Inline forms the scaled matrix of the inline step.
template <bool Inline>
int formMatrix(Matrix& m) {
  IntegratorContext& c = m.c;
  const char* name = kMatrixName;
  setInJacobian(c, 1);
  *m.ier = 0;
  const int neq = m.neq;
  int answer = 0;
  const int mtype = m.iwm[kIwMtype];
  auto done = [&](int a) {
    setInJacobian(c, 0);
    if (a == 1) failingRoutine(c, name);
    return a == 1 ? 1 : 0;
  };
  switch (mtype) {
    case 3:
      return done(0);
    case 4: {
      const int lda = 2 * m.iwm[kIwMl] + m.iwm[kIwMu] + 1;
      memset(m.wm, 0, sizeof(double) * (size_t)lda * (size_t)neq);
      double t = *m.x, cj = m.cj;
      int n = neq;
      if (m.jac(m.triple, &t, m.y, m.yp, m.wm, &n, &cj, m.rpar, m.ipar)) return done(1);
      setInJacobian(c, 0);
      factorBand(neq, m.wm, m.iwm, m.ier);
      return done(0);
    }
    case 5:
      answer = bandDifferences(m, Inline);
      if (answer != 0) return done(answer);
      setInJacobian(c, 0);
      factorBand(neq, m.wm, m.iwm, m.ier);
      return done(0);
    case 2: {
      if (Inline) {
        // Scaled columns: the differential part in y and y' together.
        const double squr = sqrt(m.uround);
        const bool dae = c.ftype == 1;
        for (int i = 0; i < neq; ++i) {
          setInJacobian(c, 1);
          const double ysave = m.y[i], ypsave = m.yp[i];
          const double m1 = fmax(fabs(ysave), fabs(m.h * ypsave));
          double del = withSign(squr * fmax(m1, fabs(m.wt[i])), m.h * ypsave);
          for (int failures = 0;;) {
            m.y[i] = ysave + del;
            del = m.y[i] - ysave;
            if (dae) m.yp[i] = ypsave + del / m.cj;
            const int a = residual(m.res, m.triple, *m.x, m.y, m.yp, m.e, m.ires, m.rpar, m.ipar);
            m.y[i] = ysave;
            m.yp[i] = ypsave;
            if (a == 0) break;
            if (++failures == 4) return done(1);
            if (c.message) c.message(c.owner, kColumnFailed);
            del = -del / 5.0;
          }
          double* col = m.wm + (long)i * neq;
          const double scale = i < m.nx ? del : m.cj * del;
          for (int l = 0; l < neq; ++l) col[l] = (m.e[l] - m.delta[l]) / scale;
          if (!dae) col[i] = col[i] - 1.0 / m.cj;
        }
        setInJacobian(c, 0);
        int n = neq;
        dgefa_(m.wm, &n, &n, m.iwm + kIwPivots, m.ier);
        return done(0);
      }
      int groupOffset = 0, descriptorOffset = 0, nDiag = neq;
      if (c.ftype == 1) {
        groupOffset = c.groupOffset;
        descriptorOffset = c.descriptorOffset;
        nDiag = c.nDifferential;
      }
      const int groups = c.jacobianCG ? c.jacobianCG[groupOffset] : 0;
      if (groups > 0 && groups < neq && c.jacobianGC2 && c.jacobianCD) {
        answer = groupedDifferences(m, groups, groupOffset, descriptorOffset, nDiag);
        if (answer == 1) return done(1);
        if (answer == 0) {
          setInJacobian(c, 0);
          if (factorDense(c, neq, m.wm, m.iwm, m.ier)) return done(1);
          return done(0);
        }
        // A group failed: every column on its own.  A sparse solver has no
        // room for the dense matrix this writes.
        setInJacobian(c, 0);
        if (sparseActive(c)) return done(1);
      }
      answer = columnDifferences(m, true);
      if (answer == 1) return done(1);
      if (answer == -1) return done(0);
      setInJacobian(c, 0);
      if (factorDense(c, neq, m.wm, m.iwm, m.ier)) return done(1);
      return done(0);
    }
    default: {
      if (!Inline && sparseActive(c)) {
        answer = analyticSparse(m);
        if (answer == 1) return done(1);
        if (answer == -1) return done(0);
      } else {
        memset(m.wm, 0, sizeof(double) * (size_t)neq * (size_t)neq);
        double t = *m.x, cj = m.cj;
        int n = neq;
        if (m.jac(m.triple, &t, m.y, m.yp, m.wm, &n, &cj, m.rpar, m.ipar)) return done(1);
      }
      setInJacobian(c, 0);
      if (Inline) {
        int n = neq;
        dgefa_(m.wm, &n, &n, m.iwm + kIwPivots, m.ier);
      } else if (factorDense(c, neq, m.wm, m.iwm, m.ier)) {
        return done(1);
      }
      return done(0);
    }
  }
}

template <bool Inline>
void solve(int neq, double* delta, double* wm, int* iwm) {
  IntegratorContext& c = *integratorContext();
  int n = neq, job = 0;
  switch (iwm[kIwMtype]) {
    case 3:
      return;
    case 4:
    case 5: {
      int ml = iwm[kIwMl], mu = iwm[kIwMu];
      int lda = 2 * ml + mu + 1;
      dgbsl_(wm, &lda, &n, &ml, &mu, iwm + kIwPivots, delta, &job);
      return;
    }
    default:
      if (!Inline && sparseActive(c)) {
        if (c.sparse->solve) c.sparse->solve(c.sparse->handle, delta, 0);
        return;
      }
      dgesl_(wm, &n, &n, iwm + kIwPivots, delta, &job);
  }
}

}  // namespace

extern "C" {

// Solves with the factored iteration matrix, DELTA in place (band, dense or sparse by MTYPE).
int rpdaz7_(int* neq, double* delta, double* wm, int* iwm) {
  solve<false>(*neq, delta, wm, iwm);
  return 0;
}

// The same solve for the inline step, always with the dense or band factors.
int d_rpdaz7__(int* neq, double* delta, double* wm, int* iwm) {
  solve<true>(*neq, delta, wm, iwm);
  return 0;
}

// Forms the iteration matrix PD = dG/dy + CJ*dG/dy' (callback, differences or none by MTYPE) and factors it.
int rpdaz8_(int* neq, double* x, double* y, double* yprime, double* delta, double* cj, double* h, int* ier,
            double* wt, double* e, double* wm, int* iwm, int* triple, IntegratorResidual res, int* ires,
            double* uround, IntegratorDaeJacobian jac, double* rpar, int* ipar, int* ntemp) {
  Matrix m{*integratorContext(), *neq, *neq, x, y, yprime, delta, *cj, *h, ier, wt, e, wm, iwm, triple, res, ires,
           *uround, jac, rpar, ipar, *ntemp};
  return formMatrix<false>(m);
}

// Iteration matrix of the inline step: its CJ is c' = 1/CJ, the columns after NX divided by c'; no sparse path.
int d_rpdaz8__(int* neq, int* nx, double* x, double* y, double* yprime, double* delta, double* cj, double* h,
               int* ier, double* wt, double* e, double* wm, int* iwm, int* triple, IntegratorResidual res, int* ires,
               double* uround, IntegratorDaeJacobian jac, double* rpar, int* ipar, int* ntemp) {
  Matrix m{*integratorContext(), *neq, *nx, x, y, yprime, delta, *cj, *h, ier, wt, e, wm, iwm, triple, res, ires,
           *uround, jac, rpar, ipar, *ntemp};
  return formMatrix<true>(m);
}

// Consistent initial Y' by one damped implicit-Euler step from X, H reduced until it passes (else IDID -12).
int rpdaz3_(double* x, double* y, double* yprime, int* neq, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* wt, int* idid, double* rpar, int* ipar, double* phi,
            double* delta, double* e, double* wm, int* iwm, double* hmin, double* uround, int* nonneg, int* ntemp) {
  IntegratorContext& c = *integratorContext();
  const int n = *neq;
  constexpr int kMaxit = 10, kMjac = 5;
  constexpr double kDamp = 0.75;
  *idid = 1;
  c.slowOrderOneCount = 0;
  c.orderOneStepCount = 0;
  c.slowOrderOneFlag = 0;
  int nef = 0, ncf = 0, nsf = 0;
  const double xold = *x;
  const double ynorm = norm(n, y, wt, rpar, ipar);
  double* phi1 = phi;
  double* phi2 = phi + n;
  for (int i = 0; i < n; ++i) {
    phi1[i] = y[i];
    phi2[i] = yprime[i];
  }
  double s = 0.0, oldnrm = 0.0;
  for (;;) {
    // Implicit-Euler predictor: X + H, Y + H*Y'.
    double cj = 1.0 / *h;
    *x = *x + *h;
    for (int i = 0; i < n; ++i) y[i] = y[i] + *h * yprime[i];
    // Damped Newton iteration on the residual, a new matrix at the start and every 5 iterations.
    int jcalc = -1, m = 0, ier = 0, ires = 0;
    bool convgd = true;
    for (;;) {
      iwm[kIwNre] += 1;
      if (residual(res, triple, *x, y, yprime, delta, &ires, rpar, ipar)) {
        failingRoutine(c, kInitialName);
        return 1;
      }
      if (ires < 0) {
        convgd = false;
        break;
      }
      if (jcalc == -1) {
        iwm[kIwNje] += 1;
        jcalc = 0;
        double hh = *h;
        if (rpdaz8_(neq, x, y, yprime, delta, &cj, &hh, &ier, wt, e, wm, iwm, triple, res, &ires, uround, jac, rpar,
                    ipar, ntemp)) {
          failingRoutine(c, kInitialName);
          return 1;
        }
        s = 1000000.0;
        if (ires < 0 || ier != 0) {
          convgd = false;
          break;
        }
        nsf = 0;
      }
      // Damped correction of Y and Y'.
      for (int i = 0; i < n; ++i) delta[i] = delta[i] * kDamp;
      rpdaz7_(neq, delta, wm, iwm);
      for (int i = 0; i < n; ++i) {
        y[i] = y[i] - delta[i];
        yprime[i] = yprime[i] - cj * delta[i];
      }
      // Convergence test: tiny correction, or the rate estimate S times the correction.
      double delnrm = norm(n, delta, wt, rpar, ipar);
      bool converged = false;
      if (delnrm <= 100.0 * *uround * ynorm) {
        converged = true;
      } else {
        if (m > 0) {
          const double rate = pow(delnrm / oldnrm, 1.0 / m);
          if (!(rate <= 0.9)) {
            convgd = false;
            break;
          }
          s = rate / (1.0 - rate);
        } else {
          oldnrm = delnrm;
        }
        if (s * delnrm <= 0.33) converged = true;
      }
      if (converged) {
        // Non-negativity projection of the converged solution.
        if (*nonneg != 0) {
          for (int i = 0; i < n; ++i) delta[i] = fmin(y[i], 0.0);
          delnrm = norm(n, delta, wt, rpar, ipar);
          if (delnrm > 0.33) {
            convgd = false;
            break;
          }
          for (int i = 0; i < n; ++i) {
            y[i] = y[i] - delta[i];
            yprime[i] = yprime[i] - cj * delta[i];
          }
        }
        break;
      }
      m = m + 1;
      if (m >= kMaxit) {
        convgd = false;
        break;
      }
      if ((m / kMjac) * kMjac == m) jcalc = -1;
    }
    // Error test against Y at entry.
    double err = 0.0;
    if (convgd) {
      for (int i = 0; i < n; ++i) e[i] = y[i] - phi1[i];
      err = norm(n, e, wt, rpar, ipar);
      updateErrCount(c, 1, err > 1.0 ? 1 : 0, n, wt, e, xold, *h, err, sqrt(1.0 / n));
      if (err <= 1.0) return 0;
    } else {
      updateErrCount(c, 1, 2, n, wt, e, xold, *h, 0.0, 0.0);
    }
    // The implicit Euler step failed: back to the start, smaller step.
    *x = xold;
    for (int i = 0; i < n; ++i) {
      y[i] = phi1[i];
      yprime[i] = phi2[i];
    }
    // Corrector failure: a quarter of H (a fatal residual gives up); a failed error test shrinks H by ERR.
    if (!convgd) {
      if (ier != 0) {
        nsf = nsf + 1;
        *h = *h * 0.25;
        if (nsf < 3 && fabs(*h) >= *hmin) continue;
        *idid = -12;
        return 0;
      }
      if (ires <= -2) {
        *idid = -12;
        return 0;
      }
      ncf = ncf + 1;
      *h = *h * 0.25;
      if (ncf < 10 && fabs(*h) >= *hmin) continue;
      *idid = -12;
      return 0;
    }
    nef = nef + 1;
    const double r = fmax(0.1, fmin(0.5, 0.9 / (2.0 * err + 0.0001)));
    *h = *h * r;
    if (fabs(*h) >= *hmin && nef < 10) continue;
    *idid = -12;
    return 0;
  }
}

}  // extern "C"

namespace {

struct StepArgs {
  double* x;
  double* y;
  double* yp;
  int neq;
  int nx;
  int inlineMode;
  double* area;
  int areaLength;
  int* triple;
  IntegratorResidual res;
  IntegratorInline resInline;
  IntegratorDaeJacobian jac;
  double* h;
  double* hused;
  double* wt;
  int* jstart;
  int* idid;
  double* rpar;
  int* ipar;
  double* phi;
  double* delta;
  double* e;
  double* wm;
  int* iwm;
  double* alpha;
  double* beta;
  double* gamma;
  double* psi;
  double* sigma;
  double* cj;  // inline: c'
  double* cjold;
  double* hold;
  double* s;
  double hmin;
  double uround;
  int* iphase;
  int* jcalc;
  int* k;
  int* kold;
  int* ns;
  int nonneg;
  int ntemp;
};

// How an attempt's corrector ended.
enum class Corrector { Converged, Failed, Abort };

template <bool Inline>
class Stepper {
 public:
  Stepper(IntegratorContext& c, StepArgs& a) : c_(c), a_(a), n_(a.neq) {}
  int run();

 private:
  double* phiCol(int j) { return a_.phi + (long)(j - 1) * n_; }
  double nrm(int n, double* v) { return norm(n, v, a_.wt, a_.rpar, a_.ipar); }
  int res(int* ires) { return residual(a_.res, a_.triple, *a_.x, a_.y, a_.yp, a_.delta, ires, a_.rpar, a_.ipar); }
  int abort() {
    failingRoutine(c_, kStepName);
    return 1;
  }
  void predict(int kp1) { bdfPredict(a_.phi, a_.gamma, n_, kp1, a_.y, a_.yp); }
  int formMatrixNow(int* ier, int* ires) {
    double hh = *a_.h;
    double cj = *a_.cj;
    int nt = a_.ntemp;
    double ur = a_.uround;
    Matrix m{c_, n_, a_.nx, a_.x, a_.y, a_.yp, a_.delta, cj, hh, ier, a_.wt, a_.e, a_.wm, a_.iwm, a_.triple,
             a_.res, ires, ur, a_.jac, a_.rpar, a_.ipar, nt};
    return formMatrix<Inline>(m);
  }
  int& singularCount() { return Inline ? c_.inlineBlock.singularCount : nsf_; }
  Corrector corrector(double pnorm, int maxit, int* ier, int* ires, double xold);
  Corrector inlineCorrector(double alphas, double xold, int* ier, int* ires);

  IntegratorContext& c_;
  StepArgs& a_;
  int n_;
  int nsf_ = 0;
  double lastNorm_ = -1.0;
};

// The Newton corrector of one attempt, with the prediction in Y and Y'.
template <bool Inline>
Corrector Stepper<Inline>::corrector(double pnorm, int maxit, int* ier, int* ires, double xold) {
  const bool dae = !Inline && c_.ftype == 1;
  a_.iwm[kIwNre] += 1;
  if (res(ires)) return Corrector::Abort;
  if (*ires < 0) return Corrector::Failed;
  // A new iteration matrix when one is wanted; S restarts.
  if (*a_.jcalc == -1) {
    a_.iwm[kIwNje] += 1;
    *a_.jcalc = 0;
    if (formMatrixNow(ier, ires)) return Corrector::Abort;
    *a_.cjold = *a_.cj;
    *a_.s = 100.0;
    if (*ires < 0 || *ier != 0) return Corrector::Failed;
    singularCount() = 0;
  }
  // Newton iteration: solve, then correct Y, Y' and the accumulated correction E.
  for (int i = 0; i < n_; ++i) a_.e[i] = 0.0;
  int m = 0, increases = 0, slow = 0;
  double oldnrm = 0.0;
  for (;;) {
    const double cj = *a_.cj, cjold = *a_.cjold;
    if (Inline) {
      const double temp1 = 2.0 / (cjold / cj + 1.0) / cj;
      for (int i = 0; i < n_; ++i) a_.delta[i] = a_.delta[i] * temp1;
      d_rpdaz7__(&n_, a_.delta, a_.wm, a_.iwm);
      for (int i = 0; i < n_; ++i) {
        double z = a_.delta[i];
        if (i < a_.nx) {
          a_.yp[i] = a_.yp[i] - z;
          z = cj * z;
          a_.delta[i] = z;
        }
        a_.y[i] = a_.y[i] - z;
        a_.e[i] = a_.e[i] - z;
      }
    } else {
      const double temp1 = 2.0 / (1.0 + cj / cjold);
      for (int i = 0; i < n_; ++i) a_.delta[i] = a_.delta[i] * temp1;
      rpdaz7_(&n_, a_.delta, a_.wm, a_.iwm);
      for (int i = 0; i < n_; ++i) {
        a_.y[i] = a_.y[i] - a_.delta[i];
        a_.e[i] = a_.e[i] - a_.delta[i];
        a_.yp[i] = a_.yp[i] - cj * a_.delta[i];
      }
    }
    // Convergence test: tiny correction, or the rate estimate S times the correction.
    const double delnrm = nrm(n_, a_.delta);
    bool converged = false, failed = false;
    const bool slowFlag = !Inline && c_.slowOrderOneFlag != 0;
    if (delnrm <= 100.0 * a_.uround * pnorm) {
      converged = true;
    } else if (m == 0) {
      oldnrm = delnrm;
      if (*a_.s * delnrm <= 0.33 && !slowFlag) converged = true;
    } else {
      if (dae) {
        if (lastNorm_ > 0.0 && delnrm > lastNorm_)
          increases += 1;
        else
          increases = 0;
        lastNorm_ = delnrm;
      }
      const double rate = pow(delnrm / oldnrm, 1.0 / m);
      if (rate <= 0.9) {
        *a_.s = rate / (1.0 - rate);
        if (*a_.s * delnrm <= 0.33)
          converged = true;
        else if (m + 1 >= maxit)
          failed = true;
      } else {
        // Rate above 0.9: tolerated under the slow order-one safeguard, counted in DAE mode, else a failure.
        if (!Inline && m == 1 && *a_.k == 1) c_.slowOrderOneCount += 1;
        if (!Inline && 100.0 * oldnrm <= 1.0 && slowFlag) {
          if (m == 1) {
            // tolerated without the limit test
          } else if (1e4 * oldnrm <= 1.0 && rate < 1.1) {
            converged = true;
          } else if (m + 1 >= maxit) {
            failed = true;
          }
        } else if (!dae) {
          failed = true;
        } else {
          slow += 1;
          if (increases > 2 || slow > 9 || m + 1 >= maxit) failed = true;
        }
      }
    }
    if (converged) break;
    if (failed) {
      if (*a_.jcalc == 0) return Corrector::Failed;
      // The matrix was old: a fresh one and the attempt again.
      updateErrCount(c_, *a_.k, 2, n_, a_.wt, a_.e, xold, *a_.h, 0.0, 0.0);
      *a_.jcalc = -1;
      predict(*a_.k + 1);
      return corrector(nrm(n_, a_.y), maxit, ier, ires, xold);
    }
    // Next iteration: the residual at the corrected point.
    a_.iwm[kIwNre] += 1;
    if (res(ires)) return Corrector::Abort;
    m = m + 1;
    if (*ires < 0) return Corrector::Failed;
  }
  if (Inline)
    for (int i = a_.nx; i < n_; ++i) a_.yp[i] = a_.yp[i] + a_.e[i] / *a_.cj;
  return Corrector::Converged;
}

// The corrector handed to the model through the inline block and area.
template <bool Inline>
Corrector Stepper<Inline>::inlineCorrector(double alphas, double xold, int* ier, int* ires) {
  IntegratorInlineBlock& b = c_.inlineBlock;
  const int nx = a_.nx;
  for (;;) {
    // Hand the history, c', the weights and a zeroed correction to the model.
    b.cjold = *a_.cjold;
    b.s = *a_.s;
    b.h = *a_.h;
    b.alphas = alphas;
    b.jcalc = *a_.jcalc;
    b.status = -1;
    const double cp = *a_.cj;
    double* area = a_.area;
    for (int i = 0; i < nx; ++i) area[i] = a_.y[i] - cp * a_.yp[i];
    area[nx] = cp;
    memcpy(area + nx + 1, a_.wt, sizeof(double) * n_);
    double* corr = area + nx + 1 + n_;
    for (int i = 0; i < n_; ++i) corr[i] = 0.0;
    memcpy(a_.e, a_.y, sizeof(double) * n_);
    double t = *a_.x;
    int length = a_.areaLength;
    *ires = 0;
    if (a_.resInline(a_.triple, &t, a_.y, a_.yp, area, &length, ires)) return Corrector::Abort;
    if (*ires < 0) return Corrector::Failed;
    *a_.cjold = b.cjold;
    *a_.s = b.s;
    *a_.jcalc = b.jcalc;
    for (int i = 0; i < n_; ++i) a_.e[i] = corr[i] != 0.0 ? corr[i] : a_.y[i] - a_.e[i];
    // Status 0 converged, 1 failed (again with a fresh matrix when it was old), 2 singular.
    if (b.status <= 0) return Corrector::Converged;
    if (b.status == 1) {
      if (*a_.jcalc == 0) return Corrector::Failed;
      updateErrCount(c_, *a_.k, 2, n_, a_.wt, a_.e, xold, *a_.h, 0.0, 0.0);
      *a_.jcalc = -1;
      predict(*a_.k + 1);
      continue;
    }
    if (b.status == 2) *ier = 1;
    return Corrector::Failed;
  }
}

template <bool Inline>
int Stepper<Inline>::run() {
  StepArgs& a = a_;
  const int n = n_;
  const int maxord = a.iwm[kIwMaxord];
  const bool dae = !Inline && c_.ftype == 1;
  // DAE mode: a longer corrector limit, and the error test may see only the differential components.
  const int maxit = dae ? (n < 100 ? (n > 25 ? n : 25) : 100) : 4;
  const int nE = dae && c_.additionalFlag2 == 0 ? c_.nDifferential : n;
  // First call: order 1, a new matrix, the order still rising.
  if (*a.jstart == 0) {
    a.iwm[kIwNetf] = 0;
    a.iwm[kIwNcfn] = 0;
    *a.k = 1;
    *a.kold = 0;
    *a.hold = 0.0;
    *a.jstart = 1;
    a.psi[0] = *a.h;
    if (Inline) {
      *a.cjold = *a.h;
      *a.cj = *a.cjold;
    } else {
      *a.cjold = 1.0 / *a.h;
      *a.cj = *a.cjold;
    }
    *a.s = 100.0;
    *a.jcalc = -1;
    *a.iphase = 0;
    *a.ns = 0;
  }
  *a.idid = 1;
  // Failure counts of this call.
  int nef = 0, ncf = 0;
  nsf_ = 0;
  if (Inline) c_.inlineBlock.singularCount = 0;
  lastNorm_ = -1.0;
  for (;;) {
    // Coefficients of this attempt.
    int& k = *a.k;
    const int kp1 = k + 1, kp2 = k + 2, km1 = k - 1;
    const double xold = *a.x;
    const double h = *a.h;
    const BdfCoefficients co = bdfCoefficients(k, *a.kold, h, *a.hold, a.ns, a.alpha, a.beta, a.gamma, a.psi, a.sigma);
    const int nsp1 = co.nsp1;
    const double alphas = co.alphas, ck = co.ck;
    const double cjlast = *a.cj;
    if (Inline)
      *a.cj = -h / alphas;
    else
      *a.cj = -alphas / h;
    const double ratio = Inline ? *a.cjold / *a.cj : *a.cj / *a.cjold;
    // A new matrix when CJ has moved too far from the one it was formed with.
    if (ratio < 0.6 || ratio > 1.6666666666666667) *a.jcalc = -1;
    if (!Inline || *a.cj != cjlast) *a.s = 100.0;
    // PHI scaled to the new step sizes; the time advances.
    if (kp1 >= nsp1) bdfScaleHistory(a.phi, n, nsp1, kp1, a.beta);
    *a.x = *a.x + h;
    // Positions in the inline area for the model's own corrector.
    if (Inline && a.inlineMode) {
      IntegratorInlineBlock& b = c_.inlineBlock;
      const int nx = a.nx;
      b.uround = a.uround;
      b.neq = n;
      b.nx = nx;
      b.iterationLimit = 4;
      b.ntemp = a.ntemp;
      b.historyPos = 1;
      b.coefficientPos = nx + 1;
      b.weightPos = nx + 2;
      b.correctionPos = nx + 2 + n;
      b.workPos1 = nx + 2 + 2 * n;
      b.workPos2 = nx + 2 + 3 * n;
    }

    // Predict and correct.
    predict(kp1);
    const double pnorm = nrm(n, a.y);
    int ier = 0, ires = 0;
    Corrector result = Inline && a.inlineMode ? inlineCorrector(alphas, xold, &ier, &ires)
                                              : corrector(pnorm, maxit, &ier, &ires, xold);
    if (result == Corrector::Abort) return abort();
    bool convgd = result == Corrector::Converged;
    // Non-negativity projection of the converged solution.
    if (convgd && a.nonneg != 0) {
      for (int i = 0; i < n; ++i) a.delta[i] = fmin(a.y[i], 0.0);
      if (nrm(n, a.delta) > 0.33)
        convgd = false;
      else
        for (int i = 0; i < n; ++i) a.e[i] = a.e[i] - a.delta[i];
    }
    *a.jcalc = 1;

    // Error test: the step passes when ERR = CK*||E|| <= 1.
    double est = 0.0, erkm1 = 0.0, terk = 0.0, terkm1 = 0.0, err = 0.0;
    int knew = k;
    bool unusable = false;
    if (convgd) {
      // Error estimate and the order that would have done better.
      const double enorm = nrm(nE, a.e);
      const double erk = a.sigma[k] * enorm;
      terk = (k + 1) * erk;
      est = erk;
      if (k != 1) {
        const double* pk1 = phiCol(kp1);
        for (int i = 0; i < n; ++i) a.delta[i] = pk1[i] + a.e[i];
        erkm1 = a.sigma[k - 1] * nrm(nE, a.delta);
        terkm1 = k * erkm1;
        bool lower;
        if (k > 2) {
          const double* pk = phiCol(k);
          for (int i = 0; i < n; ++i) a.delta[i] = pk[i] + a.delta[i];
          const double erkm2 = a.sigma[k - 2] * nrm(nE, a.delta);
          const double terkm2 = (k - 1) * erkm2;
          lower = !(fmax(terkm1, terkm2) > terk);
        } else {
          lower = terkm1 <= 0.5 * terk;
        }
        if (lower) {
          knew = k - 1;
          est = erkm1;
        }
      }
      err = ck * enorm;
      updateErrCount(c_, k, err > 1.0 ? 1 : 0, nE, a.wt, a.e, xold, h, err, ck * sqrt(1.0 / n));
      // Order-one safeguard: set while a quarter or more of the order-one steps converged slowly.
      if (!Inline) {
        if (k == 1) c_.orderOneStepCount += 1;
        c_.slowOrderOneFlag =
            c_.orderOneStepCount >= 4 && c_.orderOneStepCount <= 4 * c_.slowOrderOneCount ? 1 : 0;
      }
      // An estimate that is not a number fails the test with the
      // smallest factor.
      unusable = err != err || est != est;
      if (unusable) knew = k;
    }

    if (convgd && !unusable && err <= 1.0) {
      // The step is accepted.
      if (!Inline) {
        if (c_.ftype == 1) {
          if (c_.initializeData3) c_.initializeData3(c_.owner, *a.x);
        } else if (c_.initializeData2) {
          c_.initializeData2(c_.owner, *a.x);
        }
      }
      *a.idid = 1;
      a.iwm[kIwNst] += 1;
      const int kdiff = k - *a.kold;
      *a.kold = k;
      *a.hold = h;
      *a.hused = h;
      double hnew = h;
      bool doubled = false;
      // Choose the next order: raise it and double H while IPHASE is 0, else compare the estimates of K-1, K and K+1.
      if (knew == km1 || k == maxord) *a.iphase = 1;
      if (*a.iphase == 0) {
        k = kp1;
        hnew = h * 2.0;
        *a.h = hnew;
        doubled = true;
      } else {
        if (knew == km1) {
          k = km1;
          est = erkm1;
        } else if (k != maxord && !(kp1 >= *a.ns || kdiff == 1)) {
          const double* pk2 = phiCol(kp2);
          for (int i = 0; i < n; ++i) a.delta[i] = a.e[i] - pk2[i];
          const double erkp1 = (1.0 / (k + 2)) * nrm(nE, a.delta);
          const double terkp1 = (k + 2) * erkp1;
          bool raise = false;
          if (k > 1) {
            if (terkm1 <= fmin(terk, terkp1)) {
              k = km1;
              est = erkm1;
            } else if (!(terkp1 >= terk || k == maxord)) {
              raise = true;
            }
          } else if (terkp1 < 0.5 * terk) {
            raise = true;
          }
          if (raise) {
            k = kp1;
            est = erkp1;
            if (!Inline && k >= 3) {
              c_.slowOrderOneCount = 0;
              c_.orderOneStepCount = 0;
              c_.slowOrderOneFlag = 0;
            }
          }
        }
      }
      // Choose the next step size from the estimate at the new order.
      if (!doubled) {
        const double temp2 = k + 1;
        const double exponent = !Inline && k == 1 && c_.slowOrderOneFlag ? -0.05 : -1.0 / temp2;
        const double r = pow(2.0 * est + 0.0001, exponent);
        if (r >= 2.0)
          hnew = 2.0 * h;
        else if (r <= 1.0)
          hnew = h * fmax(0.5, fmin(0.9, r));
        *a.h = hnew;
      }
      // Differences for the next step.
      bdfUpdateHistory(a.phi, a.e, n, kp1, *a.kold, maxord);
      return 0;
    }

    // The attempt failed: back to the step's start.
    *a.iphase = 1;
    *a.x = xold;
    if (kp1 >= nsp1) bdfUnscaleHistory(a.phi, n, nsp1, kp1, a.beta);
    bdfRestorePsi(a.psi, kp1, h);
    // Corrector failure: a quarter of H; singular matrices, a fatal residual or too many retries give up.
    int fail = 0;
    if (!convgd) {
      updateErrCount(c_, k, 2, n, a.wt, a.e, xold, h, 0.0, 0.0);
      a.iwm[kIwNcfn] += 1;
      if (ier != 0) {
        singularCount() += 1;
        *a.h = h * 0.25;
        if (!(singularCount() < 3 && fabs(*a.h) >= a.hmin)) fail = kIdidSingular;
      } else if (ires <= -2) {
        fail = kIdidResidualFatal;
      } else {
        ncf = ncf + 1;
        *a.h = h * 0.25;
        if (!(ncf < 10 && fabs(*a.h) >= a.hmin)) {
          fail = kIdidCorrector;
          if (ires < 0) fail = !Inline && fabs(*a.h) < a.hmin ? kIdidResidualAtMinStep : kIdidResidualRetries;
          if (nef >= 3) fail = kIdidConvergence;
        }
      }
    } else {
      // Error-test failure: lower the order and shrink H, more at each repeat.
      nef = nef + 1;
      a.iwm[kIwNetf] += 1;
      if (nef == 1) {
        k = knew;
        double r = 0.25;
        if (!unusable) {
          const double temp2 = k + 1;
          r = 0.9 * pow(2.0 * est + 0.0001, -1.0 / temp2);
          r = fmax(0.25, fmin(0.9, r));
        }
        *a.h = h * r;
      } else if (nef == 2) {
        k = knew;
        *a.h = 0.25 * h;
      } else {
        k = 1;
        *a.h = 0.25 * h;
      }
      if (!(fabs(*a.h) >= a.hmin)) fail = kIdidErrorTest;
    }
    // Give up with IDID, Y and Y' interpolated at the restored X; otherwise retry with the new H and K.
    if (fail != 0) {
      *a.idid = fail;
      if (dae && fail != kIdidSingular && fail != kIdidResidualFatal && c_.daeIterationVariableJump)
        c_.daeIterationVariableJump(c_.owner, n, a.wt, a.e, 1, *a.x, nrm(n, a.e));
      rpdaz4_(a.x, a.x, a.y, a.yp, &n_, a.k, a.phi, a.psi);
      return 0;
    }
  }
}

}  // namespace

extern "C" {

// One fixed-leading-coefficient BDF step: predict, Newton corrector, error test, next order and step.
int rpdaz5_(double* x, double* y, double* yprime, int* neq, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* hused, double* wt, int* jstart, int* idid, double* rpar,
            int* ipar, double* phi, double* delta, double* e, double* wm, int* iwm, double* alpha, double* beta,
            double* gamma, double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s,
            double* hmin, double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* nonneg,
            int* ntemp) {
  StepArgs a{x,     y,     yprime, *neq,  *neq,   0,      nullptr, 0,     triple, res,  nullptr, jac,    h,
             hused, wt,    jstart, idid,  rpar,   ipar,   phi,     delta, e,      wm,   iwm,     alpha,  beta,
             gamma, psi,   sigma,  cj,    cjold,  hold,   s,       *hmin, *uround, iphase, jcalc, k,     kold,
             ns,    *nonneg, *ntemp};
  return Stepper<false>(*integratorContext(), a).run();
}

// The same step for inline models, which discretise their own states; in inline mode the model runs the corrector.
int d_rpdaz5__(double* x, double* y, double* yprime, int* neq, int* nx, int* inlineMode, double* area,
               int* areaLength, int* triple, IntegratorResidual res, IntegratorInline resInline,
               IntegratorDaeJacobian jac, double* h, double* hused, double* wt, int* jstart, int* idid, double* rpar,
               int* ipar, double* phi, double* delta, double* e, double* wm, int* iwm, double* alpha, double* beta,
               double* gamma, double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s,
               double* hmin, double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* nonneg,
               int* ntemp) {
  StepArgs a{x,     y,     yprime, *neq,  *nx,    *inlineMode, area,  *areaLength, triple, res,  resInline, jac,
             h,     hused, wt,     jstart, idid,  rpar,        ipar,  phi,         delta,  e,    wm,        iwm,
             alpha, beta,  gamma,  psi,   sigma,  cj,          cjold, hold,        s,      *hmin, *uround,  iphase,
             jcalc, k,     kold,   ns,    *nonneg, *ntemp};
  return Stepper<true>(*integratorContext(), a).run();
}

}  // extern "C"

namespace {

// rpdazi_ state words.
enum { kZiPhase = 0, kZiColumn = 1, kZiIteration = 2, kZiOldNorm = 3, kZiStartNorm = 4 };
enum { kZiStart = 0, kZiColumns = 1, kZiIterate = 2 };

}  // namespace

extern "C" {

// The model's Newton corrector of the inline protocol, by reverse communication (request 1: a residual is wanted).
int rpdazi_(int* n, double* v, double* r, double* area, double* pd, int* ipvt, double* state, int* request) {
  IntegratorContext& c = *integratorContext();
  IntegratorInlineBlock& b = c.inlineBlock;
  const int neq = *n;
  const double cp = area[b.coefficientPos - 1];
  double* wt = area + b.weightPos - 1;
  double* corr = area + b.correctionPos - 1;
  double* r0 = area + b.workPos1 - 1;
  double* v0 = area + b.workPos2 - 1;
  const double squr = sqrt(b.uround);
  auto del = [&](int j) { return squr * fmax(fabs(v0[j]), fabs(wt[j])); };
  auto finish = [&](int status) {
    b.status = status;
    *request = 0;
    state[kZiPhase] = kZiStart;
    return 0;
  };
  // Solves with the factors and takes the step; answers 1 when the pass
  // goes on.
  auto iterate = [&]() {
    int m = (int)state[kZiIteration];
    const double temp = 2.0 / (1.0 + b.cjold / cp);
    for (int i = 0; i < neq; ++i) r[i] = r[i] * temp;
    int job = 0, nn = neq;
    dgesl_(pd, &nn, &nn, ipvt, r, &job);
    for (int i = 0; i < neq; ++i) {
      v[i] = v[i] - r[i];
      corr[i] = corr[i] - r[i];
    }
    const double delnrm = norm(neq, r, wt, nullptr, nullptr);
    if (delnrm <= 100.0 * b.uround * state[kZiStartNorm]) return finish(0);
    if (m == 0) {
      state[kZiOldNorm] = delnrm;
    } else {
      const double rate = pow(delnrm / state[kZiOldNorm], 1.0 / m);
      if (!(rate <= 0.9)) return finish(1);
      b.s = rate / (1.0 - rate);
    }
    if (b.s * delnrm <= 0.33) return finish(0);
    m = m + 1;
    if (m >= b.iterationLimit) return finish(1);
    state[kZiIteration] = m;
    state[kZiPhase] = kZiIterate;
    *request = 1;
    return 0;
  };
  switch ((int)state[kZiPhase]) {
    // Start of a pass: iterate with the kept matrix, or begin forming a new one.
    case kZiStart:
      state[kZiIteration] = 0;
      state[kZiStartNorm] = norm(neq, v, wt, nullptr, nullptr);
      if (b.jcalc != -1) return iterate();
      // A new matrix: one column per residual evaluation.
      memcpy(v0, v, sizeof(double) * neq);
      memcpy(r0, r, sizeof(double) * neq);
      state[kZiColumn] = 0;
      state[kZiPhase] = kZiColumns;
      v[0] = v0[0] + del(0);
      *request = 1;
      return 0;
    // One difference column from the residual just evaluated; after the last, factor and iterate.
    case kZiColumns: {
      const int j = (int)state[kZiColumn];
      const double d = v[j] - v0[j];
      for (int i = 0; i < neq; ++i) pd[(long)j * neq + i] = (r[i] - r0[i]) / d;
      v[j] = v0[j];
      if (j + 1 < neq) {
        state[kZiColumn] = j + 1;
        v[j + 1] = v0[j + 1] + del(j + 1);
        *request = 1;
        return 0;
      }
      int info = 0, nn = neq;
      dgefa_(pd, &nn, &nn, ipvt, &info);
      if (info != 0) return finish(3);
      b.jcalc = 0;
      b.cjold = cp;
      b.s = 100.0;
      b.singularCount = 0;
      memcpy(r, r0, sizeof(double) * neq);
      return iterate();
    }
    default:
      return iterate();
  }
}

}  // extern "C"
