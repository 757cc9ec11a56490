// Output and derivative levels of the whole building.
#include "dynamics/sign_aliases.h"
#include "sequence/hooks.h"

namespace korvel {

// outputChecks() reads the plant and weather values of their units; it is
// called here once they fill its inputs.
void dynamicsBuildingOutputs(Block&, const BuildingUnit&) {}

// Nothing of the model reads a target, so the list runs in one loop at the
// end of the level.
void dynamicsBuildingSignAliases(Block& b, const BuildingUnit&) { applySignAliases(signAliases(b.L()), b.W); }

}  // namespace korvel
