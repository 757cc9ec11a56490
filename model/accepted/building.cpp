// Accepted-point auxiliaries of the whole building.
#include "sequence/hooks.h"

namespace korvel {

void acceptedBuildingBoundaries(Block&, const BuildingUnit&) {}

void acceptedBuildingStartGuesses(Block&, const BuildingUnit&) {}

}  // namespace korvel
