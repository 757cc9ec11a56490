// Zone air, exterior pairs, constructions with their windows and the
// circuits' nominal copies.
#include <math.h>

#include "envelope_text.h"
#include "envelope_units.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// Holds the material tables of the construction types and computes the zone air entries, window
// areas and each construction's thickness, resistance and U-value. The constructions are handled
// one at a time, and the first of a type leaves its total thickness in W for the later ones, so
// the visiting order matters. Conductivities and surface coefficients are read from W and must be
// there beforehand. Each reciprocal goes through a zero test that builds its error text only on
// failure. constructionsEnd closes the walk and writes the nominal values that the circuits start
// from.
constexpr ConstructionTypeData kWall = {5,
                                        {{"Gypsum and cellulose board", "0.6", 0.6, 960000.0},
                                         {"Air", "0.05", 0.05, 1239.84},
                                         {"Wood wool", "0.076", 0.076, 84000.0},
                                         {"Brick Wall", "3.22", 3.22, 2350000.0},
                                         {"External coating", "2.3", 2.3, 1700000.0}}};
constexpr ConstructionTypeData kBottom = {5,
                                          {{"Floor Tiles", "3.4", 3.4, 1610000.0},
                                           {"Mortar", "2.3", 2.3, 1680000.0},
                                           {"Heavy Concrete", "3.5", 3.5, 2116000.0},
                                           {"Filler of 16 cm", "2.46", 2.46, 842400.0},
                                           {"Styrofoam (expanded polystyrene)", "0.078", 0.078, 34500.0}}};
constexpr ConstructionTypeData kSlab = {5,
                                        {{"Floor Tiles", "3.4", 3.4, 1610000.0},
                                         {"Mortar", "2.3", 2.3, 1680000.0},
                                         {"Heavy Concrete", "3.5", 3.5, 2116000.0},
                                         {"Filler of 16 cm", "2.46", 2.46, 842400.0},
                                         {"Gypsum and cellulose board", "0.6", 0.6, 960000.0}}};
constexpr ConstructionTypeData kRoof = {4,
                                        {{"Gypsum and cellulose board", "0.6", 0.6, 960000.0},
                                         {"Filler of 16 cm", "2.46", 2.46, 842400.0},
                                         {"Heavy Concrete", "3.5", 3.5, 2116000.0},
                                         {"Mortar", "2.3", 2.3, 1680000.0}}};
constexpr ConstructionTypeData kDoor = {1, {{"Wood", "0.26", 0.26, 600000.0}}};
// A window has no layers, so loops over its materials do nothing.
constexpr ConstructionTypeData kWindow = {0, {}};

// Which reciprocal of a construction failed.
enum class Reciprocal { AlphaIns, Lambda, AlphaAmb, Resistance };

// Reports 1/x with x == 0 for construction c; answers what the reporter
// answers when no catch point is armed.
__attribute__((noinline)) double zeroReciprocal(const Layout& L, int c, Reciprocal which, int layer, double x) {
  UnitText path;
  constructionPath(L, c, path);
  UnitText t;
  switch (which) {
    case Reciprocal::AlphaIns: t.add(path.s).add(".alphaIns"); break;
    case Reciprocal::Lambda: t.add(path.s).add(".constructionData.material[").add(layer).add("].lambda"); break;
    case Reciprocal::AlphaAmb: t.add(path.s).add(".alphaAmb"); break;
    // Spells out the whole resistance sum, since the failing operand is the sum itself and not a
    // single parameter.
    case Reciprocal::Resistance:
      t.add("1.0/").add(path.s).add(".alphaIns");
      for (int i = 1; i <= L.constructionLayersOf(c); ++i) {
        t.add("+").add(path.s).add(".constructionData.thickness[").add(i).add("]/");
        t.add(path.s).add(".constructionData.material[").add(i).add("].lambda");
      }
      t.add("+1.0/").add(path.s).add(".alphaAmb");
      break;
  }
  char text[kTextLimit + 1];
  return divinverr(t.cut(text), x);
}

// Keeps the usual case to one comparison and one division; the test also matches -0.0. If the
// reporter returns, its value is used as the reciprocal.
inline double reciprocal(const Layout& L, int c, Reciprocal which, int layer, double x) {
  return x == 0.0 ? zeroReciprocal(L, c, which, layer, x) : 1.0 / x;
}

void windowParameters(const Layout& L, int f, const double* DP, double* W) {
  const int a = L.windowAreaW(f);
  const int w = L.windowDp(f);
  // Window area as the product of two parameters: 2 by 1.5 gives 3.
  W[a] = DP[w] * DP[w + 1];
  W[a + 46] = DP[w + 10];
  W[a + 47] = DP[w + 10];
  W[a + 48] = DP[w + 10];
  W[a + 60] = DP[w + 15];
  W[a + 71] = DP[w + 10];
  W[a + 72] = DP[w + 10];
  W[a + 73] = DP[w + 10];
  W[a + 78] = DP[w + 10];
  W[a + 79] = DP[w + 10];
  W[a + 80] = DP[w + 10];
}

// Adds from the first layer on, the same order as the running total in constructionParameters, so
// both sums round alike.
double typeThicknessSum(const Layout& L, ConstructionKind kind, const double* DP) {
  const int d = L.typeThicknessDp(kind);
  double sum = DP[d];
  for (int i = 1; i < Layout::constructionLayers(kind); ++i) sum = sum + DP[d + i];
  return sum;
}

}  // namespace

const ConstructionTypeData& constructionType(ConstructionKind kind) {
  switch (kind) {
    case ConstructionKind::Wall: return kWall;
    case ConstructionKind::Bottom: return kBottom;
    case ConstructionKind::Slab: return kSlab;
    case ConstructionKind::Roof: return kRoof;
    case ConstructionKind::Door: return kDoor;
    case ConstructionKind::Window: return kWindow;
  }
  // Reached only if kind holds a value outside the enumeration; the empty window type is then the
  // answer.
  return kWindow;
}

// Appends to t and leaves what is already there, so callers can build longer names around it. Wall
// 4 of floor 2 becomes building.wall_4_floor_2.
void constructionPath(const Layout& L, int c, UnitText& t) {
  const int f = L.constructionFloor(c);
  switch (L.constructionKind(c)) {
    case ConstructionKind::Bottom: t.add("building.bottom"); break;
    case ConstructionKind::Door: t.add("building.door"); break;
    case ConstructionKind::Wall: t.add("building.wall_").add(L.constructionWallNumber(c)).add("_floor_").add(f); break;
    case ConstructionKind::Window: t.add("building.window_floor_").add(f); break;
    case ConstructionKind::Slab: t.add("building.slab_floor_").add(f); break;
    case ConstructionKind::Roof: t.add("building.roof"); break;
  }
}

void exteriorSurfacePair(const Layout& L, int i, const double* DP, double* W) {
  const int a = L.exteriorPairW(i);
  W[a] = W[6];
  W[a + 1] = DP[5];
}

void zoneAirParameters(const Layout& L, int k, const double* DP, double* W, double* scratch) {
  const int d = L.zoneAirDp(k);
  const int t = L.zoneAirW(k);
  const int s = L.zoneAirSurfaceW(k);
  auto at = [&](int offset) -> double& { return W[L.zoneAirAnchorW(k, offset)]; };
  const double n = double(L.N);

  // The building totals are split evenly over the L.N zones: 300 over 3 zones gives 100 each.
  W[t] = DP[1] / n;
  W[t + 1] = DP[0] / n;
  for (int j = 1; j <= L.zoneInnerSurfaces(k); ++j) {
    W[s + 16 * (j - 1)] = W[t + 2];
    W[s + 16 * (j - 1) + 1] = DP[d];
  }
  const double V = W[t];
  const double T = DP[d + 7];
  const double X = DP[d + 8];
  const double p = DP[d + 21];
  at(21) = V;
  at(0) = V * 0.0003333333333333333;
  at(24) = T;
  at(25) = X;
  at(46) = DP[d + 9];
  at(48) = DP[d + 10];
  at(55) = T;
  at(56) = X;
  at(57) = 1.0 - X;
  at(61) = V;
  scratch[k - 1] = fabs(DP[d + 22]);
  at(66) = scratch[k - 1] * 0.0001;
  at(74) = p;
  // Density in proportion to pressure: 101325 Pa gives 1.2.
  at(68) = DP[d + 21] * 1.1843079200592153e-05;
  // Copies entries 55 to 57, so those three must be assigned first.
  at(75) = at(55);
  at(76) = at(56);
  at(77) = at(57);
  at(85) = p;
  at(86) = T;
  at(87) = X;
  at(88) = 1.0 - X;
  at(92) = V;
  at(102) = DP[d + 21] * 1.1843079200592153e-05;
  const double c = T - 273.15;
  // Enthalpy per kilogram of moist air, vapour part plus dry part. At 293.15 K and X = 0.01 it is
  // (37200 + 2501014.5) * 0.01 + 20120 * 0.99, about 45301.
  at(110) = (c * 1860.0 + 2501014.5) * X + (c * 1006.0) * (1.0 - X);
}

void constructionParameters(const Layout& L, int c, const double* DP, double* W, double* scratch) {
  const ConstructionKind kind = L.constructionKind(c);
  if (kind == ConstructionKind::Window) {
    windowParameters(L, L.constructionFloor(c), DP, W);
    return;
  }
  const int n = Layout::constructionLayers(kind);
  const int b = L.constructionW(c);
  const Layout::ConstructionShape sh = Layout::constructionShape(kind);
  const int td = L.typeThicknessDp(kind);
  const int e = L.constructionTemperatureDp(c);
  double* th = W + b + sh.thickness;

  // thicknesses and totals
  double total = DP[td];
  th[0] = DP[td];
  for (int i = 1; i < n; ++i) {
    th[i] = DP[td + i];
    total = total + DP[td + i];
  }
  W[b] = total;
  const int typeTotal = L.typeTotalW(kind);
  // The first construction of a type computes and stores the type's total; the others copy it and
  // would pick up an unset entry if they were visited earlier.
  if (L.firstOfType(c)) {
    const double again = typeThicknessSum(L, kind, DP);
    W[typeTotal] = again;
    W[b + sh.secondTotal] = again;
  } else {
    W[b + sh.secondTotal] = W[typeTotal];
  }

  // reciprocals, layer terms, resistance and U-value
  double* k = scratch + L.constructionScratch(c);
  const double* lambda = W + b + sh.lambda;
  k[0] = reciprocal(L, c, Reciprocal::AlphaIns, 0, W[b + sh.alphaIns]);
  double R;
  int next;
  if (kind == ConstructionKind::Door) {
    k[1] = reciprocal(L, c, Reciprocal::Lambda, 1, lambda[0]);
    k[2] = reciprocal(L, c, Reciprocal::AlphaAmb, 0, W[b + sh.alphaAmb]);
    // Layer resistance plus both surface resistances. Thickness 0.05 at conductivity 0.5 with
    // coefficients 5 and 10 gives 0.1 + 0.2 + 0.1 = 0.4, hence a U-value of 2.5.
    R = k[1] * th[0] + k[0] + k[2];
    next = 3;
  } else {
    // The first g layers are summed on their own before the inside surface is added, and the rest
    // follow one by one. Regrouping the terms could change the last digits of R.
    const int g = kind == ConstructionKind::Roof ? 2 : 3;  // layers of the first partial sum
    for (int i = 1; i <= g; ++i) k[i] = reciprocal(L, c, Reciprocal::Lambda, i, lambda[4 * (i - 1)]);
    double partial = k[1] * th[0];
    for (int i = 2; i <= g; ++i) partial = partial + k[i] * th[i - 1];
    k[g + 1] = partial;
    R = k[0] + partial;
    next = g + 2;
    // Each remaining layer takes two scratch slots, reciprocal and product. With five layers and g
    // = 3 these are k[5] to k[8], then k[9] holds the outside surface, k[10] R and k[11] the
    // U-value.
    for (int i = g + 1; i <= n; ++i) {
      k[next] = reciprocal(L, c, Reciprocal::Lambda, i, lambda[4 * (i - 1)]);
      k[next + 1] = k[next] * th[i - 1];
      R = R + k[next + 1];
      next += 2;
    }
    k[next] = reciprocal(L, c, Reciprocal::AlphaAmb, 0, W[b + sh.alphaAmb]);
    R = R + k[next];
    ++next;
  }
  k[next] = R;
  k[next + 1] = reciprocal(L, c, Reciprocal::Resistance, 0, R);
  W[b + sh.u] = k[next + 1];

  // construction copies and layer records
  for (int i = 0; i < n; ++i) W[b + sh.thicknessCopy + i] = th[i];
  for (int i = 0; i < n; ++i) W[b + sh.temperatureCopy + i] = DP[e + i];
  // Offset 0 of a layer record is the thickness that layerDiscretisation uses as node width;
  // offset 4 is the start temperature that initialConstructionTemperatures reads.
  for (int i = 0; i < n; ++i) {
    const int r = b + sh.record + Layout::layerRecordStride() * i;
    W[r] = th[i];
    W[r + 4] = DP[e + i];
  }
}

void constructionsEnd(const Layout& L, const double* DP, double* W) {
  // With one floor the slab type's total is set here; otherwise the first slab visited sets it.
  if (L.oneFloor()) W[L.typeTotalW(ConstructionKind::Slab)] = typeThicknessSum(L, ConstructionKind::Slab, DP);
  // circuitParameters reads these temperature differences and the supply temperatures below, so
  // this has to run before any circuit.
  for (int k = 1; k <= L.nCircuits(); ++k) W[L.circuitDtNominalW(k)] = DP[L.nominalDtDp()];
  for (int k = 1; k <= L.nCircuits(); ++k) W[L.circuitSupplyW(k)] = DP[L.nominalSupplyDp()];
}

}  // namespace korvel
