// Radiator circuits at the start point: the volume enthalpies from their
// energies, the energy balances of the radiator elements, the pipe, the
// split, the valve and the splitter volumes, and the room controllers,
// through the derivative-level loop units evaluated at the start point.
// Every circuit's enthalpies are taken when the walk opens; a circuit's
// balances run at its place in the walk (the closing stretch for circuits
// 1 and 3).
#include <initializer_list>

#include "dynamics/loop_units.h"
#include "initialization/start_point.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

const int kNoSeeds[5] = {0, 0, 0, 0, 0};

// Controllers the upward walk or the closing stretch evaluates.
bool controllerElsewhere(int N, int c) {
  if (c <= 4) return true;
  return c % 2 == 0 && c <= N;
}

// Circuits whose balances the upward walk or the closing stretch run.
bool balancesElsewhere(const Layout& L, int c) {
  if (c <= 3) return true;
  if (c == 4) return L.N == 4;
  return c % 2 == 1 && c < L.N;
}

}  // namespace

void startCircuitEnthalpies(Block& b) {
  const Layout& L = b.L();
  DynamicsArrays a = startPointArrays(b);
  for (int k = L.N; k >= 1; --k)
    for (int v = 0; v < 5; ++v)
      if (L.circuitHasVolume(k, v)) circuitVolumeEnthalpy(circuitVolumeUnit(L, k, (CircuitVolume)v, 0), a);
}

void startCircuitBalances(Block& b, int k) {
  const Layout& L = b.L();
  DynamicsArrays a = startPointArrays(b);
  double* scratch = scratchReals(b.did);
  const RadiatorUnit r = radiatorUnit(L, k, L.circuitRadiatorForwardFlag(k), kNoSeeds);
  radiatorFlowFlags(r, a, scratch);
  for (int i = 2; i <= 5; ++i) radiatorVolumeBalance(r, i, a, scratch, b.sd);
  for (CircuitVolume v :
       {CircuitVolume::Pip1, CircuitVolume::Split, CircuitVolume::SplitB, CircuitVolume::Valve, CircuitVolume::SplitA})
    if (L.circuitHasVolume(k, (int)v)) circuitVolumeTerms(circuitVolumeUnit(L, k, v, 0), a, scratch);
  radiatorVolumeBalance(r, 1, a, scratch, b.sd);
}

void startRoomController(Block& b, int k) {
  DynamicsArrays a = startPointArrays(b);
  roomControllerDerivatives(roomControllerUnit(b.L(), k), a);
}

void initializationCircuitVolumes(Block& b, const WalkItem& item) {
  const Layout& L = b.L();
  const int N = L.N;
  switch (item.piece) {
    case WalkPiece::CircuitComplete:
      startCircuitBalances(b, item.instance);
      startRoomController(b, item.instance);
      return;
    case WalkPiece::CircuitVolumes:
    case WalkPiece::CircuitTop:
      startCircuitBalances(b, item.instance);
      return;
    case WalkPiece::CircuitRemainder:
      break;
    default:
      return;
  }
  // Ten floors: the group of circuit k holds circuits k and k-1; the other
  // builds have one group for all.
  const int lowest = N == 10 ? item.instance - 1 : 1;
  for (int c = item.instance; c >= lowest; --c) {
    if (!balancesElsewhere(L, c)) startCircuitBalances(b, c);
    if (!controllerElsewhere(N, c)) startRoomController(b, c);
  }
}

}  // namespace korvel
