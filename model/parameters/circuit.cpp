// Parameter sections of the radiator circuits.
#include "sequence/hooks.h"

namespace korvel {

void parametersCircuit(Block&, const CircuitUnit&) {}

void parametersCircuitPipeWall(Block&, const CircuitUnit&) {}

}  // namespace korvel
