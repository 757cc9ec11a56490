// Parameter sections of the zones.
#include "parameters/envelope_units.h"
#include "parameters/surface_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersZoneAir(Block& b, const ZoneUnit& z) {
  zoneAirParameters(b.L(), z.k, b.DP, b.W, scratchReals(b.did));
}

void parametersZoneAreas(Block& b, const ZoneUnit& z) {
  zoneAreas(b.L(), z.k, b.DP, b.W, scratchReals(b.did), startGuesses(b.did));
}

// Zones 2 .. N, then zone 1 after the top zone: the order in which a zero
// area sum is found first.
void parametersZoneAreaFractions(Block& b, const ZoneUnit& z) {
  const Layout& L = b.L();
  if (z.k == 1 && L.N > 1) return;
  zoneAreaFractions(L, z.k, b.W);
  if (z.k == L.N && L.N > 1) zoneAreaFractions(L, 1, b.W);
}

void parametersZoneStartEnthalpy(Block& b, const ZoneUnit& z) { zoneStartEnthalpy(b.L(), z.k, b.DP, b.W); }

}  // namespace korvel
