// Helpers for the run-time tests.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "qin_runtime.h"

namespace rtest {

// Runs f under a catch point; true when a run-time error unwound out of it.
// f must not own objects with non-trivial destructors in the frames that
// the unwind crosses.
template <class F>
bool raises(F f) {
  QinCatchPoint cp;
  if (QIN_CATCH_ENTER(&cp) == 0) {
    f();
    qinCatchLeave(&cp);
    return false;
  }
  qinCatchLeave(&cp);
  return true;
}

inline std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (const auto& l : qtest::sinkLines()) out.push_back(l.text);
  return out;
}

// An instance made from the default image; freed with free().
inline InstanceData* newInstance() {
  InstanceData* did = (InstanceData*)calloc(1, qinInstanceDataSize());
  QINInitializeDid(did);
  return did;
}

}  // namespace rtest
