// Flow laws, valve characteristic, wall friction, water medium and the
// boundary composition check.
#include <gtest/gtest.h>

#include <functional>

#include "fn_test.h"

using ftest::Arr;
using ftest::near;
using ftest::raises;
using ftest::raisesWith;
using ftest::sd;

namespace {

// Checks numeric results and error texts of the flow laws, the valve curve, the wall friction, the
// water state and the boundary check. Both flow law families sit in one table of function
// pointers, so the same expectations run over each. Expected values come from hand calculation,
// and where two branches meet the tests evaluate just below and just above the join. The calls
// share the context from sd(), so some tests also check that its name stack or string mark is back
// where it was.
typedef double (*Law3)(StackData*, double, double, double);
// The extra last number is the derivative of the first argument, and the result is proportional to
// it.
typedef double (*Law4)(StackData*, double, double, double, double);

// dp and mFlow share one pointer type and the two slope functions share the other, so entries
// swapped within a table row would still compile.
struct FlowLaws {
  const char* prefix;
  Law3 dp;
  Law4 dpDer;
  Law3 mFlow;
  Law4 mFlowDer;
};

const FlowLaws kLaws[] = {
    {"BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_",
     BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp,
     BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der,
     BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow,
     BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der},
    {"Buildings.Fluid.BaseClasses.FlowModels.basicFlowFunction_",
     Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp,
     Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der,
     Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow,
     Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der},
};

// Values worked by hand (k = 1, m_flow_turbulent = 1 unless given; all
// polynomial values are exact binary fractions).
TEST(FlowLaws, TableOfValues) {
  struct Case {
    const char* what;
    int law;  // 0 dp, 1 dp_der, 2 m_flow, 3 m_flow_der
    // a is a pressure difference for laws 0 and 1 and a mass flow for laws 2 and 3.
    double a, k, mt;
    double expected;
  };
  // Outside the band the laws are k * sqrt(dp) and (m / k)^2. For dp = 4 and k = 1 that gives 2
  // with slope 1 / (2 * 2) = 0.25; for m = 2 it gives 4 with slope 2 * 2 = 4. Both laws keep the
  // sign of their argument, while the slope stays positive.
  const Case cases[] = {
      {"root law", 0, 4, 1, 1, 2},
      {"root law, negative", 0, -4, 1, 1, -2},
      {"root law, k = 2", 0, 1, 2, 1, 2},
      {"polynomial at x = 0.5", 0, 0.5, 1, 1, 0.6376953125},
      {"polynomial at x = 1 meets the root law", 0, 1, 1, 1, 1},
      {"zero pressure difference", 0, 0, 3, 0.2, 0},
      {"slope, root law", 1, 4, 1, 1, 0.25},
      {"slope, polynomial", 1, 0.5, 1, 1, 1.033203125},
      {"slope at zero", 1, 0, 1, 1, 1.40625},
      {"square law", 2, 2, 1, 1, 4},
      {"square law, negative", 2, -2, 1, 1, -4},
      {"polynomial at x = 0.5", 2, 0.5, 1, 1, 0.27734375},
      {"polynomial at x = 1", 2, 1, 1, 1, 1},
      {"slope, square law", 3, 2, 1, 1, 4},
      {"slope, square law, negative flow", 3, -2, 1, 1, 4},
      {"slope, polynomial", 3, 0.5, 1, 1, 0.8984375},
  };
  for (const FlowLaws& L : kLaws) {
    for (const Case& c : cases) {
      double v = 0;
      switch (c.law) {
        case 0: v = L.dp(sd(), c.a, c.k, c.mt); break;
        // A derivative input of 1 leaves the bare slope as the result.
        case 1: v = L.dpDer(sd(), c.a, c.k, c.mt, 1.0); break;
        case 2: v = L.mFlow(sd(), c.a, c.k, c.mt); break;
        case 3: v = L.mFlowDer(sd(), c.a, c.k, c.mt, 1.0); break;
      }
      EXPECT_EQ(v, c.expected) << L.prefix << " " << c.what;
    }
  }
  // The derivative input scales the result.
  EXPECT_EQ(kLaws[0].dpDer(sd(), 4, 1, 1, 3.0), 0.75);
}

// Near zero flow the regularised laws are continuous with a continuous
// slope, the slope functions match the laws and the laws are odd.
TEST(FlowLaws, RegularisationIsSmoothAtTheTurbulentLimit) {
  const double k = 0.7, mt = 0.03;
  // The pressure difference at which the root law gives exactly mt: k * sqrt(dpt) = mt. Here it is
  // (0.03 / 0.7)^2, about 0.00184.
  const double dpt = (mt / k) * (mt / k);
  for (const FlowLaws& L : kLaws) {
    for (double s : {1.0, -1.0}) {
      // The factors 1 - 1e-9 and 1 + 1e-9 put the two calls on opposite sides of the branch limit.
      // The law itself moves far less than the tolerance over that distance, so a larger gap means
      // the branches do not join.
      double below = L.dp(sd(), s * dpt * (1 - 1e-9), k, mt);
      double above = L.dp(sd(), s * dpt * (1 + 1e-9), k, mt);
      EXPECT_TRUE(near(below, s * mt, 1e-8)) << below;
      EXPECT_TRUE(near(above, s * mt, 1e-8)) << above;
      // The slopes are compared with each other, which needs no formula for the slope at the
      // limit.
      double slopeBelow = L.dpDer(sd(), s * dpt * (1 - 1e-9), k, mt, 1.0);
      double slopeAbove = L.dpDer(sd(), s * dpt * (1 + 1e-9), k, mt, 1.0);
      EXPECT_TRUE(near(slopeBelow, slopeAbove, 1e-7));

      // The same check for the other direction: the limit is now the flow mt and the value there
      // is dpt.
      double mBelow = L.mFlow(sd(), s * mt * (1 - 1e-9), k, mt);
      double mAbove = L.mFlow(sd(), s * mt * (1 + 1e-9), k, mt);
      EXPECT_TRUE(near(mBelow, s * dpt, 1e-8));
      EXPECT_TRUE(near(mAbove, s * dpt, 1e-8));
      EXPECT_TRUE(near(L.mFlowDer(sd(), s * mt * (1 - 1e-9), k, mt, 1.0),
                       L.mFlowDer(sd(), s * mt * (1 + 1e-9), k, mt, 1.0), 1e-7));
    }
    // Slopes against central differences, inside and outside the band and
    // across zero.
    for (double x : {0.0, 0.3, -0.6, 0.999, 1.5, -4.0}) {
      // x counts in units of the limit, and the step scales with it. At x = 0.999 the step of 1e-6
      // stays inside the band, so no difference straddles the join at 1, where the formula
      // changes.
      double dp = x * dpt, h = 1e-6 * dpt;
      double fd = (L.dp(sd(), dp + h, k, mt) - L.dp(sd(), dp - h, k, mt)) / (2 * h);
      EXPECT_TRUE(near(L.dpDer(sd(), dp, k, mt, 1.0), fd, 1e-6)) << x;
      double m = x * mt, hm = 1e-6 * mt;
      double fdm = (L.mFlow(sd(), m + hm, k, mt) - L.mFlow(sd(), m - hm, k, mt)) / (2 * hm);
      EXPECT_TRUE(near(L.mFlowDer(sd(), m, k, mt, 1.0), fdm, 1e-6)) << x;
      // Exact equality is meant: the sign must not alter the magnitude, not even by rounding.
      EXPECT_EQ(L.dp(sd(), -dp, k, mt), -L.dp(sd(), dp, k, mt));
      EXPECT_EQ(L.mFlow(sd(), -m, k, mt), -L.mFlow(sd(), m, k, mt));
    }
    // Outside the band the two laws are inverse to each other.
    for (double m : {0.05, -0.2, 3.0})
      EXPECT_TRUE(near(L.dp(sd(), L.mFlow(sd(), m, k, mt), k, mt), m, 1e-12));
  }
}

TEST(FlowLaws, GuardsReportTheirTextsAndTheFunctionName) {
  for (const FlowLaws& L : kLaws) {
    std::string name = std::string(L.prefix) + "m_flow";
    // k = 0 fails while the turbulent pressure difference is being formed from m_flow_turbulent /
    // k.
    EXPECT_TRUE(raisesWith([&] { L.mFlow(sd(), 1, 0, 1); },
                           {"division by zero: (m_flow_turbulent) / (k)", name.c_str()}));
    // With m_flow_turbulent = 0 the turbulent pressure difference is 0 as well, so normalising dp
    // by it is what fails.
    EXPECT_TRUE(raisesWith([&] { L.dp(sd(), 5, 1, 0); }, {"(dp) / (dp_turbulent)"}));
    EXPECT_TRUE(raisesWith([&] { L.dpDer(sd(), 5, 1, 0, 1); }, {"(dp) / (dp_turbulent)"}));
    EXPECT_TRUE(raisesWith([&] { L.mFlowDer(sd(), 5, 1, 0, 1); }, {"(m_flow) / (m_flow_turbulent)"}));
  }
  // The name stack is back to its state before each call.
  EXPECT_EQ(*sd()->mcallNameTop, nullptr);
}

TEST(ValveCharacteristic, BranchesMeet) {
  // l is the value at the closed position, and delta sets where the cubic joins its neighbours:
  // 0.5 * delta = 0.01 and 1.5 * delta = 0.03.
  const double l = 0.001, delta = 0.02;
  auto phi = [&](double y, double r = 50) {
    return Buildings_Fluid_Actuators_BaseClasses_equalPercentage(sd(), y, r, l, delta);
  };
  EXPECT_EQ(phi(0), l);
  EXPECT_EQ(phi(1), 1.0);
  // Halfway open the exponential branch gives R^(0.5 - 1), which is 1 / sqrt(50) or about 0.141.
  EXPECT_TRUE(near(phi(0.5), 1 / sqrt(50.0), 1e-15));
  for (double yb : {0.5 * delta, 1.5 * delta}) {
    EXPECT_TRUE(near(phi(yb * (1 - 1e-10)), phi(yb * (1 + 1e-10)), 1e-8)) << yb;
    // The cubic also meets the slopes.
    double h = 1e-7;
    // Each difference keeps one step h away from the joint, so both of its points lie on the same
    // branch.
    double sBelow = (phi(yb - h) - phi(yb - 2 * h)) / h;
    double sAbove = (phi(yb + 2 * h) - phi(yb + h)) / h;
    EXPECT_TRUE(near(sBelow, sAbove, 1e-4)) << yb;
  }
  EXPECT_TRUE(raisesWith([&] { phi(delta, 0.0); }, {"Modelica.Math.log (R) = Modelica.Math.log (0)"}));
}

TEST(WallFriction, RegionsJoinAndLaminarLawHolds) {
  const double rho = 995, mu = 8e-4, length = 10, d = 0.02, A = 0.7853981633974483 * d * d;
  // Both ports get the same density and viscosity here, so the flow direction can change nothing
  // but the sign.
  auto dpOf = [&](double m, double rough = 2.5e-5, double Re2 = 4000) {
    return Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_pressureLossx_0mx_0flow(
        sd(), m, rho, rho, mu, mu, length, d, A, rough, 0.01, Re2);
  };
  // Inverts Re = m * d / (A * mu), so the tests can choose the flow regime by Reynolds number.
  auto flowAt = [&](double Re) { return Re * A * mu / d; };
  // Laminar: dp = 32 length mu m / (rho d^2 A) = 64 Re mu^2 length / (2 rho d^3).
  double m = flowAt(1000);
  // At Re = 1000 the flow is about 0.01257 kg/s and the loss about 25.7 Pa.
  EXPECT_TRUE(near(dpOf(m), 32 * length * mu * m / (rho * d * d * A), 1e-12));
  EXPECT_EQ(dpOf(0), 0.0);
  EXPECT_EQ(dpOf(-m), -dpOf(m));
  // Continuous at Re1 = 745 e and at Re2, for both roughness branches.
  for (double rough : {2.5e-5, 1e-3}) {
    double Delta = rough / d;
    // The smooth pipe has Delta = 0.00125 and keeps 745 e, about 2025. The rough one has Delta =
    // 0.05, so the exponent drops to 0.13 and the laminar range ends near 848.
    double Re1 = 745 * (Delta <= 0.0065 ? exp(1.0) : exp(0.0065 / Delta));
    if (rough == 2.5e-5) {
      EXPECT_TRUE(near(Re1, 2025.12, 1e-5));
    }
    for (double Re : {Re1, 4000.0}) {
      double lo = dpOf(flowAt(Re * (1 - 1e-9)), rough), hi = dpOf(flowAt(Re * (1 + 1e-9)), rough);
      EXPECT_TRUE(near(lo, hi, 1e-7)) << rough << " " << Re;
    }
    // Rising with the flow through the transition.
    double prev = 0;
    // Steps of 10 % run from laminar flow past Re1 and 4000 into the turbulent range, so a dip at
    // either join would show up.
    for (double Re = 500; Re < 6000; Re *= 1.1) {
      double v = dpOf(flowAt(Re), rough);
      EXPECT_GT(v, prev);
      prev = v;
    }
  }
  // Re1 is capped by Re2: with Re2 below 745 e there is no transition band.
  EXPECT_TRUE(near(dpOf(flowAt(999), 2.5e-5, 1000), 32 * length * mu * flowAt(999) / (rho * d * d * A)));
  // Backward flow uses the properties of port b.
  double back = Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_pressureLossx_0mx_0flow(
      sd(), -m, 1, rho, 1, mu, length, d, A, 2.5e-5, 0, 4000);
  // Port a gets density and viscosity 1, so using either of them for the backward flow would break
  // this exact match.
  EXPECT_EQ(back, -dpOf(m));
  EXPECT_TRUE(raisesWith(
      [&] {
        Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_pressureLossx_0mx_0flow(
            sd(), m, rho, rho, mu, mu, length, 0, A, 1e-5, 0, 4000);
      },
      {"(roughness) / (diameter)"}));
}

TEST(WaterMedium, StateAndHeatCapacity) {
  Arr X{1};
  ThermodynamicState s = Buildings_Media_Water_setStatex_0pTXx_0Unique11(sd(), 300000, 343.15, X);
  EXPECT_EQ(s.p, 300000);
  EXPECT_EQ(s.T, 343.15);
  // Compared exactly, because the heat capacity is expected to be the constant itself and not a
  // fitted value.
  EXPECT_EQ(Buildings_Media_Water_specificHeatCapacityCpx_0Unique13(sd(), s), 4184.0);
}

// Turns boundary data into a callable, so that the error is raised inside the helper that catches
// it. The callable refers to names and dims of the fixture and must not outlive it. Each call of
// check replaces X, so run one callable before building the next.
class Boundary : public ::testing::Test {
 protected:
  // X is built here, outside the frames an error unwinds.
  std::function<void()> check(std::initializer_list<double> x, int singleState = 0, int define_p = 1) {
    X = Arr(x);
    RealArray fractions = X;
    StringArray S{1, dims, const_cast<char**>(names)};
    return [=] {
      Modelica_Fluid_Utilities_checkBoundary("Air", singleState, define_p, "Boundary_pT", sd(), S, fractions);
    };
  }
  Arr X{};
  const char* names[2] = {"water", "air"};
  // The name count stays at 2 whatever the number of fractions, which the index error test relies
  // on.
  int dims[1] = {2};
};

TEST_F(Boundary, AcceptsFractionsThatSumToOne) {
  char* before = QINJGetStringMark(sd());
  EXPECT_FALSE(raises(check({0.01, 0.99})));
  // An unchanged mark shows that the accepted call leaves no strings behind on the character
  // stack.
  EXPECT_EQ(QINJGetStringMark(sd()), before);
  EXPECT_EQ(*sd()->mcallNameTop, nullptr);
}

TEST_F(Boundary, ReportsTheSumWithOneLinePerFraction) {
  EXPECT_TRUE(raises(check({0.3, 0.6})));
  // In binary 0.3 + 0.6 is slightly below 0.9; the message shows the rounded sum.
  EXPECT_TRUE(qtest::sinkHas("The boundary mass fractions in medium \"Air\" in model \"Boundary_pT\"\n"
                             "do not sum up to 1. Instead, sum(X_boundary) = 0.9:\n"
                             "   X_boundary[1] = 0.3 \"water\"\n"
                             "   X_boundary[2] = 0.6 \"air\"\n"))
      << qtest::sinkText();
  EXPECT_TRUE(qtest::sinkHas("Modelica.Fluid.Utilities.checkBoundary"));
}

TEST_F(Boundary, NegativeOrUndefinedFractionComesFirst) {
  // These fractions add up to 1, so the sum check alone would let them pass.
  EXPECT_TRUE(raises(check({-0.1, 1.1})));
  EXPECT_TRUE(qtest::sinkHas("  \nWrong boundary mass fractions in medium \"Air\" in model \"Boundary_pT\":\n"
                             "The boundary value X_boundary(1) = -0.1\nis negative. It must be positive.\n"
                             "\n  Failed condition: X_boundary[i] >= 0.0"))
      << qtest::sinkText();
  EXPECT_FALSE(qtest::sinkHas("do not sum up"));
  // A comparison with NaN is false, so X >= 0.0 fails for it just as for a negative number. The
  // first entry passes, hence index 2.
  EXPECT_TRUE(raisesWith(check({0.5, NAN}), {"X_boundary(2) = nan"}));
}

TEST_F(Boundary, SingleStateNeedsDefinedPressure) {
  // The fractions themselves are valid, which leaves the flags singleState = 1 and define_p = 0 as
  // the reason for the error.
  EXPECT_TRUE(raisesWith(check({1.0, 0.0}, 1, 0),
                         {"\nWrong value of parameter define_p (= false) in model \"Boundary_pT\":\n"
                          "The selected medium \"Air\" has Medium.singleState=true.",
                          "Failed condition:  not singleState or singleState and define_p"}));
}

TEST_F(Boundary, MoreFractionsThanNamesIsAnIndexError) {
  // The sum 0.9 leads to the message with one line per fraction, and the third line asks for a
  // name beyond the two that exist.
  EXPECT_TRUE(raisesWith(check({0.3, 0.3, 0.3}), {"Index out of bounds"}));
}

}  // namespace
