// Initial checks, homotopy protocol and output-level checks.
#include "initialization/initial_checks.h"

#include <math.h>
#include <stdio.h>

#include "conventions/conventions.h"
#include "library_functions.h"
#include "modelica_utilities.h"
#include "qin_kernel.h"
#include "sequence/fields.h"

namespace korvel {

// Works out the closing values and checks of an initial call, and the checks of the output level.
// boilerOutletMixing blends two enthalpies by flow direction and stores the result, the clipped
// flow and the switch value in the start guesses, at positions the three index functions derive
// from the floor count. initialChecks and outputChecks compare gathered input records with their
// limits and raise through fail, or through a bounds or boundary helper, while the pump-curve
// texts are only warnings. homotopyProtocol works on the instance's homotopy flag, lambda and
// error code and tells its caller whether the pass ends.
int mixingEnthalpyGuess(const Layout& L, int j) {
  const int N = L.N;
  return j == 0 ? 22 * N + 10 : j == 1 ? 22 * N + 11 : 40 * N + 3;
}
// The flow and the switch value are neighbours: with N = 2 they sit at 109 and 110.
int mixingFlowGuess(const Layout& L) { return 52 * L.N + 5; }
int mixingAlphaGuess(const Layout& L) { return 52 * L.N + 6; }

// The switch value alpha fades the vessel's enthalpy out as the boiler flow m turns positive. From
// m = 1e-10 upward the result is hBoiler alone, and for m <= 0 it is the plain mean of hBoiler and
// hVessel, because both weights are then 1e-10.
void boilerOutletMixing(Block& b) {
  const Layout& L = b.L();
  double* guess = startGuesses(b.did);
  const double m = b.X[42 * L.N + 11];
  const double mPlus = m > 0.0 ? m : 0.0;
  double alpha;
  if (m > 1e-10) {
    alpha = 1.0;
  } else if (m > 0.0) {
    // Smooth step (3 - 2s)s² with s = 1e10 * m, so alpha meets 0 and 1 with zero slope. For m =
    // 5e-11, s is 0.5 and alpha is 0.5.
    const double s = 1e10 * m;
    alpha = (3.0 - 2e10 * m) * (s * s);
  } else {
    alpha = 0.0;
  }
  guess[mixingFlowGuess(L)] = mPlus;
  guess[mixingAlphaGuess(L)] = alpha;
  const double hBoiler = b.W[L.plantTvW() + 1];   // boiler.port_b.h_outflow
  const double hVessel = b.W[L.plantTvW() + 34];  // expansionVessel.port_a.h_outflow
  // a is the boiler's weight, and the vessel's is 1e-10 * (1 - alpha). With m = 5e-11 they are
  // 7.5e-11 and 5e-11, so h = 0.6 * hBoiler + 0.4 * hVessel. The 1e-10 terms keep the denominator
  // positive when the flow vanishes.
  const double a = alpha * mPlus + 1e-10 * (1.0 - alpha);
  const double h = guardedDiv(a * hBoiler + 1e-10 * ((1.0 - alpha) * hVessel), a + 1e-10 * (1.0 - alpha),
                              "(stream_alpha1*max(boiler.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha1))*"
                              "boiler.port_b.h_outflow+1E-10*((1.0-stream_alpha1)*expansionVessel.port_a.h_outflow)",
                              "stream_alpha1*max(boiler.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha1)+1E-10*(1.0-"
                              "stream_alpha1)");
  // Three unknowns share this one enthalpy, so their guesses must stay equal.
  for (int j = 0; j < 3; ++j) guess[mixingEnthalpyGuess(L, j)] = h;
}

namespace {

// The condition argument is a constant 0, so a call means the check has already failed; the caller
// does the testing. Callers write !(a > b) rather than a <= b so that a NaN also ends up here.
void fail(const char* condition, const char* message) { AssertModelicaF(0, condition, message); }

// The composed text names the library call for the enter/leave pair around it. Its literals false
// and true must match the 0 and 1 passed to the function, and the order water, air must match the
// two entries of X.
void boundaryCheck(Block& b, int k, const double* X) {
  char call[256];
  snprintf(call, sizeof call,
           "Modelica.Fluid.Utilities.checkBoundary(\"Air\", {\"water\", \"air\"}, false, true, "
           "building.zone_habitable_%d.airpathOut.X_in_internal, \"Boundary_pT\")",
           k);
  static const char* names[2] = {"water", "air"};
  int namesDims[1] = {2};
  int xDims[1] = {2};
  double x[2] = {X[0], X[1]};
  const StringArray substances{1, namesDims, (char**)names};
  const RealArray boundary{1, xDims, x};
  enterLibraryCall(b.sd, call);
  Modelica_Fluid_Utilities_checkBoundary("Air", 0, 1, "Boundary_pT", b.sd, substances, boundary);
  leaveLibraryCall(b.sd);
  releaseTemporaries(b);
}

// T_b_nominal against 293.15 K decides which way the radiator works. Above it the inlet must be
// hotter than the outlet and the power positive; otherwise, equality included, the inlet must be
// colder and the power negative. T_b = 318.15 with T_a = 328.15 and Q = 1000 passes, while Q =
// -1000 fails.
void radiatorCheck(int k, const InitialCheckInputs::Radiator& r) {
  char c[200];
  if (r.T_b_nominal > 293.15) {
    snprintf(c, sizeof c, "Radiators[%d].radiator.T_a_nominal > Radiators[%d].radiator.T_b_nominal", k, k);
    if (!(r.T_a_nominal > r.T_b_nominal)) fail(c, "In RadiatorEN442_2, T_a_nominal must be higher than T_b_nominal.");
    snprintf(c, sizeof c, "Radiators[%d].radiator.Q_flow_nominal > 0", k);
    if (!(r.Q_flow_nominal > 0))
      fail(c, "In RadiatorEN442_2, nominal power must be bigger than zero if T_b_nominal > TAir_nominal.");
  } else {
    snprintf(c, sizeof c, "Radiators[%d].radiator.T_a_nominal < Radiators[%d].radiator.T_b_nominal", k, k);
    if (!(r.T_a_nominal < r.T_b_nominal)) fail(c, "In RadiatorEN442_2, T_a_nominal must be lower than T_b_nominal.");
    snprintf(c, sizeof c, "Radiators[%d].radiator.Q_flow_nominal < 0", k);
    if (!(r.Q_flow_nominal < 0))
      fail(c, "In RadiatorEN442_2, nominal power must be smaller than zero if T_b_nominal < TAir_nominal.");
  }
  // The turbulent flow limit matters only if the pipe has its resistance switched on; with the
  // flag at zero its value is not looked at.
  if (r.pipeResistanceFlag) {
    snprintf(c, sizeof c, "Radiators[%d].pip1.res.m_flow_turbulent > 0", k);
    if (!(r.pipeTurbulentFlow > 0)) fail(c, "m_flow_turbulent must be bigger than zero.");
  }
}

// Prints and carries on; it never calls fail. The numerator grows with the floors: N = 10 gives
// -24420.0, whose text is used both in the call name and in the guarded division, so the two
// always agree.
void pumpCurveWarning(Block& b, const InitialCheckInputs& in) {
  const Layout& L = b.L();
  const double numerator = -(420.0 + 2400.0 * L.N);
  char numeratorText[32];
  snprintf(numeratorText, sizeof numeratorText, "%.1f", numerator);
  char call[256];
  snprintf(call, sizeof call,
           "Buildings.Fluid.Movers.BaseClasses.FlowMachineInterface.getArrayAsString({(%s)/"
           "pump.eff.per.pressure.V_flow[2]}, \"d\", 6, 6)",
           numeratorText);
  double d[1] = {guardedDiv(numerator, in.pumpVFlow2, numeratorText, "pump.eff.per.pressure.V_flow[2]")};
  int dims[1] = {1};
  const RealArray array{1, dims, d};
  enterLibraryCall(b.sd, call);
  const char* text = Buildings_Fluid_Movers_BaseClasses_FlowMachineInterface_getArrayAsString("d", 6, 6, b.sd, array);
  leaveLibraryCall(b.sd);
  // The text returned by the library is still read here, after the call has been closed.
  const char* message = joinTexts(
      "\nWarning:\n========\nIt is recommended that the volume flow rate versus pressure relation\nof the fan or "
      "pump satisfy the minimum decrease condition\n\n        (per.pressure.dp[i+1]-per.pressure.dp[i])\nd[i] = "
      "------------------------------------------------- < ",
      valueText(in.pumpNegatedKRes), "\n       (per.pressure.V_flow[i+1]-per.pressure.V_flow[i])\n\n is\n", text,
      "\nOtherwise, a solution to the equations may not exist if the fan or pump's speed is reduced.\nIn this "
      "situation, the solver will fail due to non-convergence and\nthe simulation stops.");
  ModelicaInternal_print(message, "");
}

}  // namespace

// Runs the per-floor checks first, then the boiler, pipes and pump, then the mass fractions and
// the efficiency.
void initialChecks(Block& b, const InitialCheckInputs& in, int* once) {
  const Layout& L = b.L();
  // The input arrays hold kMaxFloors entries, so the loops must not run beyond that.
  const int N = L.N < kMaxFloors ? L.N : kMaxFloors;
  const char* id = modelIdentifierText(L);
  for (int k = 1; k <= N; ++k) boundaryCheck(b, k, in.airOutletX[k - 1]);
  for (int k = 1; k <= N; ++k) radiatorCheck(k, in.radiator[k - 1]);
  if (!(in.boilerTau > 1e-15))
    fail("boiler.tau > 1E-15",
         joinTexts("The parameter tau, or the volume of the model from which tau may be derived, is unreasonably "
                   "small.\n You need to set energyDynamics == Modelica.Fluid.Types.Dynamics.SteadyState to model "
                   "steady-state.\n Received tau = ",
                   valueText(in.boilerTau), "\n"));
  if (in.pipeAResistanceFlag && !(in.pipeATurbulentFlow > 0))
    fail("pipe_a.res.m_flow_turbulent > 0", "m_flow_turbulent must be bigger than zero.");
  if (in.pipeBResistanceFlag && !(in.pipeBTurbulentFlow > 0))
    fail("pipe_b.res.m_flow_turbulent > 0", "m_flow_turbulent must be bigger than zero.");
  if (!in.pumpMinimumDecrease) pumpCurveWarning(b, in);
  // The message is passed as a callable, which leaves building it to warnOnce; the lambda refers
  // to locals and must not outlive this call.
  warnOnce(in.nominalValuesDefineDefaultPressureCurve != 0, "pump.nominalValuesDefineDefaultPressureCurve", once, [&] {
    return joinTexts("*** Warning in ", id,
                     ".pump: Mover is flow or pressure controlled and uses default pressure curve.\nThis "
                     "leads to an approximate power consumption.\nSet "
                     "nominalValuesDefineDefaultPressureCurve=true to suppress this warning.");
  });
  for (int k = 1; k <= N; ++k) {
    // A NaN sum compares false and goes on to the failure. A sum of 1.000005 passes, 0.99998 does
    // not.
    if (fabs(in.airMassFractionSum[k - 1] - 1) < 1e-05) continue;
    char c[160], m[400];
    snprintf(c, sizeof c, "abs(sum(building.zone_habitable_%d.airvolume.air.dynBal.s)-1) < 1E-05", k);
    snprintf(m, sizeof m,
             "In %s.building.zone_habitable_%d.airvolume.air.dynBal:\n         If Medium.nXi > 1, then substance "
             "'water' must be present for one component of 'Air'.\n         Check medium model.",
             id, k);
    fail(c, m);
  }
  if (!(in.boilerEta > 0.001)) fail("boiler.eta > 0.001", "Efficiency curve is wrong.");
}

// Below lambda = 1 the pass ends with an error code and the homotopy stays active for the caller
// to continue. Once lambda has reached 1 the homotopy is switched off and the pass goes on
// normally.
bool homotopyProtocol(Block& b) {
  InstanceData* d = b.did;
  if (!homotopyActive(d)) return false;
  if (homotopyLambda(d) < 1) {
    // An error already recorded is kept and reported instead of the homotopy step code.
    if (instanceErrorCode(d) == 0) instanceErrorCode(d) = QiErrHomotopyStep;
    *b.ierr = instanceErrorCode(d);
    return true;
  }
  homotopyActive(d) = 0;
  homotopyLambda(d) = 1.0;
  return false;
}

// A pressure of exactly zero passes and a NaN fails. T only enters the message.
void mediumPressureCheck(Block&, double p, double T) {
  if (!(p >= 0.0))
    fail("boiler.vol.dynBal.medium.p >= 0.0",
         joinTexts("Pressure (= ", valueText(p),
                   " Pa) of medium \"Buildings.Media.Water\" is negative\n(Temperature = ", valueText(T), " K)"));
}

namespace {

// A relation of the output level: evaluated once more before it raises.
bool greaterHolds(Block& b, int r, double lhs, double rhs) {
  const RelationTexts t = relationTexts(b.L(), r);
  // The second evaluation happens only after a false first one, and its result alone then decides.
  // Operands and texts are the same, so a changed answer can come only from state behind
  // plainRelation.
  if (plainRelation(b, r, lhs, rhs, Compare::Greater, t.relation, t.crossing)) return true;
  return plainRelation(b, r, lhs, rhs, Compare::Greater, t.relation, t.crossing);
}

// Index 0 and 1 here are also the indices into the three weather arrays of OutputCheckInputs.
const char* const kConverter[2] = {"convertTime", "convertTimeInfo"};

// A table that can repeat has no period to exceed. Otherwise time may run past the end by less
// than 1800: with an end of 10000, 11799 passes and 11800 fails. The start is inclusive and has no
// such margin.
void weatherPeriod(Block& b, int table, const OutputCheckInputs& in) {
  if (in.canRepeatWeatherFile[table]) return;
  const double time = *b.time;
  const char* c = kConverter[table];
  char head[300];
  snprintf(head, sizeof head,
           "%sambience.weatherDataReader.weatherData.%s: Insufficient weather data provided for the desired "
           "simulation period.\n    The simulation time ",
           componentPrefix(b.L()), c);
  char condition[300];
  if (!(time - in.weatherEnd[table] < 1800.0)) {
    snprintf(condition, sizeof condition,
             "ambience.weatherDataReader.weatherData.%s.canRepeatWeatherFile or "
             "noEvent(time-ambience.weatherDataReader.weatherData.%s.weaDatEndTim < 1800.0)",
             c, c);
    fail(condition, joinTexts(head, valueText(time), " exceeds the end time ", valueText(in.weatherEnd[table]),
                              " of the weather data file."));
  }
  if (!(time >= in.weatherStart[table])) {
    snprintf(condition, sizeof condition,
             "ambience.weatherDataReader.weatherData.%s.canRepeatWeatherFile or "
             "noEvent(time >= ambience.weatherDataReader.weatherData.%s.weaDatStaTim)",
             c, c);
    fail(condition, joinTexts(head, valueText(time), " is less than the start time ", valueText(in.weatherStart[table]),
                              " of the weather data file."));
  }
}

}  // namespace

// pumpSpeed plays two parts: it is bounded as the motor speed and then compared as the pump's mass
// flow at port_a.
void outputChecks(Block& b, const OutputCheckInputs& in) {
  const Layout& L = b.L();
  checkBounds(in.pumpSpeed, 0.0, 100000.0, "pump.motSpe.y >= -0.5", "pump.motSpe.y <= 100000.5");
  if (!greaterHolds(b, L.relationVesselMass(), in.vesselMass, 1e-08))
    fail("expansionVessel.m > 1E-08",
         "Expansion vessel is undersized. You need to increase the value of the parameter V_start.");
  // The limit is the negated small flow, so slight backflow is tolerated: with a small flow of
  // 0.01, -0.005 passes and -0.02 raises.
  if (!greaterHolds(b, L.relationPumpFlow(), in.pumpSpeed, -in.pumpVolumeFlowSmall))
    fail("pump.port_a.m_flow >  -pump.vol.m_flow_small",
         joinTexts(componentPrefix(L),
                   "pump.vol: Model has flow reversal,\n  but the parameter allowFlowReversal is set to false.\n  "
                   "m_flow_small    = ",
                   valueText(in.pumpVolumeFlowSmall), "\n  ports[1].m_flow = ", valueText(in.pumpSpeed), "\n"));
  if (!greaterHolds(b, L.relationPumpSourceFlow(), in.pumpSourceFlow, -in.pumpSourceFlowSmall))
    fail("pump.preSou.m_flow >  -pump.preSou.m_flow_small",
         "Reverting flow occurs even though allowFlowReversal is false");
  weatherPeriod(b, 0, in);
  weatherPeriod(b, 1, in);
}

}  // namespace korvel
