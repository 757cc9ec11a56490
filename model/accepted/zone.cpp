// Accepted-point auxiliaries of the zones: the air check and, per inner
// surface port, the port's short-wave term after its humidity system.
#include "accepted/accepted_units.h"
#include "conventions/conventions.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"

namespace korvel {

void acceptedZoneAir(Block& b, const ZoneUnit& z) { zoneAirCheckStep(b, zoneAirCheck(b.L(), z.k)); }

void acceptedZoneSurfaceHumidity(Block& b, const ZoneUnit& z) {
  const Layout& L = b.L();
  double* W = b.W;
  // 1/ATotal as the zone unit of the derivative level caches it
  const double inverseArea = scratchReals(b.did)[L.zoneSurfaceScratch(z.k)];
  for (int p = 1; p <= z.innerSurfaces; ++p) {
    // -Q_flow_Sw/ATotal of the zone
    W[L.zoneShortWaveTermW(z.k, p)] = -inverseArea * W[L.zoneShortWaveFlowW(z.k)];
  }
}

}  // namespace korvel
