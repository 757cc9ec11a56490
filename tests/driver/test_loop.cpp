// The simulation loop on the test model: output points, time and state
// events with their result rows, the reactions to the driver's codes.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loop_harness.h"
#include "quillrun.h"
#include "test_model.h"

namespace {

// X[1] of the test model with its relation switching at tr and the time event at te.
double accumulated(double t, double tr, double te = 0.75) {
  return 0.5 * t + 2 * fmax(0.0, t - tr) + fmax(0.0, t - te);
}

std::function<void(SimulationInput&)> experiment(int algorithm, double tolerance = 1e-8, double interval = 0.1) {
  return [=](SimulationInput& in) {
    in.experiment.StartTime = 0.0;
    in.experiment.StopTime = 1.0;
    in.experiment.Increment = interval;
    in.experiment.nInterval = 0;
    in.experiment.Algorithm = algorithm;
    in.experiment.MaxFixedStep = 1e-3;
    in.experiment.Tolerance = tolerance;
  };
}

double& parameter(SimulatorState& s, int i) { return ((double*)s.block[QR_BLOCK_DP])[i]; }

// The input at its start value, as the initial-value road leaves it.
void input(SimulatorState& s) { s.U[0] = 0.5; }

// No relation and no crossing functions.
void noCrossings(SimulatorState& s) {
  input(s);
  parameter(s, QTEST_RELATION_MODE) = 1;
  s.nz = 0;
}

int rowsAt(const dtest::Run& run, double t) {
  int n = 0;
  for (const dtest::Row& r : run.rows)
    if (fabs(r.t - t) < 1e-12) ++n;
  return n;
}

TEST(Loop, RunsMatchTheExactSolution) {
  struct Case {
    int algorithm;
    double xTolerance;
    double relationDelay;  // the relation event lies within this much after X[2] = 0.5
  };
  const Case cases[] = {{14, 1e-9, 1e-3}, {4, 1e-6, 1e-9}, {8, 1e-6, 1e-9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    dtest::Run run;
    run.resultPath = "/tmp/i39_loop_" + std::to_string(getpid()) + ".mat";
    ASSERT_TRUE(run.start(experiment(c.algorithm), input));
    ASSERT_EQ(run.loop(), 1);
    run.finish();
    // The file read back holds the rows the loop asked for.
    Atraj* back = atrajRead(run.resultPath.c_str(), 1);
    ASSERT_NE(back, nullptr) << amatError;
    ASSERT_EQ(atrajGetRowDim(back), (int)run.rows.size());
    int decaying = -1;
    for (int i = 0; i < atrajGetNsig(back); ++i)
      if (strcmp(atrajGetName(back, i), "decaying") == 0) decaying = i;
    ASSERT_GT(decaying, 0);
    std::vector<double> values((size_t)atrajGetNsig(back));
    for (size_t i = 0; i < run.rows.size(); ++i) {
      ASSERT_EQ(atrajGetRowD(back, (int)i, values.data()), 0);
      // Rows in single precision unless lprec is set.
      const double eps = run.s->settings.lprec ? 0.0 : 1e-7;
      EXPECT_NEAR(values[0], run.rows[i].t, eps);
      EXPECT_NEAR(values[(size_t)decaying], run.rows[i].x[0], eps);
    }
    atrajDelAll(back);
    remove(run.resultPath.c_str());
    int grid = 0;
    for (const dtest::Row& r : run.rows) {
      SCOPED_TRACE(r.t);
      EXPECT_NEAR(r.x[0], exp(-r.t), c.xTolerance);
      EXPECT_NEAR(r.x[2], r.t, 1e-9);
      EXPECT_GE(r.x[1], accumulated(r.t, 0.5 + c.relationDelay) - 1e-6);
      EXPECT_LE(r.x[1], accumulated(r.t, 0.5) + 1e-6);
      // Output times are step * k + start, never accumulated (fixed step: 100 steps of 1e-3).
      const double k = floor(r.t / 0.1 + 0.5);
      if (fabs(r.t - 0.1 * k) < 1e-12) {
        EXPECT_EQ(r.t, c.algorithm == 14 ? 1e-3 * (100 * k) : 0.1 * k);
        ++grid;
      }
    }
    EXPECT_EQ(grid, 11);
    // Two rows at the time event, the first before the switch (Y[1] counts event passes).
    EXPECT_EQ(rowsAt(run, 0.75), 2);
    EXPECT_EQ(run.s->modelTimeEvents, 1);
    EXPECT_EQ(run.s->stateEvents, 1);
    const dtest::Row& last = run.rows.back();
    EXPECT_EQ(last.t, 1.0);
    EXPECT_NEAR(last.x[1], accumulated(1.0, 0.5), 3 * c.relationDelay);
  }
}

// The model's relation count for one run; the default comes back after it.
struct RelationCount {
  explicit RelationCount(int n) { qtestSetRelationCount(n); }
  ~RelationCount() { qtestSetRelationCount(1); }
};

// Every method that handles events against the closed form after the
// relation's state event and the time event at 0.75, in the program's
// default experiment (0 to 2, 100 intervals, tolerance 1e-4, input 0):
// X[1] = max(0, t - 0.75) + 2*max(0, t - tr).  The relation switches once
// X[2] passes 0.5 by its event epsilon 1e-10; a fixed-step method sees the
// sign change at the end of that step, 0.501.  X[1] is piecewise linear, so
// it is exact to rounding once the integrator restarts at each event; X[0]
// = exp(-t) carries each method's own error (forward Euler h/2*t*exp(-t)).
// Methods without root finding run the model without its relation.
TEST(Loop, EventMethodsFollowTheClosedForm) {
  struct Case {
    int algorithm;
    bool relation;
    double switchTime;  // of the relation
    double x0Tolerance;
  };
  const Case cases[] = {
      {4, true, 0.5 + 1e-10, 1e-3}, {8, true, 0.5 + 1e-10, 1e-3}, {9, true, 0.5 + 1e-10, 1e-3}, {11, true, 0.501, 2e-4},
      {12, true, 0.501, 1e-7},      {13, true, 0.501, 1e-10},     {14, true, 0.501, 1e-12},     {1, false, 0, 1e-3},
      {2, false, 0, 1e-3},          {3, false, 0, 1e-3},          {5, false, 0, 1e-3},          {6, false, 0, 1e-3},
      {7, false, 0, 1e-3},          {10, false, 0, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    const RelationCount relations(c.relation ? 1 : 0);
    dtest::Run run;
    ASSERT_TRUE(run.start(
        [&](SimulationInput& in) {
          experiment(c.algorithm, 1e-4)(in);
          in.experiment.StopTime = 2.0;
          in.experiment.Increment = 0.0;
          in.experiment.nInterval = 100;
        },
        [](SimulatorState& s) { s.U[0] = 0.0; }));
    ASSERT_EQ(run.loop(), 1);
    EXPECT_EQ(run.s->modelTimeEvents, 1);
    EXPECT_EQ(run.s->stateEvents, c.relation ? 1 : 0);
    for (const dtest::Row& r : run.rows) {
      SCOPED_TRACE(r.t);
      const double x1 = fmax(0.0, r.t - 0.75) + (c.relation ? 2 * fmax(0.0, r.t - c.switchTime) : 0.0);
      EXPECT_NEAR(r.x[0], exp(-r.t), c.x0Tolerance);
      EXPECT_NEAR(r.x[1], x1, 1e-12);
      EXPECT_NEAR(r.x[2], r.t, 1e-9);
    }
    EXPECT_EQ(run.rows.back().t, 2.0);
  }
}

// A start point that is not finite fails the run before its first step,
// the same for every method that takes the test model, with the state
// named; the derivative there too.
TEST(Loop, NonFiniteStartFailsForEveryMethod) {
  for (int algorithm = 1; algorithm <= 14; ++algorithm) {
    for (bool derivative : {false, true}) {
      SCOPED_TRACE(std::to_string(algorithm) + (derivative ? " derivative" : " state"));
      const bool roots = algorithm == 4 || algorithm == 8 || algorithm == 9 || algorithm >= 11;
      const RelationCount relations(roots ? 1 : 0);
      dtest::Run run;
      ASSERT_TRUE(run.start(experiment(algorithm), [&](SimulatorState& s) {
        input(s);
        if (derivative)
          parameter(s, QTEST_K) = NAN;
        else
          ((double*)s.block[QR_BLOCK_X0])[0] = INFINITY;  // the start states
      }));
      EXPECT_EQ(run.loop(), 2);
      EXPECT_EQ(run.count(derivative ? "At time T = 0.000000e+00 the derivative of state decaying is not finite (= "
                                     : "At time T = 0.000000e+00 the state decaying is not finite (= inf):\n"),
                1);
      EXPECT_EQ(run.s->acceptedSteps, 0);
    }
  }
}

TEST(Loop, EventsAndTheGrid) {
  struct Case {
    const char* name;
    double tEvent;
    int evgrid;
    int stored;  // outputs and auxiliaries stored, the event changes the slope
    int rowsAtEvent;
  };
  const Case cases[] = {
      {"event at 0.35 keeps the grid", 0.35, 1, 1, 2},
      {"evgrid 0: no row between output points", 0.35, 0, 1, 0},
      {"at an output point, a visible change: two rows", 0.4, 1, 1, 2},
      {"at an output point, evgrid 0: one row", 0.4, 0, 1, 1},
      {"at an output point, nothing stored changes: one row", 0.4, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dtest::Run run;
    ASSERT_TRUE(run.start(
        [&](SimulationInput& in) {
          experiment(4)(in);
          in.method.evgrid = c.evgrid;
          in.settings.ly = in.settings.lw = c.stored;
        },
        [&](SimulatorState& s) {
          noCrossings(s);
          parameter(s, QTEST_TEVENT) = c.tEvent;
          if (!c.stored) parameter(s, QTEST_GAIN_TIME) = 0.0;
          DriverState* d = dsDriver();
          d->timeEventPair[0] = d->timeEventPair[1] = c.tEvent;
        }));
    ASSERT_EQ(run.loop(), 1);
    EXPECT_EQ(rowsAt(run, c.tEvent), c.rowsAtEvent);
    for (int k = 0; k <= 10; ++k)
      if (fabs(0.1 * k - c.tEvent) > 1e-9) EXPECT_EQ(rowsAt(run, 0.1 * k), 1) << k;
    for (const dtest::Row& r : run.rows) {
      const double k = floor(r.t / 0.1 + 0.5);
      if (fabs(r.t - 0.1 * k) < 1e-12) EXPECT_EQ(r.t, 0.1 * k);
      EXPECT_NEAR(r.x[1], accumulated(r.t, 2.0, c.stored ? c.tEvent : 2.0), 1e-6) << r.t;
    }
  }
}

// Events the model answers with "no restart needed" (-993 under iterMode 3
// and 4) set the kernel's event-without-restart flag to 1.  Such an event
// changes nothing: a time event of the driver's own pair that is not the
// model's, or under iterMode 4 the relation's root, whose change is minor
// (gain 0).  The model's time event at te switches s (gain 1) and needs the
// restart that the flag must not suppress: X[1] = 0.5*t + max(0, t - te).
void withoutRestart(SimulatorState& s, int iterMode, double te) {
  input(s);
  parameter(s, QTEST_ITER_MODE) = iterMode;
  parameter(s, QTEST_GAIN_RELATION) = 0.0;
  parameter(s, QTEST_TEVENT) = te;
}

// The driver's next time event.
void driverTimeEvent(double t) { dsDriver()->timeEventPair[0] = dsDriver()->timeEventPair[1] = t; }

// The rows of such a run against its closed form.
void expectClosedForm(const dtest::Run& run, double te, double tolerance = 1e-9) {
  for (const dtest::Row& r : run.rows) {
    EXPECT_NEAR(r.x[0], exp(-r.t), 1e-6) << r.t;
    EXPECT_NEAR(r.x[1], 0.5 * r.t + fmax(0.0, r.t - te), tolerance) << r.t;
  }
}

int rowsWithin(const dtest::Run& run, double from, double to) {
  int n = 0;
  for (const dtest::Row& r : run.rows)
    if (r.t >= from && r.t < to) ++n;
  return n;
}

// The row after an event at an output point: one row of the current values
// where a visible change otherwise gives the row before and the row after
// (event mode 4); and a root just short of an output point (within
// 2*|T|*teps) gives no row until the loop has integrated on to the point
// itself (mode 3).  The trajectory follows the closed form through the
// model's time event after them.
TEST(EventWithoutRestart, RowsAtAnOutputPoint) {
  struct Case {
    const char* name;
    int iterMode;
    bool relationBeforePoint;     // else the time event at the output point 0.4
    int rowsBefore, rowsAtPoint;  // within 1e-9 before the output point, and at it
    double te;                    // the model's time event
  };
  const Case cases[] = {
      {"the model's time event at 0.4, restart", 0, false, 0, 2, 0.4},
      {"the driver's time event at 0.4, no restart", 3, false, 0, 1, 0.75},
      {"root just before 0.6, restart", 0, true, 2, 0, 0.75},
      {"root just before 0.6, minor, no restart", 4, true, 0, 1, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double point = c.relationBeforePoint ? 0.6 : 0.4;
    dtest::Run run;
    ASSERT_TRUE(run.start(
        [&](SimulationInput& in) {
          experiment(4)(in);
          in.method.teps = 1e-9;
        },
        [&](SimulatorState& s) {
          withoutRestart(s, c.iterMode, c.te);
          if (c.relationBeforePoint) {
            // X[2] = 0.6 - 5e-10 at the root, 1e-10 being the event epsilon
            parameter(s, QTEST_THRESHOLD) = 0.6 - 5e-10 - 1e-10;
            driverTimeEvent(c.te);
          } else {
            parameter(s, QTEST_RELATION_MODE) = 1;
            s.nz = 0;
            driverTimeEvent(point);
          }
        }));
    ASSERT_EQ(run.loop(), 1);
    EXPECT_EQ(run.s->restartState, c.iterMode != 0 ? 1 : 0);
    EXPECT_EQ(run.s->stateEvents, c.relationBeforePoint ? 1 : 0);
    EXPECT_EQ(run.s->modelTimeEvents, c.te == point ? 1 : 2 - c.relationBeforePoint);
    EXPECT_EQ(rowsWithin(run, point - 1e-9, point - 1e-12), c.rowsBefore);
    EXPECT_EQ(rowsAt(run, point), c.rowsAtPoint);
    EXPECT_EQ(run.s->resultPoints, (int)run.rows.size());
    expectClosedForm(run, c.te);
  }
}

// With the flag set the integrator may step past a time event (TSTOP stays
// at the run stop); without it TSTOP is the event's bound.  The relation's
// event at 0.2 sets the flag under iterMode 4, the time event follows at 0.35.
TEST(EventWithoutRestart, TimeEventDoesNotLimitTstop) {
  for (int iterMode : {0, 4}) {
    SCOPED_TRACE(iterMode);
    dtest::Run run;
    ASSERT_TRUE(run.start(experiment(4), [&](SimulatorState& s) {
      withoutRestart(s, iterMode, 0.35);
      parameter(s, QTEST_THRESHOLD) = 0.2;
      driverTimeEvent(0.35);
    }));
    const double stop = 1.0 + 100 * run.s->timeEpsilon * 1.0;
    const double bound = 0.35 + 100 * run.s->timeEpsilon * 0.35;
    // the output point 0.3 (the time event next) and the time event itself
    std::vector<double> tstop;
    while (run.s->modelTimeEvents == 0) {
      ASSERT_EQ(run.step(), 0);
      if (fabs(run.s->currentTime - 0.3) < 1e-12 || run.s->modelTimeEvents == 1)
        tstop.push_back(dsDriver()->par[kParTstop]);
    }
    EXPECT_EQ(run.s->currentTime, 0.35);
    ASSERT_EQ(tstop.size(), 2u);
    for (double t : tstop) EXPECT_EQ(t, iterMode == 4 ? stop : bound);
    ASSERT_EQ(run.loop(), 1);
    expectClosedForm(run, 0.35);
  }
}

// A fixed-step run whose event needed no restart does not count its end
// point: the row at the stop time is not written.  The driver's time event
// at 0.75 changes nothing.
TEST(EventWithoutRestart, FixedStepEndPointIsNotCounted) {
  for (int iterMode : {0, 3}) {
    SCOPED_TRACE(iterMode);
    dtest::Run run;
    ASSERT_TRUE(run.start(experiment(14), [&](SimulatorState& s) {
      withoutRestart(s, iterMode, 0.0);
      parameter(s, QTEST_RELATION_MODE) = 1;
      s.nz = 0;
      driverTimeEvent(0.75);
    }));
    ASSERT_EQ(run.loop(), 1);
    EXPECT_EQ(run.s->modelTimeEvents, 1);
    EXPECT_EQ(rowsAt(run, 1.0), iterMode == 3 ? 0 : 1);
    EXPECT_EQ(run.rows.back().t, iterMode == 3 ? 0.9 : 1.0);
    EXPECT_EQ(run.s->resultPoints, (int)run.rows.size());
    expectClosedForm(run, 2.0);
  }
}

TEST(Loop, WithoutStatesEveryIntervalJumpsToItsEnd) {
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(1), [](SimulatorState& s) {
    noCrossings(s);
    s.nx = 0;
  }));
  ASSERT_EQ(run.loop(), 1);
  EXPECT_EQ(run.s->acceptedSteps, 0);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(rowsAt(run, 0.1 * k), 1) << k;
  EXPECT_EQ(rowsAt(run, 0.75), 2);
  EXPECT_EQ(run.s->modelTimeEvents, 1);
}

TEST(Loop, ModelFailureInsideTheIntegratorFailsTheRun) {
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(4), [](SimulatorState& s) {
    input(s);
    parameter(s, QTEST_FAIL_MODE) = 2;
    parameter(s, QTEST_FAIL_TIME) = 0.3;
  }));
  EXPECT_EQ(run.loop(), 2);
  EXPECT_EQ(dsDriver()->runResult, 2);
  // The rows before the failure only.
  ASSERT_GE(run.rows.size(), 3u);
  EXPECT_LT(run.rows.back().t, 0.3 + 1e-9);
  EXPECT_EQ(run.step(), 2);  // the loop stays failed
}

TEST(Loop, WrongActionIsAnInternalError) {
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(4), input));
  run.s->loopPhase = 7;
  EXPECT_EQ(run.step(), 4);
  EXPECT_TRUE(run.said("Variable ACTION (= 7) is wrong."));
}

TEST(Loop, EvaluationLimitFailsAndComesBackAfterAnotherLimit) {
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(14), input));
  run.s->fmax = 150;
  dsDriver()->evaluationLimit = 150;
  EXPECT_EQ(run.loop(), 2);
  EXPECT_EQ(run.count("fMax = 150 evaluations"), 1);
  const int first = run.s->fEvaluations;
  EXPECT_GE(first, 150);
  EXPECT_EQ(run.loop(), 2);
  EXPECT_EQ(run.count("fMax = 150 evaluations"), 1);
  EXPECT_EQ(run.count("fMax = 300 evaluations"), 1);
  EXPECT_GE(run.s->fEvaluations, 300);
}

// Run counters at the largest int stay there, for a method that counts
// its own crossing evaluations and for one whose driver counts them.
TEST(Loop, RunCountersHoldAtTheLargestInt) {
  for (int algorithm : {4, 14}) {
    SCOPED_TRACE(algorithm);
    dtest::Run run;
    ASSERT_TRUE(run.start(experiment(algorithm), input));
    SimulatorState& s = *run.s;
    int* const counters[] = {&s.resultPoints,
                             &s.fEvaluations,
                             &s.totalAccepted,
                             &s.totalCrossings,
                             &s.modelTimeEvents,
                             &s.stateEvents,
                             &dsDriver()->evaluationsOutsideJacobian};
    for (int* c : counters) *c = INT_MAX;
    ASSERT_EQ(run.loop(), 1) << algorithm;
    EXPECT_GT(s.resultPoints, INT_MAX - 3);  // rows taken back after an event
    for (int value : {s.fEvaluations, s.acceptedSteps, s.crossingEvaluations, s.totalCrossings, s.modelTimeEvents,
                      s.stateEvents, dsDriver()->evaluationsOutsideJacobian})
      EXPECT_EQ(value, INT_MAX);
  }
}

TEST(Loop, InefficiencyWarningOnceUnlessErrorIsSet) {
  struct Case {
    int error;
    int minimum, maximum, level;
  };
  const Case cases[] = {{0, 1, 1, 1}, {2, 2, 1000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    dtest::Run run;
    ASSERT_TRUE(run.start(
        [&](SimulationInput& in) {
          experiment(5, 1e-3, 1e-4)(in);
          in.experiment.StopTime = 0.02;
          in.method.error = c.error;
        },
        noCrossings));
    ASSERT_EQ(run.loop(), 1);
    int level = -1;
    const int n = run.count("A too small choice of the output interval causes subroutine DOPRI5", &level);
    EXPECT_GE(n, c.minimum);
    EXPECT_LE(n, c.maximum);
    EXPECT_EQ(level, c.level);
    EXPECT_NEAR(run.rows.back().x[0], exp(-0.02), 1e-6);
  }
}

TEST(Loop, SteadyStateIsReportedOnce) {
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(4), [](SimulatorState& s) {
    noCrossings(s);
    s.U[0] = 0.0;
    parameter(s, QTEST_K) = 0.0;
    parameter(s, QTEST_GAIN_TIME) = 0.0;
    s.nx = 2;  // the clock state is left out
    s.steadyStateDetection = 1;
  }));
  const int answer = run.loop();
  EXPECT_TRUE(answer == 1 || answer == 3) << answer;
  EXPECT_EQ(run.count("A steady state was reached, the simulation will terminate"), 1);
  EXPECT_EQ(run.s->steadyStateReached, 1);
  CheckForSteadyState(0);
  CheckForSteadyState(1);
  EXPECT_EQ(run.count("A steady state was reached"), 1);
}

TEST(StartSection, InlineIntegrationNeedsEuler) {
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(4), input));
  SimulatorState& s = *run.s;
  ASSERT_NE(s.basicI, nullptr);
  EXPECT_EQ(s.basicI[QIN_I_CROSSING_EXTRAPOLATION], 0);
  s.basicI[QIN_I_INLINE] = 1;
  int status = 0;
  aadsbj_(&status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(run.said("Inline integration can only be combined with Euler."));
  const int euler = 11;
  aads18_(&euler, nullptr, nullptr, &status, 0);
  aadsbj_(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.basicI[QIN_I_CROSSING_EXTRAPOLATION], 2);
  s.basicI[QIN_I_INLINE] = 0;
  // The start section's time event and crossing directions.
  EXPECT_EQ(dsDriver()->timeEventPair[0], 0.75);
  const int* jcross = (const int*)s.block[QR_BLOCK_INT_STATES];
  EXPECT_EQ(jcross[0], 1);
  EXPECT_EQ(jcross[1], -1);
}

TEST(StartSection, ListingOfTheInitialData) {
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(4), input));
  run.messages.clear();
  aadsla_();
  EXPECT_TRUE(run.said("Initial conditions x0:"));
  EXPECT_TRUE(run.said("x-scale vector xScale:"));
  EXPECT_TRUE(run.said("Input vector U:"));
  EXPECT_FALSE(run.said("Initial conditions xd0:"));
  EXPECT_FALSE(run.said("Communication time grid vector TCOM:"));
}

TEST(TimeEventMerge, InputAndModelEvents) {
  struct Case {
    int inputPending, modelPending;
    double tu, tm, bound;
    int which;
    double next, nextBound;
    int state;
  };
  const Case cases[] = {
      {0, 0, 0.0, 0.0, 0.0, 0, 0.0, 0.0, 0},         {0, 1, 0.0, 0.5, 0.6, 0, 0.5, 0.6, 1},
      {1, 0, 0.4, 0.0, 0.0, 0, 0.4, 0.4, 1},         {1, 1, 0.4, 0.5, 0.6, 1, 0.4, 0.4, 1},
      {1, 1, 0.7, 0.5, 0.6, 3, 0.5, 0.6, 1},         {1, 1, 1.0, 1.0 + 1e-13, 1.0 + 1e-13, 2, 1.0, 1.0 + 1e-13, 1},
      {1, 1, 1.0 + 1e-13, 1.0, 1.0, 2, 1.0, 1.0, 1},
  };
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(4), input));
  run.s->teps = 1e-12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tu);
    int inputPending = c.inputPending, modelPending = c.modelPending, which = -1, state = 1;
    double tu = c.tu, model[2] = {c.tm, c.bound}, next[2] = {-1.0, -1.0};
    aadss3_(&inputPending, &modelPending, &tu, model, &which, &state, next);
    EXPECT_EQ(which, c.which);
    EXPECT_EQ(state, c.state);
    if (c.inputPending || c.modelPending) {
      EXPECT_EQ(next[0], c.next);
      EXPECT_EQ(next[1], c.nextBound);
    }
  }
}

}  // namespace
