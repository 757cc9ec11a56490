// Parameter units of the zones' surfaces and of the exterior surfaces: zone
// copies and surface areas with the exterior mean heights, the area-fraction
// matrices, window node terms, water masses, inner-surface height terms,
// window transmission, orientation terms and zone start enthalpies.
#pragma once

#include "layout.h"

struct InstanceData;

namespace korvel {

// Zone k's copies of the zone parameters, the areas of the constructions it
// owns (its floor's exterior surfaces with their mean heights and the slab
// above, or the roof; zone 1 also the bottom and the door), its window's
// node terms, the water masses of circuit k (zone 1: also of the plant) and
// the start-guess copy of its water fraction.
void zoneAreas(const Layout& L, int k, const double* DP, double* W, double* scratch, double* startGuesses);
// The area-fraction matrix and ATotal of zone k.
void zoneAreaFractions(const Layout& L, int k, double* W);
// Inner-surface height terms of zone k (from the bottom up: the slab below
// the zone first, its lower side for zone k-1).
void zoneSurfaceHeights(const Layout& L, int k, const double* DP, double* W, double* scratch);
// Window of floor f: the radTra1to2 transmission factor.
void windowTransmission(const Layout& L, int f, double* W);
// The media pressures in bar of the boiler and pump volumes.
void plantPressuresInBar(const Layout& L, const double* DP, double* W);
// Orientation terms of exterior surface i.
void surfaceOrientation(const Layout& L, int i, const double* DP, double* W, const double* scratch);
// Start enthalpy of the moist air of zone k.
void zoneStartEnthalpy(const Layout& L, int k, const double* DP, double* W);
// The negated exchange flows of every zone (zone 1, zone N, zones 2 .. N-1).
void zoneNegatedFlows(const Layout& L, double* W);

}  // namespace korvel
