/* Helpers shared by the compiled library functions: the entry and exit
 * protocol, guarded operations, vectors on the temporary stacks, checked
 * element access and texts on the character stack.
 *
 * Everything here is plain data and inline code without destructors, so a
 * run-time error may unwind through any frame that uses it.  A raising call
 * may also return (when no catch point is armed); callers then go on with
 * harmless values and never touch memory outside their arrays. */
#ifndef QIN_LIBFUNC_SUPPORT_H
#define QIN_LIBFUNC_SUPPORT_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qin_base.h"
#include "qin_runtime.h"

namespace qlf {

/* ---- entry and exit ------------------------------------------------------ */

struct Frame {
  StackData* sd;
  int callFlag;
  CallNameNode node;
};

inline void enter(Frame* f, StackData* sd, const char* name) {
  f->sd = sd;
  f->callFlag = *sd->mcallFlag;
  f->node.text = name;
  f->node.next = *sd->mcallNameTop;
  *sd->mcallNameTop = &f->node;
}

inline void leave(Frame* f) {
  *f->sd->mcallNameTop = f->node.next;
  *f->sd->mcallFlag = f->callFlag;
}

/* ---- guarded operations ------------------------------------------------- */

inline double quot(const char* numText, const char* denText, double num, double den) {
  if (den == 0.0) return diverr(numText, denText, num, den);
  return num / den;
}

inline double inv(const char* denText, double den) {
  if (den == 0.0) return divinverr(denText, den);
  return 1.0 / den;
}

inline double pw(const char* baseText, const char* expText, double base, double e) {
  return powGuarded(baseText, expText, base, e);
}

inline double sqrtg(const char* text, double x) { return sqrtGuarded(text, x); }

/* Natural logarithm: an argument <= 0 is a domain error (NaN passes). */
inline double logg(const char* text, double x) {
  if (x <= 0.0) GuardedError(text, "Modelica.Math.log", x);
  return log(x);
}

inline double log10g(const char* text, double x) {
  if (x <= 0.0) GuardedError(text, "Modelica.Math.log10", x);
  return log10(x);
}

/* exp(v) only below 690.8; any other v (NaN too) gives exp(690.8). */
inline double expg(double v) {
  if (v < 690.8) return exp(v);
  return 1.0247740013442632e300;
}

inline double sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

/* Assertion that reports when the condition fails; answers the condition so
 * that the caller can stop when the report returned. */
inline bool check(bool condition, const char* conditionText, const char* message) {
  if (!condition) AssertModelicaF(0, conditionText, message);
  return condition;
}

/* ---- arrays -------------------------------------------------------------- */

inline int count(RealArray a) {
  int n = 1;
  for (int i = 0; i < a.ndims; ++i) n *= a.dims[i];
  return n;
}

/* size(a, 1) of a vector; a scalar held as an array counts as one element. */
inline int len(RealArray a) { return a.ndims >= 1 ? a.dims[0] : 1; }
inline int len(StringArray a) { return a.ndims >= 1 ? a.dims[0] : 1; }

inline int rows(RealArray a) { return a.ndims >= 1 ? a.dims[0] : 1; }
inline int cols(RealArray a) { return a.ndims >= 2 ? a.dims[1] : 1; }

/* New vector of n elements on the stacks of sd (size vector first). */
inline RealArray vec(StackData* sd, int n) {
  RealArray a;
  a.ndims = 1;
  a.dims = QINJSizeTemp(1, sd);
  a.dims[0] = n;
  a.data = QINJRealTemp(n, sd);
  return a;
}

inline RealArray zeros(StackData* sd, int n) {
  RealArray a = vec(sd, n);
  for (int i = 0; i < n; ++i) a.data[i] = 0.0;
  return a;
}

inline RealArray matrix(StackData* sd, int r, int c) {
  RealArray a;
  a.ndims = 2;
  a.dims = QINJSizeTemp(2, sd);
  a.dims[0] = r;
  a.dims[1] = c;
  a.data = QINJRealTemp(r * c, sd);
  for (int i = 0; i < r * c; ++i) a.data[i] = 0.0;
  return a;
}

inline RealArray copyOf(StackData* sd, const double* values, int n) {
  RealArray a = vec(sd, n);
  for (int i = 0; i < n; ++i) a.data[i] = values[i];
  return a;
}

/* Element j (1-based) of a vector, index checked. */
inline double at(RealArray a, int j) {
  if (j < 1 || j > count(a)) {
    AssertModelicaF(0, "(j >= 1) && (j <= a.dims[0])", "Index out of bounds");
    return 0.0;
  }
  return a.data[j - 1];
}

inline const char* at(StringArray a, int j) {
  int n = 1;
  for (int i = 0; i < a.ndims; ++i) n *= a.dims[i];
  if (j < 1 || j > n) {
    AssertModelicaF(0, "(j >= 1) && (j <= a.dims[0])", "Index out of bounds");
    return "";
  }
  return a.data[j - 1] ? a.data[j - 1] : "";
}

inline void set(RealArray a, int j, double v) {
  if (j < 1 || j > count(a)) {
    AssertModelicaF(0, "(j >= 1) && (j <= a.dims[0])", "Index out of bounds");
    return;
  }
  a.data[j - 1] = v;
}

/* max over all elements; a NaN element makes the maximum NaN.  An empty
 * array gives the lowest double. */
inline double maxOf(RealArray a) {
  double m = -1.7976931348623157e308;
  int n = count(a);
  for (int i = 0; i < n; ++i) {
    if (a.data[i] != a.data[i]) return a.data[i];
    if (a.data[i] > m) m = a.data[i];
  }
  return m;
}

/* ---- texts on the character stack --------------------------------------- */

/* The n texts joined into one new string on the calling thread's
 * character stack. */
inline const char* join(const char* const* parts, int n) {
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += strlen(parts[i]);
  char* s = ModelicaAllocateString(total);
  if (!s) return "";  // full character stack, reported without a catch point
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    size_t l = strlen(parts[i]);
    memcpy(s + pos, parts[i], l);
    pos += l;
  }
  s[total] = '\0';
  return s;
}

/* "%-*.*g" (left) or "%*.*g" of x as a new string. */
inline const char* realText(double x, int left, int width, int precision) {
  if (!check(precision < 40 && width < 40, "precision<40 && minwidth<40", "")) return "";
  char buf[100];
  snprintf(buf, sizeof buf, left ? "%-*.*g" : "%*.*g", width, precision, x);
  const char* p[1] = {buf};
  return join(p, 1);
}

/* String(x) of a Real: six significant digits, left-justified. */
inline const char* realText(double x) { return realText(x, 1, 0, 6); }

/* String(i) of an Integer, left-justified, no minimum width. */
inline const char* intText(int i) {
  char buf[100];
  snprintf(buf, sizeof buf, "%-*d", 0, i);
  const char* p[1] = {buf};
  return join(p, 1);
}

// Values of a pure function kept per thread (one instance per function, in
// the thread's ThreadMemos), found by the exact bits of the arguments.  Only
// values computed without an error are stored:
//
//     Memo<2, 64>::Key key;
//     if (const double* v = memo.find(args, key)) return *v;
//     const double y = compute(args);  // may raise: nothing is kept
//     memo.keep(key, y);
template <int N, unsigned Entries>
class Memo {
  static_assert(Entries >= 2 && (Entries & (Entries - 1)) == 0, "Entries must be a power of two");

 public:
  // The argument bits and their slot, from find() for keep().
  struct Key {
    uint64_t bits[N];
    unsigned slot;
  };
  // The kept value for args, or null.
  const double* find(const double (&args)[N], Key& key) {
    memcpy(key.bits, args, sizeof key.bits);
    key.slot = slot(key.bits);
    Entry& e = entries_[key.slot];
    if (!e.used) return nullptr;
    uint64_t differ = 0;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) differ |= e.bits[i] ^ key.bits[i];
    return differ == 0 ? &e.value : nullptr;
  }
  void keep(const Key& key, double value) {
    Entry& e = entries_[key.slot];
    memcpy(e.bits, key.bits, sizeof e.bits);
    e.value = value;
    e.used = true;
  }

 private:
  struct Entry {
    uint64_t bits[N];
    double value;
    bool used;
  };
  // Each word folded and multiplied by its own odd constant; the top bits
  // of the sum depend on every bit of every argument.
  static unsigned slot(const uint64_t (&w)[N]) {
    static constexpr uint64_t kMul[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                                         0xd6e8feb86659fd93ull};
    static_assert(N <= 4, "at most four arguments");
    uint64_t h = 0;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) h += (w[i] ^ (w[i] >> 29)) * kMul[i];
    return (unsigned)(h >> (64 - kBits));
  }
  static constexpr int kBits = __builtin_ctz(Entries);
  Entry entries_[Entries];
};

// The memos of the calling thread, one per memoised function.
struct ThreadMemos {
  Memo<1, 16> plateOffset;
  Memo<4, 512> alphaPlateFree;
  Memo<3, 256> regNonZeroPower;
};

// The thread's memos; notes them in td (when not null) for threadMemos().
ThreadMemos* threadMemosNoted(ThreadRuntimeData* td);

// The memos of the thread whose stacks sd points into, without a
// thread-local lookup once noted in its record.
inline ThreadMemos* threadMemos(StackData* sd) {
  ThreadRuntimeData* td = sd ? sd->mthread : nullptr;
  if (td && td->functionMemo) return (ThreadMemos*)td->functionMemo;
  return threadMemosNoted(td);
}

}  // namespace qlf

#endif
