// Initial values on the test model: the range check, the classification
// of the rows, the direct road with its write-back, the continue road and
// the evaluation services at a fixed point.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "initial_fixture.h"
#include "test_model.h"

namespace {

using Initial = TestModelStarted;

// The model's start point: states fixed, everything else computed.
std::vector<Row> startPoint() {
  // Tests address these rows by position: 0 to 2 are the states, 3 to 5 their derivatives and 6
  // the output. The value 123.0 matches no computed result, so a row that was not written back is
  // easy to tell. A new vector is returned each time, leaving tests free to edit it.
  return {{"decaying", X, FIXED, 1.0, 0.0, 0.0, 2.0},
          {"accumulating", X, FIXED, 0.0},
          {"clock", X, FIXED, 0.0},
          {"der(decaying)", XD, FREE, 123.0},
          {"der(accumulating)", XD, FREE, 123.0},
          {"der(clock)", XD, FREE, 123.0},
          {"sum", Y, FREE, 123.0}};
}

TEST_F(Initial, DirectRoadEvaluatesAndWritesBack) {
  // The input becomes the second derivative, giving -1 for decaying = 1, 0.5 for accumulating and
  // 1 for the clock.
  s->U[0] = 0.5;
  Table t(startPoint());
  ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();
  const double derivatives[3] = {-1.0, 0.5, 1.0};
  for (int i = 0; i < 3; ++i) {
    // The result is looked for twice, in the simulator's own derivatives and in the table rows
    // that follow the three states.
    EXPECT_EQ(xd0()[i], derivatives[i]) << i;
    EXPECT_EQ(t.rows[(size_t)(3 + i)].value, derivatives[i]) << i;
  }
  EXPECT_EQ(s->Y[0], 1.0);
  EXPECT_EQ(t.rows[6].value, 1.0);
  // This is the last number of the "decaying" row, carried over into the state's scale.
  EXPECT_EQ(((double*)s->block[QR_BLOCK_XSCALE])[0], 2.0);
  EXPECT_FALSE(dtest::said("... solving"));
  // auxiliary rows find their variables in the table's order
  std::vector<Row> rows = startPoint();
  // The seven names follow the seven standard rows, so w0 is row 7 and w4 is row 7 + 4 = 11.
  for (const char* w : {"w0", "w1", "w2", "b", "w4", "s", "homotopy"}) rows.push_back({w, W, FREE, 123.0});
  Table aux(rows);
  ASSERT_EQ(dsInitial2(&aux.in, 0, 0), 0) << dtest::allMessages();
  EXPECT_EQ(aux.rows[7].value, 2.0);      // w0 = 2 decaying
  EXPECT_EQ(aux.rows[7 + 4].value, 2.0);  // w4 = 2 k
  EXPECT_EQ(aux.rows[7 + 2].value, 0.0);  // w2 = decaying accumulating
  EXPECT_EQ(s->W[4], 2.0);
  // keeping the table: the rows stay as given
  Table kept(startPoint());
  // A third argument of 1 keeps the computed values out of the table: row 3 still has 123.0
  // although the simulator's derivative is -1.
  ASSERT_EQ(dsInitial2(&kept.in, 0, 1), 0);
  EXPECT_EQ(kept.rows[3].value, 123.0);
  EXPECT_EQ(xd0()[0], -1.0);
  // no rows at all: one evaluation
  Table none({});
  // Cleared first, so the 1.0 found afterwards must come from the evaluation made for the empty
  // table.
  xd0()[2] = 0.0;
  EXPECT_EQ(dsInitial2(&none.in, 0, 0), 0);
  EXPECT_EQ(xd0()[2], 1.0);
  EXPECT_EQ(dsInitial2(nullptr, 0, 0), 1);
}

// With the second argument 1, a desired row comes back as a free one with weight 0, and its value
// is replaced by the evaluated -1.
TEST_F(Initial, ResetKindsOfDesiredRows) {
  std::vector<Row> rows = startPoint();
  rows[3].kind = DESIRED, rows[3].weight = 2.0;  // desired rows alone: evaluated directly
  Table t(rows);
  ASSERT_EQ(dsInitial2(&t.in, 1, 0), 0) << dtest::allMessages();
  EXPECT_EQ(t.rows[3].kind, FREE);
  EXPECT_EQ(t.rows[3].weight, 0.0);
  EXPECT_EQ(t.rows[3].value, -1.0);
}

// The range is 1 to 2. A start value 1e-5 outside is moved to the nearest bound, one 1e-3 outside
// is refused, and a continue row at 0.5 is accepted with only a notice.
TEST_F(Initial, RangeOfTheStartValues) {
  // Longer than the message allows: the checks below want 400 letters of the name and no 401st.
  const std::string longName(1000, 'a');
  struct Case {
    double value;
    int kind, result;
    const char* line;
    double after;
  };
  const Case cases[] = {
      {1.0 - 1e-5, FIXED, 0, "Moving into range.\n", 1.0},
      {2.0 + 1e-5, FIXED, 0, "Moving into range.\n", 2.0},
      {1.0 - 1e-3, FIXED, 1, nullptr, 1.0 - 1e-3},
      {0.5, CONTINUE, 0, "Ignoring the range for continue simulation.\n", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    dtest::messages.clear();
    // The continue flag outlives a call, so it is cleared to keep one case from changing the road
    // of the next.
    s->basicI[10] = 0;
    std::vector<Row> rows = startPoint();
    rows[0] = {longName, X, c.kind, c.value, 1.0, 2.0, 1.0};
    Table t(rows);
    EXPECT_EQ(dsInitial2(&t.in, 0, 1), c.result) << dtest::allMessages();
    const std::string range = "Initial value " + std::string(400, 'a') + " = ";
    EXPECT_TRUE(dtest::said(range)) << dtest::allMessages();
    EXPECT_FALSE(dtest::said(std::string(401, 'a')));
    EXPECT_TRUE(dtest::said(" is not in the\ndefined range 1.000000e+00 ... 2.000000e+00\n"));
    if (c.line)
      EXPECT_TRUE(dtest::said(c.line));
    else
      EXPECT_FALSE(dtest::said("Moving into range."));
    // The move into range reaches the table even though the third argument is 1. The continue case
    // is left out, so its last number is not compared.
    if (c.result == 0 && c.kind != CONTINUE) EXPECT_EQ(t.rows[0].value, c.after);
  }
}

// The road depends on the number of tuners (free or desired states, parameters and inputs) against
// residues (fixed derivatives, outputs and auxiliaries). One tuner for two residues is refused,
// equal numbers go to the equation solver, and two tuners for one residue go to the optimizer.
// Desired derivatives are neither: the second case counts 2 and 2 and ignores three of them.
TEST_F(Initial, ChoiceOfTheRoad) {
  struct Case {
    std::vector<Row> rows;
    int ftype;
    const char* line;
    int result;  // -2: depends on the iterative roads
  };
  const Row k = {"k", P, FREE, 1.0}, x0start = {"x0start", P, FREE, 1.0};
  const Row fixedDer = {"der(decaying)", XD, FIXED, -1.0}, fixedSum = {"sum", Y, FIXED, 1.0};
  const Row desired = {"der(clock)", XD, DESIRED, 1.0, 0.0, 0.0, 0.0, 1.0};
  const Case cases[] = {
      {{k, fixedDer, fixedSum},
       0,
       "Initial value problem is not well-defined:\n   Number of free or desired\n       states, parameters and inputs"
       "     = 1 (nTuner)\n   Number of fixed state derivatives,\n       outputs and auxiliary variables   = 2 "
       "(nResidue)\n\nOne of the following relations must hold:\n",
       1},
      {{k, x0start, fixedDer, fixedSum, desired, desired, desired},
       0,
       "... solving initial value problem with non-linear equation solver\n    (2 non-linear equations, "
       "tolerance=1.000000e-06,\n     3 desired values are ignored).\n",
       -2},
      {{k, fixedDer},
       0,
       "... solving initial value problem with non-linear equation solver\n    (1 non-linear equations, "
       "tolerance=1.000000e-06).\n",
       -2},
      {{k, x0start, fixedDer},
       0,
       "... solving initial value problem via optimization with\n    2 tuners and 1 equality constraints "
       "(tolerance=1.000000e-06).\n",
       -2},
      {{k, fixedDer}, 1, "is only possible for ODEs. Since the \nmodel is no ODE, the initial value calculation", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    dtest::messages.clear();
    d->ftype = c.ftype;
    Table t(c.rows);
    const int r = dsInitial2(&t.in, 0, 0);
    // Put back before the checks, so that nothing after the call sees the model as a non-ODE.
    d->ftype = 0;
    if (c.result != -2) EXPECT_EQ(r, c.result);
    EXPECT_TRUE(dtest::said(c.line)) << dtest::allMessages();
  }
}

TEST_F(Initial, ContinueRowStartsFromKnownValues) {
  std::vector<Row> rows = startPoint();
  rows[0].kind = CONTINUE, rows[0].value = 3.0;
  rows.push_back({"k", P, FREE, 1.0});  // a tuner, yet the road is direct
  Table t(rows);
  ASSERT_EQ(dsInitial2(&t.in, 0, 0), 0) << dtest::allMessages();
  EXPECT_TRUE(dtest::said("... starting from known values.\n"));
  EXPECT_EQ(s->basicI[10], 1);
  EXPECT_EQ(x0()[0], 3.0);
  // With k = 1 the derivative is -3, which shows that the continue row's value was used and not
  // the model's start value of 1.
  EXPECT_EQ(xd0()[0], -3.0);
  // the flag stays: a later table with free rows is evaluated directly too
  dtest::messages.clear();
  // One tuner and one residue would take the equation solver in a fresh simulator; only the flag
  // left by the first table makes this a direct evaluation.
  Table later({{"k", P, FREE, 1.0}, {"der(decaying)", XD, FIXED, -1.0}});
  EXPECT_EQ(dsInitial2(&later.in, 0, 0), 0);
  EXPECT_TRUE(dtest::said("... starting from known values.\n"));
}

TEST_F(Initial, EvaluationsAtAFixedPoint) {
  // With k = 1 the expected results are -2 for the decaying state, the input 1 for the
  // accumulating one, 2 for the output and 2 * 2 = 4 for w0.
  double x[3] = {2.0, 0.0, 0.0}, u = 1.0, xd[3] = {}, y[2] = {};
  ASSERT_EQ(dsEvaluateModel1(x, &u, xd, y), 0);
  EXPECT_EQ(xd[0], -2.0);
  EXPECT_EQ(xd[1], 1.0);
  EXPECT_EQ(y[0], 2.0);
  double w[QTEST_NW] = {};
  ASSERT_EQ(dsEvaluateModel2(x, &u, xd, y, w, 0), 0);
  EXPECT_EQ(w[0], 4.0);
  double* dp = (double*)s->block[QR_BLOCK_DP];
  dp[6] = 2.0, dp[7] = 0.0;  // the derivative section fails
  dtest::messages.clear();
  EXPECT_EQ(dsEvaluateModel1(x, &u, xd, y), 1);
  EXPECT_TRUE(dtest::said("error when evaluating model.\n"));
  // Switches the provoked failure off again, since the parameters belong to the simulator and not
  // to this call.
  dp[6] = 0.0;
}

// The last argument of dsEvaluateModel2 marks the starting point. There a terminate is ignored
// when the continue flag is set and is otherwise an error with its own text; away from the start
// it is reported as an ordinary evaluation failure.
TEST_F(Initial, TerminateAtTheStartingPoint) {
  double* dp = (double*)s->block[QR_BLOCK_DP];
  dp[6] = 3.0, dp[7] = 0.0;  // terminate at the derivative level from time 0
  double* x = x0();
  struct Case {
    int atStart, continuing, result;
    const char* line;
  };
  const Case cases[] = {{1, 1, 0, "Ignoring terminate at starting point and continuing simulating."},
                        {1, 0, 1, "Error: Terminate command at starting point."},
                        {0, 0, 1, "error when evaluating model.\n"}};
  for (const Case& c : cases) {
    dtest::messages.clear();
    qtest::clearSink();
    s->basicI[10] = c.continuing;
    EXPECT_EQ(dsEvaluateModel2(x, s->U, xd0(), s->Y, s->W, c.atStart), c.result) << c.line;
    // The text may arrive through the message callback or through the sink, so either one counts;
    // both are emptied before each case.
    EXPECT_TRUE(dtest::said(c.line) || qtest::sinkHas(c.line)) << dtest::allMessages() << qtest::sinkText();
  }
  dp[6] = 0.0;
}

// The test model has no Jacobian section of its own: the matrices it
// leaves alone come out as zeros, every element of [A B; C D] written.
TEST_F(Initial, LinearisationMatrices) {
  double x[3] = {1.0, 0.0, 0.0}, u = 0.5;
  // 3 states and 2 outputs give 5 rows, 3 states and 1 input give 4 columns.
  double abcd[5 * 4];
  // NaN is unequal to every number, so an element that was not written fails the comparison with
  // 0.
  for (double& v : abcd) v = std::nan("");
  ASSERT_EQ(dsEvaluateModelJacobian(x, &u, abcd, 3, 1, 2), 0);
  for (double v : abcd) EXPECT_EQ(v, 0.0);
  const int nx = s->nx;
  // With no states the call succeeds without touching the matrix, so the NaN must survive. The
  // true count is restored below, as the simulator still has its three states.
  s->nx = 0;
  abcd[0] = std::nan("");
  EXPECT_EQ(dsEvaluateModelJacobian(x, &u, abcd, 3, 1, 2), 0);  // no states: nothing to do
  EXPECT_TRUE(std::isnan(abcd[0]));
  s->nx = nx;
}

// With debug non-zero the word gains bits as pdebug rises: 4 gives 0x2, 5 adds 0x4, 10 adds 0x40,
// 79 also has 0x80 and 80 adds 0x1000. With debug 0 it stays 0, even at pdebug 100.
TEST_F(Initial, StartSectionPreparation) {
  struct Case {
    int debug, pdebug, word;
  };
  const Case cases[] = {{0, 100, 0}, {3, 4, 2}, {1, 5, 0x6}, {1, 10, 0x46}, {1, 79, 0xC6}, {5, 80, 0x10C6}};
  for (const Case& c : cases) {
    s->debug = c.debug, s->pdebug = c.pdebug;
    // Starting at -1, a result that the calls leave unset cannot pass as 0.
    int status = -1, word = -1, err = -1;
    aadsbj_(&status);
    EXPECT_EQ(status, 0);
    const int type = 2;
    blosii_(&type, &word, &err);
    EXPECT_EQ(word, c.word) << c.debug << " " << c.pdebug;
  }
  const int* jcross = (const int*)s->block[QR_BLOCK_INT_STATES];
  EXPECT_EQ(jcross[0], 1);  // the start section's crossing directions
  EXPECT_EQ(jcross[1], -1);
  EXPECT_EQ(s->basicI[0], 0);
  s->basicI[5] = 1;  // inline integration needs Euler
  dtest::messages.clear();
  // Reset to 0, so the 1 expected below can only come from the refused combination.
  int status = 0;
  aadsbj_(&status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(dtest::said("Inline integration can only be combined with Euler.")) << dtest::allMessages();
  s->basicI[5] = 0;
}

}  // namespace
