// Accepted-point auxiliaries of the exterior surfaces.
#include "accepted/accepted_units.h"
#include "accepted/humidity.h"
#include "sequence/hooks.h"

namespace korvel {

// Connects the exterior-surface hooks to the shared units: one pass derives beta for each exterior
// surface, and the humidity solve, which reads beta, and the solar angles run for the single
// surface s.i.
void acceptedBuildingSurfaceCoefficients(Block& b, const BuildingUnit&) {
  const Layout& L = b.L();
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) humidityCoefficient(b, exteriorHumidityUnit(L, k));
}

void acceptedExteriorSurfaceHumidity(Block& b, const ExteriorSurfaceUnit& s) {
  humiditySolve(b, exteriorHumidityUnit(b.L(), s.i));
}

void acceptedExteriorSurfaceSolarAngles(Block& b, const ExteriorSurfaceUnit& s) {
  solarAngleStep(b, solarAngleUnitOf(b.L(), s.i));
}

}  // namespace korvel
