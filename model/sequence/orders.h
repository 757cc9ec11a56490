// Orders in which the evaluation sequence visits the units, and the
// numbering of the initialization systems, for any floor count.
#pragma once

#include "layout.h"

namespace korvel {

constexpr int kMaxFloors = 10;

// Exterior surfaces 1 .. 5N+2 in some order.
struct SurfaceOrder {
  int n;
  int surface[5 * kMaxFloors + 2];
};
// Constructions 0 .. 6N+1 in some order.
struct ConstructionOrder {
  int n;
  int construction[6 * kMaxFloors + 2];
};
// The units of the derivative level after the hydraulic circuits: zone units
// interleaved with the outer-wall units.
struct DerivativeEntry {
  bool zone;
  int index;  // zone k, or exterior surface i
};
struct DerivativeOrder {
  int n;
  DerivativeEntry entry[6 * kMaxFloors + 2];
};

// The zone systems of the accepted points by sequence position n: zone 1
// ports 1 .. 8 and its comfort system, then per further zone ports 1 .. 7
// and its comfort system.
struct ZoneSequenceEntry {
  int zone;
  int port;  // 0: the comfort system
};
struct ZoneSequence {
  int n;
  ZoneSequenceEntry entry[8 * kMaxFloors + 1];
};

struct Orders {
  ConstructionOrder constructions;             // bottom first, roof last, no windows
  ConstructionOrder constructionsWithWindows;  // window_floor_f after wall_4_floor_f
  SurfaceOrder exterior;                       // the visiting order of the exterior surfaces
  SurfaceOrder solarTime;                      // the surfaces of the floor() relations
  DerivativeOrder derivative;                  // zones and outer walls
  ZoneSequence zoneSystems;                    // accepted-point ports and comfort systems
};

// Built once per floor count; N is one of 1, 3 .. 10.
const Orders& orders(const Layout& L);

ConstructionOrder constructionVisitingOrder(const Layout& L, bool withWindows);
SurfaceOrder exteriorVisitingOrder(const Layout& L);
SurfaceOrder solarTimeOrder(const Layout& L);
DerivativeOrder derivativeOrder(const Layout& L);
ZoneSequence zoneSequence(const Layout& L);

// ---- initialization systems ----------------------------------------------------
// initialization.nonlinear[...]: the radiator systems of circuits 1 .. N,
// the splitter and circuit pressure systems of circuits N down to 1 (circuit
// 1 has two, the others three), the zone systems of zones 1 .. N and the
// last splitter of Radiators[1].
constexpr int radiatorSystemNumber(const Layout&, int k) { return k; }
constexpr int circuitSystemCount(const Layout&, int k) { return k == 1 ? 2 : 3; }
constexpr int circuitSystemNumber(const Layout& L, int k, int j) { return L.N + 1 + 3 * (L.N - k) + j; }
constexpr int zoneSystemNumber(const Layout& L, int k) { return 4 * L.N - 1 + k; }
constexpr int lastSplitterSystemNumber(const Layout& L) { return 5 * L.N; }
// extended initialization.nonlinear[p]: the surface at position p of the
// visiting order.
constexpr int extendedSystemNumber(const Layout&, int position) { return position; }

}  // namespace korvel
