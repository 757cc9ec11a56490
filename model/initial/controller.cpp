// Initial values and start-up systems of the controllers.
#include "sequence/hooks.h"

namespace korvel {

void initialControllerReset(Block&, const ControllerUnit&) {}

}  // namespace korvel
