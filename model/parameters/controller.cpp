// Parameter sections of the controllers.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersControllerLimits(Block& b, const ControllerUnit& c) { controllerLimits(b.L(), c.k, b.DP); }

}  // namespace korvel
