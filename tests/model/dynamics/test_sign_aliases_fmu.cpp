// The sign aliases through the FMI layer (ten, three and one floors): the
// list is built from the documented record layouts and their bases in N
// (documented_aliases.h), and after co-simulation every target read back is
// its negated source, bit for bit.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <set>
#include <vector>

#include "documented_aliases.h"
#include "fmu_host.h"
#include "identity.h"

namespace {

using qtest::documentedAliases;
using qtest::Pair;
using qtest::vr;

uint64_t bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

// The list as typed: 90N + 18 pairs for ten floors (five fewer where the top
// circuit's port flows are not documented), no index twice.
TEST(SignAliasesFmu, DocumentedListIsComplete) {
  for (int N : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    SCOPED_TRACE(N);
    const std::vector<Pair> l = documentedAliases(N);
    EXPECT_EQ(static_cast<int>(l.size()), 90 * N + 18 - (N == 10 ? 0 : 5));
    std::set<int> seen;
    for (const Pair& p : l) {
      EXPECT_TRUE(seen.insert(p.target).second) << p.target;
      EXPECT_TRUE(seen.insert(p.source).second) << p.source;
    }
  }
}

TEST(SignAliasesFmu, EveryTargetIsItsNegatedSource) {
  for (int N : {10, 3, 1}) {
    SCOPED_TRACE(N);
    qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(N)));
    ASSERT_TRUE(lib.ok()) << lib.error();
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(N);
    qtest::FmuInstance inst(lib, o);
    ASSERT_TRUE(inst.ok());
    ASSERT_EQ(inst.initialize(0.0, 86400.0), fmi2OK) << inst.logText();
    const std::vector<Pair> list = documentedAliases(N);
    std::vector<fmi2ValueReference> refs;
    for (const Pair& p : list) {
      refs.push_back(vr(qtest::kAuxiliary, p.target, 2));
      refs.push_back(vr(qtest::kAuxiliary, p.source, 2));
    }
    // the start point, then after steps of one, one and four hours
    double t = 0.0;
    for (double h : {0.0, 3600.0, 3600.0, 14400.0}) {
      if (h > 0.0) ASSERT_EQ(inst.doStep(t, h), fmi2OK) << inst.logText();
      t += h;
      SCOPED_TRACE(t);
      std::vector<double> v;
      ASSERT_EQ(inst.getReal(refs, v), fmi2OK);
      for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(bits(v[2 * i]), bits(v[2 * i + 1]) ^ 0x8000000000000000ull)
            << "W[" << list[i].target << "] = " << v[2 * i] << ", W[" << list[i].source << "] = " << v[2 * i + 1];
    }
    EXPECT_EQ(inst.terminate(), fmi2OK);
  }
}

}  // namespace
