/* The working routines of the BDF residual integrators: consistent initial
 * derivative, one step, the iteration matrix and its solve, and the inline
 * variants.  Arguments by address; answers 0, or 1 when a callback (or a
 * routine called) aborted. */
#ifndef DASSL_H
#define DASSL_H

#include "dassl_shared.h"

#ifdef __cplusplus
extern "C" {
#endif

int rpdaz7_(int* neq, double* delta, double* wm, int* iwm);
int rpdaz8_(int* neq, double* x, double* y, double* yprime, double* delta, double* cj, double* h, int* ier,
            double* wt, double* e, double* wm, int* iwm, int* triple, IntegratorResidual res, int* ires,
            double* uround, IntegratorDaeJacobian jac, double* rpar, int* ipar, int* ntemp);
int rpdaz3_(double* x, double* y, double* yprime, int* neq, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* wt, int* idid, double* rpar, int* ipar, double* phi,
            double* delta, double* e, double* wm, int* iwm, double* hmin, double* uround, int* nonneg, int* ntemp);
int rpdaz5_(double* x, double* y, double* yprime, int* neq, int* triple, IntegratorResidual res,
            IntegratorDaeJacobian jac, double* h, double* hused, double* wt, int* jstart, int* idid, double* rpar,
            int* ipar, double* phi, double* delta, double* e, double* wm, int* iwm, double* alpha, double* beta,
            double* gamma, double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s,
            double* hmin, double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* nonneg,
            int* ntemp);

/* Inline variants: CJ and CJOLD hold c' = 1/CJ and 1/CJOLD. */
int d_rpdaz7__(int* neq, double* delta, double* wm, int* iwm);
int d_rpdaz8__(int* neq, int* nx, double* x, double* y, double* yprime, double* delta, double* cj, double* h,
               int* ier, double* wt, double* e, double* wm, int* iwm, int* triple, IntegratorResidual res, int* ires,
               double* uround, IntegratorDaeJacobian jac, double* rpar, int* ipar, int* ntemp);
int d_rpdaz5__(double* x, double* y, double* yprime, int* neq, int* nx, int* inlineMode, double* area,
               int* areaLength, int* triple, IntegratorResidual res, IntegratorInline resInline,
               IntegratorDaeJacobian jac, double* h, double* hused, double* wt, int* jstart, int* idid, double* rpar,
               int* ipar, double* phi, double* delta, double* e, double* wm, int* iwm, double* alpha, double* beta,
               double* gamma, double* psi, double* sigma, double* cj, double* cjold, double* hold, double* s,
               double* hmin, double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns, int* nonneg,
               int* ntemp);

/* Model-side corrector of the inline protocol (reverse communication).
 * The model calls it with the iteration variables V (n) and their
 * residuals R (n) just evaluated, starting a pass with *request = 0; it
 * answers *request = 1 when it wants R at the V it left (a perturbed point
 * for a matrix column, or the next iterate), and 0 when the pass is over
 * with the block's status (0 converged, 1 not, 3 zero pivot), S, CJOLD'
 * and JCALC written.  The model owns PD (n x n), IPVT (n) and STATE (5);
 * the area's work places hold the base point. */
int rpdazi_(int* n, double* v, double* r, double* area, double* pd, int* ipvt, double* state, int* request);

#ifdef __cplusplus
}
#endif

#endif
