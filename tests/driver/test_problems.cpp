// End-to-end runs of the small problems: a bouncing ball (state events
// with a state jump), a first-order lag, a model without states and the
// stiff Robertson reaction (as an ODE and as a DAE in residual form).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loop_harness.h"
#include "problem_model.h"
#include "quillrun.h"

namespace {

std::function<void(SimulationInput&)> experiment(int algorithm, double stop, double interval, double tolerance = 1e-8) {
  return [=](SimulationInput& in) {
    in.experiment.StartTime = 0.0;
    in.experiment.StopTime = stop;
    in.experiment.Increment = interval;
    in.experiment.nInterval = 0;
    in.experiment.Algorithm = algorithm;
    in.experiment.MaxFixedStep = 1e-3;
    in.experiment.Tolerance = tolerance;
  };
}

TEST(Problems, BouncingBallHitsTheGroundAtTheExactTimes) {
  const double g = 9.81, e = 0.8, t1 = sqrt(2 * 1.0 / g);
  const double exact[3] = {t1, t1 * (1 + 2 * e), t1 * (1 + 2 * e + 2 * e * e)};
  struct Case {
    int algorithm;
    double tolerance;
  };
  // Fixed step 1e-3: the first impact is found within the step after it;
  // each bounce from the step's end shifts the later ones by up to two steps.
  const Case cases[] = {{14, 2e-3}, {4, 1e-6}, {8, 1e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    qproblemSelect(QPROBLEM_BALL);
    dtest::Run run;
    ASSERT_TRUE(run.start(experiment(c.algorithm, 2.0, 0.1)));
    ASSERT_EQ(run.loop(), 1);
    std::vector<double> bounces;
    for (size_t i = 0; i + 1 < run.rows.size(); ++i)
      if (run.rows[i].t == run.rows[i + 1].t && run.rows[i].x[1] < 0 && run.rows[i + 1].x[1] > 0)
        bounces.push_back(run.rows[i].t);
    ASSERT_GE(bounces.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(bounces[k], exact[k], c.tolerance * (k + 1)) << k;
      if (c.algorithm == 14 && k == 0) {
        EXPECT_GE(bounces[k], exact[k]);
        EXPECT_LE(bounces[k], exact[k] + 1e-3);
      }
    }
    for (const dtest::Row& r : run.rows) EXPECT_GE(r.x[0], -1e-2) << r.t;
  }
}

TEST(Problems, LagFollowsItsInputStep) {
  qproblemSelect(QPROBLEM_LAG);
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(1, 2.0, 0.1), [](SimulatorState& s) { s.U[0] = 1.0; }));
  ASSERT_EQ(run.loop(), 1);
  ASSERT_EQ(run.rows.size(), 21u);
  for (const dtest::Row& r : run.rows) {
    EXPECT_NEAR(r.x[0], 1 - exp(-r.t / 0.5), 1e-6) << r.t;
    EXPECT_EQ(r.y[0], r.x[0]);
  }
}

TEST(Problems, LagFollowsAStepFromTheInputFile) {
  const std::string path = "/tmp/i39_inputs_" + std::to_string(getpid()) + ".txt";
  ASSERT_TRUE(dtest::writeInputFile(path, {"time", "u"}, {{0.0, 0.0}, {0.5, 0.0}, {0.5, 1.0}, {2.0, 1.0}}))
      << amatError;
  qproblemSelect(QPROBLEM_LAG);
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(4, 2.0, 0.1), [&](SimulatorState&) {
    int status = -2, index = -1, verbose = 1;
    const double t0 = 0.0;
    aarsa1_(path.c_str(), nullptr, &t0, nullptr, &status, &verbose, &index);
    EXPECT_EQ(status, 0);
  }));
  ASSERT_EQ(run.loop(), 1);
  EXPECT_EQ(run.s->inputTimeEvents, 1);
  int atJump = 0;
  for (const dtest::Row& r : run.rows) {
    const double exact = r.t < 0.5 ? 0.0 : 1 - exp(-(r.t - 0.5) / 0.5);
    EXPECT_NEAR(r.x[0], exact, 1e-6) << r.t;
    if (r.t == 0.5) ++atJump;
  }
  // The row before the jump and the row after it, the input stored.
  EXPECT_EQ(atJump, 2);
  remove(path.c_str());
}

TEST(Problems, ModelWithoutStates) {
  qproblemSelect(QPROBLEM_STATIC);
  dtest::Run run;
  ASSERT_TRUE(run.start(experiment(1, 1.0, 0.25), [](SimulatorState& s) { s.U[0] = 1.5; }));
  ASSERT_EQ(run.loop(), 1);
  ASSERT_EQ(run.rows.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(run.rows[k].t, 0.25 * k);
    EXPECT_EQ(run.rows[k].y[0], 3.0);
  }
  EXPECT_EQ(run.s->acceptedSteps, 0);
}

TEST(Problems, RobertsonReactionWithStiffMethods) {
  for (int algorithm : {3, 8}) {
    SCOPED_TRACE(algorithm);
    qproblemSelect(QPROBLEM_ROBER);
    dtest::Run run;
    ASSERT_TRUE(run.start(experiment(algorithm, 40.0, 4.0, 1e-7)));
    ASSERT_EQ(run.loop(), 1);
    const dtest::Row& r = run.rows.back();
    EXPECT_EQ(r.t, 40.0);
    EXPECT_NEAR(r.x[0], 0.7158270687, 1e-5);
    EXPECT_NEAR(r.x[1], 9.185534764e-6, 1e-7);
    EXPECT_NEAR(r.x[2], 0.2841637457, 1e-5);
    EXPECT_NEAR(r.x[0] + r.x[1] + r.x[2], 1.0, 1e-9);
  }
}

// Declared as a DAE in residual form: the defined form reaches the kernel,
// the automatic choice is DASSL, and the balance holds on every row.
TEST(Problems, RobertsonReactionAsResidualDae) {
  qproblemSelect(QPROBLEM_ROBER_DAE);
  int chosen = 0;
  dtest::Run run;
  ASSERT_TRUE(run.start([&](SimulationInput& in) {
    chosen = in.experiment.Algorithm;
    experiment(8, 40.0, 4.0, 1e-7)(in);
  }));
  EXPECT_EQ(dsDriver()->ftype, 1);
  EXPECT_EQ(chosen, 8);
  ASSERT_EQ(run.loop(), 1);
  ASSERT_EQ(run.rows.size(), 11u);
  for (const dtest::Row& r : run.rows) EXPECT_NEAR(r.x[0] + r.x[1] + r.x[2], 1.0, 1e-9) << r.t;
  const dtest::Row& r = run.rows.back();
  EXPECT_EQ(r.t, 40.0);
  EXPECT_NEAR(r.x[0], 0.7158270687, 1e-5);
  EXPECT_NEAR(r.x[1], 9.185534764e-6, 1e-7);
  EXPECT_NEAR(r.x[2], 0.2841637457, 1e-5);
}

// Only the residual-form method takes a DAE model, not the overdetermined
// one nor an ODE method.
TEST(Problems, ResidualDaeRefusesOtherMethods) {
  for (int algorithm : {9, 3, 14}) {
    SCOPED_TRACE(algorithm);
    qproblemSelect(QPROBLEM_ROBER_DAE);
    dtest::Run run;
    EXPECT_FALSE(run.start(experiment(algorithm, 40.0, 4.0, 1e-7)));
    EXPECT_TRUE(run.said("DAE-model only DAE integration methods are possible"));
  }
}

}  // namespace

namespace {

TEST(Problems, EveryMethodRunsTheLag) {
  struct Case {
    int algorithm;
    double tolerance;
  };
  const Case cases[] = {{1, 1e-6}, {2, 1e-6}, {3, 1e-6},  {4, 1e-6},  {5, 1e-6},  {6, 1e-6},  {7, 1e-5},
                        {8, 1e-6}, {9, 1e-6}, {10, 1e-6}, {11, 2e-3}, {12, 1e-5}, {13, 1e-7}, {14, 1e-9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    qproblemSelect(QPROBLEM_LAG);
    dtest::Run run;
    ASSERT_TRUE(run.start(experiment(c.algorithm, 1.0, 0.1), [](SimulatorState& s) { s.U[0] = 1.0; }));
    ASSERT_EQ(run.loop(), 1);
    ASSERT_EQ(run.rows.size(), 11u);
    for (const dtest::Row& r : run.rows) EXPECT_NEAR(r.x[0], 1 - exp(-r.t / 0.5), c.tolerance) << r.t;
    EXPECT_GT(run.s->fEvaluations, 0);
  }
}

}  // namespace

namespace {

std::vector<double> times(const dtest::Run& run) {
  std::vector<double> t;
  for (const dtest::Row& r : run.rows) t.push_back(r.t);
  return t;
}

TEST(Problems, OutputGrids) {
  // grid 2: the time grid vector.
  {
    qproblemSelect(QPROBLEM_LAG);
    dtest::Run run;
    ASSERT_TRUE(run.start(
        [](SimulationInput& in) {
          experiment(4, 1.0, 0.1)(in);
          in.method.grid = 2;
          in.ntgrid = 4;
          in.tgrid = (double*)malloc(4 * sizeof(double));
          const double grid[4] = {0.0, 0.3, 0.35, 1.0};
          memcpy(in.tgrid, grid, sizeof grid);
        },
        [](SimulatorState& s) { s.U[0] = 1.0; }));
    ASSERT_EQ(run.loop(), 1);
    EXPECT_EQ(times(run), (std::vector<double>{0.0, 0.3, 0.35, 1.0}));
    for (const dtest::Row& r : run.rows) EXPECT_NEAR(r.x[0], 1 - exp(-r.t / 0.5), 1e-6);
  }
  // grid 3: a row after every step.
  {
    qproblemSelect(QPROBLEM_LAG);
    dtest::Run run;
    ASSERT_TRUE(run.start(
        [](SimulationInput& in) {
          experiment(4, 1.0, 0.1)(in);
          in.method.grid = 3;
        },
        [](SimulatorState& s) { s.U[0] = 1.0; }));
    ASSERT_EQ(run.loop(), 1);
    const std::vector<double> t = times(run);
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ((int)t.size(), run.s->acceptedSteps + 1);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GT(t[i], t[i - 1]);
    EXPECT_NEAR(t.back(), 1.0, 1e-11);
  }
  // grid 4: the model sets its output interval.
  {
    qproblemSelect(QPROBLEM_LAG);
    dtest::Run run;
    ASSERT_TRUE(run.start(
        [](SimulationInput& in) {
          experiment(4, 1.0, 0.1)(in);
          in.method.grid = 4;
        },
        [](SimulatorState& s) {
          s.U[0] = 1.0;
          const double interval = 0.25;
          blosst_(&interval);
        }));
    ASSERT_EQ(run.loop(), 1);
    EXPECT_EQ(times(run), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
  }
  // grid 5: the real-time coupling is not available.
  {
    qproblemSelect(QPROBLEM_LAG);
    dtest::Run run;
    run.resultPath = "/tmp/i39_grid5_" + std::to_string(getpid()) + ".mat";
    ASSERT_TRUE(run.start([](SimulationInput& in) {
      experiment(4, 1.0, 0.1)(in);
      in.method.grid = 5;
    }));
    EXPECT_EQ(run.loop(), 2);
    EXPECT_EQ(run.rows.size(), 1u);
    run.finish();
    remove(run.resultPath.c_str());
  }
}

}  // namespace

namespace {

// Methods that stop advancing on the stiff reaction: the half-explicit
// extrapolation method after its step limit (-1 on every later call) and
// the Adams method whose solution left the physical region (-2 on every
// call).  The run must end by itself, failed, with the method's message;
// it runs in a child that an alarm ends after a minute.
TEST(Problems, MethodWithoutProgressEndsTheRun) {
  struct Case {
    int algorithm;
    const char* own;  // the method's message
  };
  const Case cases[] = {{10, "a large amount of work has been expended"},
                        {1, "the error tolerances are too stringent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    const time_t begin = time(nullptr);
    EXPECT_EXIT(
        {
          alarm(60);
          qproblemSelect(QPROBLEM_ROBER);
          dtest::Run run;
          if (!run.start(experiment(c.algorithm, 40.0, 40.0, 1e-4))) _exit(9);
          const int answer = run.loop();
          const int stop = run.count("times in a row without advancing\nthe time. Integration will be terminated.\n");
          for (const std::string& m : run.messages) fputs(m.c_str(), stderr);
          fprintf(stderr, "stops %d, T < 40: %d\n", stop, run.s->currentTime < 40.0);
          _exit(answer);
        },
        ::testing::ExitedWithCode(2), std::string(c.own) + ".*gave this answer 1000 times.*stops 1, T < 40: 1");
    EXPECT_LT(time(nullptr) - begin, 30);
  }
}

}  // namespace
