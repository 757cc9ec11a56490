// Measures the zone start-up of the ten-floor model: one zone surface
// residual (16 and 14 unknowns), the residual evaluations of each zone solve
// and the zone part of the initial evaluation.  Not a test: run it by hand.
//
//   bench_zone_startup [residual evaluations] [zone parts]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "../model_instance.h"
#include "dynamics/envelope_dynamics.h"
#include "initialization/zone_startup.h"
#include "layout.h"
#include "nonlinear/systems.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

const korvel::Layout L(10);

}  // namespace

int main(int argc, char** argv) {
  const int evaluations = argc > 1 ? atoi(argv[1]) : 100000;
  const int parts = argc > 2 ? atoi(argv[2]) : 200;
  qtest::ModelInstance m(L);
  if (m.call(DemandInitial) != 0) {
    fprintf(stderr, "initial call failed\n");
    return 1;
  }
  StackData sd;
  QINGetFunctionData(&sd);
  int demand = DemandInitial, ierr = 0;
  korvel::Block b = m.block(&sd, &demand, &ierr);
  korvel::DynamicsArrays a = korvel::dynamicsArrays(b);
  const korvel::ZoneStartPoint start{korvel::HeatLaw::Homotopy, m.did};
  double f[16], sink = 0;
  for (int k : {1, 2}) {
    const korvel::ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    const double t0 = now();
    for (int i = 0; i < evaluations; ++i) {
      korvel::zoneSurfaceResidual(u, a, nullptr, &sd, f, &start);
      sink += f[0];
    }
    printf("zone %d residual (%d unknowns): %.1f ns\n", k, 2 * u.n, 1e9 * (now() - t0) / evaluations);
  }
  const korvel::NlSystemTable& T = korvel::nlSystems(L);
  for (int k = 1; k <= L.N; ++k) {
    const double* s = m.W.data() + L.solverStatisticsW(T.find(korvel::NlKind::ZoneStart, k));
    printf("zone %d solve: %g residual evaluations\n", k, s[1]);
  }
  const double t0 = now();
  for (int i = 0; i < parts; ++i) {
    m.did->initialCallCounter += 1;  // every solve from its start values
    for (int k = 1; k <= L.N; ++k) korvel::runZoneSteps(b, korvel::zoneStartRange(L, k));
    korvel::runZoneSteps(b, korvel::zoneStartTail(L));
  }
  printf("zone part of the initial evaluation: %.3f ms (%g)\n", 1e3 * (now() - t0) / parts, sink * 0);
  return 0;
}
