/*
 * Gathers what the run-time prints into one list, in order of arrival, for tests to search. Two
 * sources feed it: a line sink registered during static initialisation, and the kernel channel's
 * callback, which is set only once captureChannel is called. The functions that add, search, copy
 * or clear lines take the same mutex.
 */
#include "capture_logger.h"

#include <mutex>

#include "qin_kernel.h"
#include "qin_runtime.h"

namespace qtest {

namespace {
std::mutex gMutex;
std::vector<SinkLine> gLines;
std::string gChannelText;

// Channel text comes in pieces and is held until one ends in a newline. "ab" then "c\n" becomes
// the single line "abc". A newline inside a piece doesn't split it.
int channelLine(int severity, const char* text) {
  std::lock_guard<std::mutex> lock(gMutex);
  gChannelText += text ? text : "";
  if (gChannelText.empty() || gChannelText.back() != '\n') return 0;
  gChannelText.pop_back();
  gLines.push_back({gChannelText, 1, severity, true});
  gChannelText.clear();
  return 0;
}
}  // namespace

std::vector<SinkLine>& sinkLines() { return gLines; }

void clearSink() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.clear();
}

std::string sinkText() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::string s;
  for (size_t i = 0; i < gLines.size(); ++i) {
    if (i) s += "\n";
    s += gLines[i].text;
  }
  return s;
}

// Takes no lock itself: sinkText does, and the mutex can't be locked twice by one thread.
bool sinkHas(const std::string& fragment) { return sinkText().find(fragment) != std::string::npos; }

std::vector<std::string> sinkTexts() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<std::string> out;
  for (const auto& l : gLines) out.push_back(l.text);
  return out;
}

int sinkCount(const std::string& fragment) {
  std::lock_guard<std::mutex> lock(gMutex);
  int n = 0;
  for (const auto& l : gLines) n += l.text.find(fragment) != std::string::npos;
  return n;
}

void captureChannel() { aprintSetMessageCallback(channelLine); }

}  // namespace qtest

namespace {
void sinkLine(const char* text, int lineComplete, int severity) {
  std::lock_guard<std::mutex> lock(qtest::gMutex);
  qtest::gLines.push_back({text ? text : "", lineComplete, severity});
}
// Registered as the run-time's line sink when a test links this file.
[[maybe_unused]] const QinLineSink gPrevious = qinSetLineSink(sinkLine);
}  // namespace
