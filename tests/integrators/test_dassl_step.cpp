// Rules of the BDF step and its iteration matrix: the corrector's
// iteration limit, the order-one safeguard, the error-test components in
// DAE mode, failing difference columns and the grouped differences.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>

#include "dae_problems.h"
#include "dassl_harness.h"

namespace {

using namespace dtest;

// Residual evaluations of each step attempt (attempts end with a report).
std::vector<int> perAttempt(const std::vector<int>& marks) {
  // The marks are running totals, so {0, 3, 5} gives {3, 2}. The caller has to put in the leading
  // 0, or the first attempt is lost; fewer than two marks give an empty list.
  std::vector<int> d;
  for (size_t i = 1; i < marks.size(); ++i) d.push_back(marks[i] - marks[i - 1]);
  return d;
}

// A context whose error-count callback notes how many residuals have been evaluated at each
// report. Set p before integrating, because the callback reads the total through it.
struct Counting {
  DaeContext rc;
  std::vector<int> marks;
  Dae* p = nullptr;
  Counting() {
    // The callback gets this address back, so a Counting has to stay where it was built; a copy
    // would still report into the old object.
    rc.ctx.owner = this;
    rc.ctx.reportError = nullptr;
    rc.ctx.updateErrCount = [](void* owner, int, int, int, const double*, const double*, int, double, double, double,
                               double) {
      auto* c = static_cast<Counting*>(owner);
      c->marks.push_back(c->p->residuals);
    };
  }
};

TEST(DasslStep, CorrectorIterationLimit) {
  // A matrix 1/0.15 times too large: every iteration removes 15 % of the
  // residual, so the corrector runs into its limit.
  struct Case {
    int ftype, n, maxit;
  };
  // In DAE mode (ftype 1) the limit grows with the system, 25 for 10 equations and 100 for 500.
  // Outside it the limit is 4.
  const Case cases[] = {{1, 10, 25}, {1, 500, 100}, {0, 10, 4}};
  for (const Case& c : cases) {
    Counting k;
    k.rc.ctx.ftype = c.ftype;
    k.rc.ctx.nDifferential = c.n;
    Dae p;
    p.n = c.n;
    const int n = c.n;
    p.res = [n](double, const double* y, const double* yp, double* d) {
      for (int i = 0; i < n; ++i) d[i] = -y[i] - yp[i];
      return 0;
    };
    p.jac = [n](double, const double*, const double*, double* pd, double cj) {
      // The true diagonal is -1 - cj. Dividing it by 0.15 makes each correction 0.15 of the right
      // one, so 85 % of the error remains: about 52 % after 4 iterations and 1.7 % after 25.
      for (int i = 0; i < n; ++i) pd[(long)i * n + i] = (-1.0 - cj) / 0.15;
    };
    k.p = &p;
    DaeRun r(n, 1e-6);
    // The consistent derivative is -1. Starting from 100 leaves a residual so large that the slow
    // iteration cannot finish early.
    for (int i = 0; i < n; ++i) r.y[i] = 1.0, r.yp[i] = 100.0;  // far from consistent
    k.marks.push_back(0);
    // One-step mode returns after the first accepted step, so the marks cover just the attempts
    // made for it.
    r.info[kInfoOneStep] = 1;
    r.info[kInfoH0Given] = 1, r.par[kParH0] = 0.1;
    ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
    const std::vector<int> d = perAttempt(k.marks);
    ASSERT_FALSE(d.empty());
    // The maximum is compared for equality: no attempt may go over the limit and at least one has
    // to reach it.
    EXPECT_EQ(*std::max_element(d.begin(), d.end()), c.maxit) << c.n << " " << c.ftype;
  }
}

TEST(DasslStep, OrderOneSafeguardIteratesTwice) {
  for (int flag = 0; flag <= 1; ++flag) {
    Counting k;
    if (flag) {
      // These values put the context in the state in which the safeguard is already active; the
      // other pass leaves the context's starting values.
      k.rc.ctx.slowOrderOneCount = 1000;
      k.rc.ctx.orderOneStepCount = 4;
      k.rc.ctx.slowOrderOneFlag = 1;
    }
    Dae p;
    p.res = [](double, const double* y, const double* yp, double* d) {
      d[0] = -y[0] - yp[0];
      return 0;
    };
    // With an analytic matrix no residuals are spent on difference columns, so the count of an
    // attempt is the count of its corrector iterations. The matrix is exact and the problem
    // linear, so one iteration is enough unless a second is forced.
    p.jac = [](double, const double*, const double*, double* pd, double cj) { pd[0] = -1.0 - cj; };
    k.p = &p;
    DaeRun r(1, 1e-6);
    r.y[0] = 1.0, r.yp[0] = -1.0;
    r.info[kInfoMaxordGiven] = 1, r.cnt[kCntMaxord] = 1;
    // Order 1 and a step of at most 1e-5 up to t = 1e-3 force at least 100 order-one steps, the
    // number checked below.
    r.info[kInfoHmaxGiven] = 1, r.par[kParHmax] = 1e-5;
    r.info[kInfoH0Given] = 1, r.par[kParH0] = 1e-5;
    k.marks.push_back(0);
    ASSERT_EQ(call(Driver::Plain, p, r, 1e-3), 0);
    EXPECT_EQ(r.idid, 3);
    const std::vector<int> d = perAttempt(k.marks);
    // The minimum decides, because a single attempt that got by with one evaluation would show
    // that the safeguard was not applied.
    const int fewest = *std::min_element(d.begin(), d.end());
    if (flag) {
      EXPECT_GE(fewest, 2);
      EXPECT_EQ(k.rc.ctx.slowOrderOneFlag, 1);
      EXPECT_GE(k.rc.ctx.orderOneStepCount, 100);
    } else {
      EXPECT_EQ(fewest, 1);
      EXPECT_EQ(k.rc.ctx.slowOrderOneFlag, 0);
    }
  }
}

TEST(DasslStep, AlgebraicErrorsOutsideTheTestWithFlagTwoOff) {
  // y1' = -y1 and a fast algebraic y2: with flag 2 at 0 only y1 is tested.
  int steps[2];
  for (int flag = 0; flag <= 1; ++flag) {
    DaeContext rc;
    rc.ctx.ftype = 1;
    rc.ctx.nDifferential = 1;
    rc.ctx.additionalFlag2 = flag;
    Dae p;
    p.n = 2;
    p.res = [](double t, const double* y, const double* yp, double* d) {
      d[0] = -y[0] - yp[0];
      // The algebraic component swings with amplitude 1000 through 80 radians by t = 2, so testing
      // its error forces small steps, while y1 alone is a smooth decay.
      d[1] = y[1] - 1e3 * sin(40.0 * t);
      return 0;
    };
    DaeRun r(2, 1e-6);
    r.y = {1.0, 0.0};
    // The derivative of 1e3 sin 40t at t = 0 is 4e4, which makes the start consistent.
    r.yp = {-1.0, 4e4};
    ASSERT_EQ(integrate(Driver::Plain, p, r, 2.0), 3);
    EXPECT_NEAR(r.y[0], exp(-2.0), 1e-4);
    steps[flag] = r.cnt[kCntSteps];
    // Attempts with status 2 are left out. For the others the number of tested components must be
    // both with the flag on and only the differential one with it off.
    for (const auto& a : rc.attempts)
      if (a.status != 2) EXPECT_EQ(a.n, flag ? 2 : 1);
  }
  EXPECT_LT(steps[0] * 3, steps[1]);
}

TEST(DasslStep, FailingColumnFourTimesQuartersTheStep) {
  DaeContext rc;
  int inJacobianCalls = 0;
  Dae p;
  p.n = 2;
  // The residual has to know whether it is called for a difference column, so it looks at the
  // context's own word through this pointer.
  int* basic = rc.basicI;
  p.res = [&inJacobianCalls, basic](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    d[1] = -2.0 * y[1] - yp[1];
    // The counter moves only inside the matrix evaluation, because the left condition is tested
    // first. Ordinary corrector calls therefore neither fail nor use up the four failures.
    if (basic[kBasicIInJacobian] == 1 && ++inJacobianCalls <= 4) return -1;
    return 0;
  };
  DaeRun r(2, 1e-6);
  r.y = {1.0, 1.0};
  r.yp = {-1.0, -2.0};
  ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 3);
  ASSERT_EQ(rc.messages.size(), 4u);
  EXPECT_EQ(rc.messages[0], "Failed to evaluate model for ODE-Jacobian");
  ASSERT_GE(rc.attempts.size(), 2u);
  EXPECT_EQ(rc.attempts[0].status, 2);
  // Division by 4 only changes the exponent of a double, so the two step sizes can be compared for
  // equality.
  EXPECT_EQ(rc.attempts[1].h, rc.attempts[0].h / 4);
  EXPECT_EQ(rc.basicI[kBasicIInJacobian], 0);
}

// A tridiagonal residual of six components.
Dae chain() {
  Dae p;
  p.n = 6;
  p.res = [](double, const double* y, const double* yp, double* d) {
    for (int i = 0; i < 6; ++i) {
      // A neighbour missing at either end counts as 0 and adds nothing, as both 0 squared and sin
      // 0 are 0. Row i depends on columns i - 1 to i + 1, so columns three apart share no row and
      // can be disturbed together.
      const double left = i > 0 ? y[i - 1] : 0.0, right = i < 5 ? y[i + 1] : 0.0;
      d[i] = -2.0 * y[i] + left * left + sin(right) - yp[i];
    }
    return 0;
  };
  return p;
}

// The iteration matrix (LU factors) by rpdaz8_ with the context as set.
std::vector<double> matrix(Dae& p, double cj) {
  const int n = p.n;
  // Six values are written out, so the helper fits problems with n = 6 only.
  std::vector<double> y = {0.3, -0.2, 0.5, 0.1, 0.7, -0.4}, yp = {0.1, 0.2, -0.3, 0.4, 0.0, 0.6};
  std::vector<double> wt(n, 1e-3), delta(n), e(n), wm(n * n);
  std::vector<int> iwm(20 + n);
  // The fourth word selects the matrix type, and 2 is a full matrix built by differences. That is
  // why no Jacobian routine is passed below.
  iwm[3] = 2;
  int triple[3] = {}, ires = 0, ier = 0, neq = n, ipar = 0, ntemp = n * n + 1;
  double x = 0.0, h = 0.01, ur = 1e-14;
  double* rpar = reinterpret_cast<double*>(&p);
  // The differences are taken against this undisturbed residual, so it has to be in delta before
  // the matrix call. It is also the 1 in the expected counts 1 + 6 and 1 + 3.
  daeResidual(triple, &x, y.data(), yp.data(), delta.data(), &ires, rpar, &ipar);
  EXPECT_EQ(rpdaz8_(&neq, &x, y.data(), yp.data(), delta.data(), &cj, &h, &ier, wt.data(), e.data(), wm.data(),
                    iwm.data(), triple, daeResidual, &ires, &ur, nullptr, rpar, &ipar, &ntemp),
            0);
  EXPECT_EQ(ier, 0);
  return wm;
}

TEST(DasslStep, GroupedDifferencesAgreeWithColumns) {
  // Groups {1,4}, {2,5}, {3,6}: kind 0 for the first two, kind 1 for the
  // third.  The DAE tables sit behind other tables at offsets 5 and 2.
  const int groups[] = {99, 1, 1, 1, 1, 3, 2, 1, 4, 2, 2, 5, 2, 3, 6};
  // From offset 5 the group table reads 3 groups, each as a column count and its columns. A kind 0
  // table gives for each row the column of the group that reaches it: rows 1 and 2 belong to
  // column 1, rows 3 to 5 to column 4, and the 0 says that row 6 belongs to neither.
  const int rows14[] = {1, 1, 4, 4, 4, 0}, rows25[] = {2, 2, 2, 5, 5, 5};
  // A kind 1 list starts with its number of columns, then gives for each the column, its row count
  // and its rows: column 3 has the 3 rows 2, 3, 4 and column 6 the 2 rows 5, 6.
  const int list36[] = {2, 3, 3, 2, 3, 4, 6, 2, 5, 6};
  const IntegratorColumnGroup desc[] = {{7, nullptr}, {7, nullptr}, {0, rows14}, {0, rows25}, {1, list36}};
  for (int ftype = 0; ftype <= 1; ++ftype) {
    const double cj = 50.0;
    Dae p = chain();
    std::vector<double> byColumns, byGroups;
    std::vector<double> save(6);
    {
      DaeContext rc;
      rc.ctx.ftype = ftype;
      rc.ctx.nDifferential = 6;
      byColumns = matrix(p, cj);
      EXPECT_EQ(p.residuals, 1 + 6);
    }
    p.residuals = 0;
    {
      DaeContext rc;
      rc.ctx.ftype = ftype;
      rc.ctx.nDifferential = 6;
      rc.ctx.jacobianCG = ftype == 1 ? groups : groups + 5;
      // In DAE mode the driver is given the whole tables and has to add the offsets itself. In the
      // other mode the pointers are already moved and the offsets are 0, so both ways end at the
      // same entries.
      rc.ctx.groupOffset = ftype == 1 ? 5 : 0;
      rc.ctx.jacobianGC2 = ftype == 1 ? desc : desc + 2;
      rc.ctx.descriptorOffset = ftype == 1 ? 2 : 0;
      rc.ctx.jacobianCD = save.data();
      byGroups = matrix(p, cj);
      EXPECT_EQ(p.residuals, 1 + 3);
      EXPECT_EQ(rc.basicI[kBasicIInJacobian], 0);
    }
    for (size_t i = 0; i < byColumns.size(); ++i)
      EXPECT_NEAR(byGroups[i], byColumns[i], 1e-6 * (1.0 + fabs(byColumns[i]))) << ftype << " " << i;
  }
}

TEST(DasslStep, AsManyGroupsAsColumnsUsesColumns) {
  // G = NEQ: the descriptors (of a kind that would abort) are not read.
  const int groups[] = {2, 1, 1, 1, 2};
  // The table above lists 2 groups of one column each, so grouping would save no evaluation for
  // these two equations.
  const IntegratorColumnGroup desc[] = {{9, nullptr}, {9, nullptr}};
  double save[2];
  DaeContext rc;
  rc.ctx.jacobianCG = groups;
  rc.ctx.jacobianGC2 = desc;
  rc.ctx.jacobianCD = save;
  Dae p;
  p.n = 2;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] + y[1] - yp[0];
    d[1] = -3.0 * y[1] - yp[1];
    return 0;
  };
  DaeRun r(2, 1e-7);
  r.y = {1.0, 1.0};
  r.yp = {0.0, -3.0};
  ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 3);
  // y2 = e^-3t, y1 = e^-t + (e^-t - e^-3t)/2.
  EXPECT_NEAR(r.y[1], exp(-3.0), 1e-5);
  EXPECT_NEAR(r.y[0], exp(-1.0) + (exp(-1.0) - exp(-3.0)) / 2, 1e-5);
}

TEST(DasslStep, AbortingResidualNamesTheRoutines) {
  DaeContext rc;
  Dae p;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    return 0;
  };
  p.abortAt = 1;
  DaeRun r(1, 1e-6);
  r.y[0] = 1.0, r.yp[0] = -1.0;
  EXPECT_EQ(call(Driver::Plain, p, r, 1.0), 1);
  EXPECT_EQ(r.info[kInfoStart], -1);
  // The list runs from the inside out: the step routine in which the residual aborted, then the
  // driver that called it.
  EXPECT_EQ(rc.failingRoutines, (std::vector<std::string>{"RPDAZ5", "RPDAA1"}));
  // Inside the iteration matrix the matrix routine is named first.
  p.abortAt = 2;
  // The count starts again so that the second evaluation of the new run aborts. The first belongs
  // to the corrector and the second to a difference column.
  p.residuals = 0;
  rc.failingRoutines.clear();
  r = DaeRun(1, 1e-6);
  r.y[0] = 1.0, r.yp[0] = -1.0;
  EXPECT_EQ(call(Driver::Plain, p, r, 1.0), 1);
  EXPECT_EQ(rc.failingRoutines, (std::vector<std::string>{"RPDAZ8", "RPDAZ5", "RPDAA1"}));
  EXPECT_TRUE(rc.errors.empty());
}

TEST(DasslStep, ConsistentDerivativeFromInconsistentStart) {
  DaeContext rc;
  rc.ctx.ftype = 1;
  rc.ctx.nDifferential = 1;
  rc.ctx.slowOrderOneCount = 7;
  Dae p = closedFormDae();
  DaeRun r(2, 1e-8);
  r.y = {1.0, 0.0};
  // The solution checked below has the derivatives -1 and 1 at t = 0. Its first component starts
  // at -0.5 + 1.5 = 1, which agrees with y.
  r.yp = {5.0, 5.0};  // wrong
  r.info[10] = 1;
  ASSERT_EQ(integrate(Driver::Plain, p, r, 2.0), 3);
  EXPECT_EQ(rc.ctx.slowOrderOneCount, 0);
  const double t = 2.0;
  EXPECT_NEAR(r.y[0], (sin(t) - cos(t)) / 2 + 1.5 * exp(-t), 1e-4);
  EXPECT_NEAR(r.y[1], sin(t), 1e-6);
}

}  // namespace

namespace {

TEST(DasslStep, FailingResidualEndsWithMinusTenAndNamesTheJump) {
  for (int ftype = 0; ftype <= 1; ++ftype) {
    DaeContext rc;
    rc.ctx.ftype = ftype;
    rc.ctx.nDifferential = 1;
    Dae p;
    p.res = [](double t, const double* y, const double* yp, double* d) {
      d[0] = -y[0] - yp[0];
      // No step can end beyond 0.5, so the step size shrinks until the driver gives up, with t and
      // y still at the last good point.
      return t > 0.5 ? -1 : 0;
    };
    DaeRun r(1, 1e-6);
    r.y[0] = 1.0, r.yp[0] = -1.0;
    ASSERT_EQ(integrate(Driver::Plain, p, r, 2.0), -10);
    EXPECT_LE(r.t, 0.5);
    EXPECT_NEAR(r.y[0], exp(-r.t), 1e-4);
    EXPECT_EQ(rc.jumps, ftype);  // DAE mode only
  }
}

TEST(DasslStep, ErrorEstimateThatIsNotANumberRejectsWithSmallestFactor) {
  // The inline corrector hands back a NaN correction once.
  DaeContext rc;
  IntegratorInlineBlock* block = &rc.ctx.inlineBlock;
  Dae p;
  p.n = p.nx = 1;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    return 0;
  };
  int calls = 0;
  p.corrector = [block, &calls](double, double* y, double* yp, double* area, int) {
    // The positions in the block count from 1, hence the -1. Here y = a + cp·y' with a = area[0],
    // and putting in y' = -y gives y = a / (1 + cp).
    const double cp = area[block->coefficientPos - 1];
    y[0] = area[0] / (1.0 + cp);
    yp[0] = (y[0] - area[0]) / cp;
    // Only the correction of the third call is spoiled; y and yp stay good numbers. The error
    // estimate is thus the one thing that can reject the attempt, and its repeat succeeds.
    if (++calls == 3) area[block->correctionPos - 1] = NAN;
    block->status = 0;
    return 0;
  };
  DaeRun r(1, 1e-6, 0, true);
  r.y[0] = 1.0, r.yp[0] = -1.0;
  r.info[kInfoLoopWord] = 1;
  ASSERT_EQ(integrate(Driver::Inline, p, r, 1.0), 3);
  EXPECT_NEAR(r.y[0], exp(-1.0), 1e-4);
  ASSERT_GE(rc.attempts.size(), 4u);
  // A NaN is the only value that differs from itself, so this shows that the recorded error is not
  // a number.
  EXPECT_NE(rc.attempts[2].err, rc.attempts[2].err);
  EXPECT_EQ(rc.attempts[3].h, rc.attempts[2].h * 0.25);
  EXPECT_EQ(rc.attempts[3].t, rc.attempts[2].t);
  EXPECT_EQ(r.cnt[kCntWord13], 1);
}

}  // namespace

namespace {

TEST(DasslStep, FailingResidualAfterThreeErrorTestFailuresGivesMinusNine) {
  // The first step past t = 1 fails the error test `failures` times (a
  // jump in the residual), then every residual fails until H < HMIN.
  struct Case {
    int failures, idid;
  };
  // Two failed error tests still give -110; the third changes the answer to -9.
  const Case cases[] = {{0, -110}, {2, -110}, {3, -9}};
  for (const Case& c : cases) {
    DaeContext rc;
    double armed = -1.0;
    Dae p;
    DaeContext* ctx = &rc;
    const int failures = c.failures;
    p.res = [ctx, &armed, failures](double t, const double* y, const double* yp, double* d) {
      d[0] = -y[0] - yp[0];
      // The first evaluation beyond t = 1 fixes the point of the last accepted step. From then on
      // every evaluation later than that point is disturbed, so no further step can be accepted.
      if (armed < 0.0 && t > 1.0) armed = ctx->lastAccepted;
      if (armed < 0.0 || t <= armed) return 0;
      int rejected = 0;
      for (const auto& a : ctx->attempts)
        if (a.t == armed && a.status == 1) ++rejected;
      if (rejected < failures) {
        // The shifted residual can still be solved, but the solution lands far from the
        // prediction. The attempt therefore fails in the error test and not in the corrector.
        d[0] += 1e3;
        return 0;
      }
      return -1;
    };
    DaeRun r(1, 1e-6);
    r.y[0] = 1.0, r.yp[0] = -1.0;
    r.info[kInfoHmaxGiven] = 1, r.par[kParHmax] = 0.01;
    // TOUT far away: HMIN = 4e-14 · 1e8.
    EXPECT_EQ(integrate(Driver::Plain, p, r, 1e8), c.idid) << c.failures;
    EXPECT_EQ(r.t, armed);
    // The step size has fallen below HMIN = 4e-6, which is what ended the run.
    EXPECT_LT(fabs(r.par[kParH]), 4e-6);
  }
}

}  // namespace
