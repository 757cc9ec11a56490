// The DSblock definition dialogue: the checks of request 2, the kernel's own
// declarations, the declaration services and their completeness checks, and
// the default grid.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "quillrun.h"

using dtest::block;

namespace {

// edit is a plain function pointer, so its lambdas capture nothing and work on the global block.
struct RequestTwoCase {
  const char* what;
  void (*edit)();
  const char* expected;  // part of the message; null: the definition succeeds
};

// Each case starts from a fresh valid block with 2 states and 1 parameter and then changes it.
// Messages count from 1 and the arrays from 0, so info[1] is reported as INFO(2).
TEST(Definition, RequestTwoChecks) {
  const RequestTwoCase cases[] = {
      {"model type 4", [] { block.info[0] = 4; }, "Argument INFO(1) (= 4) has to be"},
      {"model type 3 passes", [] { block.info[0] = 3; }, nullptr},
      {"step events 2", [] { block.info[1] = 2; }, "Argument INFO(2) (= 2) has to be 0 or 1."},
      {"Jacobian non-zeros 5000 pass", [] { block.info[2] = 5000; }, nullptr},
      {"Jacobian non-zeros -1", [] { block.info[2] = -1; }, "Argument INFO(3) (= -1) has to be 0 or 1."},
      {"negative SIG(7)", [] { block.sig[6] = -2; }, "Argument SIG(7) = -2."},
      {"negative DIM(17)", [] { block.dim[16] = -1; }, "Argument DIM(17) = -1."},
      {"higher-index sizes", [] { block.info[0] = 2, block.dim[12] = 1; }, "Arguments DIM(1) (=2), DIM(12) (=2)"},
  };
  for (const RequestTwoCase& c : cases) {
    SCOPED_TRACE(c.what);
    dtest::completeBlock(2, 1);
    c.edit();
    SimulatorState* s = dtest::create();
    if (c.expected) {
      EXPECT_EQ(s, nullptr);
      EXPECT_TRUE(dtest::said(c.expected)) << dtest::allMessages();
      EXPECT_TRUE(dtest::said("Error in DSblock dsblock") || dtest::said(" Error in DSblock dsblock"));
      // A rejected answer to request 2 ends the dialogue: request 3 is not made. The passing cases
      // get as far as request 4, once.
      EXPECT_EQ(block.requests[3], 0);
    } else {
      ASSERT_NE(s, nullptr) << dtest::allMessages();
      EXPECT_EQ(block.requests[4], 1);
    }
    // In the rejected cases s is null here, so destroy is also called with null.
    dtest::destroy(s);
  }
}

TEST(Definition, CompletenessParametersBeforeSignals) {
  // parameters announced and none declared: 1042, the signal check does not run
  dtest::completeBlock(3, 2);
  block.declare = nullptr;
  EXPECT_EQ(dtest::create(), nullptr);
  EXPECT_TRUE(dtest::said("number of defined parameters          : 0,\n number of required parameters (SIG(6)): 2)"))
      << dtest::allMessages();
  EXPECT_FALSE(dtest::said("Not enough X-signals"));
  // no parameters: the states are missing
  dtest::completeBlock(3, 0);
  // With no parameters required, none declared counts as complete, and the signal check that was
  // held back above is reached.
  block.declare = nullptr;
  EXPECT_EQ(dtest::create(), nullptr);
  EXPECT_TRUE(
      dtest::said("Not enough X-signals defined\n(number of defined signals : 0,\n number of required "
                  "signals: 3)"))
      << dtest::allMessages();
}

// The cases hold std::function because two of them capture the dimension arrays by reference;
// those arrays must live until create has run the declarations.
TEST(Definition, DeclarationFailures) {
  struct Case {
    const char* what;
    std::function<void()> declare;
    const char* expected;
  };
  const int zeroDims[2] = {2, 0};
  // Each of the seven sizes is valid by itself, so only the number of dimensions can cause the
  // rejection.
  const int sevenDims[7] = {1, 1, 1, 1, 1, 1, 1};
  const Case cases[] = {
      {"NDIM 7",
       [&] {
         int n = 7;
         blo3tz_("zz", "", &n, sevenDims, 2, 0);
       },
       "Argument NDIM (= 7) of Z-signal zz"},
      {"zero dimension",
       [&] {
         int n = 2;
         blo3tz_("zz", "", &n, zeroDims, 2, 0);
       },
       "Argument DIM(2) = 0 of Z-signal zz is wrong."},
      {"position 3 of three states", [] { blo4sx_("x4", "", 3); }, "Definition of X-signal x4 is rejected"},
      {"too many alias elements",
       [] {
         // The category has room for one element: a1 fills it and a2 is the one refused, which is
         // why the message names a2 and a count of 1.
         int kind = 1, index = 1, sign = 1;
         blo3sa_("a1", "", &kind, &index, &sign, 2, 0);
         blo3sa_("a2", "", &kind, &index, &sign, 2, 0);
       },
       "Definition of signal \"a2\" is rejected since for this signal\ncategory already 1 elements defined"},
      {"too many parameters",
       [] {
         // One parameter is announced by completeBlock(3, 1), so q is accepted and r is one too
         // many.
         blo3pd_("q", "", 1, 0);
         blo3pd_("r", "", 1, 0);
       },
       "Definition of DOUBLE parameter r is rejected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dtest::completeBlock(3, 1);
    block.sig[3] = 1, block.dim[3] = 2;
    block.sig[6] = 2, block.sig[7] = 1;
    // The case's function is copied into the new lambda because block is global and keeps its
    // declare function beyond this iteration.
    std::function<void()> first = c.declare;
    block.declare = [first] {
      first();
      // after the first failure every declaration is ignored
      blo3sx_("late", "", 4, 0);
    };
    EXPECT_EQ(dtest::create(), nullptr);
    EXPECT_TRUE(dtest::said(c.expected)) << dtest::allMessages();
    // No state gets declared in these cases, yet the completeness check must stay silent: the
    // first failure is the one reported.
    EXPECT_FALSE(dtest::said("Not enough X-signals"));
  }
}

// The block has no states of its own but reserves one signal with one element, which the kernel
// fills with a state named _dummy that starts at 1.
TEST(Definition, BlockWithoutStatesGetsTheDummyState) {
  dtest::completeBlock(0, 0, 1, 1);
  block.sig[0] = 1, block.dim[0] = 1;
  SimulatorState* s = dtest::create();
  ASSERT_NE(s, nullptr) << dtest::allMessages();
  EXPECT_EQ(((double*)s->block[QR_BLOCK_X0])[0], 1.0);
  EXPECT_STREQ(QuillrunVariablesName(s, 2, 0), "_dummy");
  dtest::destroy(s);
  // with DIM(1) 0 the dummy cannot be declared
  dtest::completeBlock(0, 0, 1, 1);
  // SIG(1) announces a signal while DIM(1) leaves no element for it, so the very first declaration
  // is over the limit and the message counts 0 elements.
  block.sig[0] = 1;
  EXPECT_EQ(dtest::create(), nullptr);
  EXPECT_TRUE(dtest::said("already 0 elements defined")) << dtest::allMessages();
}

TEST(Definition, IndicatorArrayAndDefaults) {
  dtest::completeBlock(2, 1, 1, 1, 1);
  // One signal with two elements: nz below follows the element count, not the signal count.
  block.sig[3] = 1, block.dim[3] = 2;
  SimulatorState* s = dtest::create();
  ASSERT_NE(s, nullptr) << dtest::allMessages();
  EXPECT_EQ(s->nz, 2);
  EXPECT_EQ(s->nInterval, 100);
  EXPECT_EQ(s->increment, 0.0);
  // This and teps are compared exactly, so a default that went through rounding arithmetic would
  // fail.
  EXPECT_EQ(s->tolerance, 1e-4);
  EXPECT_EQ(s->dense, 3);
  EXPECT_EQ(s->stopTime, 0.0);
  EXPECT_EQ(s->teps, 1e-12);
  EXPECT_EQ(s->algorithm, 4);  // crossing functions: LSODAR
  EXPECT_EQ(s->settings.lprec, 0);
  dtest::destroy(s);
}

}  // namespace
