// Shared routines of the multistep drivers: the state record, history
// interpolation, method coefficients, the solve with the iteration matrix,
// error weights and norms.
#include <math.h>

#include "odepack_internal.h"
#include "qil_linpack.h"

namespace {

OdepackState staticState;

}  // namespace

namespace odepack {
const char kRetryText[] = "Solver will attempt to handle this problem.\n";
}

extern "C" {

OdepackState* odepackState(void) {
  IntegratorContext* c = integratorContext();
  return c->odepack ? c->odepack : &staticState;
}

// The K-th derivative at T of the Nordsieck history's interpolating polynomial, T within the last step.
int rpdoz3_(double* t, int* k, double* yh, int* nyh, double* dky) {
  OdepackState& s = *odepackState();
  IntegratorContext& c = *integratorContext();
  const int kk = *k, ld = *nyh, n = s.n, nq = s.nq, l = nq + 1;
  if (kk < 0 || kk > nq) {
    integrators::report1i(c, "RPDOZ3", 48, kk);
    integrators::failingRoutine(c, "RPDOZ3");
    return 1;
  }
  // The interval of the last step, widened by e at both ends.
  const double e = 100.0 * s.uround * (fabs(s.tn) + fabs(s.hu));
  const double tt = *t;
  if ((tt - (s.tn + e)) * (tt - (s.tn - s.hu - e)) > 0.0) {
    const double v[3] = {tt, s.tn - s.hu - e, s.tn};
    integrators::reportError(c, "RPDOZ3", 49, v, 3);
    integrators::failingRoutine(c, "RPDOZ3");
    return 1;
  }
  const double sv = (tt - s.tn) / s.h;
  int ic = 1;
  for (int jj = l - kk; jj <= nq; ++jj) ic = ic * jj;
  double cc = ic;
  const double* last = odepack::column(yh, ld, l);
  for (int i = 0; i < n; ++i) dky[i] = cc * last[i];
  for (int j = nq - 1; j >= kk; --j) {
    ic = 1;
    for (int jj = j + 1 - kk; jj <= j; ++jj) ic = ic * jj;
    cc = ic;
    const double* col = odepack::column(yh, ld, j + 1);
    for (int i = 0; i < n; ++i) dky[i] = cc * col[i] + sv * dky[i];
  }
  if (kk == 0) return 0;
  const double r = pow(s.h, -kk);
  for (int i = 0; i < n; ++i) dky[i] = r * dky[i];
  return 0;
}

// The corrector coefficients ELCO and test constants TESCO of every order, Adams (METH 1) or BDF (METH 2).
int rpdoz4_(int* meth, double* elco, double* tesco) {
  // elco(i, q) at elco[(q-1)*13 + i-1], tesco(k, q) at tesco[(q-1)*3 + k-1].
#define ELCO(i, q) elco[((q)-1) * 13 + (i)-1]
#define TESCO(k, q) tesco[((q)-1) * 3 + (k)-1]
  double pc[13];
  if (*meth == 1) {
    ELCO(1, 1) = 1.0;
    ELCO(2, 1) = 1.0;
    TESCO(1, 1) = 0.0;
    TESCO(2, 1) = 2.0;
    TESCO(1, 2) = 1.0;
    TESCO(3, 12) = 0.0;
    pc[0] = 1.0;
    double rqfac = 1.0;
    for (int q = 2; q <= 12; ++q) {
      // p(x) = (x+1)...(x+q-1): multiply the last product by (x + q - 1).
      const double rq1fac = rqfac;
      rqfac = rqfac / q;
      const double fqm1 = q - 1;
      pc[q - 1] = 0.0;
      for (int i = q; i >= 2; --i) pc[i - 1] = pc[i - 2] + fqm1 * pc[i - 1];
      pc[0] = fqm1 * pc[0];
      // Integrals of p(x) and x p(x) over [-1, 0].
      double pint = pc[0], xpin = pc[0] / 2.0, tsign = 1.0;
      for (int i = 2; i <= q; ++i) {
        tsign = -tsign;
        pint = pint + tsign * pc[i - 1] / i;
        xpin = xpin + tsign * pc[i - 1] / (i + 1);
      }
      ELCO(1, q) = pint * rq1fac;
      ELCO(2, q) = 1.0;
      for (int i = 2; i <= q; ++i) ELCO(i + 1, q) = rq1fac * pc[i - 1] / i;
      const double agamq = rqfac * xpin;
      const double ragq = 1.0 / agamq;
      TESCO(2, q) = ragq;
      if (q < 12) TESCO(1, q + 1) = ragq * rqfac / (q + 1);
      TESCO(3, q - 1) = ragq;
    }
    return 0;
  }
  pc[0] = 1.0;
  double rq1fac = 1.0;
  for (int q = 1; q <= 5; ++q) {
    // p(x) = (x+1)...(x+q).
    const double fq = q;
    pc[q] = 0.0;
    for (int i = q + 1; i >= 2; --i) pc[i - 1] = pc[i - 2] + fq * pc[i - 1];
    pc[0] = fq * pc[0];
    for (int i = 1; i <= q + 1; ++i) ELCO(i, q) = pc[i - 1] / pc[1];
    ELCO(2, q) = 1.0;
    TESCO(1, q) = rq1fac;
    TESCO(2, q) = (q + 1) / ELCO(1, q);
    TESCO(3, q) = (q + 2) / ELCO(1, q);
    rq1fac = rq1fac / fq;
  }
  return 0;
#undef ELCO
#undef TESCO
}

// X := P^-1 X with the factored iteration matrix (diagonal, band or dense by MITER); IERSL 1 when singular.
int rpdoz5_(double* wm, int* iwm, double* x, double* /*tem*/) {
  OdepackState& s = *odepackState();
  const int n = s.n;
  s.iersl = 0;
  if (s.miter == 3) {
    const double phl0 = wm[1];
    const double hl0 = s.h * s.el0;
    wm[1] = hl0;
    if (hl0 != phl0) {
      const double r = hl0 / phl0;
      for (int i = 0; i < n; ++i) {
        const double di = 1.0 - r * (1.0 - 1.0 / wm[i + 2]);
        if (fabs(di) == 0.0) {
          s.iersl = 1;
          return 0;
        }
        wm[i + 2] = 1.0 / di;
      }
    }
    for (int i = 0; i < n; ++i) x[i] = wm[i + 2] * x[i];
    return 0;
  }
  const int job = 0;
  if (s.miter == 4 || s.miter == 5) {
    const int ml = iwm[0], mu = iwm[1], meband = 2 * ml + mu + 1;
    dgbsl_(wm + 2, &meband, &n, &ml, &mu, iwm + 20, x, &job);
    return 0;
  }
  dgesl_(wm + 2, &n, &n, iwm + 20, x, &job);
  return 0;
}

// Error weights EWT = RTOL*|YCUR| + ATOL, the tolerances scalars or vectors by ITOL.
int rpdoz6_(int* n, int* itol, double* rtol, double* atol, double* ycur, double* ewt) {
  const int nn = *n, it = *itol;
  const bool vr = it == 3 || it == 4, va = it == 2 || it == 4;
  for (int i = 0; i < nn; ++i) ewt[i] = (vr ? rtol[i] : rtol[0]) * fabs(ycur[i]) + (va ? atol[i] : atol[0]);
  return 0;
}

// Weighted root-mean-square norm, W the reciprocal weights.
double rpdob8_(int* n, double* v, double* w) {
  double sum = 0.0;
  for (int i = 0; i < *n; ++i) sum = sum + (v[i] * w[i]) * (v[i] * w[i]);
  return sqrt(sum / *n);
}

// Weighted max-norm, W the reciprocal weights.
double rpdoc3_(int* n, double* v, double* w) {
  double vm = 0.0;
  for (int i = 0; i < *n; ++i) {
    const double a = fabs(v[i]) * w[i];
    if (a != a) return a;  // a value that is not a number is never hidden
    if (a > vm) vm = a;
  }
  return vm;
}

// Norm of a full N x N matrix consistent with the weighted max-norm.
double rpdoc7_(int* n, double* a, double* w) {
  const int nn = *n;
  double an = 0.0;
  for (int i = 0; i < nn; ++i) {
    double sum = 0.0;
    for (int j = 0; j < nn; ++j) sum = sum + fabs(a[i + (long)j * nn]) / w[j];
    const double r = sum * w[i];
    if (r > an) an = r;
  }
  return an;
}

// The same norm for a band matrix in band storage.
double rpdoc8_(int* n, double* a, int* nra, int* ml, int* mu, double* w) {
  const int nn = *n, ld = *nra, lo = *ml, up = *mu;
  double an = 0.0;
  for (int i = 1; i <= nn; ++i) {
    double sum = 0.0;
    const int j1 = i - lo > 1 ? i - lo : 1, j2 = i + up < nn ? i + up : nn;
    for (int j = j1; j <= j2; ++j) sum = sum + fabs(a[(i - j + up) + (long)(j - 1) * ld]) / w[j - 1];
    const double r = sum * w[i - 1];
    if (r > an) an = r;
  }
  return an;
}

}  // extern "C"
