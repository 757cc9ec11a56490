// Benchmark (not a test): the overhead of a nonlinear-system block whose
// solve converges at once, for 1, 7 and 16 iteration variables, and one
// remembered-value pass of the ten-floor model.
#include <stdio.h>
#include <time.h>

#include "bookkeeping/bookkeeping.h"
#include "nl_fixture.h"

using namespace korvel;

namespace {

// Seconds as a double from the monotonic clock, so setting the system time during a run doesn't
// distort a difference.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Linear residuals x_i - 1: the start values are the solution.
void linearResidual(const NlArgs& a, double* f, void* user) {
  // The user pointer carries the list of W indices, ended by -1, so one function serves every
  // system size.
  const int* w = (const int*)user;
  for (int i = 0; w[i] >= 0; ++i) f[i] = a.W[w[i]] - 1.0;
}
void identityJacobian(const NlArgs& a, double* J, void* user) {
  (void)a;
  const int* w = (const int*)user;
  int n = 0;
  while (w[n] >= 0) ++n;
  // Only the diagonal is written, at 0, 8, 16 up to 48 for n = 7; the other entries stay as they
  // were handed in.
  for (int i = 0; i < n; ++i) J[i + n * i] = 1.0;
}

void blockOverhead(nltest::Instance& in, NlKind kind, int unit) {
  const NlSystemTable& T = nlSystems(nltest::layout());
  const int k = T.find(kind, unit);
  const int n = T.system(k).n;
  // Room for 16 indices and the closing -1; a system with more than 16 variables would overrun
  // these arrays.
  int w[17];
  const char* names[16];
  double nominal[16];
  for (int i = 0; i < n; ++i) {
    w[i] = 100 + i;
    names[i] = "x";
    nominal[i] = 1.0;
  }
  w[n] = -1;
  int slots[16];
  for (int i = 0; i < n; ++i) {
    slots[i] = i;
    // The remembered values serve as start values through slots. At 1.0 the residuals are zero
    // from the start, so the time measured is overhead and not iteration.
    qinRealArea(in.did, QIN_AREA_LAST)[i] = 1.0;
  }
  NlDescription d{};
  d.table = &T;
  d.index = k;
  d.names = names;
  d.nominals = nominal;
  d.w = w;
  d.slots = slots;
  d.residual = linearResidual;
  // The analytic Jacobian is passed only for systems whose table entry asks for one.
  d.jacobian = T.system(k).blockJacobian ? identityJacobian : nullptr;
  d.user = w;
  // A new Instance starts with both flags set; clearing them times an ordinary simulation solve.
  in.did->initialFlag = 0;
  in.did->eventFlag = 0;
  // Fewer rounds for larger systems keep the run times comparable: 200000 for n = 1, 28571 for n =
  // 7 and 12500 for n = 16.
  const int rounds = 200000 / n;
  const double t0 = now();
  for (int r = 0; r < rounds; ++r) nlSolveSimulation(in.args(), d);
  const double t1 = now();
  printf("block n = %2d (%s): %.3f us per solve\n", n, T.system(k).tag, 1e6 * (t1 - t0) / rounds);
}

}  // namespace

int main() {
  nltest::Instance in;
  blockOverhead(in, NlKind::SurfaceLongWave, 1);
  blockOverhead(in, NlKind::CircuitPressure, 2);
  blockOverhead(in, NlKind::ZoneRadiation, 1);
  const Layout& L = nltest::layout();
  in.did->initialFlag = 0;
  // With the event flag set, the pass also compares the monitored inputs, which an ordinary
  // evaluation skips.
  in.did->eventFlag = 1;
  const int rounds = 20000;
  const double t0 = now();
  for (int r = 0; r < rounds; ++r) {
    // Each round gets a new time, so no pass repeats the time of the one before.
    in.time = r;
    bookkeepingEntry(L, &in.time, in.U.data(), in.F.data(), in.W.data(), in.iuser, in.did, 1, 0);
  }
  const double t1 = now();
  printf("remembered-value pass, %d floors (%d slots): %.3f us per pass\n", L.N, L.nPre(), 1e6 * (t1 - t0) / rounds);
  return 0;
}
