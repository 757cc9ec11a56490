// Linearisation over a scripted model: the fixed-point evaluations are
// replaced by a script that counts them, sees the perturbed values and
// fails on demand.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "dslin.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

struct Script {
  // false: the evaluation fails
  std::function<bool(const double* x, const double* u, double* xd, double* y)> model;
  // Its false return, like an empty function, makes scriptJacobian report failure.
  std::function<bool(double* abcd)> jacobian;  // empty: none
  int evaluations = 0, jacobianCalls = 0;
  std::vector<double> firstValue;  // x[0], or u[0] without states, per evaluation
  std::vector<int> word3;
};
// Global because the evaluators are plain function pointers with no argument through which a test
// could pass its script. make() resets both variables.
Script script;
int scriptStates = 0;

// The call is recorded before the model runs, so failed evaluations are counted too. The message
// and the answer 1 stand in for a failing model.
int scriptEvaluate(double* x, double* u, double* xd, double* y) {
  ++script.evaluations;
  // Without states x is not read, and the input is recorded in its place.
  script.firstValue.push_back(scriptStates > 0 ? x[0] : u[0]);
  script.word3.push_back(getBasicIQuillrunStruct()[QIN_I_IN_JACOBIAN]);
  if (!script.model(x, u, xd, y)) {
    aprint(2, "error when evaluating model.\n");
    return 1;
  }
  return 0;
}

int scriptJacobian(double*, double*, double* abcd, int, int, int) {
  ++script.jacobianCalls;
  return script.jacobian && script.jacobian(abcd) ? 0 : 1;
}

const double kTau = 2.0, kX0 = 0.3, kU0 = 0.7;

// Linear, so central differences are exact up to rounding: A = -1 / 2, B = 1 / 2, C = 1, D = 0.
bool lag(const double* x, const double* u, double* xd, double* y) {
  xd[0] = (u[0] - x[0]) / kTau;
  y[0] = x[0];
  return true;
}

// Fields not named here stay zero, and a minimum and maximum both 0 mean no bounds.
InitialValueEntry row(int category, double value, double minimum = 0.0, double maximum = 0.0) {
  InitialValueEntry e{};
  e.value = value;
  e.minimum = minimum;
  e.maximum = maximum;
  e.category = (unsigned char)category;
  return e;
}

// SetUp installs the scripted evaluators for the whole program, not for one state. TearDown has to
// put them back before anything else, or later tests would linearise the script.
struct Scripted : ::testing::Test {
  SimulatorState* s = nullptr;
  SimulatorState* previous = nullptr;
  SimulationInput in{};
  std::vector<InitialValueEntry> rows;
  ALin lin{};
  void SetUp() override { dsLinSetEvaluators(scriptEvaluate, scriptJacobian); }
  // One state (named stateName), one input and one output.
  void make(const char* stateName) {
    dtest::completeBlock(1, 0, 1, 1);
    const std::string name = stateName;
    // The name is captured by value because the declaration function stays in the global block
    // after make() has returned.
    dtest::block.declare = [name]() {
      const std::string der = "der(" + name + ")";
      blo3sx_(name.c_str(), "", (int)name.size(), 0);
      blo3sd_(der.c_str(), "", (int)der.size(), 0);
      blo4su_("u1", "", -1);
      blo4sy_("y1", "", -1);
    };
    s = dtest::create();
    ASSERT_NE(s, nullptr) << dtest::allMessages();
    previous = quillrunEnter(s);
    ASSERT_EQ(s->nx, 1);
    ASSERT_EQ(s->nu, 1);
    script = Script();
    script.model = lag;
    scriptStates = 1;
    in.nx = 1, in.nu = 1, in.ny = 1;
    // The leading parameter row puts the state at index 1, the row that OneSidedStepsAtTheBounds
    // replaces. The initial values of x and u come from these rows.
    rows = {row(1, 5.0), row(2, kX0), row(3, 0.0), row(5, kU0), row(4, 0.0)};
    aLinInit(&lin);
    dtest::messages.clear();
  }
  int linearize() {
    in.ni = (int)rows.size();
    // The record only points into the vector, so the pointer and the count are renewed for every
    // call.
    in.initialValue = rows.data();
    return dsLin(&in, &lin);
  }
  void TearDown() override {
    dsLinSetEvaluators(nullptr, nullptr);
    aLinDelete(&lin);
    if (!s) return;
    quillrunLeave(previous);
    dtest::destroy(s);
  }
  void expectLag(double tolerance) {
    ASSERT_EQ(lin.nx, 1);
    ASSERT_EQ(lin.nu, 1);
    ASSERT_EQ(lin.ny, 1);
    ASSERT_NE(lin.ABCD, nullptr);
    // [A B; C D] column by column: A, C, B, D
    EXPECT_NEAR(lin.ABCD[0], -1.0 / kTau, tolerance);
    EXPECT_NEAR(lin.ABCD[1], 1.0, tolerance);
    EXPECT_NEAR(lin.ABCD[2], 1.0 / kTau, tolerance);
    EXPECT_NEAR(lin.ABCD[3], 0.0, tolerance);
  }
};

TEST_F(Scripted, FirstOrderLagByCentralDifferences) {
  make("x1");
  ASSERT_EQ(linearize(), 0) << dtest::allMessages();
  expectLag(1e-8);
  // The nominal point and two evaluations for each of the two columns, x and u.
  EXPECT_EQ(script.evaluations, 1 + 2 * 2);
  ASSERT_NE(lin.xuyName, nullptr);
  EXPECT_STREQ(lin.xuyName[0], "x1");
  EXPECT_STREQ(lin.xuyName[1], "u1");
  EXPECT_STREQ(lin.xuyName[2], "y1");
  // the nominal point before the linearisation flag, every difference under it
  EXPECT_EQ(script.word3[0], 0);
  for (size_t i = 1; i < script.word3.size(); ++i) EXPECT_EQ(script.word3[i], 2) << i;
  EXPECT_EQ(getBasicIQuillrunStruct()[QIN_I_IN_JACOBIAN], 0);
  // x: central over the step 1e-6 (0.001 + 0.3)
  const double h = 1e-6 * (0.001 * 1 + kX0);
  // h = 1e-6 * 0.301 = 3.01e-7, split evenly around 0.3 with the plus side first. The comparison
  // is exact, so a change in the order of the arithmetic can break it.
  EXPECT_EQ(script.firstValue[1], kX0 + h / 2);
  EXPECT_EQ(script.firstValue[2], kX0 - h / 2);
}

TEST_F(Scripted, AnalyticJacobianEvaluatesNothingElse) {
  make("x1");
  in.method.jac = 1;
  script.jacobian = [](double* abcd) {
    // Values the lag cannot produce (its own would be -0.5, 1, 0.5, 0), so they must come from the
    // Jacobian.
    const double m[4] = {-0.25, 2.0, 0.75, 0.5};
    for (int i = 0; i < 4; ++i) abcd[i] = m[i];
    return true;
  };
  ASSERT_EQ(linearize(), 0);
  EXPECT_TRUE(dtest::said("... used analytic Jacobian\n"));
  EXPECT_EQ(script.jacobianCalls, 1);
  // The nominal point is still evaluated once, before the Jacobian is used.
  EXPECT_EQ(script.evaluations, 1);
  EXPECT_EQ(lin.ABCD[0], -0.25);
  EXPECT_EQ(lin.ABCD[1], 2.0);
  EXPECT_EQ(lin.ABCD[2], 0.75);
  EXPECT_EQ(lin.ABCD[3], 0.5);
}

TEST_F(Scripted, FailedAnalyticJacobianFallsBackToDifferences) {
  make("x1");
  in.method.jac = 1;
  // make() leaves the script's Jacobian empty, so the requested one is tried once and fails.
  ASSERT_EQ(linearize(), 0);
  EXPECT_EQ(script.jacobianCalls, 1);
  EXPECT_FALSE(dtest::said("analytic"));
  expectLag(1e-8);
  EXPECT_EQ(script.evaluations, 5);
}

// The half step is 1.505e-7. In the first case x costs two evaluations, u two and the nominal
// point one: 5. In the second both sides fail beyond 5e-8, then succeed at 1.505e-8: 1 + 2 + 2 + 2
// = 7. In the third the retry fails as well and the column of u is not reached: 1 + 2 + 2 = 5.
TEST_F(Scripted, FailingSidesOfAColumn) {
  struct Case {
    const char* name;
    std::function<bool(double x)> works;
    int result;
    int evaluations;
  } cases[] = {
      {"the plus side fails: one-sided from the minus side", [](double x) { return x <= kX0; }, 0, 5},
      {"both sides fail at the full step, the tenfold smaller one works", [](double x) { return fabs(x - kX0) < 5e-8; },
       0, 7},
      {"both sides fail twice", [](double x) { return x == kX0; }, 1, 5},
  };
  make("x1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Releases the matrix and names of the case before, since the same record is filled again.
    aLinDelete(&lin);
    script.evaluations = 0;
    script.word3.clear();
    std::function<bool(double)> works = c.works;
    script.model = [works](const double* x, const double* u, double* xd, double* y) {
      return works(x[0]) && lag(x, u, xd, y);
    };
    EXPECT_EQ(linearize(), c.result);
    EXPECT_EQ(script.evaluations, c.evaluations);
    // The linearisation flag must be cleared on the failing path as well, or later evaluations
    // would run as if inside a Jacobian.
    EXPECT_EQ(getBasicIQuillrunStruct()[QIN_I_IN_JACOBIAN], 0);
    if (c.result == 0) {
      expectLag(1e-8);
    } else {
      EXPECT_EQ(lin.ABCD, nullptr);
      EXPECT_EQ(lin.xuyName, nullptr);
      EXPECT_TRUE(dtest::said("error when evaluating model.\n"));
    }
  }
}

TEST_F(Scripted, OneSidedStepsAtTheBounds) {
  make("x1");
  const double base = 0.001 * 1 + kX0;
  struct Case {
    double minimum, maximum, seen;
  } cases[] = {{kX0, 1.0, kX0 + 1e-7 * base}, {0.0, kX0, kX0 - 1e-7 * base}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum);
    aLinDelete(&lin);
    script.evaluations = 0;
    script.firstValue.clear();
    rows[1] = row(2, kX0, c.minimum, c.maximum);
    ASSERT_EQ(linearize(), 0);
    // Nominal point, one evaluation for x on the side the bound leaves free, two for the unbounded
    // u. The step is a tenth of the central one, 1e-7 * 0.301 = 3.01e-8.
    EXPECT_EQ(script.evaluations, 1 + 1 + 2);
    EXPECT_EQ(script.firstValue[1], c.seen);
    // Looser than for central differences, because dividing by the smaller step magnifies rounding
    // errors.
    expectLag(1e-7);
  }
}

TEST_F(Scripted, DummyStateLeavesTheGainOfTheInput) {
  make("_dummy");
  // Has to follow make(), which sets it to 1; the script then records u instead of the dummy
  // state.
  scriptStates = 0;
  in.method.jac = 1;
  // This Jacobian would succeed if called, so the count of 0 below shows that it is not tried.
  script.jacobian = [](double*) { return true; };
  script.model = [](const double*, const double* u, double* xd, double* y) {
    xd[0] = 0.0;
    y[0] = 3.0 * u[0];
    return true;
  };
  ASSERT_EQ(linearize(), 0);
  EXPECT_EQ(script.jacobianCalls, 0);
  EXPECT_EQ(script.evaluations, 1 + 2);  // the input's column only
  EXPECT_EQ(lin.nx, 0);
  EXPECT_EQ(lin.nu, 1);
  EXPECT_EQ(lin.ny, 1);
  // With the dummy state dropped, the matrix shrinks to the single entry D = 3.
  EXPECT_NEAR(lin.ABCD[0], 3.0, 1e-8);
  ASSERT_NE(lin.xuyName, nullptr);
  EXPECT_STREQ(lin.xuyName[0], "u1");
  EXPECT_STREQ(lin.xuyName[1], "y1");
  // The list ends with a null pointer after the two names.
  EXPECT_EQ(lin.xuyName[2], nullptr);
}

TEST_F(Scripted, NothingToLinearize) {
  make("x1");
  // a kernel and a record without states and inputs
  const int nx = s->nx, nu = s->nu;
  // Kernel and record are both emptied, because a difference between them would be refused as
  // incompatible dimensions instead.
  s->nx = s->nu = 0;
  in.nx = in.nu = in.ny = 0;
  EXPECT_EQ(linearize(), 1);
  // The kernel gets its dimensions back before TearDown destroys it.
  s->nx = nx, s->nu = nu;
  EXPECT_TRUE(
      dtest::said("Not possible to linearize due to dimension error\n(number of inputs  = 0,\n number of "
                  "outputs = 0,\n number of states  = 0)\n"))
      << dtest::allMessages();
  EXPECT_EQ(lin.ABCD, nullptr);
  // The refusal comes before even the nominal point is evaluated.
  EXPECT_EQ(script.evaluations, 0);
}

}  // namespace
