// The radiator circuit parameter unit: the preamble that all circuits and
// the plant share, then per circuit its nominal data, room controller,
// radiator, three-way valve, splitters and pipe.
#include <math.h>
#include <stdio.h>

#include "functions/library_functions.h"
#include "hydraulic_units.h"
#include "matrixop.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// Fills one radiator circuit's block of W from the parameters in DP, in the order the values
// depend on each other: nominal flow first, then controller, radiator, valve, splitters and pipe.
// The helpers get c, the circuit's base index in W, and add fixed offsets, so one step's result
// reaches a later step by its number alone. Intermediate values go to the circuit's part of
// scratch, where each step has its own slots. Circuit 1 also writes entries that the other
// circuits read, so it has to run first.
constexpr int kMaxCircuits = 10;

// Circuit numbers start at 1 and index these arrays directly, hence the extra slot; k must not
// exceed kMaxCircuits.
TextOnce gStateText[kMaxCircuits + 1];
TextOnce gCpText[kMaxCircuits + 1];
TextOnce gResText[kMaxCircuits + 1];
TextOnce gPipeText[kMaxCircuits + 1];

// Runs for circuit 1 only, but fills the return temperatures of all circuits and the system mass
// flow, which circuitParameters later reads for whichever k it is given.
void preamble(const Layout& L, const double* DP, double* W, double* scratch) {
  const int P = L.plantDp();
  for (int k = 1; k <= L.N; ++k) W[L.circuitReturnW(k)] = DP[P + 2] - DP[P + 1];
  double& s0 = scratch[L.circuitPreambleScratch()];
  s0 = inverseAt(DP[P + 1], {0, ""}, "dT_nominal");
  // The factor equals 1/4200, so DP[P] = 42000 with DP[P + 1] = 10 gives 0.1 / 4200 * 42000 = 1.
  W[L.plantConstW()] = (s0 * 0.0002380952380952381) * DP[P];
  W[L.systemMassFlowW()] = W[L.plantConstW()];
}

// Radiator element i = 1 .. 5 with base v.
void radiatorElement(double* W, int c, int v, const double* DP, int p, double* s, int i) {
  double* e = W + c + v;
  e[0] = DP[p + 16];
  e[1] = DP[p + 17];
  e[3] = W[c + 57];
  e[8] = W[c + 47];
  // Element i uses s[8 + 2i] and s[9 + 2i], so the five elements fill s[10] to s[19], between the
  // radiator's own values up to s[9] and the resistance at s[20].
  s[8 + 2 * i] = fabs(W[c + 47]);
  e[10] = s[8 + 2 * i] * 1e-4;
  // The five elements split W[c + 66] equally, a fifth each.
  e[12] = 0.2 * W[c + 66];
  e[17] = e[0];
  e[18] = e[1];
  e[25] = e[0];
  e[26] = e[1];
  e[28] = e[3];
  e[44] = e[12];
  e[45] = (((e[3] - 1.0) * e[51]) * e[46]) * e[12];
  s[9 + 2 * i] = fabs(e[3] - 1.0);
  // A difference of at most 1e-15 counts as rounding, so the flag stays 0 when e[3] is 1 in
  // effect.
  e[48] = s[9 + 2 * i] > 1e-15 ? 1.0 : 0.0;
  e[52] = (e[26] - 273.15) * 4184.0;
}

// Valve path with base b (res1 when first).
void valvePath(double* W, int c, int b, double f, double* absScratch, const double* DP, int p, bool first,
               const ComponentPath& path) {
  double* v = W + c + b;
  v[0] = f;
  *absScratch = fabs(v[0]);
  const double a = *absScratch;
  v[1] = a * 1e-4;
  // The second path scales the pressure drop by the square of DP[p + 54]: 6000 with 0.5 gives 6000
  // / 0.25 = 24000. The first path takes it unscaled.
  v[18] = first ? DP[p + 52] : divideAt(DP[p + 52], DP[p + 54] * DP[p + 54], path, "@.dpValve_nominal", "@.fraK^2");
  v[23] = W[c + (first ? 519 : 520)];
  v[7] = v[18] + v[23];
  v[17] = DP[p + 51];
  v[9] = DP[p + 51] * a;
  v[11] = a;
  v[12] = fabs(v[7]);
  v[21] = DP[p + 48];
  v[24] = DP[p + (first ? 55 : 56)];
  checkAt(v[24] > 0.0, path, first ? "@.res1.l > 0" : "@.res3.l > 0",
          "Valve leakage parameter l must be bigger than zero.");
  // A fixed pressure drop of zero means no fixed resistance in series; the coefficient is then 0,
  // and the division by its root is skipped.
  if (v[23] > 1e-15) {
    const double root = sqrtAt(v[23], path, first ? "@.res1.dpFixed_nominal" : "@.res3.dpFixed_nominal");
    v[25] = first ? divideAt(v[0], root, path, "@.res1.m_flow_nominal", "sqrt(@.res1.dpFixed_nominal)")
                  : divideAt(v[0], root, path, "@.res3.m_flow_nominal", "sqrt(@.res3.dpFixed_nominal)");
  } else {
    v[25] = 0.0;
  }
  if (!first) return;
  v[26] = DP[p + 57];
  const double t = inverseAt(DP[p + 57], path, "@.res1.R");
  // The leakage must lie strictly below 1/R: with R = 50 the limit is 0.02, so 0.0001 passes and
  // 0.02 itself fails. The negated test also rejects a NaN.
  if (!(t > v[24])) {
    char text[kTextLimit + 1];
    const char* message =
        joinTexts("Wrong parameters in valve model.\n  Rangeability R = ", valueText(v[26]), "\n",
                  "  Leakage flow l = ", valueText(v[24]), "\n", "  Must have l < 1/R = ",
                  valueText(inverseAt(DP[p + 57], path, "@.res1.R")));
    AssertModelicaF(0, pathText(path, "@.res1.l < 1/@.res1.R", text), message);
  }
  v[27] = DP[p + 58];
}

// Mixing volume with base b, parameters from q, nominal flow f, density W[c+d].
void mixingVolume(double* W, int c, int b, int q, double f, int d, double* s, const double* DP,
                  const ComponentPath& path) {
  double* m = W + c + b;
  m[0] = DP[q];
  m[1] = DP[q + 1];
  m[2] = DP[q + 2];
  m[8] = f;
  s[0] = fabs(f);
  m[10] = s[0] * 1e-4;
  m[26] = DP[q + 3];
  s[1] = inverseAt(W[c + d], path, "@.rho_default");
  // Volume from flow: nominal flow over density, times DP[q + 3]. A flow of 0.5 at density 1000
  // with DP[q + 3] = 10 gives 0.005. The signed flow is used here, not its magnitude.
  m[27] = (s[1] * m[8]) * m[26];
  m[12] = m[27];
  m[17] = m[0];
  m[18] = m[1];
  m[32] = m[0];
  m[33] = m[1];
  m[34] = m[2];
  m[52] = m[27];
  m[60] = (m[1] - 273.15) * 4184.0;
}

// Splitter j = 0 (split), 1 (split_a), 2 (split_b).
void splitter(double* W, int c, int j, const double* DP, int p, double* s, int k) {
  static const char* const kRes[3][3] = {{"split.res1", "split.res2", "split.res3"},
                                         {"split_a.res1", "split_a.res2", "split_a.res3"},
                                         {"split_b.res1", "split_b.res2", "split_b.res3"}};
  static const char* const kVol[3] = {"split.vol", "split_a.vol", "split_b.vol"};
  const int n = 662 + 144 * j;  // the three nominal flows
  const double circuit = W[c + 2], plant = W[c + 5];
  // The circuit flow passes all three ports of split; split_a has plant, circuit, plant and
  // split_b has plant, plant, circuit.
  W[c + n] = j == 0 ? circuit : plant;
  W[c + n + 1] = j == 2 ? plant : circuit;
  W[c + n + 2] = j == 1 ? plant : circuit;
  // Eight slots per splitter: three magnitudes, three for the resistances and two for the volume.
  // The last splitter ends at s[49], just before the pipe's s[50].
  double* t = s + 26 + 8 * j;
  t[0] = fabs(W[c + n]);
  t[1] = fabs(W[c + n + 1]);
  t[2] = fabs(W[c + n + 2]);
  const int mean = 599 + 144 * j;
  // Magnitudes are averaged so that flows of opposite sign cannot cancel: 0.4, 0.1 and 0.4 give
  // 0.3, which is then the nominal flow of the splitter's volume.
  W[c + mean] = ((t[0] + t[1]) + t[2]) * 0.3333333333333333;
  W[c + mean + 6] = W[c + mean] * 1e-4;
  for (int r = 0; r < 3; ++r)
    fixedResistance(W, c + 607 + 144 * j + 18 * r, W[c + n + r], t + 3 + r, 0.1, {k, kRes[j][r]});
  mixingVolume(W, c, 674 + 144 * j, p + 59 + 10 * j, W[c + mean], 690 + 144 * j, t + 6, DP, {k, kVol[j]});
}

}  // namespace

void circuitParameters(const Layout& L, int k, const double* DP, double* W, double* scratch, StackData* sd) {
  if (k == 1) preamble(L, DP, W, scratch);
  const int c = L.circuitConstW(k);
  const int p = L.circuitDp(k);
  double* s = scratch + L.circuitScratch(k);
  const ComponentPath self{k, ""};

  // nominal data
  W[c] = DP[L.circuitHeatOutputDp(k)];
  W[c + 1] = W[L.circuitDtNominalW(k)];
  s[0] = inverseAt(W[L.circuitDtNominalW(k)], self, "@.dT_nominal");
  W[c + 2] = (s[0] * 0.0002380952380952381) * W[c];
  W[c + 3] = W[L.circuitSupplyW(k)];
  W[c + 4] = W[L.circuitReturnW(k)];
  W[c + 5] = W[L.systemMassFlowW()];

  // room controller
  controllerParameters(W, c + 26, DP, p + 1, s + 1, {k, "TinteriorPID"});

  // radiator
  const ComponentPath radiator{k, "radiator"};
  W[c + 61] = W[c];
  W[c + 62] = W[c + 3];
  {
    const char* text = callTextAt(gStateText[k], radiator,
                                  "Buildings.Media.Water.setState_pTX_Unique11(300000, @.T_a_nominal, {1})");
    RealArray X = QINJRealScalarArray(1, sd, 1.0);
    enterLibraryCall(sd, text);
    const ThermodynamicState state = Buildings_Media_Water_setStatex_0pTXx_0Unique11(sd, 300000.0, W[c + 62], X);
    leaveLibraryCall(sd);
    // The state is saved in scratch before the marks are popped; the second library call then
    // works on a state rebuilt from these two numbers.
    s[4] = state.T;
    s[5] = state.p;
    QINJPopAllMarks(sd);
    const char* cpText = callTextAt(gCpText[k], radiator,
                                    "Buildings.Media.Water.specificHeatCapacityCp_Unique13(\n"
                                    "Buildings.Media.Water.setState_pTX_Unique11(300000, @.T_a_nominal, {1}))");
    const ThermodynamicState rebuilt{s[5], s[4]};
    enterLibraryCall(sd, cpText);
    W[c + 367] = Buildings_Media_Water_specificHeatCapacityCpx_0Unique13(sd, rebuilt);
    leaveLibraryCall(sd);
  }
  W[c + 63] = W[c + 4];
  s[6] = inverseAt(W[c + 367], radiator, "@.cp_nominal");
  s[7] = W[c + 62] - W[c + 63];
  // Heat flow over heat capacity and temperature difference, as a magnitude: 8368 W at 4184 and 10
  // K gives 0.2. Both temperatures must be in place by now.
  W[c + 47] = fabs(divideAt(s[6] * W[c + 61], s[7], radiator, "@.Q_flow_nominal/@.cp_nominal",
                            "@.T_a_nominal-@.T_b_nominal"));
  s[8] = W[c + 47];
  W[c + 48] = W[c + 47] * 1e-4;
  s[9] = fabs(W[c + 61]);
  W[c + 67] = s[9] * 0.0263;
  W[c + 66] = 5.8e-6 * s[9];
  // Dry mass and water volume are both proportional to the heat output, so it cancels: at a heat
  // capacity of 4184 the result is about 1.544 for any output but zero, which makes the
  // denominator zero. The elements read this as e[3].
  W[c + 57] = divideAt(W[c + 67] * 500.0, (W[c + 66] * 995.586) * W[c + 367], radiator, "500*@.mDry",
                       "995.586*(@.VWat*@.cp_nominal)") +
              1.0;
  W[c + 65] = W[c + 64];
  for (int i = 1; i <= 5; ++i) radiatorElement(W, c, 76 + 59 * (i - 1), DP, p, s, i);
  W[c + 389] = W[c + 63] > W[c + 64] ? 1.0 : -1.0;
  fixedResistance(W, c + 415, W[c + 47], s + 20, 0.1, {k, "radiator.res"});

  // three-way valve
  const ComponentPath valve{k, "valve"};
  W[c + 516] = W[c + 2];
  W[c + 438] = W[c + 2];
  W[c + 444] = W[c + 2] * 1e-4;
  valvePath(W, c, 446, W[c + 2], s + 21, DP, p, true, valve);
  W[c + 475] = W[c + 516];
  s[22] = fabs(W[c + 516]);
  W[c + 476] = s[22] * 1e-4;
  valvePath(W, c, 483, W[c + 516], s + 23, DP, p, false, valve);
  mixingVolume(W, c, 530, p + 34, W[c + 438], 546, s + 24, DP, {k, "valve.vol"});

  // splitters
  for (int j = 0; j < 3; ++j) splitter(W, c, j, DP, p, s, k);

  // pipe
  const ComponentPath pipe{k, "pip1"};
  pipeHydraulics(W, c + 1031, DP, p + 89, W[c + 2], s + 50, pipe, sd, gResText[k]);
  pipeVolumeTail(W, c + 1031);
  pipeInsulation(W, c + 1031, DP, p + 89, s + 50, pipe);
  pipePressureLoss(W, c + 1031, DP, p + 89, pipe, sd, gPipeText[k]);
}

// Solves -W[d + 3] * W[d] = 0 for the wall's temperature difference. A zero coefficient leaves no
// unique solution and goes to the singular-system report, whose texts are built only then.
void circuitPipeWall(const Layout& L, int k, double* W) {
  const int d = L.circuitPipeWallDtW(k);
  if (W[d + 3] == 0.0) {
    // the texts of the always-singular report
    char name[64], den[64];
    snprintf(name, sizeof name, "Radiators[%d].pip1.conPipWal[1].dT", k);
    snprintf(den, sizeof den, " -Radiators[%d].pip1.conPipWal[1].G", k);
    solveAlwaysSingular(W[d], 0.0, 0.0, -W[d + 3], name, "0.0", den);
    return;
  }
  W[d] = 0.0;
  // The quotient is kept rather than a plain zero: a coefficient of 5 yields -0.0, and a NaN
  // coefficient carries through to the result.
  W[d] = 0.0 / -W[d + 3];
}

}  // namespace korvel
