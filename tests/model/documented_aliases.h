// The sign-alias list built from the documented record layouts and their
// bases in N: every target W[target] holds -W[source].  90N + 18 pairs for
// ten floors; the other builds leave out the five pairs of the top circuit's
// port flows, whose places are documented for ten floors only.
#pragma once

#include <vector>

#include "documented_bases.h"

namespace qtest {
namespace sign_aliases {

struct Pair {
  int target;
  int source;
};

// The zone-side flows Z of the constructions facing zone f and its ceiling.
struct Bases : DocumentedBases {
  int zoneWall(int f, int j) const { return f == 1 ? G() + 10 + 4 * (j - 1) : G() + 155 + 4 * (j - 1) + 136 * (f - 2); }
  int zoneWindow(int f) const { return f == 1 ? G() + 26 : G() + 171 + 136 * (f - 2); }
  int zoneFloor(int f) const { return G() + 151 + 136 * (f - 2); }  // f >= 2
  int zoneCeiling(int f) const { return f == 1 ? G() + 32 : G() + 177 + 136 * (f - 2); }
  int exterior(int k) const { return O + 2 * k; }
};

struct List {
  std::vector<Pair> pairs;
  void add(int target, int source) { pairs.push_back({target, source}); }
};

// Interface record from base b: b the zone side, b + 1 the far side, per
// interface i the temperature b + 2 + 3(i - 1), the flow into layer i and
// the flow into layer i + 1.
inline void interfaces(List& l, int b, int n) {
  for (int i = 1; i < n; ++i) l.add(b + 4 + 3 * (i - 1), b + 3 + 3 * (i - 1));
}

inline void constructions(const Bases& s, List& l) {
  const int N = s.N;
  // bottom: its interfaces from B0 - 19, the ground side at the end of the
  // radiation units' range
  l.add(s.B0 - 20, s.G() + 2);
  for (int i = 1; i <= 4; ++i) l.add(s.B0 - 17 + 3 * (i - 1), s.B0 - 18 + 3 * (i - 1));
  l.add(s.statistics() - 1, s.G());
  l.add(s.B0 - 5, s.G() + 6);  // door
  l.add(s.B0 - 4, s.exterior(1));
  for (int f = 1; f <= N; ++f) {
    if (f >= 2) {
      const int b = s.B0 + 63 + 80 * (f - 2);
      l.add(b, s.zoneFloor(f));
      l.add(b + 1, s.zoneCeiling(f - 1));
      interfaces(l, b, 5);
    }
    for (int j = 1; j <= 4; ++j) {
      const int b = s.B0 - 2 + 15 * (j - 1) + 80 * (f - 1);
      l.add(b, s.zoneWall(f, j));
      l.add(b + 1, s.exterior(f == 1 ? 1 + j : 5 * f - 4 + j));
      interfaces(l, b, 5);
    }
    const int w = s.B0 + 57 + 80 * (f - 1);
    l.add(w, s.zoneWindow(f));
    l.add(w + 1, s.exterior(5 * f + 1));
  }
  const int roof = s.B0 + 63 + 80 * (N - 1);
  l.add(roof, s.zoneCeiling(N));
  l.add(roof + 1, s.exterior(5 * N + 2));
  interfaces(l, roof, 4);
}

inline void zones(const Bases& s, List& l) {
  const int G = s.G();
  const int one[15] = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 27, 28};
  const int other[13] = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 23, 24};
  l.add(G + 131, G + 148);
  for (int i = 1; i <= 8; ++i) l.add(G + 120 + i, G + 91 + i);
  for (int j = 0; j < 15; ++j) l.add(G + 61 + one[j], G + 45 + j);
  for (int k = 2; k <= s.N; ++k) {
    const int Z = G + 189 + 136 * (k - 2);
    l.add(Z + 78, Z + 95);
    for (int i = 1; i <= 7; ++i) l.add(Z + 68 + i, Z + 40 + i);
    for (int j = 0; j < 13; ++j) l.add(Z + 14 + other[j], Z + j);
  }
}

inline void exteriorSurfaces(const Bases& s, List& l) {
  const int N = s.N, n = 5 * N + 2;
  for (int k = 1; k <= n; ++k) l.add(s.aliasRange() + k - 1, 3190 * N + 1398 + 3 * k - s.low());
  for (int k = 1; k <= n; ++k) {
    const int d = s.aliasRange() + n + 2 * (k - 1) - (k > 2 ? (k - 2) / 5 : 0);
    const bool window = k >= 6 && k <= 5 * N + 1 && (k - 1) % 5 == 0;
    l.add(d, 3150 * N + 1377 + 8 * k - s.low());
    if (!window) l.add(d + 1, 3150 * N + 1378 + 8 * k - s.low());
  }
}

// The outlet flow and the valve and splitter port flows are documented for
// circuit 1 and the middle circuits of every build and for the top two
// circuits of ten floors; the top circuit of the other builds keeps only the
// radiator pairs here.
inline void circuits(const Bases& s, List& l) {
  const int N = s.N;
  for (int k = 1; k <= N; ++k) {
    const int R = s.circuit(k);
    const bool top = k == N;
    const bool first = k == 1 && !top;
    if (first)
      l.add(R + 154, R - 8);
    else if (N == 10 && k >= 9)
      l.add(R + 151, R - 8);
    else if (!top)
      l.add(R + 152, R - 8);
    l.add(R, k == 1 ? s.G() + 130 : s.G() + 266 + 136 * (k - 2));
    l.add(R + 1, k == 1 ? s.G() + 60 : s.G() + 202 + 136 * (k - 2));
    for (int i = 1; i <= 5; ++i) l.add(R + 50 + i, R + 70 + i);
    for (int i = 1; i <= 5; ++i) l.add(R + 55 + i, R + 75 + i);
    for (int o : {4, 14, 24, 34, 43}) l.add(R + o, R + o + 1);
    if (first) {
      for (const Pair& p : {Pair{107, 85}, {110, 105}, {120, 82}, {127, 121}, {143, 139}})
        l.add(R + p.target, R + p.source);
    } else if (N == 10 && k == 10) {
      for (const Pair& p : {Pair{107, 85}, {110, 105}, {122, 82}, {128, 123}}) l.add(R + p.target, R + p.source);
      l.add(R + 120, s.circuit(9) + 137);
    } else if (!top) {
      for (const Pair& p : {Pair{107, 85}, {110, 105}, {121, 82}, {127, 122}}) l.add(R + p.target, R + p.source);
      if (!(N == 10 && k == 9)) l.add(R + 141, R + 137);
    }
  }
}

inline void plant(const Bases& s, List& l) {
  const int P = s.plant();
  l.add(P + 23, P + 17);
  l.add(P + 6, P + 7);
  l.add(P + 90, P + 78);
}

inline std::vector<Pair> documentedAliases(int N) {
  const Bases s{documentedBases(N)};
  List l;
  circuits(s, l);
  exteriorSurfaces(s, l);
  plant(s, l);
  constructions(s, l);
  zones(s, l);
  return l.pairs;
}

}  // namespace sign_aliases

using sign_aliases::documentedAliases;
using sign_aliases::Pair;

}  // namespace qtest
