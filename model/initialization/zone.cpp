// Initialization systems of the zones.
#include "initialization/start_point.h"
#include "sequence/hooks.h"

namespace korvel {

void initializationZone(Block&, const ZoneUnit&) {}

// The zone air pieces the walk leaves to the closing stretch: zone 1's
// vapour mass and air energy, zone 3's air energy.
void initializationZoneDerivatives(Block& b, const ZoneUnit& z) {
  if (z.k == 1) startZoneAir(b, WalkPiece::ZoneVapour, 1);
  if (z.k == 1 || z.k == 3) startZoneAir(b, WalkPiece::ZoneEnergy, z.k);
}

}  // namespace korvel
