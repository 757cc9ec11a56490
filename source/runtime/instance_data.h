/* Per-instance model data.
 *
 * An InstanceData is one contiguous block: this fixed header, then the
 * areas whose lengths depend on the model (relation tables, string
 * variables, remembered values, scratch of the generated code, ...).
 * The areas are placed behind the header at byte offsets that are computed
 * once from the model's counts (QinModelInfo) and stored in the header, so a
 * copy of the whole block (a snapshot, a serialized image) stays valid as
 * long as the header's pointer fields are re-pointed after the copy:
 *   duser, iuser, strPointers (inside the string area), delayBuffer storage.
 * Use the qin*Area accessors below; never keep raw pointers into another
 * instance's block.
 */
#ifndef QIN_INSTANCE_DATA_H
#define QIN_INSTANCE_DATA_H

#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QIN_RESOURCES_LEN 1024
#define QIN_STRING_SLOT_LEN 500
#define QIN_EXCEPTION_SLOTS 10
#define QIN_EXTERNAL_OBJECTS 2

/* Areas that follow the header.  Element types are given with each. */
enum QinArea {
  QIN_AREA_SCRATCH_REAL = 0, /* double: cached values of generated code */
  QIN_AREA_SCRATCH_INT,      /* int */
  QIN_AREA_TIMERS,           /* double: block timer words */
  QIN_AREA_MONITORED,        /* double: monitored-value copies (nMonitored) */
  QIN_AREA_MONITORED2,       /* double: the area after them (nMonitored) */
  QIN_AREA_PRE,              /* double: pre values (nPre) */
  QIN_AREA_LAST,             /* double: last values (nPre) */
  QIN_AREA_START_GUESS,      /* double: start guesses (nStartGuess) */
  QIN_AREA_DISCRETE,         /* int: discrete pairs, pair i: [2i] pre, [2i+1] current (2*nDiscretePairs) */
  QIN_AREA_REL_INT,          /* int: relation int table (2*nrel+10), see below */
  QIN_AREA_SAMPLES,          /* int: sample tick counters (nSamples) */
  QIN_AREA_REL_DOUBLE,       /* double: 5 rows of nrel+1 */
  QIN_AREA_CROSSING_MEMORY,  /* double: 2*nrel+1 */
  QIN_AREA_CROSSING_HIST,    /* double: 4 histories of 2*nrel+1 */
  QIN_AREA_STRING_SLOTS,     /* char: nStringVars slots of 500 */
  QIN_AREA_STRING_PTRS,      /* char*: nStringVars pointers */
  QIN_AREA_HOMOTOPY_A,       /* double: nHomotopySave */
  QIN_AREA_HOMOTOPY_B,       /* double: nHomotopySave */
  QIN_AREA_SNAPSHOT,         /* double: event snapshot of the last values (nPre) */
  QIN_AREA_MODEL,            /* bytes: free area of the generated model (modelAreaBytes) */
  QIN_AREA_SOLVER_COUNTS,    /* int: nonlinear-solver statistics, rows of QNLmax: residuals, Jacobians, calls */
  QIN_AREA_COUNT
};

/* Relation tables, nrel relations, R = nrel + 1, relation k = 1..nrel, j = k-1:
 *   int table:    [k] hysteresis / evaluated flag, [k + nrel + 9] result word
 *   double table: [j] value, [R + j] row 1, [2R + j] crossing offset,
 *                 [3R + j] hysteresis offset, [4R + j] scale            */

typedef struct ExceptionSlotStack {
  jmp_buf slots[QIN_EXCEPTION_SLOTS];
  int depth;
} ExceptionSlotStack;

/* History of the crossing extrapolation of inline integration. */
typedef struct CrossingHistory {
  double T1end, T2end;        /* image -1e30 */
  double oldTime;
  double oldDummyTime;        /* image -1e30 */
  double oldDummyTime2;
  double oldStepSizeRatio;    /* image 1 */
  double c1, c2;              /* image 1 */
  double stepSizeRatio;       /* image 1 */
} CrossingHistory;

typedef struct InstanceData {
  /* record pointers */
  double* duser; /* BasicDQuillrunStruct words */
  int* iuser;    /* BasicIQuillrunStruct words */

  /* block description */
  uint32_t magic;
  uint32_t totalSize;
  uint32_t areaOffset[QIN_AREA_COUNT];
  uint32_t areaCount[QIN_AREA_COUNT];

  /* mode words */
  int OneIteration;
  int HaveEventIterated;
  int EventOptional;
  int busyFlag;

  DelayBuffer delayBuffer;

  /* kernel area */
  double instanceTime;
  double initialTime;
  double lastEventTime;      /* crossing extrapolation, image 1e30 */
  double referenceStep;      /* image 0 */
  double scaledReferenceStep;
  int eventFlag;
  int restartPhase;
  int eventPassCounter;
  int maxEventPasses;
  double eventEpsFactor;     /* image 1e-10 */
  int initialPending;
  int initialCallCounter;
  int homotopyStepReduced;
  int instanceQiErr;
  int mixedRestartFlag;
  int restartRequest;
  double homotopyLambda;         /* image 1.0 */
  double homotopyPreviousLambda; /* image 0 */
  double homotopyStep;           /* image 0.1 */
  int homotopyAvailable;
  int homotopyActive;
  double lastValueTimes[2];      /* time-event fields 1-2, -1e33 = not set */
  int nTimers;

  /* event flags */
  int initialFlag;
  int needIterationFlag;
  int changedAtEventFlag;
  int secondEventFlag;
  int inputChangedFlag;
  int repeatParameterPassFlag;
  int parametersChangedFlag;
  int initPhaseMarker;
  int homotopyStartCall;
  int relHeader;

  ExternalObjectSlot externalObjects[QIN_EXTERNAL_OBJECTS];

  int storedParameterChangeCount;
  int eventCounter;
  int EnforceWhen;
  /* Jacobian destinations (no reader in this model) */
  double* jacA;
  double* jacB;
  double* jacC;
  double* jacD;
  int jacNx, jacNu, jacNy;
  double* jacValues;
  int* jacRows;
  int* jacCols;
  int jacCount;
  int jacDoneGiven;

  double timeEventField;         /* time-event field 3 */
  int blockEnableFlag;
  double nonlinearTolerance;     /* 1e-4 from the first initial call */
  double timeEventField2[2];     /* time-event fields 4-5 */

  double snapshotTimes[2];       /* time-event fields 6-7 */
  int eventSnapshotFlag;
  int snapshotFlags[3];

  char resources[QIN_RESOURCES_LEN];

  int homotopyMode;
  int homotopyFlag;

  ExceptionSlotStack exceptions;

  /* the entry set the event-logging bit for the final pass of an iteration
   * and takes it back when the iteration ends */
  int finalPassLogging;

  CrossingHistory crossing;

  /* the experiment's stop time, for the checks of the initial call */
  int runStopDefined;
  double runStopTime;
} InstanceData;

#define QIN_INSTANCE_MAGIC 0x51494e31u /* "QIN1" */

/* Counts a model reports; the area lengths follow from them. */
typedef struct QinModelInfo {
  const char* modelIdentifier;
  const char* guid;
  int floors;
  /* ModelDimensions, in table order */
  int nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae, nDStates, nDStates2, nconstaux;
  /* instance areas */
  int nStringVars;
  int QNLmax;
  int nMonitored;
  int nPre;
  int nStartGuess;
  int nScratchReal;
  int nScratchInt;
  int nDiscretePairs;
  int nHomotopySave;
  int nTimers;
  int nSamples;
  int nExternalObjects;
  int nDelayBuffers;
  int bufferSize;
  size_t modelAreaBytes;
  /* alias names and alias elements the describe entry reports */
  int nAliasNames, nAliasElements;
} QinModelInfo;

/* Area access.  The element type is the one listed with the area. */
static inline void* qinAreaPtr(InstanceData* did, int area) {
  return (char*)did + did->areaOffset[area];
}
static inline double* qinRealArea(InstanceData* did, int area) { return (double*)qinAreaPtr(did, area); }
static inline int* qinIntArea(InstanceData* did, int area) { return (int*)qinAreaPtr(did, area); }
static inline int qinAreaCount(const InstanceData* did, int area) { return (int)did->areaCount[area]; }

static inline int* qinRelInts(InstanceData* did) { return qinIntArea(did, QIN_AREA_REL_INT); }
static inline double* qinRelDoubles(InstanceData* did) { return qinRealArea(did, QIN_AREA_REL_DOUBLE); }
static inline char** qinStringPtrs(InstanceData* did) { return (char**)qinAreaPtr(did, QIN_AREA_STRING_PTRS); }
static inline char* qinStringSlots(InstanceData* did) { return (char*)qinAreaPtr(did, QIN_AREA_STRING_SLOTS); }

#ifdef __cplusplus
}
#endif

#endif
