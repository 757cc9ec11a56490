// Benchmark of the auxiliary level's units on one ten-floor instance: time
// per evaluation of each unit kind, against one whole derivative-level
// evaluation of the same instance.
#include <math.h>

#include <chrono>
#include <cstdio>

#include "../model_instance.h"
#include "accepted/accepted_units.h"
#include "sequence/hooks.h"
#include "units/units.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvel;

// Mean wall time of one f() in microseconds, from a single run of reps calls. The loop and the
// call itself are included, and reps must be above zero because it divides.
template <class F>
double perCall(int reps, F f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
}

}  // namespace

int main() {
  const Layout L(10);
  qtest::ModelInstance in(L);
  if (in.call(DemandInitial) != 0) return 1;
  // The units below are called directly instead of through in.call, so the thread's instance and
  // the stack data for the Block are set up here by hand.
  QINPropagateDidToThread(in.did);
  StackData sd{};
  QINGetFunctionData(&sd);
  // With these flags cleared the units are timed as they run between events, without event or
  // parameter-change work.
  in.did->initialFlag = in.did->eventFlag = in.did->parametersChangedFlag = 0;
  int demand = DemandCrossings, ierr = 0;
  Block b = in.block(&sd, &demand, &ierr);
  // Gives each surface a regular sun position, so that no guard of the solar unit raises. The
  // azimuth quotient is (0.764 * 0.4 - sin 0.2) / (0.645 * 0.917), about 0.18, well inside acos's
  // domain.
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
    double* R = in.W.data() + L.solarAngleRecordW(k);
    R[10] = sin(0.87);
    R[11] = cos(0.87);
    R[3] = 0.2;
    R[2] = 0.4;
    R[1] = 0.3;
    R[6] = 10.5;
  }
  const int reps = 20000;
  const double checks = perCall(reps, [&] {
    acceptedBuildingInlets(b, buildingUnit(L));
    acceptedPlantPumpHead(b, plantUnit(L));
    for (int k = 1; k <= L.N; ++k) acceptedZoneAir(b, zoneUnit(L, k));
    for (int k = 1; k <= L.N; ++k) acceptedCircuitPipeVolume(b, circuitUnit(L, k));
    acceptedPlantWaterVolumes(b, plantUnit(L));
    for (int k = 1; k <= L.N; ++k) acceptedCircuitWaterVolumes(b, circuitUnit(L, k));
  });
  const double boundaries = perCall(reps, [&] { acceptedBuildingBoundaries(b, buildingUnit(L)); });
  const double shortWave = perCall(reps, [&] {
    for (int k = 1; k <= L.N; ++k)
      for (int p = 1; p <= L.zoneSurfaceCount(k); ++p) acceptedZoneSurfaceHumidity(b, zoneUnit(L, k), p);
  });
  const double solar = perCall(reps, [&] {
    for (int k = 1; k <= L.nExteriorSurfaces(); ++k) solarAngleStep(b, solarAngleUnit(L, k));
  });
  const double monitor = perCall(reps, [&] {
    for (int k = 1; k <= L.N; ++k) circuitMonitorStep(b, k);
    plantMonitorStep(b);
  });
  const double weather = perCall(reps, [&] { weatherMonitorStep(b); });
  // A whole evaluation costs far more than one unit, so 1000 repetitions do. Resetting validLevel
  // before each call keeps the entry from reusing levels already computed for this point.
  const double derivative = perCall(reps / 20, [&] {
    in.validLevel = 0;
    in.call(DemandDerivatives);
  });
  printf("ten floors, microseconds per evaluation\n");
  printf("  checks (pump head, zone air, water volumes)  %8.3f\n", checks);
  printf("  boundary checks                               %8.3f\n", boundaries);
  printf("  inner-surface humidity and short-wave terms   %8.3f\n", shortWave);
  printf("  solar angles                                  %8.3f\n", solar);
  printf("  circuit and plant monitoring                  %8.3f\n", monitor);
  printf("  weather column                                %8.3f\n", weather);
  printf("  whole derivative-level evaluation             %8.3f\n", derivative);
  return 0;
}
