// The iterative roads of the initial values: until they are built, a table
// that needs them ends the calculation.
#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

int unavailable() {
  aprint(2, "Initial values by iteration are not available.\n");
  return 1;
}

}  // namespace

extern "C" {

int dsInitialSolve(InitialValueProblem*) { return unavailable(); }

int dsInitialOptimize(InitialValueProblem*) { return unavailable(); }

}  // extern "C"
