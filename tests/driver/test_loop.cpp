// The simulation loop on the test model: output points, time and state
// events with their result rows, the reactions to the driver's codes.
#include <gtest/gtest.h>
#include <math.h>

#include "loop_harness.h"
#include "quillrun.h"

namespace {

// X[1] of the test model with its relation switching at tr and the time event at 0.75.
double accumulated(double t, double tr) { return 0.5 * t + 2 * fmax(0.0, t - tr) + fmax(0.0, t - 0.75); }

void rk4(SimulationInput& in) {
  in.experiment.StartTime = 0.0;
  in.experiment.StopTime = 1.0;
  in.experiment.Increment = 0.1;
  in.experiment.nInterval = 0;
  in.experiment.Algorithm = 14;
  in.experiment.MaxFixedStep = 1e-3;
}

TEST(Loop, FixedStepRunMatchesTheExactSolution) {
  dtest::Run run;
  ASSERT_TRUE(run.start(rk4));
  run.s->U[0] = 0.5;
  ASSERT_EQ(run.loop(), 1) << run.messages.size();
  const double h = 1e-3;
  int grid = 0, atEvent = 0;
  double previous = -1.0;
  for (size_t i = 0; i < run.rows.size(); ++i) {
    const dtest::Row& r = run.rows[i];
    SCOPED_TRACE(r.t);
    EXPECT_NEAR(r.x[0], exp(-r.t), 1e-9);
    EXPECT_NEAR(r.x[2], r.t, 1e-9);
    if (r.t == previous) ++atEvent;
    previous = r.t;
    // Output times are step * k * m + start (m = 100 fixed steps per interval), never accumulated.
    const double k = floor(r.t / 0.1 + 0.5);
    if (fabs(r.t - 0.1 * k) < 1e-9) {
      EXPECT_EQ(r.t, h * (100 * k));
      ++grid;
    }
    // The relation event lies within one step after X[2] = 0.5.
    const double low = accumulated(r.t, 0.5 + h), high = accumulated(r.t, 0.5);
    EXPECT_GE(r.x[1], low - 1e-9);
    EXPECT_LE(r.x[1], high + 1e-9);
  }
  EXPECT_EQ(grid, 11);
  // Two rows at the time event 0.75, the first before the switch.
  int at = -1;
  for (size_t i = 0; i + 1 < run.rows.size(); ++i)
    if (fabs(run.rows[i].t - 0.75) < 1e-12 && run.rows[i + 1].t == run.rows[i].t) at = (int)i;
  ASSERT_GE(at, 0);
  EXPECT_GE(atEvent, 2);
  EXPECT_EQ(run.s->modelTimeEvents, 1);
  EXPECT_EQ(run.s->stateEvents, 1);
}

}  // namespace
