// The surface humidity systems and comfort units through the FMI layer of
// the ten-, three- and one-floor libraries: plausible values after a
// co-simulated minute, and solver statistics that belong to their instance.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using qtest::vr;

fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 2); }

struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

double ppd(double pmv) {
  const double e = -0.03353 * pow(pmv, 4) - 0.2179 * pmv * pmv;
  const double E = e < 690.8 ? exp(e) : 1.0247740013442632e300;
  return 1 - 0.95 * E;
}

TEST(HumidityComfortFmu, PlausibleAfterAMinute) {
  for (int N : {10, 3, 1}) {
    SCOPED_TRACE(N);
    Building b(N);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    for (int s = 0; s < 6; ++s) ASSERT_EQ(b.inst->doStep(10.0 * s, 10.0), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
      const double x = b.w(L.globalSurfaceMoistureW(k));
      EXPECT_GT(x, 0.0) << k;
      EXPECT_LT(x, 0.05) << k;
    }
    for (int j = 1; j <= L.N; ++j) {
      const double xAir = b.w(L.zoneAirMoistureW(j));
      for (int p = 1; p <= L.zoneSurfaceCount(j); ++p)
        EXPECT_NEAR(b.w(L.zonePortMoistureW(j, p)), xAir, 1e-4) << j << " " << p;
      const int c = L.comfortBaseW(j);
      const double TAir = b.w(c), Tcl = b.w(c + 6), pmv = b.w(c + 4);
      EXPECT_GE(pmv, -3.0) << j;
      EXPECT_LE(pmv, 3.0) << j;
      EXPECT_EQ(b.w(c + 5), ppd(pmv)) << j;
      EXPECT_GT(Tcl, TAir - 1e-9) << j;
      EXPECT_LT(Tcl, 273.15 + 35.7) << j;
      EXPECT_GT(b.w(L.comfortAirLinesW(j)), 0.5) << j;  // density of air, kg/m3
      EXPECT_LT(b.w(L.comfortAirLinesW(j)), 1.5) << j;
    }
    // the statistics of every humidity and comfort system
    for (int s = 18 * N + 5; s <= 31 * N + 7; ++s) EXPECT_GE(b.w(L.solverStatisticsW(s)), 1.0) << s;
    EXPECT_GE(b.w(L.solverStatisticsW(L.QNLmax())), 1.0);
  }
}

// Two instances driven in turn count their own solves.
TEST(HumidityComfortFmu, StatisticsBelongToTheInstance) {
  Building lone(3);
  ASSERT_EQ(lone.inst->initialize(), fmi2OK) << lone.inst->logText();
  for (int s = 0; s < 3; ++s) ASSERT_EQ(lone.inst->doStep(10.0 * s, 10.0), fmi2OK);
  Building a(3), b(3);
  ASSERT_EQ(a.inst->initialize(), fmi2OK);
  ASSERT_EQ(b.inst->initialize(), fmi2OK);
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(a.inst->doStep(10.0 * s, 10.0), fmi2OK);
    ASSERT_EQ(b.inst->doStep(10.0 * s, 10.0), fmi2OK);
  }
  const Layout& L = lone.L;
  for (int s = 18 * 3 + 5; s <= 31 * 3 + 7; ++s)
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(a.w(L.solverStatisticsW(s) + i), lone.w(L.solverStatisticsW(s) + i)) << s << " " << i;
      EXPECT_EQ(b.w(L.solverStatisticsW(s) + i), lone.w(L.solverStatisticsW(s) + i)) << s << " " << i;
    }
}

// Restoring an FMU state restores the solver counts with it: right after
// the restore they read as at the state, and a step from there counts as the
// same step of an instance restored straight after taking its state.
TEST(HumidityComfortFmu, StatisticsAfterAStateRestore) {
  const int N = 3, first = 18 * N + 5, last = 31 * N + 7;
  auto statistics = [&](Building& b) {
    std::vector<double> v;
    for (int s = first; s <= last; ++s)
      for (int i = 0; i < 4; ++i) v.push_back(b.w(b.L.solverStatisticsW(s) + i));
    return v;
  };
  Building a(N), twin(N);
  std::vector<double> atState, stepped[2];
  Building* runs[2] = {&a, &twin};
  for (int r = 0; r < 2; ++r) {
    Building& b = *runs[r];
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    for (int s = 0; s < 2; ++s) ASSERT_EQ(b.inst->doStep(10.0 * s, 10.0), fmi2OK);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(b.inst->getState(state), fmi2OK);
    if (r == 0) {
      atState = statistics(b);
      for (int s = 2; s < 4; ++s) ASSERT_EQ(b.inst->doStep(10.0 * s, 10.0), fmi2OK);
      EXPECT_NE(statistics(b), atState);
    }
    ASSERT_EQ(b.inst->setState(state), fmi2OK);
    EXPECT_EQ(statistics(b), atState) << r;
    ASSERT_EQ(b.inst->doStep(20.0, 10.0), fmi2OK);
    stepped[r] = statistics(b);
    ASSERT_EQ(b.inst->freeState(state), fmi2OK);
  }
  EXPECT_EQ(stepped[0], stepped[1]);
  EXPECT_GT(stepped[0][0], atState[0]);
}

// A comfort input the unit cannot use ends the evaluation with an error
// line that names it, at initialization and in a step.
TEST(HumidityComfortFmu, NonFiniteComfortInputIsNamed) {
  // zone j's clothing, metabolic rate, work and air speed: U[5N+2+4(j-1)] on
  auto comfortInput = [](int N, int zone) { return 5 * N + 2 + 4 * (zone - 1); };
  const struct {
    int input;  // clo, met, work, air speed
    double value;
    const char* name;
  } cases[] = {{0, NAN, "clothing insulation (clo) is nan"},   {1, NAN, "metabolic rate (met) is nan"},
               {2, NAN, "external work (met) is nan"},         {0, INFINITY, "clothing insulation (clo) is inf"},
               {1, -INFINITY, "metabolic rate (met) is -inf"}, {3, INFINITY, "air speed (m/s) is inf"}};
  for (int N : {1, 10}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(testing::Message() << N << " floors, input " << k.input << " = " << k.value);
      const int zone = N == 1 ? 1 : N;
      const std::string text = std::string("building.zone_habitable_") + std::to_string(zone) +
                               ".thermalComfort: the comfort input " + k.name;
      Building b(N);
      const fmi2ValueReference input = vr(qtest::kInput, comfortInput(N, zone) + k.input);
      ASSERT_EQ(b.inst->setupExperiment(), fmi2OK);
      ASSERT_EQ(b.inst->enterInitializationMode(), fmi2OK);
      ASSERT_EQ(b.inst->setReal(input, k.value), fmi2OK);
      EXPECT_EQ(b.inst->exitInitializationMode(), fmi2Error);
      bool named = false;
      for (const qtest::LogLine& l : b.inst->logs())
        named = named || (l.status == fmi2Error && l.message.find(text) != std::string::npos);
      EXPECT_TRUE(named) << b.inst->logText();
    }
  }
  // the same input set between two steps fails the next step
  Building b(1);
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.inst->doStep(0.0, 60.0), fmi2OK);
  ASSERT_EQ(b.inst->setReal(vr(qtest::kInput, comfortInput(1, 1) + 2), NAN), fmi2OK);
  b.inst->clearLogs();
  EXPECT_EQ(b.inst->doStep(60.0, 60.0), fmi2Error);
  EXPECT_TRUE(b.inst->hasLog("building.zone_habitable_1.thermalComfort: the comfort input external work (met) is nan"))
      << b.inst->logText();
}

}  // namespace
