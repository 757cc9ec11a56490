// Kernel stopwatches on the microsecond wall clock.
#include "qin_kernel.h"
#include "qin_runtime.h"

namespace {
thread_local double gSlot = 0.0;
}

extern "C" {

double quillruntime2_(const int* flag, double* slot) {
  if (!slot) return 0.0;
  if (flag && *flag == 0) {
    *slot = myclock();
    return 0.0;
  }
  return (myclock() - *slot) * 1e-6;
}

double quillruntime_(const int* flag) { return quillruntime2_(flag, &gSlot); }

}  // extern "C"
