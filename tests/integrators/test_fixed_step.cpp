// Fixed-step driver: grid, snapping, stages, step events, crossings.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "integrator_harness.h"

namespace {

using namespace itest;

// Holds all that rpdof1_ reads and writes through pointers. The info, par and cnt arrays carry the
// state between calls, so calling the same object again is a continuation, and a new object is a
// fresh start.
struct FixedRun {
  Problem p;
  int info[kIntegratorInfoLength] = {};
  double par[kIntegratorParameterLength] = {};
  int cnt[kIntegratorCounterLength] = {};
  std::vector<double> y, dum, g, gPrevious;
  int idid = 0;
  double t = 0.0;
  double tstart = 0.0;
  int crossingEvaluations = 0;

  // Starts from y = 1 with y' = -2 y. Seven elements per state are what order 4 needs, so the
  // default array suits orders 1 to 4. The function writes one component; tests with two states
  // replace it.
  explicit FixedRun(int order, double hmax = 0.1, int n = 1) : y(n, 1.0), dum(7 * n, 0.0), g(2), gPrevious(2, 1.0) {
    p.n = n;
    p.f = [](double, const double* y, double* yp) { yp[0] = -2 * y[0]; };
    // Both switches are on so that the driver takes the grid width from par and the order from
    // cnt.
    info[kInfoHmaxGiven] = 1;
    info[kInfoMaxordGiven] = 1;
    par[kParHmax] = hmax;
    cnt[kCntMaxord] = order;
  }
  int call(double tout, int nz = 0) {
    // The length is read from dum at each call, so a test can shorten the array between
    // construction and call. With nz = 0 there are no crossing functions.
    int n = p.n, ldum = (int)dum.size(), ipar = 0;
    return rpdof1_(rhsTrampoline, &n, &t, y.data(), &tout, info, par, cnt, &idid, dum.data(), &ldum, asRpar(p),
                   &ipar, g.data(), gPrevious.data(), &nz, &crossingEvaluations, &tstart);
  }
};

TEST(FixedStep, RefusesMinusOneAndOtherStarts) {
  RecordingContext rc;
  for (int start : {-1, 2}) {
    FixedRun r(4);
    r.info[kInfoStart] = start;
    EXPECT_EQ(r.call(1.0), 1);
    // The mark of an earlier failure has its own message; another illegal value such as 2 is
    // reported as a bad switch. Both leave -1 behind.
    EXPECT_EQ(rc.lastText(), start == -1 ? 21 : 1);
    EXPECT_EQ(rc.errors.back().routine, "RPDOF1");
    EXPECT_EQ(r.info[kInfoStart], -1);
    EXPECT_EQ(r.p.evaluations, 0);
  }
}

TEST(FixedStep, FirstCallAtToutTakesNoStep) {
  RecordingContext rc;
  FixedRun r(4);
  // 77 is a marker: the call must leave idid alone when there is nothing to integrate, yet still
  // turn the start word to 1.
  r.idid = 77;
  EXPECT_EQ(r.call(0.0), 0);
  EXPECT_EQ(r.info[kInfoStart], 1);
  EXPECT_EQ(r.idid, 77);
  EXPECT_EQ(r.p.evaluations, 0);
  EXPECT_EQ(r.y[0], 1.0);
}

TEST(FixedStep, TenGridStepsToToutForEveryOrder) {
  RecordingContext rc;
  for (int p = 1; p <= 4; ++p) {
    FixedRun r(p);
    EXPECT_EQ(r.call(1.0), 0);
    EXPECT_EQ(r.idid, kIdidTout);
    // Ten summed steps of 0.1 give 0.9999999999999999 in double precision, so this exact
    // comparison holds because the last step end is snapped to tout.
    EXPECT_EQ(r.t, 1.0);
    EXPECT_EQ(r.cnt[kCntSteps], 10);
    // Order p costs p evaluations per step in these methods, so order 3 makes 30 for the ten
    // steps.
    EXPECT_EQ(r.cnt[kCntEvaluations], 10 * p);
    EXPECT_EQ(r.cnt[kCntOrderUsed], p);
    EXPECT_EQ(r.p.evaluations, 10 * p);
    EXPECT_NEAR(r.par[kParHu], 0.1, 1e-15);
    EXPECT_EQ(r.info[kInfoGridSteps], 10);
  }
  EXPECT_TRUE(rc.errors.empty());
}

TEST(FixedStep, GridEndsBeyondToutAndContinues) {
  RecordingContext rc;
  // The grid ends at 0.3, 0.6, 0.9 and 1.2. The driver neither shortens the last step nor
  // interpolates: it returns at the first grid point not before tout.
  FixedRun r(4, 0.3);
  ASSERT_EQ(r.call(1.0), 0);
  EXPECT_DOUBLE_EQ(r.t, 1.2);
  EXPECT_EQ(r.cnt[kCntSteps], 4);
  r.p.times.clear();
  ASSERT_EQ(r.call(1.4), 0);
  EXPECT_DOUBLE_EQ(r.t, 1.5);
  // The continuation starts where the last step ended, at 1.2, and not at the former tout of 1.0.
  // The step counter keeps running across calls.
  EXPECT_DOUBLE_EQ(r.p.times.front(), 1.2);
  EXPECT_EQ(r.cnt[kCntSteps], 5);
}

TEST(FixedStep, TimeEventJustAfterAGridPointMovesTheStepEnd) {
  RecordingContext rc;
  int basicI[16] = {};
  // The third entry is the time of the next time event; INFINITY stands there in tests that have
  // none.
  double basicD[5] = {0.0, 1.0, 0.5 + 1e-12, 0.0, 0.0};
  rc.ctx.basicI = basicI;
  rc.ctx.basicD = basicD;
  FixedRun r(4);
  ASSERT_EQ(r.call(1.0), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_EQ(r.t, 0.5 + 1e-12);
  // The fifth step is stretched by 1e-12 to end on the event. Stopping at 0.5 first would cost a
  // sixth, tiny step.
  EXPECT_EQ(r.cnt[kCntSteps], 5);
}

TEST(FixedStep, OneStepOnTheLinearEquationIsTheStabilityPolynomial) {
  RecordingContext rc;
  const double z = -0.2;  // lambda = -2, h = 0.1
  // For y' = lambda y one step of order p multiplies y by the Taylor polynomial of exp(z) up to
  // degree p: 0.8, 0.82, about 0.818667 and about 0.818733.
  const double expected[4] = {1 + z, 1 + z + z * z / 2, 1 + z + z * z / 2 + z * z * z / 6,
                              1 + z + z * z / 2 + z * z * z / 6 + z * z * z * z / 24};
  for (int p = 1; p <= 4; ++p) {
    FixedRun r(p);
    ASSERT_EQ(r.call(0.1), 0);
    EXPECT_NEAR(r.y[0], expected[p - 1], 4e-16) << p;
  }
}

TEST(FixedStep, HalvingTheStepDividesTheErrorByTwoToTheOrder) {
  RecordingContext rc;
  for (int p = 1; p <= 4; ++p) {
    double err[2];
    for (int k = 0; k < 2; ++k) {
      FixedRun r(p, k == 0 ? 0.02 : 0.01);
      r.p.f = [](double t, const double* y, double* yp) { yp[0] = -y[0] + sin(t); };
      ASSERT_EQ(r.call(2.0), 0);
      // y(0) = 1: y = 1.5 e^-t + (sin t - cos t) / 2
      err[k] = fabs(r.y[0] - (1.5 * exp(-2.0) + (sin(2.0) - cos(2.0)) / 2));
    }
    // Halving the step should scale the error by 2^-p, for order 4 by 0.0625, within ten percent
    // because higher terms of the error remain.
    EXPECT_NEAR(err[1] / err[0], ldexp(1.0, -p), 0.1 * ldexp(1.0, -p)) << p;
  }
}

TEST(FixedStep, EulerUsesTheModelsDerivativeScale) {
  RecordingContext rc;
  int basicI[16] = {2};
  double basicD[5] = {0.0, 0.5, INFINITY, 0.0, 0.0};
  rc.ctx.basicI = basicI;
  rc.ctx.basicD = basicD;
  for (double factor : {0.5, 0.0}) {
    basicD[kBasicDDerivativeScale] = factor;
    FixedRun r(1);
    r.p.f = [](double, const double*, double* yp) { yp[0] = 1.0; };
    r.y[0] = 0.0;
    ASSERT_EQ(r.call(0.1), 0);
    // Factor 0.5 turns the increment 0.1 * 1 into 0.05. Factor 0 does not freeze the state: it
    // acts like 1 and gives 0.1.
    EXPECT_NEAR(r.y[0], factor == 0.0 ? 0.1 : 0.05, 1e-16);
  }
}

TEST(FixedStep, WorkLengthDependsOnTheOrder) {
  RecordingContext rc;
  for (int p = 1; p <= 4; ++p) {
    FixedRun r(p, 0.1, 2);
    r.p.f = [](double, const double* y, double* yp) { yp[0] = y[1], yp[1] = -y[0]; };
    // Order 4 needs 7 NEQ = 14 elements and is refused before t moves; orders 1 to 3 manage with
    // 12.
    r.dum.assign(12, 0.0);  // 6 NEQ
    const int result = r.call(0.5);
    if (p == 4) {
      EXPECT_EQ(result, 1);
      ASSERT_EQ(rc.lastText(), 4);
      EXPECT_EQ(rc.errors.back().ints, (std::vector<int>{14, 12}));
      EXPECT_EQ(r.t, 0.0);
    } else {
      EXPECT_EQ(result, 0) << p;
    }
  }
}

TEST(FixedStep, OrderIsCappedAtFourAndRefusedBelowOne) {
  RecordingContext rc;
  FixedRun r(9);
  ASSERT_EQ(r.call(0.1), 0);
  EXPECT_EQ(r.cnt[kCntOrderUsed], 4);
  EXPECT_EQ(r.p.evaluations, 4);
  FixedRun bad(0);
  EXPECT_EQ(bad.call(0.1), 1);
  EXPECT_EQ(rc.lastText(), 3);
  // A continuation with a changed order word is refused as well.
  r.cnt[kCntOrderUsed] = 7;
  EXPECT_EQ(r.call(0.2), 1);
  EXPECT_EQ(rc.lastText(), 3);
  // So is an order that would overrun the work array sized for order 1.
  FixedRun euler(1);
  // One state at order 1 needs a single element.
  euler.dum.assign(1, 0.0);
  ASSERT_EQ(euler.call(0.1), 0);
  // A continuation takes the order from this word, so the length has to be checked again: order 2
  // needs 3 elements and 1 is there.
  euler.cnt[kCntOrderUsed] = 2;
  EXPECT_EQ(euler.call(0.2), 1);
  EXPECT_EQ(rc.lastText(), 4);
  EXPECT_EQ(rc.errors.back().ints, (std::vector<int>{3, 1}));
}

TEST(FixedStep, FailedStageKeepsTimeAndStateOfTheStepStart) {
  RecordingContext rc;
  FixedRun r(4);
  // Evaluations 1 to 4 belong to the first step and 5 is the first stage of the second.
  r.p.failAtEvaluation = 6;  // second stage of the second step
  EXPECT_EQ(r.call(1.0), 1);
  EXPECT_NEAR(r.t, 0.1, 1e-15);
  const double z = -0.2;
  // The state is that of one complete step, so the half-finished stages have not touched y.
  EXPECT_NEAR(r.y[0], 1 + z + z * z / 2 + z * z * z / 6 + z * z * z * z / 24, 4e-16);
  EXPECT_EQ(r.info[kInfoStart], -1);
  EXPECT_EQ(rc.failingRoutines.back(), "RPDOF1");
}

TEST(FixedStep, StepEventEndsTheCall) {
  RecordingContext rc;
  FixedRun r(2);
  r.info[kInfoStepEvents] = 1;
  r.p.wantsStepEvent = [](double t, const double*) { return t > 0.25; };
  ASSERT_EQ(r.call(1.0), 0);
  EXPECT_EQ(r.idid, kIdidStepEvent);
  EXPECT_NEAR(r.t, 0.3, 1e-15);
  // One query per step, at 0.1, 0.2 and 0.3; the third is the first beyond 0.25.
  EXPECT_EQ(r.p.queries, 3);
  EXPECT_EQ(rc.ctx.fixedStepQueryMark, 1);
}

int crossingSteps = 0;
// Both functions change between the grid points 0.2 and 0.3, one to exactly zero and one to a
// negative value, so both ways of crossing are met in one step. The threshold 0.25 lies between
// grid points and is not sensitive to rounding.
int crossingCallback(int*, double* t, double*, double* g, double*, int*) {
  ++crossingSteps;
  g[0] = *t < 0.25 ? 1.0 : 0.0;  // exactly zero from the third step on
  g[1] = *t < 0.25 ? 1.0 : -1.0;
  return 0;
}

// Target of the diagnostic hooks. They are plain function pointers without captures and reach this
// object through the owner pointer.
struct DiagnosticsLog {
  std::vector<int> roots;
  int initialised = 0, updated = 0, approaching = 0;
};

TEST(FixedStep, CrossingsBySignWithAndWithoutEventLogging) {
  for (bool logging : {false, true}) {
    RecordingContext rc;
    DiagnosticsLog log;
    int basicI[16] = {};
    basicI[kBasicIFlags] = logging ? kBasicFlagLogEvents : 0;
    double basicD[5] = {0.0, 1.0, INFINITY, 0.0, 0.0};
    rc.ctx.basicI = basicI;
    rc.ctx.basicD = basicD;
    rc.ctx.crossing = crossingCallback;
    rc.ctx.owner = &log;
    // The owner is now a DiagnosticsLog, so error hooks that expect another kind of owner must not
    // stay installed.
    rc.ctx.reportError = nullptr;
    rc.ctx.failingRoutine = nullptr;
    rc.ctx.bifurcationJRoot = [](void* o, int i, int) { static_cast<DiagnosticsLog*>(o)->roots.push_back(i); };
    rc.ctx.bifurcationInitializeScales = [](void* o, int, const double*, double) {
      return ++static_cast<DiagnosticsLog*>(o)->initialised;
    };
    rc.ctx.bifurcationUpdateScales = [](void* o, int, const double*, double) {
      ++static_cast<DiagnosticsLog*>(o)->updated;
    };
    rc.ctx.bifurcationIsApproaching = [](void* o, int, const double*, const double*, const int* jroot,
                                         const double* next, double, double) {
      EXPECT_EQ(jroot, nullptr);
      EXPECT_EQ(next, nullptr);
      return ++static_cast<DiagnosticsLog*>(o)->approaching;
    };
    crossingSteps = 0;
    FixedRun r(4);
    ASSERT_EQ(r.call(1.0, 2), 0);
    EXPECT_EQ(r.idid, kIdidRoot);
    EXPECT_NEAR(r.t, 0.3, 1e-15);
    // One evaluation per step and none at the start: the values to compare with come from
    // gPrevious, preset to 1.
    EXPECT_EQ(r.crossingEvaluations, 3);
    EXPECT_EQ(basicI[kBasicIStepPhase], 2);
    if (logging) {
      // Every step clears the marks; the last one marks both functions.
      EXPECT_EQ(log.roots, (std::vector<int>{-1, -1, -1, 0, 1}));
      EXPECT_EQ(log.initialised, 3);
      EXPECT_EQ(log.updated, 3);
      EXPECT_EQ(log.approaching, 1);
    } else {
      EXPECT_TRUE(log.roots.empty());
      EXPECT_EQ(log.updated, 0);
    }
  }
}

TEST(FixedStep, PreviousOutputsBeforeTheLastStep) {
  RecordingContext rc;
  std::vector<double> times;
  rc.ctx.owner = &times;
  rc.ctx.reportError = nullptr;
  rc.ctx.failingRoutine = nullptr;
  rc.ctx.fmiMode = 1;
  rc.ctx.ny = 1;
  rc.ctx.storePrevOutputFMI = [](void* o, double t) { static_cast<std::vector<double>*>(o)->push_back(t); };
  for (int p : {1, 2, 4}) {
    times.clear();
    FixedRun r(p);
    ASSERT_EQ(r.call(0.3), 0);
    ASSERT_EQ(times.size(), 1u);
    // The last step runs from 0.2 to 0.3. The stored time lies a full step before its start for
    // order 1, half a step for order 2 and at the start for order 4, that is 0.1, 0.15 and 0.2.
    const double expected = p == 1 ? 0.2 - 0.1 : p == 2 ? 0.2 - 0.05 : 0.2;
    EXPECT_NEAR(times[0], expected, 1e-15) << p;
  }
}

}  // namespace
