// Guarded operations and scalar solves.
#include <math.h>

#include "conventions.h"

namespace korvel {

double guardedDiv(double a, double b, const char* aText, const char* bText) {
  // The comparison is true for both signed zeros and false for NaN. If the reporter returns, the
  // division still runs and the caller gets the IEEE infinity or NaN.
  if (b == 0.0) diverr(aText, bText, a, b);
  return a / b;
}

double guardedInverse(double b, const char* bText) {
  if (b == 0.0) divinverr(bText, b);
  return 1.0 / b;
}

double guardedPow(double a, double b, const char* aText, const char* bText) { return powGuarded(aText, bText, a, b); }

double guardedSqrt(double x, const char* text) {
  // NaN fails x < 0.0, so it needs its own test; -0.0 also fails it and goes on to sqrt.
  if (x < 0.0 || isnan(x)) GuardedError(text, "sqrt", x);
  return sqrt(x);
}

double guardedAcos(double x, const char* text) {
  if (x < -1.0 || x > 1.0) GuardedError(text, "Modelica.Math.acos", x);
  return acos(x);
}

double guardedLog(double x, const char* text) {
  if (x <= 0.0) GuardedError(text, "Modelica.Math.log", x);
  return log(x);
}

void solveAlwaysSingular(double& x, double fallback, double num, double den, const char* xText, const char* numText,
                         const char* denText) {
  // Assigned before the test so that x holds a defined value when the reporter returns.
  x = fallback;
  if (den == 0.0) {
    SolveScalarError(xText, numText, denText, 3, num, den);
    return;
  }
  x = num / den;
}

void solveMinimumNorm(Block& b, double& x, double fallback, double num, double den, const char* xText,
                      const char* numText, const char* denText) {
  x = fallback;
  if (den != 0.0 || isnan(den)) {
    x = num / den;
  } else if (num != 0.0 || isnan(num)) {
    // With den zero, 3/0 is reported here, while 0/0 falls through and leaves x at the fallback
    // set above.
    SolveScalarError(xText, numText, denText, 2, num, den);
  } else if (b.iuser[QIN_I_FLAGS] & QIN_FLAG_REPORT_SINGULAR) {
    SolveScalarWarning(xText, fallback);
  }
}

}  // namespace korvel
