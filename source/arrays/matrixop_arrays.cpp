// Array descriptors on the temporary stacks: constructors, conversions,
// sizes, filling and assignment, Boolean operations, reductions, element
// access, views, record slices, diagnostic print and memory vectors.
#include <math.h>
#include <stdio.h>

#include "matrixop_impl.h"

using namespace qinarr;

namespace {

// ---- constructors -----------------------------------------------------------

template <class A>
A vaTemporarySize(int ndims, va_list ap, StackData* sd) {
  // The sizes arrive as plain int arguments, one for each dimension, and land in dims in the order
  // given. Data stays null here, so a caller must attach storage before any element is touched:
  // vaTemporary allocates it, and the dense constructors point it at a buffer they were handed.
  int* dims = sizeTemp(clampCount(ndims), sd);
  for (int i = 0; i < ndims; ++i) dims[i] = va_arg(ap, int);
  return make<A>(ndims, dims, nullptr);
}

// Sizes come first because count(r) reads them to decide how many elements to reserve. Sizes 2 and
// 3, for example, lead to a request for 6 elements. No element values are written here; callers
// such as RealFill do that afterwards.
template <class A>
A vaTemporary(int ndims, va_list ap, StackData* sd) {
  A r = vaTemporarySize<A>(ndims, ap, sd);
  r.data = elemTemp<A>(count(r), sd);
  return r;
}

// Same argument reading as vaTemporarySize, but the size list comes from SizeNonTemp, so no
// StackData is involved. Data is again null until the caller sets it.
template <class A>
A vaNonTemporarySize(int ndims, va_list ap) {
  int* dims = SizeNonTemp(clampCount(ndims));
  for (int i = 0; i < ndims; ++i) dims[i] = va_arg(ap, int);
  return make<A>(ndims, dims, nullptr);
}

// Both the size list and the elements come from the non-temporary allocators. Keep the two
// together: a descriptor with lasting elements but a temporary size list would lose its shape when
// the temporary stack is reused.
template <class A>
A vaNonTemporary(int ndims, va_list ap) {
  A r = vaNonTemporarySize<A>(ndims, ap);
  r.data = Traits<A>::nonTemp(clampCount(count(r)));
  return r;
}

// The descriptor is passed by value, but data points at the caller's elements, so the fill is
// visible through every descriptor sharing that storage. For strings the same pointer goes into
// each element and the text is not duplicated, so that text must outlive the array. An empty array
// is returned untouched.
template <class A>
A fillAssign(Elem<A> value, A a) {
  int n = count(a);
  for (int i = 0; i < n; ++i) a.data[i] = value;
  return a;
}

// Treats a as an n by n block and needs room for n * n elements; n is not compared with a.dims.
// Everything is cleared first, then the diagonal is set, so old contents do not survive. The
// diagonal of row i sits at i * n + i: for n = 3 that is positions 0, 4 and 8 of 9.
template <class A>
A identityAssign(int n, A a) {
  int nn = imul(n, n);
  for (int i = 0; i < nn; ++i) a.data[i] = 0;
  for (int i = 0; i < n; ++i) a.data[i * n + i] = 1;
  return a;
}

// Builds a vector from n variadic values. Traits<A>::fromVa picks the type to read, which must
// agree with what the caller really passed, since a mismatched va_arg type is undefined behaviour.
template <class A>
A scalarArray(int n, va_list ap, StackData* sd) {
  A r = vectorOf<A>(n, sd);
  va_list cp;
  // Reading goes through a copy, so the caller's ap is not advanced and still has only its own
  // va_end to run.
  va_copy(cp, ap);
  for (int i = 0; i < n; ++i) r.data[i] = Traits<A>::fromVa(cp);
  va_end(cp);
  return r;
}

// Wraps one value as an array with ndims dimensions of size 1. The product of ones is 1, so a
// single element is enough whatever ndims is: value 7 with ndims 2 gives sizes {1,1} and data {7}.
template <class A>
A promoteScalar(Elem<A> value, int ndims, StackData* sd) {
  Elem<A>* data = elemTemp<A>(1, sd);
  data[0] = value;
  int* dims = sizeTemp(clampCount(ndims), sd);
  for (int i = 0; i < ndims; ++i) dims[i] = 1;
  return make<A>(ndims, dims, data);
}

// matchOf supplies an array of a's shape, and the elements are then copied across by total count,
// so the number of dimensions plays no part in the copy.
template <class A>
A copyOf(A a, StackData* sd) {
  A r = matchOf<A>(a, sd);
  copyElems(r.data, a.data, count(a));
  return r;
}

// Turns the shape into data: an array sized {2,3} yields an Integer vector of length 2 holding 2
// and 3. RecordSizes builds on this and then shortens the vector.
template <class A>
IntegerArray sizesOf(A a, StackData* sd) {
  IntegerArray r = vectorOf<IntegerArray>(a.ndims, sd);
  for (int i = 0; i < a.ndims; ++i) r.data[i] = a.dims[i];
  return r;
}

// Repeats the whole of a under k new leading dimensions. With k = 1, size 2 and a = {5,6}, the
// result has sizes {2,2} and data 5,6,5,6.
template <class A>
A fillArray(int k, A a, va_list ap, StackData* sd) {
  int nd = clampCount(k) + a.ndims;
  int* dims = sizeTemp(nd, sd);
  for (int i = 0; i < k; ++i) dims[i] = va_arg(ap, int);
  // The sizes of a follow the new ones, which makes a the innermost, contiguous block of the
  // result.
  for (int i = 0; i < a.ndims; ++i) dims[clampCount(k) + i] = a.dims[i];
  // Only the k leading sizes are multiplied here, giving the number of copies; e is the length of
  // one copy. The leading sizes must already be stored in dims at this point.
  int c = nrElements(clampCount(k), dims);
  int e = count(a);
  A r = make<A>(nd, dims, elemTemp<A>(imul(c, e), sd));
  // Copy m starts at m * e, so element j of a goes to j, j + e, j + 2e and so on. The outer loop
  // runs over a, which means each source element is spread over all copies before the next is
  // taken.
  for (int j = 0; j < e; ++j)
    for (int m = 0; m < c; ++m) r.data[j + m * e] = a.data[j];
  return r;
}

// r[i1..in] := a[in..i1]: walk r's dimensions in order; the position in a is
// the column-major position over r's sizes.
template <class A>
void copyMajor(A r, A a, int dim, int rpos, int apos, int astride, int levels) {
  int n = r.dims[dim];
  // An empty dimension means there is nothing to copy below it, so the recursion stops before any
  // element is read.
  if (n < 1) return;
  // At the last level rpos is the row-major number of the current row of r, so the row starts at
  // rpos * n. The source moves by astride instead of 1, because neighbours in r lie apart in a.
  if (dim >= levels - 1) {
    for (int i = 0; i < n; ++i) r.data[rpos * n + i] = a.data[apos + i * astride];
    return;
  }
  // The position in r grows by multiply and add, while the stride in a is multiplied by each size
  // already walked. For r sized {3,2} and a sized {2,3} holding 1 to 6, the strides are 1 and then
  // 3, and r receives 1,4,2,5,3,6, the transpose.
  for (int i = 0; i < n; ++i) copyMajor(r, a, dim + 1, rpos * n + i, apos + i * astride, astride * n, levels);
}

// Writes into r's existing storage and expects r to carry its sizes already, in reverse order of
// a's. r and a must not share elements, since later reads would meet values already overwritten.
template <class A>
A switchMajorAssign(A r, A a) {
  int levels = a.ndims < r.ndims ? a.ndims : r.ndims;
  // With no dimension to walk, copyMajor would read a size that does not exist, so this case moves
  // a single element, and only if both sides have one.
  if (levels <= 0) {
    if (count(r) > 0 && count(a) > 0) r.data[0] = a.data[0];
    return r;
  }
  copyMajor(r, a, 0, 0, 0, 1, levels);
  return r;
}

template <class A>
A switchMajor(A a, StackData* sd) {
  // A vector or scalar has the same layout in either order, so a itself is returned. The result
  // then shares a's elements, unlike the path below, and writing to it changes a.
  if (a.ndims < 2) return a;
  A r = matchOf<A>(a, sd);
  // The sizes are reversed in place before the copy because copyMajor walks r by its final shape.
  // {2,3,4} becomes {4,3,2}; the middle size stays where it is. This writes through r.dims, so r
  // needs a size list separate from a's.
  for (int i = 0, j = r.ndims - 1; i < j; ++i, --j) {
    int t = r.dims[i];
    r.dims[i] = r.dims[j];
    r.dims[j] = t;
  }
  return switchMajorAssign(r, a);
}

// Copies b's elements over a's. The shapes are compared first because the copy length comes from a
// alone. cond is the condition text to report, which is why each typed wrapper passes its own.
template <class A>
void assignChecked(A a, A b, const char* cond) {
  QIN_ARR_REQUIRE_V(sameSizes(a, b), cond, "Array dimensions did not match");
  copyElems(a.data, b.data, count(a));
}

// i counts dimensions from 1, so for sizes {2,3} a request for i = 2 reads dims[1] and gives 3.
// Both 0 and ndims + 1 fail the check.
template <class A>
int sizeChecked(int i, A a) {
  QIN_ARR_REQUIRE((i >= 1) && (i <= a.ndims), "(i>=1)&&(i<=a.ndims)", "Size must be between 1 and ndims of array");
  return a.dims[i - 1];
}

// ---- element access -------------------------------------------------------

int findIndex(int ndims, const int* dims, va_list ap) {
  // Subscripts are 1-based and the last one varies fastest. For sizes {2,3} and subscripts (2,3)
  // the offset goes 0, then 0 * 2 + 1 = 1, then 1 * 3 + 2 = 5, the last of six elements. With no
  // dimensions no argument is read and the offset is 0.
  int offset = 0;
  for (int i = 0; i < ndims; ++i) {
    int j = va_arg(ap, int);
    int dim = dims[i];
    if (!((j >= 1) && (j <= dim))) {
      AssertModelicaF(0, "(j>=1)&&(j<=dim)", "Index out of bounds");
      // Should the assertion call return, -1 tells the caller that there is no valid position. The
      // element functions test for a negative result before they touch data.
      return -1;
    }
    offset = offset * dim + j - 1;
  }
  return offset;
}

// A view, not a copy: the result points into a's elements and into a's size list, so it is valid
// only as long as both are, and writes through it reach a. k dimensions are dropped from the
// front.
template <class A>
A leading(int k, int i, A a) {
  // p is the length of one sub-array, and i is the 0-based number of the sub-array among the
  // dropped dimensions. For sizes {2,3}, k = 1 and i = 1 give p = 3, a view of size {3} starting
  // at element 3. The widening to ptrdiff_t happens before the multiplication.
  int p = nrElements(a.ndims - k, a.dims + k);
  return make<A>(a.ndims - k, a.dims + k, a.data + (ptrdiff_t)i * p);
}

// ---- record slices ---------------------------------------------------------

bool requireRecordDims(RecordArray r) {
  QIN_ARR_REQUIRE(r.ndims > 0, "a.ndims>0", "Error in record logic");
  return true;
}

// Collects one scalar field from each record into an array. The last dimension of r is the record
// width in 8-byte slots, so it is dropped from the result's shape, and offset is the field's
// position in bytes within a record.
template <class A>
A recordScalarSlice(int offset, RecordArray r) {
  if (!requireRecordDims(r)) return {};
  int nd = r.ndims - 1;
  int* dims = SizeTemp(nd);
  for (int i = 0; i < nd; ++i) dims[i] = r.dims[i];
  int n = nrElements(nd, dims);
  int w = r.dims[nd];
  A res = make<A>(nd, dims, elemTemp<A>(n, nullptr));
  const char* base = (const char*)r.data;
  for (int i = 0; i < n; ++i) {
    Elem<A> v;
    // The field of record i starts at i * w * 8 + offset bytes: with w = 4 and offset 8, record 2
    // is read at byte 72. memcpy is used because the storage is declared as double while the field
    // may be an int or a pointer, and it copies just sizeof v bytes.
    memcpy(&v, base + (size_t)i * (size_t)w * 8 + offset, sizeof v);
    res.data[i] = v;
  }
  return res;
}

// Here each record holds an array descriptor at offset, not a scalar. The result has the record
// dimensions followed by the field's own, so 2 records with fields of size {3} give sizes {2,3}
// and 6 elements. homogenous is the condition text reported when fields differ in shape.
template <class A>
A recordArraySlice(int offset, RecordArray r, const char* homogenous) {
  // The shape comes from the first record's field, so there has to be a first record. A non-zero
  // count also means w cannot be zero in the division below.
  QIN_ARR_REQUIRE(count(r) > 0, "RealNrElements(a)>0", "Can only make record slices of non-empty arrays");
  const char* base = (const char*)r.data;
  A elem;
  // Copies the descriptor only; elem.data and elem.dims still point at the storage belonging to
  // that record's field.
  memcpy(&elem, base + offset, sizeof elem);
  int nd = r.ndims - 1 + elem.ndims;
  int* dims = SizeTemp(nd);
  for (int i = 0; i < r.ndims - 1; ++i) dims[i] = r.dims[i];
  for (int i = 0; i < elem.ndims; ++i) dims[r.ndims - 1 + i] = elem.dims[i];
  int w = r.dims[r.ndims - 1];
  int nrec = count(r) / w;
  int lenElem = count(elem);
  int lenTemp = nrElements(nd, dims);
  // The product of the assembled sizes has to equal records times field length, because the loop
  // below writes exactly that many elements into res.
  QIN_ARR_REQUIRE(lenTemp == imul(nrec, lenElem), "lenTemp==lenA*lenElem", "Consistency");
  A res = make<A>(nd, dims, elemTemp<A>(lenTemp, nullptr));
  for (int i = 0; i < nrec; ++i) {
    A elemi;
    memcpy(&elemi, base + (size_t)i * (size_t)w * 8 + offset, sizeof elemi);
    // Every field is compared with the first before its elements are copied. lenElem is taken from
    // the first field, so a shorter field would be read past its end and a longer one cut off.
    QIN_ARR_REQUIRE(sameSizes(elemi, elem), homogenous, "Can only slice homogenous record arrays");
    copyElems(res.data + (ptrdiff_t)i * lenElem, elemi.data, lenElem);
  }
  return res;
}

}  // namespace

extern "C" {

// ---- constructors ------------------------------------------------------------

#define QIN_VA_CTOR(T)                                                                   \
  T##Array T##Temporary(int ndims, ...) {                                                \
    va_list ap;                                                                          \
    va_start(ap, ndims);                                                                 \
    T##Array r = vaTemporary<T##Array>(ndims, ap, nullptr);                              \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array QINJ##T##Temporary(int ndims, StackData* sd, ...) {                           \
    va_list ap;                                                                          \
    va_start(ap, sd);                                                                    \
    T##Array r = vaTemporary<T##Array>(ndims, ap, sd);                                   \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array T##VaTemporary(int ndims, va_list ap) { return vaTemporary<T##Array>(ndims, ap, nullptr); } \
  T##Array QINJ##T##VaTemporary(int ndims, StackData* sd, va_list ap) {                  \
    return vaTemporary<T##Array>(ndims, ap, sd);                                         \
  }                                                                                      \
  T##Array T##VaTemporarySize(int ndims, va_list ap) {                                   \
    return vaTemporarySize<T##Array>(ndims, ap, nullptr);                                \
  }                                                                                      \
  T##Array QINJ##T##VaTemporarySize(int ndims, StackData* sd, va_list ap) {              \
    return vaTemporarySize<T##Array>(ndims, ap, sd);                                     \
  }                                                                                      \
  T##Array T##TemporaryMatrix(int rows, int cols) { return matrixOf<T##Array>(rows, cols, nullptr); } \
  T##Array QINJ##T##TemporaryMatrix(int rows, int cols, StackData* sd) {                 \
    return matrixOf<T##Array>(rows, cols, sd);                                           \
  }                                                                                      \
  T##Array T##TemporaryVector(int n) { return vectorOf<T##Array>(n, nullptr); }          \
  T##Array QINJ##T##TemporaryVector(int n, StackData* sd) { return vectorOf<T##Array>(n, sd); } \
  T##Array T##ScalarArray(int n, ...) {                                                  \
    va_list ap;                                                                          \
    va_start(ap, n);                                                                     \
    T##Array r = scalarArray<T##Array>(n, ap, nullptr);                                  \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array QINJ##T##ScalarArray(int n, StackData* sd, ...) {                             \
    va_list ap;                                                                          \
    va_start(ap, sd);                                                                    \
    T##Array r = scalarArray<T##Array>(n, ap, sd);                                       \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array T##Match(T##Array a) { return matchOf<T##Array>(a, nullptr); }                \
  T##Array QINJ##T##Match(StackData* sd, T##Array a) { return matchOf<T##Array>(a, sd); } \
  T##Array T##Copy(T##Array a) { return copyOf(a, nullptr); }                            \
  T##Array QINJ##T##Copy(StackData* sd, T##Array a) { return copyOf(a, sd); }            \
  IntegerArray T##Sizes(T##Array a) { return sizesOf(a, nullptr); }                      \
  IntegerArray QINJ##T##Sizes(StackData* sd, T##Array a) { return sizesOf(a, sd); }      \
  T##Array T##FillArray(int k, T##Array a, ...) {                                        \
    va_list ap;                                                                          \
    va_start(ap, a);                                                                     \
    T##Array r = fillArray(k, a, ap, nullptr);                                           \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array QINJ##T##FillArray(StackData* sd, int k, T##Array a, ...) {                   \
    va_list ap;                                                                          \
    va_start(ap, a);                                                                     \
    T##Array r = fillArray(k, a, ap, sd);                                                \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array T##SwitchMajor(T##Array a) { return switchMajor(a, nullptr); }                \
  T##Array QINJ##T##SwitchMajor(StackData* sd, T##Array a) { return switchMajor(a, sd); } \
  T##Array T##SwitchMajorAssign(T##Array r, T##Array a) { return switchMajorAssign(r, a); } \
  void T##CopyMajor(T##Array r, T##Array a, int dim, int rpos, int apos, int astride) {   \
    int levels = a.ndims < r.ndims ? a.ndims : r.ndims;                                  \
    if (dim < levels) copyMajor(r, a, dim, rpos, apos, astride, levels);                 \
  }                                                                                      \
  T##Array T##NonTemporary(int ndims, ...) {                                             \
    va_list ap;                                                                          \
    va_start(ap, ndims);                                                                 \
    T##Array r = vaNonTemporary<T##Array>(ndims, ap);                                    \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array QINJ##T##NonTemporary(int ndims, StackData* sd, ...) {                        \
    va_list ap;                                                                          \
    va_start(ap, sd);                                                                    \
    T##Array r = vaNonTemporary<T##Array>(ndims, ap);                                    \
    va_end(ap);                                                                          \
    return r;                                                                            \
  }                                                                                      \
  T##Array T##VaNonTemporary(int ndims, va_list ap) { return vaNonTemporary<T##Array>(ndims, ap); } \
  T##Array T##VaNonTemporarySize(int ndims, va_list ap) {                                \
    return vaNonTemporarySize<T##Array>(ndims, ap);                                      \
  }                                                                                      \
  int T##NrElements(T##Array a) { return count(a); }                                     \
  int T##MatchingSizes(T##Array a, T##Array b) { return sameSizes(a, b) ? 1 : 0; }       \
  T##Array T##Leading(int k, int i, T##Array a) { return leading(k, i, a); }

// One expansion per element type defines the same family of functions over the templates above.
// The plain names pass nullptr as StackData, while the QINJ names that build temporaries pass the
// caller's. The position of sd differs between them: after the count in the Temporary forms, first
// in Copy, Sizes and FillArray.
QIN_VA_CTOR(Real)
QIN_VA_CTOR(Integer)
QIN_VA_CTOR(String)
#undef QIN_VA_CTOR

RealArray RealFill(double value, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  RealArray r = vaTemporary<RealArray>(ndims, ap, nullptr);
  va_end(ap);
  // The fill needs no variadic arguments, since vaTemporary has read all the sizes, so ap can be
  // closed before it.
  return fillAssign(value, r);
}
IntegerArray IntegerFill(int value, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  IntegerArray r = vaTemporary<IntegerArray>(ndims, ap, nullptr);
  va_end(ap);
  return fillAssign(value, r);
}
StringArray StringFill(const char* value, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  StringArray r = vaTemporary<StringArray>(ndims, ap, nullptr);
  va_end(ap);
  // The cast only matches the element type; the filled array keeps the caller's pointer and
  // nothing here writes through it.
  return fillAssign((char*)value, r);
}
RealArray QINJRealFill(double value, StackData* sd, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  RealArray r = vaTemporary<RealArray>(ndims, ap, sd);
  va_end(ap);
  return fillAssign(value, r);
}
IntegerArray QINJIntegerFill(int value, StackData* sd, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  IntegerArray r = vaTemporary<IntegerArray>(ndims, ap, sd);
  va_end(ap);
  return fillAssign(value, r);
}
StringArray QINJStringFill(const char* value, StackData* sd, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  StringArray r = vaTemporary<StringArray>(ndims, ap, sd);
  va_end(ap);
  return fillAssign((char*)value, r);
}

// Wraps an existing buffer without copying. Only the size list is allocated, data becomes the
// caller's pointer, and the buffer must therefore hold the product of the sizes and live as long
// as the descriptor is used.
#define QIN_DENSE(Name, A, E, SD, Last)           \
  A Name(E* data, SD int ndims, ...) {            \
    va_list ap;                                   \
    va_start(ap, ndims);                          \
    A r = vaTemporarySize<A>(ndims, ap, Last);    \
    va_end(ap);                                   \
    r.data = data;                                \
    return r;                                     \
  }
#define QIN_NOSD
// The comma is part of this macro so that QIN_NOSD can expand to nothing and still leave a valid
// parameter list. It does not split the arguments of QIN_DENSE, because arguments are identified
// before they are expanded.
#define QIN_WITHSD StackData* sd,
// The Integer expansions ending in Orig wrap a buffer of int. The names without that ending are
// defined separately below, because they take doubles and so cannot simply point at the input.
QIN_DENSE(RealTemporaryDense, RealArray, double, QIN_NOSD, nullptr)
QIN_DENSE(StringTemporaryDense, StringArray, char*, QIN_NOSD, nullptr)
QIN_DENSE(IntegerTemporaryDenseOrig, IntegerArray, int, QIN_NOSD, nullptr)
QIN_DENSE(QINJRealTemporaryDense, RealArray, double, QIN_WITHSD, sd)
QIN_DENSE(QINJStringTemporaryDense, StringArray, char*, QIN_WITHSD, sd)
QIN_DENSE(QINJIntegerTemporaryDenseOrig, IntegerArray, int, QIN_WITHSD, sd)
#undef QIN_DENSE

static IntegerArray truncatedDense(const double* data, int ndims, va_list ap, StackData* sd) {
  // New storage is needed since int and double elements differ in size. data must supply as many
  // doubles as the product of the sizes.
  IntegerArray r = vaTemporary<IntegerArray>(ndims, ap, sd);
  int n = count(r);
  // trunc drops the fraction towards zero, so -2.7 becomes -2. This differs from convertReal,
  // which rounds down.
  for (int i = 0; i < n; ++i) r.data[i] = narrowToInt(trunc(data[i]));
  return r;
}
IntegerArray IntegerTemporaryDense(const double* data, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  IntegerArray r = truncatedDense(data, ndims, ap, nullptr);
  va_end(ap);
  return r;
}
IntegerArray QINJIntegerTemporaryDense(const double* data, StackData* sd, int ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  IntegerArray r = truncatedDense(data, ndims, ap, sd);
  va_end(ap);
  return r;
}

// The matrix is created with both sides equal to n, which meets identityAssign's need for n * n
// elements.
RealArray RealIdentity(int n) { return identityAssign(n, matrixOf<RealArray>(n, n, nullptr)); }
IntegerArray IntegerIdentity(int n) { return identityAssign(n, matrixOf<IntegerArray>(n, n, nullptr)); }
RealArray QINJRealIdentity(int n, StackData* sd) { return identityAssign(n, matrixOf<RealArray>(n, n, sd)); }
IntegerArray QINJIntegerIdentity(int n, StackData* sd) {
  return identityAssign(n, matrixOf<IntegerArray>(n, n, sd));
}

RealArray RealPromoteScalar(double value, int ndims) { return promoteScalar<RealArray>(value, ndims, nullptr); }
IntegerArray IntegerPromoteScalar(int value, int ndims) {
  return promoteScalar<IntegerArray>(value, ndims, nullptr);
}
StringArray StringPromoteScalar(const char* value, int ndims) {
  return promoteScalar<StringArray>((char*)value, ndims, nullptr);
}
RealArray QINJRealPromoteScalar(double value, int ndims, StackData* sd) {
  return promoteScalar<RealArray>(value, ndims, sd);
}
IntegerArray QINJIntegerPromoteScalar(int value, int ndims, StackData* sd) {
  return promoteScalar<IntegerArray>(value, ndims, sd);
}
StringArray QINJStringPromoteScalar(const char* value, int ndims, StackData* sd) {
  return promoteScalar<StringArray>((char*)value, ndims, sd);
}

// ---- conversions --------------------------------------------------------------

static RealArray convertInteger(IntegerArray a, StackData* sd) {
  int n = count(a);
  // The shape is unchanged, so a's size list is handed on as it is and only the elements get new
  // storage.
  RealArray r = make<RealArray>(a.ndims, a.dims, elemTemp<RealArray>(n, sd));
  for (int i = 0; i < n; ++i) r.data[i] = (double)a.data[i];
  return r;
}
static IntegerArray convertReal(RealArray a, StackData* sd) {
  int n = count(a);
  IntegerArray r = make<IntegerArray>(a.ndims, a.dims, elemTemp<IntegerArray>(n, sd));
  // floor rounds towards minus infinity: 2.7 becomes 2, but -2.7 becomes -3.
  for (int i = 0; i < n; ++i) r.data[i] = narrowToInt(floor(a.data[i]));
  return r;
}
RealArray RealConvertInteger(IntegerArray a) { return convertInteger(a, nullptr); }
RealArray QINJRealConvertInteger(StackData* sd, IntegerArray a) { return convertInteger(a, sd); }
IntegerArray IntegerConvertReal(RealArray a) { return convertReal(a, nullptr); }
IntegerArray QINJIntegerConvertReal(StackData* sd, RealArray a) { return convertReal(a, sd); }

// ---- Boolean operations ------------------------------------------------------------

IntegerArray NOTArrayAssign(IntegerArray r, IntegerArray a) {
  int n = count(a);
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i] == 0 ? 1 : 0;
  return r;
}
IntegerArray NOTArray(IntegerArray a) { return NOTArrayAssign(matchOf<IntegerArray>(a, nullptr), a); }
IntegerArray QINJNOTArray(StackData* sd, IntegerArray a) { return NOTArrayAssign(matchOf<IntegerArray>(a, sd), a); }

IntegerArray ANDArrayAssign(IntegerArray r, IntegerArray a, IntegerArray b) {
  // The loop indexes b with a's count, so the two shapes must agree before it starts. r is not
  // part of this check; callers supply one that is large enough, as ANDArray does by matching a.
  QIN_ARR_REQUIRE(sameSizes(a, b), "IntegerMatchingSizes(a,b)", "and of arrays require arguments of matching size");
  int n = count(a);
  // Inputs are tested against zero instead of being combined bit by bit, since 1 and 2 are both
  // true while their bitwise and is 0.
  for (int i = 0; i < n; ++i) r.data[i] = (a.data[i] != 0 && b.data[i] != 0) ? 1 : 0;
  return r;
}
// Follows the same rules as ANDArrayAssign: a and b must agree in shape, any non-zero input is
// true, and the output is 0 or 1.
IntegerArray ORArrayAssign(IntegerArray r, IntegerArray a, IntegerArray b) {
  QIN_ARR_REQUIRE(sameSizes(a, b), "IntegerMatchingSizes(a,b)", "or of arrays require arguments of matching size");
  int n = count(a);
  for (int i = 0; i < n; ++i) r.data[i] = (a.data[i] != 0 || b.data[i] != 0) ? 1 : 0;
  return r;
}
IntegerArray ANDArray(IntegerArray a, IntegerArray b) {
  return ANDArrayAssign(matchOf<IntegerArray>(a, nullptr), a, b);
}
IntegerArray ORArray(IntegerArray a, IntegerArray b) { return ORArrayAssign(matchOf<IntegerArray>(a, nullptr), a, b); }
IntegerArray QINJANDArray(StackData* sd, IntegerArray a, IntegerArray b) {
  return ANDArrayAssign(matchOf<IntegerArray>(a, sd), a, b);
}
IntegerArray QINJORArray(StackData* sd, IntegerArray a, IntegerArray b) {
  return ORArrayAssign(matchOf<IntegerArray>(a, sd), a, b);
}

// ---- in place --------------------------------------------------------------------

RealArray RealFillAssign(double value, RealArray a) { return fillAssign(value, a); }
IntegerArray IntegerFillAssign(int value, IntegerArray a) { return fillAssign(value, a); }
StringArray StringFillAssign(const char* value, StringArray a) { return fillAssign((char*)value, a); }
// n is both the row stride and the number of diagonal entries, so it must be the side length a was
// created with; another value would put the ones in the wrong places.
RealArray RealIdentityAssign(int n, RealArray a) { return identityAssign(n, a); }
IntegerArray IntegerIdentityAssign(int n, IntegerArray a) { return identityAssign(n, a); }

void RealAssign(RealArray a, RealArray b) { assignChecked(a, b, "RealMatchingSizes(a,b)"); }
void IntegerAssign(IntegerArray a, IntegerArray b) { assignChecked(a, b, "IntegerMatchingSizes(a,b)"); }
void StringAssign(StringArray a, StringArray b) { assignChecked(a, b, "StringMatchingSizes(a,b)"); }

// dst is a bare pointer with no sizes, so nothing is checked and the caller must provide room for
// count(a) doubles.
void CopySlice(double* dst, RealArray a) { copyElems(dst, a.data, count(a)); }

// ---- sizes --------------------------------------------------------------------------

int CommonNrElements(int ndims, const int* dims) { return nrElements(ndims, dims); }
// Counts records, not slots: the last dimension is the record width and is left out. Sizes {3,4}
// give 3.
int RecordNrElements(RecordArray a) { return nrElements(a.ndims - 1, a.dims); }

int RealSize(int i, RealArray a) { return sizeChecked(i, a); }
int IntegerSize(int i, IntegerArray a) { return sizeChecked(i, a); }
int StringSize(int i, StringArray a) { return sizeChecked(i, a); }
int RecordSize(int i, RecordArray a) { return sizeChecked(i, a); }

IntegerArray RecordSizes(RecordArray a) {
  IntegerArray b = sizesOf(a, nullptr);
  QIN_ARR_REQUIRE(b.ndims > 0 && b.dims[0] > 0, "b.ndims>0 && b.dims[0]>0", "Error in record logic");
  // Shortening the vector hides its last entry, the record width, without moving data. For a
  // record array sized {3,4} the vector holds 3 and 4, and its length drops from 2 to 1, leaving
  // 3.
  b.dims[0] -= 1;
  return b;
}

// ---- reductions ------------------------------------------------------------------------

double Realsum(RealArray a) {
  // Starting from 0 makes the sum of an empty array 0.
  double s = 0;
  int n = count(a);
  for (int i = 0; i < n; ++i) s += a.data[i];
  return s;
}
double RealAbssum(RealArray a) {
  double s = 0;
  int n = count(a);
  for (int i = 0; i < n; ++i) {
    // Non-positive values are subtracted, which adds their magnitude. For {3,-2} the sum goes 3,
    // then 5.
    if (a.data[i] > 0)
      s += a.data[i];
    else
      s -= a.data[i];
  }
  return s;
}
double Realmax(RealArray a) {
  // The start is the lowest finite double, so any larger element replaces it, and an empty array
  // returns it unchanged.
  double s = -1.7976931348623157e308;
  int n = count(a);
  for (int i = 0; i < n; ++i)
    if (a.data[i] > s) s = a.data[i];
  return s;
}
double Realmin(RealArray a) {
  // Mirror of Realmax: the start is the largest finite double, which is also the result for an
  // empty array.
  double s = 1.7976931348623157e308;
  int n = count(a);
  for (int i = 0; i < n; ++i)
    if (a.data[i] < s) s = a.data[i];
  return s;
}
double Realproduct(RealArray a) {
  // 1 is the neutral value for a product and so the result for an empty array; starting from 0
  // would make every product 0.
  double s = 1;
  int n = count(a);
  for (int i = 0; i < n; ++i) s *= a.data[i];
  return s;
}
int Integersum(IntegerArray a) {
  int s = 0;
  int n = count(a);
  for (int i = 0; i < n; ++i) s = iadd(s, a.data[i]);
  return s;
}
int IntegerAbssum(IntegerArray a) {
  int s = 0;
  int n = count(a);
  // A negative element is subtracted as it stands and not negated first, because the most negative
  // int has no positive counterpart.
  for (int i = 0; i < n; ++i) s = a.data[i] > 0 ? iadd(s, a.data[i]) : isub(s, a.data[i]);
  return s;
}
int Integermax(IntegerArray a) {
  // The smallest 32-bit int, so no element can lie below the start. It is also what an empty array
  // returns.
  int s = (int)0x80000000u;
  int n = count(a);
  for (int i = 0; i < n; ++i)
    if (a.data[i] > s) s = a.data[i];
  return s;
}
int Integermin(IntegerArray a) {
  // The largest 32-bit int, returned as it is for an empty array.
  int s = 2147483647;
  int n = count(a);
  for (int i = 0; i < n; ++i)
    if (a.data[i] < s) s = a.data[i];
  return s;
}
int Integerproduct(IntegerArray a) {
  int s = 1;
  int n = count(a);
  for (int i = 0; i < n; ++i) s = imul(s, a.data[i]);
  return s;
}

// ---- element access ----------------------------------------------------------------------

int FindIndex(int ndims, const int* dims, va_list ap) { return findIndex(ndims, dims, ap); }

double RealElement(RealArray a, ...) {
  va_list ap;
  va_start(ap, a);
  int k;
  // Vectors take a direct route that applies the same bounds rule as findIndex and gives the same
  // position, j - 1, without the loop. Any other number of dimensions goes through findIndex.
  if (a.ndims == 1) {
    int j = va_arg(ap, int);
    k = j - 1;
    if (!((j >= 1) && (j <= a.dims[0]))) {
      AssertModelicaF(0, "(j >= 1) && (j <= a.dims[0])", "Index out of bounds");
      k = -1;
    }
  } else {
    k = findIndex(a.ndims, a.dims, ap);
  }
  va_end(ap);
  // A negative k marks a failed bounds check, and 0.0 is returned so that data is not read at that
  // position.
  return k < 0 ? 0.0 : a.data[k];
}
int IntegerElement(IntegerArray a, ...) {
  va_list ap;
  va_start(ap, a);
  int k = findIndex(a.ndims, a.dims, ap);
  // Once findIndex has read from ap its value here is indeterminate, so va_end is the only valid
  // use left. The same holds for the other element functions.
  va_end(ap);
  return k < 0 ? 0 : a.data[k];
}
char* StringElement(StringArray a, ...) {
  va_list ap;
  va_start(ap, a);
  int k = findIndex(a.ndims, a.dims, ap);
  va_end(ap);
  // A failed bounds check gives a null pointer, so a caller that continues after the assertion has
  // to allow for null.
  return k < 0 ? 0 : a.data[k];
}
void SetRealElement(double value, RealArray a, ...) {
  va_list ap;
  va_start(ap, a);
  int k = findIndex(a.ndims, a.dims, ap);
  va_end(ap);
  // With a failed bounds check nothing is stored and the array keeps its contents.
  if (k >= 0) a.data[k] = value;
}
void SetIntegerElement(int value, IntegerArray a, ...) {
  va_list ap;
  va_start(ap, a);
  int k = findIndex(a.ndims, a.dims, ap);
  va_end(ap);
  if (k >= 0) a.data[k] = value;
}
void SetStringElement(const char* value, StringArray a, ...) {
  va_list ap;
  va_start(ap, a);
  int k = findIndex(a.ndims, a.dims, ap);
  va_end(ap);
  // Stores the pointer itself, not a copy of the text, so the string must live as long as the
  // array element refers to it.
  if (k >= 0) a.data[k] = (char*)value;
}
// Returns an address, not a value, so the caller can read or write in place. One subscript is
// expected for each dimension of a, including the last, the record width, and k counts in doubles.
// A failed bounds check gives null.
double* RecordElement(RecordArray a, ...) {
  va_list ap;
  va_start(ap, a);
  int k = findIndex(a.ndims, a.dims, ap);
  va_end(ap);
  return k < 0 ? nullptr : a.data + k;
}

// The record width is the last dimension, so it stays in the view as long as k is less than
// a.ndims, and the view can be used as a record array again.
RecordArray RecordLeading(int k, int i, RecordArray a) { return leading(k, i, a); }

// ---- record slices ----------------------------------------------------------------------

RealArray RecordArrayRealSlice(int offset, RecordArray r) { return recordScalarSlice<RealArray>(offset, r); }
IntegerArray RecordArrayIntegerSlice(int offset, RecordArray r) {
  return recordScalarSlice<IntegerArray>(offset, r);
}
StringArray RecordArrayStringSlice(int offset, RecordArray r) {
  return recordScalarSlice<StringArray>(offset, r);
}
RealArray RecordArrayRealArraySlice(int offset, RecordArray r) {
  return recordArraySlice<RealArray>(offset, r, "RealMatchingSizes(elemi,elem)");
}
IntegerArray RecordArrayIntegerArraySlice(int offset, RecordArray r) {
  return recordArraySlice<IntegerArray>(offset, r, "IntegerMatchingSizes(elemi,elem)");
}
StringArray RecordArrayStringArraySlice(int offset, RecordArray r) {
  return recordArraySlice<StringArray>(offset, r, "StringMatchingSizes(elemi,elem)");
}

// ---- diagnostic print ---------------------------------------------------------------------

static void writeDims(int ndims, const int* dims) {
  QuillrunMessageInt("Dims: ", ndims);
  for (int i = 0; i < ndims; ++i) QuillrunMessageInt(" ", dims[i]);
}
void RealWrite(RealArray a) {
  writeDims(a.ndims, a.dims);
  int n = count(a);
  // Elements are printed in storage order as a single column, with the 0-based position k as row
  // and 1 as column. The shape can only be seen from the sizes printed before them.
  for (int k = 0; k < n; ++k) QuillrunMessageMatrixElement("", k, 1, a.data[k]);
}
void IntegerWrite(IntegerArray a) {
  writeDims(a.ndims, a.dims);
  int n = count(a);
  // The cast lets Integer arrays share the output call used for Real values; a 32-bit int is
  // represented exactly in a double.
  for (int k = 0; k < n; ++k) QuillrunMessageMatrixElement("", k, 1, (double)a.data[k]);
}
void StringWrite(StringArray a) {
  writeDims(a.ndims, a.dims);
  int n = count(a);
  for (int k = 0; k < n; ++k) QuillrunMessage(a.data[k]);
}

// ---- memory vectors -------------------------------------------------------------------------

// A 1x1 memory argument is a scalar, not a vector.
double getMemory(const double* memory, int m, int n) {
  // The sizes serve only this check; the value returned comes from the first slot whatever m and n
  // are.
  if (m == 1 && n == 1) QuillrunError("Memory argument to getMemory must be a vector.");
  return memory[0];
}
int putMemoryCond(int condition, double* memory, int m, int n, double value) {
  if (m == 1 && n == 1) QuillrunError("Memory argument to putMemory must be a vector.");
  // A zero condition leaves the memory as it was, but the shape check above runs either way. The
  // return value is 0 in both cases, so it does not tell whether a store took place.
  if (condition) memory[0] = value;
  return 0;
}

}  // extern "C"
