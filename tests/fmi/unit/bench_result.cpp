// Benchmark: result_sample per step at the ten-floor sizes (np 3006, nx
// 432, ny 2, nu 92, nw 37839) on a record of the FMI layer; the samples go
// through the ring to the file in the current directory.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <cstdio>

#include "fmu_component.h"
#include "result_file.h"

namespace {
void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
}  // namespace

int main() {
  FmuComponent c;
  memset(&c, 0, sizeof c);
  fmi2CallbackFunctions cb{};
  cb.logger = logger;
  c.functions = &cb;
  c.instanceName = strdup("bench");
  c.fmuType = fmi2ModelExchange;
  c.np = 3006;
  c.nx = 432;
  c.ny = 2;
  c.nu = 92;
  c.nw = 37839;
  c.p = (double*)calloc(c.np, sizeof(double));
  c.x = (double*)calloc(c.nx, sizeof(double));
  c.der = (double*)calloc(c.nx, sizeof(double));
  c.y = (double*)calloc(c.ny, sizeof(double));
  c.u = (double*)calloc(c.nu, sizeof(double));
  c.w = (double*)calloc(c.nw, sizeof(double));
  c.resultStoring = 1;
  if (result_setup(&c) != 0 || !c.resultBuffer) return 1;
  const int steps = 5000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 1; k <= steps; ++k) {
    c.time = 0.01 * k;
    c.x[0] = sin(c.time);
    if (result_sample(&c, 1) != 0) return 1;
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / steps;
  printf("result_sample at the ten-floor sizes: %.2f us per step\n", us);
  result_teardown(&c);
  return 0;
}
