// Generation of the sign-alias list from the Layout's index rules.
#include "dynamics/sign_aliases.h"

namespace korvel {

namespace {

// Builds, for a given floor count, the index pairs that applySignAliases later walks to write
// W[target] = -W[source]. buildSignAliases sets the family on one shared Builder and then runs a
// generator for each part of the model; add appends the pair and counts it under the family set at
// that moment. The pairs are applied in list order, so a source that is itself a target needs its
// own pair earlier. signAliases keeps the finished lists for the life of the program.
struct Builder {
  SignAliasList& list;
  SignAliasFamily family;
  void add(int target, int source) {
    list.pairs.push_back({target, source});
    ++list.familyCount[static_cast<int>(family)];
  }
};

void circuitPairs(const Layout& L, Builder& b) {
  for (int k = 1; k <= L.N; ++k) {
    const int R = L.circuitPortW(k);
    b.add(L.circuitOutletFlowW(k), L.circuitRadiatorFlowW(k));
    b.add(R, L.zoneRadiatorConvectiveW(k));
    b.add(R + 1, L.zoneRadiatorRadiantW(k));
    // The convective targets fill R + 51 to R + 55 and the radiant ones R + 56 to R + 60, so the
    // two loops border each other without overlap.
    for (int i = 1; i <= 5; ++i) b.add(R + 50 + i, L.circuitElementConvectiveW(k, i));
    for (int i = 1; i <= 5; ++i) b.add(R + 55 + i, L.circuitElementRadiantW(k, i));
    for (int i = 1; i <= 5; ++i) b.add(L.circuitVolumeHeatW(k, i) - 1, L.circuitVolumeHeatW(k, i));
    for (int j = 0; j < L.circuitPortFlowCount(k); ++j) b.add(L.circuitPortFlowAliasW(k, j), L.circuitPortFlowSourceW(k, j));
  }
}

void exteriorPairs(const Layout& L, Builder& b) {
  const int n = L.nExteriorSurfaces();
  for (int k = 1; k <= n; ++k) b.add(L.signAliasW() + k - 1, L.exteriorConvectionW(k));
  // The targets after the convection block have no fixed stride, since a window takes one slot and
  // any other surface two. Seven surfaces with one window give 7 + 7 + 6 = 20 pairs, so d must
  // advance exactly once per pair.
  int d = L.signAliasW() + n;
  for (int k = 1; k <= n; ++k) {
    b.add(d++, L.exteriorLongWaveW(k));
    if (L.constructionKind(L.constructionOfExteriorSurface(k)) != ConstructionKind::Window)
      b.add(d++, L.exteriorSolarAbsorbedW(k));
  }
}

// heatPort_x1 flow of layer i + 1 := -heatPort_x2 flow of layer i.
void interfacePairs(const Layout& L, int c, Builder& b) {
  // A construction of n layers has n - 1 interfaces; a single layer adds nothing.
  for (int i = 1; i < L.constructionLayersOf(c); ++i)
    b.add(L.constructionInterfaceAliasW(c, i), L.constructionInterfaceFlowW(c, i));
}

void constructionPairs(const Layout& L, Builder& b) {
  const int N = L.N;
  // Bottom: layer 1 faces zone 1's floor; the interfaces; the ground side.
  const int bottom = L.constructionPortW(0);
  b.add(bottom, L.zoneSurfaceFlowW(1, 1));
  interfacePairs(L, 0, b);
  b.add(L.lastSignAliasW(), L.bottomBoundaryFlowW());
  // Door: zone 1's second surface and exterior surface 1.
  b.add(L.constructionPortW(1), L.zoneSurfaceFlowW(1, 2));
  b.add(L.constructionFarPortW(1), L.exteriorFaceFlowW(1));
  for (int f = 1; f <= N; ++f) {
    const int first = f == 1 ? 3 : 2;  // the zone surface of wall 1
    // Floor 1 rests on the bottom construction and so has no slab. The slab of floor 3, say, faces
    // surface 1 of zone 3 with its near port and the last surface of zone 2 with its far port.
    if (f >= 2) {
      const int c = L.constructionNumberOfSlab(f);
      b.add(L.constructionPortW(c), L.zoneSurfaceFlowW(f, 1));
      b.add(L.constructionFarPortW(c), L.zoneSurfaceFlowW(f - 1, L.zoneSurfaceCount(f - 1)));
      interfacePairs(L, c, b);
    }
    for (int j = 1; j <= 4; ++j) {
      const int c = L.constructionNumberOfWall(f, j);
      b.add(L.constructionPortW(c), L.zoneSurfaceFlowW(f, first + j - 1));
      b.add(L.constructionFarPortW(c), L.exteriorFaceFlowW(L.exteriorSurfaceOf(c)));
      interfacePairs(L, c, b);
    }
    const int w = L.constructionNumberOfWindow(f);
    // The window follows the four walls: surface 7 in zone 1, where the door shifts the walls by
    // one, and surface 6 above.
    b.add(L.constructionPortW(w), L.zoneSurfaceFlowW(f, first + 4));
    b.add(L.constructionFarPortW(w), L.exteriorFaceFlowW(L.exteriorSurfaceOf(w)));
  }
  const int roof = L.constructionNumberOfRoof();
  b.add(L.constructionPortW(roof), L.zoneSurfaceFlowW(N, L.zoneSurfaceCount(N)));
  b.add(L.constructionFarPortW(roof), L.exteriorFaceFlowW(L.exteriorSurfaceOf(roof)));
  interfacePairs(L, roof, b);
}

void zonePairs(const Layout& L, Builder& b) {
  for (int k = 1; k <= L.N; ++k) {
    b.add(L.zoneAirLossAliasW(k), L.zoneAirLossW(k));
    for (int s = 1; s <= L.zoneSurfaceCount(k); ++s) b.add(L.zoneConvectionAliasW(k, s), L.zoneConvectionW(k, s));
    for (int j = 0; j < L.zoneRadiationCount(k); ++j) b.add(L.zoneRadiationAliasW(k, j), L.zoneRadiationW(k, j));
  }
}

}  // namespace

SignAliasList buildSignAliases(const Layout& L) {
  SignAliasList list{};
  list.pairs.reserve(L.nSignAliases());
  Builder b{list, SignAliasFamily::Circuit};
  circuitPairs(L, b);
  b.family = SignAliasFamily::ExteriorSurface;
  exteriorPairs(L, b);
  b.family = SignAliasFamily::Plant;
  b.add(L.boilerHeaterAliasW(), L.boilerHeaterFlowW());
  b.add(L.boilerVolumeHeatAliasW(), L.boilerVolumeHeatW());
  b.family = SignAliasFamily::Construction;
  constructionPairs(L, b);
  b.family = SignAliasFamily::ZoneSurface;
  zonePairs(L, b);
  // Plant pairs sit in two places, so familyCount gives totals and cannot serve as offsets into
  // the list.
  b.family = SignAliasFamily::Plant;
  b.add(L.plantControllerAliasW(), L.plantControllerTermW());
  return list;
}

const SignAliasList& signAliases(const Layout& L) {
  // The first call builds the lists of every supported floor count. The index is the floor count
  // itself; 0 and 2 hold empty lists, and a value above 10 would read past the array.
  static const SignAliasList lists[11] = {
      {}, buildSignAliases(Layout(1)), {}, buildSignAliases(Layout(3)), buildSignAliases(Layout(4)),
      buildSignAliases(Layout(5)), buildSignAliases(Layout(6)), buildSignAliases(Layout(7)),
      buildSignAliases(Layout(8)), buildSignAliases(Layout(9)), buildSignAliases(Layout(10))};
  return lists[L.N];
}

}  // namespace korvel
