// Initialization systems of the outer walls.
#include "sequence/hooks.h"

namespace korvel {

void initializationOuterWall(Block&, const OuterWallUnit&) {}

}  // namespace korvel
