// Residual problems for the BDF residual drivers: C++ residuals, optional
// Jacobian, crossing functions and inline corrector, the work arrays of a
// run and a context that records the diagnostics hooks.
#ifndef DASSL_HARNESS_H
#define DASSL_HARNESS_H

#include <functional>
#include <string>
#include <vector>

#include "dassl.h"
#include "integrator_harness.h"

namespace dtest {

struct Dae {
  int n = 1;
  int nx = 1;  // inline: leading differential components
  // Answers IRES (0, -1, -2); 1 from abortAt aborts instead.
  std::function<int(double t, const double* y, const double* yp, double* delta)> res;
  std::function<void(double t, const double* y, const double* yp, double* pd, double cj)> jac;
  std::function<bool(double t)> wantsStepEvent;
  std::function<int(double t, const double* y, double* g)> g;  // answers 0, or 1 to fail
  // Inline corrector: gets the inline area; answers IRES.
  std::function<int(double t, double* y, double* yp, double* area, int length)> corrector;
  int residuals = 0;
  int queries = 0;
  int jacobians = 0;
  int crossings = 0;
  int inlineCalls = 0;
  int abortAt = 0;  // abort the residual with this count (0: never)
};

int daeResidual(int* triple, double* t, double* y, double* yp, double* delta, int* ires, double* rpar, int* ipar);
int daeJacobian(int* triple, double* t, double* y, double* yp, double* pd, int* ld, double* cj, double* rpar,
                int* ipar);
int daeCrossing(int* ignored, double* t, double* y, double* g, double* rpar, int* ipar);

// The arrays of one run.
struct DaeRun {
  int info[kIntegratorInfoLength] = {};
  double par[kIntegratorParameterLength] = {};
  int cnt[kIntegratorCounterLength] = {};
  std::vector<double> rtol, atol, y, yp, rw;
  std::vector<int> iw;
  std::vector<int> jcross, jroot;
  int idid = 0;
  double t = 0.0;
  DaeRun(int n, double tol, int ng = 0, bool inlineArea = false);
};

enum class Driver { Plain, Roots, Inline };
int call(Driver d, Dae& p, DaeRun& r, double tout);
// Integrates to tout through continuation calls (also past the step
// limit); answers the last IDID
// (or 99 when a call answered 1).
int integrate(Driver d, Dae& p, DaeRun& r, double tout, int maxCalls = 100000);

// A context that also counts the diagnostics and messages.
struct DaeContext : itest::RecordingContext {
  int basicI[20] = {};
  double basicD[4] = {};
  std::vector<std::string> messages;
  struct Attempt {
    int order, status, n;
    double t, h, err;
  };
  std::vector<Attempt> attempts;
  int jumps = 0;
  int data2 = 0, data3 = 0;
  double lastAccepted = 0.0;  // time of the last accepted-point hook
  DaeContext();
};

}  // namespace dtest

#endif
