// The extrapolation method for index-2 systems: input checks, tolerance
// refusals, the explicit midpoint extrapolation without constraints, the
// stability check, the projection's rejection, the rejection and step
// limits and the difference Jacobian's retries.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>

#include "odassl_harness.h"

namespace {

using namespace otest;

// y' = -y (no constraints).
MexxProblem decay() {
  MexxProblem p;
  p.model = [](const int* request, double, const double* y, double* out) {
    if (request[0] != 0) out[0] = -y[0];
    return 0;
  };
  return p;
}

MexxRun decayRun(MexxProblem& p, double tol) {
  MexxRun r(p, tol);
  r.y[0] = 1.0;
  return r;
}

TEST(Mexx, InputErrors) {
  itest::RecordingContext rc;
  struct Case {
    const char* what;
    std::function<void(MexxRun&, double&)> spoil;
    int text;
    std::vector<double> reals;
    std::vector<int> ints;
  };
  const Case cases[] = {
      {"switch", [](MexxRun& r, double&) { r.info[19] = 2; }, 1, {}, {}},
      {"short real work",
       [](MexxRun& r, double&) { r.rw.resize(r.rw.size() - 1); },
       4,
       {},
       {12 * 2 + 1 + 1 + 4 + 1, 30}},
      {"short integer work", [](MexxRun& r, double&) { r.iw.clear(); }, 5, {}, {1, 0}},
      {"rtol", [](MexxRun& r, double&) { r.rtol[0] = -1; }, 6, {}, {}},
      {"atol", [](MexxRun& r, double&) { r.atol[0] = -1; }, 7, {}, {}},
      {"zero tolerances", [](MexxRun& r, double&) { r.rtol[0] = r.atol[0] = 0; }, 8, {}, {}},
      {"hmax", [](MexxRun& r, double&) { r.info[kInfoHmaxGiven] = 1, r.par[kParHmax] = -1; }, 10, {-1.0}, {}},
      {"tout = t", [](MexxRun&, double& tout) { tout = 0.0; }, 11, {0.0, 0.0}, {}},
      {"tout behind", [](MexxRun& r, double& tout) { r.t = 2.0, tout = 1.0; }, 11, {1.0, 2.0}, {}},
      {"h0", [](MexxRun& r, double&) { r.info[kInfoH0Given] = 1, r.par[kParH0] = 0; }, 12, {}, {}},
  };
  for (const Case& c : cases) {
    MexxProblem p = decay();
    MexxRun r = decayRun(p, 1e-6);
    double tout = 1.0;
    c.spoil(r, tout);
    rc.errors.clear();
    EXPECT_EQ(callMexx(p, r, tout), 1) << c.what;
    ASSERT_EQ(rc.errors.size(), 1u) << c.what;
    EXPECT_EQ(rc.errors[0].text, c.text) << c.what;
    EXPECT_EQ(rc.errors[0].routine, "RPDAE1");
    EXPECT_EQ(rc.errors[0].reals, c.reals) << c.what;
    EXPECT_EQ(rc.errors[0].ints, c.ints) << c.what;
    EXPECT_EQ(p.evaluations, 0) << c.what;
  }
  MexxProblem p = decay();
  p.nx = 0;
  MexxRun r(p, 1e-6);
  rc.errors.clear();
  EXPECT_EQ(callMexx(p, r, 1.0), 1);
  ASSERT_EQ(rc.errors.size(), 1u);
  EXPECT_EQ(rc.errors[0].text, 2);
  EXPECT_EQ(rc.errors[0].ints, std::vector<int>{0});
}

TEST(Mexx, ToleranceRefusals) {
  itest::RecordingContext rc;
  struct Case {
    double rtol, atol;
    int idid;
  };
  for (const Case& c : {Case{1e-12, 1e-6, -2}, Case{1e-13, 1e-6, -2}, Case{1e-6, 0.0, -3}}) {
    for (int vector : {0, 1}) {
      MexxProblem p = decay();
      MexxRun r = decayRun(p, 1e-6);
      r.info[kInfoVectorTol] = vector;
      r.rtol[0] = c.rtol, r.atol[0] = c.atol;
      EXPECT_EQ(callMexx(p, r, 1.0), 0);
      EXPECT_EQ(r.idid, c.idid) << c.rtol << " " << c.atol;
      EXPECT_EQ(p.evaluations, 0);
    }
  }
}

TEST(Mexx, WithoutConstraintsExplicitMidpointExtrapolation) {
  itest::RecordingContext rc;
  // The linear test equation at falling tolerances: the error follows the
  // tolerance and the columns (orders) rise.
  int lastOrder = 0;
  for (double tol : {1e-4, 1e-7, 1e-10}) {
    MexxProblem p = decay();
    MexxRun r = decayRun(p, tol);
    ASSERT_EQ(callMexx(p, r, 2.0), 0);
    EXPECT_EQ(r.idid, 2);
    EXPECT_NEAR(r.t, 2.0, 1e-14);
    EXPECT_NEAR(r.y[0], exp(-2.0), 10 * tol) << tol;
    EXPECT_NEAR(r.yp[0], -exp(-2.0), 100 * tol) << tol;
    EXPECT_GE(r.cnt[kCntOrderUsed], lastOrder) << tol;
    lastOrder = r.cnt[kCntOrderUsed];
    EXPECT_EQ(r.cnt[kCntOrderUsed] % 2, 0);
    EXPECT_EQ(r.info[kInfoStart], 1);
  }
  EXPECT_GE(lastOrder, 8);
  // Extrapolated columns are exact for polynomial derivatives of low
  // degree: y' = (1 + t)^3 in a handful of steps.
  MexxProblem q;
  q.model = [](const int* request, double t, const double*, double* out) {
    if (request[0] != 0) out[0] = (1.0 + t) * (1.0 + t) * (1.0 + t);
    return 0;
  };
  MexxRun r(q, 1e-8);
  ASSERT_EQ(callMexx(q, r, 1.0), 0);
  EXPECT_EQ(r.idid, 2);
  EXPECT_NEAR(r.y[0], 3.75, 1e-12);
  EXPECT_LE(r.cnt[kCntSteps], 5);
}

TEST(Mexx, StabilityCheckHalvesTheStep) {
  itest::RecordingContext rc;
  // y' = -1000 y from H0 = 1: the first midpoint substeps blow up until
  // the step has been halved often enough.
  MexxProblem p;
  p.model = [](const int* request, double, const double* y, double* out) {
    if (request[0] != 0) out[0] = -1000.0 * y[0];
    return 0;
  };
  MexxRun r(p, 1e-6);
  r.y[0] = 1.0;
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(callMexx(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 1);
  EXPECT_GT(r.cnt[kCntWord13], 0);
  const double hu = r.par[kParHu];
  EXPECT_LT(hu, 0.01);
  EXPECT_NEAR(r.y[0], exp(-1000.0 * r.t), 1e-5);
}

TEST(Mexx, ProjectionFarFromTheExtrapolationRejects) {
  itest::RecordingContext rc;
  // x' = 0 with the projection constraint x = 5 t: every projection moves
  // x by 5 H; the first step is rejected until that is within ten of the
  // weighted norm, and every accepted state meets the constraint.
  MexxProblem p;
  p.nu = 1;
  p.model = [](const int* request, double t, const double* y, double* out) {
    if (request[0] != 0) out[0] = 0.0;
    if (request[2] != 0) out[1] = y[0] - 5.0 * t;
    return 0;
  };
  MexxRun r(p, 1e-3);
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(callMexx(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 1);
  EXPECT_GT(r.cnt[kCntWord13], 0);
  EXPECT_NEAR(r.y[0], 5.0 * r.t, 1e-12);
  // The distance accepted: 5 H / (RTOL SCAL + ATOL) <= 10.
  EXPECT_LE(5.0 * r.par[kParHu] / (1e-3 * 1.0 + 1e-3), 10.0 + 1e-9);
  r.info[kInfoStart] = 1;
  r.info[kInfoOneStep] = 0;
  ASSERT_EQ(callMexx(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 2);
  EXPECT_NEAR(r.y[0], 5.0, 1e-9);
}

TEST(Mexx, RejectionLimitAndNoNumberEstimates) {
  itest::RecordingContext rc;
  // A derivative that is not a number after the start: no step is
  // accepted, the step size stays a number, and the rejections in a row
  // end the call.
  MexxProblem p;
  p.model = [](const int* request, double t, const double* y, double* out) {
    if (request[0] != 0) out[0] = t > 0.0 ? NAN : -y[0];
    return 0;
  };
  MexxRun r(p, 1e-6);
  r.y[0] = 1.0;
  ASSERT_EQ(callMexx(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -6);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_EQ(r.y[0], 1.0);
  EXPECT_FALSE(isnan(rc.ctx.mexx.h));
  EXPECT_GT(rc.ctx.mexx.h, 0.0);
  EXPECT_EQ(rc.ctx.mexx.rejectedInRow, 21);
  EXPECT_EQ(r.info[kInfoStart], -1);
}

TEST(Mexx, StepLimitSinceTheFirstCall) {
  itest::RecordingContext rc;
  MexxProblem p = decay();
  MexxRun r = decayRun(p, 1e-6);
  r.info[kInfoHmaxGiven] = 1;
  r.par[kParHmax] = 1e-3;
  ASSERT_EQ(callMexx(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -1);
  EXPECT_GT(r.cnt[kCntSteps], 499);
  EXPECT_NEAR(r.t, 0.499, 0.0015);
  EXPECT_NEAR(r.y[0], exp(-r.t), 1e-8);
  // Every later call counts one more step and answers -1 at once; the
  // count passes the range of the counter block without wrapping.
  rc.ctx.mexx.steps = INT_MAX;
  r.info[kInfoStart] = 1;
  const double t = r.t;
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(callMexx(p, r, 1.0), 0);
    EXPECT_EQ(r.idid, -1);
    EXPECT_EQ(r.t, t);
    EXPECT_EQ(r.cnt[kCntSteps], INT_MAX);
    r.info[kInfoStart] = 1;
  }
}

TEST(Mexx, StepEventQuery) {
  itest::RecordingContext rc;
  MexxProblem p = decay();
  p.wantsStepEvent = [](double t) { return t > 0.3; };
  MexxRun r = decayRun(p, 1e-6);
  r.info[kInfoStepEvents] = 1;
  r.info[kInfoHmaxGiven] = 1;
  r.par[kParHmax] = 0.1;
  ASSERT_EQ(callMexx(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 5);
  EXPECT_GT(r.t, 0.3);
  EXPECT_LT(r.t, 0.45);
  EXPECT_GT(p.queries, 1);
}

TEST(Mexx, DifferenceJacobianRetriesTheMultiplierColumns) {
  dtest::DaeContext rc;
  // The pendulum whose derivative evaluation fails whenever the multiplier
  // is perturbed by a positive increment: each multiplier column succeeds
  // at the second attempt with the increment reversed.
  Pendulum pd;
  MexxProblem p = pd.mexx();
  auto model = p.model;
  double lambda = 0.0;
  std::vector<double> increments;
  p.model = [&](const int* request, double t, const double* y, double* out) {
    if (request[0] == 2 && request[1] == 0 && rc.basicI[kBasicIInJacobian] == 1) {
      increments.push_back(y[4] - lambda);
      if (y[4] > lambda) return 1;
    } else if (request[0] == 1 && request[1] == 1 && request[2] == 1) {
      lambda = y[4];
    }
    return model(request, t, y, out);
  };
  MexxRun r(p, 1e-6);
  pd.mexxStart(r);
  ASSERT_EQ(callMexx(p, r, 0.1), 0);
  EXPECT_EQ(r.idid, 2);
  ASSERT_GE(increments.size(), 2u);
  EXPECT_GT(increments[0], 0.0);
  EXPECT_NEAR(increments[1], -increments[0] / 5.0, 1e-6 * increments[0]);
  EXPECT_EQ(rc.messages.size(), (size_t)r.cnt[kCntJacobians]);
  EXPECT_EQ(rc.basicI[kBasicIInJacobian], 0);
  EXPECT_NEAR(r.y[0] * r.y[0] + r.y[1] * r.y[1], 1.0, 1e-12);
  // Four failures abort the integration.
  p.model = [&](const int* request, double t, const double* y, double* out) {
    if (request[0] == 2 && rc.basicI[kBasicIInJacobian] == 1) return 1;
    return model(request, t, y, out);
  };
  MexxRun s(p, 1e-6);
  pd.mexxStart(s);
  rc.messages.clear();
  EXPECT_EQ(callMexx(p, s, 0.1), 1);
  EXPECT_EQ(s.idid, -11);
  EXPECT_EQ(rc.messages.size(), 4u);
}

}  // namespace

namespace {

TEST(Mexx, ProjectionOntoTheIndexTwoConstraintsAlone) {
  itest::RecordingContext rc;
  // The pendulum without the position group: the projection keeps the
  // velocity constraint, the position drifts only at the tolerance level.
  Pendulum pd;
  MexxProblem p = pd.mexx();
  p.nu = 0;
  auto model = p.model;
  p.model = [model](const int* request, double t, const double* y, double* out) {
    const int asked[3] = {request[0], request[1], 0};
    return model(asked, t, y, out);
  };
  MexxRun r(p, 1e-8);
  pd.mexxStart(r);
  r.y.resize(5);
  const double e0 = pd.energy(r.y.data());
  for (int k = 1; k <= 8; ++k) {
    ASSERT_EQ(callMexx(p, r, k * pd.period() / 4.0), 0);
    ASSERT_EQ(r.idid, 2);
    EXPECT_NEAR(r.y[0] * r.y[2] + r.y[1] * r.y[3], 0.0, 1e-12) << k;
    EXPECT_NEAR(r.y[0] * r.y[0] + r.y[1] * r.y[1], 1.0, 1e-6) << k;
    EXPECT_NEAR(pd.energy(r.y.data()), e0, 1e-5) << k;
    r.info[kInfoStart] = 1;
  }
  EXPECT_GT(r.cnt[kCntJacobians], 0);
}

}  // namespace

namespace {

TEST(Mexx, SmallMaximumOrderKeepsToItsColumns) {
  itest::RecordingContext rc;
  // MAXORD 2: a tableau of two columns, order 4 at most.
  for (int maxord : {2, 5}) {
    MexxProblem p = decay();
    MexxRun r(p, 1e-6, 2);
    r.y[0] = 1.0;
    r.info[kInfoMaxordGiven] = 1;
    r.cnt[kCntMaxord] = maxord;
    r.info[kInfoOneStep] = 1;
    for (int i = 0; i < 400 && r.idid != 2; ++i) {
      ASSERT_EQ(callMexx(p, r, 1.0), 0);
      ASSERT_GT(r.idid, 0);
      EXPECT_LE(r.cnt[kCntOrderUsed], 4);
      EXPECT_LE(r.cnt[kCntOrderNext], 4);
    }
    EXPECT_EQ(r.idid, 2);
    EXPECT_NEAR(r.y[0], exp(-1.0), 1e-5);
  }
}

}  // namespace
