// Benchmark of the ten-floor evaluation sequence with its own (empty) units:
// passes at idemand 2 and 4, and a relation pattern outside events.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "conventions/conventions.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// The steady clock is monotonic, so a change of the system time during a run cannot distort the
// interval.
double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? atoi(argv[1]) : 200000;
  const korvel::Layout L(10);
  InstanceData* did = (InstanceData*)calloc(1, qinInstanceDataSize());
  QINInitializeDid(did);
  // Every array takes its length from the layout. The calls below get raw pointers into these
  // vectors, so none may be resized afterwards.
  std::vector<double> X(L.nx()), F(L.nx()), nominal(L.nx()), DP(L.np()), U(L.nu()), Y(L.ny()), W(L.nw()),
      QZ(L.nCrossings());
  std::vector<const char*> texts(L.nsp());
  double duser[6] = {};
  int iuser[16] = {};
  int err = 0;
  declareNew2_(X.data(), F.data(), DP.data(), U.data(), Y.data(), W.data(), nominal.data(), texts.data(), &err, 0,
               nullptr);
  InitializeQuillrunStruct(duser, iuser);
  // did only borrows the two local arrays, so they must stay in scope for as long as it is used.
  did->duser = duser;
  did->iuser = iuser;
  QINPropagateDidToThread(did);
  StackData sd;
  QINGetFunctionData(&sd);
  double time = 0.0;
  for (int demand : {2, 4}) {
    int idemand = demand, validLevel = 0, ierr = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) {
      // Reset before each pass, so that no pass starts from the level its predecessor left behind.
      validLevel = 0;
      equations_(&idemand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
                 Y.data(), W.data(), QZ.data(), duser, iuser, (char**)texts.data(), did, &sd, &ierr);
    }
    // Mean per pass: 0.2 s for 200000 passes prints as 1000.0 ns.
    printf("pass at idemand %d: %.1f ns\n", demand, 1e9 * seconds(t0) / passes);
  }
  int idemand = 2, validLevel = 0, ierr = 0;
  korvel::Block b{&idemand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
                  Y.data(), W.data(), QZ.data(), duser, iuser, (char**)texts.data(), did, &sd, &ierr, &L};
  did->eventFlag = 0;
  const int n = 100 * passes;
  // The volatile store keeps the compiler from dropping the result of the loop below.
  volatile bool sink = false;
  const auto t0 = std::chrono::steady_clock::now();
  // The mask cycles the left side through 0 to 1.023; steps from 501 on exceed 0.5, so both
  // outcomes of the relation are timed.
  for (int i = 0; i < n; ++i)
    sink = korvel::plainRelation(b, 3, 1e-3 * (i & 1023), 0.5, korvel::Compare::Greater, "x > 0.5", "(x)-(0.5)");
  printf("relation outside events: %.2f ns\n", 1e9 * seconds(t0) / n);
  (void)sink;
  // Detach the thread first, so that it does not keep a pointer to the freed block.
  QINPropagateDidToThread(nullptr);
  free(did);
  return 0;
}
