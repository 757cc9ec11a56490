// Initial values and start-up systems of the plant.
#include "initialization/initial_checks.h"
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialPlantCopies(Block&, const PlantUnit&) {}

void initialPlantStartGuesses(Block&, const PlantUnit&) {}

void initialPlantStates(Block& b, const PlantUnit&) { initialPlantValues(b.L(), b.DP, b.W, b.X); }

void initialPlantMixingGuesses(Block& b, const PlantUnit&) { boilerOutletMixing(b); }

void initialPlantPumpSpline(Block&, const PlantUnit&) {}

void initialPlantFlowChecks(Block&, const PlantUnit&) {}

}  // namespace korvel
