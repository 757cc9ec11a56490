// The test model through the begin of a standalone run: it names every
// signal and parameter, so its definition completes.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "quillrun.h"
#include "test_model.h"

namespace {

int quiet(int, const char*) { return 0; }

TEST(TestModelDefinition, DeclaresEveryName) {
  SimulatorState* s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, quiet, 0, nullptr, 1, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nx, QTEST_NX);
  EXPECT_EQ(s->nz, 2);
  EXPECT_EQ(s->algorithm, 4);  // crossing functions: LSODAR
  EXPECT_STREQ(QuillrunVariablesName(s, 2, 2), "clock");
  EXPECT_STREQ(QuillrunVariablesName(s, 1, 3), "tEvent");
  EXPECT_EQ(QuillrunVariablesNr(s, 1), QTEST_NP);
  VariableEntryInfo info;
  ASSERT_EQ(QuillrunFindVariableByName(s, "threshold", &info), 1);
  double v = 0.0;
  ASSERT_EQ(QuillrunGetValue(s, info.category, info.index, &v), 0);
  EXPECT_EQ(v, 0.5);
  ASSERT_EQ(QuillrunFindVariableByName(s, "Z(2)", &info), 1);
  const double* x0 = (const double*)s->block[QR_BLOCK_X0];
  EXPECT_EQ(x0[0], 1.0);
  QuillrunTerminateAndFree(s, 1, nullptr, 0);
}

}  // namespace
