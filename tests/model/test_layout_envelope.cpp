// Index rules of the zone air, construction, layer and string-slot entries
// against the ten-floor tables and the three- and one-floor values.
#include <gtest/gtest.h>

#include "layout.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;

// Zone 1 is longer than the others and the top zone is one entry shorter, so the W positions are
// listed instead of computed. Each t value is one past the zone's lead start: 807 + 1 = 808 and
// 1417 + 1 = 1418.
TEST(LayoutZoneAir, TenFloorTable) {
  const Layout L(10);
  const int t[] = {808, 1418, 1953, 2488, 3023, 3558, 4093, 4628, 5163, 5698};
  // The last entry breaks the stride of 535: 5378 + 535 would be 5913, but the top zone lacks one
  // entry ahead of this point. The last value of a is one lower for the same reason.
  const int s[] = {1066, 1633, 2168, 2703, 3238, 3773, 4308, 4843, 5378, 5912};
  const int a[] = {1302, 1839, 2374, 2909, 3444, 3979, 4514, 5049, 5584, 6118};
  for (int k = 1; k <= 10; ++k) {
    // Parameters have no such exceptions: 28 per zone from the first to the last.
    EXPECT_EQ(L.zoneAirDp(k), 15 + 28 * (k - 1)) << k;
    EXPECT_EQ(L.zoneAirW(k), t[k - 1]) << k;
    EXPECT_EQ(L.zoneAirSurfaceW(k), s[k - 1]) << k;
    EXPECT_EQ(L.zoneAirAnchorW(k), a[k - 1]) << k;
    EXPECT_EQ(L.zoneInnerSurfaces(k), k == 1 ? 8 : 7) << k;
  }
  // zone 1's entries from a + 46 on lie two further
  EXPECT_EQ(L.zoneAirAnchorW(1, 25), 1327);
  // 1302 + 46 + 2 = 1350, while offset 25 above still gives the plain sum 1327.
  EXPECT_EQ(L.zoneAirAnchorW(1, 46), 1350);
  EXPECT_EQ(L.zoneAirAnchorW(1, 110), 1414);
  // Zones other than the first take the plain sum: 2374 + 46 = 2420.
  EXPECT_EQ(L.zoneAirAnchorW(3, 46), 2420);
  EXPECT_EQ(L.zoneAirAnchorW(3, 110), 2484);
}

TEST(LayoutZoneAir, ThreeAndOneFloor) {
  const Layout h(3), o(1);
  // One row per zone: air block, surfaces, anchor. The top row's surface distance is 1642 - 1428 =
  // 214 against 215 in zone 2.
  const int expected[3][3] = {{283, 541, 777}, {893, 1108, 1314}, {1428, 1642, 1848}};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(h.zoneAirW(k), expected[k - 1][0]) << k;
    EXPECT_EQ(h.zoneAirSurfaceW(k), expected[k - 1][1]) << k;
    EXPECT_EQ(h.zoneAirAnchorW(k), expected[k - 1][2]) << k;
  }
  // The only zone is first and top at once, so its surface distance is 390 - 133 = 257, one less
  // than the 258 of zone 1 in taller buildings.
  EXPECT_EQ(o.zoneAirW(1), 133);
  EXPECT_EQ(o.zoneAirSurfaceW(1), 390);
  EXPECT_EQ(o.zoneAirAnchorW(1), 626);
}

// The top zone's dropped entry lies just ahead of its area-fraction matrix:
// the matrix stands one lower than the zone rule, the zone's start values
// from the drop on (zeros up to the matrix's end) likewise.
TEST(LayoutZoneAir, TopZoneDropAheadOfTheMatrix) {
  for (int N : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    const Layout L(N);
    for (int k = 1; k <= N; ++k) {
      const int offset = k == 1 ? 129 : 107;  // the matrix in the zone's template
      // Only the top zone loses an entry, and the matrix moves only if that entry lies ahead of
      // it.
      const int dropped = k == N && L.zoneTopDroppedOffset(k) < offset ? 1 : 0;
      EXPECT_EQ(L.zoneMatrixW(k), L.zoneLead(k) + offset - dropped) << N << " floors, zone " << k;
      // Checked for every zone, also those that drop nothing, because the offset belongs to the
      // zone's template.
      EXPECT_EQ(L.zoneTopDroppedOffset(k), offset - 1);
    }
  }
  // Traced: 5697 + 107 - 1 = 5803 for the top of ten, and 132 + 129 - 1 = 260 for a single zone.
  EXPECT_EQ(Layout(10).zoneMatrixW(10), 5803);
  EXPECT_EQ(Layout(1).zoneMatrixW(1), 260);
}

// Base b, layer start temperatures e and first scratch entry k of the ten
// constructions of every floor, windows skipped.
TEST(LayoutConstructions, TenFloorTable) {
  const Layout L(10);
  struct Row {
    int b, e, k;
  };
  // After the bottom, the door and the first four walls, each floor adds a slab and four walls.
  // From floor to floor b grows by 1040, e by 142 and k by 60: the first walls of floors 1 and 2
  // are {6537, 360, 27} and {7577, 502, 87}.
  const Row rows[] = {{6269, 311, 10},   {6458, 338, 22},   {6537, 360, 27},   {6726, 385, 39},   {6915, 410, 51},
                      {7104, 435, 63},   {7388, 477, 75},   {7577, 502, 87},   {7766, 527, 99},   {7955, 552, 111},
                      {8144, 577, 123},  {8428, 619, 135},  {8617, 644, 147},  {8806, 669, 159},  {8995, 694, 171},
                      {9184, 719, 183},  {9468, 761, 195},  {9657, 786, 207},  {9846, 811, 219},  {10035, 836, 231},
                      {10224, 861, 243}, {10508, 903, 255}, {10697, 928, 267}, {10886, 953, 279}, {11075, 978, 291},
                      {11264, 1003, 303}, {11548, 1045, 315}, {11737, 1070, 327}, {11926, 1095, 339},
                      {12115, 1120, 351}, {12304, 1145, 363}, {12588, 1187, 375}, {12777, 1212, 387},
                      {12966, 1237, 399}, {13155, 1262, 411}, {13344, 1287, 423}, {13628, 1329, 435},
                      {13817, 1354, 447}, {14006, 1379, 459}, {14195, 1404, 471}, {14384, 1429, 483},
                      {14668, 1471, 495}, {14857, 1496, 507}, {15046, 1521, 519}, {15235, 1546, 531},
                      {15424, 1571, 543}, {15708, 1613, 555}, {15897, 1638, 567}, {16086, 1663, 579},
                      {16275, 1688, 591}, {16464, 1713, 603}, {16744, 1755, 615}};
  // Counts table rows separately from c, since windows have a construction number but no row.
  int row = 0;
  for (int c = 0; c < L.nConstructions(); ++c) {
    if (L.constructionKind(c) == ConstructionKind::Window) {
      const int f = L.constructionFloor(c);
      EXPECT_EQ(L.windowAreaW(f), 7257 + 1040 * (f - 1)) << f;
      EXPECT_EQ(L.windowDp(f), 440 + 142 * (f - 1)) << f;
      EXPECT_EQ(L.constructionTextSlot(c), 78 + 76 * (f - 1)) << f;
      // Leaves row where it is, so the next construction still meets its own line.
      continue;
    }
    EXPECT_EQ(L.constructionW(c), rows[row].b) << "construction " << c;
    EXPECT_EQ(L.constructionTemperatureDp(c), rows[row].e) << "construction " << c;
    EXPECT_EQ(L.constructionScratch(c), rows[row].k) << "construction " << c;
    ++row;
  }
  // 62 constructions less 10 windows; this also shows that the whole table was used.
  EXPECT_EQ(row, 52);
  // The roof is last with scratch start 615, so the circuits' part begins at 615 + 11 = 626.
  EXPECT_EQ(L.circuitPreambleScratch(), L.constructionScratch(L.constructionNumberOfRoof()) + 11);
  // type thicknesses and totals
  EXPECT_EQ(L.typeThicknessDp(ConstructionKind::Wall), 1760);
  // Five entries each for wall, bottom and slab, four for the roof, one for the door; 1779 + 1 is
  // the first heat output parameter, 1780.
  EXPECT_EQ(L.typeThicknessDp(ConstructionKind::Bottom), 1765);
  EXPECT_EQ(L.typeThicknessDp(ConstructionKind::Slab), 1770);
  EXPECT_EQ(L.typeThicknessDp(ConstructionKind::Roof), 1775);
  EXPECT_EQ(L.typeThicknessDp(ConstructionKind::Door), 1779);
  // Records of five-layer types are 22 apart and the roof's is 18 long, hence 16937 + 18 = 16955.
  EXPECT_EQ(L.typeTotalW(ConstructionKind::Wall), 16871);
  EXPECT_EQ(L.typeTotalW(ConstructionKind::Bottom), 16893);
  EXPECT_EQ(L.typeTotalW(ConstructionKind::Slab), 16915);
  EXPECT_EQ(L.typeTotalW(ConstructionKind::Roof), 16937);
  EXPECT_EQ(L.typeTotalW(ConstructionKind::Door), 16955);
  // U-values of the documented constructions
  EXPECT_EQ(L.constructionW(2) + Layout::constructionShape(ConstructionKind::Wall).u, 6573);
  // The offset depends on the kind: 36 for wall, bottom and slab, 31 for the roof and 14 for the
  // door, as in 16744 + 31 = 16775.
  EXPECT_EQ(L.constructionW(0) + Layout::constructionShape(ConstructionKind::Bottom).u, 6305);
  EXPECT_EQ(L.constructionW(7) + Layout::constructionShape(ConstructionKind::Slab).u, 7424);
  EXPECT_EQ(L.constructionW(61) + Layout::constructionShape(ConstructionKind::Roof).u, 16775);
  EXPECT_EQ(L.constructionW(1) + Layout::constructionShape(ConstructionKind::Door).u, 6472);
  EXPECT_EQ(L.nominalDtDp(), 2841);
  EXPECT_EQ(L.nominalSupplyDp(), 2842);
}

// Distances inside the envelope do not depend on the floor count. Bottom to door is 189 and door
// to first wall 79 in each building: 1999, 2188, 2267 here and 779, 968, 1047 with one floor.
TEST(LayoutConstructions, ThreeAndOneFloorBases) {
  const Layout h(3), o(1);
  EXPECT_EQ(h.constructionW(0), 1999);
  EXPECT_EQ(h.constructionW(1), 2188);
  EXPECT_EQ(h.constructionW(2), 2267);
  EXPECT_EQ(h.constructionW(7), 3118);
  EXPECT_EQ(h.constructionW(h.constructionNumberOfRoof()), 5194);
  EXPECT_EQ(o.constructionW(0), 779);
  EXPECT_EQ(o.constructionW(1), 968);
  EXPECT_EQ(o.constructionW(2), 1047);
  EXPECT_EQ(o.constructionW(o.constructionNumberOfRoof()), 1894);
  // The window area stands 720 past the first wall's base: 1047 + 720 = 1767 and 2267 + 720 =
  // 2987.
  EXPECT_EQ(o.windowAreaW(1), 1767);
  EXPECT_EQ(h.windowAreaW(1), 2987);
  // one floor: roof and door thicknesses behind the slab materials, the
  // slab type record two entries long
  EXPECT_EQ(o.typeThicknessDp(ConstructionKind::Slab), 240);
  EXPECT_EQ(o.typeThicknessDp(ConstructionKind::Roof), 265);
  EXPECT_EQ(o.typeThicknessDp(ConstructionKind::Door), 269);
  EXPECT_EQ(o.typeTotalW(ConstructionKind::Wall), 2021);
  EXPECT_EQ(o.typeTotalW(ConstructionKind::Bottom), 2043);
  // The next total is only two further, 2067, where taller buildings have 22 between slab and
  // roof.
  EXPECT_EQ(o.typeTotalW(ConstructionKind::Slab), 2065);
  EXPECT_EQ(o.typeTotalW(ConstructionKind::Roof), 2067);
  EXPECT_EQ(o.typeTotalW(ConstructionKind::Door), 2085);
  EXPECT_EQ(o.constructionTemperatureDp(o.constructionNumberOfRoof()), 225);
  EXPECT_EQ(o.nominalDtDp(), 377);
}

// Layer records, 14 apart, and the layer and window states X[4N .. 30N+4]
// in construction order.
TEST(LayoutLayers, RecordsAndStates) {
  for (int floors : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    const Layout L(floors);
    int layers = 0;
    // The zones come first with four states each, so the envelope's states start at 4N.
    int x = 4 * floors;
    for (int c = 0; c < L.nConstructions(); ++c) {
      if (L.constructionKind(c) == ConstructionKind::Window) {
        // A window has one state and no layer record: it moves x on but is not added to layers.
        EXPECT_EQ(L.layerStateX(c, 1), x++) << floors << " floors, construction " << c;
        continue;
      }
      for (int l = 1; l <= L.constructionLayersOf(c); ++l) {
        EXPECT_EQ(L.layerStateX(c, l), x++) << floors << " floors, construction " << c;
        if (l > 1) {
          EXPECT_EQ(L.layerRecordW(c, l), L.layerRecordW(c, l - 1) + 14);
        }
        ++layers;
      }
    }
    EXPECT_EQ(layers, L.nLayers()) << floors;
    // With ten floors 40 zone states, 255 layers and 10 windows make 305; with one floor 4 + 30 +
    // 1 = 35.
    EXPECT_EQ(x, 30 * floors + 5) << floors;
    EXPECT_EQ(L.layerRecordW(0, 1), 610 * floors + 229) << floors;
  }
  const Layout t(10), h(3), o(1);
  EXPECT_EQ(t.layerRecordW(0, 1), 6329);
  EXPECT_EQ(h.layerRecordW(0, 1), 2059);
  EXPECT_EQ(o.layerRecordW(0, 1), 839);
  // The roof's four layers start 52 past its base, 16744 + 52, where five-layer constructions
  // start 60 past theirs.
  EXPECT_EQ(t.layerRecordW(61, 1), 16796);
  // Three records of 14 and the last offset 13 lead to the final entry of layer 4.
  EXPECT_EQ(t.layerRecordW(61, 4) + 13, 16851);
  EXPECT_EQ(h.layerRecordW(h.constructionNumberOfRoof(), 1), 5246);
  EXPECT_EQ(o.layerRecordW(o.constructionNumberOfRoof(), 1), 1946);
  for (int f = 3; f <= 10; ++f) {
    EXPECT_EQ(t.layerRecordW(t.constructionNumberOfSlab(f), 1), 8488 + 1040 * (f - 3)) << f;
    for (int j = 1; j <= 4; ++j)
      EXPECT_EQ(t.layerRecordW(t.constructionNumberOfWall(f, j), 1), 8677 + 1040 * (f - 3) + 189 * (j - 1)) << f;
  }
  // Written from the bottom's base. The door's own base is 6458, so its layer record lies 26 past
  // it.
  EXPECT_EQ(t.layerRecordW(1, 1), 6269 + 155 + 60);
  EXPECT_EQ(t.windowStartTemperatureW(1), 6329 + 988);
  EXPECT_EQ(t.windowStartTemperatureW(10), 6329 + 988 + 9360);
}

// The ten-floor offsets are taken from 17291, the system mass flow entry, so the first constant of
// circuit 1 has offset 1.
TEST(LayoutInitialStates, CircuitAndPlantEntries) {
  const Layout t(10), o(1);
  // the documented offsets count from 1682N + 471
  EXPECT_EQ(t.circuitPidDxW(1), 17291 + 45);
  // Circuit 2 adds one block of 1153, and the fifth element adds four steps of 59.
  EXPECT_EQ(t.circuitRadiatorTW(2, 5), 17291 + 1153 + 103 + 59 * 4);
  EXPECT_EQ(t.circuitRadiatorVW(1, 1), 17291 + 121);
  EXPECT_EQ(t.circuitRadiatorCSenW(1, 1), 17291 + 122);
  const int T[] = {564, 708, 852, 996, 1110};
  // Each V entry lies 19 past its T entry: 564 + 19 = 583.
  const int V[] = {583, 727, 871, 1015, 1129};
  for (int v = 0; v < 5; ++v) {
    EXPECT_EQ(t.circuitVolumeTW(1, v), 17291 + T[v]) << v;
    EXPECT_EQ(t.circuitVolumeVW(1, v), 17291 + V[v]) << v;
  }
  // This fits the state counts: 11 for the first circuit of ten floors, and 10 for a single
  // circuit, which has neither volume 2 nor volume 3.
  EXPECT_FALSE(t.circuitHasVolume(1, 2));
  EXPECT_TRUE(t.circuitHasVolume(1, 3));
  EXPECT_FALSE(t.circuitHasVolume(10, 3));
  EXPECT_FALSE(o.circuitHasVolume(1, 2) || o.circuitHasVolume(1, 3));
  EXPECT_EQ(t.boilerTemperatureDp(), 2844);
  // Plant entries keep their distance from the plant's start: 28822 + 156 = 28978, and 3287 + 156
  // = 3443 with one floor.
  EXPECT_EQ(t.boilerPidDxW(), 28978);
  EXPECT_EQ(t.pumpVolumeTW(), 29349);
  EXPECT_EQ(t.pumpVolumeVW(), 29368);
  EXPECT_EQ(t.pumpSpeedW(), 29387);
  EXPECT_EQ(t.plantClearedW(), 29511);
  EXPECT_EQ(t.boilerPidIntegratorX(), 424);
  EXPECT_EQ(t.pumpSpeedX(), 431);
  // Grows by 50 a floor: 179 with three floors plus 7 * 50 gives 529.
  EXPECT_EQ(t.weatherTimeGuess(0), 529);
  EXPECT_EQ(o.boilerTemperatureDp(), 380);
  EXPECT_EQ(o.boilerPidDxW(), 3443);
  EXPECT_EQ(o.pumpVolumeTW(), 3814);
  EXPECT_EQ(o.pumpSpeedW(), 3852);
  EXPECT_EQ(o.plantClearedW(), 3976);
  EXPECT_EQ(o.weatherTimeGuess(1), 80);
  EXPECT_EQ(Layout(3).weatherTimeGuess(0), 179);
}

TEST(LayoutChecks, ControllerLimitsAndPairs) {
  const Layout t(10), h(3), o(1);
  // Each limit has a fixed place in its block: 1790 + 4 for a room controller, 2840 + 18 for the
  // boiler's.
  EXPECT_EQ(t.roomControllerYMaxDp(1), 1794);
  EXPECT_EQ(t.roomControllerYMaxDp(2), 1899);
  EXPECT_EQ(t.boilerControllerYMaxDp(), 2858);
  EXPECT_EQ(h.boilerControllerYMaxDp(), 926);
  EXPECT_EQ(o.roomControllerYMaxDp(1), 275);
  EXPECT_EQ(o.boilerControllerYMaxDp(), 394);
  EXPECT_EQ(t.exteriorPairW(1), 23);
  EXPECT_EQ(t.exteriorPairW(5), 51);
  // Surfaces of one floor are 7 apart, but the next floor starts 43 after the previous one, so
  // surface 6 jumps from 51 to 66.
  EXPECT_EQ(t.exteriorPairW(6), 66);
  EXPECT_EQ(t.exteriorPairW(50), 438);
  EXPECT_EQ(t.exteriorPairW(51), 453);
  EXPECT_EQ(t.exteriorPairW(52), 460);
  // One floor has five surfaces in its block; surfaces 6 and 7 then use the entries after the
  // floors, which start at 66.
  EXPECT_EQ(o.exteriorPairW(5), 51);
  EXPECT_EQ(o.exteriorPairW(6), 66);
  EXPECT_EQ(o.exteriorPairW(7), 73);
}

// A layered construction takes three slots per layer and a window one. Four walls use 18 to 77,
// the window 78, and the slab starts at 79, so a floor takes 76.
TEST(LayoutStrings, Slots) {
  const Layout t(10), h(3), o(1);
  EXPECT_EQ(t.materialSlot(1, 2, 1), 17);
  EXPECT_EQ(t.materialSlot(2, 0, 1), 18);
  EXPECT_EQ(t.materialSlot(5, 2, 5), 77);
  EXPECT_EQ(t.materialSlot(7, 0, 1), 79);
  EXPECT_EQ(t.materialSlot(61, 0, 1), 763);
  EXPECT_EQ(t.materialSlot(61, 2, 4), 774);
  EXPECT_EQ(t.constructionTextSlot(60), 762);
  EXPECT_EQ(t.typeTextSlot(ConstructionKind::Wall), 775);
  EXPECT_EQ(t.typeTextSlot(ConstructionKind::Door), 794);
  EXPECT_EQ(t.tableTextSlot(0), 795);
  EXPECT_EQ(t.tableTextSlot(7), 802);
  EXPECT_EQ(h.nStringVars(), 271);
  EXPECT_EQ(h.materialSlot(h.constructionNumberOfRoof(), 0, 1), 231);
  EXPECT_EQ(h.typeTextSlot(ConstructionKind::Wall), 243);
  // The eight table slots close the list: 263 + 8 = 271, the count above.
  EXPECT_EQ(h.tableTextSlot(0), 263);
  EXPECT_EQ(o.materialSlot(o.constructionNumberOfRoof(), 0, 1), 79);
  EXPECT_EQ(o.materialSlot(o.constructionNumberOfRoof(), 2, 4), 90);
  EXPECT_EQ(o.typeTextSlot(ConstructionKind::Wall), 91);
  // There is no slab type with one floor, so the lookup gives -1 and the roof follows the bottom
  // directly: 91 + 5 + 5 = 101.
  EXPECT_EQ(o.typeTextSlot(ConstructionKind::Slab), -1);
  EXPECT_EQ(o.typeTextSlot(ConstructionKind::Roof), 101);
  EXPECT_EQ(o.typeTextSlot(ConstructionKind::Door), 105);
  EXPECT_EQ(o.tableTextSlot(0), 106);
}

}  // namespace
