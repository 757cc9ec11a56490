// Idle forms of the standalone driver's hooks.  They are weak so that the
// driver's own definitions take their place when it is linked in.
#include "qilf_hooks.h"

extern "C" {

__attribute__((weak)) int ds_res_int_poll_fast(int, int, const double*, const char* const*, double) {
  return 0;
}

__attribute__((weak)) void QinDsResCollectNonlinearEquationTags(int, int, const char*) {}

__attribute__((weak)) void QinCollectCrossingExpressions(int, const char*, const char*) {}

}  // extern "C"
