// Measures the parameter units of the hydraulic network and the zone
// surfaces of the ten-floor building over its start values (circuits,
// plant, pump data, areas and fractions, height, conductor, window and
// orientation terms) and reports the heap bytes one pass takes.  Not a
// test: run it by hand.
//
//   bench_hydraulic [repetitions]
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "envelope_units.h"
#include "hydraulic_units.h"
#include "qin_runtime.h"
#include "start/start_table.h"
#include "surface_units.h"

namespace {

// Seconds on the steady clock, whose zero point is arbitrary, so only the difference of two calls
// means anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? atoi(argv[1]) : 2000;
  const korvel::Layout L(10);
  std::vector<double> X(L.nx()), DP(L.np()), W(L.nw()), scratch(L.nScratchReal()), guesses(L.nStartGuess());
  // The start arrays are raw pointers into the vectors above, so none of them may be resized from
  // here on; the places left null are arrays this program does not supply.
  korvel::StartArrays a{X.data(), nullptr, DP.data(), nullptr, nullptr, W.data(), nullptr, nullptr};
  korvel::storeStartValues(L, a);
  StackData sd;
  QINGetFunctionData(&sd);
  // Zone air and construction parameters are worked out once here, which keeps their cost out of
  // both timings.
  for (int k = 1; k <= L.N; ++k) korvel::zoneAirParameters(L, k, DP.data(), W.data(), scratch.data());
  for (int c = 0; c < L.nConstructions(); ++c) korvel::constructionParameters(L, c, DP.data(), W.data(), scratch.data());
  korvel::constructionsEnd(L, DP.data(), W.data());

  auto hydraulic = [&] {
    for (int k = 1; k <= L.N; ++k) korvel::circuitParameters(L, k, DP.data(), W.data(), scratch.data(), &sd);
    korvel::plantParameters(L, DP.data(), W.data(), scratch.data(), &sd);
    korvel::pumpParameters(L, DP.data(), W.data(), scratch.data(), &sd);
  };
  auto surfaces = [&] {
    for (int k = 1; k <= L.N; ++k) korvel::zoneAreas(L, k, DP.data(), W.data(), scratch.data(), guesses.data());
    for (int k = 1; k <= L.N; ++k) korvel::zoneAreaFractions(L, k, W.data());
    for (int k = 1; k <= L.N; ++k) korvel::circuitPipeWall(L, k, W.data());
    korvel::plantPipeWalls(L, W.data());
    for (int k = 1; k <= L.N; ++k) korvel::zoneSurfaceHeights(L, k, DP.data(), W.data(), scratch.data());
    for (int f = 1; f <= L.N; ++f) korvel::windowTransmission(L, f, W.data());
    korvel::plantPressuresInBar(L, DP.data(), W.data());
    for (int i = 1; i <= L.nExteriorSurfaces(); ++i) korvel::surfaceOrientation(L, i, DP.data(), W.data(), scratch.data());
    for (int k = 1; k <= L.N; ++k) korvel::zoneStartEnthalpy(L, k, DP.data(), W.data());
    korvel::zoneNegatedFlows(L, W.data());
  };
  // One untimed pass of each group comes before the first heap reading, so that memory taken only
  // on first use counts neither as growth nor as time.
  hydraulic();
  surfaces();

  // The allocator's bytes in use, read before and after both loops. A block that is taken and
  // given back within a pass leaves no trace in the difference.
  const size_t heapBefore = mallinfo2().uordblks;
  double t0 = now();
  for (int r = 0; r < reps; ++r) hydraulic();
  const double tHydraulic = (now() - t0) / reps;
  t0 = now();
  for (int r = 0; r < reps; ++r) surfaces();
  const double tSurfaces = (now() - t0) / reps;
  const size_t heapAfter = mallinfo2().uordblks;

  printf("ten floors, %d repetitions\n", reps);
  printf("  %d circuits, boiler, pipes and pump data:            %.2f us\n", L.N, tHydraulic * 1e6);
  printf("  zone surfaces, fractions, conductors, window, %d orientations: %.2f us\n", L.nExteriorSurfaces(),
         tSurfaces * 1e6);
  // The unsigned difference wraps if the heap has shrunk; the signed cast turns it back into a
  // negative number. The figure is the sum over both loops, not per pass.
  printf("  heap bytes taken by the passes: %zd\n", (ssize_t)(heapAfter - heapBefore));
  QINJPopAllMarks(&sd);
  return 0;
}
