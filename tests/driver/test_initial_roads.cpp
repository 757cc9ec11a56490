// Initial values by the nonlinear solver and by optimisation on the test
// model (der(decaying) = -k decaying), the event check and the reports.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "initial_fixture.h"
#include "test_model.h"

namespace {

enum { kK = 0, kThreshold = 2, kFailMode = 6 };

struct Roads : TestModelStarted {
  Roads() { quiet = true; }
  void TearDown() override {
    if (s) dp()[kFailMode] = 0.0;
    TestModelStarted::TearDown();
  }
  double* dp() { return (double*)s->block[QR_BLOCK_DP]; }
  void states(double decaying, double clock) {
    x0()[0] = decaying;
    x0()[1] = 0.0;
    x0()[2] = clock;
  }
};

// der(decaying) = -k decaying fixed: the solver finds the free quantity.
TEST_F(Roads, NonlinearSolverFindsTheExactValue) {
  struct Case {
    Row tuner, residue;
    double expected;
    bool tunerIsK;
  };
  const Case cases[] = {
      {{"k", P, FREE, 1.0}, {"der(decaying)", XD, FIXED, -0.25}, 0.25, true},             // relative form
      {{"decaying", X, FREE, 1.0}, {"der(decaying)", XD, FIXED, -0.5}, 0.5, false},       // state tuner
      {{"decaying", X, FREE, 1.0}, {"der(decaying)", XD, FIXED, 0.0}, 0.0, false},        // absolute form
      {{"k", P, FREE, 1.0}, {"der(decaying)", XD, FIXED, 1e-3, 0, 0, 1.0}, -1e-3, true},  // 1e-3 / scale 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.residue.value);
    dtest::messages.clear();
    dp()[kK] = 1.0;
    states(1.0, 0.0);
    Table t({c.tuner, c.residue, {"sum", Y, FREE, 0.0}});
    ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();
    EXPECT_TRUE(dtest::said("... initial value problem successfully solved with ")) << dtest::allMessages();
    const double found = c.tunerIsK ? dp()[kK] : x0()[0];
    EXPECT_NEAR(c.expected, found, 1e-7);
    EXPECT_NEAR(c.expected, t.rows[0].value, 1e-7);
    EXPECT_NEAR(c.residue.value, xd0()[0], 1e-9);
  }
}

// The roads at a start time equal to the stop time (the default of a
// generated input file) and with a run ahead: the residues belong to the
// tuners they are reported for.  Nonlinear solver: der(decaying) = -k
// decaying = -3 gives decaying = 3.  Optimisation over accumulating and
// the input, unweighted: decaying + accumulating = 3 with decaying = 1
// gives accumulating = 2.  Continue: the derivative of the continued state.
TEST_F(Roads, ResiduesAtTheTunersWithAndWithoutARun) {
  struct Case {
    const char* road;
    std::vector<Row> rows;
    int state;
    double expected, derivative;  // of the state, der(decaying)
  };
  const Case cases[] = {
      {"solver", {{"decaying", X, FREE, 1.0}, {"der(decaying)", XD, FIXED, -3.0}}, 0, 3.0, -3.0},
      {"optimisation",
       {{"decaying", X, FIXED, 1.0}, {"accumulating", X, FREE, 0.0}, {"u", U, FREE, 0.0}, {"sum", Y, FIXED, 3.0}},
       1,
       2.0,
       -1.0},
      {"continue", {{"decaying", X, CONTINUE, 3.0}}, 0, 3.0, -3.0},
  };
  for (double stop : {0.0, 1.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.road) + (stop > 0 ? " with a run" : " without a run"));
      dtest::messages.clear();
      s->basicI[10] = 0;
      dp()[kK] = 1.0;
      states(1.0, 0.0);
      s->stopTime = stop;
      Table t(c.rows);
      ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();
      EXPECT_NEAR(c.expected, x0()[c.state], 1e-5);
      EXPECT_NEAR(c.derivative, xd0()[0], 1e-5);
      EXPECT_NEAR(x0()[0] + x0()[1], s->Y[0], 1e-12);
    }
  }
}

TEST_F(Roads, NonlinearSolverReportsAndIgnoresDesiredValues) {
  s->debug = 64 | 128 | 256;
  dp()[kK] = 1.0;
  states(1.0, 0.0);
  Table t({{"k", P, FREE, 1.0},
           {"der(decaying)", XD, FIXED, -0.5},
           {"der(accumulating)", XD, DESIRED, 1.0, 0.0, 0.0, 0.0, 1.0},
           {"der(clock)", XD, DESIRED, 1.0, 0.0, 0.0, 0.0, 1.0},
           {"sum", Y, DESIRED, 1.0, 0.0, 0.0, 0.0, 1.0}});
  ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();
  EXPECT_TRUE(dtest::said("     3 desired values are ignored).\n"));
  EXPECT_TRUE(dtest::said("\n... model evaluation 1 of initial value calculation:\n"));
  EXPECT_TRUE(dtest::said("\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n"));
  EXPECT_TRUE(dtest::said("  Number of model evaluations                      = "));
  // the problem record at the first evaluation
  EXPECT_TRUE(dtest::said("\nInitial value data structure:\n\n"));
  EXPECT_TRUE(
      dtest::said("  number of tuners           : 1\n  number of residue equations: 1\n  number of desired "
                  "values   : 3\n\n"));
  EXPECT_TRUE(dtest::said("\n... Initial values of FIXED explicit solvable variables (der(x), y):\n"));
  EXPECT_TRUE(dtest::said("\n... Weights of DESIRED explicit solvable variables:\n"));
  EXPECT_NEAR(0.5, dp()[kK], 1e-8);
}

// The solution outside the row's range is reported; with keepTable the
// rows keep their values and pass the check.
TEST_F(Roads, CalculatedValuesOutsideTheirRange) {
  for (int keep = 0; keep < 2; ++keep) {
    SCOPED_TRACE(keep);
    dtest::messages.clear();
    dp()[kK] = 2.5;
    states(1.0, 0.0);
    Table t({{"k", P, FREE, 2.5, 2.0, 3.0}, {"der(decaying)", XD, FIXED, -0.25}});
    ASSERT_EQ(dsInitial2(&t.in, 0, keep), 0) << dtest::allMessages();
    EXPECT_NEAR(0.25, dp()[kK], 1e-7);
    EXPECT_EQ(keep ? 2.5 : dp()[kK], t.rows[0].value);
    EXPECT_EQ(!keep, dtest::said("Calculated value k = 2.500000e-01 is not in the\nrequired range 2.000000e+00 ... "
                                 "3.000000e+00\n"))
        << dtest::allMessages();
  }
}

// Two tuners, one constraint k decaying = 0.5, criterion (k - 1)^2 +
// (decaying - 1)^2: the minimiser k = decaying = sqrt(0.5).
TEST_F(Roads, OptimisationReachesTheMinimiserOfItsCriterion) {
  for (int bounded = 0; bounded < 2; ++bounded) {
    SCOPED_TRACE(bounded);
    dtest::messages.clear();
    dp()[kK] = 1.0;
    states(1.0, 0.0);
    const double lo = bounded ? 0.0 : 0.0, hi = bounded ? 3.0 : 0.0;
    Table t({{"k", P, FREE, 1.0, lo, hi, 0.0, 1.0},
             {"decaying", X, FREE, 1.0, lo, hi, 0.0, 1.0},
             {"der(decaying)", XD, FIXED, -0.5}});
    ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();
    EXPECT_TRUE(dtest::said("... solving initial value problem via optimization with\n    2 tuners and 1 equality"));
    EXPECT_TRUE(dtest::said("... initial value problem successfully solved\n    (")) << dtest::allMessages();
    EXPECT_NEAR(sqrt(0.5), dp()[kK], 1e-5);
    EXPECT_NEAR(sqrt(0.5), x0()[0], 1e-5);
    EXPECT_NEAR(-0.5, xd0()[0], 1e-6);
  }
}

// At a tolerance below what the difference quotients resolve the SQP
// stalls: the iteration limit answers -1 and keeps the values reached.
TEST_F(Roads, OptimiserIterationLimitKeepsTheValuesReached) {
  dp()[kK] = 1.0;
  states(1.0, 0.0);
  s->tolerance = 1e-8;
  Table t({{"k", P, FREE, 1.0, 0.0, 3.0, 0.0, 1.0},
           {"decaying", X, FREE, 1.0, 0.0, 3.0, 0.0, 1.0},
           {"der(decaying)", XD, FIXED, -0.5}});
  EXPECT_EQ(-1, dsInitial2(&t.in, 0, 0)) << dtest::allMessages();
  EXPECT_TRUE(dtest::said("\n... Solution to initial value problem found so far (before error occured):\n"));
  EXPECT_TRUE(dtest::said("SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of iterations for optimization     "));
  EXPECT_TRUE(dtest::said("exceeded maximum number of iterations.\n")) << dtest::allMessages();
  EXPECT_NEAR(sqrt(0.5), dp()[kK], 1e-5);
  EXPECT_NEAR(sqrt(0.5), t.rows[0].value, 1e-5);
}

// A record of one tuner (k) and one residue (der(decaying) = -0.5) built
// by hand, for a model that fails from its start section on.
struct HandProblem {
  double tuner[2] = {1.0, 0}, residue[2] = {0, 0}, one[1] = {1.0}, zero[1] = {0.0}, weight[1] = {1.0};
  double desired[1] = {1.0}, lower[1], upper[1], ones[1], fixed[1] = {-0.5};
  double* tunerPointer[1];
  double* residuePointer[1];
  const char* tunerNames[1] = {"k"};
  const char* residueNames[1] = {"der(decaying)"};
  InitialValueProblem p;
  HandProblem(double* k, double* derivative) {
    memset(&p, 0, sizeof p);
    tunerPointer[0] = k, residuePointer[0] = derivative;
    p.action = 1, p.nTuner = 1, p.nResidue = 1, p.nFunction = 2;
    p.tuner = tuner, p.residue = residue, p.tunerScale = one, p.tunerWeight = weight, p.desiredTuner = desired;
    p.tunerMin = zero, p.tunerMax = zero, p.tunerLower = lower, p.tunerUpper = upper, p.tunerOnes = ones;
    p.fixedOutput = fixed, p.residueScale = one;
    p.tunerPointer = tunerPointer, p.residuePointer = residuePointer;
    p.tunerNames = tunerNames, p.residueNames = residueNames;
    p.tolerance = 1e-6;
  }
};

// The solver falls back at once; the optimiser still runs, with all
// residues satisfied and the criterion 1e100. A point where the model
// fails is no solution: without residues the optimiser sees a constant
// criterion and stops at once, which must not pass for success.
TEST_F(Roads, FailingModelReachesTheOptimiserAndFails) {
  s->debug = 192;
  Table t({{"k", P, FREE, 1.0}, {"der(decaying)", XD, FIXED, -1.0}});
  ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();  // prepares the run
  struct Case {
    bool solver;
    int nResidue;
  };
  const Case cases[] = {{true, 1}, {false, 1}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.solver);
    SCOPED_TRACE(c.nResidue);
    dtest::messages.clear();
    dp()[kFailMode] = 2.0;
    HandProblem h(&dp()[kK], &xd0()[0]);
    h.p.nResidue = c.nResidue, h.p.nFunction = c.nResidue + 1;
    EXPECT_EQ(1, c.solver ? dsInitialSolve(&h.p) : dsInitialOptimize(&h.p)) << dtest::allMessages();
    dp()[kFailMode] = 0.0;
    EXPECT_EQ(c.solver, dtest::said("NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n"));
    EXPECT_TRUE(dtest::said("\n... Communicating error to optimizer: 0\n")) << dtest::allMessages();
    EXPECT_TRUE(dtest::said("\n... initial call of optimizer for initial value calculation\n"));
    EXPECT_TRUE(dtest::said("    scaled criteria = 1.000000e+100\n"));
    EXPECT_TRUE(dtest::said("error when evaluating model.\n"));
    EXPECT_TRUE(dtest::said("\n... Solution to initial value problem found so far (before error occured):\n"));
    EXPECT_TRUE(dtest::said("SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of iterations for optimization"));
    EXPECT_FALSE(dtest::said("successfully solved"));
  }
}

// The threshold moves past the clock: one event iteration, then the next
// run finds no crossing.
TEST_F(Roads, EventCrossedByTheSolutionIsHandledOnce) {
  dp()[kK] = 1.0;
  dp()[kThreshold] = 0.5;
  states(1.0, 0.35);
  Table t({{"k", P, FIXED, 1.0},
           {"x0start", P, FIXED, 1.0},
           {"threshold", P, DESIRED, 0.2, 0.0, 0.0, 0.0, 1.0},
           {"decaying", X, FIXED, 1.0},
           {"accumulating", X, FIXED, 0.0},
           {"clock", X, FIXED, 0.35}});
  ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();
  EXPECT_EQ(0.35, x0()[2]);
  EXPECT_NEAR(0.2, dp()[kThreshold], 1e-5);
  int events = 0;
  for (const std::string& m : dtest::messages) events += m == "Handling event during initialization\n";
  EXPECT_EQ(1, events) << dtest::allMessages();
}

// The report table on a hand-made record: the rule is two characters
// longer than the header, names are cut at 400 characters.
TEST(InitialReports, TunerTableAndRule) {
  dtest::messages.clear();
  SimulatorState* s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, capture, 0, nullptr, 1, 0);
  ASSERT_NE(s, nullptr);
  SimulatorState* previous = quillrunEnter(s);
  const std::string longName(600, 't');
  const char* tunerNames[2] = {longName.c_str(), "b"};
  const char* residueNames[1] = {"r"};
  double tuner[3] = {1.5, -2.0, 0}, residue[2] = {0.25, 7.0}, desired[2] = {1.0, 1.0};
  InitialValueProblem p;
  memset(&p, 0, sizeof p);
  p.nTuner = 2, p.nResidue = 1, p.nFunction = 2;
  p.tuner = tuner, p.residue = residue, p.desiredTuner = desired;
  p.tunerNames = tunerNames, p.residueNames = residueNames;
  for (int longest : {0, 30, 600}) {
    SCOPED_TRACE(longest);
    dtest::messages.clear();
    p.maxTunerNameLength = longest;
    dsInitialPrintTuners(1, &p);
    ASSERT_GE(dtest::messages.size(), 5u);
    const std::string& header = dtest::messages[0];
    const std::string& rule = dtest::messages[1];
    EXPECT_EQ("    " + std::string(header.size() - 3, '-') + "\n", rule);
    EXPECT_NE(std::string::npos, header.find("tuners"));
    EXPECT_NE(std::string::npos, dtest::messages[2].find(" 1.500000e+00   5.000000e-01  |  r"));
    EXPECT_EQ(std::string::npos, dtest::messages[2].find(std::string(401, 't')));
    EXPECT_NE(std::string::npos, dtest::messages[3].find("-2.000000e+00   3.000000e+00  |\n"));
    EXPECT_EQ("    scaled criteria = 7.000000e+00\n", dtest::messages[4]);
  }
  quillrunLeave(previous);
  QuillrunTerminateAndFree(s, 1, nullptr, 0);
}

}  // namespace
