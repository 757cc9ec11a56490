// Accuracy of the BDF residual driver over the tolerances 1e-3 .. 1e-10:
// the error at the end stays within a fixed multiple of the tolerance and
// falls with it.  References from closed forms or a BDF run at rtol 1e-12.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>

#include "dae_problems.h"
#include "dassl_harness.h"
#include "ode_problems.h"
#include "tolerance_sweep.h"

namespace {

using namespace dtest;
using itest::endError;
using itest::SweepPoint;

struct Outcome {
  std::vector<double> y;
  int steps = 0, residuals = 0, jacobians = 0;
  bool reached = false;
};

Outcome run(Dae& p, const std::vector<double>& y0, const std::vector<double>& yp0, double tend, double tol,
            double atolScale, int ftype, int nDiff, double firstOutput = 0.0,
            const std::vector<double>& atolScales = {}) {
  DaeContext rc;
  rc.ctx.ftype = ftype;
  rc.ctx.nDifferential = nDiff;
  DaeRun r(p.n, tol);
  r.y = y0;
  r.yp = yp0;
  for (int i = 0; i < p.n; ++i) r.atol[i] = (atolScales.empty() ? atolScale : atolScales[i]) * tol;
  Outcome o;
  // Outputs at decades from firstOutput on (HMIN scales with TOUT).
  double tout = firstOutput > 0.0 ? firstOutput : tend;
  for (int calls = 0; calls < 1000; ++calls) {
    if (call(Driver::Plain, p, r, tout) != 0) break;
    r.info[kInfoStart] = 1;
    if (r.idid == kIdidTooManySteps) continue;
    if (r.idid > 0 && r.t == tout && tout < tend) {
      tout = fmin(10.0 * tout, tend);
      continue;
    }
    o.reached = r.idid > 0 && r.t == tend;
    if (!o.reached) printf("  stopped at %g with %d\n", r.t, r.idid);
    break;
  }
  o.y = r.y;
  o.steps = r.cnt[kCntSteps];
  o.residuals = r.cnt[kCntEvaluations];
  o.jacobians = r.cnt[kCntJacobians];
  return o;
}

struct Problem {
  const char* name;
  std::function<Dae()> make;
  std::vector<double> y0, yp0;
  double tend;
  std::vector<double> ref;
  double floor, atolScale, multiple, tightest;
  int ftype, nDiff;
};

void sweep(const Problem& s) {
  itest::sweepTolerances(s.name, 1e-3, s.tightest, s.multiple, [&](double tol) {
    Dae p = s.make();
    const Outcome o = run(p, s.y0, s.yp0, s.tend, tol, s.atolScale, s.ftype, s.nDiff);
    SweepPoint point{o.reached, o.reached ? endError(o.y, s.ref, s.floor) : 0.0};
    if (o.reached)
      printf("  %-8s tol %7.1e  error %9.2e  steps %6d  residuals %7d  matrices %5d\n", s.name, tol, point.error,
             o.steps, o.residuals, o.jacobians);
    return point;
  });
}

TEST(DasslAccuracy, LinearTestEquation) {
  sweep({"linear", linearDae, {1.0}, {-1.0}, 10.0, {exp(-10.0)}, 1.0, 1.0, 100, 1e-10, 0, 1});
}

TEST(DasslAccuracy, DaeWithClosedForm) {
  const double t = 5.0;
  sweep({"dae", closedFormDae, {1.0, 0.0}, {-1.0, 1.0}, t, {(sin(t) - cos(t)) / 2 + 1.5 * exp(-t), sin(t)}, 1.0,
         1.0, 100, 1e-10, 1, 1});
}

TEST(DasslAccuracy, StiffVanDerPol) {
  const std::vector<double> ref = itest::vanDerPolReference();
  sweep({"vdpol", vanDerPolDae, {2.0, 0.0}, {0.0, -2.0}, 2000.0, ref, 1e-3, 1.0, 1000, 1e-9, 0, 2});
}

TEST(DasslAccuracy, Hires) {
  const std::vector<double> yp0 = {-1.71 + 0.0007, 1.71, 0, 0, 0, 0, 0, 0}, ref = itest::hiresReference();
  sweep({"hires", hiresDae, itest::hiresStart(), yp0, itest::kHiresEnd, ref, 1e-3, 1e-4, 1000, 1e-9, 0, 8});
}

// Robertson's algebraic y3 is a difference of numbers near 1: its absolute
// tolerance stays above that rounding.
TEST(DasslAccuracy, RobertsonDaeToTenToTheEleven) {
  const std::vector<double> ref = itest::robertsonReference();
  for (double tol = 1e-3; tol >= 1e-9; tol /= 100) {
    Dae p = robertsonDae();
    const Outcome o = run(p, {1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, 1e11, tol, 0.0, 1, 2, 1e-6, {1e-6, 1e-10, 1e-6});
    ASSERT_TRUE(o.reached) << tol;
    printf("  %-8s tol %7.1e  y1 %12.5e  y2 %12.5e  steps %6d  residuals %7d  matrices %5d\n", "rober", tol,
           o.y[0], o.y[1], o.steps, o.residuals, o.jacobians);
    EXPECT_NEAR(o.y[2], ref[2], 10 * tol) << tol;
    EXPECT_NEAR(o.y[0], ref[0], 1e-9 + 10 * tol * ref[0]) << tol;
  }
}

TEST(DasslAccuracy, RobertsonDaeConservesMass) {
  // The algebraic equation holds at every output point.
  Dae p = robertsonDae();
  DaeContext rc;
  rc.ctx.ftype = 1;
  rc.ctx.nDifferential = 2;
  DaeRun r(3, 1e-6);
  for (double& a : r.atol) a = 1e-12;
  r.y = {1.0, 0.0, 0.0};
  r.yp = {-0.04, 0.04, 0.0};
  for (double tout = 1e-3; tout <= 1e9; tout *= 10) {
    ASSERT_EQ(integrate(Driver::Plain, p, r, tout), 3);
    EXPECT_NEAR(r.y[0] + r.y[1] + r.y[2], 1.0, 1e-12) << tout;
  }
  // Accepted points of the implicit form go to the DAE bookkeeping.
  EXPECT_EQ(rc.data3, r.cnt[kCntSteps]);
  EXPECT_EQ(rc.data2, 0);
}

}  // namespace
