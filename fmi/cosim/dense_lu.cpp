// Blocked LU factorisation with partial pivoting for the Newton matrix of
// the co-simulation integrator (column-major, leading dimension n).
//
// Right-looking with panels of kBlock columns; the trailing update runs in a
// packed, register-blocked kernel compiled twice (baseline and AVX2) and
// chosen at run time.  Both kernels form every element in the same order
// (a sum over the panel in ascending order, then one subtraction), so the
// factors do not depend on the processor.
#include "dense_lu.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kBlock = 48;
const int kRows = 8;  // rows of a kernel tile
const int kCols = 4;  // columns of a kernel tile

typedef double v4 __attribute__((vector_size(32)));
typedef double v2 __attribute__((vector_size(16)));

#define QIN_INLINE inline __attribute__((always_inline))

size_t packedRows(int n) { return (size_t)((n + kRows - 1) / kRows) * kRows * kBlock; }
size_t packedCols(int n) { return (size_t)((n + kCols - 1) / kCols) * kCols * kBlock; }

// The panels are packed zero-padded: L21 in strips of kRows rows, U12 in
// strips of kCols columns, the panel index running inside each strip.
QIN_INLINE void packA(const double* a, int lda, int m, int kb, double* out) {
  for (int i0 = 0; i0 < m; i0 += kRows) {
    const int rows = m - i0 < kRows ? m - i0 : kRows;
    for (int k = 0; k < kb; ++k) {
      const double* column = a + (size_t)lda * k + i0;
      int i = 0;
      for (; i < rows; ++i) out[i] = column[i];
      for (; i < kRows; ++i) out[i] = 0.0;
      out += kRows;
    }
  }
}

QIN_INLINE void packB(const double* b, int ldb, int kb, int n, double* out) {
  for (int j0 = 0; j0 < n; j0 += kCols) {
    const int cols = n - j0 < kCols ? n - j0 : kCols;
    for (int k = 0; k < kb; ++k) {
      int j = 0;
      for (; j < cols; ++j) out[j] = b[(size_t)ldb * (j0 + j) + k];
      for (; j < kCols; ++j) out[j] = 0.0;
      out += kCols;
    }
  }
}

// C(m x n) -= A(m x kb) * B(kb x n) from the packed panels.  One tile of
// kRows x kCols accumulates in eight vector registers.
// y[i] -= x[i] * u for i < len, element by element.
QIN_INLINE void subtractScaled(double* __restrict y, const double* __restrict x, double u, int len) {
  const v4 uu = {u, u, u, u};
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    v4 y0, y1, x0, x1;
    memcpy(&y0, y + i, 32);
    memcpy(&y1, y + i + 4, 32);
    memcpy(&x0, x + i, 32);
    memcpy(&x1, x + i + 4, 32);
    y0 = y0 - x0 * uu;
    y1 = y1 - x1 * uu;
    memcpy(y + i, &y0, 32);
    memcpy(y + i + 4, &y1, 32);
  }
  for (; i < len; ++i) y[i] = y[i] - x[i] * u;
}

// One tile: rows half*4 .. half*4+3 of an 8-row strip (narrow form, two
// doubles per register) or all 8 rows (wide form, four per register).  The
// tile's sums go to tile[column][row].
QIN_INLINE void tileWide(int kb, const double* ak, const double* bk, double tile[kCols][kRows]) {
  v4 c00 = {0, 0, 0, 0}, c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00, c30 = c00, c31 = c00;
  for (int k = 0; k < kb; ++k, ak += kRows, bk += kCols) {
    v4 a0, a1;
    memcpy(&a0, ak, sizeof a0);
    memcpy(&a1, ak + 4, sizeof a1);
    const v4 b0 = {bk[0], bk[0], bk[0], bk[0]};
    c00 = c00 + a0 * b0;
    c01 = c01 + a1 * b0;
    const v4 b1 = {bk[1], bk[1], bk[1], bk[1]};
    c10 = c10 + a0 * b1;
    c11 = c11 + a1 * b1;
    const v4 b2 = {bk[2], bk[2], bk[2], bk[2]};
    c20 = c20 + a0 * b2;
    c21 = c21 + a1 * b2;
    const v4 b3 = {bk[3], bk[3], bk[3], bk[3]};
    c30 = c30 + a0 * b3;
    c31 = c31 + a1 * b3;
  }
  memcpy(tile[0], &c00, 32);
  memcpy(tile[0] + 4, &c01, 32);
  memcpy(tile[1], &c10, 32);
  memcpy(tile[1] + 4, &c11, 32);
  memcpy(tile[2], &c20, 32);
  memcpy(tile[2] + 4, &c21, 32);
  memcpy(tile[3], &c30, 32);
  memcpy(tile[3] + 4, &c31, 32);
}

QIN_INLINE void tileNarrow(int kb, const double* ak, const double* bk, double tile[kCols][kRows]) {
  for (int half = 0; half < 2; ++half) {
    const double* a = ak + 4 * half;
    const double* b = bk;
    v2 c00 = {0, 0}, c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00, c30 = c00, c31 = c00;
    for (int k = 0; k < kb; ++k, a += kRows, b += kCols) {
      v2 a0, a1;
      memcpy(&a0, a, sizeof a0);
      memcpy(&a1, a + 2, sizeof a1);
      const v2 b0 = {b[0], b[0]};
      c00 = c00 + a0 * b0;
      c01 = c01 + a1 * b0;
      const v2 b1 = {b[1], b[1]};
      c10 = c10 + a0 * b1;
      c11 = c11 + a1 * b1;
      const v2 b2 = {b[2], b[2]};
      c20 = c20 + a0 * b2;
      c21 = c21 + a1 * b2;
      const v2 b3 = {b[3], b[3]};
      c30 = c30 + a0 * b3;
      c31 = c31 + a1 * b3;
    }
    double* t0 = tile[0] + 4 * half;
    double* t1 = tile[1] + 4 * half;
    double* t2 = tile[2] + 4 * half;
    double* t3 = tile[3] + 4 * half;
    memcpy(t0, &c00, 16);
    memcpy(t0 + 2, &c01, 16);
    memcpy(t1, &c10, 16);
    memcpy(t1 + 2, &c11, 16);
    memcpy(t2, &c20, 16);
    memcpy(t2 + 2, &c21, 16);
    memcpy(t3, &c30, 16);
    memcpy(t3 + 2, &c31, 16);
  }
}

// C(m x n) -= A(m x kb) * B(kb x n) from the packed panels.
template <bool Wide>
QIN_INLINE void updateBody(int m, int n, int kb, const double* pa, const double* pb, double* c, int ldc) {
  for (int j0 = 0; j0 < n; j0 += kCols) {
    const int cols = n - j0 < kCols ? n - j0 : kCols;
    const double* bStrip = pb + (size_t)(j0 / kCols) * kCols * kb;
    for (int i0 = 0; i0 < m; i0 += kRows) {
      const int rows = m - i0 < kRows ? m - i0 : kRows;
      const double* aStrip = pa + (size_t)(i0 / kRows) * kRows * kb;
      double tile[kCols][kRows];
      if (Wide)
        tileWide(kb, aStrip, bStrip, tile);
      else
        tileNarrow(kb, aStrip, bStrip, tile);
      for (int j = 0; j < cols; ++j) {
        double* cj = c + (size_t)ldc * (j0 + j) + i0;
        for (int i = 0; i < rows; ++i) cj[i] = cj[i] - tile[j][i];
      }
    }
  }
}

// The interchanges of rows first..last-1 (pivots) on columns c0..c1-1,
// column by column.
QIN_INLINE void swapRows(double* a, int lda, const int* pivots, int first, int last, int c0, int c1) {
  for (int j = c0; j < c1; ++j) {
    double* col = a + (size_t)lda * j;
    for (int r = first; r < last; ++r) {
      const int p = pivots[r] - 1;
      if (p == r) continue;
      const double t = col[r];
      col[r] = col[p];
      col[p] = t;
    }
  }
}

// Unblocked factorisation of the panel a[k0.., k0..k0+kb-1].  Pivots are
// global 1-based rows; the first zero pivot goes to *info.
QIN_INLINE void factorPanel(double* a, int n, int k0, int kb, int* pivots, int* info) {
  for (int j = k0; j < k0 + kb; ++j) {
    double* col = a + (size_t)n * j;
    int p = j;
    double best = fabs(col[j]);
    for (int i = j + 1; i < n; ++i)
      if (fabs(col[i]) > best) {
        best = fabs(col[i]);
        p = i;
      }
    pivots[j] = p + 1;
    if (col[p] != 0.0) {
      if (p != j) swapRows(a, n, pivots, j, j + 1, k0, k0 + kb);
      const double pivot = col[j];
      for (int i = j + 1; i < n; ++i) col[i] = col[i] / pivot;
    } else if (*info == 0) {
      *info = j + 1;
    }
    for (int l = j + 1; l < k0 + kb; ++l) {
      double* cl = a + (size_t)n * l;
      const double u = cl[j];
      if (u != 0.0) subtractScaled(cl + j + 1, col + j + 1, u, n - j - 1);
    }
  }
}

template <bool Wide>
QIN_INLINE int factorBody(int n, double* a, int* pivots, double* work) {
  int info = 0;
  double* packedA = work;
  double* packedB = work + packedRows(n);
  for (int k0 = 0; k0 < n; k0 += kBlock) {
    const int kb = n - k0 < kBlock ? n - k0 : kBlock;
    const int right = k0 + kb;
    factorPanel(a, n, k0, kb, pivots, &info);
    // the panel's interchanges on the columns left and right of it
    swapRows(a, n, pivots, k0, right, 0, k0);
    swapRows(a, n, pivots, k0, right, right, n);
    if (right >= n) break;
    // U12 := L11^-1 A12
    for (int c = right; c < n; ++c) {
      double* col = a + (size_t)n * c;
      for (int j = k0; j < right; ++j) {
        const double u = col[j];
        if (u != 0.0) subtractScaled(col + j + 1, a + (size_t)n * j + j + 1, u, right - j - 1);
      }
    }
    // A22 -= L21 U12
    const int m = n - right;
    packA(a + (size_t)n * k0 + right, n, m, kb, packedA);
    packB(a + (size_t)n * right + k0, n, kb, n - right, packedB);
    updateBody<Wide>(m, n - right, kb, packedA, packedB, a + (size_t)n * right + right, n);
  }
  return info;
}

int factorBaseline(int n, double* a, int* pivots, double* work) { return factorBody<false>(n, a, pivots, work); }

__attribute__((target("avx2"))) int factorAvx2(int n, double* a, int* pivots, double* work) {
  return factorBody<true>(n, a, pivots, work);
}

typedef int (*FactorFn)(int, double*, int*, double*);

FactorFn chooseFactor() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? factorAvx2 : factorBaseline;
}

QIN_INLINE void solveBody(int n, const double* lu, const int* pivots, double* b) {
  for (int i = 0; i < n; ++i) {
    const int p = pivots[i] - 1;
    if (p != i) {
      const double t = b[i];
      b[i] = b[p];
      b[p] = t;
    }
  }
  for (int j = 0; j < n; ++j) {
    const double bj = b[j];
    if (bj != 0.0) subtractScaled(b + j + 1, lu + (size_t)n * j + j + 1, bj, n - j - 1);
  }
  for (int j = n - 1; j >= 0; --j) {
    const double* col = lu + (size_t)n * j;
    b[j] = b[j] / col[j];
    const double bj = b[j];
    if (bj != 0.0) subtractScaled(b, col, bj, j);
  }
}

void solveBaseline(int n, const double* lu, const int* pivots, double* b) { solveBody(n, lu, pivots, b); }

__attribute__((target("avx2"))) void solveAvx2(int n, const double* lu, const int* pivots, double* b) {
  solveBody(n, lu, pivots, b);
}

typedef void (*SolveFn)(int, const double*, const int*, double*);

SolveFn chooseSolve() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? solveAvx2 : solveBaseline;
}

}  // namespace

extern "C" {

size_t qinDenseLuWorkSize(int n) { return n > 0 ? packedRows(n) + packedCols(n) : 1; }

int qinDenseLuFactor(int n, double* a, int* pivots, double* work) {
  static const FactorFn factor = chooseFactor();
  if (n <= 0) return 0;
  return factor(n, a, pivots, work);
}

void qinDenseLuSolve(int n, const double* lu, const int* pivots, double* b) {
  static const SolveFn solve = chooseSolve();
  if (n > 0) solve(n, lu, pivots, b);
}

int qinDenseLuFactorBaseline(int n, double* a, int* pivots, double* work) {
  return n > 0 ? factorBaseline(n, a, pivots, work) : 0;
}

}  // extern "C"
