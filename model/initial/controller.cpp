// Initial values and start-up systems of the controllers.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialControllerReset(Block& b, const ControllerUnit& c) { controllerIntegratorReset(b.L(), c.k, b.X, b.W); }

}  // namespace korvel
