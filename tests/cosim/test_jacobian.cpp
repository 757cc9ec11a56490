// The integrator's right-hand side and grouped difference Jacobian on the
// test model linked directly with the FMI layer.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "fmu_component.h"
#include "integration.h"
#include "test_model.h"

namespace {

void hostLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// Each test starts from an instance that has stepped from 0 to 1. y_ is the base point and fy_ the
// derivatives there; the two must match, because the Jacobian forms its differences against fy_.
class Jacobian : public ::testing::Test {
 protected:
  void SetUp() override {
    cb_.logger = hostLogger;
    c_ = fmiInstantiate_("jac", fmi2CoSimulation, QTEST_GUID, nullptr, &cb_, fmi2False, fmi2False);
    ASSERT_NE(c_, nullptr);
    // Makes the first derivative -3 times the first state, so 0.5 gives the -1.5 and the slope the
    // -3.0 expected below.
    c_->p[QTEST_K] = 3.0;
    ASSERT_EQ(fmiSetupExperiment_(c_, fmi2True, 1e-6, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(fmiEnterInitializationMode_(c_), fmi2OK);
    ASSERT_EQ(fmiExitInitializationMode_(c_), fmi2OK);
    ASSERT_EQ(fmiDoStep_(c_, 0.0, 1.0, fmi2True), fmi2OK);  // a current step size
    ASSERT_NE(c_->integrator, nullptr);
    y_.assign(c_->x, c_->x + 3);
    y_[1] = -2.0;  // a negative state is perturbed downwards
    ASSERT_EQ(jac_f(c_->time, y_.data(), fy_.data(), c_), 0);
  }
  void TearDown() override { fmiFreeInstance_(c_); }
  int jacobian(std::vector<double>& J) {
    // Filled with 7.0 so that an entry the routine leaves unwritten fails the comparisons.
    J.assign(9, 7.0);
    std::vector<double> t1(3), t2(3), t3(3);
    return jac_Jacobian(3, c_->time, y_.data(), fy_.data(), J.data(), c_, t1.data(), t2.data(), t3.data());
  }
  fmi2CallbackFunctions cb_{};
  FmuComponent* c_ = nullptr;
  std::vector<double> y_, fy_ = std::vector<double>(3);
};

TEST_F(Jacobian, RightHandSideAtTheIntegratorsStatesLeavesTheInstanceAlone) {
  const std::vector<double> x(c_->x, c_->x + 3);
  const double t = c_->time;
  std::vector<double> y = {0.5, 0.0, 0.0}, f(3);
  // Time and states both differ from the instance's own, so either one left behind in c_ shows up
  // below.
  ASSERT_EQ(jac_f(t + 0.25, y.data(), f.data(), c_), 0);
  EXPECT_DOUBLE_EQ(f[0], -1.5);
  EXPECT_EQ(f[2], 1.0);
  EXPECT_EQ(std::vector<double>(c_->x, c_->x + 3), x);
  EXPECT_EQ(c_->time, t);
  EXPECT_EQ(c_->validLevel, 0) << "the arrays hold values of the trial point";
}

TEST_F(Jacobian, GroupedAndPlainDifferencesGiveTheModelsJacobian) {
  ASSERT_EQ(jac_groups(), 2);
  const std::vector<double> y = y_;
  std::vector<double> grouped, plain;
  ASSERT_EQ(jacobian(grouped), 0);
  EXPECT_EQ(y_, y) << "every perturbed state is restored";
  jac_setup(0);
  const int r = jacobian(plain);
  // Set back before r is asserted: a failing ASSERT leaves the test at once, and jac_setup takes
  // no instance, so the plain setting would carry over to later tests.
  jac_setup(2);
  ASSERT_EQ(r, 0);
  for (const std::vector<double>* J : {&grouped, &plain}) {
    EXPECT_NEAR((*J)[0], -3.0, 1e-6);
    // Exact zero holds because these derivatives do not move with the perturbed state, so two
    // equal numbers are subtracted.
    for (int k = 1; k < 9; ++k) EXPECT_EQ((*J)[k], 0.0) << k;
  }
  EXPECT_EQ(c_->basicI->w[QIN_I_IN_JACOBIAN], 0);
}

// Every evaluation fails: after the grouped pass the plain one retries each
// column five times and then reports a recoverable failure instead of a
// column formed from a failed evaluation.
TEST_F(Jacobian, FailedEvaluationsAreARecoverableFailure) {
  // Set only now, since the step and the evaluation in SetUp have to succeed.
  c_->p[QTEST_FAIL_MODE] = 2.0;
  c_->p[QTEST_FAIL_TIME] = 0.0;
  const std::vector<double> y = y_;
  std::vector<double> J;
  // The count already includes the passes of SetUp, so only the difference is compared.
  const int passes = qtestTrace(c_->did)->passes;
  EXPECT_EQ(jacobian(J), 1);
  EXPECT_EQ(qtestTrace(c_->did)->passes - passes, 1 + 1 + 5)
      << "the unperturbed evaluation, the first group, then five tries of the first column";
  EXPECT_EQ(y_, y);
  EXPECT_EQ(c_->basicI->w[QIN_I_IN_JACOBIAN], 0);
  std::vector<double> f(3);
  EXPECT_EQ(jac_f(c_->time, y_.data(), f.data(), c_), 1);
}

}  // namespace
