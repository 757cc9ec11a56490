// Numbering of the derivative level's systems and relations.
#include <mutex>

#include "conventions/once.h"
#include "sequence/derivative_level.h"

namespace korvel {

namespace {

// Systems in index order: the circuits N .. 1, then zone 1 and the surfaces
// of the walk with the zones inserted (orders.cpp records the zone rule);
// tags step by 3 over the circuits and by 1 from zone 1 on.
DerivativeNumbering makeNumbering(const Layout& L) {
  DerivativeNumbering d{};
  const NlSystemTable& T = nlSystems(L);
  for (const NlSystemInfo& s : T.systems()) {
    if (s.section != NlSection::Simulation) continue;
    if (s.kind != NlKind::CircuitPressure && s.kind != NlKind::ZoneRadiation && s.kind != NlKind::SurfaceLongWave)
      continue;
    d.system[d.nSystems++] = {s.kind, s.unit, s.tagNumber, s.index, L.solverStatisticsW(s.index)};
  }
  auto rel = [&](int r, RelationSubject what, int subject) { d.relation[r - 1] = {r, what, subject}; };
  for (int table = 0; table < 2; ++table) {
    rel(L.relationWeatherRounding(table), RelationSubject::TableRounding, table);
    rel(L.relationWeatherEvent(table), RelationSubject::TableEvent, table);
  }
  rel(L.relationPumpFlow(), RelationSubject::Plant, 0);
  rel(L.relationPumpSourceFlow(), RelationSubject::Plant, 1);
  rel(L.relationVesselMass(), RelationSubject::Plant, 2);
  const SurfaceOrder& solar = orders(L).solarTime;
  for (int p = 1; p <= solar.n; ++p) rel(L.relationSolarTime(p), RelationSubject::SolarTime, solar.surface[p - 1]);
  d.nRelations = 5 * L.N + 9;
  return d;
}

}  // namespace

const DerivativeNumbering& derivativeNumbering(const Layout& L) {
  static DerivativeNumbering table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  callOnce(once[L.N], [&] { table[L.N] = makeNumbering(L); });
  return table[L.N];
}

}  // namespace korvel
