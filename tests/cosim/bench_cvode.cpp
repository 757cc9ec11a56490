// Measures the Newton-matrix factorisation at 432 states (the library's own
// dense LU against the reference LAPACK routine and the blocked LU the integrator layer attaches) and the
// cost of integration cycles on a 432-state stiff network with a grouped
// difference Jacobian.  Not a test: run it by hand.
//
//   bench_cvode [states] [repetitions]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <sundials/sundials_context.h>
#include <sundials/sundials_dense.h>

#include "cvode_adapter.h"
#include "dense_lu.h"

extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void fillMatrix(int n, std::vector<double>& a) {
  unsigned seed = 12345u;
  a.assign((size_t)n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      a[(size_t)i + (size_t)n * j] = ((seed >> 8) & 0xffff) / 65536.0 - 0.5;
    }
  for (int i = 0; i < n; ++i) a[(size_t)i + (size_t)n * i] += n;
}

struct Timing {
  double best, median;
};

Timing summarise(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t.front(), t[t.size() / 2]};
}

// A chain of thermal nodes, each coupled to its neighbours and to a common
// fast node: stiff, with a Jacobian that three column groups cover except
// the common node's column, which every row sees.
struct Network {
  int n;
  std::vector<double> c, g;
  long evaluations = 0;
  // groups for the difference Jacobian: columns j with j % 3 == r (the
  // common node n-1 alone)
  std::vector<std::vector<int>> groups;
};

int networkRhs(double t, double* y, double* ydot, void* user) {
  Network* w = (Network*)user;
  const int n = w->n;
  ++w->evaluations;
  const double outside = 5.0 * sin(2e-4 * t);
  const double hub = y[n - 1];
  double hubFlow = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    double left = i > 0 ? y[i - 1] : outside;
    double right = i < n - 2 ? y[i + 1] : outside;
    double q = w->g[i] * (left - y[i]) + w->g[i] * (right - y[i]) + 0.01 * (hub - y[i]);
    ydot[i] = q / w->c[i];
    hubFlow += 0.01 * (y[i] - hub);
  }
  ydot[n - 1] = (hubFlow + 50.0 * (20.0 - hub)) / 10.0;
  return 0;
}

int networkEwt(const double* y, double* w, long n, void*) {
  for (long i = 0; i < n; ++i) w[i] = 1.0 / (1e-5 * fabs(y[i]) + 1e-5);
  return 0;
}

struct Cycle {
  void* mem;
  std::vector<double> fy;
};

int networkJac(long n, double t, double* y, const double* fy, double* J, void* user, double* tmp1, double*,
               double*) {
  Network* w = (Network*)user;
  const double srur = sqrt(ldexp(1.0, -52));
  std::vector<double> inc(n), save(n);
  for (const std::vector<int>& group : w->groups) {
    for (int j : group) {
      save[j] = y[j];
      double d = srur * fmax(fabs(y[j]), 1.0);
      y[j] += d;
      inc[j] = y[j] - save[j];
    }
    if (networkRhs(t, y, tmp1, user) != 0) return 1;
    for (int j : group) y[j] = save[j];
    for (int j : group) {
      // rows that depend on column j: its neighbours, itself, the hub row;
      // the hub column touches every row
      if (j == n - 1) {
        for (long r = 0; r < n; ++r) J[r + n * j] = (tmp1[r] - fy[r]) / inc[j];
        continue;
      }
      for (long r = std::max(0, j - 1); r <= std::min<long>(n - 2, j + 1); ++r)
        J[r + n * j] = (tmp1[r] - fy[r]) / inc[j];
      J[(n - 1) + n * j] = (tmp1[n - 1] - fy[n - 1]) / inc[j];
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 432;
  const int reps = argc > 2 ? atoi(argv[2]) : 10;
  std::vector<double> a, work;
  fillMatrix(n, a);

  // 1. the library's own dense LU
  std::vector<double> times;
  std::vector<sunindextype> lpiv(n);
  std::vector<double*> cols(n);
  for (int r = 0; r < reps; ++r) {
    work = a;
    for (int j = 0; j < n; ++j) cols[j] = work.data() + (size_t)n * j;
    double t0 = now();
    sunindextype info = SUNDlsMat_denseGETRF(cols.data(), n, n, lpiv.data());
    times.push_back(now() - t0);
    if (info != 0) printf("library LU: singular at %ld\n", (long)info);
  }
  Timing lib = summarise(times);

  // 2. the reference LAPACK routine
  times.clear();
  std::vector<int> piv(n);
  for (int r = 0; r < reps; ++r) {
    work = a;
    double t0 = now();
    int info = 0;
    dgetrf_(&n, &n, work.data(), &n, piv.data(), &info);
    times.push_back(now() - t0);
  }
  Timing lapack = summarise(times);

  // 3. the blocked LU the integrator layer attaches, and its portable form
  std::vector<double> space(qinDenseLuWorkSize(n));
  times.clear();
  for (int r = 0; r < reps; ++r) {
    work = a;
    double t0 = now();
    qinDenseLuFactorBaseline(n, work.data(), piv.data(), space.data());
    times.push_back(now() - t0);
  }
  Timing portable = summarise(times);
  times.clear();
  for (int r = 0; r < reps; ++r) {
    work = a;
    double t0 = now();
    int info = qinDenseLuFactor(n, work.data(), piv.data(), space.data());
    times.push_back(now() - t0);
    if (info != 0) printf("blocked LU: singular at %d\n", info);
  }
  Timing opt = summarise(times);
  std::vector<double> b(n, 1.0);
  double t0 = now();
  for (int r = 0; r < 100; ++r) qinDenseLuSolve(n, work.data(), piv.data(), b.data());
  double solve = (now() - t0) / 100;

  printf("Dense LU at %d states (%d runs)\n", n, reps);
  printf("  library dense LU         best %8.2f ms   median %8.2f ms\n", lib.best * 1e3, lib.median * 1e3);
  printf("  reference LAPACK dgetrf  best %8.2f ms   median %8.2f ms\n", lapack.best * 1e3, lapack.median * 1e3);
  printf("  blocked LU, portable     best %8.2f ms   median %8.2f ms\n", portable.best * 1e3,
         portable.median * 1e3);
  printf("  blocked LU (attached)    best %8.2f ms   median %8.2f ms\n", opt.best * 1e3, opt.median * 1e3);
  printf("  speed-up over library    %.1fx (median)\n", lib.median / opt.median);
  printf("  one solve                %8.3f ms\n", solve * 1e3);

  // 3. integration cycles on the network
  Network net;
  net.n = n;
  net.c.resize(n);
  net.g.resize(n);
  for (int i = 0; i < n; ++i) {
    net.c[i] = 1e4 * (1.0 + (i % 7));
    net.g[i] = 5.0 + 40.0 * ((i * 37) % 11);
  }
  net.groups.resize(4);
  for (int j = 0; j < n - 1; ++j) net.groups[j % 3].push_back(j);
  net.groups[3].push_back(n - 1);
  std::vector<double> y(n, 15.0);
  void* mem = qcvCreate();
  qcvInit(mem, networkRhs, 0.0, y.data(), n);
  qcvSetUserData(mem, &net);
  qcvWFtolerances(mem, networkEwt);
  qcvSetNonlinConvCoef(mem, 0.1);
  qcvDense(mem, n);
  qcvSetDenseJacFn(mem, networkJac);
  qcvSetMaxNumSteps(mem, 100000);
  qcvSetMaxNonlinIters(mem, 3);
  qcvSetMaxErrTestFails(mem, 15);
  const double step = 900.0, horizon = 86400.0 * 7;
  double tret = 0;
  t0 = now();
  int points = 0;
  for (double t = step; t <= horizon + 1e-9; t += step) {
    if (qcvSolve(mem, t, &tret) != QCV_SUCCESS) {
      printf("integration failed at %g\n", tret);
      break;
    }
    ++points;
  }
  double total = now() - t0;
  long steps = 0, rhs = 0, jacs = 0, iters = 0;
  qcvGetNumSteps(mem, &steps);
  qcvGetNumRhsEvals(mem, &rhs);
  qcvGetNumJacEvals(mem, &jacs);
  qcvGetNumNonlinSolvIters(mem, &iters);
  qcvFree(&mem);

  // cost of one Newton-matrix update on its own: difference Jacobian with
  // the four groups, I - gamma J and the optimised LU
  std::vector<double> J((size_t)n * n), fy(n), t1(n), t2(n), t3(n);
  networkRhs(0.0, y.data(), fy.data(), &net);
  times.clear();
  for (int r = 0; r < reps; ++r) {
    std::fill(J.begin(), J.end(), 0.0);
    double s = now();
    networkJac(n, 0.0, y.data(), fy.data(), J.data(), &net, t1.data(), t2.data(), t3.data());
    for (size_t k = 0; k < J.size(); ++k) J[k] = -0.01 * J[k];
    for (int i = 0; i < n; ++i) J[(size_t)i + (size_t)n * i] += 1.0;
    qinDenseLuFactor(n, J.data(), piv.data(), space.data());
    times.push_back(now() - s);
  }
  Timing update = summarise(times);

  printf("Integration of a %d-state stiff network over %g s in steps of %g s\n", n, horizon, step);
  printf("  communication steps  %d\n", points);
  printf("  internal steps       %ld\n", steps);
  printf("  rhs evaluations      %ld (Jacobian columns by 4 groups)\n", rhs);
  printf("  Newton iterations    %ld\n", iters);
  printf("  Jacobian updates     %ld\n", jacs);
  printf("  total                %8.1f ms\n", total * 1e3);
  printf("  per internal step    %8.3f ms\n", total * 1e3 / (steps ? steps : 1));
  printf("  per communication    %8.3f ms\n", total * 1e3 / (points ? points : 1));
  printf("  one matrix update    %8.2f ms (difference Jacobian, I - gamma J, LU; median)\n", update.median * 1e3);
  return 0;
}
