// Initialization systems of the whole building.
#include "sequence/hooks.h"

namespace korvel {

void initializationBuildingDerivatives(Block&, const BuildingUnit&) {}

void initializationBuildingChecks(Block&, const BuildingUnit&) {}

void initializationBuildingHomotopy(Block&, const BuildingUnit&) {}

}  // namespace korvel
