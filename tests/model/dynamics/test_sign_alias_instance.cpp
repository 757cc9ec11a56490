// The sign aliases at the end of the derivative level on one instance of a
// building model: every target is the negated source bit for bit, whatever
// it held before, and nothing else changes; the level guard and the error
// word keep the targets.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/sign_aliases.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

using namespace korvel;

const Layout L(QTEST_FLOORS);

struct Instance {
  InstanceData* did = nullptr;
  std::vector<double> X, F, U, DP, Y, W, QZ, nominal;
  std::vector<const char*> texts;
  std::vector<char*> cuser;
  double duser[6] = {};
  int iuser[16] = {};
  int validLevel = -1;
  double time = 0.0;
  int demand = DemandDerivatives;
  int ierr = 0;
  StackData sd{};

  Instance()
      : X(L.nx()), F(L.nx()), U(L.nu()), DP(L.np()), Y(L.ny()), W(L.nw()), QZ(2 * L.nrel()), nominal(L.nx()),
        texts(L.nsp()), cuser(L.nsp()) {
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    strncpy(did->resources, QTEST_RESOURCES, sizeof did->resources - 1);
    int err = 0;
    declareNew2_(X.data(), F.data(), DP.data(), U.data(), Y.data(), W.data(), nominal.data(), texts.data(), &err, 0,
                 nullptr);
    for (int i = 0; i < L.nsp(); ++i) cuser[i] = const_cast<char*>(texts[i]);
    InitializeQuillrunStruct(duser, iuser);
    did->duser = duser;
    did->iuser = iuser;
    setBasicStruct(duser, iuser, did);
  }
  ~Instance() {
    QINPropagateDidToThread(did);
    delayBuffersCloseNew(did);
    qinForgetBasicStruct(duser, iuser);
    QINPropagateDidToThread(nullptr);
    free(did);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int call(int idemand) {
    int d = idemand;
    int e = 0;
    dsblock_did(&d, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(), Y.data(),
                W.data(), QZ.data(), duser, iuser, cuser.data(), did, &e);
    return e;
  }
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
