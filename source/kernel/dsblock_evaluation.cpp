// The DSblock evaluation entry: every evaluation of the model runs through
// dsblock_did.  It makes the instance current, guards re-entry, arms the
// thread's catch point, turns parameter changes into events, runs the
// evaluation sequence once per pass, iterates restart conditions (at most
// 25 passes) and drives the global homotopy of the initialization.
//
// Run-time errors of the model unwind (longjmp) to the catch point armed in
// dsblock_did itself; every helper below runs beneath that frame and holds
// nothing with a destructor.
#include <setjmp.h>
#include <string.h>

#include "qin_catch.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// One call of the entry: the argument set and the thread's StackData.
struct Entry {
  // The entry itself rewrites this value: startCall can turn an event call into a crossings call
  // and afterPass can turn it back. Helpers therefore read it through the pointer and keep no
  // copy.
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
  // Holds two entries per relation and may be null, so the helpers test the pointer before they
  // read or write an element.
  double* QZ;
  double* duser;
  int* iuser;
  char** cuser;
  InstanceData* did;
  int* ierr;
  StackData sd;
  int nrel; // relations of the tables (the model's count, bounded by the area)
};

// Tells runPasses what to do next. Starting at kEvaluate skips both preambles, so flags and the
// pass counter stay as they are; kDone and kReturnForNextPass both end the call, but only kDone
// ends the iteration.
enum Step { kEventPreamble, kPassPreamble, kEvaluate, kDone, kReturnForNextPass };

const int kFlagMask = QIN_FLAG_LOG_EVENTS_SIM;

int relationCount(InstanceData* did) {
  // The tables need 2 * n + 10 ints, because the last result word sits at index 2 * n + 9. An area
  // of 30 ints therefore carries 10 relations, with index 29 as the last one used.
  const int fromArea = (qinAreaCount(did, QIN_AREA_REL_INT) - 10) / 2;
  int n = qinModelInfo()->nrel;
  if (n > fromArea) n = fromArea;
  return n < 0 ? 0 : n;
}

// Relations count from 1. Flags take the indices 1 to nrel and result words start at nrel + 10, so
// e.nrel must be set before either accessor is used.
inline int* evaluatedFlag(Entry& e, int k) { return qinRelInts(e.did) + k; }
inline int* resultWord(Entry& e, int k) { return qinRelInts(e.did) + k + e.nrel + 9; }

void clearEvaluatedFlags(Entry& e) {
  for (int k = 1; k <= e.nrel; ++k) *evaluatedFlag(e, k) = 0;
}

int quiet(const Entry& e) { return e.iuser[QIN_I_FLAGS] & QIN_FLAG_QUIET; }

// The event-logging bit that matches the call.
int loggingBit(const Entry& e) {
  return *e.idemand == DemandInitial ? QIN_FLAG_LOG_EVENTS_INIT : QIN_FLAG_LOG_EVENTS_SIM;
}

// Must follow each change of homotopyLambda and come before the next equations_ call, so that the
// start values are updated for the new lambda.
void updateInitVars(Entry& e) {
  UpdateInitVars(e.time, e.X, e.XD, e.U, e.DP, e.IP, e.LP, e.F, e.Y, e.W, e.QZ, e.duser, e.iuser, e.cuser, e.did,
                 0);
}

void setTimeEventFields(InstanceData* did) {
  did->lastValueTimes[0] = did->lastValueTimes[1] = -1e33;
  did->timeEventField = -1e33;
  did->timeEventField2[0] = did->timeEventField2[1] = -1e33;
  did->snapshotTimes[0] = did->snapshotTimes[1] = -1e33;
}

// Steps 4 to 15 of a call; answers where the passes start.
Step startCall(Entry& e) {
  InstanceData* did = e.did;
  int* iuser = e.iuser;
  const int initial = *e.idemand == DemandInitial;
  did->instanceTime = *e.time;
  did->initialFlag = initial;
  did->HaveEventIterated = 0;

  // Other values of OneIteration continue an iteration that is handed out pass by pass, and those
  // calls must keep the change flags of the earlier passes.
  if (did->OneIteration == 0 || did->OneIteration == 2) {
    did->changedAtEventFlag = 0;
    did->inputChangedFlag = 0;
    if (initial) {
      // With the stored count at 0, a nonzero parameter counter differs in the comparison below,
      // so an initial call treats the parameters as changed.
      did->storedParameterChangeCount = 0;
      qinCountUp(&iuser[QIN_I_PARAMETER_CHANGES]);
    }
  }
  did->parametersChangedFlag = iuser[QIN_I_PARAMETER_CHANGES] != did->storedParameterChangeCount;
  if (did->parametersChangedFlag) *e.validLevel = 0;
  // Stored before the post-initialization count-up further down. That later change is therefore
  // still unseen when this call ends, and the next call finds the counters different and becomes
  // an event.
  did->storedParameterChangeCount = iuser[QIN_I_PARAMETER_CHANGES];

  int event;
  if (initial) {
    event = 1;
    if (iuser[QIN_I_POST_INIT_EVENT] != 0) qinCountUp(&iuser[QIN_I_PARAMETER_CHANGES]);
  } else {
    // Changed parameters make an event out of a call that asked only for, say, derivatives.
    event = *e.idemand == DemandEvent || *e.idemand == DemandTerminal || did->parametersChangedFlag;
  }
  did->eventFlag = event;
  iuser[QIN_I_EVENT_COPY] = event;

  // The counter identifies this initial call; startGlobalHomotopy compares it with
  // homotopyStartCall to allow one attempt per call, so it has to move before the first
  // evaluation.
  if (initial) qinCountUp(&did->initialCallCounter);
  did->instanceQiErr = 0;
  iuser[QIN_I_WORD12] = 0;

  if (did->initialFlag) {
    did->eventSnapshotFlag = 0;
    did->snapshotFlags[0] = did->snapshotFlags[1] = did->snapshotFlags[2] = 0;
    iuser[QIN_I_WORD13] = 0;
    setTimeEventFields(did);
    did->initialTime = *e.time;
    did->initialPending = 1;
    // Assigns the whole word, so logging and quiet bits set before an initial call do not survive
    // it unless the initial word contains them.
    iuser[QIN_I_FLAGS] = QIN_FLAG_INITIAL_WORD;
    did->finalPassLogging = 0;
    did->homotopyMode = 0;
    did->homotopyFlag = 0;
    did->maxEventPasses = 25;
    did->eventEpsFactor = 1e-10;
    did->nonlinearTolerance = 1e-4;
    qilmdp_();
    // Allocated once per instance: a repeated initial call finds the buffer and keeps it. An error
    // raised here unwinds while started is still 0 in runCaught, which then ends the call without
    // trying homotopy.
    if (did->delayBuffer.time == nullptr) {
      const int size = qinModelInfo()->bufferSize > 0 ? qinModelInfo()->bufferSize : QIN_BUFFERSIZE;
      allocDelayBuffers(&did->delayBuffer, 1, size);
    }
    // this instance's statistics only
    int* counts = qinSolverCounts(did, 0);
    if (counts) memset(counts, 0, sizeof(int) * 3 * (size_t)QNLmax);
    qinKernelDimensions();
  }
  e.nrel = relationCount(did);

  // With EventOptional set the request is left standing, because the test near the end of this
  // method still has to read it.
  if (did->eventFlag && did->EventOptional == 0) iuser[QIN_I_STATE_EVENT_REQUEST] = 0;

  if (initial) {
    double* memory = qinRealArea(did, QIN_AREA_CROSSING_MEMORY);
    // Both arrays start at the same positive value, so the sign comparison in afterPass sees no
    // crossing until real values have been stored.
    for (int i = 0; i < 2 * e.nrel; ++i) {
      if (e.QZ) e.QZ[i] = 1.0;
      memory[i] = 1.0;
    }
    memset(qinRealArea(did, QIN_AREA_MONITORED), 0, sizeof(double) * qinAreaCount(did, QIN_AREA_MONITORED));
    memset(qinRealArea(did, QIN_AREA_MONITORED2), 0, sizeof(double) * qinAreaCount(did, QIN_AREA_MONITORED2));
  }

  // A one-shot request on the result words. Phase 1 adds 0x100 where 0x80 is set, so 0x82 becomes
  // 0x182; phase 2 keeps the low seven bits, so 0x182 becomes 0x02. The phase is then reset so the
  // next call does not repeat it.
  const int phase = iuser[QIN_I_STEP_PHASE];
  if (phase == 1) {
    for (int k = 1; k <= e.nrel; ++k)
      if (*resultWord(e, k) & 0x80) *resultWord(e, k) |= 0x100;
  } else if (phase == 2) {
    for (int k = 1; k <= e.nrel; ++k) *resultWord(e, k) &= 0x7F;
  }
  if (phase != 0) iuser[QIN_I_STEP_PHASE] = 0;

  // Values above 2 resume an iteration, and keeping the counter makes the pass limit hold across
  // those calls.
  if (did->OneIteration <= 2) did->eventPassCounter = 0;

  // An optional event that is neither due in time nor requested by a state is tried as a plain
  // crossings call. Starting the counter at 1 makes it 2 after passPreamble, which is the value
  // afterPass looks for when it decides whether an event is needed after all.
  if (did->EventOptional && *e.idemand == DemandEvent && e.duser[QIN_D_NEXT_TIME_EVENT] > *e.time &&
      iuser[QIN_I_STATE_EVENT_REQUEST] == 0) {
    did->eventFlag = 0;
    *e.idemand = DemandCrossings;
    did->eventPassCounter = 1;
  }

  if (did->OneIteration == 5) return kEvaluate;
  return kEventPreamble;
}

void eventPreamble(Entry& e) {
  InstanceData* did = e.did;
  if (did->eventFlag) {
    // Drops the previous time event before the model runs. startCall compares the old value with
    // the current time, so this reset must stay behind that test.
    e.duser[QIN_D_NEXT_TIME_EVENT] = 1e100;
    did->HaveEventIterated = 1;
    // A resumed iteration (OneIteration 3 or 4) keeps the flags gathered by its earlier passes,
    // except in a crossings call, which starts with them cleared.
    if (!(*e.idemand != DemandCrossings && (did->OneIteration == 3 || did->OneIteration == 4))) clearEvaluatedFlags(e);
    ClearNextSample(did);
  } else if (*e.idemand == DemandCrossings) {
    clearEvaluatedFlags(e);
  }
}

void passPreamble(Entry& e) {
  InstanceData* did = e.did;
  did->homotopyStepReduced = 0;
  if (did->eventFlag) qinCountUp(&did->eventCounter);
  // Tested before the increment, so with a count from 0 the flags are cleared ahead of passes 11
  // and 22.
  if (did->eventPassCounter % 11 == 10) clearEvaluatedFlags(e);
  // The requests belong to a single pass. They are cleared before the evaluation and read by
  // afterPass, so a stale one would cause an extra pass.
  did->restartRequest = 0;
  did->eventPassCounter += 1;
  did->needIterationFlag = 0;
  did->repeatParameterPassFlag = 0;
}

// Halves the homotopy step; answers 1 to evaluate again, 0 to stop.
int reduceHomotopyStep(Entry& e) {
  InstanceData* did = e.did;
  // At lambda 0 only the simplified problem is being solved, so there is no easier point to go
  // back to.
  if (did->homotopyLambda <= 0) {
    QuillrunMessage("Error: could not solve simplified initialization for homotopy method.");
    return 0;
  }
  if (did->homotopyStep <= 1e-4) {
    if (did->homotopyPreviousLambda > 0)
      QuillrunMessage(
          "Error: adaptive homotopy method got stuck after starting. Can set scripting flag "
          "Advanced.DebugHomotopy=true; simulate again, and open continuation.csv to investigate");
    else
      QuillrunMessage(
          "Error: adaptive homotopy method could not start using actual - check that actual and simplified "
          "arguments are similar.");
    return 0;
  }
  // The error words are cleared only on the path that evaluates again; the two refusals above
  // leave the failure in place for the caller.
  did->instanceQiErr = 0;
  *e.ierr = 0;
  // Goes back to the last lambda that was solved and tries half the distance. With lambda 0.5 and
  // step 0.2, the previous lambda is 0.3, the step becomes 0.1 and the next attempt is at 0.4.
  did->homotopyPreviousLambda = did->homotopyLambda - did->homotopyStep;
  did->homotopyStep = did->homotopyStep / 2;
  did->homotopyLambda = did->homotopyPreviousLambda + did->homotopyStep;
  QuillrunMessage("Error: reducing step size for homotopy.");
  did->homotopyStepReduced = 1;
  updateInitVars(e);
  return 1;
}

// The global homotopy is tried once per initial call; answers 1 when it
// starts now.
int startGlobalHomotopy(Entry& e) {
  InstanceData* did = e.did;
  if (did->homotopyStartCall == did->initialCallCounter) return 0;
  // Marked before the attempt, so a second failure within the same initial call is refused instead
  // of starting the homotopy over.
  did->homotopyStartCall = did->initialCallCounter;
  if (!quiet(e)) QuillrunMessage("Trying to solve non-linear system using global homotopy-method.");
  did->homotopyActive = 1;
  return 1;
}

// The global homotopy belongs to the initial evaluation: another call at the
// start time answers its own failure, as it would otherwise answer with the
// values of the initialization instead of those of its arguments.
int atInitialPoint(const Entry& e) {
  const InstanceData* did = e.did;
  return *e.idemand == DemandInitial && *e.time <= did->initialTime && did->eventPassCounter <= 1 &&
         did->homotopyAvailable;
}

// Evaluates the sequence until a pass stops; the error word holds the result.
void evaluationLoop(Entry& e) {
  InstanceData* did = e.did;
  for (;;) {
    equations_(e.idemand, e.validLevel, e.time, e.X, e.XD, e.U, e.DP, e.IP, e.LP, e.F, e.Y, e.W, e.QZ, e.duser,
               e.iuser, e.cuser, did, &e.sd, e.ierr);
    int r = *e.ierr;
    // Codes 1 to 4 are failed evaluations. At the initial point they shorten a running homotopy or
    // start one; elsewhere they are returned unless a homotopy is already active.
    if (r >= 1 && r <= 4) {
      if (atInitialPoint(e)) {
        if (did->homotopyActive) {
          if (reduceHomotopyStep(e)) continue;
          return;
        }
        if (!startGlobalHomotopy(e)) return;
        *e.ierr = QiErrHomotopyStart;
        // Falls through to the next test, which treats a start made here like one asked for by the
        // equations.
        r = QiErrHomotopyStart;
      } else {
        if (did->homotopyActive && reduceHomotopyStep(e)) continue;
        return;
      }
    }
    if (r == QiErrHomotopyStart) {
      // Begins at the simplified problem. If lambda is already 0 there is nothing to restart, and
      // the code goes back to the caller.
      if (did->homotopyActive && did->homotopyLambda != 0) {
        did->homotopyLambda = 0;
        updateInitVars(e);
        did->instanceQiErr = 0;
        *e.ierr = 0;
        continue;
      }
      return;
    }
    // The equations were solved at the current lambda, so the path either advances towards 1 or
    // ends there.
    if (r == QiErrHomotopyStep) {
      if (!did->homotopyActive) return;
      did->instanceQiErr = 0;
      *e.ierr = 0;
      if (did->homotopyLambda < 1) {
        // The step doubles after a long run without reduction. With step 0.05 and previous lambda
        // 0.2 the bound is 0.5, so at lambda 0.55 the step becomes 0.1 and the next lambda is
        // 0.65.
        if (did->homotopyStep < 0.08 && did->homotopyLambda > 6 * did->homotopyStep + did->homotopyPreviousLambda)
          did->homotopyStep = 2 * did->homotopyStep;
        const double next = did->homotopyLambda + did->homotopyStep;
        // Rounding could leave the sum just below 1; snapping it makes the last solve use exactly
        // 1 and lets the test above end the loop.
        did->homotopyLambda = next > 0.999999999 ? 1.0 : next;
        did->homotopyStepReduced = 0;
        updateInitVars(e);
        continue;
      }
      did->homotopyActive = 0;
      return;
    }
    if (r == 0) return;
    if (did->homotopyActive && reduceHomotopyStep(e)) continue;
    return;
  }
}

void failCall(Entry& e) {
  QuillrunMessage("");
  QuillrunMessageDouble("ERROR: Finding consistent restart conditions failed at time: ", *e.time);
  QuillrunMessage("");
  *e.ierr = 1;
  e.did->instanceQiErr = 1;
}

void convergedCall(Entry& e) {
  InstanceData* did = e.did;
  int* iuser = e.iuser;
  if (did->OneIteration != 0) {
    // The area holds pairs; the second value of each is copied over the first once an iteration
    // that was split over several calls has settled.
    int* pairs = qinIntArea(did, QIN_AREA_DISCRETE);
    const int n = qinAreaCount(did, QIN_AREA_DISCRETE) / 2;
    for (int i = 0; i < n; ++i) pairs[2 * i] = pairs[2 * i + 1];
  }
  did->OneIteration = 0;
  // afterPass clears initialFlag after the first pass, and initialPending remembers it until here.
  // The event result and CheckForEvents below thus still see an initial call.
  did->initialFlag = did->initialPending;
  did->initialPending = 0;

  if (((did->initialFlag && e.nrel > 0) || did->eventPassCounter > 1) && (iuser[QIN_I_FLAGS] & loggingBit(e)))
    QuillrunMessageDouble("      during event at Time : ", *e.time);

  // The error word leaves nonzero here although nothing failed: it tells the caller that the event
  // is finished and whether inputs changed during it.
  if (*e.ierr == 0 && !did->initialFlag && did->eventFlag && !did->changedAtEventFlag &&
      (*e.idemand == DemandEvent || *e.idemand == DemandTerminal)) {
    *e.ierr = did->inputChangedFlag ? QiErrEventInputChanged : QiErrEventDone;
    if (*e.ierr == QiErrEventDone && *e.idemand == DemandEvent && did->eventSnapshotFlag) {
      memcpy(qinRealArea(did, QIN_AREA_LAST), qinRealArea(did, QIN_AREA_SNAPSHOT),
             sizeof(double) * qinAreaCount(did, QIN_AREA_LAST));
      did->lastValueTimes[0] = did->snapshotTimes[0];
      did->lastValueTimes[1] = did->snapshotTimes[1];
    }
  }
  // Auxiliary and crossings calls leave the snapshot flag alone, so a snapshot can still be taken
  // over by a later event call.
  if (*e.idemand != DemandAuxiliaries && *e.idemand != DemandCrossings) did->eventSnapshotFlag = 0;

  if (iuser[QIN_I_CROSSING_EXTRAPOLATION] != 0)
    CheckForEvents(did, did->initialFlag, did->eventFlag, e.QZ, qinModelInfo()->nrel2, e.F, *e.time,
                   iuser[QIN_I_CROSSING_EXTRAPOLATION] == 1 ? qinModelInfo()->nx : 0, e.duser, iuser);

  if (did->eventFlag) {
    for (int j = 1; j <= e.nrel; ++j) {
      int* word = resultWord(e, j);
      if (*evaluatedFlag(e, j)) {
        *word &= ~0x7C;
      } else if ((*word & 0x02) || (e.QZ && e.QZ[2 * j - 1] == 0)) {
        // Relation j owns entries 2 * j - 2 and 2 * j - 1, so j = 3 writes QZ[4] and QZ[5]. A
        // relation that was not evaluated gets a small positive pair in place of a leftover zero.
        if (e.QZ) e.QZ[2 * j - 2] = e.QZ[2 * j - 1] = 0.1;
        *word &= ~0x7E;
      }
    }
    if (did->EventOptional && e.QZ)
      memcpy(qinRealArea(did, QIN_AREA_CROSSING_MEMORY), e.QZ, sizeof(double) * 2 * e.nrel);
  }

  *e.validLevel = *e.idemand;
  if (did->instanceQiErr != 0 && *e.ierr == 0) *e.ierr = did->instanceQiErr;
}

// Steps after a pass; answers how the call goes on.
Step afterPass(Entry& e) {
  InstanceData* did = e.did;
  int* iuser = e.iuser;
  // Comes before all other checks, the error word included; passPreamble clears the request and
  // counts the new pass.
  if (did->restartRequest) return kPassPreamble;
  if (did->OneIteration == -1) did->OneIteration = 0;

  // Counter 2 marks the trial pass set up by startCall. A negative product means a relation
  // changed sign since the stored event, for example 0.1 against -0.4; the call then becomes a
  // real event and starts again with the counter at 0.
  if (did->EventOptional && *e.idemand == DemandCrossings && did->eventPassCounter == 2) {
    const double* memory = qinRealArea(did, QIN_AREA_CROSSING_MEMORY);
    if (e.QZ)
      for (int i = 0; i < 2 * e.nrel; ++i)
        if (e.QZ[i] * memory[i] < 0) did->needIterationFlag = 1;
    if (did->needIterationFlag) {
      *e.idemand = DemandEvent;
      did->eventFlag = 1;
      did->eventPassCounter = 0;
      return kEventPreamble;
    }
  } else if (did->needIterationFlag) {
    did->HaveEventIterated = 1;
  }

  int iterate;
  // A nonzero phase forces another pass without looking at the pass limit. Further down, 1 turns
  // into 2 and any other value into 0, so the phase runs out unless it is set again.
  if (did->restartPhase != 0) {
    iterate = 1;
  } else if ((did->initialFlag && e.nrel > 0) || did->needIterationFlag) {
    // The counter holds the passes already run. With a limit of 25 a count of 25 may still go on,
    // while 26 fails the call.
    if (did->eventPassCounter > did->maxEventPasses) {
      failCall(e);
      return kDone;
    }
    iterate = 1;
  } else {
    if (did->eventPassCounter > did->maxEventPasses) {
      failCall(e);
      return kDone;
    }
    iterate = 0;
  }
  if (!iterate) {
    convergedCall(e);
    return kDone;
  }

  // An error ends the iteration here, before any flag is prepared for another pass.
  if (did->instanceQiErr != 0 && *e.ierr == 0) {
    *e.ierr = did->instanceQiErr;
    return kDone;
  }
  if (*e.ierr != 0) return kDone;

  const int bit = loggingBit(e);
  if (iuser[QIN_I_FLAGS] & bit) {
    if (did->OneIteration == 0 || did->OneIteration == 4)
      QuillrunMessage("Iterating to find consistent restart conditions.");
  } else if (did->eventPassCounter == did->maxEventPasses && !quiet(e)) {
    QuillrunMessage("");
    QuillrunMessage("On the final iteration for restart conditions we get:");
    // The final pass is logged; the bit is taken back when the iteration ends.
    if (!(iuser[QIN_I_FLAGS] & kFlagMask)) did->finalPassLogging = 1;
    iuser[QIN_I_FLAGS] |= kFlagMask;
  }

  if (did->restartPhase == 1) {
    did->restartPhase = 2;
  } else {
    did->restartPhase = 0;
    // The initial pass does not use up the limit: the count starts again and the following passes
    // run as ordinary event passes.
    if (did->initialFlag) {
      did->eventPassCounter = 0;
      did->initialFlag = 0;
    }
  }
  // The change stays visible to the next pass only if this pass asked for it to be repeated.
  did->parametersChangedFlag = did->parametersChangedFlag && did->repeatParameterPassFlag;
  did->eventFlag = 1;
  *e.validLevel = 0;

  // Value 4 finishes the remaining passes within this call, as 0 does. Other values return after
  // each pass and leave 3 behind, which tells the next call to resume with its counter and flags
  // intact.
  if (did->OneIteration == 4) {
    did->OneIteration = 0;
    return kPassPreamble;
  }
  if (did->OneIteration == 0) return kPassPreamble;
  did->OneIteration = 3;
  return kReturnForNextPass;
}

// Runs passes from the given step until the call ends.
Step runPasses(Entry& e, Step step) {
  for (;;) {
    switch (step) {
      case kEventPreamble:
        eventPreamble(e);
        step = kPassPreamble;
        break;
      case kPassPreamble:
        passPreamble(e);
        step = kEvaluate;
        break;
      case kEvaluate:
        evaluationLoop(e);
        step = afterPass(e);
        break;
      case kDone:
      case kReturnForNextPass:
        return step;
    }
  }
}

// A run-time error unwound to the entry; answers 1 to enter the evaluation
// loop again.
int caughtError(Entry& e) {
  InstanceData* did = e.did;
  e.nrel = relationCount(did);  // written after the jump buffer was armed
  *e.ierr = 1;
  // Follows the same homotopy rules as evaluationLoop, for errors that arrive by unwinding instead
  // of through the error word. The retry enters at kEvaluate, so the interrupted pass is not
  // counted twice.
  if (!atInitialPoint(e)) return 0;
  if (did->homotopyActive) return reduceHomotopyStep(e);
  if (!startGlobalHomotopy(e)) return 0;
  did->homotopyLambda = 0;
  updateInitVars(e);
  did->instanceQiErr = 0;
  *e.ierr = 0;
  return 1;
}

// The final-pass logging bit is taken back once the iteration is over.
void endIteration(Entry& e, Step how) {
  // The next call continues the same iteration, so the logging bit has to stay on until that
  // iteration ends.
  if (how == kReturnForNextPass) return;
  if (e.did->finalPassLogging) {
    e.iuser[QIN_I_FLAGS] &= ~kFlagMask;
    e.did->finalPassLogging = 0;
  }
}

// Runs the call's passes under a catch point; its frame holds only the
// entry and volatile locals, so nothing here is clobbered by the unwind.
Step runCaught(Entry& e) {
  // Changed after the catch point is armed and read after an unwind; without volatile its value
  // would then be indeterminate.
  volatile int started = 0;
  volatile Step how = kDone;
  QinCatchPoint cp;
  if (QIN_CATCH_ENTER(&cp) != 0) {
    // The unwound functions never reached their own cleanup of the marks, so they are dropped
    // before anything is evaluated again.
    QINJPopAllMarks(&e.sd);
    if (!started) {
      *e.ierr = 1;  // raised while setting up the call (delay storage)
      how = kDone;
    } else if (caughtError(e)) {
      how = runPasses(e, kEvaluate);
    } else {
      how = kDone;
    }
  } else {
    const Step first = startCall(e);
    started = 1;
    how = runPasses(e, first);
  }
  // Every path through this method, failed or not, joins here, so the catch point is released
  // before the frame that holds it is gone.
  qinCatchLeave(&cp);
  return how;
}

}  // namespace

extern "C" {

int qilmdp_(void) { return 0; }

void dsblock_did(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U, double* DP, int* IP,
                 int* LP, double* F, double* Y, double* W, double* QZ, double* duser, int* iuser, char** cuser,
                 InstanceData* did, int* ierr) {
  if (!did) did = qinTempData();
  QINPropagateDidToThread(did);
  Entry e;
  e.idemand = idemand;
  e.validLevel = validLevel;
  e.time = time;
  e.X = X;
  e.XD = XD;
  e.U = U;
  e.DP = DP;
  e.IP = IP;
  e.LP = LP;
  e.F = F;
  e.Y = Y;
  e.W = W;
  e.QZ = QZ;
  e.duser = duser;
  e.iuser = iuser;
  e.cuser = cuser;
  e.did = did;
  e.ierr = ierr;
  e.nrel = relationCount(did);
  // Fills the thread's StackData after the instance has been made current for the thread.
  QINGetFunctionData(&e.sd);

  // Re-entry is refused while an evaluation runs. A refused auxiliaries call leaves the error word
  // untouched, other demands get 1, and an initial call is let through.
  if (did->busyFlag && *idemand != DemandInitial) {
    if (*idemand != DemandAuxiliaries) *ierr = 1;
    return;
  }
  // A nested initial call runs; the outer call keeps its busy flag.
  const int wasBusy = did->busyFlag;
  did->busyFlag = 1;
  *ierr = 0;

  // runCaught returns normally even after a run-time error, so the busy flag is restored on that
  // path too.
  endIteration(e, runCaught(e));
  did->busyFlag = wasBusy;
}

void dsblock_(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U, double* DP, int* IP,
              int* LP, double* F, double* Y, double* W, double* QZ, double* duser, int* iuser, char** cuser,
              int* ierr) {
  dsblock_did(idemand, validLevel, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, duser, iuser, cuser, qinTempData(), ierr);
}

}  // extern "C"
