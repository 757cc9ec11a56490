// Benchmark of the surface humidity systems and the comfort units of the
// ten-floor model: a co-simulated day through the FMI layer (how often the
// auxiliary level solved them, residual evaluations per solve), then on one
// instance the time of one crossing evaluation (which runs the level)
// against a derivative evaluation, and the humidity and comfort share.
#include <chrono>
#include <cstdio>

#include "../model_instance.h"
#include "fmu_host.h"
#include "identity.h"
#include "sequence/hooks.h"
#include "sequence/orders.h"
#include "units/units.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvel;

// The fastest of five rounds: the least disturbed by other load.
template <class F>
double perCall(int reps, F f) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    const double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
    if (t < best) best = t;
  }
  return best;
}

struct Kind {
  const char* name;
  int n = 0;
  double solves = 0, residuals = 0, maxPerSolve = 0;
  void add(double calls, double func) {
    ++n;
    solves += calls;
    residuals += func;
    if (calls > 0 && func / calls > maxPerSolve) maxPerSolve = func / calls;
  }
};

}  // namespace

int main() {
  const int N = 10;
  const Layout L(N);

  // a co-simulated day, steps of 900 s
  qtest::FmuLibrary lib(qtest::fmuDir(modelIdentifier(N)));
  if (!lib.ok()) {
    fprintf(stderr, "%s\n", lib.error().c_str());
    return 1;
  }
  qtest::InstanceOptions o;
  o.guid = modelGuid(N);
  qtest::FmuInstance fmu(lib, o);
  const auto t0 = Clock::now();
  if (fmu.initialize() != fmi2OK) return 1;
  for (int s = 0; s < 96; ++s)
    if (fmu.doStep(900.0 * s, 900.0) != fmi2OK) return 1;
  const double day = std::chrono::duration<double>(Clock::now() - t0).count();
  auto w = [&](int i) { return fmu.getReal(qtest::vr(qtest::kAuxiliary, i, 2)); };
  Kind exterior{"exterior surfaces"}, ports{"zone ports"}, comfort{"comfort"};
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
    const int s = 18 * N + 4 + k;
    exterior.add(w(L.solverStatisticsW(s)), w(L.solverStatisticsW(s) + 1));
  }
  const ZoneSequence& sequence = orders(L).zoneSystems;
  for (int n = 0; n < sequence.n; ++n) {
    const int s = 23 * N + 7 + n;
    (sequence.entry[n].port > 0 ? ports : comfort).add(w(L.solverStatisticsW(s)), w(L.solverStatisticsW(s) + 1));
  }
  const double levels = w(L.solverStatisticsW(18 * N + 5));
  printf("ten floors, a co-simulated day (96 steps of 900 s): %.2f s\n", day);
  printf("  auxiliary-level solves of the first exterior surface system: %.0f\n", levels);
  printf("  %-18s %8s %14s %16s %14s\n", "systems", "count", "solves each", "residuals/solve", "max/solve");
  for (const Kind* k : {&exterior, &ports, &comfort})
    printf("  %-18s %8d %14.1f %16.2f %14.2f\n", k->name, k->n, k->solves / k->n, k->residuals / k->solves,
           k->maxPerSolve);

  // one instance: a crossing evaluation runs the auxiliary level
  qtest::ModelInstance in(L);
  if (in.call(DemandInitial) != 0) return 1;
  const int reps = 100;
  const double derivative = perCall(reps, [&] {
    in.validLevel = 0;
    in.call(DemandDerivatives);
  });
  const double crossing = perCall(reps, [&] {
    in.validLevel = 0;
    in.call(DemandCrossings);
  });
  QINPropagateDidToThread(in.did);
  StackData sd{};
  QINGetFunctionData(&sd);
  in.did->initialFlag = in.did->eventFlag = 0;
  in.validLevel = 3;
  int demand = DemandCrossings, ierr = 0;
  Block b = in.block(&sd, &demand, &ierr);
  const double systems = perCall(reps, [&] {
    acceptedBuildingSurfaceCoefficients(b, buildingUnit(L));
    for (int k = 1; k <= L.nExteriorSurfaces(); ++k) acceptedExteriorSurfaceHumidity(b, exteriorSurfaceUnit(L, k));
    for (int n = 0; n < sequence.n; ++n) {
      const ZoneSequenceEntry& e = sequence.entry[n];
      if (e.port > 0)
        acceptedZoneSurfaceHumidity(b, zoneUnit(L, e.zone), e.port);
      else
        acceptedComfort(b, comfortUnit(L, e.zone));
    }
  });
  printf("one instance, microseconds per evaluation\n");
  printf("  derivative evaluation                         %10.1f\n", derivative);
  printf("  crossing evaluation (with the auxiliary level) %9.1f\n", crossing);
  printf("  the auxiliary level, by difference            %10.1f\n", crossing - derivative);
  printf("  its %d humidity and comfort systems           %10.1f\n", 13 * N + 3, systems);
  return ierr == 0 ? 0 : 1;
}
