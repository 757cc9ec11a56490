/*
 * Runs ODE problems given as C++ callables through four drivers. call hands over the Problem's
 * address as rpar, and the trampolines cast it back, count and forward. State between calls lives
 * in the DriverRun, whose info the caller manages. A RecordingContext installs its error hooks for
 * as long as it exists.
 */
#include "integrator_harness.h"

namespace itest {

int rhsTrampoline(int* triple, double* t, double* y, double* yp, double* rpar, int*) {
  Problem& p = *reinterpret_cast<Problem*>(rpar);
  if (triple[kTripleStepEvent] == 1) {
    ++p.queries;
    const bool wants = p.wantsStepEvent && p.wantsStepEvent(*t, y);
    triple[kTripleStepEvent] = wants ? 1 : 0;
    // Unlike dtest::daeResidual, a query also fills yp. It still adds nothing to evaluations or
    // times, so failAtEvaluation counts model evaluations alone.
    p.f(*t, y, yp);
    return 0;
  }
  ++p.evaluations;
  p.times.push_back(*t);
  // The time is stored before this test, so an aborted evaluation appears in times as well, but
  // its yp stays unwritten. With failAtEvaluation = 3 the third evaluation fails and the fourth
  // would run again.
  if (p.failAtEvaluation != 0 && p.evaluations == p.failAtEvaluation) return 1;
  p.f(*t, y, yp);
  return 0;
}

int jacobianTrampoline(int*, double* t, double* y, double* pd, int* ld, double* rpar, int*) {
  Problem& p = *reinterpret_cast<Problem*>(rpar);
  ++p.jacobianCalls;
  p.jacobian(*t, y, pd, *ld);
  return 0;
}

namespace {

void recordError(void* owner, const char* routine, int text, const double* reals, int nReals, const int* ints,
                 int nInts) {
  auto* rc = static_cast<RecordingContext*>(owner);
  // The numbers are copied into vectors, so a record does not depend on the reporter's arrays
  // after the hook returns.
  rc->errors.push_back({routine, text, std::vector<double>(reals, reals + nReals), std::vector<int>(ints, ints + nInts)});
}

void recordRoutine(void* owner, const char* routine) {
  static_cast<RecordingContext*>(owner)->failingRoutines.push_back(routine);
}

}  // namespace

RecordingContext::RecordingContext() {
  ctx.owner = this;
  ctx.reportError = recordError;
  ctx.failingRoutine = recordRoutine;
  // The context that was current is kept for the destructor to put back. Nested contexts must
  // therefore end in reverse order of creation, as scopes do.
  previous = integratorSetContext(&ctx);
}

RecordingContext::~RecordingContext() { integratorSetContext(previous); }

int call(Method m, Problem& p, DriverRun& r, double tout) {
  int n = p.n;
  int ldum = (int)r.dum.size();
  int lidum = (int)r.idum.size();
  int ipar = 0;
  switch (m) {
    case Method::Dopri5:
      return rpdol1_(rhsTrampoline, &n, &r.t, r.y.data(), &tout, r.info, r.rtol.data(), r.atol.data(), r.par, r.cnt,
                     &r.idid, r.dum.data(), &ldum, r.idum.data(), &lidum, asRpar(p), &ipar);
    case Method::Dopri8:
      return rpdom1_(rhsTrampoline, &n, &r.t, r.y.data(), &tout, r.info, r.rtol.data(), r.atol.data(), r.par, r.cnt,
                     &r.idid, r.dum.data(), &ldum, r.idum.data(), &lidum, asRpar(p), &ipar);
    case Method::Deabm:
      return rpdoa1_(rhsTrampoline, &n, &r.t, r.y.data(), &tout, r.info, r.rtol.data(), r.atol.data(), r.par, r.cnt,
                     &r.idid, r.dum.data(), &ldum, r.idum.data(), &lidum, asRpar(p), &ipar);
    case Method::Grk4t:
      // The one driver here that takes a Jacobian; without p.jacobian it gets a null pointer.
      // Unlike dtest::call, info is passed on as the caller left it.
      return rpdor1_(rhsTrampoline, &n, &r.t, r.y.data(), &tout, r.info, r.rtol.data(), r.atol.data(), r.par, r.cnt,
                     &r.idid, r.dum.data(), &ldum, r.idum.data(), &lidum, asRpar(p), &ipar,
                     p.jacobian ? jacobianTrampoline : nullptr);
  }
  return -1;
}

// For n = 2 this gives 27 for both Dormand-Prince methods, 172 for Deabm and 8 + 12 + 3 = 23 for
// Grk4t.
int dumLength(Method m, int n) {
  switch (m) {
    case Method::Dopri5:
    case Method::Dopri8: return 12 * n + 3;
    case Method::Deabm: return 21 * n + 130;
    case Method::Grk4t: return 2 * n * n + 6 * n + 3;
  }
  return 0;
}

int idumLength(Method m, int n) {
  switch (m) {
    case Method::Dopri5:
    case Method::Dopri8: return 6;
    case Method::Deabm: return 50;
    case Method::Grk4t: return n + 13;
  }
  return 0;
}

const char* methodName(Method m) {
  switch (m) {
    case Method::Dopri5: return "Dopri5";
    case Method::Dopri8: return "Dopri8";
    case Method::Deabm: return "Deabm";
    case Method::Grk4t: return "Grk4t";
  }
  return "?";
}

}  // namespace itest
