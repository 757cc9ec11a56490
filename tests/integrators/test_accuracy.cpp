// Accuracy of the variable-step drivers over the tolerances: the error at
// the end stays within a fixed multiple of the tolerance and falls with it.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "integrator_harness.h"

namespace {

using namespace itest;

struct Outcome {
  std::vector<double> y;
  int steps = 0;
  int evaluations = 0;
  bool reached = false;
};

// Integrates from 0 to tend in one call per output, continuing after the
// step limit; atolScale sets ATOL = atolScale * tol.
Outcome integrate(Method m, Problem& p, const std::vector<double>& y0, double tend, double tol,
                  double atolScale = 1.0) {
  RecordingContext rc;
  const int n = p.n;
  DriverRun r(n, tol, dumLength(m, n), idumLength(m, n));
  r.y = y0;
  for (double& a : r.atol) a = atolScale * tol;
  r.info[kInfoVectorTol] = 1;
  r.info[kInfoUserJacobian] = p.jacobian ? 1 : 0;
  Outcome o;
  for (int calls = 0; calls < 2000; ++calls) {
    if (call(m, p, r, tend) != 0) break;
    if (m != Method::Grk4t) o.steps += r.cnt[kCntSteps];
    if (r.idid == kIdidTooManySteps || r.idid == kIdidTolTooSmall) {
      if (m == Method::Grk4t) o.steps = r.cnt[kCntSteps];
      r.info[kInfoStart] = 1;
      continue;
    }
    if (m == Method::Grk4t) o.steps = r.cnt[kCntSteps];
    o.reached = r.idid > 0 && r.t == tend;
    break;
  }
  if (m == Method::Dopri5 || m == Method::Dopri8) o.steps = r.cnt[kCntSteps];
  o.evaluations = p.evaluations;
  o.y = r.y;
  return o;
}

// Largest |y - ref| / (|ref| + floor).
double endError(const std::vector<double>& y, const std::vector<double>& ref, double floor) {
  double e = 0.0;
  for (size_t i = 0; i < y.size(); ++i) e = fmax(e, fabs(y[i] - ref[i]) / (fabs(ref[i]) + floor));
  return e;
}

struct Sweep {
  const char* problem;
  Method method;
  double loosest, tightest;
  double multiple;  // error <= multiple * tol
};

void sweep(const Sweep& s, const std::function<Problem()>& make, const std::vector<double>& y0, double tend,
           const std::vector<double>& ref, double floor, double atolScale = 1.0) {
  double first = -1.0, last = -1.0;
  for (double tol = s.loosest; tol >= s.tightest * 0.99; tol /= 10) {
    Problem p = make();
    const Outcome o = integrate(s.method, p, y0, tend, tol, atolScale);
    ASSERT_TRUE(o.reached) << s.problem << " " << methodName(s.method) << " tol " << tol;
    const double e = endError(o.y, ref, floor);
    printf("  %-10s %-6s tol %7.1e  error %9.2e  steps %7d  evaluations %8d\n", s.problem, methodName(s.method),
           tol, e, o.steps, o.evaluations);
    EXPECT_LE(e, s.multiple * tol) << s.problem << " " << methodName(s.method) << " tol " << tol;
    if (first < 0) first = e;
    last = e;
  }
  EXPECT_LT(last, first * 1e-3) << s.problem << " " << methodName(s.method);
}

Problem dampedOscillator() {
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) {
    yp[0] = -0.1 * y[0] - y[1];
    yp[1] = y[0] - 0.1 * y[1];
  };
  return p;
}

TEST(Accuracy, LinearTestEquation) {
  const double tend = 10.0;
  const std::vector<double> ref = {exp(-0.1 * tend) * cos(tend), exp(-0.1 * tend) * sin(tend)};
  for (const Sweep& s : {Sweep{"linear", Method::Dopri5, 1e-3, 1e-10, 100},
                         Sweep{"linear", Method::Dopri8, 1e-3, 1e-10, 100},
                         Sweep{"linear", Method::Deabm, 1e-3, 1e-10, 100},
                         Sweep{"linear", Method::Grk4t, 1e-3, 1e-10, 100}})
    sweep(s, dampedOscillator, {1.0, 0.0}, tend, ref, 1.0);
}

// Kepler problem of eccentricity 0.5: after one period 2 pi the start
// state recurs.
Problem twoBody() {
  Problem p;
  p.n = 4;
  p.f = [](double, const double* y, double* yp) {
    const double r2 = y[0] * y[0] + y[1] * y[1];
    const double r3 = r2 * sqrt(r2);
    yp[0] = y[2];
    yp[1] = y[3];
    yp[2] = -y[0] / r3;
    yp[3] = -y[1] / r3;
  };
  return p;
}

TEST(Accuracy, TwoBodyOrbit) {
  const double e = 0.5;
  const std::vector<double> y0 = {1 - e, 0.0, 0.0, sqrt((1 + e) / (1 - e))};
  // The 5(4) pair measures its error with the step twice: for steps below
  // one its control is looser than the tolerance says.
  for (const Sweep& s : {Sweep{"two-body", Method::Dopri5, 1e-3, 1e-10, 2e4},
                         Sweep{"two-body", Method::Dopri8, 1e-3, 1e-10, 2000},
                         Sweep{"two-body", Method::Deabm, 1e-3, 1e-10, 2000}})
    sweep(s, twoBody, y0, 2 * M_PI, y0, 1.0);
}

// Restricted three-body problem: a periodic orbit of the moon-earth system.
Problem threeBody() {
  Problem p;
  p.n = 4;
  p.f = [](double, const double* y, double* yp) {
    const double mu = 0.012277471, mup = 1 - mu;
    const double d1 = pow((y[0] + mu) * (y[0] + mu) + y[1] * y[1], 1.5);
    const double d2 = pow((y[0] - mup) * (y[0] - mup) + y[1] * y[1], 1.5);
    yp[0] = y[2];
    yp[1] = y[3];
    yp[2] = y[0] + 2 * y[3] - mup * (y[0] + mu) / d1 - mu * (y[0] - mup) / d2;
    yp[3] = y[1] - 2 * y[2] - mup * y[1] / d1 - mu * y[1] / d2;
  };
  return p;
}

TEST(Accuracy, RestrictedThreeBodyOrbit) {
  const std::vector<double> y0 = {0.994, 0.0, 0.0, -2.00158510637908252240537862224};
  const double period = 17.0652165601579625588917206249;
  for (const Sweep& s : {Sweep{"3-body", Method::Dopri5, 1e-7, 1e-11, 1e8},
                         Sweep{"3-body", Method::Dopri8, 1e-6, 1e-10, 1e5},
                         Sweep{"3-body", Method::Deabm, 1e-6, 1e-10, 1e5}})
    sweep(s, threeBody, y0, period, y0, 1.0);
}

// Stiff problems for the linearly implicit method; references from a BDF
// run at rtol 1e-12.
TEST(Accuracy, StiffVanDerPol) {
  Problem (*make)() = [] {
    Problem p;
    p.n = 2;
    p.f = [](double, const double* y, double* yp) {
      yp[0] = y[1];
      yp[1] = 1000.0 * (1 - y[0] * y[0]) * y[1] - y[0];
    };
    return p;
  };
  const std::vector<double> ref = {1.7061677318251889, -0.00089280970139239907};
  sweep(Sweep{"vdpol", Method::Grk4t, 1e-3, 1e-9, 1000}, make, {2.0, 0.0}, 2000.0, ref, 1e-3);
}

TEST(Accuracy, RobertsonToTenToTheEleven) {
  Problem (*make)() = [] {
    Problem p;
    p.n = 3;
    p.f = [](double, const double* y, double* yp) {
      yp[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
      yp[2] = 3e7 * y[1] * y[1];
      yp[1] = -yp[0] - yp[2];
    };
    // The difference quotients of a component of 1e-14 with increments of
    // 1e-9 would cost the method its order: the model's Jacobian.
    p.jacobian = [](double, const double* y, double* pd, int ld) {
      pd[0] = -0.04, pd[ld] = 1e4 * y[2], pd[2 * ld] = 1e4 * y[1];
      pd[2] = 0.0, pd[ld + 2] = 6e7 * y[1], pd[2 * ld + 2] = 0.0;
      pd[1] = 0.04, pd[ld + 1] = -1e4 * y[2] - 6e7 * y[1], pd[2 * ld + 1] = -1e4 * y[1];
    };
    return p;
  };
  const std::vector<double> ref = {2.0833401498639059e-08, 8.3333607709850993e-14, 0.99999997916653083};
  for (double tol = 1e-3; tol >= 1e-9; tol /= 100) {
    Problem p = make();
    const Outcome o = integrate(Method::Grk4t, p, {1.0, 0.0, 0.0}, 1e11, tol, 1e-10);
    ASSERT_TRUE(o.reached) << tol;
    printf("  %-10s %-6s tol %7.1e  y1 %12.5e  y2 %12.5e  steps %6d  evaluations %7d\n", "rober", "Grk4t", tol,
           o.y[0], o.y[1], o.steps, o.evaluations);
    // The sum is kept by every linear combination the method forms.
    EXPECT_NEAR(o.y[0] + o.y[1] + o.y[2], 1.0, 1e-12) << tol;
    EXPECT_NEAR(o.y[2], ref[2], 10 * tol) << tol;
    EXPECT_NEAR(o.y[0], ref[0], 1e-9 + 10 * tol * ref[0]) << tol;
  }
}

TEST(Accuracy, Hires) {
  Problem (*make)() = [] {
    Problem p;
    p.n = 8;
    p.f = [](double, const double* y, double* f) {
      f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
      f[1] = 1.71 * y[0] - 8.75 * y[1];
      f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
      f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
      f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
      f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
      f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
      f[7] = -f[6];
    };
    return p;
  };
  const std::vector<double> ref = {0.00073713125733839574, 0.00014424857263275895, 5.8887297410805429e-05,
                                   0.0011756513432933937,  0.0023863561990281547,  0.0062389682533939362,
                                   0.0028499983953075262,  0.0028500016046924745};
  sweep(Sweep{"hires", Method::Grk4t, 1e-3, 1e-9, 1000}, make, {1, 0, 0, 0, 0, 0, 0, 0.0057}, 321.8122, ref, 1e-3,
        1e-4);
}

}  // namespace
