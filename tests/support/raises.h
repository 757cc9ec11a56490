// Catch points for tests that link the run-time directly.
#pragma once

#include "qin_runtime.h"

namespace qtest {

// Runs f under a catch point; true when a run-time error unwound out of it.
// The frames the unwind crosses (f and what it calls) must not own objects
// with non-trivial destructors.
template <class F>
bool raises(F f) {
  F* volatile call = &f;  // f itself is not live across the catch point
  QinCatchPoint cp;
  if (QIN_CATCH_ENTER(&cp) == 0) {
    (*call)();
    qinCatchLeave(&cp);
    return false;
  }
  qinCatchLeave(&cp);
  return true;
}

}  // namespace qtest
