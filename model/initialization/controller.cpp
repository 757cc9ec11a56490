// Initialization systems of the controllers.
#include "initialization/start_point.h"
#include "sequence/hooks.h"

namespace korvel {

// The closing stretch: the room controllers of circuits 1 and 3.
void initializationControllerDerivatives(Block& b, const ControllerUnit& c) {
  if (!c.boiler && (c.k == 1 || c.k == 3) && c.k <= b.L().N) startRoomController(b, c.k);
}

void initializationController(Block& b, const WalkItem& item) { startRoomController(b, item.instance); }

}  // namespace korvel
