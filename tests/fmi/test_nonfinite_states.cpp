// Parameters of the building libraries set to an infinite value leave an
// infinite state after the initialization: fmi2ExitInitializationMode
// refuses it, naming the first such state, and terminates the instance.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using qtest::FmuInstance;
using qtest::vr;

struct Case {
  int floors;
  fmi2Type type;
  int parameter;  // index of the Real parameter
  double value;
  int state;  // the first infinite state, -1: whichever the model gives
};

void PrintTo(const Case& k, std::ostream* os) {
  *os << k.floors << " floors, " << (k.type == fmi2CoSimulation ? "co-simulation" : "model exchange") << ", parameter "
      << k.parameter << " = " << k.value;
}

constexpr korvel::Layout kOne(1), kTen(10);

const Case kCases[] = {
    // the radiator circuit's and the plant's entries that reach a state
    {1, fmi2CoSimulation, kOne.circuitDp(1) + 10, INFINITY, 36},
    {1, fmi2CoSimulation, kOne.plantDp() + 24, INFINITY, -1},
    {1, fmi2ModelExchange, kOne.circuitDp(1) + 10, -INFINITY, -1},
    {10, fmi2CoSimulation, kTen.circuitDp(1) + 10, INFINITY, -1},
    {10, fmi2CoSimulation, kTen.circuitDp(10) + 10, INFINITY, -1},
    {10, fmi2ModelExchange, kTen.plantDp() + 24, -INFINITY, -1},
};

class NonFiniteStates : public ::testing::TestWithParam<Case> {};

TEST_P(NonFiniteStates, ExitInitializationModeRefusesThem) {
  const Case& k = GetParam();
  const korvel::Layout L(k.floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(k.floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  FmuInstance m(lib, qtest::InstanceOptions::of(k.type, korvel::modelGuid(k.floors)));
  ASSERT_EQ(fmi2OK, m.setupExperiment(0.0, 86400.0));
  ASSERT_EQ(fmi2OK, m.enterInitializationMode());
  ASSERT_EQ(fmi2OK, m.setReal(vr(qtest::kParameter, k.parameter), k.value));
  EXPECT_EQ(fmi2Error, m.exitInitializationMode());
  // the states as the initialization left them
  std::vector<fmi2ValueReference> refs;
  for (int i = 0; i < L.nx(); ++i) refs.push_back(vr(qtest::kState, i));
  std::vector<double> x;
  ASSERT_EQ(fmi2OK, m.getReal(refs, x));
  int first = 0;
  while (first < L.nx() && isfinite(x[first])) ++first;
  ASSERT_LT(first, L.nx());
  if (k.state >= 0) EXPECT_EQ(k.state, first);
  EXPECT_EQ(k.value, x[first]);
  const std::string name = k.type == fmi2CoSimulation ? "fmiExitInitializationMode" : "fmi2ExitInitializationMode";
  const std::string text = name + ": state x[" + std::to_string(first) + "] (#" + std::to_string(refs[first]) +
                           "#) is not finite (" + (k.value > 0 ? "inf" : "-inf") + ") at t = 0";
  EXPECT_TRUE(m.hasLog(text)) << text << "\n" << m.logText();
  // the error exit has terminated the instance
  EXPECT_EQ(fmi2Error, k.type == fmi2CoSimulation ? m.doStep(0.0, 3600.0) : m.enterContinuousTimeMode());
}

INSTANTIATE_TEST_SUITE_P(Building, NonFiniteStates, ::testing::ValuesIn(kCases));

}  // namespace
