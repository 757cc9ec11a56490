// The inline BDF driver: the corrector handed to the model through the
// inline block and area, the scaled corrector without it, the work length
// and the refused options; the model-side corrector routine.
#include <gtest/gtest.h>
#include <math.h>

#include "dae_problems.h"
#include "dassl_harness.h"

namespace {

using namespace dtest;

// y1' = -y1 + 0.5 y2, y2' = -2 y2: y2 = e^-2t, y1 = 1.5 e^-t - 0.5 e^-2t.
void pairResidual(const double* y, const double* yp, double* d) {
  d[0] = -y[0] + 0.5 * y[1] - yp[0];
  d[1] = -2.0 * y[1] - yp[1];
}

Dae pair() {
  Dae p;
  p.n = p.nx = 2;
  p.res = [](double, const double* y, const double* yp, double* d) {
    pairResidual(y, yp, d);
    return 0;
  };
  return p;
}

// The start is consistent with the equations: y1' = -1 + 0.5 = -0.5 and y2' = -2. The loop word
// chooses between the model's corrector and the driver's own scaled one.
DaeRun pairRun(double tol, bool inlineMode) {
  DaeRun r(2, tol, 0, true);
  r.y = {1.0, 1.0};
  r.yp = {-0.5, -2.0};
  r.info[kInfoLoopWord] = inlineMode ? 1 : 0;
  return r;
}

double y1Exact(double t) { return 1.5 * exp(-t) - 0.5 * exp(-2 * t); }

TEST(DasslInline, ModelSolvesTheStepExactly) {
  DaeContext rc;
  Dae p = pair();
  IntegratorInlineBlock* block = &rc.ctx.inlineBlock;
  // The model solves Y - c'·Y' = history with G = 0 exactly and leaves its
  // corrections 0: the step takes Y minus the prediction.
  p.corrector = [block](double, double* y, double* yp, double* area, int length) {
    // 5 * 2 + 1: four vectors of length two for weights, corrections and work, the history, and
    // the single coefficient.
    EXPECT_EQ(length, 11);
    // Positions in the block count from 1, hence the - 1 for a C++ index.
    const double cp = area[block->coefficientPos - 1];
    const double h1 = area[0], h2 = area[1];
    // (1 + c') y2 + 2 c' y2 ... from y2 - c'(-2 y2) = h2.
    y[1] = h2 / (1.0 + 2.0 * cp);
    // From y1 - c'(-y1 + 0.5 y2) = h1; y2 has to be solved first because it enters here.
    y[0] = (h1 + 0.5 * cp * y[1]) / (1.0 + cp);
    // The derivative must fit the same relation Y - c'Y' = history, so it is taken from the new
    // value and not from the equations.
    yp[0] = (y[0] - h1) / cp;
    yp[1] = (y[1] - h2) / cp;
    block->status = 0;
    return 0;
  };
  DaeRun r = pairRun(1e-8, true);
  ASSERT_EQ(integrate(Driver::Inline, p, r, 2.0), 3);
  EXPECT_NEAR(r.y[0], y1Exact(2.0), 1e-6);
  EXPECT_NEAR(r.y[1], exp(-4.0), 1e-6);
  EXPECT_GT(p.inlineCalls, 10);
  EXPECT_EQ(r.cnt[kCntJacobians], 0);  // no matrix of its own
  // The area holds the history at 1 and 2, c' at 3, the weights from 4, the corrections from 6 and
  // two work vectors from 8 and 10.
  EXPECT_EQ(block->nx, 2);
  EXPECT_EQ(block->coefficientPos, 3);
  EXPECT_EQ(block->weightPos, 4);
  EXPECT_EQ(block->correctionPos, 6);
  EXPECT_EQ(block->workPos1, 8);
  EXPECT_EQ(block->workPos2, 10);
  EXPECT_EQ(block->iterationLimit, 4);
  EXPECT_EQ(block->status, 0);
  // The same problem through the plain driver agrees.
  Dae q = pair();
  DaeRun s(2, 1e-8);
  s.y = {1.0, 1.0};
  s.yp = {-0.5, -2.0};
  ASSERT_EQ(integrate(Driver::Plain, q, s, 2.0), 3);
  EXPECT_NEAR(r.y[0], s.y[0], 1e-7);
  EXPECT_NEAR(r.y[1], s.y[1], 1e-7);
}

TEST(DasslInline, ModelSideCorrectorAgreesWithPlainDriver) {
  DaeContext rc;
  Dae p = pair();
  IntegratorInlineBlock* block = &rc.ctx.inlineBlock;
  // Declared outside the corrector, so the matrix, pivots and state keep their contents from one
  // corrector call to the next.
  std::vector<double> pd(4), state(5), v(2), r2(2);
  std::vector<int> ipvt(2);
  int passes = 0;
  p.corrector = [&, block](double, double* y, double* yp, double* area, int) {
    ++passes;
    const double cp = area[block->coefficientPos - 1];
    auto residual = [&](const double* vv, double* out) {
      double d[2];
      // Y' is eliminated through the history relation, which leaves the residual a function of the
      // value alone.
      const double ypv[2] = {(vv[0] - area[0]) / cp, (vv[1] - area[1]) / cp};
      pairResidual(vv, ypv, d);
      out[0] = d[0], out[1] = d[1];
    };
    v = {y[0], y[1]};
    residual(v.data(), r2.data());
    int n = 2, request = 0;
    // rpdazi_ works by reverse communication: while request comes back nonzero, it wants the
    // residual at the changed v and is called again. The bound of 50 keeps an endless exchange
    // from hanging the test.
    for (int k = 0; k < 50; ++k) {
      rpdazi_(&n, v.data(), r2.data(), area, pd.data(), ipvt.data(), state.data(), &request);
      if (!request) break;
      residual(v.data(), r2.data());
    }
    y[0] = v[0], y[1] = v[1];
    yp[0] = (v[0] - area[0]) / cp;
    yp[1] = (v[1] - area[1]) / cp;
    return 0;
  };
  DaeRun r = pairRun(1e-8, true);
  ASSERT_EQ(integrate(Driver::Inline, p, r, 2.0), 3);
  Dae q = pair();
  DaeRun s(2, 1e-8);
  s.y = {1.0, 1.0};
  s.yp = {-0.5, -2.0};
  ASSERT_EQ(integrate(Driver::Plain, q, s, 2.0), 3);
  EXPECT_NEAR(r.y[0], y1Exact(2.0), 1e-6);
  EXPECT_NEAR(r.y[0], s.y[0], 1e-7);
  EXPECT_NEAR(r.y[1], s.y[1], 1e-7);
  EXPECT_GT(passes, 10);
}

TEST(DasslInline, NotConvergingWithFreshMatrixFailsAfterTenAttempts) {
  DaeContext rc;
  Dae p = pair();
  IntegratorInlineBlock* block = &rc.ctx.inlineBlock;
  p.corrector = [block](double, double*, double*, double*, int) {
    // Status 1 reports no convergence, and jcalc = 0 says the matrix is already fresh, so a new
    // matrix is no remedy and the driver has to try again otherwise.
    block->status = 1;
    block->jcalc = 0;
    return 0;
  };
  DaeRun r = pairRun(1e-6, true);
  r.info[kInfoH0Given] = 1;
  r.par[kParH0] = 0.1;
  ASSERT_EQ(call(Driver::Inline, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -7);
  // One corrector call for each attempt; after the tenth the driver gives up with T still at the
  // start.
  EXPECT_EQ(p.inlineCalls, 10);
  EXPECT_EQ(r.cnt[kCntWord14], 10);
  EXPECT_EQ(r.t, 0.0);
}

TEST(DasslInline, ScaledCorrectorWithoutInlineMode) {
  // y1' = -y1 + y2, 0 = y2 - sin t with NX = 1: the driver's own scaled
  // corrector and difference matrix.
  DaeContext rc;
  rc.ctx.ftype = 1;
  Dae p = closedFormDae();
  p.nx = 1;
  DaeRun r(2, 1e-8, 0, true);
  r.y = {1.0, 0.0};
  // Consistent start: y1' = -1 + 0 = -1 and y2' = cos 0 = 1.
  r.yp = {-1.0, 1.0};
  ASSERT_EQ(integrate(Driver::Inline, p, r, 3.0), 3);
  const double t = 3.0;
  EXPECT_NEAR(r.y[0], (sin(t) - cos(t)) / 2 + 1.5 * exp(-t), 1e-6);
  EXPECT_NEAR(r.y[1], sin(t), 1e-7);
  // In contrast to inline mode, the driver forms its own matrices here.
  EXPECT_GT(r.cnt[kCntJacobians], 0);
}

TEST(DasslInline, InputChecks) {
  DaeContext rc;
  struct Case {
    const char* what;
    std::function<void(DaeRun&)> spoil;
    int text;
    std::vector<int> ints;
  };
  // The length needed is the 62 of the plain driver for n = 2 plus the area of 11, so 73 against
  // 72. The area is demanded although inline mode is off in these runs.
  const Case cases[] = {
      {"inline flag", [](DaeRun& r) { r.info[kInfoLoopWord] = 2; }, 1, {}},
      {"consistent derivative", [](DaeRun& r) { r.info[10] = 1; }, 1, {}},
      {"band", [](DaeRun& r) { r.info[kInfoBanded] = 1; }, 1, {}},
      {"short real work", [](DaeRun& r) { r.rw.resize(r.rw.size() - 1); }, 4, {40 + 18 + 4 + 11, 72}},
  };
  for (const Case& c : cases) {
    Dae p = pair();
    DaeRun r = pairRun(1e-6, false);
    c.spoil(r);
    rc.errors.clear();
    EXPECT_EQ(call(Driver::Inline, p, r, 1.0), 1) << c.what;
    ASSERT_EQ(rc.errors.size(), 1u) << c.what;
    EXPECT_EQ(rc.errors[0].text, c.text) << c.what;
    EXPECT_EQ(rc.errors[0].ints, c.ints) << c.what;
    // The inline driver reports its errors under the same routine name as the plain one.
    EXPECT_EQ(rc.errors[0].routine, "RPDAA1");
  }
}

}  // namespace
