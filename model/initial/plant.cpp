// Initial values and start-up systems of the plant.
#include "sequence/hooks.h"

namespace korvel {

void initialPlantCopies(Block&, const PlantUnit&) {}

void initialPlantStartGuesses(Block&, const PlantUnit&) {}

void initialPlantStates(Block&, const PlantUnit&) {}

void initialPlantMixingGuesses(Block&, const PlantUnit&) {}

void initialPlantPumpSpline(Block&, const PlantUnit&) {}

void initialPlantFlowChecks(Block&, const PlantUnit&) {}

}  // namespace korvel
