// Drives qilnon8_ the way a generated nonlinear-system block does: start
// value, evaluate at x for every positive status, add 100 when an
// evaluation fails, stop at a status of 0 or below.
#pragma once

#include <functional>
#include <vector>

#include "qilf.h"

namespace stest {

struct Problem {
  int n = 1;
  // false: the evaluation failed
  std::function<bool(const double* x, double* f)> residual;
  // column-major n x n; may be empty (difference Jacobians)
  std::function<bool(const double* x, double* J)> jacobian;
};

struct Settings {
  int type = 1;
  int options = 0;
  int phase = 2;
  int strict = 0;
  int mixed = -1;
  int systemNumber = 1;
  double tol = 1e-4;
  double tol2 = 5e-11;
  std::vector<double> nominal;       // empty: none
  std::vector<const char*> names;    // empty: none
  const char* tag = "Tag: simulation.nonlinear[1]";
  int* firstFailureShown = nullptr;
  int startStatus = 0;               // 0: -11 for type 1, -10 otherwise
  int workExtra = 0;                 // added to the minimal length n(n+15)/2 + 20
  int capacity = 4;                  // statistics arrays
  std::vector<double>* work = nullptr;  // kept across solves when given
  std::vector<int>* state = nullptr;
  std::vector<double>* jacobian = nullptr;  // the solver keeps Q there
};

struct Outcome {
  int info = 0;
  int failed = 0;
  int calls = 0;
  int status = 0;
  std::vector<double> x;
  std::vector<double> f;
  std::vector<int> func;  // statistics arrays after the solve
  std::vector<int> jac;
  std::vector<int> statuses;  // every positive status asked for
};

inline Outcome solve(const Problem& p, std::vector<double> x, const Settings& s) {
  const int n = p.n;
  Outcome o;
  std::vector<double> f(n, 0.0), ownJ((size_t)n * n, 0.0);
  std::vector<double>& J = s.jacobian ? *s.jacobian : ownJ;
  if (J.empty()) J = ownJ;
  std::vector<double> ownWork((size_t)(n * (n + 15) / 2 + 20 + s.workExtra), 0.0);
  std::vector<int> ownState(20 + n, 0);
  std::vector<double>& work = s.work ? *s.work : ownWork;
  std::vector<int>& state = s.state ? *s.state : ownState;
  if (work.empty()) work = ownWork;
  if (state.empty()) state = ownState;
  std::vector<int> func(s.capacity, 0), jac(s.capacity, 0);
  int info = 0, failed = 0, budget = 0;
  int status = s.startStatus ? s.startStatus : (s.type == 1 ? -11 : -10);
  bool ok = p.residual(x.data(), f.data());
  const bool jacobianAtStart = (status <= -11 && status >= -19) || s.type == 3;
  if (ok && jacobianAtStart && p.jacobian) ok = p.jacobian(x.data(), J.data());
  if (!ok) status = -1;
  NonlinearSystemDescriptor d{};
  d.info = &info;
  d.work = work.data();
  d.workLength = (int)work.size();
  d.state = (NonlinearSolverState*)state.data();
  d.options = s.options;
  d.systemNumber = s.systemNumber;
  d.residualCounts = func.data();
  d.jacobianCounts = jac.data();
  d.systemCapacity = s.capacity;
  d.names = s.names.empty() ? nullptr : s.names.data();
  d.nominals = s.nominal.empty() ? nullptr : s.nominal.data();
  d.failed = &failed;
  d.tag = s.tag;
  d.phase = s.phase;
  d.firstFailureShown = s.firstFailureShown;
  d.strict = s.strict;
  d.stepBudget = &budget;
  d.mixedSystem = s.mixed;
  for (;;) {
    qilnon8_(&status, s.type, n, x.data(), f.data(), J.data(), s.tol, s.tol2, 0.0, &d);
    ++o.calls;
    if (status <= 0 || o.calls > 100000) break;
    o.statuses.push_back(status);
    bool good = p.residual(x.data(), f.data());
    if (good && (status == 2 || status == 32) && p.jacobian) good = p.jacobian(x.data(), J.data());
    if (!good) status += 100;
  }
  o.info = info;
  o.failed = failed;
  o.status = status;
  o.x = x;
  o.f = f;
  o.func = func;
  o.jac = jac;
  return o;
}

}  // namespace stest
