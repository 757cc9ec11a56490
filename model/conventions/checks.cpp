// Assertions, medium checks, bound checks and the context of library calls.
// Messages and condition texts are built only when a check fails.
#include <string.h>

#include "conventions.h"
#include "qin_kernel.h"

namespace korvel {

namespace {

// A text built at run time, in its stored (cut) form on the character stack.
const char* stored(const char* text) {
  // Texts within the limit are returned as the same pointer, without a copy. Longer ones are cut
  // into a new buffer, and if none can be allocated the full text is used.
  if (strlen(text) <= (size_t)kTextLimit) return text;
  char* out = StringAllocate(kTextLimit + 1);
  return out ? cutText(text, out) : text;
}

// The test must bring its own closing bracket: path "a" and ".T >= 272.15)" give "noEvent(a.T >=
// 272.15)".
const char* condition(const char* path, const char* test) { return stored(joinTexts("noEvent(", path, test)); }

// Passes a condition of 0, so callers must have found the failure themselves.
void fail(const char* conditionText, const char* message) { AssertModelicaF(0, conditionText, message); }

const char* kWater = " K exceeded its %s allowed value of ";
const char* kWaterTail = " Kelvin) as required from medium model \"Buildings.Media.Water\".";

// The flag selects condition, wording and both limits together: 272.15 K is shown as -1 degC and
// 403.15 K as 130 degC. The inner joinTexts is needed because one call takes at most eight parts.
void waterTemperature(const Block& b, const char* P, double T, bool minimum) {
  const char* which = minimum ? "minimum" : "maximum";
  char middle[64];
  snprintf(middle, sizeof middle, kWater, which);
  fail(condition(P, minimum ? ".T >= 272.15)" : ".T <= 403.15)"),
       joinTexts(componentPrefix(b.L()), P, ": Temperature T = ", valueText(T), middle, minimum ? "-1" : "130",
                 " degC (", joinTexts(minimum ? "272.15" : "403.15", kWaterTail)));
}

const char* pressureMessage(const char* medium, double p, double T) {
  return joinTexts("Pressure (= ", valueText(p), " Pa) of medium \"", medium, "\" is negative\n(Temperature = ",
                   valueText(T), " K)");
}

}  // namespace

const char* joinTexts(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
                      const char* g, const char* h) {
  // The first null ends the text, so an argument behind a null would be ignored.
  const char* parts[] = {b, c, d, e, f, g, h};
  const char* out = a;
  for (const char* p : parts) {
    if (!p) break;
    out = StringAdd(out, p);
  }
  return out;
}

const char* valueText(double x) { return Real2String2(x, 1, 0); }

void warningOnceFailed(const char* conditionText, const char* message, int* once) {
  AssertModelicaF4(0, conditionText, message, 1, once);
}

void checkWaterMinimumTemperature(const Block& b, const char* P, double T) {
  // Written as a negated comparison so that a NaN temperature fails too; T > limit turned around
  // would let it pass. The other checks here follow the same pattern.
  if (!(T >= 272.15)) waterTemperature(b, P, T, true);
}

void checkWaterMaximumTemperature(const Block& b, const char* P, double T) {
  if (!(T <= 403.15)) waterTemperature(b, P, T, false);
}

void checkWaterPressure(const Block&, const char* Q, double p, double T) {
  if (!(p >= 0.0)) fail(condition(Q, ".p >= 0.0)"), pressureMessage("Buildings.Media.Water", p, T));
}

void checkAirMinimumTemperature(const Block& b, const char* P, double T) {
  if (!(T >= 200.0))
    fail(condition(P, ".T >= 200.0)"),
         joinTexts(componentPrefix(b.L()), P,
                   ": Temperature T exceeded its minimum allowed value of -73.15 degC (200 Kelvin)\n"
                   "as required from medium model \"BuildingSystems.Media.Air\"."));
}

void checkAirMaximumTemperature(const Block& b, const char* P, double T) {
  if (!(T <= 423.15))
    fail(condition(P, ".T <= 423.15)"),
         joinTexts(componentPrefix(b.L()), P,
                   ": Temperature T exceeded its maximum allowed value of 150 degC (423.15 Kelvin)\n"
                   "as required from medium model \"BuildingSystems.Media.Air\"."));
}

void checkAirPressure(const Block&, const char* P, double p, double T) {
  if (!(p >= 0.0)) fail(condition(P, ".p >= 0.0)"), pressureMessage("BuildingSystems.Media.Air", p, T));
}

void checkAirMassFraction(const Block&, const char* P, double X1) {
  // The accepted range is 1e-05 wider than 0..1 on both sides, so -0.000005 passes although the
  // message speaks of 0..1.
  if (!(X1 >= -1e-05 && X1 <= 1.00001))
    fail(stored(joinTexts("noEvent(", P, ".X[1] >= -1E-05) and noEvent(", P, ".X[1] <= 1.00001)")),
         joinTexts("Mass fraction X[1] = ", valueText(X1), " of substance water",
                   "\nof medium \"BuildingSystems.Media.Air\" is not in the range 0..1"));
}

void checkBounds(double y, double min, double max, const char* minText, const char* maxText) {
  const char* kMessage = "Value for variable, with non-reversible flow according to min/max bound, is: ";
  // Half a unit of slack is allowed beyond each bound: with min 0, a value of -0.4 passes and -0.6
  // fails. The two bounds are tested separately, each with its own condition text.
  if (!(y >= min - 0.5)) fail(minText, joinTexts(kMessage, Real2String(y, 1, 10)));
  if (!(y <= max + 0.5)) fail(maxText, joinTexts(kMessage, Real2String(y, 1, 10)));
}

void releaseTemporaries(Block& b) { QINJPopAllMarks(b.sd); }

}  // namespace korvel
