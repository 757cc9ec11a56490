// Multi-simulation of the test model: headers, rows, numbered files, the
// run table and input and output through pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program_run.h"

namespace {

using stest::run;
using stest::TempDir;

// Runs the program with -m, which simulates once for each row of an input table and writes one
// output row for each. MultiDir prepares the directory: the model's input file through -i, then
// the table and the output header under their default names; its multi() starts the program there.
// The tests compare the output table, the run table in the status file and the numbered result
// files. The failure cases share one body, and the last test does without MultiDir, as it feeds
// the program through pipes.
bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// A directory with the model's input file and the two multi-simulation headers.
struct MultiDir {
  TempDir dir;
  // Uses EXPECT because the fatal ASSERT macros cannot be used in a constructor; a failed setup is
  // reported, but the test body still runs.
  MultiDir(const std::string& input, const std::string& header) {
    EXPECT_EQ(run(stest::testModelProgram(), {"-i"}, dir).exitCode, 0);
    dir.write("multIn.csv", input);
    dir.write("multOutHeader.csv", header);
  }
  // Takes the arguments by value so that -m can be put in front without changing the caller's
  // list.
  stest::Result multi(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "-m");
    return run(stest::testModelProgram(), args, dir);
  }
};

TEST(Multi, HeaderOnlyEndsAtOnce) {
  MultiDir m("threshold\n", "threshold\n");
  const stest::Result r = m.multi();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Files opened\n"));
  EXPECT_EQ(m.dir.read("multOut.csv"), "threshold\n");
  EXPECT_FALSE(has(r.out, "Completed one simulation."));
}

TEST(Multi, RowsSetParametersAndFillColumns) {
  // names are looked up with blanks ignored: the quoted item is the parameter
  MultiDir m("threshold;nothing\n0.25;1\n0.75;2\n", "\"thre shold\" threshold;terminal,time nobody\n");
  const stest::Result r = m.multi();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Unknown names are reported once for the whole table, not once for each of the two rows.
  EXPECT_EQ(count(r.out, "Ignoring unknown parameter for multi-simulation\n"), 1);
  EXPECT_EQ(count(r.out, "Ignoring unknown output for multi-simulation\n"), 1);
  EXPECT_EQ(count(r.out, "Completed one simulation.\n"), 2);
  // without -N no result files, and the lres message for every run
  EXPECT_EQ(count(r.out, "results will NOT be written to file"), 2);
  EXPECT_FALSE(m.dir.exists("dsres.txt"));
  EXPECT_FALSE(m.dir.exists("dsres0.txt"));
  // Blank, comma and semicolon all separate names in the header, but the output uses semicolons
  // only. The quoted and the plain name both show the row's value, time stays 0 as the default
  // stop time is 0, and the unknown name nobody gives 0.
  EXPECT_EQ(m.dir.read("multOut.csv"),
            "\"thre shold\";threshold;terminal;time;nobody\n0.25;0.25;1;0;0\n0.75;0.75;1;0;0\n");
  // the run table after the last row: finished, first run 0, two runs, both successful
  EXPECT_EQ(m.dir.read("status0"), "1\n0\n2\n1\n1\n");
}

TEST(Multi, RunTableAfterTheFifthRow) {
  MultiDir m("threshold\n1\n2\n3\n4\n5\n", "threshold\n");
  m.dir.write("multIn7.csv", m.dir.read("multIn.csv"));
  const stest::Result r = m.multi({"-1", "multIn7.csv"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The 7 of multIn7.csv returns in the name of the status file; the default multIn.csv gives
  // status0. The lines are finished, first run 0, five runs, then a 1 for each run.
  EXPECT_EQ(m.dir.read("status7"), "1\n0\n5\n1\n1\n1\n1\n1\n");
  EXPECT_EQ(m.dir.read("multOut.csv"), "threshold\n1\n2\n3\n4\n5\n");
}

TEST(Multi, NumberedResultFilesAndColumns) {
  MultiDir m("threshold\n1\n2\n", "threshold;time;terminal\n");
  std::string in = m.dir.read("dsin.txt");
  const size_t p = in.find("       0                   # StopTime");
  ASSERT_NE(p, std::string::npos);
  // Eight characters are replaced by eight, so the column layout of the file stays as it was.
  in.replace(p, 8, "       2");
  m.dir.write("dsin.txt", in);
  const stest::Result r = m.multi({"-N", "5", "dsin.txt", "out.mat"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Numbering starts at the value of -N and grows by one per row: 5 and 6 for two rows, so neither
  // out7.mat nor an unnumbered file may exist.
  EXPECT_TRUE(m.dir.exists("out5.mat"));
  EXPECT_TRUE(m.dir.exists("out6.mat"));
  EXPECT_FALSE(m.dir.exists("out.mat"));
  EXPECT_FALSE(m.dir.exists("out7.mat"));
  EXPECT_EQ(m.dir.read("multOut.csv"), "threshold;time;terminal\n1;2;1\n2;2;1\n");
  EXPECT_EQ(m.dir.read("status0"), "1\n5\n2\n1\n1\n");
  // an output name without a point
  const stest::Result plain = m.multi({"-N", "1", "dsin.txt", "results"});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  // The given name "results" does not appear; the files take the name dsres with the run's number,
  // from 1 on.
  EXPECT_TRUE(m.dir.exists("dsres1.mat"));
  EXPECT_TRUE(m.dir.exists("dsres2.mat"));
}

TEST(Multi, LinearizationColumnNamesTheFiles) {
  MultiDir m("threshold;linearize:\n1;7\n2;8\n", "threshold\n");
  const stest::Result r = m.multi();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // the test model sets lform: binary linear-system files
  EXPECT_TRUE(m.dir.exists("dslin7.mat")) << r.out;
  EXPECT_TRUE(m.dir.exists("dslin8.mat"));
  EXPECT_FALSE(m.dir.exists("dslin.mat"));
}

struct BadCase {
  std::string input, header;
  std::vector<std::string> args;
  int exitCode;
  std::string text;
};

class MultiFailure : public ::testing::TestWithParam<BadCase> {};

TEST_P(MultiFailure, EndsWithItsMessage) {
  const BadCase& c = GetParam();
  MultiDir m(c.input, c.header);
  const stest::Result r = m.multi(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  EXPECT_TRUE(has(r.out, c.text)) << r.out;
  EXPECT_EQ(m.dir.read("failure"), "Failed\n\n");
}

// Rows are counted from 1 after the header line: in the third case row 1 has one item for two
// columns, in the fourth row 2 is not a number. Names that are too long end with exit code 1, the
// other failures with 2.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MultiFailure,
    ::testing::Values(
        BadCase{"threshold\n1\n", "threshold\n", {"-1", "missing.csv"}, 2, "\"missing.csv\""},
        BadCase{"threshold\n1\n", "threshold\n", {"-2", "nohead.csv"}, 2, "\"nohead.csv\""},
        BadCase{"threshold;k\n1\n2;3\n", "threshold\n", {}, 2, "Row 1 of the multi-simulation"},
        BadCase{"threshold\n1\nabc\n", "threshold\n", {}, 2, "Row 2 of the multi-simulation"},
        BadCase{std::string(899, 'a') + "\n1\n", "threshold\n", {}, 1, "Too long variable name for multi-simulation\n"},
        BadCase{"threshold\n1\n",
                "\"" + std::string(900, 'b') + "\"\n",
                {},
                1,
                "Too long variable name for multi-simulation\n"}));

TEST(Multi, PipesCarryRowsAndResults) {
  TempDir dir;
  ASSERT_EQ(run(stest::testModelProgram(), {"-i"}, dir).exitCode, 0);
  dir.write("multOutHeader.csv", "threshold\n");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    // The descriptor numbers have to agree with #50 and #51 in the argument list below.
    dup2(in[0], 50);  // above the pipes' own descriptors
    dup2(out[1], 51);
    // While the child itself held this write end, its read of the rows would never see the end of
    // input.
    close(in[1]);
    close(out[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(stest::testModelProgram(), stest::testModelProgram(), "-m", "-1", "#50", "-3", "#51", (char*)nullptr);
    // Reached only if execl fails; _exit leaves without running the test program's own exit
    // handlers in the child.
    _exit(127);
  }
  close(in[0]);
  // The read loop below ends only when no write end is open any more, so the parent must give up
  // its copy.
  close(out[1]);
  const std::string rows = "threshold\n3\n4\n";
  // The 14 bytes fit into the pipe's buffer, so this write does not wait for the child to read.
  ASSERT_EQ(write(in[1], rows.data(), rows.size()), (ssize_t)rows.size());
  close(in[1]);
  std::string result;
  char buffer[256];
  // Reads until end of file before waiting for the child; in the opposite order a child blocked on
  // a full pipe would never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, (size_t)n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(result, "threshold\n3\n4\n");
}

}  // namespace
