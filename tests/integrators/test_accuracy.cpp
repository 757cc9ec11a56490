// Accuracy of the variable-step drivers over the tolerances: the error at
// the end stays within a fixed multiple of the tolerance and falls with it.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "integrator_harness.h"
#include "ode_problems.h"
#include "tolerance_sweep.h"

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

struct Sweep {
  const char* problem;
  Method method;
  double loosest, tightest;
  double multiple;  // error <= multiple * tol
};

void sweep(const Sweep& s, const std::function<Problem()>& make, const std::vector<double>& y0, double tend,
           const std::vector<double>& ref, double floor, double atolScale = 1.0) {
  sweepTolerances(std::string(s.problem) + " " + methodName(s.method), s.loosest, s.tightest, s.multiple,
                  [&](double tol) {
                    Problem p = make();
                    const Outcome o = integrate(s.method, p, y0, tend, tol, atolScale);
                    SweepPoint point{o.reached, o.reached ? endError(o.y, ref, floor) : 0.0};
                    if (o.reached)
                      printf("  %-10s %-6s tol %7.1e  error %9.2e  steps %7d  evaluations %8d\n", s.problem,
                             methodName(s.method), tol, point.error, o.steps, o.evaluations);
                    return point;
                  });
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
TEST(Accuracy, TwoBodyOrbit) {
  const std::vector<double> y0 = twoBodyStart(0.5);
  // The 5(4) pair measures its error with the step twice: for steps below
  // one its control is looser than the tolerance says.
  for (const Sweep& s : {Sweep{"two-body", Method::Dopri5, 1e-3, 1e-10, 2e4},
                         Sweep{"two-body", Method::Dopri8, 1e-3, 1e-10, 2000},
                         Sweep{"two-body", Method::Deabm, 1e-3, 1e-10, 2000}})
    sweep(s, twoBody, y0, 2 * M_PI, y0, 1.0);
}

TEST(Accuracy, RestrictedThreeBodyOrbit) {
  const std::vector<double> y0 = threeBodyStart();
  const double period = kThreeBodyPeriod;
  for (const Sweep& s : {Sweep{"3-body", Method::Dopri5, 1e-7, 1e-11, 1e8},
                         Sweep{"3-body", Method::Dopri8, 1e-6, 1e-10, 1e5},
                         Sweep{"3-body", Method::Deabm, 1e-6, 1e-10, 1e5}})
    sweep(s, threeBody, y0, period, y0, 1.0);
}

// Stiff problems for the linearly implicit method; references from a BDF
// run at rtol 1e-12.
TEST(Accuracy, StiffVanDerPol) {
  sweep(Sweep{"vdpol", Method::Grk4t, 1e-3, 1e-9, 1000}, vanDerPol, {2.0, 0.0}, 2000.0, vanDerPolReference(), 1e-3);
}

TEST(Accuracy, RobertsonToTenToTheEleven) {
  const std::vector<double> ref = robertsonReference();
  for (double tol = 1e-3; tol >= 1e-9; tol /= 100) {
    Problem p = robertson();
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
  sweep(Sweep{"hires", Method::Grk4t, 1e-3, 1e-9, 1000}, hires, hiresStart(), kHiresEnd, hiresReference(), 1e-3, 1e-4);
}

}  // namespace
