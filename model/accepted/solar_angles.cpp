// Solar angles of an exterior surface at the auxiliary level: incidence,
// zenith, azimuth with its sign and altitude from the solar geometry the
// outer-wall unit left in the surface's radiation record, with the
// latitude-band and solar-noon relations.
#include <math.h>
#include <stdio.h>

#include "accepted/accepted_units.h"
#include "conventions/conventions.h"
#include "conventions/once_table.h"
#include "sequence/fields.h"

namespace korvel {

namespace {

// Turns the cosines in a surface's radiation record R into angles and writes the results to the
// output entries O. Descriptors with indices and relation texts are built per floor count, then
// solarAngleStep does the work for one surface. The zenith angle comes first because the azimuth
// quotient needs its sine; the azimuth's sign and the altitude follow. Range and zero-divisor
// failures are reported with the surface number in the text.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// In radians, about 66.56 degrees; the latitude is compared with both +kBand and -kBand.
constexpr double kBand = 1.1617;

void acosFailed(int k, const char* name, double x) {
  char t[64];
  snprintf(t, sizeof t, "ambience.radiation[%d].%s", k, name);
  GuardedError(t, "Modelica.Math.acos", x);
}

// Reports an argument outside [-1, 1] before taking acos, which has no real value there.
double angle(int k, const char* name, double x) {
  if (x < -1.0 || x > 1.0) acosFailed(k, name, x);
  return acos(x);
}

void quotientFailed(int k, double n, double d) {
  char nt[200], dt[120];
  snprintf(nt, sizeof nt,
           "ambience.radiation[%d].sinAngleLat*ambience.radiation[%d].cosAngleZen-sin(ambience.radiation[%d].angleDec)",
           k, k, k);
  snprintf(dt, sizeof dt, "ambience.radiation[%d].cosAngleLat*sin(ambience.radiation[%d].angleZen)", k, k);
  diverr(nt, dt, n, d);
}

}  // namespace

SolarAngleUnit solarAngleUnit(const Layout& L, int k) {
  SolarAngleUnit u{};
  u.k = k;
  const int c = L.constructionOfExteriorSurface(k);
  u.window = L.constructionKind(c) == ConstructionKind::Window;
  u.R = L.solarAngleRecordW(k);
  u.O = L.solarAngleOutputW(k);
  u.flag = L.latitudeFlagW(k);
  u.latitude = L.siteLatitudeW();
  u.below = L.relationLatitudeBelow();
  u.above = L.relationLatitudeAbove();
  u.morning = L.relationSunMorning(k);
  if (u.window) {
    const int f = L.constructionFloor(c);
    u.termSource = L.zoneShortWaveTermW(f, L.zoneWindowPort(f));
    u.termFactor = L.windowTermFactorW(f);
  } else {
    // Only window surfaces read these indices, so -1 is never used as an index.
    u.termSource = u.termFactor = -1;
  }
  u.belowTexts = latitudeRelationTexts(L, k, false);
  u.aboveTexts = latitudeRelationTexts(L, k, true);
  u.morningTexts = relationTexts(L, u.morning);
  return u;
}

namespace {

struct SolarAngleTable {
  // Indexed directly by the one-based surface number, so entry 0 stays unused.
  SolarAngleUnit unit[5 * kMaxFloors + 3];
};

OncePerFloors<SolarAngleTable> gUnits;

}  // namespace

const SolarAngleUnit& solarAngleUnitOf(const Layout& L, int k) {
  return gUnits
      .get(L.N,
           [&](SolarAngleTable& t) {
             for (int e = 1; e <= L.nExteriorSurfaces(); ++e) t.unit[e] = solarAngleUnit(L, e);
           })
      .unit[k];
}

void solarAngleStep(Block& b, const SolarAngleUnit& u) {
  double* W = b.W;
  double* R = W + u.R;
  double* O = W + u.O;
  if (u.window)
    O[-3] = 0.8 * W[u.termSource] * W[u.termFactor];
  else
    O[0] = angle(u.k, "cosAngleInc", R[1]) * kDegreesPerRadian;
  // R[0] must be stored before the next lines use its sine and before the altitude is formed.
  R[0] = angle(u.k, "cosAngleZen", R[2]);
  // The declination's sine from the record's angleDec: the value the
  // outer-wall unit computed it from.
  const double d = sin(R[0]) * R[11];
  const double n = R[10] * R[2] - sin(R[3]);
  if (d == 0.0) quotientFailed(u.k, n, d);
  const double q = n / d;
  R[13] = q;
  // R[13] keeps the raw quotient while R[12] is clamped, so rounding such as 1.0000001 becomes 1
  // and acos gives 0 instead of NaN. This is why no range check is needed here.
  R[12] = q < -1.0 ? -1.0 : q > 1.0 ? 1.0 : q;
  R[14] = acos(R[12]) * kDegreesPerRadian;
  const RelationTexts& below = u.belowTexts;
  bool band = plainRelation(b, u.below, kRadiansPerDegree * W[u.latitude], kBand, Compare::Less, below.relation,
                            below.crossing);
  // The lower bound is evaluated only if the upper one holds; otherwise its relation is left
  // untouched.
  if (band) {
    const RelationTexts& above = u.aboveTexts;
    band = plainRelation(b, u.above, kRadiansPerDegree * W[u.latitude], -kBand, Compare::Greater, above.relation,
                         above.crossing);
  }
  W[u.flag] = band ? 1.0 : 0.0;
  bool morning;
  if (band) {
    // Inside the band the time is compared directly; outside it the same test goes through the
    // surface's relation.
    morning = R[6] < 12.0;
  } else {
    const RelationTexts& t = u.morningTexts;
    morning = plainRelation(b, u.morning, R[6], 12.0, Compare::Less, t.relation, t.crossing);
  }
  // Negative before noon: R[14] = 60 gives -60 at R[6] = 9 and +60 at exactly 12.
  O[1] = morning ? -R[14] : R[14];
  // The constant is 1/pi, so a zenith angle of pi/3 gives 90 - 60 = 30 degrees.
  O[2] = 90 - 0.3183098861837907 * R[0] * 180;
}

}  // namespace korvel
