// Measures the hydraulic part of one right-hand-side evaluation of the
// ten-floor building after its initial call: time per call, passes and
// residual evaluations per circuit system from a converged state, from a
// perturbed start and at a numerical-Jacobian column.  Not a test: run it
// by hand.
//
//   bench_hydraulic_network [repetitions]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/hydraulic_network.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

using namespace korvel;

const Layout L(10);

struct Instance {
  InstanceData* did = nullptr;
  std::vector<double> X, F, U, DP, Y, W, QZ, nominal;
  std::vector<const char*> texts;
  std::vector<char*> cuser;
  double duser[6] = {};
  int iuser[16] = {};
  int validLevel = -1;
  double time = 0.0;
  int demand = DemandDerivatives;
  int ierr = 0;
  StackData sd{};

  Instance()
      : X(L.nx()), F(L.nx()), U(L.nu()), DP(L.np()), Y(L.ny()), W(L.nw()), QZ(2 * L.nrel()), nominal(L.nx()),
        texts(L.nsp()), cuser(L.nsp()) {
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    strncpy(did->resources, QTEST_RESOURCES, sizeof did->resources - 1);
    int err = 0;
    declareNew2_(X.data(), F.data(), DP.data(), U.data(), Y.data(), W.data(), nominal.data(), texts.data(), &err, 0,
                 nullptr);
    for (int i = 0; i < L.nsp(); ++i) cuser[i] = const_cast<char*>(texts[i]);
    InitializeQuillrunStruct(duser, iuser);
    did->duser = duser;
    did->iuser = iuser;
    setBasicStruct(duser, iuser, did);
  }
  ~Instance() {
    QINPropagateDidToThread(did);
    delayBuffersCloseNew(did);
    qinForgetBasicStruct(duser, iuser);
    QINPropagateDidToThread(nullptr);
    free(did);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int call(int idemand) {
    int d = idemand;
    int e = 0;
    dsblock_did(&d, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(), Y.data(),
                W.data(), QZ.data(), duser, iuser, cuser.data(), did, &e);
    return e;
  }
  // The initial call, then the valve coefficients the unit multiplies its
  // characteristics with (the start-up units write them at the initial point).
  void start() {
    if (call(DemandInitial) != 0) abort();
    for (int k = 1; k <= L.N; ++k) {
      const int P = L.circuitParameterW(k);
      W[P + 453] = W[P + 434] / sqrt(W[P + 452]);
      W[P + 490] = W[P + 471] / sqrt(W[P + 489]);
    }
    QINPropagateDidToThread(did);
    QINGetFunctionData(&sd);
    did->initialFlag = 0;
    did->eventFlag = 0;
  }
  Block block() {
    return Block{&demand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr, F.data(),
                 Y.data(), W.data(), QZ.data(), duser, iuser, cuser.data(), did, &sd, &ierr, &L};
  }
  // Runs f under a catch point; answers true when it raised.
  template <class Fn>
  bool raises(Fn&& f) {
    QinCatchPoint cp;
    volatile bool raised = false;
    if (QIN_CATCH_ENTER(&cp) == 0) {
      f();
    } else {
      raised = true;
      QINJPopAllMarks(&sd);
      did->instanceQiErr = 0;
    }
    qinCatchLeave(&cp);
    return raised;
  }
  // The whole hydraulic part of one derivative evaluation.
  bool network() {
    ierr = 0;
    Block b = block();
    bool failed = false;
    const bool raised = raises([&] {
      for (int k = L.N; k >= 1 && !failed; --k) {
        const CircuitHydraulics& c = circuitHydraulics(L, k);
        circuitFrontPart(b, c);
        failed = circuitNetwork(b, c) != 0;
      }
    });
    return !raised && !failed;
  }
  double& at(int k, Hq q) { return W[circuitHydraulics(L, k).w[(int)q]]; }
  double pump() { return X[L.pumpSpeedX()]; }
};

// Air states of zone k at temperature T (300 kg of air, 5 g/kg of water).
void setAirTemperature(Instance& m, int k, double T) {
  const double mass = 300.0, Xw = 0.005;
  m.X[L.zoneX(k) + 2] = mass;
  m.X[L.zoneX(k) + 3] = Xw * mass;
  const double u = (T - 273.15) * (1006 * (1 - Xw) + 1860 * Xw) + 2501014.5 * Xw - 84437.5;
  m.X[L.zoneX(k) + 1] = u * mass;
}


double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void run(Instance& m, const char* what, int reps, void (*before)(Instance&)) {
  double calls0[10], res0[10];
  for (int k = 1; k <= L.N; ++k) {
    const double* s = m.W.data() + L.solverStatisticsW(circuitHydraulics(L, k).system);
    calls0[k - 1] = s[0];
    res0[k - 1] = s[1];
  }
  double spent = 0;
  for (int r = 0; r < reps; ++r) {
    if (before) before(m);
    const double t0 = now();
    if (!m.network()) {
      printf("%s: failed\n", what);
      return;
    }
    spent += now() - t0;
  }
  printf("%s: %.2f us per call\n", what, 1e6 * spent / reps);
  for (int k = L.N; k >= 1; --k) {
    const double* s = m.W.data() + L.solverStatisticsW(circuitHydraulics(L, k).system);
    printf("  circuit %2d: %.2f passes, %.2f residuals per call\n", k, (s[0] - calls0[k - 1]) / reps,
           (s[1] - res0[k - 1]) / reps);
  }
}

// The remembered values of the unknowns moved by 10 Pa.
void perturb(Instance& m) {
  double* last = lastValues(m.did);
  for (int k = 1; k <= L.N; ++k) {
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    for (int i = 0; i < c.n; ++i) last[c.slots[i]] = m.W[c.unknownW[i]] + 10.0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? atoi(argv[1]) : 200;
  Instance m;
  m.start();
  for (int k = 1; k <= L.N; ++k) setAirTemperature(m, k, 285.15);
  if (!m.network()) return 1;
  // converged: the remembered values are the solution
  double* last = lastValues(m.did);
  for (int k = 1; k <= L.N; ++k) {
    const CircuitHydraulics& c = circuitHydraulics(L, k);
    for (int i = 0; i < c.n; ++i) last[c.slots[i]] = m.W[c.unknownW[i]];
  }
  run(m, "converged", reps, nullptr);
  run(m, "perturbed start", reps, perturb);
  m.iuser[QIN_I_IN_JACOBIAN] = 1;
  run(m, "numerical-Jacobian column", reps, nullptr);
  m.iuser[QIN_I_IN_JACOBIAN] = 0;
  return 0;
}
