// Step list of the derivative level.
#include "sequence/derivative_level.h"

#include <mutex>

namespace korvel {

namespace {

DerivativeSteps makeSteps(const Layout& L) {
  DerivativeSteps s{};
  auto add = [&](DerivativeUnit kind, int instance) { s.step[s.n++] = {kind, instance}; };
  // the hydraulic network from the top circuit down
  for (int k = L.N; k >= 1; --k) add(DerivativeUnit::Circuit, k);
  // zones interleaved with the outer walls in the surface walk
  const DerivativeOrder& o = orders(L).derivative;
  for (int p = 0; p < o.n; ++p)
    add(o.entry[p].zone ? DerivativeUnit::Zone : DerivativeUnit::OuterWall, o.entry[p].index);
  add(DerivativeUnit::PlantMixing, 0);
  for (int k = 1; k <= L.N + 1; ++k) add(DerivativeUnit::Controller, k);
  add(DerivativeUnit::SignAliases, 0);
  return s;
}

}  // namespace

const DerivativeSteps& derivativeSteps(const Layout& L) {
  static DerivativeSteps table[kMaxFloors + 1];
  static std::once_flag once[kMaxFloors + 1];
  std::call_once(once[L.N], [&] { table[L.N] = makeSteps(L); });
  return table[L.N];
}

}  // namespace korvel
