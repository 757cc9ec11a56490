/* Dense and band LU routines in the classic LINPACK form: every argument by
 * address, column-major storage, indices from 1.  The factors keep the
 * negated multipliers below the diagonal; ipvt(k) is the row swapped with
 * row k at step k. */
#ifndef QIL_LINPACK_H
#define QIL_LINPACK_H

#ifdef __cplusplus
extern "C" {
#endif

/* LU with partial pivoting in place; info 0, or the index of the last zero
 * pivot (a NaN pivot is not zero). */
void dgefa_(double* a, const int* lda, const int* n, int* ipvt, int* info);
/* dgefa_ plus the 1-norm estimate of the reciprocal condition number; z is
 * n doubles of work. */
void dgeco_(double* a, const int* lda, const int* n, int* ipvt, double* rcond, double* z);
/* Solves A x = b (job 0) or A' x = b (job nonzero) with the factors of
 * dgefa_/dgeco_; b becomes x. */
void dgesl_(const double* a, const int* lda, const int* n, const int* ipvt, double* b, const int* job);
/* Band LU: a(i,j) is stored in abd(i - j + ml + mu + 1, j), rows 1 .. ml of
 * abd are room for the fill-in; lda >= 2 ml + mu + 1. */
void dgbfa_(double* abd, const int* lda, const int* n, const int* ml, const int* mu, int* ipvt, int* info);
void dgbsl_(const double* abd, const int* lda, const int* n, const int* ml, const int* mu, const int* ipvt,
            double* b, const int* job);

#ifdef __cplusplus
}
#endif

#endif
