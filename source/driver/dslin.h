/* Linearisation of the model at the point of the initial-value table, and
 * the fixed-point evaluations it uses. */
#ifndef QIN_DSLIN_H
#define QIN_DSLIN_H

#include "quillrun.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Perturbation of one variable: mode 1 a central difference over step,
 * mode 0 a one-sided difference with the signed step. */
typedef struct AquillrunLinearScale {
  int mode;
  double step;
} AquillrunLinearScale;
AquillrunLinearScale aquillrunGetLinearScale(double minimum, double maximum, double nominal, double value,
                                             double relativeStep);

/* Derivatives into xd and outputs into y at the states x and inputs u (the
 * current time, level 0); 1 after "error when evaluating model.\n". */
int dsEvaluateModel1(double* x, double* u, double* xd, double* y);
/* The analytic [A B; C D] ((nx + ny) x (nx + nu), column-major) at x, u;
 * 0 when the model filled it. */
int dsEvaluateModelJacobian(double* x, double* u, double* abcd, int nx, int nu, int ny);

/* Test hook: the two evaluations dsLin uses in place of the above; null
 * restores them. */
typedef int (*DsLinEvaluate)(double* x, double* u, double* xd, double* y);
typedef int (*DsLinJacobian)(double* x, double* u, double* abcd, int nx, int nu, int ny);
void dsLinSetEvaluators(DsLinEvaluate model, DsLinJacobian matrix);

/* dsLin (quillrun.h): the matrices A, B, C, D into lin; 0 on success. */

#ifdef __cplusplus
}
#endif

#endif
