// The hydraulic circuit unit and its circuit pressure system.
#include "dynamics/hydraulic_network.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "bookkeeping/bookkeeping.h"
#include "conventions/conventions.h"
#include "conventions/once.h"
#include "functions/library_functions.h"
#include "nonlinear/systems.h"

namespace korvel {

namespace {

// Computes one heating circuit per floor: zone air state, controller output and valve coefficients
// first, then a nonlinear system of five to seven branch pressures. Index tables built once per
// floor count tell the residuals, Jacobians and block steps where each quantity lies in W, and
// five circuit forms choose the equations. For each circuit the front part has to run before the
// network part. Networks have to run from the top circuit down, because each one reads a pressure
// solved above it and leaves the flow for the circuit below.
constexpr int kMaxN = 10;

// Every system index of the derivative level lies at or below 18N+4, far
// under the capacity 31N+7: the capacity exit of the block never runs.
constexpr bool capacityHolds() {
  // For N = 10 the bound is 184 against a capacity of 317, and for N = 1 it is 22 against 38. A
  // floor count added elsewhere has to be added to this list to be covered by the check.
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10})
    if (!(18 * N + 4 < 31 * N + 7)) return false;
  return true;
}
static_assert(capacityHolds(), "derivative-level systems exceed the solver capacity");

// ---- texts of circuit k --------------------------------------------------------------

void put(Text& t, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(Text& t, const char* format, ...) {
  char raw[1024];
  va_list ap;
  va_start(ap, format);
  // Text beyond 1023 characters is dropped here before cutText shortens the rest for its
  // destination.
  vsnprintf(raw, sizeof raw, format, ap);
  va_end(ap);
  cutText(raw, t.s);
}

// The order has to follow the call constants Pip1, RadRes, Valve3 and so on, because buildTexts
// pairs entry i with the text that is later picked by the same constant.
const char* const kFlowRes[kFlowCalls] = {"split.res1", "pip1.res", "radiator.res", "valve.res3", "valve.res1",
                                          "split.res2", "split.res3", "split_a.res2", "split_a.res3",
                                          "split_b.res1", "split_b.res3"};

void buildTexts(CircuitTexts& t, int k) {
  const char* Z = "building.zone_habitable_";
  put(t.uName, "%s%d.airvolume.air.dynBal.medium.u", Z, k);
  put(t.uNum, " -%s%d.airvolume.air.dynBal.U", Z, k);
  put(t.mDen, " -%s%d.airvolume.air.dynBal.m", Z, k);
  put(t.xName, "%s%d.xAir", Z, k);
  put(t.xNum, " -%s%d.airvolume.air.mXi[1]", Z, k);
  put(t.medium, "%s%d.airvolume.air.dynBal.medium", Z, k);
  put(t.tNum, "%s%d.airvolume.air.hOut_internal-2501014.5*%s%d.airvolume.air.Xi[1]", Z, k, Z, k);
  put(t.tDen, "1006*(1-%s%d.airvolume.air.Xi[1])+1860*%s%d.airvolume.air.Xi[1]", Z, k, Z, k);
  put(t.dNum, "Radiators[%d].TinteriorPID.D.k*(Radiators[%d].TinteriorPID.D.u-Radiators[%d].TinteriorPID.D.x)", k, k,
      k);
  put(t.dDen, "Radiators[%d].TinteriorPID.D.T", k);
  put(t.equalPercentage,
      "Buildings.Fluid.Actuators.BaseClasses.equalPercentage(Radiators[%d].valve.res1.y_actual, "
      "Radiators[%d].valve.res1.R, Radiators[%d].valve.res1.l, Radiators[%d].valve.res1.delta0)",
      k, k, k, k);
  // Index 0 stands for valve.res1 and 1 for valve.res3, the same numbering that valveConductance
  // takes as its last argument.
  for (int i = 0; i < 2; ++i) {
    const char* r = i == 0 ? "res1" : "res3";
    put(t.kFixedSq[i], "Radiators[%d].valve.%s.kFixed^2", k, r);
    put(t.kValSq[i], "Radiators[%d].valve.%s.kVal^2", k, r);
    put(t.sum[i], "1/Radiators[%d].valve.%s.kFixed^2+1/Radiators[%d].valve.%s.kVal^2", k, r, k, r);
    put(t.root[i], "1/(1/Radiators[%d].valve.%s.kFixed^2+1/Radiators[%d].valve.%s.kVal^2)", k, r, k, r);
  }
  const char* BS = "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_";
  const char* B = "Buildings.Fluid.BaseClasses.FlowModels.basicFlowFunction_";
  put(t.res2Call,
      "%sm_flow(Radiators[%d].split_b.res2.m_flow, Radiators[%d].split_b.res2.k, "
      "Radiators[%d].split_b.res2.m_flow_turbulent)",
      BS, k, k, k);
  // This text names circuit k + 1 and is built for the top circuit as well, where no such circuit
  // exists. Only the branch for circuits that have an upper neighbour uses it.
  put(t.upperCall,
      "%sm_flow(Radiators[%d].split_a.res1.m_flow, Radiators[%d].split_a.res1.k, "
      "Radiators[%d].split_a.res1.m_flow_turbulent)",
      BS, k + 1, k + 1, k + 1);
  put(t.topRes2Call,
      "%sm_flow( -boiler.port_a.m_flow, Radiators[%d].split_b.res2.k, Radiators[%d].split_b.res2.m_flow_turbulent)",
      BS, k, k);
  put(t.pipeBCall, "%sm_flow(boiler.port_a.m_flow, pipe_b.res.k, pipe_b.res.m_flow_turbulent)", BS);
  put(t.preDroCall, "%sm_flow(boiler.port_a.m_flow, boiler.preDro.k, boiler.preDro.m_flow_turbulent)", B);
  for (int i = 0; i < kFlowCalls; ++i) {
    // The two valve ways go through bDp and bM and the remaining resistances through bsDp and bsM,
    // so the prefix has to match the function family that is really called.
    const char* lib = i == Valve3 || i == Valve1 ? B : BS;
    char arg[96];
    const char* fn = "dp";
    if (i == Pip1) {
      snprintf(arg, sizeof arg, " -Radiators[%d].radiator.port_b.m_flow", k);
      fn = "m_flow";
    } else if (i == RadRes) {
      snprintf(arg, sizeof arg, "Radiators[%d].radiator.res.m_flow", k);
      fn = "m_flow";
    } else {
      snprintf(arg, sizeof arg, "Radiators[%d].%s.dp", k, kFlowRes[i]);
    }
    put(t.flow[i], "%s%s(%s, Radiators[%d].%s.k, Radiators[%d].%s.m_flow_turbulent)", lib, fn, arg, k, kFlowRes[i], k,
        kFlowRes[i]);
    // The closing 1.0 is the seed that the derivative helpers pass as their last argument.
    put(t.der[i], "%s%s_der(%s, Radiators[%d].%s.k, Radiators[%d].%s.m_flow_turbulent, 1.0)", lib, fn, arg, k,
        kFlowRes[i], k, kFlowRes[i]);
  }
}

// The one-floor and circuit-1 forms name valve.res1 by its flow.
struct Circuit1Texts {
  Text flow, der;
};

// Circuits count from 1, so entry 0 of the texts and of their once flags stays unused.
CircuitTexts gTexts[kMaxN + 1];
Circuit1Texts gValve1Flow;
Once gTextsOnce[kMaxN + 1];
Once gValve1Once;

const CircuitTexts& texts(int k) { return circuitTexts(k); }
const Circuit1Texts& valve1FlowTexts() {
  callOnce(gValve1Once, [] {
    const char* B = "Buildings.Fluid.BaseClasses.FlowModels.basicFlowFunction_";
    put(gValve1Flow.flow,
        "%sm_flow(Radiators[1].valve.res1.m_flow, Radiators[1].valve.res1.k, Radiators[1].valve.res1.m_flow_turbulent)",
        B);
    put(gValve1Flow.der,
        "%sm_flow_der(Radiators[1].valve.res1.m_flow, Radiators[1].valve.res1.k, "
        "Radiators[1].valve.res1.m_flow_turbulent, 1.0)",
        B);
  });
  return gValve1Flow;
}

// ---- forms ------------------------------------------------------------------------------

struct FormUnknowns {
  // The three arrays run in parallel: entry i gives the place, the nominal value and the name of
  // unknown i, which is also column i of the Jacobian for that form.
  int n;
  Hq q[kCircuitMaxUnknowns];
  double nominal[kCircuitMaxUnknowns];
  const char* member[kCircuitMaxUnknowns];
};

const FormUnknowns& formUnknowns(CircuitForm f) {
  // Serves the top and the middle circuits. Reordering a list here without moving the columns in
  // the matching Jacobian would pair derivatives with the wrong unknowns.
  static const FormUnknowns exemplar{7,
                                     {Hq::SplitBRes3Dp, Hq::SplitPort1P, Hq::SplitBRes1Dp, Hq::SplitARes1PortBP,
                                      Hq::SplitARes2Dp, Hq::SplitRes1PortBP, Hq::SplitRes3Dp},
                                     {100, 100000, 100, 100000, 100, 100000, 100},
                                     {"split_b.res3.dp", "split.port_1.p", "split_b.res1.dp", "split_a.res1.port_b.p",
                                      "split_a.res2.dp", "split.res1.port_b.p", "split.res3.dp"}};
  // Here valve.res3.dp is the unknown in place of split.res3.dp, which the residual then derives
  // from it; its nominal value is 6000 instead of 100.
  static const FormUnknowns circuit2{7,
                                     {Hq::SplitBRes3Dp, Hq::SplitRes1PortBP, Hq::SplitPort1P, Hq::SplitBRes1Dp,
                                      Hq::SplitARes1PortBP, Hq::SplitARes2Dp, Hq::ValveRes3Dp},
                                     {100, 100000, 100000, 100, 100000, 100, 6000},
                                     {"split_b.res3.dp", "split.res1.port_b.p", "split.port_1.p", "split_b.res1.dp",
                                      "split_a.res1.port_b.p", "split_a.res2.dp", "valve.res3.dp"}};
  // split_a.res2.dp is missing because the residual computes it from the valve flow, which leaves
  // six unknowns.
  static const FormUnknowns circuit1{6,
                                     {Hq::SplitBRes3Dp, Hq::SplitPort1P, Hq::SplitBRes1Dp, Hq::SplitARes1PortBP,
                                      Hq::SplitRes1PortBP, Hq::SplitRes3Dp},
                                     {100, 100000, 100, 100000, 100000, 100},
                                     {"split_b.res3.dp", "split.port_1.p", "split_b.res1.dp", "split_a.res1.port_b.p",
                                      "split.res1.port_b.p", "split.res3.dp"}};
  // split_b.res3.dp is missing too, since it follows directly from a known flow, which leaves five
  // unknowns.
  static const FormUnknowns single{5,
                                   {Hq::SplitPort1P, Hq::SplitBRes1Dp, Hq::SplitRes3Dp, Hq::SplitARes1PortBP,
                                    Hq::SplitRes1PortBP},
                                   {100000, 100, 100, 100000, 100000},
                                   {"split.port_1.p", "split_b.res1.dp", "split.res3.dp", "split_a.res1.port_b.p",
                                    "split.res1.port_b.p"}};
  switch (f) {
    case CircuitForm::Circuit2: return circuit2;
    case CircuitForm::Circuit1: return circuit1;
    case CircuitForm::Single: return single;
    default: return exemplar;
  }
}

CircuitForm formOf(const Layout& L, int k) {
  // The order of the tests matters, because with one floor k = 1 is also the top. With N = 3 the
  // circuits 3, 2 and 1 become Top, Circuit2 and Circuit1, and Middle first appears with N = 4,
  // for k = 3.
  if (L.oneFloor()) return CircuitForm::Single;
  if (k == L.N) return CircuitForm::Top;
  if (k == 1) return CircuitForm::Circuit1;
  if (k == 2) return CircuitForm::Circuit2;
  return CircuitForm::Middle;
}

struct Names {
  // The entries of ptr point into text of the same object, so a filled Names has to stay where it
  // is; a copy would still point into the source.
  Text text[kCircuitMaxUnknowns];
  const char* ptr[kCircuitMaxUnknowns];
};

CircuitHydraulics build(const Layout& L, int k, Names& names) {
  CircuitHydraulics c{};
  c.k = k;
  c.form = formOf(L, k);
  c.xU = L.zoneX(k) + 1;
  c.xM = L.zoneX(k) + 2;
  c.xMXi = L.zoneX(k) + 3;
  c.wT = L.zoneAirTemperatureW(k);
  c.wX = c.wT + 1;
  c.wH = L.zoneAirEnthalpyW(k);
  c.wU = L.zoneAirEnergyW(k);
  const RememberedTable& R = rememberedValues(L);
  const CircuitTexts& t = texts(k);
  // Remembered values are found by name, so the texts have to be spelled exactly as in that table.
  c.slotU = R.find(t.uName.s);
  c.slotX = R.find(t.xName.s);
  c.setPointDp = L.roomSetPointDp();
  c.gainDp = L.circuitProportionalGainDp(k);
  c.P = L.circuitParameterW(k);
  c.xI = L.circuitIntegratorX(k);
  c.y = L.circuitOutputW(k);
  for (int q = 0; q < (int)Hq::Count; ++q) c.w[q] = L.hydraulicW(k, (Hq)q);
  // The top circuit has no stored split_b.res2 flow, since the pump state takes its place. Index
  // -1 marks that, and using it through View would reach before the start of W. The chain pressure
  // shares the entry of the pressure upstream of pipe b.
  const bool top = k == L.N;
  if (top) {
    c.w[(int)Hq::SplitBRes2MFlow] = -1;
    c.w[(int)Hq::ChainPressure] = L.pipeBUpstreamPressureW();
  }
  // The upper neighbour's places are looked up only below the top, as circuit N + 1 does not
  // exist.
  c.upperPortBP = top ? -1 : L.hydraulicW(k + 1, Hq::SplitARes1PortBP);
  c.upperRes1Dp = top ? -1 : L.hydraulicW(k + 1, Hq::SplitARes1Dp);
  c.upperTurbulent = top ? -1 : L.splitterTurbulentW(k + 1, 1, 1);
  // The first index picks split, split_a or split_b, and the second is the way less one, so
  // split_b.res3 is turb[2][2].
  for (int j = 0; j < 3; ++j)
    for (int r = 1; r <= 3; ++r) c.turb[j][r - 1] = L.splitterTurbulentW(k, j, r);
  c.radiatorTurb = L.radiatorResTurbulentW(k);
  c.pipeTurb = L.pip1ResTurbulentW(k);
  c.pipeFlag = L.pip1ResFlagW(k);
  c.valve1Turb = L.valveRes1TurbulentW(k);
  c.valve3Turb = L.valveRes3TurbulentW(k);
  c.xPump = L.pumpSpeedX();
  c.boilerInlet = L.boilerInletPressureW();
  c.preDroDp = L.boilerPreDroDpW();
  c.pipeBUpstream = L.pipeBUpstreamPressureW();
  c.pipeBDp = L.pipeBResDpW();
  c.preDroTurb = L.boilerPreDroTurbulentW();
  c.pipeBTurb = L.pipeBResTurbulentW();
  c.fixedPressureDp = L.plantFixedPressureDp();
  // This is the lower circuit's inlet flow, which circuitNetwork fills after its solve. Circuit 1
  // has nobody below it and gets -1.
  c.chainOut = k >= 2 ? L.hydraulicW(k - 1, Hq::SplitBRes2MFlow) : -1;
  const NlSystemTable& T = nlSystems(L);
  c.system = T.find(NlKind::CircuitPressure, k);
  const FormUnknowns& u = formUnknowns(c.form);
  c.n = u.n;
  // Place, nominal value, name and remembered slot are filled in one pass so that they keep the
  // same numbering.
  for (int i = 0; i < u.n; ++i) {
    c.unknownW[i] = c.w[(int)u.q[i]];
    c.nominals[i] = u.nominal[i];
    put(names.text[i], "Radiators[%d].%s", k, u.member[i]);
    names.ptr[i] = names.text[i].s;
    c.slots[i] = R.find(names.text[i].s);
  }
  c.names = names.ptr;
  return c;
}

struct Table {
  // Circuit k sits at entry k - 1 here, unlike the texts, which are indexed by k itself.
  CircuitHydraulics circuit[kMaxN];
  Names names[kMaxN];
};

// ---- operations ----------------------------------------------------------------------

double combined(double kFixed, double kVal, const CircuitTexts& t, int i) {
  return valveConductance(kFixed, kVal, t, i);
}

// Views of one circuit's quantities in W.
struct View {
  double* W;
  const CircuitHydraulics& c;
  // Returns a reference, so an assignment through the view writes straight into W, where later
  // steps and the Jacobian find it.
  double& operator[](Hq q) const { return W[c.w[(int)q]]; }
  double T(int turb) const { return W[turb]; }      // m_flow_turbulent
  double K(int turb) const { return W[turb + 5]; }  // k
};

// ---- the residual forms ---------------------------------------------------------------
// Flows through the resistances the forms share; each call in the order the
// form writes it.
struct Calls {
  StackData* sd;
  const CircuitTexts& t;
  View v;
  // The arguments j and r select the coefficients, while call selects only the text, so the caller
  // has to keep them in agreement: way 2 of split_a is (1, 2) with SplitA2.
  double split(int j, int r, double dp, int call) const {
    const int tb = v.c.turb[j][r - 1];
    return bsDp(sd, t.flow[call].s, dp, v.K(tb), v.T(tb));
  }
  double splitDer(int j, int r, double dp, int call) const {
    const int tb = v.c.turb[j][r - 1];
    return bsDpDer(sd, t.der[call].s, dp, v.K(tb), v.T(tb));
  }
};

// Steps 1.1 to 1.6: the radiator branch.
void radiatorBranch(const Calls& C) {
  // Each value needs the one before it: the pressure difference gives the radiator flow, the flow
  // gives the drops of pipe and radiator, and these lead from split.port_1 to the valve's port.
  // The forms need this port pressure for the valve differences.
  const View& v = C.v;
  v[Hq::SplitRes1Dp] = v[Hq::SplitPort1P] - v[Hq::SplitRes1PortBP];
  v[Hq::RadiatorPortAMFlow] = C.split(0, 1, v[Hq::SplitRes1Dp], SplitRes1);
  // A zero flag means the pipe has no resistance of its own, so the drop is zero and the library
  // is not called.
  v[Hq::Pip1ResDp] = v.W[v.c.pipeFlag] != 0.0
                         ? bsM(C.sd, C.t.flow[Pip1].s, v[Hq::RadiatorPortAMFlow], v.K(v.c.pipeTurb), v.T(v.c.pipeTurb))
                         : 0.0;
  v[Hq::RadiatorPortBP] = v[Hq::Pip1ResDp] + v[Hq::SplitPort1P];
  v[Hq::RadiatorResDp] =
      bsM(C.sd, C.t.flow[RadRes].s, v[Hq::RadiatorPortAMFlow], v.K(v.c.radiatorTurb), v.T(v.c.radiatorTurb));
  v[Hq::ValveRes1PortBP] = v[Hq::RadiatorResDp] + v[Hq::RadiatorPortBP];
}

double valve3(const Calls& C, double dp) {
  return bDp(C.sd, C.t.flow[Valve3].s, dp, C.v[Hq::ValveRes3K], C.v.T(C.v.c.valve3Turb));
}
double valve1(const Calls& C, double dp) {
  return bDp(C.sd, C.t.flow[Valve1].s, dp, C.v[Hq::ValveRes1K], C.v.T(C.v.c.valve1Turb));
}

// The exemplar and the top circuit; pump is the pump flow state (top only).
void residualExemplar(const Calls& C, bool top, double pump, double* r) {
  const View& v = C.v;
  radiatorBranch(C);
  // The pressure at the splitter's third port is rebuilt from two unknowns, and the valve's port
  // pressure is subtracted from it.
  v[Hq::ValveRes3Dp] = v[Hq::SplitRes3Dp] + v[Hq::SplitRes1PortBP] - v[Hq::ValveRes1PortBP];
  v[Hq::ValveRes3MFlow] = valve3(C, v[Hq::ValveRes3Dp]);
  // Flow balance of the splitter. With 0.01 through valve.res3 and 0.03 through the radiator,
  // split.res2 carries -0.02 and valve.res1 below carries 0.02.
  v[Hq::SplitRes2MFlow] = v[Hq::ValveRes3MFlow] - v[Hq::RadiatorPortAMFlow];
  // At the top the inlet flow is the negated pump flow. With a pump flow of 0.10 and -0.02 in
  // split.res2 this gives -0.08, the same as the other branch would give for an inlet flow of
  // -0.10.
  if (top)
    v[Hq::SplitARes3MFlow] = -(v[Hq::ValveRes3MFlow] - v[Hq::RadiatorPortAMFlow] + pump);
  else
    v[Hq::SplitARes3MFlow] = v[Hq::SplitBRes2MFlow] - v[Hq::SplitRes2MFlow];
  v[Hq::SplitARes3Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes1Dp] - v[Hq::SplitARes1PortBP];
  v[Hq::ValveRes1Dp] = v[Hq::SplitARes1PortBP] + v[Hq::SplitARes2Dp] - v[Hq::ValveRes1PortBP];
  v[Hq::ValveRes1MFlow] = v[Hq::RadiatorPortAMFlow] - v[Hq::ValveRes3MFlow];
  v[Hq::SplitRes2Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes3Dp] - v[Hq::SplitRes1PortBP];
  const double f0 = valve1(C, v[Hq::ValveRes1Dp]);
  const double f1 = C.split(0, 2, v[Hq::SplitRes2Dp], Split2);
  const double f2 = C.split(0, 3, v[Hq::SplitRes3Dp], Split3);
  const double f3 = C.split(1, 2, v[Hq::SplitARes2Dp], SplitA2);
  const double f4 = C.split(1, 3, v[Hq::SplitARes3Dp], SplitA3);
  const double f5 = C.split(2, 1, v[Hq::SplitBRes1Dp], SplitB1);
  const double f6 = C.split(2, 3, v[Hq::SplitBRes3Dp], SplitB3);
  // Each residual compares a flow from the mass balances with the flow its resistance passes at
  // the trial pressures. A plus sign stands where the two are counted in opposite directions. The
  // row order is that of the Jacobian.
  r[0] = v[Hq::ValveRes1MFlow] - f0;
  r[1] = v[Hq::SplitRes2MFlow] - f1;
  r[2] = v[Hq::ValveRes3MFlow] + f2;
  r[3] = v[Hq::ValveRes1MFlow] + f3;
  r[4] = v[Hq::SplitARes3MFlow] - f4;
  r[5] = v[Hq::SplitARes3MFlow] + f5;
  r[6] = v[Hq::SplitRes2MFlow] + f6;
}

void residualCircuit2(const Calls& C, double* r) {
  const View& v = C.v;
  // The steps run in a different order from the exemplar because valve.res3.dp is given: the valve
  // flow can be taken before the radiator drop is known.
  v[Hq::SplitRes2Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes3Dp] - v[Hq::SplitRes1PortBP];
  v[Hq::SplitRes1Dp] = v[Hq::SplitPort1P] - v[Hq::SplitRes1PortBP];
  v[Hq::RadiatorPortAMFlow] = C.split(0, 1, v[Hq::SplitRes1Dp], SplitRes1);
  v[Hq::Pip1ResDp] = v.W[v.c.pipeFlag] != 0.0
                         ? bsM(C.sd, C.t.flow[Pip1].s, v[Hq::RadiatorPortAMFlow], v.K(v.c.pipeTurb), v.T(v.c.pipeTurb))
                         : 0.0;
  v[Hq::RadiatorPortBP] = v[Hq::Pip1ResDp] + v[Hq::SplitPort1P];
  v[Hq::ValveRes3MFlow] = valve3(C, v[Hq::ValveRes3Dp]);
  v[Hq::SplitRes2MFlow] = v[Hq::ValveRes3MFlow] - v[Hq::RadiatorPortAMFlow];
  v[Hq::SplitARes3MFlow] = v[Hq::SplitBRes2MFlow] - v[Hq::SplitRes2MFlow];
  v[Hq::SplitARes3Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes1Dp] - v[Hq::SplitARes1PortBP];
  v[Hq::RadiatorResDp] =
      bsM(C.sd, C.t.flow[RadRes].s, v[Hq::RadiatorPortAMFlow], v.K(v.c.radiatorTurb), v.T(v.c.radiatorTurb));
  v[Hq::ValveRes1PortBP] = v[Hq::RadiatorResDp] + v[Hq::RadiatorPortBP];
  v[Hq::ValveRes1Dp] = v[Hq::SplitARes1PortBP] + v[Hq::SplitARes2Dp] - v[Hq::ValveRes1PortBP];
  v[Hq::ValveRes1MFlow] = v[Hq::RadiatorPortAMFlow] - v[Hq::ValveRes3MFlow];
  // The exemplar's relation solved for the other difference. It has to wait until the valve's port
  // pressure has been computed.
  v[Hq::SplitRes3Dp] = v[Hq::ValveRes1PortBP] + v[Hq::ValveRes3Dp] - v[Hq::SplitRes1PortBP];
  const double f0 = valve1(C, v[Hq::ValveRes1Dp]);
  const double f1 = C.split(0, 2, v[Hq::SplitRes2Dp], Split2);
  const double f2 = C.split(0, 3, v[Hq::SplitRes3Dp], Split3);
  const double f3 = C.split(1, 2, v[Hq::SplitARes2Dp], SplitA2);
  const double f4 = C.split(1, 3, v[Hq::SplitARes3Dp], SplitA3);
  const double f5 = C.split(2, 1, v[Hq::SplitBRes1Dp], SplitB1);
  const double f6 = C.split(2, 3, v[Hq::SplitBRes3Dp], SplitB3);
  r[0] = v[Hq::ValveRes1MFlow] - f0;
  r[1] = v[Hq::SplitRes2MFlow] - f1;
  r[2] = v[Hq::ValveRes3MFlow] + f2;
  r[3] = v[Hq::ValveRes1MFlow] + f3;
  r[4] = v[Hq::SplitARes3MFlow] - f4;
  r[5] = v[Hq::SplitARes3MFlow] + f5;
  r[6] = v[Hq::SplitRes2MFlow] + f6;
}

void residualCircuit1(const Calls& C, double pump, double* r) {
  const View& v = C.v;
  radiatorBranch(C);
  v[Hq::ValveRes3Dp] = v[Hq::SplitRes3Dp] + v[Hq::SplitRes1PortBP] - v[Hq::ValveRes1PortBP];
  v[Hq::ValveRes3MFlow] = valve3(C, v[Hq::ValveRes3Dp]);
  v[Hq::ValveRes1MFlow] = v[Hq::RadiatorPortAMFlow] - v[Hq::ValveRes3MFlow];
  // The pump closes the loop at the lowest circuit. When the inlet flow equals the negated pump
  // flow the two cancel and split.res2 carries the negated valve.res1 flow.
  v[Hq::SplitRes2MFlow] = v[Hq::SplitBRes2MFlow] - v[Hq::ValveRes1MFlow] + pump;
  v[Hq::SplitARes3MFlow] = v[Hq::SplitBRes2MFlow] - v[Hq::SplitRes2MFlow];
  v[Hq::SplitARes3Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes1Dp] - v[Hq::SplitARes1PortBP];
  // The valve equation is used in its inverse direction, from flow to pressure drop. It is then
  // met by construction, so the valve.res1 residual of the larger forms falls away together with
  // one unknown.
  v[Hq::ValveRes1Dp] = bM(C.sd, valve1FlowTexts().flow.s, v[Hq::ValveRes1MFlow], v[Hq::ValveRes1K],
                          v.T(v.c.valve1Turb));
  v[Hq::SplitARes2Dp] = v[Hq::ValveRes1Dp] + v[Hq::ValveRes1PortBP] - v[Hq::SplitARes1PortBP];
  v[Hq::SplitRes2Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes3Dp] - v[Hq::SplitRes1PortBP];
  const double h0 = C.split(0, 2, v[Hq::SplitRes2Dp], Split2);
  const double h1 = C.split(0, 3, v[Hq::SplitRes3Dp], Split3);
  const double h2 = C.split(1, 2, v[Hq::SplitARes2Dp], SplitA2);
  const double h3 = C.split(1, 3, v[Hq::SplitARes3Dp], SplitA3);
  const double h4 = C.split(2, 1, v[Hq::SplitBRes1Dp], SplitB1);
  const double h5 = C.split(2, 3, v[Hq::SplitBRes3Dp], SplitB3);
  r[0] = v[Hq::SplitRes2MFlow] - h0;
  r[1] = v[Hq::ValveRes3MFlow] + h1;
  r[2] = v[Hq::ValveRes1MFlow] + h2;
  r[3] = v[Hq::SplitARes3MFlow] - h3;
  r[4] = v[Hq::SplitARes3MFlow] + h4;
  r[5] = v[Hq::SplitRes2MFlow] + h5;
}

// The one-floor circuit: split_b.res2 carries the negated pump flow in, the
// pump flow enters split.res2, split_b.res3.dp follows from its mass balance
// (the resistance's pressure drop for the flow -split.res2.m_flow), and the
// other four balances are residuals.
void residualSingle(const Calls& C, double pump, double* r) {
  const View& v = C.v;
  radiatorBranch(C);
  v[Hq::ValveRes3Dp] = v[Hq::SplitRes3Dp] + v[Hq::SplitRes1PortBP] - v[Hq::ValveRes1PortBP];
  v[Hq::ValveRes3MFlow] = valve3(C, v[Hq::ValveRes3Dp]);
  v[Hq::ValveRes1MFlow] = v[Hq::RadiatorPortAMFlow] - v[Hq::ValveRes3MFlow];
  // split_b.res2.m_flow = -pump
  v[Hq::SplitRes2MFlow] = -pump - v[Hq::ValveRes1MFlow] + pump;
  v[Hq::SplitARes3MFlow] = -pump - v[Hq::SplitRes2MFlow];
  v[Hq::SplitARes3Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes1Dp] - v[Hq::SplitARes1PortBP];
  v[Hq::ValveRes1Dp] = bM(C.sd, valve1FlowTexts().flow.s, v[Hq::ValveRes1MFlow], v[Hq::ValveRes1K],
                          v.T(v.c.valve1Turb));
  v[Hq::SplitARes2Dp] = v[Hq::ValveRes1Dp] + v[Hq::ValveRes1PortBP] - v[Hq::SplitARes1PortBP];
  // Way 3 of split_b, the resistance that the other forms evaluate from its pressure drop.
  const int tb = v.c.turb[2][2];
  // In the larger forms the last residual demands that this flow be the negated split.res2 flow.
  // Here the demand is met directly, which saves one unknown and one equation.
  v[Hq::SplitBRes3Dp] = bsM(C.sd, C.t.flow[SplitB3].s, -v[Hq::SplitRes2MFlow], v.K(tb), v.T(tb));
  v[Hq::SplitRes2Dp] = v[Hq::SplitBVolP] + v[Hq::SplitBRes3Dp] - v[Hq::SplitRes1PortBP];
  const double h0 = C.split(0, 2, v[Hq::SplitRes2Dp], Split2);
  const double h1 = C.split(0, 3, v[Hq::SplitRes3Dp], Split3);
  const double h2 = C.split(1, 2, v[Hq::SplitARes2Dp], SplitA2);
  const double h3 = C.split(1, 3, v[Hq::SplitARes3Dp], SplitA3);
  const double h4 = C.split(2, 1, v[Hq::SplitBRes1Dp], SplitB1);
  r[0] = v[Hq::SplitRes2MFlow] - h0;
  r[1] = v[Hq::ValveRes3MFlow] + h1;
  r[2] = v[Hq::ValveRes1MFlow] + h2;
  r[3] = v[Hq::SplitARes3MFlow] - h3;
  r[4] = v[Hq::SplitARes3MFlow] + h4;
}

// ---- the Jacobians ----------------------------------------------------------------------
struct Derivatives {
  // a, c3, g1, g2, ga2, ga3 and gb1 are flow per pressure, while b and rho are pressure per flow.
  // c1 and gb3 change direction with the form.
  double a, b, c3, c1, rho, g1, ga3, g2, ga2, gb1, gb3;
};

// The derivative calls in their order a, b, c3, c1, rho, g1, ga3, g2, ga2,
// gb1, gb3; c1 is the B-m derivative for circuit 1 and the single circuit.
Derivatives derivatives(const Calls& C, bool valve1ByFlow) {
  const View& v = C.v;
  const CircuitHydraulics& c = v.c;
  Derivatives d{};
  // The arguments are pressure drops and flows that the residual stored in W, so the residual has
  // to be evaluated at the same unknowns before the Jacobian.
  d.a = C.splitDer(0, 1, v[Hq::SplitRes1Dp], SplitRes1);
  // Without a pipe resistance the drop stays zero for every flow, so its derivative is zero as
  // well, matching the residual.
  d.b = v.W[c.pipeFlag] != 0.0
            ? bsMDer(C.sd, C.t.der[Pip1].s, v[Hq::RadiatorPortAMFlow], v.K(c.pipeTurb), v.T(c.pipeTurb))
            : 0.0;
  d.c3 = bDpDer(C.sd, C.t.der[Valve3].s, v[Hq::ValveRes3Dp], v[Hq::ValveRes3K], v.T(c.valve3Turb));
  d.c1 = valve1ByFlow
             ? bMDer(C.sd, valve1FlowTexts().der.s, v[Hq::ValveRes1MFlow], v[Hq::ValveRes1K], v.T(c.valve1Turb))
             : bDpDer(C.sd, C.t.der[Valve1].s, v[Hq::ValveRes1Dp], v[Hq::ValveRes1K], v.T(c.valve1Turb));
  d.rho = bsMDer(C.sd, C.t.der[RadRes].s, v[Hq::RadiatorPortAMFlow], v.K(c.radiatorTurb), v.T(c.radiatorTurb));
  d.g1 = C.splitDer(0, 2, v[Hq::SplitRes2Dp], Split2);
  d.ga3 = C.splitDer(1, 3, v[Hq::SplitARes3Dp], SplitA3);
  d.g2 = C.splitDer(0, 3, v[Hq::SplitRes3Dp], Split3);
  d.ga2 = C.splitDer(1, 2, v[Hq::SplitARes2Dp], SplitA2);
  d.gb1 = C.splitDer(2, 1, v[Hq::SplitBRes1Dp], SplitB1);
  // The single circuit computes split_b.res3.dp from its flow, so the derivative is taken by flow
  // and at the same negated argument.
  if (c.form == CircuitForm::Single) {
    const int tb = c.turb[2][2];
    d.gb3 = bsMDer(C.sd, C.t.der[SplitB3].s, -v[Hq::SplitRes2MFlow], v.K(tb), v.T(tb));
  } else {
    d.gb3 = C.splitDer(2, 3, v[Hq::SplitBRes3Dp], SplitB3);
  }
  return d;
}

void jacobianExemplar(const Derivatives& d, double* J) {
  const int n = 7;
  // Storage is by columns, row i of column j at i + 7 * j. Entries that are not assigned, such as
  // e(0, 0), have to be zero already when J is handed in.
  auto e = [&](int i, int j) -> double& { return J[i + n * j]; };
  // Take a = 2, b = rho = 0.25, c1 = 1 and c3 = 3. Then s = 4, P = 2 * (1 + 4 * 0.5) = 6 and Q = 2
  // * (1 + 3 * 0.5) = 5, so e(0, 1) is 10 and e(0, 5) is -9.
  const double s = d.c1 + d.c3;
  const double P = d.a * (1 + s * (d.b + d.rho));
  const double Q = d.a * (1 + d.c3 * (d.b + d.rho));
  e(0, 1) = P + s;
  e(0, 3) = -d.c1;
  e(0, 4) = -d.c1;
  // This is not the mirror of e(0, 1): split.port_1.p shifts the valve's port pressure directly
  // and through the flow, split.res1.port_b.p only through the flow. The difference is c1.
  e(0, 5) = -P - d.c3;
  e(0, 6) = -d.c3;
  e(1, 0) = -d.g1;
  e(1, 1) = -Q - d.c3;
  // split.res1.port_b.p acts on this row twice, through the radiator flow and through
  // split.res2.dp, which adds g1.
  e(1, 5) = Q + d.c3 + d.g1;
  e(1, 6) = d.c3;
  // Expanded, this is the negated c3 * (1 + q) of the smaller forms, with q = (b + rho) * a.
  e(2, 1) = -d.c3 * (d.b + d.rho) * d.a - d.c3;
  e(2, 5) = d.c3 * (d.b + d.rho) * d.a + d.c3;
  e(2, 6) = d.c3 + d.g2;
  e(3, 1) = Q + d.c3;
  e(3, 4) = d.ga2;
  e(3, 5) = -Q - d.c3;
  e(3, 6) = -d.c3;
  e(4, 1) = Q + d.c3;
  e(4, 2) = -d.ga3;
  e(4, 3) = d.ga3;
  e(4, 5) = -Q - d.c3;
  e(4, 6) = -d.c3;
  e(5, 1) = Q + d.c3;
  e(5, 2) = d.gb1;
  e(5, 5) = -Q - d.c3;
  e(5, 6) = -d.c3;
  e(6, 0) = d.gb3;
  e(6, 1) = -Q - d.c3;
  e(6, 5) = Q + d.c3;
  e(6, 6) = d.c3;
}

// Unknowns: 0 split_b.res3.dp, 1 split.res1.port_b.p, 2 split.port_1.p,
// 3 split_b.res1.dp, 4 split_a.res1.port_b.p, 5 split_a.res2.dp,
// 6 valve.res3.dp.
void jacobianCircuit2(const Derivatives& d, double* J) {
  const int n = 7;
  auto e = [&](int i, int j) -> double& { return J[i + n * j]; };
  // With a = 2 and b = rho = 0.25, q is 1, so raising split.port_1.p by 1 raises the valve's port
  // pressure by 2. For c1 = 1, e(0, 2) becomes 2 + 1 * 2 = 4.
  const double q = (d.b + d.rho) * d.a;  // d valve.res1.port_b.p / d split.port_1.p, less 1
  e(0, 1) = -d.a - d.c1 * q;
  e(0, 2) = d.a + d.c1 * (1 + q);
  e(0, 4) = -d.c1;
  e(0, 5) = -d.c1;
  // Only this column carries c3, because the flow through valve.res3 depends on its own pressure
  // drop and on no other unknown of this form.
  e(0, 6) = -d.c3;
  e(1, 0) = -d.g1;
  e(1, 1) = d.a + d.g1;
  e(1, 2) = -d.a;
  e(1, 6) = d.c3;
  // split.res3.dp is derived here, so g2 multiplies the change of the valve's port pressure and of
  // split.res1.port_b.p together.
  e(2, 1) = -d.g2 * (q + 1);
  e(2, 2) = d.g2 * (1 + q);
  e(2, 6) = d.c3 + d.g2;
  e(3, 1) = -d.a;
  e(3, 2) = d.a;
  e(3, 5) = d.ga2;
  e(3, 6) = -d.c3;
  e(4, 1) = -d.a;
  e(4, 2) = d.a;
  e(4, 3) = -d.ga3;
  e(4, 4) = d.ga3;
  e(4, 6) = -d.c3;
  e(5, 1) = -d.a;
  e(5, 2) = d.a;
  e(5, 3) = d.gb1;
  e(5, 6) = -d.c3;
  e(6, 0) = d.gb3;
  e(6, 1) = d.a;
  e(6, 2) = -d.a;
  e(6, 6) = d.c3;
}

// Unknowns: 0 split_b.res3.dp, 1 split.port_1.p, 2 split_b.res1.dp,
// 3 split_a.res1.port_b.p, 4 split.res1.port_b.p, 5 split.res3.dp; c1 is
// the derivative of valve.res1.dp by its flow.
void jacobianCircuit1(const Derivatives& d, double* J) {
  const int n = 6;
  auto e = [&](int i, int j) -> double& { return J[i + n * j]; };
  const double q = (d.b + d.rho) * d.a;
  // With a = 2, c3 = 3 and q = 1, V is 2 + 3 * 2 = 8. A higher split.port_1.p raises the radiator
  // flow and lowers the valve.res3 flow, and valve.res1 takes up both.
  const double V = d.a + d.c3 * (1 + q);  // d valve.res1.m_flow / d split.port_1.p
  e(0, 0) = -d.g1;
  e(0, 1) = -V;
  e(0, 4) = V + d.g1;
  e(0, 5) = d.c3;
  e(1, 1) = -d.c3 * (1 + q);
  e(1, 4) = d.c3 * (1 + q);
  e(1, 5) = d.c3 + d.g2;
  // split_a.res2.dp is the valve drop plus the valve's port pressure less split_a.res1.port_b.p.
  // Hence c1 * V for the drop and 1 + q for the port pressure, both scaled by ga2.
  e(2, 1) = V + d.ga2 * (d.c1 * V + 1 + q);
  e(2, 3) = -d.ga2;
  e(2, 4) = -V + d.ga2 * (-d.c1 * V - q);
  e(2, 5) = -d.c3 + d.ga2 * (-d.c1 * d.c3);
  e(3, 1) = V;
  e(3, 2) = -d.ga3;
  e(3, 3) = d.ga3;
  e(3, 4) = -V;
  e(3, 5) = -d.c3;
  e(4, 1) = V;
  e(4, 2) = d.gb1;
  e(4, 4) = -V;
  e(4, 5) = -d.c3;
  e(5, 0) = d.gb3;
  e(5, 1) = -V;
  e(5, 4) = V;
  e(5, 5) = d.c3;
}

// Unknowns: 0 split.port_1.p, 1 split_b.res1.dp, 2 split.res3.dp,
// 3 split_a.res1.port_b.p, 4 split.res1.port_b.p; gb3 is the derivative of
// split_b.res3.dp by its flow -split.res2.m_flow.
void jacobianSingle(const Derivatives& d, double* J) {
  const int n = 5;
  auto e = [&](int i, int j) -> double& { return J[i + n * j]; };
  const double q = (d.b + d.rho) * d.a;
  const double V = d.a + d.c3 * (1 + q);  // d valve.res1.m_flow / d split.port_1.p
  // split.res2.m_flow = -valve.res1.m_flow; split.res2.dp moves with
  // split_b.res3.dp = g(valve.res1.m_flow) and against split.res1.port_b.p.
  // d valve.res1.m_flow: port_1.p V, res3.dp -c3, res1.port_b.p -V.
  const double m[5] = {V, 0, -d.c3, 0, -V};
  double s2dp[5];
  // With V = 8, c3 = 3 and gb3 = 0.5 the vector is 4, 0, -1.5, 0, -4, and the step after the loop
  // turns the last entry into -5.
  for (int j = 0; j < 5; ++j) s2dp[j] = d.gb3 * m[j];
  s2dp[4] -= 1;
  for (int j = 0; j < 5; ++j) {
    e(0, j) = -m[j] - d.g1 * s2dp[j];
    e(3, j) = m[j];
    e(4, j) = m[j];
  }
  // valve.res3.m_flow
  e(1, 0) = -d.c3 * (1 + q);
  e(1, 2) = d.c3 + d.g2;
  e(1, 4) = d.c3 * (1 + q);
  // valve.res1.m_flow + ga2 * split_a.res2.dp
  double sa2[5];
  for (int j = 0; j < 5; ++j) sa2[j] = d.c1 * m[j];
  // Adds the change of the valve's port pressure, 1 + q and -q, and then the subtracted
  // split_a.res1.port_b.p.
  sa2[0] += 1 + q;
  sa2[4] -= q;
  sa2[3] -= 1;
  for (int j = 0; j < 5; ++j) e(2, j) = m[j] + d.ga2 * sa2[j];
  // split_a.res3.m_flow = valve.res1.m_flow
  e(3, 1) += -d.ga3;
  e(3, 3) += d.ga3;
  e(4, 1) += d.gb1;
}

// ---- the system on the block --------------------------------------------------------------
struct Context {
  const CircuitHydraulics* c;
};

double pumpOf(const NlArgs& a, const CircuitHydraulics& c) { return a.X[c.xPump]; }

void residualOf(const NlArgs& a, double* f, void* user) {
  circuitResidual(a, *((const Context*)user)->c, f);
}
void jacobianOf(const NlArgs& a, double* J, void* user) {
  circuitJacobian(a, *((const Context*)user)->c, J);
}
// Blended inputs: split_b.res2.m_flow, split_b.vol p, valve.res1.k,
// valve.res3.k and the pump state, as the form has them.
void inputsOf(const NlArgs& a, double* values, int write, void* user) {
  const CircuitHydraulics& c = *((const Context*)user)->c;
  double* at[kCircuitMaxInputs];
  int m = 0;
  // In the two forms left out here this flow has index -1 in the table; their pump state, added
  // last, stands in for it.
  if (c.form != CircuitForm::Top && c.form != CircuitForm::Single) at[m++] = &a.W[c.w[(int)Hq::SplitBRes2MFlow]];
  at[m++] = &a.W[c.w[(int)Hq::SplitBVolP]];
  at[m++] = &a.W[c.w[(int)Hq::ValveRes1K]];
  at[m++] = &a.W[c.w[(int)Hq::ValveRes3K]];
  if (c.form == CircuitForm::Top || c.form == CircuitForm::Circuit1 || c.form == CircuitForm::Single)
    at[m++] = &a.X[c.xPump];
  for (int i = 0; i < m; ++i) {
    if (write)
      *at[i] = values[i];
    else
      values[i] = *at[i];
  }
}
int inputCount(const CircuitHydraulics& c) {
  // Circuit 1 takes both the inlet flow and the pump state. The other forms take one of the two,
  // besides one pressure and two valve coefficients.
  return c.form == CircuitForm::Circuit1 ? 5 : 4;
}

// Static storage, because a description returned by circuitSystem keeps a pointer to an entry
// after the function has ended.
Context gContexts[kMaxN + 1][kMaxN];

}  // namespace

const CircuitTexts& circuitTexts(int k) {
  callOnce(gTextsOnce[k], [k] { buildTexts(gTexts[k], k); });
  return gTexts[k];
}

double bsDp(StackData* sd, const char* text, double dp, double k, double t) {
  // The text names the call while the library runs, and each enter has to be matched by a leave.
  // The wrappers below follow the same pattern and differ in the function they call.
  enterLibraryCall(sd, text);
  const double r = BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(sd, dp, k, t);
  leaveLibraryCall(sd);
  return r;
}
double bsDpDer(StackData* sd, const char* text, double dp, double k, double t) {
  enterLibraryCall(sd, text);
  // With a seed of 1.0 the result is the derivative by dp itself, with k and t held fixed.
  const double r = BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(sd, dp, k, t, 1.0);
  leaveLibraryCall(sd);
  return r;
}
double bsM(StackData* sd, const char* text, double m, double k, double t) {
  enterLibraryCall(sd, text);
  const double r = BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(sd, m, k, t);
  leaveLibraryCall(sd);
  return r;
}
double bsMDer(StackData* sd, const char* text, double m, double k, double t) {
  enterLibraryCall(sd, text);
  const double r = BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der(sd, m, k, t, 1.0);
  leaveLibraryCall(sd);
  return r;
}
double bDp(StackData* sd, const char* text, double dp, double k, double t) {
  enterLibraryCall(sd, text);
  const double r = Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(sd, dp, k, t);
  leaveLibraryCall(sd);
  return r;
}
double bDpDer(StackData* sd, const char* text, double dp, double k, double t) {
  enterLibraryCall(sd, text);
  const double r = Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(sd, dp, k, t, 1.0);
  leaveLibraryCall(sd);
  return r;
}
double bM(StackData* sd, const char* text, double m, double k, double t) {
  enterLibraryCall(sd, text);
  const double r = Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(sd, m, k, t);
  leaveLibraryCall(sd);
  return r;
}
double bMDer(StackData* sd, const char* text, double m, double k, double t) {
  enterLibraryCall(sd, text);
  const double r = Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der(sd, m, k, t, 1.0);
  leaveLibraryCall(sd);
  return r;
}

// The combined coefficient sqrt(1/(1/kFixed^2 + 1/kVal^2)) of valve way i.
double valveConductance(double kFixed, double kVal, const CircuitTexts& t, int i) {
  // Two resistances in series. For kFixed = 0.3 and kVal = 0.4 the inverse squares are 11.11 and
  // 6.25, their sum inverts to 0.0576, and the root is 0.24, less than either coefficient.
  const double a = guardedInverse(kFixed * kFixed, t.kFixedSq[i].s);
  const double b = guardedInverse(kVal * kVal, t.kValSq[i].s);
  const double inv = guardedInverse(a + b, t.sum[i].s);
  return guardedSqrt(inv, t.root[i].s);
}

const CircuitHydraulics& circuitHydraulics(const Layout& L, int k) {
  // The tables live for the whole run, so the references returned and the pointers stored inside
  // them stay valid. They are chosen by N alone, so layouts with equal N share one.
  static Table tables[kMaxN + 1];
  static Once once[kMaxN + 1];
  const int N = L.N;
  callOnce(once[N], [&] {
    for (int j = 1; j <= N; ++j) {
      texts(j);
      tables[N].circuit[j - 1] = build(L, j, tables[N].names[j - 1]);
      // Sets the context that the solver callbacks receive, so a circuit has to come from this
      // function before circuitSystem describes it.
      gContexts[N][j - 1].c = &tables[N].circuit[j - 1];
    }
  });
  return tables[N].circuit[k - 1];
}

void circuitResidual(const NlArgs& a, const CircuitHydraulics& c, double* f) {
  const Calls C{a.sd, texts(c.k), View{a.W, c}};
  switch (c.form) {
    case CircuitForm::Top: residualExemplar(C, true, pumpOf(a, c), f); break;
    case CircuitForm::Middle: residualExemplar(C, false, 0.0, f); break;
    case CircuitForm::Circuit2: residualCircuit2(C, f); break;
    case CircuitForm::Circuit1: residualCircuit1(C, pumpOf(a, c), f); break;
    case CircuitForm::Single: residualSingle(C, pumpOf(a, c), f); break;
  }
}

void circuitJacobian(const NlArgs& a, const CircuitHydraulics& c, double* J) {
  const Calls C{a.sd, texts(c.k), View{a.W, c}};
  // Has to be true for exactly the forms whose residual takes the valve.res1 drop from its flow;
  // otherwise c1 would be the derivative of the wrong function.
  const bool byFlow = c.form == CircuitForm::Circuit1 || c.form == CircuitForm::Single;
  const Derivatives d = derivatives(C, byFlow);
  switch (c.form) {
    case CircuitForm::Top:
    case CircuitForm::Middle: jacobianExemplar(d, J); break;
    case CircuitForm::Circuit2: jacobianCircuit2(d, J); break;
    case CircuitForm::Circuit1: jacobianCircuit1(d, J); break;
    case CircuitForm::Single: jacobianSingle(d, J); break;
  }
}

NlDescription circuitSystem(const Layout& L, const CircuitHydraulics& c) {
  NlDescription d{};
  d.table = &nlSystems(L);
  d.index = c.system;
  d.names = c.names;
  d.nominals = c.nominals;
  d.w = c.unknownW;
  d.slots = c.slots;
  d.residual = residualOf;
  d.jacobian = jacobianOf;
  d.nInputs = inputCount(c);
  d.inputs = inputsOf;
  // Refers to the table's own entry rather than to the argument c, so changes made to a copy of c
  // would not reach the callbacks.
  d.user = &gContexts[L.N][c.k - 1];
  return d;
}

void circuitFrontPart(Block& b, const CircuitHydraulics& c) {
  double* W = b.W;
  const double* X = b.X;
  const double* last = lastValues(b.did);
  const CircuitTexts& t = texts(c.k);
  // A. zone air
  solveMinimumNorm(b, W[c.wU], last[c.slotU], -X[c.xU], -X[c.xM], t.uName.s, t.uNum.s, t.mDen.s);
  W[c.wH] = W[c.wU] + 84437.5;
  solveMinimumNorm(b, W[c.wX], last[c.slotX], -X[c.xMXi], -X[c.xM], t.xName.s, t.xNum.s, t.mDen.s);
  checkAirMassFraction(b, t.medium.s, W[c.wX]);
  // Inverts the enthalpy of moist air. For h = 45000 J/kg and a water fraction of 0.01 the
  // numerator is 19989.9 and the denominator 1014.54, which gives 19.70 degrees Celsius or 292.85
  // K.
  W[c.wT] = 273.15 + guardedDiv(W[c.wH] - 2501014.5 * W[c.wX], 1006 * (1 - W[c.wX]) + 1860 * W[c.wX], t.tNum.s,
                                t.tDen.s);
  // B. controller output
  const double s = b.DP[c.setPointDp];
  const double g = b.DP[c.gainDp];
  const double* p = W + c.P;
  double* y = W + c.y;
  y[2] = p[0] * s + p[1] * W[c.wT];
  y[3] = y[2] * g;
  y[10] = p[20] * s + p[21] * W[c.wT];
  // The derivative part is the gap between its input and its filter state, scaled and divided by
  // the time constant. A nonzero p[33] switches it off and also avoids the division.
  y[4] = p[33] != 0.0 ? 0.0 : guardedDiv(p[29] * (y[10] - X[c.xI + 1]), p[30], t.dNum.s, t.dDen.s);
  y[5] = y[4] + y[3] + X[c.xI];
  y[9] = y[5] * p[14];
  // Limits the output to the range from p[17] to p[16]. With limits 0 and 1, 1.3 becomes 1, -0.2
  // becomes 0 and 0.4 stays.
  y[0] = y[9] > p[16] ? p[16] : (p[17] > y[9] ? p[17] : y[9]);
  // C. equal-percentage way
  enterLibraryCall(b.sd, t.equalPercentage.s);
  const double e = Buildings_Fluid_Actuators_BaseClasses_equalPercentage(b.sd, y[0], p[460], p[458], p[461]);
  leaveLibraryCall(b.sd);
  // The opening is held at a tenth of the leakage p[458] or more. While that leakage is positive,
  // the coefficient fed to the inverse square below cannot vanish through a closed valve.
  y[107] = 0.1 * p[458] > e ? 0.1 * p[458] : e;
  y[108] = y[107] * p[453];
  y[109] = combined(p[459], y[108], t, 0);
  // D1 - D3 of the top circuit
  if (c.form == CircuitForm::Top || c.form == CircuitForm::Single) {
    const View v{W, c};
    const int tb = c.turb[2][1];
    v[Hq::SplitBRes2Dp] = bsM(b.sd, t.topRes2Call.s, -X[c.xPump], v.K(tb), v.T(tb));
    // The flag lies 6 and the coefficient 5 entries behind the turbulent flow; a zero flag means
    // no drop.
    W[c.pipeBDp] = W[c.pipeBTurb + 6] == 0.0
                       ? 0.0
                       : bsM(b.sd, t.pipeBCall.s, X[c.xPump], W[c.pipeBTurb + 5], W[c.pipeBTurb]);
    W[c.preDroDp] = bM(b.sd, t.preDroCall.s, X[c.xPump], W[c.preDroTurb + 5], W[c.preDroTurb]);
  }
}

int circuitNetwork(Block& b, const CircuitHydraulics& c) {
  double* W = b.W;
  const CircuitTexts& t = texts(c.k);
  const View v{W, c};
  // D. the chain pressures
  if (c.form == CircuitForm::Top || c.form == CircuitForm::Single) {
    W[c.boilerInlet] = W[c.preDroDp] + b.DP[c.fixedPressureDp];
    W[c.pipeBUpstream] = W[c.boilerInlet] + W[c.pipeBDp];
    v[Hq::SplitBVolP] = W[c.pipeBUpstream] - v[Hq::SplitBRes2Dp];
  } else {
    const int tb = c.turb[2][1];
    v[Hq::SplitBRes2Dp] = bsM(b.sd, t.res2Call.s, v[Hq::SplitBRes2MFlow], v.K(tb), v.T(tb));
    // The connecting drop is stored with the upper circuit, but computed here from the negated
    // inlet flow. Added to the upper circuit's solved port pressure it gives the chain pressure,
    // so that circuit has to be solved already.
    W[c.upperRes1Dp] = bsM(b.sd, t.upperCall.s, -v[Hq::SplitBRes2MFlow], W[c.upperTurbulent + 5], W[c.upperTurbulent]);
    v[Hq::ChainPressure] = W[c.upperRes1Dp] + W[c.upperPortBP];
    v[Hq::SplitBVolP] = v[Hq::ChainPressure] - v[Hq::SplitBRes2Dp];
  }
  // E. linear way
  const double* p = W + c.P;
  double* y = W + c.y;
  // This way opens as the other closes. With y[0] = 0.3 and a leakage of 0.01 the remaining 0.7
  // gives 0.01 + 0.7 * 0.99 = 0.703, far above the lower limit of 0.001.
  y[111] = 1 - y[0];
  const double l3 = p[495];
  const double ch = l3 + y[111] * (1 - l3);
  y[112] = 0.1 * l3 > ch ? 0.1 * l3 : ch;
  y[113] = y[112] * p[490];
  y[114] = combined(p[496], y[113], t, 1);
  // F. the pressure system and its results
  const NlDescription d = circuitSystem(b.L(), c);
  // On failure the port pressures below are not updated and the lower circuit receives no new
  // flow, so the caller has to stop on a nonzero result.
  if (nlSolveSimulation(nlArgs(b), d) != 0) return 1;
  const bool valveDrop = c.form == CircuitForm::Circuit2;
  // Both sums describe the same pressure. Each form starts from the difference it has as an
  // unknown, not from the one derived from it.
  v[Hq::SplitPort3P] = valveDrop ? v[Hq::ValveRes3Dp] + v[Hq::ValveRes1PortBP]
                                 : v[Hq::SplitRes3Dp] + v[Hq::SplitRes1PortBP];
  v[Hq::SplitBPort1P] = v[Hq::SplitBVolP] + v[Hq::SplitBRes1Dp];
  v[Hq::SplitBPort3P] = v[Hq::SplitBVolP] + v[Hq::SplitBRes3Dp];
  const bool byFlow = c.form == CircuitForm::Circuit1 || c.form == CircuitForm::Single;
  // In the forms driven by the valve flow, split_a.res2.dp was itself derived from these two
  // terms, so they are added directly.
  v[Hq::SplitAPort2P] = byFlow ? v[Hq::ValveRes1Dp] + v[Hq::ValveRes1PortBP]
                               : v[Hq::SplitARes2Dp] + v[Hq::SplitARes1PortBP];
  // Passes the chain flow down. With -0.08 in split_a.res3 and 0.02 in valve.res1 the lower
  // circuit receives -0.10, the inlet flow of this one, since the circuit returns what it takes.
  if (c.chainOut >= 0) W[c.chainOut] = v[Hq::SplitARes3MFlow] - v[Hq::ValveRes1MFlow];
  return 0;
}

}  // namespace korvel
