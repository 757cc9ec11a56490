// Initialization systems of the plant.
#include "sequence/hooks.h"

namespace korvel {

void initializationPlantDerivatives(Block&, const PlantUnit&) {}

void initializationPlantPiece(Block&, const WalkItem&) {}

// mediumPressureCheck() reads the boiler volume's temperature, which the
// plant units compute; it is called here once they do.
void initializationPlantPressureCheck(Block&, const PlantUnit&) {}

}  // namespace korvel
