// The model callbacks of the integrators on the test model: scaling,
// counters and the reuse of a derivative evaluation by the crossing
// functions.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "quillrun.h"
#include "test_model.h"

namespace {

int quiet(int, const char*) { return 0; }

struct Callbacks : ::testing::Test {
  SimulatorState* s = nullptr;
  SimulatorState* previous = nullptr;
  DriverState* d = nullptr;
  double* scale = nullptr;
  void SetUp() override {
    s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, quiet, 0, nullptr, 1, 0);
    ASSERT_NE(s, nullptr);
    previous = quillrunEnter(s);
    d = dsDriver();
    scale = (double*)s->block[QR_BLOCK_XSCALE];
    scale[0] = 10.0;
  }
  void TearDown() override {
    quillrunLeave(previous);
    if (s) QuillrunTerminateAndFree(s, 1, nullptr, 0);
  }
};

TEST_F(Callbacks, RightHandSideAndResidualAreScaled) {
  // X[0] = -0.5 * 10 = -5, derivative -k X[0] = 5, scaled 0.5
  double t = 0.1, y[QTEST_NX] = {-0.5, 0.0, 0.1}, yp[QTEST_NX] = {};
  int triple[3] = {0, 0, 0};
  ASSERT_EQ(aadsff_(triple, &t, y, yp, nullptr, nullptr), 0);
  EXPECT_DOUBLE_EQ(yp[0], 0.5);
  EXPECT_DOUBLE_EQ(yp[2], 1.0);
  EXPECT_DOUBLE_EQ(s->X[0], -5.0);
  // the residual of the same ODE under a residual method is zero there
  double delta[QTEST_NX] = {1, 1, 1};
  int ires = 7;
  ASSERT_EQ(aadsfd_(triple, &t, y, yp, delta, &ires, nullptr, nullptr), 0);
  EXPECT_EQ(ires, 0);
  for (double r : delta) EXPECT_EQ(r, 0.0);
}

TEST_F(Callbacks, StepEventQueryLeavesTheCounters) {
  double t = 0.2, y[QTEST_NX] = {1.0, 0.0, 0.2}, yp[QTEST_NX] = {};
  int triple[3] = {0, 0, 0};
  const int all = s->fEvaluations, outside = d->evaluationsOutsideJacobian;
  ASSERT_EQ(aadsff_(triple, &t, y, yp, nullptr, nullptr), 0);
  EXPECT_EQ(s->fEvaluations, all + 1);
  EXPECT_EQ(d->evaluationsOutsideJacobian, outside + 1);
  triple[2] = 1;
  aadsff_(triple, &t, y, yp, nullptr, nullptr);
  EXPECT_EQ(s->fEvaluations, all + 1);
  EXPECT_EQ(d->evaluationsOutsideJacobian, outside + 1);
}

TEST_F(Callbacks, CrossingsReuseOneEvaluationPerTime) {
  double t = 0.3, y[QTEST_NX] = {1.0, 0.0, 0.3}, yp[QTEST_NX] = {}, g[2] = {};
  int triple[3] = {0, 0, 0};
  ASSERT_EQ(aadsff_(triple, &t, y, yp, nullptr, nullptr), 0);
  d->triple[0] = 2;  // the level the derivative evaluation left valid
  ASSERT_EQ(aadsfh_(nullptr, &t, y, g, nullptr, nullptr), 0);
  EXPECT_EQ(d->crossReuse, 1);
  EXPECT_NEAR(g[0], 0.3 - 0.5, 1e-9);
  ASSERT_EQ(aadsfh_(nullptr, &t, y, g, nullptr, nullptr), 0);
  EXPECT_EQ(d->crossReuse, 1);
  EXPECT_EQ(d->lastCrossingTime, 0.3);
  double later = 0.4;
  y[2] = 0.6;
  ASSERT_EQ(aadsfh_(nullptr, &later, y, g, nullptr, nullptr), 0);
  EXPECT_EQ(d->lastEvaluationTime, 0.4);
  EXPECT_NEAR(g[0], 0.6 - 0.5, 1e-9);
}

TEST_F(Callbacks, ResidualJacobianOfAnOdeSubtractsTheShift) {
  // the test model has no Jacobian section: the iteration matrix is -CJ I
  double t = 0.1, y[QTEST_NX] = {0.1, 0.0, 0.1}, pd[4 * QTEST_NX] = {};
  int triple[3] = {0, 0, 0}, ld = 4;
  double yp[QTEST_NX] = {}, cj = 2.0;
  ASSERT_EQ(aadsj2_(triple, &t, y, yp, pd, &ld, &cj, nullptr, nullptr), 0);
  for (int j = 0; j < QTEST_NX; ++j)
    for (int i = 0; i < QTEST_NX; ++i) EXPECT_EQ(pd[i + 4 * j], i == j ? -2.0 : 0.0);
}

}  // namespace
