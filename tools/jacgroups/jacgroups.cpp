// Writes the column-group tables of the state Jacobian of one building
// model (the floor count it is linked with).
//
// The pattern comes from the model itself: at every sample point each
// state is perturbed (the integrator's own increment and a larger one the
// other way) and every derivative whose bits change counts as a non-zero.
// The points: the initialized start point and every fourth hour of a
// January and a July day of co-simulation with the shipped weather, each
// also with the controllers' integrators moved off their limits.  The
// union over all points is coloured (column_groups.h) and written as C++
// data.
//
//   jacgroups_<N> <output.cpp> <resources directory>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "column_groups.h"
#include "fmu_component.h"
#include "identity.h"
#include "integration.h"
#include "layout.h"
#include "qin_runtime.h"

namespace {

void silentLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

struct Sampler {
  long n = 0;
  std::vector<std::vector<char>> hit;  // hit[column][row]
  long points = 0, evaluations = 0, failures = 0, unsteadyRows = 0;

  // One sweep over every column at the instance's current point.
  void sweep(FmuComponent* c) {
    if (!c->integrator) return;
    sweepAt(c, std::vector<double>(c->x, c->x + n));
  }

  // A sweep at the current point with every controller's integrator moved
  // so that its output lies inside its limits: a saturated limiter hides
  // the dependencies of the valves and of the boiler on the controllers'
  // inputs, which the rest of the year needs.
  void sweepModulating(FmuComponent* c) {
    if (!c->integrator) return;
    const korvel::Layout L(QIN_FLOORS);
    std::vector<double> y(c->x, c->x + n), f(n);
    struct Loop {
      int integrator, unlimited, yMax, yMin;
    };
    std::vector<Loop> loops;
    for (int k = 1; k <= L.N; ++k)
      loops.push_back(
          {L.circuitX(k), L.roomControllerOutputW(k) + 9, L.roomControllerYMaxDp(k), L.roomControllerYMaxDp(k) + 1});
    loops.push_back(
        {L.boilerPidIntegratorX(), L.plantTvW() + 32, L.boilerControllerYMaxDp(), L.boilerControllerYMaxDp() + 1});
    const double t = c->time;
    c->basicI->w[QIN_I_IN_JACOBIAN] = 1;
    for (const Loop& l : loops) {
      // the output is affine in the integrator: two evaluations place it
      // in the middle of the limits
      const double target = 0.5 * (c->p[l.yMax] + c->p[l.yMin]);
      const double i0 = y[l.integrator];
      if (jac_f(t, y.data(), f.data(), c) != 0) continue;
      const double u0 = c->w[l.unlimited];
      y[l.integrator] = i0 + 1.0;
      if (jac_f(t, y.data(), f.data(), c) != 0) {
        y[l.integrator] = i0;
        continue;
      }
      const double slope = c->w[l.unlimited] - u0;
      y[l.integrator] = slope != 0.0 ? i0 + (target - u0) / slope : i0;
    }
    c->basicI->w[QIN_I_IN_JACOBIAN] = 0;
    sweepAt(c, y);
    // back at the trajectory's point for the next step
    std::vector<double> back(c->x, c->x + n);
    c->basicI->w[QIN_I_IN_JACOBIAN] = 1;
    (void)jac_f(t, back.data(), f.data(), c);
    c->basicI->w[QIN_I_IN_JACOBIAN] = 0;
  }

  void sweepAt(FmuComponent* c, std::vector<double> y) {
    const double t = c->time;
    std::vector<double> base(n), again(n), f(n);
    c->basicI->w[QIN_I_IN_JACOBIAN] = 1;
    if (jac_f(t, y.data(), base.data(), c) != 0) {
      c->basicI->w[QIN_I_IN_JACOBIAN] = 0;
      ++failures;
      return;
    }
    ++points;
    const double srur = 1.4901161193847656e-08;
    for (long j = 0; j < n; ++j) {
      const double yj = y[j];
      const double scale = fmax(fabs(yj), fabs(c->nominal[j]));
      const double small = scale > 0.0 ? srur * scale : 1e-8;
      const double large = scale > 0.0 ? 1e-4 * scale : 1e-6;
      const double larger = scale > 0.0 ? 1e-2 * scale : 1e-4;
      const double steps[3] = {yj < 0.0 ? -small : small, yj < 0.0 ? large : -large, yj < 0.0 ? -larger : larger};
      for (double h : steps) {
        y[j] = yj + h;
        ++evaluations;
        if (jac_f(t, y.data(), f.data(), c) != 0) {
          ++failures;
          continue;
        }
        for (long r = 0; r < n; ++r)
          if (memcmp(&f[r], &base[r], sizeof(double)) != 0) hit[j][r] = 1;
      }
      y[j] = yj;
    }
    // Rows that do not come back bit for bit at the same point would make
    // every column look like a dependency: counted for the report.
    if (jac_f(t, y.data(), again.data(), c) == 0)
      for (long r = 0; r < n; ++r)
        if (memcmp(&again[r], &base[r], sizeof(double)) != 0) ++unsteadyRows;
    c->basicI->w[QIN_I_IN_JACOBIAN] = 0;
  }
};

// Hours between sample points of a day.
const int kSampleHours = 4;

// A day of co-simulation from `start` in hourly steps, sampled at its start
// and every kSampleHours.
bool sampleDay(Sampler& s, const std::string& resources, double start) {
  fmi2CallbackFunctions cb{};
  cb.logger = silentLogger;
  FmuComponent* c = fmiInstantiate_("jacgroups", fmi2CoSimulation, korvel::modelGuid(QIN_FLOORS), resources.c_str(),
                                    &cb, fmi2False, fmi2False);
  if (!c) return false;
  bool ok = fmiSetupExperiment_(c, fmi2False, 0.0, start, fmi2False, 0.0) == fmi2OK &&
            fmiEnterInitializationMode_(c) == fmi2OK && fmiExitInitializationMode_(c) == fmi2OK;
  if (ok) {
    if (s.n == 0) {
      s.n = (long)c->nx;
      s.hit.assign(s.n, std::vector<char>(s.n, 0));
    }
    s.sweep(c);
    s.sweepModulating(c);
    double t = start;
    for (int h = 1; h <= 24 && ok; ++h, t += 3600.0) {
      ok = fmiDoStep_(c, t, 3600.0, fmi2True) == fmi2OK;
      if (ok && h % kSampleHours == 0) {
        s.sweep(c);
        s.sweepModulating(c);
      }
    }
  }
  fmiFreeInstance_(c);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s output.cpp resources-directory\n", argv[0]);
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  char absolute[4096];
  if (!realpath(argv[2], absolute)) {
    fprintf(stderr, "%s: no directory %s\n", argv[0], argv[2]);
    return 2;
  }
  std::string resources = std::string("file://") + absolute;
  if (resources.back() != '/') resources += '/';
  Sampler s;
  const double days[2] = {0.0, 182.0 * 86400.0};  // 1 January, 2 July
  for (double d : days)
    if (!sampleDay(s, resources, d)) {
      fprintf(stderr, "%s: the day from %g s failed\n", argv[0], d);
      return 1;
    }
  const long n = s.n;
  long measured = 0;
  for (long j = 0; j < n; ++j)
    for (long r = 0; r < n; ++r) measured += s.hit[j][r];
  jacgroups::Pattern columns(n);
  long nonZeros = 0;
  for (long j = 0; j < n; ++j)
    for (long r = 0; r < n; ++r)
      if (s.hit[j][r]) {
        columns[j].push_back((int)r);
        ++nonZeros;
      }
  const std::vector<int> group = jacgroups::colourColumns(columns, (int)n);
  const int G = jacgroups::groupCount(group);
  if (!jacgroups::validColouring(columns, (int)n, group)) {
    fprintf(stderr, "%s: invalid colouring\n", argv[0]);
    return 1;
  }

  std::string out;
  char line[256];
  snprintf(line, sizeof line,
           "// Column groups of the state Jacobian, %d floors: %ld states, %ld non-zeros (%ld measured), %d groups.\n"
           "// Written by jacgroups from %ld sample points; do not edit.\n",
           QIN_FLOORS, n, nonZeros, measured, G, s.points);
  out += line;
  out += "#include \"qin_model.h\"\n\nnamespace {\n";
  for (int g = 0; g < G; ++g) {
    std::vector<int> map;
    int entries = 0;
    for (long j = 0; j < n; ++j)
      if (group[j] == g && !columns[j].empty()) {
        ++entries;
        map.push_back((int)j + 1);
        map.push_back((int)columns[j].size());
        for (int r : columns[j]) map.push_back(r + 1);
      }
    map.insert(map.begin(), entries);
    snprintf(line, sizeof line, "const int kRows%d[] = {", g);
    out += line;
    for (size_t i = 0; i < map.size(); ++i) {
      snprintf(line, sizeof line, "%s%d", i ? "," : "", map[i]);
      out += line;
    }
    out += "};\n";
  }
  out += "}  // namespace\n\nextern \"C\" {\nextern const int QJacobianCG_[] = {";
  snprintf(line, sizeof line, "%d", G);
  out += line;
  for (int g = 0; g < G; ++g) {
    int m = 0;
    for (long j = 0; j < n; ++j) m += group[j] == g;
    snprintf(line, sizeof line, ",\n  %d", m);
    out += line;
    for (long j = 0; j < n; ++j)
      if (group[j] == g) {
        snprintf(line, sizeof line, ",%ld", j + 1);
        out += line;
      }
  }
  // no grouping of the states and inputs together, and no further count
  out += ",\n  0, 0};\nextern const QJacobianGroupMap QJacobianGC2_[] = {";
  for (int g = 0; g < G; ++g) {
    snprintf(line, sizeof line, "%s{1, kRows%d}", g ? ", " : "", g);
    out += line;
  }
  out += "};\nextern const int QJacobianDefined_ = 0;\n}\n";

  const std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0 || rename(tmp.c_str(), argv[1]) != 0) {
    fprintf(stderr, "%s: cannot write %s\n", argv[1], argv[1]);
    return 1;
  }
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf(
      "jacgroups %d floors: %ld states, %ld non-zeros (%ld measured), %d groups, %ld points, %ld evaluations "
      "(%ld failed), %ld unsteady rows, %.1f s\n",
      QIN_FLOORS, n, nonZeros, measured, G, s.points, s.evaluations, s.failures, s.unsteadyRows, spent);
  return 0;
}
