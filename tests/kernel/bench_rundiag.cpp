// Measures the per-step cost of the step-size diagnostics at 432
// components (diagnostics on and off) and of the crossing-scale update at
// 268 crossing functions.  Not a test: run it by hand in a scratch
// directory (it writes "diagnostics.txt").
//
//   bench_rundiag [steps]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "qin_runtime.h"
#include "quillrun.h"
#include "rundiag.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? atoi(argv[1]) : 20000;
  const int n = 432, nz = 268;
  std::vector<double> weight(n, 1.0), error(n), g(nz);
  for (int i = 0; i < n; ++i) error[i] = (i % 17) * 0.02;
  for (int i = 0; i < nz; ++i) g[i] = 1.0 + i;
  errCountAllocate(n);
  int& flags = getBasicIQuillrunStruct()[QIN_I_FLAGS];
  for (int on = 0; on < 2; ++on) {
    flags = on ? QIN_DIAG_STEP_SIZE : 0;
    const double t0 = now();
    for (int k = 0; k < steps; ++k) updateErrCount(4, 0, n, weight.data(), error.data(), 1, k * 1e-3, 1e-3, 0.9, 1.0);
    printf("updateErrCount, %d components, diagnostics %s: %.3f us per step\n", n, on ? "on " : "off",
           (now() - t0) / steps * 1e6);
  }
  flags = 0;
  QINBifurcationInitializeScales(nz, g.data(), 0.0);
  const double t0 = now();
  for (int k = 0; k < steps; ++k) {
    g[k % nz] += 1e-3;
    QINBifurcationUpdateScales(nz, g.data(), k * 1e-3);
  }
  printf("QINBifurcationUpdateScales, %d functions: %.3f us per step\n", nz, (now() - t0) / steps * 1e6);
  errCountDeAllocate();
  return 0;
}
