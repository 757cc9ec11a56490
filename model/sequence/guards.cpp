// Section guards: the tests run in the listed order, so their side effects
// happen even when a later test makes the guard false.
#include "frame.h"

namespace korvel {

namespace {

// restartPhase != 0, or an initial call (which asks for one more pass),
// and OneIteration <= 2.
bool startPart(Block& b) {
  InstanceData* d = b.did;
  bool s;
  if (restartPhase(d) != 0) {
    s = true;
  } else if (initialFlag(d) == 1) {
    needIterationFlag(d) = 1;
    s = true;
  } else {
    s = false;
  }
  return s && OneIteration(d) <= 2;
}

// restartPhase 2, or an initial call without restart and without word 10.
bool initialPart(Block& b) {
  InstanceData* d = b.did;
  if (restartPhase(d) == 2) return true;
  if (restartPhase(d) == 0 && initialFlag(d) == 1 && b.iuser[QIN_I_POST_INIT_EVENT] == 0) {
    needIterationFlag(d) = 1;
    return true;
  }
  return false;
}

// The homotopy is off or at its first step; a NaN lambda counts as a step.
bool noHomotopyStep(const Block& b) { return homotopyActive(b.did) == 0 || homotopyLambda(b.did) == 0.0; }
bool noHomotopyStepAtMost(const Block& b) { return homotopyActive(b.did) == 0 || homotopyLambda(b.did) <= 0.0; }

bool levelDue(Block& b, int k) {
  InstanceData* d = b.did;
  bool due;
  if (*b.idemand >= k && *b.validLevel < k)
    due = true;
  else if (eventFlag(d) != 0)
    due = true;
  else
    due = *b.idemand == DemandCrossings;
  return due && OneIteration(d) != -1;
}

int lowering(Block& b, bool holds) {
  if (holds) *b.validLevel = 0;
  return holds ? 1 : 0;
}

}  // namespace

int sectionGuard(Block& b, Section s) {
  InstanceData* d = b.did;
  switch (s) {
    case Section::Start: return lowering(b, startPart(b));
    case Section::LambdaZeroStart: return lowering(b, startPart(b) && noHomotopyStep(b));
    case Section::LambdaZeroStartAtMost: return lowering(b, startPart(b) && noHomotopyStepAtMost(b));
    case Section::Parameter: return parametersChangedFlag(d) != 0 && noHomotopyStep(b) ? 1 : 0;
    case Section::HomotopyIndependent: return parametersChangedFlag(d) != 0 ? 1 : 0;
    case Section::InitialValue:
      return lowering(b, initialPart(b) && noHomotopyStepAtMost(b) && OneIteration(d) <= 2);
    case Section::InitializationSystem: return lowering(b, initialPart(b));
    case Section::EndOfInitialization:
      if (restartPhase(d) == 2) return 1;
      if (restartPhase(d) == 0 && initialFlag(d) == 1) {
        needIterationFlag(d) = 1;
        return 1;
      }
      return 0;
    case Section::Unconditional: return 1;
    case Section::OutputLevel:
    case Section::DerivativeLevel:
    case Section::AuxiliaryLevel: {
      const int k = s == Section::OutputLevel ? 1 : s == Section::DerivativeLevel ? 2 : 3;
      if (!levelDue(b, k)) return 0;
      *b.validLevel = k;
      return 1;
    }
  }
  return 0;
}

}  // namespace korvel
