// Real-time timer stubs: real time is not available on this platform.
#include "udstimer.h"

#include "qin_kernel.h"

extern "C" {

// Answers the timer entries without doing any timer work: the initial call sends one message at
// level 2 and returns 1, the others return a fixed value. No argument is read, so records and rows
// stay untouched.
int udsTimerInit(int, int, const double*, const double*, double, double, ZadOrara*) {
  aprint(2,
         "The realtime-part of quillrun is not available for the machine\nwhere quillrun is running (i.e., grid=5 is "
         "not possible).\n");
  return 1;
}

int udsTimerStart(double*) { return 1; }
int udsTimerRun(double*, const double*, double) { return 1; }
void udsTimerClose(void) {}
int udsTimerStartQuillrun(void) { return 0; }
int udsTimerBegin(void) { return 1; }
int udsTimerSetAction(void) { return 1; }
int udsTimerSetParam(void) { return 1; }
int udsTimerGetResult(void) { return 1; }

}  // extern "C"
