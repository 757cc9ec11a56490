// The heating loop at the derivative level: the descriptors of every
// circuit volume, the supply end, the room controllers and the plant terms
// of a floor count, built once with their remembered-value seeds.
#pragma once

#include "dynamics/loop_units.h"
#include "dynamics/plant_terms.h"
#include "sequence/orders.h"

namespace korvel {

struct LoopLevel {
  int nVolumes;
  CircuitVolumeUnit volume[5 * kMaxFloors];  // circuits 1 .. N, volumes in unit order
  int firstVolume[kMaxFloors + 1];           // of circuit k; circuit k+1's bounds it
  SupplyEndUnit supply;
  RoomControllerUnit controller[kMaxFloors];
  PlantTermsUnit plant;
};

const LoopLevel& loopLevel(const Layout& L);

// The enthalpies of circuit k's volumes from their states: the radiator
// reads the valve's and pip1's, so they run with the circuit's hydraulics.
void circuitVolumeEnthalpies(Block& b, const LoopLevel& l, int k);
// The loop's terms after the radiators, in evaluation order: the pump's
// outlet and flow filter, the air masses, the supply end, every volume's
// port terms, then the plant (vessel and boiler, return end, pump inlet,
// pump heat).
void loopTerms(Block& b, const LoopLevel& l);

}  // namespace korvel
