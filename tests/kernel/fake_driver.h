// A scripted stand-in for the standalone driver, linked into the tests of
// the kernel's programming interface: the describe phase lays out the
// vectors of the test model and declares its variable table; the
// integration step is one explicit Euler step to the loop's stop time.
#pragma once

#include <string>
#include <vector>

namespace fake {

struct Driver {
  std::vector<double> targets;  // runStopTime seen by every integration step
  int steps = 0;
  int raiseInStep = 0;  // the next step raises a run-time error
  int failCheck = 0;    // aadsbc_ reports an error
  int initialCalls = 0;
  int resultWrites = 0;
  int reachSteadyState = 0;  // the step marks a steady state
  int landShort = 0;         // a step ends 1e-12 before its stop time
  void reset() { *this = Driver(); }
};
extern Driver driver;

}  // namespace fake
