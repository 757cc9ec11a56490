// Parameter sections of the controllers.
#include "sequence/hooks.h"

namespace korvel {

void parametersControllerLimits(Block&, const ControllerUnit&) {}

}  // namespace korvel
