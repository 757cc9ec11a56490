// A simulator object of the standalone kernel around the building model of
// one floor count (the scripted driver of the kernel tests lays it out):
// the vectors and the variable table follow the model's counts.
#include <gtest/gtest.h>

#include "fake_driver.h"
#include "layout.h"
#include "qin_model.h"
#include "quillrun.h"

namespace {

int quiet(int, const char*) { return 0; }

TEST(KernelObject, VectorsAndTableFollowTheModelsCounts) {
  const QinModelInfo& m = *qinModelInfo();
  ASSERT_EQ(m.floors, QTEST_FLOORS);
  EXPECT_EQ(m.nx, 42 * QTEST_FLOORS + 12);
  EXPECT_EQ(m.nu, 9 * QTEST_FLOORS + 2);
  fake::driver.reset();
  SimulatorState* s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, quiet, 0, nullptr, 1, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nx, m.nx);
  EXPECT_EQ(s->nu, m.nu);
  EXPECT_EQ(s->nw, m.nw);
  EXPECT_EQ(s->nz, 2 * m.nrel);
  EXPECT_EQ(s->blockLength[QR_BLOCK_SIGNALS], 1 + 2 * m.nx + m.nu + m.ny + 2 * m.nrel + m.nw);
  EXPECT_EQ(s->blockLength[QR_BLOCK_DP], m.np);
  EXPECT_EQ(QuillrunVariablesNr(s, 2), m.nx);
  EXPECT_EQ(QuillrunVariablesNr(s, 6), m.nw);
  EXPECT_EQ(QuillrunVariablesNr(s, 1), m.np);
  EXPECT_EQ(s->vt.nRows, m.np + 2 * m.nx + m.ny + m.nu + m.nw + m.nsp);
  // the parameters' start values are the model's
  const double* dp = (const double*)s->block[QR_BLOCK_DP];
  const unsigned last = generateValueReference(0, 1, (unsigned)m.np - 1);
  double v = 0.0;
  ASSERT_EQ(QuillrunGetReal(s, &last, 1, &v), 0);
  EXPECT_EQ(v, dp[m.np - 1]);
  const unsigned beyond = generateValueReference(0, 1, (unsigned)m.np);
  EXPECT_EQ(QuillrunGetReal(s, &beyond, 1, &v), -2);
  // a hosted object holds its own String copies
  ASSERT_EQ(s->nLocalStrings, m.nsp);
  EXPECT_EQ(QuillrunSetString(s, 8, m.nsp - 1, "changed"), 1);
  EXPECT_STREQ(QuillrunGetString(s, 8, m.nsp - 1), "changed");
  EXPECT_EQ(QuillrunSetString(s, 8, m.nsp, "x"), 0);
  EXPECT_EQ(QuillrunTerminateAndFree(s, 1, nullptr, 0), 1);
}

}  // namespace
