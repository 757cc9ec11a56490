// Zone air: relative humidity with the moisture store, vapour mass and air
// energy derivatives.
#include <math.h>
#include <string.h>

#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "functions/library_functions.h"
#include "parameters/envelope_text.h"

namespace korvel {

// Evaluates the moisture and energy balance of a zone's air. zoneHumidityStore derives relative
// humidity from temperature and moisture content and writes the derivative of the moisture store;
// zoneVapourMass and zoneAirEnergy then add air-path, source and heat flows for the air itself.
// The humidity in W links the first two, so their order matters. Flow-direction flags in scratch
// are shared by the vapour and energy balances. Derivatives go to F at the zone's base index, at
// +1 for energy and at +3 for vapour mass.
ZoneAirDynamicsUnit zoneAirDynamicsUnit(const Layout& L, int k, int selectorScratch) {
  ZoneAirDynamicsUnit u{};
  u.k = k;
  u.T = L.zoneAirTemperatureW(k);
  u.xAir = L.zoneAirMoistureW(k);
  u.hOut = L.zoneAirEnthalpyW(k);
  u.humidity = L.zoneAirHumidityW(k);
  u.vapour = L.zoneAirVapourFlowW(k);
  u.gain = L.zoneMoistureGainW(k);
  u.hIn = L.zoneAirInletEnthalpyW(k);
  u.enthalpy = L.zoneAirEnthalpyFlowW(k);
  u.radiatorOutput = L.zoneRadiatorConvectiveW(k);
  u.netHeat = L.zoneAirNetHeatW(k);
  u.loss = L.zoneAirLossW(k);
  for (int path = 1; path <= 2; ++path) {
    u.pathVapour[path - 1] = L.zoneAirPathVapourFlowW(k, path);
    u.pathEnthalpyFlow[path - 1] = L.zoneAirPathEnthalpyFlowW(k, path);
  }
  u.x = L.zoneX(k);
  u.pathFlow[0] = L.zoneAirPathFlowW(k, 1);
  u.pathFlow[1] = L.zoneAirPathFlowW(k, 2);
  u.pathEnthalpy = L.zoneAirPathEnthalpyW(k);
  u.pathHumidityDp = L.zoneAirPathHumidityDp(k);
  u.surfaces = L.zoneSurfaceCount(k);
  for (int p = 1; p <= u.surfaces; ++p) u.sources[p - 1] = L.zoneVapourSourceDp(k, p);
  u.surfaceConvective = L.zoneAirConvectiveFlowW(k, 1);
  u.radiatorConvective = L.radiatorConvectiveW(k);
  u.outdoorHumidity = L.outdoorHumidityW();
  u.outdoorTemperature = L.outdoorTemperatureW();
  u.heatCoefficientDp = L.zoneHeatCoefficientDp(k);
  u.heatReferenceDp = L.zoneHeatReferenceDp(k);
  u.selectorScratch = selectorScratch;
  return u;
}

namespace {

void zonePath(int k, UnitText& t) { t.add("building.zone_habitable_").add(k).add(".airvolume."); }

// The constant is about exp(690.8), so the result has no jump where the cap takes over and cannot
// overflow to infinity.
inline double cappedExp(double a) { return a < 690.8 ? exp(a) : 1.0247740013442632e300; }

// sqrt(1E-06 - v^2) of one arc of the release ramp.
double arcRoot(int k, double v, bool lower) {
  // Inside the two arcs v lies between 0 and about 0.000707, which keeps arg at 5e-7 or more.
  const double arg = 1E-06 - v * v;
  if (arg < 0.0 || isnan(arg)) {
    UnitText t;
    t.add(lower ? "1E-06-(1.000414213562373-" : "1E-06-(0.0004142135623730952+");
    zonePath(k, t);
    t.add("phi)^2");
    char text[kTextLimit + 1];
    guardedSqrt(arg, t.cut(text));
  }
  return sqrt(arg);
}

// The head of the saturation pressure's source text: the stored form keeps
// its first characters only.
void saturationPressureText(int k, UnitText& t) {
  t.add("smooth(1, smooth(1, (if noEvent(");
  zonePath(k, t);
  t.add("T[1]-273.16 > 1.0) then smooth(99, 611.657*exp(17.2799-4102.99/(");
  zonePath(k, t);
  t.add("T[1]-35.719))) else (if noEvent(");
  zonePath(k, t);
  t.add("T[1]-273.16 < -1.0) then BuildingSystems.Utilities.Psychrometrics.Functions.sublimationPressureIce(");
  zonePath(k, t);
  t.add("T[1]) else 0.25*((building");
}

// The stored form of a text of which t holds the head: the full text is
// longer than the limit, so it is always cut.
const char* cutContinued(const UnitText& t, char (&out)[kTextLimit + 1]) {
  // Three characters are reserved for the dots; the copy of 4 bytes includes the terminating zero
  // and just fits the buffer.
  const int n = t.n < kTextLimit - 3 ? t.n : kTextLimit - 3;
  memcpy(out, t.s, size_t(n));
  memcpy(out + n, "...", 4);
  return out;
}

// The two air-path flow directions, kept between parameter changes.
void airPathSelectors(const ZoneAirDynamicsUnit& u, const DynamicsArrays& a, ZoneAirContext& c) {
  // The flags are taken from the flows when parameters change and reused until then. A flow of
  // exactly 0 counts as inward, so the flag picks the outside value.
  if (!c.parametersChanged) return;
  c.scratch[u.selectorScratch] = a.W[u.pathFlow[0]] >= 0.0 ? 1.0 : 0.0;
  c.scratch[u.selectorScratch + 1] = a.W[u.pathFlow[1]] >= 0.0 ? 1.0 : 0.0;
}

}  // namespace

double zoneSaturationPressure(StackData* sd, int k, double T, EvaluationPoint point) {
  const double c = T - 273.16;
  double pw = 0.0, pi = 0.0;
  // Both pressures are computed from -1 to 1 degree around 273.16, because the blend below needs
  // them; outside that band one is enough. At T = 293.16 the water branch gives about 2341.
  if (c >= -1.0) {
    const double d = T - 35.719;
    double q;
    if (d == 0.0) {
      UnitText t;
      zonePath(k, t);
      t.add("T[1]-35.719");
      char text[kTextLimit + 1];
      q = guardedDiv(4102.99, d, "4102.99", t.cut(text));
    } else {
      q = 4102.99 / d;
    }
    pw = 611.657 * cappedExp(17.2799 - q);
  }
  if (c <= 1.0) pi = BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(sd, T);
  if (c > 1.0) return pw;
  if (c < -1.0) return pi;
  // Both forms are the same cubic blend: c = 1 yields pw, c = -1 yields pi, c = 0 their mean, and
  // the weight has zero slope at both ends. The operations are grouped differently, so results may
  // differ in the last bits; keep them apart.
  if (point == EvaluationPoint::Start) return 0.5 * (pw + pi) + ((c * c - 3) * (0.25 * c)) * (pi - pw);
  return (pw + pi) / 2 + (pi - pw) * c * (c * c - 3) / 4;
}

double zoneReleaseFactor(int k, double phi) {
  // The factor is 1 - phi held between 0 and 1 with rounded corners: phi = 0.6 gives 0.4, phi =
  // 1.2 gives 0. At phi = 1 the lower arc still gives about 0.00009, and it joins the straight
  // part at u = 0.000293.
  const double u = 1 - phi;
  if (u < 0.5) {
    if (u <= -0.0004142135623730952) return 0.0;
    if (u < 0.0002928932188134525) return 0.001 - arcRoot(k, 1.000414213562373 - phi, true);
    return u;
  }
  if (u <= 0.9997071067811866) return u;
  if (u < 1.000414213562373) return 0.999 + arcRoot(k, phi + 0.0004142135623730952, false);
  return 1.0;
}

void zoneHumidityStore(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c) {
  double* W = a.W;
  const int k = u.k;
  const double T = W[u.T];
  const double x = W[u.xAir];
  UnitText call;
  call.add("BuildingSystems.Utilities.Psychrometrics.Functions.phi_pTX(100000, ");
  zonePath(k, call);
  call.add("T[1], ");
  zonePath(k, call);
  call.add("x[1])");
  char callText[kTextLimit + 1];
  // The library call is entered before the saturation pressure is computed and left after the last
  // division, so both happen under this call's text. A new return in between would leave the call
  // open.
  enterLibraryCall(c.sd, call.cut(callText));
  const double v = x + 0.6219647130774989 * (1 - x);
  const double ps = zoneSaturationPressure(c.sd, k, T, a.point);
  double phi;
  // With a zero divisor the quotient is split into the same two divisions, in the same order, so
  // each one has its own numerator and denominator text.
  if (ps == 0.0 || v == 0.0) {
    UnitText xt, pt, qt, vt;
    xt.add("100000*");
    zonePath(k, xt);
    xt.add("x[1]");
    saturationPressureText(k, pt);
    qt.add(xt.s).add("/").add(pt.s);
    zonePath(k, vt);
    vt.add("x[1]+0.6219647130774989*(1-");
    zonePath(k, vt);
    vt.add("x[1])");
    char c1[kTextLimit + 1], c2[kTextLimit + 1], c3[kTextLimit + 1], c4[kTextLimit + 1];
    const double q = guardedDiv(100000 * x, ps, xt.cut(c1), cutContinued(pt, c2));
    phi = guardedDiv(q, v, cutContinued(qt, c3), vt.cut(c4));
  } else {
    // For x = 0.008 at T = 293.16, v is about 0.625 and phi = 800 / 2341 / 0.625, about 0.55.
    phi = 100000 * x / ps / v;
  }
  leaveLibraryCall(c.sd);
  W[u.humidity] = phi;
  // What leaves the store here enters the air in zoneVapourMass, which uses the same factor times
  // the same store with the opposite sign.
  a.F[u.x] = -zoneReleaseFactor(k, phi) * a.X[u.x];
}

void zoneVapourMass(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c) {
  double* W = a.W;
  const double x = W[u.xAir];
  const double phi = W[u.humidity];
  const double store = a.X[u.x];
  airPathSelectors(u, a, c);
  const double* s = c.scratch + u.selectorScratch;
  // Each path carries the moisture of the side the air comes from: outdoor or path value for flow
  // into the zone, the zone's own x for flow out.
  W[u.pathVapour[0]] = W[u.pathFlow[0]] * (s[0] != 0.0 ? W[u.outdoorHumidity] : x);
  W[u.pathVapour[1]] = W[u.pathFlow[1]] * (s[1] != 0.0 ? a.DP[u.pathHumidityDp] : x);
  W[u.vapour] = W[u.pathVapour[0]] + W[u.pathVapour[1]];
  double sources = a.DP[u.sources[0]];
  for (int p = 1; p < u.surfaces; ++p) sources = sources + a.DP[u.sources[p]];
  W[u.gain] = zoneReleaseFactor(u.k, phi) * store + sources;
  a.F[u.x + 3] = W[u.gain] + W[u.vapour];
}

void zoneHumidity(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c) {
  zoneHumidityStore(u, a, c);
  zoneVapourMass(u, a, c);
}

void zoneAirEnergy(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c) {
  double* W = a.W;
  const double xo = W[u.outdoorHumidity];
  const double To = W[u.outdoorTemperature];
  // This is the enthalpy of moist outdoor air per kilogram, counted from 273.15 K. At 283.15 K and
  // xo = 0.005 the dry part is about 10010 and the vapour part about 12598.
  W[u.hIn] = 1006 * (To - 273.15) * (1 - xo) + (2501014.5 + 1860 * (To - 273.15)) * xo;
  airPathSelectors(u, a, c);
  const double* s = c.scratch + u.selectorScratch;
  const double hOut = W[u.hOut];
  W[u.pathEnthalpyFlow[0]] = W[u.pathFlow[0]] * (s[0] != 0.0 ? W[u.hIn] : hOut);
  W[u.pathEnthalpyFlow[1]] = W[u.pathFlow[1]] * (s[1] != 0.0 ? W[u.pathEnthalpy] : hOut);
  W[u.enthalpy] = W[u.pathEnthalpyFlow[0]] + W[u.pathEnthalpyFlow[1]];
  const double* r = W + u.radiatorConvective;
  // The sum is negated because the radiator flows count heat given to the air as negative: five
  // values adding up to -500 become an output of 500.
  W[u.radiatorOutput] = -((((r[0] + r[1]) + r[2]) + r[3]) + r[4]);
  const double* q = W + u.surfaceConvective;
  double surfaces = q[0];
  for (int p = 1; p < u.surfaces; ++p) surfaces = surfaces + q[p];
  W[u.netHeat] = W[u.radiatorOutput] - surfaces;
  // The loss has the opposite sign of the net heat, and subtracting it below adds the heat. With
  // output 500, surfaces 200 and a zero coefficient, the loss is -300 and the air gains 300.
  W[u.loss] = -W[u.netHeat] * (1 + a.DP[u.heatCoefficientDp] * (W[u.T] - a.DP[u.heatReferenceDp]));
  a.F[u.x + 1] = W[u.enthalpy] - W[u.loss];
}

}  // namespace korvel
