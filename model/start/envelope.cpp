// Start values of the building envelope: global settings and ambience, the
// zone units and the construction records, and the end of the constructions.
#include "table_writer.h"

namespace korvel {
namespace start {

namespace {

// ---- zones -------------------------------------------------------------------

// Real parameters of every zone, offsets 0 .. 27.
constexpr double kZoneDp[28] = {0,     0,    0,      1,    100000, -100000, 0.5,  0.5,  0,    0,
                                281.15, 0.005, 293.15, 0.005, 0.01, 0.99,    0,    293.15, 0.01, 0.99,
                                0,     293.15, -1,     0,    101325, 0.1,    293.15, 0};

// Nominal values of a zone's four states.
constexpr double kZoneNominal[4] = {0, 100000, 0, 0};

// Leading auxiliaries of zone 1 (eight inner surfaces, 610 entries).
const ValueRow kZone1Lead[] = {
    {1, {0, 3, 7, 8, 194, 259, 275, 291, 307, 323, 339, 355, 371, 484, 488, 489, 492, 493, 494, 495, 496,
         500, 502, 503, 504, 513, 515, 518, 540, 542, 544, 555, 557, 559, 561, 564, 577, 586, 588, 590,
         591, 593, 596, 606, 608}},
    {8, {5, 193, 244, 485, 517}},
    {50, {77,  84,  91,  98,  105, 112, 117, 125, 199, 205, 211, 217, 223, 229, 234, 241,
          248, 256, 264, 272, 280, 288, 296, 304, 312, 320, 328, 336, 342, 350, 360, 368,
          376, 382, 388, 394, 400, 406, 410, 417, 423, 429, 435, 441, 447, 453, 458, 465}},
    {2, {486, 521, 548, 549, 550, 551, 562, 578, 579, 580, 581, 592}},
    {1.2, {487, 570, 605}},
    {3, {498, 507}},
    {288.15, {519, 543}},
    {293.15, {552, 567, 572, 583, 602}},
    {101325, {566, 571, 582, 601}},
    {0.01, {568, 573, 603}},
    {0.99, {569, 574, 604}},
    {1014.54, {598}},
};

// Leading auxiliaries of zones 2 .. N (seven inner surfaces, 535 entries).
const ValueRow kZoneLead[] = {
    {1, {0,   3,   7,   8,   157, 216, 232, 248, 264, 280, 296, 312, 411, 415, 416, 419, 420, 421, 422,
         423, 427, 429, 430, 431, 440, 442, 445, 465, 467, 469, 480, 482, 484, 486, 489, 502, 511, 513,
         515, 516, 518, 521, 531, 533}},
    {7, {5, 156, 201, 412, 444}},
    {50, {62,  69,  76,  83,  90,  95,  103, 162, 168, 174, 180, 186, 191, 198,
          205, 213, 221, 229, 237, 245, 253, 261, 269, 277, 283, 291, 301, 309,
          317, 323, 329, 335, 341, 345, 352, 358, 364, 370, 376, 382, 387, 394}},
    {2, {413, 448, 473, 474, 475, 476, 487, 503, 504, 505, 506, 517}},
    {1.2, {414, 495, 530}},
    {3, {425, 434}},
    {288.15, {446, 468}},
    {293.15, {477, 492, 497, 508, 527}},
    {101325, {491, 496, 507, 526}},
    {0.01, {493, 498, 528}},
    {0.99, {494, 499, 529}},
    {1014.54, {523}},
};

// Trailing auxiliaries of zone 1 (149 entries) and of zones 2 .. N (136).
const ValueRow kZone1Trail[] = {
    {293.15, {0, 4, 8, 12, 16, 20, 24, 30}},
    {0.005, {2, 6, 10, 14, 18, 22, 26, 32}},
    {288.15, {34, 105}},
    {300, {99, 132}},
    {0.01, {116}},
    {1000, {135}},
    {0.032, {136}},
    {20, {139}},
};
// Zones with seven inner surfaces hold one 293.15 and 0.005 pair fewer than zone 1, so the first
// 288.15 sits at 30 instead of 34. The lone 0.01 of zone 1 has no row here, which widens the shift
// from 12 (99 to 87) to 13 (132 to 119).
const ValueRow kZoneTrail[] = {
    {293.15, {0, 4, 8, 12, 16, 20, 26}},
    {0.005, {2, 6, 10, 14, 18, 22, 28}},
    {288.15, {30, 93}},
    {300, {87, 119}},
    {1000, {122}},
    {0.032, {123}},
    {20, {126}},
};

// Binding to the array by reference takes the row count from the declaration, so rows can be added
// without touching a number. A plain pointer does not compile here.
template <int K>
constexpr int rowCount(const ValueRow (&)[K]) {
  return K;
}

// ---- constructions -------------------------------------------------------------

// Layer material: conductivity, specific heat capacity, density.
struct Material {
  // The fields are filled by position in every brace list, so their order must stay conductivity,
  // heat capacity, density.
  double lambda;
  double c;
  double rho;
};

// A layered kind: head length A, layer count L, trailing prefix P, the
// materials in layer order and the Real parameters that differ by kind.
struct LayeredKind {
  // Offsets behind the head are computed as A plus a term in L, so a wrong A shifts everything
  // after it.
  int A;
  int L;
  // Entries before the first node temperature in the trailing block; the block has P + 3(L-1)
  // entries, 15 for a wall and 13 for the roof.
  int P;
  // Only the first L entries are read; a kind with four layers pads the fifth with zeros.
  Material layers[5];
  double height;
  double tilt;
  double absorptance;     // DP offset 8
  double emissivityIn;    // DP offset 9
  double emissivityOut;   // DP offset 10
  bool secondFifty;       // 50 also at leading offset 33
};

constexpr LayeredKind kWallKind = {
    33, 5, 3, {{0.3, 800, 1200}, {0.025, 1008, 1.23}, {0.038, 2100, 40}, {1.61, 1000, 2350}, {1.15, 1000, 1700}},
    3, 90, 0.4, 0.93, 0.93, false};
constexpr LayeredKind kBottomKind = {
    35, 5, 3, {{1.7, 700, 2300}, {1.15, 840, 2000}, {1.75, 920, 2300}, {1.23, 648, 1300}, {0.039, 1380, 25}},
    10, 0, 0, 0.95, 0, false};
constexpr LayeredKind kSlabKind = {
    37, 5, 4, {{1.7, 700, 2300}, {1.15, 840, 2000}, {1.75, 920, 2300}, {1.23, 648, 1300}, {0.3, 800, 1200}},
    10, 0, 0, 0.95, 0, true};
// The layers run opposite to the slab's: the 0.3 conductivity layer comes first here and last
// there. kThicknessRoof follows the same order, with 0.013 first.
constexpr LayeredKind kRoofKind = {
    33, 4, 4, {{0.3, 800, 1200}, {1.23, 648, 1300}, {1.75, 920, 2300}, {1.15, 840, 2000}, {0, 0, 0}},
    10, 180, 0.4, 0.95, 0.95, false};

constexpr double kWallAzimuth[4] = {0, 90, 180, -90};
constexpr double kLayerStartTemperature = 283.15;  // Real parameter
// Kept apart from the layer start temperature on purpose of use: 283.15 goes to the DP array,
// 288.15 to W. The two are not interchangeable.
constexpr double kNodeStartTemperature = 288.15;   // auxiliary
constexpr double kAlphaIns = 7.692;
constexpr double kAlphaAmb = 25;

// The kind's materials as one list: the triples in layer order with a 0
// between two of them (4L-1 entries).
void setMaterialList(Block& b, int offset, const Material* layers, int L) {
  // The separators at offset + 4i + 3 are not stored, so the target range must still be 0 from the
  // block's construction. Five layers cover 19 entries.
  for (int i = 0; i < L; ++i) {
    b.set(offset + 4 * i, layers[i].lambda);
    b.set(offset + 4 * i + 1, layers[i].c);
    b.set(offset + 4 * i + 2, layers[i].rho);
  }
}

// Fills a parameter block, a leading block and a trailing block from the kind's record and stores
// each at its base index. wallNumber is 1 to 4 for walls and 0 for other kinds; it selects the
// azimuth and the block lengths of wall 4.
void writeLayered(TableWriter& t, const LayeredKind& k, const ConstructionBase& base, int wallNumber) {
  const int A = k.A;
  const int L = k.L;
  const bool wall4 = wallNumber == 4;

  for (int i = 0; i < L; ++i) t.state(base.x + i, 0, 300);

  // The layer temperatures end at offset 18 + L. Wall 4 stops there with 24 entries, while the
  // other five-layer constructions carry one more entry that stays 0, 25 in all.
  Block dp(wall4 ? 19 + L : 20 + L);
  dp.set(0, 10);
  dp.set(1, k.height);
  // The test keeps wallNumber 0 from indexing before the azimuth table; wall 4 reads entry 3,
  // which is -90.
  dp.set(2, wallNumber > 0 ? kWallAzimuth[wallNumber - 1] : 0);
  dp.set(3, k.tilt);
  dp.set(8, k.absorptance);
  dp.set(9, k.emissivityIn);
  dp.set(10, k.emissivityOut);
  dp.setRange(19, L, kLayerStartTemperature);
  t.dpBlock(base.dp, dp);

  // A wall has 33 + 21 + 135 = 189 leading entries and wall 4 has 190. The extra entry lies at the
  // end and stays 0, so no offset below depends on the wall number.
  Block w(A + 21 + 27 * L + (wall4 ? 1 : 0));
  w.set(15, 50);
  // Offset 33 is still inside the slab's head of 37 entries, so it cannot collide with the A-based
  // offsets that start at A - 1 = 36.
  if (k.secondFifty) w.set(33, 50);
  w.set(A - 1, 1);
  w.set(A + 9, 1);
  w.set(A + 10, L);
  // For a wall the list covers offsets 51 to 69, and the two alpha values follow directly at 70
  // and 71.
  setMaterialList(w, A + 13 + L, k.layers, L);
  w.set(A + 12 + 5 * L, kAlphaIns);
  w.set(A + 13 + 5 * L, kAlphaAmb);
  w.set(A + 16 + 5 * L, L);
  w.setRange(A + 17 + 5 * L, L, 1);
  w.setRange(A + 17 + 7 * L, L, kNodeStartTemperature);
  w.set(A + 17 + 8 * L, 1);
  w.set(A + 18 + 8 * L, 1);
  for (int i = 0; i < L; ++i) {
    // Each layer has a group of 14 entries. With A = 33 and L = 5 the groups start at 93, 107,
    // 121, 135 and 149, and the second material list begins right behind them at 163.
    const int g = A + 20 + 8 * L + 14 * i;
    w.set(g, k.layers[i].lambda);
    w.set(g + 1, k.layers[i].c);
    w.set(g + 2, k.layers[i].rho);
    w.set(g + 6, 1);
    w.set(g + 7, kNodeStartTemperature);
  }
  setMaterialList(w, A + 20 + 22 * L, k.layers, L);
  // Starts directly behind the material list: for a wall, L + 1 = 6 ones at offsets 182 to 187.
  w.setRange(A + 19 + 26 * L, L + 1, 1);
  t.auxBlock(base.lead, w);

  Block tr(k.P + 3 * (L - 1));
  // One node temperature for each boundary between two layers, hence L - 1 of them. A wall gets
  // them at 3, 6, 9 and 12, a slab at 4, 7, 10 and 13.
  for (int i = 0; i < L - 1; ++i) tr.set(k.P + 3 * i, kNodeStartTemperature);
  t.auxBlock(base.trail, tr);

  // A negative text index marks a construction without a String parameter; storing it would index
  // before the array.
  if (base.text >= 0) t.text(base.text, "");
}

constexpr double kWindowDp[18] = {0.9, 1.8, -90, 90, 0, 0, 0, 0.9, 0.9, 0.05, 0.6, 0.7, 0, 10, 0.001, 281.15, 0, 0};
const ValueRow kWindowLead[] = {
    {50, {13, 30, 63, 67}},
    {1, {34, 40}},
    {0.003, {41, 57, 88}},
    {3, {42, 43}},
    {0.2, {44, 73, 80}},
    {0.018367931737137046, {54}},
    {1000, {55, 87}},
    {2000, {56, 86}},
    {288.15, {59}},
    {7.692, {84}},
    {25, {85}},
    {6.122643912379015, {89}},
};

constexpr double kDoorDp[24] = {0.9, 2, 0, 90, 0, 0, 0, 0.5, 0.5, 0.9, 0.9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 281.15, 10, 0.001};
const ValueRow kDoorLead[] = {
    {50, {15}},
    {1, {32, 41, 52, 53, 56, 57, 65, 76}},
    {0.13, {45, 59, 73}},
    {1000, {46, 60, 74}},
    {600, {47, 61, 75}},
    {7.692, {48}},
    {25, {49}},
    {288.15, {55, 66}},
};

// The block length 90 is just enough for the last listed offset, 89. The two long decimals in the
// rows belong together: 6.1226 times 0.003 gives 0.018368, so change them as a pair.
void writeWindow(TableWriter& t, const ConstructionBase& base) {
  t.state(base.x, 0, 300);
  t.dpValues(base.dp, kWindowDp, 18);
  Block w(90);
  w.setRows(kWindowLead, rowCount(kWindowLead));
  t.auxBlock(base.lead, w);
  t.auxFill(base.trail, 4, 0);
  t.text(base.text, "");
}

// The triple 0.13, 1000, 600 appears at offsets 45, 59 and 73 and again as doorMaterial in
// writeConstructionsEnd; a new door material has to be entered in all these places.
void writeDoor(TableWriter& t, const ConstructionBase& base) {
  t.state(base.x, 0, 300);
  t.dpValues(base.dp, kDoorDp, 24);
  Block w(79);
  w.setRows(kDoorLead, rowCount(kDoorLead));
  t.auxBlock(base.lead, w);
  t.auxFill(base.trail, 4, 0);
  t.text(base.text, "");
}

// ---- end of the constructions ------------------------------------------------------

// Layer thicknesses of the construction types (m): walls, bottom, slabs,
// roof, door.
constexpr double kThicknessWalls[5] = {0.013, 0.04, 0.08, 0.2, 0.01};
constexpr double kThicknessBottom[5] = {0.01, 0.04, 0.04, 0.16, 0.08};
// Entries match the order of the kind's layers, and for slabs also the names below: 0.16 belongs
// to the filler, 0.013 to the gypsum board.
constexpr double kThicknessSlabs[5] = {0.01, 0.04, 0.04, 0.16, 0.013};
constexpr double kThicknessRoof[4] = {0.013, 0.16, 0.04, 0.04};
constexpr double kThicknessDoor = 0.03;

// Slab materials, kept as parameters with one floor.
const char* const kSlabMaterialNames[5] = {"Floor Tiles", "Mortar", "Heavy Concrete", "Filler of 16 cm",
                                           "Gypsum and cellulose board"};

// A construction-type record: layer count, total thickness, 0, then the
// materials; with materials false only the first two entries.
void setTypeRecord(Block& b, int& offset, const LayeredKind* kind, const Material* door, bool materials) {
  // A null kind means the door, a single layer whose material must then be passed in door. The
  // offset advances by 4L + 2 in total: 22 for five layers, 18 for the roof, 6 for the door, or by
  // 2 without materials.
  const int L = kind ? kind->L : 1;
  b.set(offset, L);
  offset += 2;
  if (!materials) return;
  ++offset;
  if (kind) {
    setMaterialList(b, offset, kind->layers, L);
  } else {
    setMaterialList(b, offset, door, 1);
  }
  offset += 4 * L - 1;
}

}  // namespace

void writeGlobal(TableWriter& t) {
  const Layout& L = t.L;
  const int N = L.N;

  Block dp(L.globalDpCount());
  // Entries 0 and 3 grow with the floor count: two floors give 6 and 200. Entry 4 and those after
  // 5 stay 0.
  dp.set(0, 3.0 * N);
  dp.set(1, 300);
  dp.set(2, 100);
  dp.set(3, 100.0 * N);
  dp.set(5, 10);
  t.dpBlock(L.globalDp(), dp);

  Block w(L.globalLeadCount());
  w.setRange(1, 3, N);
  w.set(5, L.nExteriorSurfaces());
  w.set(6, 2);
  w.set(7, 1);
  w.set(8, 1);
  w.set(12, 1);
  w.set(14, 1);
  w.set(15, 1);
  w.set(17, L.nExteriorSurfaces());
  for (int f = 1; f <= N; ++f) {
    // The Layout returns offsets relative to the leading block here, so they are used directly.
    // Within a floor's block the value 2 falls at 0, 7, 14, 21 and 28.
    const int b = L.globalFloorBlockW(f);
    for (int s = 0; s < 5; ++s) w.set(b + 7 * s, 2);
    w.set(b + 31, 50);
    w.set(b + 38, 50);
    w.set(L.globalSeries1W(f), 50);
    w.set(L.globalSeries2W(f), 50);
  }
  w.set(L.globalAfterFloorsW(), 2);
  w.set(L.globalAfterFloorsW() + 7, 2);
  w.set(L.globalSingleOneW(), 1);
  t.auxBlock(L.globalLead(), w);

  Block tr(L.globalTrailCount());
  // This index is absolute in W, unlike those of the leading block, so the block's start is
  // subtracted before setting.
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) tr.set(L.globalSurfaceMoistureW(k) - L.globalTrail(), 0.005);
  t.auxBlock(L.globalTrail(), tr);

  t.text(L.globalText(), "");
}

void writeZones(TableWriter& t) {
  const Layout& L = t.L;
  for (int k = 1; k <= L.nZones(); ++k) {
    t.dpValues(L.zoneDp(k), kZoneDp, 28);
    // The nominal table has four entries, so the Layout's state count must not exceed four.
    for (int s = 0; s < L.zoneStateCount(); ++s) t.state(L.zoneX(k) + s, 0, kZoneNominal[s]);

    // Laid out at the template's length, which can be one longer than what is stored.
    Block lead(L.zoneLeadTemplate(k));
    if (k == 1)
      lead.setRows(kZone1Lead, rowCount(kZone1Lead));
    else
      lead.setRows(kZoneLead, rowCount(kZoneLead));
    // The row offsets refer to the full template, so the entry is dropped only after the rows are
    // set. With a single floor, zone 1 is also the top zone and loses its entry here.
    if (k == L.N) lead.dropOffset(L.zoneTopDroppedOffset(k));
    t.auxBlock(L.zoneLead(k), lead);

    Block trail(L.zoneTrailCount(k));
    if (k == 1)
      trail.setRows(kZone1Trail, rowCount(kZone1Trail));
    else
      trail.setRows(kZoneTrail, rowCount(kZoneTrail));
    t.auxBlock(L.zoneTrail(k), trail);

    t.text(L.zoneText(k), "");
  }
}

void writeConstructions(TableWriter& t) {
  const Layout& L = t.L;
  for (int c = 0; c < L.nConstructions(); ++c) {
    const ConstructionBase base = L.constructionBase(c);
    // There is no default case, so a new kind stores nothing until it gets its own branch.
    switch (L.constructionKind(c)) {
      case ConstructionKind::Bottom: writeLayered(t, kBottomKind, base, 0); break;
      case ConstructionKind::Door: writeDoor(t, base); break;
      case ConstructionKind::Wall: writeLayered(t, kWallKind, base, L.constructionWallNumber(c)); break;
      case ConstructionKind::Window: writeWindow(t, base); break;
      case ConstructionKind::Slab: writeLayered(t, kSlabKind, base, 0); break;
      case ConstructionKind::Roof: writeLayered(t, kRoofKind, base, 0); break;
    }
  }
}

void writeConstructionsEnd(TableWriter& t) {
  const Layout& L = t.L;

  // Layer thicknesses; with one floor the slab materials follow the slab's.
  int d = L.thicknessDp();
  t.dpValues(d, kThicknessWalls, 5);
  t.dpValues(d + 5, kThicknessBottom, 5);
  t.dpValues(d + 10, kThicknessSlabs, 5);
  // Walls, bottom and slabs take 15 values. From here d moves on, because the slab materials push
  // the roof and door thicknesses back when there is one floor.
  d += 15;
  if (L.oneFloor()) {
    for (int i = 0; i < kSlabKind.L; ++i) {
      // Each layer takes four parameters, a 0 followed by its material triple, so the third layer
      // starts 8 entries after the first.
      const double group[4] = {0, kSlabKind.layers[i].lambda, kSlabKind.layers[i].c, kSlabKind.layers[i].rho};
      t.dpValues(L.slabMaterialDp() + 4 * i, group, 4);
    }
    d += L.slabMaterialDpCount();
    for (int i = 0; i < L.slabMaterialTextCount(); ++i) t.text(L.slabMaterialText() + i, kSlabMaterialNames[i]);
  }
  t.dpValues(d, kThicknessRoof, 4);
  t.dp(d + 4, kThicknessDoor);

  // Construction-type records: walls, bottom, slabs, roof, door.
  Block types(L.typeRecordsCount());
  const Material doorMaterial = {0.13, 1000, 600};
  // The calls share this offset and must keep their order. With several floors the records start
  // at 0, 22, 44, 66 and 84.
  int o = 0;
  setTypeRecord(types, o, &kWallKind, nullptr, true);
  setTypeRecord(types, o, &kBottomKind, nullptr, true);
  // With one floor the slab's materials are parameters, stored above, so its record shrinks to two
  // entries and the roof's starts at 46.
  setTypeRecord(types, o, &kSlabKind, nullptr, !L.oneFloor());
  setTypeRecord(types, o, &kRoofKind, nullptr, true);
  setTypeRecord(types, o, nullptr, &doorMaterial, true);
  t.auxBlock(L.typeRecordsW(), types);

  // Surface data of the zones' area-fraction units.
  Block surfaces(L.zoneSurfaceDataCount());
  // Subtracting the start of the whole range turns the zone's index into a block offset; the rest
  // of its data stays 0.
  for (int k = 1; k <= L.nZones(); ++k) surfaces.set(L.zoneSurfaceDataZoneW(k) - L.zoneSurfaceDataW() + 20, 50);
  t.auxBlock(L.zoneSurfaceDataW(), surfaces);
  t.auxFill(L.surfaceZerosW(), L.nExteriorSurfaces(), 0);

  // Time-varying units of the exterior surfaces and their triples.
  for (int i = 1; i <= L.nExteriorSurfaces(); ++i) {
    t.aux(L.exteriorSurfaceUnitW(i), 293.15);
    t.auxFill(L.exteriorSurfaceUnitW(i) + 1, 7, 0);
  }
  // A separate loop, so that all units reach the sink before the first triple and the stores stay
  // in model order.
  for (int i = 1; i <= L.nExteriorSurfaces(); ++i) {
    t.aux(L.exteriorSurfaceTripleW(i), 288.15);
    t.auxFill(L.exteriorSurfaceTripleW(i) + 1, 2, 0);
  }
}

}  // namespace start
}  // namespace korvel
