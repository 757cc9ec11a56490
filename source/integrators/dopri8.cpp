// Explicit 8(7) pair driver: thirteen stages, the eighth-order result
// kept, one more evaluation at the new point after each accepted step.
#include "explicit_pair.h"
#include "integrator_tables.h"

namespace {

using namespace integrators;

constexpr double kDifference(int j) { return Pair87::b[j] - Pair87::bhat[j]; }

struct Dopri8 {
  using Tab = Pair87;
  static constexpr const char* kDriverName = "RPDOM1";
  static constexpr const char* kCoreName = "RPDOM2";
  static constexpr double kOrder = 8.0;
  static constexpr double kExponent = 1.0 / 8;
  static constexpr double kRejectLimit = 43046721.0;   // 9^8
  static constexpr double kErrorFloor = 4.3046721e-9;  // (0.9/10)^8
  static constexpr double kFirstGrowth = 10.0;
  static constexpr bool kLastStageIsSolution = false;
  static constexpr bool kErrorTimesH = false;
  static constexpr int kStageEvaluations = 12;
  // k2/k4/k13 share vector 0, k3/k5 vector 1 (k2 .. k5 carry no weight),
  // k6 .. k12 vectors 2 .. 8; vector 9 holds the stage arguments and the
  // new solution.
  static constexpr int kVectors = 10;
  static constexpr int kArgumentSlot = 9;
  static constexpr int kSlot[13] = {-1, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  static constexpr double kErrorWeight[13] = {
      kDifference(0), kDifference(1), kDifference(2),  kDifference(3),  kDifference(4),
      kDifference(5), kDifference(6), kDifference(7),  kDifference(8),  kDifference(9),
      kDifference(10), kDifference(11), kDifference(12)};
};

static_assert(pairSlotsSound<Dopri8>(), "stage vectors reused too early");

}  // namespace

// Driver of method 6: the explicit Runge-Kutta pair of orders 8(7) with step control, from T towards TOUT.
extern "C" int rpdom1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
                       double* atol, double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum,
                       double* rpar, int* ipar) {
  const PairCall a{f, *neq, t, y, *tout, info, rtol, atol, par, cnt, idid, dum, *ldum, idum, *lidum, rpar, ipar};
  return pairDriver<Dopri8>(*integratorContext(), a);
}
