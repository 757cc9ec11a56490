// The DSblock entry driven through the test model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_instance.h"

using ktest::Instance;

namespace {

// Counts only lines that equal the text as a whole, so a message with a time or name appended is
// not found this way.
int countLines(const std::string& text) {
  int n = 0;
  for (const auto& line : qtest::sinkLines())
    if (line.text == text) ++n;
  return n;
}

// The relation count belongs to the test model and not to an Instance, so it is set to 1 before
// and after the tests that use this fixture.
class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    qtestSetRelationCount(1);
    qtest::clearSink();
  }
  void TearDown() override { qtestSetRelationCount(1); }
};

TEST_F(Entry, InitialCallPassesDependOnRelations) {
  // With a relation the initial call needs a second pass to confirm that nothing switches any
  // more; without one a single pass is enough.
  struct Case {
    int relations;
    int passes;
  } cases[] = {{1, 2}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relations);
    qtestSetRelationCount(c.relations);
    Instance in;
    // The start value is a parameter and has to be in place before the initial call, which copies
    // it to X[0].
    in.DP[QTEST_X0START] = 3.0;
    EXPECT_EQ(in.initialize(), 0);
    EXPECT_EQ(in.trace().passes, c.passes);
    // The initial sections run once even when the event iteration takes two passes.
    EXPECT_EQ(in.trace().initialSectionRuns, 1);
    EXPECT_EQ(in.did->eventCounter, c.passes);
    EXPECT_EQ(in.Y[1], c.passes);
    // An initial call leaves no level marked as valid, so the next call computes what it needs
    // afresh.
    EXPECT_EQ(in.validLevel, 0);
    EXPECT_EQ(in.did->initialFlag, 1);
    EXPECT_EQ(in.iuser[QIN_I_FLAGS], QIN_FLAG_INITIAL_WORD);
    EXPECT_EQ(in.iuser[QIN_I_PARAMETER_CHANGES], 1);
    EXPECT_EQ(in.iuser[QIN_I_EVENT_COPY], 1);
    EXPECT_EQ(in.duser[QIN_D_NEXT_TIME_EVENT], 0.75);
    EXPECT_EQ(in.did->maxEventPasses, 25);
    EXPECT_EQ(in.did->initialTime, 0.0);
    EXPECT_EQ(in.did->delayBuffer.size, 64);
    EXPECT_NE(in.did->delayBuffer.time, nullptr);
    EXPECT_EQ(in.X[0], 3.0);
    EXPECT_EQ(in.did->busyFlag, 0);
    EXPECT_FALSE(qinCatchArmed());
    // The crossing value is the distance to the switching point 0.5, less a small offset of 1e-10.
    // Without relations it is not filled in, so it is checked only with one.
    if (c.relations) { EXPECT_DOUBLE_EQ(in.QZ[0], -0.5 - 1e-10); }
  }
}

// The initial call counts as one parameter change and the requested post-initialization event as a
// second. The next call sees the higher counter, runs one event pass and remembers the new count,
// so the call after that is an ordinary one.
TEST_F(Entry, InitialCallCountsAsParameterChangeAndPostInitEvent) {
  Instance in;
  in.iuser[QIN_I_POST_INIT_EVENT] = 1;
  ASSERT_EQ(in.initialize(), 0);
  EXPECT_EQ(in.iuser[QIN_I_PARAMETER_CHANGES], 2);
  const int events = in.did->eventCounter;
  EXPECT_EQ(in.call(DemandDerivatives, 0.0), 0);  // sees the raised counter: an event
  EXPECT_EQ(in.did->eventCounter, events + 1);
  EXPECT_EQ(in.call(DemandDerivatives, 0.0), 0);  // no further change
  EXPECT_EQ(in.did->eventCounter, events + 1);
}

TEST_F(Entry, EventCallsAfterInitialization) {
  // ierr and passes are the results expected from the event call alone; the passes of the initial
  // call are subtracted below.
  struct Case {
    const char* name;
    std::function<void(Instance&)> setup;
    int demand;
    double time;
    int ierr;
    int passes;
  } cases[] = {
      {"plain event", [](Instance&) {}, DemandEvent, 0.3, QiErrEventDone, 1},
      {"monitored input changed", [](Instance& in) { in.U[0] = 1.0; }, DemandEvent, 0.3, QiErrEventInputChanged, 1},
      {"string parameter changed", [](Instance& in) { strcpy(in.text, "beta"); }, DemandEvent, 0.3, 0, 1},
      {"iteration converging in 3 passes",
       [](Instance& in) {
         // Mode 1 makes the model ask for further passes until ITER_PASSES is reached, while mode
         // 2 asks without end. The latter stops after 26 passes, one more than the limit of 25.
         in.DP[QTEST_ITER_MODE] = 1;
         in.DP[QTEST_ITER_PASSES] = 3;
       },
       DemandEvent, 0.3, QiErrEventDone, 3},
      {"time event", [](Instance&) {}, DemandEvent, 0.75, QiErrEventDone, 2},
      {"relation switches", [](Instance&) {}, DemandEvent, 0.6, QiErrEventDone, 2},
      {"terminal section", [](Instance&) {}, DemandTerminal, 0.3, QiErrEventDone, 1},
      {"never converges", [](Instance& in) { in.DP[QTEST_ITER_MODE] = 2; }, DemandEvent, 0.3, 1, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    ASSERT_EQ(in.initialize(), 0);
    // Applied after initialization, so that a changed input or string differs from what the
    // initial call saw and a set iteration mode does not disturb that call.
    c.setup(in);
    // No integrator runs here, so the state that moves along with time is set by hand to the time
    // of the call.
    in.X[2] = c.time;
    const int passes = in.trace().passes;
    const int events = in.did->eventCounter;
    EXPECT_EQ(in.call(c.demand, c.time), c.ierr);
    EXPECT_EQ(in.trace().passes - passes, c.passes);
    EXPECT_EQ(in.did->eventCounter - events, c.passes);
    EXPECT_EQ(in.did->busyFlag, 0);
    // A failed event call leaves no valid level to compare, so the level is checked for success
    // codes only.
    if (qiErrIsSuccess(c.ierr)) { EXPECT_EQ(in.validLevel, c.demand); }
  }
}

TEST_F(Entry, EventResultsFollowTheModel) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  EXPECT_EQ(in.F[1], 0.5);
  in.X[2] = 0.6;
  ASSERT_EQ(in.call(DemandEvent, 0.6), QiErrEventDone);
  EXPECT_EQ(*in.relationWord() & 1, 1);
  EXPECT_EQ(in.F[1], 0.5 + 2.0);
  // The relation event came before the registered time event, so 0.75 stays scheduled.
  EXPECT_EQ(in.duser[QIN_D_NEXT_TIME_EVENT], 0.75);
  in.X[2] = 0.75;
  ASSERT_EQ(in.call(DemandEvent, 0.75), QiErrEventDone);
  EXPECT_EQ(in.F[1], 0.5 + 2.0 + 1.0);
  EXPECT_EQ(in.W[5], 1.0);
  EXPECT_EQ(in.duser[QIN_D_NEXT_TIME_EVENT], 1e100);  // nothing left to register
}

TEST_F(Entry, IterationLimitReportsAndRestoresTheLoggingBit) {
  struct Case {
    bool atInitialCall;
    int flagsBefore;  // flags word before an event call (the initial call writes its own)
    // The message about the final iteration appears only if neither the event-logging nor the
    // quiet bit was set beforehand.
    int finalMessages;
    int flagsAfter;
  } cases[] = {
      {true, 0, 1, QIN_FLAG_INITIAL_WORD},
      {false, QIN_FLAG_INITIAL_WORD, 1, QIN_FLAG_INITIAL_WORD},
      {false, QIN_FLAG_INITIAL_WORD | QIN_FLAG_LOG_EVENTS_SIM, 0, QIN_FLAG_INITIAL_WORD | QIN_FLAG_LOG_EVENTS_SIM},
      {false, QIN_FLAG_INITIAL_WORD | QIN_FLAG_QUIET, 0, QIN_FLAG_INITIAL_WORD | QIN_FLAG_QUIET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flagsBefore);
    Instance in;
    int ierr;
    if (c.atInitialCall) {
      // The endless iteration is switched on before the initial call only in this branch. In the
      // other one initialization must succeed first, so the mode is set after it.
      in.DP[QTEST_ITER_MODE] = 2;
      qtest::clearSink();
      ierr = in.initialize();
      EXPECT_EQ(in.trace().passes, 27);  // the initial pass, then 26 event passes
    } else {
      ASSERT_EQ(in.initialize(), 0);
      in.DP[QTEST_ITER_MODE] = 2;
      in.iuser[QIN_I_FLAGS] = c.flagsBefore;
      qtest::clearSink();
      ierr = in.call(DemandEvent, 0.3);
    }
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(in.did->instanceQiErr, 1);
    EXPECT_EQ(countLines("On the final iteration for restart conditions we get:"), c.finalMessages);
    // Logging is turned on for the last pass only; the flags word must come back as it was, with a
    // logging or quiet bit that the caller had set.
    EXPECT_EQ(in.iuser[QIN_I_FLAGS], c.flagsAfter);
    const auto& lines = qtest::sinkLines();
    ASSERT_GE(lines.size(), 3u);
    // The error text is framed by an empty line on either side, so it is looked for relative to
    // the end of the sink.
    EXPECT_EQ(lines[lines.size() - 3].text, "");
    EXPECT_EQ(lines[lines.size() - 2].text.rfind("ERROR: Finding consistent restart conditions failed at time: ", 0),
              0u);
    EXPECT_EQ(lines.back().text, "");
    if (c.flagsBefore & QIN_FLAG_LOG_EVENTS_SIM) {
      // The first of the 26 passes is not announced as an iteration, which leaves 25 lines.
      EXPECT_EQ(countLines("Iterating to find consistent restart conditions."), 25);
    }
  }
}

// The steps share one instance, so their order matters: each starts from the valid level the
// previous one left behind.
TEST_F(Entry, LevelsAreComputedOnlyWhenNotValid) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  struct Step {
    int demand;
    // Runs expected per level 1 to 4; slot 0 is a filler and is not compared. Asking for outputs
    // at level 3 runs nothing but lowers the valid level to 1, so the derivatives after it are
    // computed again. The crossing call runs all four levels even though level 2 was valid.
    int runs[5];
    int validAfter;
  } steps[] = {
      {DemandOutputs, {0, 1, 0, 0, 0}, 1},      {DemandDerivatives, {0, 0, 1, 0, 0}, 2},
      {DemandDerivatives, {0, 0, 0, 0, 0}, 2},  {DemandAuxiliaries, {0, 0, 0, 1, 0}, 3},
      {DemandOutputs, {0, 0, 0, 0, 0}, 1},      {DemandDerivatives, {0, 0, 1, 0, 0}, 2},
      {DemandCrossings, {0, 1, 1, 1, 1}, 4},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    int before[5];
    // Takes a copy of the counters, because they keep growing from step to step and only the
    // difference belongs to this one.
    memcpy(before, in.trace().levelRuns, sizeof before);
    EXPECT_EQ(in.call(s.demand, 0.1), 0);
    for (int l = 1; l <= 4; ++l) EXPECT_EQ(in.trace().levelRuns[l] - before[l], s.runs[l]) << "level " << l;
    EXPECT_EQ(in.validLevel, s.validAfter);
  }
}

TEST_F(Entry, ParameterChangeTurnsACallIntoAnEvent) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  ASSERT_EQ(in.call(DemandDerivatives, 0.1), 0);
  EXPECT_EQ(in.validLevel, 2);
  const int events = in.did->eventCounter;
  const int runs = in.trace().levelRuns[2];
  in.DP[QTEST_K] = 2.0;
  // The caller announces changed parameters through this counter. The entry compares it with the
  // count it last saw and inserts an event when they differ.
  in.iuser[QIN_I_PARAMETER_CHANGES] += 1;
  EXPECT_EQ(in.call(DemandDerivatives, 0.1), 0);  // an event, but not an event call
  EXPECT_EQ(in.did->eventCounter, events + 1);
  EXPECT_EQ(in.trace().levelRuns[2], runs + 1);  // recomputed although level 2 was valid
  EXPECT_EQ(in.W[4], 4.0);
  // The new parameter value 2 must already be in the derivative that this same call returns.
  EXPECT_EQ(in.F[0], -2.0 * in.X[0]);
  EXPECT_EQ(in.validLevel, 2);
  EXPECT_EQ(in.call(DemandDerivatives, 0.1), 0);
  // The change has been consumed: without another increment the repeated call is not an event.
  EXPECT_EQ(in.did->eventCounter, events + 1);
}

TEST_F(Entry, GlobalHomotopy) {
  struct Case {
    int mode;
    // The value of the homotopy parameter that mode 4 cannot pass. With 0.33 it starts and then
    // gets stuck; with 0 it fails on the first step away from the simplified problem, which gives
    // a different message.
    double barrier;
    int ierr;
    const char* message;  // expected among the lines
    bool tryingMessage;
  } cases[] = {
      {1, 0.33, 0, nullptr, true},
      {2, 0.33, 0, "Test model initialization needs homotopy.", true},
      {3, 0.33, 0, nullptr, false},
      {4, 0.33, 1,
       "Error: adaptive homotopy method got stuck after starting. Can set scripting flag "
       "Advanced.DebugHomotopy=true; simulate again, and open continuation.csv to investigate",
       true},
      {4, 0.0, 1,
       "Error: adaptive homotopy method could not start using actual - check that actual and simplified arguments "
       "are similar.",
       true},
      {5, 0.33, 1, "Error: could not solve simplified initialization for homotopy method.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Instance in;
    in.DP[QTEST_HOMOTOPY_MODE] = c.mode;
    in.DP[QTEST_HOMOTOPY_BARRIER] = c.barrier;
    qtest::clearSink();
    EXPECT_EQ(in.initialize(), c.ierr);
    EXPECT_EQ(countLines("Trying to solve non-linear system using global homotopy-method."), c.tryingMessage ? 1 : 0);
    // Rows without a message have nullptr here, since success produces no line that has to be
    // found.
    if (c.message) { EXPECT_TRUE(qtest::sinkHas(c.message)); }
    const QtestTrace& t = in.trace();
    if (c.ierr == 0) {
      // The path runs from 0 to 1 in steps of 0.1, so both ends together make 11 solves.
      ASSERT_EQ(t.lambdaCount, 11);
      for (int i = 0; i < 10; ++i) EXPECT_NEAR(t.lambda[i], 0.1 * i, 1e-12);
      // Compared exactly: adding 0.1 ten times in floating point gives slightly less than 1, so
      // the last value must be set to 1 and not just summed up.
      EXPECT_EQ(t.lambda[10], 1.0);
      EXPECT_EQ(t.updateInitVarsCalls, 11);
      EXPECT_EQ(in.did->homotopyActive, 0);
      EXPECT_EQ(in.W[6], 2.0);
      EXPECT_FALSE(qtest::sinkHas("reducing step size"));
    } else {
      EXPECT_EQ(in.did->homotopyActive, 1);  // giving up leaves the homotopy state
    }
    if (c.mode == 4) {
      EXPECT_GE(countLines("Error: reducing step size for homotopy."), 10);
      // Halving the first step 0.1 ten times gives about 9.8e-5, the first value below 1e-4; this
      // matches the ten or more messages demanded above.
      EXPECT_LE(in.did->homotopyStep, 1e-4);
    }
  }
}

TEST_F(Entry, HomotopyStepHalvesOnFailureAndDoublesAgain) {
  Instance in;
  in.DP[QTEST_HOMOTOPY_MODE] = 6;
  in.DP[QTEST_HOMOTOPY_BARRIER] = 0.33;
  ASSERT_EQ(in.initialize(), 0);
  const QtestTrace& t = in.trace();
  // Ensures that the entries read below were recorded by this run.
  ASSERT_GE(t.lambdaCount, 8);
  EXPECT_NEAR(t.lambda[4], 0.4, 1e-12);  // failed
  EXPECT_NEAR(t.lambda[5], 0.35, 1e-12);
  EXPECT_EQ(countLines("Error: reducing step size for homotopy."), 1);
  // Looks for a step of about 0.1 right after one of about 0.05, for example 0.35, 0.4, 0.5. The
  // bounds 0.06 and 0.09 leave room for rounding.
  bool doubled = false;
  for (int i = 6; i + 1 < t.lambdaCount; ++i)
    if (t.lambda[i + 1] - t.lambda[i] > 0.09 && t.lambda[i] - t.lambda[i - 1] < 0.06) doubled = true;
  EXPECT_TRUE(doubled);
  EXPECT_EQ(t.lambda[t.lambdaCount - 1], 1.0);
  EXPECT_EQ(in.did->homotopyActive, 0);
}

TEST_F(Entry, HomotopyIsTriedOncePerInitialCall) {
  Instance in;
  in.DP[QTEST_HOMOTOPY_MODE] = 5;
  EXPECT_EQ(in.initialize(), 1);
  // The homotopy notes the number of the initial call it was started in. Equal numbers mean that
  // this call has used up its attempt.
  EXPECT_EQ(in.did->homotopyStartCall, in.did->initialCallCounter);
  // A second initial call may try again; it gives up the same way.
  in.did->homotopyActive = 0;
  // Giving up leaves the homotopy state active, so the test puts the flag and the parameter back
  // by hand before it initializes again.
  in.did->homotopyLambda = 1.0;
  qtest::clearSink();
  EXPECT_EQ(in.initialize(), 1);
  EXPECT_EQ(countLines("Trying to solve non-linear system using global homotopy-method."), 1);
}

// In fail mode 5 the model calls the entry again from within a running call. Most demands are
// refused with 1 because the instance is busy, while a nested initial call is carried out and
// returns 0.
TEST_F(Entry, NestedCallsAndTheBusyGuard) {
  struct Case {
    int demand;
    int nestedIerr;
  } cases[] = {{DemandOutputs, 1},  {DemandDerivatives, 1}, {DemandAuxiliaries, 12345}, {DemandCrossings, 1},
               {DemandEvent, 1},    {DemandTerminal, 1},    {DemandInitial, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.demand);
    Instance in;
    ASSERT_EQ(in.initialize(), 0);
    in.DP[QTEST_FAIL_MODE] = 5;
    // The model acts only once time has passed this value, so the call at 0.5 triggers it.
    in.DP[QTEST_FAIL_TIME] = 0.1;
    in.DP[QTEST_NESTED_DEMAND] = c.demand;
    in.X[2] = 0.5;
    const int ierr = in.call(DemandDerivatives, 0.5);
    EXPECT_EQ(in.trace().nestedCalls, 1);
    EXPECT_EQ(in.trace().nestedIerr, c.nestedIerr);
    EXPECT_EQ(in.trace().busyAfterNested, 1);  // the outer call is still running
    EXPECT_EQ(in.did->busyFlag, 0);
    // A nested initial call resets the instance under the running outer call, so the outer result
    // is left unchecked for that row.
    if (c.demand != DemandInitial) { EXPECT_EQ(ierr, 0); }
    EXPECT_FALSE(qinCatchArmed());
  }
}

// The nested initial call runs to its end inside the outer call. An error raised afterwards must
// still unwind to the outer call's catch point, which the nested one may not leave disarmed.
TEST_F(Entry, ErrorAfterANestedInitialCallReachesTheOuterCatchPoint) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  in.DP[QTEST_FAIL_MODE] = 5;
  in.DP[QTEST_FAIL_TIME] = 0.1;
  in.DP[QTEST_NESTED_DEMAND] = DemandInitial;
  in.DP[QTEST_RAISE_AFTER_NESTED] = 1;
  in.X[2] = 0.5;
  qtest::clearSink();
  EXPECT_EQ(in.call(DemandDerivatives, 0.5), 1);
  EXPECT_EQ(in.trace().nestedIerr, 0);
  EXPECT_TRUE(qtest::sinkHas("Test model failure after the nested call."));
  // The unwinding skips the normal end of the call, yet the busy flag has to be cleared; otherwise
  // later calls would be refused.
  EXPECT_EQ(in.did->busyFlag, 0);
  EXPECT_FALSE(qinCatchArmed());
  // The instance stays usable.
  in.DP[QTEST_FAIL_MODE] = 0;
  EXPECT_EQ(in.call(DemandDerivatives, 0.5), 0);
}

TEST_F(Entry, FailuresOfTheModel) {
  struct Case {
    const char* name;
    int mode;
    // Failures begin after this time. With 0.1 the initial call at time 0 still succeeds although
    // the fail mode is already set; with 0.0 the initial call itself fails.
    double failTime;
    bool atInitialCall;
    int ierr;
    const char* message;
  } cases[] = {
      {"run-time error", 1, 0.1, false, 1, "Test model failure on demand."},
      {"run-time error at the initial call", 1, 0.0, true, 1, "Test model failure on demand."},
      {"failure code", 2, 0.1, false, 1, nullptr},
      {"terminate", 3, 0.1, false, QiErrTerminate, "Simulation successfully terminated"},
      {"reset", 4, 0.1, false, QiErrReset, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    in.DP[QTEST_FAIL_MODE] = c.mode;
    in.DP[QTEST_FAIL_TIME] = c.failTime;
    qtest::clearSink();
    int ierr;
    if (c.atInitialCall) {
      ierr = in.initialize();
    } else {
      ASSERT_EQ(in.initialize(), 0);
      ierr = in.call(DemandDerivatives, 0.5);
    }
    EXPECT_EQ(ierr, c.ierr);
    // Exactly one copy is expected, so an error reported both where it is raised and where it is
    // caught would show up here.
    if (c.message) { EXPECT_EQ(countLines(c.message), 1); }
    EXPECT_EQ(in.did->busyFlag, 0);
    EXPECT_FALSE(qinCatchArmed());
    if (c.mode == 1) { EXPECT_LT(in.validLevel, DemandDerivatives); }  // an unwound call does not converge
    if (c.mode == 3) { EXPECT_EQ(countLines("Test model terminated on demand."), 1); }
    in.DP[QTEST_FAIL_MODE] = 0;
    // After a failed later call the instance works again as soon as the model stops failing. The
    // row that failed at the initial call has no initialized state to continue from and is left
    // out.
    if (!c.atInitialCall) { EXPECT_EQ(in.call(DemandDerivatives, 0.5), 0); }
  }
}

// With optional events the entry decides for itself whether an event call is needed. It stays an
// event if a relation changed sign, a state event was requested or a time event is due; otherwise
// it is evaluated as a crossing call.
TEST_F(Entry, EventOptionalCalls) {
  struct Case {
    const char* name;
    double time;
    std::function<void(Instance&)> setup;
    int demandAfter;
    int ierr;
  } cases[] = {
      {"no crossing: evaluated as crossing call", 0.3, [](Instance&) {}, DemandCrossings, 0},
      {"sign change: becomes an event", 0.6, [](Instance&) {}, DemandEvent, QiErrEventDone},
      {"state-event request: stays an event", 0.3, [](Instance& in) { in.iuser[QIN_I_STATE_EVENT_REQUEST] = 1; },
       DemandEvent, QiErrEventDone},
      {"time event due: stays an event", 0.3, [](Instance& in) { in.duser[QIN_D_NEXT_TIME_EVENT] = 0.3; }, DemandEvent,
       QiErrEventDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    SetQuillonEventOptional(in.did, 1);
    ASSERT_EQ(in.initialize(), 0);
    // Has to follow initialization, which writes the next event time and would overwrite the value
    // set here.
    c.setup(in);
    in.X[2] = c.time;
    const int events = in.did->eventCounter;
    EXPECT_EQ(in.call(DemandEvent, c.time), c.ierr);
    // The entry changes the caller's demand variable, which is how the caller learns what was
    // really evaluated.
    EXPECT_EQ(in.demand, c.demandAfter);
    EXPECT_EQ(in.validLevel, c.demandAfter);
    // A call that was turned into a crossing call must not count as an event.
    if (c.demandAfter == DemandCrossings) { EXPECT_EQ(in.did->eventCounter, events); }
    if (c.time > 0.5) { EXPECT_EQ(*in.relationWord() & 1, 1); }
  }
}

TEST_F(Entry, StepPhaseUpdatesRelationWords) {
  // Phase 1 sets bit 0x100 where bit 0x80 is set, so 0x81 becomes 0x181 and 0x01 stays. Phase 2
  // clears both bits, turning 0x1C1 into 0x41. Phase 0 changes nothing.
  struct Case {
    int phase;
    int before;
    int after;
  } cases[] = {{1, 0x81, 0x181}, {1, 0x01, 0x01}, {2, 0x1C1, 0x41}, {0, 0x1C1, 0x1C1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Instance in;
    ASSERT_EQ(in.initialize(), 0);
    *in.relationWord() = c.before;
    in.iuser[QIN_I_STEP_PHASE] = c.phase;
    EXPECT_EQ(in.call(DemandDerivatives, 0.1), 0);
    EXPECT_EQ(*in.relationWord(), c.after);
    // The phase is a one-time request and is reset by the call that carries it out.
    EXPECT_EQ(in.iuser[QIN_I_STEP_PHASE], 0);
  }
}

// The caller drives the iteration with one pass per call. Mode 2 starts it and mode 3 means that
// more passes are needed, with ierr 0 and no valid level meanwhile. The third pass converges,
// returns QiErrEventDone and sets the mode back to 0.
TEST_F(Entry, EventIterationDrivenFromOutside) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  in.DP[QTEST_ITER_MODE] = 1;
  in.DP[QTEST_ITER_PASSES] = 3;
  in.discrete()[0] = 7;  // pre values differ from the current ones
  in.discrete()[2] = 7;
  SetQuillonOneIteration(in.did, 2);
  const int passes = in.trace().passes;
  EXPECT_EQ(in.call(DemandEvent, 0.3), 0);
  EXPECT_EQ(GetQuillonOneIteration(in.did), 3);
  EXPECT_EQ(in.validLevel, 0);
  // The pre value is still the 7 stored above: a pass that does not finish the iteration leaves it
  // alone, and only convergence makes it equal to the current one.
  EXPECT_EQ(in.discrete()[0], 7);
  EXPECT_EQ(in.call(DemandEvent, 0.3), 0);
  EXPECT_EQ(GetQuillonOneIteration(in.did), 3);
  EXPECT_EQ(in.call(DemandEvent, 0.3), QiErrEventDone);
  EXPECT_EQ(GetQuillonOneIteration(in.did), 0);
  EXPECT_EQ(in.trace().passes - passes, 3);
  EXPECT_EQ(in.discrete()[0], in.discrete()[1]);
  EXPECT_EQ(in.discrete()[2], in.discrete()[3]);
}

TEST_F(Entry, OtherOneIterationModes) {
  {
    SCOPED_TRACE("4: leaving initialization");
    Instance in;
    ASSERT_EQ(in.initialize(), 0);
    const int passes = in.trace().passes;
    SetQuillonOneIteration(in.did, 4);
    EXPECT_EQ(in.initialize(), 0);
    // The same two passes as a normal initial call with one relation.
    EXPECT_EQ(in.trace().passes - passes, 2);
    EXPECT_EQ(in.trace().initialSectionRuns, 1);  // the initial sections stay off
    // This second initial call does not add another parameter change.
    EXPECT_EQ(in.iuser[QIN_I_PARAMETER_CHANGES], 1);
    EXPECT_EQ(GetQuillonOneIteration(in.did), 0);
  }
  {
    SCOPED_TRACE("5: no pass preamble");
    Instance in;
    ASSERT_EQ(in.initialize(), 0);
    ASSERT_EQ(in.call(DemandEvent, 0.3), QiErrEventDone);  // clears the change flags mode 5 keeps
    const int events = in.did->eventCounter;
    SetQuillonOneIteration(in.did, 5);
    EXPECT_EQ(in.call(DemandEvent, 0.3), QiErrEventDone);
    // Mode 5 evaluates the event without counting it, whereas a plain event raises the counter by
    // one.
    EXPECT_EQ(in.did->eventCounter, events);
    EXPECT_EQ(GetQuillonOneIteration(in.did), 0);
  }
  {
    SCOPED_TRACE("-1: set by the model");
    Instance in;
    ASSERT_EQ(in.initialize(), 0);
    // A mode of -1 does not turn the next call into an iteration: it returns 0 like any derivative
    // call and clears the mode.
    SetQuillonOneIteration(in.did, -1);
    EXPECT_EQ(in.call(DemandDerivatives, 0.3), 0);
    EXPECT_EQ(GetQuillonOneIteration(in.did), 0);
  }
}

// Shows what happens to the relation word and both crossing values when the event has converged,
// depending on whether the model evaluated the relation in that event.
TEST_F(Entry, RelationsAfterAConvergedEvent) {
  struct Case {
    bool evaluated;
    // For an unevaluated relation, a zero crossing value or a set bit 1 resets the word to 0x01
    // and both values to 0.1. With bit 1 clear (0x7D) and values 5 and 3 nothing is touched.
    int wordBefore;
    double qz0, qz1;
    int wordAfter;
    double qzAfter0, qzAfter1;
  } cases[] = {
      {false, 0x7D, 5.0, 0.0, 0x01, 0.1, 0.1},  // crossing exactly at zero
      {false, 0x7F, 5.0, 3.0, 0x01, 0.1, 0.1},  // bit 1 set
      {false, 0x7D, 5.0, 3.0, 0x7D, 5.0, 3.0},  // neither: left alone
      {true, 0x7E, 0.0, 0.0, 0x02, -0.2 - 1e-10, -0.2 - 1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wordBefore);
    Instance in;
    ASSERT_EQ(in.initialize(), 0);
    // Relation mode 1 makes the model skip the relation, so that the values set below are what the
    // entry finds after the event.
    in.DP[QTEST_RELATION_MODE] = c.evaluated ? 0 : 1;
    in.X[2] = 0.3;
    in.QZ[0] = c.qz0;
    in.QZ[1] = c.qz1;
    *in.relationWord() = c.wordBefore;
    EXPECT_EQ(in.call(DemandEvent, 0.3), QiErrEventDone);
    EXPECT_EQ(*in.relationWord(), c.wordAfter);
    EXPECT_DOUBLE_EQ(in.QZ[0], c.qzAfter0);
    EXPECT_DOUBLE_EQ(in.QZ[1], c.qzAfter1);
  }
}

TEST_F(Entry, EventSnapshotIsRestoredAfterAQuietEvent) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  double* last = qinRealArea(in.did, QIN_AREA_LAST);
  double* snapshot = qinRealArea(in.did, QIN_AREA_SNAPSHOT);
  // Recognizable values in the snapshot area show below that the restore copied from there and not
  // from current model values.
  snapshot[0] = 7.0;
  snapshot[1] = 8.0;
  in.did->snapshotTimes[0] = 1.0;
  in.did->snapshotTimes[1] = 2.0;
  in.did->eventSnapshotFlag = 1;
  // This call also makes sure that the snapshot survives until the event, which is the call that
  // uses it and clears the flag.
  EXPECT_EQ(in.call(DemandAuxiliaries, 0.3), 0);
  EXPECT_EQ(in.did->eventSnapshotFlag, 1);  // kept by accepted-point calls
  EXPECT_EQ(in.call(DemandEvent, 0.3), QiErrEventDone);
  EXPECT_EQ(last[0], 7.0);
  EXPECT_EQ(last[1], 8.0);
  EXPECT_EQ(in.did->lastValueTimes[0], 1.0);
  EXPECT_EQ(in.did->lastValueTimes[1], 2.0);
  EXPECT_EQ(in.did->eventSnapshotFlag, 0);
}

TEST_F(Entry, CrossingExtrapolationScalesDerivatives) {
  Instance in;
  // The event time is moved to 0.15 before initialization, since the initial call registers it.
  in.DP[QTEST_TEVENT] = 0.15;
  in.iuser[QIN_I_CROSSING_EXTRAPOLATION] = 1;
  ASSERT_EQ(in.initialize(), 0);
  EXPECT_EQ(in.duser[QIN_D_DERIV_SCALE], 1.0);
  in.X[2] = 0.1;
  // Time is advanced by hand, so the levels have to be marked invalid; otherwise the entry could
  // return the results of the earlier time.
  in.validLevel = 0;
  ASSERT_EQ(in.call(DemandDerivatives, 0.1), 0);
  // reference step 0.1, time event 0.5 steps ahead: the first step is halved
  EXPECT_DOUBLE_EQ(in.duser[QIN_D_DERIV_SCALE], 0.5);
  EXPECT_DOUBLE_EQ(in.F[2], 0.5);
  in.X[2] = 0.2;
  in.validLevel = 0;
  ASSERT_EQ(in.call(DemandDerivatives, 0.2), 0);
  // The second step makes up for the first: 0.5 + 1.5 equals two full steps, so the scaled
  // derivative covers the same distance in total.
  EXPECT_DOUBLE_EQ(in.duser[QIN_D_DERIV_SCALE], 1.5);
  EXPECT_DOUBLE_EQ(in.F[2], 1.5);
}

TEST_F(Entry, FailedDelayStorageEndsTheInitialCall) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer refuses huge allocations by aborting";
#endif
  Instance in;
  // The size belongs to the test model and not to this instance, so it is set back right after the
  // call, before any check.
  qtestSetBufferSize(0x7fffffff);
  const int ierr = in.initialize();
  qtestSetBufferSize(64);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(qtest::sinkHas("Failed to allocate memory for delay."));
  // The storage is allocated before the first pass, so the model equations have not run at all
  // when this fails.
  EXPECT_EQ(in.trace().passes, 0);
  EXPECT_EQ(in.did->busyFlag, 0);
  EXPECT_FALSE(qinCatchArmed());
  EXPECT_EQ(in.initialize(), 0);  // the next initial call allocates again
  EXPECT_EQ(in.did->delayBuffer.size, 64);
}

// Runs the entry on the shared default image instead of a copy, so the image's bytes are saved
// first and put back at the end.
TEST_F(Entry, DefaultImageEntry) {
  InstanceData* image = qinTempData();
  std::vector<char> saved((char*)image, (char*)image + qinInstanceDataSize());
  double X[QTEST_NX] = {1, 0, 0}, F[QTEST_NX] = {}, U[1] = {0.5}, DP[QTEST_NP] = {}, Y[2] = {}, W[QTEST_NW] = {},
         QZ[2] = {};
  double duser[6] = {};
  int iuser[16] = {};
  char text[8] = "alpha";
  char* cuser[1] = {text};
  // Only the parameter array is passed. It starts as zeros, so this call has to fill in the
  // defaults before the model is evaluated.
  declareNew2_(nullptr, nullptr, DP, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  image->duser = duser;
  image->iuser = iuser;
  // ierr starts at 7 so that the 0 expected below must have been written by the call.
  int demand = DemandInitial, level = -1, ierr = 7;
  double t = 0;
  dsblock_(&demand, &level, &t, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, cuser, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(qinThreadData()->currentInstance, image);
  EXPECT_EQ(F[0], -1.0);
  // Takes no instance and works on the thread's current one, so it has to run before the thread is
  // detached. It also has to precede the memcpy, which would overwrite the pointer to the
  // allocated block.
  delayBuffersClose();
  EXPECT_EQ(image->delayBuffer.time, nullptr);
  QINPropagateDidToThread(nullptr);
  // Also removes the pointers to this function's local duser and iuser arrays, which would dangle
  // after the return.
  memcpy(image, saved.data(), saved.size());  // later instances copy the image
}

}  // namespace
