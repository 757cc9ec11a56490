// Visiting orders of the units.
#include "orders.h"

#include <mutex>

#include "conventions/once.h"

namespace korvel {

namespace {

void add(SurfaceOrder& o, int i) { o.surface[o.n++] = i; }

// Walls 1 .. 4 and the window of floor f >= 2.
int wallOf(int f, int j) { return 5 * f - 4 + j; }
int windowOf(int f) { return 5 * f + 1; }

// The zone that follows surface s in the derivative level, 0 for none.
// Zone f's system comes after the last surface of floor f-1 in the upward
// walk for f = 2, 3, 6, 8, 10 and after the first surface (wall 1) of floor
// f for f = 4, 5, 7, 9; the rule reproduces every printed order (ten and
// nine floors, the three- to five-floor remarks, one floor).
int zoneAfter(const Layout& L, int s) {
  if (L.oneFloor()) return 0;
  if (s == wallOf(2, 2) && L.N >= 3) return 3;  // the last upward surface of floor 2
  for (int k = 4; k <= L.N; ++k) {
    const bool atFirstWall = k == 4 || k % 2 == 1;
    if (atFirstWall && s == wallOf(k, 1)) return k;
    if (!atFirstWall && s == wallOf(k - 1, 4)) return k;
  }
  return 0;
}

}  // namespace

ConstructionOrder constructionVisitingOrder(const Layout& L, bool withWindows) {
  ConstructionOrder o{};
  for (int c = 0; c < L.nConstructions(); ++c)
    if (withWindows || L.constructionKind(c) != ConstructionKind::Window) o.construction[o.n++] = c;
  return o;
}

SurfaceOrder exteriorVisitingOrder(const Layout& L) {
  SurfaceOrder o{};
  const int N = L.N;
  if (L.oneFloor()) {
    for (int i : {7, 6, 5, 4, 3, 2, 1}) add(o, i);
    return o;
  }
  for (int i : {1, 6, 5, 4, 3, 2}) add(o, i);
  for (int j : {1, 3, 5, 4, 2}) add(o, j == 5 ? windowOf(2) : wallOf(2, j));
  // Upwards.
  if (N >= 4) {
    add(o, wallOf(4, 1));
    add(o, wallOf(4, 2));
  }
  for (int f = 5; f <= N; f += 2) {
    add(o, wallOf(f, 1));
    add(o, wallOf(f, 2));
    if (f < N) add(o, windowOf(f));
    add(o, wallOf(f, 4));
  }
  add(o, 5 * N + 2);
  // Downwards.
  for (int f = N; f >= 3; --f) {
    if (f >= 5 && f % 2 == 1) {
      if (f == N) add(o, windowOf(f));
      add(o, wallOf(f, 3));
    } else {
      add(o, windowOf(f));
      const int lowest = f == 4 ? 3 : 1;
      for (int j = 4; j >= lowest; --j) add(o, wallOf(f, j));
    }
  }
  return o;
}

SurfaceOrder solarTimeOrder(const Layout& L) {
  SurfaceOrder o{};
  for (int f = 1; f <= L.N; ++f) add(o, windowOf(f));
  const SurfaceOrder v = exteriorVisitingOrder(L);
  for (int p = 0; p < v.n; ++p)
    if (L.constructionKind(L.constructionOfExteriorSurface(v.surface[p])) != ConstructionKind::Window)
      add(o, v.surface[p]);
  return o;
}

DerivativeOrder derivativeOrder(const Layout& L) {
  DerivativeOrder o{};
  const SurfaceOrder v = exteriorVisitingOrder(L);
  o.entry[o.n++] = {true, 1};
  for (int p = 0; p < v.n; ++p) {
    const int s = v.surface[p];
    if (s == wallOf(2, 1) && !L.oneFloor()) o.entry[o.n++] = {true, 2};
    o.entry[o.n++] = {false, s};
    if (const int k = zoneAfter(L, s)) o.entry[o.n++] = {true, k};
  }
  return o;
}

ZoneSequence zoneSequence(const Layout& L) {
  ZoneSequence s{};
  for (int k = 1; k <= L.N; ++k) {
    for (int p = 1; p <= L.zoneSurfaceCount(k); ++p) s.entry[L.zonePortPosition(k, p)] = {k, p};
    s.entry[L.comfortPosition(k)] = {k, 0};
  }
  s.n = L.zoneSequenceCount();
  return s;
}

const Orders& orders(const Layout& L) {
  static Orders table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  const int N = L.N;
  callOnce(once[N], [&] {
    table[N] = {constructionVisitingOrder(L, false),
                constructionVisitingOrder(L, true),
                exteriorVisitingOrder(L),
                solarTimeOrder(L),
                derivativeOrder(L),
                zoneSequence(L)};
  });
  return table[N];
}

}  // namespace korvel
