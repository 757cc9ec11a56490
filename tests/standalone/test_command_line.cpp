// The option scan and the decisions after it: texts, exit codes and which
// files are touched.
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using stest::run;
using stest::TempDir;

// Checks the program from outside: a case starts it in an empty temporary directory and judges it
// by exit code, printed text and the files left behind. The parameterized cases cover option
// decisions and share one body, which also requires that no log file appears. The separate tests
// after them look at file names, option arguments and the command option. Those that need an input
// file first run the program with -i, so that call has to succeed before the run under test.
bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

// One row of the table: the arguments without the program name, then what the run must show. Texts
// are matched as substrings in no particular order, so a case does not fix the order of messages.
struct LineCase {
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, TextsAndExitCode) {
  const LineCase& c = GetParam();
  TempDir dir;
  const stest::Result r = run(stest::testModelProgram(), c.args, dir);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  for (const std::string& p : c.present) EXPECT_TRUE(has(r.out, p)) << "missing: " << p << "\n" << r.out;
  for (const std::string& a : c.absent) EXPECT_FALSE(has(r.out, a)) << "unexpected: " << a << "\n" << r.out;
  // help, examples and option errors leave the log file alone
  EXPECT_FALSE(dir.exists("dslog.txt"));
}

const char* const kUsage = "  Usage: qtest_standalone [-ehilst] [-bdfoprvc] [file_in [file_out]]\n";
const char* const kExamples = "  Examples for using quillrun:\n\n    quillrun -i ";

// An option error does not decide the exit code alone. With -ez the examples are still printed and
// the code is 0, while -z alone gives the usage text and 2. Two actions are refused in one word
// (-is) as well as in two (-s -e), yet the latter ends with the examples and 0 because e is among
// them. For -f and -L without an argument only the usage text is expected.
INSTANTIATE_TEST_SUITE_P(
    Decisions, CommandLine,
    ::testing::Values(LineCase{{"-z"},
                               2,
                               {"qtest_standalone started\n", "qtest_standalone: illegal option \"z\".\n", kUsage},
                               {kExamples}},
                      LineCase{{"-ez"}, 0, {"illegal option \"z\"", kExamples}, {kUsage}},
                      LineCase{{"-e"}, 0, {kExamples, "                                   -- from u.mat\n"}, {kUsage}},
                      LineCase{{"-is"}, 2, {"only ONE of the action options \"ehilst\" is allowed.\n", kUsage}, {}},
                      LineCase{{"-s", "-e"}, 0, {"only ONE of the action options", kExamples}, {kUsage}},
                      LineCase{{"-w"}, 2, {"qtest_standalone: argument for option -w is missing.\n", kUsage}, {}},
                      LineCase{{"-d"}, 2, {"argument for option -d is missing.\n"}, {}},
                      LineCase{{"-f"}, 2, {kUsage}, {"missing"}}, LineCase{{"-L"}, 2, {kUsage}, {"missing"}},
                      LineCase{{"-h"},
                               0,
                               {kUsage,
                                "    -w file  write log output (default: \"dslog.txt\"; no log for file=\"nolog\")\n"},
                               {"Error"}}));

TEST(CommandLineFiles, MoreThanTwoNamesIsAnError) {
  TempDir dir;
  const stest::Result r = run(stest::testModelProgram(), {"a.txt", "b.txt", "c.txt"}, dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(has(r.out, "qtest_standalone: more than two file names given\n\n")) << r.out;
  EXPECT_TRUE(has(r.out, kUsage));
}

TEST(CommandLineFiles, ArgumentEndsItsWord) {
  TempDir dir;
  // Writes the input file under a name of its own, which the next run has to load through -d.
  ASSERT_EQ(run(stest::testModelProgram(), {"-i", "defaults.txt"}, dir).exitCode, 0);
  // in -db the b is ignored: the generated file is text
  const stest::Result r = run(stest::testModelProgram(), {"-db", "defaults.txt", "-i", "out.txt"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "... \"defaults.txt\" loading (quillrun default input file)\n"));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test; an empty file gives npos and fails.
  EXPECT_EQ(dir.read("out.txt").rfind("#1\n", 0), 0u);
}

TEST(CommandLineFiles, NologWritesNoLogAndNoFinalState) {
  TempDir dir;
  ASSERT_EQ(run(stest::testModelProgram(), {"-i", "-w", "nolog"}, dir).exitCode, 0);
  EXPECT_FALSE(dir.exists("dslog.txt"));
  // The word nolog stands in both places: after -f it suppresses dsfinal.txt, after -w the log.
  const stest::Result r = run(stest::testModelProgram(), {"-s", "-f", "nolog", "-w", "nolog"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "SUCCESSFUL simulation of QinTestModel"));
  EXPECT_FALSE(dir.exists("dsfinal.txt"));
  EXPECT_FALSE(dir.exists("dslog.txt"));
}

TEST(CommandLineFiles, NonPositiveProgressIntervalIsIgnored) {
  // The value 1e300 is positive but far beyond any integer type; like the other two it must not
  // stop the run.
  for (const char* v : {"0", "-3", "1e300"}) {
    TempDir dir;
    ASSERT_EQ(run(stest::testModelProgram(), {"-i"}, dir).exitCode, 0);
    const stest::Result r = run(stest::testModelProgram(), {"-L", v}, dir);
    EXPECT_EQ(r.exitCode, 0) << v << "\n" << r.out;
  }
}

TEST(CommandLineFiles, ActionIWritesOnlyItsFile) {
  TempDir dir;
  dir.write("extra", "keep me\n");
  const stest::Result r = run(stest::testModelProgram(), {"-i", "dsin.txt", "extra"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(dir.read("extra"), "keep me\n");
  EXPECT_TRUE(dir.exists("dsin.txt"));
}

TEST(CommandLineFiles, CommandRunsWithoutShellAfterTheControlFiles) {
  TempDir dir;
  // the command sees the control files already written; a shell word is no command
  const stest::Result r = run(stest::testModelProgram(), {"-z", "-c", "/bin/cp status copied_status"}, dir);
  EXPECT_EQ(r.exitCode, 2);
  // The copy can hold this text only if status was written before the command started, and it
  // shows that the command runs even after an option error.
  EXPECT_EQ(dir.read("copied_status"), "Failed\n\n");
  TempDir other;
  run(stest::testModelProgram(), {"-z", "-c", "touch made; touch also"}, other);
  // A shell would create "made"; splitting at blanks and searching the path for touch would create
  // "made;". Both names must be absent.
  EXPECT_FALSE(other.exists("made"));
  EXPECT_FALSE(other.exists("made;"));
}

}  // namespace
