// Drives a standalone run of the linked model through the driver entries
// in the order of the kernel's programming interface, recording the result
// rows each loop answer asks for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dsdriver.h"

namespace dtest {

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
  int lastAnswer = -1;
  int calls = 0;

  // Creates the simulator; configure edits the input record before it is
  // applied.  False when a step before the loop failed.
  // prepare runs after the start section, before the run initialisation.
  bool start(const std::function<void(SimulationInput&)>& configure,
             const std::function<void(SimulatorState&)>& prepare = nullptr);
  // Loop calls until an answer other than 0 (at most limit calls).
  int loop(int limit = 100000);
  // One loop call; rows recorded after an answer 0.
  int step();
  bool said(const std::string& part) const;
  // How often a message containing part was sent, and at which severity last.
  int count(const std::string& part, int* severity = nullptr) const;
  ~Run();
};

}  // namespace dtest
