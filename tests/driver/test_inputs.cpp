// Input signals: loading the input file, interpolation at T, jumps as
// time events, the Taylor extrapolation of the host's input derivatives,
// and the callbacks that evaluate the inputs before the model.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "loop_harness.h"
#include "quillrun.h"
#include "test_model.h"

using dtest::block;

namespace {

// The process id in the name keeps test processes running at the same time from overwriting or
// removing one another's files.
std::string tempPath(const char* name) {
  return std::string("/tmp/qtest_inputs_") + std::to_string(getpid()) + "_" + name;
}

// A test calls make() first, because load() and at() work on the state it creates and enters. It
// stands outside SetUp since the tests need different numbers of inputs.
struct Inputs : ::testing::Test {
  SimulatorState* s = nullptr;
  SimulatorState* previous = nullptr;
  std::vector<std::string> files;
  void make(int nu) {
    dtest::completeBlock(1, 0, nu);
    s = dtest::create();
    ASSERT_NE(s, nullptr) << dtest::allMessages();
    // The input routines are given no state argument, so they work on the one entered here; the
    // state entered before is kept for TearDown to restore.
    previous = quillrunEnter(s);
    dtest::messages.clear();
  }
  std::string file(const char* name, const std::vector<const char*>& names,
                   const std::vector<std::vector<double>>& rows) {
    // Recorded before the write, so that TearDown also removes a file whose writing broke off.
    files.push_back(tempPath(name));
    EXPECT_TRUE(dtest::writeInputFile(files.back(), names, rows)) << amatError;
    return files.back();
  }
  // The return value and status answer different questions: a missing file gives 0 with status -1,
  // a null status or index gives 1. Both pointers are passed on as they are, so a test can hand in
  // null.
  int load(const char* path, int* status, int* index, int verbose = 1) {
    const double t0 = 0.0;
    return aarsa1_(path, nullptr, &t0, nullptr, status, &verbose, index);
  }
  // U is not cleared first. When the routine writes nothing, the result is what the test left
  // there, which is how the tests detect inputs that must stay untouched.
  double at(double t, int i = 0) {
    aarsa4_(nullptr, &t, s->U);
    return s->U[i];
  }
  void TearDown() override {
    for (const std::string& f : files) remove(f.c_str());
    // Without a state there is nothing to leave or destroy, but the files above are removed all
    // the same.
    if (!s) return;
    quillrunLeave(previous);
    dtest::destroy(s);
  }
};

TEST_F(Inputs, JumpBecomesATimeEvent) {
  make(1);
  const std::string path = file("jump.txt", {"Time", "u1"}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}});
  // Both start at 5 so that the zeros expected below must have been written by the call.
  int status = 5, index = 5;
  ASSERT_EQ(load(path.c_str(), &status, &index), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(dtest::said("\" loading (input signals u)\n")) << dtest::allMessages();
  double next = -1.0;
  int jump = -1;
  EXPECT_EQ(aarsa2_(nullptr, &next, &jump), 0);
  EXPECT_EQ(next, 1.0);
  EXPECT_EQ(jump, 1);
  EXPECT_EQ(at(0.5), 0.0);
  // At the jump time itself the value from the left, 0, holds until aarsa3_ moves past the event;
  // the same time then gives 1. An integrator can thus finish its step up to time 1 with the old
  // value.
  EXPECT_EQ(at(1.0), 0.0);
  EXPECT_EQ(aarsa3_(nullptr), 0);
  EXPECT_EQ(at(1.0), 1.0);
  EXPECT_EQ(at(1.5), 1.0);
  aarsa_close();
  s->U[0] = 7.0;
  EXPECT_EQ(at(1.5), 7.0);  // no file: the inputs stay
  // A null status or index is refused with 1, although the file exists and loaded before.
  EXPECT_EQ(load(path.c_str(), nullptr, &index), 1);
  EXPECT_EQ(load(path.c_str(), &status, nullptr), 1);
}

TEST_F(Inputs, UndefinedInputsKeepTheirValues) {
  make(2);
  const std::string path = file("part.txt", {"Index", "u1"}, {{0, 3}, {2, 5}});
  int status = 5, index = 0;
  ASSERT_EQ(load(path.c_str(), &status, &index), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(dtest::said("The following model input signals are not defined by the trajectory on\nfile \"" + path +
                          "\" and are assumed to be at their start-value during simulation:\n   u2\n"))
      << dtest::allMessages();
  EXPECT_FALSE(dtest::said("   u1\n"));
  s->U[1] = 0.25;
  // Interpolated halfway between the rows at 0 and 2: 3 + (5 - 3) * 1 / 2 = 4. The column u2 is
  // absent, so the 0.25 set after loading has to survive the same call.
  EXPECT_EQ(at(1.0, 0), 4.0);
  EXPECT_EQ(s->U[1], 0.25);
}

TEST_F(Inputs, MissingFile) {
  make(2);
  // Built with tempPath() and not file(), which would create it.
  const std::string path = tempPath("none.txt");
  int status = 0, index = 0;
  ASSERT_EQ(load(path.c_str(), &status, &index), 0);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(
      dtest::said("The following model input signals are assumed to be at their start-value during\nsimulation, "
                  "since file \"" +
                  path + "\" could not be opened\n(No such file or directory):\n   u1\n   u2\n"))
      << dtest::allMessages();
  s->U[0] = 0.5;
  EXPECT_EQ(at(1.0), 0.5);
  dtest::messages.clear();
  ASSERT_EQ(load(path.c_str(), &status, &index, 0), 0);  // quiet
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(dtest::said("could not be opened"));
}

TEST_F(Inputs, TaylorPolynomialOfTheHostsDerivatives) {
  make(1);
  s->inputDerivatives = (double*)calloc(13, sizeof(double));
  s->inputDerivativeRow = 1;
  s->inputDerivativeOrder = 2;
  s->inputDerivativeTime = 0.0;
  // Value, first and second derivative at time 0. At time 1 the polynomial gives 1 + 2 * 1 + 2 * 1
  // / 2 = 4.
  s->inputDerivatives[0] = 1.0, s->inputDerivatives[1] = 2.0, s->inputDerivatives[2] = 2.0;
  EXPECT_EQ(at(1.0), 4.0);
  s->U[0] = 9.0;
  EXPECT_EQ(at(1.0), 9.0);  // same time: nothing written
  EXPECT_EQ(at(0.0), 9.0);  // not after t0
  // A new time after t0 is evaluated again, starting from the stored value 1 and not from the 9 in
  // U: 1 + 1 + 0.25 = 2.25.
  EXPECT_EQ(at(0.5), 1.0 + 2.0 * 0.5 + 2.0 * 0.25 / 2.0);
  s->inputDerivativeOrder = 0;
  s->grid = 5;
  EXPECT_EQ(at(2.0), 0.0);  // real-time coupling without derivatives
}

// The test model's callbacks take the input at T from the file.
TEST(InputsInCallbacks, EvaluatedAtTheRequestedTime) {
  const std::string path = tempPath("cb.txt");
  ASSERT_TRUE(dtest::writeInputFile(path, {"Time", "u"}, {{0, 0}, {1, 2}})) << amatError;
  dtest::messages.clear();
  SimulatorState* s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, 0);
  ASSERT_NE(s, nullptr);
  QuillrunExperiment e = QuillrunGetExperiment(s);
  e.StopTime = 1.0, e.Increment = 0.1, e.Algorithm = 4;
  QuillrunSetExperiment(s, e);
  ASSERT_EQ(QuillrunInitialize(s), 1);
  // The calls below take no state argument, so the state must be entered before the file is loaded
  // and the callbacks run.
  SimulatorState* previous = quillrunEnter(s);
  int status = 0, index = 0;
  const double t0 = 0.0;
  const int verbose = 0;
  ASSERT_EQ(aarsa1_(path.c_str(), nullptr, &t0, nullptr, &status, &verbose, &index), 0);
  ASSERT_EQ(status, 0);
  double y[3] = {1.0, 0.0, 0.25}, yp[3] = {};
  int triple[3] = {0, 0, 0};
  // The file rises from 0 to 2 over one time unit, so u(0.4) = 0.8.
  double t = 0.4;
  ASSERT_EQ(aadsff_(triple, &t, y, yp, nullptr, nullptr), 0);
  EXPECT_EQ(s->U[0], 0.8);
  EXPECT_EQ(yp[1], 0.8);  // der(accumulating) = u before the relation and the time event
  double g[2];
  t = 0.75;
  // This callback has to evaluate the inputs itself: 2 * 0.75 = 1.5, where U still holds 0.8 from
  // the call before.
  ASSERT_EQ(aadsfh_(nullptr, &t, y, g, nullptr, nullptr), 0);
  EXPECT_EQ(s->U[0], 1.5);
  quillrunLeave(previous);
  QuillrunTerminateAndFree(s, 1, nullptr, 0);
  remove(path.c_str());
}

// Through the loop: the step of the input file is a time event, so the
// piecewise constant input is integrated exactly.
TEST(InputsInTheLoop, StepOfTheFileIsATimeEvent) {
  const std::string path = tempPath("step.txt");
  ASSERT_TRUE(dtest::writeInputFile(path, {"Time", "u"}, {{0, 0.5}, {0.55, 0.5}, {0.55, 1.5}, {1, 1.5}})) << amatError;
  SimulatorState* s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0);
  ASSERT_NE(s, nullptr);
  SimulatorState* previous = quillrunEnter(s);
  SimulationInput& in = s->input;
  // Output points 0.1 apart do not include 0.55, so a stop there comes from the file and not from
  // the output grid.
  in.experiment.StartTime = 0.0, in.experiment.StopTime = 1.0, in.experiment.Increment = 0.1;
  in.experiment.nInterval = 0, in.experiment.Algorithm = 4, in.experiment.MaxFixedStep = 1e-3;
  aquillrun2com(&in);
  double* dp = (double*)s->block[QR_BLOCK_DP];
  dp[QTEST_GAIN_TIME] = 0.0, dp[QTEST_GAIN_RELATION] = 0.0;  // der(accumulating) = u
  dp[QTEST_THRESHOLD] = 5.0;                                 // no state event
  int err = 0, status = -2, index = -2;
  aadsbc_(&err);
  ASSERT_EQ(err, 0);
  const double t0 = 0.0;
  const int verbose = 1;
  ASSERT_EQ(aarsa1_(path.c_str(), nullptr, &t0, nullptr, &status, &verbose, &index), 0);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(dsInitial2(&in, 0, 0), 0);
  aadsbi_(&err);
  ASSERT_EQ(err, 0);
  int answer = 0, stopsAtStep = 0;
  // The bound turns a run that does not end into a failed test instead of a hanging one.
  for (int calls = 0; calls < 1000; ++calls) {
    aadsbs_(&answer);
    if (answer != 0) break;
    if (fabs(s->currentTime - 0.55) < 1e-12) ++stopsAtStep;
  }
  EXPECT_EQ(answer, 1);
  EXPECT_GE(stopsAtStep, 1);
  EXPECT_NEAR(s->currentTime, 1.0, 1e-12);
  // 0.275 + 0.675 = 0.95. A single step of 1e-3 taken with the value from the wrong side of the
  // jump would be off by 1e-3, far beyond the tolerance.
  EXPECT_NEAR(s->X[1], 0.5 * 0.55 + 1.5 * 0.45, 1e-12);
  EXPECT_EQ(s->U[0], 1.5);
  double y[QTEST_NY] = {};
  aadsbt_(y);
  quillrunLeave(previous);
  QuillrunTerminateAndFree(s, 1, nullptr, 0);
  remove(path.c_str());
}

}  // namespace
