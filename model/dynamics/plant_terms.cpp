// The plant terms of the derivative level.
#include "dynamics/plant_terms.h"

#include <math.h>

#include "conventions/conventions.h"
#include "functions/library_functions.h"
#include "initialization/initial_checks.h"
#include "qin_runtime.h"
#include "sequence/fields.h"

namespace korvel {

namespace {

// Offsets of the plant's time-varying block.
enum Tv {
  // These are added to u.tv to address W. The numbers are fixed positions with gaps, not a
  // sequence, so an entry cannot be renumbered on its own.
  hBoiler = 1,
  hBoilerRate = 2,
  boilerHeatPort = 7,
  boilerEnergy = 11,
  boilerHb = 12,
  boilerIn = 13,
  boilerOut = 14,
  fuel = 16,
  heater = 17,
  limited = 20,
  dryHeat = 22,
  propIn = 25,
  propPart = 26,
  dOut = 27,
  sum = 28,
  antiWindupTerm = 29,
  integratorIn = 30,
  difference = 31,
  unlimited = 32,
  dU = 33,
  hVessel = 34,
  pressureOut = 35,
  pressureSupply = 36,
  pipeADp = 40,
  hPipeB = 57,
  pipeBRate = 67,
  pipeBIn = 68,
  returnCopy = 69,
  hPump = 71,
  pumpCopy = 72,
  pumpPower = 73,
  vFlow = 75,
  // supplyEndUnit addresses this slot as plantTvW() + 50 and uses 49 and 51 for the pipe's own
  // terms, so a change here must be made there too.
  pumpTerm = 50,
  filterRate = 84,
  heatTotal = 78,
  pumpSum = 81,
  pumpIn = 82,
  pumpOut = 83,
  heatAfter = 87,
  heatBefore = 88,
  dpInternal = 91,
  flowWork = 92,
  hydraulicWork = 93
};

// Scratch run: 1/eta, boiler outflow, vessel outflow, 1 - a, floor term, wB,
// wV, wS, s, a, 1/Td of the pump's filter.
enum Scratch { invEta, mBoiler, mVessel, oneMinusA, floorTerm, wB, wV, wS, sTotal, alpha, invTd };

// The pump volume's enthalpy flows: in at the inlet enthalpy hIn, out at
// its own.
void pumpVolumeFlows(Block& b, const PlantTermsUnit& u, double hIn) {
  // The outlet enthalpy must already be solved by plantPumpOutlet. One flow passes through, so the
  // sum is m * (hIn - hPump): 0.1 * (90000 - 80000) gives 1000.
  double* W = b.W;
  const int t = u.tv;
  const double m = b.X[u.x + 8];
  W[t + pumpIn] = hIn * m;
  W[t + pumpOut] = -W[t + hPump] * m;
  W[t + pumpSum] = W[t + pumpIn] + W[t + pumpOut];
}

// The pump volume's energy derivative from its flow work, heat and
// enthalpy flows.
void pumpEnergy(Block& b, const PlantTermsUnit& u) {
  double* W = b.W;
  const int t = u.tv;
  // heatAfter and flowWork are taken as they stand in W, and pumpSum likewise, so the caller must
  // have filled all three.
  W[t + heatTotal] = W[t + flowWork] + W[t + heatAfter];
  b.F[u.x + 7] = W[t + heatTotal] + W[t + pumpSum];
}

TextOnce returnTextSlots[2];
TextOnce* returnTexts() { return returnTextSlots; }

}  // namespace

PlantAreas plantAreas(Block& b) { return {scratchReals(b.did), startGuesses(b.did), lastValues(b.did)}; }

// Resolves every index once, so the evaluation routines do no layout lookups. The entries are
// positions in W, DP or scratch, not values. pumpSeed is not set here.
PlantTermsUnit plantTermsUnit(const Layout& L, const int* remembered) {
  PlantTermsUnit u{};
  u.x = L.plantX();
  u.tv = L.plantTvW();
  u.dp2853 = L.plantDpAt(2853);
  u.dp2867 = L.plantDpAt(2867);
  u.dp2868 = L.plantDpAt(2868);
  u.pressureDp = L.plantDpAt(2871);
  u.boilerMass = L.plantW(28884);
  u.boilerCapacity = L.plantW(28926);
  u.eta = L.plantW(28924);
  u.qNominal = L.plantW(28920);
  u.pidP = L.plantW(28946);
  u.pidI = L.plantW(28956);
  u.pidD = L.plantW(28966);
  u.gain = L.plantW(28960);
  u.antiWindup = L.plantW(28961);
  u.yMax = L.plantW(28962);
  u.yMin = L.plantW(28963);
  u.integratorGain = L.plantW(28968);
  u.dk = L.plantW(28975);
  u.dT = L.plantW(28976);
  u.zeroGain = L.plantW(28979);
  u.setPoint = L.plantW(28980);
  // Volume 3, split_b, at mass position 5 + 3 of the last circuit.
  u.splitBMass = L.circuitMassW(L.N, 8);
  u.pipeBMass = L.plantW(29219);
  u.pipeATurbulent = L.plantW(29022);
  u.pipeAK = L.plantW(29027);
  u.pipeAOn = L.plantW(29028);
  u.splitATurbulent = L.circuitConstW(1) + 760;
  u.splitAK = L.circuitConstW(1) + 765;
  u.limiterWidth = L.plantW(29588);
  u.heatSource = L.plantW(29395);
  u.deadBand = L.plantW(29396);
  u.splitAH = L.circuitVolumeEnthalpyW(L.N, 2);
  u.splitH = L.circuitVolumeEnthalpyW(L.N, 1);
  u.splitAFlow = L.circuitLoopFlowW(L.N, 4);
  u.splitFlow = L.circuitLoopFlowW(L.N, 3);
  // When the last circuit also opens the loop, its split_a is the supply end and its enthalpy must
  // be read from X.
  u.splitAIsSupplyEnd = L.circuitOpensLoop(L.N);
  // The return end's four terms sit directly before pip1's enthalpy, so returnTerms + 3 is the
  // last slot before it.
  u.returnTerms = L.circuitVolumeEnthalpyW(L.N, 4) - 4;
  u.splitADp = L.circuitTvW(1) + 144;
  u.splitAPressure = L.circuitTvW(1) + 142;
  // The false argument picks the upstream end's flags, the same ones split_b's outflow ports would
  // use.
  u.flagSplitA = L.circuitFlowFlag(L.N, 4, false);
  u.flagSplitB = L.circuitFlowFlag(L.N, 3, false);
  u.scratch = L.plantFlagScratch();
  for (int j = 0; j < 3; ++j) u.guess[j] = mixingEnthalpyGuess(L, j);
  for (int j = 0; j < 4; ++j) u.remembered[j] = remembered[j];
  u.pumpMass = L.plantW(29365);
  u.pumpSetPoint = L.plantW(29595);
  u.filterTime = L.plantW(29381);
  u.risingLimit = L.plantW(29379);
  u.fallingLimit = L.plantW(29380);
  return u;
}

// Solves the pump volume's enthalpy as energy over mass; the two minus signs cancel. Everything
// that uses hPump or pumpTerm in this evaluation has to come later.
void plantPumpOutlet(Block& b, const PlantTermsUnit& u, const PlantAreas& areas) {
  double* W = b.W;
  const int t = u.tv;
  solveMinimumNorm(b, W[t + hPump], areas.last[u.pumpSeed], -b.X[u.x + 7], -W[u.pumpMass], "pump.port_a.h_outflow",
                   " -pump.vol.dynBal.U", " -pump.vol.dynBal.m");
  W[t + pumpCopy] = W[t + hPump];
  W[t + pumpTerm] = W[t + hPump] * b.X[u.x + 8];
}

void plantPumpFilter(Block& b, const PlantTermsUnit& u, const PlantAreas& areas) {
  double* W = b.W;
  double* s = areas.scratch + u.scratch;
  const int t = u.tv;
  // the reciprocals are formed at every evaluation: a cache kept between
  // evaluations in the scratch area is not safe from other writers
  s[invTd] = guardedInverse(W[u.filterTime], "pump.motSpe.Td");
  // First-order approach to the set point: set point 1, flow 0.4 and Td 2 give 0.3. W keeps this
  // unclamped rate, while the derivative is clamped, so a rising limit of 0.1 would make it 0.1.
  W[t + filterRate] = (W[u.pumpSetPoint] - b.X[u.x + 8]) * s[invTd];
  const double rate = W[t + filterRate];
  // a NaN rate stays NaN
  b.F[u.x + 8] = W[u.fallingLimit] > rate ? W[u.fallingLimit] : W[u.risingLimit] < rate ? W[u.risingLimit] : rate;
}

// Runs from enthalpies through the controller and the heat to the temperature derivative, and only
// then to the controller states. F[u.x + 3] must be set before a call away from the start point.
// The start point uses other seeds and leaves the vessel derivative and boilerHeatPort unwritten.
void plantVesselAndBoiler(Block& b, const PlantTermsUnit& u, const PlantAreas& areas, EvaluationPoint point) {
  const bool atStart = point == EvaluationPoint::Start;
  double* W = b.W;
  const double* X = b.X;
  double* F = b.F;
  double* s = areas.scratch + u.scratch;
  const double* last = areas.last;
  const int t = u.tv;
  // Equals 4184 * (T - 273.15), so T = 333.15 gives 251040.
  W[t + hBoiler] = (273.15 - X[u.x]) * (-4184.0);
  // Vessel enthalpy is its state H over its mass state; only the reference value differs between
  // the start point and later ones.
  solveMinimumNorm(b, W[t + hVessel], atStart ? W[b.L().plantW(28919)] : last[u.remembered[0]], X[u.x + 4], X[u.x + 3],
                   "expansionVessel.port_a.h_outflow", "expansionVessel.H", "expansionVessel.m");
  // (the start point's vessel derivatives are the zone start-up's)
  if (!atStart) F[u.x + 4] = F[u.x + 3] * (F[u.x + 3] > 0.0 ? W[t + hBoiler] : W[t + hVessel]);
  const double m = X[u.x + 8];
  W[t + boilerIn] = X[u.x + 6] * m;
  W[t + boilerOut] = -W[t + hBoiler] * m;
  // Negative when the boiler is hotter than the returning water: m = 0.1 with 100000 in and 150000
  // out gives 10000 - 15000 = -5000.
  W[t + boilerHb] = W[t + boilerIn] + W[t + boilerOut];
  // set-point controller
  const double T = X[u.x];
  W[t + propIn] = W[u.pidP + 1] * T + W[u.setPoint] * W[u.pidP];
  W[t + propPart] = W[t + propIn] * b.DP[u.dp2867];
  W[t + dU] = W[u.pidD + 1] * T + W[u.setPoint] * W[u.pidD];
  // With zeroGain set the derivative part is zero and the division by dT is skipped, which the
  // state's derivative further down does as well.
  W[t + dOut] = W[u.zeroGain] != 0.0 ? 0.0
                                     : guardedDiv((W[t + dU] - X[u.x + 2]) * W[u.dk], W[u.dT],
                                                  "TSetBoiPID.D.k*(TSetBoiPID.D.u-TSetBoiPID.D.x)", "TSetBoiPID.D.T");
  // the start point leaves the integrator out of the sum
  W[t + sum] = atStart ? W[t + dOut] + W[t + propPart] : W[t + dOut] + W[t + propPart] + X[u.x + 1];
  W[t + unlimited] = W[t + sum] * W[u.gain];
  // The upper limit is tested first. A NaN fails both comparisons and passes through unchanged.
  W[t + limited] = W[t + unlimited] > W[u.yMax]   ? W[u.yMax]
                   : W[u.yMin] > W[t + unlimited] ? W[u.yMin]
                                                  : W[t + unlimited];
  // heat
  if (atStart) {
    // The start point divides directly, while later points multiply by the reciprocal; the two can
    // differ in the last bits, so they are not interchangeable where results must match exactly.
    // An output of 0.5, nominal 10000 and efficiency 0.8 give 6250 either way.
    W[t + fuel] =
        guardedDiv(W[t + limited] * W[u.qNominal], W[u.eta], "boiler.y*boiler.Q_flow_nominal", "boiler.eta_nominal");
  } else {
    s[invEta] = guardedInverse(W[u.eta], "boiler.eta_nominal");
    W[t + fuel] = s[invEta] * W[t + limited] * W[u.qNominal];
  }
  W[t + heater] = W[t + fuel] * b.DP[u.dp2853];
  // Net heat over the combined capacity of water and dry mass. Heater 5000 with Hb -3000 leaves
  // 2000; water mass 10 and dry capacity 8160 make 50000, so the temperature rises at 0.04.
  if (atStart)
    solveMinimumNorm(b, F[u.x], 0.0, W[t + heater] + W[t + boilerHb], 4184.0 * W[u.boilerMass] + W[u.boilerCapacity],
                     "der(boiler.heaCapDry.T)", "( -boiler.preHeaFlo.port.Q_flow)+boiler.vol.dynBal.Hb_flow",
                     "boiler.heaCapDry.C+4184.0*boiler.vol.dynBal.m");
  else
    solveAlwaysSingular(F[u.x], last[u.remembered[1]], W[t + heater] + W[t + boilerHb],
                        4184.0 * W[u.boilerMass] + W[u.boilerCapacity], "der(boiler.heaCapDry.T)",
                        "( -boiler.preHeaFlo.port.Q_flow)+boiler.vol.dynBal.Hb_flow",
                        "4184.0*boiler.vol.dynBal.m+boiler.heaCapDry.C");
  W[t + hBoilerRate] = 4184.0 * F[u.x];
  W[t + boilerEnergy] = 4184.0 * F[u.x] * W[u.boilerMass];
  W[t + dryHeat] = W[u.boilerCapacity] * F[u.x];
  // Heat passed to the water is its energy rate less what the flow brings in. Continuing the
  // numbers above, 1673.6 + 3000 = 4673.6, which equals the heater's 5000 minus the dry part's
  // 326.4.
  if (!atStart) W[t + boilerHeatPort] = W[t + boilerEnergy] - W[t + boilerHb];
  // controller states
  W[t + difference] = W[t + limited] - W[t + unlimited];
  W[t + antiWindupTerm] = W[t + difference] * W[u.antiWindup];
  W[t + integratorIn] = W[u.pidI] * W[u.setPoint] + W[u.pidI + 1] * T + W[t + antiWindupTerm] * b.DP[u.dp2868];
  F[u.x + 1] = W[t + integratorIn] * W[u.integratorGain];
  // Uses the plain difference, without the gain dk that dOut carries.
  F[u.x + 2] = W[u.zeroGain] != 0.0
                   ? 0.0
                   : guardedDiv(W[t + dU] - X[u.x + 2], W[u.dT], "TSetBoiPID.D.u-TSetBoiPID.D.x", "TSetBoiPID.D.T");
}

// Mirrors the supply end with the roles exchanged: the derivative comes from the splitter's
// balance and mass, and the pipe's inlet enthalpy is what closes the pipe's balance.
void plantReturnEnd(Block& b, const PlantTermsUnit& u, const PlantAreas& areas, EvaluationPoint point) {
  const bool atStart = point == EvaluationPoint::Start;
  double* W = b.W;
  const double* X = b.X;
  double* F = b.F;
  // The flag indices count from the start of the scratch area, so u.scratch must not be added here
  // as it is in the other plant routines.
  double* s = areas.scratch;
  const double* last = areas.last;
  const int t = u.tv;
  const int r = u.returnTerms;
  const double h = X[u.x + 6];
  const double m = X[u.x + 8];
  // Both flows count as leaving split_b, so a value of zero or below means entry and selects the
  // neighbour's enthalpy. A flow of -0.05 contributes +0.05 * hA; a flow of 0.05 contributes -0.05
  // * h.
  s[u.flagSplitA] = W[u.splitAFlow] <= 0.0 ? 1.0 : 0.0;
  const double hA = u.splitAIsSupplyEnd ? X[u.x + 5] : W[u.splitAH];
  W[r + 1] = -W[u.splitAFlow] * (s[u.flagSplitA] != 0.0 ? hA : h);
  s[u.flagSplitB] = W[u.splitFlow] <= 0.0 ? 1.0 : 0.0;
  W[r + 3] = -W[u.splitFlow] * (s[u.flagSplitB] != 0.0 ? W[u.splitH] : h);
  // The same product is stored twice, once for the pipe's balance and once for the splitter's sum.
  W[t + returnCopy] = -h * m;
  W[r + 2] = -h * m;
  W[r] = W[r + 2] + W[r + 1] + W[r + 3];
  const char* numText = textOnce(returnTexts()[0], " -der(Radiators[%d].split_b.vol.dynBal.U)", b.L().N);
  const char* denText = textOnce(returnTexts()[1], " -Radiators[%d].split_b.vol.dynBal.m", b.L().N);
  if (atStart)
    solveMinimumNorm(b, F[u.x + 6], 0.0, -W[r], -W[u.splitBMass], "der(pipe_b.port_a.h_outflow)", numText, denText);
  else
    solveAlwaysSingular(F[u.x + 6], last[u.remembered[2]], -W[r], -W[u.splitBMass], "der(pipe_b.port_a.h_outflow)",
                        numText, denText);
  // Needs the derivative solved above. Storage plus the outflow h * m is the enthalpy flow that
  // must enter the pipe, and dividing it by m gives the inlet enthalpy.
  W[t + pipeBRate] = W[u.pipeBMass] * F[u.x + 6];
  W[t + pipeBIn] = W[t + pipeBRate] - W[t + returnCopy];
  // The start reference 83680 is what the boiler's enthalpy formula gives at 293.15.
  solveMinimumNorm(b, W[t + hPipeB], atStart ? 83680.0 : last[u.remembered[3]], -W[t + pipeBIn], -m,
                   "pipe_b.res.port_b.h_outflow", " -pipe_b.vol[1].dynBal.ports_H_flow[1]", " -boiler.port_a.m_flow");
}

// Mixes the boiler and vessel streams into the pump's inlet enthalpy, then adds up pressures to
// get the flow work. It relies on hBoiler and hVessel from plantVesselAndBoiler.
void plantPumpInlet(Block& b, const PlantTermsUnit& u, const PlantAreas& areas) {
  double* W = b.W;
  const double* X = b.X;
  double* s = areas.scratch + u.scratch;
  const int t = u.tv;
  const double m = X[u.x + 8];
  s[mBoiler] = m > 0.0 ? m : 0.0;
  if (initialFlag(b.did)) s[mVessel] = b.F[u.x + 3] < 0.0 ? -b.F[u.x + 3] : 0.0;
  s[sTotal] = s[mVessel] + s[mBoiler];
  const double st = s[sTotal];
  // A weight rising smoothly from 0 to 1 as the total flow goes from 0 to 1e-10. With x = st *
  // 1e10 it is (3 - 2x) * x * x, so st = 5e-11 gives 0.5.
  s[alpha] = st > 1e-10 ? 1.0 : st > 0.0 ? (3.0 - st * 2e10) * ((st * 1e10) * (st * 1e10)) : 0.0;
  s[oneMinusA] = 1.0 - s[alpha];
  // Keeps the weights' sum above zero when nothing flows. Both weights are then 1e-10 and hIn is
  // the plain mean: 250000 and 150000 mix to 200000. Above 1e-10 total flow this term vanishes and
  // the weights are the flows.
  s[floorTerm] = (1.0 - s[alpha]) * 1e-10;
  s[wB] = s[mBoiler] * s[alpha] + s[floorTerm];
  s[wV] = s[mVessel] * s[alpha] + s[floorTerm];
  s[wS] = s[wB] + s[wV];
  const double hIn =
      guardedDiv(s[wB] * W[t + hBoiler] + s[wV] * W[t + hVessel], s[wS],
                 "(stream_alpha1*max(boiler.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha1))*boiler.port_b.h_outflow+"
                 "(stream_alpha1*max( -expansionVessel.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha1))*"
                 "expansionVessel.port_a.h_outflow",
                 "stream_alpha1*max(boiler.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha1)+stream_alpha1*max( "
                 "-expansionVessel.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha1)");
  double* guess = areas.guess;
  // plantPumpStartBalance takes its inlet enthalpy from the first of these slots.
  for (int j = 0; j < 3; ++j) guess[u.guess[j]] = hIn;
  pumpVolumeFlows(b, u, hIn);
  W[t + vFlow] = 0.0010044335697769957 * m;
  // A zero pipeAOn means no pressure drop, and the library function is not called.
  W[t + pipeADp] =
      W[u.pipeAOn] == 0.0
          ? 0.0
          : libraryCall(b.sd,
                        "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_m_flow(pipe_a.port_a.m_flow, "
                        "pipe_a.res.k, pipe_a.res.m_flow_turbulent)",
                        [&] {
                          return BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(
                              b.sd, m, W[u.pipeAK], W[u.pipeATurbulent]);
                        });
  W[u.splitADp] =
      libraryCall(b.sd,
                  "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_m_flow( -pipe_a.port_b.m_flow, "
                  "Radiators[1].split_a.res1.k, Radiators[1].split_a.res1.m_flow_turbulent)",
                  [&] {
                    return BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(
                        b.sd, m, W[u.splitAK], W[u.splitATurbulent]);
                  });
  // Pressure is built up backwards from split_a through its resistance and the supply pipe to the
  // pump outlet; each line needs the one before.
  W[t + pressureSupply] = W[u.splitADp] + W[u.splitAPressure];
  W[t + pressureOut] = W[t + pressureSupply] + W[t + pipeADp];
  W[t + dpInternal] = W[t + pressureOut] - b.DP[u.pressureDp];
  W[t + flowWork] = flowWorkLimit(W[t + dpInternal] * W[t + vFlow], W[u.limiterWidth]);
  // The factor is 1 / 0.49, and the one in plantPumpHeat is 1 / 0.7: flow work 49 gives a power of
  // 100 and a hydraulic work of 70.
  W[t + pumpPower] = W[t + flowWork] * 2.0408163265306127;
}

// Passes x above D/2, returns zero below -D/2 and blends between with a cubic that meets both
// ends. With D = 4 and x = 1, q is 0.5 and the result 0.5 + 0.34375 = 0.84375. Inside the band a
// negative x still gives a small negative result.
double flowWorkLimit(double x, double D) {
  if (x > 0.5 * D) return x;
  if (x < -(0.5 * D)) return 0.0;
  // With D = 0 only x = 0 gets past the two tests, and this return keeps it from a division by
  // zero.
  if (0.5 * D <= 0.0) return 0.5 * x;
  const double q = guardedDiv(2.0 * x, D, "2*(pump.eff.dp_internal*pump.eff.V_flow)", "pump.eff.deltaP");
  return 0.5 * x - guardedDiv((q * q - 3.0) * 0.5 * x * x, D,
                              "0.5*(pump.eff.dp_internal*pump.eff.V_flow*((2*(pump.eff.dp_internal*pump.eff.V_flow)/"
                              "pump.eff.deltaP)^2-3)*(pump.eff.dp_internal*pump.eff.V_flow))",
                              "pump.eff.deltaP");
}

// Suppresses heat at low flow in either direction: zero below c, all of q above 3c and half of q
// at 2c. With c = 0.01 and a flow of 0.025, d is 0.005 and the result 0.84375 * q.
double heatDeadBand(double q, double vFlow, double c) {
  const double d = fabs(vFlow) - 2.0 * c;
  if (d > c) return q;
  if (d < -c) return 0.0;
  // Reached for c = 0 at zero flow, where the cubic would divide by zero.
  if (c <= 0.0) return 0.5 * q;
  return 0.5 * q - d * 0.25 * ((d / c) * (d / c) - 3.0) * q / c;
}

void plantPumpHeat(Block& b, const PlantTermsUnit& u) {
  double* W = b.W;
  const int t = u.tv;
  W[t + hydraulicWork] = W[t + flowWork] * 1.4285714285714286;
  // The heat is the part of the chosen power that is not flow work. For flow work 49 it is 51 with
  // heatSource set and 21 without.
  W[t + heatBefore] = (W[u.heatSource] != 0.0 ? W[t + pumpPower] : W[t + hydraulicWork]) - W[t + flowWork];
  W[t + heatAfter] = heatDeadBand(W[t + heatBefore], W[t + vFlow], W[u.deadBand]);
  pumpEnergy(b, u);
}

// Repeats the pump's balance with the stored inlet guess instead of a fresh mix; flowWork and
// heatAfter are reused from W, so they must already be there.
void plantPumpStartBalance(Block& b, const PlantTermsUnit& u, const PlantAreas& areas) {
  pumpVolumeFlows(b, u, areas.guess[u.guess[0]]);
  pumpEnergy(b, u);
}

}  // namespace korvel
