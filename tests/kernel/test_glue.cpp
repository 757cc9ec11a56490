// Model-interface glue: dimensions, string variables, reset and close,
// recovery slots, built-ins and translation settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raises.h"
#include "test_instance.h"

using ktest::Instance;

namespace {

TEST(Glue, DimensionsComeFromTheModel) {
  int v[14];
  GetDimensions4(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                 &v[13]);
  const int expected[14] = {3, 3, 1, 2, 7, QTEST_NP, 1, 1, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  int d[9];
  GetDimensions(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]);
  // The nine values are not simply the first nine of the longer call: the last two are 0 here and
  // 1 there.
  const int expected9[9] = {3, 3, 1, 2, 7, QTEST_NP, 1, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(d[i], expected9[i]) << i;
  EXPECT_EQ(getNbrExternalObjects(), 2);
  // This is the size of one slot, although the model has two external objects.
  EXPECT_EQ(externalTableSize(), sizeof(ExternalObjectSlot));
  EXPECT_EQ(qinExternalObjectFirst(nullptr), nullptr);
  // Starting from -1 shows that both outputs are really written, the 0 in `extra` included.
  int max = -1, extra = -1;
  int *func = nullptr, *jac = nullptr, *calls = nullptr;
  GetNonlinearSolverStatistics(&max, &func, &jac, &calls, &extra);
  EXPECT_EQ(max, 1);
  EXPECT_NE(func, nullptr);
  EXPECT_EQ(extra, 0);
  GetNonlinearSolverStatistics(nullptr, nullptr, nullptr, nullptr, nullptr);  // null outs are skipped
}

TEST(Glue, ProcessWideDimensionsAreWrittenOnceByTheInitialCall) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  EXPECT_EQ(nx_, 3);
  EXPECT_EQ(nrel_, 1);
  EXPECT_EQ(nsp_, 1);
  // later initial calls leave them alone: other threads may read them
  nx_ = -7;
  Instance again;
  ASSERT_EQ(again.initialize(), 0);
  EXPECT_EQ(nx_, -7);
  // The initial call will not write this value again, so the test has to restore it for whatever
  // runs later in the same process.
  nx_ = 3;
}

TEST(Glue, TranslationSettingsByNumber) {
  const struct {
    int n;
    int flag;
    double real;
  } cases[] = {{-1, 0, 0.0}, {1, 0, 0.0},  {2, 1, 0.0},   {3, 1, 0.001}, {4, 0, 0.0}, {5, 0, -1e308},
               {6, 15, 0.0}, {9, 0, 0.0},  {12, 1, 0.0},  {14, 2, 0.0},  {15, 0, 0.0}, {18, 1, 0.0},
               {19, 0, 0.0}};
  // Each number is asked through both functions, because the flag and the real are separate
  // answers: 3 gives 1 and 0.001, while 5 gives 0 and -1e308.
  for (const auto& c : cases) {
    EXPECT_EQ(GetAdditionalFlags(c.n), c.flag) << c.n;
    EXPECT_EQ(GetAdditionalReals(c.n), c.real) << c.n;
  }
}

TEST(Glue, StringVariables) {
  Instance in;
  const std::string longText(600, 'x');
  struct Case {
    int k;
    std::string text;
    const char* stored;  // null: the slot is unchanged
    int changed;
    std::vector<std::string> lines;
  } cases[] = {
      {0, "alpha", "alpha", 1, {}},
      {0, "alpha", "alpha", 0, {}},
      {1, longText, nullptr, 1, {"Truncated string variable to", std::string(499, 'x')}},
      {4, "beta", nullptr, 0, {"Internal error in String handling."}},
      {-1, "beta", nullptr, 0, {"Internal error in String handling."}},
  };
  // The rows share one instance and depend on their order: the second stores the "alpha" that the
  // first left there, and so must not raise the change flag.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    // Sink and flag are cleared for each row, so that what is checked below comes from this row's
    // call alone.
    qtest::clearSink();
    in.did->changedAtEventFlag = 0;
    QINSetAuxStringD(in.did, c.text.c_str(), c.k, 0);
    EXPECT_EQ(in.did->changedAtEventFlag, c.changed);
    // A null `stored` skips the readback. Slot 1 is checked by its length after the loop, and the
    // refused indices 4 and -1 by reading back an empty string.
    if (c.stored) {
      EXPECT_STREQ(QINGetAuxStr(in.did, c.k), c.stored);
    }
    // This has to stop the test on a mismatch, because the loop below indexes the sink by the
    // expected count.
    ASSERT_EQ(qtest::sinkLines().size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(qtest::sinkLines()[i].text, c.lines[i]);
  }
  EXPECT_EQ(strlen(QINGetAuxStr(in.did, 1)), 499u);
  in.did->changedAtEventFlag = 0;
  // The comparison is made on the text as cut, not as passed: 600 characters shorten to the 499
  // already stored, so nothing counts as changed.
  QINSetAuxStringD(in.did, longText.c_str(), 1, 0);  // same first 499 characters
  EXPECT_EQ(in.did->changedAtEventFlag, 0);
  EXPECT_STREQ(QINGetAuxStr(in.did, 4), "");
  EXPECT_STREQ(QINGetAuxStr(in.did, -1), "");
  // The limit includes the terminating null: 499 characters plus 1.
  EXPECT_EQ(QINGetMaxAuxStrLen(), 500);
}

TEST(Glue, StringArrays) {
  Instance in;
  const char* values[3] = {"a", "b", "c"};
  int dims[1] = {3};
  qtest::clearSink();
  // The second argument is the first slot to fill, so "a", "b" and "c" land in slots 1, 2 and 3.
  QINSetAuxStringArrayD(in.did, 1, 0, 1, dims, values);
  EXPECT_STREQ(QINGetAuxStr(in.did, 1), "a");
  EXPECT_STREQ(QINGetAuxStr(in.did, 3), "c");
  EXPECT_TRUE(qtest::sinkLines().empty());
  QINSetAuxStringArrayD(in.did, 2, 0, 1, dims, values);  // 2 + 3 > 4 slots
  EXPECT_TRUE(qtest::sinkHas("Internal error in String array handling."));
  // The array is refused as a whole: slot 2 still holds "b" from the first call, where a partial
  // write would have left "a".
  EXPECT_STREQ(QINGetAuxStr(in.did, 2), "b");
  StringArray array = {1, dims, (char**)values};
  // Writing from slot -1 would put "c" into slot 1, so the "a" found there shows that a negative
  // start is refused too.
  QINSetAuxStringArray(in.did, -1, array);
  EXPECT_STREQ(QINGetAuxStr(in.did, 1), "a");
}

int gDestroyed[4];
int gDestroyCount;
// Logs the value of each destroyed object in call order. gDestroyCount is the write index, so each
// test using this resets it first.
void destroy(void* object) { gDestroyed[gDestroyCount++] = *(int*)object; }

TEST(Glue, CloseResetsTheRunDataAndDestroysExternalObjects) {
  Instance in;
  ASSERT_EQ(in.initialize(), 0);
  ASSERT_NE(in.did->delayBuffer.time, nullptr);
  int first = 1, second = 2;
  in.did->externalObjects[0] = {&first, destroy};
  in.did->externalObjects[1] = {&second, destroy};
  // Nonzero values are planted in the areas and fields, so that the reset values found after the
  // close must come from the close itself.
  qinRealArea(in.did, QIN_AREA_PRE)[1] = 3.0;
  qinRealArea(in.did, QIN_AREA_START_GUESS)[0] = 3.0;
  qinRealArea(in.did, QIN_AREA_CROSSING_HIST)[2] = 3.0;
  in.did->eventSnapshotFlag = 1;
  in.did->timeEventField = 5.0;
  gDestroyCount = 0;
  delayBuffersCloseNew(in.did);
  ASSERT_EQ(gDestroyCount, 2);
  EXPECT_EQ(gDestroyed[0], 2);  // the last slot first
  EXPECT_EQ(gDestroyed[1], 1);
  for (const ExternalObjectSlot& s : in.did->externalObjects) {
    EXPECT_EQ(s.object, nullptr);
    EXPECT_EQ(s.destructor, nullptr);
  }
  EXPECT_EQ(qinRealArea(in.did, QIN_AREA_PRE)[1], 0.0);
  EXPECT_EQ(qinRealArea(in.did, QIN_AREA_START_GUESS)[0], 0.0);
  EXPECT_EQ(qinRealArea(in.did, QIN_AREA_CROSSING_HIST)[2], 0.0);
  EXPECT_EQ(*in.relationWord(), 0);
  EXPECT_EQ(*in.relationEvaluated(), 0);
  EXPECT_EQ(in.did->eventSnapshotFlag, 0);
  // Times go back to -1e33 rather than 0.
  EXPECT_EQ(in.did->timeEventField, -1e33);
  EXPECT_EQ(in.did->lastValueTimes[0], -1e33);
  EXPECT_EQ(in.did->delayBuffer.time, nullptr);
  EXPECT_EQ(in.did->delayBuffer.size, 0);
  // The next initial call builds the run data again.
  EXPECT_EQ(in.initialize(), 0);
  EXPECT_EQ(in.did->delayBuffer.size, 64);
}

TEST(Glue, ClearExternalTablesForgetsWithoutDestroying) {
  Instance in;
  int object = 9;
  // The slot gets a working destructor, so a call to it would show up in gDestroyCount.
  in.did->externalObjects[1] = {&object, destroy};
  gDestroyCount = 0;
  delayBuffersClearExternalTables(in.did);
  EXPECT_EQ(gDestroyCount, 0);
  EXPECT_EQ(in.did->externalObjects[1].object, nullptr);
  EXPECT_EQ(in.did->externalObjects[1].destructor, nullptr);
  DelayBuffer* record = nullptr;
  int count = 0;
  getDelayStruct(in.did, &record, &count);
  EXPECT_EQ(record, &in.did->delayBuffer);
  EXPECT_EQ(count, 1);
  // Without an instance the record comes from qinTempData(), and a null count pointer is skipped.
  getDelayStruct(nullptr, &record, nullptr);
  EXPECT_EQ(record, &qinTempData()->delayBuffer);
}

// Arms `remaining` nested recovery regions; answers what unwound into the
// region that armed the tenth slot, 0 if nothing did.
int nestRegions(int remaining, int* caughtAtDepth) {
  if (remaining == 0) return 0;
  volatile int left = remaining - 1;  // the argument is not live across setjmp
  // The slot is only handed out here; setjmp has to run in this function, because its frame must
  // still be active when the jump arrives. The depth read next already counts this region.
  jmp_buf* slot = qinEnterRecoverySlot();
  const int depth = *getExceptionCounter();
  const int r = setjmp(*slot);
  // A jump skips the qinLeaveRecoverySlot() call below, so the counter is set by hand to the depth
  // outside this region. The outer regions then leave in the normal way.
  if (r != 0) {
    *caughtAtDepth = depth;
    *getExceptionCounter() = depth - 1;
    return r;
  }
  const int inner = nestRegions(left, caughtAtDepth);
  qinLeaveRecoverySlot();
  return inner;
}

TEST(Glue, RecoverySlotsNestTenDeep) {
  Instance in;
  QINPropagateDidToThread(in.did);
  int caught = 0;
  EXPECT_EQ(nestRegions(10, &caught), 0);
  EXPECT_EQ(*getExceptionCounter(), 0);
  // The eleventh request finds no slot and jumps to the tenth region with -123456. That value
  // passes up through the nine outer regions, each giving back its slot, so the counter ends at 0.
  EXPECT_EQ(nestRegions(11, &caught), -123456);
  EXPECT_EQ(caught, 10);  // the region that armed the tenth slot
  EXPECT_EQ(*getExceptionCounter(), 0);
  EXPECT_EQ(getExceptionBuffer(), in.did->exceptions.slots);
}

TEST(Glue, TerminateAndReset) {
  Instance in;
  // terminate() and resetState() take no instance, so this thread must first be pointed at the one
  // whose state is checked.
  QINPropagateDidToThread(in.did);
  qtest::clearSink();
  terminate("done");
  terminate("done again");
  EXPECT_EQ(in.did->instanceQiErr, QiErrTerminate);
  // Both lines belong to the first call; the second terminate() prints nothing.
  ASSERT_EQ(qtest::sinkLines().size(), 2u);
  EXPECT_EQ(qtest::sinkLines()[0].text, "Simulation successfully terminated");
  EXPECT_EQ(qtest::sinkLines()[1].text, "done");
  resetState();
  EXPECT_EQ(in.did->instanceQiErr, QiErrReset);
}

TEST(Glue, ModelicaAssert) {
  Instance in;
  QINPropagateDidToThread(in.did);
  qtest::clearSink();
  int once = 0;
  AssertModelicaF4(1, "x > 0", "never", 1, &once);
  EXPECT_TRUE(qtest::sinkLines().empty());
  // At level 1 a failed condition is only reported and the run goes on with error code 0. The
  // first failure sets `once`, which silences the second.
  AssertModelicaF4(0, "x > 0", "x is small", 1, &once);
  AssertModelicaF4(0, "x > 0", "x is small", 1, &once);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(qtest::sinkCount("x is small"), 1);
  EXPECT_TRUE(qtest::sinkHas("  x is small\n  Failed condition: x > 0\n"));
  EXPECT_EQ(in.did->instanceQiErr, 0);

  // Level 2 does not return to the caller, so the call is wrapped in raises(); `once` may be null
  // here.
  EXPECT_TRUE(qtest::raises([] { AssertModelicaF4(0, "y > 0", "y is small", 2, nullptr); }));
  EXPECT_EQ(in.did->instanceQiErr, 1);
}

TEST(Glue, BasicRecordReset) {
  // Every entry starts nonzero and distinct, so kept and reset ones can be told apart: duser[2]
  // stays 3, duser[1] goes from 2 to 1.0, and iuser[5], iuser[14] and iuser[15] become 0.
  double duser[6] = {1, 2, 3, 4, 5, 6};
  int iuser[16];
  for (int i = 0; i < 16; ++i) iuser[i] = i + 1;
  InitializeQuillrunStruct(duser, iuser);
  const double d[6] = {0, 1.0, 3, 0, 0, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(duser[i], d[i]) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(iuser[i], (i == 5 || i == 14 || i == 15) ? 0 : i + 1) << i;
}

}  // namespace
