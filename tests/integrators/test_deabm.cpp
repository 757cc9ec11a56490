// The Adams driver: work lengths, tolerances, continuation protocol,
// TSTOP, step events, the step limit and the stiffness test.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "integrator_harness.h"
#include "ode_problems.h"

namespace {

using namespace itest;

// For two equations this is 172 real words and 50 integer words, the smallest lengths the driver
// accepts.
DriverRun adamsRun(int n, double tol) { return DriverRun(n, tol, 21 * n + 130, 50); }

Problem oscillator() {
  Problem p;
  p.n = 2;
  // From (1, 0) the solution is y1 = cos t and y2 = -sin t, which the tests compare with.
  p.f = [](double, const double* y, double* yp) { yp[0] = y[1], yp[1] = -y[0]; };
  return p;
}

TEST(Adams, SolvesTheOscillatorAtEveryOutputPoint) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun r = adamsRun(2, 1e-9);
  r.y = {1.0, 0.0};
  // Each call goes on from the last one with the info words left as the driver returned them.
  for (int k = 1; k <= 20; ++k) {
    const double tout = 0.5 * k;
    ASSERT_EQ(call(Method::Deabm, p, r, tout), 0);
    // Either the integrator stopped at tout or it stepped past and interpolated back. Both are
    // successes, and t equals tout in both.
    ASSERT_TRUE(r.idid == kIdidTout || r.idid == kIdidInterpolated) << r.idid;
    EXPECT_EQ(r.t, tout);
    EXPECT_NEAR(r.y[0], cos(tout), 2e-7) << tout;
    EXPECT_NEAR(r.y[1], -sin(tout), 2e-7) << tout;
  }
  EXPECT_GE(r.cnt[kCntOrderUsed], 5);
  EXPECT_EQ(r.cnt[kCntEvaluations], p.evaluations);
  EXPECT_GT(r.par[kParTcur], 9.99);
  EXPECT_TRUE(rc.errors.empty());
}

TEST(Adams, WorkLengths) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun shortReal(2, 1e-6, 20 * 2 + 130, 50);
  EXPECT_EQ(call(Method::Deabm, p, shortReal, 1.0), 1);
  ASSERT_EQ(rc.lastText(), 4);
  // The report gives the needed length first and the given one second, here 172 and 170.
  EXPECT_EQ(rc.errors.back().ints, (std::vector<int>{21 * 2 + 130, 20 * 2 + 130}));
  DriverRun shortInt(2, 1e-6, 21 * 2 + 130, 49);
  EXPECT_EQ(call(Method::Deabm, p, shortInt, 1.0), 1);
  ASSERT_EQ(rc.lastText(), 5);
  EXPECT_EQ(rc.errors.back().ints, (std::vector<int>{50, 49}));
  DriverRun exact = adamsRun(2, 1e-6);
  exact.y = {1.0, 0.0};
  EXPECT_EQ(call(Method::Deabm, p, exact, 1.0), 0);
  EXPECT_EQ(exact.idid == kIdidTout || exact.idid == kIdidInterpolated, true);
}

TEST(Adams, ToleranceChecks) {
  RecordingContext rc;
  Problem p = oscillator();
  {
    DriverRun r = adamsRun(2, 1e-6);
    r.info[kInfoVectorTol] = 1;
    // Both tolerance vectors hold a negative entry, at different components. The last report names
    // rtol; once that is repaired, atol is what remains.
    r.rtol = {1e-6, -1.0};
    r.atol = {-1.0, 1e-6};
    EXPECT_EQ(call(Method::Deabm, p, r, 1.0), 1);
    EXPECT_EQ(rc.lastText(), 6);
    EXPECT_EQ(rc.errors.back().routine, "RPDOA2");
    // The refused call does not count as a start, so the word is set back to 0 for a fresh one.
    r.info[kInfoStart] = 0;
    r.rtol = {1e-6, 1e-6};
    EXPECT_EQ(call(Method::Deabm, p, r, 1.0), 1);
    EXPECT_EQ(rc.lastText(), 7);
  }
  {
    DriverRun r = adamsRun(2, 1e-6);
    r.info[kInfoVectorTol] = 1;
    // The second component has neither a relative nor an absolute tolerance, a demand no step can
    // meet. The driver raises that one rtol to 4e-14, leaves the other alone and returns before it
    // evaluates any derivative.
    r.rtol = {1e-6, 0.0};
    r.atol = {1e-6, 0.0};
    ASSERT_EQ(call(Method::Deabm, p, r, 1.0), 0);
    EXPECT_EQ(r.idid, kIdidTolTooSmall);
    EXPECT_EQ(r.rtol[1], 4e-14);
    EXPECT_EQ(r.rtol[0], 1e-6);
    EXPECT_EQ(r.info[kInfoStart], -1);
    EXPECT_EQ(p.evaluations, 0);
  }
}

TEST(Adams, TolerancesBelowTheRoundingLevelAreRaised) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun r = adamsRun(2, 1e-20);
  r.y = {1.0, 0.0};
  ASSERT_EQ(call(Method::Deabm, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidTolTooSmall);
  // The driver reports by how much it multiplied the tolerances, about 4e-14 / 1e-20 = 4e6 here.
  const double factor = r.par[kParWord6];
  EXPECT_GT(factor, 1.0);
  EXPECT_EQ(r.rtol[0], 1e-20 * factor);
  // The raised tolerances sit at the rounding level: the next call steps.
  EXPECT_NEAR(r.rtol[0], 4e-14, 1e-20);
  // A return with raised tolerances leaves the start word at -1. The caller has to set it to 1 to
  // accept them and go on.
  r.info[kInfoStart] = 1;
  ASSERT_EQ(call(Method::Deabm, p, r, 1.0), 0);
  EXPECT_GT(r.t, 0.0);
  EXPECT_NEAR(r.y[0], cos(r.t), 1e-12);
}

TEST(Adams, ContinuationChecks) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun r = adamsRun(2, 1e-6);
  r.y = {1.0, 0.0};
  ASSERT_EQ(call(Method::Deabm, p, r, 1.0), 0);
  // The run already stands at t = 1, so a continuation to the same tout asks for nothing and is
  // refused.
  EXPECT_EQ(call(Method::Deabm, p, r, 1.0), 1);
  EXPECT_EQ(rc.lastText(), 25);
  r.info[kInfoStart] = 1;
  // The caller has moved t between calls. The driver compares it with the value it kept and
  // reports both, 1.0 and 1.5.
  r.t = 1.5;
  EXPECT_EQ(call(Method::Deabm, p, r, 2.0), 1);
  EXPECT_EQ(rc.lastText(), 26);
  EXPECT_EQ(rc.errors.back().reals, (std::vector<double>{1.0, 1.5}));
  r.info[kInfoStart] = 1;
  r.t = 1.0;
  // The run went forward to 1, so a tout of 0.5 would reverse its direction.
  EXPECT_EQ(call(Method::Deabm, p, r, 0.5), 1);
  EXPECT_EQ(rc.lastText(), 27);
  // A start word still at -1 means that the last interruption was not answered, and the driver
  // refuses to go on.
  r.info[kInfoStart] = -1;
  EXPECT_EQ(call(Method::Deabm, p, r, 2.0), 1);
  EXPECT_EQ(rc.lastText(), 21);
}

TEST(Adams, SixthCallWithoutProgressIsRefused) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun r = adamsRun(2, 1e-6);
  r.y = {1.0, 0.0};
  for (int k = 0; k < 5; ++k) {
    // With tout equal to t only a new start is accepted; a continuation would be refused for that
    // reason and never reach the progress count.
    r.info[kInfoStart] = 0;
    ASSERT_EQ(call(Method::Deabm, p, r, 0.0), 0) << k;
    EXPECT_EQ(r.idid, kIdidTout);
  }
  EXPECT_EQ(rc.ctx.multistepNoProgress, 5);
  r.info[kInfoStart] = 0;
  EXPECT_EQ(call(Method::Deabm, p, r, 0.0), 1);
  EXPECT_EQ(rc.lastText(), 24);
  // Progress clears the count.
  rc.ctx.multistepNoProgress = 4;
  r.info[kInfoStart] = 0;
  ASSERT_EQ(call(Method::Deabm, p, r, 1.0), 0);
  EXPECT_EQ(rc.ctx.multistepNoProgress, 0);
}

std::string messages;
// The text goes into a string outside the test and the owner argument is not used, so a test has
// to clear the string before it installs this function.
void keepMessage(void*, const char* text) { messages += text; }

// The reaction at 1e-4 leaves the physical region and then only raises
// its tolerances (-2, no time advance): a caller that goes on after every
// -2 is stopped at the bound instead of looping.
TEST(Adams, ToleranceRaisesWithoutProgressEndAtTheBound) {
  RecordingContext rc;
  messages.clear();
  rc.ctx.message = keepMessage;
  Problem p = robertson();
  DriverRun r = adamsRun(3, 1e-4);
  r.y = {1.0, 0.0, 0.0};
  r.info[kInfoVectorTol] = 1;
  int calls = 0, inRow = 0, answer = 0;
  double before = r.t;
  // The bound on calls makes the test end even if the driver never refuses. The call comes second
  // in the condition, so answer holds the result of the last call made.
  while (calls < 10 * kIntegratorNoProgressLimit && (answer = call(Method::Deabm, p, r, 1e11)) == 0) {
    ++calls;
    ASSERT_EQ(r.idid, kIdidTolTooSmall) << r.t;
    // Only returns in an unbroken row at the same t count; a return that moved t starts the row
    // again at 0.
    inRow = r.t == before ? inRow + 1 : 0;
    before = r.t;
    r.info[kInfoStart] = 1;
  }
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(inRow, kIntegratorNoProgressLimit);
  EXPECT_EQ(r.info[kInfoStart], -1);
  EXPECT_NE(messages.find("An apparent infinite loop has been detected."), std::string::npos) << messages;
}

// Derivatives that are not a number fail every step from t = 0, where the
// bound 4u|t| of a too small step size is 0: the halved step size must
// still end as too small, neither halving on forever nor taking steps of
// size 0.  The start is finite; every later evaluation is not, at t > 0 or
// from the second one on.
TEST(Adams, FailingStepsAtTimeZeroEnd) {
  for (int firstOnly = 0; firstOnly < 2; ++firstOnly) {
    SCOPED_TRACE(firstOnly ? "the first evaluation finite" : "finite at t = 0");
    RecordingContext rc;
    Problem p;
    // The counter is declared inside the loop, so the second problem gets its own first
    // evaluation.
    int calls = 0;
    if (firstOnly)
      p.f = [&calls](double, const double*, double* yp) { yp[0] = calls++ == 0 ? 1.0 : NAN; };
    else
      p.f = [](double t, const double*, double* yp) { yp[0] = t > 0.0 ? NAN : 1.0; };
    p.failAtEvaluation = 1000000;  // a bound for the test itself
    DriverRun r = adamsRun(1, 1e-6);
    r.y = {0.0};
    ASSERT_EQ(call(Method::Deabm, p, r, 1.0), 0);
    EXPECT_EQ(r.idid, kIdidTolTooSmall);
    EXPECT_EQ(r.t, 0.0);
    // Halving ends after a limited number of evaluations, far below the million at which the
    // problem itself would stop.
    EXPECT_LT(p.evaluations, 5000);
  }
}

TEST(Adams, TstopJustAheadIsReachedByOneEulerStep) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun r = adamsRun(2, 1e-6);
  r.t = 1.0;
  r.y = {0.5, 0.25};
  r.info[kInfoUseTstop] = 1;
  // The distance of 1e-14 is too small for an ordinary step at t = 1, so the driver goes straight
  // to TSTOP.
  r.par[kParTstop] = 1.0 + 1e-14;
  ASSERT_EQ(call(Method::Deabm, p, r, 1.0 + 1e-14), 0);
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_EQ(r.t, 1.0 + 1e-14);
  // 1 + 1e-14 is rounded to a double, so the distance is not exactly 1e-14. Taking it from the
  // rounded sum gives the step the driver sees and allows the comparisons for equality.
  const double dt = (1.0 + 1e-14) - 1.0;
  EXPECT_EQ(r.y[0], 0.5 + dt * 0.25);
  EXPECT_EQ(r.y[1], 0.25 + dt * -0.5);
  EXPECT_EQ(p.evaluations, 2);
}

TEST(Adams, TstopIsNeverPassed) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun r = adamsRun(2, 1e-8);
  r.y = {1.0, 0.0};
  r.info[kInfoUseTstop] = 1;
  r.par[kParTstop] = 2.0;
  for (double tout : {0.7, 1.4, 2.0}) {
    ASSERT_EQ(call(Method::Deabm, p, r, tout), 0);
    EXPECT_EQ(r.t, tout);
    // The times of all derivative evaluations are checked and not only the returned t, because a
    // step past TSTOP followed by interpolation would evaluate beyond it.
    for (double t : p.times) EXPECT_LE(t, 2.0);
  }
  EXPECT_NEAR(r.y[0], cos(2.0), 1e-6);
  r.par[kParTstop] = 2.5;
  // TSTOP is now 2.5 but tout is 3.0, which could not be reached without passing it.
  EXPECT_EQ(call(Method::Deabm, p, r, 3.0), 1);
  EXPECT_EQ(rc.lastText(), 15);
}

TEST(Adams, StepEventAfterTheFirstStep) {
  RecordingContext rc;
  Problem p = oscillator();
  p.wantsStepEvent = [](double, const double*) { return true; };
  DriverRun r = adamsRun(2, 1e-6);
  r.y = {1.0, 0.0};
  r.info[kInfoStepEvents] = 1;
  ASSERT_EQ(call(Method::Deabm, p, r, 5.0), 0);
  EXPECT_EQ(r.idid, kIdidStepEvent);
  EXPECT_EQ(r.cnt[kCntSteps], 1);
  EXPECT_GT(r.t, 0.0);
  EXPECT_LT(r.t, 5.0);
  EXPECT_EQ(p.queries, 1);
  // The event return is at the end of the step itself, with no interpolation, so t is the
  // integrator's own time.
  EXPECT_EQ(r.t, r.par[kParTcur]);
  p.wantsStepEvent = nullptr;
  ASSERT_EQ(call(Method::Deabm, p, r, 5.0), 0);
  EXPECT_NEAR(r.y[0], cos(5.0), 1e-4);
}

TEST(Adams, OneStepModeReturnsEveryStep) {
  RecordingContext rc;
  Problem p = oscillator();
  DriverRun r = adamsRun(2, 1e-8);
  r.y = {1.0, 0.0};
  r.info[kInfoOneStep] = 1;
  double last = 0.0;
  int steps = 0;
  while (r.t < 3.0 && steps < 1000) {
    ASSERT_EQ(call(Method::Deabm, p, r, 3.0), 0);
    // The last return comes at tout with a different code, so advance is required only of the step
    // returns.
    if (r.idid == kIdidStep) {
      EXPECT_GT(r.t, last);
    }
    last = r.t;
    ++steps;
  }
  EXPECT_EQ(r.t, 3.0);
  EXPECT_GT(steps, 10);
  EXPECT_NEAR(r.y[0], cos(3.0), 1e-6);
}

TEST(Adams, StepLimitAndStiffness) {
  RecordingContext rc;
  {
    Problem p = oscillator();
    DriverRun r = adamsRun(2, 1e-10);
    r.y = {1.0, 0.0};
    ASSERT_EQ(call(Method::Deabm, p, r, 1000.0), 0);
    EXPECT_EQ(r.idid, kIdidTooManySteps);
    // 1000 time units are about 159 periods, too many for one call at this tolerance, so it stops
    // after 500 steps with a good intermediate result. Setting the start word to 1 allows another
    // share.
    EXPECT_EQ(r.cnt[kCntSteps], 500);
    EXPECT_GT(r.t, 0.0);
    EXPECT_NEAR(r.y[0], cos(r.t), 1e-7);
    r.info[kInfoStart] = 1;
    ASSERT_EQ(call(Method::Deabm, p, r, 1000.0), 0);
    EXPECT_EQ(r.idid, kIdidTooManySteps);
  }
  {
    Problem p;
    // The solution follows cos t slowly, with an offset of about 1e-3, but the rate of 1000 keeps
    // an Adams step near 1/1000 for stability. That is the mark of a stiff problem.
    p.f = [](double t, const double* y, double* yp) { yp[0] = -1000 * (y[0] - cos(t)); };
    DriverRun r = adamsRun(1, 1e-6);
    ASSERT_EQ(call(Method::Deabm, p, r, 1000.0), 0);
    EXPECT_EQ(r.idid, kIdidStiff);
    EXPECT_NEAR(r.y[0], cos(r.t), 1e-2);
  }
}

TEST(Adams, AnErrorThatIsNotANumberNeverTakesTheStep) {
  RecordingContext rc;
  Problem p;
  // A step that reaches beyond 0.5 meets a derivative that is not a number. Accepting it would
  // carry the NaN into y.
  p.f = [](double t, const double* y, double* yp) { yp[0] = t > 0.5 ? NAN : -y[0]; };
  DriverRun r = adamsRun(1, 1e-6);
  r.y[0] = 1.0;
  ASSERT_EQ(call(Method::Deabm, p, r, 1.0), 0);
  EXPECT_LT(r.idid, 0);
  EXPECT_LE(r.t, 0.5);
  EXPECT_NEAR(r.y[0], exp(-r.t), 1e-5);
  // The rejected error estimates must not get into the step size, or every later step would be NaN
  // as well.
  EXPECT_TRUE(std::isfinite(r.par[kParH]));
}

}  // namespace
