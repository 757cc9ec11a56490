// The heating loop through the FMI layer: one co-simulation step moves the
// states of the loop, and a middle circuit's water integrates its radiator
// heat and the enthalpy flows of its two loop ports; a run of the loop with the
// shipped weather ends without error.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using qtest::vr;

fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 2); }
fmi2ValueReference X(int i) { return vr(qtest::kState, i); }

struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  double x(int i) { return inst->getReal(X(i)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

// What enters circuit k's water (its radiator's five volumes and its
// mixing volumes): the heat of the radiator elements and the enthalpy
// flows of the two loop ports.
double circuitInflow(Building& b, int k) {
  const Layout& L = b.L;
  const int B = L.radiatorB(k);
  double q = 0.0;
  for (int i = 1; i <= 5; ++i) q += b.w(i == 1 ? B - 1 : i == 5 ? B + 38 : B + 10 * (i - 1) - 1);
  return q + b.w(L.circuitVolumeTermW(k, 2)) + b.w(L.circuitVolumeTermW(k, 3) + 1);
}

double circuitEnergy(Building& b, int k) {
  double U = 0.0;
  for (int i = 0; i < 5; ++i) U += b.x(b.L.radiatorX(k) + i);
  for (int v = 0; v < 5; ++v) U += b.x(b.L.circuitVolumeX(k, v));
  return U;
}

TEST(LoopFmu, OneStepMovesTheLoop) {
  Building b(10);
  ASSERT_TRUE(b.lib.ok()) << b.lib.error();
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  const Layout& L = b.L;
  const int x = L.plantX();
  std::vector<double> before(L.nx());
  for (int i = 0; i < L.nx(); ++i) before[i] = b.x(i);
  const int k = 5;
  const double U0 = circuitEnergy(b, k);
  double integral = 0.0, last = circuitInflow(b, k), t = 0.0;
  for (int s = 0; s < 60; ++s, t += 10.0) {
    ASSERT_EQ(b.inst->doStep(t, 10.0), fmi2OK) << b.inst->logText();
    const double now = circuitInflow(b, k);
    integral += 0.5 * (last + now) * 10.0;
    last = now;
  }
  const double dU = circuitEnergy(b, k) - U0;
  EXPECT_NEAR(dU, integral, 0.01 * fabs(integral)) << dU << " " << integral;
  auto moved = [&](int i) { return b.x(i) != before[i]; };
  for (int c = 1; c <= L.N; ++c) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(moved(L.circuitX(c)));       // the integrator
    EXPECT_FALSE(moved(L.circuitX(c) + 1));  // D.x without a derivative part
    for (int v = 0; v < 4; ++v)
      if (L.circuitHasVolume(c, v)) EXPECT_TRUE(moved(L.circuitVolumeX(c, v))) << v;
    // pip1 sits between the radiator's last volume and split: it follows
    // the radiator
    EXPECT_EQ(moved(L.circuitVolumeX(c, 4)), moved(L.circuitX(c) + 6));
  }
  for (int j : {0, 1, 5, 6, 7}) EXPECT_TRUE(moved(x + j)) << j;
  EXPECT_FALSE(moved(x + 2));  // the boiler controller's D.x
  EXPECT_FALSE(moved(x + 3));  // the vessel at rest
  EXPECT_FALSE(moved(x + 4));
  EXPECT_FALSE(moved(x + 8));                                               // the flow at its set point
  for (int z = 1; z <= L.N; ++z) EXPECT_FALSE(moved(L.zoneX(z) + 2)) << z;  // air masses
  // the boiler heats, the supply end follows it
  EXPECT_GT(b.x(x), before[x]);
  EXPECT_GT(b.x(x + 5), before[x + 5]);
}

}  // namespace

namespace {

// One hour from the start point: the boiler's rise over the return is its
// heat over the flow's capacity rate, the supply cools from circuit to
// circuit up the building and along every radiator.
TEST(LoopFmu, OneHour) {
  for (int floors : {10, 3}) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    const int x = L.plantX();
    for (int s = 0; s < 6; ++s) ASSERT_EQ(b.inst->doStep(600.0 * s, 600.0), fmi2OK) << b.inst->logText();
    const double m = b.x(x + 8);
    const double rise = b.x(x) - (b.x(x + 6) * 0.0002390057361376673 + 273.15);
    EXPECT_NEAR(rise, 1500.0 / (m * 4184.0), 1.0);
    EXPECT_NEAR(rise, 20.1, 1.0);
    for (int k = 1; k < L.N; ++k)
      EXPECT_GT(b.w(L.circuitVolumeEnthalpyW(k, 0)), b.w(L.circuitVolumeEnthalpyW(k + 1, 0))) << k;
    // the water cools along every radiator and stays above the room air
    for (int k = 1; k <= L.N; ++k) {
      const int B = L.radiatorB(k);
      double upstream = b.w(L.circuitVolumeEnthalpyW(k, 0)) * 0.0002390057361376673 + 273.15;
      for (int T : {B, B + 10, B + 20, B + 30, B + 39}) {
        EXPECT_GT(upstream, b.w(T)) << k << " " << T - B;
        upstream = b.w(T);
      }
      EXPECT_GT(upstream, b.w(L.zoneAirTemperatureW(k))) << k;
    }
  }
}

// A day with the shipped weather ends without error.
TEST(LoopFmu, OneDay) {
  for (int floors : {10, 3, 1}) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    for (int s = 0; s < 24; ++s) ASSERT_EQ(b.inst->doStep(3600.0 * s, 3600.0), fmi2OK) << b.inst->logText();
    const int x = b.L.plantX();
    EXPECT_LE(b.x(x), b.w(b.L.plantW(28980)) + 1.0);  // the boiler controller holds its set point
  }
}

}  // namespace

namespace {

// The output level checks the plant's states at every evaluation: a pump
// flow set below its bound ends the evaluation with the assertion's text.
TEST(LoopFmu, OutputLevelChecksThePumpFlow) {
  for (int floors : {10, 1}) {
    SCOPED_TRACE(floors);
    const Layout L(floors);
    qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.type = fmi2ModelExchange;
    o.loggingOn = true;
    qtest::FmuInstance inst(lib, o);
    ASSERT_EQ(inst.initialize(), fmi2OK) << inst.logText();
    fmi2EventInfo info{};
    ASSERT_EQ(inst.newDiscreteStates(info), fmi2OK);
    ASSERT_EQ(inst.enterContinuousTimeMode(), fmi2OK);
    std::vector<double> x, dx;
    ASSERT_EQ(inst.getStates(x, L.nx()), fmi2OK);
    ASSERT_EQ(inst.getDerivatives(dx, L.nx()), fmi2OK) << inst.logText();
    EXPECT_FALSE(inst.hasLog("pump.motSpe.y"));
    x[L.pumpSpeedX()] = -0.7;
    ASSERT_EQ(inst.setStates(x), fmi2OK);
    EXPECT_GT(inst.getDerivatives(dx, L.nx()), fmi2Warning);
    EXPECT_TRUE(inst.hasLog("pump.motSpe.y >= -0.5")) << inst.logText();
  }
}

}  // namespace
