// Remembered values: the model's entries into the bookkeeping, over this
// build's Layout.
#include "bookkeeping.h"

#ifndef QIN_FLOORS
#error "QIN_FLOORS must be defined"
#endif

extern "C" {

// The Layout is built anew on each call from QIN_FLOORS; the unnamed arguments are not used.
void initializeDataNew(double* time, double*, double*, double* U, double*, int*, int*, double* F, double*, double* W,
                       double*, double*, int* iuser, char**, InstanceData* did, int type, int flag) {
  korvel::bookkeepingEntry(korvel::Layout(QIN_FLOORS), time, U, F, W, iuser, did, type, flag);
}

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                    double* W, double* QZ, double* duser, int* iuser, char** cuser, int callType, int initialValue,
                    int eventValue, int optionalEventCall) {
  // The sign is dropped in iuser itself, so -4 becomes 4 and meets the mode >= 4 test in
  // rememberedValuePass.
  if (iuser[QIN_I_WORD12] < 0) iuser[QIN_I_WORD12] = -iuser[QIN_I_WORD12];
  InstanceData* did = qinTempData();
  // Both flags must be set before the call below, since the check and the pass read them from did.
  did->initialFlag = initialValue;
  did->eventFlag = eventValue;
  initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, duser, iuser, cuser, did, callType, optionalEventCall);
}

}  // extern "C"
