// Host control files: writing without following links, consuming requests
// and stops, the request grammar, the progress pacing and the run table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "driver_fixture.h"
#include "dsprogram.h"

namespace {

// Runs each test in a fresh working directory.
struct ControlFiles : ::testing::Test {
  std::string dir, previous;
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous = cwd;
    char pattern[] = "/tmp/qtest_control_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    dsProgramReset();
  }
  void TearDown() override {
    dsSetProcessorClock(nullptr);
    setHandleRequest(nullptr);
    dsProgramReset();
    EXPECT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
  }
  static bool exists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
  }
};

TEST_F(ControlFiles, DeliverWritesTheLineAndFollowsNoLink) {
  EXPECT_EQ(DeliverMessage("status", "Finished\n"), 1);
  EXPECT_EQ(read("status"), "Finished\n\n");
  write("victim", "untouched");
  ASSERT_EQ(symlink("victim", "success"), 0);
  EXPECT_EQ(DeliverMessage("success", "Finished\n"), 0);
  EXPECT_EQ(read("victim"), "untouched");
}

TEST_F(ControlFiles, ReceiveConsumesOnce) {
  char buffer[100];
  EXPECT_EQ(ReceiveMessage("stop", buffer), 0);
  write("stop", std::string(150, 'x') + "\nsecond\n");
  EXPECT_EQ(ReceiveMessage("stop", buffer), 1);
  EXPECT_EQ(std::string(buffer), std::string(99, 'x'));
  EXPECT_FALSE(exists("stop"));
  EXPECT_FALSE(exists("stopbak"));
  EXPECT_EQ(ReceiveMessage("stop", buffer), 0);
  // a link is moved aside and not read
  write("secret", "Stop\n");
  ASSERT_EQ(symlink("secret", "stop"), 0);
  EXPECT_EQ(ReceiveMessage("stop", buffer), 0);
  EXPECT_EQ(read("secret"), "Stop\n");
}

TEST_F(ControlFiles, RequestsSetStopAndAreIgnoredWithoutHandler) {
  dtest::completeBlock(2, 3);
  SimulatorState* s = dtest::create();
  ASSERT_NE(s, nullptr) << dtest::allMessages();
  SimulatorState* before = quillrunEnter(s);
  double t = 1.0, x[2] = {0, 0}, p[3] = {0, 0, 0}, w[1] = {0};
  const int changes = s->basicI[QIN_I_PARAMETER_CHANGES];

  // no handler installed: only the stop test sees the lines
  write("request", "set 3l p2 2\n");
  EXPECT_EQ(ReceiveAndHandleRequest2(&t, x, p, w), 0);
  EXPECT_EQ(p[1], 0.0);

  setHandleRequest(MyHandleRequest);
  write("request", "set 3 p1 5\n");  // no letter l: ignored
  EXPECT_EQ(ReceiveAndHandleRequest2(&t, x, p, w), 0);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(dsProgram()->requestSeen, 0);

  write("request", "Stop\nset 3l p2 2\n");
  EXPECT_EQ(ReceiveAndHandleRequest2(&t, x, p, w), 1);
  EXPECT_EQ(p[1], 2.0);
  EXPECT_EQ(dsProgram()->runIdentifier, 3u);
  EXPECT_EQ(dsProgram()->requestSeen, 1);
  EXPECT_EQ(s->basicI[QIN_I_PARAMETER_CHANGES], changes + 1);

  // several commands, a state, an unknown name, a smaller run number
  write("request", "tscale_=2;set 1l x2 -4.5;set 1l nobody 3;set 2l der(x1) 9\n");
  ReceiveAndHandleRequest2(&t, x, p, w);
  EXPECT_EQ(x[1], -4.5);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(dsProgram()->runIdentifier, 3u);
  EXPECT_FALSE(exists("requestbak"));
  quillrunLeave(before);
  dtest::destroy(s);
}

long fakeNow = 0;
long fakeClock() { return fakeNow; }

TEST_F(ControlFiles, ProgressPacing) {
  dsSetProcessorClock(fakeClock);
  SimulatorState* before = quillrunEnter(nullptr);
  const double t = 0.0;
  // each output point that makes a progress line also consumes "stop"
  auto lineAt = [&](long now) {
    fakeNow = now;
    write("stop", "x\n");
    const int r = atoutputpoint_(&t);
    remove("stop");
    return r == 1;
  };
  EXPECT_FALSE(lineAt(0));  // the first point starts the clock
  int lines = 0;
  for (int i = 1; i <= 20; ++i) lines += lineAt(100000L * i);  // 10 points per second
  EXPECT_EQ(lines, 2);                                         // at 1 s and 2 s: ten points and twice the interval each
  EXPECT_FALSE(lineAt(2100000));
  EXPECT_TRUE(lineAt(6000001));  // more than 4 s: at once, even with few points
  EXPECT_TRUE(lineAt(1000));     // the clock went back
  EXPECT_FALSE(lineAt(2000));
  quillrunLeave(before);
}

TEST_F(ControlFiles, MultiSimulationMakesNoProgress) {
  dsProgram()->multiSimulation = 1;
  const double t = 0.0;
  for (int i = 0; i < 50; ++i) {
    write("stop", "x\n");
    EXPECT_EQ(atoutputpoint_(&t), 0);
  }
  EXPECT_TRUE(exists("stop"));
}

TEST_F(ControlFiles, StopForMaximumRunTime) {
  SimulatorState* before = quillrunEnter(nullptr);
  SimulatorState& s = *quillrunCurrentSimulator();
  s.maxRunTimeReached = 0;
  dsProgram()->requestSeen = 1;  // every point polls
  const double t = 0.0;
  write("stop", "StopMaxTime now\n");
  EXPECT_EQ(atoutputpoint_(&t), 1);
  EXPECT_EQ(s.maxRunTimeReached, 1);
  const int st = 3;
  int table[1] = {0};
  terminating2_(&st, 4, 1, table, 2, 4, 0);
  EXPECT_EQ(read("status2"), "1\n4\n1\n3\n");
  EXPECT_EQ(read("failure"), "Failed\n\n");
  s.maxRunTimeReached = 0;
  quillrunLeave(before);
}

TEST_F(ControlFiles, RunTableAfterTheLastOrForced) {
  SimulatorState* before = quillrunEnter(nullptr);
  int table[5] = {};
  const int statuses[5] = {1, 0, 1, 7, 1};
  for (int i = 0; i < 5; ++i) {
    terminating2_(&statuses[i], i, 5, table, 0, 0, 0);
    EXPECT_EQ(exists("status0"), i == 4) << i;
  }
  EXPECT_EQ(read("status0"), "1\n0\n5\n1\n2\n1\n3\n1\n");
  EXPECT_EQ(read("success"), "Finished\n\n");
  const int one = 1;
  terminating2_(&one, 10, 5, table, 1, 10, 1);  // forced: written for the first run
  EXPECT_EQ(read("status1"), "0\n10\n1\n1\n");
  quillrunLeave(before);
}

// Only the outcome of the last run stands: a failure removes the "success"
// of the run before and a success its "failure".
TEST_F(ControlFiles, OnlyTheLastOutcomeStands) {
  SimulatorState* before = quillrunEnter(nullptr);
  const int failed = 0, succeeded = 1;
  terminating2_(&succeeded, 0, 0, nullptr, -1, -1, 0);
  EXPECT_TRUE(exists("success"));
  terminating2_(&failed, 0, 0, nullptr, -1, -1, 0);
  EXPECT_FALSE(exists("success"));
  EXPECT_EQ(read("failure"), "Failed\n\n");
  EXPECT_EQ(read("status"), "Failed\n\n");
  terminating2_(&succeeded, 0, 0, nullptr, -1, -1, 0);
  EXPECT_FALSE(exists("failure"));
  EXPECT_EQ(read("success"), "Finished\n\n");
  quillrunLeave(before);
}

}  // namespace
