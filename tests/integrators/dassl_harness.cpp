/*
 * Connects Dae problems written as C++ callables to the C-style BDF drivers. call passes the
 * address of the Dae through rpar, and daeResidual, daeJacobian and daeCrossing cast it back,
 * count the call and forward it. integrate repeats call on one DaeRun, whose arrays carry the
 * state from call to call, while DaeContext collects what the diagnostics hooks report.
 */
#include "dassl_harness.h"

#include <math.h>

namespace dtest {

namespace {

Dae& problem(double* rpar) { return *reinterpret_cast<Dae*>(rpar); }

// The corrector's argument list has no rpar, so call stores the problem here just before it starts
// the Inline driver. One pointer serves one inline run at a time.
Dae* currentInline = nullptr;

int inlineCorrector(int*, double* t, double* y, double* yp, double* area, int* length, int* ires) {
  Dae& p = *currentInline;
  ++p.inlineCalls;
  *ires = p.corrector(*t, y, yp, area, *length);
  return 0;
}

void attempt(void* owner, int order, int status, int n, const double*, const double*, int, double t, double h,
             double err, double) {
  static_cast<DaeContext*>(owner)->attempts.push_back({order, status, n, t, h, err});
}

void message(void* owner, const char* text) { static_cast<DaeContext*>(owner)->messages.push_back(text); }

void jump(void* owner, int, const double*, const double*, int, double, double) {
  ++static_cast<DaeContext*>(owner)->jumps;
}

void onData2(void* owner, double t) {
  ++static_cast<DaeContext*>(owner)->data2;
  static_cast<DaeContext*>(owner)->lastAccepted = t;
}
void onData3(void* owner, double t) {
  ++static_cast<DaeContext*>(owner)->data3;
  static_cast<DaeContext*>(owner)->lastAccepted = t;
}

}  // namespace

int daeResidual(int* triple, double* t, double* y, double* yp, double* delta, int* ires, double* rpar, int*) {
  Dae& p = problem(rpar);
  // The flag slot carries both question and answer, so it is overwritten with 0 or 1. A query
  // leaves delta, *ires and the residual count alone, which keeps abortAt tied to real
  // evaluations.
  if (triple[kTripleStepEvent] == 1) {
    ++p.queries;
    triple[kTripleStepEvent] = p.wantsStepEvent && p.wantsStepEvent(*t) ? 1 : 0;
    return 0;
  }
  ++p.residuals;
  if (p.abortAt != 0 && p.residuals == p.abortAt) return 1;
  *ires = p.res(*t, y, yp, delta);
  return 0;
}

int daeJacobian(int*, double* t, double* y, double* yp, double* pd, int*, double* cj, double* rpar, int*) {
  Dae& p = problem(rpar);
  ++p.jacobians;
  p.jac(*t, y, yp, pd, *cj);
  return 0;
}

int daeCrossing(int*, double* t, double* y, double* g, double* rpar, int*) {
  Dae& p = problem(rpar);
  ++p.crossings;
  return p.g(*t, y, g);
}

DaeRun::DaeRun(int n, double tol, int ng, bool inlineArea)
    : rtol(n, tol), atol(n, tol), y(n, 0.0), yp(n, 0.0), iw(20 + n, 0), jcross(ng > 0 ? ng : 1, 0),
      jroot(ng > 0 ? ng : 1, 0) {
  // Example: n = 2 without crossings gives 40 + 18 + 4 = 62; one crossing gives 50 + 18 + 4 + 3 =
  // 75. The inline area adds 5 * 2 + 1 = 11.
  long len = (ng > 0 ? 50 : 40) + 9L * n + (long)n * n + 3L * ng;
  if (inlineArea) len += 5L * n + 1;
  rw.assign(len, 0.0);
  info[kInfoVectorTol] = 1;
}

int call(Driver d, Dae& p, DaeRun& r, double tout) {
  int n = p.n;
  int lrw = (int)r.rw.size(), liw = (int)r.iw.size();
  int ipar = 0;
  double* rpar = reinterpret_cast<double*>(&p);
  IntegratorDaeJacobian jac = p.jac ? daeJacobian : nullptr;
  // Only a 0 is raised to 1; a nonzero value chosen by the caller survives.
  if (p.jac) r.info[kInfoUserJacobian] = r.info[kInfoUserJacobian] == 0 ? 1 : r.info[kInfoUserJacobian];
  switch (d) {
    case Driver::Plain:
      return rpdaa1_(daeResidual, &n, &r.t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(), r.atol.data(),
                     r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, rpar, &ipar, jac);
    case Driver::Roots: {
      // jcross has one entry even for a run built with ng = 0, so its size cannot tell that there
      // are no crossings; p.g decides. A problem with g needs a run built with its number of
      // crossings.
      int ng = (int)r.jcross.size();
      if (!p.g) ng = 0;
      return rpdab1_(daeResidual, &n, &r.t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(), r.atol.data(),
                     r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, rpar, &ipar, jac, daeCrossing, &ng,
                     r.jcross.data(), r.jroot.data());
    }
    case Driver::Inline: {
      int sizes[2] = {p.n, p.nx};
      currentInline = &p;
      return d_rpdaa1__(daeResidual, p.corrector ? inlineCorrector : nullptr, sizes, &r.t, r.y.data(), r.yp.data(),
                        &tout, r.info, r.rtol.data(), r.atol.data(), r.par, r.cnt, &r.idid, r.rw.data(), &lrw,
                        r.iw.data(), &liw, rpar, &ipar, jac);
    }
  }
  return -1;
}

int integrate(Driver d, Dae& p, DaeRun& r, double tout, int maxCalls) {
  for (int i = 0; i < maxCalls; ++i) {
    if (call(d, p, r, tout)) return 99;
    if (r.idid < 0 && r.idid != kIdidTooManySteps) return r.idid;
    // Marks the next call as a continuation; it is set after the step limit too, so that
    // integration goes on from r.t. If maxCalls runs out, the last IDID is returned and r.t tells
    // how far the run came.
    r.info[kInfoStart] = 1;
    if (r.idid == 2 || r.idid == 3) return r.idid;
    if (r.t == tout) return r.idid;
  }
  return r.idid;
}

// The base constructor has already stored the owner pointer and made ctx current. The hooks cast
// that pointer straight to DaeContext, which relies on RecordingContext staying at the start of
// the object.
DaeContext::DaeContext() {
  ctx.basicI = basicI;
  ctx.basicD = basicD;
  ctx.updateErrCount = attempt;
  ctx.message = message;
  ctx.daeIterationVariableJump = jump;
  ctx.initializeData2 = onData2;
  ctx.initializeData3 = onData3;
  ctx.algorithm = 8;
  ctx.additionalFlag2 = 1;
}

}  // namespace dtest
