// Initial values and start-up systems of the radiator circuits.
#include "initial/radiator.h"
#include "initial/start_copies.h"
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialCircuitCopies(Block& b, const CircuitUnit& c) { circuitStartCopies(b.L(), c.k, b.W); }

void initialCircuitStates(Block& b, const CircuitUnit& c) { initialCircuitEnergies(b.L(), c.k, b.W, b.X); }

// The system, its differences and, when the system let the block go on,
// the circuit's valve coefficients.
void initialCircuitRadiatorSystem(Block& b, const CircuitUnit& c) {
  if (radiatorSystem(b, c.k) == 0) valveCoefficients(b.L(), c.k, b.DP, b.W);
}

// Computed right after the circuit's radiator system.
void initialCircuitValveConstants(Block&, const CircuitUnit&) {}

}  // namespace korvel
