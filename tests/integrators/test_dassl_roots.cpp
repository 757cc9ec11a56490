// The BDF residual driver with root finding: roots of crossing functions,
// the crossing direction, zeros at a root, the TOUT snap, failing crossing
// functions and the input checks of the root finding.
#include <gtest/gtest.h>
#include <math.h>

#include "dassl_harness.h"

namespace {

using namespace dtest;

// y' = cos t with y(0) = 0: y = sin t.
Dae sine() {
  Dae p;
  // The residual is zero exactly when yp equals cos t. y does not enter it, so any error in y
  // comes from the integration alone.
  p.res = [](double t, const double*, const double* yp, double* d) {
    d[0] = cos(t) - yp[0];
    return 0;
  };
  // The crossing function is y itself, so its roots are the zeros of sin t. The one at t = 0 is
  // the starting point and is not among the roots the tests expect.
  p.g = [](double, const double* y, double* g) {
    g[0] = y[0];
    return 0;
  };
  return p;
}

DaeRun sineRun(double tol, int ng = 1) {
  DaeRun r(1, tol, ng);
  // cos 0 = 1, so the starting derivative makes the residual zero at t = 0.
  r.yp[0] = 1.0;
  return r;
}

// Runs to tout and collects the returns with IDID 4 or 14.
std::vector<double> roots(Dae& p, DaeRun& r, double tout, std::vector<int>* codes = nullptr) {
  std::vector<double> found;
  // The fixed number of calls ends the loop even if the driver never reaches tout. The list is
  // then short and the size check of the test fails, instead of the test hanging.
  for (int i = 0; i < 1000; ++i) {
    if (call(Driver::Roots, p, r, tout) != 0) break;
    // Without this the next call would start a new problem instead of going on from the root just
    // returned.
    r.info[kInfoStart] = 1;
    if (r.idid == 4 || r.idid == 14) {
      found.push_back(r.t);
      if (codes) codes->push_back(r.idid);
      continue;
    }
    // A return of -1 goes on to another call; every other negative code ends the run with the
    // roots found so far.
    if (r.idid < 0 && r.idid != -1) break;
    if (r.t == tout) break;
  }
  return found;
}

TEST(DasslRoots, SineRootsAtMultiplesOfPi) {
  DaeContext rc;
  Dae p = sine();
  DaeRun r = sineRun(1e-10);
  const std::vector<double> found = roots(p, r, 10.0);
  ASSERT_EQ(found.size(), 3u);
  // Below 10 lie pi, 2 pi and 3 pi = 9.42; the next root, 4 pi = 12.57, is outside the interval.
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(found[k - 1], k * M_PI, 1e-8) << k;
  EXPECT_EQ(r.t, 10.0);
  EXPECT_NEAR(r.y[0], sin(10.0), 1e-8);
  EXPECT_GT(r.cnt[kCntRoots], 10);
  EXPECT_EQ(r.cnt[kCntRoots], p.crossings);
  EXPECT_TRUE(rc.errors.empty());
  // The search marked the accepted points and set the step phase.
  EXPECT_GT(rc.data2, 0);
  EXPECT_EQ(rc.basicI[kBasicIStepPhase], 2);
}

TEST(DasslRoots, RisingOnlyIgnoresFallingCrossings) {
  DaeContext rc;
  Dae p = sine();
  DaeRun r = sineRun(1e-10);
  // With 1 only a change from negative to positive counts. sin t falls through 0 at pi and 3 pi
  // and rises at 2 pi, so one root remains.
  r.jcross[0] = 1;
  std::vector<double> found = roots(p, r, 10.0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0], 2 * M_PI, 1e-8);
  // Falling only: pi and 3 pi.
  Dae q = sine();
  // The second half needs its own problem and run, because the first run already stands at t = 10.
  DaeRun s = sineRun(1e-10);
  s.jcross[0] = -1;
  found = roots(q, s, 10.0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NEAR(found[0], M_PI, 1e-8);
  EXPECT_NEAR(found[1], 3 * M_PI, 1e-8);
}

TEST(DasslRoots, ZeroAtTheRootIsExaminedAgain) {
  DaeContext rc;
  Dae p = sine();
  // A function that reaches 0 at t = 1 and stays there.
  p.g = [](double t, const double*, double* g) {
    // The function goes from -1 to 0 and never becomes positive, so the root has to be recognised
    // by the value 0 and not by a change of sign.
    g[0] = t < 1.0 ? -1.0 : 0.0;
    return 0;
  };
  DaeRun r = sineRun(1e-8);
  ASSERT_EQ(call(Driver::Roots, p, r, 5.0), 0);
  ASSERT_EQ(r.idid, 4);
  const double first = r.t;
  EXPECT_GE(first, 1.0);
  EXPECT_EQ(r.jroot[0], 1);
  r.info[kInfoStart] = 1;
  const int steps = r.cnt[kCntSteps];
  // The function is still 0 just beyond the first root, so the second call reports a root again, a
  // tiny distance further on. The unchanged step count shows that it was found inside the step
  // already taken.
  ASSERT_EQ(call(Driver::Roots, p, r, 5.0), 0);
  EXPECT_EQ(r.idid, 4);
  EXPECT_GT(r.t, first);
  EXPECT_LT(r.t - first, 1e-10);
  EXPECT_EQ(r.cnt[kCntSteps], steps);
}

TEST(DasslRoots, TrialPointNearToutIsPulledOnto) {
  DaeContext rc;
  Dae p = sine();
  const double tout = 1.0;
  p.g = [tout](double t, const double*, double* g) {
    // The exact root is 1 - 2e-14, so close to tout that the returned t must be tout itself, which
    // is why it is compared for equality.
    g[0] = t - (tout - 2e-14);
    return 0;
  };
  DaeRun r = sineRun(1e-8);
  ASSERT_EQ(call(Driver::Roots, p, r, tout), 0);
  ASSERT_EQ(r.idid, 4);
  EXPECT_EQ(r.t, tout);
}

TEST(DasslRoots, RootInTheConsistentDerivativeStep) {
  DaeContext rc;
  Dae p = sine();
  p.g = [](double t, const double*, double* g) {
    g[0] = t - 1e-4;
    return 0;
  };
  DaeRun r = sineRun(1e-1);  // loose enough for the whole H0
  r.yp[0] = 3.0;             // inconsistent
  r.info[10] = 1;
  r.info[kInfoH0Given] = 1;
  // The first step of 1e-3 spans the root at 1e-4. The root is therefore met while the starting
  // derivative is still being corrected, and the driver returns with no step counted.
  r.par[kParH0] = 1e-3;
  ASSERT_EQ(call(Driver::Roots, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 4);
  EXPECT_NEAR(r.t, 1e-4, 1e-12);
  EXPECT_EQ(r.cnt[kCntSteps], 0);
  // The residual asks for yp = cos t, which is practically 1 at t = 1e-4. The wide margin still
  // tells it from the wrong starting value 3.
  EXPECT_NEAR(r.yp[0], 1.0, 0.2);  // the corrected derivative (loosely converged)
}

TEST(DasslRoots, FailingCrossingFunctionBisectsToAGoodPoint) {
  DaeContext rc;
  Dae p = sine();
  // Root at 1.3, but the functions cannot be evaluated on (1.2, 1.4).
  p.g = [](double t, const double*, double* g) {
    if (t > 1.2 && t < 1.4) {
      g[0] = NAN;
      return 1;
    }
    g[0] = t - 1.3;
    return 0;
  };
  DaeRun r = sineRun(1e-6);
  r.info[kInfoHmaxGiven] = 1;
  // A step that ends beyond 1.2 starts at 0.7 or later under this limit, so the good point
  // returned must lie above 0.5.
  r.par[kParHmax] = 0.5;
  std::vector<int> codes;
  const std::vector<double> found = roots(p, r, 3.0, &codes);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(codes[0], 14);
  EXPECT_LE(found[0], 1.2);
  EXPECT_GT(found[0], 0.5);
  // The values the search kept are numbers.
  EXPECT_EQ(r.jroot[0], 0);
}

TEST(DasslRoots, BouncingBallBounceTimes) {
  DaeContext rc;
  const double g = 9.81, e = 0.8, h0 = 1.0;
  Dae p;
  p.n = 2;
  // y[0] is the height and y[1] the velocity. The second equation is free fall, with acceleration
  // -g.
  p.res = [g](double, const double* y, const double* yp, double* d) {
    d[0] = y[1] - yp[0];
    d[1] = -g - yp[1];
    return 0;
  };
  p.g = [](double, const double* y, double* out) {
    out[0] = y[0];
    return 0;
  };
  DaeRun r(2, 1e-10, 1);
  r.y = {h0, 0.0};
  r.yp = {0.0, -g};
  // Only a fall through height 0 is a bounce. The upward motion that follows each restart must not
  // be reported.
  r.jcross[0] = -1;
  // Exact bounce times: the fall, then flights of 2 v / g.
  std::vector<double> expected;
  // With h0 = 1 the first fall takes 0.4515 and ends at speed 4.429. The bounce leaves 0.8 of
  // that, 3.544, so the next flight lasts 0.7224 and the second bounce is at 1.1740.
  double t = sqrt(2 * h0 / g), v = sqrt(2 * g * h0);
  for (int k = 0; k < 4; ++k) {
    expected.push_back(t);
    v = e * v;
    t += 2 * v / g;
  }
  std::vector<double> bounces;
  for (int i = 0; i < 200 && bounces.size() < 4; ++i) {
    ASSERT_EQ(call(Driver::Roots, p, r, 10.0), 0);
    if (r.idid == 4) {
      bounces.push_back(r.t);
      // The state jumps at a bounce, so the run begins anew from here with start word 0. The
      // height is set to exactly 0, and the velocity has to be reversed before yp is rebuilt from
      // it, or the new start would be inconsistent.
      r.y[0] = 0.0;
      r.y[1] = -e * r.y[1];
      r.yp = {r.y[1], -g};
      r.info[kInfoStart] = 0;
      continue;
    }
    ASSERT_GT(r.idid, 0);
    r.info[kInfoStart] = 1;
  }
  ASSERT_EQ(bounces.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(bounces[k], expected[k], 1e-7) << k;
}

TEST(DasslRoots, InputChecksOfTheRootFinding) {
  DaeContext rc;
  struct Case {
    const char* what;
    std::function<void(Dae&, DaeRun&)> spoil;
    int text;
    std::vector<double> reals;
    std::vector<int> ints;
  };
  // The last case is one word short: one equation and two functions need 50 + 9 + 1 + 3·2 = 66
  // real words and 65 are given.
  const Case cases[] = {
      {"crossing type", [](Dae&, DaeRun& r) { r.jcross[1] = 2; }, 23, {2.0}, {2}},
      {"zero at start",
       [](Dae& p, DaeRun&) {
         p.g = [](double, const double*, double* g) {
           // The second function is 0 at the start and stays 0, unlike the sine, which is 0 at the
           // start but leaves it at once.
           g[0] = 1.0, g[1] = 0.0;
           return 0;
         };
       },
       20, {}, {}},
      {"short real work", [](Dae&, DaeRun& r) { r.rw.resize(r.rw.size() - 1); }, 4, {}, {50 + 9 + 1 + 6, 65}},
  };
  for (const Case& c : cases) {
    Dae p = sine();
    // With y = 0 at the start the two values are -0.5 and 0.5. Neither is zero, so the error
    // reported comes from what the case spoils.
    p.g = [](double, const double* y, double* g) {
      g[0] = y[0] - 0.5, g[1] = y[0] + 0.5;
      return 0;
    };
    DaeRun r = sineRun(1e-6, 2);
    c.spoil(p, r);
    rc.errors.clear();
    EXPECT_EQ(call(Driver::Roots, p, r, 1.0), 1) << c.what;
    ASSERT_EQ(rc.errors.size(), 1u) << c.what;
    EXPECT_EQ(rc.errors[0].text, c.text) << c.what;
    EXPECT_EQ(rc.errors[0].routine, "RPDAB1");
    EXPECT_EQ(rc.errors[0].reals, c.reals) << c.what;
    EXPECT_EQ(rc.errors[0].ints, c.ints) << c.what;
  }
  // NG < 0.
  Dae p = sine();
  DaeRun r = sineRun(1e-6);
  // The routine is called directly so that ng can be -1 while the run keeps arrays sized for one
  // function.
  int n = 1, lrw = (int)r.rw.size(), liw = (int)r.iw.size(), ng = -1, ipar = 0;
  double tout = 1.0;
  rc.errors.clear();
  EXPECT_EQ(rpdab1_(daeResidual, &n, &r.t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(), r.atol.data(),
                    r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, reinterpret_cast<double*>(&p), &ipar,
                    nullptr, daeCrossing, &ng, r.jcross.data(), r.jroot.data()),
            1);
  ASSERT_EQ(rc.errors.size(), 1u);
  EXPECT_EQ(rc.errors[0].text, 19);
  EXPECT_EQ(rc.errors[0].ints, std::vector<int>{-1});
}

TEST(DasslRoots, BandMatrixWorkHoldsTheRootValues) {
  DaeContext rc;
  // Three equations, ML = MU = 1, differences: 50 + 9·3 + 4·3 + 2·2 + 3·NG.
  Dae p;
  p.n = 3;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] + 0.1 * y[1] - yp[0];
    d[1] = 0.1 * y[0] - 2 * y[1] + 0.1 * y[2] - yp[1];
    d[2] = 0.1 * y[1] - 3 * y[2] - yp[2];
    return 0;
  };
  p.g = [](double, const double* y, double* g) {
    g[0] = y[0] - 0.5, g[1] = y[1] - 0.5;
    return 0;
  };
  // The sum is 50 + 27 + 12 + 4 + 6 = 99, so the loop tries 98 words, which must be refused, and
  // 99, which must be enough.
  const int ng = 2, lenrw = 50 + 27 + 12 + 4 + 3 * ng;
  for (int lrw : {lenrw - 1, lenrw}) {
    DaeRun r(3, 1e-8, ng);
    r.rw.assign(lrw, 0.0);
    r.y = {1.0, 1.0, 1.0};
    // These are the right-hand sides at y = (1, 1, 1), for example 0.1 - 2 + 0.1 = -1.8 for the
    // second, so the start is consistent.
    r.yp = {-0.9, -1.8, -2.9};
    r.info[kInfoBanded] = 1;
    r.cnt[kCntMl] = r.cnt[kCntMu] = 1;
    rc.errors.clear();
    const int answer = call(Driver::Roots, p, r, 2.0);
    if (lrw < lenrw) {
      EXPECT_EQ(answer, 1);
      ASSERT_EQ(rc.errors.size(), 1u);
      EXPECT_EQ(rc.errors[0].ints, (std::vector<int>{lenrw, lrw}));
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(r.idid, 4);
      // The second component falls twice as fast at the start as the first, -1.8 against -0.9, so
      // its function reaches 0 first.
      EXPECT_EQ(r.jroot[1], 1);
      EXPECT_NEAR(r.y[1], 0.5, 1e-6);
    }
  }
}

}  // namespace
