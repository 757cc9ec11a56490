// One recompute function per equation kind of the audit rows, with the
// library functions they need written out from their definitions.
#include <math.h>

#include <algorithm>
#include <stdexcept>

#include "audit.h"

namespace audit {
namespace {

// Recomputes one model value from its inputs, so that a test can compare it with what the model
// holds. recompute picks the equation by Kind and reads the inputs by position from a plain
// vector, whose order and length it takes on trust from the row. Smoothing functions, moist-air
// relations and flow laws above it serve several kinds. The result carries the size of the largest
// term next to the value, and for solved unknowns a solver tolerance; tolerance() turns these into
// the allowed difference. Nothing is kept between calls.
const double kSigma = 5.6703744191844314E-08;
const double kDeg = 0.017453292519943295;

double sq(double x) { return x * x; }

// Flow functions of a resistance (both library families share them).
double flowFromDp(double dp, double k, double mt) {
  // The pressure drop at which the flow reaches mt, where the square-root law takes over from the
  // polynomial. Both k and mt must be nonzero.
  const double dpt = sq(mt / k);
  const double u = dp / dpt;
  if (fabs(dp) > dpt) return (dp > 0 ? 1.0 : dp < 0 ? -1.0 : 0.0) * k * sqrt(fabs(dp));
  // At u = 1 the polynomial gives 1.40625 - 0.5625 + 0.15625 = 1, so the flow is mt as in the
  // square-root branch. Slope and curvature agree there too, and the slope stays finite at zero
  // flow.
  return (1.40625 + (0.15625 * u * u - 0.5625) * u * u) * mt * u;
}

// The reverse of flowFromDp above the turbulent limit only. Below it both are separate
// polynomials, not exact inverses: dp at half the limit gives about 0.638 * mt, which maps back to
// about 0.42 of the limit.
double dpFromFlow(double m, double k, double mt) {
  const double dpt = sq(mt / k);
  const double v = m / mt;
  if (fabs(m) > mt) return (m > 0 ? 1.0 : m < 0 ? -1.0 : 0.0) * sq(m / k);
  return (0.375 + (0.75 - 0.125 * v * v) * v * v) * dpt * v;
}

// A straight line from l below delta / 2, the exponential R^(y - 1) above 1.5 * delta, and a cubic
// that meets both at the ends. At y = 1 the result is 1. delta must be positive because the
// coefficients divide by its powers.
double equalPercentage(double y, double R, double l, double delta) {
  if (y < delta / 2) return l + y * (pow(R, delta - 1) - l) / delta;
  if (y > 1.5 * delta) return pow(R, y - 1);
  const double z = 1.5 * delta;
  const double q = delta * pow(R, z) * log(R);
  const double p = pow(R, z);
  const double Rd = pow(R, delta);
  const double a = (q - 2 * p + 2 * Rd) / (pow(delta, 3) * R);
  const double b = (-5 * q + 12 * p - 13 * Rd + l * R) / (2 * delta * delta * R);
  const double c = (7 * q - 18 * p + 24 * Rd - 6 * l * R) / (4 * delta * R);
  const double d = (-3 * q + 8 * p - 9 * Rd + 9 * l * R) / (8 * R);
  return a * y * y * y + b * y * y + c * y + d;
}

// Returns y1 for positive x and y2 for negative x, with a cubic blend within w of zero. With w = 0
// the last line is reached only at x = 0 and gives the mean.
double regStep(double x, double y1, double y2, double w) {
  if (x > w) return y1;
  if (x < -w) return y2;
  if (w > 0) return (y1 + y2) * 0.5 + (x / w) * (sq(x / w) - 3) * (y2 - y1) * 0.25;
  return (y1 + y2) * 0.5;
}

// The limits are pulled in by d before the smoothing, so the result stays off l and u themselves:
// with limits 0 and 1 and d = 0.0001, an input of -0.3 gives 0.0001 and an input of 2 gives
// 0.9999.
double smoothLimit(double x, double l, double u, double d) {
  const double a = regStep(x - (l + d), x, l + d, d / 10);  // smoothMax
  return regStep((u - d) - a, a, u - d, d / 10);            // smoothMin
}

double safetanh(double x) { return fabs(x) < 100 ? tanh(x) : (x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0); }

// Here y1 belongs to the low side and y2 to the high side, the opposite of regStep. At x = xs the
// result is the mean, and f sets the width of the change.
double softswitch(double x, double xs, double y1, double y2, double f) {
  const double s = 0.5 * safetanh((x - xs) / f) + 0.5;
  return (1 - s) * y1 + s * y2;
}

// max(x, lo) with the corner replaced by an arc of radius r. At the lower breakpoint the root
// equals r and the result is lo; at the upper one it is r / sqrt(2) and the result is x, so the
// branches join without a jump.
double softcutLower(double x, double lo, double r) {
  const double s2 = 1.4142135623730951;
  if (x <= lo + r - r * s2) return lo;
  if (x >= lo + r - r / s2) return x;
  return lo + r - sqrt(r * r - sq(x - lo - r + r * s2));
}

double softcutUpper(double x, double hi, double r) {
  const double s2 = 1.4142135623730951;
  if (x <= hi - r + r / s2) return x;
  if (x >= hi - r + r * s2) return hi;
  return hi - r + sqrt(r * r - sq(hi - x - r + r * s2));
}

double softcut(double x, double lo, double hi, double r) {
  return x > (lo + hi) * 0.5 ? softcutUpper(x, hi, r) : softcutLower(x, lo, r);
}

// Cutting the base at zero first matters because pow of a negative base with a fractional exponent
// is NaN.
double softpow(double x, double e, double r) { return pow(softcutLower(x, 0.0, r), e); }

// |x|^n, replaced within delta by an even polynomial with the same value, slope and curvature at
// the edge. This keeps the result finite at x = 0 for negative n.
double regNonZeroPower(double x, double n, double delta) {
  if (fabs(x) > delta) return pow(fabs(x), n);
  const double d2 = delta * delta;
  const double yd = pow(delta, n);
  const double yPd = n * pow(delta, n - 1);
  const double yPPd = (n - 1) * n * pow(delta, n - 2);
  const double a1 = -0.125 * (yPd / delta - yPPd) / d2;
  const double a3 = 0.5 * (yPPd - 12 * a1 * d2);
  const double a5 = yd - (a1 * d2 + a3) * d2;
  return (a1 * x * x + a3) * x * x + a5;
}

// dT is air minus surface temperature and angle is the tilt in degrees. A tilt outside 0 to 180
// would put a negative sine under the fourth root at the end.
double alphaPlateFree(double dT, double h, double w, double angle) {
  const double c = 1 / pow(670.656 * pow(h, 6) + 120.43 * pow(h, 8.7), 0.16666666666666666);
  const double L = 2.0 * h * w / (h + w);
  const double third = 1.0 / 3.0;
  auto vertical = [&] {
    return softswitch(dT, 0, 1.23 * softpow(-dT, third, 5e-8) + c, 1.23 * softpow(dT, third, 5e-8) + c, 1e-10);
  };
  auto up = [&] {
    // The switch runs on -dT, so a surface warmer than the air takes the stronger cube-root law.
    // For a plate of 1 by 1, dT = -8 gives 1.63 * 2 = 3.26 and dT = 8 gives about 0.91; down swaps
    // the two.
    return softswitch(-dT, 0, 0.6 * softpow(dT / sq(L), 0.2, 5e-8), 1.63 * softpow(-dT, third, 5e-8), 1e-10);
  };
  auto down = [&] {
    return softswitch(dT, 0, 0.6 * softpow(-dT / sq(L), 0.2, 5e-8), 1.63 * softpow(dT, third, 5e-8), 1e-10);
  };
  if (angle == 90) return vertical();
  if (angle == 0) return up();
  // Needs its own exit: in floating point sin(pi) is about 1.2e-16, whose fourth root is about
  // 1e-4, so the blend below would mix in a visible share of the vertical value.
  if (angle == 180) return down();
  const double av = vertical();
  const double ah = angle > 0 && angle < 90 ? up() : down();
  return pow(sin(angle * 3.141592653589793 / 180.0), 0.25) * (av - ah) + ah;
}

double sublimationPressureIce(double T) {
  const double r = T / 273.16;
  const double x = -13.928169 * (1 - pow(r, -1.5)) + 34.7078238 * (1 - pow(r, -1.25));
  // The constant is exp(690.8), so the exponential stays flat beyond that point instead of
  // overflowing.
  return 611.657 * (x < 690.8 ? exp(x) : 1.0247740013442632e300);
}

double saturationPressure(double T) {
  const double d = T - 273.16;
  const double a = 17.2799 - 4102.99 / (T - 35.719);
  const double pw = 611.657 * (a < 690.8 ? exp(a) : 1.0247740013442632e300);
  if (d > 1.0) return pw;
  const double pi = sublimationPressureIce(T);
  if (d < -1.0) return pi;
  // Within 1 K of 273.16 K the water and ice curves are blended: d = 1 gives pw, d = -1 gives pi
  // and d = 0 their mean.
  return 0.5 * (pw + pi) + 0.25 * d * (d * d - 3) * (pi - pw);
}

// max(v, 0) and min(., 1) with circular fillets of radius 0.001.
double fillet(double v) {
  // Splitting at 0.5 leaves one corner to handle on either side. The constants are the arc
  // breakpoints of softcut for radius 0.001 and limits 0 and 1. At v = 0 the result is about
  // 0.00009, not 0, because the arc lies above the corner.
  if (v > 0.5) {
    if (v <= 0.9997071067811866) return v;
    if (v >= 1.000414213562373) return 1;
    return 0.999 + sqrt(1E-06 - sq(1.000414213562373 - v));
  }
  if (v <= -0.0004142135623730952) return 0;
  if (v >= 0.0002928932188134525) return v;
  return 0.001 - sqrt(1E-06 - sq(v + 0.0004142135623730952));
}

double lowerCut(double x) {
  if (x <= -0.0004142135623730952) return 0.0;
  if (x >= 0.0002928932188134525) return x;
  return 0.001 - sqrt(1E-06 - sq(0.0004142135623730952 + x));
}

double skyTemperature(double Ta, double t, double bSky, double x, double p, double p0) {
  const double theta = Ta - 273.15;
  const double a = theta < 0 ? 22.44 : 17.08, th0 = theta < 0 ? 272.44 : 234.18;
  const double psat = 611 * exp(a * theta / (th0 + theta));
  const double xs = 0.622 / (p / psat - 1.0);
  const double hA = 1.006 * theta, hV = 2500 + 1.86 * theta;
  const double h1 = x * hV + hA, hS = xs * hV + hA;
  const double hL = hS + 4.187 * theta * (x - xs), hI = hS + (2.05 * theta - 333.5) * (x - xs);
  // Below saturation the vapour formula h1 applies. Above it the excess water counts as ice below
  // 0 degrees and as liquid above, and both changes are smoothed.
  const double h = softswitch(x, xs, h1, softswitch(theta, 0, hI, hL, 0.1), 0.01);
  const double hs = softcut(h, -30, 360, 0.01);
  const double c[] = {4.07048e-11, -4.48926e-08, 1.95342e-05, -0.0044419, 0.648352, -5.79441};
  double Tsat = c[0];
  for (int i = 1; i < 6; ++i) Tsat = Tsat * hs + c[i];
  const double Tdp = Tsat + 273.15 - 273.15;
  const double eps =
      0.711 + 0.0056 * Tdp + 7.3e-5 * Tdp * Tdp + 0.013 * cos(t * 3.141592653589793 / 43200) + (p - p0) * 0.0012 / 1000;
  // A full cloud cover, bSky = 1, makes the bracket 1 and returns the air temperature itself; a
  // clear sky leaves eps alone.
  return Ta * pow(eps + (1 - eps) * bSky, 0.25);
}

double maxAbs(std::initializer_list<double> v) {
  double m = 0;
  for (double x : v) m = std::max(m, fabs(x));
  return m;
}

// Strict tolerance of a converged scalar solve: min(1e-4, min(0.5*1e-10,
// 0.01*1e-4)) on the step and on the residual scaled by 1/(|J|(|x| + nominal) + 1),
// which bounds the distance to the root by tol*(|x| + nominal + 1/|J|).
const double kSolveTol = 5e-11;

// x is the model's own solution, so one step from it should move almost nothing. The third member
// allows for where the solver may stop: with |x| = 300, nominal = 300 and |J| = 1 it is 5e-11 *
// 601, about 3e-8. J must not be zero.
Expected newtonStep(double x, double r, double J, double nominal) {
  return {x - r / J, fabs(x), kSolveTol * (fabs(x) + nominal + 1 / fabs(J))};
}

double clothingFactor(double Icl) { return Icl < 0.078 ? 1.29 * Icl + 1.0 : 0.645 * Icl + 1.05; }

// Water vapour partial pressure of moist air of mass fraction x at total pressure p.
double vapourPressure(double x, double p) { return p / (0.622 / x + 1.0); }

// Predicted mean vote of DIN EN ISO 7730 and the largest term it sums.
Expected predictedMeanVote(double TAir, double Tr, double Tcl, double x, double M, double W, double fcl, double hc) {
  const double pa = vapourPressure(x, 101300);
  const double e = -0.036 * M;
  const double f = 0.303 * (e < 690.8 ? exp(e) : 1.0247740013442632e300) + 0.028;
  const double MW = M - W;
  const double t[] = {MW,
                      0.00305 * (5733 - 6.99 * MW - pa),
                      0.42 * (MW - 58.15),
                      1.7e-05 * M * (5867 - pa),
                      0.0014 * M * (34 - (TAir - 273.15)),
                      3.96e-08 * fcl * (pow(Tcl, 4) - pow(Tr, 4)),
                      fcl * hc * (Tcl - TAir)};
  const double u = (t[0] - t[1] - t[2] - t[3] - t[4] - t[5] - t[6]) * f;
  double m = 0;
  for (double v : t) m = std::max(m, fabs(v * f));
  // The vote is held within -3 and 3, while the second member keeps the size of the unclamped
  // terms.
  return {u > -3 && u < 3 ? u : u <= -3 ? -3.0 : 3.0, m};
}

}  // namespace

// The largest allowance wins. For a value of 1e-6 left over from terms of 1e6, the relative part
// is only 1e-15, and the term part of 1e-9 decides.
double tolerance(const Expected& e) { return std::max({1e-9 * fabs(e.value), 1e-15 * e.terms, 1e-13, e.solver}); }

Expected recompute(Kind kind, const std::vector<double>& v) {
  // For results where the value itself is a fair scale of rounding; equations whose terms may
  // cancel give their own scale instead.
  auto one = [](double x) { return Expected{x, fabs(x)}; };
  switch (kind) {
    case Kind::Dot: {
      double s = 0, m = 0;
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        s += v[i] * v[i + 1];
        m = std::max(m, fabs(v[i] * v[i + 1]));
      }
      return {s, m};
    }
    case Kind::DotOver: {
      const size_t n = (size_t)v[0];
      double a = 0, b = 0, m = 0;
      for (size_t i = 0; i < n; ++i) {
        a += v[1 + 2 * i] * v[2 + 2 * i];
        m = std::max(m, fabs(v[1 + 2 * i] * v[2 + 2 * i]));
      }
      double mb = 0;
      for (size_t i = 1 + 2 * n; i + 1 < v.size(); i += 2) {
        b += v[i] * v[i + 1];
        mb = std::max(mb, fabs(v[i] * v[i + 1]));
      }
      // Rounding in either sum reaches the quotient. With numerator terms of 10, denominator terms
      // of 4, b = 2 and a / b = 3, the scale is 5 + 6 = 11.
      return {a / b, m / fabs(b) + fabs(a / b) * mb / fabs(b)};
    }
    case Kind::Product: {
      double p = 1;
      for (double x : v) p *= x;
      return one(p);
    }
    case Kind::SumTimes: {
      const size_t n = (size_t)v[0];
      double s = 0, m = 0;
      for (size_t i = 1; i <= n; ++i) {
        s += v[i];
        m = std::max(m, fabs(v[i]));
      }
      double f = 1;
      for (size_t i = n + 1; i < v.size(); ++i) f *= v[i];
      return {s * f, m * fabs(f)};
    }
    case Kind::Negation:
      return one(-v[0]);
    case Kind::Limit:
      // The upper limit is tested first and so wins if the limits cross: u = 5, uMax = 2, uMin = 3
      // gives 2.
      return one(v[0] > v[1] ? v[1] : std::max(v[2], v[0]));
    case Kind::WeightedMean:
      return {(v[0] * v[1] + v[2] * v[3]) / (v[0] + v[2]), maxAbs({v[1], v[3]})};
    case Kind::Conduction:
      return {v[0] * v[1] * (v[2] - v[3]), fabs(v[0] * v[1]) * maxAbs({v[2], v[3]})};
    case Kind::Convection:
      return {v[0] * (v[2] - v[3]) * v[1], fabs(v[0] * v[1]) * maxAbs({v[2], v[3]})};
    case Kind::SkyRadiation: {
      const double a = pow(v[2], 4), b = pow(v[3], 4);
      return {(a - b) * (-kSigma * v[0]) * v[1], fabs(kSigma * v[0] * v[1]) * maxAbs({a, b})};
    }
    case Kind::SurfaceLongWave: {
      const double A = v[0], e = v[1], T4 = pow(v[2], 4);
      const double a = A * e * (kSigma * T4 - v[3]) / (1.0 - e), b = A * (1 / v[4]) * v[5];
      // The emitted part and the J part are listed singly because their difference can be far
      // smaller than either. The emissivity must differ from 1.
      return {a - b, maxAbs({a, b, A * e * kSigma * T4 / (1.0 - e), A * e * v[3] / (1.0 - e)})};
    }
    case Kind::AreaMean: {
      double s = 0;
      for (size_t i = 1; i + 1 < v.size(); i += 2) s += v[i] * v[i + 1];
      return one(s * (1 / v[0]));
    }
    case Kind::ShortWaveShare:
      return one(-(1 / v[0]) * v[1] * v[2] * v[3]);
    case Kind::InnerConvection:
      return one(alphaPlateFree(v[0] - v[1], v[2], v[3], v[4]));
    case Kind::RadiatorLaw: {
      const double c = (v[0] != 0 ? 1 - v[1] : v[1]) * v[2];
      const double dT = v[3] - v[4];
      return one(c * dT * regNonZeroPower(dT, v[5] - 1, 0.05));
    }
    case Kind::WaterTemperature: {
      const bool on = v[3] != 0;
      // Both a and b carry a minus sign that cancels in the quotient, and 1142859.6 is 4184 *
      // 273.15. With 1 kg, no dry capacity and U = 83680 the result is 273.15 + 20 = 293.15.
      const double a = -4184 * v[1] - (on ? v[2] : 0.0);
      const double b = -(v[0] - (on ? -273.15 * v[2] : 0.0) + 1142859.5999999999 * v[1]);
      return {b / a, maxAbs({v[0] / a, 273.15})};
    }
    case Kind::MoistAirTemperature: {
      const double h = v[0], X = v[1];
      return {273.15 + (h - 2501014.5 * X) / (1006 * (1 - X) + 1860 * X), maxAbs({h / 1006, 273.15})};
    }
    case Kind::MoistAirEnthalpy: {
      const double t = v[0] - 273.15, x = v[1];
      const double a = 1006 * t * (1 - x), b = (2501014.5 + 1860 * t) * x;
      // The kelvin value sets the scale as well, since subtracting 273.15 leaves a rounding error
      // of its size even when t is near zero.
      return {a + b, maxAbs({a, b, 1006 * v[0]})};
    }
    case Kind::RelativeHumidity: {
      const double x = v[1];
      return one((100000 * x / saturationPressure(v[0])) / (x + 0.6219647130774989 * (1 - x)));
    }
    case Kind::MoistureRelease: {
      double s = v[0] * fillet(1 - v[1]) * v[2], m = fabs(s);
      for (size_t i = 3; i < v.size(); ++i) {
        s += v[i];
        m = std::max(m, fabs(v[i]));
      }
      return {s, m};
    }
    case Kind::Upwind: {
      const double m = v[1];
      const int form = (int)v[0];
      // The forms differ in sign convention and in the side taken at zero flow. With m = -2, a
      // neighbour at 100 and an own value of 50, form 0 gives -2 * 50 = -100 and form 1 gives 2 *
      // 100 = 200.
      if (form == 0) return one(m * (m >= 0 ? v[2] : v[3]));   // positive m enters
      if (form == 1) return one(-m * (m <= 0 ? v[2] : v[3]));  // positive m leaves
      return one(m * (m > 0 ? v[2] : v[3]));                   // strict inflow test
    }
    case Kind::AirLoss:
      return {-v[0] * (1 + v[1] * (v[2] - v[3])), fabs(v[0]) * (1 + fabs(v[1]) * maxAbs({v[2], v[3]}))};
    case Kind::FlowFromDp:
      return one(flowFromDp(v[0], v[1], v[2]));
    case Kind::DpFromFlow:
      return one(v.size() > 4 && v[4] == 0 ? 0.0 : dpFromFlow(v[0] * v[1], v[2], v[3]));
    case Kind::Choice: {
      const size_t n = (size_t)v[1];
      // n counts only the pairs of the first group. With n = 2 that group fills entries 2 to 5,
      // and the second runs from 6 to the end.
      const size_t from = v[0] != 0 ? 2 : 2 + 2 * n, to = v[0] != 0 ? 2 + 2 * n : v.size();
      double s = 0, m = 0;
      for (size_t i = from; i + 1 < to; i += 2) {
        s += v[i] * v[i + 1];
        m = std::max(m, fabs(v[i] * v[i + 1]));
      }
      return {s, m};
    }
    case Kind::Trigonometric:
      return one(v[0] != 0 ? cos(v[1] * v[2]) : sin(v[1] * v[2]));
    case Kind::EqualPercentage:
      return one(std::max(0.1 * v[2], equalPercentage(v[0], v[1], v[2], v[3])));
    case Kind::LinearValve:
      return one(std::max(0.1 * v[1], v[1] + v[0] * (1 - v[1])));
    case Kind::SeriesCoefficient:
      return one(sqrt(1 / (1 / sq(v[0]) + 1 / sq(v[1]))));
    case Kind::DerivativeBlock:
      return {v[0] != 0 ? 0.0 : v[1] * (v[2] - v[3]) / v[4], fabs(v[1]) * maxAbs({v[2], v[3]}) / fabs(v[4])};
    case Kind::DayNumber:
      return one(v[0] / 86400 + 0.5);
    case Kind::Declination:
      return one(sin(v[0] * 0.017214206321039965 + 4.888834595175349) * 0.4092797095926703);
    case Kind::EquationOfTime: {
      const double s1 = sin(v[0] * kDeg);
      const double s2 = sin((v[0] + v[0] + s1 * 3.83) * kDeg + 0.4361577800733829);
      return {s1 * (-7.66) - s2 * 9.87, 17.53};
    }
    case Kind::SolarTime: {
      const double L = (v[2] - v[3] + v[4]) * 0.06666666666666667;
      const double h = v[0] / 3600 + v[1] / 60;
      // Counts whole days so that the result falls in 0 to 24 hours: a sum of 25.5 gives 1.5, and
      // -0.5 gives 23.5.
      const double n = floor((L + (v[1] / 60 + v[0] / 3600)) / 24);
      return {L + h - 24 * n, maxAbs({L, h, 24 * n})};
    }
    case Kind::Incidence: {
      const double sd = sin(v[0]), cd = cos(v[0]), cw = cos(v[7]), sw = sin(v[7]);
      const double raw = v[4] * (sd * v[1]) - v[3] * (sd * v[2] * v[6]) + v[4] * (cd * v[2]) * cw +
                         v[6] * (cd * v[1]) * v[3] * cw + v[6] * cd * v[5] * sw;
      return {smoothLimit(raw, 0.0, 1.0, 0.0001), 1.0};
    }
    case Kind::ZenithCosine:
      return {v[3] * cos(v[0]) * cos(v[1]) + v[2] * sin(v[0]), 1.0};
    case Kind::DirectNormal:
      return one(softswitch(v[0], 0.1, 0.0, smoothLimit(v[0] / v[1], 0.0, 1367, 0.0001), 0.0001));
    case Kind::IncidenceAngle:
      return one(acos(v[0]) * 57.29577951308232);
    case Kind::TiltedTotal: {
      const double g = (1 - v[0]) * 0.5 * v[1] * v[2], s = (v[0] * 0.5 + 0.5) * v[3];
      return {g + (s + v[4]), maxAbs({g, s, v[4]})};
    }
    case Kind::WindowTransmittance: {
      const double s = lowerCut(cos(kDeg * v[0]));
      // At or beyond 90 degrees s is 0 and its reciprocal infinite; with a positive b0 the outer
      // cut turns the resulting minus infinity into 0. At 60 degrees and b0 = 0.1 the result is
      // 0.9 * tau0.
      return one(v[1] * lowerCut(1.0 - v[2] * (1.0 / s - 1.0)));
    }
    case Kind::WindSpeed: {
      const double h = (1 / v[2]) * v[1];
      return one(v[0] * pow(h < 0 ? 0.0 : h, v[3]));
    }
    case Kind::AirAtHeight:
      return {v[0] - (v[1] - v[2]) * v[3], maxAbs({v[0], v[1] * v[3], v[2] * v[3]})};
    case Kind::WeatherSmoothing: {
      double w = 0;
      for (size_t i = 0; i + 1 < v.size(); i += 2) w += v[i] * v[i + 1];
      if (w > 0.02) return one(w);
      if (w < -0.02) return one(0.0);
      return {0.5 * w - (sq(50 * w) - 3) * (12.5 * w) * w, fabs(w)};
    }
    case Kind::GroundPressure: {
      const double g = 9.80665 / (288.0 * v[2]);
      const double r = (v[1] - v[2] * (0.0 - v[3])) / v[1];
      return one(v[0] * pow(r, g));
    }
    case Kind::SkyTemperature:
      return one(skyTemperature(v[0], v[1], 0.125 * v[2], v[3], v[4], v[5]));
    case Kind::FlowWork: {
      const double x = v[0] * v[1], D = v[2];
      if (x > 0.5 * D) return one(x);
      if (x < -(0.5 * D)) return one(0.0);
      if (0.5 * D <= 0) return one(0.5 * x);
      const double q = 2 * x / D;
      return one(0.5 * x - (q * q - 3) * 0.5 * x * x / D);
    }
    case Kind::DeadBand: {
      // Shifted so that the blend is centred on a flow of 2 * c: the heat is 0 below c, half at 2
      // * c and full above 3 * c.
      const double Q = v[0], c = v[2], d = fabs(v[1]) - 2 * c;
      if (d > c) return one(Q);
      if (d < -c) return one(0.0);
      if (c <= 0) return one(0.5 * Q);
      return {0.5 * Q - d * 0.25 * (sq(d / c) - 3) * Q / c, fabs(Q)};
    }
    case Kind::ArcCosine:
      return one(acos(v[0]));
    case Kind::AzimuthQuotient: {
      const double a = v[0] * v[1], b = sin(v[2]), d = sin(v[3]) * v[4];
      return {(a - b) / d, maxAbs({a, b}) / fabs(d)};
    }
    case Kind::LatitudeBand: {
      const double phi = 0.017453292519943295 * v[0];
      return one(phi < 1.1617 && phi > -1.1617 ? 1.0 : 0.0);
    }
    case Kind::SignedAzimuth:
      return one(v[0] < 12.0 ? -v[1] : v[1]);
    case Kind::SurfaceHumidity: {
      const double x = v[0], m = v[1], g = 100000 * v[2] * v[3];
      // The fourth argument is the derivative of the third with respect to x, so x must not be
      // zero. Without a source, m = 0, one step lands exactly on xAir.
      return newtonStep(x, m * (1 + 0.622 / x) + g * (v[4] - x), -g - 0.622 * m / (x * x), 1.0);
    }
    case Kind::ClothingFactor:
      return one(clothingFactor(v[0]));
    case Kind::PowerLaw:
      return one(v[0] * pow(fabs(v[1] - v[2]), v[3]));
    case Kind::Larger:
      return one(std::max(v[0], v[1]));
    case Kind::ClothingTemperature: {
      const double Tcl = v[0], TAir = v[1], M = v[3], We = v[4], Icl = v[5], fcl = v[6], hc = v[7];
      const double tcl = Tcl - 273.15, T = 273.15 + tcl;
      const double r =
          (3.96e-8 * fcl * (pow(T, 4) - pow(v[2], 4)) + fcl * hc * (T - TAir)) * Icl + (0.028 * (M - We) + tcl) - 35.7;
      // natural convection adds d(hcn)/dTcl*(Tcl - TAir) = hcn/4
      const double J = (1.584e-7 * fcl * pow(T, 3) + fcl * hc + (hc == v[8] ? 0.25 * hc * fcl : 0.0)) * Icl + 1;
      return newtonStep(Tcl, r, J, 300.0);
    }
    case Kind::PredictedMeanVote:
      return predictedMeanVote(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    case Kind::Dissatisfied: {
      const double e = -0.03353 * pow(v[0], 4) - 0.2179 * v[0] * v[0];
      return one(1 - 0.95 * (e < 690.8 ? exp(e) : 1.0247740013442632e300));
    }
    case Kind::PortTemperature: {
      const bool first = v[0] == 0 ? v[1] > 0 : v[1] < 0;
      return {(first ? v[2] : v[3]) * 0.0002390057361376673 + 273.15, 273.15};
    }
    case Kind::SmoothQuotient: {
      const double w = v[1], d = w - 1e-5;
      // Above 1.1e-5 w is used as it is, below 9e-6 it is replaced by 1e-5, and the cubic joins
      // the two, so the division never meets zero.
      const double D = d > 1e-6    ? w
                       : d < -1e-6 ? 1e-5
                                   : 5E-06 + 250000.0 * (d * (sq(1000000.0 * d) - 3) * (1E-05 - w)) + 0.5 * w;
      return one(v[0] / D);
    }
    case Kind::MotorLoad:
      return one(v[0] == 0 ? 1.0 : v[1] / v[2]);
    case Kind::SolveCounts: {
      // The columns hold the calls, the residual evaluations, the residual
      // evaluations plus the (negative) difference-Jacobian count or else the
      // residual evaluations, and the Jacobian count clamped at 0.  Each
      // solve evaluates the residual at least once and every Jacobian
      // evaluation is also a residual evaluation, so: calls >= 1, calls <=
      // residuals, third <= residuals, third = residuals when Jacobians > 0,
      // Jacobians <= residuals.  The row's own column is not an input.
      const int column = (int)v[0];
      double c[4];
      // Puts the three inputs back into their own columns. For column 2 they land in 0, 1 and 3,
      // and the NaN left in 2 is never read below.
      for (int i = 0, j = 1; i < 4; ++i) c[i] = i == column ? NAN : v[j++];
      const double inf = INFINITY;
      Expected e{NAN, 0.0};
      e.bounds = true;
      switch (column) {
        case 0:
          e.low = 1, e.high = c[1];
          break;
        case 1:
          // With Jacobians counted, the third column equals the residuals and fixes the upper
          // bound; otherwise nothing limits them from above.
          e.low = std::max({c[0], c[2], c[3]}), e.high = c[3] > 0 ? c[2] : inf;
          break;
        case 2:
          e.low = c[3] > 0 ? c[1] : 0, e.high = c[1];
          break;
        default:
          // A third column below the residuals means the Jacobian count was clamped, so only 0 is
          // allowed.
          e.low = 0, e.high = c[2] < c[1] ? 0 : c[1];
      }
      return e;
    }
    case Kind::FlowLaw:
      return one(v[0] * flowFromDp(v[1], v[2], v[3]));
    case Kind::VolumeEnergy: {
      const double dT = v[1] - 273.15, a = 4165531.824 * v[0] * dT, b = dT * v[2];
      return {a + b, maxAbs({a, b})};
    }
    case Kind::Radiosity: {
      const size_t n = (size_t)v[2];
      double G = 0, m = 0;
      for (size_t j = 0; j < n; ++j) {
        G += v[3 + j] * v[3 + n + j];
        m = std::max(m, fabs(v[3 + j] * v[3 + n + j]));
      }
      const double e = kSigma * v[0] * pow(v[1], 4);
      return {G * (1 - v[0]) + e, maxAbs({m, e})};
    }
    case Kind::OutdoorMassFraction: {
      const double r = 0.621964713077499, phi = v[1];
      // The temperature comes in degrees Celsius here, unlike the other moist-air kinds, hence the
      // added 273.15. Dry air, phi = 0, gives 0.
      return one(r * phi / (100000 / saturationPressure(v[0] + 273.15) + r * phi - phi));
    }
  }
  // Reached only by a value without a case above, so a new enumerator left out of the switch fails
  // loudly.
  throw std::logic_error("unknown kind");
}

}  // namespace audit
