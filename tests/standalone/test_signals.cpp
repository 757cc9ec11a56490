// Interrupts and termination of a running simulation of the test model,
// sent from outside while it integrates over a long grid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aquillrun.h"
#include "atraj.h"
#include "program_run.h"

namespace {

using stest::TempDir;

bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

// A directory whose input file integrates for a long time.
void longRun(const TempDir& dir) {
  ASSERT_EQ(stest::run(stest::testModelProgram(), {"-i"}, dir).exitCode, 0);
  SimulationInput* in = aquillrunRead(dir.file("dsin.txt").c_str(), nullptr);
  ASSERT_NE(in, nullptr);
  in->experiment.StopTime = 1e9;
  in->experiment.nInterval = 1000000000;
  ASSERT_EQ(aquillrunWrite(dir.file("dsin.txt").c_str(), 0, "long run", *in), 0);
  aquillrunDel(in);
  free(in);
}

// Standard output is a file, so its lines come at the end: give the child
// time to reach the integration (or the next poll).
void settle() { usleep(1000000); }

// Two presses within two seconds; apart, so that they do not merge into one.
void twoPresses(int pid) {
  kill(pid, SIGINT);
  usleep(100000);
  kill(pid, SIGINT);
}

TEST(RunSignals, OnePressReportsThenTerminationCloses) {
  TempDir dir;
  longRun(dir);
  const stest::Result r = stest::runWhile(stest::testModelProgram(), {}, dir, "", [](int pid, const std::string&) {
    settle();
    kill(pid, SIGINT);
    settle();
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(has(r.out, "\n\nIntegration status probed at T = ")) << r.out;
  EXPECT_TRUE(has(r.out, "Press CTRL-C twice to interrupt quillrun.exe\n\n"));
  EXPECT_TRUE(has(r.out, "\nqtest_standalone terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n"));
  EXPECT_TRUE(has(dir.read("dslog.txt"), "terminated since signal 15"));
  // the result file was closed: it reads back up to the time reached
  Atraj* traj = atrajRead(dir.file("dsres.mat").c_str(), 1);
  ASSERT_NE(traj, nullptr);
  EXPECT_GT(atrajGetTimeMax(traj), 0.0);
  atrajDelAll(traj);
  EXPECT_TRUE(has(r.out, "\nIntegration terminated before reaching \"StopTime\""));
}

TEST(RunSignals, TwoPressesOpenThePromptFedByStandardInput) {
  TempDir dir;
  longRun(dir);
  const stest::Result r = stest::runWhile(stest::testModelProgram(), {}, dir, "log event true\nln reset\nlz\nq\n",
                                          [](int pid, const std::string&) {
                                            settle();
                                            twoPresses(pid);
                                          });
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(has(r.out, "Enter command: continue(c), quit(q),\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Write event status =  true\n"));
  EXPECT_TRUE(has(r.out, "Write dominating component in norm was reset\n"));
  EXPECT_TRUE(has(r.out, "Logging command: log event(le), log norm(ln)"));
  EXPECT_TRUE(has(r.out, "terminated since signal 2 raised (= SIGINT; <CTRL> C).\n"));
}

TEST(RunSignals, EndOfInputAtThePromptEnds) {
  TempDir dir;
  longRun(dir);
  const stest::Result r = stest::runWhile(stest::testModelProgram(), {}, dir, "", [](int pid, const std::string&) {
    settle();
    twoPresses(pid);
  });
  EXPECT_EQ(r.exitCode, 2) << r.out;
  size_t menus = 0;
  for (size_t p = r.out.find("Enter command:"); p != std::string::npos; p = r.out.find("Enter command:", p + 1))
    ++menus;
  EXPECT_EQ(menus, 5u);
  EXPECT_TRUE(has(r.out, "(= SIGINT; <CTRL> C).\n"));
}

TEST(RunSignals, TerminationOutsideARunEndsAtOnce) {
  TempDir dir;
  ASSERT_EQ(stest::run(stest::testModelProgram(), {"-i"}, dir).exitCode, 0);
  dir.write("multOutHeader.csv", "threshold\n");
  ASSERT_EQ(mkfifo(dir.file("rows").c_str(), 0600), 0);  // opening it blocks: no poll comes
  const stest::Result r =
      stest::runWhile(stest::testModelProgram(), {"-m", "-1", "rows"}, dir, "", [](int pid, const std::string&) {
        settle();
        kill(pid, SIGTERM);
      });
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(has(r.out, "\nqtest_standalone terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "Files opened"));
}

}  // namespace
