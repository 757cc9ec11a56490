// The layer chains of the bottom slab and the slabs at the start point.
#include "dynamics/envelope_dynamics.h"
#include "sequence/hooks.h"

namespace korvel {

void initializationConstructionLayers(Block& b, const WalkItem& item) {
  static const int kNoSeeds[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Layout& L = b.L();
  DynamicsArrays a = startPointArrays(b);
  // The upward walk takes a chain from its outer layer in, the downward
  // walk from layer 1 out.
  const LayerChainUnit u = layerChainUnit(L, item.instance, item.downward ? LayerWalk::Up : LayerWalk::Down, kNoSeeds);
  if (u.kind == ConstructionKind::Bottom) layerChainBoundaryFlow(u, a);
  layerChainSteps(L, u, 0, layerChainStepCount(u), a);
}

}  // namespace korvel
