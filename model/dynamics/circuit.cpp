// Output and derivative levels of the radiator circuits: the hydraulics,
// then the enthalpies of the circuit's mixing volumes.
#include "dynamics/hydraulic_network.h"
#include "dynamics/loop_level.h"
#include "sequence/hooks.h"

namespace korvel {

void dynamicsCircuit(Block& b, const CircuitUnit& u) {
  const CircuitHydraulics& c = circuitHydraulics(b.L(), u.k);
  circuitFrontPart(b, c);
  if (circuitNetwork(b, c) != 0) return;
  circuitVolumeEnthalpies(b, loopLevel(b.L()), u.k);
}

}  // namespace korvel
