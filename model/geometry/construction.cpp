// Surface geometry of the constructions.
#include "sequence/hooks.h"

namespace korvel {

void geometryConstruction(Block&, const ConstructionUnit&) {}

}  // namespace korvel
