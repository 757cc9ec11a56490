// Output and derivative levels of the radiator circuits.
#include "sequence/hooks.h"

namespace korvel {

// The hydraulic circuit unit (dynamics/hydraulic_network.h: circuitFrontPart
// then circuitNetwork) runs here once the start-up units fill the valve
// coefficients Kv_SI and the zone air states it reads; until then the
// derivative level leaves the network at its start values.
void dynamicsCircuit(Block&, const CircuitUnit&) {}

}  // namespace korvel
