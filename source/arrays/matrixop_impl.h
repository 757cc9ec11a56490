// Shared helpers of the array operations: element traits per descriptor
// type and allocation on the plain (sd == nullptr) or the QINJ stacks.
// Nothing here owns anything with a destructor: every function may be
// left by a model error (longjmp).
#ifndef QIN_MATRIXOP_IMPL_H
#define QIN_MATRIXOP_IMPL_H

#include <stdint.h>
#include <string.h>

#include "matrixop.h"
#include "qin_runtime.h"

// A failed check raises a model error, which unwinds to the catch point.
// Should it ever return (no catch point armed), the operation stops there
// without touching memory and answers an empty result.
#define QIN_ARR_REQUIRE(cond, text, msg)     \
  do {                                   \
    if (!(cond)) {                       \
      AssertModelicaF(0, (text), (msg)); \
      return {};                         \
    }                                    \
  } while (0)
#define QIN_ARR_REQUIRE_V(cond, text, msg)   \
  do {                                   \
    if (!(cond)) {                       \
      AssertModelicaF(0, (text), (msg)); \
      return;                            \
    }                                    \
  } while (0)

namespace qinarr {

template <class A>
struct Traits;

template <>
struct Traits<RealArray> {
  using E = double;
  static constexpr const char* matching = "RealMatchingSizes";
  static E* temp(int n, StackData* sd) { return sd ? QINJRealTemp(n, sd) : RealTemp(n); }
  static E* nonTemp(int n) { return RealNonTemp(n); }
  static E fromVa(va_list& ap) { return va_arg(ap, double); }
};

template <>
struct Traits<IntegerArray> {
  using E = int;
  static constexpr const char* matching = "IntegerMatchingSizes";
  static E* temp(int n, StackData* sd) { return sd ? QINJIntegerTemp(n, sd) : IntegerTemp(n); }
  static E* nonTemp(int n) { return IntegerNonTemp(n); }
  static E fromVa(va_list& ap) { return va_arg(ap, int); }
};

template <>
struct Traits<StringArray> {
  using E = char*;
  static constexpr const char* matching = "StringMatchingSizes";
  static E* temp(int n, StackData* sd) { return sd ? QINJStringTemp(n, sd) : StringTemp(n); }
  static E* nonTemp(int n) { return StringNonTemp(n); }
  static E fromVa(va_list& ap) { return va_arg(ap, char*); }
};

// Record arrays are 8-byte slots; they are never allocated here.
template <>
struct Traits<RecordArray> {
  using E = double;
  static constexpr const char* matching = "RecordMatchingSizes";
  static E* temp(int n, StackData* sd) { return sd ? QINJRealTemp(n, sd) : RealTemp(n); }
  static E* nonTemp(int n) { return RealNonTemp(n); }
  static E fromVa(va_list& ap) { return va_arg(ap, double); }
};

template <class A>
using Elem = typename Traits<A>::E;

inline int* sizeTemp(int n, StackData* sd) { return sd ? QINJSizeTemp(n, sd) : SizeTemp(n); }

// A negative count (a negative size) never moves a stack backwards.
inline int clampCount(int n) { return n < 0 ? 0 : n; }

template <class A>
inline Elem<A>* elemTemp(int n, StackData* sd) {
  return Traits<A>::temp(clampCount(n), sd);
}

// Product of the sizes in 32-bit arithmetic (wrapping, as int math does on
// the target, without undefined behaviour).
inline int nrElements(int ndims, const int* dims) {
  uint32_t p = 1;
  for (int i = 0; i < ndims; ++i) p *= (uint32_t)dims[i];
  return (int)p;
}

template <class A>
inline int count(const A& a) {
  return nrElements(a.ndims, a.dims);
}

template <class A, class B>
inline bool sameSizes(const A& a, const B& b) {
  if (a.ndims != b.ndims) return false;
  for (int i = 0; i < a.ndims; ++i)
    if (a.dims[i] != b.dims[i]) return false;
  return true;
}

template <class A>
inline A make(int ndims, int* dims, Elem<A>* data) {
  A r;
  r.ndims = ndims;
  r.dims = dims;
  r.data = data;
  return r;
}

// New array with the sizes of a (sizes first, then elements).
template <class A, class B>
inline A matchOf(const B& a, StackData* sd) {
  int* dims = sizeTemp(a.ndims, sd);
  for (int i = 0; i < a.ndims; ++i) dims[i] = a.dims[i];
  return make<A>(a.ndims, dims, elemTemp<A>(nrElements(a.ndims, dims), sd));
}

template <class A>
inline A matrixOf(int rows, int cols, StackData* sd) {
  int* dims = sizeTemp(2, sd);
  dims[0] = rows;
  dims[1] = cols;
  return make<A>(2, dims, elemTemp<A>((int)((uint32_t)rows * (uint32_t)cols), sd));
}

template <class A>
inline A vectorOf(int n, StackData* sd) {
  int* dims = sizeTemp(1, sd);
  dims[0] = n;
  return make<A>(1, dims, elemTemp<A>(n, sd));
}

template <class E>
inline void copyElems(E* dst, const E* src, int n) {
  if (n > 0 && dst != src) memmove(dst, src, (size_t)n * sizeof(E));
}

// Narrowing of an integral double to 32 bits without undefined behaviour.
inline int narrowToInt(double f) {
  if (f >= -2147483648.0 && f < 2147483648.0) return (int)f;
  if (f > -9.2e18 && f < 9.2e18) return (int)(uint32_t)(uint64_t)(int64_t)f;
  return (int)0x80000000u;
}

// Wrapping 32-bit integer arithmetic.
inline int iadd(int a, int b) { return (int)((uint32_t)a + (uint32_t)b); }
inline int isub(int a, int b) { return (int)((uint32_t)a - (uint32_t)b); }
inline int imul(int a, int b) { return (int)((uint32_t)a * (uint32_t)b); }
inline int ineg(int a) { return (int)(0u - (uint32_t)a); }

}  // namespace qinarr

#endif
