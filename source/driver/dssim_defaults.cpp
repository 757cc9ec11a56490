// Stand-ins for the result file's real-time hook and the input signals
// while they are not linked: no real-time coupling, no input file.
#include "dsdriver.h"

#define DS_WEAK __attribute__((weak))

extern "C" {

DS_WEAK int dsshared_(int*, double*, int* status) {
  if (status) *status = 0;
  return 2;
}
DS_WEAK int aarsa2_(int*, double*, int*) { return 0; }
DS_WEAK int aarsa3_(int*) { return 0; }
DS_WEAK int aarsa4_(int*, double*, double*) { return 0; }

}  // extern "C"
