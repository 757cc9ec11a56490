// Value access of the one-floor building library in event mode, through
// references of level 0: after a set they read the stored values without
// an evaluation, so these cases depend on the FMI layer alone.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"

namespace {

using qtest::FmuInstance;
using qtest::vr;

// one floor: 497 Real parameters, 54 states, 11 inputs, 2 outputs, 15 String parameters
constexpr int kNp = 497, kNx = 54, kNu = 11, kNy = 2, kNsp = 15;

// Fixture for the tests below. The library is loaded once for the suite, while each test gets its
// own Model Exchange instance that SetUp leaves in event mode with an empty log. Tests use m_ for
// the wrapped calls, and m_->lib() with m_->component() where a raw pointer has to reach the
// library.
class Values : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib_ = new qtest::FmuLibrary(qtest::fmuDir(korvel::modelIdentifier(1))); }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty m_.
    ASSERT_TRUE(lib_->ok());
    qtest::InstanceOptions o;
    o.type = fmi2ModelExchange;
    // The GUID and the library name both come from the floor count 1; they have to change
    // together, because fmi2Instantiate compares the GUID with that of the loaded model.
    o.guid = korvel::modelGuid(1);
    m_.reset(new FmuInstance(*lib_, o));
    ASSERT_TRUE(m_->ok());
    toEventMode();
  }
  // A refusal terminates the instance: reset and initialize it again.
  void toEventMode() {
    // The chain stops at the first call that is not OK, so the log shows that call last. Reset
    // comes first because it is what brings a terminated instance back. Leaving initialization
    // puts a Model Exchange instance into event mode. ADD_FAILURE is not fatal: the caller goes on
    // after it.
    if (m_->reset() != fmi2OK || m_->enterInitializationMode() != fmi2OK || m_->exitInitializationMode() != fmi2OK)
      ADD_FAILURE() << m_->logText();
    // Drops what the initialization logged, so that a test looking at the first or last line sees
    // the result of its own call.
    m_->clearLogs();
  }
  static qtest::FmuLibrary* lib_;
  // gtest destroys the fixture object, and this with it, after each test and before
  // TearDownTestSuite, so the instance goes before the library it came from.
  std::unique_ptr<FmuInstance> m_;
};
qtest::FmuLibrary* Values::lib_ = nullptr;

TEST_F(Values, IntegerAndBooleanReadsTruncateTowardZero) {
  const fmi2ValueReference p = vr(qtest::kParameter, 3);
  struct Case {
    // The number is stored as a double and converted only when it is read: -2.7 gives -2 and not
    // -3, NaN gives 0, and 1e12, which an int cannot hold, gives the nearest limit.
    double stored;
    int asInteger;
  } cases[] = {{2.7, 2}, {-2.7, -2}, {0.0, 0}, {NAN, 0}, {1e12, INT_MAX}, {-1e12, INT_MIN}};
  for (const Case& k : cases) {
    ASSERT_EQ(m_->setReal(p, k.stored), fmi2OK);
    // -99 is none of the expected results, so a read that reports OK without writing its output
    // fails the comparison.
    int i = -99, b = -99;
    EXPECT_EQ(m_->getInteger(p, i), fmi2OK);
    EXPECT_EQ(m_->getBoolean(p, b), fmi2OK);
    EXPECT_EQ(i, k.asInteger) << k.stored;
    // A Boolean read gives the same truncated number as the Integer read, not 0 or 1: a stored 2.7
    // reads as 2.
    EXPECT_EQ(b, k.asInteger) << k.stored;
  }
  // Integer and Boolean sets store the number as a double, a true of 2 unchanged
  ASSERT_EQ(m_->setInteger(p, -7), fmi2OK);
  EXPECT_EQ(m_->getReal(p), -7.0);
  ASSERT_EQ(m_->setBoolean(p, 2), fmi2OK);
  EXPECT_EQ(m_->getReal(p), 2.0);
}

TEST_F(Values, EveryCategoryReadsItsOwnArrayAndTimeIsTheAllOnesReference) {
  // the state is the boiler controller's integrator: a value the accepted
  // point's checks take without complaint (the last state, the main flow,
  // would drive the pump far above its head)
  const std::vector<fmi2ValueReference> refs = {vr(qtest::kParameter, kNp - 1), vr(qtest::kParameterReadOnly, 1),
                                                vr(qtest::kState, kNx - 8),     vr(qtest::kDerivative, 0),
                                                vr(qtest::kInput, kNu - 1),     vr(qtest::kInputReadOnly, 2),
                                                vr(qtest::kOutput, kNy - 1),    vr(qtest::kAuxiliary, 5202)};
  // The numbers all differ, so a reference that led to the wrong array or index would show up as a
  // wrong value.
  const std::vector<double> values = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5};
  // writable after the initialization: parameters, states, inputs
  ASSERT_EQ(m_->setReal({refs[0], refs[2], refs[4]}, {values[0], values[2], values[4]}), fmi2OK);
  std::vector<double> out;
  // One call mixes three categories with the time reference; the results come back in the order of
  // the references, so out[1] belongs to refs[2].
  ASSERT_EQ(m_->getReal({refs[0], refs[2], refs[4], qtest::kTimeRef}, out), fmi2OK) << m_->logText();
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], 3.5);
  EXPECT_EQ(out[2], 5.5);
  EXPECT_EQ(out[3], 0.0);  // time
  // the read-only twins name the same arrays
  EXPECT_EQ(m_->getReal(vr(qtest::kInputReadOnly, kNu - 1)), 5.5);
  // Index 496 was written as 1.5 through the writable category. Reading it through the read-only
  // one shows shared storage, not a copy made at initialization.
  EXPECT_EQ(m_->getReal(vr(qtest::kParameterReadOnly, kNp - 1)), 1.5);
}

// One access that must be refused. The text is searched for inside the logged message, so a case
// may give only its beginning, or a middle part such as "may not change #r".
struct BadCase {
  const char* what;
  fmi2ValueReference ref;
  int call;  // 0 getReal, 1 setReal, 2 getString, 3 setString, 4 getInteger, 5 setBoolean
  std::string text;
};

TEST_F(Values, BadReferencesAreRefusedWithTheirTextsAndTerminate) {
  // Kept in a variable because the case needs the number twice, as the reference and inside the
  // expected text.
  const fmi2ValueReference cat7 = vr(7, 1);
  const BadCase cases[] = {
      {"category 7", cat7, 0, "fmiGetReal: cannot get #" + std::to_string(cat7) + "#"},
      {"category 0", vr(0, 0), 0, "fmiGetReal: cannot get #" + std::to_string(vr(0, 0)) + "#"},
      {"index past parameters", vr(qtest::kParameter, kNp), 0, "fmiGetReal: cannot get #"},
      {"index past states", vr(qtest::kState, kNx, 2), 4, "fmiGetInteger: cannot get #"},
      {"huge index", vr(qtest::kAuxiliary, 0xffffff), 0, "fmiGetReal: cannot get #"},
      {"String through getReal", vr(qtest::kString, 0), 0, "fmiGetReal: cannot get #"},
      {"set time", qtest::kTimeRef, 1, "fmiSetReal: cannot set #r4294967295#  "},
      {"set past inputs", vr(qtest::kInput, kNu), 1, "fmiSetReal: cannot set #r"},
      {"set category 9", vr(9, 0), 5, "fmiSetBoolean: cannot set #b"},
      {"set read-only input", vr(qtest::kInputReadOnly, 0), 1,
       "fmiSetReal: may not change #r" + std::to_string(vr(qtest::kInputReadOnly, 0)) +
           "# at this stage, setting of variable ignored"},
      {"set read-only parameter", vr(qtest::kParameterReadOnly, 0), 1, "may not change #r"},
      {"set output after initialization", vr(qtest::kOutput, 0), 1, "may not change #r"},
      {"set derivative after initialization", vr(qtest::kDerivative, 0), 1, "may not change #r"},
      {"set auxiliary after initialization", vr(qtest::kAuxiliary, 0), 1, "may not change #r"},
      {"getString of a Real", vr(qtest::kParameter, 0), 2,
       "fmi2GetString: cannot get #s" + std::to_string(vr(qtest::kParameter, 0)) + "#"},
      {"getString past Strings", vr(qtest::kString, kNsp), 2, "fmi2GetString: cannot get #s"},
      {"setString of read-only", vr(qtest::kStringReadOnly, 0), 3, "fmi2SetString: cannot set #s"},
      {"setString past Strings", vr(qtest::kString, kNsp), 3, "fmi2SetString: cannot set #s"},
  };
  for (const BadCase& k : cases) {
    // Needed in every round: the refusal of the round before has terminated the instance, and its
    // message would still be the last one in the log.
    toEventMode();
    // Starts as OK, so a call that fails to report its status cannot pass as a refusal.
    fmi2Status s = fmi2OK;
    std::string text;
    int i = 0;
    switch (k.call) {
      // This wrapper returns the value and hands the status out through a pointer, unlike the
      // other five calls.
      case 0: m_->getReal(k.ref, &s); break;
      case 1: s = m_->setReal(k.ref, 1.0); break;
      case 2: s = m_->getString(k.ref, text); break;
      case 3: s = m_->setString(k.ref, "x"); break;
      case 4: s = m_->getInteger(k.ref, i); break;
      case 5: s = m_->setBoolean(k.ref, 1); break;
    }
    EXPECT_EQ(s, fmi2Error) << k.what;
    // Fatal because back() on an empty log is undefined behaviour.
    ASSERT_FALSE(m_->logs().empty()) << k.what;
    // The refusal has to be the last line logged, so nothing may be logged after it on the way to
    // termination.
    EXPECT_NE(m_->logs().back().message.find(k.text), std::string::npos) << k.what << ": " << m_->logText();
    EXPECT_EQ(m_->logs().back().category, "IllegalFunctionCall") << k.what;
  }
}

// Elements are written in order and not rolled back. Input 11 is one past the last of the 11
// inputs, so the second element is refused after the first has stored 42.
TEST_F(Values, ValuesBeforeARefusedElementStayWritten) {
  const fmi2ValueReference good = vr(qtest::kInput, 0);
  EXPECT_EQ(m_->setReal({good, vr(qtest::kInput, kNu)}, {42.0, 1.0}), fmi2Error);
  // The refusal has terminated the instance, and a stored value can still be read from it.
  EXPECT_EQ(m_->getReal(good), 42.0);
}

// The calls go straight to the library functions because the null pointers themselves are under
// test. The instance is not reset in between, so the order matters.
TEST_F(Values, NullArraysWithACountAreErrorsAndEmptyCallsSucceed) {
  auto& lib = m_->lib();
  fmi2Component c = m_->component();
  fmi2ValueReference r = vr(qtest::kParameter, 0);
  double v = 0;
  int iv = 0;
  fmi2String sv = nullptr;
  // With a count of zero the pointers do not matter. These two calls come first, while the
  // instance is still in event mode.
  EXPECT_EQ(lib.fmi2GetReal(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(lib.fmi2SetReal(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(lib.fmi2GetReal(c, nullptr, 1, &v), fmi2Error);
  EXPECT_EQ(lib.fmi2GetReal(c, &r, 1, nullptr), fmi2Error);
  EXPECT_EQ(lib.fmi2SetReal(c, &r, 1, nullptr), fmi2Error);
  // The count is 2 but iv is a single int, so the call has to fail on the null references before
  // it touches the values.
  EXPECT_EQ(lib.fmi2GetInteger(c, nullptr, 2, &iv), fmi2Error);
  EXPECT_EQ(lib.fmi2SetBoolean(c, nullptr, 1, &iv), fmi2Error);
  EXPECT_EQ(lib.fmi2GetString(c, &r, 1, nullptr), fmi2Error);
  EXPECT_EQ(lib.fmi2SetString(c, nullptr, 1, &sv), fmi2Error);
  // kNx is the correct number of states, which leaves the null pointer as the only thing to refuse
  // here and in the next two calls.
  EXPECT_EQ(lib.fmi2GetDerivatives(c, nullptr, kNx), fmi2Error);
  EXPECT_EQ(lib.fmi2SetContinuousStates(c, nullptr, kNx), fmi2Error);
  EXPECT_EQ(lib.fmi2GetNominalsOfContinuousStates(c, nullptr, kNx), fmi2Error);
  EXPECT_EQ(lib.fmi2NewDiscreteStates(c, nullptr), fmi2Error);
  EXPECT_EQ(lib.fmi2SetDebugLogging(c, fmi2True, 3, nullptr), fmi2Error);
  EXPECT_TRUE(m_->hasLog("fmiGetReal: vr = NULL with a non-zero count")) << m_->logText();
  EXPECT_TRUE(m_->hasLog("fmi2GetDerivatives: derivatives = NULL with a non-zero count")) << m_->logText();
}

TEST_F(Values, StringParametersAreCutTo500AndOwnedByTheInstance) {
  const fmi2ValueReference s0 = vr(qtest::kString, 0);
  std::string text(600, 'a');
  // Index 499 is the last character kept. A cut one too early would lose the z, and a cut one too
  // late would leave an a behind it.
  text[499] = 'z';
  ASSERT_EQ(m_->setString(s0, text), fmi2OK);
  std::string back;
  ASSERT_EQ(m_->getString(s0, back), fmi2OK);
  EXPECT_EQ(back, text.substr(0, 500));
  // the buffer handed out can be passed back in
  fmi2String own = nullptr;
  ASSERT_EQ(m_->lib().fmi2GetString(m_->component(), &s0, 1, &own), fmi2OK);
  // Source and destination are the same buffer here, so a set that cleared its buffer before
  // copying would lose the text.
  ASSERT_EQ(m_->lib().fmi2SetString(m_->component(), &s0, 1, &own), fmi2OK);
  ASSERT_EQ(m_->getString(s0, back), fmi2OK);
  EXPECT_EQ(back.size(), 500u);
  // a read-only String reads the same buffer; a null text stores the empty one
  ASSERT_EQ(m_->getString(vr(qtest::kStringReadOnly, 0), back), fmi2OK);
  EXPECT_EQ(back.size(), 500u);
  fmi2String none = nullptr;
  // A null element is accepted, whereas a null array with a count, as in the test above, is an
  // error.
  ASSERT_EQ(m_->lib().fmi2SetString(m_->component(), &s0, 1, &none), fmi2OK);
  ASSERT_EQ(m_->getString(s0, back), fmi2OK);
  EXPECT_EQ(back, "");
}

TEST_F(Values, TracesOnlyWithLoggingAndTheFunctionCallsCategory) {
  const fmi2ValueReference p = vr(qtest::kParameter, 0);
  // Counts by the category a trace line carries, "FunctionCall", which differs from the name that
  // switches traces on, "FunctionCalls".
  auto traces = [&] {
    int n = 0;
    for (auto& l : m_->logs())
      if (l.category == "FunctionCall") ++n;
    return n;
  };
  m_->setReal(p, 1.0);
  EXPECT_EQ(traces(), 0);
  m_->setDebugLogging(true, {"FunctionCall"});  // not the category that switches traces on
  m_->setReal(p, 2.0);
  EXPECT_EQ(traces(), 0);
  // The matching name stands second, behind one that merely begins with it, so the whole list has
  // to be searched.
  m_->setDebugLogging(true, {"FunctionCallsX", "FunctionCalls"});
  m_->clearLogs();
  m_->setReal(p, 3.0);
  // Fatal because the next line indexes the first log entry.
  ASSERT_EQ(traces(), 1);
  EXPECT_EQ(m_->logs()[0].message, "fmiSetReal: #r" + std::to_string(p) + "# = 3");
  m_->setDebugLogging(false);
  m_->clearLogs();
  m_->setReal(p, 4.0);
  EXPECT_EQ(traces(), 0);
  m_->setDebugLogging(true);  // traces come back without naming the category
  m_->getReal(p);
  EXPECT_EQ(traces(), 1);
  // The 4 was set while logging was off: the set took effect, only its trace was left out.
  EXPECT_TRUE(m_->hasLog("fmiGetReal: #r" + std::to_string(p) + "# = 4"));
}

}  // namespace
