// Radiator circuits at the start point.  The room controllers run with the
// derivative-level controller unit; the remaining controllers of the
// downward walk come with its circuit groups.
#include "dynamics/loop_units.h"
#include "initialization/start_point.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

// Controllers the upward walk or the closing stretch evaluates.
bool controllerElsewhere(int N, int c) {
  if (c <= 3) return true;
  if (c == 4) return true;
  return c % 2 == 0 && c <= N;
}

}  // namespace

void startRoomController(Block& b, int k) {
  DynamicsArrays a = startPointArrays(b);
  roomControllerDerivatives(roomControllerUnit(b.L(), k), a);
}

void initializationCircuitVolumes(Block& b, const WalkItem& item) {
  if (item.piece == WalkPiece::CircuitComplete) startRoomController(b, item.instance);
  if (item.piece != WalkPiece::CircuitRemainder) return;
  const int N = b.L().N;
  // Ten floors: the group of circuit k holds circuit k-1's controller;
  // the other builds have one group for all.
  const int lowest = N == 10 ? item.instance - 1 : 1;
  for (int c = item.instance; c >= lowest; --c)
    if (!controllerElsewhere(N, c)) startRoomController(b, c);
}

}  // namespace korvel
