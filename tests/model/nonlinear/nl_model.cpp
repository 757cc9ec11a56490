// The model behind the nonlinear-system tests: three-floor counts, an
// evaluation sequence a test chooses and the model's bookkeeping entries.
#include "bookkeeping/bookkeeping.h"
#include "nl_fixture.h"

namespace nltest {
Sequence gSequence = nullptr;
}

namespace {
// Takes the counts from the same layout that sizes the arrays of Instance, so the runtime's areas
// and the test's arrays agree.
QinModelInfo makeInfo() {
  const korvel::Layout& L = nltest::layout();
  QinModelInfo m{};
  m.modelIdentifier = "NlTestModel";
  m.guid = "{00000000-0000-0000-0000-000000000003}";
  m.floors = nltest::kFloors;
  m.nx = L.nx();
  m.nx2 = L.nx2();
  m.nu = L.nu();
  m.ny = L.ny();
  m.nw = L.nw();
  m.np = L.np();
  m.nsp = L.nsp();
  m.nrel2 = L.nrel2();
  m.nrel = L.nrel();
  m.nconstaux = L.nconstaux();
  m.nStringVars = 4;
  m.QNLmax = L.QNLmax();
  m.nMonitored = L.nMonitored();
  m.nPre = L.nPre();
  m.nStartGuess = L.nStartGuess();
  m.nScratchReal = L.nScratchReal();
  // The integer scratch size comes from the table of nonlinear systems, not from the layout: it is
  // the end of the integers those systems use.
  m.nScratchInt = korvel::nlSystems(L).intEnd();
  m.nDiscretePairs = 2;
  m.nHomotopySave = L.nHomotopySave();
  m.nExternalObjects = 2;
  m.nDelayBuffers = 1;
  m.bufferSize = 16;
  return m;
}
// Filled before main. That works because layout() builds its object on first use and doesn't
// depend on the order of static initialization across files.
const QinModelInfo kInfo = makeInfo();
}  // namespace

extern "C" {
const QinModelInfo* qinModelInfo(void) { return &kInfo; }
void qinModelInitImage(InstanceData*) {}
void equations_(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U, double* DP, int* IP,
                int* LP, double* F, double* Y, double* W, double* QZ, double* duser, int* iuser, char** cuser,
                InstanceData* did, StackData* sd, int* ierr) {
  // Without a sequence the evaluation computes nothing, and only the error check below runs.
  if (nltest::gSequence) {
    const korvel::NlArgs a{idemand, validLevel, time, X,     XD,    U,     DP,  IP, LP,  F,
                           Y,       W,          QZ,   duser, iuser, cuser, did, sd, ierr};
    nltest::gSequence(a);
  }
  // An error kept in the instance is passed on only if the sequence reported none, so a code
  // already in ierr, such as one from a failed solve, isn't overwritten.
  if (did->instanceQiErr != 0 && *ierr == 0) *ierr = did->instanceQiErr;
}
// The declare functions set no start values, so the arrays keep what the test put into them.
void declareNew2_(double*, double*, double*, double*, double*, double*, double*, const char**, int*, int, void*) {}
void declareNew_(double*, double*, double*, const char**, int*, int, void*) {}
void declare_(double*, double*, double*, const char**, int*) {}
}
// The runtime calls this by its fixed signature. Only W, the instance data and the mode matter
// here; whether values are saved or restored is decided in updateHomotopyVariables.
extern "C" void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double* W,
                               double*, double*, int*, char**, InstanceData* did, int mode) {
  korvel::updateHomotopyVariables(nltest::layout(), W, did, mode);
}
