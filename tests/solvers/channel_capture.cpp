// The solvers send their warnings on the kernel message channel: every test
// here reads those lines from the sink, next to the model-side lines.
#include <gtest/gtest.h>

#include "capture_logger.h"

namespace {

struct ChannelInSink : ::testing::Environment {
  void SetUp() override { qtest::captureChannel(); }
};

::testing::Environment* const kChannel = ::testing::AddGlobalTestEnvironment(new ChannelInSink);

}  // namespace
