// An instance sized like the three-floor model, for the nonlinear-system
// block and the bookkeeping, driven directly or through dsblock_did.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "capture_logger.h"
#include "layout.h"
#include "nonlinear/nonlinear_block.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace nltest {

#ifndef NLTEST_FLOORS
// A build can define another floor count; the table sizes and the model counts follow from it.
#define NLTEST_FLOORS 3
#endif
constexpr int kFloors = NLTEST_FLOORS;
// Built on the first call and then shared, so it can be used during static initialization, and
// references to it stay valid.
inline const korvel::Layout& layout() {
  static const korvel::Layout L(kFloors);
  return L;
}

// The sequence the test model's equations_ runs (set by a test).
using Sequence = void (*)(const korvel::NlArgs& a);
// While this is null, equations_ runs no sequence. It is global, so a test that sets it has to
// reset it.
extern Sequence gSequence;

// Owns the instance data and the arrays of one model. The instance data points back to duser and
// iuser inside this object, which is why it can't be copied.
struct Instance {
  InstanceData* did = nullptr;
  std::vector<double> X, F, U, DP, Y, W, QZ;
  double duser[6] = {};
  int iuser[16] = {};
  char* cuser[64] = {};
  int validLevel = 0;
  int idemand = 0;
  double time = 0.0;
  StackData sd{};
  int ierr = 0;

  Instance() {
    const korvel::Layout& L = layout();
    X.assign(L.nx(), 0.0);
    F.assign(L.nx(), 0.0);
    U.assign(L.nu(), 0.0);
    DP.assign(L.np(), 0.0);
    Y.assign(L.ny(), 0.0);
    W.assign(L.nw(), 0.0);
    QZ.assign(2 * L.nrel(), 0.0);
    // Zeroed memory, so fields that the initialization below doesn't set start at zero; the
    // destructor releases it with free.
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    InitializeQuillrunStruct(duser, iuser);
    did->duser = duser;
    did->iuser = iuser;
    setBasicStruct(duser, iuser, did);
    QINGetFunctionData(&sd);
    // The instance starts in the state of an initial call at an event. Tests of ordinary
    // evaluations clear initialFlag and eventFlag themselves.
    did->initialCallCounter = 1;
    did->initialFlag = 1;
    did->eventFlag = 1;
  }
  // The runtime's references to the instance go first: the buffers are closed, the basic structure
  // is forgotten and the thread's pointer is cleared. Freeing did earlier would leave them
  // dangling.
  ~Instance() {
    delayBuffersCloseNew(did);
    qinForgetBasicStruct(duser, iuser);
    QINPropagateDidToThread(nullptr);
    free(did);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // The result holds pointers to the live members, so changes made through it show in the
  // instance, and it must not outlive the instance.
  korvel::NlArgs args() {
    return korvel::NlArgs{&idemand, &validLevel, &time,    X.data(), nullptr,  U.data(),  DP.data(),
                          nullptr,  nullptr,     F.data(), Y.data(), W.data(), QZ.data(), duser,
                          iuser,    cuser,       did,      &sd,      &ierr};
  }
  // One dsblock_did call.
  int call(int demand, double t) {
    idemand = demand;
    time = t;
    // The error goes to a local variable, so the ierr member that args() hands out keeps its
    // value.
    int e = 0;
    dsblock_did(&idemand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
                Y.data(), W.data(), QZ.data(), duser, iuser, cuser, did, &e);
    return e;
  }
  // Both areas are indexed by the slot of the remembered value, not by its W or F index.
  double* last() { return qinRealArea(did, QIN_AREA_LAST); }
  double* pre() { return qinRealArea(did, QIN_AREA_PRE); }
};

}  // namespace nltest
