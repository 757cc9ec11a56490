// Measures the share of the extended initialization in the initial call of
// the ten-floor model, and one exterior surface unit at the start point.
// Not a test: run it by hand.
//
//   bench_extended [initial calls] [surface units]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "layout.h"
#include "model_instance.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/extended_walk.h"
#include "sequence/hooks.h"
#include "units/units.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

const korvel::Layout L(10);

// The walk's units, each as the step table calls it.
void walk(korvel::Block& b) {
  // The table fixes both the order and the instances; the loop only dispatches. Surfaces are the
  // exception in that their unit is built here from the instance number, and that cost counts in
  // the timed walk.
  const korvel::ExtendedWalk& w = korvel::extendedWalk(L);
  for (int p = 0; p < w.n; ++p) {
    const korvel::WalkItem& it = w.item[p];
    switch (it.piece) {
      case korvel::WalkPiece::Surface:
        korvel::initializationOuterWall(b, korvel::outerWallUnit(L, it.instance));
        break;
      case korvel::WalkPiece::Layers:
        korvel::initializationConstructionLayers(b, it);
        break;
      case korvel::WalkPiece::Controller:
        korvel::initializationController(b, it);
        break;
      // Five pieces share one function, which receives the whole item and can tell them apart by
      // it.
      case korvel::WalkPiece::ZoneAirMasses:
      case korvel::WalkPiece::ZoneStore:
      case korvel::WalkPiece::ZoneVapour:
      case korvel::WalkPiece::Zone:
      case korvel::WalkPiece::ZoneEnergy:
        korvel::initializationZoneAir(b, it);
        break;
      // Every piece not named above is handled as circuit volumes, so a new kind of piece needs
      // its own case.
      default:
        korvel::initializationCircuitVolumes(b, it);
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? atoi(argv[1]) : 50;
  const int units = argc > 2 ? atoi(argv[2]) : 20000;
  qtest::ModelInstance m(L);
  // The first call is checked and left untimed, so one-time work does not enter the average.
  if (m.call(DemandInitial) != 0) {
    fprintf(stderr, "initial call failed\n");
    return 1;
  }
  double t0 = now();
  for (int i = 0; i < calls; ++i) m.call(DemandInitial);
  const double initial = (now() - t0) / calls;

  StackData sd;
  QINGetFunctionData(&sd);
  int demand = DemandInitial, ierr = 0;
  // The block is built from the addresses of these locals, which must outlive its use; ierr
  // decides the exit code at the end.
  korvel::Block b = m.block(&sd, &demand, &ierr);
  // The walk runs its units directly instead of through m.call, so the thread's data and the
  // initial flag are set by hand here. The thread is detached again after the last timed unit.
  QINPropagateDidToThread(m.did);
  m.did->initialFlag = 1;
  t0 = now();
  for (int i = 0; i < calls; ++i) walk(b);
  const double extended = (now() - t0) / calls;
  // Built once before the loop, so the figure covers the unit's work without the cost of building
  // it.
  const korvel::OuterWallUnit wall = korvel::outerWallUnit(L, 17);
  t0 = now();
  for (int i = 0; i < units; ++i) korvel::initializationOuterWall(b, wall);
  const double unit = (now() - t0) / units;
  QINPropagateDidToThread(nullptr);
  printf("initial call           %10.1f us\n", initial * 1e6);
  // The share compares two separately timed loops: 200 us of walk against 800 us of initial call
  // prints as 25.0 %.
  printf("extended initialization %9.1f us (%.1f %%)\n", extended * 1e6, 100.0 * extended / initial);
  printf("one surface unit       %10.3f us\n", unit * 1e6);
  return ierr == 0 ? 0 : 1;
}
