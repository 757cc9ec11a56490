// The interrupt and termination handlers, the poll and the prompt, each in
// a forked child whose standard input and output are pipes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dsprogram.h"

namespace {

// Sends real signals to a copy of the test process and judges it by its exit code and its output.
// inChild resets the program state, installs the handlers and runs the body; a body raises signals
// and, in the cases with a poll, lets that poll report, open the prompt or end the process.
// Whatever a body wants checked in memory it checks itself, since the parent sees just the exit
// code and the text.
struct Child {
  int exitCode = -1;
  std::string out;
};

// Runs body in a child with stdin from input; its answer becomes the exit
// code.  A child still running after `limit` seconds is killed (exit code
// 128 + SIGKILL).
Child inChild(const std::string& input, const std::function<int()>& body, int limit = 60) {
  int in[2], out[2];
  Child c;
  if (pipe(in) != 0 || pipe(out) != 0) return c;
  // Text still in the buffer would be copied by fork and turn up in the child's output as well.
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // While the child held this end open, its own stdin would never reach end of input.
    close(in[1]);
    close(out[0]);
    dsProgramReset();
    dsInstallSignalHandlers();
    const int r = body();
    fflush(stdout);
    // _exit leaves out the exit handlers inherited from the test program; it does not flush
    // either, hence the fflush before it.
    _exit(r);
  }
  close(in[0]);
  // With this copy open, read would not report the end after the child has gone.
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) c.out = "write failed";
  close(in[1]);
  char buffer[512];
  const time_t deadline = time(nullptr) + limit;
  for (;;) {
    struct pollfd ready = {out[0], POLLIN, 0};
    // Worked out anew on each pass, so a child that keeps printing does not extend its time.
    const int left = (int)(deadline - time(nullptr));
    if (left <= 0 || poll(&ready, 1, left * 1000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    c.out.append(buffer, (size_t)n);
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A killed child gives 128 + 9 = 137, which cannot be taken for the 2 of an orderly termination.
  c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return c;
}

bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

int words[16];
void useWords() { quillrunCurrentSimulator()->basicI = words; }

TEST(Signals, OnePressReportsAndGoesOn) {
  const Child c = inChild("", [] {
    raise(SIGINT);
    const int r = ds_res_int_poll2(-1, 0, nullptr, nullptr, 0.0);
    return r == 0 && ds_res_int_poll2(-1, 0, nullptr, nullptr, 0.0) == 0 ? 0 : 1;
  });
  EXPECT_EQ(c.exitCode, 0) << c.out;
  EXPECT_TRUE(has(c.out, "\n\nIntegration status probed at T = 0\n"));
  EXPECT_TRUE(has(c.out, "Press CTRL-C twice to interrupt quillrun.exe\n\n"));
}

TEST(Signals, TwoPressesOpenThePrompt) {
  const Child c = inChild("log event true\nls 1\nlog norm reset\nlx\nli\nc\n", [] {
    useWords();
    // Set beforehand to show that the commands leave other bits alone: the word must end as 0x82.
    words[1] = 0x80;
    raise(SIGINT);
    raise(SIGINT);
    const int r = ds_res_int_poll2(-1, 0, nullptr, nullptr, 0.0);
    if (r != 0) return 1;
    return (words[1] == (0x80 | 0x2) && words[2] == 1) ? 0 : 2;
  });
  EXPECT_EQ(c.exitCode, 0) << c.out;
  EXPECT_TRUE(has(c.out, "Enter command: continue(c), quit(q),\n log event(le)"));
  EXPECT_TRUE(has(c.out, "Write event status =  true\n"));
  EXPECT_TRUE(has(c.out, "Allow inconsistent singular systems =  true\n"));
  EXPECT_TRUE(has(c.out, "Write dominating component in norm was reset\n"));
  EXPECT_TRUE(has(c.out, "How to use: log event true, log norm false, and log norm reset\n"));
  EXPECT_TRUE(has(c.out, "Write non linear iterations =  true\n"));
}

TEST(Signals, PromptInsideTheSolver) {
  const Child c = inChild("s\n", [] {
    raise(SIGINT);
    raise(SIGINT);
    const double x[1] = {2.5};
    const char* names[1] = {"v"};
    // Inside the solver the command s makes the poll answer 1 and the process lives on; with nIter
    // -1 the same command ends it, as in stopOutsideSolver.
    return ds_res_int_poll_fast(7, 1, x, names, 0.0) == 1 ? 0 : 1;
  });
  EXPECT_EQ(c.exitCode, 0) << c.out;
  EXPECT_TRUE(has(c.out, "In non-linear solver after 7 function evaluations:\n"));
  EXPECT_TRUE(has(c.out, "stop non-linear with diagnostics(s),\n"));
}

struct EndCase {
  const char* name;
  std::string input;
  int presses;
  int nIter;
};

class SignalEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SignalEnd, EndsWithTheClosingLine) {
  const EndCase e = GetParam();
  const Child c = inChild(e.input, [e] {
    for (int i = 0; i < e.presses; ++i) raise(SIGINT);
    ds_res_int_poll2(e.nIter, 0, nullptr, nullptr, 0.0);
    // Not reached when the process ends as expected; a poll that returned would show up as exit
    // code 0.
    return 0;
  });
  EXPECT_EQ(c.exitCode, 2) << c.out;
  EXPECT_TRUE(has(c.out, " terminated since signal 2 raised (= SIGINT; <CTRL> C).\n")) << c.out;
}

INSTANTIATE_TEST_SUITE_P(Ways, SignalEnd,
                         ::testing::Values(EndCase{"quit", "q\n", 2, -1}, EndCase{"stopOutsideSolver", "s\n", 2, -1},
                                           EndCase{"endOfInput", "", 2, -1}, EndCase{"fivePresses", "", 5, -1},
                                           EndCase{"emptyLines", "\n\n\n\n\n", 2, -1}),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST(Signals, TerminationWaitsForThePollDuringARun) {
  const Child c = inChild("", [] {
    // With this flag set SIGTERM does not end the process at once, so the line is printed before
    // the poll does; without it, as in the second child, the line after raise is never reached.
    dsProgram()->simulationRunning = 1;
    raise(SIGTERM);
    printf("still here\n");
    fflush(stdout);
    ds_res_int_poll2(-1, 0, nullptr, nullptr, 0.0);
    return 0;
  });
  EXPECT_EQ(c.exitCode, 2);
  EXPECT_TRUE(has(c.out, "still here\n"));
  EXPECT_TRUE(has(c.out, " terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n")) << c.out;

  const Child outside = inChild("", [] {
    raise(SIGTERM);
    printf("not reached\n");
    return 0;
  });
  EXPECT_EQ(outside.exitCode, 2);
  EXPECT_FALSE(has(outside.out, "not reached"));
  EXPECT_TRUE(has(outside.out, "(= SIGTERM; kill <process-ID>).\n"));
}

// No poll comes (a method that answers without evaluating the model, a
// prompt waiting for input): the termination still ends the child, within
// its grace period, with the closing line and exit code 2.
TEST(Signals, TerminationWithoutAPollEndsTheRunPromptly) {
  const time_t begin = time(nullptr);
  const Child c = inChild(
      "",
      [] {
        dsProgram()->simulationRunning = 1;
        raise(SIGTERM);
        for (;;) sleep(1);
        return 0;
      },
      30);
  // The 2 also shows that the process ended itself: the kill after 30 seconds would give 137.
  EXPECT_EQ(c.exitCode, 2) << c.out;
  EXPECT_LE(time(nullptr) - begin, 10);
  EXPECT_TRUE(has(c.out, " terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n")) << c.out;
}

TEST(Signals, LogPromptValues) {
  struct Case {
    const char* text;
    int before, after, answer;
  };
  // The text is what follows the first letter of event or norm. With mask 2, true turns 0 into 2
  // and 0 turns 3 into 1; reset answers 1 and leaves the word as it is; empty or unknown text
  // changes nothing and answers 0.
  const Case cases[] = {{"vent true", 0, 2, 0}, {"vent = 0", 3, 1, 0},   {"orm reset", 2, 2, 1},
                        {"", 2, 2, 0},          {"vent maybe", 0, 0, 0}, {"=1", 0, 2, 0}};
  for (const Case& k : cases) {
    int word = k.before;
    EXPECT_EQ(logPrompt(k.text, &word, 2, "Label"), k.answer) << k.text;
    EXPECT_EQ(word, k.after) << k.text;
  }
}

}  // namespace
