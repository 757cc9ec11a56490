// Per-thread temporary stacks: marks, allocation limits, strings, threads.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "runtime_test.h"

namespace {

// The stacks belong to the thread and outlive a single test, so they are emptied on both sides of
// each one. No instance is made current here.
class Stacks : public ::testing::Test {
 protected:
  void SetUp() override {
    PopAllMarks();
    qtest::clearSink();
  }
  void TearDown() override { PopAllMarks(); }
};

TEST_F(Stacks, PushReleaseAndPop) {
  // A request for 0 elements reserves nothing and returns the current top, which is how the tests
  // here look at the stack without moving it.
  double* base = RealTemp(0);
  StackMark outer = PushMark();
  double* a = RealTemp(10);
  EXPECT_EQ(a, base);
  StackMark loop = PushMark();
  for (int pass = 0; pass < 3; ++pass) {
    double* t = RealTemp(5);
    EXPECT_EQ(t, a + 10);  // Release keeps the release point: every pass starts at the same place
    Release();
  }
  // Each pop goes back to the top at the time of its push: the loop mark leaves the 10 elements of
  // a in use, and the outer one frees them too.
  PopMark(loop);
  EXPECT_EQ(RealTemp(0), a + 10);
  PopMark(outer);
  EXPECT_EQ(RealTemp(0), base);
}

TEST_F(Stacks, RePushKeepsOutputsBelowTheSavedMark) {
  StackMark saved = PushMark();
  double* out = RealTemp(3);  // the function's output
  // Moves the saved mark above the output. The pop below then drops the 100 work elements but
  // keeps the 3 of the result, which the caller still has to read.
  RePushMark(&saved);
  RealTemp(100);  // work temporaries
  PopMark(saved);
  EXPECT_EQ(RealTemp(0), out + 3);

  StackMark before = qinThreadData()->currentMark;
  // With no saved mark to update, the call returns the old place and makes it the new release
  // point.
  StackMark m = RePushMark(nullptr);  // only a push
  EXPECT_EQ(m.place.Realbuffer, before.place.Realbuffer);
  EXPECT_EQ(qinThreadData()->currentMark.release.Realbuffer, before.place.Realbuffer);
}

TEST_F(Stacks, PopAllMarksEmptiesEverything) {
  StackData sd;
  QINGetFunctionData(&sd);
  CallNameNode node = {"f", nullptr};
  *sd.mcallNameTop = &node;
  *sd.mcallFlag = 7;
  // Taken before the string allocation below, so it is the place to which the character stack must
  // return.
  char* s0 = QINJGetStringMark(&sd);
  QINJRealTemp(4, &sd);
  QINJIntegerTemp(4, &sd);
  QINJSizeTemp(4, &sd);
  QINJStringTemp(4, &sd);
  StringAllocate(10);
  QINJPopAllMarks(&sd);
  ThreadRuntimeData* td = qinThreadData();
  // Compares the whole mark at once, so a typed stack that was left out of the reset would show.
  EXPECT_EQ(memcmp(&td->currentMark, &td->baseMark, sizeof(StackMark)), 0);
  EXPECT_EQ(td->stringmark, s0);
  EXPECT_EQ(td->callNameTop, nullptr);
  EXPECT_EQ(td->callFlag, 0);
}

TEST_F(Stacks, FunctionDataPointsAtTheThreadRecord) {
  StackData sd;
  EXPECT_EQ(QINGetFunctionData(&sd), &sd);
  ThreadRuntimeData* td = qinThreadData();
  // The record holds the address of the thread's mark and not a copy, so allocations through
  // either form move the same top.
  EXPECT_EQ(sd.mcurrentMark, &td->currentMark);
  EXPECT_EQ(sd.m_extra.m_endreal, td->EndRealbuffer);
  EXPECT_EQ(sd.merrorJump, &td->errorJump);
  // With no current instance, the external objects are those of the default image.
  EXPECT_EQ(sd.externalObjects, qinTempData()->externalObjects);
}

// Each typed stack refuses the request that would reach its end, with its
// message and the condition text of the form used.
TEST_F(Stacks, OverflowIsAnErrorAtTheLastElement) {
  struct Case {
    int capacity;
    bool (*take)(int);
    const char* message;
    const char* condition;
  };
  const Case cases[] = {
      {500000, [](int n) { return RealTemp(n) != nullptr; },
       "  Out of memory for reals\nIt could due to too large matrices, infinite recursion, or uninitialized "
       "variables.\nYou can change the memory size by setting the variable Advanced.RealBufferSize.",
       "currentMark.place.Realbuffer<EndRealbuffer"},
      {50000, [](int n) { return IntegerTemp(n) != nullptr; }, "  Out of memory for integers\n",
       "currentMark.place.Integerbuffer<EndIntegerbuffer"},
      {50000, [](int n) { return SizeTemp(n) != nullptr; }, "  Out of memory for array dimensions\n",
       "currentMark.place.Sizebuffer<EndSizebuffer"},
      {10000, [](int n) {
         StackData sd;
         QINGetFunctionData(&sd);
         return QINJStringTemp(n, &sd) != nullptr;
       },
       "  Out of memory for strings\n",
       "QINStackData_->mcurrentMark->place.Stringbuffer<QINStackData_->m_extra.m_endstring"},
  };
  for (const Case& c : cases) {
    // The counts below hold only from an empty stack, and the refused request of the case before
    // leaves its stack nearly full.
    PopAllMarks();
    qtest::clearSink();
    // For reals this takes 499998 elements and the next call brings it to 499999. One more would
    // put the top at the end itself, which the strict comparison in the condition refuses.
    EXPECT_FALSE(rtest::raises([&] { c.take(c.capacity - 2); }));
    EXPECT_FALSE(rtest::raises([&] { c.take(1); }));  // capacity - 1 in use
    EXPECT_TRUE(rtest::raises([&] { c.take(1); }));
    auto lines = qtest::sinkTexts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error: The following error was detected at time: 0");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines[1].rfind(c.message, 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(std::string("\n  Failed condition: ") + c.condition), std::string::npos) << lines[1];
  }
}

// A negative count would lower the top and hand out memory in use, so it is refused before the top
// moves. The largest int checks that the limit holds for a size far beyond the buffer.
TEST_F(Stacks, HugeAndNegativeRequestsNeverMoveTheTopBackwards) {
  double* top = RealTemp(0);
  EXPECT_TRUE(rtest::raises([] { RealTemp(-5); }));
  EXPECT_TRUE(qtest::sinkHas("Failed condition: n>=0"));
  EXPECT_EQ(RealTemp(0), top);
  EXPECT_TRUE(rtest::raises([] { RealNonTemp(-1); }));
  EXPECT_TRUE(rtest::raises([] { StringAllocate(-2); }));
  EXPECT_TRUE(rtest::raises([] { RealTemp(0x7fffffff); }));
}

// Here the error returns to the allocator, which must then give null and leave the top where it
// was. Callers without a catch point have to check for null.
TEST_F(Stacks, OverflowWithoutCatchPointReturnsNullAndKeepsTheStack) {
  ASSERT_FALSE(qinCatchArmed());
  double* top = RealTemp(0);
  EXPECT_EQ(RealTemp(500000), nullptr);
  EXPECT_EQ(RealTemp(0), top);
  EXPECT_EQ(IntegerTemp(-1), nullptr);
  EXPECT_TRUE(qtest::sinkHas("Out of memory for reals"));
}

TEST_F(Stacks, CharacterStack) {
  char* mark = GetStringMark();
  char* s = ModelicaAllocateString(0);
  EXPECT_STREQ(s, "");
  // Even an empty string uses one byte, for its terminator.
  EXPECT_EQ(GetStringMark(), mark + 1);

  const char* joined = StringAdd("ab", "cde");
  EXPECT_STREQ(joined, "abcde");

  // A result built after other temporaries moves down to the mark.
  char* m2 = GetStringMark();
  // Puts 20 characters between the mark and the result, so that squeezing really has to move the
  // text. Afterwards xyz and its terminator end at m2 + 4.
  StringAllocate(20);
  const char* r = StringAdd("x", "yz");
  EXPECT_EQ(SqueezeString(r, m2), m2);
  EXPECT_STREQ(m2, "xyz");
  EXPECT_EQ(GetStringMark(), m2 + 4);
  // A string below the mark is kept; the top goes back to the mark.
  EXPECT_EQ(SqueezeString(joined, m2), joined);
  EXPECT_EQ(GetStringMark(), m2);

  // A null mark is ignored and leaves the top in place.
  SetStringMark(nullptr);
  EXPECT_EQ(GetStringMark(), m2);
  EXPECT_STREQ(ConvertPointerToString(nullptr), "");
}

TEST_F(Stacks, CharacterStackLimit) {
  char* start = qinThreadData()->stringStart;
  // The byte counts that follow are exact and hold only from an empty stack.
  ASSERT_EQ(GetStringMark(), start);
  EXPECT_FALSE(rtest::raises([] { StringAllocate(99998 - 1); }));  // 99998 bytes
  // One character needs two bytes with its terminator, and 99998 + 2 would reach the end of the
  // buffer. An empty string needs one and still fits. The variants with an error return give null
  // where StringAllocate raises.
  EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(1), nullptr);
  EXPECT_NE(ModelicaDuplicateStringWithErrorReturn(""), nullptr);  // the 99999th byte
  EXPECT_EQ(ModelicaDuplicateStringWithErrorReturn(""), nullptr);
  EXPECT_TRUE(rtest::raises([] { StringAllocate(0); }));
  EXPECT_TRUE(qtest::sinkHas("  Room to allocate string\n  Failed condition: stringmark+len+1<Endsimplestring"));
}

TEST_F(Stacks, NonTemporaryStrings) {
  const char* literal = "literal";
  // Text outside the character stack is returned as it is; only a temporary one is copied.
  EXPECT_EQ(ConvertToNonTempString(literal), literal);
  const char* temp = StringAdd("kept", "");
  const char* copy = ConvertToNonTempString(temp);
  EXPECT_NE(copy, temp);
  PopAllMarks();
  // Builds a new string where the old temporary stood, so a copy that still pointed into the stack
  // would now read differently.
  StringAdd("overwrite", "");
  EXPECT_STREQ(copy, "kept");
}

TEST_F(Stacks, FreeAndRemake) {
  RealTemp(1);
  // The stacks are freed here and made again by the next request, so pointers and marks taken
  // earlier are dead after this call.
  EnsureMarkFree3();
  EXPECT_EQ(qinThreadData()->EndRealbuffer, nullptr);
  EnsureMarkFree3();  // nothing to free
  EXPECT_NE(RealTemp(1), nullptr);
  EXPECT_NE(qinThreadData()->EndRealbuffer, nullptr);
}

// Seen from a destructor that runs after the stack guard of the thread.
std::atomic<int> gFreedAtExit{-1};
// Thread-local objects are destroyed in reverse order of construction, so a probe made first looks
// at the thread record last. The flag keeps threads that did not ask for the check from writing a
// result; -1 means that no probe ran.
struct ExitProbe {
  bool used = false;
  ~ExitProbe() {
    if (used) gFreedAtExit = qin_threadData.EndRealbuffer == nullptr;
  }
};
thread_local ExitProbe tProbe;

TEST_F(Stacks, EachThreadHasItsOwnStacksFreedAtExit) {
  double* mine = RealTemp(0);
  double* theirs = nullptr;
  bool fresh = false;
  std::thread t([&] {
    tProbe.used = true;  // registered before the stacks' guard, so destroyed after it
    // Has to be read before the first request, which is what creates the stacks of the thread.
    fresh = qinThreadData()->EndRealbuffer == nullptr;
    theirs = RealTemp(0);
  });
  t.join();
  EXPECT_TRUE(fresh);
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  // The join returns after the thread-local destructors of that thread have run, so the probe has
  // stored its result by now.
  EXPECT_EQ(gFreedAtExit.load(), 1);
  EXPECT_EQ(RealTemp(0), mine);
}

}  // namespace
