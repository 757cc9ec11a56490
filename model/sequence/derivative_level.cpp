// Step list of the derivative level.
#include "sequence/derivative_level.h"

#include <algorithm>
#include <mutex>

#include "conventions/once.h"

namespace korvel {

namespace {

DerivativeSteps makeSteps(const Layout& L) {
  DerivativeSteps s{};
  auto add = [&](DerivativeUnit kind, int instance) { s.step[s.n++] = {kind, instance}; };
  // the hydraulic network from the top circuit down
  for (int k = L.N; k >= 1; --k) add(DerivativeUnit::Circuit, k);
  // zones interleaved with the outer walls in the surface walk
  // each construction's layers (a window: its node) right after the later
  // of the units that give its two face flows: the zones it bounds and the
  // outer wall of its exterior surface
  const DerivativeOrder& o = orders(L).derivative;
  auto position = [&](bool zone, int index) {
    for (int p = 0; p < o.n; ++p)
      if (o.entry[p].zone == zone && o.entry[p].index == index) return p;
    return o.n;
  };
  int after[6 * kMaxFloors + 2];
  for (int c = 0; c < L.nConstructions(); ++c) {
    const ConstructionKind kind = L.constructionKind(c);
    const int f = L.constructionFloor(c);
    int p = position(true, kind == ConstructionKind::Roof ? L.N : f);
    if (kind == ConstructionKind::Slab) p = std::max(p, position(true, f - 1));
    const int e = L.exteriorSurfaceOf(c);
    if (e > 0) p = std::max(p, position(false, e));
    after[c] = p;
  }
  for (int p = 0; p <= o.n; ++p) {
    if (p < o.n) add(o.entry[p].zone ? DerivativeUnit::Zone : DerivativeUnit::OuterWall, o.entry[p].index);
    for (int c = 0; c < L.nConstructions(); ++c)
      if (after[c] == p) add(DerivativeUnit::Construction, c);
  }
  add(DerivativeUnit::PlantMixing, 0);
  for (int k = 1; k <= L.N + 1; ++k) add(DerivativeUnit::Controller, k);
  add(DerivativeUnit::SignAliases, 0);
  return s;
}

}  // namespace

const DerivativeSteps& derivativeSteps(const Layout& L) {
  static DerivativeSteps table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  callOnce(once[L.N], [&] { table[L.N] = makeSteps(L); });
  return table[L.N];
}

}  // namespace korvel
