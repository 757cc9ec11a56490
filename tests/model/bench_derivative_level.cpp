// Measures one right-hand-side evaluation of the whole derivative level of
// a building after its initial call: time per call, residual evaluations
// per call by system group, the share of the sign-alias loop, and the cost
// of a dense finite-difference Jacobian (one evaluation per state column).
// Not a test: run it by hand.
//
//   bench_derivative_level_<N> [repetitions]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "capture_logger.h"
#include "dynamics/sign_aliases.h"
#include "model_instance.h"
#include "nonlinear/systems.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/derivative_level.h"

namespace {

using namespace korvel;

const Layout L(QTEST_FLOORS);

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

const char* groupName(NlKind k) {
  switch (k) {
    case NlKind::CircuitPressure:
      return "circuit pressure";
    case NlKind::ZoneRadiation:
      return "zone surface";
    case NlKind::SurfaceLongWave:
      return "exterior surface";
    default:
      return "other";
  }
}

// Indexed by the group number from groupOf. The calls and residuals are sums of running counters,
// so a single snapshot also holds earlier work; only the difference of two snapshots describes a
// measured stretch.
struct Totals {
  double calls[3], residuals[3];
  int systems[3];
};
// The numbers 0 to 2 must match the order of the kinds array in main, which turns an index back
// into a name. Every kind besides the first two lands in group 2.
int groupOf(NlKind k) { return k == NlKind::CircuitPressure ? 0 : k == NlKind::ZoneRadiation ? 1 : 2; }

Totals statistics(const qtest::ModelInstance& m) {
  Totals t{};
  const DerivativeNumbering& d = derivativeNumbering(L);
  for (int i = 0; i < d.nSystems; ++i) {
    const int g = groupOf(d.system[i].kind);
    // Two adjacent entries per system: the solves so far, then the residual evaluations so far.
    const double* s = m.W.data() + d.system[i].statisticsW;
    t.calls[g] += s[0];
    t.residuals[g] += s[1];
    t.systems[g] += 1;
  }
  return t;
}

double timeLevel(qtest::ModelInstance& m, int reps) {
  double spent = 0;
  for (int r = 0; r < reps; ++r) {
    // Done before each repetition and outside the timed stretch, so that the call evaluates the
    // level anew instead of finding it already valid.
    m.validLevel = 0;
    const double t0 = now();
    if (m.call(DemandDerivatives) != 0) {
      printf("evaluation failed\n%s", qtest::sinkText().c_str());
      exit(1);
    }
    spent += now() - t0;
  }
  return spent / reps;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? atoi(argv[1]) : 200;
  qtest::ModelInstance m(L);
  if (m.call(DemandInitial) != 0) {
    printf("initial call failed\n%s", qtest::sinkText().c_str());
    return 1;
  }
  m.did->eventFlag = 0;
  printf("%d floors, %d states, %d nonlinear systems at the level\n", L.N, L.nx(), derivativeNumbering(L).nSystems);

  // The first snapshot is taken after the initial call, so the solves made there drop out of the
  // difference.
  const Totals before = statistics(m);
  const double perCall = timeLevel(m, reps);
  const Totals after = statistics(m);
  printf("derivative level: %.2f us per call\n", 1e6 * perCall);
  for (int g = 0; g < 3; ++g) {
    if (!after.systems[g]) continue;
    static const NlKind kinds[3] = {NlKind::CircuitPressure, NlKind::ZoneRadiation, NlKind::SurfaceLongWave};
    // Figures are per call for the whole group, not per system: 10 systems each solved once in 200
    // repetitions add 2000 solves, printed as 10.00.
    printf("  %-17s %3d systems: %.2f solves, %.2f residuals per call\n", groupName(kinds[g]), after.systems[g],
           (after.calls[g] - before.calls[g]) / reps, (after.residuals[g] - before.residuals[g]) / reps);
  }

  const SignAliasList& aliases = signAliases(L);
  // One pass over the pairs is short, so it is repeated 50 times as often; 200 repetitions give
  // 10000 passes.
  const int aliasReps = reps * 50;
  const double t0 = now();
  for (int r = 0; r < aliasReps; ++r) applySignAliases(aliases, m.W.data());
  const double aliasCall = (now() - t0) / aliasReps;
  printf("sign aliases: %zu pairs, %.3f us per call, %.2f %% of the level\n", aliases.pairs.size(), 1e6 * aliasCall,
         100.0 * aliasCall / perCall);

  // Set only around this measurement, so that the calls are timed as they run inside a numerical
  // Jacobian; the statistics above are already taken.
  m.iuser[QIN_I_IN_JACOBIAN] = 1;
  const double column = timeLevel(m, reps);
  m.iuser[QIN_I_IN_JACOBIAN] = 0;
  printf("numerical-Jacobian column: %.2f us per call\n", 1e6 * column);
  // One call per state: at 100 us a call, 300 states would take 30 ms.
  printf("dense Jacobian (no column groups): %d right-hand-side calls, %.2f ms\n", L.nx(), 1e3 * column * L.nx());
  return 0;
}
