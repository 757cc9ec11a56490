// Initialization systems of the whole building.
#include "initialization/initial_checks.h"
#include "sequence/hooks.h"

namespace korvel {

void initializationBuildingDerivatives(Block&, const BuildingUnit&) {}

// initialChecks() reads what the parameter units compute; it is called here
// once they fill its inputs.
void initializationBuildingChecks(Block&, const BuildingUnit&) {}

void initializationBuildingHomotopy(Block& b, const BuildingUnit&) { homotopyProtocol(b); }

}  // namespace korvel
