// Mover characteristics: peak operating point, efficiency correlation,
// power curve, motor part-load efficiency and the listing of data vectors.
#include <math.h>

#include "libfunc_support.h"
#include "library_functions.h"

using qlf::Frame;

namespace {

MoverPeak makePeak(double V_flow, double dp, double eta) {
  MoverPeak p;
  p.V_flow = V_flow;
  p.dp = dp;
  p.eta = eta;
  return p;
}

// NaN is the one value that differs from itself, which the self-comparison uses. An empty vector
// gives false.
bool anyNaN(RealArray a) {
  int n = qlf::count(a);
  for (int i = 0; i < n; ++i)
    if (a.data[i] != a.data[i]) return true;
  return false;
}

// Row i of kMotorEta belongs to kMotorY[i] and column j to kMotorPower[j], so the three tables
// must change together. The powers must stay strictly increasing, because they serve as the
// support points of an interpolation.
const double kMotorY[9] = {0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0, 1.2};
const double kMotorPower[8] = {700, 2500, 7500, 15000, 35000, 70000, 80000, 90000};
// Each row must be monotone along the powers, since motorEfficiencyCurve interpolates it with
// ensureMonotonicity set and a row that rises and falls would trip the assertion there.
const double kMotorEta[9][8] = {
    {1e-06, 1e-06, 1e-06, 1e-06, 1e-06, 1e-06, 1e-06, 1e-06},
    {0.319836509737628, 0.329886760993909, 0.458027464511497, 0.576112127457564, 0.643957112752703,
     0.724359122802955, 1, 1},
    {0.551721742352314, 0.613279531297038, 0.752726767477942, 0.843179028784475, 0.903480536322164,
     0.962525762452817, 1, 1},
    {0.716480140443274, 0.804199438688888, 0.886622050343885, 0.936873306625292, 0.956973809137855,
     0.987124562906699, 1, 1},
    {0.816999745270129, 0.922527383461084, 0.950165574415858, 0.980316328184702, 1, 1, 1, 1},
    {0.906409929833499, 1, 1, 1, 1, 1, 1, 1},
    {0.956863812148299, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}};

}  // namespace

extern "C" {

MoverPeak Buildings_Fluid_Movers_BaseClasses_Euler_peak(StackData* sd, double V_flow, double dp,
                                                        double eta) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Movers.BaseClasses.Euler.peak");
  MoverPeak p = makePeak(V_flow, dp, eta);
  qlf::leave(&f);
  return p;
}

// Evaluates a cubic in x, where efficiency passes the log10 of a pressure-to-flow ratio. The three
// coefficient sets meet at the borders: before the division both sides give about 0.80732 at x =
// -0.5 and about 0.84127 at x = 0.5. Changing one set alone would put a jump into the efficiency.
double Buildings_Fluid_Movers_BaseClasses_Euler_correlation(StackData* sd, double x) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Movers.BaseClasses.Euler.correlation");
  StackMark mark = QINJPushMark(sd);
  double c0, c1, c2, c3;
  // Both borders and a NaN fall through to the middle set, so a NaN argument comes out as NaN.
  if (x < -0.5) {
    c0 = 1.407887300933;
    c1 = 1.433531254001;
    c2 = 0.493231336746;
    c3 = 0.05687322707407;
  } else if (x > 0.5) {
    c0 = 1.13993003013131;
    c1 = -0.659973150292782;
    c2 = 0.129570015023683;
    c3 = -0.0085494313567465;
  } else {
    c0 = 1.01426507307139;
    c1 = -0.060614519563716;
    c2 = -0.75988502317361;
    c3 = 0.37824577860088;
  }
  double y = (((c2 * (x * x) + c3 * pow(x, 3.0)) + c1 * x) + c0) / 1.01545;
  // The floor keeps the result positive, which matters because power divides by the efficiency.
  // The shortcut changes no value: smoothMax already returns y itself once y exceeds 0.0015, and
  // it returns 0.001 for y below 0.0005.
  double r = y > 0.002 ? y : Buildings_Utilities_Math_Functions_smoothMax(sd, y, 0.001, 0.0005);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return r;
}

// Compares the operating point with the peak through dp*peak.V_flow^2 / (peak.dp*V_flow^2) and
// scales peak.eta by the correlation of its log10. At the peak itself the ratio is 1 and the
// logarithm 0, so the factor is 1.01426507/1.01545, about 0.9988, and a peak.eta of 0.7 gives
// about 0.6992.
double Buildings_Fluid_Movers_BaseClasses_Euler_efficiency(StackData* sd, MoverPeak peak, double dp,
                                                           double V_flow, double V_flow_dp_small) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Movers.BaseClasses.Euler.efficiency");
  StackMark mark = QINJPushMark(sd);
  // With a positive V_flow_dp_small, both products are kept above zero, so neither zero flow nor
  // zero pressure rise brings a zero into the quotient or the logarithm.
  double a = Buildings_Utilities_Math_Functions_smoothMax(sd, V_flow * V_flow * peak.dp, V_flow_dp_small,
                                                          V_flow_dp_small * 0.5);
  double b = Buildings_Utilities_Math_Functions_smoothMax(sd, peak.V_flow * peak.V_flow * dp,
                                                          V_flow_dp_small, V_flow_dp_small * 0.5);
  double r = qlf::quot(
      "Buildings.Utilities.Math.Functions.smoothMax(dp*peak.V_flow^2, V_flow_dp_small, V_flow_dp_small/2)",
      "Buildings.Utilities.Math.Functions.smoothMax(peak.dp*V_flow^2, V_flow_dp_small, V_flow_dp_small/2)",
      b, a);
  double lg = qlf::log10g(
      "Buildings.Utilities.Math.Functions.smoothMax(dp*peak.V_flow^2, V_flow_dp_small, "
      "V_flow_dp_small/2)/Buildings.Utilities.Math.Functions.smoothMax(peak.dp*V_flow^2, "
      "V_flow_dp_small, V_flow_dp_small/2)",
      r);
  double eta = peak.eta * Buildings_Fluid_Movers_BaseClasses_Euler_correlation(sd, lg);
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return eta;
}

// Samples the power at eleven evenly spaced flows from zero to the last flow of the pressure
// curve. The nine inner points come from flow times pressure rise over efficiency, and the two end
// points are extended from them in a straight line.
MoverPowerCurve Buildings_Fluid_Movers_BaseClasses_Euler_power(StackData* sd, MoverPeak peak,
                                                               MoverPressureCurveCounted pressure) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Movers.BaseClasses.Euler.power");
  StackMark mark = QINJPushMark(sd);
  MoverPowerCurve out;
  out.V_flow = qlf::zeros(sd, 11);
  out.P = qlf::zeros(sd, 11);
  out.d = qlf::zeros(sd, 11);
  // The three result arrays are allocated before the mark is renewed, so the pop at the end covers
  // only the scratch arrays made after it. A new output array must be allocated above this line
  // too.
  QINJRePushMark(&mark, sd);

  int n = qlf::len(pressure.V_flow);
  // The last flow is taken as the end of the range, which relies on the pressure curve being
  // sorted by rising flow.
  double Vlast = qlf::at(pressure.V_flow, n);
  double* V = out.V_flow.data;
  double* P = out.P.data;
  double* d = out.d.data;
  // With a last flow of 2, the samples are 0, 0.2, 0.4 and so on up to 2.
  for (int i = 0; i < 11; ++i) V[i] = (double)i * Vlast * 0.1;
  RealArray dp = qlf::zeros(sd, 11);
  for (int i = 0; i < 11; ++i)
    dp.data[i] = Buildings_Utilities_Math_Functions_smoothInterpolation(0, sd, V[i], pressure.V_flow,
                                                                        pressure.dp);
  double V_flow_dp_small = 1e-4 * qlf::maxOf(pressure.V_flow) * qlf::maxOf(pressure.dp);
  // The ends are left out here. At zero flow the product V*dp is zero, so the quotient would say
  // nothing about the power drawn there.
  for (int i = 1; i <= 9; ++i) {
    double eta = Buildings_Fluid_Movers_BaseClasses_Euler_efficiency(sd, peak, dp.data[i], V[i],
                                                                     V_flow_dp_small / 2.0);
    P[i] = qlf::quot("V_flow[i]*dp[i]",
                     "Buildings.Fluid.Movers.BaseClasses.Euler.efficiency(\npeak, \ndp[i], \nV_flow[i], "
                     "\nV_flow_dp_small/2)",
                     V[i] * dp.data[i], eta);
  }
  // The derivatives are taken over the nine inner points alone, because P[0] and P[10] are not
  // known yet. Entry i of dIn therefore belongs to point i + 1.
  RealArray Vin = qlf::copyOf(sd, V + 1, 9);
  RealArray Pin = qlf::copyOf(sd, P + 1, 9);
  RealArray dIn = Buildings_Utilities_Math_Functions_splineDerivatives(0, sd, Vin, Pin);
  for (int i = 0; i < 9 && i < qlf::count(dIn); ++i) d[i + 1] = dIn.data[i];
  // The end slopes have to be set before the end powers, which are computed from them.
  d[0] = d[1];
  d[10] = d[9];
  // V[0] is zero, so the step back from the first inner point is just V[1]. With P[1] = 120, a
  // slope of 200 and V[1] = 0.2, P[0] becomes 80.
  P[0] = P[1] - d[0] * V[1];
  P[10] = P[9] + (V[10] - V[9]) * d[10];

  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return out;
}

// Chooses the peak by how much data there is: a zero point without a pressure curve, a guess at
// 0.7 without power data, the best sample for few or monotone efficiencies, and otherwise a
// stationary point of a fitted quartic.
MoverPeak Buildings_Fluid_Movers_BaseClasses_Euler_getPeak(StackData* sd, MoverPressureCurve pressure,
                                                           MoverPowerData power) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Movers.BaseClasses.Euler.getPeak");
  StackMark mark = QINJPushMark(sd);
  MoverPeak result = makePeak(0.0, 0.0, 0.7);
  const int nPre = qlf::len(pressure.V_flow);
  const int nPow = qlf::len(power.V_flow);
  const int n = nPre > nPow ? nPre : nPow;

  // First guess: half the flow at which the last curve segment reaches zero
  // pressure rise.
  double V0 = 0.0, dp0 = 0.0;
  double maxVpre = qlf::maxOf(pressure.V_flow);
  double maxDpPre = qlf::maxOf(pressure.dp);
  if (maxVpre >= 1e-6) {
    // Extends the last segment to zero pressure and halves that flow. For points (1, 100) and (2,
    // 50) the line reaches zero at 2 - 50/(50 - 100) = 3, so V0 is 1.5. The curve needs at least
    // two points here.
    double Vn = qlf::at(pressure.V_flow, nPre), Vm = qlf::at(pressure.V_flow, nPre - 1);
    double dn = qlf::at(pressure.dp, nPre), dm = qlf::at(pressure.dp, nPre - 1);
    V0 = 0.5 * (Vn - qlf::quot("(pressure.V_flow[nPre]-pressure.V_flow[nPre-1])*pressure.dp[nPre]",
                               "pressure.dp[nPre]-pressure.dp[nPre-1]", (Vn - Vm) * dn, dn - dm));
    // Monotonicity is demanded of the pressure curve, so pressures that rise and then fall trip
    // the assertion in splineDerivatives.
    dp0 = Buildings_Utilities_Math_Functions_smoothInterpolation(1, sd, V0, pressure.V_flow, pressure.dp);
  }

  if (maxVpre < 1e-6 && maxDpPre < 1e-6) {
    result = makePeak(0.0, 0.0, 0.7);
  } else if (qlf::maxOf(power.P) < 1e-6) {
    result = makePeak(V0, dp0, 0.7);
  } else {
    // Common sample of the two data sets.
    RealArray V = qlf::zeros(sd, n), dp = qlf::zeros(sd, n), P = qlf::zeros(sd, n);
    for (int i = 1; i <= n; ++i) {
      if (nPre == nPow) {
        // The power data's flows are taken to be those of the pressure curve.
        V.data[i - 1] = qlf::at(pressure.V_flow, i);
        dp.data[i - 1] = qlf::at(pressure.dp, i);
        P.data[i - 1] = qlf::at(power.P, i);
      } else if (nPre > nPow) {
        // The longer data set supplies the flows and the shorter one is interpolated onto them.
        // With five pressure points and three power points, the power is evaluated at the five
        // pressure flows.
        V.data[i - 1] = qlf::at(pressure.V_flow, i);
        dp.data[i - 1] = qlf::at(pressure.dp, i);
        P.data[i - 1] = Buildings_Utilities_Math_Functions_smoothInterpolation(0, sd, V.data[i - 1],
                                                                               power.V_flow, power.P);
      } else {
        V.data[i - 1] = qlf::at(power.V_flow, i);
        P.data[i - 1] = qlf::at(power.P, i);
        dp.data[i - 1] = Buildings_Utilities_Math_Functions_smoothInterpolation(1, sd, V.data[i - 1],
                                                                                pressure.V_flow,
                                                                                pressure.dp);
      }
    }
    // Efficiencies; a zero power is a division error, not an infinite
    // efficiency.
    RealArray eta = qlf::zeros(sd, n);
    // A flow of 2 with a pressure rise of 100 and a power of 400 gives 0.5.
    for (int i = 0; i < n; ++i)
      eta.data[i] = qlf::quot("V[i]*dp[i]", "P[i]", V.data[i] * dp.data[i], P.data[i]);

    if (anyNaN(eta)) {
      // Undefined data give an undefined peak rather than one picked among
      // the defined points.
      result = makePeak(NAN, NAN, NAN);
    } else if (n <= 3 || Buildings_Utilities_Math_Functions_isMonotonic(0, sd, eta)) {
      // Three or fewer points get here without being monotone, for instance 0.4, 0.6, 0.5. The
      // flag is therefore computed again and passed on, since a fixed 1 would trip the assertion
      // for such data.
      int mono = Buildings_Utilities_Math_Functions_isMonotonic(0, sd, eta);
      double e0 = Buildings_Utilities_Math_Functions_smoothInterpolation(mono, sd, V0, V, eta);
      double etaMax = qlf::maxOf(eta);
      if (e0 > etaMax) {
        result = makePeak(V0, dp0, e0);
      } else {
        result.eta = etaMax;
        // The loop runs to the end, so among samples within 1e-6 of the maximum the one with the
        // highest index supplies flow and pressure.
        for (int i = 0; i < n; ++i) {
          if (fabs(eta.data[i] - etaMax) < 1e-6) {
            result.V_flow = V.data[i];
            result.dp = dp.data[i];
          }
        }
      }
    } else {
      // Quartic least-squares fit of the efficiency over the flow.
      RealArray A = qlf::matrix(sd, n, 5);
      // A is stored row by row with five columns, holding the powers 0 to 4 of one flow, so c[k]
      // below is the coefficient of v^k.
      for (int i = 0; i < n; ++i) {
        double v = V.data[i];
        double* row = A.data + 5 * i;
        row[0] = 1.0;
        row[1] = v;
        row[2] = powGuarded("x_0x1.data[i_]", "x_0x2", v, 2.0);
        row[3] = powGuarded("x_0x1.data[i_]", "x_0x2", v, 3.0);
        row[4] = powGuarded("x_0x1.data[i_]", "x_0x2", v, 4.0);
      }
      LeastSquaresResult ls = Modelica_Math_Matrices_leastSquares(sd, A, eta, 1e-13);
      double c[5];
      for (int k = 0; k < 5; ++k) c[k] = qlf::at(ls.x, k + 1);
      RealArray dpoly = qlf::vec(sd, 4);
      // The derivative of the quartic is handed over with the highest power first, the reverse of
      // the order in c.
      dpoly.data[0] = 4.0 * c[4];
      dpoly.data[1] = 3.0 * c[3];
      dpoly.data[2] = 2.0 * c[2];
      dpoly.data[3] = c[1];
      RealArray rts = Modelica_Math_Polynomials_roots(sd, dpoly);
      double Vp = 0.0;
      int nr = qlf::rows(rts);
      if (qlf::count(rts) >= 2 * nr) {
        for (int i = 0; i < nr; ++i) {
          double re = rts.data[2 * i], im = rts.data[2 * i + 1];
          // Each row of rts holds a real and an imaginary part. A root counts only if it is
          // practically real and lies strictly between the first and last sampled flow.
          if (fabs(im) <= 1e-6 && V.data[0] < re && re < V.data[n - 1]) Vp = re;
        }
      }
      // Efficiency and pressure are read from the interpolated samples; the fitted quartic only
      // supplies the flow.
      double etaP = Buildings_Utilities_Math_Functions_smoothInterpolation(0, sd, Vp, V, eta);
      double dpP = Buildings_Utilities_Math_Functions_smoothInterpolation(0, sd, Vp, V, dp);
      result = makePeak(Vp, dpP, etaP);
    }
  }

  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return result;
}

// Takes one column-wise slice of the table at P_nominal for each of the nine y values and scales
// it by eta_max. At P_nominal = 700 and eta_max = 0.9, the entry for y = 0.4 is 0.817 * 0.9, about
// 0.735. Above 90000 the last column applies, since the rows are flat there.
MotorEfficiencyCurve Buildings_Fluid_Movers_BaseClasses_Characteristics_motorEfficiencyCurve(
    StackData* sd, double P_nominal, double eta_max) {
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Movers.BaseClasses.Characteristics.motorEfficiencyCurve");
  StackMark mark = QINJPushMark(sd);
  MotorEfficiencyCurve out;
  out.y = qlf::zeros(sd, 9);
  out.eta = qlf::zeros(sd, 9);
  QINJRePushMark(&mark, sd);
  RealArray y = qlf::copyOf(sd, kMotorY, 9);
  RealArray PT = qlf::copyOf(sd, kMotorPower, 8);
  RealArray E = qlf::matrix(sd, 9, 8);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 8; ++j) E.data[8 * i + j] = kMotorEta[i][j];
  for (int i = 0; i < 9; ++i) out.y.data[i] = y.data[i];
  // A NaN power is not "no motor data": it goes through the interpolation.
  if (!(P_nominal <= 1e-6)) {
    for (int i = 0; i < 9; ++i) {
      // A mark for each pass releases the row copy and the interpolation's scratch before the next
      // one, so the stack does not grow over the nine passes.
      StackMark pass = QINJPushMark(sd);
      RealArray row = qlf::copyOf(sd, E.data + 8 * i, 8);
      out.eta.data[i] =
          eta_max * Buildings_Utilities_Math_Functions_smoothInterpolation(1, sd, P_nominal, PT, row);
      QINJPopMark(sd, pass);
    }
  } else {
    // Without a nominal power the curve is flat at 0.7 and eta_max is not applied.
    for (int i = 0; i < 9; ++i) out.eta.data[i] = 0.7;
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return out;
}

// Builds one line per element, such as "  V[1]=" followed by the value, with indices counted from
// 1. An empty array gives an empty string.
const char* Buildings_Fluid_Movers_BaseClasses_FlowMachineInterface_getArrayAsString(
    const char* name, int minimumLength, int significantDigits, StackData* sd, RealArray array) {
  // The string mark is taken before any text is made, so that it lies below all the intermediate
  // strings when the final one is squeezed down to it.
  char* strMark = QINJGetStringMark(sd);
  Frame f;
  qlf::enter(&f, sd, "Buildings.Fluid.Movers.BaseClasses.FlowMachineInterface.getArrayAsString");
  StackMark mark = QINJPushMark(sd);
  const char* label = ConvertPointerToString(name);
  const char* s = "";
  int n = qlf::len(array);
  for (int i = 1; i <= n; ++i) {
    const char* parts[] = {s,
                           "  ",
                           label,
                           "[",
                           qlf::intText(i),
                           "]=",
                           qlf::realText(qlf::at(array, i), 1, minimumLength, significantDigits),
                           "\n"};
    // The text so far is the first part of each join, so every pass makes a new, longer string and
    // leaves the previous one behind.
    s = qlf::join(parts, 8);
  }
  QINJPopMark(sd, mark);
  s = QINJSqueezeString(s, strMark, sd);
  qlf::leave(&f);
  return s;
}

}  // extern "C"
