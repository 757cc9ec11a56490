/* Dense LU factorisation with partial pivoting (column-major, leading
 * dimension n, 1-based pivot rows as in the LAPACK routines). */
#ifndef QIN_DENSE_LU_H
#define QIN_DENSE_LU_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Doubles of work space the factorisation of order n needs. */
size_t qinDenseLuWorkSize(int n);
/* 0, or k > 0 when the k-th pivot is exactly zero (the factorisation is
 * completed, as the LAPACK routine does). */
int qinDenseLuFactor(int n, double* a, int* pivots, double* work);
/* Solves with the factors in place of b. */
void qinDenseLuSolve(int n, const double* lu, const int* pivots, double* b);
/* The factorisation without processor-specific code (for comparisons:
 * every processor gets the same factors). */
int qinDenseLuFactorBaseline(int n, double* a, int* pivots, double* work);

#ifdef __cplusplus
}
#endif

#endif
