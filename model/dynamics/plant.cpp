// Output and derivative levels of the plant.
#include "sequence/hooks.h"

namespace korvel {

void dynamicsPlantMixing(Block&, const PlantUnit&) {}

}  // namespace korvel
