// The kernel's programming interface: a simulator object around the
// compiled model, created, started lazily, advanced by communication
// steps, to a time or to the next event, linearised, reset, terminated and
// released.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "qiltable.h"
#include "qin_catch.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun.h"
#include "rundiag.h"

namespace {

// The functions below take no simulator argument of their own; they find it here. An exported call
// must therefore select its object with quillrunEnter before any helper runs, and hand the
// returned pointer to quillrunLeave on the way out.
SimulatorState& current() { return *quillrunCurrentSimulator(); }

bool fixedStepMethod(const SimulatorState& s) { return s.algorithm >= 11 && s.algorithm <= 14; }

// Runs body(args) with a recovery slot and a catch point armed; an unwind
// into either answers `unwound`.  The frame owns nothing a longjmp could skip.
int runGuarded(int (*body)(void*), void* args, int unwound) {
  QinCatchPoint cp;
  // Must be volatile: it changes after setjmp, and a plain local could hold an indeterminate value
  // once longjmp returns here. It tells the recovery branch whether the catch point was entered
  // and so has to be left.
  volatile int armed = 0;
  int* depth = getExceptionCounter();
  jmp_buf* slot = qinEnterRecoverySlot();
  // Read after the slot is taken, so this is one below the current depth. All three exits write it
  // back, which keeps nested guards, such as the one inside checkInitialized, balanced.
  const int outer = *depth - 1;
  if (setjmp(*slot) != 0) {
    if (armed) qinCatchLeave(&cp);
    *depth = outer;
    return unwound;
  }
  if (QIN_CATCH_ENTER(&cp) != 0) {
    qinCatchLeave(&cp);
    *depth = outer;
    return unwound;
  }
  armed = 1;
  const int r = body(args);
  qinCatchLeave(&cp);
  *depth = outer;
  return r;
}

// Returns a heap copy that the caller must free. Null comes back for null text and also when the
// allocation fails.
char* copyText(const char* text) {
  if (!text) return nullptr;
  const size_t n = strlen(text);
  char* c = (char*)malloc(n + 1);
  if (c) memcpy(c, text, n + 1);
  return c;
}

int lazyStart(void*) { return checkInitialized(); }

void storeInputBase(SimulatorState& s) {
  if (s.inputDerivativeOrder > 0) setT0(&s, s.currentTime);
}

// True only for a hosted simulator with a positive output interval whose last written point is
// still inside that interval. Both run loops use it to decide whether a result point may be left
// out.
bool outputIntervalSkips(const SimulatorState& s) {
  return s.hosted && s.basicD && s.basicD[QIN_D_OUTPUT_INTERVAL] > 0.0 &&
         lastWrittenWithin(s.basicD[QIN_D_OUTPUT_INTERVAL]);
}

// Prepares the pass counter that the run loops test before accepting that the target is reached. A
// zero start makes the first pass unable to end the run even if time already meets the threshold;
// this happens only for restart state 1 with loop phase 1. Under the same restart state, phases
// above 2 become 5 and phase 2 is left alone.
void firstAndPhase(SimulatorState& s, int* first) {
  *first = 1;
  if (s.restartState == 1) {
    if (s.loopPhase > 2)
      s.loopPhase = 5;
    else if (s.loopPhase == 1)
      *first = 0;
  }
}

struct RunArgs {
  double dt;
};

// Advances by dt and answers 2 when the target is reached, 1 or 4 for two of the integrator's stop
// statuses, and 0 for failure or a stop that restartState or maxRunTimeReached turns into 0.
int runBody(void* p) {
  SimulatorState& s = current();
  const double dt = ((RunArgs*)p)->dt;
  if (!checkInitialized()) return 0;
  s.jacobianStale = 1;
  storeInputBase(s);
  double target;
  const double h = s.fixedStep;
  if (fixedStepMethod(s) && dt > 0.0 && h > 0.0) {
    // A fixed step longer than the communication step is replaced by dt through the override, so
    // the ratio test applies only to steps that fit at least once.
    if (h > dt) {
      s.fixedStepOverride = dt;
    } else if (s.fixedStepState != 1) {
      // Distance of dt/h from the nearest whole number. With dt = 0.1 and h = 0.03 the ratio is
      // 3.333, trunc(3.833) is 3 and r is 0.333, so the message is sent; with h = 0.02 r is about
      // 0. State 1, set below, keeps later calls from repeating it.
      const double r = dt / h - trunc(dt / h + 0.5);
      if (r > 1e-6 || r < -1e-6) {
        char text[200];
        snprintfC(text, (int)sizeof text,
                  "Error: Communication step-size %g is not an exact multiple of fixed step-size %g", dt, h);
        QuillrunMessage(text);
      }
    }
    if (s.fixedStepState == 1) {
      // Builds on the previous target rather than on currentTime, so small differences between the
      // reached and the requested time do not add up over many calls.
      target = s.fixedStepTarget + dt;
    } else {
      target = s.currentTime + dt;
      s.fixedStepState = 1;
    }
    s.fixedStepTarget = target;
  } else {
    target = s.currentTime + dt;
  }
  // The stop time and threshold are borrowed for this one advance and put back after the loop. The
  // clamp must come before the overwrite, since it compares with the original stop time.
  const double keptStop = s.runStopTime, keptThreshold = s.runTargetThreshold;
  if (!s.noStopClamp && target > s.runStopTime) target = s.runStopTime;
  s.runStopTime = target;
  // The tolerance scales with the step: for dt = 0.1 and target 1.0, any time from 1 - 1e-10
  // upwards counts as reached.
  s.runTargetThreshold = target - 1e-9 * dt;
  int first;
  firstAndPhase(s, &first);
  int answer;
  for (;;) {
    int status = 0;
    aadsbs_(&status);
    if (status != 0) {
      if (status == 3)
        answer = s.maxRunTimeReached ? 0 : 4;
      else if (status == 1)
        answer = s.restartState == 2 ? 0 : 1;
      else
        answer = 0;
      break;
    }
    const bool reached = s.currentTime >= s.runTargetThreshold && first != 0;
    // Only the final point of the call can be left out because of the output interval; points
    // before the target are written regardless. A failed write ends the run with 0.
    if (!(outputIntervalSkips(s) && reached) && ds_res_write() != 0) {
      answer = 0;
      break;
    }
    if (reached) {
      answer = s.restartState == 2 ? 0 : 2;
      break;
    }
    ++first;
  }
  s.runStopTime = keptStop;
  s.runTargetThreshold = keptThreshold;
  return answer;
}

struct RunToArgs {
  double* t;
  int stopAtEvent;
};

// Runs to an absolute time. Answers 2 at the target, 3 when stopped earlier for stopAtEvent, 1 or
// 4 for integrator statuses 1 and 3, and 0 for failure. Unlike runBody, it does not consult
// restartState or maxRunTimeReached when choosing the answer.
int runToBody(void* p) {
  SimulatorState& s = current();
  RunToArgs& a = *(RunToArgs*)p;
  if (!checkInitialized()) return 0;
  const double t = *a.t;
  const double keptStop = s.runStopTime, keptThreshold = s.runTargetThreshold;
  s.jacobianStale = 1;
  s.runStopTime = s.noStopClamp ? t : (t < s.runStopTime ? t : s.runStopTime);
  // The tolerance is relative to the requested t, not to the clamped stop time, and shrinks to
  // nothing at t = 0. With t = 2 and a timeEpsilon of 1e-10 the threshold is 2 - 2e-9.
  s.runTargetThreshold = t - 10 * s.timeEpsilon * fabs(t);
  storeInputBase(s);
  if (fixedStepMethod(s)) {
    const double d = t - s.currentTime, h = s.fixedStep;
    if (d <= 0.0 || h <= 0.0) {
      // States 2 and 3 survive a zero or backward distance as long as the fixed step is positive.
      // Every other case reaching this line drops to 0, so the next forward call judges the step
      // afresh.
      if (!(d <= 0.0 && (s.fixedStepState == 2 || s.fixedStepState == 3)) || h <= 0.0) s.fixedStepState = 0;
    } else if (h > d && s.fixedStepState != 2 && s.fixedStepState != 3) {
      s.fixedStepOverride = d;
      s.fixedStepState = 0;
    } else {
      // State 2 records that the distance was a whole multiple of h, and 3 that the message was
      // given. For d = 0.5 and h = 0.125 the ratio is 4, r is 0 and the state becomes 2; for h =
      // 0.15 the ratio is 3.333, r is 0.333 and the state becomes 3, which silences later
      // mismatches. Leaving state 1 also makes the next QuillrunRun start from currentTime instead
      // of its old accumulated target.
      const double r = d / h - trunc(d / h + 0.5);
      if (fabs(r) > 1e-6 && s.fixedStepState != 3) {
        char text[200];
        snprintfC(text, (int)sizeof text,
                  "Error: Communication step-size %g is not an exact multiple of fixed step-size %g (not repeating)", d,
                  h);
        QuillrunMessage(text);
        s.fixedStepState = 3;
      } else if (fabs(r) <= 1e-6 && s.fixedStepState != 3) {
        s.fixedStepState = 2;
      }
    }
  }
  int first;
  firstAndPhase(s, &first);
  int answer;
  for (;;) {
    int status = 0;
    aadsbs_(&status);
    if (status != 0) {
      answer = status == 3 ? 4 : status == 1 ? 1 : 0;
      break;
    }
    const bool reached = s.currentTime >= s.runTargetThreshold && first != 0;
    // Inside the output interval, neither the target point nor an event stop is written, only
    // points the loop continues from. Outside it, the write comes first, so a write failure takes
    // precedence over both. In either branch, reaching the target wins over stopping at an event.
    if (outputIntervalSkips(s)) {
      if (reached) {
        answer = 2;
        break;
      }
      // Any normal return of the integrator before the threshold ends the call here. The caller's
      // time is overwritten only for answer 3, so it can see where the run stopped.
      if (a.stopAtEvent) {
        *a.t = s.currentTime;
        answer = 3;
        break;
      }
      if (ds_res_write() != 0) {
        answer = 0;
        break;
      }
    } else {
      if (ds_res_write() != 0) {
        answer = 0;
        break;
      }
      if (reached) {
        answer = 2;
        break;
      }
      if (a.stopAtEvent) {
        *a.t = s.currentTime;
        answer = 3;
        break;
      }
    }
    ++first;
  }
  s.runStopTime = keptStop;
  s.runTargetThreshold = keptThreshold;
  return answer;
}

struct LinearizeArgs {
  ALin* lin;
};

int linearizeBody(void* p) {
  SimulatorState& s = current();
  if (!checkInitialized()) return 0;
  com2aquillrun(&s.input);
  // dsLin reports success as 0, while the exported call answers 1 for success.
  return dsLin(&s.input, ((LinearizeArgs*)p)->lin) == 0 ? 1 : 0;
}

struct ResetArgs {
  int terminal;
};

// Brings the object back to its unstarted condition. A simulator that has not started yet is
// started first, because the terminal section and the result file need a running model.
int resetBody(void* p) {
  SimulatorState& s = current();
  if (!checkInitialized()) return 0;
  s.runPhase = 1;
  int status = ((ResetArgs*)p)->terminal;
  evaluateTerminalSection(&status, 5);
  s.runPhase = 0;
  if (s.settings.lres != 0) ds_res_close();
  int block = 1, option = 4, info[4] = {0, 0, 0, 0}, err = 0;
  double t0 = s.startTime;
  // Loads the state and derivative start blocks again at startTime; the derivatives are then
  // passed on as the initial ones, so this call has to come first.
  aadcbb_(&block, &option, info, nullptr, nullptr, &t0, (double*)s.block[QR_BLOCK_X0], (double*)s.block[QR_BLOCK_XD0],
          &err);
  if (err != 0) return 0;
  dsInitialSetInitialDerivatives((double*)s.block[QR_BLOCK_XD0]);
  if (s.basicD) s.basicD[3] = 0.0;
  qilTableClearMini();
  // The close member is consulted only for callback tables of version 2 or later.
  if (s.callbacks.version >= 2 && s.callbacks.close) s.callbacks.close();
  delayBuffersClose();
  // Cleared last, so the next operation that calls checkInitialized goes through the whole start
  // again, including the result file.
  s.initialized = 0;
  return 1;
}

struct TerminateArgs {
  int success;
  const char* file;
  int binary;
};

// Here 0 means success and 1 failure, the reverse of the run calls. Answer 3 means steady state
// was requested but has not been reached.
int terminateBody(void*) {
  SimulatorState& s = current();
  int status = 1;
  TerminateSim(&status, &s.input, 5);
  if (s.steadyStateDetection && !s.steadyStateReached) return 3;
  return status == 1 ? 0 : 1;
}

// Every pointer is nulled and every size zeroed because this runs twice on a normal shutdown: once
// in terminateAndFreeBody and once in release.
void freeJacobian(SimulatorState& s) {
  free(s.jacA);
  free(s.jacB);
  free(s.jacC);
  free(s.jacD);
  s.jacA = s.jacB = s.jacC = s.jacD = nullptr;
  for (double*& w : s.jacWork) {
    free(w);
    w = nullptr;
  }
  s.jacNx = s.jacNu = s.jacNy = 0;
  s.inputDerivativeOrder = 0;
  s.inputDerivativeTime = 0.0;
  s.inputDerivativeRow = 0;
  free(s.inputDerivatives);
  s.inputDerivatives = nullptr;
}

int terminateAndFreeBody(void* p) {
  SimulatorState& s = current();
  TerminateArgs& a = *(TerminateArgs*)p;
  // The closing code, 1 for success and 2 otherwise, goes out only if the model was started; a
  // creation that failed half-way skips it.
  if (s.initialized) {
    const int code = a.success ? 1 : 2;
    aadsbl_(&code);
  }
  // The name is borrowed, not copied, and release does not free it. It must be set before
  // quillrunClose and stay valid until that returns.
  s.finalStateFileName = (char*)a.file;
  s.finalStateBinary = a.binary;
  freeJacobian(s);
  if (s.hosted) {
    QuillrunFreeLocalStringParameters();
    free(s.previousOutputs);
    s.previousOutputs = nullptr;
    s.nPreviousOutputs = 0;
  }
  quillrunClose(a.success ? 1 : 0, 5, 0, nullptr, s.input);
  errCountDeAllocate();
  if (s.vt.traj) {
    aadcs_TrajRemoveStatic();
    atrajDelAll(s.vt.traj);
    s.vt.traj = nullptr;
  }
  return a.success;
}

// Everything the object owns, then the object.
void release(SimulatorState* s) {
  // The per-thread data goes first, while the simulator is still selected. The shared pointer is
  // cleared just before the object itself is freed, so it cannot be left pointing at released
  // memory.
  freeThreadQuillrunSimulator();
  qinRunDiagnosticsFree(s->diagnostics);
  s->diagnostics = nullptr;
  free(s->minmax);
  s->minmax = nullptr;
  quillrunFreeVariableTable(&s->vt);
  freeJacobian(*s);
  QuillrunFreeLocalStringParameters();
  free(s->previousOutputs);
  // Must precede free(s), as it reads the block pointers and the basic structure from the object.
  quillrunFreeVectors(s);
  free(s->programNameCopy);
  free(s->resultFileName);
  free(s->logFileName);
  if (s->logStream) fclose(s->logStream);
  free(s->stringValues);
  free(s->input.tgrid);
  dataNoDllPtr = nullptr;
  free(s);
}

}  // namespace

extern "C" {

// Used as a format with a single string argument, the program name, so a replacement has to keep
// exactly one %s.
const char* progVersion = "%s started\n";

// Selects s and returns the earlier selection, which lets calls nest, as when QuillrunNew2 calls
// QuillrunTerminateAndFree. Once work vectors exist, their basic structure is registered again,
// since another simulator may have been registered in between.
SimulatorState* quillrunEnter(SimulatorState* s) {
  SimulatorState* previous = dataNoDllPtr;
  dataNoDllPtr = s;
  SimulatorState& c = current();
  if (c.basicD || c.basicI) setBasicStruct(c.basicD, c.basicI, nullptr);
  return previous;
}

void quillrunLeave(SimulatorState* previous) { dataNoDllPtr = previous; }

// ---- work vectors --------------------------------------------------------------------

const int quillrunBlockType[QR_BLOCK_COUNT] = {3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 3, 3, 3, 3, 3, 1, 3, 1, 1};

void quillrunFreeVectors(SimulatorState* s) {
  // basicD and basicI point into the blocks freed below, so they have to be forgotten while those
  // blocks still exist.
  if (s->basicD || s->basicI) qinForgetBasicStruct(s->basicD, s->basicI);
  for (int b = 0; b < QR_BLOCK_COUNT; ++b) {
    free(s->block[b]);
    s->block[b] = nullptr;
    s->blockLength[b] = 0;
  }
  // Only the pointer array is freed. The strings it refers to may belong to localStrings and are
  // not touched here.
  free(s->cuser);
  s->cuser = nullptr;
  s->V = s->X = s->U = s->Y = s->QZ = s->W = s->XD = nullptr;
  s->basicD = nullptr;
  s->basicI = nullptr;
}

// Allocates the work blocks and sets the named views into them. Returns 0 on success; on failure
// it returns 1 with everything released again. Any earlier layout is discarded first, so old views
// become invalid.
int quillrunLayoutVectors(int nx, int nu, int ny, int nz, int nw, int np, int nsp) {
  SimulatorState& s = current();
  quillrunFreeVectors(&s);
  s.nx = nx, s.nu = nu, s.ny = ny, s.nz = nz, s.nw = nw, s.np = np, s.nsp = nsp;
  s.neq = nx;
  // One leading slot precedes X, and the closing nx holds the derivatives. For nx = 2, nu = 1, ny
  // = 1, nz = 0 and nw = 3 this gives 10: X starts at V+1, U at V+3, Y at V+4, QZ and W both at
  // V+5 and XD at V+8.
  s.nsig = 1 + nx + nu + ny + nz + nw + nx;
  // The entries follow the block index order, as do those of quillrunBlockType, so a new block
  // needs a matching entry in both. Blocks of length zero are not allocated and keep a null
  // pointer.
  const int64_t lengths[QR_BLOCK_COUNT] = {
      s.nsig + s.nsigExtra,        s.nsig, nx, nx, nx, nx, nx, 0, 0, 0, 0, nx, nx, nx, (int64_t)nx + ny + nw + nz + 6,
      QIN_DSBLOCK_DIMENSIONS + 16, np,     0,  0};
  for (int b = 0; b < QR_BLOCK_COUNT; ++b) {
    if (lengths[b] <= 0) continue;
    int status = 0;
    const int len = (int)lengths[b];
    const int one = 1;
    rsyspg_(&s.block[b], &len, &one, &quillrunBlockType[b], &status);
    if (status != 0) {
      quillrunFreeVectors(&s);
      return 1;
    }
    s.blockLength[b] = lengths[b];
  }
  // The extra entry keeps the request above zero bytes when nsp is 0, so a null result can only
  // mean that memory ran out.
  s.cuser = (char**)calloc((size_t)nsp + 1, sizeof(char*));
  if (!s.cuser) {
    quillrunFreeVectors(&s);
    return 1;
  }
  s.V = (double*)s.block[QR_BLOCK_SIGNALS];
  s.X = s.V + 1;
  s.U = s.X + nx;
  s.Y = s.U + nu;
  s.QZ = s.Y + ny;
  s.W = s.QZ + nz;
  s.XD = s.W + nw;
  int* dims = (int*)s.block[QR_BLOCK_IUSER];
  dims[0] = nx, dims[1] = ny, dims[2] = nw, dims[3] = nz;
  s.basicI = dims + QIN_DSBLOCK_DIMENSIONS;
  // Starts after the nx + ny + nw + nz leading doubles; with the sizes 2, 1, 3 and 0 that is index
  // 6.
  s.basicD = (double*)s.block[QR_BLOCK_DUSER] + nx + ny + nw + nz;
  InitializeQuillrunStruct(s.basicD, s.basicI);
  setBasicStruct(s.basicD, s.basicI, nullptr);
  return 0;
}

// ---- creation ---------------------------------------------------------------------------------

SimulatorState* QuillrunNew2(const QuillrunCallbacks* callbacks, const char* logFile, const char* resultFile,
                             const char* programName, FILE* infoStream, FILE* warningStream,
                             QuillrunMessageCallback messageCallback, int requestPolling, const char* libraryDir,
                             int hosted, int method) {
  // Zeroed memory matters: the failure paths below hand a partly built object to
  // QuillrunTerminateAndFree, which relies on unset pointers being null.
  SimulatorState* s = (SimulatorState*)calloc(1, sizeof(SimulatorState));
  if (!s) return nullptr;
  SimulatorState* previous = quillrunEnter(s);
  initializeThreadQuillrunSimulator2(hosted);
  if (callbacks) s->callbacks = *callbacks;
  s->libraryList = nullptr;  // the model lists no external libraries
  s->resultFileName = copyText(resultFile);
  s->messageCallback = messageCallback;
  s->logFileName = copyText(logFile);
  if (aprintInit(programName ? programName : "????", s->logFileName)) s->logStream = s->infoStream;
  if (programName) {
    s->prefixMode = 1;
    // With a program name, the caller's streams are taken only in hosted mode; without one they
    // are always taken.
    if (hosted) {
      s->infoStream = infoStream;
      s->warningStream = warningStream;
    }
    char line[600];
    snprintf(line, sizeof line, progVersion, s->programName);
    aprint(0, line);
  } else {
    s->infoStream = infoStream;
    s->warningStream = warningStream;
  }
  s->runPhase = 0;
  s->initialized = 0;
  s->requestPolling = s->requestPolling2 = requestPolling;
  s->blockNumber = 1;
  QuillrunEnsureDLLLoaded(s->libraryList, &s->libraryHandles, 1, libraryDir);
  int block = 1, option = -1, err = 0;
  aadsbb_(&block, &option, "++++", &err, 4);
  if (err != 0) {
    // This releases s and clears the selection, so the caller's own simulator still has to be put
    // back by the quillrunLeave that follows.
    QuillrunTerminateAndFree(s, 0, nullptr, 0);
    quillrunLeave(previous);
    return nullptr;
  }
  if (resultFile && hosted) {
    void* storage = nullptr;
    getFMUStorage(&storage);
    if (storage) {
      // The host's storage is read as five ints in the order x, xd, u, y, w, and replaces the
      // flags for what goes into the result file.
      const int* flags = (const int*)storage;
      s->settings.lx = flags[0];
      s->settings.lxd = flags[1];
      s->settings.lu = flags[2];
      s->settings.ly = flags[3];
      s->settings.lw = flags[4];
    }
  }
  com2aquillrun(&s->input);
  s->initialized = 0;
  if (hosted) {
    const int n = s->nsp;
    const int length = QINGetMaxAuxStrLen();
    bool ok = true;
    if (n > 0) {
      s->localStrings = (char**)calloc((size_t)n, sizeof(char*));
      ok = s->localStrings != nullptr;
      for (int i = 0; ok && i < n; ++i) {
        s->localStrings[i] = (char*)calloc((size_t)length + 1, 1);
        if (!s->localStrings[i]) {
          ok = false;
          break;
        }
        const char* value = s->cuser && s->cuser[i] ? s->cuser[i] : "";
        // The buffer has length + 1 zeroed bytes, so a longer value is cut at length and still
        // ends in a terminator. The model's entry is then redirected to this writable copy.
        strncpy(s->localStrings[i], value, (size_t)length);
        if (s->cuser) s->cuser[i] = s->localStrings[i];
      }
      s->nLocalStrings = n;
    }
    if (ok && s->ny > 0) {
      s->previousOutputs = (double*)calloc((size_t)s->ny, sizeof(double));
      s->nPreviousOutputs = s->ny;
      ok = s->previousOutputs != nullptr;
    }
    s->input.experiment.Algorithm = method;
    if (!ok) {
      QuillrunTerminateAndFree(s, 0, nullptr, 0);
      quillrunLeave(previous);
      return nullptr;
    }
  }
  quillrunLeave(previous);
  return s;
}

SimulatorState* QuillrunNew(const QuillrunCallbacks* callbacks, const char* logFile, const char* resultFile,
                            const char* programName, FILE* infoStream, FILE* warningStream,
                            QuillrunMessageCallback messageCallback, int requestPolling) {
  // Creates a simulator that is not hosted. The method argument of 0 has no effect, because
  // QuillrunNew2 stores it only in hosted mode.
  return QuillrunNew2(callbacks, logFile, resultFile, programName, infoStream, warningStream, messageCallback,
                      requestPolling, nullptr, 0, 0);
}

// ---- lazy start ------------------------------------------------------------------------------

int checkInitialized(void) {
  SimulatorState& s = current();
  // Makes the start happen once: later calls return 1 at once. A start that fails returns 0 and
  // leaves the flag clear, so the next operation tries again from the beginning.
  if (s.initialized) return 1;
  StartOneSimulationTotalTimer();
  aquillrun2com(&s.input);
  int err = 0;
  aadsbc_(&err);
  if (err != 0) return 0;
  double watch = 0.0;
  const int zero = 0, one = 1;
  // The call with 0 starts the watch and the one with 1 reads it, so initCpuTime covers dsInitial2
  // alone and is recorded even if that fails.
  quillruntime2_(&zero, &watch);
  const int initial = dsInitial2(&s.input, 0, s.hosted);
  s.initCpuTime = quillruntime2_(&one, &watch);
  if (initial > 0) return 0;
  char line[700];
  if (!s.resultFileName) {
    s.settings.lres = 0;
    aprint(0, "results will NOT be written since no file given.\n");
  } else if (s.settings.lres != 0) {
    // The name is limited to 600 characters so that it fits the 700-byte line together with the
    // surrounding text.
    snprintf(line, sizeof line, "... \"%.600s\" creating (simulation result file)\n", s.resultFileName);
    aprint(0, line);
  } else {
    snprintf(line, sizeof line, "results will NOT be written to file \"%.600s\", because \"lres=0\".\n",
             s.resultFileName);
    aprint(0, line);
  }
  if (s.resultFileName && ds_res_init(s.resultFileName, 0) != 0) return 0;
  struct Prepare {
    static int body(void* p) { return initialize_sparse_and_DAE_fixdata(*(int*)p) == 0 ? 1 : 0; }
  };
  int nx = s.nx;
  // Has its own guard inside the caller's, so an unwind here becomes an ordinary failed start with
  // answer 0 instead of jumping out to the outer guard.
  if (runGuarded(Prepare::body, &nx, 0) != 1) return 0;
  negate_unbounded_scales(&s.input);
  aadsbi_(&err);
  if (err != 0) return 0;
  s.steadyStateReached = 0;
  s.maxRunTimeReached = 0;
  const int code = 0;
  aadsbl_(&code);
  s.initialized = 1;
  return 1;
}

// ---- operations --------------------------------------------------------------------------------

int QuillrunInitialize(SimulatorState* s) {
  if (!s) return 0;
  SimulatorState* previous = quillrunEnter(s);
  // Answers 1 when started, 0 when the start fails and 3 when a run-time error unwinds.
  const int r = runGuarded(lazyStart, nullptr, 3);
  quillrunLeave(previous);
  return r;
}

int QuillrunExitInitialize(SimulatorState* s) {
  if (!s) return 0;
  SimulatorState* previous = quillrunEnter(s);
  const int r = ds_res_write2(s) == 0 ? 1 : 0;
  quillrunLeave(previous);
  return r;
}

int QuillrunRun(SimulatorState* s, double dt) {
  SimulatorState* previous = quillrunEnter(s);
  if (s) s->valuesChanged = 0;
  RunArgs a{dt};
  const int r = runGuarded(runBody, &a, 3);
  quillrunLeave(previous);
  return r;
}

int QuillrunRunToEvent(SimulatorState* s, double* t, int stopAtEvent) {
  // Since 3 already means an event stop here, an unwind cannot use it as QuillrunRun does. A null
  // t gives 0 without running anything.
  SimulatorState* previous = quillrunEnter(s);
  RunToArgs a{t, stopAtEvent};
  // the call ends with 0 when a run-time error unwinds
  const int r = t ? runGuarded(runToBody, &a, 0) : 0;
  quillrunLeave(previous);
  return r;
}

int QuillrunRunTo(SimulatorState* s, double t) {
  double end = t;
  return QuillrunRunToEvent(s, &end, 0);
}

int QuillrunLinearize(SimulatorState* s, ALin* lin) {
  if (!s) return 0;
  SimulatorState* previous = quillrunEnter(s);
  LinearizeArgs a{lin};
  const int r = runGuarded(linearizeBody, &a, 0);
  quillrunLeave(previous);
  return r;
}

int QuillrunResetModel(SimulatorState* s, int terminal) {
  SimulatorState* previous = quillrunEnter(s);
  ResetArgs a{terminal};
  const int r = runGuarded(resetBody, &a, 0);
  quillrunLeave(previous);
  return r;
}

int QuillrunTerminate(SimulatorState* s) {
  if (!s) return 3;
  SimulatorState* previous = quillrunEnter(s);
  // Answer 3 covers three cases: a null simulator, steady state not reached, and an unwind.
  const int r = runGuarded(terminateBody, nullptr, 3);
  quillrunLeave(previous);
  return r;
}

int QuillrunTerminateAndFree(SimulatorState* s, int success, const char* finalStateFile, int binary) {
  if (!s) return 2;
  SimulatorState* previous = quillrunEnter(s);
  if (s->keptUnreleased) {
    // kept by an earlier call (steady state requested, not reached): released now
    release(s);
    // If s was already selected on entry, restoring it would select freed memory, so the selection
    // becomes null instead.
    quillrunLeave(previous == s ? nullptr : previous);
    return success;
  }
  TerminateArgs a{success, finalStateFile, binary};
  const int r = runGuarded(terminateAndFreeBody, &a, -1);
  // After an unwind the object is not released and is still the caller's.
  if (r == -1) {
    quillrunLeave(previous);
    return 3;
  }
  // Steady state was requested but not reached, so the object outlives this call even though its
  // run is closed. The caller has to call once more, and that call takes the branch above and only
  // releases.
  if (s->steadyStateDetection && !s->steadyStateReached) {
    s->keptUnreleased = 1;
    quillrunLeave(previous);
    return 3;
  }
  release(s);
  quillrunLeave(previous == s ? nullptr : previous);
  return r;
}

int QuillrunPrint(SimulatorState* s, int severity, const char* text) {
  if (!s) return 0;
  SimulatorState* previous = quillrunEnter(s);
  const int r = aprint(severity, text);
  quillrunLeave(previous);
  return r;
}

}  // extern "C"
