// The heating loop at the derivative level of one building instance: the
// start point of the room and boiler controllers and of the pump, the energy
// of the loop after one evaluation, and the order guard of the level.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "../model_instance.h"
#include "capture_logger.h"
#include "dynamics/loop_level.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/fields.h"
#include "sequence/frame.h"
#include "sequence/hooks.h"
#include "units/units.h"

namespace {

using namespace korvel;

const Layout L(QTEST_FLOORS);

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
  double plant(int w10) const { return W[L.plantW(w10)]; }
  double tv(int o) const { return W[L.plantTvW() + o]; }
  double* scratch() { return scratchReals(did); }
  // The radiator flags as the radiator unit leaves them for downstream flows.
  void downstreamRadiatorFlags() {
    for (int k = 1; k <= L.N; ++k) {
      scratch()[L.circuitRadiatorForwardFlag(k)] = 1.0;
      scratch()[L.circuitRadiatorReverseFlag(k)] = 0.0;
    }
  }
};

// Air 281.15 K against the set point 293.15 K: every valve fully open, the
// gained sum 6 (k = 0.5 times 12 K), the integrator fed by 12 K less the
// anti-windup term 5/(k Ni); the boiler controller at its upper limit.
TEST(LoopInstance, StartPoint) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  ASSERT_EQ(m.call(DemandDerivatives), 0) << qtest::sinkText();
  const double* W = m.W.data();
  const double* F = m.F.data();
  const double* X = m.X.data();
  for (int k = 1; k <= L.N; ++k) {
    SCOPED_TRACE(k);
    const int y = L.roomControllerOutputW(k);
    EXPECT_NEAR(W[L.zoneAirTemperatureW(k)], 281.15, 1e-9);
    EXPECT_EQ(W[y], 1.0);
    EXPECT_NEAR(W[y + 9], 6.0, 1e-9);
    EXPECT_NEAR(W[y + 8], -5.0, 1e-9);
    EXPECT_NEAR(F[L.circuitX(k)], (12.0 - 5.0 / 0.45) / 18000.0, 1e-13);
    EXPECT_NEAR(F[L.circuitX(k)], 4.9383e-5, 1e-9);
    // no derivative gain: D.x stays
    EXPECT_EQ(F[L.circuitX(k) + 1], 0.0);
  }
  EXPECT_EQ(m.tv(20), 1.0);     // boiler.y
  EXPECT_EQ(m.tv(17), 1500.0);  // heat into the water
  const int x = L.plantX();
  EXPECT_EQ(m.tv(75), 0.0010044335697769957 * X[x + 8]);
  const double rise = L.N == 10 ? 4800.0 : L.N == 3 ? 2500.0 : 1800.0;
  EXPECT_NEAR(m.tv(91), rise, 0.1 * rise);
  EXPECT_EQ(m.tv(73), m.tv(92) * 2.0408163265306127);
  EXPECT_EQ(m.tv(93), m.tv(92) * 1.4285714285714286);
  // the flow state at its set point, the vessel at rest
  EXPECT_EQ(X[x + 8], m.plant(29595));
  EXPECT_EQ(F[x + 8], 0.0);
  EXPECT_EQ(F[x + 4], 0.0);
  // the pump volume's enthalpy and its flow into the supply pipe
  EXPECT_EQ(m.tv(71), X[x + 7] / m.plant(29365));
  EXPECT_EQ(m.tv(50), m.tv(71) * X[x + 8]);
  // air masses: in through one path, out through the other
  for (int k = 1; k <= L.N; ++k) EXPECT_EQ(F[L.zoneX(k) + 2], 0.0) << k;
}

// Sum of the energy rates of the loop's water: mixing volumes, pump volume,
// boiler water and dry mass, the two merged ends by their one mass, the
// vessel.  With every flow downstream the port flows cancel pairwise, and
// the radiators exchange m (h5 - h_valve) with the loop.
TEST(LoopInstance, LoopEnergyIdentity) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  // move the states off the start point so that every term counts
  const int x = L.plantX();
  for (int k = 1; k <= L.N; ++k)
    for (int v = 0; v < 5; ++v)
      if (L.circuitHasVolume(k, v)) m.X[L.circuitVolumeX(k, v)] *= 1.0 + 0.01 * (v + k);
  m.X[x] = 330.0;
  m.X[x + 5] = 4184.0 * 55.0;
  m.X[x + 6] = 4184.0 * 35.0;
  m.X[x + 7] = 4184.0 * 57.0 * m.plant(29365);
  m.downstreamRadiatorFlags();
  m.did->eventFlag = 1;
  ASSERT_EQ(m.call(DemandDerivatives), 0) << qtest::sinkText();
  const double* W = m.W.data();
  const double* F = m.F.data();
  double rates = 0.0, scale = 0.0;
  auto add = [&](double r) {
    rates += r;
    scale += fabs(r);
  };
  double radiators = 0.0;
  for (int k = 1; k <= L.N; ++k) {
    ASSERT_GT(W[L.circuitLoopFlowW(k, 0)], 0.0) << k;
    for (int v = 0; v < 5; ++v)
      if (L.circuitHasVolume(k, v)) add(F[L.circuitVolumeX(k, v)]);
    radiators +=
        W[L.circuitLoopFlowW(k, 0)] * (W[L.circuitRadiatorEnthalpyW(k, 5)] - W[L.circuitVolumeEnthalpyW(k, 0)]);
  }
  add(F[x + 7]);
  add((4184.0 * m.plant(28884) + m.plant(28926)) * F[x]);
  add(m.plant(29091) * F[x + 5]);
  add(W[L.circuitMassW(L.N, 8)] * F[x + 6]);
  add(F[x + 4]);
  const double sources = m.tv(17) + m.tv(78) + radiators;
  EXPECT_NEAR(rates, sources, 1e-12 * scale) << rates - sources;
  EXPECT_GT(scale, 1000.0);
  // the supply end takes the pump's water, the return end gives the boiler its own
  EXPECT_EQ(m.tv(50), m.tv(71) * m.X[x + 8]);
  EXPECT_EQ(m.tv(13), m.X[x + 6] * m.X[x + 8]);
}

// The level runs only when it is due: a valid level outside an event runs
// nothing, OneIteration -1 runs nothing, idemand 4 runs everything.
TEST(LoopInstance, LevelGuard) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  ASSERT_EQ(m.call(DemandDerivatives), 0) << qtest::sinkText();
  const int x = L.plantX();
  const double poison = 12345.0;
  auto poisonAll = [&] {
    m.F[x] = poison;
    m.F[L.circuitX(1)] = poison;
    m.F[L.circuitVolumeX(L.N, 0)] = poison;
  };
  auto untouched = [&] {
    return m.F[x] == poison && m.F[L.circuitX(1)] == poison && m.F[L.circuitVolumeX(L.N, 0)] == poison;
  };
  m.did->eventFlag = 0;
  poisonAll();
  ASSERT_EQ(m.call(DemandOutputs), 0);
  EXPECT_TRUE(untouched());
  m.validLevel = 2;
  ASSERT_EQ(m.call(DemandDerivatives), 0);  // the level is valid
  EXPECT_TRUE(untouched());
  m.validLevel = 0;
  m.did->OneIteration = -1;
  ASSERT_EQ(m.call(DemandDerivatives), 0);
  EXPECT_TRUE(untouched()) << m.F[x] << " " << m.F[L.circuitX(1)] << " " << m.F[L.circuitVolumeX(L.N, 0)];
  m.did->OneIteration = 0;
  m.validLevel = 2;
  ASSERT_EQ(m.call(DemandCrossings), 0) << qtest::sinkText();
  EXPECT_FALSE(m.F[x] == poison);
  EXPECT_FALSE(m.F[L.circuitX(1)] == poison);
  EXPECT_FALSE(m.F[L.circuitVolumeX(L.N, 0)] == poison);
}

// A caller's error word of 1 reaching the loop's blocks skips them; -999
// (terminate requested) does not stop them.
TEST(LoopInstance, ErrorWordSkipsTheLoop) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  m.X[L.plantX()] = 330.0;  // a state the plant answers
  const std::vector<double> F = m.F, W = m.W;
  StackData sd;
  QINGetFunctionData(&sd);
  int demand = DemandDerivatives, ierr = 1;
  Block b = m.block(&sd, &demand, &ierr);
  blockEnableFlag(m.did) = 1;
  auto loop = [&] {
    unitBlock(b, [&] { dynamicsPlantMixing(b, plantUnit(L)); });
    for (int k = 1; k <= L.N + 1; ++k) unitBlock(b, [&] { dynamicsController(b, controllerUnit(L, k)); });
  };
  loop();
  EXPECT_EQ(ierr, 1);
  for (int i = 0; i < L.nx(); ++i) EXPECT_EQ(memcmp(&F[i], &m.F[i], sizeof(double)), 0) << i;
  for (int i = 0; i < L.nw(); ++i) EXPECT_EQ(memcmp(&W[i], &m.W[i], sizeof(double)), 0) << i;
  ierr = QiErrTerminate;
  loop();
  EXPECT_NE(m.F[L.plantX()], F[L.plantX()]);
  EXPECT_EQ(ierr, QiErrTerminate);
}

}  // namespace
