/* Prototypes of the LAPACK and BLAS routines the solvers call (Fortran
 * calling convention: every argument by address, column-major matrices,
 * hidden text lengths appended as size_t). */
#ifndef QIL_LAPACK_H
#define QIL_LAPACK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the dense solver building blocks: equilibration, LU with a condition estimate, and
   orthogonal factorization for matrices that may lack full rank. dgeequ_ finds the scale factors
   that dlaqge_ applies; dgetrf_ then overwrites the matrix with the factors that dgecon_ and
   dgetrs_ read. dlange_ has to run before dgetrf_, because dgecon_ needs the norm of the
   unfactored matrix. */
void dgeequ_(const int* m, const int* n, const double* a, const int* lda, double* r, double* c,
             double* rowcnd, double* colcnd, double* amax, int* info);
/* equed reports what was applied: N nothing, R rows, C columns, B both. For an untransposed
   system, R or B means the right-hand side must be multiplied by r before solving, and C or B
   means the solution must be multiplied by c afterwards. */
void dlaqge_(const int* m, const int* n, double* a, const int* lda, const double* r, const double* c,
             const double* rowcnd, const double* colcnd, const double* amax, char* equed, size_t lequed);
/* A positive info is the index of an exactly zero pivot; solving with those factors would divide
   by zero. */
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda, double* work,
               size_t lnorm);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, size_t lnorm);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, size_t ltrans);
/* jpvt is also input: a nonzero entry moves that column to the front, so it must hold zeros for
   free pivoting. */
void dgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             int* info);
void dlaic1_(const int* job, const int* j, const double* x, const double* sest, const double* w,
             const double* gamma, double* sestpr, double* s, double* c);
void dtzrqf_(const int* m, const int* n, double* a, const int* lda, double* tau, int* info);
void dorm2r_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, int* info,
             size_t lside, size_t ltrans);
void dlatzm_(const char* side, const int* m, const int* n, const double* v, const int* incv,
             const double* tau, double* c1, double* c2, const int* ldc, double* work, size_t lside);

void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y, const int* incy,
            size_t ltrans);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b, const int* ldb,
            size_t lside, size_t luplo, size_t ltransa, size_t ldiag);
double dasum_(const int* n, const double* x, const int* incx);
int idamax_(const int* n, const double* x, const int* incx);

#ifdef __cplusplus
}
#endif

#endif
