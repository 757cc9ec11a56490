// Directional derivatives of the building libraries in initialization mode:
// as the first call after fmi2EnterInitializationMode it runs the pending
// initialization as a plain one, so the derivative and everything after it
// are those of an instance whose first read ran the initialization.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using qtest::FmuInstance;
using qtest::vr;

constexpr double kStop = 86400.0;

class DirectionalDerivative : public ::testing::TestWithParam<std::tuple<int, fmi2Type>> {};

TEST_P(DirectionalDerivative, FirstCallInInitializationModeRunsThePlainInitialization) {
  const int floors = std::get<0>(GetParam());
  const fmi2Type type = std::get<1>(GetParam());
  const korvel::Layout L(floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  // d der(zone air energy, radiator) / d zone air energy, floor 1
  const std::vector<fmi2ValueReference> known = {vr(qtest::kState, L.zoneAirEnergyX(1))};
  const std::vector<fmi2ValueReference> unknown = {vr(qtest::kDerivative, L.zoneAirEnergyX(1)),
                                                   vr(qtest::kDerivative, L.radiatorX(1))};
  const double dvKnown = 1.0;
  // every state and derivative after the initialization
  std::vector<fmi2ValueReference> states;
  for (int i = 0; i < L.nx(); ++i) states.push_back(vr(qtest::kState, i));
  for (int i = 0; i < L.nx(); ++i) states.push_back(vr(qtest::kDerivative, i, 2));
  std::vector<std::vector<double>> derivative, after;
  for (const bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "a read first" : "the derivative first");
    FmuInstance m(lib, qtest::InstanceOptions::of(type, korvel::modelGuid(floors), "instance", true));
    ASSERT_EQ(fmi2OK, m.setupExperiment(0.0, kStop));
    ASSERT_EQ(fmi2OK, m.enterInitializationMode());
    std::vector<double> v;
    if (readFirst) ASSERT_EQ(fmi2OK, m.getReal(known, v)) << m.logText();
    std::vector<double> dv(unknown.size(), -1.0);
    EXPECT_EQ(fmi2OK, lib.fmi2GetDirectionalDerivative(m.component(), unknown.data(), unknown.size(), known.data(),
                                                       known.size(), &dvKnown, dv.data()))
        << m.logText();
    derivative.push_back(dv);
    EXPECT_EQ(fmi2OK, m.exitInitializationMode()) << m.logText();
    EXPECT_EQ("", m.errorLines());
    EXPECT_EQ(fmi2OK, m.getReal(states, v));
    after.push_back(v);
  }
  EXPECT_EQ(derivative[0], derivative[1]);
  EXPECT_EQ(after[0], after[1]);
}

INSTANTIATE_TEST_SUITE_P(Building, DirectionalDerivative,
                         ::testing::Combine(::testing::Values(10, 1),
                                            ::testing::Values(fmi2ModelExchange, fmi2CoSimulation)),
                         [](const ::testing::TestParamInfo<std::tuple<int, fmi2Type>>& i) {
                           return std::to_string(std::get<0>(i.param)) + (std::get<1>(i.param) == fmi2CoSimulation
                                                                              ? "FloorsCoSimulation"
                                                                              : "FloorsModelExchange");
                         });

}  // namespace
