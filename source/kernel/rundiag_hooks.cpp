// The integrators' hooks into the run diagnostics: each makes its owner
// the current simulator for the call when it is not already.
#include "rundiag_internal.h"

extern "C" {

// Forwards integrator calls to the diagnostics functions of the same purpose, which work on
// whichever simulator is current. A null owner or the current one goes straight through. For
// another owner, quillrunEnter switches to it and hands back the previous simulator, which
// quillrunLeave must receive after the call; a path that skipped this would leave later
// diagnostics working on the wrong run.
void qinHookUpdateErrCount(void* owner, int order, int status, int n, const double* weight, const double* error,
                           int divide, double t, double h, double errorNorm, double factor) {
  if (!owner || owner == quillrunCurrentSimulator()) {
    updateErrCount(order, status, n, weight, error, divide, t, h, errorNorm, factor);
    return;
  }
  SimulatorState* previous = quillrunEnter((SimulatorState*)owner);
  updateErrCount(order, status, n, weight, error, divide, t, h, errorNorm, factor);
  quillrunLeave(previous);
}

int qinHookBifurcationInitializeScales(void* owner, int nz, const double* g, double t) {
  if (!owner || owner == quillrunCurrentSimulator()) return QINBifurcationInitializeScales(nz, g, t);
  SimulatorState* previous = quillrunEnter((SimulatorState*)owner);
  // The result is held in r because the previous simulator has to be restored before returning.
  const int r = QINBifurcationInitializeScales(nz, g, t);
  quillrunLeave(previous);
  return r;
}

void qinHookBifurcationUpdateScales(void* owner, int nz, const double* g, double t) {
  if (!owner || owner == quillrunCurrentSimulator()) return QINBifurcationUpdateScales(nz, g, t);
  SimulatorState* previous = quillrunEnter((SimulatorState*)owner);
  QINBifurcationUpdateScales(nz, g, t);
  quillrunLeave(previous);
}

void qinHookBifurcationJRoot(void* owner, int index, int nz) {
  if (!owner || owner == quillrunCurrentSimulator()) return QINBifurcationJRoot(index, nz);
  SimulatorState* previous = quillrunEnter((SimulatorState*)owner);
  QINBifurcationJRoot(index, nz);
  quillrunLeave(previous);
}

// g1, g2, jroot and nextTime are passed on untouched, so a null jroot still selects the marks set
// through qinHookBifurcationJRoot for the same owner.
int qinHookBifurcationIsApproaching(void* owner, int nz, const double* g1, const double* g2, const int* jroot,
                                    const double* nextTime, double t1, double t2) {
  if (!owner || owner == quillrunCurrentSimulator())
    return QINBifurcationIsApproaching(nz, g1, g2, jroot, nextTime, t1, t2);
  SimulatorState* previous = quillrunEnter((SimulatorState*)owner);
  const int r = QINBifurcationIsApproaching(nz, g1, g2, jroot, nextTime, t1, t2);
  quillrunLeave(previous);
  return r;
}

}  // extern "C"
