// Weights, norm, interpolation and the crossing-function root check of the
// BDF residual integrators.
#include "dassl_shared.h"

#include <math.h>
#include <string.h>

#include "integrator_internal.h"

using namespace integrators;

namespace {

const char kCheckName[] = "RPDAB2";

// RWORK and IWORK positions of the root finding (0-based).
enum { kRwT0 = 40, kRwTlast = 41, kRwAlpha = 42, kRwX2 = 43 };
enum { kIwCrossings = 15, kIwRootFound = 17, kIwLast = 18, kIwImax = 19 };

bool anyZero(int ng, const double* g) {
  for (int i = 0; i < ng; ++i)
    if (g[i] == 0.0) return true;
  return false;
}

// Sign test of the search: the sign of 0 counts as +.
bool positive(double v) { return v >= 0.0; }

// Components of gz that cross against g0 (JCROSS allowing); imax the first
// with the largest relative step, zero set when some gz(i) is 0.
bool crossings(int ng, const double* g0, const double* gz, const int* jcross, int* imax, bool* zero) {
  bool any = false;
  double tmax = 0.0;
  *zero = false;
  for (int i = 0; i < ng; ++i) {
    if (gz[i] == 0.0) {
      *zero = true;
      continue;
    }
    if (positive(g0[i]) == positive(gz[i])) continue;
    if (jcross[i] == 1 && !(g0[i] <= 0.0)) continue;
    if (jcross[i] == -1 && !(g0[i] >= 0.0)) continue;
    const double t2 = fabs(gz[i] / (gz[i] - g0[i]));
    if (!any || t2 > tmax) {
      tmax = t2;
      *imax = i + 1;
    }
    any = true;
  }
  return any;
}

}  // namespace

extern "C" {

// Error weights WT = RTOL*|Y| + ATOL, scalar or per-component tolerances by IWT.
int rpdaz2_(int* neq, int* iwt, double* rtol, double* atol, double* y, double* wt, double*, int*) {
  double rtoli = rtol[0], atoli = atol[0];
  for (int i = 0; i < *neq; ++i) {
    if (*iwt != 0) {
      rtoli = rtol[i];
      atoli = atol[i];
    }
    wt[i] = rtoli * fabs(y[i]) + atoli;
  }
  return 0;
}

// Weighted root-mean-square norm of V, scaled by its largest component against overflow.
double rpdaz6_(int* n, double* v, double* wt, double*, int*) {
  if (*n <= 0) return 0.0;
  double vmax = 0.0;
  for (int i = 0; i < *n; ++i) {
    const double q = fabs(v[i] / wt[i]);
    if (q != q) return q;  // a NaN stays visible to the error tests
    if (q > vmax) vmax = q;
  }
  if (vmax <= 0.0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < *n; ++i) {
    const double q = (v[i] / wt[i]) / vmax;
    sum = sum + q * q;
  }
  return vmax * sqrt(sum / *n);
}

// Y and Y' at XOUT from the interpolating polynomial of the last step (order KOLD).
int rpdaz4_(double* x, double* xout, double* yout, double* ypout, int* neq, int* kold, double* phi, double* psi) {
  const int n = *neq;
  const int koldp1 = *kold + 1;
  const double temp1 = *xout - *x;
  for (int i = 0; i < n; ++i) {
    yout[i] = phi[i];
    ypout[i] = 0.0;
  }
  double c = 1.0, d = 0.0;
  double gamma = temp1 / psi[0];
  for (int j = 2; j <= koldp1; ++j) {
    d = d * gamma + c / psi[j - 2];
    c = c * gamma;
    gamma = (temp1 + psi[j - 2]) / psi[j - 1];
    const double* col = phi + (long)(j - 1) * n;
    for (int i = 0; i < n; ++i) {
      yout[i] = yout[i] + c * col[i];
      ypout[i] = ypout[i] + d * col[i];
    }
  }
  return 0;
}

// One step of the reverse-communication root search on [X0, X1] (Illinois secant, bisection after failures).
int rpdab3_(int* ng, double* hmin, int* jflag, double* x0, double* x1, double* g0, double* g1, double* gx, double* x,
            int* jcross, int* jroot, int* imax, int* last, double* alpha, double* x2, double* tol, double* tout,
            int* mode) {
  const int n = *ng;
  bool xroot = false;
  const int lastAtEntry = *last;
  bool zero = false;
  if (*jflag != 1) {
    // Start of a search over [X0, X1].
    *imax = 0;
    if (*mode != 1) {
      const bool any = n > 0 && crossings(n, g0, g1, jcross, imax, &zero);
      if (n <= 0 || (!any && !zero)) {
        memcpy(gx, g1, sizeof(double) * (n > 0 ? n : 0));
        *x = *x1;
        *jflag = 4;
        return 0;
      }
      if (!any) {
        *x = *x1;
        memcpy(gx, g1, sizeof(double) * n);
        for (int i = 0; i < n; ++i) jroot[i] = g1[i] == 0.0 ? 1 : 0;
        *jflag = 3;
        return 0;
      }
      if (*mode == 2) *mode = 0;
      *last = 1;
      *alpha = 1.0;
    }
  } else {
    // GX = G(X2) is given.
    if (*mode == 1) {
      *x1 = *x2;
      memcpy(g1, gx, sizeof(double) * n);
      *last = 1;
    } else {
      const int imaxOld = *imax;
      if (crossings(n, g0, gx, jcross, imax, &zero)) {
        *mode = 0;
        *x1 = *x2;
        memcpy(g1, gx, sizeof(double) * n);
        *last = 1;
      } else {
        *imax = imaxOld;
        if (zero) {
          *x1 = *x2;
          memcpy(g1, gx, sizeof(double) * n);
          xroot = true;
        } else if (*mode == 2) {
          // The first good point after a failure without a sign change.
          memcpy(g1, gx, sizeof(double) * n);
          *x1 = *x;
          *jflag = 2;
          return 0;
        } else {
          memcpy(g0, gx, sizeof(double) * n);
          *x0 = *x2;
          *last = 0;
        }
      }
    }
    // Root found when the bracket is narrower than HMIN or G is exactly 0; else adapt the Illinois weight.
    if (fabs(*x1 - *x0) <= *hmin || xroot) {
      *jflag = 2;
      *x = *x1;
      memcpy(gx, g1, sizeof(double) * n);
      for (int i = 0; i < n; ++i) jroot[i] = (g1[i] == 0.0 || positive(g0[i]) != positive(g1[i])) ? 1 : 0;
      return 0;
    }
    if (*last != lastAtEntry)
      *alpha = 1.0;
    else if (*last == 1)
      *alpha = 0.5 * *alpha;
    else
      *alpha = 2.0 * *alpha;
  }
  // Next trial point: bisection after a failed evaluation, else the
  // Illinois secant.
  if (*mode == 1) {
    *x2 = (*x1 + *x0) / 2.0;
  } else {
    const int k = *imax - 1;
    *x2 = *x1 - (*x1 - *x0) * g1[k] / (g1[k] - *alpha * g0[k]);
  }
  if (fabs(*x2 - *x0) < *hmin) {
    if (fabs(*x1 - *x0) > 10.0 * *hmin)
      *x2 = *x0 + 0.1 * (*x1 - *x0);
    else if (fabs(*x2 - *x0) < *hmin / 2.0)
      *x2 = *x0 + withSign(*hmin / 2.0, *x1 - *x0);
  }
  if (*tol < *hmin / 2.0 && fabs(*x2 - *tout) < *tol) *x2 = *tout;
  *jflag = 1;
  *x = *x2;
  return 0;
}

// Root check of the crossing functions: job 1 at the start, job 2 on continuation, job 3 over the step just taken.
int rpdab2_(int* job, int* triple, IntegratorCrossing g, int* ng, int* neq, double* tn, double* tout, double* y,
            double* yp, double* phi, double* psi, int* kold, double* g0, double* g1, double* gx, int* jcross,
            int* jroot, int* irt, double* uround, int* info3, double* rwork, int* iwork, double* rpar, int* ipar) {
  IntegratorContext& c = *integratorContext();
  const int n = *ng;
  const int neqv = *neq;
  for (int i = 0; i < n; ++i) jroot[i] = 0;
  *irt = 0;
  const double h = psi[0];
  double hming = (fabs(*tn) + fabs(h)) * *uround * 100.0;
  double tol = 6e-14 * (fabs(*tn) > fabs(*tout) ? fabs(*tn) : fabs(*tout));
  double& t0 = rwork[kRwT0];

  auto interpolate = [&](double t) {
    double tt = t;
    rpdaz4_(tn, &tt, y, yp, neq, kold, phi, psi);
  };
  auto evaluate = [&](double t, double* out) {
    double tt = t;
    return g(triple, &tt, y, out, rpar, ipar);
  };
  // A little later than T0: Y moves along the step's first difference.
  auto stepLater = [&](bool interpolateThere) {
    const double temp1 = withSign(hming, h);
    t0 = t0 + temp1;
    if (interpolateThere) {
      interpolate(t0);
    } else {
      const double temp2 = temp1 / h;
      for (int i = 0; i < neqv; ++i) y[i] = y[i] + temp2 * phi[neqv + i];
    }
  };
  auto abort = [&]() {
    failingRoutine(c, kCheckName);
    return 1;
  };

  // Job 1: G at the initial point; a zero that persists a little later is a root too near the start.
  if (*job == 1) {
    interpolate(t0);
    if (evaluate(t0, g0)) return abort();
    iwork[kIwCrossings] = 1;
    if (anyZero(n, g0)) {
      stepLater(false);
      if (evaluate(t0, g0)) return abort();
      iwork[kIwCrossings] += 1;
      if (anyZero(n, g0)) *irt = -1;
    }
    return 0;
  }
  // Job 2: after a return at a root, a function still zero a little later is a root again.
  if (*job == 2) {
    if (iwork[kIwRootFound] == 1) {
      interpolate(t0);
      if (evaluate(t0, g0)) return abort();
      iwork[kIwCrossings] += 1;
      if (anyZero(n, g0)) {
        stepLater((t0 + withSign(hming, h) - *tn) * h < 0.0);
        if (evaluate(t0, g0)) return abort();
        iwork[kIwCrossings] += 1;
        bool any = false;
        for (int i = 0; i < n; ++i)
          if (g0[i] == 0.0) jroot[i] = 1, any = true;
        if (any) {
          *irt = 1;
          return 0;
        }
      }
    }
    if (*tn == rwork[kRwTlast]) return 0;
  }

  // Search over [T0, T1].
  const bool bifurcation = c.basicI && (c.basicI[kBasicIFlags] & kBasicFlagLogEvents);
  if (bifurcation && c.bifurcationInitializeScales) c.bifurcationInitializeScales(c.owner, n, g0, t0);
  if (c.ftype != 0 && c.basicI) c.basicI[kBasicISearchMode] = 0;
  double t1;
  // The interval ends at TN, or at TOUT when TOUT lies inside the step.
  if (*info3 == 1 || (*tout - *tn) * h >= 0.0) {
    t1 = *tn;
    memcpy(y, phi, sizeof(double) * neqv);
  } else {
    t1 = *tout;
    if ((*tout - t0) * h <= 0.0) return 0;
    interpolate(t1);
  }
  int first = 1, firstPass = 1, failure = 0;
  double x = t1;
  int jflag = 0;
  // A failed evaluation leaves the last good values in out.
  auto evaluateTracked = [&](double t, double* out, const double* lastGood) {
    if (evaluate(t, out) == 1) {
      memcpy(out, lastGood, sizeof(double) * n);
      failure = 1;
    } else if (failure != 0) {
      failure = 2;
    }
    iwork[kIwCrossings] += 1;
  };
  // Search loop; with FTYPE not 0 it starts once more with G at T1 in search mode.
  double tx;
  for (;;) {
    evaluateTracked(t1, g1, g0);
    jflag = 0;
    tx = t1;
    bool restart = false;
    for (;;) {
      rpdab3_(ng, &hming, &jflag, &t0, &t1, g0, g1, gx, &x, jcross, jroot, &iwork[kIwImax], &iwork[kIwLast],
              &rwork[kRwAlpha], &rwork[kRwX2], &tol, tout, &failure);
      if (jflag > 1) break;
      if (c.ftype != 0) {
        if (failure == 0 && c.algorithm == 8) {
          if (c.basicI) c.basicI[kBasicIAcceptedRequest] = tx < x ? 7 : 15;
          if (c.initializeData2) c.initializeData2(c.owner, tx);
          if (c.basicI) c.basicI[kBasicIAcceptedRequest] = 0;
          tx = x;
        }
        if (firstPass == 1) {
          // The functions at T1 again, now in search mode.
          if (c.basicI) c.basicI[kBasicISearchMode] = 1;
          firstPass = 0;
          restart = true;
          break;
        }
        first = 0;
      }
      interpolate(x);
      evaluateTracked(x, gx, iwork[kIwLast] == 1 ? g1 : g0);
    }
    if (!restart) break;
  }
  // End of the search: diagnostics, then T0 and G0 move to the point found.
  if (c.ftype != 0 && first == 1 && c.basicI) c.basicI[kBasicISearchMode] = 0;
  if (bifurcation) {
    bool approaching = jflag <= 3;
    if (!approaching && (c.nextStopKind == 2 || c.nextStopKind == 3)) {
      const double reach = t1 * (1.0 + 100.0 * 2.220446049250313e-16);
      approaching = reach >= c.nextStopTime[0] || reach >= c.nextStopTime[1];
    }
    if (approaching && c.bifurcationIsApproaching)
      c.bifurcationIsApproaching(c.owner, n, g0, g1, jroot, nullptr, t0, t1);
    if (c.bifurcationUpdateScales) c.bifurcationUpdateScales(c.owner, n, g0, t0);
  }
  t0 = x;
  memcpy(g0, gx, sizeof(double) * n);
  auto acceptedPoint = [&](int code) {
    if (c.basicI) c.basicI[kBasicIAcceptedRequest] = code;
    if (c.initializeData2) c.initializeData2(c.owner, x);
    if (c.basicI) c.basicI[kBasicIAcceptedRequest] = 0;
    c.acceptedPointFlag = 1;
    c.acceptedPointTime = x;
  };
  // No root (for method 8 the interval's end is an accepted point), or a root at X (14 after a failed evaluation).
  if (jflag == 4) {
    if (failure == 0 && c.algorithm == 8) acceptedPoint(1);
    return 0;
  }
  interpolate(x);
  *irt = 1;
  if (failure == 2) {
    *irt = 14;
    return 0;
  }
  if (failure == 1) return 0;
  if (c.algorithm == 8) acceptedPoint(c.ftype == 0 ? 1 : -2);
  return 0;
}

int rpdaToleranceText(const double* rtol, const double* atol, int count) {
  bool allZero = true;
  for (int i = 0; i < count; ++i) {
    if (rtol[i] < 0.0) return 6;
    if (atol[i] < 0.0) return 7;
    if (rtol[i] > 0.0 || atol[i] > 0.0) allZero = false;
  }
  return allZero ? 8 : 0;
}

}  // extern "C"
