// One instance of a building model driven through dsblock_did: the surface
// geometry units and the statements ahead of them (zone 1's area
// fractions, floor-1 height terms and window, water masses, start guesses,
// mass-fraction copies) after the initial call, and the section that runs
// them only after a parameter change.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../model_instance.h"
#include "capture_logger.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/sequence.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;

const Layout L(QTEST_FLOORS);

bool succeeded(int ierr) { return ierr == 0 || (ierr >= -995 && ierr <= -990); }

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
  // A parameter change seen at the next event.
  int changed() {
    iuser[QIN_I_PARAMETER_CHANGES] += 1;
    return call(DemandEvent);
  }
  double* scratch() { return qinRealArea(did, QIN_AREA_SCRATCH_REAL); }
  double* guesses() { return qinRealArea(did, QIN_AREA_START_GUESS); }
  double vertex(int c, int m, int j) const { return W[L.geometryVertexW(c, m) + j]; }
};

// The start values place every construction: its layers take its width and
// height, the position its parameters, the outer face lies at the position
// (outer vertex 1 a half width and height away).
TEST(GeometryInstance, EveryConstructionAfterTheInitialCall) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  for (int c = 0; c < L.nConstructions(); ++c) {
    SCOPED_TRACE(c);
    const int d = L.geometryDp(c), p = L.geometryPositionW(c);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.W[p + j], m.DP[d + 4 + j]);
    for (int i = 1; i <= L.constructionLayersOf(c); ++i) {
      EXPECT_EQ(m.W[L.geometryLayerW(c, i)], m.DP[d]);
      EXPECT_EQ(m.W[L.geometryLayerW(c, i) + 1], m.DP[d + 1]);
    }
    double r2 = 0.0;
    for (int j = 0; j < 3; ++j) r2 += (m.vertex(c, 1, j) - m.W[p + j]) * (m.vertex(c, 1, j) - m.W[p + j]);
    const double w = m.DP[d], h = m.DP[d + 1];
    EXPECT_NEAR(r2, 0.25 * (w * w + h * h), 1e-9);
  }
  // the wall of floor 1 faces south, upright, the roof up
  EXPECT_NEAR(m.vertex(2, 1, 0), -5.0, 1e-12);
  EXPECT_NEAR(m.vertex(2, 5, 1), -0.343, 1e-12);
  EXPECT_NEAR(m.vertex(L.constructionNumberOfRoof(), 5, 2), 0.253, 1e-12);
  for (int k = 1; k <= L.N; ++k) EXPECT_EQ(m.W[L.zoneMassFractionCopyW(k)], m.DP[L.zoneMassFractionDp(k)]) << k;
}

// Evaluations without a parameter change leave the geometry alone; a change
// of a construction's parameters re-runs the units.
TEST(GeometryInstance, RunsOnlyAfterAChange) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const int c = L.constructionNumberOfWall(L.N, 3);
  const int v = L.geometryVertexW(c, 7), y = L.geometryLayerW(c, 2), copy = L.zoneMassFractionCopyW(L.N);
  for (int i : {v, y, copy}) m.W[i] = -1.0;
  for (int demand : {DemandOutputs, DemandDerivatives, DemandAuxiliaries, DemandEvent}) {
    m.time += 1.0;
    ASSERT_TRUE(succeeded(m.call(demand))) << qtest::sinkText();
    for (int i : {v, y, copy}) EXPECT_EQ(m.W[i], -1.0) << "demand " << demand << ", W[" << i << "]";
  }
  m.DP[L.geometryDp(c)] = 6.0;
  m.DP[L.zoneMassFractionDp(L.N)] = 0.25;
  ASSERT_TRUE(succeeded(m.changed())) << qtest::sinkText();
  EXPECT_EQ(m.W[y], 6.0);
  EXPECT_NE(m.W[v], -1.0);
  EXPECT_EQ(m.W[copy], 0.25);
  // a slab's third position component comes from its own unit
  if (L.N > 1) {
    const int slab = L.constructionNumberOfSlab(2);
    m.DP[L.geometryDp(slab) + 6] = 2.75;
    ASSERT_TRUE(succeeded(m.changed())) << qtest::sinkText();
    EXPECT_EQ(m.W[L.geometryPositionW(slab) + 2], 2.75);
    EXPECT_EQ(m.W[L.positionZW(slab)], 2.75);
  }
}

// The statements ahead of the first unit, for this build's layout.
TEST(GeometryInstance, ZoneOneAndFloorOneTerms) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  // eight areas of 1: the window 1 x 1, wall 4 two wide less the window
  for (int c = 1; c <= 8; ++c) {
    const int con = L.zoneSurfaceConstruction(1, c);
    const int d = L.geometryDp(con);
    m.DP[d] = L.constructionKind(con) == ConstructionKind::Wall && L.constructionWallNumber(con) == 4 ? 2.0 : 1.0;
    m.DP[d + 1] = 1.0;
    if (L.constructionKind(con) == ConstructionKind::Roof)
      m.DP[d + 23] = 0.0;
    else if (L.constructionKind(con) != ConstructionKind::Window && L.constructionKind(con) != ConstructionKind::Door)
      m.DP[d + 24] = 0.0;
  }
  // tilt 0 and 90 of two floor-1 walls
  const int w3 = L.constructionNumberOfWall(1, 3), w4 = L.constructionNumberOfWall(1, 4);
  m.DP[L.geometryDp(w3) + 3] = 0.0;
  m.DP[L.geometryDp(w3) + 6] = 0.75;
  m.DP[L.geometryDp(w4) + 3] = 90.0;
  m.DP[L.geometryDp(w4) + 6] = 0.5;
  ASSERT_TRUE(succeeded(m.changed())) << qtest::sinkText();
  const int n = L.zoneSurfaceCount(1);
  for (int i = 0; i < n * n; ++i) EXPECT_EQ(m.W[L.zoneMatrixW(1) + i], 0.125) << i;
  EXPECT_EQ(m.W[L.exteriorAreaW(L.exteriorSurfaceOf(w3)) + 1], 0.75);
  EXPECT_EQ(m.W[L.exteriorAreaW(L.exteriorSurfaceOf(w4)) + 1], 0.5 + 1.0);
  EXPECT_EQ(m.W[L.positionZW(w3)], 0.75);
  EXPECT_EQ(m.W[L.geometryPositionW(w3) + 2], 0.75);
  // the geometry unit reads that component: the inner face at twice it less the thickness
  EXPECT_NEAR(m.vertex(w3, 5, 2), 0.75 + (0.75 - m.W[L.geometryThickness(w3)]), 1e-15);
  // all zero: the first entry reached stops the pass
  for (int c = 1; c <= 8; ++c) m.DP[L.geometryDp(L.zoneSurfaceConstruction(1, c))] = 0.0;
  qtest::clearSink();
  EXPECT_FALSE(succeeded(m.changed()));
  EXPECT_TRUE(qtest::sinkHas("Model error - division by zero: (building.zone_habitable_1.surfaces.toSurfacesPorts["))
      << qtest::sinkText();
  EXPECT_TRUE(qtest::sinkHas("toSurfacesPorts[7].A+build...) = (0) / (0)")) << qtest::sinkText();
}

// Ten floors: the printed entries of the statements ahead of the first unit.
TEST(GeometryInstance, TenFloorEntriesAheadOfTheUnits) {
  if (L.N != 10) GTEST_SKIP() << "ten-floor entries";
  Instance m;
  m.DP[394] = 90.0;  // tilt of wall_3_floor_1
  m.DP[397] = 0.7;
  m.DP[419] = 0.0;  // wall_4_floor_1
  m.DP[422] = 0.4;
  // each zone's outlet fractions {x, 1 - x}, which the initial checks want summing to 1
  for (int k = 1; k <= 10; ++k) {
    m.DP[30 + 28 * (k - 1)] = 0.001 * k;
    m.DP[31 + 28 * (k - 1)] = 1 - 0.001 * k;
  }
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  EXPECT_EQ(m.W[6914], 0.7);
  EXPECT_EQ(m.W[16975], m.DP[392] + 0.7);
  EXPECT_EQ(m.W[7103], 0.4);
  EXPECT_EQ(m.W[16979], 0.4);
  EXPECT_EQ(m.W[6457], m.DP[323]);
  EXPECT_EQ(m.W[7295], m.DP[446]);
  EXPECT_EQ(m.W[7318], 9720.0);
  EXPECT_EQ(m.W[7319], 19.83736627610801);
  EXPECT_EQ(m.W[936], m.W[806] / m.W[1002]);
  EXPECT_EQ(m.W[999], m.W[935] / m.W[1002]);
  const int masses[] = {17871, 18015, 18417, 17645, 17586, 17527, 17468, 18621, 18680, 18739, 18798, 19570, 19168,
                        19456, 20465, 20177, 19715, 29365, 18159, 29091, 18303, 19312, 19024, 18562, 17409};
  for (int w : masses) {
    EXPECT_NE(m.W[w + 3], 0.0) << w;
    EXPECT_EQ(m.W[w], 995.586 * m.W[w + 3]) << w;
  }
  EXPECT_EQ(m.guesses()[240], m.DP[30]);
  EXPECT_EQ(m.guesses()[244], m.DP[58]);
  EXPECT_EQ(m.guesses()[248], m.DP[86]);
  const int copies[] = {1316, 1853, 2388, 2923, 3458, 3993, 4528, 5063, 5598, 6132};
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(m.W[copies[k - 1]], 1 - 0.001 * k) << k;
}

}  // namespace
