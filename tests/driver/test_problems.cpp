// End-to-end runs of the small problems: a bouncing ball (state events
// with a state jump), a first-order lag, a model without states and the
// stiff Robertson reaction.
#include <gtest/gtest.h>
#include <math.h>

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

}  // namespace

namespace {

TEST(Problems, EveryMethodRunsTheLag) {
  struct Case {
    int algorithm;
    double tolerance;
  };
  const Case cases[] = {{1, 1e-6},  {2, 1e-6},  {3, 1e-6},  {4, 1e-6},  {5, 1e-6},  {6, 1e-6},  {7, 1e-5},
                        {8, 1e-6},  {9, 1e-6},  {10, 1e-6}, {11, 2e-3}, {12, 1e-5}, {13, 1e-7}, {14, 1e-9}};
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
