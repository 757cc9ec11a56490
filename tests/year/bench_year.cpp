// Benchmark of a year in co-simulation (hourly communication points) of the
// given floor counts (default 10 and 1): wall time of initialization and of
// the run, the integrator's counters from its statistics report, the
// model's event counter and nonlinear-system totals, and an estimate of
// where the time goes from the cost of single evaluations measured in a
// model-exchange instance at the run's end state.
// usage: bench_year [days] [floors ...]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"
#include "recorder.h"

namespace {

double clockSeconds(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}
double now() { return clockSeconds(CLOCK_MONOTONIC); }
// Processor time of the process (on a shared machine the wall time also
// holds the time others ran).
double cpuNow() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The number after `label` and its colon in the statistics text; -1 when absent.
double counter(const std::string& text, const char* label) {
  const size_t p = text.find(label);
  if (p == std::string::npos) return -1;
  const size_t c = text.find(':', p);
  return c == std::string::npos ? -1 : atof(text.c_str() + c + 1);
}

struct Costs {
  double derivatives = 0, crossings = 0;  // seconds per evaluation
};

// Seconds per derivative evaluation and per crossing evaluation (output,
// derivative and auxiliary levels) at time t and states x.
Costs evaluationCosts(qtest::FmuLibrary& lib, int floors, double t, const std::vector<double>& x, int nz) {
  Costs c;
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(floors);
  o.type = fmi2ModelExchange;
  qtest::FmuInstance me(lib, o);
  if (me.initialize(0.0) > fmi2Warning) return c;
  fmi2EventInfo info{};
  do {
    if (me.newDiscreteStates(info) > fmi2Warning) return c;
  } while (info.newDiscreteStatesNeeded);
  if (me.enterContinuousTimeMode() > fmi2Warning || me.setStates(x) > fmi2Warning) return c;
  std::vector<double> dx, z;
  const int n = 200;
  double tau = t;
  for (int i = 0; i < 20; ++i) {  // the remembered starts settle at the new point
    me.setTime(tau += 1e-3);
    me.getDerivatives(dx, x.size());
  }
  double a = cpuNow();
  for (int i = 0; i < n; ++i) {
    me.setTime(tau += 1e-3);
    me.getDerivatives(dx, x.size());
  }
  c.derivatives = (cpuNow() - a) / n;
  a = cpuNow();
  for (int i = 0; i < n; ++i) {
    me.setTime(tau += 1e-3);
    me.getEventIndicators(z, (size_t)nz);
  }
  c.crossings = (cpuNow() - a) / n;
  me.terminate();
  return c;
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
    const korvel::Layout L(n);
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(n);
    o.loggingOn = true;
    qtest::FmuInstance inst(lib, o);
    const double a = now();
    if (inst.initialize(0.0, 86400.0 * days) > fmi2Warning) {
      fprintf(stderr, "bench_year: initialization failed\n%s", inst.logText().c_str());
      return 1;
    }
    const double b = now(), bCpu = cpuNow();
    int s = 0;
    for (; s < 24 * days; ++s)
      if (inst.doStep(3600.0 * s, 3600.0) != fmi2OK) break;
    const double c = now(), runCpu = cpuNow() - bCpu;

    std::vector<fmi2ValueReference> refs;
    for (int j = 1; j <= L.QNLmax(); ++j)
      for (int q = 0; q < 2; ++q) refs.push_back(qtest::vr(qtest::kAuxiliary, L.solverStatisticsW(j) + q, 3));
    std::vector<double> v, x;
    inst.getReal(refs, v);
    double solves = 0, residuals = 0;
    for (int j = 0; j < L.QNLmax(); ++j) solves += v[2 * j], residuals += v[2 * j + 1];
    const double events = inst.getReal(qtest::vr(qtest::kOutput, 1));
    refs.clear();
    for (int i = 0; i < L.nx(); ++i) refs.push_back(qtest::vr(qtest::kState, i));
    inst.getReal(refs, x);
    const double tEnd = 3600.0 * s;
    inst.terminate();

    std::string stats;
    for (const qtest::LogLine& l : inst.logs())
      if (l.message.find("Statistics") != std::string::npos) stats = l.message;
    const double cpu = counter(stats, "Simulation time");
    const double steps = counter(stats, "Number of internal steps");
    const double f = counter(stats, "Number of f function");
    const double g = counter(stats, "Number of g function");
    const double jac = counter(stats, "Number of Jacobian-evaluations");
    const double groups = counter(stats, "Jacobian column groups");
    const double lu = counter(stats, "Newton-matrix factorisations");
    const Costs k = evaluationCosts(lib, n, tEnd, x, 2 * L.nrel());

    printf(
        "%d floors, %d days: initialization %.3f s, run %.3f s wall, %.3f s CPU (%d of %d steps), integrator %.2f s "
        "CPU\n",
        n, days, b - a, c - b, runCpu, s, 24 * days, cpu);
    printf(
        "  internal steps %.0f, rhs %.0f by the integrator + %.0f in Jacobians, Jacobians %.0f (%.0f groups),\n"
        "  factorisations %.0f, root evaluations %.0f (each also runs the auxiliary level), events %.0f\n",
        steps, f, jac * groups, jac, groups, lu, g, events);
    printf("  nonlinear systems: %.0f solves, %.0f residuals\n", solves, residuals);
    if (k.derivatives > 0) {
      // The single evaluations start their nonlinear systems next to the
      // solution, so they cost less than the run's; the run's time is split
      // in their ratio.
      const double der = f * k.derivatives, jacs = jac * groups * k.derivatives, roots = g * k.crossings;
      const double scale = cpu / (der + jacs + roots);
      printf(
          "  per evaluation at the end state: derivatives %.1f us, crossings %.1f us; over the run %.0f us\n"
          "  per evaluation on average (the integrator's own work included), so the integrator's %.1f s split\n"
          "  in that ratio is about %.2f s rhs, %.2f s Jacobians, %.2f s roots with the auxiliary level\n",
          1e6 * k.derivatives, 1e6 * k.crossings, 1e6 * cpu / (f + jac * groups + g), cpu, der * scale, jacs * scale,
          roots * scale);
    }
    printf("  state hash %016llx\n", (unsigned long long)qtest::hashBytes(x.data(), x.size() * sizeof(double)));
    for (const qtest::LogLine& l : inst.logs())
      if (l.status > fmi2OK) printf("  %s\n", l.message.c_str());
  }
  return 0;
}
