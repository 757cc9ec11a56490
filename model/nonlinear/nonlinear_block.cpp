// The nonlinear-system block: the common solver loop and its variants.
//
// Run-time errors raised inside a residual unwind to the catch point armed
// in innerLoop() (or evaluateCaught()); the solver runs between residuals
// raise nothing.  The frames an unwind crosses hold no object with a
// destructor, and what the loop reads after an unwind lives in the
// instance (status, error word) or is volatile.
#include "nonlinear/nonlinear_block.h"

#include <math.h>
#include <string.h>

#include <atomic>

#include "conventions/conventions.h"
#include "qilf.h"

namespace korvel {

namespace {

// Words of a system's int storage.
enum {
  kStamp = 0,     // initialCallCounter of the last use
  kCopyFlag = 1,  // Jacobian copies of the iteration vector and residual are held
  kFirst = 2,     // first evaluation of the initial call
  kStatus = 3,    // reverse-communication status
  kError = 4,     // the block's error word (solver's "failed")
  kInfo = 5,
  kBudget = 6  // step budget of the solver
};

enum class Mode { Initialization, Simplified, Simulation, Mixed };

// Solver status values the block acts on.
enum {
  kStartWithJacobian = -11,
  kStartResidual = -10,
  kAskResidual = -1,
  kNeedJacobian = 2,
  kNeedJacobianAfterDifferences = 32,
  kFailedOffset = 100
};

struct Marks {
  StackMark mark;
  char* string;
  CallNameNode* name;
};

Marks saveMarks(StackData* sd) {
  Marks m;
  if (sd) {
    m.mark = *sd->mcurrentMark;
    m.string = *sd->mstringmark;
    m.name = *sd->mcallNameTop;
  } else {
    ThreadRuntimeData* td = qinThreadData();
    m.mark = td->currentMark;
    m.string = td->stringmark;
    m.name = td->callNameTop;
  }
  return m;
}

// Drops the temporaries of the failed evaluation, back to the loop's entry.
void restoreMarks(StackData* sd, const Marks& m) {
  if (sd) {
    *sd->mcurrentMark = m.mark;
    *sd->mstringmark = m.string;
    *sd->mcallNameTop = m.name;
    *sd->mcallFlag = 0;
  } else {
    ThreadRuntimeData* td = qinThreadData();
    td->currentMark = m.mark;
    td->stringmark = m.string;
    td->callNameTop = m.name;
    td->callFlag = 0;
  }
}

int quiet(const NlArgs& a) { return a.iuser[QIN_I_FLAGS] & QIN_FLAG_QUIET; }

// The calling thread's record: the one the block's stacks point into.
ThreadRuntimeData* threadOf(const NlArgs& a) { return a.sd && a.sd->mthread ? a.sd->mthread : qinThreadData(); }

// Residual (and Jacobian) under the block's catch point on thread record
// td; 1 when an error unwound out of it.
int evaluateCaught(const NlArgs& a, const NlDescription& d, double* f, double* J, int n, int withJacobian,
                   ThreadRuntimeData* td) {
  QinCatchPoint cp;
  if (QIN_CATCH_ENTER_ON(&cp, td) == 0) {
    d.residual(a, f, d.user);
    if (withJacobian) {
      memset(J, 0, sizeof(double) * (size_t)n * (size_t)n);
      d.jacobian(a, J, d.user);
    }
    qinCatchLeave(&cp);
    return 0;
  }
  qinCatchLeave(&cp);
  return 1;
}

// The residual (and Jacobian) at the iterate, under the caller's catch point.
void evaluate(const NlArgs& a, const NlDescription& d, double* f, double* J, int n, int withJacobian) {
  d.residual(a, f, d.user);
  if (withJacobian) {
    memset(J, 0, sizeof(double) * (size_t)n * (size_t)n);
    d.jacobian(a, J, d.user);
  }
}

struct System {
  const NlArgs& a;
  const NlDescription& d;
  const NlSystemInfo& info;
  const NlStorage& st;
  double* x;
  double* f;
  double* J;
  double* work;
  double* copyX;
  double* copyF;
  double* extra;
  int* state;
  int* w;  // int words
  int* calls;
  int* residualCounts;
  int* jacobianCounts;
  int* failureReported;
  ThreadRuntimeData* td;
};

System bind(const NlArgs& a, const NlDescription& d) {
  const NlSystemTable& T = *d.table;
  const NlSystemInfo& info = T.system(d.index);
  const NlStorage& st = T.storage(d.index);
  double* R = qinRealArea(a.did, QIN_AREA_SCRATCH_REAL);
  int* I = qinIntArea(a.did, QIN_AREA_SCRATCH_INT);
  return System{a,
                d,
                info,
                st,
                R + st.x,
                R + st.residual,
                R + st.jacobian,
                R + st.work,
                R + st.copyX,
                R + st.copyResidual,
                R + st.extra,
                I + st.state,
                I + st.ints,
                I + T.callsWord(),
                I + T.residualCountsWord(),
                I + T.jacobianCountsWord(),
                I + T.failureReportedWord(),
                threadOf(a)};
}

// Reset at the first use in an initial call.
void resetPerInitialCall(System& s) {
  const int n = s.info.n;
  if (s.w[kStamp] == s.a.did->initialCallCounter) return;
  s.w[kCopyFlag] = 0;
  memset(s.x, 0, sizeof(double) * n);
  memset(s.f, 0, sizeof(double) * n);
  memset(s.state, 0, sizeof(int) * (20 + n));
  memset(s.work, 0, sizeof(double) * s.st.workLength);
  s.w[kFirst] = 1;
  const int k = s.info.index - 1;
  s.calls[k] = s.residualCounts[k] = s.jacobianCounts[k] = 0;
}

void copyIntoW(System& s) {
  double* W = s.a.W;
  const int* w = s.d.w;
  const double* x = s.x;
  const int n = s.info.n;
  for (int i = 0; i < n; ++i) W[w[i]] = x[i];
}

// Jacobian copies and the equalisation of iterate and iteration variables.
// The first pass of a model Jacobian keeps the iterate and the residual the
// last solve left (the unperturbed point); every later one starts from
// that iterate.
void jacobianCopiesAndSync(System& s, void (*startValues)(System&, void*), void* ctx) {
  const int n = s.info.n;
  const int inJacobian = s.a.iuser[QIN_I_IN_JACOBIAN];
  if (inJacobian && !s.w[kCopyFlag]) {
    memcpy(s.copyX, s.x, sizeof(double) * n);
    memcpy(s.copyF, s.f, sizeof(double) * n);
    s.w[kCopyFlag] = 1;
  } else if (s.w[kCopyFlag]) {
    memcpy(s.x, s.copyX, sizeof(double) * n);
    s.w[kCopyFlag] = inJacobian ? 1 : 0;
  }
  if (startValues) startValues(s, ctx);
  if (inJacobian) {
    copyIntoW(s);
  } else {
    const double* W = s.a.W;
    const int* w = s.d.w;
    double* x = s.x;
    for (int i = 0; i < n; ++i) x[i] = W[w[i]];
  }
}

int strictFlag(const NlArgs& a) {
  const InstanceData* did = a.did;
  return did->initialFlag && *a.idemand == 0 && *a.validLevel == 0 && did->homotopyAvailable && !did->homotopyActive;
}

double secondTolerance(const InstanceData* did) {
  const double a = 0.5 * did->eventEpsFactor;
  const double b = 0.01 * did->nonlinearTolerance;
  return a < b ? a : b;
}

// The words of the descriptor an evaluation may change: refreshed before
// every solver call.
void refreshDescriptor(const System& s, NonlinearSystemDescriptor& d) {
  const NlArgs& a = s.a;
  d.options = a.iuser[QIN_I_FLAGS];
  d.inJacobian = a.iuser[QIN_I_IN_JACOBIAN];
  d.phase = *a.idemand;
  d.strict = strictFlag(a);
}

NonlinearSystemDescriptor descriptor(System& s, int mixedWord) {
  NonlinearSystemDescriptor d;
  d.reservedJacobian = nullptr;
  d.reservedResidual = nullptr;
  d.reservedLength = 0;
  d.info = s.w + kInfo;
  d.work = s.work;
  d.workLength = s.st.workLength;
  d.state = (NonlinearSolverState*)s.state;
  d.systemNumber = s.info.index;
  d.residualCounts = s.residualCounts;
  d.jacobianCounts = s.jacobianCounts;
  d.systemCapacity = s.d.table->count();
  d.names = s.d.names;
  d.nominals = s.d.nominals;
  d.failed = s.w + kError;
  d.tag = s.info.tag;
  d.firstFailureShown = s.failureReported;
  d.stepBudget = s.w + kBudget;
  d.mixedSystem = mixedWord;
  refreshDescriptor(s, d);
  return d;
}

void writeStatistics(System& s) {
  const int k = s.info.index;
  const int func = s.residualCounts[k - 1];
  const int jac = s.jacobianCounts[k - 1];
  double* W = s.a.W + s.d.table->layout().solverStatisticsW(k);
  W[0] = s.calls[k - 1];
  W[1] = func;
  W[2] = jac < 0 ? func + jac : func;
  W[3] = jac < 0 ? 0 : jac;
}

// Error inside the residual: what the status becomes.
void residualFailed(System& s, const Marks& entry) {
  const NlArgs& a = s.a;
  int* status = s.w + kStatus;
  restoreMarks(a.sd, entry);
  a.did->instanceQiErr = 0;
  if (*status < 1) {
    if (!quiet(a)) QuillrunMessage("First evaluation failed for non-linear solver.\n");
    if (a.iuser[QIN_I_HAS_STATES]) a.did->lastValueTimes[0] = a.did->lastValueTimes[1] = -1e40;
    const int* I = qinIntArea(a.did, QIN_AREA_SCRATCH_INT);
    const int keep = *status == 0 && (s.w[kError] != 0 || I[s.d.table->mixedSystemErrorWord()] != 0);
    if (!keep) *status = kAskResidual;
  } else {
    *status += kFailedOffset;
    if (!quiet(a)) QuillrunMessage("Non-linear solver will attempt to handle this problem.\n");
  }
}

// ---- start values --------------------------------------------------------------

struct InitState {
  volatile double s;  // start-point weight
};

void initializationStarts(System& s, void* ctx) {
  const InstanceData* did = s.a.did;
  const double weight = ((InitState*)ctx)->s;
  if (s.w[kFirst] && weight < -1 && s.d.start) {
    for (int i = 0; i < s.info.n; ++i) s.a.W[s.d.w[i]] = s.d.start[i];
  }
  s.w[kFirst] = 0;
  // parameter starts: at lambda <= 0 of the global homotopy, and outside it
  // when no residual-homotopy cycle runs (a NaN lambda starts nothing)
  const int parameterStarts = did->homotopyActive ? did->homotopyLambda <= 0 : !(weight > -1 && weight < 1);
  if (s.d.startExpressions && parameterStarts) s.d.startExpressions(s.a, s.d.user);
}

struct SimState {
  volatile double s, p, h;
  int extrapolate;
  double r;
};

void simulationStarts(System& s, void* ctx) {
  const SimState* sim = (const SimState*)ctx;
  if (sim->s > 0) return;
  const double* last = qinRealArea(s.a.did, QIN_AREA_LAST);
  const double* pre = qinRealArea(s.a.did, QIN_AREA_PRE);
  double* W = s.a.W;
  const int* w = s.d.w;
  const int* slots = s.d.slots;
  const int n = s.info.n;
  if (sim->extrapolate) {
    const double r = sim->r;
    for (int i = 0; i < n; ++i) {
      const int k = slots[i];
      W[w[i]] = pre[k] + (last[k] - pre[k]) * r;
    }
  } else {
    for (int i = 0; i < n; ++i) W[w[i]] = last[slots[i]];
  }
}

// ---- the loop ------------------------------------------------------------------

// Inner loop outcomes.
enum class Inner { Converged, SolverFailed, NextOuterPass, End, Capacity };

int solverType(const System& s) { return s.info.blockJacobian ? 1 : 2; }

// The initialization systems number at most 6N (the last splitter of
// circuit 1), far under the capacity 31N+7: the capacity exit never runs.
constexpr bool initializationCapacityHolds() {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10})
    if (!(6 * N <= 31 * N + 7)) return false;
  return true;
}
static_assert(initializationCapacityHolds(), "initialization systems exceed the solver capacity");

std::atomic<int> gForcedFailure{0};
std::atomic<void (*)(int, double)> gObserver{nullptr};
bool forcedFailure(int index) {
  if (gForcedFailure.load(std::memory_order_relaxed) != index) return false;
  int expected = index;
  return gForcedFailure.compare_exchange_strong(expected, 0);
}

int wantsJacobian(const System& s, int status) {
  if (!s.info.blockJacobian || !s.d.jacobian) return 0;
  return status == kNeedJacobian || status == kNeedJacobianAfterDifferences || (status >= -19 && status <= -11);
}

// One solver run (steps 4.3 to 4.6 of a pass), from a residual that
// failed when afterError is set.  Every iteration starts from the solver
// state in the instance, so a failed residual resumes it from here.
__attribute__((noinline)) Inner solverLoop(System& s, Mode mode, const Marks& entry, int mixedWord, InitState* init,
                                           int afterError) {
  const NlArgs& a = s.a;
  InstanceData* did = a.did;
  const int n = s.info.n;
  int* status = s.w + kStatus;
  NonlinearSystemDescriptor desc = descriptor(s, mixedWord);
  for (;;) {
    const int failed = afterError;
    afterError = 0;
    if (!failed) evaluate(a, s.d, s.f, s.J, n, wantsJacobian(s, *status));
    if (failed) residualFailed(s, entry);
    if (*status == 0) return Inner::Converged;

    const int isInit = mode == Mode::Initialization || mode == Mode::Simplified;
    double tol = did->nonlinearTolerance;
    const double tol2 = secondTolerance(did);
    if (isInit) {
      if (init->s < 0 && !a.iuser[QIN_I_IN_JACOBIAN]) tol = tol2;
      if (!failed && init->s == -2 && !a.iuser[QIN_I_IN_JACOBIAN] && (*status == 1 || *status < -1)) {
        memcpy(s.extra, s.f, sizeof(double) * n);
        init->s = -1;
      }
      if (init->s > 0 && !did->homotopyActive) {
        const double w = init->s;
        for (int i = 0; i < n; ++i) s.f[i] = s.f[i] - w * s.extra[i];
      }
    }
    if (a.iuser[QIN_I_IN_JACOBIAN] && s.w[kCopyFlag])
      for (int i = 0; i < n; ++i) s.f[i] = s.f[i] - s.copyF[i];
    if (s.d.table->count() < s.info.index) {
      QuillrunMessage(
          "Internal error: The capacity for solving nonlinear systems of equations, QNLmax, needs to be increased");
      return Inner::Capacity;
    }
    refreshDescriptor(s, desc);
    qilnon8_(status, solverType(s), n, s.x, s.f, s.J, tol, tol2, *a.time, &desc);
    copyIntoW(s);
    if (isInit && *status == 0 && s.w[kError] == 0 && init->s == -1 && forcedFailure(s.info.index)) s.w[kError] = 1;
    if (s.w[kError] == 0) {
      a.iuser[QIN_I_STATE_EVENT_REQUEST] = a.iuser[QIN_I_STATE_EVENT_REQUEST] != 0;
      continue;
    }
    if (isInit && s.w[kError] >= 1 && s.w[kError] <= 4 && init->s == -1) {
      // the ordinary solve failed; the solver has finished
      if (*status < 0) *status = 0;
      continue;
    }
    if (isInit) return Inner::End;
    return Inner::SolverFailed;
  }
}

// The solver run under one catch point: an error in a residual lands here
// and the run resumes after it.
Inner innerLoop(System& s, Mode mode, const Marks& entry, int mixedWord, InitState* init) {
  QinCatchPoint cp;
  volatile int afterError = 0;
  if (QIN_CATCH_ENTER_ON(&cp, s.td) != 0) afterError = 1;
  const Inner r = solverLoop(s, mode, entry, mixedWord, init, afterError);
  qinCatchLeave(&cp);
  return r;
}

// Sets up and runs the outer passes of an initialization-section system.
int runInitialization(const NlArgs& a, const NlDescription& d, Mode mode) {
  InstanceData* did = a.did;
  if (void (*observe)(int, double) = gObserver.load()) observe(d.index, did->homotopyLambda);
  // exactly 0 (also -0.0; a NaN solves the full system); the simplified
  // block leaves its own error word
  if (d.simplified && did->homotopyLambda == 0.0) return d.simplified(a, d.user);
  System s = bind(a, d);
  const Marks entry = saveMarks(a.sd);
  resetPerInitialCall(s);
  InitState local{};
  local.s = -2;
  int result = 0;
  for (;;) {
    s.w[kStamp] = did->initialCallCounter;
    s.calls[s.info.index - 1] += 1;
    s.w[kStatus] = s.info.blockJacobian ? kStartWithJacobian : kStartResidual;
    s.w[kBudget] = 0;
    s.w[kError] = 0;
    if (did->homotopyActive) local.s = 1 - did->homotopyLambda;
    jacobianCopiesAndSync(s, initializationStarts, &local);
    const Inner r = innerLoop(s, mode, entry, -1, &local);
    if (r == Inner::Capacity) {
      // the error word stays as it is
      result = 2;
      break;
    }
    if (r == Inner::End) {
      // a failed simplified system leaves the solver's word too: it ends the
      // global homotopy
      result = mode == Mode::Simplified ? 2 : s.w[kError];
      *a.ierr = s.w[kError];
      break;
    }
    const int e = s.w[kError];
    if (e >= 1 && e <= 4 && local.s == -1) {
      s.w[kError] = 0;
      local.s = 1;
      if (!quiet(a)) QuillrunMessage("Trying to solve non-linear system using global homotopy-method.");
      if (did->homotopyAvailable) {
        did->homotopyActive = 1;
        did->instanceQiErr = QiErrHomotopyStart;
        if (mode == Mode::Simplified) {
          result = 2;
        } else {
          *a.ierr = QiErrHomotopyStart;
          result = QiErrHomotopyStart;
        }
        break;
      }
      continue;
    }
    // Under the global homotopy every pass takes its weight from lambda:
    // no stepping down there (it would never end).
    if (did->homotopyAvailable || did->homotopyActive || local.s <= 0) break;
    double next = local.s - 0.1;
    if (next - 0.001 < 0) next = 0;
    local.s = next;
  }
  if (result == 0) writeStatistics(s);
  return result;
}

// Simulation variant; errorOut receives the error word when the block ends.
int runSimulation(const NlArgs& a, const NlDescription& d, Mode mode, int mixedWord, int* errorOut) {
  InstanceData* did = a.did;
  System s = bind(a, d);
  const Marks entry = saveMarks(a.sd);
  // the first use after an initial call: no earlier evaluation left its
  // inputs, the current ones stand for them
  const int fresh = s.w[kStamp] != did->initialCallCounter;
  resetPerInitialCall(s);
  SimState local{};
  local.extrapolate = 0;
  local.r = 1;
  if (*a.validLevel != 3 && a.iuser[QIN_I_HAS_STATES]) {
    const double preTime = did->timeEventField;
    const double lastTime = did->lastValueTimes[0];
    if (preTime > -1e30 && lastTime > preTime) {
      double r = (*a.time - preTime) / (lastTime - preTime);
      if (r > 4.0) r = 4.0;
      local.r = r;
      local.extrapolate = 1;
    }
  }
  local.s = -1;
  local.p = 0;
  local.h = 0;
  double* oldInputs = s.extra;
  const int capacity = s.st.inputCapacity;
  double* eventInputs = s.extra + capacity;
  double blend[kNlMaxInputs];
  const int m = d.inputs ? (d.nInputs < capacity ? d.nInputs : capacity) : 0;
  int result = 0;
  for (;;) {
    s.w[kStamp] = did->initialCallCounter;
    s.calls[s.info.index - 1] += 1;
    s.w[kStatus] = s.info.blockJacobian ? kStartWithJacobian : kStartResidual;
    s.w[kBudget] = 0;
    s.w[kError] = 0;
    if (m > 0) {
      if (local.s == -1) {
        d.inputs(a, did->eventFlag ? eventInputs : oldInputs, 0, d.user);
        if (did->eventFlag && fresh) d.inputs(a, oldInputs, 0, d.user);
      } else if (local.s == 1 || local.s == 0) {
        // the end values themselves: a blend would carry a non-finite value
        // of the other record
        d.inputs(a, local.s == 1 ? eventInputs : oldInputs, 1, d.user);
      } else {
        const double w = local.s;
        for (int i = 0; i < m; ++i) blend[i] = w * eventInputs[i] + (1 - w) * oldInputs[i];
        d.inputs(a, blend, 1, d.user);
      }
    }
    jacobianCopiesAndSync(s, simulationStarts, &local);
    Inner r = innerLoop(s, mode, entry, mixedWord, nullptr);
    if (r == Inner::Converged && local.s == -1 && forcedFailure(s.info.index)) {
      s.w[kError] = 1;
      r = Inner::SolverFailed;
    }
    if (r == Inner::Capacity) {
      // no way out leaves blended inputs behind
      if (local.s != -1 && m > 0) d.inputs(a, eventInputs, 1, d.user);
      result = 1;
      *errorOut = 1;
      break;
    }
    if (r == Inner::SolverFailed && mode == Mode::Mixed) {
      // no local homotopy: the fixed point decides; the residual once more
      // at the last iterate leaves its terms consistent with it
      *errorOut = s.w[kError];
      s.w[kStatus] = 0;
      if (evaluateCaught(a, s.d, s.f, s.J, s.info.n, 0, s.td)) residualFailed(s, entry);
      writeStatistics(s);
      return s.w[kError];
    }
    if (r == Inner::SolverFailed) {
      if (did->eventFlag && local.s == -1) {
        s.w[kError] = 0;
        QuillrunMessage("Trying homotopy");
        local.h = 0.125;
        local.s = 0;
        continue;
      }
      if (did->eventFlag && local.s > 0 && local.h > 1e-4) {
        s.w[kError] = 0;
        QuillrunMessage("Homotopy reducing");
        local.p = local.s - local.h;
        local.h = local.h / 2;
        local.s = local.p + local.h;
        continue;
      }
      if ((did->eventFlag || local.s != -1) && m > 0) d.inputs(a, eventInputs, 1, d.user);
      *errorOut = s.w[kError];
      result = s.w[kError] ? s.w[kError] : 1;
      break;
    }
    if (local.s == -1 || local.s == 1) break;
    if (local.h < 0.05 && local.s > 5 * local.p) local.h = 2 * local.h;
    double next = local.s + local.h;
    if (next > 1) next = 1;
    local.s = next;
  }
  if (result == 0) writeStatistics(s);
  return result;
}

}  // namespace

int nlSolveInitialization(const NlArgs& a, const NlDescription& d) {
  return runInitialization(a, d, Mode::Initialization);
}

int nlSolveSimplified(const NlArgs& a, const NlDescription& d) {
  const int r = runInitialization(a, d, Mode::Simplified);
  return r == 0 ? 0 : 2;
}

bool nlFirstUseInInitialCall(const NlArgs& a, const NlDescription& d) {
  const int* I = qinIntArea(a.did, QIN_AREA_SCRATCH_INT);
  return I[d.table->storage(d.index).ints + kStamp] != a.did->initialCallCounter;
}

int nlSolveSimulation(const NlArgs& a, const NlDescription& d) {
  int error = 0;
  const int r = runSimulation(a, d, Mode::Simulation, -1, &error);
  if (r != 0) *a.ierr = error;
  return r;
}

int nlSolveMixed(const NlArgs& a, const NlMixedDescription& d) {
  InstanceData* did = a.did;
  int* I = qinIntArea(did, QIN_AREA_SCRATCH_INT);
  const NlSystemTable& T = *d.solve.table;
  int& failure = I[T.mixedSystemErrorWord()];
  int& fixedPointPass = I[T.fixedPointPassWord()];
  const int flags = a.iuser[QIN_I_FLAGS];
  const int logBit = did->initialFlag ? QIN_FLAG_LOG_EVENTS_INIT : QIN_FLAG_LOG_EVENTS_SIM;
  int pass = 0;
  int again = 1;
  for (;;) {
    if (failure != 0) {
      if (did->eventFlag && !again) {
        // the failure waits for a further event iteration
        did->needIterationFlag = 1;
        did->changedAtEventFlag = 1;
        did->repeatParameterPassFlag = 1;
        break;
      }
      if (pass > 0 && !quiet(a)) QuillrunMessage("Fixed point iterating to handle problem.\n");
    } else if (!again) {
      break;
    }
    again = 0;
    failure = 0;
    pass += 1;
    fixedPointPass = pass;
    if (pass > 13) {
      if (flags & QIN_FLAG_LOG_EVENTS_SIM)
        QuillrunMessageDouble("Fix point iteration did not converge at time :", *a.time);
      if (did->needIterationFlag) break;
      failure = 0;
      *a.ierr = 1;
      return 1;
    }
    int error = 0;
    const int r = runSimulation(a, d.solve, Mode::Mixed, did->eventFlag ? fixedPointPass : 0, &error);
    if (r != 0) {
      failure = error;
      if (error == 2) fixedPointPass = -1;
      *a.ierr = 0;
    }
    if (fixedPointPass < 0) {
      fixedPointPass = 0;
      again = 1;
    }
    // relation update
    const int crossing = did->eventFlag && pass > 1;
    if (crossing) *d.crossingBase = d.storedValue(a, d.solve.user);
    for (int stage = 0;; ++stage) {
      double v = 0;
      const int value = d.relation(a, &v, d.solve.user);
      if (!a.iuser[QIN_I_IN_JACOBIAN] && value != (*d.discrete != 0)) {
        again = 1;
        *d.discrete = value ? 1.0 : 0.0;
        if (flags & logBit) {
          d.relation(a, &v, d.solve.user);
          VariableChanged(d.discreteName, *d.discrete, *a.time);
        }
      }
      double fraction = 1;
      if (crossing && *d.crossingBase * v < 0) fraction = *d.crossingBase / (*d.crossingBase - v);
      if (stage > 0) break;
      if (fraction < 0.999) {
        const double s = mixedShorterStep(fraction);
        if (flags & (QIN_FLAG_LOG_EVENTS_SIM | QIN_FLAG_LOG_EVENTS_INIT))
          QuillrunMessageDouble("Shorter attempt for mixed equation system", s);
        for (int i = 0; i < 4; ++i) {
          const double o = d.oldVector[i];
          const double moved = o + s * (a.W[d.blendW[i]] - o);
          a.W[d.blendW[i]] = moved;
          d.oldVector[i] = moved;
        }
        again = 1;
        continue;
      }
      for (int i = 0; i < 4; ++i) d.oldVector[i] = a.W[d.blendW[i]];
      break;
    }
  }
  failure = 0;
  return 0;
}

double mixedShorterStep(double a) {
  const double s = 0.001 + a;
  const double half = (a + 1) / 2;
  return s < half ? s : half;
}

double nlHomotopy(InstanceData* did, double actual, double simplified) {
  did->homotopyAvailable = 1;
  return QINhomotopy(did, actual, simplified);
}

double nlSimplifiedSplitter(const char* variable, const char* numeratorText, const char* denominatorText, double mFlow,
                            double mFlowNominalPos) {
  double dp = 0.0;
  solveAlwaysSingular(dp, 0.0, mFlow, 0.01 * mFlowNominalPos, variable, numeratorText, denominatorText);
  return dp;
}

int nlSolveSimplifiedLinear(const NlArgs& a, const NlLinearDescription& d, double* x) {
  const NlLinearStorage& l = d.table->linearStorage(d.circuit);
  InstanceData* did = a.did;
  double* R = qinRealArea(did, QIN_AREA_SCRATCH_REAL);
  int* I = qinIntArea(did, QIN_AREA_SCRATCH_INT);
  double* A = R + l.A;
  double* b = R + l.b;
  int* state = I + l.ints;
  int* counter = I + l.ints + 2;
  int* builds = I + l.ints + 3;
  memset(b, 0, sizeof(double) * 8);
  if (did->initialFlag) *state = 0;
  if (*counter != a.iuser[QIN_I_PARAMETER_CHANGES]) *state = 0;
  const int rebuild = (*state & 3) == 0;
  if (rebuild) {
    memset(A, 0, sizeof(double) * 64);
    *builds += 1;
  }
  d.fill(a, rebuild ? A : nullptr, b, d.user);
  *counter = a.iuser[QIN_I_PARAMETER_CHANGES];
  double x0[8];
  d.preset(a, x0, d.user);
  const int n = 8, lda = 8, options = 3;
  const int eventFlag = did->eventFlag;
  const double* tolerance = (*state & 3) != 0 && !eventFlag ? &did->nonlinearTolerance : nullptr;
  int error = 0;
  qilli5_(&d.number, &options, A, &lda, &n, b, x0, a.time, &eventFlag, a.iuser + QIN_I_FLAGS, R + l.work, I + l.iwork,
          state, d.names, &error, nullptr, tolerance, d.name);
  if (error) return error;
  memcpy(x, b, sizeof(double) * n);
  return 0;
}

int nlLinearBuilds(InstanceData* did, const NlSystemTable& table, int circuit) {
  const int* I = qinIntArea(did, QIN_AREA_SCRATCH_INT);
  return I[table.linearStorage(circuit).ints + 3];
}

void nlForceFailureOnce(int index) { gForcedFailure.store(index); }

void nlObserveSystems(void (*observer)(int index, double lambda)) { gObserver.store(observer); }

int nlStatistic(InstanceData* did, const NlSystemTable& table, int which, int index) {
  const int* I = qinIntArea(did, QIN_AREA_SCRATCH_INT);
  const int base = which == 0   ? table.callsWord()
                   : which == 1 ? table.residualCountsWord()
                                : table.jacobianCountsWord();
  return I[base + index - 1];
}

}  // namespace korvel
