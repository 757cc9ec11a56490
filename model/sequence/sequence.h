// The evaluation sequence: the head the DSblock entry calls once per pass,
// the start-guess stores, the sequence proper and its end.
#pragma once

#include "block.h"
#include "frame.h"
#include "orders.h"

namespace korvel {

constexpr double kEnthalpyStartGuess = 83680.0;  // 4184 J/(kg K) x 20 K

// equations_: Y[0] := processor time, Y[1] counts the passes with eventFlag,
// the start guard, then the start-guess block, which calls the sequence
// proper.
void evaluationHead(Block& b);
// The start-guess block: the enthalpy guesses under the start section, the
// start guard once more, then the sequence proper from inside its frame.
void startGuessBlock(Block& b);
// The 16N+8 start-guess positions of the enthalpy guesses, ascending.
int enthalpyGuessPositions(const Layout& L, int* out);
// The sequence proper: one frame around every step of the pass.
void sequenceProper(Block& b);

// End of the sequence.
// Auxiliary level: the 12N+4 negated parameter copies and the auxiliary copy.
void signCopies(Block& b);
// Start section: the Boolean start values of the hcf > hcn relations.
void booleanStartValues(Block& b);
// The flag of the remembered-value bookkeeping at types 1 and 2.
bool bookkeepingFlag(const Block& b);
// Unconditional: bookkeeping type 1 and the release of all temporaries.
void endOfPass(Block& b);

// Calls into the bookkeeping with the block's arrays.
void saveIterationVariables(Block& b);  // UpdateInitVars, flag 1, while no homotopy is active
void rememberedValues(Block& b, int type, int flag);

}  // namespace korvel
