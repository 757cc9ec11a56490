// The sign aliases at the end of the derivative level on one instance of a
// building model: every target is the negated source bit for bit, whatever
// it held before, and nothing else changes; the level guard and the error
// word keep the targets.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../model_instance.h"
#include "capture_logger.h"
#include "dynamics/sign_aliases.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

using namespace korvel;

const Layout L(QTEST_FLOORS);

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
};

uint64_t bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

TEST(SignAliasInstance, PoisonedTargetsAreOverwrittenAndNothingElseMoves) {
  Instance a, b;
  ASSERT_EQ(a.call(DemandInitial), 0) << qtest::sinkText();
  ASSERT_EQ(b.call(DemandInitial), 0) << qtest::sinkText();
  const SignAliasList& list = signAliases(L);
  uint64_t payload = 0x7ff80000000012abull;
  double nan;
  memcpy(&nan, &payload, sizeof nan);
  for (const SignAlias& p : list.pairs) a.W[p.target] = nan;
  ASSERT_EQ(a.call(DemandCrossings), 0) << qtest::sinkText();
  ASSERT_EQ(b.call(DemandCrossings), 0) << qtest::sinkText();
  std::vector<bool> target(L.nw());
  for (const SignAlias& p : list.pairs) {
    target[p.target] = true;
    EXPECT_EQ(bits(a.W[p.target]), bits(a.W[p.source]) ^ 0x8000000000000000ull) << p.target;
  }
  for (int i = 0; i < L.nw(); ++i) {
    if (!target[i]) {
      EXPECT_EQ(bits(a.W[i]), bits(b.W[i])) << i;
    }
  }
  for (int i = 0; i < L.nx(); ++i) EXPECT_EQ(bits(a.F[i]), bits(b.F[i])) << i;

  // a valid level outside an event runs nothing: the poison stays
  for (const SignAlias& p : list.pairs) a.W[p.target] = nan;
  a.did->eventFlag = 0;
  ASSERT_EQ(a.call(DemandOutputs), 0) << qtest::sinkText();
  for (const SignAlias& p : list.pairs) EXPECT_EQ(bits(a.W[p.target]), payload) << p.target;
}

}  // namespace
