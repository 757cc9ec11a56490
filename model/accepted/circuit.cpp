// Accepted-point auxiliaries of the radiator circuits: the water-volume
// checks and the monitoring quantities.
#include "accepted/accepted_units.h"
#include "sequence/hooks.h"

namespace korvel {

void acceptedCircuitPipeVolume(Block& b, const CircuitUnit& c) {
  waterVolumeStep(b, waterVolumes(b.L()).volume[c.k - 1]);
}

void acceptedCircuitWaterVolumes(Block& b, const CircuitUnit& c) {
  const WaterVolumeList& list = waterVolumes(b.L());
  for (int v = 0; v < 4; ++v) waterVolumeStep(b, list.volume[list.plantEnd + 4 * (c.k - 1) + v]);
}

void acceptedCircuitMonitoring(Block& b, const CircuitUnit& c) { circuitMonitorStep(b, c.k); }

}  // namespace korvel
