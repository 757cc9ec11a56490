// The walk of the extended initialization.
#include "sequence/extended_walk.h"

#include <mutex>

#include "conventions/once.h"

namespace korvel {

namespace {

int wallOf(int f, int j) { return f == 1 ? 1 + j : 5 * f - 4 + j; }
int windowOf(int f) { return 5 * f + 1; }

class WalkBuilder {
 public:
  explicit WalkBuilder(const Layout& L) : L_(L) {}

  void piece(WalkPiece p, int instance = 0) {
    if (p == WalkPiece::Plant) plant_ = true;
    push({p, instance, 0, 0, false, false, downward_});
  }
  bool plantDone() const { return plant_; }
  void layers(int c) { piece(WalkPiece::Layers, c); }
  void slab(int f) { layers(L_.constructionNumberOfSlab(f)); }
  void zone(int k) { piece(WalkPiece::Zone, k); }
  void surface(int k, bool ambience = false, bool weather = false) {
    WalkItem i{WalkPiece::Surface, k, ++tags_, 0, ambience, weather, downward_};
    if (!isWindow(k)) {
      if (opaque_ == 0) w_.firstOpaque = k;
      i.relation = L_.N + 6 + opaque_++;
    }
    done_[k] = true;
    w_.surfacePosition[k] = w_.n;
    push(i);
  }
  bool done(int k) const { return done_[k]; }
  bool isWindow(int k) const {
    return L_.constructionKind(L_.constructionOfExteriorSurface(k)) == ConstructionKind::Window;
  }
  void startDownward() {
    w_.upward = w_.n;
    downward_ = true;
  }
  ExtendedWalk result() const { return w_; }

 private:
  void push(const WalkItem& i) { w_.item[w_.n++] = i; }

  const Layout& L_;
  ExtendedWalk w_{};
  int tags_ = 0;
  int opaque_ = 0;
  bool downward_ = false;
  bool plant_ = false;
  bool done_[5 * kMaxFloors + 3] = {};
};

// Items 1 .. 6 of the upward walk.
void upward(const Layout& L, WalkBuilder& w) {
  const int N = L.N;
  const int roof = 5 * N + 2;
  w.piece(WalkPiece::VesselDerivatives);
  w.piece(WalkPiece::PumpFilter);
  w.piece(WalkPiece::ZoneAirMasses);
  w.piece(WalkPiece::ZoneStore, 1);
  if (L.oneFloor()) {
    w.piece(WalkPiece::PumpVolume);
    w.piece(WalkPiece::VesselEnthalpy);
    w.layers(0);
    w.surface(roof, true, true);
    return;
  }
  w.piece(WalkPiece::Controller, 3);
  w.piece(WalkPiece::ZoneStore, 3);
  w.piece(WalkPiece::WeatherHumidity);
  w.piece(WalkPiece::ZoneVapour, 3);
  w.piece(WalkPiece::PumpVolume);
  if (N == 3) w.piece(WalkPiece::VesselEnthalpy);
  if (N >= 4) {
    w.piece(WalkPiece::Controller, 4);
    w.zone(4);
  }
  w.layers(0);
  w.piece(WalkPiece::CircuitHead, 1);
  w.piece(WalkPiece::CircuitRadiator, 1);
  // Floors 1 and 2.
  w.surface(1, true);
  for (int k : {6, 5, 4, 3, 2}) w.surface(k);
  w.slab(2);
  w.surface(wallOf(2, 1));
  w.zone(2);
  w.surface(wallOf(2, 3));
  w.surface(windowOf(2));
  w.surface(wallOf(2, 4));
  w.piece(WalkPiece::CircuitComplete, 2);
  w.piece(WalkPiece::ZoneEnergy, 2);
  w.surface(wallOf(2, 2));
  w.slab(3);
  // The top.
  if (N == 3) {
    w.surface(roof);
    return;
  }
  if (N == 4) {
    w.surface(wallOf(4, 1));
    w.piece(WalkPiece::Plant);
    w.piece(WalkPiece::CircuitTop, 4);
    w.surface(wallOf(4, 2));
    w.surface(roof);
    return;
  }
  w.surface(wallOf(4, 1));
  w.surface(wallOf(4, 2));
  for (int f = 5; f <= N; f += 2) {
    w.surface(wallOf(f, 1));
    w.surface(wallOf(f, 2));
    w.zone(f);
    if (f == N) {
      w.surface(wallOf(f, 4));
      w.surface(roof);
      return;
    }
    w.piece(WalkPiece::CircuitVolumes, f);
    w.piece(WalkPiece::Controller, f + 1);
    w.zone(f + 1);
    if (f + 1 == N) {
      w.piece(WalkPiece::Plant);
      w.surface(windowOf(f));
      w.surface(wallOf(f, 4));
      w.slab(f + 1);
      w.surface(roof);
      return;
    }
    w.surface(windowOf(f));
    w.surface(wallOf(f, 4));
    w.slab(f + 1);
  }
}

// Slabs the upward walk leaves: those of floors 4 .. N not above an odd
// floor f >= 5 of the upward loop.
bool slabDoneUpward(const Layout& L, int f) { return f <= 3 || (f >= 6 && f % 2 == 0 && f <= L.N); }

// Ten floors: floor by floor downwards; the slab above floor f comes before
// the window of floor f, and the remaining circuit pieces with the zone air
// energies follow the surfaces of every even floor from 10 down to 6 and
// close the walk.
void downwardByFloors(const Layout& L, WalkBuilder& w) {
  const int N = L.N;
  for (int f = N; f >= 3; --f) {
    for (int k = windowOf(f); k >= wallOf(f, 1); --k) {
      if (w.done(k)) continue;
      if (k == windowOf(f) && f < N && !slabDoneUpward(L, f + 1)) w.slab(f + 1);
      w.surface(k);
    }
    if (f % 2 == 0 && f >= 6) {
      w.piece(WalkPiece::CircuitRemainder, f);
      w.piece(WalkPiece::ZoneEnergy, f);
      w.piece(WalkPiece::ZoneEnergy, f - 1);
    }
  }
  w.piece(WalkPiece::CircuitRemainder, 4);
}

// Other floor counts: the remaining circuit, zone-air and slab pieces, then
// the surfaces in tag order.
void downwardPiecesFirst(const Layout& L, WalkBuilder& w) {
  const int N = L.N;
  w.piece(WalkPiece::CircuitRemainder, N);
  if (!w.plantDone()) w.piece(WalkPiece::Plant);
  for (int k = N; k >= 5; --k) w.piece(WalkPiece::ZoneEnergy, k);
  for (int f = N; f >= 4; --f)
    if (!slabDoneUpward(L, f)) w.slab(f);
  for (int k = 5 * N + 2; k >= 1; --k)
    if (!w.done(k)) w.surface(k);
}

// The largest surface system index, 6N + 5N + 2, within QNLmax.
constexpr bool capacityHolds() {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10})
    if (11 * N + 2 > Layout(N).QNLmax()) return false;
  return true;
}

}  // namespace

ExtendedWalk buildExtendedWalk(const Layout& L) {
  static_assert(capacityHolds(), "the surface systems exceed the solver capacity");
  WalkBuilder w(L);
  upward(L, w);
  w.startDownward();
  if (L.N == 10)
    downwardByFloors(L, w);
  else
    downwardPiecesFirst(L, w);
  return w.result();
}

const ExtendedWalk& extendedWalk(const Layout& L) {
  static ExtendedWalk table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  const int N = L.N;
  callOnce(once[N], [&] { table[N] = buildExtendedWalk(L); });
  return table[N];
}

}  // namespace korvel
