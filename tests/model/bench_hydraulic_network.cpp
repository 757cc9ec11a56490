// Measures the hydraulic part of one right-hand-side evaluation of the
// ten-floor building after its initial call: time per call, passes and
// residual evaluations per circuit system from a converged state, from a
// perturbed start and at a numerical-Jacobian column.  Not a test: run it
// by hand.
//
//   bench_hydraulic_network [repetitions]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/hydraulic_network.h"
#include "hydraulic_network_instance.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

using namespace korvel;

const Layout L(10);

struct Instance : qtest::HydraulicNetworkInstance {
  Instance() : HydraulicNetworkInstance(L) {}
  void start() {
    if (prepare() != 0) abort();
  }
};

using qtest::setAirTemperature;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void run(Instance& m, const char* what, int reps, void (*before)(Instance&)) {
  double calls0[10], res0[10];
  for (int k = 1; k <= L.N; ++k) {
    const double* s = m.W.data() + L.solverStatisticsW(circuitHydraulics(L, k).system);
    calls0[k - 1] = s[0];
    res0[k - 1] = s[1];
  }
  double spent = 0;
  for (int r = 0; r < reps; ++r) {
    if (before) before(m);
    const double t0 = now();
    if (!m.network()) {
      printf("%s: failed\n", what);
      return;
    }
    spent += now() - t0;
  }
  printf("%s: %.2f us per call\n", what, 1e6 * spent / reps);
  for (int k = L.N; k >= 1; --k) {
    const double* s = m.W.data() + L.solverStatisticsW(circuitHydraulics(L, k).system);
    printf("  circuit %2d: %.2f passes, %.2f residuals per call\n", k, (s[0] - calls0[k - 1]) / reps,
           (s[1] - res0[k - 1]) / reps);
  }
}

// The remembered values of the unknowns moved by 10 Pa.
void perturb(Instance& m) {
  double* last = lastValues(m.did);
  for (int k = 1; k <= L.N; ++k) {
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    for (int i = 0; i < c.n; ++i) last[c.slots[i]] = m.W[c.unknownW[i]] + 10.0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? atoi(argv[1]) : 200;
  Instance m;
  m.start();
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 285.15);
  if (!m.network()) return 1;
  // converged: the remembered values are the solution
  double* last = lastValues(m.did);
  for (int k = 1; k <= L.N; ++k) {
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    for (int i = 0; i < c.n; ++i) last[c.slots[i]] = m.W[c.unknownW[i]];
  }
  run(m, "converged", reps, nullptr);
  run(m, "perturbed start", reps, perturb);
  m.iuser[QIN_I_IN_JACOBIAN] = 1;
  run(m, "numerical-Jacobian column", reps, nullptr);
  m.iuser[QIN_I_IN_JACOBIAN] = 0;
  return 0;
}
