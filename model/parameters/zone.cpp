// Parameter sections of the zones.
#include "sequence/hooks.h"

namespace korvel {

void parametersZoneAir(Block&, const ZoneUnit&) {}

void parametersZoneAreas(Block&, const ZoneUnit&) {}

void parametersZoneAreaFractions(Block&, const ZoneUnit&) {}

void parametersZoneStartEnthalpy(Block&, const ZoneUnit&) {}

}  // namespace korvel
