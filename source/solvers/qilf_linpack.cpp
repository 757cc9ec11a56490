// LINPACK dense and band LU: factorization, condition estimate and solves,
// column oriented on top of the level-1 BLAS.
#include "qil_linpack.h"

#include <math.h>

#include "qil_lapack.h"

extern "C" {
void dscal_(const int* n, const double* a, double* x, const int* incx);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
}

namespace {

const int kOne = 1;

// a(i,j) with 1-based indices
inline double* at(double* a, int lda, int i, int j) { return a + (i - 1) + (long)(j - 1) * lda; }
inline const double* at(const double* a, int lda, int i, int j) { return a + (i - 1) + (long)(j - 1) * lda; }

// The length guards let the loops below run to the last row or column, where the remaining vector
// is empty.
void axpy(int n, double t, const double* x, double* y) {
  if (n > 0) daxpy_(&n, &t, x, &kOne, y, &kOne);
}
void scal(int n, double s, double* x) {
  if (n > 0) dscal_(&n, &s, x, &kOne);
}
double dot(int n, const double* x, const double* y) { return n > 0 ? ddot_(&n, x, &kOne, y, &kOne) : 0.0; }
double asum(int n, const double* x) { return n > 0 ? dasum_(&n, x, &kOne) : 0.0; }
// The result counts from 1, so callers add k - 1 or m - 1 to get a row; 0 means an empty vector.
int iamax(int n, const double* x) { return n > 0 ? idamax_(&n, x, &kOne) : 0; }

inline double signOf(double magnitude, double s) { return s >= 0.0 ? fabs(magnitude) : -fabs(magnitude); }

}  // namespace

// Gaussian elimination with partial pivoting, in place. Multipliers are stored negated and those
// of earlier columns are not moved by later row swaps, so the solves must swap and eliminate in
// turn, step by step. These factors cannot be handed to dgetrs_, which expects another layout.
extern "C" void dgefa_(double* a, const int* lda_, const int* n_, int* ipvt, int* info) {
  const int lda = *lda_, n = *n_;
  *info = 0;
  if (n <= 0) return;
  for (int k = 1; k <= n - 1; ++k) {
    // pivot: the largest magnitude in column k from the diagonal down
    const int l = iamax(n - k + 1, at(a, lda, k, k)) + k - 1;
    ipvt[k - 1] = l;
    // A zero pivot means the rest of the column is zero too, so there is nothing to eliminate. The
    // factorization goes on, and info ends as the last such k.
    if (*at(a, lda, l, k) == 0.0) {
      *info = k;
      continue;
    }
    if (l != k) {
      const double t = *at(a, lda, l, k);
      *at(a, lda, l, k) = *at(a, lda, k, k);
      *at(a, lda, k, k) = t;
    }
    // negated multipliers
    const double t = -1.0 / *at(a, lda, k, k);
    scal(n - k, t, at(a, lda, k + 1, k));
    // eliminate column by column, swapping the pivot row along
    for (int j = k + 1; j <= n; ++j) {
      const double s = *at(a, lda, l, j);
      if (l != k) {
        *at(a, lda, l, j) = *at(a, lda, k, j);
        *at(a, lda, k, j) = s;
      }
      axpy(n - k, s, at(a, lda, k + 1, k), at(a, lda, k + 1, j));
    }
  }
  ipvt[n - 1] = n;
  if (*at(a, lda, n, n) == 0.0) *info = n;
}

// Factors A and estimates its reciprocal condition; z is scratch of length n. dgefa_'s info is not
// passed on, because zero pivots are handled in the solves below and show up through rcond.
extern "C" void dgeco_(double* a, const int* lda_, const int* n_, int* ipvt, double* rcond, double* z) {
  const int lda = *lda_, n = *n_;
  if (n <= 0) {
    *rcond = 0.0;
    return;
  }
  double anorm = 0.0;
  // The 1-norm has to be taken here, before dgefa_ overwrites the matrix.
  for (int j = 1; j <= n; ++j) anorm = fmax(anorm, asum(n, at(a, lda, 1, j)));
  int info = 0;
  dgefa_(a, lda_, n_, ipvt, &info);

  // rcond = 1 / (|A| * estimate of |inv(A)|).  The estimate solves A'y = e
  // with the signs of e chosen to make y grow, then A z = y; |z| / |y| is it.

  // U'w = e
  double ek = 1.0;
  for (int j = 0; j < n; ++j) z[j] = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double akk = *at(a, lda, k, k);
    // Giving ek the sign opposite to z[k-1] makes the difference ek - z[k-1] as large as possible.
    if (z[k - 1] != 0.0) ek = signOf(ek, -z[k - 1]);
    // Scaling down first keeps the quotient by akk at magnitude 1 or less, so a tiny pivot cannot
    // overflow z.
    if (fabs(ek - z[k - 1]) > fabs(akk)) {
      const double s = fabs(akk) / fabs(ek - z[k - 1]);
      scal(n, s, z);
      ek = s * ek;
    }
    double wk = ek - z[k - 1];
    double wkm = -ek - z[k - 1];
    double s = fabs(wk);
    double sm = fabs(wkm);
    if (akk != 0.0) {
      wk = wk / akk;
      wkm = wkm / akk;
    } else {
      wk = 1.0;
      wkm = 1.0;
    }
    if (k + 1 <= n) {
      for (int j = k + 1; j <= n; ++j) {
        const double akj = *at(a, lda, k, j);
        sm = sm + fabs(z[j - 1] + wkm * akj);
        z[j - 1] = z[j - 1] + wk * akj;
        s = s + fabs(z[j - 1]);
      }
      // Both signs of e are tried, and the one giving the larger sum over the remaining entries
      // wins. z already holds the update for wk, so switching adds only the difference t.
      if (s < sm) {
        const double t = wkm - wk;
        wk = wkm;
        for (int j = k + 1; j <= n; ++j) z[j - 1] = z[j - 1] + t * *at(a, lda, k, j);
      }
    }
    z[k - 1] = wk;
  }
  scal(n, 1.0 / asum(n, z), z);

  // L'y = w
  for (int k = n; k >= 1; --k) {
    // The transposed solve undoes dgefa_'s steps backwards, so the swap follows the dot product
    // here, whereas it precedes the update in the forward solve.
    if (k < n) z[k - 1] = z[k - 1] + dot(n - k, at(a, lda, k + 1, k), z + k);
    if (fabs(z[k - 1]) > 1.0) scal(n, 1.0 / fabs(z[k - 1]), z);
    const int l = ipvt[k - 1];
    const double t = z[l - 1];
    z[l - 1] = z[k - 1];
    z[k - 1] = t;
  }
  scal(n, 1.0 / asum(n, z), z);
  // z has 1-norm 1 at this point, and from here each scaling of z is also applied to ynorm. When z
  // is finally normalized again, ynorm is the inverse of its growth: growth 50 with anorm 2 gives
  // 0.02 / 2 = 0.01 as rcond.
  double ynorm = 1.0;

  // L v = y
  for (int k = 1; k <= n; ++k) {
    const int l = ipvt[k - 1];
    const double t = z[l - 1];
    z[l - 1] = z[k - 1];
    z[k - 1] = t;
    if (k < n) axpy(n - k, t, at(a, lda, k + 1, k), z + k);
    if (fabs(z[k - 1]) > 1.0) {
      const double s = 1.0 / fabs(z[k - 1]);
      scal(n, s, z);
      ynorm = s * ynorm;
    }
  }
  double s = 1.0 / asum(n, z);
  scal(n, s, z);
  ynorm = s * ynorm;

  // U z = v
  for (int k = n; k >= 1; --k) {
    const double akk = *at(a, lda, k, k);
    if (fabs(z[k - 1]) > fabs(akk)) {
      // If akk is zero and z[k-1] is not, r is zero, which drives ynorm and so rcond to zero.
      const double r = fabs(akk) / fabs(z[k - 1]);
      scal(n, r, z);
      ynorm = r * ynorm;
    }
    if (akk != 0.0)
      z[k - 1] = z[k - 1] / akk;
    else
      z[k - 1] = 1.0;
    axpy(k - 1, -z[k - 1], at(a, lda, 1, k), z);
  }
  s = 1.0 / asum(n, z);
  scal(n, s, z);
  ynorm = s * ynorm;

  *rcond = anorm != 0.0 ? ynorm / anorm : 0.0;
}

// Solves A x = b for job 0 and A'x = b otherwise, overwriting b. It divides by the diagonal of U
// without a test, so dgefa_ must have returned info 0.
extern "C" void dgesl_(const double* a, const int* lda_, const int* n_, const int* ipvt, double* b,
                       const int* job) {
  const int lda = *lda_, n = *n_;
  if (n <= 0) return;
  if (*job == 0) {
    // L y = b
    for (int k = 1; k <= n - 1; ++k) {
      const int l = ipvt[k - 1];
      const double t = b[l - 1];
      if (l != k) {
        b[l - 1] = b[k - 1];
        b[k - 1] = t;
      }
      axpy(n - k, t, at(a, lda, k + 1, k), b + k);
    }
    // U x = y
    for (int k = n; k >= 1; --k) {
      b[k - 1] = b[k - 1] / *at(a, lda, k, k);
      axpy(k - 1, -b[k - 1], at(a, lda, 1, k), b);
    }
    return;
  }
  // U'y = b
  for (int k = 1; k <= n; ++k) {
    const double t = dot(k - 1, at(a, lda, 1, k), b);
    b[k - 1] = (b[k - 1] - t) / *at(a, lda, k, k);
  }
  // L'x = y
  for (int k = n - 1; k >= 1; --k) {
    b[k - 1] = b[k - 1] + dot(n - k, at(a, lda, k + 1, k), b + k);
    const int l = ipvt[k - 1];
    if (l != k) {
      const double t = b[l - 1];
      b[l - 1] = b[k - 1];
      b[k - 1] = t;
    }
  }
}

extern "C" void dgbfa_(double* abd, const int* lda_, const int* n_, const int* ml_, const int* mu_, int* ipvt,
                       int* info) {
  const int lda = *lda_, n = *n_, ml = *ml_, mu = *mu_;
  // a(i,j) sits in row i - j + m of column j, and the top ml rows are room for fill-in from row
  // swaps, so lda must be at least 2*ml + mu + 1. With ml = mu = 1 the diagonal is row 3, a(2,1)
  // is in row 4 and a(1,2) in row 2.
  const int m = ml + mu + 1;  // row of the diagonal
  *info = 0;
  if (n <= 0) return;

  // clear the fill-in room of the first columns
  const int j0 = mu + 2;
  const int j1 = (n < m ? n : m) - 1;
  for (int jz = j0; jz <= j1; ++jz)
    for (int i = m + 1 - jz; i <= ml; ++i) *at(abd, lda, i, jz) = 0.0;
  int jz = j1;
  int ju = 0;

  for (int k = 1; k <= n - 1; ++k) {
    // clear the fill-in room of the next column
    ++jz;
    if (jz <= n)
      for (int i = 1; i <= ml; ++i) *at(abd, lda, i, jz) = 0.0;

    const int lm = ml < n - k ? ml : n - k;
    int l = iamax(lm + 1, at(abd, lda, m, k)) + m - 1;
    // Turns the band row into a matrix row: with m = 3, k = 2 and l = 4 the pivot is row 3.
    ipvt[k - 1] = l + k - m;
    if (*at(abd, lda, l, k) == 0.0) {
      *info = k;
      continue;
    }
    if (l != m) {
      const double t = *at(abd, lda, l, k);
      *at(abd, lda, l, k) = *at(abd, lda, m, k);
      *at(abd, lda, m, k) = t;
    }
    const double t = -1.0 / *at(abd, lda, m, k);
    scal(lm, t, at(abd, lda, m + 1, k));

    // columns k+1 .. ju take part in this step
    const int reach = mu + ipvt[k - 1];
    // A swapped-in row reaches mu columns past its own diagonal. ju never shrinks, because rows
    // changed earlier keep their longer reach.
    ju = ju > reach ? ju : reach;
    ju = ju < n ? ju : n;
    int mm = m;
    for (int j = k + 1; j <= ju; ++j) {
      // One column to the right, the same matrix row lies one band row higher, so both the pivot
      // and the diagonal position move up.
      --l;
      --mm;
      const double s = *at(abd, lda, l, j);
      if (l != mm) {
        *at(abd, lda, l, j) = *at(abd, lda, mm, j);
        *at(abd, lda, mm, j) = s;
      }
      axpy(lm, s, at(abd, lda, m + 1, k), at(abd, lda, mm + 1, j));
    }
  }
  ipvt[n - 1] = n;
  if (*at(abd, lda, m, n) == 0.0) *info = n;
}

// Takes the factors and pivots of dgbfa_ with the same ml and mu; job chooses between A and A' as
// in dgesl_. With ml = 0 there are no multipliers or swaps, and the L part is skipped.
extern "C" void dgbsl_(const double* abd, const int* lda_, const int* n_, const int* ml_, const int* mu_,
                       const int* ipvt, double* b, const int* job) {
  const int lda = *lda_, n = *n_, ml = *ml_, mu = *mu_;
  const int m = mu + ml + 1;
  if (n <= 0) return;
  if (*job == 0) {
    // L y = b
    if (ml != 0)
      for (int k = 1; k <= n - 1; ++k) {
        const int lm = ml < n - k ? ml : n - k;
        const int l = ipvt[k - 1];
        const double t = b[l - 1];
        if (l != k) {
          b[l - 1] = b[k - 1];
          b[k - 1] = t;
        }
        axpy(lm, t, at(abd, lda, m + 1, k), b + k);
      }
    // U x = y
    for (int k = n; k >= 1; --k) {
      b[k - 1] = b[k - 1] / *at(abd, lda, m, k);
      // lm counts the stored entries above the diagonal, fill-in included. For m = 3 and k = 5 it
      // is 2, so the update touches b[2] and b[3].
      const int lm = (k < m ? k : m) - 1;
      axpy(lm, -b[k - 1], at(abd, lda, m - lm, k), b + (k - lm - 1));
    }
    return;
  }
  // U'y = b
  for (int k = 1; k <= n; ++k) {
    const int lm = (k < m ? k : m) - 1;
    const double t = dot(lm, at(abd, lda, m - lm, k), b + (k - lm - 1));
    b[k - 1] = (b[k - 1] - t) / *at(abd, lda, m, k);
  }
  // L'x = y
  if (ml != 0)
    for (int k = n - 1; k >= 1; --k) {
      const int lm = ml < n - k ? ml : n - k;
      b[k - 1] = b[k - 1] + dot(lm, at(abd, lda, m + 1, k), b + k);
      const int l = ipvt[k - 1];
      if (l != k) {
        const double t = b[l - 1];
        b[l - 1] = b[k - 1];
        b[k - 1] = t;
      }
    }
}
