// Smoothing, interpolation and polynomial functions.
#include <gtest/gtest.h>

#include "fn_test.h"

using ftest::Arr;
using ftest::near;
using ftest::raises;
using ftest::raisesWith;
using ftest::sd;
using ftest::values;

namespace {

// With this radius the rounding around a limit of 0 spans x from about -0.00414 to 0.00293.
const double kR = 0.01;

double lower(double x, double lim = 0.0, double r = kR) {
  return BuildingSystems_Utilities_SmoothFunctions_softcutx_0lower(sd(), x, lim, r);
}
double upper(double x, double lim = 0.0, double r = kR) {
  return BuildingSystems_Utilities_SmoothFunctions_softcutx_0upper(sd(), x, lim, r);
}
// y1 is the value for x above xs, y2 the value for x below -xs.
double regStep(double x, double y1, double y2, double xs) {
  return BuildingSystems_Utilities_Math_Functions_regStep(sd(), x, y1, y2, xs);
}

// The weight is 0.5 * tanh((x - 2) / 0.5) + 0.5. At 2.5 the tanh argument is 1, so the weight is
// about 0.881 and the value about 27.62. Far from the switch tanh saturates, so the ends compare
// exactly.
TEST(SoftSwitch, ValuesAndWidthGuard) {
  auto sw = [](double x) { return BuildingSystems_Utilities_SmoothFunctions_softswitch(sd(), x, 2, 10, 30, 0.5); };
  EXPECT_EQ(sw(2), 20.0);
  EXPECT_EQ(sw(-1000), 10.0);
  EXPECT_EQ(sw(1000), 30.0);
  EXPECT_TRUE(near(sw(2.5), 10 * (1 - (0.5 * tanh(1.0) + 0.5)) + 30 * (0.5 * tanh(1.0) + 0.5), 1e-15));
  EXPECT_TRUE(raisesWith([] { BuildingSystems_Utilities_SmoothFunctions_softswitch(sd(), 1, 1, 0, 1, 0); },
                         {"(x-x_switch) / (f)", "BuildingSystems.Utilities.SmoothFunctions.softswitch"}));
  EXPECT_EQ(BuildingSystems_Utilities_SmoothFunctions_safetanh(sd(), 150), 1.0);
  EXPECT_EQ(BuildingSystems_Utilities_SmoothFunctions_safetanh(sd(), -150), -1.0);
}

// The cut-offs follow a circular arc of radius r between two branch points
// and meet both straight lines there.
TEST(SoftCut, ArcBetweenTheBranchPoints) {
  // The circle touches y = 0 at a and y = x at b, so its centre is (a, r). At x = 0 its lower side
  // has height r - sqrt(r * r - a * a), about 0.000898 here.
  const double s2 = sqrt(2.0);
  EXPECT_EQ(lower(-1), 0.0);
  EXPECT_EQ(lower(1), 1.0);
  EXPECT_TRUE(near(lower(0), kR * (1 - sqrt(2 * s2 - 2)), 1e-14));
  EXPECT_TRUE(near(lower(0), 0.08982 * kR, 1e-4));
  // Since a is negative, the factor 1 - 1e-9 lands just inside the arc and 1 + 1e-9 just outside,
  // so the pair would show a jump at a.
  const double a = kR - kR * s2, b = kR - kR / s2;
  EXPECT_TRUE(near(lower(a * (1 - 1e-9)), 0.0, 0, 1e-12));
  EXPECT_TRUE(near(lower(a * (1 + 1e-9)), 0.0, 0, 1e-9 * kR));
  EXPECT_TRUE(near(lower(b * (1 - 1e-9)), b, 1e-8));
  // Mirror image.
  EXPECT_EQ(upper(1), 0.0);
  EXPECT_EQ(upper(-1), -1.0);
  EXPECT_TRUE(near(upper(0), -lower(0), 1e-15));
  EXPECT_TRUE(near(upper(-b * (1 - 1e-9)), -b, 1e-8));
  // softcut picks the side by the midpoint of the limits.
  auto cut = [](double x) { return BuildingSystems_Utilities_SmoothFunctions_softcut(sd(), x, -30, 360, kR); };
  // The midpoint is 165, so 100 belongs to the lower cut and 360 to the upper. At 360 the arc
  // already bends, about 0.0009 below the limit.
  EXPECT_EQ(cut(400), 360.0);
  EXPECT_EQ(cut(-50), -30.0);
  EXPECT_EQ(cut(100), 100.0);
  EXPECT_TRUE(near(cut(360), 360 - lower(0), 1e-12));
}

// The arc starts at -r * (sqrt(2) - 1), about -2.07e-8. The second argument lies just beyond it
// and gives exactly 0, while -1e-8 lies on the arc and keeps a positive base.
TEST(SoftPow, NegativeArgumentsGiveZeroOrASmallValue) {
  const double r = 5e-8, e = 1.0 / 3.0;
  auto sp = [&](double x) { return BuildingSystems_Utilities_SmoothFunctions_softpow(sd(), x, e, r); };
  EXPECT_EQ(sp(-1), 0.0);
  EXPECT_EQ(sp(-r * (sqrt(2.0) - 1) * 1.000001), 0.0);
  double small = sp(-1e-8);
  EXPECT_GT(small, 0.0);
  EXPECT_LT(small, sp(0));
  EXPECT_TRUE(near(sp(8), 2.0, 1e-15));
  // The arc keeps the base positive at 0, so negative exponents are fine.
  EXPECT_FALSE(raises([] { BuildingSystems_Utilities_SmoothFunctions_softpow(sd(), 0, -1, 5e-8); }));
}

TEST(RegNonZeroPower, SmoothJoinAndItsLimits) {
  const double n = 0.3, delta = 0.05;
  auto f = [&](double x, double nn = 0.3) {
    return BuildingSystems_Utilities_Math_Functions_regNonZeroPower(sd(), x, nn, delta);
  };
  EXPECT_TRUE(near(f(0.5), pow(0.5, n), 1e-15));
  EXPECT_EQ(f(-0.5), f(0.5));
  for (double s : {1.0, -1.0}) {
    // s points outward, so each difference takes both samples from one side of the join. Mixing
    // the sides would blur a kink.
    double x = s * delta, h = 1e-7;
    EXPECT_TRUE(near(f(x * (1 - 1e-10)), f(x * (1 + 1e-10)), 1e-8));
    double slopeIn = (f(x - s * h) - f(x - s * 2 * h)) / h;
    double slopeOut = (f(x + s * 2 * h) - f(x + s * h)) / h;
    EXPECT_TRUE(near(slopeIn, slopeOut, 1e-4)) << s;
  }
  EXPECT_GT(f(0), 0.0);
  // Exponent outside (0, 2): only the polynomial branch checks it.
  EXPECT_TRUE(near(f(0.1, 2.5), pow(0.1, 2.5), 1e-15));
  // 0.01 is below delta and reaches the polynomial; 0.1 above did not.
  EXPECT_TRUE(raisesWith([&] { f(0.01, 2.5); },
                         {"Delta is too small for this exponent or n is outside (0, 2).",
                          "Failed condition: a5 > 0 and 0 < n and n < 2"}));
  // asked again: the same value, the same failure
  EXPECT_EQ(f(0.02), f(0.02));
  // A caught failure must not disturb later calls on either branch.
  EXPECT_TRUE(near(f(0.5), pow(0.5, n), 1e-15));
  EXPECT_TRUE(raisesWith([&] { f(0.01, 2.5); }, {"Delta is too small for this exponent"}));
}

// Between -xs and xs the expected curve is t * (t * t - 3) * (y2 - y1) / 4 + (y1 + y2) / 2 with t
// = x / xs. At t = 0.5 that is -1.375 * 0.5 + 2 = 1.3125, which is exact in binary.
TEST(RegStep, ValuesAndContinuity) {
  EXPECT_EQ(regStep(2, 1, 3, 1), 1.0);
  EXPECT_EQ(regStep(-2, 1, 3, 1), 3.0);
  EXPECT_EQ(regStep(0.5, 1, 3, 1), 1.3125);
  EXPECT_EQ(regStep(0, 1, 3, 1), 2.0);
  EXPECT_TRUE(near(regStep(1, 1, 3, 1), 1.0, 1e-15));
  EXPECT_TRUE(near(regStep(-1, 1, 3, 1), 3.0, 1e-15));
  EXPECT_EQ(regStep(0, 1, 3, 0), 2.0);
  // An undefined argument or width stays undefined instead of giving the mean.
  EXPECT_TRUE(isnan(regStep(NAN, 1, 3, 0)));
  EXPECT_TRUE(isnan(regStep(0, 1, 3, NAN)));
  EXPECT_TRUE(isnan(regStep(NAN, 1, 3, 1)));
  EXPECT_EQ(Buildings_Utilities_Math_Functions_regStep(sd(), 0.5, 1, 3, 1), 1.3125);
}

// 5 and 1 differ by far more than the width 0.1, so one of them comes back unchanged. Equal
// arguments fall in the smoothed zone, where the blend must still be 1.
TEST(SmoothMinMaxLimit, Values) {
  EXPECT_EQ(BuildingSystems_Utilities_Math_Functions_smoothMax(sd(), 5, 1, 0.1), 5.0);
  EXPECT_EQ(BuildingSystems_Utilities_Math_Functions_smoothMin(sd(), 5, 1, 0.1), 1.0);
  EXPECT_EQ(Buildings_Utilities_Math_Functions_smoothMax(sd(), 1, 5, 0.1), 5.0);
  EXPECT_EQ(BuildingSystems_Utilities_Math_Functions_smoothMax(sd(), 1, 1, 0.1), 1.0);
  auto lim = [](double x) { return BuildingSystems_Utilities_Math_Functions_smoothLimit(sd(), x, 0, 1367, 0.0001); };
  // Both limits move inward by the width, so -5 gives 0.0001, not 0.
  EXPECT_EQ(lim(1500), 1367 - 0.0001);
  EXPECT_EQ(lim(-5), 0.0001);
  EXPECT_EQ(lim(700), 700.0);
  // The sweep crosses the lower bend, where smoothing may dip below 0.0001 by a tenth at most.
  for (double x = -0.001; x < 0.001; x += 1e-5) EXPECT_GE(lim(x), 0.00009);
}

// Halfway across width 2 the cubic gives the mean 2 plus 2 * (1 - (-1)) / 8, so 2.5. Equal end
// points leave no width to divide by, and the mean alone is expected.
TEST(CubicHermite, InsideAndOutside) {
  auto ch = [](double x, double x1, double x2) {
    return Modelica_Fluid_Utilities_cubicHermite(sd(), x, x1, x2, 1, 3, 1, -1);
  };
  EXPECT_EQ(ch(0, 0, 2), 1.0);
  EXPECT_EQ(ch(2, 0, 2), 3.0);
  EXPECT_EQ(ch(1, 0, 2), 2.5);
  EXPECT_EQ(ch(7, 4, 4), 2.0);
  // An undefined interval width is not an empty interval.
  EXPECT_TRUE(isnan(ch(1, 0, NAN)));
  auto ext = [](double x) {
    return Buildings_Utilities_Math_Functions_cubicHermiteLinearExtrapolation(sd(), x, 0, 2, 1, 3, 1, -1);
  };
  // Outside, the tangent of the nearer end continues: 3 + (5 - 2) * (-1) = 0 on the right.
  EXPECT_EQ(ext(-2), -1.0);
  EXPECT_EQ(ext(5), 0.0);
  EXPECT_EQ(ext(1), 2.5);
  EXPECT_EQ(ext(0), 1.0);
}

TEST(IsMonotonic, Cases) {
  struct Case {
    std::vector<double> x;
    int strict;
    int expected;
  };
  // A single value is monotonic even when strict. The leading tie in 2, 2, 1 must not settle the
  // direction, and NaN fails because ordered comparisons with it are false.
  const Case cases[] = {
      {{1}, 1, 1},          {{1, 1}, 0, 1},       {{1, 1}, 1, 0},     {{3, 2, 1}, 1, 1},
      {{1, 2, 2, 3}, 0, 1}, {{1, 2, 2, 3}, 1, 0}, {{1, 3, 2}, 0, 0},  {{3, 1, 2}, 0, 0},
      {{1, NAN, 3}, 0, 0},  {{NAN, 1, 2}, 0, 0},  {{2, 2, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    Arr a(c.x);
    EXPECT_EQ(Buildings_Utilities_Math_Functions_isMonotonic(c.strict, sd(), a), c.expected)
        << c.x.size() << " " << c.x[0] << " strict " << c.strict;
  }
  Arr empty{};
  EXPECT_TRUE(raisesWith([&] { Buildings_Utilities_Math_Functions_isMonotonic(0, sd(), empty); },
                         {"Index out of bounds"}));
}

// End slopes are one-sided secants, inner slopes the mean of the two neighbouring secants: for 0,
// 1, 4, 9 the secants 1, 3, 5 give 1, 2, 4, 5.
TEST(SplineDerivatives, SlopesAndMonotonicityLimiter) {
  auto slopes = [](Arr x, Arr y, int ensure) {
    return values(Buildings_Utilities_Math_Functions_splineDerivatives(ensure, sd(), x, y));
  };
  EXPECT_EQ(slopes(Arr{4}, Arr{7}, 1), std::vector<double>{0});
  EXPECT_EQ(slopes(Arr{1, 3}, Arr{0, 1}, 0), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(slopes(Arr{0, 1, 2, 3}, Arr{0, 1, 4, 9}, 0), (std::vector<double>{1, 2, 4, 5}));
  // A flat section gets zero slopes at both ends.
  EXPECT_EQ(slopes(Arr{0, 1, 2, 3}, Arr{0, 1, 1, 2}, 1), (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(slopes(Arr{0, 1, 2, 3}, Arr{0, 1, 1, 2}, 0), (std::vector<double>{1, 0.5, 0.5, 1}));
  // Steep middle: the slopes are scaled back to the circle of radius 3.
  std::vector<double> d = slopes(Arr{0, 1, 2, 3}, Arr{0, 0.1, 3, 3.1}, 1);
  // The averaged slopes are 0.1, 1.5, 1.5, 0.1. Divided by the first secant, 0.1, the first two
  // become 1 and 15, at distance sqrt(226) from the origin. Scaling by 3 / sqrt(226) gives 0.3 * t
  // and 4.5 * t; the last section mirrors this.
  const double t = 1 / sqrt(226.0);
  const double expected[] = {0.3 * t, 4.5 * t, 4.5 * t, 0.3 * t};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(d[i], expected[i], 1e-14)) << i;
}

// Each failing input passes the checks that come before its own, so a changed order shows in the
// message.
TEST(SplineDerivatives, ChecksInOrder) {
  auto call = [](Arr x, Arr y, int ensure) {
    // Captured by value because the parameters are gone when the returned lambda runs.
    return [=]() mutable { Buildings_Utilities_Math_Functions_splineDerivatives(ensure, sd(), x, y); };
  };
  EXPECT_TRUE(raisesWith(call(Arr{0, 1}, Arr{0, 1, 2}, 0),
                         {"Dimension check of input to function failed", "size(y, 1) == size(x, 1)"}));
  // 2, 1.5 is strictly monotonic, so only comparing the first and last x can reject it.
  EXPECT_TRUE(raisesWith(call(Arr{2, 1.5}, Arr{0, 1}, 0),
                         {"  x must be strictly increasing.\n  Received x[1] = 2\n           x[2] = 1.5\n"
                          "  Failed condition: x[1] < x[n]"}));
  EXPECT_TRUE(raisesWith(call(Arr{0, 2, 1, 3}, Arr{0, 1, 2, 3}, 0),
                         {"x-values must be strictly increasing or decreasing.",
                          "Buildings.Utilities.Math.Functions.isMonotonic(x, true)"}));
  EXPECT_TRUE(raisesWith(call(Arr{0, 1, 2}, Arr{0, 2, 1}, 1),
                         {"If ensureMonotonicity=true, y-values must be strictly increasing or decreasing."}));
  EXPECT_FALSE(raises(call(Arr{0, 1, 2}, Arr{0, 2, 1}, 0)));
}

// The result lives in the Real buffer, so the function must drop its temporaries but keep the
// result: the buffer grows by exactly the 5 slopes, starting where the mark stood.
TEST(SplineDerivatives, ResultSurvivesTheFunctionsOwnMark) {
  Arr x{0, 1, 2, 3, 4}, y{0, 1, 4, 9, 16};
  StackMark before = QINJPushMark(sd());
  RealArray d = Buildings_Utilities_Math_Functions_splineDerivatives(1, sd(), x, y);
  StackMark after = QINJPushMark(sd());
  EXPECT_EQ(after.place.Realbuffer - before.place.Realbuffer, 5);
  EXPECT_EQ(d.data, before.place.Realbuffer);
  // d points past this mark, so its values must not be used after the pop.
  QINJPopMark(sd(), before);
  // A scalar function leaves nothing behind.
  before = QINJPushMark(sd());
  Buildings_Utilities_Math_Functions_smoothInterpolation(1, sd(), 2.5, x, y);
  after = QINJPushMark(sd());
  EXPECT_EQ(after.place.Realbuffer, before.place.Realbuffer);
  EXPECT_EQ(after.place.Sizebuffer, before.place.Sizebuffer);
  QINJPopMark(sd(), before);
}

TEST(SmoothInterpolation, SupportPointsAndExtrapolation) {
  auto si = [](double x, RealArray xs, RealArray ys, int ensure = 0) {
    return Buildings_Utilities_Math_Functions_smoothInterpolation(ensure, sd(), x, xs, ys);
  };
  // The slopes here are 1, 2, 4, 5, so x = 5 extrapolates to 9 + 2 * 5 = 19.
  Arr xs{0, 1, 2, 3}, ys{0, 1, 4, 9};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(si(xs.data[i], xs, ys), ys.data[i]);
  Arr x2{1, 3}, y2{2, 6}, x1{1}, y1{2};
  EXPECT_EQ(si(-2, xs, ys), 0 + (-2 - 0) * 1.0);
  EXPECT_EQ(si(5, xs, ys), 9 + 2 * 5.0);
  // Between support points: the Hermite cubic with the averaged slopes.
  EXPECT_EQ(si(1.5, xs, ys), 0.125 * 2 + 0.5 * 1 + 0.5 * 4 - 0.125 * 4);
  // Two points share one secant, here 2, which gives the line y = 2x; a single point gives a
  // constant.
  EXPECT_EQ(si(7, x2, y2), 14.0);
  EXPECT_EQ(si(-7, x1, y1), 2.0);
  Arr none{}, two{1, 2}, one{1};
  EXPECT_TRUE(raisesWith([&] { si(0, none, none); }, {"Index out of bounds"}));
  EXPECT_TRUE(raisesWith([&] { si(0, two, one); }, {"size(ySup, 1) == size(xSup, 1)"}));
}

TEST(Polynomials, PolynomialAndQuadraticLinear) {
  // Coefficients run from the constant upwards: 1 + 2 * 2 + 3 * 4 = 17.
  EXPECT_EQ(Buildings_Utilities_Math_Functions_polynomial(sd(), 2, Arr{1, 2, 3}), 17.0);
  EXPECT_EQ(Buildings_Utilities_Math_Functions_polynomial(sd(), 1, Arr{0.93}), 0.93);
  Arr none{}, five{1, 2, 3, 4, 5};
  EXPECT_TRUE(raisesWith([&] { Buildings_Utilities_Math_Functions_polynomial(sd(), 1, none); },
                         {"Index out of bounds"}));
  // The last three coefficients form a quadratic in x1 that is multiplied by x2: 17 + (4 + 10 +
  // 24) * 3 = 131.
  EXPECT_EQ(Buildings_Utilities_Math_Functions_quadraticLinear(sd(), 2, 3, Arr{1, 2, 3, 4, 5, 6}), 131.0);
  EXPECT_TRUE(raisesWith([&] { Buildings_Utilities_Math_Functions_quadraticLinear(sd(), 2, 3, five); },
                         {"Dimension check of input to function failed", "size(a, 1) == 6"}));
}

}  // namespace
