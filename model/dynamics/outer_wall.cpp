// Output and derivative levels of the outer walls.
#include "sequence/hooks.h"

namespace korvel {

void dynamicsOuterWall(Block&, const OuterWallUnit&) {}

}  // namespace korvel
