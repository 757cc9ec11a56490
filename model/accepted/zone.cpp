// Accepted-point auxiliaries of the zones.
#include "sequence/hooks.h"

namespace korvel {

void acceptedZoneAir(Block&, const ZoneUnit&) {}

void acceptedZoneSurfaceHumidity(Block&, const ZoneUnit&) {}

}  // namespace korvel
