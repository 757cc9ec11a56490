// Output and derivative levels of the outer walls: per exterior surface the
// wind, convection and air at the surface's height and the exterior surface
// system (the solar models run with the first zone).  The layer chain
// behind the surface and a window's node read the conducted flow later.
#include <string>

#include "bookkeeping/bookkeeping.h"
#include "conventions/once_table.h"
#include "dynamics/envelope_dynamics.h"
#include "qin_runtime.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

constexpr int kMaxSurfaces = 5 * kMaxFloors + 2;

struct OuterWallLevel {
  ExteriorDynamicsUnit exterior[kMaxSurfaces + 1];
  int slot[kMaxSurfaces + 1];  // remembered value of the face temperature
  int first;                   // refreshes the shared reciprocal
};

void build(const Layout& L, OuterWallLevel& l) {
  const RememberedTable& R = rememberedValues(L);
  l.first = orders(L).exterior.surface[0];
  for (int e = 1; e <= L.nExteriorSurfaces(); ++e) {
    l.exterior[e] =
        exteriorDynamicsUnit(L, e, L.exteriorInverseScratch(), L.exteriorRatioScratch(e), L.exteriorCubeScratch(e));
    l.slot[e] = R.find("building.toAmbienceSurfacesPorts[" + std::to_string(e) + "].heatPortLw.T");
  }
}

OncePerFloors<OuterWallLevel> gLevels;

const OuterWallLevel& outerWallLevel(const Layout& L) {
  return gLevels.get(L.N, [&](OuterWallLevel& l) { build(L, l); });
}

}  // namespace

void dynamicsOuterWall(Block& b, const OuterWallUnit& w) {
  const OuterWallLevel& l = outerWallLevel(b.L());
  const int e = w.surface.i;
  const ExteriorDynamicsUnit& u = l.exterior[e];
  DynamicsArrays a = dynamicsArrays(b);
  double* scratch = scratchReals(b.did);
  if (parametersChangedFlag(b.did)) exteriorSurfaceParameterTerms(u, a, scratch, e == l.first);
  exteriorSurfaceTerms(u, a, scratch);
  exteriorSurfaceSolve(b, u, l.slot[e]);
}

}  // namespace korvel
