// End of the sequence: negated copies, Boolean start values, the
// bookkeeping of every pass and the release of its temporaries.
#include "qin_runtime.h"
#include "sequence.h"

namespace korvel {

namespace {

void negate(Block& b, int w, int dp) { b.W[w] = -b.DP[dp]; }

// The two consecutive copies of a bottom, door, slab or roof.
void pairCopies(Block& b, const ConstructionBase& base, ConstructionKind kind) {
  const int w = base.trail + Layout::signCopyTrailOffset(kind);
  const int dp = base.dp + Layout::signCopyDpOffset(kind);
  negate(b, w, dp);
  negate(b, w + 1, dp + 1);
}

// A wall or window: its first copy in the surface entries, its second in
// its trailing record.
void surfaceCopies(Block& b, int c) {
  const Layout& L = b.L();
  const ConstructionKind kind = L.constructionKind(c);
  const ConstructionBase base = L.constructionBase(c);
  const int dp = base.dp + Layout::signCopyDpOffset(kind);
  negate(b, L.surfaceSignCopyW(L.exteriorSurfaceOf(c)), dp);
  negate(b, base.trail + Layout::signCopyTrailOffset(kind), dp - 1);
}

}  // namespace

void signCopies(Block& b) {
  const Layout& L = b.L();
  for (int c = 0; c < L.nConstructions(); ++c) {
    const ConstructionKind kind = L.constructionKind(c);
    if (kind == ConstructionKind::Wall || kind == ConstructionKind::Window)
      surfaceCopies(b, c);
    else
      pairCopies(b, L.constructionBase(c), kind);
  }
  b.W[L.plantSignCopyW()] = -b.W[L.plantSignSourceW()];
}

void booleanStartValues(Block& b) {
  const Layout& L = b.L();
  double* guess = startGuesses(b.did);
  for (int k = 1; k <= L.N; ++k) {
    const int w = L.comfortHcfW(k);
    guess[L.comfortStartGuess(k)] = b.W[w] > b.W[w + 1] ? 1.0 : 0.0;
  }
}

bool bookkeepingFlag(const Block& b) {
  return eventOptional(b.did) != 0 && b.iuser[QIN_I_HAS_STATES] != 0 && *b.idemand == DemandCrossings;
}

void endOfPass(Block& b) {
  rememberedValues(b, 1, bookkeepingFlag(b) ? 1 : 0);
  QINJPopAllMarks(b.sd);
}

}  // namespace korvel
