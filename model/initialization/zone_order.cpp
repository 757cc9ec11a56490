// Order of the zone part of the initialization-system section.
#include <memory>
#include <mutex>

#include "initialization/zone_startup.h"

namespace korvel {

namespace {

// Step list for one floor count, cut into half-open index ranges: one per zone in order, then the
// tail. The ranges adjoin, so running zones 1 to N and then the tail executes each step once.
struct Order {
  std::vector<ZoneStartStep> steps;
  std::vector<ZoneStepRange> zones;  // zone k at k - 1
  ZoneStepRange tail;
};

Order build(const Layout& L) {
  const int N = L.N;
  Order o;
  std::vector<ZoneStartStep>& s = o.steps;
  bool done[11][6] = {};
  auto C = [&](int r, int v) {
    // The floor test drops radiators the building lacks, and the done flag drops repeats, so the
    // calls below can list steps for ten floors and the first request fixes a step's place.
    if (r > N || done[r][v]) return;
    done[r][v] = true;
    s.push_back({ZoneStep::Convective, r, v});
  };
  auto C2to5 = [&](int r) {
    for (int v = 2; v <= 5; ++v) C(r, v);
  };
  for (int k = 1; k <= N; ++k) {
    const int first = (int)s.size();
    if (k == 1) s.push_back({ZoneStep::Weather, 0, 0});
    s.push_back({ZoneStep::Window, k, 0});
    s.push_back({ZoneStep::Radiator, k, 0});
    s.push_back({ZoneStep::Surfaces, k, 0});
    if (k == 1 && N >= 2)
      for (int v = 5; v >= 2; --v) C(1, v);
    if (k == 2) {
      C2to5(2);
      C(2, 1);
    }
    if (k >= 3 && (k == 5 || k == 7 || k == 9)) C2to5(k);
    o.zones.push_back({first, (int)s.size()});
  }
  o.tail.first = (int)s.size();
  // Picks up the top zone's volumes 2 to 5 unless its own range already holds them. With N = 3 the
  // tail becomes C(3,2) to C(3,5), the splitter, C(3,1), C(1,1).
  C2to5(N);
  C2to5(10);
  C(10, 1);
  C(9, 1);
  C2to5(8);
  C(8, 1);
  C(7, 1);
  C2to5(6);
  C(6, 1);
  C2to5(4);
  C(5, 1);
  C2to5(3);
  C(4, 1);
  s.push_back({ZoneStep::Splitter, 1, 0});
  C(3, 1);
  C(1, 1);
  o.tail.last = (int)s.size();
  return o;
}

const Order& order(const Layout& L) {
  static std::once_flag once[11];
  static std::unique_ptr<const Order> orders[11];
  const int N = L.N >= 1 && L.N <= 10 ? L.N : 0;
  // Built once per floor count even under concurrent first calls, and not replaced afterwards, so
  // returned references stay valid.
  std::call_once(once[N], [&] { orders[N].reset(new Order(build(L))); });
  return *orders[N];
}

}  // namespace

const std::vector<ZoneStartStep>& zoneStartOrder(const Layout& L) { return order(L).steps; }

// k must be 1 to N; it is not checked.
ZoneStepRange zoneStartRange(const Layout& L, int k) { return order(L).zones[k - 1]; }

ZoneStepRange zoneStartTail(const Layout& L) { return order(L).tail; }

// The range must come from a layout with the block's floor count, since its indices refer to that
// list. A non-zero result from the surfaces or the splitter skips the remaining steps.
int runZoneSteps(Block& b, ZoneStepRange r) {
  const std::vector<ZoneStartStep>& s = order(b.L()).steps;
  for (int p = r.first; p < r.last; ++p) {
    const ZoneStartStep& e = s[p];
    switch (e.step) {
      case ZoneStep::Weather:
        zoneStartWeather(b);
        break;
      case ZoneStep::Window:
        zoneStartWindow(b, e.k);
        break;
      case ZoneStep::Radiator:
        zoneStartRadiator(b, e.k);
        break;
      case ZoneStep::Surfaces:
        if (const int res = zoneStartSurfaces(b, e.k)) return res;
        break;
      case ZoneStep::Convective:
        zoneStartConvective(b, e.k, e.v);
        break;
      case ZoneStep::Splitter:
        if (const int res = zoneStartSplitter(b)) return res;
        break;
    }
  }
  return 0;
}

}  // namespace korvel
