// Output and derivative levels of the zones.
#include "sequence/hooks.h"

namespace korvel {

void dynamicsZone(Block&, const ZoneUnit&) {}

}  // namespace korvel
