// The building model through the begin of a standalone run: it declares no
// names, so the definition ends at the parameter completeness check.
#include <gtest/gtest.h>

#include <string>

#include "dsdriver.h"
#include "qin_model.h"
#include "quillrun.h"
#include "rundiag.h"

namespace {

// Message pieces are joined without a separator, so a search can match text that came in several
// calls. Each test clears it first.
std::string said;
int capture(int, const char* text) {
  said += text ? text : "";
  return 0;
}

TEST(BuildingModel, DefinitionEndsAtTheParameterCheck) {
  const QinModelInfo& m = *qinModelInfo();
  ASSERT_EQ(m.floors, QTEST_FLOORS);
  said.clear();
  // Creation fails here and yields null, so this test has nothing to release.
  SimulatorState* s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, capture, 0, nullptr, 1, 0);
  EXPECT_EQ(s, nullptr);
  const std::string expected =
      "(number of defined parameters          : 0,\n number of required parameters (SIG(6)): " + std::to_string(m.np) +
      ")";
  EXPECT_NE(said.find(expected), std::string::npos) << said;
  EXPECT_EQ(said.find("Not enough X-signals"), std::string::npos);
  // The expected text above is built from m.np and would agree with a wrong count; this line ties
  // the count itself to a number, 3006 for ten floors and 497 otherwise.
  EXPECT_EQ(m.np, QTEST_FLOORS == 10 ? 3006 : 497);
}

// Calls the begin entry on a hand-made zeroed simulator instead of QuillrunNew2, so the object
// survives the failure and can be examined. The test therefore has to install the callback and
// release each part itself.
TEST(BuildingModel, BeginEntryAnswersFailure) {
  said.clear();
  SimulatorState* s = (SimulatorState*)calloc(1, sizeof(SimulatorState));
  ASSERT_NE(s, nullptr);
  SimulatorState* previous = quillrunEnter(s);
  QuillrunMessageCallback before = aprintSetMessageCallback(capture);
  s->blockNumber = 1;
  int block = 1, storage = -1, err = 0;
  aadsbb_(&block, &storage, "++++", &err, 4);
  EXPECT_EQ(err, 1);
  EXPECT_NE(said.find("Not enough parameters defined"), std::string::npos) << said;
  aadsbr_();
  EXPECT_EQ(s->driver, nullptr);
  // The callback is put back to what it was before the test, and the table and vectors hanging on
  // s are released before s itself is freed.
  aprintSetMessageCallback(before);
  quillrunFreeVariableTable(&s->vt);
  quillrunFreeVectors(s);
  errCountDeAllocate();  // what the object's release frees
  quillrunLeave(previous);
  free(s);
}

}  // namespace
