// Stand-ins for the entries the program calls in the result-file, input-
// signal and initial-value units, used while those are not linked: no
// result rows, no input-signal file, the initial values by the kernel's
// road.  The units replace them.
#include "dsprogram.h"

#define DS_WEAK __attribute__((weak))

extern "C" {

DS_WEAK int dsResRowsWritten(void) { return 0; }
DS_WEAK int dsResFileOpen(void) { return 0; }
DS_WEAK int dsResRunStarted(void) { return 0; }
DS_WEAK void dsResFlushNext(void) {}

DS_WEAK int dsInitial(SimulationInput* input, int resetKinds) { return dsInitial2(input, resetKinds, 0); }

DS_WEAK int aarsa1_(const char*, void*, const double*, void*, int* status, const int*, int* indexAbscissa) {
  if (!status || !indexAbscissa) return 1;
  *status = -1;
  *indexAbscissa = 0;
  return 0;
}

}  // extern "C"
