// The initial part of one building model: start copies, zone initial
// states, layer discretisation, the radiator nominal-point systems with the
// valve coefficients, pump curve, weather counters, pump and vessel checks,
// state start values and the zone air steps, after the initial call and on
// the unit functions directly.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../model_instance.h"
#include "capture_logger.h"
#include "initial/radiator.h"
#include "initial/start_copies.h"
#include "layout.h"
#include "parameters/envelope_units.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "raises.h"
#include "sequence/sequence.h"

namespace {

using korvel::Layout;

// QTEST_FLOORS fixes the floor count when the tests are built. L supplies the positions in W, X
// and DP, except for the literal ones, which hold for one floor count and are therefore guarded by
// a test on L.N.
const Layout L(QTEST_FLOORS);

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
};

// Searches each captured text separately, so a fragment that spans two messages is not found. It
// looks through everything the sink holds, not just the latest message.
bool sinkHas(const std::string& text) {
  for (const std::string& s : qtest::sinkTexts())
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// ---- the radiator nominal-point systems ---------------------------------------------

TEST(RadiatorSystem, EveryCircuitSolvesFromItsStartValues) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  // Entry 0 is filler so that the element numbers 1 to 5 index the table directly. The five flows
  // add up to 1500.00 W.
  static const double kQ[6] = {0, 352.05, 323.46, 297.57, 274.11, 252.81};
  for (int k = 1; k <= L.N; ++k) {
    EXPECT_NEAR(m.W[L.radiatorUAEleW(k)], 1.977275922, 1e-8 * 1.977275922) << k;
    EXPECT_NEAR(m.W[L.radiatorTWatW(k, 5)], 343.15, 1e-6) << k;
    double sum = 0;
    for (int i = 1; i <= 5; ++i) {
      EXPECT_NEAR(m.W[L.radiatorQEleW(k, i)], kQ[i], 0.01) << k << " " << i;
      sum += m.W[L.radiatorQEleW(k, i)];
      if (i > 1) {
        // The water gives off heat from one element to the next, so its temperature must fall
        // strictly along the radiator.
        EXPECT_LT(m.W[L.radiatorTWatW(k, i)], m.W[L.radiatorTWatW(k, i - 1)]);
      }
      EXPECT_EQ(m.W[L.radiatorDTRadW(k, i)], m.W[L.radiatorTWatW(k, i)] - m.W[L.radiatorNominalW(k, 4)]);
      EXPECT_EQ(m.W[L.radiatorDTConW(k, i)], m.W[L.radiatorTWatW(k, i)] - 293.15);
    }
    // The sum is held far tighter (1e-6) than the single flows (0.01), because the heat balance
    // must close whatever the rounding of the table above.
    EXPECT_NEAR(sum, 1500.0, 1e-6) << k;
    // statistics: one solve
    EXPECT_EQ(m.W[L.solverStatisticsW(k)], 1.0) << k;
  }
}

// Start values of circuit 1 on a plain model, and the Jacobian against
// central differences at three points: the start values (power branch), a
// point below both thresholds (linear branch) and k = -1.
struct Plain {
  // Both arrays start as zeros and only circuit 1's radiator inputs are filled in. A test that
  // uses other units or another circuit has to set those inputs itself, or the unit sees zero.
  std::vector<double> DP, W;
  Plain() : DP(L.np()), W(L.nw()) {
    const int k = 1;
    W[L.radiatorNominalW(k, 0)] = 1500;
    W[L.radiatorNominalW(k, 1)] = 363.15;
    W[L.radiatorNominalW(k, 2)] = 343.15;
    W[L.radiatorNominalW(k, 3)] = 293.15;
    W[L.radiatorNominalW(k, 4)] = 293.15;
    // Nominal flow from the heat balance: 1500 W over the 20 K between 363.15 and 343.15 gives
    // about 0.0179 kg/s, which is 75 W of heat per kelvin of cooling.
    W[L.radiatorMassFlowW(k)] = 1500 / (4184 * 20.0);
    W[L.radiatorSignW(k)] = 1;
    DP[L.radiatorFraRadDp(k)] = 0.35;
    DP[L.radiatorExponentDp(k)] = 1.3;
  }
  // Positions in W of the five unknowns, in the column order of the Jacobian; changing the order
  // here would compare the wrong columns. The static array is shared by all calls, which does no
  // harm as its contents depend on L alone.
  const int* unknowns() const {
    static int w[5];
    w[0] = L.radiatorTWatW(1, 5);
    w[1] = L.radiatorQEleW(1, 4);
    w[2] = L.radiatorQEleW(1, 3);
    w[3] = L.radiatorQEleW(1, 2);
    w[4] = L.radiatorUAEleW(1);
    return w;
  }
};

// Perturbs one unknown at a time in p.W and compares each Jacobian column with the central
// difference of the residuals. The point to be tested must already be in p.
void expectJacobianMatchesDifferences(Plain& p) {
  const int* w = p.unknowns();
  double f[5], J[25] = {};
  korvel::radiatorResidual(L, 1, p.DP.data(), p.W.data(), f);
  // Evaluated straight after a residual at the same point, so anything the residual leaves in W
  // belongs to this point.
  korvel::radiatorJacobian(L, 1, p.DP.data(), p.W.data(), J);
  for (int j = 0; j < 5; ++j) {
    const double x = p.W[w[j]];
    // The step grows with the unknown but never drops below 1e-6, so an unknown at zero still gets
    // a usable one. For 343.15 it is about 3.4e-4.
    const double h = 1e-6 * (fabs(x) + 1.0);
    double fp[5], fm[5];
    p.W[w[j]] = x + h;
    korvel::radiatorResidual(L, 1, p.DP.data(), p.W.data(), fp);
    p.W[w[j]] = x - h;
    korvel::radiatorResidual(L, 1, p.DP.data(), p.W.data(), fm);
    // Puts back the saved value itself rather than adding h again, so that no rounding error
    // reaches the next column.
    p.W[w[j]] = x;
    for (int i = 0; i < 5; ++i) {
      const double d = (fp[i] - fm[i]) / (2 * h);
      // J is stored by columns: row i of column j is at i + 5 * j. The tolerance is about 1e-5
      // absolute for small derivatives and relative for large ones.
      EXPECT_NEAR(J[i + 5 * j], d, 1e-5 * (fabs(d) + 1.0)) << i << "," << j;
    }
  }
  // One more evaluation at the restored point, so that values the residual may write into W do not
  // stay those of the last x - h.
  korvel::radiatorResidual(L, 1, p.DP.data(), p.W.data(), f);
}

TEST(RadiatorSystem, StartValuesAndJacobianOnBothBranches) {
  Plain p;
  korvel::radiatorStartValues(L, 1, p.DP.data(), p.W.data());
  // A fifth of the heat over the mean excess temperature: 0.2 * 1500 = 300 W, divided by (363.15 +
  // 343.15) / 2 - 293.15 = 60 K, gives 5. The same 300 W is the start value of the element heat
  // flow.
  EXPECT_EQ(p.W[L.radiatorUAEleW(1)], 5.0);
  EXPECT_EQ(p.W[L.radiatorTWatW(1, 5)], 343.15);
  EXPECT_EQ(p.W[L.radiatorQEleW(1, 2)], 300.0);
  expectJacobianMatchesDifferences(p);
  // below both thresholds: the water barely above the room
  p.W[L.radiatorTWatW(1, 5)] = 295.0;
  p.W[L.radiatorNominalW(1, 2)] = 343.15;
  // With 296.0 the inlet is only 2.85 K above the 293.15 K room, and the last element 1.85 K.
  p.W[L.radiatorNominalW(1, 1)] = 296.0;
  expectJacobianMatchesDifferences(p);
  // k = -1: linear branch for every element
  Plain q;
  korvel::radiatorStartValues(L, 1, q.DP.data(), q.W.data());
  q.W[L.radiatorSignW(1)] = -1;
  expectJacobianMatchesDifferences(q);
}

TEST(RadiatorSystem, ZeroStartDenominatorAndZeroMassFlow) {
  Plain p;
  // Inlet and outlet equal to the room temperature make the mean excess temperature zero, so the
  // start value of the conductance divides 300 by 0.
  p.W[L.radiatorNominalW(1, 1)] = 293.15;
  p.W[L.radiatorNominalW(1, 2)] = 293.15;
  EXPECT_TRUE(qtest::raises([&] { korvel::radiatorStartValues(L, 1, p.DP.data(), p.W.data()); }));
  EXPECT_TRUE(
      sinkHas("(0.2*Radiators[1].radiator.Q_flow_nominal) / "
              "(0.5*(Radiators[1].radiator.T_a_nominal+Radiators[1].radiator.T_b_nominal)-((1-"
              "Radiators[1].radiator.fraRad)*Radiators[1].radiator.TAir_nominal+Radiators[1]."
              "radiator.fraRad*Radiators[1].radiator.TRad_nominal)) = (300) / (0)"))
      << qtest::sinkText();
  Plain q;
  // The start values do not divide by the mass flow, so they are computed outside the catch point;
  // the residual is the one that must raise.
  q.W[L.radiatorMassFlowW(1)] = 0;
  korvel::radiatorStartValues(L, 1, q.DP.data(), q.W.data());
  double f[5];
  EXPECT_TRUE(qtest::raises([&] { korvel::radiatorResidual(L, 1, q.DP.data(), q.W.data(), f); }));
  EXPECT_TRUE(sinkHas("Radiators[1].radiator.m_flow_nominal")) << qtest::sinkText();
}

// ---- valve flow coefficients --------------------------------------------------------------

TEST(ValveCoefficients, DefaultsAndCustomaryUnits) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  for (int k = 1; k <= L.N; ++k) {
    EXPECT_EQ(m.W[L.valveKvSIW(k, 0)], 0.0008928571428571428) << k;
    EXPECT_EQ(m.W[L.valveKvSIW(k, 1)], 0.0006249999999999999) << k;
    EXPECT_EQ(m.W[L.valveKvSIW(k, 2)], 0.0008928571428571428) << k;
  }
  Plain p;
  for (int v = 0; v < 3; ++v) {
    // Paths 0 and 1 take their pressure drop from W, while path 2 takes it from the single
    // parameter set after the loop.
    if (v < 2) p.W[L.valveDpW(1, v)] = 1.0;
    p.W[L.valveFlowW(1, v)] = 1.0;
    p.DP[L.valveDensityDp(1, v)] = 995.586;
  }
  p.DP[L.valveDpDp(1)] = 1.0;
  korvel::valveCoefficients(L, 1, p.DP.data(), p.W.data());
  for (int v = 0; v < 3; ++v) {
    const double* c = p.W.data() + L.valveCoefficientsW(1, v);
    // Flow 1 over the square root of pressure drop 1 gives a coefficient of 1, so the three values
    // below show the conversion factors alone. For example c[0] = 1 / (8.78410461157883E-07 *
    // 995.586) = 1143.467, and c[2] = 1 / sqrt(995.586) = 0.03169.
    EXPECT_EQ(p.W[L.valveKvSIW(1, v)], 1.0);
    EXPECT_EQ(c[0], 1143.4672219784295);
    EXPECT_EQ(c[1], 1321.7794487765211);
    EXPECT_EQ(c[2], 0.031692799967453104);
  }
}

TEST(ValveCoefficients, FailuresInStepOrder) {
  // Uses circuit 4 where there is one, so that the index in the message is also checked on a
  // circuit other than the first.
  const int k = L.N >= 4 ? 4 : 1;
  const std::string P = "Radiators[" + std::to_string(k) + "].valve";
  struct Case {
    int path;
    double dp, rho;
    std::string text;
  };
  // Paths 0, 1 and 2 are res1, res3 and the valve itself. A zero must raise as a division and
  // print the whole quotient; a negative value must raise at the square root and print its
  // argument.
  const Case cases[] = {
      {0, 0.0, 995.586, "(" + P + ".res1.m_flow_nominal) / (sqrt(" + P + ".res1.dpValve_nominal))"},
      {1, -1.0, 995.586, P + ".res3.dpValve_nominal"},
      {2, 1.0, 0.0, "(" + P + ".Kv_SI) / (8.78410461157883E-07*" + P + ".rhoStd)"},
      {0, 1.0, -1.0, P + ".res1.rhoStd"},
  };
  for (const Case& c : cases) {
    // Every case starts from valid inputs on all three paths, so only the value replaced below can
    // raise.
    Plain p;
    for (int v = 0; v < 3; ++v) {
      if (v < 2) p.W[L.valveDpW(k, v)] = 1.0;
      p.W[L.valveFlowW(k, v)] = 0.5;
      p.DP[L.valveDensityDp(k, v)] = 995.586;
    }
    p.DP[L.valveDpDp(k)] = 1.0;
    if (c.path < 2)
      p.W[L.valveDpW(k, c.path)] = c.dp;
    else
      p.DP[L.valveDpDp(k)] = c.dp;
    p.DP[L.valveDensityDp(k, c.path)] = c.rho;
    // A marker no valid calculation gives, used to see whether the res3 coefficient was written
    // before the failure.
    p.W[L.valveKvSIW(k, 1)] = -7;
    EXPECT_TRUE(qtest::raises([&] { korvel::valveCoefficients(L, k, p.DP.data(), p.W.data()); })) << c.text;
    EXPECT_TRUE(sinkHas(c.text)) << c.text << "\n" << qtest::sinkText();
    // res3 is written only after res1 passed
    if (c.path == 0) {
      EXPECT_EQ(p.W[L.valveKvSIW(k, 1)], -7);
    }
  }
}

// ---- start copies and zone states ------------------------------------------------------------

TEST(StartCopies, ZoneMediumAndInitialStates) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  for (int k = 1; k <= L.N; ++k) {
    auto z = [&](int o) { return m.W[L.zoneStartW(k, o)]; };
    EXPECT_EQ(m.W[L.zoneMediumW(k)], z(44)) << k;
    EXPECT_EQ(m.W[L.zoneMediumW(k, 2)], z(74)) << k;
    EXPECT_EQ(m.W[L.zoneMediumW(k, 31)], z(91)) << k;
  }
  // 293.15 K, x 0, 101325 Pa, 30 m3
  std::vector<double> W(L.nw()), DP(L.np()), X(L.nx());
  const int k = L.N;
  auto z = [&](int o) -> double& { return W[L.zoneStartW(k, o)]; };
  z(75) = 293.15;
  z(76) = 0;
  z(74) = 101325;
  z(81) = z(50) = 30;
  z(91) = z(57) = 1.2;
  korvel::zoneInitialStates(L, k, DP.data(), W.data(), X.data());
  // 30 m3 at density 1.2 is 36 kg. Dry air at 20 degrees Celsius has u = 1006 * 20 - 84437.5 =
  // -64317.5 J/kg, and 36 times that is the energy state -2315430.
  EXPECT_EQ(X[L.zoneX(k) + 2], 36.0);
  EXPECT_EQ(X[L.zoneX(k) + 3], 0.0);
  EXPECT_NEAR(X[L.zoneX(k) + 1], -2315430.0, 1e-6);
}

TEST(StartCopies, CircuitDestinationsOfTheTenFloorBuild) {
  // The destinations below are literal positions in W that exist in this form only with ten
  // floors.
  if (L.N != 10) GTEST_SKIP();
  std::vector<double> W(L.nw());
  for (int k = 1; k <= 10; ++k) {
    // Each source slot holds its own origin, circuit times 1000 plus offset, so a misdirected copy
    // shows where it came from: 9773 is offset 773 of circuit 9.
    for (int o = 0; o < 1153 - 77; ++o) W[L.circuitStartW(k, o)] = 1000 * k + o;
    korvel::circuitStartCopies(L, k, W.data());
  }
  // o: circuit 1, 2, 9, 10
  struct Row {
    int o, d[4];
  };
  // Written out because the distance between circuits is not constant: from circuit 1 to 2 it is
  // 188 for offset 0, but 189 for offset 773 and 186 for 886.
  const Row rows[] = {{0, {33478, 33666, 34968, 35153}},   {110, {33487, 33675, 34977, 35162}},
                      {773, {33598, 33787, 35089, 35275}}, {886, {33621, 33807, 35108, 35291}},
                      {917, {33616, 33802, 35104, 35287}}, {1032, {33638, 33824, 35125, 35310}}};
  const int circuit[4] = {1, 2, 9, 10};
  for (const Row& r : rows)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(W[r.d[i]], 1000 * circuit[i] + r.o) << r.o << " " << circuit[i];
  // Circuits 3 to 8 do have a constant stride of 186, from 33963 for circuit 3 to 34893 for
  // circuit 8.
  for (int k = 3; k <= 8; ++k) EXPECT_EQ(W[33777 + 186 * (k - 2)], 1000 * k + 630) << k;
  // These slots are computed, not copied: 4165531.824 is 995.586 * 4184, the heat capacity of a
  // cubic metre of water, times a volume and a temperature above 273.15 K. Circuit 10 reads both
  // inputs 144 offsets further on than circuit 1.
  EXPECT_EQ(W[33608], 4165531.824 * (1000 + 793) * (1000 + 774 - 273.15));
  EXPECT_EQ(W[35295], 4165531.824 * (10000 + 937) * (10000 + 918 - 273.15));
}

// ---- pump curve, weather counters, pump and vessel --------------------------------------------

TEST(PlantUnits, CurveCountersPumpAndVessel) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  StackData sd;
  QINGetFunctionData(&sd);
  int demand = DemandInitial, ierr = 0;
  // The block is built from the addresses of these locals, so they must outlive its use.
  korvel::Block b = m.block(&sd, &demand, &ierr);
  double* curve = m.W.data() + L.plantConstEntryW(667);
  curve[0] = 0;
  curve[1] = 0.01;
  curve[2] = 24420;
  curve[3] = 0;
  korvel::pumpCurveSlopes(b);
  // The curve has two points, (0, 24420) and (0.01, 0), so the slope at both is -24420 / 0.01 =
  // -2442000.
  EXPECT_EQ(m.W[L.plantConstEntryW(687)], -2442000.0);
  EXPECT_EQ(m.W[L.plantConstEntryW(688)], -2442000.0);
  curve[1] = 0;
  EXPECT_TRUE(qtest::raises([&] { korvel::pumpCurveSlopes(b); }));
  // The failed call must leave the earlier slope in place: the division raises before the result
  // is stored.
  EXPECT_EQ(m.W[L.plantConstEntryW(687)], -2442000.0);
  curve[1] = 0.01;

  // weather: one year of data at 2.5 years
  m.did->eventFlag = 1;
  m.W[L.plantConstEntryW(797)] = 31536000;
  m.W[L.plantConstEntryW(798)] = 1;
  m.time = 31536000 * 2.5;
  korvel::weatherCounters(b);
  // At 2.5 years the next event is the end of the third year, 3 * 31536000 s.
  EXPECT_EQ(m.W[L.weatherEventTimeW(0)], 94608000.0);
  const int r = L.relationWeatherRounding(0);
  // Two whole years have passed, so the relation sees the remaining half year, shifted by 1e-10
  // and negated.
  EXPECT_EQ(m.QZ[2 * r - 2], -((2.5 - 2) + 1e-10));
  m.W[L.plantConstEntryW(798)] = 0;
  m.time = 3600;
  korvel::weatherCounters(b);
  EXPECT_EQ(m.W[L.weatherEventTimeW(0)], 3600.0);

  // pump flow bounds
  m.W[L.plantConstEntryW(561)] = -0.6;
  EXPECT_TRUE(qtest::raises([&] { korvel::pumpFlowStart(b); }));
  EXPECT_TRUE(sinkHas("pump.motSpe.y >= -0.5")) << qtest::sinkText();
  m.W[L.plantConstEntryW(561)] = -0.002;
  m.W[L.plantConstEntryW(509)] = 0.001;
  EXPECT_TRUE(qtest::raises([&] { korvel::pumpFlowStart(b); }));
  EXPECT_TRUE(sinkHas("m_flow_small    = 0.001\n  ports[1].m_flow = -0.002\n")) << qtest::sinkText();

  // the vessel
  m.DP[L.plantDpEntry(34)] = 0.01;
  m.DP[L.plantDpEntry(32)] = 293.15;
  korvel::expansionVesselStart(b);
  // 0.01 m3 of water at 995.586 kg/m3 weighs 9.95586 kg; its energy counts from 273.15 K, here 20
  // K.
  EXPECT_EQ(m.X[L.plantX() + 3], 9.95586);
  EXPECT_EQ(m.X[L.plantX() + 4], 4184 * 9.95586 * (293.15 - 273.15));
  m.DP[L.plantDpEntry(34)] = 0;
  // Marker for the energy state, which must survive because the size check raises before it is
  // written.
  m.X[L.plantX() + 4] = 7;
  // the output level of the call above evaluated the relation last: a new pass
  korvel::relationTables(m.did).evaluated[L.relationVesselMass()] = 0;
  EXPECT_TRUE(qtest::raises([&] { korvel::expansionVesselStart(b); }));
  EXPECT_TRUE(sinkHas("Expansion vessel is undersized.")) << qtest::sinkText();
  EXPECT_EQ(m.X[L.plantX() + 4], 7.0);
  QINJPopAllMarks(&sd);
}

// ---- state starts and the zone air -------------------------------------------------------------

TEST(SectionStates, RadiatorVolumeAndZoneAir) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const int k = L.N;
  m.W[L.circuitRadiatorTW(k, 2)] = 343.15;
  m.W[L.circuitRadiatorVW(k, 2)] = 0.01;
  m.W[L.circuitRadiatorCSenW(k, 2)] = 5000;
  korvel::circuitSectionStates(L, k, m.W.data(), m.X.data());
  // Water and metal together, both 70 K above 273.15 K: 4165531.824 * 0.01 * 70 = 2915872.2768
  // plus 5000 * 70 = 350000.
  EXPECT_NEAR(m.X[L.circuitX(k) + 3], 3265872.2768, 1e-6);
  StackData sd;
  QINGetFunctionData(&sd);
  int demand = DemandInitial, ierr = 0;
  korvel::Block b = m.block(&sd, &demand, &ierr);
  auto z = [&](int o) -> double& { return m.W[L.zoneStartW(k, o)]; };
  z(75) = 293.15;
  z(76) = 0.01;
  z(74) = 101325;
  z(81) = 30;
  using S = korvel::ZoneAirStep;
  if (k >= 2) {
    // The steps run in this order because later ones build on earlier results: the energy checked
    // below needs both the mass and the medium values.
    for (S s : {S::PressureAndMass, S::FourthState, S::VapourFraction, S::Temperature}) korvel::zoneAirStep(b, k, s);
    const double* x = m.X.data() + L.zoneX(k);
    EXPECT_NEAR(x[2], 36.0, 1e-12);
    EXPECT_NEAR(x[3], 0.36, 1e-12);
    // Enthalpy of moist air at 20 degrees Celsius with 1 % water: (1006 * 0.99 + 1860 * 0.01) * 20
    // + 2501014.5 * 0.01 = 45300.945. Less 84437.5 this is the inner energy -39136.555, and times
    // 36 kg the state x[1].
    EXPECT_NEAR(m.W[L.zoneMediumW(k, 20)], 45300.945, 1e-9);
    EXPECT_NEAR(m.W[L.zoneMediumW(k, 34)], -39136.555, 1e-9);
    EXPECT_NEAR(x[1], -1408915.98, 1e-6);
    // a bad vapour fraction
    z(76) = -2e-5;
    EXPECT_TRUE(qtest::raises([&] { korvel::zoneAirStep(b, k, S::VapourFraction); }));
    EXPECT_TRUE(sinkHas("Mass fraction X[1] = -2e-05 of substance water")) << qtest::sinkText();
    // Back to a valid fraction, so that the next failure can come only from the temperature.
    z(76) = 0.01;
    z(75) = 199.99;
    EXPECT_TRUE(qtest::raises([&] { korvel::zoneAirStep(b, k, S::Temperature); }));
    EXPECT_TRUE(sinkHas("minimum allowed value")) << qtest::sinkText();
  }
  // the order of the steps
  korvel::ZoneAirEntry order[40];
  const int n = korvel::zoneAirOrder(L, order);
  EXPECT_EQ(order[0].zone, L.N);
  if (L.N == 10) {
    EXPECT_EQ(n, 10 + 1 + 4 + 3 + 12 + 7);
    EXPECT_EQ(order[10].zone, 1);
    EXPECT_EQ(order[11].zone, 3);
    EXPECT_EQ(order[n - 1].zone, 4);
  }
  if (L.N == 1) {
    EXPECT_EQ(n, 2);
  }
  QINJPopAllMarks(&sd);
}

// Layer discretisation through the instance: every layer has its node.
TEST(LayerDiscretisation, EveryLayerAfterTheInitialCall) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  int layers = 0;
  for (int c = 0; c < L.nConstructions(); ++c) {
    for (int j = 1; j <= L.constructionLayersOf(c); ++j) {
      const int s = L.layerRecordW(c, j);
      ++layers;
      // A layer has a single node, so the node is as wide as the layer, and the conductances on
      // its two sides are equal.
      EXPECT_EQ(m.W[s + 5], m.W[s]) << c << " " << j;
      EXPECT_EQ(m.W[s + 6], m.W[s + 7]) << c << " " << j;
    }
  }
  EXPECT_EQ(layers, L.nLayers());
}

}  // namespace

namespace {

// The layer unit on plain arrays: a slab layer, a zero thickness and the
// conductance rule of every layer.
TEST(LayerDiscretisation, NodeValuesTextsAndConductanceRule) {
  std::vector<double> DP(L.np()), W(L.nw());
  StackData sd;
  QINGetFunctionData(&sd);
  // The construction number and the name must be chosen by the same floor conditions, since the
  // message checked below contains the name.
  const int slab = L.N >= 4 ? L.constructionNumberOfSlab(4) : L.N >= 2 ? L.constructionNumberOfSlab(2) : 0;
  const std::string name = L.N >= 4 ? "slab_floor_4" : L.N >= 2 ? "slab_floor_2" : "bottom";
  const int s = L.layerRecordW(slab, 2);
  W[s] = 0.5;
  W[s + 1] = 2.0;
  W[s + 2] = 1.0;
  korvel::layerDiscretisation(L, slab, 2, DP.data(), W.data(), &sd);
  if (L.N >= 2) {
    EXPECT_EQ(W[s + 5], 0.5);
    // 0.5 * 2 * 1 = 1 m3, so this is the material's heat capacity per cubic metre. Each
    // conductance is 2.3 * 2 / 0.5 = 9.2.
    EXPECT_EQ(W[s + 8], 1680000.0);
    EXPECT_EQ(W[s + 6], 9.2);
    EXPECT_EQ(W[s + 7], 9.2);
    W[s] = 0.0;
    // Non-zero markers: the checks after the raise show that the conductances were reset to zero
    // and not left at 5.
    W[s + 6] = W[s + 7] = 5;
    EXPECT_TRUE(qtest::raises([&] { korvel::layerDiscretisation(L, slab, 2, DP.data(), W.data(), &sd); }));
    EXPECT_TRUE(sinkHas(
        "\nModel error - division by zero: (2.3*(building." + name + ".construction.layer[2].lengthY*building." + name +
        ".construction.layer[2].lengthZ)) / (building." + name + ".construction.layer[2].dx[1]) = (4.6) / (0)\n"))
        << qtest::sinkText();
    EXPECT_EQ(W[s + 5], 0.0);
    EXPECT_EQ(W[s + 8], 0.0);
    EXPECT_EQ(W[s + 6], 0.0);
    EXPECT_EQ(W[s + 7], 0.0);
  }
  // every layer: CTh * dx / (w h) = 2 lambda, C / (dx w h) = rho c
  int units = 0;
  for (int c = 0; c < L.nConstructions(); ++c) {
    const korvel::ConstructionTypeData& t = korvel::constructionType(L.constructionKind(c));
    for (int j = 1; j <= L.constructionLayersOf(c); ++j) {
      const int r = L.layerRecordW(c, j);
      const bool oneFloorRoof = L.oneFloor() && L.constructionKind(c) == korvel::ConstructionKind::Roof;
      W[r] = 0.25;
      // The roof of a one-floor building takes its two side lengths from DP. The zeros in W would
      // spoil the result if the unit read them there.
      W[r + 1] = oneFloorRoof ? 0 : 4.0;
      W[r + 2] = oneFloorRoof ? 0 : 2.5;
      if (oneFloorRoof) {
        DP[L.roofBase().dp] = 4.0;
        DP[L.roofBase().dp + 1] = 2.5;
      }
      korvel::layerDiscretisation(L, c, j, DP.data(), W.data(), &sd);
      ++units;
      // The material table counts from 0, the layers from 1. With a thickness of 0.25 and an area
      // of 10, a factor of 2.3 would mean a conductance of 92.
      EXPECT_NEAR(W[r + 6] * W[r + 5] / (4.0 * 2.5), t.material[j - 1].factor, 1e-12) << c << " " << j;
      EXPECT_NEAR(W[r + 8] / (0.25 * 4.0 * 2.5), t.material[j - 1].heatCapacity, 1e-6) << c << " " << j;
    }
  }
  // Ties the loop to the layout's own total, so a layer missed by the per-construction counts
  // would show.
  EXPECT_EQ(units, L.nLayers());
  if (L.N == 10) {
    EXPECT_EQ(units, 255);
  }
  if (L.N == 1) {
    EXPECT_EQ(units, 30);
    EXPECT_EQ(L.layerRecordW(0, 1), 839);
    EXPECT_EQ(L.layerRecordW(L.constructionNumberOfRoof(), 1), 1946);
  }
  QINJPopAllMarks(&sd);
}

}  // namespace
