// Initialization systems of the zones.
#include "sequence/hooks.h"

namespace korvel {

void initializationZone(Block&, const ZoneUnit&) {}

void initializationZoneDerivatives(Block&, const ZoneUnit&) {}

}  // namespace korvel
