// Benchmark (not a test): the overdetermined BDF method and the
// extrapolation method on the pendulum against the system DAE integrator
// on the pendulum's index-1 form, and the cost of the overdetermined
// iteration matrix and its solve per step against the number of rows.
#include <ida/ida.h>
#include <math.h>
#include <nvector/nvector_serial.h>
#include <stdio.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <chrono>
#include <vector>

#include "odassl.h"
#include "odassl_harness.h"

namespace {

using namespace otest;
using Clock = std::chrono::steady_clock;

constexpr int kPeriods = 10;

struct Result {
  double position[2] = {0, 0};
  double seconds = 0;
  long steps = 0, evaluations = 0, jacobians = 0;
  bool ok = false;
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Solves the pendulum with six residual rows for five unknowns, so the position constraint stays
// among the equations.
Result runOdassl(const Pendulum& pd, double tend, double tol) {
  dtest::DaeContext rc;
  rc.ctx.ftype = 1;
  dtest::Dae p = pd.odassl();
  OdasslRun r(6, 5, tol);
  // Entry 4 is the multiplier. At tol 1e-6 its absolute tolerance becomes 100, which all but takes
  // it out of the error test.
  r.atol[4] = 1e8 * tol;
  pd.odasslStart(r);
  const auto start = Clock::now();
  const int idid = integrateOdassl(false, p, r, tend);
  Result o;
  o.seconds = seconds(start);
  o.ok = idid == 3;
  o.position[0] = r.y[0], o.position[1] = r.y[1];
  o.steps = r.cnt[kCntSteps], o.evaluations = p.residuals, o.jacobians = r.cnt[kCntJacobians];
  return o;
}

Result runMexx(const Pendulum& pd, double tend, double tol) {
  itest::RecordingContext rc;
  MexxProblem p = pd.mexx();
  MexxRun r(p, tol);
  pd.mexxStart(r);
  Result o;
  const auto start = Clock::now();
  // Restarted at the step limit, as the loop does.
  for (int i = 0; i < 1000; ++i) {
    // The step and Jacobian counters are added up after every call, while p.evaluations runs on
    // over all calls and is read once at the end.
    callMexx(p, r, tend);
    o.steps += r.cnt[kCntSteps], o.jacobians += r.cnt[kCntJacobians];
    // Any other result ends the loop, and only idid 2 counts as success.
    if (r.idid != kIdidTooManySteps) break;
    r.info[kInfoStart] = 0;
  }
  o.seconds = seconds(start);
  o.ok = r.idid == 2;
  o.position[0] = r.y[0], o.position[1] = r.y[1];
  o.evaluations = p.evaluations;
  return o;
}

// The index-1 form: the multiplier from the twice differentiated position
// constraint, u^2 + v^2 - lambda L^2 - g y = 0.
int idaResidual(realtype, N_Vector yv, N_Vector ypv, N_Vector rr, void* data) {
  const Pendulum& pd = *static_cast<const Pendulum*>(data);
  const double* y = N_VGetArrayPointer(yv);
  const double* yp = N_VGetArrayPointer(ypv);
  double* d = N_VGetArrayPointer(rr);
  d[0] = y[2] - yp[0];
  d[1] = y[3] - yp[1];
  d[2] = -y[4] * y[0] - yp[2];
  d[3] = -y[4] * y[1] - pd.gravity - yp[3];
  // Uses the accelerations from the two rows above, with x^2 + y^2 replaced by L^2. It ties the
  // multiplier directly to the state: at rest at the bottom, y = -L, it yields lambda = g / L.
  d[4] = y[2] * y[2] + y[3] * y[3] - y[4] * pd.length * pd.length - pd.gravity * y[1];
  return 0;
}

Result runIda(const Pendulum& pd, double tend, double tol) {
  SUNContext sun;
  SUNContext_Create(nullptr, &sun);
  N_Vector y = N_VNew_Serial(5, sun), yp = N_VNew_Serial(5, sun), ids = N_VNew_Serial(5, sun);
  // Serves only as a source of start values; it is never integrated.
  OdasslRun start(6, 5, tol);
  pd.odasslStart(start);
  for (int i = 0; i < 5; ++i) {
    NV_Ith_S(y, i) = start.y[i], NV_Ith_S(yp, i) = start.yp[i];
    // Marks the positions and velocities as differential and the multiplier as algebraic, which
    // IDASetSuppressAlg needs to leave it out of the error test.
    NV_Ith_S(ids, i) = i < 4 ? 1.0 : 0.0;
  }
  void* mem = IDACreate(sun);
  IDAInit(mem, idaResidual, 0.0, y, yp);
  IDASStolerances(mem, tol, tol);
  IDASetId(mem, ids);
  IDASetSuppressAlg(mem, SUNTRUE);
  IDASetUserData(mem, const_cast<Pendulum*>(&pd));
  IDASetMaxNumSteps(mem, 10000000);
  SUNMatrix a = SUNDenseMatrix(5, 5, sun);
  SUNLinearSolver ls = SUNLinSol_Dense(y, a, sun);
  IDASetLinearSolver(mem, ls, a);
  const auto t0 = Clock::now();
  realtype t = 0;
  const int flag = IDASolve(mem, tend, &t, y, yp, IDA_NORMAL);
  Result o;
  o.seconds = seconds(t0);
  o.ok = flag >= 0;
  o.position[0] = NV_Ith_S(y, 0), o.position[1] = NV_Ith_S(y, 1);
  long v = 0, fd = 0;
  IDAGetNumSteps(mem, &v), o.steps = v;
  // Adds the residual calls of the difference Jacobian, which IDA counts apart; v can be reused
  // below because the sum is taken first.
  IDAGetNumResEvals(mem, &v), IDAGetNumLinResEvals(mem, &fd), o.evaluations = v + fd;
  IDAGetNumJacEvals(mem, &v), o.jacobians = v;
  IDAFree(&mem);
  SUNLinSolFree(ls);
  SUNMatDestroy(a);
  N_VDestroy(y);
  N_VDestroy(yp);
  N_VDestroy(ids);
  SUNContext_Free(&sun);
  return o;
}

// The error is the distance between end positions, so velocities and the multiplier do not enter.
void print(const char* who, double tol, const Result& r, const double* ref) {
  const double err = hypot(r.position[0] - ref[0], r.position[1] - ref[1]);
  printf("%-7s tol %7.1e %s position error %9.2e  steps %7ld  evaluations %8ld  jacobians %6ld  %9.3f ms\n", who, tol,
         r.ok ? "  " : "!!", err, r.steps, r.evaluations, r.jacobians, r.seconds * 1e3);
}

// N pendulums side by side: NEQ = 6 N rows in 5 N unknowns.
void matrixCost() {
  const Pendulum pd;
  printf("\noverdetermined iteration matrix and solve by rows (N pendulums, NEQ = 6 N, NY = 5 N)\n");
  // Up to 72 pendulums, which makes 432 rows in 360 unknowns.
  for (int np : {1, 4, 16, 36, 72}) {
    const int neq = 6 * np, ny = 5 * np;
    dtest::DaeContext rc;
    rc.ctx.ftype = 1;
    dtest::Dae one = pd.odassl();
    // Rows: the five of each pendulum first, then the NP position rows.
    dtest::Dae p;
    p.n = neq, p.nx = ny;
    // With np = 4 there are 20 unknowns and 24 rows: the pendulum at k = 2 fills rows 10 to 14 and
    // puts its position constraint in row 22.
    p.res = [&](double t, const double* y, const double* yp, double* d) {
      double rows[6];
      for (int k = 0; k < np; ++k) {
        one.res(t, y + 5 * k, yp + 5 * k, rows);
        for (int i = 0; i < 5; ++i) d[5 * k + i] = rows[i];
        d[ny + k] = rows[5];
      }
      return 0;
    };
    OdasslRun start(6, 5, 1e-6);
    pd.odasslStart(start);
    std::vector<double> y(ny), yp(ny), wt(ny, 1e-6), delta(neq), wm((size_t)neq * (neq + 2)), d(neq);
    for (int k = 0; k < np; ++k)
      for (int i = 0; i < 5; ++i) y[5 * k + i] = start.y[i], yp[5 * k + i] = start.yp[i];
    std::vector<int> ipvt(neq);
    int triple[3] = {}, ires = 0, ier = 0, rowscale = 0, first = 1, last = 1, ipar = 0, n = neq, nyv = ny;
    // cj = 1 / h is the derivative factor of a first-order BDF step.
    double x = 0.0, cj = 1e3, h = 1e-3, uround = 1e-14;
    // rpar carries the address of p, not numbers; the cast only gets it through the double pointer
    // argument.
    double* rpar = reinterpret_cast<double*>(&p);
    // The residual at the base point is used twice: as input to rpdac4_ and as the right-hand side
    // of the timed solves.
    dtest::daeResidual(triple, &x, y.data(), yp.data(), delta.data(), &ires, rpar, &ipar);
    // Fewer repetitions for large systems, where a single matrix takes much longer.
    const int reps = np >= 36 ? 5 : 50;
    auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i)
      rpdac4_(&n, &nyv, &x, y.data(), yp.data(), delta.data(), &cj, &h, wt.data(), &uround, triple, dtest::daeResidual,
              &rowscale, &first, &last, wm.data(), ipvt.data(), &ier, &ires, rpar, &ipar);
    const double matrix = seconds(t0) / reps;
    t0 = Clock::now();
    const int solves = 200;
    for (int i = 0; i < solves; ++i) {
      // Refills d so that each solve starts from the same right-hand side; the copying is part of
      // the measured time.
      for (int j = 0; j < neq; ++j) d[j] = delta[j];
      odasslSolve(neq, ny, wm.data(), ipvt.data(), d.data());
    }
    const double solve = seconds(t0) / solves;
    printf("NEQ %4d  NY %4d  ier %d  matrix %10.3f ms  solve %9.3f ms\n", neq, ny, ier, matrix * 1e3, solve * 1e3);
  }
}

}  // namespace

int main() {
  const Pendulum pd;
  const double tend = kPeriods * pd.period();
  // The reference has to come first: every error below is a distance to it, and its tolerance is
  // four orders tighter than the tightest run compared.
  const Result ref = runIda(pd, tend, 1e-12);
  printf("pendulum over %d periods; reference: the index-1 form at 1e-12, x %.12f y %.12f\n", kPeriods, ref.position[0],
         ref.position[1]);
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    print("IDA-1", tol, runIda(pd, tend, tol), ref.position);
    print("ODASSL", tol, runOdassl(pd, tend, tol), ref.position);
    print("MEXX", tol, runMexx(pd, tend, tol), ref.position);
  }
  matrixCost();
  return 0;
}
