// Initialization systems of the controllers.
#include "sequence/hooks.h"

namespace korvel {

void initializationControllerDerivatives(Block&, const ControllerUnit&) {}

}  // namespace korvel
