// Parameter sections of the plant.
#include "parameters/hydraulic_units.h"
#include "parameters/surface_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersPlant(Block& b, const PlantUnit&) { plantParameters(b.L(), b.DP, b.W, scratchReals(b.did), b.sd); }

void parametersPlantPumpCurves(Block& b, const PlantUnit&) {
  pumpParameters(b.L(), b.DP, b.W, scratchReals(b.did), b.sd);
}

// The conductor solves of the boiler and the main pipes close the run of
// conductors; the inner-surface height terms of every zone follow them in
// the same block.
void parametersPlantPipeWall(Block& b, const PlantUnit&) {
  const Layout& L = b.L();
  plantPipeWalls(L, b.W);
  for (int k = 1; k <= L.N; ++k) zoneSurfaceHeights(L, k, b.DP, b.W, scratchReals(b.did));
}

void parametersPlantNegatedHeatFlows(Block& b, const PlantUnit&) { zoneNegatedFlows(b.L(), b.W); }

}  // namespace korvel
