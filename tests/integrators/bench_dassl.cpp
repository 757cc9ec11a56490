// Benchmark (not a test): the BDF residual driver against the system DAE
// integrator (dense direct solver) at equal tolerances, and the grouped
// difference Jacobian against column-by-column differences on a 432-state
// network.
#include <ida/ida.h>
#include <math.h>
#include <nvector/nvector_serial.h>
#include <stdio.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <chrono>
#include <functional>
#include <vector>

#include "dae_problems.h"
#include "dassl_harness.h"
#include "ode_problems.h"

namespace {

using namespace dtest;
using Clock = std::chrono::steady_clock;

// Start values, end time and expected end state of one problem. The absolute tolerance is
// atolScale * tol, so rober at tol 1e-6 uses 1e-10.
struct Case {
  const char* name;
  std::function<Dae()> make;
  std::vector<double> y0, yp0, ref;
  double tend;
  int ftype, nDiff;
  double atolScale = 1.0;
};

struct Result {
  double error = 0, seconds = 0;
  long steps = 0, residuals = 0, jacobians = 0, factorisations = 0;
  bool ok = false;
};

double endError(const std::vector<double>& y, const std::vector<double>& ref) { return itest::endError(y, ref, 1e-3); }

Result runOurs(const Case& c, double tol) {
  DaeContext rc;
  rc.ctx.ftype = c.ftype;
  rc.ctx.nDifferential = c.nDiff;
  Dae p = c.make();
  DaeRun r(p.n, tol);
  for (double& a : r.atol) a = c.atolScale * tol;
  r.y = c.y0;
  r.yp = c.yp0;
  const auto start = Clock::now();
  const int idid = integrate(Driver::Plain, p, r, c.tend);
  Result o;
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Only 3 counts as success, in DASSL the code for reaching the end time by stepping past it and
  // interpolating back.
  o.ok = idid == 3;
  o.error = endError(r.y, c.ref);
  o.steps = r.cnt[kCntSteps];
  o.residuals = p.residuals;
  // The iteration matrix is factored whenever it is formed, so one counter serves both columns.
  o.jacobians = o.factorisations = r.cnt[kCntJacobians];
  return o;
}

// IDA treats the positive return as recoverable and tries a smaller step.
int idaResidual(realtype t, N_Vector y, N_Vector yp, N_Vector rr, void* data) {
  Dae& p = *static_cast<Dae*>(data);
  ++p.residuals;
  return p.res(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), N_VGetArrayPointer(rr)) == 0 ? 0 : 1;
}

// No Jacobian function is set, so IDA forms its own by differences. Only IDASolve is timed, just
// as only integrate() is in runOurs().
Result runIda(const Case& c, double tol) {
  Dae p = c.make();
  const int n = p.n;
  SUNContext sun;
  SUNContext_Create(nullptr, &sun);
  N_Vector y = N_VNew_Serial(n, sun), yp = N_VNew_Serial(n, sun);
  for (int i = 0; i < n; ++i) NV_Ith_S(y, i) = c.y0[i], NV_Ith_S(yp, i) = c.yp0[i];
  void* mem = IDACreate(sun);
  IDAInit(mem, idaResidual, 0.0, y, yp);
  IDASStolerances(mem, tol, c.atolScale * tol);
  IDASetUserData(mem, &p);
  IDASetMaxNumSteps(mem, 1000000);
  SUNMatrix a = SUNDenseMatrix(n, n, sun);
  SUNLinearSolver ls = SUNLinSol_Dense(y, a, sun);
  IDASetLinearSolver(mem, ls, a);
  const auto start = Clock::now();
  realtype t = 0;
  const int flag = IDASolve(mem, c.tend, &t, y, yp, IDA_NORMAL);
  Result o;
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  o.ok = flag >= 0;
  std::vector<double> out(n);
  for (int i = 0; i < n; ++i) out[i] = NV_Ith_S(y, i);
  o.error = endError(out, c.ref);
  long v = 0;
  IDAGetNumSteps(mem, &v), o.steps = v;
  IDAGetNumResEvals(mem, &v), o.residuals = v;
  IDAGetNumJacEvals(mem, &v), o.jacobians = v;
  IDAGetNumLinSolvSetups(mem, &v), o.factorisations = v;
  // IDAGetNumResEvals leaves out the residual calls made for the difference Jacobian. They are
  // added so that the count compares with p.residuals in runOurs(), which covers those calls too.
  long fd = 0;
  IDAGetNumLinResEvals(mem, &fd);
  o.residuals += fd;
  IDAFree(&mem);
  SUNLinSolFree(ls);
  SUNMatDestroy(a);
  N_VDestroy(y);
  N_VDestroy(yp);
  SUNContext_Free(&sun);
  return o;
}

void print(const char* who, const Case& c, double tol, const Result& r) {
  printf("%-8s %-6s tol %7.1e  %s error %9.2e  steps %6ld  residuals %7ld  jacobians %5ld  factorisations %5ld  "
         "%8.3f ms\n",
         c.name, who, tol, r.ok ? "  " : "!!", r.error, r.steps, r.residuals, r.jacobians, r.factorisations,
         r.seconds * 1e3);
}

// A 432-state chain: tridiagonal, three column groups.
constexpr int kNet = 432;

Dae network() {
  Dae p;
  p.n = kNet;
  p.res = [](double, const double* y, const double* yp, double* d) {
    for (int i = 0; i < kNet; ++i) {
      const double l = i > 0 ? y[i - 1] : 1.0, r = i < kNet - 1 ? y[i + 1] : 0.0;
      d[i] = 50.0 * (l - 2 * y[i] + r) - 0.1 * y[i] * y[i] - yp[i];
    }
    return 0;
  };
  return p;
}

// cg holds the number of groups, then for each group its size and its columns counted from 1: 3,
// 144, 1, 4, 7, ... 430, 144, 2, 5 and so on.
void networkBenchmark() {
  std::vector<int> cg = {3};
  std::vector<std::vector<int>> rows(3, std::vector<int>(kNet, 0));
  for (int g = 0; g < 3; ++g) {
    std::vector<int> cols;
    for (int c = g + 1; c <= kNet; c += 3) cols.push_back(c);
    cg.push_back((int)cols.size());
    cg.insert(cg.end(), cols.begin(), cols.end());
    // For each row, the one column of group g that reaches it, or 0. Row 1 touches columns 1 and
    // 2, so its entry in the third group stays 0.
    for (int l = 1; l <= kNet; ++l)
      for (int c = l - 1; c <= l + 1; ++c)
        if (c >= 1 && c <= kNet && (c - 1) % 3 == g) rows[g][l - 1] = c;
  }
  // The descriptors point into rows, which has to outlive the runs.
  const IntegratorColumnGroup desc[3] = {{0, rows[0].data()}, {0, rows[1].data()}, {0, rows[2].data()}};
  std::vector<double> save(kNet);
  // The first pass leaves the context's group pointers alone and so differences column by column.
  for (int grouped = 0; grouped <= 1; ++grouped) {
    DaeContext rc;
    if (grouped) {
      rc.ctx.jacobianCG = cg.data();
      rc.ctx.jacobianGC2 = desc;
      rc.ctx.jacobianCD = save.data();
    }
    Dae p = network();
    DaeRun r(kNet, 1e-6);
    const auto start = Clock::now();
    const int idid = integrate(Driver::Plain, p, r, 1.0);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    // Residual calls beyond those counted as evaluations went into the matrices, which gives the
    // calls per matrix; with no matrix the quotient is printed as 0.
    printf("network  %-7s idid %d  steps %5d  residuals %7d  matrices %4d  residuals per matrix %4d  %8.1f ms\n",
           grouped ? "grouped" : "columns", idid, r.cnt[kCntSteps], p.residuals, r.cnt[kCntJacobians],
           r.cnt[kCntJacobians] ? (p.residuals - r.cnt[kCntEvaluations]) / r.cnt[kCntJacobians] : 0, s * 1e3);
  }
}

}  // namespace

int main() {
  // At t = 0 these formulas give 1 and 0 with slopes -1 and 1, the start values of the dae case
  // below.
  const std::vector<double> daeRef = {(sin(5.0) - cos(5.0)) / 2 + 1.5 * exp(-5.0), sin(5.0)};
  const std::vector<double> roberRef = {0.7158270687193, 9.185534764e-06, 0.2841637457};
  // The system integrator keeps its own difference Jacobian for rober.
  const std::vector<Case> cases = {
      {"linear", linearDae, {1.0}, {-1.0}, {exp(-10.0)}, 10.0, 0, 1},
      {"dae", closedFormDae, {1.0, 0.0}, {-1.0, 1.0}, daeRef, 5.0, 1, 1},
      {"vdpol", vanDerPolDae, {2.0, 0.0}, {0.0, -2.0}, itest::vanDerPolReference(), 2000.0, 0, 2},
      {"rober", robertsonDae, {1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, roberRef, 40.0, 1, 2, 1e-4},
  };
  for (const Case& c : cases)
    for (double tol : {1e-4, 1e-6, 1e-8}) {
      print("ours", c, tol, runOurs(c, tol));
      print("ida", c, tol, runIda(c, tol));
    }
  networkBenchmark();
  return 0;
}
