/* Machine constants and the LAPACK/BLAS argument-error handler.
 *
 * These replace the members of the same names in the LAPACK and BLAS
 * archives: every routine linked into a library uses this table, and an
 * argument error found by a routine never stops the host process. */
#ifndef QILMACH_H
#define QILMACH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Only the first character of the query is read (any case); a trailing
 * length argument, where a caller passes one, is ignored. */
double dlamch_(const char* query);
/* a + b, evaluated through memory (the companion routine of the same
 * archive member). */
double dlamc3_(const double* a, const double* b);
/* Silent: returns 0 and does nothing else. */
int xerbla_(const char* routine, const int* argument);

#ifdef __cplusplus
}
#endif

#endif
