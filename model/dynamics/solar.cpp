// Solar position, incidence and irradiance on one exterior surface.
#include <math.h>

#include <mutex>

#include "conventions/conventions.h"
#include "conventions/once.h"
#include "dynamics/envelope_dynamics.h"
#include "functions/library_functions.h"
#include "parameters/envelope_text.h"
#include "sequence/fields.h"
#include "sequence/orders.h"

namespace korvel {

// Follows the sun for one exterior surface, from simulation time to the irradiance on the tilted
// plane. solarDayValue fills the date-dependent part of the surface's record and returns solar
// time in days; solarUnitStep rounds that through an event relation to a day number, and
// solarIrradiance uses both for the hour angle, the incidence and the direct and diffuse shares.
// The record in W carries the values between the two steps, so they cannot be swapped. The first
// surface must run before the others, which copy its latitude sine and cosine.
SolarUnit solarUnit(const Layout& L, int e, int firstSurface, int relation, int sineScratch) {
  SolarUnit u{};
  u.e = e;
  u.window = L.constructionKind(L.constructionOfExteriorSurface(e)) == ConstructionKind::Window;
  u.first = e == firstSurface;
  u.record = L.solarRecordW(e);
  u.firstRecord = L.solarRecordW(firstSurface);
  u.irradiance = L.surfaceIrradianceW(e);
  u.exterior = L.exteriorSurfaceUnitW(e);
  u.directHorizontal = L.directHorizontalW();
  u.diffuseHorizontal = L.diffuseHorizontalW();
  u.latitude = L.siteLatitudeW();
  u.longitude = L.siteLongitudeW();
  u.referenceLongitude = L.siteReferenceLongitudeW();
  u.angleDegLDp = L.angleDegLDp(e);
  u.orientation = L.orientationW(e);
  u.groundReflectance = L.exteriorRadiationConstW(e);
  u.solarFactorU = L.solarFactorU(e);
  u.absorptanceDp = L.absorptanceDp(e);
  u.area = L.exteriorAreaW(e);
  u.relation = relation;
  u.sineScratch = sineScratch;
  return u;
}

double solarDayValue(const SolarUnit& u, DynamicsArrays& a, double time) {
  double* W = a.W;
  double* R = W + u.record;
  R[9] = time / 86400 + 0.5;
  // The declination in radians: a yearly sine with an amplitude of 23.45 degrees.
  R[5] = sin(R[9] * 0.017214206321039965 + 4.888834595175349) * 0.4092797095926703;
  // The latitude is the same for all surfaces, so its sine and cosine are computed once and copied
  // from the first record.
  if (u.first) {
    double s, c;
    sincos(0.017453292519943295 * W[u.latitude], &s, &c);
    R[12] = s;
    R[13] = c;
  } else {
    R[12] = W[u.firstRecord + 12];
    R[13] = W[u.firstRecord + 13];
  }
  R[10] = 0.9856 * R[9] - 2.72;
  const double s1 = sin(R[10] * 0.017453292519943295);
  const double s2 = sin((R[10] + R[10] + s1 * 3.83) * 0.017453292519943295 + 0.4361577800733829);
  // The equation of time in minutes, which is why it is divided by 60 wherever it is added to
  // hours.
  R[11] = s1 * (-7.66) - s2 * 9.87;
  // Converts degrees of longitude to hours at 15 degrees per hour; a difference of 15 shifts solar
  // time by 1.
  const double L = (W[u.referenceLongitude] - W[u.longitude] + a.DP[u.angleDegLDp]) * 0.06666666666666667;
  return (L + (R[11] / 60 + time / 3600)) / 24;
}

namespace {

void radiationPath(int e, UnitText& t) { t.add("ambience.radiation[").add(e).add("]."); }

// Call texts of surface e's library calls, formatted once.
struct SolarTexts {
  char incidence[kTextLimit + 1], ratio[kTextLimit + 1], softswitch[kTextLimit + 1];
};

// The first call formats the texts of all surfaces up to the largest floor count, so later calls
// merely index the table. The surface number counts from 1.
const SolarTexts& solarTexts(int e) {
  static SolarTexts table[5 * kMaxFloors + 2];
  static Once once;
  callOnce(once, [] {
    for (int e = 1; e <= 5 * kMaxFloors + 2; ++e) {
      SolarTexts& x = table[e - 1];
      {
        UnitText t;
        t.add("BuildingSystems.Utilities.Math.Functions.smoothLimit(sin(");
        radiationPath(e, t);
        t.add("angleDec)*");
        radiationPath(e, t);
        t.add("sinAngleLat*");
        radiationPath(e, t);
        t.add("cosAngleTil-sin(");
        radiationPath(e, t);
        t.add("angleDec)*");
        radiationPath(e, t);
        t.add("cosAngleLat*");
        radiationPath(e, t);
        t.add("sinAngleTil*");
        radiationPath(e, t);
        t.add("cosAngleAzi+cos(");
        radiationPath(e, t);
        t.add("angleDec)*");
        radiationPath(e, t);
        t.add("cosAngleLat*");
        radiationPath(e, t);
        t.add("cosAngleTil*cos(");
        radiationPath(e, t);
        t.add("angleHr)+cos(");
        radiationPath(e, t);
        t.add("angleDec)*");
        radiationPath(e, t);
        t.add("sinAngleLat*");
        radiationPath(e, t);
        t.add("sinAngleTil*");
        radiationPath(e, t);
        t.add("cosAngleAzi*cos(");
        radiationPath(e, t);
        t.add("angleHr)+cos(");
        radiationPath(e, t);
        t.add("angleDec)*");
        radiationPath(e, t);
        t.add("sinAngleTil*");
        radiationPath(e, t);
        t.add("sinAngleAzi*sin(");
        radiationPath(e, t);
        t.add("angleHr), 0.0, 1.0, 0.0001)");
        t.cut(x.incidence);
      }
      UnitText ratio;
      ratio.add("BuildingSystems.Utilities.Math.Functions.smoothLimit(");
      radiationPath(e, ratio);
      ratio.add("IrrDirHor/");
      radiationPath(e, ratio);
      ratio.add("cosAngleZen, 0.0, 1367, 0.0001)");
      ratio.cut(x.ratio);
      UnitText t;
      t.add("BuildingSystems.Utilities.SmoothFunctions.softswitch(");
      radiationPath(e, t);
      // The ratio's own text is nested here as an argument, so it has to be finished first.
      t.add("IrrDirHor, 0.1, 0.0, ").add(ratio.s).add(", 0.0001)");
      t.cut(x.softswitch);
    }
  });
  return table[e - 1];
}

}  // namespace

void solarIrradiance(const SolarUnit& u, DynamicsArrays& a, const double* U, double time, double n, double* scratch,
                     StackData* sd) {
  double* W = a.W;
  double* R = W + u.record;
  const int e = u.e;
  const double L = (W[u.referenceLongitude] - W[u.longitude] + a.DP[u.angleDegLDp]) * 0.06666666666666667;
  // Hours of the current solar day. With no shifts, time = 129600 and n = 1 this is 36 - 24 = 12,
  // and the hour angle below is 0; six hours later it is a quarter turn.
  R[8] = L + (time / 3600 + R[11] / 60) - 24 * n;
  R[6] = (R[8] - 12) * 0.2617993877991494;
  const double* o = W + u.orientation;  // cosAzi, cosTil, sinAzi, sinTil
  scratch[u.sineScratch] = sin(R[5]);   // read again at the auxiliary level
  const double sd_ = scratch[u.sineScratch];
  const double cd = cos(R[5]);
  const double cw = cos(R[6]);
  const double sw = sin(R[6]);
  // Both branches hold the same five products, grouped differently, so they can differ in the last
  // bits; merging them would change results at one of the two points. For a horizontal surface
  // (cosTil 1, sinTil 0) the sum reduces to the cosine of the zenith angle.
  const double inc = a.point == EvaluationPoint::Start
                         ? sd_ * R[12] * o[1] - sd_ * R[13] * o[3] * o[0] + cd * R[13] * o[1] * cw +
                               cd * R[12] * o[3] * o[0] * cw + cd * o[3] * o[2] * sw
                         : o[1] * (sd_ * R[12]) - o[0] * (sd_ * R[13] * o[3]) + o[1] * (cd * R[13]) * cw +
                               o[3] * (cd * R[12]) * o[0] * cw + o[3] * cd * o[2] * sw;
  const SolarTexts& texts = solarTexts(e);
  {
    enterLibraryCall(sd, texts.incidence);
    // Limits the cosine smoothly to the range 0 to 1, so a sun behind the surface contributes
    // practically no direct radiation.
    R[3] = BuildingSystems_Utilities_Math_Functions_smoothLimit(sd, inc, 0.0, 1.0, 0.0001);
    leaveLibraryCall(sd);
  }
  R[4] = R[13] * cd * cw + R[12] * sd_;
  const double dirHor = W[u.directHorizontal];
  double q;
  // Just an exact zero takes the guarded path with its texts; small or negative values are divided
  // normally and left to the limit below.
  if (R[4] == 0.0) {
    UnitText nt, dt;
    radiationPath(e, nt);
    nt.add("IrrDirHor");
    radiationPath(e, dt);
    dt.add("cosAngleZen");
    char c1[kTextLimit + 1], c2[kTextLimit + 1];
    q = guardedDiv(dirHor, R[4], nt.cut(c1), dt.cut(c2));
  } else {
    q = dirHor / R[4];
  }
  enterLibraryCall(sd, texts.ratio);
  // Near the horizon the quotient grows without bound: 200 / 0.1 = 2000 is brought down to about
  // 1367.
  const double limited = BuildingSystems_Utilities_Math_Functions_smoothLimit(sd, q, 0.0, 1367, 0.0001);
  leaveLibraryCall(sd);
  {
    enterLibraryCall(sd, texts.softswitch);
    // Switches smoothly between 0 and the limited quotient around a direct horizontal irradiance
    // of 0.1, so the quotient has no say when there is hardly any sun.
    R[7] = BuildingSystems_Utilities_SmoothFunctions_softswitch(sd, dirHor, 0.1, 0.0, limited, 0.0001);
    leaveLibraryCall(sd);
  }
  const double factor = U[u.solarFactorU];
  W[u.irradiance] = R[3] * R[7];
  W[u.exterior + 3] = W[u.irradiance] * factor;
  if (u.window) {
    // acos is defined on -1 to 1 only, so a value outside is reported with its name before the
    // call.
    if (R[3] < -1.0 || R[3] > 1.0) {
      UnitText t;
      radiationPath(e, t);
      t.add("cosAngleInc");
      char text[kTextLimit + 1];
      GuardedError(t.cut(text), "Modelica.Math.acos", R[3]);
    }
    W[u.exterior + 5] = acos(R[3]) * 57.29577951308232;
  }
  const double dif = W[u.diffuseHorizontal];
  R[0] = dif + dirHor;
  // Ground and sky are weighted by the tilt, (1 - cosTil)/2 and (1 + cosTil)/2. A vertical wall
  // with reflectance 0.2, diffuse 100, direct horizontal 200 and direct 300 on its plane gets 30 +
  // 50 + 300 = 380, of which the next line keeps 80 as the diffuse part.
  R[1] = (1 - o[1]) * 0.5 * W[u.groundReflectance] * R[0] + ((o[1] * 0.5 + 0.5) * dif + W[u.irradiance]);
  W[u.irradiance + 1] = R[1] - W[u.irradiance];
  W[u.exterior + 4] = W[u.irradiance + 1] * factor;
  // An opaque surface absorbs the radiation as a heat flow, hence absorptance and area; a window
  // has no such entry.
  if (!u.window) W[u.exterior + 2] = (W[u.exterior + 3] + W[u.exterior + 4]) * a.DP[u.absorptanceDp] * W[u.area];
}

void solarUnitStep(Block& b, const SolarUnit& u) {
  DynamicsArrays a = dynamicsArrays(b);
  solarUnitStep(b, u, a, scratchReals(b.did));
}

void solarUnitStep(Block& b, const SolarUnit& u, DynamicsArrays& a, double* scratch) {
  const double x = solarDayValue(u, a, *b.time);
  // The day number goes through a relation rather than a plain rounding, so its jump is handled
  // together with the solver's events.
  const double n = roundingRelation(b, u.relation, x, relationTexts(b.L(), u.relation).relation);
  solarIrradiance(u, a, b.U, *b.time, n, scratch, b.sd);
}

}  // namespace korvel
