// Save and restore of the homotopy iteration variables, over this build's
// Layout.
#include "bookkeeping.h"

#ifndef QIN_FLOORS
#error "QIN_FLOORS must be defined"
#endif

extern "C" {

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double* W, double*,
                    double*, int*, char**, InstanceData* did, int mode) {
  korvel::updateHomotopyVariables(korvel::Layout(QIN_FLOORS), W, did, mode);
}

}  // extern "C"
