// A model with small counts and no equations, for tests of the run-time
// that need a model linked but do not evaluate one.
#include "qin_model.h"

namespace {
QinModelInfo makeInfo() {
  // The braces zero the structure first, so a field not set below is 0 or null.
  QinModelInfo m{};
  m.modelIdentifier = "QinStubModel";
  m.guid = "{00000000-0000-0000-0000-000000000000}";
  m.floors = 0;
  m.nx = 2;
  m.nx2 = 2;
  m.nu = 1;
  m.ny = 2;
  m.nw = 3;
  m.np = 2;
  m.nsp = 1;
  m.nrel2 = 1;
  m.nrel = 2;
  m.nStringVars = 4;
  m.QNLmax = 2;
  m.nMonitored = 2;
  m.nPre = 3;
  m.nStartGuess = 2;
  m.nScratchReal = 4;
  m.nScratchInt = 4;
  m.nDiscretePairs = 1;
  m.nHomotopySave = 2;
  m.nExternalObjects = 2;
  m.nDelayBuffers = 1;
  m.bufferSize = 16;
  return m;
}
// Filled during static initialisation and constant afterwards. The pointer qinModelInfo hands out
// stays valid for the rest of the run.
const QinModelInfo kInfo = makeInfo();
}  // namespace

extern "C" {
const QinModelInfo* qinModelInfo(void) { return &kInfo; }
void qinModelInitImage(InstanceData*) {}
void equations_(int*, int*, double*, double*, double*, double*, double*, int*, int*, double*, double*,
                double*, double*, double*, int*, char**, InstanceData* did, StackData*, int* ierr) {
  // The one effect of this model: an error recorded in the instance is passed on, unless the
  // caller already has one. With instanceQiErr = 3, an *ierr of 0 becomes 3 and an *ierr of 1
  // stays 1. did is read on every call, so it must not be null.
  if (did->instanceQiErr != 0 && *ierr == 0) *ierr = did->instanceQiErr;
}
void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*,
                    double*, double*, int*, char**, InstanceData*, int) {}
void declareNew2_(double*, double*, double*, double*, double*, double*, double*, const char**, int*, int,
                  void*) {}
void declareNew_(double*, double*, double*, const char**, int*, int, void*) {}
void declare_(double*, double*, double*, const char**, int*) {}
}
