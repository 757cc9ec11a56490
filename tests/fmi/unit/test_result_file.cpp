// The internal result file on the test model linked with the FMI layer:
// file names, the samples read back, the refused FMU states.
#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "atraj.h"
#include "fmu_component.h"
#include "result_file.h"
#include "test_model.h"

namespace fs = std::filesystem;

namespace {

// Collects each message that reaches the logger, one per line. It is not cleared between tests, so
// the text printed with a failed assertion can also hold messages from earlier tests in the same
// process.
std::string logged;
void hostLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, message);
  // The message is a printf format, so it is expanded with the variadic arguments. A null message
  // becomes empty text, and anything past 1023 characters is cut.
  vsnprintf(text, sizeof text, message ? message : "", ap);
  va_end(ap);
  logged += text;
  logged += "\n";
}

// Each replaced character gives its own underscore, runs are not merged, and the number appears in
// the name only from 2 on. An empty instance name falls back to "dres".
TEST(ResultFileName, ReplacesSeparatorsAndNumbersLaterSetups) {
  char out[256];
  struct Case {
    const char* instance;
    int number;
    const char* want;
  } cases[] = {{"a/b c", 1, "a_b_c_internal.mat"},
               {"a/b c", 2, "a_b_c_internal2.mat"},
               {"", 1, "dres_internal.mat"},
               {"x\"(*,.:;<=>?[]\\|)y", 3, "x________________y_internal3.mat"}};
  for (const Case& c : cases) {
    ASSERT_EQ(1, result_file_name(c.instance, c.number, out, sizeof out)) << c.instance;
    EXPECT_STREQ(c.want, out);
  }
  // 250 characters plus the 13 of "_internal.mat" make 263, more than the 256-byte buffer holds,
  // so the call has to return 0 rather than deliver a cut name.
  const std::string longName(250, 'n');
  EXPECT_EQ(0, result_file_name(longName.c_str(), 1, out, sizeof out));
}

class ResultFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/qin_result_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The old directory is saved before chdir because TearDown needs it to get back. The result
    // files are created relative to the working directory, which keeps them inside the temporary
    // one.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(0, chdir(dir.c_str()));
    cb.logger = hostLogger;
  }
  void TearDown() override {
    (void)!chdir(cwd);
    // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A model-exchange run with result storing: the states follow the exact
  // solution of X[2] = t and X[0] = exp(-t) set by the host at every step.
  void run(const char* instanceName, int steps) {
    FmuComponent* c = fmiInstantiate_(instanceName, fmi2ModelExchange, QTEST_GUID, nullptr, &cb, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    __enableResultStoring(c);
    ASSERT_EQ(fmiSetupExperiment_(c, 0, 0, 0, 1, 1), fmi2OK);
    ASSERT_EQ(fmiEnterInitializationMode_(c), fmi2OK);
    ASSERT_EQ(fmiExitInitializationMode_(c), fmi2OK);
    ASSERT_NE(nullptr, c->resultBuffer) << logged;
    // With zero steps only the refusal is checked: the call must not return fmi2OK and must leave
    // the state pointer null. The instance is then freed without being terminated.
    if (steps == 0) {
      fmi2FMUstate state = nullptr;
      EXPECT_NE(fmiGetFMUstate_(c, &state), fmi2OK);
      EXPECT_EQ(nullptr, state);
      fmiFreeInstance_(c);
      return;
    }
    fmi2EventInfo info{};
    ASSERT_EQ(fmiNewDiscreteStates_(c, &info), fmi2OK);
    ASSERT_EQ(fmiEnterContinuousTimeMode_(c), fmi2OK);
    for (int k = 1; k <= steps; ++k) {
      // Time goes in first, then the states belonging to it, then the step is completed. Eight
      // steps end at t = 0.4, 400 steps at t = 20.
      const double t = 0.05 * k;
      ASSERT_EQ(fmiSetTime_(c, t), fmi2OK);
      const double x[3] = {exp(-t), 0, t};
      ASSERT_EQ(fmiSetContinuousStates_(c, x, 3), fmi2OK);
      fmi2Boolean enter = 0, stop = 0;
      ASSERT_EQ(fmiCompletedIntegratorStep_(c, 0, &enter, &stop), fmi2OK);
    }
    // fmi2OK and fmi2Warning both pass. The buffer must already be gone after terminate, before
    // the instance is freed.
    EXPECT_LE(fmiTerminate_(c), fmi2Warning);
    EXPECT_EQ(nullptr, c->resultBuffer);
    fmiFreeInstance_(c);
  }
  std::string dir;
  char cwd[4096];
  fmi2CallbackFunctions cb{};
};

TEST_F(ResultFile, SamplesReadBack) {
  // Two runs under one instance name must leave two files, the second numbered 2, instead of
  // overwriting the first.
  run("a/b c", 8);
  run("a/b c", 400);  // more samples than the ring holds
  run("states", 0);   // FMU states are refused while result storing is on
  ASSERT_TRUE(fs::exists(dir + "/a_b_c_internal.mat")) << logged;
  ASSERT_TRUE(fs::exists(dir + "/a_b_c_internal2.mat"));
  for (const char* file : {"a_b_c_internal.mat", "a_b_c_internal2.mat"}) {
    Atraj* t = atrajRead(file, 1);
    ASSERT_NE(nullptr, t) << amatError;
    ASSERT_EQ(2, t->nData);
    EXPECT_STREQ("Time", atrajGetName(t, 0));
    EXPECT_STREQ("Time in seconds", atrajGetDescription(t, 0));
    EXPECT_EQ(1 + QTEST_NP + 2 * QTEST_NX + QTEST_NY + QTEST_NU + QTEST_NW, atrajGetNsig(t));
    // Signals are laid out as Time, then the QTEST_NP parameters, then the states, so X[0] sits at
    // 1 + QTEST_NP and X[2] two places later.
    const int x0 = 1 + QTEST_NP, x2 = x0 + 2;
    EXPECT_STREQ("X[0]", atrajGetName(t, x0));
    const int rows = atrajGetRowDim(t);
    // At least one row per completed step: for the 400-step run this shows that filling the ring
    // loses no samples.
    EXPECT_GE(rows, strcmp(file, "a_b_c_internal.mat") == 0 ? 8 : 400);
    std::vector<double> v(atrajGetNsig(t));
    // Starts below any sample time, so the first row checked passes the ordering test.
    double last = -1;
    for (int r = 1; r < rows; ++r) {
      ASSERT_EQ(0, atrajGetRowD(t, r, v.data()));
      EXPECT_GE(v[0], last);  // several samples at the events of time 0
      last = v[0];
      EXPECT_NEAR(exp(-v[0]), v[x0], 1e-6) << r;
      EXPECT_NEAR(v[0], v[x2], 1e-6) << r;
      EXPECT_NEAR(1.0, v[1], 1e-7);  // DP[0] from data_1
    }
    atrajDelAll(t);
  }
}

TEST_F(ResultFile, CoSimulationStepsFlushWhenAsked) {
  FmuComponent* c = fmiInstantiate_("slave", fmi2CoSimulation, QTEST_GUID, nullptr, &cb, fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  __enableResultStoring(c);
  ASSERT_EQ(fmiSetupExperiment_(c, 0, 0, 0, 1, 1), fmi2OK);
  ASSERT_EQ(fmiEnterInitializationMode_(c), fmi2OK);
  ASSERT_EQ(fmiExitInitializationMode_(c), fmi2OK);
  // Twenty steps of 0.05 run from 0 to the stop time 1; the last one starts at 0.95.
  for (int k = 0; k < 20; ++k) ASSERT_LE(fmiDoStep_(c, 0.05 * k, 0.05, 1), fmi2Warning) << logged;
  EXPECT_LE(fmiTerminate_(c), fmi2Warning);
  fmiFreeInstance_(c);
  Atraj* t = nullptr;
  // The file is found by its prefix, so the test does not depend on which setup number the name
  // carries.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("slave_internal", 0) == 0) t = atrajRead(e.path().c_str(), 1);
  ASSERT_NE(nullptr, t) << amatError;
  // The forced samples around the two events and the final point.
  const int rows = atrajGetRowDim(t);
  EXPECT_GE(rows, 5);
  std::vector<double> v(atrajGetNsig(t));
  const int x0 = 1 + QTEST_NP;
  ASSERT_EQ(0, atrajGetRowD(t, rows - 1, v.data()));
  EXPECT_NEAR(1.0, v[0], 1e-6);
  // X[0] comes from the integrator here, not from the host, hence the wider tolerance around
  // exp(-1), about 0.3679, than for X[2], which simply follows time.
  EXPECT_NEAR(exp(-1.0), v[x0], 1e-3);
  EXPECT_NEAR(1.0, v[x0 + 2], 1e-6);
  atrajDelAll(t);
}

}  // namespace
