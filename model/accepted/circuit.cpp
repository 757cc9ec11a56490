// Accepted-point auxiliaries of the radiator circuits.
#include "sequence/hooks.h"

namespace korvel {

void acceptedCircuitWaterVolumes(Block&, const CircuitUnit&) {}

void acceptedCircuitMonitoring(Block&, const CircuitUnit&) {}

}  // namespace korvel
