// Householder and Givens transformations, non-negative least squares and
// least distance.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "amat.h"
#include "rplsq.h"

namespace {

// Exercises the dense linear algebra and constrained least squares routines, all called with
// pointer arguments and column-major matrices. Expected results come from closed forms where the
// problem is small. For random problems they come from an independent calculation: enumeration of
// column subsets, the optimality conditions, or a product rebuilt from its factors. Failing calls
// are judged by a return value of 1 together with the text left in the shared amatError buffer, so
// that buffer has to be read before another routine can write to it.
TEST(Givens, ConstructsAndAppliesRotations) {
  struct Case {
    double a, b, c, s, sig;
  };
  // With a nonzero pair, c = a / sig and s = b / sig with sig = sqrt(a^2 + b^2): for (-4, 3) that
  // is -0.8, 0.6 and 5. The pair (0, 0) has no direction and is expected to give c = 0, s = 1.
  const Case cases[] = {{3, 4, 0.6, 0.8, 5}, {0, 0, 0, 1, 0}, {-4, 3, -0.8, 0.6, 5}, {2, 0, 1, 0, 2}};
  for (const Case& k : cases) {
    // 9 is no valid cosine or sine and matches no expected length, so an output left unwritten
    // fails the checks.
    double c = 9, s = 9, sig = 9;
    EXPECT_EQ(0, rpg111_(&k.a, &k.b, &c, &s, &sig));
    EXPECT_NEAR(k.c, c, 1e-15);
    EXPECT_NEAR(k.s, s, 1e-15);
    EXPECT_NEAR(k.sig, sig, 1e-15);
    if (k.sig == 0) continue;
    double x = k.a, y = k.b;
    rpg211_(&c, &s, &x, &y);
    EXPECT_NEAR(k.sig, x, 1e-14);
    EXPECT_NEAR(0.0, y, 1e-14);
  }
}

TEST(Axpy, UnitAndStridedIncrements) {
  const double x[5] = {1, 2, 3, 4, 5}, y[5] = {10, 20, 30, 40, 50}, a = 2;
  double z[5] = {0};
  const int n = 5, one = 1;
  rpsls3_(&n, &a, x, &one, y, &one, z, &one);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(2 * x[i] + y[i], z[i]);
  // Stride 2 picks 1, 3, 5 from x while y advances by one, giving 2*1+10, 2*3+20 and 2*5+30 in
  // every second element of zs. The gaps must keep their -1.
  const int two = 2, m = 3, zero = 0;
  double zs[6] = {-1, -1, -1, -1, -1, -1};
  rpsls3_(&m, &a, x, &two, y, &one, zs, &two);
  EXPECT_EQ(12.0, zs[0]);
  EXPECT_EQ(26.0, zs[2]);
  EXPECT_EQ(40.0, zs[4]);
  EXPECT_EQ(-1.0, zs[1]);
  // A count of zero must write nothing, so zs[0] still holds the 12 from the call before.
  rpsls3_(&zero, &a, x, &one, y, &one, zs, &one);
  EXPECT_EQ(12.0, zs[0]);
}

TEST(Householder, ZeroesTheRangeAndKeepsNorms) {
  double u[4] = {1, 2, 2, 4};  // norm 5
  double v[4] = {3, -1, 0.5, 2};
  const double vnorm = sqrt(9 + 1 + 0.25 + 4);
  const int one = 1, two = 2, piv = 1, l1 = 2, m = 4, zero = 0;
  double up = 0, dummy = 0;
  // Mode 1 builds the transformation in u and up; the final zero means that no vectors are
  // transformed yet. Pivot and range are 1-based: element 1 receives the norm, with the sign
  // opposite to its old value, and elements 2 to 4 are the ones eliminated.
  rph121_(&one, &piv, &l1, &m, u, &one, &up, &dummy, &one, &one, &zero);
  EXPECT_NEAR(-5.0, u[0], 1e-14);
  double w[4] = {1, 2, 2, 4};
  double c[8] = {1, 2, 2, 4, v[0], v[1], v[2], v[3]};
  const int four = 4;
  // Mode 2 reuses u and up from the call above, so the order matters. The first column of c is a
  // copy of the original u and must become (-5, 0, 0, 0); the second is arbitrary and shows that
  // an orthogonal transformation preserves length.
  rph121_(&two, &piv, &l1, &m, u, &one, &up, c, &one, &four, &two);
  EXPECT_NEAR(-5.0, c[0], 1e-14);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(0.0, c[i], 1e-14);
  EXPECT_NEAR(vnorm, sqrt(c[4] * c[4] + c[5] * c[5] + c[6] * c[6] + c[7] * c[7]), 1e-14);
  // A zero range leaves the vectors unchanged.
  double zu[3] = {0, 0, 0};
  const int three = 3;
  rph121_(&one, &piv, &l1, &three, zu, &one, &up, w, &one, &one, &one);
  EXPECT_EQ(1.0, w[0]);
  EXPECT_EQ(2.0, w[1]);
}

// Least squares on the columns in mask by normal equations; false when singular.
bool subsetSolve(const std::vector<double>& a, int m, int n, const std::vector<double>& b, unsigned mask,
                 std::vector<double>& x, double& rnorm) {
  // Maps positions in the reduced system back to columns of a, since the mask may skip columns.
  std::vector<int> cols;
  for (int j = 0; j < n; ++j)
    if (mask & (1u << j)) cols.push_back(j);
  const int k = (int)cols.size();
  // Row-major augmented matrix: k columns of A'A and then A'b. With k = 2 each row has three
  // entries and the right-hand sides are g[2] and g[5].
  std::vector<double> g(k * (k + 1));
  for (int r = 0; r < k; ++r) {
    for (int s = 0; s < k; ++s) {
      double sm = 0;
      for (int i = 0; i < m; ++i) sm += a[i + cols[r] * m] * a[i + cols[s] * m];
      g[r * (k + 1) + s] = sm;
    }
    double sm = 0;
    for (int i = 0; i < m; ++i) sm += a[i + cols[r] * m] * b[i];
    g[r * (k + 1) + k] = sm;
  }
  for (int p = 0; p < k; ++p) {
    int best = p;
    for (int r = p + 1; r < k; ++r)
      if (fabs(g[r * (k + 1) + p]) > fabs(g[best * (k + 1) + p])) best = r;
    // More columns than rows make A'A singular, so such masks normally end here. x and rnorm are
    // still untouched at this point, and the caller must not use them after false.
    if (fabs(g[best * (k + 1) + p]) < 1e-10) return false;
    for (int s = 0; s <= k; ++s) std::swap(g[p * (k + 1) + s], g[best * (k + 1) + s]);
    // Rows above the pivot are eliminated as well as those below, which leaves a diagonal system
    // and needs no back substitution.
    for (int r = 0; r < k; ++r) {
      if (r == p) continue;
      const double f = g[r * (k + 1) + p] / g[p * (k + 1) + p];
      for (int s = 0; s <= k; ++s) g[r * (k + 1) + s] -= f * g[p * (k + 1) + s];
    }
  }
  // Columns outside the mask keep the value zero, so the residual below can run over all n
  // columns.
  x.assign(n, 0.0);
  for (int r = 0; r < k; ++r) x[cols[r]] = g[r * (k + 1) + k] / g[r * (k + 1) + r];
  double sq = 0;
  for (int i = 0; i < m; ++i) {
    double ri = -b[i];
    for (int j = 0; j < n; ++j) ri += a[i + j * m] * x[j];
    sq += ri * ri;
  }
  rnorm = sqrt(sq);
  return true;
}

TEST(NonNegativeLeastSquares, MatchesEnumerationOfActiveSets) {
  std::mt19937 gen(7);
  std::normal_distribution<double> normal;
  const int shapes[][2] = {{1, 1}, {3, 2}, {2, 4}, {5, 5}, {6, 3}, {4, 7}, {10, 8}, {8, 8}, {3, 8}};
  for (const auto& shape : shapes) {
    for (int trial = 0; trial < 20; ++trial) {
      const int m = shape[0], n = shape[1];
      std::vector<double> a(m * n), b(m);
      for (double& v : a) v = normal(gen);
      for (double& v : b) v = normal(gen);
      // Starts from the residual of x = 0, which is the norm of b. This covers the empty mask, so
      // the enumeration can begin at 1.
      double best = sqrt([&] {
        double s = 0;
        for (double v : b) s += v * v;
        return s;
      }());
      // The constrained optimum is also the unconstrained least squares solution on some
      // independent set of columns, so the smallest residual among the nonnegative subset
      // solutions is the exact answer. The work doubles with each column; n = 8 already means 255
      // subsets.
      for (unsigned mask = 1; mask < (1u << n); ++mask) {
        std::vector<double> xs;
        double r = 0;
        if (!subsetSolve(a, m, n, b, mask, xs, r)) continue;
        bool feasible = true;
        for (double v : xs) feasible = feasible && v >= 0;
        if (feasible && r < best) best = r;
      }
      // The routine gets copies because the residual further down is recomputed from the a and b
      // that were drawn.
      std::vector<double> aw = a, bw = b, x(n), w(n), z(m);
      std::vector<int> index(n);
      double rnorm = -1;
      ASSERT_EQ(0, rpnnls_(aw.data(), &m, &m, &n, bw.data(), x.data(), &rnorm, w.data(), z.data(), index.data()));
      EXPECT_NEAR(best, rnorm, 1e-9 * (1 + best)) << m << "x" << n << " trial " << trial;
      double sq = 0;
      for (int i = 0; i < m; ++i) {
        double ri = -b[i];
        for (int j = 0; j < n; ++j) ri += a[i + j * m] * x[j];
        sq += ri * ri;
      }
      EXPECT_NEAR(rnorm, sqrt(sq), 1e-9 * (1 + rnorm));
      for (double v : x) EXPECT_GE(v, 0.0);
    }
  }
}

TEST(NonNegativeLeastSquares, DimensionErrors) {
  const int dims[][2] = {{0, 2}, {2, 0}};
  for (const auto& d : dims) {
    double a[4] = {1, 2, 3, 4}, b[2] = {1, 1}, x[2], w[2], z[2];
    int index[2];
    double rnorm = 0;
    const int mda = 2;
    // Cleared on each pass so that a message from an earlier call cannot satisfy the searches
    // below.
    amatError[0] = '\0';
    EXPECT_EQ(1, rpnnls_(a, &mda, &d[0], &d[1], b, x, &rnorm, w, z, index));
    EXPECT_NE(nullptr, strstr(amatError, "12"));
    EXPECT_NE(nullptr, strstr(amatError, "Dimension error: M.le.0 or N.le.0"));
    EXPECT_STREQ("RPNNLS", rplsqLastRoutine());
  }
}

TEST(LeastDistance, SolvesAndDetectsIncompatibleConstraints) {
  double w[64];
  int index[4];
  double x[2], xnorm = 0;
  const int one = 1, two = 2;
  {
    const double g[1] = {-1}, h[1] = {1};  // -x >= 1
    ASSERT_EQ(0, rpldpi_(g, &one, &one, &one, h, x, &xnorm, w, index));
    EXPECT_NEAR(-1.0, x[0], 1e-14);
    EXPECT_NEAR(1.0, xnorm, 1e-14);
    EXPECT_NEAR(1.0, w[0], 1e-14);  // multiplier: x = G' u
  }
  {
    // The closest point to the origin on the line x1 + x2 = 2 is (1, 1).
    const double g[2] = {1, 1}, h[1] = {2};  // x1 + x2 >= 2
    ASSERT_EQ(0, rpldpi_(g, &one, &one, &two, h, x, &xnorm, w, index));
    EXPECT_NEAR(1.0, x[0], 1e-14);
    EXPECT_NEAR(1.0, x[1], 1e-14);
  }
  {
    const double g[4] = {1, 0, 0, 1}, h[2] = {-1, -1};  // inactive: x = 0
    ASSERT_EQ(0, rpldpi_(g, &two, &two, &two, h, x, &xnorm, w, index));
    EXPECT_EQ(0.0, xnorm);
  }
  {
    // The second row means x <= 0.5, which contradicts x >= 1, so no feasible point exists.
    const double g[2] = {1, -1}, h[2] = {1, -0.5};  // x >= 1 and -x >= -0.5
    EXPECT_EQ(1, rpldpi_(g, &two, &two, &one, h, x, &xnorm, w, index));
    EXPECT_NE(nullptr, strstr(amatError, "The inequality constraints are incompatible"));
    EXPECT_STREQ("RPLDPI", rplsqLastRoutine());
  }
  {
    const double g[1] = {1}, h[1] = {1};
    const int zero = 0;
    EXPECT_EQ(1, rpldpi_(g, &one, &one, &zero, h, x, &xnorm, w, index));
    EXPECT_NE(nullptr, strstr(amatError, "Dimension error: N is less or equal 0"));
  }
}

}  // namespace

namespace {

// Minimise |E x - f| subject to C x = d and G x >= h. mc, me and mg are the row counts of C, E and
// G, and n is the number of unknowns; the matrices are stored by columns.
struct Lsei {
  int mc, me, mg, n;
  std::vector<double> c, d, e, f, g, h;
};

// Solves a copy and checks feasibility, sign of the inequality multipliers,
// complementarity and stationarity E'(E x - f) = C' l + G' u.
void checkKkt(const Lsei& p, std::vector<double>& x) {
  // The solver is handed the copy's arrays, which leaves p intact for evaluating the conditions
  // afterwards.
  Lsei q = p;
  x.assign(p.n, 0.0);
  // The length grows with the unknowns left after the equalities, n - mc. For mc = 1, me = 5, mg =
  // 2, n = 3 it is 1 + 21 + 3 + 12 + 4 = 41. After the call w starts with the mc equality
  // multipliers, followed by the mg inequality multipliers.
  std::vector<double> w(p.mc + (p.me + p.mg) * (p.n - p.mc + 1) + p.n + (p.n - p.mc + 1) * (p.mg + 2) + 2 * p.mg);
  std::vector<int> jw(p.mg + 1);
  double xnrm = -1;
  // A leading dimension stays at least 1 even when its matrix has no rows.
  const int lc = p.mc > 0 ? p.mc : 1, le = p.me > 0 ? p.me : 1, lg = p.mg > 0 ? p.mg : 1;
  ASSERT_EQ(0, rpldpc_(q.c.data(), q.d.data(), q.e.data(), q.f.data(), q.g.data(), q.h.data(), &lc, &p.mc, &le, &p.me,
                       &lg, &p.mg, &p.n, x.data(), &xnrm, w.data(), jw.data()));
  std::vector<double> r(p.me);
  double sq = 0;
  for (int i = 0; i < p.me; ++i) {
    r[i] = -p.f[i];
    for (int j = 0; j < p.n; ++j) r[i] += p.e[i + j * le] * x[j];
    sq += r[i] * r[i];
  }
  EXPECT_NEAR(sqrt(sq), xnrm, 1e-10);
  for (int i = 0; i < p.mc; ++i) {
    double s = -p.d[i];
    for (int j = 0; j < p.n; ++j) s += p.c[i + j * lc] * x[j];
    EXPECT_NEAR(0.0, s, 1e-10);
  }
  for (int i = 0; i < p.mg; ++i) {
    double s = -p.h[i];
    for (int j = 0; j < p.n; ++j) s += p.g[i + j * lg] * x[j];
    // Slack and multiplier may each dip slightly below zero through rounding. Their product must
    // vanish: a constraint with slack carries no multiplier.
    EXPECT_GE(s, -1e-10);
    EXPECT_GE(w[p.mc + i], -1e-10);
    EXPECT_NEAR(0.0, s * w[p.mc + i], 1e-9);
  }
  // The multipliers of equalities may have either sign, so this gradient balance is what verifies
  // them.
  for (int j = 0; j < p.n; ++j) {
    double s = 0;
    for (int i = 0; i < p.me; ++i) s += p.e[i + j * le] * r[i];
    for (int i = 0; i < p.mc; ++i) s -= p.c[i + j * lc] * w[i];
    for (int i = 0; i < p.mg; ++i) s -= p.g[i + j * lg] * w[p.mc + i];
    EXPECT_NEAR(0.0, s, 1e-9) << "component " << j;
  }
}

TEST(ConstrainedLeastSquares, EqualityConstrainedClosedForm) {
  // Nearest point of the plane a'x = b to p.
  const double a[3] = {1, 2, -1}, p[3] = {0.5, -1, 2}, b = 3;
  Lsei q{1, 3, 0, 3, {a[0], a[1], a[2]}, {b}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {p[0], p[1], p[2]}, {}, {}};
  std::vector<double> x;
  checkKkt(q, x);
  // The divisor 6 is a'a = 1 + 4 + 1. Here a'p = -3.5, so t = 6.5 / 6 and p is moved along the
  // normal a onto the plane.
  const double t = (b - (a[0] * p[0] + a[1] * p[1] + a[2] * p[2])) / 6.0;
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[j] + t * a[j], x[j], 1e-12);
}

TEST(ConstrainedLeastSquares, OptimalityOnRandomProblems) {
  std::mt19937 gen(11);
  std::normal_distribution<double> normal;
  // Each row is mc, me, mg, n. The set includes problems without equalities, without inequalities,
  // and one with mc = n, where the equalities alone determine x.
  const int shapes[][4] = {{0, 4, 2, 3}, {1, 5, 2, 3}, {2, 6, 3, 4}, {0, 3, 0, 3}, {3, 3, 2, 3}, {1, 4, 4, 2}};
  for (const auto& s : shapes) {
    for (int trial = 0; trial < 10; ++trial) {
      Lsei q{s[0], s[1], s[2], s[3], {}, {}, {}, {}, {}, {}};
      const int n = q.n;
      // d and h are derived from this point, which guarantees that the random constraints are
      // compatible.
      std::vector<double> x0(n);
      for (double& v : x0) v = normal(gen);
      q.c.resize(std::max(q.mc, 1) * n);
      q.e.resize(q.me * n);
      q.g.resize(std::max(q.mg, 1) * n);
      for (double& v : q.c) v = normal(gen);
      for (double& v : q.e) v = normal(gen);
      for (double& v : q.g) v = normal(gen);
      for (int i = 0; i < q.mc; ++i) {
        double sm = 0;
        for (int j = 0; j < n; ++j) sm += q.c[i + j * q.mc] * x0[j];
        q.d.push_back(sm);
      }
      for (int i = 0; i < q.me; ++i) q.f.push_back(3 * normal(gen));
      for (int i = 0; i < q.mg; ++i) {  // x0 is feasible
        double sm = 0;
        for (int j = 0; j < n; ++j) sm += q.g[i + j * q.mg] * x0[j];
        q.h.push_back(sm - fabs(normal(gen)));
      }
      std::vector<double> x;
      SCOPED_TRACE(testing::Message() << s[0] << "," << s[1] << "," << s[2] << "," << s[3] << " trial " << trial);
      checkKkt(q, x);
    }
  }
}

TEST(ConstrainedLeastSquares, SingularEqualityMatrix) {
  // Stored by columns, C has the rows (1, 1) and (2, 2). With d = (1, 2) the equations agree with
  // each other, yet the rows are dependent, and that alone must be reported.
  Lsei q{2, 2, 0, 2, {1, 2, 1, 2}, {1, 2}, {1, 0, 0, 1}, {0, 0}, {}, {}};
  std::vector<double> w(32), x(2);
  int jw[1];
  double xnrm = 0;
  const int two = 2, zero = 0, one = 1;
  EXPECT_EQ(1, rpldpc_(q.c.data(), q.d.data(), q.e.data(), q.f.data(), nullptr, nullptr, &two, &two, &two, &two, &one,
                       &zero, &two, x.data(), &xnrm, w.data(), jw));
  EXPECT_NE(nullptr, strstr(amatError, "The matrix AE is singular"));
  EXPECT_STREQ("RPLDPC", rplsqLastRoutine());
}

}  // namespace

namespace {

// Multiplies out L D L' as a full n by n matrix. Columns of l are n + 1 apart, and the unit
// diagonal is implied, so the stored diagonal entries are not read.
std::vector<double> product(int n, const std::vector<double>& l, const std::vector<double>& d) {
  std::vector<double> m(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k <= std::min(i, j); ++k) {
        const double li = i == k ? 1.0 : l[i + k * (n + 1)], lj = j == k ? 1.0 : l[j + k * (n + 1)];
        m[i + j * n] += li * d[k] * lj;
      }
  return m;
}

TEST(FactorUpdate, RankTwoUpdateMatchesRecomputedMatrix) {
  std::mt19937 gen(5);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform(0.5, 2.0);
  for (int n = 1; n <= 6; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> l((n + 1) * n, 0.0), d(n), u(n), v(n);
      for (int j = 0; j < n; ++j) {
        d[j] = uniform(gen);
        for (int i = j + 1; i < n; ++i) l[i + j * (n + 1)] = normal(gen);
      }
      const double scale = trial % 2 ? 10.0 : 1.0;  // large u takes the second recurrence
      for (double& x : u) x = scale * normal(gen);
      for (double& x : v) x = 0.1 * normal(gen);
      // Must be formed before the update, which changes l and d in place. The expected matrix is
      // then L D L' + u u' - v v'.
      std::vector<double> want = product(n, l, d);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) want[i + j * n] += u[i] * u[j] - v[i] * v[j];
      // The updated matrix must stay positive definite: skip the rare draw that is not.
      std::vector<double> ch = want;
      // Elimination without pivoting on a scratch copy: the matrix is positive definite exactly
      // when every pivot is positive. The margin 1e-3 also drops nearly singular draws, for which
      // the tolerance below could be too tight.
      bool pd = true;
      for (int k = 0; k < n && pd; ++k) {
        pd = ch[k + k * n] > 1e-3;
        for (int i = k + 1; i < n && pd; ++i)
          for (int j = k + 1; j < n; ++j) ch[i + j * n] -= ch[i + k * n] * ch[k + j * n] / ch[k + k * n];
      }
      if (!pd) continue;
      EXPECT_EQ(0, rpldlt_(&n, l.data(), d.data(), u.data(), v.data()));
      const std::vector<double> got = product(n, l, d);
      for (int i = 0; i < n * n; ++i) EXPECT_NEAR(want[i], got[i], 1e-9 * (1 + fabs(want[i]))) << n << " " << trial;
      for (double x : d) EXPECT_GT(x, 0.0);
    }
  }
}

}  // namespace

namespace {

TEST(QuadraticSubproblem, StepOfTheLeastSquaresForm) {
  // B = L D L' with L = [1 0; 0.5 1], D = (2, 1): B = [2 1; 1 1.5].
  const int n = 2, lda = 1;
  // l has columns of n + 1 = 3 entries, so l[1] is the 0.5 below the diagonal; the zeros at l[0]
  // and l[4] stand in for the implied ones.
  const double l[6] = {0, 0.5, 0, 0, 0, 0}, d[2] = {2, 1}, g[2] = {1, -2};
  const double wide[2] = {-1e20, -1e20}, high[2] = {1e20, 1e20};
  // the work for the larger of the two cases below
  std::vector<double> w(std::max(rplsqLsqWork(0, 0, n), rplsqLsqWork(1, 1, n))), y(5);
  int jw[8];
  double s[2];
  {  // no constraints but the bounds: s = -B^-1 g
    const int m = 0, meq = 0;
    ASSERT_EQ(0, rpllsq_(&m, &meq, &n, l, d, g, nullptr, &lda, nullptr, wide, high, s, y.data(), w.data(), jw));
    // With g = (1, -2), B^-1 g = ((1.5 + 2) / 2, (-1 - 4) / 2) = (1.75, -2.5), and the step is its
    // negative.
    EXPECT_NEAR(-1.75, s[0], 1e-12);  // B^-1 = [1.5 -1; -1 2] / 2
    EXPECT_NEAR(2.5, s[1], 1e-12);
  }
  {  // s1 + s2 = 0 and the bound s2 <= 1
    const int m = 1, meq = 1;
    // Along s = (-t, t) the model s'B s / 2 + g's equals 0.75 t^2 - 3 t, with its minimum at t =
    // 2. The bound s2 <= 1 stops the step at t = 1, so it is active and its multiplier is
    // positive.
    const double a[2] = {1, 1}, c[1] = {0}, top[2] = {1e20, 1};
    ASSERT_EQ(0, rpllsq_(&m, &meq, &n, l, d, g, a, &lda, c, wide, top, s, y.data(), w.data(), jw));
    EXPECT_NEAR(-1.0, s[0], 1e-12);
    EXPECT_NEAR(1.0, s[1], 1e-12);
    EXPECT_GT(y[1 + 2 + 1], 0.0);  // the active upper bound
  }
}

}  // namespace
