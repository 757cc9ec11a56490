// Helpers shared by the integration drivers.
#ifndef INTEGRATOR_INTERNAL_H
#define INTEGRATOR_INTERNAL_H

#include <math.h>

#include "integrators.h"

namespace integrators {

// Machine-precision constant of the numeric codes (not the hardware one).
constexpr double kEps = 1e-14;

inline void reportError(IntegratorContext& c, const char* routine, int text, const double* reals = nullptr,
                        int nReals = 0, const int* ints = nullptr, int nInts = 0) {
  if (c.reportError) c.reportError(c.owner, routine, text, reals, nReals, ints, nInts);
}

inline void failingRoutine(IntegratorContext& c, const char* routine) {
  if (c.failingRoutine) c.failingRoutine(c.owner, routine);
}

inline void report1d(IntegratorContext& c, const char* routine, int text, double a) {
  reportError(c, routine, text, &a, 1);
}

inline void report2d(IntegratorContext& c, const char* routine, int text, double a, double b) {
  const double v[2] = {a, b};
  reportError(c, routine, text, v, 2);
}

inline void report1i(IntegratorContext& c, const char* routine, int text, int a) {
  reportError(c, routine, text, nullptr, 0, &a, 1);
}

inline void report2i(IntegratorContext& c, const char* routine, int text, int a, int b) {
  const int v[2] = {a, b};
  reportError(c, routine, text, nullptr, 0, v, 2);
}

inline bool isSwitch(int v) { return v == 0 || v == 1; }

// |a| with the sign of b (b = 0 counts as positive).
inline double withSign(double a, double b) { return b >= 0.0 ? fabs(a) : -fabs(a); }

}  // namespace integrators

#endif
