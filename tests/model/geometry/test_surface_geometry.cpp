// The surface geometry unit on its own: vertices of known placements and
// the geometric invariants on random ones, what it writes, its stacks and
// call context, the texts of its rotations and an error inside a rotation.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "geometry/surface_geometry.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;
using korvel::SurfaceGeometryUnit;

// A point or direction in the building's coordinates, in the order of the three consecutive
// entries of a vertex in W.
struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec scaled(Vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
// The product is right-handed, so the order of the arguments decides the sign of the normals
// tested below.
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(Vec a) { return sqrt(dot(a, a)); }

// Parameters of one placement.
struct Placement {
  // Position, width, height, thickness and the two angles in degrees. Tilt stands before azimuth
  // here, while the parameter block holds them the other way round.
  double p1, p2, p3, w, h, t, tilt, azimuth;
};

// Holds the parameter, W and scratch arrays that a unit works on, sized by the layout, so that
// units run without a model around them. Tests place a construction, run it whole or step by step,
// and read the vertices back.
class SurfaceGeometry : public ::testing::Test {
 protected:
  explicit SurfaceGeometry(int floors = 3) : L(floors) {
    DP.assign(L.np(), 0.0);
    W.assign(L.nw(), 0.0);
    scratch.assign(L.nScratchReal(), 0.0);
  }
  void SetUp() override {
    qtest::clearSink();
    // The stack data is fetched anew for each test, before any rotation needs its temporary
    // storage.
    QINGetFunctionData(&sd);
    // the axis copies the bottom's first vertex makes
    const double tilt[3] = {1.0, 0.0, 0.0}, azimuth[3] = {0.0, 0.0, 0.1};
    // Only the bottom writes the axes, so a unit run on its own needs them put here first. The
    // azimuth axis is 0.1 long, yet the expected vertices are those of a plain turn about z: its
    // length does not scale the result.
    std::copy(tilt, tilt + 3, scratch.begin() + L.geometryTiltAxisScratch());
    std::copy(azimuth, azimuth + 3, scratch.begin() + L.geometryAzimuthAxisScratch());
  }
  // Releases whatever marks a test leaves, including one that ended early on a failed assertion.
  void TearDown() override { QINJPopAllMarks(&sd); }

  const SurfaceGeometryUnit& unit(int c) const { return korvel::surfaceGeometries(L).unit[c]; }
  // Places construction c; the height component goes where the unit reads it
  // (its parameter for the bottom and the slabs, W otherwise) and a decoy
  // into the other place.
  void place(int c, const Placement& q) {
    // The first seven parameters are width, height, azimuth, tilt and the three position
    // components.
    const SurfaceGeometryUnit& u = unit(c);
    DP[u.d] = q.w;
    DP[u.d + 1] = q.h;
    DP[u.d + 2] = q.azimuth;
    DP[u.d + 3] = q.tilt;
    DP[u.d + 4] = q.p1;
    DP[u.d + 5] = q.p2;
    // The decoy is 100 off, so a unit that reads the height component from the wrong place gives
    // vertices far outside every tolerance. For the bottom and the slabs the W entry must also be
    // overwritten by the unit's copy.
    DP[u.d + 6] = u.copiesHeight ? q.p3 : q.p3 + 100.0;
    W[u.p + 2] = u.copiesHeight ? q.p3 - 100.0 : q.p3;
    (u.thicknessInW ? W[u.thickness] : DP[u.thickness]) = q.t;
  }
  void run(int c) { korvel::surfaceGeometry(L, unit(c), DP.data(), W.data(), scratch.data(), &sd); }
  Vec vertex(int c, int m) const {
    const double* v = W.data() + L.geometryVertexW(c, m);
    return {v[0], v[1], v[2]};
  }
  // Compares the tops of the real, size and string stacks with their starts; a rotation that kept
  // a temporary would leave one of them higher.
  bool stacksAtBase() const {
    return sd.mcurrentMark->place.Realbuffer == sd.mbaseMark->place.Realbuffer &&
           sd.mcurrentMark->place.Sizebuffer == sd.mbaseMark->place.Sizebuffer && *sd.mstringmark == sd.mstringStart;
  }

  // The layout comes first because the constructor takes the array sizes from it.
  Layout L;
  std::vector<double> DP, W, scratch;
  StackData sd;
};

// One construction of every kind of the three-floor building.
std::vector<int> everyKind(const Layout& L) {
  // Six entries in the order bottom, door, wall, window, slab, roof. The random test picks from
  // them by trial number modulo 6, so its divisor must follow the length.
  return {0, 1, L.constructionNumberOfWall(2, 3), L.constructionNumberOfWindow(1), L.constructionNumberOfSlab(2),
          L.constructionNumberOfRoof()};
}

TEST_F(SurfaceGeometry, KnownPlacements) {
  // Rows may list fewer than eight vertices; the rest are zero-filled and skipped below. A NaN in
  // x skips the whole vertex.
  struct Case {
    const char* what;
    Placement q;
    Vec v[8];  // expected vertices, NaN components not checked
    double tolerance;
  };
  const double n = NAN;
  // In the flat row the half sizes 2 and 1.5 give vertex 1 = (1.5 - 2, -2.25 - 1.5, 0.75). Tilt 90
  // turns a local (x, y, z) into (x, z, -y), so (-1, -1.5, 0) becomes (-1, 0, 1.5); azimuth 90
  // then turns (x, y) into (y, -x), giving (0, 1, 1.5). In the placed row the inner depth is 2 -
  // 0.3 = 1.7, and y becomes 5 + 1.7 = 6.7.
  const Case cases[] = {
      {"flat", {1.5, -2.25, 0.75, 4.0, 3.0, 0.3, 0.0, 0.0},
       {{-0.5, -3.75, 0.75}, {n, n, n}, {3.5, -0.75, 0.75}, {n, n, n}, {-0.5, -3.75, 0.75 + (0.75 - 0.3)}},
       0.0},
      {"tilt 90", {0, 0, 0, 2.0, 3.0, 0.2, 90.0, 0.0}, {{-1, 0, 1.5}, {n, n, n}, {n, n, n}, {n, n, n}, {-1, -0.2, 1.5}},
       1e-15},
      {"tilt 90, azimuth 90", {0, 0, 0, 2.0, 3.0, 0.2, 90.0, 90.0}, {{0, 1, 1.5}}, 1e-15},
      {"tilt 90, azimuth 180", {0, 0, 0, 2.0, 3.0, 0.2, 90.0, 180.0}, {{1, 0, 1.5}}, 1e-15},
      {"tilt 90, azimuth 90, 4 by 3", {0, 0, 0, 4.0, 3.0, 0.2, 90.0, 90.0}, {{0, 2, 1.5}}, 1e-15},
      {"tilt 90, placed",
       {10, 5, 2, 4.0, 3.0, 0.3, 90.0, 0.0},
       {{8, 5, 3.5}, {12, 5, 3.5}, {12, 5, 0.5}, {8, 5, 0.5}, {8, 6.7, 3.5}},
       1e-14},
  };
  for (int c : everyKind(L))
    for (const Case& k : cases) {
      place(c, k.q);
      run(c);
      for (int m = 1; m <= 8; ++m) {
        const Vec e = k.v[m - 1];
        // Vertex 1 is exempt from the zero test because every row lists it. For the others an
        // all-zero entry means not listed, so a row cannot expect one of them at the origin.
        if (isnan(e.x) || (m > 1 && e.x == 0 && e.y == 0 && e.z == 0)) continue;
        const Vec v = vertex(c, m);
        EXPECT_NEAR(v.x, e.x, k.tolerance) << k.what << ", " << unit(c).name << ", vertex " << m;
        EXPECT_NEAR(v.y, e.y, k.tolerance) << k.what << ", " << unit(c).name << ", vertex " << m;
        EXPECT_NEAR(v.z, e.z, k.tolerance) << k.what << ", " << unit(c).name << ", vertex " << m;
      }
      // Holds for both groups: the bottom and the slabs have replaced the decoy, the others have
      // left their input as it was.
      EXPECT_EQ(W[unit(c).p + 2], k.q.p3) << unit(c).name;
    }
}

// The faces are rectangles of the construction's width and height, the
// inner one displaced along the turned z axis by p3 - thickness and
// traversed the other way round.
TEST_F(SurfaceGeometry, RandomPlacements) {
  // The fixed seed repeats the same placements from run to run, so a trial number in a failure
  // message can be reproduced.
  std::mt19937 rng(20261219);
  std::uniform_real_distribution<double> pos(-20.0, 20.0), size(0.1, 12.0), thick(0.01, 0.6), angle(-360.0, 360.0);
  for (int trial = 0; trial < 200; ++trial) {
    const int c = everyKind(L)[size_t(trial % 6)];
    // A braced list evaluates its elements from left to right, so the draws are taken in the order
    // of the fields.
    const Placement q{pos(rng), pos(rng), pos(rng), size(rng), size(rng), thick(rng), angle(rng), angle(rng)};
    place(c, q);
    run(c);
    // Entry 0 stays unused so that the indices are the vertex numbers.
    Vec v[9];
    for (int m = 1; m <= 8; ++m) v[m] = vertex(c, m);
    // Rounding errors grow with the coordinates, so the tolerance does too: with width and height
    // 12 it is 6.4e-11.
    const double eps = 1e-12 * (40.0 + q.w + q.h);
    EXPECT_NEAR(norm(v[2] - v[1]), q.w, eps) << trial;
    EXPECT_NEAR(norm(v[4] - v[1]), q.h, eps) << trial;
    // A dot product of two edges carries their lengths, hence the extra factor.
    EXPECT_NEAR(dot(v[2] - v[1], v[4] - v[1]), 0.0, eps * (q.w + q.h)) << trial;
    // The cross product of the two perpendicular edges has length w * h, so the division leaves a
    // unit vector.
    const Vec normal = scaled(cross(v[2] - v[1], v[4] - v[1]), 1.0 / (q.w * q.h));
    // the turned z axis: Rz(-azimuth) Rx(-tilt) (0, 0, 1)
    const double a = -q.tilt * M_PI / 180.0, b = -q.azimuth * M_PI / 180.0;
    // The turn about x takes (0, 0, 1) to (0, -sin a, cos a), and the turn about z spreads the
    // second component over x and y. Tilt 90 with azimuth 0 gives (0, 1, 0).
    const Vec z{sin(b) * sin(a), -cos(b) * sin(a), cos(a)};
    EXPECT_NEAR(norm(normal - z), 0.0, 1e-12) << trial;
    for (int m : {3, 4}) EXPECT_NEAR(dot(v[m] - v[1], normal), 0.0, eps) << trial << " outer planar";
    for (int m : {6, 7, 8}) EXPECT_NEAR(dot(v[m] - v[5], normal), 0.0, eps) << trial << " inner planar";
    // The inner face is displaced by p3 - t from the outer one, not by the thickness alone, and
    // the sign of that difference decides the side.
    const Vec shift = scaled(z, q.p3 - q.t);
    for (int m = 5; m <= 8; ++m) {
      // Inner vertices 5, 6, 7 and 8 face outer vertices 1, 4, 3 and 2.
      const int outer = m == 5 ? 1 : m == 6 ? 4 : m == 7 ? 3 : 2;
      EXPECT_NEAR(norm((v[m] - v[outer]) - shift), 0.0, eps) << trial << " vertex " << m;
    }
    // From vertex 5 the next vertex lies along the height and vertex 8 along the width, the
    // reverse of the outer face, so the product points against the normal.
    const Vec inner = cross(v[6] - v[5], v[8] - v[5]);
    EXPECT_LT(dot(inner, normal), 0.0) << trial << " inner face reversed";
  }
}

// The unit writes its position copies, its vertices and its layers'
// dimensions, nothing else; the scratch entries it uses are its own.
TEST_F(SurfaceGeometry, WritesOnlyItsEntries) {
  for (int c : everyKind(L)) {
    // The value -7 marks untouched entries in both arrays.
    std::fill(W.begin(), W.end(), -7.0);
    std::fill(scratch.begin(), scratch.end(), -7.0);
    // The fill has overwritten the axes, so they are set again before the unit runs.
    SetUp();
    place(c, {1, 2, 3, 4.5, 2.5, 0.3, 30.0, 60.0});
    // The copy is taken after placing, so that the inputs do not count as writes of the unit.
    const std::vector<double> before = W;
    run(c);
    const SurfaceGeometryUnit& u = unit(c);
    // The third component is allowed for every kind, although only the bottom and the slabs write
    // it.
    std::set<int> expected = {u.p, u.p + 1, u.p + 2};
    for (int m = 1; m <= 8; ++m)
      for (int j = 0; j < 3; ++j) expected.insert(L.geometryVertexW(c, m) + j);
    int pairs = 0;
    for (int i = 1; i <= u.layers; ++i, ++pairs) {
      const int y = L.geometryLayerW(c, i);
      EXPECT_EQ(W[y], 4.5) << u.name << " layer " << i;
      EXPECT_EQ(W[y + 1], 2.5) << u.name << " layer " << i;
      expected.insert(y);
      expected.insert(y + 1);
    }
    // The count guards the loop above: a descriptor with too few layers would otherwise pass with
    // fewer comparisons.
    EXPECT_EQ(pairs, u.kind == ConstructionKind::Door ? 1 : u.kind == ConstructionKind::Roof ? 4
                     : u.kind == ConstructionKind::Window ? 0 : 5);
    for (int i = 0; i < L.nw(); ++i)
      if (W[i] != before[i]) {
        EXPECT_TRUE(expected.count(i)) << u.name << ": W[" << i << "]";
      }
    auto own = [&](int i) {
      // The axes lie in the bottom's block and were set before the run, so they differ from -7 for
      // the other kinds as well and have to be allowed.
      const bool axis = (i >= L.geometryTiltAxisScratch() && i < L.geometryTiltAxisScratch() + 3) ||
                        (i >= L.geometryAzimuthAxisScratch() && i < L.geometryAzimuthAxisScratch() + 3);
      return axis || (i >= u.s && i < u.s + L.geometryScratchCount(c));
    };
    for (int i = 0; i < L.nScratchReal(); ++i)
      if (scratch[i] != -7.0) {
        EXPECT_TRUE(own(i)) << u.name << ": scratch " << i;
      }
  }
}

// The bottom's first vertex copies the two axes; every later unit reads
// them.
TEST_F(SurfaceGeometry, BottomCopiesTheAxes) {
  const int tilt = L.geometryTiltAxisScratch(), azimuth = L.geometryAzimuthAxisScratch();
  // Clears the axes set for each test, so that the values found below can come only from the
  // vertex call.
  for (int j = 0; j < 3; ++j) scratch[tilt + j] = scratch[azimuth + j] = 0.0;
  place(0, {0, 0, 0, 2.0, 3.0, 0.2, 90.0, 90.0});
  korvel::geometryPosition(unit(0), DP.data(), W.data());
  korvel::geometryVertex(L, unit(0), 1, DP.data(), W.data(), scratch.data(), &sd);
  EXPECT_EQ(std::vector<double>(scratch.begin() + tilt, scratch.begin() + tilt + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(scratch.begin() + azimuth, scratch.begin() + azimuth + 3),
            (std::vector<double>{0, 0, 0.1}));
  // With tilt and azimuth 90 half the width of 2 ends up in y, which shows that the fresh axes
  // served this same vertex's rotations.
  EXPECT_NEAR(vertex(0, 1).y, 1.0, 1e-15);
}

// Every vertex leaves the temporary stacks at their base and the call
// context cleared; the steps run one at a time give the whole unit's
// results bit for bit.
TEST_F(SurfaceGeometry, StepsAndStacks) {
  const int c = L.constructionNumberOfWall(3, 2);
  place(c, {3, -1, 2, 5.0, 2.5, 0.343, 75.0, 212.0});
  run(c);
  const std::vector<double> whole = W, wholeScratch = scratch;
  std::fill(W.begin(), W.end(), 0.0);
  // Zeroing W also removed two inputs, the height component and the wall's thickness, so the
  // construction is placed again.
  place(c, {3, -1, 2, 5.0, 2.5, 0.343, 75.0, 212.0});
  // The order of the steps is position copies, vertices 1 to 8, then layers.
  korvel::geometryPosition(unit(c), DP.data(), W.data());
  for (int m = 1; m <= 8; ++m) {
    korvel::geometryVertex(L, unit(c), m, DP.data(), W.data(), scratch.data(), &sd);
    // Checked after each vertex and not just at the end, so a leftover is traced to the call that
    // made it.
    EXPECT_TRUE(stacksAtBase()) << m;
    EXPECT_EQ(*sd.mcallNameTop, nullptr) << m;
    EXPECT_EQ(*sd.mcallFlag, 0) << m;
  }
  korvel::geometryLayers(unit(c), DP.data(), W.data());
  // The comparison covers all of W, so it also shows that neither way of running writes elsewhere.
  EXPECT_EQ(memcmp(W.data(), whole.data(), W.size() * sizeof(double)), 0);
  EXPECT_EQ(memcmp(scratch.data(), wholeScratch.data(), scratch.size() * sizeof(double)), 0);
}

// A zero axis fails inside the first rotation: the rotation's name above
// the vertex's first text; what the unit wrote before stays.
TEST_F(SurfaceGeometry, ZeroAxisStopsInTheRotation) {
  const int c = L.constructionNumberOfWall(2, 1);
  place(c, {1, 1, 1, 2.0, 3.0, 0.2, 10.0, 20.0});
  korvel::geometryPosition(unit(c), DP.data(), W.data());
  // Two vertices succeed first, to show that a later error leaves their results in place.
  for (int m = 1; m <= 2; ++m) korvel::geometryVertex(L, unit(c), m, DP.data(), W.data(), scratch.data(), &sd);
  const Vec v2 = vertex(c, 2);
  // With all three components zero the axis has no length, and dividing its first component by
  // that length gives the 0 / 0 in the message.
  for (int j = 0; j < 3; ++j) scratch[L.geometryTiltAxisScratch() + j] = 0.0;
  const int dest = L.geometryVertexW(c, 3);
  // The marker shows that the failing vertex never reaches its destination in W.
  W[dest] = -5.0;
  EXPECT_TRUE(qtest::raises(
      [&] { korvel::geometryVertex(L, unit(c), 3, DP.data(), W.data(), scratch.data(), &sd); }));
  // The error leaves the rotation before its marks are released, so they are popped here.
  QINJPopAllMarks(&sd);
  const auto t = qtest::sinkTexts();
  EXPECT_TRUE(qtest::sinkHas("division by zero: (axis[1]) / (x) = (0) / (0)")) << qtest::sinkText();
  const auto stack = std::find(t.begin(), t.end(), "The stack of functions is:");
  ASSERT_NE(stack, t.end()) << qtest::sinkText();
  // The two lines after the heading are read next, so the log must be known to hold them.
  ASSERT_GE(t.end() - stack, 3);
  // The innermost call comes first; text 1 below it tells that the tilt rotation failed, not the
  // azimuth rotation.
  EXPECT_EQ(*(stack + 1), "BuildingSystems.Buildings.Geometries.Functions.rotateVector");
  EXPECT_EQ(*(stack + 2), korvel::geometryCallText(L, c, 3, 1));
  EXPECT_EQ(W[dest], -5.0);
  EXPECT_EQ(vertex(c, 2).x, v2.x);
  // Vertex 3 has its local x at plus half the width, 0.5 * 2 = 1. It is stored before the rotation
  // starts and so survives the error.
  EXPECT_EQ(scratch[L.geometryVertexScratch(c, 3)], 1.0 * 0.5 * 2.0) << "the local vector is kept";
}

// ---- texts -----------------------------------------------------------------------------

std::string whole(const SurfaceGeometryUnit& u, int m, int which) {
  // Gives the uncut text for comparison with the stored one; the returned length must match the
  // string, so the buffer has to hold every text in full.
  char t[1024];
  const int n = korvel::geometryText(u, m, which, t, sizeof t);
  EXPECT_EQ(n, int(strlen(t)));
  return t;
}

TEST(GeometryTexts, PrintedTexts) {
  const Layout L(10);
  // Text 1 is the rotation by the tilt about x. The factor is minus pi / 180, which turns degrees
  // into radians and reverses the sense.
  EXPECT_STREQ(korvel::geometryCallText(L, 0, 1, 1),
               "BuildingSystems.Buildings.Geometries.Functions.rotateVector({(-0.5)*building.bottom.width_internal, "
               "(-0.5)*building.bottom.height_internal, 0.0}, {1.0, 0.0, 0.0}, "
               "(-0.017453292519943295)*building.bottom.angleDegTil_internal)");
  // Text 2 is the rotation by the azimuth, with the whole of text 1 nested as its first argument.
  EXPECT_STREQ(korvel::geometryCallText(L, 0, 1, 2),
               "BuildingSystems.Buildings.Geometries.Functions.rotateVector(BuildingSystems.Buildings.Geometries."
               "Functions.rotateVector({(-0.5)*building.bottom.width_internal, (-0.5)*building.bottom.height_internal, "
               "0.0}, {1.0, 0.0, 0.0}, (-0.017453292519943295)*building.bottom.angleDegTil_internal), {0.0, 0.0, 0.1}, "
               "(-0.017453292519943295)*building.bottom.angleDegAzi_internal)");
  // From vertex 5 on the third local component is the position's third component less the
  // thickness, instead of 0.0.
  EXPECT_STREQ(korvel::geometryCallText(L, 0, 5, 1),
               "BuildingSystems.Buildings.Geometries.Functions.rotateVector({(-0.5)*building.bottom.width_internal, "
               "(-0.5)*building.bottom.height_internal, building.bottom.position_internal[3]-building.bottom."
               "thickness}, {1.0, 0.0, 0.0}, (-0.017453292519943295)*building.bottom.angleDegTil_internal)");
  EXPECT_STREQ(korvel::geometryCallText(L, 0, 5, 2),
               "BuildingSystems.Buildings.Geometries.Functions.rotateVector(BuildingSystems.Buildings.Geometries."
               "Functions.rotateVector({(-0.5)*building.bottom.width_internal, (-0.5)*building.bottom.height_internal, "
               "building.bottom.position_internal[3]-building.bottom.thickness}, {1.0, 0.0, 0.0}, "
               "(-0.017453292519943295)*building.bottom.angleDegTil_internal), {0.0, 0.0, 0.1}, "
               "(-0.017453292519943295)*building.bo...");
  const int w29 = L.constructionNumberOfWall(9, 2);
  EXPECT_STREQ(korvel::geometryCallText(L, w29, 1, 1),
               "BuildingSystems.Buildings.Geometries.Functions.rotateVector({(-0.5)*building.wall_2_floor_9."
               "width_internal, (-0.5)*building.wall_2_floor_9.height_internal, 0.0}, {1.0, 0.0, 0.0}, "
               "(-0.017453292519943295)*building.wall_2_floor_9.angleDegTil_internal)");
  EXPECT_STREQ(korvel::geometryCallText(L, w29, 1, 2),
               "BuildingSystems.Buildings.Geometries.Functions.rotateVector(BuildingSystems.Buildings.Geometries."
               "Functions.rotateVector({(-0.5)*building.wall_2_floor_9.width_internal, (-0.5)*building.wall_2_floor_9."
               "height_internal, 0.0}, {1.0, 0.0, 0.0}, (-0.017453292519943295)*building.wall_2_floor_9."
               "angleDegTil_internal), {0.0, 0.0, 0.1}, (-0.017453292519943295)*building.wall_2_floor_9."
               "angleDegAzi_internal)");
  // A cut text keeps 397 characters and ends in three dots, 400 in all.
  const std::string t5 = korvel::geometryCallText(L, w29, 5, 2);
  EXPECT_EQ(t5.size(), 400u);
  EXPECT_EQ(t5.substr(t5.size() - 15), "{0.0, 0.0, 0...");
  EXPECT_EQ(t5.substr(0, 397), whole(korvel::surfaceGeometries(L).unit[w29], 5, 2).substr(0, 397));
  // the local signs of the other vertices and the window's thickness
  EXPECT_NE(std::string(korvel::geometryCallText(L, w29, 7, 1))
                .find("{0.5*building.wall_2_floor_9.width_internal, 0.5*building.wall_2_floor_9.height_internal, "
                      "building.wall_2_floor_9.position_internal[3]-building.wall_2_floor_9.thickness}"),
            std::string::npos);
  // The window's text names its thickness like any other construction's, although the value is a
  // parameter and not a W entry. Vertex 8 has the signs of vertex 2, which it faces.
  EXPECT_NE(std::string(korvel::geometryCallText(L, L.constructionNumberOfWindow(3), 8, 1))
                .find("{0.5*building.window_floor_3.width_internal, (-0.5)*building.window_floor_3.height_internal, "
                      "building.window_floor_3.position_internal[3]-building.window_floor_3.thickness}"),
            std::string::npos);
  EXPECT_NE(std::string(korvel::geometryCallText(L, L.constructionNumberOfRoof(), 4, 2))
                .find("{(-0.5)*building.roof.width_internal, 0.5*building.roof.height_internal, 0.0}"),
            std::string::npos);
}

// No first text reaches the limit; every inner second text is cut; the
// outer ones stand whole, vertex 1 of the floor-10 walls and window at
// exactly 400 characters.
TEST(GeometryTexts, LengthsAndCuts) {
  // Ten floors are included because the two-digit floor number gives the longest names.
  for (int N : {10, 9, 3, 1}) {
    const Layout L(N);
    const korvel::SurfaceGeometryList& list = korvel::surfaceGeometries(L);
    for (int c = 0; c < list.n; ++c)
      for (int m = 1; m <= 8; ++m) {
        const SurfaceGeometryUnit& u = list.unit[c];
        const std::string t1 = whole(u, m, 1), t2 = whole(u, m, 2);
        EXPECT_LT(t1.size(), 400u) << u.name << " " << m;
        EXPECT_EQ(korvel::geometryCallText(L, c, m, 1), t1);
        const std::string stored = korvel::geometryCallText(L, c, m, 2);
        if (m > 4) {
          EXPECT_GT(t2.size(), 400u) << u.name << " " << m;
          EXPECT_EQ(stored, t2.substr(0, 397) + "...");
        } else {
          EXPECT_LE(t2.size(), 400u) << u.name << " " << m;
          EXPECT_EQ(stored, t2);
          // The name occurs four times in an outer second text, so one character less takes away
          // four: 396 for wall_1_floor_9. Each positive sign saves three more by dropping the
          // minus and its brackets, so only vertex 1, with two negative signs, reaches 400.
          EXPECT_EQ(t2.size() == 400u, m == 1 && strlen(u.name) == 15) << u.name << " " << m;
        }
      }
  }
  const Layout L(10);
  const std::string t = korvel::geometryCallText(L, L.constructionNumberOfWall(10, 1), 1, 2);
  // Exactly 400 characters still fit, so the text ends in its own closing bracket and not in dots.
  EXPECT_EQ(t.size(), 400u);
  EXPECT_EQ(t.substr(t.size() - 22), ".angleDegAzi_internal)");
}

}  // namespace
