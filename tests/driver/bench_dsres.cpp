// Measures the cost of one result row of the test model, with the flush
// paced as in a run and with a flush at every row.  Not a test: run it by
// hand in a scratch directory (it writes "bench_dsres.mat").
//
//   bench_dsres [rows]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "dsdriver.h"
#include "quillrun.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int quiet(int, const char*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? atoi(argv[1]) : 200000;
  for (int everyRow = 0; everyRow < 2; ++everyRow) {
    SimulatorState* s =
        QuillrunNew2(nullptr, nullptr, "bench_dsres.mat", nullptr, nullptr, nullptr, quiet, 0, nullptr, 1, 0);
    if (!s) return 1;
    QuillrunExperiment e = QuillrunGetExperiment(s);
    e.StopTime = 1.0, e.Increment = 0.1, e.Algorithm = 4;
    QuillrunSetExperiment(s, e);
    if (QuillrunInitialize(s) != 1) return 1;
    SimulatorState* previous = quillrunEnter(s);
    DriverState* d = dsDriver();
    s->outputRequest = 1;
    const double t0 = now();
    for (int k = 0; k < rows; ++k) {
      s->currentTime = k * 1e-6;
      if (everyRow) d->result.flushClock = -1.0;
      if (ds_res_write() != 0) return 1;
    }
    const double t = now() - t0;
    printf("result row of %d columns, %s: %.3f us per row\n", d->result.nColumns,
           everyRow ? "flushed every row" : "flush paced", t / rows * 1e6);
    quillrunLeave(previous);
    QuillrunTerminateAndFree(s, 1, nullptr, 0);
  }
  remove("bench_dsres.mat");
  return 0;
}
