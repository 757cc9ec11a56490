// Trust-region (Powell dogleg) nonlinear solver in reverse communication.
//
// One call runs one step of the solve and returns either a request to the
// caller (positive status: evaluate at x and call again) or the end of the
// solve (status 0, info holds the termination code).  Everything that has
// to survive between calls lives in the caller's status word, work array
// and NonlinearSolverState; nothing is kept here.
#include <float.h>
#include <math.h>
#include <string.h>

#include "qilf.h"
#include "qilf_hooks.h"
#include "qilf_inline.h"
#include "qilf_msg.h"
#include "qin_runtime.h"

namespace {

constexpr double kEpsmch = 2.220446049250313e-16;  // 2^-52

// The status word between calls.  A positive value asks the caller to
// evaluate F at x and names where the next call goes on; the caller adds
// kFailed when that evaluation failed.  0 ends the solve (see info);
// negative values start one (-10 .. -40: warm starts, see START).
enum Status {
  kDone = 0,
  kNeedResidual = 1,      // F at a new point x: the start, a retry or a restart
  kNeedJacobian = 2,      // the caller's Jacobian at x (type 1)
  kNeedDifference = 3,    // F at a point of the difference Jacobian
  kNeedTrial = 4,         // F at the trial point x + p of a step
  kNeedSample = 5,        // F at the next sample of the failure diagnostic
  kNeedSignPoint = 6,     // F at the next point of the sign-change search (n = 1)
  kNeedBudgetTrial = 11,  // 11 .. 19: kNeedTrial of a solve with status - 10 steps left
  kNeedBudgetTrialLast = 19,
  kNeedMovedBack = 88,  // F after the retry shift of one variable was halved back
  kFailed = 100         // added by the caller: the evaluation asked for failed
};

// A trace line: the text and " %G" of the value.
void traceValue(const char* text, double value) { quillrunmessagedouble_(text, &value, (int)strlen(text)); }

struct Solve {
  int* status;
  int type;   // 1 caller's Jacobian, 2 differences
  bool type3; // type 2 whose first Jacobian is the caller's matrix
  int n;
  double* x;
  double* fvec;
  double* fjac;
  double strictTol;
  double looseTol;
  double time;
  int* info;
  int maxfev;
  double factor;
  int ml, mu;
  NonlinearSolverState* st;
  const double* nominal;
  const char* const* names;
  int* pivots;
  int options;
  int inJacobian;
  int* stepBudget;
  int* imprecise;
  int mixedSystem;
  // work array split into its parts
  double* w;
  double* diag;
  double* qtf;
  double* wa1;
  double* wa2;
  double* wa3;
  double* wa4;
  double* rowScale;
  double* r;
  int lr;
};

// scalar slots of the work array
enum {
  W_ACTRED = 0,
  W_DELTA = 1,
  W_FNORM = 2,
  W_FNORM1 = 3,
  W_PNORM = 4,
  W_PRERED = 5,
  W_RATIO = 6,
  W_FD = 10,
  W_RETRY_FACTOR = 14,
  W_RETRY_SHIFT = 15,
  W_RETRY_NORM = 16,
  W_XNEG = 17,
  W_XPOS = 18
};

// sqrt(n) of the small system sizes, taken once.
struct RootTable {
  double v[65];
  RootTable() {
    for (int i = 0; i <= 64; ++i) v[i] = sqrt((double)i);
  }
};
const RootTable kRoots;

double rootOf(int n) { return n <= 64 ? kRoots.v[n] : sqrt((double)n); }

double norm2(int n, const double* v) {
  const double s = qil::norm2Scaled(n, v);
  return isnan(s) ? DBL_MAX : s;
}

double scaleOf(const Solve& c, int j) {  // |x_j| + nominal_j, or 1 + |x_j|
  return c.nominal ? fabs(c.x[j]) + c.nominal[j] : 1.0 + fabs(c.x[j]);
}

bool trace(const Solve& c) { return (c.options & 0x180) == 0x180; }
bool debug(const Solve& c) { return (c.options & QIL_OPT_DEBUG) != 0; }

bool haveBracket(const Solve& c) {
  return (c.st->scalarFlags & (QIL_SCALAR_NEGATIVE | QIL_SCALAR_POSITIVE)) ==
         (QIL_SCALAR_NEGATIVE | QIL_SCALAR_POSITIVE);
}

void recordBracket(Solve& c, double xv, double fv) {
  if (fv < 0.0) {
    c.w[W_XNEG] = xv;
    c.st->scalarFlags |= QIL_SCALAR_NEGATIVE;
  } else if (fv > 0.0) {
    c.w[W_XPOS] = xv;
    c.st->scalarFlags |= QIL_SCALAR_POSITIVE;
  }
}

// The trial point and its residual, just evaluated, become the candidate
// (wa2, scaled residual in wa4); x and fvec get back the current point
// (wa3) and its residual, and the evaluation is counted.
void takeTrial(Solve& c) {
  for (int j = 0; j < c.n; ++j) {
    const double prev = c.wa4[j];
    c.wa2[j] = c.x[j];
    c.wa4[j] = c.fvec[j] * c.rowScale[j];
    c.x[j] = c.wa3[j];
    c.fvec[j] = prev;
  }
  ++c.st->nfev;
}

void bracketEnds(const Solve& c, double* lo, double* hi) {
  const double a = c.w[W_XNEG], b = c.w[W_XPOS];
  *lo = a < b ? a : b;
  *hi = a < b ? b : a;
}

void unscaleResidual(Solve& c) { qil::divBy(c.n, c.rowScale, c.fvec); }

// ---- search-direction diagnostic ------------------------------------------

void diagnosticRow(const Solve& c, double abscissa, double norm, const double* res, bool divide, bool last) {
  char buf[1200];
  int k = snprintfC(buf, (int)sizeof buf, "{ %.16g, %.16g", abscissa, norm);
  for (int i = 0; i < c.n; ++i) {
    const double v = divide ? res[i] / c.rowScale[i] : res[i];
    k += snprintfC(buf + k, (int)sizeof buf - k, ", %.16g", v);
    if (k >= (int)sizeof buf) k = (int)sizeof buf - 1;
    const int count = i + 1;
    if (count == c.n) break;
    if (count == 3 || (count > 3 && (count - 3) % 5 == 0)) {
      QuillrunMessage(buf);
      k = 0;
      buf[0] = '\0';
    }
  }
  snprintfC(buf + k, (int)sizeof buf - k, "%s", last ? "}};" : "},");
  QuillrunMessage(buf);
}

void requestSample(Solve& c) {
  for (int j = 0; j < c.n; ++j) {
    c.wa3[j] = c.x[j];
    c.wa4[j] = c.fvec[j];
    c.x[j] += c.wa1[j];
  }
  *c.status = kNeedSample;
}

void startDiagnostic(Solve& c, bool aborted, bool scaled) {
  c.st->scratch5 = aborted ? 1 : 0;
  c.st->scratch7 = scaled ? 1 : 0;
  for (int j = 0; j < c.n; ++j) c.wa1[j] *= 0.001;
  if (c.n == 1 && haveBracket(c)) {
    QuillrunMessage("Had interval with sign-change and still failed");
    qil::msgf(0, "Interval: [%g %g]", c.w[W_XNEG], c.w[W_XPOS]);
  }
  quillrunmessagedoubles_("Search direction ", c.wa1, &c.n, 16);
  static const char* const kLines[] = {
      "To investigate the properties of the function, you can plot the ",
      "function in the search direction by pasting the following ",
      "commands in the Quillon command window:",
      "  Amat={<...>};",
      "  plotArray(Amat[:,1],Amat[:,2],-1);",
      "The columns in Amat below are: {Line-search-alpha,scaled-residua-norm, residual[1] (unscaled), "
      "residual[2] (unscaled), ...}",
      "The search is done from the starting point in both direction along the search-direction, the "
      "line-search-alpha is 0 at the starting point.",
      "If the graph has discontinuities, local minima above zero,",
      " and/or knees that indicates the cause of the problem.",
      "",
      "Amat={"};
  for (const char* line : kLines) QuillrunMessage(line);
  if (!aborted) {
    diagnosticRow(c, 0.0, c.w[W_FNORM], c.fvec, scaled, false);
    c.st->nfev = 0;
  }
  requestSample(c);
}

void endSolve(Solve& c, bool scaled) {
  if (scaled) unscaleResidual(c);
  *c.status = kDone;
}

// End of a solve; with option 0x100 a failure first runs the diagnostic.
void finish(Solve& c, bool scaled) {
  if (debug(c) && *c.info != 1 && *c.info != 0 && *c.info != -1 && c.n >= 1) {
    startDiagnostic(c, false, scaled);
    return;
  }
  endSolve(c, scaled);
}

void diagnosticSample(Solve& c) {
  const int n = c.n;
  for (int i = 0; i < n; ++i) c.wa2[i] = c.fvec[i] * c.rowScale[i];
  const double sampleNorm = norm2(n, c.wa2);
  const int count = ++c.st->nfev;
  if (c.st->scratch5 && count == 0) c.w[W_FNORM] = sampleNorm;
  const double fnorm = c.w[W_FNORM];
  const double offsetNorm = dnrm2_Fast1(n, c.wa1);
  const double abscissa = (count % 2 != 0) ? -offsetNorm : offsetNorm;
  bool more = true;
  if (sampleNorm >= 1.1 * fnorm && count >= 20) more = (n == 1 && sampleNorm < 1000.0 * fnorm);
  if (!(offsetNorm < 1e100)) more = false;
  diagnosticRow(c, abscissa, sampleNorm, c.fvec, false, !more);
  for (int j = 0; j < n; ++j) {
    c.x[j] = c.wa3[j];
    c.fvec[j] = c.wa4[j];
  }
  if (more) {
    for (int j = 0; j < n; ++j) c.wa1[j] = -1.1 * c.wa1[j];
    requestSample(c);
    return;
  }
  QuillrunMessage("plotArray(Amat[:,1],Amat[:,2],-1);");
  QuillrunMessage("");
  endSolve(c, c.st->scratch7 != 0);
}

// ---- the core step -----------------------------------------------------------

void core(Solve& c) {
  NonlinearSolverState* st = c.st;
  const int n = c.n;
  double* x = c.x;
  double* fvec = c.fvec;
  double* fjac = c.fjac;
  double* w = c.w;
  int s = *c.status;
  int consistentZeroRows = 0;
  int nzero = 0;
  int k = 0;
  double lo = 0.0, hi = 0.0, p = 0.0, bound = 0.0, trial = 0.0;

  if (s != kNeedSample && s != kFailed + kNeedSample && ds_res_int_poll_fast(st->nfev, n, x, c.names, c.time) != 0) {
    *c.info = 5;
    st->nfev = -1;
    startDiagnostic(c, true, false);
    return;
  }

  if (s <= 0) goto START;
  switch (s) {
    case kNeedResidual:
      goto NEW_RESIDUAL;
    case kNeedJacobian:
      ++st->njev;
      goto JACOBIAN;
    case kNeedDifference:
      st->fdStatus = 1;
      goto DIFFERENCES;
    case kNeedTrial:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      goto TRIAL;
    case kNeedSample:
      diagnosticSample(c);
      return;
    case kNeedSignPoint:
      goto SIGN_RESULT;
    case kNeedMovedBack:
      goto MOVED_BACK;
    // the evaluation asked for failed: each request has its own way on
    case kFailed + kNeedResidual:
      *c.status = kNeedResidual;
      ++st->nfev;
      if (st->retryIndex == 0) {
        if (trace(c)) QuillrunMessage("Trying to modify values.");
        for (int j = 0; j < n; ++j) x[j] += 1e-8 * scaleOf(c, j);
        st->retryIndex = -1;
        w[W_FNORM] = DBL_MAX;
        return;
      }
      if (st->retryIndex == -1) {
        for (int i = 0; i < n; ++i) fvec[i] = DBL_MAX;
        w[W_FNORM] = DBL_MAX;
        *c.info = 5;
        finish(c, false);
        return;
      }
      w[W_FNORM] = DBL_MAX;
      s = kNeedResidual;
      goto NEW_RESIDUAL_AFTER_BRACKET;
    case kFailed + kNeedJacobian:
      *c.status = kNeedJacobian;
      st->fdStatus = 0;
      st->jeval = 1;
      goto DIFFERENCES;
    case kFailed + kNeedDifference:
      *c.status = kNeedDifference;
      st->fdStatus = 2;
      if (trace(c)) QuillrunMessage("Error for numeric Jacobian");
      goto DIFFERENCES;
    case kFailed + kNeedTrial:
    case 111:
    case 112:
    case 113:
    case 114:
    case 115:
    case 116:
    case 117:
    case 118:
    case 119:
      *c.status = s - kFailed;
      takeTrial(c);
      w[W_FNORM1] = DBL_MAX;
      if (trace(c)) QuillrunMessage("Handled error by setting error to max");
      goto TRIAL_EVALUATE;
    case kFailed + kNeedSample:
      *c.status = kNeedSample;
      for (int j = 0; j < n; ++j) {
        x[j] = c.wa3[j];
        fvec[j] = c.wa4[j];
      }
      endSolve(c, st->scratch7 != 0);
      return;
    case kFailed + kNeedSignPoint:
      *c.status = kNeedSignPoint;
      ++st->nfev;
      goto SIGN_NEXT;
    case kFailed + kNeedMovedBack:
      *c.status = kNeedMovedBack;
      ++st->nfev;
      w[W_FNORM] = DBL_MAX;
      goto MOVED_BACK_EVALUATE;
    default:
      *c.info = 0;
      endSolve(c, false);
      return;
  }

// A new solve: counters cleared, arguments checked; a warm start (status
// -10 .. -40) arrives with F (and for -20 .. -30 the Jacobian) at x.
START : {
  st->nfev = st->njev = st->fdStatus = st->sing = st->retryIndex = st->scalarFlags = 0;
  st->iter = st->ncfail = st->ncsuc = st->nslow1 = st->nslow2 = st->jeval = 0;
  st->reserved4 = st->reserved6 = 0;
  st->scratch2 = st->scratch5 = st->scratch7 = 0;
  st->fdColumn = st->fdPhase = 0;
  for (int i = 0; i <= 8; ++i) w[i] = 0.0;
  w[13] = 0.0;
  const bool warm = s >= -40 && s <= -20;
  if (warm) {
    if (s < -30) {
      s += 10;
      if (n != 1) st->scalarFlags = 1;
    }
  } else {
    for (int i = 0; i < n; ++i) c.rowScale[i] = 1.0;
  }
  if (c.stepBudget) *c.stepBudget = 0;
  bool ok = (c.type == 1 || c.type == 2) && n >= 1 && c.looseTol >= 0.0 && c.maxfev >= 1 && c.ml >= 0 &&
            c.mu >= 0 && c.factor > 0.0 && c.lr >= n * (n + 1) / 2;
  if (ok && c.nominal)
    for (int j = 0; j < n; ++j)
      if (!(c.nominal[j] > 0.0)) ok = false;
  *c.status = s;
  if (!ok) {
    *c.info = 0;
    endSolve(c, false);
    return;
  }
  *c.info = 10;
  st->iter = 1;
  st->initialJacobianPending = 1;
  if (s >= -40 && s <= -10) {
    ++st->nfev;
    goto NEW_RESIDUAL;
  }
  *c.status = kNeedResidual;
  return;
}

// fvec is F at x, unscaled.
NEW_RESIDUAL:
  s = *c.status;
  if (n == 1) recordBracket(c, x[0], fvec[0]);
// fvec is F at x; a scalar problem has recorded it for its bracket.
NEW_RESIDUAL_AFTER_BRACKET:
  if (s >= -30 && s <= -20) {
    for (int i = 0; i < n; ++i) fvec[i] *= c.rowScale[i];
    w[W_FNORM] = norm2(n, fvec);
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += fjac[i + (size_t)j * n] * fvec[i];
      c.qtf[j] = sum;
      c.wa3[j] = c.diag[j] * x[j];
    }
    *c.status = s == -20 ? 2 : -s - 10;
    w[W_DELTA] = c.factor;
    st->jeval = 1;
    goto STEP;
  }
  if (c.type == 1 && st->retryIndex != -1) {
    if (s == -11) {
      *c.status = kNeedJacobian;
    } else if (s <= -12 && s >= -19) {
      *c.status = -s - 1;
    } else {
      *c.status = kNeedJacobian;
      st->jeval = 1;
      return;
    }
    ++st->njev;
    st->jeval = 1;
    goto JACOBIAN;
  }
  if (c.type3 && st->initialJacobianPending == 1) {
    st->initialJacobianPending = 0;
    st->jeval = 1;
    goto JACOBIAN;
  }
  st->fdStatus = 0;
  st->jeval = 1;
  if (trace(c)) QuillrunMessage("Compute numeric Jacobian");

// The difference Jacobian, one column per call: fvec is F at x first, then
// at the point of the column just perturbed.
DIFFERENCES:
  qilnl5_Fast(&st->fdStatus, n, n, x, fvec, nullptr, fjac, n, c.ml, c.mu, c.nominal, c.wa1, c.wa2, w + W_FD,
              &st->fdColumn, st->nslow2 > 5, debug(c), c.names, c.type == 1);
  if (st->fdStatus == 1) {
    *c.status = kNeedDifference;
    return;
  }
  if (st->fdStatus == 2) {
    if (debug(c)) QuillrunMessage("Cannot evaluate numeric Jacobian");
    *c.info = 4;
    finish(c, false);
    return;
  }
  st->nfev += n;

// fjac is the Jacobian at x (caller's or differences), fvec is F at x.
JACOBIAN : {
  // raw residual and Jacobian at x
  if (n == 1) {
    const double J = fjac[0];
    if (!(st->scalarFlags & QIL_SCALAR_SIGN_KNOWN)) {
      if (J > 0.0)
        st->scalarFlags |= QIL_SCALAR_SIGN_KNOWN | QIL_SCALAR_SIGN_POS;
      else if (J < 0.0)
        st->scalarFlags |= QIL_SCALAR_SIGN_KNOWN;
    } else if (!haveBracket(c) && J != 0.0 && (J > 0.0) != ((st->scalarFlags & QIL_SCALAR_SIGN_POS) != 0)) {
      goto SIGN_START;
    }
  }
  consistentZeroRows = 0;
  {
    // Row sums of |J| times the variable scales, column by column: wa3
    // holds the scales (the factorization below overwrites it) and rowScale
    // the sums until each becomes its row's factor.
    double* const scale = c.wa3;
    double* const rowSum = c.rowScale;
    for (int j = 0; j < n; ++j) scale[j] = scaleOf(c, j);
    for (int i = 0; i < n; ++i) rowSum[i] = 0.0;
    for (int j = 0; j < n; ++j) qil::addAbsScaled(n, scale[j], fjac + (size_t)j * n, rowSum);
  }
  for (int i = 0; i < n; ++i) {
    const double jsum = c.rowScale[i];
    if (trace(c))
      qil::msgf(0, "Residual scale row %d, J_sum=%g", i + 1, jsum);
    else if (debug(c) && jsum == 0.0)
      qil::msgf(0, "Row %d of Jacobian is zero", i + 1);
    if (jsum == 0.0) {
      if (fvec[i] == 0.0) {
        if (consistentZeroRows >= 0) ++consistentZeroRows;
      } else {
        consistentZeroRows = -n - 1;
      }
    }
    c.rowScale[i] = 1.0 / (jsum + 1.0);
    fvec[i] *= c.rowScale[i];
  }
  for (int j = 0; j < n; ++j) qil::mulBy(n, c.rowScale, fjac + (size_t)j * n);
  w[W_FNORM] = norm2(n, fvec);
  qilnl7_Fast(n, n, fjac, n, c.pivots != nullptr, c.pivots, n, c.wa1, c.wa2, c.wa3, c.names, x, c.options);
  if (*c.status >= 0) {
    nzero = 0;
    double pmax = 0.0, pmin = DBL_MAX;
    for (int j = 0; j < n; ++j) {
      const double a = fabs(c.wa1[j]);
      if (a == 0.0) ++nzero;
      if (a > pmax) pmax = a;
      if (a < pmin) pmin = a;
    }
    if (trace(c)) {
      if (nzero == 0)
        traceValue("Condition estimate of Jacobian matrix", pmax / pmin);
      else
        QuillrunMessage("Singular Jacobian matrix");
    } else if (debug(c) && nzero > 0) {
      QuillrunMessage("Singular Jacobian matrix");
    }
    if (nzero > 0 && !(w[W_FNORM] == 0.0 || nzero == consistentZeroRows || st->retryIndex == -1 ||
                       (n == 1 && haveBracket(c))))
      goto RECOVERY;
    if (st->retryIndex >= 1 && st->retryIndex <= n && w[W_FNORM] > w[W_RETRY_NORM]) {
      w[W_RETRY_SHIFT] *= 0.5;
      x[st->retryIndex - 1] -= w[W_RETRY_SHIFT];
      *c.status = kNeedMovedBack;
      if (debug(c)) QuillrunMessage("Have found non-singular matrix, but larger error");
      return;
    }
  }
}

// fjac holds the QR factors of the scaled Jacobian, wa1 the diagonal of R.
ACCEPT_FACTORS : {
  st->retryIndex = 0;
  // the first iteration takes the scales themselves (see the end)
  const bool firstIteration = st->iter == 1;
  if (firstIteration) w[W_DELTA] = c.factor;
  for (int i = 0; i < n; ++i) c.qtf[i] = fvec[i];
  for (int j = 0; j < n; ++j) {
    const double ajj = fjac[j + (size_t)j * n];
    if (ajj != 0.0) {
      double sum = 0.0;
      for (int i = j; i < n; ++i) sum += fjac[i + (size_t)j * n] * c.qtf[i];
      const double temp = -sum / ajj;
      qil::addScaled(n - j, temp, fjac + j + (size_t)j * n, c.qtf + j);
    }
  }
  st->sing = 0;
  for (int j = 1; j <= n; ++j) {
    int l = j;
    for (int i = 1; i <= j - 1; ++i) {
      c.r[l - 1] = fjac[(i - 1) + (size_t)(j - 1) * n];
      l += n - i;
    }
    c.r[l - 1] = c.wa1[j - 1];
    if (c.wa1[j - 1] == 0.0) st->sing = 1;
  }
  qilnl6_Fast(n, n, fjac, n, c.wa1);
  for (int j = 0; j < n; ++j) {
    const double t = 1.0 / scaleOf(c, j);
    c.diag[j] = st->nslow2 < 6 ? t : qil::minOf(firstIteration ? t : c.diag[j], t);
  }
}

// A dogleg step p (wa1) within the trust radius from the current factors.
STEP:
  qilnl4_Fast(n, c.r, c.lr, c.diag, c.qtf, w[W_DELTA], c.wa1, c.wa2, c.wa3, c.pivots,
              c.inJacobian && st->nslow1 <= 4);
  for (int j = 0; j < n; ++j) c.wa1[j] = -c.wa1[j];
  if (n == 1 && haveBracket(c)) {
    bracketEnds(c, &lo, &hi);
    trial = x[0] + c.wa1[0];
    if (trial < lo || trial > hi) {
      if (trace(c)) QuillrunMessage("Using bisection");
      if (hi - lo < 1e-13 && !(st->scalarFlags & QIL_SCALAR_TINY_END)) {
        trial = trial < lo ? lo : hi;
        st->scalarFlags |= QIL_SCALAR_TINY_END;
      } else {
        trial = (lo + hi) / 2.0;
        st->scalarFlags &= ~QIL_SCALAR_TINY_END;
      }
      c.wa1[0] = trial - x[0];
      c.wa2[0] = trial;
      c.wa3[0] = c.diag[0] * c.wa1[0];
      st->scalarFlags |= QIL_SCALAR_BISECTION;
      goto STEP_NORM;
    }
  }
  for (int j = 0; j < n; ++j) {
    c.wa2[j] = x[j] + c.wa1[j];
    c.wa3[j] = c.diag[j] * c.wa1[j];
  }
// wa1 is the step, wa2 the trial point x + p, wa3 the scaled step.
STEP_NORM : {
  w[W_PNORM] = norm2(n, c.wa3);
  if (st->iter == 1) w[W_DELTA] = qil::minOf(w[W_DELTA], w[W_PNORM]);
  for (int j = 0; j < n; ++j) {
    c.wa3[j] = x[j];
    c.wa4[j] = fvec[j];
    x[j] = c.wa2[j];
  }
  s = *c.status;
  const int budget = c.stepBudget ? *c.stepBudget : 0;
  if ((s == 2 || s == 3 || s == 4) && budget >= 11 && budget <= 19) {
    if (budget == 11) {
      *c.info = 1;
      *c.stepBudget = 0;
      endSolve(c, true);
      return;
    }
    s = budget - 1;
  } else if (s >= kNeedBudgetTrial && s <= kNeedBudgetTrialLast) {
    if (s == kNeedBudgetTrial) {
      *c.info = 1;
      if (c.stepBudget) *c.stepBudget = 0;
      endSolve(c, true);
      return;
    }
    s -= 1;
  } else {
    *c.status = kNeedTrial;
    return;
  }
  *c.status = s;
  if (c.stepBudget) *c.stepBudget = s;
  return;
}

// fvec is F at the trial point.
TRIAL:
  if (n == 1) recordBracket(c, x[0], fvec[0]);
  takeTrial(c);
  w[W_FNORM1] = norm2(n, c.wa4);
  if (trace(c)) traceValue("Scaled residual", w[W_FNORM1]);

// x and fvec are the current point again; wa2 is the trial point, wa4 the
// scaled F there and fnorm1 its norm: accept the step, adjust the radius.
TRIAL_EVALUATE : {
  double& fnorm = w[W_FNORM];
  double& fnorm1 = w[W_FNORM1];
  double& pnorm = w[W_PNORM];
  double& delta = w[W_DELTA];
  double& actred = w[W_ACTRED];
  double& prered = w[W_PRERED];
  double& ratio = w[W_RATIO];
  const int bits = QIL_SCALAR_NEGATIVE | QIL_SCALAR_POSITIVE | QIL_SCALAR_BISECTION;
  if (n == 1 && (st->scalarFlags & bits) == bits) {
    st->scalarFlags &= ~QIL_SCALAR_BISECTION;
    if (fnorm1 < DBL_MAX && fnorm1 >= fnorm) {
      bracketEnds(c, &lo, &hi);
      pnorm = qil::minOf(pnorm, (hi - lo) * c.diag[0]);
      if (c.wa2[0] < lo || c.wa2[0] > hi) goto ACCEPT_STEP;
    }
  }
  actred = -1.0;
  if (fnorm1 < fnorm) {
    const double q = fnorm1 / fnorm;
    actred = 1.0 - q * q;
  }
  {
    // wa3 = qtf + R p: wa3 first takes p in pivot order; row i reads
    // wa3[i..n-1] and then leaves its result in wa3[i].  Rows go in pairs
    // (row i + 1 starts n - i after row i), each summed in column order.
    double* const v = c.wa3;
    if (c.pivots)
      for (int j = 0; j < n; ++j) v[j] = c.wa1[c.pivots[j] - 1];
    else
      for (int j = 0; j < n; ++j) v[j] = c.wa1[j];
    const double* r0 = c.r;
    int i = 0;
    for (; i + 1 < n; i += 2) {
      const double* const r1 = r0 + (n - i);
      double s0 = 0.0, s1 = 0.0;
      s0 += r0[0] * v[i];
      for (int j = i + 1; j < n; ++j) {
        s0 += r0[j - i] * v[j];
        s1 += r1[j - i - 1] * v[j];
      }
      v[i] = c.qtf[i] + s0;
      v[i + 1] = c.qtf[i + 1] + s1;
      r0 = r1 + (n - i - 1);
    }
    if (i < n) {
      double s0 = 0.0;
      s0 += r0[0] * v[i];
      v[i] = c.qtf[i] + s0;
    }
    const double t = norm2(n, c.wa3);
    prered = 0.0;
    if (t < fnorm) {
      const double q = t / fnorm;
      prered = 1.0 - q * q;
    }
    ratio = prered > 0.0 ? actred / prered : 0.0;
  }
  if (trace(c)) {
    traceValue("Old Residual", fnorm);
    traceValue("Predicted relative decrease", 1.0 - sqrt(1.0 - prered));
    if (fnorm1 == DBL_MAX)
      QuillrunMessage("Failed to evaluate");
    else
      traceValue("Actual relative decrease", 1.0 - fnorm1 / fnorm);
  }
  if (ratio < 0.1) {
    st->ncsuc = 0;
    ++st->ncfail;
    delta = (st->iter == 1 && fnorm1 > 1e30) ? delta * 0.01 : delta * 0.5;
  } else {
    st->ncfail = 0;
    ++st->ncsuc;
    if (ratio >= 0.5 || st->ncsuc > 1) delta = qil::maxOf(delta, 2.0 * pnorm);
    if (fabs(ratio - 1.0) <= 0.1) delta = 2.0 * pnorm;
  }
  if (ratio >= 1e-4) {
  ACCEPT_STEP:
    for (int j = 0; j < n; ++j) {
      x[j] = c.wa2[j];
      c.wa2[j] = c.diag[j] * x[j];
      fvec[j] = c.wa4[j];
    }
    ++st->iter;
    *c.info = 10;
    fnorm = fnorm1;
  }
  st->nslow1 = actred >= 0.001 ? 0 : st->nslow1 + 1;
  if (st->jeval) ++st->nslow2;
  if (actred >= 0.1) st->nslow2 = 0;

  if ((c.strictTol >= pnorm && c.strictTol >= fnorm) || fnorm == 0.0) {
    *c.info = 1;
    finish(c, true);
    return;
  }
  const double bound3 = 0.1 * qil::maxOf(0.1 * delta, pnorm);
  if (st->nfev >= c.maxfev) {
    *c.info = 2;
  } else if (bound3 <= kEpsmch) {
    *c.info = 3;
    if (debug(c)) traceValue("Cannot reach precision since step bound is", bound3);
  } else if (st->nslow2 == 10) {
    *c.info = 4;
    if (debug(c)) QuillrunMessage("Too many Jacobian evaluations due to slow iterations");
    if (st->nslow1 == 45) {
      *c.info = 5;
      if (debug(c)) QuillrunMessage("Too many slow iterations with no progress");
    }
  } else if (st->nslow1 == 45) {
    *c.info = 5;
    if (debug(c)) QuillrunMessage("Too many slow iterations with no progress");
  }
  if (*c.info >= 2 && *c.info <= 5 && c.looseTol >= pnorm && c.looseTol >= fnorm) {
    if (c.imprecise) *c.imprecise = 1;
    *c.info = 1;
  }
  if (*c.info >= 1 && *c.info <= 5) {
    finish(c, true);
    return;
  }
  if (st->ncfail == 3) {
    if (n != 1 && st->scalarFlags == 1) {
      *c.info = 4;
      finish(c, true);
      return;
    }
    unscaleResidual(c);
    goto NEW_RESIDUAL;
  }
  if (actred == -1.0 && 10.0 * fnorm <= fnorm1) {
    st->jeval = 0;
    goto STEP;
  }
  for (int j = 0; j < n; j += 2) {
    // two columns' sums side by side, each in row order
    const int count = j + 1 < n ? 2 : 1;
    const double* const q0 = fjac + (size_t)j * n;
    double sums[2] = {0.0, 0.0};
    if (count == 2) {
      const double* const q1 = q0 + n;
      for (int i = 0; i < n; ++i) {
        sums[0] += q0[i] * c.wa4[i];
        sums[1] += q1[i] * c.wa4[i];
      }
    } else {
      for (int i = 0; i < n; ++i) sums[0] += q0[i] * c.wa4[i];
    }
    for (int h = 0; h < count; ++h) {
      const int jj = j + h;
      c.wa2[jj] = (sums[h] - c.wa3[jj]) / pnorm;
      c.wa1[jj] = c.diag[jj] * ((c.diag[jj] * c.wa1[jj]) / pnorm);
      if (ratio >= 1e-4) c.qtf[jj] = sums[h];
    }
  }
  if (fnorm > 5e-12) {
    qilnl3_Fast(n, n, c.r, c.lr, c.wa1, c.wa2, c.wa3, &st->sing, c.pivots);
    if (n == 1 && !haveBracket(c) && st->nslow1 > 4) {
      unscaleResidual(c);
      goto SIGN_START;
    }
    if (st->sing) {
      unscaleResidual(c);
      goto NEW_RESIDUAL;
    }
    qilnl2_Fast(n, n, fjac, n, c.wa2, c.wa3);
    qilnl2_Fast(1, n, c.qtf, 1, c.wa2, c.wa3);
  }
  st->jeval = 0;
  goto STEP;
}

// The Jacobian is singular: shift one variable after the other and try again.
RECOVERY:
  if (st->retryIndex == 0) {
    w[W_RETRY_NORM] = w[W_FNORM];
    w[W_RETRY_FACTOR] = 1e-5;
    if (c.options & QIL_OPT_LOG_RESULTS)
      qil::msgf(0, "Jacobian is singular. Trying up to %d different points for Jacobian computation.", n);
  } else {
    x[st->retryIndex - 1] -= w[W_RETRY_SHIFT];
  }
  ++st->retryIndex;
  if (st->retryIndex > n) {
    if (c.mixedSystem == 1) {
      if (c.options & QIL_OPT_LOG_RESULTS)
        QuillrunMessage("Jacobian is singular. Mixed system solver will attempt to handle this problem.");
      *c.info = 6;
      st->retryIndex = 0;
      finish(c, true);
      return;
    }
    st->retryIndex = 1;
    const double f = w[W_RETRY_FACTOR];
    w[W_RETRY_FACTOR] = f > 0.0 ? -f : (fabs(f) < 1.5e-4 ? -f * 10.0 : -f * 2.0);
    if (c.options & QIL_OPT_LOG_RESULTS)
      qil::msgf(0, "Jacobian is still singular. Trying another %d points for Jacobian computation.", n);
    if (fabs(w[W_RETRY_FACTOR]) > 0.2) {
      st->retryIndex = -1;
      if (c.type == 1 && debug(c)) QuillrunMessage("Using Numeric Jacobian");
    }
  }
  if (st->retryIndex >= 1) {
    k = st->retryIndex - 1;
    w[W_RETRY_SHIFT] = fmax(fabs(x[k]), 1.0) * w[W_RETRY_FACTOR];
    x[k] += w[W_RETRY_SHIFT];
  }
  *c.status = kNeedResidual;
  return;

// fvec is F after a retry shift was halved back.
MOVED_BACK:
  for (int i = 0; i < n; ++i) fvec[i] *= c.rowScale[i];
  w[W_FNORM] = norm2(n, fvec);
  ++st->nfev;
// w[W_FNORM] is the norm at the shifted point (DBL_MAX when it failed).
MOVED_BACK_EVALUATE:
  if (w[W_FNORM] < w[W_RETRY_NORM]) goto ACCEPT_FACTORS;
  k = st->retryIndex - 1;
  if (k >= 0 && k < n && fabs(w[W_RETRY_SHIFT]) >= 1e-14 * fmax(1.0, x[k])) {
    w[W_RETRY_SHIFT] *= 0.5;
    if (w[W_FNORM] > w[W_RETRY_NORM])
      x[k] -= w[W_RETRY_SHIFT];
    else
      x[k] += w[W_RETRY_SHIFT];
    *c.status = kNeedMovedBack;
    return;
  }
  st->retryIndex = -1;
  unscaleResidual(c);
  goto NEW_RESIDUAL;

// A scalar problem without a bracket: search for a sign change of F.
SIGN_START:
  if (trace(c)) QuillrunMessage("Line search to find interval with sign change");
  p = c.wa1[0];
  bound = 1e-10 * (c.nominal ? c.nominal[0] : 1.0);
  if (fabs(p) < bound) p = bound;
  c.wa1[0] = p;
  c.wa3[0] = x[0];
  c.wa4[0] = fvec[0];
  x[0] += p;
  *c.status = kNeedSignPoint;
  return;

// fvec[0] is F at the next point of the search.
SIGN_RESULT:
  ++st->nfev;
  if (fvec[0] == 0.0) {
    *c.info = 1;
    finish(c, false);
    return;
  }
  recordBracket(c, x[0], fvec[0]);
  if (haveBracket(c)) goto NEW_RESIDUAL;
// The search goes on, 1.2 times as far on the other side.
SIGN_NEXT:
  p = -1.2 * c.wa1[0];
  c.wa1[0] = p;
  if (fabs(p) > 1e30 * (c.nominal ? c.nominal[0] : 1.0)) {
    x[0] = c.wa3[0];
    fvec[0] = c.wa4[0];
    *c.info = 5;
    c.wa1[0] = c.nominal ? 0.001 * (c.nominal[0] + fabs(x[0])) : 0.001 * fabs(x[0]);
    finish(c, false);
    return;
  }
  x[0] = c.wa3[0] + p;
  *c.status = kNeedSignPoint;
  return;
}

}  // namespace

extern "C" {

void qilnl_WithNominal2(int* status, int type, int n, double* x, double* fvec, double* fjac, double tol,
                        double tol2, double time, double* reservedJacobian, double* reservedResidual,
                        int reservedLength, int* info, double* work, int workLength, NonlinearSolverState* state,
                        const double* nominal, const char* const* names, int* pivots, int options,
                        int inJacobian, int strict, int* stepBudget, int* imprecise, int mixedSystem) {
  (void)reservedJacobian;
  (void)reservedResidual;
  (void)reservedLength;
  if (!status || !info) return;
  if (n < 1 || workLength <= n * (n + 15) / 2 + 19) {
    *info = n < 1 ? 0 : -1;
    if (n < 1) *status = 0;
    return;
  }
  double* diag = work + 20;
  const int s = *status;
  if (s <= 0 && !(s >= -40 && s <= -20))
    for (int j = 0; j < n; ++j) diag[j] = nominal ? nominal[j] : 1.0;

  Solve c;  // every field is set below
  c.type3 = false;
  switch (type) {
    case 1: c.maxfev = 100 * (n + 1); c.type = 1; break;
    case 2: c.maxfev = 200 * (n + 1); c.type = 2; break;
    case 3: c.maxfev = 100 * (n + 1); c.type = 2; c.type3 = true; break;
    default: *info = 0; return;
  }
  const double rootN = rootOf(n);
  double loose = tol * rootN;
  if (!(loose > 0.0)) loose = 1.4901161193847656e-08;
  double strictTol = qil::minOf(loose, tol2 * rootN);
  if (strict) loose = strictTol;

  c.status = status;
  c.n = n;
  c.x = x;
  c.fvec = fvec;
  c.fjac = fjac;
  c.strictTol = strictTol;
  c.looseTol = loose;
  c.time = time;
  c.info = info;
  c.factor = 100.0;
  c.ml = n - 1;
  c.mu = n - 1;
  c.st = state;
  c.nominal = nominal;
  c.names = names;
  c.pivots = pivots;
  c.options = options;
  c.inJacobian = inJacobian;
  c.stepBudget = stepBudget;
  c.imprecise = imprecise;
  c.mixedSystem = mixedSystem;
  c.w = work;
  c.diag = diag;
  c.qtf = work + 20 + n;
  c.wa1 = work + 20 + 2 * n;
  c.wa2 = work + 20 + 3 * n;
  c.wa3 = work + 20 + 4 * n;
  c.wa4 = work + 20 + 5 * n;
  c.rowScale = work + 20 + 6 * n;
  c.r = work + 20 + 7 * n;
  c.lr = n * (n + 1) / 2;
  core(c);
  if (*info == 5) *info = 4;
}

void qilnl_WithNominal(int* status, int type, int n, double* x, double* fvec, double* fjac, double tol,
                       double tol2, int* info, double* work, int workLength, NonlinearSolverState* state,
                       const double* nominal) {
  qilnl_WithNominal2(status, type, n, x, fvec, fjac, tol, tol2, 0.0, nullptr, nullptr, 0, info, work,
                     workLength, state, nominal, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, -1);
}

int qilnl_(int* status, int* type, int* n, double* x, double* fvec, double* fjac, double* tol, double* tol2,
           int* info, double* work, int* workLength, NonlinearSolverState* state) {
  qilnl_WithNominal(status, *type, *n, x, fvec, fjac, *tol, *tol2, info, work, *workLength, state, nullptr);
  return 0;
}

}  // extern "C"
