// Helpers of the Nordsieck multistep drivers.
#ifndef ODEPACK_INTERNAL_H
#define ODEPACK_INTERNAL_H

#include "integrator_internal.h"
#include "odepack.h"

namespace odepack {

// Column j (from 1) of the history.
inline double* column(double* yh, int nyh, int j) { return yh + (long)(j - 1) * nyh; }

inline void setInJacobian(IntegratorContext& c, int v) {
  if (c.basicI) c.basicI[kBasicIInJacobian] = v;
}

inline void message(IntegratorContext& c, const char* text) {
  if (c.message) c.message(c.owner, text);
}

extern const char kRetryText[];

}  // namespace odepack

#endif
