// Conventions every equation block follows: guarded operations, scalar
// solves, assertions and medium checks, library-call context, texts and
// relations.  The reporting itself is the run-time's (model error path).
//
// Every reporter leaves through the model error path and does not return
// while a catch point is armed; the guarded forms return the plain result
// otherwise.  Texts are the expression texts of the model, at most 400
// characters (cutText).
#pragma once

#include <atomic>

#include "qin_runtime.h"

#include "sequence/block.h"

namespace korvel {

// ---- guarded operations ----------------------------------------------------------
// a/b: a zero denominator (+0 or -0) reports the division; NaN divides.
double guardedDiv(double a, double b, const char* aText, const char* bText);
// 1/b.
double guardedInverse(double b, const char* bText);
// a^b: 0 with b <= 0, or a negative base with a non-integral (or NaN) b.
double guardedPow(double a, double b, const char* aText, const char* bText);
// sqrt(x): negative or NaN x; -0 passes.
double guardedSqrt(double x, const char* text);
// acos(x): x outside [-1, 1]; NaN passes.
double guardedAcos(double x, const char* text);
// log(x): x <= 0; NaN passes.
double guardedLog(double x, const char* text);

// ---- scalar solves x = num/den -----------------------------------------------------
// x first takes its fallback value.  Always-singular form: den == 0 is an
// error whatever num is.
void solveAlwaysSingular(double& x, double fallback, double num, double den, const char* xText, const char* numText,
                         const char* denText);
// Minimum-norm form: den == 0 with num != 0 is an error; 0/0 keeps the
// fallback and, with the flags-word bit 0x1000, logs the minimum-norm line.
void solveMinimumNorm(Block& b, double& x, double fallback, double num, double den, const char* xText,
                      const char* numText, const char* denText);

// ---- assertions ------------------------------------------------------------------------
// Error assertion: the message is built (by message()) only when the
// condition is false.
template <class Message>
inline void assertCondition(bool condition, const char* conditionText, Message&& message) {
  if (!condition) AssertModelicaF(0, conditionText, message());
}
// Warning assertion printed once per stretch of failing evaluations.
void warningOnceFailed(const char* conditionText, const char* message, int* once);
template <class Message>
inline void warnOnce(bool condition, const char* conditionText, int* once, Message&& message) {
  if (condition)
    *once = 0;
  else if (*once != 1)
    warningOnceFailed(conditionText, message(), once);
}
// Concatenation on the thread's character stack; nulls end the list.
const char* joinTexts(const char* a, const char* b, const char* c = nullptr, const char* d = nullptr,
                      const char* e = nullptr, const char* f = nullptr, const char* g = nullptr,
                      const char* h = nullptr);
// String(x): six significant digits, left-justified.
const char* valueText(double x);

// ---- medium checks ---------------------------------------------------------------------
// P is the medium record's path, Q the path of the pressure variable.
void checkWaterMinimumTemperature(const Block& b, const char* P, double T);
void checkWaterMaximumTemperature(const Block& b, const char* P, double T);
void checkWaterPressure(const Block& b, const char* Q, double p, double T);
void checkAirMinimumTemperature(const Block& b, const char* P, double T);
void checkAirMaximumTemperature(const Block& b, const char* P, double T);
void checkAirPressure(const Block& b, const char* P, double p, double T);
void checkAirMassFraction(const Block& b, const char* P, double X1);
// A variable with min and max attributes, checked against min - 0.5 and
// max + 0.5 with the condition texts as written.
void checkBounds(double y, double min, double max, const char* minText, const char* maxText);

// ---- compiled library calls -----------------------------------------------------------
// The call text sits below the function's own name on the function-name
// stack while the function runs.
inline void enterLibraryCall(StackData* sd, const char* callText) {
  sd->mexpressionNode->text = callText;
  sd->mexpressionNode->next = nullptr;
  *sd->mcallNameTop = sd->mexpressionNode;
  *sd->mcallFlag = 0;
}
inline void leaveLibraryCall(StackData* sd) {
  *sd->mcallNameTop = nullptr;
  *sd->mcallFlag = 0;
}
template <class F>
inline auto libraryCall(StackData* sd, const char* callText, F&& call) -> decltype(call()) {
  enterLibraryCall(sd, callText);
  auto r = call();
  leaveLibraryCall(sd);
  return r;
}
// The release at the end of a unit.
void releaseTemporaries(Block& b);

// ---- texts ---------------------------------------------------------------------------------
constexpr int kTextLimit = 400;
// The stored form of a text: above 400 characters its first 397 and "...".
// out holds kTextLimit + 1 bytes.
const char* cutText(const char* text, char* out);
// A text that depends on instance numbers, formatted and cut once per
// process on first use; the slot lives in static storage.
struct TextOnce {
  std::atomic<const char*> text;
};
const char* textOnce(TextOnce& slot, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The model identifier and the component prefix "In <identifier>." of the
// build with N floors.
const char* modelIdentifierText(const Layout& L);
const char* componentPrefix(const Layout& L);

// ---- relations ----------------------------------------------------------------------------
// The flags word as the event handling receives it: negated during an
// initial call.
int relationFlagsWord(const Block& b);
// Plain relation r: lhs < rhs (less), lhs > rhs, or lhs <= rhs (the
// negation of lhs > rhs); answers the relation's Boolean result.
enum class Compare { Less, Greater, LessEqual };
bool plainRelation(Block& b, int r, double lhs, double rhs, Compare op, const char* relationText,
                   const char* crossingText);
// The same without raising discreteChangedFlag (the weather-time relations).
bool minorRelation(Block& b, int r, double lhs, double rhs, Compare op, const char* relationText,
                   const char* crossingText);
// Rounding relation r = integer(e) or floor(e): answers the stored rounded
// value.
double roundingRelation(Block& b, int r, double e, const char* text);

// Texts of relation r = 1 .. nrel of the build with N floors: the relation as
// written and the crossing text "(lhs)-(rhs)" (null for rounding relations).
struct RelationTexts {
  const char* relation;
  const char* crossing;
  bool rounding;
};
RelationTexts relationTexts(const Layout& L, int r);
// The shared latitude relations as the solar-angle unit of surface i writes
// them (below: relation 7N+11, above: 7N+12).
RelationTexts latitudeRelationTexts(const Layout& L, int surface, bool above);

}  // namespace korvel
