// Output limits of the limited controllers and the bounds of the pump speed.
#include "envelope_text.h"
#include "envelope_units.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

__attribute__((noinline)) void limitsFailed(const char* conditionText, double yMax, double yMin) {
  char* message = StringAdd("LimPID: Limits must be consistent. However, yMax (=", Real2String2(yMax, 1, 0));
  message = StringAdd(message, ") < yMin (=");
  message = StringAdd(message, Real2String2(yMin, 1, 0));
  message = StringAdd(message, ")");
  AssertModelicaF(0, conditionText, message);
}

__attribute__((noinline)) void roomLimitsFailed(int k, double yMax, double yMin) {
  ErrorText condition;
  condition.add("Radiators[").add(k).add("].TinteriorPID.yMax >= Radiators[").add(k).add("].TinteriorPID.yMin");
  limitsFailed(condition.s, yMax, yMin);
}

__attribute__((noinline)) void speedOutOfBounds(const char* conditionText, double speed) {
  AssertModelicaF(0, conditionText,
                  StringAdd("Value for variable, with non-reversible flow according to min/max bound, is: ",
                            Real2String(speed, 1, 10)));
}

}  // namespace

void checkControllerLimits(const Layout& L, const double* DP) {
  for (int k = 1; k <= L.nCircuits(); ++k) {
    const int d = L.roomControllerYMaxDp(k);
    if (!(DP[d] >= DP[d + 1])) roomLimitsFailed(k, DP[d], DP[d + 1]);
  }
  const int d = L.boilerControllerYMaxDp();
  if (!(DP[d] >= DP[d + 1])) limitsFailed("TSetBoiPID.yMax >= TSetBoiPID.yMin", DP[d], DP[d + 1]);
}

void checkPumpSpeed(double speed) {
  if (!(speed >= -0.5)) speedOutOfBounds("pump.motSpe.y >= -0.5", speed);
  if (!(speed <= 100000.5)) speedOutOfBounds("pump.motSpe.y <= 100000.5", speed);
}

}  // namespace korvel
