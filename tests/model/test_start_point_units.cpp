// The derivative-level units evaluated at the start point on fixture
// arrays: preset seeds and minimum-norm steps of the layer chains and the
// window node, the start-point forms of the exterior surface, the zone air
// pieces and the weather cut of the shared ambience.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/envelope_dynamics.h"
#include "dynamics/loop_units.h"
#include "initialization/start_point.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"

namespace {

using korvel::EvaluationPoint;
using korvel::LayerChainUnit;
using korvel::LayerWalk;
using korvel::Layout;

struct Arrays {
  explicit Arrays(const Layout& L)
      : X(L.nx(), 0.0), F(L.nx(), 0.0), DP(L.np(), 0.0), W(L.nw(), 0.0), last(2000, 77.0) {}
  korvel::DynamicsArrays start(int flags = 0) {
    return {X.data(), F.data(), DP.data(), W.data(), last.data(), EvaluationPoint::Start, flags};
  }
  korvel::DynamicsArrays derivative() { return {X.data(), F.data(), DP.data(), W.data(), last.data()}; }
  std::vector<double> X, F, DP, W, last;
};

const int kSeeds[9] = {100, 101, 102, 103, 104, 105, 106, 107, 108};

std::string sinkText() {
  std::string s;
  for (const std::string& t : qtest::sinkTexts()) s += t + "\n";
  return s;
}

// A wall or slab chain with unit conductances, given capacities and nodes.
struct Chain {
  Chain(const Layout& L, int c, LayerWalk walk) : L(L), a(L), u(korvel::layerChainUnit(L, c, walk, kSeeds)) {
    for (int j = 1; j <= u.n; ++j) {
      const int r = L.layerRecordW(c, j);
      a.W[r + 6] = 2.0 + j;
      a.W[r + 7] = 1.5 * j;
      a.W[r + 8] = 1e4 * j;
    }
  }
  void nodes(double T) {
    for (int j = 0; j < u.n; ++j) a.X[u.x + j] = T;
  }
  void run(korvel::DynamicsArrays v) { korvel::layerChainSteps(L, u, 0, korvel::layerChainStepCount(u), v); }
  double der(int j) const { return a.F[u.x + j - 1]; }
  double capacity(int j) const { return a.W[L.layerRecordW(u.c, j) + 8]; }
  const Layout& L;
  Arrays a;
  LayerChainUnit u;
};

class StartPointLayers : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

TEST_F(StartPointLayers, BalancesAndSigns) {
  const Layout L(10);
  for (LayerWalk walk : {LayerWalk::Down, LayerWalk::Up}) {
    Chain ch(L, L.constructionNumberOfWall(3, 2), walk);
    // equal nodes, no boundary flows: nothing moves; the seeds are not read
    ch.nodes(291.0);
    ch.run(ch.a.start());
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(ch.der(j), 0.0) << j;
    EXPECT_EQ(ch.a.W[ch.u.face], 291.0);
    // only the outer flow: only the outer node, against the flow
    ch.a.W[ch.u.farFlow] = 40.0;
    ch.run(ch.a.start());
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(ch.der(j), 0.0) << j;
    EXPECT_LT(ch.der(5), 0.0);
    // any nodes and flows: the stored heat equals what enters
    for (int j = 0; j < 5; ++j) ch.a.X[ch.u.x + j] = 280.0 + 3.5 * j;
    ch.a.W[ch.u.zoneFlow] = -12.5;
    ch.run(ch.a.start());
    double stored = 0.0;
    for (int j = 1; j <= 5; ++j) stored += ch.capacity(j) * ch.der(j);
    EXPECT_NEAR(stored, -(40.0 + -12.5), 1e-9);
  }
}

TEST_F(StartPointLayers, SingularStepsKeepThePreset) {
  const Layout L(10);
  Chain ch(L, L.constructionNumberOfWall(1, 4), LayerWalk::Down);
  ch.nodes(290.0);
  // face 1|2 without conductance and a zero numerator: 288.15 and the flow from it
  const int r1 = L.layerRecordW(ch.u.c, 1), r2 = L.layerRecordW(ch.u.c, 2);
  ch.a.W[r2 + 6] = 0.0;
  ch.a.W[r1 + 7] = 0.0;
  ch.a.X[ch.u.x] = 0.0;
  ch.a.X[ch.u.x + 1] = 0.0;
  ch.run(ch.a.start(QIN_FLAG_REPORT_SINGULAR));
  EXPECT_EQ(ch.a.W[ch.u.face], 288.15);
  EXPECT_EQ(ch.a.W[ch.u.face + 1], (288.15 - 0.0) * 0.0);
  EXPECT_NE(sinkText().find("building.wall_4_floor_1.construction.layer[1].heatPort_x2.T"), std::string::npos)
      << sinkText();
  // no report without the flag
  qtest::clearSink();
  ch.run(ch.a.start());
  EXPECT_EQ(sinkText().find("Singular"), std::string::npos) << sinkText();

  // C = 0 with cancelling flows: the derivative stays 0
  Chain c0(L, L.constructionNumberOfWall(1, 4), LayerWalk::Down);
  c0.nodes(290.0);
  c0.a.W[L.layerRecordW(c0.u.c, 3) + 8] = 0.0;
  c0.run(c0.a.start());
  EXPECT_EQ(c0.der(3), 0.0);
  // ... else the inconsistent system names the derivative
  c0.a.X[c0.u.x + 2] = 295.0;
  korvel::DynamicsArrays v = c0.a.start();
  EXPECT_TRUE(qtest::raises([&] { c0.run(v); }));
  const std::string s = sinkText();
  EXPECT_NE(s.find("Singular inconsistent scalar system"), std::string::npos) << s;
  EXPECT_NE(s.find("der(building.wall_4_floor_1.construction.layer[3].T[1])"), std::string::npos) << s;
  // the derivative level keeps its always-singular form
  qtest::clearSink();
  c0.nodes(290.0);
  korvel::DynamicsArrays d = c0.a.derivative();
  EXPECT_TRUE(qtest::raises([&] { c0.run(d); }));
  EXPECT_NE(sinkText().find("always singular"), std::string::npos) << sinkText();
}

TEST_F(StartPointLayers, WindowNode) {
  const Layout L(3);
  Arrays a(L);
  const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 2, 5);
  a.W[u.zoneFlow] = 3.0;
  a.W[u.exteriorFlow] = -3.0;
  korvel::DynamicsArrays v = a.start();
  korvel::windowNodeDerivative(u, v);
  EXPECT_EQ(a.F[u.x], 0.0);
  a.W[u.capacity] = 2000.0;
  a.W[u.exteriorFlow] = 5.0;
  korvel::windowNodeDerivative(u, v);
  EXPECT_EQ(a.F[u.x], -(3.0 + 5.0) / 2000.0);
}

TEST(StartPointSurface, FactorsAndJacobian) {
  const Layout L(10);
  Arrays a(L);
  const korvel::ExteriorDynamicsUnit u = korvel::exteriorDynamicsUnit(L, 17, 0, 1, 2);
  a.DP[u.windDp] = 3.0;
  a.DP[u.windDp + 1] = 0.32;
  a.DP[u.emissivityDp] = 0.9;
  a.W[u.area] = 12.0;
  a.W[u.area + 1] = 10.0;
  a.W[u.conductance] = 30.0;
  a.W[u.vWindRef] = 3.0;
  double terms[3] = {0.0, 0.0, 0.0};
  korvel::DynamicsArrays v = a.start();
  // the quotient itself, not the cached reciprocal
  korvel::exteriorSurfaceParameterTerms(u, v, terms, false);
  korvel::exteriorSurfaceTerms(u, v, terms);
  EXPECT_EQ(terms[1], 10.0 / 3.0);
  EXPECT_EQ(a.W[u.alpha], 4.8 * (3.0 * pow(10.0 / 3.0, 0.32)) + 1.8);
  // no height: alpha 1.8
  a.W[u.area + 1] = -1.0;
  korvel::exteriorSurfaceParameterTerms(u, v, terms, false);
  korvel::exteriorSurfaceTerms(u, v, terms);
  EXPECT_EQ(a.W[u.alpha], 1.8);
  // the Jacobian in its start-point order, equal to the derivative level's to rounding
  a.W[u.T] = 281.5;
  const double A = 12.0, alpha = 1.8, G = 30.0, eps = 0.9;
  const double J = korvel::exteriorSurfaceJacobian(u, v, terms);
  EXPECT_EQ(J, ((-A) * alpha - G) - pow(281.5, 3.0) * ((A * 2.2681497676737726e-07) * eps));
  korvel::DynamicsArrays d = a.derivative();
  EXPECT_NEAR(korvel::exteriorSurfaceJacobian(u, d, terms), J, 1e-12 * fabs(J));
  // the residual is zero at the balance point of the face, terms by terms
  a.W[u.TSky] = 281.5;
  a.W[u.triple] = 281.5;
  a.X[u.node] = 281.5;
  a.W[u.T + 2] = 0.0;
  EXPECT_EQ(korvel::exteriorSurfaceResidual(u, v), 0.0);
}

TEST(StartPointAmbience, WeatherCut) {
  EXPECT_EQ(korvel::weatherCutAtZero(-0.5), 0.0);
  EXPECT_EQ(korvel::weatherCutAtZero(0.5), 0.5);
  EXPECT_NEAR(korvel::weatherCutAtZero(0.02), 0.02, 1e-17);
  EXPECT_EQ(korvel::weatherCutAtZero(0.01), 0.01 / 2 - 12.5 * (0.01 * 0.01) * (2500 * (0.01 * 0.01) - 3));
  EXPECT_LT(korvel::weatherCutAtZero(0.01), 0.01);
  EXPECT_EQ(korvel::weatherCutAtZero(0.0), 0.0);
}

TEST(StartPointZoneAir, DefaultFlowsAndSaturation) {
  const Layout L(10);
  for (int k : {1, 2, 7}) {
    Arrays a(L);
    const korvel::ZoneAirDynamicsUnit u = korvel::zoneAirDynamicsUnit(L, k, 0);
    a.W[u.T] = 293.15;
    a.W[u.T + 1] = 0.006;
    a.W[u.outdoorHumidity] = 0.003;
    a.W[u.pathFlow[0]] = 0.02;
    a.W[u.pathFlow[1]] = -0.02;
    double selectors[2] = {0.0, 0.0};
    korvel::ZoneAirContext c{nullptr, selectors, true};
    korvel::DynamicsArrays v = a.start();
    korvel::zoneVapourMass(u, v, c);
    EXPECT_EQ(a.F[u.x + 3], 0.02 * 0.003 + -0.02 * 0.006) << k;
    EXPECT_NEAR(a.F[u.x + 3], 0.02 * (0.003 - 0.006), 1e-18) << k;
    EXPECT_EQ(a.F[u.x], 0.0) << k;
  }
  // zone 1's humidity record lies one entry further
  EXPECT_EQ(korvel::zoneAirDynamicsUnit(L, 1, 0).humidity, 30823);
  EXPECT_EQ(korvel::zoneAirDynamicsUnit(L, 7, 0).humidity, 31639);
  EXPECT_EQ(L.zoneAirPathFlowW(7, 1), 4541);
  EXPECT_EQ(L.zoneAirPathFlowW(7, 2), 4542);
  // the blend in its start-point order agrees with the derivative level's
  StackData sd;
  QINGetFunctionData(&sd);
  for (double T : {272.16, 272.9, 273.16, 273.7, 274.16}) {
    const double ps = korvel::zoneSaturationPressure(&sd, 7, T, EvaluationPoint::Start);
    EXPECT_NEAR(ps, korvel::zoneSaturationPressure(&sd, 7, T), 1e-12 * ps) << T;
  }
}

TEST(StartPointCircuit, ElementBalancesAndVolumeEnthalpy) {
  const Layout L(10);
  Arrays a(L);
  std::vector<double> scratch(L.nScratchReal(), 0.0);
  const int seeds[5] = {0, 0, 0, 0, 0};
  const korvel::RadiatorUnit r = korvel::radiatorUnit(L, 2, L.circuitRadiatorForwardFlag(2), seeds);
  for (int i = 0; i < 5; ++i) {
    a.W[r.h[i]] = 300000.0 - 1000.0 * i;
    a.W[r.Qcon + i] = -40.0 - i;
    a.W[r.Qrad + i] = -10.0;
  }
  a.W[r.valveH] = 310000.0;
  a.W[r.pipeH] = 290000.0;
  korvel::DynamicsArrays v = a.start();
  // no flow: the heat input alone, the start-up's convective flow kept
  a.W[r.massFlow] = 0.0;
  korvel::radiatorFlowFlags(r, v, scratch.data());
  korvel::radiatorVolumeBalance(r, 3, v, scratch.data(), nullptr);
  EXPECT_EQ(a.F[r.x + 2], -42.0 + -10.0);
  EXPECT_EQ(a.W[r.Qcon + 2], -42.0);
  // reversed flow: the downstream neighbour at port 2, the own enthalpy at port 1
  a.W[r.massFlow] = -0.01;
  korvel::radiatorFlowFlags(r, v, scratch.data());
  korvel::radiatorVolumeBalance(r, 3, v, scratch.data(), nullptr);
  EXPECT_EQ(a.W[r.H[2] + 1], -0.01 * a.W[r.h[2]]);
  EXPECT_EQ(a.W[r.H[2] + 2], 0.01 * a.W[r.h[3]]);

  // a volume without mass: 83680.0 when empty, else inconsistent
  qtest::clearSink();
  const korvel::CircuitVolumeUnit p = korvel::circuitVolumeUnit(L, 2, korvel::CircuitVolume::Pip1, 0);
  a.W[p.m] = 0.0;
  a.X[p.x] = 0.0;
  korvel::circuitVolumeEnthalpy(p, v);
  EXPECT_EQ(a.W[p.h], 83680.0);
  a.X[p.x] = 1.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::circuitVolumeEnthalpy(p, v); }));
  const std::string s = sinkText();
  EXPECT_NE(s.find("Singular inconsistent scalar system"), std::string::npos) << s;
  EXPECT_NE(s.find("Radiators[2].pip1.port_a.h_outflow"), std::string::npos) << s;
  EXPECT_NE(s.find("= -1/-0"), std::string::npos) << s;
  a.W[p.m] = 2.0;
  a.X[p.x] = 167360.0;
  korvel::circuitVolumeEnthalpy(p, v);
  EXPECT_EQ(a.W[p.h], 83680.0);
}

TEST(StartPointCircuit, ControllerWithoutDerivativeGain) {
  const Layout L(10);
  Arrays a(L);
  const korvel::RoomControllerUnit u = korvel::roomControllerUnit(L, 4);
  a.W[u.p + 23] = 1.0;  // zero-gain flag
  a.W[u.p + 20] = 0.0;  // D.T
  a.W[u.y + 10] = 5.0;
  korvel::DynamicsArrays v = a.start();
  korvel::roomControllerDerivatives(u, v);
  EXPECT_EQ(a.F[u.x + 1], 0.0);
}

}  // namespace
