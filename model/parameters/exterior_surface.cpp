// Parameter sections of the exterior surfaces.
#include "parameters/envelope_units.h"
#include "parameters/surface_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersExteriorSurfacePair(Block& b, const ExteriorSurfaceUnit& s) {
  exteriorSurfacePair(b.L(), s.i, b.DP, b.W);
}

// The ground reflectance, the first entry of the surface's radiation unit.
void parametersExteriorSurfaceGround(Block& b, const ExteriorSurfaceUnit& s) {
  const Layout& L = b.L();
  b.W[L.exteriorRadiationConstW(s.i)] = b.DP[L.plantDpAt(2929)];
}

void parametersExteriorSurfaceOrientation(Block& b, const ExteriorSurfaceUnit& s) {
  surfaceOrientation(b.L(), s.i, b.DP, b.W, scratchReals(b.did));
}

}  // namespace korvel
