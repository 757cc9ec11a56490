// Explicit 5(4) pair driver: seven stages, the last one the derivative at
// the new point, six new evaluations per step.
#include "explicit_pair.h"
#include "integrator_tables.h"

namespace {

using namespace integrators;

struct Dopri5 {
  using Tab = Pair54;
  static constexpr const char* kDriverName = "RPDOL1";
  static constexpr const char* kCoreName = "RPDOL2";
  static constexpr double kOrder = 5.0;
  static constexpr double kExponent = 0.2;
  static constexpr double kRejectLimit = 59049.0;    // 9^5
  static constexpr double kErrorFloor = 1.889568e-4; // 0.18^5
  static constexpr double kFirstGrowth = 1000.0;
  static constexpr bool kLastStageIsSolution = true;
  static constexpr bool kErrorTimesH = true;  // the measure carries h twice
  static constexpr int kStageEvaluations = 6;
  // k2 .. k7 in vectors 0 .. 5; vector 6 holds the stage arguments and
  // the new solution.
  static constexpr int kVectors = 7;
  static constexpr int kArgumentSlot = 6;
  static constexpr int kSlot[7] = {-1, 0, 1, 2, 3, 4, 5};
  static constexpr const double* kErrorWeight = Pair54::e;
};

static_assert(pairSlotsSound<Dopri5>(), "stage vectors reused too early");

}  // namespace

// Driver of method 5: the explicit Runge-Kutta pair of orders 5(4) with step control, from T towards TOUT.
extern "C" int rpdol1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
                       double* atol, double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum,
                       double* rpar, int* ipar) {
  const PairCall a{f, *neq, t, y, *tout, info, rtol, atol, par, cnt, idid, dum, *ldum, idum, *lidum, rpar, ipar};
  return pairDriver<Dopri5>(*integratorContext(), a);
}
