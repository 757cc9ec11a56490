/* Thin layer over the variable-step BDF integrator of the co-simulation.
 *
 * This is the only module that sees the integrator library's own headers;
 * everything else works with plain double arrays and the functions below.
 * A handle (`void* cvode_mem`) wraps one integrator with its context,
 * dense matrix and the blocked dense LU of dense_lu.h.
 *
 * Beyond the library's own services the layer offers:
 *  - a step hook called after every accepted internal step; a non-zero
 *    result ends the solve call as at a root (at tout when the accepted
 *    step passed it, else at the end of the step);
 *  - the largest method order used since the last (re)initialisation;
 *  - the normal task with roots found beyond tout held and returned by the
 *    next call, and the step limit counted per solve call.
 *
 * Result codes are the integrator's own flag values (QCV_*). */
#ifndef QIN_CVODE_ADAPTER_H
#define QIN_CVODE_ADAPTER_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QCV_SUCCESS = 0,
  QCV_TSTOP_RETURN = 1,
  QCV_ROOT_RETURN = 2,
  QCV_WARNING = 99,
  QCV_TOO_MUCH_WORK = -1,
  QCV_TOO_MUCH_ACC = -2,
  QCV_ERR_FAILURE = -3,
  QCV_CONV_FAILURE = -4,
  QCV_LSETUP_FAIL = -6,
  QCV_LSOLVE_FAIL = -7,
  QCV_RHSFUNC_FAIL = -8,
  QCV_RTFUNC_FAIL = -12,
  QCV_MEM_FAIL = -20,
  QCV_MEM_NULL = -21,
  QCV_ILL_INPUT = -22,
  QCV_BAD_T = -25,
  QCV_TOO_CLOSE = -27,
  /* the layer's own: steps in a row that left the time where it was (a
   * step size below the resolution of the time); not reported by the layer */
  QCV_NO_PROGRESS = -100
};

/* Callbacks.  `y` is the integrator's storage of the states at time t;
 * the user data is the pointer given to qcvSetUserData. */
typedef int (*QcvRhsFn)(double t, double* y, double* ydot, void* user);
typedef int (*QcvRootFn)(double t, double* y, double* gout, void* user);
typedef int (*QcvEwtFn)(const double* y, double* ewt, long n, void* user);
/* Dense Jacobian: J is column-major n x n with leading dimension n, zeroed
 * before the call; tmp1..tmp3 are n-element work arrays. */
typedef int (*QcvDenseJacFn)(long n, double t, double* y, const double* fy, double* J, void* user,
                             double* tmp1, double* tmp2, double* tmp3);
typedef int (*StepEventHook)(void* user);
typedef void (*QcvErrHandlerFn)(int errorCode, const char* module, const char* function, const char* message,
                                void* data);

/* Set-up: BDF with Newton iteration.  null when out of memory. */
void* qcvCreate(void);
/* y: n states; its storage stays the caller's and receives the solution. */
int qcvInit(void* cvode_mem, QcvRhsFn f, double t0, double* y, long n);
/* Restart at t0 from the current content of y. */
int qcvReInit(void* cvode_mem, double t0);
int qcvSetUserData(void* cvode_mem, void* user);
int qcvWFtolerances(void* cvode_mem, QcvEwtFn efun);
int qcvSetNonlinConvCoef(void* cvode_mem, double coefficient);
int qcvRootInit(void* cvode_mem, int nrtfn, QcvRootFn g);
/* Dense Newton matrix with the blocked LU factorisation. */
int qcvDense(void* cvode_mem, long n);
int qcvSetDenseJacFn(void* cvode_mem, QcvDenseJacFn jac);
/* The structural pattern of the Jacobian (compressed columns, 0-based rows
 * ascending per column, columnStart[n] entries), after qcvDense.  The layer
 * then factorises the Newton matrix sparse where that is faster for the
 * order, dense otherwise; the Jacobian is still handed over dense.  The
 * pattern is copied. */
int qcvSetJacobianPattern(void* cvode_mem, const int* columnStart, const int* rowIndex);
/* Order from which later patterns are factorised sparse (for
 * measurements; process-wide; 0 restores the built-in order). */
void qcvSetSparseFromOrder(long order);
/* Non-zeros of the sparse Newton matrix in use; 0 while factorising dense. */
int qcvSparseNonZeros(void* cvode_mem);
int qcvSetMaxNumSteps(void* cvode_mem, long maxSteps);
int qcvSetMaxNonlinIters(void* cvode_mem, int maxIterations);
int qcvSetMaxErrTestFails(void* cvode_mem, int maxFailures);
int qcvSetErrHandlerFn(void* cvode_mem, QcvErrHandlerFn handler, void* data);
int qcvSetInitStep(void* cvode_mem, double h);
void qcvFree(void** cvode_mem);

/* Normal task towards tout: QCV_SUCCESS at tout, QCV_ROOT_RETURN at a root
 * or a hook stop, or a failure flag; *tret the time reached, the solution
 * in the state storage.  A step size that becomes 0 or not a number (from
 * derivatives too large for the library's arithmetic) fails the call with
 * QCV_LSETUP_FAIL; QCV_NO_PROGRESS_STEPS accepted steps in a row that
 * leave the time where it was fail it with QCV_NO_PROGRESS. */
#define QCV_NO_PROGRESS_STEPS 10
int qcvSolve(void* cvode_mem, double tout, double* tret);

/* Queries. */
int qcvGetCurrentStep(void* cvode_mem, double* h);
int qcvGetCurrentTime(void* cvode_mem, double* t);
int qcvGetErrWeights(void* cvode_mem, double* weights);
int qcvGetNumRhsEvals(void* cvode_mem, long* count);
int qcvGetNumNonlinSolvIters(void* cvode_mem, long* count);
int qcvGetNumNonlinSolvConvFails(void* cvode_mem, long* count);
int qcvGetNumGEvals(void* cvode_mem, long* count);
int qcvGetNumSteps(void* cvode_mem, long* count);
int qcvGetNumJacEvals(void* cvode_mem, long* count);
/* Newton-matrix set-ups (each one factorisation). */
int qcvGetNumLinSolvSetups(void* cvode_mem, long* count);
int qcvGetTolScaleFactor(void* cvode_mem, double* factor);
/* Name of a flag value (the layer's own ones included); the caller frees it. */
char* qcvGetReturnFlagName(long flag);

/* Additions to the integrator's interface. */
int CVodeStepRootInit(void* cvode_mem, StepEventHook hook);
int CVodeGetMaxOrder(void* cvode_mem, int* order);
/* Re-initialisation and release hooks of an attached sparse solver (none
 * is ever attached: both answer 0). */
int CVodeReInitSuperLUMT(void* cvode_mem);
int CVodeFreeSuperLUMTGlobalData(void* cvode_mem);

#ifdef __cplusplus
}
#endif

#endif
