// Start copies of the volumes' medium values, the zone initial states and
// the state start values of the initialization-system section.
#pragma once

#include "layout.h"

namespace korvel {

struct Block;

// Water energy E(V, T) of the model's water start values.
double waterStartEnergy(double V, double T);

// ---- initial-value section -----------------------------------------------------------
// The seven medium copies of zone k.
void zoneStartCopies(const Layout& L, int k, double* W);
// The start copies of circuit k into its time-varying block, with the
// auxiliary energies of circuit 1's split_a and circuit N's split_b.
void circuitStartCopies(const Layout& L, int k, double* W);
// The plant's start copies (the boiler volume's copy and energy included).
void plantStartCopies(const Layout& L, const double* DP, double* W);
// The plant sign copy of the pressure parameter, then the zone initial
// state of zone k (internal energy, air mass, vapour mass, fourth state).
void plantPressureCopy(const Layout& L, const double* DP, double* W);
void zoneInitialStates(const Layout& L, int k, const double* DP, const double* W, double* X);

// ---- initialization-system section ------------------------------------------------------
// The circuit's states of that section: D.x of circuits 2 .. N and the
// volume energies (circuit 1's radiator.vol[1] left alone).
void circuitSectionStates(const Layout& L, int k, const double* W, double* X);
// The plant's boiler temperature, boiler D.x and pump-volume energy.
void plantSectionStates(const Layout& L, const double* DP, const double* W, double* X);

// One step of the zone moist-air unit of zone k.  Temperature is
// TemperatureStart (the start temperature with its checks) then Energy
// (enthalpy, specific energy and the energy state).
enum class ZoneAirStep { PressureAndMass, FourthState, VapourFraction, Temperature, TemperatureStart, Energy };
void zoneAirStep(const Block& b, int k, ZoneAirStep step);
// The steps in the order the section runs them; zone 1's vapour and
// temperature steps and zone 3's temperature step belong to a later block.
struct ZoneAirEntry {
  int zone;
  ZoneAirStep step;
};
int zoneAirOrder(const Layout& L, ZoneAirEntry* out);  // answers the count (at most 4N)

}  // namespace korvel

namespace korvel {

// ---- plant and weather units of the initialization-system section ----------------------
// Slopes of the pump pressure curve at its two support points.
void pumpCurveSlopes(Block& b);
// The period counters of the two weather converters.
void weatherCounters(Block& b);
// The pump's flow state with its bounds and the two flow-direction relations.
void pumpFlowStart(Block& b);
// The expansion vessel's mass with its relation, then its energy.
void expansionVesselStart(Block& b);

}  // namespace korvel
