// Accepted-point auxiliaries of the exterior surfaces.
#include "sequence/hooks.h"

namespace korvel {

void acceptedExteriorSurfaceHumidity(Block&, const ExteriorSurfaceUnit&) {}

void acceptedExteriorSurfaceSolarAngles(Block&, const ExteriorSurfaceUnit&) {}

}  // namespace korvel
