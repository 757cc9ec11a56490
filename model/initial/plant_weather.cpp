// The plant and weather units of the initialization-system section: pump
// curve slopes, weather period counters, pump flow and expansion vessel.
#include <math.h>

#include "conventions/conventions.h"
#include "functions/library_functions.h"
#include "initial/start_copies.h"
#include "matrixop.h"
#include "parameters/envelope_units.h"

namespace korvel {

namespace {

// Plant constant-block offsets.
constexpr int kCurveFlow = 667;   // pump.eff.pCur1.V_flow[1 .. 2]
constexpr int kCurveRise = 669;   // pump.eff.pCur1.dp[1 .. 2]
constexpr int kCurveSlope = 687;  // their derivatives
constexpr int kPumpFlowStart = 561;
constexpr int kPumpVolumeFlowSmall = 509;
constexpr int kPumpSourceFlowSmall = 566;
// Weather converters (0 convertTime, 1 convertTimeInfo): lenWea, then
// canRepeatWeatherFile; modTimAux in the plant's time-varying block.
constexpr int kLength[2] = {797, 830};
constexpr int kModTime[2] = {98, 108};
// Plant parameters of the expansion vessel.
constexpr int kVesselTemperature = 32;
constexpr int kVesselVolume = 34;

const char* const kConverter[2] = {"convertTime", "convertTimeInfo"};

}  // namespace

// Computes the slopes at the two points of the pump's efficiency curve from the flows and rises in
// W, so those must be set first. The monotonicity test on the rises decides whether the spline is
// asked to be monotonic.
void pumpCurveSlopes(Block& b) {
  const Layout& L = b.L();
  StackData* sd = b.sd;
  double* W = b.W;
  enterLibraryCall(sd,
                   "Buildings.Utilities.Math.Functions.splineDerivatives(pump.eff.pCur1.V_flow, pump.eff.pCur1.dp, "
                   "Buildings.Utilities.Math.Functions.isMonotonic(pump.eff.pCur1.dp, false))");
  const RealArray y = QINJRealTemporaryDense(W + L.plantConstEntryW(kCurveRise), sd, 1, 2);
  const int ensure = Buildings_Utilities_Math_Functions_isMonotonic(0, sd, y);
  const RealArray x = QINJRealTemporaryDense(W + L.plantConstEntryW(kCurveFlow), sd, 1, 2);
  const RealArray d = Buildings_Utilities_Math_Functions_splineDerivatives(ensure, sd, x, y);
  // The slopes arrive in a run-time temporary, so they are copied into W before the marks are
  // popped.
  RealAssign(QINJRealTemporaryDense(W + L.plantConstEntryW(kCurveSlope), sd, 1, 2), d);
  QINJPopAllMarks(sd);
}

// Sets each converter's next event time to the end of the current weather period. With a length of
// 100, time 250 and a rounded count of 2, the next event is at 2 * 100 + 100 = 300.
void weatherCounters(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  static TextOnce numerator[2], denominator[2];
  for (int c = 0; c < 2; ++c) {
    const double time = *b.time;
    W[L.plantTvEntryW(kModTime[c])] = time;
    double& tNext = W[L.weatherEventTimeW(c)];
    const double length = W[L.plantConstEntryW(kLength[c])];
    // Without repetition the event time is simply the present time; the length is not divided by
    // and the rounding relation is not evaluated.
    if (W[L.plantConstEntryW(kLength[c] + 1)] == 0.0) {
      tNext = time;
      continue;
    }
    const double v = guardedDiv(
        time, length, textOnce(numerator[c], "ambience.weatherDataReader.weatherData.%s.modTimAux", kConverter[c]),
        textOnce(denominator[c], "ambience.weatherDataReader.weatherData.%s.lenWea", kConverter[c]));
    const int r = L.relationWeatherRounding(c);
    const double n = roundingRelation(b, r, v, relationTexts(L, r).relation);
    // The stored count is integral: no integer conversion.
    tNext = n * length + length;
  }
}

void pumpFlowStart(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  double& y = b.X[L.pumpSpeedX()];
  y = W[L.plantConstEntryW(kPumpFlowStart)];
  checkPumpSpeed(y);
  const int r3 = L.relationPumpFlow();
  const RelationTexts t3 = relationTexts(L, r3);
  const double small3 = W[L.plantConstEntryW(kPumpVolumeFlowSmall)];
  if (!plainRelation(b, r3, y, -small3, Compare::Greater, t3.relation, t3.crossing)) {
    const char* message =
        joinTexts(componentPrefix(L),
                  "pump.vol: Model has flow reversal,\n  but the parameter allowFlowReversal is set to false.\n"
                  "  m_flow_small    = ",
                  valueText(small3), "\n  ports[1].m_flow = ", valueText(y), "\n");
    // The assertion receives a fresh evaluation of the same relation, not the result that opened
    // this branch.
    const bool again = plainRelation(b, r3, y, -small3, Compare::Greater, t3.relation, t3.crossing);
    AssertModelicaF(again, t3.relation, message);
  }
  const int r4 = L.relationPumpSourceFlow();
  const RelationTexts t4 = relationTexts(L, r4);
  const double small4 = W[L.plantConstEntryW(kPumpSourceFlowSmall)];
  if (!plainRelation(b, r4, y, -small4, Compare::Greater, t4.relation, t4.crossing)) {
    const bool again = plainRelation(b, r4, y, -small4, Compare::Greater, t4.relation, t4.crossing);
    AssertModelicaF(again, t4.relation, "Reverting flow occurs even though allowFlowReversal is false");
  }
}

// Derives the vessel's starting mass from its volume at a fixed density, requires it to exceed
// 1e-08, and then derives the energy from that mass.
void expansionVesselStart(Block& b) {
  const Layout& L = b.L();
  // A reference to the state itself, so the check and the energy below use the value just stored.
  double& m = b.X[L.plantX() + 3];
  m = 995.586 * b.DP[L.plantDpEntry(kVesselVolume)];
  const int r5 = L.relationVesselMass();
  const RelationTexts t5 = relationTexts(L, r5);
  if (!plainRelation(b, r5, m, 1e-08, Compare::Greater, t5.relation, t5.crossing)) {
    const bool again = plainRelation(b, r5, m, 1e-08, Compare::Greater, t5.relation, t5.crossing);
    AssertModelicaF(again, t5.relation,
                    "Expansion vessel is undersized. You need to increase the value of the parameter V_start.");
  }
  // Energy is counted from 273.15 K: a mass of 100 at 293.15 K gives 4184 * 100 * 20 = 8368000.
  b.X[L.plantX() + 4] = (4184 * m) * (b.DP[L.plantDpEntry(kVesselTemperature)] - 273.15);
}

}  // namespace korvel
