// Numbering and storage of the nonlinear systems.
#include "nonlinear/systems.h"

#include <stdio.h>

#include <memory>
#include <mutex>

#include "conventions/once.h"

namespace korvel {

// Surface numbering: floor 1 owns 1 to 6, floor f >= 2 owns 5f-3 to 5f+1 (walls 1 to 4, then the
// window), and 5N+2 comes last. The result must hold each number exactly once, so what the upward
// pass takes from a floor, the downward pass leaves out.
std::vector<int> exteriorVisitOrder(const Layout& L) {
  const int N = L.N;
  std::vector<int> v;
  if (N == 1) {
    for (int s : {7, 6, 5, 4, 3, 2, 1}) v.push_back(s);
    return v;
  }
  auto w = [](int f, int j) { return 5 * f - 4 + j; };  // wall j of floor f >= 2
  auto win = [](int f) { return 5 * f + 1; };
  for (int s : {1, 6, 5, 4, 3, 2}) v.push_back(s);
  for (int s : {w(2, 1), w(2, 3), win(2), w(2, 4), w(2, 2)}) v.push_back(s);
  // Floor 4 is split: for N = 4, walls 17 and 18 go here and 21, 20, 19 follow after surface 22.
  if (N >= 4) {
    v.push_back(w(4, 1));
    v.push_back(w(4, 2));
  }
  for (int f = 5; f <= N; f += 2) {
    v.push_back(w(f, 1));
    v.push_back(w(f, 2));
    // The top floor's window waits for the downward pass, where the f == N test picks it up; the
    // two conditions must stay complementary.
    if (f < N) v.push_back(win(f));
    v.push_back(w(f, 4));
  }
  v.push_back(5 * N + 2);
  for (int f = N; f >= 3; --f) {
    if (f >= 5 && f % 2 == 1) {
      if (f == N) v.push_back(win(f));
      v.push_back(w(f, 3));
    } else if (f >= 6) {
      for (int s : {win(f), w(f, 4), w(f, 3), w(f, 2), w(f, 1)}) v.push_back(s);
    } else if (f == 4) {
      for (int s : {win(f), w(f, 4), w(f, 3)}) v.push_back(s);
    } else {
      for (int s : {win(f), w(f, 4), w(f, 3), w(f, 2), w(f, 1)}) v.push_back(s);
    }
  }
  return v;
}

// Merges the zones into the surface order, giving 6N+2 entries that start with zone 1. For N = 2:
// -1, 1, 6, 5, 4, 3, 2, -2, 7, 9, 11, 10, 8, 12.
std::vector<int> derivativeLevelOrder(const Layout& L) {
  const int N = L.N;
  const std::vector<int> visit = exteriorVisitOrder(L);
  std::vector<int> out;
  out.push_back(-1);
  if (N == 1) {
    out.insert(out.end(), visit.begin(), visit.end());
    return out;
  }
  // Integer division inverts the numbering: surfaces 7 to 11 give 2, and 12 gives 3 unless it is
  // 5N+2, which counts as floor N+1.
  auto floorOf = [&](int s) { return s <= 6 ? 1 : (s == 5 * N + 2 ? N + 1 : (s + 3) / 5); };
  auto isWall1 = [&](int s) { return s > 6 && s != 5 * N + 2 && s == 5 * floorOf(s) - 3; };
  bool descending = false;
  for (size_t i = 0; i < visit.size(); ++i) {
    const int s = visit[i];
    const int f = floorOf(s);
    // Set before the zone tests so that no zone is added from here on. Otherwise, with N >= 6,
    // leaving floor 5 on the way down would add zone 6 a second time.
    if (s == 5 * N + 2) descending = true;
    out.push_back(s);
    if (descending) continue;
    // Zones 4 and odd zones >= 5 follow wall 1 of their floor on the way up.
    if (isWall1(s) && (f == 4 || (f >= 5 && f % 2 == 1))) out.push_back(-f);
    // Zones 2, 3 and even zones >= 6 follow the upward surfaces of the floor below.
    const bool lastOfFloor = i + 1 < visit.size() && floorOf(visit[i + 1]) != f;
    if (lastOfFloor) {
      const int z = f + 1;
      if (z <= N && (z == 2 || z == 3 || (z >= 6 && z % 2 == 0))) out.push_back(-z);
    }
  }
  return out;
}

namespace {

const char* sectionWord(NlSection s) {
  switch (s) {
    case NlSection::Initialization: return "initialization";
    case NlSection::SimplifiedInitialization: return "simplified homotopy initialization";
    case NlSection::ExtendedInitialization: return "extended initialization";
    case NlSection::Simulation: return "simulation";
  }
  return "";
}

}  // namespace

NlSystemTable::NlSystemTable(const Layout& L) : layout_(L) {
  const int N = L.N;
  auto add = [&](NlSection section, int tagNumber, NlKind kind, int unit, int part, int n, bool blockJacobian) {
    NlSystemInfo s{};
    // Indices start at 1 and equal the position plus one, which system() and storage() rely on and
    // which leaves 0 free to mean "none" in find().
    s.index = (int)systems_.size() + 1;
    s.section = section;
    s.tagNumber = tagNumber;
    s.kind = kind;
    s.unit = unit;
    s.part = part;
    s.n = n;
    s.blockJacobian = blockJacobian;
    snprintf(s.tag, sizeof s.tag, "Tag: %s.nonlinear[%d]", sectionWord(section), tagNumber);
    systems_.push_back(s);
  };
  const NlSection I = NlSection::Initialization;
  for (int c = 1; c <= N; ++c) add(I, c, NlKind::RadiatorStart, c, 0, 5, true);
  for (int c = N; c >= 1; --c) {
    // Up to this loop's end the tag number equals the index. The loop brings the count to 4N-1;
    // afterwards the simplified systems interleave and the two numberings part.
    add(I, (int)systems_.size() + 1, NlKind::SplitterStart, c, 0, 1, true);
    if (c < N) add(I, (int)systems_.size() + 1, NlKind::SplitterStart, c + 1, 1, 1, true);
    add(I, (int)systems_.size() + 1, NlKind::CircuitPressureStart, c, 0, 8, true);
  }
  for (int z = 1; z <= N; ++z) {
    const int n = z == 1 ? 16 : 14;
    add(NlSection::SimplifiedInitialization, z, NlKind::ZoneStartSimplified, z, 0, n, false);
    // Continues the initialization tags at 4N. For N = 2, zone 1 has tag 8 but index 9, because
    // its simplified system took index 8.
    add(I, 4 * N - 1 + z, NlKind::ZoneStart, z, 0, n, false);
  }
  add(I, 5 * N, NlKind::LastSplitterStart, 1, 1, 1, true);
  const std::vector<int> visit = exteriorVisitOrder(L);
  // The tag follows the visiting position, not the surface number: for N = 1, tag 1 belongs to
  // surface 7.
  for (int m = 1; m <= (int)visit.size(); ++m)
    add(NlSection::ExtendedInitialization, m, NlKind::SurfaceStart, visit[m - 1], 0, 1, true);
  const NlSection S = NlSection::Simulation;
  for (int c = N; c >= 1; --c)
    add(S, 3 * (N - c) + 2, NlKind::CircuitPressure, c, 0, N == 1 ? 5 : (c == 1 ? 6 : 7), true);
  // The circuits used tags 2, 5, up to 3N-1, leaving gaps between them; the merged zone and
  // surface order continues from 3N.
  int tag = 3 * N;
  for (int e : derivativeLevelOrder(L)) {
    if (e < 0)
      add(S, tag++, NlKind::ZoneRadiation, -e, 0, -e == 1 ? 16 : 14, false);
    else
      add(S, tag++, NlKind::SurfaceLongWave, e, 0, 1, true);
  }
  // The previous loop ended with tag 9N+1, so 9N+2 stays unused.
  tag = 9 * N + 3;
  for (int i = 1; i <= 5 * N + 2; ++i) add(S, tag++, NlKind::SurfaceMoisture, i, 0, 1, true);
  for (int z = 1; z <= N; ++z) {
    for (int p = 1; p <= L.zoneInnerSurfaces(z); ++p) add(S, tag++, NlKind::ZonePortMoisture, z, p, 1, true);
    add(S, tag++, NlKind::Comfort, z, 0, 1, true);
  }

  // Storage: reals and ints of every system, then the simplified linear
  // systems and the instance-wide words, at the end of the scratch areas.
  int reals = 0, ints = 0;
  storage_.resize(systems_.size());
  for (size_t i = 0; i < systems_.size(); ++i) {
    const NlSystemInfo& s = systems_[i];
    NlStorage& st = storage_[i];
    const int n = s.n;
    // Offsets count from zero here and are shifted once the totals are known. A one-variable
    // system has x, residual and Jacobian at +0, +1, +2, 28 work reals from +3, the copies at +31
    // and +32, and extra at +33.
    st.x = reals;
    st.residual = st.x + n;
    st.jacobian = st.residual + n;
    st.work = st.jacobian + n * n;  // a differenced Jacobian is kept there too
    // One of n and n+15 is even, so the division is exact: n = 16 gives 268.
    st.workLength = n * (n + 15) / 2 + 20;
    st.copyX = st.work + st.workLength;
    st.copyResidual = st.copyX + n;
    st.extra = st.copyResidual + n;
    st.inputCapacity = isInitializationSection(s.section) ? 0 : nlInputCapacity(s.kind);
    // Initialization sections need one extra real per variable, simulation systems two per
    // recordable input.
    reals = st.extra + (isInitializationSection(s.section) ? n : 2 * st.inputCapacity);
    st.state = ints;
    st.ints = st.state + 20 + n;
    ints = st.ints + kNlInts;
  }
  linear_.resize(N);
  for (int c = 0; c < N; ++c) {
    NlLinearStorage& l = linear_[c];
    l.A = reals;
    l.b = l.A + 64;
    l.work = l.b + 8;
    // Each circuit takes 184 reals: 64 for the 8x8 matrix, 8 for the right-hand side and 112 of
    // work.
    reals = l.work + 64 + 48;
    l.iwork = ints;
    l.ints = l.iwork + 17;
    ints = l.ints + 4;
  }
  const int wordsStart = ints;
  // Three single words, three counters per system and one closing flag; the word accessors in the
  // header repeat this layout and must change with it.
  ints += 3 + 3 * count() + 1;
  // The reals end below the loop's flags, which close their area; the ints
  // close the integer area, which grows when they outnumber its slots.
  realBase_ = L.loopFlagScratch() - reals;
  // If the layout's area is too small, intBase_ becomes 0 and intEnd_ exceeds nScratchInt(), so
  // the instance must allocate by intEnd().
  intEnd_ = ints > L.nScratchInt() ? ints : L.nScratchInt();
  intBase_ = intEnd_ - ints;
  realEnd_ = L.loopFlagScratch();
  for (NlStorage& st : storage_) {
    // Only offsets move; workLength and inputCapacity are sizes and stay as they are. A new offset
    // field must be added here too.
    st.x += realBase_;
    st.residual += realBase_;
    st.jacobian += realBase_;
    st.work += realBase_;
    st.copyX += realBase_;
    st.copyResidual += realBase_;
    st.extra += realBase_;
    st.state += intBase_;
    st.ints += intBase_;
  }
  for (NlLinearStorage& l : linear_) {
    l.A += realBase_;
    l.b += realBase_;
    l.work += realBase_;
    l.iwork += intBase_;
    l.ints += intBase_;
  }
  words_ = intBase_ + wordsStart;
  // (kind, unit, part) -> the first system of that key
  for (const NlSystemInfo& s : systems_) {
    if (s.unit < 0 || s.part < 0) continue;  // found by the scan in find()
    // Dimensions are the largest value plus one, so units index directly and the row for unit 0
    // stays empty.
    if (s.unit + 1 > units_) units_ = s.unit + 1;
    if (s.part + 1 > parts_) parts_ = s.part + 1;
    if ((int)s.kind + 1 > kinds_) kinds_ = (int)s.kind + 1;
  }
  lookup_.assign((size_t)kinds_ * units_ * parts_, 0);
  for (const NlSystemInfo& s : systems_) {
    if (s.unit < 0 || s.part < 0) continue;
    int& slot = lookup_[((size_t)s.kind * units_ + s.unit) * parts_ + s.part];
    // The lowest index wins for a repeated key, the same answer the scan in find() gives.
    if (slot == 0) slot = s.index;
  }
}

// Keys inside the table's bounds are answered by one lookup, 0 included; others fall through to
// the scan.
int NlSystemTable::find(NlKind kind, int unit, int part) const {
  if ((int)kind >= 0 && (int)kind < kinds_ && unit >= 0 && unit < units_ && part >= 0 && part < parts_)
    return lookup_[((size_t)kind * units_ + unit) * parts_ + part];
  for (const NlSystemInfo& s : systems_)
    if (s.kind == kind && s.unit == unit && s.part == part) return s.index;
  return 0;
}

// Only layout.N selects the table, so everything else the constructor reads from a layout must
// follow from N. The tables are static, so callers may keep the reference.
const NlSystemTable& nlSystems(const Layout& layout) {
  static Once once[11];
  static std::unique_ptr<const NlSystemTable> tables[11];
  const int N = layout.N >= 1 && layout.N <= 10 ? layout.N : 0;
  callOnce(once[N], [&] { tables[N].reset(new NlSystemTable(layout)); });
  return *tables[N];
}

}  // namespace korvel
