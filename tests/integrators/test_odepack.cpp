// The multistep drivers: protocol, step control, switching, roots.
#include <gtest/gtest.h>
#include <math.h>

#include "odepack_harness.h"

namespace {

using namespace itest;

Problem oscillator() {
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) { yp[0] = y[1], yp[1] = -y[0]; };
  return p;
}

TEST(Lsode, Smoke) {
  for (int variant = 0; variant < 3; ++variant) {
    MultistepContext mc;
    Problem p = oscillator();
    const int miter = variant == 0 ? 0 : 2;
    MultistepRun r = lsodeRun(2, 1e-8, miter, variant == 0 ? 12 : 5);
    if (variant > 0) r.info[kInfoStiffVariant] = 1;
    if (variant == 2) r.info[kInfoIteration] = 1;
    r.y = {1.0, 0.0};
    for (int k = 1; k <= 10; ++k) {
      ASSERT_EQ(callLsode(p, r, k), 0) << (mc.errors.empty() ? 0 : mc.errors.back().text);
      ASSERT_EQ(r.idid, kIdidInterpolated);
      EXPECT_NEAR(r.y[0], cos(k), 1e-5) << variant;
    }
    printf("variant %d steps %d nfe %d nje %d\n", variant, r.cnt[kCntSteps], r.cnt[kCntEvaluations], r.cnt[kCntJacobians]);
  }
}

TEST(Lsodar, Smoke) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = lsodarRun(2, 1e-8, 1);
  r.y = {1.0, 0.0};
  Crossings g;
  g.ng = 1;
  g.g = [](double, const double* y, double* gv) { gv[0] = y[0]; };
  int roots = 0;
  while (r.t < 10.0) {
    ASSERT_EQ(callLsodar(p, r, 10.0, &g), 0) << (mc.errors.empty() ? 0 : mc.errors.back().text);
    if (r.idid == kIdidRoot) {
      ++roots;
      EXPECT_NEAR(fmod(r.t, M_PI), M_PI / 2, 1e-6);
      printf("root %g jroot %d\n", r.t, r.jroot[0]);
    } else {
      ASSERT_EQ(r.idid, kIdidInterpolated);
    }
  }
  EXPECT_EQ(roots, 3);
  EXPECT_NEAR(r.y[0], cos(10.0), 1e-5);
}

}  // namespace
