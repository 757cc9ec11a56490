/* Numerics of dynamic state selection: m constraints tie n state candidates
 * together and n - m of them are integrated as states.  The choice follows
 * LU factorizations of the scaled transposed constraint Jacobian whose pivot
 * search prefers the current selection (flagged magnitudes count 0.9), and a
 * complete-pivoting variant selects equations and unknowns of redundant
 * linear systems.
 *
 * Matrices are column-major.  Names ending in an underscore take every
 * argument by address and count from 1; the others take sizes by value and
 * count from 0.
 *
 * Integer work of a selection (3n + 1 + rows ints): [0, n) row pivots of the
 * last factorization (LAPACK interchange form), [n, 2n) preference flags,
 * [2n, 3n) trial pivots, [3n] the row count after compression, then one mark
 * per constraint row.
 * Integer work of the full variant (k the largest number of pivots): row
 * pivots [0, k), column pivots [k, 2k), row flags [2k, 2k + R), column flags
 * [2k + R, 2k + R + C), trial row and column pivots (k each).
 * Selection words (R equations, then C unknowns): QIL_SEL_* bits. */
#ifndef QIL_STATESELECT_H
#define QIL_STATESELECT_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QIL_SEL_NOW = 1,           /* selected (a pivot) now */
  QIL_SEL_BEFORE = 2,        /* selected at the previous computation */
  QIL_SEL_COMPUTED = 4,      /* computed at least once */
  QIL_SEL_CHANGED = 8,       /* the selection of this item changed */
  QIL_SEL_COUNT_CHANGED = 0x10 /* the number of selected items changed too */
};

/* work(j, i) = J(i, j) / nominal(j) (J: m x n with leading dimension n,
 * work: n x m), each row then divided by 1 + its 1-norm; without nominal
 * values a plain transposed copy. */
void CopyOrigToScaledNew(const double* J, double* work, int m, int n, const double* nominal);
/* Flags (1 = was a state) of n candidates from the m pivots of the last
 * factorization; none when pivots[0] is 0. */
void findPhyst(int m, int n, const int* pivots, int* flags);
void findPFullhyst(int unused, int K, int C, int k, const int* rowPivots, const int* colPivots, int* rowFlags,
                   int* colFlags);

/* dgetf2 / dgetrf with the preference flags (null: none) */
void dgetf2Dummy_(const int* m, const int* n, double* A, const int* lda, int* ipiv, int* flags, int* info);
void dgetrfDummy_(const int* m, const int* n, double* A, const int* lda, int* ipiv, int* flags, int* info);
/* k steps of LU with complete pivoting; columns above nc stay out while the
 * step is at most nc; after the first nr steps a pivot needs magnitude
 * above 1e-8. */
void dgeff2Dummy_(const int* m, const int* n, const int* nc, const int* nr, const int* k, double* A,
                  const int* lda, int* rowPivots, int* colPivots, int* rowFlags, int* colFlags, int* info);

/* New selection and selection matrix P (n x (n - m)); P unchanged when the
 * Jacobian is singular.  work: n*m doubles. */
void ComputeP2(const double* J, double* work, int m, int a, int n, int* iwork, double* P, const double* nominal);
void ComputeP(const double* J, double* work, int m, int a, int n, int* iwork, double* P);
/* 1 when the selection must change, else 0 (always 0 inside a Jacobian). */
int CheckP2(const double* J, double* work, int m, int n, int* iwork, const double* P, const double* nominal);
int CheckP(const double* J, double* work, int m, int n, int* iwork, const double* P);

/* Full-pivoting selection of a redundant linear system of R equations and
 * C unknowns (J with leading dimension ldJ); answers the rank.  P (C x
 * (C - rank), or null) selects the non-pivot unknowns, Ptx = P'x. */
int ComputePfull3(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
                  int* selection, double* P, const double* x, double* Ptx);
int ComputePfull(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
                 int* selection, double* P, const double* x, double* Ptx);
int CheckPfull3(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
                const int* selection);
int CheckPfull(const double* J, double* work, int ldJ, int R, int C, int ns, int k, int nc, int* iwork,
               const int* selection);

/* count x count Jacobian: the selected equation rows of J, then unit rows of
 * the unknowns not selected (flags: m equation words, then the unknowns). */
void CreateJacFull1(const double* J, int ldJ, double* out, int ldOut, int m, int count, const int* flags);
void CreateJacFull(const double* J, int ldJ, double* out, int m, int count, const int* flags);
/* The same in place, with the right-hand side compressed and completed from
 * fill (null: a loss of rank is an error). */
void CreateJacFullLin(double* J, double* residual, const double* fill, int ldJ, int m, int count,
                      const int* flags);
/* out = residuals of the selected equations, then V y - c (V: rows of n). */
void NonLinearRoutine(int m, int n, double* out, const int* flags, const double* residuals, const double* V,
                      const double* y, const double* c);

/* Rows start .. end-1 of A (n x n): all-zero rows are moved out of the way. */
void DummyLinearVar1(int first, double* A, int start, int end, int n, int* iwork);
/* The same, moving vec along, and on the first call the change record
 * (2 (end - start) doubles). */
void DummyLinearVar1a(int first, double* A, int start, int end, int n, int* iwork, double* vec, double* change);
/* Rows count .. n-1 of A become the selection rows, the residual there the
 * selected states (2a, 2c compute them; 2b checks the selection and takes
 * the states given). work: n*n doubles. */
void DummyLinearVar2a(double* A, double* work, double* residual, int start, int end, int n, int* iwork, double* P,
                      const double* x, double* states);
void DummyLinearVar2b(double* A, double* work, double* residual, int start, int end, int n, int* iwork, double* P,
                      const double* x, const double* states);
void DummyLinearVar2c(double* A, double* work, double* residual, int start, int end, int n, int* iwork, double* P,
                      const double* x, double* states, double* change);

#ifdef __cplusplus
}
#endif

#endif
