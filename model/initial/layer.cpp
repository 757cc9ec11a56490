// Initial values and start-up systems of the construction layers.
#include "sequence/hooks.h"

namespace korvel {

void initialLayerDiscretisation(Block&, const LayerUnit&) {}

}  // namespace korvel
