// The audit: every row of the row sets of the nine builds recomputed from
// values read by value reference.  One instance per floor count is
// initialized at 08:00 of a sunny winter day (23 January), read there (start
// point rows) and co-simulated to 12:30, where the derivative-level rows are
// read in one call and the accepted-point rows in the next.  The ten-floor
// instance is then read once more with the circulation flow reversed, so that
// the upstream choices take their other branch.
//
// Statistics counts, which the equations bound rather than give, must be
// whole numbers within their bounds.
//
// Tolerance: relative 1e-9 of the recomputed value, or 1e-15 of the largest
// term its equation adds up, or 1e-13 absolute, whichever is largest (for the
// unknown of a nonlinear system at least the solver's tolerance); negations
// are compared bit for bit.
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

enum Scenario { kStartPoint, kMorning, kAccepted, kReversed };
const char* scenarioName(Scenario s) {
  static const char* names[] = {"start point", "morning", "accepted point", "reversed"};
  return names[s];
}
audit::Moment moment(Scenario s) {
  return s == kStartPoint ? audit::Moment::StartPoint
         : s == kAccepted ? audit::Moment::Accepted
                          : audit::Moment::Derivatives;
}
// the evaluation level of the reads: none forced at the start point
int level(Scenario s) { return s == kStartPoint ? 0 : s == kAccepted ? 3 : 2; }

using Key = std::pair<int, int>;  // array, index
Key key(const Ref& r) { return {(int)r.arr, r.index}; }

fmi2ValueReference valueReference(const Ref& r, int level) {
  switch (r.arr) {
    case Arr::W:
      return qtest::vr(qtest::kAuxiliary, r.index, level);
    case Arr::X:
      return qtest::vr(qtest::kState, r.index, level);
    case Arr::F:
      return qtest::vr(qtest::kDerivative, r.index, level);
    case Arr::DP:
      return qtest::vr(qtest::kParameter, r.index, level);
    case Arr::U:
      return qtest::vr(qtest::kInput, r.index, level);
    default:
      return 0;
  }
}

struct Readout {
  std::string error;
  std::map<Key, double> values;
};

// Reads every value of the scenario's rows in one call.
bool readAll(qtest::FmuInstance& inst, const audit::Rows& rows, Scenario scenario, Readout& out) {
  std::vector<Ref> refs;
  for (const auto& row : rows) {
    if (row.moment != moment(scenario)) continue;
    std::vector<Ref> all = row.in;
    all.push_back(row.out);
    for (const Ref& r : all)
      if (r.arr != Arr::Const && r.arr != Arr::Time && !out.values.count(key(r))) {
        out.values[key(r)] = 0.0;
        refs.push_back(r);
      }
  }
  std::vector<fmi2ValueReference> vrs;
  for (const Ref& r : refs) vrs.push_back(valueReference(r, level(scenario)));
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
  auto fail = [&](const std::string& why) -> const Readout& {
    for (Scenario s : {kStartPoint, kMorning, kAccepted, kReversed})
      if (cache[{floors, s}].error.empty()) cache[{floors, s}].error = why;
    return cache[{floors, scenario}];
  };
  for (Scenario s : {kStartPoint, kMorning, kAccepted, kReversed}) cache[{floors, s}];
  const audit::Rows rows = audit::allRows(floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  if (!lib.ok()) return fail(lib.error());
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(floors);
  o.loggingOn = true;
  qtest::FmuInstance inst(lib, o);
  if (inst.initialize(kStart) != fmi2OK) return fail("initialization failed: " + inst.logText());
  if (!readAll(inst, rows, kStartPoint, cache[{floors, kStartPoint}])) return fail("start point not read");
  for (int s = 0; s < kSteps; ++s)
    if (inst.doStep(kStart + s * kStep, kStep) != fmi2OK) return fail("co-simulation failed: " + inst.logText());
  if (!readAll(inst, rows, kMorning, cache[{floors, kMorning}])) return fail("morning not read");
  if (!readAll(inst, rows, kAccepted, cache[{floors, kAccepted}])) return fail("accepted point not read");
  if (floors == 10) {
    const fmi2ValueReference flow = qtest::vr(qtest::kState, kPumpFlowState);
    if (inst.setReal(flow, -inst.getReal(flow)) != fmi2OK) return fail("setting the flow failed: " + inst.logText());
    readAll(inst, rows, kReversed, cache[{floors, kReversed}]);
  }
  return cache[{floors, scenario}];
}

double value(const Readout& r, Scenario scenario, const Ref& ref) {
  if (ref.arr == Arr::Const) return ref.value;
  if (ref.arr == Arr::Time) return scenario == kStartPoint ? kStart : kEnd;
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
  auto value = [&](const Ref& ref) { return ::value(r, scenario, ref); };
  if (floors == 10 && moment(scenario) == audit::Moment::Derivatives) {
    // the sun shines, and the loop flows the way the scenario wants it
    EXPECT_GT(value(audit::W(35573)), 10.0) << "direct horizontal irradiance";
    const double sign = scenario == kMorning ? 1.0 : -1.0;
    EXPECT_GT(sign * value(audit::X(kPumpFlowState)), 0.0);
    for (int m : {33467, 34957, 35142}) EXPECT_GT(sign * value(audit::W(m)), 0.0) << "radiator flow W[" << m << "]";
  }
  std::map<std::string, std::pair<int, int>> counts;  // unit: rows, failures
  for (const auto& row : audit::allRows(floors)) {
    if (row.moment != moment(scenario)) continue;
    std::vector<double> in;
    for (const Ref& ref : row.in) in.push_back(value(ref));
    const double got = value(row.out);
    const audit::Expected e = audit::recompute(row.kind, in);
    bool good;
    if (row.kind == audit::Kind::Negation)
      good = memcmp(&got, &e.value, sizeof got) == 0;  // the sign bit flipped, nothing else
    else if (e.bounds)
      good = floor(got) == got && got >= e.low && got <= e.high;
    else
      good = fabs(got - e.value) <= audit::tolerance(e);
    auto& n = counts[row.unit];
    ++n.first;
    if (good) continue;
    ++n.second;
    if (e.bounds)
      ADD_FAILURE() << row.unit << ", " << row.label << ": " << where(row.out) << " = " << got
                    << ", expected a whole number in [" << e.low << ", " << e.high << "]";
    else
      ADD_FAILURE() << row.unit << ", " << row.label << ": " << where(row.out) << " = " << got << ", expected "
                    << e.value << " (difference " << got - e.value << ")";
  }
  for (const auto& [unit, n] : counts)
    printf("  %s, %s: %d rows, %d failing\n", scenarioName(scenario), unit.c_str(), n.first, n.second);
  if (scenario == kMorning) EXPECT_FALSE(counts.empty());
}

void checkAll(int floors) {
  for (Scenario s : {kStartPoint, kMorning, kAccepted, kReversed})
    if (s != kReversed || floors == 10) check(floors, s);
}

class ModelAudit : public testing::TestWithParam<int> {};

TEST_P(ModelAudit, EveryRowHolds) { checkAll(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Builds, ModelAudit, testing::Values(10, 9, 8, 7, 6, 5, 4, 3, 1),
                         [](const testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Floors"; });

}  // namespace
