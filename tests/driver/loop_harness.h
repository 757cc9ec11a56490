// Drives a standalone run of the linked model through the driver entries
// in the order of the kernel's programming interface (definition, input
// record, checks, initial values, result file, run initialisation, loop with
// a result write after every answer 0, terminal section, close), recording
// the result rows each loop answer asks for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dsdriver.h"

namespace dtest {

// Writes a text trajectory file of the given signals (the first the
// abscissa) and rows; false with the text in amatError.
bool writeInputFile(const std::string& path, const std::vector<const char*>& names,
                    const std::vector<std::vector<double>>& rows);

struct Row {
  double t;
  std::vector<double> x, y;
};

struct Run {
  SimulatorState* s = nullptr;
  SimulatorState* previous = nullptr;
  std::vector<Row> rows;
  std::vector<std::string> messages;
  std::vector<int> severities;
  std::string resultPath;  // empty: no result file
  int lastAnswer = -1;
  int calls = 0;

  // Creates the simulator; configure edits the input record before it is
  // applied.  False when a step before the loop failed.
  // prepare runs after the initial values, before the result file is opened
  // and the run initialised.
  bool start(const std::function<void(SimulationInput&)>& configure,
             const std::function<void(SimulatorState&)>& prepare = nullptr);
  // Loop calls until an answer other than 0 (at most limit calls).
  int loop(int limit = 100000);
  // One loop call; rows recorded after an answer 0.
  int step();
  // Terminal section and closed result file (the destructor does it too).
  void finish();
  bool said(const std::string& part) const;
  // How often a message containing part was sent, and at which severity last.
  int count(const std::string& part, int* severity = nullptr) const;
  ~Run();

 private:
  bool finished = false;
};

}  // namespace dtest
