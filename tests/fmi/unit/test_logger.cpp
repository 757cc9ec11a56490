// The host logger on an instance of the stub model: the model's message
// sink with its pending line, '#' doubling and cuts, the FMI layer's own
// messages, and the kernel channel (the solvers' warnings) during an
// evaluation.
#include <gtest/gtest.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include "fmu_component.h"
#include "kernel_link.h"
#include "qilf.h"
#include "qin_runtime.h"

namespace {

struct Line {
  std::string instance;
  int status;
  std::string category;
  std::string text;
};
std::vector<Line> gLines;

void hostLogger(fmi2ComponentEnvironment, fmi2String name, fmi2Status status, fmi2String category,
                fmi2String format, ...) {
  ASSERT_STREQ(format, "%s");
  va_list ap;
  va_start(ap, format);
  const char* text = va_arg(ap, const char*);
  va_end(ap);
  gLines.push_back({name ? name : "", status, category ? category : "", text ? text : ""});
}

class Logger : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    cb_.logger = hostLogger;
    c_ = fmiInstantiate_("unit", fmi2ModelExchange, "{00000000-0000-0000-0000-000000000000}", nullptr, &cb_,
                         fmi2False, fmi2True);
    ASSERT_NE(c_, nullptr);
    gLines.clear();
    globalComponent2 = c_;  // as during an evaluation
  }
  void TearDown() override {
    globalComponent2 = nullptr;
    fmiFreeInstance_(c_);
  }
  fmi2CallbackFunctions cb_{};
  FmuComponent* c_ = nullptr;
};

TEST_F(Logger, PiecesWithoutLineEndJoinTheNextMessage) {
  fmu_logger("Time = ", 0, 0);
  fmu_logger("1.5", 0, 0);
  EXPECT_TRUE(gLines.empty());
  fmu_logger(" done", 1, 0);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].text, "Time = 1.5 done");
  EXPECT_EQ(gLines[0].instance, "unit");
  EXPECT_EQ(gLines[0].category, "");
  // a waiting piece goes in front of the FMI layer's next message
  fmu_logger("model says ", 0, 0);
  util_logger(c_, c_->instanceName, fmi2Error, kCategoryIllegalCall, "%s", "layer says");
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[1].text, "model says layer says");
  EXPECT_EQ(gLines[1].status, fmi2Error);
}

TEST_F(Logger, LongPiecesGoOutAtOnceAndNothingIsDropped) {
  const std::string p300(300, 'a');
  fmu_logger(p300.c_str(), 0, 0);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].text, p300);
  // 200 waiting and 100 more: both reach the host together
  const std::string p200(200, 'b'), p100(100, 'c');
  fmu_logger(p200.c_str(), 0, 0);
  fmu_logger(p100.c_str(), 0, 0);
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[1].text, p200 + p100);
  // the same through the pending-line writer itself
  util_buflogger(c_, c_->instanceName, fmi2OK, kCategoryNone, "%s", p200.c_str());
  util_buflogger(c_, c_->instanceName, fmi2OK, kCategoryNone, "%s", p100.c_str());
  ASSERT_EQ(gLines.size(), 3u);
  EXPECT_EQ(gLines[2].text, p200 + p100);
  // an empty piece leaves the waiting text alone
  fmu_logger("keep", 0, 0);
  fmu_logger("", 0, 0);
  fmu_logger("!", 1, 0);
  ASSERT_EQ(gLines.size(), 4u);
  EXPECT_EQ(gLines[3].text, "keep!");
}

TEST_F(Logger, HashesAreDoubledAndTextsCut) {
  fmu_logger("a#b %s %d 100%", 1, 1);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].text, "a##b %s %d 100%");
  EXPECT_EQ(gLines[0].status, fmi2Warning);
  const std::string longText(2000, 'x');
  fmu_logger(longText.c_str(), 1, 2);
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[1].text.size(), 1022u);
  EXPECT_EQ(gLines[1].status, fmi2Error);
  // a '#' doubled at the 4095-character limit keeps one '#'
  std::string edge(4094, 'y');
  edge += "#";
  gLines.clear();
  fmu_logger(edge.c_str(), 1, 0);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].text.size(), 1022u);
}

TEST_F(Logger, SeverityStatusAndFiltering) {
  const struct {
    int severity;
    int status;
  } cases[] = {{0, fmi2OK}, {1, fmi2Warning}, {2, fmi2Error}, {7, fmi2Error}, {-1, fmi2Error}};
  for (auto k : cases) {
    gLines.clear();
    fmu_logger("m", 1, k.severity);
    ASSERT_EQ(gLines.size(), 1u) << k.severity;
    EXPECT_EQ(gLines[0].status, k.status) << k.severity;
  }
  // with logging off, status-0 texts and traces are dropped, the rest passes
  c_->loggingOn = 0;
  c_->logFunctionCalls = 1;
  gLines.clear();
  fmu_logger("info", 1, 0);
  fmu_logger("piece", 0, 0);
  util_logger(c_, c_->instanceName, fmi2OK, kCategoryFunctionCall, "%s", "trace");
  EXPECT_TRUE(gLines.empty());
  fmu_logger("warn", 1, 1);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].text, "warn");
  // no evaluation running: model texts are dropped
  globalComponent2 = nullptr;
  gLines.clear();
  fmu_logger("lost", 1, 2);
  EXPECT_TRUE(gLines.empty());
}

TEST_F(Logger, KernelChannelMessagesReachTheRunningInstance) {
  aprint(1, "channel warning");
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_NE(gLines[0].text.find("... Warning message from"), std::string::npos) << gLines[0].text;
  EXPECT_NE(gLines[0].text.find("channel warning"), std::string::npos);
  EXPECT_EQ(gLines[0].status, fmi2Warning);
  aprint(2, "channel #error");
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_NE(gLines[1].text.find("channel ##error"), std::string::npos);
  EXPECT_EQ(gLines[1].status, fmi2Error);
  // outside an evaluation the channel keeps writing to standard output
  globalComponent2 = nullptr;
  testing::internal::CaptureStdout();
  aprint(1, "to stdout");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("to stdout"), std::string::npos);
  EXPECT_EQ(gLines.size(), 2u);
}

TEST_F(Logger, SolverWarningsReachTheRunningInstance) {
  // a failure report of the nonlinear solver goes on the kernel channel at
  // severity 1, a solver trace line on the model-side path; both reach the
  // instance's logger and nothing goes to standard output
  const double t = 0.5, x = 1.0, res = 2.0;
  const int sys = 1, info = 4, n = 1, type = 1, cap = 1;
  const double tol = 1e-4;
  int func = 3, jac = 2;
  const char* names[] = {"a#b"};
  testing::internal::CaptureStdout();
  qilnlerr_(&t, &sys, &info, &n, &type, &tol, &x, &res, &func, &jac, &cap, nullptr, nullptr, nullptr, 0, 0, nullptr);
  qilnlinf2_(1, &x, names, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(gLines.size(), 4u);
  EXPECT_EQ(gLines[0].text, "Warning: Failed to solve nonlinear system using Newton solver.");
  EXPECT_EQ(gLines[1].text, "  During initialization at time: 0.5");
  EXPECT_EQ(gLines[2].text.rfind("  For debugging information enable\n", 0), 0u) << gLines[2].text;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gLines[i].status, fmi2Warning) << gLines[i].text;
    EXPECT_EQ(gLines[i].instance, "unit");
  }
  EXPECT_EQ(gLines[3].text, "a##b = 1");
  EXPECT_EQ(gLines[3].status, fmi2OK);
}

// Within one call a kind of model message (texts that differ only in their
// numbers) reaches the host three times; the call ends with one line per
// kind saying how many were left out, at the highest status left out.
TEST_F(Logger, RepeatsWithinOneCallAreBounded) {
  fmuCallBegin(c_);
  for (int i = 0; i < 10; ++i) fmu_logger("Warning: solver failed", 1, 1);
  for (int i = 0; i < 6; ++i) {
    char text[64];
    snprintf(text, sizeof text, "Error: detected at time: %d.5", 100 + i);
    fmu_logger(text, 1, i < 5 ? 1 : 2);
  }
  aprint(1, "channel warning");
  aprint(1, "channel warning");
  fmuCallBegin(c_);  // a nested call counts on
  aprint(1, "channel warning");
  aprint(1, "channel warning");
  fmuCallEnd(c_);
  fmu_logger("unique", 1, 0);
  EXPECT_EQ(gLines.size(), 3u + 3u + 3u + 1u);
  fmuCallEnd(c_);
  ASSERT_EQ(gLines.size(), 13u);
  EXPECT_EQ(gLines[0].text, "Warning: solver failed");
  EXPECT_EQ(gLines[5].text, "Error: detected at time: 102.5");
  const struct {
    const char* text;
    int status;
  } closing[] = {{"... 7 further messages of this kind left out: \"Warning: solver failed\"", fmi2Warning},
                 {"... 3 further messages of this kind left out: \"Error: detected at time: 100.5\"", fmi2Error},
                 {"... 1 further messages of this kind left out: \"... Warning message from ?????\"", fmi2Warning}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gLines[10 + i].text, closing[i].text);
    EXPECT_EQ(gLines[10 + i].status, closing[i].status) << closing[i].text;
    EXPECT_EQ(gLines[10 + i].category, "");
  }
  // the next call starts its count afresh; outside calls nothing is bounded
  gLines.clear();
  fmuCallBegin(c_);
  for (int i = 0; i < 3; ++i) fmu_logger("Warning: solver failed", 1, 1);
  fmuCallEnd(c_);
  for (int i = 0; i < 5; ++i) fmu_logger("Warning: solver failed", 1, 1);
  EXPECT_EQ(gLines.size(), 8u);
}

TEST_F(Logger, BoundedCallsCountOnlyWhatReachesTheHost) {
  // texts dropped with logging off use up no repeats; the FMI layer's own
  // messages are not bounded; a full table of kinds bounds the rest together
  c_->loggingOn = 0;
  fmuCallBegin(c_);
  for (int i = 0; i < 5; ++i) fmu_logger("info", 1, 0);
  for (int i = 0; i < 5; ++i) util_logger(c_, c_->instanceName, fmi2Error, kCategoryNone, "%s", "layer");
  EXPECT_EQ(gLines.size(), 5u);
  c_->loggingOn = 1;
  fmu_logger("info", 1, 0);
  EXPECT_EQ(gLines.size(), 6u);
  gLines.clear();
  for (int i = 0; i < 3 * FMU_LOG_KINDS; ++i) fmu_logger(std::string(1 + i, 'k').c_str(), 1, 1);
  EXPECT_EQ(gLines.size(), (size_t)(2 * FMU_LOG_KINDS - 1));
  fmuCallEnd(c_);
  ASSERT_FALSE(gLines.empty());
  EXPECT_EQ(gLines.back().text, "... 33 further messages of other kinds left out");
  EXPECT_EQ(gLines.back().status, fmi2Warning);
}

// A kind folds the numbers of values (times, temperatures, residuals, step
// sizes) but keeps the digits of names: a component's index in brackets or a
// number in a name makes a kind of its own.
TEST_F(Logger, KindsFoldValuesAndKeepNames) {
  const struct {
    const char* first;
    const char* second;
    bool sameKind;
  } cases[] = {
      {"In B.Radiators[1].vol[5].medium: T = 272.149 K", "In B.Radiators[1].vol[5].medium: T = 271.5 K", true},
      {"In B.Radiators[1].vol[5].medium: T = 272.149 K", "In B.Radiators[2].vol[5].medium: T = 272.149 K", false},
      {"In B.Radiators[1].vol[5].medium: T = 272.149 K", "In B.Radiators[1].vol[4].medium: T = 272.149 K", false},
      {"In B.zone_habitable_10.air: T = 199 K", "In B.zone_habitable_9.air: T = 199 K", false},
      {"In ApplicationKorvel10FloorsBoiler.x", "In ApplicationKorvel3FloorsBoiler.x", false},
      {"Internal t = 287084 and h = 7.16958e-12 are such that t + h = t",
       "Internal t = 142437 and h = 4E+03 are such that t + h = t", true},
      {"Internal t = 287084 and h = 7.16958e-12", "Internal t = 287084 and h = -7.16958e-12", true},
      {"residual = 8.91253E+298", "residual = nan", true},
      {"residual = 8.91253E+298", "residual = -inf", true},
      {"  Time: 29529.3134798416", "  Time: .5", true},
      {"a[1, 2] = 3", "a[1, 3] = 3", false},
      {"Tag: simulation.nonlinear[10]", "Tag: simulation.nonlinear[11]", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.first) + " | " + k.second);
    gLines.clear();
    fmuCallBegin(c_);
    for (int i = 0; i < FMU_LOG_REPEATS; ++i) fmu_logger(k.first, 1, 1);
    fmu_logger(k.second, 1, 1);
    EXPECT_EQ(gLines.size(), k.sameKind ? 3u : 4u);
    fmuCallEnd(c_);
  }
}

// The integrator's trial evaluations: model errors reach the host as
// warnings; a failed evaluation keeps its first error text (not the banner
// before it), or its first warning when it had no error; a successful one
// keeps nothing.  The layer's own bounded messages count like the model's.
TEST_F(Logger, TrialEvaluationsReportErrorsAsWarningsAndKeepTheCause) {
  fmuCallBegin(c_);
  fmuTrialClear(c_);
  EXPECT_STREQ(fmuTrialError(c_), "");
  fmuTrialBegin(c_);
  fmu_logger("Warning: solver failed", 1, 1);
  fmu_logger("Error: The following error was detected at time: 12.5", 1, 2);
  fmu_logger("  In B.x: T = 200 K exceeded its minimum", 1, 2);
  fmu_logger("  In B.y: second", 1, 2);
  fmuTrialEnd(c_, 1);
  ASSERT_EQ(gLines.size(), 4u);
  for (const Line& l : gLines) EXPECT_EQ(l.status, fmi2Warning) << l.text;
  EXPECT_STREQ(fmuTrialError(c_), "In B.x: T = 200 K exceeded its minimum");
  fmuTrialBegin(c_);
  fmu_logger("  In B.z: passes after all", 1, 2);
  fmuTrialEnd(c_, 0);
  EXPECT_STREQ(fmuTrialError(c_), "In B.x: T = 200 K exceeded its minimum");
  fmuTrialBegin(c_);
  fmu_logger("Warning: The following was detected at time: 13", 1, 1);
  fmu_logger("Warning: Failed to solve nonlinear system using Newton solver.", 1, 1);
  fmuTrialEnd(c_, 1);
  EXPECT_STREQ(fmuTrialError(c_), "Warning: Failed to solve nonlinear system using Newton solver.");
  // outside a trial evaluation an error stays an error
  gLines.clear();
  fmu_logger("  In B.w: failed", 1, 2);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].status, fmi2Error);
  fmuTrialClear(c_);
  EXPECT_STREQ(fmuTrialError(c_), "");
  gLines.clear();
  for (int i = 0; i < 5; ++i) util_bounded_logger(c_, fmi2Warning, kCategoryNone, "CVODE: h = %d.5e-12", i);
  EXPECT_EQ(gLines.size(), 3u);
  fmuCallEnd(c_);
  ASSERT_EQ(gLines.size(), 4u);
  EXPECT_EQ(gLines.back().text, "... 2 further messages of this kind left out: \"CVODE: h = 0.5e-12\"");
}

TEST_F(Logger, IntegratorFlagReports) {
  int bad = -1, good = 0;
  EXPECT_EQ(util_check_flag(&good, "CVode", 1, c_), 0);
  EXPECT_EQ(util_check_flag(&bad, "CVode", 1, c_), 1);
  EXPECT_EQ(util_check_flag(nullptr, "CVodeCreate", 0, c_), 1);
  EXPECT_EQ(util_check_flag(&good, "CVodeCreate", 0, c_), 0);
  EXPECT_EQ(util_check_flag(&bad, "x", 2, c_), 0);
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[0].text, "SUNDIALS_ERROR: CVode() failed with flag = CV_TOO_MUCH_WORK");
  EXPECT_EQ(gLines[0].category, "Sundials");
  EXPECT_EQ(gLines[1].text, "SUNDIALS_ERROR: CVodeCreate() failed - returned NULL pointer");
}

}  // namespace
