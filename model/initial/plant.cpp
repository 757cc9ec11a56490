// Initial values and start-up systems of the plant.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialPlantCopies(Block&, const PlantUnit&) {}

void initialPlantStartGuesses(Block&, const PlantUnit&) {}

void initialPlantStates(Block& b, const PlantUnit&) { initialPlantValues(b.L(), b.DP, b.W, b.X); }

void initialPlantMixingGuesses(Block&, const PlantUnit&) {}

void initialPlantPumpSpline(Block&, const PlantUnit&) {}

void initialPlantFlowChecks(Block&, const PlantUnit&) {}

}  // namespace korvel
