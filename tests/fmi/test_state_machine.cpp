// The FMI state machine of a model-exchange instance of the test model: one
// table of (state, call, expected status, expected text, state after).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "testmodel_access.h"

namespace {

using qtest::FmuInstance;

// The numbers matter: observedState returns the number the instance prints in "current state(N)",
// and the tests compare it with these values. The table below uses 0 for instantiated, 1 for
// initialization mode, 3 to 5 for event mode before, during and after its iteration, 6 for
// continuous time or stepping and 7 for terminated.
enum State { S0 = 0, S1 = 1, S3 = 3, S4 = 4, S5 = 5, S6 = 6, S7 = 7 };

// Drives a fresh model-exchange instance into `state`.
bool driveTo(FmuInstance& m, State state) {
  // All the states lie on one call path, so the function walks along it and returns at the state
  // asked for; false means a call on the way was refused or the model did not land there.
  fmi2EventInfo info{};
  auto& lib = m.lib();
  fmi2Component c = m.component();
  // The request has to come before the initialization, so that the pass made further down already
  // asks for another one.
  if (state == S4) tmodel::requestEndlessIteration(m);
  if (state == S0) return true;
  if (m.setupExperiment(0.0, 10.0) != fmi2OK || m.enterInitializationMode() != fmi2OK) return false;
  if (state == S1) return true;
  // State 7 is entered from initialization mode here, without an exit or an event pass;
  // driveCoSimulationTo terminates only after a full initialization.
  if (state == S7) return m.terminate() == fmi2OK;
  if (m.exitInitializationMode() != fmi2OK) return false;
  if (state == S3) return true;
  // One pass is enough to tell the two outcomes apart: needed again means S4, not needed means S5.
  if (lib.fmi2NewDiscreteStates(c, &info) != fmi2OK) return false;
  // Checking the flag makes a wrong starting point fail in the setup and not in the call under
  // test.
  if (state == S4) return info.newDiscreteStatesNeeded == fmi2True;
  if (state == S5) return info.newDiscreteStatesNeeded == fmi2False;
  // This relies on the single pass above having converged, since an instance still in S4 refuses
  // the call.
  return lib.fmi2EnterContinuousTimeMode(c) == fmi2OK;  // S6
}

// One expectation: bring an instance into a state, make one call, then compare the status, the log
// and the state reached. For example {S3, "NewDiscreteStates", fmi2OK, "", S5} says that one pass
// from fresh event mode converges.
struct Row {
  State state;
  // Must equal one of the names invoke compares with, which carry no fmi2 prefix. It also becomes
  // part of the test name, so it may hold only letters, digits and underscores.
  const char* call;
  fmi2Status status;
  // Matched as a part of a message, so a row can leave out the function name or the state number.
  // With an empty text StateTable checks only that an OK call logged nothing of error status or
  // worse, and the co-simulation table checks no message.
  const char* text;  // fragment of a logged message; "" = no message expected
  // An int and not a State, so that it can hold -1; then the state is not probed at all.
  int after;         // state after the call (-1: not checked)
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Row; otherwise a failing row is printed as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << "state " << r.state << ", " << r.call; }

// Turns a call name from a table into one real call with fixed, plain arguments, so that the
// answer depends on the state the instance is in. A new name in a table needs a branch here.
fmi2Status invoke(FmuInstance& m, const std::string& call) {
  auto& lib = m.lib();
  fmi2Component c = m.component();
  // Serves as output for derivatives, indicators, states and nominals, and as input where values
  // are set. The size covers the states and the indicators together with four spare entries, and
  // the zeros are what SetContinuousStates writes.
  std::vector<double> buf(tmodel::kNx + tmodel::kNz + 4, 0.0);
  fmi2EventInfo info{};
  // Both need real addresses, because a null result pointer is refused with fmi2Error in its own
  // right and would hide the answer that belongs to the state.
  fmi2Boolean enter = 0, term = 0;
  if (call == "SetupExperiment") return m.setupExperiment(0.0, 10.0);
  if (call == "EnterInitializationMode") return m.enterInitializationMode();
  if (call == "ExitInitializationMode") return m.exitInitializationMode();
  if (call == "Terminate") return m.terminate();
  if (call == "Reset") return m.reset();
  if (call == "GetReal") {
    fmi2Status s;
    // This overload hands back the value, which is of no interest here; the status comes out
    // through the pointer.
    m.getReal(qtest::kTimeRef, &s);
    return s;
  }
  // Lies inside the experiment from 0 to 10 that the drivers set up.
  if (call == "SetTime") return m.setTime(0.5);
  if (call == "EnterEventMode") return lib.fmi2EnterEventMode(c);
  if (call == "NewDiscreteStates") return lib.fmi2NewDiscreteStates(c, &info);
  if (call == "EnterContinuousTimeMode") return lib.fmi2EnterContinuousTimeMode(c);
  if (call == "GetDerivatives") return lib.fmi2GetDerivatives(c, buf.data(), tmodel::kNx);
  if (call == "GetEventIndicators") return lib.fmi2GetEventIndicators(c, buf.data(), tmodel::kNz);
  if (call == "GetContinuousStates") return lib.fmi2GetContinuousStates(c, buf.data(), tmodel::kNx);
  if (call == "CompletedIntegratorStep") return lib.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &term);
  if (call == "SetContinuousStates") return lib.fmi2SetContinuousStates(c, buf.data(), tmodel::kNx);
  if (call == "GetNominalsOfContinuousStates") return lib.fmi2GetNominalsOfContinuousStates(c, buf.data(), tmodel::kNx);
  if (call == "SetReal") return m.setReal(tmodel::kParameter, 2.0);
  if (call == "SetInteger") return m.setInteger(tmodel::param(QTEST_NESTED_DEMAND), 1);
  if (call == "SetBoolean") return m.setBoolean(tmodel::param(QTEST_RELATION_MODE), 0);
  if (call == "SetString") return m.setString(qtest::vr(qtest::kString, 0), "beta");
  if (call == "GetDirectionalDerivative") {
    // Asks for the derivative of the first state with respect to that state itself, with a seed of
    // 1, so the one result fits into buf[0].
    const fmi2ValueReference known = qtest::vr(qtest::kState, 0), unknown = qtest::vr(qtest::kDerivative, 0);
    const double one = 1.0;
    return lib.fmi2GetDirectionalDerivative(c, &unknown, 1, &known, 1, &one, buf.data());
  }
  // The step begins at 0.0, the start time of the experiment, because the drivers make no step of
  // their own.
  if (call == "DoStep") return lib.fmi2DoStep(c, 0.0, 0.1, fmi2True);
  // The two calls share their arguments; the first letter, S or G, picks the input or the output
  // reference and then the function. Order 1 means the first time derivative.
  if (call == "SetRealInputDerivatives" || call == "GetRealOutputDerivatives") {
    const fmi2ValueReference ref = call[0] == 'S' ? qtest::vr(qtest::kInput, 0) : qtest::vr(qtest::kOutput, 0);
    const fmi2Integer order = 1;
    if (call[0] == 'S') return lib.fmi2SetRealInputDerivatives(c, &ref, 1, &order, buf.data());
    return lib.fmi2GetRealOutputDerivatives(c, &ref, 1, &order, buf.data());
  }
  // A misspelled name in a table ends here. The test fails with the name, and the status check
  // fails as well, since no row expects fmi2Fatal.
  ADD_FAILURE() << "unknown call " << call;
  return fmi2Fatal;
}

// The state an instance is in, seen from outside: a second Terminate of a
// model-exchange instance answers fmi2Error only in state 7, so probe with
// the calls whose refusals name the state instead.
const Row kRows[] = {
    // instantiated
    {S0, "EnterInitializationMode", fmi2OK, "", S1},
    {S0, "ExitInitializationMode", fmi2Error, "fmi2ExitInitializationMode: may only called in initialization mode", S7},
    {S0, "GetReal", fmi2Error, "fmiGetReal: Not allowed before call of fmi2EnterInitializationMode", S7},
    {S0, "GetDerivatives", fmi2Error,
     "fmi2GetDerivatives: fmi2EnterInitializationMode must be called before calling fmi2GetDerivatives", S7},
    {S0, "GetContinuousStates", fmi2Error,
     "fmi2GetContinuousStates: fmiEnterInitializationMode must be called before calling fmi2GetContinuousStates", S7},
    {S0, "GetEventIndicators", fmi2Error,
     "fmi2GetEventIndicators: fmi2ExitInitializationMode must be called before calling fmi2GetEventIndicators", S7},
    {S0, "CompletedIntegratorStep", fmi2Error,
     "fmi2CompletedIntegratorStep: fmi2ExitInitializationMode must be called before calling "
     "fmi2CompletedIntegratorStep",
     S7},
    {S0, "EnterEventMode", fmi2Error, "fmi2EnterEventMode: may only be called in continuous time mode", S7},
    {S0, "NewDiscreteStates", fmi2Error, "fmi2NewDiscreteStates: may only be called in event mode", S7},
    {S0, "EnterContinuousTimeMode", fmi2Error, "fmi2EnterContinuousTimeMode: may only be called when exited event mode",
     S7},
    {S0, "SetTime", fmi2OK, "", S0},
    {S0, "SetupExperiment", fmi2OK, "", S0},
    {S0, "Reset", fmi2OK, "", S0},
    {S0, "Terminate", fmi2OK, "", S7},
    {S0, "SetContinuousStates", fmi2OK, "", S0},
    // initialization mode
    {S1, "EnterInitializationMode", fmi2Error, "model cannot be initialized in current state(1)", S7},
    {S1, "SetupExperiment", fmi2Error, "fmi2SetupExperiment: not allowed in this state", S7},
    {S1, "ExitInitializationMode", fmi2OK, "", S3},
    {S1, "GetReal", fmi2OK, "", S1},
    {S1, "GetDerivatives", fmi2OK, "", S1},
    {S1, "GetContinuousStates", fmi2OK, "", S1},
    {S1, "GetEventIndicators", fmi2Error,
     "fmi2GetEventIndicators: fmi2ExitInitializationMode must be called before calling fmi2GetEventIndicators", S7},
    {S1, "CompletedIntegratorStep", fmi2Error, "must be called before calling fmi2CompletedIntegratorStep", S7},
    {S1, "SetTime", fmi2Error, "fmi2SetTime: not allowed in this state", S7},
    {S1, "EnterEventMode", fmi2Error, "fmi2EnterEventMode: may only be called in continuous time mode", S7},
    {S1, "NewDiscreteStates", fmi2Error, "fmi2NewDiscreteStates: may only be called in event mode", S7},
    {S1, "Reset", fmi2OK, "", S0},
    {S1, "Terminate", fmi2OK, "", S7},
    // event mode
    {S3, "NewDiscreteStates", fmi2OK, "", S5},
    {S3, "SetTime", fmi2OK, "", S3},
    {S3, "GetEventIndicators", fmi2OK, "", S3},
    {S3, "GetDerivatives", fmi2OK, "", S3},
    {S3, "EnterContinuousTimeMode", fmi2Error, "fmi2EnterContinuousTimeMode: may only be called when exited event mode",
     S7},
    {S3, "EnterEventMode", fmi2Error, "fmi2EnterEventMode: may only be called in continuous time mode", S7},
    {S3, "ExitInitializationMode", fmi2Error, "fmi2ExitInitializationMode: may only called in initialization mode", S7},
    {S3, "EnterInitializationMode", fmi2Error, "model cannot be initialized in current state(3)", S7},
    {S3, "SetupExperiment", fmi2Error, "fmi2SetupExperiment: not allowed in this state", S7},
    {S3, "Reset", fmi2OK, "", S0},
    // event mode, another pass needed
    {S4, "NewDiscreteStates", fmi2OK, "", S4},
    {S4, "SetTime", fmi2OK, "", S4},
    {S4, "EnterContinuousTimeMode", fmi2Error, "fmi2EnterContinuousTimeMode: may only be called when exited event mode",
     S7},
    {S4, "EnterInitializationMode", fmi2Error, "model cannot be initialized in current state(4)", S7},
    // event mode, converged
    {S5, "EnterContinuousTimeMode", fmi2OK, "", S6},
    {S5, "NewDiscreteStates", fmi2OK, "", S5},
    {S5, "SetTime", fmi2OK, "", S5},
    {S5, "EnterEventMode", fmi2Error, "fmi2EnterEventMode: may only be called in continuous time mode", S7},
    {S5, "GetEventIndicators", fmi2OK, "", S5},
    // continuous-time mode
    {S6, "EnterEventMode", fmi2OK, "", S3},
    {S6, "SetTime", fmi2OK, "", S6},
    {S6, "GetDerivatives", fmi2OK, "", S6},
    {S6, "GetEventIndicators", fmi2OK, "", S6},
    {S6, "CompletedIntegratorStep", fmi2OK, "", S6},
    {S6, "SetContinuousStates", fmi2OK, "", S6},
    {S6, "NewDiscreteStates", fmi2Error, "fmi2NewDiscreteStates: may only be called in event mode", S7},
    {S6, "EnterContinuousTimeMode", fmi2Error, "fmi2EnterContinuousTimeMode: may only be called when exited event mode",
     S7},
    {S6, "ExitInitializationMode", fmi2Error, "fmi2ExitInitializationMode: may only called in initialization mode", S7},
    {S6, "SetupExperiment", fmi2Error, "fmi2SetupExperiment: not allowed in this state", S7},
    {S6, "Terminate", fmi2OK, "", S7},
    {S6, "Reset", fmi2OK, "", S0},
    // terminated
    {S7, "Terminate", fmi2Error, "fmi2Terminate: already terminated, ignoring call", S7},
    {S7, "GetReal", fmi2OK, "", S7},
    {S7, "GetDerivatives", fmi2OK, "", S7},
    {S7, "SetTime", fmi2Error, "fmi2SetTime: not allowed in this state", S7},
    {S7, "EnterEventMode", fmi2Error, "fmi2EnterEventMode: may only be called in continuous time mode", S7},
    {S7, "EnterInitializationMode", fmi2Error, "model cannot be initialized in current state(7)", S7},
    {S7, "Reset", fmi2OK, "", S0},
    // no set after termination; no directional derivative before the
    // initialization or after termination
    {S7, "SetReal", fmi2Error, "fmiSetReal: not allowed in this state", S7},
    {S7, "SetInteger", fmi2Error, "fmiSetInteger: not allowed in this state", S7},
    {S7, "SetBoolean", fmi2Error, "fmiSetBoolean: not allowed in this state", S7},
    {S7, "SetString", fmi2Error, "fmi2SetString: not allowed in this state", S7},
    {S6, "SetReal", fmi2OK, "", S6},
    {S6, "SetString", fmi2OK, "", S6},
    {S0, "GetDirectionalDerivative", fmi2Error, "fmi2GetDirectionalDerivative: not allowed in this state", S7},
    {S7, "GetDirectionalDerivative", fmi2Error, "fmi2GetDirectionalDerivative: not allowed in this state", S7},
    {S6, "GetDirectionalDerivative", fmi2OK, "", S6},
    // co-simulation calls on a model-exchange instance
    {S6, "DoStep", fmi2Error, "fmi2DoStep: This function is currently not supported", S7},
    {S1, "SetRealInputDerivatives", fmi2Error, "fmi2SetRealInputDerivatives: This function is currently not supported",
     S7},
};

// Reads the state back: a state is identified by which probe calls pass.
int observedState(FmuInstance& m) {
  // Probing changes the state, so probe a look-alike: the instance's answer
  // to fmi2GetRealStatus is state-free; use the refusal texts instead.
  auto& lib = m.lib();
  fmi2Component c = m.component();
  // Needed because the call under test may itself have logged such a refusal. In the row {S1,
  // "EnterInitializationMode"} the log already holds "current state(1)" although the instance is
  // in state 7 by now, and the loop below would return 1.
  m.clearLogs();
  // fmi2EnterInitializationMode names the state it refuses
  fmi2Status s = lib.fmi2EnterInitializationMode(c);
  // The probe has then moved the instance on into initialization mode, and a refusal terminates
  // it. Either way the instance is no longer in the state reported, so probe last or reset
  // afterwards.
  if (s == fmi2OK) return S0;
  // The closing parenthesis belongs to the text searched for, so that 1 cannot match a longer
  // number.
  for (int k = 1; k <= 7; ++k)
    if (m.hasLog("model cannot be initialized in current state(" + std::to_string(k) + ")")) return k;
  // No row that gets as far as this comparison expects -1, so an answer that cannot be read fails
  // the test.
  return -1;
}

// Holds no members: each row builds its own instance in the test body, since many rows leave
// theirs terminated. Only the library is shared between them.
class StateTable : public ::testing::TestWithParam<Row> {};

// The order inside is fixed: drive, clear the log, call, check the log, and probe the state last,
// because observedState clears the log and disturbs the instance.
TEST_P(StateTable, CallAnswersAndMovesAsTheTableSays) {
  const Row& row = GetParam();
  qtest::FmuLibrary& lib = tmodel::library();
  FmuInstance m(lib, tmodel::options(fmi2ModelExchange));
  ASSERT_TRUE(m.ok()) << m.logText();
  // Stops the test here, since a call made from the wrong state would say nothing about the row.
  ASSERT_TRUE(driveTo(m, row.state)) << m.logText();
  m.setDebugLogging(true);
  // Without this a message logged on the way into the state could satisfy the row's text or trip
  // the check for errors.
  m.clearLogs();
  EXPECT_EQ(invoke(m, row.call), row.status) << m.logText();
  if (*row.text) {
    EXPECT_TRUE(m.hasLog(row.text)) << m.logText();
  } else if (row.status == fmi2OK) {
    // The status values are ordered, so this lets lines with OK, Warning and Discard pass and
    // objects to Error and above.
    for (const qtest::LogLine& l : m.logs()) EXPECT_LT(l.status, fmi2Error) << l.message;
  }
  if (row.after >= 0) {
    EXPECT_EQ(observedState(m), row.after) << m.logText();
  }
}

// Test names must be unique within a suite, which the row index ensures even if a state and call
// occur twice. The first row becomes "S0_EnterInitializationMode_0"; inserting a row renumbers
// those after it.
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  return "S" + std::to_string(info.param.state) + "_" + info.param.call + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(ModelExchange, StateTable, ::testing::ValuesIn(kRows), rowName);

// Drives a fresh co-simulation instance into `state` (0, 1, 6 or 7).
bool driveCoSimulationTo(FmuInstance& m, State state) {
  // Only the four states named above have a path here; S3, S4 or S5 would fall through to the last
  // line and end up terminated.
  if (state == S0) return true;
  if (m.setupExperiment(0.0, 10.0) != fmi2OK || m.enterInitializationMode() != fmi2OK) return false;
  if (state == S1) return true;
  // Leaving initialization mode takes a co-simulation instance straight to state 6, with no event
  // passes in between as in driveTo.
  if (m.exitInitializationMode() != fmi2OK) return false;
  if (state == S6) return true;
  return m.terminate() == fmi2OK;  // S7
}

// Starts at the colon so that one text fits every refused call; the function name in front of it
// is therefore not checked by these rows.
const char* const kNotSupported = ": This function is currently not supported";

// A co-simulation instance refuses the model-exchange calls (but for
// fmi2NewDiscreteStates while stepping) and follows the interface
// standard's co-simulation states where the state machine names none.
const Row kCoSimulationRows[] = {
    {S6, "SetTime", fmi2Error, kNotSupported, S7},
    {S0, "SetTime", fmi2Error, kNotSupported, S7},
    {S6, "EnterEventMode", fmi2Error, kNotSupported, S7},
    {S6, "EnterContinuousTimeMode", fmi2Error, kNotSupported, S7},
    {S6, "GetDerivatives", fmi2Error, kNotSupported, S7},
    {S6, "GetEventIndicators", fmi2Error, kNotSupported, S7},
    {S6, "GetContinuousStates", fmi2Error, kNotSupported, S7},
    {S6, "SetContinuousStates", fmi2Error, kNotSupported, S7},
    {S6, "GetNominalsOfContinuousStates", fmi2Error, kNotSupported, S7},
    {S6, "CompletedIntegratorStep", fmi2Error, kNotSupported, S7},
    {S6, "NewDiscreteStates", fmi2OK, "", -1},
    {S6, "DoStep", fmi2OK, "", S6},
    {S6, "SetReal", fmi2OK, "", S6},
    {S7, "SetReal", fmi2Error, "fmiSetReal: not allowed in this state", S7},
    {S7, "SetString", fmi2Error, "fmi2SetString: not allowed in this state", S7},
    {S1, "SetRealInputDerivatives", fmi2OK, "", S1},
    {S7, "SetRealInputDerivatives", fmi2Error, "fmi2SetRealInputDerivatives: not allowed in this state", S7},
    {S0, "GetRealOutputDerivatives", fmi2Error,
     "fmi2GetRealOutputDerivatives: fmi2EnterInitializationMode must be called before calling "
     "fmi2GetRealOutputDerivatives",
     S7},
    {S1, "GetRealOutputDerivatives", fmi2Error, "fmi2GetRealOutputDerivatives: not allowed in this state", S7},
    {S6, "GetRealOutputDerivatives", fmi2OK, "", S6},
    {S7, "GetDirectionalDerivative", fmi2Error, "fmi2GetDirectionalDerivative: not allowed in this state", S7},
    {S6, "Terminate", fmi2OK, "", S7},
};

// A class of its own, because GoogleTest attaches parameters to a suite and these rows need a
// co-simulation instance and the other driver.
class CoSimulationStateTable : public ::testing::TestWithParam<Row> {};

TEST_P(CoSimulationStateTable, CallAnswersAndMovesAsTheTableSays) {
  const Row& row = GetParam();
  FmuInstance m(tmodel::library(), tmodel::options(fmi2CoSimulation));
  ASSERT_TRUE(m.ok()) << m.logText();
  ASSERT_TRUE(driveCoSimulationTo(m, row.state)) << m.logText();
  m.clearLogs();
  EXPECT_EQ(invoke(m, row.call), row.status) << m.logText();
  if (*row.text) {
    EXPECT_TRUE(m.hasLog(row.text)) << m.logText();
  }
  // The NewDiscreteStates row has -1 here, so only its status is checked.
  if (row.after >= 0) {
    EXPECT_EQ(observedState(m), row.after) << m.logText();
  }
}

INSTANTIATE_TEST_SUITE_P(CoSimulation, CoSimulationStateTable, ::testing::ValuesIn(kCoSimulationRows), rowName);

// Each of the two result pointers is passed as null once. The first refusal terminates its
// instance, so the second pointer needs a fresh one driven to continuous-time mode.
TEST(StateMachine, CompletedIntegratorStepRefusesNullResults) {
  FmuInstance m(tmodel::library(), tmodel::options(fmi2ModelExchange));
  ASSERT_TRUE(driveTo(m, S6)) << m.logText();
  fmi2Boolean flag = 0;
  EXPECT_EQ(m.lib().fmi2CompletedIntegratorStep(m.component(), fmi2True, nullptr, &flag), fmi2Error);
  EXPECT_TRUE(m.hasLog("fmi2CompletedIntegratorStep: enterEventMode == NULL")) << m.logText();
  // Comes after the log check, since observedState clears the log.
  EXPECT_EQ(observedState(m), S7);
  FmuInstance n(tmodel::library(), tmodel::options(fmi2ModelExchange));
  ASSERT_TRUE(driveTo(n, S6)) << n.logText();
  EXPECT_EQ(n.lib().fmi2CompletedIntegratorStep(n.component(), fmi2True, &flag, nullptr), fmi2Error);
  EXPECT_TRUE(n.hasLog("fmi2CompletedIntegratorStep: terminateSimulation == NULL")) << n.logText();
}

// Covers where co-simulation answers differently from the model-exchange table, then the status
// calls, which are made on the terminated instance.
TEST(StateMachine, CoSimulationDiffersInExitAndSecondTerminate) {
  FmuInstance cs(tmodel::library(), tmodel::options(fmi2CoSimulation));
  ASSERT_TRUE(cs.ok());
  // exit outside initialization mode names the call without the 2
  EXPECT_EQ(cs.exitInitializationMode(), fmi2Error);
  EXPECT_TRUE(cs.hasLog("fmiExitInitializationMode: may only called in initialization mode"));
  // The refused exit counts as an error, so the instance has to be reset before it can be
  // initialized.
  EXPECT_EQ(cs.reset(), fmi2OK);
  ASSERT_EQ(cs.initialize(0.0, 1.0), fmi2OK) << cs.logText();
  EXPECT_EQ(observedState(cs), S6);
  // The probe one line up was itself a refused call, so the instance is reset and initialized
  // again before the terminate calls are tried.
  EXPECT_EQ(cs.reset(), fmi2OK);
  ASSERT_EQ(cs.initialize(0.0, 1.0), fmi2OK) << cs.logText();
  EXPECT_EQ(cs.terminate(), fmi2OK);
  cs.clearLogs();
  // A model-exchange instance answers the same second call with fmi2Error, as the S7 row of its
  // table shows; the message is the same for both.
  EXPECT_EQ(cs.terminate(), fmi2Warning);
  EXPECT_TRUE(cs.hasLog("fmi2Terminate: already terminated, ignoring call"));
  // status calls
  double t = -1;
  // Neither fmi2True nor fmi2False, so the 0 expected below proves that the call wrote its result;
  // t starts at -1 for the same reason.
  fmi2Boolean term = 5;
  EXPECT_EQ(cs.lib().fmi2GetRealStatus(cs.component(), fmi2LastSuccessfulTime, &t), fmi2OK);
  // No step was made, so the last successful time is still the start time.
  EXPECT_EQ(t, 0.0);
  // fmi2DoStepStatus has the value 0, which is the number in the message expected next; it is not
  // a kind that has a Real value.
  EXPECT_EQ(cs.lib().fmi2GetRealStatus(cs.component(), fmi2DoStepStatus, &t), fmi2Discard);
  EXPECT_TRUE(cs.hasLog("fmi2GetRealStatus: fmiStatusKind 0 unknown"));
  EXPECT_EQ(cs.lib().fmi2GetBooleanStatus(cs.component(), fmi2Terminated, &term), fmi2OK);
  EXPECT_EQ(term, 0);
  fmi2Status st;
  // Only the refusal matters; st is not read afterwards.
  EXPECT_EQ(cs.lib().fmi2GetStatus(cs.component(), fmi2DoStepStatus, &st), fmi2Discard);
  EXPECT_EQ(cs.lib().fmi2CancelStep(cs.component()), fmi2Discard);
  EXPECT_TRUE(cs.hasLog("fmi2CancelStep: asynchronous execution of fmiDoStep is not supported"));
}

// Entering initialization mode does not evaluate the model yet. The value set in between must
// therefore be the one the initialization uses when the exit finally evaluates it.
TEST(StateMachine, InitializationIsDeferredToTheFirstEvaluation) {
  FmuInstance m(tmodel::library(), tmodel::options(fmi2ModelExchange));
  ASSERT_TRUE(m.ok());
  ASSERT_EQ(m.setupExperiment(0.0, 1.0), fmi2OK);
  ASSERT_EQ(m.enterInitializationMode(), fmi2OK);
  // a parameter set now, before any read, takes part in the initialization
  ASSERT_EQ(m.setReal(tmodel::kParameter, tmodel::kParameterOther), fmi2OK);
  EXPECT_EQ(m.exitInitializationMode(), fmi2OK) << m.logText();
  EXPECT_TRUE(tmodel::initializedWith(m, tmodel::kParameterOther)) << m.logText();
}

TEST(StateMachine, AFailedInitializationReportsAndTerminates) {
  FmuInstance m(tmodel::library(), tmodel::options(fmi2ModelExchange));
  ASSERT_EQ(m.setReal(tmodel::param(QTEST_FAIL_MODE), 2.0), fmi2OK);  // the derivative level fails from time 0
  // Still succeeds with the failing parameter in place, because the model is first evaluated by
  // the exit; the failure shows up there.
  ASSERT_EQ(m.enterInitializationMode(), fmi2OK);
  EXPECT_EQ(m.exitInitializationMode(), fmi2Error);
  EXPECT_TRUE(m.hasLog("fmiInitialize: dsblock_ failed, QiErr = 1")) << m.logText();
  EXPECT_TRUE(m.hasLog("The model references external data that is not present on the target machine"));
  // The log checks have to come before this, as the probe clears the messages they look for.
  EXPECT_EQ(observedState(m), S7);
  // reset and a good parameter set bring it back
  ASSERT_EQ(m.reset(), fmi2OK);
  ASSERT_EQ(m.setReal(tmodel::param(QTEST_FAIL_MODE), 0.0), fmi2OK);
  // Runs the whole initialization again on the same instance, which shows that a failed one does
  // not make it unusable after a reset.
  EXPECT_EQ(m.initialize(0.0, 1.0), fmi2OK) << m.logText();
}

}  // namespace
