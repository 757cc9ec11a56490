/* Min-max optimisation by sequential least-squares quadratic programming,
 * in the kernel's numeric calling style.  The caller evaluates functions
 * only; gradients are difference quotients formed inside by reverse
 * communication.  The iteration state lives in the current kernel record,
 * so one optimisation runs per simulator at a time.  Failures store their
 * number and text through rperrt_. */
#ifndef RPMMOS_H
#define RPMMOS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Functions f_1..f_m of x (n): type 0 to minimise (the largest of them,
 * smoothed), 1 inequality f <= 1, 2 equality f = 1, others left out;
 * bounds xl <= x <= xu.  mode: 0 on the first call, then the value
 * returned; out 1 a new iteration started, 2 another point of the same
 * iteration, 3 a difference-quotient point (evaluate f at x each time),
 * 4 finished (converged when the rp error number is 0).  gradientMode 1
 * forward, 2 central differences; stepFactor <= 0 the default; the step of
 * x_j is stepFactor max(|x_j|, 1/typicalInverse_j).  iterations: in the
 * limit, out the number made.  w needs rpmmosWorkLength(n, m) doubles, iw
 * rpmmosIntWorkLength(n, m) ints.  Answers 0, or 1 after a failure. */
int rpmmos_(double* x, const int* n, const double* f, const int* m, const int* types, const double* acc,
            int* iterations, const double* stepFactor, double* typicalInverse, const double* xl, const double* xu,
            const int* gradientMode, const int* outputSwitch, int* mode, double* w, int* iw);

/* Work lengths of rpmmos_: the larger of 4nm + 11m + 5n^2 + 29n + 24 and
 * what the subproblem needs; 2(n + m + 1) ints. */
int64_t rpmmosWorkLength(int n, int m);
int64_t rpmmosIntWorkLength(int n, int m);

/* The SQP driver: minimises f under c_j = 0 (j <= meq), c_j >= 0 (the rest
 * of m) and xl <= x <= xu.  g holds n + 1 elements (the last is work), a is
 * la x (n + 1) (the last column is work).  mode: 0 first call, then the
 * value returned: 1 evaluate f and c at x, -1 evaluate g and a at x, 0
 * converged.  w has lw doubles (rpsls1Length), jw ljw ints
 * (m - meq + 2n + 2).  Answers 0, or 1 after a failure. */
int rpsls1_(const int* m, const int* meq, const int* la, const int* n, double* x, const double* xl, const double* xu,
            const double* f, const double* c, double* g, double* a, const double* acc, int* iterations, int* mode,
            double* w, const int64_t* lw, int* jw, const int64_t* ljw);
int64_t rpsls1Length(int m, int meq, int n);

/* The SQP body on the partitioned work area of rpsls1_; fails with the
 * published SQP's modes 2 (dimension), 3 (subproblem iteration limit),
 * 4 (incompatible), 5 (singular) or with errors 8 to 11 (mode 9). */
int rpsls2_(const int* m, const int* meq, const int* la, const int* n, double* x, const double* xl, const double* xu,
            const double* f, const double* c, double* g, double* a, const double* acc, int* mode, double* ldl,
            double* diag, double* r, double* x0, double* lagrangian, double* s, double* u, double* v, double* mu,
            double* w, int* jw);

#ifdef __cplusplus
}
#endif

#endif
