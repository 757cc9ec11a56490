// Directional derivatives of the building libraries in initialization mode:
// as the first call after fmi2EnterInitializationMode it runs the pending
// initialization as a read of its references would, so it and every
// derivative after it are those of an instance whose first call read them,
// and so is everything after fmi2ExitInitializationMode.
#include <gtest/gtest.h>
#include <stdio.h>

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

struct Derivative {
  std::vector<fmi2ValueReference> known;
  std::vector<double> dvKnown;
};

// Equal bit for bit; otherwise how many entries differ and the first.
::testing::AssertionResult sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " against " << b.size() << " values";
  size_t count = 0, first = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && count++ == 0) first = i;
  if (count == 0) return ::testing::AssertionSuccess();
  char text[80];
  snprintf(text, sizeof text, "%.17g against %.17g", a[first], b[first]);
  return ::testing::AssertionFailure() << count << " of " << a.size() << " differ, the first [" << first
                                       << "]: " << text;
}

class DirectionalDerivative : public ::testing::TestWithParam<std::tuple<int, fmi2Type>> {};

TEST_P(DirectionalDerivative, FirstCallInInitializationModeLeavesTheValuesOfAFirstRead) {
  const int floors = std::get<0>(GetParam());
  const fmi2Type type = std::get<1>(GetParam());
  const korvel::Layout L(floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  // every state derivative, at the level that makes it current
  std::vector<fmi2ValueReference> unknown;
  for (int i = 0; i < L.nx(); ++i) unknown.push_back(vr(qtest::kDerivative, i, 2));
  // along the zone air energy of floor 1, then along every state at once
  const Derivative zoneAir{{vr(qtest::kState, L.zoneAirEnergyX(1))}, {1.0}};
  Derivative allStates;
  for (int i = 0; i < L.nx(); ++i) {
    allStates.known.push_back(vr(qtest::kState, i));
    allStates.dvKnown.push_back(1.0);
  }
  // every state, derivative and auxiliary after the initialization
  std::vector<fmi2ValueReference> all;
  for (int i = 0; i < L.nx(); ++i) all.push_back(vr(qtest::kState, i));
  for (int i = 0; i < L.nx(); ++i) all.push_back(vr(qtest::kDerivative, i, 2));
  for (int i = 0; i < L.nw(); ++i) all.push_back(vr(qtest::kAuxiliary, i, 3));

  std::vector<std::vector<double>> derivatives[2], after(2);
  for (const bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "a read first" : "a derivative first");
    std::vector<std::vector<double>>& dv = derivatives[readFirst ? 0 : 1];
    FmuInstance m(lib, qtest::InstanceOptions::of(type, korvel::modelGuid(floors), "instance", true));
    ASSERT_EQ(fmi2OK, m.setupExperiment(0.0, kStop));
    ASSERT_EQ(fmi2OK, m.enterInitializationMode());
    auto derive = [&](const Derivative& d) {
      std::vector<double> out(unknown.size(), -1.0);
      EXPECT_EQ(fmi2OK, lib.fmi2GetDirectionalDerivative(m.component(), unknown.data(), unknown.size(), d.known.data(),
                                                         d.known.size(), d.dvKnown.data(), out.data()))
          << m.logText();
      dv.push_back(out);
    };
    std::vector<double> v;
    if (readFirst) {
      ASSERT_EQ(fmi2OK, m.getReal(unknown, v)) << m.logText();
      ASSERT_EQ(fmi2OK, m.getReal(zoneAir.known, v)) << m.logText();
    } else {
      derive(zoneAir);
    }
    derive(zoneAir);
    derive(allStates);
    EXPECT_EQ(fmi2OK, m.exitInitializationMode()) << m.logText();
    EXPECT_EQ("", m.errorLines());
    EXPECT_EQ(fmi2OK, m.getReal(all, after[readFirst ? 0 : 1]));
  }
  // read first: zone air, all states; derivative first: zone air, zone air, all states
  ASSERT_EQ(2u, derivatives[0].size());
  ASSERT_EQ(3u, derivatives[1].size());
  EXPECT_TRUE(sameValues(derivatives[0][0], derivatives[1][0])) << "the first call";
  EXPECT_TRUE(sameValues(derivatives[0][0], derivatives[1][1])) << "along the zone air energy";
  EXPECT_TRUE(sameValues(derivatives[0][1], derivatives[1][2])) << "along every state";
  EXPECT_TRUE(sameValues(after[0], after[1])) << "after the initialization";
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
