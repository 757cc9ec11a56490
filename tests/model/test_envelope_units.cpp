// Parameter units of the zone air and the envelope over the start-value
// table of each floor count: bit-exact results, independent checks of the
// resistances and capacities, and the texts of the guarded reciprocals.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "envelope_units.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"
#include "start/start_table.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;

// The start values of one floor count and the scratch area of the units.
struct Model {
  // Each vector is sized from the layout and zeroed before the start values go in, so an entry the
  // start table does not set reads as 0.
  explicit Model(int floors) : L(floors) {
    X.assign(L.nx(), 0.0);
    DP.assign(L.np(), 0.0);
    W.assign(L.nw(), 0.0);
    scratch.assign(L.nScratchReal(), 0.0);
    // Just X, DP and W are handed over. The units called in this file take no other model arrays,
    // so the remaining pointers stay null.
    korvel::StartArrays a{X.data(), nullptr, DP.data(), nullptr, nullptr, W.data(), nullptr, nullptr};
    korvel::storeStartValues(L, a);
  }
  // Zones count from 1 and constructions from 0, and constructionsEnd comes after the last
  // construction. A second call recomputes from the current DP, which is how the tests apply a
  // changed parameter. A raised error leaves the pass at once, so the units after it keep their
  // old results.
  void parameters() {
    for (int k = 1; k <= L.N; ++k) korvel::zoneAirParameters(L, k, DP.data(), W.data(), scratch.data());
    for (int c = 0; c < L.nConstructions(); ++c) construction(c);
    korvel::constructionsEnd(L, DP.data(), W.data());
  }
  // Runs one construction alone, so a test can reach a later construction although an earlier one
  // would stop the full pass.
  void construction(int c) { korvel::constructionParameters(L, c, DP.data(), W.data(), scratch.data()); }
  // Copies from W to X, so parameters() has to run first: it puts the start temperatures of DP
  // into the layer records in W.
  void initialStates() {
    for (int c = 0; c < L.nConstructions(); ++c) korvel::initialConstructionTemperatures(L, c, W.data(), X.data());
  }
  // The position of U inside a construction's block depends on the kind, so the offset comes from
  // the shape and not from a constant.
  double u(int c) const {
    return W[L.constructionW(c) + Layout::constructionShape(L.constructionKind(c)).u];
  }
  Layout L;
  std::vector<double> X, DP, W, scratch;
};

// The message line of the last raised error.
std::string errorMessage() {
  // The message is the second captured text. With fewer than two texts the result is empty, so a
  // comparison fails instead of reading past the end. The sink must be cleared before each
  // expected error, or an older text sits at index 1.
  auto lines = qtest::sinkTexts();
  return lines.size() >= 2 ? lines[1] : std::string();
}

// There is no 2 in the list, and no test in this file builds a two-floor layout.
const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

TEST(ZoneAirUnit, StartValuesTenFloors) {
  Model m(10);
  m.parameters();
  // Literal indices pin the ten-floor layout itself. The loop below goes through the Layout
  // accessors, which alone would not notice if the accessors and the units moved together.
  EXPECT_EQ(m.W[808], 30.0);
  EXPECT_EQ(m.W[809], 3.0);
  EXPECT_EQ(m.W[1302], 0.01);
  EXPECT_EQ(m.W[1370], 1e-05);
  EXPECT_EQ(m.W[1372], 1.2);
  EXPECT_EQ(m.W[1406], 1.2);
  EXPECT_EQ(m.W[1396], 30.0);
  EXPECT_EQ(m.W[1414], 20587.2325);
  // every zone stores the same values at its own entries
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(m.W[m.L.zoneAirAnchorW(k, 110)], 20587.2325) << k;
    EXPECT_EQ(m.W[m.L.zoneAirAnchorW(k, 57)], 0.995) << k;
    // Each inner surface has 16 entries. The index picks entry 1 of the last surface, which shows
    // that the unit's surface loop runs to its end.
    EXPECT_EQ(m.W[m.L.zoneAirSurfaceW(k) + 16 * (m.L.zoneInnerSurfaces(k) - 1) + 1], 1.0) << k;
    EXPECT_EQ(m.scratch[k - 1], 0.1) << k;
  }
}

// The checked entries follow 300 / floors and 0.1 / floors: nine floors give 33.33 and 0.0111,
// three give 100 and 0.0333, one gives 300 and 0.1.
TEST(ZoneAirUnit, VolumeShareByFloorCount) {
  Model nine(9), three(3), one(1);
  nine.parameters();
  three.parameters();
  one.parameters();
  EXPECT_EQ(nine.W[733], 33.333333333333336);
  EXPECT_EQ(nine.W[1227], 0.011111111111111112);
  EXPECT_EQ(three.W[283], 100.0);
  EXPECT_EQ(three.W[777], 0.03333333333333333);
  EXPECT_EQ(one.W[133], 300.0);
  EXPECT_EQ(one.W[134], 3.0);
  // One rounding step below 0.1. The comparison is exact, so reordering the unit's arithmetic can
  // fail here even if the formula stays equivalent.
  EXPECT_EQ(one.W[626], 0.09999999999999999);
  EXPECT_EQ(one.W[738], 20587.2325);
}

TEST(ZoneAirUnit, EnthalpyAndThresholdEdges) {
  Model m(3);
  const int d = m.L.zoneAirDp(2);
  m.DP[d + 22] = -0.2;  // the threshold takes the absolute value
  // Without humidity the water term drops out and the enthalpy is 1006 * 20 = 20120. The second
  // half of the test does the reverse: at 273.15 the temperature difference is 0 and only
  // 2501014.5 * 0.01 = 25010.145 is left. Together they check the two terms separately.
  m.DP[d + 8] = 0.0;    // dry air
  m.DP[d + 7] = 293.15;
  m.parameters();
  EXPECT_EQ(m.W[m.L.zoneAirAnchorW(2, 66)], 0.2 * 0.0001);
  EXPECT_EQ(m.W[m.L.zoneAirAnchorW(2, 110)], 1006.0 * (293.15 - 273.15));
  m.DP[d + 8] = 0.01;
  m.DP[d + 7] = 273.15;
  m.parameters();
  EXPECT_EQ(m.W[m.L.zoneAirAnchorW(2, 110)], 2501014.5 * 0.01);
}

TEST(ConstructionUnit, UValuesAndTotalsEveryFloorCount) {
  for (int floors : kFloors) {
    Model m(floors);
    const Layout& L = m.L;
    m.parameters();
    for (int c = 0; c < L.nConstructions(); ++c) {
      double u = 0.0;
      switch (L.constructionKind(c)) {
        case ConstructionKind::Wall: u = 0.24682088857616985; break;
        case ConstructionKind::Bottom: u = 0.414097423908351; break;
        case ConstructionKind::Slab: u = 2.457353014118135; break;
        case ConstructionKind::Roof: u = 2.49339508426941; break;
        case ConstructionKind::Door: u = 2.495169159274017; break;
        // This continue belongs to the loop over c, so a window skips the U comparison below.
        // Windows are covered by their area further down.
        case ConstructionKind::Window: continue;
      }
      EXPECT_EQ(m.u(c), u) << floors << " floors, construction " << c;
    }
    const struct {
      ConstructionKind kind;
      double total;
    } totals[] = {{ConstructionKind::Wall, 0.343}, {ConstructionKind::Bottom, 0.33}, {ConstructionKind::Slab, 0.263},
                  {ConstructionKind::Roof, 0.253}, {ConstructionKind::Door, 0.03}};
    for (const auto& t : totals) EXPECT_EQ(m.W[L.typeTotalW(t.kind)], t.total) << floors << " floors";
    for (int f = 1; f <= floors; ++f) EXPECT_EQ(m.W[L.windowAreaW(f)], 1.62) << floors << " floors";
    for (int k = 1; k <= floors; ++k) {
      EXPECT_EQ(m.W[L.circuitDtNominalW(k)], 20.0) << floors;
      EXPECT_EQ(m.W[L.circuitSupplyW(k)], 363.15) << floors;
    }
  }
  Model t(10);
  t.parameters();
  // The same results once more at literal ten-floor indices, so a moved block shows up even when
  // the accessors move with it.
  EXPECT_EQ(t.W[6573], 0.24682088857616985);
  EXPECT_EQ(t.W[6305], 0.414097423908351);
  EXPECT_EQ(t.W[7424], 2.457353014118135);
  EXPECT_EQ(t.W[16775], 2.49339508426941);
  EXPECT_EQ(t.W[6472], 2.495169159274017);
  EXPECT_EQ(t.W[7257], 1.62);
  EXPECT_EQ(t.W[17261], 20.0);
  EXPECT_EQ(t.W[17280], 363.15);
}

// 1/U is the sum of the film and layer resistances; the records carry the
// thicknesses and start temperatures.
TEST(ConstructionUnit, ResistanceIsTheSumOfItsParts) {
  for (int floors : {10, 3, 1}) {
    Model m(floors);
    const Layout& L = m.L;
    m.parameters();
    for (int c = 0; c < L.nConstructions(); ++c) {
      const ConstructionKind kind = L.constructionKind(c);
      if (kind == ConstructionKind::Window) continue;
      const int b = L.constructionW(c);
      const auto sh = Layout::constructionShape(kind);
      // The reference sum uses long double so that, where that type is wider than double, its own
      // rounding stays well below the tolerance of the comparison.
      long double r = 1.0L / m.W[b + sh.alphaIns] + 1.0L / m.W[b + sh.alphaAmb];
      long double total = 0.0L;
      for (int i = 0; i < L.constructionLayersOf(c); ++i) {
        const double d = m.DP[L.typeThicknessDp(kind) + i];
        // Conductivities lie four entries apart, one group per layer. The index i counts from 0
        // here, while layerRecordW counts layers from 1, hence the i + 1 below.
        r += (long double)d / m.W[b + sh.lambda + 4 * i];
        total += d;
        EXPECT_EQ(m.W[L.layerRecordW(c, i + 1)], d);
        EXPECT_EQ(m.W[L.layerRecordW(c, i + 1) + 4], m.DP[L.constructionTemperatureDp(c) + i]);
        // A thickness lives in three places: the type's parameter in DP, the layer record and this
        // copy in the construction block. A change in DP has to reach both places in W.
        EXPECT_EQ(m.W[b + sh.thicknessCopy + i], d);
      }
      // The tolerance is relative and only a few rounding steps wide, since the unit adds the same
      // terms in double and possibly in another order.
      EXPECT_NEAR(1.0 / m.u(c), double(r), 1e-15 * double(r)) << floors << " floors, construction " << c;
      EXPECT_NEAR(m.W[b], double(total), 1e-15) << floors << " floors, construction " << c;
      EXPECT_EQ(m.W[b + sh.secondTotal], m.W[L.typeTotalW(kind)]);
      // the unit's scratch run: 1/alphaIns first, R and U last
      const int n = kind == ConstructionKind::Door ? 5 : kind == ConstructionKind::Roof ? 11 : 12;
      const double* k = m.scratch.data() + L.constructionScratch(c);
      EXPECT_EQ(k[0], 1.0 / m.W[b + sh.alphaIns]);
      EXPECT_EQ(k[n - 1], m.u(c));
      // A reciprocal of a reciprocal does not return the exact start value for every double. It
      // does for these resistances, so other start values could need a tolerance here.
      EXPECT_EQ(k[n - 2], 1.0 / m.u(c));
    }
  }
}

TEST(ConstructionUnit, ThickerLayerLowersU) {
  Model m(3);
  m.parameters();
  // Construction numbers of the three-floor model, in the same order as kinds below: wall, bottom,
  // slab, roof, door. The arrays before and after are compared by position, so the three lists
  // must stay in step.
  const double before[] = {m.u(2), m.u(0), m.u(7), m.u(19), m.u(1)};
  const ConstructionKind kinds[] = {ConstructionKind::Wall, ConstructionKind::Bottom, ConstructionKind::Slab,
                                    ConstructionKind::Roof, ConstructionKind::Door};
  // Doubles the first layer of each type. For the door, which has one layer, 0.03 becomes 0.06, R
  // grows from 0.4008 to 0.6315 and U falls from 2.495 to 1.583.
  for (ConstructionKind k : kinds) m.DP[m.L.typeThicknessDp(k)] *= 2.0;
  m.parameters();
  const double after[] = {m.u(2), m.u(0), m.u(7), m.u(19), m.u(1)};
  for (int i = 0; i < 5; ++i) EXPECT_LT(after[i], before[i]) << i;
}

TEST(ConstructionUnit, ThicknessChangeReachesEveryWall) {
  Model m(10);
  m.parameters();
  // This parameter is the first layer shared by all walls. The total grows from 0.343 to 0.356, so
  // the layer was 0.013 before.
  m.DP[m.L.thicknessDp()] = 0.026;
  m.parameters();
  for (int c = 0; c < m.L.nConstructions(); ++c) {
    if (m.L.constructionKind(c) != ConstructionKind::Wall) continue;
    const int b = m.L.constructionW(c);
    EXPECT_EQ(m.u(c), 0.24420893437500713) << c;
    EXPECT_EQ(m.W[b], 0.35600000000000004) << c;
    // Entry 13 of the block holds the total a second time and has to follow the change as well.
    EXPECT_EQ(m.W[b + 13], 0.35600000000000004) << c;
    EXPECT_EQ(m.W[m.L.layerRecordW(c, 1)], 0.026) << c;
  }
  EXPECT_EQ(m.W[16871], 0.35600000000000004);

  Model o(1);
  o.parameters();
  // In the one-floor model this entry is a roof layer: the roof total goes from 0.253 to 0.266 and
  // its U from 2.493 to 2.250, while the slab type keeps 0.263.
  o.DP[265] = 0.026;
  o.parameters();
  EXPECT_EQ(o.W[1925], 2.250260876588948);
  EXPECT_EQ(o.W[1894], 0.266);
  EXPECT_EQ(o.W[2067], 0.266);
  EXPECT_EQ(o.W[2065], 0.263);  // the slab type's total, after the roof
}

TEST(ConstructionUnit, DoorResistanceOrder) {
  Model m(3);
  m.parameters();
  // The sum starts with the layer, as thickness times the reciprocal of the conductivity, and then
  // adds the two films: 0.2308 + 0.1300 + 0.0400 = 0.4008. The exact comparison holds for this
  // order, which differs from the order in the error text, where alphaIns comes first.
  const double R = 0.03 * (1.0 / 0.13) + 1.0 / 7.692 + 1.0 / 25.0;
  EXPECT_EQ(m.u(1), 1.0 / R);
}

class ConstructionErrors : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
};

// A zero conductivity stops the pass: the constructions before it carry the
// new thickness, the ones after it the old values.
TEST_F(ConstructionErrors, ZeroConductivityStopsThePass) {
  Model m(10);
  m.parameters();
  const int c = m.L.constructionNumberOfWall(4, 3);
  const int b = m.L.constructionW(c);
  // The conductivity is changed in W after a first pass, because parameters() reads it there and
  // does not restore it. The offset of 4 selects the second layer, reported as material[2].
  m.W[b + Layout::constructionShape(ConstructionKind::Wall).lambda + 4] = 0.0;
  m.DP[m.L.thicknessDp()] = 0.026;
  EXPECT_TRUE(qtest::raises([&] { m.parameters(); }));
  EXPECT_EQ(errorMessage(),
            "\nModel error - division by zero: (1.0) / "
            "(building.wall_3_floor_4.constructionData.material[2].lambda) = (1) / (0)\n");
  // 0.24421 marks a wall computed with the new thickness and 0.24682 one that was not reached. The
  // accessor takes the floor first and then the wall, while the name in the message has the wall
  // first.
  EXPECT_EQ(m.u(m.L.constructionNumberOfWall(4, 2)), 0.24420893437500713);
  EXPECT_EQ(m.u(m.L.constructionNumberOfWall(4, 4)), 0.24682088857616985);
  EXPECT_EQ(m.W[m.L.constructionW(m.L.constructionNumberOfWall(5, 1))], 0.343);
}

// A zero resistance reports the formula text: cut for five layers, whole for
// the door.
TEST_F(ConstructionErrors, ResistanceTexts) {
  Model m(3);
  const double inf = INFINITY;
  for (int c : {0, 1}) {
    const ConstructionKind kind = m.L.constructionKind(c);
    const int b = m.L.constructionW(c);
    const auto sh = Layout::constructionShape(kind);
    // An infinite film coefficient passes its own guard, since it is not zero, and contributes 1 /
    // inf = 0. With zero thicknesses the whole sum is exactly 0, so the reciprocal of the
    // resistance is the division that raises.
    m.W[b + sh.alphaIns] = inf;
    m.W[b + sh.alphaAmb] = inf;
    for (int i = 0; i < m.L.constructionLayersOf(c); ++i) m.DP[m.L.typeThicknessDp(kind) + i] = 0.0;
  }
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { m.construction(0); }));
  const std::string bottom =
      "1.0/building.bottom.alphaIns+building.bottom.constructionData.thickness[1]/"
      "building.bottom.constructionData.material[1].lambda+building.bottom.constructionData.thickness[2]/"
      "building.bottom.constructionData.material[2].lambda+building.bottom.constructionData.thickness[3]/"
      "building.bottom.constructionData.material[3].lambda+building.bottom.constructionData.thickness[4]/"
      "building.bottom.construction...";
  // The limit is 400 characters including the three dots. Checking the literal first tells a
  // mistake in the expected text apart from a change in the cut.
  ASSERT_EQ(bottom.size(), 400u);
  EXPECT_EQ(errorMessage(), "\nModel error - division by zero: (1.0) / (" + bottom + ") = (1) / (0)\n");
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { m.construction(1); }));
  EXPECT_EQ(errorMessage(),
            "\nModel error - division by zero: (1.0) / (1.0/building.door.alphaIns+building.door.constructionData."
            "thickness[1]/building.door.constructionData.material[1].lambda+1.0/building.door.alphaAmb) = (1) / "
            "(0)\n");
}

TEST_F(ConstructionErrors, FilmCoefficientTexts) {
  Model m(3);
  const int roof = m.L.constructionNumberOfRoof();
  // Negative zero compares equal to zero, so the guard raises, and the message keeps the sign as
  // (-0).
  m.W[m.L.constructionW(roof) + Layout::constructionShape(ConstructionKind::Roof).alphaAmb] = -0.0;
  EXPECT_TRUE(qtest::raises([&] { m.parameters(); }));
  EXPECT_EQ(errorMessage(), "\nModel error - division by zero: (1.0) / (building.roof.alphaAmb) = (1) / (-0)\n");
  // The roof still holds its -0.0. The slab is the one reported because its unit runs before the
  // roof's.
  const int slab = m.L.constructionNumberOfSlab(3);
  m.W[m.L.constructionW(slab) + Layout::constructionShape(ConstructionKind::Slab).alphaIns] = 0.0;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { m.parameters(); }));
  EXPECT_EQ(errorMessage(), "\nModel error - division by zero: (1.0) / (building.slab_floor_3.alphaIns) = (1) / (0)\n");
}

TEST(ExteriorPairs, CopiesEverySurface) {
  for (int floors : {10, 1}) {
    Model m(floors);
    // All pairs are written before the first one is checked, so a surface that overwrites the pair
    // of another one is noticed.
    for (int i = 1; i <= m.L.nExteriorSurfaces(); ++i) korvel::exteriorSurfacePair(m.L, i, m.DP.data(), m.W.data());
    for (int i = 1; i <= m.L.nExteriorSurfaces(); ++i) {
      EXPECT_EQ(m.W[m.L.exteriorPairW(i)], 2.0) << floors << " floors, surface " << i;
      EXPECT_EQ(m.W[m.L.exteriorPairW(i) + 1], 10.0) << floors << " floors, surface " << i;
    }
  }
}

// ---- initial states ------------------------------------------------------------

TEST(InitialStates, LayersAndWindows) {
  for (int floors : {10, 3, 1}) {
    Model m(floors);
    m.parameters();
    m.initialStates();
    for (int i = 4 * floors; i <= 30 * floors + 4; ++i) {
      // 281.15 is expected at offset 5 from the first envelope state and at each multiple of 26.
      // For three floors these are X[17], X[38], X[64] and X[90]. The test i > 4 * floors keeps
      // offset 0 out, which is also a multiple of 26.
      const bool window = i == 4 * floors + 5 || (i > 4 * floors && (i - 4 * floors) % 26 == 0);
      EXPECT_EQ(m.X[i], window ? 281.15 : 283.15) << floors << " floors, X[" << i << "]";
    }
  }
}

// Circuit and plant states over fixture entries of the circuit blocks.
TEST(InitialStates, CircuitAndPlantVolumes) {
  for (int floors : {3, 1}) {
    const Layout L(floors);
    // X starts at -1 so that a state the units leave alone can be told from one they set to 0.
    std::vector<double> W(L.nw(), 0.0), X(L.nx(), -1.0), DP(L.np(), 0.0);
    for (int k = 1; k <= floors; ++k) {
      // The value differs per circuit, so a mixed-up circuit index gives a wrong state.
      W[L.circuitPidDxW(k)] = 0.5 * k;
      for (int j = 1; j <= 5; ++j) {
        W[L.circuitRadiatorTW(k, j)] = 323.15;
        W[L.circuitRadiatorVW(k, j)] = 0.002;
        W[L.circuitRadiatorCSenW(k, j)] = 500.0;
      }
      for (int v = 0; v < 5; ++v) {
        W[L.circuitVolumeTW(k, v)] = 323.15;
        W[L.circuitVolumeVW(k, v)] = 0.002;
      }
    }
    W[L.boilerPidDxW()] = 7.0;
    W[L.pumpVolumeTW()] = 323.15;
    W[L.pumpVolumeVW()] = 0.002;
    W[L.pumpSpeedW()] = 1.0;
    DP[L.boilerTemperatureDp()] = 293.15;
    for (int k = 1; k <= floors; ++k) korvel::initialCircuitEnergies(L, k, W.data(), X.data());
    korvel::initialPlantValues(L, DP.data(), W.data(), X.data());
    for (int k = 1; k <= floors; ++k) {
      const int x = L.circuitX(k);
      EXPECT_EQ(X[x], -1.0) << "the integrator is set later";
      EXPECT_EQ(X[x + 1], 0.5 * k);
      // A radiator state adds the sensible capacity to the energy of the water: 500 * (323.15 -
      // 273.15) = 25000 on top of the 416553.1824 that the plain volumes from state 7 on hold.
      for (int j = 2; j <= 6; ++j) EXPECT_EQ(X[x + j], 441553.1824) << floors << " floors, circuit " << k;
      for (int j = 7; j < L.circuitStateCount(k); ++j) EXPECT_EQ(X[x + j], 416553.1824) << k << " " << j;
    }
    EXPECT_EQ(X[L.plantX()], 293.15);
    EXPECT_EQ(X[L.boilerPidIntegratorX()], -1.0);
    EXPECT_EQ(X[L.boilerPidDxX()], 7.0);
    EXPECT_EQ(X[L.pumpVolumeX()], 416553.1824);
    EXPECT_EQ(X[L.pumpSpeedX()], 1.0);
    // Filled with 1 so that the zeros checked at the end must come from the reset.
    for (int i = 0; i < 7; ++i) W[L.plantClearedW() + i] = 1.0;
    // Numbers 1 to floors are the room controllers and floors + 1 is the boiler controller, whose
    // integrator is checked separately below.
    for (int k = 1; k <= floors + 1; ++k) korvel::controllerIntegratorReset(L, k, X.data(), W.data());
    for (int k = 1; k <= floors; ++k) EXPECT_EQ(X[L.circuitX(k)], 0.0);
    EXPECT_EQ(X[L.boilerPidIntegratorX()], 0.0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(W[L.plantClearedW() + i], 0.0);
  }
}

// ---- layer discretisation --------------------------------------------------------

class LayerUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    qtest::clearSink();
    QINGetFunctionData(&sd);
  }
  // Needs the thicknesses that parameters() stores in the layer records. Layers count from 1,
  // constructions from 0.
  void all(Model& m) {
    for (int c = 0; c < m.L.nConstructions(); ++c)
      for (int l = 1; l <= m.L.constructionLayersOf(c); ++l)
        korvel::layerDiscretisation(m.L, c, l, m.DP.data(), m.W.data(), &sd);
  }
  StackData sd;
};

TEST_F(LayerUnit, SlabLayerNode) {
  Model m(3);
  m.parameters();
  const int c = m.L.constructionNumberOfSlab(2);
  const int r = m.L.layerRecordW(c, 3);
  // The record is changed after parameters(), which would overwrite the thickness. The volume is
  // 0.25 * 2 * 4 = 2, so C = 2116000 * 2 = 4232000, and each conductance is 3.5 * 8 / 0.25 = 112.
  m.W[r] = 0.25;
  m.W[r + 1] = 2.0;
  m.W[r + 2] = 4.0;
  korvel::layerDiscretisation(m.L, c, 3, m.DP.data(), m.W.data(), &sd);
  EXPECT_EQ(m.W[r + 5], 0.25);
  EXPECT_EQ(m.W[r + 8], 4232000.0);
  EXPECT_EQ(m.W[r + 6], 112.0);
  EXPECT_EQ(m.W[r + 7], 112.0);
  EXPECT_EQ(*sd.mcallNameTop, nullptr);
}

// C is rho*c times the layer volume and both conductances are the factor
// times the face area over the thickness, for every layer.
TEST_F(LayerUnit, EveryLayerOfTheBuilding) {
  for (int floors : {10, 1}) {
    Model m(floors);
    m.parameters();
    for (int c = 0; c < m.L.nConstructions(); ++c)
      for (int l = 1; l <= m.L.constructionLayersOf(c); ++l) {
        const int r = m.L.layerRecordW(c, l);
        // lengthY varies with the construction and lengthZ with the layer, so a unit that reads
        // the record of a neighbour gives a different volume.
        m.W[r + 1] = 1.5 + c;
        m.W[r + 2] = 2.5 + l;
      }
    all(m);
    int units = 0;
    for (int c = 0; c < m.L.nConstructions(); ++c) {
      const auto& type = korvel::constructionType(m.L.constructionKind(c));
      for (int l = 1; l <= m.L.constructionLayersOf(c); ++l, ++units) {
        const int r = m.L.layerRecordW(c, l);
        const bool oneFloorRoof = floors == 1 && c == m.L.constructionNumberOfRoof();
        // For the roof of the one-floor model the unit works with 10 by 10 and not with the
        // lengths written into the record above.
        const double y = oneFloorRoof ? 10.0 : 1.5 + c, z = oneFloorRoof ? 10.0 : 2.5 + l;
        const double volume = m.W[r] * y * z;
        EXPECT_NEAR(m.W[r + 8], type.material[l - 1].heatCapacity * volume, 1e-9 * m.W[r + 8]) << c << " " << l;
        EXPECT_NEAR(m.W[r + 6], type.material[l - 1].factor * y * z / m.W[r], 1e-12 * m.W[r + 6]);
        EXPECT_EQ(m.W[r + 6], m.W[r + 7]);
      }
    }
    EXPECT_EQ(units, m.L.nLayers());
  }
}

// Before the surface geometry fills lengthY and lengthZ the capacities and
// conductances are zero.
TEST_F(LayerUnit, ZeroGeometryGivesZero) {
  Model m(3);
  m.parameters();
  all(m);
  const int r = m.L.layerRecordW(m.L.constructionNumberOfWall(2, 1), 2);
  // dx depends on the thickness alone and is already right. The thickness is the divisor, so a
  // face area of 0 gives a conductance of 0 and no error.
  EXPECT_EQ(m.W[r + 5], 0.04);
  EXPECT_EQ(m.W[r + 8], 0.0);
  EXPECT_EQ(m.W[r + 6], 0.0);
}

TEST_F(LayerUnit, ZeroThicknessStops) {
  Model m(3);
  m.parameters();
  const int r = m.L.layerRecordW(0, 1);
  m.W[r] = 0.0;
  // The 5.0 values are markers: finding 0 afterwards shows that the unit wrote these entries
  // before the error left it. The -1.0 in the next layer must survive, since the pass stops here.
  // The lengths are still 0, which is why the message reads (0) / (0).
  m.W[r + 6] = 5.0;
  m.W[r + 8] = 5.0;
  const int next = m.L.layerRecordW(0, 2);
  m.W[next + 5] = -1.0;
  EXPECT_TRUE(qtest::raises([&] { all(m); }));
  // The error leaves the unit before its normal return, so the marks it set are dropped here.
  QINJPopAllMarks(&sd);
  EXPECT_EQ(errorMessage(),
            "\nModel error - division by zero: (3.4*(building.bottom.construction.layer[1].lengthY*"
            "building.bottom.construction.layer[1].lengthZ)) / (building.bottom.construction.layer[1].dx[1]) = "
            "(0) / (0)\n");
  EXPECT_EQ(m.W[r + 5], 0.0);
  EXPECT_EQ(m.W[r + 8], 0.0);
  EXPECT_EQ(m.W[r + 6], 0.0);
  EXPECT_EQ(m.W[next + 5], -1.0);
}

}  // namespace

namespace {

// ---- checks ------------------------------------------------------------------------

class Checks : public ::testing::Test {
 protected:
  // Runs the room controllers 1 to N and then the boiler controller as N + 1, so a bad room limit
  // hides a bad boiler limit.
  static void limits(const Model& m) {
    for (int k = 1; k <= m.L.N + 1; ++k) korvel::controllerLimits(m.L, k, m.DP.data());
  }
  void SetUp() override { qtest::clearSink(); }
  // Several tests end on a raised error. Dropping the marks here keeps them from reaching the next
  // test.
  void TearDown() override {
    StackData sd;
    QINJPopAllMarks(QINGetFunctionData(&sd));
  }
};

TEST_F(Checks, ControllerLimits) {
  Model m(10);
  EXPECT_FALSE(qtest::raises([&] { limits(m); }));
  m.DP[1899] = 0.0;
  m.DP[1900] = 1.0;
  m.DP[m.L.boilerControllerYMaxDp()] = -1.0;  // never reached
  EXPECT_TRUE(qtest::raises([&] { limits(m); }));
  EXPECT_EQ(errorMessage(),
            "  LimPID: Limits must be consistent. However, yMax (=0) < yMin (=1)\n"
            "  Failed condition: Radiators[2].TinteriorPID.yMax >= Radiators[2].TinteriorPID.yMin");
  EXPECT_EQ(qtest::sinkCount("Failed condition"), 1);
  // equal limits pass, NaN fails
  m.DP[1899] = 1.0;
  // The boiler limit set to -1 above has to be put back, because this pass gets as far as the
  // boiler.
  m.DP[m.L.boilerControllerYMaxDp()] = 1.0;
  EXPECT_FALSE(qtest::raises([&] { limits(m); }));
  // The entry after yMax is yMin. A comparison with NaN is false, so yMax >= yMin fails. A check
  // rewritten as yMax < yMin would let NaN through.
  m.DP[m.L.roomControllerYMaxDp(10) + 1] = NAN;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { limits(m); }));
  EXPECT_NE(errorMessage().find("Radiators[10].TinteriorPID.yMax >= Radiators[10].TinteriorPID.yMin"),
            std::string::npos);
}

TEST_F(Checks, BoilerControllerLimits) {
  for (int floors : {3, 1}) {
    Model m(floors);
    const int d = m.L.boilerControllerYMaxDp();
    m.DP[d] = 0.25;
    m.DP[d + 1] = 0.5;
    qtest::clearSink();
    EXPECT_TRUE(qtest::raises([&] { limits(m); }));
    EXPECT_EQ(errorMessage(),
              "  LimPID: Limits must be consistent. However, yMax (=0.25) < yMin (=0.5)\n"
              "  Failed condition: TSetBoiPID.yMax >= TSetBoiPID.yMin");
  }
  EXPECT_EQ(Layout(3).boilerControllerYMaxDp(), 926);
}

TEST_F(Checks, PumpSpeedBounds) {
  // Both bounds are inclusive.
  for (double y : {-0.5, 0.0, 100000.5}) EXPECT_FALSE(qtest::raises([&] { korvel::checkPumpSpeed(y); })) << y;
  EXPECT_TRUE(qtest::raises([] { korvel::checkPumpSpeed(100000.50001); }));
  // The value is rounded for printing: 100000.50001 appears as 100000.5, so the message can show a
  // number equal to the bound it exceeds.
  EXPECT_EQ(errorMessage(),
            "  Value for variable, with non-reversible flow according to min/max bound, is: 100000.5\n"
            "  Failed condition: pump.motSpe.y <= 100000.5");
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([] { korvel::checkPumpSpeed(NAN); }));
  // NaN satisfies neither bound, and the lower one is the one reported.
  EXPECT_NE(errorMessage().find("Failed condition: pump.motSpe.y >= -0.5"), std::string::npos);
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([] { korvel::checkPumpSpeed(-0.75); }));
  EXPECT_EQ(errorMessage(),
            "  Value for variable, with non-reversible flow according to min/max bound, is: -0.75\n"
            "  Failed condition: pump.motSpe.y >= -0.5");
}

}  // namespace

namespace {

// ---- string variables ------------------------------------------------------------

std::vector<std::string> recordedSlots;
// File-level because recordSlot is passed as a plain callback and has no argument through which a
// test could hand in its own storage.
std::vector<int> recordedStores;

// A failed ASSERT returns from this function only. A slot out of range is therefore reported and
// not written, and the naming pass goes on.
void recordSlot(InstanceData*, const char* text, int slot) {
  ASSERT_GE(slot, 0);
  ASSERT_LT(slot, int(recordedSlots.size()));
  recordedSlots[slot] = text;
  ++recordedStores[slot];
}

// Both records are reset for the given layout. The names are returned as a copy, but
// recordedStores is overwritten by the next call, so the counts must be read before that.
std::vector<std::string> storedNames(const Layout& L) {
  recordedSlots.assign(L.nStringVars(), "<unset>");
  recordedStores.assign(L.nStringVars(), 0);
  for (int c = 0; c < L.nConstructions(); ++c) korvel::constructionNames(L, c, nullptr, recordSlot);
  korvel::constructionTypeNames(L, nullptr, recordSlot);
  korvel::tableNames(L, nullptr, recordSlot);
  return recordedSlots;
}

TEST(MaterialNames, EverySlotOnceButThePaths) {
  for (int floors : kFloors) {
    const Layout L(floors);
    const auto s = storedNames(L);
    const int n = L.nStringVars();
    int stores = 0;
    for (int k = 0; k < n; ++k) {
      // The four path slots get no store from these three units. With 803 slots they are 795, 796,
      // 800 and 802.
      const bool path = k == n - 8 || k == n - 7 || k == n - 3 || k == n - 1;
      EXPECT_EQ(recordedStores[k], path ? 0 : 1) << floors << " floors, slot " << k;
      stores += recordedStores[k];
    }
    // This is the slot count less the four paths: 76 * 10 + 39 = 799 = 803 - 4 for ten floors and
    // 76 * 3 + 39 = 267 = 271 - 4 for three. One floor does not follow the formula and has 114 - 4
    // = 110.
    EXPECT_EQ(stores, floors == 1 ? 110 : 76 * floors + 39) << floors;
    EXPECT_EQ(s[n - 6], "tabInfo");
    EXPECT_EQ(s[n - 5], "tabData");
    EXPECT_EQ(s[n - 4], "tabInfo");
    EXPECT_EQ(s[n - 2], "tabData");
  }
}

TEST(MaterialNames, DocumentedSlots) {
  const auto t = storedNames(Layout(10));
  // The size is asserted first because the fixed indices below would otherwise read past the end
  // of a shorter table.
  ASSERT_EQ(t.size(), 803u);
  EXPECT_EQ(t[0], "Floor Tiles");
  EXPECT_EQ(t[14], "Styrofoam (expanded polystyrene)");
  EXPECT_EQ(t[17], "Wood");
  EXPECT_EQ(t[18], "Gypsum and cellulose board");
  EXPECT_EQ(t[79], "Floor Tiles");
  EXPECT_EQ(t[93], "Gypsum and cellulose board");  // slab_floor_2, group 2, layer 5
  EXPECT_EQ(t[763], "Gypsum and cellulose board");
  EXPECT_EQ(t[764], "Filler of 16 cm");
  EXPECT_EQ(t[765], "Heavy Concrete");
  EXPECT_EQ(t[766], "Mortar");
  EXPECT_EQ(t[775], "Gypsum and cellulose board");
  EXPECT_EQ(t[779], "External coating");
  EXPECT_EQ(t[794], "Wood");
  EXPECT_EQ(t[797], "tabInfo");
  EXPECT_EQ(t[801], "tabData");
  EXPECT_EQ(t[78], "");
  EXPECT_EQ(t[762], "");
  const auto h = storedNames(Layout(3));
  ASSERT_EQ(h.size(), 271u);
  EXPECT_EQ(h[231], "Gypsum and cellulose board");
  EXPECT_EQ(h[243], "Gypsum and cellulose board");
  EXPECT_EQ(h[265], "tabInfo");
  const auto o = storedNames(Layout(1));
  ASSERT_EQ(o.size(), 114u);
  EXPECT_EQ(o[79], "Gypsum and cellulose board");
  EXPECT_EQ(o[90], "Mortar");
  EXPECT_EQ(o[96], "Floor Tiles");
  EXPECT_EQ(o[100], "Styrofoam (expanded polystyrene)");
  EXPECT_EQ(o[101], "Gypsum and cellulose board");
  EXPECT_EQ(o[105], "Wood");
  EXPECT_EQ(o[108], "tabInfo");
}

}  // namespace
