// The audit: every row of the ten-, three- and one-floor row sets recomputed
// from values read by value reference.  One instance per floor count is
// co-simulated from 08:00 to 12:30 of a sunny winter day (23 January); all
// values of a row set come from one evaluation.  The ten-floor instance is
// then read once more with the circulation flow reversed, so that the
// upstream choices take their other branch.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audit.h"
#include "fmu_host.h"
#include "identity.h"

namespace {

using audit::Arr;
using audit::Ref;

const double kStart = 536 * 3600.0;  // 23 January, 08:00
const double kStep = 900.0;
const int kSteps = 18;  // to 12:30
const double kEnd = kStart + kSteps * kStep;
const int kPumpFlowState = 431;  // ten floors

enum Scenario { kMorning, kReversed };
const char* scenarioName(Scenario s) { return s == kMorning ? "morning" : "reversed"; }

using Key = std::pair<int, int>;  // array, index
Key key(const Ref& r) { return {(int)r.arr, r.index}; }

fmi2ValueReference valueReference(const Ref& r) {
  switch (r.arr) {
    case Arr::W:
      return qtest::vr(qtest::kAuxiliary, r.index, 2);
    case Arr::X:
      return qtest::vr(qtest::kState, r.index, 2);
    case Arr::F:
      return qtest::vr(qtest::kDerivative, r.index, 2);
    case Arr::DP:
      return qtest::vr(qtest::kParameter, r.index, 2);
    case Arr::U:
      return qtest::vr(qtest::kInput, r.index, 2);
    default:
      return 0;
  }
}

struct Readout {
  std::string error;
  std::map<Key, double> values;
};

bool readAll(qtest::FmuInstance& inst, const audit::Rows& rows, Readout& out) {
  std::vector<Ref> refs;
  for (const auto& row : rows) {
    std::vector<Ref> all = row.in;
    all.push_back(row.out);
    for (const Ref& r : all)
      if (r.arr != Arr::Const && r.arr != Arr::Time && !out.values.count(key(r))) {
        out.values[key(r)] = 0.0;
        refs.push_back(r);
      }
  }
  std::vector<fmi2ValueReference> vrs;
  for (const Ref& r : refs) vrs.push_back(valueReference(r));
  std::vector<double> v;
  if (inst.getReal(vrs, v) != fmi2OK) {
    out.error = "reading failed: " + inst.logText();
    return false;
  }
  for (size_t i = 0; i < refs.size(); ++i) out.values[key(refs[i])] = v[i];
  return true;
}

// Co-simulates the floor count's instance once and reads every scenario.
const Readout& readout(int floors, Scenario scenario) {
  static std::map<std::pair<int, int>, Readout> cache;
  auto it = cache.find({floors, scenario});
  if (it != cache.end()) return it->second;
  Readout& morning = cache[{floors, kMorning}];
  Readout& reversed = cache[{floors, kReversed}];
  const audit::Rows rows = audit::allRows(floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  if (!lib.ok()) {
    morning.error = reversed.error = lib.error();
    return cache[{floors, scenario}];
  }
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(floors);
  o.loggingOn = true;
  qtest::FmuInstance inst(lib, o);
  bool ok = inst.initialize(kStart) == fmi2OK;
  for (int s = 0; ok && s < kSteps; ++s) ok = inst.doStep(kStart + s * kStep, kStep) == fmi2OK;
  if (!ok) {
    morning.error = reversed.error = "co-simulation failed: " + inst.logText();
    return cache[{floors, scenario}];
  }
  if (readAll(inst, rows, morning) && floors == 10) {
    const fmi2ValueReference flow = qtest::vr(qtest::kState, kPumpFlowState);
    if (inst.setReal(flow, -inst.getReal(flow)) == fmi2OK)
      readAll(inst, rows, reversed);
    else
      reversed.error = "setting the flow failed: " + inst.logText();
  }
  return cache[{floors, scenario}];
}

double value(const Readout& r, const Ref& ref) {
  if (ref.arr == Arr::Const) return ref.value;
  if (ref.arr == Arr::Time) return kEnd;
  return r.values.at(key(ref));
}

std::string where(const Ref& r) {
  static const char* names[] = {"W", "X", "F", "DP", "U"};
  return std::string(names[(int)r.arr]) + "[" + std::to_string(r.index) + "]";
}

// Checks every row of the floor count against one scenario's readout and
// prints how many rows of each unit were checked.
void check(int floors, Scenario scenario) {
  SCOPED_TRACE(scenarioName(scenario));
  const Readout& r = readout(floors, scenario);
  ASSERT_TRUE(r.error.empty()) << r.error;
  if (floors == 10) {
    // the sun shines, and the loop flows the way the scenario wants it
    EXPECT_GT(value(r, audit::W(35573)), 10.0) << "direct horizontal irradiance";
    const double sign = scenario == kMorning ? 1.0 : -1.0;
    EXPECT_GT(sign * value(r, audit::X(kPumpFlowState)), 0.0);
    for (int m : {33467, 34957, 35142}) EXPECT_GT(sign * value(r, audit::W(m)), 0.0) << "radiator flow W[" << m << "]";
  }
  std::map<std::string, std::pair<int, int>> counts;  // unit: rows, failures
  for (const auto& row : audit::allRows(floors)) {
    std::vector<double> in;
    for (const Ref& ref : row.in) in.push_back(value(r, ref));
    const double got = value(r, row.out);
    const audit::Expected e = audit::recompute(row.kind, in);
    bool good;
    if (row.kind == audit::Kind::Negation)
      good = memcmp(&got, &e.value, sizeof got) == 0;  // the sign bit flipped, nothing else
    else
      good = fabs(got - e.value) <= audit::tolerance(e);
    auto& n = counts[row.unit];
    ++n.first;
    if (good) continue;
    ++n.second;
    ADD_FAILURE() << row.unit << ", " << row.label << ": " << where(row.out) << " = " << got << ", expected " << e.value
                  << " (difference " << got - e.value << ")";
  }
  for (const auto& [unit, n] : counts)
    printf("  %s, %s: %d rows, %d failing\n", scenarioName(scenario), unit.c_str(), n.first, n.second);
  EXPECT_FALSE(counts.empty());
}

TEST(ModelAudit, TenFloors) {
  check(10, kMorning);
  check(10, kReversed);
}

TEST(ModelAudit, ThreeFloors) { check(3, kMorning); }

TEST(ModelAudit, OneFloor) { check(1, kMorning); }

}  // namespace
