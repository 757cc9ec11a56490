/* Pieces of the BDF residual integrators shared with the higher-index
 * drivers: error weights, the weighted RMS norm, interpolation of the
 * modified divided differences, and the crossing-function root check with
 * its search step.  Arguments by address, arrays indexed from 1 in the
 * descriptions. */
#ifndef DASSL_SHARED_H
#define DASSL_SHARED_H

#include "integrators.h"

#ifdef __cplusplus
extern "C" {
#endif

/* WT(i) = RTOL·|Y(i)| + ATOL (the first elements when IWT = 0). */
int rpdaz2_(int* neq, int* iwt, double* rtol, double* atol, double* y, double* wt, double* rpar, int* ipar);
/* max-scaled root-mean-square of V(i)/WT(i); 0 for N <= 0 or V = 0. */
double rpdaz6_(int* n, double* v, double* wt, double* rpar, int* ipar);
/* Y and Y' at XOUT from PHI and PSI of the step that ended at X. */
int rpdaz4_(double* x, double* xout, double* yout, double* ypout, int* neq, int* kold, double* phi, double* psi);

/* Root check: JOB 1 at the initial point, 2 at a continuation call, 3 over
 * the last step.  IRT: 0 none, -1 a root too near the initial point, 1 a
 * root at RWORK(41), 14 a root reached after a failed evaluation.  Uses
 * RWORK(41..44) (T0, TLAST, ALPHA, X2) and IWORK(16), IWORK(18..20).
 * Answers 1 when G aborted in job 1 or 2. */
int rpdab2_(int* job, int* triple, IntegratorCrossing g, int* ng, int* neq, double* tn, double* tout, double* y,
            double* yp, double* phi, double* psi, int* kold, double* g0, double* g1, double* gx, int* jcross,
            int* jroot, int* irt, double* uround, int* info3, double* rwork, int* iwork, double* rpar, int* ipar);
/* The input-check text of the tolerances (COUNT of each): 6 for a negative
 * RTOL, 7 for a negative ATOL, 8 when all are zero; 0 when they are usable. */
int rpdaToleranceText(const double* rtol, const double* atol, int count);
/* One step of the reverse-communication Illinois search on [X0, X1].
 * JFLAG: 0 start, 1 wants GX = G(X), 2 root at X, 3 zero at X1, 4 none.
 * MODE: 0 normal, 1 the last evaluation failed, 2 an earlier one did. */
int rpdab3_(int* ng, double* hmin, int* jflag, double* x0, double* x1, double* g0, double* g1, double* gx, double* x,
            int* jcross, int* jroot, int* imax, int* last, double* alpha, double* x2, double* tol, double* tout,
            int* mode);

#ifdef __cplusplus
}
#endif

#endif
