// Co-simulation of the test model through the FMI interface: the exact
// solution at several tolerances, state and time events, restarts after
// input changes, input and output derivatives, the step budget, the
// communication-point and stop-time rules, the end of the run by the model
// and the statistics report.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fmu_host.h"
#include "test_model.h"

namespace {

using qtest::FmuInstance;
using qtest::FmuLibrary;
using qtest::vr;

// Drives the test model as an FMI 2.0 co-simulation slave and compares it with closed-form
// solutions. Each test sets parameters on its own instance, initializes it, then advances it with
// doStep and reads states, outputs and log lines; the loaded library is shared. State 0 decays,
// state 1 accumulates the input plus the event gains, and state 2 follows time, so a wrong restart
// or a lost event shows as a number. Parameters that shape the run are set before initialize.
// After an error or a termination by the model, further steps must be refused.
constexpr fmi2ValueReference param(int i) { return vr(qtest::kParameter, i); }
constexpr fmi2ValueReference state(int i) { return vr(qtest::kState, i); }
constexpr fmi2ValueReference der(int i) { return vr(qtest::kDerivative, i, 2); }
constexpr fmi2ValueReference output(int i) { return vr(qtest::kOutput, i, 1); }
constexpr fmi2ValueReference aux(int i, int level) { return vr(qtest::kAuxiliary, i, level); }
constexpr fmi2ValueReference kInput = vr(qtest::kInput, 0);

// Loaded at the first call and kept until the process ends, so the instances of all tests come
// from one loaded library.
qtest::FmuLibrary& library() {
  static qtest::FmuLibrary lib(qtest::fmuDir("QinTestModel"));
  return lib;
}

qtest::InstanceOptions options(bool logging = false) {
  qtest::InstanceOptions o;
  o.type = fmi2CoSimulation;
  o.guid = QTEST_GUID;
  o.name = "cosim";
  o.loggingOn = logging;
  return o;
}

// Exact solution with the start values: k 1, x0 1, u 0.5, relation at
// 0.5 (gain 2), time event at 0.75 (gain 1).
double x0(double t) { return exp(-t); }
// Valid for a constant input and the default gains and event times. Each fmax term is zero until
// its event and then grows with that event's gain: x1(1.0) = 0.5 + 2 * 0.5 + 0.25 = 1.75, the
// value that several tests below build on.
double x1(double t, double u = 0.5) { return u * t + 2.0 * fmax(0.0, t - 0.5) + fmax(0.0, t - 0.75); }

// A failed read is recorded without ending the test, so callers still receive the vector.
std::vector<double> states(FmuInstance& m) {
  std::vector<double> x;
  EXPECT_EQ(m.getReal({state(0), state(1), state(2)}, x), fmi2OK);
  return x;
}

// Answers the first matching line in log order, or nullptr when there is none; callers have to
// check for that before using it.
const qtest::LogLine* findLog(const FmuInstance& m, const std::string& fragment) {
  for (const qtest::LogLine& l : m.logs())
    if (l.message.find(fragment) != std::string::npos) return &l;
  return nullptr;
}

TEST(CoSimulation, FollowsTheExactSolutionAtSeveralTolerances) {
  ASSERT_TRUE(library().ok()) << library().error();
  // Large enough for the first tolerance to pass. From then on the worst error must shrink
  // strictly with each tighter tolerance, which would expose a tolerance that never reaches the
  // integrator.
  double previousError = 1e9;
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    FmuInstance m(library(), options());
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m.initialize(0.0, 2.0, tol), fmi2OK);
    double worst = 0.0;
    for (int i = 0; i < 20; ++i) {
      const double t = 0.1 * i, h = 0.1;
      ASSERT_EQ(m.doStep(t, h), fmi2OK) << m.logText();
      const double te = 0.1 * (i + 1);
      // Here 0.1 * (i + 1) and the sum t + h can differ in the last bits, so the comparison allows
      // a few units in the last place.
      EXPECT_DOUBLE_EQ(m.getReal(qtest::kTimeRef), te);
      std::vector<double> x = states(m);
      worst = fmax(worst, fabs(x[0] - x0(te)));
      worst = fmax(worst, fabs(x[1] - x1(te)));
      // State 2 has derivative 1 and starts at 0, so it must agree with the communication time.
      EXPECT_NEAR(x[2], te, 100 * tol) << te;
    }
    EXPECT_LT(worst, 50 * tol) << "tolerance " << tol;
    EXPECT_LT(worst, previousError) << "tolerance " << tol;
    previousError = worst;
    EXPECT_EQ(m.terminate(), fmi2OK);
  }
}

// A step of 0.3 holds the state event at 0.5; one step of 1.0 holds it and
// the time event at 0.75.  Each is located, handled and followed by a
// restart, so the solution after them is exact to the tolerance.
TEST(CoSimulation, EventsInsideAStepAreLocatedAndHandled) {
  struct Case {
    double h;
    int steps;
  };
  // The step sizes place the events differently. With 0.3 the event at 0.5 falls in the second
  // step and the one at 0.75 in the third; with 1.0 both fall in the first; with 0.05 they lie at
  // or next to the ends of steps.
  for (Case k : {Case{0.3, 4}, Case{1.0, 2}, Case{0.05, 30}}) {
    FmuInstance m(library(), options());
    ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
    for (int i = 0; i < k.steps; ++i) {
      const double t = k.h * i;
      ASSERT_EQ(m.doStep(t, k.h), fmi2OK) << m.logText();
      const double te = t + k.h;
      std::vector<double> x = states(m);
      EXPECT_NEAR(x[1], x1(te), 1e-6) << "h " << k.h << " t " << te;
      EXPECT_NEAR(x[0], x0(te), 1e-6) << "h " << k.h << " t " << te;
      // The two switches differ exactly at their event: the relation is strict and still 0 at 0.5,
      // while the time switch is already 1 at 0.75. A test point that hits either time depends on
      // this.
      EXPECT_EQ(m.getReal(aux(3, 3)), te > 0.5 ? 1.0 : 0.0) << te;   // relation
      EXPECT_EQ(m.getReal(aux(5, 3)), te >= 0.75 ? 1.0 : 0.0) << te;  // time switch
    }
  }
}

TEST(CoSimulation, TimeEventAtTheStepEndIsHandledBeforeTheStepReturns) {
  FmuInstance m(library(), options());
  // Moves the time event from 0.75 to 1.0, exactly the end of the second step.
  ASSERT_EQ(m.setReal(param(QTEST_TEVENT), 1.0), fmi2OK);
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  ASSERT_EQ(m.doStep(0.0, 0.5), fmi2OK);
  // Output 1 grows with event updates, so the tests compare readings of it to prove that an update
  // took place. They ask for growth and not for an exact number.
  const double eventsBefore = m.getReal(output(1));
  ASSERT_EQ(m.doStep(0.5, 0.5), fmi2OK);
  EXPECT_EQ(m.getReal(qtest::kTimeRef), 1.0);
  EXPECT_EQ(m.getReal(aux(5, 3)), 1.0);
  EXPECT_GT(m.getReal(output(1)), eventsBefore);
  ASSERT_EQ(m.doStep(1.0, 0.5), fmi2OK);
  // slopes 0.5 + 2 (relation from 0.5) + 1 (switch from 1.0)
  EXPECT_NEAR(m.getReal(state(1)), 0.75 + 2.0 * 1.0 + 0.5, 1e-6);
}

TEST(CoSimulation, InputChangeBetweenStepsRestartsAtTheNewValue) {
  FmuInstance m(library(), options());
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  ASSERT_EQ(m.doStep(0.0, 1.0), fmi2OK);
  const double events = m.getReal(output(1));
  ASSERT_EQ(m.setReal(kInput, 1.5), fmi2OK);
  m.getReal(output(0));  // a read in between evaluates the change already
  ASSERT_EQ(m.doStep(1.0, 1.0), fmi2OK);
  EXPECT_GT(m.getReal(output(1)), events) << "the change is taken in by an event update";
  // From 1.0 on both events are past, so the slope is the new input 1.5 plus gains 2 + 1. One
  // second adds 4.5 to 1.75, giving 6.25.
  EXPECT_NEAR(m.getReal(state(1)), x1(1.0) + (1.5 + 3.0) * 1.0, 1e-6);
  EXPECT_NEAR(m.getReal(state(0)), x0(2.0), 1e-6);
  // a changed state restarts from the value set, with or without a read
  ASSERT_EQ(m.setReal(state(0), 4.0), fmi2OK);
  // No value is read between the change of the state and this step, so the step itself has to
  // notice it. An integrator that kept its history would go on from the old value.
  ASSERT_EQ(m.doStep(2.0, 1.0), fmi2OK);
  EXPECT_NEAR(m.getReal(state(0)), 4.0 * exp(-1.0), 1e-6);
  ASSERT_EQ(m.setReal(state(0), 1.0), fmi2OK);
  // Reading the derivative evaluates the model with the new state, -1 * 1.0. The following step
  // must still restart although this evaluation has already happened.
  EXPECT_EQ(m.getReal(der(0)), -1.0);
  ASSERT_EQ(m.doStep(3.0, 1.0), fmi2OK);
  EXPECT_NEAR(m.getReal(state(0)), exp(-1.0), 1e-6);
}

// The master's slope holds over one step: afterwards the input keeps the
// value reached.
TEST(CoSimulation, InputDerivativesExtrapolateTheInputOverOneStep) {
  FmuInstance m(library(), options());
  FmuLibrary& lib = library();
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  ASSERT_EQ(m.doStep(0.0, 1.0), fmi2OK);
  const fmi2ValueReference refs[] = {kInput};
  const fmi2Integer one[] = {1};
  const fmi2Real slope[] = {2.0};
  ASSERT_EQ(lib.fmi2SetRealInputDerivatives(m.component(), refs, 1, one, slope), fmi2OK);
  ASSERT_EQ(m.doStep(1.0, 0.5), fmi2OK);
  // u(t) = 0.5 + 2 (t - 1): gain 0.5*0.5 + 0.25, other slopes 3 * 0.5
  const double at15 = x1(1.0) + 0.25 + 0.25 + 1.5;
  // Over the half second the input contributes 0.5 * 0.5 = 0.25, its slope 2 * 0.5 * 0.5 / 2 =
  // 0.25 and the gains 3 * 0.5 = 1.5. Added to 1.75 this makes 3.75.
  EXPECT_NEAR(m.getReal(state(1)), at15, 1e-6);
  EXPECT_NEAR(m.getReal(kInput), 1.5, 1e-12);
  ASSERT_EQ(m.doStep(1.5, 0.5), fmi2OK);
  // The input now stays at 1.5, so the step adds 4.5 * 0.5 = 2.25 and ends at 6.0. Had the slope
  // lasted, another 0.25 would appear here.
  EXPECT_NEAR(m.getReal(state(1)), at15 + (1.5 + 3.0) * 0.5, 1e-6);
  EXPECT_NEAR(m.getReal(kInput), 1.5, 1e-12);
}

TEST(CoSimulation, InputDerivativeRequestsThatAreRefused) {
  struct Case {
    const char* what;
    size_t n;
    fmi2ValueReference ref;
    int order;
    // A wrong count is a warning and the call is ignored, so the run may go on. A wrong order or a
    // variable that is no input is an error.
    fmi2Status status;
    const char* text;
  };
  const Case cases[] = {
      {"too many", 2, kInput, 1, fmi2Warning, "invalid nvr = 2 (number of inputs = 1), ignoring call"},
      {"none", 0, kInput, 1, fmi2Warning, "invalid nvr = 0"},
      {"second order", 1, kInput, 2, fmi2Error, "derivative order 2 is not supported"},
      {"not an input", 1, state(0), 1, fmi2Error, "variable is not input"},
      {"index out of range", 1, vr(qtest::kInput, 5), 1, fmi2Error, "variable is not input"},
  };
  for (const Case& k : cases) {
    FmuInstance m(library(), options());
    ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
    // Two entries cover the largest count in the table; the other cases pass a smaller n over the
    // same arrays.
    const fmi2ValueReference refs[] = {k.ref, k.ref};
    const fmi2Integer orders[] = {k.order, k.order};
    const fmi2Real values[] = {3.0, 3.0};
    EXPECT_EQ(library().fmi2SetRealInputDerivatives(m.component(), refs, k.n, orders, values), k.status) << k.what;
    EXPECT_TRUE(m.hasLog(k.text)) << k.what << ": " << m.logText();
    if (k.status == fmi2Warning) {
      // nothing changed: the next step keeps the input constant
      ASSERT_EQ(m.doStep(0.0, 1.0), fmi2OK);
      EXPECT_NEAR(m.getReal(state(1)), x1(1.0), 1e-6) << k.what;
    }
  }
}

TEST(CoSimulation, OutputDerivativesFromTheLastIntegratorCall) {
  FmuInstance m(library(), options());
  FmuLibrary& lib = library();
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  const fmi2ValueReference y0[] = {output(0)};
  const fmi2Integer one[] = {1}, two[] = {2}, zero[] = {0};
  // Starts at -1 so that the expected 0 proves the call wrote its answer.
  fmi2Real value[] = {-1.0};
  // nothing integrated yet: no interval
  ASSERT_EQ(lib.fmi2GetRealOutputDerivatives(m.component(), y0, 1, one, value), fmi2OK);
  EXPECT_EQ(value[0], 0.0);
  EXPECT_TRUE(m.hasLog("time interval for estimate is 0.000000, returning 0")) << m.logText();
  ASSERT_EQ(m.doStep(0.0, 1.0), fmi2OK);
  const double y1 = m.getReal(output(0));
  ASSERT_EQ(m.doStep(1.0, 0.5), fmi2OK);
  const double y15 = m.getReal(output(0));
  ASSERT_EQ(lib.fmi2GetRealOutputDerivatives(m.component(), y0, 1, one, value), fmi2OK);
  // The estimate is a difference quotient over the last integrator call. No event lies between 1.0
  // and 1.5, so that call spans the whole step and the two readings of the output reproduce it.
  EXPECT_NEAR(value[0], (y15 - y1) / 0.5, 1e-9);
  // Orders above 1 are not an error here: order 2 answers OK with 0. Order 0, tested below, is
  // refused.
  ASSERT_EQ(lib.fmi2GetRealOutputDerivatives(m.component(), y0, 1, two, value), fmi2OK);
  EXPECT_EQ(value[0], 0.0);
  const fmi2ValueReference both[] = {output(0), output(1)};
  const fmi2Integer ones[] = {1, 1};
  fmi2Real values[3] = {};
  // The count 3 is larger than the reference and order arrays passed with it, so it has to be
  // refused before their entries are read.
  EXPECT_EQ(lib.fmi2GetRealOutputDerivatives(m.component(), both, 3, one, values), fmi2Warning);
  EXPECT_TRUE(m.hasLog("invalid nvr = 3 (number of outputs = 2)"));
  const fmi2ValueReference notOutput[] = {state(0)};
  EXPECT_EQ(lib.fmi2GetRealOutputDerivatives(m.component(), notOutput, 1, ones, values), fmi2Error);
  EXPECT_TRUE(m.hasLog("variable is not output"));
  // A new instance is used because the first one has already answered an error.
  FmuInstance n(library(), options());
  ASSERT_EQ(n.initialize(0.0, -1.0, 1e-8), fmi2OK);
  EXPECT_EQ(lib.fmi2GetRealOutputDerivatives(n.component(), y0, 1, zero, value), fmi2Error);
  EXPECT_TRUE(n.hasLog("derivative order 0 is not allowed"));
}

// Counts lines that hold the fragment, so a line with two occurrences counts once.
int countLogs(const FmuInstance& m, const std::string& fragment) {
  int n = 0;
  for (const qtest::LogLine& l : m.logs()) n += l.message.find(fragment) != std::string::npos;
  return n;
}

// Takes a number from the statistics report by finding the name, then the next colon, and reading
// the integer behind it; atol skips the blanks in between. Answers -1 when the report or the name
// is absent. Since the first occurrence is used, the names repeated under "Rejected count" do not
// get in the way.
long statistic(const FmuInstance& m, const std::string& name) {
  const qtest::LogLine* l = findLog(m, "Sundials CVode Statistics");
  if (!l) return -1;
  size_t p = l->message.find(name);
  if (p == std::string::npos) return -1;
  p = l->message.find(':', p);
  return atol(l->message.c_str() + p + 1);
}

// A fast oscillation makes one communication step take many internal
// steps: the budget of 5000 grows to 20000, 65000 and 100000 with a restart
// each time, and the fourth exhaustion fails the step.
TEST(CoSimulation, StepBudgetGrowsThenFails) {
  struct Case {
    double h;
    fmi2Status status;
    int exhaustions;
  };
  for (Case k : {Case{10.0, fmi2OK, 1}, Case{60.0, fmi2OK, 3}, Case{120.0, fmi2Error, 4}}) {
    FmuInstance m(library(), options(true));
    // The oscillation adds sin(1000 t) to the slope of state 1. The next two settings keep the
    // time event and the relation out of the run, so the expected state is 0.5 t + (1 - cos(1000
    // t)) / 1000.
    ASSERT_EQ(m.setReal(param(QTEST_OSCILLATION), 1000.0), fmi2OK);
    ASSERT_EQ(m.setReal(param(QTEST_TEVENT), 0.0), fmi2OK);
    ASSERT_EQ(m.setReal(param(QTEST_THRESHOLD), 1e9), fmi2OK);
    ASSERT_EQ(m.initialize(0.0, -1.0, 1e-6), fmi2OK);
    EXPECT_EQ(m.doStep(0.0, k.h), k.status) << k.h;
    EXPECT_EQ(countLogs(m, "CVode failed with CV_TOO_MUCH_WORK"), k.exhaustions) << k.h << m.logText();
    if (k.status == fmi2OK) {
      EXPECT_NEAR(m.getReal(state(1)), 0.5 * k.h + (1.0 - cos(1000.0 * k.h)) / 1000.0, 1e-2);
      m.terminate();
      const long internal = statistic(m, "Number of internal steps");
      // The number of steps is cumulative over the restarts. One exhaustion means the run ended
      // between the first two budgets, 5000 and 20000; three mean it ended between 65000 and
      // 100000.
      EXPECT_GT(internal, k.exhaustions == 1 ? 5000 : 65000) << k.h;
      EXPECT_LT(internal, k.exhaustions == 1 ? 20000 : 100000) << k.h;
    } else {
      EXPECT_TRUE(m.hasLog("SUNDIALS_ERROR: CVode() failed with flag = CV_TOO_MUCH_WORK")) << m.logText();
      EXPECT_TRUE(m.hasLog("fmi2DoStep: integration_step failed"));
      // The report is already there without a call to terminate, and its count equals the last
      // budget exactly.
      EXPECT_EQ(statistic(m, "Number of internal steps"), 100000);  // the error exit terminated
      // the time and states of the last budget restart stay, not those the
      // exhausted integrator reached after it
      const double t = m.getReal(qtest::kTimeRef);
      EXPECT_GT(t, 0.0);
      EXPECT_LT(t, k.h);
      // State 2 equals time in this model, so this shows that the time and the states kept belong
      // to the same point.
      EXPECT_NEAR(m.getReal(state(2)), t, 1e-6 * t);
      EXPECT_NEAR(m.getReal(state(1)), 0.5 * t + (1.0 - cos(1000.0 * t)) / 1000.0, 1e-2);
      EXPECT_EQ(m.doStep(k.h, 1.0), fmi2Error);
    }
  }
}

TEST(CoSimulation, CommunicationPointAndStopTimeRules) {
  struct Case {
    const char* what;
    double tcp, h;
    fmi2Status status;
    // The end of a step is the master's point plus the step size, even if the instance stands
    // elsewhere: 0.55 + 0.1 gives 0.65 although it starts from 0.5. Refused steps leave the time
    // at 0.5.
    double timeAfter;
    const char* text;
  };
  // the instance stands at 0.5, stop time 1.0
  const Case cases[] = {
      {"master ahead", 0.55, 0.1, fmi2OK, 0.65,
       "fmi2DoStep: currentCommunicationPoint = 0.55, expected last stop time at 0.5,\n this indicates a mismatch in "
       "the master. Simulation will try to continue."},
      {"tiny difference", 0.5 + 1e-17, 0.1, fmi2OK, 0.6, nullptr},
      {"master behind", 0.45, 0.1, fmi2Error, 0.5, "fmi2DoStep: currentCommunicationPoint = 0.4500000000000000"},
      {"negative step", 0.5, -0.1, fmi2Error, 0.5, "communicationStepSize = -0.1 is not allowed"},
      {"empty step", 0.5, 0.0, fmi2OK, 0.5, nullptr},
      {"just past the stop", 0.5, 0.5 + 2e-16, fmi2OK, 1.0,
       "t = 0.500000: Reducing communicationStepSize 2.2204460492503131e-16 s to avoid passing tStop.\n"},
      {"past the stop", 0.5, 0.6, fmi2Warning, 0.5,
       "fmi2DoStep: trying to compute past tStop = 1.000000, to 1.1000000000000001,  at t = 0.500000"},
  };
  for (const Case& k : cases) {
    FmuInstance m(library(), options(true));
    ASSERT_EQ(m.initialize(0.0, 1.0, 1e-8), fmi2OK);
    ASSERT_EQ(m.doStep(0.0, 0.5), fmi2OK);
    const double events = m.getReal(output(1));
    // Messages from the setup are dropped so that the expected text must come from the step under
    // test.
    m.clearLogs();
    EXPECT_EQ(m.doStep(k.tcp, k.h), k.status) << k.what << ": " << m.logText();
    if (k.text) {
      EXPECT_TRUE(m.hasLog(k.text)) << k.what << ": " << m.logText();
    }
    // After an error nothing more is read from the instance. The warning case goes on and shows
    // that its refused step did not move the time.
    if (k.status == fmi2Error) continue;
    EXPECT_EQ(m.getReal(qtest::kTimeRef), k.timeAfter) << k.what;
    if (k.h == 0.0) {
      EXPECT_GT(m.getReal(output(1)), events) << "an empty step is an event update";
    }
    if (k.status == fmi2OK) {
      // For "master ahead" this also shows that the gap from 0.5 to 0.55 was integrated: the state
      // must match the exact solution at 0.65, not that of a step of 0.1 from 0.5.
      EXPECT_NEAR(m.getReal(state(1)), x1(k.timeAfter), 1e-6) << k.what;
    }
  }
  // Not initialized, so the step must be refused whatever its arguments are.
  FmuInstance fresh(library(), options());
  EXPECT_EQ(fresh.doStep(0.0, 0.1), fmi2Error);
  EXPECT_TRUE(fresh.hasLog("fmi2DoStep: Initialization must be finished before calling fmiDoStep"));
  qtest::InstanceOptions me = options();
  // An instance created for model exchange is initialized correctly, yet has to refuse doStep.
  me.type = fmi2ModelExchange;
  FmuInstance exchange(library(), me);
  ASSERT_EQ(exchange.initialize(0.0), fmi2OK);
  EXPECT_EQ(exchange.doStep(0.0, 0.1), fmi2Error);
}

// Hostile step arguments: each is answered at once, refused when it is not
// finite, and an end that does not move the time is an event-only step.
TEST(CoSimulation, HostileStepArgumentsAreAnsweredAtOnce) {
  struct Case {
    double tcp, h;
    fmi2Status status;
    const char* text;
  };
  const double inf = HUGE_VAL, nan = NAN;
  // Both starts matter for tiny steps: 0.0 + 1e-17 is a new time, whereas 0.5 + 1e-17 rounds back
  // to 0.5 and leaves nothing to integrate.
  for (double start : {0.0, 0.5}) {
    const Case cases[] = {
        {start, 1e100, fmi2OK, nullptr},
        {start, 1.0000000000000002e100, fmi2OK, nullptr},
        {start, 1e300, fmi2OK, nullptr},
        {start, 1e308, fmi2Error,
         "fmi2DoStep: currentCommunicationPoint + communicationStepSize = 1e+308 is not allowed"},
        {start, inf, fmi2Error, "fmi2DoStep: communicationStepSize = inf is not allowed"},
        {start, nan, fmi2Error, "fmi2DoStep: communicationStepSize = nan is not allowed"},
        {inf, 0.1, fmi2Error, "fmi2DoStep: currentCommunicationPoint = inf is not allowed"},
        {nan, 0.1, fmi2Error, "fmi2DoStep: currentCommunicationPoint = nan is not allowed"},
        {-inf, 0.1, fmi2Error, "fmi2DoStep: currentCommunicationPoint = -inf is not allowed"},
        {start + 1e308, 1e308, fmi2Error,
         "fmi2DoStep: currentCommunicationPoint + communicationStepSize = inf is not allowed"},
        {start, 1e-310, fmi2OK, nullptr},
        {start, 5e-324, fmi2OK, nullptr},
        {start, 2.2e-308, fmi2OK, nullptr},
        {start, 1e-17, fmi2OK, nullptr},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "start " << start << " tcp " << k.tcp << " h " << k.h);
      FmuInstance m(library(), options(true));
      ASSERT_EQ(m.initialize(0.0, -1.0, 1e-6), fmi2OK);
      if (start > 0) ASSERT_EQ(m.doStep(0.0, start), fmi2OK);
      m.clearLogs();
      // clock() counts processor time, so a busy machine does not make the limit fail.
      const clock_t begin = clock();
      const fmi2Status s = m.doStep(k.tcp, k.h);
      const double seconds = (double)(clock() - begin) / CLOCKS_PER_SEC;
      EXPECT_LT(seconds, 1.0);
      // In this table fmi2OK means that the arguments are acceptable, not that the step must
      // succeed; the other status is required exactly.
      if (k.status == fmi2OK) {
        // a huge step may run out of integrator work: refused, not hung
        EXPECT_TRUE(s == fmi2OK || s == fmi2Error) << m.logText();
      } else {
        EXPECT_EQ(s, k.status) << m.logText();
      }
      if (k.text) EXPECT_TRUE(m.hasLog(k.text)) << m.logText();
      if (s == fmi2OK) {
        const double t = m.getReal(qtest::kTimeRef);
        // The time must be the floating-point sum itself, with no tolerance, even for 1e300 or the
        // smallest denormal number, 5e-324.
        EXPECT_EQ(t, k.tcp + k.h);
      }
    }
  }
}

TEST(CoSimulation, TheModelEndsTheRun) {
  FmuInstance m(library(), options(true));
  // In this mode the model asks for the end of the simulation at the time set next, 0.35, which
  // lies inside the second step from 0.3 to 0.6.
  ASSERT_EQ(m.setReal(param(QTEST_FAIL_MODE), 3.0), fmi2OK);
  ASSERT_EQ(m.setReal(param(QTEST_FAIL_TIME), 0.35), fmi2OK);
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  ASSERT_EQ(m.doStep(0.0, 0.3), fmi2OK);
  // A run ended by the model is discarded rather than failed: the instance can still be read
  // afterwards, and fmi2Terminated tells the master why the step stopped short.
  EXPECT_EQ(m.doStep(0.3, 0.3), fmi2Discard) << m.logText();
  EXPECT_TRUE(m.hasLog("fmi2DoStep: simulation terminated by model")) << m.logText();
  const double t = m.getReal(qtest::kTimeRef);
  // The step stops at or before the time of termination, and the states must belong to the time
  // reported and not to the requested end 0.6.
  EXPECT_GE(t, 0.3);
  EXPECT_LE(t, 0.35 + 1e-9);
  EXPECT_NEAR(m.getReal(state(0)), x0(t), 1e-6);
  fmi2Boolean terminated = fmi2False;
  EXPECT_EQ(library().fmi2GetBooleanStatus(m.component(), fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, fmi2True);
  EXPECT_EQ(m.doStep(t, 0.1), fmi2Error);
  EXPECT_TRUE(m.hasLog("fmi2DoStep: model is terminated"));
}

TEST(CoSimulation, FailingModelFailsTheStep) {
  FmuInstance m(library(), options());
  // This mode makes the model fail from 0.35 on instead of ending the run, so the step answers an
  // error and not a discard.
  ASSERT_EQ(m.setReal(param(QTEST_FAIL_MODE), 2.0), fmi2OK);
  ASSERT_EQ(m.setReal(param(QTEST_FAIL_TIME), 0.35), fmi2OK);
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  ASSERT_EQ(m.doStep(0.0, 0.3), fmi2OK);
  EXPECT_EQ(m.doStep(0.3, 0.3), fmi2Error);
  EXPECT_TRUE(m.hasLog("fmi2DoStep: integration_step failed")) << m.logText();
  // the time and states of the last good point stay: the start of the step
  // or a budget restart before the failing time
  const double t = m.getReal(qtest::kTimeRef);
  EXPECT_GE(t, 0.3);
  EXPECT_LE(t, 0.35);
  const std::vector<double> x = states(m);
  // All three states are compared at the time reported. Rolling back the time without the states,
  // or the reverse, would show here; x1 already carries the input term 0.5 * t.
  EXPECT_NEAR(x[0], x0(t), 1e-6);
  EXPECT_NEAR(x[1], x1(t), 1e-6);
  EXPECT_NEAR(x[2], t, 1e-9);
}

// A state set to an infinite value stays infinite through the step (its
// derivative does not depend on it): the step fails and names it.
TEST(CoSimulation, AStepEndingOnANonFiniteStateFails) {
  for (const double v : {INFINITY, -INFINITY}) {
    FmuInstance m(library(), options());
    ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
    ASSERT_EQ(m.doStep(0.0, 0.25), fmi2OK);
    // The infinity goes into state 1, which no derivative reads, so the integration itself does
    // not stumble over it. The check at the end of the step, at 0.5, has to find it.
    ASSERT_EQ(m.setReal(state(1), v), fmi2OK);
    EXPECT_EQ(m.doStep(0.25, 0.25), fmi2Error);
    const std::string text =
        std::string("fmi2DoStep: state x[1] (#33554433#) is not finite (") + (v > 0 ? "inf" : "-inf") + ") at t = 0.5";
    EXPECT_TRUE(m.hasLog(text)) << text << "\n" << m.logText();
    // The value is kept as it was set, not replaced by a finite one, and the instance refuses the
    // next step.
    EXPECT_EQ(m.getReal(state(1)), v);
    EXPECT_EQ(m.doStep(0.5, 0.25), fmi2Error);
  }
}

// Elapsed time from the monotonic clock, which is not moved when the system time is set. Unlike
// clock(), it also counts time spent waiting.
double wallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// Stiff and large but integrable derivatives still step to the exact
// solution (relative to its size).
TEST(CoSimulation, StiffAndLargeDerivativesStillStep) {
  struct Case {
    const char* what;
    double k, u;
  };
  // With k = 1e6 the exact decay at 1.0 is so small that it rounds to 0, which leaves the
  // integrator a stiff problem with a flat solution. The two large inputs test the scaling of
  // state 1 instead.
  for (Case c : {Case{"stiff decay", 1e6, 0.5}, Case{"input 1e6", 1.0, 1e6}, Case{"input 1e100", 1.0, 1e100}}) {
    FmuInstance m(library(), options());
    ASSERT_EQ(m.setReal(param(QTEST_K), c.k), fmi2OK);
    ASSERT_EQ(m.setReal(kInput, c.u), fmi2OK);
    ASSERT_EQ(m.initialize(0.0, -1.0, 1e-6), fmi2OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(m.doStep(0.25 * i, 0.25), fmi2OK) << c.what << m.logText();
    const std::vector<double> x = states(m);
    EXPECT_NEAR(x[0], exp(-c.k), 1e-5) << c.what;
    // The bound is relative: for an input of 1e6 the state is about 1e6 and may be off by about
    // 100. An absolute bound would be pointless at 1e100.
    EXPECT_NEAR(x[1], x1(1.0, c.u), 1e-4 * x1(1.0, c.u)) << c.what;
    EXPECT_NEAR(x[2], 1.0, 1e-6) << c.what;
  }
}

// Huge derivatives, finite or not, that no step can integrate: set before
// the initialization, they act from the start (input), after the time event
// at 0.75 or after the relation at 0.5.
struct HugeDerivative {
  const char* what;
  fmi2ValueReference ref;
  double value;
  int failing;       // steps of 0.25 from 0 succeed until this one
  // The time event at 0.75 is handled at the end of the step before, so step 3 fails from its very
  // start. The relation switches just after 0.5, inside step 2, so there the last good point may
  // lie later than the start of the step.
  bool eventInside;  // the failing step first handles an event inside it
};

// The failing step must answer fmi2Error within a second and keep the last
// good point: the time and states of its start (or of the event inside it),
// with the derivatives and the first output of those states.  The instance
// is then terminated.  Answers the number of faults, each described on
// stderr.
int hugeDerivativeFaults(const HugeDerivative& k) {
  int faults = 0;
  // Faults are printed and counted instead of using test macros, because the function runs in a
  // child process that hands back nothing but its exit code.
  auto fault = [&](const std::string& text) {
    fprintf(stderr, "%s: %s\n", k.what, text.c_str());
    ++faults;
  };
  // The order is used by index below: 0 to 2 are the states, 3 to 5 their derivatives, 6 the
  // output and 7 the time. A change here has to be carried through to those checks.
  const std::vector<fmi2ValueReference> watched = {state(0), state(1), state(2),  der(0),
                                                   der(1),   der(2),   output(0), qtest::kTimeRef};
  FmuInstance m(library(), options(true));
  if (m.setReal(k.ref, k.value) != fmi2OK || m.initialize(0.0, -1.0, 1e-6) != fmi2OK) {
    fault("no initialization: " + m.logText());
    return faults;
  }
  for (int i = 0; i < k.failing; ++i)
    if (m.doStep(0.25 * i, 0.25) != fmi2OK) fault("step " + std::to_string(i) + " failed: " + m.logText());
  std::vector<double> before, v;
  if (m.getReal(watched, before) != fmi2OK) fault("no values before the step");
  m.clearLogs();
  const double begin = wallSeconds();
  const fmi2Status s = m.doStep(0.25 * k.failing, 0.25);
  const double seconds = wallSeconds() - begin;
  if (s != fmi2Error) fault("status " + std::to_string(s));
  if (seconds > 1.0) fault("the failing step took " + std::to_string(seconds) + " s");
  if (!m.hasLog("fmi2DoStep: integration_step failed")) fault("no failure message: " + m.logText());
  if (m.getReal(watched, v) != fmi2OK || v.size() != before.size()) {
    fault("no values after the step");
    return faults;
  }
  auto text = [](double x) {
    char b[32];
    snprintf(b, sizeof b, "%.17g", x);
    return std::string(b);
  };
  // With no event inside, all eight values must equal their former ones exactly. The negated
  // comparison, used for the later checks too, also reports a NaN, for which every ordinary
  // comparison is false.
  if (!k.eventInside)
    for (size_t i = 0; i < v.size(); ++i)
      if (!(v[i] == before[i])) fault("value " + std::to_string(i) + " is " + text(v[i]) + ", was " + text(before[i]));
  const double t = v[7];
  if (!(t >= before[7] && t < before[7] + 0.25)) fault("time " + text(t));
  if (!(fabs(v[2] - t) <= 1e-9)) fault("clock state " + text(v[2]) + " at time " + text(t));
  if (!(fabs(v[0] - exp(-t)) <= 1e-5)) fault("decaying state " + text(v[0]) + " at time " + text(t));
  // State 1 takes in the huge derivative, so no exact value is asked for; it must merely have
  // stayed finite.
  if (!isfinite(v[1])) fault("accumulating state " + text(v[1]));
  // Exact equality is possible because k is 1 and the derivatives are evaluated from the restored
  // states. Values left over from a rejected trial step would differ. The output in the next check
  // is tested in the same way, as the sum of states 0 and 1.
  if (!(v[3] == -v[0] && v[5] == 1.0)) fault("derivatives " + text(v[3]) + ", " + text(v[5]));
  if (!(v[6] == v[0] + v[1])) fault("output " + text(v[6]));
  if (m.doStep(0.25 * (k.failing + 1), 0.25) != fmi2Error || !m.hasLog("fmi2DoStep: model is terminated"))
    fault("the instance goes on after the failure");
  return faults;
}

// Each case runs in a child process with an alarm, so that a step that
// never returns fails the test instead of blocking it.
TEST(CoSimulation, StepsWithHugeDerivativesFailAndKeepTheLastGoodValues) {
  const HugeDerivative cases[] = {
      {"input 1e308", kInput, 1e308, 0, false},
      {"input -1e308", kInput, -1e308, 0, false},
      {"input inf", kInput, INFINITY, 0, false},
      {"time-event gain 1e308", param(QTEST_GAIN_TIME), 1e308, 3, false},
      {"time-event gain 1e300", param(QTEST_GAIN_TIME), 1e300, 3, false},
      {"relation gain 1e308", param(QTEST_GAIN_RELATION), 1e308, 2, true},
  };
  for (const HugeDerivative& k : cases) {
    const double begin = wallSeconds();
    // The alarm ends a stuck child by a signal, which is not an exit with code 0, so the test
    // fails. _exit leaves at once, without running the exit handlers and static destructors
    // inherited from the parent.
    EXPECT_EXIT(
        {
          alarm(10);
          _exit(hugeDerivativeFaults(k) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << k.what;
    // Tighter than the alarm, this limit covers the whole child, including its setup and the good
    // steps before the failing one.
    EXPECT_LT(wallSeconds() - begin, 5.0) << k.what;
  }
}

TEST(CoSimulation, TooCloseFirstStepGetsAnExplicitInitialStep) {
  FmuInstance m(library(), options(true));
  ASSERT_EQ(m.setReal(param(QTEST_TEVENT), 0.0), fmi2OK);
  ASSERT_EQ(m.initialize(1e6, -1.0, 1e-8), fmi2OK);
  // Near 1e6 neighbouring doubles are about 1.16e-10 apart, so this step moves the time by a
  // single representable value. The integrator cannot choose its own first step over such an
  // interval and has to be given one.
  ASSERT_EQ(m.doStep(1e6, 1e-10), fmi2OK) << m.logText();
  EXPECT_TRUE(m.hasLog("Internal step too small at t = 1000000.000000, setting initial step size explicitly to "))
      << m.logText();
  EXPECT_EQ(m.getReal(qtest::kTimeRef), 1e6 + 1e-10);
  // An ordinary step must work afterwards, so the explicit initial step may not hold up the run.
  ASSERT_EQ(m.doStep(1e6 + 1e-10, 1.0), fmi2OK);
}

TEST(CoSimulation, StatisticsAreReportedAtTerminate) {
  FmuInstance m(library(), options(true));
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-6), fmi2OK);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(m.doStep(0.1 * i, 0.1), fmi2OK);
  ASSERT_EQ(m.terminate(), fmi2OK);
  const qtest::LogLine* l = findLog(m, "Sundials CVode Statistics");
  ASSERT_NE(l, nullptr) << m.logText();
  EXPECT_EQ(l->status, fmi2OK);
  EXPECT_EQ(l->category, "CvodeStatistics");
  const std::string& s = l->message;
  const char* lines[] = {
      "Sundials CVode Statistics\n    Stop time                                : 1.00 s\n    Simulation time       "
      "                   : ",
      " s\n    Number of external steps                 : ",
      "\n    Number of internal steps                 : ",
      "\n    Number of non-linear iterations          : ",
      "\n    Number of non-linear convergence failures: ",
      "\n    Number of f function evaluations         : ",
      "\n    Number of g function evaluations         : ",
      "\n    Number of Jacobian-evaluations (direct)  : ",
      "\n    Maximum integration order                : ",
      "\n    Suggested tolerance scale factor         : 1.0\n    Grouping used                            : yes\n"
      "    Number of Jacobian column groups         : 2\n    Number of Newton-matrix factorisations   : "};
  // Each piece is searched from the end of the one before, so the fixed text must appear in this
  // order while the numbers in between are free.
  size_t at = 0;
  for (const char* piece : lines) {
    size_t p = s.find(piece, at);
    ASSERT_NE(p, std::string::npos) << piece << "\n in \n" << s;
    at = p + strlen(piece);
  }
  // ten steps, plus one integrator call for each event inside them
  EXPECT_GE(statistic(m, "Number of external steps"), 10);
  EXPECT_LE(statistic(m, "Number of external steps"), 12);
  EXPECT_GT(statistic(m, "Number of internal steps"), 10);
  // The right-hand side is needed at least once per internal step, and further for Newton
  // iterations and the difference Jacobian, so its count must be the larger one.
  EXPECT_GT(statistic(m, "Number of f function evaluations"), statistic(m, "Number of internal steps"));
  EXPECT_GT(statistic(m, "Number of g function evaluations"), 0);
  EXPECT_GE(statistic(m, "Maximum integration order"), 2);
  EXPECT_GT(statistic(m, "Number of Newton-matrix factorisations"), 0);
  // A Newton matrix is meant to serve several steps; more factorisations than steps would mean it
  // is not being reused.
  EXPECT_LE(statistic(m, "Number of Newton-matrix factorisations"), statistic(m, "Number of internal steps"));
  EXPECT_TRUE(m.hasLog("Rejected count\n    Number of external steps                 : 0\n    Number of internal "
                       "steps                 : 0\n    Number of f function evaluations         : 0\n    Number "
                       "of Jac function evaluations       : 0\n"));
}

// The analytic Jacobian of the test model after both events: dF0/dX0 = -k,
// dF1/dU = 1, dY0/dX0 = dY0/dX1 = 1, everything else 0.
TEST(CoSimulation, DirectionalDerivativesMatchTheAnalyticJacobian) {
  FmuInstance m(library(), options());
  FmuLibrary& lib = library();
  ASSERT_EQ(m.setReal(param(QTEST_K), 2.0), fmi2OK);
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  ASSERT_EQ(m.doStep(0.0, 1.0), fmi2OK);
  const std::vector<double> before = states(m);
  const fmi2ValueReference unknowns[] = {der(0), der(1), der(2), output(0)};
  const fmi2ValueReference knowns[] = {state(0), state(1), state(2), kInput};
  // Rows follow the unknowns and columns the knowns. The one -2 is -k with the k set above.
  const double expected[4][4] = {{-2, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}};
  for (int j = 0; j < 4; ++j) {
    fmi2Real seed[4] = {0, 0, 0, 0}, dv[4] = {9, 9, 9, 9};
    // A unit seed picks out one column of the Jacobian. The 9s put into dv make an entry that was
    // not written stand out, even where 0 is expected.
    seed[j] = 1.0;
    ASSERT_EQ(lib.fmi2GetDirectionalDerivative(m.component(), unknowns, 4, knowns, 4, seed, dv), fmi2OK);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(dv[i], expected[i][j], 1e-6) << "row " << i << " column " << j;
  }
  // A mixed seed must give the matrix times the seed: -2 * 0.5 = -1, then 2, 0 and 0.5 - 1 = -0.5.
  fmi2Real seed[4] = {0.5, -1.0, 3.0, 2.0}, dv[4] = {};
  ASSERT_EQ(lib.fmi2GetDirectionalDerivative(m.component(), unknowns, 4, knowns, 4, seed, dv), fmi2OK);
  for (int i = 0; i < 4; ++i) {
    double e = 0;
    for (int j = 0; j < 4; ++j) e += expected[i][j] * seed[j];
    EXPECT_NEAR(dv[i], e, 1e-6) << i;
  }
  fmi2Real zero[4] = {0, 0, 0, 0};
  ASSERT_EQ(lib.fmi2GetDirectionalDerivative(m.component(), unknowns, 4, knowns, 4, zero, dv), fmi2OK);
  for (double v : dv) EXPECT_EQ(v, 0.0);
  // the knowns hold their values again and the run goes on exactly
  EXPECT_EQ(states(m), before);
  EXPECT_EQ(m.getReal(kInput), 0.5);
  ASSERT_EQ(m.doStep(1.0, 1.0), fmi2OK);
  EXPECT_NEAR(m.getReal(state(0)), exp(-4.0), 1e-6);
  EXPECT_NEAR(m.getReal(state(1)), x1(2.0), 1e-6);
}

TEST(CoSimulation, DirectionalDerivativeKeepsAPendingInputChange) {
  FmuInstance m(library(), options());
  FmuLibrary& lib = library();
  ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
  ASSERT_EQ(m.doStep(0.0, 1.0), fmi2OK);
  ASSERT_EQ(m.setReal(kInput, 1.5), fmi2OK);
  // Read after the input was changed but before the step, so growth beyond this count must come
  // from the step.
  const double events = m.getReal(output(1));
  const fmi2ValueReference unknowns[] = {der(1)};
  const fmi2ValueReference knowns[] = {kInput};
  const fmi2Real seed[] = {1.0};
  fmi2Real dv[1] = {};
  ASSERT_EQ(lib.fmi2GetDirectionalDerivative(m.component(), unknowns, 1, knowns, 1, seed, dv), fmi2OK);
  EXPECT_NEAR(dv[0], 1.0, 1e-8);
  EXPECT_EQ(m.getReal(kInput), 1.5);
  ASSERT_EQ(m.doStep(1.0, 1.0), fmi2OK);
  EXPECT_GT(m.getReal(output(1)), events) << "the input change still causes its event update";
  // The new input acts over the whole step: 1.75 + (1.5 + 3) * 1 = 6.25. If the derivative call
  // had swallowed the pending change, the event update tested above would be absent.
  EXPECT_NEAR(m.getReal(state(1)), x1(1.0) + 4.5, 1e-6);
}

TEST(CoSimulation, DirectionalDerivativeRefusesKnownsThatAreNotStatesOrInputs) {
  for (fmi2ValueReference known : {param(QTEST_K), vr(qtest::kState, 3), output(0), qtest::kTimeRef}) {
    FmuInstance m(library(), options());
    ASSERT_EQ(m.initialize(0.0, -1.0, 1e-8), fmi2OK);
    const fmi2ValueReference unknowns[] = {der(0)};
    // A valid state comes first, so the refusal concerns the second entry, index 1 in the message.
    // The checks at the end show that state 0 still holds its value even though it precedes the
    // refused one.
    const fmi2ValueReference knowns[] = {state(0), known};
    const fmi2Real seed[] = {1.0, 1.0};
    fmi2Real dv[1] = {};
    const double k = m.getReal(param(QTEST_K));
    EXPECT_EQ(library().fmi2GetDirectionalDerivative(m.component(), unknowns, 1, knowns, 2, seed, dv), fmi2Error);
    EXPECT_TRUE(m.hasLog("fmi2GetDirectionalDerivative: v_ref[1] refers neither to state nor input")) << m.logText();
    EXPECT_EQ(m.getReal(param(QTEST_K)), k);
    EXPECT_EQ(m.getReal(state(0)), 1.0);
  }
}

}  // namespace
