// Index rules of the hydraulic network, the weather reader and the zone
// surfaces, against the ten-floor tables and the entries of the smaller
// builds.
#include <gtest/gtest.h>

#include "layout.h"

namespace {

using korvel::Layout;

// Mismatches are reported with EXPECT, so the test runs on after a failure. A wrong stride then
// shows at every index that depends on it, not just at the first.
TEST(LayoutHydraulic, TenFloorTables) {
  const Layout L(10);
  EXPECT_EQ(L.circuitConstW(1), 17292);
  EXPECT_EQ(L.circuitDp(1), 1790);
  EXPECT_EQ(L.circuitScratch(1), 627);
  EXPECT_EQ(L.circuitScratch(10), 1221);
  EXPECT_EQ(L.circuitPreambleScratch(), 626);
  EXPECT_EQ(L.circuitPipeWallDtW(1), 18432);
  EXPECT_EQ(L.circuitPipeWallDtW(10), 18432 + 1153 * 9);
  EXPECT_EQ(L.plantConstW(), 28822);
  EXPECT_EQ(L.plantDp(), 2840);
  EXPECT_EQ(L.plantScratch(), 1287);
  // The second argument counts the circuit's volumes from 0. 0 to 4 are the radiator volumes and 5
  // to 9 are valve, split, split_a, split_b and pip1, so (1, 5) is circuit 1's valve volume and
  // (2, 1) the second radiator volume of circuit 2.
  EXPECT_EQ(L.circuitMassW(1, 5), 17871);
  EXPECT_EQ(L.circuitMassW(1, 9), 18417);
  EXPECT_EQ(L.circuitMassW(2, 1), 18621);
  // exterior surfaces
  const int area[][2] = {{1, 16962}, {2, 16966}, {5, 16978}, {6, 16985}, {7, 16990}, {11, 17009}, {50, 17194},
                         {51, 17201}, {52, 17206}};
  for (const auto& a : area) EXPECT_EQ(L.exteriorAreaW(a[0]), a[1]) << a[0];
  EXPECT_EQ(L.positionZW(1), 6457);
  EXPECT_EQ(L.positionZW(2), 6536);
  EXPECT_EQ(L.positionZW(L.constructionNumberOfWindow(1)), 7295);
  EXPECT_EQ(L.positionZW(L.constructionNumberOfWall(2, 1)), 7576);
  EXPECT_EQ(L.positionZW(L.constructionNumberOfWindow(2)), 8335);
  EXPECT_EQ(L.positionZW(L.constructionNumberOfRoof()), 16743);
  EXPECT_EQ(L.positionZW(0), 6268);
  EXPECT_EQ(L.positionZW(L.constructionNumberOfSlab(3)), 7387 + 1040);
  EXPECT_EQ(L.orientationW(1), 29916);
  EXPECT_EQ(L.orientationW(52), 30375);
  // These slots do not rise with the surface number: surface 1 has 1389, surface 2 has 1384 and
  // surface 7 has 1338. Literal pairs are compared because no single stride reproduces them.
  const int sine[][2] = {{1, 1389}, {2, 1384}, {6, 1388}, {7, 1338}, {12, 1383}, {20, 1378}, {40, 1370},
                         {47, 1369}, {49, 1364}, {51, 1365}, {52, 1366}};
  for (const auto& s : sine) EXPECT_EQ(L.surfaceSineScratch(s[0]), s[1]) << s[0];
  EXPECT_EQ(L.slabSineScratch(1), 5860);
  EXPECT_EQ(L.slabSineScratch(10), 5869);
  // zones
  EXPECT_EQ(L.zoneMatrixW(1), 936);
  EXPECT_EQ(L.zoneATotalW(1), 1002);
  EXPECT_EQ(L.zoneMatrixW(2), 1524);
  EXPECT_EQ(L.zoneATotalW(2), 1575);
  // The 535 step ends at zone 9. Carried on to zone 10 it would give 1524 + 535 * 8 = 5804, but
  // the top zone's matrix starts one entry earlier, at 5803. The area sums behave the same way.
  EXPECT_EQ(L.zoneMatrixW(9), 1524 + 535 * 7);
  EXPECT_EQ(L.zoneMatrixW(10), 5803);
  EXPECT_EQ(L.zoneATotalW(10), 5854);
  EXPECT_EQ(L.bottomAreaW(), 806);
  EXPECT_EQ(L.slabAreaW(2), 935);
  EXPECT_EQ(L.slabAreaW(3), 1523);
  EXPECT_EQ(L.slabAreaW(10), 5268);
  const int zone1[] = {806, 16962, 16966, 16970, 16974, 16978, 16985, 935};
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(L.zoneSurfaceAreaW(1, c), zone1[c - 1]) << c;
  const int zone10[] = {5268, 17182, 17186, 17190, 17194, 17201, 17206};
  for (int c = 1; c <= 7; ++c) EXPECT_EQ(L.zoneSurfaceAreaW(10, c), zone10[c - 1]) << c;
  EXPECT_EQ(L.zoneHeightW(1, 1), 880);
  EXPECT_EQ(L.zoneHeightW(1, 7), 922);
  EXPECT_EQ(L.zoneHeightW(1, 8), 928);
  EXPECT_EQ(L.zoneHeightW(2, 1), 1475);
  EXPECT_EQ(L.zoneHeightW(2, 7), 1516);
  // Unlike the matrix start, the height keeps its 535 step up to the top zone, giving 5796.
  EXPECT_EQ(L.zoneHeightW(10, 7), 1516 + 535 * 8);
  EXPECT_EQ(L.bottomHeightCopyW(), 801);
  EXPECT_EQ(L.windowCapacityW(1), 7318);
  EXPECT_EQ(L.windowConductanceW(3), 7319 + 2080);
  EXPECT_EQ(L.windowTauW(1), 7328);
  EXPECT_EQ(L.windowTransmissionW(1), 7332);
  EXPECT_EQ(L.zoneBaseW(1) + 11, 1313);
  EXPECT_EQ(L.zoneBaseW(2) + 11, 1850);
  EXPECT_EQ(L.zoneBaseW(10) + 11, 6129);
  EXPECT_EQ(L.zoneFractionGuess(1), 240);
  EXPECT_EQ(L.zoneFractionGuess(10), 276);
  EXPECT_EQ(L.zoneNegatedFlowW(1), 30809);
  EXPECT_EQ(L.zoneNegatedFlowW(2), 30946);
  EXPECT_EQ(L.zoneNegatedFlowW(10), 32034);
  EXPECT_EQ(L.exchangeFlowFactorDp(), 3004);
  EXPECT_EQ(L.tableTextSlot(0), 795);
}

TEST(LayoutHydraulic, SmallerBuilds) {
  const Layout three(3), one(1);
  EXPECT_EQ(three.circuitConstW(1), 5518);
  EXPECT_EQ(one.circuitConstW(1), 2134);
  // plantW takes a ten-floor index and moves it to the build's own height. Each floor fewer
  // removes 2835 entries, so three floors lose 7 * 2835 = 19845. One floor loses 25535, which is
  // 20 more than 9 * 2835, so that build needs its own constant.
  EXPECT_EQ(three.plantW(28822), 28822 - 19845);
  EXPECT_EQ(one.plantW(28822), 28822 - 25535);
  EXPECT_EQ(three.plantDpAt(2840), 2840 - 276 * 7);
  EXPECT_EQ(one.plantDpAt(2840), 2840 - 2464);
  EXPECT_EQ(three.orientationW(17), 29916 + 9 * 16 - 2859 * 7);
  EXPECT_EQ(one.exteriorRadiationConstW(1), 29914 - 25751);
  EXPECT_EQ(one.exteriorAreaW(1), 2092);
  EXPECT_EQ(one.exteriorAreaW(7), 2120);
  EXPECT_EQ(three.zoneATotalW(1), 477);
  EXPECT_EQ(one.zoneATotalW(1), 326);
  EXPECT_EQ(one.zoneMatrixW(1), 260);
  EXPECT_EQ(three.zoneATotalW(2), 1050);
  // Zone 3 is the top zone here, hence 1050 + 535 - 1 = 1584.
  EXPECT_EQ(three.zoneATotalW(3), 1584);
  EXPECT_EQ(three.windowCapacityW(1), 3048);
  EXPECT_EQ(one.windowCapacityW(1), 1828);
  EXPECT_EQ(three.circuitPipeWallDtW(1), 6658);
  EXPECT_EQ(one.circuitPipeWallDtW(1), 3274);
  EXPECT_EQ(three.zoneBaseW(1) + 27, 804);
  EXPECT_EQ(one.zoneBaseW(1) + 27, 653);
  // start-guess copies clear of the enthalpy guesses and the fixed entries
  for (int n : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    const Layout L(n);
    EXPECT_GT(L.zoneFractionGuess(1), L.plantEnthalpyGuess(7)) << n;
    // The + 3 reaches the last of a zone's four consecutive guesses. On ten floors zone 10 starts
    // at 276, so 279 must still lie below the first weather time guess.
    EXPECT_LT(L.zoneFractionGuess(n) + 3, L.weatherTimeGuess(0)) << n;
    // scratch runs: plant, extra, surface sines, geometry, slab sines, in order
    EXPECT_EQ(L.plantExtraScratch(), L.plantScratch() + 29);
    EXPECT_GT(L.slabSineScratch(n), L.surfaceSineScratch(L.nExteriorSurfaces()));
    EXPECT_LT(L.slabSineScratch(n), L.nScratchReal());
  }
}

}  // namespace
