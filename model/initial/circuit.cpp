// Initial values and start-up systems of the radiator circuits.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialCircuitCopies(Block&, const CircuitUnit&) {}

void initialCircuitStates(Block& b, const CircuitUnit& c) { initialCircuitEnergies(b.L(), c.k, b.W, b.X); }

void initialCircuitRadiatorSystem(Block&, const CircuitUnit&) {}

void initialCircuitValveConstants(Block&, const CircuitUnit&) {}

}  // namespace korvel
