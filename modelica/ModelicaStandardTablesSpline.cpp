// Cubic Hermite coefficients of the spline smoothness kinds and the interval
// search over the abscissa column.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "ModelicaStandardTables.h"

namespace {

inline double X(const double* v, size_t cc, size_t j) { return v[j * cc]; }
inline double Y(const double* v, size_t cc, size_t j, int col) { return v[j * cc + (size_t)(col - 1)]; }

double* allocCoefficients(size_t n, size_t nCols) {
  if (n < 2 || (nCols != 0 && n - 1 > SIZE_MAX / sizeof(double) / 3 / nCols)) return nullptr;
  size_t count = 3 * (n - 1) * nCols;
  return (double*)malloc((count ? count : 1) * sizeof(double));
}

// Coefficients of every interval of selected column i from the node
// derivatives t[0..n-1] and the secant slopes m[0..n-2].
void storeHermite(double* coeff, const double* values, size_t n, size_t cc, size_t nCols, size_t i,
                  const double* m, const double* t) {
  for (size_t j = 0; j + 1 < n; ++j) {
    const double h = X(values, cc, j + 1) - X(values, cc, j);
    double* c = coeff + 3 * (j * nCols + i);
    c[0] = (t[j] + t[j + 1] - (m[j] + m[j])) / (h * h);
    c[1] = (3 * m[j] - (t[j] + t[j]) - t[j + 1]) / h;
    c[2] = t[j];
  }
}

// Akima and modified Akima.  The work array holds the slopes with two
// extensions at each side: slope j is at s[j + 2].
double* akimaKind(const double* values, size_t n, size_t cc, const int* cols, size_t nCols, bool modified) {
  double* coeff = allocCoefficients(n, nCols);
  if (!coeff) return nullptr;
  double* s = (double*)malloc((n + 3) * sizeof(double));
  double* t = (double*)malloc(n * sizeof(double));
  if (!s || !t) {
    free(s);
    free(t);
    free(coeff);
    return nullptr;
  }
  for (size_t i = 0; i < nCols; ++i) {
    const int col = cols[i];
    for (size_t j = 0; j + 1 < n; ++j) {
      s[j + 2] = (Y(values, cc, j + 1, col) - Y(values, cc, j, col)) / (X(values, cc, j + 1) - X(values, cc, j));
    }
    // m_{-2}, m_{-1}, m_{n-1}, m_n
    s[0] = 3 * s[2] - 2 * s[3];
    s[1] = 2 * s[2] - s[3];
    s[n + 1] = 2 * s[n] - s[n - 1];
    s[n + 2] = 3 * s[n] - 2 * s[n - 1];
    for (size_t k = 0; k < n; ++k) {
      // node k: m_{k-2} = s[k], m_{k-1} = s[k+1], m_k = s[k+2], m_{k+1} = s[k+3]
      const double mm2 = s[k], mm1 = s[k + 1], m0 = s[k + 2], mp1 = s[k + 3];
      if (!modified) {
        const double w1 = fabs(mp1 - m0);
        const double w2 = fabs(mm1 - mm2);
        const double sum = w1 + w2;
        if (sum > 0) {
          t[k] = (1 - w2 / sum) * mm1 + (w2 / sum) * m0;
        } else {
          t[k] = 0.5 * mm1 + 0.5 * m0;
        }
      } else {
        // w1 = |m_{k+1} - m_k| + |m_{k+1} + m_k| / 2 enters only through the sum
        const double w2 = fabs(mm1 - mm2) + fabs(mm1 + mm2) / 2;
        const double sum = (fabs(mp1 + m0) / 2 + fabs(mm1 + mm2) / 2) + (fabs(mp1 - m0) + fabs(mm1 - mm2));
        if (sum > 0) {
          t[k] = (1 - w2 / sum) * mm1 + (w2 / sum) * m0;
        } else {
          t[k] = 0;
        }
      }
    }
    storeHermite(coeff, values, n, cc, nCols, i, s + 2, t);
  }
  free(s);
  free(t);
  return coeff;
}

// Fritsch-Butland and Steffen: one-sided ends, zero derivative at extrema and
// next to flat intervals.  The work array holds the slopes; the node
// derivatives go straight into the coefficients.
double* monotoneKind(const double* values, size_t n, size_t cc, const int* cols, size_t nCols, bool steffen) {
  double* coeff = allocCoefficients(n, nCols);
  if (!coeff) return nullptr;
  double* m = (double*)malloc((n - 1) * sizeof(double));
  double* t = (double*)malloc(n * sizeof(double));
  if (!m || !t) {
    free(m);
    free(t);
    free(coeff);
    return nullptr;
  }
  for (size_t i = 0; i < nCols; ++i) {
    const int col = cols[i];
    for (size_t j = 0; j + 1 < n; ++j) {
      m[j] = (Y(values, cc, j + 1, col) - Y(values, cc, j, col)) / (X(values, cc, j + 1) - X(values, cc, j));
    }
    t[0] = m[0];
    t[n - 1] = m[n - 2];
    for (size_t k = 0; k + 2 < n; ++k) {
      const double hk = X(values, cc, k + 1) - X(values, cc, k);
      const double hk1 = X(values, cc, k + 2) - X(values, cc, k + 1);
      const double mk = m[k], mk1 = m[k + 1];
      const bool sameSign = mk != 0 && mk1 != 0 && !((mk > 0 && mk1 < 0) || (mk < 0 && mk1 > 0));
      if (!sameSign) {
        t[k + 1] = 0;
      } else if (!steffen) {
        t[k + 1] = 3 * (hk + hk1) / ((2 * hk1 + hk) / mk + (2 * hk + hk1) / mk1);
      } else {
        const double p = (mk * hk1 + hk * mk1) / (hk1 + hk);
        if (0.5 * fabs(p) > fabs(mk) || 0.5 * fabs(p) > fabs(mk1)) {
          const double a = fabs(mk) < fabs(mk1) ? fabs(mk) : fabs(mk1);
          t[k + 1] = (mk > 0 ? 2 : -2) * a;
        } else {
          t[k + 1] = p;
        }
      }
    }
    storeHermite(coeff, values, n, cc, nCols, i, m, t);
  }
  free(m);
  free(t);
  return coeff;
}

}  // namespace

extern "C" {

double* akimaSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols, size_t nCols) {
  return akimaKind(values, n, columnCount, cols, nCols, false);
}

double* makimaSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols, size_t nCols) {
  return akimaKind(values, n, columnCount, cols, nCols, true);
}

double* fritschButlandSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols,
                                   size_t nCols) {
  return monotoneKind(values, n, columnCount, cols, nCols, false);
}

double* steffenSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols,
                            size_t nCols) {
  return monotoneKind(values, n, columnCount, cols, nCols, true);
}

size_t findRowIndex(const double* values, size_t n, size_t columnCount, size_t start, double u) {
  if (n < 2) return 0;
  if (start > n - 2) start = n - 2;
  size_t lo, hi;
  if (X(values, columnCount, start) > u) {
    lo = 0;
    hi = start;
  } else if (u < X(values, columnCount, start + 1)) {
    return start;
  } else {
    lo = start;
    hi = n - 1;
  }
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    if (X(values, columnCount, mid) > u) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

}  // extern "C"
