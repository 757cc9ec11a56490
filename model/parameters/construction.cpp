// Parameter sections of the constructions.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

// The walk over the constructions visits no windows: each floor's window
// follows its wall 4, the type records and the copies after the roof follow
// the roof.
void parametersConstructionNames(Block& b, const ConstructionUnit& c) {
  const Layout& L = b.L();
  if (c.kind == ConstructionKind::Window) return;
  constructionNames(L, c.c, b.did);
  if (c.kind == ConstructionKind::Wall && c.wall == 4) constructionNames(L, L.constructionNumberOfWindow(c.floor), b.did);
  if (c.kind == ConstructionKind::Roof) constructionTypeNames(L, b.did);
}

void parametersConstruction(Block& b, const ConstructionUnit& c) {
  const Layout& L = b.L();
  if (c.kind == ConstructionKind::Window) return;
  double* scratch = scratchReals(b.did);
  constructionParameters(L, c.c, b.DP, b.W, scratch);
  if (c.kind == ConstructionKind::Wall && c.wall == 4)
    constructionParameters(L, L.constructionNumberOfWindow(c.floor), b.DP, b.W, scratch);
  if (c.kind == ConstructionKind::Roof) constructionsEnd(L, b.DP, b.W);
}

}  // namespace korvel
