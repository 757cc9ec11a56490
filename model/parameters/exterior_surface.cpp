// Parameter sections of the exterior surfaces.
#include "sequence/hooks.h"

namespace korvel {

void parametersExteriorSurfacePair(Block&, const ExteriorSurfaceUnit&) {}

void parametersExteriorSurfaceGround(Block&, const ExteriorSurfaceUnit&) {}

void parametersExteriorSurfaceOrientation(Block&, const ExteriorSurfaceUnit&) {}

}  // namespace korvel
