// Parameter units of the hydraulic network and the zone surfaces called
// directly over the start-value table of every floor count: results that
// hold for every build, and the texts of the checks whose cut or index moves
// with the instance.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "envelope_units.h"
#include "hydraulic_units.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"
#include "start/start_table.h"
#include "surface_units.h"

namespace {

using korvel::Layout;

// Each entry builds a layout of its own, so the expectations run for one zone alone, for one-digit
// zone numbers and for the two-digit zone 10. There is no entry for two floors.
const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

// One complete instance for a given floor count. The parameter units write into W and later units
// read what earlier ones left there, so the order is envelope, circuits, plant, surfaces. Tests
// that change a value stop between these steps, overwrite a slot and call the next unit directly.
struct Model {
  // L is declared before the arrays and so is built first, which lets the body size them from it.
  // Everything starts at zero, then the start table fills X, DP and W. The guesses are not handed
  // to the table and stay zero until a unit writes them.
  explicit Model(int floors) : L(floors) {
    X.assign(L.nx(), 0.0);
    DP.assign(L.np(), 0.0);
    W.assign(L.nw(), 0.0);
    scratch.assign(L.nScratchReal(), 0.0);
    guesses.assign(L.nStartGuess(), 0.0);
    korvel::StartArrays a{X.data(), nullptr, DP.data(), nullptr, nullptr, W.data(), nullptr, nullptr};
    korvel::storeStartValues(L, a);
    QINGetFunctionData(&sd);
  }
  ~Model() { QINJPopAllMarks(&sd); }
  // Zones are numbered from 1 and constructions from 0. The closing step runs once, after the loop
  // over the constructions.
  void envelope() {
    for (int k = 1; k <= L.N; ++k) korvel::zoneAirParameters(L, k, DP.data(), W.data(), scratch.data());
    for (int c = 0; c < L.nConstructions(); ++c)
      korvel::constructionParameters(L, c, DP.data(), W.data(), scratch.data());
    korvel::constructionsEnd(L, DP.data(), W.data());
  }
  void circuits() {
    for (int k = 1; k <= L.N; ++k) korvel::circuitParameters(L, k, DP.data(), W.data(), scratch.data(), &sd);
  }
  void plant() {
    korvel::plantParameters(L, DP.data(), W.data(), scratch.data(), &sd);
    korvel::pumpParameters(L, DP.data(), W.data(), scratch.data(), &sd);
  }
  // Two separate loops: the fractions divide by the sum of a zone's surface areas in W, so the
  // areas have to be there first.
  void surfaces() {
    for (int k = 1; k <= L.N; ++k)
      korvel::zoneAreas(L, k, DP.data(), W.data(), scratch.data(), guesses.data());
    for (int k = 1; k <= L.N; ++k) korvel::zoneAreaFractions(L, k, W.data());
  }
  void all() {
    envelope();
    circuits();
    plant();
    surfaces();
  }
  // Maps a fixed plant number to its place in W for this floor count, so one number serves every
  // build. It returns a reference, which tests also use to override a slot before calling a unit.
  double& plantW(int w10) { return W[L.plantW(w10)]; }
  Layout L;
  std::vector<double> X, DP, W, scratch, guesses;
  StackData sd;
};

// The message is the second captured text. With fewer than two texts the result is empty, so a
// comparison fails instead of reading past the end. Clear the sink right before the failing call,
// or an older text takes that place.
std::string errorMessage() {
  auto lines = qtest::sinkTexts();
  return lines.size() >= 2 ? lines[1] : std::string();
}

// Results that hold for every build.
TEST(HydraulicUnits, EveryFloorCount) {
  for (int n : kFloors) {
    SCOPED_TRACE(n);
    Model m(n);
    m.all();
    const Layout& L = m.L;
    for (int k = 1; k <= n; ++k) {
      const int c = L.circuitConstW(k);
      EXPECT_EQ(m.W[c + 2], 0.017857142857142856);
      EXPECT_EQ(m.W[c + 1143], 0.5364349462412569);
      EXPECT_EQ(m.W[c + 117], 1.7323196400000003);
    }
    EXPECT_EQ(m.plantW(28836), 125.443836);
    EXPECT_EQ(m.plantW(29237), m.W[L.circuitConstW(1) + 1143]);
    // Grows with the floor count: 2820 for one floor, 7620 for three, 24420 for ten.
    EXPECT_EQ(m.plantW(29414), (840.0 + 4800.0 * n) / 2);
    EXPECT_EQ(m.plantW(29462), 3.587262749203556e-05);
    EXPECT_EQ(m.W[L.zoneATotalW(1)], 321.8);
    // Starts at 2 because zone 1 has its own total of 321.8. With one floor the loop does not run.
    for (int k = 2; k <= n; ++k) EXPECT_EQ(m.W[L.zoneATotalW(k)], 320.0) << k;
    EXPECT_EQ(m.W[L.windowCapacityW(n)], 9720.0);
    EXPECT_EQ(m.W[L.windowConductanceW(n)], 19.83736627610801);
    // every mass is 995.586 V
    for (int k = 1; k <= n; ++k)
      for (int v = 0; v < 10; ++v) EXPECT_EQ(m.W[L.circuitMassW(k, v)], 995.586 * m.W[L.circuitMassW(k, v) + 3]);
  }
}

// The wall-friction call text of the resistance is cut at 397 characters;
// the cut moves with the length of the circuit number.
TEST(HydraulicUnits, CutCallTextsOfTheFirstAndTenthCircuit) {
  // A second digit lengthens each mention of the circuit by one character. Nine mentions come
  // before the cut, so for circuit 10 it falls nine characters earlier in the argument list: after
  // "R" instead of after "Radiators[".
  for (int k : {1, 10}) {
    korvel::TextOnce res{}, loss{};
    const std::string r = korvel::pipeResistanceCallText(res, {k, "pip1"});
    EXPECT_EQ(r.size(), 400u);
    const std::string ending = k == 1 ? "Radiators[1].pip1.res.roughness, Radiators[..."
                                      : "Radiators[10].pip1.res.roughness, R...";
    EXPECT_EQ(r.substr(r.size() - ending.size()), ending);
    const std::string p = korvel::pipeLossCallText(loss, {k, "pip1"});
    EXPECT_LT(p.size(), 400u);
    // This call text stays below the limit, so it must end with its last argument and the closing
    // parenthesis, not with dots.
    const std::string tail = "Radiators[" + std::to_string(k) + "].pip1.m_flow_small, 4000)";
    EXPECT_EQ(p.substr(p.size() - tail.size()), tail);
    free(const_cast<char*>(res.text.load()));  // local slots, not the process's
    free(const_cast<char*>(loss.text.load()));
  }
  // Number 0 gives names without the "Radiators[k]." prefix. The factor 0.7853981633974483 is
  // pi/4, which turns the squared diameter into the cross-section.
  korvel::TextOnce a{};
  EXPECT_EQ(std::string(korvel::pipeLossCallText(a, {0, "pipe_a"})),
            "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.pressureLoss_m_flow(pipe_a.m_flow_nominal, "
            "pipe_a.rho_default, pipe_a.rho_default, pipe_a.mu_default, pipe_a.mu_default, 10, pipe_a.diameter, "
            "0.7853981633974483*pipe_a.diameter^2, pipe_a.roughness, pipe_a.m_flow_small, 4000)");
  free(const_cast<char*>(a.text.load()));
}

TEST(HydraulicUnits, ZeroAreaSums) {
  for (int n : {10, 3, 1}) {
    // With three floors this gives zones 1, 2 and 3. With one floor, zone 2 is skipped and zone 1
    // runs twice, each time on a new model.
    for (int zone : {1, 2, n}) {
      if (zone > n) continue;
      SCOPED_TRACE(std::to_string(n) + " floors, zone " + std::to_string(zone));
      Model m(n);
      m.all();
      // Overwritten after all() has filled the areas. Only the fractions are computed again below,
      // so these zeros are what gets summed.
      for (int c = 1; c <= m.L.zoneSurfaceCount(zone); ++c) m.W[m.L.zoneSurfaceAreaW(zone, c)] = 0.0;
      qtest::clearSink();
      EXPECT_TRUE(qtest::raises([&] { korvel::zoneAreaFractions(m.L, zone, m.W.data()); }));
      const std::string z = "building.zone_habitable_" + std::to_string(zone) + ".surfaces.toSurfacesPorts[";
      std::string den;
      for (int c = 1; c <= m.L.zoneSurfaceCount(zone); ++c) den += (c > 1 ? "+" : "") + z + std::to_string(c) + "].A";
      // For a one-digit zone a term has 55 characters. Seven terms with their plus signs make 391
      // and stay whole; eight make 447 and are cut at 397, six characters into the eighth:
      // "+build".
      if (den.size() > 400) den = den.substr(0, 397) + "...";
      EXPECT_EQ(errorMessage(), "\nModel error - division by zero: (" + z + "1].A) / (" + den + ") = (0) / (0)\n");
      if (m.L.zoneSurfaceCount(zone) == 8) {
        EXPECT_EQ(den.substr(den.size() - 29), "toSurfacesPorts[7].A+build...");
      }
    }
  }
}

TEST(HydraulicUnits, ConductorSolves) {
  Model m(3);
  m.all();
  // G > 0: -0.0; G < 0: +0.0; G = 0: always singular
  const int d = m.L.circuitPipeWallDtW(2);
  korvel::circuitPipeWall(m.L, 2, m.W.data());
  // -0.0 == 0.0 is true, so only signbit tells the two results apart. The slot d + 3 holds G, and
  // the solve divides 0.0 by -G.
  EXPECT_TRUE(m.W[d] == 0.0 && signbit(m.W[d]));
  m.W[d + 3] = -1.0;
  korvel::circuitPipeWall(m.L, 2, m.W.data());
  EXPECT_TRUE(m.W[d] == 0.0 && !signbit(m.W[d]));
  m.W[d + 3] = 0.0;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::circuitPipeWall(m.L, 2, m.W.data()); }));
  EXPECT_TRUE(qtest::sinkHas("Scalar system is always singular")) << qtest::sinkText();
  EXPECT_TRUE(qtest::sinkHas("Radiators[2].pip1.conPipWal[1].dT")) << qtest::sinkText();
  m.plantW(28932) = 0.0;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::plantPipeWalls(m.L, m.W.data()); }));
  EXPECT_TRUE(qtest::sinkHas("for boiler.UAOve.dT = (0.0)/( -boiler.UAOve.G)")) << qtest::sinkText();
}

// Selectors and switches that the start values never take.
TEST(HydraulicUnits, BoilerEfficiencySelectorsAndControllerSwitches) {
  const struct {
    double selector;
    double eta;
  } cases[] = {{1.0, 0.9}, {2.0, 0.9}, {3.0, 0.0}, {7.0, 999.0}};
  // A new model for each case, with the selector set after the circuits and before the plant unit
  // reads it. Selectors 1 and 2 give 0.9, 3 gives 0, and 7, which matches none of these, gives
  // 999.
  for (const auto& c : cases) {
    Model m(1);
    m.envelope();
    m.circuits();
    m.plantW(28933) = c.selector;
    korvel::plantParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
    EXPECT_EQ(m.plantW(28924), c.eta) << c.selector;
  }
  Model m(3);
  m.envelope();
  m.DP[m.L.circuitDp(1) + 12] = 0.0;  // action flag: sign -1
  m.DP[m.L.circuitDp(1) + 3] = 100.0;  // derivative time
  m.circuits();
  const int c = m.L.circuitConstW(1);
  EXPECT_EQ(m.W[c + 18], -1.0);
  EXPECT_EQ(m.W[c + 12], -1.0);
  EXPECT_EQ(m.W[c + 13], 1.0);
  EXPECT_EQ(m.W[c + 45], 0.0);
  EXPECT_EQ(m.W[c + 42], 10.0);
  // the limiter's own check, with the numbers printed
  m.DP[m.L.circuitDp(2) + 4] = 0.0;
  // Circuit 2 now has an upper limit of 0 and a lower limit of 1. Circuit 1 runs first and has
  // just passed with its changed values, so the error must name Radiators[2].
  m.DP[m.L.circuitDp(2) + 5] = 1.0;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { m.circuits(); }));
  EXPECT_TRUE(qtest::sinkHas("Limiter: Limits must be consistent. However, uMax (=0) < uMin (=1)")) << qtest::sinkText();
  EXPECT_TRUE(qtest::sinkHas("Failed condition: Radiators[2].TinteriorPID.limiter.uMax >= "
                             "Radiators[2].TinteriorPID.limiter.uMin"));
}

TEST(HydraulicUnits, PumpChecks) {
  {
    // a zero nominal flow: both volume flows 0, not strictly increasing
    Model m(3);
    m.envelope();
    m.circuits();
    korvel::plantParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
    // plant() would run both units in one go. They are called separately here so that the flow can
    // be zeroed between them.
    m.plantW(28822) = 0.0;
    qtest::clearSink();
    EXPECT_TRUE(qtest::raises([&] { korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd); }));
    EXPECT_TRUE(qtest::sinkHas("The fan pressure rise must be a strictly decreasing sequence")) << qtest::sinkText();
    EXPECT_TRUE(qtest::sinkHas("pressure.V_flow")) << qtest::sinkText();
    EXPECT_TRUE(qtest::sinkHas(
        "Failed condition: Buildings.Utilities.Math.Functions.isMonotonic(pump.eff.per.pressure.V_flow, true)"));
  }
  {
    // a one-point power curve: WMot_nominal = P (motor setting 0) or 1.2 P
    Model m(3);
    m.envelope();
    m.circuits();
    korvel::plantParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
    // With P = 50 the rated motor power is 50 for setting 0 and 1.2 * 50 = 60 for setting 1. Both
    // result slots must follow when the unit runs again on the same model.
    m.DP[m.L.plantDpAt(2917)] = 50.0;
    m.plantW(29262) = 0.0;
    korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
    EXPECT_EQ(m.plantW(29269), 50.0);
    EXPECT_EQ(m.plantW(29433), 50.0);
    m.plantW(29262) = 1.0;
    korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
    EXPECT_EQ(m.plantW(29269), 60.0);
    EXPECT_EQ(m.plantW(29433), 60.0);
    // an unordered power fails the motor-power check, named after the build
    m.DP[m.L.plantDpAt(2917)] = NAN;
    // Every ordered comparison with NaN is false, so neither side of the "or" in the condition
    // holds and the check raises.
    qtest::clearSink();
    EXPECT_TRUE(qtest::raises([&] { korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd); }));
    EXPECT_TRUE(qtest::sinkHas("In ApplicationKorvel3FloorsBoiler.pump.eff: The rated motor power provided in\n"))
        << qtest::sinkText();
    EXPECT_TRUE(qtest::sinkHas("Failed condition: max(pump.eff.per.power.P) < 1E-06 or pump.eff.per.WMot_nominal > "
                               "max(pump.eff.per.power.P)*0.99"));
  }
}

// Peak, motor-curve and power-curve selectors that the start values never
// take.
TEST(HydraulicUnits, PumpSelectors) {
  Model m(3);
  m.envelope();
  m.circuits();
  korvel::plantParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
  // A first run with the start selectors, before V is read. The changes below add up: each later
  // run keeps the selectors set before it.
  korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
  const double V = m.plantW(29410);
  // the peak of pump.eff.per from its own curves
  m.plantW(29415) = 4.0;
  m.DP[m.L.plantDpAt(2916)] = V;
  m.DP[m.L.plantDpAt(2917)] = 20.0;
  korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
  EXPECT_GT(m.plantW(29429), 0.0);
  EXPECT_NE(m.plantW(29431), 0.7);  // not the Euler peak of the efficiency curve
  // a motor-curve selector other than 1 and 4: no spline
  m.plantW(29416) = 2.0;
  korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
  // The nine spline slots must be zero here, while selector 1 below makes the first one nonzero.
  // Together they show that the zeros come from the selector.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.plantW(29475 + i), 0.0) << i;
  m.plantW(29416) = 1.0;
  korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd);
  EXPECT_NE(m.plantW(29475), 0.0);
  // the power curve from pCur2 and pCur3: their call texts name them
  for (int selector : {2, 3}) {
    m.plantW(29487) = selector;
    qtest::clearSink();
    const bool failed =
        qtest::raises([&] { korvel::pumpParameters(m.L, m.DP.data(), m.W.data(), m.scratch.data(), &m.sd); });
    // The run may succeed or fail, and neither is required. If it fails, the text must name the
    // curve that was selected.
    if (failed) {
      EXPECT_TRUE(qtest::sinkHas(selector == 2 ? "pump.eff.pCur2)" : "pump.eff.pCur3)")) << qtest::sinkText();
    }
    // Clears the marks this round left on sd, so that the next selector starts without them.
    QINJPopAllMarks(&m.sd);
  }
}

TEST(HydraulicUnits, WindowTransmissionBounds) {
  Model m(3);
  m.envelope();
  const int f = 2;
  // With a = 0.5557238268604123 the factor is 1 - a*b0, rounded off near zero. For b0 = 0.6 it is
  // 0.66657, times 0.6 gives 0.39994. For b0 = 2 it would be -0.11 and becomes 0. For b0 = 1/a the
  // root of 1E-06 - 0.000414^2 is 0.00091018, and 0.001 minus that is 8.982e-05. A y of -1 only
  // marks this last case for the tolerance check.
  const struct {
    double b0;
    double y;
  } cases[] = {{0.6, 0.3999394223302516 / 0.6}, {2.0, 0.0}, {1.0 / 0.5557238268604123, -1.0}};
  for (const auto& c : cases) {
    m.W[m.L.windowB0W(f)] = c.b0;
    // A factor of 1.0 in the other two cases leaves the bounded value itself in the result.
    m.W[m.L.windowTauW(f)] = c.b0 == 0.6 ? 0.6 : 1.0;
    korvel::windowTransmission(m.L, f, m.W.data());
    if (c.y >= 0.0)
      EXPECT_EQ(m.W[m.L.windowTransmissionW(f)], c.b0 == 0.6 ? 0.3999394223302516 : c.y) << c.b0;
    else
      EXPECT_NEAR(m.W[m.L.windowTransmissionW(f)], 8.982e-05, 1e-8) << c.b0;
  }
  // NaN ends up in the square root of the rounded part, whose argument the message must spell out.
  m.W[m.L.windowB0W(f)] = NAN;
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::windowTransmission(m.L, f, m.W.data()); }));
  EXPECT_TRUE(qtest::sinkHas(
      "1E-06-(1.000414213562373-0.5557238268604123*building.window_floor_2.radTra1to2.b0)^2"))
      << qtest::sinkText();
}

TEST(HydraulicUnits, DerivedMessagesOfTheCircuitChecks) {
  const struct {
    int offset;
    double value;
    const char* text;
  } cases[] = {
      {0, 0.0, "Model error - division by zero: (500*Radiators[1].radiator.mDry) / "
               "(995.586*(Radiators[1].radiator.VWat*Radiators[1].radiator.cp_nominal)) = (0) / (0)"},
      {-1, -1500.0,
       "Model error - sqrt (1.2732395447351628*Radiators[1].pip1.m_flow_nominal/Radiators[1].pip1.rho_default/"
       "Radiators[1].pip1.v_nominal) = sqrt ("},
  };
  for (const auto& c : cases) {
    Model m(10);
    m.envelope();
    // One input drives both messages. Zero output makes dry mass and water volume zero, hence (0)
    // / (0); a negative output makes the nominal flow under the root negative. The second text
    // stops at "sqrt (", so the printed number is not compared.
    m.DP[m.L.circuitHeatOutputDp(1)] = c.value;
    qtest::clearSink();
    EXPECT_TRUE(qtest::raises([&] { m.circuits(); }));
    EXPECT_TRUE(qtest::sinkHas(c.text)) << qtest::sinkText();
  }
}

}  // namespace
