// Small helpers the solver kernels inline into their loops.
#ifndef QILF_INLINE_H
#define QILF_INLINE_H

#include <float.h>
#include <math.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qil {

// fmax and fmin where the answer is plain; equal (signed zeros) or NaN
// operands still go to the library, so every result is the library's.
inline double maxOf(double a, double b) { return a > b ? a : (b > a ? b : fmax(a, b)); }
inline double minOf(double a, double b) { return a < b ? a : (b < a ? b : fmin(a, b)); }

// Scaled 2-norm of x[0..n-1]: DBL_MAX when an element is NaN.
__attribute__((always_inline)) inline double norm2Scaled(int n, const double* x) {
  if (n <= 0) return 0.0;
  if (n == 1) return fabs(x[0]);
  double scale = 0.0;
  double ssq = 1.0;
  for (int i = 0; i < n; ++i) {
    const double a = x[i];
    if (isnan(a)) return DBL_MAX;
    if (a != 0.0) {
      const double absa = fabs(a);
      if (scale < absa) {
        const double t = scale / absa;
        ssq = 1.0 + ssq * (t * t);
        scale = absa;
      } else {
        const double t = absa / scale;
        ssq += t * t;
      }
    }
  }
  return scale * sqrt(ssq);
}

// y[i] = y[i] - t * x[i] for i < len; x and y do not overlap.  The packed
// form does each element's multiply and subtract exactly as the scalar one.
inline void subScaled(int len, double t, const double* x, double* y) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d tv = _mm_set1_pd(t);
  for (; i + 2 <= len; i += 2)
    _mm_storeu_pd(y + i, _mm_sub_pd(_mm_loadu_pd(y + i), _mm_mul_pd(tv, _mm_loadu_pd(x + i))));
#endif
  for (; i < len; ++i) y[i] = y[i] - t * x[i];
}

}  // namespace qil

#endif
