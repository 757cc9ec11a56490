// Parameter sections of the zones.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersZoneAir(Block& b, const ZoneUnit& z) {
  zoneAirParameters(b.L(), z.k, b.DP, b.W, scratchReals(b.did));
}

void parametersZoneAreas(Block&, const ZoneUnit&) {}

void parametersZoneAreaFractions(Block&, const ZoneUnit&) {}

void parametersZoneStartEnthalpy(Block&, const ZoneUnit&) {}

}  // namespace korvel
