// The nonlinear-system block on synthetic systems with the real solver.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>

#include "nl_fixture.h"
#include "raises.h"

using namespace korvel;
using nltest::Instance;

namespace {

const NlSystemTable& table() { return nlSystems(nltest::layout()); }

// A scalar system x^2 - c = 0 in W[wx]; raises at chosen evaluations.
struct Scalar {
  int wx = 0;
  double c = 2.0;
  int evaluations = 0;
  // Evaluations count from 0, so the default of -1 in both fields raises nowhere. A raiseUntil of
  // 1 raises evaluation 0 alone.
  int raiseAt = -1;     // evaluation number that raises (0-based)
  int raiseUntil = -1;  // every evaluation below this number raises
  double firstX = 0;
  std::vector<double> seen;
  // Kept inside the struct because the description stores pointers: they stay valid for as long as
  // the Scalar does.
  int w[1] = {0};           // the unknown's place, for scalarSystem
  double start[1] = {0.0};  // its constant start, for scalarSystem
};

// The counter and the seen value are updated before the error is raised, so a raising evaluation
// is counted too and the next one gets a new number. Without that, raiseAt would hit the same
// evaluation again and again.
void scalarResidual(const NlArgs& a, double* f, void* user) {
  Scalar* s = (Scalar*)user;
  const int k = s->evaluations++;
  const double x = a.W[s->wx];
  if (k == 0) s->firstX = x;
  s->seen.push_back(x);
  if (k == s->raiseAt || k < s->raiseUntil) QuillrunError("synthetic failure");
  f[0] = x * x - s->c;
}
void scalarJacobian(const NlArgs& a, double* J, void* user) { J[0] = 2 * a.W[((Scalar*)user)->wx]; }

const char* kName[] = {"x"};
const double kNominal[] = {1.0};

// The description points at s, w and start without owning them, so all three have to outlive its
// use.
NlDescription scalarSystem(int index, Scalar& s, const int* w, const double* start) {
  NlDescription d{};
  d.table = &table();
  d.index = index;
  d.names = kName;
  d.nominals = kNominal;
  d.w = w;
  d.start = start;
  d.residual = scalarResidual;
  d.jacobian = scalarJacobian;
  d.user = &s;
  return d;
}

// The system in W[wx] from the constant start x0, its places held by s.
NlDescription scalarSystem(int index, Scalar& s, double x0, int wx = 100) {
  // The residual reads the unknown through wx and the solver through w, so the two must name the
  // same place.
  s.wx = s.w[0] = wx;
  s.start[0] = x0;
  return scalarSystem(index, s, s.w, s.start);
}

// Two scalar systems of the table serve as carriers for the synthetic equations, one from the
// initialization and one from the simulation. The index decides which storage and statistics a
// solve uses.
int firstInitScalar() { return table().find(NlKind::SplitterStart, nltest::kFloors, 0); }
int firstSimScalar() { return table().find(NlKind::SurfaceLongWave, 1); }

// Points at a system's statistics in W. Entry 0 counts the solves since the last reset, as the
// values 1, 2 and 1 in the next test show.
const double* stats(Instance& in, int k) { return in.W.data() + nltest::layout().solverStatisticsW(k); }

struct Block : ::testing::Test {
  void SetUp() override { qtest::clearSink(); }
};

// Follows the start value through three solves: the constant 1.0 at first, the previous solution
// on a repeat within the same initial call, and the constant again once the initial call counter
// has moved.
TEST_F(Block, InitializationConvergesFromConstantStartAndWritesStatistics) {
  Instance in;
  Scalar s;
  const int k = firstInitScalar();
  NlDescription d = scalarSystem(k, s, 1.0);
  ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
  EXPECT_NEAR(in.W[100], sqrt(2.0), 1e-9);
  EXPECT_EQ(s.firstX, 1.0);
  EXPECT_EQ(stats(in, k)[0], 1.0);
  // The statistic is kept twice, in the instance and in W, and both copies must agree.
  EXPECT_EQ(stats(in, k)[1], nlStatistic(in.did, table(), 1, k));
  EXPECT_GT(stats(in, k)[1], 1.0);
  EXPECT_GE(stats(in, k)[3], 1.0);
  // the same initial call: no reset, the solve starts from the solution
  s.evaluations = 0;
  ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
  EXPECT_NEAR(s.firstX, sqrt(2.0), 1e-9);
  EXPECT_EQ(stats(in, k)[0], 2.0);
  // a second initial call resets: constant start value, counts from zero
  in.did->initialCallCounter += 1;
  // Setting the count to zero makes scalarResidual record firstX anew. Otherwise it would still
  // hold the start of an earlier solve.
  s.evaluations = 0;
  ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
  EXPECT_EQ(s.firstX, 1.0);
  EXPECT_EQ(stats(in, k)[0], 1.0);
}

// A raise inside the residual must not end the solve: the root is still found and no error word
// stays behind. The third case raises evaluations 0 and 2 and expects the later text as well, so
// an early failure does not silence it.
TEST_F(Block, ResidualErrorsAtFirstAndLaterEvaluation) {
  struct Case {
    int raiseAt;
    int raiseUntil;
    const char* text;
  } cases[] = {{0, -1, "First evaluation failed for non-linear solver.\n"},
               {2, -1, "Non-linear solver will attempt to handle this problem.\n"},
               {2, 1, "Non-linear solver will attempt to handle this problem.\n"}};
  for (const Case& c : cases) {
    // The quiet flag may suppress the text but must not change the result, so all the other
    // expectations hold for both values.
    for (int quietBit : {0, 1}) {
      Instance in;
      qtest::clearSink();
      if (quietBit) in.iuser[QIN_I_FLAGS] |= QIN_FLAG_QUIET;
      Scalar s;
      s.raiseAt = c.raiseAt;
      s.raiseUntil = c.raiseUntil;
      NlDescription d = scalarSystem(firstInitScalar(), s, 1.0);
      ASSERT_EQ(nlSolveInitialization(in.args(), d), 0) << c.raiseAt;
      EXPECT_NEAR(in.W[100], sqrt(2.0), 1e-9);
      EXPECT_EQ(in.did->instanceQiErr, 0);
      EXPECT_FALSE(qinCatchArmed());  // the block's catch point is left
      EXPECT_EQ(qtest::sinkHas(c.text), !quietBit) << c.raiseAt << " quiet " << quietBit;
    }
  }
}

// x^2 + 1 = 0 has no root; the start-point homotopy reaches s = 0 and fails.
TEST_F(Block, FailedInitializationWithoutOperatorRunsStartPointHomotopy) {
  for (int quietBit : {0, 1}) {
    Instance in;
    qtest::clearSink();
    if (quietBit) in.iuser[QIN_I_FLAGS] |= QIN_FLAG_QUIET;
    Scalar s;
    // Turns the equation into x^2 + 1 = 0, so the ordinary solve and all the homotopy steps fail.
    s.c = -1.0;
    const int k = firstInitScalar();
    NlDescription d = scalarSystem(k, s, 3.0);
    const int r = nlSolveInitialization(in.args(), d);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(in.ierr, 1);
    // the ordinary solve and s = 1, 0.9, ..., 0.1, 0
    EXPECT_EQ(nlStatistic(in.did, table(), 0, k), 12);
    // The expected count is 1 normally and 0 when quiet.
    EXPECT_EQ(qtest::sinkCount("Trying to solve non-linear system using global homotopy-method."), !quietBit);
    // The start-point homotopy runs inside the block and must not leave the global one switched
    // on.
    EXPECT_EQ(in.did->homotopyActive, 0);
  }
}

TEST_F(Block, FailedInitializationWithOperatorStartsGlobalHomotopy) {
  Instance in;
  // One use of the operator is enough to make homotopy available. The same failing equation as in
  // the previous test then returns the start word after a single solve, and the stepping is left
  // to the caller.
  nlHomotopy(in.did, 1.0, 0.0);
  EXPECT_EQ(in.did->homotopyAvailable, 1);
  Scalar s;
  s.c = -1.0;
  const int k = firstInitScalar();
  NlDescription d = scalarSystem(k, s, 3.0);
  EXPECT_EQ(nlSolveInitialization(in.args(), d), QiErrHomotopyStart);
  EXPECT_EQ(in.did->homotopyActive, 1);
  EXPECT_EQ(in.did->instanceQiErr, QiErrHomotopyStart);
  EXPECT_EQ(nlStatistic(in.did, table(), 0, k), 1);
}

// Counts its calls and reports success without touching W, so the test can tell which path was
// taken from the two counters alone.
int simplifiedCalls = 0;
int simplifiedForm(const NlArgs&, void*) {
  ++simplifiedCalls;
  return 0;
}

TEST_F(Block, LambdaExactlyZeroTakesTheSimplifiedForm) {
  // The comparison is an exact ==. Negative zero equals zero and takes the simplified form, while
  // 1e-300 does not, and NAN compares unequal and takes the ordinary path.
  for (double lambda : {0.0, -0.0, 1e-300, 0.5, (double)NAN, 1.0}) {
    Instance in;
    in.did->homotopyActive = 1;
    in.did->homotopyAvailable = 1;
    in.did->homotopyLambda = lambda;
    Scalar s;
    NlDescription d = scalarSystem(firstInitScalar(), s, 1.0);
    d.simplified = simplifiedForm;
    simplifiedCalls = 0;
    ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
    EXPECT_EQ(simplifiedCalls, lambda == 0.0 ? 1 : 0) << lambda;
    EXPECT_EQ(s.evaluations > 0, lambda != 0.0) << lambda;
  }
}

// The parameter start of an unknown (W[101] from W[102]) by homotopy state:
// outside the global homotopy at every plain solve, inside it only at
// lambda <= 0.
double gParameter = 0;
void parameterStart(const NlArgs& a, void*) { a.W[101] = gParameter; }
// Three different values tell the sources apart at the first evaluation: 1.25 is the parameter,
// 1.0 the constant start and 1.5 what W held before. Negative zero counts as lambda <= 0, while
// NAN fails that comparison and leaves the parameter out.
TEST_F(Block, ParameterStartsByHomotopyState) {
  struct Case {
    int active;
    double lambda;
    bool applied;
  } cases[] = {{0, 1.0, true}, {1, 0.5, false}, {1, 1.0, false}, {1, (double)NAN, false}, {1, -0.0, true}};
  for (const Case& c : cases) {
    Instance in;
    in.did->homotopyActive = c.active;
    in.did->homotopyAvailable = 1;
    in.did->homotopyLambda = c.lambda;
    Scalar s;
    NlDescription d = scalarSystem(firstInitScalar(), s, 1.0, 101);
    d.startExpressions = parameterStart;
    in.W[101] = 1.5;
    gParameter = 1.25;
    nlSolveInitialization(in.args(), d);
    EXPECT_EQ(s.firstX == 1.25, c.applied) << c.active << " " << c.lambda << " first " << s.firstX;
  }
}

// A failure inside the global homotopy leaves the solver's word, with no
// homotopy text and no statistics.
TEST_F(Block, FailureDuringTheGlobalHomotopyKeepsTheSolverWord) {
  Instance in;
  in.did->homotopyActive = 1;
  in.did->homotopyAvailable = 1;
  in.did->homotopyLambda = 0.5;
  Scalar s;
  s.c = -1.0;
  const int k = firstInitScalar();
  // A marker no solve would write. Finding it unchanged afterwards shows that the failed solve
  // skipped the statistics.
  in.W[nltest::layout().solverStatisticsW(k)] = -7.0;
  NlDescription d = scalarSystem(k, s, 3.0);
  const int r = nlSolveInitialization(in.args(), d);
  EXPECT_TRUE(r == 1 || r == 2) << r;
  EXPECT_EQ(in.ierr, r);
  EXPECT_FALSE(qtest::sinkHas("Trying to solve non-linear system using global homotopy-method."));
  EXPECT_EQ(in.W[nltest::layout().solverStatisticsW(k)], -7.0);
}

// x^2 - u = 0 with the input u in W[200].
struct WithInput {
  Scalar s;
  int wu = 200;
  std::vector<double> written;  // inputs the block set
};
void inputResidual(const NlArgs& a, double* f, void* user) {
  WithInput* p = (WithInput*)user;
  p->s.evaluations++;
  const double x = a.W[p->s.wx];
  p->s.seen.push_back(x);
  f[0] = x * x - a.W[p->wu];
}
void inputJacobian(const NlArgs& a, double* J, void* user) { J[0] = 2 * a.W[((WithInput*)user)->s.wx]; }
// The block calls this both ways: reading fetches the current inputs, writing puts blended ones in
// place. The list of written values is how the tests follow the homotopy's path.
void inputAccess(const NlArgs& a, double* v, int write, void* user) {
  WithInput* p = (WithInput*)user;
  if (write) {
    a.W[p->wu] = v[0];
    p->written.push_back(v[0]);
  } else {
    v[0] = a.W[p->wu];
  }
}

// The description keeps pointers to these arrays, so they live at namespace scope and not inside
// inputSystem, where they would be gone on return.
const int kInputW[] = {100};
const int kInputSlots[] = {5};

// x^2 - u = 0 in the simulation, x remembered in slot 5 and u at W[200];
// with or without the names and the input access.
NlDescription inputSystem(WithInput& p, bool named, bool withInputs) {
  p.s.wx = kInputW[0];
  NlDescription d{};
  d.table = &table();
  d.index = firstSimScalar();
  // Whatever is left out stays null or zero from the value initialization, so the tests can run
  // the block without names or without input access.
  if (named) {
    d.names = kName;
    d.nominals = kNominal;
  }
  d.w = kInputW;
  d.slots = kInputSlots;
  d.residual = inputResidual;
  d.jacobian = inputJacobian;
  if (withInputs) {
    d.nInputs = 1;
    d.inputs = inputAccess;
  }
  d.user = &p;
  return d;
}

TEST_F(Block, SimulationFailureEndsOutsideEventsAndTriesLocalHomotopyAtEvents) {
  Instance in;
  in.did->initialFlag = 0;
  WithInput p;
  NlDescription d = inputSystem(p, true, true);
  // Slot 5 holds the remembered value the simulation solve starts from. Here it picks the positive
  // root.
  in.last()[5] = 1.0;
  // outside an event, solvable: the old inputs are recorded
  in.did->eventFlag = 0;
  in.W[200] = 4.0;
  ASSERT_EQ(nlSolveSimulation(in.args(), d), 0);
  EXPECT_NEAR(in.W[100], 2.0, 1e-9);
  // outside an event, no root: the block ends at once
  in.W[200] = -1.0;
  qtest::clearSink();
  EXPECT_EQ(nlSolveSimulation(in.args(), d), 1);
  EXPECT_EQ(in.ierr, 1);
  EXPECT_FALSE(qtest::sinkHas("Trying homotopy"));
  // at an event the local homotopy blends from the old inputs and gives up
  in.ierr = 0;
  in.did->eventFlag = 1;
  in.iuser[QIN_I_FLAGS] |= QIN_FLAG_QUIET;
  in.W[200] = 4.0;  // old set: recorded outside the event above was 4.0 then -1.0
  in.did->eventFlag = 0;
  // This solve outside an event replaces the recorded inputs with 4.0. The blend from 4 to -1 then
  // has a root up to lambda 0.8, where u = 4 - 5 * 0.8 = 0, and the steps shrink in front of that
  // point until the block gives up.
  ASSERT_EQ(nlSolveSimulation(in.args(), d), 0);
  in.did->eventFlag = 1;
  in.W[200] = -1.0;
  qtest::clearSink();
  EXPECT_EQ(nlSolveSimulation(in.args(), d), 1);
  // The homotopy texts are expected although the quiet flag is set: unlike the texts of the
  // initialization, they are not suppressed by it.
  EXPECT_EQ(qtest::sinkCount("Trying homotopy"), 1);
  EXPECT_GE(qtest::sinkCount("Homotopy reducing"), 5);
  EXPECT_EQ(in.W[200], -1.0);  // inputs set back to their event values
}

// x^2 - u with u blended from 4 (old) to -4.5 (event) has no root beyond
// lambda = 4/8.5: the step that fails at 0.5 is halved from 0.375.
TEST_F(Block, LocalHomotopyHalvesTheStepFromTheLastSolvedLambda) {
  Instance in;
  in.did->initialFlag = 0;
  in.iuser[QIN_I_FLAGS] |= QIN_FLAG_QUIET;
  WithInput p;
  NlDescription d = inputSystem(p, true, true);
  in.last()[5] = 1.0;
  in.did->eventFlag = 0;
  in.W[200] = 4.0;
  ASSERT_EQ(nlSolveSimulation(in.args(), d), 0);
  in.did->eventFlag = 1;
  in.W[200] = -4.5;
  // Drops what earlier solves wrote, so the list starts with the first step of the event's
  // homotopy.
  p.written.clear();
  EXPECT_EQ(nlSolveSimulation(in.args(), d), 1);
  // The steps are 0.125. At 0.5 the input is 4 - 4.25 = -0.25, which has no root, so the step
  // halves to 0.0625 and restarts from 0.375, giving 0.4375 with the input at 0.28125.
  const double expected[] = {0.0, 0.125, 0.25, 0.375, 0.5, 0.4375};
  // Six steps and at least one more write, the one that puts the event value back.
  ASSERT_GE(p.written.size(), 7u);
  // Recovers lambda from the written input by inverting u = 4 - 8.5 * lambda.
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR((4.0 - p.written[i]) / 8.5, expected[i], 1e-12) << i;
  for (size_t i = 0; i + 1 < p.written.size(); ++i) EXPECT_LE((4.0 - p.written[i]) / 8.5, 1.0) << i;
  EXPECT_EQ(p.written.back(), -4.5);  // the event value restored
  EXPECT_EQ(in.W[200], -4.5);
}

TEST_F(Block, LocalHomotopyReachesTheEventInputs) {
  Instance in;
  in.did->initialFlag = 0;
  WithInput p;
  NlDescription d = inputSystem(p, false, true);  // unnamed
  in.did->eventFlag = 0;
  in.W[200] = 4.0;
  in.last()[5] = 2.0;
  ASSERT_EQ(nlSolveSimulation(in.args(), d), 0);
  // from the remembered value -2 the event solve converges to the negative root
  in.did->eventFlag = 1;
  // The roots lie at plus and minus 1000 and the start is almost zero, where the slope 2x nearly
  // vanishes. Either root is accepted: the test checks success and that the input ends at its
  // event value.
  in.W[200] = 1e6;
  in.last()[5] = -1e-12;
  const int r = nlSolveSimulation(in.args(), d);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(in.W[200], 1e6);
}

// While a model Jacobian is being differenced, an unchanged input must give exactly the old
// solution. Any solver noise would turn up as a false derivative after division by the small
// perturbation, so the comparisons here are exact.
TEST_F(Block, UnperturbedInputsInAModelJacobianGiveTheSolutionBitForBit) {
  Instance in;
  Scalar s;
  NlDescription d = scalarSystem(firstInitScalar(), s, 1.0);
  ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
  const double solution = in.W[100];
  in.iuser[QIN_I_IN_JACOBIAN] = 1;
  ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
  EXPECT_EQ(in.W[100], solution);
  s.c = 2.5;  // perturbed input
  ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
  EXPECT_NE(in.W[100], solution);
  // Going back to the original input after a perturbed one must give the same bits again, so the
  // perturbed solve may not replace the unperturbed point.
  s.c = 2.0;
  ASSERT_EQ(nlSolveInitialization(in.args(), d), 0);
  EXPECT_EQ(in.W[100], solution);
}

// A model Jacobian keeps the residual the last solve left, not the first one
// it evaluates: a perturbed first evaluation still moves the solution, and
// every evaluation of the Jacobian starts from the unperturbed iterate.
TEST_F(Block, ModelJacobianSubtractsTheResidualOfTheUnperturbedPoint) {
  Instance in;
  in.did->initialFlag = 0;
  in.did->eventFlag = 0;
  WithInput p;
  NlDescription d = inputSystem(p, true, false);  // no input access
  in.last()[5] = 1.0;
  in.W[200] = 4.0;
  ASSERT_EQ(nlSolveSimulation(in.args(), d), 0);
  EXPECT_NEAR(in.W[100], 2.0, 1e-9);
  const double solution = in.W[100];
  // the residual the solve left, made visible
  double* R = qinRealArea(in.did, QIN_AREA_SCRATCH_REAL);
  // With -0.25 stored as the residual to subtract, the block solves x^2 - u + 0.25 = 0. For u =
  // 4.41 that gives sqrt(4.16), about 2.040, and for 4.84 sqrt(4.59), about 2.142. Without the
  // subtraction the results would be 2.1 and 2.2.
  R[table().storage(d.index).residual] = -0.25;
  in.iuser[QIN_I_IN_JACOBIAN] = 1;
  for (double u : {4.41, 4.84}) {
    in.W[200] = u;
    p.s.seen.clear();
    ASSERT_EQ(nlSolveSimulation(in.args(), d), 0) << u;
    ASSERT_FALSE(p.s.seen.empty());
    // The second input must start from the same iterate as the first and not from the first one's
    // result, or the columns of the Jacobian would depend on their order.
    EXPECT_EQ(p.s.seen.front(), solution) << u;  // from the unperturbed iterate
    EXPECT_NEAR(in.W[100], sqrt(u - 0.25), 1e-8) << u;
  }
  // outside the Jacobian again: the plain system from the remembered value
  in.iuser[QIN_I_IN_JACOBIAN] = 0;
  in.W[200] = 4.0;
  p.s.seen.clear();
  ASSERT_EQ(nlSolveSimulation(in.args(), d), 0);
  // The first evaluation is at the 1.0 in slot 5, not at the iterate used during the Jacobian.
  EXPECT_EQ(p.s.seen.front(), 1.0);
  EXPECT_NEAR(in.W[100], 2.0, 1e-9);
}

// Mixed system whose relation flips at every pass.
struct Flipping {
  // Must stay the first member: scalarResidual casts the same user pointer to Scalar, and
  // flipRelation casts it back to Flipping.
  Scalar s;
  double discrete = 0;
  int value = 0;
};
// Changes its answer at each call, so two passes in a row never agree and the fixed point
// iteration cannot settle.
int flipRelation(const NlArgs&, double* value, void* user) {
  Flipping* f = (Flipping*)((Scalar*)user);
  f->value = !f->value;
  *value = f->value ? 1.0 : -1.0;
  return f->value;
}
double noStoredValue(const NlArgs&, void*) { return 0.0; }

TEST_F(Block, MixedSystemStopsAfterThirteenPasses) {
  for (int needIteration : {1, 0}) {
    Instance in;
    in.did->initialFlag = 0;
    in.did->eventFlag = 0;
    // Decides how running out of passes ends: with the flag set the block returns 0, without it
    // the word 1 is returned and stored in ierr.
    in.did->needIterationFlag = needIteration;
    Flipping f;
    f.s.wx = 100;
    const int w[] = {100};
    const int slots[] = {5};
    in.last()[5] = 1.0;
    NlMixedDescription m{};
    m.solve = scalarSystem(table().find(NlKind::Comfort, 1), f.s, w, nullptr);
    m.solve.slots = slots;
    // Replaces the &f.s set by scalarSystem, because flipRelation needs the whole struct.
    m.solve.user = &f;
    m.relation = flipRelation;
    m.storedValue = noStoredValue;
    m.discrete = &f.discrete;
    m.discreteName = "discreteexpr_149.";
    const int blend[4] = {101, 102, 103, 104};
    // Five entries: the crossing base points at the last one, behind the four that pair with the
    // blend places.
    double old[5] = {};
    m.blendW = blend;
    m.oldVector = old;
    m.crossingBase = old + 4;
    const int r = nlSolveMixed(in.args(), m);
    const int* I = qinIntArea(in.did, QIN_AREA_SCRATCH_INT);
    // The counter stands at 14 because it has moved past the thirteenth pass when the loop stops.
    EXPECT_EQ(I[table().fixedPointPassWord()], 14);
    EXPECT_EQ(r, needIteration ? 0 : 1);
    EXPECT_EQ(in.ierr, needIteration ? 0 : 1);
  }
}

// Every slot of every system, of the simplified linear systems and of the
// instance-wide words is owned once, inside its area and below the loop's
// flags.
TEST(Systems, StorageFitsTheScratchAreasForEveryFloorCount) {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const Layout L(N);
    const NlSystemTable& T = nlSystems(L);
    // Ten floors give 317 systems and one floor gives 38.
    EXPECT_EQ(T.count(), 31 * N + 7);
    EXPECT_GE(T.intBase(), 0) << N;
    EXPECT_GE(T.intEnd(), L.nScratchInt()) << N;
    EXPECT_EQ(T.pumpCurveWarningWord() + 1, T.intEnd()) << N;
    EXPECT_EQ(T.realEnd(), L.loopFlagScratch()) << N;
    // One owner entry per slot, with 0 for unowned. Claiming a slot twice or outside the area
    // counts as bad, so overlaps show up as well as overruns.
    std::vector<int> reals(L.nScratchReal()), ints(T.intEnd());
    int badReal = 0, badInt = 0;
    // Counts violations instead of asserting slot by slot, which would flood the output when a
    // single offset is wrong.
    auto run = [](std::vector<int>& owner, int& bad, int first, int count, int who) {
      for (int i = first; i < first + count; ++i) {
        if (i < 0 || i >= (int)owner.size() || owner[i] != 0) {
          ++bad;
        } else {
          owner[i] = who;
        }
      }
    };
    for (int k = 1; k <= T.count(); ++k) {
      const NlStorage& st = T.storage(k);
      const int n = T.system(k).n;
      // Initialization systems need n extra values, the others room for two sets of inputs.
      const int extra = isInitializationSection(T.system(k).section) ? n : 2 * st.inputCapacity;
      run(reals, badReal, st.x, n, k);
      run(reals, badReal, st.residual, n, k);
      run(reals, badReal, st.jacobian, n * n, k);
      run(reals, badReal, st.work, st.workLength, k);
      run(reals, badReal, st.copyX, n, k);
      run(reals, badReal, st.copyResidual, n, k);
      run(reals, badReal, st.extra, extra, k);
      run(ints, badInt, st.state, 20 + n, k);
      run(ints, badInt, st.ints, kNlInts, k);
    }
    // The linear systems claim their slots in the same owner arrays, so an overlap with a
    // nonlinear system is found too. Their owners are negative to keep them apart from the system
    // numbers.
    for (int c = 1; c <= N; ++c) {
      const NlLinearStorage& l = T.linearStorage(c);
      run(reals, badReal, l.A, 64, -c);
      run(reals, badReal, l.b, 8, -c);
      run(reals, badReal, l.work, 112, -c);
      run(ints, badInt, l.iwork, 17, -c);
      run(ints, badInt, l.ints, 4, -c);
    }
    run(ints, badInt, T.failureReportedWord(), T.pumpCurveWarningWord() + 1 - T.failureReportedWord(), 1000);
    run(reals, badReal, L.loopFlagScratch(), L.nScratchReal() - L.loopFlagScratch(), 1000);
    EXPECT_EQ(badReal, 0) << N;
    EXPECT_EQ(badInt, 0) << N;
    // The opposite check: from the base to the end no slot may be left without an owner, so the
    // layout has no gaps either.
    EXPECT_EQ(std::count(reals.begin() + T.realBase(), reals.end(), 0), 0) << N;
    EXPECT_EQ(std::count(ints.begin() + T.intBase(), ints.end(), 0), 0) << N;
  }
}

// Position in the table and number in the tag are separate counts: with ten floors, system 60
// carries initialization tag 50, and the first Comfort system has index 245 but tag 153.
TEST(Systems, NumberingAndTags) {
  const NlSystemTable& T = nlSystems(Layout(10));
  const int zoneTags[] = {30, 37, 43, 45, 48, 52, 54, 58, 60, 64};
  for (int z = 1; z <= 10; ++z) EXPECT_EQ(T.system(T.find(NlKind::ZoneRadiation, z)).tagNumber, zoneTags[z - 1]);
  const NlSystemInfo& s12 = T.system(T.find(NlKind::SurfaceLongWave, 12));
  EXPECT_EQ(s12.tagNumber, 91);
  EXPECT_EQ(s12.index, 184);
  const NlSystemInfo& comfort = T.system(T.find(NlKind::Comfort, 1));
  EXPECT_STREQ(comfort.tag, "Tag: simulation.nonlinear[153]");
  EXPECT_EQ(comfort.index, 245);
  EXPECT_STREQ(T.system(T.find(NlKind::ZoneStartSimplified, 2)).tag,
               "Tag: simplified homotopy initialization.nonlinear[2]");
  EXPECT_STREQ(T.system(6 * 10).tag, "Tag: initialization.nonlinear[50]");
  EXPECT_EQ(T.system(T.find(NlKind::SurfaceMoisture, 1)).tagNumber, 93);
  EXPECT_EQ(T.system(T.find(NlKind::Comfort, 10)).tagNumber, 225);
  const NlSystemTable& one = nlSystems(Layout(1));
  EXPECT_EQ(one.count(), 38);
  const NlSystemInfo& p = one.system(one.find(NlKind::CircuitPressure, 1));
  EXPECT_EQ(p.index, 14);
  EXPECT_EQ(p.tagNumber, 2);
  EXPECT_EQ(p.n, 5);
  const std::vector<int> three = exteriorVisitOrder(Layout(3));
  EXPECT_EQ(three, (std::vector<int>{1, 6, 5, 4, 3, 2, 7, 9, 11, 10, 8, 17, 16, 15, 14, 13, 12}));
  for (int N : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    std::vector<int> v = exteriorVisitOrder(Layout(N));
    // Sorted, the visit order must be exactly 1 to 5N + 2, so no surface is left out or visited
    // twice.
    std::sort(v.begin(), v.end());
    for (int i = 0; i < 5 * N + 2; ++i) ASSERT_EQ(v[i], i + 1) << N;
    const NlSystemTable& t = nlSystems(Layout(N));
    for (int z = 1; z <= N; ++z) ASSERT_NE(t.find(NlKind::ZoneRadiation, z), 0) << N;
    EXPECT_EQ(t.system(t.find(NlKind::Comfort, N)).tagNumber, 22 * N + 5);
    // every key answers its first system; keys of no system answer 0
    for (const NlSystemInfo& s : t.systems()) {
      // Searches the table from the front for the first system with the same key, which is what
      // find has to return if a key occurs more than once.
      int first = 0;
      for (const NlSystemInfo& r : t.systems())
        if (!first && r.kind == s.kind && r.unit == s.unit && r.part == s.part) first = r.index;
      ASSERT_EQ(t.find(s.kind, s.unit, s.part), first) << N << " " << s.index;
    }
    // Systems are numbered from 1, so 0 is free to mean that there is none. Units past the last
    // floor, unknown parts and negative units all have to answer it.
    EXPECT_EQ(t.find(NlKind::ZoneRadiation, N + 1), 0);
    EXPECT_EQ(t.find(NlKind::ZoneRadiation, 1, 7), 0);
    EXPECT_EQ(t.find(NlKind::Comfort, -1), 0);
  }
}

}  // namespace

namespace {

int builds = 0;
// A null A means that the stored matrix is still good and only the right-hand side is wanted. With
// 2 on the diagonal the solution is x[i] = (1 + i) / 2, so x[3] is 2 and x[7] is 4.
void fillDiagonal(const NlArgs&, double* A, double* b, void*) {
  if (A) {
    ++builds;
    for (int i = 0; i < 8; ++i) A[i + 8 * i] = 2.0;
  }
  for (int i = 0; i < 8; ++i) b[i] = 1.0 + i;
}
void presetZero(const NlArgs&, double* x0, void*) {
  for (int i = 0; i < 8; ++i) x0[i] = 0.0;
}

// The build count shows when the matrix is made again: at the first use, not at a plain repeat,
// again after the parameter change counter has moved, and again at an initial call, which makes 1,
// 1, 2 and 3.
TEST(Simplified, LinearSystemRebuildsAtInitialCallsAndParameterChanges) {
  Instance in;
  const char* names[8] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  const NlLinearDescription d{&table(),     2,          2,      "simplified homotopy initialization.linear[2]", names,
                              fillDiagonal, presetZero, nullptr};
  double x[8] = {};
  builds = 0;
  in.did->initialFlag = 0;
  ASSERT_EQ(nlSolveSimplifiedLinear(in.args(), d, x), 0);
  EXPECT_EQ(x[3], 2.0);
  ASSERT_EQ(nlSolveSimplifiedLinear(in.args(), d, x), 0);
  EXPECT_EQ(builds, 1);
  in.iuser[QIN_I_PARAMETER_CHANGES] += 1;
  nlSolveSimplifiedLinear(in.args(), d, x);
  EXPECT_EQ(builds, 2);
  in.did->initialFlag = 1;
  nlSolveSimplifiedLinear(in.args(), d, x);
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(nlLinearBuilds(in.did, table(), 2), 3);
  EXPECT_EQ(x[7], 4.0);
}

// The closed form divides, so a zero last argument has no solution and must raise instead of
// returning an infinite value.
TEST(Simplified, SplitterClosedFormAndItsSingularCase) {
  EXPECT_DOUBLE_EQ(nlSimplifiedSplitter("Radiators[1].split_a.res1.dp", "m", "k", 0.5, 2.0), 25.0);
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([] { nlSimplifiedSplitter("Radiators[1].split_a.res1.dp", "m", "k", 0.5, 0.0); }));
}

// Sixteen decoupled equations x_i^2 = c in W[300 + i], differenced.
double gZoneC = 0;
void zoneResidual(const NlArgs& a, double* f, void*) {
  for (int i = 0; i < 16; ++i) f[i] = a.W[300 + i] * a.W[300 + i] - gZoneC;
}

// The simplified solve reports failure with 2, whatever the solver's own word was. The second
// solve on the same instance succeeds, so the failure leaves nothing behind that blocks a later
// attempt.
TEST(Simplified, AFailedSimplifiedNonlinearSystemAnswersTwo) {
  Instance in;
  in.did->homotopyActive = 1;
  in.did->homotopyAvailable = 1;
  in.did->homotopyLambda = 0;
  int w[16];
  double start[16], nominal[16];
  const char* names[16];
  for (int i = 0; i < 16; ++i) {
    w[i] = 300 + i;
    start[i] = 3.0;
    nominal[i] = 1.0;
    names[i] = "T";
  }
  NlDescription d{};
  d.table = &table();
  d.index = table().find(NlKind::ZoneStartSimplified, 1);
  // The local arrays hold 16 entries, so the test stops here if the table's system has another
  // size.
  ASSERT_EQ(table().system(d.index).n, 16);
  d.names = names;
  d.nominals = nominal;
  d.w = w;
  d.start = start;
  // No Jacobian is given, so the solver forms it by differences.
  d.residual = zoneResidual;
  gZoneC = -1.0;
  EXPECT_EQ(nlSolveSimplified(in.args(), d), 2);
  gZoneC = 2.0;
  EXPECT_EQ(nlSolveSimplified(in.args(), d), 0);
  EXPECT_NEAR(in.W[305], sqrt(2.0), 1e-6);
}

}  // namespace
