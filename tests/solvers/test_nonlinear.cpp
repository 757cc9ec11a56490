// The nonlinear-system driver and the trust-region solver through the
// reverse-communication loop of a generated block.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "capture_logger.h"
#include "nonlinear_harness.h"
#include "qilf.h"

using stest::Outcome;
using stest::Problem;
using stest::Settings;
using stest::solve;

namespace {

Problem rosenbrock() {
  Problem p;
  p.n = 2;
  p.residual = [](const double* x, double* f) {
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
    return true;
  };
  p.jacobian = [](const double* x, double* J) {
    J[0] = -20.0 * x[0];
    J[1] = -1.0;
    J[2] = 10.0;
    J[3] = 0.0;
    return true;
  };
  return p;
}

Problem powellSingular() {
  Problem p;
  p.n = 4;
  p.residual = [](const double* x, double* f) {
    f[0] = x[0] + 10.0 * x[1];
    f[1] = sqrt(5.0) * (x[2] - x[3]);
    f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
    f[3] = sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
    return true;
  };
  p.jacobian = [](const double* x, double* J) {
    for (int i = 0; i < 16; ++i) J[i] = 0.0;
    auto at = [&](int i, int j) -> double& { return J[i + 4 * j]; };
    at(0, 0) = 1.0;
    at(0, 1) = 10.0;
    at(1, 2) = sqrt(5.0);
    at(1, 3) = -sqrt(5.0);
    at(2, 1) = 2.0 * (x[1] - 2.0 * x[2]);
    at(2, 2) = -4.0 * (x[1] - 2.0 * x[2]);
    at(3, 0) = 2.0 * sqrt(10.0) * (x[0] - x[3]);
    at(3, 3) = -2.0 * sqrt(10.0) * (x[0] - x[3]);
    return true;
  };
  return p;
}

Problem freudensteinRoth() {
  Problem p;
  p.n = 2;
  p.residual = [](const double* x, double* f) {
    f[0] = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
    f[1] = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
    return true;
  };
  p.jacobian = [](const double* x, double* J) {
    J[0] = 1.0;
    J[1] = 1.0;
    J[2] = (10.0 - 3.0 * x[1]) * x[1] - 2.0;
    J[3] = (3.0 * x[1] + 2.0) * x[1] - 14.0;
    return true;
  };
  return p;
}

// Broyden tridiagonal system, 14 unknowns, root near -0.6 per component.
Problem broydenTridiagonal(int n) {
  Problem p;
  p.n = n;
  p.residual = [n](const double* x, double* f) {
    for (int i = 0; i < n; ++i) {
      const double left = i > 0 ? x[i - 1] : 0.0;
      const double right = i + 1 < n ? x[i + 1] : 0.0;
      f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
    }
    return true;
  };
  return p;
}

double maxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (double a : v) m = fmax(m, fabs(a));
  return m;
}

}  // namespace

TEST(NonlinearSolve, ClassicProblemsReachTheirRoots) {
  struct Case {
    const char* name;
    Problem p;
    std::vector<double> start;
    std::vector<double> root;
    double xTol;
  };
  const Case cases[] = {
      {"Rosenbrock", rosenbrock(), {-1.2, 1.0}, {1.0, 1.0}, 1e-8},
      {"Powell singular", powellSingular(), {3.0, -1.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 0.0}, 1e-6},
      {"Freudenstein-Roth", freudensteinRoth(), {6.0, 3.0}, {5.0, 4.0}, 1e-8},
  };
  for (const Case& c : cases) {
    for (int type : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (type == 1 ? " analytic" : " differences"));
      Settings s;
      s.type = type;
      qtest::clearSink();
      const Outcome o = solve(c.p, c.start, s);
      EXPECT_EQ(o.info, 1);
      EXPECT_EQ(o.failed, 0);
      EXPECT_EQ(o.status, 0);
      for (int i = 0; i < c.p.n; ++i) EXPECT_NEAR(o.x[i], c.root[i], c.xTol);
      // the residual handed back is the unscaled one at the returned x
      std::vector<double> f(c.p.n);
      c.p.residual(o.x.data(), f.data());
      for (int i = 0; i < c.p.n; ++i) EXPECT_DOUBLE_EQ(o.f[i], f[i]);
      EXPECT_LT(maxAbs(f), 1e-3);
      EXPECT_EQ(o.func[0], o.calls) << "one residual per call, the start included";
      EXPECT_FALSE(qtest::sinkHas("Failed to solve"));
      // the full trace changes nothing in the solve
      s.options = QIL_OPT_LOG_RESULTS | QIL_OPT_LOG_ITERATIONS | QIL_OPT_DEBUG;
      const Outcome traced = solve(c.p, c.start, s);
      EXPECT_EQ(traced.x, o.x);
      EXPECT_EQ(traced.calls, o.calls);
      EXPECT_TRUE(qtest::sinkHas("Old Residual"));
    }
  }
}

TEST(NonlinearSolve, FreudensteinRothFromTheClassicStartReportsTheLocalMinimum) {
  Settings s;
  s.phase = 5;
  s.options = QIL_OPT_DETAILED_FAILURE;
  int shown = 0;
  s.firstFailureShown = &shown;
  qtest::clearSink();
  const Outcome o = solve(freudensteinRoth(), {0.5, -2.0}, s);
  EXPECT_EQ(o.failed, 1);
  EXPECT_NE(o.info, 1);
  EXPECT_NEAR(o.x[0], 11.41, 0.05);
  EXPECT_NEAR(o.x[1], -0.8968, 0.01);
  EXPECT_TRUE(qtest::sinkHas("\nWarning: Failed to solve nonlinear system using Newton solver."));
  EXPECT_TRUE(qtest::sinkHas("  Time: 0"));
  EXPECT_TRUE(qtest::sinkHas("  Tag: simulation.nonlinear[1]"));
  EXPECT_TRUE(qtest::sinkHas("  Common causes:"));
  EXPECT_TRUE(qtest::sinkHas("  Last value of the solution:"));
  EXPECT_EQ(shown, 1);
  // the warning lines go as warnings on the kernel channel
  bool warned = false;
  for (const auto& l : qtest::sinkLines())
    if (l.text.find("Failed to solve nonlinear system") != std::string::npos) warned = l.severity == 1 && l.channel;
  EXPECT_TRUE(warned);
}

TEST(NonlinearSolve, ScalarSystemBracketsAndConverges) {
  // Newton from 10 on atan overshoots far beyond the root; the sign change
  // is kept as a bracket and the solve still ends at 0.
  Problem p;
  p.residual = [](const double* x, double* f) {
    f[0] = atan(x[0]);
    return true;
  };
  p.jacobian = [](const double* x, double* J) {
    J[0] = 1.0 / (1.0 + x[0] * x[0]);
    return true;
  };
  for (int type : {1, 2}) {
    Settings s;
    s.type = type;
    const Outcome o = solve(p, {10.0}, s);
    EXPECT_EQ(o.info, 1) << type;
    EXPECT_NEAR(o.x[0], 0.0, 1e-9) << type;
  }
}

TEST(NonlinearSolve, ScalarJumpIsBisectedToTheDiscontinuity) {
  // No root: the residual jumps from -0.5 to +0.5 at x = 1.  The bracket
  // closes on the jump and the solve stops there without success.
  Problem p;
  p.residual = [](const double* x, double* f) {
    f[0] = x[0] < 1.0 ? x[0] - 1.5 : x[0] - 0.5;
    return true;
  };
  p.jacobian = [](const double*, double* J) {
    J[0] = 1.0;
    return true;
  };
  Settings s;
  const Outcome o = solve(p, {3.0}, s);
  EXPECT_EQ(o.failed, 1);
  EXPECT_NEAR(o.x[0], 1.0, 1e-9);
}

TEST(NonlinearSolve, DifferenceJacobianStatistics) {
  // QNLjac goes down by n for every difference Jacobian; QNLfunc counts
  // every residual evaluation.
  const int n = 14;
  Settings s;
  s.type = 2;
  s.systemNumber = 3;
  const Outcome o = solve(broydenTridiagonal(n), std::vector<double>(n, -1.0), s);
  ASSERT_EQ(o.info, 1);
  int columns = 0;
  for (int st : o.statuses) columns += st == 3;
  EXPECT_EQ(columns % n, 0);
  EXPECT_GT(columns, 0);
  EXPECT_EQ(o.jac[2], -columns);
  EXPECT_EQ(o.func[2], (int)o.statuses.size() + 1);
  EXPECT_EQ(o.func[0] + o.func[1] + o.func[3], 0);
}

TEST(NonlinearSolve, SystemNumberOutsideTheStatisticsTouchesNothing) {
  for (int number : {0, -3, 5, 1000}) {
    Settings s;
    s.systemNumber = number;
    s.capacity = 4;
    s.options = QIL_OPT_LOG_RESULTS;
    qtest::clearSink();
    const Outcome o = solve(rosenbrock(), {-1.2, 1.0}, s);
    EXPECT_EQ(o.info, 1) << number;
    EXPECT_EQ(o.func, std::vector<int>(4, 0)) << number;
    EXPECT_EQ(o.jac, std::vector<int>(4, 0)) << number;
    EXPECT_FALSE(qtest::sinkHas("Acc. number")) << number;
  }
}

namespace {

// System 1 on the given work and state, quiet, with its counters.
NonlinearSystemDescriptor quietSystem(std::vector<double>& work, std::vector<int>& state, int* info, int* failed,
                                      int* func, int* jac) {
  NonlinearSystemDescriptor d{};
  d.info = info;
  d.work = work.data();
  d.workLength = (int)work.size();
  d.state = (NonlinearSolverState*)state.data();
  d.options = QIL_OPT_QUIET;
  d.systemNumber = 1;
  d.residualCounts = func;
  d.jacobianCounts = jac;
  d.systemCapacity = 1;
  d.failed = failed;
  d.mixedSystem = -1;
  return d;
}

}  // namespace

TEST(NonlinearSolve, NonFiniteStartResidual) {
  // With the quiet bit the driver asks for the residual again at once,
  // prints nothing and counts nothing.
  for (double bad : {(double)NAN, (double)INFINITY, DBL_MAX, -DBL_MAX}) {
    double x = 1.0, f = bad, J = 1.0;
    std::vector<double> work(28, 0.0);
    std::vector<int> state(21, 0);
    int info = 0, failed = 0, func = 0, jac = 0;
    NonlinearSystemDescriptor d = quietSystem(work, state, &info, &failed, &func, &jac);
    int status = -11;
    qtest::clearSink();
    qilnon8_(&status, 1, 1, &x, &f, &J, 1e-4, 5e-11, 0.0, &d);
    EXPECT_EQ(status, 1) << bad;
    EXPECT_EQ(func, 0);
    EXPECT_EQ(jac, 0);
    EXPECT_TRUE(qtest::sinkLines().empty());
    // without the quiet bit the notice is written
    status = -11;
    d.options = 0;
    qilnon8_(&status, 1, 1, &x, &f, &J, 1e-4, 5e-11, 0.0, &d);
    EXPECT_TRUE(qtest::sinkHas("First evaluation failed for non-linear solver.\n"));
  }
}

TEST(NonlinearSolve, StartResidualScreenedInEveryElement) {
  // A non-finite value anywhere in a larger residual fails the evaluation
  // (nothing counted); the largest finite value passes and is counted.
  const int n = 5;
  for (int at = 0; at < n; ++at) {
    for (double v : {(double)NAN, (double)INFINITY, -DBL_MAX, nextafter(DBL_MAX, 0.0)}) {
      std::vector<double> x(n, 1.0), f(n, 1.0), J(n * n, 0.0), work(n * (n + 15) / 2 + 20, 0.0);
      for (int i = 0; i < n; ++i) J[i * (n + 1)] = 1.0;
      f[at] = v;
      std::vector<int> state(20 + n, 0);
      int info = 0, failed = 0, func = 0, jac = 0;
      NonlinearSystemDescriptor d = quietSystem(work, state, &info, &failed, &func, &jac);
      int status = -11;
      qilnon8_(&status, 1, n, x.data(), f.data(), J.data(), 1e-4, 5e-11, 0.0, &d);
      EXPECT_EQ(func, isfinite(v) && v != -DBL_MAX ? 1 : 0) << "element " << at << " value " << v;
    }
  }
}

TEST(NonlinearSolve, FailedEvaluationsAreRecovered) {
  // The first trial point fails, the second gives NaN (screened into a
  // failed evaluation); both are rejected with a shorter step and the solve
  // still converges.
  int evaluations = 0;
  Problem p;
  p.residual = [&evaluations](const double* x, double* f) {
    ++evaluations;
    if (evaluations == 2) return false;
    f[0] = evaluations == 3 ? NAN : x[0] * x[0] * x[0] - 1.0;
    return true;
  };
  p.jacobian = [](const double* x, double* J) {
    J[0] = 3.0 * x[0] * x[0];
    return true;
  };
  Settings s;
  qtest::clearSink();
  const Outcome o = solve(p, {0.3}, s);
  EXPECT_EQ(o.info, 1);
  EXPECT_NEAR(o.x[0], 1.0, 1e-9);
  EXPECT_EQ(o.statuses[0], 4);
  EXPECT_EQ(o.statuses[1], 4);
  EXPECT_EQ(qtest::sinkText(), "Residual was NaN or Inf.\n\nNon-linear solver will attempt to handle this problem.\n");
}

TEST(NonlinearSolve, ResidualThatNeverEvaluates) {
  // The start fails, the slightly moved point fails again: every residual
  // DBL_MAX and code 4.
  Problem p;
  p.residual = [](const double*, double*) { return false; };
  p.jacobian = [](const double*, double* J) {
    J[0] = 1.0;
    return true;
  };
  Settings s;
  s.options = QIL_OPT_QUIET;
  const Outcome o = solve(p, {1.0}, s);
  EXPECT_EQ(o.info, 4);
  EXPECT_EQ(o.failed, 1);
  EXPECT_EQ(o.f[0], DBL_MAX);
}

TEST(NonlinearSolve, DifferenceColumnFallsBackToBackwardAndFails) {
  // Forward evaluations of column 1 fail: the column is taken backward.
  int forwardFails = 0;
  Problem p;
  p.n = 2;
  p.residual = [&forwardFails](const double* x, double* f) {
    if (x[0] > 2.0 + 1e-12 && x[0] < 2.0 + 1e-6) {
      ++forwardFails;
      return false;
    }
    f[0] = x[0] - 1.0 + 0.1 * x[1];
    f[1] = x[1] - 2.0;
    return true;
  };
  Settings s;
  s.type = 2;
  Outcome o = solve(p, {2.0, 2.0}, s);
  EXPECT_EQ(o.info, 1);
  EXPECT_GE(forwardFails, 1);
  EXPECT_NEAR(o.x[0], 0.8, 1e-9);

  // Both directions fail: the Jacobian fails (code 4) and the residual at x
  // is restored.
  Problem q = p;
  q.residual = [](const double* x, double* f) {
    if (fabs(x[0] - 2.0) > 0.0 && fabs(x[0] - 2.0) < 1e-6) return false;
    f[0] = x[0] - 1.0;
    f[1] = x[1] - 2.5;
    return true;
  };
  s.options = QIL_OPT_QUIET;
  o = solve(q, {2.0, 2.0}, s);
  EXPECT_EQ(o.info, 4);
  EXPECT_EQ(o.failed, 1);
  EXPECT_DOUBLE_EQ(o.x[0], 2.0);
  EXPECT_DOUBLE_EQ(o.f[0], 1.0);
  EXPECT_DOUBLE_EQ(o.f[1], -0.5);
}

TEST(NonlinearSolve, SingularJacobianRecovery) {
  // Column 2 of the Jacobian vanishes at every point: the recovery moves
  // the variables and finally, in a mixed system, hands over with code 6,
  // which the driver reports as 4 with failed = 2.
  Problem p;
  p.n = 2;
  p.residual = [](const double* x, double* f) {
    f[0] = x[0] - 1.0;
    f[1] = x[0] - 2.0;
    return true;
  };
  p.jacobian = [](const double*, double* J) {
    J[0] = 1.0;
    J[1] = 1.0;
    J[2] = 0.0;
    J[3] = 0.0;
    return true;
  };
  Settings s;
  s.mixed = 1;
  s.options = QIL_OPT_LOG_RESULTS | QIL_OPT_QUIET;
  qtest::clearSink();
  Outcome o = solve(p, {0.0, 0.0}, s);
  EXPECT_EQ(o.info, 4);
  EXPECT_EQ(o.failed, 2);
  EXPECT_TRUE(qtest::sinkHas("Jacobian is singular. Trying up to 2 different points for Jacobian computation."));
  EXPECT_TRUE(qtest::sinkHas("Jacobian is singular. Mixed system solver will attempt to handle this problem."));

  // Outside a mixed system the recovery runs out and the solve fails.
  s.mixed = -1;
  qtest::clearSink();
  o = solve(p, {0.0, 0.0}, s);
  EXPECT_EQ(o.failed, 1);
  EXPECT_TRUE(qtest::sinkHas("Jacobian is still singular. Trying another 2 points for Jacobian computation."));

  // A consistent zero row (zero row, zero residual) is no reason to recover.
  Problem q;
  q.n = 2;
  q.residual = [](const double* x, double* f) {
    f[0] = x[0] - 1.0;
    f[1] = 0.0 * x[1];
    return true;
  };
  q.jacobian = [](const double*, double* J) {
    J[0] = 1.0;
    J[1] = 0.0;
    J[2] = 0.0;
    J[3] = 0.0;
    return true;
  };
  qtest::clearSink();
  o = solve(q, {0.0, 0.0}, s);
  EXPECT_EQ(o.info, 1);
  EXPECT_NEAR(o.x[0], 1.0, 1e-12);
  EXPECT_FALSE(qtest::sinkHas("Jacobian is singular"));
}

TEST(NonlinearSolve, ImpreciseSolutionWarning) {
  // The residual has a floor of 3e-7: the solve stalls within the loose
  // tolerance and is accepted as imprecise; only phases 0, 5 and 7 warn.
  Problem p;
  p.residual = [](const double* x, double* f) {
    f[0] = floor((x[0] - 1.0) * 1e6 + 0.5) / 1e6 + 3e-7;
    return true;
  };
  p.jacobian = [](const double*, double* J) {
    J[0] = 1.0;
    return true;
  };
  struct Case {
    int phase;
    const char* tag;
    const char* expected;  // null: no warning
  };
  const Case cases[] = {
      {0, "Tag: initialization.nonlinear[2]", "  Tag: initialization.nonlinear[2] during initialization at time 0."},
      {5, "T5", "  T5 during event iteration at time 0."},
      {7, nullptr, "  system number 1 during termination at time 0."},
      {2, "T2", nullptr},
  };
  for (const Case& c : cases) {
    Settings s;
    s.phase = c.phase;
    s.tag = c.tag;
    s.options = QIL_OPT_DETAILED_FAILURE;
    qtest::clearSink();
    const Outcome o = solve(p, {3.0}, s);
    EXPECT_EQ(o.info, 1) << c.phase;
    EXPECT_EQ(o.failed, 0) << c.phase;
    if (c.expected) {
      EXPECT_TRUE(qtest::sinkHas("\nWarning: Nonlinear solver accepted imprecise solution when solving\n"));
      EXPECT_TRUE(qtest::sinkHas(c.expected)) << qtest::sinkText();
    } else {
      EXPECT_FALSE(qtest::sinkHas("imprecise")) << c.phase;
    }
  }
  // strict: no imprecise acceptance
  Settings s;
  s.strict = 1;
  s.phase = 0;
  s.options = QIL_OPT_QUIET;
  const Outcome o = solve(p, {3.0}, s);
  EXPECT_EQ(o.failed, 1);
  EXPECT_NE(o.info, 1);
}

TEST(NonlinearSolve, EntryChecksAndLimitedSteps) {
  Problem lin;
  lin.residual = [](const double* x, double* f) {
    f[0] = x[0] * x[0] - 4.0;
    return true;
  };
  lin.jacobian = [](const double* x, double* J) {
    J[0] = 2.0 * x[0];
    return true;
  };
  // work array one word short: info -1, status kept
  Settings s;
  s.workExtra = -1;
  s.options = QIL_OPT_QUIET;
  Outcome o = solve(lin, {1.0}, s);
  EXPECT_EQ(o.info, -1);
  EXPECT_EQ(o.failed, 1);
  EXPECT_EQ(o.calls, 1);
  s.workExtra = 0;
  EXPECT_EQ(solve(lin, {1.0}, s).info, 1);

  // a zero nominal value: improper input
  s.nominal = {0.0};
  o = solve(lin, {1.0}, s);
  EXPECT_EQ(o.info, 0);
  EXPECT_EQ(o.status, 0);

  // -12: one step, x moved, no residual asked at the new point
  s.nominal.clear();
  s.startStatus = -12;
  o = solve(lin, {1.0}, s);
  EXPECT_EQ(o.info, 1);
  EXPECT_EQ(o.calls, 1);
  EXPECT_NE(o.x[0], 1.0);
  EXPECT_NEAR(o.x[0], 2.5, 1e-12);  // one Newton step from 1
  // -14: three steps
  s.startStatus = -14;
  o = solve(lin, {1.0}, s);
  EXPECT_EQ(o.info, 1);
  EXPECT_EQ(o.statuses, (std::vector<int>{12, 11}));
}

TEST(NonlinearSolve, WarmStartAndCallersFirstJacobian) {
  // Type 3 takes its first Jacobian from the caller's matrix: the first
  // request is a trial point, later Jacobians are formed by differences.
  Settings s;
  s.type = 3;
  Outcome o = solve(rosenbrock(), {-1.2, 1.0}, s);
  EXPECT_EQ(o.info, 1);
  ASSERT_FALSE(o.statuses.empty());
  EXPECT_EQ(o.statuses[0], 4);
  EXPECT_NEAR(o.x[0], 1.0, 1e-8);

  // A warm start reuses the factorization of the previous solve of the
  // same system (scales and R in the work array, Q in the caller's matrix):
  // from a nearby point it needs no new Jacobian.
  std::vector<double> work, jacobian;
  std::vector<int> istate;
  s.type = 1;
  s.work = &work;
  s.state = &istate;
  s.jacobian = &jacobian;
  o = solve(rosenbrock(), {-1.2, 1.0}, s);
  ASSERT_EQ(o.info, 1);
  s.startStatus = -20;
  o = solve(rosenbrock(), {1.0 + 1e-6, 1.0 + 2e-6}, s);
  EXPECT_EQ(o.info, 1);
  for (int st : o.statuses) EXPECT_NE(st, 2);
  EXPECT_NEAR(o.x[0], 1.0, 1e-8);
  EXPECT_NEAR(o.x[1], 1.0, 1e-8);
}

TEST(NonlinearSolve, HugeFirstTrialShrinksTheRadiusHundredfold) {
  double x = 0.0, f = -3.0, J = 1.0;
  std::vector<double> work(28, 0.0);
  std::vector<int> state(21, 0);
  int info = 0, failed = 0;
  NonlinearSystemDescriptor d{};
  d.info = &info;
  d.work = work.data();
  d.workLength = 28;
  d.state = (NonlinearSolverState*)state.data();
  d.systemNumber = 1;
  d.failed = &failed;
  d.mixedSystem = -1;
  for (double trialResidual : {1e31, 10.0}) {
    int status = -11;
    x = 0.0;
    f = -3.0;
    J = 1.0;
    qilnon8_(&status, 1, 1, &x, &f, &J, 1e-4, 5e-11, 0.0, &d);
    ASSERT_EQ(status, 4);
    EXPECT_DOUBLE_EQ(x, 3.0);
    EXPECT_DOUBLE_EQ(work[1], 3.0);  // delta = min(100, pnorm)
    f = trialResidual;
    qilnon8_(&status, 1, 1, &x, &f, &J, 1e-4, 5e-11, 0.0, &d);
    ASSERT_EQ(status, 4);
    // the rejected trial shrinks the radius: the next trial lies within it
    if (trialResidual > 1e30)
      EXPECT_NEAR(x, 0.03, 1e-15);
    else
      EXPECT_GT(x, 0.5);
  }
}

TEST(NonlinearSolve, LogsOfASolve) {
  Settings s;
  s.options = QIL_OPT_LOG_RESULTS | QIL_OPT_LOG_ITERATIONS;
  s.names = {"a.b", "c"};
  s.systemNumber = 2;
  qtest::clearSink();
  const Outcome o = solve(rosenbrock(), {-1.2, 1.0}, s);
  ASSERT_EQ(o.info, 1);
  const auto& lines = qtest::sinkLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0].text, " ");
  EXPECT_EQ(lines[1].text, "Solving nonlinear system of equations number = 2");
  EXPECT_EQ(lines[2].text, "Tag: simulation.nonlinear[1]");
  EXPECT_EQ(lines[3].text, "        iteratively at Time = 0");
  EXPECT_EQ(lines[4].text, "a.b = -1.2");
  EXPECT_EQ(lines[5].text, "c = 1");
  EXPECT_EQ(lines[6].text, "Residual:");
  EXPECT_EQ(lines[7].text, "{ -4.4, 2.2 }");
  // the summary, after a blank line
  size_t i = 0;
  while (i < lines.size() && lines[i].text.rfind("  Solution: Infinity-norm of residue = ", 0) != 0) ++i;
  ASSERT_LT(i, lines.size());
  EXPECT_EQ(lines[i - 1].text, " ");
  EXPECT_EQ(lines[i + 1].text, "            Acc. number of residue     calc.: " + std::to_string(o.func[1]));
  EXPECT_EQ(lines[i + 2].text, "            Acc. number of symbolic Jacobian calc.: " + std::to_string(o.jac[1]));
  EXPECT_EQ(lines[i + 3].text, "a.b = 1");
}

TEST(NonlinearSolve, OlderDriverWithoutPivoting) {
  // qilnon4_ solves without nominal values and pivots, counts residuals at
  // positive statuses only and never lowers the Jacobian count.
  const Problem p = freudensteinRoth();
  for (int type : {1, 2}) {
    int n = 2, status = -1, info = 0, failed = 0, options = 0, system = 1, capacity = 1, wl = 2 * 17 / 2 + 20;
    int func = 0, jac = 0;
    double tol = 1e-4, tol2 = 5e-11, time = 0.0;
    std::vector<double> x = {6.0, 3.0}, f(2), J(4), work(wl);
    std::vector<int> state(22, 0);
    int calls = 0, columns = 0;
    do {
      qilnon4_(&status, &type, &n, x.data(), f.data(), J.data(), &tol, &tol2, &info, work.data(), &wl,
               (NonlinearSolverState*)state.data(), &options, &system, &time, &func, &jac, &capacity, nullptr,
               &failed);
      if (status > 0) {
        p.residual(x.data(), f.data());
        if (status == 2) p.jacobian(x.data(), J.data());
        columns += status == 3;
      }
    } while (status > 0 && ++calls < 1000);
    EXPECT_EQ(info, 1) << type;
    EXPECT_NEAR(x[0], 5.0, 1e-8) << type;
    EXPECT_NEAR(x[1], 4.0, 1e-8) << type;
    EXPECT_EQ(func, calls) << type;
    EXPECT_GE(jac, 0) << type;
    EXPECT_EQ(state[20] + state[21], 0) << "no pivots written";
    if (type == 2) {
      EXPECT_GT(columns, 0);
      EXPECT_EQ(jac, 0);
    }
  }
}
