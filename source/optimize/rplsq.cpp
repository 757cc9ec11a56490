// Householder and Givens transformations, non-negative least squares and
// least distance by the active-set method.
#include "rplsq.h"

#include <math.h>
#include <string.h>

#include "quillrun.h"

namespace {

// Solves dense least-squares problems with linear constraints and updates the L D L' factors that
// describe them. rplsqSubproblem turns factors, gradient and constraints into matrices for
// rpldpc_, which eliminates the equalities and hands a least-distance problem to rpldpi_, which
// poses it to rpnnls_. Both rpldpc_ and rpldpi_ leave their multipliers at the front of the work
// array, while rpnnls_ and rpldpc_ overwrite the matrices they receive. Failures go through fail,
// which keeps the routine's name in this thread-local buffer, and callers pass the nonzero result
// upwards.
thread_local char lastRoutine[8] = "";

// Returns 1 so that a caller can report and leave in one statement. Exactly six characters are
// copied, so routine must have at least that many.
int fail(int number, const char* text, const char* routine) {
  rperrt_(&number, text, (int)strlen(text));
  memcpy(lastRoutine, routine, 6);
  lastRoutine[6] = '\0';
  rperrn_(routine, 6);
  return 1;
}

// Column-major 1-based access.
inline double& at(double* a, int lda, int i, int j) { return a[(i - 1) + (long)(j - 1) * lda]; }
inline double at(const double* a, int lda, int i, int j) { return a[(i - 1) + (long)(j - 1) * lda]; }

// Back-substitution of the triangle of the set columns into z.
void solveTriangle(const double* a, int mda, const int* index, int nsetp, double* z) {
  // jj remembers the column solved in the previous pass, and z[ip] is its finished value, which is
  // subtracted from the rows above before the next division. Columns are reached through index
  // because the matrix itself is never permuted.
  int jj = 0;
  for (int l = 1; l <= nsetp; ++l) {
    const int ip = nsetp + 1 - l;
    if (l != 1)
      for (int ii = 1; ii <= ip; ++ii) z[ii - 1] -= at(a, mda, ii, jj) * z[ip];
    jj = index[ip - 1];
    z[ip - 1] /= at(a, mda, ip, jj);
  }
}

}  // namespace

extern "C" {

const char* rplsqLastRoutine(void) { return lastRoutine; }

// Constructs (mode 1) or applies (mode 2) a Householder transformation to NCV vectors of C.
int rph121_(const int* mode, const int* lpivt, const int* l1, const int* m, double* u, const int* iue, double* up,
            double* c, const int* ice, const int* icv, const int* ncv) {
  const int p = *lpivt, first = *l1, last = *m, ue = *iue;
  // With no elements below the pivot there is nothing to eliminate. Construction and application
  // both leave here, so an unset up is never read.
  if (p <= 0 || p >= first || first > last) return 0;
  double* const upiv = &u[(long)(p - 1) * ue];
  double cl = fabs(*upiv);
  if (*mode == 1) {
    // Scaling by the largest magnitude keeps the squares from overflowing or underflowing.
    for (int j = first; j <= last; ++j) cl = fmax(fabs(u[(long)(j - 1) * ue]), cl);
    if (cl <= 0.0) return 0;
    const double clinv = 1.0 / cl;
    double sm = (*upiv * clinv) * (*upiv * clinv);
    for (int j = first; j <= last; ++j) {
      const double t = u[(long)(j - 1) * ue] * clinv;
      sm += t * t;
    }
    cl = cl * sqrt(sm);
    // The new pivot takes the sign opposite to the old one, so the subtraction for up cannot
    // cancel. For (3, 4): cl = 4 * sqrt(1.5625) = 5, turned to -5, up = 3 + 5 = 8, and the pivot
    // becomes -5. The 4 stays in place as part of the transformation vector.
    if (*upiv > 0.0) cl = -cl;
    *up = *upiv - cl;
    *upiv = cl;
  } else if (cl <= 0.0) {
    return 0;
  }
  if (*ncv <= 0) return 0;
  double b = *up * *upiv;
  // A constructed transformation has up and pivot of opposite sign, so a product that is not
  // negative means there is none to apply.
  if (b >= 0.0) return 0;
  b = 1.0 / b;
  const int e = *ice, v = *icv;
  // i2 is the 1-based position of the pivot element and starts one vector early because the loop
  // adds v first. ice steps within a vector and icv between vectors, so rows and columns can both
  // be transformed.
  long i2 = 1 - v + (long)e * (p - 1);
  const long incr = (long)e * (first - p);
  for (int j = 1; j <= *ncv; ++j) {
    i2 += v;
    long i3 = i2 + incr;
    long i4 = i3;
    double sm = c[i2 - 1] * *up;
    for (int i = first; i <= last; ++i) {
      sm += c[i3 - 1] * u[(long)(i - 1) * ue];
      i3 += e;
    }
    // Continuing the (3, 4) example on that same vector: sm = 3*8 + 4*4 = 40, times -1/40 gives
    // -1, and the result is (3 - 8, 4 - 4) = (-5, 0).
    if (sm != 0.0) {
      sm *= b;
      c[i2 - 1] += sm * *up;
      for (int i = first; i <= last; ++i) {
        c[i4 - 1] += sm * u[(long)(i - 1) * ue];
        i4 += e;
      }
    }
  }
  return 0;
}

// Constructs the Givens rotation (c, s, sig) that turns (a, b) into (sig, 0).
int rpg111_(const double* a, const double* b, double* c, double* s, double* sig) {
  // Both inputs are copied first because sig may be the same variable as a, as it is in rpnnls_.
  const double xa = *a, xb = *b;
  // Dividing by the larger magnitude keeps the ratio within 1, so its square cannot overflow. For
  // (3, 4) the second branch gives xr = 0.75, yr = 1.25, s = 0.8, c = 0.6 and sig = 5.
  if (fabs(xa) > fabs(xb)) {
    const double xr = xb / xa;
    const double yr = sqrt(1.0 + xr * xr);
    *c = copysign(1.0 / yr, xa);
    *s = *c * xr;
    *sig = fabs(xa) * yr;
  } else if (xb != 0.0) {
    const double xr = xa / xb;
    const double yr = sqrt(1.0 + xr * xr);
    *s = copysign(1.0 / yr, xb);
    *c = *s * xr;
    *sig = fabs(xb) * yr;
  } else {
    *sig = 0.0;
    *c = 0.0;
    *s = 1.0;
  }
  return 0;
}

// Applies a Givens rotation to (x, y).
int rpg211_(const double* c, const double* s, double* x, double* y) {
  // The new x waits in a temporary because y still needs the old one.
  const double xr = *c * *x + *s * *y;
  *y = *c * *y - *s * *x;
  *x = xr;
  return 0;
}

// z := a x + y over n elements with separate increments.
int rpsls3_(const int* n, const double* a, const double* x, const int* incx, const double* y, const int* incy,
            double* z, const int* incz) {
  const int count = *n;
  if (count <= 0) return 0;
  const double f = *a;
  if (*incx == 1 && *incy == 1 && *incz == 1) {
    // The remainder goes first so that the unrolled loop runs on whole groups of four: for 10
    // elements, two singles and then groups at 2 and 6.
    const int head = count % 4;
    for (int i = 0; i < head; ++i) z[i] = f * x[i] + y[i];
    for (int i = head; i < count; i += 4) {
      z[i] = f * x[i] + y[i];
      z[i + 1] = f * x[i + 1] + y[i + 1];
      z[i + 2] = f * x[i + 2] + y[i + 2];
      z[i + 3] = f * x[i + 3] + y[i + 3];
    }
    return 0;
  }
  // A negative increment starts at the far end so that offsets stay non-negative: 3 elements with
  // step -2 visit 4, 2, 0.
  long ix = *incx < 0 ? (long)(1 - count) * *incx : 0;
  long iy = *incy < 0 ? (long)(1 - count) * *incy : 0;
  long iz = *incz < 0 ? (long)(1 - count) * *incz : 0;
  for (int i = 0; i < count; ++i) {
    z[iz] = f * x[ix] + y[iy];
    ix += *incx;
    iy += *incy;
    iz += *incz;
  }
  return 0;
}

// Non-negative least squares: min ||A x - b|| with x >= 0 by the active-set method.
int rpnnls_(double* a, const int* mda, const int* m, const int* n, double* b, double* x, double* rnorm, double* w,
            double* z, int* index) {
  const int rows = *m, cols = *n, lda = *mda;
  if (rows <= 0 || cols <= 0) return fail(12, "Dimension error: M.le.0 or N.le.0", "RPNNLS");
  const double factor = 0.01;
  const int one = 1, zero = 0, two = 2, itmax = 3 * cols;
  int iter = 0, result = 0;
  // index[0..nsetp-1] lists the set columns in triangle order, and positions iz1..iz2 list the
  // free columns, whose x is zero. Between steps iz1 and npp1 both equal nsetp + 1.
  for (int i = 1; i <= cols; ++i) {
    index[i - 1] = i;
    x[i - 1] = 0.0;
  }
  int iz2 = cols, iz1 = 1, nsetp = 0, npp1 = 1;
  double up = 0.0, dummy = 0.0;
  for (;;) {
    // Ends when no column is free or the triangle already uses up the rows.
    if (iz1 > iz2 || nsetp >= rows) break;
    // Dual vector w = A'(b - A x) over the free columns.
    for (int iz = iz1; iz <= iz2; ++iz) {
      const int j = index[iz - 1];
      double sm = 0.0;
      // The sum can start at npp1 because the set's solution makes the residual zero in the rows
      // above.
      for (int l = npp1; l <= rows; ++l) sm += at(a, lda, l, j) * b[l - 1];
      w[j - 1] = sm;
    }
    // Choose the column of largest dual value that gives a positive step.
    int chosen = 0, izc = 0;
    // A rejected candidate gets dual value zero, so the next pass picks another. When no positive
    // value remains, chosen stays 0 and the current x is the answer.
    for (;;) {
      double wmax = 0.0;
      int izmax = 0;
      for (int iz = iz1; iz <= iz2; ++iz) {
        const int j = index[iz - 1];
        if (w[j - 1] > wmax) {
          wmax = w[j - 1];
          izmax = iz;
        }
      }
      if (wmax <= 0.0) break;
      const int j = index[izmax - 1];
      // Construction changes only the pivot entry of the column, so saving this one number is
      // enough to undo a rejected trial.
      const double asave = at(a, lda, npp1, j);
      const int npp2 = npp1 + 1;
      rph121_(&one, &npp1, &npp2, &rows, &at(a, lda, 1, j), &one, &up, &dummy, &one, &one, &zero);
      double unorm = 0.0;
      for (int l = 1; l <= nsetp; ++l) unorm += at(a, lda, l, j) * at(a, lda, l, j);
      unorm = sqrt(unorm);
      // Tests that the column is independent of the set: its new diagonal, scaled by 0.01, must
      // still register next to the length of the part above. With unorm = 1 and a diagonal of
      // 1e-15, the sum rounds back to 1 and the column is rejected.
      const double grown = unorm + fabs(at(a, lda, npp1, j)) * factor;
      if (grown - unorm > 0.0) {
        // The trial works on a copy, so b survives a rejection.
        for (int l = 1; l <= rows; ++l) z[l - 1] = b[l - 1];
        rph121_(&two, &npp1, &npp2, &rows, &at(a, lda, 1, j), &one, &up, z, &one, &one, &one);
        // This quotient is the value the new unknown would take; rounding can spoil its sign
        // despite a positive dual value.
        if (z[npp1 - 1] / at(a, lda, npp1, j) > 0.0) {
          chosen = j;
          izc = izmax;
          break;
        }
      }
      at(a, lda, npp1, j) = asave;
      w[j - 1] = 0.0;
    }
    if (chosen == 0) break;
    const int j = chosen;
    for (int l = 1; l <= rows; ++l) b[l - 1] = z[l - 1];
    // The first free column moves into the chosen one's place before its own slot is overwritten,
    // which keeps index a permutation.
    index[izc - 1] = index[iz1 - 1];
    index[iz1 - 1] = j;
    ++iz1;
    nsetp = npp1;
    ++npp1;
    for (int jz = iz1; jz <= iz2; ++jz) {
      const int jj = index[jz - 1];
      // The free columns must be transformed before the entries below the pivot of column j are
      // cleared, since those entries hold the transformation vector.
      rph121_(&two, &nsetp, &npp1, &rows, &at(a, lda, 1, j), &one, &up, &at(a, lda, 1, jj), &one, mda, &one);
    }
    for (int l = npp1; l <= rows; ++l) at(a, lda, l, j) = 0.0;
    w[j - 1] = 0.0;
    solveTriangle(a, lda, index, nsetp, z);

    // Move towards the unconstrained solution of the set until it is feasible.
    for (;;) {
      // The count runs on across outer passes, so the limit covers the whole solve.
      ++iter;
      if (iter > itmax) {
        result = fail(13, "Iteration count exceeded; more than 3*N iterations", "RPNNLS");
        break;
      }
      // The value 2 marks that no limit was found, as real step fractions lie between 0 and 1.
      // With x = 2 and z = -2, t = -2 / -4 = 0.5, and the step brings x to exactly 0.
      double alpha = 2.0;
      int jj = 0;
      for (int ip = 1; ip <= nsetp; ++ip) {
        const int l = index[ip - 1];
        if (z[ip - 1] <= 0.0) {
          const double t = -x[l - 1] / (z[ip - 1] - x[l - 1]);
          if (alpha > t) {
            alpha = t;
            jj = ip;
          }
        }
      }
      if (alpha == 2.0) break;
      for (int ip = 1; ip <= nsetp; ++ip) {
        const int l = index[ip - 1];
        x[l - 1] += alpha * (z[ip - 1] - x[l - 1]);
      }
      // Drop every set column whose value reached zero.
      for (;;) {
        // Zero is stored outright because the interpolation may leave a rounding remainder.
        const int i = index[jj - 1];
        x[i - 1] = 0.0;
        if (jj != nsetp) {
          // Removing a column leaves the later ones with one entry below the diagonal. Each is
          // shifted one place down in index and a rotation of rows jc-1 and jc clears that entry;
          // the other columns and b are rotated too, so the system stays equivalent. Dropping
          // position 2 of 4 rotates rows 2-3, then 3-4.
          for (int jc = jj + 1; jc <= nsetp; ++jc) {
            const int ii = index[jc - 1];
            index[jc - 2] = ii;
            double cc = 0.0, ss = 0.0;
            rpg111_(&at(a, lda, jc - 1, ii), &at(a, lda, jc, ii), &cc, &ss, &at(a, lda, jc - 1, ii));
            at(a, lda, jc, ii) = 0.0;
            for (int l = 1; l <= cols; ++l)
              if (l != ii) rpg211_(&cc, &ss, &at(a, lda, jc - 1, l), &at(a, lda, jc, l));
            rpg211_(&cc, &ss, &b[jc - 2], &b[jc - 1]);
          }
        }
        npp1 = nsetp;
        --nsetp;
        --iz1;
        // After the decrement iz1 names the slot vacated at the end of the set, so the dropped
        // column becomes the first free one.
        index[iz1 - 1] = i;
        jj = 0;
        // Rounding can bring further unknowns to zero or below in the same step, and these must
        // leave as well before the triangle is solved again.
        for (int k = 1; k <= nsetp; ++k)
          if (x[index[k - 1] - 1] <= 0.0) {
            jj = k;
            break;
          }
        if (jj == 0) break;
      }
      // b has followed the rotations, so it is the right-hand side for the smaller triangle.
      for (int l = 1; l <= rows; ++l) z[l - 1] = b[l - 1];
      solveTriangle(a, lda, index, nsetp, z);
    }
    // At the iteration limit x keeps the last interpolated point, and rnorm is still computed
    // below.
    if (result != 0) break;
    for (int ip = 1; ip <= nsetp; ++ip) x[index[ip - 1] - 1] = z[ip - 1];
  }
  double sm = 0.0;
  // The rows of b below the triangle are the part the set cannot reach, and their length is the
  // residual norm. With no such rows the residual is zero, and so are the dual values.
  if (npp1 <= rows)
    for (int l = npp1; l <= rows; ++l) sm += b[l - 1] * b[l - 1];
  else
    for (int l = 1; l <= cols; ++l) w[l - 1] = 0.0;
  *rnorm = sqrt(sm);
  return result;
}

// Least distance: min ||x|| subject to G x >= h, through non-negative least squares.
int rpldpi_(const double* g, const int* mg, const int* m, const int* n, const double* h, double* x, double* xnorm,
            double* w, int* index) {
  const int cols = *n, rows = *m, ldg = *mg;
  if (cols <= 0) return fail(15, "Dimension error: N is less or equal 0", "RPLDPI");
  for (int j = 0; j < cols; ++j) x[j] = 0.0;
  *xnorm = 0.0;
  // Without constraints the shortest x is zero, which is already stored; w is left as it was.
  if (rows == 0) return 0;
  // The columns of [G' ; h'] followed by the right-hand side (0, ..., 0, 1).
  long iw = 0;
  for (int j = 1; j <= rows; ++j) {
    // Row j of G becomes a column with h[j] beneath it, so the non-negative unknowns are one
    // weight per constraint.
    for (int i = 1; i <= cols; ++i) w[iw++] = at(g, ldg, j, i);
    w[iw++] = h[j - 1];
  }
  const long iff = iw;
  for (int i = 0; i < cols; ++i) w[iw++] = 0.0;
  w[iw] = 1.0;
  const int n1 = cols + 1;
  // After the matrix and the right-hand side come z with n+1 entries, the solution with one per
  // constraint, and the dual vector of the same length.
  const long iz = iw + 1, iy = iz + n1, iwdual = iy + rows;
  double rnorm = 0.0;
  if (rpnnls_(w, &n1, &n1, &rows, &w[iff], &w[iy], &rnorm, &w[iwdual], &w[iz], index) != 0) return 1;
  // A zero residual means weights u >= 0 exist with G'u = 0 and h'u = 1. Any feasible x would then
  // give 0 = u'Gx >= u'h = 1, so none exists.
  if (rnorm <= 0.0) return fail(16, "The inequality constraints are incompatible", "RPLDPI");
  double hu = 0.0;
  for (int j = 0; j < rows; ++j) hu += h[j] * w[iy + j];
  double fac = 1.0 - hu;
  // Adding and subtracting 1 discards a value too small to register next to 1, which would
  // otherwise become a huge factor.
  if ((1.0 + fac) - 1.0 <= 0.0) return fail(16, "The inequality constraints are incompatible", "RPLDPI");
  fac = 1.0 / fac;
  double sq = 0.0;
  // The solution is G'u / (1 - h'u). For the single constraint x >= 2, the column (1, 2) against
  // (0, 1) gives u = 2/5 = 0.4, so 1 - 0.8 = 0.2 and x = 0.4 / 0.2 = 2.
  for (int j = 1; j <= cols; ++j) {
    double gu = 0.0;
    for (int i = 1; i <= rows; ++i) gu += at(g, ldg, i, j) * w[iy + i - 1];
    x[j - 1] = fac * gu;
    sq += x[j - 1] * x[j - 1];
  }
  *xnorm = sqrt(sq);
  // The multipliers replace the start of the matrix, which is no longer needed, and lie where
  // rpldpc_ reads them.
  for (int j = 0; j < rows; ++j) w[j] = fac * w[iy + j];
  return 0;
}

}  // extern "C"

// Least squares min ||E x - f|| with C x = d and G x >= h: equalities eliminated, then a least-distance problem.
extern "C" int rpldpc_(double* c, double* d, double* e, double* f, double* g, double* h, const int* lc, const int* mc,
                       const int* le, const int* me, const int* lg, const int* mg, const int* n, double* x,
                       double* xnrm, double* w, int* jw) {
  const int nc = *mc, ne = *me, ni = *mg, nx = *n, ldc = *lc, lde = *le, ldg = *lg;
  const double epmach = 2.22e-16;
  const int one = 1, two = 2;
  for (int j = 0; j < nx; ++j) x[j] = 0.0;
  *xnrm = 0.0;
  if (nc == 0 && ne == 0 && ni == 0) return 0;
  if (nc > nx) return fail(14, "The matrix AE is singular", "RPLDPC");
  // n2 counts the unknowns left once the equalities have taken up nc of them; it sizes the reduced
  // blocks carved out of w below.
  const int n2 = nx - nc;
  double* const wq = w;
  double* const we = wq + nc;
  double* const wf = we + (long)ne * n2;
  double* const wg = wf + ne;
  double* const wh = wg + (long)ni * n2;
  double* const wz = wh + ni;
  double* const wl = wz + nx;

  // C Q = [L 0]: the same transformations from the right on E and G.
  for (int i = 1; i <= nc; ++i) {
    const int ip1 = i + 1, rest = nc - i;
    // The vectors are rows of C, hence the stride lc along them and 1 between them. In the last
    // pass rest is 0, and the clamped row number merely keeps the address inside the matrix.
    rph121_(&one, &i, &ip1, n, &at(c, ldc, i, 1), lc, &wq[i - 1], &at(c, ldc, ip1 > nc ? nc : ip1, 1), lc, &one, &rest);
    if (ne > 0) rph121_(&two, &i, &ip1, n, &at(c, ldc, i, 1), lc, &wq[i - 1], e, le, &one, me);
    if (ni > 0) rph121_(&two, &i, &ip1, n, &at(c, ldc, i, 1), lc, &wq[i - 1], g, lg, &one, mg);
  }
  // Forward substitution yields the first nc rotated unknowns, which the equalities determine
  // alone. Until the final back-transformation x holds rotated coordinates.
  for (int i = 1; i <= nc; ++i) {
    if (fabs(at(c, ldc, i, i)) < epmach) return fail(14, "The matrix AE is singular", "RPLDPC");
    double sm = d[i - 1];
    for (int j = 1; j < i; ++j) sm -= at(c, ldc, i, j) * x[j - 1];
    x[i - 1] = sm / at(c, ldc, i, i);
  }

  double* const mu = wl;  // the least-distance multipliers come first in its work
  // The multipliers need defined values even when the equalities leave no unknowns and the
  // least-distance step is skipped.
  for (int l = 0; l < ni; ++l) mu[l] = 0.0;
  if (n2 > 0) {
    // The reduced problem in the remaining unknowns.
    if (ne < n2) return fail(14, "The matrix AE is singular", "RPLDPC");
    // The part contributed by the determined unknowns moves to the right-hand side, and the
    // remaining columns are copied into a compact block.
    for (int i = 1; i <= ne; ++i) {
      double sm = f[i - 1];
      for (int j = 1; j <= nc; ++j) sm -= at(e, lde, i, j) * x[j - 1];
      wf[i - 1] = sm;
      for (int j = 1; j <= n2; ++j) at(we, ne, i, j) = at(e, lde, i, nc + j);
    }
    for (int i = 1; i <= ni; ++i) {
      double sm = h[i - 1];
      for (int j = 1; j <= nc; ++j) sm -= at(g, ldg, i, j) * x[j - 1];
      wh[i - 1] = sm;
      for (int j = 1; j <= n2; ++j) at(wg, ni, i, j) = at(g, ldg, i, nc + j);
    }
    // Triangularise the reduced E, carry f along.
    for (int i = 1; i <= n2; ++i) {
      const int ip1 = i + 1, rest = n2 - i;
      const int j = ip1 < n2 ? ip1 : n2;
      double t = 0.0;
      rph121_(&one, &i, &ip1, me, &at(we, ne, 1, i), &one, &t, &at(we, ne, 1, j), &one, me, &rest);
      // t lives for one pass only, so wf must be transformed before the next column is.
      rph121_(&two, &i, &ip1, me, &at(we, ne, 1, i), &one, &t, wf, &one, &one, &one);
    }
    for (int i = 1; i <= n2; ++i)
      if (fabs(at(we, ne, i, i)) < epmach) return fail(14, "The matrix AE is singular", "RPLDPC");
    // G R^-1 and h - G R^-1 f1: a least-distance problem in z = R y - f1.
    for (int i = 1; i <= ni; ++i) {
      // Solves against R from left to right, as entry j needs the finished entries before it.
      for (int j = 1; j <= n2; ++j) {
        double sm = at(wg, ni, i, j);
        for (int l = 1; l < j; ++l) sm -= at(wg, ni, i, l) * at(we, ne, l, j);
        at(wg, ni, i, j) = sm / at(we, ne, j, j);
      }
      double sm = wh[i - 1];
      for (int j = 1; j <= n2; ++j) sm -= at(wg, ni, i, j) * wf[j - 1];
      wh[i - 1] = sm;
    }
    double* const z = wz;
    double znorm = 0.0;
    if (rpldpi_(wg, ni > 0 ? &ni : &one, &ni, &n2, wh, z, &znorm, wl, jw) != 0) return 1;
    // Undoes the substitution: R y = z + f1 is solved from the last unknown upwards.
    for (int i = n2; i >= 1; --i) {
      double sm = z[i - 1] + wf[i - 1];
      for (int j = i + 1; j <= n2; ++j) sm -= at(we, ne, i, j) * x[nc + j - 1];
      x[nc + i - 1] = sm / at(we, ne, i, i);
    }
    // The squared residual is that of the least-distance solution plus the rows of f below the
    // triangle, which no choice of unknowns can reduce.
    double sq = znorm * znorm;
    for (int i = n2 + 1; i <= ne; ++i) sq += wf[i - 1] * wf[i - 1];
    *xnrm = sqrt(sq);
  } else {
    double sq = 0.0;
    for (int i = 1; i <= ne; ++i) {
      double ri = -f[i - 1];
      for (int j = 1; j <= nx; ++j) ri += at(e, lde, i, j) * x[j - 1];
      sq += ri * ri;
    }
    *xnrm = sqrt(sq);
  }

  // Equality multipliers from L' l = [E'(E y - f) - G' u] over the first mc unknowns.
  double* const lam = wz;
  // The wz storage is free again by now. E, G and x are all still in rotated coordinates, so this
  // must come before x is transformed back.
  for (int k = 1; k <= nc; ++k) {
    double sm = 0.0;
    for (int i = 1; i <= ne; ++i) {
      double ri = -f[i - 1];
      for (int j = 1; j <= nx; ++j) ri += at(e, lde, i, j) * x[j - 1];
      sm += at(e, lde, i, k) * ri;
    }
    for (int l = 1; l <= ni; ++l) sm -= at(g, ldg, l, k) * mu[l - 1];
    lam[k - 1] = sm;
  }
  // L' is upper triangular, so the substitution runs backwards and reads C with row and column
  // exchanged.
  for (int i = nc; i >= 1; --i) {
    double sm = lam[i - 1];
    for (int j = i + 1; j <= nc; ++j) sm -= at(c, ldc, j, i) * lam[j - 1];
    lam[i - 1] = sm / at(c, ldc, i, i);
  }
  // Back to the original unknowns.
  for (int i = nc; i >= 1; --i) {
    const int ip1 = i + 1;
    // Applied in the reverse order of construction, since x = H1 H2 ... y.
    rph121_(&two, &i, &ip1, n, &at(c, ldc, i, 1), lc, &wq[i - 1], x, &one, &one, &one);
  }
  // Equality multipliers come first, followed by the inequality ones in row order.
  for (int k = 0; k < nc; ++k) w[k] = lam[k];
  for (int l = 0; l < ni; ++l) w[nc + l] = mu[l];
  return 0;
}

// Rank-two update of the factors in place: L D L' := L D L' + u u' - v v'.
extern "C" int rpldlt_(const int* n, double* l, double* d, double* u, double* v) {
  // L is stored with leading dimension n + 1, and its diagonal is neither read nor written. u and
  // v are consumed as work space.
  const int nn = *n, ld = nn + 1;
  if (nn <= 0) return 0;
  // + u u': composite recurrence, the second form when t grows by more than 4.
  double t = 1.0;
  for (int j = 1; j <= nn; ++j) {
    const double p = u[j - 1];
    // tj and beta need the old d[j-1], so the diagonal is updated after both. With n = 1, d = 4
    // and u = 2: tj = 1 + 4/4 = 2, and d becomes 8 = 4 + 2*2.
    const double tj = t + p * p / d[j - 1];
    const double ratio = tj / t;
    const double beta = p / (d[j - 1] * tj);
    d[j - 1] = d[j - 1] * ratio;
    if (ratio <= 4.0) {
      for (int r = j + 1; r <= nn; ++r) {
        u[r - 1] -= p * at(l, ld, r, j);
        at(l, ld, r, j) += beta * u[r - 1];
      }
    } else {
      // Algebraically the same as the first form, because 1 - beta * p = t / tj, but it uses the
      // old u and so avoids a large cancellation.
      const double gamma = t / tj;
      for (int r = j + 1; r <= nn; ++r) {
        const double old = u[r - 1];
        u[r - 1] = old - p * at(l, ld, r, j);
        at(l, ld, r, j) = gamma * at(l, ld, r, j) + beta * old;
      }
    }
    t = tj;
  }
  // - v v': p from L p = v into u, then s_j = 1 - sum p_i^2 / d_i built backwards
  // from its safeguarded last value.
  double sum = 0.0;
  for (int j = 1; j <= nn; ++j) {
    double p = v[j - 1];
    for (int k = 1; k < j; ++k) p -= at(l, ld, j, k) * u[k - 1];
    u[j - 1] = p;
    sum += p * p / d[j - 1];
  }
  // The true value is positive only if the result stays positive definite; the floor keeps the
  // diagonal positive otherwise.
  double s = fmax(1.0 - sum, 2.22e-14);
  for (int j = nn; j >= 1; --j) {
    const double p = u[j - 1];
    // p must be read before its slot is reused for s_j, which the forward pass below picks up.
    u[j - 1] = s;
    s = s + p * p / d[j - 1];
  }
  double sPrev = s;
  for (int j = 1; j <= nn; ++j) {
    const double p = v[j - 1];
    const double sj = u[j - 1];
    const double beta = -p / (d[j - 1] * sj);
    // Since s_j does not exceed its predecessor, d shrinks but stays positive. Continuing with d =
    // 8 and v = 2: s_1 = 1 - 4/8 = 0.5, s_0 = 1, and d returns to 4.
    d[j - 1] = d[j - 1] * sj / sPrev;
    for (int r = j + 1; r <= nn; ++r) {
      v[r - 1] -= p * at(l, ld, r, j);
      at(l, ld, r, j) += beta * v[r - 1];
    }
    sPrev = sj;
  }
  return 0;
}

extern "C" long rplsqLsqWork(int m, int meq, int n) {
  // Adds up the blocks laid out by rplsqSubproblem, rpldpc_ and rpldpi_, so a change of layout
  // there must be repeated here. For m = 2, meq = 1, n = 2: mg = 5, n2 = 1, solver = 41 and the
  // total is 65.
  const long mc = meq, mg = (long)(m - meq) + 2L * n, nn = n, n2 = nn - mc;
  const long solver = mc + (nn + mg) * (n2 + 1) + nn + (n2 + 1) * (mg + 2) + 2 * mg;
  return mc * nn + mc + nn * nn + nn + mg * nn + mg + solver;
}

// The SQP subproblem as constrained least squares from the factors L D L', the gradient and the linearised constraints.
extern "C" int rpllsq_(const int* m, const int* meq, const int* n, const double* l, const double* d, const double* g,
                       const double* a, const int* lda, const double* c, const double* lower, const double* upper,
                       double* s, double* y, double* w, int* jw) {
  // Passes n + 1 as the leading dimension of L, the same layout rpldlt_ updates.
  return rplsqSubproblem(*m, *meq, *n, l, *n + 1, d, g, a, *lda, c, lower, upper, s, y, w, jw);
}

// Minimises s'LDL's/2 + g's by writing it as least squares, with the bounds added as inequality
// rows. w needs rplsqLsqWork doubles, jw needs m - meq + 2n integers, and the entries of d must be
// positive.
extern "C" int rplsqSubproblem(int m, int meq, int nVar, const double* l, int ld, const double* d, const double* g,
                               const double* a, int lda_, const double* c, const double* lower, const double* upper,
                               double* s, double* y, double* w, int* jw) {
  const int nn = nVar, mc = meq, mi = m - meq, mg = mi + 2 * nn;
  const int* const n = &nVar;
  const int lc = mc > 0 ? mc : 1, lg = mg > 0 ? mg : 1;
  double* const wc = w;
  double* const wd = wc + (long)mc * nn;
  double* const we = wd + mc;
  double* const wf = we + (long)nn * nn;
  double* const wg = wf + nn;
  double* const wh = wg + (long)mg * nn;
  double* const ws = wh + mg;
  // E = D^1/2 L' and f = -D^-1/2 L^-1 g.
  for (int i = 1; i <= nn; ++i) {
    const double root = sqrt(d[i - 1]);
    for (int j = 1; j <= nn; ++j) at(we, nn, i, j) = j < i ? 0.0 : (j == i ? root : root * at(l, ld, j, i));
    double sm = g[i - 1];
    // wf holds L^-1 g undivided during this substitution, so the scaling by D waits for a loop of
    // its own. With n = 1, d = 4 and g = 8: E = 2, f = -4, and s = -2 = -g/d.
    for (int k = 1; k < i; ++k) sm -= at(l, ld, i, k) * wf[k - 1];
    wf[i - 1] = sm;
  }
  for (int i = 1; i <= nn; ++i) wf[i - 1] = -wf[i - 1] / sqrt(d[i - 1]);
  // The linearised constraint a s + c = 0 puts -c on the right; the inequalities below do likewise
  // with >=.
  for (int i = 1; i <= mc; ++i) {
    for (int j = 1; j <= nn; ++j) at(wc, lc, i, j) = at(a, lda_, i, j);
    wd[i - 1] = -c[i - 1];
  }
  for (int i = 1; i <= mi; ++i) {
    for (int j = 1; j <= nn; ++j) at(wg, lg, i, j) = at(a, lda_, mc + i, j);
    wh[i - 1] = -c[mc + i - 1];
  }
  // s >= lower and -s >= -upper become identity rows after the general inequalities, so an upper
  // bound of 3 reads -s >= -3.
  for (int i = 1; i <= nn; ++i) {
    for (int j = 1; j <= nn; ++j) {
      at(wg, lg, mi + i, j) = i == j ? 1.0 : 0.0;
      at(wg, lg, mi + nn + i, j) = i == j ? -1.0 : 0.0;
    }
    wh[mi + i - 1] = lower[i - 1];
    wh[mi + nn + i - 1] = -upper[i - 1];
  }
  double xnrm = 0.0;
  if (rpldpc_(wc, wd, we, wf, wg, wh, &lc, &mc, n, n, &lg, &mg, n, s, &xnrm, ws, jw) != 0) return 1;
  // y receives equality, inequality, lower-bound and upper-bound multipliers in that order, m + 2n
  // in total; after a failure it is not written.
  for (int i = 0; i < mc + mg; ++i) y[i] = ws[i];
  return 0;
}
