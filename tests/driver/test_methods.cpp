// The integration method table: automatic choice, work sizes, the option
// array, selection and release.
#include <gtest/gtest.h>
#include <string.h>

#include "driver_fixture.h"
#include "quillrun.h"

using dtest::block;

namespace {

// Each case gets a fresh block and state; aads11_ picks the method from the model type, the
// crossing count and the stiff flag and leaves its number in algorithm.
TEST(Methods, AutomaticChoiceByModel) {
  struct Case {
    const char* what;
    int modelType, higherIndexGroup, nz, stiff, expected;
  };
  // Measured against the plain ODE, which gets 1, one crossing gives 4, a method that locates
  // state events, and the stiff flag gives 3.
  const Case cases[] = {
      {"DAE without crossings", 1, 0, 0, 0, 8},
      {"ODE with a crossing", 0, 0, 1, 0, 4},
      {"plain ODE", 0, 0, 0, 0, 1},
      {"stiff ODE", 0, 0, 0, 1, 3},
      {"higher-index DAE", 2, 0, 0, 0, 9},
      {"model type 3", 3, 0, 0, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dtest::completeBlock(2, 0);
    block.info[0] = c.modelType;
    // The comma operator keeps both assignments under the if, so nz = 0 leaves the block as
    // completeBlock made it.
    if (c.nz) block.sig[3] = 1, block.dim[3] = c.nz;
    SimulatorState* s = dtest::create();
    ASSERT_NE(s, nullptr) << dtest::allMessages();
    // aads11_ is not handed the state, so s must be the entered one during the call. The checks
    // from here on are EXPECT, not ASSERT, so that a failure still reaches quillrunLeave and
    // destroy.
    SimulatorState* previous = quillrunEnter(s);
    int status = -1;
    aads11_(&c.stiff, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s->algorithm, c.expected);
    EXPECT_STREQ(s->methodName, IntegrationMethodTable[c.expected].name);
    quillrunLeave(previous);
    dtest::destroy(s);
  }
}

TEST(Methods, InlineIntegrationTakesEulerAndItsStep) {
  dtest::completeBlock(1, 0);
  SimulatorState* s = dtest::create();
  ASSERT_NE(s, nullptr);
  SimulatorState* previous = quillrunEnter(s);
  s->basicI[QIN_I_INLINE] = 1;
  s->basicD[QIN_D_INLINE_STEP] = 0.01;
  s->fixedStep = 0.2;
  int status = 0, stiff = 0;
  aads11_(&stiff, &status);
  EXPECT_EQ(s->algorithm, 11);
  EXPECT_EQ(s->fixedStep, 0.01);
  // A step of zero is no request: fixedStep keeps the 0.01 that the first call put in place of
  // 0.2.
  s->basicD[QIN_D_INLINE_STEP] = 0.0;
  aads11_(&stiff, &status);
  EXPECT_EQ(s->fixedStep, 0.01);
  quillrunLeave(previous);
  dtest::destroy(s);
}

TEST(Methods, WorkSizes) {
  dtest::completeBlock(100, 0);
  SimulatorState* s = dtest::create();
  ASSERT_NE(s, nullptr);
  SimulatorState* previous = quillrunEnter(s);
  DriverState* d = dsDriver();
  int status = -1;
  const int dassl = 8;
  aads18_(&dassl, nullptr, nullptr, &status, 0);
  s->ordmax = 0;
  aads13_(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d->lidum, 120);
  // With 100 states the dense Jacobian takes 100 * 100 = 10000 of these reals, so the sparse case
  // below is left with 940.
  EXPECT_EQ(d->ldum, 10940);
  EXPECT_EQ(s->blockLength[QR_BLOCK_METHOD_REAL], 10940);
  s->sparseSolver = (void*)d;  // any handle: a sparse Jacobian
  aads13_(&status);
  EXPECT_EQ(d->ldum, 940);
  // Reset before the cases below, which are sized without a sparse solver, and before destroy,
  // since d is not a real solver handle.
  s->sparseSolver = nullptr;
  struct Case {
    int method;
    int64_t lidum, ldum;
  };
  const Case cases[] = {{1, 50, 2230}, {5, 6, 1203}, {7, 113, 20603}, {11, 0, 100}, {14, 0, 700}, {15, 120, 11541}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    aads18_(&c.method, nullptr, nullptr, &status, 0);
    aads13_(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d->lidum, c.lidum);
    EXPECT_EQ(d->ldum, c.ldum);
  }
  // The second release finds nothing left and must still end with a null block and a zero length.
  aads19_();
  aads19_();
  EXPECT_EQ(s->block[QR_BLOCK_METHOD_REAL], nullptr);
  EXPECT_EQ(d->ldum, 0);
  quillrunLeave(previous);
  dtest::destroy(s);
}

TEST(Methods, DenseJacobianTooLarge) {
  dtest::completeBlock(1, 0);
  SimulatorState* s = dtest::create();
  ASSERT_NE(s, nullptr);
  SimulatorState* previous = quillrunEnter(s);
  DriverState* d = dsDriver();
  d->nxmax = 70000;  // 70000 * 70017 does not fit in 32 bits
  int status = 0;
  const int dassl = 8;
  aads18_(&dassl, nullptr, nullptr, &status, 0);
  // Emptied so that the text looked for below can come only from aads13_.
  dtest::messages.clear();
  aads13_(&status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(dtest::said("Cannot allocate memory for dense Jacobian of size 70000")) << dtest::allMessages();
  EXPECT_EQ(s->block[QR_BLOCK_METHOD_REAL], nullptr);
  d->nxmax = 1;
  quillrunLeave(previous);
  dtest::destroy(s);
}

TEST(Methods, OptionArrayAndSelection) {
  dtest::completeBlock(2, 0);
  SimulatorState* s = dtest::create();
  ASSERT_NE(s, nullptr);
  SimulatorState* previous = quillrunEnter(s);
  DriverState* d = dsDriver();
  int status = 0;
  const int mexx = 10, euler = 11, none = 0, sixteen = 16;
  aads18_(&mexx, nullptr, nullptr, &status, 0);
  // An order limit of 1 is raised to 2 for method 10, while Euler further down, with the same
  // ordmax, gets 1.
  s->ordmax = 1;
  aads14_(&status);
  EXPECT_EQ(d->cnt[kCntMaxord], 2);
  EXPECT_EQ(d->INFO[9], 1);
  EXPECT_EQ(d->INFO[2], 1);
  // the automatic grid: a return after every step unless the kernel's
  // event-without-restart flag is set
  for (int flag : {0, 1, 2}) {
    SCOPED_TRACE(flag);
    s->grid = 3;
    s->restartState = flag;
    aads14_(&status);
    EXPECT_EQ(d->INFO[3], flag == 0 ? 1 : 0);
    EXPECT_EQ(d->INFO[4], 1);
  }
  s->restartState = 0;
  aads18_(&euler, nullptr, nullptr, &status, 0);
  s->grid = 3;
  s->fixedStep = 0.05;
  aads14_(&status);
  EXPECT_EQ(s->grid, 1);
  EXPECT_EQ(d->par[kParHmax], 0.05);
  EXPECT_EQ(d->cnt[kCntMaxord], 1);
  // Number 0 without a name succeeds and keeps the current method; 16 is refused with status 2,
  // and 11 stays selected.
  aads18_(&none, nullptr, nullptr, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s->algorithm, 11);
  aads18_(&sixteen, nullptr, nullptr, &status, 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(s->algorithm, 11);
  char name[8];
  // Names are padded with blanks to 8 characters and have no terminating null, hence memcpy and
  // the separate length argument.
  memcpy(name, "DOP     ", 8);
  const int byName = 1, after = -1;
  aads18_(&none, name, &after, &status, 8);
  EXPECT_EQ(status, 2);  // DOPRI5 and DOPRI8 share the prefix
  memcpy(name, "DOPRI8  ", 8);
  aads18_(&none, name, &after, &status, 8);
  EXPECT_EQ(s->algorithm, 7);
  memcpy(name, "LSODA   ", 8);
  // The buffer is also an output here: LSODA selects method 4 and comes back completed to LSODAR.
  aads18_(&none, name, &byName, &status, 8);
  EXPECT_EQ(s->algorithm, 4);
  EXPECT_EQ(std::string(name, 8), "LSODAR  ");
  int ignored = 0;
  aads12_(&ignored, &status);
  EXPECT_EQ(std::string(s->methodDescription).substr(0, 20), "Multi-step solver fo");
  quillrunLeave(previous);
  dtest::destroy(s);
}

}  // namespace
