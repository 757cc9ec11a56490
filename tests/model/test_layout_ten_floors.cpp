// Index rules of the building layout against the ten-floor indices the
// model's documentation prints next to the quantities the rules name: the
// derivative-level units (zones, radiators, windows, layer chains, outer
// walls, circuit volumes and controllers, plant terms), the start point, the
// initialization systems and the auxiliary level.
#include <gtest/gtest.h>

#include <vector>

#include "layout.h"

namespace {

using korvel::Layout;

// Definition order matters: kRoof below is computed from L during start-up, and objects of one
// source file are initialised from top to bottom, so L has to stay above it. The helpers wall,
// slab and window also go through L, which makes their numbers valid for ten floors only.
const Layout L(10);

// One comparison, built by ROW. The rule pointer refers to a string literal, which lives as long
// as the program, so a Row can be copied into a vector without owning any text.
struct Row {
  const char* rule;
  int actual;
  int printed;
};
// The preprocessor turns the expression into text as it is written, so a failure names the rule
// but shows loop variables as i or k, not as numbers. The SCOPED_TRACE calls in the loops supply
// those values. A comma inside expr has to sit within parentheses, or the macro would see a third
// argument.
#define ROW(expr, printed) \
  Row { #expr, (expr), (printed) }

// A failure is reported at the EXPECT_EQ in this loop, whichever test made the call, so r.rule and
// the active traces are what lead back to the table row. Later rows are still compared after a
// mismatch.
void check(const std::vector<Row>& rows) {
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.printed) << r.rule;
}

// Construction numbers.
int wall(int f, int j) { return L.constructionNumberOfWall(f, j); }
int slab(int f) { return L.constructionNumberOfSlab(f); }
int window(int f) { return L.constructionNumberOfWindow(f); }
const int kRoof = L.constructionNumberOfRoof();

// ---- zone unit: zone 6 and the top zone ------------------------------------------

TEST(LayoutTenFloors, ZoneSixRecord) {
  // Temperature and flow lie next to each other, and the pairs are 4 entries apart up to the
  // window, surface 6. Surface 7 follows 6 after it, at 31414, because the window's part of the
  // record also holds windowTransmittedW at 31411.
  const int T[7] = {31388, 31392, 31396, 31400, 31404, 31408, 31414};
  const int Qcond[7] = {31389, 31393, 31397, 31401, 31405, 31409, 31415};
  const int Qlw[7] = {31427, 31429, 31431, 31433, 31435, 31437, 31438};
  // The 0 stands for the window, which has no short-wave entry of its own. That missing entry is
  // also why the long-wave entries go up by 2 as far as 31437 and then by only 1 to 31438.
  const int Qsw[7] = {31428, 31430, 31432, 31434, 31436, 0, 31439};
  const int alpha[7] = {31443, 31447, 31451, 31455, 31459, 31462, 31466};
  for (int i = 1; i <= 7; ++i) {
    SCOPED_TRACE(i);
    // zoneConvectionW and zoneAirConvectiveFlowW have to give the same index: one is the surface's
    // view and the other the air balance's view of a single entry. If only one of them moved, the
    // two balances would use different flows.
    check({ROW(L.zoneSurfaceTemperatureW(6, i), T[i - 1]), ROW(L.zoneSurfaceFlowW(6, i), Qcond[i - 1]),
           ROW(L.zoneRadiosityW(6, i), 31419 + i), ROW(L.zoneLongWaveW(6, i), Qlw[i - 1]),
           ROW(L.zoneConvectionCoefficientW(6, i), alpha[i - 1]), ROW(L.zoneConvectionW(6, i), 31467 + i),
           ROW(L.zoneAirConvectiveFlowW(6, i), 31467 + i)});
    if (i != 6) check({ROW(L.zoneShortWaveW(6, i), Qsw[i - 1])});
  }
  // Several rules meet in one entry on purpose. The trail start is surface 1's temperature at
  // 31388, the radiator and comfort rules share 31418, and two radiant flow rules share 31440. The
  // statistics entries are 4 apart from 36571, so number 145 lies at 36571 + 4 * 144 = 37147.
  check({
      ROW(L.zoneTrail(6), 31388),
      ROW(L.windowTransmittedW(6), 31411),
      ROW(L.radiatorRadiantTemperatureW(6), 31418),
      ROW(L.comfortRadiantW(6), 31418),
      ROW(L.zoneShortWaveTotalW(6), 31419),
      ROW(L.radiatorRadiantFlowW(6), 31440),
      ROW(L.zoneRadiatorRadiantW(6), 31440),
      ROW(L.zoneAirTemperatureW(6), 31475),
      ROW(L.zoneAirMoistureW(6), 31476),
      ROW(L.zoneAirInletEnthalpyW(6), 31491),
      ROW(L.zoneAirEnthalpyW(6), 31495),
      ROW(L.zoneAirHumidityW(6), 31503),
      ROW(L.zoneRadiatorConvectiveW(6), 31504),
      ROW(L.zoneAirVapourFlowW(6), 31515),
      ROW(L.zoneAirEnthalpyFlowW(6), 31516),
      ROW(L.zoneAirPathEnthalpyFlowW(6, 1), 31517),
      ROW(L.zoneAirPathEnthalpyFlowW(6, 2), 31518),
      ROW(L.zoneAirPathVapourFlowW(6, 1), 31519),
      ROW(L.zoneAirPathVapourFlowW(6, 2), 31520),
      ROW(L.zoneAirNetHeatW(6), 31521),
      ROW(L.zoneAirLossW(6), 31522),
      ROW(L.zoneMoistureGainW(6), 31523),
      ROW(L.solverStatisticsW(145), 37147),
      ROW(L.solverStatisticsW(157), 37195),
  });
}

TEST(LayoutTenFloors, ZoneSixSurfacesAndParameters) {
  const int area[7] = {3128, 17086, 17090, 17094, 17098, 17105, 3663};
  // Surface 1 is the floor slab seen at its first layer and surface 7 the next slab seen at its
  // fifth. Slab 7's first record is 12648 and records are 14 long, so its far conductance is 12648
  // + 4 * 14 + 7 = 12711.
  const int G[7] = {11614, 11803, 11992, 12181, 12370, 12519, 12711};
  // Node 201 is the last of slab 7's five states, which begin at 197, because zone 6 touches that
  // slab from below.
  const int node[7] = {171, 176, 181, 186, 191, 196, 201};
  // The zeros here and in irr belong to the window, which has neither an absorptance nor a gain
  // parameter. The i != 6 test below keeps them from being compared, while emissivity and vapour
  // source exist for the window too.
  const int abs[7] = {1033, 1058, 1083, 1108, 1133, 0, 1176};
  const int eps[7] = {1035, 1060, 1085, 1110, 1135, 1157, 1178};
  const int irr[7] = {1037, 1062, 1087, 1112, 1137, 0, 1182};
  const int mW[7] = {1043, 1068, 1093, 1118, 1143, 1166, 1186};
  for (int i = 1; i <= 7; ++i) {
    SCOPED_TRACE(i);
    check({ROW(L.zoneSurfaceAreaW(6, i), area[i - 1]), ROW(L.zoneSurfaceConductanceW(6, i), G[i - 1]),
           ROW(L.zoneSurfaceNodeX(6, i), node[i - 1]), ROW(L.zoneSurfaceEmissivityDp(6, i), eps[i - 1]),
           ROW(L.zoneVapourSourceDp(6, i), mW[i - 1])});
    if (i != 6) check({ROW(L.zoneSurfaceAbsorptanceDp(6, i), abs[i - 1]), ROW(L.zoneSurfaceGainDp(6, i), irr[i - 1])});
  }
  // Zone 10 is listed beside zone 6 because its surface 7 is the roof and not a slab shared with a
  // zone above. It therefore reads the roof's first layer, state 301 and conductance 16796 + 6 =
  // 16802, and takes its area from exterior surface 52 at 17206.
  check({
      ROW(L.zoneMatrixW(6), 3664),
      ROW(L.zoneATotalW(6), 3715),
      ROW(L.zoneMatrixW(10), 5803),
      ROW(L.zoneATotalW(10), 5854),
      ROW(L.zoneSurfaceAreaW(10, 1), 5268),
      ROW(L.zoneSurfaceAreaW(10, 7), 17206),
      ROW(L.zoneSurfaceConductanceW(10, 7), 16802),
      ROW(L.zoneSurfaceNodeX(10, 7), 301),
      ROW(L.zoneSurfaceAbsorptanceDp(10, 7), 1743),
      ROW(L.zoneSurfaceEmissivityDp(10, 7), 1745),
      ROW(L.zoneSurfaceGainDp(10, 7), 1747),
      ROW(L.zoneVapourSourceDp(10, 7), 1753),
      ROW(L.zoneAirPathFlowW(6, 1), 4006),
      ROW(L.zoneAirPathFlowW(6, 2), 4007),
      ROW(L.zoneAirPathFlowW(10, 1), 6145),
      ROW(L.zoneAirPathFlowW(10, 2), 6146),
      ROW(L.zoneAirPathEnthalpyW(6), 3990),
      ROW(L.zoneAirPathEnthalpyW(10), 6129),
      ROW(L.zoneHeatReferenceDp(6), 178),
      ROW(L.zoneHeatCoefficientDp(6), 179),
      ROW(L.zoneHeatReferenceDp(10), 290),
      ROW(L.zoneHeatCoefficientDp(10), 291),
      ROW(L.outdoorTemperatureW(), 35572),
      ROW(L.outdoorHumidityW(), 30811),
      // the radiators the zones read
      ROW(L.radiatorFraRadDp(6), 2333),
      ROW(L.radiatorExponentDp(6), 2334),
      ROW(L.radiatorUAEleW(6), 23445),
      ROW(L.radiatorConvectiveW(6), 34478),
      ROW(L.radiatorConvectiveW(10), 35221),
      ROW(L.circuitElementRadiantW(10, 1), 35226),
      ROW(L.circuitRadiatorVolumeTW(10, 1), 35153),
      ROW(L.circuitRadiatorVolumeTW(10, 5), 35192),
  });
}

// The zone surface systems of the lower floors: zone 1 with its eight
// surfaces and the bases of zones 2 to 5.
TEST(LayoutTenFloors, LowerZoneSurfaceSystems) {
  // Offsets from B. Zone 1 has eight surfaces, one more than the zones above, so its window is
  // surface 7 and its ceiling surface 8. The step from 24 to 30 again leaves room for the window's
  // transmitted flow at B + 27.
  const int T1[8] = {0, 4, 8, 12, 16, 20, 24, 30};
  const int alpha1[8] = {62, 66, 70, 74, 78, 82, 85, 89};
  const int G1[8] = {6335, 6490, 6603, 6792, 6981, 7170, 7319, 7511};
  // Construction 0 takes the five states from 40 and construction 1 the single state 45, so the
  // walls start at 46. The last value, 71, is the fifth state of slab 2, whose first is 67.
  const int node1[8] = {40, 45, 46, 51, 56, 61, 66, 71};
  const int area1[8] = {806, 16962, 16966, 16970, 16974, 16978, 16985, 935};
  const int eps1[8] = {301, 326, 350, 375, 400, 425, 447, 468};
  // B is the temperature of zone 1's first surface. It comes directly after the bottom boundary
  // flow at 30694, so an entry added to the outer flows moves everything measured from B.
  const int B = 30695;
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    check({ROW(L.zoneSurfaceTemperatureW(1, i), B + T1[i - 1]), ROW(L.zoneSurfaceFlowW(1, i), B + T1[i - 1] + 1),
           ROW(L.zoneRadiosityW(1, i), B + 35 + i), ROW(L.zoneConvectionCoefficientW(1, i), B + alpha1[i - 1]),
           ROW(L.zoneAirConvectiveFlowW(1, i), B + 90 + i), ROW(L.zoneSurfaceConductanceW(1, i), G1[i - 1]),
           ROW(L.zoneSurfaceNodeX(1, i), node1[i - 1]), ROW(L.zoneSurfaceAreaW(1, i), area1[i - 1]),
           ROW(L.zoneSurfaceEmissivityDp(1, i), eps1[i - 1])});
    // Only the first six surfaces form long-wave and short-wave pairs with a step of 2. Surface 7,
    // the window, has a long-wave entry alone at B + 56, which puts surface 8 at B + 57 and B +
    // 58. Those three are checked one by one below.
    if (i <= 6)
      check({ROW(L.zoneLongWaveW(1, i), B + 44 + 2 * (i - 1)), ROW(L.zoneShortWaveW(1, i), B + 45 + 2 * (i - 1))});
  }
  // The zone 2 rows look at slab 2 from above, while zone 1 saw it as surface 8. The area entry
  // 935 is the same from both sides, but the emissivities are neighbours, 467 above and 468 below,
  // and the conductances belong to the first and the fifth layer, 7454 and 7511.
  check({
      ROW(L.windowTransmittedW(1), B + 27),
      ROW(L.radiatorRadiantTemperatureW(1), B + 34),
      ROW(L.zoneShortWaveTotalW(1), B + 35),
      ROW(L.zoneLongWaveW(1, 7), B + 56),
      ROW(L.zoneLongWaveW(1, 8), B + 57),
      ROW(L.zoneShortWaveW(1, 8), B + 58),
      ROW(L.radiatorRadiantFlowW(1), B + 59),
      ROW(L.zoneAirTemperatureW(1), B + 99),
      ROW(L.zoneSurfaceEmissivityDp(2, 1), 467),
      ROW(L.zoneSurfaceNodeX(2, 1), 67),
      ROW(L.zoneSurfaceConductanceW(2, 1), 7454),
      ROW(L.zoneSurfaceAreaW(2, 1), 935),
      ROW(L.zoneSurfaceEmissivityDp(2, 2), 492),
      ROW(L.zoneSurfaceNodeX(2, 2), 72),
      ROW(L.zoneSurfaceConductanceW(2, 2), 7643),
      ROW(L.zoneSurfaceAreaW(2, 2), 16990),
  });
  // zones 1 to 5: air temperature, area sum, area fractions, radiator
  const int air[5] = {30794, 30931, 31067, 31203, 31339};
  const int ATotal[5] = {1002, 1575, 2110, 2645, 3180};
  const int matrix[5] = {936, 1524, 2059, 2594, 3129};
  const int fraRad[5] = {1808, 1913, 2018, 2123, 2228};
  const int UAEle[5] = {17680, 18833, 19986, 21139, 22292};
  // Volume temperatures are 10 entries apart, except that the fifth follows the fourth after 9, as
  // in 33508 and 33517. This holds for the five circuits listed.
  const int volT[5][5] = {{33478, 33488, 33498, 33508, 33517},
                          {33666, 33676, 33686, 33696, 33705},
                          {33852, 33862, 33872, 33882, 33891},
                          {34038, 34048, 34058, 34068, 34077},
                          {34224, 34234, 34244, 34254, 34263}};
  const int Qrad[5] = {33551, 33739, 33925, 34111, 34297};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    check({ROW(L.zoneAirTemperatureW(k), air[k - 1]), ROW(L.zoneATotalW(k), ATotal[k - 1]),
           ROW(L.zoneMatrixW(k), matrix[k - 1]), ROW(L.radiatorFraRadDp(k), fraRad[k - 1]),
           ROW(L.radiatorExponentDp(k), fraRad[k - 1] + 1), ROW(L.radiatorUAEleW(k), UAEle[k - 1])});
    // Zone 1 is left out because its trail starts at 30695, which is 149 before zone 2's and not
    // 136.
    if (k >= 2) check({ROW(L.zoneTrail(k), 30844 + 136 * (k - 2))});
    for (int j = 1; j <= 5; ++j) {
      check({ROW(L.circuitRadiatorVolumeTW(k, j), volT[k - 1][j - 1]),
             ROW(L.circuitElementRadiantW(k, j), Qrad[k - 1] + j - 1)});
    }
  }
}

// The air balances of zones 1 and 3 in the block of the mixing volumes.
TEST(LayoutTenFloors, ZoneAirBalances) {
  // Surface 8 of zone 1 and surface 1 of zone 2 are two faces of slab 2, and their sources are
  // neighbours in DP: 476 here and 475 for zone 2.
  const int source1[8] = {309, 336, 358, 383, 408, 433, 456, 476};
  for (int p = 1; p <= 8; ++p) check({ROW(L.zoneVapourSourceDp(1, p), source1[p - 1])});
  // The convective entries follow the circuit step, not the zone step. Circuits 1 and 3 are 374
  // apart, which is 2 * 186 + 2, because circuit 1 lies 2 entries lower than the even step would
  // put it.
  for (int i = 1; i <= 5; ++i) check({ROW(L.circuitElementConvectiveW(1, i), 33545 + i)});
  for (int i = 1; i <= 5; ++i) check({ROW(L.circuitElementConvectiveW(3, i), 33919 + i)});
  for (int p = 1; p <= 7; ++p) check({ROW(L.zoneAirConvectiveFlowW(3, p), 31059 + p)});
  // Comparing zones 1 and 3 by their distance from the air temperature shows where zone 1's record
  // grows. Inlet enthalpy at 16 and medium enthalpy at 20 agree, but humidity is at 29 in zone 1
  // and at 28 in zone 3, and the later entries keep that extra one.
  check({
      ROW(L.zoneAirInletEnthalpyW(1), 30810),
      ROW(L.zoneAirPathFlowW(1, 1), 1329),
      ROW(L.zoneAirPathFlowW(1, 2), 1330),
      ROW(L.zoneAirPathEnthalpyW(1), 1313),
      ROW(L.zoneAirEnthalpyW(1), 30814),
      ROW(L.zoneAirEnthalpyFlowW(1), 30836),
      ROW(L.zoneAirPathEnthalpyFlowW(1, 1), 30837),
      ROW(L.zoneAirPathEnthalpyFlowW(1, 2), 30838),
      ROW(L.zoneRadiatorConvectiveW(1), 30824),
      ROW(L.zoneAirNetHeatW(1), 30841),
      ROW(L.zoneAirLossW(1), 30842),
      ROW(L.zoneHeatReferenceDp(1), 38),
      ROW(L.zoneHeatCoefficientDp(1), 39),
      ROW(L.zoneAirPathVapourFlowW(1, 1), 30839),
      ROW(L.zoneAirPathVapourFlowW(1, 2), 30840),
      ROW(L.zoneAirVapourFlowW(1), 30835),
      ROW(L.zoneMoistureGainW(1), 30843),
      ROW(L.zoneAirHumidityW(1), 30823),
      ROW(L.zoneAirInletEnthalpyW(3), 31083),
      ROW(L.zoneAirPathEnthalpyFlowW(3, 1), 31109),
      ROW(L.zoneAirPathEnthalpyFlowW(3, 2), 31110),
      ROW(L.zoneAirEnthalpyFlowW(3), 31108),
      ROW(L.zoneRadiatorConvectiveW(3), 31096),
      ROW(L.zoneAirNetHeatW(3), 31113),
      ROW(L.zoneAirLossW(3), 31114),
      ROW(L.zoneHeatReferenceDp(3), 94),
      ROW(L.zoneHeatCoefficientDp(3), 95),
      ROW(L.zoneAirPathFlowW(3, 1), 2401),
      ROW(L.zoneAirPathFlowW(3, 2), 2402),
      ROW(L.zoneAirPathEnthalpyW(3), 2385),
      ROW(L.zoneAirEnthalpyW(3), 31087),
      // the radiators' first element balances in the same block
      ROW(L.circuitRadiatorFlowW(3), 33841),
      ROW(L.valveOutflowEnthalpyW(3), 33933),
      ROW(L.circuitRadiatorEnthalpyW(3, 1), 33843),
      ROW(L.circuitRadiatorVolumeTW(3, 1), 33852),
      ROW(L.circuitVolumeHeatW(3, 1), 33854),
      ROW(L.radiatorX(3), 330),
      ROW(L.circuitRadiatorFlowW(1), 33467),
      ROW(L.valveOutflowEnthalpyW(1), 33559),
      ROW(L.circuitRadiatorEnthalpyW(1, 1), 33469),
      ROW(L.circuitVolumeHeatW(1, 1), 33480),
      ROW(L.radiatorX(1), 307),
  });
}

// The zone air at the start point: air temperature B, relative humidity and
// the air-path flows P of every zone, the vapour entries of zones 2 and 10.
TEST(LayoutTenFloors, ZoneAirAtTheStartPoint) {
  const int B[10] = {30794, 30931, 31067, 31203, 31339, 31475, 31611, 31747, 31883, 32019};
  const int phi[10] = {30823, 30959, 31095, 31231, 31367, 31503, 31639, 31775, 31911, 32047};
  // The steps are 537 after zone 1, then 535, and 534 into zone 10. The longer first zone and the
  // shorter top zone both show here, so the values are written out.
  const int P[10] = {1329, 1866, 2401, 2936, 3471, 4006, 4541, 5076, 5611, 6145};
  // The first value is a filler that the loop skips for zone 1. From zone 2 on the entries are 28
  // apart.
  const int outlet[10] = {0, 58, 86, 114, 142, 170, 198, 226, 254, 282};
  const int sources[10] = {0, 475, 617, 759, 901, 1043, 1185, 1327, 1469, 1611};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    // The second air path's flow directly follows the first. The air mass states take every fourth
    // place, 2, 6 and so on up to 38, and so stay below state 40, where the construction states
    // begin.
    check({ROW(L.zoneAirTemperatureW(k), B[k - 1]), ROW(L.zoneAirHumidityW(k), phi[k - 1]),
           ROW(L.zoneAirPathFlowW(k, 1), P[k - 1]), ROW(L.zoneAirPathFlowW(k, 2), P[k - 1] + 1),
           ROW(L.zoneAirMassX(k), 4 * k - 2)});
    // Zone 1 stops here because outlet and sources hold only fillers for it. Its own sources are
    // checked in ZoneAirBalances.
    if (k == 1) continue;
    check({ROW(L.zoneAirPathHumidityDp(k), outlet[k - 1]), ROW(L.zoneVapourSourceDp(k, 1), sources[k - 1])});
  }
  check({
      ROW(L.zoneAirPathVapourFlowW(2, 1), 30975),
      ROW(L.zoneAirPathVapourFlowW(2, 2), 30976),
      ROW(L.zoneAirVapourFlowW(2), 30971),
      ROW(L.zoneMoistureGainW(2), 30979),
      ROW(L.zoneAirPathVapourFlowW(10, 1), 32063),
      ROW(L.zoneAirPathVapourFlowW(10, 2), 32064),
      ROW(L.zoneAirVapourFlowW(10), 32059),
      ROW(L.zoneMoistureGainW(10), 32067),
      ROW(L.zoneVapourSourceDp(10, 7), 1753),
      // zone 2's air energy at the start point
      ROW(L.zoneAirPathEnthalpyW(2), 1850),
      ROW(L.zoneAirConvectiveFlowW(2, 1), 30924),
      ROW(L.zoneAirConvectiveFlowW(2, 7), 30930),
      ROW(L.circuitElementConvectiveW(2, 1), 33734),
      ROW(L.circuitElementConvectiveW(2, 5), 33738),
      ROW(L.zoneHeatReferenceDp(2), 66),
      ROW(L.zoneHeatCoefficientDp(2), 67),
      ROW(L.zoneAirInletEnthalpyW(2), 30947),
      ROW(L.zoneAirPathEnthalpyFlowW(2, 1), 30973),
      ROW(L.zoneAirPathEnthalpyFlowW(2, 2), 30974),
      ROW(L.zoneAirEnthalpyFlowW(2), 30972),
      ROW(L.zoneRadiatorConvectiveW(2), 30960),
      ROW(L.zoneAirNetHeatW(2), 30977),
      ROW(L.zoneAirLossW(2), 30978),
  });
}

// ---- radiator unit -------------------------------------------------------------

// Circuit 6's entries and their offsets Dk for the other circuits.
TEST(LayoutTenFloors, RadiatorUnit) {
  // Circuits are 186 apart, with two exceptions. Circuit 1 is at -932 where five even steps would
  // give -930, and circuit 10 is at 743 where four would give 744. The offsets apply to the
  // derivative-level entries only, as the parameter entries keep an exact 1153.
  const int D[10] = {-932, -744, -558, -372, -186, 0, 186, 372, 558, 743};
  const int mass[5] = {23174, 23233, 23292, 23351, 23410};
  const int medium[5] = {34413, 34423, 34433, 34443, 34452};
  const int volT[5] = {34410, 34420, 34430, 34440, 34449};
  const int heat[5] = {34412, 34422, 34432, 34442, 34451};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const int d = D[k - 1];
    // The pipe enthalpy needs its own cases because the offset d does not hold at the ends. With d
    // alone, circuit 1 would come to 33626, circuit 9 to 35116 and circuit 10 to 35301, whereas
    // the expected entries are 33628, 35115 and 35300.
    check({ROW(L.circuitRadiatorFlowW(k), 34399 + d), ROW(L.radiatorB(k), 34413 + d),
           ROW(L.circuitRadiatorMediumTW(k, 1), 34413 + d), ROW(L.circuitRadiatorEnthalpyW(k, 1), 34401 + d),
           ROW(L.circuitRadiatorEnthalpyW(k, 5), 34403 + d), ROW(L.valveOutflowEnthalpyW(k), 34491 + d),
           ROW(L.radiatorX(k), k == 1 ? 307 : 300 + 12 * k - 6), ROW(L.radiatorFraRadDp(k), 2333 + 105 * (k - 6)),
           ROW(L.radiatorUAEleW(k), 23445 + 1153 * (k - 6)),
           // circuit 1: pip1's own enthalpy (its block keeps split_b ahead of pip1)
           ROW(L.pipeOutflowEnthalpyW(k), k == 1   ? 33628
                                          : k <= 8 ? 34558 + d
                                          : k == 9 ? 35115
                                                   : 35300),
           ROW(L.zoneRadiatorRadiantW(k), k == 1 ? 30754 : 31440 + 136 * (k - 6)),
           ROW(L.zoneRadiatorConvectiveW(k), k == 1 ? 30824 : 31504 + 136 * (k - 6)),
           ROW(L.radiatorRadiantTemperatureW(k), k == 1 ? 30729 : 31418 + 136 * (k - 6))});
    // circuitMassW counts volumes from 0 and the other rules count from 1, hence i - 1 in the
    // first row only. The masses move by 1153 per circuit, while the temperatures and flows move
    // by d.
    for (int i = 1; i <= 5; ++i)
      check({ROW(L.circuitMassW(k, i - 1), mass[i - 1] + 1153 * (k - 6)),
             ROW(L.circuitRadiatorMediumTW(k, i), medium[i - 1] + d),
             ROW(L.circuitRadiatorVolumeTW(k, i), volT[i - 1] + d), ROW(L.circuitElementRadiantW(k, i), 34482 + i + d),
             ROW(L.circuitElementConvectiveW(k, i), 34477 + i + d), ROW(L.circuitVolumeHeatW(k, i), heat[i - 1] + d)});
  }
}

// ---- window unit ------------------------------------------------------------------

TEST(LayoutTenFloors, WindowUnit) {
  struct Window {
    // A zero in triple marks a floor for which only the capacity, state and flow columns are
    // given. C is the capacity entry, with the conductance directly after it, and inner and outer
    // are the heat flow entries at the zone face and the outdoor face.
    int f, triple, tau0, dp, tauDir, transmitted, C, x, inner, outer;
  };
  const Window table[] = {
      {3, 0, 0, 0, 0, 0, 9398, 118, 31001, 30620},
      {4, 0, 0, 0, 0, 0, 10438, 144, 31137, 30630},
      {6, 33127, 12535, 1160, 32550, 31411, 12518, 196, 31409, 30650},
      {7, 33167, 13575, 1302, 32630, 31547, 13558, 222, 31545, 30660},
      {8, 33207, 14615, 1444, 32710, 31683, 14598, 248, 31681, 30670},
      {9, 33247, 15655, 1586, 32790, 31819, 15638, 274, 31817, 30680},
      {10, 33287, 16695, 1728, 32870, 31955, 16678, 300, 31953, 30690},
  };
  for (const Window& w : table) {
    SCOPED_TRACE(w.f);
    const int f = w.f;
    // The window of floor f is zone surface 6 and exterior surface 5 * f + 1. For floor 6 that is
    // exterior surface 31, whose face flow lies at 30588 + 2 * 31 = 30650. Zone surface 6 holds
    // for floors above the first, which is why floor 1 has no row.
    check({ROW(L.windowCapacityW(f), w.C), ROW(L.windowConductanceW(f), w.C + 1), ROW(L.layerStateX(window(f), 1), w.x),
           ROW(L.zoneSurfaceFlowW(f, 6), w.inner), ROW(L.zoneSurfaceTemperatureW(f, 6), w.inner - 1),
           ROW(L.exteriorFaceFlowW(5 * f + 1), w.outer)});
    // Floors 3 and 4 end here, because the zeros in their remaining columns are not indices.
    if (w.triple == 0) continue;
    check({ROW(L.windowIrradianceW(f), w.triple), ROW(L.solarAngleOutputW(5 * f + 1), w.triple + 2),
           ROW(L.windowInwardTauW(f), w.tau0), ROW(L.windowInwardB0W(f), w.tau0 + 1),
           ROW(L.windowInwardTauDifW(f), w.tau0 + 2), ROW(L.windowDirectTauW(f), w.tauDir),
           ROW(L.windowTransmittedW(f), w.transmitted), ROW(L.windowDp(f), 1150 + 142 * (f - 6)),
           ROW(L.constructionPortW(window(f)), 32547 + 80 * (f - 6)),
           ROW(L.constructionFarPortW(window(f)), 32548 + 80 * (f - 6))});
  }
}

// ---- construction layer chains ------------------------------------------------------

TEST(LayoutTenFloors, LayerChains) {
  struct Chain {
    // x is the first layer's state and b the zone-side port entry in W. zone and far are the heat
    // flow entries at the two faces, so one row covers a chain from end to end.
    int c, x, P, b, zone, far;
  };
  // P is the first layer's record; the first interface temperature is b + 2
  const Chain table[] = {
      {wall(3, 1), 98, 8677, 32248, 30985, 30612},    {wall(3, 2), 103, 8866, 32263, 30989, 30614},
      {wall(3, 3), 108, 9055, 32278, 30993, 30616},   {wall(3, 4), 113, 9244, 32293, 30997, 30618},
      {slab(4), 119, 9528, 32313, 31117, 31007},      {wall(4, 3), 134, 10095, 32358, 31129, 30626},
      {wall(4, 4), 139, 10284, 32373, 31133, 30628},  {slab(5), 145, 10568, 32393, 31253, 31143},
      {wall(5, 3), 160, 11135, 32438, 31265, 30636},  {slab(6), 171, 11608, 32473, 31389, 31279},
      {wall(6, 1), 176, 11797, 32488, 31393, 30642},  {wall(6, 2), 181, 11986, 32503, 31397, 30644},
      {wall(6, 3), 186, 12175, 32518, 31401, 30646},  {wall(6, 4), 191, 12364, 32533, 31405, 30648},
      {slab(7), 197, 12648, 32553, 31525, 31415},     {wall(7, 1), 202, 12837, 32568, 31529, 30652},
      {wall(7, 2), 207, 13026, 32583, 31533, 30654},  {wall(7, 3), 212, 13215, 32598, 31537, 30656},
      {wall(7, 4), 217, 13404, 32613, 31541, 30658},  {slab(8), 223, 13688, 32633, 31661, 31551},
      {wall(8, 1), 228, 13877, 32648, 31665, 30662},  {wall(8, 2), 233, 14066, 32663, 31669, 30664},
      {wall(8, 3), 238, 14255, 32678, 31673, 30666},  {wall(8, 4), 243, 14444, 32693, 31677, 30668},
      {slab(9), 249, 14728, 32713, 31797, 31687},     {wall(9, 1), 254, 14917, 32728, 31801, 30672},
      {wall(9, 2), 259, 15106, 32743, 31805, 30674},  {wall(9, 3), 264, 15295, 32758, 31809, 30676},
      {wall(9, 4), 269, 15484, 32773, 31813, 30678},  {slab(10), 275, 15768, 32793, 31933, 31823},
      {wall(10, 1), 280, 15957, 32808, 31937, 30682}, {wall(10, 2), 285, 16146, 32823, 31941, 30684},
      {wall(10, 3), 290, 16335, 32838, 31945, 30686}, {wall(10, 4), 295, 16524, 32853, 31949, 30688},
      {kRoof, 301, 16796, 32873, 31959, 30692},
  };
  for (const Chain& r : table) {
    SCOPED_TRACE(r.c);
    const int c = r.c, f = L.constructionFloor(c);
    const int n = L.constructionLayersOf(c);
    const korvel::ConstructionKind kind = L.constructionKind(c);
    // What lies behind a construction depends on its kind. Behind a slab is the last surface of
    // the zone below, so slab 7 ends at zone 6's surface 7, entry 31415. A wall or the roof ends
    // at its exterior face instead.
    const int far = kind == korvel::ConstructionKind::Slab ? L.zoneSurfaceFlowW(f - 1, L.zoneSurfaceCount(f - 1))
                                                           : L.exteriorFaceFlowW(L.exteriorSurfaceOf(c));
    // States are consecutive, so the last one is x + n - 1, while layer records in W are 14 apart.
    // The two ports and the first interface temperature fill b, b + 1 and b + 2 in that order.
    check({ROW(L.layerStateX(c, 1), r.x), ROW(L.layerStateX(c, n), r.x + n - 1), ROW(L.layerRecordW(c, 1), r.P),
           ROW(L.layerRecordW(c, 2), r.P + 14), ROW(L.constructionPortW(c), r.b),
           ROW(L.constructionFarPortW(c), r.b + 1), ROW(L.layerInterfaceW(c), r.b + 2),
           ROW(L.zoneSurfaceFlowW(f, L.zonePortOfConstruction(f, c)), r.zone), ROW(far, r.far)});
    // A chain of n layers has n - 1 inner interfaces, so the loop stops before n. Interfaces are 3
    // entries apart: the flow and its alias are at b + 3 and b + 4 for the first and at b + 6 and
    // b + 7 for the second.
    for (int i = 1; i < n; ++i)
      check({ROW(L.constructionInterfaceFlowW(c, i), r.b + 3 + 3 * (i - 1)),
             ROW(L.constructionInterfaceAliasW(c, i), r.b + 4 + 3 * (i - 1))});
  }
  // the chains of floors 1 to 5: layer 1's state and CTh[1], the first
  // interface temperature
  struct Lower {
    // cth is entry 6 of the first layer's record, and i is the first interface temperature. A zero
    // in i means there is none to compare.
    int c, x, cth, i;
  };
  const Lower lower[] = {
      {0, 40, 6335, 32071},
      {1, 45, 6490, 0},
      {wall(1, 4), 61, 7170, 32135},
      {wall(1, 3), 56, 6981, 32120},
      {wall(1, 2), 51, 6792, 32105},
      {wall(1, 1), 46, 6603, 32090},
      {slab(2), 67, 7454, 32155},
      {wall(2, 1), 72, 7643, 32170},
      {wall(2, 3), 82, 8021, 32200},
      {wall(2, 4), 87, 8210, 32215},
      {wall(2, 2), 77, 7832, 32185},
      {slab(3), 93, 8494, 32235},
      {wall(4, 1), 124, 9723, 32330},
      {wall(4, 2), 129, 9912, 32345},
      {wall(5, 1), 150, 10763, 32410},
      {wall(5, 2), 155, 10952, 32425},
      {wall(5, 4), 165, 11330, 32455},
      {slab(6), 171, 11614, 32475},
  };
  for (const Lower& r : lower) {
    SCOPED_TRACE(r.c);
    check({ROW(L.layerStateX(r.c, 1), r.x), ROW(L.layerRecordW(r.c, 1) + 6, r.cth)});
    // This skips construction 1, which has one state, 45, before wall(1, 1) starts at 46. A single
    // layer has no interface.
    if (r.i != 0) check({ROW(L.layerInterfaceW(r.c), r.i)});
  }
  // The fifth layer of construction 0 ties the record length to a known index. Its first record
  // starts at 6335 - 6 = 6329, so 6329 + 4 * 14 + 7 = 6392.
  check({
      ROW(L.bottomBoundaryFlowW(), 30694),
      ROW(L.bottomBoundaryDp(), 3005),
      ROW(L.layerRecordW(0, 5) + 7, 6392),
      ROW(L.layerRecordW(1, 1) + 8, 6492),
      ROW(L.constructionPortW(0), 32070),
      ROW(L.constructionPortW(1), 32085),
      ROW(L.constructionFarPortW(1), 32086),
      ROW(L.constructionInterfaceFlowW(0, 1), 32072),
      ROW(L.constructionInterfaceAliasW(0, 1), 32073),
  });
}

// The start-point chains of every floor count: the CTh[1] entry P0 and the
// first interface temperature B0 of wall 1 of floor 1, and O, the base of the
// outer conducted flows O + 2k.
TEST(LayoutTenFloors, ChainBasesOfEveryBuild) {
  struct Bases {
    // All other expected values in this test are sums of these bases and fixed distances. A wrong
    // base therefore fails many rows of one build, while a wrong distance fails the same row in
    // several builds.
    int N, P0, B0, O;
  };
  // Per floor, P0 moves by 610, B0 by 3070 and O by 2924. From three floors to one, P0 follows
  // with 2 * 610 = 1220, but B0 drops by 6160 and O by 5868, each 20 more than two steps. The
  // single-floor build therefore cannot be extrapolated from the others.
  const Bases table[] = {{10, 6603, 32090, 30588}, {9, 5993, 29020, 27664}, {8, 5383, 25950, 24740},
                         {7, 4773, 22880, 21816},  {6, 4163, 19810, 18892}, {5, 3553, 16740, 15968},
                         {4, 2943, 13670, 13044},  {3, 2333, 10600, 10120}, {1, 1113, 4440, 4252}};
  for (const Bases& r : table) {
    SCOPED_TRACE(r.N);
    const Layout l(r.N);
    // Construction numbers are taken from l and not from the helpers above, since those answer for
    // ten floors.
    const int w = l.constructionNumberOfWall(1, 1);
    const int roof = l.constructionNumberOfRoof();
    // G is the slot after the last exterior surface, number 5 * N + 2, and holds the bottom
    // boundary flow. For ten floors it is 30588 + 2 * 53 = 30694, and the zone records are
    // measured from it.
    const int G = r.O + 2 * (5 * r.N + 3);
    // The last row handles a building whose only zone is also the first: its ceiling is surface 8
    // at G + 32. With more floors the roof belongs to a seven-surface zone, which for ten floors
    // gives 30694 + 177 + 136 * 8 = 31959.
    check({ROW(l.layerRecordW(w, 1) + 6, r.P0), ROW(l.layerInterfaceW(w), r.B0), ROW(l.exteriorFaceFlowW(1), r.O + 2),
           ROW(l.bottomBoundaryFlowW(), G), ROW(l.layerRecordW(0, 1) + 6, r.P0 - 268),
           ROW(l.layerInterfaceW(0), r.B0 - 19), ROW(l.zoneSurfaceFlowW(1, 1), G + 2),
           ROW(l.layerRecordW(1, 1) + 8, r.P0 - 111), ROW(l.zoneSurfaceFlowW(1, 2), G + 6),
           ROW(l.windowCapacityW(1), r.P0 + 715), ROW(l.zoneSurfaceFlowW(1, 7), G + 26),
           ROW(l.layerRecordW(roof, 1) + 6, r.P0 + 839 + 1040 * (r.N - 1)),
           ROW(l.layerInterfaceW(roof), r.B0 + 65 + 80 * (r.N - 1)),
           ROW(l.exteriorFaceFlowW(5 * r.N + 2), r.O + 2 * (5 * r.N + 2)),
           ROW(l.zoneSurfaceFlowW(r.N, l.zoneSurfaceCount(r.N)), r.N == 1 ? G + 32 : G + 177 + 136 * (r.N - 2))});
    for (int j = 1; j <= 4; ++j) check({ROW(l.zoneSurfaceFlowW(1, 2 + j), G + 10 + 4 * (j - 1))});
    // With one floor this loop does not run, so slabs and upper walls are checked only where they
    // exist.
    for (int f = 2; f <= r.N; ++f) {
      const int s = l.constructionNumberOfSlab(f);
      // A slab is checked from both sides. For f = 2 the zone below is zone 1 with its longer
      // record, so the flow lies at G + 32, and from f = 3 on the even step of 136 applies.
      check({ROW(l.layerRecordW(s, 1) + 6, r.P0 + 851 + 1040 * (f - 2)),
             ROW(l.layerInterfaceW(s), r.B0 + 65 + 80 * (f - 2)),
             ROW(l.zoneSurfaceFlowW(f, 1), G + 151 + 136 * (f - 2)),
             ROW(l.zoneSurfaceFlowW(f - 1, l.zoneSurfaceCount(f - 1)), f == 2 ? G + 32 : G + 177 + 136 * (f - 3)),
             ROW(l.windowCapacityW(f), r.P0 + 715 + 1040 * (f - 1)),
             ROW(l.zoneSurfaceFlowW(f, 6), G + 171 + 136 * (f - 2))});
      for (int j = 1; j <= 4; ++j) {
        const int c = l.constructionNumberOfWall(f, j);
        // Walls of one floor are 189 entries apart in the layer records, 15 in the interfaces and
        // 4 in the zone flows. For floor 6, wall 2 this gives 6603 + 189 + 1040 * 5 = 11992, the
        // same conductance entry that zone 6 lists for its surface 3.
        check({ROW(l.layerRecordW(c, 1) + 6, r.P0 + 189 * (j - 1) + 1040 * (f - 1)),
               ROW(l.layerInterfaceW(c), r.B0 + 15 * (j - 1) + 80 * (f - 1)),
               ROW(l.zoneSurfaceFlowW(f, 1 + j), G + 155 + 4 * (j - 1) + 136 * (f - 2))});
      }
    }
  }
}

// ---- outer-wall units -------------------------------------------------------------

TEST(LayoutTenFloors, OuterWallUnits) {
  struct Surface {
    // T is the start of the surface's unit, and the units are 8 entries apart. node and G belong
    // to the layer that faces outdoors, not to the one facing the zone, and zMean is the entry
    // directly after the surface's area.
    int k, c, T, node, G, eps, zMean;
  };
  const Surface table[] = {
      {12, wall(3, 1), 32972, 102, 8740, 635, 17015},    {13, wall(3, 2), 32980, 107, 8929, 660, 17019},
      {14, wall(3, 3), 32988, 112, 9118, 685, 17023},    {15, wall(3, 4), 32996, 117, 9307, 710, 17027},
      {16, window(3), 33004, 118, 9399, 732, 17034},     {19, wall(4, 3), 33028, 138, 10158, 827, 17047},
      {20, wall(4, 4), 33036, 143, 10347, 852, 17051},   {21, window(4), 33044, 144, 10439, 874, 17058},
      {24, wall(5, 3), 33068, 164, 11198, 969, 17071},   {27, wall(6, 1), 33092, 180, 11860, 1061, 17087},
      {28, wall(6, 2), 33100, 185, 12049, 1086, 17091},  {29, wall(6, 3), 33108, 190, 12238, 1111, 17095},
      {30, wall(6, 4), 33116, 195, 12427, 1136, 17099},  {31, window(6), 33124, 196, 12519, 1158, 17106},
      {32, wall(7, 1), 33132, 206, 12900, 1203, 17111},  {33, wall(7, 2), 33140, 211, 13089, 1228, 17115},
      {34, wall(7, 3), 33148, 216, 13278, 1253, 17119},  {35, wall(7, 4), 33156, 221, 13467, 1278, 17123},
      {36, window(7), 33164, 222, 13559, 1300, 17130},   {37, wall(8, 1), 33172, 232, 13940, 1345, 17135},
      {38, wall(8, 2), 33180, 237, 14129, 1370, 17139},  {39, wall(8, 3), 33188, 242, 14318, 1395, 17143},
      {40, wall(8, 4), 33196, 247, 14507, 1420, 17147},  {41, window(8), 33204, 248, 14599, 1442, 17154},
      {42, wall(9, 1), 33212, 258, 14980, 1487, 17159},  {43, wall(9, 2), 33220, 263, 15169, 1512, 17163},
      {44, wall(9, 3), 33228, 268, 15358, 1537, 17167},  {45, wall(9, 4), 33236, 273, 15547, 1562, 17171},
      {46, window(9), 33244, 274, 15639, 1584, 17178},   {47, wall(10, 1), 33252, 284, 16020, 1629, 17183},
      {48, wall(10, 2), 33260, 289, 16209, 1654, 17187}, {49, wall(10, 3), 33268, 294, 16398, 1679, 17191},
      {50, wall(10, 4), 33276, 299, 16587, 1704, 17195}, {51, window(10), 33284, 300, 16679, 1726, 17202},
      {52, kRoof, 33292, 304, 16845, 1746, 17207},
  };
  for (const Surface& s : table) {
    SCOPED_TRACE(s.k);
    const int k = s.k, c = s.c;
    // A window has a single state and keeps its conductance beside its capacity, so it needs other
    // rules for the outer node than a layered wall or the roof.
    const bool glass = L.constructionKind(c) == korvel::ConstructionKind::Window;
    // The layer count picks the outdoor end of the chain. The roof starts at state 301 and ends at
    // 304, so it has four layers and its outer conductance is 16796 + 3 * 14 + 7 = 16845. Assuming
    // five layers as in the walls would point past it.
    const int n = L.constructionLayersOf(c);
    // The first two rows check that the maps between surface and construction numbers undo each
    // other. The unit start and the face temperature are one entry, with the long-wave flow right
    // after it.
    check({ROW(L.constructionOfExteriorSurface(k), c), ROW(L.exteriorSurfaceOf(c), k),
           ROW(L.exteriorSurfaceUnitW(k), s.T), ROW(L.exteriorFaceTemperatureW(k), s.T),
           ROW(L.exteriorLongWaveW(k), s.T + 1), ROW(L.layerStateX(c, glass ? 1 : n), s.node),
           ROW(glass ? L.windowConductanceW(L.constructionFloor(c)) : L.layerRecordW(c, n) + 7, s.G),
           ROW(L.exteriorEmissivityDp(k), s.eps), ROW(L.exteriorAreaW(k) + 1, s.zMean)});
  }
  // The alpha entries are 3 apart up to surface 51, so 30529 + 3 * 19 = 30586, but the roof comes
  // only 2 later, at 30588. Surfaces 51 and 52 are both listed to hold that last step.
  check({
      ROW(L.exteriorSolarAbsorbedW(32), 33134),
      ROW(L.exteriorSolarAbsorbedW(52), 33294),
      ROW(L.exteriorSurfaceTripleW(32), 33393),
      ROW(L.exteriorConvectionW(32), 33394),
      ROW(L.exteriorAlphaW(32), 30529),
      ROW(L.exteriorAlphaW(51), 30586),
      ROW(L.exteriorAlphaW(52), 30588),
      ROW(L.exteriorFaceFlowW(32), 30652),
      ROW(L.exteriorAreaW(32), 17110),
      ROW(L.exteriorAreaW(52), 17206),
      ROW(L.referenceWindW(), 35679),
      ROW(L.skyTemperatureW(), 35682),
      ROW(L.ambienceWindDp(), 2930),
      ROW(L.solverStatisticsW(146), 37151),
      // the solar units
      ROW(L.solarRecordW(31), 36193),
      ROW(L.solarRecordW(1), 35683),
      ROW(L.solarRecordW(6) + 12, 35780),
      ROW(L.surfaceIrradianceW(31), 35634),
      ROW(L.directHorizontalW(), 35573),
      ROW(L.diffuseHorizontalW(), 35678),
      ROW(L.siteLongitudeW(), 36568),
      ROW(L.siteReferenceLongitudeW(), 36569),
      ROW(L.exteriorRadiationConstW(1), 29914),
      ROW(L.exteriorRadiationConstW(31), 30184),
      ROW(L.orientationW(1), 29916),
      ROW(L.angleDegLDp(1), 2950),
      ROW(L.angleDegLDp(52), 3001),
      ROW(L.solarAngleOutputW(31), 33129),
      ROW(L.windowIrradianceW(6), 33127),
  });
}

// ---- circuit mixing volumes and room controllers ------------------------------------

TEST(LayoutTenFloors, CircuitVolumes) {
  // per circuit and volume (valve, split, split_a, split_b, pip1): state,
  // enthalpy, mass; 0 where the volume is merged with a plant volume
  const int volume[10][5][3] = {
      {{312, 33559, 17871}, {313, 33579, 18015}, {0, 0, 0}, {314, 33613, 18303}, {315, 33628, 18417}},
      {{323, 33747, 19024}, {324, 33767, 19168}, {325, 33783, 19312}, {326, 33799, 19456}, {327, 33814, 19570}},
      {{335, 33933, 20177}, {336, 33953, 20321}, {337, 33969, 20465}, {338, 33985, 20609}, {339, 34000, 20723}},
      {{347, 34119, 21330}, {348, 34139, 21474}, {349, 34155, 21618}, {350, 34171, 21762}, {351, 34186, 21876}},
      {{359, 34305, 22483}, {360, 34325, 22627}, {361, 34341, 22771}, {362, 34357, 22915}, {363, 34372, 23029}},
      {{371, 34491, 23636}, {372, 34511, 23780}, {373, 34527, 23924}, {374, 34543, 24068}, {375, 34558, 24182}},
      {{383, 34677, 24789}, {384, 34697, 24933}, {385, 34713, 25077}, {386, 34729, 25221}, {387, 34744, 25335}},
      {{395, 34863, 25942}, {396, 34883, 26086}, {397, 34899, 26230}, {398, 34915, 26374}, {399, 34930, 26488}},
      {{407, 35049, 27095}, {408, 35069, 27239}, {409, 35085, 27383}, {410, 35101, 27527}, {411, 35115, 27641}},
      {{419, 35234, 28248}, {420, 35254, 28392}, {421, 35271, 28536}, {0, 0, 0}, {422, 35300, 28794}},
  };
  // mass flows: radiator, split_a to valve, split to valve, split and
  // split_b, split_a and split_b, split_b to the next split_a
  const int flow[10][6] = {
      {33467, 33557, 33560, 33580, 33596, 33614}, {33655, 33745, 33748, 33768, 33785, 33800},
      {33841, 33931, 33934, 33954, 33971, 33986}, {34027, 34117, 34120, 34140, 34157, 34172},
      {34213, 34303, 34306, 34326, 34343, 34358}, {34399, 34489, 34492, 34512, 34529, 34544},
      {34585, 34675, 34678, 34698, 34715, 34730}, {34771, 34861, 34864, 34884, 34901, 34916},
      {34957, 35047, 35050, 35070, 35087, 35102}, {35142, 35232, 35235, 35255, 35273, 0},
  };
  // Enthalpies of the first and fifth radiator volume, 2 entries apart in each circuit.
  const int radiatorH[10][2] = {{33469, 33471}, {33657, 33659}, {33843, 33845}, {34029, 34031}, {34215, 34217},
                                {34401, 34403}, {34587, 34589}, {34773, 34775}, {34959, 34961}, {35144, 35146}};
  // the first of each volume's port enthalpy flows
  const int term[10][5] = {
      {33575, 33592, 0, 33625, 33641},     {33763, 33780, 33796, 33811, 33827}, {33949, 33966, 33982, 33997, 34013},
      {34135, 34152, 34168, 34183, 34199}, {34321, 34338, 34354, 34369, 34385}, {34507, 34524, 34540, 34555, 34571},
      {34693, 34710, 34726, 34741, 34757}, {34879, 34896, 34912, 34927, 34943}, {35065, 35082, 35098, 35112, 35128},
      {35250, 35267, 35284, 0, 35313},
  };
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    // The circuit's first state is the controller's integrator, so two rules share one index.
    // Circuits are 12 states apart from 316 on, but circuit 1 starts at 305, only 11 before
    // circuit 2, because it has one volume state fewer.
    check({ROW(L.circuitX(k), k == 1 ? 305 : 316 + 12 * (k - 2)), ROW(L.circuitIntegratorX(k), L.circuitX(k)),
           ROW(L.circuitRadiatorEnthalpyW(k, 1), radiatorH[k - 1][0]),
           ROW(L.circuitRadiatorEnthalpyW(k, 5), radiatorH[k - 1][1]),
           ROW(L.roomControllerW(k), 17314 + 1153 * (k - 1)),
           ROW(L.roomControllerAntiWindupDp(k), 1804 + 105 * (k - 1))});
    for (int v = 0; v < 5; ++v) {
      SCOPED_TRACE(v);
      const int* e = volume[k - 1][v];
      // This has to come before the continue, so that a zero in the table also proves the volume's
      // absence. The states close up over a missing volume: circuit 1 goes from 313 for split
      // straight to 314 for split_b.
      EXPECT_EQ(L.circuitHasVolume(k, v), e[0] != 0);
      if (e[0] == 0) continue;
      // In the mass rule, the loop volumes follow the five radiator volumes, hence 5 + v.
      check({ROW(L.circuitVolumeX(k, v), e[0]), ROW(L.circuitVolumeEnthalpyW(k, v), e[1]),
             ROW(L.circuitMassW(k, 5 + v), e[2]), ROW(L.circuitVolumeTermW(k, v), term[k - 1][v])});
    }
    for (int j = 0; j < 6; ++j)
      if (flow[k - 1][j] != 0) check({ROW(L.circuitLoopFlowW(k, j), flow[k - 1][j])});
  }
  // the controllers of this part: limited output and zone air temperature
  const int controller[6][3] = {{1, 33456, 30794}, {5, 34202, 31339}, {7, 34574, 31611},
                                {8, 34760, 31747}, {9, 34946, 31883}, {10, 35131, 32019}};
  for (const auto& c : controller) {
    SCOPED_TRACE(c[0]);
    // circuitOutputW and roomControllerOutputW must return one index, since the valve reads what
    // the controller writes.
    check({ROW(L.circuitOutputW(c[0]), c[1]), ROW(L.roomControllerOutputW(c[0]), c[1]),
           ROW(L.zoneAirTemperatureW(c[0]), c[2])});
  }
  // The second expectation is relative. circuitTvW(1) is 33456 by the test of the pressure
  // systems, which puts the supply end enthalpy at 33599, and the two rules have to move together.
  check({ROW(L.circuitSetPointDp(), 3003), ROW(L.supplyEndEnthalpyW(), L.circuitTvW(1) + 143)});
}

// ---- plant terms ----------------------------------------------------------------------

TEST(LayoutTenFloors, PlantTerms) {
  // The plant states continue after circuit 10's last one, 422. plantX and boilerMassX share 423,
  // and plantFlowX and pumpSpeedX share 431. circuitMassW(10, 8) still gives an entry, 27527 +
  // 1153 = 28680, although circuit 10 has no split_b state: the parameter stride does not depend
  // on merged volumes.
  check({
      ROW(L.plantX(), 423),
      ROW(L.boilerMassX(), 423),
      ROW(L.boilerPidIntegratorX(), 424),
      ROW(L.boilerPidDxX(), 425),
      ROW(L.pipeAEnthalpyX(), 428),
      ROW(L.pipeBEnthalpyX(), 429),
      ROW(L.pumpVolumeX(), 430),
      ROW(L.plantFlowX(), 431),
      ROW(L.pumpSpeedX(), 431),
      ROW(L.plantTvW(), 35316),
      ROW(L.boilerVolumeHeatW(), 35323),
      ROW(L.boilerHeaterFlowW(), 35333),
      ROW(L.boilerControllerOutputW(), 35336),
      ROW(L.plantControllerTermW(), 35394),
      ROW(L.boilerNominalHeatFlowW(), 28920),
      ROW(L.boilerControllerYMaxDp(), 2858),
      ROW(L.circuitMassW(10, 8), 28680),
      ROW(L.plantFixedPressureDp(), 2871),
  });
}

// ---- auxiliary level: checks and monitoring ----------------------------------------------

TEST(LayoutTenFloors, ZoneAirChecks) {
  // medium X[1], X[2], h, dT, T, pAirMean, fluidVolume_internal, inlet X[1]
  const int zone[10][8] = {
      {30795, 30828, 30814, 30834, 30827, 30796, 1396, 30811}, {30932, 30964, 30951, 30970, 30963, 30933, 1931, 30948},
      {31068, 31100, 31087, 31106, 31099, 31069, 2466, 31084}, {31204, 31236, 31223, 31242, 31235, 31205, 3001, 31220},
      {31340, 31372, 31359, 31378, 31371, 31341, 3536, 31356}, {31476, 31508, 31495, 31514, 31507, 31477, 4071, 31492},
      {31612, 31644, 31631, 31650, 31643, 31613, 4606, 31628}, {31748, 31780, 31767, 31786, 31779, 31749, 5141, 31764},
      {31884, 31916, 31903, 31922, 31915, 31885, 5676, 31900}, {32020, 32052, 32039, 32058, 32051, 32021, 6210, 32036},
  };
  // The columns follow the table's heading and not the order in memory, since dT lies 7 entries
  // behind T. The volume column belongs to the parameter part of W, so it steps by about 535 per
  // zone where the others step by 136 or 137.
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const int* z = zone[k - 1];
    // The two inlet fractions are neighbours, so only the first is listed and the second is taken
    // as z[7] + 1.
    check({ROW(L.zoneAirWaterFractionW(k), z[0]), ROW(L.zoneAirDryFractionW(k), z[1]),
           ROW(L.zoneAirMediumEnthalpyW(k), z[2]), ROW(L.zoneAirDeltaTW(k), z[3]),
           ROW(L.zoneAirMediumTemperatureW(k), z[4]), ROW(L.zoneAirMeanPressureW(k), z[5]),
           ROW(L.zoneAirVolumeW(k), z[6]), ROW(L.zoneAirMassX(k), 4 * k - 2), ROW(L.zoneInletFractionW(k, 1), z[7]),
           ROW(L.zoneInletFractionW(k, 2), z[7] + 1)});
  }
}

TEST(LayoutTenFloors, CircuitMonitoring) {
  // h, T, p of the water volumes valve, split, split_a, split_b, pip1 (0: a state)
  // clang-format off
  const int water[10][5][3] = {
      {{33559, 33572, 33468}, {33579, 33589, 33583}, {0, 33605, 33598}, {33613, 33622, 33616}, {33628, 33638, 33578}},
      {{33747, 33760, 33656}, {33767, 33777, 33771}, {33783, 33793, 33787}, {33799, 33808, 33802}, {33814, 33824, 33766}},
      {{33933, 33946, 33842}, {33953, 33963, 33957}, {33969, 33979, 33973}, {33985, 33994, 33988}, {34000, 34010, 33952}},
      {{34119, 34132, 34028}, {34139, 34149, 34143}, {34155, 34165, 34159}, {34171, 34180, 34174}, {34186, 34196, 34138}},
      {{34305, 34318, 34214}, {34325, 34335, 34329}, {34341, 34351, 34345}, {34357, 34366, 34360}, {34372, 34382, 34324}},
      {{34491, 34504, 34400}, {34511, 34521, 34515}, {34527, 34537, 34531}, {34543, 34552, 34546}, {34558, 34568, 34510}},
      {{34677, 34690, 34586}, {34697, 34707, 34701}, {34713, 34723, 34717}, {34729, 34738, 34732}, {34744, 34754, 34696}},
      {{34863, 34876, 34772}, {34883, 34893, 34887}, {34899, 34909, 34903}, {34915, 34924, 34918}, {34930, 34940, 34882}},
      {{35049, 35062, 34958}, {35069, 35079, 35073}, {35085, 35095, 35089}, {35101, 35109, 35104}, {35115, 35125, 35068}},
      {{35234, 35247, 35143}, {35254, 35264, 35258}, {35271, 35281, 35275}, {0, 35292, 35287}, {35300, 35310, 35253}},
  };
  // clang-format on
  const int base[10] = {33468, 33656, 33842, 34028, 34214, 34400, 34586, 34772, 34958, 35143};
  // row offsets of circuit 3 from b (rows 6 to 9: the first of five)
  const int offset[32] = {0,   -11, 4,   5,   6,   9,   14,  15,  68,  73,  103, 105, 106, 120, 122, 123,
                          136, 138, 139, 151, 153, 154, 160, 161, 162, 164, 165, 166, 167, 169, 170, 173};
  // Corrects circuit 3's offsets for the circuits at the ends of the chain. Rows up to 15 need no
  // correction in any circuit, and only circuit 10 departs in rows 16 to 18. Circuit 1's row 19
  // becomes 33468 + 151 + 2 = 33621 and circuit 10's 35143 + 151 - 3 = 35291.
  auto shift = [](int k, int row) {
    if (k == 1) return row <= 18 ? 0 : 2;
    if (k == 9) return row <= 18 ? 0 : -1;
    if (k == 10) return row <= 15 ? 0 : row <= 18 ? 1 : row <= 21 ? -3 : -1;
    return 0;
  };
  const int volumes[5] = {0, 1, 2, 3, 4};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const int b = base[k - 1];
    check({ROW(L.circuitMonitorBaseW(k), b), ROW(L.circuitPipeAreaW(k), 18363 + 1153 * (k - 1)),
           ROW(L.circuitPipeWallTermW(k), 18432 + 1153 * (k - 1))});
    // The same uneven spacing as in the radiator test: four steps, of which the last is 9 and the
    // others 10.
    const int medium[5] = {13, 23, 33, 43, 52}, volT[5] = {10, 20, 30, 40, 49};
    for (int j = 1; j <= 5; ++j)
      check({ROW(L.circuitRadiatorMediumTW(k, j), b + medium[j - 1]),
             ROW(L.circuitRadiatorVolumeTW(k, j), b + volT[j - 1])});
    // Rows count from 1, so offset[0] is only a filler that keeps the row number usable as the
    // array index.
    for (int row = 1; row <= 31; ++row) {
      SCOPED_TRACE(row);
      check({ROW(L.circuitMonitorW(k, row), b + offset[row] + shift(k, row))});
    }
    for (int v : volumes) {
      SCOPED_TRACE(v);
      const int* e = water[k - 1][v];
      check({ROW(L.circuitVolumeTemperatureW(k, v), e[1]), ROW(L.circuitVolumePressureW(k, v), e[2])});
      // Where an enthalpy is 0 the volume is merged with a plant volume and has no such entry of
      // its own. Temperature and pressure exist there all the same and are checked before this
      // condition.
      if (e[0] != 0) check({ROW(L.circuitVolumeEnthalpyW(k, v), e[0])});
    }
  }
}

// ---- hydraulic network: the circuit units and their chain --------------------------------

TEST(LayoutTenFloors, HydraulicCircuitUnits) {
  using H = Layout::Hydraulic;
  const int T[10] = {30794, 30931, 31067, 31203, 31339, 31475, 31611, 31747, 31883, 32019};
  const int gain[10] = {1803, 1908, 2013, 2118, 2223, 2328, 2433, 2538, 2643, 2748};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    // The even formula holds for circuits 2 to 9. It would give 33458 for circuit 1 and 35132 for
    // circuit 10, so both are set by hand to 33456 and 35131.
    const int y = k == 1 ? 33456 : k == 10 ? 35131 : 33272 + 186 * k;
    // The air energy again shows zone 1's extra entry, 35 after the temperature where the others
    // have 34, while the enthalpy is 20 after it in every zone.
    check({ROW(L.zoneAirTemperatureW(k), T[k - 1]), ROW(L.zoneAirEnergyW(k), T[k - 1] + (k == 1 ? 35 : 34)),
           ROW(L.zoneAirEnthalpyW(k), T[k - 1] + 20), ROW(L.zoneAirMoistureW(k), T[k - 1] + 1),
           ROW(L.circuitOutputW(k), y), ROW(L.circuitParameterW(k), 16151 + 1153 * k),
           ROW(L.circuitProportionalGainDp(k), gain[k - 1]), ROW(L.circuitX(k), k == 1 ? 305 : 292 + 12 * k),
           ROW(L.hydraulicW(k, H::ValveRes1K), y + 109), ROW(L.hydraulicW(k, H::ValveRes3K), y + 114)});
    if (k >= 2)
      check({ROW(L.hydraulicW(k, H::SplitARes1PortBP), k == 10 ? 35275 : y + 143),
             ROW(L.hydraulicW(k, H::SplitARes1Dp), 33788 + 186 * (k - 2))});
    // The top circuit ends the chain, so it has no row for a chain pressure or a flow through
    // split_b's second port. The pressure ahead of pipe B is checked in their place, and the
    // continue keeps the middle-circuit rows from running.
    if (k == 10) {
      check({ROW(L.hydraulicW(k, H::SplitBRes2Dp), 35289), ROW(L.hydraulicW(k, H::SplitBVolP), 35287),
             ROW(L.pipeBUpstreamPressureW(), 35369)});
      continue;
    }
    // b keeps the even step for circuit 1 as well and so differs from y there. Circuit 1's split_b
    // entries lie 2 further from y, which cancels the 2 that y lies lower: 33458 + 158 and 33456 +
    // 160 are both 33616.
    const int b = 33272 + 186 * k;
    // Circuit 9 is one entry short here too, 35106 where the even step would give 35107.
    check({ROW(L.hydraulicW(k, H::SplitBRes2Dp), k == 9 ? 35106 : 33619 + 186 * (k - 1)),
           ROW(L.hydraulicW(k, H::SplitBVolP), b + 158), ROW(L.hydraulicW(k, H::ChainPressure), b + 157),
           ROW(L.hydraulicW(k, H::SplitBRes2MFlow), b + 156)});
  }
  check({
      ROW(L.boilerInletPressureW(), 35316),
      ROW(L.pipeBResDpW(), 35374),
      ROW(L.boilerPreDroDpW(), 35331),
      ROW(L.pipeBResTurbulentW() + 6, 29156),
  });
}

// ---- initial part: radiator nominal points and valve flow coefficients --------------------

TEST(LayoutTenFloors, RadiatorNominalPoints) {
  const int nominal[10] = {17353, 18506, 19659, 20812, 21965, 23118, 24271, 25424, 26577, 27730};
  const int flow[10] = {17339, 18492, 19645, 20798, 21951, 23104, 24257, 25410, 26563, 27716};
  const int fraRad[10] = {1808, 1913, 2018, 2123, 2228, 2333, 2438, 2543, 2648, 2753};
  const int QEle[10] = {17660, 18813, 19966, 21119, 22272, 23425, 24578, 25731, 26884, 28037};
  const int UAEle[10] = {17680, 18833, 19986, 21139, 22292, 23445, 24598, 25751, 26904, 28057};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    check({ROW(L.radiatorMassFlowW(k), flow[k - 1]), ROW(L.radiatorFraRadDp(k), fraRad[k - 1]),
           ROW(L.radiatorExponentDp(k), fraRad[k - 1] + 1), ROW(L.radiatorUAEleW(k), UAEle[k - 1]),
           ROW(L.radiatorSignW(k), UAEle[k - 1] + 1), ROW(L.solverStatisticsW(k), 36571 + 4 * (k - 1))});
    // The nominal values are counted from 0, unlike the element groups in the next loop.
    for (int i = 0; i < 5; ++i) check({ROW(L.radiatorNominalW(k, i), nominal[k - 1] + i)});
    // Four groups of five entries follow one another, so the offsets from QEle are 0, 5, 10 and
    // 15. After these 20 entries come UAEle and the sign: for circuit 1, 17660 + 20 = 17680 and
    // 17681.
    for (int i = 1; i <= 5; ++i)
      check({ROW(L.radiatorQEleW(k, i), QEle[k - 1] + i - 1), ROW(L.radiatorTWatW(k, i), QEle[k - 1] + 4 + i),
             ROW(L.radiatorDTRadW(k, i), QEle[k - 1] + 9 + i), ROW(L.radiatorDTConW(k, i), QEle[k - 1] + 14 + i)});
  }
}

// Circuit 1's valve ways res1, res3 and the valve; the other circuits 1153
// entries of W and 105 of DP further each.
TEST(LayoutTenFloors, ValveFlowCoefficients) {
  // The positions stand for res1, res3 and the valve. The valve has no pressure drop entry in W,
  // so its dp is 0 and is left out by the v < 2 test; its nominal drop is a parameter in DP, read
  // by valveDpDp.
  const int dp[3] = {17756, 17793, 0}, flow[3] = {17738, 17775, 17808}, rho[3] = {1830, 1835, 1843};
  const int KvSI[3] = {17757, 17794, 17809}, coefficients[3] = {17752, 17789, 17805};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const int w = 1153 * (k - 1), d = 105 * (k - 1);
    check({ROW(L.valveDpDp(k), 1842 + d)});
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(v);
      check({ROW(L.valveFlowW(k, v), flow[v] + w), ROW(L.valveDensityDp(k, v), rho[v] + d),
             ROW(L.valveKvSIW(k, v), KvSI[v] + w), ROW(L.valveCoefficientsW(k, v), coefficients[v] + w)});
      if (v < 2) check({ROW(L.valveDpW(k, v), dp[v] + w)});
    }
  }
}

// The zone air's start values relative to z and the medium's start copies
// relative to m; zone 1 keeps the start values two entries further and its
// density, temperature and dry-air fraction one further.
TEST(LayoutTenFloors, ZoneStartCopies) {
  // The same starts as the air-path enthalpies, with steps of 537, then 535, and 534 into the top
  // zone.
  const int z[10] = {1313, 1850, 2385, 2920, 3455, 3990, 4525, 5060, 5595, 6129};
  const int m[10] = {30794, 30931, 31067, 31203, 31339, 31475, 31611, 31747, 31883, 32019};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    // Added twice for the start values and once for the medium's later entries. Zone 1's dry-air
    // fraction is then 30794 + 33 + 1 = 30828, while zone 2's is 30931 + 33 = 30964.
    const int one = k == 1 ? 1 : 0;
    check({ROW(L.zoneStartW(k), z[k - 1]), ROW(L.zoneMediumW(k), m[k - 1])});
    for (int o : {44, 50, 57, 74, 75, 76, 77, 81, 91, 99}) check({ROW(L.zoneStartW(k, o), z[k - 1] + o + 2 * one)});
    // These three offsets come before the place where zone 1's record grows, so they take no
    // correction.
    for (int o : {1, 2, 20}) check({ROW(L.zoneMediumW(k, o), m[k - 1] + o)});
    for (int o : {31, 32, 33}) check({ROW(L.zoneMediumW(k, o), m[k - 1] + o + one)});
  }
}

// The zone start-up systems of zones 2 to 6, and the zone groups of every
// build.
TEST(LayoutTenFloors, ZoneStartupSystems) {
  // A floor adds 26 states: five for the slab, 4 * 5 for the walls and one for the window. The
  // last offset is 30, not 26, because the ceiling is read at the fifth state of the next slab.
  const int node[7] = {0, 5, 10, 15, 20, 25, 30};
  // The last offset combines one floor and the slab's far side: 1040 to reach the next slab's
  // first layer, then 4 * 14 + 1 to reach the far conductance of its fifth, 1097 in total.
  const int G[7] = {0, 189, 378, 567, 756, 905, 1097};
  const int width[7] = {0, 25, 50, 75, 100, 124, 142};
  // A slab has two emissivities side by side. The ceiling value is the second one of the next
  // slab, so its offset is 143, although a floor is only 142 parameters wide.
  const int eps[7] = {0, 25, 50, 75, 100, 122, 143};
  // The last entry of a row returns as the first of the next one, since a slab is the ceiling of
  // one zone and the floor of the zone above and has a single area.
  const int area[5][7] = {{935, 16990, 16994, 16998, 17002, 17009, 1523},
                          {1523, 17014, 17018, 17022, 17026, 17033, 2058},
                          {2058, 17038, 17042, 17046, 17050, 17057, 2593},
                          {2593, 17062, 17066, 17070, 17074, 17081, 3128},
                          {3128, 17086, 17090, 17094, 17098, 17105, 3663}};
  // Zone 1's values in the order of its surfaces. The eighth, 458, is also where zone 2's geometry
  // begins, because both zones ask for slab 2.
  const int geometry1[8] = {292, 317, 341, 366, 391, 416, 440, 458};
  for (int i = 1; i <= 8; ++i) check({ROW(L.geometryDp(L.zoneSurfaceConstruction(1, i)), geometry1[i - 1])});
  for (int k = 2; k <= 6; ++k) {
    SCOPED_TRACE(k);
    check({ROW(L.zoneTrail(k), 30844 + 136 * (k - 2)), ROW(L.zoneMatrixW(k), 1524 + 535 * (k - 2)),
           ROW(L.zoneATotalW(k), 1575 + 535 * (k - 2)), ROW(L.radiatorDTRadW(k, 1), 18823 + 1153 * (k - 2))});
    for (int i = 1; i <= 7; ++i) {
      SCOPED_TRACE(i);
      check({ROW(L.zoneSurfaceNodeX(k, i), 26 * k + 15 + node[i - 1]),
             ROW(L.zoneSurfaceConductanceW(k, i), 7454 + 1040 * (k - 2) + G[i - 1]),
             ROW(L.geometryDp(L.zoneSurfaceConstruction(k, i)), 458 + 142 * (k - 2) + width[i - 1]),
             ROW(L.zoneSurfaceEmissivityDp(k, i), 467 + 142 * (k - 2) + eps[i - 1]),
             ROW(L.zoneSurfaceAreaW(k, i), area[k - 2][i - 1])});
    }
  }
  for (int N : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    SCOPED_TRACE(N);
    const Layout l(N);
    const int one = N == 1 ? 4269 : 2934 * N + 1355;
    check({ROW(l.zoneTrail(1), one)});
    // The step from zone 1 to zone 2 is 149 in every build with upper zones and 136 after that.
    // With one floor the loop is empty.
    for (int k = 2; k <= N; ++k) check({ROW(l.zoneTrail(k), one + 149 + 136 * (k - 2))});
  }
}

// The weather terms the derivative level reads once and the solar angles of
// the auxiliary level.
TEST(LayoutTenFloors, WeatherAndSolarAngles) {
  // The bound is the ten-floor surface count: 5 * 10 walls and windows, the one surface before
  // them, and the roof.
  for (int k = 1; k <= 52; ++k) {
    SCOPED_TRACE(k);
    // Two of these rules point into the same records of 17 entries: solarAngleRecordW lies 2
    // entries behind solarRecordW for any surface number. Adding an entry to the record would
    // change the step of both.
    check({ROW(L.solarAngleRecordW(k), 35668 + 17 * k), ROW(L.solarAngleOutputW(k), 32881 + 8 * k),
           ROW(L.latitudeFlagW(k), 30383 + k), ROW(L.solarRecordW(k), 35666 + 17 * k),
           ROW(L.surfaceIrradianceW(k), 35572 + 2 * k), ROW(L.exteriorRadiationConstW(k), 29914 + 9 * (k - 1)),
           ROW(L.angleDegLDp(k), 2949 + k)});
  }
  check({
      ROW(L.solarAngleRecordW(17), 35957),
      ROW(L.solarAngleOutputW(17), 33017),
      ROW(L.siteLatitudeW(), 36567),
      ROW(L.cloudCoverW(), 35681),
      ROW(L.weatherAbscissaW(), 35417),
      ROW(L.weatherMonitorW(), 35680),
      ROW(L.pumpDpW(), 35393),
  });
}

// The circuit pressure systems of the initialization: every quantity at the
// circuit block base b(k) plus its offset, with the exceptions of circuits 1,
// 9 and 10 (-1: the circuit has no such entry).
TEST(LayoutTenFloors, CircuitPressureSystems) {
  using H = Layout::Hydraulic;
  struct Entry {
    H q;
    // offset serves circuits 2 to 8, and the other three columns replace it for circuits 1, 9 and
    // 10. The columns agree up to SplitRes3Dp. From split_a on circuit 1 and the top circuit
    // differ, and circuit 9 departs only at SplitBRes3Dp.
    int offset, first, ninth, top;
  };
  const Entry table[] = {
      {H::RadiatorPortAMFlow, 11, 11, 11, 11},  {H::ValveRes1PortBP, 12, 12, 12, 12},
      {H::RadiatorPortBP, 14, 14, 14, 14},      {H::RadiatorResDp, 100, 100, 100, 100},
      {H::ValveRes1MFlow, 101, 101, 101, 101},  {H::ValveRes3MFlow, 104, 104, 104, 104},
      {H::ValveRes1Dp, 106, 106, 106, 106},     {H::ValveRes3Dp, 110, 110, 110, 110},
      {H::SplitPort1P, 122, 122, 122, 122},     {H::SplitRes2MFlow, 124, 124, 124, 124},
      {H::SplitRes1PortBP, 127, 127, 127, 127}, {H::SplitRes1Dp, 128, 128, 128, 128},
      {H::SplitRes2Dp, 130, 130, 130, 130},     {H::SplitRes3Dp, 131, 131, 131, 131},
      {H::SplitARes3MFlow, 141, 140, 141, 142}, {H::SplitARes1PortBP, 143, 142, 143, 144},
      {H::SplitARes2Dp, 145, 145, 145, 146},    {H::SplitARes3Dp, 147, 147, 147, 148},
      {H::SplitBRes2MFlow, 156, 158, 156, -1},  {H::SplitBVolP, 158, 160, 158, 156},
      {H::SplitBRes1Dp, 159, 161, 159, 157},    {H::SplitBRes3Dp, 162, 164, 161, 159},
      {H::Pip1ResDp, 175, 177, 174, 174},
  };
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    // The even step starts at circuit 2. Run backwards it would give 33458 for circuit 1, so that
    // circuit and circuit 10 have their own bases.
    const int b = k == 1 ? 33456 : k == 10 ? 35131 : 33644 + 186 * (k - 2);
    check({ROW(L.circuitTvW(k), b)});
    for (const Entry& e : table) {
      // The cast is needed because H is a scoped enumeration that does not convert to a number by
      // itself. The trace therefore shows the quantity by its value and not by its name.
      SCOPED_TRACE(static_cast<int>(e.q));
      const int o = k == 1 ? e.first : k == 9 ? e.ninth : k == 10 ? e.top : e.offset;
      // A negative offset does not count from b. It requires hydraulicW itself to return -1 for a
      // quantity the circuit lacks, as for SplitBRes2MFlow in circuit 10.
      check({ROW(L.hydraulicW(k, e.q), o < 0 ? -1 : b + o)});
    }
  }
  // parameters of circuit 4 from p(4) = 20763
  const int p = 20763;
  // In splitterTurbulentW the splitters count from 0 and their ports from 1. Ports are 18 entries
  // apart and splitters 144, so port 3 of the third splitter lies at p + 604 + 2 * 144 + 2 * 18 =
  // p + 928.
  check({ROW(L.radiatorResTurbulentW(4), p + 412), ROW(L.valveRes1TurbulentW(4), p + 443),
         ROW(L.valveRes3TurbulentW(4), p + 480), ROW(L.splitterTurbulentW(4, 0, 1), p + 604),
         ROW(L.splitterTurbulentW(4, 0, 2), p + 622), ROW(L.splitterTurbulentW(4, 0, 3), p + 640),
         ROW(L.splitterTurbulentW(4, 1, 2), p + 766), ROW(L.splitterTurbulentW(4, 1, 3), p + 784),
         ROW(L.splitterTurbulentW(4, 2, 1), p + 892), ROW(L.splitterTurbulentW(4, 2, 3), p + 928),
         ROW(L.pip1ResTurbulentW(4), p + 1044), ROW(L.pip1ResFlagW(4), p + 1050)});
}

}  // namespace
