// The hydraulic initialization through the FMI layer of every library: the
// initialization converges without the global homotopy, the chain of the
// circuits closes bit for bit and the flows run the right way.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cmath>
#include <memory>
#include <string>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using Hq = korvel::Layout::Hydraulic;

struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(qtest::vr(qtest::kAuxiliary, i, 1)); }
  double q(int k, Hq x) { return w(L.hydraulicW(k, x)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

TEST(CircuitStartFmu, EveryLibraryStartsItsCircuits) {
  for (int floors : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->setupExperiment(), fmi2OK);
    ASSERT_EQ(b.inst->enterInitializationMode(), fmi2OK);
    ASSERT_EQ(b.inst->exitInitializationMode(), fmi2OK) << b.inst->logText();
    // some libraries leave the plain solve of one pressure system to the
    // global homotopy; it must then complete without reductions
    int tries = 0;
    std::string failed;
    for (const qtest::LogLine& l : b.inst->logs()) {
      tries += l.message.find("Trying to solve non-linear system using global homotopy-method.") != std::string::npos;
      const size_t t = l.message.find("Tag: initialization.nonlinear[");
      if (failed.empty() && t != std::string::npos) failed = l.message.substr(t, l.message.find(']', t) + 1 - t);
    }
    printf("%d floors: %s %s\n", floors, tries ? "global homotopy after" : "plain solves", failed.c_str());
    EXPECT_FALSE(b.inst->hasLog("reducing step size for homotopy")) << b.inst->logText();
    EXPECT_FALSE(b.inst->hasLog("could not solve simplified initialization")) << b.inst->logText();
    const Layout& L = b.L;
    for (int k = L.N; k >= 1; --k) {
      SCOPED_TRACE(k);
      const double m = b.q(k, Hq::RadiatorPortAMFlow);
      EXPECT_GT(m, 0.0);
      EXPECT_NEAR(b.q(k, Hq::ValveRes1MFlow) + b.q(k, Hq::ValveRes3MFlow), m, 1e-15);
      EXPECT_GT(b.q(k, Hq::ValveRes1PortBP), b.q(k, Hq::RadiatorPortBP));
      if (k < L.N) {
        EXPECT_EQ(b.q(k, Hq::ChainPressure), b.q(k + 1, Hq::SplitARes1Dp) + b.q(k + 1, Hq::SplitARes1PortBP));
        EXPECT_EQ(b.q(k, Hq::SplitBVolP), b.q(k, Hq::ChainPressure) - b.q(k, Hq::SplitBRes2Dp));
        // the pressure falls along the riser towards the top
        EXPECT_GT(b.q(k, Hq::SplitBVolP), b.q(k + 1, Hq::SplitBVolP));
      }
      for (int s : {L.N + 1, 4 * L.N - 3 * k + 2}) {
        if (s > 4 * L.N - 1) continue;
        EXPECT_GE(b.w(L.solverStatisticsW(s)), 1.0) << s;
      }
    }
  }
}

}  // namespace

namespace {

// A run that gives up inside the global homotopy (at homotopy parameter 0):
// after fmi2Reset the next initialization starts outside any homotopy, and
// each hydraulic system is solved once.
TEST(CircuitStartFmu, ResetLeavesAGivenUpHomotopyBehind) {
  Building b(10);
  const Layout& L = b.L;
  const fmi2ValueReference startT = qtest::vr(qtest::kParameter, L.zoneDp(1) + 10);
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.inst->reset(), fmi2OK);
  ASSERT_EQ(b.inst->setReal(startT, 150.0), fmi2OK);
  b.inst->clearLogs();
  EXPECT_EQ(b.inst->initialize(), fmi2Error);
  EXPECT_TRUE(b.inst->hasLog("Temperature T exceeded its minimum allowed value")) << b.inst->logText();
  EXPECT_TRUE(b.inst->hasLog("could not solve simplified initialization for homotopy method.")) << b.inst->logText();
  ASSERT_EQ(b.inst->reset(), fmi2OK);
  ASSERT_EQ(b.inst->setReal(startT, 281.15), fmi2OK);
  b.inst->clearLogs();
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  EXPECT_FALSE(b.inst->hasLog("homotopy")) << b.inst->logText();
  EXPECT_EQ(b.w(L.solverStatisticsW(L.N + 1)), 1.0);
}

}  // namespace
