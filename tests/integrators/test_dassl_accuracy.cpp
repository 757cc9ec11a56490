// Accuracy of the BDF residual driver over the tolerances 1e-3 .. 1e-10:
// the error at the end stays within a fixed multiple of the tolerance and
// falls with it.  References from closed forms or a BDF run at rtol 1e-12.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include "dassl_harness.h"

namespace {

using namespace dtest;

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

double endError(const std::vector<double>& y, const std::vector<double>& ref, double floor) {
  double e = 0.0;
  for (size_t i = 0; i < ref.size(); ++i) e = fmax(e, fabs(y[i] - ref[i]) / (fabs(ref[i]) + floor));
  return e;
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
  double first = -1, last = -1;
  for (double tol = 1e-3; tol >= s.tightest * 0.99; tol /= 10) {
    Dae p = s.make();
    const Outcome o = run(p, s.y0, s.yp0, s.tend, tol, s.atolScale, s.ftype, s.nDiff);
    ASSERT_TRUE(o.reached) << s.name << " tol " << tol;
    const double e = endError(o.y, s.ref, s.floor);
    printf("  %-8s tol %7.1e  error %9.2e  steps %6d  residuals %7d  matrices %5d\n", s.name, tol, e, o.steps,
           o.residuals, o.jacobians);
    EXPECT_LE(e, s.multiple * tol) << s.name << " tol " << tol;
    if (first < 0) first = e;
    last = e;
  }
  EXPECT_LT(last, first * 1e-3) << s.name;
}

Dae linear() {
  Dae p;
  p.n = 1;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    return 0;
  };
  return p;
}

// y1' = -y1 + y2, 0 = y2 - sin t: y1 = (sin t - cos t)/2 + 1.5 e^-t.
Dae closedFormDae() {
  Dae p;
  p.n = 2;
  p.res = [](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] + y[1] - yp[0];
    d[1] = y[1] - sin(t);
    return 0;
  };
  return p;
}

Dae vdpol() {
  Dae p;
  p.n = 2;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = y[1] - yp[0];
    d[1] = 1000.0 * (1 - y[0] * y[0]) * y[1] - y[0] - yp[1];
    return 0;
  };
  return p;
}

Dae hires() {
  Dae p;
  p.n = 8;
  p.res = [](double, const double* y, const double* yp, double* d) {
    double f[8];
    f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
    f[1] = 1.71 * y[0] - 8.75 * y[1];
    f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
    f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
    f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
    f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
    f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
    f[7] = -f[6];
    for (int i = 0; i < 8; ++i) d[i] = f[i] - yp[i];
    return 0;
  };
  return p;
}

// Robertson as an index-1 DAE: two rate equations and y1 + y2 + y3 = 1,
// with the model's Jacobian.  The algebraic y3 is a difference of numbers
// near 1: its absolute tolerance stays above that rounding.
Dae roberDae() {
  Dae p;
  p.n = 3;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
    d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
    d[2] = y[0] + y[1] + y[2] - 1.0;
    return 0;
  };
  p.jac = [](double, const double* y, const double*, double* pd, double cj) {
    pd[0] = -0.04 - cj, pd[3] = 1e4 * y[2], pd[6] = 1e4 * y[1];
    pd[1] = 0.04, pd[4] = -1e4 * y[2] - 6e7 * y[1] - cj, pd[7] = -1e4 * y[1];
    pd[2] = 1.0, pd[5] = 1.0, pd[8] = 1.0;
  };
  return p;
}

TEST(DasslAccuracy, LinearTestEquation) {
  sweep({"linear", linear, {1.0}, {-1.0}, 10.0, {exp(-10.0)}, 1.0, 1.0, 100, 1e-10, 0, 1});
}

TEST(DasslAccuracy, DaeWithClosedForm) {
  const double t = 5.0;
  sweep({"dae", closedFormDae, {1.0, 0.0}, {-1.0, 1.0}, t, {(sin(t) - cos(t)) / 2 + 1.5 * exp(-t), sin(t)}, 1.0,
         1.0, 100, 1e-10, 1, 1});
}

TEST(DasslAccuracy, StiffVanDerPol) {
  sweep({"vdpol", vdpol, {2.0, 0.0}, {0.0, -2.0}, 2000.0, {1.7061677318251889, -0.00089280970139239907}, 1e-3, 1.0,
         1000, 1e-9, 0, 2});
}

TEST(DasslAccuracy, Hires) {
  sweep({"hires", hires,
         {1, 0, 0, 0, 0, 0, 0, 0.0057},
         {-1.71 + 0.0007, 1.71, 0, 0, 0, 0, 0, 0},
         321.8122,
         {0.00073713125733839574, 0.00014424857263275895, 5.8887297410805429e-05, 0.0011756513432933937,
          0.0023863561990281547, 0.0062389682533939362, 0.0028499983953075262, 0.0028500016046924745},
         1e-3, 1e-4, 1000, 1e-9, 0, 8});
}

TEST(DasslAccuracy, RobertsonDaeToTenToTheEleven) {
  const std::vector<double> ref = {2.0833401498639059e-08, 8.3333607709850993e-14, 0.99999997916653083};
  for (double tol = 1e-3; tol >= 1e-9; tol /= 100) {
    Dae p = roberDae();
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
  Dae p = roberDae();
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
