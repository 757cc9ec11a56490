// Radiator nominal operating point and valve flow coefficients.
#include "initial/radiator.h"

#include <math.h>

#include "conventions/conventions.h"
#include "nonlinear/nonlinear_block.h"

namespace korvel {

namespace {

constexpr double kInverseHeatCapacity = 0.0002390057361376673;  // 1/4184
constexpr double kNegInverseHeatCapacity = -0.0002390057361376673;
// Reference of the convective part; the radiant part uses the circuit's own TRad. The nominal air
// temperature enters only the start value of UAEle.
constexpr double kConvectionReference = 293.15;
// Sizes the text tables of the radiators and the valves, so k must stay in 0 .. 10.
constexpr int kCircuits = 11;

// Texts of circuit k, formatted once per process.
struct RadiatorTexts {
  TextOnce radBase[kCircuits][5], conBase[kCircuits][5];
  TextOnce radThreshold[kCircuits], conThreshold[kCircuits];
  TextOnce n[kCircuits], n1[kCircuits], n10[kCircuits];
  TextOnce massFlow[kCircuits], startNum[kCircuits], startDen[kCircuits];
  TextOnce names[kCircuits][5];
};
RadiatorTexts gText;

// Each RAD brings its own %d, so the arguments repeat k once per use, with i at the place of the
// element index.
#define RAD "Radiators[%d].radiator."
const char* radBaseText(int k, int i) {
  return textOnce(gText.radBase[k][i - 1], RAD "k*" RAD "TWat_nominal[%d]-" RAD "TRad_nominal", k, k, i, k);
}
const char* conBaseText(int k, int i) {
  return textOnce(gText.conBase[k][i - 1], RAD "k*" RAD "TWat_nominal[%d]-293.15", k, k, i);
}
const char* radThresholdText(int k) {
  return textOnce(gText.radThreshold[k], "0.1*(" RAD "k*(" RAD "T_b_nominal-" RAD "TRad_nominal))", k, k, k);
}
const char* conThresholdText(int k) {
  return textOnce(gText.conThreshold[k], "0.1*(" RAD "k*(" RAD "T_b_nominal-293.15))", k, k);
}
const char* exponentText(int k) { return textOnce(gText.n[k], RAD "n", k); }
const char* exponentMinusOneText(int k) { return textOnce(gText.n1[k], RAD "n-1", k); }
const char* exponentMinusOneRealText(int k) { return textOnce(gText.n10[k], RAD "n-1.0", k); }
// The order of the names is shared by w and kNominals in radiatorSystem and by the columns of the
// Jacobian; change them together.
const char* unknownName(int k, int j) {
  static const char* const kNames[5] = {"TWat_nominal[5]", "QEle_flow_nominal[4]", "QEle_flow_nominal[3]",
                                        "QEle_flow_nominal[2]", "UAEle"};
  return textOnce(gText.names[k][j], RAD "%s", k, kNames[j]);
}

// The linearised power and its derivative; base and threshold texts by side.
struct PowerSide {
  const char* base;
  const char* threshold;
};

// Follows x^n above x0 and the tangent at x0 below it, so value and slope join there and x may be
// zero or negative. For n = 2, x0 = 3 and x = 1 it gives -9 + 6 = -3.
double linearisedPower(int k, double x, double x0, double n, const PowerSide& t) {
  if (x > x0) return guardedPow(x, n, t.base, exponentText(k));
  return (1 - n) * guardedPow(x0, n, t.threshold, exponentText(k)) +
         (n * guardedPow(x0, n - 1, t.threshold, exponentMinusOneText(k))) * x;
}

// At x0 both branches give n * x0^(n-1), which is 6 for n = 2 and x0 = 3, so the Jacobian does not
// jump at the switch.
double linearisedPowerSlope(int k, double x, double x0, double n, const PowerSide& t) {
  if (x > x0) return n * guardedPow(x, n - 1.0, t.base, exponentMinusOneRealText(k));
  return n * guardedPow(x0, n - 1, t.threshold, exponentMinusOneText(k));
}

// The inputs of one circuit's system.
struct RadiatorData {
  double Q, Ta, Tb, TRad, mFlow, k, fraRad, n;
};

RadiatorData radiatorData(const Layout& L, int c, const double* DP, const double* W) {
  // The values follow the member order of RadiatorData; index 3, the air temperature, is left out.
  return {W[L.radiatorNominalW(c, 0)], W[L.radiatorNominalW(c, 1)], W[L.radiatorNominalW(c, 2)],
          W[L.radiatorNominalW(c, 4)], W[L.radiatorMassFlowW(c)],   W[L.radiatorSignW(c)],
          DP[L.radiatorFraRadDp(c)],   DP[L.radiatorExponentDp(c)]};
}

// Heat factor of element i at water temperature T (radiant part first).
double heatFactor(int c, const RadiatorData& d, int i, double T) {
  const double xR = d.k * T - d.TRad;
  // The switch point is a tenth of the difference at the outlet temperature Tb. With k = 1, Tb =
  // 313.15 and TRad = 293.15 it is 2, so water at 323.15, a difference of 30, takes the power
  // branch.
  const double x0R = (d.Tb - d.TRad) * (0.1 * d.k);
  const double gR = linearisedPower(c, xR, x0R, d.n, {radBaseText(c, i), radThresholdText(c)});
  const double xC = d.k * T - kConvectionReference;
  const double x0C = (0.1 * d.k) * (d.Tb - kConvectionReference);
  const double gC = linearisedPower(c, xC, x0C, d.n, {conBaseText(c, i), conThresholdText(c)});
  return (1 - d.fraRad) * gC + d.fraRad * gR;
}

// Derivative of heatFactor by T. The thresholds do not depend on T, so the chain rule adds only
// the factor k to each part. A change to heatFactor needs the matching change here.
double heatFactorSlope(int c, const RadiatorData& d, int i, double T) {
  const double xR = d.k * T - d.TRad;
  const double x0R = (d.Tb - d.TRad) * (0.1 * d.k);
  const double rad = (d.fraRad * d.k) * linearisedPowerSlope(c, xR, x0R, d.n, {radBaseText(c, i), radThresholdText(c)});
  const double xC = d.k * T - kConvectionReference;
  const double x0C = (0.1 * d.k) * (d.Tb - kConvectionReference);
  const double con =
      ((1 - d.fraRad) * d.k) * linearisedPowerSlope(c, xC, x0C, d.n, {conBaseText(c, i), conThresholdText(c)});
  return con + rad;
}

// Reaches the callbacks through a void pointer. The object lives on the stack of radiatorSystem,
// so it is valid only during the solve.
struct SystemUser {
  const Layout* L;
  int k;
};

void startExpressions(const NlArgs& a, void* user) {
  const SystemUser& u = *(const SystemUser*)user;
  radiatorStartValues(*u.L, u.k, a.DP, a.W);
}
void residual(const NlArgs& a, double* f, void* user) {
  const SystemUser& u = *(const SystemUser*)user;
  radiatorResidual(*u.L, u.k, a.DP, a.W, f);
}
void jacobian(const NlArgs& a, double* J, void* user) {
  const SystemUser& u = *(const SystemUser*)user;
  radiatorJacobian(*u.L, u.k, a.DP, a.W, J);
}

}  // namespace

// Spreads the nominal heat evenly over the five elements and estimates UAEle from the mean water
// temperature less the weighted air and radiant temperatures. With Q = 1000, Ta = 353.15, Tb =
// 333.15 and both room temperatures 293.15 it is 200 / 50 = 4.
void radiatorStartValues(const Layout& L, int k, const double* DP, double* W) {
  const double Q = W[L.radiatorNominalW(k, 0)];
  const double Ta = W[L.radiatorNominalW(k, 1)];
  const double Tb = W[L.radiatorNominalW(k, 2)];
  const double TAir = W[L.radiatorNominalW(k, 3)];
  const double TRad = W[L.radiatorNominalW(k, 4)];
  const double fraRad = DP[L.radiatorFraRadDp(k)];
  W[L.radiatorTWatW(k, 5)] = Tb;
  W[L.radiatorQEleW(k, 4)] = 0.2 * Q;
  W[L.radiatorQEleW(k, 3)] = 0.2 * Q;
  W[L.radiatorQEleW(k, 2)] = 0.2 * Q;
  W[L.radiatorUAEleW(k)] = guardedDiv(0.2 * Q, 0.5 * (Ta + Tb) - ((1 - fraRad) * TAir + fraRad * TRad),
                                      textOnce(gText.startNum[k], "0.2*" RAD "Q_flow_nominal", k),
                                      textOnce(gText.startDen[k],
                                               "0.5*(" RAD "T_a_nominal+" RAD "T_b_nominal)-((1-" RAD "fraRad)*" RAD
                                               "TAir_nominal+" RAD "fraRad*" RAD "TRad_nominal)",
                                               k, k, k, k, k, k));
}

// Reduces the radiator to five unknowns: the outlet temperature, the heats of elements 2 to 4, and
// UAEle. The other heats and temperatures are computed from these and stored in W, where
// radiatorJacobian and radiatorDifferences read the temperatures.
void radiatorResidual(const Layout& L, int k, const double* DP, double* W, double* f) {
  const RadiatorData d = radiatorData(L, k, DP, W);
  const double c = kInverseHeatCapacity;
  const double a = d.k * W[L.radiatorUAEleW(k)];
  const double f5 = heatFactor(k, d, 5, W[L.radiatorTWatW(k, 5)]);
  W[L.radiatorQEleW(k, 5)] = f5 * a;
  // Element 1 takes what the other four leave of Q, so the heats add up to the nominal total. The
  // heat of element 5 must be stored before this.
  W[L.radiatorQEleW(k, 1)] = d.Q - (W[L.radiatorQEleW(k, 5)] +
                                    ((W[L.radiatorQEleW(k, 2)] + W[L.radiatorQEleW(k, 3)]) + W[L.radiatorQEleW(k, 4)]));
  const double r = guardedInverse(d.mFlow, textOnce(gText.massFlow[k], RAD "m_flow_nominal", k));
  // The water cools by heat / (mass flow * 4184) in each element: a heat of 200 at a flow of 0.01
  // lowers it by about 4.78. The loop runs upward because each element starts from the one before
  // it.
  W[L.radiatorTWatW(k, 1)] = d.Ta - (r * c) * W[L.radiatorQEleW(k, 1)];
  for (int i = 2; i <= 4; ++i)
    W[L.radiatorTWatW(k, i)] = W[L.radiatorTWatW(k, i - 1)] - (c * r) * W[L.radiatorQEleW(k, i)];
  double fi[5];
  for (int i = 1; i <= 4; ++i) fi[i] = heatFactor(k, d, i, W[L.radiatorTWatW(k, i)]);
  // The temperature of element 5 is itself an unknown, so its cooling step becomes a residual
  // instead of an assignment.
  f[0] = (c * r) * W[L.radiatorQEleW(k, 5)] + (W[L.radiatorTWatW(k, 5)] - W[L.radiatorTWatW(k, 4)]);
  for (int i = 1; i <= 4; ++i) f[i] = W[L.radiatorQEleW(k, i)] - a * fi[i];
}

// Analytic derivatives of radiatorResidual, with rows as in f and columns as the unknowns, stored
// column by column. It uses the temperatures the residual left in W, so the residual must have run
// at the same point.
void radiatorJacobian(const Layout& L, int k, const double* DP, const double* W, double* J) {
  const RadiatorData d = radiatorData(L, k, DP, W);
  const double c = kNegInverseHeatCapacity;  // -1/4184
  const double r = 1.0 / d.mFlow;            // the residual has checked it
  const double a = d.k * W[L.radiatorUAEleW(k)];
  double f[6], D[6];
  static const int order[5] = {1, 5, 2, 3, 4};
  for (int i : order) {
    const double T = W[L.radiatorTWatW(k, i)];
    D[i] = heatFactorSlope(k, d, i, T);
    f[i] = heatFactor(k, d, i, T);
  }
  // Since c is negative here, P = -(1 + a * D[1] / (4184 * mFlow)): more heat in another element
  // lowers the heat of element 1 and raises its temperature.
  const double P = ((c * r) * a) * D[1] - 1;
  const double E5 = D[5] * a;
  const double G = f[5] * d.k;
  const double E2 = D[2] * a;
  const double H = (c * r) * E2;
  const double E3 = D[3] * a;
  const double E4 = D[4] * a;
  auto at = [&](int row, int col) -> double& { return J[row + 5 * col]; };
  // The only entry of row 0: summing the cooling steps cancels the heats and leaves f[0] = T5 - Ta
  // + Q / (4184 * mFlow).
  at(0, 0) = 1;
  at(1, 0) = P * E5;
  at(1, 1) = P;
  at(1, 2) = P;
  at(1, 3) = P;
  at(1, 4) = P * G - f[1] * d.k;
  at(2, 0) = ((c * r) * E2) * E5;
  at(2, 1) = H;
  at(2, 2) = H;
  at(2, 3) = 1;
  at(2, 4) = ((c * r) * E2) * G - f[2] * d.k;
  at(3, 0) = ((c * r) * E3) * E5;
  at(3, 1) = (c * r) * E3;
  at(3, 2) = 1;
  // Entries not assigned, such as (3, 3), are zero derivatives, so J must arrive with zeros there.
  // The temperature of element 3 does not change with the heat of element 2, because element 1
  // gives up the same amount.
  at(3, 4) = ((c * r) * E3) * G - f[3] * d.k;
  at(4, 0) = ((c * r) * E4) * E5;
  at(4, 1) = 1;
  at(4, 4) = ((c * r) * E4) * G - f[4] * d.k;
}

void radiatorDifferences(const Layout& L, int k, double* W) {
  const double TRad = W[L.radiatorNominalW(k, 4)];
  for (int i = 1; i <= 5; ++i) W[L.radiatorDTRadW(k, i)] = W[L.radiatorTWatW(k, i)] - TRad;
  for (int i = 1; i <= 5; ++i) W[L.radiatorDTConW(k, i)] = W[L.radiatorTWatW(k, i)] - kConvectionReference;
}

int radiatorSystem(Block& b, int k) {
  const Layout& L = b.L();
  const NlSystemTable& T = nlSystems(L);
  static const double kNominals[5] = {300.0, 1.0, 1.0, 1.0, 1.0};
  const char* names[5];
  for (int j = 0; j < 5; ++j) names[j] = unknownName(k, j);
  const int w[5] = {L.radiatorTWatW(k, 5), L.radiatorQEleW(k, 4), L.radiatorQEleW(k, 3), L.radiatorQEleW(k, 2),
                    L.radiatorUAEleW(k)};
  SystemUser user{&L, k};
  NlDescription d{};
  d.table = &T;
  d.index = T.find(NlKind::RadiatorStart, k);
  d.names = names;
  d.nominals = kNominals;
  d.w = w;
  d.startExpressions = startExpressions;
  d.residual = residual;
  d.jacobian = jacobian;
  d.user = &user;
  const int r = nlSolveInitialization(nlArgs(b), d);
  // The differences are filled only after a zero result, which also lets the caller go on to the
  // valve coefficients.
  if (r == 0) radiatorDifferences(L, k, b.W);
  return r;
}
#undef RAD

// ---- valve flow coefficients ---------------------------------------------------------

namespace {

// This factor and the two below are repeated as literals in the texts of valveText, so both places
// must change together.
constexpr double kKvFactor = 8.78410461157883E-07;
constexpr double kCvFactor = 1.2042949486827428E-05;
constexpr double kGallonsPerMinute = 0.0631;

enum ValveText { DpText, FlowText, SqrtDpText, KvSIText, KvDenText, CvDenText, RhoText, SqrtRhoText, kValveTexts };
TextOnce gValve[kCircuits][3][kValveTexts];

// Here v = 0 and 1 name the parts .res1 and .res3, and v = 2 the valve itself. The formats must
// keep the order of ValveText.
const char* valveText(int k, int v, ValveText t) {
  static const char* const kPath[3] = {".res1", ".res3", ""};
  static const char* const kFormat[kValveTexts] = {"Radiators[%d].valve%s.dpValve_nominal",
                                                   "Radiators[%d].valve%s.m_flow_nominal",
                                                   "sqrt(Radiators[%d].valve%s.dpValve_nominal)",
                                                   "Radiators[%d].valve%s.Kv_SI",
                                                   "8.78410461157883E-07*Radiators[%d].valve%s.rhoStd",
                                                   "1.2042949486827428E-05*(Radiators[%d].valve%s.rhoStd*0.0631)",
                                                   "Radiators[%d].valve%s.rhoStd",
                                                   "sqrt(Radiators[%d].valve%s.rhoStd)"};
  return textOnce(gValve[k][v][t], kFormat[t], k, kPath[v]);
}

}  // namespace

// Derives KvSI as the flow over the root of the pressure drop, then three coefficients from KvSI
// and the density. A flow of 0.1 at a drop of 10000 gives 0.1 / 100 = 0.001, and a density of 1000
// then makes the first coefficient about 1.138.
void valveCoefficients(const Layout& L, int k, const double* DP, double* W) {
  for (int v = 0; v < 3; ++v) {
    // Only the valve itself takes its drop from the parameters; the other two read it from W, so
    // it must be stored there first.
    const double dp = v == 2 ? DP[L.valveDpDp(k)] : W[L.valveDpW(k, v)];
    const double rho = DP[L.valveDensityDp(k, v)];
    const double s = guardedSqrt(dp, valveText(k, v, DpText));
    double& KvSI = W[L.valveKvSIW(k, v)];
    KvSI = guardedDiv(W[L.valveFlowW(k, v)], s, valveText(k, v, FlowText), valveText(k, v, SqrtDpText));
    double* coefficient = W + L.valveCoefficientsW(k, v);
    coefficient[0] = guardedDiv(KvSI, kKvFactor * rho, valveText(k, v, KvSIText), valveText(k, v, KvDenText));
    coefficient[1] =
        guardedDiv(KvSI, (kCvFactor * rho) * kGallonsPerMinute, valveText(k, v, KvSIText), valveText(k, v, CvDenText));
    coefficient[2] = guardedDiv(KvSI, guardedSqrt(rho, valveText(k, v, RhoText)), valveText(k, v, KvSIText),
                                valveText(k, v, SqrtRhoText));
  }
}

}  // namespace korvel
