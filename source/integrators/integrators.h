/* Standalone integration methods: the common calling convention, the
 * integrator context through which the drivers reach the kernel, and the
 * driver entries.
 *
 * Every argument is passed by address, arrays are column-major and the
 * words named below count from 1 in the method descriptions; the index
 * constants here are 0-based.  A driver answers 0 when it returns normally
 * (the outcome is in IDID) and 1 after an error that it reported through
 * the context (an input error) or a callback that asked to abort; it then
 * has set INFO(1) to -1.  The drivers keep everything they need between
 * calls in DUM, IDUM, INFO, the parameter and counter blocks and the
 * context's fields; they allocate nothing. */
#ifndef INTEGRATORS_H
#define INTEGRATORS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Lengths of the option array and the two blocks. */
enum {
  kIntegratorInfoLength = 25,
  kIntegratorParameterLength = 15,
  kIntegratorCounterLength = 16,
};

/* INFO elements (0-based index of INFO(n) is n - 1). */
enum {
  kInfoStart = 0,          /* INFO(1): 0 first call, 1 continuation, -1 refused */
  kInfoVectorTol = 1,      /* INFO(2): vector tolerances */
  kInfoOneStep = 2,        /* INFO(3): return after every step */
  kInfoUseTstop = 3,       /* INFO(4): never step past TSTOP */
  kInfoUserJacobian = 4,   /* INFO(5): the model's Jacobian instead of differences */
  kInfoBanded = 5,         /* INFO(6) */
  kInfoHmaxGiven = 6,      /* INFO(7): HMAX given (fixed-step methods: the step) */
  kInfoH0Given = 7,        /* INFO(8) */
  kInfoMaxordGiven = 8,    /* INFO(9): MAXORD given (fixed-step methods: the order) */
  kInfoStiffVariant = 15,  /* INFO(16) */
  kInfoIteration = 16,     /* INFO(17) */
  kInfoStepEvents = 17,    /* INFO(18): step-event query after every accepted step */
  kInfoHminGiven = 18,     /* INFO(19) */
  kInfoLoopWord = 19,      /* INFO(20): read by the loop */
  kInfoGridSteps = 20,     /* INFO(21): fixed-step grid steps since the run start */
};

/* Parameter block words (0-based). */
enum {
  kParTstop = 0,
  kParHmax = 1,
  kParH0 = 2,
  kParHu = 3,        /* last step size used */
  kParH = 4,         /* step size for the next step */
  kParWord6 = 5,     /* driver-specific (tolerance factor) */
  kParTcur = 6,      /* time reached by the last step */
  kParWord8 = 7,
  kParHminUsed = 8,  /* smallest step of the last call */
  kParHmaxUsed = 9,  /* largest step of the last call */
  kParHmin = 14,
};

/* Counter block words (0-based). */
enum {
  kCntMl = 0,
  kCntMu = 1,
  kCntMaxord = 2,
  kCntMaxord2 = 3,
  kCntOrderUsed = 4,   /* order of the last step */
  kCntOrderNext = 5,   /* order of the next step */
  kCntEvaluations = 6, /* driver-specific: derivative evaluations */
  kCntRoots = 7,       /* crossing-function evaluations */
  kCntJacobians = 8,
  kCntWord10 = 9,      /* driver-specific (LU decompositions) */
  kCntSteps = 10,      /* steps of the current integration */
  kCntWord12 = 11,     /* driver-specific (component of the largest error) */
  kCntWord13 = 12,     /* driver-specific (rejected steps) */
  kCntWord14 = 13,
  kCntMethodUsed = 14, /* switching driver: method of the last step */
  kCntMethodNext = 15, /* and of the next step */
};

/* Callback information triple: evaluation level, a second word, and the
 * step-event query (1 = the call only asks whether the model wants a step
 * event; the model answers through the same word). */
enum { kTripleLevel = 0, kTripleSecond = 1, kTripleStepEvent = 2 };

/* IDID return codes. */
enum {
  kIdidStep = 1,
  kIdidTout = 2,
  kIdidInterpolated = 3,
  kIdidRoot = 4,
  kIdidStepEvent = 5,
  kIdidRootRestart = 14,
  kIdidTooManySteps = -1,
  kIdidTolTooSmall = -2,
  kIdidBadWeight = -3,
  kIdidStiff = -4,
  kIdidTooManyOutputs = -5,
  kIdidErrorTest = -6,
  kIdidCorrector = -7,
  kIdidSingular = -8,
  kIdidConvergence = -9,
  kIdidResidualRetries = -10,
  kIdidResidualFatal = -11,
  kIdidInitialDerivatives = -12,
  kIdidResidualAtMinStep = -110,
};

/* Calls in a row that may answer without advancing the time before the
 * caller gives up (the loop for every method, the Adams driver for calls
 * that only raise the tolerances). */
enum { kIntegratorNoProgressLimit = 1000 };

struct OdepackState;

/* What the extrapolation method for index-2 systems keeps between calls
 * (one method per run, so it lives beside the others' state). */
enum { kMexxColumns = 12 };
typedef struct IntegratorMexxState {
  double uround;
  double fac1, fac2, safe1, safe2, safe3;
  double hmax;
  double h;
  int k;    /* target column */
  int kc;   /* column reached */
  int kopt; /* optimal column */
  int km;   /* number of columns */
  double err;
  double errold;
  double a[kMexxColumns];  /* work numbers */
  double hh[kMexxColumns]; /* proposed step per column */
  double w[kMexxColumns];  /* work per unit step */
  int reject;
  int atov; /* a column was abandoned */
  int last; /* the step ends at TOUT */
  int itol;
  int userJacobian;
  double faccon;
  double cnold;
  int evaluations;
  int jacobians;
  long long steps; /* since the first call: climbs by one per call after the limit */
  int rejected;
  int failedIterations;
  int rejectedInRow;
} IntegratorMexxState;

/* Callback forms.  Each answers 0 on success and 1 to abort after the
 * kernel stored its error number. */
typedef int (*IntegratorRhs)(int* triple, double* t, double* y, double* yp, double* rpar, int* ipar);
typedef int (*IntegratorResidual)(int* triple, double* t, double* y, double* yp, double* delta, int* ires,
                                  double* rpar, int* ipar);
typedef int (*IntegratorMexxModel)(int* triple, int* request, double* t, double* y, double* result);
typedef int (*IntegratorInline)(int* triple, double* t, double* y, double* derivatives, double* iterationVariables,
                                int* count, int* ires);
typedef int (*IntegratorCrossing)(int* ignored, double* t, double* y, double* g, double* rpar, int* ipar);
typedef int (*IntegratorOdeJacobian)(int* triple, double* t, double* y, double* pd, int* ld, double* rpar, int* ipar);
typedef int (*IntegratorDaeJacobian)(int* triple, double* t, double* y, double* yp, double* pd, int* ld, double* cj,
                                     double* rpar, int* ipar);

/* Words of the kernel's two basic records that the drivers read or write. */
enum {
  kBasicIEventCheck = 0,  /* 2: the model checks events itself (Euler) */
  kBasicIFlags = 1,       /* bit kBasicFlagLogEvents: event logging */
  kBasicIInline = 5,      /* inline integration */
  kBasicIStepPhase = 15,  /* 1 before, 2 after the crossing check of a step */
  kBasicFlagLogEvents = 0x2,
  kBasicDDerivativeScale = 1,
  kBasicDNextTimeEvent = 2,
};

/* DASSL family: words of the integer basic record, the column-grouping
 * descriptors of the generated Jacobian tables, the sparse-solver hooks
 * and the inline corrector's parameter block. */
enum {
  kBasicIInJacobian = 3,      /* 1 while an iteration matrix is formed */
  kBasicISearchMode = 11,     /* crossing functions evaluated in search mode */
  kBasicIAcceptedRequest = 12 /* accepted-point request code of a root search */
};

/* One group of the grouped difference Jacobian: kind 0 lists for every row
 * the group's column it depends on (0: none); kind 1 a count m and m
 * entries (column, r, r rows). */
typedef struct IntegratorColumnGroup {
  int kind;
  const int* data;
} IntegratorColumnGroup;

/* A sparse linear solver behind the iteration matrix (its handle is
 * always null in this kernel).  Non-zero answers are failures. */
typedef int (*IntegratorSparseDaeJacobian)(int* triple, double* t, double* y, double* yp, double* values, int* rows,
                                           int* columns, int* nnz, double* cj, double* rpar, int* ipar);
typedef struct IntegratorSparseSolver {
  void* handle;
  int setupPending;     /* one-shot: initialise the solver */
  int structurePending; /* one-shot: set the analytic structure */
  int (*solve)(void* handle, double* b, int transpose);
  int (*init)(void* handle);
  int (*factorize)(void* handle);
  int (*resetStructure)(void* handle);
  int (*setGroup)(void* handle, int group, const double* ySaved, const double* y, const double* delta,
                  const double* e, double scale);
  int (*shift)(void* handle, double shift);
  int (*nonZeros)(void* handle);
  int (*analyticPointers)(void* handle, double** values, int** rows, int** columns);
  int (*setAnalyticStructure)(void* handle);
  int (*setAnalyticValues)(void* handle);
  IntegratorSparseDaeJacobian jacobian;
} IntegratorSparseSolver;

/* The block through which the inline step hands its corrector to the
 * model; positions are 1-based into the inline area. */
typedef struct IntegratorInlineBlock {
  double cjold; /* c'old = 1/CJOLD (in/out) */
  double s;     /* convergence-rate estimate (in/out) */
  double h;
  double alphas;
  double uround;
  int neq;
  int nx;
  int jcalc; /* in/out */
  int iterationLimit;
  int ntemp;
  int status; /* out: -1 when handed over; 0 converged, 1 not, 2 singular */
  int historyPos;
  int coefficientPos;
  int weightPos;
  int correctionPos;
  int singularCount; /* singular matrices in a row within one step call */
  int workPos1;
  int workPos2;
} IntegratorInlineBlock;

/* What the drivers touch of the kernel besides their arguments.  The
 * kernel fills one per simulator and makes it current; tests fill it by
 * hand.  Every hook may be null: a null hook does nothing (a null
 * step-event check leaves the query word as it is). */
typedef struct IntegratorContext {
  void* owner; /* first argument of every hook */

  /* The driver error routine: text number of the driver table with the
   * values for its %e and %d places in order, and the routine raising it. */
  void (*reportError)(void* owner, const char* routine, int text, const double* reals, int nReals, const int* ints,
                      int nInts);
  /* Names a failing routine (6 upper-case characters). */
  void (*failingRoutine)(void* owner, const char* routine);

  /* Model hooks: keep the previous outputs, pre-value bookkeeping at an
   * accepted point (ODE and DAE form), the accepted-step query without a
   * model evaluation, and the crossing functions. */
  void (*storePrevOutputFMI)(void* owner, double t);
  void (*initializeData2)(void* owner, double t);
  void (*initializeData3)(void* owner, double t);
  int (*checkStepEvent)(void* owner, int* triple);
  IntegratorCrossing crossing;

  /* Step-size diagnostics: one report per step. */
  void (*updateErrCount)(void* owner, int order, int status, int n, const double* weight, const double* error,
                         int divide, double t, double h, double errorNorm, double factor);
  /* Crossing diagnostics (g 1-based of nz entries; a null jroot uses the
   * root marks; a null nextTime means no time event). */
  int (*bifurcationInitializeScales)(void* owner, int nz, const double* g, double t);
  void (*bifurcationUpdateScales)(void* owner, int nz, const double* g, double t);
  void (*bifurcationJRoot)(void* owner, int index, int nz);
  int (*bifurcationIsApproaching)(void* owner, int nz, const double* g1, const double* g2, const int* jroot,
                                  const double* nextTime, double t1, double t2);

  /* The two basic records (null: the kernel has none). */
  int* basicI;
  double* basicD;

  int fmiMode;                 /* set: keep the previous outputs before output points */
  int ny;                      /* number of model outputs */
  int fixedStepQueryMark;      /* 1 after the fixed-step driver's step-event query */
  int timeEventState;          /* the loop's time-event state */
  double nextTimeEvent;        /* the loop's next time event */
  double timeEventBound;       /* and its bound */
  int stageReinit;             /* re-initialisation request of the explicit pairs' stage routine */
  int multistepNoProgress;     /* calls of the Adams driver without progress */
  int multistepStalls;         /* the same, tolerance raises included */

  /* DASSL family. */
  int ftype;            /* residual form: 1 implicit DAE, otherwise f(y) - y' */
  int nDifferential;    /* leading residual components of the form f - y' */
  int groupOffset;      /* DAE offsets into jacobianCG and jacobianGC2 */
  int descriptorOffset;
  int additionalFlag2;  /* model flag 2: every component in the DAE error test */
  int algorithm;        /* the run's integration method */
  const int* jacobianCG;                    /* group count, then per group n and n columns */
  const IntegratorColumnGroup* jacobianGC2; /* row descriptor per group */
  double* jacobianCD;                       /* save vector, at least NEQ */
  IntegratorSparseSolver* sparse;           /* null: dense LINPACK */
  int slowOrderOneCount;
  int orderOneStepCount;
  int slowOrderOneFlag;
  int acceptedPointFlag; /* accepted point of a root check */
  double acceptedPointTime;
  int nextStopKind;      /* the loop's next stop (2, 3: a time event ahead) */
  double nextStopTime[2];
  IntegratorInlineBlock inlineBlock;
  /* A message line for the run log. */
  void (*message)(void* owner, const char* text);
  /* Names the iteration variables that jumped after a failed corrector. */
  void (*daeIterationVariableJump)(void* owner, int n, const double* weight, const double* delta, int divide,
                                   double t, double normDelta);

  /* Nordsieck multistep drivers: their state record (null: a static one). */
  struct OdepackState* odepack;

  /* Overdetermined BDF: consecutive singular iteration matrices (kept
   * across calls, cleared at the start of an integration). */
  int odasslSingularCount;
  IntegratorMexxState mexx;
} IntegratorContext;

/* The current context: the one made current, else a static one with every
 * hook null and every field 0. */
IntegratorContext* integratorContext(void);
/* Makes ctx current (null: the static one); answers the one it replaces. */
IntegratorContext* integratorSetContext(IntegratorContext* ctx);

/* The kernel constant record: base, unit roundoff, a large number, zero. */
typedef struct IntegratorConstants {
  double base;
  double unitRoundoff;
  double large;
  double zero;
} IntegratorConstants;
extern IntegratorConstants rpcbma_;

/* Text of driver error number (with its trailing line end), level 1 for
 * the warnings 34, 36 and 50, 2 for the others. */
const char* integratorErrorText(int number);
int integratorErrorLevel(int number);
/* Writes the text of number with its %e and %d places filled from the two
 * lists in order ("C" locale); a number outside 1 to 50 gives the
 * no-text line with the number.  Answers the length it wanted. */
int integratorFormatError(char* buffer, int size, int number, const double* reals, int nReals, const int* ints,
                          int nInts);

/* Fixed-step Euler and Runge-Kutta methods of orders 1 to 4. */
int rpdof1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* par, int* cnt,
            int* idid, double* dum, int* ldum, double* rpar, int* ipar, double* g, double* gPrevious, int* nz,
            int* crossingEvaluations, double* tstart);

/* Explicit Runge-Kutta pair of orders 5(4), seven stages. */
int rpdol1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar);

/* Explicit Runge-Kutta pair of orders 8(7), thirteen stages. */
int rpdom1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar);

/* Variable-order Adams predictor-corrector of orders 1 to 12. */
int rpdoa1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar);

/* Four-stage linearly implicit method of order 4(3). */
int rpdor1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            IntegratorOdeJacobian jac);

/* Fixed-leading-coefficient BDF for G(t, y, y') = 0 (orders 1 to 5). */
int rpdaa1_(IntegratorResidual res, int* neq, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork,
            int* liw, double* rpar, int* ipar, IntegratorDaeJacobian jac);
/* The same with the first root of NG crossing functions (JCROSS: 1 rising,
 * -1 falling, 0 both). */
int rpdab1_(IntegratorResidual res, int* neq, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork,
            int* liw, double* rpar, int* ipar, IntegratorDaeJacobian jac, IntegratorCrossing g, int* ng,
            int* jcross, int* jroot);
/* The inline variant: sizes[0] NEQ, sizes[1] NX (leading differential
 * components); INFO(20) = 1 hands the corrector to resInline. */
int d_rpdaa1__(IntegratorResidual res, IntegratorInline resInline, int* sizes, double* t, double* y, double* yprime,
               double* tout, int* info, double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork,
               int* lrw, int* iwork, int* liw, double* rpar, int* ipar, IntegratorDaeJacobian jac);

/* BDF for NEQ residual rows in NY <= NEQ unknowns: rows 1..NY define the
 * derivatives, the NEQ - NY rows below are constraints met exactly at every
 * corrector iterate.  INFO(12) = 1 scales the rows CNT(1)..CNT(2). */
int rpdac1_(IntegratorResidual res, int* neq, int* ny, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac);
/* The same with the first root of NG crossing functions. */
int rpdad1_(IntegratorResidual res, int* neq, int* ny, double* t, double* y, double* yprime, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorDaeJacobian jac, IntegratorCrossing g, int* ng, int* jcross, int* jroot);
/* Half-explicit midpoint extrapolation for index-2 systems; sizes: NX
 * states, NL multipliers, NU projection unknowns (Y has NX + NL + NU). */
int rpdae1_(IntegratorMexxModel model, int* sizes, double* t, double* y, double* yp, double* tout, int* info,
            double* rtol, double* atol, double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw,
            double* rpar, int* ipar, IntegratorOdeJacobian jac);

/* Adams or BDF multistep method on a Nordsieck history (INFO(16), INFO(17)
 * select method and iteration). */
int rpdob1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw, double* rpar, int* ipar,
            IntegratorOdeJacobian jac);

/* The same with automatic Adams/BDF switching and root finding on NG
 * crossing functions. */
int rpdoc1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol, double* atol,
            double* par, int* cnt, int* idid, double* rwork, int* lrw, int* iwork, int* liw, double* rpar, int* ipar,
            IntegratorOdeJacobian jac, IntegratorCrossing g, int* ng, int* jcross, int* jroot);

#ifdef __cplusplus
}
#endif

#endif
