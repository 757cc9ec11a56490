// Plant parameter units: the boiler with its fixed resistance, heat terms
// and nominal efficiency, the set-point controller TSetBoiPID, the main
// pipes pipe_a and pipe_b, and the pump data.
#include <math.h>

#include "functions/library_functions.h"
#include "hydraulic_units.h"
#include "ModelicaStandardTables.h"
#include "matrixop.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// Fills the plant's parameters in two stages over one instance's arrays, then solves the wall
// conductors. plantParameters handles the boiler, its set-point controller, pipe_a and the first
// step of pipe_b; pumpParameters must follow, since it finishes pipe_b from those entries and then
// builds the pump's curves, limits and efficiencies. plantPipeWalls comes last because it reads
// conductances stored by both. Data moves through W by plant index, so many statements depend on
// entries written a few lines earlier. Each pipe call has its own text slot, because a slot keeps
// the first text put into it.
TextOnce gPipeARes, gPipeA, gPipeBRes, gPipeB;

// The plant's entries by their ten-floor index.
struct Plant {
  // Held by reference, so the layout must outlive this view. The accessors are const but hand out
  // writable W and scratch entries; DP is returned by value and stays read-only.
  const Layout& L;
  double* W;
  const double* DP;
  double* scratch;
  double& w(int i) const { return W[L.plantW(i)]; }
  double d(int i) const { return DP[L.plantDpAt(i)]; }
  double& s(int i) const { return scratch[L.plantScratchAt(i)]; }
  // For runs handed over as arrays. The callers count on consecutive plant indices lying next to
  // each other in W across the whole run.
  double* at(int i) const { return W + L.plantW(i); }
  // A separate scratch run with its own base. The code below uses j = 11 to 15.
  double& x(int j) const { return scratch[L.plantExtraScratch() + j]; }
};

constexpr ComponentPath kBoiler{0, "boiler"};
constexpr ComponentPath kPipeA{0, "pipe_a"};
constexpr ComponentPath kPipeB{0, "pipe_b"};
constexpr ComponentPath kNone{0, ""};

double boilerEfficiency(const Plant& P, StackData* sd) {
  const double selector = P.w(28933);
  double eta;
  if (selector == 1.0) {
    eta = P.d(2853);
  } else if (selector == 2.0) {
    // The single coefficient is passed as an array of one element. The const_cast only satisfies
    // the parameter type, as DP is const here.
    RealArray a = QINJRealTemporaryDense(const_cast<double*>(&P.DP[P.L.plantDpAt(2853)]), sd, 1, 1);
    eta = libraryCall(sd, "Buildings.Utilities.Math.Functions.polynomial(1, boiler.a)",
                      [&] { return Buildings_Utilities_Math_Functions_polynomial(sd, 1.0, a); });
  } else if (selector == 3.0) {
    RealArray a = QINJRealTemporaryDense(P.at(28934), sd, 1, 6);
    eta = libraryCall(sd, "Buildings.Utilities.Math.Functions.quadraticLinear(boiler.aQuaLin, 1, boiler.T_nominal)",
                      [&] { return Buildings_Utilities_Math_Functions_quadraticLinear(sd, 1.0, P.d(2854), a); });
  } else {
    // A selector other than 1, 2 or 3 yields 999 without a library call.
    eta = 999.0;
  }
  QINJPopAllMarks(sd);
  return eta;
}

// Does not compare n with the array's size, so the caller must pass a length the library result
// really has.
void copyArray(double* to, RealArray from, int n) {
  for (int i = 0; i < n; ++i) to[i] = from.data[i];
}

// WMot_nominal of a pump data record: P its largest power, motor the
// Boolean motor setting, curve the pressure-curve flag, V and dp the maxima,
// eta the peak efficiency.
double motorPower(double P, double motor, double curve, double V, double dp, double eta, const char* numText,
                  const char* denText) {
  // A given power takes precedence over any estimate: 100 becomes 120 with the motor setting on
  // and stays 100 with it off.
  if (P > 1e-15) return motor != 0.0 ? P * 1.2 : P;
  if (curve == 0.0) return 0.0;
  // The factor is 3/7, that is 0.3/0.7. With V = 0.001 and dp = 50000 the product is 50 and the
  // result about 21.4; with the motor setting on and eta = 0.5 the lines below give 15/0.5 = 30.
  if (motor == 0.0) return 0.42857142857142855 * (V * dp);
  const double num = 0.3 * (V * dp);
  if (eta == 0.0) diverr(numText, denText, num, eta);
  return num / eta;
}

// Writes flow, pressure and efficiency to three consecutive entries of out. Either the library
// searches the supplied curves, or the peak is placed at half of both maxima: 0.002 and 40000 give
// 0.001 and 20000, with etaMax as the efficiency.
void peak(double* out, bool fromCurves, RealArray pressureV, RealArray pressureDp, double powerV, double powerP,
          double Vmax, double dpMax, double etaMax, const char* getPeakText, const char* peakText, StackData* sd) {
  MoverPeak r;
  if (fromCurves) {
    // Local copies give the two scalars addresses, so each can be passed as a one-element array.
    // They stay in scope until the library call has returned.
    double v = powerV, p = powerP;
    MoverPressureCurve pressure{pressureV, pressureDp};
    MoverPowerData power{QINJRealTemporaryDense(&v, sd, 1, 1), QINJRealTemporaryDense(&p, sd, 1, 1)};
    r = libraryCall(sd, getPeakText,
                    [&] { return Buildings_Fluid_Movers_BaseClasses_Euler_getPeak(sd, pressure, power); });
  } else {
    r = libraryCall(sd, peakText,
                    [&] { return Buildings_Fluid_Movers_BaseClasses_Euler_peak(sd, 0.5 * Vmax, 0.5 * dpMax, etaMax); });
  }
  out[0] = r.V_flow;
  out[1] = r.dp;
  out[2] = r.eta;
  QINJPopAllMarks(sd);
}

void motorCurve(double* y, double* eta, double P, double etaMax, const char* text, StackData* sd) {
  const MotorEfficiencyCurve c = libraryCall(sd, text, [&] {
    return Buildings_Fluid_Movers_BaseClasses_Characteristics_motorEfficiencyCurve(sd, P, etaMax);
  });
  // Both nine-point arrays are copied out before the marks are popped; the other array results in
  // these units follow the same order.
  copyArray(y, c.y, 9);
  copyArray(eta, c.eta, 9);
  QINJPopAllMarks(sd);
}

// Reached after the monotonicity test has failed. It lists the offending flows and repeats the
// test, so the assertion receives a freshly computed condition.
__attribute__((noinline)) void notMonotonic(const Plant& P, StackData* sd) {
  RealArray v = QINJRealTemporaryDense(P.at(29409), sd, 1, 2);
  const char* list =
      Buildings_Fluid_Movers_BaseClasses_FlowMachineInterface_getArrayAsString("pressure.V_flow", 6, 6, sd, v);
  const char* message = StringAdd(
      "The fan pressure rise must be a strictly decreasing sequence with respect to the volume flow rate,\n"
      "  with the first element for the fan pressure raise being non-zero.\n"
      "The following performance data have been entered:\n",
      list);
  const char* text = "Buildings.Utilities.Math.Functions.isMonotonic(pump.eff.per.pressure.V_flow, true)";
  const int again = libraryCall(sd, text, [&] { return Buildings_Utilities_Math_Functions_isMonotonic(1, sd, v); });
  AssertModelicaF(again, text, message);
}

__attribute__((noinline)) void motorTooSmall(const Layout& L) {
  // The condition is the constant 0 because pumpParameters has already evaluated it.
  AssertModelicaF(0,
                  "max(pump.eff.per.power.P) < 1E-06 or pump.eff.per.WMot_nominal > max(pump.eff.per.power.P)*0.99",
                  joinTexts(componentPrefix(L),
                            "pump.eff: The rated motor power provided in\n"
                            "         per.WMot_nominal is smaller than the maximum power provided in per.power.\n"
                            "         Use a larger value for per.WMot_nominal or leave it blank to allow the\n"
                            "         model to assume a default value."));
}

}  // namespace

void plantParameters(const Layout& L, const double* DP, double* W, double* scratch, StackData* sd) {
  const Plant P{L, W, DP, scratch};
  // 1. boiler nominal flow and water volume
  P.w(28825) = P.w(28822);
  P.s(1287) = fabs(P.w(28825));
  P.w(28826) = 0.0001 * P.s(1287);
  P.w(28920) = P.d(2840);
  P.w(28922) = 1.5e-6 * P.d(2840);
  // Volume times density over mass flow gives a time: with 28922 at 0.015, density 1000 and flow
  // 0.5 it is 30. A zero nominal flow is reported here, before it can spread into later entries.
  P.s(1288) = inverseAt(P.w(28825), kBoiler, "@.m_flow_nominal");
  P.w(28836) = (P.s(1288) * P.w(28922)) * P.w(28916);
  P.w(28842) = P.d(2843);
  P.w(28843) = P.d(2844);
  P.w(28844) = P.d(2845);
  P.w(28850) = P.w(28825);
  P.s(1289) = fabs(P.w(28825));
  P.w(28852) = 0.0001 * P.s(1289);
  P.s(1290) = inverseAt(P.w(28916), kBoiler, "@.rho_default");
  // Runs the relation backwards, 0.5 * 30 / 1000 = 0.015, so 28854 equals 28922 up to rounding.
  P.w(28854) = (P.s(1290) * P.w(28825)) * P.w(28836);
  P.w(28859) = P.w(28842);
  P.w(28860) = P.w(28843);
  P.w(28867) = P.w(28842);
  P.w(28868) = P.w(28843);
  P.w(28869) = P.w(28844);
  P.w(28887) = P.w(28854);
  P.w(28895) = (P.w(28843) - 273.15) * 4184.0;
  // 2. boiler.preDro
  fixedResistance(W, L.plantW(28899), P.w(28825), &P.s(1291), 0.31622776601683794, {0, "boiler.preDro"});
  // 3. heat terms and nominal efficiency
  P.w(28917) = P.d(2843);
  P.w(28918) = P.d(2844);
  P.w(28919) = (P.d(2844) - 273.15) * 4184.0;
  // These terms scale with 28920: a value of 15000 gives 25 here, 22.5 in 28923 and 11250 in
  // 28926. The 25 is also stored in 28932, the conductance plantPipeWalls uses for the boiler.
  P.w(28921) = P.w(28920) * 0.0016666666666666668;
  P.w(28923) = P.w(28920) * 0.0015;
  P.w(28924) = boilerEfficiency(P, sd);
  P.w(28926) = 500.0 * P.w(28923);
  P.w(28932) = P.w(28921);
  // 4. TSetBoiPID
  controllerParameters(W, L.plantW(28960), DP, L.plantDpAt(2855), &P.s(1292), {0, "TSetBoiPID"});
  P.w(28980) = P.d(2842);
  P.w(28988) = P.d(2871);
  P.w(28989) = P.d(2872);
  // 5. pipe_a
  const int Ma = L.plantW(28997), Qa = L.plantDpAt(2875);
  // The scratch run starting at 1295 holds sixteen entries, ending just before pipe_b's run at
  // 1311. The three calls after this one read what it writes, so it has to stay first.
  pipeHydraulics(W, Ma, DP, Qa, P.w(28822), &P.s(1295), kPipeA, sd, gPipeARes);
  pipeVolumeTail(W, Ma);
  pipeInsulation(W, Ma, DP, Qa, &P.s(1295), kPipeA);
  pipePressureLoss(W, Ma, DP, Qa, kPipeA, sd, gPipeA);
  // 6. pipe_b up to the start values of its water
  pipeHydraulics(W, L.plantW(29125), DP, L.plantDpAt(2891), P.w(28822), &P.s(1311), kPipeB, sd, gPipeBRes);
}

void pumpParameters(const Layout& L, const double* DP, double* W, double* scratch, StackData* sd) {
  const Plant P{L, W, DP, scratch};
  // 1 - 3. the rest of pipe_b (insulation terms from the extra run)
  const int Mb = L.plantW(29125), Qb = L.plantDpAt(2891);
  // Reads the volume and start temperature that plantParameters stored through pipeHydraulics, so
  // that unit must already have run for this instance.
  pipeVolumeTail(W, Mb);
  pipeInsulation(W, Mb, DP, Qb, &P.s(1311), kPipeB);
  pipePressureLoss(W, Mb, DP, Qb, kPipeB, sd, gPipeB);

  // 4 - 6. pump.per
  peak(P.at(29266), P.w(29260) == 4.0, QINJRealTemporaryDense(P.at(29254), sd, 1, 2),
       QINJRealTemporaryDense(P.at(29256), sd, 1, 2), P.d(2916), P.d(2917), P.w(29258), P.w(29259), P.d(2911),
       "Buildings.Fluid.Movers.BaseClasses.Euler.getPeak(\npump.per.pressure, \npump.per.power)",
       "Buildings.Fluid.Movers.BaseClasses.Euler.peak(pump.per.V_flow_max/2, pump.per.dpMax/2, "
       "max(pump.per.efficiency.eta))",
       sd);
  // The peak triple is copied first because motorPower takes its efficiency from 29265.
  P.w(29263) = P.w(29266);
  P.w(29264) = P.w(29267);
  P.w(29265) = P.w(29268);
  P.w(29269) = motorPower(P.d(2917), P.w(29262), P.w(29289), P.w(29258), P.w(29259), P.w(29265),
                          "0.3*(pump.per.V_flow_max*pump.per.dpMax)", "pump.per.peak.eta");
  motorCurve(P.at(29270), P.at(29279), P.w(29269), P.d(2919),
             "Buildings.Fluid.Movers.BaseClasses.Characteristics.motorEfficiencyCurve(pump.per.WMot_nominal, "
             "pump.per.etaMot_max)",
             sd);
  P.w(29288) = P.w(29269) > 1e-15 ? 1.0 : 0.0;

  // 7, 8. nominal flow and the pressure curve's second point
  const int flows[] = {29589, 29592, 29291, 29593, 29292, 29304};
  // One nominal flow feeds six entries. Later steps read 29589 and 29304 from this set, so the
  // loop has to precede them.
  for (int i : flows) P.w(i) = P.w(28822);
  P.x(14) = fabs(P.w(28822));
  P.w(29302) = 1e-4 * P.x(14);
  // With the curve flag set, the second flow point is taken from pump.per. Otherwise it is twice
  // the nominal mass flow, divided by nOri-1 and by density: 0.5 with nOri = 2 and density 1000
  // gives 0.001. nOri = 1 makes the divisor zero and is reported.
  if (P.w(29289) != 0.0) {
    P.w(29410) = P.w(29255);
  } else {
    const double a = divideAt(2.0 * P.w(29589), P.w(29310) - 1.0, kNone, "2.0*pump.m_flow_nominal", "pump.nOri-1");
    P.w(29410) = divideAt(a, P.w(29313), kNone, "2.0*pump.m_flow_nominal/(pump.nOri-1)", "pump.rho_default");
  }

  // 9. strictly increasing volume flows
  {
    RealArray v = QINJRealTemporaryDense(P.at(29409), sd, 1, 2);
    const int monotonic =
        libraryCall(sd, "Buildings.Utilities.Math.Functions.isMonotonic(pump.eff.per.pressure.V_flow, true)",
                    [&] { return Buildings_Utilities_Math_Functions_isMonotonic(1, sd, v); });
    // Runs before the two flow points are used, since the slope and the pressure maximum divide by
    // their difference.
    if (!monotonic) notMonotonic(P, sd);
    QINJPopAllMarks(sd);
  }

  // 10. maxima of the pressure curve
  const double V1 = P.w(29409), V2 = P.w(29410), p1 = P.w(29411), p2 = P.w(29412);
  double E;
  // Both sums must exceed 1e-15 for the two points to count as a curve; 29456 records the outcome
  // for the pressure maximum and the motor power below.
  if (V1 + V2 > 1e-15 && p1 + p2 > 1e-15) {
    P.w(29456) = 1.0;
    // Extends the line through both points to zero pressure. Points (0.0005, 30000) and (0.001,
    // 20000) give 0.001 - 0.0005 * 20000 / -10000 = 0.002. Equal pressures make the divisor zero
    // and are reported.
    P.w(29413) = V2 - divideAt((V2 - V1) * p2, p2 - p1, kNone,
                               "(pump.eff.per.pressure.V_flow[2]-pump.eff.per.pressure.V_flow[1])*"
                               "pump.eff.per.pressure.dp[2]",
                               "pump.eff.per.pressure.dp[2]-pump.eff.per.pressure.dp[1]");
    // An intercept that is not positive cannot serve as maximum flow, so the second point's flow
    // stands in. 29413 keeps the raw intercept.
    E = P.w(29413) > 1e-15 ? P.w(29413) : V2;
  } else {
    P.w(29456) = 0.0;
    P.w(29413) = 0.0;
    E = V2;
  }
  P.w(29459) = V2;
  P.w(29462) = E;
  P.w(29312) = E;

  // 11. pump medium and volume
  P.w(29314) = P.d(2907);
  P.w(29315) = P.d(2908);
  P.w(29316) = (P.d(2908) - 273.15) * 4184.0;
  P.w(29321) = P.d(2907);
  P.w(29322) = P.d(2908);
  P.w(29323) = P.d(2909);
  P.w(29329) = P.w(29304);
  P.w(29331) = P.w(29302);
  P.w(29342) = P.d(2924);
  P.x(11) = inverseAt(P.w(29337), kNone, "pump.vol.rho_default");
  // Volume from mass flow, time constant and density: 0.5 with a time of 1 and density 1000 gives
  // 0.0005.
  P.w(29343) = (P.w(29329) * P.w(29342)) * P.x(11);
  P.w(29333) = P.w(29343);
  P.w(29368) = P.w(29343);
  P.w(29338) = P.w(29321);
  P.w(29339) = P.w(29322);
  P.w(29348) = P.w(29321);
  P.w(29349) = P.w(29322);
  P.w(29350) = P.w(29323);
  P.w(29376) = (P.w(29322) - 273.15) * 4184.0;

  // 12. rate limits of the pump flow
  P.x(12) = inverseAt(P.d(2925), kNone, "pump.riseTime");
  // Symmetric limits that let the flow cover its nominal value in one rise time: 0.5 over 30 gives
  // about 0.0167 up and the same down.
  P.w(29379) = P.w(29589) * P.x(12);
  P.w(29380) = -P.w(29589) * P.x(12);
  P.w(29381) = 0.001 * P.d(2925);
  P.w(29591) = P.w(28822);
  P.w(29383) = P.w(28822);
  P.w(29387) = P.w(28822);
  P.w(29388) = P.w(29302);
  P.w(29395) = P.d(2918);
  P.w(29396) = 0.001 * P.w(29312);

  // 13. dpMax
  P.w(29414) = P.w(29456) != 0.0
                   ? p1 - divideAt((p1 - p2) * V1, V1 - V2, kNone,
                                   "(pump.eff.per.pressure.dp[1]-pump.eff.per.pressure.dp[2])*"
                                   "pump.eff.per.pressure.V_flow[1]",
                                   "pump.eff.per.pressure.V_flow[1]-pump.eff.per.pressure.V_flow[2]")
                   : 0.0;

  // 14 - 16. pump.eff.per
  P.w(29417) = P.w(29262);
  // Copies DP 2910 to 2917 into 29418 to 29425. The peak, motor power and motor check below read
  // 29419, 29424 and 29425, so this must come first.
  for (int i = 0; i < 8; ++i) P.w(29418 + i) = P.d(2910 + i);
  // The peak of pump.per goes in here. The motor power and the power curve use these copies, not
  // the triple at 29429 that the next call writes.
  P.w(29426) = P.w(29263);
  P.w(29427) = P.w(29264);
  P.w(29428) = P.w(29265);
  peak(P.at(29429), P.w(29415) == 4.0, QINJRealTemporaryDense(P.at(29409), sd, 1, 2),
       QINJRealTemporaryDense(P.at(29411), sd, 1, 2), P.w(29424), P.w(29425), P.w(29413), P.w(29414), P.w(29419),
       "Buildings.Fluid.Movers.BaseClasses.Euler.getPeak(\npump.eff.per.pressure, \npump.eff.per.power)",
       "Buildings.Fluid.Movers.BaseClasses.Euler.peak(pump.eff.per.V_flow_max/2, pump.eff.per.dpMax/2, "
       "max(pump.eff.per.efficiency.eta))",
       sd);
  P.w(29432) = P.d(2918);
  // Needs both maxima and the curve flag 29456 from the steps above; the pump.per record used
  // 29289 as its flag instead.
  P.w(29433) = motorPower(P.w(29425), P.w(29417), P.w(29456), P.w(29413), P.w(29414), P.w(29428),
                          "0.3*(pump.eff.per.V_flow_max*pump.eff.per.dpMax)", "pump.eff.per.peak.eta");

  // 17. motor power against the power curve
  const double Pmax = P.w(29425);
  // Powers below 1e-06 count as not given and skip the comparison. For Pmax = 100 the motor must
  // exceed 99, and the negated form also reports NaN.
  if (!(Pmax < 1e-06 || P.w(29433) > Pmax * 0.99)) motorTooSmall(L);

  // 18. motor efficiency curve of pump.eff.per and its spline
  motorCurve(P.at(29434), P.at(29443), P.w(29433), P.d(2928),
             "Buildings.Fluid.Movers.BaseClasses.Characteristics.motorEfficiencyCurve(pump.eff.per.WMot_nominal, "
             "pump.eff.per.etaMot_max)",
             sd);
  P.w(29452) = P.w(29433) > 1e-15 ? 1.0 : 0.0;
  // The spline is needed for selector 4, or for selector 1 when the motor power is positive. In
  // the other cases the nine derivatives are zeroed, so the entries are defined either way.
  if (P.w(29416) == 4.0 || (P.w(29416) == 1.0 && P.w(29452) == 1.0)) {
    RealArray x = QINJRealTemporaryDense(P.at(29434), sd, 1, 9);
    RealArray y = QINJRealTemporaryDense(P.at(29443), sd, 1, 9);
    const RealArray d =
        libraryCall(sd,
                    "Buildings.Utilities.Math.Functions.splineDerivatives(pump.eff.per.motorEfficiency_yMot_generic.y, "
                    "pump.eff.per.motorEfficiency_yMot_generic.eta, true)",
                    [&] { return Buildings_Utilities_Math_Functions_splineDerivatives(1, sd, x, y); });
    copyArray(P.at(29475), d, 9);
    QINJPopAllMarks(sd);
  } else {
    for (int i = 0; i < 9; ++i) P.w(29475 + i) = 0.0;
  }

  // 19. resistance of the pump
  P.w(29484) = P.w(29414);
  P.x(13) = inverseAt(P.w(29462), kNone, "pump.eff.V_flow_max");
  // A resistance slope in pressure per flow. With a maximum pressure of 40000, maximum flow 0.002
  // and 29485 equal to 1 it is 0.1 * 40000 / 0.002 = 2e6.
  P.w(29486) = ((0.1 * P.w(29484)) * (P.w(29485) * P.w(29485))) * P.x(13);
  P.w(29490) = P.w(29410);
  // Adds the resistance's drop to the second pressure: 2e6 * 0.001 + 20000 = 22000. Entries 29490
  // and 29492 are the second flow and pressure of the two-point curve read in step 20.
  P.w(29492) = P.w(29486) * P.w(29410) + P.w(29412);

  // 20. power curve
  {
    const double selector = P.w(29487);
    // Each curve is stored as its count, then its flows, then its pressures. Two points from 29488
    // put flows at 29489 and pressures at 29491; the next record starts at 29493 with three
    // points, and the last at 29500 with four. Selectors other than 1 and 2 use the last one.
    const int n = selector == 1.0 ? 29488 : selector == 2.0 ? 29493 : 29500;
    const int points = selector == 1.0 ? 2 : selector == 2.0 ? 3 : 4;
    const char* text = selector == 1.0   ? "Buildings.Fluid.Movers.BaseClasses.Euler.power(\npump.eff.per.peak, \npump.eff.pCur1)"
                       : selector == 2.0 ? "Buildings.Fluid.Movers.BaseClasses.Euler.power(\npump.eff.per.peak, \npump.eff.pCur2)"
                                         : "Buildings.Fluid.Movers.BaseClasses.Euler.power(\npump.eff.per.peak, \npump.eff.pCur3)";
    MoverPressureCurveCounted curve{int(P.w(n)), QINJRealTemporaryDense(P.at(n + 1), sd, 1, points),
                                    QINJRealTemporaryDense(P.at(n + 1 + points), sd, 1, points)};
    const MoverPeak pk{P.w(29426), P.w(29427), P.w(29428)};
    const MoverPowerCurve c =
        libraryCall(sd, text, [&] { return Buildings_Fluid_Movers_BaseClasses_Euler_power(sd, pk, curve); });
    copyArray(P.at(29519), c.V_flow, 11);
    copyArray(P.at(29530), c.P, 11);
    copyArray(P.at(29541), c.d, 11);
    QINJPopAllMarks(sd);
    // The three eleven-entry results lie back to back from 29519 to 29551, so one loop of 33
    // duplicates them all to 29552 onward.
    for (int i = 0; i < 33; ++i) P.w(29552 + i) = P.w(29519 + i);
  }

  // 21. slope of the pressure curve against kRes
  {
    // The flow difference is stored in scratch while it is passed as the divisor.
    const double slope = divideAt(p2 - p1, P.x(15) = V2 - V1, kNone,
                                  "pump.eff.per.pressure.dp[2]-pump.eff.per.pressure.dp[1]",
                                  "pump.eff.per.pressure.V_flow[2]-pump.eff.per.pressure.V_flow[1]");
    // The curve must fall faster than the resistance slope. With the points from step 10 the slope
    // is -10000 / 0.0005 = -2e7, which is below -2e6, so the flag becomes 1.
    IntegerArray b = QINJIntegerScalarArray(1, sd, slope < -P.w(29486) ? 1 : 0);
    P.w(29585) = libraryCall(sd,
                             "Modelica.Math.BooleanVectors.allTrue({(pump.eff.per.pressure.dp[2]-pump.eff.per.pressure."
                             "dp[1])/(pump.eff.per.pressure.V_flow[2]-pump.eff.per.pressure.V_flow[1]) <  "
                             "-pump.eff.kRes})",
                             [&] { return Modelica_Math_BooleanVectors_allTrue(sd, b); })
                     ? 1.0
                     : 0.0;
    QINJPopAllMarks(sd);
  }

  // 22.
  P.w(29588) = (1e-4 * P.w(29462)) * P.w(29484);
  P.w(29595) = P.w(28822);
}

void plantPipeWalls(const Layout& L, double* W) {
  struct Wall {
    // dT and G are plant indices, not positions in W; the loop maps them through plantW.
    int dT;
    int G;
    const char* name;
    const char* den;
  };
  const Wall walls[] = {{28929, 28932, "boiler.UAOve.dT", " -boiler.UAOve.G"},
                        {29106, 29109, "pipe_a.conPipWal[1].dT", " -pipe_a.conPipWal[1].G"},
                        {29234, 29237, "pipe_b.conPipWal[1].dT", " -pipe_b.conPipWal[1].G"}};
  // The conductance is passed negated, matching the minus sign in the den text. The G entries for
  // the pipes lie 112 past each pipe's base, where pipeInsulation writes them, and pipe_b's is set
  // only in pumpParameters.
  for (const Wall& w : walls) solveAlwaysSingular(W[L.plantW(w.dT)], 0.0, 0.0, -W[L.plantW(w.G)], w.name, "0.0", w.den);
}

}  // namespace korvel
