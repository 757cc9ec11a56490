// Zone start-up of the initialization-system section: the weather head, each
// zone's window gains, radiator volumes and surface system, the radiators'
// convective terms, the circuit-1 splitter and the pump quantities, and the
// start-point pieces of the plant and the outdoor air that follow them.
//
// The units reuse the derivative-level units (solar, window, radiator) with
// their start-point policy; the order of the zone part is data.
#pragma once

#include <vector>

#include "dynamics/envelope_dynamics.h"
#include "layout.h"
#include "nonlinear/nonlinear_block.h"
#include "sequence/block.h"

namespace korvel {

// ---- smooth forms -----------------------------------------------------------------------
// The cut at 0 of the irradiances: x above 0.02, 0 below -0.02, a quartic
// between.
double startCut(double x);
// Flow work: x = dp*V stepped from 0 (x <= -d/2) to x (x >= d/2) with a
// cubic between; d = 0 gives x for x > 0, else 0.
double pumpFlowWork(double dp, double V, double d);
// The heat term Q faded out at small volume flow: with e = |V| - 2*delta,
// Q above delta, 0 below -delta, a cubic between.
double pumpHeatFade(double Q, double V, double delta);
// Relative humidity from the table's percent value p: p/100 above 2 %, 0
// below -2 %, a cubic between.
double outdoorRelativeHumidity(double p);
// Saturation pressure of the outdoor air at T (water above 274.16 K, ice
// below 272.16 K, blended between).
double outdoorSaturationPressure(StackData* sd, double T);
// Rising and falling limits of the motor-speed filter applied to its rate.
double motorSpeedRate(double rate, double rising, double falling);

// ---- order of the zone part ------------------------------------------------------------------
enum class ZoneStep {
  Weather,     // H
  Window,      // Wn(k)
  Radiator,    // Rv(k)
  Surfaces,    // Y(k)
  Convective,  // C(k, v)
  Splitter     // a(1) with the pump quantities around it
};
struct ZoneStartStep {
  ZoneStep step;
  int k;
  int v;
};
// The whole zone part of the section for N floors.
const std::vector<ZoneStartStep>& zoneStartOrder(const Layout& L);
// The steps the unit of zone k runs: [first, last) of zoneStartOrder; the
// last zone's range ends before the tail, which the last-splitter unit runs.
struct ZoneStepRange {
  int first, last;
};
ZoneStepRange zoneStartRange(const Layout& L, int k);
ZoneStepRange zoneStartTail(const Layout& L);

// ---- the units ----------------------------------------------------------------------------
// H: site values and horizontal irradiances.
void zoneStartWeather(Block& b);
// Wn(k): sun on the window, transmission and the shares of the surfaces.
void zoneStartWindow(Block& b, int k);
// Rv(k): the five volumes of radiator k with their checks.
void zoneStartRadiator(Block& b, int k);
// C(k, v): convective heat of volume v of radiator k under the homotopy.
void zoneStartConvective(Block& b, int k, int v);
// The radiator unit of circuit k as the start point uses it.
RadiatorUnit startRadiatorUnit(const Layout& L, int k);

// Y(k): the zone surface system (its simplified block at lambda 0); answers
// 0, or non-zero when the calling block must end.
int zoneStartSurfaces(Block& b, int k);
// Its unknowns in solver order: T_n, J_n, .., T_4, J_4, J_3, T_3, then T_1,
// J_1, J_2, T_2, or T_2, J_2, J_1, T_1 in the tail-A zones; their W
// positions in that order.
struct ZoneStartUnknown {
  int surface;
  bool temperature;
};
void zoneSurfaceStartOrder(const Layout& L, int k, ZoneStartUnknown* order);
const int* zoneStartUnknowns(const Layout& L, int k);

// a(1) with V_flow before and the pump quantities after it; answers 0 or
// non-zero when the block must end.
int zoneStartSplitter(Block& b);
// The pump's volume flow, and its flow work, powers and heat.
void pumpVolumeFlow(Block& b);
void pumpPowers(Block& b);
// Pressure drop of pipe_a's resistance.
void pipeAPressureDrop(Block& b);
// The splitter system of Radiators[1].split_a.res1.dp.
int circuitOneSplitter(Block& b);

// Runs the steps [first, last); answers 0, or non-zero when the block ends.
int runZoneSteps(Block& b, ZoneStepRange r);

// ---- start-point pieces of the plant and the outdoor air -----------------------------------
// Expansion-vessel derivatives 0; the motor-speed filter.
void startVesselDerivatives(Block& b);
void startPumpFilter(Block& b);
// Outdoor relative humidity, temperature and water mass fraction.
void startOutdoorHumidity(Block& b);
// Abscissa of the weather-table reads (hours) from the converted time.
void weatherDataAbscissa(Block& b);
// Pump volume enthalpy and its enthalpy flow.
void startPumpEnthalpy(Block& b);
// Supply pipe enthalpy derivative and the enthalpy entering circuit 1's
// splitter (after circuit 1's valve and split_b port flows).
void startSupplyPipe(Block& b);

}  // namespace korvel
