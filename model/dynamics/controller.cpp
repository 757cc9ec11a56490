// Output and derivative levels of the controllers.
#include "dynamics/loop_level.h"
#include "sequence/hooks.h"

namespace korvel {

// The boiler's set-point controller is part of the plant terms.
void dynamicsController(Block& b, const ControllerUnit& c) {
  if (c.boiler) return;
  DynamicsArrays a = dynamicsArrays(b);
  roomControllerDerivatives(loopLevel(b.L()).controller[c.circuit - 1], a);
}

}  // namespace korvel
