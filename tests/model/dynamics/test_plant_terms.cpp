// Plant terms on fixture arrays with a bare instance record: the boiler at
// its start point, the loop's energy at the return end, the pump's volume
// flow, limiter and dead band.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "capture_logger.h"
#include "dynamics/plant_terms.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"
#include "sequence/fields.h"

namespace {

using korvel::Layout;
using korvel::PlantTermsUnit;

const int kSeeds[4] = {10, 11, 12, 13};

struct Fixture {
  explicit Fixture(int N)
      : L(N), X(L.nx(), 0.0), F(L.nx(), 0.0), DP(L.np(), 0.0), W(L.nw(), 0.0) {
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    QINGetFunctionData(&sd);
    u = korvel::plantTermsUnit(L, kSeeds);
    scratch.assign(L.nScratchReal(), 0.0);
    guess.assign(L.nStartGuess(), 0.0);
    last.assign(100, 0.0);
  }
  korvel::PlantAreas areas() { return {scratch.data(), guess.data(), last.data()}; }
  std::vector<double> scratch, guess, last;
  ~Fixture() { free(did); }
  korvel::Block block() {
    return korvel::Block{&demand, &validLevel, &time, X.data(), nullptr, U, DP.data(), nullptr, nullptr,
                         F.data(), nullptr, W.data(), nullptr, nullptr, iuser, nullptr, did, &sd, &ierr, &L};
  }
  const Layout L;
  std::vector<double> X, F, DP, W;
  double U[1] = {};
  int iuser[16] = {};
  int demand = 2, validLevel = 0, ierr = 0;
  double time = 0.0;
  InstanceData* did;
  StackData sd;
  PlantTermsUnit u;
};

// The boiler at the start point: temperature 300 K below its set point, the
// controller output at its upper limit 1, 1500 W into the water.
TEST(PlantTerms, BoilerStartPoint) {
  for (int N : {10, 3, 1}) {
    SCOPED_TRACE(N);
    Fixture f(N);
    const PlantTermsUnit& u = f.u;
    double* W = f.W.data();
    W[u.boilerMass] = 3.0;
    W[u.boilerCapacity] = 2000.0;
    W[u.eta] = 0.9;
    W[u.qNominal] = 1500.0;
    f.DP[u.dp2853] = 0.9;
    W[u.pidP] = 1.0, W[u.pidP + 1] = -1.0;
    W[u.pidI] = 1.0, W[u.pidI + 1] = -1.0;
    W[u.pidD] = 1.0, W[u.pidD + 1] = -1.0;
    W[u.gain] = 0.5, W[u.antiWindup] = 1.0 / (0.5 * 0.9);
    W[u.yMax] = 1.0, W[u.yMin] = 0.0, W[u.integratorGain] = 1.0 / 18000.0;
    W[u.zeroGain] = 1.0;
    W[u.setPoint] = 353.15;
    f.DP[u.dp2867] = 1.0, f.DP[u.dp2868] = 1.0;
    f.X[u.x] = 300.0;
    f.X[u.x + 3] = 100.0;                     // vessel mass
    f.X[u.x + 4] = 100.0 * 4184.0 * 10.0;     // and enthalpy
    f.X[u.x + 6] = 4184.0 * (295.0 - 273.15);  // return end
    f.X[u.x + 8] = 0.2;
    korvel::parametersChangedFlag(f.did) = 1;
    korvel::Block b = f.block();
    korvel::plantVesselAndBoiler(b, u, f.areas());
    const int t = u.tv;
    EXPECT_EQ(W[t + 20], 1.0);                    // limited output
    EXPECT_NEAR(W[t + 17], 1500.0, 1e-9);          // heat into the water
    EXPECT_EQ(W[t + 34], 4184.0 * 10.0);          // vessel enthalpy
    EXPECT_EQ(f.F[u.x + 4], 0.0);                 // vessel at rest
    EXPECT_EQ(f.F[u.x + 2], 0.0);                 // no derivative part
    const double flows = 0.2 * f.X[u.x + 6] - 0.2 * (4184.0 * (300.0 - 273.15));
    EXPECT_NEAR(f.F[u.x], (W[t + 17] + flows) / (4184.0 * 3.0 + 2000.0), 1e-12);
    // energy of water and dry mass = heat + enthalpy flows
    EXPECT_NEAR(W[t + 11] + W[t + 22], W[t + 17] + W[t + 12], 1e-9);
    // the limit feeds back through the anti-windup gain
    EXPECT_EQ(W[t + 31], 1.0 - W[t + 32]);
    EXPECT_EQ(f.F[u.x + 1], (353.15 - 300.0 + W[t + 29]) / 18000.0);
    if (N == 10) {
      EXPECT_EQ(t + 17, 35333);
      EXPECT_EQ(u.boilerMass, 28884);
      EXPECT_EQ(u.splitBMass, 28680);
      EXPECT_EQ(u.returnTerms, 35296);
      EXPECT_EQ(u.splitAH, 35271);
      EXPECT_EQ(u.splitAFlow, 35273);
      EXPECT_EQ(u.splitADp, 33600);
      EXPECT_EQ(u.splitAK, 18057);
      EXPECT_EQ(u.pressureDp, 2871);
    }
  }
}

// The same terms at the start point of the extended initialization.
TEST(PlantTerms, BoilerAtTheStartPoint) {
  Fixture f(10);
  const PlantTermsUnit& u = f.u;
  double* W = f.W.data();
  const int t = u.tv;
  W[u.boilerMass] = 3.0;
  W[u.boilerCapacity] = 2000.0;
  W[u.eta] = 0.9;
  W[u.qNominal] = 1500.0;
  W[u.pidP] = 1.0, W[u.pidP + 1] = -1.0;
  W[u.gain] = 0.5, W[u.yMax] = 1.0, W[u.yMin] = 0.0;
  W[u.zeroGain] = 1.0;
  W[u.setPoint] = 293.15;
  f.DP[u.dp2853] = 0.9, f.DP[u.dp2867] = 1.0;
  W[f.L.plantW(28919)] = 41840.0;  // the vessel's start enthalpy
  korvel::Block b = f.block();
  auto run = [&] { korvel::plantVesselAndBoiler(b, u, f.areas(), korvel::EvaluationPoint::Start); };
  for (double T : {273.15, 293.15}) {
    f.X[u.x] = T;
    run();
    EXPECT_EQ(W[t + 1], T == 273.15 ? 0.0 : 83680.0);
    // set point reached: y = 0, no fuel, no flow: no change
    if (T == 293.15) {
      EXPECT_EQ(W[t + 20], 0.0);
      EXPECT_EQ(W[t + 16], 0.0);
      EXPECT_EQ(f.F[u.x], 0.0);
    }
  }
  // the integrator state does not enter the start-point output
  f.X[u.x] = 290.0;
  run();
  const double y = W[t + 20];
  f.X[u.x + 1] = 100.0;
  run();
  EXPECT_EQ(W[t + 20], y);
  EXPECT_EQ(W[t + 16], (y * 1500.0) / 0.9);
  // an empty vessel keeps its start enthalpy, one with energy fails
  f.X[u.x + 3] = 0.0;
  f.X[u.x + 4] = 0.0;
  run();
  EXPECT_EQ(W[t + 34], 41840.0);
  f.X[u.x + 4] = 5.0;
  EXPECT_TRUE(qtest::raises(run));
}

TEST(PlantTerms, ReturnEndAndPumpWork) {
  Fixture f(10);
  const PlantTermsUnit& u = f.u;
  double* W = f.W.data();
  double* X = f.X.data();
  X[u.x + 6] = 80000.0;
  X[u.x + 8] = 0.2;
  W[u.splitAFlow] = -0.15;  // from split_a of the top circuit into the return end
  W[u.splitFlow] = -0.05;
  W[u.splitAH] = 81000.0;
  W[u.splitH] = 79000.0;
  W[u.splitBMass] = 2.0;
  W[u.pipeBMass] = 3.0;
  korvel::Block b = f.block();
  korvel::plantReturnEnd(b, u, f.areas());
  const double sum = -0.2 * 80000.0 + 0.15 * 81000.0 + 0.05 * 79000.0;
  EXPECT_EQ(W[u.returnTerms], sum);
  EXPECT_EQ(f.F[u.x + 6], sum / 2.0);
  EXPECT_EQ(W[u.tv + 57], (3.0 * f.F[u.x + 6] + 0.2 * 80000.0) / 0.2);
  // zero circulation flow with an inflow enthalpy flow: inconsistent
  X[u.x + 8] = 0.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::plantReturnEnd(b, u, f.areas()); }));

  // pump: volume flow, the limiter and the power factors
  Fixture g(10);
  const PlantTermsUnit& v = g.u;
  g.X[v.x + 8] = 0.0178;
  g.W[v.limiterWidth] = 0.01;
  g.W[v.splitAK] = 1e5;
  g.W[v.splitATurbulent] = 0.001;
  g.W[v.splitAPressure] = 300000.0;
  g.DP[v.pressureDp] = 295000.0;
  korvel::initialFlag(g.did) = 1;
  korvel::Block c = g.block();
  korvel::plantPumpInlet(c, v, g.areas());
  EXPECT_EQ(g.W[v.tv + 75], 0.0010044335697769957 * 0.0178);
  const double work = g.W[v.tv + 92];
  EXPECT_EQ(work, g.W[v.tv + 91] * g.W[v.tv + 75]);
  EXPECT_EQ(g.W[v.tv + 73], work * 2.0408163265306127);
  korvel::plantPumpHeat(c, v);
  EXPECT_EQ(g.W[v.tv + 93], work * 1.4285714285714286);
}

TEST(PlantTerms, LimiterAndDeadBandJoints) {
  const double D = 2.0;
  EXPECT_EQ(korvel::flowWorkLimit(1.0 + 1e-12, D), 1.0 + 1e-12);
  EXPECT_NEAR(korvel::flowWorkLimit(1.0, D), 1.0, 1e-15);
  EXPECT_NEAR(korvel::flowWorkLimit(-1.0, D), 0.0, 1e-15);
  EXPECT_EQ(korvel::flowWorkLimit(0.0, D), 0.0);
  EXPECT_EQ(korvel::flowWorkLimit(-3.0, 0.0), 0.0);
  EXPECT_EQ(korvel::flowWorkLimit(-0.0, 0.0), -0.0);
  const double c = 0.001;
  EXPECT_EQ(korvel::heatDeadBand(5.0, 3.5 * c, c), 5.0);
  EXPECT_NEAR(korvel::heatDeadBand(5.0, 3 * c, c), 5.0, 1e-12);
  EXPECT_NEAR(korvel::heatDeadBand(5.0, -2 * c, c), 2.5, 1e-12);
  EXPECT_NEAR(korvel::heatDeadBand(5.0, c, c), 0.0, 1e-12);
  EXPECT_EQ(korvel::heatDeadBand(5.0, 0.0, c), 0.0);
  EXPECT_EQ(korvel::heatDeadBand(5.0, 0.0, 0.0), 2.5);
}

}  // namespace
