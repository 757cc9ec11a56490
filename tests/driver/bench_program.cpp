// Measures the poll after each model evaluation with no signal pending and
// the output-point hook per output point (no progress line due).  Not a
// test: run it by hand in a scratch directory (it looks for "request" and
// "stop" there).
//
//   bench_program [calls]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "dsprogram.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

long frozenClock() { return 0; }

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? atoi(argv[1]) : 1000000;
  dsProgramReset();
  dsProgram()->signalHandlersInstalled = 1;
  double t0 = now();
  int answers = 0;
  for (int k = 0; k < calls; ++k) answers += ds_res_int_poll(-1, 0, nullptr, nullptr);
  printf("ds_res_int_poll, no press pending: %.4f us per call\n", (now() - t0) / calls * 1e6);
  t0 = now();
  for (int k = 0; k < calls; ++k) answers += ds_res_int_poll_fast(-1, 0, nullptr, nullptr, 0.0);
  printf("ds_res_int_poll_fast, no press pending: %.4f us per call\n", (now() - t0) / calls * 1e6);
  dsSetProcessorClock(frozenClock);
  const double t = 0.0;
  t0 = now();
  for (int k = 0; k < calls; ++k) answers += atoutputpoint_(&t);
  printf("atoutputpoint_, no progress line due: %.4f us per output point\n", (now() - t0) / calls * 1e6);
  dsSetProcessorClock(nullptr);
  const int points = calls / 100 > 0 ? calls / 100 : 1;
  t0 = now();
  for (int k = 0; k < points; ++k) {
    dsProgram()->requestSeen = 1;  // every point makes its line and polls the files
    answers += atoutputpoint_(&t);
  }
  printf("atoutputpoint_, line and file polls at every point: %.2f us per output point\n", (now() - t0) / points * 1e6);
  return answers == 0 ? 0 : 1;
}
