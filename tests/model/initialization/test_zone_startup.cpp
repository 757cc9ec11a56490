// The zone start-up of the initialization-system section: its order and
// numbering for every floor count, the positions of its quantities, and its
// units (weather head, window, radiator volumes, convective terms, the
// circuit-1 splitter, the pump and outdoor-air pieces) on one instance.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "../model_instance.h"
#include "capture_logger.h"
#include "conventions/conventions.h"
#include "functions/library_functions.h"
#include "initialization/zone_startup.h"
#include "layout.h"
#include "nonlinear/systems.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "raises.h"

namespace {

using korvel::Layout;
using korvel::ZoneStep;

// The fixture and the unit tests below work with this one floor count, fixed when the test is
// compiled. The order, numbering and position tests mostly build their own Layout objects, so they
// cover the other floor counts in the same run.
const Layout L(QTEST_FLOORS);

bool sinkHas(const std::string& text) { return qtest::sinkHas(text); }

// ---- smooth forms ----------------------------------------------------------------------------

TEST(SmoothForms, CutAtZero) {
  // The value inside the band fits a cubic blend between x and 0 with t = x / 0.02. For x = -0.01,
  // t = -0.5, so t(t² - 3)(0 - x)/4 = 0.0034375, and adding x/2 = -0.005 gives -0.0015625. The
  // result may therefore be slightly negative inside the band; it is not a hard maximum.
  EXPECT_DOUBLE_EQ(korvel::startCut(-0.01), -0.0015625);
  EXPECT_DOUBLE_EQ(korvel::startCut(0.02), 0.02);
  // At the lower edge the two halves of the blend, 0.01 and -0.01, cancel, which can leave a
  // rounding remainder, hence the tolerance. Beyond the edge the result is compared exactly.
  EXPECT_NEAR(korvel::startCut(-0.02), 0.0, 1e-18);
  EXPECT_EQ(korvel::startCut(-0.021), 0.0);
  EXPECT_EQ(korvel::startCut(350.5), 350.5);
}

TEST(SmoothForms, PumpFlowWorkAndHeat) {
  // With d = 0.8 the arguments 2.0 and d/4 = 0.2 give x = 0.4, the upper edge of the band. The
  // products 10 and -10 further down lie far outside it, so they must come back as x and 0 without
  // rounding.
  const double d = 0.8;
  // x = dp*V: d/2 gives d/2, -d/2 gives 0 (both through the cubic)
  EXPECT_NEAR(korvel::pumpFlowWork(2.0, d / 4, d), d / 2, 1e-16);
  EXPECT_NEAR(korvel::pumpFlowWork(2.0, -d / 4, d), 0.0, 1e-16);
  EXPECT_EQ(korvel::pumpFlowWork(1000.0, 0.01, d), 1000.0 * 0.01);
  EXPECT_EQ(korvel::pumpFlowWork(1000.0, -0.01, d), 0.0);
  // deltaP = 0: x for x > 0, else 0
  EXPECT_EQ(korvel::pumpFlowWork(3.0, 0.5, 0.0), 1.5);
  EXPECT_EQ(korvel::pumpFlowWork(-3.0, 0.5, 0.0), 0.0);
  // A zero band width together with x = 0 would be 0/0 in a blend, so this input has to take the
  // plain branch and return exactly 0.
  EXPECT_EQ(korvel::pumpFlowWork(0.0, 0.5, 0.0), 0.0);
  // V = 0 fades the heat to 0; a large flow keeps it
  EXPECT_EQ(korvel::pumpHeatFade(12.5, 0.0, 1e-5), 0.0);
  // The fade depends on the size of the flow, not its sign: reverse flow of the same magnitude
  // keeps the full heat.
  EXPECT_EQ(korvel::pumpHeatFade(12.5, 1e-3, 1e-5), 12.5);
  EXPECT_EQ(korvel::pumpHeatFade(12.5, -1e-3, 1e-5), 12.5);
}

TEST(SmoothForms, OutdoorAirAndMotorFilter) {
  // The input is in percent and the result a fraction. 2.5 and -2.5 lie outside the smoothing band
  // and are compared exactly; 2.0 goes through the blend, so it gets a tolerance.
  EXPECT_EQ(korvel::outdoorRelativeHumidity(2.5), 0.01 * 2.5);
  EXPECT_EQ(korvel::outdoorRelativeHumidity(87.0), 0.01 * 87.0);
  EXPECT_NEAR(korvel::outdoorRelativeHumidity(2.0), 0.02, 1e-17);
  EXPECT_EQ(korvel::outdoorRelativeHumidity(-2.5), 0.0);
  EXPECT_EQ(korvel::outdoorRelativeHumidity(0.0), 0.0);
  StackData sd;
  // The library functions take this data structure as their first argument, so it has to be filled
  // before the saturation pressure calls.
  QINGetFunctionData(&sd);
  // t = +1 and -1 take the blend, which meets the water and the ice laws
  const double Tw = 274.16, Ti = 272.16;
  const double water = 611.657 * exp(17.2799 - 4102.99 / (Tw - 35.719));
  EXPECT_NEAR(korvel::outdoorSaturationPressure(&sd, Tw), water, 1e-9 * water);
  const double ice = BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(&sd, Ti);
  EXPECT_NEAR(korvel::outdoorSaturationPressure(&sd, Ti), ice, 1e-9 * ice);
  // 300 K is well above the blend around 273.16 K, so the water law must be returned bit for bit,
  // unlike the two edge temperatures above, which are compared with a relative tolerance.
  EXPECT_EQ(korvel::outdoorSaturationPressure(&sd, 300.0), 611.657 * exp(17.2799 - 4102.99 / (300.0 - 35.719)));
  // motor filter
  EXPECT_EQ(korvel::motorSpeedRate(0.0, 2.0, -2.0), 0.0);
  EXPECT_EQ(korvel::motorSpeedRate(1e6, 2.0, -2.0), 2.0);
  EXPECT_EQ(korvel::motorSpeedRate(-1e6, 2.0, -2.0), -2.0);
  // A NaN has to come out as NaN. A limiter built from comparisons can silently turn it into one
  // of the limits and hide the bad input.
  EXPECT_TRUE(isnan(korvel::motorSpeedRate(NAN, 2.0, -2.0)));
}

// ---- order and numbering ------------------------------------------------------------------------

std::string tailText(const Layout& l) {
  // Gives the end of the step order as text. It starts at the tail and walks back until the step
  // before it is a Surfaces step, so the last zone's own convective terms, which lie in that
  // zone's range, are included. Each entry is printed as zone.volume, the splitter as "a".
  const auto& s = korvel::zoneStartOrder(l);
  const korvel::ZoneStepRange t = korvel::zoneStartTail(l);
  // from the last zone system on
  int p = t.first;
  while (p > 0 && s[p - 1].step != ZoneStep::Surfaces) --p;
  std::string out;
  for (; p < t.last; ++p) {
    if (!out.empty()) out += " ";
    if (s[p].step == ZoneStep::Splitter)
      out += "a";
    else
      out += std::to_string(s[p].k) + "." + std::to_string(s[p].v);
  }
  return out;
}

TEST(ZoneOrder, PrintedTails) {
  // Volume 1 of a zone is often held back: with ten floors 5.1 follows zone 4's terms 4.2 to 4.5,
  // and 4.1 follows 3.2 to 3.5. The splitter comes before 3.1 and 1.1. Zone 2 does not appear,
  // because its five terms are finished inside its own range.
  EXPECT_EQ(tailText(Layout(10)),
            "10.2 10.3 10.4 10.5 10.1 9.1 8.2 8.3 8.4 8.5 8.1 7.1 6.2 6.3 6.4 6.5 6.1 4.2 4.3 4.4 4.5 5.1 3.2 3.3 "
            "3.4 3.5 4.1 a 3.1 1.1");
  EXPECT_EQ(tailText(Layout(5)), "5.2 5.3 5.4 5.5 4.2 4.3 4.4 4.5 5.1 3.2 3.3 3.4 3.5 4.1 a 3.1 1.1");
  EXPECT_EQ(tailText(Layout(3)), "3.2 3.3 3.4 3.5 a 3.1 1.1");
  EXPECT_EQ(tailText(Layout(1)), "1.2 1.3 1.4 1.5 a 1.1");
}

TEST(ZoneOrder, EveryTermOnceAfterItsRadiatorAndZoneUnitsInOrder) {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const Layout l(N);
    const auto& s = korvel::zoneStartOrder(l);
    // Zones and volumes are counted from 1, so the arrays have one unused row and column: 11 for
    // up to ten zones and 6 for five volumes.
    int seen[11][6] = {};
    std::vector<int> zones;
    bool radiator[11] = {};
    int splitters = 0;
    for (const auto& e : s) {
      if (e.step == ZoneStep::Radiator) radiator[e.k] = true;
      if (e.step == ZoneStep::Surfaces) zones.push_back(e.k);
      if (e.step == ZoneStep::Splitter) ++splitters;
      if (e.step == ZoneStep::Convective) {
        // The convective term reads the volume temperatures that the radiator step writes, so a
        // term placed ahead of its radiator would work with old values.
        EXPECT_TRUE(radiator[e.k]) << N << " " << e.k;
        ++seen[e.k][e.v];
      }
    }
    EXPECT_EQ(s.front().step, ZoneStep::Weather);
    EXPECT_EQ(splitters, 1);
    EXPECT_EQ((int)zones.size(), N);
    for (int k = 1; k <= N; ++k) {
      EXPECT_EQ(zones[k - 1], k);
      for (int v = 1; v <= 5; ++v) EXPECT_EQ(seen[k][v], 1) << N << " " << k << " " << v;
    }
    // every step belongs to exactly one range
    int covered = 0;
    for (int k = 1; k <= N; ++k) {
      const korvel::ZoneStepRange r = korvel::zoneStartRange(l, k);
      // The ranges are half-open and must join without gaps: zone 1 starts at 0, which makes the
      // weather step part of it, every later zone starts where the one before ended, and the tail
      // closes the list. A step outside these ranges would be missed by code that runs the order
      // range by range.
      EXPECT_EQ(r.first, covered);
      covered = r.last;
    }
    EXPECT_EQ(korvel::zoneStartTail(l).first, covered);
    EXPECT_EQ(korvel::zoneStartTail(l).last, (int)s.size());
  }
}

TEST(ZoneOrder, ZoneOneAndTwoTerms) {
  const Layout l(10);
  const auto& s = korvel::zoneStartOrder(l);
  const korvel::ZoneStepRange r1 = korvel::zoneStartRange(l, 1), r2 = korvel::zoneStartRange(l, 2);
  std::string one, two;
  for (int p = r1.first; p < r1.last; ++p)
    if (s[p].step == ZoneStep::Convective) one += std::to_string(s[p].v);
  for (int p = r2.first; p < r2.last; ++p)
    if (s[p].step == ZoneStep::Convective) two += std::to_string(s[p].v);
  // Zone 1 counts down and lacks volume 1, since 1.1 is the last step of the tail. Zone 2 has all
  // five terms, with volume 1 at the end.
  EXPECT_EQ(one, "5432");
  EXPECT_EQ(two, "23451");
}

std::string unknownText(const Layout& l, int k) {
  // Sixteen entries are enough for the largest system: zone 1 has eight surfaces with a
  // temperature and a radiosity each. The other zones checked here have seven surfaces and fill
  // fourteen.
  korvel::ZoneStartUnknown o[16];
  korvel::zoneSurfaceStartOrder(l, k, o);
  std::string out;
  for (int q = 0; q < 2 * l.zoneSurfaceCount(k); ++q)
    out += (o[q].temperature ? "T" : "J") + std::to_string(o[q].surface);
  return out;
}

TEST(ZoneOrder, UnknownsOfTheSurfaceSystems) {
  const Layout l(10);
  EXPECT_EQ(unknownText(l, 1), "T8J8T7J7T6J6T5J5T4J4J3T3T1J1J2T2");
  // The two groups differ in the last four unknowns: T2 J2 J1 T1 here, T1 J1 J2 T2 for the others.
  // The zones 4, 5, 7 and 9 are the ones for which zoneTailA is true.
  for (int k : {4, 5, 7, 9}) EXPECT_EQ(unknownText(l, k), "T7J7T6J6T5J5T4J4J3T3T2J2J1T1") << k;
  for (int k : {2, 3, 6, 8, 10}) EXPECT_EQ(unknownText(l, k), "T7J7T6J6T5J5T4J4J3T3T1J1J2T2") << k;
  // zone 4 of ten floors: T_i at W[31116 + 4(i - 1)], T_7 at W[31142], J_i at W[31147 + i]
  const int* w = korvel::zoneStartUnknowns(l, 4);
  // Traced with the order T7 J7 T6 J6 T5 J5 T4 J4 J3 T3 T2 J2 J1 T1: entry 1 is J7 at 31147 + 7 =
  // 31154, entry 10 is T2 at 31116 + 4 = 31120 and entry 12 is J1 at 31148. T7 does not follow the
  // spacing of four, which would give 31140.
  EXPECT_EQ(w[0], 31142);
  EXPECT_EQ(w[1], 31154);
  EXPECT_EQ(w[10], 31120);
  EXPECT_EQ(w[13], 31116);
  EXPECT_EQ(w[12], 31148);
}

TEST(ZoneNumbering, TagsIndicesAndStatistics) {
  for (int N : {10, 9, 3, 1}) {
    const Layout l(N);
    const korvel::NlSystemTable& T = korvel::nlSystems(l);
    for (int k = 1; k <= N; ++k) {
      const int full = T.find(korvel::NlKind::ZoneStart, k);
      const int simple = T.find(korvel::NlKind::ZoneStartSimplified, k);
      // The two systems of a zone are neighbours, the simplified one first. With ten floors zone 1
      // has 40 and 41, and zone 10 has 58 and 59. The tags count differently: the full systems run
      // on from 4N by one per zone, while the simplified ones have their own count from 1.
      EXPECT_EQ(full, 4 * N - 1 + 2 * k);
      EXPECT_EQ(simple, 4 * N - 2 + 2 * k);
      EXPECT_EQ(std::string(T.system(full).tag),
                "Tag: initialization.nonlinear[" + std::to_string(4 * N - 1 + k) + "]");
      EXPECT_EQ(std::string(T.system(simple).tag),
                "Tag: simplified homotopy initialization.nonlinear[" + std::to_string(k) + "]");
      EXPECT_EQ(T.system(full).n, k == 1 ? 16 : 14);
      EXPECT_FALSE(T.system(full).blockJacobian);
    }
    const int a = T.find(korvel::NlKind::LastSplitterStart, 1, 1);
    // The splitter system follows directly after the last zone: index 6N after 6N - 1, and tag
    // number 5N after 5N - 1. With ten floors these are 60 and 50.
    EXPECT_EQ(a, 6 * N);
    EXPECT_EQ(std::string(T.system(a).tag), "Tag: initialization.nonlinear[" + std::to_string(5 * N) + "]");
    EXPECT_LE(6 * N, l.QNLmax());
  }
  const Layout ten(10);
  // Each system owns four consecutive statistics entries, so the position grows by four per index:
  // 36727 + 4 * 18 = 36799 for system 58 and 36727 + 4 * 20 = 36807 for system 60.
  EXPECT_EQ(ten.solverStatisticsW(40), 36727);
  EXPECT_EQ(ten.solverStatisticsW(41), 36731);
  EXPECT_EQ(ten.solverStatisticsW(58), 36799);
  EXPECT_EQ(ten.solverStatisticsW(60), 36807);
}

// ---- positions -----------------------------------------------------------------------------------

TEST(ZonePositions, TenFloorsAsPrinted) {
  const Layout l(10);
  // zone 1
  const int T1[8] = {30695, 30699, 30703, 30707, 30711, 30715, 30719, 30725};
  const int X1[8] = {40, 45, 46, 51, 56, 61, 66, 71};
  const int G1[8] = {6335, 6490, 6603, 6792, 6981, 7170, 7319, 7511};
  const int geo1[8] = {292, 317, 341, 366, 391, 416, 440, 458};
  const int eps1[8] = {301, 326, 350, 375, 400, 425, 447, 468};
  const int A1[8] = {806, 16962, 16966, 16970, 16974, 16978, 16985, 935};
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(l.zoneSurfaceTemperatureW(1, i), T1[i - 1]) << i;
    EXPECT_EQ(l.zoneRadiosityW(1, i), 30730 + i) << i;
    EXPECT_EQ(l.zoneSurfaceNodeX(1, i), X1[i - 1]) << i;
    EXPECT_EQ(l.zoneSurfaceConductanceW(1, i), G1[i - 1]) << i;
    EXPECT_EQ(l.geometryDp(l.zoneSurfaceConstruction(1, i)), geo1[i - 1]) << i;
    EXPECT_EQ(l.zoneSurfaceEmissivityDp(1, i), eps1[i - 1]) << i;
    EXPECT_EQ(l.zoneSurfaceAreaW(1, i), A1[i - 1]) << i;
    EXPECT_EQ(l.zoneConvectionW(1, i), 30695 + 90 + i) << i;
  }
  const int S1[7] = {30740, 30742, 30744, 30746, 30748, 30750, 30753};
  // Surface 7 is left out, so the position in this list and the surface number part ways at the
  // end: the seventh entry belongs to surface 8.
  const int s1i[7] = {1, 2, 3, 4, 5, 6, 8};
  for (int p = 0; p < 7; ++p) EXPECT_EQ(l.zoneShortWaveW(1, s1i[p]), S1[p]);
  EXPECT_EQ(l.zoneSurfaceAbsorptanceDp(1, 1), 299);
  EXPECT_EQ(l.zoneSurfaceGainDp(1, 1), 303);
  EXPECT_EQ(l.zoneSurfaceAbsorptanceDp(1, 8), 466);
  EXPECT_EQ(l.zoneSurfaceGainDp(1, 8), 472);
  EXPECT_EQ(l.zoneShortWaveTotalW(1), 30730);
  EXPECT_EQ(l.radiatorRadiantTemperatureW(1), 30729);
  EXPECT_EQ(l.radiatorRadiantFlowW(1), 30754);
  EXPECT_EQ(l.zoneATotalW(1), 1002);
  // zones 2 .. 6 by the printed rules
  const int Xo[7] = {0, 5, 10, 15, 20, 25, 30};
  const int Go[7] = {0, 189, 378, 567, 756, 905, 1097};
  const int Eo[7] = {0, 25, 50, 75, 100, 122, 143};
  const int alpha[7] = {55, 59, 63, 67, 71, 74, 78};
  const int lw[7] = {39, 41, 43, 45, 47, 49, 50};
  for (int k = 2; k <= 6; ++k) {
    // The base is also the position of the zone's first surface temperature: for zone 4 it is
    // 30844 + 272 = 31116. The radiosities follow from it as well, with J7 at 31116 + 31 + 7 =
    // 31154, the value used in the unknowns test above.
    const int base = 30844 + 136 * (k - 2);
    EXPECT_EQ(l.zoneTrail(k), base);
    for (int i = 1; i <= 7; ++i) {
      EXPECT_EQ(l.zoneSurfaceNodeX(k, i), 26 * k + 15 + Xo[i - 1]) << k << " " << i;
      EXPECT_EQ(l.zoneSurfaceConductanceW(k, i), 7454 + 1040 * (k - 2) + Go[i - 1]) << k << " " << i;
      EXPECT_EQ(l.zoneSurfaceEmissivityDp(k, i), 467 + 142 * (k - 2) + Eo[i - 1]) << k << " " << i;
      EXPECT_EQ(l.zoneConvectionCoefficientW(k, i), base + alpha[i - 1]) << k << " " << i;
      EXPECT_EQ(l.zoneLongWaveW(k, i), base + lw[i - 1]) << k << " " << i;
      EXPECT_EQ(l.zoneRadiosityW(k, i), base + 31 + i) << k << " " << i;
    }
    EXPECT_EQ(l.zoneSurfaceAreaW(k, 7), 1523 + 535 * (k - 2));
    EXPECT_EQ(l.zoneATotalW(k), 1575 + 535 * (k - 2));
    EXPECT_EQ(l.zoneSurfaceAbsorptanceDp(k, 1), 465 + 142 * (k - 2));
    EXPECT_EQ(l.zoneSurfaceGainDp(k, 7), 614 + 142 * (k - 2));
  }
  // the top zone's roof
  EXPECT_EQ(l.zoneSurfaceAreaW(10, 7), 17206);
  EXPECT_EQ(l.zoneSurfaceConductanceW(10, 7), 16802);
  EXPECT_EQ(l.zoneSurfaceNodeX(10, 7), 301);
  EXPECT_EQ(l.zoneSurfaceEmissivityDp(10, 7), 1745);
  EXPECT_EQ(l.zoneSurfaceAbsorptanceDp(10, 7), 1743);
  EXPECT_EQ(l.zoneSurfaceGainDp(10, 7), 1747);
  EXPECT_EQ(l.zoneATotalW(10), 5854);
  EXPECT_EQ(l.zoneMatrixW(10), 5803);
  // radiator 10 one lower with ten floors
  EXPECT_EQ(korvel::startRadiatorUnit(l, 10).volT[0], 35153);
  EXPECT_EQ(korvel::startRadiatorUnit(l, 10).Qrad, 35226);
  const korvel::RadiatorUnit r1 = korvel::startRadiatorUnit(l, 1);
  EXPECT_EQ(r1.preset[1], 17453);
  EXPECT_EQ(r1.preset[2], 17512);
  EXPECT_EQ(r1.preset[3], 17571);
  EXPECT_EQ(r1.dTRad, 17670);
  EXPECT_EQ(r1.dTCon, 17675);
  EXPECT_EQ(r1.Qcon, 33546);
}

TEST(ZonePositions, ShiftsPerFloorCount) {
  for (int N : {3, 4, 5, 6, 7, 8, 9, 10}) {
    const Layout l(N);
    EXPECT_EQ(l.zoneSurfaceTemperatureW(1, 1), 2934 * N + 1355) << N;
    for (int k = 2; k <= N; ++k) EXPECT_EQ(l.zoneTrail(k), 2934 * N + 1355 + 149 + 136 * (k - 2)) << N;
  }
  // One floor does not follow the formula of the larger buildings: 2934 + 1355 would be 4289,
  // twenty more than the real position.
  EXPECT_EQ(Layout(1).zoneSurfaceTemperatureW(1, 1), 4269);
  // the solar records end where the site values begin
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const Layout l(N);
    // These sums catch a wrong record length or surface count: the block after the last exterior
    // surface must begin exactly where its last record of 17 entries, or its last pair of
    // irradiances, ends.
    EXPECT_EQ(l.solarRecordW(l.nExteriorSurfaces()) + 17, l.siteLatitudeW()) << N;
    EXPECT_EQ(l.surfaceIrradianceW(l.nExteriorSurfaces()) + 2, l.diffuseHorizontalW()) << N;
  }
  EXPECT_EQ(Layout(1).zoneSurfaceCount(1), 8);
  EXPECT_EQ(Layout(1).zoneSurfaceConstruction(1, 8), Layout(1).constructionNumberOfRoof());
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(L.zoneTailA(k), k == 4 || k == 5 || k == 7 || k == 9) << k;
}

// ---- units on one instance ------------------------------------------------------------------------

struct Units : ::testing::Test {
  qtest::ModelInstance m{L};
  StackData sd;
  int demand = DemandInitial, ierr = 0;
  korvel::Block b{};
  void SetUp() override {
    // The initial call must come first, because the unit tests read the values it leaves in the
    // instance. The block is given the addresses of sd, demand and ierr, which is why these are
    // members and live as long as b. The messages are cleared last, so that a later search does
    // not find text from this call.
    ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
    QINGetFunctionData(&sd);
    b = m.block(&sd, &demand, &ierr);
    qtest::clearSink();
  }
};

TEST_F(Units, WeatherHeadWritesTheSiteAndTheIrradiances) {
  korvel::zoneStartWeather(b);
  const double lat = m.W[L.siteLatitudeW()];
  EXPECT_GT(lat, -90.0);
  EXPECT_LT(lat, 90.0);
  const double G = m.W[L.plantTvEntryW(102)], D = m.W[L.plantTvEntryW(103)];
  // The direct part is the difference of two weather values and can come out slightly negative, so
  // it goes through the same smooth cut as the diffuse part.
  EXPECT_EQ(m.W[L.directHorizontalW()], korvel::startCut(G - D));
  EXPECT_EQ(m.W[L.diffuseHorizontalW()], korvel::startCut(D));
}

TEST_F(Units, WindowSharesSumToTheAbsorbedShortWave) {
  for (int k = 1; k <= L.N; ++k) {
    // an irradiance pair on one opaque surface besides the window
    m.DP[L.zoneSurfaceGainDp(k, 2)] = 40.0;
    korvel::zoneStartWindow(b, k);
    double q = 0, absorbed = 0;
    for (int i = 1; i <= L.zoneSurfaceCount(k); ++i) {
      // The window port is skipped because the absorbed short wave is shared among the other
      // surfaces. Their entries are stored as negative flows, hence the minus sign in the sum.
      if (i == L.zoneWindowPort(k)) continue;
      absorbed += -m.W[L.zoneShortWaveW(k, i)];
      q += m.DP[L.zoneSurfaceAbsorptanceDp(k, i)] * m.W[L.zoneSurfaceAreaW(k, i)];
    }
    const double Q = m.W[L.zoneShortWaveTotalW(k)];
    EXPECT_GE(Q, 40.0 * m.W[L.zoneSurfaceAreaW(k, 2)]);
    // Each surface takes absorptance * area * Q / total area, so the shares add up to q * Q /
    // total area. This is less than Q when surfaces reflect.
    EXPECT_NEAR(absorbed, q * Q / m.W[L.zoneATotalW(k)], 1e-9 * (1 + Q));
    // a solar factor 0 removes both transmitted parts
    m.U[L.solarFactorU(5 * k + 1)] = 0.0;
    korvel::zoneStartWindow(b, k);
    const int t = L.windowTransmittedW(k);
    EXPECT_EQ(m.W[t], 0.0);
    EXPECT_EQ(m.W[t + 1], 0.0);
    // With the transmitted parts gone, what remains is the 40 put on surface 2 times its area. The
    // exact comparison also shows that no other surface adds a gain.
    EXPECT_EQ(m.W[L.zoneShortWaveTotalW(k)], 40.0 * m.W[L.zoneSurfaceAreaW(k, 2)]);
  }
}

TEST_F(Units, WindowWithoutTheEventFlagKeepsTheDayCount) {
  m.did->eventFlag = 0;
  const int r = L.relationSolarTime(1);
  korvel::zoneStartWindow(b, 1);
  EXPECT_GT(m.QZ[2 * r - 1], 0.0);
  m.time += 86400 * 2;
  korvel::zoneStartWindow(b, 1);
  // Two days are added to the time while the event flag stays 0, so the day count is not renewed
  // and the hour runs past 24 instead of starting again. The stored relation value changes from
  // positive to negative, which marks the crossing.
  EXPECT_GT(m.W[L.solarRecordW(6) + 8], 24.0);
  EXPECT_LT(m.QZ[2 * r - 1], 0.0);
}

TEST_F(Units, RadiatorVolumes) {
  const korvel::RadiatorUnit u = korvel::startRadiatorUnit(L, 1);
  korvel::DynamicsArrays a = korvel::dynamicsArrays(b);
  const double m1 = m.W[u.mass[0]];
  ASSERT_GT(m1, 0.0);
  // computeCSen 0: h = U/m
  for (int i = 0; i < 5; ++i) m.W[u.mass[i] + 7] = 0.0;
  // This gives a specific enthalpy of 83680 J/kg, and 83680 / 4184 = 20 K above 273.15 K, hence
  // the 293.15 K expected below.
  m.X[u.x] = 83680.0 * m1;
  korvel::radiatorTemperature(b, u, 1, a, korvel::RadiatorPolicy::StartPoint);
  EXPECT_EQ(m.W[u.h[0]], -m.X[u.x] / -m1);
  EXPECT_NEAR(m.W[u.volT[0]], 293.15, 1e-9);
  EXPECT_NEAR(m.W[u.T[0]], 293.15, 1e-9);
  // U = 0: 273.15 K passes
  for (int i = 1; i <= 5; ++i) m.X[u.x + i - 1] = 0.0;
  korvel::zoneStartRadiator(b, 1);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(m.W[u.volT[i]], 273.15, 1e-9) << i;
  // the limits pass, below fails with the minimum message
  const double m3 = m.W[u.mass[2]];
  // Both limits are inclusive: 272.15 K and 403.15 K are accepted, and 271 K is refused. The
  // energy is built backwards from the wanted temperature as 4184 * mass * (T - 273.15).
  m.X[u.x + 2] = 4184 * m3 * (272.15 - 273.15);
  EXPECT_FALSE(qtest::raises([&] { korvel::radiatorTemperature(b, u, 3, a, korvel::RadiatorPolicy::StartPoint); }));
  m.X[u.x + 2] = 4184 * m3 * (403.15 - 273.15);
  EXPECT_FALSE(qtest::raises([&] { korvel::radiatorTemperature(b, u, 3, a, korvel::RadiatorPolicy::StartPoint); }));
  m.X[u.x + 2] = 4184 * m3 * (271.0 - 273.15);
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::radiatorTemperature(b, u, 3, a, korvel::RadiatorPolicy::StartPoint); }));
  const std::string head = std::string("In ") + korvel::modelIdentifierText(L) +
                           ".Radiators[1].radiator.vol[3].dynBal.medium: Temperature T = 271 K exceeded its minimum "
                           "allowed value of -1 degC (272.15 Kelvin) as required from medium model "
                           "\"Buildings.Media.Water\".";
  EXPECT_TRUE(sinkHas(head)) << qtest::sinkText();
  // Volume 3 is put back to a valid state first; otherwise its temperature error could interfere
  // with the pressure and mass checks that follow on the whole radiator.
  m.X[u.x + 2] = 0.0;
  // a negative pressure fails vol[1] first
  const double p = m.W[u.pressure];
  m.W[u.pressure] = -1.0;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::zoneStartRadiator(b, 1); }));
  EXPECT_TRUE(sinkHas("Radiators[1].radiator.vol[1].dynBal.medium.p >= 0.0")) << qtest::sinkText();
  m.W[u.pressure] = p;
  // a zero denominator names the port enthalpy
  const double mass = m.W[u.mass[0]];
  m.W[u.mass[0]] = 0.0;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::zoneStartRadiator(b, 1); }));
  EXPECT_TRUE(sinkHas("Radiators[1].radiator.port_a.h_outflow")) << qtest::sinkText();
  // With a mass of 0 the quotient U/m does not exist, and the enthalpy holds 83680, the 20 degC
  // value, even though the step still ends in an error.
  EXPECT_EQ(m.W[u.h[0]], 83680.0);
  m.W[u.mass[0]] = mass;
}

TEST_F(Units, ConvectiveTermsFollowTheHomotopy) {
  const korvel::RadiatorUnit u = korvel::startRadiatorUnit(L, 1);
  m.W[u.airT] = 293.15;
  m.W[u.volT[1]] = 333.15;
  m.did->homotopyActive = 1;
  m.did->homotopyLambda = 0.0;
  m.did->homotopyAvailable = 0;
  korvel::zoneStartConvective(b, 1, 2);
  // The flag was cleared before the call, so the term itself reports that it depends on the
  // homotopy parameter.
  EXPECT_EQ(m.did->homotopyAvailable, 1);
  const double c = (1 - m.DP[u.fraRadDp]) * m.W[u.UAEle];
  const double p = pow(fabs(m.W[u.dTCon + 1]), m.DP[u.nDp] - 1);
  // At lambda 0 the power law is replaced by a linear one: the nominal difference to the power n -
  // 1 is a constant factor, and the flow is proportional to the actual difference, here 293.15 -
  // 333.15 = -40 K. At lambda 1 the exponent acts on the actual difference, so the two results
  // must differ.
  EXPECT_EQ(m.W[u.Qcon + 1], p * c * (293.15 - 333.15));
  m.did->homotopyLambda = 1.0;
  korvel::zoneStartConvective(b, 1, 2);
  const double full = m.W[u.Qcon + 1];
  EXPECT_LT(full, 0.0);
  EXPECT_NE(full, p * c * (293.15 - 333.15));
  m.W[u.volT[1]] = 293.15;
  korvel::zoneStartConvective(b, 1, 2);
  EXPECT_EQ(m.W[u.Qcon + 1], 0.0);
}

TEST_F(Units, SplitterSimplifiedAndFull) {
  const korvel::NlSystemTable& T = korvel::nlSystems(L);
  const int s = T.find(korvel::NlKind::LastSplitterStart, 1, 1);
  const int dp = L.circuitTvEntryW(1, 144);
  const double nominal = m.W[L.splitterTurbulentW(1, 1, 1) + 2];
  double* stats = m.W.data() + L.solverStatisticsW(s);
  // The marker -7 shows whether the solver was used. The simplified form is solved by a division
  // and must leave the four entries alone. Lambda is -0.0 to make sure that a negative zero still
  // selects this form.
  for (int j = 0; j < 4; ++j) stats[j] = -7.0;
  m.X[L.pumpSpeedX()] = 0.3;
  m.did->homotopyActive = 1;
  m.did->homotopyLambda = -0.0;
  EXPECT_EQ(korvel::circuitOneSplitter(b), 0);
  EXPECT_EQ(m.W[dp], 0.3 / (0.01 * nominal));
  for (int j = 0; j < 4; ++j) EXPECT_EQ(stats[j], -7.0);
  m.X[L.pumpSpeedX()] = 0.0;
  EXPECT_EQ(korvel::circuitOneSplitter(b), 0);
  EXPECT_EQ(m.W[dp], 0.0);
  // the full form outside the homotopy solves the turbulent law
  m.did->homotopyActive = 0;
  m.did->homotopyLambda = 1.0;
  // A new initial call makes the solver start its statistics afresh. Had it added to the old
  // entries, one call would give -7 + 1 = -6, and the check for at least 1 would fail.
  m.did->initialCallCounter += 1;
  EXPECT_EQ(korvel::circuitOneSplitter(b), 0) << qtest::sinkText();
  EXPECT_NEAR(m.W[dp], 0.0, 1e-9);
  EXPECT_GE(stats[0], 1.0);
  m.X[L.pumpSpeedX()] = 0.3;
  m.did->initialCallCounter += 1;
  EXPECT_EQ(korvel::circuitOneSplitter(b), 0) << qtest::sinkText();
  EXPECT_GT(m.W[dp], 0.0);
  const double k = m.W[L.splitterTurbulentW(1, 1, 1) + 5];
  // The pressure drop found is put back into the flow law, which must return the flow of 0.3 that
  // the system was asked to meet.
  const double flow = BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(
      &sd, m.W[dp], k, m.W[L.splitterTurbulentW(1, 1, 1)]);
  EXPECT_NEAR(flow, 0.3, 1e-6);
}

TEST_F(Units, PumpPowers) {
  m.X[L.pumpSpeedX()] = 0.25;
  m.did->homotopyLambda = 1.0;
  korvel::pumpVolumeFlow(b);
  const double V = m.W[L.plantTvEntryW(75)];
  EXPECT_EQ(V, 0.0010044335697769957 * 0.25);
  korvel::pumpPowers(b);
  const double WFlo = m.W[L.plantTvEntryW(92)];
  // The two factors are 1/0.49 and 1/0.7, so entry 73 is entry 93 divided by 0.7 once more.
  // Multiplying by these exact constants, not dividing, is what makes the comparison without
  // tolerance possible.
  EXPECT_EQ(m.W[L.plantTvEntryW(73)], WFlo * 2.0408163265306127);
  EXPECT_EQ(m.W[L.plantTvEntryW(93)], WFlo * 1.4285714285714286);
  // no flow, no heat; lambda 0, no heat
  m.X[L.pumpSpeedX()] = 0.0;
  korvel::pumpVolumeFlow(b);
  korvel::pumpPowers(b);
  EXPECT_EQ(m.W[L.plantTvEntryW(87)], 0.0);
  m.X[L.pumpSpeedX()] = 0.25;
  m.did->homotopyActive = 1;
  m.did->homotopyLambda = 0.0;
  korvel::pumpVolumeFlow(b);
  korvel::pumpPowers(b);
  EXPECT_EQ(m.W[L.plantTvEntryW(87)], 0.0);
}

TEST_F(Units, StartPointPiecesOfThePlantAndTheOutdoorAir) {
  korvel::startVesselDerivatives(b);
  EXPECT_EQ(m.F[L.plantX() + 3], 0.0);
  EXPECT_EQ(m.F[L.plantX() + 4], 0.0);
  m.X[L.pumpSpeedX()] = m.W[L.plantW(29595)];
  korvel::startPumpFilter(b);
  EXPECT_EQ(m.F[L.pumpSpeedX()], 0.0);
  m.X[L.pumpSpeedX()] = -1e6;
  korvel::startPumpFilter(b);
  // A speed far below the set value asks for a very large positive rate, so the filter returns its
  // upper limit. At the set value, tested just before, the rate is exactly 0.
  EXPECT_EQ(m.F[L.pumpSpeedX()], m.W[L.plantW(29379)]);
  korvel::startOutdoorHumidity(b);
  const double phi = m.W[L.plantTvEntryW(97)];
  EXPECT_GE(phi, 0.0);
  EXPECT_LE(phi, 1.0);
  const double x = m.W[L.outdoorHumidityW()];
  EXPECT_GT(x, 0.0);
  EXPECT_LT(x, 0.05);
  korvel::startPumpEnthalpy(b);
  EXPECT_EQ(m.W[L.plantTvEntryW(71)], m.X[L.pumpVolumeX()] / m.W[L.plantW(29365)]);
  EXPECT_EQ(m.W[L.plantTvEntryW(72)], m.W[L.plantTvEntryW(71)]);
  // zero flow with zero port flows keeps the splitter inlet at 83680
  m.X[L.pumpSpeedX()] = 0.0;
  // All port flows are zeroed as well, since a flow left over from the initial call would take
  // part in the mixing and move the enthalpy.
  for (int o = 153; o <= 156; ++o) m.W[L.circuitTvEntryW(1, o)] = 0.0;
  m.X[L.plantX() + 5] = 0.0;
  korvel::startPumpEnthalpy(b);
  korvel::startSupplyPipe(b);
  EXPECT_EQ(m.W[L.circuitTvEntryW(1, 143)], 83680.0);
  EXPECT_EQ(m.F[L.plantX() + 5], 0.0);
}

// ---- zone surface systems ----------------------------------------------------------------------

// Sum over the surfaces of convection, conduction and absorbed short wave,
// less the radiator's radiant heat: 0 at a solution.
double energyDefect(const qtest::ModelInstance& m, int k, double* scale) {
  const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
  double sum = 0, mag = 0;
  for (int i = 0; i < u.n; ++i) {
    // A negative index marks a surface that has no short-wave entry, and reading it would go
    // outside the array, so its share counts as 0. Long-wave exchange is absent from the sum
    // because it cancels between the surfaces of the enclosure.
    const double absorbed = u.s[i].Qsw < 0 ? 0.0 : -m.W[u.s[i].Qsw];
    sum += m.W[u.s[i].Qconv] + m.W[u.s[i].T + 1] + absorbed;
    mag += fabs(m.W[u.s[i].Qconv]) + fabs(m.W[u.s[i].T + 1]) + fabs(absorbed);
  }
  for (int j = 0; j < 5; ++j) {
    sum -= m.W[u.radiator.Qrad + j];
    mag += fabs(m.W[u.radiator.Qrad + j]);
  }
  *scale = mag;
  return sum;
}

TEST_F(Units, EveryZoneMeetsItsEnergyBalanceAfterTheInitialCall) {
  const korvel::NlSystemTable& T = korvel::nlSystems(L);
  // This instance gets no initial call and keeps its start values. It is the reference showing
  // that the simplified systems' statistics were not touched in the first one.
  const qtest::ModelInstance fresh(L);
  for (int k = 1; k <= L.N; ++k) {
    double scale = 0;
    const double defect = energyDefect(m, k, &scale);
    EXPECT_LT(fabs(defect), 1e-6 * (1 + scale)) << k;
    const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    for (int i = 0; i < u.n; ++i) {
      EXPECT_GT(m.W[u.s[i].T], 250.0) << k << " " << i;
      EXPECT_LT(m.W[u.s[i].T], 330.0) << k << " " << i;
    }
    // the full system's statistics are written, the simplified ones are not
    const double* full = m.W.data() + L.solverStatisticsW(T.find(korvel::NlKind::ZoneStart, k));
    const double* simple = m.W.data() + L.solverStatisticsW(T.find(korvel::NlKind::ZoneStartSimplified, k));
    EXPECT_GE(full[0], 1.0) << k;
    EXPECT_GE(full[1], 1.0) << k;
    // The offset of the entry in one instance is applied to the other; this works because both are
    // built from the same layout.
    const double* start = fresh.W.data() + (simple - m.W.data());
    for (int j = 0; j < 4; ++j) EXPECT_EQ(simple[j], start[j]) << k;
  }
}

TEST_F(Units, TheFirstSolveStartsFromTheStartValuesTheNextFromTheSolution) {
  const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, 1);
  const int s = korvel::nlSystems(L).find(korvel::NlKind::ZoneStart, 1);
  const int* w = korvel::zoneStartUnknowns(L, 1);
  std::vector<double> solution;
  for (int q = 0; q < 2 * u.n; ++q) solution.push_back(m.W[w[q]]);
  // If the solver took the current values as its guess, the NaNs would spoil the solve. The raised
  // call counter makes it take the start values, so it still reaches the old solution.
  for (int q = 0; q < 2 * u.n; ++q) m.W[w[q]] = NAN;
  m.did->initialCallCounter += 1;
  EXPECT_EQ(korvel::zoneStartSurfaces(b, 1), 0) << qtest::sinkText();
  for (int q = 0; q < 2 * u.n; ++q) EXPECT_NEAR(m.W[w[q]], solution[q], 1e-6 * (1 + fabs(solution[q])));
  const double first = m.W[L.solverStatisticsW(s) + 1];
  EXPECT_EQ(korvel::zoneStartSurfaces(b, 1), 0);
  // the counts add up within an initial call
  EXPECT_LT(m.W[L.solverStatisticsW(s) + 1] - first, first);
}

TEST_F(Units, RadiantFlowsVanishAtTheRadiatorTemperature) {
  const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, L.N);
  korvel::DynamicsArrays a = korvel::dynamicsArrays(b);
  double f[16];
  const korvel::ZoneStartPoint homotopy{korvel::HeatLaw::Homotopy, m.did};
  // This first evaluation writes the radiant temperature, which is then copied to all five
  // volumes. With no temperature difference left, each of the three laws must give exactly 0.
  korvel::zoneSurfaceResidual(u, a, nullptr, &sd, f, &homotopy);
  const double TRad = m.W[u.radiator.radiantT];
  for (int j = 0; j < 5; ++j) m.W[u.radiator.volT[j]] = TRad;
  for (korvel::HeatLaw law : {korvel::HeatLaw::Homotopy, korvel::HeatLaw::Simplified, korvel::HeatLaw::Actual}) {
    const korvel::ZoneStartPoint start{law, m.did};
    korvel::zoneSurfaceResidual(u, a, nullptr, &sd, f, &start);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(m.W[u.radiator.Qrad + j], 0.0);
    EXPECT_EQ(m.W[u.radiator.radiantFlow], 0.0);
  }
}

TEST_F(Units, EmissivityOneAndZero) {
  const int k = L.N;
  const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
  korvel::DynamicsArrays a = korvel::dynamicsArrays(b);
  double f[16];
  const korvel::ZoneStartPoint homotopy{korvel::HeatLaw::Homotopy, m.did};
  const double eps = m.DP[u.s[6].epsDp];
  // The residual divides by 1 - emissivity, so a value of 1 must raise an error that names this
  // denominator. Index 6 counts from 0 and is port 7 in the message.
  m.DP[u.s[6].epsDp] = 1.0;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::zoneSurfaceResidual(u, a, nullptr, &sd, f, &homotopy); }));
  const std::string z = "building.zone_habitable_" + std::to_string(k);
  EXPECT_TRUE(sinkHas("1.0-" + z + ".radiationDistribution.toSurfacePorts[7].epsilon")) << qtest::sinkText();
  // emissivity 0: the surface only reflects, J = G
  m.DP[u.s[6].epsDp] = 0.0;
  m.did->initialCallCounter += 1;
  EXPECT_EQ(korvel::zoneStartSurfaces(b, k), 0) << qtest::sinkText();
  double G = 0;
  // The matrix is stored row by row with u.n entries per row, so this is row 6: the radiation
  // reaching surface 7 from all surfaces.
  for (int j = 0; j < u.n; ++j) G += m.W[u.matrix + 6 * u.n + j] * m.W[u.s[j].J];
  EXPECT_NEAR(m.W[u.s[6].J], G, 1e-9 * G);
  m.DP[u.s[6].epsDp] = eps;
}

TEST_F(Units, TheSimplifiedSystemRunsAtLambdaZeroOnly) {
  const int k = 1;
  const korvel::NlSystemTable& T = korvel::nlSystems(L);
  const double* simple = m.W.data() + L.solverStatisticsW(T.find(korvel::NlKind::ZoneStartSimplified, k));
  const double* full = m.W.data() + L.solverStatisticsW(T.find(korvel::NlKind::ZoneStart, k));
  const double fullCalls = full[0];
  m.did->homotopyActive = 1;
  m.did->homotopyAvailable = 1;
  for (double lambda : {0.0, -0.0}) {
    m.did->homotopyLambda = lambda;
    EXPECT_EQ(korvel::zoneStartSurfaces(b, k), 0) << qtest::sinkText();
    EXPECT_GE(simple[0], 1.0);
    EXPECT_EQ(full[0], fullCalls);
  }
  // NaN does not equal 0, so the simplified system must not run. The return value is not checked
  // here, only that its call count stays the same.
  m.did->homotopyLambda = NAN;
  const double simpleCalls = simple[0];
  korvel::zoneStartSurfaces(b, k);
  EXPECT_EQ(simple[0], simpleCalls);
  // a zero nominal difference with n <= 1: the power error, result 2
  const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
  m.did->homotopyLambda = 0.0;
  m.W[u.radiator.dTRad + 4] = 0.0;
  m.DP[u.radiator.nDp] = 1.0;
  qtest::clearSink();
  // The block holds the address of ierr, so an error code left by the NaN run would still be
  // visible to the next solve.
  ierr = 0;
  EXPECT_NE(korvel::zoneStartSurfaces(b, k), 0);
  EXPECT_TRUE(sinkHas("abs(Radiators[1].radiator.dTRad_nominal[5])")) << qtest::sinkText();
  EXPECT_TRUE(sinkHas("First evaluation failed for non-linear solver.")) << qtest::sinkText();
}

TEST_F(Units, NonFiniteUnknownsOfTheSimplifiedSystemTakeTheStartValues) {
  // Zone 2 is used where it exists, which covers the system with fourteen unknowns; a one-floor
  // building falls back to zone 1 with sixteen.
  const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, 2 <= L.N ? 2 : 1);
  m.did->homotopyActive = 1;
  m.did->homotopyAvailable = 1;
  m.did->homotopyLambda = 0.0;
  m.did->initialCallCounter += 1;
  const int* w = korvel::zoneStartUnknowns(L, u.k);
  m.W[w[0]] = NAN;
  m.W[w[1]] = INFINITY;
  EXPECT_EQ(korvel::zoneStartSurfaces(b, u.k), 0) << qtest::sinkText();
  for (int q = 0; q < 2 * u.n; ++q) EXPECT_TRUE(isfinite(m.W[w[q]])) << q;
}

}  // namespace
