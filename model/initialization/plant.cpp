// Initialization systems of the plant.
#include "dynamics/plant_terms.h"
#include "sequence/hooks.h"

namespace korvel {

void initializationPlantDerivatives(Block&, const PlantUnit&) {}

// The plant at the start point: the vessel's outflow enthalpy, the boiler
// with its set-point controller and the return end of the loop.  The
// zone start-up's pieces of the walk (vessel derivatives, pump filter and
// volume, outdoor humidity) are its own.
void initializationPlantPiece(Block& b, const WalkItem& item) {
  if (item.piece != WalkPiece::Plant) return;
  static const int kNoSeeds[4] = {0, 0, 0, 0};
  const PlantTermsUnit u = plantTermsUnit(b.L(), kNoSeeds);
  const PlantAreas areas = plantAreas(b);
  plantVesselAndBoiler(b, u, areas, EvaluationPoint::Start);
  plantReturnEnd(b, u, areas, EvaluationPoint::Start);
}

// mediumPressureCheck() reads the boiler volume's temperature, which the
// plant units compute; it is called here once they do.
void initializationPlantPressureCheck(Block&, const PlantUnit&) {}

}  // namespace korvel
