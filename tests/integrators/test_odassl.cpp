// The overdetermined BDF driver: the square case against the BDF residual
// driver, input checks, limits and failures, the difference matrix and the
// block-elimination solve.
#include <gtest/gtest.h>
#include <math.h>

#include <random>

#include "odassl.h"
#include "odassl_harness.h"
#include "qil_linpack.h"

namespace {

using namespace otest;
using dtest::Dae;
using dtest::DaeContext;

// y1' = -y1 + y2, 0 = y2 - cos(t) (explicit form for y1; the algebraic row
// written as a residual of the general form).
Dae indexOne() {
  Dae p;
  p.n = p.nx = 2;
  // Each row is the right side minus the derivative, so a consistent state gives zero. The second
  // row holds no yp and fixes y2 alone; the first then gives y1' = (cos t - sin t)/2, which is the
  // derivative of the closed solution below.
  p.res = [](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] + y[1] - yp[0];
    d[1] = y[1] - cos(t);
    return 0;
  };
  return p;
}

// y1(t) for y1(0) = 0.5: (cos t + sin t)/2.
double indexOneSolution(double t) { return (cos(t) + sin(t)) / 2.0; }

void indexOneStart(std::vector<double>& y, std::vector<double>& yp) {
  // Both residuals vanish at t = 0: y2 = cos 0 = 1, y1' = -0.5 + 1 = 0.5 and y2' = -sin 0 = 0.
  // Values changed here must stay consistent in this way.
  y = {0.5, 1.0};
  yp = {0.5, 0.0};
}

// y' = -y, NY = NEQ = 1.
Dae decay() {
  Dae p;
  p.n = p.nx = 1;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    return 0;
  };
  return p;
}

OdasslRun decayRun(double tol = 1e-6) {
  OdasslRun r(1, 1, tol);
  // With y = 1 and y' = -1 the residual of decay() is zero, so the run starts on the solution
  // exp(-t).
  r.y[0] = 1.0, r.yp[0] = -1.0;
  return r;
}

TEST(Odassl, SquareSystemRunsLikeTheBdfResidualDriver) {
  DaeContext rc;
  rc.ctx.ftype = 1;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    Dae p = indexOne();
    OdasslRun r(2, 2, tol);
    indexOneStart(r.y, r.yp);
    ASSERT_EQ(integrateOdassl(false, p, r, 10.0), 3);
    const double errOdassl = fabs(r.y[0] - indexOneSolution(10.0));
    EXPECT_NEAR(r.y[1], cos(10.0), 10 * tol);

    Dae q = indexOne();
    dtest::DaeRun d(2, tol);
    indexOneStart(d.y, d.yp);
    ASSERT_EQ(dtest::integrate(dtest::Driver::Plain, q, d, 10.0), 3);
    const double errDassl = fabs(d.y[0] - indexOneSolution(10.0));
    EXPECT_LT(errOdassl, 20 * tol) << tol;
    // The share tol / 10 keeps the comparison fair when the reference run happens to be very
    // accurate: at tol = 1e-6 and a reference error of 1e-9, up to 1.05e-7 is still accepted.
    EXPECT_LT(errOdassl, 5 * errDassl + tol / 10) << tol;
    // The two drivers need not take identical steps; 200 steps of the reference allow 140 to 260
    // here.
    EXPECT_NEAR(r.cnt[kCntSteps], d.cnt[kCntSteps], 0.3 * d.cnt[kCntSteps]) << tol;
    EXPECT_EQ(r.info[kInfoStart], 1);
    EXPECT_EQ(r.t, 10.0);
    EXPECT_GT(r.cnt[kCntJacobians], 0);
    EXPECT_EQ(r.cnt[kCntEvaluations] > 0, true);
  }
}

TEST(Odassl, InputErrorsWithNumbersAndValues) {
  DaeContext rc;
  struct Case {
    const char* what;
    int neq, ny;
    std::function<void(OdasslRun&, double&)> spoil;
    int text;
    std::vector<double> reals;
    std::vector<int> ints;
  };
  // Used by the rows whose dimensions alone are the error.
  auto none = [](OdasslRun&, double&) {};
  // Each row breaks one input and lists the message number with the reals and integers it must
  // carry. For the short real work, two rows and one unknown need 40 + 10 + 8 = 58 words; the
  // array is cut to 57, and the message gives the needed length before the given one.
  const Case cases[] = {
      {"more unknowns than rows", 1, 2, none, 37, {}, {1, 2}},
      {"no unknowns", 1, 0, none, 37, {}, {1, 0}},
      {"no rows", 0, 0, none, 37, {}, {0, 0}},
      {"refused", 1, 1, [](OdasslRun& r, double&) { r.info[kInfoStart] = -1; }, 21, {}, {}},
      {"row-scaling switch", 1, 1, [](OdasslRun& r, double&) { r.info[11] = 2; }, 1, {}, {}},
      {"maxord", 1, 1, [](OdasslRun& r, double&) { r.info[kInfoMaxordGiven] = 1, r.cnt[kCntMaxord] = 0; }, 3, {}, {0}},
      {"first scaled row",
       1,
       1,
       [](OdasslRun& r, double&) { r.info[11] = 1, r.cnt[kCntMl] = 0, r.cnt[kCntMu] = 1; },
       16,
       {},
       {0}},
      {"last scaled row",
       1,
       1,
       [](OdasslRun& r, double&) { r.info[11] = 1, r.cnt[kCntMl] = 1, r.cnt[kCntMu] = 2; },
       16,
       {},
       {1}},
      {"scaled rows reversed",
       2,
       1,
       [](OdasslRun& r, double&) { r.info[11] = 1, r.cnt[kCntMl] = 2, r.cnt[kCntMu] = 1; },
       17,
       {},
       {1}},
      {"short real work", 2, 1, [](OdasslRun& r, double&) { r.rw.resize(40 + 10 + 8 - 1); }, 4, {}, {58, 57}},
      {"short integer work", 1, 1, [](OdasslRun& r, double&) { r.iw.resize(22); }, 5, {}, {23, 22}},
      {"tout = t", 1, 1, [](OdasslRun&, double& tout) { tout = 0.0; }, 18, {0.0}, {}},
      {"hmax", 1, 1, [](OdasslRun& r, double&) { r.info[kInfoHmaxGiven] = 1, r.par[kParHmax] = 0; }, 10, {0.0}, {}},
      {"zero tolerances", 1, 1, [](OdasslRun& r, double&) { r.rtol[0] = r.atol[0] = 0; }, 8, {}, {}},
  };
  for (const Case& c : cases) {
    Dae p = decay();
    p.n = c.neq, p.nx = c.ny;
    // The run keeps at least one row even for the case with no rows, because the start values
    // below write element 0. The dimensions under test reach the driver through p.n and p.nx
    // instead.
    OdasslRun r(c.neq > 0 ? c.neq : 1, 1, 1e-6);
    if (c.neq == 2)
      p.res = [](double, const double* y, const double* yp, double* d) {
        d[0] = -y[0] - yp[0], d[1] = 0.0;
        return 0;
      };
    r.y[0] = 1.0, r.yp[0] = -1.0;
    double tout = 1.0;
    // The spoiling comes after the valid start values, so the listed input is what the driver has
    // to object to.
    c.spoil(r, tout);
    rc.errors.clear();
    EXPECT_EQ(callOdassl(false, p, r, tout), 1) << c.what;
    ASSERT_EQ(rc.errors.size(), 1u) << c.what;
    EXPECT_EQ(rc.errors[0].text, c.text) << c.what;
    EXPECT_EQ(rc.errors[0].routine, "RPDAC1");
    EXPECT_EQ(rc.errors[0].reals, c.reals) << c.what;
    EXPECT_EQ(rc.errors[0].ints, c.ints) << c.what;
    // The start flag is left at -1, the value that the "refused" case passes in. A further call is
    // therefore turned away with text 21 until the caller resets the flag.
    EXPECT_EQ(r.info[kInfoStart], -1) << c.what;
    // The checks must finish before the first residual call, since the arrays may be too short for
    // the stated dimensions.
    EXPECT_EQ(p.residuals, 0) << c.what;
  }
  // A real work length that would wrap in 32 bits is refused.
  Dae p = decay();
  // The square of 50000 alone is 2.5e9, above the 32-bit limit of 2147483647. The needed length
  // has to be formed in a wider type, or a wrapped value could pass the comparison with the short
  // array.
  p.n = 50000;
  OdasslRun r(1, 1, 1e-6);
  rc.errors.clear();
  EXPECT_EQ(callOdassl(false, p, r, 1.0), 1);
  ASSERT_EQ(rc.errors.size(), 1u);
  EXPECT_EQ(rc.errors[0].text, 4);
}

TEST(Odassl, ContinuationChecks) {
  DaeContext rc;
  Dae p = decay();
  OdasslRun r = decayRun();
  ASSERT_EQ(callOdassl(false, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 3);
  EXPECT_NEAR(r.y[0], exp(-1.0), 1e-5);
  // The flag value 1 marks a continuation. The time already stands at 1.0, so the same TOUT leaves
  // no interval to integrate.
  r.info[kInfoStart] = 1;
  EXPECT_EQ(callOdassl(false, p, r, 1.0), 1);
  EXPECT_EQ(rc.lastText(), 18);
  EXPECT_EQ(rc.errors.back().reals, std::vector<double>{1.0});
  // The refused call left the flag at -1. Without this reset the next call would answer with text
  // 21 and not reach the check for a TOUT behind the current time.
  r.info[kInfoStart] = 1;
  EXPECT_EQ(callOdassl(false, p, r, 0.5), 1);
  EXPECT_EQ(rc.lastText(), 11);
}

TEST(Odassl, StepLimitPerCallAndContinuation) {
  DaeContext rc;
  for (bool roots : {false, true}) {
    Dae p = decay();
    OdasslRun r = decayRun();
    r.info[kInfoHmaxGiven] = 1;
    // Steps of at most 1e-4 need at least 10000 steps to reach 1, so the first call must stop
    // early: after 5000 steps at 0.5 or before, or after 500 steps at 0.05 or before with root
    // finding.
    r.par[kParHmax] = 1e-4;
    const int limit = roots ? 500 : 5000;
    ASSERT_EQ(callOdassl(roots, p, r, 1.0), 0);
    EXPECT_EQ(r.idid, -1);
    EXPECT_EQ(r.cnt[kCntSteps], limit);
    EXPECT_GT(r.t, 0.0);
    EXPECT_LT(r.t, 1.0);
    // Stopping at the limit is no loss of the solution: y belongs to the returned t, so the caller
    // can go on from there.
    EXPECT_NEAR(r.y[0], exp(-r.t), 1e-5);
    r.info[kInfoStart] = 1;
    ASSERT_EQ(callOdassl(roots, p, r, 1.0), 0) << rc.lastText();
    EXPECT_EQ(r.idid, -1);
    // The limit applies to each call while the counter runs through the whole integration, giving
    // 10000 or 1000 after two calls.
    EXPECT_EQ(r.cnt[kCntSteps], 2 * limit);
    r.info[kInfoStart] = 1;
    // With root finding, 1000 steps cover at most 0.1 of the interval. One more call could not
    // finish, so integrateOdassl has to carry on through further -1 answers before it returns 3.
    EXPECT_EQ(integrateOdassl(roots, p, r, 1.0), 3);
    EXPECT_NEAR(r.y[0], exp(-1.0), 1e-5);
  }
}

TEST(Odassl, StopTimeLabel) {
  DaeContext rc;
  // A run to TSTOP in single steps returns the label at TSTOP.
  Dae p = decay();
  OdasslRun r = decayRun();
  r.info[kInfoUseTstop] = 1;
  r.info[kInfoOneStep] = 1;
  r.par[kParTstop] = 0.5;
  int idid = 0;
  // One-step mode returns after each step, so the loop goes on until the code for the stop time
  // appears. The count of 1000 keeps a run that stalls short of TSTOP from looping forever.
  for (int i = 0; i < 1000 && idid != 2; ++i) {
    ASSERT_EQ(callOdassl(false, p, r, 0.5), 0);
    r.info[kInfoStart] = 1;
    idid = r.idid;
    EXPECT_LE(r.par[kParTcur], 0.5);
  }
  EXPECT_EQ(idid, 2);
  // The returned time is compared exactly, whereas the internal time below may differ by rounding.
  EXPECT_EQ(r.t, 0.5);
  EXPECT_NEAR(r.y[0], exp(-0.5), 1e-5);
  EXPECT_LE(fabs(r.par[kParTcur] - 0.5), 100 * 1e-14);

  // y' = 1: one step of length TSTOP - T ends one rounding short of TSTOP,
  // past the first TOUT.  The next call finds TN on TSTOP: time and values
  // agree there.
  Dae q;
  q.res = [](double, const double*, const double* yp, double* d) {
    d[0] = 1.0 - yp[0];
    return 0;
  };
  OdasslRun s(1, 1, 1e-6);
  s.t = 0.2;
  s.y[0] = 0.2, s.yp[0] = 1.0;
  s.info[kInfoUseTstop] = 1;
  s.info[kInfoH0Given] = 1;
  // The suggested step of 1.0 would overshoot, so it is cut to 0.9 - 0.2 = 0.7. In double
  // precision 0.2 + 0.7 gives 0.8999999999999999, the case wanted here.
  s.par[kParH0] = 1.0;
  s.par[kParTstop] = 0.9;
  ASSERT_EQ(callOdassl(false, q, s, 0.5), 0);
  EXPECT_EQ(s.idid, 3);
  EXPECT_NEAR(s.y[0], 0.5, 1e-12);
  // This guards the test itself: if the step landed exactly on 0.9, the next call would no longer
  // exercise the rounding case.
  ASSERT_LT(s.par[kParTcur], 0.9);
  s.info[kInfoStart] = 1;
  ASSERT_EQ(callOdassl(false, q, s, 0.9), 0);
  EXPECT_EQ(s.idid, 2);
  EXPECT_EQ(s.t, 0.9);
  EXPECT_NEAR(s.y[0], 0.9, 1e-12);
  EXPECT_NEAR(s.yp[0], 1.0, 1e-9);
  // The count stays at 1, so the second call closed the gap by its label and values and did not
  // take another step of rounding size.
  EXPECT_EQ(s.cnt[kCntSteps], 1);
}

TEST(Odassl, FailedResidualsReduceTheStepThenGiveUp) {
  DaeContext rc;
  Dae p = decay();
  p.res = [](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    // The answer -1 lets the driver try again with a smaller step. Every attempt beyond 0.3 fails
    // again, so the step shrinks until the driver gives up with -10, keeping the last state it
    // accepted.
    return t > 0.3 ? -1 : 0;
  };
  OdasslRun r = decayRun();
  ASSERT_EQ(callOdassl(false, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -10);
  EXPECT_EQ(r.info[kInfoStart], -1);
  EXPECT_LE(r.t, 0.3);
  EXPECT_NEAR(r.y[0], exp(-r.t), 1e-5);
  EXPECT_GE(r.cnt[kCntWord14], 10);
  // A fatal residual ends at once.
  p.res = [](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    return t > 0.3 ? -2 : 0;
  };
  // A fresh run is needed because the failed one has its start flag at -1.
  OdasslRun s = decayRun();
  ASSERT_EQ(callOdassl(false, p, s, 1.0), 0);
  EXPECT_EQ(s.idid, -11);
}

TEST(Odassl, DifferenceColumnRetriesWithReversedFifthIncrement) {
  DaeContext rc;
  std::vector<double> increments;
  Dae p = decay();
  // The flag in the context tells the residual whether it is being called for a difference column
  // or for an ordinary evaluation.
  int* inJacobian = &rc.basicI[kBasicIInJacobian];
  double base = 0.0;
  p.res = [&](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    if (*inJacobian == 0) {
      // The latest ordinary evaluation supplies the unperturbed y, so the difference taken below
      // is the increment of the column.
      base = y[0];
      return 0;
    }
    increments.push_back(y[0] - base);
    // Only difference evaluations fail, and only after 0.2; ordinary ones succeed throughout, so
    // the integration ends because of the matrix.
    return t > 0.2 ? -1 : 0;
  };
  OdasslRun r = decayRun();
  ASSERT_EQ(callOdassl(false, p, r, 1.0), 0);
  EXPECT_LT(r.idid, 0);
  ASSERT_GE(increments.size(), 4u);
  // The last failing column: four attempts, three messages.
  const size_t first = increments.size() - 4;
  // Successful columns add one entry each, so only the last four are compared. An increment d is
  // followed by -d/5, d/25 and -d/125.
  for (size_t i = first + 1; i < first + 4; ++i)
    EXPECT_NEAR(increments[i], -increments[i - 1] / 5.0, 1e-6 * fabs(increments[i - 1])) << i;
  EXPECT_GE(rc.messages.size(), 3u);
  // Each column that is given up leaves three messages: the fourth failure ends the attempts
  // without one.
  EXPECT_EQ(rc.messages.size() % 3, 0u);
  for (const std::string& m : rc.messages) EXPECT_EQ(m, "Failed to evaluate model for ODE-Jacobian");
  // The flag must be cleared on the failing path too, or later ordinary evaluations would be taken
  // for difference ones.
  EXPECT_EQ(rc.basicI[kBasicIInJacobian], 0);
}

// F = 0: every iteration matrix is singular.
Dae singular() {
  Dae p;
  p.n = p.nx = 1;
  p.res = [](double, const double*, const double*, double* d) {
    // The residual depends on neither y nor yp, so both parts of the iteration matrix are zero
    // whatever the step size.
    d[0] = 0.0;
    return 0;
  };
  return p;
}

TEST(Odassl, SingularMatricesCountAcrossCallsUntilANewIntegration) {
  DaeContext rc;
  rc.ctx.ftype = 1;
  Dae p = singular();
  OdasslRun r = decayRun();
  ASSERT_EQ(callOdassl(false, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -8);
  EXPECT_EQ(r.cnt[kCntJacobians], 3);
  EXPECT_EQ(rc.ctx.odasslSingularCount, 3);
  // The next call goes on counting: one more singular matrix ends it.
  r.info[kInfoStart] = 1;
  ASSERT_EQ(callOdassl(false, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -8);
  EXPECT_EQ(r.cnt[kCntJacobians], 4);
  // A new integration starts from zero, and a regular matrix clears it.
  Dae q = decay();
  OdasslRun s = decayRun();
  ASSERT_EQ(callOdassl(false, q, s, 1.0), 0);
  EXPECT_EQ(s.idid, 3);
  EXPECT_EQ(rc.ctx.odasslSingularCount, 0);
  // A leftover count of 5 stands for an earlier integration. If the start did not clear it, the
  // first singular matrix would already end the run, and the counter below would show 1 in place
  // of 3.
  rc.ctx.odasslSingularCount = 5;
  OdasslRun u = decayRun();
  ASSERT_EQ(callOdassl(false, p, u, 1.0), 0);
  EXPECT_EQ(u.idid, -8);
  EXPECT_EQ(u.cnt[kCntJacobians], 3);
}

TEST(Odassl, VanishingConstraintGradientWithRowScalingIsSingular) {
  DaeContext rc;
  Dae p;
  p.n = 2;
  p.nx = 1;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    // The constraint row has no dependence on y, so its matrix row is zero and offers nothing to
    // scale by. The outcome must be the singular answer -8, not a division by zero that spreads
    // through the solution.
    d[1] = 0.0;
    return 0;
  };
  OdasslRun r(2, 1, 1e-6);
  r.y[0] = 1.0, r.yp[0] = -1.0;
  r.info[11] = 1;
  r.cnt[kCntMl] = 1;
  r.cnt[kCntMu] = 2;
  ASSERT_EQ(callOdassl(false, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, -8);
  // A regular constraint row scaled the same way integrates.
  p.res = [](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    // The constraint agrees with the solution exp(-t) of the first row, so two equations for one
    // unknown are compatible.
    d[1] = 1e-6 * (y[0] - exp(-t));
    return 0;
  };
  OdasslRun s(2, 1, 1e-6);
  s.y[0] = 1.0, s.yp[0] = -1.0;
  s.info[11] = 1;
  s.cnt[kCntMl] = 1;
  s.cnt[kCntMu] = 1;
  ASSERT_EQ(callOdassl(false, p, s, 1.0), 0);
  EXPECT_EQ(s.idid, 3);
  EXPECT_NEAR(s.y[0], exp(-1.0), 1e-5);
}

TEST(Odassl, StepEventQueryReturnsAtTheStep) {
  DaeContext rc;
  Dae p = decay();
  p.wantsStepEvent = [](double t) { return t > 0.1; };
  OdasslRun r = decayRun();
  r.info[kInfoStepEvents] = 1;
  ASSERT_EQ(callOdassl(false, p, r, 1.0), 0);
  EXPECT_EQ(r.idid, 5);
  EXPECT_GT(r.t, 0.1);
  // The return is at the end of the step that met the query, with no interpolation back to 0.1.
  EXPECT_EQ(r.t, r.par[kParTcur]);
  EXPECT_NEAR(r.y[0], exp(-r.t), 1e-5);
}

// The block elimination on random regular A1 and full-rank A2, built by
// the difference matrix of a linear residual.
TEST(Odassl, BlockEliminationMeetsConstraintRowsExactly) {
  DaeContext rc;
  rc.ctx.ftype = 0;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int ny : {1, 4, 6}) {
    for (int m : {0, 1, 2, 3}) {
      // More constraint rows than unknowns could not have full rank, and A2 x = d2 would in
      // general have no solution.
      if (m > ny) continue;
      const int neq = ny + m;
      std::vector<double> a(neq * ny);
      // The 3 on the diagonal falls within A1 and keeps it well away from singular; the rows of A2
      // stay purely random.
      for (int i = 0; i < neq; ++i)
        for (int j = 0; j < ny; ++j) a[i * ny + j] = u(gen) + (i == j ? 3.0 : 0.0);
      Dae p;
      p.n = neq, p.nx = ny;
      p.res = [&](double, const double* y, const double*, double* d) {
        for (int i = 0; i < neq; ++i) {
          d[i] = 0.0;
          // The residual is A y without yp, and cj is 0 below, so the difference matrix is A
          // itself up to rounding.
          for (int j = 0; j < ny; ++j) d[i] += a[i * ny + j] * y[j];
        }
        return 0;
      };
      std::vector<double> y(ny), yp(ny, 0.0), wt(ny, 1.0), delta(neq), wm(neq * (neq + 2)), dvec(neq);
      for (double& v : y) v = u(gen);
      std::vector<int> ipvt(neq);
      int triple[3] = {}, ires = 0, ier = 0, rowscale = 0, first = 1, last = 1, ipar = 0;
      double x = 0.0, cj = 0.0, h = 0.1, uround = 1e-14;
      // The difference columns are measured against delta, so it must hold the residual at this
      // same y before the matrix is built. The problem object travels through the real parameter
      // argument by a cast.
      dtest::daeResidual(triple, &x, y.data(), yp.data(), delta.data(), &ires, reinterpret_cast<double*>(&p), &ipar);
      int n = neq, nyv = ny;
      ASSERT_EQ(rpdac4_(&n, &nyv, &x, y.data(), yp.data(), delta.data(), &cj, &h, wt.data(), &uround, triple,
                        dtest::daeResidual, &rowscale, &first, &last, wm.data(), ipvt.data(), &ier, &ires,
                        reinterpret_cast<double*>(&p), &ipar),
                0);
      ASSERT_EQ(ier, 0);
      for (double& v : dvec) v = u(gen);
      // The solve overwrites the right side with the solution; dvec is kept for the checks.
      std::vector<double> xs = dvec;
      odasslSolve(neq, ny, wm.data(), ipvt.data(), xs.data());
      // A2 x = d2.
      for (int i = ny; i < neq; ++i) {
        double s = 0.0;
        for (int j = 0; j < ny; ++j) s += a[i * ny + j] * xs[j];
        EXPECT_NEAR(s, dvec[i], 1e-8) << ny << " " << m;
      }
      // r = A1 x - d1 lies in the range of A2': its least-squares
      // remainder against A2' vanishes.
      std::vector<double> r(ny);
      for (int i = 0; i < ny; ++i) {
        double s = 0.0;
        for (int j = 0; j < ny; ++j) s += a[i * ny + j] * xs[j];
        r[i] = s - dvec[i];
      }
      if (m == 0) {
        // Without constraint rows the elimination is a plain square solve, and r itself must
        // vanish.
        for (int i = 0; i < ny; ++i) EXPECT_NEAR(r[i], 0.0, 1e-8);
        continue;
      }
      std::vector<double> g(m * m), b(m);
      // The normal equations of the fit are (A2 A2') c = A2 r, with G stored by columns for the
      // factorization. Full rank of A2 makes G regular.
      for (int k = 0; k < m; ++k) {
        b[k] = 0.0;
        for (int j = 0; j < ny; ++j) b[k] += a[(ny + k) * ny + j] * r[j];
        for (int l = 0; l < m; ++l) {
          double s = 0.0;
          for (int j = 0; j < ny; ++j) s += a[(ny + k) * ny + j] * a[(ny + l) * ny + j];
          g[l * m + k] = s;
        }
      }
      std::vector<int> gp(m);
      int mm = m, info = 0, job = 0;
      dgefa_(g.data(), &mm, &mm, gp.data(), &info);
      ASSERT_EQ(info, 0);
      // The solution replaces b, which then holds the multipliers. Subtracting A2' b from r must
      // leave zero: together with A2 x = d2 this confirms the whole block system.
      dgesl_(g.data(), &mm, &mm, gp.data(), b.data(), &job);
      for (int j = 0; j < ny; ++j) {
        double s = r[j];
        for (int k = 0; k < m; ++k) s -= a[(ny + k) * ny + j] * b[k];
        EXPECT_NEAR(s, 0.0, 1e-8) << ny << " " << m;
      }
    }
  }
}

}  // namespace
