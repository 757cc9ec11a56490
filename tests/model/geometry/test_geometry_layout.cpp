// Descriptors of the surface geometry units: the bases of the printed
// tables, the vertex, thickness and layer entries, contiguous scratch blocks
// and disjoint writes inside each construction's record.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "geometry/surface_geometry.h"
#include "layout.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;
using korvel::SurfaceGeometryUnit;

const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

// The unit of a named construction.
const SurfaceGeometryUnit& named(const Layout& L, const std::string& name) {
  // The search is linear over the visiting order. Callers may pass a temporary Layout and use the
  // returned reference afterwards, so the list must outlive the Layout it was asked for with.
  const korvel::SurfaceGeometryList& list = korvel::surfaceGeometries(L);
  for (int c = 0; c < list.n; ++c)
    if (name == list.unit[c].name) return list.unit[c];
  // The failure is recorded without stopping the test; unit 0 is returned only to keep the
  // reference valid.
  ADD_FAILURE() << "no construction " << name;
  return list.unit[0];
}

// The start indices of one unit: d of its parameters (width first), p of its three position
// entries in W, s of its scratch block.
struct Bases {
  int floors;
  const char* name;
  int d, p, s;
};

TEST(GeometryLayout, PrintedBases) {
  // Neighbouring rows show the block sizes. The bottom takes 78 scratch entries (1390 to 1468),
  // later units 72, as from slab_floor_7 at 4060 to wall_1_floor_7 at 4132.
  const Bases rows[] = {
      {10, "bottom", 292, 6266, 1390},         {10, "door", 317, 6455, 1468},
      {10, "wall_3_floor_1", 391, 6912, 1684}, {10, "window_floor_1", 440, 7293, 1828},
      {10, "slab_floor_2", 458, 7385, 1900},   {10, "wall_1_floor_6", 1051, 11734, 3700},
      {10, "wall_2_floor_6", 1076, 11923, 3772}, {10, "wall_3_floor_6", 1101, 12112, 3844},
      {10, "wall_4_floor_6", 1126, 12301, 3916}, {10, "window_floor_6", 1150, 12493, 3988},
      {10, "slab_floor_7", 1168, 12585, 4060}, {10, "wall_1_floor_7", 1193, 12774, 4132},
      {10, "wall_2_floor_7", 1218, 12963, 4204}, {10, "wall_3_floor_7", 1243, 13152, 4276},
      {10, "wall_4_floor_7", 1268, 13341, 4348}, {10, "window_floor_7", 1292, 13533, 4420},
      {10, "slab_floor_8", 1310, 13625, 4492}, {10, "wall_1_floor_8", 1335, 13814, 4564},
      {10, "wall_2_floor_8", 1360, 14003, 4636}, {10, "wall_3_floor_8", 1385, 14192, 4708},
      {10, "wall_4_floor_8", 1410, 14381, 4780}, {10, "window_floor_8", 1434, 14573, 4852},
      {10, "slab_floor_9", 1452, 14665, 4924}, {10, "wall_1_floor_9", 1477, 14854, 4996},
      {10, "wall_2_floor_9", 1502, 15043, 5068}, {10, "wall_3_floor_9", 1527, 15232, 5140},
      {10, "wall_4_floor_9", 1552, 15421, 5212}, {10, "window_floor_9", 1576, 15613, 5284},
      {10, "slab_floor_10", 1594, 15705, 5356}, {10, "wall_1_floor_10", 1619, 15894, 5428},
      {10, "wall_2_floor_10", 1644, 16083, 5500}, {10, "wall_3_floor_10", 1669, 16272, 5572},
      {10, "wall_4_floor_10", 1694, 16461, 5644}, {10, "window_floor_10", 1718, 16653, 5716},
      {10, "roof", 1736, 16741, 5788},
      {9, "wall_1_floor_9", 1449, 14244, 4864},
      {3, "bottom", 96, 1996, 466},            {3, "window_floor_3", 528, 5103, 1768},
      {3, "slab_floor_3", 404, 4155, 1408},    {3, "roof", 546, 5191, 1840},
      {1, "bottom", 40, 776, 202},             {1, "door", 65, 965, 280},
      {1, "wall_1_floor_1", 89, 1044, 352},
  };
  for (const Bases& r : rows) {
    const Layout L(r.floors);
    const SurfaceGeometryUnit& u = named(L, r.name);
    EXPECT_EQ(u.d, r.d) << r.floors << " " << r.name;
    EXPECT_EQ(u.p, r.p) << r.floors << " " << r.name;
    EXPECT_EQ(u.s, r.s) << r.floors << " " << r.name;
  }
  // the general rule for a construction of the middle floors
  for (int N : kFloors) {
    // With fewer than four floors the construction named below does not exist.
    if (N < 4) continue;
    const SurfaceGeometryUnit& u = named(Layout(N), "wall_2_floor_4");
    // For ten floors the three rules give 792, 9843 and 2908. The last agrees with the table:
    // wall_2_floor_6 starts at 3772, two floors of six blocks of 72 further on.
    EXPECT_EQ(u.d, 512 + 28 * N);
    EXPECT_EQ(u.p, 3743 + 610 * N);
    EXPECT_EQ(u.s, 1588 + 132 * N);
  }
}

// Vertices, thickness and layers of the resolved ten-floor rows.
TEST(GeometryLayout, PrintedEntries) {
  const Layout L(10);
  // The columns outer and inner are the W entries of vertices 1 and 5. The thickness is an index
  // into W if inW is set and into the parameters otherwise; a layer of -1 goes with no layers.
  struct Row {
    const char* name;
    int outer, inner, thickness;
    bool inW;
    int layer, layers;
  };
  // The two faces are not adjacent: the bottom's four outer vertices fill 6231 to 6242, while the
  // inner face begins at 6249. A window's thickness is the parameter nine after its first, as in
  // 440 and 449.
  const Row rows[] = {
      {"bottom", 6231, 6249, 6269, true, 6330, 5},     {"door", 6422, 6440, 6458, true, 6485, 1},
      {"wall_3_floor_1", 6879, 6897, 6915, true, 6976, 5}, {"window_floor_1", 7258, 7275, 449, false, -1, 0},
      {"slab_floor_2", 7348, 7366, 7388, true, 7449, 5}, {"wall_1_floor_6", 11701, 11719, 11737, true, 11798, 5},
      {"wall_1_floor_9", 14821, 14839, 14857, true, 14918, 5}, {"wall_2_floor_9", 15010, 15028, 15046, true, 15107, 5},
      {"window_floor_9", 15578, 15595, 1585, false, -1, 0}, {"slab_floor_10", 15668, 15686, 15708, true, 15769, 5},
      {"wall_1_floor_10", 15861, 15879, 15897, true, 15958, 5}, {"window_floor_10", 16618, 16635, 1727, false, -1, 0},
      {"roof", 16708, 16726, 16744, true, 16797, 4},
  };
  for (const Row& r : rows) {
    const SurfaceGeometryUnit& u = named(L, r.name);
    EXPECT_EQ(u.outerW, r.outer) << r.name;
    EXPECT_EQ(u.innerW, r.inner) << r.name;
    EXPECT_EQ(u.thickness, r.thickness) << r.name;
    EXPECT_EQ(u.thicknessInW, r.inW) << r.name;
    EXPECT_EQ(u.layerW, r.layer) << r.name;
    EXPECT_EQ(u.layers, r.layers) << r.name;
    EXPECT_EQ(u.copiesHeight, u.kind == ConstructionKind::Bottom || u.kind == ConstructionKind::Slab) << r.name;
    // Within a face each vertex takes three consecutive entries, so vertex 3 of wall_1_floor_10
    // starts at 15861 + 6 = 15867.
    for (int m = 1; m <= 8; ++m)
      EXPECT_EQ(L.geometryVertexW(u.c, m), m <= 4 ? r.outer + 3 * (m - 1) : r.inner + 3 * (m - 5)) << r.name;
  }
  EXPECT_EQ(named(L, "window_floor_6").thickness, 1159);
  EXPECT_EQ(named(L, "window_floor_7").thickness, 1301);
  EXPECT_EQ(named(L, "window_floor_8").thickness, 1443);
  // the axis copies and the bottom's vertex 1 around them
  EXPECT_EQ(L.geometryTiltAxisScratch(), 1393);
  EXPECT_EQ(L.geometryAzimuthAxisScratch(), 1399);
  EXPECT_EQ(L.geometryFirstRotationScratch(0, 1), 1396);
  EXPECT_EQ(L.geometrySecondRotationScratch(0, 1), 1402);
  EXPECT_EQ(L.geometryVertexScratch(0, 2), 1405);
  EXPECT_EQ(L.geometryVertexScratch(0, 8), 1459);
  // the vertices that cross a block boundary of the ten-floor model
  EXPECT_EQ(L.geometryVertexScratch(named(L, "wall_1_floor_6").c, 8), 3763);
  // Without axes a vertex takes nine entries: the local vector, then the first and the second
  // rotation. Vertex 8 of the block at 3700 starts at 3700 + 63 = 3763, and its second rotation
  // six later.
  EXPECT_EQ(L.geometrySecondRotationScratch(named(L, "wall_1_floor_6").c, 8), 3769);
  EXPECT_EQ(L.geometryFirstRotationScratch(named(L, "wall_1_floor_7").c, 7), 4189);
  EXPECT_EQ(L.geometryVertexScratch(named(L, "wall_1_floor_8").c, 6), 4609);
  EXPECT_EQ(L.geometryVertexW(named(L, "wall_1_floor_10").c, 3), 15867);
  EXPECT_EQ(L.geometrySecondRotationScratch(named(L, "wall_1_floor_10").c, 3), 5452);
}

// Every floor count: 6N+2 units in visiting order with their names,
// contiguous scratch blocks, bases consistent with the construction layout.
TEST(GeometryLayout, EveryFloorCount) {
  for (int N : kFloors) {
    const Layout L(N);
    const korvel::SurfaceGeometryList& list = korvel::surfaceGeometries(L);
    // Floor 1 gives seven units with the bottom and the door, each further floor six, and the roof
    // one: 7 + 6(N - 1) + 1. A wrong count stops the test here because the lines below index the
    // list by it.
    ASSERT_EQ(list.n, 6 * N + 2);
    EXPECT_STREQ(list.unit[0].name, "bottom");
    EXPECT_STREQ(list.unit[1].name, "door");
    EXPECT_STREQ(list.unit[6].name, "window_floor_1");
    EXPECT_STREQ(list.unit[6 * N + 1].name, "roof");
    if (N > 1) {
      EXPECT_STREQ(list.unit[7].name, "slab_floor_2");
      EXPECT_STREQ(list.unit[6 * N - 1].name, ("wall_4_floor_" + std::to_string(N)).c_str());
    }
    // The running sum starts at the first block and grows by each unit's count, so a gap or an
    // overlap shows at the next unit's start.
    int s = L.geometryScratch(0);
    for (int c = 0; c < list.n; ++c) {
      const SurfaceGeometryUnit& u = list.unit[c];
      EXPECT_EQ(u.c, c);
      EXPECT_EQ(u.s, s) << N << " floors, " << u.name;
      s += L.geometryScratchCount(c);
      EXPECT_EQ(u.d, L.constructionBase(c).dp) << N << " floors, " << u.name;
      EXPECT_EQ(u.outerW, L.constructionBase(c).lead) << N << " floors, " << u.name;
      if (u.thicknessInW) {
        EXPECT_EQ(u.thickness, L.constructionW(c)) << N << " floors, " << u.name;
        // A layer's width lies one entry after the start of its layer record, and its height
        // follows the width.
        for (int i = 1; i <= u.layers; ++i) EXPECT_EQ(L.geometryLayerW(c, i), L.layerRecordW(c, i) + 1);
      }
      EXPECT_EQ(u.layers, u.kind == ConstructionKind::Door ? 1 : u.kind == ConstructionKind::Roof ? 4
                          : u.kind == ConstructionKind::Window ? 0 : 5);
    }
    // For ten floors this is 1390 + 78 + 72 * 61 = 5860, the end of the roof's block, which starts
    // at 5788.
    EXPECT_EQ(s, L.geometryScratch(0) + 78 + 72 * (6 * N + 1));
    EXPECT_LE(s, L.nScratchReal());
    EXPECT_EQ(s, L.slabSineScratch(1)) << "the slab sines follow the run";
  }
}

// What a unit writes lies in its own construction's record, and no two
// units write the same entry; scratch entries likewise.
TEST(GeometryLayout, WritesAreDisjoint) {
  for (int N : kFloors) {
    const Layout L(N);
    const korvel::SurfaceGeometryList& list = korvel::surfaceGeometries(L);
    // The sets span the whole building rather than one construction, so a clash between two
    // different units is found as well.
    std::set<int> written, read, scratch;
    for (int c = 0; c < list.n; ++c) {
      const SurfaceGeometryUnit& u = list.unit[c];
      const int first = L.constructionBase(c).lead;
      const int end = first + L.constructionSizeOf(c).lead;
      auto write = [&](int i) {
        EXPECT_TRUE(i >= first && i < end) << N << " floors, " << u.name << ", W[" << i << "]";
        EXPECT_TRUE(written.insert(i).second) << N << " floors, " << u.name << ", W[" << i << "] twice";
      };
      write(u.p);
      write(u.p + 1);
      // Without this copy the third component is an input of the unit and goes into the read set
      // further down.
      if (u.copiesHeight) write(u.p + 2);
      for (int m = 1; m <= 8; ++m)
        for (int j = 0; j < 3; ++j) write(L.geometryVertexW(c, m) + j);
      for (int i = 1; i <= u.layers; ++i) {
        write(L.geometryLayerW(c, i));
        write(L.geometryLayerW(c, i) + 1);
      }
      // the entries read: the third position component and the thickness
      EXPECT_TRUE(u.p + 2 >= first && u.p + 2 < end);
      // A window's thickness is a parameter and cannot collide with a write to W, so it is left
      // out.
      if (u.thicknessInW) read.insert(u.thickness);
      if (!u.copiesHeight) read.insert(u.p + 2);
      for (int m = 1; m <= 8; ++m)
        for (int j = 0; j < 3; ++j) {
          // Eight vertices with three vectors of three components give the 72 entries of a block.
          for (int e : {L.geometryVertexScratch(c, m), L.geometryFirstRotationScratch(c, m),
                        L.geometrySecondRotationScratch(c, m)}) {
            EXPECT_TRUE(e + j >= u.s && e + j < u.s + L.geometryScratchCount(c)) << u.name;
            EXPECT_TRUE(scratch.insert(e + j).second) << N << " floors, " << u.name << ", scratch " << e + j;
          }
        }
    }
    // This check waits until every unit has been collected, so an input written by any other unit
    // is found too, whichever of the two comes first.
    for (int i : read) EXPECT_EQ(written.count(i), 0u) << N << " floors: W[" << i << "] is read, not written";
    // The axes belong to the bottom's block but to no single vertex, so they are added once per
    // building; they are the 6 in 78.
    for (int j = 0; j < 3; ++j) {
      EXPECT_TRUE(scratch.insert(L.geometryTiltAxisScratch() + j).second);
      EXPECT_TRUE(scratch.insert(L.geometryAzimuthAxisScratch() + j).second);
    }
    EXPECT_EQ(int(scratch.size()), 78 + 72 * (6 * N + 1)) << "every scratch entry used once";
  }
}

TEST(GeometryLayout, MassFractionCopies) {
  const Layout L(10);
  // The copies are listed because their spacing is uneven: 537 after zone 1, then 535, and 534
  // before zone 10. The parameters step evenly by 28, which gives 31 + 252 = 283 for zone 10.
  const int w[] = {1316, 1853, 2388, 2923, 3458, 3993, 4528, 5063, 5598, 6132};
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(L.zoneMassFractionCopyW(k), w[k - 1]) << k;
    EXPECT_EQ(L.zoneMassFractionDp(k), 31 + 28 * (k - 1)) << k;
  }
}

}  // namespace
