/* Working routines of the overdetermined BDF integrator: one step, the
 * corrector, the NEQ x NY iteration matrix and the block-elimination solve.
 * Arguments by address; answers 0, or 1 when a callback aborted.
 *
 * WM holds NEQ scratch, A1 (NY x NY, then its LU), A2 (M x NY), X =
 * A1^-1 A2' (NY x M), the NEQ row norms and the Schur matrix A2 A1^-1 A2'
 * (M x M, then its LU), M = NEQ - NY.  IWORK holds the row-scaling range
 * in words 1 and 2, MAXORD in 3, the counters in 11 to 15 and the pivots
 * (NY for A1, then M) from word 23. */
#ifndef ODASSL_H
#define ODASSL_H

#include "dassl_shared.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One step from X with H.  ROWSCALE: INFO(12). */
int rpdac2_(double* x, double* y, double* yprime, int* neq, int* ny, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* wt, int* jstart, int* idid, double* rpar, int* ipar,
            double* phi, double* delta, double* e, double* wm, int* iwork, double* alpha, double* beta, double* gamma,
            double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s, double* hmin,
            double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* rowscale);
/* The step of the root-finding driver (the same step on its layout). */
int rpdad2_(double* x, double* y, double* yprime, int* neq, int* ny, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* wt, int* jstart, int* idid, double* rpar, int* ipar,
            double* phi, double* delta, double* e, double* wm, int* iwork, double* alpha, double* beta, double* gamma,
            double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s, double* hmin,
            double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* rowscale);

/* Modified Newton corrector at X from the prediction in Y, YPRIME.
 * ICONV: 0 converged (when IRES = 0), 1 not converged, 2 singular matrix,
 * 3 the third singular matrix in a row.  NRE, NJE: the counters. */
int rpdac3_(int* neq, int* ny, int* m, int* ldm, double* x, double* y, double* yprime, double* rpar, int* ipar,
            int* jcalc, double* h, double* cj, double* cjold, double* uround, int* nre, int* nje, int* maxit,
            int* triple, IntegratorResidual res, double* wt, int* mtype, int* rowscale, int* first, int* last,
            double* e, double* delta, double* wm, int* ipvt, int* iconv, int* ires);

/* Iteration matrix by differences around (X, Y, YPRIME) with the residual
 * DELTA there, its row scaling, the LU of A1, X and the Schur LU.  IER
 * non-zero: a zero pivot or a vanishing scaled row. */
int rpdac4_(int* neq, int* ny, double* x, double* y, double* yprime, double* delta, double* cj, double* h, double* wt,
            double* uround, int* triple, IntegratorResidual res, int* rowscale, int* first, int* last, double* wm,
            int* ipvt, int* ier, int* ires, double* rpar, int* ipar);

/* Solves the corrector equation with the factors in WM: on return D(1..NY)
 * holds x with A2 x = d2 and A1 x - d1 in the range of A2'. */
void odasslSolve(int neq, int ny, double* wm, const int* ipvt, double* d);

#ifdef __cplusplus
}
#endif

#endif
