// The walk of the extended initialization: the derivative-level units
// evaluated once at the start point, in the order the initialization-system
// section runs them, with the system tag and hour-floor relation of every
// exterior surface.  Generated for any floor count.
#pragma once

#include "layout.h"
#include "sequence/orders.h"

namespace korvel {

enum class WalkPiece {
  VesselDerivatives,  // expansion vessel: mass and enthalpy derivatives 0
  PumpFilter,         // pump motor-speed filter
  ZoneAirMasses,      // air-mass derivatives of zones N down to 1
  ZoneStore,          // zone k: relative humidity and water store
  ZoneVapour,         // zone k: vapour mass
  Zone,               // zone k: humidity, water store and vapour mass
  ZoneEnergy,         // zone k: air energy
  Controller,         // room controller of circuit k
  WeatherHumidity,    // weather columns 6 and 3, outdoor humidity
  PumpVolume,         // pump volume, circuit 1 valve (and split_b) outflow enthalpies, pipe_a, circuit 1 split_a
  VesselEnthalpy,     // expansion vessel outflow enthalpy
  Layers,             // layer chain of the bottom or a slab (instance: construction)
  CircuitHead,        // circuit k: valve, split and pip1 volumes
  CircuitRadiator,    // circuit k: radiator volumes 5 down to 2
  CircuitComplete,    // circuit k: volumes, controller, valve, radiator volume 1
  CircuitVolumes,     // circuit k: radiator volumes 2 .. 5, pip1, split, split_b and valve outflow enthalpies
  CircuitTop,         // circuit k (N = 4): split, pip1, radiator volumes 5 down to 2
  CircuitRemainder,   // the remaining pieces of circuit k and the circuits below it up to the next group
  Plant,              // vessel outflow enthalpy, boiler controller, boiler, circuit N splitters, pipe_b
  Surface             // exterior surface k with its layer chain
};

struct WalkItem {
  WalkPiece piece;
  int instance;   // zone, circuit, construction or exterior surface
  int tag;        // Surface: 1 .. 5N+2
  int relation;   // opaque Surface: its hour-floor relation, else 0
  bool ambience;  // Surface: holds the shared ambience quantities
  bool weather;   // Surface (one floor): holds the weather columns and humidity
  bool downward;  // Surface: its slab chains run upwards
};

constexpr int kMaxWalk = 8 * kMaxFloors + 80;

struct ExtendedWalk {
  int n;
  int upward;  // items of the upward walk
  WalkItem item[kMaxWalk];
  int surfacePosition[5 * kMaxFloors + 3];  // item of exterior surface k
  int firstOpaque;                          // the surface that computes the shared latitude terms
};

// Built once per floor count; N is one of 1, 3 .. 10.
const ExtendedWalk& extendedWalk(const Layout& L);
ExtendedWalk buildExtendedWalk(const Layout& L);
inline const WalkItem& walkSurface(const ExtendedWalk& w, int k) { return w.item[w.surfacePosition[k]]; }

}  // namespace korvel
