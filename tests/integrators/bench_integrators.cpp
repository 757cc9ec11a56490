// Benchmark (not a test): the standalone drivers against the system's BDF
// and Adams integrator at equal tolerances, and the per-step overhead of
// each driver at 432 states.
#include <cvode/cvode.h>
#include <math.h>
#include <nvector/nvector_serial.h>
#include <stdio.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "integrator_harness.h"
#include "ode_problems.h"
#include "odepack_harness.h"

namespace {

using namespace itest;
using Clock = std::chrono::steady_clock;

// One problem with its end time and the state expected there. stiff selects the methods in main()
// and the solver set-up in runCvode().
struct Case {
  const char* name;
  bool stiff;
  std::function<Problem()> make;
  std::vector<double> y0, ref;
  double tend;
};

struct Result {
  double error = 0, seconds = 0;
  long steps = 0, evaluations = 0, jacobians = 0;
  bool ok = false;
};

double endError(const std::vector<double>& y, const std::vector<double>& ref) { return itest::endError(y, ref, 1e-3); }

// The clock starts before the problem and the work arrays are made, as in runCvode(), so both
// times include the set-up.
Result runDriver(Method m, const Case& c, double tol) {
  Result res;
  const auto start = Clock::now();
  Problem p = c.make();
  RecordingContext rc;
  DriverRun r(p.n, tol, dumLength(m, p.n), idumLength(m, p.n));
  r.y = c.y0;
  // The absolute tolerance is a thousandth of tol, 1e-9 at tol 1e-6, the same ratio runCvode()
  // uses.
  for (double& a : r.atol) a = tol * 1e-3;
  r.info[kInfoVectorTol] = 1;
  r.info[kInfoUserJacobian] = p.jacobian ? 1 : 0;
  long steps = 0;
  for (int calls = 0; calls < 100000; ++calls) {
    if (call(m, p, r, c.tend) != 0) break;
    // Deabm's step count is added up over the calls; for the other methods the counter is read
    // once after the last one.
    if (m == Method::Deabm) steps += r.cnt[kCntSteps];
    // Neither result is final: with the start flag at 1 the next call goes on from where this one
    // stopped.
    if (r.idid == kIdidTooManySteps || r.idid == kIdidTolTooSmall) {
      r.info[kInfoStart] = 1;
      continue;
    }
    // A run counts only if it ended exactly at c.tend; one that used up its calls stays failed.
    res.ok = r.idid > 0 && r.t == c.tend;
    break;
  }
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  res.steps = m == Method::Deabm ? steps : r.cnt[kCntSteps];
  res.evaluations = p.evaluations;
  res.jacobians = m == Method::Grk4t ? r.cnt[kCntJacobians] : 0;
  res.error = endError(r.y, c.ref);
  return res;
}

// The multistep drivers: 1 Adams, 2 BDF (single method), 3 switching.
Result runMultistep(int variant, const Case& c, double tol, int* switches = nullptr) {
  Result res;
  const auto start = Clock::now();
  Problem p = c.make();
  MultistepContext mc;
  // 5 and 12 are the highest orders LSODE allows for BDF and Adams.
  MultistepRun r = variant == 3 ? lsodarRun(p.n, tol, 0) : lsodeRun(p.n, tol, variant == 2 ? 2 : 0, variant == 2 ? 5 : 12);
  r.y = c.y0;
  for (double& a : r.atol) a = tol * 1e-3;
  r.info[kInfoUserJacobian] = p.jacobian ? 1 : 0;
  r.info[kInfoStiffVariant] = variant == 2 ? 1 : 0;
  // Counting switches takes one return per step, never past the end.
  r.info[kInfoOneStep] = switches ? 1 : 0;
  r.info[kInfoUseTstop] = switches ? 1 : 0;
  r.par[kParTstop] = c.tend;
  // LSODAR begins with Adams, so the first change counted is the move to BDF.
  int method = 1;
  for (int calls = 0; calls < 1000000; ++calls) {
    if ((variant == 3 ? callLsodar(p, r, c.tend, nullptr) : callLsode(p, r, c.tend)) != 0) break;
    // The counter names the method for the next step, so a switch shows up on the step that
    // decided it.
    if (switches && r.cnt[kCntMethodNext] != method) ++*switches, method = r.cnt[kCntMethodNext];
    // When switches are counted, steps come back one by one as kIdidStep, so the call limit of
    // this loop also bounds the number of steps.
    if (r.idid == kIdidTooManySteps || r.idid == kIdidStep) {
      r.info[kInfoStart] = 1;
      continue;
    }
    res.ok = r.idid > 0 && r.t == c.tend;
    break;
  }
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  res.steps = r.cnt[kCntSteps];
  res.evaluations = p.evaluations;
  res.jacobians = r.cnt[kCntJacobians];
  res.error = endError(r.y, c.ref);
  return res;
}

// A stiff chain of 432 states (diffusion with fast decay) under the
// switching driver: difference Jacobians in three column groups against
// column by column.
void groupedJacobians() {
  const int n = 432;
  printf("\nswitching driver, %d-state chain to t = 10, tol 1e-6: column groups\n", n);
  printf("%-9s %8s %9s %6s %10s\n", "jacobian", "steps", "f evals", "jacs", "ms");
  // Room for the group count and, for each of the three groups, its size and 144 columns: 1 + 3 *
  // 145 = 436 entries.
  static int cg[1 + 3 * (1 + n / 3)], rowColumn[3][n];
  static double saved[n];
  IntegratorColumnGroup groups[3];
  int* list = cg;
  *list++ = 3;
  for (int g = 0; g < 3; ++g) {
    *list++ = n / 3;
    // Columns count from 1: the first group is 1, 4, ... 430. No row of the chain reaches two of
    // them, so one extra evaluation covers the whole group.
    for (int k = 0; k < n / 3; ++k) *list++ = 3 * k + g + 1;
    for (int r = 1; r <= n; ++r) {
      // 0 stands for no column of this group in the row, as for row 432, which reaches columns 431
      // and 432 but none of the first group.
      rowColumn[g][r - 1] = 0;
      for (int c = r - 1; c <= r + 1; ++c)
        if (c >= 1 && c <= n && (c - 1) % 3 == g) rowColumn[g][r - 1] = c;
    }
    groups[g] = {0, rowColumn[g]};
  }
  for (int grouped = 0; grouped < 2; ++grouped) {
    const auto start = Clock::now();
    Problem p;
    p.n = n;
    // The diffusion part alone has decay rates up to nearly 4000, which makes the chain stiff.
    p.f = [](double, const double* y, double* yp) {
      for (int i = 0; i < 432; ++i) {
        const double l = i > 0 ? y[i - 1] : 1.0, r = i < 431 ? y[i + 1] : 0.0;
        yp[i] = 1e3 * (l - 2 * y[i] + r) - (1.0 + i / 432.0) * y[i] * y[i];
      }
    };
    MultistepContext mc;
    // The context is made anew in each pass, so the first one runs without groups.
    if (grouped) mc.ctx.jacobianCG = cg, mc.ctx.jacobianGC2 = groups, mc.ctx.jacobianCD = saved;
    MultistepRun r = lsodarRun(n, 1e-6, 0);
    for (int calls = 0; calls < 10000; ++calls) {
      if (callLsodar(p, r, 10.0, nullptr) != 0) break;
      if (r.idid == kIdidTooManySteps) {
        r.info[kInfoStart] = 1;
        continue;
      }
      break;
    }
    const double ms = 1e3 * std::chrono::duration<double>(Clock::now() - start).count();
    printf("%-9s %8d %9d %6d %10.1f%s\n", grouped ? "groups" : "columns", r.cnt[kCntSteps], p.evaluations,
           r.cnt[kCntJacobians], ms, r.idid > 0 ? "" : "  (failed)");
  }
}

struct CvodeUser {
  Problem* p;
};

int cvRhs(realtype t, N_Vector y, N_Vector f, void* user) {
  Problem& p = *static_cast<CvodeUser*>(user)->p;
  ++p.evaluations;
  p.f(t, N_VGetArrayPointer(y), N_VGetArrayPointer(f));
  return 0;
}

// The length of the dense data divided by the number of columns is the leading dimension: 64 / 8 =
// 8 for eight states.
int cvJac(realtype t, N_Vector y, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector, N_Vector) {
  Problem& p = *static_cast<CvodeUser*>(user)->p;
  p.jacobian(t, N_VGetArrayPointer(y), SM_DATA_D(J), (int)SM_LDATA_D(J) / p.n);
  return 0;
}

Result runCvode(const Case& c, double tol) {
  Result res;
  const auto start = Clock::now();
  Problem p = c.make();
  CvodeUser user{&p};
  SUNContext ctx;
  SUNContext_Create(nullptr, &ctx);
  N_Vector y = N_VNew_Serial(p.n, ctx);
  for (int i = 0; i < p.n; ++i) NV_Ith_S(y, i) = c.y0[i];
  void* mem = CVodeCreate(c.stiff ? CV_BDF : CV_ADAMS, ctx);
  CVodeInit(mem, cvRhs, 0.0, y);
  CVodeSetUserData(mem, &user);
  CVodeSStolerances(mem, tol, tol * 1e-3);
  CVodeSetMaxNumSteps(mem, 10000000);
  SUNMatrix A = nullptr;
  SUNLinearSolver LS = nullptr;
  SUNNonlinearSolver NLS = nullptr;
  if (c.stiff) {
    A = SUNDenseMatrix(p.n, p.n, ctx);
    LS = SUNLinSol_Dense(y, A, ctx);
    CVodeSetLinearSolver(mem, LS, A);
    // Without it CVODE forms the Jacobian by differences, and those evaluations go through cvRhs
    // and are counted too.
    if (p.jacobian) CVodeSetJacFn(mem, cvJac);
  } else {
    // CVODE's default Newton iteration would need a linear solver. The fixed-point iteration does
    // not; 0 means no acceleration vectors.
    NLS = SUNNonlinSol_FixedPoint(y, 0, ctx);
    CVodeSetNonlinearSolver(mem, NLS);
  }
  double t = 0.0;
  res.ok = CVode(mem, c.tend, y, &t, CV_NORMAL) >= 0;
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  CVodeGetNumSteps(mem, &res.steps);
  res.evaluations = p.evaluations;
  // Only with a linear solver attached is there a Jacobian count; otherwise the 0 from Result
  // stands.
  if (c.stiff) CVodeGetNumJacEvals(mem, &res.jacobians);
  std::vector<double> out(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + p.n);
  res.error = endError(out, c.ref);
  CVodeFree(&mem);
  if (LS) SUNLinSolFree(LS);
  if (A) SUNMatDestroy(A);
  if (NLS) SUNNonlinSolFree(NLS);
  N_VDestroy(y);
  SUNContext_Free(&ctx);
  return res;
}

void print(const char* problem, const char* method, double tol, const Result& r) {
  printf("%-9s %-7s %7.0e %10.2e %8ld %9ld %6ld %10.3f%s\n", problem, method, tol, r.error, r.steps, r.evaluations,
         r.jacobians, 1e3 * r.seconds, r.ok ? "" : "  (failed)");
}

// The two orbits return to their start after one period, so the start state is also the reference.
// The order matters: main() takes vdpol as element 2.
std::vector<Case> cases() {
  std::vector<Case> list;
  const std::vector<double> k0 = twoBodyStart(0.5);
  list.push_back({"two-body", false, twoBody, k0, k0, 2 * M_PI});
  const std::vector<double> a0 = threeBodyStart();
  list.push_back({"3-body", false, threeBody, a0, a0, kThreeBodyPeriod});
  list.push_back({"vdpol", true, vanDerPol, {2.0, 0.0}, vanDerPolReference(), 2000.0});
  list.push_back({"rober", true, robertson, {1.0, 0.0, 0.0}, robertsonReference(), 1e11});
  list.push_back({"hires", true, hires, hiresStart(), hiresReference(), kHiresEnd});
  return list;
}

// Time per accepted step on y' = -y with 432 states, where the right-hand
// side costs almost nothing.
void overhead() {
  const int n = 432;
  printf("\nper-step overhead at %d states (y' = -y to t = 20, tol 1e-6)\n", n);
  printf("%-7s %8s %9s %12s\n", "method", "steps", "f evals", "us/step");
  for (Method m : {Method::Dopri5, Method::Dopri8, Method::Deabm, Method::Grk4t}) {
    // The decay rates run from 1 to just under 2. The zero reference only fills the field, since
    // this table prints no error.
    Case c{"decay", m == Method::Grk4t, [] {
             Problem p;
             p.n = 432;
             p.f = [](double, const double* y, double* yp) {
               for (int i = 0; i < 432; ++i) yp[i] = -(1.0 + i / 432.0) * y[i];
             };
             return p;
           },
           std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), 20.0};
    const Result r = runDriver(m, c, 1e-6);
    // fmax avoids a division by zero if a driver fails before its first step.
    printf("%-7s %8ld %9ld %12.2f\n", methodName(m), r.steps, r.evaluations, 1e6 * r.seconds / fmax(1, r.steps));
  }
}

}  // namespace

// Stiff problems go to the implicit methods and the others to the explicit and Adams ones; LSODAR,
// which switches by itself, runs on both.
int main() {
  printf("%-9s %-7s %7s %10s %8s %9s %6s %10s\n", "problem", "method", "tol", "error", "steps", "f evals", "jacs",
         "ms");
  for (const Case& c : cases()) {
    for (double tol : {1e-4, 1e-6, 1e-8}) {
      if (c.stiff) {
        print(c.name, "Grk4t", tol, runDriver(Method::Grk4t, c, tol));
        print(c.name, "LSODE2", tol, runMultistep(2, c, tol));
        print(c.name, "LSODAR", tol, runMultistep(3, c, tol));
        print(c.name, "BDF", tol, runCvode(c, tol));
      } else {
        for (Method m : {Method::Dopri5, Method::Dopri8, Method::Deabm}) print(c.name, methodName(m), tol, runDriver(m, c, tol));
        print(c.name, "LSODE1", tol, runMultistep(1, c, tol));
        print(c.name, "LSODAR", tol, runMultistep(3, c, tol));
        print(c.name, "Adams", tol, runCvode(c, tol));
      }
    }
  }
  overhead();
  printf("\nswitching driver on vdpol (mu = 1000): method switches\n");
  for (double tol : {1e-4, 1e-6, 1e-8}) {
    int switches = 0;
    // Counting makes the driver return after every step, which adds call overhead to the run; the
    // line below prints no time.
    const Result r = runMultistep(3, cases()[2], tol, &switches);
    printf("tol %7.0e  error %9.2e  steps %6ld  jacobians %5ld  switches %d\n", tol, r.error, r.steps, r.jacobians,
           switches);
  }
  groupedJacobians();
  return 0;
}
