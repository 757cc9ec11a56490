// Index rules of the building layout against the indices the model's
// documentation prints for ten, nine, three and one floors.
#include <gtest/gtest.h>

#include <vector>

#include "layout.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;

// One expected index or size. Both numbers are plain ints, so a Case outlives the Layout it was
// read from. The floors field only feeds the failure message; nothing builds a Layout from it, so
// each row must name the count of the object its actual value was read from.
struct Case {
  int floors;
  const char* what;
  int actual;
  int expected;
};

// Most dimensions cannot be checked by one straight line through the floor counts, which is why
// one floor has its own rows. The pre count grows by 99 from nine to ten floors, and going back
// nine floors from 1009 gives 118, yet one floor has 117. The homotopy count does stay on its
// line: 34 a floor takes 344 down to 106 at three floors and 38 at one.
std::vector<Case> sizeCases() {
  const Layout t(10), n(9), h(3), o(1);
  return {
      {10, "nx", t.nx(), 432},          {10, "nx2", t.nx2(), 263},       {10, "nu", t.nu(), 92},
      {10, "nw", t.nw(), 37839},        {10, "np", t.np(), 3006},        {10, "nsp", t.nsp(), 73},
      {10, "nrel2", t.nrel2(), 60},     {10, "nrel", t.nrel(), 134},     {10, "nc", t.nc(), 30382},
      {10, "H", t.H(), 30436},          {10, "QNLmax", t.QNLmax(), 317}, {10, "nsv", t.nStringVars(), 803},
      {10, "homotopy", t.nHomotopySave(), 344},                          {10, "pre", t.nPre(), 1009},
      {10, "scratch", t.nScratchReal(), 43239},                          {10, "int scratch", t.nScratchInt(), 8062},
      {9, "pre", n.nPre(), 910},        {9, "homotopy", n.nHomotopySave(), 310},
      {3, "nu", h.nu(), 29},            {3, "homotopy", h.nHomotopySave(), 106},
      {1, "nx", o.nx(), 54},            {1, "nx2", o.nx2(), 28},         {1, "nu", o.nu(), 11},
      {1, "nw", o.nw(), 5203},          {1, "np", o.np(), 497},          {1, "nsp", o.nsp(), 15},
      {1, "nc", o.nc(), 4226},          {1, "H", o.H(), 4235},           {1, "nsv", o.nStringVars(), 114},
      {1, "pre", o.nPre(), 117},        {1, "homotopy", o.nHomotopySave(), 38},
  };
}

// Expected starts for the global block, the zones and the construction records. Many rows can be
// checked against their neighbours: zone 1 leads at 807 with 610 entries, so zone 2 starts at
// 1417, and zone 10 at 5697 with 534 entries ends at 6231, where the bottom construction begins.
// Zones 2 to 9 take 535 each; the top zone is one shorter, and so is the only zone of a one-floor
// building, with 609 instead of 610.
std::vector<Case> envelopeCases() {
  const Layout t(10), o(1);
  // Wall labels read wall.floor while wallBase takes the floor first, so "wall 3.1" is wallBase(1,
  // 3) and "wall 1.2" is wallBase(2, 1). A label ending in "end" in the series rows is the start
  // of the tenth entry, not the position past it: series 1 steps by 13 from 473 to 590. The last
  // row has no literal and compares two Layout results, tying the end of the surface zeros to the
  // circuit count entry.
  return {
      // global settings and ambience
      {10, "floor block 10", t.globalFloorBlockW(10), 410}, {10, "after floors", t.globalAfterFloorsW(), 453},
      {10, "series 1", t.globalSeries1W(1), 473},           {10, "series 1 end", t.globalSeries1W(10), 590},
      {10, "series 2", t.globalSeries2W(1), 608},           {10, "series 2 end", t.globalSeries2W(10), 734},
      {10, "single one", t.globalSingleOneW(), 792},        {10, "global lead", t.globalLeadCount(), 807},
      {10, "moisture 1", t.globalSurfaceMoistureW(1), 30591}, {10, "moisture 52", t.globalSurfaceMoistureW(52), 30693},
      {1, "after floors", o.globalAfterFloorsW(), 66},      {1, "series 1", o.globalSeries1W(1), 86},
      {1, "series 2", o.globalSeries2W(1), 104},            {1, "single one", o.globalSingleOneW(), 117},
      {1, "moisture 1", o.globalSurfaceMoistureW(1), 4255},
      // zones
      {10, "zone 1 lead", t.zoneLead(1), 807},              {10, "zone 1 lead n", t.zoneLeadCount(1), 610},
      {10, "zone 1 trail", t.zoneTrail(1), 30695},          {10, "zone 1 trail n", t.zoneTrailCount(1), 149},
      {10, "zone 2 dp", t.zoneDp(2), 40},                   {10, "zone 2 x", t.zoneX(2), 4},
      {10, "zone 2 lead", t.zoneLead(2), 1417},             {10, "zone 2 trail", t.zoneTrail(2), 30844},
      {10, "zone 10 dp", t.zoneDp(10), 264},                {10, "zone 10 x", t.zoneX(10), 36},
      {10, "zone 10 lead", t.zoneLead(10), 5697},           {10, "zone 10 lead n", t.zoneLeadCount(10), 534},
      {10, "zone 10 trail", t.zoneTrail(10), 31932},
      {1, "zone lead", o.zoneLead(1), 132},                 {1, "zone lead n", o.zoneLeadCount(1), 609},
      {1, "zone trail", o.zoneTrail(1), 4269},
      // constructions
      {10, "bottom x", t.bottomBase().x, 40},               {10, "bottom dp", t.bottomBase().dp, 292},
      {10, "bottom lead", t.bottomBase().lead, 6231},       {10, "bottom trail", t.bottomBase().trail, 32068},
      {10, "bottom text", t.bottomBase().text, 11},         {10, "door x", t.doorBase().x, 45},
      {10, "door dp", t.doorBase().dp, 317},                {10, "door lead", t.doorBase().lead, 6422},
      {10, "door trail", t.doorBase().trail, 32083},        {10, "wall 1.1 x", t.wallBase(1, 1).x, 46},
      {10, "wall 1.1 dp", t.wallBase(1, 1).dp, 341},        {10, "wall 1.1 lead", t.wallBase(1, 1).lead, 6501},
      {10, "wall 1.1 trail", t.wallBase(1, 1).trail, 32087}, {10, "wall 3.1 dp", t.wallBase(1, 3).dp, 391},
      {10, "wall 1.2 dp", t.wallBase(2, 1).dp, 483},        {10, "window 1 x", t.windowBase(1).x, 66},
      {10, "window 1 dp", t.windowBase(1).dp, 440},         {10, "window 1 lead", t.windowBase(1).lead, 7258},
      {10, "window 1 trail", t.windowBase(1).trail, 32147}, {10, "window 2 dp", t.windowBase(2).dp, 582},
      {10, "window 10 x", t.windowBase(10).x, 300},         {10, "slab 2 dp", t.slabBase(2).dp, 458},
      {10, "slab 2 lead", t.slabBase(2).lead, 7348},        {10, "roof x", t.roofBase().x, 301},
      {10, "roof dp", t.roofBase().dp, 1736},               {10, "roof trail", t.roofBase().trail, 32871},
      {10, "last text", t.windowBase(10).text, 71},
      {1, "bottom x", o.bottomBase().x, 4},                 {1, "bottom dp", o.bottomBase().dp, 40},
      {1, "bottom lead", o.bottomBase().lead, 741},         {1, "bottom trail", o.bottomBase().trail, 4418},
      {1, "door x", o.doorBase().x, 9},                     {1, "door dp", o.doorBase().dp, 65},
      {1, "door lead", o.doorBase().lead, 932},             {1, "door trail", o.doorBase().trail, 4433},
      {1, "wall x", o.wallBase(1, 1).x, 10},                {1, "wall dp", o.wallBase(1, 1).dp, 89},
      {1, "wall lead", o.wallBase(1, 1).lead, 1011},        {1, "wall trail", o.wallBase(1, 1).trail, 4437},
      {1, "window x", o.windowBase(1).x, 30},               {1, "window dp", o.windowBase(1).dp, 188},
      {1, "window lead", o.windowBase(1).lead, 1768},       {1, "window trail", o.windowBase(1).trail, 4497},
      {1, "roof x", o.roofBase().x, 31},                    {1, "roof dp", o.roofBase().dp, 206},
      {1, "roof lead", o.roofBase().lead, 1858},            {1, "roof trail", o.roofBase().trail, 4501},
      {1, "bottom text", o.bottomBase().text, 2},           {1, "window text", o.windowBase(1).text, 8},
      // end of the constructions
      {10, "surface unit 1", t.exteriorSurfaceUnitW(1), 32884},
      {10, "thickness dp", t.thicknessDp(), 1760},          {1, "slab materials", o.slabMaterialDp(), 245},
      {1, "surface zeros end", o.surfaceZerosW() + o.nExteriorSurfaces(), o.circuitCountW()},
  };
}

// Expected starts for the heating circuits, the plant and the tail. The first and last circuits
// differ from those between, so a single stride does not fit: with ten floors the states start at
// 305, 316 and 328, then step by 12 up to 412, and the last circuit has 11, which gives the
// plant's 423. The W blocks at circuitTvW vary as well, with 188 entries for circuit 1, 186 for
// circuits 2 to 8 and 185 for the last two.
std::vector<Case> circuitPlantCases() {
  const Layout t(10), h(3), o(1);
  // Here the "end" rows add the offset of the last entry, so they are inclusive. Parameter block
  // 10 ends at 2839 and the plant starts at 2840, which makes a block 105 long; the constants of
  // circuit 10 end at 28821, one before the plant's 28822, which makes 1153. Circuits and floors
  // count from 1, but weatherEventTimeW counts from 0: argument 1 gives 30383, just ahead of the
  // first latitude flag at 30384.
  return {
      {10, "heat output 1", t.circuitHeatOutputDp(1), 1780}, {10, "heat output 10", t.circuitHeatOutputDp(10), 1789},
      {10, "block 1", t.circuitDp(1), 1790},                 {10, "block 10 end", t.circuitDp(10) + 104, 2839},
      {10, "S(1)", t.circuitX(1), 305},                      {10, "S(2)", t.circuitX(2), 316},
      {10, "S(3)", t.circuitX(3), 328},                      {10, "S(10)", t.circuitX(10), 412},
      {10, "count", t.circuitCountW(), 17260},               {10, "dT 1", t.circuitDtNominalW(1), 17261},
      {10, "supply 1", t.circuitSupplyW(1), 17271},          {10, "return 1", t.circuitReturnW(1), 17281},
      {10, "mass flow", t.systemMassFlowW(), 17291},         {10, "const 1", t.circuitConstW(1), 17292},
      {10, "const 10 end", t.circuitConstW(10) + 1152, 28821}, {10, "tv 1", t.circuitTvW(1), 33456},
      {10, "tv 2", t.circuitTvW(2), 33644},                  {10, "tv 9", t.circuitTvW(9), 34946},
      {10, "tv 9 n", t.circuitTvCount(9), 185},              {10, "tv 10", t.circuitTvW(10), 35131},
      {10, "tv 10 n", t.circuitTvCount(10), 185},            {10, "b_3", t.circuitTvW(3) + 12, 33842},
      {10, "V_10", t.circuitTvW(10) + 103, 35234},
      {3, "heat output 1", h.circuitHeatOutputDp(1), 590},   {3, "block 2", h.circuitDp(2), 698},
      {3, "block 3", h.circuitDp(3), 803},                   {3, "plant dp", h.plantDp(), 908},
      {3, "S(2)", h.circuitX(2), 106},                       {3, "S(3)", h.circuitX(3), 118},
      {3, "states 1", h.circuitStateCount(1), 11},           {3, "states 2", h.circuitStateCount(2), 12},
      {3, "count", h.circuitCountW(), 5507},                 {3, "return 1", h.circuitReturnW(1), 5514},
      {3, "const 1", h.circuitConstW(1), 5518},              {3, "const 3 end", h.circuitConstW(3) + 1152, 8976},
      {3, "tv 1", h.circuitTvW(1), 11021},                   {3, "tv 2", h.circuitTvW(2), 11209},
      {3, "tv 3", h.circuitTvW(3), 11395},                   {3, "tv 3 n", h.circuitTvCount(3), 184},
      {1, "heat output", o.circuitHeatOutputDp(1), 270},     {1, "block", o.circuitDp(1), 271},
      {1, "S(1)", o.circuitX(1), 35},                        {1, "states", o.circuitStateCount(1), 10},
      {1, "count", o.circuitCountW(), 2129},                 {1, "mass flow", o.systemMassFlowW(), 2133},
      {1, "const", o.circuitConstW(1), 2134},                {1, "tv", o.circuitTvW(1), 4591},
      {1, "tv n", o.circuitTvCount(1), 186},
      {10, "preamble scratch", t.circuitPreambleScratch(), 626}, {10, "scratch 2", t.circuitScratch(2), 693},
      {10, "plant scratch", t.plantScratch(), 1287},
      // plant and weather
      {10, "plant x", t.plantX(), 423},                      {10, "plant dp", t.plantDp(), 2840},
      {10, "attribution", t.attributionText(), 72},          {10, "plant const", t.plantConstW(), 28822},
      {10, "weather event", t.weatherEventTimeW(1), 30383},  {10, "plant tv", t.plantTvW(), 35316},
      {3, "plant x", h.plantX(), 129},                       {3, "attribution", h.attributionText(), 23},
      {3, "plant const", h.plantConstW(), 8977},             {3, "weather event", h.weatherEventTimeW(0), 10054},
      {3, "plant tv", h.plantTvW(), 11579},
      {1, "plant x", o.plantX(), 45},                        {1, "plant dp", o.plantDp(), 376},
      {1, "attribution", o.attributionText(), 14},           {1, "plant const", o.plantConstW(), 3287},
      {1, "plant tv", o.plantTvW(), 4777},
      // tail
      {10, "remaining dp", t.remainingDp(), 2943},           {10, "tail const", t.tailConstW(), 29659},
      {10, "radiation 1", t.exteriorRadiationConstW(1), 29914}, {10, "latitude 1", t.latitudeFlagW(1), 30384},
      {10, "latitude 52", t.latitudeFlagW(52), 30435},       {10, "sign alias", t.signAliasW(), 35426},
      {10, "radiation tv", t.exteriorRadiationTvW(), 35572}, {10, "statistics", t.solverStatisticsW(1), 36571},
      {10, "comfort 1", t.comfortU(1), 52},                  {10, "comfort 10", t.comfortU(10), 88},
      {10, "set point", t.roomSetPointDp(), 3003},           {10, "exchange factor", t.exchangeFlowFactorDp(), 3004},
      {3, "remaining dp", h.remainingDp(), 1011},            {3, "radiation 1", h.exteriorRadiationConstW(1), 9901},
      {3, "statistics", h.solverStatisticsW(1), 12071},      {3, "comfort 1", h.comfortU(1), 17},
      {1, "remaining dp", o.remainingDp(), 479},             {1, "radiation 1", o.exteriorRadiationConstW(1), 4163},
      {1, "latitude 1", o.latitudeFlagW(1), 4228},           {1, "statistics", o.solverStatisticsW(1), 5051},
      {1, "exchange factor", o.exchangeFlowFactorDp(), 495},
  };
}

// EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists every wrong
// index of a table. That helps when one wrong block length shifts many later starts.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.floors << " floors: " << c.what;
}

// These sizes depend on the starts checked below: the last latitude flag of ten floors is 30435
// and H is 30436, one past it.
TEST(Layout, SizesOfEveryDimension) { expectCases(sizeCases()); }
// Rows for ten floors and one floor only; the counts between are covered by the tiling tests
// further down.
TEST(Layout, EnvelopeIndices) { expectCases(envelopeCases()); }
// Three floors is added here because it is a small case that still has a first, a middle and a
// last circuit.
TEST(Layout, CircuitPlantAndTailIndices) { expectCases(circuitPlantCases()); }

// The constructions walk the documented order and their records tile every
// array without gaps: each record begins where the one before it ends.
TEST(Layout, ConstructionRecordsFollowEachOther) {
  // The counts run from ten down to three and then one; two floors is not among them.
  for (int floors : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    const Layout L(floors);
    // The expected start of the record about to be visited. Seeding it with the bottom
    // construction makes the first pass check that construction 0 is the bottom one.
    korvel::ConstructionBase next = L.bottomBase();
    int surfaces = 0;
    // Order matters in this loop: constructionBase(c) is compared with the end of record c - 1
    // before next moves on, so a wrong size shows up at the construction after the one that caused
    // it.
    for (int c = 0; c < L.nConstructions(); ++c) {
      const korvel::ConstructionBase b = L.constructionBase(c);
      const korvel::ConstructionSize s = L.constructionSizeOf(c);
      EXPECT_EQ(b.x, next.x) << floors << " floors, construction " << c;
      EXPECT_EQ(b.dp, next.dp) << floors << " floors, construction " << c;
      EXPECT_EQ(b.lead, next.lead) << floors << " floors, construction " << c;
      EXPECT_EQ(b.trail, next.trail) << floors << " floors, construction " << c;
      // Constructions without a text are skipped, as they have no slot to compare. For the others
      // the slot follows from the construction number alone: window 10 of ten floors is
      // construction 60, so 10 + 1 + 60 = 71.
      if (s.texts) {
        EXPECT_EQ(b.text, L.N + 1 + c) << floors << " floors, construction " << c;
      }
      // Each start plus its own size gives the next start. The text slot is not carried along,
      // since it is checked by its formula above; -1 only fills the field.
      next = {b.x + s.states, b.dp + s.dp, b.lead + s.lead, b.trail + s.trail, -1};
      // Zero means the construction has no exterior surface. The others must be numbered 1, 2, 3
      // and so on in construction order, so the counter goes up only here and ends as the number
      // of surfaces.
      if (L.exteriorSurfaceOf(c)) {
        EXPECT_EQ(L.exteriorSurfaceOf(c), ++surfaces) << floors << " floors";
      }
    }
    // After the loop next lies one past the last record, so each array must go on exactly there.
    // With ten floors the roof starts at state 301 and has four, which gives 305, the first state
    // of circuit 1; its parameters start at 1736 and end at 1760, where the thicknesses begin.
    EXPECT_EQ(next.x, L.circuitX(1)) << floors;
    EXPECT_EQ(next.dp, L.thicknessDp()) << floors;
    EXPECT_EQ(next.lead, L.typeRecordsW()) << floors;
    EXPECT_EQ(next.trail, L.exteriorSurfaceUnitW(1)) << floors;
    EXPECT_EQ(surfaces, L.nExteriorSurfaces()) << floors;
    // The lookup from surface to construction must be the inverse of the one from construction to
    // surface, for each surface number from 1 to the count.
    for (int i = 1; i <= L.nExteriorSurfaces(); ++i)
      EXPECT_EQ(L.exteriorSurfaceOf(L.constructionOfExteriorSurface(i)), i) << floors << " floors, surface " << i;
    EXPECT_EQ(L.constructionKind(L.constructionNumberOfRoof()), ConstructionKind::Roof);
    // Slabs between floors start at floor 2, so a one-floor building has none to look up. The wall
    // and window lookups in this branch use the top floor, where an error in the floor stride
    // would be largest.
    if (floors > 1) {
      EXPECT_EQ(L.constructionKind(L.constructionNumberOfSlab(2)), ConstructionKind::Slab);
      EXPECT_EQ(L.constructionWallNumber(L.constructionNumberOfWall(floors, 3)), 3);
      EXPECT_EQ(L.constructionFloor(L.constructionNumberOfWindow(floors)), floors);
    }
  }
}

// The circuits' states, parameter blocks and W blocks are contiguous and end
// where the plant begins.
TEST(Layout, CircuitsTileUpToThePlant) {
  // Sizes are summed circuit by circuit instead of multiplied by a stride, because the first and
  // last circuits have other lengths than the middle ones.
  for (int floors : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    const Layout L(floors);
    // Both totals hold the lengths of the circuits before k, so they must be raised after the two
    // comparisons in the loop.
    int states = 0, tv = 0;
    for (int k = 1; k <= L.N; ++k) {
      EXPECT_EQ(L.circuitX(k), L.circuitX(1) + states) << floors << " floors, circuit " << k;
      EXPECT_EQ(L.circuitTvW(k), L.circuitTvBegin() + tv) << floors << " floors, circuit " << k;
      states += L.circuitStateCount(k);
      tv += L.circuitTvCount(k);
    }
    // With three floors the state counts 11, 12 and 11 take the start from 95 to 106, 118 and 129,
    // the plant's first state.
    EXPECT_EQ(L.circuitX(1) + states, L.plantX()) << floors;
    EXPECT_EQ(L.circuitTvBegin() + tv, L.plantTvW()) << floors;
    // The lengths differ but average 186: three floors give 188 + 186 + 184 = 558 and a single
    // circuit has 186 itself.
    EXPECT_EQ(tv, 186 * L.N) << floors;
    // Parameter and constant blocks have equal lengths, so the last circuit's start plus one
    // length is enough to find the plant: 2735 + 105 = 2840 with ten floors.
    EXPECT_EQ(L.circuitDp(L.N) + L.circuitDpCount(), L.plantDp()) << floors;
    EXPECT_EQ(L.circuitConstW(L.N) + L.circuitConstCount(), L.plantConstW()) << floors;
    // From here on the plant's own three blocks are closed against what follows them: 2840 + 103 =
    // 2943 for the parameters with ten floors.
    EXPECT_EQ(L.plantConstW() + L.plantConstCount(), L.tailConstW()) << floors;
    EXPECT_EQ(L.plantTvW() + L.plantTvCount(), L.signAliasW()) << floors;
    EXPECT_EQ(L.plantDp() + L.plantDpCount(), L.remainingDp()) << floors;
  }
}

}  // namespace
