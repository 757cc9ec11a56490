// Frame and section guards of the equation blocks.
#pragma once

#include "block.h"

namespace korvel {

// The frame test: the pass is not void and the error word lets bodies run
// (0, or -999 so that the outputs are complete at termination).
inline bool frameTest(const Block& b) {
  return restartRequest(b.did) == 0 && (*b.ierr == QiErrOk || *b.ierr == QiErrTerminate);
}
// The end of every frame: the instance's own code into the error word.
inline void frameEnd(Block& b) {
  if (instanceErrorCode(b.did) != 0) *b.ierr = instanceErrorCode(b.did);
}
// One unit of work as a block of its own: it runs under the frame while the
// current section is enabled.
template <class F>
inline void unitBlock(Block& b, F&& work) {
  if (frameTest(b) && blockEnableFlag(b.did) != 0) work();
  frameEnd(b);
}

// Sections of the evaluation sequence.
enum class Section {
  Start,
  LambdaZeroStart,       // no homotopy step: lambda == 0
  LambdaZeroStartAtMost, // no homotopy step: lambda <= 0
  Parameter,
  HomotopyIndependent,
  InitialValue,
  InitializationSystem,
  EndOfInitialization,
  Unconditional,
  OutputLevel,
  DerivativeLevel,
  AuxiliaryLevel
};

// The guard of a section with its side effects on needIterationFlag and
// validLevel; answers the new value of blockEnableFlag (0 or 1).
int sectionGuard(Block& b, Section s);
// A section switch: blockEnableFlag := the section's guard.
inline void sectionSwitch(Block& b, Section s) { blockEnableFlag(b.did) = sectionGuard(b, s); }

}  // namespace korvel
