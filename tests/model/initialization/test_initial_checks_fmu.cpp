// The initial checks through the FMI layer: a parameter set before the
// initialization makes its check fail with the check's text and fmi2Error;
// the pump's default-curve warning comes once per instance and the
// initialization goes on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"

namespace {

using qtest::vr;

struct Building {
  explicit Building(int floors) : lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  // The lines holding the fragment.
  std::vector<qtest::LogLine> lines(const std::string& fragment) const {
    std::vector<qtest::LogLine> out;
    for (const qtest::LogLine& l : inst->logs())
      if (l.message.find(fragment) != std::string::npos) out.push_back(l);
    return out;
  }
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

struct Setting {
  int dp;
  double value;
};

// Every circuit's nominal heat flow and the plant's (DP[p_1 - N + k - 1],
// DP[p_1 + 105N], p_1 = 171N + 80), negative, with a negative dT_nominal:
// the radiators cool and the parameter section finds no negative flow.
std::vector<Setting> coolingRadiators(int floors, double dT) {
  const int p1 = 171 * floors + 80, P = p1 + 105 * floors;
  std::vector<Setting> s;
  for (int k = 1; k <= floors; ++k) s.push_back({p1 - floors + k - 1, -1500.0});
  s.push_back({P, -1500.0});
  s.push_back({P + 1, dT});
  return s;
}

std::vector<Setting> with(std::vector<Setting> s, Setting more) {
  s.push_back(more);
  return s;
}

const char* const kTau =
    "  The parameter tau, or the volume of the model from which tau may be derived, is unreasonably small.\n You "
    "need to set energyDynamics == Modelica.Fluid.Types.Dynamics.SteadyState to model steady-state.\n Received tau = "
    "-31.361\n\n  Failed condition: boiler.tau > 1E-15";
const char* const kHigher =
    "  In RadiatorEN442_2, T_a_nominal must be higher than T_b_nominal.\n  Failed condition: "
    "Radiators[1].radiator.T_a_nominal > Radiators[1].radiator.T_b_nominal";
const char* const kLower =
    "  In RadiatorEN442_2, T_a_nominal must be lower than T_b_nominal.\n  Failed condition: "
    "Radiators[1].radiator.T_a_nominal < Radiators[1].radiator.T_b_nominal";
const char* const kSum =
    "The boundary mass fractions in medium \"Air\" in model \"Boundary_pT\"\ndo not sum up to 1. Instead, "
    "sum(X_boundary) = 0.99:\n   X_boundary[1] = 0.01 \"water\"\n   X_boundary[2] = 0.98 \"air\"\n";

// Parameter indices: ten floors by index; the plant's parameters lie
// 276(10 - N) lower for N >= 3 and 2464 lower for one floor; zone k's
// outlet fractions are DP[30 + 28(k - 1)] and DP[31 + 28(k - 1)].
TEST(InitialChecksFmu, AFailingCheckStopsTheInitializationWithItsText) {
  struct Case {
    const char* name;
    int floors;
    std::vector<Setting> set;
    const char* text;
    const char* also;  // a further line, or null
  } cases[] = {
      {"efficiency",
       10,
       {{2853, 0.0005}},
       "  Efficiency curve is wrong.\n  Failed condition: boiler.eta > 0.001",
       nullptr},
      {"efficiency",
       3,
       {{921, 0.0005}},
       "  Efficiency curve is wrong.\n  Failed condition: boiler.eta > 0.001",
       nullptr},
      {"medium pressure, the boiler water at its start temperature",
       10,
       {{2871, -1.0}, {2844, 330.0}},
       "  Pressure (= -1 Pa) of medium \"Buildings.Media.Water\" is negative\n(Temperature = 330 K)\n  Failed "
       "condition: boiler.vol.dynBal.medium.p >= 0.0",
       nullptr},
      {"medium pressure",
       1,
       {{407, -2.0}},
       "  Pressure (= -2 Pa) of medium \"Buildings.Media.Water\" is negative\n(Temperature = 293.15 K)\n  Failed "
       "condition: boiler.vol.dynBal.medium.p >= 0.0",
       nullptr},
      {"outlet fractions of the top zone",
       10,
       {{31 + 28 * 9, 0.98}},
       kSum,
       "building.zone_habitable_10.airpathOut.X_in_internal"},
      {"outlet fractions of the top zone",
       3,
       {{31 + 28 * 2, 0.98}},
       kSum,
       "building.zone_habitable_3.airpathOut.X_in_internal"},
      {"outlet fractions", 1, {{31, 0.98}}, kSum, "building.zone_habitable_1.airpathOut.X_in_internal"},
      {"negative outlet fraction",
       10,
       {{30, -0.01}},
       "  \nWrong boundary mass fractions in medium \"Air\" in model \"Boundary_pT\":\nThe boundary value "
       "X_boundary(1) = -0.01\nis negative. It must be positive.\n\n  Failed condition: X_boundary[i] >= 0.0",
       "building.zone_habitable_1.airpathOut.X_in_internal"},
      // T_b_nominal = 293.15 - 0.001: the branch below the room temperature
      {"radiator below the room", 10, {{2842, 293.15}, {2841, 0.001}}, kLower, nullptr},
      {"radiator below the room", 1, {{378, 293.15}, {377, 0.001}}, kLower, nullptr},
      // T_b_nominal = 368.15 above T_a_nominal = 363.15
      {"radiator above the room", 10, coolingRadiators(10, -5.0), kHigher, nullptr},
      // both nominal temperatures below the room, passing; tau =
      // 995.586 * 1.5e-6 * 4200 * dT_nominal
      {"boiler time constant", 10, with(coolingRadiators(10, -5.0), {2842, 280.0}), kTau, nullptr},
      {"boiler time constant", 3, with(coolingRadiators(3, -5.0), {910, 280.0}), kTau, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.floors) + " floors");
    Building b(c.floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    for (const Setting& s : c.set) ASSERT_EQ(b.inst->setReal(vr(qtest::kParameter, s.dp), s.value), fmi2OK) << s.dp;
    EXPECT_EQ(b.inst->initialize(), fmi2Error);
    const std::vector<qtest::LogLine> lines = b.lines(c.text);
    ASSERT_FALSE(lines.empty()) << b.inst->logText();
    for (const qtest::LogLine& l : lines) EXPECT_EQ(l.status, fmi2Error);
    if (c.also) EXPECT_TRUE(b.inst->hasLog(c.also)) << b.inst->logText();
  }
}

const char* const kDefaultCurve =
    ".pump: Mover is flow or pressure controlled and uses default pressure curve.\nThis leads to an approximate "
    "power consumption.\nSet nominalValuesDefineDefaultPressureCurve=true to suppress this warning.\n  Failed "
    "condition: pump.nominalValuesDefineDefaultPressureCurve";

// pump.nominalValuesDefineDefaultPressureCurve: DP[2923] of ten floors,
// DP[459] of one floor.
TEST(InitialChecksFmu, DefaultCurveWarningOncePerInstance) {
  struct Case {
    int floors, dp;
  } cases[] = {{10, 2923}, {1, 459}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.floors);
    const std::string text = std::string("  *** Warning in ") + korvel::modelIdentifier(c.floors) + kDefaultCurve;
    Building plain(c.floors);
    ASSERT_EQ(plain.inst->initialize(), fmi2OK) << plain.inst->logText();
    EXPECT_TRUE(plain.lines("uses default pressure curve").empty()) << plain.inst->logText();
    Building first(c.floors), second(c.floors);
    for (Building* b : {&first, &second}) {
      ASSERT_EQ(b->inst->setReal(vr(qtest::kParameter, c.dp), 0.0), fmi2OK);
      ASSERT_EQ(b->inst->initialize(), fmi2OK) << b->inst->logText();
      for (int i = 0; i < 3; ++i) ASSERT_EQ(b->inst->doStep(600.0 * i, 600.0), fmi2OK) << b->inst->logText();
      const std::vector<qtest::LogLine> lines = b->lines(text);
      ASSERT_EQ(lines.size(), 1u) << b->inst->logText();
      EXPECT_EQ(lines[0].status, fmi2Warning);
      EXPECT_EQ(b->lines("uses default pressure curve").size(), 1u);
    }
  }
}

}  // namespace
