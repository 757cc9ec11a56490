// Initialization systems of the radiator circuits: each circuit unit runs
// its steps of the hydraulic sequence (the top circuit's with the head).
#include <mutex>

#include "initialization/circuit_start.h"
#include "initialization/start_point.h"
#include "sequence/hooks.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

struct Steps {
  std::vector<HydraulicEntry> entries;
};

const Steps& steps(const Layout& L) {
  static Steps table[kMaxFloors + 1];
  static std::once_flag once[kMaxFloors + 1];
  std::call_once(once[L.N], [&] { table[L.N].entries = hydraulicSequence(L); });
  return table[L.N];
}

}  // namespace

void initializationCircuit(Block& b, const CircuitUnit& c) {
  for (const HydraulicEntry& e : steps(b.L()).entries)
    if (e.owner == c.k && hydraulicStep(b, e) != 0) return;
}

void initializationCircuitLastSplitter(Block&, const CircuitUnit&) {}

// The closing stretch of the extended initialization: circuits 1 and 3.
void initializationCircuitDerivatives(Block& b, const CircuitUnit& c) {
  if (c.k == 1 || c.k == 3) startCircuitBalances(b, c.k);
}

}  // namespace korvel
