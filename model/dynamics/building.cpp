// Output and derivative levels of the whole building.
#include "sequence/hooks.h"

namespace korvel {

void dynamicsBuildingOutputs(Block&, const BuildingUnit&) {}

void dynamicsBuildingSignAliases(Block&, const BuildingUnit&) {}

}  // namespace korvel
