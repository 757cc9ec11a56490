// The zone start-up through the FMI layer of the nine libraries with the
// shipped weather: every zone's surface system balanced after the
// initialization, plausible surface temperatures and flows, and a failing
// zone system that ends the initialization through the global homotopy.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using qtest::vr;

// W addresses auxiliary values for reading and DP addresses parameters for setting; both take the
// zero-based index that Layout computes.
fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 1); }
fmi2ValueReference DP(int i) { return vr(qtest::kParameter, i); }

// Loads the library of one floor count and creates one instance of it without initializing it, so
// a test can still change parameters first. Members are destroyed in reverse order, so inst goes
// before lib and no instance outlives the library its code comes from.
struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.type = fmi2CoSimulation;
    o.guid = korvel::modelGuid(floors);
    // The tests search logText for solver messages, so logging has to be on from creation.
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

TEST(ZoneStartupFmu, EveryZoneBalancedAfterTheInitialization) {
  for (int floors : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    // The global homotopy leaves this message in the log. Its absence marks a plain run, for which
    // the solver statistics are checked as well.
    const bool plain = !b.inst->hasLog("Trying to solve non-linear system using global homotopy-method.");
    for (int k = 1; k <= L.N; ++k) {
      const double Tair = b.w(L.zoneAirTemperatureW(k));
      double sum = 0, mag = 0, radiant = 0;
      for (int i = 1; i <= L.zoneSurfaceCount(k); ++i) {
        const double Ti = b.w(L.zoneSurfaceTemperatureW(k, i));
        EXPECT_GT(Ti, 273.15) << floors << " floors, zone " << k << ", surface " << i;
        EXPECT_LT(Ti, 313.15) << floors << " floors, zone " << k << ", surface " << i;
        const double conv = b.w(L.zoneConvectionW(k, i));
        // convection runs from the warmer to the cooler side
        if (Tair > Ti + 1e-9) EXPECT_GE(conv, 0.0) << floors << " " << k << " " << i;
        if (Tair < Ti - 1e-9) EXPECT_LE(conv, 0.0) << floors << " " << k << " " << i;
        // The window port has no short-wave term here and counts as zero. For the other surfaces
        // the flow is negated, so absorbed radiation is positive and adds to the sum.
        const double absorbed = i == L.zoneWindowPort(k) ? 0.0 : -b.w(L.zoneShortWaveW(k, i));
        EXPECT_GE(absorbed, 0.0) << floors << " " << k << " " << i;
        const double cond = b.w(L.zoneSurfaceFlowW(k, i));
        sum += conv + cond + absorbed;
        // The sum of magnitudes scales the tolerance below; the signed sum can nearly cancel even
        // when the single flows are large.
        mag += fabs(conv) + fabs(cond) + fabs(absorbed);
      }
      const int B = L.radiatorB(k);
      // The five radiant outputs of the zone's radiator are the heat that the surface flows have
      // to add up to.
      for (int j = 0; j < 5; ++j) radiant += b.w(B + 70 + j);
      // The bound is relative with a floor of 1: with mag 2000 and radiant 500 it is 1e-6 * 2501,
      // about 0.0025, and with no flows it is still 1e-6 and not zero.
      EXPECT_LT(fabs(sum - radiant), 1e-6 * (1 + mag + fabs(radiant))) << floors << " floors, zone " << k;
      // the water cools along the radiator
      EXPECT_GE(b.w(B - 3), b.w(B + 36) - 1e-9) << floors << " floors, radiator " << k;
      // a plain run never reaches the simplified systems
      const int simple = L.solverStatisticsW(4 * L.N - 2 + 2 * k);
      // Only the statistics checks follow, so a run that used the homotopy has already passed the
      // balance and temperature checks of this zone. The indices come in pairs per zone: for three
      // floors, zone 1 has simplified system 12 and actual system 13, zone 3 has 16 and 17.
      if (!plain) continue;
      for (int j = 0; j < 4; ++j) EXPECT_EQ(b.w(simple + j), 0.0) << floors << " " << k;
      EXPECT_GE(b.w(L.solverStatisticsW(4 * L.N - 1 + 2 * k)), 1.0) << floors << " " << k;
    }
  }
}

TEST(ZoneStartupFmu, EmissivityOneEndsTheInitializationThroughTheHomotopy) {
  for (int floors : {10, 1}) {
    Building b(floors);
    // The parameter must be set before initialize, which solves the zone systems with it.
    ASSERT_EQ(b.inst->setReal(DP(b.L.zoneSurfaceEmissivityDp(1, 3)), 1.0), fmi2OK);
    EXPECT_EQ(b.inst->initialize(), fmi2Error) << b.inst->logText();
    const std::string log = b.inst->logText();
    const size_t first = log.find("First evaluation failed for non-linear solver.");
    const size_t homotopy = log.find("Trying to solve non-linear system using global homotopy-method.");
    const size_t simplified = log.find("Error: could not solve simplified initialization for homotopy method.");
    // These three must be fatal: npos is the largest size_t, so a missing homotopy message would
    // still satisfy the first order check below.
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(homotopy, std::string::npos) << log;
    ASSERT_NE(simplified, std::string::npos) << log;
    EXPECT_LT(first, homotopy);
    EXPECT_LT(homotopy, simplified);
    // The log has to name the offending emissivity, so a user can trace the failed initialization
    // to a parameter.
    EXPECT_NE(log.find("1.0-building.zone_habitable_1.radiationDistribution.toSurfacePorts[3].epsilon"),
              std::string::npos)
        << log;
  }
}

}  // namespace
