/*
 * Runs korvel::writeStartTable against a sink and keeps, for one floor count, the last value
 * written to an element and how often it was stored. The constructor sizes every vector from the
 * layout before the table is written, because the sink drops an index beyond them and only counts
 * it. table() then hands out one shared recording per floor count.
 */
#include "start_fixture.h"

#include <memory>

namespace qtest {

namespace {

int arraySize(const korvel::Layout& L, korvel::StartArray a) {
  switch (a) {
    case korvel::StartArray::X:
    case korvel::StartArray::F:
    case korvel::StartArray::Nominal: return L.nx();
    case korvel::StartArray::DP: return L.np();
    case korvel::StartArray::U: return L.nu();
    case korvel::StartArray::Y: return L.ny();
    case korvel::StartArray::W: return L.nw();
  }
  return 0;
}

class RecordingSink final : public korvel::StartSink {
 public:
  explicit RecordingSink(RecordedTable& t) : t_(t) {}
  void real(korvel::StartArray array, int index, double value) override {
    const int a = int(array);
    if (index < 0 || index >= int(t_.values[a].size())) {
      ++t_.outOfRange;
      return;
    }
    t_.values[a][index] = value;
    ++t_.stores[a][index];
  }
  void text(int index, const char* value) override {
    if (index < 0 || index >= int(t_.texts.size())) {
      ++t_.outOfRange;
      return;
    }
    t_.texts[index] = value;
    ++t_.textStores[index];
  }

 private:
  RecordedTable& t_;
};

}  // namespace

RecordedTable::RecordedTable(int floors) : L(floors) {
  for (int a = 0; a < 7; ++a) {
    const int n = arraySize(L, korvel::StartArray(a));
    // An element that no store reaches keeps -12345.0 and a count of 0, while a repeated store
    // shows as a count above 1.
    values[a].assign(n, -12345.0);
    stores[a].assign(n, 0);
  }
  texts.assign(L.nsp(), nullptr);
  textStores.assign(L.nsp(), 0);
  RecordingSink sink(*this);
  korvel::writeStartTable(L, sink);
}

const RecordedTable& table(int floors) {
  static std::map<int, std::unique_ptr<RecordedTable>> cache;
  auto& slot = cache[floors];
  // operator[] inserts a null pointer for a new floor count, so the table is built on the first
  // request only.
  if (!slot) slot.reset(new RecordedTable(floors));
  return *slot;
}

int countValue(const std::vector<double>& v, double value, int begin, int end) {
  if (end < 0) end = int(v.size());
  int n = 0;
  for (int i = begin; i < end; ++i)
    if (v[i] == value) ++n;
  return n;
}

std::map<double, int> valueCounts(const std::vector<double>& v, int begin, int end) {
  std::map<double, int> m;
  for (int i = begin; i < end; ++i) ++m[v[i]];
  return m;
}

}  // namespace qtest
