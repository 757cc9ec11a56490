// Mover characteristics: correlation, efficiency, power curve, peak search,
// motor efficiency and the data listing.
#include <gtest/gtest.h>

#include "fn_test.h"

using ftest::Arr;
using ftest::near;
using ftest::raises;
using ftest::raisesWith;
using ftest::sd;
using ftest::values;

namespace {

double correlation(double x) { return Buildings_Fluid_Movers_BaseClasses_Euler_correlation(sd(), x); }
double interp(double x, RealArray xs, RealArray ys, int ensure) {
  return Buildings_Utilities_Math_Functions_smoothInterpolation(ensure, sd(), x, xs, ys);
}

TEST(EulerCorrelation, PiecesAndFloor) {
  EXPECT_EQ(correlation(0), 1.01426507307139 / 1.01545);
  EXPECT_TRUE(near(correlation(0), 0.99883, 1e-5));
  // The middle piece holds up to and including +-0.5.
  for (double x : {-0.5, 0.5}) {
    double mid = (((-0.75988502317361 * (x * x) + 0.37824577860088 * pow(x, 3.0)) + -0.060614519563716 * x) +
                  1.01426507307139) /
                 1.01545;
    EXPECT_EQ(correlation(x), mid) << x;
  }
  double x = 1.0;
  EXPECT_EQ(correlation(x), (((0.129570015023683 * 1 + -0.0085494313567465 * 1) + -0.659973150292782) +
                             1.13993003013131) /
                                1.01545);
  // Far outside, the curve is floored smoothly at 0.001.
  EXPECT_EQ(correlation(-10), 0.001);
  EXPECT_EQ(correlation(10), 0.001);
}

TEST(EulerEfficiency, PeakPointGivesThePeakEfficiency) {
  MoverPeak peak = Buildings_Fluid_Movers_BaseClasses_Euler_peak(sd(), 0.001, 20000, 0.6);
  EXPECT_EQ(peak.V_flow, 0.001);
  EXPECT_EQ(peak.dp, 20000);
  EXPECT_EQ(peak.eta, 0.6);
  EXPECT_EQ(Buildings_Fluid_Movers_BaseClasses_Euler_efficiency(sd(), peak, 20000, 0.001, 1e-6),
            0.6 * correlation(0));
  // Off the peak: log10 of the ratio of the two smoothed products.
  double eta = Buildings_Fluid_Movers_BaseClasses_Euler_efficiency(sd(), peak, 10000, 0.002, 1e-6);
  EXPECT_TRUE(near(eta, 0.6 * correlation(log10(0.001 * 0.001 * 10000 / (0.002 * 0.002 * 20000))), 1e-14));
  MoverPeak zero = Buildings_Fluid_Movers_BaseClasses_Euler_peak(sd(), 0.001, 0, 0.6);
  EXPECT_TRUE(raisesWith([&] { Buildings_Fluid_Movers_BaseClasses_Euler_efficiency(sd(), zero, -5, 0.001, 0); },
                         {"division by zero"}));
}

TEST(EulerPower, ElevenPointCurveWithLinearEnds) {
  Arr V{0, 0.001, 0.002}, dp{30000, 25000, 10000};
  MoverPeak peak{0.0012, 22000, 0.55};
  MoverPressureCurveCounted curve{3, V, dp};
  MoverPowerCurve pc = Buildings_Fluid_Movers_BaseClasses_Euler_power(sd(), peak, curve);
  std::vector<double> Vg = values(pc.V_flow), P = values(pc.P), d = values(pc.d);
  ASSERT_EQ(Vg.size(), 11u);
  ASSERT_EQ(P.size(), 11u);
  ASSERT_EQ(d.size(), 11u);
  EXPECT_EQ(Vg[0], 0.0);
  EXPECT_TRUE(near(Vg[10], 0.002, 1e-15));
  EXPECT_EQ(d[0], d[1]);
  EXPECT_EQ(d[10], d[9]);
  EXPECT_TRUE(near((P[1] - P[0]) / (Vg[1] - Vg[0]), d[0], 1e-12));
  EXPECT_TRUE(near((P[10] - P[9]) / (Vg[10] - Vg[9]), d[10], 1e-12));
  // An interior point: hydraulic power over the correlated efficiency.
  double small = 1e-4 * 0.002 * 30000;
  double dp5 = interp(Vg[5], V, dp, 0);
  double eta5 = Buildings_Fluid_Movers_BaseClasses_Euler_efficiency(sd(), peak, dp5, Vg[5], small / 2);
  EXPECT_EQ(P[5], Vg[5] * dp5 / eta5);
  for (int i = 1; i < 10; ++i) EXPECT_GT(P[i], 0.0);
  QINJPopAllMarks(sd());
}

MoverPeak getPeak(RealArray Vp, RealArray dp, RealArray Vw, RealArray P) {
  MoverPressureCurve pressure{Vp, dp};
  MoverPowerData power{Vw, P};
  MoverPeak r = Buildings_Fluid_Movers_BaseClasses_Euler_getPeak(sd(), pressure, power);
  QINJPopAllMarks(sd());
  return r;
}

TEST(EulerGetPeak, WithoutPowerOrPressureData) {
  Arr V{0, 1, 2}, dp{3, 2, 0}, zero3{0, 0, 0};
  MoverPeak r = getPeak(V, dp, V, zero3);
  EXPECT_EQ(r.V_flow, 1.0);
  EXPECT_EQ(r.dp, 2.0);
  EXPECT_EQ(r.eta, 0.7);
  r = getPeak(zero3, zero3, V, Arr{1, 1, 1});
  EXPECT_EQ(r.V_flow, 0.0);
  EXPECT_EQ(r.dp, 0.0);
  EXPECT_EQ(r.eta, 0.7);
}

TEST(EulerGetPeak, FewPointsTakeTheBestSample) {
  Arr V{0, 1, 2}, dp{3, 2, 0}, P{1, 1.5, 1.5};
  MoverPeak r = getPeak(V, dp, V, P);
  EXPECT_EQ(r.V_flow, 1.0);
  EXPECT_EQ(r.dp, 2.0);
  EXPECT_EQ(r.eta, 2.0 / 1.5);
}

TEST(EulerGetPeak, EqualCountsPairPowerWithPressureFlows) {
  // With as many power points as pressure points the power values are
  // paired with the pressure curve's flows; the power data's own flows are
  // not compared.
  Arr V{0, 1, 2}, dp{3, 2, 0}, P{1, 1.5, 1.5}, otherFlows{5, 6, 7};
  MoverPeak same = getPeak(V, dp, V, P);
  MoverPeak paired = getPeak(V, dp, otherFlows, P);
  EXPECT_EQ(paired.V_flow, same.V_flow);
  EXPECT_EQ(paired.dp, same.dp);
  EXPECT_EQ(paired.eta, same.eta);
  // With another count the power data are interpolated at the pressure
  // flows, so their flows matter.
  Arr Vw{0, 2}, Pw{1, 2}, VwWide{0, 4};
  EXPECT_EQ(getPeak(V, dp, Vw, Pw).eta, 2.0 / 1.5);
  EXPECT_EQ(getPeak(V, dp, VwWide, Pw).eta, 2.0 / 1.25);
}

TEST(EulerGetPeak, GuessAboveTheSamplesWins) {
  // The first guess lies where the interpolated efficiency overshoots the
  // largest sample.
  Arr V{0, 1, 3}, dp{3, 2.5, 1}, P{1, 2.5, 3.0 / 0.9};
  MoverPeak r = getPeak(V, dp, V, P);
  double V0 = 0.5 * (3 - (2.0 * 1) / (1 - 2.5));
  EXPECT_EQ(r.V_flow, V0);
  EXPECT_EQ(r.dp, interp(V0, V, dp, 1));
  Arr eta{0, 1, 3 * 1 / (3.0 / 0.9)};
  EXPECT_EQ(r.eta, interp(V0, V, eta, 0));
  EXPECT_GT(r.eta, 1.0);
}

TEST(EulerGetPeak, QuarticFitFindsTheStationaryPoint) {
  std::vector<double> v = {0.5, 1, 1.5, 2, 2.5}, d = {5, 4.6, 4, 3.1, 2}, p, eta;
  for (int i = 0; i < 5; ++i) {
    double u = v[i] - 1.4;
    eta.push_back(0.6 - 0.1 * u * u - 0.05 * u * u * u * u);
    p.push_back(v[i] * d[i] / eta[i]);
  }
  Arr V(v), dp(d), P(p), E(eta);
  MoverPeak r = getPeak(V, dp, V, P);
  // The derivative's other two roots are 1.4 +- i and are not admissible.
  EXPECT_TRUE(near(r.V_flow, 1.4, 1e-9)) << r.V_flow;
  EXPECT_TRUE(near(r.eta, interp(r.V_flow, V, E, 0), 1e-12));
  EXPECT_TRUE(near(r.dp, interp(r.V_flow, V, dp, 0), 1e-12));
  EXPECT_TRUE(near(r.eta, 0.6, 2e-3));
}

TEST(EulerGetPeak, BadData) {
  Arr V{0, 1, 2}, dp{3, 2, 0}, zeroFirst{0, 1.5, 1.5}, undefined{1, NAN, 1.5}, one{1};
  // A zero power entry is a division error, not an undefined efficiency.
  EXPECT_TRUE(raisesWith([&] { getPeak(V, dp, V, zeroFirst); },
                         {"division by zero: (V[i]*dp[i]) / (P[i])", "Buildings.Fluid.Movers.BaseClasses.Euler.getPeak"}));
  // Undefined data give an undefined peak.
  MoverPeak r = getPeak(V, dp, V, undefined);
  EXPECT_TRUE(isnan(r.V_flow) && isnan(r.dp) && isnan(r.eta));
  EXPECT_TRUE(raisesWith([&] { getPeak(one, one, one, one); }, {"Index out of bounds"}));
}

TEST(MotorEfficiency, TableColumnsAndExtrapolation) {
  auto curve = [](double PN, double etaMax) {
    MotorEfficiencyCurve c =
        Buildings_Fluid_Movers_BaseClasses_Characteristics_motorEfficiencyCurve(sd(), PN, etaMax);
    std::vector<std::vector<double>> out = {values(c.y), values(c.eta)};
    QINJPopAllMarks(sd());
    return out;
  };
  const std::vector<double> y = {0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0, 1.2};
  auto none = curve(0, 0.9);
  EXPECT_EQ(none[0], y);
  EXPECT_EQ(none[1], std::vector<double>(9, 0.7));
  const double first[] = {1e-06, 0.319836509737628, 0.551721742352314, 0.716480140443274, 0.816999745270129,
                          0.906409929833499, 0.956863812148299, 1, 1};
  auto small = curve(700, 0.9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(small[1][i], 0.9 * first[i]) << i;
  // Beyond the largest motor the flat end of the table continues.
  auto big = curve(100000, 0.9);
  EXPECT_EQ(big[1][0], 0.9 * 1e-6);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(big[1][i], 0.9) << i;
  // Between table powers the efficiencies lie between the neighbours.
  auto mid = curve(5000, 1.0);
  EXPECT_GT(mid[1][1], 0.329886760993909);
  EXPECT_LT(mid[1][1], 0.458027464511497);
  // An undefined power is not taken for a missing motor.
  EXPECT_TRUE(isnan(curve(NAN, 0.9)[1][3]));
}

TEST(ArrayAsString, OneLinePerElement) {
  Arr v{1.5, 2}, none{};
  char* before = QINJGetStringMark(sd());
  const char* s = Buildings_Fluid_Movers_BaseClasses_FlowMachineInterface_getArrayAsString("d", 6, 6, sd(), v);
  EXPECT_STREQ(s, "  d[1]=1.5   \n  d[2]=2     \n");
  // The result is the only string left on the character stack.
  EXPECT_EQ(s, before);
  EXPECT_EQ(QINJGetStringMark(sd()), before + strlen(s) + 1);
  QINJSetStringMark(before, sd());
  EXPECT_STREQ(Buildings_Fluid_Movers_BaseClasses_FlowMachineInterface_getArrayAsString("x", 6, 6, sd(), none), "");
  EXPECT_STREQ(Buildings_Fluid_Movers_BaseClasses_FlowMachineInterface_getArrayAsString("x", 0, 3, sd(), v),
               "  x[1]=1.5\n  x[2]=2\n");
  QINJPopAllMarks(sd());
}

}  // namespace
