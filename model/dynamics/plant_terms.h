// Plant terms of the derivative level: expansion vessel, boiler with its
// set-point controller, the return end of the loop, the pump inlet mixing,
// the pump's flow work, powers and heat.  Written over a descriptor from
// the Layout; the caller passes the seeds of the scalar solves.
#pragma once

#include "dynamics/envelope_dynamics.h"
#include "layout.h"
#include "sequence/block.h"

namespace korvel {

struct PlantTermsUnit {
  int x;   // first plant state (boiler temperature)
  int tv;  // W of the plant's time-varying block (its own offsets below)
  int dp2853, dp2867, dp2868, pressureDp;
  // parameter-section entries
  int boilerMass, boilerCapacity, eta, qNominal;
  int pidP, pidI, pidD;  // set-point weight of the proportional input; measurement +1
  int gain, antiWindup, yMax, yMin, integratorGain, dk, dT, zeroGain, setPoint;
  int splitBMass, pipeBMass;
  int pipeATurbulent, pipeAK, pipeAOn, splitATurbulent, splitAK;
  int limiterWidth, heatSource, deadBand;
  // the loop's ends
  int splitAH, splitH, splitAFlow, splitFlow;  // circuit N
  bool splitAIsSupplyEnd;                      // one floor: circuit N's split_a is the supply end
  int returnTerms;                             // W of the return-end sum; its three terms follow
  int splitADp, splitAPressure;                // circuit 1's split_a
  int flagSplitA, flagSplitB;                  // scratch: circuit N's return-end flags
  int scratch;                                 // 1/eta, then the mixing values
  int guess[3];                                // start-guess copies of the inlet enthalpy
  int remembered[4];                           // vessel h, der(T), der(h_return), pipe_b outlet h
  // the pump's volume and flow filter
  int pumpMass;
  int pumpSetPoint, filterTime, risingLimit, fallingLimit;
  int pumpSeed;  // seed of the pump volume's enthalpy
};
PlantTermsUnit plantTermsUnit(const Layout& L, const int* remembered);

// The instance areas the terms use: scratch, start guesses, last values.
struct PlantAreas {
  double* scratch;
  double* guess;
  const double* last;
};
PlantAreas plantAreas(Block& b);

// The pump volume's enthalpy (with its copy) and enthalpy flow into the
// supply pipe.
void plantPumpOutlet(Block& b, const PlantTermsUnit& u, const PlantAreas& areas);
// The flow filter of the pump: the rate towards the set point, limited.
void plantPumpFilter(Block& b, const PlantTermsUnit& u, const PlantAreas& areas);
// Vessel enthalpy and derivative, boiler balances, heat and controller.  At
// the start point the vessel enthalpy starts from the vessel's start
// enthalpy, the controller sum leaves the integrator out, the fuel flow is
// the quotient itself and the boiler's derivative a minimum-norm solve from
// 0; the vessel derivative is not written.
void plantVesselAndBoiler(Block& b, const PlantTermsUnit& u, const PlantAreas& areas,
                          EvaluationPoint point = EvaluationPoint::Derivative);
// The return end: circuit N's split_b with the return pipe's volume (at the
// start point minimum-norm solves from 0 and 83680.0).
void plantReturnEnd(Block& b, const PlantTermsUnit& u, const PlantAreas& areas,
                    EvaluationPoint point = EvaluationPoint::Derivative);
// Pump inlet mixing, volume balance, volume flow, pressure rise, flow work
// and electric power.
void plantPumpInlet(Block& b, const PlantTermsUnit& u, const PlantAreas& areas);
// Hydraulic work, heat with its dead band, pump energy derivative.
void plantPumpHeat(Block& b, const PlantTermsUnit& u);
// The pump volume's balance at the start point: the inlet enthalpy is the
// boiler-outlet mixture of the start-guess area, flow work and heat are the
// start point's.
void plantPumpStartBalance(Block& b, const PlantTermsUnit& u, const PlantAreas& areas);

// The smooth lower limit of the flow work x with width D.
double flowWorkLimit(double x, double D);
// The heat dead band of q at |V_flow| with width c.
double heatDeadBand(double q, double vFlow, double c);

}  // namespace korvel
