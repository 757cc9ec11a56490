// Instantiation and release on the building libraries: GUID check, bad
// arguments, instance names, interface types, the stepFinished warning and
// the model sizes an instance reports.
#include <ctype.h>
#include <math.h>
#include <gtest/gtest.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include "fmu_component.h"
#include "fmu_host.h"
#include "identity.h"

namespace {

using qtest::FmuInstance;
using qtest::FmuLibrary;
using qtest::InstanceOptions;

// Drives the C interface of the libraries directly and judges each call by its status and by what
// reaches the logger. The logger callback gets the Captured record back through the component
// environment pointer and appends one entry per message. Tests clear the record just before the
// call they examine, so that an index or a count refers to that call alone. One loaded library
// serves most tests, but each instance is created and freed within its own test or loop round.
struct Captured {
  std::vector<qtest::LogLine> lines;
  bool has(const std::string& s) const {
    for (auto& l : lines)
      if (l.message.find(s) != std::string::npos) return true;
    return false;
  }
};

// Exactly one variable argument is read, as a string; the format itself is not stored. Null names
// and categories become "(null)", so a check for "" or "<NULL>" fails if the library hands over a
// null pointer.
void capture(fmi2ComponentEnvironment env, fmi2String name, fmi2Status status, fmi2String category,
             fmi2String message, ...) {
  // messages always come as ("%s", text)
  va_list ap;
  va_start(ap, message);
  const char* text = va_arg(ap, const char*);
  va_end(ap);
  static_cast<Captured*>(env)->lines.push_back({name ? name : "(null)", status, category ? category : "(null)",
                                                text ? text : ""});
}

// The library is loaded once for the suite, whereas googletest builds a new fixture object for
// each test, so callbacks and log start empty every time.
class Instantiate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib_ = new FmuLibrary(qtest::fmuDir(korvel::modelIdentifier(1))); }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }
  // A failed assertion here keeps the test body from running, so the tests may call through lib_
  // without checking it again. The environment points into the fixture, which outlives the
  // instances a test frees.
  void SetUp() override {
    ASSERT_TRUE(lib_->ok()) << lib_->error();
    cb_.logger = capture;
    cb_.componentEnvironment = &log_;
  }
  // Passes no resource location and leaves logging off by default; messages expected from such
  // instances must therefore arrive without logging being turned on.
  fmi2Component make(const char* name, fmi2Type type, const char* guid, bool loggingOn = false) {
    return lib_->fmi2Instantiate(name, type, guid, nullptr, &cb_, fmi2False, loggingOn);
  }
  static FmuLibrary* lib_;
  fmi2CallbackFunctions cb_{};
  Captured log_;
};
FmuLibrary* Instantiate::lib_ = nullptr;

TEST_F(Instantiate, GuidMismatchGivesBothMessagesAndNoInstance) {
  const std::string good = korvel::modelGuid(1);
  std::string upper = good;
  // Differs from the right GUID in letter case only, so the comparison has to be case-sensitive.
  // The cast keeps a negative char away from toupper, for which it is undefined.
  for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
  std::string oneOff = good;
  // Picks whichever of the two letters is not there already, so the changed GUID is sure to differ
  // in one character.
  oneOff[5] = oneOff[5] == 'a' ? 'b' : 'a';
  const std::string wrong[] = {upper, oneOff, korvel::modelGuid(3), ""};
  for (const std::string& g : wrong) {
    log_.lines.clear();
    EXPECT_EQ(make("inst", fmi2ModelExchange, g.c_str()), nullptr) << g;
    // An exact count, so a third message fails the test as much as a missing one.
    ASSERT_EQ(log_.lines.size(), 2u) << g;
    EXPECT_EQ(log_.lines[0].message, "Invalid GUID: " + g + ", expected " + good);
    EXPECT_EQ(log_.lines[0].status, fmi2Error);
    EXPECT_EQ(log_.lines[0].category, "IllegalFunctionCall");
    EXPECT_EQ(log_.lines[0].instance, "inst");
    EXPECT_EQ(log_.lines[1].message, "Instantiation failed");
    EXPECT_EQ(log_.lines[1].status, fmi2Fatal);
    // An empty string, not a null pointer, which would have been recorded as "(null)".
    EXPECT_EQ(log_.lines[1].category, "");
  }
}

TEST_F(Instantiate, NullArgumentsAreRefusedWithoutCrash) {
  // null GUID: refused before any comparison, with the usual two messages
  EXPECT_EQ(make("inst", fmi2CoSimulation, nullptr), nullptr);
  EXPECT_TRUE(log_.has("Invalid GUID: <NULL>, expected "));
  EXPECT_TRUE(log_.has("Instantiation failed"));
  // no callback record or no logger: nothing to report to
  const std::string guid = korvel::modelGuid(1);
  EXPECT_EQ(lib_->fmi2Instantiate("inst", fmi2ModelExchange, guid.c_str(), nullptr, nullptr, fmi2False, fmi2True),
            nullptr);
  // Value initialization leaves every callback null; logging is requested all the same, so the
  // library has to cope with the missing logger itself.
  fmi2CallbackFunctions noLogger{};
  EXPECT_EQ(lib_->fmi2Instantiate("inst", fmi2ModelExchange, guid.c_str(), nullptr, &noLogger, fmi2False, fmi2True),
            nullptr);
  // a null instance is refused by every call
  EXPECT_EQ(lib_->fmi2SetupExperiment(nullptr, 0, 0, 0, 0, 0), fmi2Error);
  EXPECT_EQ(lib_->fmi2EnterInitializationMode(nullptr), fmi2Error);
  double v = 0;
  fmi2ValueReference r = 0;
  EXPECT_EQ(lib_->fmi2GetReal(nullptr, &r, 1, &v), fmi2Error);
  EXPECT_EQ(lib_->fmi2SetReal(nullptr, &r, 1, &v), fmi2Error);
  EXPECT_EQ(lib_->fmi2GetDerivatives(nullptr, &v, 1), fmi2Error);
  EXPECT_EQ(lib_->fmi2DoStep(nullptr, 0, 1, fmi2True), fmi2Error);
  EXPECT_EQ(lib_->fmi2Terminate(nullptr), fmi2Error);
  // Returns nothing to check; the test only needs the call to come back.
  lib_->fmi2FreeInstance(nullptr);
}

TEST_F(Instantiate, InterfaceTypes) {
  const std::string guid = korvel::modelGuid(1);
  // The two interface types have the values 0 and 1, so 2 is the first one outside; it is refused
  // without a message.
  EXPECT_EQ(make("x", (fmi2Type)2, guid.c_str()), nullptr);
  EXPECT_TRUE(log_.lines.empty());
  for (fmi2Type t : {fmi2ModelExchange, fmi2CoSimulation}) {
    fmi2Component c = make("x", t, guid.c_str());
    ASSERT_NE(c, nullptr);
    // tolerance control is refused for model exchange only
    log_.lines.clear();
    // The call succeeds for both types, even where the message is logged. The comparison below
    // demands the message for model exchange and its absence for co-simulation.
    EXPECT_EQ(lib_->fmi2SetupExperiment(c, fmi2True, 1e-6, 0, fmi2False, 0), fmi2OK);
    EXPECT_EQ(log_.has("tolerance control not supported for fmuType fmi2ModelExchange"), t == fmi2ModelExchange);
    lib_->fmi2FreeInstance(c);
  }
}

TEST_F(Instantiate, ExperimentSettingsThatCannotStartARunAreRefused) {
  // One row holds the arguments of a single fmi2SetupExperiment call and the message it must draw.
  struct Case {
    fmi2Boolean toleranceDefined;
    double tolerance, start;
    fmi2Boolean stopDefined;
    double stop;
    const char* text;  // null: accepted
  };
  const double nan = NAN, inf = HUGE_VAL;
  // Rows that differ only in a defined flag show that the value beside it is ignored when the flag
  // is false. The last two rows fix the accepted edges: a stop time equal to the start time, a
  // tolerance of zero and a negative start time.
  const Case cases[] = {
      {fmi2True, nan, 0, fmi2False, 0, "fmi2SetupExperiment: tolerance = nan is not allowed"},
      {fmi2True, -1e-6, 0, fmi2False, 0, "fmi2SetupExperiment: tolerance = -1e-06 is not allowed"},
      {fmi2True, inf, 0, fmi2False, 0, "fmi2SetupExperiment: tolerance = inf is not allowed"},
      {fmi2False, nan, 0, fmi2False, 0, nullptr},  // an undefined tolerance is not read
      {fmi2False, 0, nan, fmi2False, 0, "fmi2SetupExperiment: startTime = nan is not allowed"},
      {fmi2False, 0, inf, fmi2False, 0, "fmi2SetupExperiment: startTime = inf is not allowed"},
      {fmi2False, 0, -inf, fmi2False, 0, "fmi2SetupExperiment: startTime = -inf is not allowed"},
      {fmi2False, 0, 10, fmi2True, 5, "fmi2SetupExperiment: stopTime = 5 is not allowed with startTime = 10"},
      {fmi2False, 0, 0, fmi2True, nan, "fmi2SetupExperiment: stopTime = nan is not allowed with startTime = 0"},
      {fmi2False, 0, 10, fmi2False, 5, nullptr},  // an undefined stop time is not read
      {fmi2False, 0, 10, fmi2True, 10, nullptr},
      {fmi2True, 0, -5, fmi2True, 1e10, nullptr},
  };
  // Each row needs a fresh instance, because a refused setup leaves the old one unusable; 12 rows
  // and two types make 24 instances.
  for (fmi2Type t : {fmi2ModelExchange, fmi2CoSimulation})
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << t << " " << (k.text ? k.text : "accepted"));
      fmi2Component c = make("x", t, korvel::modelGuid(1));
      ASSERT_NE(c, nullptr);
      log_.lines.clear();
      const fmi2Status s = lib_->fmi2SetupExperiment(c, k.toleranceDefined, k.tolerance, k.start, k.stopDefined, k.stop);
      if (k.text) {
        EXPECT_EQ(s, fmi2Error);
        EXPECT_TRUE(log_.has(k.text));
        // the instance is terminated: initialization is refused
        EXPECT_EQ(lib_->fmi2EnterInitializationMode(c), fmi2Error);
      } else {
        EXPECT_EQ(s, fmi2OK);
      }
      lib_->fmi2FreeInstance(c);
    }
}

// The resources directory an instance takes from its resource location; a
// location that gives none draws a warning naming it.
TEST_F(Instantiate, ResourceLocationsThatGiveNoDirectoryAreNamed) {
  // The prefix has 8 characters, which with the 2000 that follow gives the 2008 quoted in the
  // expected warning.
  const std::string tooLong = "file:///" + std::string(2000, 'r');
  // Accepted locations come back with a trailing slash, with %20 decoded to a space and with a
  // host kept as a leading //host. The scheme is matched in lower case only, so FILE: is refused.
  struct Case {
    const char* location;
    const char* directory;  // the instance's own, "" when none
    const char* warning;    // null: none
  } cases[] = {
      {nullptr, "", nullptr},
      {"", "", nullptr},
      {"file:///home/u/res", "/home/u/res/", nullptr},
      {"file:/home/u/res%20a", "/home/u/res a/", nullptr},
      {"file://host/res", "//host/res/", nullptr},
      {"http://host/res", "",
       "fmi2Instantiate: resource location \"http://host/res\" is not a local file location (file:/...); the "
       "resources folder beside the library is used"},
      {"FILE:///home/u/res", "", "resource location \"FILE:///home/u/res\" is not a local file location"},
      {tooLong.c_str(), "", "(2008 characters) cannot be decoded into a directory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.location ? k.location : "(null)");
    log_.lines.clear();
    fmi2Component c = lib_->fmi2Instantiate("r", fmi2CoSimulation, korvel::modelGuid(1), k.location, &cb_,
                                            fmi2False, fmi2False);
    // A location that cannot be used never prevents the instance; it only leaves the directory
    // empty.
    ASSERT_NE(c, nullptr);
    // Looks behind the opaque handle, which works only while fmu_component.h matches the layout
    // the library was built with.
    EXPECT_STREQ(((FmuComponent*)c)->did->resources, k.directory);
    int warnings = 0;
    // Counts warnings rather than lines, so messages of another status do not disturb the check.
    for (const qtest::LogLine& l : log_.lines) warnings += l.status == fmi2Warning;
    EXPECT_EQ(warnings, k.warning ? 1 : 0);
    if (k.warning) {
      EXPECT_TRUE(log_.has(k.warning));
      EXPECT_EQ(log_.lines[0].instance, "r");
    }
    lib_->fmi2FreeInstance(c);
  }
  // the named part of a long location is cut
  const std::string longUri = "http://" + std::string(1000, 'h');
  log_.lines.clear();
  fmi2Component c = lib_->fmi2Instantiate("r", fmi2CoSimulation, korvel::modelGuid(1), longUri.c_str(), &cb_,
                                          fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(log_.has("resource location \"" + longUri.substr(0, 300) + "...\" is not a local file location"));
  lib_->fmi2FreeInstance(c);
}

TEST_F(Instantiate, StepFinishedDrawsOneWarningForCoSimulation) {
  // A lambda without captures converts to the plain function pointer the callback record needs.
  // Its body is empty because only its presence matters.
  cb_.stepFinished = [](fmi2ComponentEnvironment, fmi2Status) {};
  fmi2Component c = make("cs", fmi2CoSimulation, korvel::modelGuid(1));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].message,
            "fmi2Instantiate: Callback function stepFinished != NULL but asynchronous fmiDoStep is not supported");
  EXPECT_EQ(log_.lines[0].status, fmi2Warning);
  lib_->fmi2FreeInstance(c);
}

TEST_F(Instantiate, InstanceNameIsCopiedAndCut) {
  const fmi2String on[] = {"FunctionCalls"};
  const std::string guid = korvel::modelGuid(1);
  // Longer than the 1024 characters an instance keeps, so the expected name is its first 1024.
  const std::string longName(2000, 'n');
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {{nullptr, "<NULL>"}, {longName.c_str(), longName.substr(0, 1024)}, {"plain", "plain"}};
  for (const Case& k : cases) {
    // A buffer of the test's own, so that it can be overwritten while the instance is alive.
    std::string copy = k.name ? k.name : "";
    fmi2Component c = make(k.name ? copy.c_str() : nullptr, fmi2ModelExchange, guid.c_str(), true);
    ASSERT_NE(c, nullptr);
    // Assigning the same length reuses the buffer, so an instance that had kept the pointer would
    // now log a name made of x.
    copy.assign(copy.size(), 'x');  // the instance keeps its own copy
    // Turns on the category under which calls are logged, so that the reset below writes a line
    // carrying the instance name.
    lib_->fmi2SetDebugLogging(c, fmi2True, 1, on);
    log_.lines.clear();
    lib_->fmi2Reset(c);
    ASSERT_FALSE(log_.lines.empty());
    EXPECT_EQ(log_.lines[0].instance, k.expected);
    lib_->fmi2FreeInstance(c);
  }
}

// Loads its own libraries, since the shared one covers only the one-floor model.
TEST_F(Instantiate, ReportsTheModelSizesOfEachFloorCount) {
  for (int n : {10, 3, 1}) {
    FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(n)));
    ASSERT_TRUE(lib.ok());
    InstanceOptions o;
    o.type = fmi2ModelExchange;
    o.guid = korvel::modelGuid(n);
    FmuInstance inst(lib, o);
    ASSERT_TRUE(inst.ok()) << inst.logText();
    // Gives 432 states for 10 floors, 138 for 3 and 54 for 1.
    const size_t nx = (size_t)(42 * n + 12);
    // The spare last entry and the fill value of -1 show which entries the library wrote.
    std::vector<double> nominals(nx + 1, -1.0);
    // a count one too large is a warning that names the right count
    EXPECT_EQ(lib.fmi2GetNominalsOfContinuousStates(inst.component(), nominals.data(), nx + 1), fmi2Warning);
    EXPECT_TRUE(inst.hasLog("argument nx = " + std::to_string(nx + 1) + " is incorrect, should be " +
                            std::to_string(nx)))
        << inst.logText();
    EXPECT_EQ(nominals[nx], -1.0);  // nothing beyond the instance's states
    // An entry left unwritten would still be -1, so this also proves that all nx values were
    // filled in despite the wrong count.
    for (size_t i = 0; i < nx; ++i) ASSERT_GT(nominals[i], 0.0) << i;
  }
}

}  // namespace
