// One instance of the building model of this test's floor count, driven
// pass by pass through the head of the sequence.
#pragma once

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "capture_logger.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "recorder.h"
#include "sequence/sequence.h"

namespace stest {

// Built at the first call and then shared by every Instance, so references to it stay valid until
// the program ends.
inline const korvel::Layout& layout() {
  static const korvel::Layout L(QTEST_FLOORS);
  return L;
}

// Owns the instance block and the arrays a pass works on. It uses the global records and the
// thread's current did, so keep one alive at a time per thread.
struct Instance {
  // Must stay the first member: the vectors below are initialised in declaration order and take
  // their sizes from it.
  const korvel::Layout& L = layout();
  InstanceData* did = nullptr;
  // F and nominal are copies of X, which gives them the same length, filled with zeros.
  std::vector<double> X = std::vector<double>(L.nx()), F = X, nominal = X, DP = std::vector<double>(L.np()),
                      U = std::vector<double>(L.nu()), Y = std::vector<double>(L.ny()),
                      W = std::vector<double>(L.nw()), QZ = std::vector<double>(L.nCrossings());
  std::vector<const char*> texts = std::vector<const char*>(L.nsp());
  double duser[6] = {};
  int iuser[16] = {};
  int idemand = DemandInitial, validLevel = 0, ierr = 0;
  double time = 0.0;
  StackData sd = {};

  Instance() {
    // Also disarms gAction, so a test sets its action after constructing the instance.
    clearRecords();
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    int err = 0;
    declareNew2_(X.data(), F.data(), DP.data(), U.data(), Y.data(), W.data(), nominal.data(), texts.data(), &err, 0,
                 nullptr);
    InitializeQuillrunStruct(duser, iuser);
    did->duser = duser;
    did->iuser = iuser;
    QINPropagateDidToThread(did);
    QINGetFunctionData(&sd);
    // An initial call's first pass without homotopy.
    did->initialFlag = 1;
    did->eventFlag = 1;
    did->parametersChangedFlag = 1;
    did->homotopyActive = 0;
    // At lambda 0 the recorder ignores a QiErrHomotopyStart action, so tests of that path depend
    // on the 1 here.
    did->homotopyLambda = 1.0;
  }
  ~Instance() {
    // clearRecords() leaves this switch alone, so without the reset it would carry over into the
    // next test.
    stest::gRelationOn = false;
    delayBuffersCloseNew(did);
    qinForgetBasicStruct(duser, iuser);
    QINPropagateDidToThread(nullptr);
    PopAllMarks();
    free(did);
  }
  // A copy would free did twice, and its did would still point at the duser and iuser of the
  // source.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // For calling sequence functions directly. The pointers refer to this object's members and end
  // with it.
  korvel::Block block() {
    return {&idemand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
            Y.data(), W.data(), QZ.data(), duser, iuser, (char**)texts.data(), did, &sd, &ierr, &L};
  }
  // One pass through the head; the records of the pass replace the earlier.
  int pass() {
    clearRecordsKeepAction();
    // Demand, level and ierr go in as the test or the previous pass left them; unlike call(),
    // nothing is reset.
    equations_(&idemand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
               Y.data(), W.data(), QZ.data(), duser, iuser, (char**)texts.data(), did, &sd, &ierr);
    return ierr;
  }
  static void clearRecordsKeepAction() {
    // clearRecords() would drop the action armed for the coming pass, so it is saved and put back.
    const Action a = gAction;
    clearRecords();
    gAction = a;
  }
  // One call of the DSblock entry.
  int call(int demand, double t = 0.0) {
    clearRecordsKeepAction();
    idemand = demand;
    time = t;
    // Cleared so that the returned value belongs to this call. validLevel is carried over from
    // earlier calls.
    ierr = 0;
    setBasicStruct(duser, iuser, did);
    dsblock_did(&idemand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
                Y.data(), W.data(), QZ.data(), duser, iuser, (char**)texts.data(), did, &ierr);
    return ierr;
  }
  double* startGuess() { return qinRealArea(did, QIN_AREA_START_GUESS); }
};

}  // namespace stest
