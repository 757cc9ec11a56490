// The integrator layer on small problems: accuracy, roots beyond tout, the
// step hook, the order statistic, the per-call step limit, the too-close
// first step and the dense LU.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cvode_adapter.h"
#include "dense_lu.h"

extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);

namespace {

struct Problem {
  // 0 decay y' = -k y; 1 clock y' = 1; 2 oscillator; 3 coupled pair; 4 a
  // fall y' = -1 whose right-hand side fails below y = wall (the model's
  // check of a state's lower limit)
  int kind = 0;
  double wall = 0.5;
  // kind 3: y0' = -y0 - coupling y1, y1' = lower y0 - fast y1
  double coupling = 1.0, lower = 0.0, fast = 1.0;
  double k = 1.0;
  double omega = 1.0;
  double root = 0.55;  // root of the clock
  int hookAfter = -1;  // hook stops after this many accepted steps
  int hookCalls = 0;
  int jacCalls = 0;
  int rhsCalls = 0;
  std::vector<std::string> errors;
  int ewtFail = 0;
};

int rhs(double, double* y, double* ydot, void* user) {
  Problem* p = (Problem*)user;
  ++p->rhsCalls;
  switch (p->kind) {
    case 0:
      ydot[0] = -p->k * y[0];
      break;
    case 1:
      ydot[0] = 1.0;
      break;
    case 3:
      ydot[0] = -y[0] - p->coupling * y[1];
      ydot[1] = p->lower * y[0] - p->fast * y[1];
      break;
    case 4:
      if (y[0] < p->wall) return 1;
      ydot[0] = -1.0;
      break;
    default:
      ydot[0] = y[1];
      ydot[1] = -p->omega * p->omega * y[0];
      break;
  }
  return 0;
}

int root(double, double* y, double* g, void* user) {
  g[0] = y[0] - ((Problem*)user)->root;
  return 0;
}

int hook(void* user) {
  Problem* p = (Problem*)user;
  ++p->hookCalls;
  return p->hookAfter >= 0 && p->hookCalls == p->hookAfter ? 1 : 0;
}

int jac(long n, double, double*, const double*, double* J, void* user, double*, double*, double*) {
  Problem* p = (Problem*)user;
  ++p->jacCalls;
  for (long i = 0; i < n * n; ++i) EXPECT_EQ(J[i], 0.0);
  if (p->kind == 0) {
    J[0] = -p->k;
  } else if (p->kind == 4) {
  } else if (p->kind == 2) {
    J[n * 1 + 0] = 1.0;
    J[0 * n + 1] = -p->omega * p->omega;
  } else if (p->kind == 3) {
    J[0] = -1.0;
    J[1] = p->lower;
    J[n * 1 + 0] = -p->coupling;
    J[n * 1 + 1] = -p->fast;
  }
  return 0;
}

int ewt(const double* y, double* w, long n, void* user) {
  Problem* p = (Problem*)user;
  if (p->ewtFail) return -1;
  for (long i = 0; i < n; ++i) w[i] = 1.0 / (1e-8 * fabs(y[i]) + 1e-10);
  return 0;
}

void onError(int code, const char* module, const char* function, const char* message, void* data) {
  char text[512];
  snprintf(text, sizeof text, "%d %s %s %s", code, module, function, message);
  ((Problem*)data)->errors.push_back(text);
}

// One integrator over y with the given problem.
struct Integrator {
  void* mem = nullptr;
  std::vector<double> y;
  Problem* p;
  Integrator(Problem* problem, std::vector<double> start, double t0, bool roots = false) : y(start), p(problem) {
    mem = qcvCreate();
    EXPECT_NE(mem, nullptr);
    EXPECT_EQ(qcvInit(mem, rhs, t0, y.data(), (long)y.size()), QCV_SUCCESS);
    EXPECT_EQ(qcvSetUserData(mem, p), QCV_SUCCESS);
    EXPECT_EQ(qcvSetErrHandlerFn(mem, onError, p), QCV_SUCCESS);
    EXPECT_EQ(qcvWFtolerances(mem, ewt), QCV_SUCCESS);
    EXPECT_EQ(qcvDense(mem, (long)y.size()), QCV_SUCCESS);
    EXPECT_EQ(qcvSetDenseJacFn(mem, jac), QCV_SUCCESS);
    EXPECT_EQ(CVodeStepRootInit(mem, hook), QCV_SUCCESS);
    if (roots) {
      EXPECT_EQ(qcvRootInit(mem, 1, root), QCV_SUCCESS);
    }
  }
  ~Integrator() { qcvFree(&mem); }
};

TEST(CvodeAdapter, DecayMatchesExactSolutionAtEveryOutputPoint) {
  Problem p;
  p.k = 2.0;
  Integrator in(&p, {1.0}, 0.0);
  for (int i = 1; i <= 20; ++i) {
    double tout = 0.25 * i, tret = -1;
    ASSERT_EQ(qcvSolve(in.mem, tout, &tret), QCV_SUCCESS);
    EXPECT_EQ(tret, tout);
    EXPECT_NEAR(in.y[0], exp(-2.0 * tout), 1e-6 * exp(-2.0 * tout) + 1e-9) << tout;
  }
  EXPECT_GT(p.jacCalls, 0);
  long jacEvals = 0;
  EXPECT_EQ(qcvGetNumJacEvals(in.mem, &jacEvals), QCV_SUCCESS);
  EXPECT_EQ(jacEvals, p.jacCalls);
  int order = 0;
  EXPECT_EQ(CVodeGetMaxOrder(in.mem, &order), QCV_SUCCESS);
  EXPECT_GE(order, 2);
  EXPECT_LE(order, 5);
  // the order statistic restarts with the integrator
  EXPECT_EQ(qcvReInit(in.mem, 5.0), QCV_SUCCESS);
  EXPECT_EQ(CVodeGetMaxOrder(in.mem, &order), QCV_SUCCESS);
  EXPECT_EQ(order, 0);
}

// The clock y' = 1 takes long steps; the step that contains the root also
// passes several output points, so the root is found beyond tout and must
// come back with the call whose interval holds it.
TEST(CvodeAdapter, RootBeyondToutIsHeldForTheNextCall) {
  Problem p;
  p.kind = 1;
  p.root = 0.55;
  Integrator in(&p, {0.0}, 0.0, true);
  std::vector<double> outputs;
  int roots = 0, held = 0;
  double t = 0.0;
  for (int i = 1; i <= 10; ++i) {
    const double tout = 0.1 * i;
    for (;;) {
      double tret = -1;
      int flag = qcvSolve(in.mem, tout, &tret);
      ASSERT_GE(flag, 0);
      ASSERT_GE(tret, t);
      t = tret;
      EXPECT_NEAR(in.y[0], tret, 1e-12);
      if (flag == QCV_ROOT_RETURN) {
        ++roots;
        EXPECT_NEAR(tret, 0.55, 1e-9);
        EXPECT_GT(tret, 0.1 * (i - 1));
        EXPECT_LE(tret, tout);
        continue;  // on without restart, as after an event needing none
      }
      EXPECT_EQ(tret, tout);
      double tn = 0;
      qcvGetCurrentTime(in.mem, &tn);
      if (tret < p.root && tn > p.root) ++held;
      outputs.push_back(tret);
      break;
    }
  }
  EXPECT_EQ(roots, 1);
  EXPECT_EQ(outputs.size(), 10u);
  EXPECT_GT(held, 0) << "no step passed an output point and the root";
}

TEST(CvodeAdapter, RootInsideTheIntervalAndRestart) {
  Problem p;
  p.kind = 1;
  p.root = 0.3;
  Integrator in(&p, {0.0}, 0.0, true);
  double tret = 0;
  ASSERT_EQ(qcvSolve(in.mem, 1.0, &tret), QCV_ROOT_RETURN);
  EXPECT_NEAR(tret, 0.3, 1e-9);
  EXPECT_NEAR(in.y[0], tret, 1e-12);
  // a restart at the root drops whatever was pending
  ASSERT_EQ(qcvReInit(in.mem, tret), QCV_SUCCESS);
  p.root = 0.8;
  ASSERT_EQ(qcvSolve(in.mem, 1.0, &tret), QCV_ROOT_RETURN);
  EXPECT_NEAR(tret, 0.8, 1e-9);
  ASSERT_EQ(qcvSolve(in.mem, 1.0, &tret), QCV_SUCCESS);
  EXPECT_EQ(tret, 1.0);
  EXPECT_NEAR(in.y[0], 1.0, 1e-12);
}

TEST(CvodeAdapter, HookStopEndsTheCallAsAtARoot) {
  // stop inside the interval: at the end of the accepted step
  {
    Problem p;
    p.kind = 2;
    p.omega = 10.0;
    p.hookAfter = 3;
    Integrator in(&p, {1.0, 0.0}, 0.0);
    ASSERT_EQ(qcvSetMaxNumSteps(in.mem, -1), QCV_SUCCESS);
    double tret = 0;
    ASSERT_EQ(qcvSolve(in.mem, 5.0, &tret), QCV_ROOT_RETURN);
    EXPECT_EQ(p.hookCalls, 3);
    double tn = -1;
    qcvGetCurrentTime(in.mem, &tn);
    EXPECT_EQ(tret, tn);
    EXPECT_LT(tret, 5.0);
    EXPECT_NEAR(in.y[0], cos(10.0 * tret), 1e-5);
    // and continues from there
    ASSERT_EQ(qcvSolve(in.mem, 5.0, &tret), QCV_SUCCESS);
    EXPECT_EQ(tret, 5.0);
    EXPECT_NEAR(in.y[0], cos(50.0), 1e-4);
  }
  // stop in the step that passes tout: at tout, interpolated
  {
    Problem p;
    p.kind = 1;
    p.hookAfter = 1;
    Integrator in(&p, {0.0}, 0.0);
    ASSERT_EQ(qcvSetInitStep(in.mem, 0.5), QCV_SUCCESS);
    double tret = 0;
    ASSERT_EQ(qcvSolve(in.mem, 0.25, &tret), QCV_ROOT_RETURN);
    EXPECT_EQ(p.hookCalls, 1);
    double tn = 0;
    qcvGetCurrentTime(in.mem, &tn);
    EXPECT_EQ(tn, 0.5);
    EXPECT_EQ(tret, 0.25);
    EXPECT_NEAR(in.y[0], 0.25, 1e-15);
  }
}

TEST(CvodeAdapter, StepLimitCountsTheStepsOfOneCall) {
  Problem p;
  p.kind = 2;
  p.omega = 50.0;
  Integrator in(&p, {1.0, 0.0}, 0.0);
  ASSERT_EQ(qcvSetMaxNumSteps(in.mem, 40), QCV_SUCCESS);
  double tret = 0;
  long before = 0, after = 0;
  ASSERT_EQ(qcvSolve(in.mem, 10.0, &tret), QCV_TOO_MUCH_WORK);
  qcvGetNumSteps(in.mem, &after);
  EXPECT_EQ(after, 40);
  double tn = -1;
  qcvGetCurrentTime(in.mem, &tn);
  EXPECT_EQ(tret, tn);
  EXPECT_LT(tret, 10.0);
  EXPECT_NEAR(in.y[0], cos(50.0 * tret), 1e-4);
  ASSERT_FALSE(p.errors.empty());
  EXPECT_NE(p.errors.back().find("mxstep steps taken before reaching tout"), std::string::npos) << p.errors.back();
  EXPECT_EQ(p.errors.back().rfind("-1 CVODE CVode", 0), 0u) << p.errors.back();
  // the next call has a fresh budget
  before = after;
  ASSERT_EQ(qcvSolve(in.mem, 10.0, &tret), QCV_TOO_MUCH_WORK);
  qcvGetNumSteps(in.mem, &after);
  EXPECT_EQ(after - before, 40);
  ASSERT_EQ(qcvSetMaxNumSteps(in.mem, -1), QCV_SUCCESS);
  ASSERT_EQ(qcvSolve(in.mem, 10.0, &tret), QCV_SUCCESS);
  EXPECT_NEAR(in.y[0], cos(500.0), 1e-3);
}

// The fall reaches its wall at t0 + 0.5, where every step that advances
// the time fails the right-hand side; only steps below the resolution of
// the time (t + h == t) pass, and they advance nothing.  The call ends
// after a few of them instead of spending its step budget there.
TEST(CvodeAdapter, StepsThatCannotAdvanceTheTimeEndTheCall) {
  Problem p;
  p.kind = 4;
  const double t0 = 1e6;
  Integrator in(&p, {1.0}, t0);
  ASSERT_EQ(qcvSetMaxNumSteps(in.mem, 100000), QCV_SUCCESS);
  double tret = 0;
  ASSERT_EQ(qcvSolve(in.mem, t0 + 1.0, &tret), QCV_NO_PROGRESS);
  EXPECT_LE(tret, t0 + 0.5);
  EXPECT_GT(tret, t0 + 0.5 - 1e-6);
  EXPECT_GE(in.y[0], 0.5);
  EXPECT_NEAR(in.y[0], 1.0 - (tret - t0), 1e-9);
  long steps = 0;
  ASSERT_EQ(qcvGetNumSteps(in.mem, &steps), QCV_SUCCESS);
  EXPECT_LT(steps, 1000);
  char* name = qcvGetReturnFlagName(QCV_NO_PROGRESS);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "QCV_NO_PROGRESS");
  free(name);
}

TEST(CvodeAdapter, TooCloseFirstStepThenExplicitInitialStep) {
  Problem p;
  p.kind = 1;
  const double t0 = 1e6;
  Integrator in(&p, {t0}, t0);
  const double tout = t0 + 1e-10;  // below two roundoffs of t0
  double tret = 0;
  ASSERT_EQ(qcvSolve(in.mem, tout, &tret), QCV_TOO_CLOSE);
  double h = -1;
  ASSERT_EQ(qcvGetCurrentStep(in.mem, &h), QCV_SUCCESS);
  EXPECT_EQ(h, 0.0);
  ASSERT_EQ(qcvSetInitStep(in.mem, (1.0 + fmax(fabs(tout), fabs(t0))) * ldexp(1.0, -51)), QCV_SUCCESS);
  ASSERT_EQ(qcvSolve(in.mem, tout, &tret), QCV_SUCCESS);
  EXPECT_EQ(tret, tout);
}

TEST(CvodeAdapter, FailuresAndNullHandles) {
  Problem p;
  p.ewtFail = 1;
  Integrator in(&p, {1.0}, 0.0);
  double tret = 0;
  EXPECT_LT(qcvSolve(in.mem, 1.0, &tret), 0);
  EXPECT_FALSE(p.errors.empty());

  int order = 0;
  EXPECT_EQ(CVodeGetMaxOrder(nullptr, &order), QCV_MEM_NULL);
  EXPECT_EQ(CVodeStepRootInit(nullptr, hook), QCV_MEM_NULL);
  EXPECT_EQ(CVodeReInitSuperLUMT(nullptr), QCV_MEM_NULL);
  EXPECT_EQ(CVodeFreeSuperLUMTGlobalData(nullptr), QCV_MEM_NULL);
  EXPECT_EQ(CVodeReInitSuperLUMT(in.mem), QCV_SUCCESS);
  EXPECT_EQ(CVodeFreeSuperLUMTGlobalData(in.mem), QCV_SUCCESS);
  EXPECT_EQ(qcvSolve(nullptr, 1.0, &tret), QCV_MEM_NULL);

  char* name = qcvGetReturnFlagName(QCV_TOO_MUCH_WORK);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "CV_TOO_MUCH_WORK");
  free(name);
}

// Factor and solve against the reference LAPACK routines on matrices that
// exercise the panel edges (orders around the block and tile sizes) and
// pivoting; the processor-specific kernels give the same bits as the
// portable one.
TEST(DenseLu, MatchesReferenceFactorisationAndIsProcessorIndependent) {
  for (int n : {1, 2, 7, 8, 9, 47, 48, 49, 97, 150, 432}) {
    std::vector<double> a((size_t)n * n);
    unsigned seed = 7u + (unsigned)n;
    for (double& v : a) {
      seed = seed * 1664525u + 1013904223u;
      v = ((seed >> 9) & 0xffff) / 32768.0 - 1.0;
    }
    std::vector<double> ours = a, portable = a, reference = a, work(qinDenseLuWorkSize(n));
    std::vector<int> p1(n), p2(n), p3(n);
    ASSERT_EQ(qinDenseLuFactor(n, ours.data(), p1.data(), work.data()), 0) << n;
    ASSERT_EQ(qinDenseLuFactorBaseline(n, portable.data(), p2.data(), work.data()), 0) << n;
    int info = -1;
    dgetrf_(&n, &n, reference.data(), &n, p3.data(), &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(p1, p3) << n;
    EXPECT_EQ(p1, p2) << n;
    EXPECT_EQ(memcmp(ours.data(), portable.data(), sizeof(double) * ours.size()), 0) << n;
    double scale = 0.0;
    for (double v : reference) scale = fmax(scale, fabs(v));
    for (size_t k = 0; k < ours.size(); ++k) ASSERT_NEAR(ours[k], reference[k], 1e-10 * scale) << n << " " << k;
    // solve A x = A * (1, -2, 3, ...)
    std::vector<double> x(n), b(n, 0.0);
    for (int i = 0; i < n; ++i) x[i] = (i % 2 ? -1.0 : 1.0) * (1 + i % 5);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) b[i] += a[i + (size_t)n * j] * x[j];
    qinDenseLuSolve(n, ours.data(), p1.data(), b.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-8) << n << " " << i;
  }
}

TEST(DenseLu, ZeroPivotIsReportedAndTheFactorisationCompleted) {
  const int n = 60;
  std::vector<double> a((size_t)n * n, 0.0), work(qinDenseLuWorkSize(n));
  std::vector<int> piv(n);
  for (int i = 0; i < n; ++i) a[i + (size_t)n * i] = 2.0 + i;
  for (int i = 0; i < n; ++i) a[i + (size_t)n * 51] = 0.0;  // column 52 zero
  std::vector<double> ref = a;
  std::vector<int> refPiv(n);
  int info = -1, nn = n;
  dgetrf_(&nn, &nn, ref.data(), &nn, refPiv.data(), &info);
  EXPECT_EQ(info, 52);
  EXPECT_EQ(qinDenseLuFactor(n, a.data(), piv.data(), work.data()), 52);
  EXPECT_EQ(piv, refPiv);
}

}  // namespace

namespace {

struct Counts {
  long steps, rhs, jac, iters, fails, roots;
  bool operator==(const Counts& o) const {
    return steps == o.steps && rhs == o.rhs && jac == o.jac && iters == o.iters && fails == o.fails &&
           roots == o.roots;
  }
};

Counts counts(void* mem) {
  Counts k{};
  qcvGetNumSteps(mem, &k.steps);
  qcvGetNumRhsEvals(mem, &k.rhs);
  qcvGetNumJacEvals(mem, &k.jac);
  qcvGetNumNonlinSolvIters(mem, &k.iters);
  qcvGetNumNonlinSolvConvFails(mem, &k.fails);
  qcvGetNumGEvals(mem, &k.roots);
  return k;
}

// The statistics add the counters before every restart, so the counters
// must cover exactly the work since the last (re)initialisation.
TEST(CvodeAdapter, CountersCoverTheWorkSinceTheLastRestart) {
  Problem p;
  p.k = 30.0;
  p.root = 2.0;  // never reached: root evaluations only
  Integrator in(&p, {1.0}, 0.0, true);
  double tret = 0;
  ASSERT_EQ(qcvSolve(in.mem, 1.0, &tret), QCV_SUCCESS);
  const Counts first = counts(in.mem);
  EXPECT_GT(first.steps, 0);
  EXPECT_GT(first.jac, 0);
  EXPECT_GT(first.roots, 0);
  in.y[0] = 1.0;
  ASSERT_EQ(qcvReInit(in.mem, 0.0), QCV_SUCCESS);
  const Counts none = counts(in.mem);
  EXPECT_TRUE(none == Counts{}) << none.steps << " " << none.rhs << " " << none.jac << " " << none.iters << " "
                                << none.roots;
  // a second restart without work in between counts nothing twice
  ASSERT_EQ(qcvReInit(in.mem, 0.0), QCV_SUCCESS);
  EXPECT_TRUE(counts(in.mem) == Counts{});
  ASSERT_EQ(qcvSolve(in.mem, 1.0, &tret), QCV_SUCCESS);
  const Counts second = counts(in.mem);
  EXPECT_TRUE(second == first) << second.steps << "/" << first.steps << " " << second.rhs << "/" << first.rhs << " "
                               << second.jac << "/" << first.jac << " " << second.roots << "/" << first.roots;
}

// A restart factorises its first Newton matrix in full.  Before it a stiff
// strong coupling made the sparse LU pivot off the diagonal; a weak one
// follows, which a new factorisation pivots on the diagonal.  Refactorised
// with the old pivots the restarted run would not repeat, bit for bit, a
// new integrator started at the same point.
TEST(CvodeAdapter, RestartedSparseFactorisationKeepsNothingOfTheRunBefore) {
  qcvSetSparseFromOrder(1);
  const int columnStart[] = {0, 2, 4}, rowIndex[] = {0, 1, 0, 1};
  Problem p;
  p.kind = 3;
  p.fast = 1e6;
  p.coupling = 1e4;
  p.lower = 1e6;
  Integrator restarted(&p, {1.0, 1.0}, 0.0);
  ASSERT_EQ(qcvSetJacobianPattern(restarted.mem, columnStart, rowIndex), QCV_SUCCESS);
  ASSERT_GT(qcvSparseNonZeros(restarted.mem), 0);
  ASSERT_EQ(qcvSetInitStep(restarted.mem, 1e-3), QCV_SUCCESS);
  double tret = 0.0;
  ASSERT_EQ(qcvSolve(restarted.mem, 1.0, &tret), QCV_SUCCESS);
  p.fast = 1.0;
  p.coupling = 1.0;
  p.lower = 100.0;
  Problem q = p;
  Integrator fresh(&q, restarted.y, 1.0);
  ASSERT_EQ(qcvSetJacobianPattern(fresh.mem, columnStart, rowIndex), QCV_SUCCESS);
  ASSERT_EQ(qcvSetInitStep(fresh.mem, 1e-3), QCV_SUCCESS);
  ASSERT_EQ(qcvReInit(restarted.mem, 1.0), QCV_SUCCESS);
  for (int i = 1; i <= 20; ++i) {
    const double tout = 1.0 + 0.1 * i;
    ASSERT_EQ(qcvSolve(restarted.mem, tout, &tret), QCV_SUCCESS);
    ASSERT_EQ(qcvSolve(fresh.mem, tout, &tret), QCV_SUCCESS);
    ASSERT_EQ(restarted.y, fresh.y) << "t = " << tout;
  }
  qcvSetSparseFromOrder(0);
}

}  // namespace
