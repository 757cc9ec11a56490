// Initialization systems of the plant.
#include "sequence/hooks.h"

namespace korvel {

void initializationPlantDerivatives(Block&, const PlantUnit&) {}

void initializationPlantPressureCheck(Block&, const PlantUnit&) {}

}  // namespace korvel
