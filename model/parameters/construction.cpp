// Parameter sections of the constructions.
#include "sequence/hooks.h"

namespace korvel {

void parametersConstructionNames(Block&, const ConstructionUnit&) {}

void parametersConstruction(Block&, const ConstructionUnit&) {}

}  // namespace korvel
