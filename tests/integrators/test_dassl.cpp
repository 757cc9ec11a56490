// The BDF residual driver: input checks, output logic, limits, the
// corrector and error-test rules, the iteration matrix and accuracy.
#include <gtest/gtest.h>
#include <math.h>

#include <limits.h>

#include <algorithm>

#include "dassl_harness.h"

namespace {

using namespace dtest;

// y' = -y in the explicit residual form f(y) - y'.
Dae decay(int n = 1) {
  // The n components are uncoupled copies of the same equation, so n changes the work lengths but
  // not the solution.
  Dae p;
  p.n = p.nx = n;
  p.res = [n](double, const double* y, const double* yp, double* d) {
    for (int i = 0; i < n; ++i) d[i] = -y[i] - yp[i];
    return 0;
  };
  return p;
}

// The start is consistent: with y = 1 and y' = -1 the residual -y - y' is 0.
DaeRun decayRun(int n, double tol) {
  DaeRun r(n, tol);
  for (int i = 0; i < n; ++i) r.y[i] = 1.0, r.yp[i] = -1.0;
  return r;
}

TEST(Dassl, LinearDecayToTout) {
  DaeContext rc;
  Dae p = decay();
  DaeRun r = decayRun(1, 1e-8);
  ASSERT_EQ(call(Driver::Plain, p, r, 2.0), 0);
  EXPECT_EQ(r.idid, 3);
  EXPECT_EQ(r.t, 2.0);
  EXPECT_NEAR(r.y[0], exp(-2.0), 5e-7);
  EXPECT_NEAR(r.yp[0], -exp(-2.0), 5e-6);
  EXPECT_EQ(r.info[kInfoStart], 1);
  EXPECT_GT(r.cnt[kCntSteps], 10);
  // The driver's counter may leave out some residual calls, but it must not claim more than the
  // problem saw.
  EXPECT_LE(r.cnt[kCntEvaluations], p.residuals);
  EXPECT_GT(r.cnt[kCntJacobians], 0);
  EXPECT_LE(r.par[kParHminUsed], r.par[kParHmaxUsed]);
  // The internal time has reached TOUT up to rounding; it may lie beyond, while T itself is
  // exactly TOUT.
  EXPECT_GT(r.par[kParTcur], 2.0 - 1e-12);
  EXPECT_TRUE(rc.errors.empty());
  // Continuation to a later output.
  r.info[kInfoStart] = 1;
  ASSERT_EQ(call(Driver::Plain, p, r, 4.0), 0);
  EXPECT_EQ(r.idid, 3);
  EXPECT_NEAR(r.y[0], exp(-4.0), 2e-7);
}

TEST(Dassl, InputErrorsWithNumbersAndValues) {
  DaeContext rc;
  struct Case {
    const char* what;
    // Changes the run or TOUT of an otherwise valid call, so that the text reported belongs to
    // this one change.
    std::function<void(DaeRun&, double&)> spoil;
    int text;
    std::vector<double> reals;
    std::vector<int> ints;
  };
  // The expected lengths follow from n = 2: 40 + 9 * 2 + 2 * 2 = 62 reals, one more than the 61
  // given, and 20 + 2 = 22 integers against 21. The zero weight comes from 1 * |0| + 0 in the
  // first component. In the case of TOUT too close, 1 + 1e-15 still differs from 1 as a double, so
  // the check for equality does not catch it and text 14 must.
  const Case cases[] = {
      {"refused", [](DaeRun& r, double&) { r.info[kInfoStart] = -1; }, 21, {0.0}, {}},
      {"start word", [](DaeRun& r, double&) { r.info[kInfoStart] = 2; }, 1, {}, {}},
      {"switch", [](DaeRun& r, double&) { r.info[10] = 3; }, 1, {}, {}},
      {"step-event switch", [](DaeRun& r, double&) { r.info[kInfoStepEvents] = 2; }, 1, {}, {}},
      {"maxord", [](DaeRun& r, double&) { r.info[kInfoMaxordGiven] = 1, r.cnt[kCntMaxord] = 6; }, 3, {}, {6}},
      {"lower band", [](DaeRun& r, double&) { r.info[kInfoBanded] = 1, r.cnt[kCntMl] = 2; }, 16, {}, {2}},
      {"upper band", [](DaeRun& r, double&) { r.info[kInfoBanded] = 1, r.cnt[kCntMu] = -1; }, 17, {}, {-1}},
      {"short real work", [](DaeRun& r, double&) { r.rw.resize(r.rw.size() - 1); }, 4, {}, {40 + 18 + 4, 61}},
      {"short integer work", [](DaeRun& r, double&) { r.iw.resize(21); }, 5, {}, {22, 21}},
      {"tout = t", [](DaeRun&, double& tout) { tout = 0.0; }, 18, {0.0}, {}},
      {"hmax", [](DaeRun& r, double&) { r.info[kInfoHmaxGiven] = 1, r.par[kParHmax] = -1; }, 10, {-1.0}, {}},
      {"rtol", [](DaeRun& r, double&) { r.rtol[1] = -1; }, 6, {}, {}},
      {"atol", [](DaeRun& r, double&) { r.atol[1] = -1; }, 7, {}, {}},
      {"zero tolerances",
       [](DaeRun& r, double&) { std::fill(r.rtol.begin(), r.rtol.end(), 0.0), std::fill(r.atol.begin(), r.atol.end(), 0.0); },
       8, {}, {}},
      {"zero weight", [](DaeRun& r, double&) { r.atol[0] = 0, r.rtol[0] = 1, r.y[0] = 0; }, 13, {}, {}},
      {"tout too close", [](DaeRun& r, double& tout) { r.t = 1.0, tout = 1.0 + 1e-15; }, 14, {1.0 + 1e-15, 1.0}, {}},
      {"h0 direction", [](DaeRun& r, double&) { r.info[kInfoH0Given] = 1, r.par[kParH0] = -0.1; }, 11, {1.0, 0.0}, {}},
      {"h0 zero", [](DaeRun& r, double&) { r.info[kInfoH0Given] = 1; }, 12, {}, {}},
      {"tstop behind", [](DaeRun& r, double&) { r.info[kInfoUseTstop] = 1, r.par[kParTstop] = -1; }, 15, {-1.0, 0.0}, {}},
      {"tstop before tout", [](DaeRun& r, double&) { r.info[kInfoUseTstop] = 1, r.par[kParTstop] = 0.5; }, 9, {0.5, 1.0}, {}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh run: a refused call leaves the start word at -1, and a call that
    // starts with -1 is itself refused with text 21, as the first case shows.
    Dae p = decay(2);
    DaeRun r = decayRun(2, 1e-6);
    double tout = 1.0;
    c.spoil(r, tout);
    rc.errors.clear();
    EXPECT_EQ(call(Driver::Plain, p, r, tout), 1) << c.what;
    ASSERT_EQ(rc.errors.size(), 1u) << c.what;
    EXPECT_EQ(rc.errors[0].text, c.text) << c.what;
    EXPECT_EQ(rc.errors[0].routine, "RPDAA1");
    EXPECT_EQ(rc.errors[0].reals, c.reals) << c.what;
    EXPECT_EQ(rc.errors[0].ints, c.ints) << c.what;
    EXPECT_EQ(r.info[kInfoStart], -1) << c.what;
    // The checks come before the first call of the model.
    EXPECT_EQ(p.residuals, 0) << c.what;
  }
  // NEQ <= 0.
  Dae p = decay(2);
  DaeRun r = decayRun(2, 1e-6);
  // Only the count passed to the driver changes; the arrays keep their size for two equations.
  p.n = 0;
  rc.errors.clear();
  EXPECT_EQ(call(Driver::Plain, p, r, 1.0), 1);
  ASSERT_EQ(rc.errors.size(), 1u);
  EXPECT_EQ(rc.errors[0].text, 2);
  EXPECT_EQ(rc.errors[0].ints, std::vector<int>{0});
}

TEST(Dassl, ContinuationChecks) {
  DaeContext rc;
  Dae p = decay();
  DaeRun r = decayRun(1, 1e-6);
  ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
  r.info[kInfoStart] = 1;
  // TOUT equal to the time already reached gives text 18, as on a first call.
  EXPECT_EQ(call(Driver::Plain, p, r, 1.0), 1);
  EXPECT_EQ(rc.lastText(), 18);
  // The refused call has set the start word to -1; 1 makes the next call a continuation again.
  r.info[kInfoStart] = 1;
  EXPECT_EQ(call(Driver::Plain, p, r, 0.5), 1);
  // TOUT = 0.5 would turn back from T = 1, against the direction of the run; the values reported
  // are TOUT, then T.
  EXPECT_EQ(rc.lastText(), 11);
  EXPECT_EQ(rc.errors.back().reals, (std::vector<double>{0.5, 1.0}));
  // With TSTOP behind the reached time.
  r.info[kInfoStart] = 1;
  r.info[kInfoUseTstop] = 1;
  r.par[kParTstop] = 1.0 - 1e-3;
  EXPECT_EQ(call(Driver::Plain, p, r, 2.0), 1);
  EXPECT_EQ(rc.lastText(), 15);
}

TEST(Dassl, StopTimeSnapAndStopReturn) {
  DaeContext rc;
  // y' = 0: the first step of length TSTOP - T is accepted; its end is
  // one rounding off TSTOP.
  struct Case {
    double t, tstop;
    int idid;
  };
  // Both starts end with T exactly at TSTOP, but the return code tells the two ways apart: 3 when
  // the internal time was set onto TSTOP, 2 for the stop return.
  const Case cases[] = {{0.3, 0.9, 3}, {0.2, 0.9, 2}};
  for (const Case& c : cases) {
    Dae p;
    p.res = [](double, const double*, const double* yp, double* d) {
      d[0] = -yp[0];
      return 0;
    };
    DaeRun r(1, 1e-6);
    r.t = c.t;
    r.y[0] = 1.0;
    r.info[kInfoUseTstop] = 1;
    r.info[kInfoH0Given] = 1;
    // Longer than the way to TSTOP, 0.6 and 0.7 in the two cases, so the first step is cut and a
    // single step does the whole run.
    r.par[kParH0] = 1.0;
    r.par[kParTstop] = c.tstop;
    ASSERT_EQ(call(Driver::Plain, p, r, c.tstop), 0);
    EXPECT_EQ(r.idid, c.idid) << c.t;
    EXPECT_EQ(r.t, c.tstop);
    EXPECT_EQ(r.cnt[kCntSteps], 1);
    if (c.idid == 3) EXPECT_EQ(r.par[kParTcur], c.tstop);  // snapped
  }
  // A run to TSTOP through many steps never passes it.
  Dae p = decay();
  DaeRun r = decayRun(1, 1e-6);
  r.info[kInfoUseTstop] = 1;
  r.par[kParTstop] = 1.0;
  r.info[kInfoOneStep] = 1;
  EXPECT_GT(integrate(Driver::Plain, p, r, 1.0), 0);
  EXPECT_EQ(r.t, 1.0);
  // The internal time is bounded as well, not just the reported T, so the model is not carried
  // past TSTOP by an accepted step.
  EXPECT_LE(r.par[kParTcur], 1.0);
}

TEST(Dassl, StepEventsAfterEveryAcceptedStep) {
  DaeContext rc;
  Dae p = decay();
  p.wantsStepEvent = [](double) { return true; };
  DaeRun r = decayRun(1, 1e-6);
  r.info[kInfoStepEvents] = 1;
  ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 5);
  EXPECT_EQ(r.cnt[kCntSteps], 1);
  // The event return is at the end of the step itself, not at an interpolated output point.
  EXPECT_EQ(r.t, r.par[kParTcur]);
  for (int i = 0; i < 5; ++i) {
    r.info[kInfoStart] = 1;
    const int steps = r.cnt[kCntSteps];
    ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
    EXPECT_EQ(r.idid, 5);
    // Each continuation takes exactly one more step, since the wish is granted again right after
    // it.
    EXPECT_EQ(r.cnt[kCntSteps], steps + 1);
  }
  // Without the wish the call reaches TOUT.
  p.wantsStepEvent = [](double) { return false; };
  r.info[kInfoStart] = 1;
  ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 3);
  // Six calls stopped after one step each, which makes six queries; the last call must have asked
  // again although the answer was no.
  EXPECT_GT(p.queries, 6);
}

TEST(Dassl, FiveHundredStepsPerCall) {
  DaeContext rc;
  Dae p = decay();
  DaeRun r = decayRun(1, 1e-6);
  r.info[kInfoHmaxGiven] = 1;
  // With steps of at most 1e-3 the way to 10 needs at least 10000 of them, so the limit per call
  // is certain to strike.
  r.par[kParHmax] = 1e-3;
  ASSERT_EQ(call(Driver::Plain, p, r, 10.0), 0);
  EXPECT_EQ(r.idid, -1);
  EXPECT_EQ(r.cnt[kCntSteps], 500);
  // The driver leaves -1 here, so the caller has to set 1 on purpose before the run may go on.
  EXPECT_EQ(r.info[kInfoStart], -1);
  EXPECT_EQ(r.t, r.par[kParTcur]);
  r.info[kInfoStart] = 1;
  ASSERT_EQ(call(Driver::Plain, p, r, 10.0), 0);
  EXPECT_EQ(r.idid, -1);
  // The limit counts the steps of one call, while the counter runs on over the continuation.
  EXPECT_EQ(r.cnt[kCntSteps], 1000);
}

TEST(Dassl, TinyTolerancesAreRaised) {
  DaeContext rc;
  Dae p = decay();
  DaeRun r = decayRun(1, 1e-20);
  ASSERT_EQ(call(Driver::Plain, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -2);
  EXPECT_EQ(p.residuals, 0);
  // Scaled by |PHI(1)|/WT · 100 · 1e-14 with WT = 2e-20.
  const double factor = 1.0 / 2e-20 * 1e-12;
  // The factor is 5e7, so both tolerances rise from 1e-20 to 5e-13. They are written back to the
  // caller's arrays, which lets a repeated call use them.
  EXPECT_NEAR(r.rtol[0], 1e-20 * factor, 1e-20 * factor * 1e-12);
  EXPECT_NEAR(r.atol[0], 1e-20 * factor, 1e-20 * factor * 1e-12);
}

}  // namespace

namespace {

TEST(Dassl, WorkLengthThatWouldWrapIsRefused) {
  // NEQ² = 2.5e9 does not fit an int: the check sees the whole length.
  DaeContext rc;
  Dae p = decay();
  int n = 50000, lrw = INT_MAX, liw = INT_MAX, ipar = 0, idid = 0;
  int info[kIntegratorInfoLength] = {}, cnt[kIntegratorCounterLength] = {};
  // The info words are all zero, so the tolerances are scalars and one double serves for both. The
  // work arrays are far shorter than LRW and LIW claim, so the refusal must come before the driver
  // touches them.
  double par[kIntegratorParameterLength] = {}, rw[64] = {}, t = 0.0, tout = 1.0, y = 1.0, yp = -1.0, tol = 1e-6;
  int iw[32] = {};
  EXPECT_EQ(rpdaa1_(daeResidual, &n, &t, &y, &yp, &tout, info, &tol, &tol, par, cnt, &idid, rw, &lrw, iw, &liw,
                    reinterpret_cast<double*>(&p), &ipar, nullptr),
            1);
  ASSERT_EQ(rc.errors.size(), 1u);
  EXPECT_EQ(rc.errors[0].text, 4);
  // The needed length is capped at INT_MAX and so equals the given one in the report; the refusal
  // must therefore rest on the uncapped length.
  EXPECT_EQ(rc.errors[0].ints, (std::vector<int>{INT_MAX, INT_MAX}));
  EXPECT_EQ(p.residuals, 0);
}

}  // namespace
