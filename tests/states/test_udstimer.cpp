// The real-time timer refuses: its set-up reports on the kernel channel
// under the error banner, and every entry answers that it can't run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qin_kernel.h"
#include "udstimer.h"

namespace {

// The message callback has no argument for user data, so it reaches its store through this
// function. The list outlives a test, which is why the test clears it first.
std::vector<std::pair<int, std::string>>& channel() {
  static std::vector<std::pair<int, std::string>> lines;
  return lines;
}

int keep(int severity, const char* text) {
  channel().emplace_back(severity, text ? text : "");
  return 0;
}

TEST(UdsTimer, RealTimeIsNotAvailable) {
  channel().clear();
  QuillrunMessageCallback previous = aprintSetMessageCallback(keep);
  ZadOrara record{};
  double experiment[7] = {};
  EXPECT_EQ(1, udsTimerInit(1, 0, experiment, nullptr, 1.0, 0.1, &record));
  // The callback is put back at once, so only what udsTimerInit sent is examined. The pieces are
  // joined because a searched text may be spread over several calls.
  aprintSetMessageCallback(previous);
  std::string text;
  for (auto& l : channel()) {
    EXPECT_EQ(2, l.first);
    text += l.second;
  }
  EXPECT_NE(std::string::npos, text.find("... Error message from"));
  EXPECT_NE(std::string::npos, text.find("The realtime-part of quillrun is not available for the machine\nwhere "
                                         "quillrun is running (i.e., grid=5 is not possible).\n"));
  double row[2] = {};
  EXPECT_EQ(1, udsTimerStart(row));
  EXPECT_EQ(1, udsTimerRun(row, nullptr, 0.0));
  udsTimerClose();
  // This entry answers 0, while the others whose result is checked here answer 1.
  EXPECT_EQ(0, udsTimerStartQuillrun());
  EXPECT_EQ(1, udsTimerBegin());
  EXPECT_EQ(1, udsTimerSetAction());
  EXPECT_EQ(1, udsTimerSetParam());
  EXPECT_EQ(1, udsTimerGetResult());
}

}  // namespace
