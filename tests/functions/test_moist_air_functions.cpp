// Moist air, sublimation pressure, sky temperature, comfort vote and free
// convection.
#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

#include "fn_test.h"
#include "libfunc_support.h"

using ftest::near;
using ftest::raises;
using ftest::raisesWith;
using ftest::sd;

namespace {

double pSat(double T) { return BuildingSystems_Utilities_MoistAirFunctions_px_0sat(sd(), T); }
double tSat(double h) { return BuildingSystems_Utilities_MoistAirFunctions_Tx_0sat(sd(), h); }
double tSky(double Ta, double t, double b, double x, double p, double p0) {
  return BuildingSystems_Buildings_Functions_TSky(sd(), Ta, t, b, x, p, p0);
}
double pmv(double Ta, double Tr, double Tcl, double x, double M, double W = 0, double fcl = 1.1,
           double hc = 3.5) {
  return BuildingSystems_Buildings_Comfort_Functions_PMVx_0DINx_0ENx_0ISOx_07730(sd(), Ta, Tr, Tcl, x, M, W,
                                                                                 fcl, hc);
}
double alpha(double dT, double angle, double height = 2.5, double width = 4) {
  return BuildingSystems_HAM_ConvectiveHeatTransfer_Surfaces_alphaPlateFree(sd(), dT, height, width, angle);
}
double softpow(double x, double e) { return BuildingSystems_Utilities_SmoothFunctions_softpow(sd(), x, e, 5e-8); }

// Reference values worked from the formulas (temperatures in K, pressures in
// Pa, enthalpies in kJ/kg).
TEST(MoistAir, TableOfValues) {
  struct Case {
    const char* what;
    double value, expected, rel;
  };
  const Case cases[] = {
      {"p_sat at 0 C", pSat(273.15), 611.0, 0},
      {"p_sat over ice", pSat(263.15), 259.8343664052374, 1e-14},
      {"p_sat over water", pSat(293.15), 2342.622852915228, 1e-14},
      {"sublimation at the triple point",
       BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(sd(), 273.16), 611.657, 0},
      {"sublimation at -20 C",
       BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(sd(), 253.15),
       103.26012867432472, 1e-13},
      {"x_sat", BuildingSystems_Utilities_MoistAirFunctions_xx_0sat(sd(), 101325, 2000), 0.012524540649383338,
       1e-15},
      {"vapour pressure", BuildingSystems_Utilities_MoistAirFunctions_p(sd(), 0.01, 101300), 1602.8481012658228,
       1e-15},
      {"enthalpy", BuildingSystems_Utilities_MoistAirFunctions_enthalpy(sd(), 293.15, 0.005, 0.0147),
       35.79623830344755, 1e-14},
      {"T_sat inside", tSat(50), 290.8423565, 1e-14},
      {"T_sat at the upper cut", tSat(1000), 328.58277286847994, 1e-14},
      {"T_sat at the lower cut", tSat(-100), 243.34254446735997, 1e-14},
      {"sky temperature", tSky(293.15, 0, 0.3, 0.0073, 101325, 101325), 283.65809694221105, 1e-13},
      {"sky temperature, clear sky", tSky(273.15, 21600, 0, 0.003, 95000, 101325), 249.9232086674684, 1e-13},
      {"comfort vote", pmv(296.15, 296.15, 300.15, 0.0093, 58.15), 0.4811536332050477, 1e-13},
      {"vertical plate", alpha(10, 90), 2.7617317326556328, 1e-14},
  };
  for (const Case& c : cases) EXPECT_TRUE(near(c.value, c.expected, c.rel)) << c.what << " " << c.value;
  // Just below 0 C the ice coefficients apply.
  EXPECT_TRUE(near(pSat(273.15 - 1e-6), 611 * exp(22.44 * -1e-6 / (272.44 - 1e-6)), 1e-12));
}

TEST(MoistAir, GuardsAndClamping) {
  // Beyond the cut the enthalpy is held at the limit exactly; near it the arc applies.
  EXPECT_EQ(tSat(1000), tSat(400));
  EXPECT_EQ(tSat(-100), tSat(-31));
  EXPECT_LT(tSat(360), tSat(400));
  EXPECT_TRUE(raisesWith([] { BuildingSystems_Utilities_MoistAirFunctions_xx_0sat(sd(), 2000, 2000); },
                         {"(0.622) / (p/p_sat-1.0)", "BuildingSystems.Utilities.MoistAirFunctions.x_sat"}));
  EXPECT_TRUE(raisesWith([] { BuildingSystems_Utilities_MoistAirFunctions_p(sd(), 0, 101300); },
                         {"division by zero: (0.622) / (x)"}));
  EXPECT_TRUE(raisesWith([] { BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(sd(), 0); },
                         {"power: (r1) ^ (n[1])"}));
  // Nested errors list the inner function above the outer one.
  EXPECT_TRUE(raises([] { tSky(293.15, 0, 0.5, 0.01, pSat(293.15), 101325); }));
  std::string text = qtest::sinkText();
  size_t inner = text.find("BuildingSystems.Utilities.MoistAirFunctions.x_sat");
  size_t outer = text.find("BuildingSystems.Buildings.Functions.TSky");
  ASSERT_NE(inner, std::string::npos);
  ASSERT_NE(outer, std::string::npos);
  EXPECT_LT(inner, outer);
  EXPECT_EQ(*sd()->mcallNameTop, nullptr);
}

TEST(SkyTemperature, LinearInTheFourthPowerOfTheCloudFactor) {
  double clear = tSky(280, 3000, 0, 0.004, 100000, 101000);
  double cloudy = tSky(280, 3000, 1, 0.004, 100000, 101000);
  double half = tSky(280, 3000, 0.5, 0.004, 100000, 101000);
  EXPECT_TRUE(near(cloudy, 280, 1e-15));
  EXPECT_LT(clear, 280);
  EXPECT_TRUE(near(pow(half, 4), 0.5 * (pow(clear, 4) + pow(cloudy, 4)), 1e-13));
}

TEST(ComfortVote, StaysWithinThree) {
  EXPECT_EQ(pmv(313.15, 313.15, 315, 0.02, 300), 3.0);
  EXPECT_EQ(pmv(250, 250, 300, 0.001, 46), -3.0);
  // An undefined evaluation is reported as the upper limit.
  EXPECT_EQ(pmv(NAN, 296, 300, 0.009, 58), 3.0);
  for (double Ta = 250; Ta < 330; Ta += 5) {
    double v = pmv(Ta, Ta, Ta + 3, 0.008, 70);
    EXPECT_LE(v, 3.0);
    EXPECT_GE(v, -3.0);
  }
  EXPECT_TRUE(raisesWith([] { pmv(296, 296, 300, 0, 58); }, {"(0.622) / (x)"}));
}

TEST(FreeConvection, TiltCasesAndBlending) {
  // Vertical plates do not depend on the width.
  EXPECT_EQ(alpha(5, 90, 2.5, 1), alpha(5, 90, 2.5, 7));
  EXPECT_NE(alpha(5, 0, 2.5, 1), alpha(5, 0, 2.5, 7));
  // At zero difference the vertical arms agree; the horizontal switches give
  // the mean of their two arms.
  double a0 = 1 / pow(670.656 * pow(2.5, 6) + 120.43 * pow(2.5, 8.7), 0.16666666666666666);
  EXPECT_TRUE(near(alpha(0, 90), 1.23 * softpow(0, 0.3333333333333333) + a0, 1e-15));
  double meanUp = 0.5 * (0.6 * softpow(0, 0.2) + 1.63 * softpow(0, 0.3333333333333333));
  EXPECT_TRUE(near(alpha(0, 0), meanUp, 1e-12));
  EXPECT_TRUE(near(alpha(0, 180), meanUp, 1e-12));
  // Other tilts blend the vertical value with the upward (below 90) or the
  // downward (above 90) horizontal value.
  const double w = pow(sin(45 * 3.141592653589793 / 180.0), 0.25);
  for (double dT : {-4.0, 3.0}) {
    EXPECT_TRUE(near(alpha(dT, 45), alpha(dT, 0) + (alpha(dT, 90) - alpha(dT, 0)) * w, 1e-14));
    EXPECT_TRUE(near(alpha(dT, 135), alpha(dT, 180) + (alpha(dT, 90) - alpha(dT, 180)) * w, 1e-14));
  }
  // With warmer air the downward-facing law gives the larger coefficient.
  EXPECT_GT(alpha(5, 180), alpha(5, 0));
}

// Values asked again (kept per thread) are those first computed, also after
// many others displaced them; a failing argument set fails every time.
TEST(FreeConvection, RepeatedArgumentsAnswerAlike) {
  std::vector<double> first;
  for (int i = 0; i < 3000; ++i) first.push_back(alpha(-6.0 + 0.004 * i, i % 3 == 0 ? 90 : i % 3 == 1 ? 0 : 135));
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 2999; i >= 0; --i) {
      const double again = alpha(-6.0 + 0.004 * i, i % 3 == 0 ? 90 : i % 3 == 1 ? 0 : 135);
      ASSERT_EQ(memcmp(&again, &first[i], sizeof again), 0) << i;
    }
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(raisesWith([] { alpha(2, 90, 0, 1); }, {"division by zero"})) << k;
}

// The kept values are the thread's own and found by every bit of every
// argument: neighbours one ulp apart in any argument, and -0 beside +0, give
// on each pass what two threads asking in opposite orders at once give.
TEST(FreeConvection, KeptValuesFollowEveryArgumentBit) {
  struct Key {
    bool power;  // regNonZeroPower(a[0], a[1], a[2]), else alphaPlateFree(a[0..3])
    double a[4];
  };
  std::vector<Key> keys;
  for (double dT : {1.5, -0.75, 0.0, -0.0})
    for (double angle : {30.0, 90.0, 135.0}) keys.push_back({false, {dT, 2.5, 4.0, angle}});
  for (double x : {0.02, -0.03, 0.05, 0.3, 0.0, -0.0}) keys.push_back({true, {x, 0.3, 0.05, 0.0}});
  for (size_t i = 0, n = keys.size(); i < n; ++i)
    for (int k = 0; k < (keys[i].power ? 3 : 4); ++k)
      for (double toward : {-INFINITY, INFINITY}) {
        Key near = keys[i];
        near.a[k] = nextafter(near.a[k], toward);
        keys.push_back(near);
      }
  auto run = [&](bool reverse, std::vector<double>& first, bool& stable) {
    first.assign(keys.size(), 0.0);
    stable = true;
    for (int pass = 0; pass < 3; ++pass)
      for (size_t j = 0; j < keys.size(); ++j) {
        const size_t i = reverse ? keys.size() - 1 - j : j;
        const double* a = keys[i].a;
        const double v =
            keys[i].power
                ? BuildingSystems_Utilities_Math_Functions_regNonZeroPower(sd(), a[0], a[1], a[2])
                : BuildingSystems_HAM_ConvectiveHeatTransfer_Surfaces_alphaPlateFree(sd(), a[0], a[1], a[2], a[3]);
        if (pass == 0) first[i] = v;
        if (memcmp(&v, &first[i], sizeof v) != 0) stable = false;
      }
  };
  std::vector<double> forward, backward;
  bool forwardStable = false, backwardStable = false;
  std::thread a([&] { run(false, forward, forwardStable); });
  std::thread b([&] { run(true, backward, backwardStable); });
  a.join();
  b.join();
  EXPECT_TRUE(forwardStable);
  EXPECT_TRUE(backwardStable);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(memcmp(&forward[i], &backward[i], sizeof(double)), 0) << i;
}

// A memo answers only for the exact bits it kept: with two slots half of
// the keys one or more ulps away in either argument share its slot.
TEST(FreeConvection, MemoKeysAreExactBits) {
  static qlf::Memo<2, 2> memo;  // zero like a thread's memo
  qlf::Memo<2, 2>::Key key;
  const double kept[2] = {1.0, 0.0};
  EXPECT_EQ(memo.find(kept, key), nullptr);
  memo.keep(key, 7.0);
  for (int k = 0; k < 2; ++k) {
    double other[2] = {1.0, 0.0};
    other[k] = -other[k];
    EXPECT_EQ(memo.find(other, key), nullptr) << k;
    other[k] = kept[k];
    for (int step = 0; step < 64; ++step) {
      other[k] = nextafter(other[k], 2.0);
      EXPECT_EQ(memo.find(other, key), nullptr) << k << " " << step;
    }
  }
  const double* v = memo.find(kept, key);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 7.0);
}

TEST(FreeConvection, DomainErrors) {
  EXPECT_TRUE(raisesWith([] { alpha(2, 200); }, {"power: (sin(angle*3.141592653589793/180.0)) ^ (0.25)"}));
  EXPECT_TRUE(raisesWith([] { alpha(2, 90, 0, 1); },
                         {"division by zero: (1.0) / ((670.656*height^6+120.43*height^8.7)^0.16666666666666666)"}));
  EXPECT_TRUE(raisesWith([] { alpha(2, 0, 1, -1); }, {"(2.0*height*width) / (height+width)"}));
}

}  // namespace
