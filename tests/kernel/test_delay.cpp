// Delay buffers and spatial distribution.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "raises.h"
#include "test_instance.h"

namespace {

// Owns the storage of one delay record for the length of a test, so that an ASSERT that leaves
// early still frees it.
struct Buffer {
  DelayBuffer b{};
  explicit Buffer(int size) { EXPECT_EQ(allocDelayBuffers(&b, 1, size), 0); }
  ~Buffer() { freeDelay(&b, 1); }
  // Walks the ring from first to last, wrapping at size. The end is tested after the push, so a
  // buffer with one entry (first == last) yields that entry. The record must have storage, since
  // the modulus is its size.
  std::vector<double> times() const {
    std::vector<double> t;
    for (int i = b.first;; i = (i + 1) % b.size) {
      t.push_back(b.time[i]);
      if (i == b.last) break;
    }
    return t;
  }
};

using qtest::raises;

TEST(Delay, StorageIsZeroedAndReleased) {
  Buffer buf(8);
  EXPECT_EQ(buf.b.size, 8);
  // Times and values share one block, values directly behind the times. With size 8 the loop below
  // therefore reads 16 doubles through the time pointer and covers both halves.
  EXPECT_EQ(buf.b.value, buf.b.time + 8);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf.b.time[i], 0.0);
  // The destructor frees the same record again, so freeDelay has to accept a record it has already
  // emptied.
  freeDelay(&buf.b, 1);
  EXPECT_EQ(buf.b.time, nullptr);
  EXPECT_EQ(buf.b.size, 0);
  EXPECT_EQ(allocDelayBuffers(nullptr, 0, 8), 0);
}

TEST(Delay, ContinuousDelayReadsTheInitialValueWithinTheDelay) {
  Buffer buf(16);
  EXPECT_EQ(delayIni2(&buf.b, 0, 1, 1.0, 0.0, 5.0), 1);
  EXPECT_EQ(delayWrite2(&buf.b, 0, 0.1, 6.0), 6.0);
  // Time 0.5 less the delay 1.0 is -0.5, before the start at 0, so the initial value 5 is returned
  // and not the 6 written at 0.1.
  EXPECT_EQ(delayRead2(&buf.b, 0, 1.0, 0.5), 5.0);
  delayWrite2(&buf.b, 0, 1.0, 7.0);
  delayWrite2(&buf.b, 0, 2.0, 9.0);
  EXPECT_DOUBLE_EQ(delayRead2(&buf.b, 0, 1.0, 2.5), 8.0);   // between 1 and 2
  EXPECT_DOUBLE_EQ(delayRead2(&buf.b, 0, 0.25, 2.5), 9.5);  // linear beyond the newest
  EXPECT_DOUBLE_EQ(delayRead2(&buf.b, 0, 1.5, 2.5), 7.0);   // moving back
  // The record keeps the delay of the latest read, not the 1.0 given at initialization.
  EXPECT_EQ(buf.b.delay, 1.5);
}

// Initialization stores two entries, one at -1e6 - 1 and one at 0. Writing at 2.0 after 3.0 drops
// the sample at 3.0 and replaces the one at 2.0.
TEST(Delay, RewriteForgetsLaterSamplesAndStopsAtTheOldest) {
  Buffer buf(16);
  delayIni2(&buf.b, 0, 1, 1.0, 0.0, 0.0);
  for (double t : {1.0, 2.0, 3.0}) delayWrite2(&buf.b, 0, t, t);
  delayWrite2(&buf.b, 0, 2.0, 20.0);
  EXPECT_EQ(buf.times(), (std::vector<double>{-1e6 - 1, 0.0, 1.0, 2.0}));
  EXPECT_EQ(buf.b.value[buf.b.last], 20.0);
  // A write before every stored sample keeps the oldest entry in place.
  delayWrite2(&buf.b, 0, -2e6, 1.0);
  // The oldest time stays at -1e6 - 1 although the write was at -2e6, and the written sample ends
  // up in slot 1 behind it.
  EXPECT_EQ(buf.b.first, 0);
  EXPECT_EQ(buf.b.last, 1);
  EXPECT_EQ(buf.b.time[0], -1e6 - 1);
}

TEST(Delay, FullBufferIsThinned) {
  Buffer buf(20);
  delayIni2(&buf.b, 0, 1, 1.0, 0.0, 0.0);
  for (int t = 1; t <= 18; ++t) delayWrite2(&buf.b, 0, t, t);
  // Two entries from initialization and 18 writes fill all 20 places, so the next write has to
  // make room first.
  ASSERT_EQ(buf.times().size(), 20u);
  delayWrite2(&buf.b, 0, 19.0, 19.0);
  const std::vector<double> t = buf.times();
  ASSERT_EQ(t.size(), 18u);
  EXPECT_EQ(t.front(), -1e6 - 1);
  EXPECT_EQ(t.back(), 19.0);
  // These are the entries at positions 4, 8 and 12 counted from the oldest. Dropping three of 20
  // and adding the new sample leaves the 18 expected above.
  for (double dropped : {3.0, 7.0, 11.0})
    EXPECT_EQ(std::count(t.begin(), t.end(), dropped), 0) << dropped;
  for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]);
  EXPECT_DOUBLE_EQ(delayRead2(&buf.b, 0, 4.0, 15.0), 11.0);  // interpolated across the gap 10..12
}

TEST(Delay, ErrorsOfTheContinuousDelay) {
  Buffer buf(8);
  delayIni2(&buf.b, 2 - 2, 1, 1.0, 0.0, 0.0);
  qtest::clearSink();
  // The read asks for time -3e6, earlier than the oldest entry at -1e6 - 1, and there is nothing
  // to interpolate from.
  EXPECT_TRUE(raises([&] { delayRead2(&buf.b, 0, 3e6, 0.0); }));
  EXPECT_TRUE(qtest::sinkHas("Extrapolation to past occured in Delay-Block No. 0: \nBuffersize(=8) too small or "
                             "DelayTime(=3e+06 sec) too big"));
  // A delay slightly above the maximum passes, so the limit has a small tolerance; 1.1 against 1
  // is refused.
  EXPECT_FALSE(raises([&] { delayFunction2(&buf.b, 0, "d", 1.000001, 1.0, 0.5, 1.0); }));
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { delayFunction2(&buf.b, 0, "d", 1.1, 1.0, 0.6, 1.0); }));
  EXPECT_TRUE(qtest::sinkHas("Delay time 1.1 exceeded maximum delay time 1 in \"d\"\n"));
}

TEST(Delay, DelayUnderLinearization) {
  ktest::Instance in;
  // The delay functions take no instance argument and reach it through the thread, so it has to be
  // set before the flag below can have an effect.
  QINPropagateDidToThread(in.did);
  Buffer buf(8);
  delayIni2(&buf.b, 0, 1, 1.0, 0.0, 0.0);
  in.iuser[QIN_I_IN_JACOBIAN] = 2;
  unsetenv("QIN_ENABLE_DELAY_LIN");
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { delayRead2(&buf.b, 0, 1.0, 0.5); }));
  EXPECT_TRUE(qtest::sinkHas("A model using delay is linearized"));
  // With the variable set the same read is allowed, and the in-Jacobian word ends at 1 instead of
  // 2.
  setenv("QIN_ENABLE_DELAY_LIN", "1", 1);
  EXPECT_FALSE(raises([&] { delayRead2(&buf.b, 0, 1.0, 0.5); }));
  EXPECT_EQ(in.iuser[QIN_I_IN_JACOBIAN], 1);
  // The environment belongs to the process, so the variable is removed again for later tests.
  unsetenv("QIN_ENABLE_DELAY_LIN");
}

TEST(Delay, DiscreteDelay) {
  ktest::Instance in;
  QINPropagateDidToThread(in.did);
  // Puts the next time event far in the future, so that the event announced at 0.75 is visible as
  // an earlier value.
  in.duser[QIN_D_NEXT_TIME_EVENT] = 1e100;
  Buffer buf(8);
  // event starts at -1 so that a 0 written by the call can be told from an untouched variable.
  int initialized = 0, event = -1;
  // u = 1 from 0, delayed by 0.5
  EXPECT_EQ(delayDDFunction2(&buf.b, &initialized, 0, 1, 1, &event, 1.0, 0.5, 0.0), 1.0);
  EXPECT_EQ(initialized, 1);
  EXPECT_EQ(buf.times().size(), 1u);
  // u changes to 2 at 0.25: the change shows at 0.75, announced as a time event
  EXPECT_EQ(delayDDFunction2(&buf.b, &initialized, 0, 1, 1, &event, 2.0, 0.5, 0.25), 1.0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(in.duser[QIN_D_NEXT_TIME_EVENT], 0.75);
  const size_t stored = buf.times().size();
  delayDWrite2(&buf.b, 0, 2.0, 0.5);  // the same value stores nothing
  EXPECT_EQ(buf.times().size(), stored);
  EXPECT_EQ(delayDDFunction2(&buf.b, &initialized, 0, 1, 1, &event, 2.0, 0.5, 0.75), 2.0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(delayDDFunction2(&buf.b, &initialized, 0, 1, 0, &event, 3.0, 0.5, 0.8), 2.0);
  EXPECT_EQ(event, 0);
  double next = 0;
  qtest::clearSink();
  // No stored change can answer a lookup as early as -2e6, and the search ends in an error instead
  // of returning a time.
  EXPECT_TRUE(raises([&] { delayDnext2(&buf.b, 0, &next, -2e6); }));
  EXPECT_TRUE(qtest::sinkHas("too many changes for discrete variable"));
}

// The same delayed step as in DiscreteDelay, but the change is found through crossing functions
// and not announced as a time event.
TEST(Delay, DiscreteDelayWithCrossings) {
  Buffer buf(8);
  int initialized = 0, changed = 0;
  double crossing = 0, crossings[2] = {};
  EXPECT_EQ(delayDCFunction2(&buf.b, &initialized, 0, 1, 1, &crossing, 1.0, 0.5, 0.0, 0, 0, 0, crossings, &changed),
            1.0);
  EXPECT_EQ(crossings[1], 1.0);  // reading the newest entry
  EXPECT_EQ(delayDCFunction2(&buf.b, &initialized, 0, 1, 1, &crossing, 2.0, 0.5, 0.25, 0, 0, 0, crossings, &changed),
            1.0);
  // Here the value is 0.5 + 1e-16. The same expression shrinks to 1e-16 at time 0.75, since 0.75 -
  // 0.5 - 0.25 is 0, and that is when the call below returns the new value 2 and sets changed.
  EXPECT_DOUBLE_EQ(crossings[1], 1e-16 - (0.25 - 0.5 - 0.25));  // the change stored at 0.25
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(delayDCFunction2(&buf.b, &initialized, 0, 1, 1, &crossing, 2.0, 0.5, 0.75, 0, 0, 0, crossings, &changed),
            2.0);
  EXPECT_EQ(changed, 1);
  DelayBuffer empty{};
  int none = 0;
  EXPECT_EQ(delayDCFunction2(&empty, &none, 0, 1, 1, &crossing, 2.0, 0.5, 0.7, 0, 0, 0, crossings, &changed), 0.0);
}

// A destination of equal size keeps its block, so pointers into it stay valid. One of another size
// gets a new block of the source's size, and value is set again to lie behind time.
TEST(Delay, CopyReusesOrReplacesTheDestinationBlock) {
  Buffer src(8), same(8), other(4);
  delayIni2(&src.b, 0, 1, 1.0, 0.0, 3.0);
  delayWrite2(&src.b, 0, 0.5, 4.0);
  double* block = same.b.time;
  EXPECT_EQ(copyDelay(&same.b, &src.b, 1), 0);
  EXPECT_EQ(same.b.time, block);
  EXPECT_EQ(same.times(), src.times());
  EXPECT_EQ(same.b.value[same.b.last], 4.0);
  EXPECT_EQ(same.b.delay, 1.0);
  EXPECT_EQ(copyDelay(&other.b, &src.b, 1), 0);
  EXPECT_EQ(other.b.size, 8);
  EXPECT_EQ(other.b.value, other.b.time + 8);
  EXPECT_EQ(other.times(), src.times());
  DelayBuffer empty{};
  EXPECT_EQ(copyDelay(&other.b, &empty, 1), 0);  // from a buffer without storage
  EXPECT_EQ(other.b.time, nullptr);
  EXPECT_EQ(other.b.size, 0);
}

TEST(Delay, TransportBufferInitialization) {
  // The number of interior entries is a tenth of the size in whole numbers: 2000 for 20000, 4 for
  // 40 and none for 5. Four further entries are always expected, including the start, one 1e-9
  // above it and the end one unit later.
  const struct {
    int size;
    int interior;
  } cases[] = {{20000, 2000}, {5, 0}, {40, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Buffer buf(c.size);
    EXPECT_EQ(transportIni2(&buf.b, 0, c.size, 2.0, 7.0), 1);
    const std::vector<double> t = buf.times();
    ASSERT_EQ((int)t.size(), c.interior + 4);
    EXPECT_EQ(t[0], 2.0);
    EXPECT_EQ(t[1], 2.0 + 1e-9);
    EXPECT_EQ(t.back(), 3.0);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]);
    for (int i = 0; i <= buf.b.last; ++i) EXPECT_EQ(buf.b.value[i], 7.0);
  }
}

TEST(Delay, TransportCarriesValuesThroughTheWindow) {
  Buffer buf(40);
  transportIni2(&buf.b, 0, 40, 0.0, 0.0);
  double left = 0, right = 0;
  // Positive flow moves the window [x, x + 1] down; 1 enters at its lower end.
  for (int i = 1; i <= 15; ++i) transportFunction3(&buf.b, 1, 0, &left, &right, 1, 1.0, 0.0, -0.1 * i);
  EXPECT_EQ(left, 1.0);
  EXPECT_DOUBLE_EQ(right, 1.0);  // the window [-1.5, -0.5] holds only fed values
  // With 1 as second argument the left end returns the passed value 3 and only the right end is
  // read from the buffer, here at -0.8 + 1 = 0.2.
  transportGet2(&buf.b, 1, 0, &left, &right, 3.0, 4.0, -0.8);
  EXPECT_EQ(left, 3.0);
  EXPECT_EQ(right, 0.0);  // 0.2 still holds the initial value
  // The right end lies at -1.05 + 1 = -0.05, halfway between the samples at -0.1 and 0, which
  // gives 0.5.
  transportGet2(&buf.b, 1, 0, &left, &right, 3.0, 4.0, -1.05);
  EXPECT_DOUBLE_EQ(right, 0.5);  // between the fed -0.1 and the initial 0
  DelayBuffer empty{};
  // Without storage both passed values come straight back.
  transportGet2(&empty, 1, 0, &left, &right, 3.0, 4.0, 0.0);
  EXPECT_EQ(left, 3.0);
  EXPECT_EQ(right, 4.0);
  transportPut2(&empty, 1, 0, 3.0, 4.0, 0.0);  // no storage: nothing happens
}

TEST(Delay, SpatialDistributionInitialization) {
  Buffer buf(40);
  double p[3] = {0.0, 0.5, 1.0}, v[3] = {1.0, 2.0, 3.0};
  int d3[1] = {3};
  RealArray points = {1, d3, p}, values = {1, d3, v};
  spatialDistribution_M1(&buf.b, 0, 40, 0.0, points, values);
  double left = 0, right = 0;
  // The second argument selects the end that is read from the buffer: 0 gives the left value, 1
  // the right one.
  transportGet2(&buf.b, 0, 0, &left, &right, 0.0, 0.0, 0.0);
  EXPECT_EQ(left, 1.0);
  transportGet2(&buf.b, 1, 0, &left, &right, 0.0, 0.0, 0.0);
  EXPECT_NEAR(right, 3.0, 1e-9);
  int d2[1] = {2};
  // The declared dimension is what counts: v still holds three numbers, but two declared values
  // against three points raise the error.
  RealArray shortValues = {1, d2, v};
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { spatialDistribution_M1(&buf.b, 0, 40, 0.0, points, shortValues); }));
  EXPECT_TRUE(qtest::sinkHas("Initial Points and Values should have size"));
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GTEST_SKIP tests this as an ordinary condition, so the test body is compiled in both builds.
constexpr bool kHugeAllocationsCrash = true;
#else
constexpr bool kHugeAllocationsCrash = false;
#endif

TEST(Delay, FailedAllocationsLeaveEmptyRecords) {
  if (kHugeAllocationsCrash) GTEST_SKIP() << "the sanitizer refuses huge allocations by aborting";
  const int huge = 0x7fffffff;  // 2 * huge doubles: 32 GiB
  DelayBuffer records[1] = {};
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { allocDelayBuffers(records, 1, huge); }));
  EXPECT_TRUE(qtest::sinkHas("Failed to allocate memory for delay."));
  // After the failure the record is empty, so it does not claim a size without storage behind it.
  EXPECT_EQ(records[0].time, nullptr);
  EXPECT_EQ(records[0].size, 0);

  Buffer dst(8);
  DelayBuffer src{};
  // Gives the source a non-null time pointer, so that it counts as a buffer with storage and the
  // copy goes on to allocate.
  double fake[2] = {0, 0};
  src.time = fake;  // never read: the copy fails before
  src.size = huge;
  // The copy reports failure by returning 1 where allocDelayBuffers raises an error. The
  // destination's former block is gone by then, so its pointers and size have to be cleared as
  // well.
  EXPECT_EQ(copyDelay(&dst.b, &src, 1), 1);
  EXPECT_EQ(dst.b.time, nullptr);
  EXPECT_EQ(dst.b.value, nullptr);
  EXPECT_EQ(dst.b.size, 0);
}

}  // namespace
