// Audit rows of the building model: each row names one model value, the kind
// of equation that defines it and the values that equation reads.  The test
// reads every value of a row set by value reference from one co-simulated
// instance, recomputes each row with its kind's function and compares.
//
// The indices of a row are those the equations are written with for the
// deliverable of `floors` floors, typed as they stand there (or as rules in
// `floors` where the equations give one); nothing here reads the model's own
// layout or calls the model's code.
//
// Adding rows: write rows_<area>.cpp with one function
//   void add<Area>Rows(int floors, Rows& rows);
// that appends rows with the helpers below (with the Moment at which their
// values are read), declare it here, call it from allRows() (rows.cpp) and add
// the file to CMakeLists.txt.  A new kind of equation gets one enumerator in
// Kind (with its input order) and one case in recompute() (kinds.cpp).
#pragma once

#include <string>
#include <vector>

namespace audit {

// Where a value lives: the model arrays read by value reference, the model
// time, or a constant typed into the row.
enum class Arr { W, X, F, DP, U, Time, Const };

struct Ref {
  Arr arr;
  int index;
  double value;  // Const only
};

inline Ref W(int i) { return {Arr::W, i, 0.0}; }
inline Ref X(int i) { return {Arr::X, i, 0.0}; }
inline Ref F(int i) { return {Arr::F, i, 0.0}; }
inline Ref DP(int i) { return {Arr::DP, i, 0.0}; }
inline Ref U(int i) { return {Arr::U, i, 0.0}; }
inline Ref T() { return {Arr::Time, 0, 0.0}; }
inline Ref C(double v) { return {Arr::Const, 0, v}; }

// Equation kinds; the comment gives the inputs in row order.
enum class Kind {
  Dot,                  // a1, b1, a2, b2, ...: sum of ai*bi (constants as C)
  DotOver,              // nNum, then nNum pairs (a, b), then pairs (c, d): sum(a*b) / sum(c*d)
  Product,              // v1, v2, ...: their product
  SumTimes,             // n, v1 .. vn, f1, f2, ...: (v1 + ... + vn)*f1*f2*...
  Negation,             // v: -v, the sign bit flipped, compared bit for bit
  Limit,                // u, uMax, uMin: uMax above it, else max(uMin, u)
  WeightedMean,         // g1, t1, g2, t2: (g1*t1 + g2*t2) / (g1 + g2)
  Conduction,           // c, G, Ta, Tb: c*G*(Ta - Tb)
  Convection,           // alpha, A, Tair, Ts: alpha*(Tair - Ts)*A
  SkyRadiation,         // eps, A, T, Tsky: (T^4 - Tsky^4)*(-sigma*eps)*A
  SurfaceLongWave,      // A, eps, T, J, ATotal, QR: A*eps*(sigma*T^4 - J)/(1 - eps) - A/ATotal*QR
  AreaMean,             // ATotal, A1, T1, A2, T2, ...: sum(Ai*Ti)/ATotal
  ShortWaveShare,       // ATotal, abs, A, QSw: -abs*A*QSw/ATotal
  InnerConvection,      // Tair, Ts, height, width, tilt: free-convection coefficient of a plate
  RadiatorLaw,          // convective (0/1), fraRad, UAEle, Ta, Tb, n: c*dT*|dT|^(n-1), regularised
  WaterTemperature,     // U, m, CSen, computeCSen: temperature of a water volume from its energy
  MoistAirTemperature,  // h, X: air temperature from specific enthalpy and humidity
  MoistAirEnthalpy,     // T, x: specific enthalpy of moist air
  RelativeHumidity,     // T, x: relative humidity at 100000 Pa
  MoistureRelease,      // sign, phi, store, sources...: sign*L(1 - phi)*store + sum(sources)
  Upwind,               // form, m, hNeighbour, hOwn: enthalpy (or vapour) flow by the flow direction
  AirLoss,              // Q, c, T, Tref: -Q*(1 + c*(T - Tref))
  FlowFromDp,           // dp, k, m_flow_turbulent: mass flow of a resistance
  DpFromFlow,           // sign, m, k, m_flow_turbulent[, flag]: pressure drop at the flow sign*m (0 with flag 0)
  EqualPercentage,      // y, R, l, delta: max(0.1*l, equal-percentage characteristic)
  LinearValve,          // opening, l: max(0.1*l, l + opening*(1 - l))
  SeriesCoefficient,    // kFixed, kVal: sqrt(1/(1/kFixed^2 + 1/kVal^2))
  DerivativeBlock,      // zeroFlag, k, u, x, T: 0 when the flag is set, else k*(u - x)/T
  Choice,               // flag, n, n pairs (a, b), pairs (c, d): sum(a*b) when the flag is set, else sum(c*d)
  Trigonometric,        // cosine (0/1), factor, x: sin or cos of factor*x
  DayNumber,            // time
  Declination,          // dayNumber
  EquationOfTime,       // dayAngle M
  SolarTime,            // time, Z, longitude0, longitude, angleDegL
  Incidence,            // declination, sinLat, cosLat, cosAzi, cosTil, sinAzi, sinTil, hourAngle
  ZenithCosine,         // declination, hourAngle, sinLat, cosLat
  DirectNormal,         // IrrDirHor, cosZenith
  IncidenceAngle,       // cosIncidence: the angle in degrees
  TiltedTotal,          // cosTil, rhoGround, IrrTotHor, IrrDifHor, IrrDirTil
  WindowTransmittance,  // angle, tau0, b0: direct transmittance at the incidence angle
  WindSpeed,            // vWindRef, zMean, zRefvWind, P
  AirAtHeight,          // TAirRef, zMean, zRefTAir, gamma
  WeatherSmoothing,     // a1, w1, a2, w2, ...: smoothed sum(ai*wi)
  GroundPressure,       // pAirRef, TAirRef, gamma, zRefTAir
  SkyTemperature,       // TAir, time, cloudCover (eighths), xAir, pAirRef, pGround
  FlowWork,             // dp, V_flow, deltaP: smooth lower limit of dp*V_flow
  DeadBand,             // heat, V_flow, width: heat faded out at small flows
  ArcCosine,            // x: acos(x)
  AzimuthQuotient,      // sinLat, cosZen, angleDec, angleZen, cosLat: (sinLat*cosZen - sin(dec))/(cosLat*sin(zen))
  LatitudeBand,         // latitudeDeg: 1 inside the band of +-1.1617 rad, else 0
  SignedAzimuth,        // timeSun, magnitude: the magnitude, negated before solar noon (inside the latitude band)
  SurfaceHumidity,      // x, m, beta, A, xAir: x after one Newton step of m*(1 + 0.622/x) + 1e5*beta*A*(xAir - x) = 0
  ClothingFactor,       // Icl: clothing area factor
  PowerLaw,             // c, a, b, e: c*|a - b|^e
  Larger,               // a, b: max(a, b)
  ClothingTemperature,  // Tcl, TAir, Tr, M, We, Icl, fcl, hc, hcn: Tcl after one Newton step of its heat balance
  PredictedMeanVote,    // TAir, Tr, Tcl, xAir, M, We, fcl, hc
  Dissatisfied,         // PMV: predicted percentage of dissatisfied, as a fraction
  PortTemperature,      // form, m, hA, hB: water temperature of hA when m > 0 (form 0) or m < 0 (form 1), else of hB
  SmoothQuotient,       // num, w: num/w with w smoothly held above 1e-5
  MotorLoad,            // flag, a, b: 1 when the flag is 0, else a/b
  SolveCounts,          // column, then the other three columns in order: a statistics column of a solved system
  FlowLaw,              // sign, dp, k, m_flow_turbulent: sign times the mass flow of a resistance
  VolumeEnergy,         // V, T0, C: energy of a water volume of V m3 and dry capacity C at T0
  Radiosity,            // eps, T, n, F1 .. Fn, J1 .. Jn: (sum Fi*Ji)*(1 - eps) + sigma*eps*T^4
  OutdoorMassFraction,  // T_C, phi: water mass fraction of air at 100000 Pa
};

// When the values of a row are read: after the morning's co-simulation at the
// derivative level (and again with the circulation reversed), at the
// accepted-point level of the same point, or at the start point right after
// the initialization.
enum class Moment { Derivatives, Accepted, StartPoint };

struct Row {
  Kind kind;
  std::string unit;   // the model unit the row belongs to, for the report
  std::string label;  // what the value is
  Ref out;
  std::vector<Ref> in;
  Moment moment = Moment::Derivatives;
};

using Rows = std::vector<Row>;

// The recomputed value of a row and the magnitude of the largest term its
// equation adds up (the scale of rounding when the terms cancel).
struct Expected {
  double value;
  double terms;
  double solver = 0.0;  // the solver's tolerance, for the unknown of a nonlinear system
  // A count the equations bound rather than give: a whole number within
  // [low, high] when `bounds` is set (value and terms unused).
  bool bounds = false;
  double low = 0.0, high = 0.0;
};

Expected recompute(Kind kind, const std::vector<double>& in);

// Tolerance of a comparison: relative 1e-9 of the value, 1e-15 of the largest
// term, and 1e-13 absolute (and the solver's tolerance for the unknowns of
// nonlinear systems).
double tolerance(const Expected& e);

// Rows of the derivative level (the hydraulic network, the zones and
// constructions of every floor, the outer walls, the controllers, the plant
// and the sign aliases).
void addDynamicsRows(int floors, Rows& rows);

// Rows of the accepted-point level (the checks, the surface humidity systems,
// the solar angles, the circuit and plant monitoring and the zone comfort).
void addAcceptedRows(int floors, Rows& rows);
// Rows of the initialization, read at the start point (the circuits' start-up
// and pressure systems, the zones' start-up and the extended initialization).
void addInitializationRows(int floors, Rows& rows);

// Rows of the construction layer chains of every build, read at the
// derivative level or at the start point.
void addConstructionRows(int floors, Moment moment, Rows& rows);

// The ten-floor rows `ten` moved to the build of `floors` floors, each entry
// by the rule of its family; rows with an entry no rule places are left out.
void addMovedRows(int floors, const Rows& ten, Rows& rows);

Rows allRows(int floors);

}  // namespace audit
