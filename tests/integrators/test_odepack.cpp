// The multistep drivers: shared routines, the single-method driver's
// protocol and step control, switching, and root finding.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include "odepack_harness.h"

namespace {

using namespace itest;

// y'' = -y as a first-order system. Started from (1, 0), as the integrations below do, y[0] is cos
// t, and the tests compare against that.
Problem oscillator() {
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) { yp[0] = y[1], yp[1] = -y[0]; };
  return p;
}

// ---- Coefficients against exact rational arithmetic ----

struct Q {
  // A fraction kept in lowest terms with a positive denominator. The arithmetic forms products
  // before reducing them, hence the 128-bit integers.
  __int128 p = 0, q = 1;
  // Euclid's algorithm on absolute values. For a = 0 it returns |b|, so a zero such as 0/5 is
  // stored as 0/1 and cannot build up a large denominator.
  static __int128 gcd(__int128 a, __int128 b) {
    if (a < 0) a = -a;
    while (b != 0) {
      const __int128 r = a % b;
      a = b;
      b = r < 0 ? -r : r;
    }
    return a;
  }
  Q(__int128 a = 0, __int128 b = 1) : p(a), q(b) {
    // The sign moves to the numerator before the reduction: Q(2, -4) becomes -2/4 and then -1/2.
    if (q < 0) p = -p, q = -q;
    const __int128 g = gcd(p, q);
    if (g > 1) p /= g, q /= g;
  }
  Q operator+(const Q& o) const { return Q(p * o.q + o.p * q, q * o.q); }
  Q operator-(const Q& o) const { return Q(p * o.q - o.p * q, q * o.q); }
  Q operator*(const Q& o) const { return Q(p * o.p, q * o.q); }
  Q operator/(const Q& o) const { return Q(p * o.q, q * o.p); }
  double value() const { return (double)p / (double)q; }
};

// The same construction as the method's: products (x+1)...(x+k) and
// their integrals over [-1, 0], exactly.
void exactTables(int meth, Q elco[12][13], Q tesco[12][3]) {
  // pc[i] is the coefficient of x^i. The polynomial grows by one factor per order, so the orders
  // have to be built in increasing sequence.
  Q pc[14];
  if (meth == 1) {
    // Order 1 is written by hand because the loop starts at 2. The missing tesco[0][2] is filled
    // by the pass for q = 2, and tesco[11][2] stays zero because no pass for order 13 follows.
    elco[0][0] = Q(1), elco[0][1] = Q(1);
    tesco[0][0] = Q(0), tesco[0][1] = Q(2), tesco[1][0] = Q(1), tesco[11][2] = Q(0);
    pc[0] = Q(1);
    Q rqfac(1);
    for (int q = 2; q <= 12; ++q) {
      // Here rq1fac is 1/(q-1)! and, after the next line, rqfac is 1/q!.
      const Q rq1fac = rqfac;
      rqfac = rqfac / Q(q);
      pc[q - 1] = Q(0);
      // Multiplies the polynomial in place by (x + q - 1). The index runs downwards because pc[i -
      // 2] must still hold its value from the lower order. For q = 2, {1, 0} becomes {1, 1}, that
      // is x + 1.
      for (int i = q; i >= 2; --i) pc[i - 1] = pc[i - 2] + Q(q - 1) * pc[i - 1];
      pc[0] = Q(q - 1) * pc[0];
      // pint becomes the integral of the polynomial over [-1, 0] and xpin minus the integral of x
      // times it. For q = 2 with x + 1, pint = 1 - 1/2 = 1/2 and xpin = 1/2 - 1/3 = 1/6.
      Q pint = pc[0], xpin = pc[0] / Q(2);
      int sign = 1;
      for (int i = 2; i <= q; ++i) {
        sign = -sign;
        pint = pint + Q(sign) * pc[i - 1] / Q(i);
        xpin = xpin + Q(sign) * pc[i - 1] / Q(i + 1);
      }
      elco[q - 1][0] = pint * rq1fac;
      elco[q - 1][1] = Q(1);
      for (int i = 2; i <= q; ++i) elco[q - 1][i] = rq1fac * pc[i - 1] / Q(i);
      // For q = 2 this is 1 / (1/2 * 1/6) = 12. The same number serves three orders: it goes to
      // the middle entry of order q, to the last entry of order q - 1 and, scaled, to the first
      // entry of order q + 1.
      const Q ragq = Q(1) / (rqfac * xpin);
      tesco[q - 1][1] = ragq;
      // The table has twelve rows, so order 12 has no next row to write. For q = 2 the value is 12
      // * (1/2) / 3 = 2.
      if (q < 12) tesco[q][0] = ragq * rqfac / Q(q + 1);
      tesco[q - 2][2] = ragq;
    }
    return;
  }
  // The BDF polynomial of order q has one factor more than the Adams one, (x+1)...(x+q), and is
  // divided by its coefficient of x. For q = 2, x^2 + 3x + 2 gives the row 2/3, 1, 1/3.
  pc[0] = Q(1);
  Q rq1fac(1);
  for (int q = 1; q <= 5; ++q) {
    pc[q] = Q(0);
    for (int i = q + 1; i >= 2; --i) pc[i - 1] = pc[i - 2] + Q(q) * pc[i - 1];
    pc[0] = Q(q) * pc[0];
    for (int i = 1; i <= q + 1; ++i) elco[q - 1][i - 1] = pc[i - 1] / pc[1];
    // At this point rq1fac is still 1/(q-1)!; it is divided by q at the end of the pass, ready for
    // the next order.
    tesco[q - 1][0] = rq1fac;
    // For q = 2 the two entries are 3 / (2/3) = 4.5 and 4 / (2/3) = 6.
    tesco[q - 1][1] = Q(q + 1) / elco[q - 1][0];
    tesco[q - 1][2] = Q(q + 2) / elco[q - 1][0];
    rq1fac = rq1fac / Q(q);
  }
}

TEST(OdepackCommon, CoefficientTablesMatchTheExactConstruction) {
  for (int meth = 1; meth <= 2; ++meth) {
    // The tables are passed as flat storage: one order occupies 13 consecutive words of elco and 3
    // of tesco, which is what makes the [order - 1][index] access below right.
    double elco[12][13] = {}, tesco[12][3] = {};
    int m = meth;
    rpdoz4_(&m, &elco[0][0], &tesco[0][0]);
    Q eq[12][13], tq[12][3];
    exactTables(meth, eq, tq);
    // exactTables leaves the BDF rows above order 5 at zero, so they are not compared.
    const int top = meth == 1 ? 12 : 5;
    for (int q = 1; q <= top; ++q) {
      for (int i = 0; i <= q; ++i)
        EXPECT_NEAR(elco[q - 1][i], eq[q - 1][i].value(), 1e-14 * fabs(eq[q - 1][i].value())) << meth << q << i;
      // The tolerance is relative, so where the exact value is zero, as in tesco[0][0] and
      // tesco[11][2] of Adams, the routine has to deliver exactly zero.
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(tesco[q - 1][k], tq[q - 1][k].value(), 1e-13 * fabs(tq[q - 1][k].value())) << meth << q << k;
    }
  }
  // Known values: the BDF l0 of order 2 is 2/3, the Adams one of order 2 is 1/2.
  double elco[12][13] = {}, tesco[12][3] = {};
  int m = 2;
  rpdoz4_(&m, &elco[0][0], &tesco[0][0]);
  EXPECT_DOUBLE_EQ(elco[1][0], 2.0 / 3.0);
  m = 1;
  rpdoz4_(&m, &elco[0][0], &tesco[0][0]);
  EXPECT_DOUBLE_EQ(elco[1][0], 0.5);
}

// A history of order 3 at TN = 1 with H = HU = 0.1.
struct HistoryFixture : ::testing::Test {
  MultistepContext mc;
  // Stored by columns with two components in each. Column j holds H^j / j! times the j-th
  // derivative, so component 0 has the history 1.0, 0.1, 0.03, 0.004 and component 1 has 2.0,
  // -0.2, 0.05, -0.006.
  double yh[2 * 4] = {1.0, 2.0, 0.1, -0.2, 0.03, 0.05, 0.004, -0.006};
  int nyh = 2;
  void SetUp() override {
    OdepackState& s = mc.state;
    // rpdoz3_ gets the history as an argument but not the order, the time or the step sizes. These
    // have to be in the context's state before it is called.
    s.n = 2, s.nq = 3, s.tn = 1.0, s.h = 0.1, s.hu = 0.1, s.uround = 1e-14;
  }
  // t and k are taken by value so that callers can pass literals although the routine wants
  // addresses.
  int at(double t, int k, double* dky) { return rpdoz3_(&t, &k, yh, &nyh, dky); }
};

TEST_F(HistoryFixture, InterpolationAtTheEndsAndDerivatives) {
  double d[2];
  // At T = TN the scaled distance s is 0, so the higher columns drop out and the first column must
  // come back bit for bit.
  ASSERT_EQ(at(1.0, 0, d), 0);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], 2.0);
  // K = NQ: 3! YH(., 4) / H^3.
  ASSERT_EQ(at(0.95, 3, d), 0);
  // The third derivative of a cubic is constant, so the choice of T does not matter: 24 for
  // component 0 and -36 for component 1.
  EXPECT_NEAR(d[0], 6 * 0.004 / 0.001, 1e-12);
  EXPECT_NEAR(d[1], 6 * -0.006 / 0.001, 1e-12);
  // The polynomial at s = -0.5 and its first derivative.
  ASSERT_EQ(at(0.95, 0, d), 0);
  // s = (0.95 - 1.0) / 0.1 = -0.5, which gives 0.957 for the value. The first derivative below is
  // 0.073 / 0.1 = 0.73; the division by H turns d/ds into d/dt.
  EXPECT_NEAR(d[0], 1.0 - 0.5 * 0.1 + 0.25 * 0.03 - 0.125 * 0.004, 1e-15);
  ASSERT_EQ(at(0.95, 1, d), 0);
  EXPECT_NEAR(d[0], (0.1 - 2 * 0.5 * 0.03 + 3 * 0.25 * 0.004) / 0.1, 1e-13);
  EXPECT_TRUE(mc.errors.empty());
}

TEST_F(HistoryFixture, TheIntervalIsWidenedAtBothEnds) {
  // The slack is 100 UROUND (|TN| + |HU|) = 1.1e-12. Half of it beyond either end is accepted,
  // twice of it is refused.
  const double e = 100 * 1e-14 * (1.0 + 0.1);
  double d[2];
  EXPECT_EQ(at(1.0 + e / 2, 0, d), 0);
  EXPECT_EQ(at(0.9 - e / 2, 0, d), 0);
  EXPECT_TRUE(mc.errors.empty());
  EXPECT_EQ(at(1.0 + 2 * e, 0, d), 1);
  ASSERT_EQ(mc.lastText(), 49);
  EXPECT_EQ(mc.errors.back().routine, "RPDOZ3");
  ASSERT_EQ(mc.errors.back().reals.size(), 3u);
  EXPECT_EQ(mc.errors.back().reals[0], 1.0 + 2 * e);
  // The message carries the requested T, then the left end with the slack already subtracted, then
  // TN without any slack.
  EXPECT_EQ(mc.errors.back().reals[1], 1.0 - 0.1 - e);
  EXPECT_EQ(mc.errors.back().reals[2], 1.0);
  // With NQ = 3 the valid K run from 0 to 3; these are the nearest values outside on both sides.
  for (int k : {-1, 4}) {
    EXPECT_EQ(at(1.0, k, d), 1);
    ASSERT_EQ(mc.lastText(), 48);
    EXPECT_EQ(mc.errors.back().ints, std::vector<int>{k});
  }
  // Before the first step only within 100 UROUND |TN| of TN.
  mc.state.hu = 0.0;
  // With HU = 0 the slack is 100 * 1e-14 * 1.0 = 1e-12, and the interval has shrunk to TN itself.
  EXPECT_EQ(at(1.0 + 0.5e-12, 0, d), 0);
  EXPECT_EQ(at(1.0 - 0.5e-12, 0, d), 0);
  EXPECT_EQ(at(1.0 - 2e-12, 0, d), 1);
}

TEST(OdepackCommon, WeightsAndNorms) {
  double rtol[3] = {0.1, 0.2, 0.3}, atol[3] = {1.0, 2.0, 3.0}, y[3] = {-10.0, 10.0, 10.0}, w[3];
  int n = 3;
  for (int itol : {1, 2, 3, 4}) {
    rpdoz6_(&n, &itol, rtol, atol, y, w);
    for (int i = 0; i < 3; ++i) {
      // ITOL 2 and 4 read ATOL per component, 3 and 4 read RTOL per component; otherwise the first
      // element serves all components. y[0] is negative to show that |y| is used: for ITOL 1 its
      // weight is 0.1 * 10 + 1 = 2.
      const double r = itol >= 3 ? rtol[i] : rtol[0], a = itol == 2 || itol == 4 ? atol[i] : atol[0];
      EXPECT_EQ(w[i], r * 10.0 + a) << itol << i;
    }
  }
  double zero[3] = {0, 0, 0}, ones[3] = {1, 1, 1}, v[3] = {3.0, -4.0, 1.0}, wt[3] = {1.0, 0.5, 2.0};
  EXPECT_EQ(rpdob8_(&n, zero, ones), 0.0);
  // The weights multiply: the products are 3, -2 and 2. The root mean square is therefore sqrt(17
  // / 3), and the largest magnitude, tested next, is 3.
  EXPECT_DOUBLE_EQ(rpdob8_(&n, v, wt), sqrt((9.0 + 4.0 + 4.0) / 3));
  EXPECT_EQ(rpdoc3_(&n, v, wt), 3.0);
  int none = 0;
  EXPECT_EQ(rpdoc3_(&none, v, wt), 0.0);
  // Full and band norms agree on a tridiagonal matrix.
  double a[9] = {1, -2, 0, 3, 4, 5, 0, -6, 7};  // column-major
  const double full = rpdoc7_(&n, a, wt);
  double row[3];
  for (int i = 0; i < 3; ++i) {
    row[i] = 0;
    // The matrix norm that fits the weighted maximum norm: column j is divided by its weight, row
    // i multiplied by its own. The three rows give 7, 6.5 and 27, so the last row decides.
    for (int j = 0; j < 3; ++j) row[i] += fabs(a[i + 3 * j]) / wt[j];
    row[i] *= wt[i];
  }
  EXPECT_DOUBLE_EQ(full, fmax(row[0], fmax(row[1], row[2])));
  int ml = 1, mu = 1, nra = 3;
  // One column of the band holds the superdiagonal, diagonal and subdiagonal entries of that
  // matrix column. The first and last words lie outside the matrix, which is why NRA = ML + MU + 1
  // = 3 rows are enough.
  double band[9] = {0, 1, -2, 3, 4, 5, -6, 7, 0};  // A(i,j) at (i - j + 2, j)
  EXPECT_DOUBLE_EQ(rpdoc8_(&n, band, &nra, &ml, &mu, wt), full);
}

TEST(OdepackCommon, DiagonalSolve) {
  MultistepContext mc;
  OdepackState& s = mc.state;
  s.n = 2, s.miter = 3, s.h = 0.5, s.el0 = 1.0;
  // wm[1] is the product H l0 for which the inverse diagonal from wm[2] on was formed. It equals
  // 0.5 * 1.0 here, so the solve is a plain multiplication by 2 and 4.
  double wm[4] = {0.0, 0.5, 2.0, 4.0}, x[2] = {1.0, 1.0};
  int iwm[22] = {};
  rpdoz5_(wm, iwm, x, nullptr);
  EXPECT_EQ(s.iersl, 0);
  EXPECT_EQ(x[0], 2.0);
  EXPECT_EQ(x[1], 4.0);
  EXPECT_EQ(wm[2], 2.0);  // not rescaled
  // H l0 doubled: each entry becomes 1/(1 - 2 (1 - 1/d)).
  wm[2] = 4.0, wm[3] = 0.5;
  s.h = 1.0;
  x[0] = x[1] = 1.0;
  rpdoz5_(wm, iwm, x, nullptr);
  EXPECT_EQ(s.iersl, 0);
  // The new product is stored with the rescaled diagonal. Without that, the next solve would apply
  // the same ratio a second time.
  EXPECT_EQ(wm[1], 1.0);
  // For d = 4 the denominator is 1 - 2 * (3/4) = -0.5, giving -2; for d = 0.5 it is 1 - 2 * (-1) =
  // 3, giving 1/3.
  EXPECT_DOUBLE_EQ(x[0], -2.0);
  EXPECT_DOUBLE_EQ(x[1], 1.0 / 3.0);
  // A zero denominator leaves X alone.
  double wz[3] = {0.0, 0.5, 2.0}, xz[1] = {5.0};
  s.n = 1, s.h = 1.0;
  rpdoz5_(wz, iwm, xz, nullptr);
  // The ratio is 2 and d is 2, so the denominator 1 - 2 * (1 - 1/2) vanishes exactly. The failure
  // shows in iersl, not in a return value.
  EXPECT_EQ(s.iersl, 1);
  EXPECT_EQ(xz[0], 5.0);
}

TEST(OdepackCommon, DiagonalIterationMatrix) {
  // y' = -lambda y: the diagonal approximation of P^-1 is 1/(1 + h l0 lambda).
  MultistepContext mc;
  OdepackState& s = mc.state;
  s.n = 2, s.miter = 3, s.h = 0.1, s.el0 = 1.0, s.uround = 1e-14, s.tn = 0.0;
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) { yp[0] = -10.0 * y[0], yp[1] = -1000.0 * y[1]; };
  double y[2] = {1.0, 2.0}, yh[4] = {1.0, 2.0, 0.0, 0.0}, savf[2], ftem[2], ewt[2] = {1e6, 1e6}, wm[4] = {};
  int iwm[22] = {}, neq = 2, nyh = 2, ipar = 0, triple[3] = {};
  // The routine takes f at the current y as an input, so savf has to be filled before the call.
  p.f(0.0, y, savf);
  ASSERT_EQ(rpdob7_(&neq, y, yh, &nyh, ewt, ftem, savf, wm, iwm, triple, rhsTrampoline, nullptr, asRpar(p), &ipar),
            0);
  EXPECT_EQ(s.ierpj, 0);
  EXPECT_EQ(s.nje, 1);
  EXPECT_EQ(wm[1], 0.1);
  // The expected entries are 1/2 and 1/101. With a diagonal linear right-hand side the
  // approximation has no error beyond rounding.
  EXPECT_NEAR(wm[2], 1.0 / (1.0 + 0.1 * 10.0), 1e-12);
  EXPECT_NEAR(wm[3], 1.0 / (1.0 + 0.1 * 1000.0), 1e-12);
  double x[2] = {1.0, 1.0};
  rpdoz5_(wm, iwm, x, nullptr);
  // H l0 still equals wm[1], so no rescaling takes place and a vector of ones returns the diagonal
  // itself.
  EXPECT_EQ(x[0], wm[2]);
  EXPECT_EQ(x[1], wm[3]);
  // The switching driver's matrix routine does nothing for MITER 3.
  const int before = s.nfe;
  ASSERT_EQ(rpdoc6_(&neq, y, yh, &nyh, ewt, ftem, savf, wm, iwm, triple, rhsTrampoline, nullptr, asRpar(p), &ipar),
            0);
  // An unchanged evaluation count shows that rpdoc6_ did not call the right-hand side.
  EXPECT_EQ(s.nfe, before);
}

// ---- The single-method driver ----

MultistepRun adams(int n, double tol) { return lsodeRun(n, tol, 0, 12); }

TEST(Lsode, MethodsSolveTheOscillator) {
  struct Case {
    // These go into the stiff-variant, iteration and user-Jacobian switches. The iteration switch
    // reverses the variant's default: nonstiff with 0 and stiff with 1 run without a Jacobian, the
    // other two pairings with one.
    int stiff, other, user;
    // The iteration these switches should lead to. It sizes the work arrays and decides below
    // which counters must move: 1 is a user Jacobian, 2 a difference one, 0 none.
    int miter;
  };
  for (const Case& k : {Case{0, 0, 0, 0}, Case{0, 1, 0, 2}, Case{0, 1, 1, 1}, Case{1, 0, 0, 2}, Case{1, 0, 1, 1},
                        Case{1, 1, 0, 0}}) {
    MultistepContext mc;
    Problem p = oscillator();
    if (k.user)
      p.jacobian = [](double, const double*, double* pd, int ld) {
        // pd is stored by columns with leading dimension ld, so pd[1] is the derivative of yp[1]
        // by y[0], and pd[ld] that of yp[0] by y[1].
        pd[0] = 0, pd[1] = -1, pd[ld] = 1, pd[ld + 1] = 0;
      };
    MultistepRun r = lsodeRun(2, 1e-8, k.miter, k.stiff ? 5 : 12);
    r.info[kInfoStiffVariant] = k.stiff, r.info[kInfoIteration] = k.other, r.info[kInfoUserJacobian] = k.user;
    r.y = {1.0, 0.0};
    // The ten calls share one run: from the second on they continue the integration from the
    // history left in the work arrays.
    for (int i = 1; i <= 10; ++i) {
      ASSERT_EQ(callLsode(p, r, i), 0);
      ASSERT_EQ(r.idid, kIdidInterpolated);
      EXPECT_EQ(r.t, i);
      // The bound is far above the tolerance of 1e-8 because the tolerance limits the error of
      // single steps, and those errors add up over ten units of time.
      EXPECT_NEAR(r.y[0], cos(i), 2e-5) << k.stiff << k.other << k.user;
    }
    // The base evaluation of a difference Jacobian is not counted.
    EXPECT_EQ(r.cnt[kCntEvaluations] + (k.miter == 2 ? r.cnt[kCntJacobians] : 0), p.evaluations);
    EXPECT_EQ(r.cnt[kCntJacobians] > 0, k.miter != 0);
    // The user's Jacobian must be called exactly as often as the driver counts, and not at all
    // when the iteration needs no matrix.
    EXPECT_EQ(p.jacobianCalls, k.user && k.miter ? r.cnt[kCntJacobians] : 0);
    EXPECT_LE(r.cnt[kCntOrderUsed], k.stiff ? 5 : 12);
    EXPECT_GT(r.par[kParTcur], 9.99);
    EXPECT_TRUE(mc.errors.empty());
  }
}

TEST(Lsode, FirstCallsWithToutEqualToT) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = adams(2, 1e-6);
  r.y = {1.0, 0.0};
  // An arbitrary marker: finding it again after the call proves that IDID was not written.
  r.idid = 77;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(callLsode(p, r, 0.0), 0);
    EXPECT_EQ(r.idid, 77);
    EXPECT_EQ(r.info[kInfoStart], 0);
  }
  EXPECT_EQ(p.evaluations, 0);
  // Four such calls pass without effect and the fifth is refused, which stops a caller that would
  // otherwise loop for ever without advancing.
  EXPECT_EQ(callLsode(p, r, 0.0), 1);
  EXPECT_EQ(mc.lastText(), 24);
  EXPECT_EQ(mc.errors.back().reals, std::vector<double>{0.0});
  EXPECT_EQ(r.info[kInfoStart], -1);
}

TEST(Lsode, InputErrorsWithTheirNumbersAndValues) {
  struct Case {
    const char* what;
    // Spoils one input of an otherwise valid call. The system size is separate because the driver
    // takes it as its own argument.
    std::function<void(MultistepRun&, int& n)> set;
    int text;
    // The values the message must carry. For "h0" they are TOUT and T, not the step; for "tstop"
    // TSTOP and TOUT; for "weight" the zero weight, with the component, counted from 1, among the
    // integers.
    std::vector<double> reals;
    std::vector<int> ints;
  };
  // The length cases are one word short, so they pin the requirement exactly: 20 + 16 * 2 = 52
  // real words for Adams of order 12, and 20 + 2 = 22 integer words once a matrix is used.
  const std::vector<Case> cases = {
      {"refused", [](MultistepRun& r, int&) { r.info[kInfoStart] = -1; }, 21, {}, {}},
      {"switch", [](MultistepRun& r, int&) { r.info[kInfoStepEvents] = 2; }, 1, {}, {}},
      {"switch 17", [](MultistepRun& r, int&) { r.info[kInfoIteration] = -1; }, 1, {}, {}},
      {"neq", [](MultistepRun&, int& n) { n = 0; }, 2, {}, {0}},
      {"maxord", [](MultistepRun& r, int&) { r.info[kInfoMaxordGiven] = 1, r.cnt[kCntMaxord] = -1; }, 3, {}, {-1}},
      {"ml", [](MultistepRun& r, int&) { r.info[kInfoIteration] = 1, r.info[kInfoBanded] = 1, r.cnt[kCntMl] = 2; },
       16, {}, {2}},
      {"mu", [](MultistepRun& r, int&) { r.info[kInfoIteration] = 1, r.info[kInfoBanded] = 1, r.cnt[kCntMu] = -1; },
       17, {}, {-1}},
      {"h0", [](MultistepRun& r, int&) { r.info[kInfoH0Given] = 1, r.par[kParH0] = -0.1; }, 11, {1.0, 0.0}, {}},
      {"hmax", [](MultistepRun& r, int&) { r.info[kInfoHmaxGiven] = 1, r.par[kParHmax] = -1.0; }, 10, {-1.0}, {}},
      {"hmin", [](MultistepRun& r, int&) { r.info[kInfoHminGiven] = 1, r.par[kParHmin] = -1.0; }, 42, {-1.0}, {}},
      {"lrw", [](MultistepRun& r, int&) { r.rw.resize(r.rw.size() - 1); }, 4, {}, {20 + 16 * 2, 20 + 16 * 2 - 1}},
      {"liw", [](MultistepRun& r, int&) { r.info[kInfoIteration] = 1, r.iw.resize(21); }, 5, {}, {22, 21}},
      {"rtol", [](MultistepRun& r, int&) { r.rtol[1] = -1e-6; }, 6, {}, {}},
      {"atol", [](MultistepRun& r, int&) { r.atol[1] = -1e-6; }, 7, {}, {}},
      {"tstop", [](MultistepRun& r, int&) { r.info[kInfoUseTstop] = 1, r.par[kParTstop] = 0.5; }, 9, {0.5, 1.0}, {}},
      {"close", [](MultistepRun& r, int&) { r.t = 1.0; }, 14, {1.0 + 1e-14, 1.0}, {}},
      {"weight", [](MultistepRun& r, int&) { r.rtol = {0, 0}, r.atol = {1e-6, 0}; }, 43, {0.0}, {2}},
  };
  for (const Case& k : cases) {
    MultistepContext mc;
    Problem p = oscillator();
    MultistepRun r = lsodeRun(2, 1e-6, 0, 12);
    // These cases switch the Jacobian iteration on, so their work arrays are sized for MITER 2.
    if (std::string(k.what) == "liw" || std::string(k.what) == "ml" || std::string(k.what) == "mu")
      r = lsodeRun(2, 1e-6, 2, 12);
    r.y = {1.0, 0.0};
    int n = 2;
    k.set(r, n);
    // TOUT differs from T by 1e-14 here, too little to choose a first step from.
    const double tout = std::string(k.what) == "close" ? 1.0 + 1e-14 : 1.0;
    int lrw = (int)r.rw.size(), liw = (int)r.iw.size(), ipar = 0;
    // rpdob1_ is called directly so that the altered size and the shortened arrays reach it; both
    // lengths are taken from the vectors after set has run.
    ASSERT_EQ(rpdob1_(rhsTrampoline, &n, &r.t, r.y.data(), (double*)&tout, r.info, r.rtol.data(), r.atol.data(),
                      r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, asRpar(p), &ipar, nullptr),
              1)
        << k.what;
    ASSERT_EQ(mc.lastText(), k.text) << k.what;
    EXPECT_EQ(mc.errors.back().reals, k.reals) << k.what;
    EXPECT_EQ(mc.errors.back().ints, k.ints) << k.what;
    EXPECT_EQ(mc.failingRoutines.back(), "RPDOB1");
    // A refused call leaves the start word at -1. That is the state the "refused" case begins
    // with, so calling again without resetting it gives message 21.
    EXPECT_EQ(r.info[kInfoStart], -1);
  }
}

TEST(Lsode, TheFifthConsecutiveInputErrorReportsTwentyTwo) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = adams(2, 1e-6);
  r.y = {1.0, 0.0};
  for (int i = 1; i <= 6; ++i) {
    // The start word must be reset in every round; otherwise the refusal of the previous round
    // would be reported instead of the bad tolerance.
    r.info[kInfoStart] = 0;
    r.rtol[0] = -1.0;
    EXPECT_EQ(callLsode(p, r, 1.0), 1);
    EXPECT_EQ(mc.lastText(), i < 5 ? 6 : 22) << i;
  }
  // A return with results clears the count.
  r.info[kInfoStart] = 0;
  // This call succeeds, so the next bad tolerance is the first of a new series and reports 6 again
  // rather than 22.
  r.rtol[0] = 1e-6;
  EXPECT_EQ(callLsode(p, r, 1.0), 0);
  r.info[kInfoStart] = 0;
  r.rtol[0] = -1.0;
  EXPECT_EQ(callLsode(p, r, 2.0), 1);
  EXPECT_EQ(mc.lastText(), 6);
}

TEST(Lsode, ContinuationBeforeAnyStart) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = adams(2, 1e-6);
  // The run claims to continue, but no integration has taken place in this new context.
  r.info[kInfoStart] = 1;
  EXPECT_EQ(callLsode(p, r, 1.0), 1);
  EXPECT_EQ(mc.lastText(), 28);
}

TEST(Lsode, OneStepReturnsAndTheFirstStepSize) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = adams(2, 1e-6);
  r.y = {1.0, 0.0};
  // In this mode a call returns after one internal step, with T at the internal time rather than
  // interpolated to TOUT.
  r.info[kInfoOneStep] = 1;
  r.info[kInfoHmaxGiven] = 1;
  r.par[kParHmax] = 1e-3;
  ASSERT_EQ(callLsode(p, r, 0.5), 0);
  EXPECT_EQ(r.idid, kIdidStep);
  EXPECT_EQ(r.cnt[kCntSteps], 1);
  EXPECT_LE(r.par[kParHu], 1e-3);
  EXPECT_EQ(r.t, r.par[kParTcur]);
  for (int i = 2; i <= 5; ++i) {
    ASSERT_EQ(callLsode(p, r, 0.5), 0);
    EXPECT_EQ(r.idid, kIdidStep);
    EXPECT_EQ(r.cnt[kCntSteps], i);
    EXPECT_EQ(r.t, r.par[kParTcur]);
  }
  // Without HMAX the first step is bounded by TOUT - T.
  MultistepRun s = adams(2, 1e-2);
  s.y = {1.0, 0.0};
  s.t = 1.0;
  s.info[kInfoOneStep] = 1;
  ASSERT_EQ(callLsode(p, s, 1.0 + 1e-6), 0);
  EXPECT_EQ(s.idid, kIdidStep);
  // With a tolerance as loose as 1e-2 the distance to TOUT is what limits the step. The lower
  // bound shows that nearly the whole distance is taken.
  EXPECT_LE(s.par[kParHu], 1e-6);
  EXPECT_GT(s.par[kParHu], 0.99e-6);
}

TEST(Lsode, TstopIsReturnedExactly) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = adams(2, 1e-8);
  r.y = {1.0, 0.0};
  r.info[kInfoUseTstop] = 1;
  r.par[kParTstop] = 0.7;
  ASSERT_EQ(callLsode(p, r, 0.7), 0);
  // IDID depends on whether the last internal step ended at TSTOP or the result was interpolated.
  // T must be TSTOP exactly in both cases.
  EXPECT_TRUE(r.idid == kIdidTout || r.idid == kIdidInterpolated) << r.idid;
  EXPECT_EQ(r.t, 0.7);
  EXPECT_LE(r.par[kParTcur], 0.7 + 1e-12);
  EXPECT_NEAR(r.y[0], cos(0.7), 1e-7);
  // A continuation at TSTOP returns at once with IDID 2 and T = TSTOP.
  const int steps = r.cnt[kCntSteps];
  // TSTOP is moved to within rounding of the internal time, so there is nothing left to integrate;
  // the unchanged step count below confirms it.
  r.par[kParTstop] = r.par[kParTcur] + 1e-14;
  ASSERT_EQ(callLsode(p, r, r.par[kParTstop]), 0);
  EXPECT_EQ(r.idid, kIdidTout);
  EXPECT_EQ(r.t, r.par[kParTstop]);
  EXPECT_EQ(r.cnt[kCntSteps], steps);
  // TSTOP before TN is refused with 15.
  r.par[kParTstop] = 0.5;
  // The internal time has already reached about 0.7, so a TSTOP of 0.5 lies behind it.
  EXPECT_EQ(callLsode(p, r, 0.6), 1);
  EXPECT_EQ(mc.lastText(), 15);
}

TEST(Lsode, AcceptanceAtTheSmallestStep) {
  MultistepContext mc;
  Problem p;
  p.n = 1;
  p.f = [](double t, const double*, double* yp) { yp[0] = cos(50 * t); };
  MultistepRun r = adams(1, 1e-12);
  r.info[kInfoHminGiven] = 1;
  // A step of 0.02 advances the phase of cos(50 t) by a whole radian. The error test for 1e-12
  // cannot be met with that, so steps have to be accepted although they failed it.
  r.par[kParHmin] = 0.02;
  ASSERT_EQ(callLsode(p, r, 2.0), 0);
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_GT(r.cnt[kCntWord14], 0) << "failed tests accepted at HMIN are counted";
  // Without HMIN the same tolerance is met.
  MultistepRun s = adams(1, 1e-12);
  // A copy, so that the second run counts on its own Problem. The new MultistepRun starts from the
  // beginning although the context is shared.
  Problem q = p;
  ASSERT_EQ(callLsode(q, s, 2.0), 0);
  EXPECT_EQ(s.cnt[kCntWord14], 0);
}

// Index (from 1) of the first evaluation that repeats the time of the one
// before it: a corrector iteration.
int firstCorrectorEvaluation(const std::vector<double>& times) {
  // The search skips the first two evaluations, so a repeated start time is not taken for a
  // corrector iteration. For the times 0, 0.1, 0.1 the result is 3; 0 means that none was found.
  for (size_t i = 2; i < times.size(); ++i)
    if (times[i] == times[i - 1]) return (int)i + 1;
  return 0;
}

TEST(Lsode, FailedEvaluations) {
  // A run without failures finds the number of a corrector evaluation. An identical run reaches
  // the same point, so the failure can then be placed there by number.
  Problem probe = oscillator();
  {
    MultistepContext mc;
    MultistepRun r = adams(2, 1e-6);
    r.y = {1.0, 0.0};
    ASSERT_EQ(callLsode(probe, r, 1.0), 0);
  }
  const int k = firstCorrectorEvaluation(probe.times);
  // Also rules out the result 0, with which no corrector iteration would be tested.
  ASSERT_GT(k, 2);
  {
    // In the corrector: retried with the message.
    MultistepContext mc;
    Problem p = oscillator();
    p.failAtEvaluation = k;
    MultistepRun r = adams(2, 1e-6);
    r.y = {1.0, 0.0};
    ASSERT_EQ(callLsode(p, r, 1.0), 0);
    EXPECT_EQ(r.idid, kIdidInterpolated);
    ASSERT_EQ(mc.messages.size(), 1u);
    EXPECT_EQ(mc.messages[0], "Solver will attempt to handle this problem.\n");
    EXPECT_EQ(r.cnt[kCntEvaluations], p.evaluations - 1) << "the failed evaluation is not counted";
    EXPECT_NEAR(r.y[0], cos(1.0), 1e-5);
  }
  {
    // At the predicted point of the first step: the call ends with 1.
    MultistepContext mc;
    Problem p = oscillator();
    p.failAtEvaluation = 2;
    MultistepRun r = adams(2, 1e-6);
    r.y = {1.0, 0.0};
    // Nothing has been accepted yet to fall back on. The call fails with the start word at -1, but
    // without a numbered message.
    EXPECT_EQ(callLsode(p, r, 1.0), 1);
    EXPECT_EQ(r.info[kInfoStart], -1);
    EXPECT_TRUE(mc.errors.empty());
  }
}

TEST(Multistep, FailedEvaluationsInADifferenceJacobian) {
  // Index of the first evaluation made while the in-Jacobian word is set.
  static int basic[16];
  // Static, so that the right-hand side can record the word without capturing anything. It holds
  // one entry per evaluation of the current run.
  static std::vector<int> inJacobian;
  auto make = [] {
    Problem p = oscillator();
    p.f = [](double, const double* y, double* yp) {
      yp[0] = y[1], yp[1] = -y[0];
      inJacobian.push_back(basic[kBasicIInJacobian]);
    };
    return p;
  };
  auto run = [&](bool switching, int failAt, MultistepContext& mc) {
    // The context is pointed at the test's own array, which makes the integrator's in-Jacobian
    // word visible from inside the right-hand side.
    mc.ctx.basicI = basic;
    Problem p = make();
    p.failAtEvaluation = failAt;
    MultistepRun r = switching ? lsodarRun(2, 1e-6, 0) : lsodeRun(2, 1e-6, 2, 5);
    r.info[kInfoStiffVariant] = 1;
    r.y = {1.0, 0.0};
    // Cleared for each run, so that positions in the list agree with the evaluation numbers that
    // failAtEvaluation uses.
    inJacobian.clear();
    const int rc = switching ? callLsodar(p, r, 1.0, nullptr) : callLsode(p, r, 1.0);
    return std::make_pair(rc, r);
  };
  {
    MultistepContext mc;
    // The number 0 matches no evaluation, as they are counted from 1: this is the undisturbed run
    // that fills the list.
    run(false, 0, mc);
  }
  int first = 0;
  for (size_t i = 0; i < inJacobian.size(); ++i)
    if (inJacobian[i] == 1) {
      first = (int)i + 1;
      break;
    }
  ASSERT_GT(first, 0);
  {
    // The single-method driver retries the column with a fifth of the
    // increment in the other direction.
    MultistepContext mc;
    auto [rc, r] = run(false, first, mc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.idid, kIdidInterpolated);
    ASSERT_EQ(mc.messages.size(), 1u);
    EXPECT_EQ(mc.messages[0], "Failed to evaluate model for ODE-Jacobian");
    // The word must be back at 0 after a failure and retry inside the Jacobian as well; otherwise
    // later evaluations would pass for Jacobian ones.
    EXPECT_EQ(basic[kBasicIInJacobian], 0);
  }
}

TEST(Lsode, StepEvents) {
  MultistepContext mc;
  Problem p = oscillator();
  p.wantsStepEvent = [](double t, const double*) { return t > 0.3; };
  MultistepRun r = adams(2, 1e-6);
  r.y = {1.0, 0.0};
  r.info[kInfoStepEvents] = 1;
  ASSERT_EQ(callLsode(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidStepEvent);
  EXPECT_EQ(r.t, r.par[kParTcur]);
  EXPECT_GT(r.t, 0.3);
  // An event is an ordinary return: the start word is 1, so the next call may continue without a
  // restart.
  EXPECT_EQ(r.info[kInfoStart], 1);
  // The question is put once per completed step, including the one that stops the run.
  EXPECT_EQ(p.queries, r.cnt[kCntSteps]);
}

TEST(Lsode, TheStepBehindAnInterpolatedReturnIsOfferedNextCall) {
  MultistepContext mc;
  Problem p = oscillator();
  p.wantsStepEvent = [](double, const double*) { return false; };
  MultistepRun r = adams(2, 1e-4);
  r.y = {1.0, 0.0};
  r.info[kInfoStepEvents] = 1;
  ASSERT_EQ(callLsode(p, r, 0.05), 0);
  ASSERT_EQ(r.idid, kIdidInterpolated);
  ASSERT_GT(r.par[kParTcur], 0.05);
  const int steps = r.cnt[kCntSteps];
  // The last step reaches beyond TOUT. Offering it now would stop at a time later than the one
  // returned, so it is held back, and iw[2] remembers that.
  EXPECT_EQ(p.queries, steps - 1) << "the last step waits";
  EXPECT_EQ(r.iw[2], 1);
  // A second output inside the same step: still waiting.
  ASSERT_EQ(callLsode(p, r, 0.05 + (r.par[kParTcur] - 0.05) / 2), 0);
  EXPECT_EQ(p.queries, steps - 1);
  // Stepping on offers it first.
  p.wantsStepEvent = [](double, const double*) { return true; };
  // No new step is taken: the count stays the same, and the event is reported at the internal time
  // where the held step ended.
  ASSERT_EQ(callLsode(p, r, 1.0), 0);
  EXPECT_EQ(r.idid, kIdidStepEvent);
  EXPECT_EQ(r.cnt[kCntSteps], steps);
  EXPECT_EQ(r.t, r.par[kParTcur]);
}

TEST(Lsode, StepLimitAndTooSmallTolerances) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = adams(2, 1e-10);
  r.y = {1.0, 0.0};
  ASSERT_EQ(callLsode(p, r, 1000.0), 0);
  EXPECT_EQ(r.idid, kIdidTooManySteps);
  // A single call gives up after 500 steps and returns the point reached. The start word of -1
  // makes the caller decide before going on.
  EXPECT_EQ(r.cnt[kCntSteps], 500);
  EXPECT_EQ(r.t, r.par[kParTcur]);
  EXPECT_EQ(r.info[kInfoStart], -1);
  // UROUND times the RMS norm of Y above 1.
  MultistepRun s = adams(1, 0.0);
  Problem q;
  q.n = 1;
  q.f = [](double, const double*, double* yp) { yp[0] = 1.0; };
  s.atol = {1.0};
  s.y = {2e14};
  ASSERT_EQ(callLsode(q, s, 1.0), 0);
  EXPECT_EQ(s.idid, kIdidTolTooSmall);
  // The factor by which the tolerances have to be raised is left in rw[13] for the caller.
  EXPECT_DOUBLE_EQ(s.rw[13], 4.0);
}

TEST(Lsode, TimeDoesNotAdvanceWarnings) {
  MultistepContext mc;
  Problem p;
  p.n = 1;
  // The huge slope forces a first step so small that adding it to T = 1 leaves T unchanged. The
  // run still succeeds; the condition is a warning.
  p.f = [](double, const double*, double* yp) { yp[0] = 1e30; };
  MultistepRun r = adams(1, 1e-6);
  r.t = 1.0;
  ASSERT_EQ(callLsode(p, r, 2.0), 0);
  int warnings = 0, notices = 0;
  for (const ReportedError& e : mc.errors) {
    if (e.text == 36) {
      ++warnings;
      EXPECT_EQ(e.reals.size(), 2u);
    }
    if (e.text == 50) {
      ++notices;
      // After ten warnings one notice carrying that count follows, and further occurrences stay
      // silent.
      EXPECT_EQ(e.ints, std::vector<int>{10});
    }
  }
  EXPECT_EQ(warnings, 10);
  EXPECT_EQ(notices, 1);
}

TEST(Multistep, EvaluationsThatAreNotNumbersAreNeverAccepted) {
  for (int switching = 0; switching < 2; ++switching) {
    MultistepContext mc;
    Problem p;
    p.n = 2;
    p.f = [](double t, const double* y, double* yp) {
      yp[0] = y[1], yp[1] = -y[0];
      // The evaluation itself reports no failure, so the solver has to recognise the NaN in the
      // values.
      if (t > 0.3) yp[1] = NAN;
    };
    MultistepRun r = switching ? lsodarRun(2, 1e-6, 0) : adams(2, 1e-6);
    r.y = {1.0, 0.0};
    ASSERT_EQ(switching ? callLsodar(p, r, 1.0, nullptr) : callLsode(p, r, 1.0), 0);
    // It creeps up to 0.3 with ever smaller steps, never past it.
    EXPECT_LT(r.idid, 0);
    EXPECT_LE(r.t, 0.3 + 1e-9);
    EXPECT_TRUE(std::isfinite(r.y[0]) && std::isfinite(r.y[1]));
    EXPECT_TRUE(std::isfinite(r.par[kParH]) && r.par[kParH] > 0.0);
    EXPECT_NEAR(r.y[0], cos(r.t), 1e-5);
  }
  int n = 3;
  double v[3] = {1.0, NAN, 2.0}, w[3] = {1.0, 1.0, 1.0};
  // The NaN stands in the middle because a maximum formed by plain comparisons could skip it and
  // return 2, hiding the bad evaluation from the error tests.
  EXPECT_TRUE(std::isnan(rpdoc3_(&n, v, w)));
}

TEST(Lsodar, WorkLengthsInSixtyFourBits) {
  // 70000 squared wraps a 32-bit length.
  MultistepContext mc;
  Problem p;
  // The square is 4.9e9, above the 32-bit limit. The requirement is therefore reported as
  // INT32_MAX, and the 100 words given are refused before any use.
  p.n = 70000;
  p.f = [](double, const double*, double* yp) { yp[0] = 0; };
  MultistepRun r(70000, 1e-6, 100, 70020, 0);
  EXPECT_EQ(callLsodar(p, r, 1.0, nullptr), 1);
  ASSERT_EQ(mc.lastText(), 4);
  EXPECT_EQ(mc.errors.back().ints, (std::vector<int>{INT32_MAX, 100}));
}

// ---- The switching driver ----

TEST(Lsodar, WorkLengthsOfBothMethodsAreRequiredAtTheStart) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = lsodarRun(3, 1e-6, 1);
  p.n = 3;
  p.f = [](double, const double* y, double* yp) { yp[0] = y[1], yp[1] = -y[0], yp[2] = 0; };
  // Adams needs 3 + 20 + 16*3 = 71; BDF 3 + 22 + 9*3 + 9 = 61 plus the pad.
  const int need = 3 + 20 + 16 * 3;
  // One word short, so the test fixes the requirement exactly.
  r.rw.resize(need - 1);
  Crossings g;
  g.ng = 1;
  g.g = [](double, const double* y, double* gv) { gv[0] = y[0] + 2; };
  EXPECT_EQ(callLsodar(p, r, 1.0, &g), 1);
  ASSERT_EQ(mc.lastText(), 4);
  EXPECT_EQ(mc.errors.back().ints, (std::vector<int>{need, need - 1}));
  // Ten states: the BDF part is the longer one.
  MultistepContext mc2;
  Problem q;
  q.n = 10;
  q.f = [](double, const double*, double* yp) {
    for (int i = 0; i < 10; ++i) yp[i] = 0;
  };
  MultistepRun s = lsodarRun(10, 1e-6, 0);
  // This comes to 212 words against 20 + 16 * 10 = 180 for Adams. The square of the size makes BDF
  // the larger part as systems grow.
  const int bdf = 20 + 6 * 10 + 100 + 2 + 3 * 10;
  s.rw.resize(bdf - 1);
  EXPECT_EQ(callLsodar(q, s, 1.0, nullptr), 1);
  ASSERT_EQ(mc2.lastText(), 4);
  EXPECT_EQ(mc2.errors.back().ints, (std::vector<int>{bdf, bdf - 1}));
}

TEST(Lsodar, ToleranceScaleFactor) {
  MultistepContext mc;
  Problem q;
  q.n = 1;
  q.f = [](double, const double*, double* yp) { yp[0] = 1.0; };
  MultistepRun s = lsodarRun(1, 0.0, 0);
  s.atol = {1.0};
  // A hundredth of the value used for the single-method driver gives the same factor 4.0, so this
  // driver asks for looser tolerances a hundred times earlier.
  s.y = {2e12};
  ASSERT_EQ(callLsodar(q, s, 1.0, nullptr), 0);
  EXPECT_EQ(s.idid, kIdidTolTooSmall);
  EXPECT_DOUBLE_EQ(s.rw[13], 4.0);
}

TEST(Lsodar, InputErrors) {
  struct Case {
    int ng;
    int jcross;
    int text;
    std::vector<double> reals;
    std::vector<int> ints;
  };
  // The direction 2 lies outside -1, 0 and 1; its message carries the value as a real and the
  // position, counted from 1, as an integer.
  for (const Case& k : {Case{-1, 0, 19, {}, {-1}}, Case{1, 2, 23, {2.0}, {1}}}) {
    MultistepContext mc;
    Problem p = oscillator();
    MultistepRun r = lsodarRun(2, 1e-6, 1);
    r.y = {1.0, 0.0};
    r.jcross[0] = k.jcross;
    Crossings g;
    g.ng = k.ng;
    g.g = [](double, const double* y, double* gv) { gv[0] = y[0]; };
    EXPECT_EQ(callLsodar(p, r, 1.0, &g), 1);
    ASSERT_EQ(mc.lastText(), k.text);
    EXPECT_EQ(mc.errors.back().reals, k.reals);
    EXPECT_EQ(mc.errors.back().ints, k.ints);
    EXPECT_EQ(mc.failingRoutines.back(), "RPDOC1");
  }
  // A crossing function that is zero at the start and just after it.
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = lsodarRun(2, 1e-6, 1);
  r.y = {1.0, 0.0};
  Crossings g;
  g.ng = 1;
  // A function that stays at zero has no sign from which a later crossing could be recognised.
  g.g = [](double, const double*, double* gv) { gv[0] = 0.0; };
  EXPECT_EQ(callLsodar(p, r, 1.0, &g), 1);
  EXPECT_EQ(mc.lastText(), 20);
}

Problem stiffRelaxation() {
  Problem p;
  p.n = 1;
  // The exact solution is cos t + (y(0) - 1) exp(-1e4 t). From 0 the transient is gone after about
  // a thousandth, but an explicit method stays bound to steps of the order of 1e-4.
  p.f = [](double t, const double* y, double* yp) { yp[0] = -1e4 * (y[0] - cos(t)) - sin(t); };
  return p;
}

TEST(Lsodar, StiffProblemSwitchesToBdf) {
  MultistepContext mc;
  Problem p = stiffRelaxation();
  MultistepRun r = lsodarRun(1, 1e-6, 0);
  r.y = {0.0};
  // Single steps make the call visible in which the change of method is decided.
  r.info[kInfoOneStep] = 1;
  int switchStep = 0;
  double hBefore = 0.0;
  while (r.t < 10.0 && switchStep == 0) {
    ASSERT_EQ(callLsodar(p, r, 10.0, nullptr), 0);
    ASSERT_EQ(r.idid, kIdidStep);
    EXPECT_EQ(r.cnt[kCntMethodUsed], 1);
    // The step that triggers the change was still made with Adams: method used is 1 and method
    // next is 2. The BDF one appears as used only after the following call.
    if (r.cnt[kCntMethodNext] == 2) {
      switchStep = r.cnt[kCntSteps];
      EXPECT_EQ(r.par[kParWord8], r.par[kParTcur]) << "TSW";
      // The Adams step sits at its stability bound: BDF takes five times more.
      EXPECT_GE(r.par[kParH], 5.0 * hBefore);
    }
    hBefore = r.par[kParHu];
  }
  ASSERT_GT(switchStep, 0);
  // No change of method happens within the first 20 steps.
  EXPECT_GE(switchStep, 21);
  ASSERT_EQ(callLsodar(p, r, 10.0, nullptr), 0);
  EXPECT_EQ(r.cnt[kCntMethodUsed], 2);
  r.info[kInfoOneStep] = 0;
  ASSERT_EQ(callLsodar(p, r, 10.0, nullptr), 0);
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_NEAR(r.y[0], cos(10.0), 1e-5);
  EXPECT_GT(r.cnt[kCntJacobians], 0);
  // Covering ten units of time at the Adams stability limit would take tens of thousands of steps.
  EXPECT_LT(r.cnt[kCntSteps], 500);
}

TEST(Lsodar, NoCrossingFunctionsLeaveTheFlagsAlone) {
  MultistepContext mc;
  Problem p = oscillator();
  MultistepRun r = lsodarRun(2, 1e-8, 0);
  r.y = {1.0, 0.0};
  ASSERT_EQ(callLsodar(p, r, 5.0, nullptr), 0);
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_NEAR(r.y[0], cos(5.0), 1e-6);
  EXPECT_EQ(r.cnt[kCntRoots], 0);
  EXPECT_EQ(r.cnt[kCntMethodUsed], 1);
}

// y' = cos t, y(0) = 0: y = sin t with roots at k pi.
Problem sine() {
  Problem p;
  p.n = 1;
  p.f = [](double t, const double*, double* yp) { yp[0] = cos(t); };
  return p;
}

TEST(Lsodar, RootsOfTheSineAtMultiplesOfPi) {
  for (double tol : {1e-4, 1e-7, 1e-10}) {
    MultistepContext mc;
    Problem p = sine();
    MultistepRun r = lsodarRun(1, tol, 1);
    Crossings g;
    g.ng = 1;
    g.g = [](double, const double* y, double* gv) { gv[0] = y[0]; };
    std::vector<double> roots;
    // The limit on calls ends the test if the same root were reported again and again.
    for (int calls = 0; calls < 50 && r.t < 10.0; ++calls) {
      ASSERT_EQ(callLsodar(p, r, 10.0, &g), 0);
      if (r.idid == kIdidRoot) {
        EXPECT_EQ(r.jroot[0], 1);
        // The restart begins at the root, where the crossing function is nearly zero. It must not
        // be reported a second time, or the count of three roots up to 10 would be wrong.
        roots.push_back(r.t);
        // The loop restarts after an event.
        r.info[kInfoStart] = 0;
      }
    }
    ASSERT_EQ(roots.size(), 3u) << tol;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(roots[k], (k + 1) * M_PI, 20 * tol) << tol;
    EXPECT_GT(r.cnt[kCntRoots], 0);
  }
}

TEST(Lsodar, CrossingDirections) {
  // cos t falls through 0 at pi/2 and rises at 3 pi/2.
  for (int jc : {0, 1, -1}) {
    MultistepContext mc;
    Problem p = oscillator();
    MultistepRun r = lsodarRun(2, 1e-8, 1);
    r.y = {1.0, 0.0};
    // 0 accepts both directions, 1 only rising and -1 only falling crossings. With 1 the crossing
    // at pi/2 is passed over within the same call and the one at 3 pi/2 returned.
    r.jcross[0] = jc;
    Crossings g;
    g.ng = 1;
    g.g = [](double, const double* y, double* gv) { gv[0] = y[0]; };
    ASSERT_EQ(callLsodar(p, r, 6.0, &g), 0);
    ASSERT_EQ(r.idid, kIdidRoot) << jc;
    EXPECT_NEAR(r.t, jc == 1 ? 1.5 * M_PI : 0.5 * M_PI, 1e-6) << jc;
    // JROOT marks which function crossed and not the direction: it is 1 for the rising root too.
    EXPECT_EQ(r.jroot[0], 1);
  }
}

TEST(Lsodar, TheEarlierOfTwoCrossingsAndContinuation) {
  MultistepContext mc;
  Problem p;
  p.n = 1;
  p.f = [](double, const double*, double* yp) { yp[0] = 1.0; };
  MultistepRun r = lsodarRun(1, 1e-6, 2);
  Crossings g;
  g.ng = 2;
  // Here y = t, so the function listed second reaches zero first. The order in time has to decide,
  // not the order in the array.
  g.g = [](double, const double* y, double* gv) { gv[0] = y[0] - 0.6, gv[1] = y[0] - 0.3; };
  ASSERT_EQ(callLsodar(p, r, 1.0, &g), 0);
  ASSERT_EQ(r.idid, kIdidRoot);
  EXPECT_NEAR(r.t, 0.3, 1e-10);
  EXPECT_EQ(r.jroot, (std::vector<int>{0, 1}));
  // The start word is left alone, unlike in the sine test: the search resumes just behind the
  // first root and must still find the one at 0.6.
  ASSERT_EQ(callLsodar(p, r, 1.0, &g), 0);
  ASSERT_EQ(r.idid, kIdidRoot);
  EXPECT_NEAR(r.t, 0.6, 1e-10);
  EXPECT_EQ(r.jroot, (std::vector<int>{1, 0}));
  ASSERT_EQ(callLsodar(p, r, 1.0, &g), 0);
  EXPECT_EQ(r.idid, kIdidInterpolated);
  EXPECT_NEAR(r.y[0], 1.0, 1e-10);
}

TEST(Lsodar, ExactZeroAtTheStepEndAndTheSnapToTout) {
  MultistepContext mc;
  Problem p;
  p.n = 1;
  p.f = [](double, const double*, double* yp) { yp[0] = 1.0; };
  // A root just below TOUT, within TOLX of it, lands on TOUT.
  MultistepRun r = lsodarRun(1, 1e-6, 1);
  const double tout = 1.0, root = 1.0 - 1e-15;
  Crossings g;
  g.ng = 1;
  g.g = [root](double, const double* y, double* gv) { gv[0] = y[0] - root; };
  ASSERT_EQ(callLsodar(p, r, tout, &g), 0);
  ASSERT_EQ(r.idid, kIdidRoot);
  // T must equal TOUT exactly, not the root 1e-15 before it, while JROOT still reports the
  // crossing.
  EXPECT_EQ(r.t, tout);
  EXPECT_EQ(r.jroot[0], 1);
}

TEST(Lsodar, StepEventsThroughTheKernelCheck) {
  MultistepContext mc;
  Problem p = oscillator();
  // The context is given the problem here, which the single-method event tests do without.
  mc.problem = &p;
  int calls = 0;
  // Counting inside the question ties it to the steps: it is answered with yes the third time, and
  // the run must stop after exactly three steps.
  p.wantsStepEvent = [&calls](double, const double*) { return ++calls == 3; };
  MultistepRun r = lsodarRun(2, 1e-6, 0);
  r.y = {1.0, 0.0};
  r.info[kInfoStepEvents] = 1;
  ASSERT_EQ(callLsodar(p, r, 1.0, nullptr), 0);
  EXPECT_EQ(r.idid, kIdidStepEvent);
  EXPECT_EQ(r.cnt[kCntSteps], 3);
  EXPECT_EQ(r.t, r.par[kParTcur]);
}

// A tridiagonal right-hand side: column groups {1, 4}, {2, 5}, {3, 6}.
Problem chain() {
  Problem p;
  p.n = 6;
  p.f = [](double, const double* y, double* yp) {
    for (int i = 0; i < 6; ++i) {
      // Missing neighbours at the ends count as zero. Row i depends on columns i - 1 to i + 1
      // only, so columns three apart share no row and can be disturbed together.
      const double left = i > 0 ? y[i - 1] : 0.0, right = i < 5 ? y[i + 1] : 0.0;
      yp[i] = left * left - 3.0 * y[i] + 0.5 * right * y[i];
    }
  };
  return p;
}

// The difference matrix of rpdoc6_ at a fixed point, with the context's
// group tables.
std::vector<double> groupedMatrix(const int* cg, const IntegratorColumnGroup* gc2, int& evaluations) {
  MultistepContext mc;
  // Room for one value per column, handed to the context below; it has to live until the call has
  // returned.
  std::vector<double> saved(6);
  mc.ctx.jacobianCG = cg;
  mc.ctx.jacobianGC2 = gc2;
  mc.ctx.jacobianCD = saved.data();
  OdepackState& s = mc.state;
  s.n = 6, s.miter = 2, s.h = 0.01, s.el0 = 1.0, s.uround = 1e-14, s.tn = 0.5, s.nfe = 0;
  Problem p = chain();
  // Two leading words and then the 6 by 6 matrix by columns.
  std::vector<double> yh(12), y(6), ewt(6, 1e4), ftem(6), savf(6), wm(2 + 36);
  std::vector<int> iwm(26);
  for (int i = 0; i < 6; ++i) yh[i] = y[i] = 0.1 * (i + 1), savf[i] = 1.0;
  // The square root of UROUND: (1e-7)^2 = 1e-14, the value set in the state above.
  wm[0] = 1e-7;
  int neq = 6, nyh = 6, ipar = 0;
  int triple[3] = {};
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(rpdoc6_(&neq, y.data(), yh.data(), &nyh, ewt.data(), ftem.data(), savf.data(), wm.data(), iwm.data(),
                    triple, rhsTrampoline, nullptr, asRpar(p), &ipar),
            0);
  EXPECT_EQ(s.ierpj, 0);
  // The columns are disturbed in Y itself, so an entry not put back would falsify the following
  // columns.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(y[i], yh[i]) << "Y is restored";
  evaluations = s.nfe;
  // The norm is appended so that the comparison of the returned vectors covers it together with
  // the matrix.
  wm.push_back(s.pdnorm);
  return wm;
}

TEST(Lsodar, ColumnGroupsGiveTheColumnByColumnMatrix) {
  int plain = 0, byRows = 0, byEntries = 0;
  const std::vector<double> reference = groupedMatrix(nullptr, nullptr, plain);
  EXPECT_EQ(plain, 6);
  // The number of groups, then for each group its size and its columns: {1, 4}, {2, 5} and {3, 6}.
  const int cg[] = {3, 2, 1, 4, 2, 2, 5, 2, 3, 6};
  // Kind 0: the group's column of each row.
  const int r1[6] = {1, 1, 4, 4, 4, 0}, r2[6] = {2, 2, 2, 5, 5, 5}, r3[6] = {0, 3, 3, 3, 6, 6};
  // In r1, rows 1 and 2 belong to column 1 and rows 3 to 5 to column 4; row 6 depends on neither
  // and has 0.
  const IntegratorColumnGroup rows[3] = {{0, r1}, {0, r2}, {0, r3}};
  // Exact equality is expected: a row depends on at most one column of a group, so disturbing the
  // other changes nothing in it. Three evaluations replace six.
  EXPECT_EQ(groupedMatrix(cg, rows, byRows), reference);
  EXPECT_EQ(byRows, 3);
  // Kind 1: per column its rows.
  const int e1[] = {2, 1, 2, 1, 2, 4, 3, 3, 4, 5};
  // The number of columns, then for each its number, its count of rows and the rows. Here column 2
  // has the 3 rows 1, 2, 3 and column 5 the 3 rows 4, 5, 6.
  const int e2[] = {2, 2, 3, 1, 2, 3, 5, 3, 4, 5, 6};
  const int e3[] = {2, 3, 3, 2, 3, 4, 6, 2, 5, 6};
  const IntegratorColumnGroup entries[3] = {{1, e1}, {1, e2}, {1, e3}};
  EXPECT_EQ(groupedMatrix(cg, entries, byEntries), reference);
  EXPECT_EQ(byEntries, 3);
  // As many groups as columns: column by column.
  int all = 0;
  const int six[] = {6, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6};
  // The row tables describe three groups only. With six groups they must not be consulted, as a
  // fourth entry does not exist.
  EXPECT_EQ(groupedMatrix(six, rows, all), reference);
  EXPECT_EQ(all, 6);
}

// ---- The root search on its own ----

struct SearchFixture : ::testing::Test {
  MultistepContext mc;
  // jflag drives the exchange: 0 starts a search, and 1 comes back when the caller has to evaluate
  // at x and call again. 2, 3 and 4 end it with a located point, a zero at x1 or no root.
  int ng = 1, jflag = 0, fail = 0;
  int jcross[2] = {0, 0}, jroot[2] = {0, 0};
  double hmin = 1e-3, tolx = 0.0, toutc = 100.0, x = 0.0;
  // The very unequal end values put the secant estimate near 1 / 1e6, almost on the left end.
  double x0 = 0.0, x1 = 1.0, g0[2] = {-1.0, 0}, g1[2] = {1e6, 0}, gx[2] = {0, 0};
  void search() { rpdoc5_(&ng, &hmin, &jflag, &x0, &x1, g0, g1, gx, &x, jcross, jroot, &tolx, &toutc, &fail); }
};

TEST_F(SearchFixture, ATrialPointNearTheLeftEnd) {
  search();
  ASSERT_EQ(jflag, 1);
  // The estimate of about 1e-6 is closer to x0 than half of HMIN, 0.5e-3, so it is replaced by a
  // point further inside.
  EXPECT_DOUBLE_EQ(x, 0.1) << "a tenth of a wide interval";
  // Five times HMIN, the width at which a tenth of the interval and half of HMIN are the same
  // 0.0005.
  x1 = 0.005;
  jflag = 0;
  search();
  ASSERT_EQ(jflag, 1);
  EXPECT_DOUBLE_EQ(x, 0.5e-3) << "half of HMIN on a narrow one";
}

TEST_F(SearchFixture, AnExactZeroWithoutASignChange) {
  ng = 2;
  g0[0] = -1.0, g0[1] = 1.0;
  g1[0] = 0.0, g1[1] = 2.0;
  // The first function is exactly zero at x1 and the second keeps its sign. No trial point is
  // needed, so the first call already returns the answer.
  search();
  EXPECT_EQ(jflag, 3);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(jroot[0], 1);
  EXPECT_EQ(jroot[1], 0);
  // Neither: no root, X = X1 and GX = G1.
  g1[0] = -3.0;
  jflag = 0;
  search();
  // Now both functions keep their signs over the interval, so this search too ends without a
  // trial.
  EXPECT_EQ(jflag, 4);
  EXPECT_EQ(gx[0], -3.0);
}

TEST_F(SearchFixture, FailingEvaluationsBisectTowardsTheLeftEnd) {
  fail = 1;
  std::vector<double> trials;
  // Plays the caller's part of the exchange; the limit only guards against a search that does not
  // end.
  for (int i = 0; i < 40; ++i) {
    search();
    if (jflag != 1) break;
    trials.push_back(x);
    // The values keep the sign of the left end, so the failed trials do not look like a crossing.
    gx[0] = g0[0];  // the last good values
    fail = 1;
  }
  ASSERT_EQ(jflag, 2);
  ASSERT_GE(trials.size(), 3u);
  EXPECT_DOUBLE_EQ(trials[0], 0.5);
  EXPECT_DOUBLE_EQ(trials[1], 0.25);
  // Halving from 1 first falls below HMIN = 1e-3 at 2^-10, about 0.00098. The left end stays at 0,
  // as it is the last point with good values.
  EXPECT_LE(fabs(x1 - x0), hmin);
  EXPECT_EQ(x0, 0.0);
  EXPECT_EQ(jroot[0], 0);
}

TEST(Lsodar, FailingCrossingFunctions) {
  struct Case {
    double failFrom;
    int idid;
  };
  // Failing from the start on: bisection down to the start, IDID 4 with
  // JROOT from values that were evaluated; failing beyond 0.3: the search
  // stops at the last good point with 14.
  for (const Case& k : {Case{0.0, kIdidRoot}, Case{0.3, kIdidRootRestart}}) {
    MultistepContext mc;
    Problem p = oscillator();
    MultistepRun r = lsodarRun(2, 1e-6, 1);
    r.y = {1.0, 0.0};
    Crossings g;
    g.ng = 1;
    // The true root is where cos t = 0.5, at about 1.047. It lies beyond both failure points, so
    // the search cannot reach it and JROOT must stay 0.
    g.g = [](double, const double* y, double* gv) { gv[0] = 0.5 - y[0]; };
    const double from = k.failFrom;
    // The comparison is strict, so the evaluation at t = 0 succeeds even when failures begin at 0.
    g.fails = [from](double t) { return t > from; };
    ASSERT_EQ(callLsodar(p, r, 2.0, &g), 0);
    ASSERT_EQ(r.idid, k.idid);
    EXPECT_LE(r.t, from + 1e-12);
    // For 0.3 the returned time must lie between 0.15 and 0.3: close to the failure, but not
    // beyond it.
    EXPECT_GE(r.t, from * 0.5);
    EXPECT_EQ(r.jroot[0], 0);
    EXPECT_NEAR(r.y[0], cos(r.t), 1e-6);
  }
}

}  // namespace
