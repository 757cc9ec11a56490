// Start-point pieces of the extended initialization shared by several
// initialization files: the ambience quantities every exterior surface
// shares and the zone air pieces.
#pragma once

#include "sequence/block.h"
#include "sequence/extended_walk.h"

namespace korvel {

// Smooth cut at 0 of a weather value (width 0.02).
double weatherCutAtZero(double y);

// Reference air temperature, cloud cover, ground pressure, sky temperature
// and reference wind speed at the start point.
void startAmbience(Block& b);

// One zone air piece of zone k at the start point (ZoneAirMasses: every
// zone); the walk's and the closing stretch's.
void startZoneAir(Block& b, WalkPiece piece, int k);

// The room controller of circuit k at the start point.
void startRoomController(Block& b, int k);
// The enthalpies of every circuit volume; the balances of circuit k.
void startCircuitEnthalpies(Block& b);
void startCircuitBalances(Block& b, int k);

}  // namespace korvel
