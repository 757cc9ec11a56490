// The linearly implicit driver: input checks, output points with the
// extrapolation and the short-step rewind, tolerances, limits, counters.
#include <gtest/gtest.h>
#include <math.h>

#include "integrator_harness.h"

namespace {

using namespace itest;

// Relative position of the last stage within a step. If that stage still lies at or before 0.5 and
// t is not negative, the step end is at most 0.5 / 0.8802, about 0.568, which is the bound used in
// the NaN test.
constexpr double Grk4tNode3() { return 0.8802083333333334; }

// Sizes the arrays to the minimum: for two states 8 + 12 + 3 = 23 real and 15 integer elements.
DriverRun lirkRun(int n, double tol) { return DriverRun(n, tol, 2 * n * n + 6 * n + 3, n + 13); }

// A slow component with rate 1 drives a fast one with rate 100, which makes the system mildly
// stiff. From (1, 1) the first component is exp(-t).
Problem decayPair() {
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) { yp[0] = -y[0], yp[1] = -100 * (y[1] - y[0]); };
  return p;
}

TEST(LinearlyImplicit, InputChecksInOrder) {
  RecordingContext rc;
  Problem p = decayPair();
  // Each case spoils a valid run through one function and names the message number expected for
  // it.
  struct Case {
    const char* what;
    std::function<void(DriverRun&)> spoil;
    int text;
  };
  // The short arrays miss the minimum by one: 22 of 23 real and 14 of 15 integer elements.
  const Case cases[] = {
      {"refused start", [](DriverRun& r) { r.info[kInfoStart] = -1; }, 21},
      {"switch", [](DriverRun& r) { r.info[kInfoUserJacobian] = 2; }, 1},
      {"short real work", [](DriverRun& r) { r.dum.resize(2 * 4 + 12 + 2); }, 4},
      {"short integer work", [](DriverRun& r) { r.idum.resize(14); }, 5},
      {"negative rtol", [](DriverRun& r) { r.rtol[0] = -1; }, 6},
      {"negative atol", [](DriverRun& r) { r.atol[0] = -1; }, 7},
      {"zero pair", [](DriverRun& r) { r.info[kInfoVectorTol] = 1, r.rtol[1] = 0, r.atol[1] = 0; }, 13},
      {"not started", [](DriverRun& r) { r.info[kInfoStart] = 1; }, 28},
      {"tstop before tout",
       [](DriverRun& r) { r.info[kInfoUseTstop] = 1, r.par[kParTstop] = 0.5; }, 9},
      {"zero hmax", [](DriverRun& r) { r.info[kInfoHmaxGiven] = 1; }, 10},
      {"zero h0", [](DriverRun& r) { r.info[kInfoH0Given] = 1; }, 12},
  };
  for (const Case& c : cases) {
    // A fresh run per case keeps one case's damage out of the next. The problem is shared, which
    // is why its evaluation count is reset below.
    DriverRun r = lirkRun(2, 1e-6);
    r.y = {1.0, 1.0};
    c.spoil(r);
    p.evaluations = 0;
    EXPECT_EQ(call(Method::Grk4t, p, r, 1.0), 1) << c.what;
    EXPECT_EQ(rc.lastText(), c.text) << c.what;
    EXPECT_EQ(rc.errors.back().routine, "RPDOR1");
    EXPECT_EQ(p.evaluations, 0) << c.what;
    EXPECT_EQ(r.info[kInfoStart], -1);
  }
  // A continuation against the direction of integration.
  DriverRun r = lirkRun(2, 1e-6);
  r.y = {1.0, 1.0};
  ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
  EXPECT_EQ(call(Method::Grk4t, p, r, 0.5), 1);
  EXPECT_EQ(rc.lastText(), 27);
  EXPECT_EQ(rc.failingRoutines.back(), "RPDOR1");
  // TSTOP behind T on a continuation (before the direction check).
  r.info[kInfoStart] = 1;
  // The refusal before left the start word at -1, hence the reset above. Now both TSTOP = 0.25 and
  // tout = 0.5 lie behind T = 1, and the TSTOP message must win.
  r.info[kInfoUseTstop] = 1;
  r.par[kParTstop] = 0.25;
  EXPECT_EQ(call(Method::Grk4t, p, r, 0.5), 1);
  EXPECT_EQ(rc.lastText(), 15);
  EXPECT_EQ(rc.errors.back().reals, (std::vector<double>{0.25, 1.0}));
}

TEST(LinearlyImplicit, StartAtToutExtrapolatesAndTheNextCallStartsThere) {
  RecordingContext rc;
  Problem p = decayPair();
  DriverRun r = lirkRun(2, 1e-6);
  r.y = {1.0, 1.0};
  ASSERT_EQ(call(Method::Grk4t, p, r, 0.0), 0);
  // No step is taken, so the result is reported as interpolated and the last step size stays 0.
  // The single derivative evaluation comes from the start.
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_EQ(p.evaluations, 1);
  EXPECT_EQ(r.par[kParHu], 0.0);
  EXPECT_EQ(r.info[kInfoStart], 1);
  ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_NEAR(r.y[0], exp(-1.0), 1e-5);
}

TEST(LinearlyImplicit, EulerExtrapolationForAVanishingInterval) {
  RecordingContext rc;
  Problem p = decayPair();
  DriverRun r = lirkRun(2, 1e-6);
  r.t = 2.0;
  r.y = {1.0, 0.5};
  const double tout = 2.0 + 1e-12;
  ASSERT_EQ(call(Method::Grk4t, p, r, tout), 0);
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_EQ(r.t, tout);
  EXPECT_EQ(r.y[0], 1.0 + (tout - 2.0) * -1.0);
  // The fast component has the derivative -100 * (0.5 - 1) = 50 at the start, and one explicit
  // Euler step over the rounded interval gives the result exactly.
  EXPECT_EQ(r.y[1], 0.5 + (tout - 2.0) * 50.0);
  EXPECT_EQ(r.par[kParHu], 0.0);
  // The current time moves to tout along with t although no regular step was made.
  EXPECT_EQ(r.par[kParTcur], tout);
}

TEST(LinearlyImplicit, ShortStepIsTakenBackWithoutNewEvaluations) {
  RecordingContext rc;
  Problem p = decayPair();
  DriverRun r = lirkRun(2, 1e-5);
  r.y = {1.0, 1.0};
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(call(Method::Grk4t, p, r, 100.0), 0);
  // After this second step t1, y1 and the proposed step H are kept as the reference for the
  // rewind.
  ASSERT_EQ(call(Method::Grk4t, p, r, 100.0), 0);
  ASSERT_EQ(r.idid, kIdidStep);
  const double t1 = r.t;
  const std::vector<double> y1 = r.y;
  const double H = r.par[kParH];
  r.info[kInfoOneStep] = 0;
  // A tout only 0.1 H away forces a cut step. Its result is handed out, but the next call goes
  // back to t1 and repeats the step at a useful size.
  ASSERT_EQ(call(Method::Grk4t, p, r, t1 + 0.1 * H), 0);
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_EQ(r.t, t1 + 0.1 * H);
  const int evaluations = p.evaluations, counted = r.cnt[kCntEvaluations], jacobians = r.cnt[kCntJacobians];
  const size_t seen = p.times.size();
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(call(Method::Grk4t, p, r, 100.0), 0);
  EXPECT_EQ(r.idid, kIdidStep);
  // Only the two stage evaluations of the step redone from t1.
  EXPECT_EQ(p.evaluations - evaluations, 2);
  // The driver's own counter rises by 3 although the function ran only twice, so the two counts
  // must not be expected to agree after a rewind.
  EXPECT_EQ(r.cnt[kCntEvaluations] - counted, 3);
  EXPECT_EQ(r.cnt[kCntJacobians], jacobians);
  EXPECT_GT(p.times[seen], t1);
  EXPECT_EQ(r.t, t1 + r.par[kParHu]);
  // Had the driver gone on from the cut step of 0.1 H, the next step could have stayed small; the
  // redone one must reach at least 0.4 H.
  EXPECT_GE(r.par[kParHu], H / 2.5);
  // The reference starts from the state at t1, not from the one handed out at the cut step.
  EXPECT_NEAR(r.y[0], y1[0] * exp(-r.par[kParHu]), 1e-5);
}

TEST(LinearlyImplicit, ZeroWeightAndTooSmallTolerances) {
  RecordingContext rc;
  {
    Problem p;
    p.n = 3;
    p.f = [](double, const double* y, double* yp) { yp[0] = -y[0], yp[1] = -y[1], yp[2] = 0; };
    DriverRun r = lirkRun(3, 1e-6);
    // Tolerances per component allow the third one alone to lose its absolute part. Its value is
    // 0, so its weight becomes 0.
    r.info[kInfoVectorTol] = 1;
    r.y = {1.0, 1.0, 0.0};
    r.atol[2] = 0.0;
    ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
    EXPECT_EQ(r.idid, kIdidBadWeight);
    // The word names the failing component, counted from 1.
    EXPECT_EQ(r.cnt[kCntWord12], 3);
    EXPECT_EQ(r.info[kInfoStart], -1);
  }
  {
    Problem p;  // the first component keeps the largest weight
    p.n = 2;
    p.f = [](double, const double* y, double* yp) { yp[0] = 0.0, yp[1] = -y[1]; };
    DriverRun r = lirkRun(2, 1e-12);
    r.y = {1.0, 1.0};
    ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
    EXPECT_EQ(r.idid, kIdidTolTooSmall);
    const double s = r.par[kParWord6];
    // With y = 1 and both tolerances at 1e-12 the largest weight is 2e-12. Raising it to the bound
    // takes a factor of about 15.8, and rtol and atol are multiplied by that same factor.
    EXPECT_NEAR(s, 3.1622776601683794e-11 / 2e-12, 1e-6);
    EXPECT_EQ(r.rtol[0], 1e-12 * s);
    EXPECT_EQ(r.atol[0], 1e-12 * s);
    EXPECT_EQ(r.t, 0.0);
    EXPECT_EQ(r.y[0], 1.0);
    // Rounding may leave the largest weight a hair below the bound once.
    for (int k = 0; k < 3 && r.idid == kIdidTolTooSmall; ++k) {
      EXPECT_GE(r.par[kParWord6], 1.0);
      r.info[kInfoStart] = 1;
      ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
    }
    EXPECT_EQ(r.idid, kIdidTout);
    EXPECT_NEAR(r.y[1], exp(-1.0), 1e-8);
  }
}

TEST(LinearlyImplicit, NegativeHmaxLimitsTheStep) {
  RecordingContext rc;
  Problem p = decayPair();
  DriverRun r = lirkRun(2, 1e-4);
  r.y = {1.0, 1.0};
  r.info[kInfoHmaxGiven] = 1;
  // The sign is ignored and the magnitude limits the step.
  r.par[kParHmax] = -0.01;
  r.info[kInfoOneStep] = 1;
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
    EXPECT_LE(fabs(r.par[kParHu]), 0.01 * (1 + 1e-15));
  }
  // Twenty steps of at most 0.01 reach 0.2 at the furthest. Passing 0.1 shows that the limit, and
  // not something much smaller, sets the pace.
  EXPECT_LE(r.t, 0.2 + 1e-12);
  EXPECT_GT(r.t, 0.1);
}

TEST(LinearlyImplicit, TooManyCutStepsEndWithMinusFive) {
  RecordingContext rc;
  Problem p = decayPair();
  DriverRun r = lirkRun(2, 1e-3);
  r.y = {1.0, 1.0};
  ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
  // Each interval is a hundredth of the step the driver would like, so the output points keep
  // cutting its steps.
  const double dt = 0.01 * r.par[kParH];
  int calls = 0;
  double tout = r.t;
  while (calls < 100) {
    tout += dt;
    ++calls;
    ASSERT_EQ(call(Method::Grk4t, p, r, tout), 0);
    if (r.idid < 0) break;
  }
  EXPECT_EQ(r.idid, kIdidTooManyOutputs);
  // A few cut steps are tolerated; the cap of 100 calls ends the loop if the warning never comes.
  EXPECT_GT(calls, 10);
  EXPECT_EQ(r.info[kInfoStart], -1);
}

TEST(LinearlyImplicit, RejectionsBeforeTheFirstAcceptedStepAreNotCounted) {
  RecordingContext rc;
  Problem p;
  // The right side depends on t alone, so y = sin(50 t) / 50 is exact. Its fast oscillation makes
  // the first attempts fail at this tolerance.
  p.f = [](double t, const double*, double* yp) { yp[0] = cos(50 * t); };
  DriverRun r = lirkRun(1, 1e-8);
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(call(Method::Grk4t, p, r, 10.0), 0);
  ASSERT_EQ(r.idid, kIdidStep);
  EXPECT_GT(r.cnt[kCntWord10], 1);  // LU decompositions of the rejected attempts
  // More than one decomposition proves there were rejected attempts, yet this counter stays at 0
  // until a first step has been accepted.
  EXPECT_EQ(r.cnt[kCntWord13], 0);
  EXPECT_EQ(r.cnt[kCntSteps], 1);
  EXPECT_EQ(r.idum[0], 1);
  EXPECT_NEAR(r.y[0], sin(50 * r.t) / 50, 1e-8);
}

TEST(LinearlyImplicit, AnalyticJacobianAndTstop) {
  RecordingContext rc;
  Problem p = decayPair();
  // The matrix is stored by columns with stride ld: pd[1] is the derivative of the second function
  // by the first state, pd[ld] that of the first function by the second state.
  p.jacobian = [](double, const double*, double* pd, int ld) {
    pd[0] = -1, pd[1] = 100, pd[ld] = 0, pd[ld + 1] = -100;
  };
  DriverRun r = lirkRun(2, 1e-7);
  r.y = {1.0, 1.0};
  r.info[kInfoUserJacobian] = 1;
  r.info[kInfoUseTstop] = 1;
  r.par[kParTstop] = 1.0;
  ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_EQ(r.t, 1.0);
  // TSTOP binds the stage evaluations as well as the step ends.
  for (double t : p.times) EXPECT_LE(t, 1.0);
  EXPECT_EQ(r.cnt[kCntJacobians], p.jacobianCalls);
  // Solution of the fast equation driven by exp(-t): the factor 100 / 99 belongs to the forced
  // part, and the rest makes y(0) = 1.
  const double y2 = (100.0 / 99) * exp(-1.0) + (1 - 100.0 / 99) * exp(-100.0);
  EXPECT_NEAR(r.y[0], exp(-1.0), 1e-6);
  EXPECT_NEAR(r.y[1], y2, 1e-6);
}

TEST(LinearlyImplicit, StepEventAndAbort) {
  RecordingContext rc;
  Problem p = decayPair();
  p.wantsStepEvent = [](double, const double*) { return true; };
  DriverRun r = lirkRun(2, 1e-6);
  r.y = {1.0, 1.0};
  r.info[kInfoStepEvents] = 1;
  ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidStepEvent);
  EXPECT_EQ(r.cnt[kCntSteps], 1);
  EXPECT_EQ(r.info[kInfoStart], 1);
  // The abort is set for the very next evaluation, inside the continued call.
  p.failAtEvaluation = p.evaluations + 1;
  EXPECT_EQ(call(Method::Grk4t, p, r, 1.0), 1);
  EXPECT_EQ(r.info[kInfoStart], -1);
  ASSERT_GE(rc.failingRoutines.size(), 2u);
  // The inner routine reports first and its caller after it, so the names read from the inside
  // out.
  EXPECT_EQ(rc.failingRoutines[rc.failingRoutines.size() - 2], "RPDOR2");
  EXPECT_EQ(rc.failingRoutines.back(), "RPDOR1");
}

TEST(LinearlyImplicit, AnErrorThatIsNotANumberNeverTakesTheStep) {
  RecordingContext rc;
  Problem p;
  p.f = [](double t, const double* y, double* yp) { yp[0] = t > 0.5 ? NAN : -y[0]; };
  DriverRun r = lirkRun(1, 1e-6);
  r.y[0] = 1.0;
  ASSERT_EQ(call(Method::Grk4t, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidErrorTest);
  // The last stage evaluation lies before the step's end.
  EXPECT_LE(r.t, 0.5 / Grk4tNode3());
  // Where the driver stops is not known beforehand, so the state is compared with the solution at
  // the t it returned.
  EXPECT_NEAR(r.y[0], exp(-r.t), 1e-5);
  EXPECT_TRUE(std::isfinite(r.par[kParH]));
}

}  // namespace
