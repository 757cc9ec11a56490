// Parameter sections of the plant.
#include "sequence/hooks.h"

namespace korvel {

void parametersPlant(Block&, const PlantUnit&) {}

void parametersPlantPumpCurves(Block&, const PlantUnit&) {}

void parametersPlantPipeWall(Block&, const PlantUnit&) {}

void parametersPlantNegatedHeatFlows(Block&, const PlantUnit&) {}

}  // namespace korvel
