// The start-value table for every floor count: completeness, the value
// counts of the whole table and of its parts, the printed entries, and the
// null-array rules of the entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "start/attribution.h"
#include "start_fixture.h"

namespace {

using korvel::Layout;
using korvel::StartArray;
using qtest::countValue;
using qtest::kFloorCounts;
using qtest::RecordedTable;
using qtest::table;

// Names for failure messages only. The order follows the loop over stores[0..6] and the int value
// of StartArray in PrintedEntries; there is no bounds check, so callers pass 0 to 6.
const char* arrayName(int a) {
  static const char* names[] = {"X", "F", "DP", "U", "Y", "W", "nominal"};
  return names[a];
}

// Relies on the recorded table keeping a store counter for each element next to the values: a
// counter of 0 is a gap and one above 1 an overlap. An overlap has to be caught here, because a
// second store of the same value leaves no trace in the values that the other tests compare.
TEST(StartTable, WritesEveryElementExactlyOnce) {
  for (int floors : kFloorCounts) {
    const RecordedTable& t = table(floors);
    EXPECT_EQ(t.outOfRange, 0) << floors << " floors";
    for (int a = 0; a < 7; ++a) {
      // first keeps the lowest index whose counter is not 1, be it a gap or an overlap, so both
      // messages below can show the same index. It stays -1 when every element was stored once.
      int gaps = 0, overlaps = 0, first = -1;
      for (size_t i = 0; i < t.stores[a].size(); ++i) {
        if (t.stores[a][i] != 1 && first < 0) first = int(i);
        gaps += t.stores[a][i] == 0;
        overlaps += t.stores[a][i] > 1;
      }
      EXPECT_EQ(gaps, 0) << floors << " floors, " << arrayName(a) << ", first at " << first;
      EXPECT_EQ(overlaps, 0) << floors << " floors, " << arrayName(a) << ", first at " << first;
    }
    // The texts have counters of their own and are not among the seven numeric arrays, so they
    // need a separate pass.
    for (int i = 0; i < t.L.nsp(); ++i) EXPECT_EQ(t.textStores[i], 1) << floors << " floors, text " << i;
  }
}

// One row says how often a value occurs as a linear rule in the floor count N. DP = 0.0 has 95 per
// floor and a base of 56, which gives 1006 for ten floors; the rule would give 151 for one floor,
// where the table holds 156, hence the separate oneFloor count.
struct CountRow {
  const char* array;
  double value;
  int perFloor;  // count = perFloor * N + base for N >= 3
  int base;
  int oneFloor;  // -1: the rule holds for one floor too
};

// Compares by spelling and returns the nominals for "nominal" and for every name not listed above
// it, so a new row must spell its array exactly. The result refers into t and is valid only as
// long as t is.
const std::vector<double>& arrayOf(const RecordedTable& t, const std::string& name) {
  if (name == "X") return t.X();
  if (name == "F") return t.F();
  if (name == "DP") return t.DP();
  if (name == "U") return t.U();
  if (name == "Y") return t.Y();
  if (name == "W") return t.W();
  return t.nominal();
}

// The condition groups as (N == 1 && oneFloor >= 0), so a oneFloor of 0 is a real count and only a
// negative one falls back to the rule. W = 1.0 gives 433 * 3 + 196 = 1495 for three floors, but
// 633 for one floor instead of the rule's 629.
int expectedCount(const CountRow& r, int N) {
  return N == 1 && r.oneFloor >= 0 ? r.oneFloor : r.perFloor * N + r.base;
}

TEST(StartTable, WholeTableValueCounts) {
  // The rows of one array can be checked against each other: the three X rows add up to 42 * N +
  // 12, as do the four nominal rows, and F = 0.0 has the same count. The DP and W rows are a
  // selection and do not add up to the array sizes. A start value that is added or changed shifts
  // at least one of these rules if its value is listed.
  const CountRow rows[] = {
      {"X", 0.0, 42, 9, -1},          {"X", 83680.0, 0, 2, -1},       {"X", 300.0, 0, 1, -1},
      {"F", 0.0, 42, 12, -1},         {"nominal", 300.0, 26, 6, -1},  {"nominal", 100000.0, 11, -1, -1},
      {"nominal", 0.0, 5, 5, -1},     {"nominal", 83680.0, 0, 2, -1}, {"U", 1.0, 6, 2, -1},
      {"U", 1.1, 1, 0, -1},           {"U", 0.0, 1, 0, -1},           {"U", 0.1, 1, 0, -1},
      {"Y", 0.0, 0, 2, -1},           {"DP", 0.0, 95, 56, 156},       {"DP", 293.15, 37, 16, 53},
      {"DP", 283.15, 25, 4, 29},      {"DP", 300000.0, 22, 13, 35},   {"DP", 1.0, 15, 25, 40},
      {"DP", 10.0, 12, 6, 18},        {"W", 0.0, 2351, 1024, 3370},   {"W", 1.0, 433, 196, 633},
      {"W", 288.15, 90, 18, 108},     {"W", 293.15, 74, 37, 111},     {"W", 50.0, 58, 7, 65},
      {"W", 300000.0, 57, 25, 82},    {"W", 995.586, 52, 30, 82},
  };
  for (int floors : kFloorCounts) {
    const RecordedTable& t = table(floors);
    // Values are matched exactly, without a tolerance, so a start value computed in another order
    // of operations may drop out of its row by one rounding.
    for (const CountRow& r : rows)
      EXPECT_EQ(countValue(arrayOf(t, r.array), r.value), expectedCount(r, floors))
          << floors << " floors, " << r.array << " = " << r.value;
  }
}

// Repeats the count on the stretches from the circuits on, so that a wrong count in the whole
// table can be placed in one half or the other.
TEST(StartTable, SecondHalfValueCounts) {
  // No row here needs a one-floor count, although DP = 0.0 does in the whole table: that
  // irregularity lies ahead of dpBegin. For one floor the zeros from dpBegin on number 11 + 22 =
  // 33.
  const CountRow dpRows[] = {
      {"DP", 293.15, 33, 16, -1}, {"DP", 300000.0, 22, 13, -1}, {"DP", 1.0, 14, 24, -1},
      {"DP", 0.0, 11, 22, -1},    {"DP", 10.0, 5, 2, -1},       {"DP", 0.01, 3, 5, -1},
      {"DP", 995.586, 3, 0, -1},  {"DP", 4.0, 3, 0, -1},        {"DP", 0.001, 2, 0, -1},
      {"DP", 0.7, 1, 5, -1},
  };
  const CountRow wRows[] = {
      {"W", 0.0, 992, 677, -1},   {"W", 293.15, 57, 34, -1},   {"W", 300000.0, 57, 25, -1},
      {"W", 995.586, 52, 30, -1}, {"W", 100.0, 35, 2, -1},      {"W", 300.0, 20, 6, -1},
      {"W", 0.001, 15, 7, -1},    {"W", 0.3, 14, 0, -1},        {"W", 2.0, 13, 25, -1},
      {"W", 4184.0, 11, 4, -1},   {"W", -1.0, 11, 1, -1},       {"W", 0.018015268, 10, 4, -1},
  };
  for (int floors : kFloorCounts) {
    const RecordedTable& t = table(floors);
    const Layout& L = t.L;
    const int dpBegin = L.circuitHeatOutputDp(1);
    // Pins the length before the values are counted, so a moved boundary is reported as such and
    // not only as a set of odd counts. One floor has 111 + 116 = 227 parameters here, ten floors
    // have 1226.
    EXPECT_EQ(L.np() - dpBegin, 111 * floors + 116);
    for (const CountRow& r : dpRows)
      EXPECT_EQ(countValue(t.DP(), r.value, dpBegin, L.np()), expectedCount(r, floors))
          << floors << " floors, DP = " << r.value;

    // the circuits up to the end of the constant range, the latitude flags
    // and everything from the circuits' time-varying blocks on
    std::vector<double> w(t.W().begin() + L.circuitCountW(), t.W().begin() + L.nc());
    // The W stretches are not adjacent, so they are gathered in one vector. Counting does not
    // depend on their order, but they must not overlap, or entries would count twice; the size
    // check below would show that.
    w.insert(w.end(), t.W().begin() + L.latitudeFlagW(1), t.W().begin() + L.H());
    w.insert(w.end(), t.W().begin() + L.circuitTvBegin(), t.W().end());
    EXPECT_EQ(int(w.size()), 1649 * floors + 1067);
    for (const CountRow& r : wRows)
      EXPECT_EQ(countValue(w, r.value), expectedCount(r, floors)) << floors << " floors, W = " << r.value;
  }
}

// The counterpart of the second-half test for the constructions: states, nominals, parameters, W
// and texts are each cut at the layout's own boundaries and counted there.
TEST(StartTable, ConstructionPartValueCounts) {
  for (int floors : kFloorCounts) {
    const RecordedTable& t = table(floors);
    const Layout& L = t.L;
    const int N = floors;
    const int x0 = L.constructionsX(), x1 = L.circuitX(1);
    // States and nominals share their indices, so the same range x0 to x1 serves both, and both
    // checks expect the same number: 265 for ten floors, 31 for one.
    EXPECT_EQ(countValue(t.X(), 0.0, x0, x1), 26 * N + 5);
    EXPECT_EQ(countValue(t.nominal(), 300.0, x0, x1), 26 * N + 5);

    const int d0 = L.constructionsDp(), d1 = L.thicknessDp();
    // The rules are evaluated with the actual N while the list is built, and they hold for one
    // floor without a special case. For ten floors 777 zeros are expected and 20 entries of -90.0.
    const std::pair<double, int> dp[] = {{0.0, 75 * N + 27}, {283.15, 25 * N + 4}, {10.0, 7 * N + 3},
                                         {90.0, 6 * N + 1},  {0.93, 8 * N},        {3.0, 4 * N},
                                         {0.4, 4 * N + 1},   {0.9, 3 * N + 3},     {-90.0, 2 * N}};
    for (const auto& r : dp)
      EXPECT_EQ(countValue(t.DP(), r.first, d0, d1), r.second) << floors << " floors, DP = " << r.first;

    // The constructions' constants lie in two pieces, one ahead of the type records and one behind
    // them that ends where the exterior surface units begin. Both go into one vector, as the rules
    // below count them together.
    std::vector<double> w(t.W().begin() + L.constructionsLead(), t.W().begin() + L.typeRecordsW());
    w.insert(w.end(), t.W().begin() + L.constructionsTrail(), t.W().begin() + L.exteriorSurfaceUnitW(1));
    const std::pair<double, int> wc[] = {{0.0, 676 * N + 165}, {1.0, 102 * N + 25}, {288.15, 71 * N + 13},
                                         {50.0, 10 * N + 1},   {7.692, 6 * N + 2},  {25.0, 6 * N + 5},
                                         {5.0, 10 * N}};
    for (const auto& r : wc) EXPECT_EQ(countValue(w, r.first), r.second) << floors << " floors, W = " << r.first;

    // The upper bound is inclusive. For one floor it is text 8, the last one before the material
    // names that StringParameters expects at 9 to 13.
    for (int s = L.constructionsText(); s <= 7 * N + 1; ++s) EXPECT_STREQ(t.texts[s], "") << floors;
  }
}

// The constant stretch from the end of wall 3 of the top floor up to the
// radiator circuits.
TEST(StartTable, EndOfConstructionsValueCounts) {
  for (int floors : kFloorCounts) {
    const RecordedTable& t = table(floors);
    const Layout& L = t.L;
    const int N = floors;
    // begin is written out as a formula while end comes from the layout, so the next check ties
    // the two together. For ten floors begin is 16370 and the length 890, which gives 17260; for
    // one floor 1520 + 609 = 2129.
    const int begin = 1650 * N - 130, end = L.circuitCountW();
    EXPECT_EQ(end - begin, 29 * N + (L.oneFloor() ? 580 : 600));
    // Used as a number in the rows: one is 1 for a single floor and 0 otherwise. The zeros lose
    // five entries there and the other values fifteen, 2300.0 losing two of them, which makes up
    // the twenty.
    const bool one = L.oneFloor();
    // counts for two or more floors; one floor lacks the slab's twenty
    // material numbers
    const std::pair<double, int> rows[] = {
        {0.0, 28 * N + 335 - (one ? 5 : 0)}, {50.0, N + 6}, {1.0, 48}, {288.15, 21},
        {1000.0, 15}, {1.15, 12 - one}, {1.23, 11 - one}, {0.3, 10 - one}, {800.0, 10 - one},
        {1200.0, 10 - one}, {2000.0, 8 - one}, {2300.0, 8 - 2 * one}, {1.61, 6}, {2350.0, 6}, {1700.0, 6},
        {648.0, 6 - one}, {1300.0, 6 - one}, {1.75, 6 - one}, {920.0, 6 - one}, {840.0, 6 - one},
        {0.025, 5}, {1008.0, 5}, {0.038, 5}, {2100.0, 5}, {40.0, 5}, {5.0, 5}, {25.0, 4}, {7.692, 3},
        {0.003, 3}, {0.2, 3}, {4.0, 3}, {3.0, 2}, {1.7, 2 - one}, {700.0, 2 - one},
        {0.018367931737137046, 1}, {6.122643912379015, 1}, {0.039, 1}, {1380.0, 1}, {0.13, 1}, {600.0, 1}};
    int total = 0;
    for (const auto& r : rows) {
      EXPECT_EQ(countValue(t.W(), r.first, begin, end), r.second) << floors << " floors, W = " << r.first;
      total += r.second;
    }
    // The rows add up to 29 * N + 600, or to 29 * N + 580 for one floor, which is the whole
    // stretch. Together with the single counts this proves that no value outside the list occurs,
    // so a new value needs a row of its own.
    EXPECT_EQ(total, end - begin) << floors;
    // the thirteen model data of the top floor's wall 4 and of the roof
    const int S = begin;
    // The counts above cannot tell whether values have changed places, so the order is pinned
    // here. The five conductivities lie four entries apart, from S + 109 to S + 125. The offsets
    // from begin are the same for every floor count, one floor included, although the stretch is
    // twenty entries shorter there.
    const double lambdas[5] = {0.3, 0.025, 0.038, 1.61, 1.15};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.W()[S + 109 + 4 * i], lambdas[i]) << floors;
    EXPECT_EQ(t.W()[S + 128], 7.692);
    EXPECT_EQ(t.W()[S + 129], 25.0);
    const double roof[4] = {0.3, 1.23, 1.75, 1.15};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.W()[S + 388 + 4 * i], roof[i]) << floors;
    EXPECT_EQ(t.W()[S + 403], 7.692);
    EXPECT_EQ(t.W()[S + 404], 25.0);
    EXPECT_EQ(t.W()[S + 500], 5.0);
    // The last five entries ahead of the circuits; for ten floors these are W[17255] to W[17259].
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(t.W()[L.circuitCountW() - i], 0.0) << floors;
  }
}

TEST(StartTable, CircuitAndPlantBlocks) {
  for (int floors : kFloorCounts) {
    const RecordedTable& t = table(floors);
    const Layout& L = t.L;
    for (int k = 1; k <= L.N; ++k) {
      // Every circuit is held to the same counts and the same offsets from c, whatever its number
      // and the floor count, so a constant that depends on k must not use one of the listed values
      // or offsets.
      const int c = L.circuitConstW(k);
      const auto counts = qtest::valueCounts(t.W(), c, c + L.circuitConstCount());
      const std::pair<double, int> expected[] = {
          {0.0, 565}, {1.0, 282}, {995.586, 52}, {293.15, 51}, {300000.0, 50}, {100.0, 35}, {3.0, 23},
          {0.001, 15}, {0.3, 14}, {2.0, 13}, {-1.0, 11}, {4184.0, 11}, {0.018015268, 10}, {288.15, 6},
          {5.0, 3}, {1e-10, 2}, {10.0, 2}, {4000.0, 2}, {0.15, 2}, {4.0, 1}, {1e-60, 1}, {1e-06, 1},
          {2.5e-05, 1}};
      // The number of distinct values must match as well, so a value that is not listed fails here
      // even when all listed counts are right. The counts add up to 1153 entries for each circuit.
      EXPECT_EQ(counts.size(), std::size(expected)) << floors << " floors, circuit " << k;
      for (const auto& e : expected)
        EXPECT_EQ(counts.count(e.first) ? counts.at(e.first) : 0, e.second)
            << floors << " floors, circuit " << k << ", value " << e.first;
      // model data and the radiator start-up unknowns
      const std::pair<int, double> pinned[] = {{64, 293.15},  {122, 4184},   {363, 995.586}, {369, 0},
                                               {388, 0},      {428, 0.3},    {430, 1},       {519, 100},
                                               {546, 995.586}, {944, 0.3},   {946, 1},       {978, 995.586},
                                               {1066, 4000},  {1068, 2.5e-5}, {1151, 0.15}};
      // Equal counts would also hold for a shuffled block; these offsets fix the places of some of
      // the values.
      for (const auto& p : pinned) EXPECT_EQ(t.W()[c + p.first], p.second) << floors << " floors, offset " << p.first;
      // These two come from the circuit's time-varying block, which has its own start in the
      // layout and is not part of the counts above.
      EXPECT_EQ(t.W()[L.circuitTvW(k) + 12], 300000.0) << floors << " floors, circuit " << k;
      EXPECT_EQ(t.W()[L.circuitTvW(k) + 103], 83680.0) << floors << " floors, circuit " << k;
    }
    // plant time-varying range
    const int p = L.plantTvW();
    // The counts add up to 110, the width of the range tested below, so no other value can occur
    // in it.
    const std::pair<double, int> tv[] = {{0.0, 85}, {293.15, 11}, {300.0, 6}, {300000.0, 3},
                                         {288.15, 3}, {83680.0, 1}, {0.833, 1}};
    for (const auto& r : tv) EXPECT_EQ(countValue(t.W(), r.first, p, p + 110), r.second) << floors;
    // the plant's six entries that follow N, at their ten-floor offsets
    const int q = L.plantConstW();
    // The pressure rise grows by 4800 for each floor: ten floors give 48840, with 24420 for the
    // halves and 12210 for the quarters, the same numbers that PrintedEntries lists at absolute
    // indices. All the quotients are whole numbers, so the exact comparison is sound.
    const double rise = 840.0 + 4800.0 * floors;
    EXPECT_EQ(t.W()[q + 1], rise / 4);
    EXPECT_EQ(t.W()[q + 768], rise / 4);
    EXPECT_EQ(t.W()[q + 589], rise / 2);
    EXPECT_EQ(t.W()[q + 669], rise / 2);
    EXPECT_EQ(t.W()[q + 772], rise);
    // The surface count: 52 for ten floors, 17 for three and 7 for one.
    EXPECT_EQ(t.W()[q + 774], 5.0 * floors + 2);
  }
}

// A run of consecutive start values at an absolute index of one array. The index belongs to its
// floor count alone, since the blocks shift with N.
struct Entry {
  int floors;
  StartArray array;
  int index;
  std::vector<double> values;  // at index, index + 1, ...
};

TEST(StartTable, PrintedEntries) {
  const StartArray X = StartArray::X, DP = StartArray::DP, U = StartArray::U, W = StartArray::W,
                   NOM = StartArray::Nominal;
  // Has to be the same double as the stored value, because the entries are compared exactly; a
  // rounded decimal would fail.
  const double Q = 1.0 / 3600;
  // Where the counting tests see only how often a value occurs, these entries see where it lies.
  // {10, X, 428, {83680, 83680}} checks X[428] and X[429], the two elements that the whole-table
  // rule counts. A change of the layout moves the indices even if no value changes.
  const std::vector<Entry> entries = {
      // global, ambience, zones
      {10, X, 423, {300}}, {10, X, 428, {83680, 83680}}, {10, U, 51, {1, 1, 1.1, 0, 0.1}},
      {10, U, 88, {1, 1.1, 0, 0.1}}, {10, DP, 0, {30, 300, 100, 1000, 0, 10}}, {10, W, 1, {10, 10, 10, 0, 52}},
      {10, W, 17, {52}}, {10, W, 23, {2}}, {10, W, 51, {2}}, {10, W, 54, {50}}, {10, W, 61, {50}},
      {10, W, 438, {2}}, {10, W, 441, {50}}, {10, W, 448, {50}}, {10, W, 453, {2}}, {10, W, 460, {2}},
      {10, W, 473, {50}}, {10, W, 590, {50}}, {10, W, 608, {50}}, {10, W, 734, {50}}, {10, W, 792, {1}},
      {10, W, 30590, {0, 0.005, 0, 0.005}}, {10, W, 30693, {0.005, 0}}, {10, W, 30827, {300}},
      {10, W, 30963, {300}}, {10, W, 32051, {300}}, {10, W, 1390, {293.15}}, {10, W, 1925, {293.15}},
      {10, W, 6204, {293.15}}, {10, NOM, 1, {100000}}, {10, NOM, 37, {100000}},
      {1, DP, 0, {3, 300, 100, 100}}, {1, W, 1, {1, 1, 1, 0, 7}}, {1, W, 17, {7}}, {1, W, 66, {2}},
      {1, W, 73, {2}}, {1, W, 86, {50}}, {1, W, 104, {50}}, {1, W, 117, {1}}, {1, W, 4255, {0.005, 0, 0.005}},
      {1, W, 4267, {0.005, 0}},
      // constructions
      {10, W, 6552, {0.3, 800, 1200}}, {10, W, 6571, {7.692, 25, 0}}, {10, W, 6601, {288.15, 0, 0, 0, 0}},
      {10, DP, 360, {283.15, 283.15, 283.15, 283.15, 283.15}}, {10, W, 32090, {288.15, 0, 0, 288.15}},
      {10, W, 16864, {1, 1, 1, 1, 1, 0}}, {10, W, 6683, {1, 1, 1, 1, 1, 1, 0}},
      {10, DP, 440, {0.9, 1.8, -90, 90}}, {10, W, 7312, {0.018367931737137046}}, {10, W, 7317, {288.15}},
      {10, W, 7347, {6.122643912379015}}, {10, W, 32147, {0, 0, 0, 0}}, {10, DP, 338, {281.15}},
      {10, W, 6467, {0.13, 1000, 600, 7.692, 25, 0}}, {10, X, 46, {0, 0, 0, 0, 0}}, {10, NOM, 46, {300}},
      {10, X, 300, {0}}, {10, DP, 1733, {281.15}}, {10, DP, 1713, {283.15, 283.15, 283.15, 283.15, 283.15}},
      // end of the constructions, one floor
      {1, DP, 245, {0, 1.7, 700, 2300, 0, 1.15, 840, 2000, 0, 1.75, 920, 2300, 0, 1.23, 648, 1300, 0, 0.3,
                    800, 1200, 0.013, 0.16, 0.04, 0.04, 0.03}},
      {10, DP, 1760, {0.013, 0.04, 0.08, 0.2, 0.01, 0.01, 0.04, 0.04, 0.16, 0.08, 0.01, 0.04, 0.04, 0.16,
                      0.013, 0.013, 0.16, 0.04, 0.04, 0.03}},
      {10, W, 32884, {293.15, 0, 0, 0, 0, 0, 0, 0, 293.15}},
      // circuits
      {1, DP, 270, {1500, 300000, 0.5, 18000}}, {1, DP, 375, {2.5e-05, 1500, 20, 363.15}},
      {3, DP, 590, {1500, 1500, 1500, 300000}}, {3, DP, 698, {300000, 0.5}}, {10, DP, 2839, {2.5e-05}},
      {10, W, 17260, {10, 288.15}}, {10, W, 17291, {0, 0, 288.15}}, {3, W, 5507, {3}}, {1, W, 2129, {1}},
      {10, NOM, 305, {0, 0, 100000}}, {10, NOM, 422, {100000, 300, 0, 0, 0, 0, 83680, 83680, 100000, 0}},
      {1, NOM, 35, {0, 0, 100000, 100000, 100000, 100000, 100000, 100000, 100000, 100000, 300}},
      // ten floors: one zero moves from circuit 9's block into circuit 10's
      {10, W, 35115, {83680}}, {10, W, 35270, {0, 83680}}, {10, W, 35300, {83680}}, {3, W, 11534, {83680}},
      {10, W, 33613, {83680}}, {10, W, 33628, {83680}},
      {10, W, 35315, {288.15, 300000}}, {3, W, 11578, {288.15, 300000}}, {1, W, 4776, {288.15, 300000}},
      // plant and weather, ten floors
      {10, DP, 2840, {1500, 20, 363.15, 300000, 293.15, 1}}, {10, DP, 2850, {42600000, 845, 3.136}},
      {10, DP, 2935, {0, 31536000, 1, 1, 1, 1, 0, 31536000, 0.5, 293.15}},
      {10, W, 28823, {12210}}, {10, W, 29590, {12210}}, {10, W, 29411, {24420, 0}}, {10, W, 29491, {24420}},
      {10, W, 29594, {48840}}, {10, W, 29596, {52}}, {10, W, 29409, {0}}, {10, W, 29260, {1}},
      {10, W, 29262, {1}}, {10, W, 29289, {0}}, {10, W, 29415, {1, 1}}, {10, W, 29487, {1, 2}},
      {10, W, 29310, {2}}, {10, W, 29313, {995.586}}, {10, W, 29337, {995.586}}, {10, W, 29485, {0.05}},
      {10, W, 29493, {3}}, {10, W, 29500, {4}}, {10, W, 29600, {1, 2, 3, 5, 6, 3, 8, 9, 4, 7}},
      {10, W, 29617, {Q, 1800}}, {10, W, 29621, {1800, 3, 1, 1, 2, 3, 2, 2}},
      {10, W, 29633, {7, 1, 5, 6, 3, 8, 9, 4, 7, 2, 2}}, {10, W, 29648, {Q, 1800, 1800, 1800}},
      {10, W, 29654, {1800}}, {10, W, 29658, {288, 0, 0}}, {10, W, 29117, {0.15}}, {10, W, 29245, {0.15}},
      {10, W, 28933, {1, 0, 0, 0, 0, 0, 0}}, {10, W, 28912, {0.1}}, {10, W, 28914, {1}}, {10, W, 28916, {995.586}},
      {10, W, 29023, {0.001}}, {10, W, 29031, {10, 4000}}, {10, W, 29034, {2.5e-5, 2}}, {10, W, 29038, {995.586, 0.001}},
      {10, W, 29115, {995.586, 0.001, 0.15}}, {10, W, 29243, {995.586, 0.001, 0.15}},
      {10, W, 29159, {10, 4000}}, {10, W, 29162, {2.5e-5, 2}}, {10, W, 29166, {995.586, 0.001}},
      {10, W, 35316, {300000}}, {10, W, 35324, {300}}, {10, W, 35350, {0, 300000, 300000}},
      {10, W, 35361, {300}}, {10, W, 35373, {83680}}, {10, W, 35379, {300}}, {10, W, 35387, {0}},
      {10, W, 35395, {300}}, {10, W, 35411, {0.833, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {1, W, 4226, {0, 0, 0}}, {10, W, 30382, {0, 0, 0}},
      // one and three floors: pump constants and surface counts
      {1, W, 3876, {2820}}, {1, W, 3288, {1410}}, {1, W, 4059, {5640}}, {1, W, 4061, {7}},
      {3, W, 9566, {7620}}, {3, W, 8978, {3810}}, {3, W, 9749, {15240}}, {3, W, 9751, {17}},
      // tail
      {10, W, 29914, {0, 0, 0, 0, 0, 0, 0.017453292519943295, 57.29577951308232, 1.1617}},
      {10, W, 30373, {0, 0, 0, 0, 0, 0, 0.017453292519943295, 57.29577951308232, 1.1617}},
      {10, W, 36571, {0}}, {10, DP, 3002, {297.15, 293.15, 0.5, 281.15}},
      {1, DP, 479, {0.5, 293.15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 297.15, 293.15, 0.5, 281.15}},
      {1, U, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1.1, 0, 0.1}},
  };
  for (const Entry& e : entries) {
    const RecordedTable& t = table(e.floors);
    // The recorded arrays are indexed by the enumerator's number, which arrayName uses for the
    // message too.
    const std::vector<double>& v = t.values[int(e.array)];
    for (size_t i = 0; i < e.values.size(); ++i) {
      // Must be fatal, since the next line would read past the end of the array. It leaves the
      // whole test, so the entries after a failing one are not checked.
      ASSERT_LT(e.index + int(i), int(v.size()));
      EXPECT_EQ(v[e.index + i], e.values[i]) << e.floors << " floors, " << arrayName(int(e.array)) << "["
                                             << e.index + i << "]";
    }
  }
}

TEST(StartTable, StringParameters) {
  const char* materials[5] = {"Floor Tiles", "Mortar", "Heavy Concrete", "Filler of 16 cm",
                              "Gypsum and cellulose board"};
  for (int floors : kFloorCounts) {
    const RecordedTable& t = table(floors);
    // The weather attribution is expected in the last text whatever the floor count, so its index
    // is taken from the layout and the loop below stops ahead of it.
    const int last = t.L.nsp() - 1;
    EXPECT_STREQ(t.texts[last], korvel::kWeatherAttribution) << floors;
    // Checks the constant's own beginning, eight characters with the blank, which the comparison
    // with the same constant above cannot do.
    EXPECT_EQ(std::strncmp(t.texts[last], "Source: ", 8), 0);
    for (int i = 0; i < last; ++i) {
      // Only the one-floor table has material names, at texts 9 to 13; for other floor counts
      // every text but the last is empty.
      if (floors == 1 && i >= 9 && i <= 13)
        EXPECT_STREQ(t.texts[i], materials[i - 9]);
      else
        EXPECT_STREQ(t.texts[i], "") << floors << " floors, text " << i;
    }
  }
}

// ---- the entries over caller arrays ------------------------------------------

struct Arrays {
  // The fill marks elements that nothing has written. The texts start as "unset" whatever the fill
  // is.
  explicit Arrays(const Layout& L, double fill = 0)
      : X(L.nx(), fill), F(L.nx(), fill), DP(L.np(), fill), U(L.nu(), fill), Y(L.ny(), fill),
        W(L.nw(), fill), nominal(L.nx(), fill), texts(L.nsp(), "unset") {}
  std::vector<double> X, F, DP, U, Y, W, nominal;
  std::vector<const char*> texts;
  // Hands out raw pointers into the vectors, which stay valid only while this object lives and its
  // vectors keep their size.
  korvel::StartArrays all() {
    return {X.data(), F.data(), DP.data(), U.data(), Y.data(), W.data(), nominal.data(), texts.data()};
  }
  // The texts are compared as pointers, not by their characters, so equality needs the very same
  // string objects to be stored each time.
  bool operator==(const Arrays& o) const {
    return X == o.X && F == o.F && DP == o.DP && U == o.U && Y == o.Y && W == o.W && nominal == o.nominal &&
           texts == o.texts;
  }
};

TEST(StartEntries, NullArraysAreLeftAloneAndOthersUnchanged) {
  for (int floors : kFloorCounts) {
    const Layout L(floors);
    // Has no result to compare; the call only has to return without touching memory.
    korvel::storeStartValues(L, korvel::StartArrays{});  // every array null

    Arrays full(L, -1);
    korvel::storeStartValues(L, full.all());
    // Leaves out one array at a time: 0 to 6 are the numeric arrays in the order of the lists
    // below, 7 the texts.
    for (int skip = 0; skip < 8; ++skip) {
      Arrays part(L, -1);
      korvel::StartArrays a = part.all();
      // Pointers to the members of a, so that the loop can clear one by its number. Its order must
      // match got, want and none, or the wrong array would be expected to be untouched.
      double** reals[7] = {&a.X, &a.F, &a.DP, &a.U, &a.Y, &a.W, &a.nominal};
      if (skip < 7)
        *reals[skip] = nullptr;
      else
        a.cuser = nullptr;
      korvel::storeStartValues(L, a);
      const Arrays untouched(L, -1);
      const std::vector<double>* got[7] = {&part.X, &part.F, &part.DP, &part.U, &part.Y, &part.W, &part.nominal};
      const std::vector<double>* want[7] = {&full.X, &full.F, &full.DP, &full.U, &full.Y, &full.W, &full.nominal};
      const std::vector<double>* none[7] = {&untouched.X, &untouched.F,  &untouched.DP, &untouched.U,
                                            &untouched.Y, &untouched.W, &untouched.nominal};
      // The skipped array must still hold the fill everywhere, and each other array must equal
      // that of the full pass, which shows that no array's values depend on another one being
      // there.
      for (int i = 0; i < 7; ++i) EXPECT_EQ(*got[i], i == skip ? *none[i] : *want[i]) << floors << " " << i;
      EXPECT_EQ(part.texts, skip == 7 ? untouched.texts : full.texts) << floors;
    }

    // the narrow entry fills states, parameters, inputs and texts only
    Arrays narrow(L, -1);
    // The pointers are given by position: X, F, DP, U, Y, W, nominal, texts.
    korvel::storeStartValues(L, {narrow.X.data(), nullptr, narrow.DP.data(), narrow.U.data(), nullptr, nullptr,
                                 nullptr, narrow.texts.data()});
    EXPECT_EQ(narrow.X, full.X);
    EXPECT_EQ(narrow.DP, full.DP);
    EXPECT_EQ(narrow.U, full.U);
    EXPECT_EQ(narrow.texts, full.texts);
    // Some start values in W are themselves -1, so a single entry proves nothing. Only the count
    // over the whole array shows that W was left alone.
    EXPECT_EQ(countValue(narrow.W, -1), L.nw());
    // One sum is enough for three arrays: each can contribute at most its own length, so the total
    // is reached only if all three are untouched.
    EXPECT_EQ(countValue(narrow.F, -1) + countValue(narrow.nominal, -1) + countValue(narrow.Y, -1),
              2 * L.nx() + L.ny());
  }
}

// What reset relies on: a second pass over changed arrays restores every
// start value, and the nominal rule of the instance makes all nominals
// positive.
TEST(StartEntries, SecondPassRestoresEveryValueAndNominalsArePositive) {
  for (int floors : kFloorCounts) {
    const Layout L(floors);
    Arrays first(L);
    korvel::storeStartValues(L, first.all());

    // A copy, texts included, so first stays the reference while changed is altered and written
    // again.
    Arrays changed = first;
    // Moves the values off their start, 0 to 7 and 300 to 907, so that an element the second pass
    // skips is noticed. A start value of -3.5 would map to itself and escape.
    for (auto* v : {&changed.X, &changed.F, &changed.DP, &changed.U, &changed.Y, &changed.W, &changed.nominal})
      for (double& d : *v) d = d * 3 + 7;
    for (auto& s : changed.texts) s = "changed";
    korvel::storeStartValues(L, changed.all());
    EXPECT_TRUE(changed == first) << floors << " floors";

    int replaced = 0;
    // Runs after the comparison above, since it alters first in place. The negated test also
    // catches a NaN, which n <= 0 would let through.
    for (double& n : first.nominal)
      if (!(n > 0)) {
        n = 1.0;
        ++replaced;
      }
    // The same 5 * N + 5 as the nominal = 0.0 row of the whole table, 55 for ten floors, so the
    // zeros are the only nominals that need replacing.
    EXPECT_EQ(replaced, 5 * floors + 5) << floors;
    for (double n : first.nominal) EXPECT_GT(n, 0.0);
  }
}

}  // namespace
