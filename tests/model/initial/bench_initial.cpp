// Measures the initial call of the ten-floor model (instance set-up not
// counted) and the residual and Jacobian evaluations of one radiator
// nominal-point system.  Not a test: run it by hand.
//
//   bench_initial [initial calls] [residual evaluations]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "../model_instance.h"
#include "initial/radiator.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

const korvel::Layout L(10);

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? atoi(argv[1]) : 50;
  const int evaluations = argc > 2 ? atoi(argv[2]) : 200000;
  Instance m;
  if (m.call(DemandInitial) != 0) {
    fprintf(stderr, "initial call failed\n");
    return 1;
  }
  double t0 = now();
  for (int i = 0; i < calls; ++i) m.call(DemandInitial);
  const double perCall = (now() - t0) / calls;
  printf("initial call (10 floors): %.3f ms\n", 1e3 * perCall);

  double f[5], J[25];
  double sink = 0;
  t0 = now();
  for (int i = 0; i < evaluations; ++i) {
    korvel::radiatorResidual(L, 1, m.DP.data(), m.W.data(), f);
    sink += f[0];
  }
  const double perResidual = (now() - t0) / evaluations;
  t0 = now();
  for (int i = 0; i < evaluations; ++i) {
    korvel::radiatorJacobian(L, 1, m.DP.data(), m.W.data(), J);
    sink += J[6];
  }
  const double perJacobian = (now() - t0) / evaluations;
  printf("radiator residual: %.1f ns, Jacobian: %.1f ns (%g)\n", 1e9 * perResidual, 1e9 * perJacobian, sink * 0);
  return 0;
}
