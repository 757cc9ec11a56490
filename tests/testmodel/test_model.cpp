// QinTestModel: see test_model.h for its variables and switches.
#include "test_model.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// Sizes the kernel needs before it can build an instance. The counts come from the enum in
// test_model.h, and modelAreaBytes reserves room for the QtestTrace that qtestTrace later casts
// out of the model area.
QinModelInfo makeInfo() {
  QinModelInfo m{};
  m.modelIdentifier = "QinTestModel";
  m.guid = QTEST_GUID;
  m.floors = 0;
  m.nx = QTEST_NX;
  m.nx2 = QTEST_NX;
  m.nu = QTEST_NU;
  m.ny = QTEST_NY;
  m.nw = QTEST_NW;
  m.np = QTEST_NP;
  m.nsp = QTEST_NSP;
  m.nrel2 = QTEST_NREL;
  m.nrel = QTEST_NREL;
  m.nconstaux = 0;
  m.nStringVars = 4;
  m.QNLmax = 1;
  m.nMonitored = 1;
  m.nPre = 2;
  m.nStartGuess = 1;
  m.nScratchReal = 2;
  m.nScratchInt = 2;
  m.nDiscretePairs = 2;
  m.nHomotopySave = 1;
  m.nTimers = 0;
  m.nSamples = 0;
  m.nExternalObjects = 2;
  m.nDelayBuffers = 1;
  m.bufferSize = 64;
  m.modelAreaBytes = sizeof(QtestTrace);
  return m;
}

// One mutable copy for the whole process: qtestSetRelationCount and qtestSetBufferSize edit it,
// and qinModelInfo hands out its address, so a setting carries over to instances created later.
QinModelInfo gInfo = makeInfo();

// Indexed by the QTEST_ parameter enum, so a new parameter needs its start value at the same
// position; index 11 holds the barrier 0.33.
const double kStartDP[QTEST_NP] = {1.0, 1.0, 0.5, 0.75, 1.0, 2.0, 0.0, 0.0, 0.0, 3.0, 0.0, 0.33, 0.0, 0.0, 0.0, 0.0};

// Entries are one-based columns, 0 for none: F[0] depends on column 1, which is X[0], and F[1] and
// F[2] depend on no column of this group.
const int kGroupRows[QTEST_NX] = {1, 0, 0};
const int kGroupColumns[] = {1, 2, 0};
// Groups of [x; u] over the rows [F; Y]: {x0, u0} by rows, {x1, x2} by columns.
const int kLinearRows[QTEST_NX + QTEST_NY] = {1, 4, 0, 1, 0};
// Column 2 is X[1] with one row, row 4, which is Y[0] because the three rows of F come first.
const int kLinearColumns[] = {1, 2, 1, 4};

// Bundles the argument pointers of equations_ for one pass. It owns nothing: the helpers write
// straight into the caller's arrays through it.
struct Block {
  int* idemand;
  int* validLevel;
  double* time;
  double* X;
  double* XD;
  double* U;
  double* DP;
  int* IP;
  int* LP;
  double* F;
  double* Y;
  double* W;
  double* QZ;
  double* duser;
  int* iuser;
  char** cuser;
  InstanceData* did;
  int* ierr;
};

// The answer of an event at which nothing changed (iterMode 3 and 4).
const int kNoRestartNeeded = -993;

int iterMode(const Block& b) { return (int)b.DP[QTEST_ITER_MODE]; }

// With demand 2 and valid level 1, level 1 is skipped, level 2 runs and level 3 is not asked for.
// Events and crossing demands run every level even if it is already valid.
bool levelDue(const Block& b, int level) {
  const int d = *b.idemand;
  return (d >= level && *b.validLevel < level) || b.did->eventFlag || d == DemandCrossings;
}

// Never lowers the level: at an event with valid level 3, rerunning level 1 must not make levels 2
// and 3 look stale.
void raiseLevel(const Block& b, int level) {
  if (*b.validLevel < level) *b.validLevel = level;
}

int relationCount() { return gInfo.nrel > 0 ? 1 : 0; }

// Both positions depend on gInfo.nrel. With one relation the result word is at index 11 and the
// offset at index 6, so changing the count under a live instance would move them.
int* resultWord(InstanceData* did) { return qinRelInts(did) + 1 + gInfo.nrel + 9; }
double* offset(InstanceData* did) { return qinRelDoubles(did) + 3 * (gInfo.nrel + 1); }

int relationValue(InstanceData* did) { return relationCount() ? (*resultWord(did) & 1) : 0; }

// A discrete variable changed at an event: one more pass, and the
// integrator restarts.
void changedAtEvent(InstanceData* did) {
  // Under iterMode 4 a relation change sets the first flag alone. The second one also keeps
  // sequence from answering kNoRestartNeeded.
  did->needIterationFlag = 1;
  did->changedAtEventFlag = 1;
}

// Relation X[2] > threshold with a hysteresis band of the event epsilon.
void evaluateRelation(Block& b) {
  InstanceData* did = b.did;
  const double v = b.X[2] - b.DP[QTEST_THRESHOLD];
  int* evaluated = qinRelInts(did) + 1;
  double* h = offset(did);
  const double scale = fabs(b.X[2]) > 1.0 ? fabs(b.X[2]) : 1.0;
  const double eps = scale * did->eventEpsFactor;
  // The first evaluation has no stored offset yet and compares plainly. Later, with a threshold of
  // 0.5 and the relation false, X[2] must exceed 0.5 + eps to turn it true, and once true it must
  // fall to 0.5 - eps or lower to turn false.
  const double c = *evaluated ? v - *h : v;
  const int value = c > 0;
  if (!did->initialFlag && value != (*resultWord(did) & 1)) {
    if (iterMode(b) == 4)
      did->needIterationFlag = 1;  // a minor change: the event needs no restart for it
    else
      changedAtEvent(did);
  }
  *h = value ? -eps : eps;
  *resultWord(did) = (*resultWord(did) & ~1) | value;
  *evaluated = 1;
  // Index 3 is the current value of pair 1, as index 1 is that of pair 0 in timeEvent.
  qinIntArea(did, QIN_AREA_DISCRETE)[3] = value;
}

void timeEvent(Block& b) {
  InstanceData* did = b.did;
  const double tEvent = b.DP[QTEST_TEVENT];
  const int s = tEvent > 0 && *b.time >= tEvent;
  int* current = qinIntArea(did, QIN_AREA_DISCRETE) + 1;
  if (s != *current) {
    *current = s;
    if (!did->initialFlag) changedAtEvent(did);
  }
  if (tEvent > 0 && *b.time < tEvent) registerTimeEventNew(b.duser, tEvent);
}

void nestedCall(Block& b) {
  QtestTrace* trace = qtestTrace(b.did);
  // The nested call can reach derivativeFailure and come back here, so the depth stops recursion.
  // The call count keeps it to one call until qtestClearTrace zeroes it.
  if (trace->nestedDepth > 0 || trace->nestedCalls > 0) return;
  trace->nestedDepth = 1;
  trace->nestedCalls += 1;
  // Demand and level are local copies, so the nested call leaves the caller's two words alone,
  // while F, Y, W and the other arrays are shared with the outer pass.
  int demand = (int)b.DP[QTEST_NESTED_DEMAND];
  int level = *b.validLevel;
  // A value to recognize: if it is still in the trace afterwards, the nested call did not write
  // its error word.
  trace->nestedIerr = 12345;
  dsblock_did(&demand, &level, b.time, b.X, b.XD, b.U, b.DP, b.IP, b.LP, b.F, b.Y, b.W, b.QZ, b.duser, b.iuser,
              b.cuser, b.did, &trace->nestedIerr);
  // Stored before the optional error below, which unwinds and would lose it.
  trace->busyAfterNested = b.did->busyFlag;
  trace->nestedDepth = 0;
  if (b.DP[QTEST_RAISE_AFTER_NESTED] != 0) QuillrunError("Test model failure after the nested call.");
}

// Answers 0 to go on, otherwise the pass ends with that error word.
int initializationSystem(Block& b) {
  InstanceData* did = b.did;
  const int mode = (int)b.DP[QTEST_HOMOTOPY_MODE];
  if (mode == 0) return 0;
  QtestTrace* trace = qtestTrace(did);
  if (!did->homotopyActive) {
    // Cleared whenever the system is tried without homotopy, so mode 6 gets its single failure
    // again in the next homotopy run.
    trace->failedOnce = 0;
    if (mode == 2) QuillrunError("Test model initialization needs homotopy.");
    if (mode == 3) {
      did->homotopyActive = 1;
      return QiErrHomotopyStart;
    }
    return QiErrFailed;
  }
  // The count keeps rising after the array is full, so a reader must limit its index to
  // QTEST_MAX_LAMBDAS.
  if (trace->lambdaCount < QTEST_MAX_LAMBDAS) trace->lambda[trace->lambdaCount] = did->homotopyLambda;
  trace->lambdaCount += 1;
  // With the barrier at 0.33, lambda 0.25 passes and 0.5 fails on every try, whereas mode 6 fails
  // 0.5 once and accepts it the next time.
  if (mode == 4 && did->homotopyLambda > b.DP[QTEST_HOMOTOPY_BARRIER]) return QiErrFailed;
  if (mode == 5 && did->homotopyLambda == 0) return QiErrFailed;
  if (mode == 6 && !trace->failedOnce && did->homotopyLambda > b.DP[QTEST_HOMOTOPY_BARRIER]) {
    trace->failedOnce = 1;
    return QiErrFailed;
  }
  b.W[6] = QINhomotopy(did, 2.0, 1.0);
  return QiErrHomotopyStep;
}

// Answers 0 to go on.
int derivativeFailure(Block& b) {
  if (*b.time < b.DP[QTEST_FAIL_TIME]) return 0;
  switch ((int)b.DP[QTEST_FAIL_MODE]) {
    case 1:
      QuillrunError("Test model failure on demand.");
      return 1;
    case 2:
      // Sets the instance's error word instead of the pass's own; equations_ copies it to ierr at
      // the end if that is still 0.
      b.did->instanceQiErr = 1;
      return 1;
    case 3:
      terminate("Test model terminated on demand.");
      return 0;
    case 4:
      resetState();
      return 0;
    case 5:
      nestedCall(b);
      return 0;
    default:
      return 0;
  }
}

// Order matters: the initial section sets X[0], the event part updates the switches, and the
// levels then compute from both. An early return leaves the remaining levels unraised.
void sequence(Block& b) {
  InstanceData* did = b.did;
  QtestTrace* trace = qtestTrace(did);
  const int event = did->eventFlag;
  did->homotopyAvailable = b.DP[QTEST_HOMOTOPY_MODE] != 0;
  // Counted before anything can fail, so event passes that end early are included.
  if (event) b.Y[1] += 1;

  did->blockEnableFlag = did->initialFlag && did->OneIteration <= 2;
  // X[0] is about to be overwritten, so results computed from the old states no longer count as
  // valid.
  if (did->blockEnableFlag) *b.validLevel = 0;

  if (did->blockEnableFlag || did->parametersChangedFlag) b.W[4] = 2 * b.DP[QTEST_K];

  if (did->blockEnableFlag) {
    trace->initialSectionRuns += 1;
    b.X[0] = b.DP[QTEST_X0START];
    // Takes the present input as the baseline; otherwise the first later event would report a
    // change against an unset value.
    qinRealArea(did, QIN_AREA_MONITORED)[0] = b.U[0];
    const int r = initializationSystem(b);
    if (r != 0) {
      *b.ierr = r;
      return;
    }
  }

  if (event) {
    if (!did->initialFlag) {
      double* monitored = qinRealArea(did, QIN_AREA_MONITORED);
      if (b.U[0] != monitored[0]) {
        did->inputChangedFlag = 1;
        monitored[0] = b.U[0];
      }
    }
    if (b.cuser && b.cuser[0]) QINSetAuxStringD(did, b.cuser[0], 0, 0);
    // Switch and relation are settled before level 2 reads them, so F[1] already has the new
    // slopes in the pass that detects the change.
    timeEvent(b);
    if (relationCount() && b.DP[QTEST_RELATION_MODE] == 0) evaluateRelation(b);
    const int mode = iterMode(b);
    if (mode == 2 || (mode == 1 && did->eventPassCounter < b.DP[QTEST_ITER_PASSES])) did->needIterationFlag = 1;
  }

  if (levelDue(b, 1)) {
    trace->levelRuns[1] += 1;
    b.Y[0] = b.X[0] + b.X[1];
    b.W[0] = 2 * b.X[0];
    raiseLevel(b, 1);
  }
  if (levelDue(b, 2)) {
    trace->levelRuns[2] += 1;
    const int s = qinIntArea(did, QIN_AREA_DISCRETE)[1];
    b.F[0] = -b.DP[QTEST_K] * b.X[0];
    // With the start parameters and both switches on this gives 0.5 + 1 + 2 = 3.5.
    b.F[1] = b.U[0] + b.DP[QTEST_GAIN_TIME] * s + b.DP[QTEST_GAIN_RELATION] * relationValue(did);
    if (b.DP[QTEST_OSCILLATION] != 0) b.F[1] += sin(b.DP[QTEST_OSCILLATION] * *b.time);
    b.F[2] = 1.0;
    b.W[1] = b.F[0];
    // Returns before level 2 is raised, so a failed derivative evaluation is not marked valid.
    if (derivativeFailure(b)) return;
    raiseLevel(b, 2);
  }
  if (levelDue(b, 3)) {
    trace->levelRuns[3] += 1;
    b.W[2] = b.X[0] * b.X[1];
    b.W[3] = relationValue(did);
    b.W[5] = qinIntArea(did, QIN_AREA_DISCRETE)[1];
    raiseLevel(b, 3);
  }
  if ((*b.idemand == DemandCrossings || event) && relationCount() && b.DP[QTEST_RELATION_MODE] == 0) {
    trace->levelRuns[4] += 1;
    // The same shifted difference evaluateRelation tests. Right after a switch to true the offset
    // has flipped to -eps, so z is about 2 eps and clear of zero.
    const double z = b.X[2] - b.DP[QTEST_THRESHOLD] - *offset(did);
    b.QZ[0] = b.QZ[1] = z;
  }
  // A change at this pass keeps the kernel's own answer. After a minor change under iterMode 4,
  // the pass that follows can still give this one.
  if (event && *b.idemand == DemandEvent && (iterMode(b) == 3 || iterMode(b) == 4) && !did->needIterationFlag &&
      !did->changedAtEventFlag && *b.ierr == 0)
    *b.ierr = kNoRestartNeeded;
}

}  // namespace

extern "C" {

// Reads as two groups, columns {1, 3} and {2}; then two groups over [x; u], {1, 4} and {2, 3};
// then the further count 0. QJacobianGC2_ lists its maps in this group order.
const int QJacobianCG_[] = {2, 2, 1, 3, 1, 2, 2, 2, 1, 4, 2, 2, 3, 0};
const QJacobianGroupMap QJacobianGC2_[] = {{0, kGroupRows}, {1, kGroupColumns}, {0, kLinearRows}, {1, kLinearColumns}};
const int QJacobianDefined_ = 0;

QtestTrace* qtestTrace(InstanceData* did) {
  if (!did) did = qinTempData();
  return (QtestTrace*)qinAreaPtr(did, QIN_AREA_MODEL);
}

// Also rearms the one nested call of failMode 5.
void qtestClearTrace(InstanceData* did) { memset(qtestTrace(did), 0, sizeof(QtestTrace)); }

void qtestSetRelationCount(int n) {
  gInfo.nrel = n > 0 ? 1 : 0;
  gInfo.nrel2 = gInfo.nrel;
}

void qtestSetBufferSize(int n) { gInfo.bufferSize = n; }

const QinModelInfo* qinModelInfo(void) { return &gInfo; }

void qinModelInitImage(InstanceData*) {}

void equations_(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U, double* DP, int* IP,
                int* LP, double* F, double* Y, double* W, double* QZ, double* duser, int* iuser, char** cuser,
                InstanceData* did, StackData* sd, int* ierr) {
  QtestTrace* trace = qtestTrace(did);
  trace->passes += 1;
  // The pass is counted above even when a pending restart request or an earlier error makes the
  // model skip its equations; a terminate request does not stop them.
  if (did->restartRequest == 0 && (*ierr == 0 || *ierr == QiErrTerminate)) {
    Block b = {idemand, validLevel, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, duser, iuser, cuser, did, ierr};
    sequence(b);
  }
  QINJPopAllMarks(sd);
  // An error word set by the pass itself takes precedence over the instance's.
  if (did->instanceQiErr != 0 && *ierr == 0) *ierr = did->instanceQiErr;
}

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                    double*, int*, char**, InstanceData* did, int) {
  qtestTrace(did)->updateInitVarsCalls += 1;
}

void declareNew2_(double* X, double* F, double* DP, double* U, double* Y, double* W, double* nominal,
                  const char** cuser, int*, int, void* result) {
  if (result) {
    // Every variable for the result file: parameters stay, the rest vary.
    QinResultDeclarer* d = (QinResultDeclarer*)result;
    char name[32];
    static const struct {
      const char* prefix;
      int kind, count, constant;
    } kinds[] = {{"DP", 1, QTEST_NP, 1}, {"X", 2, QTEST_NX, 0}, {"F", 3, QTEST_NX, 0},
                 {"Y", 4, QTEST_NY, 0},  {"U", 5, QTEST_NU, 0}, {"W", 6, QTEST_NW, 0}};
    for (const auto& k : kinds)
      for (int i = 0; i < k.count; ++i) {
        // The buffer is reused for each variable, giving names such as X[2], so a receiver that
        // keeps a name must copy the text.
        snprintf(name, sizeof name, "%s[%d]", k.prefix, i);
        d->variable(d, name, k.prefix, k.kind, i, k.constant);
      }
  }
  // Each array is optional: the older entry points below pass null for those they lack.
  if (X) {
    X[0] = 1.0;
    X[1] = 0.0;
    X[2] = 0.0;
  }
  if (F)
    for (int i = 0; i < QTEST_NX; ++i) F[i] = 0.0;
  if (nominal)
    for (int i = 0; i < QTEST_NX; ++i) nominal[i] = 1.0;
  if (DP)
    for (int i = 0; i < QTEST_NP; ++i) DP[i] = kStartDP[i];
  if (U) U[0] = 0.5;
  if (Y) Y[0] = Y[1] = 0.0;
  if (W)
    for (int i = 0; i < QTEST_NW; ++i) W[i] = 0.0;
  if (cuser) cuser[0] = "alpha";
}

void declareNew_(double* X, double* DP, double* U, const char** cuser, int* QiErr, int flag, void* result) {
  declareNew2_(X, nullptr, DP, U, nullptr, nullptr, nullptr, cuser, QiErr, flag, result);
}

void declare_(double* X, double* DP, double* U, const char** cuser, int* QiErr) {
  declareNew2_(X, nullptr, DP, U, nullptr, nullptr, nullptr, cuser, QiErr, 0, nullptr);
}

// DP[12] is an Integer parameter, DP[13] and DP[14] are Boolean ones;
// every other variable is Real.
int qinVariableType(unsigned category, unsigned index) {
  if (category == 1 || category == 14) {
    if (index == QTEST_NESTED_DEMAND) return QIN_TYPE_INTEGER;
    if (index == QTEST_RAISE_AFTER_NESTED || index == QTEST_RELATION_MODE) return QIN_TYPE_BOOLEAN;
  }
  return QIN_TYPE_REAL;
}

}  // extern "C"
