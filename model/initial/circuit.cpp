// Initial values and start-up systems of the radiator circuits.
#include "sequence/hooks.h"

namespace korvel {

void initialCircuitCopies(Block&, const CircuitUnit&) {}

void initialCircuitStates(Block&, const CircuitUnit&) {}

void initialCircuitRadiatorSystem(Block&, const CircuitUnit&) {}

void initialCircuitValveConstants(Block&, const CircuitUnit&) {}

}  // namespace korvel
