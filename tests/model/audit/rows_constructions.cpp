// Audit rows of the construction layer chains of every build: the bottom
// slab, the door, the four walls and the window of every floor, the slabs
// between the floors and the roof, placed from the three bases of the floor
// count (layer parameters P0, interfaces B0, conducted flows O), with the
// flows the zone and exterior surface systems conduct through their end
// layers.  The derivative level and the start point evaluate the same
// equations on the same entries.
#include <string>
#include <utility>

#include "audit.h"
#include "documented_bases.h"

namespace audit {

void addConstructionRows(int floors, Moment moment, Rows& rows) {
  const std::string unit =
      moment == Moment::StartPoint ? "construction layer chains at the start point" : "construction layer chains";
  auto u = [&](Kind kind, const std::string& label, Ref out, std::vector<Ref> in) {
    rows.push_back({kind, unit, label, out, std::move(in), moment});
  };
  const qtest::DocumentedBases s = qtest::documentedBases(floors);
  const int N = floors, P0 = s.P0, B0 = s.B0, O = s.O, G = s.G();
  auto name = [](const char* what, int k) { return std::string(what) + " " + std::to_string(k); };
  // layers, first state, parameter base, interface base, outer or lower flow, zone flow
  auto chain = [&](const std::string& c, int n, int x, int p, int b, int out, int zone, bool bottom) {
    auto cth1 = [&](int i) { return W(p + 14 * (i - 1)); };
    auto cth2 = [&](int i) { return W(p + 14 * (i - 1) + 1); };
    auto q = [&](int i) { return W(b + 3 * (i - 1) + 1); };
    auto der = [&](int i, double a, Ref plus, double b, Ref minus) {  // (a*plus + b*minus) / C_i
      u(Kind::DotOver, c + " der(T) of layer " + std::to_string(i), F(x + i - 1),
        {C(2), C(a), plus, C(b), minus, C(1), W(p + 14 * (i - 1) + 2)});
    };
    for (int i = 1; i < n; ++i) {
      const std::string f = c + " interface " + std::to_string(i);
      u(Kind::WeightedMean, f + " temperature", W(b + 3 * (i - 1)), {cth1(i + 1), X(x + i), cth2(i), X(x + i - 1)});
      u(Kind::Conduction, f + " flow", q(i), {C(1), cth2(i), W(b + 3 * (i - 1)), X(x + i - 1)});
    }
    der(1, 1, q(1), -1, W(zone));
    for (int i = 2; i < n; ++i) der(i, 1, q(i), -1, q(i - 1));
    if (!bottom) {
      der(n, -1, q(n - 1), -1, W(out));
      return;
    }
    const int ground = N == 10 ? 3005 : N == 1 ? 496 : 281 * N + 195;  // the last Real parameter
    u(Kind::Conduction, c + " ground flow", W(out), {C(1), cth2(n), DP(ground), X(x + n - 1)});
    der(n, 1, W(out), -1, q(n - 1));
  };
  // the flows the zone and exterior surface systems conduct through the
  // construction's end layers: conductance times (node - surface), the zone
  // surface's temperature the entry before its flow
  const int low = N == 1 ? 20 : 0;
  auto outerSurface = [&](int k) { return W(3150 * N + 1376 + 8 * k - low); };
  auto conducted = [&](const std::string& c, Ref G, int x, int flow, Ref surface) {
    u(Kind::Conduction, c, W(flow), {C(1), G, X(x), surface});
  };
  auto ends = [&](const std::string& c, int n, int x, int p, int out, int k, int zone) {
    conducted(c + " zone-side flow", W(p), x, zone, W(zone - 1));
    if (k) conducted(c + " outer flow", W(p + 14 * (n - 1) + 1), x + n - 1, out, outerSurface(k));
    if (!k) conducted(c + " ceiling flow", W(p + 14 * (n - 1) + 1), x + n - 1, out, W(out - 1));
  };
  auto node = [&](const std::string& c, int x, int capacity, int out, int zone) {
    u(Kind::DotOver, c + " der(T)", F(x), {C(2), C(-1), W(zone), C(-1), W(out), C(1), W(capacity)});
  };
  chain("bottom", 5, 4 * N, P0 - 268, B0 - 19, G, G + 2, true);
  conducted("bottom zone-side flow", W(P0 - 268), 4 * N, G + 2, W(G + 1));
  node("door", 4 * N + 5, P0 - 111, O + 2, G + 6);
  ends("door", 1, 4 * N + 5, P0 - 113, O + 2, 1, G + 6);
  for (int f = 1; f <= N; ++f) {
    for (int j = 1; j <= 4; ++j) {
      const std::string c = name("wall", j) + " of floor " + std::to_string(f);
      const int k = f == 1 ? j + 1 : 5 * f - 4 + j, x = 4 * N + 6 + 26 * (f - 1) + 5 * (j - 1);
      const int p = P0 + 189 * (j - 1) + 1040 * (f - 1);
      const int zone = f == 1 ? G + 10 + 4 * (j - 1) : G + 155 + 4 * (j - 1) + 136 * (f - 2);
      chain(c, 5, x, p, B0 + 15 * (j - 1) + 80 * (f - 1), O + 2 * k, zone, false);
      ends(c, 5, x, p, O + 2 * k, k, zone);
    }
    // the window node's one conductance, on both faces, after its capacity
    const std::string w = name("window of floor", f);
    const int wx = 4 * N + 26 + 26 * (f - 1), cap = P0 + 715 + 1040 * (f - 1), wk = f == 1 ? 6 : 5 * f + 1;
    const int wzone = f == 1 ? G + 26 : G + 171 + 136 * (f - 2);
    node(w, wx, cap, O + 2 * wk, wzone);
    conducted(w + " zone-side flow", W(cap + 1), wx, wzone, W(wzone - 1));
    conducted(w + " outer flow", W(cap + 1), wx, O + 2 * wk, outerSurface(wk));
    if (f >= 2) {
      const std::string c = name("slab of floor", f);
      const int x = 4 * N + 27 + 26 * (f - 2), p = P0 + 851 + 1040 * (f - 2);
      const int ceiling = f == 2 ? G + 32 : G + 177 + 136 * (f - 3), zone = G + 151 + 136 * (f - 2);
      chain(c, 5, x, p, B0 + 65 + 80 * (f - 2), ceiling, zone, false);
      ends(c, 5, x, p, ceiling, 0, zone);
    }
  }
  const int p = P0 + 839 + 1040 * (N - 1), zone = N == 1 ? G + 32 : G + 177 + 136 * (N - 2);
  chain("roof", 4, 30 * N + 1, p, B0 + 65 + 80 * (N - 1), O + 2 * (5 * N + 2), zone, false);
  ends("roof", 4, 30 * N + 1, p, O + 2 * (5 * N + 2), 5 * N + 2, zone);
}

}  // namespace audit
