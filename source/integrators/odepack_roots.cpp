// Root finding of the switching driver: the check of the crossing
// functions over the last step and the modified regula falsi search.
#include <math.h>

#include "odepack_internal.h"

namespace {

using odepack::column;

void copy(int n, const double* from, double* to) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

// A sign change of function i from a to b that JCROSS admits.
bool signChange(double a, double b, int jcross) {
  if (a == 0.0 || b == 0.0) return false;
  if ((a < 0.0) == (b < 0.0)) return false;
  if (jcross == 1) return a <= 0.0;
  if (jcross == -1) return a >= 0.0;
  return true;
}

// Scans b against a: whether a sign change or an exact zero occurs, and the
// function with the largest |b/(b - a)| among the sign changes.
void scan(int ng, const double* a, const double* b, const int* jcross, bool& change, bool& zero, int& imax) {
  change = false;
  zero = false;
  double tmax = 0.0;
  for (int i = 0; i < ng; ++i) {
    if (b[i] == 0.0) {
      zero = true;
      continue;
    }
    if (signChange(a[i], b[i], jcross[i])) {
      const double t2 = fabs(b[i] / (b[i] - a[i]));
      if (!change || t2 > tmax) {
        tmax = t2;
        imax = i + 1;
      }
      change = true;
    }
  }
}

bool anyZero(int ng, const double* v) {
  for (int i = 0; i < ng; ++i)
    if (v[i] == 0.0) return true;
  return false;
}

}  // namespace

extern "C" {

// One step of the reverse-communication root search on [X0, X1] (regula falsi, bisection after failures).
int rpdoc5_(int* ng, double* hmin, int* jflag, double* x0, double* x1, double* g0, double* g1, double* gx, double* x,
            int* jcross, int* jroot, double* tolx, double* toutc, int* fail) {
  OdepackState& s = *odepackState();
  const int n = *ng;
  const double hm = *hmin;
  int nxlast = 0;
  bool rootAtX2 = false;
  bool change, zero;
  if (*jflag != 1) {
    // Start of a search over [X0, X1].
    s.imax = 0;
    if (*fail != 1) {
      scan(n, g0, g1, jcross, change, zero, s.imax);
      if (!change) {
        *x = *x1;
        copy(n, g1, gx);
        if (zero) {
          for (int i = 0; i < n; ++i) jroot[i] = g1[i] == 0.0 ? 1 : 0;
          *jflag = 3;
        } else {
          *jflag = 4;
        }
        return 0;
      }
      *fail = 0;
    }
    s.last = 1;
    nxlast = 0;
  } else {
    // GX = g(X2), or the evaluation failed.
    nxlast = s.last;
    if (*fail == 1) {
      *x1 = s.x2;
      copy(n, gx, g1);
      s.last = 1;
    } else {
      int imax = s.imax;
      scan(n, g0, gx, jcross, change, zero, imax);
      if (change) {
        s.imax = imax;
        *fail = 0;
        *x1 = s.x2;
        copy(n, gx, g1);
        s.last = 1;
      } else if (zero) {
        *x1 = s.x2;
        copy(n, gx, g1);
        rootAtX2 = true;
      } else if (*fail == 2) {
        // Give up at the last point where g could be evaluated.
        *x1 = s.x2;
        copy(n, gx, g1);
        *x = s.x2;
        *jflag = 2;
        return 0;
      } else {
        *x0 = s.x2;
        copy(n, gx, g0);
        s.last = 0;
      }
    }
    // Root found when the bracket is narrower than HMIN or g is exactly 0 at X2.
    if (rootAtX2 || fabs(*x1 - *x0) <= hm) {
      *jflag = 2;
      *x = *x1;
      copy(n, g1, gx);
      for (int i = 0; i < n; ++i) {
        const bool differ = g0[i] != 0.0 && g1[i] != 0.0 && (g0[i] < 0.0) != (g1[i] < 0.0);
        jroot[i] = g1[i] == 0.0 || differ ? 1 : 0;
      }
      return 0;
    }
  }
  // Next trial point.
  if (s.last != nxlast)
    s.alpha = 1.0;
  else if (s.last == 1)
    s.alpha = 0.5 * s.alpha;
  else
    s.alpha = 2.0 * s.alpha;
  double x2;
  if (*fail == 1 || s.imax == 0) {
    x2 = (*x0 + *x1) / 2;
  } else {
    const int i = s.imax - 1;
    x2 = *x1 - (*x1 - *x0) * g1[i] / (g1[i] - s.alpha * g0[i]);
  }
  if (fabs(x2 - *x0) < hm) {
    if (fabs(*x1 - *x0) > 10.0 * hm)
      x2 = *x0 + 0.1 * (*x1 - *x0);
    else if (fabs(x2 - *x0) < 0.5 * hm)
      x2 = *x0 + (*x1 >= *x0 ? 0.5 * hm : -0.5 * hm);
  }
  if (fabs(x2 - *toutc) < *tolx && *tolx < 0.5 * hm) x2 = *toutc;
  s.x2 = x2;
  *jflag = 1;
  *x = x2;
  return 0;
}

// Root check of the crossing functions: job 1 at the start, job 2 on continuation, job 3 over the last step.
int rpdoc4_(int* job, int* triple, IntegratorCrossing g, int* neq, double* y, double* yh, int* nyh, double* g0,
            double* g1, double* gx, int* jcross, int* jroot, int* irt, double* rpar, int* ipar) {
  IntegratorContext& c = *integratorContext();
  OdepackState& s = *odepackState();
  const int n = *neq, ng = s.ngc, ld = *nyh;
  (void)n;
  *irt = 0;
  for (int i = 0; i < ng; ++i) jroot[i] = 0;
  const double hming = 100.0 * s.uround * (fabs(s.tn) + fabs(s.h));
  auto evaluate = [&](double at, double* out) {
    double tt = at;
    s.nge = s.nge + 1;
    return g(triple, &tt, y, out, rpar, ipar);
  };
  auto fatal = [&]() {
    integrators::failingRoutine(c, "RPDOC4");
    return 1;
  };
  auto interpolate = [&](double at) {
    double tt = at;
    int k = 0;
    return rpdoz3_(&tt, &k, yh, nyh, y);
  };
  const int nn = s.n;
  if (*job == 1) {
    // Start of an integration: a zero at T that persists just after it.
    s.t0 = s.tn;
    s.nge = 0;
    if (evaluate(s.t0, g0)) return fatal();
    if (!anyZero(ng, g0)) return 0;
    s.t0 = s.t0 + integrators::withSign(hming, s.h);
    const double r = (s.t0 - s.tn) / s.h;
    const double* yh2 = column(yh, ld, 2);
    for (int i = 0; i < nn; ++i) y[i] = y[i] + r * yh2[i];
    if (evaluate(s.t0, g0)) return fatal();
    if (anyZero(ng, g0)) *irt = -1;
    return 0;
  }
  if (*job == 2) {
    if (s.irfnd == 1) {
      // The last return was at a root: step past a root that is still zero.
      if (interpolate(s.t0)) return fatal();
      if (evaluate(s.t0, g0)) return fatal();
      if (anyZero(ng, g0)) {
        const double step = integrators::withSign(hming, s.h);
        s.t0 = s.t0 + step;
        if ((s.t0 - s.tn) * s.h < 0.0) {
          if (interpolate(s.t0)) return fatal();
        } else {
          const double r = step / s.h;
          const double* yh2 = column(yh, ld, 2);
          for (int i = 0; i < nn; ++i) y[i] = y[i] + r * yh2[i];
        }
        if (evaluate(s.t0, g0)) return fatal();
        bool zero = false;
        for (int i = 0; i < ng; ++i)
          if (g0[i] == 0.0) jroot[i] = 1, zero = true;
        if (zero) {
          *irt = 1;
          return 0;
        }
      }
    }
    if (s.tn == s.tlast) return 0;
  }

  // The interval from T0 to the step end (or to TOUTC before it).
  const bool logging = c.basicI && (c.basicI[kBasicIFlags] & 0xff & kBasicFlagLogEvents);
  if (logging && c.bifurcationInitializeScales) c.bifurcationInitializeScales(c.owner, ng, g0, s.t0);
  double t1;
  if ((s.itaskc == 1 || s.itaskc == 4) && (s.toutc - s.tn) * s.h < 0.0) {
    t1 = s.toutc;
    if ((t1 - s.t0) * s.h <= 0.0) return 0;
    if (interpolate(t1)) return fatal();
  } else {
    t1 = s.tn;
    for (int i = 0; i < nn; ++i) y[i] = yh[i];
  }
  int fail = 0;
  if (evaluate(t1, g1)) {
    // The search only sees values that were evaluated.
    fail = 1;
    copy(ng, g0, g1);
  }
  // lastGood: where the values of the last successful evaluation are.
  const double* lastGood = fail ? g0 : g1;
  bool goodTrial = false;
  double trialX = 0.0;
  int jflag = 0;
  double x = t1, hmin = hming;
  double tolx = 3.0 * s.uround * (fabs(s.tn) > fabs(s.toutc) ? fabs(s.tn) : fabs(s.toutc));
  // Search loop: g at every trial point until rpdoc5_ reports a root or none.
  for (;;) {
    rpdoc5_(&s.ngc, &hmin, &jflag, &s.t0, &t1, g0, g1, gx, &x, jcross, jroot, &tolx, &s.toutc, &fail);
    if (goodTrial) {
      lastGood = s.t0 == trialX ? g0 : g1;
      goodTrial = false;
    }
    if (jflag > 1) break;
    if (interpolate(x)) return fatal();
    if (evaluate(x, gx)) {
      fail = 1;
      copy(ng, lastGood, gx);
    } else {
      if (fail != 0) fail = 2;
      goodTrial = true;
      trialX = x;
    }
  }
  // End of the search: diagnostics, then T0 and G0 move to the point found.
  if (logging) {
    bool approaching = jflag == 2 || jflag == 3;
    if (!approaching && (c.nextStopKind == 2 || c.nextStopKind == 3)) {
      const double bound = t1 * (1.0 + 100.0 * 2.220446049250313e-16);
      approaching = c.nextStopTime[0] <= bound || c.nextStopTime[1] <= bound;
    }
    if (approaching && c.bifurcationIsApproaching)
      c.bifurcationIsApproaching(c.owner, ng, g0, g1, jroot, nullptr, s.t0, t1);
    if (c.bifurcationUpdateScales) c.bifurcationUpdateScales(c.owner, ng, g0, s.t0);
  }
  s.t0 = x;
  copy(ng, gx, g0);
  if (jflag == 4) return 0;
  if (interpolate(x)) return fatal();
  *irt = fail == 2 ? kIdidRootRestart : 1;
  return 0;
}

}  // extern "C"
