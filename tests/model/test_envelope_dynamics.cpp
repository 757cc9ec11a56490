// Layer chains and windows of the derivative level on fixture arrays: the
// positions of the ten-floor build, the balances of every construction of
// three builds, the worked face and window cases and the error texts.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/envelope_dynamics.h"
#include "functions/library_functions.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;
using korvel::LayerChainUnit;
using korvel::LayerWalk;

// Owns the storage that DynamicsArrays points into. view() hands out raw pointers, so the vectors
// must keep their size and outlive each view, while writes made through the vectors later on are
// seen by a view taken earlier. Everything starts at zero, which several error tests rely on for a
// zero divisor.
struct Arrays {
  explicit Arrays(const Layout& L) : X(L.nx(), 0.0), F(L.nx(), 0.0), DP(L.np(), 0.0), W(L.nw(), 0.0), last(2000, 0.0) {}
  korvel::DynamicsArrays view() { return {X.data(), F.data(), DP.data(), W.data(), last.data()}; }
  std::vector<double> X, F, DP, W, last;
};

// Positions in Arrays::last, handed to the chain unit. The value stored there becomes the result
// when a quotient fails: kSeeds[1] serves the derivative of layer 5 in the error test below.
const int kSeeds[9] = {100, 101, 102, 103, 104, 105, 106, 107, 108};

// The message proper is the second captured text. With fewer than two texts the result is empty,
// so a search for a non-empty message fails the expectation instead of reading past the end. Clear
// the sink first, or an earlier error is found again.
std::string errorMessage() {
  auto lines = qtest::sinkTexts();
  return lines.size() >= 2 ? lines[1] : std::string();
}

TEST(EnvelopeDynamicsLayout, TenFloorPositions) {
  const Layout L(10);
  const int w41 = L.constructionNumberOfWall(1, 4);
  const LayerChainUnit wall = korvel::layerChainUnit(L, w41, LayerWalk::Down, kSeeds);
  EXPECT_EQ(wall.x, 61);
  // Offsets 6 and 7 of a layer record are its two conductances and offset 8 its capacity, as
  // fillChains writes them, so 7170 puts the start of the record at 7164.
  EXPECT_EQ(wall.record + 6, 7170);
  EXPECT_EQ(wall.face, 32135);
  EXPECT_EQ(wall.zoneFlow, 30716);
  EXPECT_EQ(wall.farFlow, 30598);
  // Construction 0 ends at a boundary temperature in DP instead of an exterior surface, hence the
  // extra boundaryDp position.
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
  // A wall or roof has its far flow at 30588 + 2*e for exterior surface e: wall 1 of floor 3 is e
  // = 12, giving 30612, and the roof is e = 52, giving 30692. The far flows of the slabs lie above
  // that range.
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
  // Each floor shifts the window by 1040 in the parameter records, 80 at the faces and 26 in the
  // states. The transmitted flow has a step of 136 from floor 2 on only: 30867 less 136 would be
  // 30731, but floor 1 sits at 30722.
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
    // The window of floor f is exterior surface 5*f + 1, so 5*f surfaces come before it. For f = 2
    // that is surface 11, with its face at 32884 + 80 = 32964.
    EXPECT_EQ(w.exteriorFace, 32884 + 8 * (5 * f)) << f;
    EXPECT_EQ(w.exteriorFlow, 30590 + 2 * (5 * f)) << f;
    EXPECT_EQ(w.x, 66 + 26 * (f - 1)) << f;
  }
}

// Conductances, capacities, node temperatures and end flows of every layer
// chain of a build drawn at random; the far-end flows of the constructions
// are filled where the chain reads them.
void fillChains(const Layout& L, Arrays& a, std::mt19937& rng) {
  // The lower bounds of g and c are above zero, so no face or node quotient of the chain can
  // divide by zero. The caller seeds the generator, which keeps a failing case repeatable.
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
  // Fills just the entries that are still zero, so the conductances and capacities drawn above
  // stay as they are. The end flows get values of either sign without their positions being listed
  // here.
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
      // The bottom's far flow follows from its boundary temperature and replaces the random value
      // in W. It has to be written before the steps run, since the outermost node takes it up.
      if (u.kind == ConstructionKind::Bottom) korvel::layerChainBoundaryFlow(u, v);
      korvel::layerChainSteps(L, u, 0, korvel::layerChainStepCount(u), v);
      double sum = 0.0, scale = 0.0;
      std::vector<double> down(u.n);
      for (int j = 1; j <= u.n; ++j) {
        down[j - 1] = a.F[u.x + j - 1];
        // Layer records are 14 apart, so the capacity of layer 3 lies at record + 28 + 8. Capacity
        // times temperature rate is the heat the layer stores.
        sum += a.W[u.record + 14 * (j - 1) + 8] * down[j - 1];
        scale += fabs(a.W[u.record + 14 * (j - 1) + 8] * down[j - 1]);
      }
      const double Z = a.W[u.zoneFlow], E = a.W[u.farFlow];
      // The flow through an inner face leaves one layer and enters its neighbour, so it drops out
      // of the sum and only the two end flows remain. The far flow of the bottom counts as
      // positive into the chain, that of every other construction as positive out of it.
      const double expected = u.kind == ConstructionKind::Bottom ? E - Z : -(Z + E);
      // The stored heats largely cancel, so the tolerance is relative to the sum of their
      // magnitudes rather than to the small result.
      EXPECT_NEAR(sum, expected, 1e-12 * (scale + fabs(Z) + fabs(E))) << N << " " << k;
      if (u.kind == ConstructionKind::Bottom) {
        // The bottom has five layers: x + 4 is its outermost node, and 14 * 4 + 7 the second
        // conductance of that layer.
        const double T5 = a.X[u.x + 4];
        EXPECT_EQ(E, (281.15 - T5) * a.W[u.record + 14 * 4 + 7]);
      }
      // Only the direction of the walk changes, while states and end flows stay in place. The
      // order of the steps must not alter the arithmetic, so the derivatives are compared exactly.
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
    // The conductances differ from layer to layer, so the flat result comes from the equal
    // temperatures and not from equal weights at the faces.
    a.W[r + 6] = a.W[r + 7] = 3.0 * j;
    a.W[r + 8] = 1e5;
    a.X[u.x + j - 1] = 293.15;
  }
  korvel::DynamicsArrays v = a.view();
  // Nine steps cover a chain of five layers: four faces and five nodes.
  korvel::layerChainSteps(L, u, 0, 9, v);
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(a.F[u.x + j - 1], 0.0) << j;
  for (int k = 1; k <= 4; ++k) {
    // Face records are 3 apart, with the face temperature first and the flow through the face
    // next.
    EXPECT_EQ(a.W[u.face + 3 * (k - 1)], 293.15) << k;
    EXPECT_EQ(a.W[u.face + 3 * (k - 1) + 1], 0.0) << k;
  }
  // face 2|3: CTh[1] of layer 3 = 2, CTh[2] of layer 2 = 1, 300 K and 290 K
  a.W[L.layerRecordW(c, 3) + 6] = 2.0;
  a.W[L.layerRecordW(c, 2) + 7] = 1.0;
  a.X[u.x + 2] = 300.0;
  a.X[u.x + 1] = 290.0;
  korvel::layerChainSteps(L, u, 0, 9, v);
  // The face temperature is the mean weighted by conductance, (2*300 + 1*290) / (2 + 1) = 296.67
  // K. The flow is then 2*(300 - 296.67) = 6.67, and 1*(296.67 - 290) gives the same from the
  // other side.
  EXPECT_DOUBLE_EQ(a.W[u.face + 3], 890.0 / 3.0);
  EXPECT_NEAR(a.W[u.face + 4], 20.0 / 3.0, 1e-12);  // the flow takes the rounding of Tf - T
  // a warmer zone surface (negative Z) raises node 1
  a.W[u.zoneFlow] = -5.0;
  // On the way down, node 1 is the last step, so this range updates that node alone. It reuses the
  // flow of face 1|2 left in W by the full run above, which therefore has to come first.
  korvel::layerChainSteps(L, u, 8, 9, v);
  EXPECT_EQ(a.F[u.x], (a.W[u.face + 1] - -5.0) / 1e5);
}

// errorMessage() reads a fixed place in the sink, so texts of an earlier test have to be gone
// before each case.
class LayerChainErrors : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

// Both failures are provoked one after the other on the same chain. Each has to name the right
// variable of the model, and the first also has to leave the value from last as the result.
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
  // Negative zero compares equal to zero and must be caught as a zero divisor too, not produce an
  // infinity.
  a.W[L.layerRecordW(c, 5) + 8] = -0.0;
  // The failing derivative takes this value, which the check on F[x + 4] below proves.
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
  // The downward walk reaches layer 5 before face 1|2. Its capacity has to be valid again, or the
  // first error would come back and hide the second.
  a.W[L.layerRecordW(c, 5) + 8] = 1e5;
  a.W[L.layerRecordW(c, 2) + 6] = 0.0;
  a.W[L.layerRecordW(c, 1) + 7] = 0.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::layerChainSteps(L, u, 0, 9, v); }));
  // The node of layer 1 appears under the name heatPort_source.T and not as layer[1].T[1], and the
  // face quotient lists layer 2 before layer 1.
  const std::string num =
      "building.wall_4_floor_1.construction.layer[2].CTh[1]*building.wall_4_floor_1.construction.layer[2].T[1]+"
      "building.wall_4_floor_1.construction.layer[1].CTh[2]*building.wall_4_floor_1.construction.heatPort_source.T";
  ASSERT_GT(num.size(), 200u);
  // Only the numerator is shortened, to exactly 200 characters and without trailing dots, while
  // the denominator appears in full.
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

// The incidence angle is the third entry after the direct and the diffuse irradiance. The loop
// varies that angle alone, so the diffuse part must stay the same in each case.
TEST(Window, DirectTransmittanceByAngle) {
  const Layout L(10);
  const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 2, 0);
  Arrays a(L);
  a.W[u.tauN] = a.W[u.b0] = a.W[u.tauDif] = 0.6;
  a.W[u.irradiance] = 500.0;
  a.W[u.irradiance + 1] = 100.0;
  // The modifier is 1 - b0*(1/cos(angle) - 1), multiplied by tau_n. At 60 degrees this gives 1 -
  // 0.6*(2 - 1) = 0.4 and 0.4*0.6 = 0.24. At 67.99 degrees it is about -0.001, below the smoothed
  // range, so the result is exactly zero.
  const WindowCase cases[] = {{0.0, 0.6}, {60.0, 0.24}, {67.0, 0.0386503}, {67.99, 0.0}, {89.99, 0.0}, {90.0, 0.0}};
  korvel::DynamicsArrays v = a.view();
  for (const WindowCase& w : cases) {
    a.W[u.irradiance + 2] = w.angle;
    korvel::windowTransmission(u, v);
    EXPECT_NEAR(a.W[u.directTau], w.tauDir, 1e-7) << w.angle;
    // Both comparisons are exact, so the grouping of the factors matters: another order of
    // multiplication could change the last bit.
    EXPECT_EQ(a.W[u.transmitted], (0.8 * 500.0) * a.W[u.directTau]) << w.angle;
    EXPECT_EQ(a.W[u.transmitted + 1], (100.0 * 0.8) * 0.6) << w.angle;
  }
  a.W[u.irradiance + 2] = 0.0;
  korvel::windowTransmission(u, v);
  EXPECT_EQ(a.W[u.directTau], 0.6);
  // the modifier's arc just below its joint
  const double theta = acos(1.0 / (1.0 + (1.0 + 0.0001) / 0.6)) / 0.017453292519943295;
  // This angle solves 0.6*(1/cos - 1) = 1.0001, which puts the raw modifier at -0.0001. That lies
  // between the joints at -0.000414 and 0.000293, where the smoothing arc still gives a small
  // positive value instead of zero.
  a.W[u.irradiance + 2] = theta;
  korvel::windowTransmission(u, v);
  EXPECT_GT(a.W[u.directTau], 0.0);
  // The upper bound is tau_n times the modifier at the upper joint, where the arc hands over to
  // the straight line.
  EXPECT_LT(a.W[u.directTau], 0.6 * 0.0002928932188134525);
  // nothing passes without irradiance
  a.W[u.irradiance] = a.W[u.irradiance + 1] = 0.0;
  korvel::windowTransmission(u, v);
  EXPECT_EQ(a.W[u.transmitted], 0.0);
  EXPECT_EQ(a.W[u.transmitted + 1], 0.0);
}

// Capacity and conductance both grow with the area, so it cancels in the node's rate. One kelvin
// of difference on the zone side and none outside leaves 12.245 / 6000, about 0.00204 K/s, for
// either area.
TEST(Window, NodeRateIndependentOfArea) {
  for (double A : {1.62, 4.0}) {
    const Layout L(3);
    const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 3, 7);
    Arrays a(L);
    a.W[u.capacity] = 6000.0 * A;
    a.W[u.conductance] = 12.24528782475803 * A;
    const double T = 290.0;
    a.X[u.x] = T;
    // The flow is counted positive into the node: a face one kelvin warmer than the node gives
    // +conductance, and the node warms.
    a.W[u.zoneFlow] = korvel::windowFaceFlow(a.W[u.conductance], T + 1.0, T);
    a.W[u.exteriorFlow] = korvel::windowFaceFlow(a.W[u.conductance], T, T);
    korvel::DynamicsArrays v = a.view();
    korvel::windowNodeDerivative(u, v);
    EXPECT_NEAR(a.F[u.x], 12.24528782475803 / 6000.0, 1e-17) << A;
  }
}

// As for the chain errors, each case needs an empty sink so that errorMessage() finds its own
// text.
class WindowErrors : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

TEST_F(WindowErrors, ZeroCapacityText) {
  const Layout L(10);
  const korvel::WindowDynamicsUnit u = korvel::windowDynamicsUnit(L, 10, 5);
  Arrays a(L);
  // The last argument of windowDynamicsUnit, 5 here, is the position in last that supplies the
  // result when the quotient fails. The capacity needs no setup, because W starts at zero.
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
  // cos(91 degrees) is about -0.0175, below the joint at -0.000414, so the smoothed cosine is
  // exactly 0 and its reciprocal cannot be formed.
  a.W[u.irradiance + 2] = 91.0;
  korvel::DynamicsArrays v = a.view();
  EXPECT_TRUE(qtest::raises([&] { korvel::windowTransmission(u, v); }));
  // Unlike the cut numerator of the layer chain, this stored expression ends in three dots.
  const std::string text =
      "smooth(1, (if noEvent(cos(0.017453292519943295*building.window_floor_1.radTra2to1.radiationPort_in."
      "angleDegInc) <= -0.0004142135623730952) then 0.0 else (if noEvent(cos(0.017453292519943295*building."
      "window_floor_1.radTra2to1.radiationPort_in.angleDegInc) >= 0.0002928932188134525) then "
      "cos(0.017453292519943295*building.window_floor_1.radTra2to1.radiationPort_in.angleDegInc) else "
      "0.001-sqrt(1E-06...";
  EXPECT_NE(errorMessage().find(text), std::string::npos) << errorMessage();
}

// ---- zone air ------------------------------------------------------------------

TEST(ZoneAir, TenFloorPositions) {
  // Offset 28 from the zone temperature is the relative humidity, which the humidity test reads
  // back at the same place.
  const Layout L(10);
  const korvel::ZoneAirDynamicsUnit z4 = korvel::zoneAirDynamicsUnit(L, 4, 0);
  EXPECT_EQ(z4.T, 31203);
  EXPECT_EQ(z4.T + 28, 31231);
  EXPECT_EQ(z4.pathFlow[0], 1866 + 535 * 2);
  EXPECT_EQ(z4.pathFlow[1], 1867 + 535 * 2);
  EXPECT_EQ(z4.pathHumidityDp, 114);
  // The source positions are not evenly spaced within a zone (steps of 25, then 23 and 20), but
  // each one moves by the same 142 per zone: 475 + 2*142 = 759 for the first, 618 + 2*142 = 902
  // for the last.
  const int sources4[7] = {759, 784, 809, 834, 859, 882, 902};
  for (int p = 0; p < 7; ++p) EXPECT_EQ(z4.sources[p], sources4[p]) << p;
  const korvel::ZoneAirDynamicsUnit z2 = korvel::zoneAirDynamicsUnit(L, 2, 0);
  EXPECT_EQ(z2.T, 30931);
  EXPECT_EQ(z2.pathEnthalpy, 1850);
  EXPECT_EQ(z2.heatCoefficientDp, 67);
  EXPECT_EQ(z2.heatReferenceDp, 66);
  EXPECT_EQ(z2.radiatorConvective, 33272 + 186 * 2 + 90);
  const int sources2[7] = {475, 500, 525, 550, 575, 598, 618};
  for (int p = 0; p < 7; ++p) EXPECT_EQ(z2.sources[p], sources2[p]) << p;
  EXPECT_EQ(z2.outdoorHumidity, 30811);
  EXPECT_EQ(z2.outdoorTemperature, 35572);
  // Zones 2 to 10 are 136 apart, 30931 + 8*136 = 32019, but zone 1 lies 137 below zone 2. Its
  // positions cannot be had by extending the regular step downwards.
  EXPECT_EQ(korvel::zoneAirDynamicsUnit(L, 1, 0).T, 30794);
  EXPECT_EQ(korvel::zoneAirDynamicsUnit(L, 10, 0).T, 32019);
}

TEST(ZoneAir, ReleaseFactorAtTheEndsAndJoints) {
  // The factor is 1 - phi with both corners rounded by arcs of radius 0.001. The arcs reach past 0
  // and 1, so at phi = 0 the result is 0.999 + 0.00091 = 0.99991 rather than 1, and at phi = 1 it
  // is about 0.00009 rather than 0.
  const double r = sqrt(1e-6 - 0.0004142135623730952 * 0.0004142135623730952);
  // Formed by subtraction on purpose: its last bits can differ from those of the literal
  // 0.0004142135623730952, and the comparison with the arc at phi = 1 is exact.
  const double v = 1.000414213562373 - 1.0;
  EXPECT_EQ(korvel::zoneReleaseFactor(2, 1.0), 0.001 - sqrt(1e-6 - v * v));
  EXPECT_EQ(korvel::zoneReleaseFactor(2, 0.0), 0.999 + r);
  EXPECT_EQ(korvel::zoneReleaseFactor(2, 1.000414213562373), 0.0);
  EXPECT_EQ(korvel::zoneReleaseFactor(2, 1.5), 0.0);
  EXPECT_EQ(korvel::zoneReleaseFactor(2, -0.0004142135623730952), 1.0);
  EXPECT_EQ(korvel::zoneReleaseFactor(2, -0.2), 1.0);
  // These points lie between the two joints, at about 0.000293 and 0.999707, where the plain line
  // holds without any smoothing.
  for (double phi : {0.0002928932188134525, 0.3, 0.5, 0.7, 0.9997})
    EXPECT_EQ(korvel::zoneReleaseFactor(2, phi), 1 - phi) << phi;
  // the arcs join the line and the ends continuously
  EXPECT_NEAR(korvel::zoneReleaseFactor(2, 1 - 0.00029289321881), 0.00029289321881, 1e-12);
  EXPECT_NEAR(korvel::zoneReleaseFactor(2, 1.0004142135), 0.0, 1e-9);
}

TEST(ZoneAir, SaturationPressureBlend) {
  StackData sd;
  // The stack data has to be filled before it is passed to a library function.
  QINGetFunctionData(&sd);
  const double pw = 611.657 * exp(17.2799 - 4102.99 / (274.16 - 35.719));
  // c = T - 273.16 rounds to the joint: the blend gives the law up to rounding
  EXPECT_NEAR(korvel::zoneSaturationPressure(&sd, 2, 274.16), pw, 1e-12 * pw);
  // More than 1 K above 273.16 K only the law over water applies, with no blend arithmetic, so
  // this comparison can be exact.
  EXPECT_EQ(korvel::zoneSaturationPressure(&sd, 2, 280.0), 611.657 * exp(17.2799 - 4102.99 / (280.0 - 35.719)));
  const double pi = BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(&sd, 272.16);
  EXPECT_NEAR(korvel::zoneSaturationPressure(&sd, 2, 272.16), pi, 1e-12 * pi);
  const double w0 = 611.657 * exp(17.2799 - 4102.99 / (273.16 - 35.719));
  const double i0 = BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(&sd, 273.16);
  // In the middle of the blend, at c = 0, both laws have the same weight and the result is their
  // mean.
  EXPECT_EQ(korvel::zoneSaturationPressure(&sd, 2, 273.16), (w0 + i0) / 2);
  // the blend meets both laws at its ends
  EXPECT_NEAR(korvel::zoneSaturationPressure(&sd, 2, 274.16 - 1e-9), pw, 1e-6);
  EXPECT_NEAR(korvel::zoneSaturationPressure(&sd, 2, 272.16 + 1e-9), pi, 1e-6);
}

// One zone with its layout, arrays and call context. The member order matters: L is declared first
// because a and u are built from it. ctx holds pointers to sd and to the data of scratch, so a
// copied fixture would still point into the original. The context starts with changed parameters,
// which makes the first call choose its flow directions.
struct ZoneAirFixture {
  explicit ZoneAirFixture(int N, int k) : L(N), a(L), scratch(8, -1.0), u(korvel::zoneAirDynamicsUnit(L, k, 2)) {
    QINGetFunctionData(&sd);
    ctx = {&sd, scratch.data(), true};
  }
  korvel::DynamicsArrays view() { return a.view(); }
  Layout L;
  Arrays a;
  std::vector<double> scratch;
  StackData sd;
  korvel::ZoneAirDynamicsUnit u;
  korvel::ZoneAirContext ctx;
};

TEST(ZoneAir, HumidityWithoutSourcesOrFlowsIsStill) {
  ZoneAirFixture f(3, 2);
  f.a.W[f.u.T] = 293.15;
  f.a.W[f.u.T + 1] = 0.007;
  korvel::DynamicsArrays v = f.view();
  korvel::zoneHumidity(f.u, v, f.ctx);
  EXPECT_EQ(f.a.F[f.u.x], 0.0);
  EXPECT_EQ(f.a.F[f.u.x + 3], 0.0);
  EXPECT_EQ(*f.sd.mcallNameTop, nullptr);
  const double phi = f.a.W[f.u.T + 28];
  // The pressure ratio is 700 / 2338.8 = 0.299, and divided by 0.6246 it gives a relative humidity
  // of about 0.479. The wide tolerance allows for the rounded saturation pressure of 2338.8 Pa.
  EXPECT_NEAR(phi, 0.007 * 100000 / 2338.8 / (0.007 + 0.6219647130774989 * 0.993), 2e-3);
  // a store, a source and an inflow of outdoor air
  f.a.X[f.u.x] = 0.02;
  f.a.DP[f.u.sources[3]] = 1e-6;
  f.a.W[f.u.pathFlow[0]] = 0.01;
  f.a.W[f.u.pathFlow[1]] = -0.01;
  f.a.W[f.u.outdoorHumidity] = 0.003;
  korvel::zoneHumidity(f.u, v, f.ctx);
  // With phi near 0.479 the release factor is on its straight part, so 1 - phi holds exactly.
  // About 0.52 of the store is released, which the store loses and the air gains.
  const double r = 1 - phi;
  EXPECT_EQ(f.a.F[f.u.x], -r * 0.02);
  // Each path carries the humidity of the side it comes from: 0.01 brings in outdoor air at 0.003,
  // while -0.01 takes out zone air at 0.007. Together that is a loss of 0.00004.
  EXPECT_EQ(f.a.W[f.u.T + 44], 0.01 * 0.003);
  EXPECT_EQ(f.a.W[f.u.T + 45], -0.01 * 0.007);
  EXPECT_EQ(f.a.F[f.u.x + 3], (r * 0.02 + 1e-6) + (0.01 * 0.003 + -0.01 * 0.007));
  // the selectors keep their directions until the parameters change
  f.ctx.parametersChanged = false;
  // The flow now runs inwards but still carries the zone's 0.007, the side chosen when it was
  // negative. Only the next call with changed parameters switches it to the path humidity of
  // 0.005.
  f.a.W[f.u.pathFlow[1]] = 0.01;
  korvel::zoneHumidity(f.u, v, f.ctx);
  EXPECT_EQ(f.a.W[f.u.T + 45], 0.01 * 0.007);
  f.ctx.parametersChanged = true;
  f.a.DP[f.u.pathHumidityDp] = 0.005;
  korvel::zoneHumidity(f.u, v, f.ctx);
  EXPECT_EQ(f.a.W[f.u.T + 45], 0.01 * 0.005);
}

// A zero composition divisor reports the quotient by the head of its
// source text, cut at the limit (for a two-digit zone inside the head).
TEST(ZoneAir, HumidityQuotientOverAZeroDivisor) {
  // The name of zone 10 is one character longer at each occurrence, so the cut falls at an earlier
  // point of the expression than for zone 7.
  for (int k : {7, 10}) {
    ZoneAirFixture f(10, k);
    f.a.W[f.u.T] = 293.15;
    f.a.W[f.u.T + 1] = -1.6452557065261597;  // x + 0.6219647130774989*(1 - x) == 0
    korvel::DynamicsArrays v = f.view();
    qtest::clearSink();
    EXPECT_TRUE(qtest::raises([&] { korvel::zoneHumidity(f.u, v, f.ctx); })) << k;
    const std::string p = "building.zone_habitable_" + std::to_string(k) + ".airvolume.";
    const std::string head = "100000*" + p + "x[1]/smooth(1, smooth(1, (if noEvent(" + p +
                             "T[1]-273.16 > 1.0) then smooth(99, 611.657*exp(17.2799-4102.99/(" + p +
                             "T[1]-35.719))) else (if noEvent(" + p +
                             "T[1]-273.16 < -1.0) then BuildingSystems.Utilities.Psychrometrics.Functions."
                             "sublimationPressureIce(" +
                             p + "T[1]) else 0.25*((building";
    // The stored text is 400 characters long in total: 397 of the source and the three dots.
    const std::string stored = head.substr(0, 397) + "...";
    const std::string den = p + "x[1]+0.6219647130774989*(1-" + p + "x[1])";
    EXPECT_NE(errorMessage().find("(" + stored + ") / (" + den + ")"), std::string::npos) << errorMessage();
  }
}

// F of the air energy is the air-path enthalpy flow plus the radiator's
// convective output minus the flows into the surfaces (coefficient 0).
TEST(ZoneAir, EnergyBalance) {
  for (int N : {10, 3, 1}) {
    // Zone 1 has its own offsets and the top zone uses the regular ones. With one floor both are
    // the same zone, which is simply tested twice.
    for (int k : {1, N}) {
      ZoneAirFixture f(N, k);
      double* W = f.a.W.data();
      W[f.u.T] = 294.0;
      // Offset 20 is the enthalpy of the zone air, carried away by the outflow.
      W[f.u.T + 20] = 40000.0;
      W[f.u.outdoorTemperature] = 268.15;
      W[f.u.outdoorHumidity] = 0.002;
      W[f.u.pathFlow[0]] = 0.02;
      W[f.u.pathFlow[1]] = -0.02;
      double rad = 0.0, surf = 0.0;
      // Heat leaving the radiator is negative in its own volumes: -40 to -44 adds up to -210,
      // which reaches the air as +210.
      for (int e = 0; e < 5; ++e) rad += (W[f.u.radiatorConvective + e] = -40.0 - e);
      // The surface flows lie directly before the zone temperature, so their start depends on how
      // many surfaces the zone has.
      for (int p = 0; p < f.u.surfaces; ++p) surf += (W[f.u.T - f.u.surfaces + p] = 10.0 + p);
      korvel::DynamicsArrays v = f.view();
      korvel::zoneAirEnergy(f.u, v, f.ctx);
      // Enthalpy of moist air at -5 degC: -5019.94 for the dry share and 4983.43 for the vapour,
      // about -36.5 J/kg together. With the outflow, H becomes -0.73 - 800 = -800.73 W.
      const double ho = 1006 * (268.15 - 273.15) * (1 - 0.002) + (2501014.5 + 1860 * (268.15 - 273.15)) * 0.002;
      const double H = 0.02 * ho + -0.02 * 40000.0;
      EXPECT_NEAR(f.a.F[f.u.x + 1], H + (-rad) - surf, 1e-9) << N << " " << k;
      // the convective output: T + 29, zone 1's T + 30
      EXPECT_EQ(W[f.u.T + (k == 1 ? 30 : 29)], -rad) << N << " " << k;
    }
  }
}

// ---- radiator ------------------------------------------------------------------

const int kRadiatorSeeds[5] = {10, 11, 12, 13, 14};

TEST(Radiator, TenFloorPositions) {
  const Layout L(10);
  // From radiator 2 on the blocks are 186 apart and the states 12, but the first steps are 188 and
  // 11. Radiator 1 therefore does not fit the regular rule.
  const int B[5] = {33481, 33669, 33855, 34041, 34227};
  const int x[5] = {307, 318, 330, 342, 354};
  for (int k = 1; k <= 5; ++k) {
    const korvel::RadiatorUnit u = korvel::radiatorUnit(L, k, 0, kRadiatorSeeds);
    EXPECT_EQ(u.T[0], B[k - 1]) << k;
    EXPECT_EQ(u.x, x[k - 1]) << k;
    EXPECT_EQ(u.UAEle, 17680 + 1153 * (k - 1)) << k;
    EXPECT_EQ(u.fraRadDp, 1808 + 105 * (k - 1)) << k;
    EXPECT_EQ(u.nDp, 1809 + 105 * (k - 1)) << k;
    // Volumes are 59 apart and radiators 1153: volume 3 of radiator 2 has its mass at 17409 + 1153
    // + 118 = 18680.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(u.mass[i - 1], 17409 + 1153 * (k - 1) + 59 * (i - 1)) << k;
  }
  const korvel::RadiatorUnit r2 = korvel::radiatorUnit(L, 2, 0, kRadiatorSeeds);
  const int b = 33669;
  EXPECT_EQ(r2.T[4], b + 39);
  // The enthalpies of the first and the last volume lie before the block start and the inner ones
  // after it, so h has no constant stride.
  EXPECT_EQ(r2.h[0], b - 12);
  EXPECT_EQ(r2.h[2], b + 16);
  EXPECT_EQ(r2.h[4], b - 10);
  EXPECT_EQ(r2.volT[3], b + 27);
  EXPECT_EQ(r2.volT[4], b + 36);
  EXPECT_EQ(r2.Q[1], b + 9);
  EXPECT_EQ(r2.Q[4], b + 38);
  EXPECT_EQ(r2.H[4], b + 42);
  // Qcon starts at b + 65 = 33734, the same element that zoneAirDynamicsUnit gives as
  // radiatorConvective for zone 2. The two units must agree, since the zone balance sums these
  // entries.
  EXPECT_EQ(r2.Qcon + 2, b + 67);
  EXPECT_EQ(r2.Qrad + 4, b + 74);
  EXPECT_EQ(r2.massFlow, b - 14);
  EXPECT_EQ(r2.pressure, b - 11);
  // This is the temperature position of zone 2, and the convective flow 30960 is its offset 29,
  // the place where the zone balance also puts the radiator's output.
  EXPECT_EQ(r2.airT, 30931);
  EXPECT_EQ(r2.radiantT, 30874);
  EXPECT_EQ(r2.radiantFlow, 30896);
  EXPECT_EQ(r2.convectiveFlow, 30960);
  EXPECT_EQ(r2.valveH, 33747);
  EXPECT_EQ(r2.pipeH, 33814);
  const korvel::RadiatorUnit r1 = korvel::radiatorUnit(L, 1, 0, kRadiatorSeeds);
  EXPECT_EQ(r1.airT, 30794);
  EXPECT_EQ(r1.radiantT, 30729);
  EXPECT_EQ(r1.radiantFlow, 30754);
  // Unlike the block start, the pipe enthalpy keeps its step of 186 from radiator 1 on: 33628 +
  // 4*186 = 34372 for radiator 5.
  EXPECT_EQ(r1.pipeH, 33628);
  EXPECT_EQ(korvel::radiatorUnit(L, 3, 0, kRadiatorSeeds).radiantT, 31010);
  EXPECT_EQ(korvel::radiatorUnit(L, 3, 0, kRadiatorSeeds).radiantFlow, 31032);
  EXPECT_EQ(korvel::radiatorUnit(L, 5, 0, kRadiatorSeeds).pipeH, 34372);
}

// One radiator with equal volumes and typical parameters. L has to be declared before a and u,
// which are built from it, and block.layout points to the fixture's own L, so the fixture must not
// be copied. temperatures() has to run before balances(), which works with the temperatures and
// enthalpies it leaves in W.
struct RadiatorFixture {
  RadiatorFixture(int N, int k) : L(N), a(L), scratch(4, -1.0), u(korvel::radiatorUnit(L, k, 1, kRadiatorSeeds)) {
    QINGetFunctionData(&sd);
    block.layout = &L;
    for (int i = 0; i < 5; ++i) {
      a.W[u.mass[i]] = 2.0;
      // The heat capacity of the dry mass. It counts only once offset 7 is set as well, which
      // TemperatureRoundTrip does in its second half.
      a.W[u.mass[i] + 4] = 500.0;
    }
    a.W[u.UAEle] = 3.0;
    a.DP[u.fraRadDp] = 0.35;
    a.DP[u.nDp] = 1.3;
    a.W[u.pressure] = 300000.0;
  }
  void temperatures() {
    korvel::DynamicsArrays v = a.view();
    for (int i = 1; i <= 5; ++i) korvel::radiatorTemperature(block, u, i, v);
  }
  void balances() {
    korvel::DynamicsArrays v = a.view();
    // The flow flags go into scratch and have to be there before the volume balances read them.
    // The convective output comes last, once the flows of the volumes are known.
    korvel::radiatorRadiantFlows(u, v, &sd);
    korvel::radiatorFlowFlags(u, v, scratch.data());
    for (int i : {2, 3, 4, 5, 1}) korvel::radiatorVolumeBalance(u, i, v, scratch.data(), &sd);
    korvel::radiatorConvectiveOutput(u, v);
  }
  Layout L;
  Arrays a;
  std::vector<double> scratch;
  StackData sd;
  korvel::Block block{};
  korvel::RadiatorUnit u;
};

TEST(Radiator, TemperatureRoundTrip) {
  RadiatorFixture f(3, 2);
  const double T0[5] = {333.15, 330.0, 320.0, 310.0, 300.0};
  // The state is internal energy relative to 273.15 K. For 333.15 K it is 4184 * 2 * 60 = 502080
  // J, and the specific enthalpy is 4184 * 60 = 251040 J/kg.
  for (int i = 0; i < 5; ++i) f.a.X[f.u.x + i] = 4184 * 2.0 * (T0[i] - 273.15);
  f.temperatures();
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(f.a.W[f.u.T[i]], T0[i], 1e-10) << i;
    EXPECT_NEAR(f.a.W[f.u.h[i]], 4184 * (T0[i] - 273.15), 1e-6) << i;
    EXPECT_NEAR(f.a.W[f.u.volT[i]], T0[i], 1e-10) << i;
  }
  // The same energy now also heats 500 J/K of dry mass, so the first volume falls to 273.15 +
  // 502080 / 8868 = 329.77 K.
  for (int i = 0; i < 5; ++i) f.a.W[f.u.mass[i] + 7] = 1.0;  // the dry mass shares the energy
  f.temperatures();
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(f.a.W[f.u.T[i]], 273.15 + 4184 * 2.0 * (T0[i] - 273.15) / (4184 * 2.0 + 500.0), 1e-10) << i;
}

// sinkHas() searches what has been captured, so a message left by another test could satisfy a
// check.
class RadiatorErrors : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

TEST_F(RadiatorErrors, MediumChecks) {
  RadiatorFixture f(10, 2);
  korvel::DynamicsArrays v = f.a.view();
  // Sets the energy of the first volume so that its temperature comes out as T, for a mass of 2 kg
  // without dry mass.
  auto at = [&](double T) { f.a.X[f.u.x] = 4184 * 2.0 * (T - 273.15); };
  at(272.15);
  EXPECT_FALSE(qtest::raises([&] { korvel::radiatorTemperature(f.block, f.u, 1, v); }));
  // The upper limit itself, 403.15 K, is still accepted, and so is a pressure of exactly zero.
  // Only 403.2 K and a negative pressure raise.
  at(403.15);
  EXPECT_FALSE(qtest::raises([&] { korvel::radiatorTemperature(f.block, f.u, 1, v); }));
  f.a.W[f.u.pressure] = 0.0;
  EXPECT_FALSE(qtest::raises([&] { korvel::radiatorTemperature(f.block, f.u, 1, v); }));
  at(403.2);
  f.a.W[f.u.pressure] = 300000.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::radiatorTemperature(f.block, f.u, 1, v); }));
  EXPECT_TRUE(qtest::sinkHas("In ApplicationKorvel10FloorsBoiler.Radiators[2].radiator.vol[1].dynBal.medium: "
                             "Temperature T = 403.2 K exceeded its maximum allowed value of 130 degC (403.15 Kelvin)"))
      << qtest::sinkText();
  qtest::clearSink();
  // The temperature goes back into its range first, so that the pressure is the only reason to
  // raise.
  at(300.0);
  f.a.W[f.u.pressure] = -1.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::radiatorTemperature(f.block, f.u, 1, v); }));
  EXPECT_TRUE(qtest::sinkHas("Pressure (= -1 Pa) of medium \"Buildings.Media.Water\" is negative\n(Temperature = 300 K)"))
      << qtest::sinkText();
  // a volume without mass or dry mass
  qtest::clearSink();
  f.a.W[f.u.pressure] = 0.0;
  // Index 3 is volume 4. Its dry mass is not switched on, so with no water the heat capacity in
  // the divisor is zero, and the temperature comes from last, here 301 K.
  f.a.W[f.u.mass[3]] = 0.0;
  f.a.last[kRadiatorSeeds[3]] = 301.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::radiatorTemperature(f.block, f.u, 4, v); }));
  EXPECT_EQ(f.a.W[f.u.T[3]], 301.0);
  EXPECT_TRUE(qtest::sinkHas("for Radiators[2].radiator.vol[4].dynBal.medium.T = ( -(Radiators[2].radiator.vol[4]."
                             "dynBal.U-(if Radiators[2].radiator.vol[4].dynBal.computeCSen then (-273.15)*"))
      << qtest::sinkText();
}

// Upwind enthalpies for both flow directions; with no flow each derivative
// is the heat the volume takes.
TEST(Radiator, UpwindAndBalance) {
  RadiatorFixture f(3, 3);
  const double T0[5] = {340.0, 335.0, 330.0, 325.0, 320.0};
  for (int i = 0; i < 5; ++i) f.a.X[f.u.x + i] = 4184 * 2.0 * (T0[i] - 273.15);
  f.temperatures();
  double* W = f.a.W.data();
  W[f.u.airT] = 293.15;
  W[f.u.radiantT] = 291.0;
  W[f.u.valveH] = 4184 * (345.0 - 273.15);
  W[f.u.pipeH] = 4184 * (310.0 - 273.15);
  // Forward, backward and standing water. The temperatures stay as they are, so only the choice of
  // the upstream enthalpy differs between the runs.
  for (double m : {0.0033, -0.0033, 0.0}) {
    W[f.u.massFlow] = m;
    f.balances();
    double sumF = 0.0, heat = 0.0;
    for (int i = 0; i < 5; ++i) {
      sumF += f.a.F[f.u.x + i];
      // Heat given off is negative for the volume, while the flows handed to the room are
      // positive, hence the opposite signs checked below.
      heat += W[f.u.Qcon + i] + W[f.u.Qrad + i];
      EXPECT_LT(W[f.u.Qcon + i], 0.0);
      EXPECT_LT(W[f.u.Qrad + i], 0.0);
    }
    EXPECT_GT(W[f.u.convectiveFlow], 0.0);
    EXPECT_GT(W[f.u.radiantFlow], 0.0);
    // Forward flow enters from the valve and leaves with the last volume's enthalpy. Backward flow
    // enters from the pipe and leaves with the first one's.
    const double hIn = m >= 0 ? W[f.u.valveH] : W[f.u.pipeH];
    const double hOut = m >= 0 ? W[f.u.h[4]] : W[f.u.h[0]];
    // Flows between neighbouring volumes cancel, so only inlet and outlet remain. Forward this is
    // 0.0033 * 4184 * (345 - 320) = 345.18 W, backward 0.0033 * 4184 * (310 - 340) = -414.22 W,
    // each plus the heat given off.
    EXPECT_NEAR(sumF, fabs(m) * (hIn - hOut) + heat, 1e-9) << m;
    // Volume 3 receives water from volume 2 through its first port, or from volume 4 through its
    // second. The second port's flow is counted into the volume, which explains the minus sign for
    // a negative m.
    if (m > 0) EXPECT_EQ(W[f.u.H[2] + 1], m * W[f.u.h[1]]);
    if (m < 0) EXPECT_EQ(W[f.u.H[2] + 2], -m * W[f.u.h[3]]);
    if (m == 0)
      for (int i = 0; i < 5; ++i) EXPECT_EQ(f.a.F[f.u.x + i], W[f.u.Q[i]]);
  }
}

// Inlet at 343.15 K and 0.0033 kg/s into a room at 293.15 K, integrated to
// the steady state: the water cools along the chain and the enthalpy drop
// equals the heat released.
TEST(Radiator, SteadyStateHarness) {
  RadiatorFixture f(1, 1);
  double* W = f.a.W.data();
  W[f.u.airT] = W[f.u.radiantT] = 293.15;
  W[f.u.valveH] = 4184 * (343.15 - 273.15);
  W[f.u.pipeH] = 4184 * (293.15 - 273.15);
  W[f.u.massFlow] = 0.0033;
  for (int i = 0; i < 5; ++i) f.a.X[f.u.x + i] = 4184 * 2.0 * (300.0 - 273.15);
  // Explicit steps of 2 s cover 40000 s. The 10 kg of water are renewed in about 3030 s, so they
  // are replaced some thirteen times before the steady state is checked. The temperatures are
  // refreshed first in each step, because the balances depend on them.
  for (int step = 0; step < 20000; ++step) {
    f.temperatures();
    f.balances();
    for (int i = 0; i < 5; ++i) f.a.X[f.u.x + i] += 2.0 * f.a.F[f.u.x + i];
  }
  // The last step has moved the states once more, so temperatures and flows are worked out again
  // to belong together.
  f.temperatures();
  f.balances();
  // Starting with the inlet temperature means the first volume is also checked, against the water
  // entering it.
  double prev = 343.15, released = 0.0;
  for (int i = 0; i < 5; ++i) {
    const double T = W[f.u.T[i]];
    EXPECT_LT(T, prev) << i;
    prev = T;
    released -= W[f.u.Qcon + i] + W[f.u.Qrad + i];
  }
  EXPECT_GT(prev, 293.15);
  EXPECT_NEAR(0.0033 * 4184 * (343.15 - W[f.u.T[4]]), released, 1e-6 * released);
}

// ---- exterior surface ----------------------------------------------------------

TEST(ExteriorSurface, TenFloorPositions) {
  const Layout L(10);
  struct Row {
    int e, A, G, Tn, eps;
  };
  // The node is the outermost state of the construction. Surface 5 is wall 4 of floor 1, whose
  // chain starts at state 61, so its node is 65, and its conductance is the second one of layer 5,
  // 7164 + 56 + 7 = 7227. Surface 6 is the window with its single state 66.
  const Row rows[] = {{1, 16962, 6491, 45, 327},   {6, 16985, 7319, 66, 448},   {5, 16978, 7227, 65, 426},
                      {4, 16974, 7038, 60, 401},   {2, 16966, 6660, 50, 351},   {7, 16990, 7700, 76, 493},
                      {11, 17009, 8359, 92, 590},  {17, 17038, 9780, 128, 777}, {26, 17081, 11479, 170, 1016},
                      {25, 17074, 11387, 169, 994}};
  for (const Row& r : rows) {
    const korvel::ExteriorDynamicsUnit u = korvel::exteriorDynamicsUnit(L, r.e, 0, 1, 2);
    EXPECT_EQ(u.T, 32876 + 8 * r.e) << r.e;
    EXPECT_EQ(u.triple, 33297 + 3 * r.e) << r.e;
    EXPECT_EQ(u.alpha, 30433 + 3 * r.e) << r.e;
    EXPECT_EQ(u.Qcond, 30588 + 2 * r.e) << r.e;
    EXPECT_EQ(u.area, r.A) << r.e;
    EXPECT_EQ(u.conductance, r.G) << r.e;
    EXPECT_EQ(u.node, r.Tn) << r.e;
    EXPECT_EQ(u.emissivityDp, r.eps) << r.e;
    // The wind parameters and the three weather values are shared, so they have the same position
    // for each surface.
    EXPECT_EQ(u.windDp, 2930) << r.e;
    EXPECT_EQ(u.TAirRef, 35572) << r.e;
    EXPECT_EQ(u.vWindRef, 35679) << r.e;
    EXPECT_EQ(u.TSky, 35682) << r.e;
  }
}

// One exterior surface in steady weather. The four wind entries in DP are the reference height of
// the wind, the exponent, the reference height of the air temperature and its drop per metre. The
// entry after the area is the surface's mean height. L comes first, since the other members are
// built from it.
struct ExteriorFixture {
  ExteriorFixture(int N, int e) : L(N), a(L), scratch(4, 0.0), u(korvel::exteriorDynamicsUnit(L, e, 0, 1, 2)) {
    a.DP[u.windDp] = 10.0;
    a.DP[u.windDp + 1] = 0.32;
    a.DP[u.windDp + 2] = 2.0;
    a.DP[u.windDp + 3] = 0.0065;
    a.DP[u.emissivityDp] = 0.9;
    a.W[u.area] = 12.0;
    a.W[u.area + 1] = 4.5;
    a.W[u.conductance] = 30.0;
    a.W[u.TAirRef] = 275.0;
    a.W[u.vWindRef] = 3.0;
    a.W[u.TSky] = 260.0;
  }
  Layout L;
  Arrays a;
  std::vector<double> scratch;
  korvel::ExteriorDynamicsUnit u;
};

TEST(ExteriorSurface, WindConvectionAndAirAtHeight) {
  ExteriorFixture f(3, 4);
  korvel::DynamicsArrays v = f.a.view();
  // Leaves the reciprocal of the wind's reference height in scratch[0] for exteriorSurfaceTerms,
  // which therefore runs second.
  korvel::exteriorSurfaceParameterTerms(f.u, v, f.scratch.data(), true);
  korvel::exteriorSurfaceTerms(f.u, v, f.scratch.data());
  EXPECT_EQ(f.scratch[0], 0.1);
  // At 4.5 m the wind is 3 * 0.45^0.32, about 2.32 m/s, which gives a coefficient of about 12.95.
  // The air is 2.5 * 0.0065 K colder than at its reference height, 274.98375 K.
  EXPECT_EQ(f.a.W[f.u.triple + 2], 3.0 * pow(4.5 * 0.1, 0.32));
  EXPECT_EQ(f.a.W[f.u.alpha], f.a.W[f.u.triple + 2] * 4.8 + 1.8);
  EXPECT_EQ(f.a.W[f.u.triple], 275.0 - (4.5 - 2.0) * 0.0065);
  // no height, or a negative ratio: no wind
  for (double z : {0.0, -3.0}) {
    f.a.W[f.u.area + 1] = z;
    // Even without a parameter change the height ratio is formed anew, so the new height takes
    // effect. Only the reciprocal is kept.
    korvel::exteriorSurfaceParameterTerms(f.u, v, f.scratch.data(), false);
    korvel::exteriorSurfaceTerms(f.u, v, f.scratch.data());
    EXPECT_EQ(f.a.W[f.u.alpha], 1.8) << z;
  }
  // P = 0: the reference wind itself
  f.a.W[f.u.area + 1] = 4.5;
  f.a.DP[f.u.windDp + 1] = 0.0;
  korvel::exteriorSurfaceParameterTerms(f.u, v, f.scratch.data(), false);
  korvel::exteriorSurfaceTerms(f.u, v, f.scratch.data());
  EXPECT_EQ(f.a.W[f.u.triple + 2], 3.0);
  // the reciprocal stays until the next parameter change
  f.a.DP[f.u.windDp] = 5.0;
  korvel::exteriorSurfaceParameterTerms(f.u, v, f.scratch.data(), false);
  // A fresh reciprocal would be 0.2.
  EXPECT_EQ(f.scratch[0], 0.1);
  // zMean = zRefTAir: the reference temperature
  f.a.W[f.u.area + 1] = 2.0;
  korvel::exteriorSurfaceTerms(f.u, v, f.scratch.data());
  EXPECT_EQ(f.a.W[f.u.triple], 275.0);
}

class ExteriorErrors : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

TEST_F(ExteriorErrors, ZeroReferenceHeightAndPowerOfZero) {
  ExteriorFixture f(10, 1);
  korvel::DynamicsArrays v = f.a.view();
  f.a.DP[f.u.windDp] = 0.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::exteriorSurfaceParameterTerms(f.u, v, f.scratch.data(), true); }));
  EXPECT_EQ(errorMessage(), "\nModel error - division by zero: (1.0) / (ambience.zRefvWind) = (1) / (0)\n");
  qtest::clearSink();
  // scratch[1] holds the clamped height ratio, the base of the power. Zero with a negative
  // exponent has no finite result, so the power has to raise.
  f.scratch[1] = 0.0;
  f.a.DP[f.u.windDp + 1] = -0.5;
  EXPECT_TRUE(qtest::raises([&] { korvel::exteriorSurfaceTerms(f.u, v, f.scratch.data()); }));
  EXPECT_TRUE(qtest::sinkHas("(max(0.0, ambience.toSurfacePorts[1].zMean/ambience.zRefvWind)\n"
                             "BuildingSystems.Buildings.Functions.vWind(ambience.vWindRef, "
                             "ambience.toSurfacePorts[1].zMean, ambience.zRefvWind, ambience.P)) ^ (ambience.P)"))
      << qtest::sinkText();
}

// The balance closes at a common temperature, flows sum to zero at the
// root, and the analytic derivative matches a difference quotient.
TEST(ExteriorSurface, ResidualAndJacobian) {
  for (int e : {1, 5, 6, 17}) {
    ExteriorFixture f(10, e);
    korvel::DynamicsArrays v = f.a.view();
    korvel::exteriorSurfaceParameterTerms(f.u, v, f.scratch.data(), true);
    korvel::exteriorSurfaceTerms(f.u, v, f.scratch.data());
    // The air temperature at this height. With sky, node and face set to it and no sun, each flow
    // is zero by itself, so the residual can be compared exactly.
    const double T = f.a.W[f.u.triple];
    f.a.W[f.u.TSky] = T;
    f.a.X[f.u.node] = T;
    f.a.W[f.u.T] = T;
    f.a.W[f.u.T + 2] = 0.0;
    EXPECT_EQ(korvel::exteriorSurfaceResidual(f.u, v), 0.0) << e;
    // Newton to the root with a warm outer node and sun on opaque faces
    f.a.W[f.u.TSky] = 255.0;
    f.a.X[f.u.node] = 285.0;
    // The balance of a window leaves out the solar entry, so opaque faces alone get sun here and
    // in the sum below.
    f.a.W[f.u.T + 2] = f.u.window ? 0.0 : 150.0;
    for (int it = 0; it < 20; ++it)
      f.a.W[f.u.T] -= korvel::exteriorSurfaceResidual(f.u, v) / korvel::exteriorSurfaceJacobian(f.u, v, f.scratch.data());
    // This call also refreshes the flows in W for the final temperature, and the checks that
    // follow read them.
    EXPECT_NEAR(korvel::exteriorSurfaceResidual(f.u, v), 0.0, 1e-9) << e;
    const double* W = f.a.W.data();
    EXPECT_GT(W[f.u.Qcond], 0.0) << e;  // the warmer node feeds the face
    const double sum = W[f.u.triple + 1] + (f.u.window ? 0.0 : W[f.u.T + 2]) + W[f.u.T + 1] + W[f.u.Qcond];
    EXPECT_NEAR(sum, 0.0, 1e-9) << e;
    const double h = 1e-4, T0 = f.a.W[f.u.T];
    const double J = korvel::exteriorSurfaceJacobian(f.u, v, f.scratch.data());
    // The derivative of the radiation term needs the cube of the face temperature, and the
    // Jacobian leaves it in scratch[2].
    EXPECT_EQ(f.scratch[2], pow(T0, 3));
    // A central difference over 0.0001 K on either side. The residual reads the face temperature
    // from W, so it is moved there between the calls.
    f.a.W[f.u.T] = T0 + h;
    const double rp = korvel::exteriorSurfaceResidual(f.u, v);
    f.a.W[f.u.T] = T0 - h;
    const double rm = korvel::exteriorSurfaceResidual(f.u, v);
    EXPECT_NEAR(J, (rp - rm) / (2 * h), 1e-6 * fabs(J)) << e;
  }
}

TEST(ExteriorSurface, HomotopyInputOrders) {
  const Layout L(10);
  Arrays a(L);
  korvel::DynamicsArrays v = a.view();
  struct Case {
    int e;
    int n;
  };
  for (const Case c : {Case{1, 5}, Case{5, 5}, Case{6, 4}}) {
    const korvel::ExteriorDynamicsUnit u = korvel::exteriorDynamicsUnit(L, c.e, 0, 1, 2);
    // Each input gets its own number, so the list that comes back shows the order directly.
    a.W[u.TSky] = 1;
    a.W[u.alpha] = 2;
    a.W[u.triple] = 3;
    a.W[u.T + 2] = 4;
    a.X[u.node] = 5;
    double values[8];
    ASSERT_EQ(korvel::exteriorSurfaceInputs(u, v, values, 0), c.n);
    const std::vector<double> got(values, values + c.n);
    // The door puts the node second, the wall puts it last, and the window also has it last but
    // leaves out the sun, which makes its list one shorter.
    const std::vector<double> want = c.e == 1 ? std::vector<double>{1, 5, 2, 3, 4}
                                     : c.e == 6 ? std::vector<double>{1, 2, 3, 5}
                                                : std::vector<double>{1, 2, 3, 4, 5};
    EXPECT_EQ(got, want) << c.e;
    // With 1 as the last argument the copy runs the other way, from values back into the arrays.
    for (int i = 0; i < c.n; ++i) values[i] = 10 + i;
    korvel::exteriorSurfaceInputs(u, v, values, 1);
    EXPECT_EQ(a.W[u.TSky], 10) << c.e;
    EXPECT_EQ(korvel::exteriorSurfaceInputCount(u), c.n) << c.e;
  }
}

// The powers one solve keeps follow every change of the face or sky
// temperature (a blended input included) and leave the same bits as the
// plain residual, -0.0 and NaN as well.
TEST(ExteriorSurface, KeptPowersFollowTheirArguments) {
  ExteriorFixture f(10, 17);
  korvel::DynamicsArrays v = f.a.view();
  korvel::exteriorSurfaceParameterTerms(f.u, v, f.scratch.data(), true);
  korvel::exteriorSurfaceTerms(f.u, v, f.scratch.data());
  korvel::ExteriorFourthPowers kept{};
  struct Point {
    double T, sky;
  };
  const double nan = ::nan("");
  // The points cover a repeated pair, a change of only the face or only the sky, both signs of
  // zero, and NaN on either side. The final pair shows that ordinary values work again after a
  // NaN, which never compares equal to a remembered argument.
  for (const Point p :
       {Point{280.0, 255.0}, Point{280.0, 255.0}, Point{281.5, 255.0}, Point{281.5, 250.0}, Point{280.0, 250.0},
        Point{0.0, -0.0}, Point{-0.0, 0.0}, Point{nan, 255.0}, Point{280.0, nan}, Point{280.0, 255.0}}) {
    f.a.W[f.u.T] = p.T;
    f.a.W[f.u.TSky] = p.sky;
    const double r = korvel::exteriorSurfaceResidual(f.u, v, kept);
    // Both results are saved before the plain residual runs, because it writes the same flow entry
    // in W.
    const double q = f.a.W[f.u.T + 1];
    const double want = korvel::exteriorSurfaceResidual(f.u, v);
    // Bytes are compared because == treats -0.0 and 0.0 as equal and a NaN as different from
    // itself.
    EXPECT_EQ(memcmp(&r, &want, sizeof r), 0) << p.T << " " << p.sky;
    EXPECT_EQ(memcmp(&q, &f.a.W[f.u.T + 1], sizeof q), 0) << p.T << " " << p.sky;
  }
}

// ---- solar irradiance ----------------------------------------------------------

TEST(Solar, TenFloorPositions) {
  const Layout L(10);
  struct Row {
    int e, record, absorptance, area;
  };
  // The records are 17 apart: surface 17 is at 35683 + 16*17 = 35955. The -1 entries of the window
  // skip the checks of absorptance and area.
  for (const Row& r : {Row{1, 35683, 325, 16962}, Row{2, 35700, 349, 16966}, Row{5, 35751, 424, 16978},
                       Row{17, 35955, 775, 17038}, Row{6, 35768, -1, -1}}) {
    const korvel::SolarUnit u = korvel::solarUnit(L, r.e, 6, 16, 0);
    EXPECT_EQ(u.record, r.record) << r.e;
    EXPECT_EQ(u.irradiance, 35574 + 2 * (r.e - 1)) << r.e;
    EXPECT_EQ(u.exterior, 32884 + 8 * (r.e - 1)) << r.e;
    EXPECT_EQ(u.orientation, 29916 + 9 * (r.e - 1)) << r.e;
    EXPECT_EQ(u.groundReflectance, 29914 + 9 * (r.e - 1)) << r.e;
    EXPECT_EQ(u.angleDegLDp, 2949 + r.e) << r.e;
    EXPECT_EQ(u.solarFactorU, r.e - 1) << r.e;
    if (r.absorptance > 0) {
      EXPECT_EQ(u.absorptanceDp, r.absorptance) << r.e;
      EXPECT_EQ(u.area, r.area) << r.e;
    }
    // The shared record is that of surface 6, which starts at 35768. Its entry 12, the sine of the
    // latitude, is used for all surfaces.
    EXPECT_EQ(u.firstRecord + 12, 35780) << r.e;
    EXPECT_EQ(u.directHorizontal, 35573) << r.e;
    EXPECT_EQ(u.diffuseHorizontal, 35678) << r.e;
    EXPECT_EQ(u.latitude, 36567) << r.e;
    EXPECT_EQ(u.longitude, 36568) << r.e;
    EXPECT_EQ(u.referenceLongitude, 36569) << r.e;
  }
}

// One surface with its weather and orientation. The control array U starts at 1, so the solar
// factor lets everything through until a test changes it. L has to stay the first member, because
// a, U and u are built from it.
struct SolarFixture {
  SolarFixture(int N, int e) : L(N), a(L), U(L.nu(), 1.0), scratch(4, 0.0), u(korvel::solarUnit(L, e, 6, 16, 1)) {
    QINGetFunctionData(&sd);
    a.W[u.latitude] = 52.5;
    a.W[u.longitude] = -13.4;
    a.W[u.referenceLongitude] = -13.4;
    a.W[u.groundReflectance] = 0.2;
    a.DP[u.absorptanceDp] = 0.4;
    a.W[u.area] = 10.0;
    tilt(90.0, 180.0);
  }
  // The orientation is stored as cosines first, then sines, with the azimuth before the tilt in
  // each pair. Both angles are given in degrees.
  void tilt(double til, double azi) {
    const double k = 0.017453292519943295;
    a.W[u.orientation] = cos(k * azi);
    a.W[u.orientation + 1] = cos(k * til);
    a.W[u.orientation + 2] = sin(k * azi);
    a.W[u.orientation + 3] = sin(k * til);
  }
  double run(double time) {
    korvel::DynamicsArrays v = a.view();
    // Only the first surface computes the latitude terms. For any other one, its day value has to
    // be evaluated beforehand, or the shared entries would still be zero.
    if (!u.first) korvel::solarDayValue(first(), v, time);  // the shared latitude terms
    const double x = korvel::solarDayValue(u, v, time);
    korvel::solarIrradiance(u, v, U.data(), time, floor(x), scratch.data(), &sd);
    return x;
  }
  korvel::SolarUnit first() const { return korvel::solarUnit(L, 6, 6, 6, 0); }
  Layout L;
  Arrays a;
  std::vector<double> U, scratch;
  StackData sd;
  korvel::SolarUnit u;
};

TEST(Solar, SunAtTimeZeroWithEqualLongitudes) {
  SolarFixture f(10, 6);
  const double x = f.run(0.0);
  const double* R = f.a.W.data() + f.u.record;
  EXPECT_EQ(R[9], 0.5);
  EXPECT_NEAR(R[5], -0.40229, 1e-5);
  EXPECT_NEAR(R[11], -3.1406, 1e-4);
  EXPECT_LT(x, 0.0);
  // The day value lies just below zero at time 0, so its floor is -1 and not 0. That makes the
  // solar hour wrap to 23.9477, late on the previous day, instead of going negative.
  EXPECT_EQ(floor(x), -1.0);
  EXPECT_NEAR(R[8], 23.9477, 1e-4);
  EXPECT_EQ(f.scratch[1], sin(R[5]));
  EXPECT_EQ(R[12], sin(0.017453292519943295 * 52.5));
  f.run(43200.0);
  EXPECT_LT(R[8], 12.0);
  EXPECT_GT(R[8], 11.9);
  // a later day
  f.run(14904000.0);
  // 14904000 s are 172.5 days, so the entry is 173. The tolerance of 0 demands the exact value.
  EXPECT_NEAR(R[9], 14904000.0 / 86400 + 0.5, 0);
  EXPECT_GT(R[5], 0.3);  // near the summer solstice
}

TEST(Solar, TiltedIrradianceAndSolarFactor) {
  SolarFixture f(3, 3);
  double* W = f.a.W.data();
  W[f.u.directHorizontal] = 400.0;
  W[f.u.diffuseHorizontal] = 100.0;
  // The same instant as the later day above, 172.5 days, so the sun is high.
  const double noon = 172 * 86400.0 + 12 * 3600.0;
  f.tilt(0.0, 0.0);  // horizontal: no ground-reflected part
  f.run(noon);
  const double* R = W + f.u.record;
  // A horizontal surface sees the whole sky and no ground, so the total is the 100 of diffuse
  // light plus the direct part.
  EXPECT_NEAR(R[1], 100.0 + W[f.u.irradiance], 1e-12);
  EXPECT_NEAR(W[f.u.irradiance + 1], 100.0, 1e-12);
  EXPECT_LE(R[7], 1367 - 0.0001);
  f.tilt(90.0, 0.0);  // vertical
  f.run(noon);
  // A vertical surface sees half of each: 0.5 * 0.2 * (400 + 100) = 50 from the ground and 0.5 *
  // 100 = 50 from the sky, plus the direct part.
  EXPECT_NEAR(R[1], 0.5 * 0.2 * 500.0 + (0.5 * 100.0 + W[f.u.irradiance]), 1e-9);
  // Absorbed heat in the surface's solar entry, the one that exteriorSurfaceResidual adds for
  // opaque faces: irradiance times the absorptance of 0.4 and the area of 10.
  EXPECT_EQ(W[f.u.exterior + 2], (W[f.u.exterior + 3] + W[f.u.exterior + 4]) * 0.4 * 10.0);
  const double direct = W[f.u.irradiance];
  // The solar factor acts only on what is handed to the surface. The irradiance on the tilted
  // plane itself stays unchanged.
  f.U[f.u.solarFactorU] = 0.0;
  f.run(noon);
  EXPECT_EQ(W[f.u.exterior + 3], 0.0);
  EXPECT_EQ(W[f.u.exterior + 4], 0.0);
  EXPECT_EQ(W[f.u.exterior + 2], 0.0);
  EXPECT_EQ(W[f.u.irradiance], direct);
  // no direct horizontal irradiance: no direct part anywhere
  W[f.u.directHorizontal] = 0.0;
  f.run(noon);
  EXPECT_LT(W[f.u.irradiance], 1e-6);
  // a window ends with its incidence angle inside (0, 90) degrees
  SolarFixture w(3, 6);
  w.a.W[w.u.directHorizontal] = 400.0;
  w.run(noon);
  // This entry is the angle that windowTransmission reads. For the window of floor 1 it lies at
  // 32924 + 5, the third value from the irradiance position 32927.
  EXPECT_GT(w.a.W[w.u.exterior + 5], 0.0);
  EXPECT_LT(w.a.W[w.u.exterior + 5], 90.0);
  EXPECT_EQ(w.a.W[w.u.exterior + 5], acos(w.a.W[w.u.record + 3]) * 57.29577951308232);
}

}  // namespace
