// Zone surfaces, area fractions, window terms and orientation terms.
#include "surface_units.h"

#include <math.h>

#include "conventions/conventions.h"
#include "parameters/envelope_text.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// Angles in DP are held in degrees, so each one is multiplied by this before it reaches sin or
// cos.
constexpr double kDeg = 0.017453292519943295;

// Gross area less what the construction subtracts.
double constructionArea(const Layout& L, int c, const double* DP, const double* W) {
  const int b = L.constructionBase(c).dp;
  const double gross = DP[b + 1] * DP[b];
  switch (L.constructionKind(c)) {
    // Doors and windows subtract nothing. With DP[b + 1] = 3 and DP[b] = 10 they give 30, while a
    // plain wall with DP[b + 24] = 2 gives 28.
    case ConstructionKind::Door:
    case ConstructionKind::Window: return gross;
    case ConstructionKind::Roof: return gross - DP[b + 23];
    case ConstructionKind::Wall:
      // Wall 4 of a floor takes its subtraction from W instead of DP, so the window area entry of
      // that floor must be filled before this runs.
      if (L.constructionWallNumber(c) == 4) return gross - W[L.windowAreaW(L.constructionFloor(c))];
      return gross - DP[b + 24];
    default: return gross - DP[b + 24];
  }
}

// Area, position copy, sine and mean height of an exterior construction.
void exteriorSurface(const Layout& L, int c, const double* DP, double* W, double* scratch) {
  const int i = L.exteriorSurfaceOf(c);
  const int b = L.constructionBase(c).dp;
  const int A = L.exteriorAreaW(i);
  W[A] = constructionArea(L, c, DP, W);
  const int z = L.positionZW(c);
  W[z] = DP[b + 6];
  // The sine stays in scratch because zoneSurfaceHeights and surfaceOrientation read it from there
  // instead of computing it again.
  double& s = scratch[L.surfaceSineScratch(i)];
  s = sin(kDeg * DP[b + 3]);
  // At 90 degrees the sine is 1 and the entry is DP[b + 1] plus the position; at 0 degrees it is
  // the position alone.
  W[A + 1] = s * DP[b + 1] + W[z];
}

void windowNode(const Layout& L, int f, const double* DP, double* W) {
  const int b = L.windowDp(f);
  W[L.windowConductanceW(f)] = (12.24528782475803 * DP[b]) * DP[b + 1];
  W[L.windowCapacityW(f)] = (6000.0 * DP[b]) * DP[b + 1];
}

// Reads the entry three places after the mass, which must already hold its value.
inline void mass(double* W, int m) { W[m] = 995.586 * W[m + 3]; }

void addPortText(UnitText& t, int k, int c) {
  t.add("building.zone_habitable_").add(k).add(".surfaces.toSurfacesPorts[").add(c).add("].A");
}

// Builds the texts of the failing quotient, c being the column whose area is the numerator. Kept
// out of line so that its text buffers do not enlarge the caller's stack frame.
__attribute__((noinline)) void zeroAreaSum(int k, int n, int c, double A, double S) {
  UnitText num, den;
  addPortText(num, k, c);
  for (int j = 1; j <= n; ++j) {
    // The separator goes before every term but the first, so n = 3 gives three port names joined
    // by two plus signs.
    if (j > 1) den.add("+");
    addPortText(den, k, j);
  }
  char tn[kTextLimit + 1], td[kTextLimit + 1];
  diverr(num.cut(tn), den.cut(td), A, S);
}

// Height term of surface c with sine s of construction con.
double height(const Layout& L, int con, double s, const double* DP, const double* W) {
  return s * DP[L.constructionBase(con).dp + 1] + W[L.positionZW(con)];
}

}  // namespace

// Runs before zoneSurfaceHeights, surfaceOrientation, zoneStartEnthalpy and zoneNegatedFlows,
// which read the sines, the fraction copy and the flows left here. W[Z] must be set beforehand.
void zoneAreas(const Layout& L, int k, const double* DP, double* W, double* scratch, double* startGuesses) {
  const int Z = L.zoneBaseW(k);
  const int d = L.zoneDp(k);
  W[Z + 13] = DP[d + 18];
  W[Z + 27] = W[Z] * DP[L.exchangeFlowFactorDp()];
  W[Z + 28] = W[Z + 27] * DP[d + 22];
  if (k == 1) {
    W[L.bottomAreaW()] = constructionArea(L, 0, DP, W);
    exteriorSurface(L, 1, DP, W, scratch);
  }
  for (int j = 1; j <= 4; ++j) exteriorSurface(L, L.constructionNumberOfWall(k, j), DP, W, scratch);
  exteriorSurface(L, L.constructionNumberOfWindow(k), DP, W, scratch);
  // Each slab is handled once, by the zone below it. With N = 3, zones 1 and 2 write slabs 2 and 3
  // and zone 3 writes the roof; with N = 1, zone 1 does the bottom and the roof.
  if (k < L.N)
    W[L.slabAreaW(k + 1)] = constructionArea(L, L.constructionNumberOfSlab(k + 1), DP, W);
  else
    exteriorSurface(L, L.constructionNumberOfRoof(), DP, W, scratch);
  windowNode(L, k, DP, W);
  for (int v = 0; v < 10; ++v) mass(W, L.circuitMassW(k, v));
  if (k == 1) {
    const int plant[] = {28884, 29091, 29219, 29365};
    for (int m : plant) mass(W, L.plantW(m));
  }
  startGuesses[L.zoneFractionGuess(k)] = DP[d + 18];
}

void zoneAreaFractions(const Layout& L, int k, double* W) {
  const int n = L.zoneSurfaceCount(k);
  const int m = L.zoneMatrixW(k);
  // Holds the W indices of the areas, not their values; a zone may have at most eight surfaces.
  int area[8];
  for (int c = 1; c <= n; ++c) area[c - 1] = L.zoneSurfaceAreaW(k, c);
  auto sum = [&] {
    double S = W[area[0]];
    for (int c = 1; c < n; ++c) S = S + W[area[c]];
    return S;
  };
  W[L.zoneATotalW(k)] = sum();
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      const double S = sum();
      const double A = W[area[c - 1]];
      // The test comes before the division so that a zero total is reported with its term names.
      if (S == 0.0) zeroAreaSum(k, n, c, A, S);
      // Stored row by row, and every row is the same: areas 1, 1 and 2 give 0.25, 0.25 and 0.5.
      // For n = 7, row 2 and column 3 land at offset 9.
      W[m + n * (r - 1) + (c - 1)] = A / S;
    }
}

void zoneSurfaceHeights(const Layout& L, int k, const double* DP, double* W, double* scratch) {
  const int n = L.zoneSurfaceCount(k);
  if (k == 1) {
    const int b = L.constructionBase(0).dp;
    double& s = scratch[L.slabSineScratch(1)];
    s = sin(kDeg * DP[b + 3]);
    W[L.bottomHeightCopyW()] = s * DP[b + 1] + W[L.positionZW(0)];
    W[L.zoneHeightW(1, 1)] = height(L, 0, scratch[L.slabSineScratch(1)], DP, W);
  } else {
    const int slab = L.constructionNumberOfSlab(k);
    const int b = L.constructionBase(slab).dp;
    double& s = scratch[L.slabSineScratch(k)];
    s = sin(kDeg * DP[b + 3]);
    // The slab is the last surface of the zone below, so zone k also writes into the entries of
    // zone k - 1. Both sides get the same height.
    W[L.zoneHeightW(k - 1, L.zoneSurfaceCount(k - 1))] = s * DP[b + 1] + W[L.positionZW(slab)];
    W[L.zoneHeightW(k, 1)] = height(L, slab, scratch[L.slabSineScratch(k)], DP, W);
  }
  // the exterior surfaces of the zone (zone 1: the door first)
  const int last = k == L.N ? n : n - 1;
  // Surface 1 is written above. Below the top zone the last surface is the slab overhead, which
  // zone k + 1 fills in; in the top zone it is the roof and belongs to this loop.
  for (int c = 2; c <= last; ++c) {
    const int con = L.zoneSurfaceConstruction(k, c);
    if (L.constructionKind(con) == ConstructionKind::Slab) continue;
    W[L.zoneHeightW(k, c)] = height(L, con, scratch[L.surfaceSineScratch(L.exteriorSurfaceOf(con))], DP, W);
  }
}

// A rounded form of max(0, 1 - m): zero on the left, the straight line on the right, and between
// them an arc of radius 0.001 that meets both without a jump or a kink.
void windowTransmission(const Layout& L, int f, double* W) {
  const double b0 = W[L.windowB0W(f)];
  const double m = 0.5557238268604123 * b0;
  const double x = 1.0 - m;
  double y;
  if (x <= -0.0004142135623730952) {
    y = 0.0;
  } else if (x >= 0.0002928932188134525) {
    y = x;
  } else {
    // This is x + 0.000414213562373. At the lower limit u is 0 and y is 0; at the upper limit u is
    // about 0.000707 and y about 0.000293, equal to x.
    const double u = 1.000414213562373 - m;
    const double v = 1e-06 - u * u;
    // A NaN in b0 fails both range comparisons and arrives here, and since v < 0.0 is also false
    // for it, it needs its own test.
    if (v < 0.0 || isnan(v)) {
      UnitText t;
      t.add("1E-06-(1.000414213562373-0.5557238268604123*building.window_floor_").add(f).add(".radTra1to2.b0)^2");
      char text[kTextLimit + 1];
      GuardedError(t.cut(text), "sqrt", v);
    }
    y = 0.001 - sqrt(v);
  }
  W[L.windowTransmissionW(f)] = W[L.windowTauW(f)] * y;
}

void plantPressuresInBar(const Layout& L, const double* DP, double* W) {
  // Pascal to bar: 101325 becomes 1.01325. Both volumes take the same parameter.
  W[L.plantW(28883)] = 1e-05 * DP[L.plantDpAt(2871)];
  W[L.plantW(29364)] = 1e-05 * DP[L.plantDpAt(2871)];
}

void surfaceOrientation(const Layout& L, int i, const double* DP, double* W, const double* scratch) {
  const int o = L.orientationW(i);
  const int b = L.constructionBase(L.constructionOfExteriorSurface(i)).dp;
  W[o + 1] = cos(kDeg * DP[b + 3]);
  // Reuses the sine left by exteriorSurface, which must have run for this surface.
  W[o + 3] = scratch[L.surfaceSineScratch(i)];
  W[o] = cos(kDeg * DP[b + 2]);
  W[o + 2] = sin(kDeg * DP[b + 2]);
}

void zoneStartEnthalpy(const Layout& L, int k, const double* DP, double* W) {
  const int Z = L.zoneBaseW(k);
  const double t = DP[L.zoneDp(k) + 21] - 273.15;
  const double X = W[Z + 13];
  // Dry air and vapour weighted by the water fraction, the vapour carrying its heat of
  // evaporation. At 20 degrees Celsius and X = 0.01 this is 19918.8 + 25382.145 = 45300.945 J/kg.
  W[Z + 11] = (t * 1006.0) * (1.0 - X) + (t * 1860.0 + 2501014.5) * X;
}

void zoneNegatedFlows(const Layout& L, double* W) {
  auto negate = [&](int k) {
    const int Z = L.zoneBaseW(k);
    const int m = L.zoneNegatedFlowW(k);
    W[m] = -W[Z + 27];
    W[m + 4] = -W[Z + 28];
  };
  negate(1);
  // With one floor, zones 1 and N coincide and the first call covers both. With N = 4 the order is
  // 1, 4, 2, 3.
  if (L.N > 1) negate(L.N);
  for (int k = 2; k < L.N; ++k) negate(k);
}

}  // namespace korvel
