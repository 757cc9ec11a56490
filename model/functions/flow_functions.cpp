// Regularised square-root flow laws with their derivatives, the
// equal-percentage valve characteristic, pipe wall friction, the water
// medium and the boundary composition check.
#include <math.h>

#include "libfunc_support.h"
#include "library_functions.h"

using qlf::Frame;

namespace {

// Returns a mass flow for pressure difference dp that follows sign(dp)*k*sqrt(|dp|) beyond
// dp_turbulent and an odd fifth-degree polynomial in x = dp/dp_turbulent below it. The polynomial
// avoids the infinite slope of the root at dp = 0. With k = 2 and m_flow_turbulent = 4,
// dp_turbulent is 4; dp = 9 gives 6 from the root, and dp = 2 gives about 2.55 from the
// polynomial.
double flowDp(StackData* sd, const char* name, double dp, double k, double m_flow_turbulent) {
  Frame f;
  // The frame links a node on this C++ stack into the call-name list, so each normal return must
  // pass through leave(), or the list would keep pointing at a dead local.
  qlf::enter(&f, sd, name);
  double t = qlf::quot("m_flow_turbulent", "k", m_flow_turbulent, k);
  double dp_turbulent = t * t;
  // x is formed before the branch is chosen, so k and m_flow_turbulent must both be nonzero even
  // when the root law applies; a zero ends in the division error of quot.
  double x = qlf::quot("dp", "dp_turbulent", dp, dp_turbulent);
  double m;
  if (fabs(dp) > dp_turbulent) {
    m = qlf::sign(dp) * k * qlf::sqrtg("abs(dp)", fabs(dp));
  } else {
    double dpNormSq = x * x;
    // At x = 1 the bracket is 0.15625 - 0.5625 + 1.40625 = 1, so m equals m_flow_turbulent, which
    // is also k*sqrt(dp_turbulent). First and second derivatives in x are 0.5 and -0.25 there, as
    // for the root, so the coefficients cannot be changed one at a time.
    m = ((0.15625 * dpNormSq - 0.5625) * dpNormSq + 1.40625) * m_flow_turbulent * x;
  }
  qlf::leave(&f);
  return m;
}

// Derivative of flowDp along dp_der by the chain rule, with k and m_flow_turbulent held constant.
// The threshold and the branch test must stay the same as in flowDp, or value and derivative would
// come from different laws near the switch.
double flowDpDer(StackData* sd, const char* name, double dp, double k, double m_flow_turbulent,
                 double dp_der) {
  Frame f;
  qlf::enter(&f, sd, name);
  double t = qlf::quot("m_flow_turbulent", "k", m_flow_turbulent, k);
  double dp_turbulent = t * t;
  double x = qlf::quot("dp", "dp_turbulent", dp, dp_turbulent);
  double r;
  if (fabs(dp) > dp_turbulent) {
    double root = qlf::sqrtg("abs(dp)", fabs(dp));
    // The slope 0.5*k/sqrt(|dp|) is even in dp, so no sign factor is needed. The root is nonzero
    // here because |dp| exceeds the square dp_turbulent.
    r = qlf::quot("0.5*k", "sqrt(abs(dp))", 0.5 * k, root) * dp_der;
  } else {
    double dpNormSq = x * x;
    // This is the flowDp polynomial differentiated in x, with 5*0.15625 = 0.78125 and 3*0.5625 =
    // 1.6875; dividing by dp_turbulent converts the slope from x to dp. At dp = 0 it stays finite
    // at 1.40625*m_flow_turbulent/dp_turbulent.
    r = qlf::quot("(1.40625+(0.78125*dpNormSq-1.6875)*dpNormSq)*m_flow_turbulent", "dp_turbulent",
                  ((0.78125 * dpNormSq - 1.6875) * dpNormSq + 1.40625) * m_flow_turbulent,
                  dp_turbulent) *
        dp_der;
  }
  qlf::leave(&f);
  return r;
}

// The opposite direction: pressure difference from mass flow. Beyond m_flow_turbulent it inverts
// flowDp exactly, but inside the transition the two polynomials are separate fits and not
// inverses. With k = 2 and m_flow_turbulent = 4, a flow of 6 gives 9, while a flow of 2 gives
// 1.109375, which flowDp maps to about 1.51.
double flowMflow(StackData* sd, const char* name, double m_flow, double k, double m_flow_turbulent) {
  Frame f;
  qlf::enter(&f, sd, name);
  double t = qlf::quot("m_flow_turbulent", "k", m_flow_turbulent, k);
  double dp_turbulent = t * t;
  double x = qlf::quot("m_flow", "m_flow_turbulent", m_flow, m_flow_turbulent);
  double dp;
  if (fabs(m_flow) > m_flow_turbulent) {
    double u = qlf::quot("m_flow", "k", m_flow, k);
    // Squaring loses the flow direction, so the sign is put back separately.
    dp = qlf::sign(m_flow) * (u * u);
  } else {
    double m_flowNormSq = x * x;
    // At x = 1 the bracket is 0.75 - 0.125 + 0.375 = 1, giving dp_turbulent. The first and second
    // derivatives in x are both 2 there, as for the scaled square law x*x.
    dp = ((0.75 - 0.125 * m_flowNormSq) * m_flowNormSq + 0.375) * dp_turbulent * x;
  }
  qlf::leave(&f);
  return dp;
}

// Derivative of flowMflow along m_flow_der, using the same branch test as the value and treating k
// and m_flow_turbulent as constants.
double flowMflowDer(StackData* sd, const char* name, double m_flow, double k, double m_flow_turbulent,
                    double m_flow_der) {
  Frame f;
  qlf::enter(&f, sd, name);
  double t = qlf::quot("m_flow_turbulent", "k", m_flow_turbulent, k);
  double dp_turbulent = t * t;
  double x = qlf::quot("m_flow", "m_flow_turbulent", m_flow, m_flow_turbulent);
  double r;
  if (fabs(m_flow) > m_flow_turbulent) {
    // sign(m_flow)*m_flow is |m_flow|, so the slope 2*|m_flow|/k^2 is positive for both flow
    // directions.
    r = qlf::quot("noEvent((if m_flow > 0 then 1 else (if m_flow < 0 then -1 else 0)))*2*m_flow",
                  "k^2", qlf::sign(m_flow) * 2.0 * m_flow, k * k) *
        m_flow_der;
  } else {
    double m_flowNormSq = x * x;
    // The factors 2.25 and 0.625 are 3*0.75 and 5*0.125 from differentiating the flowMflow
    // polynomial. The slope at zero flow is 0.375*dp_turbulent/m_flow_turbulent, not zero as the
    // pure square law would give.
    r = qlf::quot("(0.375+(2.25-0.625*m_flowNormSq)*m_flowNormSq)*dp_turbulent", "m_flow_turbulent",
                  ((2.25 - 0.625 * m_flowNormSq) * m_flowNormSq + 0.375) * dp_turbulent,
                  m_flow_turbulent) *
        m_flow_der;
  }
  qlf::leave(&f);
  return r;
}

}  // namespace

extern "C" {

/* ---- water medium -------------------------------------------------------- */

ThermodynamicState Buildings_Media_Water_ThermodynamicStatex_0Unique9(StackData* sd, double p,
                                                                      double T) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Media.Water.ThermodynamicState_Unique9");
  ThermodynamicState s;
  s.p = p;
  s.T = T;
  qlf::leave(&f);
  return s;
}

// The composition X is accepted but has no effect: the state carries pressure and temperature
// alone.
ThermodynamicState Buildings_Media_Water_setStatex_0pTXx_0Unique11(StackData* sd, double p, double T,
                                                                   RealArray X) {
  (void)X;
  Frame f;
  qlf::enter(&f, sd, "Buildings.Media.Water.setState_pTX_Unique11");
  StackMark mark = QINJPushMark(sd);
  ThermodynamicState s = Buildings_Media_Water_ThermodynamicStatex_0Unique9(sd, p, T);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return s;
}

// The heat capacity is a constant, so neither pressure nor temperature in the state changes the
// result.
double Buildings_Media_Water_specificHeatCapacityCpx_0Unique13(StackData* sd, ThermodynamicState state) {
  (void)state;
  Frame f;
  qlf::enter(&f, sd, "Buildings.Media.Water.specificHeatCapacityCp_Unique13");
  qlf::leave(&f);
  return 4184.0;
}

/* ---- flow laws ------------------------------------------------------------ */

double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(StackData* sd, double dp,
                                                                           double k,
                                                                           double m_flow_turbulent) {
  // The two package variants of each flow law share one implementation and differ just in the name
  // placed on the call-name list, so a change to a helper affects both.
  return flowDp(sd, "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_dp", dp, k,
                m_flow_turbulent);
}

double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(
    StackData* sd, double dp, double k, double m_flow_turbulent, double dp_der) {
  return flowDpDer(sd, "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_dp_der", dp, k,
                   m_flow_turbulent, dp_der);
}

double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(
    StackData* sd, double m_flow, double k, double m_flow_turbulent) {
  return flowMflow(sd, "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_m_flow", m_flow,
                   k, m_flow_turbulent);
}

double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der(
    StackData* sd, double m_flow, double k, double m_flow_turbulent, double m_flow_der) {
  return flowMflowDer(sd, "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_m_flow_der",
                      m_flow, k, m_flow_turbulent, m_flow_der);
}

double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(StackData* sd, double dp, double k,
                                                                     double m_flow_turbulent) {
  return flowDp(sd, "Buildings.Fluid.BaseClasses.FlowModels.basicFlowFunction_dp", dp, k,
                m_flow_turbulent);
}

double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(StackData* sd, double dp,
                                                                           double k,
                                                                           double m_flow_turbulent,
                                                                           double dp_der) {
  return flowDpDer(sd, "Buildings.Fluid.BaseClasses.FlowModels.basicFlowFunction_dp_der", dp, k,
                   m_flow_turbulent, dp_der);
}

double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(StackData* sd, double m_flow,
                                                                           double k,
                                                                           double m_flow_turbulent) {
  return flowMflow(sd, "Buildings.Fluid.BaseClasses.FlowModels.basicFlowFunction_m_flow", m_flow, k,
                   m_flow_turbulent);
}

double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der(
    StackData* sd, double m_flow, double k, double m_flow_turbulent, double m_flow_der) {
  return flowMflowDer(sd, "Buildings.Fluid.BaseClasses.FlowModels.basicFlowFunction_m_flow_der", m_flow,
                      k, m_flow_turbulent, m_flow_der);
}

/* ---- valve characteristic -------------------------------------------------- */

double Buildings_Fluid_Actuators_BaseClasses_equalPercentage(StackData* sd, double y, double R, double l,
                                                             double delta) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Actuators.BaseClasses.equalPercentage");
  double phi;
  // Below half of delta the curve is a straight line from l at y = 0, aimed at R^(delta-1) at y =
  // delta. The pure exponential would give 1/R at y = 0 instead of the leakage l. With delta =
  // 0.01 the line ends at y = 0.005 and the exponential begins above 0.015.
  if (y < 0.5 * delta) {
    double num = y * (qlf::pw("R", "delta-1", R, delta - 1.0) - l);
    phi = l + qlf::quot("y*(R^(delta-1)-l)", "delta", num, delta);
  } else if (y > 1.5 * delta) {
    // The exponential reaches 1 at y = 1 whatever R is; with R = 50, y = 0.5 gives about 0.141.
    phi = qlf::pw("R", "y-1", R, y - 1.0);
  } else {
    // Between the two limits a cubic joins line and exponential with matching value and slope at
    // both ends. The four coefficients come from those four conditions, so a change to either
    // outer branch or to the limits requires deriving them again.
    double L = qlf::logg("R", R);
    double z = (3.0 * delta) * 0.5;
    double p = qlf::pw("R", "z", R, z);
    // p/R is the exponential's value at the upper limit z = 1.5*delta, and q/(delta*R) is its
    // slope there, which is why the logarithm of R enters.
    double q = qlf::pw("R", "z", R, z) * delta * L;
    double delta3 = pow(delta, 3.0);
    double a = qlf::quot("q-2*p+2*R^delta", "delta^3*R",
                         (q - 2.0 * p) + 2.0 * qlf::pw("R", "delta", R, delta), delta3 * R);
    double b = qlf::quot("( -5*q)+12*p-13*R^delta+l*R", "2*delta^2*R",
                         ((-5.0 * q + 12.0 * p) - 13.0 * qlf::pw("R", "delta", R, delta)) + l * R,
                         2.0 * (delta * delta) * R);
    double c = qlf::quot("7*q-18*p+24*R^delta-6*l*R", "4*delta*R",
                         ((7.0 * q - 18.0 * p) + 24.0 * qlf::pw("R", "delta", R, delta)) - 6.0 * l * R,
                         4.0 * delta * R);
    double d = qlf::quot("( -3*q)+8*p-9*R^delta+9*l*R", "8*R",
                         ((-3.0 * q + 8.0 * p) - 9.0 * qlf::pw("R", "delta", R, delta)) + 9.0 * l * R,
                         8.0 * R);
    phi = ((a * y + b) * y + c) * y + d;
  }
  qlf::leave(&f);
  return phi;
}

/* ---- pipe wall friction ----------------------------------------------------- */

double interpolateInRegion2x_0Unique16(StackData* sd, double Re, double Re1, double Re2, double Delta) {
  // Cubic Hermite interpolation of log10(lambda2) over log10(Re) between the laminar end Re1 and
  // the turbulent end Re2. The caller must ensure Re1 < Re2, since equal ends make diff_x zero.
  Frame f;
  qlf::enter(&f, sd, "interpolateInRegion2_Unique16");
  // In the laminar law lambda2 = 64*Re, so its slope on log-log axes is exactly 1.
  const double yd1 = 1.0;
  double x1 = qlf::log10g("Re1", Re1);
  double y1 = qlf::log10g("64*Re1", 64.0 * Re1);
  double aux2 = Delta / 3.7 + qlf::quot("5.74", "Re2^0.9", 5.74, qlf::pw("Re2", "0.9", Re2, 0.9));
  double aux3 = qlf::log10g("aux2", aux2);
  double s = qlf::quot("Re2", "aux3", Re2, aux3);
  // Must remain the same formula as the turbulent branch of the pressure loss function evaluated
  // at Re2, or the friction curve would jump there.
  double L2 = 0.25 * (s * s);
  double x2 = qlf::log10g("Re2", Re2);
  double y2 = qlf::log10g("L2", L2);
  // Log-log slope of the turbulent law at Re2: the 2 comes from the factor Re^2, and the second
  // term from differentiating the logarithm, with 4.48713 = 2*0.9*5.74/ln(10).
  double yd2 = 2.0 + qlf::quot("4*aux1", "aux2*aux3*Re2^0.9", 4.487130587024398,
                               aux2 * aux3 * qlf::pw("Re2", "0.9", Re2, 0.9));
  double diff_x = x2 - x1;
  double m = qlf::quot("y2-y1", "diff_x", y2 - y1, diff_x);
  double c2 = qlf::quot("3*m-2*yd1-yd2", "diff_x", (3.0 * m - 2.0 * yd1) - yd2, diff_x);
  double c3 = qlf::quot("yd1+yd2-2*m", "diff_x*diff_x", (yd1 + yd2) - 2.0 * m, diff_x * diff_x);
  double dx = qlf::log10g("Re/Re1", qlf::quot("Re", "Re1", Re, Re1));
  // The cubic is evaluated as an exponent on Re/Re1, which equals 10^(y1 + dx*(yd1 + dx*(c2 +
  // dx*c3))). At Re = Re1 the ratio is 1 and the result is 64*Re1, meeting the laminar branch.
  double lambda2 = 64.0 * Re1 *
                   qlf::pw("Re/Re1", "yd1+dx*(c2+dx*c3)", qlf::quot("Re", "Re1", Re, Re1),
                           yd1 + dx * (c2 + dx * c3));
  qlf::leave(&f);
  return lambda2;
}

double Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_pressureLossx_0mx_0flow(
    StackData* sd, double m_flow, double rho_a, double rho_b, double mu_a, double mu_b, double length,
    double diameter, double crossArea, double roughness, double m_flow_small, double Re2) {
  (void)m_flow_small;
  Frame f;
  qlf::enter(&f, sd, "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.pressureLoss_m_flow");
  StackMark mark = QINJPushMark(sd);
  double Delta = qlf::quot("roughness", "diameter", roughness, diameter);
  double E;
  // The laminar limit falls with relative roughness: up to 0.0065 it is 745*e, about 2025, and for
  // Delta = 0.013 it is 745*exp(0.5), about 1228. Testing first also keeps a smooth pipe with
  // Delta = 0 away from the division.
  if (Delta <= 0.0065)
    E = qlf::expg(1.0);
  else
    E = qlf::expg(qlf::quot("0.0065", "Delta", 0.0065, Delta));
  double Re1 = 745.0 * E;
  // Caps Re1 at Re2. When they become equal, the laminar and turbulent tests below cover both
  // sides of the limit, and the interpolation with its zero interval is not reached.
  if (!(Re1 < Re2)) Re1 = Re2;
  bool forward = m_flow >= 0.0;
  // Density and viscosity come from the a side for forward or zero flow and from the b side for
  // reverse flow.
  double rho = forward ? rho_a : rho_b;
  double mu = forward ? mu_a : mu_b;
  // Re uses the flow magnitude; the direction is restored on dp at the end.
  double Re = qlf::quot("diameter*abs(m_flow)", "crossArea*mu", diameter * fabs(m_flow), crossArea * mu);
  double lambda2;
  if (Re <= Re1) {
    // lambda2 is the friction factor times Re^2. With the factor 64/Re this becomes 64*Re, so zero
    // flow needs no division and gives zero pressure loss.
    lambda2 = 64.0 * Re;
  } else if (Re >= Re2) {
    double arg = Delta / 3.7 + qlf::quot("5.74", "Re^0.9", 5.74, qlf::pw("Re", "0.9", Re, 0.9));
    double lg = qlf::log10g("Delta/3.7+5.74/Re^0.9", arg);
    double s = qlf::quot("Re", "log10(Delta/3.7+5.74/Re^0.9)", Re, lg);
    lambda2 = 0.25 * (s * s);
  } else {
    lambda2 = interpolateInRegion2x_0Unique16(sd, Re, Re1, Re2, Delta);
  }
  // Since lambda2 already contains Re^2, the velocity is absent here and mu appears squared
  // instead.
  double dp = qlf::quot("length*mu*mu", "2*rho*diameter*diameter*diameter", length * mu * mu,
                        2.0 * rho * diameter * diameter * diameter) *
              lambda2;
  if (!forward) dp = -dp;
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return dp;
}

/* ---- boundary composition check ------------------------------------------- */

void Modelica_Fluid_Utilities_checkBoundary(const char* mediumName, int singleState, int define_p,
                                            const char* modelName, StackData* sd,
                                            StringArray substanceNames, RealArray X_boundary) {
  // The string mark is taken before the texts below are built and restored at the end, so none of
  // them may be kept after the return.
  char* strMark = QINJGetStringMark(sd);
  Frame f;
  qlf::enter(&f, sd, "Modelica.Fluid.Utilities.checkBoundary");
  StackMark mark = QINJPushMark(sd);
  const char* medium = ConvertPointerToString(mediumName);
  const char* model = ConvertPointerToString(modelName);
  int n = qlf::len(X_boundary);

  if (singleState && !define_p) {
    const char* parts[] = {"\nWrong value of parameter define_p (= false) in model \"", model,
                           "\":\nThe selected medium \"", medium,
                           "\" has Medium.singleState=true.\nTherefore, an boundary density cannot be "
                           "defined and\ndefine_p = true is required.\n"};
    AssertModelicaF(0, " not singleState or singleState and define_p", qlf::join(parts, 5));
  }

  for (int i = 1; i <= n; ++i) {
    double xi = qlf::at(X_boundary, i);
    // The negated comparison also reports a NaN fraction, which a plain xi < 0.0 would let
    // through.
    if (!(xi >= 0.0)) {
      const char* parts[] = {"\nWrong boundary mass fractions in medium \"",
                             medium,
                             "\" in model \"",
                             model,
                             "\":\nThe boundary value X_boundary(",
                             qlf::intText(i),
                             ") = ",
                             qlf::realText(xi),
                             "\nis negative. It must be positive.\n"};
      AssertModelicaF(0, "X_boundary[i] >= 0.0", qlf::join(parts, 9));
    }
  }

  // A medium without boundary fractions passes an empty vector; its sum of 0 would otherwise be
  // reported as an error.
  if (n > 0) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += qlf::at(X_boundary, i);
    // The tolerance admits rounding in the sum, while fractions 0.3 and 0.6 differ from 1 by 0.1
    // and raise the error.
    if (fabs(sum - 1.0) > 1e-10) {
      const char* lines = "";
      for (int i = 1; i <= n; ++i) {
        // Each pass joins all earlier rows with one new row. If substanceNames is shorter than
        // X_boundary, at() reports an index error and supplies an empty name should that report
        // return.
        const char* parts[] = {lines,           "   X_boundary[",
                               qlf::intText(i), "] = ",
                               qlf::realText(qlf::at(X_boundary, i)), " \"",
                               qlf::at(substanceNames, i), "\"\n"};
        // lines must take the returned pointer, because the next pass and the final message read
        // the text through it.
        lines = QINJSqueezeString(qlf::join(parts, 8), strMark, sd);
      }
      const char* parts[] = {"The boundary mass fractions in medium \"",
                             medium,
                             "\" in model \"",
                             model,
                             "\"\n",
                             "do not sum up to 1. Instead, sum(X_boundary) = ",
                             qlf::realText(sum),
                             ":\n",
                             lines};
      ModelicaError(qlf::join(parts, 9));
    }
  }

  QINJPopMark(sd, mark);
  QINJSetStringMark(strMark, sd);
  qlf::leave(&f);
}

}  // extern "C"
