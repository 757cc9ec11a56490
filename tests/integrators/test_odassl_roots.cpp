// The overdetermined BDF driver with root finding: the plain behaviour
// without crossing functions, roots at the start, inside a step and
// across calls, and its input checks.
#include <gtest/gtest.h>
#include <math.h>

#include "odassl_harness.h"

namespace {

using namespace otest;
using dtest::Dae;
using dtest::DaeContext;

// y' = 1 with crossing functions of y.
Dae ramp(std::function<void(double y, double* g)> g, int ng) {
  Dae p;
  p.res = [](double, const double*, const double* yp, double* d) {
    d[0] = 1.0 - yp[0];
    return 0;
  };
  p.g = [g](double, const double* y, double* out) {
    // With the start values of rampRun y equals t, so the roots of g in y are also the times at
    // which they are reached. The function is captured by value and outlives the temporary passed
    // in.
    g(y[0], out);
    return 0;
  };
  (void)ng;
  return p;
}

OdasslRun rampRun(int ng) {
  OdasslRun r(1, 1, 1e-6, ng);
  r.y[0] = 0.0, r.yp[0] = 1.0;
  return r;
}

TEST(OdasslRoots, WithoutCrossingFunctionsLikeThePlainDriver) {
  DaeContext rc;
  Dae p;
  p.res = [](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] + sin(t) - yp[0];
    return 0;
  };
  OdasslRun a(1, 1, 1e-6), b(1, 1, 1e-6);
  a.y[0] = b.y[0] = 1.0;
  // The slope is consistent with the equation: -1 + sin 0 = -1.
  a.yp[0] = b.yp[0] = -1.0;
  ASSERT_EQ(callOdassl(false, p, a, 3.0), 0);
  ASSERT_EQ(callOdassl(true, p, b, 3.0), 0);
  EXPECT_EQ(a.idid, 3);
  EXPECT_EQ(b.idid, 3);
  // The equality is exact on purpose: without crossing functions the root driver must go through
  // the same arithmetic, not just come close.
  EXPECT_EQ(a.y[0], b.y[0]);
  EXPECT_EQ(a.cnt[kCntSteps], b.cnt[kCntSteps]);
  EXPECT_EQ(b.cnt[kCntRoots], 0);
}

TEST(OdasslRoots, RootInsideAStepOnceAndBeforeTout) {
  DaeContext rc;
  // The first function changes sign at 0.5; the second stays positive from 0 to 2, so its entry in
  // jroot must remain 0.
  Dae p = ramp([](double y, double* g) { g[0] = y - 0.5, g[1] = y + 1.0; }, 2);
  OdasslRun r = rampRun(2);
  ASSERT_EQ(callOdassl(true, p, r, 2.0), 0);
  EXPECT_EQ(r.idid, 4);
  EXPECT_NEAR(r.t, 0.5, 1e-10);
  EXPECT_NEAR(r.y[0], 0.5, 1e-10);
  EXPECT_EQ(r.jroot[0], 1);
  EXPECT_EQ(r.jroot[1], 0);
  EXPECT_GT(r.cnt[kCntRoots], 2);
  // The integrator has already stepped past the root; t and y are values interpolated back into
  // that step.
  EXPECT_GT(r.par[kParTcur], 0.5);
  // The continuation goes on to TOUT without the root again.
  r.info[kInfoStart] = 1;
  // The call starts where the first function is practically zero. That root must not be reported
  // again, or the caller would never get beyond 0.5.
  ASSERT_EQ(callOdassl(true, p, r, 2.0), 0);
  EXPECT_EQ(r.idid, 3);
  EXPECT_EQ(r.t, 2.0);
  EXPECT_NEAR(r.y[0], 2.0, 1e-9);
  EXPECT_EQ(r.jroot[0], 0);
}

TEST(OdasslRoots, CrossingDirectionFilter) {
  DaeContext rc;
  // Rising at 0.5, falling at 1.5: only the falling one counts.
  Dae p = ramp([](double y, double* g) { g[0] = 0.25 - (y - 1.0) * (y - 1.0); }, 1);
  OdasslRun r = rampRun(1);
  // The function is zero at y = 0.5 and y = 1.5, since 0.25 - 0.5 * 0.5 = 0. The value -1 admits
  // only a change from positive to negative.
  r.jcross[0] = -1;
  ASSERT_EQ(callOdassl(true, p, r, 2.0), 0);
  EXPECT_EQ(r.idid, 4);
  EXPECT_NEAR(r.t, 1.5, 1e-9);
}

TEST(OdasslRoots, ZeroAtTheStartIsAnError) {
  DaeContext rc;
  Dae p = ramp([](double, double* g) { g[0] = 0.0; }, 1);
  OdasslRun r = rampRun(1);
  // A function that is still zero just after the start offers no sign to compare with, so the
  // driver refuses it.
  EXPECT_EQ(callOdassl(true, p, r, 1.0), 1);
  EXPECT_EQ(rc.lastText(), 20);
  EXPECT_EQ(r.info[kInfoStart], -1);
  // A function that is zero only at the start is no error.
  Dae q = ramp([](double y, double* g) { g[0] = y; }, 1);
  OdasslRun s = rampRun(1);
  EXPECT_EQ(callOdassl(true, q, s, 1.0), 0);
  // The zero at the start is not reported as a root either: the call runs through to TOUT.
  EXPECT_EQ(s.idid, 3);
}

TEST(OdasslRoots, InputChecks) {
  DaeContext rc;
  // All three zeros lie beyond the times used here, so no root can end a call before the checks.
  Dae p = ramp([](double y, double* g) { g[0] = y - 5, g[1] = y - 6, g[2] = y - 7; }, 3);
  OdasslRun r = rampRun(3);
  r.jcross[2] = 2;
  EXPECT_EQ(callOdassl(true, p, r, 1.0), 1);
  ASSERT_FALSE(rc.errors.empty());
  EXPECT_EQ(rc.errors.back().text, 23);
  EXPECT_EQ(rc.errors.back().routine, "RPDAD1");
  // The message names the entry counted from 1, and its value is passed as a real.
  EXPECT_EQ(rc.errors.back().ints, std::vector<int>{3});
  EXPECT_EQ(rc.errors.back().reals, std::vector<double>{2.0});
  // Also on a continuation call.
  r.jcross[2] = 0;
  // The refused call set the flag to -1; 0 begins a new integration.
  r.info[kInfoStart] = 0;
  ASSERT_EQ(callOdassl(true, p, r, 1.0), 0);
  r.jcross[2] = -3;
  r.info[kInfoStart] = 1;
  EXPECT_EQ(callOdassl(true, p, r, 2.0), 1);
  EXPECT_EQ(rc.errors.back().text, 23);
  EXPECT_EQ(rc.errors.back().reals, std::vector<double>{-3.0});
  // NG < 0 and the unknown counts.
  int neq = 1, ny = 1, ng = -1, lrw = (int)r.rw.size(), liw = (int)r.iw.size(), ipar = 0;
  double t = 0.0, tout = 1.0;
  // The driver is called directly so that the counts can be set apart from the sizes of the run.
  r.info[kInfoStart] = 0;
  EXPECT_EQ(
      rpdad1_(dtest::daeResidual, &neq, &ny, &t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(), r.atol.data(),
              r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, reinterpret_cast<double*>(&p), &ipar,
              nullptr, dtest::daeCrossing, &ng, r.jcross.data(), r.jroot.data()),
      1);
  EXPECT_EQ(rc.errors.back().text, 19);
  EXPECT_EQ(rc.errors.back().ints, std::vector<int>{-1});
  ny = 2;
  r.info[kInfoStart] = 0;
  // A valid count is restored, so the only fault left is two unknowns for one row.
  ng = 3;
  EXPECT_EQ(
      rpdad1_(dtest::daeResidual, &neq, &ny, &t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(), r.atol.data(),
              r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, reinterpret_cast<double*>(&p), &ipar,
              nullptr, dtest::daeCrossing, &ng, r.jcross.data(), r.jroot.data()),
      1);
  EXPECT_EQ(rc.errors.back().text, 37);
  EXPECT_EQ(rc.errors.back().ints, (std::vector<int>{1, 2}));
}

TEST(OdasslRoots, CrossingAbortEndsTheCall) {
  DaeContext rc;
  Dae p = ramp([](double, double* g) { g[0] = 1.0; }, 1);
  bool fail = true;
  // The flag is captured by reference, so the test can switch the failure on and off between
  // calls.
  p.g = [&fail](double, const double*, double* g) {
    g[0] = 1.0;
    return fail ? 1 : 0;
  };
  OdasslRun r = rampRun(1);
  EXPECT_EQ(callOdassl(true, p, r, 1.0), 1);
  EXPECT_EQ(r.info[kInfoStart], -1);
  // And at the check of a continuation call after a root.
  fail = false;
  p.g = [&fail](double, const double* y, double* g) {
    g[0] = y[0] - 0.5;
    return fail ? 1 : 0;
  };
  OdasslRun s = rampRun(1);
  ASSERT_EQ(callOdassl(true, p, s, 1.0), 0);
  EXPECT_EQ(s.idid, 4);
  // The failure starts only after the root was found, so it first strikes when the continuation
  // evaluates the crossing function.
  fail = true;
  s.info[kInfoStart] = 1;
  EXPECT_EQ(callOdassl(true, p, s, 1.0), 1);
  EXPECT_EQ(s.info[kInfoStart], -1);
}

}  // namespace
