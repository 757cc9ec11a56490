// The sign-alias list of every build: counts, disjointness, the ten-floor
// pairs, and the negation itself.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <stdint.h>
#include <vector>

#include "dynamics/sign_aliases.h"

namespace {

using korvel::Layout;
using korvel::SignAliasFamily;
using korvel::SignAliasList;

// Two floors is not in the list. One floor is, and it needs its own offset in the exterior-surface
// rules below.
const int kFloorCounts[] = {1, 3, 4, 5, 6, 7, 8, 9, 10};

// The enumerator's numeric value is the index into familyCount, so the order of the enum and of
// the counts must stay in step.
int family(const SignAliasList& l, SignAliasFamily f) { return l.familyCount[static_cast<int>(f)]; }

TEST(SignAliases, CountsOfEveryBuild) {
  // Each floor adds 90 pairs, so these totals fall by 90 per floor: 918, 828, 738. The Layout is a
  // temporary that ends with the statement, so the list must not depend on it afterwards.
  EXPECT_EQ(korvel::signAliases(Layout(10)).pairs.size(), 918u);
  EXPECT_EQ(korvel::signAliases(Layout(9)).pairs.size(), 828u);
  EXPECT_EQ(korvel::signAliases(Layout(8)).pairs.size(), 738u);
  for (int N : kFloorCounts) {
    SCOPED_TRACE(N);
    const SignAliasList& l = korvel::signAliases(Layout(N));
    // The family counts below add up to this total: 32 + 21 + 14 + 23 = 90 per floor and 7 + 3 + 6
    // - 1 + 3 = 18 fixed. A pair moved between families keeps the sum but breaks two of the family
    // counts.
    EXPECT_EQ(static_cast<int>(l.pairs.size()), 90 * N + 18);
    EXPECT_EQ(family(l, SignAliasFamily::Construction), 32 * N + 7);
    EXPECT_EQ(family(l, SignAliasFamily::ZoneSurface), 21 * N + 3);
    EXPECT_EQ(family(l, SignAliasFamily::ExteriorSurface), 14 * N + 6);
    EXPECT_EQ(family(l, SignAliasFamily::Circuit), 23 * N - 1);
    EXPECT_EQ(family(l, SignAliasFamily::Plant), 3);
  }
}

// Targets and sources are disjoint, no index occurs twice, and every index
// lies in the time-varying range of W ahead of the solver statistics.
TEST(SignAliases, TargetsAndSourcesDisjoint) {
  for (int N : kFloorCounts) {
    SCOPED_TRACE(N);
    const Layout L(N);
    const SignAliasList& l = korvel::signAliases(L);
    // If an index were both target and source, the result would depend on the order in which the
    // pairs are applied.
    std::set<int> targets, sources;
    for (const korvel::SignAlias& p : l.pairs) {
      // insert returns false in second when the index is already in the set, which is how a
      // duplicate shows up.
      EXPECT_TRUE(targets.insert(p.target).second) << p.target;
      EXPECT_TRUE(sources.insert(p.source).second) << p.source;
      EXPECT_GE(p.target, L.H());
      EXPECT_GE(p.source, L.H());
      EXPECT_LT(p.target, L.solverStatisticsW(1));
      EXPECT_LT(p.source, L.solverStatisticsW(1));
    }
    // This runs after both sets are full, because a target may match the source of a later pair.
    for (int t : targets) EXPECT_EQ(sources.count(t), 0u) << t;
    // The negated copies of the pass end have slots of their own.
    for (int i = 1; i <= L.nExteriorSurfaces(); ++i) EXPECT_EQ(targets.count(L.surfaceSignCopyW(i)), 0u) << i;
    for (int k = 1; k <= L.N; ++k) EXPECT_EQ(targets.count(L.zoneNegatedFlowW(k)), 0u) << k;
    EXPECT_EQ(targets.count(L.plantSignCopyW()), 0u);
  }
}

bool hasPair(const SignAliasList& l, int target, int source) {
  // The first entry with this target decides. That is enough because targets are unique; a target
  // that is absent or has another source gives false.
  for (const korvel::SignAlias& p : l.pairs)
    if (p.target == target) return p.source == source;
  return false;
}

TEST(SignAliases, TenFloorPairs) {
  const SignAliasList& l = korvel::signAliases(Layout(10));
  // Each row is target, then source. Sums keep a record's base apart from the offset in it: 31389
  // + 4 * 136 + 26 is 31959.
  const int pairs[][2] = {{35301, 35142},
                          {35270, 35102},
                          {36570, 30694},
                          {35339, 35333},
                          {35322, 35323},
                          {35406, 35394},
                          // circuit 1: outlet, convective and radiant terms, splitter flows
                          {33629, 33467},
                          {33475, 30824},
                          {33476, 30754},
                          {33595, 33557},
                          {33602, 33596},
                          {33618, 33614},
                          // circuits 2 and 9
                          {33815, 33655},
                          {33663, 30960},
                          {33664, 30896},
                          {34965 + 151, 34965 - 8},
                          // circuit 10 port flows
                          {35257, 35235},
                          {35260, 35255},
                          {35272, 35232},
                          {35278, 35273},
                          // radiator element 5 heat into the water
                          {33518, 33519},
                          // exterior surfaces 1, 6 (window) and 52 (roof)
                          {35426, 33301},
                          {35478, 32885},
                          {35479, 32886},
                          {35488, 32925},
                          {35489, 32933},
                          {35477, 33454},
                          {35570, 33293},
                          {35571, 33294},
                          // bottom, door, slab 6, wall 1 of floor 7, roof, window of floor 1
                          {32070, 30696},
                          {32073, 32072},
                          {32085, 30700},
                          {32086, 30590},
                          {32473, 31389},
                          {32474, 31415 - 136},
                          {32476, 32475},
                          {32568, 31525 + 4},
                          {32569, 30588 + 2 * 32},
                          {32873, 31389 + 4 * 136 + 26},
                          {32874, 30588 + 104},
                          {32147, 30720},
                          {32148, 30600},
                          // zone 1 and zone 6 inner-surface flows
                          {30825, 30842},
                          {30815, 30786},
                          {30755, 30739},
                          {30783, 30753},
                          {31427 + 78, 31427 + 95},
                          {31427 + 14 + 24, 31427 + 12}};
  for (const auto& p : pairs) EXPECT_TRUE(hasPair(l, p[0], p[1])) << p[0] << " <- " << p[1];
  // Ten consecutive pairs at a fixed distance of 20: targets 33526 to 33535 read 33546 to 33555.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(hasPair(l, 33526 + i, 33546 + i)) << i;
  // The order is pinned at its end too: the last pair is the one that reads 35394.
  EXPECT_EQ(l.pairs.back().target, 35406);
}

// The exterior-surface entries the aliases read follow one rule in N; the
// one-floor build lies 20 lower.
TEST(SignAliases, ExteriorSurfaceRulesInN) {
  for (int N : kFloorCounts) {
    SCOPED_TRACE(N);
    const Layout L(N);
    const int low = N == 1 ? 20 : 0;
    for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
      EXPECT_EQ(L.exteriorSurfaceUnitW(k), 3150 * N + 1376 + 8 * k - low);
      // For ten floors and k = 1 this is 31500 + 1377 + 8 = 32885, the source of target 35478 in
      // the ten-floor pairs.
      EXPECT_EQ(L.exteriorLongWaveW(k), 3150 * N + 1377 + 8 * k - low);
      EXPECT_EQ(L.exteriorSolarAbsorbedW(k), 3150 * N + 1378 + 8 * k - low);
      EXPECT_EQ(L.exteriorConvectionW(k), 3190 * N + 1398 + 3 * k - low);
      // For ten floors this is 30588 + 2k, so the roof, k = 52, gives the 30588 + 104 read by
      // target 32874.
      EXPECT_EQ(L.exteriorFaceFlowW(k), 2924 * N + 1348 + 2 * k - low);
    }
  }
}

// Comparing doubles with == would take +0.0 and -0.0 as equal and a NaN as unequal to itself, so
// the bit patterns are compared.
uint64_t bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

// The sign bit flips and nothing else: +0.0 gives -0.0, a NaN keeps its
// payload, infinities turn; the other entries stay as they were.
TEST(SignAliases, NegationFlipsTheSignBitOnly) {
  const Layout L(3);
  const SignAliasList& l = korvel::signAliases(L);
  std::vector<double> W(L.nw());
  // Every entry gets a different, exactly representable value, so reading a wrong source shows.
  for (int i = 0; i < L.nw(); ++i) W[i] = 0.5 * i - 7.0;
  uint64_t payload = 0x7ff800000000abcdull;
  double nan;
  memcpy(&nan, &payload, sizeof nan);
  // The special values go into the sources of the first four pairs. They survive the NAN fill
  // below only because no source is also a target.
  W[l.pairs[0].source] = 0.0;
  W[l.pairs[1].source] = nan;
  W[l.pairs[2].source] = -INFINITY;
  W[l.pairs[3].source] = -0.0;
  for (const korvel::SignAlias& p : l.pairs) W[p.target] = NAN;
  // Taken after the targets are poisoned, so the last loop compares the sources as well as the
  // entries outside the list.
  const std::vector<double> before = W;
  korvel::applySignAliases(l, W.data());
  std::vector<bool> target(L.nw());
  for (const korvel::SignAlias& p : l.pairs) {
    target[p.target] = true;
    EXPECT_EQ(bits(W[p.target]), bits(W[p.source]) ^ 0x8000000000000000ull) << p.target;
  }
  // Dividing by the target tells -0.0 from +0.0. A negation written as 0.0 - x would give +0.0
  // here and fail.
  EXPECT_EQ(1.0 / W[l.pairs[0].target], -INFINITY);
  EXPECT_EQ(bits(W[l.pairs[1].target]), payload ^ 0x8000000000000000ull);
  EXPECT_EQ(W[l.pairs[2].target], INFINITY);
  EXPECT_EQ(bits(W[l.pairs[3].target]), 0u);
  for (int i = 0; i < L.nw(); ++i) {
    if (!target[i]) {
      EXPECT_EQ(bits(W[i]), bits(before[i])) << i;
    }
  }
}

}  // namespace
