// Accepted-point auxiliaries of the plant.
#include "sequence/hooks.h"

namespace korvel {

void acceptedPlantPumpHead(Block&, const PlantUnit&) {}

void acceptedPlantWaterVolumes(Block&, const PlantUnit&) {}

void acceptedPlantMonitoring(Block&, const PlantUnit&) {}

}  // namespace korvel
