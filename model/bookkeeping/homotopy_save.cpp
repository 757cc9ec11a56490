// Save and restore of the homotopy iteration variables.
#include "bookkeeping.h"

extern "C" {

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                    double*, int*, char**, InstanceData*, int) {}

}  // extern "C"
