// A scripted DSblock for the driver tests: the definition routine answers
// the requests from a script, and a simulator object is created around it
// with every message captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dsdriver.h"

namespace dtest {

struct Block {
  int instantiation = 0;
  int info[3] = {0, 0, 0};
  int sig[8] = {};
  int dim[20] = {};
  double startTime = 0.0;
  int failRequest3 = 0;
  std::function<void()> declare;  // request 3
  int requests[5] = {};
};
extern Block block;
extern std::vector<std::string> messages;

// Every captured message joined.
std::string allMessages();
bool said(const std::string& part);

// Creates a simulator around the scripted block (the scripted block's
// definition routine replaces the kernel's dispatcher); null when the
// definition failed.
SimulatorState* create();
void destroy(SimulatorState* s);

// A block with nx states (declared "x1".."xn"), np parameters ("p1"..),
// nu inputs, ny outputs and nw auxiliaries, all declared at request 3.
void completeBlock(int nx, int np, int nu = 0, int ny = 0, int nw = 0);

}  // namespace dtest
