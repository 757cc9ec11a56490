// Runs of the overdetermined BDF drivers and of the extrapolation method
// for index-2 systems on C++ problems, and the pendulum in the forms both
// take.
#ifndef ODASSL_HARNESS_H
#define ODASSL_HARNESS_H

#include <functional>
#include <vector>

#include "dassl_harness.h"

namespace otest {

// The arrays of one overdetermined run: NEQ rows in NY unknowns (work
// long enough for either driver).
struct OdasslRun {
  int info[kIntegratorInfoLength] = {};
  double par[kIntegratorParameterLength] = {};
  int cnt[kIntegratorCounterLength] = {};
  std::vector<double> rtol, atol, y, yp, rw;
  std::vector<int> iw, jcross, jroot;
  int idid = 0;
  double t = 0.0;
  OdasslRun(int neq, int ny, double tol, int ng = 0);
};

// One call of the plain driver (roots = false) or of the root-finding one;
// p.n is NEQ, p.nx is NY.
int callOdassl(bool roots, dtest::Dae& p, OdasslRun& r, double tout);
// Continuation calls to tout (also past the step limit); the last IDID, 99
// when a call answered 1.  A root return stops too.
int integrateOdassl(bool roots, dtest::Dae& p, OdasslRun& r, double tout, int maxCalls = 100000);

// A problem for the extrapolation method: sizes NX, NL, NU and the model
// (answers 0, or 1 to fail); request: derivatives, index-2 group, further
// group.
struct MexxProblem {
  int nx = 1, nl = 0, nu = 0;
  std::function<int(const int* request, double t, const double* y, double* out)> model;
  std::function<bool(double t)> wantsStepEvent;
  int evaluations = 0;
  int queries = 0;
};

struct MexxRun {
  int info[kIntegratorInfoLength] = {};
  double par[kIntegratorParameterLength] = {};
  int cnt[kIntegratorCounterLength] = {};
  std::vector<double> rtol, atol, y, yp, rw;
  std::vector<int> iw;
  int idid = 0;
  double t = 0.0;
  MexxRun(const MexxProblem& p, double tol, int km = 12);
};

int callMexx(MexxProblem& p, MexxRun& r, double tout);

// The pendulum of length L under gravity g from rest at angle theta0.
struct Pendulum {
  double length = 1.0, gravity = 9.81, theta0 = 1.0;
  double period() const;  // 4 sqrt(L/g) K(sin(theta0/2))
  double energy(const double* y) const;
  // The overdetermined form: unknowns x, y, u, v, lambda; rows: the four
  // equations of motion, the velocity constraint, then the position
  // constraint as the extra row (general implicit residual).
  dtest::Dae odassl() const;
  void odasslStart(OdasslRun& r) const;
  // The extrapolation form: states x, y, u, v; the multiplier; the
  // position constraint as the projection group.
  MexxProblem mexx() const;
  void mexxStart(MexxRun& r) const;
};

}  // namespace otest

#endif
