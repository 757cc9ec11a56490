// Remembered values: monitored inputs, pre and last values.
#include "bookkeeping.h"

extern "C" {

void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                       double*, int*, char**, InstanceData*, int, int) {}

}  // extern "C"
