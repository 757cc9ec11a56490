// Layer chains and windows of the derivative level on fixture arrays: the
// positions of the ten-floor build, the balances of every construction of
// three builds, the worked face and window cases and the error texts.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/envelope_dynamics.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;
using korvel::LayerChainUnit;
using korvel::LayerWalk;

struct Arrays {
  explicit Arrays(const Layout& L) : X(L.nx(), 0.0), F(L.nx(), 0.0), DP(L.np(), 0.0), W(L.nw(), 0.0), last(2000, 0.0) {}
  korvel::DynamicsArrays view() { return {X.data(), F.data(), DP.data(), W.data(), last.data()}; }
  std::vector<double> X, F, DP, W, last;
};

const int kSeeds[9] = {100, 101, 102, 103, 104, 105, 106, 107, 108};

std::string errorMessage() {
  auto lines = qtest::sinkTexts();
  return lines.size() >= 2 ? lines[1] : std::string();
}

TEST(EnvelopeDynamicsLayout, TenFloorPositions) {
  const Layout L(10);
  const int w41 = L.constructionNumberOfWall(1, 4);
  const LayerChainUnit wall = korvel::layerChainUnit(L, w41, LayerWalk::Down, kSeeds);
  EXPECT_EQ(wall.x, 61);
  EXPECT_EQ(wall.record + 6, 7170);
  EXPECT_EQ(wall.face, 32135);
  EXPECT_EQ(wall.zoneFlow, 30716);
  EXPECT_EQ(wall.farFlow, 30598);
  const LayerChainUnit bottom = korvel::layerChainUnit(L, 0, LayerWalk::Down, kSeeds);
  EXPECT_EQ(bottom.x, 40);
  EXPECT_EQ(bottom.record + 6, 6335);
  EXPECT_EQ(bottom.face, 32071);
  EXPECT_EQ(bottom.zoneFlow, 30696);
  EXPECT_EQ(bottom.farFlow, 30694);
  EXPECT_EQ(bottom.boundaryDp, 3005);
  const LayerChainUnit door = korvel::layerChainUnit(L, 1, LayerWalk::Down, kSeeds);
  EXPECT_EQ(door.x, 45);
  EXPECT_EQ(door.record + 8, 6492);
  EXPECT_EQ(door.zoneFlow, 30700);
  EXPECT_EQ(door.farFlow, 30590);
  struct Row {
    int c, x, cth, face, z, e;
  };
  const Row rows[] = {
      {L.constructionNumberOfSlab(2), 67, 7454, 32155, 30845, 30726},
      {L.constructionNumberOfWall(3, 1), 98, 8683, 32250, 30985, 30612},
      {L.constructionNumberOfSlab(4), 119, 9534, 32315, 31117, 31007},
      {L.constructionNumberOfSlab(6), 171, 11614, 32475, 31389, 31279},
      {L.constructionNumberOfWall(10, 4), 295, 16530, 32855, 31949, 30688},
      {L.constructionNumberOfRoof(), 301, 16802, 32875, 31959, 30692},
  };
  for (const Row& r : rows) {
    const LayerChainUnit u = korvel::layerChainUnit(L, r.c, LayerWalk::Down, kSeeds);
    EXPECT_EQ(u.x, r.x) << r.c;
    EXPECT_EQ(u.record + 6, r.cth) << r.c;
    EXPECT_EQ(u.face, r.face) << r.c;
    EXPECT_EQ(u.zoneFlow, r.z) << r.c;
    EXPECT_EQ(u.farFlow, r.e) << r.c;
  }
  for (int f : {1, 2, 5}) {
    const korvel::WindowDynamicsUnit w = korvel::windowDynamicsUnit(L, f, 0);
    EXPECT_EQ(w.tauN, 7335 + 1040 * (f - 1)) << f;
    EXPECT_EQ(w.b0, 7336 + 1040 * (f - 1)) << f;
    EXPECT_EQ(w.tauDif, 7337 + 1040 * (f - 1)) << f;
    EXPECT_EQ(w.capacity, 7318 + 1040 * (f - 1)) << f;
    EXPECT_EQ(w.conductance, 7319 + 1040 * (f - 1)) << f;
    EXPECT_EQ(w.irradiance, 32927 + 40 * (f - 1)) << f;
    EXPECT_EQ(w.directTau, 32150 + 80 * (f - 1)) << f;
    EXPECT_EQ(w.transmitted, f == 1 ? 30722 : 30867 + 136 * (f - 2)) << f;
    EXPECT_EQ(w.exteriorFace, 32884 + 8 * (5 * f)) << f;
    EXPECT_EQ(w.exteriorFlow, 30590 + 2 * (5 * f)) << f;
    EXPECT_EQ(w.x, 66 + 26 * (f - 1)) << f;
  }
}

// Conductances, capacities, node temperatures and end flows of every layer
// chain of a build drawn at random; the far-end flows of the constructions
// are filled where the chain reads them.
void fillChains(const Layout& L, Arrays& a, std::mt19937& rng) {
  std::uniform_real_distribution<double> g(0.5, 40.0), c(1e4, 1e6), T(270.0, 300.0), q(-50.0, 50.0);
  for (int k = 0; k < L.nConstructions(); ++k) {
    if (L.constructionKind(k) == ConstructionKind::Window) continue;
    for (int j = 1; j <= L.constructionLayersOf(k); ++j) {
      const int r = L.layerRecordW(k, j);
      a.W[r + 6] = g(rng);
      a.W[r + 7] = g(rng);
      a.W[r + 8] = c(rng);
      a.X[L.layerStateX(k, j)] = T(rng);
    }
  }
  for (double& v : a.W)
    if (v == 0.0) v = q(rng);  // end flows (and everything else no chain reads as data)
  a.DP[L.bottomBoundaryDp()] = 281.15;
}

// Every chain of the build, in both walks: C*dT/dt sums to -(Z + E) (the
// bottom: boundary flow - Z), and the two walks give the same values.
TEST(LayerChain, EnergyBalanceOfEveryConstruction) {
  for (int N : {10, 3, 1}) {
    const Layout L(N);
    Arrays a(L);
    std::mt19937 rng(N);
    fillChains(L, a, rng);
    for (int k = 0; k < L.nConstructions(); ++k) {
      if (L.constructionKind(k) == ConstructionKind::Window) continue;
      LayerChainUnit u = korvel::layerChainUnit(L, k, LayerWalk::Down, kSeeds);
      korvel::DynamicsArrays v = a.view();
      if (u.kind == ConstructionKind::Bottom) korvel::layerChainBoundaryFlow(u, v);
      korvel::layerChainSteps(L, u, 0, korvel::layerChainStepCount(u), v);
      double sum = 0.0, scale = 0.0;
      std::vector<double> down(u.n);
      for (int j = 1; j <= u.n; ++j) {
        down[j - 1] = a.F[u.x + j - 1];
        sum += a.W[u.record + 14 * (j - 1) + 8] * down[j - 1];
        scale += fabs(a.W[u.record + 14 * (j - 1) + 8] * down[j - 1]);
      }
      const double Z = a.W[u.zoneFlow], E = a.W[u.farFlow];
      const double expected = u.kind == ConstructionKind::Bottom ? E - Z : -(Z + E);
      EXPECT_NEAR(sum, expected, 1e-12 * (scale + fabs(Z) + fabs(E))) << N << " " << k;
      if (u.kind == ConstructionKind::Bottom) {
        const double T5 = a.X[u.x + 4];
        EXPECT_EQ(E, (281.15 - T5) * a.W[u.record + 14 * 4 + 7]);
      }
      u.walk = LayerWalk::Up;
      korvel::layerChainSteps(L, u, 0, korvel::layerChainStepCount(u), v);
      for (int j = 1; j <= u.n; ++j) EXPECT_EQ(a.F[u.x + j - 1], down[j - 1]) << N << " " << k << " " << j;
    }
  }
}

// Equal temperatures on both sides of every face: flat chain, zero flows.
TEST(LayerChain, EqualTemperaturesAndTheWorkedFace) {
  const Layout L(3);
  Arrays a(L);
  const int c = L.constructionNumberOfWall(2, 3);
  LayerChainUnit u = korvel::layerChainUnit(L, c, LayerWalk::Down, kSeeds);
  for (int j = 1; j <= 5; ++j) {
    const int r = L.layerRecordW(c, j);
    a.W[r + 6] = a.W[r + 7] = 3.0 * j;
    a.W[r + 8] = 1e5;
    a.X[u.x + j - 1] = 293.15;
  }
  korvel::DynamicsArrays v = a.view();
  korvel::layerChainSteps(L, u, 0, 9, v);
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(a.F[u.x + j - 1], 0.0) << j;
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(a.W[u.face + 3 * (k - 1)], 293.15) << k;
    EXPECT_EQ(a.W[u.face + 3 * (k - 1) + 1], 0.0) << k;
  }
  // face 2|3: CTh[1] of layer 3 = 2, CTh[2] of layer 2 = 1, 300 K and 290 K
  a.W[L.layerRecordW(c, 3) + 6] = 2.0;
  a.W[L.layerRecordW(c, 2) + 7] = 1.0;
  a.X[u.x + 2] = 300.0;
  a.X[u.x + 1] = 290.0;
  korvel::layerChainSteps(L, u, 0, 9, v);
  EXPECT_DOUBLE_EQ(a.W[u.face + 3], 890.0 / 3.0);
  EXPECT_NEAR(a.W[u.face + 4], 20.0 / 3.0, 1e-12);  // the flow takes the rounding of Tf - T
  // a warmer zone surface (negative Z) raises node 1
  a.W[u.zoneFlow] = -5.0;
  korvel::layerChainSteps(L, u, 8, 9, v);
  EXPECT_EQ(a.F[u.x], (a.W[u.face + 1] - -5.0) / 1e5);
}

class LayerChainErrors : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

TEST_F(LayerChainErrors, ZeroCapacityAndZeroConductanceTexts) {
  const Layout L(10);
  Arrays a(L);
  const int c = L.constructionNumberOfWall(1, 4);
  LayerChainUnit u = korvel::layerChainUnit(L, c, LayerWalk::Down, kSeeds);
  for (int j = 1; j <= 5; ++j) {
    const int r = L.layerRecordW(c, j);
    a.W[r + 6] = a.W[r + 7] = 1.0;
    a.W[r + 8] = 1e5;
    a.X[u.x + j - 1] = 290.0 + j;
  }
  a.W[L.layerRecordW(c, 5) + 8] = -0.0;
  a.last[kSeeds[1]] = 0.125;
  korvel::DynamicsArrays v = a.view();
  EXPECT_TRUE(qtest::raises([&] { korvel::layerChainSteps(L, u, 0, 9, v); }));
  EXPECT_EQ(a.F[u.x + 4], 0.125);
  EXPECT_NE(errorMessage().find(
                "Scalar system is always singular, it may be possible to evaluate parameters to avoid this, for "
                "der(building.wall_4_floor_1.construction.layer[5].T[1]) = ( -(( "
                "-building.wall_4_floor_1.construction.layer[5].heatPort_x1.Q_flow)+( "
                "-building.wall_4_floor_1.construction.layer[5].heatPort_x2.Q_flow)))/"
                "(building.wall_4_floor_1.construction.layer[5].C[1])"),
            std::string::npos)
      << errorMessage();

  // zero conductance sum at face 1|2: the numerator text is cut to 200
  qtest::clearSink();
  a.W[L.layerRecordW(c, 5) + 8] = 1e5;
  a.W[L.layerRecordW(c, 2) + 6] = 0.0;
  a.W[L.layerRecordW(c, 1) + 7] = 0.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::layerChainSteps(L, u, 0, 9, v); }));
  const std::string num =
      "building.wall_4_floor_1.construction.layer[2].CTh[1]*building.wall_4_floor_1.construction.layer[2].T[1]+"
      "building.wall_4_floor_1.construction.layer[1].CTh[2]*building.wall_4_floor_1.construction.heatPort_source.T";
  ASSERT_GT(num.size(), 200u);
  EXPECT_NE(errorMessage().find("for building.wall_4_floor_1.construction.layer[1].heatPort_x2.T = (" +
                                num.substr(0, 200) + ")/(building.wall_4_floor_1.construction.layer[2].CTh[1]+"
                                                     "building.wall_4_floor_1.construction.layer[1].CTh[2])"),
            std::string::npos)
      << errorMessage();
}

// ---- window --------------------------------------------------------------------

struct WindowCase {
  double angle;
  double tauDir;  // with tau_n = b0 = 0.6
};

TEST(Window, DirectTransmittanceByAngle) {
  const Layout L(10);
  const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 2, 0);
  Arrays a(L);
  a.W[u.tauN] = a.W[u.b0] = a.W[u.tauDif] = 0.6;
  a.W[u.irradiance] = 500.0;
  a.W[u.irradiance + 1] = 100.0;
  const WindowCase cases[] = {{0.0, 0.6}, {60.0, 0.24}, {67.0, 0.0386503}, {67.99, 0.0}, {89.99, 0.0}, {90.0, 0.0}};
  korvel::DynamicsArrays v = a.view();
  for (const WindowCase& w : cases) {
    a.W[u.irradiance + 2] = w.angle;
    korvel::windowTransmission(u, v);
    EXPECT_NEAR(a.W[u.directTau], w.tauDir, 1e-7) << w.angle;
    EXPECT_EQ(a.W[u.transmitted], (0.8 * 500.0) * a.W[u.directTau]) << w.angle;
    EXPECT_EQ(a.W[u.transmitted + 1], (100.0 * 0.8) * 0.6) << w.angle;
  }
  a.W[u.irradiance + 2] = 0.0;
  korvel::windowTransmission(u, v);
  EXPECT_EQ(a.W[u.directTau], 0.6);
  // the modifier's arc just below its joint
  const double theta = acos(1.0 / (1.0 + (1.0 + 0.0001) / 0.6)) / 0.017453292519943295;
  a.W[u.irradiance + 2] = theta;
  korvel::windowTransmission(u, v);
  EXPECT_GT(a.W[u.directTau], 0.0);
  EXPECT_LT(a.W[u.directTau], 0.6 * 0.0002928932188134525);
  // nothing passes without irradiance
  a.W[u.irradiance] = a.W[u.irradiance + 1] = 0.0;
  korvel::windowTransmission(u, v);
  EXPECT_EQ(a.W[u.transmitted], 0.0);
  EXPECT_EQ(a.W[u.transmitted + 1], 0.0);
}

TEST(Window, NodeRateIndependentOfArea) {
  for (double A : {1.62, 4.0}) {
    const Layout L(3);
    const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 3, 7);
    Arrays a(L);
    a.W[u.capacity] = 6000.0 * A;
    a.W[u.conductance] = 12.24528782475803 * A;
    const double T = 290.0;
    a.X[u.x] = T;
    a.W[u.zoneFlow] = korvel::windowFaceFlow(a.W[u.conductance], T + 1.0, T);
    a.W[u.exteriorFlow] = korvel::windowFaceFlow(a.W[u.conductance], T, T);
    korvel::DynamicsArrays v = a.view();
    korvel::windowNodeDerivative(u, v);
    EXPECT_NEAR(a.F[u.x], 12.24528782475803 / 6000.0, 1e-17) << A;
  }
}

class WindowErrors : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

TEST_F(WindowErrors, ZeroCapacityText) {
  const Layout L(10);
  const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 10, 5);
  Arrays a(L);
  a.last[5] = 0.5;
  korvel::DynamicsArrays v = a.view();
  EXPECT_TRUE(qtest::raises([&] { korvel::windowNodeDerivative(u, v); }));
  EXPECT_EQ(a.F[u.x], 0.5);
  EXPECT_NE(errorMessage().find("for der(building.window_floor_10.heatTransfer.T) = ( -(( "
                                "-building.window_floor_10.heatTransfer.heatPort_x1.Q_flow)+( "
                                "-building.window_floor_10.heatTransfer.heatPort_x2.Q_flow)))/"
                                "(building.window_floor_10.heatTransfer.C)"),
            std::string::npos)
      << errorMessage();
}

// Incidence beyond 90 degrees leaves no smoothed cosine: the reciprocal
// reports the stored (cut) expression.
TEST_F(WindowErrors, ReciprocalOfTheSmoothedCosine) {
  const Layout L(10);
  const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 1, 0);
  Arrays a(L);
  a.W[u.irradiance + 2] = 91.0;
  korvel::DynamicsArrays v = a.view();
  EXPECT_TRUE(qtest::raises([&] { korvel::windowTransmission(u, v); }));
  const std::string text =
      "smooth(1, (if noEvent(cos(0.017453292519943295*building.window_floor_1.radTra2to1.radiationPort_in."
      "angleDegInc) <= -0.0004142135623730952) then 0.0 else (if noEvent(cos(0.017453292519943295*building."
      "window_floor_1.radTra2to1.radiationPort_in.angleDegInc) >= 0.0002928932188134525) then "
      "cos(0.017453292519943295*building.window_floor_1.radTra2to1.radiationPort_in.angleDegInc) else "
      "0.001-sqrt(1E-06...";
  EXPECT_NE(errorMessage().find(text), std::string::npos) << errorMessage();
}

}  // namespace
