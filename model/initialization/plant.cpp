// Initialization systems of the plant: the pump quantities of the zone part
// and the start-point pieces of the pump, the vessel, the supply pipe and the
// outdoor air.
#include <math.h>

#include "ModelicaStandardTables.h"
#include "conventions/conventions.h"
#include "dynamics/plant_terms.h"
#include "functions/library_functions.h"
#include "initialization/initial_checks.h"
#include "initialization/zone_startup.h"
#include "nonlinear/nonlinear_block.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

// Ten-floor positions of the plant's entries; the time-varying block's as
// offsets from its start (W[35316] with ten floors).
constexpr int kVFlow = 75;
// The two-digit and three-digit positions of the plant go through plantTvEntryW, which counts from
// the start of the time-varying block.
constexpr int kInletSum = 36;
constexpr int kOutletPressure = 35;
constexpr int kDpInternal = 91;
constexpr int kFlowWork = 92;
constexpr int kElectric = 73;
constexpr int kHydraulic = 93;
constexpr int kHeatTerm = 88;
constexpr int kHeat = 87;
constexpr int kPipeDp = 40;
constexpr int kFilterRate = 84;
constexpr int kHumidityPercent = 105;
constexpr int kPhiAir = 97;
constexpr int kTAirRef = 96;
// zoneStartWeather reads this same entry as kInfoU + 1, so radiation, humidity and air temperature
// are looked up at one common argument.
constexpr int kDataU = 101;
constexpr int kPumpH = 71;
constexpr int kPumpHCopy = 72;
constexpr int kPumpHFlow = 50;
constexpr int kPipeOutflow = 51;
constexpr int kPipeNet = 49;
// From here on the five-digit positions are full ten-floor positions and must go through plantW;
// passing them to plantTvEntryW would address other entries.
constexpr int kDeltaP = 29588;
constexpr int kMotorHeat = 29395;
constexpr int kFlowSmall = 29396;
constexpr int kSpeedU = 29595;
constexpr int kSpeedTd = 29381;
// Upper and, in the next entry, lower limit of the motor speed's rate.
constexpr int kRising = 29379;
constexpr int kFalling = 29380;
constexpr int kDataTable = 29647;
constexpr int kPumpStartH = 29316;
constexpr int kPumpMass = 29365;
constexpr int kPipeMass = 29091;
// Circuit 1's time-varying block: split_a.res1.port_b (p, h_outflow), the
// split_a volume's storage term and port flows.
constexpr int kSplitARes1PortBP = 142;
constexpr int kSplitARes1PortBH = 143;
// First of four consecutive entries: storage term, balance of port 1, and two port flows that
// startSupplyPipe reads.
constexpr int kSplitAStorage = 153;

// The same digits are spelled out in the division texts of startOutdoorHumidity and have to change
// with it.
constexpr double kVapourRatio = 0.621964713077499;

}  // namespace

// Smooth version of max(dp * V, 0), with a transition of width d around zero. At x = d/2 the
// cubic-type blend gives d/2 and at x = -d/2 it gives 0, so it joins both branches without a jump.
// For d = 4 and x = 1, r is 0.5 and the result is 0.84375.
double pumpFlowWork(double dp, double V, double d) {
  const double x = dp * V;
  if (x > d / 2) return x;
  if (-d / 2 > x) return 0.0;
  if (d / 2 > 0) {
    const double half = 0.5 * dp * V;
    const double r = (dp + dp) * V / d;
    return half - 0.5 * (x * (r * r - 3) * x) / d;
  }
  // With d = 0 a nonzero x has already returned, so this keeps the zero width out of the division.
  return x / 2;
}

// Heat is suppressed near standstill in either flow direction: none below |V| = delta, all of Q
// above 3 * delta, and a smooth step between. At |V| = 2 * delta, e is 0 and half of Q remains.
double pumpHeatFade(double Q, double V, double delta) {
  const double e = fabs(V) - 2 * delta;
  if (e > delta) return Q;
  if (-delta > e) return 0.0;
  if (delta > 0) {
    const double r = e / delta;
    return Q / 2 - (r * r - 3) * (e * 0.25) * Q / delta;
  }
  return Q / 2;
}

// Turns percent into a fraction and cuts it smoothly at zero; it is startCut of the zone start-up
// applied to 0.01 * p. 50 gives 0.5, 1 gives 0.0084375, and -2 or less gives 0. There is no upper
// cut, so 110 gives 1.1.
double outdoorRelativeHumidity(double p) {
  const double q = 0.01 * p;
  if (q > 0.02) return q;
  if (-0.02 > q) return 0.0;
  const double h = 0.5 * p;
  return 0.005 * p - p * ((h * h - 3) * (0.00125 * p));
}

// Uses the water formula above t = 1, the ice formula below t = -1 and a blend between, where t is
// counted from 273.16 K.
double outdoorSaturationPressure(StackData* sd, double T) {
  const double t = T - 273.16;
  double water = 0.0, ice = 0.0;
  if (t >= -1.0) {
    const double den = T - 35.719;
    const double q =
        den == 0.0 ? guardedDiv(4102.99, den, "4102.99", "ambience.weatherDataReader.weatherData.tAirRef+273.15-35.719")
                   : 4102.99 / den;
    const double a = 17.2799 - q;
    water = 611.657 * (a < 690.8 ? exp(a) : 1.0247740013442632e300);
    if (t > 1.0) return water;
  }
  ice = libraryCall(sd,
                    "BuildingSystems.Utilities.Psychrometrics.Functions.sublimationPressureIce(ambience."
                    "weatherDataReader.weatherData.tAirRef+273.15)\nBuildingSystems.Utilities.Psychrometrics."
                    "Functions.saturationPressure(ambience.weatherDataReader.weatherData.tAirRef+273.15)",
                    [&] { return BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(sd, T); });
  // Below -1 the water value was never computed and is still 0, so this return must come before
  // the blend.
  if (t < -1.0) return ice;
  // At t = 1 the factor is -0.5 and the sum collapses to water, at t = -1 to ice, and at t = 0 it
  // is their mean.
  return (water + ice) / 2 + (t * t - 3) * (t / 4) * (ice - water);
}

// Clamps the rate to the range from falling to rising. The lower limit is tested first and wins if
// the limits cross. With limits -2 and 2, a rate of 5 becomes 2.
double motorSpeedRate(double rate, double rising, double falling) {
  if (falling > rate) return falling;
  return rising < rate ? rising : rate;
}

// pumpPowers reads this stored entry rather than the state, so it needs this step to have run
// first.
void pumpVolumeFlow(Block& b) {
  const Layout& L = b.L();
  b.W[L.plantTvEntryW(kVFlow)] = 0.0010044335697769957 * b.X[L.pumpSpeedX()];
}

// Goes from pressures to flow work to power to heat, each step reading the entry written before
// it.
void pumpPowers(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  const double V = W[L.plantTvEntryW(kVFlow)];
  double& inletSum = W[L.plantTvEntryW(kInletSum)];
  inletSum = W[L.circuitTvEntryW(1, kSplitARes1PortBP + 2)] + W[L.circuitTvEntryW(1, kSplitARes1PortBP)];
  double& outlet = W[L.plantTvEntryW(kOutletPressure)];
  outlet = inletSum + W[L.plantTvEntryW(kPipeDp)];
  double& dp = W[L.plantTvEntryW(kDpInternal)];
  dp = outlet - b.DP[L.plantFixedPressureDp()];
  double& WFlo = W[L.plantTvEntryW(kFlowWork)];
  WFlo = pumpFlowWork(dp, V, W[L.plantW(kDeltaP)]);
  double& electric = W[L.plantTvEntryW(kElectric)];
  electric = WFlo * 2.0408163265306127;
  double& hydraulic = W[L.plantTvEntryW(kHydraulic)];
  hydraulic = WFlo * 1.4285714285714286;
  double& Q = W[L.plantTvEntryW(kHeatTerm)];
  // The heat is the power drawn beyond the flow work, and the flag chooses which power counts. For
  // WFlo = 49, electric is 100 and hydraulic 70, so Q is 51 or 21.
  Q = (W[L.plantW(kMotorHeat)] != 0.0 ? electric : hydraulic) - WFlo;
  b.did->homotopyAvailable = 1;
  // The homotopy runs from zero heat to the faded heat, so the simplified problem does not depend
  // on the pump's losses.
  W[L.plantTvEntryW(kHeat)] = nlHomotopy(b.did, pumpHeatFade(Q, V, W[L.plantW(kFlowSmall)]), 0.0);
}

// Both vessel states start at rest: their derivatives are set to zero rather than computed from a
// balance.
void startVesselDerivatives(Block& b) {
  const Layout& L = b.L();
  b.F[L.plantX() + 3] = 0.0;
  b.F[L.plantX() + 4] = 0.0;
}

// First-order lag of the motor speed towards its input. The entry in W keeps the unlimited rate
// and only the derivative is clamped: u = 1, y = 0 and Td = 10 store 0.1 in W.
void startPumpFilter(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  const double num = W[L.plantW(kSpeedU)] - b.X[L.pumpSpeedX()];
  const double Td = W[L.plantW(kSpeedTd)];
  double& rate = W[L.plantTvEntryW(kFilterRate)];
  rate = Td == 0.0 ? guardedDiv(num, Td, "pump.motSpe.u-pump.motSpe.y", "pump.motSpe.Td") : num / Td;
  b.F[L.pumpSpeedX()] = motorSpeedRate(rate, W[L.plantW(kRising)], W[L.plantW(kFalling)]);
}

// Looks up humidity and air temperature and converts them to the water mass fraction of the
// outdoor air at 100000 Pa.
void startOutdoorHumidity(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  StackData* sd = b.sd;
  // W holds the table handle as a real number, which has to be converted back before a lookup.
  const int id = QilStruc7_construct(QinTableIndexFromReal(W[L.plantW(kDataTable)]));
  const double u = W[L.plantTvEntryW(kDataU)];
  double& p = W[L.plantTvEntryW(kHumidityPercent)];
  p = libraryCall(sd,
                  "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.dataRead."
                  "tableID, \n6, \nambience.weatherDataReader.weatherData.dataRead.u)",
                  [&] { return Modelica_Blocks_Tables_Internal_getTable1DValue_M(id, 6, sd, u); });
  double& phi = W[L.plantTvEntryW(kPhiAir)];
  phi = outdoorRelativeHumidity(p);
  double& tAir = W[L.plantTvEntryW(kTAirRef)];
  tAir = libraryCall(sd,
                     "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData."
                     "dataRead.tableID, \n3, \nambience.weatherDataReader.weatherData.dataRead.u)",
                     [&] { return Modelica_Blocks_Tables_Internal_getTable1DValue_M(id, 3, sd, u); });
  // The table gives degrees Celsius. Since the callee subtracts 273.16, its blend between ice and
  // water covers about -0.99 to 1.01 degrees.
  const double psat = outdoorSaturationPressure(sd, tAir + 273.15);
  const char* psatText =
      "BuildingSystems.Utilities.Psychrometrics.Functions.saturationPressure(ambience.weatherDataReader."
      "weatherData.tAirRef+273.15)";
  const double inverse = psat == 0.0 ? guardedDiv(100000.0, psat, "100000.0", psatText) : 100000.0 / psat;
  const double num = kVapourRatio * phi;
  // Numerator and denominator are both divided by the saturation pressure. With phi = 0.5 and psat
  // = 2000, inverse is 50, den is about 49.81 and the fraction about 0.00624.
  const double den = inverse + kVapourRatio * phi - phi;
  W[L.outdoorHumidityW()] =
      den == 0.0 ? guardedDiv(num, den, "0.621964713077499*ambience.weatherDataReader.weatherData.phiAir",
                              "100000.0/BuildingSystems.Utilities.Psychrometrics.Functions.saturationPressure("
                              "ambience.weatherDataReader.weatherData.tAirRef+273.15)+0.621964713077499*ambience."
                              "weatherDataReader.weatherData.phiAir-ambience.weatherDataReader.weatherData.phiAir")
                 : num / den;
}

// Solves -m * h = -U for the pump volume, that is h = U / m, from a stored start value. The
// enthalpy flow it leaves in W is an input of startSupplyPipe.
void startPumpEnthalpy(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  double& h = W[L.plantTvEntryW(kPumpH)];
  solveMinimumNorm(b, h, W[L.plantW(kPumpStartH)], -b.X[L.pumpVolumeX()], -W[L.plantW(kPumpMass)],
                   "pump.port_a.h_outflow", " -pump.vol.dynBal.U", " -pump.vol.dynBal.m");
  W[L.plantTvEntryW(kPumpHCopy)] = h;
  W[L.plantTvEntryW(kPumpHFlow)] = h * b.X[L.pumpSpeedX()];
}

// Balances the supply pipe, then carries its enthalpy rate on to the splitter of circuit 1. S[2]
// and S[3] must already hold the port flows.
void startSupplyPipe(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  const double m = b.X[L.pumpSpeedX()];
  W[L.plantTvEntryW(kPipeOutflow)] = -b.X[L.plantX() + 5] * m;
  double& net = W[L.plantTvEntryW(kPipeNet)];
  // The two terms add up to m * (h - X), pump enthalpy less pipe enthalpy. With m = 0.2, 100000
  // and 80000 the net flow is 4000, and a pipe mass of 10 gives a derivative of 400.
  net = W[L.plantTvEntryW(kPipeOutflow)] + W[L.plantTvEntryW(kPumpHFlow)];
  double& der = b.F[L.plantX() + 5];
  solveMinimumNorm(b, der, 0.0, -net, -W[L.plantW(kPipeMass)], "der(pipe_a.port_a.h_outflow)",
                   " -der(pipe_a.vol[1].dynBal.U)", " -pipe_a.vol[1].dynBal.m");
  double* S = W + L.circuitTvEntryW(1, kSplitAStorage);
  // The splitter volume takes over the pipe's enthalpy rate, scaled by its own mass.
  S[0] = W[L.circuitMassW(1, 7)] * der;
  S[1] = S[0] - (S[2] + S[3]);
  // What storage and the other two ports leave over must enter with flow m, so the enthalpy is
  // S[1] / m. The minus signs on both sides follow the equation's form.
  solveMinimumNorm(b, W[L.circuitTvEntryW(1, kSplitARes1PortBH)], 83680.0, -S[1], -m,
                   "Radiators[1].split_a.res1.port_b.h_outflow", " -Radiators[1].split_a.vol.dynBal.ports_H_flow[1]",
                   "pipe_a.port_b.m_flow");
}

// The pump volume's energy balance of the closing stretch, with the
// boiler-outlet mixture its start section stored.
void initializationPlantDerivatives(Block& b, const PlantUnit&) {
  static const int kNoSeeds[4] = {0, 0, 0, 0};
  plantPumpStartBalance(b, plantTermsUnit(b.L(), kNoSeeds), plantAreas(b));
}

// The plant pieces of the walk: the zone start-up's (vessel derivatives,
// pump filter, outdoor humidity, pump volume with the supply pipe and the
// splitter inlet of circuit 1) and the plant at the start point (the
// vessel's outflow enthalpy, the boiler with its set-point controller and
// the return end of the loop).
void initializationPlantPiece(Block& b, const WalkItem& item) {
  // Only the Plant piece breaks out to the code below the switch; unlisted pieces are silently
  // ignored.
  switch (item.piece) {
    case WalkPiece::VesselDerivatives:
      startVesselDerivatives(b);
      return;
    case WalkPiece::PumpFilter:
      startPumpFilter(b);
      return;
    // initializationOuterWall also comes here, with a copy of its walk item switched to this
    // piece.
    case WalkPiece::WeatherHumidity:
      startOutdoorHumidity(b);
      return;
    case WalkPiece::PumpVolume:
      // The order matters, as the pipe balance reads the enthalpy flow stored by the pump step.
      startPumpEnthalpy(b);
      startSupplyPipe(b);
      return;
    case WalkPiece::Plant:
      break;
    default:
      return;
  }
  static const int kNoSeeds[4] = {0, 0, 0, 0};
  const PlantTermsUnit u = plantTermsUnit(b.L(), kNoSeeds);
  const PlantAreas areas = plantAreas(b);
  plantVesselAndBoiler(b, u, areas, EvaluationPoint::Start);
  plantReturnEnd(b, u, areas, EvaluationPoint::Start);
}

// The boiler volume's pressure parameter, with its temperature.
void initializationPlantPressureCheck(Block& b, const PlantUnit&) {
  const Layout& L = b.L();
  // This is the same fixed pressure that pumpPowers subtracts from the outlet pressure.
  mediumPressureCheck(b, b.DP[L.plantFixedPressureDp()], b.W[L.boilerVolumeTemperatureW()]);
}

}  // namespace korvel
