// One instance of the test model with its arrays and basic records, driven
// through dsblock_did directly.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "capture_logger.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "test_model.h"

namespace ktest {

struct Instance {
  InstanceData* did = nullptr;
  double X[QTEST_NX] = {}, F[QTEST_NX] = {}, U[QTEST_NU] = {}, DP[QTEST_NP] = {}, Y[QTEST_NY] = {},
         W[QTEST_NW] = {}, QZ[2 * QTEST_NREL] = {};
  double duser[6] = {};
  int iuser[16] = {};
  char text[501] = {};
  char* cuser[QTEST_NSP] = {text};
  int validLevel = -1;
  int demand = 0;  // idemand after the last call (the entry may rewrite it)
  double time = 0.0;

  Instance() {
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    const char* strings[QTEST_NSP] = {};
    double nominal[QTEST_NX];
    int err = 0;
    declareNew2_(X, F, DP, U, Y, W, nominal, strings, &err, 0, nullptr);
    strncpy(text, strings[0], 500);
    InitializeQuillrunStruct(duser, iuser);
    did->duser = duser;
    did->iuser = iuser;
    setBasicStruct(duser, iuser, did);
  }
  ~Instance() {
    delayBuffersCloseNew(did);
    qinForgetBasicStruct(duser, iuser);
    QINPropagateDidToThread(nullptr);
    free(did);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int call(int idemand, double t) {
    demand = idemand;
    time = t;
    int ierr = 0;
    dsblock_did(&demand, &validLevel, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, cuser,
                did, &ierr);
    return ierr;
  }
  // Initial call at time 0; the states start from their start values.
  int initialize(double t = 0.0) { return call(DemandInitial, t); }

  QtestTrace& trace() { return *qtestTrace(did); }
  int* relationWord() { return qinRelInts(did) + 1 + QTEST_NREL + 9; }
  int* relationEvaluated() { return qinRelInts(did) + 1; }
  int* discrete() { return qinIntArea(did, QIN_AREA_DISCRETE); }
};

}  // namespace ktest
