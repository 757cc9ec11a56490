// The walk of the extended initialization for every floor count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nonlinear/systems.h"
#include "sequence/extended_walk.h"
#include "sequence/orders.h"

namespace {

using korvel::ExtendedWalk;
using korvel::Layout;
using korvel::WalkItem;
using korvel::WalkPiece;

// Two floors is not among the builds under test. The table of upward surfaces further down pairs
// its rows with these entries by position, so a change to the order or length here must be made
// there too.
const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

// Takes the half-open range [from, to) of walk positions, so (0, w.upward) and (w.upward, w.n)
// split the walk without sharing or losing an item.
std::vector<int> surfaces(const ExtendedWalk& w, int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i)
    if (w.item[i].piece == WalkPiece::Surface) v.push_back(w.item[i].instance);
  return v;
}

// One letter per piece, the instance after it: "S1 S6 L5 Z2 ...".
std::string spell(const ExtendedWalk& w) {
  std::string s;
  for (int i = 0; i < w.n; ++i) {
    const WalkItem& it = w.item[i];
    // Indexed by the numeric value of WalkPiece, so the entries must stand in the order of the
    // enumerators. A piece inserted in the enum without its letter here shifts every later name
    // and breaks the spelled strings below.
    static const char* names[] = {"Vd", "Pf", "Ma", "St", "Va", "Z",  "E",  "C", "Wh", "Pv",
                                  "Ve", "L",  "Ch", "Cr", "Cc", "Cv", "Ct", "R", "P",  "S"};
    if (!s.empty()) s += ' ';
    s += names[(int)it.piece];
    // These pieces are spelled by name alone, so a wrong instance on one of them would not show up
    // in the string comparisons.
    const bool noInstance = it.piece == WalkPiece::VesselDerivatives || it.piece == WalkPiece::PumpFilter ||
                            it.piece == WalkPiece::ZoneAirMasses || it.piece == WalkPiece::WeatherHumidity ||
                            it.piece == WalkPiece::PumpVolume || it.piece == WalkPiece::VesselEnthalpy ||
                            it.piece == WalkPiece::Plant;
    if (!noInstance) s += std::to_string(it.instance);
  }
  return s;
}

TEST(ExtendedWalk, TenFloorsUnitOrder) {
  const Layout L(10);
  // Constructions: bottom 0, slab of floor f 6f-5.
  const std::string up =
      "Vd Pf Ma St1 C3 St3 Wh Va3 Pv C4 Z4 L0 Ch1 Cr1 "
      "S1 S6 S5 S4 S3 S2 L7 S7 Z2 S9 S11 S10 Cc2 E2 S8 L13 "
      "S17 S18 S22 S23 Z5 Cv5 C6 Z6 S26 S25 L31 S32 S33 Z7 Cv7 C8 Z8 S36 S35 L43 "
      "S42 S43 Z9 Cv9 C10 Z10 P S46 S45 L55 S52";
  // The downward half starts right after S52, the last surface of the upward half. Its surfaces
  // fall from 51 to 12, leaving out those already visited on the way up, such as 46, 45, 43 and
  // 42.
  const std::string down =
      "S51 S50 S49 S48 S47 R10 E10 E9 S44 L49 S41 S40 S39 S38 S37 R8 E8 E7 S34 L37 S31 S30 S29 S28 S27 R6 E6 E5 "
      "S24 L25 S21 S20 S19 L19 S16 S15 S14 S13 S12 R4";
  EXPECT_EQ(spell(korvel::buildExtendedWalk(L)), up + " " + down);
}

TEST(ExtendedWalk, SmallBuildsUnitOrder) {
  EXPECT_EQ(spell(korvel::buildExtendedWalk(Layout(1))), "Vd Pf Ma St1 Pv Ve L0 S7 R1 P S6 S5 S4 S3 S2 S1");
  EXPECT_EQ(spell(korvel::buildExtendedWalk(Layout(4))),
            "Vd Pf Ma St1 C3 St3 Wh Va3 Pv C4 Z4 L0 Ch1 Cr1 S1 S6 S5 S4 S3 S2 L7 S7 Z2 S9 S11 S10 Cc2 E2 S8 L13 "
            "S17 P Ct4 S18 S22 R4 L19 S21 S20 S19 S16 S15 S14 S13 S12");
}

TEST(ExtendedWalk, TagsFollowThePrintedSurfaceOrder) {
  // Row i holds the upward surfaces for kFloors[i]. Surfaces missing from a row are expected in
  // the downward half.
  const std::vector<std::vector<int>> upward = {
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 18, 22, 23, 26, 25, 32, 33, 36, 35, 42, 43, 46, 45, 52},
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 18, 22, 23, 26, 25, 32, 33, 36, 35, 42, 43, 45, 47},
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 18, 22, 23, 26, 25, 32, 33, 36, 35, 42},
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 18, 22, 23, 26, 25, 32, 33, 35, 37},
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 18, 22, 23, 26, 25, 32},
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 18, 22, 23, 25, 27},
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 18, 22},
      {1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17},
      {7}};
  for (size_t i = 0; i < 9; ++i) {
    const Layout L(kFloors[i]);
    const ExtendedWalk w = korvel::buildExtendedWalk(L);
    SCOPED_TRACE(L.N);
    EXPECT_EQ(surfaces(w, 0, w.upward), upward[i]);
    // The rest in descending index, each surface once.
    std::vector<int> rest;
    // For three floors the row holds 1 to 11 and 17 out of 17 surfaces, so the loop collects 16,
    // 15, 14, 13, 12.
    for (int k = L.nExteriorSurfaces(); k >= 1; --k)
      if (std::find(upward[i].begin(), upward[i].end(), k) == upward[i].end()) rest.push_back(k);
    EXPECT_EQ(surfaces(w, w.upward, w.n), rest);
    // Tags count up along the walk; the derivative level visits the same order.
    const korvel::SurfaceOrder& o = korvel::exteriorVisitingOrder(L);
    const korvel::NlSystemTable& table = korvel::nlSystems(L);
    // t counts the surfaces visited, r is the next relation number to hand out. With ten floors r
    // starts at 16, because relations 6 to 15 belong to the ten windows.
    int t = 0, r = L.N + 6;
    for (int p = 0; p < w.n; ++p) {
      const WalkItem& it = w.item[p];
      if (it.piece != WalkPiece::Surface) continue;
      ++t;
      EXPECT_EQ(it.tag, t);
      EXPECT_EQ(o.surface[t - 1], it.instance);
      // The surface systems are numbered after the first 6N systems, in walk order: with ten
      // floors the first surface visited gets 61.
      EXPECT_EQ(table.find(korvel::NlKind::SurfaceStart, it.instance), 6 * L.N + t);
      const bool window =
          L.constructionKind(L.constructionOfExteriorSurface(it.instance)) == korvel::ConstructionKind::Window;
      // The increment runs only for an opaque surface, since the conditional evaluates one branch.
      // Windows carry relation 0 here and leave no gap in the numbering.
      EXPECT_EQ(it.relation, window ? 0 : r++);
      EXPECT_EQ(it.ambience, t == 1);
      EXPECT_EQ(it.weather, t == 1 && L.N == 1);
    }
    EXPECT_EQ(t, L.nExteriorSurfaces());
    // From N + 6 to 5N + 8 makes 4N + 2 opaque surfaces: the 5N + 2 exterior surfaces less one
    // window per floor. With ten floors the last number used is 57.
    EXPECT_EQ(r, 5 * L.N + 8);
  }
}

TEST(ExtendedWalk, PrintedInstances) {
  // Returns a copy of the item, or a default WalkItem when surface k is not in the walk, so a
  // missing surface shows up as a failed comparison.
  auto at = [](const ExtendedWalk& w, int k) {
    for (int p = 0; p < w.n; ++p)
      if (w.item[p].piece == WalkPiece::Surface && w.item[p].instance == k) return w.item[p];
    return WalkItem{};
  };
  const Layout L10(10), L1(1);
  const ExtendedWalk w10 = korvel::buildExtendedWalk(L10), w1 = korvel::buildExtendedWalk(L1);
  // The ten-floor walk closes with "S12 R4", so the last surface is the second item from the end.
  EXPECT_EQ(w10.item[w10.n - 2].instance, 12);
  EXPECT_EQ(at(w10, 35).tag, 21);
  EXPECT_EQ(L10.solverStatisticsW(6 * 10 + 21), 36891);
  EXPECT_EQ(at(w1, 7).tag, 1);
  EXPECT_EQ(6 * 1 + at(w1, 7).tag, 7);
  EXPECT_EQ(at(w1, 1).tag, 7);
  EXPECT_EQ(6 * 1 + at(w1, 1).tag, 13);
  EXPECT_EQ(at(w10, 1).relation, 16);
  // The upward half has 26 surfaces, five of them windows, so its 21 opaque ones take 16 to 36.
  // Surface 51 comes next but is a window, which leaves 37 for surface 50.
  EXPECT_EQ(at(w10, 50).relation, 37);
  EXPECT_EQ(at(w10, 49).relation, 38);
  EXPECT_EQ(at(w10, 12).relation, 57);
  EXPECT_EQ(at(w10, 43).relation, 34);
  // The shared relation numbering of the hour floors.
  for (const Layout& L : {L10, Layout(4), L1}) {
    const korvel::SurfaceOrder& s = korvel::solarTimeOrder(L);
    const ExtendedWalk w = korvel::buildExtendedWalk(L);
    for (int p = 0; p < s.n; ++p) {
      const WalkItem it = at(w, s.surface[p]);
      // Windows lead the solar time order but have relation 0 in the walk, so they are skipped.
      // For the others the one-based position in that order must lead to the same relation number
      // as the walk.
      if (it.relation) EXPECT_EQ(it.relation, L.relationSolarTime(p + 1));
    }
  }
  EXPECT_EQ(w10.firstOpaque, 1);
  EXPECT_EQ(w1.firstOpaque, 7);
  EXPECT_EQ(korvel::walkSurface(w10, 35).tag, 21);
  // Slabs of the downward walk run upwards.
  for (int p = 0; p < w10.n; ++p) EXPECT_EQ(w10.item[p].downward, p >= w10.upward);
}

TEST(ExtendedWalk, AmbienceEntries) {
  const Layout L(10);
  EXPECT_EQ(L.outdoorTemperatureW(), 35572);
  EXPECT_EQ(L.directHorizontalW(), 35573);
  EXPECT_EQ(L.surfaceIrradianceW(5), 35582);
  EXPECT_EQ(L.diffuseHorizontalW(), 35678);
  EXPECT_EQ(L.referenceWindW(), 35679);
  EXPECT_EQ(L.cloudCoverW(), 35681);
  EXPECT_EQ(L.skyTemperatureW(), 35682);
  EXPECT_EQ(L.solarRecordW(1), 35683);
  // Records are 17 entries apart: 35683 + 4 * 17 = 35751. The loop below uses the same stride to
  // find the end of the last record.
  EXPECT_EQ(L.solarRecordW(5), 35751);
  EXPECT_EQ(L.plantTvAt(35414), L.plantTvEntryW(98));
  EXPECT_EQ(L.plantW(29647), 29647);
  // Every build: the solar records end where the site values begin.
  for (int N : kFloors) {
    const Layout M(N);
    // The start of the last record plus its 17 entries must meet the first site value, so neither
    // a gap nor an overlap can creep in for any floor count.
    EXPECT_EQ(M.solarRecordW(M.nExteriorSurfaces()) + 17, M.siteLatitudeW()) << N;
    EXPECT_EQ(M.exteriorRadiationTvW() + M.exteriorRadiationTvCount(), M.siteLatitudeW()) << N;
  }
}

}  // namespace
