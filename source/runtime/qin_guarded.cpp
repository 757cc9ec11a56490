// Guarded division, power and square root of the generated model.
#include <math.h>
#include <stdio.h>

#include "qin_runtime.h"

namespace {
// Reports invalid divisions, powers and square roots of the model together with the source text of
// their operands. The functions format a message and pass it to QuillrunError, which unwinds to an
// armed catch point; the fallback result, 1.0 or 0.0, is returned only when none is armed. Null
// texts print as empty.
const char* safe(const char* s) { return s ? s : ""; }
}  // namespace

extern "C" {

double diverr(const char* numeratorText, const char* denominatorText, double numerator, double denominator) {
  char buf[1000];
  // The 400-character limits keep two long expressions from crowding the values out of the buffer.
  snprintf(buf, sizeof buf, "\nModel error - division by zero: (%.400s) / (%.400s) = (%g) / (%g)\n",
           safe(numeratorText), safe(denominatorText), numerator, denominator);
  QuillrunError(buf);
  return 1.0;
}

double divinverr(const char* denominatorText, double denominator) {
  return diverr("1.0", denominatorText, 1.0, denominator);
}

double powerr(const char* baseText, const char* exponentText, double base, double exponent) {
  char buf[1000];
  snprintf(buf, sizeof buf, "\nModel error - power: (%.400s) ^ (%.400s) = (%g) ^ (%g)\n", safe(baseText),
           safe(exponentText), base, exponent);
  QuillrunError(buf);
  return 1.0;
}

double powGuarded(const char* baseText, const char* exponentText, double base, double exponent) {
  if (base == 0.0) {
    // A zero exponent is rejected too, so 0^0 is an error here although pow would give 1.
    if (exponent <= 0.0) return powerr(baseText, exponentText, base, exponent);
    return pow(base, exponent);
  }
  if (base < 0.0) {
    // Integral exponents only; from 2^52 on every double is integral.
    const double integral = fabs(exponent) >= 4503599627370496.0 ? exponent : trunc(exponent);
    // (-2)^3 passes and gives -8; (-2)^0.5 truncates to 0, differs and is reported.
    if (integral == exponent) return pow(base, exponent);
    return powerr(baseText, exponentText, base, exponent);
  }
  return pow(base, exponent);
}

void GuardedError(const char* text, const char* functionName, double argument) {
  char buf[1000];
  snprintf(buf, sizeof buf, "\nModel error - %s (%.400s) = %s (%g)\n", safe(functionName), safe(text),
           safe(functionName), argument);
  QuillrunError(buf);
}

double sqrtGuarded(const char* text, double x) {
  // NaN fails this comparison and is reported like a negative argument.
  if (x >= 0.0) return sqrt(x);
  GuardedError(text, "sqrt", x);
  return 0.0;
}

double tanh__(double x) {
  if (isnan(x)) return 0.0;
  if (x >= 100.0) return 1.0;
  if (x <= -100.0) return -1.0;
  return tanh(x);
}

}  // extern "C"
