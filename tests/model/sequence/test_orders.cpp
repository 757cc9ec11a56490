// Visiting orders and system numbering for every floor count.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "sequence/orders.h"

namespace {

// Floor counts for the loops over every build. The printed lists below cover only ten, three and
// one floors, so the remaining counts rest on the general rules checked in those loops.
const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

std::vector<int> list(const korvel::SurfaceOrder& o) { return std::vector<int>(o.surface, o.surface + o.n); }

// Both ends are included, unlike std::iota's iterator range: iota(1, 3) gives 1, 2, 3. The size
// would go wrong for to below from - 1.
std::vector<int> iota(int from, int to) {
  std::vector<int> v(to - from + 1);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(Orders, PrintedExteriorVisitingOrders) {
  EXPECT_EQ(list(korvel::exteriorVisitingOrder(korvel::Layout(10))),
            (std::vector<int>{1,  6,  5,  4,  3,  2,  7,  9,  11, 10, 8,  17, 18, 22, 23, 26, 25, 32,
                              33, 36, 35, 42, 43, 46, 45, 52, 51, 50, 49, 48, 47, 44, 41, 40, 39, 38,
                              37, 34, 31, 30, 29, 28, 27, 24, 21, 20, 19, 16, 15, 14, 13, 12}));
  EXPECT_EQ(list(korvel::exteriorVisitingOrder(korvel::Layout(3))),
            (std::vector<int>{1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 16, 15, 14, 13, 12}));
  EXPECT_EQ(list(korvel::exteriorVisitingOrder(korvel::Layout(1))), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
}

TEST(Orders, PrintedSolarTimeOrders) {
  // The windows 6, 11, ... 51 come first, one per floor. After them follows the exterior visiting
  // order with those windows taken out, so 1, 6, 5, 4 there becomes 1, 5, 4 here.
  EXPECT_EQ(list(korvel::solarTimeOrder(korvel::Layout(10))),
            (std::vector<int>{6,  11, 16, 21, 26, 31, 36, 41, 46, 51, 1,  5,  4,  3,  2,  7,  9,  10,
                              8,  17, 18, 22, 23, 25, 32, 33, 35, 42, 43, 45, 52, 50, 49, 48, 47, 44,
                              40, 39, 38, 37, 34, 30, 29, 28, 27, 24, 20, 19, 15, 14, 13, 12}));
  EXPECT_EQ(list(korvel::solarTimeOrder(korvel::Layout(3))),
            (std::vector<int>{6, 11, 16, 1, 5, 4, 3, 2, 7, 9, 10, 8, 17, 15, 14, 13, 12}));
  EXPECT_EQ(list(korvel::solarTimeOrder(korvel::Layout(1))), (std::vector<int>{6, 7, 5, 4, 3, 2, 1}));
}

// Zones as negative numbers.
std::vector<int> derivative(const korvel::Layout& L) {
  const korvel::DerivativeOrder o = korvel::derivativeOrder(L);
  std::vector<int> v;
  // The sign can carry the kind because zones and surfaces are both numbered from 1. An index of 0
  // would be ambiguous.
  for (int p = 0; p < o.n; ++p) v.push_back(o.entry[p].zone ? -o.entry[p].index : o.entry[p].index);
  return v;
}

TEST(Orders, PrintedDerivativeLevel) {
  EXPECT_EQ(derivative(korvel::Layout(10)),
            (std::vector<int>{-1, 1,  6,  5,  4,  3,  2,  -2, 7,  9,  11, 10, 8,  -3, 17, -4, 18, 22, -5, 23, 26,
                              25, -6, 32, -7, 33, 36, 35, -8, 42, -9, 43, 46, 45, -10, 52, 51, 50, 49, 48, 47,
                              44, 41, 40, 39, 38, 37, 34, 31, 30, 29, 28, 27, 24, 21, 20, 19, 16, 15, 14, 13, 12}));
  EXPECT_EQ(derivative(korvel::Layout(1)), (std::vector<int>{-1, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(derivative(korvel::Layout(3)),
            (std::vector<int>{-1, 1, 6, 5, 4, 3, 2, -2, 7, 9, 11, 10, 8, -3, 17, 16, 15, 14, 13, 12}));
}

TEST(Orders, EveryFloorCountVisitsEveryUnitOnce) {
  for (int n : kFloors) {
    const korvel::Layout L(n);
    const korvel::Orders& o = korvel::orders(L);
    std::vector<int> v = list(o.exterior), s = list(o.solarTime);
    // Sorting drops the order and leaves a permutation check: a surface visited twice or left out
    // makes the list differ from 1 to nExteriorSurfaces().
    std::sort(v.begin(), v.end());
    std::sort(s.begin(), s.end());
    EXPECT_EQ(v, iota(1, L.nExteriorSurfaces())) << n;
    EXPECT_EQ(s, iota(1, L.nExteriorSurfaces())) << n;
    std::vector<int> zones, surfaces;
    // The conditional yields a reference to one of the two vectors, so zones and surfaces are
    // split while each keeps its order. Neither is sorted afterwards, which makes the next two
    // checks cover order as well as completeness.
    for (int x : derivative(L)) (x < 0 ? zones : surfaces).push_back(x < 0 ? -x : x);
    EXPECT_EQ(zones, iota(1, n)) << n;  // zones in ascending order
    EXPECT_EQ(surfaces, list(o.exterior)) << n;
    // Zone k >= 3 follows the first wall of floor k visited upwards, or the
    // upward surfaces of floor k - 1.
    const std::vector<int> d = derivative(L);
    // Starts at 4 because zone 3 follows surface 8 in the printed lists, which neither formula
    // gives.
    for (int k = 4; k <= n; ++k) {
      const auto at = std::find(d.begin(), d.end(), -k);
      const int before = *(at - 1);
      // Zone 4 follows surface 17 and zone 5 follows 22, both 5k - 3. An even zone from 6 on
      // follows the last upward surface of the floor below: zone 6 comes after 25 = 5 * 5.
      if (k == 4 || k % 2 == 1)
        EXPECT_EQ(before, 5 * k - 3) << n << " zone " << k;
      else
        EXPECT_EQ(before, 5 * (k - 1)) << n << " zone " << k;
    }
    const korvel::ConstructionOrder c = o.constructions, cw = o.constructionsWithWindows;
    EXPECT_EQ(cw.n, L.nConstructions()) << n;
    // One window construction per floor is left out of the shorter list, while the bottom (0) and
    // the roof still have to be its first and last entries.
    EXPECT_EQ(c.n, L.nConstructions() - n) << n;
    EXPECT_EQ(c.construction[0], 0);
    EXPECT_EQ(c.construction[c.n - 1], L.constructionNumberOfRoof());
    for (int p = 0; p < c.n; ++p)
      EXPECT_NE(L.constructionKind(c.construction[p]), korvel::ConstructionKind::Window) << n;
    // With the windows included the order is plain ascending, so position and construction number
    // coincide.
    for (int p = 0; p < cw.n; ++p) EXPECT_EQ(cw.construction[p], p) << n;
  }
}

TEST(Orders, InitializationSystemNumbers) {
  for (int n : kFloors) {
    const korvel::Layout L(n);
    // Collects the numbers in the order in which they are meant to be assigned, so comparing with
    // iota proves both that they ascend and that none is missing or shared.
    std::vector<int> numbers;
    for (int k = 1; k <= n; ++k) numbers.push_back(korvel::radiatorSystemNumber(L, k));
    // Circuits are numbered from the top floor down, unlike radiators and zones. The total of 5n
    // leaves 3n - 1 circuit systems once n radiators, n zones and the last splitter are taken off,
    // 29 for ten floors.
    for (int k = n; k >= 1; --k)
      for (int j = 0; j < korvel::circuitSystemCount(L, k); ++j) numbers.push_back(korvel::circuitSystemNumber(L, k, j));
    for (int k = 1; k <= n; ++k) numbers.push_back(korvel::zoneSystemNumber(L, k));
    numbers.push_back(korvel::lastSplitterSystemNumber(L));
    EXPECT_EQ(numbers, iota(1, 5 * n)) << n;
  }
}

}  // namespace

