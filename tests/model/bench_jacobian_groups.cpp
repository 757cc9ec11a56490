// Measures the building's state Jacobian and Newton matrix: right-hand-side
// evaluations and time per Jacobian column by column and grouped; the
// Newton matrix's factorisation and solve dense (blocked LU) and sparse
// (KLU over the group pattern) with the fill-in; and a week of January in
// co-simulation at 1 h steps with grouping off, grouping on, and grouping
// with the sparse factorisation.  Not a test: run it by hand.
//
//   bench_jacobian_groups_<N> [days]
#include <klu.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "cvode_adapter.h"
#include "dense_lu.h"
#include "fmu_component.h"
#include "identity.h"
#include "integration.h"
#include "qin_model.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void silentLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
// Only the logger is supplied, the other callbacks and the environment are null. The struct has
// static storage because its address is handed to each instance.
fmi2CallbackFunctions callbacks{silentLogger, nullptr, nullptr, nullptr, nullptr};

// Takes a new instance through the FMI calls in their required order up to step mode. A failure
// ends the program, so callers need no null check; they release the result with fmiFreeInstance_.
FmuComponent* start() {
  FmuComponent* c = fmiInstantiate_("bench", fmi2CoSimulation, korvel::modelGuid(QTEST_FLOORS),
                                    "file://" QTEST_RESOURCES, &callbacks, fmi2False, fmi2False);
  // The || chain stops at the first call that fails. The experiment starts at time 0 with neither
  // a tolerance nor a stop time defined.
  if (!c || fmiSetupExperiment_(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
      fmiEnterInitializationMode_(c) != fmi2OK || fmiExitInitializationMode_(c) != fmi2OK) {
    fprintf(stderr, "initialization failed\n");
    exit(1);
  }
  return c;
}

// Returns the mean seconds per Jacobian at the component's present time and state and leaves the
// last one in J, stored by columns. Passing 0 for groups means column by column.
double jacobianTime(FmuComponent* c, long groups, std::vector<double>& J, int reps) {
  const long n = (long)c->nx;
  std::vector<double> y(c->x, c->x + n), fy(n), t1(n), t2(n), t3(n);
  // The right-hand side at the unperturbed state is an input of jac_Jacobian. It is computed
  // before the clock starts and is not part of the evaluation counts printed in main.
  jac_f(c->time, y.data(), fy.data(), c);
  jac_setup(groups);
  J.assign(n * n, 0.0);
  const double t0 = now();
  for (int r = 0; r < reps; ++r)
    jac_Jacobian(n, c->time, y.data(), fy.data(), J.data(), c, t1.data(), t2.data(), t3.data());
  // The grouping set by jac_setup outlives this call, so the model's own group count is put back
  // for whatever runs next.
  jac_setup(QJacobianCG_[0]);
  return (now() - t0) / reps;
}

// Builds M = I - gamma J, then times dense and sparse factorisation and solve on the same matrix.
// The component supplies only the order and the current step size.
void newtonMatrix(FmuComponent* c, const std::vector<double>& J) {
  const int n = (int)c->nx;
  double h = 0.0;
  qcvGetCurrentStep(c->integrator->cvodeMemory, &h);
  // In the first-order backward formula the factor on the right-hand side is the step itself;
  // higher orders would scale it.
  const double gamma = h;  // first order
  std::vector<double> M(J.size());
  for (size_t i = 0; i < J.size(); ++i) M[i] = -gamma * J[i];
  // With gamma = 10 s and a diagonal Jacobian entry of -0.01 1/s the entry becomes 0.1 + 1 = 1.1.
  for (int i = 0; i < n; ++i) M[i + (size_t)n * i] += 1.0;
  // pattern: every structural entry of the groups and the diagonal
  std::vector<int> start(n + 1, 0), rows;
  std::vector<char> hit((size_t)n * n, 0);
  for (int g = 0, k = 1; g < QJacobianCG_[0]; k += 1 + QJacobianCG_[k], ++g) {
    const int* map = QJacobianGC2_[g].map;
    // map[0] counts the column records; each holds a column, its number of rows and the rows, all
    // counted from 1. For {2, 4,2,1,4, 7,1,7} p goes from 1 to 5, marking rows 1 and 4 of column
    // 4, then row 7 of column 7.
    for (int i = 0, p = 1; i < map[0]; p += 2 + map[p + 1], ++i)
      for (int q = 0; q < map[p + 1]; ++q) hit[(map[p + 2 + q] - 1) + (size_t)n * (map[p] - 1)] = 1;
  }
  // The identity puts a 1 on the diagonal even where the Jacobian has no structural entry.
  for (int i = 0; i < n; ++i) hit[i + (size_t)n * i] = 1;
  std::vector<double> values;
  // Compressed columns for KLU: rows ascend within a column and start[j] is the column's first
  // place. Structural entries stay in even when their value is zero.
  for (int j = 0; j < n; ++j) {
    start[j] = (int)rows.size();
    for (int r = 0; r < n; ++r)
      if (hit[r + (size_t)n * j]) {
        rows.push_back(r);
        values.push_back(M[r + (size_t)n * j]);
      }
  }
  start[n] = (int)rows.size();
  const int nnz = start[n];
  std::vector<double> b(n, 1.0), x(n), work(qinDenseLuWorkSize(n)), lu(M.size());
  std::vector<int> piv(n + 1);
  const int reps = n > 200 ? 200 : 2000;
  double t0 = now();
  for (int r = 0; r < reps; ++r) {
    // Factoring overwrites its input, so each repetition begins with a fresh copy, whose cost is
    // included in the time. The last factors serve the solves below.
    lu = M;
    qinDenseLuFactor(n, lu.data(), piv.data(), work.data());
  }
  const double denseFactor = (now() - t0) / reps;
  t0 = now();
  for (int r = 0; r < reps; ++r) {
    x = b;
    qinDenseLuSolve(n, lu.data(), piv.data(), x.data());
  }
  const double denseSolve = (now() - t0) / reps;

  klu_common common;
  klu_defaults(&common);
  t0 = now();
  // The analysis depends on the pattern alone, so one result serves every factorisation below.
  klu_symbolic* symbolic = klu_analyze(n, start.data(), rows.data(), &common);
  const double analyse = now() - t0;
  klu_numeric* numeric = nullptr;
  t0 = now();
  for (int r = 0; r < reps; ++r) {
    // Releases the previous factors so that only one set is alive; the last set is kept for the
    // refactor and solve loops.
    if (numeric) klu_free_numeric(&numeric, &common);
    numeric = klu_factor(start.data(), rows.data(), values.data(), symbolic, &common);
  }
  const double sparseFactor = (now() - t0) / reps;
  t0 = now();
  // Refactoring keeps the pivot order of the existing factors and recomputes only their values, so
  // it needs the loop above to have run.
  for (int r = 0; r < reps; ++r) klu_refactor(start.data(), rows.data(), values.data(), symbolic, numeric, &common);
  const double sparseRefactor = (now() - t0) / reps;
  t0 = now();
  for (int r = 0; r < reps; ++r) {
    x = b;
    klu_solve(symbolic, numeric, n, 1, x.data(), &common);
  }
  const double sparseSolve = (now() - t0) / reps;
  // residual check of the sparse solve
  double res = 0.0;
  // Multiplies with the full M, not the compressed values, so a Jacobian entry outside the group
  // pattern would show up in the residual.
  for (int i = 0; i < n; ++i) {
    double s = -b[i];
    for (int j = 0; j < n; ++j) s += M[i + (size_t)n * j] * x[j];
    res = fmax(res, fabs(s));
  }
  printf("Newton matrix (gamma %.3g s): order %d, %d non-zeros (%.1f %%), %d blocks\n", gamma, n, nnz,
         100.0 * nnz / ((double)n * n), symbolic->nblocks);
  printf("  dense LU:  factor %8.2f us, solve %6.2f us\n", 1e6 * denseFactor, 1e6 * denseSolve);
  printf(
      "  KLU:       factor %8.2f us (refactor %.2f us, analysis once %.2f us), solve %6.2f us, "
      "factors %ld + %ld entries (fill-in %.2f), residual %.1e\n",
      1e6 * sparseFactor, 1e6 * sparseRefactor, 1e6 * analyse, 1e6 * sparseSolve, (long)numeric->lnz,
      (long)numeric->unz, (double)(numeric->lnz + numeric->unz) / nnz, res);
  klu_free_numeric(&numeric, &common);
  klu_free_symbolic(&symbolic, &common);
}

// Runs a fresh instance for the given days and prints one line. The sparse threshold is set before
// the instance exists, so it holds from initialisation on; the wall time includes creating and
// freeing the instance.
void week(const char* name, long groups, long sparseFrom, int days) {
  qcvSetSparseFromOrder(sparseFrom);
  const double t0 = now();
  FmuComponent* c = start();
  jac_setup(groups);
  int ok = 1;
  for (int h = 0; h < 24 * days && ok; ++h) ok = fmiDoStep_(c, 3600.0 * h, 3600.0, fmi2True) == fmi2OK;
  // Statistics and the sparse count are read before the instance is freed, because both come from
  // its integrator.
  IntegratorStatistics s = c->integrator->statistics;
  updateIntegrationStatistics(c, &s);
  const int sparse = qcvSparseNonZeros(c->integrator->cvodeMemory);
  fmiFreeInstance_(c);
  printf("  %-26s %7.2f s wall%s, %6ld steps, %5d Jacobians, %5d factorisations, %7d rhs (%s)\n", name, now() - t0,
         ok ? "" : " (FAILED)", (long)s.internalSteps, s.jacobianEvaluations, s.factorizations, s.rhsEvaluations,
         sparse ? "sparse" : "dense");
  jac_setup(QJacobianCG_[0]);
  qcvSetSparseFromOrder(0);
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? atoi(argv[1]) : 7;
  FmuComponent* c = start();
  // Six hourly steps move the state off its start values and leave the integrator with a step size
  // for newtonMatrix to read.
  for (int h = 0; h < 6; ++h) fmiDoStep_(c, 3600.0 * h, 3600.0, fmi2True);
  const long n = (long)c->nx, G = QJacobianCG_[0];
  std::vector<double> plain, grouped;
  const int reps = n > 200 ? 3 : 20;
  const double tp = jacobianTime(c, 0, plain, reps), tg = jacobianTime(c, G, grouped, reps);
  printf("%d floors, %ld states, %ld column groups\n", QTEST_FLOORS, n, G);
  printf("Jacobian column by column: %ld rhs evaluations, %.2f ms\n", n, 1e3 * tp);
  printf("Jacobian grouped:          %ld rhs evaluations, %.2f ms\n", G, 1e3 * tg);
  newtonMatrix(c, grouped);
  fmiFreeInstance_(c);
  printf("%d day(s) of January in 1 h steps:\n", days);
  week("grouping off", 0, 1L << 30, days);
  week("grouping on, dense LU", G, 1L << 30, days);
  week("grouping on, sparse LU", G, 1, days);
  return 0;
}
