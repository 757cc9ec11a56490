// Accepted-point auxiliaries of the whole building: the zones' inlet
// fractions and their boundary checks.
#include "accepted/accepted_units.h"
#include "sequence/hooks.h"

namespace korvel {

// Every zone's inlet takes zone 1's water fraction x as {x, 1 - x}.
void acceptedBuildingInlets(Block& b, const BuildingUnit&) {
  const Layout& L = b.L();
  double* W = b.W;
  const double x = W[L.zoneInletFractionW(1, 1)];
  W[L.zoneInletFractionW(1, 2)] = 1 - x;
  for (int k = 2; k <= L.N; ++k) {
    W[L.zoneInletFractionW(k, 1)] = x;
    W[L.zoneInletFractionW(k, 2)] = 1 - x;
  }
}

void acceptedBuildingBoundaries(Block& b, const BuildingUnit&) {
  for (int k = 1; k <= b.L().N; ++k) zoneInletBoundaryStep(b, zoneAirCheck(b.L(), k));
}

// The converged iteration values need no copy into the start-guess area:
// the start section rewrites those guesses before they are read.
void acceptedBuildingStartGuesses(Block&, const BuildingUnit&) {}

}  // namespace korvel
