// Initial values and start-up systems of the zones.
#include "sequence/hooks.h"

namespace korvel {

void initialZoneCopies(Block&, const ZoneUnit&) {}

void initialZoneStates(Block&, const ZoneUnit&) {}

void initialZoneStartStates(Block&, const ZoneUnit&) {}

}  // namespace korvel
