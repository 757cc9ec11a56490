// Head of the sequence and the start-guess block.
#include "bookkeeping/bookkeeping.h"
#include "qin_runtime.h"
#include "sequence.h"
#include "sequence/hooks.h"

namespace korvel {

// Opens a pass and fills the enthalpy start guesses ahead of the sequence proper. evaluationHead
// sets the section flag that startGuessBlock tests, and startGuessBlock then calls sequenceProper,
// so the later steps run nested inside it. The last two functions pass the block's arrays to the
// run-time bookkeeping.
int enthalpyGuessPositions(const Layout& L, int* out) {
  // out needs room for 16N+8 ints, 56 for three floors.
  int n = 0;
  for (int k = 1; k <= L.N; ++k)
    for (int j = 0; j < 16; ++j) out[n++] = L.circuitEnthalpyGuess(k) + j;
  for (int j = 0; j < 8; ++j) out[n++] = L.plantEnthalpyGuess(j);
  return n;
}

void evaluationHead(Block& b) {
  InstanceData* d = b.did;
  if (*b.idemand == DemandInitial) acceptedComfortInitialCall(b, BuildingUnit{b.L().N});
  blockEnableFlag(d) = 1;
  b.Y[0] = MyCPUTime(*b.idemand, *b.validLevel, *b.time, b.X, b.XD, b.U);
  if (eventFlag(d)) b.Y[1] = b.Y[1] + 1.0;
  sectionSwitch(b, Section::Start);
  startGuessBlock(b);
  frameEnd(b);
}

void startGuessBlock(Block& b) {
  if (frameTest(b)) {
    if (blockEnableFlag(b.did)) {
      const Layout& L = b.L();
      double* guess = startGuesses(b.did);
      for (int k = 1; k <= L.N; ++k)
        for (int j = 0; j < 16; ++j) guess[L.circuitEnthalpyGuess(k) + j] = kEnthalpyStartGuess;
      for (int j = 0; j < 8; ++j) guess[L.plantEnthalpyGuess(j)] = kEnthalpyStartGuess;
    }
    sectionSwitch(b, Section::Start);
    // Runs even when the start section is off; only a failed frame test skips it.
    sequenceProper(b);
  }
  frameEnd(b);
}

void saveIterationVariables(Block& b) {
  // Values reached while the homotopy is active are not saved.
  if (homotopyActive(b.did) != 0) return;
  UpdateInitVars(b.time, b.X, b.XD, b.U, b.DP, b.IP, b.LP, b.F, b.Y, b.W, b.QZ, b.duser, b.iuser, b.cuser, b.did, 1);
}

void rememberedValues(Block& b, int type, int flag) {
  initializeDataNew(b.time, b.X, b.XD, b.U, b.DP, b.IP, b.LP, b.F, b.Y, b.W, b.QZ, b.duser, b.iuser, b.cuser, b.did,
                    type, flag);
}

}  // namespace korvel
