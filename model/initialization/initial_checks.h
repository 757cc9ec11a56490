// The close of the initial call: boiler-outlet mixing values, the initial
// checks, the homotopy protocol, the medium pressure check and the checks of
// the output level.
//
// The checks read what the parameter and initial-value units compute; a
// unit gathers its values into the input records below.
#pragma once

#include "sequence/block.h"
#include "sequence/orders.h"

namespace korvel {

// Start-guess positions of the boiler-outlet mixing values.
int mixingEnthalpyGuess(const Layout& L, int j);  // j = 0, 1, 2
int mixingFlowGuess(const Layout& L);             // max(m, 0)
int mixingAlphaGuess(const Layout& L);            // the switch value
// The mixing values from the boiler inlet flow X[42N+11], the boiler outlet
// enthalpy and the expansion vessel's port enthalpy.
void boilerOutletMixing(Block& b);

struct InitialCheckInputs {
  double airOutletX[kMaxFloors][2];       // building.zone_habitable_k.airpathOut.X_in_internal
  double airMassFractionSum[kMaxFloors];  // sum(building.zone_habitable_k.airvolume.air.dynBal.s)
  struct Radiator {
    double T_a_nominal, T_b_nominal, Q_flow_nominal;
    int pipeResistanceFlag;  // the flow-resistance flag of Radiators[k].pip1.res
    double pipeTurbulentFlow;
  } radiator[kMaxFloors];
  double boilerTau;
  int pipeAResistanceFlag;
  double pipeATurbulentFlow;
  int pipeBResistanceFlag;
  double pipeBTurbulentFlow;
  int pumpMinimumDecrease;  // the pump curve satisfies the minimum decrease condition
  double pumpNegatedKRes;   // -kRes
  double pumpVFlow2;        // pump.eff.per.pressure.V_flow[2]
  int nominalValuesDefineDefaultPressureCurve;
  double boilerEta;
};

// Checks 1 to 8 in order; once is the pump default-curve warning's flag.
void initialChecks(Block& b, const InitialCheckInputs& in, int* once);
// The homotopy protocol; true when the pass ends here (-996).
bool homotopyProtocol(Block& b);
// boiler.vol.dynBal.medium.p >= 0.
void mediumPressureCheck(Block& b, double p, double T);

struct OutputCheckInputs {
  double pumpSpeed;             // pump.motSpe.y (X[42N+11])
  double vesselMass;            // expansionVessel.m (X[42N+6])
  double pumpVolumeFlowSmall;   // pump.vol.m_flow_small
  double pumpSourceFlow;        // pump.preSou.m_flow
  double pumpSourceFlowSmall;   // pump.preSou.m_flow_small
  int canRepeatWeatherFile[2];  // convertTime, convertTimeInfo
  double weatherStart[2];       // weaDatStaTim
  double weatherEnd[2];         // weaDatEndTim
};

// The output level's checks: pump speed bounds, relations 5, 3 and 4 (each
// evaluated once more before it raises), the weather-file periods.
void outputChecks(Block& b, const OutputCheckInputs& in);

}  // namespace korvel
