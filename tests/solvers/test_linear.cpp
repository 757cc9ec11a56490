// Dense linear systems: LU with a condition test, the pivoted-QR
// minimum-norm fallback, held factorizations and the singular reports.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "qil_lapack.h"
#include "qilf.h"
#include "qilmach.h"

namespace {

// Holds everything that must survive from one solve to the next: the factors in work, the integer
// data in iwork and the state word that tells whether factors are held. A state of 0 makes the
// first solve factorize; a test that wants a fresh factorization creates a new System.
struct System {
  int n;
  std::vector<double> A;  // column-major
  std::vector<double> work;
  std::vector<int> iwork;
  int state = 0;
  explicit System(int n_, std::vector<double> rowsMajor) : n(n_), A(rowsMajor.size()) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) A[i + (size_t)j * n] = rowsMajor[(size_t)i * n + j];
    // The first n * n entries take the factors; the remainder is scratch space for the solver.
    work.assign((size_t)n * (n + 6) + 4, 0.0);
    // The tests read the rank at index n and one mark per unknown in the n entries after it, which
    // gives 2 * n + 1 in total.
    iwork.assign(2 * n + 1, 0);
  }
  // A mark of 1 stands for an unknown that cannot be uniquely computed. The pointer leads into
  // iwork and is valid only while that vector is not resized.
  const int* marks() const { return iwork.data() + n + 1; }
};

// The defaults describe a solve outside events by the orthogonal path, without a starting point or
// names, so each test sets only what it is about.
struct Call {
  int options = 3;
  int systemNumber = 7;
  double time = 1.5;
  int eventFlag = 0;
  int flags = 0;
  const double* x0 = nullptr;
  const char* const* names = nullptr;
  const char* tag = nullptr;
};

// The solution replaces b, and s keeps its factors for a further call. The error starts at -1, so
// a solver that fails to set it matches neither 0 nor 1.
int solve(System& s, std::vector<double>& b, const Call& c = Call()) {
  int error = -1;
  qilli5_(&c.systemNumber, &c.options, s.A.data(), &s.n, &s.n, b.data(), c.x0, &c.time, &c.eventFlag, &c.flags,
          s.work.data(), s.iwork.data(), &s.state, c.names, &error, nullptr, nullptr, c.tag);
  return error;
}

}  // namespace

TEST(LinearSolve, RegularSystemsOnBothPaths) {
  // options 2: LU with equilibration; options 3: straight to the orthogonal
  // factorization.  Both solve a well-conditioned system exactly enough and
  // keep their factors for the next right-hand side.
  const std::vector<double> rows = {4, -2, 1, -2, 4, -2, 1, -2, 4};
  for (int options : {0, 2, 3}) {
    System s(3, rows);
    Call c;
    c.options = options;
    std::vector<double> b = {11, -16, 17};
    EXPECT_EQ(solve(s, b, c), 0);
    EXPECT_NEAR(b[0], 1.0, 1e-13);
    EXPECT_NEAR(b[1], -2.0, 1e-13);
    EXPECT_NEAR(b[2], 3.0, 1e-13);
    // The low two bits of the state name the held factorization: 1 for LU, 2 for the orthogonal
    // one. Bit 0 of options picks the path, so 0 and 2 expect 1 while 3 expects 2.
    EXPECT_EQ(s.state & 3, options & 1 ? 2 : 1) << options;
    const int held = s.state;
    const std::vector<double> factors = s.work;
    std::vector<double> b2 = {4, -2, 1};  // first column: solution e1
    EXPECT_EQ(solve(s, b2, c), 0);
    EXPECT_NEAR(b2[0], 1.0, 1e-13);
    EXPECT_NEAR(b2[1], 0.0, 1e-13);
    EXPECT_NEAR(b2[2], 0.0, 1e-13);
    EXPECT_EQ(s.state, held);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.work[i], factors[i]) << "factors are reused, not recomputed";
  }
}

TEST(LinearSolve, IllConditionedLuFallsBackToQr) {
  // The exact solution is (2, 0), but the rows differ by only 1e-12. LU fails its condition test,
  // and the fallback treats the matrix as rank one. It returns the shortest vector with x1 + x2 =
  // 2, namely (1, 1), which misses the second equation by merely 1e-12.
  System s(2, {1, 1, 1, 1 + 1e-12});
  Call c;
  c.options = 2;
  std::vector<double> b = {2, 2};
  EXPECT_EQ(solve(s, b, c), 0);
  EXPECT_EQ(s.state & 3, 2);
  EXPECT_NEAR(b[0], 1.0, 1e-9);
  EXPECT_NEAR(b[1], 1.0, 1e-9);
}

TEST(LinearSolve, RankDeficientMinimumNorm) {
  // A residualLines value of -1 means that the lines are not counted.
  struct Case {
    std::vector<double> b;
    std::vector<double> x0;  // empty: none
    int error;
    std::vector<double> x;
    int residualLines;
  };
  // Without x0 the answer is the shortest solution, (1, 1). With x0 = (1, 0) it is the solution
  // nearest to x0: the sum is short by 1, shared equally, which gives (1.5, 0.5). For {2, 3} the
  // best common sum is 2.5, so both equations miss by 0.5 and two residual lines appear.
  const Case cases[] = {
      {{2, 2}, {}, 0, {1, 1}, 0},
      {{2, 2}, {1, 0}, 0, {1.5, 0.5}, 0},
      {{2, 3}, {}, 1, {}, 2},
      {{NAN, 2}, {}, 1, {}, -1},  // a non-finite right-hand side is never accepted
  };
  for (const Case& k : cases) {
    System s(2, {1, 1, 1, 1});
    Call c;
    if (!k.x0.empty()) c.x0 = k.x0.data();
    std::vector<double> b = k.b;
    qtest::clearSink();
    EXPECT_EQ(solve(s, b, c), k.error);
    EXPECT_EQ(s.state & 3, 2);
    EXPECT_EQ(s.iwork[2], 1) << "rank";
    // The columns are equal, so either unknown may be marked, but exactly one is.
    EXPECT_EQ(s.marks()[0] + s.marks()[1], 1);
    if (k.error == 0) {
      EXPECT_NEAR(b[0], k.x[0], 1e-12);
      EXPECT_NEAR(b[1], k.x[1], 1e-12);
      EXPECT_FALSE(qtest::sinkHas("SINGULAR")) << "no report outside events";
    } else {
      EXPECT_TRUE(qtest::sinkHas("LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 1.5"));
      EXPECT_TRUE(qtest::sinkHas("...    Linear system of equations number = 7"));
      EXPECT_TRUE(qtest::sinkHas("...    Variables X(i) which cannot be uniquely computed:"));
      EXPECT_TRUE(qtest::sinkHas("... NOT ACCEPTING SINCE TOO LARGE RESDIUAL"));
      int residualLines = 0;
      // rfind with position 0 tests for a prefix; each match adds 1.
      for (const auto& l : qtest::sinkLines()) residualLines += l.text.rfind("Residual component", 0) == 0;
      if (k.residualLines >= 0) {
        EXPECT_EQ(residualLines, k.residualLines);
      }
    }
    if (std::isnan(k.b[0])) {
      EXPECT_TRUE(qtest::sinkHas("Rhs component 1 of system 7 is nan"));
    }
  }
}

TEST(LinearSolve, SingularReportAtEvents) {
  // Longer than the 140 characters that the report shows of a name, to exercise the cut with its
  // trailing dots.
  const std::string longName(150, 'v');
  const char* names[] = {"first", longName.c_str()};
  System s(2, {1, 1, 1, 1});
  Call c;
  c.eventFlag = 1;
  c.flags = 0x1000;
  c.names = names;
  c.tag = "simplified homotopy initialization.linear[3]";
  std::vector<double> b = {2, 2};
  qtest::clearSink();
  EXPECT_EQ(solve(s, b, c), 0);
  std::vector<std::string> l;
  for (const auto& x : qtest::sinkLines()) {
    l.push_back(x.text);
    EXPECT_EQ(x.severity, 1) << x.text;
    EXPECT_TRUE(x.channel) << x.text;
  }
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "... System of equations is singular at Time = 1.5");
  EXPECT_EQ(l[1], "...    Linear system of equations: simplified homotopy initialization.linear[3]");
  EXPECT_EQ(l[2], "... Variables which cannot be uniquely computed:");
  // Which of the equal columns is marked depends on pivoting, so the expected name follows the
  // mark. Its value is 1 either way, because the minimum-norm solution is (1, 1).
  const int marked = s.marks()[0] ? 0 : 1;
  const std::string shown = marked == 0 ? "first" : std::string(140, 'v') + "...";
  EXPECT_EQ(l[3], shown + " = 1");
  EXPECT_EQ(l[4], "... Simulation continues with minimum norm solution.");

  // the index lines of the unnamed form go as information
  System t(2, {1, 1, 1, 1});
  Call d;
  std::vector<double> b2 = {2, 3};
  qtest::clearSink();
  EXPECT_EQ(solve(t, b2, d), 1);
  // An index line is recognized by its prefix "... " and a length of 5, which fits one-digit
  // indices only; enough for two unknowns.
  bool indexLine = false;
  for (const auto& x : qtest::sinkLines())
    if (x.text.rfind("... ", 0) == 0 && x.text.size() == 5) {
      indexLine = true;
      EXPECT_EQ(x.severity, 0);
      EXPECT_FALSE(x.channel);
    }
  EXPECT_TRUE(indexLine);
}

TEST(LinearSolve, ZeroMatrixAndNonFiniteSolutionsFail) {
  for (int options : {2, 3}) {
    // Even a zero right-hand side, which the zero vector would satisfy, is refused here. The older
    // qillqr_ entry accepts that case with info 1, so the two must not be assumed to agree.
    for (double rhs : {0.0, 1.0}) {
      System s(2, {0, 0, 0, 0});
      Call c;
      c.options = options;
      std::vector<double> b = {rhs, rhs};
      qtest::clearSink();
      EXPECT_EQ(solve(s, b, c), 1) << options << " " << rhs;
      EXPECT_EQ(s.marks()[0] + s.marks()[1], 2) << "no unknown can be computed";
      EXPECT_TRUE(qtest::sinkHas("... NOT ACCEPTING SINCE TOO LARGE RESDIUAL"));
      EXPECT_EQ(b[0], 0.0);
    }
  }
  // a NaN right-hand side with a regular matrix: the NaN solution is refused
  System s(2, {2, 0, 0, 3});
  // Only the second equation, 3 * x2 = NaN, is affected, so both messages must name component 2.
  std::vector<double> b = {1, NAN};
  qtest::clearSink();
  EXPECT_EQ(solve(s, b), 1);
  EXPECT_TRUE(qtest::sinkHas("Rhs component 2 of system 7 is nan"));
  EXPECT_TRUE(qtest::sinkHas("Solution component 2 of system 7 is nan"));
}

TEST(LinearSolve, RetryAtMachinePrecisionRank) {
  // The second singular value lies between machine precision and the
  // tolerance: the rank at the tolerance leaves a large residual, so the
  // factorization is repeated with the rank at machine precision.
  Call c;
  c.options = 1;  // no equilibration, which would remove the small value
  // At rank one x is (1, 0) and the second equation is missed by 1. The repeat with rank two
  // divides by the small value: 1 / 1e-12 = 1e12. The tolerance of 1e-3 there is a relative 1e-15.
  System s(2, {1, 0, 0, 1e-12});
  std::vector<double> b = {1, 1};
  EXPECT_EQ(solve(s, b, c), 0);
  EXPECT_EQ(s.iwork[2], 2);
  EXPECT_NEAR(b[0], 1.0, 1e-12);
  EXPECT_NEAR(b[1], 1e12, 1e-3);
  // with a consistent right-hand side the low rank stands
  System t(2, {1, 0, 0, 1e-12});
  // Here (1, 0) already satisfies both equations at rank one, so no repeat is needed.
  std::vector<double> b2 = {1, 0};
  EXPECT_EQ(solve(t, b2, c), 0);
  EXPECT_EQ(t.iwork[2], 1);
}

TEST(LinearSolve, ShortEntriesAndRelaxation) {
  System s(2, {3, 1, 1, 2});
  const int sys = 0, options = 3;
  const double t = 0.0;
  int error = -1;
  // The solution is (2, 3): 3 * 2 + 3 = 9 and 2 + 2 * 3 = 8. The short entry is called with null
  // for the event flag and the flags.
  std::vector<double> b = {9, 8};
  qilli2_(&sys, &options, s.A.data(), &s.n, &s.n, b.data(), &t, nullptr, nullptr, s.work.data(), s.iwork.data(),
          &s.state, &error);
  EXPECT_EQ(error, 0);
  EXPECT_NEAR(b[0], 2.0, 1e-13);
  EXPECT_NEAR(b[1], 3.0, 1e-13);

  // relaxation flag [2] accepts what would be refused
  System z(2, {1, 1, 1, 1});
  // This is the contradictory system refused in RankDeficientMinimumNorm; the flag changes the
  // verdict, not the fact that no exact solution exists.
  const int relax[3] = {0, 0, 1};
  std::vector<double> b2 = {2, 3};
  qilli4_(&sys, &options, z.A.data(), &z.n, &z.n, b2.data(), &t, nullptr, nullptr, z.work.data(), z.iwork.data(),
          &z.state, nullptr, &error, relax);
  EXPECT_EQ(error, 0);
}

TEST(LinearSolve, OneNormEstimator) {
  // Reverse communication: A x and A^T x on request.
  const int n = 4;
  std::vector<double> A = {1, -2, 0, 3, 4, 1, -1, 0, 0, 2, 5, -1, 1, 0, 1, 2};  // column-major
  // The product is collected in y first, because every row still needs the old x.
  auto apply = [&](std::vector<double>& x, bool transpose) {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) y[i] += (transpose ? A[j + (size_t)i * n] : A[i + (size_t)j * n]) * x[j];
    x = y;
  };
  std::vector<double> v(n), x(n);
  std::vector<int> isgn(n);
  double est = 0.0;
  int kase = 0;
  // The estimator keeps its progress here between calls, so the same record must be passed in
  // every round.
  DlaconRecord rec{};
  int rounds = 0;
  // A kase of 0 starts the estimate, and the same value on return ends it. In between, 1 asks for
  // x to be replaced by A x and 2 by the transposed product. The cap of 50 rounds prevents an
  // endless loop.
  do {
    dlacon_clean(&n, v.data(), x.data(), isgn.data(), &est, &kase, &rec);
    if (kase == 1) apply(x, false);
    if (kase == 2) apply(x, true);
  } while (kase != 0 && ++rounds < 50);
  // The 1-norm is the largest column sum: the columns give 6, 6, 8 and 4, hence 8. The estimate is
  // in general only a lower bound, but for this matrix it reaches the norm.
  double exact = 0.0;
  for (int j = 0; j < n; ++j) {
    double c = 0.0;
    for (int i = 0; i < n; ++i) c += fabs(A[i + (size_t)j * n]);
    exact = fmax(exact, c);
  }
  EXPECT_DOUBLE_EQ(est, exact);
}

TEST(MachineConstants, TableAndSilentErrorHandler) {
  struct Case {
    const char* query;
    double value;
  };
  // Queries go by their first letter in either case, so "e" and "Epsilon" agree. "P" is epsilon
  // times the base, and the unknown letter "T" gives 0. The exponents for "m" and "L" are decimal,
  // like DBL_MIN_10_EXP and DBL_MAX_10_EXP, not binary.
  const Case cases[] = {{"e", 2.220446049250313e-16}, {"Epsilon", 2.220446049250313e-16},
                        {"P", 4.440892098500626e-16}, {"b", 2.0},
                        {"N", 53.0},                   {"r", 1.0},
                        {"m", -307.0},                 {"L", 308.0},
                        {"u", 2.2250738585072014e-308}, {"S", 2.2250738585072014e-308},
                        {"o", DBL_MAX},                {"T", 0.0}};
  for (const Case& c : cases) EXPECT_EQ(dlamch_(c.query), c.value) << c.query;
  const double a = 1.0, b = 2.0;
  EXPECT_EQ(dlamc3_(&a, &b), 3.0);
  const int arg = 3;
  EXPECT_EQ(xerbla_("DGETRF", &arg), 0);

  // An argument error inside LAPACK returns through info and does not stop
  // the process: the library's own handler would print and stop here.
  const int m = -1, n = 2, lda = 2;
  double A[4] = {1, 0, 0, 1};
  int ipiv[2], info = 0;
  dgetrf_(&m, &n, A, &lda, ipiv, &info);
  // LAPACK reports a bad argument as minus its position; m is the first one.
  EXPECT_EQ(info, -1);
  // LAPACK's own queries see this table
  EXPECT_EQ(dlamch_("S"), 2.2250738585072014e-308);
}
