// Reports of the nonlinear solver and the kernels whose results the
// solver's behaviour rests on.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "nonlinear_harness.h"
#include "qilf.h"

// The length decides how NaN comes out: in the two-element case it turns into DBL_MAX, while a
// single element passes through unchanged, which is checked apart below. An empty vector has norm
// 0.
TEST(SolverKernels, ScaledNorm) {
  struct Case {
    std::vector<double> x;
    double expected;
  };
  const Case cases[] = {
      {{3.0, 4.0}, 5.0}, {{1.0, NAN}, DBL_MAX}, {{-2.0}, 2.0}, {{}, 0.0}, {{0.0, 0.0, 0.0}, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(dnrm2_Fast1((int)c.x.size(), c.x.data()), c.expected);
  // NaN is unequal even to itself, so EXPECT_DOUBLE_EQ in the table above could not hold for this
  // case; isnan has to ask.
  const double nan1 = NAN;
  EXPECT_TRUE(isnan(dnrm2_Fast1(1, &nan1)));
  // 1e200 squared is 1e400, far beyond the double range, so a plain sum of squares would give
  // infinity. Dividing the result by 1e200 brings it to about 1.414, where a tolerance of 1e-15
  // has meaning.
  const double big[] = {1e200, 1e200};
  EXPECT_NEAR(dnrm2_Fast1(2, big) / 1e200, sqrt(2.0), 1e-15);
}

TEST(SolverKernels, DoglegWithPivotsAnswersInTheCallersOrder) {
  // R = diag(2, 4) in pivot order (variable 2 first): the Gauss-Newton step
  // solves R z = qtb and comes back with z scattered to the variables.
  const double r[] = {2.0, 0.0, 4.0};  // packed by rows
  // With unit scales the scaled length of a step equals its plain length, which lets hypot check
  // the radius further down.
  const double diag[] = {1.0, 1.0};
  const double qtb[] = {2.0, 8.0};
  const int pivots[] = {2, 1};
  double x[2], wa1[2], wa2[2];
  // The solution is z = (2/2, 8/4) = (1, 2). Its length of about 2.24 is well inside the radius
  // 100, so the step is not cut. Pivots are 1-based: z1 = 1 goes to variable 2 and z2 = 2 to
  // variable 1.
  qilnl4_Fast(2, r, 3, diag, qtb, 100.0, x, wa1, wa2, pivots, 0);
  EXPECT_DOUBLE_EQ(x[0], 2.0);  // second pivot column -> variable 1
  EXPECT_DOUBLE_EQ(x[1], 1.0);
  // Null pivots mean the natural order, so the same z = (1, 2) comes back unpermuted.
  qilnl4_Fast(2, r, 3, diag, qtb, 100.0, x, wa1, wa2, nullptr, 0);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 2.0);
  // a short radius cuts the step to it, the full-step flag does not
  qilnl4_Fast(2, r, 3, diag, qtb, 0.5, x, wa1, wa2, nullptr, 0);
  EXPECT_NEAR(hypot(x[0], x[1]), 0.5, 1e-12);
  // Only the last argument differs from the call before: set to 1 it returns the full step, with
  // x[1] = 2, although the radius is still 0.5.
  qilnl4_Fast(2, r, 3, diag, qtb, 0.5, x, wa1, wa2, nullptr, 1);
  EXPECT_DOUBLE_EQ(x[1], 2.0);
}

// The step is eps times the larger of |x| and the nominal value, and a missing nominal value acts
// as 1. For x = -300 with nominal 10 the size is 300 * eps, and the step still goes upward, as the
// signed difference at the end shows.
TEST(SolverKernels, DifferenceStepUsesTheNominalValue) {
  struct Case {
    double x;
    const double* nominal;
    double step;
  };
  const double ten = 10.0;
  const double eps = 1.4901161193847656e-08;
  const Case cases[] = {{1e-20, &ten, 10.0 * eps}, {1e-20, nullptr, eps}, {-300.0, &ten, 300.0 * eps}};
  for (const Case& c : cases) {
    // The status and all work storage are declared inside the loop, so each case enters with zeros
    // and nothing is carried over from the one before.
    double x = c.x, f = 0.0, J = 0.0, wa1 = 0.0, wa2 = 0.0, fd[3] = {0, 0, 0};
    int ints[2] = {0, 0};
    int st = 0;
    qilnl5_Fast(&st, 1, 1, &x, &f, nullptr, &J, 1, 0, 0, c.nominal, &wa1, &wa2, fd, ints, 0, 0, nullptr, 0);
    EXPECT_EQ(st, 1);
    EXPECT_DOUBLE_EQ(x - c.x, c.step);
  }
}

TEST(SolverKernels, PivotedFactorizationIsTheUnpivotedOneOfThePermutedMatrix) {
  // The even columns nearly repeat the first: after the first step their
  // norms shrink so far that they are computed afresh, those of the odd
  // columns are updated.  Factoring the columns in the chosen pivot order
  // without pivoting must give the same bits.
  for (int n : {2, 5, 6, 9}) {
    std::vector<double> a((size_t)n * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double base = sin(1.0 + 7.0 * i);
        // Storage is by columns. For n = 2 the only other column is an odd one, so the extra test
        // on n makes it a near copy too; otherwise the smallest size would never meet the
        // shrinking norm. The copies differ from a multiple of the first column by about 1e-13.
        double& v = a[i + (size_t)j * n];
        if (j == 0)
          v = base;
        else if (j % 2 == 0 || n == 2)
          v = base * (1.0 + 1e-9 * j) + 1e-13 * cos(3.0 * i + j);
        else
          v = cos(0.5 + 2.3 * i * j) + 0.1 * j;
      }
    // The factorization overwrites its matrix, so it works on a copy; the original is needed again
    // to build the permuted matrix.
    std::vector<double> pivoted = a, rdiag(n), acnorm(n), wa(n);
    std::vector<int> ipvt(n);
    qilnl7_Fast(n, n, pivoted.data(), n, 1, ipvt.data(), n, rdiag.data(), acnorm.data(), wa.data(), nullptr, nullptr,
                0);
    std::vector<double> plain((size_t)n * n), rdiag2(n), acnorm2(n), wa2(n);
    // ipvt holds 1-based column numbers, hence the -1: ipvt[0] = 3 takes the column at index 2 of
    // the original as the first one here.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) plain[i + (size_t)j * n] = a[i + (size_t)(ipvt[j] - 1) * n];
    qilnl7_Fast(n, n, plain.data(), n, 0, nullptr, n, rdiag2.data(), acnorm2.data(), wa2.data(), nullptr, nullptr, 0);
    // memcmp asks for identical bits, so even a last-digit rounding difference or a zero of the
    // other sign fails; a tolerance would hide a change in the order of operations.
    EXPECT_EQ(memcmp(pivoted.data(), plain.data(), sizeof(double) * n * n), 0) << "n = " << n;
    EXPECT_EQ(memcmp(rdiag.data(), rdiag2.data(), sizeof(double) * n), 0) << "n = " << n;
  }
}

// An indent of 120 is held to 100 blanks and a 200-character name is cut to 140 plus dots. An
// empty name still prints its equals sign. Without names the values form one braced list, and the
// indent of 7 does not appear.
TEST(SolverReports, VectorWithNames) {
  const std::string longName(200, 'n');
  const char* names[] = {"alpha", longName.c_str(), ""};
  const double v[] = {1.5, -2.0, 3.0};
  qtest::clearSink();
  qilnlinf2_(3, v, names, 0);
  qilnlinf2_(1, v, names, 120);
  qilnlinf2_(3, v, nullptr, 7);
  const auto l = qtest::sinkTexts();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "alpha = 1.5");
  EXPECT_EQ(l[1], std::string(140, 'n') + "... = -2");
  EXPECT_EQ(l[2], " = 3");
  EXPECT_EQ(l[3], std::string(100, ' ') + "alpha = 1.5");
  EXPECT_EQ(l[4], "{ 1.5, -2, 3 }");

  // more than five values continue on further lines
  const double many[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  qtest::clearSink();
  qilnlinf2_(12, many, nullptr, 0);
  // Twelve values break into rows of 5, 5 and 2. A full row ends in a comma, and the next starts
  // with two blanks to line up behind the brace.
  EXPECT_EQ(qtest::sinkTexts(), (std::vector<std::string>{"{ 1, 2, 3, 4, 5,", "  6, 7, 8, 9, 10,", "  11, 12 }"}));
}

// Only a positive Jacobian count is printed as symbolic calculations. Zero and the negative counts
// left by difference Jacobians both give the single-line form.
TEST(SolverReports, SolutionSummaryCounts) {
  const double x[] = {1.0, 2.0};
  const double res[] = {1.0, -3.0};
  const int cap = 2;
  struct Case {
    int jac;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, {"            Acc. number of residue calculations: 7"}},
      {5,
       {"            Acc. number of residue     calc.: 7", "            Acc. number of symbolic Jacobian calc.: 5"}},
      {-4, {"            Acc. number of residue calculations: 7"}},
  };
  for (const Case& c : cases) {
    // System numbers are 1-based, so system 2 reads index 1; the zeros at index 0 would show up in
    // the text if the wrong slot were read.
    int func[2] = {0, 7};
    int jac[2] = {0, c.jac};
    const int sys = 2, n = 2;
    qtest::clearSink();
    qilnlinf1_(&sys, &n, x, res, func, jac, &cap, nullptr);
    std::vector<std::string> expected = {"  Solution: Infinity-norm of residue = 3"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.insert(expected.end(), {"{ 1, 2 }", "Residual:", "{ 1, -3 }"});
    EXPECT_EQ(qtest::sinkTexts(), expected) << c.jac;
  }
}

TEST(SolverReports, ShortFailureReportHintOncePerInstance) {
  const double t = 0.5;
  const int sys = 1, info = 4, n = 1, type = 1, cap = 1;
  const double tol = 1e-4, x = 1.0, res = 2.0;
  int func = 3, jac = 2;
  int shown = 0;
  qtest::clearSink();
  // With shown at 0 the report adds the debugging hint and sets the flag, which the second call
  // relies on. Phase 0 gives the initialization line, while phase 3 below gives plain time and tag
  // lines.
  qilnlerr_(&t, &sys, &info, &n, &type, &tol, &x, &res, &func, &jac, &cap, nullptr, nullptr, nullptr, 0, 0, &shown);
  EXPECT_EQ(qtest::sinkTexts(), (std::vector<std::string>{
                         "\nWarning: Failed to solve nonlinear system using Newton solver.",
                         "  During initialization at time: 0.5",
                         "  For debugging information enable\n  Simulation/Setup/Debug/Nonlinear solver "
                         "diagnostics/Detailed logging of failed nonlinear solutions."}));
  EXPECT_EQ(shown, 1);
  qtest::clearSink();
  qilnlerr_(&t, &sys, &info, &n, &type, &tol, &x, &res, &func, &jac, &cap, nullptr, nullptr, "Tag: x", 3, 0, &shown);
  EXPECT_EQ(qtest::sinkTexts(), (std::vector<std::string>{"\nWarning: Failed to solve nonlinear system using Newton solver.",
                                                "  Time: 0.5", "  Tag: x"}));
}

TEST(SolverReports, DetailedFailureReport) {
  const double t = 2.0;
  const int sys = 1, n = 1, type = 1, cap = 1;
  const double tol = 1e-4, x = 1.0, res = 1e-4;
  int func = 3, jac = 2;
  const double r[] = {0.0, 0.005};  // r[1] is R11
  // singular-ish scalar at an event, small residual
  int info = 4;
  qtest::clearSink();
  qilnlerr_(&t, &sys, &info, &n, &type, &tol, &x, &res, &func, &jac, &cap, nullptr, r, nullptr, 5,
            QIL_OPT_LOG_RESULTS, nullptr);
  EXPECT_TRUE(qtest::sinkHas("  Common causes:"));
  EXPECT_TRUE(qtest::sinkHas("   * Iteration is not making good progress."));
  EXPECT_TRUE(qtest::sinkHas("  Accumulated number of residual calculations: 3"));
  EXPECT_TRUE(qtest::sinkHas("  Accumulated number of symbolic Jacobian calculations: 2"));
  // For a 1 by 1 system the estimates follow from R11 alone: 1 / 0.005 = 200 for the inverse, and
  // 0.005 * 200 = 1 for the condition number.
  EXPECT_TRUE(qtest::sinkHas("  Jacobian inverse norm estimate: 200\n  Condition number estimate: 1"));
  EXPECT_TRUE(qtest::sinkHas("  1-norm of the residual = 0.0001"));
  EXPECT_TRUE(qtest::sinkHas("  The estimates indicate that the Jacobian is close to singular"));
  EXPECT_TRUE(qtest::sinkHas("   - Especially since the norm of the last residual vector is small."));
  EXPECT_TRUE(qtest::sinkHas("   - Check if any variable has reached its physical limit."));
  EXPECT_TRUE(qtest::sinkHas("  Last value of the residual:"));
  EXPECT_EQ(qtest::sinkLines().back().text, " ");

  // unexpected codes are named; a failed evaluation skips the residual list
  info = -1;
  // DBL_MAX is the value a residual holds after a failed evaluation, so the report can tell it
  // from a real last residual.
  const double huge = DBL_MAX;
  int shown = 1;
  // The first report wrote the common causes and the residual list, so the checks for their
  // absence need an emptied sink.
  qtest::clearSink();
  qilnlerr_(&t, &sys, &info, &n, &type, &tol, &x, &huge, &func, &jac, &cap, nullptr, r, nullptr, 0,
            QIL_OPT_LOG_RESULTS, &shown);
  EXPECT_TRUE(qtest::sinkHas("  Argument INFO = -1 of solver QilNL is wrong."));
  EXPECT_TRUE(qtest::sinkHas("  For debugging help refer to the first error message of this type."));
  EXPECT_FALSE(qtest::sinkHas("  Common causes:"));
  EXPECT_TRUE(qtest::sinkHas("  Failed to evaluate any residual. Try to give better start-values."));
  EXPECT_FALSE(qtest::sinkHas("  Last value of the residual:"));

  // the reason is given only with the log bits; 0x40000 alone gives the advice
  info = 2;
  qtest::clearSink();
  qilnlerr_(&t, &sys, &info, &n, &type, &tol, &x, &res, &func, &jac, &cap, nullptr, nullptr, nullptr, 0,
            QIL_OPT_DETAILED_FAILURE, nullptr);
  EXPECT_TRUE(qtest::sinkHas("  Especially consider the first two items above"));
  EXPECT_FALSE(qtest::sinkHas("stopped since"));
  EXPECT_FALSE(qtest::sinkHas("1-norm"));
}

TEST(SolverReports, SearchDirectionDiagnostic) {
  // A two-variable system without a solution under the debug option: the
  // diagnostic samples the residual along the last direction, each row one
  // message of four numbers, at least 20 samples.
  stest::Problem p;
  p.n = 2;
  p.residual = [](const double* x, double* f) {
    // This row is at least 1 for every x, so no root exists and the solve has to fail, which is
    // what brings up the diagnostic.
    f[0] = x[0] * x[0] + 1.0;
    f[1] = x[1] - 1.0;
    return true;
  };
  p.jacobian = [](const double* x, double* J) {
    J[0] = 2.0 * x[0];
    J[1] = 0.0;
    J[2] = 0.0;
    J[3] = 1.0;
    return true;
  };
  stest::Settings s;
  s.options = QIL_OPT_DEBUG | QIL_OPT_QUIET;
  qtest::clearSink();
  const stest::Outcome o = stest::solve(p, {0.5, 3.0}, s);
  EXPECT_EQ(o.failed, 1);
  int samples = 0;
  // Status 5 marks the residual requests made for the diagnostic, as opposed to trial points (4)
  // and difference columns (3).
  for (int st : o.statuses) samples += st == 5;
  EXPECT_GE(samples, 20);
  EXPECT_EQ(qtest::sinkCount("Amat={"), 2);
  EXPECT_EQ(qtest::sinkCount("plotArray(Amat[:,1],Amat[:,2],-1);"), 2);
  const auto l = qtest::sinkTexts();
  size_t start = 0;
  while (start < l.size() && l[start] != "Amat={") ++start;
  // The rows read below run from start + 1 to start + samples + 1. Stopping here also covers a
  // table that was never found, where start equals the size.
  ASSERT_LT(start + samples + 1, l.size());
  EXPECT_EQ(l[start + 1].rfind("{ 0, ", 0), 0u);
  for (int i = 1; i <= samples + 1; ++i) {
    const std::string& row = l[start + i];
    // Four numbers need three commas, and each row but the last has one more to separate it from
    // the next. With 20 samples, rows 1 to 20 have four commas and row 21 has three.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), i <= samples ? 4 : 3) << row;
  }
  EXPECT_EQ(l[start + samples + 1].substr(l[start + samples + 1].size() - 3), "}};");
}
