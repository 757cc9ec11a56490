// Array construction and conversion built-ins: {a, b, ...}, cat, promote,
// scalar, vector, matrix, transpose, symmetric, diagonal, skew, ranges and
// linspace.
#include <math.h>

#include "matrixop_impl.h"

using namespace qinarr;

namespace {

// Builds an array with one more dimension than its inputs, the new one leading. Three arrays of
// sizes {2,4} give {3,2,4}; each holds cnt = 8 elements, and input i lands at offset i * 8. The
// first array supplies the sizes for the result and is read whatever n is, so a call must pass at
// least one array.
template <class A>
A arrayArray(int n, va_list ap, StackData* sd, const char* cond) {
  // The peek at the first array goes through a copy of the list, so ap still stands at the start
  // and the copy loop below meets that array again as i = 0.
  va_list p;
  va_copy(p, ap);
  A first = va_arg(p, A);
  va_end(p);
  int m = clampCount(n);
  int* dims = sizeTemp(first.ndims + 1, sd);
  dims[0] = n;
  for (int i = 0; i < first.ndims; ++i) dims[i + 1] = first.dims[i];
  int cnt = count(first);
  // The clamped count m sizes the block and bounds the loop, while dims[0] keeps the n that was
  // passed.
  A res = make<A>(first.ndims + 1, dims, elemTemp<A>(imul(m, cnt), sd));
  for (int i = 0; i < m; ++i) {
    A next = va_arg(ap, A);
    // Sizes are compared before copying because each copy reads cnt elements, a number taken from
    // the first array alone.
    QIN_ARR_REQUIRE(sameSizes(first, next), cond, "Arrays in array must be of equal sizes");
    copyElems(res.data + (ptrdiff_t)i * cnt, next.data, cnt);
  }
  return res;
}

// Joins arrays along dimension k, counted from 1. It walks the arguments twice: through the copy p
// to check the sizes and add up dimension k, then through ap to copy the elements. The result
// cannot be allocated before the first walk has ended.
template <class A>
A cat(int k, int n, va_list ap, StackData* sd) {
  // Selects only the spelling of the reported condition, spaced when a StackData is given and
  // compact otherwise.
  const bool q = sd != nullptr;
  va_list p;
  va_copy(p, ap);
  A first = va_arg(p, A);
  // Must precede any use of dims[k - 1]. It also rules out arrays without dimensions, since no k
  // satisfies 1 <= k <= 0.
  QIN_ARR_REQUIRE(k >= 1 && k <= first.ndims, q ? "k >= 1 && k <= first.ndims" : "k>=1&&k<=first.ndims",
                  "Dimension for cat must be between 1 and ndims of the arrays");
  int* dims = sizeTemp(first.ndims, sd);
  for (int j = 0; j < first.ndims; ++j) dims[j] = first.dims[j];
  for (int i = 1; i < n; ++i) {
    A a = va_arg(p, A);
    QIN_ARR_REQUIRE(a.ndims == first.ndims, q ? "a.ndims == first.ndims" : "a.ndims==first.ndims",
                    "Number of dimensions must match for cat");
    // All dimensions except k must agree; dimension k may differ from array to array and is summed
    // instead.
    for (int j = 0; j < first.ndims; ++j)
      if (j != k - 1)
        QIN_ARR_REQUIRE(first.dims[j] == a.dims[j], q ? "first.dims[j] == a.dims[j]" : "first.dims[j]==a.dims[j]",
                        "Sizes must match for cat");
    dims[k - 1] = iadd(dims[k - 1], a.dims[k - 1]);
  }
  va_end(p);
  A res = make<A>(first.ndims, dims, elemTemp<A>(nrElements(first.ndims, dims), sd));
  // outer is the product of the sizes before k and inner that of the sizes after it. Joining {2,3}
  // and {2,1} with k = 2 gives dims {2,4}, outer = 2, inner = 1 and K = 4.
  int outer = nrElements(k - 1, dims);
  int inner = nrElements(first.ndims - k, dims + k);
  int K = dims[k - 1];
  int offset = 0;
  for (int i = 0; i < n; ++i) {
    A a = va_arg(ap, A);
    int m = a.dims[k - 1];
    // offset counts the positions along k taken by earlier arrays. In the {2,3} and {2,1} example
    // the second array has offset 3 and m = 1, so for j = 1 its element 1 goes to 1 * 4 + 3 = 7,
    // the end of the second row.
    for (int j = 0; j < outer; ++j)
      for (int pp = 0; pp < m; ++pp)
        copyElems(res.data + ((ptrdiff_t)j * K + offset + pp) * inner, a.data + ((ptrdiff_t)j * m + pp) * inner,
                  inner);
    offset += m;
  }
  return res;
}

// Appends unit dimensions until there are n: sizes {3} with n = 3 become {3,1,1}. Only the size
// list is new. The element block is shared with a, so writing through one shows in the other.
template <class A>
A promote(A a, int n, StackData* sd) {
  QIN_ARR_REQUIRE(n >= a.ndims, sd ? "n >= a.ndims" : "n>=a.ndims", "Promote cannot decrease number of dimensions");
  int* dims = sizeTemp(n, sd);
  for (int i = 0; i < a.ndims; ++i) dims[i] = a.dims[i];
  for (int i = a.ndims; i < n; ++i) dims[i] = 1;
  return make<A>(n, dims, a.data);
}

// Accepts any number of dimensions as long as the element count is 1, so sizes {1,1,1} pass. The
// check also keeps data[0] from being read in an empty array.
template <class A>
Elem<A> scalar(A a, const char* cond) {
  QIN_ARR_REQUIRE(count(a) == 1, cond, "scalar requires exactly one element");
  return a.data[0];
}

// Flattens to one dimension without copying, so the result shares a's elements. Sizes {1,5,1} give
// {5} and {1,1} gives {1}, while {2,3} is refused at its second size above 1. A size of 0 does not
// count as non-unit, so {0,3} passes and gives {0}.
template <class A>
A vector(A a, StackData* sd) {
  bool found_non_one = false;
  for (int i = 0; i < a.ndims; ++i) {
    if (a.dims[i] > 1) {
      QIN_ARR_REQUIRE(!found_non_one, "!found_non_one", "vector requires exactly one vector non-unit dimension");
      found_non_one = true;
    }
  }
  int* dims = sizeTemp(1, sd);
  dims[0] = count(a);
  return make<A>(1, dims, a.data);
}

// An array without dimensions becomes a 1x1 matrix.
template <class A>
A matrix(A a, StackData* sd, const char* cond) {
  // Keeps the first two sizes and fills absent ones with 1, so a vector of 4 elements becomes a
  // 4x1 column. The elements are shared with a.
  int* dims = sizeTemp(2, sd);
  dims[0] = a.ndims >= 1 ? a.dims[0] : 1;
  dims[1] = a.ndims >= 2 ? a.dims[1] : 1;
  A res = make<A>(2, dims, a.data);
  // Comparing the counts detects dropped dimensions that were not 1: {2,3,1} has 6 elements on
  // both sides, but {2,3,2} has 12 against 6. When one of the first two sizes is 0 both counts are
  // 0, and the later sizes do not matter.
  QIN_ARR_REQUIRE(count(a) == count(res), cond, "matrix requires size(x,i)=1 for i>2");
  return res;
}

// Swaps the first two dimensions and moves everything behind them as blocks of m elements. For
// sizes {2,3}, m is 1 and the element at row 1, column 0 goes from index 1 * 3 + 0 = 3 to index 0
// * 2 + 1 = 1.
template <class A>
A transpose(A a, StackData* sd) {
  QIN_ARR_REQUIRE(a.ndims >= 2, sd ? "a.ndims >= 2" : "a.ndims>=2", "transpose requires ndims>=2");
  A res = matchOf<A>(a, sd);
  // Both sizes are taken from a before res.dims is written; the loops below rely on these original
  // values.
  int d0 = a.dims[0];
  int d1 = a.dims[1];
  res.dims[0] = d1;
  res.dims[1] = d0;
  int m = nrElements(a.ndims - 2, a.dims + 2);
  for (int i = 0; i < d1; ++i)
    for (int j = 0; j < d0; ++j)
      copyElems(res.data + ((ptrdiff_t)i * d0 + j) * m, a.data + ((ptrdiff_t)j * d1 + i) * m, m);
  return res;
}

// Returns a bool so that callers can stop before using a.dims[0] as the order of the result when a
// failed requirement comes back to them.
template <class A>
bool requireSquare(A a, const char* ndimsCond, const char* squareCond) {
  QIN_ARR_REQUIRE(a.ndims == 2, ndimsCond, "symmetric requires ndims==2");
  QIN_ARR_REQUIRE(a.dims[0] == a.dims[1], squareCond, "symmetric requires square matrix");
  return true;
}

// Copies the upper triangle and mirrors it into the lower one; a's elements below the diagonal are
// ignored. With n = 3, element (2,0) comes from index 0 * 3 + 2 = 2. Neither argument is checked
// here, so callers must have established that both are n by n.
template <class A>
A symmetricInto(A res, A a) {
  int n = a.dims[0];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) res.data[i * n + j] = j >= i ? a.data[i * n + j] : a.data[j * n + i];
  return res;
}

template <class A>
A symmetric(A a, StackData* sd) {
  if (!(sd ? requireSquare(a, "a.ndims == 2", "a.dims[0] == a.dims[1]")
           : requireSquare(a, "a.ndims==2", "a.dims[0]==a.dims[1]")))
    return {};
  return symmetricInto(matrixOf<A>(a.dims[0], a.dims[0], sd), a);
}

// Puts a vector on the diagonal of an n by n matrix, where element i lands at i * n + i: indices
// 0, 4 and 8 for n = 3.
template <class A>
A diagonal(A a, StackData* sd, const char* cond) {
  QIN_ARR_REQUIRE(a.ndims == 1, cond, "diagonal requires vector input");
  int n = a.dims[0];
  A res = matrixOf<A>(n, n, sd);
  int nn = imul(n, n);
  // Every element is cleared first, because the second loop writes only the diagonal and would
  // leave the others unset.
  for (int i = 0; i < nn; ++i) res.data[i] = 0;
  for (int i = 0; i < n; ++i) res.data[i * n + i] = a.data[i];
  return res;
}

// Produces the matrix whose product with a vector y is the cross product of x and y. The caller
// supplies res, and its shape is checked along with x, since nine elements are written regardless
// of its sizes.
template <class A>
A skewInto(A res, A x) {
  QIN_ARR_REQUIRE(x.ndims == 1, "x.ndims == 1", "skew requires vector input");
  QIN_ARR_REQUIRE(x.dims[0] == 3, "x.dims[0] == 3", "skew requires 3-vector input");
  QIN_ARR_REQUIRE(res.ndims == 2 && res.dims[0] == 3 && res.dims[1] == 3,
                  "res.ndims==2 && res.dims[0]==3 && res.dims[1]==3", "skew requires 3x3 result");
  const Elem<A>* v = x.data;
  // All nine values are computed before any is stored, so the outcome is the same when res and x
  // share elements.
  Elem<A> s[9] = {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
  for (int i = 0; i < 9; ++i) res.data[i] = s[i];
  return res;
}

// Number of elements is floor((stop - start) / step) + 1 with a small allowance for rounding.
// Element i is computed as i * step + start rather than by repeated addition, so rounding errors
// do not pile up.
RealArray realRange(double start, double stop, double step, StackData* sd) {
  QIN_ARR_REQUIRE(step != 0, sd ? "stride != 0" : "stride!=0", "range requires non-zero stride");
  double d = stop - start;
  double s = step;
  // A descending range is counted as an ascending one by flipping both signs. If stop lies on the
  // wrong side of start, d stays negative and the range is empty.
  if (step < 0) {
    s = -step;
    d = -d;
  }
  // t scales the allowance and stays 0 when step and distance are both whole. For 0 to 0.3 by 0.1,
  // 0.3 / 0.1 comes out just under 3 in doubles and would lose the last element; t = 0.6 lifts the
  // quotient to at least 3, giving 4 elements.
  double t = 0;
  if (floor(s) != s) t = fabs(d);
  if (floor(d) != d) t += fabs(start) + fabs(stop);
  double q = (t * 1.11022302462516e-16 + d) / s;
  double fq = floor(q);
  int n;
  // Written as a negated comparison because a NaN fails every ordered comparison, so it lands here
  // and not in the conversion to int. The cap below is one less than the largest int, which lets n
  // + 1 fit.
  if (!(fq >= 0))
    n = -1;  // empty, also for a NaN bound
  else if (fq > 2147483646.0)
    n = 2147483646;  // more than any stack holds: the allocation reports it
  else
    n = (int)fq;
  int len = n + 1 > 0 ? n + 1 : 0;
  RealArray r = vectorOf<RealArray>(len, sd);
  for (int i = 0; i < len; ++i) r.data[i] = (double)i * step + start;
  return r;
}

// Counts the elements first and then steps from start: 1 to 10 by 3 gives floor(9 / 3) + 1 = 4
// elements, and 10 to 1 by -4 gives floor(2.25) + 1 = 3, namely 10, 6 and 2.
IntegerArray integerRange(int start, int stop, int step, StackData* sd) {
  QIN_ARR_REQUIRE(step != 0, sd ? "stride != 0" : "stride!=0", "range requires non-zero stride");
  // The subtraction is done in double because the distance between two ints can exceed the int
  // range. A stop on the wrong side of start makes q zero or less, hence an empty result.
  double q = floor(((double)stop - (double)start) / (double)step) + 1.0;
  int len = q > 0 ? (q > 2147483646.0 ? 2147483646 : (int)q) : 0;
  IntegerArray r = vectorOf<IntegerArray>(len, sd);
  int v = start;
  for (int i = 0; i < len; ++i) {
    r.data[i] = v;
    v = iadd(v, step);
  }
  return r;
}

// Spaces n points evenly from x1 to x2. At least two are required, since n - 1 is the divisor: 0
// to 1 with n = 5 steps by 0.25.
RealArray linspaceImpl(double x1, double x2, int n, StackData* sd) {
  QIN_ARR_REQUIRE(n >= 2, sd ? "n >= 2" : "n>=2", "Linspace number of point>=2");
  RealArray r = vectorOf<RealArray>(n, sd);
  for (int i = 0; i < n - 1; ++i) r.data[i] = (x2 - x1) / (double)(n - 1) * (double)i + x1;
  // The last point is stored directly, so it equals x2 exactly instead of carrying the rounding of
  // the formula.
  r.data[n - 1] = x2;
  return r;
}

}  // namespace

extern "C" {

// Defines the entry points of one element type in pairs: the plain name passes a null StackData,
// the QINJ name the caller's. The type name is also pasted into the condition texts. Only the QINJ
// form of symmetric is made here, because the plain ones are written out below and the Real one
// goes through its Assign variant.
#define QIN_BUILD(T)                                                                                   \
  T##Array T##ArrayArray(int n, ...) {                                                                 \
    va_list ap;                                                                                        \
    va_start(ap, n);                                                                                   \
    T##Array r = arrayArray<T##Array>(n, ap, nullptr, #T "MatchingSizes(first,next)");                 \
    va_end(ap);                                                                                        \
    return r;                                                                                          \
  }                                                                                                    \
  T##Array QINJ##T##ArrayArray(StackData* sd, int n, ...) {                                            \
    va_list ap;                                                                                        \
    va_start(ap, n);                                                                                   \
    T##Array r = arrayArray<T##Array>(n, ap, sd, #T "MatchingSizes(first, next)");                     \
    va_end(ap);                                                                                        \
    return r;                                                                                          \
  }                                                                                                    \
  T##Array T##Cat(int k, int n, ...) {                                                                 \
    va_list ap;                                                                                        \
    va_start(ap, n);                                                                                   \
    T##Array r = cat<T##Array>(k, n, ap, nullptr);                                                     \
    va_end(ap);                                                                                        \
    return r;                                                                                          \
  }                                                                                                    \
  T##Array QINJ##T##Cat(StackData* sd, int k, int n, ...) {                                            \
    va_list ap;                                                                                        \
    va_start(ap, n);                                                                                   \
    T##Array r = cat<T##Array>(k, n, ap, sd);                                                          \
    va_end(ap);                                                                                        \
    return r;                                                                                          \
  }                                                                                                    \
  T##Array T##Promote(T##Array a, int n) { return promote(a, n, nullptr); }                            \
  T##Array QINJ##T##Promote(StackData* sd, T##Array a, int n) { return promote(a, n, sd); }            \
  T##Array T##vector(T##Array a) { return vector(a, nullptr); }                                        \
  T##Array QINJ##T##vector(StackData* sd, T##Array a) { return vector(a, sd); }                        \
  T##Array T##matrix(T##Array a) {                                                                     \
    return matrix(a, nullptr, #T "NrElements(a)==" #T "NrElements(res)");                              \
  }                                                                                                    \
  T##Array QINJ##T##matrix(StackData* sd, T##Array a) {                                                \
    return matrix(a, sd, #T "NrElements(a) == " #T "NrElements(res)");                                 \
  }                                                                                                    \
  T##Array T##transpose(T##Array a) { return transpose(a, nullptr); }                                  \
  T##Array QINJ##T##transpose(StackData* sd, T##Array a) { return transpose(a, sd); }                  \
  T##Array QINJ##T##symmetric(StackData* sd, T##Array a) { return symmetric(a, sd); }

QIN_BUILD(Real)
QIN_BUILD(Integer)
QIN_BUILD(String)
#undef QIN_BUILD

double Realscalar(RealArray a) { return scalar(a, "RealNrElements(a)==1"); }
int Integerscalar(IntegerArray a) { return scalar(a, "IntegerNrElements(a)==1"); }
char* Stringscalar(StringArray a) { return scalar(a, "StringNrElements(a)==1"); }

// Writes into storage the caller provides. The shape of res is checked against a, since
// symmetricInto stores n * n elements without looking at res.dims.
RealArray RealsymmetricAssign(RealArray res, RealArray a) {
  if (!requireSquare(a, "a.ndims == 2", "a.dims[0] == a.dims[1]")) return {};
  int n = a.dims[0];
  QIN_ARR_REQUIRE(res.ndims == 2 && res.dims[0] == n && res.dims[1] == n,
                  "res.ndims==2 && res.dims[0]==n && res.dims[1]==n", "symmetric requires square matrix");
  // In place too: the upper triangle is only ever rewritten with itself.
  return symmetricInto(res, a);
}
RealArray Realsymmetric(RealArray a) {
  // Checked here as well as in RealsymmetricAssign, because a.dims[0] sizes the temporary before
  // that function is entered.
  if (!requireSquare(a, "a.ndims == 2", "a.dims[0] == a.dims[1]")) return {};
  return RealsymmetricAssign(RealTemporaryMatrix(a.dims[0], a.dims[0]), a);
}
IntegerArray Integersymmetric(IntegerArray a) { return symmetric(a, nullptr); }
StringArray Stringsymmetric(StringArray a) { return symmetric(a, nullptr); }

// Diagonal and skew exist for Real and Integer only: one stores the number 0 between the elements
// and the other negates them, which has no meaning for text.
RealArray Realdiagonal(RealArray a) { return diagonal(a, nullptr, "a.ndims == 1"); }
IntegerArray Integerdiagonal(IntegerArray a) { return diagonal(a, nullptr, "a.ndims==1"); }
RealArray QINJRealdiagonal(StackData* sd, RealArray a) { return diagonal(a, sd, "a.ndims == 1"); }
IntegerArray QINJIntegerdiagonal(StackData* sd, IntegerArray a) { return diagonal(a, sd, "a.ndims == 1"); }

RealArray RealskewAssign(RealArray res, RealArray x) { return skewInto(res, x); }
IntegerArray IntegerskewAssign(IntegerArray res, IntegerArray x) { return skewInto(res, x); }
// The temporary is taken before x is checked, as skewInto does all the checking.
RealArray Realskew(RealArray x) { return skewInto(RealTemporaryMatrix(3, 3), x); }
IntegerArray Integerskew(IntegerArray x) { return skewInto(IntegerTemporaryMatrix(3, 3), x); }
RealArray QINJRealskew(StackData* sd, RealArray x) { return skewInto(QINJRealTemporaryMatrix(3, 3, sd), x); }
IntegerArray QINJIntegerskew(StackData* sd, IntegerArray x) {
  return skewInto(QINJIntegerTemporaryMatrix(3, 3, sd), x);
}

RealArray RealRange(double start, double stop, double step) { return realRange(start, stop, step, nullptr); }
IntegerArray IntegerRange(int start, int stop, int step) { return integerRange(start, stop, step, nullptr); }
RealArray QINJRealRange(StackData* sd, double start, double stop, double step) {
  return realRange(start, stop, step, sd);
}
IntegerArray QINJIntegerRange(StackData* sd, int start, int stop, int step) {
  return integerRange(start, stop, step, sd);
}

RealArray linspace(double x1, double x2, int n) { return linspaceImpl(x1, x2, n, nullptr); }
RealArray QINJlinspace(StackData* sd, double x1, double x2, int n) { return linspaceImpl(x1, x2, n, sd); }

}  // extern "C"
