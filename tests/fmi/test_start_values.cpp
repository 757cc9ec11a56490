// Start values seen through the FMI layer on every building library: a
// reset after changes gives back every start value, and the state nominals
// an instance reports are all positive.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using qtest::vr;

const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

struct Snapshot {
  std::vector<double> reals;
  std::vector<std::string> strings;
};

std::vector<fmi2ValueReference> realRefs(const korvel::Layout& L) {
  std::vector<fmi2ValueReference> refs;
  auto add = [&](int category, int n) {
    for (int i = 0; i < n; ++i) refs.push_back(vr(category, i));
  };
  add(qtest::kParameter, L.np());
  add(qtest::kState, L.nx());
  add(qtest::kInput, L.nu());
  add(qtest::kAuxiliary, L.nw());
  refs.push_back(vr(qtest::kOutput, 1));  // Y[0] is the processor time
  return refs;
}

Snapshot read(qtest::FmuInstance& inst, const korvel::Layout& L) {
  Snapshot s;
  EXPECT_EQ(inst.getReal(realRefs(L), s.reals), fmi2OK) << inst.logText();
  for (int i = 0; i < L.nsp(); ++i) {
    std::string v;
    EXPECT_EQ(inst.getString(vr(qtest::kString, i), v), fmi2OK) << inst.logText();
    s.strings.push_back(v);
  }
  return s;
}

bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

class StartValues : public ::testing::TestWithParam<int> {};

TEST_P(StartValues, ResetRestoresEveryStartValue) {
  const int n = GetParam();
  const korvel::Layout L(n);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(n)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  qtest::InstanceOptions o;
  o.type = fmi2ModelExchange;
  o.guid = korvel::modelGuid(n);
  qtest::FmuInstance inst(lib, o);
  ASSERT_TRUE(inst.ok()) << inst.logText();

  // values are readable once initialization mode is entered
  ASSERT_EQ(inst.setupExperiment(0.0), fmi2OK);
  ASSERT_EQ(inst.enterInitializationMode(), fmi2OK);
  const Snapshot before = read(inst, L);
  ASSERT_EQ(before.reals.size(), realRefs(L).size());

  // change a spread of parameters, states, inputs and String parameters
  ASSERT_EQ(inst.reset(), fmi2OK) << inst.logText();
  // (the parameters of the zones, constructions, circuits and the plant keep
  // their values, so that their checks pass, the zone and exterior surface
  // systems have a solution and the changed values can be read)
  const int kept = L.zoneDp(1) < L.constructionsDp() ? L.zoneDp(1) : L.constructionsDp();
  auto isLimit = [&](int i) { return i >= kept && i < L.plantDp() + L.plantDpCount(); };
  for (int i = 0; i < L.np(); i += 7)
    if (!isLimit(i)) ASSERT_EQ(inst.setReal(vr(qtest::kParameter, i), -1234.5 - i), fmi2OK);
  for (int i = 0; i < L.nx(); i += 5) ASSERT_EQ(inst.setReal(vr(qtest::kState, i), 77.0 + i), fmi2OK);
  for (int i = 0; i < L.nu(); i += 3) ASSERT_EQ(inst.setReal(vr(qtest::kInput, i), 0.25), fmi2OK);
  for (int i = 0; i < L.nsp(); i += 4) ASSERT_EQ(inst.setString(vr(qtest::kString, i), "changed"), fmi2OK);
  ASSERT_EQ(inst.setupExperiment(0.0), fmi2OK);
  ASSERT_EQ(inst.enterInitializationMode(), fmi2OK);
  const Snapshot changed = read(inst, L);
  EXPECT_NE(changed.reals, before.reals);
  EXPECT_NE(changed.strings, before.strings);

  ASSERT_EQ(inst.reset(), fmi2OK) << inst.logText();
  ASSERT_EQ(inst.setupExperiment(0.0), fmi2OK);
  ASSERT_EQ(inst.enterInitializationMode(), fmi2OK);
  const Snapshot after = read(inst, L);
  ASSERT_EQ(after.reals.size(), before.reals.size());
  size_t differing = 0;
  for (size_t i = 0; i < before.reals.size(); ++i)
    if (!sameBits(before.reals[i], after.reals[i])) ++differing;
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(after.strings, before.strings);
}

TEST_P(StartValues, NominalsArePositive) {
  const int n = GetParam();
  const korvel::Layout L(n);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(n)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  qtest::InstanceOptions o;
  o.type = fmi2ModelExchange;
  o.guid = korvel::modelGuid(n);
  qtest::FmuInstance inst(lib, o);
  ASSERT_TRUE(inst.ok()) << inst.logText();
  std::vector<double> nominal(L.nx(), 0.0);
  ASSERT_EQ(lib.fmi2GetNominalsOfContinuousStates(inst.component(), nominal.data(), nominal.size()), fmi2OK)
      << inst.logText();
  int replaced = 0;
  for (double v : nominal) {
    EXPECT_GT(v, 0.0);
    if (v == 1.0) ++replaced;
  }
  EXPECT_GT(replaced, 0);
}

INSTANTIATE_TEST_SUITE_P(AllFloorCounts, StartValues, ::testing::ValuesIn(kFloors));

}  // namespace
