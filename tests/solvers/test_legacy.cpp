// The older linear-system interface: clearing, the LINPACK solve with its
// singularity report, LU / pivoted QR without a held factorization and the
// reverse-communication solver of an affine residual.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "qilf.h"

namespace {

// Test matrices are written row by row for reading, while the solvers take column-major storage,
// so element (i, j) moves from i * n + j to i + j * n. With n = 2, {1, 2, 3, 4} becomes {1, 3, 2,
// 4}. The input must hold at least n * n values.
std::vector<double> columns(int n, const std::vector<double>& rowsMajor) {
  std::vector<double> a(rowsMajor.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i + (size_t)j * n] = rowsMajor[(size_t)i * n + j];
  return a;
}

}  // namespace

TEST(LegacyLinear, ClearChecksTheCapacity) {
  // Six values are a 2 x 3 array: order 3 does not fit a leading dimension of 2. The call must
  // then return error 1 and write neither A nor b, hence the fill value 5.
  std::vector<double> A(6, 5.0), b(3, 5.0);
  int lda = 2, n = 3, error = -1;
  qtest::captureChannel();
  qtest::clearSink();
  qilres_(A.data(), &lda, &n, b.data(), &error);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(qtest::sinkHas("--- Too large matrix. MaxMat in dsmodel needs to be increased."));
  EXPECT_EQ(A, std::vector<double>(6, 5.0));
  EXPECT_EQ(b, std::vector<double>(3, 5.0));

  // Now order 2 lies inside leading dimension 3. Only the leading 2 x 2 block and the first two
  // entries of b may become zero; the third row, the third column and b[2] keep their 5.
  lda = 3, n = 2;
  std::vector<double> B(9, 5.0);
  qilres_(B.data(), &lda, &n, b.data(), &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(B, (std::vector<double>{0, 0, 5, 0, 0, 5, 5, 5, 5}));
  EXPECT_EQ(b, (std::vector<double>{0, 0, 5}));
}

TEST(LegacyLinear, LinpackSolveReportsASingularSystem) {
  int n = 2, error = -1;
  std::vector<double> z(2);
  std::vector<int> ipvt(2);
  // Two equal rows make the first pivot step leave an exact zero, and 3 against 4 has no solution.
  // On error b must still hold the right-hand side, not a half-finished solution.
  std::vector<double> A = columns(2, {1, 1, 1, 1}), b = {3, 4};
  qtest::captureChannel();
  qtest::clearSink();
  qilsol_(A.data(), &n, &n, b.data(), z.data(), ipvt.data(), &error);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(b, (std::vector<double>{3, 4}));
  const std::vector<std::string> lines = qtest::sinkTexts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "--- Error in Quillon model:");
  EXPECT_EQ(lines[1], "---    System of equations is singular.");
  EXPECT_EQ(lines[2], "---   Condition number = 0");

  // A is filled again because the solver works in the caller's array. The solution is (1, 3): 2 *
  // 1 + 1 * 3 = 5 and 1 * 1 + 3 * 3 = 10.
  A = columns(2, {2, 1, 1, 3});
  b = {5, 10};
  qilsol_(A.data(), &n, &n, b.data(), z.data(), ipvt.data(), &error);
  EXPECT_EQ(error, 0);
  EXPECT_NEAR(b[0], 1.0, 1e-15);
  EXPECT_NEAR(b[1], 3.0, 1e-15);
}

TEST(LegacyLinear, LuAndOrthogonalPaths) {
  // An empty x or marks means that the result is not compared element by element. The info values
  // used are 0 for no singularity reported, 1 for singular but accepted, and 2 for rejected.
  struct Case {
    const char* what;
    int options;
    std::vector<double> rows, b;
    int info;
    std::vector<double> x;
    std::vector<int> marks;
  } cases[] = {
      {"regular by LU", 0, {4, -2, 1, -2, 4, -2, 1, -2, 4}, {11, -16, 17}, 0, {1, -2, 3}, {}},
      {"regular by QR", 1, {4, -2, 1, -2, 4, -2, 1, -2, 4}, {11, -16, 17}, 0, {1, -2, 3}, {0, 0, 0}},
      {"consistent singular: minimum norm", 0, {1, 1, 0, 1, 1, 0, 0, 0, 2}, {2, 2, 4}, 1, {1, 1, 2}, {}},
      {"inconsistent singular: rejected", 0, {1, 1, 0, 1, 1, 0, 0, 0, 2}, {2, 3, 4}, 2, {}, {}},
      {"zero matrix, zero right-hand side", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, 1, {0, 0, 0}, {1, 1, 1}},
      {"other option: nothing solved", 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {7, 8, 9}, 0, {7, 8, 9}, {}},
      // no finiteness check: a NaN right-hand side is solved as it comes
      {"NaN right-hand side", 0, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {2, NAN, 4}, 0, {}, {}},
  };
  // In the consistent singular case x1 + x2 = 2 appears twice, and the shortest vector that meets
  // it is (1, 1); 2 * x3 = 4 adds the 2. Changing one of the equal rows to 3 makes the system
  // contradictory, so info turns from 1 to 2.
  for (const Case& c : cases) {
    int n = 3, info = -1;
    const double tol = 2.220446049250313e-9;
    // The workspace is n * n + 4 * n doubles, 9 + 12 for n = 3. The matrix and right-hand side are
    // copies, since the call writes its solution into b.
    std::vector<double> A = columns(3, c.rows), b = c.b, work(9 + 12);
    // One array serves two arguments: the first three entries receive the marks and the rest, from
    // offset 3, is integer workspace. Starting at -1 shows whether the marks were really written.
    std::vector<int> iwork(9, -1);
    qillqr_(&c.options, A.data(), &n, &n, b.data(), &tol, iwork.data(), work.data(), iwork.data() + 3, &info);
    EXPECT_EQ(info, c.info) << c.what;
    for (size_t i = 0; i < c.x.size(); ++i) {
      if (isnan(c.x[i]))
        EXPECT_TRUE(isnan(b[i])) << c.what;
      else
        EXPECT_NEAR(b[i], c.x[i], 1e-12) << c.what << " " << i;
    }
    for (size_t i = 0; i < c.marks.size(); ++i) EXPECT_EQ(iwork[i], c.marks[i]) << c.what << " " << i;
    // Columns 1 and 2 are equal, so pivoting may mark either one as not uniquely computable; only
    // the count is fixed. The zero matrix also gives info 1 but marks all three, and its marks are
    // listed in the table.
    if (c.info == 1 && c.marks.empty()) {
      EXPECT_EQ(iwork[0] + iwork[1] + iwork[2], 1) << c.what;
    }
  }
}

TEST(LegacyLinear, ReportsOfTheWrapper) {
  int n = 2, sys = 7, error = -1, event = 1, flags = 0x1000, options = 0;
  double t = 1.5;
  std::vector<double> work(4 + 8);
  std::vector<int> iwork(6);
  // singular but consistent: reported only at events with the flag
  std::vector<double> A = columns(2, {1, 1, 1, 1}), b = {2, 2};
  qtest::captureChannel();
  qtest::clearSink();
  // With a null last argument the report identifies the system by its number, 7.
  qilli1_(&sys, &options, A.data(), &n, &n, b.data(), &t, &event, &flags, work.data(), iwork.data(), &error,
          nullptr);
  EXPECT_EQ(error, 0);
  std::vector<std::string> lines = qtest::sinkTexts();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "... System of equations is singular at Time = 1.5");
  EXPECT_EQ(lines[1], "...    Linear system of equations number = 7");
  EXPECT_EQ(lines[2], "...    Variables X(i) which cannot be uniquely computed:");
  // Both columns are equal, so either unknown may be the one left undetermined.
  EXPECT_TRUE(lines[3] == "... 1" || lines[3] == "... 2") << lines[3];
  EXPECT_EQ(lines[4], "... Simulation continues with minimum norm solution.");

  // The same system is set up anew, because the previous call overwrote b with its solution. Only
  // the event flag differs, and it alone silences the report.
  A = columns(2, {1, 1, 1, 1}), b = {2, 2};
  event = 0;
  qtest::clearSink();
  qilli1_(&sys, &options, A.data(), &n, &n, b.data(), &t, &event, &flags, work.data(), iwork.data(), &error,
          nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(qtest::sinkTexts().empty());

  // inconsistent: rejected, no variables listed
  A = columns(2, {1, 1, 1, 1}), b = {2, 3};
  qtest::clearSink();
  // The event flag is still 0, yet a rejection is reported: only the accepted singular case
  // depends on it. The given name now replaces the system number.
  qilli1_(&sys, &options, A.data(), &n, &n, b.data(), &t, &event, &flags, work.data(), iwork.data(), &error,
          "loop[2]");
  EXPECT_EQ(error, 1);
  lines = qtest::sinkTexts();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 1.5");
  EXPECT_EQ(lines[2], "   linear system of equations: loop[2]");
  EXPECT_EQ(lines[3], " ");
}

TEST(LegacyLinear, AffineResidualInReverseCommunication) {
  // f(x) = (x1 + 2 x2 - 3, 4 x1 - 1): x = (1/4, 11/8) after n + 1 residuals
  auto f = [](const double* x, double* r) {
    r[0] = x[0] + 2 * x[1] - 3;
    r[1] = 4 * x[0] - 1;
  };
  // The solver cannot call f itself. It returns with invRev nonzero when it wants r = f(x), and
  // the caller must keep all arrays and invRev untouched between calls apart from filling r.
  int n = 2, invRev = -1, error = -1, sys = 3, event = 0, flags = 0;
  double t = 0.0, x[2] = {9, 9}, r[2] = {0, 0}, matrix[4];
  std::vector<double> work(2 + 4 + 8);
  std::vector<int> iwork(6);
  std::vector<int> seen;
  // The bound of 10 only keeps a solver that never reports 0 from hanging the test; four calls are
  // expected.
  for (int calls = 0; calls < 10; ++calls) {
    qillin_(&invRev, &n, x, r, matrix, &n, work.data(), iwork.data(), &t, &event, &flags, &sys, &error, nullptr);
    seen.push_back(invRev);
    if (invRev == 0) break;
    f(x, r);
  }
  // Three requests match n + 1 residuals for n = 2: an affine function is fixed by its offset and
  // n columns. The final 0 means x is the solution: 4 * 0.25 = 1 and 0.25 + 2 * 1.375 = 3.
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 3, 0}));
  EXPECT_EQ(error, 0);
  EXPECT_NEAR(x[0], 0.25, 1e-15);
  EXPECT_NEAR(x[1], 1.375, 1e-15);

  // The solver never handed out 2 above, so it is refused. invRev is set to 0 along with the
  // error, which lets a caller looping until 0 stop.
  invRev = 2;
  qtest::captureChannel();
  qtest::clearSink();
  qillin_(&invRev, &n, x, r, matrix, &n, work.data(), iwork.data(), &t, &event, &flags, &sys, &error, nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(invRev, 0);
  EXPECT_TRUE(qtest::sinkHas("... Wrong input argument of QILLIN, InvRev = 2"));
}
