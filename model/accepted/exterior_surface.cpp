// Accepted-point auxiliaries of the exterior surfaces.
#include "accepted/accepted_units.h"
#include "sequence/hooks.h"

namespace korvel {

void acceptedExteriorSurfaceHumidity(Block&, const ExteriorSurfaceUnit&) {}

void acceptedExteriorSurfaceSolarAngles(Block& b, const ExteriorSurfaceUnit& s) {
  solarAngleStep(b, solarAngleUnit(b.L(), s.i));
}

}  // namespace korvel
