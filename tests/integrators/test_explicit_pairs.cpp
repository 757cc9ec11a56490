// Protocol of the two explicit-pair drivers: start, output points, step
// control, step events, continuation after failures.
#include <gtest/gtest.h>
#include <math.h>

#include "integrator_harness.h"

namespace {

using namespace itest;

// One row per driver. The test bodies take their expected counts and lengths from this row through
// GetParam, so the same protocol is checked for both drivers.
struct PairCase {
  Method method;
  int stepEvaluations;  // evaluations of one accepted step without rejection
  // Largest ratio of the second step to the first when the first step shows zero error. Later
  // steps are held to 10, whatever this value is.
  double firstGrowth;
  int dumNeeded;        // per state, plus 4
};

class ExplicitPair : public ::testing::TestWithParam<PairCase> {
 protected:
  Method m() const { return GetParam().method; }
  // Sizes both work arrays for the driver under test. Tests that want a short array construct
  // DriverRun directly instead.
  DriverRun run(int n, double tol) { return DriverRun(n, tol, dumLength(m(), n), idumLength(m(), n)); }
};

// y' = -y, so the solution is y(0) exp(-t). The function writes one component; a test with more
// states must replace f and set n.
Problem decay() {
  Problem p;
  p.f = [](double, const double* y, double* yp) { yp[0] = -y[0]; };
  return p;
}

TEST_P(ExplicitPair, RefusesBadSwitchesAndShortArrays) {
  RecordingContext rc;
  Problem p = decay();
  {
    // A start word of -1 is what a refused or failed call leaves behind, so a caller who ignores
    // the failure is stopped here until the word is reset.
    DriverRun r = run(1, 1e-6);
    r.info[kInfoStart] = -1;
    EXPECT_EQ(call(m(), p, r, 1.0), 1);
    EXPECT_EQ(rc.lastText(), 21);
  }
  {
    DriverRun r = run(1, 1e-6);
    r.info[kInfoOneStep] = 2;
    EXPECT_EQ(call(m(), p, r, 1.0), 1);
    EXPECT_EQ(rc.lastText(), 1);
    EXPECT_EQ(r.info[kInfoStart], -1);
  }
  {
    // One element short: with three states Dopri5 needs 8 * 3 + 4 = 28 and gets 27, Dopri8 needs
    // 37 and gets 36.
    DriverRun r(3, 1e-6, GetParam().dumNeeded * 3 + 3, 6);
    r.y = {1, 1, 1};
    p.n = 3;
    p.f = [](double, const double* y, double* yp) { yp[0] = -y[0], yp[1] = -y[1], yp[2] = -y[2]; };
    EXPECT_EQ(call(m(), p, r, 1.0), 1);
    ASSERT_EQ(rc.lastText(), 4);
    // The message carries the needed length first and the given length second.
    EXPECT_EQ(rc.errors.back().ints, (std::vector<int>{GetParam().dumNeeded * 3 + 4, GetParam().dumNeeded * 3 + 3}));
    EXPECT_EQ(p.evaluations, 0);
  }
  {
    DriverRun r(1, 1e-6, dumLength(m(), 1), 5);
    // The block before switched the shared problem to three states, so it has to be rebuilt for
    // this one-state run.
    p = decay();
    EXPECT_EQ(call(m(), p, r, 1.0), 1);
    ASSERT_EQ(rc.lastText(), 5);
    EXPECT_EQ(rc.errors.back().ints, (std::vector<int>{6, 5}));
  }
}

// The tolerance is raised to the floor of 3e-14 and handed back to the caller. The return value is
// 0 because this is a report through idid, not an input error, and nothing has been evaluated yet.
TEST_P(ExplicitPair, TooSmallRtolIsRaisedAndTheNextCallProceeds) {
  RecordingContext rc;
  Problem p = decay();
  DriverRun r = run(1, 1e-15);
  r.y[0] = 1.0;
  ASSERT_EQ(call(m(), p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidTolTooSmall);
  EXPECT_EQ(r.rtol[0], 3e-14);
  EXPECT_EQ(r.info[kInfoStart], -1);
  EXPECT_EQ(p.evaluations, 0);
  // The caller confirms the raised tolerance by setting 1, not 0. Although no step was taken
  // before, this call must still integrate from the initial value.
  r.info[kInfoStart] = 1;
  ASSERT_EQ(call(m(), p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_EQ(r.t, 1.0);
  EXPECT_NEAR(r.y[0], exp(-1.0), 1e-12);
  EXPECT_TRUE(rc.errors.empty());
}

// A first call with tout equal to t is legal and evaluates the derivative once. On a continuation
// the same situation is refused, see ContinuationAtToutIsRefused.
TEST_P(ExplicitPair, StartAtToutCostsOneEvaluation) {
  RecordingContext rc;
  Problem p = decay();
  DriverRun r = run(1, 1e-6);
  r.y[0] = 1.0;
  ASSERT_EQ(call(m(), p, r, 0.0), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_EQ(p.evaluations, 1);
  EXPECT_EQ(r.cnt[kCntEvaluations], 1);
}

TEST_P(ExplicitPair, ToutTooCloseIsReachedByOneEulerStep) {
  RecordingContext rc;
  Problem p = decay();
  DriverRun r = run(1, 1e-6);
  r.t = 1.0;
  r.y[0] = 2.0;
  ASSERT_EQ(call(m(), p, r, 1.0 + 2e-13), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_EQ(r.t, 1.0 + 2e-13);
  // The interval is written as the same rounded difference the driver sees. 1.0 + 2e-13 is not
  // exactly representable, so using 2e-13 here could miss the result by a last bit and break the
  // exact comparison.
  EXPECT_EQ(r.y[0], 2.0 + ((1.0 + 2e-13) - 1.0) * -2.0);
  EXPECT_EQ(p.evaluations, 2);
}

TEST_P(ExplicitPair, ContinuationAtToutIsRefused) {
  RecordingContext rc;
  Problem p = decay();
  DriverRun r = run(1, 1e-6);
  r.y[0] = 1.0;
  ASSERT_EQ(call(m(), p, r, 0.5), 0);
  // T already stands at 0.5 after the first call, so the interval has length zero and no
  // direction.
  EXPECT_EQ(call(m(), p, r, 0.5), 1);
  EXPECT_EQ(rc.lastText(), 25);
  EXPECT_EQ(rc.errors.back().reals, std::vector<double>{0.5});
}

TEST_P(ExplicitPair, ARemainderBetweenOneAndTwoStepsIsHalved) {
  RecordingContext rc;
  Problem p;
  p.f = [](double, const double*, double* yp) { yp[0] = 1.0; };  // no error: every step is accepted
  DriverRun r = run(1, 1e-6);
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(call(m(), p, r, 100.0), 0);
  ASSERT_EQ(r.idid, kIdidStep);
  const double h = r.par[kParH];
  // The remainder is 1.5 h. A full step would leave a stub of 0.5 h, so the driver takes two equal
  // steps of 0.75 h instead, and the second one must end on tout exactly.
  const double tout = r.t + 1.5 * h;
  ASSERT_EQ(call(m(), p, r, tout), 0);
  EXPECT_EQ(r.idid, kIdidStep);
  EXPECT_NEAR(r.par[kParHu], 0.75 * h, 1e-15 * h);
  ASSERT_EQ(call(m(), p, r, tout), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_EQ(r.t, tout);
}

TEST_P(ExplicitPair, StepEventStopsAfterTheFirstStepInBothModes) {
  // The event has to end the call even when one-step mode is off and tout = 10 is still far away.
  for (int oneStep : {0, 1}) {
    RecordingContext rc;
    Problem p = decay();
    p.wantsStepEvent = [](double, const double*) { return true; };
    DriverRun r = run(1, 1e-6);
    r.y[0] = 1.0;
    r.info[kInfoStepEvents] = 1;
    r.info[kInfoOneStep] = oneStep;
    ASSERT_EQ(call(m(), p, r, 10.0), 0);
    EXPECT_EQ(r.idid, kIdidStepEvent);
    EXPECT_EQ(r.cnt[kCntSteps], 1);
    EXPECT_EQ(p.queries, 1);
    EXPECT_GT(r.t, 0.0);
    EXPECT_LT(r.t, 10.0);
    // A step event is no failure: the start word stays at 1 and the caller may continue without
    // resetting it.
    EXPECT_EQ(r.info[kInfoStart], 1);
    // The next call goes on.
    p.wantsStepEvent = nullptr;
    ASSERT_EQ(call(m(), p, r, 10.0), 0);
    EXPECT_EQ(r.idid, oneStep ? kIdidStep : kIdidTout);
  }
}

// Steps of an exact problem: zero errors let the first step grow by the
// first-step factor, later ones by 10, with the floored error memory.
TEST_P(ExplicitPair, StepGrowthLimits) {
  RecordingContext rc;
  Problem p;
  p.f = [](double, const double*, double* yp) { yp[0] = 1.0; };
  DriverRun r = run(1, 1e-6);
  r.atol[0] = 1e-10;
  ASSERT_EQ(call(m(), p, r, 1e9), 0);
  const int per = GetParam().stepEvaluations;
  std::vector<double> ends;
  // Entry 0 is the start evaluation. With no rejected steps, the last evaluation of each step lies
  // at its end, so for Dopri5 the step ends are entries 6, 12, 18 and so on.
  for (size_t i = per; i < p.times.size(); i += per) ends.push_back(p.times[i]);
  ASSERT_GE(ends.size(), 4u);
  // Integration starts at 0, which makes the first step end the first step size as well.
  const double h1 = ends[0], h2 = ends[1] - ends[0], h3 = ends[2] - ends[1];
  EXPECT_NEAR(h2 / h1, GetParam().firstGrowth, 1e-6 * GetParam().firstGrowth);
  EXPECT_NEAR(h3 / h2, 10.0, 1e-6);
  EXPECT_EQ(r.idid, kIdidTout);
}

TEST_P(ExplicitPair, NoGrowthAfterARejection) {
  RecordingContext rc;
  Problem p;  // a jump of the derivative at t = 2 makes the steps across it fail
  p.f = [](double t, const double* y, double* yp) { yp[0] = t < 2 ? -y[0] : 10 - y[0]; };
  DriverRun r = run(1, 1e-8);
  r.y[0] = 1.0;
  r.info[kInfoOneStep] = 1;
  const int per = GetParam().stepEvaluations;
  int rejections = 0, guard = 0;
  // The guard bounds the loop, so a driver that stops advancing fails the test instead of hanging
  // it.
  while (r.t < 10.0 && ++guard < 5000) {
    // The first call also makes the start evaluation. Counting it as already done keeps the
    // comparison with per valid: Dopri5 makes 7 evaluations then, of which 6 belong to the step.
    const int before = p.evaluations + (r.t == 0.0 ? 1 : 0);  // the start evaluation
    ASSERT_EQ(call(m(), p, r, 10.0), 0);
    ASSERT_GT(r.idid, 0);
    if (p.evaluations - before > per) {
      ++rejections;
      // A step that needed a retry may propose at most its own size for the next one; the factor
      // only allows for rounding.
      EXPECT_LE(fabs(r.par[kParH]), fabs(r.par[kParHu]) * (1 + 1e-15)) << r.t;
    } else {
      EXPECT_LE(fabs(r.par[kParH]), GetParam().firstGrowth * fabs(r.par[kParHu]) * (1 + 1e-15)) << r.t;
    }
  }
  EXPECT_GT(rejections, 0);
  // From y(2) = exp(-2) the second branch gives 10 + (exp(-2) - 10) exp(-(t - 2)), which at t = 10
  // is the value below.
  EXPECT_NEAR(r.y[0], exp(-10.0) + 10 * (1 - exp(-8.0)), 1e-5);
}

// An error that is not a number is a rejection with the smallest factor:
// the step shrinks to its floor, T and Y stay those of the last accepted
// step, and a repetition with unchanged tolerances is refused.
TEST_P(ExplicitPair, NotANumberEndsAtTheMinimumStepAndTheRepeatIsRefused) {
  RecordingContext rc;
  Problem p;
  p.f = [](double t, const double* y, double* yp) { yp[0] = t > 0.5 ? NAN : -y[0]; };
  DriverRun r = run(1, 1e-6);
  r.y[0] = 1.0;
  ASSERT_EQ(call(m(), p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidErrorTest);
  EXPECT_LE(r.t, 0.5);
  EXPECT_NEAR(r.t, 0.5, 1e-10);
  EXPECT_NEAR(r.y[0], exp(-r.t), 1e-8);
  // The stored step size feeds the next call, so the NaN error must not reach it.
  EXPECT_TRUE(std::isfinite(r.par[kParH]));
  EXPECT_EQ(r.info[kInfoStart], -1);
  r.info[kInfoStart] = 1;
  // Resetting the start word is not enough after this failure, because the tolerances are still
  // the ones that failed.
  EXPECT_EQ(call(m(), p, r, 1.0), 1);
  EXPECT_EQ(rc.lastText(), 21);
  // Looser tolerances are accepted (and fail the same way).
  r.info[kInfoStart] = 1;
  r.rtol[0] = 1e-5;
  ASSERT_EQ(call(m(), p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidErrorTest);
}

TEST_P(ExplicitPair, PureRelativeTestOnAZeroComponent) {
  RecordingContext rc;
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) { yp[0] = -y[0], yp[1] = 0.0; };
  DriverRun r = run(2, 1e-6);
  r.y = {1.0, 0.0};
  // With atol = 0 the error weight of the second component is rtol * 0 + 0 = 0, and the error
  // could not be divided by it.
  r.atol = {0.0, 0.0};
  ASSERT_EQ(call(m(), p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidBadWeight);
  r.info[kInfoStart] = 1;
  EXPECT_EQ(call(m(), p, r, 1.0), 1);
  EXPECT_EQ(rc.lastText(), 21);
}

TEST_P(ExplicitPair, HundredCallsWithTooShortIntervalsGiveMinusFive) {
  RecordingContext rc;
  Problem p;
  p.f = [](double, const double*, double* yp) { yp[0] = 1.0; };
  DriverRun r = run(1, 1e-6);
  ASSERT_EQ(call(m(), p, r, 1.0), 0);
  int calls = 0;
  double tout = 1.0;
  while (calls < 200) {
    // 1e-6 is far below the step the driver could take, so each of these calls cuts a step short.
    // The hundredth returns the warning; the first call to 1.0 does not count towards it.
    tout += 1e-6;
    ++calls;
    ASSERT_EQ(call(m(), p, r, tout), 0);
    if (r.idid != kIdidTout) break;
  }
  EXPECT_EQ(r.idid, kIdidTooManyOutputs);
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(r.info[kInfoStart], -1);
  // The loop may go on: the next call continues normally.
  r.info[kInfoStart] = 1;
  ASSERT_EQ(call(m(), p, r, 2.0), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_NEAR(r.y[0], 2.0, 1e-12);
}

// With three states the real work arrays need 28 and 37 elements. The name generator makes the
// driver name part of each test name.
INSTANTIATE_TEST_SUITE_P(Pairs, ExplicitPair,
                         ::testing::Values(PairCase{Method::Dopri5, 6, 1000.0, 8},
                                           PairCase{Method::Dopri8, 13, 10.0, 11}),
                         [](const ::testing::TestParamInfo<PairCase>& i) { return methodName(i.param.method); });

}  // namespace
