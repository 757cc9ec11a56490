// The coefficient tables against their order conditions, and against the
// same pairs of other libraries.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "integrator_harness.h"
#include "integrator_tables.h"

#include <arkode/arkode_butcher_erk.h>
#ifdef QTEST_HAVE_GSL
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>
#endif

namespace {

using integrators::Grk4t;
using integrators::Pair54;
using integrators::Pair87;

// Rooted trees as sorted lists of the indices of their subtrees.
struct Trees {
  // Index 0 is the single node, and a tree's subtrees have smaller indices than the tree itself.
  // Orders never decrease along the list. orderDefect relies on both facts.
  std::vector<std::vector<int>> children;
  std::vector<int> order;
  explicit Trees(int maxOrder) {
    children.push_back({});
    order.push_back(1);
    for (int n = 2; n <= maxOrder; ++n) {
      // A tree of order n is a root over a collection of smaller trees with n - 1 nodes in total.
      // For n = 3 the collections are {1} and {0, 0}, a chain and a fork, which gives the two
      // trees of order 3.
      std::vector<std::vector<int>> found;
      std::vector<int> current;
      collect(n - 1, (int)children.size() - 1, current, found);
      for (auto& f : found) {
        children.push_back(f);
        order.push_back(n);
      }
    }
  }
  // Multisets of known trees (indices non-increasing) of total order n.
  void collect(int n, int maxIndex, std::vector<int>& current, std::vector<std::vector<int>>& out) {
    if (n == 0) {
      out.push_back(current);
      return;
    }
    for (int i = maxIndex; i >= 0; --i) {
      if (order[i] > n) continue;
      current.push_back(i);
      // Passing i as the new upper limit allows the same subtree again but not a larger index, so
      // each collection turns up once and not in every permutation.
      collect(n - order[i], i, current, out);
      current.pop_back();
    }
  }
  int count(int n) const { return (int)std::count(order.begin(), order.end(), n); }
};

// Largest |b . Phi(t) - 1/gamma(t)| over all trees up to maxOrder.
template <int S>
double orderDefect(const double (&a)[S][S], const double* b, const Trees& trees, int maxOrder) {
  // phi[t] holds one value per stage and density[t] the matching gamma(t). Both are built from the
  // entries of the subtrees, which are already filled because the trees come in ascending order.
  std::vector<std::vector<double>> phi(trees.children.size());
  std::vector<double> density(trees.children.size());
  double worst = 0.0;
  for (size_t t = 0; t < trees.children.size(); ++t) {
    // Ascending order makes this a break; trees must have been built at least up to maxOrder, or
    // the higher conditions go unchecked.
    if (trees.order[t] > maxOrder) break;
    std::vector<double> v(S, 1.0);
    // The density is the order times the densities of the subtrees. The fork of order 3 gives 3 *
    // 1 * 1 = 3 and the condition sum b c^2 = 1/3; the chain gives 3 * 2 = 6 and 1/6.
    double gamma = trees.order[t];
    for (int child : trees.children[t]) {
      for (int i = 0; i < S; ++i) {
        double s = 0.0;
        for (int j = 0; j < S; ++j) s += a[i][j] * phi[child][j];
        // Subtrees multiply stage by stage; a leaf contributes the row sum of a, which is the node
        // c[i].
        v[i] *= s;
      }
      gamma *= density[child];
    }
    phi[t] = v;
    density[t] = gamma;
    double s = 0.0;
    for (int i = 0; i < S; ++i) s += b[i] * v[i];
    worst = std::max(worst, fabs(s - 1.0 / gamma));
  }
  return worst;
}

template <int S>
double rowSumDefect(const double (&a)[S][S], const double* c) {
  double worst = 0.0;
  for (int i = 0; i < S; ++i) {
    double s = 0.0;
    for (int j = 0; j < S; ++j) s += a[i][j];
    worst = std::max(worst, fabs(s - c[i]));
  }
  return worst;
}

TEST(PairTables, TreeCountsUpToOrderEight) {
  const Trees trees(8);
  // The known numbers of rooted trees, 200 in total up to order eight. A missing or doubled tree
  // would otherwise weaken the order tests unnoticed.
  const int expected[8] = {1, 1, 2, 4, 9, 20, 48, 115};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(trees.count(n), expected[n - 1]);
}

TEST(PairTables, FiveFourPairOrders) {
  const Trees trees(6);
  double bhat[7];
  // The table stores the error weights e, so the embedded weights are recovered as b - e.
  for (int j = 0; j < 7; ++j) bhat[j] = Pair54::b[j] - Pair54::e[j];
  EXPECT_LT(rowSumDefect(Pair54::a, Pair54::c), 1e-15);
  EXPECT_LT(orderDefect(Pair54::a, Pair54::b, trees, 5), 2e-15);
  // A defect clearly above rounding at the next order shows that the order is exactly five, and
  // that the check can fail at all.
  EXPECT_GT(orderDefect(Pair54::a, Pair54::b, trees, 6), 1e-5);
  EXPECT_LT(orderDefect(Pair54::a, bhat, trees, 4), 2e-15);
  EXPECT_GT(orderDefect(Pair54::a, bhat, trees, 5), 1e-5);
  // First same as last: the last stage is the new solution.
  for (int j = 0; j < 7; ++j) EXPECT_EQ(Pair54::a[6][j], Pair54::b[j]);
}

TEST(PairTables, EightSevenPairOrders) {
  const Trees trees(9);
  EXPECT_LT(rowSumDefect(Pair87::a, Pair87::c), 1e-15);
  EXPECT_LT(orderDefect(Pair87::a, Pair87::b, trees, 8), 1e-14);
  EXPECT_GT(orderDefect(Pair87::a, Pair87::b, trees, 9), 1e-9);
  EXPECT_LT(orderDefect(Pair87::a, Pair87::bhat, trees, 7), 1e-14);
  EXPECT_GT(orderDefect(Pair87::a, Pair87::bhat, trees, 8), 1e-9);
}

// The linearly implicit method back in its standard form: Gamma from the
// coupling coefficients, then alpha = A Gamma, b = m Gamma.
struct Standard {
  double gamma[4][4] = {};
  double alpha[4][4] = {};
  double beta[4][4] = {};
  double b[4] = {}, bhat[4] = {};
  Standard() {
    const double g = Grk4t::gamma;
    // This is the inverse of Gamma, 1/gamma on the diagonal and the negated coupling coefficients
    // below it. It is inverted by forward substitution one column at a time; for instance
    // gamma[1][0] comes out as c21 * g * g.
    double inv[4][4] = {{1 / g, 0, 0, 0},
                        {-Grk4t::c21, 1 / g, 0, 0},
                        {-Grk4t::c31, -Grk4t::c32, 1 / g, 0},
                        {-Grk4t::c41, -Grk4t::c42, -Grk4t::c43, 1 / g}};
    for (int j = 0; j < 4; ++j)
      for (int i = j; i < 4; ++i) {
        double s = i == j ? 1.0 : 0.0;
        for (int k = j; k < i; ++k) s -= inv[i][k] * gamma[k][j];
        gamma[i][j] = s / inv[i][i];
      }
    // The last two rows are equal because the fourth stage reuses the argument of the third, so
    // both stages share the node c3.
    const double a[4][4] = {{0, 0, 0, 0},
                            {Grk4t::a21, 0, 0, 0},
                            {Grk4t::a31, Grk4t::a32, 0, 0},
                            {Grk4t::a31, Grk4t::a32, 0, 0}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) alpha[i][j] += a[i][k] * gamma[k][j];
        // Only the part of Gamma below the diagonal is added; the diagonal g is left out of beta
        // and reappears in the targets of the order conditions.
        beta[i][j] = alpha[i][j] + (j < i ? gamma[i][j] : 0.0);
      }
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        b[j] += Grk4t::m[k] * gamma[k][j];
        // e is the difference between the two solutions, so m - e gives the embedded weights
        // before the same transformation.
        bhat[j] += (Grk4t::m[k] - Grk4t::e[k]) * gamma[k][j];
      }
  }
  // The defects of the conditions of orders 1 to 4 (eight conditions).
  std::vector<double> defects(const double* w) const {
    const double g = Grk4t::gamma;
    // ai and bi are the row sums of alpha and beta; the others are the nested sums that the
    // conditions of orders three and four need.
    double ai[4] = {}, bi[4] = {}, alb[4] = {}, bb[4] = {}, ba2[4] = {}, bbb[4] = {};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) ai[i] += alpha[i][j], bi[i] += beta[i][j];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        alb[i] += alpha[i][j] * bi[j];
        bb[i] += beta[i][j] * bi[j];
        ba2[i] += beta[i][j] * ai[j] * ai[j];
      }
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) bbb[i] += beta[i][j] * bb[j];
    // Sorted by order: entry 0 is order one, entry 1 order two, entries 2 and 3 order three,
    // entries 4 to 7 order four. The test of the embedded weights depends on this sorting.
    double s[8] = {};
    for (int i = 0; i < 4; ++i) {
      s[0] += w[i];
      s[1] += w[i] * bi[i];
      s[2] += w[i] * ai[i] * ai[i];
      s[3] += w[i] * bb[i];
      s[4] += w[i] * ai[i] * ai[i] * ai[i];
      s[5] += w[i] * ai[i] * alb[i];
      s[6] += w[i] * ba2[i];
      s[7] += w[i] * bbb[i];
    }
    // The terms in g make up for the diagonal missing from beta. With it, sum b (beta + g) = 1/2,
    // and since the weights sum to 1, entry 1 must equal 1/2 - g.
    const double target[8] = {1.0, 0.5 - g, 1.0 / 3, 1.0 / 6 - g + g * g, 0.25, 1.0 / 8 - g / 3,
                              1.0 / 12 - g / 3, 1.0 / 24 - g / 2 + 1.5 * g * g - g * g * g};
    std::vector<double> d(8);
    for (int k = 0; k < 8; ++k) d[k] = fabs(s[k] - target[k]);
    return d;
  }
};

TEST(LinearlyImplicitTable, OrdersFourAndThree) {
  const Standard m;
  const std::vector<double> full = m.defects(m.b);
  for (int k = 0; k < 8; ++k) EXPECT_LT(full[k], 1e-14) << k;
  const std::vector<double> embedded = m.defects(m.bhat);
  for (int k = 0; k < 4; ++k) EXPECT_LT(embedded[k], 1e-14) << k;
  // At least one condition of order four has to fail clearly, which pins the embedded solution at
  // order three.
  EXPECT_GT(*std::max_element(embedded.begin() + 4, embedded.end()), 1e-4);
  // Nodes and time-derivative coefficients are the row sums.
  const double d[4] = {Grk4t::d1, Grk4t::d2, Grk4t::d3, Grk4t::d4};
  // c3 appears twice because the third and fourth stages are evaluated at the same point.
  const double c[4] = {0.0, Grk4t::c2, Grk4t::c3, Grk4t::c3};
  for (int i = 0; i < 4; ++i) {
    double rowGamma = 0.0, rowAlpha = 0.0;
    for (int j = 0; j < 4; ++j) rowGamma += m.gamma[i][j], rowAlpha += m.alpha[i][j];
    EXPECT_NEAR(rowGamma, d[i], 1e-15) << i;
    EXPECT_NEAR(rowAlpha, c[i], 1e-15) << i;
  }
  EXPECT_NEAR(Grk4t::c2, 2 * Grk4t::gamma, 1e-17);
}

TEST(PairTables, FiveFourPairAsTheLibraryTable) {
  ARKodeButcherTable table = ARKodeButcherTable_LoadERK(ARKODE_DORMAND_PRINCE_7_4_5);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->stages, 7);
  for (int i = 0; i < 7; ++i) {
    // The tolerance is relative and vanishes where the coefficient is zero, as for c[0]; the tiny
    // constant keeps it positive there.
    EXPECT_NEAR(table->c[i], Pair54::c[i], 1e-16 * fabs(Pair54::c[i]) + 1e-300);
    EXPECT_NEAR(table->b[i], Pair54::b[i], 1e-16 * fabs(Pair54::b[i]) + 1e-300);
    // The library keeps the embedded weights in d, so b - d is what corresponds to e.
    EXPECT_NEAR(table->b[i] - table->d[i], Pair54::e[i], 1e-15);
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(table->A[i][j], Pair54::a[i][j], 2e-16 * fabs(Pair54::a[i][j])) << i << j;
  }
  ARKodeButcherTable_Free(table);
}

using itest::Method;
using itest::Problem;
using itest::RecordingContext;
using itest::DriverRun;

Problem pendulum() {
  Problem p;
  p.n = 2;
  p.f = [](double t, const double* y, double* yp) {
    yp[0] = y[1];
    // Nonlinear and dependent on t, so that wrong nodes c show up in the step as well as wrong
    // weights.
    yp[1] = -sin(y[0]) + 0.1 * cos(t);
  };
  return p;
}

// One step of the 5(4) driver against the same step from the library's
// table.
TEST(PairTables, OneFiveFourStepAsTheLibraryTable) {
  RecordingContext rc;
  Problem p = pendulum();
  DriverRun r(2, 1e-6, itest::dumLength(Method::Dopri5, 2), 6);
  r.y = {1.0, 0.0};
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(itest::call(Method::Dopri5, p, r, 10.0), 0);
  ASSERT_EQ(r.idid, kIdidStep);
  // The driver picks its own step size; the comparison repeats the step with that h, and the check
  // of r.t below confirms that it covers the whole advance from t = 0.
  const double h = r.par[kParHu];
  ARKodeButcherTable table = ARKodeButcherTable_LoadERK(ARKODE_DORMAND_PRINCE_7_4_5);
  double k[7][2], y0[2] = {1.0, 0.0}, arg[2], out[2];
  for (int s = 0; s < 7; ++s) {
    for (int i = 0; i < 2; ++i) {
      double sum = 0.0;
      // Only earlier stages enter the sum because the method is explicit; k[j] for j >= s is not
      // yet set.
      for (int j = 0; j < s; ++j) sum += table->A[s][j] * k[j][i];
      arg[i] = y0[i] + h * sum;
    }
    p.f(0.0 + table->c[s] * h, arg, k[s]);
  }
  for (int i = 0; i < 2; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 7; ++j) sum += table->b[j] * k[j][i];
    out[i] = y0[i] + h * sum;
  }
  ARKodeButcherTable_Free(table);
  EXPECT_NEAR(r.t, h, 1e-16);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(r.y[i], out[i], 1e-15) << i;
}

#ifdef QTEST_HAVE_GSL
int gslRhs(double t, const double y[], double f[], void* params) {
  // The system's params pointer carries the Problem, so it has to stay alive for as long as the
  // stepper is applied.
  static_cast<Problem*>(params)->f(t, y, f);
  return GSL_SUCCESS;
}

TEST(PairTables, OneEightSevenStepAsTheOtherLibrarysStepper) {
  RecordingContext rc;
  Problem p = pendulum();
  DriverRun r(2, 1e-8, itest::dumLength(Method::Dopri8, 2), 6);
  r.y = {1.0, 0.0};
  r.info[kInfoOneStep] = 1;
  ASSERT_EQ(itest::call(Method::Dopri8, p, r, 10.0), 0);
  ASSERT_EQ(r.idid, kIdidStep);
  const double h = r.par[kParHu];
  gsl_odeiv2_system sys = {gslRhs, nullptr, 2, &p};
  gsl_odeiv2_step* stepper = gsl_odeiv2_step_alloc(gsl_odeiv2_step_rk8pd, 2);
  double y[2] = {1.0, 0.0}, err[2];
  // Advances y in place from the start values by the driver's h. The null derivative arguments
  // leave the stepper to evaluate the first slope itself; err is required but not compared.
  ASSERT_EQ(gsl_odeiv2_step_apply(stepper, 0.0, h, y, err, nullptr, nullptr, &sys), GSL_SUCCESS);
  gsl_odeiv2_step_free(stepper);
  EXPECT_NEAR(r.t, h, 1e-16);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(r.y[i], y[i], 2e-15) << i;
}
#endif

}  // namespace
