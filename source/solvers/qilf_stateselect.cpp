// Dynamic state selection: preference-pivoting LU of the scaled constraint
// Jacobian, the selection matrix and its check, the complete-pivoting
// variant for redundant linear systems and the row compression of the
// constraint rows.
#include "qil_stateselect.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>

#include "qil_lapack.h"
#include "qilmach.h"
#include "qin_base.h"
#include "qin_runtime.h"

extern "C" {
// Decides which unknowns stay states by factorizing the constraint Jacobian: unknowns picked as
// pivots are solved for, and the others become the columns of P. The integer workspace carries
// memory between calls, because the pivots left by one factorization become flags that weight the
// next one and damp switching. The compute routines overwrite those pivots, while the check
// routines factorize with a trial copy and report whether the choice still holds. For linear
// systems, empty rows are first marked and squeezed out, the remaining row count is kept in the
// same workspace, and the freed rows are filled from P.
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2, const int* n3,
            const int* n4, size_t lname, size_t lopts);
void dlaswp_(const int* n, double* a, const int* lda, const int* k1, const int* k2, const int* ipiv,
             const int* incx);
// The trailing size_t values are the hidden lengths Fortran expects for character arguments, one
// per string, after all visible arguments.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t ltransa, size_t ltransb);
}

namespace {

// A flagged candidate counts with this share of its magnitude.
constexpr double kPreference = 0.9;
// Smallest pivot accepted after the leading steps of dgeff2Dummy_.
constexpr double kRedundantPivot = 1e-8;

// Indices are 1-based and storage is by columns. The cast to ptrdiff_t comes before the product,
// so a large (j - 1) * lda does not overflow int.
inline double& at(double* a, int lda, int i, int j) { return a[(i - 1) + (ptrdiff_t)(j - 1) * lda]; }

// 1-based position of item j after the interchanges 1 .. count.
int positionAfter(int j, const int* pivots, int count) {
  // With pivots {3, 3} and count 2, item 1 moves to 3 in the first interchange and to 2 in the
  // second, item 2 ends at 3 and item 3 at 1.
  int pos = j;
  for (int k = 1; k <= count; ++k) {
    if (pos == k)
      pos = pivots[k - 1];
    else if (pos == pivots[k - 1])
      pos = k;
  }
  return pos;
}

void argumentError(const char* name, int info) {
  // info is the negated argument number, so it is turned positive here. xerbla_ only returns, so
  // callers learn of the error from info.
  const int arg = -info;
  xerbla_(name, &arg);
}

// While this flag is set both checks report an unchanged selection, so perturbed values cannot
// request a switch.
bool inJacobian() { return getBasicIQuillrunStruct()[QIN_I_IN_JACOBIAN] != 0; }

// The e-th candidate (e from 1) whose position lies above m, or 0.
int nonPivot(int e, const int* pivots, int m, int n) {
  // Candidates are counted in their original order, not in pivot order, which keeps the column
  // order of P independent of the order of the interchanges.
  int seen = 0;
  for (int j = 1; j <= n; ++j)
    if (positionAfter(j, pivots, m) > m && ++seen == e) return j;
  return 0;
}

}  // namespace

extern "C" {

// J has leading dimension n although only m rows are used. The copy is the transpose, n by m, so
// that row pivoting in the LU chooses among the unknowns.
void CopyOrigToScaledNew(const double* J, double* work, int m, int n, const double* nominal) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const double v = J[i + (ptrdiff_t)j * n];
      work[j + (ptrdiff_t)i * n] = nominal ? v / nominal[j] : v;
    }
  if (!nominal) return;
  for (int j = 0; j < n; ++j) {
    double norm = 0.0;
    for (int i = 0; i < m; ++i) norm += fabs(work[j + (ptrdiff_t)i * n]);
    // The added 1 avoids division by zero for an empty row and keeps the results below 1 in
    // magnitude: 3 and -1 have norm 4 and become 0.6 and -0.2.
    const double d = 1.0 + norm;
    for (int i = 0; i < m; ++i) work[j + (ptrdiff_t)i * n] /= d;
  }
}

// Flags the items that were not pivots last time. The factorization then discounts them, so an
// item already left out tends to stay out.
void findPhyst(int m, int n, const int* pivots, int* flags) {
  for (int j = 0; j < n; ++j) flags[j] = 0;
  // A zero first pivot means there is no history, and all flags stay 0. A new workspace therefore
  // has to start with a zero here.
  if (m < 1 || pivots[0] == 0) return;
  if (pivots[m - 1] != 0) {
    for (int j = 1; j <= n; ++j)
      if (positionAfter(j, pivots, m) > m) flags[j - 1] = 1;
    return;
  }
  // incomplete earlier factorization: only the interchanges before the
  // first zero entry count
  int valid = 0;
  while (valid < m && pivots[valid] != 0) ++valid;
  for (int j = 1; j <= n; ++j) {
    const int pos = positionAfter(j, pivots, valid);
    if (!(pos <= m && pivots[pos - 1] != 0)) flags[j - 1] = 1;
  }
}

void findPFullhyst(int, int K, int C, int k, const int* rowPivots, const int* colPivots, int* rowFlags,
                   int* colFlags) {
  // Both calls use K, the number of pivots, as the limit, while R and C items are flagged for rows
  // and columns.
  findPhyst(K, k, rowPivots, rowFlags);
  findPhyst(K, C, colPivots, colFlags);
}

// Unblocked LU with partial pivoting on weighted magnitudes. flags may be null, which gives
// ordinary pivoting; otherwise the flags are permuted together with the rows.
void dgetf2Dummy_(const int* m_, const int* n_, double* A, const int* lda_, int* ipiv, int* flags, int* info) {
  const int m = *m_, n = *n_, lda = *lda_;
  *info = 0;
  if (m < 0)
    *info = -1;
  else if (n < 0)
    *info = -2;
  else if (lda < (m > 1 ? m : 1))
    *info = -4;
  if (*info != 0) {
    argumentError("DGETF2", *info);
    return;
  }
  const int steps = m < n ? m : n;
  for (int j = 1; j <= steps; ++j) {
    // pivot: the first row of largest weighted magnitude
    int jp = j;
    // Starting below zero lets a column of zeros still select row j, and the strict comparison
    // keeps the first row on a tie.
    double best = -1.0;
    for (int i = j; i <= m; ++i) {
      double v = fabs(at(A, lda, i, j));
      // A flagged row needs more than 1/0.9, about 1.11 times, the best unflagged magnitude to
      // win: 2.1 counts as 1.89 and loses to 2, while 2.3 counts as 2.07 and wins.
      if (flags && flags[i - 1]) v *= kPreference;
      if (v > best) {
        best = v;
        jp = i;
      }
    }
    ipiv[j - 1] = jp;
    // The test uses the stored entry, not the weighted one. On a zero pivot info keeps the first
    // such column and the factorization goes on.
    if (at(A, lda, jp, j) != 0.0) {
      if (jp != j) {
        for (int c = 1; c <= n; ++c) {
          const double t = at(A, lda, j, c);
          at(A, lda, j, c) = at(A, lda, jp, c);
          at(A, lda, jp, c) = t;
        }
        // The flag belongs to the row, so it has to move along or later columns would discount the
        // wrong candidate.
        if (flags) {
          const int t = flags[j - 1];
          flags[j - 1] = flags[jp - 1];
          flags[jp - 1] = t;
        }
      }
      const double pivot = at(A, lda, j, j);
      for (int i = j + 1; i <= m; ++i) at(A, lda, i, j) /= pivot;
    } else if (*info == 0) {
      *info = j;
    }
    if (j < steps)
      for (int c = j + 1; c <= n; ++c) {
        const double f = at(A, lda, j, c);
        for (int i = j + 1; i <= m; ++i) at(A, lda, i, c) -= at(A, lda, i, j) * f;
      }
  }
}

// Blocked form of the same factorization. Only the panel step chooses pivots, so the weighting
// sits there and the rest is ordinary block updating.
void dgetrfDummy_(const int* m_, const int* n_, double* A, const int* lda_, int* ipiv, int* flags, int* info) {
  const int m = *m_, n = *n_, lda = *lda_;
  *info = 0;
  if (m < 0)
    *info = -1;
  else if (n < 0)
    *info = -2;
  else if (lda < (m > 1 ? m : 1))
    *info = -4;
  if (*info != 0) {
    argumentError("DGETRF", *info);
    return;
  }
  const int steps = m < n ? m : n;
  if (steps == 0) return;
  const int ispec = 1, none = -1;
  // ispec 1 asks for the block size. If one block would cover all steps, the unblocked routine
  // does the whole job.
  const int nb = ilaenv_(&ispec, "DGETRF", " ", m_, n_, &none, &none, 6, 1);
  if (nb <= 1 || nb >= steps) {
    dgetf2Dummy_(m_, n_, A, lda_, ipiv, flags, info);
    return;
  }
  const int one = 1;
  const double plus = 1.0, minus = -1.0;
  for (int j = 1; j <= steps; j += nb) {
    const int jb = steps - j + 1 < nb ? steps - j + 1 : nb;
    // the panel, with its rows' flags
    const int rows = m - j + 1;
    int iinfo = 0;
    // The panel swaps its own columns and its part of flags, so only the columns outside it still
    // need the interchanges below.
    dgetf2Dummy_(&rows, &jb, &at(A, lda, j, j), lda_, ipiv + (j - 1), flags ? flags + (j - 1) : nullptr, &iinfo);
    if (*info == 0 && iinfo > 0) *info = iinfo + j - 1;
    const int last = m < j + jb - 1 ? m : j + jb - 1;
    // The panel counts rows from its own top. With j = 65 a local pivot 3 becomes row 67, the
    // numbering dlaswp_ and positionAfter need.
    for (int i = j; i <= last; ++i) ipiv[i - 1] += j - 1;
    // the interchanges left and right of the panel
    const int left = j - 1;
    if (left > 0) dlaswp_(&left, A, lda_, &j, &last, ipiv, &one);
    if (j + jb <= n) {
      const int right = n - j - jb + 1;
      dlaswp_(&right, &at(A, lda, 1, j + jb), lda_, &j, &last, ipiv, &one);
      // The block row of U has to be solved first, because the trailing update multiplies by it.
      dtrsm_("L", "L", "N", "U", &jb, &right, &plus, &at(A, lda, j, j), lda_, &at(A, lda, j, j + jb), lda_, 1, 1,
             1, 1);
      if (j + jb <= m) {
        const int below = m - j - jb + 1;
        dgemm_("N", "N", &below, &right, &jb, &minus, &at(A, lda, j + jb, j), lda_, &at(A, lda, j, j + jb), lda_,
               &plus, &at(A, lda, j + jb, j + jb), lda_, 1, 1);
      }
    }
  }
}

// Complete pivoting over k steps with restricted searches: the first nr steps look only in rows up
// to nr, the first nc steps only in columns up to nc. nr must not exceed m.
void dgeff2Dummy_(const int* m_, const int* n_, const int* nc_, const int* nr_, const int* k_, double* A,
                  const int* lda_, int* rowPivots, int* colPivots, int* rowFlags, int* colFlags, int* info) {
  const int m = *m_, n = *n_, nc = *nc_, nr = *nr_, k = *k_, lda = *lda_;
  *info = 0;
  if (m < 0)
    *info = -1;
  else if (n < 0)
    *info = -2;
  else if (k < 0 || k > (m < n ? m : n))
    *info = -4;
  else if (lda < (m > 1 ? m : 1))
    *info = -6;
  else if (nc < 0 || nc > k)
    *info = -3;
  if (*info != 0) {
    argumentError("DGEFF2", *info);
    return;
  }
  for (int i = 1; i <= k; ++i) {
    // With nr = 2 and m = 4, steps 1 and 2 search rows up to 2 and step 3 searches rows 3 and 4.
    const int lastRow = i > nr ? m : nr;
    const int lastCol = i <= nc ? nc : n;
    int ip = i, jp = i;
    double best = -1.0;
    for (int r = i; r <= lastRow; ++r)
      for (int c = i; c <= lastCol; ++c) {
        double v = fabs(at(A, lda, r, c));
        if (rowFlags && rowFlags[r - 1]) v *= kPreference;
        if (colFlags && colFlags[c - 1]) v *= kPreference;
        if (v > best) {
          best = v;
          ip = r;
          jp = c;
        }
      }
    rowPivots[i - 1] = ip;
    colPivots[i - 1] = jp;
    if (rowFlags) {
      const int t = rowFlags[i - 1];
      rowFlags[i - 1] = rowFlags[ip - 1];
      rowFlags[ip - 1] = t;
    }
    if (colFlags) {
      const int t = colFlags[i - 1];
      colFlags[i - 1] = colFlags[jp - 1];
      colFlags[jp - 1] = t;
    }
    const double p = at(A, lda, ip, jp);
    // The leading steps accept any nonzero pivot. Later steps demand more than 1e-8, so that
    // rounding residue in dependent rows is not taken for rank.
    const bool accepted = i <= nr ? p != 0.0 : fabs(p) > kRedundantPivot;
    if (accepted) {
      if (ip != i)
        for (int c = 1; c <= n; ++c) {
          const double t = at(A, lda, i, c);
          at(A, lda, i, c) = at(A, lda, ip, c);
          at(A, lda, ip, c) = t;
        }
      if (jp != i)
        for (int r = 1; r <= m; ++r) {
          const double t = at(A, lda, r, i);
          at(A, lda, r, i) = at(A, lda, r, jp);
          at(A, lda, r, jp) = t;
        }
      const double pivot = at(A, lda, i, i);
      for (int r = i + 1; r <= m; ++r) at(A, lda, r, i) /= pivot;
    } else if (*info == 0) {
      *info = i;
    }
    for (int c = i + 1; c <= n; ++c) {
      const double f = at(A, lda, i, c);
      for (int r = i + 1; r <= m; ++r) at(A, lda, r, c) -= at(A, lda, r, i) * f;
    }
  }
}

// The m pivots mark the unknowns to solve for, the other n - m the states. For J = (0.5, 2, 1)
// without history, unknown 2 is the pivot and P selects unknowns 1 and 3.
void ComputeP2(const double* J, double* work, int m, int a, int n, int* iwork, double* P, const double* nominal) {
  int* pivots = iwork;
  int* flags = iwork + n;
  CopyOrigToScaledNew(J, work, m, n, nominal);
  // This has to run before the factorization, which overwrites the old pivots the flags are
  // derived from.
  findPhyst(m, n, pivots, flags);
  int info = 0;
  dgetrfDummy_(&n, &m, work, &n, pivots, flags, &info);
  // A singular matrix leaves P as it was, although the pivots have already been replaced.
  if (info != 0) return;
  for (int e = 0; e < n - a; ++e)
    for (int j = 0; j < n; ++j) P[j + (ptrdiff_t)e * n] = 0.0;
  for (int e = 1; e <= n - m; ++e) {
    const int j = nonPivot(e, pivots, m, n);
    if (j == 0) break;
    P[(j - 1) + (ptrdiff_t)(e - 1) * n] = nominal ? 1.0 / nominal[j - 1] : 1.0;
  }
}

void ComputeP(const double* J, double* work, int m, int a, int n, int* iwork, double* P) {
  ComputeP2(J, work, m, a, n, iwork, P, nullptr);
}

// Returns 1 if a new factorization is singular or would select other states than P, else 0. The
// stored pivots stay unchanged, so repeated checks compare against the same history.
int CheckP2(const double* J, double* work, int m, int n, int* iwork, const double* P, const double* nominal) {
  if (inJacobian()) return 0;
  int* pivots = iwork;
  int* flags = iwork + n;
  int* trial = iwork + 2 * n;
  for (int j = 0; j < n; ++j) trial[j] = pivots[j];
  CopyOrigToScaledNew(J, work, m, n, nominal);
  findPhyst(m, n, pivots, flags);
  int info = 0;
  dgetrfDummy_(&n, &m, work, &n, trial, flags, &info);
  if (info != 0) return 1;
  for (int e = 1; e <= n - m; ++e) {
    const int j = nonPivot(e, trial, m, n);
    // Both sides list the states in ascending order, so a zero at the expected place means that
    // the e-th state differs.
    if (j == 0 || P[(j - 1) + (ptrdiff_t)(e - 1) * n] == 0.0) return 1;
  }
  return 0;
}

int CheckP(const double* J, double* work, int m, int n, int* iwork, const double* P) {
  return CheckP2(J, work, m, n, iwork, P, nullptr);
}

int ComputePfull3(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
                  int* selection, double* P, const double* x, double* Ptx) {
  int K = R < C ? R : C;
  if (k < K) K = k;
  // Layout of iwork: k row pivots, k column pivots, R row flags, C column flags. The check routine
  // appends two trial pivot arrays of k entries.
  int* rowPivots = iwork;
  int* colPivots = iwork + k;
  int* rowFlags = iwork + 2 * k;
  int* colFlags = iwork + 2 * k + R;
  for (int c = 0; c < C; ++c)
    for (int r = 0; r < R; ++r) work[r + (ptrdiff_t)c * R] = J[r + (ptrdiff_t)c * ldJ];
  findPFullhyst(R, K, C, R, rowPivots, colPivots, rowFlags, colFlags);
  int info = 0;
  dgeff2Dummy_(&R, &C, &nc, &ns, &K, work, &R, rowPivots, colPivots, rowFlags, colFlags, &info);
  int rank = K;
  if (info != 0) {
    char text[120];
    // A failure within the first ns steps is an error, while a later one only shows redundant rows
    // and sets the rank.
    if (info <= ns) {
      if (info < 1)
        snprintf(text, sizeof text, "Internal error for redundant system argument=%d\n", info);
      else
        snprintf(text, sizeof text, "Redundant linear system was too singular, rank=%d\n", info - 1);
      QuillrunError(text);
      return 0;
    }
    rank = info - 1;
    // Zeros end the valid history, so the next findPhyst stops there. With info = 3 the rank is 2
    // and the third pivots are cleared.
    for (int i = info; i <= k; ++i) {
      rowPivots[i - 1] = 0;
      colPivots[i - 1] = 0;
    }
  }
  int* rowWords = selection;
  int* colWords = selection + R;
  for (int i = 0; i < R + C; ++i) {
    const int w = selection[i];
    // The last selection moves to the before bit, the mark bits are kept, and every item starts as
    // selected until the loops below clear the non-pivots.
    selection[i] = ((w << 1) & QIL_SEL_BEFORE) | (w & 0x1C) | QIL_SEL_NOW;
  }
  for (int r = 1; r <= R; ++r)
    if (positionAfter(r, rowPivots, rank) > rank) rowWords[r - 1] &= ~QIL_SEL_NOW;
  int e = 0;
  for (int c = 1; c <= C; ++c) {
    if (positionAfter(c, colPivots, rank) <= rank) continue;
    colWords[c - 1] &= ~QIL_SEL_NOW;
    if (P) {
      for (int j = 0; j < C; ++j) P[j + (ptrdiff_t)e * C] = 0.0;
      P[(c - 1) + (ptrdiff_t)e * C] = 1.0;
    }
    ++e;
  }
  // per group: mark the items whose selection changed
  const int groups[2][2] = {{0, R}, {R, R + C}};
  for (const auto& g : groups) {
    int now = 0, before = 0;
    for (int i = g[0]; i < g[1]; ++i) {
      if (selection[i] & QIL_SEL_NOW) ++now;
      if (selection[i] & QIL_SEL_BEFORE) ++before;
    }
    for (int i = g[0]; i < g[1]; ++i) {
      const int low = selection[i] & 7;
      int mark = QIL_SEL_COMPUTED;
      // 5 and 6 have bit value 4 set and exactly one of the two lowest bits, so the item was
      // computed before and has changed. 0xC stands for an exchange with equal counts, 0x1C for a
      // changed count.
      if (low == 5 || low == 6) mark = now != before ? 0x1C : 0xC;
      selection[i] = (selection[i] & 3) | mark;
    }
  }
  if (P && x && Ptx && C - rank > 0) {
    const int s = C - rank, one = 1;
    const double plus = 1.0, zero = 0.0;
    // Forms the transpose of P times x, the current values of the C - rank selected unknowns.
    dgemv_("T", &C, &s, &plus, P, &C, x, &one, &zero, Ptx, &one, 1);
  }
  return rank;
}

int ComputePfull(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
                 int* selection, double* P, const double* x, double* Ptx) {
  return ComputePfull3(J, work, ldJ, R, C, ns, k, nc, iwork, selection, P, x, Ptx);
}

int CheckPfull3(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
                const int* selection) {
  if (inJacobian()) return 0;
  int K = R < C ? R : C;
  if (k < K) K = k;
  const int* rowPivots = iwork;
  const int* colPivots = iwork + k;
  int* rowFlags = iwork + 2 * k;
  int* colFlags = iwork + 2 * k + R;
  int* trialRows = iwork + 2 * k + R + C;
  int* trialCols = trialRows + k;
  for (int i = 0; i < k; ++i) {
    trialRows[i] = rowPivots[i];
    trialCols[i] = colPivots[i];
  }
  for (int c = 0; c < C; ++c)
    for (int r = 0; r < R; ++r) work[r + (ptrdiff_t)c * R] = J[r + (ptrdiff_t)c * ldJ];
  findPFullhyst(R, K, C, R, rowPivots, colPivots, rowFlags, colFlags);
  int info = 0;
  dgeff2Dummy_(&R, &C, &nc, &ns, &K, work, &R, trialRows, trialCols, rowFlags, colFlags, &info);
  if (info < 0 || (info >= 1 && info <= ns)) return 1;
  const int rank = info > ns ? info - 1 : K;
  int nonPivotRows = 0, clearWords = 0;
  for (int r = 1; r <= R; ++r) {
    if (!(selection[r - 1] & QIL_SEL_NOW)) ++clearWords;
    if (positionAfter(r, trialRows, rank) <= rank) continue;
    ++nonPivotRows;
    if (selection[r - 1] & QIL_SEL_NOW) return 1;
  }
  for (int c = 1; c <= C; ++c)
    if (positionAfter(c, trialCols, rank) > rank && (selection[R + c - 1] & QIL_SEL_NOW)) return 1;
  // Each non-pivot row was found clear above, so equal counts mean equal sets of rows. They also
  // fix the rank, so columns need no count of their own.
  return nonPivotRows != clearWords ? 1 : 0;
}

int CheckPfull(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
               const int* selection) {
  return CheckPfull3(J, work, ldJ, R, C, ns, k, nc, iwork, selection);
}

// Builds a square system: the selected rows of J on top, then one unit row for each unknown not
// selected. The column words start at flags[m].
void CreateJacFull1(const double* J, int ldJ, double* out, int ldOut, int m, int count, const int* flags) {
  int row = 0;
  for (int j = 0; j < m && row < count; ++j) {
    if (!(flags[j] & QIL_SEL_NOW)) continue;
    // row never exceeds j, so out may be J itself with the same leading dimension.
    for (int c = 0; c < count; ++c) out[row + (ptrdiff_t)c * ldOut] = J[j + (ptrdiff_t)c * ldJ];
    ++row;
  }
  int unknown = 0;
  for (; row < count; ++row) {
    while (unknown < count && (flags[m + unknown] & QIL_SEL_NOW)) ++unknown;
    // With count 3, one kept row and unknowns 2 and 3 not selected, the unit rows pick unknowns 2
    // and 3.
    for (int c = 0; c < count; ++c) out[row + (ptrdiff_t)c * ldOut] = c == unknown ? 1.0 : 0.0;
    ++unknown;
  }
}

void CreateJacFull(const double* J, int ldJ, double* out, int m, int count, const int* flags) {
  CreateJacFull1(J, ldJ, out, count, m, count, flags);
}

void CreateJacFullLin(double* J, double* residual, const double* fill, int ldJ, int m, int count,
                      const int* flags) {
  CreateJacFull1(J, ldJ, J, ldJ, m, count, flags);
  int kept = 0;
  for (int j = 0; j < m && kept < count; ++j)
    if (flags[j] & QIL_SEL_NOW) residual[kept++] = residual[j];
  if (kept < count && !fill) {
    QuillrunError("Unexpected loss of rank for linear system.");
    return;
  }
  // These entries are the right-hand sides of the unit rows, in the same ascending order of
  // unknowns.
  for (int r = kept; r < count; ++r) residual[r] = fill[r - kept];
}

void NonLinearRoutine(int m, int n, double* out, const int* flags, const double* residuals, const double* V,
                      const double* y, const double* c) {
  int pos = 0;
  for (int j = 0; j < m && pos < n; ++j)
    if (flags[j] & QIL_SEL_NOW) out[pos++] = residuals[j];
  if (!V) return;
  const int first = pos;
  for (; pos < n; ++pos) {
    // The rows of V lie n apart, the layout of the columns of P, so each remaining entry is a
    // selected value minus its target.
    const double* row = V + (ptrdiff_t)(pos - first) * n;
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += row[k] * y[k];
    out[pos] = s - c[pos - first];
  }
}

namespace {

bool rowHasEntry(const double* A, int row, int n) {
  for (int k = 0; k < n; ++k) {
    const double v = A[row + (ptrdiff_t)k * n];
    if (v != 0.0) return true;  // NaN too
  }
  return false;
}

// Moves the marked rows of start .. end-1 up, in order.
void compressRows(double* A, int start, int end, int n, const int* marks, double* vec) {
  // Rows only move up and are read in ascending order, so no row is overwritten before it is
  // copied.
  int to = start;
  for (int r = start; r < end; ++r) {
    if (!marks[r - start]) continue;
    if (r != to) {
      for (int k = 0; k < n; ++k) A[to + (ptrdiff_t)k * n] = A[r + (ptrdiff_t)k * n];
      if (vec) vec[to] = vec[r];
    }
    ++to;
  }
}

// change holds two halves of end - start entries: flags for rows that just became nonempty, then
// room for their values.
void markRows(const double* A, int start, int end, int n, int* iwork, double* change) {
  int* marks = iwork + 3 * n + 1;
  const int rows = end - start;
  int count = start;
  for (int i = 0; i < rows; ++i) {
    const int mark = rowHasEntry(A, start + i, n) ? 1 : 0;
    if (change) {
      // The old mark has to be read before it is replaced below, since only a step from empty to
      // nonempty counts.
      change[i] = mark && !marks[i] ? 1.0 : 0.0;
      change[rows + i] = 0.0;
    }
    marks[i] = mark;
    count += mark;
  }
  // Stored as an absolute row index: start 1 with marks 1, 0, 1 gives 3, one past the last kept
  // row.
  iwork[3 * n] = count;
}

}  // namespace

void DummyLinearVar1(int first, double* A, int start, int end, int n, int* iwork) {
  if (first) markRows(A, start, end, n, iwork, nullptr);
  // Without first the marks of the earlier call are reused, which keeps the row layout the same
  // between selections.
  if (iwork[3 * n] < end) compressRows(A, start, end, n, iwork + 3 * n + 1, nullptr);
}

void DummyLinearVar1a(int first, double* A, int start, int end, int n, int* iwork, double* vec, double* change) {
  if (first) markRows(A, start, end, n, iwork, change);
  if (iwork[3 * n] < end) compressRows(A, start, end, n, iwork + 3 * n + 1, vec);
}

namespace {

// Rows count .. n-1 of A := the columns of P; residual there := states.
void appendSelectionRows(double* A, double* residual, int count, int n, const double* P, const double* states) {
  for (int e = 0; e < n - count; ++e) {
    for (int j = 0; j < n; ++j) A[(count + e) + (ptrdiff_t)j * n] = P[j + (ptrdiff_t)e * n];
    residual[count + e] = states[e];
  }
}

void selectedStates(const double* P, const double* x, int s, int n, double* states) {
  for (int e = 0; e < s; ++e) {
    double v = 0.0;
    for (int j = 0; j < n; ++j) v += P[j + (ptrdiff_t)e * n] * x[j];
    states[e] = v;
  }
}

}  // namespace

void DummyLinearVar2a(double* A, double* work, double* residual, int, int, int n, int* iwork, double* P,
                      const double* x, double* states) {
  const int count = iwork[3 * n];
  // Needs the rows already compressed, as only the first count rows are factorized and those from
  // count on are overwritten.
  ComputeP(A, work, count, count, n, iwork, P);
  selectedStates(P, x, n - count, n, states);
  appendSelectionRows(A, residual, count, n, P, states);
}

void DummyLinearVar2b(double* A, double* work, double* residual, int, int, int n, int* iwork, double* P,
                      const double*, const double* states) {
  const int count = iwork[3 * n];
  // Only requests an event. P and states are used as they stand, so the system keeps its form
  // until the selection is recomputed.
  if (CheckP(A, work, count, n, iwork, P)) getBasicIQuillrunStruct()[QIN_I_STATE_EVENT_REQUEST] = 1;
  appendSelectionRows(A, residual, count, n, P, states);
}

void DummyLinearVar2c(double* A, double* work, double* residual, int start, int end, int n, int* iwork, double* P,
                      const double* x, double* states, double* change) {
  const int rows = end - start;
  const int* marks = iwork + 3 * n + 1;
  int c = start;
  for (int i = 0; i < rows; ++i) {
    // Tracks the compressed place of row i: c - 1 is its index in A and residual once the empty
    // rows are gone.
    c += marks[i] ? 1 : 0;
    if (change[i] == 0.0) continue;
    double p = 0.0;
    for (int k = 0; k < n; ++k) p += A[(c - 1) + (ptrdiff_t)k * n] * x[k];
    if (p == 0.0) change[i] = 0.0;
    change[rows + i] = p;
    // Makes the newly active row hold at the present x. A product of exactly zero needs no jump,
    // so its flag was cleared.
    residual[c - 1] = p;
  }
  DummyLinearVar2a(A, work, residual, start, end, n, iwork, P, x, states);
}

}  // extern "C"
