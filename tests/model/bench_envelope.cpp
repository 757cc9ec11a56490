// Measures the zone air, construction and layer units of the ten-floor
// building over its start values and reports the heap bytes one pass takes
// (none is expected).  Not a test: run it by hand.
//
//   bench_envelope [repetitions]
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "envelope_units.h"
#include "qin_runtime.h"
#include "start/start_table.h"

namespace {

// Seconds from a monotonic clock, so a change of the system time cannot distort a difference of
// two readings.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? atoi(argv[1]) : 2000;
  const korvel::Layout L(10);
  std::vector<double> X(L.nx()), DP(L.np()), W(L.nw()), scratch(L.nScratchReal());
  korvel::StartArrays a{X.data(), nullptr, DP.data(), nullptr, nullptr, W.data(), nullptr, nullptr};
  korvel::storeStartValues(L, a);
  StackData sd;
  QINGetFunctionData(&sd);

  // One more controller than zones is visited: 11 against 10 for this layout. The closing
  // constructionsEnd follows the loop over all constructions, and every step works in place on the
  // same arrays.
  auto parameterPass = [&] {
    for (int k = 1; k <= L.N + 1; ++k) korvel::controllerLimits(L, k, DP.data());
    for (int i = 1; i <= L.nExteriorSurfaces(); ++i) korvel::exteriorSurfacePair(L, i, DP.data(), W.data());
    for (int k = 1; k <= L.N; ++k) korvel::zoneAirParameters(L, k, DP.data(), W.data(), scratch.data());
    for (int c = 0; c < L.nConstructions(); ++c) korvel::constructionParameters(L, c, DP.data(), W.data(), scratch.data());
    korvel::constructionsEnd(L, DP.data(), W.data());
  };
  // Works on the arrays that the parameter pass fills, so it must come second. Constructions count
  // from 0, while their layers, the zones and the controllers count from 1.
  auto initialPass = [&] {
    for (int c = 0; c < L.nConstructions(); ++c) korvel::initialConstructionTemperatures(L, c, W.data(), X.data());
    for (int k = 1; k <= L.N; ++k) korvel::initialCircuitEnergies(L, k, W.data(), X.data());
    korvel::initialPlantValues(L, DP.data(), W.data(), X.data());
    for (int k = 1; k <= L.N + 1; ++k) korvel::controllerIntegratorReset(L, k, X.data(), W.data());
    for (int c = 0; c < L.nConstructions(); ++c)
      for (int l = 1; l <= L.constructionLayersOf(c); ++l) korvel::layerDiscretisation(L, c, l, DP.data(), W.data(), &sd);
  };
  // An untimed run of both passes, in this order, puts any first-use allocation before the heap
  // baseline and leaves the arrays filled for the timed loops.
  parameterPass();
  initialPass();

  // Counts the bytes in use, so the later difference is net: memory taken and given back within
  // the loops does not appear in it.
  const size_t heapBefore = mallinfo2().uordblks;
  double t0 = now();
  for (int r = 0; r < reps; ++r) parameterPass();
  const double tParameters = (now() - t0) / reps;
  t0 = now();
  for (int r = 0; r < reps; ++r) initialPass();
  const double tInitial = (now() - t0) / reps;
  const size_t heapAfter = mallinfo2().uordblks;

  printf("ten floors, %d repetitions\n", reps);
  printf("  parameter units (checks, pairs, %d zones, %d constructions): %.2f us\n", L.N, L.nConstructions(),
         tParameters * 1e6);
  printf("  initial states and %d layer units:                          %.2f us\n", L.nLayers(), tInitial * 1e6);
  // The subtraction is unsigned; the signed cast lets a shrinking heap print as a negative number,
  // for example -100 for 1000 bytes before and 900 after.
  printf("  heap bytes taken by the passes: %zd\n", (ssize_t)(heapAfter - heapBefore));
  return 0;
}
