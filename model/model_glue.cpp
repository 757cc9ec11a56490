// The building model as the run-time sees it: counts, default image and the
// entries of the evaluation sequence and of the start-value chain.
#include "identity.h"
#include "layout.h"
#include "nonlinear/systems.h"
#include "qin_model.h"
#include "sequence/sequence.h"
#include "start/start_table.h"

#ifndef QIN_FLOORS
#error "QIN_FLOORS must be defined"
#endif

namespace {

constexpr korvel::Layout kLayout(QIN_FLOORS);

QinModelInfo makeInfo() {
  QinModelInfo m{};
  m.modelIdentifier = korvel::modelIdentifier(QIN_FLOORS);
  m.guid = korvel::modelGuid(QIN_FLOORS);
  m.floors = QIN_FLOORS;
  m.nx = kLayout.nx();
  m.nx2 = kLayout.nx2();
  m.nu = kLayout.nu();
  m.ny = kLayout.ny();
  m.nw = kLayout.nw();
  m.np = kLayout.np();
  m.nsp = kLayout.nsp();
  m.nrel2 = kLayout.nrel2();
  m.nrel = kLayout.nrel();
  m.ncons = 0;
  m.dae = 0;
  m.nconstaux = kLayout.nconstaux();
  m.nStringVars = kLayout.nStringVars();
  m.QNLmax = kLayout.QNLmax();
  m.nMonitored = kLayout.nMonitored();
  m.nPre = kLayout.nPre();
  m.nStartGuess = kLayout.nStartGuess();
  m.nScratchReal = kLayout.nScratchReal();
  m.nScratchInt = korvel::nlSystems(kLayout).intEnd();
  m.nDiscretePairs = 2;
  m.nHomotopySave = kLayout.nHomotopySave();
  m.nTimers = 0;
  m.nSamples = 0;
  m.nExternalObjects = 2;
  m.nDelayBuffers = 1;
  m.bufferSize = 20000;
  m.modelAreaBytes = 0;
  m.nAliasNames = kLayout.nAliasNames();
  m.nAliasElements = kLayout.nAliasElements();
  return m;
}

}  // namespace

extern "C" {

// Made on first use: loading the library runs no initializer of the model.
const QinModelInfo* qinModelInfo(void) {
  static const QinModelInfo info = makeInfo();
  return &info;
}

void qinModelInitImage(InstanceData*) {}

// The head of the evaluation sequence over this build's Layout.
void equations_(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U, double* DP, int* IP,
                int* LP, double* F, double* Y, double* W, double* QZ, double* duser, int* iuser, char** cuser,
                InstanceData* did, StackData* sd, int* ierr) {
  korvel::Block b{idemand, validLevel, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, duser, iuser, cuser, did, sd, ierr,
                  &kLayout};
  korvel::evaluationHead(b);
}

// The declaration chain: one slice that stores the whole table and ends the
// chain.  The error word, the flag, the six words and the result record
// travel unchanged and are never touched.
#if QIN_FLOORS == 1
#define QIN_FIRST_SLICE declare__0
#else
#define QIN_FIRST_SLICE declare__4
#endif

void QIN_FIRST_SLICE(double* X, double* F, double* DP, double* U, double* Y, double* W, double* nominal,
                     const char** cuser, int* QiErr, int flag, int, int, int, int, int, int, void* result) {
  (void)QiErr;
  (void)flag;
  (void)result;
  korvel::storeStartValues(kLayout, korvel::StartArrays{X, F, DP, U, Y, W, nominal, cuser});
}

void declareNew2_(double* X, double* F, double* DP, double* U, double* Y, double* W, double* nominal,
                  const char** cuser, int* QiErr, int flag, void* result) {
  QIN_FIRST_SLICE(X, F, DP, U, Y, W, nominal, cuser, QiErr, flag, 0, 0, 0, 0, 0, 0, result);
}

void declareNew_(double* X, double* DP, double* U, const char** cuser, int* QiErr, int flag, void* result) {
  declareNew2_(X, nullptr, DP, U, nullptr, nullptr, nullptr, cuser, QiErr, flag, result);
}

void declare_(double* X, double* DP, double* U, const char** cuser, int* QiErr) {
  declareNew2_(X, nullptr, DP, U, nullptr, nullptr, nullptr, cuser, QiErr, 0, nullptr);
}

}  // extern "C"
