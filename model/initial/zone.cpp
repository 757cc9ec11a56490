// Initial values and start-up systems of the zones.
#include "initial/start_copies.h"
#include "initialization/initial_checks.h"
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void initialZoneCopies(Block& b, const ZoneUnit& z) { zoneStartCopies(b.L(), z.k, b.W); }

// Zone 1 comes first: the plant's pressure copy leads the zone states.
void initialZoneStates(Block& b, const ZoneUnit& z) {
  if (z.k == 1) plantPressureCopy(b.L(), b.DP, b.W);
  zoneInitialStates(b.L(), z.k, b.DP, b.W, b.X);
}

// The initialization-system section's zone air steps in their order, with
// the start values of the layer, window, circuit and plant states between
// them and the expansion vessel last; one run for all zones.
void initialZoneStartStates(Block& b, const ZoneUnit& z) {
  const Layout& L = b.L();
  if (z.k != 1) return;
  ZoneAirEntry order[40];
  const int n = zoneAirOrder(L, order);
  for (int i = 0; i < n; ++i) zoneAirStep(b, order[i].zone, order[i].step);
  for (int c = 0; c < L.nConstructions(); ++c) initialConstructionTemperatures(L, c, b.W, b.X);
  for (int k = 1; k <= L.N; ++k) circuitSectionStates(L, k, b.W, b.X);
  plantSectionStates(L, b.DP, b.W, b.X);
  expansionVesselStart(b);
}

}  // namespace korvel
