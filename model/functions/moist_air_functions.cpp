// Moist air, sublimation pressure, sky temperature, predicted mean vote and
// free convection at plates.
#include <math.h>

#include "libfunc_support.h"
#include "library_functions.h"

using qlf::Frame;

namespace {

const double kPi = 3.141592653589793;

/* Offset term of the vertical plate coefficient. */
double plateOffsetOf(double height) {
  // An even integer power is defined for either sign of height, but the power 8.7 is real only for
  // a height that is not negative.
  double h6 = pow(height, 6.0);
  double h87 = qlf::pw("height", "8.7", height, 8.7);
  double r = qlf::pw("670.656*height^6+120.43*height^8.7", "0.16666666666666666", 670.656 * h6 + 120.43 * h87,
                     0.16666666666666666);
  // For height 1 the sum is 791.086, its sixth root about 3.041 and the offset about 0.329. A
  // larger height gives a smaller offset.
  return qlf::inv("(670.656*height^6+120.43*height^8.7)^0.16666666666666666", r);
}

/* The offset depends on the plate height only, one of a few per building. */
double plateOffset(StackData* sd, double height) {
  qlf::Memo<1, 16>& kept = qlf::threadMemos(sd)->plateOffset;
  const double args[1] = {height};
  qlf::Memo<1, 16>::Key key;
  // find also fills key, which keep needs after a miss, so the lookup has to come first. If the
  // computation raises an error, control unwinds before keep and nothing is stored.
  if (const double* v = kept.find(args, key)) return *v;
  const double offset = plateOffsetOf(height);
  kept.keep(key, offset);
  return offset;
}

// Cube root law in the size of deltaT plus the height offset, the same for both signs. Apart from
// smoothing, deltaT = 8 at height 1 gives 1.23 * 2 + 0.329, about 2.79.
double verticalCoefficient(StackData* sd, double deltaT, double height) {
  const double third = 0.3333333333333333;
  const double offset = plateOffset(sd, height);
  double down = 1.23 * BuildingSystems_Utilities_SmoothFunctions_softpow(sd, -deltaT, third, 5e-8) + offset;
  double up = 1.23 * BuildingSystems_Utilities_SmoothFunctions_softpow(sd, deltaT, third, 5e-8) + offset;
  return BuildingSystems_Utilities_SmoothFunctions_softswitch(sd, deltaT, 0.0, down, up, 1e-10);
}

/* deltaT over the squared characteristic length. */
double scaledDifference(double deltaT, double height, double width) {
  // For height 2 and width 3 this is 12 / 5 = 2.4, so a deltaT of 10 is divided by 5.76 and gives
  // about 1.74. The sign of deltaT is kept, and the callers rely on that.
  double Lc = qlf::quot("2.0*height*width", "height+width", 2.0 * height * width, height + width);
  return qlf::quot("deltaT", "(2.0*height*width/(height+width))^2", deltaT, Lc * Lc);
}

// A positive deltaT selects the 0.2 power of the scaled difference, and a negative one the cube
// root law, which does not depend on the plate size. The switch runs on -deltaT, so a is the value
// for positive deltaT.
double horizontalUp(StackData* sd, double deltaT, double height, double width) {
  double z = scaledDifference(deltaT, height, width);
  double a = 0.6 * BuildingSystems_Utilities_SmoothFunctions_softpow(sd, z, 0.2, 5e-8);
  double b = 1.63 * BuildingSystems_Utilities_SmoothFunctions_softpow(sd, -deltaT, 0.3333333333333333, 5e-8);
  return BuildingSystems_Utilities_SmoothFunctions_softswitch(sd, -deltaT, 0.0, a, b, 1e-10);
}

// Mirror image of horizontalUp: the same value results for the opposite sign of deltaT. A change
// to a coefficient in one has to be made in the other to keep this.
double horizontalDown(StackData* sd, double deltaT, double height, double width) {
  double z = scaledDifference(deltaT, height, width);
  double a = 0.6 * BuildingSystems_Utilities_SmoothFunctions_softpow(sd, -z, 0.2, 5e-8);
  double b = 1.63 * BuildingSystems_Utilities_SmoothFunctions_softpow(sd, deltaT, 0.3333333333333333, 5e-8);
  return BuildingSystems_Utilities_SmoothFunctions_softswitch(sd, deltaT, 0.0, a, b, 1e-10);
}

}  // namespace

extern "C" {

double BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(StackData* sd, double T) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.Psychrometrics.Functions.sublimationPressureIce");
  // Temperature relative to 273.16 K. It must be positive because it is raised to negative
  // fractional powers.
  double r1 = T / 273.16;
  StackMark mark = QINJPushMark(sd);
  static const double kA[2] = {-13.928169, 34.7078238};
  static const double kN[2] = {-1.5, -1.25};
  RealArray a = qlf::copyOf(sd, kA, 2);
  RealArray n = qlf::copyOf(sd, kN, 2);
  double a1 = a.data[0], a2 = a.data[1];
  double p1 = qlf::pw("r1", "n[1]", r1, n.data[0]);
  double p2 = qlf::pw("r1", "n[2]", r1, n.data[1]);
  // Equals a1 * (1 - p1) + a2 * (1 - p2). At T = 273.16 both powers are 1, the exponent vanishes
  // and the result is 611.657.
  double e = ((a1 - a1 * p1) + a2) - a2 * p2;
  double psub = 611.657 * qlf::expg(e);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return psub;
}

double BuildingSystems_Utilities_MoistAirFunctions_px_0sat(StackData* sd, double T) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.MoistAirFunctions.p_sat");
  double theta = T - 273.15;
  double theta_0, a;
  // The constants change at 0 degrees Celsius, but the exponent is zero there in both sets, so the
  // curve stays continuous at 611. At 20 degrees the result is about 2343, and at -10 degrees
  // about 260.
  if (theta < 0.0) {
    theta_0 = 272.44;
    a = 22.44;
  } else {
    theta_0 = 234.18;
    a = 17.08;
  }
  double r = 611.0 * qlf::expg(qlf::quot("a*theta", "theta_0+theta", a * theta, theta_0 + theta));
  qlf::leave(&f);
  return r;
}

double BuildingSystems_Utilities_MoistAirFunctions_xx_0sat(StackData* sd, double p, double p_sat) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.MoistAirFunctions.x_sat");
  double q = qlf::quot("p", "p_sat", p, p_sat);
  // With p = 101300 and p_sat = 2343 the quotient is about 43.2 and the result about 0.0147.
  double r = qlf::quot("0.622", "p/p_sat-1.0", 0.622, q - 1.0);
  qlf::leave(&f);
  return r;
}

double BuildingSystems_Utilities_MoistAirFunctions_p(StackData* sd, double x, double p_air) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.MoistAirFunctions.p");
  double u = qlf::quot("0.622", "x", 0.622, x);
  // With x = 0.01 and p_air = 101300 this is 101300 / 63.2, about 1603.
  double r = qlf::quot("p_air", "0.622/x+1.0", p_air, u + 1.0);
  qlf::leave(&f);
  return r;
}

double BuildingSystems_Utilities_MoistAirFunctions_enthalpy(StackData* sd, double T, double x,
                                                            double x_sat) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.MoistAirFunctions.enthalpy");
  StackMark mark = QINJPushMark(sd);
  double theta = T - 273.15;
  double hA = 1.006 * theta;
  double hV = 2500.0 + 1.86 * theta;
  // Value below saturation, where all of x counts as vapour. At 20 degrees Celsius and x = 0.01 it
  // is 0.01 * 2537.2 + 20.12 = 45.49.
  double h1 = x * hV + hA;
  double hS = x_sat * hV + hA;
  // Above saturation, x_sat counts as vapour and the excess x - x_sat is added with its own term:
  // hL for theta above zero and hI for theta below.
  double hL = hS + 4.187 * theta * (x - x_sat);
  double hI = hS + (2.05 * theta - 333.5) * (x - x_sat);
  // At theta = 0 the two values differ by 333.5 times the excess, so this switch smooths a real
  // jump.
  double hC = BuildingSystems_Utilities_SmoothFunctions_softswitch(sd, theta, 0.0, hI, hL, 0.1);
  // At x = x_sat the excess is zero and h1, hL and hI coincide, so only the slope changes at this
  // switch.
  double h = BuildingSystems_Utilities_SmoothFunctions_softswitch(sd, x, x_sat, h1, hC, 0.01);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return h;
}

double BuildingSystems_Utilities_MoistAirFunctions_Tx_0sat(StackData* sd, double h) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.MoistAirFunctions.T_sat");
  StackMark mark = QINJPushMark(sd);
  // Limits the argument first, because a fifth-degree polynomial runs away quickly outside the
  // range it is meant for.
  double hs = BuildingSystems_Utilities_SmoothFunctions_softcut(sd, h, -30.0, 360.0, 0.01);
  static const double kC[6] = {4.07048e-11, -4.48926e-08, 1.95342e-05, -0.0044419, 0.648352, -5.79441};
  RealArray c = qlf::copyOf(sd, kC, 6);
  double acc = c.data[0];
  // Horner evaluation with the highest power first. At hs = 0 the last coefficient remains, giving
  // -5.79441 + 273.15 = 267.36 K.
  for (int i = 1; i < 6; ++i) acc = acc * hs + c.data[i];
  double T = acc + 273.15;
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return T;
}

double BuildingSystems_Buildings_Functions_TSky(StackData* sd, double TAir, double time, double bSky,
                                                double x, double p, double pGround) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Buildings.Functions.TSky");
  StackMark mark = QINJPushMark(sd);
  // Chain from saturation pressure to saturation content to enthalpy, and from there to the
  // saturation temperature for that enthalpy. Each step needs the one before it.
  double ps = BuildingSystems_Utilities_MoistAirFunctions_px_0sat(sd, TAir);
  double xs = BuildingSystems_Utilities_MoistAirFunctions_xx_0sat(sd, p, ps);
  double h = BuildingSystems_Utilities_MoistAirFunctions_enthalpy(sd, TAir, x, xs);
  double Tdp = BuildingSystems_Utilities_MoistAirFunctions_Tx_0sat(sd, h) - 273.15;
  // Tdp enters in degrees Celsius. The cosine term is +0.013 at time 0 and -0.013 at 43200. With
  // Tdp = 10, time 0 and p equal to pGround the emissivity is 0.7873.
  double epsLwSky = (((0.711 + 0.0056 * Tdp) + 7.3e-5 * (Tdp * Tdp)) +
                     0.013 * cos(time * kPi / 43200.0)) +
                    (p - pGround) * 0.0012 / 1000.0;
  // bSky moves the emissivity linearly towards 1. From 0.7873 and bSky = 0.5 it becomes 0.8937,
  // whose fourth root is 0.972, so a TAir of 283.15 gives about 275.3.
  double T = TAir * qlf::pw("epsLwSky+(1.0-epsLwSky)*bSky", "0.25",
                            epsLwSky + (1.0 - epsLwSky) * bSky, 0.25);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return T;
}

double BuildingSystems_Buildings_Comfort_Functions_PMVx_0DINx_0ENx_0ISOx_07730(
    StackData* sd, double TAir, double Tr, double Tcl, double x, double M, double W, double fcl,
    double hc) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Buildings.Comfort.Functions.PMV_DIN_EN_ISO_7730");
  StackMark mark = QINJPushMark(sd);
  // The vapour pressure is derived from x at a fixed total pressure of 101300, whatever the actual
  // air pressure is.
  double pa = BuildingSystems_Utilities_MoistAirFunctions_p(sd, x, 101300.0);
  double MW = M - W;
  double E = qlf::expg(-0.036 * M);
  // L starts from M - W and the following lines subtract one loss after another; what remains is
  // the imbalance that the vote is scaled from.
  double L = MW - 0.00305 * ((5733.0 - 6.99 * MW) - pa);
  L = L - 0.42 * (MW - 58.15);
  L = L - 1.7e-5 * M * (5867.0 - pa);
  L = L - 0.0014 * M * (34.0 - (TAir - 273.15));
  // Fourth powers need absolute temperatures, while the line above converts TAir to degrees
  // Celsius for its constant 34. The convective line below uses a difference, for which kelvin
  // serves equally well.
  L = L - 3.96e-8 * fcl * (pow(Tcl, 4.0) - pow(Tr, 4.0));
  L = L - fcl * hc * (Tcl - TAir);
  // The sensitivity falls as M rises. At M = 58.15 the factor is about 0.0654, and for large M it
  // tends to 0.028.
  double pmv = (0.303 * E + 0.028) * L;
  // A vote that is not below 3 (NaN included) is 3.
  double r;
  if (!(pmv < 3.0))
    r = 3.0;
  else if (pmv > -3.0)
    r = pmv;
  else
    r = -3.0;
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return r;
}

}  // extern "C"

namespace {

double alphaPlateFreeOf(StackData* sd, double deltaT, double height, double width, double angle) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.HAM.ConvectiveHeatTransfer.Surfaces.alphaPlateFree");
  StackMark mark = QINJPushMark(sd);
  double alpha;
  // The three exact angles are compared without tolerance and need just one correlation. Other
  // angles evaluate two and blend them.
  if (angle == 90.0) {
    alpha = verticalCoefficient(sd, deltaT, height);
  } else if (angle == 0.0) {
    alpha = horizontalUp(sd, deltaT, height, width);
  } else if (angle == 180.0) {
    alpha = horizontalDown(sd, deltaT, height, width);
  } else {
    double aV = verticalCoefficient(sd, deltaT, height);
    double aH = (0.0 < angle && angle < 90.0) ? horizontalUp(sd, deltaT, height, width)
                                              : horizontalDown(sd, deltaT, height, width);
    // Blending weight, which is 0 at 0 and 180 degrees and 1 at 90, so the blend meets the exact
    // cases. The fourth root makes it rise steeply: at 30 degrees it is already 0.84. Outside 0 to
    // 180 the sine can be negative and has no real fourth root.
    double s = qlf::pw("sin(angle*3.141592653589793/180.0)", "0.25", sin(angle * kPi / 180.0), 0.25);
    alpha = aH + (aV - aH) * s;
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return alpha;
}

}  // namespace

extern "C" {

// The coefficient is a pure function of its arguments, asked again and again
// for the same ones (the difference Jacobians of the surface systems move one
// unknown at a time).
double BuildingSystems_HAM_ConvectiveHeatTransfer_Surfaces_alphaPlateFree(StackData* sd, double deltaT, double height,
                                                                          double width, double angle) {
  qlf::Memo<4, 512>& kept = qlf::threadMemos(sd)->alphaPlateFree;
  // Holds the complete set of inputs that determine the result. A new parameter that affects the
  // coefficient must be added here too, or stale values would be returned for it.
  const double args[4] = {deltaT, height, width, angle};
  qlf::Memo<4, 512>::Key key;
  // A hit returns before alphaPlateFreeOf is entered, so its frame and temporary stack marks are
  // set up only on a miss.
  if (const double* v = kept.find(args, key)) return *v;
  const double alpha = alphaPlateFreeOf(sd, deltaT, height, width, angle);
  kept.keep(key, alpha);
  return alpha;
}

}  // extern "C"
