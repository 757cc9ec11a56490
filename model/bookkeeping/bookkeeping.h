// Remembered-value and iteration-variable bookkeeping that the evaluation
// sequence calls.  UpdateInitVars (save and restore of the homotopy
// iteration variables) is part of the model interface (qin_model.h).
#pragma once

#include "qin_model.h"

extern "C" {

// The remembered-value bookkeeping.  type: 0 at the switch from the
// initial-value section to the initialization systems, 2 at the end of
// initialization, 1 at the end of every pass.
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F,
                       double* Y, double* W, double* QZ, double* duser, int* iuser, char** cuser, InstanceData* did,
                       int type, int flag);

}  // extern "C"
