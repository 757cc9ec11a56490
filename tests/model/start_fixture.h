// The start-value table of one floor count, recorded element by element.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "layout.h"
#include "start/start_table.h"

namespace qtest {

constexpr int kFloorCounts[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

struct RecordedTable {
  explicit RecordedTable(int floors);

  korvel::Layout L;
  // values and store counts per array, indexed by StartArray
  std::vector<double> values[7];
  std::vector<int> stores[7];
  std::vector<const char*> texts;
  std::vector<int> textStores;
  int outOfRange = 0;

  const std::vector<double>& X() const { return values[int(korvel::StartArray::X)]; }
  const std::vector<double>& F() const { return values[int(korvel::StartArray::F)]; }
  const std::vector<double>& DP() const { return values[int(korvel::StartArray::DP)]; }
  const std::vector<double>& U() const { return values[int(korvel::StartArray::U)]; }
  const std::vector<double>& Y() const { return values[int(korvel::StartArray::Y)]; }
  const std::vector<double>& W() const { return values[int(korvel::StartArray::W)]; }
  const std::vector<double>& nominal() const { return values[int(korvel::StartArray::Nominal)]; }
};

// Recorded once per floor count.
const RecordedTable& table(int floors);

// Number of elements of v[begin .. end) equal to value.
int countValue(const std::vector<double>& v, double value, int begin = 0, int end = -1);
// All values of v[begin .. end) with their counts.
std::map<double, int> valueCounts(const std::vector<double>& v, int begin, int end);

}  // namespace qtest
