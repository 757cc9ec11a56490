// Message sink for tests that link the run-time without the FMI layer:
// every line the run-time sends is kept in order.
#pragma once

#include <string>
#include <vector>

namespace qtest {

struct SinkLine {
  std::string text;
  int lineComplete;
  int severity;
};

std::vector<SinkLine>& sinkLines();
void clearSink();
// The texts of the captured lines, joined with '\n'.
std::string sinkText();
bool sinkHas(const std::string& fragment);

}  // namespace qtest
