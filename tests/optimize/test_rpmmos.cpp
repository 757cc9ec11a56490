// Min-max SQP: reverse communication, difference quotients, failures and
// problems with known minimisers.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "amat.h"
#include "quillrun.h"
#include "rpmmos.h"

namespace {

using Functions = std::function<void(const double* x, double* f)>;

struct Outcome {
  std::vector<double> x;
  int result = 0, error = 0, iterations = 0, evaluations = 0;
  std::vector<int> modes;  // every mode returned
};

struct Problem {
  int n, m;
  std::vector<int> types;
  std::vector<double> xl, xu, start;
  Functions functions;
  int gradientMode = 1;
  int limit = 100;
  double acc = 1e-9;
};

Outcome solve(const Problem& p) {
  Outcome run;
  run.x = p.start;
  std::vector<double> f(p.m), typ(p.n, 0.0);
  std::vector<double> w(rpmmosWorkLength(p.n, p.m), 0.0);
  std::vector<int> iw(rpmmosIntWorkLength(p.n, p.m), 0);
  int mode = 0, iterations = p.limit, output = 1;
  const double factor = 0.0;
  for (int calls = 0; calls < 100000; ++calls) {
    p.functions(run.x.data(), f.data());
    ++run.evaluations;
    run.result = rpmmos_(run.x.data(), &p.n, f.data(), &p.m, p.types.data(), &p.acc, &iterations, &factor, typ.data(),
                         p.xl.data(), p.xu.data(), &p.gradientMode, &output, &mode, w.data(), iw.data());
    run.modes.push_back(mode);
    if (mode > 3) break;
  }
  run.error = dataNoDll.optimizerErrorNumber;
  run.iterations = iterations;
  return run;
}

TEST(MinMaxSqp, RefusesProblemsWithoutObjectiveAndBadModes) {
  Problem p{2, 2, {2, 2}, {-1, -1}, {1, 1}, {0, 0}, [](const double* x, double* f) { f[0] = f[1] = x[0]; }};
  Outcome run = solve(p);
  EXPECT_EQ(1, run.result);
  EXPECT_EQ(2, run.error);
  EXPECT_EQ(4, run.modes.back());
  EXPECT_NE(nullptr, strstr(amatError, "At least one function has to be minimized"));

  double x[1] = {0}, f[1] = {0}, w[64] = {0}, typ[1] = {1}, xl[1] = {-1}, xu[1] = {1};
  int iw[8] = {0}, n = 1, m = 1, types[1] = {0}, iterations = 10, grad = 1, out = 1, mode = 7;
  const double acc = 1e-6, factor = 0;
  EXPECT_EQ(1, rpmmos_(x, &n, f, &m, types, &acc, &iterations, &factor, typ, xl, xu, &grad, &out, &mode, w, iw));
  EXPECT_EQ(4, mode);
  EXPECT_EQ(1, dataNoDll.optimizerErrorNumber);
  EXPECT_NE(nullptr, strstr(amatError, "Invalide value for MODE"));
}

// The objective the SQP sees: one type-0 function itself, the smoothed
// maximum of several (type-1 and type-2 values left out of it).
TEST(MinMaxSqp, SmoothedMaximumOfTheObjectives) {
  struct Case {
    std::vector<int> types;
    std::vector<double> f;
    double objective;
  };
  const Case cases[] = {
      {{0}, {3.25}, 3.25},
      {{0, 0}, {2.0, 2.0}, 2.0 + log(2.0) / 20.0},
      {{0, 2, 0, 1}, {1.0, 50.0, 1.5, 60.0}, 1.5 + log(1.0 + exp(-10.0)) / 20.0},
  };
  for (const Case& k : cases) {
    const int n = 1, m = (int)k.types.size(), grad = 1, out = 1;
    double x = 0.0, typ = 0.0, xl = -1.0, xu = 1.0;
    const double acc = 1e-6, factor = 0.0;
    int iterations = 10, mode = 0;
    std::vector<double> w(rpmmosWorkLength(n, m));
    std::vector<int> iw(rpmmosIntWorkLength(n, m));
    ASSERT_EQ(0, rpmmos_(&x, &n, k.f.data(), &m, k.types.data(), &acc, &iterations, &factor, &typ, &xl, &xu, &grad,
                         &out, &mode, w.data(), iw.data()));
    EXPECT_EQ(3, mode);
    ASSERT_NE(nullptr, dataNoDll.minmax);
    EXPECT_DOUBLE_EQ(k.objective, dataNoDll.minmax->baseObjective);
    EXPECT_EQ(1.0, typ);        // a first element <= 0 sets them all to 1
    EXPECT_DOUBLE_EQ(1e-6, x);  // forward step 10 sqrt(1e-14) max(|x|, 1)
  }
}

TEST(MinMaxSqp, ClipsTheStartAndCountsDifferenceQuotientPoints) {
  // Start above the upper bound: the first point asked for is the clipped one.
  Problem p{3, 1, {0}, {-1, -1, -1}, {1, 1, 1}, {5, 0.2, -3}, [](const double* x, double* f) {
              f[0] = (x[0] - 0.5) * (x[0] - 0.5) + 2 * (x[1] + 0.25) * (x[1] + 0.25) + (x[2] - 0.1) * (x[2] - 0.1);
            }};
  for (int central = 0; central < 2; ++central) {
    p.gradientMode = 1 + central;
    std::vector<double> first;
    Problem q = p;
    q.functions = [&](const double* x, double* f) {
      if (first.empty())
        first.assign(x, x + 3);
      else if (first.size() == 3)
        first.insert(first.end(), x, x + 3);
      p.functions(x, f);
    };
    Outcome run = solve(q);
    ASSERT_EQ(0, run.result);
    EXPECT_EQ(0, run.error);
    ASSERT_EQ(6u, first.size());
    EXPECT_EQ(1.0, first[3]);
    EXPECT_EQ(-1.0, first[5]);
    EXPECT_NEAR(0.5, run.x[0], 1e-5);
    EXPECT_NEAR(-0.25, run.x[1], 1e-5);
    EXPECT_NEAR(0.1, run.x[2], 1e-5);
    // Runs of mode 3: forward n (first gradient, whose base is the start)
    // then n + 1 (the base point again); central always 2n.
    std::vector<int> runs;
    int length = 0;
    for (int mode : run.modes) {
      if (mode == 3)
        ++length;
      else if (length)
        runs.push_back(length), length = 0;
    }
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(central ? 6 : 3, runs[0]);
    for (size_t k = 1; k < runs.size(); ++k) EXPECT_EQ(central ? 6 : 4, runs[k]);
    EXPECT_EQ(2, run.modes[0]);  // the clipped start
  }
}

TEST(MinMaxSqp, IterationLimitGivesErrorEight) {
  Problem p{2, 2, {0, 2}, {-10, -10}, {10, 10}, {3, 0.5}, [](const double* x, double* f) {
              f[0] = (x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2);
              f[1] = x[0] * x[0] + x[1] * x[1];
            }};
  p.limit = 1;
  Outcome run = solve(p);
  EXPECT_EQ(1, run.result);
  EXPECT_EQ(8, run.error);
  EXPECT_NE(nullptr, strstr(amatError, "Iteration count exceeded"));
  p.limit = 100;
  run = solve(p);
  EXPECT_EQ(0, run.error);
  EXPECT_GT(run.iterations, 1);
}

// Problems with known minimisers, forward and central differences.
TEST(MinMaxSqp, ReachesKnownMinimisers) {
  struct Case {
    const char* name;
    Problem problem;
    std::vector<double> solution;
    double tolerance;
  };
  const double big = 1e20;
  std::vector<Case> cases = {
      // Nearest point of the unit sphere to (2, 1, 2): the point / 3.
      {"sphere",
       {3,
        2,
        {0, 2},
        {-big, -big, -big},
        {big, big, big},
        {1, 0, 0},
        [](const double* x, double* f) {
          f[0] = (x[0] - 2) * (x[0] - 2) + (x[1] - 1) * (x[1] - 1) + (x[2] - 2) * (x[2] - 2);
          f[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
        }},
       {2.0 / 3, 1.0 / 3, 2.0 / 3},
       1e-6},
      // (x - (2, 1))^2 under x1 + x2 <= 1 and x1 <= 0.8.
      {"quadratic",
       {2,
        2,
        {1, 0},
        {-10, -10},
        {0.8, 10},
        {-1, -2},
        [](const double* x, double* f) {
          f[0] = x[0] + x[1];
          f[1] = (x[0] - 2) * (x[0] - 2) + (x[1] - 1) * (x[1] - 1);
        }},
       {0.8, 0.2},
       1e-6},
      // x1 x4 (x1 + x2 + x3) + x3 under x1 x2 x3 x4 >= 25, |x|^2 = 40, 1 <= x <= 5.
      {"four",
       {4,
        3,
        {0, 1, 2},
        {1, 1, 1, 1},
        {5, 5, 5, 5},
        {1, 5, 5, 1},
        [](const double* x, double* f) {
          f[0] = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
          f[1] = 2.0 - x[0] * x[1] * x[2] * x[3] / 25.0;
          f[2] = (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]) / 40.0;
        }},
       {1.0, 4.742994, 3.821150, 1.379408},
       2e-5},
      // x^2 >= 1 from 0.1 inside [-2, 2]: the first linearisation is
      // incompatible with the bounds and is relaxed.
      {"relaxed",
       {1,
        2,
        {0, 1},
        {-2},
        {2},
        {0.1},
        [](const double* x, double* f) {
          f[0] = (x[0] - 0.5) * (x[0] - 0.5);
          f[1] = 2.0 - x[0] * x[0];
        }},
       {1.0},
       1e-6},
      // The initial-value form: scaled tuners, k x = 0.5 as f = 1.  Its
      // penalty ends equal to the multiplier, so the merit function stalls
      // once the violation is near the square of the difference step: the
      // accuracy stays above that.
      {"scaled",
       {2,
        2,
        {2, 0},
        {-1, -1},
        {1, 1},
        {-1.0 / 3, -1.0 / 3},
        [](const double* x, double* f) {
          const double k = 1.5 * (1 + x[0]), v = 1.5 * (1 + x[1]);
          f[0] = (-k * v) / -0.5 - 1 + 1;
          f[1] = (k - 1) * (k - 1) + (v - 1) * (v - 1);
        },
        1,
        100,
        1e-6},
       {sqrt(0.5) / 1.5 - 1, sqrt(0.5) / 1.5 - 1},
       1e-6},
      // The larger of two quadratics: the minimum where they are equal.
      {"minmax",
       {1,
        2,
        {0, 0},
        {-10},
        {10},
        {4},
        [](const double* x, double* f) {
          f[0] = (x[0] - 2) * (x[0] - 2);
          f[1] = (x[0] + 1) * (x[0] + 1);
        }},
       {0.5},
       1e-5},
  };
  for (Case& k : cases)
    for (int gradientMode = 1; gradientMode <= 2; ++gradientMode) {
      SCOPED_TRACE(k.name);
      SCOPED_TRACE(gradientMode);
      k.problem.gradientMode = gradientMode;
      const Outcome run = solve(k.problem);
      EXPECT_EQ(0, run.result);
      EXPECT_EQ(0, run.error);
      for (size_t i = 0; i < k.solution.size(); ++i) EXPECT_NEAR(k.solution[i], run.x[i], k.tolerance) << i;
      if (std::string(k.name) == "four") {
        std::vector<double> f(3);
        k.problem.functions(run.x.data(), f.data());
        EXPECT_NEAR(17.0140173, f[0], 1e-5);
      }
    }
}

TEST(MinMaxSqp, DriverRefusesShortWork) {
  double x[2] = {0, 0}, xl[2] = {-1, -1}, xu[2] = {1, 1}, f = 0, c[1] = {0}, g[3] = {0}, a[3] = {0}, w[16] = {0};
  int jw[8] = {0}, m = 1, meq = 1, la = 1, n = 2, iterations = 10, mode = 0;
  const double acc = 1e-6;
  const int64_t lw = 16, ljw = 8;
  EXPECT_EQ(1, rpsls1_(&m, &meq, &la, &n, x, xl, xu, &f, c, g, a, &acc, &iterations, &mode, w, &lw, jw, &ljw));
  EXPECT_EQ(3, dataNoDll.optimizerErrorNumber);
  EXPECT_NE(nullptr, strstr(amatError, "Working space W is too small"));
}

}  // namespace
