// One instance of a building model driven through dsblock_did, shared by the
// model tests and benchmarks: the arrays sized from a layout, the instance
// data with the resource path, and the basic structure.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/block.h"

namespace qtest {

struct ModelInstance {
  const korvel::Layout& layout;
  InstanceData* did = nullptr;
  std::vector<double> X, F, U, DP, Y, W, QZ, nominal;
  std::vector<const char*> texts;
  std::vector<char*> cuser;
  double duser[6] = {};
  int iuser[16] = {};
  int validLevel = -1;
  double time = 0.0;

  explicit ModelInstance(const korvel::Layout& l)
      : layout(l),
        X(l.nx()),
        F(l.nx()),
        U(l.nu()),
        DP(l.np()),
        Y(l.ny()),
        W(l.nw()),
        QZ(2 * l.nrel()),
        nominal(l.nx()),
        texts(l.nsp()),
        cuser(l.nsp()) {
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    strncpy(did->resources, QTEST_RESOURCES, sizeof did->resources - 1);  // the weather tables
    int err = 0;
    declareNew2_(X.data(), F.data(), DP.data(), U.data(), Y.data(), W.data(), nominal.data(), texts.data(), &err, 0,
                 nullptr);
    for (int i = 0; i < l.nsp(); ++i) cuser[i] = const_cast<char*>(texts[i]);
    InitializeQuillrunStruct(duser, iuser);
    did->duser = duser;
    did->iuser = iuser;
    setBasicStruct(duser, iuser, did);
  }
  ~ModelInstance() {
    QINPropagateDidToThread(did);
    delayBuffersCloseNew(did);  // closes the table objects
    qinForgetBasicStruct(duser, iuser);
    QINPropagateDidToThread(nullptr);
    free(did);
  }
  ModelInstance(const ModelInstance&) = delete;
  ModelInstance& operator=(const ModelInstance&) = delete;

  // One call of the model with the given demand; answers its error code.
  int call(int idemand) {
    int demand = idemand;
    int ierr = 0;
    dsblock_did(&demand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
                Y.data(), W.data(), QZ.data(), duser, iuser, cuser.data(), did, &ierr);
    return ierr;
  }
  // A block over the instance's arrays for unit functions.
  korvel::Block block(StackData* sd, int* demand, int* ierr) {
    return korvel::Block{demand,  &validLevel,  &time,    X.data(), nullptr,  U.data(),  DP.data(),
                         nullptr, nullptr,      F.data(), Y.data(), W.data(), QZ.data(), duser,
                         iuser,   cuser.data(), did,      sd,       ierr,     &layout};
  }
};

}  // namespace qtest
