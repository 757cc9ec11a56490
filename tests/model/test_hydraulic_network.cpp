// The hydraulic network of the derivative level on one instance of a
// building model after its initial call: the circuit unit and its pressure
// system, residuals and Jacobians of every form, the one-pipe loop at the
// start point and the edge cases of the unit.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bookkeeping/bookkeeping.h"
#include "capture_logger.h"
#include "dynamics/hydraulic_network.h"
#include "functions/library_functions.h"
#include "hydraulic_network_instance.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/derivative_level.h"

namespace {

using namespace korvel;

const Layout L(QTEST_FLOORS);

struct Instance : qtest::HydraulicNetworkInstance {
  Instance() : HydraulicNetworkInstance(L) {}
  // ASSERT_EQ can be used only in a function that returns void. The initial call made here has to
  // come before a test reads or changes entries of the network.
  void start() { ASSERT_EQ(prepare(), 0) << qtest::sinkText(); }
};

using qtest::setAirTemperature;

// ---- positions and numbering --------------------------------------------------------

TEST(HydraulicNetwork, UnknownsAreTheRememberedIterationVariables) {
  // The remembered table keeps the start values for the solvers. Each unknown of a circuit must
  // have a row that reads the same W entry the solver writes, under the tag of the same system.
  const RememberedTable& R = rememberedValues(L);
  for (int k = 1; k <= L.N; ++k) {
    SCOPED_TRACE(k);
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    // A circuit has 7 unknowns, circuit 1 of a taller building 6, and the circuit of a one-floor
    // building 5.
    EXPECT_EQ(c.n, L.oneFloor() ? 5 : k == 1 ? 6 : 7);
    const NlSystemInfo& s = nlSystems(L).system(c.system);
    // With ten floors circuit 10 has index 113 and tag 2, and circuit 1 has index 122 and tag 29:
    // the tag rises by 3 and the index by 1 for each circuit further down.
    EXPECT_EQ(s.index, 12 * L.N + 3 - k);
    EXPECT_EQ(s.tagNumber, 2 + 3 * (L.N - k));
    EXPECT_EQ(s.n, c.n);
    for (int i = 0; i < c.n; ++i) {
      ASSERT_GE(c.slots[i], 0) << c.names[i];
      // The slot is an index into the rows. It is asserted above to be at least 0 first, since a
      // row that was not found would make this access invalid.
      const RememberedRow& r = R.rows()[c.slots[i]];
      EXPECT_FALSE(r.fromF);
      EXPECT_EQ(r.source, c.unknownW[i]) << c.names[i];
      EXPECT_EQ(r.systemTag, s.tagNumber) << c.names[i];
    }
    EXPECT_GE(c.slotU, 0);
    EXPECT_GE(c.slotX, 0);
    EXPECT_EQ(R.rows()[c.slotU].source, c.wU);
    EXPECT_EQ(R.rows()[c.slotX].source, c.wX);
  }
}

TEST(HydraulicNetwork, TenFloorPositions) {
  // The numbers below are positions in the ten-floor vectors and mean nothing with another floor
  // count.
  if (L.N != 10) GTEST_SKIP();
  // A b of -1 marks the top circuit, which has no flow entry for split_b.res2. For the others that
  // entry lies at b + 156; for circuit 9 this is 34946 + 156 = 35102. In circuit 1 b is two more
  // than y.
  struct Row {
    int k, T, y, b, P, gainDp, I;
  };
  const Row rows[] = {{10, 32019, 35131, -1, 27681, 2748, 412}, {9, 31883, 34946, 34946, 26528, 2643, 400},
                      {3, 31067, 33830, 33830, 19610, 2013, 328}, {2, 30931, 33644, 33644, 18457, 1908, 316},
                      {1, 30794, 33456, 33458, 17304, 1803, 305}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.k);
    const CircuitHydraulics& c = circuitHydraulics(L, r.k);
    EXPECT_EQ(c.wT, r.T);
    EXPECT_EQ(c.wU, r.T + (r.k == 1 ? 35 : 34));
    EXPECT_EQ(c.y, r.y);
    EXPECT_EQ(c.P, r.P);
    EXPECT_EQ(c.gainDp, r.gainDp);
    EXPECT_EQ(c.xI, r.I);
    if (r.b >= 0) EXPECT_EQ(c.w[(int)Hq::SplitBRes2MFlow], r.b + 156);
  }
  // unknowns in vector order
  const int unknowns[10][7] = {{33620, 33578, 33617, 33598, 33583, 33587, -1},
                               {33806, 33771, 33766, 33803, 33787, 33789, 33754},
                               {33992, 33952, 33989, 33973, 33975, 33957, 33961},
                               {34178, 34138, 34175, 34159, 34161, 34143, 34147},
                               {34364, 34324, 34361, 34345, 34347, 34329, 34333},
                               {34550, 34510, 34547, 34531, 34533, 34515, 34519},
                               {34736, 34696, 34733, 34717, 34719, 34701, 34705},
                               {34922, 34882, 34919, 34903, 34905, 34887, 34891},
                               {35107, 35068, 35105, 35089, 35091, 35073, 35077},
                               {35290, 35253, 35288, 35275, 35277, 35258, 35262}};
  // The rows are circuits 1 to 10, and the columns are the flow of split_b.res2, the pressure of
  // the split_b volume and the K of the valve's two ways. The top circuit has no entry in the
  // first column.
  const int inputs[10][4] = {{33614, 33616, 33565, 33570}, {33800, 33802, 33753, 33758},
                             {33986, 33988, 33939, 33944}, {34172, 34174, 34125, 34130},
                             {34358, 34360, 34311, 34316}, {34544, 34546, 34497, 34502},
                             {34730, 34732, 34683, 34688}, {34916, 34918, 34869, 34874},
                             {35102, 35104, 35055, 35060}, {-1, 35287, 35240, 35245}};
  // the intermediate, result and chain table, circuits 10 .. 1
  const Hq quantities[] = {Hq::RadiatorPortAMFlow, Hq::SplitRes1Dp,     Hq::Pip1ResDp,      Hq::RadiatorPortBP,
                           Hq::RadiatorResDp,      Hq::ValveRes1PortBP, Hq::ValveRes3Dp,    Hq::ValveRes3MFlow,
                           Hq::SplitRes2MFlow,     Hq::SplitARes3MFlow, Hq::SplitARes3Dp,   Hq::ValveRes1Dp,
                           Hq::ValveRes1MFlow,     Hq::SplitRes2Dp,     Hq::SplitPort3P,    Hq::SplitBPort1P,
                           Hq::SplitBPort3P,       Hq::SplitAPort2P};
  // Row q belongs to quantities[q], and the columns run from circuit 10 down to 1, against the
  // order of the two tables above; hence the column 10 - k in the loop.
  const int table[18][10] = {
      {35142, 34957, 34771, 34585, 34399, 34213, 34027, 33841, 33655, 33467},
      {35259, 35074, 34888, 34702, 34516, 34330, 34144, 33958, 33772, 33584},
      {35305, 35120, 34935, 34749, 34563, 34377, 34191, 34005, 33819, 33633},
      {35145, 34960, 34774, 34588, 34402, 34216, 34030, 33844, 33658, 33470},
      {35231, 35046, 34860, 34674, 34488, 34302, 34116, 33930, 33744, 33556},
      {35143, 34958, 34772, 34586, 34400, 34214, 34028, 33842, 33656, 33468},
      {35241, 35056, 34870, 34684, 34498, 34312, 34126, 33940, 33754, 33566},
      {35235, 35050, 34864, 34678, 34492, 34306, 34120, 33934, 33748, 33560},
      {35255, 35070, 34884, 34698, 34512, 34326, 34140, 33954, 33768, 33580},
      {35273, 35087, 34901, 34715, 34529, 34343, 34157, 33971, 33785, 33596},
      {35279, 35093, 34907, 34721, 34535, 34349, 34163, 33977, 33791, 33603},
      {35237, 35052, 34866, 34680, 34494, 34308, 34122, 33936, 33750, 33562},
      {35232, 35047, 34861, 34675, 34489, 34303, 34117, 33931, 33745, 33557},
      {35261, 35076, 34890, 34704, 34518, 34332, 34146, 33960, 33774, 33586},
      {35236, 35051, 34865, 34679, 34493, 34307, 34121, 33935, 33749, 33561},
      {35274, 35088, 34902, 34716, 34530, 34344, 34158, 33972, 33786, 33597},
      {35256, 35071, 34885, 34699, 34513, 34327, 34141, 33955, 33769, 33581},
      {35233, 35048, 34862, 34676, 34490, 34304, 34118, 33932, 33746, 33558}};
  // A circuit hands its flow on to the circuit below it: 35102, the value for circuit 10, is the
  // split_b.res2 flow of circuit 9. Circuit 1 has nothing below it and holds -1.
  const int chain[10] = {35102, 34916, 34730, 34544, 34358, 34172, 33986, 33800, 33614, -1};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(c.unknownW[i], unknowns[k - 1][i]) << i;
    if (k < 10) EXPECT_EQ(c.w[(int)Hq::SplitBRes2MFlow], inputs[k - 1][0]);
    EXPECT_EQ(c.w[(int)Hq::SplitBVolP], inputs[k - 1][1]);
    EXPECT_EQ(c.w[(int)Hq::ValveRes1K], inputs[k - 1][2]);
    EXPECT_EQ(c.w[(int)Hq::ValveRes3K], inputs[k - 1][3]);
    for (int q = 0; q < 18; ++q) EXPECT_EQ(c.w[(int)quantities[q]], table[q][10 - k]) << q;
    EXPECT_EQ(c.chainOut, chain[10 - k]);
    // The base of circuit 1 is written out because it differs from its y by two, as in the b
    // column of the first table.
    if (k < 10) EXPECT_EQ(c.w[(int)Hq::ChainPressure], (k == 1 ? 33458 : c.y) + 157);
    // Each circuit has four words of statistics, and circuit 10 comes first: 37019 for circuit 10
    // and 37055 for circuit 1.
    EXPECT_EQ(L.solverStatisticsW(c.system), 37019 + 4 * (10 - k));
  }
  // The offset is 160 in circuit 9 and 161 in circuit 8, so the position cannot be had from one
  // fixed offset for all circuits.
  EXPECT_EQ(circuitHydraulics(L, 9).w[(int)Hq::SplitBRes2Dp], 34946 + 160);
  EXPECT_EQ(circuitHydraulics(L, 8).w[(int)Hq::SplitBRes2Dp], 34760 + 161);
  const CircuitHydraulics& top = circuitHydraulics(L, 10);
  EXPECT_EQ(top.w[(int)Hq::SplitBRes2Dp], 35289);
  EXPECT_EQ(top.w[(int)Hq::SplitARes1Dp], 35276);
  EXPECT_EQ(top.w[(int)Hq::SplitARes1PortBP], 35275);
  EXPECT_EQ(top.pipeBDp, 35374);
  EXPECT_EQ(top.preDroDp, 35331);
  EXPECT_EQ(top.boilerInlet, 35316);
  EXPECT_EQ(top.pipeBUpstream, 35369);
  EXPECT_EQ(top.pipeTurb + 0, L.circuitConstW(10) + 1056);
  EXPECT_EQ(top.pipeBTurb + 6, 29156);
  EXPECT_EQ(top.fixedPressureDp, 2871);
  EXPECT_EQ(top.xPump, 431);
  const CircuitHydraulics& nine = circuitHydraulics(L, 9);
  EXPECT_EQ(nine.turb[2][1], nine.P + 910);
  EXPECT_EQ(nine.turb[2][1] + 5, nine.P + 915);
  EXPECT_EQ(nine.upperTurbulent, top.P + 748);
  // The circuit below reaches into its upper neighbour: these two positions are circuit 10's own
  // split_a.res1 port pressure and pressure drop, checked above for the top circuit.
  EXPECT_EQ(nine.upperPortBP, 35275);
  EXPECT_EQ(nine.upperRes1Dp, 35276);
}

// ---- numbering of the derivative level -------------------------------------------------

// Tag of the system of a kind and unit, 0 when none.
int tagOf(const DerivativeNumbering& d, NlKind kind, int unit) {
  // A linear search over the systems. The result 0 cannot be mistaken for a tag, since the tags
  // start at 2.
  for (int i = 0; i < d.nSystems; ++i)
    if (d.system[i].kind == kind && d.system[i].unit == unit) return d.system[i].tag;
  return 0;
}

TEST(DerivativeNumbering, TagsIndicesAndStatisticsOfEveryBuild) {
  // Layouts are made here for each floor count, whatever QTEST_FLOORS is.
  for (int N : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    SCOPED_TRACE(N);
    const Layout M(N);
    const DerivativeNumbering& d = derivativeNumbering(M);
    // There is one system for each of the N circuits and N zones and one for each of the 5N + 2
    // surfaces, which makes 72 with ten floors.
    ASSERT_EQ(d.nSystems, 7 * N + 2);
    for (int i = 0; i < d.nSystems; ++i) {
      const DerivativeSystem& s = d.system[i];
      // The statistics are the last words of W, four for each possible system, in the order of the
      // index, which starts at 1. With ten floors index 113 lies 4 * 112 = 448 words behind the
      // start, at 37019.
      EXPECT_EQ(s.statisticsW, M.nw() - 4 * M.QNLmax() + 4 * (s.index - 1));
      // The circuits come first, from the top floor down, and their tags leave gaps: 2, 5, 8 and
      // so on up to 3N - 1.
      if (i < N) {
        EXPECT_EQ(s.kind, NlKind::CircuitPressure);
        EXPECT_EQ(s.unit, N - i);
        EXPECT_EQ(s.tag, 2 + 3 * i);
        EXPECT_EQ(s.index, 12 * N + 3 - s.unit);
      } else {
        // Zones and surfaces follow without gaps from 3N on. With ten floors their tags are 30 to
        // 91 and their indices 123 to 184, which just reaches the bound 18N + 4 checked below;
        // with one floor the indices run from 15 to 22.
        EXPECT_EQ(s.tag, 3 * N + (i - N));
        EXPECT_EQ(s.index, N == 1 ? 15 + (i - N) : 9 * N + 3 + s.tag);
      }
      EXPECT_LE(s.index, 18 * N + 4);
    }
    EXPECT_EQ(d.system[N].kind, NlKind::ZoneRadiation);
    EXPECT_EQ(d.system[N].unit, 1);
    // the relations: every number once, windows in floor order
    ASSERT_EQ(d.nRelations, 5 * N + 9);
    // Relations are numbered from 1 while the array starts at 0, so relation r is found at r - 1
    // here and in the checks that follow.
    for (int r = 1; r <= d.nRelations; ++r) EXPECT_EQ(d.relation[r - 1].r, r);
    // Relations 6 to 5 + N belong to the floors in turn. The subject is surface 5f + 1, which
    // gives 6 for floor 1 and 11 for floor 2.
    for (int f = 1; f <= N; ++f) {
      EXPECT_EQ(d.relation[5 + f - 1].what, RelationSubject::SolarTime);
      EXPECT_EQ(d.relation[5 + f - 1].subject, 5 * f + 1);
    }
    // Site and weather change places in a one-floor building, both in the rounding relations at
    // the start and in the event relations at the end. With ten floors the events are 59 for the
    // site and 58 for the weather.
    const int site = N == 1 ? 1 : 2, weather = N == 1 ? 2 : 1;
    EXPECT_EQ(d.relation[site - 1].what, RelationSubject::TableRounding);
    EXPECT_EQ(d.relation[site - 1].subject, 1);
    EXPECT_EQ(d.relation[weather - 1].subject, 0);
    const int siteEvent = N == 1 ? 13 : 5 * N + 9, weatherEvent = N == 1 ? 14 : 5 * N + 8;
    EXPECT_EQ(d.relation[siteEvent - 1].what, RelationSubject::TableEvent);
    EXPECT_EQ(d.relation[siteEvent - 1].subject, 1);
    EXPECT_EQ(d.relation[weatherEvent - 1].subject, 0);
  }
}

TEST(DerivativeNumbering, PrintedOrders) {
  // The numbers belong to a ten-floor layout, which is made here so that the test runs in a build
  // of any floor count.
  const Layout ten(10);
  const DerivativeNumbering& d = derivativeNumbering(ten);
  // tags 30 .. 51 of floors 1 to 5
  const int surfaces[] = {1, 6, 5, 4, 3, 2, -2, 7, 9, 11, 10, 8, -3, 17, -4, 18, 22, -5, 23, 26, 25};
  int tag = 31;
  EXPECT_EQ(tagOf(d, NlKind::ZoneRadiation, 1), 30);
  // A negative entry stands for a zone and a positive one for a surface, so one list can show how
  // the two kinds alternate. The tag rises by one per entry, from 31 because zone 1 has taken 30.
  for (int s : surfaces) {
    EXPECT_EQ(s < 0 ? tagOf(d, NlKind::ZoneRadiation, -s) : tagOf(d, NlKind::SurfaceLongWave, s), tag) << s;
    ++tag;
  }
  // Entry 31 of the list is the last one checked above, with tag 51, and its index is 93 + 51 =
  // 144.
  EXPECT_EQ(d.system[10 + 21].index, 144);
  EXPECT_EQ(d.system[0].statisticsW, 37019);
  EXPECT_EQ(d.system[9].statisticsW, 37055);
  const int tag52 = 9 * 10 + 3 + 52;
  EXPECT_EQ(ten.solverStatisticsW(tag52), 37147);
  // relations 16 .. 29 of the ten-floor blocks
  const int solar[] = {1, 5, 4, 3, 2, 7, 9, 10, 8, 17, 18, 22, 23, 25};
  // Relation 16 stands at array position 15, which is why the failure text adds 16.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(d.relation[15 + i].subject, solar[i]) << 16 + i;
  // nine floors: zones 1 .. 6 and 9
  const DerivativeNumbering& nine = derivativeNumbering(Layout(9));
  const int zoneTags[][2] = {{1, 27}, {2, 34}, {3, 40}, {4, 42}, {5, 45}, {6, 49}, {9, 57}};
  for (const auto& z : zoneTags) EXPECT_EQ(tagOf(nine, NlKind::ZoneRadiation, z[0]), z[1]) << z[0];
  // three floors: circuits 36, 37, 38; zone 3 tag 22; the roof 17 at 23, then 16 .. 12
  const Layout three(3);
  const DerivativeNumbering& t = derivativeNumbering(three);
  EXPECT_EQ(t.system[0].index, 36);
  EXPECT_EQ(t.system[1].index, 37);
  EXPECT_EQ(t.system[2].index, 38);
  EXPECT_EQ(tagOf(t, NlKind::ZoneRadiation, 3), 22);
  for (int s = 17; s >= 12; --s) EXPECT_EQ(tagOf(t, NlKind::SurfaceLongWave, s), 23 + (17 - s)) << s;
  // five floors: t = 3N + c for floors 1 and 2 and walls 1, 2 of floors 4, 5
  const DerivativeNumbering& five = derivativeNumbering(Layout(5));
  for (int i = 0; i < 21; ++i) {
    const int s = surfaces[i];
    // Surfaces 26 and 25 are passed over because the simple count does not cover them with five
    // floors. The index i still advances, so the expected tags of the other entries stay right.
    if (s == 26 || s == 25) continue;
    // Zone 1 takes tag 15 with five floors, so the list starts at 16.
    const int expected = 3 * 5 + 1 + i;
    EXPECT_EQ(s < 0 ? tagOf(five, NlKind::ZoneRadiation, -s) : tagOf(five, NlKind::SurfaceLongWave, s), expected)
        << s;
  }
  // one floor: circuit 2 / 14, zone 3 / 15, surfaces 7, 6, ..., 1 at 4 .. 10
  const DerivativeNumbering& one = derivativeNumbering(Layout(1));
  EXPECT_EQ(one.system[0].tag, 2);
  EXPECT_EQ(one.system[0].index, 14);
  EXPECT_EQ(one.system[1].tag, 3);
  EXPECT_EQ(one.system[1].index, 15);
  for (int s = 7; s >= 1; --s) EXPECT_EQ(tagOf(one, NlKind::SurfaceLongWave, s), 4 + (7 - s));
  const int oneSolar[] = {7, 5, 4, 3, 2, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(one.relation[6 + i].subject, oneSolar[i]);
}

TEST(DerivativeNumbering, StepListRunsEveryUnitOnce) {
  for (int N : {10, 5, 3, 1}) {
    const Layout M(N);
    const DerivativeSteps& s = derivativeSteps(M);
    int circuits = 0, zones = 0, walls = 0;
    for (int p = 0; p < s.n; ++p) {
      if (s.step[p].kind == DerivativeUnit::Circuit) {
        // The circuits must be the first N steps, in falling order: position 0 is circuit N. The
        // network is solved from the top down, each circuit passing its flow to the one below.
        EXPECT_EQ(s.step[p].instance, N - p);
        ++circuits;
      }
      // The comparison gives 0 or 1, so the sum counts the steps of this kind.
      zones += s.step[p].kind == DerivativeUnit::Zone;
      walls += s.step[p].kind == DerivativeUnit::OuterWall;
    }
    EXPECT_EQ(circuits, N);
    EXPECT_EQ(zones, N);
    EXPECT_EQ(walls, 5 * N + 2);
    // the systems follow the same walk
    const std::vector<int> order = derivativeLevelOrder(M);
    const DerivativeNumbering& d = derivativeNumbering(M);
    int q = 0;
    // The walk starts behind the N circuits and skips steps of other kinds. The counter q moves
    // for zones and surfaces only, so it stays in step with order, where zones are negative, and
    // with the systems from N on.
    for (int p = N; p < s.n; ++p) {
      const DerivativeStep e = s.step[p];
      if (e.kind != DerivativeUnit::Zone && e.kind != DerivativeUnit::OuterWall) continue;
      EXPECT_EQ(e.kind == DerivativeUnit::Zone ? -e.instance : e.instance, order[q]) << N << " " << q;
      EXPECT_EQ(d.system[N + q].unit, e.instance);
      ++q;
    }
  }
}

// ---- residuals and Jacobians -------------------------------------------------------------

// Central differences of the residual against the analytic Jacobian, with
// every pressure difference of the order of scale (only differences enter).
void checkJacobian(Instance& m, int k, double scale) {
  // The caller has to run the circuit's front part first and set the incoming flow and pressure,
  // because the residual reads them. The unknowns in W are overwritten and are left at the test
  // point.
  const CircuitHydraulics& c = circuitHydraulics(L, k);
  const int n = c.n;
  NlArgs a = nlArgs(m.block());
  // The arrays are sized for the largest system, 7 unknowns and 7 * 7 = 49 entries.
  double J[49] = {}, f[7], fp[7], fm[7];
  // a point: pressures near 1e5, drops of the order of scale
  for (int i = 0; i < n; ++i) {
    // A nominal value of 1e5 or more marks a pressure. For scale 50 and i = 3 a pressure gets 7 *
    // 50 * 3 = 1050 and another unknown 50 * 2.11 = 105.5, so no two unknowns of a kind are equal.
    const double base = c.nominals[i] >= 1e5 ? 7 * scale * i : scale * (1 + 0.37 * i);
    m.W[c.unknownW[i]] = base;
  }
  ASSERT_FALSE(m.raises([&] {
    circuitResidual(a, c, f);
    circuitJacobian(a, c, J);
  }));
  for (int j = 0; j < n; ++j) {
    const double x = m.W[c.unknownW[j]];
    // The step follows the scale, from 1e-7 at the smallest to 0.3 at the largest; a fixed step
    // would be drowned in rounding at one end or too coarse at the other.
    const double h = 1e-4 * scale;
    m.W[c.unknownW[j]] = x + h;
    circuitResidual(a, c, fp);
    m.W[c.unknownW[j]] = x - h;
    circuitResidual(a, c, fm);
    // The unknown is put back before the next column, so that each column is a derivative in one
    // unknown alone.
    m.W[c.unknownW[j]] = x;
    for (int i = 0; i < n; ++i) {
      const double d = (fp[i] - fm[i]) / (2 * h);
      // The matrix is stored column by column: row i of column j lies at i + n * j.
      const double e = J[i + n * j];
      // The relative part covers the error of the differences, and the small absolute part lets
      // entries that are exactly 0 pass.
      EXPECT_NEAR(e, d, 1e-3 * fabs(d) + 1e-8) << "row " << i << " column " << j;
    }
  }
}

TEST(HydraulicNetwork, JacobianOfEveryFormAgainstDifferences) {
  Instance m;
  m.start();
  Block b = m.block();
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 293.15);
  for (int k = L.N; k >= 1; --k) {
    SCOPED_TRACE(k);
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    // The front part works out the air temperature and the controller's output. It comes before
    // the inputs are set, so that the test's values are the ones the residual sees.
    circuitFrontPart(b, c);
    // The position is negative in the top circuit, which has no such entry; writing through it
    // would hit memory in front of W.
    if (c.w[(int)Hq::SplitBRes2MFlow] >= 0) m.at(k, Hq::SplitBRes2MFlow) = -0.0179;
    // The scales reach from almost no pressure difference to a strong flow, so the formulas near
    // rest and those far from it are both compared.
    for (double scale : {1e-3, 1e-1, 50.0, 3000.0}) {
      SCOPED_TRACE(scale);
      m.at(k, Hq::SplitBVolP) = 0.1 * scale;
      checkJacobian(m, k, scale);
    }
    // with the pipe resistance off
    const double flag = m.W[c.pipeFlag];
    // With the flag at 0 the pipe's resistance drops out and other terms of the Jacobian are used.
    // The old value is restored afterwards, as the instance is shared by all circuits.
    m.W[c.pipeFlag] = 0.0;
    checkJacobian(m, k, 50.0);
    m.W[c.pipeFlag] = flag;
  }
}

TEST(HydraulicNetwork, ZeroPatternAsPrinted) {
  Instance m;
  m.start();
  Block b = m.block();
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 293.15);
  // Row i of the matrix is string i, and an X stands for an entry that is not zero. The three
  // patterns are for the general circuit, for circuit 2 and for circuit 1, whose system has 6
  // unknowns.
  const char* exemplar[7] = {".X.XXXX", "XX...XX", ".X...XX", ".X..XXX", ".XXX.XX", ".XX..XX", "XX...XX"};
  const char* two[7] = {".XX.XXX", "XXX...X", ".XX...X", ".XX..XX", ".XXXX.X", ".XXX..X", "XXX...X"};
  const char* one[6] = {"XX..XX", ".X..XX", ".X.XXX", ".XXXXX", ".XX.XX", "XX..XX"};
  for (int k = L.N; k >= 1; --k) {
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    // The one-floor form has 5 unknowns and no pattern in this test.
    if (c.form == CircuitForm::Single) continue;
    circuitFrontPart(b, c);
    const char* const* pattern = c.form == CircuitForm::Circuit2 ? two : c.form == CircuitForm::Circuit1 ? one : exemplar;
    // The unknowns are spread in steps of a tenth of their nominal value, so the fourth is at 1.3
    // times its own. Different values keep an entry from vanishing by chance where a pressure
    // difference would be zero.
    for (int i = 0; i < c.n; ++i) m.W[c.unknownW[i]] = c.nominals[i] * (1 + 0.1 * i);
    double J[49] = {};
    NlArgs a = nlArgs(b);
    double f[7];
    circuitResidual(a, c, f);
    circuitJacobian(a, c, J);
    int count = 0;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) {
        EXPECT_EQ(J[i + c.n * j] != 0.0, pattern[i][j] == 'X') << k << ": " << i << "," << j;
        count += J[i + c.n * j] != 0.0;
      }
    // The number of X marks is 24 in the pattern of circuit 1 and 29 in both of the others.
    EXPECT_EQ(count, c.n == 6 ? 24 : 29);
  }
}

TEST(HydraulicNetwork, CircuitAtRest) {
  Instance m;
  m.start();
  Block b = m.block();
  // Circuit 2 is used when there are several floors, and the only circuit otherwise.
  const CircuitHydraulics& c = circuitHydraulics(L, L.N == 1 ? 1 : 2);
  setAirTemperature(m, c.k, 293.15);
  circuitFrontPart(b, c);
  // All pressures are set to the same 300000, and the flows, drops and pump speed to 0. There is
  // then no force on the water, and the residual must be exactly 0, without a tolerance.
  m.at(c.k, Hq::SplitBVolP) = 300000.0;
  if (c.w[(int)Hq::SplitBRes2MFlow] >= 0) m.at(c.k, Hq::SplitBRes2MFlow) = 0.0;
  m.X[L.pumpSpeedX()] = 0.0;
  // The nominal value tells pressures from the other unknowns: 1e5 and more is a pressure.
  for (int i = 0; i < c.n; ++i) m.W[c.unknownW[i]] = c.nominals[i] >= 1e5 ? 300000.0 : 0.0;
  NlArgs a = nlArgs(b);
  double f[7], J[49] = {};
  circuitResidual(a, c, f);
  circuitJacobian(a, c, J);
  for (int i = 0; i < c.n; ++i) EXPECT_EQ(f[i], 0.0) << i;
  EXPECT_EQ(m.at(c.k, Hq::RadiatorPortAMFlow), 0.0);
  // split.res1's flow derivative at rest: 1.40625 m_flow_turbulent / dp_turbulent
  const double t = m.W[c.turb[0][0]], kk = m.W[c.turb[0][0] + 5];
  // The flow law m = k * sqrt(dp), solved for dp, gives the pressure drop at which the turbulent
  // formula takes over.
  const double dpTurbulent = (t / kk) * (t / kk);
  const double a0 =
      BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(&m.sd, 0.0, kk, t, 1.0);
  EXPECT_DOUBLE_EQ(a0, 1.40625 * t / dpTurbulent);
  // A plain square root has an infinite slope at zero. Finite entries show that the smoothed law
  // near rest is in use.
  for (int i = 0; i < c.n * c.n; ++i) EXPECT_TRUE(std::isfinite(J[i]));
}

// ---- the one-pipe loop at the start point ----------------------------------------------

TEST(HydraulicNetwork, OnePipeLoopAtTheStartPoint) {
  Instance m;
  m.start();
  // 281.15 K is 8 degrees Celsius, cold enough for the controllers to open the valves fully, which
  // the check of y below confirms.
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 281.15);
  ASSERT_TRUE(m.network()) << qtest::sinkText();
  const double pump = m.pump();
  ASSERT_GT(pump, 0.0);
  // The balances are compared relative to the pump's flow, since the solver ends at a tolerance
  // and not at the exact root.
  const double tol = 1e-6 * pump;
  // The circuits are visited from the top down, in the order in which they are solved.
  for (int k = L.N; k >= 1; --k) {
    SCOPED_TRACE(k);
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    EXPECT_NEAR(m.W[c.wT], 281.15, 1e-9);
    EXPECT_EQ(m.W[c.y], 1.0);
    // The top circuit has no flow entry of its own for split_b.res2; the whole pump flow turns
    // round there, so it is put in directly. The minus sign is the direction of flow at the port.
    const double res2 = k == L.N ? -pump : m.at(k, Hq::SplitBRes2MFlow);
    EXPECT_NEAR(res2, -pump, tol);
    // valve: inflows of both ways leave through the radiator
    EXPECT_NEAR(m.at(k, Hq::ValveRes1MFlow) + m.at(k, Hq::ValveRes3MFlow) - m.at(k, Hq::RadiatorPortAMFlow), 0.0, tol);
    // the radiator carries its share of the loop
    const double radiator = m.at(k, Hq::RadiatorPortAMFlow);
    // About 18.6 percent of the loop's flow goes through the radiator, with a tenth of that as
    // tolerance. The next check gives the same share as an absolute flow.
    EXPECT_NEAR(radiator / pump, 0.186, 0.1 * 0.186);
    EXPECT_NEAR(radiator, 0.00333, 0.1 * 0.00333);
    // the split_a volume pressure falls from circuit 1 up to N and stays
    // above the boiler inlet
    if (k < L.N)
      EXPECT_GT(m.at(k, Hq::SplitARes1PortBP), m.at(k + 1, Hq::SplitARes1PortBP));
    EXPECT_GT(m.at(k, Hq::SplitARes1PortBP), m.W[c.boilerInlet]);
    // the drop of one circuit in the chain
    if (k < L.N) EXPECT_NEAR(m.at(k, Hq::SplitARes1PortBP) - m.at(k + 1, Hq::SplitARes1PortBP), 332.0, 33.2);
    // statistics of a complete solve
    const double* s = m.W.data() + L.solverStatisticsW(c.system);
    // These words can be at least 1 only after a solve has been recorded, so they show that the
    // system was really solved.
    EXPECT_GE(s[0], 1.0);
    EXPECT_GE(s[1], 1.0);
    EXPECT_GE(s[3], 0.0);
  }
  // y forced to 0: the radiator way closes
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 303.15);
  ASSERT_TRUE(m.network()) << qtest::sinkText();
  for (int k = L.N; k >= 1; --k) {
    // At 303.15 K, which is 30 degrees Celsius, the controller output rests at its lower limit.
    // The leakage left in the closed way must stay under a thousandth of the pump's flow.
    EXPECT_EQ(m.W[circuitHydraulics(L, k).y], 0.0);
    EXPECT_LT(fabs(m.at(k, Hq::ValveRes1MFlow)), 1e-3 * pump) << k;
  }
}

// ---- edge cases of the unit --------------------------------------------------------------

TEST(HydraulicNetwork, HumidityRangeAndTexts) {
  Instance m;
  m.start();
  Block b = m.block();
  const int k = L.N;
  const CircuitHydraulics& c = circuitHydraulics(L, k);
  setAirTemperature(m, k, 293.15);
  // The mass is kept because the water state is a mass too: a fraction x is set by storing x times
  // the air mass.
  const double mass = m.X[c.xM];
  // The check allows 1e-5 on either side of the range 0 to 1. These two values lie on the limits
  // and must pass, while -1.1e-5 and 1.000011 in the next loop lie just outside and must raise the
  // error.
  for (double x : {-1e-5, 1.00001}) {
    m.X[c.xMXi] = x * mass;
    EXPECT_FALSE(m.raises([&] { circuitFrontPart(b, c); })) << x;
  }
  for (double x : {-1.1e-5, 1.000011}) {
    // The sink is emptied for each value, so that the text examined comes from this failure and
    // not from the one before.
    qtest::clearSink();
    m.X[c.xMXi] = x * mass;
    EXPECT_TRUE(m.raises([&] { circuitFrontPart(b, c); })) << x;
    const std::string text = qtest::sinkText();
    EXPECT_NE(text.find("Mass fraction X[1] = "), std::string::npos) << text;
    EXPECT_NE(text.find(" of substance water\nof medium \"BuildingSystems.Media.Air\" is not in the range 0..1"),
              std::string::npos)
        << text;
    // The condition is built with the number of the top zone, which appears in the text twice.
    char condition[200];
    snprintf(condition, sizeof condition,
             "noEvent(building.zone_habitable_%d.airvolume.air.dynBal.medium.X[1] >= -1E-05) and "
             "noEvent(building.zone_habitable_%d.airvolume.air.dynBal.medium.X[1] <= 1.00001)",
             k, k);
    EXPECT_NE(text.find(condition), std::string::npos) << text;
  }
  // zero vapour mass: T = 273.15 + h/1006
  m.X[c.xMXi] = 0.0;
  ASSERT_FALSE(m.raises([&] { circuitFrontPart(b, c); }));
  // Without vapour only dry air counts, so the temperature follows directly from the enthalpy, and
  // the same operations give the same bits.
  EXPECT_EQ(m.W[c.wT], 273.15 + m.W[c.wH] / 1006);
  // zero air mass with energy: the singular inconsistent system
  qtest::clearSink();
  m.X[c.xM] = 0.0;
  // With no mass but some energy left, the equation for the enthalpy reads 0 * h = a nonzero value
  // and has no solution.
  EXPECT_TRUE(m.raises([&] { circuitFrontPart(b, c); }));
  EXPECT_NE(qtest::sinkText().find("Singular inconsistent scalar system"), std::string::npos);
}

TEST(HydraulicNetwork, ControllerAndValveWays) {
  Instance m;
  m.start();
  Block b = m.block();
  const CircuitHydraulics& c = circuitHydraulics(L, 1);
  // This points at the circuit's block in W, so an assignment through it changes a computed value
  // in place. No parameter section runs afterwards that would overwrite it.
  double* p = m.W.data() + c.P;
  setAirTemperature(m, 1, 293.15);
  // D.k = 0: no derivative path whatever D.T
  p[33] = 1.0;
  p[30] = 0.0;
  ASSERT_FALSE(m.raises([&] { circuitFrontPart(b, c); }));
  EXPECT_EQ(m.W[c.y + 4], 0.0);
  // With p[33] at 1 a zero p[30] was accepted and gave a derivative output of 0. With p[33] at 0
  // the same zero raises an error, so p[30] is set back to 1 before the cases that follow.
  p[33] = 0.0;
  EXPECT_TRUE(m.raises([&] { circuitFrontPart(b, c); }));
  p[30] = 1.0;
  // clamps
  p[16] = 1.0;
  // p[16] is the upper and p[17] the lower limit of the output.
  p[17] = 0.0;
  struct Case {
    double T, y;
  };
  // A cold zone of 250 K drives the output to its upper limit and a hot one of 350 K to its lower
  // limit.
  for (const Case& e : {Case{250.0, 1.0}, Case{350.0, 0.0}}) {
    setAirTemperature(m, 1, e.T);
    ASSERT_FALSE(m.raises([&] { circuitFrontPart(b, c); }));
    EXPECT_EQ(m.W[c.y], e.y) << e.T;
    if (e.y == 1.0) {
      EXPECT_EQ(m.W[c.y + 107], 1.0);  // R^0
    } else {
      // For the closed way the larger of the leakage and a tenth of it is expected; for a leakage
      // above 0 that is the leakage itself.
      EXPECT_EQ(m.W[c.y + 107], p[458] > 0.1 * p[458] ? p[458] : 0.1 * p[458]);
    }
  }
  // in between: the gained sum passes
  p[16] = 1e9;
  // The limits are moved so far out that neither is met, and the controller's sum must come
  // through unchanged.
  p[17] = -1e9;
  setAirTemperature(m, 1, 290.0);
  ASSERT_FALSE(m.raises([&] { circuitFrontPart(b, c); }));
  EXPECT_EQ(m.W[c.y], m.W[c.y + 9]);
  // The sum before the gain lies at y + 5 and the gain in p[14]; their product is the value that
  // would be limited.
  EXPECT_EQ(m.W[c.y + 9], m.W[c.y + 5] * p[14]);
}

TEST(HydraulicNetwork, ChainDropsAreOdd) {
  if (L.N < 2) GTEST_SKIP();
  Instance m;
  m.start();
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 293.15);
  // The network is solved first, so that the entries circuit 1 takes from its neighbour hold real
  // results.
  ASSERT_TRUE(m.network()) << qtest::sinkText();
  Block b = m.block();
  const CircuitHydraulics& c = circuitHydraulics(L, 1);
  // split_b.res2 at rest: no drops, p_b = p_a
  m.at(1, Hq::SplitBRes2MFlow) = 0.0;
  // One circuit is solved again with no flow entering from above. The drops depend on the sign of
  // the flow and must be exactly 0 here, which leaves the volume at the chain's pressure.
  circuitNetwork(b, c);
  EXPECT_EQ(m.at(1, Hq::SplitBRes2Dp), 0.0);
  EXPECT_EQ(m.W[c.upperRes1Dp], 0.0);
  EXPECT_EQ(m.at(1, Hq::SplitBVolP), m.at(1, Hq::ChainPressure));
}

// ---- local homotopy at an event ------------------------------------------------------

int count(const std::string& text, const char* what) {
  int n = 0;
  // The search goes on one character behind each hit, so overlapping hits would be counted too.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(HydraulicNetwork, LocalHomotopyRestoresTheEventInputs) {
  if (L.oneFloor()) GTEST_SKIP();
  Instance m;
  m.start();
  // The temperature differs from the other tests, but any value works that lets the network be
  // solved once outside an event; the homotopy starts from the inputs of that solve.
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 285.15);
  ASSERT_TRUE(m.network()) << qtest::sinkText();  // the record of the last solve outside events
  const CircuitHydraulics& top = circuitHydraulics(L, L.N);
  Block b = m.block();
  // at an event: lambda 0 solves with the inputs of the last solve outside
  // events, every later step fails; eleven reductions, then the end
  m.did->eventFlag = 1;
  const double pump = m.pump();
  qtest::clearSink();
  circuitFrontPart(b, top);
  // The untouched input is read after the front part, as that part may compute it anew; it is the
  // reference for the check that it comes back.
  const double k3Before = m.at(L.N, Hq::ValveRes3K);
  // A NaN makes each solve with this input fail. It has to be planted after the front part and
  // before the network is solved.
  m.at(L.N, Hq::ValveRes1K) = NAN;
  m.ierr = 0;
  EXPECT_NE(circuitNetwork(b, top), 0);
  const std::string text = qtest::sinkText();
  EXPECT_EQ(count(text, "Trying homotopy"), 1) << text;
  // Each failed step shortens the advance in lambda, and after eleven reductions the attempt is
  // given up.
  EXPECT_EQ(count(text, "Homotopy reducing"), 11) << text;
  EXPECT_NE(m.ierr, 0);
  // The homotopy replaces the inputs while it runs. That the NaN is back, and the pump and the
  // other valve way hold their old values, shows that they were restored after the failure. NaN is
  // unequal to itself, so isnan is needed.
  EXPECT_TRUE(std::isnan(m.at(L.N, Hq::ValveRes1K)));
  EXPECT_EQ(m.pump(), pump);
  EXPECT_EQ(m.at(L.N, Hq::ValveRes3K), k3Before);
  // outside an event a failure ends the block at once
  m.did->eventFlag = 0;
  qtest::clearSink();
  circuitFrontPart(b, top);
  m.at(L.N, Hq::ValveRes1K) = NAN;
  m.ierr = 0;
  // The same failure outside an event: the block still reports an error, but no homotopy text may
  // appear and the inputs stay as they were set.
  EXPECT_NE(circuitNetwork(b, top), 0);
  EXPECT_NE(m.ierr, 0);
  EXPECT_EQ(count(qtest::sinkText(), "Trying homotopy"), 0);
  EXPECT_TRUE(std::isnan(m.at(L.N, Hq::ValveRes1K)));
  EXPECT_EQ(m.pump(), pump);
}

}  // namespace
