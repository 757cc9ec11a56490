// The extended initialization on one instance of the ten-, three- and
// one-floor models driven through dsblock_did: the start-point derivatives
// of an initial call that stops before the output level, and the start
// value of the surface systems at every initial call.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "layout.h"
#include "model_instance.h"
#include "nonlinear/nonlinear_block.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/extended_walk.h"

namespace {

using korvel::Layout;

const Layout L(QTEST_FLOORS);

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
};

TEST(ExtendedInitialization, StartPointDerivativesWithoutTheLevels) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  // a second initial call that stops before the output level
  std::fill(m.F.begin(), m.F.end(), std::numeric_limits<double>::quiet_NaN());
  m.did->OneIteration = -1;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  m.did->OneIteration = 0;
  // every derivative: zones, envelope nodes, circuits with their room
  // controllers, the plant with the pump volume
  for (int i = 0; i < L.nx(); ++i) EXPECT_TRUE(std::isfinite(m.F[i])) << i;
  const std::vector<double> start = m.F;
  // a derivative evaluation at the same point: the same derivatives up to the
  // tolerance of the systems solved in between
  ASSERT_EQ(m.call(DemandDerivatives), 0) << qtest::sinkText();
  for (int i = 0; i < L.nx(); ++i) EXPECT_NEAR(start[i], m.F[i], 1e-9 * std::max(1.0, fabs(m.F[i]))) << i;
  // the walls exchange with a colder outside: their outer nodes cool
  const korvel::ExtendedWalk& w = korvel::extendedWalk(L);
  for (int p = 0; p < w.n; ++p) {
    const korvel::WalkItem& it = w.item[p];
    if (it.piece != korvel::WalkPiece::Surface) continue;
    const int k = it.instance;
    const double T = m.W[L.exteriorFaceTemperatureW(k)];
    EXPECT_GT(T, m.W[L.skyTemperatureW()]) << k;
    EXPECT_LT(T, 330.0) << k;
  }
}

TEST(ExtendedInitialization, EveryInitialCallStartsAt29315) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const korvel::ExtendedWalk& w = korvel::extendedWalk(L);
  std::vector<double> T, residuals;
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
    T.push_back(m.W[L.exteriorFaceTemperatureW(k)]);
    residuals.push_back(m.W[L.solverStatisticsW(6 * L.N + korvel::walkSurface(w, k).tag) + 1]);
  }
  // far-off values left in the unknowns: the next initial call starts from
  // 293.15 again and repeats the same iterations
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) m.W[L.exteriorFaceTemperatureW(k)] = 1000.0;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
    EXPECT_EQ(m.W[L.exteriorFaceTemperatureW(k)], T[k - 1]) << k;
    EXPECT_EQ(m.W[L.solverStatisticsW(6 * L.N + korvel::walkSurface(w, k).tag) + 1], residuals[k - 1]) << k;
  }
}

std::vector<double> gLambdas;
int gObserved = 0;
void observe(int index, double lambda) {
  if (index == gObserved) gLambdas.push_back(lambda);
}

TEST(ExtendedInitialization, AFailedSurfaceSystemStartsTheGlobalHomotopy) {
  Instance plain;
  ASSERT_EQ(plain.call(DemandInitial), 0) << qtest::sinkText();
  const int first = 6 * L.N + 1;
  qtest::clearSink();
  korvel::nlForceFailureOnce(first);
  gLambdas.clear();
  gObserved = first;
  korvel::nlObserveSystems(observe);
  Instance m;
  const int e = m.call(DemandInitial);
  korvel::nlObserveSystems(nullptr);
  ASSERT_EQ(e, 0) << qtest::sinkText();
  EXPECT_NE(qtest::sinkText().find("Trying to solve non-linear system using global homotopy-method."),
            std::string::npos)
      << qtest::sinkText();
  EXPECT_EQ(m.did->homotopyActive, 0);
  // the failing plain solve, then every step of the global homotopy up to 1
  ASSERT_GE(gLambdas.size(), 3u);
  EXPECT_EQ(gLambdas.front(), 1.0);
  EXPECT_EQ(gLambdas.back(), 1.0);
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k)
    EXPECT_NEAR(m.W[L.exteriorFaceTemperatureW(k)], plain.W[L.exteriorFaceTemperatureW(k)], 1e-6) << k;
}

}  // namespace
