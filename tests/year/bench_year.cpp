// Benchmark of a year in co-simulation (hourly communication points) of the
// given floor counts (default 10 and 1): wall time of initialization and of
// the run, and the integrator's statistics report at its end.
// usage: bench_year [days] [floors ...]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

#include "fmu_host.h"
#include "identity.h"

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? atoi(argv[1]) : 365;
  if (days < 1 || days > 365) {
    fprintf(stderr, "usage: bench_year [days 1..365] [floors ...]\n");
    return 2;
  }
  std::vector<int> floors;
  for (int i = 2; i < argc; ++i) floors.push_back(atoi(argv[i]));
  if (floors.empty()) floors = {10, 1};
  for (int n : floors) {
    if (!korvel::isSupportedFloorCount(n)) {
      fprintf(stderr, "bench_year: no library for %d floors\n", n);
      return 2;
    }
    qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(n)));
    if (!lib.ok()) {
      fprintf(stderr, "bench_year: %s\n", lib.error().c_str());
      return 1;
    }
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(n);
    o.loggingOn = true;
    qtest::FmuInstance inst(lib, o);
    const double a = now();
    if (inst.initialize(0.0, 86400.0 * days) > fmi2Warning) {
      fprintf(stderr, "bench_year: initialization failed\n%s", inst.logText().c_str());
      return 1;
    }
    const double b = now();
    int s = 0;
    for (; s < 24 * days; ++s)
      if (inst.doStep(3600.0 * s, 3600.0) != fmi2OK) break;
    const double c = now();
    inst.terminate();
    printf("%d floors, %d days: initialization %.3f s, run %.3f s (%d of %d steps)\n", n, days, b - a, c - b, s,
           24 * days);
    for (const qtest::LogLine& l : inst.logs())
      if (l.message.find("Statistics") != std::string::npos || l.message.find("Rejected") != std::string::npos ||
          l.status > fmi2OK)
        printf("%s\n", l.message.c_str());
  }
  return 0;
}
