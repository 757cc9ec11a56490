// Output and derivative levels of the whole building.
#include "sequence/hooks.h"

namespace korvel {

// outputChecks() reads the plant and weather values of their units; it is
// called here once they fill its inputs.
void dynamicsBuildingOutputs(Block&, const BuildingUnit&) {}

void dynamicsBuildingSignAliases(Block&, const BuildingUnit&) {}

}  // namespace korvel
