// Instance descriptors of the building's physical units, built from the
// Layout.  Every subsystem folder works on these descriptors; a unit's work
// for a subsystem lives in that subsystem's file of the unit.
//
// Descriptors are small value types (no owned memory): they may be made
// and passed anywhere inside an evaluation.
#pragma once

#include "layout.h"

namespace korvel {

// The whole building, for work that belongs to no single instance.
struct BuildingUnit {
  int N;
};

// Zone k = 1 .. N with its air volume.
struct ZoneUnit {
  int k;
  int x;               // first of the zone's four states
  int dp;              // first of its 28 Real parameters
  int text;            // its String parameter
  int lead, leadCount; // constant auxiliaries
  int trail, trailCount;
  int innerSurfaces;   // 8 for zone 1, 7 for the others
  int scratch;         // its scratch entry of the parameter section
};

// Construction c = 0 .. 6N+1: bottom, door, walls and window of floor 1, per
// further floor its slab, walls and window, roof last.
struct ConstructionUnit {
  int c;
  ConstructionKind kind;
  int floor;            // 1 .. N (bottom and door: 1, roof: N)
  int wall;             // 1 .. 4 for walls, else 0
  int exteriorSurface;  // 1 .. 5N+2, 0 for bottom and slabs
  ConstructionBase base;
  ConstructionSize size;
};

// Surface geometry of construction c = 0 .. 6N+1 (windows included): where
// its unit reads the parameters and writes position, vertices and layer
// dimensions.
struct SurfaceGeometryUnit {
  int c;
  ConstructionKind kind;
  char name[16];      // component name below "building.", as "wall_1_floor_1"
  int d;              // DP of width_internal
  int p;              // W of position_internal[1]
  int s;              // first scratch entry
  int outerW, innerW; // vertices 1 .. 4 and 5 .. 8, three entries each
  bool copiesHeight;  // position_internal[3] copied by the unit (bottom, slabs)
  bool thicknessInW;  // thickness W[thickness], else DP[thickness] (windows)
  int thickness;
  int layers;
  int layerW;         // lengthY of layer 1 (lengthZ next); layers 14 apart
};

// Layer j = 1 .. layers of a construction other than a window: one node,
// one temperature state.
struct LayerUnit {
  int construction;
  int j;
  int x;  // the node's temperature state
};

// Window of floor f.
struct WindowUnit {
  int f;
  int construction;
  int exteriorSurface;
  int x;  // the window temperature state
  ConstructionBase base;
};

// Radiator circuit k = 1 .. N (Radiators[k]).
struct CircuitUnit {
  int k;
  CircuitTvKind kind;
  int x, stateCount;
  int dp;
  int heatOutputDp;
  int constW;       // constant block of 1153 entries
  int tvW, tvCount; // time-varying block
  int scratch;
};

// Exterior surface i = 1 .. 5N+2: 1 the door, 5f-3 .. 5f the walls and
// 5f+1 the window of floor f (floor 1: walls 2 .. 5, window 6), 5N+2 the
// roof.
struct ExteriorSurfaceUnit {
  int i;
  int construction;
  int floor;
  int solarFactorU;
  int angleDegLDp;
  int unitW;            // time-varying unit of 8 entries
  int tripleW;
  int radiationConstW;  // constant radiation unit of 9 entries
  int latitudeFlagW;
};

// The outer wall behind an exterior surface (door, walls, windows, roof).
struct OuterWallUnit {
  ExteriorSurfaceUnit surface;
  ConstructionUnit construction;
};

// Boiler, pump, plant pipes and expansion vessel.
struct PlantUnit {
  int x, stateCount;
  int dp, dpCount;
  int constW, constCount;
  int tvW, tvCount;
  int scratch;
  double pumpNominalPressureRise;
};

// Weather reader with its two tables: 0 the data ("tabData", convertTime),
// 1 the site ("tabInfo", convertTimeInfo).
struct WeatherUnit {
  int eventTimeW[2];
};

// Controller k = 1 .. N+1: the room controllers of circuits 1 .. N, then the
// boiler set-point controller.
struct ControllerUnit {
  int k;
  bool boiler;
  int circuit;  // 1 .. N for room controllers, 0 for the boiler's
};

// Thermal comfort of zone k.
struct ComfortUnit {
  int k;
  int hcfW;              // hcf; hcn is the next entry
  int startGuess;        // start-guess position of the hcf > hcn relation
  int clothingU;         // clo, met, work, air speed
};

// ---- descriptors from the Layout --------------------------------------------

constexpr BuildingUnit buildingUnit(const Layout& L) { return {L.N}; }

constexpr ZoneUnit zoneUnit(const Layout& L, int k) {
  return {k,           L.zoneX(k),          L.zoneDp(k),          L.zoneText(k),
          L.zoneLead(k), L.zoneLeadCount(k), L.zoneTrail(k),      L.zoneTrailCount(k),
          L.zoneInnerSurfaces(k), L.zoneScratch(k)};
}

constexpr ConstructionUnit constructionUnit(const Layout& L, int c) {
  return {c,
          L.constructionKind(c),
          L.constructionFloor(c),
          L.constructionWallNumber(c),
          L.exteriorSurfaceOf(c),
          L.constructionBase(c),
          L.constructionSizeOf(c)};
}

namespace detail {
constexpr int appendText(char* out, int n, const char* t) {
  while (*t) out[n++] = *t++;
  out[n] = '\0';
  return n;
}
constexpr int appendNumber(char* out, int n, int v) {
  if (v >= 10) n = appendNumber(out, n, v / 10);
  out[n++] = char('0' + v % 10);
  out[n] = '\0';
  return n;
}
}  // namespace detail

constexpr SurfaceGeometryUnit surfaceGeometryUnit(const Layout& L, int c) {
  SurfaceGeometryUnit u{};
  u.c = c;
  u.kind = L.constructionKind(c);
  const int f = L.constructionFloor(c);
  switch (u.kind) {
    case ConstructionKind::Bottom: detail::appendText(u.name, 0, "bottom"); break;
    case ConstructionKind::Door: detail::appendText(u.name, 0, "door"); break;
    case ConstructionKind::Wall: {
      int n = detail::appendText(u.name, 0, "wall_");
      n = detail::appendNumber(u.name, n, L.constructionWallNumber(c));
      n = detail::appendText(u.name, n, "_floor_");
      detail::appendNumber(u.name, n, f);
      break;
    }
    case ConstructionKind::Window:
      detail::appendNumber(u.name, detail::appendText(u.name, 0, "window_floor_"), f);
      break;
    case ConstructionKind::Slab:
      detail::appendNumber(u.name, detail::appendText(u.name, 0, "slab_floor_"), f);
      break;
    case ConstructionKind::Roof: detail::appendText(u.name, 0, "roof"); break;
  }
  u.d = L.geometryDp(c);
  u.p = L.geometryPositionW(c);
  u.s = L.geometryScratch(c);
  u.outerW = L.geometryOuterW(c);
  u.innerW = L.geometryInnerW(c);
  u.copiesHeight = L.geometryCopiesHeight(c);
  u.thicknessInW = L.geometryThicknessInW(c);
  u.thickness = L.geometryThickness(c);
  u.layers = L.constructionLayersOf(c);
  u.layerW = L.geometryLayerW(c, 1);
  return u;
}

constexpr LayerUnit layerUnit(const Layout& L, int c, int j) { return {c, j, L.constructionBase(c).x + (j - 1)}; }

constexpr WindowUnit windowUnit(const Layout& L, int f) {
  return {f, L.constructionNumberOfWindow(f), 5 * f + 1, L.windowBase(f).x, L.windowBase(f)};
}

constexpr CircuitUnit circuitUnit(const Layout& L, int k) {
  return {k,           L.circuitTvKind(k),     L.circuitX(k),  L.circuitStateCount(k), L.circuitDp(k),
          L.circuitHeatOutputDp(k), L.circuitConstW(k), L.circuitTvW(k), L.circuitTvCount(k),
          L.circuitScratch(k)};
}

constexpr ExteriorSurfaceUnit exteriorSurfaceUnit(const Layout& L, int i) {
  return {i,
          L.constructionOfExteriorSurface(i),
          L.constructionFloor(L.constructionOfExteriorSurface(i)),
          L.solarFactorU(i),
          L.angleDegLDp(i),
          L.exteriorSurfaceUnitW(i),
          L.exteriorSurfaceTripleW(i),
          L.exteriorRadiationConstW(i),
          L.latitudeFlagW(i)};
}

constexpr OuterWallUnit outerWallUnit(const Layout& L, int i) {
  return {exteriorSurfaceUnit(L, i), constructionUnit(L, L.constructionOfExteriorSurface(i))};
}

constexpr PlantUnit plantUnit(const Layout& L) {
  return {L.plantX(),   L.plantStateCount(), L.plantDp(),   L.plantDpCount(), L.plantConstW(),
          L.plantConstCount(), L.plantTvW(), L.plantTvCount(), L.plantScratch(), L.pumpNominalPressureRise()};
}

constexpr WeatherUnit weatherUnit(const Layout& L) { return {{L.weatherEventTimeW(0), L.weatherEventTimeW(1)}}; }

constexpr ControllerUnit controllerUnit(const Layout& L, int k) { return {k, k == L.N + 1, k <= L.N ? k : 0}; }

constexpr ComfortUnit comfortUnit(const Layout& L, int k) {
  return {k, L.comfortHcfW(k), L.comfortStartGuess(k), L.comfortU(k)};
}

}  // namespace korvel
