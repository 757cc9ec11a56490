// Zone air at the start point: air masses, relative humidity with the water
// store, vapour mass and air energy, with the derivative-level zone air
// units evaluated at the start point.
#include "dynamics/envelope_dynamics.h"
#include "initialization/start_point.h"
#include "sequence/hooks.h"

namespace korvel {

void startZoneAir(Block& b, WalkPiece piece, int k) {
  const Layout& L = b.L();
  DynamicsArrays a = startPointArrays(b);
  if (piece == WalkPiece::ZoneAirMasses) {
    for (int z = L.N; z >= 1; --z) b.F[L.zoneX(z) + 2] = b.W[L.zoneAirPathFlowW(z, 1)] + b.W[L.zoneAirPathFlowW(z, 2)];
    return;
  }
  // The air-path directions are taken afresh.
  double selectors[2];
  ZoneAirContext c{b.sd, selectors, true};
  const ZoneAirDynamicsUnit u = zoneAirDynamicsUnit(L, k, 0);
  switch (piece) {
    case WalkPiece::ZoneStore:
      zoneHumidityStore(u, a, c);
      break;
    case WalkPiece::ZoneVapour:
      zoneVapourMass(u, a, c);
      break;
    case WalkPiece::Zone:
      zoneHumidity(u, a, c);
      break;
    case WalkPiece::ZoneEnergy:
      zoneAirEnergy(u, a, c);
      break;
    default:
      break;
  }
}

void initializationZoneAir(Block& b, const WalkItem& item) { startZoneAir(b, item.piece, item.instance); }

}  // namespace korvel
