// Machine constants for LAPACK and a silent argument-error handler.
#include "qilmach.h"

#include <float.h>

extern "C" {

// Answers machine queries from fixed double-precision values, with 0 for a null or unknown query,
// and lets argument errors return quietly to the caller.
double dlamch_(const char* query) {
  if (!query) return 0.0;
  switch (*query) {
    case 'B': case 'b': return 2.0;
    case 'E': case 'e': return 2.220446049250313e-16;  // 2^-52
    case 'P': case 'p': return 4.440892098500626e-16;  // 2^-51
    case 'N': case 'n': return 53.0;
    case 'R': case 'r': return 1.0;
    case 'M': case 'm': return -307.0;
    case 'L': case 'l': return 308.0;
    case 'U': case 'u': return 2.2250738585072014e-308;  // 2^-1022
    case 'S': case 's': return 2.2250738585072014e-308;
    case 'O': case 'o': return DBL_MAX;
    default: return 0.0;
  }
}

double dlamc3_(const double* a, const double* b) {
  // volatile forces the sum through memory, so no extra register precision survives.
  volatile double s = *a + *b;
  return s;
}

int xerbla_(const char*, const int*) { return 0; }

}  // extern "C"
