// Initial values and start-up systems of the construction layers.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialLayerDiscretisation(Block& b, const LayerUnit& l) {
  layerDiscretisation(b.L(), l.construction, l.j, b.DP, b.W, b.sd);
}

}  // namespace korvel
