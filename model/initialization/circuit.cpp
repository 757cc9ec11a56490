// Initialization systems of the radiator circuits.
#include "sequence/hooks.h"

namespace korvel {

void initializationCircuit(Block&, const CircuitUnit&) {}

void initializationCircuitLastSplitter(Block&, const CircuitUnit&) {}

void initializationCircuitDerivatives(Block&, const CircuitUnit&) {}

}  // namespace korvel
