/* Equation solvers: the reverse-communication nonlinear-system driver, the
 * trust-region (dogleg) nonlinear solver with its kernels and reports, and
 * the dense linear-system solver.
 *
 * Calling styles: the newer nonlinear entries (qilnon8_, qilnl_WithNominal2)
 * take ints and doubles by value and arrays by address; the older entries,
 * the kernels and the linear solvers take every argument by address.
 * Matrices are column-major, indices count from 1 where they are stored. */
#ifndef QILF_H
#define QILF_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- nonlinear solver state ----------------------------------------------
 * Kept by the caller between the calls of one system: these 20 ints,
 * followed by n column-pivot indices (20 + n ints in all). */
typedef struct NonlinearSolverState {
  int nfev;       /* residual evaluations of the current solve; -1 operator abort */
  int njev;       /* Jacobians supplied by the caller */
  int scratch2;
  int iter;       /* iteration number, 1 at the first step */
  int reserved4;
  int scratch5;   /* diagnostic: 1 after an operator abort */
  int reserved6;
  int scratch7;   /* diagnostic: the residual is scaled */
  int ncfail;
  int ncsuc;
  int nslow1;
  int nslow2;
  int fdStatus;   /* difference Jacobian: 0 idle/complete, 1 requested, 2 failed */
  int initialJacobianPending;
  int jeval;
  int sing;
  int fdColumn;
  int fdPhase;    /* 0 forward, 1 backward of a central difference, 2 backward after a failure */
  int retryIndex; /* 0 none, -1 used up, 1..n variable currently moved */
  int scalarFlags;
} NonlinearSolverState;

static inline int* qilStatePivots(NonlinearSolverState* s) { return (int*)(s + 1); }

/* bits of scalarFlags (n = 1) */
enum {
  QIL_SCALAR_NEGATIVE = 1,    /* a point with negative residual is known */
  QIL_SCALAR_POSITIVE = 2,    /* a point with positive residual is known */
  QIL_SCALAR_BISECTION = 4,   /* the pending trial point is a bisection point */
  QIL_SCALAR_SIGN_KNOWN = 8,  /* the sign of the derivative has been recorded */
  QIL_SCALAR_SIGN_POS = 0x10, /* the recorded derivative is positive */
  QIL_SCALAR_TINY_END = 0x40  /* the last bisection step went to an end of a tiny interval */
};

/* What a generated nonlinear-system block passes to qilnon8_; the block may
   keep one for the calls of a solve (the driver only reads it). */
typedef struct NonlinearSystemDescriptor {
  double* reservedJacobian; /* zero */
  double* reservedResidual; /* zero */
  int reservedLength;       /* zero */
  int* info;                /* termination code; 10 while running */
  double* work;             /* work array, n(n+15)/2 + 20 doubles */
  int workLength;
  NonlinearSolverState* state;
  int options;              /* flags word of the BasicIQuillrunStruct */
  int inJacobian;
  int systemNumber;         /* 1 .. systemCapacity */
  int* residualCounts;      /* QNLfunc */
  int* jacobianCounts;      /* QNLjac */
  int systemCapacity;       /* QNLmax */
  const char* const* names; /* n texts or null */
  const double* nominals;   /* n values > 0 or null */
  int* failed;              /* 1 not solved, 2 singular in a mixed system */
  const char* tag;          /* or null */
  int phase;                /* demand code of the evaluation */
  int* firstFailureShown;   /* or null */
  int strict;
  int* stepBudget;          /* or null */
  int mixedSystem;          /* 1 inside a mixed-system solver, else -1 */
} NonlinearSystemDescriptor;

/* option bits */
enum {
  QIL_OPT_LOG_RESULTS = 0x40,
  QIL_OPT_LOG_ITERATIONS = 0x80,
  QIL_OPT_DEBUG = 0x100,
  QIL_OPT_QUIET = 0x400,
  QIL_OPT_COLLECT_TAGS = 0x20000,
  QIL_OPT_DETAILED_FAILURE = 0x40000
};

/* ---- nonlinear-system drivers --------------------------------------------- */

int qilnon8_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, const NonlinearSystemDescriptor* d);
int qilnon7_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, int* info, double* work, int workLength,
             NonlinearSolverState* state, int options, int inJacobian, int systemNumber, int* residualCounts,
             int* jacobianCounts, int systemCapacity, const char* const* names, const double* nominals,
             int* failed, const char* tag, int phase, int* firstFailureShown, int strict, int* stepBudget);
int qilnon6_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, int* info, double* work, int workLength,
             NonlinearSolverState* state, int options, int inJacobian, int systemNumber, int* residualCounts,
             int* jacobianCounts, int systemCapacity, const char* const* names, const double* nominals,
             int* failed);
int qilnon5_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, int* info, double* work, int workLength,
             NonlinearSolverState* state, int options, int systemNumber, int* residualCounts,
             int* jacobianCounts, int systemCapacity, const char* const* names, const double* nominals,
             int* failed);
int qilnon4_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
             double* tolerance2, int* info, double* work, int* workLength, NonlinearSolverState* state,
             int* options, int* systemNumber, double* time, int* residualCounts, int* jacobianCounts,
             int* systemCapacity, const char* const* names, int* failed);
int qilnon3_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
             double* tolerance2, int* info, double* work, int* workLength, NonlinearSolverState* state,
             int* options, int* systemNumber, double* time, int* residualCounts, int* jacobianCounts,
             int* systemCapacity, int* failed);
int qilnon2_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
             int* info, double* work, int* workLength, NonlinearSolverState* state, int* options,
             int* systemNumber, double* time, int* residualCounts, int* jacobianCounts, int* systemCapacity,
             int* failed);
/* The solver state of this entry is one record shared by all its callers;
 * its pivot tail is never used. */
int qilnon_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
            int* info, double* work, int* workLength, int* options, int* systemNumber, double* time,
            int* residualCounts, int* jacobianCounts, int* systemCapacity, int* failed);

/* ---- trust-region solver --------------------------------------------------- */

void qilnl_WithNominal2(int* status, int type, int n, double* x, double* fvec, double* fjac, double tol,
                        double tol2, double time, double* reservedJacobian, double* reservedResidual,
                        int reservedLength, int* info, double* work, int workLength, NonlinearSolverState* state,
                        const double* nominal, const char* const* names, int* pivots, int options,
                        int inJacobian, int strict, int* stepBudget, int* imprecise, int mixedSystem);
void qilnl_WithNominal(int* status, int type, int n, double* x, double* fvec, double* fjac, double tol,
                       double tol2, int* info, double* work, int workLength, NonlinearSolverState* state,
                       const double* nominal);
int qilnl_(int* status, int* type, int* n, double* x, double* fvec, double* fjac, double* tol, double* tol2,
           int* info, double* work, int* workLength, NonlinearSolverState* state);

/* ---- solver kernels -------------------------------------------------------- */

double dnrm2_Fast1(int n, const double* x);
void qilnl2_Fast(int m, int n, double* a, int lda, const double* v, const double* w);
void qilnl3_Fast(int m, int n, double* s, int ls, const double* u, double* v, double* w, int* sing,
                 const int* pivots);
void qilnl4_Fast(int n, const double* r, int lr, const double* diag, const double* qtb, double delta, double* x,
                 double* wa1, double* wa2, const int* pivots, int fullStep);
/* fdDoubles: saved x of the perturbed variable, step, relative step;
 * fdInts: column (1-based), phase. */
void qilnl5_Fast(int* fdStatus, int n, int rows, double* x, double* fvec, double* extraResidual, double* fjac,
                 int ldfjac, int ml, int mu, const double* nominal, double* wa1, double* wa2, double* fdDoubles,
                 int* fdInts, int central, int verbose, const char* const* names, int compareAnalytic);
void qilnl6_Fast(int m, int n, double* q, int ldq, double* wa);
void qilnl7_Fast(int m, int n, double* a, int lda, int pivot, int* ipvt, int lipvt, double* rdiag,
                 double* acnorm, double* wa, const char* const* names, const double* x, int options);

/* ---- reports --------------------------------------------------------------- */

void qilnlinf2_(int n, const double* values, const char* const* names, int indent);
void qilnlinf1_(const int* systemNumber, const int* n, const double* x, const double* residual,
                const int* residualCounts, const int* jacobianCounts, const int* systemCapacity,
                const char* const* names);
/* r points one element before the packed triangle (r[1] is R11), or null. */
int qilnlerr_(const double* time, const int* systemNumber, const int* info, const int* n, const int* type,
              const double* tolerance, const double* x, const double* residual, const int* residualCounts,
              const int* jacobianCounts, const int* systemCapacity, const char* const* names, const double* r,
              const char* tag, int phase, int options, int* firstFailureShown);

/* ---- linear systems -------------------------------------------------------
 * LinearSystemState: value & 3 = 0 nothing held, 1 LU, 2 orthogonal
 * factorization; 0x100 rows scaled, 0x200 columns scaled.
 * work: at least n*n + 6n doubles; iwork: at least 2n + 1 ints. */
void qilli5_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* x0, const double* time, const int* eventFlag, const int* flagsWord,
             double* work, int* iwork, int* state, const char* const* names, int* error, const int* relax,
             const double* residualScale, const char* tag);
void qilli4_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork,
             int* state, const char* const* names, int* error, const int* relax);
void qilli3_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork,
             int* state, const char* const* names, int* error);
void qilli2_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork,
             int* state, int* error);
int qillqr5_(const int* options, const double* A, const int* lda, const int* n, double* b, const double* x0,
             const double* tol, int* pivots, double* work, int* marks, int* state, int* info,
             const int* systemNumber, const char* const* names, const int* relax, const double* residualScale);

/* ---- older linear-system interface ----------------------------------------
 * Every argument by address; no factorization is held between calls.
 * qilres_: clears the leading n x n block of A and b (error 1 when lda < n).
 * qilsol_: LINPACK solve; error 1 with a report when A is singular to working
 * precision (b unchanged).  z: n doubles, ipvt: n ints.
 * qillqr_: options 0 LU first, 1 orthogonal at once, other: nothing solved;
 * info 0 solved, 1 minimum-norm solution, 2 rejected.  On the orthogonal path
 * A is overwritten.  work: n*n + 4n doubles; marks n ints, pivots 2n ints.
 * qilli1_: qillqr_ with tol 2.22e-9 and the reports; iwork: 3n ints.
 * qillin_: solves f(x) = 0 for an affine f from n + 1 residuals in reverse
 * communication: start with invRev < 0, evaluate the residual at the point
 * after every return with invRev != 0; work: n + n*n + 4n doubles, iwork: 3n
 * ints. */
void qilres_(double* A, const int* lda, const int* n, double* b, int* error);
void qilsol_(double* A, const int* lda, const int* n, double* b, double* z, int* ipvt, int* error);
int qillqr_(const int* options, double* A, const int* lda, const int* n, double* b, const double* tol, int* marks,
            double* work, int* pivots, int* info);
void qilli1_(const int* systemNumber, const int* options, double* A, const int* lda, const int* n, double* b,
             const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork, int* error,
             const char* tag);
void qillin_(int* invRev, const int* n, double* point, const double* residual, double* matrix, const int* lda,
             double* work, int* iwork, const double* time, const int* eventFlag, const int* flagsWord,
             const int* systemNumber, int* error, const char* tag);

/* What dlacon keeps between calls, held by the caller. */
typedef struct DlaconRecord {
  int i;
  int j;
  int iter;
  double temp;
  int jump;
  int jlast;
  double altsgn;
  double estold;
} DlaconRecord;
void dlacon_clean(const int* n, double* v, double* x, int* isgn, double* est, int* kase, DlaconRecord* record);

#ifdef __cplusplus
}
#endif

#endif
