// The start-up unit of the radiator circuits: descriptors, the start-up
// terms, the splitter systems and the circuit pressure system.
//
// The pressure system is written once over values with their gradient in
// the unknowns (Dv): the residual evaluates it plainly, the Jacobian with
// the gradients of the laws (the blended derivatives of the library laws),
// and the simplified form evaluates the same equations with the linear laws
// only, which gives its matrix and right-hand side.
#include "initialization/circuit_start.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "conventions/conventions.h"
#include "functions/library_functions.h"
#include "initial/start_copies.h"
#include "initialization/zone_startup.h"
#include "nonlinear/systems.h"

namespace korvel {

namespace {

constexpr int kMaxN = 10;
constexpr int n8 = kStartUnknowns;

// ---- texts --------------------------------------------------------------------------------
struct StartTexts {
  // Texts with b2 concern split_b.res2 of circuit k and those with a1 split_a.res1 of circuit k +
  // 1. Names handed to the solver point into these buffers, so a filled StartTexts must not be
  // moved or copied away.
  Text b2Call, b2Der, b2Name, b2Num, b2Den, topNum, topDen;
  Text a1Call, a1Der, a1Name, a1Num, a1Den;
  Text valveDpNominal[2], radiatorNominal, pipeNum, pipeDpNominal, pipeNominal;
  Text full[n8], lin[n8], linName;
};

void put(Text& t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, where longer text is truncated, and passes the result through
// cutText into the stored form.
void put(Text& t, const char* format, ...) {
  char raw[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(raw, sizeof raw, format, ap);
  va_end(ap);
  cutText(raw, t.s);
}

// Covers exactly the quantities that serve as an unknown in some form; the others give an empty
// name.
const char* member(Hq q) {
  switch (q) {
    case Hq::SplitBRes1Dp:
      return "split_b.res1.dp";
    case Hq::RadiatorPortBP:
      return "radiator.port_b.p";
    case Hq::SplitBRes3Dp:
      return "split_b.res3.dp";
    case Hq::SplitRes1PortBP:
      return "split.res1.port_b.p";
    case Hq::SplitRes3Dp:
      return "split.res3.dp";
    case Hq::SplitARes1PortBP:
      return "split_a.res1.port_b.p";
    case Hq::SplitARes2Dp:
      return "split_a.res2.dp";
    case Hq::RadiatorPortAMFlow:
      return "radiator.port_a.m_flow";
    case Hq::ValveRes3Dp:
      return "valve.res3.dp";
    case Hq::ValveRes1Dp:
      return "valve.res1.dp";
    default:
      return "";
  }
}

// ---- forms ---------------------------------------------------------------------------------
struct Orders {
  // Both lists of a form hold the same eight unknowns in different orders. full fixes the columns
  // of the nonlinear system and lin those of the simplified linear one, so a solution vector has
  // meaning only together with its own list.
  Hq full[n8], lin[n8];
};

// The forms differ in which drop is unknown. Circuit2 solves for valve.res3.dp where the others
// take split.res3.dp, and Circuit1 and Single solve for valve.res1.dp where the others take
// split_a.res2.dp. network has matching branches, so a change here needs one there.
const Orders& orders(CircuitForm f) {
  using H = Hq;
  static const Orders top{{H::SplitARes2Dp, H::RadiatorPortBP, H::SplitBRes3Dp, H::SplitRes1PortBP, H::SplitRes3Dp,
                           H::RadiatorPortAMFlow, H::SplitARes1PortBP, H::SplitBRes1Dp},
                          {H::SplitBRes3Dp, H::SplitRes1PortBP, H::SplitRes3Dp, H::SplitARes1PortBP, H::SplitBRes1Dp,
                           H::RadiatorPortBP, H::RadiatorPortAMFlow, H::SplitARes2Dp}};
  static const Orders middle{{H::SplitBRes1Dp, H::RadiatorPortBP, H::SplitBRes3Dp, H::SplitRes1PortBP, H::SplitRes3Dp,
                              H::SplitARes1PortBP, H::SplitARes2Dp, H::RadiatorPortAMFlow},
                             {H::SplitARes2Dp, H::SplitBRes3Dp, H::SplitRes1PortBP, H::SplitRes3Dp, H::RadiatorPortBP,
                              H::RadiatorPortAMFlow, H::SplitARes1PortBP, H::SplitBRes1Dp}};
  static const Orders circuit2{{H::ValveRes3Dp, H::RadiatorPortBP, H::SplitARes1PortBP, H::SplitARes2Dp,
                                H::RadiatorPortAMFlow, H::SplitRes1PortBP, H::SplitBRes3Dp, H::SplitBRes1Dp},
                               {H::SplitBRes3Dp, H::SplitRes1PortBP, H::RadiatorPortBP, H::SplitARes2Dp,
                                H::SplitARes1PortBP, H::SplitBRes1Dp, H::RadiatorPortAMFlow, H::ValveRes3Dp}};
  static const Orders circuit1{{H::SplitBRes3Dp, H::SplitBRes1Dp, H::SplitARes1PortBP, H::ValveRes1Dp,
                                H::RadiatorPortBP, H::RadiatorPortAMFlow, H::SplitRes1PortBP, H::SplitRes3Dp},
                               {H::SplitRes3Dp, H::SplitRes1PortBP, H::SplitBRes1Dp, H::SplitARes1PortBP,
                                H::ValveRes1Dp, H::RadiatorPortBP, H::RadiatorPortAMFlow, H::SplitBRes3Dp}};
  static const Orders single{{H::SplitBRes3Dp, H::SplitRes1PortBP, H::SplitRes3Dp, H::ValveRes1Dp, H::SplitARes1PortBP,
                              H::SplitBRes1Dp, H::RadiatorPortBP, H::RadiatorPortAMFlow},
                             {H::SplitBRes1Dp, H::SplitARes1PortBP, H::ValveRes1Dp, H::SplitBRes3Dp, H::SplitRes1PortBP,
                              H::SplitRes3Dp, H::RadiatorPortBP, H::RadiatorPortAMFlow}};
  switch (f) {
    case CircuitForm::Top:
      return top;
    case CircuitForm::Circuit2:
      return circuit2;
    case CircuitForm::Circuit1:
      return circuit1;
    case CircuitForm::Single:
      return single;
    default:
      return middle;
  }
}

// Typical magnitudes, handed to the solver as nominals: absolute pressures 100000, the flow 1,
// valve drops 6000 and the remaining drops 100.
double nominalOf(Hq q) {
  switch (q) {
    case Hq::RadiatorPortBP:
    case Hq::SplitRes1PortBP:
    case Hq::SplitARes1PortBP:
      return 100000.0;
    case Hq::RadiatorPortAMFlow:
      return 1.0;
    case Hq::ValveRes3Dp:
    case Hq::ValveRes1Dp:
      return 6000.0;
    default:
      return 100.0;
  }
}

// Offsets from p(k).
enum {
  kGain = 14,
  kUMax = 16,
  kUMin = 17,
  kDk = 29,
  kDT = 30,
  kDZero = 33,
  kRadTurb = 412,
  kRadNominal = 414,
  kValve1Nominal = 445,
  kValve1DpNominal = 446,
  kValve1Kv = 453,
  kValve1L = 458,
  kValve1KFixed = 459,
  kValve1R = 460,
  kValve1Delta0 = 461,
  kValve3Nominal = 482,
  kValve3DpNominal = 483,
  kValve3Kv = 490,
  kValve3L = 495,
  kValve3KFixed = 496,
  // Parameters with the start pressures of split.res1.port_b.p and split_a.res1.port_b.p, used by
  // both the nonlinear and the linear system.
  kSplitStart = 694,
  kSplitAStart = 838,
  kPipeNominal = 1046,
  kPipeDpNominal = 1047,
  kPipeFlag = 1050
};

// The descriptors and name arrays hold pointers into texts of the same object, so a Table is
// filled in place and never copied.
struct Table {
  CircuitStart circuit[kMaxN];
  StartTexts texts[kMaxN];
  const char* fullNames[kMaxN][n8];
  const char* linNames[kMaxN][n8];
  const char* splitterNames[kMaxN][2];
};

// One table for each number of circuits, indexed by that number; entry 0 is spare.
Table gTables[kMaxN + 1];
std::once_flag gOnce[kMaxN + 1];

// The order of the tests decides: with two circuits, circuit 2 is the Top form and not Circuit2,
// and circuit 1 is Circuit1.
CircuitForm formOf(const Layout& L, int k) {
  if (L.oneFloor()) return CircuitForm::Single;
  if (k == L.N) return CircuitForm::Top;
  if (k == 1) return CircuitForm::Circuit1;
  if (k == 2) return CircuitForm::Circuit2;
  return CircuitForm::Middle;
}

// The flow function's call, its derivative's call and the pressure drop's
// name for resistance res of radiator k.
void putFlowFunction(Text& call, Text& der, Text& name, int k, const char* res) {
  const char* BS = "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_dp";
  put(call, "%s(Radiators[%d].%s.dp, Radiators[%d].%s.k, Radiators[%d].%s.m_flow_turbulent)", BS, k, res, k, res, k,
      res);
  put(der, "%s_der(Radiators[%d].%s.dp, Radiators[%d].%s.k, Radiators[%d].%s.m_flow_turbulent, 1.0)", BS, k, res, k,
      res, k, res);
  put(name, "Radiators[%d].%s.dp", k, res);
}

void buildTexts(StartTexts& t, const Layout& L, int k) {
  putFlowFunction(t.b2Call, t.b2Der, t.b2Name, k, "split_b.res2");
  put(t.b2Num, " -Radiators[%d].split_b.res2.m_flow", k);
  put(t.b2Den, "(-0.01)*Radiators[%d].split_b.res2.m_flow_nominal_pos", k);
  put(t.topNum, " -boiler.port_a.m_flow");
  put(t.topDen, "0.01*Radiators[%d].split_b.res2.m_flow_nominal_pos", k);
  // For the top circuit these texts name a circuit that does not exist. They stay unused there,
  // because step A is scheduled only for circuits below the top.
  const int u = k + 1;
  putFlowFunction(t.a1Call, t.a1Der, t.a1Name, u, "split_a.res1");
  put(t.a1Num, "Radiators[%d].split_a.res1.m_flow", u);
  put(t.a1Den, "0.01*Radiators[%d].split_a.res1.m_flow_nominal_pos", u);
  put(t.valveDpNominal[0], "Radiators[%d].valve.res1.dp_nominal_pos", k);
  put(t.valveDpNominal[1], "Radiators[%d].valve.res3.dp_nominal_pos", k);
  put(t.radiatorNominal, "Radiators[%d].radiator.res.m_flow_nominal_pos", k);
  put(t.pipeNum, "Radiators[%d].pip1.res.dp_nominal_pos*( -Radiators[%d].radiator.port_b.m_flow)", k, k);
  put(t.pipeDpNominal, "Radiators[%d].pip1.res.dp_nominal_pos", k);
  put(t.pipeNominal, "Radiators[%d].pip1.res.m_flow_nominal_pos", k);
  // Linear systems are numbered from the top down: of five circuits, circuit 5 has number 1 and
  // circuit 1 has number 5.
  put(t.linName, "simplified homotopy initialization.linear[%d]", L.N + 1 - k);
}

// t and the two name arrays must outlive the result, which stores pointers into them.
CircuitStart build(const Layout& L, int k, StartTexts& t, const char** fullNames, const char** linNames) {
  CircuitStart c{};
  const NlSystemTable& T = nlSystems(L);
  c.k = k;
  c.N = L.N;
  c.form = formOf(L, k);
  c.h = &circuitHydraulics(L, k);
  c.P = L.circuitParameterW(k);
  c.y = L.circuitOutputW(k);
  c.zone = L.zoneAirTemperatureW(k);
  c.dx = L.circuitIntegratorX(k) + 1;
  c.systemB = T.find(NlKind::SplitterStart, k, 0);
  c.systemA = k < L.N ? T.find(NlKind::SplitterStart, k + 1, 1) : 0;
  c.systemP = T.find(NlKind::CircuitPressureStart, k);
  c.linear = L.N + 1 - k;
  c.dpB2 = L.hydraulicW(k, Hq::SplitBRes2Dp);
  c.turbB2 = L.splitterTurbulentW(k, 2, 2);
  // The top circuit has no neighbour above, so -1 marks the missing entries; part 1 must not be
  // used for it.
  c.dpA1 = k < L.N ? L.hydraulicW(k + 1, Hq::SplitARes1Dp) : -1;
  c.turbA1 = k < L.N ? L.splitterTurbulentW(k + 1, 1, 1) : -1;
  buildTexts(t, L, k);
  const Orders& o = orders(c.form);
  for (int i = 0; i < n8; ++i) {
    c.full[i] = o.full[i];
    c.lin[i] = o.lin[i];
    c.fullW[i] = c.h->w[(int)o.full[i]];
    c.linW[i] = c.h->w[(int)o.lin[i]];
    c.nominal[i] = nominalOf(o.full[i]);
    // Fixed start values: 300000 for radiator.port_b.p and 0 for the others. The two splitter port
    // pressures have a start parameter as well, which pressureStarts writes to W; -1 means there
    // is none.
    c.start[i] = o.full[i] == Hq::RadiatorPortBP ? 300000.0 : 0.0;
    c.startParameter[i] = o.full[i] == Hq::SplitRes1PortBP    ? c.P + kSplitStart
                          : o.full[i] == Hq::SplitARes1PortBP ? c.P + kSplitAStart
                                                              : -1;
    put(t.full[i], "Radiators[%d].%s", k, member(o.full[i]));
    put(t.lin[i], "Radiators[%d].%s", k, member(o.lin[i]));
    fullNames[i] = t.full[i].s;
    linNames[i] = t.lin[i].s;
  }
  c.fullNames = fullNames;
  c.linNames = linNames;
  c.linName = t.linName.s;
  return c;
}

// ---- values with their gradient in the unknowns -------------------------------------------------
struct Dv {
  // Forward differentiation: g[j] is the derivative of v with respect to unknown j in the order
  // used for seeding. Running the equations once thus yields the residual and a full Jacobian row
  // for each equation.
  double v;
  double g[n8];
};

Dv constant(double v) {
  Dv r;
  r.v = v;
  for (int j = 0; j < n8; ++j) r.g[j] = 0.0;
  return r;
}
Dv operator+(const Dv& a, const Dv& b) {
  Dv r;
  r.v = a.v + b.v;
  for (int j = 0; j < n8; ++j) r.g[j] = a.g[j] + b.g[j];
  return r;
}
Dv operator-(const Dv& a, const Dv& b) {
  Dv r;
  r.v = a.v - b.v;
  for (int j = 0; j < n8; ++j) r.g[j] = a.g[j] - b.g[j];
  return r;
}
Dv operator-(const Dv& a) {
  Dv r;
  r.v = -a.v;
  for (int j = 0; j < n8; ++j) r.g[j] = -a.g[j];
  return r;
}
// A law's value at x with its slope.
Dv through(double value, double slope, const Dv& x) {
  // Chain rule: the inner gradient scaled by the law's slope. For a slope of 0.002 and an inner
  // derivative of -1, the entry becomes -0.002.
  Dv r;
  r.v = value;
  for (int j = 0; j < n8; ++j) r.g[j] = slope * x.g[j];
  return r;
}

enum class LawMode { Full, Linear };

// The element laws at one evaluation point. In Full mode each law blends the library function with
// its linear form; in Linear mode only the linear form counts. Without slopes the values are right
// but the gradients are not usable.
struct Eval {
  const NlArgs& a;
  const CircuitStart& c;
  const CircuitTexts& t;
  const StartTexts& s;
  LawMode mode;
  bool slopes;  // derivatives of the laws are wanted

  double W(int i) const { return a.W[i]; }
  double p(int o) const { return a.W[c.P + o]; }
  double blend(double actual, double simplified) const { return nlHomotopy(a.did, actual, simplified); }

  // Splitter resistance r of splitter j (flow from drop).
  Dv splitter(int j, int r, const Dv& dp, FlowCall call) const {
    // The splitters count from 0: 0 is split, 1 is split_a and 2 is split_b, while resistances
    // count from 1. From the turbulent flow at tb, the nominal flow is at tb + 2 and k at tb + 5.
    const int tb = c.h->turb[j][r - 1];
    // The linear law gives the nominal flow at a drop of 100: with a nominal flow of 0.2 the
    // coefficient is 0.002, and 0.002 * 100 = 0.2.
    const double coefficient = 0.01 * W(tb + 2);
    const double linear = coefficient * dp.v;
    if (mode == LawMode::Linear) return through(linear, coefficient, dp);
    const double value = blend(bsDp(a.sd, t.flow[call].s, dp.v, W(tb + 5), W(tb)), linear);
    const double slope = slopes ? blend(bsDpDer(a.sd, t.der[call].s, dp.v, W(tb + 5), W(tb)), coefficient) : 0.0;
    return through(value, slope, dp);
  }
  // Valve way 0 (res1) or 1 (res3), flow from drop.
  Dv valve(int way, const Dv& dp) const {
    // Nominal flow over nominal drop: 0.05 at 5000 gives a coefficient of 0.00001. The inverse is
    // taken first, so a zero nominal drop reaches the guard together with its name.
    const double inverse = guardedInverse(p(way == 0 ? kValve1DpNominal : kValve3DpNominal), s.valveDpNominal[way].s);
    const double coefficient = inverse * p(way == 0 ? kValve1Nominal : kValve3Nominal);
    const double linear = coefficient * dp.v;
    if (mode == LawMode::Linear) return through(linear, coefficient, dp);
    // The conductance is read from W at each evaluation rather than from a parameter, as it
    // depends on the valve opening. It must be current before the pressure system is solved.
    const double kv = a.W[c.h->w[(int)(way == 0 ? Hq::ValveRes1K : Hq::ValveRes3K)]];
    const double turb = W(way == 0 ? c.h->valve1Turb : c.h->valve3Turb);
    const FlowCall call = way == 0 ? Valve1 : Valve3;
    const double value = blend(bDp(a.sd, t.flow[call].s, dp.v, kv, turb), linear);
    const double slope = slopes ? blend(bDpDer(a.sd, t.der[call].s, dp.v, kv, turb), coefficient) : 0.0;
    return through(value, slope, dp);
  }
  // Radiator (drop from flow).
  Dv radiator(const Dv& m) const {
    // The reverse direction of the splitter law, drop from flow: the coefficient 100 / nominal
    // gives a drop of 100 at nominal flow.
    const double coefficient = guardedInverse(p(kRadNominal), s.radiatorNominal.s) * 100;
    const double linear = coefficient * m.v;
    if (mode == LawMode::Linear) return through(linear, coefficient, m);
    const int tb = c.h->radiatorTurb;
    const double value = blend(bsM(a.sd, t.flow[RadRes].s, m.v, W(tb + 5), W(tb)), linear);
    const double slope = slopes ? blend(bsMDer(a.sd, t.der[RadRes].s, m.v, W(tb + 5), W(tb)), coefficient) : 0.0;
    return through(value, slope, m);
  }
  // Pipe (drop from flow); nothing when the pipe has no resistance.
  Dv pipe(const Dv& m) const {
    if (!(p(kPipeFlag) != 0.0)) return constant(0.0);
    const double linear = guardedDiv(p(kPipeDpNominal) * m.v, p(kPipeNominal), s.pipeNum.s, s.pipeNominal.s);
    // The slope's division runs only when a gradient is wanted, so a plain evaluation has just one
    // guarded division to report. In Linear mode without slopes the coefficient is therefore 0,
    // while the value is still right.
    const double coefficient =
        slopes ? guardedDiv(p(kPipeDpNominal), p(kPipeNominal), s.pipeDpNominal.s, s.pipeNominal.s) : 0.0;
    if (mode == LawMode::Linear) return through(linear, coefficient, m);
    const int tb = c.h->pipeTurb;
    const double value = blend(bsM(a.sd, t.flow[Pip1].s, m.v, W(tb + 5), W(tb)), linear);
    const double slope = slopes ? blend(bsMDer(a.sd, t.der[Pip1].s, m.v, W(tb + 5), W(tb)), coefficient) : 0.0;
    return through(value, slope, m);
  }
};

using Quantities = Dv[(int)Hq::Count];

// Steps B1 to B13 with the changes of the forms, then rows r1 to r8; q
// holds the unknowns on entry and every computed quantity on return.
void network(const Eval& e, Dv* q, Dv* r) {
  // Each quantity is derived from the unknowns and from those computed before it, so the
  // statements cannot be reordered freely. The rows then compare flows from the mass balances with
  // flows from the element laws.
  const CircuitForm f = e.c.form;
  const CircuitHydraulics& h = *e.c.h;
  auto Q = [&](Hq x) -> Dv& { return q[(int)x]; };
  // Pressure and flow from the earlier steps enter as constants with zero gradient, as they do not
  // depend on this circuit's unknowns.
  const Dv pin = constant(e.W(h.w[(int)Hq::SplitBVolP]));
  // The two forms left out, Top and Single, have no circuit above them and take the loop flow
  // instead.
  const bool fromAbove = f == CircuitForm::Middle || f == CircuitForm::Circuit2 || f == CircuitForm::Circuit1;
  const Dv mB2 = constant(fromAbove ? e.W(h.w[(int)Hq::SplitBRes2MFlow]) : 0.0);
  const Dv loop = constant(e.a.X[h.xPump]);
  const bool byValve1 = f == CircuitForm::Circuit1 || f == CircuitForm::Single;
  // A reference into q, not a copy; it holds because the radiator flow is an unknown in every form
  // and is not written below.
  const Dv& m = Q(Hq::RadiatorPortAMFlow);
  Q(Hq::Pip1ResDp) = e.pipe(m);
  Q(Hq::SplitPort1P) = Q(Hq::RadiatorPortBP) - Q(Hq::Pip1ResDp);
  Q(Hq::SplitRes1Dp) = Q(Hq::SplitPort1P) - Q(Hq::SplitRes1PortBP);
  Q(Hq::RadiatorResDp) = e.radiator(m);
  Q(Hq::ValveRes1PortBP) = Q(Hq::RadiatorResDp) + Q(Hq::RadiatorPortBP);
  Q(Hq::SplitRes2Dp) = Q(Hq::SplitBRes3Dp) + pin - Q(Hq::SplitRes1PortBP);
  // In Circuit2 this drop is itself an unknown. The same pressure relation is then solved for
  // split.res3.dp further down.
  if (f != CircuitForm::Circuit2)
    Q(Hq::ValveRes3Dp) = Q(Hq::SplitRes1PortBP) + Q(Hq::SplitRes3Dp) - Q(Hq::ValveRes1PortBP);
  Q(Hq::ValveRes3MFlow) = e.valve(1, Q(Hq::ValveRes3Dp));
  Q(Hq::SplitARes3Dp) = Q(Hq::SplitBRes1Dp) + pin - Q(Hq::SplitARes1PortBP);
  // Both branches state the same relation between the pressures around the first valve way, each
  // solved for the drop that is not an unknown of the form.
  if (byValve1)
    Q(Hq::SplitARes2Dp) = Q(Hq::ValveRes1Dp) + Q(Hq::ValveRes1PortBP) - Q(Hq::SplitARes1PortBP);
  else
    Q(Hq::ValveRes1Dp) = Q(Hq::SplitARes1PortBP) + Q(Hq::SplitARes2Dp) - Q(Hq::ValveRes1PortBP);
  // Radiator flow is the sum of the two valve ways, so a radiator flow of 0.1 with 0.03 through
  // res3 leaves 0.07 for res1.
  Q(Hq::ValveRes1MFlow) = m - Q(Hq::ValveRes3MFlow);
  switch (f) {
    case CircuitForm::Top:
      Q(Hq::SplitRes2MFlow) = Q(Hq::ValveRes3MFlow) - m;
      // Since SplitRes2MFlow is the negative of the first valve way's flow here, this equals that
      // flow less the loop flow, the same balance as in the Single form.
      Q(Hq::SplitARes3MFlow) = -(Q(Hq::SplitRes2MFlow) + loop);
      break;
    case CircuitForm::Circuit1:
      // Only this form adds the loop flow in this balance. With mB2 = -0.4, a valve flow of 0.1
      // and a loop flow of 0.4, SplitRes2MFlow becomes -0.1 and SplitARes3MFlow -0.3.
      Q(Hq::SplitRes2MFlow) = mB2 - Q(Hq::ValveRes1MFlow) + loop;
      Q(Hq::SplitARes3MFlow) = mB2 - Q(Hq::SplitRes2MFlow);
      break;
    case CircuitForm::Single:
      Q(Hq::SplitARes3MFlow) = Q(Hq::ValveRes1MFlow) - loop;
      break;
    default:
      Q(Hq::SplitRes2MFlow) = Q(Hq::ValveRes3MFlow) - m;
      Q(Hq::SplitARes3MFlow) = mB2 - Q(Hq::SplitRes2MFlow);
      break;
  }
  if (f == CircuitForm::Circuit2)
    Q(Hq::SplitRes3Dp) = Q(Hq::ValveRes3Dp) + Q(Hq::ValveRes1PortBP) - Q(Hq::SplitRes1PortBP);
  const Dv& v1m = Q(Hq::ValveRes1MFlow);
  // A plus sign in a row means that the two flows are counted in opposite directions. Row numbers
  // are also the row indices of the Jacobian, whose columns follow the seeding order.
  r[0] = v1m - e.valve(0, Q(Hq::ValveRes1Dp));
  r[1] = m - e.splitter(0, 1, Q(Hq::SplitRes1Dp), SplitRes1);
  // The Single form has no SplitRes2MFlow in q; its rows use the first valve way's flow with
  // reversed sign instead.
  if (f == CircuitForm::Single)
    r[2] = v1m + e.splitter(0, 2, Q(Hq::SplitRes2Dp), Split2);
  else
    r[2] = Q(Hq::SplitRes2MFlow) - e.splitter(0, 2, Q(Hq::SplitRes2Dp), Split2);
  r[3] = Q(Hq::ValveRes3MFlow) + e.splitter(0, 3, Q(Hq::SplitRes3Dp), Split3);
  r[4] = v1m + e.splitter(1, 2, Q(Hq::SplitARes2Dp), SplitA2);
  r[5] = Q(Hq::SplitARes3MFlow) - e.splitter(1, 3, Q(Hq::SplitARes3Dp), SplitA3);
  r[6] = Q(Hq::SplitARes3MFlow) + e.splitter(2, 1, Q(Hq::SplitBRes1Dp), SplitB1);
  if (f == CircuitForm::Single)
    r[7] = v1m - e.splitter(2, 3, Q(Hq::SplitBRes3Dp), SplitB3);
  else
    r[7] = Q(Hq::SplitRes2MFlow) + e.splitter(2, 3, Q(Hq::SplitBRes3Dp), SplitB3);
}

// The quantities the system computes (written to W after an evaluation).
constexpr Hq kComputed[] = {Hq::Pip1ResDp,       Hq::SplitPort1P,  Hq::SplitRes1Dp,    Hq::RadiatorResDp,
                            Hq::ValveRes1PortBP, Hq::SplitRes2Dp,  Hq::ValveRes3Dp,    Hq::ValveRes3MFlow,
                            Hq::SplitARes3Dp,    Hq::ValveRes1Dp,  Hq::ValveRes1MFlow, Hq::SplitRes2MFlow,
                            Hq::SplitARes3MFlow, Hq::SplitARes2Dp, Hq::SplitRes3Dp};

// Testing the full order is enough, as lin holds the same unknowns.
bool isUnknown(const CircuitStart& c, Hq q) {
  for (int i = 0; i < n8; ++i)
    if (c.full[i] == q) return true;
  return false;
}

void writeComputed(const NlArgs& a, const CircuitStart& c, const Dv* q) {
  for (Hq x : kComputed) {
    // Unknowns belong to the solver, so an evaluation must not write them back. Which of the
    // listed drops are unknowns depends on the form.
    if (isUnknown(c, x)) continue;
    // q was never given this value in the Single form; copying it would store garbage. It is set
    // from the first valve way's flow after the solve.
    if (x == Hq::SplitRes2MFlow && c.form == CircuitForm::Single) continue;
    a.W[c.h->w[(int)x]] = q[(int)x].v;
  }
}

// Unknowns from W, seeded in the order given.
void seed(const NlArgs& a, const Hq* order, const int* w, const double* values, Dv* q) {
  // Unknown j gets derivative 1 in its own column and 0 in the others. Only the eight unknowns are
  // filled here; everything else in q stays uninitialized until network computes it. Without given
  // values the unknowns come from W.
  for (int j = 0; j < n8; ++j) {
    Dv& d = q[(int)order[j]];
    d = constant(values ? values[j] : a.W[w[j]]);
    d.g[j] = 1.0;
  }
}

// ---- the systems on the block -------------------------------------------------------------------
struct Context {
  const CircuitStart* c;
  const NlSystemTable* table;
  int part;
};
// Static storage, because system descriptions carry pointers to these entries beyond the function
// that makes them. The pressure system shares the entry of part 0.
Context gContexts[kMaxN + 1][kMaxN][3];

const StartTexts& textsOf(const CircuitStart& c) { return gTables[c.N].texts[c.k - 1]; }
const Context& contextOf(const CircuitStart& c, int part) { return gContexts[c.N][c.k - 1][part]; }

void pressureResidual(const NlArgs& a, double* f, void* user) {
  const Context& x = *(const Context*)user;
  circuitStartResidual(a, *x.c, f);
}
void pressureJacobian(const NlArgs& a, double* J, void* user) {
  const Context& x = *(const Context*)user;
  circuitStartJacobian(a, *x.c, J);
}
void pressureStarts(const NlArgs& a, void* user) {
  const CircuitStart& c = *((const Context*)user)->c;
  // Runs over the full order and leaves an unknown without a start parameter untouched.
  for (int i = 0; i < n8; ++i)
    if (c.startParameter[i] >= 0) a.W[c.fullW[i]] = a.W[c.startParameter[i]];
}
int pressureSimplified(const NlArgs& a, void* user) { return circuitStartSimplified(a, *((const Context*)user)->c); }

void linearFill(const NlArgs& a, double* A, double* b, void* user) {
  const Context& x = *(const Context*)user;
  const CircuitStart& c = *x.c;
  // Linear mode makes every equation affine in the unknowns, r(x) = A x + r(0). One evaluation at
  // x = 0 thus gives both parts: the gradients are A and the negated values are the right-hand
  // side of A x = b.
  const Eval e{a, c, circuitTexts(c.k), textsOf(c), LawMode::Linear, A != nullptr};
  Quantities q;
  const double zero[n8] = {};
  seed(a, c.lin, c.linW, zero, q);
  Dv r[n8];
  network(e, q, r);
  for (int i = 0; i < n8; ++i) b[i] = -r[i].v;
  // A is filled only on request and column by column: row 2 of column 3 lands in A[2 + 8 * 3] =
  // A[26].
  if (A)
    for (int j = 0; j < n8; ++j)
      for (int i = 0; i < n8; ++i) A[i + n8 * j] = r[i].g[j];
}
void linearPreset(const NlArgs& a, double* x0, void* user) {
  const CircuitStart& c = *((const Context*)user)->c;
  // The same start values as in the nonlinear system, arranged in the linear order.
  for (int j = 0; j < n8; ++j) {
    const Hq q = c.lin[j];
    x0[j] = q == Hq::RadiatorPortBP     ? 300000.0
            : q == Hq::SplitRes1PortBP  ? a.W[c.P + kSplitStart]
            : q == Hq::SplitARes1PortBP ? a.W[c.P + kSplitAStart]
                                        : 0.0;
  }
}

// Splitter systems: part 0 split_b.res2 of k (the top circuit reads the
// loop flow), part 1 split_a.res1 of k+1.
struct SplitterTerms {
  double m;  // the known flow term of the residual
  int turb;
  const char *call, *der;
};
SplitterTerms splitterTerms(const NlArgs& a, const CircuitStart& c, const StartTexts& t, int part) {
  // Part 1 belongs to circuit k + 1 but reads the flow stored in circuit k, so chainFlow has to
  // run for k first.
  if (part == 1) return SplitterTerms{a.W[c.h->w[(int)Hq::SplitBRes2MFlow]], c.turbA1, t.a1Call.s, t.a1Der.s};
  const bool top = c.form == CircuitForm::Top || c.form == CircuitForm::Single;
  const double m = top ? a.X[c.h->xPump] : a.W[c.h->w[(int)Hq::SplitBRes2MFlow]];
  return SplitterTerms{m, c.turbB2, t.b2Call.s, t.b2Der.s};
}

void splitterResidual(const NlArgs& a, double* f, void* user) {
  const Context& x = *(const Context*)user;
  const CircuitStart& c = *x.c;
  const SplitterTerms s = splitterTerms(a, c, textsOf(c), x.part);
  const bool top = x.part == 0 && (c.form == CircuitForm::Top || c.form == CircuitForm::Single);
  const double dp = a.W[x.part == 0 ? c.dpB2 : c.dpA1];
  const double k = a.W[s.turb + 5], turb = a.W[s.turb], nominal = a.W[s.turb + 2];
  const double actual = bsDp(a.sd, s.call, dp, k, turb);
  // split_b.res2 below the top carries exactly m, so its flow is subtracted. At the top, and for
  // split_a.res1 above, the flow runs against m and is added. The Jacobian and the simplified
  // solution repeat this case distinction and must change with it.
  if (x.part == 0 && !top) {
    f[0] = s.m - nlHomotopy(a.did, actual, (0.01 * nominal) * dp);
  } else {
    f[0] = s.m + nlHomotopy(a.did, actual, nominal * 0.01 * dp);
  }
}
void splitterJacobian(const NlArgs& a, double* J, void* user) {
  const Context& x = *(const Context*)user;
  const CircuitStart& c = *x.c;
  const SplitterTerms s = splitterTerms(a, c, textsOf(c), x.part);
  const bool top = x.part == 0 && (c.form == CircuitForm::Top || c.form == CircuitForm::Single);
  const double dp = a.W[x.part == 0 ? c.dpB2 : c.dpA1];
  const double k = a.W[s.turb + 5], turb = a.W[s.turb], nominal = a.W[s.turb + 2];
  const double d = nlHomotopy(a.did, bsDpDer(a.sd, s.der, dp, k, turb), 0.01 * nominal);
  J[0] = x.part == 0 && !top ? -d : d;
}
int splitterSimplifiedOf(const NlArgs& a, void* user) {
  const Context& x = *(const Context*)user;
  return splitterStartSimplified(a, *x.c, x.part);
}

const double kZero[1] = {0.0};
const double kNominal100[1] = {100.0};

// ---- start-up terms ------------------------------------------------------------------------------
void zoneAirTemperature(Block& b, const CircuitStart& c) {
  // Inverts the enthalpy formula. For h = 45300.945 and X1 = 0.01, cp is 1014.54 and n is
  // 45300.945 - 25010.145 = 20290.8, which gives 20 degC or 293.15 K. It needs the enthalpy and
  // vapour fraction of the zone air steps.
  double* W = b.W;
  const CircuitTexts& t = circuitTexts(c.k);
  const double X1 = W[c.zone + 1];
  const double h = W[c.zone + 20];
  const double cp = (1 - X1) * 1006 + X1 * 1860;
  const double n = h - X1 * 2501014.5;
  W[c.zone] = guardedDiv(n, cp, t.tNum.s, t.tDen.s) + 273.15;
}

void controllerOutput(Block& b, const CircuitStart& c) {
  double* W = b.W;
  const CircuitTexts& t = circuitTexts(c.k);
  const double* p = W + c.P;
  double* y = W + c.y;
  const double s = b.DP[c.h->setPointDp];
  const double T = W[c.zone];
  // Set point and measured air temperature enter with separate factors, once for the proportional
  // path here and once for the derivative path in y[10].
  y[2] = p[0] * s + T * p[1];
  y[3] = y[2] * b.DP[c.h->gainDp];
  y[10] = p[20] * s + T * p[21];
  // The derivative term is the distance of its input from the state D.x, scaled by kDk / kDT. With
  // the zero flag set, the division is not made at all. At this point D.x must already hold its
  // start value.
  y[4] = p[kDZero] != 0.0 ? 0.0 : guardedDiv((y[10] - b.X[c.dx]) * p[kDk], p[kDT], t.dNum.s, t.dDen.s);
  y[5] = y[4] + y[3];
  y[9] = y[5] * p[kGain];
  const double v = y[9];
  // Limits the output to its range, with the upper limit tested first: for limits 0 and 1, a value
  // of 1.3 becomes 1 and -0.2 becomes 0.
  y[0] = v > p[kUMax] ? p[kUMax] : (p[kUMin] > v ? p[kUMin] : v);
}

void controlValve(Block& b, const CircuitStart& c) {
  double* W = b.W;
  const CircuitTexts& t = circuitTexts(c.k);
  const double* p = W + c.P;
  double* y = W + c.y;
  const double l = p[kValve1L];
  // The linear characteristic starts at the leakage l when closed and reaches 1 when open: with l
  // = 0.0001 and y[0] = 0.5 it is 0.50005. At the start of the homotopy it replaces the
  // equal-percentage curve.
  const double simplified = (1 - l) * y[0] + l;
  enterLibraryCall(b.sd, t.equalPercentage.s);
  const double actual =
      Buildings_Fluid_Actuators_BaseClasses_equalPercentage(b.sd, y[0], p[kValve1R], l, p[kValve1Delta0]);
  leaveLibraryCall(b.sd);
  const double H = nlHomotopy(b.did, actual, simplified);
  // Keeps the opening at a tenth of the leakage or above, so the conductance cannot fall to zero
  // and make the pressure system singular.
  y[107] = 0.1 * l > H ? 0.1 * l : H;
  y[108] = y[107] * p[kValve1Kv];
  y[109] = valveConductance(p[kValve1KFixed], y[108], t, 0);
}

void bypassValve(Block& b, const CircuitStart& c) {
  double* W = b.W;
  const CircuitTexts& t = circuitTexts(c.k);
  const double* p = W + c.P;
  double* y = W + c.y;
  // The second way opens as the first closes, so this must follow controllerOutput. Its
  // characteristic is linear already and needs no homotopy: y[0] = 0.3 with l3 = 0.0001 gives 0.7
  // * 0.9999 + 0.0001 = 0.70003.
  y[111] = 1 - y[0];
  const double l3 = p[kValve3L];
  const double phi = (1 - l3) * y[111] + l3;
  y[112] = 0.1 * l3 > phi ? 0.1 * l3 : phi;
  y[113] = y[112] * p[kValve3Kv];
  y[114] = valveConductance(p[kValve3KFixed], y[113], t, 1);
}

void chainFlow(Block& b, const CircuitStart& c) {
  const Layout& L = b.L();
  // Needs the solved pressure system of circuit k + 1. If the top circuit has a loop flow of 0.4
  // and a valve flow of 0.1, its SplitARes3MFlow is -0.3 and the circuit below gets -0.3 - 0.1 =
  // -0.4.
  b.W[c.h->w[(int)Hq::SplitBRes2MFlow]] =
      b.W[L.hydraulicW(c.k + 1, Hq::SplitARes3MFlow)] - b.W[L.hydraulicW(c.k + 1, Hq::ValveRes1MFlow)];
}

void chainPressure(Block& b, const CircuitStart& c) {
  double* W = b.W;
  const CircuitHydraulics& h = *c.h;
  // Carries the pressure down from the upper circuit: its port pressure plus the drop gives the
  // chain pressure, and this circuit's split_b.res2 drop leads on to the volume. The splitter
  // systems must be solved before.
  W[h.w[(int)Hq::ChainPressure]] = W[h.upperRes1Dp] + W[h.upperPortBP];
  W[h.w[(int)Hq::SplitBVolP]] = W[h.w[(int)Hq::ChainPressure]] - W[c.dpB2];
}

void supplySide(Block& b, const CircuitStart& c) {
  double* W = b.W;
  const CircuitHydraulics& h = *c.h;
  const CircuitTexts& t = circuitTexts(c.k);
  // Replaces chainFlow and chainPressure for the circuit at the head of the chain. Starting at the
  // fixed pressure, it adds the drops of preDro and pipe_b and ends at the split_b volume, which
  // network uses as its known pressure.
  const double mb = b.X[h.xPump];
  const int pb = h.pipeBTurb;
  if (W[pb + 6] != 0.0) {
    const double simplified = guardedDiv(W[pb + 3] * mb, W[pb + 2], "pipe_b.res.dp_nominal_pos*boiler.port_a.m_flow",
                                         "pipe_b.res.m_flow_nominal_pos");
    const double actual = bsM(b.sd, t.pipeBCall.s, mb, W[pb + 5], W[pb]);
    W[h.pipeBDp] = nlHomotopy(b.did, actual, simplified);
  } else {
    W[h.pipeBDp] = 0.0;
  }
  const int bo = h.preDroTurb;
  // The simplified drop is 10 at nominal flow.
  const double simplified =
      guardedDiv(10 * mb, W[bo + 2], "10*boiler.port_a.m_flow", "boiler.preDro.m_flow_nominal_pos");
  const double actual = bM(b.sd, t.preDroCall.s, mb, W[bo + 5], W[bo]);
  W[h.preDroDp] = nlHomotopy(b.did, actual, simplified);
  W[h.boilerInlet] = W[h.preDroDp] + b.DP[h.fixedPressureDp];
  W[h.pipeBUpstream] = W[h.boilerInlet] + W[h.pipeBDp];
  // dpB2 comes from step B. At the top it is negative for a positive loop flow, so the volume
  // pressure lies above the upstream one: by 100 at nominal flow under the linear law.
  W[h.w[(int)Hq::SplitBVolP]] = W[h.pipeBUpstream] - W[c.dpB2];
}

// Air start states and medium checks of zones 3 and 1, with the derivative
// state and the first radiator volume's energy of circuit 1.
void zoneAirHead(Block& b) {
  const Layout& L = b.L();
  // Completes what zoneAirOrder leaves out. Zone 3 already has its vapour fraction and mass, so
  // only the temperature step is due.
  if (L.N >= 3) zoneAirStep(b, 3, ZoneAirStep::Temperature);
  double* x = b.X + L.circuitX(1);
  // The two states that circuitSectionStates skips for circuit 1; controllerOutput reads the first
  // one soon after.
  x[1] = b.W[L.circuitPidDxW(1)];
  const double T0 = b.W[L.circuitRadiatorTW(1, 1)];
  x[2] = waterStartEnergy(b.W[L.circuitRadiatorVW(1, 1)], T0) + (T0 - 273.15) * b.W[L.circuitRadiatorCSenW(1, 1)];
  // Zone 1 splits its temperature step: the start temperature is set and checked before the vapour
  // fraction, and the energy follows last, because it needs both.
  zoneAirStep(b, 1, ZoneAirStep::TemperatureStart);
  zoneAirStep(b, 1, ZoneAirStep::VapourFraction);
  zoneAirStep(b, 1, ZoneAirStep::Energy);
}

// Time terms of the weather-data reader (convertTime).
void weatherTime(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  const double t = W[L.plantTvEntryW(98)];
  // With the flag set, time is counted from the last event and shifted by an offset: t = 100, an
  // event at 80 and an offset of 10 give 30. Otherwise t is used as it is.
  const double tw = W[L.plantConstEntryW(798)] != 0.0 ? t - W[L.weatherEventTimeW(0)] + W[L.plantConstEntryW(797)] : t;
  W[L.plantTvEntryW(99)] = tw;
  weatherDataAbscissa(b);
}

}  // namespace

void weatherDataAbscissa(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  // Entry 99 must hold the current converted time; weatherTime writes it just before its call.
  W[L.plantTvEntryW(107)] = 1800 * b.DP[L.plantDpEntry(99)] + W[L.plantTvEntryW(99)] * b.DP[L.plantDpEntry(100)];
  // Division by 3600, written as a factor: 7200 becomes 2.
  W[L.plantTvEntryW(101)] = W[L.plantTvEntryW(107)] * 0.0002777777777777778;
}

const CircuitStart& circuitStart(const Layout& L, int k) {
  const int N = L.N;
  // Builds all N circuits at the first request for this N, exactly once even with several threads.
  // textsOf and contextOf read the tables without this guard, which works because every
  // CircuitStart they are given comes from here. k runs from 1 to N, and N may be 10 at most.
  std::call_once(gOnce[N], [&] {
    Table& T = gTables[N];
    for (int j = 1; j <= N; ++j) {
      T.circuit[j - 1] = build(L, j, T.texts[j - 1], T.fullNames[j - 1], T.linNames[j - 1]);
      T.splitterNames[j - 1][0] = T.texts[j - 1].b2Name.s;
      T.splitterNames[j - 1][1] = T.texts[j - 1].a1Name.s;
      for (int part = 0; part < 3; ++part) gContexts[N][j - 1][part] = Context{&T.circuit[j - 1], &nlSystems(L), part};
    }
  });
  return gTables[N].circuit[k - 1];
}

void circuitStartResidual(const NlArgs& a, const CircuitStart& c, double* f) {
  // No slopes are asked for, which spares the derivative calls of the library laws.
  const Eval e{a, c, circuitTexts(c.k), textsOf(c), LawMode::Full, false};
  Quantities q;
  seed(a, c.full, c.fullW, nullptr, q);
  Dv r[n8];
  network(e, q, r);
  // An evaluation also updates the dependent quantities in W, so after a solve they belong to the
  // last point evaluated.
  writeComputed(a, c, q);
  for (int i = 0; i < n8; ++i) f[i] = r[i].v;
}

void circuitStartJacobian(const NlArgs& a, const CircuitStart& c, double* J) {
  const Eval e{a, c, circuitTexts(c.k), textsOf(c), LawMode::Full, true};
  Quantities q;
  seed(a, c.full, c.fullW, nullptr, q);
  Dv r[n8];
  network(e, q, r);
  writeComputed(a, c, q);
  // Column j belongs to unknown full[j], and entries are stored column by column.
  for (int j = 0; j < n8; ++j)
    for (int i = 0; i < n8; ++i) J[i + n8 * j] = r[i].g[j];
}

void circuitStartLinearSystem(const NlArgs& a, const CircuitStart& c, double* A, double* b) {
  linearFill(a, A, b, (void*)&contextOf(c, 0));
}

NlDescription circuitStartSystem(const Layout& L, const CircuitStart& c) {
  NlDescription d{};
  d.table = &nlSystems(L);
  d.index = c.systemP;
  d.names = c.fullNames;
  d.nominals = c.nominal;
  d.w = c.fullW;
  d.start = c.start;
  // The start values in start apply first in meaning only; the parameters named in startParameter
  // come from this callback.
  d.startExpressions = pressureStarts;
  d.residual = pressureResidual;
  d.jacobian = pressureJacobian;
  d.simplified = pressureSimplified;
  d.user = (void*)&contextOf(c, 0);
  return d;
}

int circuitStartSimplified(const NlArgs& a, const CircuitStart& c) {
  const NlLinearDescription d{contextOf(c, 0).table,  c.k, c.linear, c.linName, c.linNames, linearFill, linearPreset,
                              (void*)&contextOf(c, 0)};
  double y[n8];
  const int error = nlSolveSimplifiedLinear(a, d, y);
  if (error != 0) {
    *a.ierr = error;
    return 2;
  }
  // The solution comes in the linear order, so it must be stored through linW; fullW would assign
  // the values to the wrong unknowns.
  for (int j = 0; j < n8; ++j) a.W[c.linW[j]] = y[j];
  // Evaluates the network once more at the solution, just to fill in the dependent quantities. The
  // rows r are not used.
  const Eval e{a, c, circuitTexts(c.k), textsOf(c), LawMode::Linear, false};
  Quantities q;
  seed(a, c.lin, c.linW, nullptr, q);
  Dv r[n8];
  network(e, q, r);
  writeComputed(a, c, q);
  if (c.form == CircuitForm::Single) a.W[c.h->w[(int)Hq::SplitRes2MFlow]] = -a.W[c.h->w[(int)Hq::ValveRes1MFlow]];
  return 0;
}

NlDescription splitterStartSystem(const Layout& L, const CircuitStart& c, int part) {
  NlDescription d{};
  d.table = &nlSystems(L);
  d.index = part == 0 ? c.systemB : c.systemA;
  // A system of size one: names, positions and starts are pointers to single elements. Part 1 is
  // valid only for a circuit with a neighbour above.
  d.names = &gTables[c.N].splitterNames[c.k - 1][part];
  d.nominals = kNominal100;
  d.w = part == 0 ? &c.dpB2 : &c.dpA1;
  d.start = kZero;
  d.residual = splitterResidual;
  d.jacobian = splitterJacobian;
  d.simplified = splitterSimplifiedOf;
  d.user = (void*)&contextOf(c, part);
  return d;
}

int splitterStartSimplified(const NlArgs& a, const CircuitStart& c, int part) {
  const StartTexts& t = textsOf(c);
  const SplitterTerms s = splitterTerms(a, c, t, part);
  const double nominal = a.W[s.turb + 2];
  double& dp = a.W[part == 0 ? c.dpB2 : c.dpA1];
  // Each case solves its residual for dp in closed form. Below the top, m = -0.4 and a nominal
  // flow of 0.2 give 0.4 / -0.002 = -200, and the residual -0.4 - 0.002 * (-200) is zero.
  if (part == 1) {
    solveAlwaysSingular(dp, 0.0, -s.m, 0.01 * nominal, t.a1Name.s, t.a1Num.s, t.a1Den.s);
  } else if (c.form == CircuitForm::Top || c.form == CircuitForm::Single) {
    solveAlwaysSingular(dp, 0.0, -s.m, 0.01 * nominal, t.b2Name.s, t.topNum.s, t.topDen.s);
  } else {
    solveAlwaysSingular(dp, 0.0, -s.m, (-0.01) * nominal, t.b2Name.s, t.b2Num.s, t.b2Den.s);
  }
  return 0;
}

// ---- the sequence ------------------------------------------------------------------------------
std::vector<HydraulicEntry> hydraulicSequence(const Layout& L) {
  // The head computes zones 1 and 3 early, whatever their place in the chain, and belongs to the
  // top circuit. After it the circuits follow from the top down, since M and Q of one circuit read
  // the solution of the circuit above.
  const int N = L.N;
  std::vector<HydraulicEntry> v;
  auto add = [&](HydraulicStep s, int k, int owner) { v.push_back(HydraulicEntry{s, k, owner}); };
  using S = HydraulicStep;
  add(S::ZoneAirHead, 0, N);
  add(S::Z, 1, N);
  if (N >= 3) {
    add(S::Z, 3, N);
    add(S::D, 3, N);
  }
  add(S::Weather, 0, N);
  add(S::D, 1, N);
  add(S::V, 1, N);
  if (N == 1) {
    // A single circuit has no neighbour, so the chain steps M, A and Q are missing; its Z, D and V
    // already ran in the head.
    for (S s : {S::B, S::S, S::G, S::P}) add(s, 1, 1);
    return v;
  }
  // With three circuits the head has done Z and D of the top circuit, so they are not repeated.
  if (N != 3) {
    add(S::Z, N, N);
    add(S::D, N, N);
  }
  for (S s : {S::V, S::B, S::S, S::G, S::P}) add(s, N, N);
  for (int k = N - 1; k >= 1; --k) {
    add(S::M, k, k);
    if (k != 1 && k != 3) {
      add(S::Z, k, k);
      add(S::D, k, k);
    }
    if (k != 1) add(S::V, k, k);
    // Within a circuit, the flow from M feeds B and A, Q turns their drops into the volume
    // pressure, and G sets the second valve way. P comes last because it takes all of these as
    // known.
    for (S s : {S::B, S::A, S::Q, S::G, S::P}) add(s, k, k);
  }
  return v;
}

int hydraulicStep(Block& b, const HydraulicEntry& e) {
  const Layout& L = b.L();
  const NlArgs a = nlArgs(b);
  // The steps without a circuit carry k = 0 and must be handled before circuitStart, which would
  // index its table at -1.
  switch (e.step) {
    case HydraulicStep::ZoneAirHead:
      zoneAirHead(b);
      return 0;
    case HydraulicStep::Weather:
      weatherTime(b);
      return 0;
    default:
      break;
  }
  const CircuitStart& c = circuitStart(L, e.k);
  switch (e.step) {
    case HydraulicStep::Z:
      zoneAirTemperature(b, c);
      return 0;
    case HydraulicStep::D:
      controllerOutput(b, c);
      return 0;
    case HydraulicStep::V:
      controlValve(b, c);
      return 0;
    case HydraulicStep::M:
      chainFlow(b, c);
      return 0;
    case HydraulicStep::B:
      return nlSolveInitialization(a, splitterStartSystem(L, c, 0));
    case HydraulicStep::A:
      return nlSolveInitialization(a, splitterStartSystem(L, c, 1));
    case HydraulicStep::Q:
      chainPressure(b, c);
      return 0;
    case HydraulicStep::S:
      supplySide(b, c);
      return 0;
    case HydraulicStep::G:
      bypassValve(b, c);
      return 0;
    case HydraulicStep::P: {
      const NlDescription d = circuitStartSystem(L, c);
      const int r = nlSolveInitialization(a, d);
      if (r != 0) return r;
      // The Single form does not get this flow from the residual. circuitStartSimplified writes it
      // on its own, so only a solve with a nonzero homotopy parameter needs it here.
      if (c.form == CircuitForm::Single && b.did->homotopyLambda != 0.0)
        b.W[c.h->w[(int)Hq::SplitRes2MFlow]] = -b.W[c.h->w[(int)Hq::ValveRes1MFlow]];
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace korvel
