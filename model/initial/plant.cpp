// Initial values and start-up systems of the plant.
#include "initial/start_copies.h"
#include "initialization/initial_checks.h"
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialPlantCopies(Block& b, const PlantUnit&) { plantStartCopies(b.L(), b.DP, b.W); }

// The lambda-zero start section holds no statement of its own here.
void initialPlantStartGuesses(Block&, const PlantUnit&) {}

void initialPlantStates(Block& b, const PlantUnit&) { initialPlantValues(b.L(), b.DP, b.W, b.X); }

void initialPlantMixingGuesses(Block& b, const PlantUnit&) { boilerOutletMixing(b); }

void initialPlantPumpSpline(Block& b, const PlantUnit&) { pumpCurveSlopes(b); }

void initialPlantFlowChecks(Block& b, const PlantUnit&) { pumpFlowStart(b); }

}  // namespace korvel
