// Initial values and start-up systems of the constructions.
#include "sequence/hooks.h"

namespace korvel {

void initialConstructionStates(Block&, const ConstructionUnit&) {}

}  // namespace korvel
