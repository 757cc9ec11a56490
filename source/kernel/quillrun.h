/* The standalone kernel: the simulator object and its programming
 * interface, settings and values, the variable table, the error-number
 * texts, the DSblock wrappers and dispatchers, impulses, the end of a run
 * and the kernel's state copies.
 *
 * Every routine works on the current object: the one dataNoDllPtr points
 * to, or the static default object when that pointer is null.  The
 * interface operations make their object current on entry and clear the
 * pointer again on every way out.  Work blocks are held by pointer; nothing
 * depends on where the heap lies.
 *
 * The standalone driver (definition interface, run set-up, integration
 * loop, result file) provides the entries declared under "driver entries";
 * until it is linked, weak idle defaults answer success and do nothing
 * (the integration step reports the end of the simulation). */
#ifndef QIN_QUILLRUN_H
#define QIN_QUILLRUN_H

#include <limits.h>
#include <stdint.h>
#include <stdio.h>

#include "alin.h"
#include "aquillrun.h"
#include "atraj.h"
#include "qin_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- work blocks ------------------------------------------------------------------
 * The 19 blocks the kernel's state copy moves, in its order.  Each block
 * holds length + 1 elements; a null block has no copy. */
enum QuillrunBlock {
  QR_BLOCK_SIGNALS = 0, /* double: all signals (time, X, U, Y, indicators, W, XD) and the extra signals */
  QR_BLOCK_SIGNALS2,    /* double: second signal vector */
  QR_BLOCK_INTEGRATOR,  /* double: integrator work vector */
  QR_BLOCK_SCALED_X,    /* double: scaled states */
  QR_BLOCK_SCALED_XD,   /* double: scaled state derivatives */
  QR_BLOCK_TOLERANCE,   /* double: per-state tolerances */
  QR_BLOCK_TOLERANCE2,  /* double: per-state tolerances, 0 for unbounded states */
  QR_BLOCK_INT_STATES,  /* int: first integer state vector */
  QR_BLOCK_INT_STATES2, /* int: second integer state vector */
  QR_BLOCK_METHOD_INT,  /* int: integer work of the integration method */
  QR_BLOCK_METHOD_REAL, /* double: real work of the integration method */
  QR_BLOCK_X0,          /* double: start states */
  QR_BLOCK_XD0,         /* double: start derivatives */
  QR_BLOCK_XSCALE,      /* double: state scales */
  QR_BLOCK_DUSER,       /* double: work array of the wrappers (F, Y, W, QZ, basic Real record) */
  QR_BLOCK_IUSER,       /* int: dimension record and basic Integer record */
  QR_BLOCK_DP,          /* double: Real parameters (Integer and Boolean ones behind them) */
  QR_BLOCK_IP,          /* int: Integer parameters */
  QR_BLOCK_LP,          /* int: Boolean parameters */
  QR_BLOCK_COUNT
};

/* Work vectors of the difference Jacobian. */
enum { QR_JAC_WORK = 9 };

/* Element sizes of the typed work blocks, types 1..6 (index 0 unused). */
extern const int quillrunTypeSize[7];
/* Element type of each QuillrunBlock (3 double, 1 int). */
extern const int quillrunBlockType[QR_BLOCK_COUNT];

/* ---- host callbacks ------------------------------------------------------------------ */

typedef struct QuillrunCallbacks {
  int version;
  int (*stepEvent)(void);       /* asked after accepted steps */
  void (*close)(void);          /* DSblock closed; version >= 2 also on model reset */
  const char* modelName;        /* closing line, version > 2 */
  const char* const* libraries; /* external libraries, version > 7 (not used) */
} QuillrunCallbacks;

typedef void (*QuillrunSnapshotHook)(SimulationInput* input);

/* ---- variable table ------------------------------------------------------------------
 * Vector kinds (0-based): 0 states, 1 inputs, 2 outputs, 3 indicator
 * signals, 4 auxiliaries, 5 state derivatives, 6 parameters.  Categories:
 * 0 time / indicator, 1 parameter, 2 state, 3 derivative, 4 output,
 * 5 input, 6 auxiliary, 7 alias, 8 String parameter. */
enum { QR_KINDS = 7 };
extern const int mapFromTypToCategory[7];
extern const int mapFromCategoryToTyp[7];

enum { QR_FLAG_HIDDEN = 0x200, QR_FLAG_PROTECTED = 0x400, QR_FLAG_SELECTED = 0x800, QR_FLAG_STRING_PARAMETER = 0x21B };

typedef struct VariableInfo {
  int32_t flags; /* bits 0-1 base type: 0 Real, 1 Boolean, 2 Integer, 3 String */
  uint8_t category;
  uint8_t nameOwned;
  union {
    struct {
      int16_t constant;
      int16_t resultMatrix; /* 1 constant data, 2 time-varying data */
      int32_t resultColumn; /* 1-based; 0 none */
    } var;
    struct {
      int32_t targetIndex; /* 0-based within targetKind; -1 invalid */
      int16_t targetKind;  /* -1 invalid */
      int16_t sign;        /* 0 invalid */
    } alias;
  } u;
  int32_t index; /* kinds 0-5: position in the signal vector; parameters, String parameters: own index */
  char* name;
  char* description;
} VariableInfo;

typedef struct VariableEntryInfo {
  int32_t category;
  int32_t index;
  int32_t flags;
  const char* name;
} VariableEntryInfo;

typedef struct VariableTable {
  int nVariables; /* table size minus aliases */
  int nAliases;
  int size;
  int nResultColumns;
  int* resultColumnMap; /* inside layout */
  Atraj* traj;
  VariableInfo* table;
  int nextEntry;
  int nextRow;
  int lastFirst, lastKind, lastCount;
  int* position[QR_KINDS];   /* index within the kind -> entry */
  int* initialRow[QR_KINDS]; /* index within the kind -> initial-value row */
  int declared[QR_KINDS];
  int count[QR_KINDS];
  int start[QR_KINDS];
  int* kindTables;    /* one allocation behind position / initialRow */
  char** resultNames; /* 2 x size: names, then descriptions */
  int* layout;        /* dataInfo (4 x size), then the column map */
  int nParameters;
  int nStringParameters;
  int nStringDeclared;
  int nRows;
  char** rowNames;
  char** rowDescriptions;
  InitialValueEntry* rows;
} VariableTable;

/* The min-max SQP's iteration state between its reverse-communication
 * calls; a run with mode 0 starts it afresh. */
typedef struct MinMaxSqpState {
  /* the SQP body */
  int request;   /* 0 start, 1 values at x wanted, -1 gradients wanted */
  int iteration; /* iterations made */
  int iterationLimit;
  int resets;    /* resets of the quasi-Newton matrix after a failed descent test */
  int trials;    /* line-search trials of the current iteration */
  double alpha;  /* current step factor */
  double merit0; /* merit value at the start of the line search */
  double slope;  /* directional derivative of the merit function, scaled with the step */
  double objective0, relaxation;
  /* the driver and its difference quotients */
  int started;      /* the first gradient is still being formed */
  int column, side; /* column in progress (1-based, 0 none); central: +1 or -1 pending */
  int returnedIteration;
  int nObjective, nEqual, nInequal;
  double stepFactor, step, saved, baseObjective, plusObjective;
} MinMaxSqpState;

/* ---- the simulator object ------------------------------------------------------------- */

struct SimulatorState {
  /* log channel */
  FILE* infoStream;
  FILE* warningStream;
  char* logFileName;
  char* programName;
  char* programNameCopy;
  int prefixMode;
  int hosted;
  QuillrunMessageCallback messageCallback;
  int requestPolling;

  /* run parameters */
  double startTime, stopTime, increment, tolerance, fixedStep, hmax, hmin, h0, teps, eveps, delaym, tscale;
  int nInterval, algorithm, nt, evuord, pdebug, fmax, ordmax, eviter, memkey, grid, dense, evgrid, evu, error, jac,
      xd0c, f3, f4, f5, debug, fexcep, shared;
  int stopAtSteadyStateOnly, steadyStateDetection, steadyStateTimeAxis, gridFlag40;
  int negativeGridFlags[2];
  int ntgrid;
  double* tgrid;
  QuillrunSettings settings;

  double currentTime;
  double integrationCpuTime;

  /* dimensions */
  int neq; /* integrator equations */
  int nx, nu, ny, nz, nw, np, nsp;
  int nsig;      /* time, X, U, Y, indicators, W, XD */
  int nsigExtra; /* behind them in the signal block */
  int nIntStates;
  int daeLength;
  int daeSolverMode;
  int inputEvent[2];

  /* vectors inside the signal block, and the String parameters */
  double *X, *U, *Y, *QZ, *W, *XD, *V;
  char** cuser;
  int daeCounts[2];

  /* stopwatches and statistics */
  double initCpuTime, integrationWatch;
  double minStep, maxStep;
  int resultPoints, acceptedSteps, crossingEvaluations, jacobianEvaluations, modelTimeEvents, inputTimeEvents,
      stateEvents, stepEvents, maxOrder, fEvaluations;
  int totalAccepted, totalCrossings, totalJacobians;
  int printFinalValues, eventWarningOff, daeFlag;

  double timeEpsilon;
  double runStopTime;
  double fixedStepOverride;
  double runTargetThreshold;
  int blockNumber;
  int daeMode;
  int runPhase;
  int loopPhase;
  char methodDescription[132];
  char nodeName[8];
  char methodName[8];
  int steadyStateReached;

  /* work blocks */
  void* block[QR_BLOCK_COUNT];
  int64_t blockLength[QR_BLOCK_COUNT];

  VariableTable vt;

  char* finalStateFileName;
  int finalStateBinary;
  int finalStateFailed; /* the last close could not write the final-state file */
  char* resultFileName;
  int initialized;
  int finalStateOldFormat;
  SimulationInput input;
  int resultFileState;
  int maxRunTimeReached;
  double totalRunWatch;
  int requestPolling2;
  int progressInterval;
  int restartState;
  double* basicD;
  int* basicI;
  char** stringValues;
  QuillrunCallbacks callbacks;
  QuillrunSnapshotHook loadHook, saveHook;
  int (*stepEventHook2)(void);
  const char* const* libraryList;
  void** libraryHandles;
  int noStopClamp;
  int fixedStepState; /* 0 none, 1 accumulated targets, 2 aligned, 3 misaligned and reported */
  double fixedStepTarget;
  int nLocalStrings;
  char** localStrings;
  double* previousOutputs;
  double previousOutputsTime;
  int nPreviousOutputs;
  /* directional derivatives: A nx x nx, B nx x nu, C ny x nx, D ny x nu (column-major) */
  double *jacA, *jacB, *jacC, *jacD;
  double* jacWork[QR_JAC_WORK]; /* F+, F-, F0, Y+, Y-, Y0, d+, d-, unperturbed values */
  int64_t jacNx, jacNu, jacNy;
  int jacobianStale;
  double* inputDerivatives; /* 13 rows of inputDerivativeRow */
  int64_t inputDerivativeRow, inputDerivativeOrder;
  double inputDerivativeTime;
  void* sparseSolver;
  int valuesChanged;
  FILE* logStream;          /* the log file the object opened, closed at release */
  int keptUnreleased;       /* kept by QuillrunTerminateAndFree: the next call releases it */
  int impulseMode;          /* impulse operators act (event and start evaluations) */
  int kernelErrorStatus;    /* last status stored by rperrs_ / rperot_ */
  int optimizerErrorNumber; /* last number reported by rperrt_ */
  void* resultBuffer;
  struct RunDiagnostics* diagnostics; /* run diagnostics, created on first use */
  struct DriverState* driver;         /* the standalone driver's record, created on first use */
  MinMaxSqpState* minmax;             /* the min-max SQP between its calls, created on first use */
};

extern SimulatorState dataNoDll;

/* count + n held at INT_MAX: the run counters of the record stay 32-bit
 * (the record's byte image) and must not wrap in a long run. */
static inline int quillrunCount(int count, int64_t n) {
  const int64_t sum = (int64_t)count + n;
  return sum >= INT_MAX ? INT_MAX : sum <= INT_MIN ? INT_MIN : (int)sum;
}

/* ---- kernel channel, rest ----------------------------------------------------------------- */

int initializeThreadQuillrunSimulator2(int hosted);
int initializeThreadQuillrunSimulator(void);
void freeThreadQuillrunSimulator(void);
/* load 1: opens the listed libraries (LD_LIBRARY_PATH_FMU extended under
 * a process-wide lock); load 0: frees the handle array. */
void QuillrunEnsureDLLLoaded(const char* const* list, void*** handles, int load, const char* path);

/* ---- error-number texts -------------------------------------------------------------------- */

enum {
  QR_SOLVER_TEXTS = 50,
  QR_INTEGRATION_TEXTS = 81,
  QR_BLOCK_TEXT_FIRST = 1001,
  QR_BLOCK_TEXT_LAST = 1053,
  QR_STORAGE_TEXTS = 7,
  QR_MESSAGE_CAPACITY = 2000
};
extern const char* const SolverErrorTexts[QR_SOLVER_TEXTS + 1];
extern const char* const IntegrationErrorTexts[QR_INTEGRATION_TEXTS + 1];
extern const char* const BlockUtilityErrorTexts[QR_BLOCK_TEXT_LAST - QR_BLOCK_TEXT_FIRST + 1];
extern const char* const StorageErrorTexts[QR_STORAGE_TEXTS + 1];

/* Composes format with %e (reals), %d (ints), %s (texts of textLength
 * characters each without trailing white space, or terminated texts when
 * textLength is 0) into at most 2000 characters and sends it with aprint. */
int ds_error_val(int severity, const char* routine, const char* format, const double* reals, const int* ints,
                 const char* text, int textLength);
void rpderr_(const int* number, const double* reals, const int* ints);
void dserrs_(const int* severity, const int* number, const double* reals, const int* ints, const char* text,
             int textLength);
void dserru_(const int* severity, const int* number, const double* reals, const int* ints, const char* text,
             int textLength);
void dserrr_(const int* severity, const int* number, const double* reals, const int* ints, const char* text,
             int textLength);
void rsyers_(const int* number, const char* routine, const int* level, const int* ints, const double* reals,
             const char* text, int routineLength, int textLength);
void rsyerl_(const int* number, const char* routine, const int* level, int routineLength);
void rsyere_(const int* number, const char* routine, const int* level, const int* ints, const double* reals,
             const char* text, int routineLength, int textLength);
void rsyerd_(const int* number, const char* routine, const int* level, int routineLength);
void error_(const int* ints, const char* text, int textLength);
void rsyerm_(const char* text, int textLength);
void rsyerw_(const char* text, int textLength);

void rsyoli_(const int* count, const char* text, int* status, int textLength);
void rsyolj_(const int* unit, const int* count, const char* text, int* status, int textLength);
void rsyolu_(const int* count, const char* text, int* status, int textLength);
void rsyocv_(const int* count, int* status);
void rsyovd_(const char* text, int* status, int textLength);
void rsyocl_(int* unit, int* lines, int* columns);
int irsluf_(void);
void aadcul_(int* status);
void aautlj_(const int* unit, const int* count, const char* text, const int* indent, int* status, int textLength);
void aautli_(const int* count, const char* text, const int* indent, int* status, int textLength);

void aautcc_(const char* name, const char* list, const int* count, int* status, int* index, int nameLength,
             int itemLength);
void aautts_(char* name, const int* mode, const char* list, const int* count, int* index, int* status, int nameLength,
             int itemLength);
int rpchlc_(const char* text, const int* length, int textLength);
int rpchic_(const int* value, char* buffer, int* length, int bufferLength);
int irsfch_(const char* text, int textLength);
int irslch_(const char* text, int textLength);
void rsycka_(const int* flag, char* text, int* length, int textLength);
void aads_i2c__(const int* value, char* buffer, int bufferLength);
void aads_d2c__(const double* value, const int* ignored, const int* digits, char* buffer, int bufferLength);

int rperrs_(const int* status);
int rperot_(const int* status, const char* text, int textLength);
void rperrq_(const int* which, int* status, char* text, int textLength);
int rperrt_(const int* number, const char* text, int textLength);
void increment(double interval);

/* Allocates count zeroed blocks of length + 1 elements of one type (1..6)
 * into blocks[]; status 0, 1 length <= 0, 2 wrong type, 3 no memory. */
void rsyspg_(void** blocks, const int* lengths, const int* count, const int* type, int* status);
/* Frees count blocks and nulls them; type 0 and types above 6 are skipped. */
void rsyspf_(void** blocks, const int* count, const int* type);

void dsrasp_(void);
void aadcub_(int* value);
void aadca4_(char* text, int* a, int* b, int textLength);
int aaual1_(void);
int aaual3_(void);
int aauals_(void);
int rperrb_(void);
/* Routine-name trace hook of the numeric routines' failure paths; answers 0. */
int rperrn_(const char* name, int nameLength);
int rperrp_(void);
int rsyzhp_(void);
int rsyzhu_(void);
int irszhl_(void);
void rsycvg_(void);
void rsycvf_(void);
void rsycvl_(void);
void rsycvm_(void);

/* ---- DSblock wrappers (model on the default image) -------------------------------------------
 * validity[0]: level already valid.  dsblockf_ takes three words: a
 * non-zero validity[2] makes it the step-event check, whose answer it
 * leaves in validity[2].  dims: nx, ny, nw, nz, then the basic Integer record.
 * work: F (nx), Y (ny), W (nw), QZ (nz), then the basic Real record. */
void dsblocks_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
               double* tevent, int* crossKind, double* work, int* dims, char** cuser, int* ierr);
void dsblockf_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F,
               double* work, int* dims, char** cuser, int* ierr);
void dsblockg_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* Y,
               double* work, int* dims, char** cuser, int* ierr);
void dsblockh_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* QZ,
               double* work, int* dims, char** cuser, int* ierr);
void dsblockk_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* W,
               double* work, int* dims, char** cuser, int* ierr);
/* status: 0 no restart, 1 restart, 2 error, 3 stop. */
void dsblockv_(int* validity, double* time, double* X, double* XD, double* U, int* status, double* DP, int* IP, int* LP,
               double* tevent, int* unused1, int* unused2, double* unused3, double* unused4, double* work, int* dims,
               char** cuser, int* ierr);
void dsblockt_(int* terminal, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* Y,
               double* work, int* dims, char** cuser, int* ierr);
void dsblockjAdvanced_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                       double* F, double* A, int* nA, double* B, int* nB, double* C, int* nC, double* D, double* work,
                       int* dims, char** cuser, int* ierr);
void dsblockj_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F,
               double* A, int* nA, double* work, int* dims, char** cuser, int* ierr);
void dsblockjSparse_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                     double* values, int* rows, int* columns, int* count, int* unused, double* work, int* dims,
                     char** cuser, int* ierr);
void dsblockc_(int* status, double* work, int* dims, char** cuser, int* ierr);
void dsblockp_(double* DP, int* IP, int* LP, void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7,
               double* work, int* dims, char** cuser, int* ierr);
void get_dsmodel_variables(double* outputs, double* derivatives, double* auxiliaries, const double* work,
                           const int* dims);
void checkStepEvent2(int* result, int* iuser);
typedef int (*QuillrunUpdateParametersCB)(void);
QuillrunUpdateParametersCB* setUpdateParametersCB(QuillrunUpdateParametersCB callback);
extern int (*stepEventCallBack_)(void);
void initializeData0(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* work,
                     int* dims, char** cuser);

/* ---- impulses ----------------------------------------------------------------------- */

typedef struct ImpulseRecord {
  int totalImpulses, nStates;
  int debug;
  int allocated;
  int* kind;
  int* previousKind;
  int* symmetric;
  double *v1, *v2, *edge;
  int underEvaluation, hit;
  int diracStep;
  int recomputing; /* influences being computed: the kinds stay */
  double fraction;
  double *M, *N1, *N2, *N1M, *N2M, *lambda, *X0, *dX, *Xfine, *Xsaved, *base;
  double* correction; /* lambda correction of a symmetric refinement */
  int* active;        /* the impulses acting at the event, in order */
  int* pivots;
} ImpulseRecord;
extern ImpulseRecord quillrunImpulses;

/* memory: ImpulseMemorySize doubles (the list of acting impulses included);
 * conditions: 4 x count ints (kinds, previous kinds, symmetric marks,
 * pivots).  debug switches on the trace lines of the impulse code. */
int InitI2(int count, int debug, double* memory, int* conditions);
/* Size in doubles of the memory block InitI2 lays out for count impulses
 * and nStates states. */
size_t ImpulseMemorySize(int count, int nStates);
/* Evaluates the derivatives at X into F (the work array) in place of the
 * model; null: the model on the default image. */
extern int (*quillrunImpulseEvaluator)(double time, double* X, double* F);
double PositiveImpulse(int condition, int k, double v1, double v2);
double SymmetricImpulse(int condition, int k, double v1);
double DiracImpulse(int entering, int k, double value, double edge);
double DiracIntegral(int entering, int k, double a, double b);
double HeaviSide(int entering, int k, double a, double b);
void DiracUpdateState(void);
/* Solves A x = b (n x n, column-major) in place; the LAPACK info. */
int SolveLinearImpulse(double* b, double* A, int n);
/* Applies the impulses to X (mode 0 event, 1 start); the number of
 * corrections (a singular impulse system is reported and what the solver
 * left is applied), or -1 when a model evaluation failed (nothing applied). */
int HandleImpulses(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* work,
                   int* dims, char** cuser, int mode);

/* ---- programming interface ------------------------------------------------------------------ */

SimulatorState* QuillrunNew2(const QuillrunCallbacks* callbacks, const char* logFile, const char* resultFile,
                             const char* programName, FILE* infoStream, FILE* warningStream,
                             QuillrunMessageCallback messageCallback, int requestPolling, const char* libraryDir,
                             int hosted, int method);
SimulatorState* QuillrunNew(const QuillrunCallbacks* callbacks, const char* logFile, const char* resultFile,
                            const char* programName, FILE* infoStream, FILE* warningStream,
                            QuillrunMessageCallback messageCallback, int requestPolling);
int checkInitialized(void);
int QuillrunInitialize(SimulatorState* s);
int QuillrunExitInitialize(SimulatorState* s);
int QuillrunRun(SimulatorState* s, double dt);
int QuillrunRunToEvent(SimulatorState* s, double* t, int stopAtEvent);
int QuillrunRunTo(SimulatorState* s, double t);
int QuillrunLinearize(SimulatorState* s, ALin* lin);
int QuillrunResetModel(SimulatorState* s, int terminal);
int QuillrunTerminate(SimulatorState* s);
int QuillrunTerminateAndFree(SimulatorState* s, int success, const char* finalStateFile, int binary);
int QuillrunPrint(SimulatorState* s, int severity, const char* text);
/* The format of the creation line, "%s started\n". */
extern const char* progVersion;
/* Lays out the signal block, the parameter and basic-record blocks, the
 * start vectors and the String-parameter vector of the current object for
 * the given counts (the driver's describe phase calls it); 0 or 1. */
int quillrunLayoutVectors(int nx, int nu, int ny, int nz, int nw, int np, int nsp);
void quillrunFreeVectors(SimulatorState* s);

/* ---- settings and values --------------------------------------------------------------------- */

void aquillrun2com(SimulationInput* input);
void com2aquillrun(SimulationInput* input);
void finalCom2aquillrun(SimulationInput* input);
QuillrunExperiment QuillrunGetExperiment(SimulatorState* s);
void QuillrunSetExperiment(SimulatorState* s, QuillrunExperiment e);
QuillrunMethod QuillrunGetMethod(SimulatorState* s);
void QuillrunSetMethod(SimulatorState* s, QuillrunMethod m);
QuillrunSettings QuillrunGetSettings(SimulatorState* s);
void QuillrunSetSettings(SimulatorState* s, QuillrunSettings v);
double QuillrunGetTime(SimulatorState* s);
void QuillrunSetStoreIncrement(SimulatorState* s, double increment);
const char* QuillrunGetString(SimulatorState* s, int category, int index);
int QuillrunSetString(SimulatorState* s, int category, int index, const char* text);
void QuillrunFreeLocalStringParameters(void);
int QuillrunLoadSnapshot(SimulatorState* s, const char* path);
int QuillrunSaveSnapshot(SimulatorState* s, const char* path, int binary);
void QuillrunSetLoadSnapshotHook(SimulatorState* s, QuillrunSnapshotHook hook);
void QuillrunSetSaveSnapshotHook(SimulatorState* s, QuillrunSnapshotHook hook);
QuillrunSnapshotHook QuillrunGetLoadSnapshotHook(SimulatorState* s);
QuillrunSnapshotHook QuillrunGetSaveSnapshotHook(SimulatorState* s);
int QuillrunSetInitialized(SimulatorState* s, int fixed, int state);
int QuillrunSetRealInputDerivatives(SimulatorState* s, const unsigned* refs, size_t n, const int* orders,
                                    const double* values);
int QuillrunGetRealOutputDerivatives(SimulatorState* s, const unsigned* refs, size_t n, const int* orders,
                                     double* results);
int QuillrunGetDirectionalDerivatives(SimulatorState* s, const unsigned* unknown, size_t nUnknown,
                                      const unsigned* known, size_t nKnown, const double* seed, double* results);
int ensureJacAllocation(SimulatorState* s, int64_t nx, int64_t nu, int64_t ny);
/* Column-group table and maps the difference Jacobian reads in place of
 * the model's (QJacobianCG_, QJacobianGC2_); null: the model's. */
extern const int* quillrunJacobianGroups;
extern const struct QJacobianGroupMap* quillrunJacobianMaps;
int initialize_sparse_and_DAE_fixdata(int nx);
void quillrunStrCopy(char* destination, const char* text, int length);
int cpyRsyspgToDataBlock(int64_t n, int64_t nOld, void** block, const void* source, int type);
int cpyDataBlockToRsyspg(int64_t n, int64_t nOld, void* destination, const void* block, int type);
/* direction 0 data block -> work block, 1 work block -> data block, 2 free. */
int cpyRsyspgDataBlock(int64_t n, int64_t nOld, void** holder, void* workBlock, int type, int direction);

typedef struct ESimData {
  char** localStrings;
  int nLocalStrings;
  double *A, *B, *C, *D;
  int64_t nx, ny, nu;
  double* inputDerivatives;
  int64_t inputDerivativeRow;
  double* previousOutputs;
  int nPreviousOutputs;
} ESimData;
int setOrResetESimData(ESimData* e, SimulatorState* s, int direction);
int setESimData(ESimData* e, SimulatorState* s);
int ReSetESimData(ESimData* e, SimulatorState* s);

/* ---- variable table ------------------------------------------------------------------------ */

void aadcp_b__(const int* nReal, const int* nInteger, const int* nBoolean, const int* nString, int* err);
/* counts: signals, then kinds 0..5, then aliases (8 values). */
void aadcs_b__(const int* counts, int* err);
void aadcs_s__(const char* name, const char* description, const int* typ, const int* index, int* err);
void aadcs_m__(const char* name, const char* description, const int* typ, const int* first, const int* ndim,
               const int* dims, const int* elements, int* err);
void aadcp_s__(const char* name, const char* description, const int* typ, int* err);
void aadcp_m__(const char* name, const char* description, const int* typ, const int* ndim, const int* dims,
               const int* elements, int* err);
void aadcp_sp_(const char* name, const char* description, int* err);
void aadcs_sa__(const char* name, const char* description, const int* typ, const int* index, const int* sign, int* err);
void aadcs_sb__(const char* name, const char* description, const char* target, const int* sign, int* err);
void aadcs_ma__(const char* name, const char* description, const int* typ, const int* ndim, const int* dims,
                const int* elements, const int* first, const int* sign, int* err);
void aadcs_k__(const double* value);
void aadcs_t__(const int* flags);
void aadcp_t__(const int* flags);
int aadcp_c__(void);
void aadcs_c__(void);
/* Deep copy of a table (the result trajectory is not copied); 0 or 1. */
int quillrunCopyVariableTable(VariableTable* target, const VariableTable* source);
void quillrunFreeVariableTable(VariableTable* vt);

int isSeenAsProtected(const VariableTable* vt, int entry, int showProtected, int selectionMode);
void getVariableIndex(const char* name, int* kind, int* index);
void getVariableAllIndex(const char* name, int* kind, int* index, int* sign);
int dsNumberOfVariables(void);
int dsGetVariableData(int row, const char** name, int* kind, int* baseType, int* index, int* sign, int* isVariable);
char** aadcp_getPname(void);
char** aadcs_getXUYname2(int skipFirst);
char** aadcs_getXUYname(void);
const char* aadcs_getXnamei(int i);
const char* aadcs_getUnamei(int i);
const char* aadcs_getYnamei(int i);
int aadcs_getNrUname(void);
char** aadcs_getRname(int* count);
Atraj* aadcs_setTraj(int* columns, int** columnMap, int indexMode);
/* v as float32, clamped to the largest finite float32 magnitude. */
float ds_convertToReal(double v);
void aadcs_TrajRemoveStatic(void);
void blo3val(int category, int element, int type, double value, double minimum, double maximum, double nominal);
int dsInitialNameInit(void);
void dsInitialNameClose(void);
void dsInitialGetName(char*** names, InitialValueEntry** entries, int* np, int* nx, int* ny, int* nu, int* nw,
                      int* nsp);
char** dsInitialGetDesc(void);
void dsInitialSetInitialDerivatives(double* vector);
int QuillrunEnumerateVariables(SimulatorState* s, VariableEntryInfo* info, int* position);
int QuillrunEnumerateAliases(SimulatorState* s, VariableEntryInfo* info, const char** name, int* sign, int* position);
int QuillrunEnumerateAll(SimulatorState* s, VariableEntryInfo* info, const char** name, int* sign, int* position);
int QuillrunFindVariableByName(SimulatorState* s, const char* name, VariableEntryInfo* info);
int QuillrunFindVariableByNumber(SimulatorState* s, int category, int n, VariableEntryInfo* info);
int QuillrunVariablesNr(SimulatorState* s, int category);
const char* QuillrunVariablesName(SimulatorState* s, int category, int n);
const char* QuillrunVariableDescription2(SimulatorState* s, int category, int index, int hint);
const char* QuillrunVariableDescription(SimulatorState* s, int category, int index);
unsigned generateValueReference(unsigned level, unsigned category, unsigned index);
int QuillrunGetReal(SimulatorState* s, const unsigned* refs, size_t n, double* values);
int QuillrunGetValue(SimulatorState* s, int category, int index, double* value);
int QuillrunSetReal(SimulatorState* s, const unsigned* refs, size_t n, const double* values);
int QuillrunSetValue(SimulatorState* s, int category, int index, double value);
void SetInputEvent(SimulatorState* s);
int cpyDsAddInfo(SimulationInput* destination, const SimulationInput* source);
void freeDsAddInfo(SimulationInput* input);
int cpyDsAddInfoPtrs(SimulationInput* destination, const SimulationInput* source);

/* ---- dispatchers (block number 1 only) --------------------------------------------------------- */

int aadcbb_(int* block, int* option, int* info, int* sig, int* dim, double* time, double* x, double* xd, int* err);
int aadcbc_(int* block, int* status, int* err);
int aadcbf_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* F, int* err);
int aadcbg_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* Y, int* err);
int aadcbh_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* QZ, int* err);
int aadcbjAdvanced_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* F, double* A,
                    int* nA, double* B, int* nB, double* C, int* nC, double* D, int* err);
int aadcbj_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* F, double* A, int* nA,
            double* B, int* nB, int* err);
int aadcbjSparse_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* values, int* rows,
                  int* columns, int* count, int* unused, int* err);
int aadcbk_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* W, int* err);
int aadcbp_(int* block, void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7, int* err);
int aadcbs_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* tevent, int* crossKind,
            int* err);
int aadcbt_(int* block, int* terminal, double* time, double* X, double* XD, double* U, double* Y, int* err);
int aadcbv_(int* block, int* validity, double* time, double* X, double* XD, double* U, int* status, double* tevent,
            int* a1, int* a2, double* a3, double* a4, int* err);
int aadcai_(const char* name, int* block, int* err, int length);
int aadcad_(int* block, char* description, int* out1, int* out2, int* err, int length);
int aadcan_(const int* block, char* name, int* err, int length);
int aadcas_(const int* block, char* names, const int* size, int* err, int length);
int checkStepEvent(double time);
void initializeData1(double* time, double* X, double* XD, double* U, double* F);

/* ---- end of a run ---------------------------------------------------------------------------- */

void StartOneSimulationTotalTimer(void);
int evaluateTerminalSection(int* status, int mode);
int TerminateSim(int* status, SimulationInput* input, int mode);
int aadsbl_(const int* code);
/* Closes a simulation.  A command runs only as a fixed program with
 * arguments (no shell): command[0] the absolute path of the program,
 * null-terminated; anything else is refused (answer 1). */
int quillrunClose(int flags, int mode, int runCommand, const char* const* command, SimulationInput input);

/* ---- kernel FMU states ------------------------------------------------------------------------ */

enum { QR_LENGTH_ENTRIES = 14 };
/* Length entry (0-based) of each block; blocks of one length share one. */
extern const int quillrunBlockLengthEntry[QR_BLOCK_COUNT];

typedef struct KernelFmuState {
  SimulatorState record;
  void* instanceData;
  void* blocks[QR_BLOCK_COUNT];
  double* delayStore;
  uint64_t blockLengths[QR_LENGTH_ENTRIES];
  uint64_t delayCount;
  uint64_t delayStoreLength;
} KernelFmuState;

enum { QR_STATE_OK = 0, QR_STATE_FAILED = 1, QR_STATE_MISMATCH = 2, QR_STATE_NOT_STARTED = 3, QR_STATE_BUG = 99 };
enum { QR_STATE_SET = 0, QR_STATE_GET = 1, QR_STATE_FREE = 2 };

int QuillrunGetFMUState(SimulatorState* s, KernelFmuState** state);
int QuillrunSetFMUState(SimulatorState* s, KernelFmuState* state);
void QuillrunFreeFMUState(SimulatorState* s, KernelFmuState** state);
int GetSetFMUState(SimulatorState* s, KernelFmuState** statePointer, KernelFmuState* state, int kind);
int cpyQinSim(SimulatorState* target, SimulatorState* source, int kind);
int cpyFmiJac(double** matrix, const double* source, int64_t oldRows, int64_t oldCols, int64_t rows, int64_t cols);
/* After a record image replaced target's values: every reference and
 * size goes back to own's (the target's before the image). */
void quillrunKeepReferences(SimulatorState* target, const SimulatorState* own);
/* Values of an instance-data image into own; own's pointers, block layout,
 * delay record, external objects and recovery slots stay. */
void quillrunInstanceTakeValues(InstanceData* own, const InstanceData* image);
/* No address of the process in an image: the references of a record and
 * the pointers of an instance-data copy become null. */
void quillrunRecordScrub(SimulatorState* record);
void quillrunInstanceScrub(InstanceData* copy);
int QuillrunSerializedFMUstateSize(SimulatorState* s, KernelFmuState* state, size_t* size);
int QuillrunSerializeFMUstate(SimulatorState* s, KernelFmuState* state, void* buffer, size_t size);
int QuillrunDeSerializeFMUstate(SimulatorState* s, const void* image, size_t size, KernelFmuState** state);
int libds_tpl_oops(const char* format, ...);
void setT0(SimulatorState* s, double t0);
void negate_unbounded_scales(const SimulationInput* input);
/* The object current for a call, and the previous one back. */
SimulatorState* quillrunEnter(SimulatorState* s);
void quillrunLeave(SimulatorState* previous);

/* ---- driver entries (provided by the standalone driver; weak idle defaults) -------------------- */

void aadsbb_(const int* block, const int* option, const char* node, int* err, int nodeLength);
void aadsbc_(int* err);
int dsInitial2(SimulationInput* input, int mode, int hosted);
int ds_res_init(const char* path, int mode);
void aadsbi_(int* err);
void aadsbs_(int* status);
void aadsbr_(void);
void aads19_(void);
int aadsbt_(double* outputs);
void aadsbv_(const int* code, int* flag1, int* flag2);
void aadcp2_(void);
void aarsa_close(void);
int atoutputpoint_(const double* time);
void blosst_(const double* increment);
int ds_res_int_poll(int a, int b, void* p, void* q);
int ds_res_write(void);
int ds_res_write2(SimulatorState* s);
void ds_res_start(void);
void ds_res_close(void);
void ds_res_close2(int success, double finalTime);
int dsLin(SimulationInput* input, ALin* lin);
void errCountDeAllocate(void);
const char* getXnameiWithDAEVars(int i);
int lastWrittenWithin(double interval);
void QinPrintQuillonTimers(int a, int b, double time);
void QinPrintNonlinearSolverSummary(void);
int ReceiveAndHandleRequest(double time, double* X, double* DP, double* W);
void statisticsErrCount(int flag, double time);
void storePrevOutputFMI(void);
void terminating_(const int* success);

#ifdef __cplusplus
}
#endif

#endif
