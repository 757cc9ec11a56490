// LINPACK dense and band LU: pivots and zero-pivot reports, solves against
// LAPACK on random systems, the condition estimate, band against dense.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "qil_lapack.h"
#include "qil_linpack.h"

namespace {

// Diagonally weighted random matrix: well conditioned, yet pivoting moves rows.
std::vector<double> randomMatrix(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a((size_t)n * n);
  for (double& v : a) v = u(rng);
  for (int i = 0; i < n; ++i) a[i + (size_t)i * n] += i % 2 ? 0.5 * n : -0.5 * n;
  return a;
}

std::vector<double> lapackSolve(std::vector<double> a, int n, std::vector<double> b, bool transposed) {
  std::vector<int> piv(n);
  int info = 0, one = 1;
  dgetrf_(&n, &n, a.data(), &n, piv.data(), &info);
  dgetrs_(transposed ? "T" : "N", &n, &one, a.data(), &n, piv.data(), b.data(), &n, &info, 1);
  return b;
}

}  // namespace

TEST(Linpack, ZeroPivotsReportTheLastOne) {
  // columns 2 and 3 repeat column 1: the pivots of steps 2 and 3 are zero
  const std::vector<double> rows = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  std::vector<double> a(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 3 * j] = rows[3 * i + j];
  int n = 3, info = -1;
  std::vector<int> ipvt(3);
  dgefa_(a.data(), &n, &n, ipvt.data(), &info);
  EXPECT_EQ(info, 3);
  EXPECT_EQ(ipvt[0], 3);  // the row of 3 leads
  EXPECT_EQ(ipvt[2], 3);

  // a NaN pivot is not a zero pivot
  std::vector<double> b = {NAN, 0, 0, 1};
  n = 2;
  dgefa_(b.data(), &n, &n, ipvt.data(), &info);
  EXPECT_EQ(info, 0);
}

TEST(Linpack, SolvesAgreeWithLapack) {
  std::mt19937 rng(36);
  for (int n : {1, 2, 5, 12}) {
    for (int job : {0, 1}) {
      const std::vector<double> a0 = randomMatrix(n, rng);
      std::vector<double> b0(n);
      for (int i = 0; i < n; ++i) b0[i] = 1.0 + i;
      const std::vector<double> want = lapackSolve(a0, n, b0, job != 0);

      std::vector<double> a = a0, b = b0;
      std::vector<int> ipvt(n);
      int info = -1;
      dgefa_(a.data(), &n, &n, ipvt.data(), &info);
      ASSERT_EQ(info, 0);
      dgesl_(a.data(), &n, &n, ipvt.data(), b.data(), &job);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], want[i], 1e-13 * (1 + fabs(want[i]))) << n << " " << job;

      // dgeco_ factorizes the same way
      std::vector<double> c = a0, z(n);
      std::vector<int> ipvt2(n);
      double rcond = -1;
      dgeco_(c.data(), &n, &n, ipvt2.data(), &rcond, z.data());
      EXPECT_EQ(ipvt2, ipvt);
      EXPECT_EQ(c, a);
      EXPECT_GT(rcond, 0.0);
      EXPECT_LE(rcond, 1.0);
    }
  }
}

TEST(Linpack, ConditionEstimate) {
  // diagonal matrices: the estimate of |inv(A)| is a lower bound, so rcond
  // is at or somewhat above the true value
  struct Case {
    std::vector<double> diag;
    double rcond;
  } cases[] = {{{1, 1, 1}, 1.0}, {{2, -4, 1}, 0.25}, {{1e-3, 1, 1}, 1e-3}, {{0, 1, 1}, 0.0}};
  for (const Case& c : cases) {
    int n = 3;
    std::vector<double> a(9, 0.0), z(3);
    for (int i = 0; i < 3; ++i) a[i + 3 * i] = c.diag[i];
    std::vector<int> ipvt(3);
    double rcond = -1;
    dgeco_(a.data(), &n, &n, ipvt.data(), &rcond, z.data());
    EXPECT_GE(rcond, c.rcond * (1 - 1e-15));
    EXPECT_LE(rcond, c.rcond * 1.5);
  }
  // a nearly singular matrix: the estimate is within a small factor of LAPACK's
  int n = 2;
  std::vector<double> a = {1, 1, 1, 1 + 1e-10}, z(2);
  std::vector<double> f = a;
  std::vector<int> ipvt(2), iwork(2);
  double rcond = -1, lapackRcond = -1, anorm = 2 + 1e-10;
  std::vector<double> work(8);
  int info;
  dgeco_(a.data(), &n, &n, ipvt.data(), &rcond, z.data());
  dgetrf_(&n, &n, f.data(), &n, ipvt.data(), &info);
  dgecon_("1", &n, f.data(), &n, &anorm, &lapackRcond, work.data(), iwork.data(), &info, 1);
  EXPECT_NEAR(rcond / lapackRcond, 1.0, 0.5);
  EXPECT_LT(rcond, 1e-9);
}

TEST(Linpack, BandAgreesWithDense) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  struct Case {
    int n, ml, mu;
  } cases[] = {{1, 0, 0}, {6, 1, 1}, {7, 2, 1}, {7, 0, 2}, {8, 3, 0}, {5, 4, 4}};
  for (const Case& c : cases) {
    int n = c.n, ml = c.ml, mu = c.mu;
    int lda = 2 * ml + mu + 1;
    const int m = ml + mu + 1;
    std::vector<double> dense((size_t)n * n, 0.0), abd((size_t)lda * n, 99.0);  // fill rows start dirty
    for (int j = 1; j <= n; ++j)
      for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i) {
        // the diagonal is often not the largest: pivoting fills in above the band
        const double v = i == j ? 0.5 + 0.25 * u(rng) : u(rng);
        dense[(i - 1) + (size_t)(j - 1) * n] = v;
        abd[(i - j + m - 1) + (size_t)(j - 1) * lda] = v;
      }
    for (int job : {0, 1}) {
      std::vector<double> b(n);
      for (int i = 0; i < n; ++i) b[i] = 2.0 - i;
      const std::vector<double> want = lapackSolve(dense, n, b, job != 0);
      std::vector<double> f = abd;
      std::vector<int> ipvt(n);
      int info = -1;
      dgbfa_(f.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
      ASSERT_EQ(info, 0);
      dgbsl_(f.data(), &lda, &n, &ml, &mu, ipvt.data(), b.data(), &job);
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(b[i], want[i], 1e-11 * (1 + fabs(want[i]))) << n << " " << ml << " " << mu << " " << job;
    }
  }
  // a zero column gives its index
  int n = 3, ml = 1, mu = 1, lda = 4, info = -1;
  std::vector<double> abd = {0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0};  // column 2 all zero
  std::vector<int> ipvt(3);
  dgbfa_(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
  EXPECT_EQ(info, 2);
}
