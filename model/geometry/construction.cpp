// Surface geometry of the constructions.
#include "geometry/surface_geometry.h"
#include "sequence/hooks.h"

namespace korvel {

// The first unit opens the run with the zones' mass-fraction copies.
void geometryConstruction(Block& b, const ConstructionUnit& c) {
  const Layout& L = b.L();
  if (c.c == 0) geometryRunHead(L, b.DP, b.W);
  surfaceGeometry(L, surfaceGeometries(L).unit[c.c], b.DP, b.W, scratchReals(b.did), b.sd);
}

}  // namespace korvel
