// Output and derivative levels of the radiator circuits.
#include "dynamics/hydraulic_network.h"
#include "sequence/hooks.h"

namespace korvel {

void dynamicsCircuit(Block& b, const CircuitUnit& u) {
  const CircuitHydraulics& c = circuitHydraulics(b.L(), u.k);
  circuitFrontPart(b, c);
  circuitNetwork(b, c);
}

}  // namespace korvel
