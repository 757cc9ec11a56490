// Test problems for the integration drivers: a right-hand side written in
// C++, a context with recording hooks, and the work arrays of one run.
#ifndef INTEGRATOR_HARNESS_H
#define INTEGRATOR_HARNESS_H

#include <functional>
#include <string>
#include <vector>

#include "integrators.h"

namespace itest {

struct ReportedError {
  std::string routine;
  int text;
  std::vector<double> reals;
  std::vector<int> ints;
};

// One problem y' = f(t, y) with evaluation counts and injectable answers.
struct Problem {
  int n = 1;
  std::function<void(double t, const double* y, double* yp)> f;
  std::function<void(double t, const double* y, double* pd, int ld)> jacobian;
  // Step-event query: answers 1 when this returns true.
  std::function<bool(double t, const double* y)> wantsStepEvent;
  int evaluations = 0;      // model evaluations, step-event queries excluded
  int queries = 0;          // step-event queries
  int jacobianCalls = 0;
  int failAtEvaluation = 0; // abort the evaluation with this count (0: never)
  std::vector<double> times; // time of every evaluation
};

int rhsTrampoline(int* triple, double* t, double* y, double* yp, double* rpar, int* ipar);
int jacobianTrampoline(int* triple, double* t, double* y, double* pd, int* ld, double* rpar, int* ipar);

inline double* asRpar(Problem& p) { return reinterpret_cast<double*>(&p); }

// A context whose error hook records every report; made current while it
// lives.
struct RecordingContext {
  IntegratorContext ctx{};
  std::vector<ReportedError> errors;
  std::vector<std::string> failingRoutines;
  IntegratorContext* previous;
  RecordingContext();
  ~RecordingContext();
  RecordingContext(const RecordingContext&) = delete;
  RecordingContext& operator=(const RecordingContext&) = delete;
  int lastText() const { return errors.empty() ? 0 : errors.back().text; }
};

// The arrays of one driver run.
struct DriverRun {
  int info[kIntegratorInfoLength] = {};
  double par[kIntegratorParameterLength] = {};
  int cnt[kIntegratorCounterLength] = {};
  std::vector<double> rtol, atol, y, dum;
  std::vector<int> idum;
  int idid = 0;
  double t = 0.0;
  DriverRun(int n, double tol, int ldum, int lidum)
      : rtol(n, tol), atol(n, tol), y(n, 0.0), dum(ldum, 0.0), idum(lidum > 0 ? lidum : 1, 0) {}
};

enum class Method { Dopri5, Dopri8, Deabm, Grk4t };

// One call of the driver of the method on (run, problem); answers the
// driver's function value.
int call(Method m, Problem& p, DriverRun& r, double tout);
// The work-array lengths the kernel allocates for the method.
int dumLength(Method m, int n);
int idumLength(Method m, int n);
const char* methodName(Method m);

}  // namespace itest

#endif
