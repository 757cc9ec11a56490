// Parameter sections of the exterior surfaces.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersExteriorSurfacePair(Block& b, const ExteriorSurfaceUnit& s) {
  exteriorSurfacePair(b.L(), s.i, b.DP, b.W);
}

void parametersExteriorSurfaceGround(Block&, const ExteriorSurfaceUnit&) {}

void parametersExteriorSurfaceOrientation(Block&, const ExteriorSurfaceUnit&) {}

}  // namespace korvel
