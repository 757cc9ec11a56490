// Output and derivative levels of the controllers.
#include "sequence/hooks.h"

namespace korvel {

void dynamicsController(Block&, const ControllerUnit&) {}

}  // namespace korvel
