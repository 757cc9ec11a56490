// Surface geometry through the FMI layer: the vertices after
// fmi2ExitInitializationMode with the start values, and what a width change
// after initialization and a step change among all geometry entries.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <set>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using qtest::vr;

// Level 1: a read after a parameter change evaluates the model first.
fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 1); }
fmi2ValueReference DP(int i) { return vr(qtest::kParameter, i); }

// The library is declared before the instance, and members are destroyed in reverse order, so the
// instance goes while its library still exists.
struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.type = fmi2CoSimulation;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  // Every W entry a geometry unit writes, and its value.
  std::vector<int> entries() const {
    // The set gives ascending indices without duplicates. They depend on the layout alone, so one
    // list serves for reads taken at different times.
    std::set<int> all;
    for (int c = 0; c < L.nConstructions(); ++c) {
      // The third position component counts only where the unit copies it from its parameter; for
      // the other constructions the unit reads this entry instead of writing it.
      for (int j = 0; j < (L.geometryCopiesHeight(c) ? 3 : 2); ++j) all.insert(L.geometryPositionW(c) + j);
      for (int m = 1; m <= 8; ++m)
        for (int j = 0; j < 3; ++j) all.insert(L.geometryVertexW(c, m) + j);
      for (int i = 1; i <= L.constructionLayersOf(c); ++i) {
        all.insert(L.geometryLayerW(c, i));
        all.insert(L.geometryLayerW(c, i) + 1);
      }
    }
    return std::vector<int>(all.begin(), all.end());
  }
  // One call reads the whole list, so out[i] belongs to at[i] and two results can be compared
  // index by index.
  std::vector<double> values(const std::vector<int>& at) {
    std::vector<fmi2ValueReference> refs;
    for (int i : at) refs.push_back(W(i));
    std::vector<double> out;
    EXPECT_EQ(inst->getReal(refs, out), fmi2OK);
    return out;
  }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

TEST(GeometryFmu, VerticesAfterInitialization) {
  for (int floors : {10, 3, 1}) {
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    struct Expected {
      int c, m;
      double x, y, z;
    };
    // Construction 2 is 10 wide and 3 high, as its layer entries confirm below, so vertices 1 and
    // 3 lie at 5 and 1.5 on either side of the centre. Vertex 5 faces vertex 1 across the
    // thickness, hence -0.343 in y.
    const Expected rows[] = {{2, 1, -5, 0, 1.5},
                             {2, 3, 5, 0, -1.5},
                             {2, 5, -5, -0.343, 1.5},
                             {L.constructionNumberOfRoof(), 5, -5, 5, 0.253}};
    for (const Expected& e : rows) {
      const int v = L.geometryVertexW(e.c, e.m);
      EXPECT_NEAR(b.w(v), e.x, 1e-12) << floors << " floors, construction " << e.c << ", vertex " << e.m;
      EXPECT_NEAR(b.w(v + 1), e.y, 1e-12) << floors << " floors, construction " << e.c << ", vertex " << e.m;
      EXPECT_NEAR(b.w(v + 2), e.z, 1e-12) << floors << " floors, construction " << e.c << ", vertex " << e.m;
    }
    EXPECT_EQ(b.w(L.geometryLayerW(2, 5)), 10.0) << floors;
    EXPECT_EQ(b.w(L.geometryLayerW(2, 5) + 1), 3.0) << floors;
  }
}

TEST(GeometryFmu, WidthChangeAfterInitialization) {
  Building b(10);
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  const std::vector<int> at = b.entries();
  ASSERT_EQ(b.inst->doStep(0.0, 60.0), fmi2OK) << b.inst->logText();
  const std::vector<double> before = b.values(at);
  ASSERT_EQ(b.inst->doStep(60.0, 60.0), fmi2OK) << b.inst->logText();
  const std::vector<double> again = b.values(at);
  // Two steps without a parameter change must agree bit for bit; otherwise a later difference
  // could not be put down to the new width.
  for (size_t i = 0; i < at.size(); ++i)
    EXPECT_EQ(memcmp(&before[i], &again[i], sizeof(double)), 0) << "W[" << at[i] << "]";

  const int c = b.L.constructionNumberOfWall(9, 2);
  // DP[1502] is the width of wall 2 on floor 9, the first parameter of that construction's block.
  ASSERT_EQ(b.inst->setReal(DP(1502), 4.0), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.inst->doStep(120.0, 60.0), fmi2OK) << b.inst->logText();
  const std::vector<double> after = b.values(at);
  std::set<int> own;
  for (int m = 1; m <= 8; ++m)
    for (int j = 0; j < 3; ++j) own.insert(b.L.geometryVertexW(c, m) + j);
  // Only the layers' widths join the vertices here. Their heights, one entry further on, are left
  // out and therefore must not change.
  for (int i = 1; i <= 5; ++i) own.insert(b.L.geometryLayerW(c, i));
  int changed = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    if (after[i] == before[i]) continue;
    ++changed;
    EXPECT_TRUE(own.count(at[i])) << "W[" << at[i] << "] changed";
  }
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(b.w(b.L.geometryLayerW(c, i)), 4.0);
  // The five layer widths change, and each of the eight vertices moves in at least one coordinate.
  // How many coordinates move depends on the azimuth, so 13 is a lower bound.
  EXPECT_GE(changed, 8 + 5);
  // the outer edge along the width has the new length
  double d2 = 0.0;
  for (int j = 0; j < 3; ++j) {
    const double e = b.w(b.L.geometryVertexW(c, 2) + j) - b.w(b.L.geometryVertexW(c, 1) + j);
    d2 += e * e;
  }
  EXPECT_NEAR(sqrt(d2), 4.0, 1e-12);
}

}  // namespace
