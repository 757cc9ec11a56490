// Linearisation of the test model through the kernel's linearise request,
// and the perturbation of one variable.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>

#include "dslin.h"
#include "qin_runtime.h"
#include "quillrun.h"
#include "test_model.h"

namespace {

// Texts are joined into one string, so a search also finds a message that arrives in several
// pieces. SetUp empties it for each test.
std::string gChannel;
int channel(int, const char* text) {
  gChannel += text ? text : "";
  return 0;
}

// The full step is 1e-6 * (0.001 * nominal + |value|), with a nominal of 0 counted as 1; inside
// the bounds that is 1e-6 * (0.002 + 3) = 3.002e-6. Mode 1 is a central difference. Mode 0 is
// one-sided with a tenth of the step, and its sign points away from the bound. Where the interval
// is too narrow or the value lies outside it, the bounds are disregarded.
TEST(LinearScale, StepOfOneVariable) {
  struct Case {
    const char* name;
    double minimum, maximum, nominal, value;
    int mode;
    double step;
  } cases[] = {
      {"no bounds, nominal 0", 0, 0, 0, 100, 1, 1e-6 * (0.001 * 1 + 100)},
      {"inside the bounds", -10, 10, 2, 3, 1, 1e-6 * (0.001 * 2 + 3)},
      {"at the lower bound: forward", 0, 10, 1, 0, 0, 1e-7 * 0.001},
      {"at the upper bound: backward", 0, 10, 1, 10, 0, -1e-7 * (0.001 + 10)},
      {"interval narrower than the step", 0, 1e-10, 1, 0, 1, 1e-6 * 0.001},
      {"value outside the bounds", 0, 1, 1, 2, 1, 1e-6 * (0.001 + 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AquillrunLinearScale s = aquillrunGetLinearScale(c.minimum, c.maximum, c.nominal, c.value, 1e-6);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.step, c.step);
  }
  // A literal result checks the formula independently of the expressions in the table: 1e-6 *
  // 100.001.
  EXPECT_NEAR(aquillrunGetLinearScale(0, 0, 0, 100, 1e-6).step, 1.00001e-4, 1e-18);
}

struct TestModelLinearization : ::testing::Test {
  SimulatorState* s = nullptr;
  ALin lin{};
  void SetUp() override {
    gChannel.clear();
    s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, channel, 0, nullptr, 1, 0);
    ASSERT_NE(s, nullptr);
    QuillrunExperiment e = QuillrunGetExperiment(s);
    e.Algorithm = 4;
    e.StopTime = 1.0;
    // The experiment is set here, while initialisation is left to the tests, which need to act
    // between it and the linearisation.
    QuillrunSetExperiment(s, e);
    aLinInit(&lin);
  }
  void TearDown() override {
    aLinDelete(&lin);
    // TearDown runs even when the assertion in SetUp failed, so s may be null.
    if (s) QuillrunTerminateAndFree(s, 1, nullptr, 0);
  }
};

TEST_F(TestModelLinearization, KnownMatricesByCentralDifferences) {
  ASSERT_EQ(QuillrunInitialize(s), 1) << gChannel;  // the start's own evaluations are not counted
  // The counter runs on from initialisation, so only the difference counts. With three states and
  // one input it must be 1 + 2 * 4 = 9.
  const int before = qtestTrace(nullptr)->levelRuns[2];
  ASSERT_EQ(QuillrunLinearize(s, &lin), 1) << gChannel;
  char head[200];
  snprintf(head, sizeof head, "... linearize\n    (relative precision = %8.2e, relative stepsize=%8.2e)\n",
           s->tolerance, 1e-6);
  EXPECT_NE(gChannel.find(head), std::string::npos) << gChannel;
  // No analytic Jacobian may have been used, or the evaluation count and the accuracy below would
  // say nothing about the differences.
  EXPECT_EQ(gChannel.find("analytic"), std::string::npos);
  // the nominal point once, then two evaluations per column
  EXPECT_EQ(qtestTrace(nullptr)->levelRuns[2] - before, 1 + 2 * (QTEST_NX + QTEST_NU));
  ASSERT_EQ(lin.nx, QTEST_NX);
  ASSERT_EQ(lin.nu, QTEST_NU);
  ASSERT_EQ(lin.ny, QTEST_NY);
  // rows der(x0..x2), y0, y1 over the columns x0..x2, u0; k = 1
  const double expected[QTEST_NX + QTEST_NY][QTEST_NX + QTEST_NU] = {
      {-1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}};
  // (the step of x1 = 0 is 1e-9: y0 = x0 + x1 with x0 = 1 keeps about 7 digits)
  const int m = QTEST_NX + QTEST_NY;
  // ABCD is stored column by column with m = 5 rows: y0 over x1 is i = 3, j = 1, thus element 8,
  // expected 1.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < QTEST_NX + QTEST_NU; ++j)
      EXPECT_NEAR(lin.ABCD[i + m * j], expected[i][j], 1e-6) << i << "," << j;
  ASSERT_NE(lin.xuyName, nullptr);
  // One list holds the names of states, inputs and outputs in that order, so the input is at index
  // 3 and the first output at 4.
  EXPECT_STREQ(lin.xuyName[2], QuillrunVariablesName(s, 2, 2));
  EXPECT_STREQ(lin.xuyName[QTEST_NX], QuillrunVariablesName(s, 5, 0));
  EXPECT_STREQ(lin.xuyName[QTEST_NX + QTEST_NU], QuillrunVariablesName(s, 4, 0));
  SimulatorState* previous = quillrunEnter(s);
  EXPECT_EQ(getBasicIQuillrunStruct()[QIN_I_IN_JACOBIAN], 0);
  quillrunLeave(previous);
}

TEST_F(TestModelLinearization, FailingModelEndsTheLinearization) {
  const unsigned failMode = generateValueReference(0, 1, QTEST_FAIL_MODE);
  const double code = 2.0;  // every derivative evaluation fails
  ASSERT_EQ(QuillrunInitialize(s), 1) << gChannel;
  // Set after initialisation, which would otherwise fail itself before the linearisation is
  // reached.
  ASSERT_EQ(QuillrunSetReal(s, &failMode, 1, &code), 0);
  EXPECT_EQ(QuillrunLinearize(s, &lin), 0);
  EXPECT_NE(gChannel.find("error when evaluating model.\n"), std::string::npos) << gChannel;
  EXPECT_EQ(lin.ABCD, nullptr);
}

TEST_F(TestModelLinearization, RecordOfOtherDimensionsIsRefused) {
  ASSERT_EQ(QuillrunInitialize(s), 1) << gChannel;
  SimulatorState* previous = quillrunEnter(s);
  SimulationInput in = s->input;
  // Only the local copy of the record changes. The kernel keeps its three states, so the two
  // counts disagree, and the message names the record's 2 before the kernel's 3.
  in.nx = QTEST_NX - 1;
  gChannel.clear();
  EXPECT_EQ(dsLin(&in, &lin), 1);
  char text[200];
  snprintf(text, sizeof text,
           "internal error due to incompatible dimensions\n(number of states = %d and %d\n number of inputs = %d and "
           "%d\n",
           QTEST_NX - 1, QTEST_NX, QTEST_NU, QTEST_NU);
  EXPECT_NE(gChannel.find(text), std::string::npos) << gChannel;
  EXPECT_EQ(lin.ABCD, nullptr);
  EXPECT_EQ(lin.xuyName, nullptr);
  gChannel.clear();
  // A null record or result is refused without a message, unlike the mismatch above.
  EXPECT_EQ(dsLin(nullptr, &lin), 1);
  EXPECT_EQ(dsLin(&in, nullptr), 1);
  EXPECT_EQ(gChannel, "");
  quillrunLeave(previous);
}

}  // namespace
