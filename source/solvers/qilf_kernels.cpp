// Linear-algebra kernels of the trust-region solver: Givens products, the
// rank-1 update of a packed triangle, the dogleg step, the difference
// Jacobian in reverse communication, Q accumulation, QR with column
// pivoting and the scaled 2-norm.  Vectors and packed triangles use the
// classic layout (R packed by rows); all storage is the caller's.
#include <float.h>
#include <math.h>
#include <stdint.h>

#include "qilf.h"
#include "qilf_inline.h"
#include "qilf_msg.h"

namespace {

constexpr double kEpsmch = 2.220446049250313e-16;  // 2^-52
constexpr double kGiant = DBL_MAX;

}  // namespace

extern "C" {

double dnrm2_Fast1(int n, const double* x) { return qil::norm2Scaled(n, x); }

// Applies the 2(n-1) Givens rotations stored in v and w to the m x n matrix a.
void qilnl2_Fast(int m, int n, double* a, int lda, const double* v, const double* w) {
  const int nm1 = n - 1;
  if (nm1 < 1) return;
  double* an = a + (size_t)(n - 1) * lda;
  for (int nmj = 1; nmj <= nm1; ++nmj) {
    const int j = n - nmj;  // 1-based
    double c, s;
    if (fabs(v[j - 1]) > 1.0) {
      c = 1.0 / v[j - 1];
      s = sqrt(1.0 - c * c);
    } else {
      s = v[j - 1];
      c = sqrt(1.0 - s * s);
    }
    qil::rotate(m, c, s, a + (size_t)(j - 1) * lda, an);
  }
  for (int j = 1; j <= nm1; ++j) {
    double c, s;
    if (fabs(w[j - 1]) > 1.0) {
      c = 1.0 / w[j - 1];
      s = sqrt(1.0 - c * c);
    } else {
      s = w[j - 1];
      c = sqrt(1.0 - s * s);
    }
    qil::rotate(m, c, -s, a + (size_t)(j - 1) * lda, an);
  }
}

// Rank-1 update of the lower trapezoidal s (packed by columns, which is the
// upper triangle packed by rows): finds rotations so that s + u v^T becomes
// lower trapezoidal again.  With pivots, u is read at the permuted positions.
void qilnl3_Fast(int m, int n, double* s, int ls, const double* u, double* v, double* w, int* sing,
                 const int* pivots) {
  (void)ls;
  // 1-based views
  double* S = s - 1;
  double* V = v - 1;
  double* W = w - 1;
  int jj = (n * (2 * m - n + 1)) / 2 - (m - n);
  int l = jj;
  for (int i = n; i <= m; ++i) {
    W[i] = S[l];
    ++l;
  }
  const int nm1 = n - 1;
  for (int nmj = 1; nmj <= nm1; ++nmj) {
    const int j = n - nmj;
    jj -= m - j + 1;
    W[j] = 0.0;
    if (V[j] == 0.0) continue;
    double c, sn, tau;
    if (fabs(V[n]) < fabs(V[j])) {
      const double cotan = V[n] / V[j];
      sn = 0.5 / sqrt(0.25 + 0.25 * (cotan * cotan));
      c = sn * cotan;
      tau = 1.0;
      if (fabs(c) * kGiant > 1.0) tau = 1.0 / c;
    } else {
      const double tn = V[j] / V[n];
      c = 0.5 / sqrt(0.25 + 0.25 * (tn * tn));
      sn = c * tn;
      tau = sn;
    }
    V[n] = sn * V[j] + c * V[n];
    V[j] = tau;
    qil::rotate(m - j + 1, c, sn, S + jj, W + j);
  }
  for (int i = 1; i <= m; ++i) {
    const double ui = pivots ? u[pivots[i - 1] - 1] : u[i - 1];
    W[i] = W[i] + V[n] * ui;
  }
  *sing = 0;
  for (int j = 1; j <= nm1; ++j) {
    if (W[j] != 0.0) {
      double c, sn, tau;
      if (fabs(S[jj]) < fabs(W[j])) {
        const double cotan = S[jj] / W[j];
        sn = 0.5 / sqrt(0.25 + 0.25 * (cotan * cotan));
        c = sn * cotan;
        tau = 1.0;
        if (fabs(c) * kGiant > 1.0) tau = 1.0 / c;
      } else {
        const double tn = W[j] / S[jj];
        c = 0.5 / sqrt(0.25 + 0.25 * (tn * tn));
        sn = c * tn;
        tau = sn;
      }
      qil::rotate(m - j + 1, c, -sn, S + jj, W + j);
      W[j] = tau;
    }
    if (S[jj] == 0.0) *sing = 1;
    jj += m - j + 1;
  }
  l = jj;
  for (int i = n; i <= m; ++i) {
    S[l] = W[i];
    ++l;
  }
  if (S[jj] == 0.0) *sing = 1;
}

// Dogleg step within the trust region delta.  With pivots the variable
// scales follow the pivot order and the result is returned in the
// caller's order of the variables.
void qilnl4_Fast(int n, const double* r, int lr, const double* diag, const double* qtb, double delta, double* x,
                 double* wa1, double* wa2, const int* pivots, int fullStep) {
  (void)lr;
  const double* R = r - 1;
  double* X = x - 1;
  double* WA1 = wa1 - 1;
  double* WA2 = wa2 - 1;
  const double* QTB = qtb - 1;
  auto D = [&](int j) { return pivots ? diag[pivots[j - 1] - 1] : diag[j - 1]; };

  // Gauss-Newton direction by back substitution, guarded against overflow.
  int jj = (n * (n + 1)) / 2 + 1;
  int overflows = 0;
  for (int k = 1; k <= n; ++k) {
    const int j = n - k + 1;
    jj -= k;
    int l = jj + 1;
    double sum = 0.0;
    for (int i = j + 1; i <= n; ++i) {
      sum += R[l] * X[i];
      ++l;
    }
    double temp = R[jj];
    if (temp == 0.0) {
      l = j;
      for (int i = 1; i <= j; ++i) {
        temp = qil::maxOf(temp, fabs(R[l]));
        l += n - i;
      }
      temp = kEpsmch * temp;
      if (temp == 0.0) temp = kEpsmch;
    }
    double rhs = QTB[j];
    for (int o = 0; o < overflows; ++o) rhs *= 1e-50;
    X[j] = (rhs - sum) / temp;
    if (fabs(X[j]) > 1e200) {
      for (int i = j; i <= n; ++i) X[i] *= 1e-50;
      ++overflows;
    }
  }

  bool done = false;
  for (int j = 1; j <= n; ++j) {
    WA1[j] = 0.0;
    WA2[j] = D(j) * X[j];
  }
  const double qnorm = qil::norm2Scaled(n, wa2);
  if (qnorm <= delta || fullStep) done = true;

  if (!done) {
    // Scaled gradient direction.
    int l = 1;
    for (int j = 1; j <= n; ++j) {
      const double temp = QTB[j];
      for (int i = j; i <= n; ++i) {
        WA1[i] += R[l] * temp;
        ++l;
      }
      WA1[j] = WA1[j] / D(j);
    }
    const double gnorm = qil::norm2Scaled(n, wa1);
    double sgnorm = 0.0;
    double alpha = delta / qnorm;
    if (gnorm != 0.0) {
      for (int j = 1; j <= n; ++j) WA1[j] = (WA1[j] / gnorm) / D(j);
      l = 1;
      for (int j = 1; j <= n; ++j) {
        double sum = 0.0;
        for (int i = j; i <= n; ++i) {
          sum += R[l] * WA1[i];
          ++l;
        }
        WA2[j] = sum;
      }
      double temp = qil::norm2Scaled(n, wa2);
      sgnorm = (gnorm / temp) / temp;
      alpha = 0.0;
      if (sgnorm < delta) {
        const double bnorm = qil::norm2Scaled(n, qtb);
        temp = (bnorm / gnorm) * (bnorm / qnorm) * (sgnorm / delta);
        const double dq = delta / qnorm;
        const double sd = sgnorm / delta;
        temp = temp - dq * (sd * sd) + sqrt((temp - dq) * (temp - dq) + (1.0 - dq * dq) * (1.0 - sd * sd));
        alpha = (dq * (1.0 - sd * sd)) / temp;
      }
    }
    const double temp = (1.0 - alpha) * qil::minOf(sgnorm, delta);
    for (int j = 1; j <= n; ++j) X[j] = temp * WA1[j] + alpha * X[j];
  }

  if (pivots) {
    for (int i = 1; i <= n; ++i) WA1[pivots[i - 1]] = X[i];
    for (int i = 1; i <= n; ++i) X[i] = WA1[i];
  }
}

// Difference Jacobian, one residual evaluation per call (dense form).
void qilnl5_Fast(int* fdStatus, int n, int rows, double* x, double* fvec, double* extraResidual, double* fjac,
                 int ldfjac, int ml, int mu, const double* nominal, double* wa1, double* wa2, double* fdDoubles,
                 int* fdInts, int central, int verbose, const char* const* names, int compareAnalytic) {
  (void)extraResidual;
  (void)ml;
  (void)mu;
  (void)wa2;
  const int m = rows > 0 ? rows : n;
  int& column = fdInts[0];
  int& phase = fdInts[1];
  double& saved = fdDoubles[0];
  double& h = fdDoubles[1];
  double& eps = fdDoubles[2];

  auto setUp = [&](int j, bool backward) {
    const double t = x[j - 1];
    saved = t;
    const double u = nominal ? qil::maxOf(nominal[j - 1], fabs(t)) : qil::maxOf(1.0, fabs(t));
    h = eps * u;
    if (h == 0.0) h = eps;
    x[j - 1] = backward ? t - h : t + h;
    *fdStatus = 1;
  };
  auto nextColumn = [&]() {
    ++column;
    if (column > n) {
      for (int i = 0; i < m; ++i) fvec[i] = wa1[i];
      *fdStatus = 0;
      return;
    }
    phase = 0;
    setUp(column, false);
  };
  auto name = [&](int j) -> const char* { return (names && names[j - 1]) ? names[j - 1] : ""; };

  if (*fdStatus == 0) {
    eps = central ? 1e-6 : 1.4901161193847656e-08;
    for (int i = 0; i < m; ++i) wa1[i] = fvec[i];
    column = 1;
    phase = 0;
    setUp(1, false);
    return;
  }
  const int j = column;
  if (j < 1 || j > n) {  // inconsistent state: report failure
    for (int i = 0; i < m; ++i) fvec[i] = wa1[i];
    *fdStatus = 2;
    return;
  }
  double* col = fjac + (size_t)(j - 1) * ldfjac;
  x[j - 1] = saved;
  if (*fdStatus == 1) {
    if (phase == 0) {
      if (verbose && compareAnalytic && !central) {
        double sum = 0.0;
        for (int i = 0; i < m; ++i) sum += fabs(col[i]);
        for (int i = 0; i < m; ++i) {
          const double d = (fvec[i] - wa1[i]) / h;
          if (fabs(col[i] - d) > 0.001 * sum)
            qil::msgf(0, "Jacobian element(%d %.400s,%d)= is %g [analytic] or %g [sum=%g]", j, name(j), i + 1,
                      col[i], d, sum);
        }
      }
      qil::differenceQuotient(m, fvec, wa1, h, false, col);
      if (central) {
        phase = 1;
        setUp(j, true);
        return;
      }
      nextColumn();
      return;
    }
    if (phase == 2) {
      qil::differenceQuotient(m, fvec, wa1, h, true, col);
      nextColumn();
      return;
    }
    // backward half of a central difference
    double sum = 0.0;
    for (int i = 0; i < m; ++i) sum += fabs(col[i]);
    for (int i = 0; i < m; ++i) {
      const double w = col[i];
      const double b = -(fvec[i] - wa1[i]) / h;
      if (verbose && fabs(b - w) > 0.001 * sum)
        qil::msgf(0, "Jacobian element(%d %.400s,%d)= is %g or %g [sum=%g]", j, name(j), i + 1, w, b, sum);
      col[i] = 0.5 * w + 0.5 * b;
    }
    nextColumn();
    return;
  }
  // the requested evaluation failed
  if (phase == 0) {
    phase = 2;
    setUp(j, true);
    return;
  }
  if (phase == 1) {
    nextColumn();
    return;
  }
  for (int i = 0; i < m; ++i) fvec[i] = wa1[i];
  *fdStatus = 2;
}

// Accumulates the m x m orthogonal Q from its factored form in q.
void qilnl6_Fast(int m, int n, double* q, int ldq, double* wa) {
  auto Q = [&](int i, int j) -> double& { return q[(size_t)(i - 1) + (size_t)(j - 1) * ldq]; };
  auto col = [&](int i, int j) { return q + (size_t)(i - 1) + (size_t)(j - 1) * ldq; };
  double* WA = wa - 1;
  const int minmn = m < n ? m : n;
  for (int j = 2; j <= minmn; ++j)
    for (int i = 1; i <= j - 1; ++i) Q(i, j) = 0.0;
  for (int j = n + 1; j <= m; ++j) {
    for (int i = 1; i <= m; ++i) Q(i, j) = 0.0;
    Q(j, j) = 1.0;
  }
  for (int l = 1; l <= minmn; ++l) {
    const int k = minmn - l + 1;
    for (int i = k; i <= m; ++i) {
      WA[i] = Q(i, k);
      Q(i, k) = 0.0;
    }
    Q(k, k) = 1.0;
    if (WA[k] == 0.0) continue;
    // rows k..m of columns k..m
    qil::reflectColumns(m - k + 1, WA + k, col(k, k), (size_t)ldq, m - k + 1);
  }
}

// Householder QR of the m x n matrix a, with column pivoting when pivot is
// set; with bit 0x100 of options it reports small pivots.
void qilnl7_Fast(int m, int n, double* a, int lda, int pivot, int* ipvt, int lipvt, double* rdiag,
                 double* acnorm, double* wa, const char* const* names, const double* x, int options) {
  (void)lipvt;
  auto col = [&](int i, int j) { return a + (size_t)(i - 1) + (size_t)(j - 1) * lda; };
  const bool report = pivot && (options & QIL_OPT_DEBUG);
  bool smallAlone = false;
  bool headerShown = false;
  for (int j = 1; j <= n; ++j) {
    acnorm[j - 1] = qil::norm2Scaled(m, col(1, j));
    rdiag[j - 1] = acnorm[j - 1];
    wa[j - 1] = rdiag[j - 1];
    if (pivot) ipvt[j - 1] = j;
    if (acnorm[j - 1] < 1e-9) smallAlone = true;
  }
  // Bit k - 1 (k <= 64): rdiag[k - 1] is the norm of rows j..m of column k
  // as they stand, so that norm needs no second pass.
  uint64_t exact = 0;
  const int minmn = m < n ? m : n;
  for (int j = 1; j <= minmn; ++j) {
    // the norm of rows j..m of the column that becomes column j, when known
    bool known = j == 1 || (j <= 64 && ((exact >> (j - 1)) & 1));
    double knownNorm = rdiag[j - 1];
    if (pivot) {
      int kmax = j;
      for (int k = j; k <= n; ++k)
        if (rdiag[k - 1] > rdiag[kmax - 1]) kmax = k;
      if (kmax != j) {
        double* aj = col(1, j);
        double* ak = col(1, kmax);
        for (int i = 0; i < m; ++i) {
          const double t = aj[i];
          aj[i] = ak[i];
          ak[i] = t;
        }
        knownNorm = rdiag[kmax - 1];
        known = j == 1 || (kmax <= 64 && ((exact >> (kmax - 1)) & 1));
        rdiag[kmax - 1] = rdiag[j - 1];
        wa[kmax - 1] = wa[j - 1];
        const int k = ipvt[j - 1];
        ipvt[j - 1] = ipvt[kmax - 1];
        ipvt[kmax - 1] = k;
      }
      if (report && rdiag[j - 1] < 1e-9) {
        if (!headerShown) {
          QuillrunMessageSeverity(0,
                                  "The non-linear system is difficult to solve, this could either be\n"
                                  "due to a dependency between equations, or due to bad start-values.");
          if (!smallAlone)
            QuillrunMessageSeverity(
                0,
                "Note: None of the columns are small on their own - the problem only occurred after "
                "eliminating other dependencies between variables.");
          headerShown = true;
        }
        const int v = ipvt[j - 1];
        const char* nm = (names && names[v - 1]) ? names[v - 1] : "?";
        qil::msgf(0, "Variable %d(%.400s)=%g has small pivot %g and is hard to solve%s", v, nm,
                  x ? x[v - 1] : 0.0, rdiag[j - 1], j < minmn ? "," : ".");
      }
    }
    exact = 0;
    double* const aj = col(j, j);  // rows j..m of column j
    const int len = m - j + 1;
    double ajnorm = known ? knownNorm : qil::norm2Scaled(len, aj);
    if (ajnorm != 0.0) {
      if (aj[0] < 0.0) ajnorm = -ajnorm;
      qil::divAll(len, ajnorm, aj);
      aj[0] = aj[0] + 1.0;
      if (j < n) qil::reflectColumns(len, aj, col(j, j + 1), (size_t)lda, n - j);
      for (int k = j + 1; k <= n; ++k) {
        double* const ak = col(j, k);
        if (!pivot || rdiag[k - 1] == 0.0) continue;
        const double t = ak[0] / rdiag[k - 1];
        rdiag[k - 1] = rdiag[k - 1] * sqrt(qil::maxOf(0.0, 1.0 - t * t));
        const double q = rdiag[k - 1] / wa[k - 1];
        if (0.05 * (q * q) > kEpsmch) continue;
        rdiag[k - 1] = qil::norm2Scaled(m - j, ak + 1);
        wa[k - 1] = rdiag[k - 1];
        if (k <= 64) exact |= uint64_t{1} << (k - 1);
      }
    }
    rdiag[j - 1] = -ajnorm;
  }
}

}  // extern "C"
