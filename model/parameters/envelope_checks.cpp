// Output limits of the limited controllers and the bounds of the pump speed.
#include "envelope_text.h"
#include "envelope_units.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// Checks that limited controllers have yMax not below yMin, and that the pump speed lies within
// its bounds. controllerLimits picks the room controller or, past the last circuit, the boiler's,
// and hands a violation to the two reporting functions, which build the message text only on that
// path.
__attribute__((noinline)) void limitsFailed(const char* conditionText, double yMax, double yMin) {
  AssertModelicaF(0, conditionText,
                  joinTexts("LimPID: Limits must be consistent. However, yMax (=", valueText(yMax), ") < yMin (=",
                            valueText(yMin), ")"));
}

__attribute__((noinline)) void roomLimitsFailed(int k, double yMax, double yMin) {
  UnitText condition;
  condition.add("Radiators[").add(k).add("].TinteriorPID.yMax >= Radiators[").add(k).add("].TinteriorPID.yMin");
  limitsFailed(condition.s, yMax, yMin);
}

}  // namespace

void controllerLimits(const Layout& L, int k, const double* DP) {
  if (k <= L.nCircuits()) {
    const int d = L.roomControllerYMaxDp(k);
    // Equal limits pass; the negated comparison makes a NaN limit fail too.
    if (!(DP[d] >= DP[d + 1])) roomLimitsFailed(k, DP[d], DP[d + 1]);
    return;
  }
  const int d = L.boilerControllerYMaxDp();
  if (!(DP[d] >= DP[d + 1])) limitsFailed("TSetBoiPID.yMax >= TSetBoiPID.yMin", DP[d], DP[d + 1]);
}

void checkPumpSpeed(double speed) {
  checkBounds(speed, 0.0, 100000.0, "pump.motSpe.y >= -0.5", "pump.motSpe.y <= 100000.5");
}

}  // namespace korvel
