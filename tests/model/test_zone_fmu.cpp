// The zones and constructions through the FMI layer: one co-simulation
// step of 600 s in 10 s sub-steps moves every layer, window and radiator
// state, a zone's air energy follows the integral of its derivative, and
// what the units compute is physically plausible.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dynamics/envelope_dynamics.h"
#include "fmu_host.h"
#include "identity.h"
#include "layout.h"
#include "nonlinear/systems.h"

namespace {

using korvel::Layout;
using qtest::vr;

fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 2); }
fmi2ValueReference X(int i) { return vr(qtest::kState, i); }
fmi2ValueReference F(int i) { return vr(qtest::kDerivative, i, 2); }

struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  double x(int i) { return inst->getReal(X(i)); }
  double f(int i) { return inst->getReal(F(i)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

void plausible(Building& b) {
  const Layout& L = b.L;
  for (int k = 1; k <= L.N; ++k) {
    SCOPED_TRACE(k);
    const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    const double air = b.w(u.airT);
    EXPECT_GT(air, 263.0);
    EXPECT_LT(air, 313.0);
    const korvel::RadiatorUnit& r = u.radiator;
    const bool flowing = b.w(r.massFlow) > 1e-6;
    for (int i = 0; i < 5; ++i) {
      const double T = b.w(r.volT[i]);
      // downstream never warmer than upstream while water flows
      if (flowing && i > 0) EXPECT_LE(T, b.w(r.volT[i - 1]) + 1e-9) << i;
      // heat flows from the warmer to the colder side
      if (T > air) EXPECT_LE(b.w(r.Qcon + i), 0.0) << i;
      if (T < air) EXPECT_GE(b.w(r.Qcon + i), 0.0) << i;
    }
    for (int i = 0; i < u.n; ++i) {
      const double Ts = b.w(u.s[i].T);
      EXPECT_GT(Ts, 240.0) << i;
      EXPECT_LT(Ts, 330.0) << i;
      // convection from the air to a colder surface is positive
      if (Ts < air - 1e-6) EXPECT_GE(b.w(u.s[i].Qconv), 0.0) << i;
      if (Ts > air + 1e-6) EXPECT_LE(b.w(u.s[i].Qconv), 0.0) << i;
      // conduction from a warmer node into the surface is positive
      const double node = b.x(u.s[i].node);
      if (node > Ts + 1e-6) EXPECT_GE(b.w(u.s[i].T + 1), 0.0) << i;
      if (node < Ts - 1e-6) EXPECT_LE(b.w(u.s[i].T + 1), 0.0) << i;
    }
  }
}

TEST(ZoneFmu, OneStepIntegratesTheZonesPlausibly) {
  for (int floors : {10, 1}) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    plausible(b);
    std::vector<double> before(L.nx());
    for (int i = 0; i < L.nx(); ++i) before[i] = b.x(i);
    const int k = floors >= 2 ? 2 : 1;
    const int U = L.zoneX(k) + 1;
    double integral = 0.0, last = b.f(U), t = 0.0;
    for (int s = 0; s < 60; ++s, t += 10.0) {
      ASSERT_EQ(b.inst->doStep(t, 10.0), fmi2OK) << b.inst->logText();
      const double now = b.f(U);
      integral += 0.5 * (last + now) * 10.0;
      last = now;
    }
    const double dU = b.x(U) - before[U];
    EXPECT_NEAR(dU, integral, 0.01 * fabs(integral) + 1e-6) << dU << " " << integral;
    plausible(b);
    // every layer, window node and radiator volume moved
    for (int c = 0; c < L.nConstructions(); ++c) {
      const int n = L.constructionLayersOf(c);
      for (int l = 1; l <= n; ++l) EXPECT_NE(b.x(L.layerStateX(c, l)), before[L.layerStateX(c, l)]) << c << " " << l;
    }
    for (int z = 1; z <= L.N; ++z)
      for (int i = 0; i < 5; ++i) EXPECT_NE(b.x(L.radiatorX(z) + i), before[L.radiatorX(z) + i]) << z << " " << i;
    if (floors == 10) {
      // the numbering in use: zone 2's statistics, zone 6's and the door's systems
      EXPECT_GE(b.w(37087), 1.0);
      const korvel::NlSystemTable& T = korvel::nlSystems(L);
      EXPECT_EQ(T.find(korvel::NlKind::ZoneRadiation, 6), 145);
      EXPECT_EQ(T.find(korvel::NlKind::SurfaceLongWave, 1), 124);
    }
  }
}

}  // namespace
