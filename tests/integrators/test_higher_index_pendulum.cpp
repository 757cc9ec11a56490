// The pendulum in Cartesian coordinates through both higher-index methods
// over many periods: constraint residuals, energy drift and the period
// against the elliptic-integral value, at a range of tolerances.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "odassl_harness.h"

namespace {

using namespace otest;

constexpr int kPeriods = 100;

struct Outcome {
  double positionResidual = 0.0, velocityResidual = 0.0, energyDrift = 0.0, periodError = 0.0;
  int steps = 0, evaluations = 0, jacobians = 0;
};

void track(const Pendulum& pd, const double* y, double e0, Outcome& o) {
  const double l2 = pd.length * pd.length;
  o.positionResidual = std::max(o.positionResidual, fabs(y[0] * y[0] + y[1] * y[1] - l2));
  o.velocityResidual = std::max(o.velocityResidual, fabs(y[0] * y[2] + y[1] * y[3]));
  o.energyDrift = std::max(o.energyDrift, fabs(pd.energy(y) - e0));
}

// The rising zero crossings of x come at (k - 1/4) periods.
Outcome runOdassl(const Pendulum& pd, double tol) {
  dtest::DaeContext rc;
  rc.ctx.ftype = 1;
  rc.ctx.algorithm = 9;
  dtest::Dae p = pd.odassl();
  p.g = [](double, const double* y, double* g) {
    g[0] = y[0];
    return 0;
  };
  OdasslRun r(6, 5, tol, 1);
  r.jcross[0] = 1;
  // The multiplier stays out of the error test.
  r.atol[4] = 1e8 * tol;
  pd.odasslStart(r);
  const double e0 = pd.energy(r.y.data()), period = pd.period();
  const double tend = (kPeriods + 0.5) * period;
  Outcome o;
  double first = 0.0, last = 0.0;
  int roots = 0, steps = 0, evaluations = 0, jacobians = 0;
  for (;;) {
    EXPECT_EQ(callOdassl(true, p, r, tend), 0);
    r.info[kInfoStart] = 1;
    if (r.idid < 0 && r.idid != kIdidTooManySteps) {
      ADD_FAILURE() << "idid " << r.idid << " at " << r.t;
      break;
    }
    track(pd, r.y.data(), e0, o);
    if (r.idid == kIdidRoot) {
      if (roots == 0) first = r.t;
      last = r.t;
      ++roots;
    }
    if (r.idid == kIdidTooManySteps || r.idid == kIdidRoot) {
      steps = r.cnt[kCntSteps], evaluations = r.cnt[kCntEvaluations], jacobians = r.cnt[kCntJacobians];
      continue;
    }
    steps = r.cnt[kCntSteps], evaluations = r.cnt[kCntEvaluations], jacobians = r.cnt[kCntJacobians];
    break;
  }
  EXPECT_EQ(roots, kPeriods);
  o.periodError = roots > 1 ? fabs((last - first) / (roots - 1) - period) : 1.0;
  EXPECT_NEAR(first, 0.75 * period, 100 * tol);
  o.steps = steps, o.evaluations = evaluations, o.jacobians = jacobians;
  return o;
}

// Output every quarter period; a call that meets the step limit restarts
// the method as the loop does.  At the end of the last period x is back at
// its start and u at 0, so u/u' is the phase lag.
Outcome runMexx(const Pendulum& pd, double tol) {
  itest::RecordingContext rc;
  MexxProblem p = pd.mexx();
  MexxRun r(p, tol);
  pd.mexxStart(r);
  const double e0 = pd.energy(r.y.data()), period = pd.period();
  Outcome o;
  auto add = [&]() {
    o.steps += r.cnt[kCntSteps];
    o.evaluations += r.cnt[kCntEvaluations];
    o.jacobians += r.cnt[kCntJacobians];
  };
  for (int k = 1; k <= 4 * kPeriods; ++k) {
    const double tout = k * period / 4.0;
    EXPECT_EQ(callMexx(p, r, tout), 0);
    if (r.idid == kIdidTooManySteps) {
      add();
      r.info[kInfoStart] = 0;
      EXPECT_EQ(callMexx(p, r, tout), 0);
    }
    EXPECT_EQ(r.idid, 2) << "output " << k;
    if (r.idid != 2) break;
    track(pd, r.y.data(), e0, o);
  }
  add();
  const double lag = r.y[2] / r.yp[2];
  o.periodError = fabs(lag) / kPeriods;
  return o;
}

void print(const char* method, double tol, const Outcome& o) {
  printf(
      "%-7s tol %7.1e  position %9.2e  velocity %9.2e  energy %9.2e  period %9.2e  steps %7d  evals %8d  "
      "jacobians %6d\n",
      method, tol, o.positionResidual, o.velocityResidual, o.energyDrift, o.periodError, o.steps, o.evaluations,
      o.jacobians);
}

// Over 100 periods: constraints at the tolerance level, energy drift and
// period error within fixed multiples of it.
void expectBounded(const Outcome& o, double tol) {
  EXPECT_LT(o.positionResidual, 100 * tol) << tol;
  EXPECT_LT(o.velocityResidual, 100 * tol) << tol;
  EXPECT_LT(o.energyDrift, 3e4 * tol) << tol;
  EXPECT_LT(o.periodError, 500 * tol) << tol;
}

const double kTolerances[] = {1e-4, 1e-5, 1e-6, 1e-7, 1e-8};

TEST(HigherIndexPendulum, OverdeterminedBdfKeepsConstraintsAndPeriod) {
  const Pendulum pd;
  for (double tol : kTolerances) {
    const Outcome o = runOdassl(pd, tol);
    print("ODASSL", tol, o);
    expectBounded(o, tol);
  }
}

TEST(HigherIndexPendulum, ExtrapolationKeepsConstraintsAndPeriod) {
  const Pendulum pd;
  for (double tol : kTolerances) {
    const Outcome o = runMexx(pd, tol);
    print("MEXX", tol, o);
    expectBounded(o, tol);
  }
}

}  // namespace
