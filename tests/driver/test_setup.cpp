// Checks of the run settings and the run initialisation.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>

#include "driver_fixture.h"
#include "quillrun.h"

using dtest::block;

namespace {

// Checks which run settings are accepted, corrected or refused, and what the initialisation
// derives from them. make prepares the model block, creates and enters a simulator and sets a stop
// time of 10; a test then changes fields of s, calls check and, where the settings pass,
// initialise. The order matters because check writes its corrections back into s and initialise
// works from them, leaving its results in s and d.
struct Setup : ::testing::Test {
  SimulatorState* s = nullptr;
  SimulatorState* previous = nullptr;
  DriverState* d = nullptr;
  void make(int nz = 0) {
    dtest::completeBlock(2, 0);
    // Set before dtest::create so that the simulator is created with nz crossings; 0 leaves the
    // block as completeBlock made it.
    if (nz) block.sig[3] = 1, block.dim[3] = nz;
    s = dtest::create();
    ASSERT_NE(s, nullptr) << dtest::allMessages();
    previous = quillrunEnter(s);
    d = dsDriver();
    s->stopTime = 10.0;
    s->algorithm = 1;
    dtest::messages.clear();
  }
  void TearDown() override {
    if (!s) return;
    quillrunLeave(previous);
    dtest::destroy(s);
  }
  int check() {
    int err = -1;
    aadsbc_(&err);
    return err;
  }
  int initialise() {
    int err = -1;
    aadsbi_(&err);
    return err;
  }
};

TEST_F(Setup, CommunicationGrid) {
  struct Case {
    double increment;
    int intervals;
    int err;
    int expectedIntervals;
    double expectedIncrement;
    const char* line;
  };
  // The larger number of intervals wins: 10 / 0.3 = 33.3 gives 33, more than the 10 asked for,
  // while 10 / 2.0 = 5 is fewer, so 10 stays and dT becomes 1.0. With both values 0 there is
  // nothing to derive a grid from.
  const Case cases[] = {
      {0.3, 10, 0, 33, 10.0 / 33, "... number of communication intervals nCom changed to 33"},
      {2.0, 10, 0, 10, 1.0, "... communication grid size dT changed to 1.00000e+00"},
      {0.0, 0, 1, 0, 0.0, "Either communication grid size dT (="},
      // more intervals than an int holds: as many as it holds
      {1e-9, 10, 0, INT_MAX, 10.0 / INT_MAX, "... number of communication intervals nCom changed to 2147483647"},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.increment);
    // Both are set on each pass because check overwrites them.
    s->increment = c.increment;
    s->nInterval = c.intervals;
    dtest::messages.clear();
    EXPECT_EQ(check(), c.err);
    EXPECT_TRUE(dtest::said(c.line)) << dtest::allMessages();
    if (c.err == 0) {
      EXPECT_EQ(s->nInterval, c.expectedIntervals);
      EXPECT_DOUBLE_EQ(s->increment, c.expectedIncrement);
      ASSERT_EQ(initialise(), 0) << dtest::allMessages();
      EXPECT_DOUBLE_EQ(d->outputInterval, c.expectedIncrement);
    }
  }
}

TEST_F(Setup, FixedStepFitsTheOutputInterval) {
  struct Case {
    double increment, expected;
    const char* note;
  };
  // The output interval becomes a whole number of fixed steps: 0.25 / 0.1 = 2.5 goes up to 3
  // steps, and 0.05 becomes one step. 0.30000000000000004 is 3 * 0.1 in doubles.
  const Case cases[] = {{0.25, 0.30000000000000004, "NOTE: Adjusting output interval\n from 0.25 to 0.3"},
                        {0.05, 0.1, "NOTE: Increasing output interval\n from 0.05 to fixed step-size 0.1."}};
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.increment);
    s->algorithm = 11;
    s->fixedStep = 0.1;
    s->increment = c.increment;
    s->nInterval = 0;
    dtest::messages.clear();
    ASSERT_EQ(check(), 0) << dtest::allMessages();
    ASSERT_EQ(initialise(), 0) << dtest::allMessages();
    EXPECT_NEAR(d->outputInterval, c.expected, 1e-15);
    (void)c.note;  // the note goes to the model's message path
  }
}

TEST_F(Setup, SettingsCorrectedOrRefused) {
  make();
  s->increment = 1.0;
  s->hmax = 0.1;
  s->hmin = 0.5;
  s->fexcep = 5;
  EXPECT_EQ(check(), 0) << dtest::allMessages();
  EXPECT_EQ(s->hmin, 0.1);
  EXPECT_EQ(s->fexcep, 1);
  EXPECT_TRUE(dtest::said("... minimum stepsize HMIN bigger than maximum stepsize HMAX."));
  EXPECT_TRUE(dtest::said("    Reduced to HMIN = 1.0e-01  (= HMAX)")) << dtest::allMessages();
  // RKFIX2 without a grid vector falls back to the equidistant grid
  s->algorithm = 12;
  s->grid = 2;
  // Both zero, so the step-size correction seen above does not come up again.
  s->hmax = s->hmin = 0.0;
  dtest::messages.clear();
  EXPECT_EQ(check(), 0) << dtest::allMessages();
  EXPECT_EQ(s->grid, 1);
  EXPECT_TRUE(dtest::said("Grid is changed to 1 (equidistant mode).")) << dtest::allMessages();
  s->tolerance = 0.0;
  EXPECT_EQ(check(), 1);
  // Restored, so that lres is the one setting left to refuse.
  s->tolerance = 1e-4;
  s->settings.lres = 3;
  dtest::messages.clear();
  EXPECT_EQ(check(), 1);
  EXPECT_TRUE(dtest::said("Input parameter lres (= 3) must be 0 or 1.")) << dtest::allMessages();
}

// A grid vector with a value that is not finite is refused like one that
// does not rise: grid 2 becomes the automatic grid.
TEST_F(Setup, GridVectorNotFiniteFallsBackToTheAutomaticGrid) {
  struct Case {
    double last;
    const char* message;
  };
  // A NaN compares false with 0.5, so it already fails the test for rising values; infinity does
  // rise and needs the separate check for a finite number. The messages count from 1: tCom( 3 ) is
  // grid[2].
  const Case cases[] = {
      {NAN, "are not strict monotonically increasing\n(tCom( 3 ) = nan,\n tCom( 2 ) = 5.000000e-01)."},
      {INFINITY, "Time instant tCom( 3 ) = inf of communication time grid\nvector tCom is not a finite number.\n"},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    double grid[3] = {0.0, 0.5, c.last};
    s->tgrid = grid;
    s->ntgrid = 3;
    s->grid = 2;
    s->increment = 1.0;
    dtest::messages.clear();
    EXPECT_EQ(check(), 0) << dtest::allMessages();
    EXPECT_EQ(s->grid, 3);
    EXPECT_TRUE(dtest::said(c.message)) << dtest::allMessages();
    EXPECT_TRUE(dtest::said("Grid is changed to 3 (automatic mode).")) << dtest::allMessages();
    // grid lives on the stack of this pass, so s must not keep pointing to it.
    s->tgrid = nullptr;
    s->ntgrid = 0;
  }
}

TEST_F(Setup, NegativeScaleMeansNoRelativeTolerance) {
  make();
  s->increment = 1.0;
  ((double*)s->block[QR_BLOCK_XSCALE])[1] = -2.0;
  ASSERT_EQ(check(), 0);
  ASSERT_EQ(initialise(), 0) << dtest::allMessages();
  // The minus sign acts as a mark: the relative tolerance of that state becomes 0 and the scale
  // itself is stored as 2.0.
  const double* rtol = (const double*)s->block[QR_BLOCK_TOLERANCE2];
  EXPECT_EQ(rtol[0], 1e-4);
  EXPECT_EQ(rtol[1], 0.0);
  EXPECT_EQ(((double*)s->block[QR_BLOCK_XSCALE])[1], 2.0);
  // Doubles just below 10 lie about 1.8e-15 apart, so this bound admits a single value.
  EXPECT_NEAR(s->runTargetThreshold, 10.0 - 1e-12, 1e-15);
}

TEST_F(Setup, CrossingsNeedARootFinder) {
  make(2);
  s->increment = 1.0;
  s->algorithm = 5;
  ASSERT_EQ(check(), 0) << dtest::allMessages();
  // The settings alone pass; the refusal comes in the initialisation, where the 2 crossings meet a
  // method that cannot locate them.
  EXPECT_EQ(initialise(), 1);
  EXPECT_TRUE(dtest::said("indicator signals NZ = 2 is not zero")) << dtest::allMessages();
  EXPECT_TRUE(dtest::said("integration method DOPRI5 cannot handle state events."));
  EXPECT_EQ(s->block[QR_BLOCK_METHOD_REAL], nullptr);
}

}  // namespace
