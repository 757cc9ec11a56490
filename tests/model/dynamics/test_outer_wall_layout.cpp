// The outer-wall units of every build read and write the positions of the
// rules in N: the surface port block, the triple of air temperature,
// convection and wind, the convection coefficient, the conducted flow, the
// shared weather inputs and parameters, the zone-side inputs of the walls
// and windows of floors 2 .. N, and the solar unit's port entries and
// relation.
#include <gtest/gtest.h>

#include "dynamics/envelope_dynamics.h"
#include "layout.h"
#include "sequence/orders.h"

namespace {

using namespace korvel;

TEST(OuterWallLayout, ExteriorSurfaceRulesInN) {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE(N);
    const Layout L(N);
    const int w = L.oneFloor() ? -20 : 0;  // one floor: W 20 lower, DP 20 higher
    const int roof = 5 * N + 2;
    for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
      SCOPED_TRACE(k);
      const ExteriorDynamicsUnit u = exteriorDynamicsUnit(L, k, 0, 1, 2);
      EXPECT_EQ(u.T, 3150 * N + 1376 + 8 * k + w);
      EXPECT_EQ(u.triple, 3190 * N + 1397 + 3 * k + w);
      EXPECT_EQ(u.alpha, k == roof ? 2924 * N + 1348 + w : 2909 * N + 1343 + 3 * k + w);
      EXPECT_EQ(u.Qcond, 2924 * N + 1348 + 2 * k + w);
      EXPECT_EQ(u.vWindRef, 3415 * N + 1529 + w);
      EXPECT_EQ(u.TSky, 3415 * N + 1532 + w);
      EXPECT_EQ(u.TAirRef, 3405 * N + 1522 + w);
      EXPECT_EQ(u.windDp, 276 * N + 170 - w);
    }
    // the weather run: TAirRef, the horizontal and surface irradiances, the
    // wind and sky terms, the solar records up to the end of the range
    const int run = L.exteriorRadiationTvW();
    EXPECT_EQ(L.outdoorTemperatureW(), run);
    EXPECT_EQ(L.surfaceIrradianceW(roof) + 2, L.diffuseHorizontalW());
    EXPECT_EQ(L.diffuseHorizontalW() + 1, L.referenceWindW());
    EXPECT_EQ(L.solarRecordW(1), L.skyTemperatureW() + 1);
    EXPECT_EQ(L.solarRecordW(roof) + 17, run + L.exteriorRadiationTvCount());
    if (L.oneFloor()) continue;
    for (int f = 2; f <= N; ++f) {
      SCOPED_TRACE(f);
      for (int j = 1; j <= 4; ++j) {
        const ExteriorDynamicsUnit u = exteriorDynamicsUnit(L, 5 * f - 4 + j, 0, 1, 2);
        EXPECT_FALSE(u.window);
        EXPECT_EQ(u.area + 1, 1650 * N + 443 + 24 * f + 4 * (j - 1)) << j;
        EXPECT_EQ(u.emissivityDp, 28 * N - 71 + 142 * f + 25 * (j - 1)) << j;
        EXPECT_EQ(u.conductance, 610 * N - 480 + 1040 * f + 189 * (j - 1)) << j;
        EXPECT_EQ(u.node, 4 * N - 16 + 26 * f + 5 * (j - 1)) << j;
      }
      const ExteriorDynamicsUnit u = exteriorDynamicsUnit(L, 5 * f + 1, 0, 1, 2);
      EXPECT_TRUE(u.window);
      EXPECT_EQ(u.area + 1, 1650 * N + 462 + 24 * f);
      EXPECT_EQ(u.emissivityDp, 28 * N + 26 + 142 * f);
      EXPECT_EQ(u.conductance, 610 * N + 179 + 1040 * f);
      EXPECT_EQ(u.node, 4 * N + 26 * f);
    }
    const ExteriorDynamicsUnit r = exteriorDynamicsUnit(L, roof, 0, 1, 2);
    EXPECT_EQ(r.area + 1, 1674 * N + 467);
    EXPECT_EQ(r.emissivityDp, 170 * N + 46);
    EXPECT_EQ(r.conductance, 1650 * N + 345);
    EXPECT_EQ(r.node, 30 * N + 4);
  }
}

// The solar unit writes the absorbed flow and the scaled irradiances into
// the surface's port block; windows take relations 5 + f, the others follow
// from N + 6 on.
TEST(OuterWallLayout, SolarUnitPortsAndRelations) {
  for (int N : {1, 3, 6, 10}) {
    SCOPED_TRACE(N);
    const Layout L(N);
    const SurfaceOrder& o = orders(L).solarTime;
    ASSERT_EQ(o.n, L.nExteriorSurfaces());
    for (int p = 1; p <= o.n; ++p) {
      const int k = o.surface[p - 1];
      const SolarUnit s = solarUnit(L, k, o.surface[0], L.relationSolarTime(p), 0);
      const int P = (L.oneFloor() ? 4508 : 3150 * N + 1378) + 8 * k;
      EXPECT_EQ(s.exterior + 2, P) << k;
      EXPECT_EQ(s.exterior, exteriorDynamicsUnit(L, k, 0, 1, 2).T) << k;
      if (p <= N) {
        EXPECT_TRUE(s.window) << k;
        EXPECT_EQ(s.relation, 5 + p) << k;
      } else {
        EXPECT_FALSE(s.window) << k;
        EXPECT_EQ(s.relation, N + 5 + (p - N)) << k;
      }
    }
  }
}

}  // namespace
