// Small helpers the solver kernels inline into their loops.
#ifndef QILF_INLINE_H
#define QILF_INLINE_H

#include <float.h>
#include <math.h>
#include <stddef.h>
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

// True when |x[i]| < DBL_MAX for every i < len (no NaN, Inf or +-DBL_MAX).
inline bool allBelowMax(int len, const double* x) {
  int i = 0;
  bool ok = true;
#if defined(__SSE2__)
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d top = _mm_set1_pd(DBL_MAX);
  __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
  for (; i + 2 <= len; i += 2) all = _mm_and_pd(all, _mm_cmplt_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + i)), top));
  ok = _mm_movemask_pd(all) == 3;
#endif
  for (; i < len; ++i) ok &= fabs(x[i]) < DBL_MAX;
  return ok;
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

// Reflects count columns (len rows, the first at y, ld apart) with the
// Householder vector v: each column c becomes c - (c . v / v[0]) v.  The
// columns are independent, so two go through at once.
inline void reflectColumns(int len, const double* v, double* y, size_t ld, int count) {
  int c = 0;
  for (; c + 2 <= count; c += 2) {
    double* const y0 = y + (size_t)c * ld;
    double* const y1 = y0 + ld;
    double sum0 = 0.0, sum1 = 0.0;
    for (int i = 0; i < len; ++i) {
      sum0 += y0[i] * v[i];
      sum1 += y1[i] * v[i];
    }
    subScaled(len, sum0 / v[0], v, y0);
    subScaled(len, sum1 / v[0], v, y1);
  }
  if (c < count) {
    double* const y0 = y + (size_t)c * ld;
    double sum = 0.0;
    for (int i = 0; i < len; ++i) sum += y0[i] * v[i];
    subScaled(len, sum / v[0], v, y0);
  }
}

// y[i] = y[i] + x[i] * t for i < len; x and y do not overlap.
inline void addScaled(int len, double t, const double* x, double* y) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d tv = _mm_set1_pd(t);
  for (; i + 2 <= len; i += 2)
    _mm_storeu_pd(y + i, _mm_add_pd(_mm_loadu_pd(y + i), _mm_mul_pd(_mm_loadu_pd(x + i), tv)));
#endif
  for (; i < len; ++i) y[i] = y[i] + x[i] * t;
}

// y[i] = y[i] + |x[i]| * t for i < len; x and y do not overlap.
inline void addAbsScaled(int len, double t, const double* x, double* y) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d tv = _mm_set1_pd(t);
  const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  for (; i + 2 <= len; i += 2)
    _mm_storeu_pd(y + i, _mm_add_pd(_mm_loadu_pd(y + i), _mm_mul_pd(_mm_and_pd(_mm_loadu_pd(x + i), noSign), tv)));
#endif
  for (; i < len; ++i) y[i] = y[i] + fabs(x[i]) * t;
}

// y[i] = y[i] * s[i] for i < len; s and y do not overlap.
inline void mulBy(int len, const double* s, double* y) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= len; i += 2) _mm_storeu_pd(y + i, _mm_mul_pd(_mm_loadu_pd(y + i), _mm_loadu_pd(s + i)));
#endif
  for (; i < len; ++i) y[i] = y[i] * s[i];
}

// y[i] = y[i] / s[i] for i < len; s and y do not overlap.
inline void divBy(int len, const double* s, double* y) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= len; i += 2) _mm_storeu_pd(y + i, _mm_div_pd(_mm_loadu_pd(y + i), _mm_loadu_pd(s + i)));
#endif
  for (; i < len; ++i) y[i] = y[i] / s[i];
}

// y[i] = y[i] / d for i < len.
inline void divAll(int len, double d, double* y) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d dv = _mm_set1_pd(d);
  for (; i + 2 <= len; i += 2) _mm_storeu_pd(y + i, _mm_div_pd(_mm_loadu_pd(y + i), dv));
#endif
  for (; i < len; ++i) y[i] = y[i] / d;
}

// Plane rotations of the pairs (x[i], y[i]), i < len; x and y do not
// overlap.  rotate: x = c x - s y, y = s x + c y (with -s the rotation
// back: c x - (-s) y is c x + s y exactly).
inline void rotate(int len, double c, double s, double* x, double* y) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d cv = _mm_set1_pd(c), sv = _mm_set1_pd(s);
  for (; i + 2 <= len; i += 2) {
    const __m128d xv = _mm_loadu_pd(x + i), yv = _mm_loadu_pd(y + i);
    _mm_storeu_pd(y + i, _mm_add_pd(_mm_mul_pd(sv, xv), _mm_mul_pd(cv, yv)));
    _mm_storeu_pd(x + i, _mm_sub_pd(_mm_mul_pd(cv, xv), _mm_mul_pd(sv, yv)));
  }
#endif
  for (; i < len; ++i) {
    const double t = c * x[i] - s * y[i];
    y[i] = s * x[i] + c * y[i];
    x[i] = t;
  }
}

// y[i] = (f[i] - b[i]) / h, or its negation -(f[i] - b[i]) / h.
inline void differenceQuotient(int len, const double* f, const double* b, double h, bool negate, double* y) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d hv = _mm_set1_pd(h);
  const __m128d sign = _mm_set1_pd(negate ? -0.0 : 0.0);
  for (; i + 2 <= len; i += 2)
    _mm_storeu_pd(y + i, _mm_div_pd(_mm_xor_pd(_mm_sub_pd(_mm_loadu_pd(f + i), _mm_loadu_pd(b + i)), sign), hv));
#endif
  if (negate)
    for (; i < len; ++i) y[i] = -(f[i] - b[i]) / h;
  else
    for (; i < len; ++i) y[i] = (f[i] - b[i]) / h;
}

}  // namespace qil

#endif
