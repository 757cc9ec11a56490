/* Run diagnostics of the standalone kernel: step-size and iteration
 * diagnostics ("diagnostics.txt", "diagnostics_summary.txt"), the event
 * log ("eventlog.txt") with the crossing diagnostics, the timers report
 * ("timers.txt") with the nonlinear-solver summary, result snapshots and
 * the steady-state report.
 *
 * All state lives in the current simulator object (one RunDiagnostics per
 * object, created on first use), so simulators never share counts.  The
 * integrators reach the step and crossing reports through the hook
 * functions at the end; with the diagnostics off a report costs one flag
 * test. */
#ifndef QIN_RUNDIAG_H
#define QIN_RUNDIAG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* flags of word 1 of the basic Integer record read here */
enum {
  QIN_DIAG_LOG_EVENTS_SIM = 0x2,
  QIN_DIAG_LOG_EVENTS_INIT = 0x4,
  QIN_DIAG_STEP_SIZE = 0x8000,
  QIN_DIAG_NONLINEAR_TAGS = 0x20000
};

typedef struct ErrCountEntry {
  int32_t limitStepsize; /* the component's weighted error alone exceeded 1 */
  int32_t dominateError; /* largest weighted error of a step */
  int32_t exceeds10;     /* above 10% of the step's error norm */
} ErrCountEntry;

typedef struct DiagnosticsUtilities {
  int32_t minorEvent;
  int32_t detailCount; /* event-log detail lines of the current event */
  int32_t approaching; /* something found approaching since the last summary */
  char** exprText;     /* per relation */
  char** crossText;
  int32_t nText;
  int32_t nRelation; /* -1 until known */
  int32_t bifurcationMode;
  double setupTime, setupStart, setupStop, setupInterval;
  double* scale; /* per crossing function: mean of |g| */
  double* lastValue;
  int32_t* approachFlag; /* 1 approaching, -1 root, 0 neither */
  double* approachValue;
  int32_t* rootMark;
  double lastScaleTime;
  double timeEventDistance;  /* -1: none */
  double inputEventDistance; /* -1: none */
  double eventTolerance;
  double window;         /* -1 until computed */
  int32_t nScaleUpdates; /* -1 before initialisation */
  int32_t* steadyFlag;   /* per state, 1 registered */
  double* steadyValue;
  double* steadyDerivative;
  double timerPrintTime; /* processor seconds spent printing timers */
  double timerClock;     /* stopwatch slot of the periodic timer printing */
  int32_t timerCalls;
  /* sizes of the per-crossing and per-state arrays */
  int32_t nCrossing;
  int32_t nSteady;
} DiagnosticsUtilities;

/* One timer entry of the model. */
typedef struct QinTimerEntry {
  int kind; /* 2: the overhead is not subtracted */
  int calls;
  double maximum, minimum, total; /* seconds */
  const char* name;
  int flags; /* bit 0 function timer; flags/4 nesting depth */
} QinTimerEntry;

/* The timer entries of the report: answers their number (at most
 * capacity; entries null asks only for the number) and whether block
 * timers are generated.  The default source hands out the model's entries
 * (none while its block timers are not generated). */
typedef int (*QinTimerSource)(QinTimerEntry* entries, int capacity, int* generated);
/* The nonlinear-solver statistics (as GetNonlinearSolverStatistics). */
typedef void (*QinSolverStatisticsSource)(int* n, int** residues, int** jacobians, int** calls, int* timers);

/* Loop state read by the crossing diagnostics: the model's next time
 * event (a pair of times) and the next input time event. */
typedef struct QinEventHorizon {
  int timeEventValid;
  double timeEvent[2];
  int inputEventValid;
  double inputEvent;
} QinEventHorizon;

typedef struct RunDiagnostics {
  /* step-size diagnostics */
  ErrCountEntry* errCount;
  int errCountSize;
  int* sortIndex; /* work of the per-step sort, errCountSize entries */
  double* sortValue;
  int diagnosticsHeader;
  FILE* diagnosticsFile;
  int summaryTime; /* wall-clock seconds of the last summary refresh */
  char** iterationNames;
  double* iterationNominals;
  int iterationCount;     /* table size */
  int iterationCollected; /* names held */
  int firstIteration;     /* -1: none */
  DiagnosticsUtilities* utilities;
  /* event log */
  int eventHeader;
  FILE* eventStream;
  int eventIteration;
  int eventFailed;
  int eventFlushTime;
  int counterMax[3];
  QinEventHorizon horizon;
  /* nonlinear tags */
  char** tags;
  int tagCount; /* -1: none */
  int tagsCollected;
  /* snapshots */
  double snapshotInterval;
  double lastSnapshotTime;
  QinTimerSource timerSource;
  QinSolverStatisticsSource statisticsSource;
} RunDiagnostics;

/* The current object's record (null when storage fails). */
RunDiagnostics* qinRunDiagnostics(void);
/* Frees a record with everything it owns and closes its files. */
void qinRunDiagnosticsFree(RunDiagnostics* d);
void qinSetEventHorizon(const QinEventHorizon* horizon);
/* null: back to the model's timers and solver statistics */
void qinSetTimerSource(QinTimerSource source);
void qinSetSolverStatisticsSource(QinSolverStatisticsSource source);

/* ---- step-size and iteration diagnostics ---- */
void errCountAllocate(int n);
void errCountAllocateVelmar(int n);
void errCountDeAllocate(void);
void resetErrCount(void);
void updateErrCount(int order, int status, int n, const double* weight, const double* error, int divide, double t,
                    double h, double errorNorm, double factor);
void statisticsErrCount(int mode, double t);
void writeDiagnosticsSummary(int status, double t, double tStart);
void QinErrCountCollectIterationNamesAndNominals(int first, int count, int index, int n, const char* const* names,
                                                 const double* nominals);
const char* getXnameiWithDAEVars(int i);
void QinErrCountDAEIterationVariableJump(int n, const double* weight, const double* delta, int divide, double t,
                                         double normDelta);
DiagnosticsUtilities* GetDiagnosticsUtilities(void);
void initialize_crossing_scales(void);

/* ---- event log and crossing diagnostics (g and jroot 1-based) ---- */
void openEventLog(void);
void QinLogEvents(int type, int value, const char* text, int kind, double t, double x);
void QinCollectCrossingExpressions(int i, const char* expression, const char* crossing);
void QinUpdateEventDiagnosticsVelmarDSRes(int a, int b, int c, double t);
void QINBifurcationSetupSimulation(int flag, double t, double start, double stop, double interval);
int QINBifurcationInitializeScales(int nz, const double* g, double t);
void QINBifurcationUpdateScales(int nz, const double* g, double t);
void QINBifurcationJRoot(int index, int nz);
int QINBifurcationIsApproaching(int nz, const double* g1, const double* g2, const int* jroot, const double* nextTime,
                                double t1, double t2);
int QINBifurcationIsApproachingTime(const double* nextTime, double t);
/* The DSblock's run real of a type (4: eveps). */
void blosid_(const int* type, double* value, int* ierr);

/* ---- timers report and nonlinear-solver summary ---- */
typedef struct FunctionTimerNode {
  int timer;
  char* name;
  int depth;
  char** parts;
  int fmu;      /* -1 none */
  int function; /* -1 none */
  int* path;
  char* shortName;
  int mergedInto; /* -1 not merged */
} FunctionTimerNode;

/* Capacity of the name buffers of the two functions below. */
enum { QIN_TIMER_NAME_CAPACITY = 1024 };
void QinPrintQuillonTimers(int flags, int finished, double t);
void FunctionTimerPrintHierarchically(FunctionTimerNode* nodes, int k, int level, int n, const QinTimerEntry* timers,
                                      int width, double overhead, int toLog, FILE* file);
int GetFunctionTimerShortName(const FunctionTimerNode* nodes, int node, int indent, char* buffer);
int FunctionTimerRecreateName(const FunctionTimerNode* node, int indent, char* buffer);
void QinDsResCollectNonlinearEquationTags(int count, int index, const char* tag);
void QinPrintNonlinearSolverSummary(void);

/* ---- snapshots and steady-state report ---- */
void QINInitializeResultSnapshots(int grid, const char* baseName, double outputInterval, double startTime);
int QINShouldWriteResultSnapshot(char* name, unsigned nameSize, const char* baseName, double t, double tEnd);
void RegisterNonZeroSteadyStateDerivative(int i, int n, double value, double derivative);
void PrintNonZeroSteadyStateDerivatives(int n, int hint);

/* ---- integrator hooks (owner: the simulator object or null for the current one) ---- */
void qinHookUpdateErrCount(void* owner, int order, int status, int n, const double* weight, const double* error,
                           int divide, double t, double h, double errorNorm, double factor);
int qinHookBifurcationInitializeScales(void* owner, int nz, const double* g, double t);
void qinHookBifurcationUpdateScales(void* owner, int nz, const double* g, double t);
void qinHookBifurcationJRoot(void* owner, int index, int nz);
int qinHookBifurcationIsApproaching(void* owner, int nz, const double* g1, const double* g2, const int* jroot,
                                    const double* nextTime, double t1, double t2);

#ifdef __cplusplus
}
#endif

#endif
