// Sub-units of the hydraulic network shared by the circuits and the plant:
// fixed resistance, controller parameters and the pipe.
#include <math.h>
#include <string.h>

#include "functions/library_functions.h"
#include "hydraulic_units.h"
#include "parameters/envelope_text.h"

namespace korvel {

namespace {

// Derives parameters of hydraulic parts in place: the part routines read W and DP at fixed offsets
// from a base index and write results back to W, with intermediate terms in the caller's scratch.
// Divisions, roots and logs pass through guards that render a template with the component path
// only when an operand is bad, so the normal path builds no error text. A pipe must go through
// pipeHydraulics first, because the volume, insulation and pressure-loss steps read the flow,
// diameter and start values it stores. Library call texts stay in slots owned by the caller and
// are reused.
void addPath(UnitText& t, const ComponentPath& p) {
  if (p.circuit > 0) {
    t.add("Radiators[").add(p.circuit).add("]");
    if (p.member[0]) t.add(".");
  }
  t.add(p.member);
}

// With path {3, "pip1"}, "@.k" becomes "Radiators[3].pip1.k"; with an empty member it becomes
// "Radiators[3].k". There is no escape, so a template cannot contain a literal '@'.
void render(UnitText& t, const ComponentPath& p, const char* templ) {
  char piece[2] = {0, 0};
  for (const char* c = templ; *c; ++c) {
    if (*c == '@') {
      addPath(t, p);
    } else {
      piece[0] = *c;
      t.add(piece);
    }
  }
}

// Kept out of line so that the text buffer takes no stack in inverseAt, whose normal path does not
// need it. The other reporting helpers follow the same pattern.
__attribute__((noinline)) double zeroInverse(const ComponentPath& p, const char* templ, double x) {
  char t[kTextLimit + 1];
  return divinverr(pathText(p, templ, t), x);
}

__attribute__((noinline)) double zeroDivision(double a, double b, const ComponentPath& p, const char* aTempl,
                                              const char* bTempl) {
  char ta[kTextLimit + 1], tb[kTextLimit + 1];
  return diverr(pathText(p, aTempl, ta), pathText(p, bTempl, tb), a, b);
}

__attribute__((noinline)) void domainError(const ComponentPath& p, const char* templ, const char* function,
                                           double x) {
  char t[kTextLimit + 1];
  GuardedError(pathText(p, templ, t), function, x);
}

__attribute__((noinline)) void failedCheck(const ComponentPath& p, const char* conditionTempl,
                                           const char* message) {
  char t[kTextLimit + 1];
  AssertModelicaF(0, pathText(p, conditionTempl, t), message);
}

constexpr double kQuarterPi = 0.7853981633974483;

}  // namespace

const char* pathText(const ComponentPath& p, const char* templ, char (&out)[kTextLimit + 1]) {
  UnitText t;
  render(t, p, templ);
  return t.cut(out);
}

double inverseAt(double x, const ComponentPath& p, const char* templ) {
  if (x == 0.0) zeroInverse(p, templ, x);
  return 1.0 / x;
}

double divideAt(double a, double b, const ComponentPath& p, const char* aTempl, const char* bTempl) {
  if (b == 0.0) zeroDivision(a, b, p, aTempl, bTempl);
  return a / b;
}

double sqrtAt(double x, const ComponentPath& p, const char* templ) {
  // NaN needs its own test because an ordered comparison with NaN is false, so x < 0.0 alone would
  // let it through.
  if (x < 0.0 || isnan(x)) domainError(p, templ, "sqrt", x);
  return sqrt(x);
}

double logAt(double x, const ComponentPath& p, const char* templ) {
  // Zero is refused along with negative values, since the logarithm has no finite value there;
  // sqrtAt accepts zero.
  if (x <= 0.0) domainError(p, templ, "Modelica.Math.log", x);
  return log(x);
}

void checkAt(bool condition, const ComponentPath& p, const char* conditionTempl, const char* message) {
  if (!condition) failedCheck(p, conditionTempl, message);
}

// A filled slot wins over the arguments: the first rendered text is returned whatever path or
// template comes later. Each combination of path and template therefore needs a slot of its own.
const char* callTextAt(TextOnce& slot, const ComponentPath& p, const char* templ) {
  const char* have = slot.text.load(std::memory_order_acquire);
  if (have) return have;
  UnitText t;
  render(t, p, templ);
  // The text goes in as an argument of "%s", so a percent sign in it is not read as a format
  // directive.
  return textOnce(slot, "%s", t.s);
}

// The template lists the arguments in the order of the call in pipeHydraulics; a change to that
// call has to be repeated here.
const char* pipeResistanceCallText(TextOnce& slot, const ComponentPath& p) {
  return callTextAt(slot, p,
                    "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.pressureLoss_m_flow(@.res.m_flow_nominal, "
                    "@.res.rho_default, @.res.rho_default, @.res.mu_default, @.res.mu_default, @.res.length, "
                    "@.res.dh, 0.7853981633974483*@.res.dh^2, @.res.roughness, @.res.m_flow_small, 4000)");
}

const char* pipeLossCallText(TextOnce& slot, const ComponentPath& p) {
  return callTextAt(
      slot, p,
      "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.pressureLoss_m_flow(@.m_flow_nominal, @.rho_default, "
      "@.rho_default, @.mu_default, @.mu_default, 10, @.diameter, 0.7853981633974483*@.diameter^2, @.roughness, "
      "@.m_flow_small, 4000)");
}

// ---- fixed resistance ------------------------------------------------------------
void fixedResistance(double* W, int b, double f, double* absScratch, double factor, const ComponentPath& p) {
  W[b] = f;
  *absScratch = fabs(W[b]);
  // From here on the magnitude is used, so a negative nominal flow keeps its sign in W[b] alone.
  const double a = *absScratch;
  W[b + 1] = a * 1e-4;
  W[b + 11] = a;
  checkAt(W[b + 11] > 0.0, p, "@.m_flow_nominal_pos > 0", "m_flow_nominal_pos must be non-zero. Check parameters.");
  const bool flag = W[b + 15] != 0.0;
  W[b + 9] = flag ? W[b + 13] * W[b + 11] : 0.0;
  checkAt(W[b + 9] > 0.0, p, "@.m_flow_turbulent > 0", "m_flow_turbulent must be bigger than zero.");
  W[b + 14] = flag ? factor * W[b + 11] : 0.0;
}

// ---- controller --------------------------------------------------------------------
// Offsets from the gain copy K (W) and from the gain G (DP).
void controllerParameters(double* W, int K, const double* DP, int G, double* s, const ComponentPath& p) {
  const double sign = DP[G + 11] != 0.0 ? 1.0 : -1.0;
  W[K - 8] = sign;
  W[K - 14] = W[K - 8] * DP[G + 5];
  W[K - 13] = -W[K - 8];
  W[K - 4] = W[K - 8];
  W[K - 3] = -W[K - 8];
  W[K] = DP[G];
  // The text shows the product k*Ni: a gain of 0.1 with Ni = 0.5 gives 1/0.05 = 20. Either factor
  // being zero triggers the report.
  W[K + 1] = inverseAt(DP[G] * DP[G + 7], p, "@.k*@.Ni");
  W[K + 2] = DP[G + 3];
  W[K + 3] = DP[G + 4];
  // Written as a negated >= so that a NaN limit is reported too; equal limits pass.
  if (!(W[K + 2] >= W[K + 3])) {
    char t[kTextLimit + 1];
    const char* message = joinTexts("Limiter: Limits must be consistent. However, uMax (=", valueText(W[K + 2]),
                                    ") < uMin (=", valueText(W[K + 3]), ")");
    AssertModelicaF(0, pathText(p, "@.limiter.uMax >= @.limiter.uMin", t), message);
  }
  W[K + 6] = W[K - 8] * DP[G + 6];
  W[K + 7] = -W[K - 8];
  s[0] = inverseAt(DP[G + 1], p, "@.Ti");
  W[K + 8] = s[0];
  W[K + 15] = DP[G + 2];
  s[1] = inverseAt(DP[G + 8], p, "@.Nd");
  const double T = s[1] * DP[G + 2];
  // The floor keeps this time constant positive when DP[G + 2] is zero. With DP[G + 2] = 1 and Nd
  // = 10 it is 0.1.
  W[K + 16] = T > 1e-14 ? T : 1e-14;
  W[K + 18] = DP[G + 9];
  s[2] = fabs(W[K + 15]);
  W[K + 19] = s[2] < 1e-15 ? 1.0 : 0.0;
}

// ---- pipe -------------------------------------------------------------------------------
// W offsets from m_flow_nominal M: small +1, diameter +11, the resistance
// from +16 (nominal), its dh +33, length +34, Re +35, roughness +37, factor
// +38, loss +39, ARound +40, rho and mu +41/+42; the water volume's start
// values from +47; V +117; rho_default, mu_default, v_nominal +118..+120;
// G +112; loss at nominal flow +121.  DP offsets from the start pressure Q:
// thicknessIns +5, lambdaIns +6, alpha_in +7, alpha_out +8, roughness +15.
void pipeHydraulics(double* W, int M, const double* DP, int Q, double f, double* s, const ComponentPath& p,
                    StackData* sd, TextOnce& resCallText) {
  // Entries +26, +34, +35, +37, +38, +41, +42, +118 and +120 are inputs here and must be filled
  // before the call.
  W[M] = f;
  s[0] = fabs(W[M]);
  W[M + 1] = s[0] * 1e-4;
  s[1] = inverseAt(W[M + 118], p, "@.rho_default");
  s[2] = inverseAt(W[M + 120], p, "@.v_nominal");
  // Diameter from d = sqrt(4/pi * m / (rho * v)). A flow of 1 with density 1000 and velocity 1
  // gives sqrt(0.0012732), about 0.0357. The signed flow is used, so a negative flow with positive
  // density and velocity is reported as a domain error.
  W[M + 11] = sqrtAt(((s[2] * s[1]) * 1.2732395447351628) * W[M], p,
                     "1.2732395447351628*@.m_flow_nominal/@.rho_default/@.v_nominal");
  // the wall-friction resistance
  W[M + 16] = W[M];
  s[3] = fabs(W[M]);
  W[M + 17] = s[3] * 1e-4;
  W[M + 33] = W[M + 11];
  {
    const char* text = pipeResistanceCallText(resCallText, p);
    enterLibraryCall(sd, text);
    W[M + 39] = Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_pressureLossx_0mx_0flow(
        sd, W[M + 16], W[M + 41], W[M + 41], W[M + 42], W[M + 42], W[M + 34], W[M + 33],
        (W[M + 33] * W[M + 33]) * kQuarterPi, W[M + 37], W[M + 17], 4000.0);
    leaveLibraryCall(sd);
  }
  W[M + 23] = W[M + 38] * W[M + 39];
  W[M + 28] = fabs(W[M + 23]);
  W[M + 31] = fabs(W[M + 23]) > 1e-15 ? 1.0 : 0.0;
  W[M + 27] = s[3];
  checkAt(W[M + 27] > 0.0, p, "@.res.m_flow_nominal_pos > 0", "m_flow_nominal_pos must be non-zero. Check parameters.");
  s[4] = inverseAt(W[M + 27], p, "@.res.m_flow_nominal_pos");
  // Ratio of the turbulent threshold to the nominal flow; multiplying by W[M + 27] below turns it
  // back into a flow.
  W[M + 29] = (((s[4] * kQuarterPi) * W[M + 26]) * W[M + 33]) * W[M + 35];
  // The flag means the pressure drop exceeds 1e-15 in magnitude, so the root used as divisor is
  // nonzero in this branch. A flow of 0.1 at a drop of 400 gives 0.1/20 = 0.005.
  if (W[M + 31] != 0.0) {
    W[M + 25] = W[M + 29] * W[M + 27];
    W[M + 30] = divideAt(W[M + 27], sqrtAt(W[M + 28], p, "@.res.dp_nominal_pos"), p, "@.res.m_flow_nominal_pos",
                         "sqrt(@.res.dp_nominal_pos)");
  } else {
    W[M + 25] = 0.0;
    W[M + 30] = 0.0;
  }
  W[M + 40] = (W[M + 33] * W[M + 33]) * kQuarterPi;
  // the water volume
  W[M + 47] = DP[Q];
  W[M + 48] = DP[Q + 1];
  W[M + 49] = DP[Q + 2];
  W[M + 55] = W[M];
  W[M + 57] = W[M + 1];
  // Radius squared times 10*pi, the volume of a pipe of length 10, the same length
  // pipePressureLoss passes. A diameter of 0.02 gives about 0.00314.
  W[M + 117] = ((0.5 * W[M + 11]) * (0.5 * W[M + 11])) * 31.41592653589793;
  W[M + 59] = W[M + 117];
  W[M + 64] = DP[Q];
  W[M + 65] = DP[Q + 1];
  W[M + 77] = DP[Q];
  W[M + 78] = DP[Q + 1];
  W[M + 79] = DP[Q + 2];
}

void pipeVolumeTail(double* W, int M) {
  W[M + 97] = W[M + 59];
  // Enthalpy relative to 0 degrees Celsius: a start temperature of 293.15 gives 20 * 4184 = 83680.
  W[M + 105] = (W[M + 78] - 273.15) * 4184.0;
}

void pipeInsulation(double* W, int M, const double* DP, int Q, double* s, const ComponentPath& p) {
  s[5] = 0.5 * DP[Q + 7];
  s[6] = s[5] * W[M + 11];
  s[7] = inverseAt(s[6], p, "@.alpha_in*0.5*@.diameter");
  s[8] = 0.5 * W[M + 11];
  s[9] = s[8] + DP[Q + 5];
  // Outer over inner radius. Zero thickness gives 1 and a zero logarithm, which removes the
  // insulation term without a special case.
  s[10] = divideAt(s[9], s[8], p, "0.5*@.diameter+@.thicknessIns", "0.5*@.diameter");
  s[11] = logAt(s[10], p, "(0.5*@.diameter+@.thicknessIns)/(0.5*@.diameter)");
  s[12] = inverseAt(DP[Q + 6], p, "@.lambdaIns");
  s[13] = DP[Q + 8] * s[9];
  s[14] = inverseAt(s[13], p, "@.alpha_out*(0.5*@.diameter+@.thicknessIns)");
  s[15] = (s[12] * s[11] + s[7]) + s[14];
  // Three resistances in series: inner film, insulation, outer film. The numerator is 2*pi times
  // the length 10. With diameter 0.04, thickness 0.02, lambdaIns 0.04, alpha_in 1000 and alpha_out
  // 10 the sum is 0.05 + 17.33 + 2.5 = 19.88, so the conductance is about 3.16.
  W[M + 112] = divideAt(62.83185307179586, s[15], p, "62.83185307179586",
                        "1.0/(@.alpha_in*0.5*@.diameter)+log((0.5*@.diameter+@.thicknessIns)/(0.5*@.diameter))/"
                        "@.lambdaIns+1.0/(@.alpha_out*(0.5*@.diameter+@.thicknessIns))");
}

void pipePressureLoss(double* W, int M, const double* DP, int Q, const ComponentPath& p, StackData* sd,
                      TextOnce& callText) {
  const char* text = pipeLossCallText(callText, p);
  enterLibraryCall(sd, text);
  // Uses the pipe's own density, viscosity and DP roughness instead of the resistance's entries,
  // and the fixed length 10. The diameter and small flow must already be in W.
  W[M + 121] = Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_pressureLossx_0mx_0flow(
      sd, W[M], W[M + 118], W[M + 118], W[M + 119], W[M + 119], 10.0, W[M + 11],
      (W[M + 11] * W[M + 11]) * kQuarterPi, DP[Q + 15], W[M + 1], 4000.0);
  leaveLibraryCall(sd);
}

}  // namespace korvel
