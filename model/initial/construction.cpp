// Initial values and start-up systems of the constructions.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialConstructionStates(Block& b, const ConstructionUnit& c) {
  initialConstructionTemperatures(b.L(), c.c, b.W, b.X);
}

}  // namespace korvel
