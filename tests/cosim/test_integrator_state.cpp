// The integrator's part of FMU states on the test model linked directly
// with the FMI layer (the snapshot's variables are copied by hand here).
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fmu_component.h"
#include "integration.h"
#include "test_model.h"

namespace {

void hostLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

struct Saved {
  double time;
  std::vector<double> x;
};

class IntegratorState : public ::testing::Test {
 protected:
  void SetUp() override {
    cb_.logger = hostLogger;
    c_ = fmiInstantiate_("state", fmi2CoSimulation, QTEST_GUID, nullptr, &cb_, fmi2False, fmi2False);
    ASSERT_NE(c_, nullptr);
    ASSERT_EQ(fmiSetupExperiment_(c_, fmi2True, 1e-8, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(fmiEnterInitializationMode_(c_), fmi2OK);
    ASSERT_EQ(fmiExitInitializationMode_(c_), fmi2OK);
    snapshot_ = (FmuComponent*)calloc(1, sizeof(FmuComponent));
    snapshot_->toleranceDefined = 1;
    snapshot_->tolerance = 1e-8;
  }
  void TearDown() override {
    integration_free_state(c_, snapshot_);
    free(snapshot_);
    fmiFreeInstance_(c_);
  }
  Saved save() { return {c_->time, std::vector<double>(c_->x, c_->x + 3)}; }
  void restore(const Saved& s) {
    c_->time = s.time;
    memcpy(c_->x, s.x.data(), sizeof(double) * 3);
    c_->validLevel = 0;
  }
  fmi2CallbackFunctions cb_{};
  FmuComponent* c_ = nullptr;
  FmuComponent* snapshot_ = nullptr;
};

TEST_F(IntegratorState, RestoreRestartsAtTheSnapshotAndCountsTheRejectedWork) {
  ASSERT_EQ(fmiDoStep_(c_, 0.0, 1.0, fmi2True), fmi2OK);
  const Saved at1 = save();
  ASSERT_EQ(integration_get_state(c_, snapshot_), fmi2OK);
  ASSERT_NE(snapshot_->integrator, nullptr);
  EXPECT_EQ(snapshot_->integrator->cvodeMemory, nullptr);
  const int64_t externalAtSnapshot = snapshot_->integrator->statistics.externalSteps;
  const int64_t internalAtSnapshot = snapshot_->integrator->statistics.internalSteps;
  EXPECT_GT(internalAtSnapshot, 0) << "totals as of the snapshot";

  ASSERT_EQ(fmiDoStep_(c_, 1.0, 1.0, fmi2True), fmi2OK);
  const Saved at2 = save();
  restore(at1);
  ASSERT_EQ(integration_set_state(snapshot_, c_), fmi2OK);
  const IntegratorStatistics& s = c_->integrator->statistics;
  EXPECT_EQ(s.externalSteps, externalAtSnapshot);
  EXPECT_GT(s.rejectedExternalSteps, 0);
  EXPECT_GT(s.rejectedInternalSteps, 0);
  ASSERT_EQ(fmiDoStep_(c_, 1.0, 1.0, fmi2True), fmi2OK);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c_->x[i], at2.x[i], 1e-7) << i;
}

// An instance whose integrator is gone (terminated since) gets a new one
// at the restore, so that it can step on.
TEST_F(IntegratorState, RestoreIntoAnInstanceWithoutIntegrator) {
  ASSERT_EQ(fmiDoStep_(c_, 0.0, 0.6, fmi2True), fmi2OK);
  const Saved at = save();
  ASSERT_EQ(integration_get_state(c_, snapshot_), fmi2OK);
  ASSERT_EQ(integration_teardown(c_), 0);
  ASSERT_EQ(c_->integrator, nullptr);
  restore(at);
  ASSERT_EQ(integration_set_state(snapshot_, c_), fmi2OK);
  ASSERT_NE(c_->integrator, nullptr);
  ASSERT_NE(c_->integrator->cvodeMemory, nullptr);
  ASSERT_EQ(fmiDoStep_(c_, 0.6, 0.4, fmi2True), fmi2OK);
  EXPECT_NEAR(c_->x[0], exp(-1.0), 1e-6);
  EXPECT_NEAR(c_->x[1], 0.5 + 2.0 * 0.5 + 0.25, 1e-6);
}

// A snapshot without an integrator record (one read from an image): the
// restored states are what the integrator last ran with, so the next step
// sees no change by the master.
TEST_F(IntegratorState, RestoreWithoutRecordTakesTheRestoredStatesAsTheLastStep) {
  ASSERT_EQ(fmiDoStep_(c_, 0.0, 1.0, fmi2True), fmi2OK);
  const Saved at1 = save();
  ASSERT_EQ(fmiDoStep_(c_, 1.0, 1.0, fmi2True), fmi2OK);
  ASSERT_EQ(snapshot_->integrator, nullptr);
  restore(at1);
  ASSERT_EQ(integration_changed_since_step(c_), 1) << "the states differ from those of the last step";
  ASSERT_EQ(integration_set_state(snapshot_, c_), fmi2OK);
  EXPECT_EQ(integration_changed_since_step(c_), 0);
}

}  // namespace
