// Min-max optimisation: the smoothed maximum, difference-quotient gradients
// by reverse communication, and the SQP driver and body (quasi-Newton
// matrix in L D L' form, least-squares subproblems, L1 merit function,
// Armijo line search).
#include "rpmmos.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "quillrun.h"
#include "rplsq.h"

namespace {

SimulatorState& record() { return dataNoDllPtr ? *dataNoDllPtr : dataNoDll; }
// The SQP state of the current record, created on first use; null
// without memory.
MinMaxSqpState* sqpState() {
  SimulatorState& r = record();
  if (!r.minmax) r.minmax = (MinMaxSqpState*)calloc(1, sizeof(MinMaxSqpState));
  return r.minmax;
}

int fail(int number, const char* text, const char* routine) {
  rperrt_(&number, text, (int)strlen(text));
  rperrn_(routine, 6);
  return 1;
}

// The kernel's machine-precision constant and the smoothing factor.
const double kEpsilon = 1e-14;
const double kSmoothing = 20.0;
// Diagonal of the relaxation variable in a fresh quasi-Newton matrix.
const double kRelaxationDiagonal = 1000.0;
const double kDescent = 1e-6;
const double kArmijo = 0.1;
const int kTrials = 6;
const double kMinReduction = 0.1;

// Requests of the SQP body (its published modes).
enum { kBodyStart = 0, kBodyValues = 1, kBodyGradients = -1 };
// Failure modes of the body passed up to the driver.
enum { kDimension = 2, kSubIterations = 3, kIncompatible = 4, kSingular = 5, kReported = 9 };
// Answers of rpmmos_.
enum { kNewIteration = 1, kSamePoint = 2, kQuotientPoint = 3, kFinished = 4 };

inline double& at(double* a, int lda, int i, int j) { return a[(i - 1) + (long)(j - 1) * lda]; }

double violation(const double* c, int m, int meq) {
  double h = 0.0;
  for (int j = 0; j < m; ++j) h += j < meq ? fabs(c[j]) : fmax(-c[j], 0.0);
  return h;
}

double weightedViolation(const double* c, const double* mu, int m, int meq) {
  double h = 0.0;
  for (int j = 0; j < m; ++j) h += mu[j] * (j < meq ? fabs(c[j]) : fmax(-c[j], 0.0));
  return h;
}

double norm2(const double* x, int n) {
  double sm = 0.0;
  for (int i = 0; i < n; ++i) sm += x[i] * x[i];
  return sqrt(sm);
}

// Identity with the relaxation variable's diagonal; the strict lower
// triangle of the (n + 1)-square ldl array, diagonal apart.
void resetMatrix(int n, double* ldl, double* diag) {
  const int n1 = n + 1;
  for (long k = 0; k < (long)n1 * n1; ++k) ldl[k] = 0.0;
  for (int i = 0; i < n; ++i) diag[i] = 1.0;
  diag[n] = kRelaxationDiagonal;
}

// The SQP mode of a failed subproblem, from its error number.
int subproblemMode() {
  switch (record().optimizerErrorNumber) {
    case 12:
    case 15:
      return kDimension;
    case 13:
      return kSubIterations;
    case 16:
      return kIncompatible;
    default:
      return kSingular;
  }
}

// Smoothed maximum of the type-0 functions.
double smoothedMaximum(const double* f, const int* list, int count) {
  if (count == 1) return f[list[0] - 1];
  double big = f[list[0] - 1];
  for (int k = 1; k < count; ++k) big = fmax(big, f[list[k] - 1]);
  double sm = 0.0;
  for (int k = 0; k < count; ++k) sm += exp(kSmoothing * (f[list[k] - 1] - big));
  return big + log(sm) / kSmoothing;
}

// Double work of rpmmos_ before the SQP's share: xl, a spare, xu, the
// gradient (n + 1), three constraint vectors and the m x (n + 1) Jacobian.
int64_t driverLength(int n, int m) { return 2 * (int64_t)n + 1 + (n + 1) + 3 * (int64_t)m + (int64_t)m * (n + 1); }

}  // namespace

extern "C" {

int64_t rpsls1Length(int m, int meq, int n) {
  const int64_t n1 = n + 1;
  return n1 * n1 + n1 + (m + 2 * n1) + n + n1 + n1 + 2 * n1 + m + rplsqLsqWork(m, meq, n + 1);
}

int64_t rpmmosWorkLength(int n, int m) {
  const int64_t nn = n, mm = m;
  int64_t length = 4 * nn * mm + 11 * mm + 5 * nn * nn + 29 * nn + 24;
  for (int meq = 0; meq < m; ++meq) {
    const int64_t need = driverLength(n, m) + rpsls1Length(m - 1, meq, n);
    if (need > length) length = need;
  }
  return length;
}

int64_t rpmmosIntWorkLength(int n, int m) { return 2 * ((int64_t)n + m + 1); }

// SQP body by reverse communication: the least-squares subproblem, the L1 line search and the quasi-Newton update.
int rpsls2_(const int* m_, const int* meq_, const int* la_, const int* n_, double* x, const double* xl,
            const double* xu, const double* f_, const double* c, double* g, double* a, const double* acc_, int* mode,
            double* ldl, double* diag, double* r, double* x0, double* lagrangian, double* s, double* u, double* v,
            double* mu, double* w, int* jw) {
  MinMaxSqpState* const state = sqpState();
  if (!state) {
    *mode = kReported;
    return fail(3, "Working space W is too small", "RPSLS1");
  }
  MinMaxSqpState& q = *state;
  const int m = *m_, meq = *meq_, la = *la_, n = *n_, n1 = n + 1;
  const double f = *f_, acc = *acc_;
  const int one = 1;
  const double minusOne = -1.0;
  double* const y = r;  // m + 2 (n + 1) multipliers of the subproblem
  bool augmented = false;

  if (*mode == kBodyValues) goto values;
  if (*mode == kBodyGradients) goto gradients;

  // Start: counters, penalties, a fresh matrix.
  q.iteration = 0;
  q.resets = 0;
  q.alpha = 0.5;
  q.merit0 = 0.0;
  for (int j = 0; j < m; ++j) mu[j] = 0.0;
  for (int j = 0; j < m + 2 * n1; ++j) r[j] = 0.0;
  resetMatrix(n, ldl, diag);

iteration:
  if (++q.iteration > q.iterationLimit) {
    *mode = kReported;
    return fail(8, "Iteration count exceeded", "RPSLS1");
  }
  // Bound differences and the search direction.
  rpsls3_(&n, &minusOne, x, &one, xl, &one, u, &one);
  rpsls3_(&n, &minusOne, x, &one, xu, &one, v, &one);
  g[n] = 0.0;
  q.relaxation = 1.0;
  augmented = false;
  if (rplsqSubproblem(m, meq, n, ldl, n1, diag, g, a, la, c, u, v, s, y, w, jw) != 0) {
    const int sub = subproblemMode();
    if (sub != kIncompatible) {
      *mode = sub;
      return 1;
    }
    // Inconsistent linearisation: relax the constraints by the extra
    // variable, its lower bound raised until it is active.
    for (int j = 0; j < m; ++j) at(a, la, j + 1, n1) = j < meq ? -c[j] : fmax(-c[j], 0.0);
    u[n] = 0.0;
    v[n] = 1.0;
    for (;;) {
      for (int i = 0; i < n1; ++i) s[i] = 0.0;
      if (rplsqSubproblem(m, meq, n1, ldl, n1, diag, g, a, la, c, u, v, s, y, w, jw) != 0) {
        const int again = subproblemMode();
        if (again != kIncompatible) {
          *mode = again;
          return 1;
        }
        *mode = kReported;
        return fail(9, "Matrix AE in RPLDPC is singular", "RPSLS1");
      }
      const double enforced = 1.0 - s[n];
      if (enforced <= 1e-6) {
        *mode = kReported;
        return fail(9, "Matrix AE in RPLDPC is singular", "RPSLS1");
      }
      if (fabs(s[n] - u[n]) <= 1e-6) break;
      u[n] = 1.0 - 0.9 * enforced;
    }
    q.relaxation = 1.0 - s[n];
    augmented = true;
    record().optimizerErrorNumber = 0;  // recovered: not a failure of the run
  }
  for (int i = 0; i < n; ++i) s[i] = fmax(u[i], fmin(v[i], s[i]));
  // Gradient of the Lagrangian at the old point; save the point.
  for (int i = 0; i < n; ++i) {
    double sm = g[i];
    for (int j = 1; j <= m; ++j) sm -= at(a, la, j, i + 1) * r[j - 1];
    lagrangian[i] = sm;
  }
  q.objective0 = f;
  for (int i = 0; i < n; ++i) x0[i] = x[i];

  {
    // Convergence of the subproblem's optimality conditions.
    double gs = 0.0;
    for (int i = 0; i < n; ++i) gs += g[i] * s[i];
    double h1 = fabs(gs);
    double bounds = 0.0;
    const int nb = augmented ? n1 : n;
    for (int i = 0; i < n; ++i) {
      if (fabs(xl[i]) < 1e19) bounds += fabs(y[m + i]) * fabs(u[i]);
      if (fabs(xu[i]) < 1e19) bounds += fabs(y[m + nb + i]) * fabs(v[i]);
    }
    h1 += bounds;
    for (int j = 0; j < m; ++j) {
      const double rj = fabs(r[j]);
      mu[j] = fmax(rj, 0.5 * (mu[j] + rj));
      h1 += rj * fabs(c[j]);
    }
    const double h2 = violation(c, m, meq);
    if (h1 < acc && h2 < acc) {
      *mode = kBodyStart;
      return 0;
    }
    // L1 merit function and its directional derivative.
    const double penalty = weightedViolation(c, mu, m, meq);
    q.merit0 = f + penalty;
    q.slope = gs - penalty * q.relaxation;
    if (q.slope >= kDescent) {
      if (q.resets++ == 0) {
        resetMatrix(n, ldl, diag);
        goto iteration;
      }
      *mode = kReported;
      return fail(10, "Positive directional derivative.", "RPSLS1");
    }
  }
  // Line search.
  q.alpha = 1.0;
  q.trials = 0;
trial:
  ++q.trials;
  q.slope = q.alpha * q.slope;
  for (int i = 0; i < n; ++i) s[i] = q.alpha * s[i];
  for (int i = 0; i < n; ++i) x[i] = x0[i] + s[i];
  *mode = kBodyValues;
  return 0;

values : {
  const double h1 = f + weightedViolation(c, mu, m, meq) - q.merit0;
  if (!(h1 <= kArmijo * q.slope || q.trials >= kTrials)) {
    q.alpha = fmax(q.slope / (2.0 * (q.slope - h1)), kMinReduction);
    goto trial;
  }
  // Accepted: converged on small relative changes, else new gradients.
  if (violation(c, m, meq) < acc &&
      (fabs(f - q.objective0) < acc * fabs(f) || fabs(norm2(x0, n) - norm2(x, n)) < acc * norm2(x, n))) {
    ++q.iteration;
    *mode = kBodyStart;
    return 0;
  }
  *mode = kBodyGradients;
  return 0;
}

gradients : {
  // Quasi-Newton update with Powell's damping: y the change of the
  // Lagrangian gradient, b = B s.
  for (int i = 0; i < n; ++i) {
    double sm = g[i];
    for (int j = 1; j <= m; ++j) sm -= at(a, la, j, i + 1) * r[j - 1];
    u[i] = sm - lagrangian[i];
  }
  // v = L D L' s
  for (int i = 1; i <= n; ++i) {
    double sm = s[i - 1];
    for (int j = i + 1; j <= n; ++j) sm += at(ldl, n1, j, i) * s[j - 1];
    v[i - 1] = sm;
  }
  for (int i = 0; i < n; ++i) v[i] = diag[i] * v[i];
  for (int i = n; i >= 1; --i) {
    double sm = 0.0;
    for (int j = 1; j < i; ++j) sm += at(ldl, n1, i, j) * v[j - 1];
    v[i - 1] += sm;
  }
  double sy = 0.0, sbs = 0.0;
  for (int i = 0; i < n; ++i) {
    sy += s[i] * u[i];
    sbs += s[i] * v[i];
  }
  if (sbs <= 0.0) {
    *mode = kReported;
    return fail(11, "Division by zero in LDL update.", "RPSLS1");
  }
  const double floor = 0.2 * sbs;
  if (sy < floor) {
    const double theta = (sbs - floor) / (sbs - sy);
    for (int i = 0; i < n; ++i) u[i] = theta * u[i] + (1.0 - theta) * v[i];
    sy = floor;
  }
  const double ry = sqrt(sy), rb = sqrt(sbs);
  for (int i = 0; i < n; ++i) {
    u[i] = u[i] / ry;
    v[i] = v[i] / rb;
  }
  rpldlt_(&n, ldl, diag, u, v);
  goto iteration;
}
}

// SQP driver: partitions and checks the work area on the first call, runs the body and names its failures.
int rpsls1_(const int* m, const int* meq, const int* la, const int* n, double* x, const double* xl, const double* xu,
            const double* f, const double* c, double* g, double* a, const double* acc, int* iterations, int* mode,
            double* w, const int64_t* lw, int* jw, const int64_t* ljw) {
  MinMaxSqpState* const state = sqpState();
  if (!state) {
    *mode = kReported;
    return fail(3, "Working space W is too small", "RPSLS1");
  }
  MinMaxSqpState& q = *state;
  const int nn = *n, n1 = nn + 1, mm = *m;
  double* const ldl = w;
  double* const diag = ldl + (int64_t)n1 * n1;
  double* const r = diag + n1;
  double* const x0 = r + mm + 2 * n1;
  double* const lagrangian = x0 + nn;
  double* const s = lagrangian + n1;
  double* const u = s + n1;
  double* const v = u + n1;
  double* const mu = v + n1;
  double* const rest = mu + mm;
  if (*mode == kBodyStart) {
    if (*lw < rpsls1Length(mm, *meq, nn) || *ljw < (int64_t)(mm - *meq) + 2 * n1) {
      *mode = kReported;
      return fail(3, "Working space W is too small", "RPSLS1");
    }
    for (int64_t k = 0; k < *lw; ++k) w[k] = 0.0;
    for (int i = 0; i < nn; ++i) x[i] = fmax(xl[i], fmin(xu[i], x[i]));
    q.iterationLimit = *iterations;
  }
  const int status =
      rpsls2_(m, meq, la, n, x, xl, xu, f, c, g, a, acc, mode, ldl, diag, r, x0, lagrangian, s, u, v, mu, rest, jw);
  *iterations = q.iteration;
  if (status == 0) return 0;
  switch (*mode) {
    case kDimension:
      fail(4, "Dimension error: N-ME is less than 0", "RPSLS1");
      break;
    case kSubIterations:
      fail(5, "Iteration count exceeded in RPNNLS", "RPSLS1");
      break;
    case kIncompatible:
      fail(6, "Inequality constraints incompatible", "RPSLS1");
      break;
    case kSingular:
      fail(7, "Matrix AE in RPLDPC is singular", "RPSLS1");
      break;
    default:
      break;
  }
  return 1;
}

// Min-max optimisation: minimises the largest objective under equality, inequality and bound constraints by SQP.
int rpmmos_(double* x, const int* n_, const double* f, const int* m_, const int* types, const double* acc,
            int* iterations, const double* stepFactor, double* typicalInverse, const double* xl_, const double* xu_,
            const int* gradientMode, const int*, int* mode, double* w, int* iw) {
  MinMaxSqpState* const state = sqpState();
  if (!state) {
    *mode = kFinished;
    return fail(3, "Working space W is too small", "RPMMOS");
  }
  MinMaxSqpState& q = *state;
  const int n = *n_, m = *m_;
  if (*mode > kQuotientPoint) {
    *mode = kFinished;
    return fail(1, "Invalide value for MODE", "RPMMOS");
  }
  // Work partition.
  double* const xl = w;
  double* const xu = xl + n + 1;
  double* const g = xu + n;
  double* const c = g + n + 1;
  double* const base = c + m;
  double* const perturbed = base + m;
  double* const a = perturbed + m;
  double* const rest = a + (int64_t)m * (n + 1);
  int* const lists = iw;
  int* const jw = iw + m;
  const int central = *gradientMode == 2;

  if (*mode == 0) {
    record().optimizerErrorNumber = 0;
    for (int i = 0; i < n; ++i) {
      xl[i] = xl_[i];
      xu[i] = xu_[i];
    }
    q.nObjective = q.nEqual = q.nInequal = 0;
    for (int j = 0; j < m; ++j) q.nObjective += types[j] == 0, q.nEqual += types[j] == 2, q.nInequal += types[j] == 1;
    if (q.nObjective == 0) {
      *mode = kFinished;
      return fail(2, "At least one function has to be minimized", "RPMMOS");
    }
    int k = 0;
    for (int type : {0, 2, 1})
      for (int j = 0; j < m; ++j)
        if (types[j] == type) lists[k++] = j + 1;
    if (typicalInverse[0] <= 0.0)
      for (int i = 0; i < n; ++i) typicalInverse[i] = 1.0;
    q.stepFactor = *stepFactor > 0.0 ? *stepFactor : (central ? cbrt(kEpsilon) : 10.0 * sqrt(kEpsilon));
    q.request = kBodyStart;
    q.started = 1;
    q.column = 0;
    q.side = 0;
    q.iteration = 0;
    q.iterationLimit = *iterations;
    q.returnedIteration = 0;
    // A start outside the bounds is clipped and evaluated again.
    int clipped = 0;
    for (int i = 0; i < n; ++i) {
      const double inside = fmax(xl[i], fmin(xu[i], x[i]));
      clipped |= inside != x[i];
      x[i] = inside;
    }
    if (clipped) {
      *mode = kSamePoint;
      return 0;
    }
  }
  const int nc = q.nEqual + q.nInequal, meq = q.nEqual, la = m;
  const int* const objectiveList = lists;
  const int* const constraintList = lists + q.nObjective;
  const double objective = smoothedMaximum(f, objectiveList, q.nObjective);
  const int waiting = q.started || q.request == kBodyGradients;
  if (!waiting)
    for (int j = 0; j < nc; ++j) c[j] = 1.0 - f[constraintList[j] - 1];

  if (waiting) {
    // Difference quotients; a pending column returns mode 3.
    if (q.column == 0) {
      q.baseObjective = objective;
      for (int j = 0; j < nc; ++j) {
        base[j] = -f[constraintList[j] - 1];
        c[j] = 1.0 - f[constraintList[j] - 1];
      }
      q.column = 1;
      q.side = 1;
    } else {
      const int col = q.column;
      double* const xj = &x[col - 1];
      if (!central) {
        g[col - 1] = (objective - q.baseObjective) / q.step;
        for (int j = 0; j < nc; ++j) at(a, la, j + 1, col) = (-f[constraintList[j] - 1] - base[j]) / q.step;
        *xj = q.saved;
        ++q.column;
      } else if (q.side == 1) {
        q.plusObjective = objective;
        for (int j = 0; j < nc; ++j) perturbed[j] = -f[constraintList[j] - 1];
        *xj = q.saved - q.step;
        q.side = -1;
        *mode = kQuotientPoint;
        *iterations = q.iteration;
        return 0;
      } else {
        g[col - 1] = (q.plusObjective - objective) / (2.0 * q.step);
        for (int j = 0; j < nc; ++j) at(a, la, j + 1, col) = (perturbed[j] + f[constraintList[j] - 1]) / (2.0 * q.step);
        *xj = q.saved;
        ++q.column;
        q.side = 1;
      }
    }
    if (q.column <= n) {
      const int col = q.column;
      q.saved = x[col - 1];
      q.step = q.stepFactor * fmax(fabs(q.saved), 1.0 / typicalInverse[col - 1]);
      x[col - 1] = q.saved + q.step;
      *mode = kQuotientPoint;
      *iterations = q.iteration;
      return 0;
    }
    q.column = 0;
    q.started = 0;
  }

  // The SQP with the base values of the point.
  const double fx = waiting ? q.baseObjective : objective;
  const int64_t lw = rpmmosWorkLength(n, m) - driverLength(n, m);
  const int64_t ljw = rpmmosIntWorkLength(n, m) - m;
  int limit = q.iterationLimit;
  if (rpsls1_(&nc, &meq, &la, &n, x, xl, xu, &fx, c, g, a, acc, &limit, &q.request, rest, &lw, jw, &ljw) != 0) {
    *iterations = q.iteration;
    *mode = kFinished;
    return 1;
  }
  *iterations = q.iteration;
  switch (q.request) {
    case kBodyValues:
      *mode = q.iteration != q.returnedIteration ? kNewIteration : kSamePoint;
      q.returnedIteration = q.iteration;
      return 0;
    case kBodyGradients:
      q.column = 0;
      if (central) {
        q.baseObjective = objective;
        for (int j = 0; j < nc; ++j) base[j] = -f[constraintList[j] - 1];
        q.column = 1;
        q.side = 1;
        q.saved = x[0];
        q.step = q.stepFactor * fmax(fabs(q.saved), 1.0 / typicalInverse[0]);
        x[0] = q.saved + q.step;
      }
      *mode = kQuotientPoint;
      return 0;
    default:
      *mode = kFinished;
      return 0;
  }
}

}  // extern "C"
