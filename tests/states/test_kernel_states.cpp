// Kernel FMU states of a simulator object on the test model (driven by the
// scripted driver): exact round trips through the state and through its
// image, refusals, and damaged images that must be refused or usable.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fake_driver.h"
#include "qin_runtime.h"
#include "quillrun.h"
#include "test_model.h"

namespace {

std::string gChannel;
int channel(int, const char* text) {
  gChannel += text;
  return 0;
}

struct Snapshot {
  double time;
  std::vector<double> X;
};

class KernelStates : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::driver.reset();
    gChannel.clear();
    s = QuillrunNew2(nullptr, nullptr, nullptr, "states", nullptr, nullptr, channel, 0, nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(QuillrunInitialize(s), 1);
    ASSERT_EQ(QuillrunRun(s, 0.1), 2);
    ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  }
  void TearDown() override {
    if (s) QuillrunTerminateAndFree(s, 1, nullptr, 0);
  }
  Snapshot now() const { return Snapshot{s->currentTime, std::vector<double>(s->X, s->X + s->nx)}; }
  std::vector<unsigned char> image(KernelFmuState* state) {
    size_t size = 0;
    EXPECT_EQ(QuillrunSerializedFMUstateSize(s, state, &size), 0);
    std::vector<unsigned char> bytes(size);
    EXPECT_EQ(QuillrunSerializeFMUstate(s, state, bytes.data(), size), 0);
    return bytes;
  }
  SimulatorState* s = nullptr;
};

TEST_F(KernelStates, RoundTripIsExact) {
  KernelFmuState* state = nullptr;
  ASSERT_EQ(QuillrunGetFMUState(s, &state), 0);
  const Snapshot saved = now();
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  const Snapshot after = now();
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  ASSERT_EQ(QuillrunSetFMUState(s, state), 0);
  EXPECT_EQ(now().time, saved.time);
  EXPECT_EQ(now().X, saved.X);
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);  // the run goes on as it did from the saved point
  EXPECT_EQ(now().time, after.time);
  EXPECT_EQ(now().X, after.X);
  QuillrunFreeFMUState(s, &state);
  EXPECT_EQ(state, nullptr);
}

TEST_F(KernelStates, ImageRoundTripIsExact) {
  KernelFmuState* state = nullptr;
  ASSERT_EQ(QuillrunGetFMUState(s, &state), 0);
  const Snapshot saved = now();
  std::vector<unsigned char> bytes = image(state);
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  KernelFmuState* restored = nullptr;
  ASSERT_EQ(QuillrunDeSerializeFMUstate(s, bytes.data(), bytes.size(), &restored), 0);
  ASSERT_EQ(QuillrunSetFMUState(s, restored), 0);
  EXPECT_EQ(now().time, saved.time);
  EXPECT_EQ(now().X, saved.X);
  EXPECT_EQ(image(restored), bytes);
  QuillrunFreeFMUState(s, &state);
  QuillrunFreeFMUState(s, &restored);
}

TEST_F(KernelStates, ImageSizeIsMeasuredForEveryState) {
  KernelFmuState* state = nullptr;
  ASSERT_EQ(QuillrunGetFMUState(s, &state), 0);
  size_t first = 0;
  ASSERT_EQ(QuillrunSerializedFMUstateSize(s, state, &first), 0);
  // a hosted object carries its String copies and previous outputs: a longer image
  SimulatorState* hosted =
      QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, channel, 0, nullptr, 1, 11);
  ASSERT_NE(hosted, nullptr);
  KernelFmuState* other = nullptr;
  ASSERT_EQ(QuillrunGetFMUState(hosted, &other), 0);
  size_t second = 0;
  ASSERT_EQ(QuillrunSerializedFMUstateSize(hosted, other, &second), 0);
  EXPECT_NE(first, second);
  QuillrunFreeFMUState(hosted, &other);
  EXPECT_EQ(QuillrunTerminateAndFree(hosted, 1, nullptr, 0), 1);
  QuillrunFreeFMUState(s, &state);
}

TEST_F(KernelStates, Refusals) {
  QuillrunFreeFMUState(s, nullptr);
  KernelFmuState* none = nullptr;
  QuillrunFreeFMUState(s, &none);
  EXPECT_EQ(gChannel.find("freeFMUstate"), std::string::npos);
  // a get without a place to put the state is a failure
  EXPECT_EQ(QuillrunGetFMUState(s, nullptr), 1);
  EXPECT_NE(gChannel.find("\n... Error message from states\ngetFMUState: called with fmuState == NULL\n"),
            std::string::npos);
  EXPECT_EQ(QuillrunGetFMUState(nullptr, &none), 99);
  size_t size = 0;
  EXPECT_EQ(QuillrunSerializedFMUstateSize(s, nullptr, &size), 1);
  KernelFmuState* state = nullptr;
  ASSERT_EQ(QuillrunGetFMUState(s, &state), 0);
  // a state of other block lengths is not taken
  s->blockLength[QR_BLOCK_X0] += 1;
  gChannel.clear();
  EXPECT_EQ(QuillrunSetFMUState(s, state), 2);
  EXPECT_NE(gChannel.find("setFMUState: Dimension mismatch between fmuStates"), std::string::npos);
  s->blockLength[QR_BLOCK_X0] -= 1;
  EXPECT_EQ(QuillrunSetFMUState(s, state), 0);
  QuillrunFreeFMUState(s, &state);
}

TEST_F(KernelStates, DamagedImagesAreRefusedOrUsable) {
  KernelFmuState* state = nullptr;
  ASSERT_EQ(QuillrunGetFMUState(s, &state), 0);
  const std::vector<unsigned char> good = image(state);
  QuillrunFreeFMUState(s, &state);
  unsigned long long v = 12345;
  auto next = [&v]() {
    v = v * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)(v >> 33);
  };
  int refused = 0, taken = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<unsigned char> bytes = good;
    const int damage = 1 + (int)(next() % 4);
    for (int k = 0; k < damage; ++k) {
      // header and format first, the data after it
      const size_t at = round % 3 == 0 ? next() % 64 : next() % bytes.size();
      bytes[at] = (unsigned char)next();
    }
    if (round % 7 == 0) bytes.resize(next() % bytes.size());
    KernelFmuState* damaged = nullptr;
    if (QuillrunDeSerializeFMUstate(s, bytes.data(), bytes.size(), &damaged) != 0) {
      EXPECT_EQ(damaged, nullptr);
      ++refused;
      continue;
    }
    ++taken;
    if (QuillrunSetFMUState(s, damaged) == 0) QuillrunRun(s, 0.0);
    QuillrunFreeFMUState(s, &damaged);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(taken, 0);
}

// The dimension words at the head of the wrappers' integer block place the
// outputs, auxiliaries and crossing functions in the work array: an image
// naming others is refused, and a state it was read into keeps its own.
TEST_F(KernelStates, ImageWithOtherDimensionWordsIsRefused) {
  KernelFmuState* state = nullptr;
  ASSERT_EQ(QuillrunGetFMUState(s, &state), 0);
  int* dims = (int*)state->blocks[QR_BLOCK_IUSER];
  ASSERT_NE(dims, nullptr);
  const std::vector<int> own(dims, dims + QIN_DSBLOCK_DIMENSIONS);
  for (int word = 0; word < QIN_DSBLOCK_DIMENSIONS; ++word)
    for (int damage = 0; damage < 3; ++damage) {
      SCOPED_TRACE(word);
      SCOPED_TRACE(damage);
      const int damaged[3] = {own[word] + 1, 1 << 20, -7};
      dims[word] = damaged[damage];
      const std::vector<unsigned char> bytes = image(state);
      dims[word] = own[word];
      KernelFmuState* fresh = nullptr;
      EXPECT_EQ(QuillrunDeSerializeFMUstate(s, bytes.data(), bytes.size(), &fresh), 1);
      EXPECT_EQ(fresh, nullptr);
      EXPECT_EQ(QuillrunDeSerializeFMUstate(s, bytes.data(), bytes.size(), &state), 1);
      EXPECT_EQ(std::vector<int>(dims, dims + QIN_DSBLOCK_DIMENSIONS), own);
      // the state still runs the object from where it was taken
      ASSERT_EQ(QuillrunSetFMUState(s, state), 0);
      EXPECT_EQ(QuillrunRun(s, 0.1), 2);
    }
  // its image with its own words is taken
  const std::vector<unsigned char> bytes = image(state);
  KernelFmuState* restored = nullptr;
  EXPECT_EQ(QuillrunDeSerializeFMUstate(s, bytes.data(), bytes.size(), &restored), 0);
  QuillrunFreeFMUState(s, &restored);
  QuillrunFreeFMUState(s, &state);
}

}  // namespace
