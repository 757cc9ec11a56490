// Helpers for the run-time tests.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "qin_runtime.h"
#include "raises.h"

namespace rtest {

using qtest::raises;

// An instance made from the default image; freed with free().
inline InstanceData* newInstance() {
  InstanceData* did = (InstanceData*)calloc(1, qinInstanceDataSize());
  QINInitializeDid(did);
  return did;
}

}  // namespace rtest
