// Parameter sections of the radiator circuits.
#include "parameters/hydraulic_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersCircuit(Block& b, const CircuitUnit& c) {
  circuitParameters(b.L(), c.k, b.DP, b.W, scratchReals(b.did), b.sd);
}

void parametersCircuitPipeWall(Block& b, const CircuitUnit& c) { circuitPipeWall(b.L(), c.k, b.W); }

}  // namespace korvel
