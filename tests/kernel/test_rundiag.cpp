// Run diagnostics of the standalone kernel: the step-size diagnostics and
// their files, the event log with the crossing diagnostics, the timers
// report, the nonlinear-solver summary, snapshots and the steady-state
// report.  Every case runs in a directory of its own.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "qin_runtime.h"
#include "quillrun.h"
#include "rundiag.h"

namespace {

// A file that can't be opened gives an empty list, so the cases assert the size before they index.
// Blank lines stay in the list as empty strings and count towards the sizes.
std::vector<std::string> readLines(const char* file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool exists(const char* file) { return access(file, F_OK) == 0; }

// Counts separators plus one, so an empty string has one field and trailing empty fields count.
// Quotes get no special treatment: a semicolon inside a quoted name would count too.
int fields(const std::string& line) {
  int n = 1;
  for (char c : line)
    if (c == ';') ++n;
  return n;
}

// The diagnostics write to fixed file names in the current directory, and flags and tables are
// global to the process. Each case therefore gets a fresh directory and starts with both flag
// words at zero and the diagnostics released.
class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    // mkdtemp replaces the six X in place, so they must end the string and dir must be a writable
    // array. The process number keeps parallel runs apart to the eye.
    snprintf(dir, sizeof dir, "/tmp/rundiag_%d_XXXXXX", (int)getpid());
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    qtest::clearSink();
    qtest::captureChannel();
    flags() = 0;
    getBasicIQuillrunStruct()[QIN_I_WORD13] = 0;
    errCountDeAllocate();
  }
  void TearDown() override {
    // The diagnostics are released first, while the directory still exists; then the files go and
    // the process steps back to its old directory.
    errCountDeAllocate();
    flags() = 0;
    // rmdir removes only an empty directory, so a report under a new file name has to be added to
    // this list. Removing a file that a case never wrote does no harm.
    for (const char* f : {"diagnostics.txt", "diagnostics_summary.txt", "eventlog.txt", "timers.txt"}) remove(f);
    EXPECT_EQ(chdir(home), 0);
    rmdir(dir);
  }
  // Returns a reference into the simulator's own integer array, so an assignment through it
  // switches the reports on or off directly.
  static int& flags() { return getBasicIQuillrunStruct()[QIN_I_FLAGS]; }
  // Names the first n components through the iteration-variable table.
  static void nameComponents(std::vector<const char*> names) {
    // Table and name list both start at 0 and have the same length, so every component gets a
    // name. The vector dies on return, but the literals it points to last as long as the program.
    QinErrCountCollectIterationNamesAndNominals(0, (int)names.size(), 0, (int)names.size(), names.data(), nullptr);
  }
  char home[512];
  char dir[64];
};

// ---- step-size and iteration diagnostics ----

TEST_F(Diagnostics, StepReportsOffWriteNoFile) {
  // Component 0 has an error of 2 against a norm of 1.2, enough to be counted if the flag were
  // set. The zero below therefore comes from the flag and not from small errors.
  errCountAllocate(3);
  const double w[3] = {1, 1, 1}, e[3] = {2, 0.5, 0.05};
  updateErrCount(4, 0, 3, w, e, 1, 1.0, 0.1, 1.2, 1.0);
  statisticsErrCount(0, 1.0);
  EXPECT_FALSE(exists("diagnostics.txt"));
  EXPECT_FALSE(exists("diagnostics_summary.txt"));
  EXPECT_EQ(qinRunDiagnostics()->errCount[0].limitStepsize, 0);
}

TEST_F(Diagnostics, WeightedErrorsAreCountedSortedAndWritten) {
  flags() = QIN_DIAG_STEP_SIZE;
  errCountAllocate(3);
  nameComponents({"a", "b", "c"});
  // the smaller error first: the sort puts b after a; divide off: e * w
  const double w[3] = {4, 1, 0.5}, e[3] = {0.5, 0.5, 0.1};
  // The products e * w are 2, 0.5 and 0.05. Against the norm 1.2 that is 166.7, 41.7 and 4.2
  // percent, so a and b pass the 10 percent mark and c does not.
  updateErrCount(3, 1, 3, w, e, 0, 0.5, 0.25, 1.2, 1.0);  // a rejected step counts too
  // The same errors with the rejected value 2 give a short line without error or components, and
  // the counts stay at those of the first call.
  updateErrCount(3, 2, 3, w, e, 0, 0.75, 0.125, 1.2, 1.0);
  const ErrCountEntry* c = qinRunDiagnostics()->errCount;
  const int expected[3][3] = {{1, 1, 1}, {0, 0, 1}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c[i].limitStepsize, expected[i][0]) << i;
    EXPECT_EQ(c[i].dominateError, expected[i][1]) << i;
    EXPECT_EQ(c[i].exceeds10, expected[i][2]) << i;
  }
  // The file is still open for writing here. Without the flush its last lines could sit in the
  // stream's buffer and the second reader would miss them.
  fflush(qinRunDiagnostics()->diagnosticsFile);
  const std::vector<std::string> lines = readLines("diagnostics.txt");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Time;Step size;Order;Rejected;Error;Component;Number;% of error;Limits stepsize");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "0.5;0.25;3;1;1.2;\"a\";1;166.6666666666667;1");
  EXPECT_EQ(lines[3], ";;;;;\"b\";2;41.6667;0");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "0.75;0.125;3;2");
  EXPECT_EQ(fields(lines[2]), fields(lines[0]));

  // A first argument of 0 shows as 1 in the terminated column and -1 shows as -1. Component c has
  // no counts at all and gets no row, which leaves four lines with header and closing row.
  statisticsErrCount(0, 2.0);
  const std::vector<std::string> summary = readLines("diagnostics_summary.txt");
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[0],
            "Component;Number;Limit stepsize;Dominate error;Exceeds 10% of error;Simulation time;Simulation "
            "terminated;Start time");
  EXPECT_EQ(summary[1], "\"a\";1;1;1;1");
  EXPECT_EQ(summary[2], "\"b\";2;0;0;1");
  EXPECT_EQ(summary[3], ";;;;;2;1;0");
  EXPECT_EQ(fields(summary[3]), fields(summary[0]));
  EXPECT_TRUE(qtest::sinkHas("  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)"));
  EXPECT_TRUE(qtest::sinkHas("  1 1 1 a (#  1) "));
  EXPECT_TRUE(qtest::sinkHas("  0 0 1 b (#  2) "));
  statisticsErrCount(-1, 3.0);
  EXPECT_EQ(readLines("diagnostics_summary.txt").back(), ";;;;;3;-1;0");
}

TEST_F(Diagnostics, TableWidthsFollowTheLargestCounts) {
  flags() = QIN_DIAG_STEP_SIZE;
  errCountAllocate(2);
  nameComponents({"x", "y"});
  const double w[2] = {1, 1}, e[2] = {2, 0.01};
  // Each call gives x 2 / 1.5 = 133 percent and y under 1 percent. After twelve calls the counts
  // of x have two digits, and y, never counted, is missing from the table.
  for (int k = 0; k < 12; ++k) updateErrCount(1, 0, 2, w, e, 1, k, 0.1, 1.5, 1.0);
  statisticsErrCount(0, 12.0);
  EXPECT_TRUE(qtest::sinkHas("  12 12 12 x (#  1) "));
  EXPECT_FALSE(qtest::sinkHas("(#  2)"));
  // The reset clears the counts but keeps the table, which is read again right after.
  resetErrCount();
  EXPECT_EQ(qinRunDiagnostics()->errCount[0].exceeds10, 0);
}

TEST_F(Diagnostics, NoSignificantComponentOrZeroNormWritesTheShortLine) {
  flags() = QIN_DIAG_STEP_SIZE;
  errCountAllocate(2);
  const double w[2] = {1, 1}, small[2] = {0.01, 0.02}, big[2] = {3, 0};
  // The larger error is 0.02 against a norm of 1.0, or 2 percent. No component reaches 10 percent,
  // so the line ends after the error column.
  updateErrCount(2, 0, 2, w, small, 1, 1, 0.5, 1.0, 1.0);
  // A zero norm leaves no percentage to form, so the line stays short although component 0 has an
  // error of 3.
  updateErrCount(2, 0, 2, w, big, 1, 2, 0.5, 0.0, 1.0);
  // more components than the table holds: only the header
  updateErrCount(2, 0, 5, w, big, 1, 3, 0.5, 1.0, 1.0);
  fflush(qinRunDiagnostics()->diagnosticsFile);
  const std::vector<std::string> lines = readLines("diagnostics.txt");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "1;0.5;2;0;1");
  EXPECT_EQ(lines[4], "2;0.5;2;0;0");
  // Component 0 leads only in the call with errors 3 and 0; in the first call component 1 is ahead
  // with 0.02 against 0.01.
  EXPECT_EQ(qinRunDiagnostics()->errCount[0].dominateError, 1);
}

TEST_F(Diagnostics, IterationVariableNamesAndTheirBounds) {
  errCountAllocate(4);
  // Before any names are collected the start index is -1, which marks the table as not yet set up.
  EXPECT_EQ(qinRunDiagnostics()->firstIteration, -1);
  const char* names[3] = {"v1", "v2", "v3"};
  const double nominals[3] = {2, 3, 4};
  // two of the three lie outside the table of two entries from 10 on: ignored
  QinErrCountCollectIterationNamesAndNominals(10, 2, 11, 3, names, nominals);
  EXPECT_STREQ(getXnameiWithDAEVars(11), "v1");
  // The nominals are indexed from the start of the table, so component 11 in a table that starts
  // at 10 is entry 1.
  EXPECT_EQ(qinRunDiagnostics()->iterationNominals[1], 2.0);
  // An entry inside the table that has no name yet falls back to this general text.
  EXPECT_STREQ(getXnameiWithDAEVars(10), "Iteration variable");
  // The list now starts one below the table: v1 would belong to 9 and is dropped, while v2 fills
  // the gap at 10. Names and table are matched by absolute index, not by position in the list.
  QinErrCountCollectIterationNamesAndNominals(10, 2, 9, 2, names, nominals);  // v2 goes to 10
  EXPECT_STREQ(getXnameiWithDAEVars(10), "v2");
  QinErrCountCollectIterationNamesAndNominals(10, 2, 10, 1, names + 2, nominals);  // full: kept
  EXPECT_STREQ(getXnameiWithDAEVars(10), "v2");
}

TEST_F(Diagnostics, DaeJumpNamesTheOneVariableThatJumped) {
  errCountAllocate(6);
  const char* names[4] = {"i1", "i2", "i3", "i4"};
  // Components 2 to 5 are the iteration variables; 0 and 1 lie before the table.
  QinErrCountCollectIterationNamesAndNominals(2, 4, 2, 4, names, nullptr);
  const double w[6] = {1, 1, 1, 1, 1, 1};
  const double delta[6] = {1e-8, -1e-9, 5e-5, 1.0, -2e-5, 0};
  struct Case {
    double norm;
    bool named;
  } cases[] = {{0.5, true}, {0.9, false}};
  for (const Case& c : cases) {
    qtest::clearSink();
    // The largest change is 1.0 for i2, so the limits are 0.01 and 0.0001. The others, 5e-5 at
    // most, lie below the lower limit and i2 stands alone above the upper one. With the same
    // changes, a norm of 0.9 is too large for the message and 0.5 is not.
    QinErrCountDAEIterationVariableJump(6, w, delta, 1, 1.5, c.norm);
    EXPECT_EQ(qtest::sinkHas("Corrector could not converge at time = 1.5. There is a group"), c.named) << c.norm;
    EXPECT_EQ(qtest::sinkCount("i2"), c.named ? 1 : 0);
    EXPECT_EQ(qtest::sinkCount("i1") + qtest::sinkCount("i3") + qtest::sinkCount("i4"), 0);
  }
  // no clear group: one variable between e/10000 and e/100
  const double unclear[6] = {1e-8, 0, 1e-3, 1.0, 0, 0};
  qtest::clearSink();
  // The norm is well below the 0.5 that gave a message before, so the silence comes from the
  // change of 1e-3 between the two limits.
  QinErrCountDAEIterationVariableJump(6, w, unclear, 1, 1.5, 0.1);
  EXPECT_FALSE(qtest::sinkHas("Corrector"));
}

TEST_F(Diagnostics, AllocationCyclesAndTheVelmarVariant) {
  flags() = QIN_DIAG_STEP_SIZE | QIN_DIAG_LOG_EVENTS_SIM;
  for (int k = 0; k < 3; ++k) {
    // A request for 0 components still makes a table of one entry, so code that reads entry 0 has
    // something to read.
    errCountAllocate(k);
    EXPECT_EQ(qinRunDiagnostics()->errCountSize, k > 0 ? k : 1);
    QinLogEvents(-3, 0, nullptr, 1, 0.0, 0.0);
    QinCollectCrossingExpressions(1, "x > 0", "x");
    // A positive size replaces the counter table, although one is already there, and leaves the
    // event log open. A negative size also resets the event log and the crossing data.
    errCountAllocateVelmar(4);
    EXPECT_EQ(qinRunDiagnostics()->errCountSize, 4);
    EXPECT_EQ(qinRunDiagnostics()->eventHeader, 1);  // the event log stays
    errCountAllocateVelmar(-1);
    EXPECT_EQ(qinRunDiagnostics()->eventHeader, 0);
    EXPECT_EQ(qinRunDiagnostics()->eventStream, nullptr);
    EXPECT_EQ(GetDiagnosticsUtilities()->nScaleUpdates, -1);
    EXPECT_EQ(GetDiagnosticsUtilities()->eventTolerance, 1e-10);
    errCountDeAllocate();
    // After the release the simulator's pointer is null again, so the next round of the loop
    // starts from nothing.
    EXPECT_EQ(quillrunCurrentSimulator()->diagnostics, nullptr);
  }
}

// ---- event log and crossing diagnostics ----

TEST_F(Diagnostics, TimeEventInIterationOne) {
  flags() = QIN_DIAG_LOG_EVENTS_SIM;
  errCountAllocate(1);
  // The first argument selects the action: a positive number starts that event iteration, -1 logs
  // a detail and -2 writes the summary. The order matters, since details carry the current
  // iteration and the summary sets it back to 0.
  QinLogEvents(1, 0, nullptr, 0, 2.0, 0.0);
  QinLogEvents(-1, 1, nullptr, 7, 2.0, 0.0);
  QinLogEvents(-2, 1, nullptr, 0, 2.0, 0.0);
  fflush(qinRunDiagnostics()->eventStream);
  const std::vector<std::string> lines = readLines("eventlog.txt");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(fields(lines[0]), 10);
  EXPECT_EQ(fields(lines[1]), 12);
  EXPECT_EQ(lines[3], "1;1;Time event;");
  EXPECT_EQ(lines[4], ";;;;2;1;0");
  // Summary lines leave the four detail columns empty and go on with time, event value and failure
  // mark. Descriptions start in the eighth column.
  EXPECT_EQ(lines[5], ";;;;;;;Time event;");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(qinRunDiagnostics()->eventIteration, 0);
}

TEST_F(Diagnostics, DetailLinesByKind) {
  flags() = QIN_DIAG_LOG_EVENTS_SIM;
  errCountAllocate(1);
  struct Case {
    int value, kind;
    const char* text;
    double x;
    const char* line;
  } cases[] = {
      {1, 1, "sample(0,\n1)", 0, "2;1;sample(0,1);"},
      {1, 0, nullptr, 2.5, "2;1;time >= 2.5;"},
      {1, -1, nullptr, 0.1, "2;1;time < 0.1;"},
      {2, 0, nullptr, 0, "2;2;Input time event;"},
      {4, 2, "y", 0.25, "2;4;y;0.25"},
      {4, 3, "a == b", 0, "2;4;a == b; == 0"},
      {4, 4, "x > 0", 0, "2;4;x > 0; > 0"},
      {4, 5, "z < 1", 0, "2;4;z < 1; < 0"},
      {4, 0, "b", 0, "2;4;b;false"},
      {4, 1, "b", 0, "2;4;b;true"},
      {8, 0, "selected", 0, ";8;State select;selected"},
  };
  QinLogEvents(2, 0, nullptr, 0, 0, 0);
  for (const Case& c : cases) QinLogEvents(-1, c.value, c.text, c.kind, 1.0, c.x);
  // Both calls leave no line but do count: 11 cases and these two make the 13 checked below.
  QinLogEvents(-1, 4, nullptr, 4, 1.0, 0);  // nothing without text
  QinLogEvents(-1, 3, "other", 4, 1.0, 0);  // unknown value: nothing
  EXPECT_EQ(GetDiagnosticsUtilities()->detailCount, 13);
  fflush(qinRunDiagnostics()->eventStream);
  const std::vector<std::string> lines = readLines("eventlog.txt");
  ASSERT_EQ(lines.size(), 3u + sizeof cases / sizeof cases[0]);
  // rfind with position 0 tests whether the line starts with the text; anything after that prefix
  // is left open.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(lines[3 + i].rfind(cases[i].line, 0), 0u) << lines[3 + i];
}

TEST_F(Diagnostics, RelationTriggerAndApproachWarning) {
  flags() = QIN_DIAG_LOG_EVENTS_SIM;
  errCountAllocate(1);
  // This has to come before the texts are collected, because their numbers are checked against it.
  GetDiagnosticsUtilities()->nRelation = 2;  // two relations in place of the model's
  QinCollectCrossingExpressions(1, "x >\n 0", "x");
  QinCollectCrossingExpressions(2, "y < 1", "1 - y");
  QinCollectCrossingExpressions(0, "bad", "bad");  // outside 1..nRelation: ignored
  QinCollectCrossingExpressions(9, "bad", "bad");
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  EXPECT_EQ(u->nText, 2);
  EXPECT_STREQ(u->exprText[0], "x > 0");
  const double g0[4] = {1, 1, 1, 1};
  // There are two crossing functions for each relation: entries 0 and 1 belong to relation 1,
  // entries 2 and 3 to relation 2. That is why 2 relations need 4 values here.
  ASSERT_EQ(QINBifurcationInitializeScales(4, g0, 0.0), 1);
  u->approachFlag[0] = -1;  // relation 1 triggered
  u->approachFlag[3] = 1;   // relation 2 approaching
  u->approachValue[3] = 0.125;
  u->approaching = 1;
  QinLogEvents(-1, 4, "x > 0", 4, 1.0, 0);
  QinLogEvents(-2, 8, nullptr, 0, 1.0, 0.0);
  // a step event alone: "Not supported" in place of the warnings
  fflush(qinRunDiagnostics()->eventStream);
  std::vector<std::string> lines = readLines("eventlog.txt");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "0;4;x > 0; > 0");
  EXPECT_EQ(lines[4], ";;;;1;8;0");
  EXPECT_EQ(lines[5], ";;;;;;;Step event;;Not supported;;");
  EXPECT_EQ(lines[6], ";;;;;;;x > 0;x");
  // The summary clears the trigger flags, so a relation is not reported again at the next event.
  EXPECT_EQ(u->approachFlag[0], 0);

  // Flag and switch are set again after the first summary, but the value 0.125 is not: it is still
  // there from before and appears in the warning.
  u->approachFlag[3] = 1;
  u->approaching = 1;
  u->timeEventDistance = 0.5;
  QinLogEvents(-1, 2, nullptr, 0, 2.0, 0);
  QinLogEvents(-2, 2, nullptr, 0, 2.0, 0.0);
  fflush(qinRunDiagnostics()->eventStream);
  lines = readLines("eventlog.txt");
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[9], ";;;;2;2;0");
  EXPECT_EQ(lines[10], ";;;;;;;Input time event;;Time event;;0.5");
  EXPECT_EQ(lines[11], ";;;;;;;;;y < 1;1 - y;0.125");
  EXPECT_EQ(fields(lines[11]), 12);
}

TEST_F(Diagnostics, MinorEventOnlySummaryWritesNothingButResets) {
  flags() = QIN_DIAG_LOG_EVENTS_SIM;
  errCountAllocate(1);
  QinLogEvents(3, 0, nullptr, 0, 0, 0);
  // This marks a minor event. The next summary then writes nothing, but still ends the iteration
  // and clears the mark.
  QinLogEvents(-6, 0, nullptr, 0, 1.0, 0);
  QinLogEvents(-2, 1, nullptr, 0, 1.0, 0);
  EXPECT_EQ(qinRunDiagnostics()->eventIteration, 0);
  EXPECT_EQ(GetDiagnosticsUtilities()->minorEvent, 0);
  // a failed iteration marks the next summary and the termination
  QinLogEvents(-5, 0, nullptr, 0, 1.5, 0);
  QinLogEvents(-1, 2, nullptr, 0, 1.5, 0);
  QinLogEvents(-2, 2, nullptr, 0, 1.5, 0);
  QinLogEvents(-5, 1, nullptr, 0, 2.5, 0);
  // The same action with kind 0 reports initialization as off; kind 1 gives the plain text. The
  // failure column is 0 again, so the earlier failures don't carry over.
  QinLogEvents(-3, 0, nullptr, 0, 3.0, 0);
  fflush(qinRunDiagnostics()->eventStream);
  const std::vector<std::string> lines = readLines("eventlog.txt");
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "0;2;Input time event;");
  EXPECT_EQ(lines[4], ";;;;1.5;2;1");
  EXPECT_EQ(lines[7], ";;;;2.5;Termination;1");
  EXPECT_EQ(lines[9], ";;;;3;Initialization (off);0");
}

TEST_F(Diagnostics, LoggingOfInitializationOnlyCollectsNoTexts) {
  flags() = QIN_DIAG_LOG_EVENTS_INIT;
  errCountAllocate(1);
  QinCollectCrossingExpressions(1, "x > 0", "x");
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  EXPECT_EQ(u->nText, 0);
  const double g0[2] = {1, 1};
  ASSERT_EQ(QINBifurcationInitializeScales(2, g0, 0.0), 1);
  // The relation has triggered but no text was collected for it, so the report must use a
  // placeholder in both columns and not read an empty entry.
  u->approachFlag[1] = -1;
  QinLogEvents(-3, 0, nullptr, 1, 0.0, 0);
  fflush(qinRunDiagnostics()->eventStream);
  const std::vector<std::string> lines = readLines("eventlog.txt");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], ";;;;0;Initialization;0");
  EXPECT_EQ(lines[4], ";;;;;;;Not available;Not available");
}

TEST_F(Diagnostics, FixedStepCrossingApproachesZero) {
  SimulatorState& s = *quillrunCurrentSimulator();
  // The simulator state outlives the case and the fixture does not restore it, so the four values
  // are saved here and put back at the end.
  const double start = s.startTime, stop = s.stopTime, inc = s.increment;
  const int alg = s.algorithm;
  s.startTime = 0, s.stopTime = 10, s.increment = 1, s.algorithm = 11;
  flags() = QIN_DIAG_LOG_EVENTS_SIM;
  errCountAllocate(1);
  // function 0 falls fast, function 1 slowly, function 2 is a root
  const double g1[3] = {1.0, 1.0, 1.0}, g2[3] = {0.05, 0.9, 0.0};
  ASSERT_EQ(QINBifurcationInitializeScales(3, g1, 0.0), 1);
  // The second call returns 0 because the scales already exist.
  EXPECT_EQ(QINBifurcationInitializeScales(3, g1, 0.0), 0);
  QINBifurcationJRoot(2, 3);
  // Each function is extended in a straight line from its values at times 0 and 1. With a window
  // of 0.25 a zero before 1.25 counts as near: function 0 gets there at about 1.05, function 1
  // only at 10. Function 2 was marked as a root and is flagged -1, triggered.
  EXPECT_EQ(QINBifurcationIsApproaching(3, g1, g2, nullptr, nullptr, 0.0, 1.0), 1);
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  EXPECT_EQ(u->window, 0.25);
  EXPECT_EQ(u->approachFlag[0], 1);
  EXPECT_EQ(u->approachValue[0], 0.05);
  EXPECT_EQ(u->approachFlag[1], 0);
  EXPECT_EQ(u->approachFlag[2], -1);
  // the extrapolated zeros, by hand
  const double t0 = 1 - (1 - 0) * 0.05 / (0.05 - 1), t1 = 1 - (1 - 0) * 0.9 / (0.9 - 1);
  EXPECT_NEAR(t0, 1.0526, 1e-4);
  EXPECT_LT(t0, 1.25);
  EXPECT_GT(t1, 1.25);
  QINBifurcationJRoot(-1, 3);
  EXPECT_EQ(u->rootMark[2], 0);
  QINBifurcationUpdateScales(3, g2, 1.0);
  // The scale is the mean of the two samples, (1 + 0.05) / 2 = 0.525.
  EXPECT_DOUBLE_EQ(u->scale[0], 0.525);
  EXPECT_EQ(u->nScaleUpdates, 2);
  EXPECT_EQ(u->lastScaleTime, 1.0);
  s.startTime = start, s.stopTime = stop, s.increment = inc, s.algorithm = alg;
}

TEST_F(Diagnostics, TimeEventsAheadAndTheSetupValues) {
  errCountAllocate(1);
  QinEventHorizon h = {1, {5.0, 5.2}, 1, 9.0};
  qinSetEventHorizon(&h);
  SimulatorState& s = *quillrunCurrentSimulator();
  const double start = s.startTime, stop = s.stopTime, inc = s.increment;
  s.startTime = 0, s.stopTime = 1000, s.increment = 0.1;  // window 0.025 * 50
  EXPECT_EQ(QINBifurcationIsApproachingTime(nullptr, 4.0), 1);
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  EXPECT_DOUBLE_EQ(u->window, 1.25);
  // At time 4 the distance is 1.1, which fits the middle of 5.0 and 5.2, and lies inside the
  // window of 1.25. The input event at 9 is 5 away, so its distance stays at -1.
  EXPECT_DOUBLE_EQ(u->timeEventDistance, 1.1);
  EXPECT_EQ(u->inputEventDistance, -1);
  // The mark is cleared by hand so that the next result does not rest on the one before.
  u->approaching = 0;
  EXPECT_EQ(QINBifurcationIsApproachingTime(nullptr, 8.5), 1);
  EXPECT_DOUBLE_EQ(u->inputEventDistance, 0.5);
  initialize_crossing_scales();
  u->approaching = 0;
  // A run from 0 to 4 now gives a window of 0.1. The candidate at 3.0 is 0.5 ahead and too far,
  // the one at 2.55 is 0.05 ahead and counts.
  QINBifurcationSetupSimulation(1, 0.0, 0.0, 4.0, 0.0);
  double next = 3.0;
  EXPECT_EQ(QINBifurcationIsApproachingTime(&next, 2.5), 0);  // beyond the window of 0.1
  EXPECT_DOUBLE_EQ(u->window, 0.1);
  next = 2.55;
  EXPECT_EQ(QINBifurcationIsApproachingTime(&next, 2.5), 1);
  EXPECT_NEAR(u->timeEventDistance, 0.05, 1e-12);
  s.startTime = start, s.stopTime = stop, s.increment = inc;
}

TEST_F(Diagnostics, CounterMaximaLogASummary) {
  flags() = QIN_DIAG_LOG_EVENTS_SIM;
  errCountAllocate(1);
  QinUpdateEventDiagnosticsVelmarDSRes(1, 0, 2, 4.0);
  // A summary is logged only for counters that exceed their maximum so far. Here 1 and 2 repeat
  // the old values and only the second rises from 0 to 3, which gives the event value 4.
  QinUpdateEventDiagnosticsVelmarDSRes(1, 3, 2, 5.0);
  fflush(qinRunDiagnostics()->eventStream);
  const std::vector<std::string> lines = readLines("eventlog.txt");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3], ";;;;4;9;0");  // 1 + 8: the first and third maxima raised
  EXPECT_EQ(lines[4], ";;;;;;;Step event;");
  EXPECT_EQ(lines[5], ";;;;;;;Time event;");
  EXPECT_EQ(lines[7], ";;;;5;4;0");
}

// ---- timers report ----

std::vector<QinTimerEntry> gTimers;
// Null entries ask only for the number of timers. The return value is the full number even if
// fewer fit, so a caller can size its array first and then fetch.
int suppliedTimers(QinTimerEntry* entries, int capacity, int* generated) {
  if (generated) *generated = 1;
  const int n = (int)gTimers.size();
  for (int i = 0; entries && i < n && i < capacity; ++i) entries[i] = gTimers[i];
  return n;
}

TEST_F(Diagnostics, TimersReportSubtractsTheOverhead) {
  errCountAllocate(1);
  qinSetTimerSource(suppliedTimers);
  gTimers = {
      {0, 10, 4e-6, 2e-6, 3e-5, "blockA", 0}, {2, 4, 9e-6, 5e-6, 2.8e-5, "blockB", 0},
      {0, 3, 8e-6, 6e-6, 2e-5, "a.f(x)", 1},  {0, 2, 9e-6, 7e-6, 1.6e-5, "a.f(x)", 1},
      {0, 1, 5e-6, 5e-6, 5e-6, "a.g", 1},     {0, 5, 3e-6, 3e-6, 1.5e-5, "b_fmu.h", 1},
      {0, 0, 0, 0, 0, "unused", 0},
  };
  // The overhead is 2 us a call, equal to blockA's minimum. For blockA, 30 us less 10 * 2 us
  // leaves 10 us, a mean of 1 and a range of 0 to 2. The total of 5e-05 covers all 25 calls,
  // including the 4 of blockB.
  QinPrintQuillonTimers(3, 1, 2.5);
  const std::vector<std::string> lines = readLines("timers.txt");
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0].rfind("Profiling information for the blocks.;At time:;2.5;Finished:;1;Timer printing:;", 0), 0u);
  EXPECT_EQ(lines[1], "Estimated overhead;Per call [us]:;2;Total: [s];5e-05");
  EXPECT_EQ(lines[3], "Name of block;Block;Total CPU [s];Mean [us];Min [us];Max [us];Called");
  EXPECT_EQ(lines[4], "blockA;0;1e-05;1;0;2;10");
  EXPECT_EQ(lines[5], "blockB;1;2.8e-05;7;5;9;4");  // kind 2 unchanged
  // After the overhead the two entries have 14 and 12 us, together 26 us over 5 calls, or 5.2
  // each. Minimum and maximum are taken over both: 4 and 7.
  EXPECT_EQ(lines[6], "a.f;;2.6e-05;5.2;4;7;5");    // the two entries of a.f merged
  EXPECT_EQ(lines[7], "a.g;;3e-06;3;3;3;1");
  EXPECT_EQ(lines[8], "b_fmu.h;;5e-06;1;1;1;5");
  EXPECT_EQ(lines[9].rfind("Profiling information for function calls and FMUs.;At time:;2.5", 0), 0u);
  // Names are split at the points into a tree, and a parent sums its children: 26 + 3 = 29 us over
  // 6 calls gives 4.83333. Children are indented by one blank.
  EXPECT_EQ(lines[11], "a;;2.9e-05;4.83333;3;7;6");
  EXPECT_EQ(lines[12], " f;;2.6e-05;5.2;4;7;5");
  EXPECT_EQ(lines[13], " g;;3e-06;3;3;3;1");
  EXPECT_EQ(lines[14], "b_fmu;;5e-06;1;1;1;5");
  EXPECT_EQ(lines[15], " h;;5e-06;1;1;1;5");
  for (int i : {4, 5, 6}) EXPECT_EQ(fields(lines[i]), fields(lines[3]));
  EXPECT_TRUE(qtest::sinkHas("Estimated overhead per call        2.00[us] total        0.000[s]"));
  EXPECT_TRUE(qtest::sinkHas("Fnc[1] (a)"));
  // Function and FMU nodes are numbered separately, so both start at 1.
  EXPECT_TRUE(qtest::sinkHas("FMU[1] (b_fmu)"));
  EXPECT_TRUE(qtest::sinkHas(" Fnc[1] (...f)"));
  EXPECT_TRUE(qtest::sinkHas(" FMU[1] (...h)"));
  EXPECT_EQ(qtest::sinkCount("(...f)"), 1);
  // The source is global, so it is taken out again before the next case can call it.
  qinSetTimerSource(nullptr);
}

TEST_F(Diagnostics, ShortNamesAndRecreatedNames) {
  char a[] = "pkg", b[] = "sub", c[] = "leaf";
  char* parts[3] = {a, b, c};
  int path0[3] = {0, 0, 0};
  char own[] = "Fnc[2] (...leaf)";
  // Both nodes have the same path, but only the first has a short name. The second has to find it
  // through that path.
  FunctionTimerNode nodes[2] = {{0, nullptr, 2, parts, -1, 2, path0, own, -1},
                                {1, nullptr, 2, parts, -1, 2, path0, nullptr, -1}};
  char buffer[QIN_TIMER_NAME_CAPACITY];
  // The result is the length written: 16 characters of name and one blank make 17, and two blanks
  // make 18 below.
  EXPECT_EQ(GetFunctionTimerShortName(nodes, 0, 0, buffer), 17);
  EXPECT_STREQ(buffer, " Fnc[2] (...leaf)");
  EXPECT_EQ(GetFunctionTimerShortName(nodes, 1, 2, buffer), 18);
  EXPECT_STREQ(buffer, "  Fnc[2] (...leaf)");
  nodes[0].shortName = nullptr;
  // With the first name gone no node on this path has one, and -1 reports that.
  EXPECT_EQ(GetFunctionTimerShortName(nodes, 1, 0, buffer), -1);
  EXPECT_EQ(FunctionTimerRecreateName(&nodes[0], 3, buffer), 1);
  EXPECT_STREQ(buffer, "   pkg.sub.leaf");
  EXPECT_EQ(FunctionTimerRecreateName(nullptr, 0, buffer), 0);
}

TEST_F(Diagnostics, ConcealedTimersAndPeriodicPacing) {
  errCountAllocate(1);
  qinSetTimerSource(suppliedTimers);
  gTimers = {{0, 2, 1e-6, 1e-6, 2e-6, "q.ConcealedExpression1", 1}, {0, 1, 1e-6, 1e-6, 1e-6, "r.s", 1}};
  QinPrintQuillonTimers(2, 0, 1.0);
  const std::vector<std::string> lines = readLines("timers.txt");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Some function timers were concealed. Showing the remaining timers.");
  EXPECT_EQ(lines[3], "Name of function;;Total CPU [s];Mean [us];Min [us];Max [us];Called");
  // The only other timer is r.s with one call of 1 us, which is also the overhead, so zero time is
  // left while the call count stays.
  EXPECT_EQ(lines[4], "r;;0;0;0;0;1");
  EXPECT_EQ(lines.size(), 6u);
  remove("timers.txt");
  // periodic: nine requests write nothing, the tenth only after a second
  for (int k = 0; k < 9; ++k) QinPrintQuillonTimers(6, 0, 1.0);
  EXPECT_FALSE(exists("timers.txt"));
  // The clock is in microseconds, so 2e6 stands for two seconds. Moving the start back avoids a
  // real wait in the test.
  GetDiagnosticsUtilities()->timerClock -= 2e6;  // started two seconds earlier
  QinPrintQuillonTimers(6, 0, 1.0);
  EXPECT_TRUE(exists("timers.txt"));
  remove("timers.txt");
  for (int k = 0; k < 10; ++k) QinPrintQuillonTimers(6, 0, 1.0);  // within the second
  EXPECT_FALSE(exists("timers.txt"));
  qinSetTimerSource(nullptr);
  // the model's own timers: none generated, nothing written
  QinPrintQuillonTimers(3, 1, 1.0);
  EXPECT_FALSE(exists("timers.txt"));
}

// ---- nonlinear-solver summary ----

int gResidues[3] = {10, 123456789, 4}, gJacobians[3] = {-3, 2, 0}, gCalls[3] = {5, 6, 7};
void suppliedStatistics(int* n, int** r, int** j, int** c, int* timers) {
  *n = 3, *r = gResidues, *j = gJacobians, *c = gCalls, *timers = 0;
}

TEST_F(Diagnostics, NonlinearSolverSummary) {
  errCountAllocate(1);
  qinSetSolverStatisticsSource(suppliedStatistics);
  QinDsResCollectNonlinearEquationTags(3, 1, "Tag: pipe.loop");
  // With the flag off the tag table is not even created.
  EXPECT_EQ(qinRunDiagnostics()->tags, nullptr);  // flag off
  flags() = QIN_DIAG_NONLINEAR_TAGS;
  QinDsResCollectNonlinearEquationTags(3, 1, "Tag: pipe.loop");
  QinDsResCollectNonlinearEquationTags(3, 1, "again");  // filled once
  // The first accepted call fixed the number of systems at 3, so a call with another number is
  // ignored, as is system 4 of 3 below.
  QinDsResCollectNonlinearEquationTags(4, 2, "other count");
  QinDsResCollectNonlinearEquationTags(3, 4, "outside");
  QinDsResCollectNonlinearEquationTags(3, 2, "hx");
  QinPrintNonlinearSolverSummary();
  EXPECT_TRUE(qtest::sinkHas("Nonlinear solver summary, accumulated amounts:"));
  EXPECT_TRUE(qtest::sinkHas(" Tag      , Calls,  Residues, Iterations, Jacobians"));
  // A negative Jacobian count is not shown as such: the column gets 0, and the iterations are 10 -
  // 3 = 7. A positive count, as for hx, leaves the iterations equal to the residues.
  EXPECT_TRUE(qtest::sinkHas(" pipe.loop:     5,        10,          7,         0"));
  EXPECT_TRUE(qtest::sinkHas(" hx       :     6, 123456789,  123456789,         2"));
  EXPECT_TRUE(qtest::sinkHas("To also log used CPU-times enable Advanced.GenerateBlockTimers."));
  qtest::clearSink();
  gCalls[0] = 5;
  qinSetSolverStatisticsSource(
      [](int* n, int** r, int** j, int** c, int* t) { *n = 2, *r = gResidues, *j = gJacobians, *c = gCalls, *t = 0; });
  // The tags were collected for 3 systems and the source now reports 2, so the two can't be
  // matched and no summary is printed.
  QinPrintNonlinearSolverSummary();  // another number of systems: nothing
  EXPECT_FALSE(qtest::sinkHas("Nonlinear solver summary"));
  qinSetSolverStatisticsSource(nullptr);
}

// ---- snapshots and steady-state report ----

TEST_F(Diagnostics, SnapshotAnnouncementsAndNames) {
  errCountAllocate(1);
  // the test model's snapshot interval is 0: no announcement
  QINInitializeResultSnapshots(1, nullptr, 0.1, 0.0);
  EXPECT_FALSE(qtest::sinkHas("Generating"));
  char name[100];
  EXPECT_EQ(QINShouldWriteResultSnapshot(name, sizeof name, nullptr, 0.5, 1.0), 0);
  // This word requests a single snapshot. A call that is turned down leaves it set, and the call
  // that grants the snapshot clears it, so one request gives one file.
  getBasicIQuillrunStruct()[QIN_I_WORD13] = 1;
  EXPECT_EQ(QINShouldWriteResultSnapshot(name, 99, nullptr, 0.5, 1.0), 0);  // small buffer: unchanged
  EXPECT_EQ(getBasicIQuillrunStruct()[QIN_I_WORD13], 1);
  EXPECT_EQ(QINShouldWriteResultSnapshot(name, sizeof name, nullptr, 1.0, 1.0), 0);  // at the end time
  EXPECT_EQ(QINShouldWriteResultSnapshot(name, sizeof name, nullptr, 0.5, 1.0), 1);
  EXPECT_STREQ(name, "dsfinal.txt");
  EXPECT_EQ(getBasicIQuillrunStruct()[QIN_I_WORD13], 0);
  EXPECT_TRUE(qtest::sinkHas("... \"dsfinal.txt\" creating (snapshot at time t = 0.5)"));
  EXPECT_EQ(QINShouldWriteResultSnapshot(name, sizeof name, nullptr, 0.6, 1.0), 0);

  // the periodic case with the interval set by hand
  struct Case {
    const char* base;
    double t;
    const char* name;  // time stamps on (flag 3 of the test model)
  } cases[] = {
      {"dsfinal.txt", 10, "dsfinal_10.txt"},
      {"snap", 11, "snap"},
      {"dir.v1/run.state", 12, "dir.v1/run_12.state"},
  };
  const bool stamped = GetAdditionalFlags(3) != 0;
  qinRunDiagnostics()->snapshotInterval = 1.0;
  qinRunDiagnostics()->lastSnapshotTime = 9.0;
  for (const Case& c : cases) {
    // The last snapshot was at 9 with an interval of 1, so 10, 11 and 12 are each due. The time
    // goes in before the last point, which keeps the point in dir.v1 untouched; a name without a
    // point stays as it is.
    ASSERT_EQ(QINShouldWriteResultSnapshot(name, sizeof name, c.base, c.t, 20.0), 1) << c.base;
    EXPECT_STREQ(name, stamped ? c.name : c.base);
  }
  EXPECT_EQ(qinRunDiagnostics()->lastSnapshotTime, 12.0);
  std::string longBase(80, 'x');
  longBase += ".txt";
  ASSERT_EQ(QINShouldWriteResultSnapshot(name, sizeof name, longBase.c_str(), 13.5, 20.0), 1);
  EXPECT_EQ(std::string(name), longBase);  // the point lies beyond 70 characters
  // The end time is excluded here too, although 6.5 have passed since the last snapshot and the
  // interval is 1.
  EXPECT_EQ(QINShouldWriteResultSnapshot(name, sizeof name, nullptr, 20.0, 20.0), 0);
}

TEST_F(Diagnostics, SteadyStateReportWidths) {
  errCountAllocate(3);
  nameComponents({"x", "velocity.of.a.long.name", "z"});
  RegisterNonZeroSteadyStateDerivative(0, 3, 1.5, 0.25);
  RegisterNonZeroSteadyStateDerivative(5, 3, 9, 9);  // outside: ignored
  PrintNonZeroSteadyStateDerivatives(3, 0);
  EXPECT_TRUE(qtest::sinkHas("The following states have non-zero derivatives, preventing a steady-state result:"));
  EXPECT_TRUE(qtest::sinkHas(" State, State value, Derivative value"));
  EXPECT_TRUE(qtest::sinkHas(" x    :         1.5,             0.25"));
  EXPECT_FALSE(qtest::sinkHas("Consider enabling"));
  qtest::clearSink();
  // The very long name and the value in exponent form are wider than the headings, so both columns
  // must grow. The entry for x registered earlier is still there and is aligned to the new widths.
  RegisterNonZeroSteadyStateDerivative(1, 3, -1.2345678e-200, 3e100);
  // The second argument switches on the closing advice, which was absent in the first report.
  PrintNonZeroSteadyStateDerivatives(3, 1);
  EXPECT_TRUE(qtest::sinkHas(" State                  ,   State value, Derivative value"));
  EXPECT_TRUE(qtest::sinkHas(" x                      :           1.5,             0.25"));
  EXPECT_TRUE(qtest::sinkHas(" velocity.of.a.long.name: -1.23457e-200,           3e+100"));
  EXPECT_TRUE(qtest::sinkHas("consider the \"Model manipulation\" options in the \"Steady State Interface\"."));
  PrintNonZeroSteadyStateDerivatives(0, 1);  // n <= 0: nothing
}

}  // namespace
