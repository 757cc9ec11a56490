// Cost of the driver's model callbacks and of a whole loop run per model
// evaluation, against the bare evaluation through the dispatcher; and the
// cost of a result row.  Built with the test model and with a 432-state
// chain; run by hand, not by the tests.
#include <stdio.h>
#include <time.h>

#include <vector>

#include "loop_harness.h"
#include "quillrun.h"
#ifdef QBENCH_CHAIN
#include "problem_model.h"
#endif

namespace {

// Seconds on the monotonic clock, which setting the system time does not move; only differences of
// two calls mean anything.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// The fixed step of 1e-4 over one second makes about 10000 steps, and RK4 evaluates four times in
// each, so the loop figure averages over some 40000 evaluations.
void configure(SimulationInput& in) {
  in.experiment.StartTime = 0.0;
  in.experiment.StopTime = 1.0;
  in.experiment.Increment = 0.01;
  in.experiment.nInterval = 0;
  in.experiment.Algorithm = 14;
  in.experiment.MaxFixedStep = 1e-4;
}

}  // namespace

int main() {
#ifdef QBENCH_CHAIN
  // Selected before the run is started, so that the simulator is set up for the chain.
  qproblemSelect(QPROBLEM_CHAIN);
  const char* model = "chain of 432 states";
#else
  const char* model = "test model";
#endif
  const int reps = 20000;
  {
    dtest::Run run;
    if (!run.start(configure)) {
      fprintf(stderr, "set-up failed\n");
      for (const std::string& m : run.messages) fprintf(stderr, "%s", m.c_str());
      return 1;
    }
    SimulatorState& s = *run.s;
    // One element more than the states keeps both arrays non-empty for a model without states.
    std::vector<double> y((size_t)s.nx + 1, 0.5), f((size_t)s.nx + 1, 0.0);
    // The callback gets the same state values as the bare evaluation, so the two times differ by
    // overhead and not by the point evaluated.
    for (int i = 0; i < s.nx; ++i) y[i] = s.X[i];
    double t = 0.25;
    int block = 1, err = 0;
    double start = now();
    for (int r = 0; r < reps; ++r) {
      // Declared inside the loop so that every call starts from zeros, whatever the previous one
      // wrote there.
      int validity[3] = {0, 0, 0};
      aadcbf_(&block, validity, &t, s.X, s.XD, s.U, f.data(), &err);
    }
    const double bare = (now() - start) / reps;
    start = now();
    for (int r = 0; r < reps; ++r) {
      int triple[3] = {0, 0, 0};
      aadsff_(triple, &t, y.data(), f.data(), nullptr, nullptr);
    }
    const double callback = (now() - start) / reps;
    start = now();
    for (int r = 0; r < reps; ++r) ds_res_int_poll(r, s.nx, nullptr, nullptr);
    const double poll = (now() - start) / reps;
    // The percentage is the extra cost relative to the bare call: 2.0 us bare and 2.5 us through
    // the callback print 25 %.
    printf("%s: bare evaluation %.3f us, right-hand-side callback %.3f us (%.1f %%), poll %.4f us\n", model,
           1e6 * bare, 1e6 * callback, 100 * (callback - bare) / bare, 1e6 * poll);

    // The counter already holds earlier evaluations, so the run's own number is the difference.
    const int before = s.fEvaluations;
    start = now();
    const int answer = run.loop();
    const double loop = now() - start;
    const int evaluations = s.fEvaluations - before;
    printf("%s: RK4 run 0..1 with h = 1e-4: answer %d, %d evaluations, %.3f us per evaluation (%.1f %% over bare)\n",
           model, answer, evaluations, 1e6 * loop / evaluations, 100 * (loop / evaluations - bare) / bare);

    start = now();
    for (int r = 0; r < reps; ++r) {
      s.outputRequest = 1;
      ds_res_write();
    }
    printf("%s: result row %.3f us\n", model, 1e6 * (now() - start) / reps);
  }
  return 0;
}
