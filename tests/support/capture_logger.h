// Message sink for tests that link the run-time without the FMI layer:
// every line the run-time sends is kept in order, and, once captureChannel()
// was called, every line of the kernel message channel too.
#pragma once

#include <string>
#include <vector>

namespace qtest {

struct SinkLine {
  std::string text;
  int lineComplete;
  int severity;
  bool channel = false;  // a kernel channel line, its final line end removed
};

std::vector<SinkLine>& sinkLines();
void clearSink();
// The texts of the captured lines, joined with '\n'.
std::string sinkText();
bool sinkHas(const std::string& fragment);
// The texts of the captured lines, one element a line.
std::vector<std::string> sinkTexts();
// How many captured lines contain the fragment.
int sinkCount(const std::string& fragment);
// Sends the kernel channel of the current simulator record into the sink
// (the parts of one line joined) instead of standard output.
void captureChannel();

}  // namespace qtest
