// Radiator of a circuit: five water volumes in series giving heat to the
// zone air and, by radiation, to the zone's surfaces.
#include <math.h>

#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "functions/library_functions.h"
#include "nonlinear/nonlinear_block.h"
#include "parameters/envelope_text.h"
#include "sequence/orders.h"

namespace korvel {

// Turns the five internal energies in X into water temperatures and enthalpies, then into heat
// flows, and finally into energy derivatives in F. radiatorUnit resolves the indices; the other
// functions pass results to each other through W and two scratch flags, so the order of calls
// matters. radiatorTemperature comes first for all volumes, then the radiant flows and
// radiatorFlowFlags, then radiatorVolumeBalance, with radiatorConvectiveOutput after the last
// convective flow. Heat counts as positive into the water, so a warm radiator has negative Qcon
// and Qrad, and the zone receives their negated sums.
RadiatorUnit radiatorUnit(const Layout& L, int k, int flagScratch, const int* remembered) {
  RadiatorUnit u{};
  const int B = L.radiatorB(k);
  u.k = k;
  u.x = L.radiatorX(k);
  u.massFlow = B - 14;
  u.pressure = B - 11;
  u.fraRadDp = L.radiatorFraRadDp(k);
  u.nDp = u.fraRadDp + 1;
  u.UAEle = L.radiatorUAEleW(k);
  for (int i = 1; i <= 5; ++i) {
    const int j = 10 * (i - 1);
    u.mass[i - 1] = L.circuitMassW(k, i - 1);
    // The end volumes break the stride of ten: volume 4 has its temperature at B + 30 but volume 5
    // at B + 39, and both end enthalpies lie below B because they belong to the ports.
    u.T[i - 1] = i == 1 ? B : i == 5 ? B + 39 : B + j;
    u.h[i - 1] = i == 1 ? B - 12 : i == 5 ? B - 10 : B + j - 4;
    u.volT[i - 1] = i == 1 ? B - 3 : i == 5 ? B + 36 : B + j - 3;
    u.Q[i - 1] = i == 1 ? B - 1 : i == 5 ? B + 38 : B + j - 1;
    u.H[i - 1] = i == 1 ? B + 3 : i == 5 ? B + 42 : B + j + 3;
    // Without a list the slot is -1, which suits the StartPoint policy alone, since
    // radiatorTemperature indexes the last values with it otherwise.
    u.remembered[i - 1] = remembered ? remembered[i - 1] : -1;
    // The ends have no preset because the start point solves them for enthalpy in
    // endVolumeEnthalpy instead.
    u.preset[i - 1] = i == 1 || i == 5 ? -1 : u.mass[i - 1] - 15;
  }
  u.dTRad = L.radiatorDTRadW(k, 1);
  u.dTCon = L.radiatorDTConW(k, 1);
  u.Qcon = B + 65;
  u.Qrad = B + 70;
  u.airT = L.zoneAirTemperatureW(k);
  u.radiantT = L.radiatorRadiantTemperatureW(k);
  u.convectiveFlow = L.zoneRadiatorConvectiveW(k);
  u.radiantFlow = L.radiatorRadiantFlowW(k);
  u.valveH = L.valveOutflowEnthalpyW(k);
  u.pipeH = L.pipeOutflowEnthalpyW(k);
  u.flagScratch = flagScratch;
  return u;
}

namespace {

void volumePath(int k, int i, UnitText& t) { t.add("Radiators[").add(k).add("].radiator.vol[").add(i).add("]"); }

// vol[i].dynBal.<field>
void dynBalPath(int k, int i, UnitText& t, const char* field) {
  volumePath(k, i, t);
  t.add(".dynBal.").add(field);
}

// (if vol[i].dynBal.computeCSen then <factor>vol[i].dynBal.CSen else 0.0)
void sensibleTerm(int k, int i, UnitText& t, const char* factor) {
  t.add("(if ");
  dynBalPath(k, i, t, "computeCSen");
  t.add(" then ").add(factor);
  dynBalPath(k, i, t, "CSen");
  t.add(" else 0.0)");
}

// Call texts of regNonZeroPower(<port>.T-vol[i].T, n-1, 0.05): radiator k,
// volume i, convective (0) or radiant (1) port; formatted once.
struct LawTexts {
  char text[kMaxFloors][5][2][kTextLimit + 1];
};

void formatLawTexts(LawTexts& t) {
  for (int k = 1; k <= kMaxFloors; ++k)
    for (int i = 1; i <= 5; ++i)
      for (int radiant = 0; radiant <= 1; ++radiant) {
        UnitText u;
        u.add("BuildingSystems.Utilities.Math.Functions.regNonZeroPower(Radiators[").add(k);
        u.add(radiant ? "].radiator.heatPortRad.T-" : "].radiator.heatPortCon.T-");
        volumePath(k, i, u);
        u.add(".T, Radiators[").add(k).add("].radiator.n-1, 0.05)");
        u.cut(t.text[k - 1][i - 1][radiant]);
      }
}

// (asked at every law call: a guarded static, no once-call per lookup)
const LawTexts& lawTexts() {
  static LawTexts t;
  // The comma expression fills t while the flag is being initialised, so the language's guard for
  // local statics runs the formatting once, before the first lookup returns.
  static const bool formatted = (formatLawTexts(t), true);
  (void)formatted;
  return t;
}

// The text is registered before the call and released after it, so a message raised inside the
// library function can name this volume and port.
double releaseLaw(StackData* sd, int k, int i, bool radiant, double dT, double e) {
  enterLibraryCall(sd, lawTexts().text[k - 1][i - 1][radiant ? 1 : 0]);
  const double r = BuildingSystems_Utilities_Math_Functions_regNonZeroPower(sd, dT, e, 0.05);
  leaveLibraryCall(sd);
  return r;
}

// |dT_nominal[i]|^(n-1) of the linear law.
double nominalPower(const RadiatorUnit& u, int i, bool radiant, const DynamicsArrays& a) {
  const double base = fabs(a.W[(radiant ? u.dTRad : u.dTCon) + i - 1]);
  const double e = a.DP[u.nDp] - 1;
  // Zero to a zero or negative exponent is the one case that needs guardedPow; the texts are built
  // just for it, which keeps the usual path free of formatting.
  if (base != 0.0 || e > 0.0) return pow(base, e);
  UnitText bt, et;
  bt.add("abs(Radiators[").add(u.k).add(radiant ? "].radiator.dTRad_nominal[" : "].radiator.dTCon_nominal[");
  bt.add(i).add("])");
  et.add("Radiators[").add(u.k).add("].radiator.n-1");
  char c1[kTextLimit + 1], c2[kTextLimit + 1];
  return guardedPow(base, e, bt.cut(c1), et.cut(c2));
}

// The end volumes at the start point: U = h*(m + CSen/4184) solved for the
// port enthalpy; answers the medium temperature.
double endVolumeEnthalpy(const RadiatorUnit& u, int i, DynamicsArrays& a) {
  double* W = a.W;
  const double m = W[u.mass[i - 1]];
  const double CSen = W[u.mass[i - 1] + 4];
  const bool computeCSen = W[u.mass[i - 1] + 7] != 0.0;
  // Dropping the sensible part through C keeps one formula for both cases. The two 273.15 terms of
  // the numerator cancel apart from rounding, so h is in effect U / (m + C/4184): m = 2, C = 0 and
  // U = 167360 give h = 83680 and a temperature of 293.15.
  const double C = computeCSen ? CSen : 0.0;
  const double U = a.X[u.x + i - 1];
  const double den = -0.0002390057361376673 * C - m;
  const double num = 273.15 * C - U + (computeCSen ? -273.15 * CSen : 0.0);
  double& h = W[u.h[i - 1]];
  // The seed stays in place as the enthalpy if the denominator is zero and SolveScalarError
  // returns; the old temperature is then handed back.
  h = 83680.0;
  if (den == 0.0) {
    const int k = u.k;
    UnitText name, nt, dt;
    name.add("Radiators[").add(k).add(i == 1 ? "].radiator.port_a.h_outflow" : "].radiator.port_b.h_outflow");
    nt.add("273.15*");
    sensibleTerm(k, i, nt, "");
    nt.add("-");
    dynBalPath(k, i, nt, "U");
    nt.add("+");
    sensibleTerm(k, i, nt, "(-273.15)*");
    dt.add("(-0.0002390057361376673)*");
    sensibleTerm(k, i, dt, "");
    dt.add("-");
    dynBalPath(k, i, dt, "m");
    char c1[kTextLimit + 1], c2[kTextLimit + 1], c3[kTextLimit + 1];
    SolveScalarError(name.cut(c1), nt.cut(c2), dt.cut(c3), 3, num, den);
    return W[u.T[i - 1]];
  }
  h = num / den;
  return (-1142859.5999999999 - h) * -0.0002390057361376673;
}

// The medium's range checks on volume i's temperature, then the volume
// temperature from the port enthalpy.
void checkMedium(const Block& b, const RadiatorUnit& u, int i, DynamicsArrays& a) {
  double* W = a.W;
  const double T = W[u.T[i - 1]];
  // The comparisons are negated so that a NaN also enters the branch. The path text is built there
  // alone, as the three checks need it just for their messages.
  if (!(T >= 272.15) || !(T <= 403.15) || !(W[u.pressure] >= 0.0)) {
    UnitText medium;
    dynBalPath(u.k, i, medium, "medium");
    char path[kTextLimit + 1];
    medium.cut(path);
    checkWaterMinimumTemperature(b, path, T);
    checkWaterMaximumTemperature(b, path, T);
    checkWaterPressure(b, path, W[u.pressure], T);
  }
  // Taken from the enthalpy and not copied from T, so the heat laws see the value that belongs to
  // h, which may differ from T in the last bits.
  W[u.volT[i - 1]] = 0.0002390057361376673 * W[u.h[i - 1]] + 273.15;
}

}  // namespace

void radiatorTemperature(const Block& b, const RadiatorUnit& u, int i, DynamicsArrays& a, RadiatorPolicy policy) {
  double* W = a.W;
  const int k = u.k;
  double& T = W[u.T[i - 1]];
  // At the start point the ends go through the port enthalpy, while volumes 2 to 4 use the
  // temperature solve below with their preset as seed.
  if (policy == RadiatorPolicy::StartPoint && (i == 1 || i == 5)) {
    T = endVolumeEnthalpy(u, i, a);
    checkMedium(b, u, i, a);
    return;
  }
  const double m = W[u.mass[i - 1]];
  const double CSen = W[u.mass[i - 1] + 4];
  const bool computeCSen = W[u.mass[i - 1] + 7] != 0.0;
  const double U = a.X[u.x + i - 1];
  // Solves U = (4184*m + CSen)*(T - 273.15) for T, with both sides negated. For m = 1, no CSen and
  // U = 83680 this is -1226539.6 / -4184 = 293.15, and the enthalpy below becomes 83680 again.
  const double den = -4184.0 * m - (computeCSen ? CSen : 0.0);
  const double num = -(U - (computeCSen ? -273.15 * CSen : 0.0) + 1142859.5999999999 * m);
  // The seed survives only a zero denominator; in that case h and the volume temperature also keep
  // their former values, because the function returns before writing them.
  T = policy == RadiatorPolicy::StartPoint ? W[u.preset[i - 1]] : a.last[u.remembered[i - 1]];
  if (den == 0.0) {
    UnitText name, nt, dt;
    dynBalPath(k, i, name, "medium.T");
    nt.add(" -(");
    dynBalPath(k, i, nt, "U");
    nt.add("-");
    sensibleTerm(k, i, nt, "(-273.15)*");
    nt.add("+1142859.5999999999*");
    dynBalPath(k, i, nt, "m");
    nt.add(")");
    dt.add("(-4184.0)*");
    dynBalPath(k, i, dt, "m");
    dt.add("-");
    sensibleTerm(k, i, dt, "");
    char c1[kTextLimit + 1], c2[kTextLimit + 1], c3[kTextLimit + 1];
    SolveScalarError(name.cut(c1), nt.cut(c2), dt.cut(c3), 3, num, den);
    return;
  }
  T = num / den;
  W[u.h[i - 1]] = (T - 273.15) * 4184;
  checkMedium(b, u, i, a);
}

namespace {

// One heat law of volume i: c*dT*regNonZeroPower(dT, n-1, 0.05), its
// linear form |dT_nominal|^(n-1)*c*dT, or both blended by the homotopy.
double heatLaw(const RadiatorUnit& u, int i, bool radiant, double c, double dT, const DynamicsArrays& a, StackData* sd,
               HeatLaw law, InstanceData* did) {
  const double e = a.DP[u.nDp] - 1;
  if (law == HeatLaw::Actual) return c * dT * releaseLaw(sd, u.k, i, radiant, dT, e);
  const double p = nominalPower(u, i, radiant, a);
  if (law == HeatLaw::Simplified) return p * c * dT;
  did->homotopyAvailable = 1;
  const double actual = c * dT * releaseLaw(sd, u.k, i, radiant, dT, e);
  return nlHomotopy(did, actual, p * c * dT);
}

}  // namespace

void radiatorRadiantFlows(const RadiatorUnit& u, DynamicsArrays& a, StackData* sd, HeatLaw law, InstanceData* did) {
  double* W = a.W;
  const double c = a.DP[u.fraRadDp] * W[u.UAEle];
  const double Tr = W[u.radiantT];
  // Counting down makes volume 1's radiant port the last library call, which the memo overload
  // relies on when it restores the call text.
  for (int i = 5; i >= 1; --i) {
    const double dT = Tr - W[u.volT[i - 1]];
    W[u.Qrad + i - 1] = heatLaw(u, i, true, c, dT, a, sd, law, did);
  }
  const double* q = W + u.Qrad;
  W[u.radiantFlow] = -((((q[0] + q[1]) + q[2]) + q[3]) + q[4]);
}

void radiatorRadiantFlows(const RadiatorUnit& u, DynamicsArrays& a, StackData* sd, RadiantFlowMemo& m) {
  double* W = a.W;
  // The key has to hold whatever the law reads; an input added to the law but not here would let a
  // hit return outdated flows.
  const double in[9] = {a.DP[u.fraRadDp], W[u.UAEle],   W[u.radiantT], W[u.volT[0]], W[u.volT[1]],
                        W[u.volT[2]],     W[u.volT[3]], W[u.volT[4]],  a.DP[u.nDp]};
  if (const double* q = m.find(in)) {
    for (int i = 5; i >= 1; --i) W[u.Qrad + i - 1] = q[i - 1];
    W[u.radiantFlow] = q[5];
    // the call texts as the last law call leaves them
    enterLibraryCall(sd, lawTexts().text[u.k - 1][0][1]);
    leaveLibraryCall(sd);
    return;
  }
  radiatorRadiantFlows(u, a, sd);
  const double* q = W + u.Qrad;
  const double out[6] = {q[0], q[1], q[2], q[3], q[4], W[u.radiantFlow]};
  m.keep(in, out);
}

// At zero flow both flags are set, which is harmless because both enthalpy flows are then
// multiplied by zero. The flags must be current before radiatorVolumeBalance reads them.
void radiatorFlowFlags(const RadiatorUnit& u, const DynamicsArrays& a, double* scratch) {
  const double m = a.W[u.massFlow];
  scratch[u.flagScratch] = m >= 0.0 ? 1.0 : 0.0;
  scratch[u.flagScratch + 1] = m <= 0.0 ? 1.0 : 0.0;
}

void radiatorVolumeBalance(const RadiatorUnit& u, int i, DynamicsArrays& a, const double* scratch, StackData* sd) {
  double* W = a.W;
  const double m = W[u.massFlow];
  const bool pos = scratch[u.flagScratch] != 0.0;
  const bool neg = scratch[u.flagScratch + 1] != 0.0;
  const double h = W[u.h[i - 1]];
  // Upwind choice: an inflow carries the neighbour's enthalpy, an outflow the volume's own. With m
  // = 0.1, up = 250000 and h = 210000 the flows are 25000 and -21000, leaving 4000 for the
  // balance. The neighbours' enthalpies must therefore be solved already; the valve and the pipe
  // stand in at the two ends.
  const double up = i == 1 ? W[u.valveH] : W[u.h[i - 2]];
  const double down = i == 5 ? W[u.pipeH] : W[u.h[i]];
  const int H = u.H[i - 1];
  W[H + 1] = m * (pos ? up : h);
  W[H + 2] = -m * (neg ? down : h);
  W[H] = W[H + 1] + W[H + 2];
  // the start point takes the start-up's convective flows
  if (a.point == EvaluationPoint::Derivative) radiatorConvectiveFlow(u, i, a, sd);
  // Qrad must come from an earlier radiatorRadiantFlows call, since nothing here computes it.
  W[u.Q[i - 1]] = W[u.Qcon + i - 1] + W[u.Qrad + i - 1];
  a.F[u.x + i - 1] = W[u.Q[i - 1]] + W[H];
}

// Takes the share of UAEle that radiation leaves over. The difference is air minus water, so a
// radiator warmer than the room yields a negative flow.
void radiatorConvectiveFlow(const RadiatorUnit& u, int i, DynamicsArrays& a, StackData* sd, HeatLaw law,
                            InstanceData* did) {
  double* W = a.W;
  const double dT = W[u.airT] - W[u.volT[i - 1]];
  W[u.Qcon + i - 1] = heatLaw(u, i, false, (1 - a.DP[u.fraRadDp]) * W[u.UAEle], dT, a, sd, law, did);
}

// Needs the convective flows of all five volumes, so it belongs after the last balance. The sum
// runs in a fixed left-to-right order, which keeps its rounding reproducible.
void radiatorConvectiveOutput(const RadiatorUnit& u, DynamicsArrays& a) {
  const double* q = a.W + u.Qcon;
  a.W[u.convectiveFlow] = -((((q[0] + q[1]) + q[2]) + q[3]) + q[4]);
}

}  // namespace korvel
