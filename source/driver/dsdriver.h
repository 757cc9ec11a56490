/* The standalone driver: the DSblock definition dialogue with its signal
 * and parameter declaration services, the option store, the registry
 * lookups and the listing, the integration method table and the begin and
 * release of a run.
 *
 * Everything lives in the current simulator object (quillrun.h): the
 * driver's own record hangs off SimulatorState.driver and is created by
 * the first driver entry that needs it.  Arguments are passed by address;
 * texts as a pointer with their length as an extra last argument, except
 * for the blo4 routines and blo3psd_, which take terminated texts. */
#ifndef QIN_DSDRIVER_H
#define QIN_DSDRIVER_H

#include <stdint.h>

#include "integrators.h"
#include "quillrun.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DS_KINDS = 7, DS_INFO = 25, DS_METHODS = 15 };

/* Signal kinds, 1-based as the block sees them. */
enum SignalKind { DS_X = 1, DS_U, DS_Y, DS_Z, DS_W, DS_D, DS_A };

typedef struct DSblockOptions {
  char blockDescription[133], blockVersion[9], blockHelp[256];
  int blockHelpKind;
  char modelDescription[133], modelVersion[9], modelHelp[256];
  int modelHelpKind;
  char modelName[256];
  int blockHelpFlag, modelHelpFlag, modelNameFlag;
  double runReals[5]; /* teps, delaym, StopTime, eveps, Tolerance */
  int runInts[4];     /* precision code, debug word, eviter, fixed-step flag */
  double experiment[8];
  int method[6];
  int stateCount;
  int64_t xScaleIndex;
  int GU, option;
  int GXD, KXD;
  int incrementFlag;
  double increment;
} DSblockOptions;

typedef struct SignalDeclarationState {
  int storage, error;
  int requiredNames[DS_KINDS], requiredElements[DS_KINDS];
  int declaredNames[DS_KINDS], declaredElements[DS_KINDS];
  int tableSize;
} SignalDeclarationState;

typedef struct ParameterDeclarationState {
  char blockName[9];
  int block, storage, error;
  int required, declared;
  int requiredElements[3], declaredElements[3]; /* DOUBLE, INTEGER, LOGICAL */
  int nString;
  int largestNdim;
} ParameterDeclarationState;

typedef struct DSblockListing {
  char name[9];
  int instantiation, modelType, stepEvents, jacobianNonZeros;
  int SIG[6];
  int DIM[16];
} DSblockListing;

/* One method row: name and the eight properties. */
typedef struct IntegrationMethod {
  const char* name;
  int iintm, iroot, iimod, iismin, iijac, iiord, iires, iifix;
} IntegrationMethod;
extern const IntegrationMethod IntegrationMethodTable[DS_METHODS + 1]; /* row 0 unused */
extern const char* const IntegrationMethodDescriptions[DS_METHODS + 1];

/* The result file of a run.  Its open flag is SimulatorState.resultFileState
 * (1 open); the two row buffers live in SimulatorState.resultBuffer. */
typedef struct ResultFile {
  Atraj* traj; /* the kernel's result trajectory */
  int nColumns;
  int* index; /* index[i], i >= 1: signal-vector position of column i */
  double* rowD;
  float* rowR;
  AmatPutFile file;
  int started, written;
  int outputRequest;  /* 0 nothing, 1 current values, 2 pre-event then current values, -1 pre-event values */
  double flushClock;  /* processor clock of the last flush in microseconds; -1 flushes the next row */
  double lastRowTime; /* time of the last row written */
} ResultFile;

/* Input signals from a trajectory file, or extrapolated from the host's
 * input derivatives (SimulatorState.inputDerivatives). */
typedef struct InputSignals {
  int loading; /* 1 while loading and after a failed load: inputs left alone */
  int nInputs;
  Atraj* traj;
  double lastExtrapolation;
  double* work;
  int64_t workLength;
} InputSignals;

typedef struct DriverState {
  DSblockOptions options;
  ResultFile result;
  InputSignals inputs;
  double timeEventPair[2]; /* the model's next time event and its bound */
  double fixedStepRate;    /* 1 / MaxFixedStep of a fixed-step method, else 0 */
  SignalDeclarationState signals;
  ParameterDeclarationState parameters;
  DSblockListing listing;
  /* definition results */
  int info[3];
  int dim[20];
  double startTime;
  int ftype;
  int stepEventEvaluation;
  int analyticJacobian;
  int jacobianNonZeros;
  int tightSteadyState;
  int nf[5]; /* higher-index group sizes, declared */
  int nfActive[5];
  int neqH;
  int nxmax, nzmax;
  /* method */
  IntegrationMethod method;
  int INFO[DS_INFO + 1];                  /* 1-based */
  double par[kIntegratorParameterLength]; /* integrator parameter block */
  int cnt[kIntegratorCounterLength];      /* integrator counter block */
  int idid;
  IntegratorContext ctx;
  int64_t ldum, lidum;
  int triple[3]; /* evaluation level, second word, step-event query */
  double lastEvaluationTime, lastCrossingTime;
  int crossReuse;
  int evaluationsOutsideJacobian;
  int groupRequest[3];
  int mexxSizes[3], idasslSizes[2];
  double statTime, statEvaluations, statStep, statOrder;
  int statCount;
  int sparse;
  /* run state of the loop (ACTION, the run stop and the end threshold are
   * the kernel's loopPhase, runStopTime and runTargetThreshold) */
  double outputInterval, runStart, nextOutput, tout, lastTout;
  int64_t tcomPosition;
  int gridCounter, stepsPerOutput, evaluationLimit, timeEventState;
  int stopWord, runResult, terminalCalled;
  double gridBase, previousInterval, realTime;
  int gridSteps, restartRequest;
  /* event flags of the current stop */
  int atOutputPoint, atEvent, timeEvent, stateEvent, stepEvent, inputEvent;
  /* time events: the next one with its bound, the model's and the inputs' */
  double nextTimeEvent, timeEventBound;
  int modelEventPending, inputEventPending, whichFirst; /* the model's event: timeEventPair */
  double inputEventTime;
  int eventPriority, loggedEvents;
  int failureCounts[14]; /* IDID -1 .. -12 at 1..12, -110 at 13, others at 0 */
  double callTime;       /* T when the driver was last called */
  int stalledCalls;      /* warnings in a row that left T where it was */
  double* gPrevious;     /* previous crossing values of the fixed-step methods */
  /* F of the run (higher-index: NF1 + ... + NF5) */
  double* F;
  /* owned copies of declared names and descriptions */
  char** texts;
  int nTexts, textCapacity;
} DriverState;

/* The driver record of the current object, created on first use; null
 * without memory. */
DriverState* dsDriver(void);
/* Frees the driver record of s. */
void dsDriverFree(SimulatorState* s);
/* The kernel's event-without-restart flag (SimulatorState.restartState):
 * non-zero once the event wrapper reported an event that needs no restart
 * (2 for -995, 1 for -993, under grid 1 or 4). */
static inline int dsEventWithoutRestart(const SimulatorState* s) { return s->restartState; }

/* The block's definition routine; the kernel's dispatcher unless replaced
 * (null restores it). */
typedef int (*DSblockDefinitionRoutine)(int* block, int* option, int* info, int* sig, int* dim, double* time, double* x,
                                        double* xd, int* err);
void dsSetDefinitionRoutine(DSblockDefinitionRoutine routine);

/* ---- definition --------------------------------------------------------------------- */
void aadcei_(const int* block, const int* storage, int* INFO, int* DIM, double* startTime, int64_t* ix0, int64_t* ixd0,
             int64_t* ixScale, double* experiment, int* method, int* GXD, int* KXD, int* IERR);
void aadccp_(const int* block, int* INFO, int* IERR);

/* ---- signal declaration ---------------------------------------------------------------- */
void aadcsb_(const int* names, const int* elements, const int* storage, int* IERR);
void aadcsc_(void);
void blo3sx_(const char* name, const char* description, int nameLength, int descriptionLength);
void blo3su_(const char* name, const char* description, int nameLength, int descriptionLength);
void blo3sy_(const char* name, const char* description, int nameLength, int descriptionLength);
void blo3sw_(const char* name, const char* description, int nameLength, int descriptionLength);
void blo3sd_(const char* name, const char* description, int nameLength, int descriptionLength);
void blo4sx_(const char* name, const char* description, int position);
void blo4su_(const char* name, const char* description, int position);
void blo4sy_(const char* name, const char* description, int position);
void blo4sw_(const char* name, const char* description, int position);
void blo4sd_(const char* name, const char* description, int position);
void blo3tz_(const char* name, const char* description, const int* ndim, const int* dims, int nameLength,
             int descriptionLength);
void blo3sa_(const char* name, const char* description, const int* kind, const int* index, const int* sign,
             int nameLength, int descriptionLength);
void blo3sb_(const char* name, const char* description, const char* target, const int* sign, int nameLength,
             int descriptionLength, int targetLength);
void blo3ta_(const char* name, const char* description, const int* ndim, const int* dims, const int* kind,
             const int* first, const int* sign, int nameLength, int descriptionLength);
void blo3co_(const double* value);
void blo3st_(const int* flags);
void aadcs1_(int* IERR);
void aadcsl_(void);
void aadcxl_(void);

/* ---- parameter declaration ------------------------------------------------------------- */
void aadcpb_(const char* name, const int* block, const int* required, const int* dims, const int* storage, int* IERR,
             int nameLength);
void aadcpc_(void);
void blo3pd_(const char* name, const char* description, int nameLength, int descriptionLength);
void blo3psd_(const char* name, const char* description);
void blo3pt_(const int* flags);
void aadcp1_(int* IERR);
void aadcpl_(void);

/* ---- option store ------------------------------------------------------------------------ */
void aadcc1_(int* IERR);
void aadcc4_(const int* count, const int64_t* xScaleIndex);
void aadcc5_(double* experiment, int* method, int* GXD, int* KXD);
void aadcc6_(int* GU, int* option);
void aadccv_(const double* reals, const int* ints);
void blosit_(int* flag, double* increment);
void blosid_(const int* type, double* value, int* IERR);
void blosii_(const int* type, int* value, int* IERR);
void aadcd1_(char* description, char* version, int descriptionLength, int versionLength);
void aadcd2_(char* description, char* version, int descriptionLength, int versionLength);
void aadch3_(char* text, int textLength);
void aadch4_(char* text, int textLength);
void aadcm2_(char* text, int* length, int* kind, int textLength);

/* ---- registry and listing ----------------------------------------------------------------- */
void aadca1_(const char* name, int* number, const char* names, const int* count, int* IERR, int nameLength,
             int entryLength);
void aadca2_(const int* number, char* name, const char* names, const int* count, int* IERR, int nameLength,
             int entryLength);
void aadca3_(const int* number, char* subroutineNames, const int* capacity, const int* count, const char* table,
             const int* namesPerBlock, int* IERR, int nameLength, int entryLength);
void aadclb_(const char* name, const int* instantiation, const int* modelType, const int* stepEvents,
             const int* jacobianNonZeros, const int* SIG, const int* DIM, int nameLength);
void aadcli_(const char* text, const int* unused, int* status, int textLength);

/* ---- method table ------------------------------------------------------------------------- */
void aads11_(const int* stiff, int* status);
void aads12_(const int* ignored, int* status);
void aads13_(int* status);
void aads14_(int* status);
void aads15_(void);
void aads16_(int64_t* position, int* status);
void aads17_(void);
void aads18_(const int* number, char* name, const int* nameFlag, int* status, int nameLength);

/* ---- model callbacks of the integrators --------------------------------------------------
 * Scaled states in (XS = X / xScale), scaled derivatives out; 0 success,
 * 1 abort after the error number 12345 was stored. */
int aadsff_(int* triple, double* T, double* Y, double* YP, double* rpar, int* ipar);
int aadsfe_(int* triple, int* request, double* T, double* Y, double* result);
int aadsfd_(int* triple, double* T, double* Y, double* YP, double* DELTA, int* IRES, double* rpar, int* ipar);
int aadsfi_(int* triple, double* T, double* Y, double* derivativePart, double* iterationVariables, int* count,
            int* IRES);
int aadsfh_(int* ignored, double* T, double* Y, double* G, double* rpar, int* ipar);
int aadsj1_(int* triple, double* T, double* Y, double* PD, int* ld, double* rpar, int* ipar);
int aadsj2_(int* triple, double* T, double* Y, double* YP, double* PD, int* ld, double* CJ, double* rpar, int* ipar);
void initializeData2(double* T);
void initializeData3(double* T);

/* ---- run set-up ------------------------------------------------------------------------------ */
void aadsb1_(const int* info, const int* dims, const double* experiment, const int* method, int* status);
void asdsbr_Signals(void);
/* Checks by item; status 2 on failure.  aadsb4_: the time grid. */
void aadsb2_(const int* item, int* status);
void aadsb3_(const int* item, int* status);
void aadsb4_(void);
void aadsb5_(const int* item, int* status);
void aadsla_(void);

/* ---- simulation loop, output points and events ----------------------------------------------
 * aadsbs_ answers 0 (write the requested rows and call again), 1 finished,
 * 2 failed, 3 ended by the model, 4 internal error. */
void aadss2_(int* answer, int* stop, const int* restartForced, const int* fmiMode);
void aadss3_(const int* inputPending, int* modelPending, const double* inputTime, double* modelEvent, int* whichFirst,
             int* timeEventState, double* nextEvent);
void CheckForSteadyState(int mode);
/* Calls the driver of the current method once; the driver's function value. */
int dsCallIntegrator(void);
/* Fills the integrator context of the current object and makes it current;
 * answers the one it replaced. */
IntegratorContext* dsEnterIntegratorContext(void);

/* ---- start-section preparation ----------------------------------------------------------- */
void aadsbj_(int* status);

/* ---- result file ----------------------------------------------------------------------------
 * ds_res_init, ds_res_write, ds_res_write2, ds_res_start, ds_res_close,
 * ds_res_close2 and lastWrittenWithin are declared with the kernel
 * (quillrun.h), ds_convertToReal too. */
/* Real-time hook of grid 5: mode 0 starts the timer (2 when it cannot),
 * any other mode advances it; the timer's answer goes to status. */
int dsshared_(const int* mode, const double* time, int* status);

/* ---- input signals -------------------------------------------------------------------------- */
int aarsa1_(const char* path, const int* ignored, const double* t0, const int* ignored2, int* status,
            const int* verbose, int* indexAbscissa);
int aarsa2_(const int* ignored, double* nextTime, int* isJump);
int aarsa3_(const int* ignored);
int aarsa4_(const int* ignored, const double* t, double* u);
void extrapolateInputs(double* u, double t);
/* aarsa_close: quillrun.h. */

/* ---- initial values ------------------------------------------------------------------------- */
typedef struct InitialValueProblem {
  int action; /* 0 evaluate, 1 nonlinear equations, 2 optimisation */
  int nTuner, nResidue, nDesired, nFunction;
  double* tuner;   /* nTuner + 1 */
  double* residue; /* nResidue + 1; read as nFunction values by the optimiser */
  double *tunerScale, *tunerWeight, *desiredTuner, *tunerMin, *tunerMax;
  double *tunerLower, *tunerUpper, *tunerOnes;
  double *fixedOutput, *residueScale;
  double *desiredOutput, *outputWeight, *outputScale;
  double **tunerPointer, **residuePointer, **desiredPointer;
  const char **tunerNames, **residueNames;
  int maxTunerNameLength, maxResidueNameLength;
  char message[504];
  double tolerance;
  double* values;    /* the block behind the double vectors */
  double** pointers; /* the block behind the three pointer arrays */
} InitialValueProblem;

int dsInitial(SimulationInput* input, int resetKinds);
/* dsInitial2: quillrun.h (input, resetKinds, keepTable). */
int dsInitialEvaluteModel(int mode, InitialValueProblem* problem);
int dsEvaluateModel1(double* x, double* u, double* xd, double* y);
int dsEvaluateModel2(double* x, double* u, double* xd, double* y, double* w, int atStart);
int dsEvaluateModelJacobian(double* x, double* u, double* abcd, int nx, int nu, int ny);
void dsInitialClose(InitialValueProblem* problem);
/* The iterative roads: nonlinear equations (action 1, falls back to the
 * optimisation itself) and optimisation (action 2); 0, 1 or -1 as
 * dsInitial2 answers. */
int dsInitialSolve(InitialValueProblem* problem);
int dsInitialOptimize(InitialValueProblem* problem);
/* The crossing functions at the current point become the previous ones. */
void dsInitialHandleEventInit(void);
/* Evaluates at the current tuners and compares the crossing functions with
 * the previous ones; *eventFlag 1 when one crossed (then one event
 * iteration follows).  Answers a failed evaluation's result, else 0. */
int dsInitialHandleEvent(int* eventFlag, InitialValueProblem* problem);
/* Reports: the table of tuners and residues (with the scaled criterion
 * when withCriterion is 1) and the whole problem record into the log. */
void dsInitialPrintTuners(int withCriterion, InitialValueProblem* problem);
void dsInitialPrint(InitialValueProblem* problem);
/* Shared by the two iterative roads: the scaled residues at the current
 * point, the debug word of blosii_ and the longest names. */
void dsInitialResidues(InitialValueProblem* problem);
int dsInitialDebugWord(void);
void dsInitialMeasureNames(InitialValueProblem* problem);

#ifdef __cplusplus
}
#endif

#endif
