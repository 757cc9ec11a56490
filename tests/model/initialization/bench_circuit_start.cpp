// Measures the hydraulic initialization of one floor count: the initial
// evaluation, the residual and Jacobian evaluations of every hydraulic
// system (their statistics), an initial evaluation through the global
// homotopy (the top circuit's first splitter system made to fail once) and
// the linear rebuilds per run.  Not a test: run it by hand.
//
//   bench_circuit_start_N [repetitions]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "capture_logger.h"
#include "initialization/circuit_start.h"
#include "model_instance.h"
#include "nonlinear/systems.h"

namespace {

const korvel::Layout L(QTEST_FLOORS);

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Seconds per initial evaluation of a fresh instance (forced: through the
// global homotopy).
double initialEvaluation(int repetitions, bool forced) {
  double total = 0;
  for (int r = 0; r < repetitions; ++r) {
    qtest::ModelInstance m(L);
    if (forced) korvel::nlForceFailureOnce(L.N + 1);
    const double t0 = now();
    const int e = m.call(DemandInitial);
    total += now() - t0;
    if (e != 0) {
      fprintf(stderr, "initial call failed: %d\n%s\n", e, qtest::sinkText().c_str());
      exit(1);
    }
    qtest::clearSink();
  }
  return total / repetitions;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? atoi(argv[1]) : 20;
  const double plain = initialEvaluation(repetitions, false);
  const double forced = initialEvaluation(repetitions, true);
  printf("%d floors: initial evaluation %.3f ms, through the global homotopy %.3f ms (%d repetitions)\n", L.N,
         plain * 1e3, forced * 1e3, repetitions);
  for (bool homotopy : {false, true}) {
    qtest::ModelInstance m(L);
    if (homotopy) korvel::nlForceFailureOnce(L.N + 1);
    m.call(DemandInitial);
    qtest::clearSink();
    const korvel::NlSystemTable& T = korvel::nlSystems(L);
    printf("%s: system  calls  residuals  Jacobians\n", homotopy ? "global homotopy" : "plain");
    for (int s = L.N + 1; s <= 4 * L.N - 1; ++s) {
      const double* st = m.W.data() + L.solverStatisticsW(s);
      printf("  %3d %-40s %5.0f %9.0f %9.0f\n", s, T.system(s).tag, st[0], st[2], st[3]);
    }
    printf("  linear rebuilds per circuit:");
    for (int k = L.N; k >= 1; --k) printf(" %d", korvel::nlLinearBuilds(m.did, T, k));
    printf("\n");
  }
  return 0;
}
