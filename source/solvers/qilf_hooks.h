/* Hooks of the standalone driver that the solvers call.  On the FMI road
 * they stay idle: the poll answers 0 and the collectors keep nothing. */
#ifndef QILF_HOOKS_H
#define QILF_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the operator asked to stop the current nonlinear solve. */
int ds_res_int_poll_fast(int evaluations, int n, const double* x, const char* const* names, double time);
/* Keeps the tag of a system for the solver summary. */
void QinDsResCollectNonlinearEquationTags(int systems, int systemNumber, const char* tag);
/* Keeps the texts of crossing function k for the event log. */
void QinCollectCrossingExpressions(int k, const char* relationText, const char* crossingText);

#ifdef __cplusplus
}
#endif

#endif
