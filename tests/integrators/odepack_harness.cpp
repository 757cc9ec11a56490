/*
 * Lets the multistep drivers rpdob1_ and rpdoc1_ run on C++ problems. The run makers size the work
 * arrays, and the call functions unpack a MultistepRun into the driver's argument list and return
 * the driver's own result. The problem travels to its callbacks through the RPAR argument, but
 * crossing functions are reached through one file-wide pointer, so calls of callLsodar must not
 * overlap.
 */
#include "odepack_harness.h"

namespace itest {

namespace {

Crossings* currentCrossings = nullptr;

// Counts before asking for a failure, so failed evaluations are in the total too; a nonzero return
// reports the failure.
int crossingTrampoline(int*, double* t, double* y, double* g, double*, int*) {
  Crossings& c = *currentCrossings;
  ++c.evaluations;
  if (c.fails && c.fails(*t)) {
    for (int i = 0; i < c.ng; ++i) g[i] = 1e300;  // garbage the driver must not use
    return 1;
  }
  c.g(*t, y, g);
  return 0;
}

void recordMessage(void* owner, const char* text) {
  static_cast<MultistepContext*>(static_cast<RecordingContext*>(owner))->messages.push_back(text);
}

// The wish is asked with time 0 and no state, so the predicate must not read either; problem must
// be set before a driver asks.
int checkStepEvent(void* owner, int* triple) {
  auto* mc = static_cast<MultistepContext*>(static_cast<RecordingContext*>(owner));
  Problem* p = mc->problem;
  ++p->queries;
  triple[kTripleStepEvent] = p->wantsStepEvent && p->wantsStepEvent(0.0, nullptr) ? 1 : 0;
  return 0;
}

}  // namespace

MultistepContext::MultistepContext() {
  ctx.odepack = &state;
  ctx.message = recordMessage;
  ctx.checkStepEvent = checkStepEvent;
}

int lsodeRealLength(int n, int miter, int maxord) {
  const int lenwm = miter == 0 ? 0 : n * n + 2;
  return 20 + (maxord + 4) * n + lenwm;
}
int lsodeIntLength(int n, int miter) { return miter == 0 ? 20 : 20 + n; }
int lsodarRealLength(int n, int ng) {
  // Both methods share one array, so the longer need counts. With ng = 1, n = 3 gives 71 against
  // 70 and n = 4 gives 87 against 93.
  const int adams = 3 * ng + 20 + 16 * n, bdf = (n + 9) * n + n * n + 22 + 3 * ng;
  return adams > bdf ? adams : bdf;
}
int lsodarIntLength(int n) { return 20 + n; }

MultistepRun lsodeRun(int n, double tol, int miter, int maxord) {
  return MultistepRun(n, tol, lsodeRealLength(n, miter, maxord), lsodeIntLength(n, miter));
}

MultistepRun lsodarRun(int n, double tol, int ng) {
  return MultistepRun(n, tol, lsodarRealLength(n, ng), lsodarIntLength(n), ng);
}

int callLsode(Problem& p, MultistepRun& r, double tout) {
  int n = p.n, lrw = (int)r.rw.size(), liw = (int)r.iw.size(), ipar = 0;
  return rpdob1_(rhsTrampoline, &n, &r.t, r.y.data(), &tout, r.info, r.rtol.data(), r.atol.data(), r.par, r.cnt,
                 &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, asRpar(p), &ipar,
                 p.jacobian ? jacobianTrampoline : nullptr);
}

int callLsodar(Problem& p, MultistepRun& r, double tout, Crossings* g) {
  int n = p.n, lrw = (int)r.rw.size(), liw = (int)r.iw.size(), ipar = 0;
  int ng = g ? g->ng : 0;
  // Set on each call, also to null, so no crossing functions of an earlier run stay in use.
  currentCrossings = g;
  return rpdoc1_(rhsTrampoline, &n, &r.t, r.y.data(), &tout, r.info, r.rtol.data(), r.atol.data(), r.par, r.cnt,
                 &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, asRpar(p), &ipar,
                 p.jacobian ? jacobianTrampoline : nullptr, g ? crossingTrampoline : nullptr, &ng,
                 r.jcross.data(), r.jroot.data());
}

}  // namespace itest
