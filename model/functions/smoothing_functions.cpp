// Smooth switches, cut-offs, limits, regularised powers, monotonicity tests,
// cubic Hermite interpolation and polynomial evaluation.
#include <math.h>

#include "libfunc_support.h"
#include "library_functions.h"

using qlf::Frame;

namespace {

// Places the ends of the rounding arcs, where a circle touches both a level line and a line of
// slope one.
const double kSqrt2 = 1.4142135623730951;

// Gives y1 above x_small, y2 below -x_small and a cubic in between. The cubic reaches y1 and y2
// exactly at the borders with zero slope in q, so for constant y1 and y2 the step has no kink.
double regStepBody(double x, double y1, double y2, double x_small) {
  if (x > x_small) return y1;
  if (x < -x_small) return y2;
  // Keeps a zero width away from the division; with x_small = 0 the function is a plain switch at
  // x = 0.
  if (x_small > 0.0) {
    double q = x / x_small;
    // For y1 = 10, y2 = 2, x = 0.5 and x_small = 1, q is 0.5 and the result is 6 + 2.75 = 8.75.
    return (y1 + y2) * 0.5 + q * (q * q - 3.0) * (y2 - y1) * 0.25;
  }
  // x_small <= 0 and x == 0; a NaN argument or width is passed on.
  if (x != x || x_small != x_small) return x + x_small;
  return (y1 + y2) * 0.5;
}

// Lets the two public regStep functions share one formula while each enters its frame under its
// own name.
double regStepNamed(StackData* sd, const char* name, double x, double y1, double y2, double x_small) {
  Frame f;
  qlf::enter(&f, sd, name);
  double r = regStepBody(x, y1, y2, x_small);
  qlf::leave(&f);
  return r;
}

// Cubic through (x1, y1) and (x2, y2) with the slopes y1d and y2d at these points. The slopes are
// per unit of x, so they are multiplied by h to fit the scaled variable t. Points 0 and 2 with
// values 0 and 4 and both slopes 2 give 0.5 + 2 - 0.5 = 2 at x = 1, as the straight line does.
double cubicHermiteBody(double x, double x1, double x2, double y1, double y2, double y1d, double y2d) {
  double h = x2 - x1;
  // A NaN width is not x1 = x2: it goes through the formula and stays NaN.
  if (fabs(h) > 0.0 || h != h) {
    double t = qlf::quot("x-x1", "h", x - x1, h);
    double t3 = pow(t, 3.0);
    double t2 = t * t;
    return (((t3 - 2.0 * t2) + t) * (y1d * h) + ((2.0 * t3 - 3.0 * t2) + 1.0) * y1) +
           (3.0 * t2 - 2.0 * t3) * y2 + (y2d * h) * (t3 - t2);
  }
  // Both points share one x, so neither value has priority and the mean is returned.
  return (y1 + y2) * 0.5;
}

}  // namespace

extern "C" {

double BuildingSystems_Utilities_SmoothFunctions_safetanh(StackData* sd, double x) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.SmoothFunctions.safetanh");
  double r = tanh__(x);
  qlf::leave(&f);
  return r;
}

// Moves from y1 far below x_switch to y2 far above it for positive f_, with the mean of both at
// x_switch. One f_ above the switch, s is about 0.881, so y1 = 0 and y2 = 10 give about 8.81. A
// negative f_ reverses the direction, and zero is a division by zero.
double BuildingSystems_Utilities_SmoothFunctions_softswitch(StackData* sd, double x, double x_switch,
                                                            double y1, double y2, double f_) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.SmoothFunctions.softswitch");
  StackMark mark = QINJPushMark(sd);
  double t = qlf::quot("x-x_switch", "f", x - x_switch, f_);
  double s = 0.5 * BuildingSystems_Utilities_SmoothFunctions_safetanh(sd, t) + 0.5;
  double r = (1.0 - s) * y1 + s * y2;
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return r;
}

// Follows x but levels out at x_llimit, joining the two lines by a circular arc of radius r that
// is tangent to both. For x_llimit = 0 and r = 1 the arc runs from x = -0.414 to x = 0.293, and x
// = 0 gives about 0.090, so near the limit the result lies above both lines.
double BuildingSystems_Utilities_SmoothFunctions_softcutx_0lower(StackData* sd, double x,
                                                                 double x_llimit, double r) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.SmoothFunctions.softcut_lower");
  double y;
  // With r = 0 both thresholds fall on x_llimit, the arc is skipped and a hard cut remains.
  if (x <= (x_llimit + r) - r * kSqrt2) {
    y = x_llimit;
  } else if (x >= (x_llimit + r) - r / kSqrt2) {
    y = x;
  } else {
    // u is the distance from the start of the arc. It stays between 0 and r/sqrt(2) for positive
    // r, which keeps the root's argument at r*r/2 or more.
    double u = ((x - x_llimit) - r) + r * kSqrt2;
    y = (x_llimit + r) -
        qlf::sqrtg("r*r-(x-x_llimit-r+r*1.4142135623730951)^2", r * r - u * u);
  }
  qlf::leave(&f);
  return y;
}

// Mirror image of the lower cut: x passes unchanged up to the arc, then levels out at x_ulimit.
// For x_ulimit = 10 and r = 1 the arc runs from about 9.707 to 10.414, and x = 10 gives about
// 9.910.
double BuildingSystems_Utilities_SmoothFunctions_softcutx_0upper(StackData* sd, double x,
                                                                 double x_ulimit, double r) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.SmoothFunctions.softcut_upper");
  double y;
  if (x <= (x_ulimit - r) + r / kSqrt2) {
    y = x;
  } else if (x >= (x_ulimit - r) + r * kSqrt2) {
    y = x_ulimit;
  } else {
    double u = ((x_ulimit - x) - r) + r * kSqrt2;
    y = (x_ulimit - r) +
        qlf::sqrtg("r*r-(x_ulimit-x-r+r*1.4142135623730951)^2", r * r - u * u);
  }
  qlf::leave(&f);
  return y;
}

// Only the nearer limit is applied, chosen at the midpoint. Each arc reaches about 0.293*r inside
// its limit, so the halves join without a jump only if the limits are at least about 0.586*r
// apart.
double BuildingSystems_Utilities_SmoothFunctions_softcut(StackData* sd, double x, double x_llimit,
                                                         double x_ulimit, double r) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.SmoothFunctions.softcut");
  StackMark mark = QINJPushMark(sd);
  double y;
  if (x > (x_llimit + x_ulimit) * 0.5)
    y = BuildingSystems_Utilities_SmoothFunctions_softcutx_0upper(sd, x, x_ulimit, r);
  else
    y = BuildingSystems_Utilities_SmoothFunctions_softcutx_0lower(sd, x, x_llimit, r);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

double BuildingSystems_Utilities_SmoothFunctions_softpow(StackData* sd, double x, double e, double r) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.SmoothFunctions.softpow");
  StackMark mark = QINJPushMark(sd);
  // For positive r the base is never negative, so a fractional exponent has a real result. It is
  // exactly zero once x is at or below about -0.414*r, which rules out negative exponents there.
  double c = BuildingSystems_Utilities_SmoothFunctions_softcutx_0lower(sd, x, 0.0, r);
  double y = qlf::pw("BuildingSystems.Utilities.SmoothFunctions.softcut_lower(x, 0.0, r)", "e", c, e);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

}  // extern "C"

namespace {

// Returns |x|^n outside delta and an even quartic a1*x^4 + a3*x^2 + a5 inside. The coefficients
// match value, first and second derivative at |x| = delta, so the two pieces join smoothly and the
// result stays above zero at x = 0.
double regNonZeroPowerOf(StackData* sd, double x, double n, double delta) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.Math.Functions.regNonZeroPower");
  double y;
  if (fabs(x) > delta) {
    y = qlf::pw("abs(x)", "n", fabs(x), n);
  } else {
    double delta2 = delta * delta;
    double yd = qlf::pw("delta", "n", delta, n);
    double yP_d = n * qlf::pw("delta", "n-1", delta, n - 1.0);
    double yPP_d = (n - 1.0) * n * qlf::pw("delta", "n-2", delta, n - 2.0);
    // Dividing the first derivative by delta and subtracting the second cancels a3 and leaves
    // -8*a1*delta^2, hence the factor -0.125. For n = 1 and delta = 1 this gives a1 = -0.125, a3 =
    // 0.75 and a5 = 0.375.
    double a1 = -0.125 * qlf::quot("yP_d/delta-yPP_d", "delta2",
                                   qlf::quot("yP_d", "delta", yP_d, delta) - yPP_d, delta2);
    double a3 = 0.5 * (yPP_d - 12.0 * a1 * delta2);
    double a5 = yd - (a1 * delta2 + a3) * delta2;
    // a5 is the value at x = 0. It works out as delta^n*(2 - n)*(4 - n)/8, which reaches zero at n
    // = 2.
    qlf::check(a5 > 0.0 && 0.0 < n && n < 2.0, "a5 > 0 and 0 < n and n < 2",
               "Delta is too small for this exponent or n is outside (0, 2).");
    double x2 = x * x;
    y = (a1 * x2 + a3) * x2 + a5;
  }
  qlf::leave(&f);
  return y;
}

}  // namespace

extern "C" {

// A pure function of its arguments, asked again for the same ones inside
// the surface systems' difference Jacobians.
double BuildingSystems_Utilities_Math_Functions_regNonZeroPower(StackData* sd, double x, double n, double delta) {
  // The table is obtained through sd for the calling thread. The result must go on depending on x,
  // n and delta alone; any further input would have to become part of the key.
  qlf::Memo<3, 256>& kept = qlf::threadMemos(sd)->regNonZeroPower;
  const double args[3] = {x, n, delta};
  qlf::Memo<3, 256>::Key key;
  // On a hit neither the frame nor the range check in regNonZeroPowerOf is run. On a miss the key
  // prepared here is used again by keep.
  if (const double* v = kept.find(args, key)) return *v;
  const double y = regNonZeroPowerOf(sd, x, n, delta);
  kept.keep(key, y);
  return y;
}

double BuildingSystems_Utilities_Math_Functions_regStep(StackData* sd, double x, double y1, double y2,
                                                        double x_small) {
  return regStepNamed(sd, "BuildingSystems.Utilities.Math.Functions.regStep", x, y1, y2, x_small);
}

double Buildings_Utilities_Math_Functions_regStep(StackData* sd, double x, double y1, double y2,
                                                  double x_small) {
  return regStepNamed(sd, "Buildings.Utilities.Math.Functions.regStep", x, y1, y2, x_small);
}

// Returns the larger argument exactly once they differ by more than dx and blends them inside that
// band. For 5 and 4.5 with dx = 1 the result is about 4.92, a little below the true maximum; equal
// arguments return their common value.
double BuildingSystems_Utilities_Math_Functions_smoothMax(StackData* sd, double x1, double x2,
                                                          double dx) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.Math.Functions.smoothMax");
  StackMark mark = QINJPushMark(sd);
  double y = BuildingSystems_Utilities_Math_Functions_regStep(sd, x1 - x2, x1, x2, dx);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

double Buildings_Utilities_Math_Functions_smoothMax(StackData* sd, double x1, double x2, double dx) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Utilities.Math.Functions.smoothMax");
  StackMark mark = QINJPushMark(sd);
  double y = Buildings_Utilities_Math_Functions_regStep(sd, x1 - x2, x1, x2, dx);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

// Only the sign of the difference is swapped against smoothMax, while x1 and x2 keep their places,
// so x1 wins when it is the smaller. For 5 and 4.5 with dx = 1 the result is about 4.58.
double BuildingSystems_Utilities_Math_Functions_smoothMin(StackData* sd, double x1, double x2,
                                                          double dx) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.Math.Functions.smoothMin");
  StackMark mark = QINJPushMark(sd);
  double y = BuildingSystems_Utilities_Math_Functions_regStep(sd, x2 - x1, x1, x2, dx);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

// The plateaus lie dx inside the limits and the blending is dx/10 wide. With l = 0, u = 10 and dx
// = 1, the output levels out at 1 and 9, and x passes unchanged between 1.1 and 8.9.
double BuildingSystems_Utilities_Math_Functions_smoothLimit(StackData* sd, double x, double l, double u,
                                                            double dx) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Utilities.Math.Functions.smoothLimit");
  StackMark mark = QINJPushMark(sd);
  double lower = BuildingSystems_Utilities_Math_Functions_smoothMax(sd, x, l + dx, dx / 10.0);
  // The upper limit is applied last, so it prevails if the two limits cross.
  double y = BuildingSystems_Utilities_Math_Functions_smoothMin(sd, lower, u - dx, dx / 10.0);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

double Modelica_Fluid_Utilities_cubicHermite(StackData* sd, double x, double x1, double x2, double y1,
                                             double y2, double y1d, double y2d) {
  Frame f;
  qlf::enter(&f, sd, "Modelica.Fluid.Utilities.cubicHermite");
  double y = cubicHermiteBody(x, x1, x2, y1, y2, y1d, y2d);
  qlf::leave(&f);
  return y;
}

// Outside the two points the curve goes on as a straight line with the end slope, so value and
// slope are continuous at x1 and x2. A NaN x fails both tests and stays NaN through the last
// branch.
double Buildings_Utilities_Math_Functions_cubicHermiteLinearExtrapolation(StackData* sd, double x,
                                                                          double x1, double x2,
                                                                          double y1, double y2,
                                                                          double y1d, double y2d) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Utilities.Math.Functions.cubicHermiteLinearExtrapolation");
  StackMark mark = QINJPushMark(sd);
  double y;
  if (x1 < x && x < x2)
    y = Modelica_Fluid_Utilities_cubicHermite(sd, x, x1, x2, y1, y2, y1d, y2d);
  else if (x <= x1)
    y = y1 + (x - x1) * y1d;
  else
    y = y2 + (x - x2) * y2d;
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

// A single element counts as monotone. A constant vector passes the loose test and fails the
// strict one, and a NaN among several elements fails both, because every comparison with it is
// false.
int Buildings_Utilities_Math_Functions_isMonotonic(int strict, StackData* sd, RealArray x) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Utilities.Math.Functions.isMonotonic");
  int n = qlf::len(x);
  int result = 1;
  if (n != 1) {
    // The end points choose the direction (an empty vector fails here).
    bool increasing = qlf::at(x, 1) < qlf::at(x, n);
    for (int i = 1; i <= n - 1; ++i) {
      double a = x.data[i - 1];
      double b = x.data[i];
      bool ok;
      if (strict)
        ok = increasing ? b > a : a > b;
      else
        ok = increasing ? b >= a : a >= b;
      // One bad pair settles the answer: 1, 3, 2, 4 rises from end to end but fails at 3, 2.
      if (!ok) result = 0;
    }
  }
  qlf::leave(&f);
  return result;
}

// Estimates the slope at each support point from the slopes of the neighbouring segments. With
// ensureMonotonicity it then reduces them so that the cubic Hermite curve through the points does
// not overshoot between them.
RealArray Buildings_Utilities_Math_Functions_splineDerivatives(int ensureMonotonicity, StackData* sd,
                                                               RealArray x, RealArray y) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Utilities.Math.Functions.splineDerivatives");
  int n = qlf::len(x);
  bool sizesMatch = qlf::check(qlf::len(y) == n, "size(y, 1) == size(x, 1)",
                               "Dimension check of input to function failed");
  char* strMark = QINJGetStringMark(sd);
  StackMark mark = QINJPushMark(sd);
  RealArray d = qlf::zeros(sd, n);
  // d is the result and is allocated before the mark is renewed; delta comes after it and is
  // released by the pop.
  QINJRePushMark(&mark, sd);
  RealArray delta = qlf::zeros(sd, n > 1 ? n - 1 : 0);
  if (!sizesMatch || qlf::count(x) < n || qlf::count(y) < n) {
    // only reached when the failed check returned
  } else if (n == 1) {
    d.data[0] = 0.0;
  } else if (n > 1) {
    const double* xs = x.data;
    const double* ys = y.data;
    // Written as a negated comparison so that a NaN at either end is caught as well. This test
    // also rejects decreasing x, which the strict monotonicity test below would let through.
    if (!(xs[n - 1] > xs[0])) {
      const char* parts[] = {"x must be strictly increasing.\n  Received x[1] = ", qlf::realText(xs[0]),
                             "\n           x[", qlf::intText(n), "] = ", qlf::realText(xs[n - 1])};
      AssertModelicaF(0, "x[1] < x[n]", qlf::join(parts, 6));
    }
    if (!Buildings_Utilities_Math_Functions_isMonotonic(1, sd, x))
      AssertModelicaF(0, "Buildings.Utilities.Math.Functions.isMonotonic(x, true)",
                      "x-values must be strictly increasing or decreasing.");
    if (ensureMonotonicity && !Buildings_Utilities_Math_Functions_isMonotonic(0, sd, y))
      AssertModelicaF(0, "Buildings.Utilities.Math.Functions.isMonotonic(y, false)",
                      "If ensureMonotonicity=true, y-values must be strictly increasing or decreasing.");
    if (n == 2) {
      d.data[0] = qlf::quot("y[2]-y[1]", "x[2]-x[1]", ys[1] - ys[0], xs[1] - xs[0]);
      d.data[1] = d.data[0];
    } else {
      double* dl = delta.data;
      double* dd = d.data;
      for (int i = 0; i < n - 1; ++i)
        dl[i] = qlf::quot("y[i+1]-y[i]", "x[i+1]-x[i]", ys[i + 1] - ys[i], xs[i + 1] - xs[i]);
      // The end points have one neighbouring segment and take its slope, while inner points take
      // the mean of two. For x = 0, 1, 2 and y = 0, 1, 10 the segments have slopes 1 and 9, giving
      // 1, 5, 9.
      dd[0] = dl[0];
      dd[n - 1] = dl[n - 2];
      for (int i = 1; i < n - 1; ++i) dd[i] = (dl[i - 1] + dl[i]) * 0.5;
      if (ensureMonotonicity) {
        for (int i = 0; i < n - 1; ++i) {
          // A level segment needs zero slope at both ends to stay level, and its slope cannot
          // serve as a divisor below.
          if (fabs(dl[i]) < 1e-60) {
            dd[i] = 0.0;
            dd[i + 1] = 0.0;
          } else {
            double alpha = qlf::quot("d[i]", "delta[i]", dd[i], dl[i]);
            double beta = qlf::quot("d[i+1]", "delta[i]", dd[i + 1], dl[i]);
            double s = alpha * alpha + beta * beta;
            // Scales the pair (alpha, beta) back onto a circle of radius 3, which is sufficient
            // for a monotone cubic. With segment slopes 1 and 9, the first segment has alpha = 1
            // and beta = 5, so s = 26 and tau is about 0.588. Its slopes become 0.588 and 2.942,
            // and the second segment then starts from the reduced value.
            if (s > 9.0) {
              double root = qlf::pw("alpha^2+beta^2", "0.5", s, 0.5);
              double tau = qlf::quot("3", "(alpha^2+beta^2)^0.5", 3.0, root);
              dd[i] = dl[i] * alpha * tau;
              dd[i + 1] = dl[i] * beta * tau;
            }
          }
        }
      }
    }
  }
  QINJPopMark(sd, mark);
  QINJSetStringMark(strMark, sd);
  qlf::leave(&f);
  return d;
}

// Interpolates by cubic Hermite pieces for three or more points, by a straight line for two, and
// returns the single value for one. Beyond the support points it continues in a straight line. The
// slopes are derived afresh on each call, so the cost grows with the number of points.
double Buildings_Utilities_Math_Functions_smoothInterpolation(int ensureMonotonicity, StackData* sd,
                                                              double x, RealArray xSup,
                                                              RealArray ySup) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Utilities.Math.Functions.smoothInterpolation");
  StackMark mark = QINJPushMark(sd);
  int n = qlf::len(xSup);
  double y = 0.0;
  if (qlf::check(qlf::len(ySup) == n, "size(ySup, 1) == size(xSup, 1)",
                 "Dimension check of input to function failed")) {
    if (n > 2) {
      RealArray d = Buildings_Utilities_Math_Functions_splineDerivatives(ensureMonotonicity, sd, xSup,
                                                                         ySup);
      // Finds the last segment whose left point is below x. Values at or below the first point
      // keep segment 1, and values past the end use the last segment. For points 0, 1, 2, x = 5
      // gives i = 2, while x = 1 still gives i = 1.
      int i = 1;
      for (int j = 1; j <= n - 1; ++j)
        if (x > qlf::at(xSup, j)) i = j;
      double xa = qlf::at(xSup, i), xb = qlf::at(xSup, i + 1);
      qlf::check(xb > xa, "xSup[i] < xSup[i+1]", "Support points xSup must be increasing.");
      y = Buildings_Utilities_Math_Functions_cubicHermiteLinearExtrapolation(
          sd, x, xa, xb, qlf::at(ySup, i), qlf::at(ySup, i + 1), qlf::at(d, i), qlf::at(d, i + 1));
    } else if (n == 2) {
      // The line is not limited to the range of the two points, and ensureMonotonicity has no
      // effect here.
      double x1 = qlf::at(xSup, 1), x2 = qlf::at(xSup, 2);
      double y1 = qlf::at(ySup, 1), y2 = qlf::at(ySup, 2);
      y = y1 + qlf::quot("(x-xSup[1])*(ySup[2]-ySup[1])", "xSup[2]-xSup[1]", (x - x1) * (y2 - y1),
                         x2 - x1);
    } else {
      y = qlf::at(ySup, 1);
    }
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

// The coefficients run from the constant term upwards. For a = 1, 2, 3 and x = 2 the powers are 1,
// 2, 4 and the sum is 17.
double Buildings_Utilities_Math_Functions_polynomial(StackData* sd, double x, RealArray a) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Utilities.Math.Functions.polynomial");
  StackMark mark = QINJPushMark(sd);
  int n = qlf::len(a);
  RealArray xp = qlf::vec(sd, n);
  // The first power is written before the loop builds each further one from its predecessor, so a
  // needs at least one coefficient.
  qlf::set(xp, 1, 1.0);
  for (int k = 1; k < n; ++k) xp.data[k] = xp.data[k - 1] * x;
  double y = 0.0;
  if (qlf::count(a) >= n)
    for (int i = 0; i < n; ++i) y += a.data[i] * xp.data[i];
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return y;
}

double Buildings_Utilities_Math_Functions_quadraticLinear(StackData* sd, double x1, double x2,
                                                          RealArray a) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Utilities.Math.Functions.quadraticLinear");
  double y = 0.0;
  if (qlf::check(qlf::len(a) == 6 && qlf::count(a) >= 6, "size(a, 1) == 6",
                 "Dimension check of input to function failed")) {
    const double* c = a.data;
    double x1sq = x1 * x1;
    // Quadratic in x1 and linear in x2: the first three coefficients form the part without x2, the
    // last three the factor of x2. For x1 = 2, x2 = 3 and coefficients 1 to 6 this is 38 * 3 + 17
    // = 131.
    y = ((x1 * c[4] + c[3]) + x1sq * c[5]) * x2 + ((x1 * c[1] + c[0]) + x1sq * c[2]);
  }
  qlf::leave(&f);
  return y;
}

}  // extern "C"
