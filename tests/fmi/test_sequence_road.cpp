// The evaluation sequence on the road of the FMI functions: the negated
// copies after initialization, the event-pass counter and every build
// initializing and stepping.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using qtest::vr;

struct Road {
  int floors, copyW, copyDp;
};

// The second copy of wall 1 of floor 1: the moisture flow at its inner face,
// which that face's humidity system reads as well (a flow it can balance).
const Road kRoads[] = {{10, 32087, 358}, {1, 4437, 106}};

std::unique_ptr<qtest::FmuInstance> make(qtest::FmuLibrary& lib, int n) {
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(n);
  return std::make_unique<qtest::FmuInstance>(lib, o);
}

TEST(SequenceRoad, NegatedCopiesAfterInitialization) {
  for (const Road& r : kRoads) {
    qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(r.floors)));
    ASSERT_TRUE(lib.ok()) << lib.error();
    for (double value : {0.0, 2.5e-9}) {
      auto inst = make(lib, r.floors);
      ASSERT_TRUE(inst->ok()) << inst->logText();
      ASSERT_EQ(inst->setupExperiment(0.0), fmi2OK);
      ASSERT_EQ(inst->setReal(vr(qtest::kParameter, r.copyDp), value), fmi2OK);
      ASSERT_EQ(inst->enterInitializationMode(), fmi2OK) << inst->logText();
      ASSERT_EQ(inst->exitInitializationMode(), fmi2OK) << inst->logText();
      const double w = inst->getReal(vr(qtest::kAuxiliary, r.copyW));
      EXPECT_EQ(w, -value) << r.floors;
      EXPECT_TRUE(signbit(w)) << r.floors;
      // Y[1] counts the passes evaluated with eventFlag set.
      const double passes = inst->getReal(vr(qtest::kOutput, 1));
      EXPECT_GE(passes, 1.0);
      EXPECT_EQ(passes, floor(passes));
      ASSERT_EQ(inst->doStep(0.0, 60.0), fmi2OK) << inst->logText();
      EXPECT_GE(inst->getReal(vr(qtest::kOutput, 1)), passes);
    }
  }
}

TEST(SequenceRoad, EveryBuildInitializesAndSteps) {
  for (int n : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(n)));
    ASSERT_TRUE(lib.ok()) << lib.error();
    auto inst = make(lib, n);
    ASSERT_TRUE(inst->ok()) << inst->logText();
    ASSERT_EQ(inst->initialize(0.0), fmi2OK) << n << inst->logText();
    ASSERT_EQ(inst->doStep(0.0, 60.0), fmi2OK) << n << inst->logText();
    ASSERT_EQ(inst->doStep(60.0, 60.0), fmi2OK) << n << inst->logText();
    EXPECT_GE(inst->getReal(vr(qtest::kOutput, 0)), 0.0) << n;  // processor time
  }
}

}  // namespace
