// Array arithmetic: element-wise sum, difference, scaling and negation,
// matrix and vector products, matrix powers, a relative difference
// measure, element-wise forms of scalar functions and the vector
// when-condition.
#include <math.h>

#include "matrixop_impl.h"

using namespace qinarr;

namespace {

// Element arithmetic: doubles as they are, ints wrapping in 32 bits.
inline double add(double a, double b) { return a + b; }
// Each operation has a double and an int overload, so a template can write add(s, mul(u, v)) once
// and the element type picks the arithmetic.
inline int add(int a, int b) { return iadd(a, b); }
inline double sub(double a, double b) { return a - b; }
inline int sub(int a, int b) { return isub(a, b); }
inline double mul(double a, double b) { return a * b; }
inline int mul(int a, int b) { return imul(a, b); }
inline double neg(double a) { return -a; }
inline int neg(int a) { return ineg(a); }

// Text of the size condition quoted when two operands differ. The first character of the matching
// name in Traits selects the wording, so one template serves both array types.
template <class A>
const char* matchAB() {
  return Traits<A>::matching[0] == 'R' ? "RealMatchingSizes(a,b)" : "IntegerMatchingSizes(a,b)";
}
template <class A>
const char* matchResA() {
  return Traits<A>::matching[0] == 'R' ? "RealMatchingSizes(res,a)" : "IntegerMatchingSizes(res,a)";
}

// res(i) = op(a(i), b(i)) after the size checks, with the operation's texts.
template <class A, class Op>
A zipAssign(A res, A a, A b, Op op, const char* operandsText, const char* resultText) {
  QIN_ARR_REQUIRE(sameSizes(a, b), matchAB<A>(), operandsText);
  QIN_ARR_REQUIRE(sameSizes(res, a), matchResA<A>(), resultText);
  int n = count(a);
  for (int i = 0; i < n; ++i) res.data[i] = op(a.data[i], b.data[i]);
  return res;
}

// res(i) = op(a(i)) after the size check, with the operation's text.
template <class A, class Op>
A mapAssign(A res, A a, Op op, const char* resultText) {
  QIN_ARR_REQUIRE(sameSizes(res, a), matchResA<A>(), resultText);
  int n = count(a);
  for (int i = 0; i < n; ++i) res.data[i] = op(a.data[i]);
  return res;
}

template <class A>
A addAssign(A res, A a, A b) {
  return zipAssign(
      res, a, b, [](Elem<A> u, Elem<A> v) { return add(u, v); }, "Add of arrays require arguments of matching size",
      "Add of arrays require result of matching size");
}

template <class A>
A subtractAssign(A res, A a, A b) {
  return zipAssign(
      res, a, b, [](Elem<A> u, Elem<A> v) { return sub(u, v); },
      "Subtract of arrays require arguments of matching size", "Subtract of arrays require result of matching size");
}

// The lambda captures x by value, which leaves mapAssign with a plain one-argument operation. The
// factor stays on the left, as in mul(x, v).
template <class A>
A scaleAssign(A res, Elem<A> x, A a) {
  return mapAssign(
      res, a, [x](Elem<A> v) { return mul(x, v); }, "Array times scalar require result of matching size");
}

template <class A>
A minusAssign(A res, A a) {
  return mapAssign(
      res, a, [](Elem<A> v) { return neg(v); }, "Negating a matrix require result of matching size");
}

// Elements are stored row by row: element (i,p) of a is at i * k + p and element (p,j) of b is at
// p * n + j. With a of 2x3 and b of 3x2, res.data[2], which is (1,0), becomes a[3]*b[0] +
// a[4]*b[2] + a[5]*b[4]. The result must not share storage with either operand, because elements
// are written while later sums still read both.
template <class A>
A multiplyMMAssign(A res, A a, A b) {
  QIN_ARR_REQUIRE(res.ndims == 2, "res.ndims==2", "Matrix multiply gives a matrix as result");
  QIN_ARR_REQUIRE(a.ndims == 2, "a.ndims==2", "Matrix multiply requires that first operand is a matrix");
  QIN_ARR_REQUIRE(b.ndims == 2, "b.ndims==2", "Matrix multiply requires that second operand is a matrix");
  QIN_ARR_REQUIRE(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
                  "Matrix multiply requires that first dimension of result and first argument match");
  QIN_ARR_REQUIRE(res.dims[1] == b.dims[1], "res.dims[1]==b.dims[1]",
                  "Matrix multiply requires that second dimension of result and second argument match");
  QIN_ARR_REQUIRE(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
                  "Matrix multiply requires that inner dimensions of operands match");
  // The checks above tie the three shapes together, so m, k and n bound every index below. If k is
  // 0 the inner loop does not run and the result is filled with zeros.
  int m = a.dims[0], k = a.dims[1], n = b.dims[1];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      Elem<A> s = 0;
      for (int p = 0; p < k; ++p) s = add(s, mul(a.data[i * k + p], b.data[p * n + j]));
      res.data[i * n + j] = s;
    }
  return res;
}

// Each result element is the product of one row of a with the whole vector b. As b is read again
// for every row, res must be separate storage from b, and also from a.
template <class A>
A multiplyMVAssign(A res, A a, A b) {
  QIN_ARR_REQUIRE(a.ndims == 2, "a.ndims==2", "Matrix times vector requires a matrix as first operand");
  QIN_ARR_REQUIRE(b.ndims == 1, "b.ndims==1", "Matrix times vector requires a vector as second operand");
  QIN_ARR_REQUIRE(res.ndims == 1, "res.ndims==1", "Matrix times vector gives a vector result");
  QIN_ARR_REQUIRE(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
                  "Matrix times vector: requires size(M*v,1)=size(M,1)");
  QIN_ARR_REQUIRE(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
                  "Matrix times vector: requires size(M,2)==size(v,1)");
  int m = a.dims[0], n = a.dims[1];
  for (int i = 0; i < m; ++i) {
    Elem<A> s = 0;
    // The row length n is the stride: for a 2x3 matrix, row 1 starts at a.data[3].
    for (int j = 0; j < n; ++j) s = add(s, mul(a.data[i * n + j], b.data[j]));
    res.data[i] = s;
  }
  return res;
}

// Mirror of multiplyMVAssign: result element j combines the vector with column j of the matrix.
// The vector is read again for every column, so res must not overlap it or the matrix.
template <class A>
A multiplyVMAssign(A res, A a, A b) {
  QIN_ARR_REQUIRE(a.ndims == 1, "a.ndims==1", "Vector times matrix requires a vector as first operand");
  QIN_ARR_REQUIRE(b.ndims == 2, "b.ndims==2", "Vector times matrix requires a matrix as second operand");
  QIN_ARR_REQUIRE(res.ndims == 1, "res.ndims==1", "Vector times matrix gives a vector result");
  QIN_ARR_REQUIRE(res.dims[0] == b.dims[1], "res.dims[0]==b.dims[1]",
                  "Vector times matrix: requires size(v*M,1)=size(M,2)");
  QIN_ARR_REQUIRE(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
                  "Vector times matrix: requires size(v,1)=size(M,1)");
  int m = b.dims[0], n = b.dims[1];
  for (int j = 0; j < n; ++j) {
    Elem<A> s = 0;
    // Going down a column steps by n through the row-wise storage; in a 2x3 matrix column 1 is
    // b.data[1] and b.data[4].
    for (int i = 0; i < m; ++i) s = add(s, mul(a.data[i], b.data[i * n + j]));
    res.data[j] = s;
  }
  return res;
}

// Yields a scalar, so there is no result array to check or allocate. Two vectors of length 0 give
// 0.
template <class A>
Elem<A> multiplyVV(A a, A b) {
  QIN_ARR_REQUIRE(a.ndims == 1, "a.ndims==1", "Scalar product requires vector as first operand");
  QIN_ARR_REQUIRE(b.ndims == 1, "b.ndims==1", "Scalar product requires vector as second operand");
  QIN_ARR_REQUIRE(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]", "Scalar product requires vectors of matching size");
  Elem<A> s = 0;
  for (int i = 0; i < a.dims[0]; ++i) s = add(s, mul(a.data[i], b.data[i]));
  return s;
}

// Element (i,j) is a(i) * b(j), so the lengths may differ: 2 and 3 elements give a 2x3 matrix.
// Whether sd is null only changes the spacing of the quoted condition and is passed on to the
// allocation; the computation is the same.
template <class A>
A outerproduct(A a, A b, StackData* sd) {
  QIN_ARR_REQUIRE(a.ndims == 1, sd ? "a.ndims == 1" : "a.ndims==1", "Outerproduct require a vector as first argument");
  QIN_ARR_REQUIRE(b.ndims == 1, sd ? "b.ndims == 1" : "b.ndims==1", "Outerproduct require a vector as second argument");
  int m = a.dims[0], n = b.dims[0];
  A res = matrixOf<A>(m, n, sd);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) res.data[i * n + j] = mul(a.data[i], b.data[j]);
  return res;
}

// The result is checked by element count and not by rank, unlike the two inputs, which must be
// vectors of length 3. For x = (1,0,0) and y = (0,1,0) the differences are c0 = 0, c1 = 0 and c2 =
// 1*1 - 0*0 = 1.
template <class A>
A crossAssign(A res, A x, A y) {
  QIN_ARR_REQUIRE((x.ndims == 1) && (y.ndims == 1), "(x.ndims == 1) && (y.ndims == 1)", "cross requires vector input");
  QIN_ARR_REQUIRE(x.dims[0] == 3, "x.dims[0] == 3", "cross requires 3-vector input for first argument");
  QIN_ARR_REQUIRE(y.dims[0] == 3, "y.dims[0] == 3", "cross requires 3-vector input for second argument");
  QIN_ARR_REQUIRE(count(res) == 3, "NrElements(res) == 3", "cross requires 3-vector result");
  const Elem<A>* u = x.data;
  const Elem<A>* v = y.data;
  // computed before the result is written: res may be x or y
  Elem<A> c0 = sub(mul(u[1], v[2]), mul(u[2], v[1]));
  Elem<A> c1 = sub(mul(u[2], v[0]), mul(u[0], v[2]));
  Elem<A> c2 = sub(mul(u[0], v[1]), mul(u[1], v[0]));
  res.data[0] = c0;
  res.data[1] = c1;
  res.data[2] = c2;
  return res;
}

// Shapes of the plain and QINJ results; never read a size that is absent
// (the Assign form then reports the operand).
inline int dimOr0(int ndims, const int* dims, int i) { return i < ndims ? dims[i] : 0; }

// a^n by squaring; for n = 1 the argument itself is returned (internal use).
template <class A>
A powRec(A a, int n, StackData* sd) {
  // Ends the recursion without allocating. The returned array shares its elements with a, which is
  // harmless inside powRec because p is only read; matrixPow handles n = 1 itself so that callers
  // do not receive this alias.
  if (n == 1) return a;
  // Reached only when the caller asks for power 0: from n >= 2 the recursion goes to n - 1 for odd
  // n or n / 2 for even n, and neither drops below 1. The result is the identity matrix, whose
  // diagonal elements sit at i * m + i.
  if (n == 0) {
    A r = matrixOf<A>(a.dims[0], a.dims[0], sd);
    int m = a.dims[0];
    for (int i = 0; i < m * m; ++i) r.data[i] = 0;
    for (int i = 0; i < m; ++i) r.data[i * m + i] = 1;
    return r;
  }
  // An odd n is reduced by one and multiplied by a, an even n is halved and squared. For n = 5 the
  // chain is 5, 4, 2, 1, so a^5 takes three multiplications: a*a, a^2*a^2 and a^4*a. A negative n
  // would never reach an end case, which is why matrixPow rejects it first.
  A p = powRec(a, (n & 1) ? n - 1 : n / 2, sd);
  // A new matrix at each level, since multiplyMMAssign cannot write into an operand it is still
  // reading.
  A r = matrixOf<A>(a.dims[0], a.dims[0], sd);
  return multiplyMMAssign(r, p, (n & 1) ? a : p);
}

// Checks the arguments once before the recursion, which relies on n >= 0 and on a square matrix:
// powRec sizes all its matrices from dims[0] alone. The flag q only selects the spacing of the
// quoted conditions.
template <class A>
A matrixPow(A a, int n, StackData* sd) {
  const bool q = sd != nullptr;
  QIN_ARR_REQUIRE(n >= 0, q ? "n >= 0" : "n>=0", "Matrices can only be raised to positive integer");
  QIN_ARR_REQUIRE(a.ndims == 2, q ? "a.ndims == 2" : "a.ndims==2",
                  "Matrix raised to a positive integer requires a matrix as first operand");
  QIN_ARR_REQUIRE(a.dims[0] == a.dims[1], q ? "a.dims[0] == a.dims[1]" : "a.dims[0]==a.dims[1]",
                  "Matrix raised to a positive integer requires a square matrix as first operand");
  if (n == 1) {
    // a copy: a later write into the result must not change the argument
    A r = matchOf<A>(a, sd);
    copyElems(r.data, a.data, count(a));
    return r;
  }
  return powRec(a, n, sd);
}

// Protocol of a compiled vectorized function: name on the function-name
// stack, callFlag saved and restored.
struct VectorizedFrame {
  StackData* sd;
  CallNameNode node;
  int savedFlag;
  CallNameNode* savedTop;
};

// Saves the flag and the old top before pushing. The new node points to the old top, so the
// enclosing names remain reachable below this one.
inline void enterVectorized(VectorizedFrame& f, StackData* sd, const char* name) {
  f.sd = sd;
  f.savedFlag = *sd->mcallFlag;
  f.savedTop = *sd->mcallNameTop;
  f.node.text = name;
  f.node.next = f.savedTop;
  *sd->mcallNameTop = &f.node;
}

// Restores the saved top instead of popping one node, so the stack is back at its state on entry.
// This must happen before the frame goes out of scope, or the top would point to a dead node.
inline void leaveVectorized(VectorizedFrame& f) {
  *f.sd->mcallNameTop = f.savedTop;
  *f.sd->mcallFlag = f.savedFlag;
}

// The length comes from the first dimension of x. The second argument may hold more elements, and
// the surplus is ignored: 3 in x and 5 in y give 3.
inline int vectorizedLength(RealArray x, RealArray y) {
  int n = RealSize(1, x);
  QIN_ARR_REQUIRE(count(y) >= n, "RealNrElements(x_0x2)>=size(x_0x1,1)",
                  "Vectorized call requires arguments of matching size");
  return n;
}

// A compiled vectorized function under name: the length from length() once
// the frame is entered, then res(i) = elem(i).
template <class Length, class Element>
RealArray vectorized(StackData* sd, const char* name, Length length, Element elem) {
  VectorizedFrame f;
  enterVectorized(f, sd, name);
  int n = length();
  RealArray res = vectorOf<RealArray>(n, sd);
  for (int i = 0; i < n; ++i) res.data[i] = elem(i);
  leaveVectorized(f);
  return res;
}

}  // namespace

extern "C" {

// Generates the exported functions for one element type, mostly in three forms: Assign writes into
// the caller's array, the plain form allocates with a null sd, and the QINJ form allocates with
// the given sd. The allocating forms build a result of the expected shape and pass it to the
// Assign template, so the operand checks exist once. A 2x3 by 3x4 product, for example, gets a 2x4
// result.
#define QIN_ARITH(T)                                                                                   \
  T##Array T##AddAssign(T##Array res, T##Array a, T##Array b) { return addAssign(res, a, b); }         \
  T##Array T##Add(T##Array a, T##Array b) { return addAssign(matchOf<T##Array>(a, nullptr), a, b); }   \
  T##Array QINJ##T##Add(StackData* sd, T##Array a, T##Array b) {                                       \
    return addAssign(matchOf<T##Array>(a, sd), a, b);                                                  \
  }                                                                                                    \
  T##Array T##SubtractAssign(T##Array res, T##Array a, T##Array b) { return subtractAssign(res, a, b); } \
  T##Array T##Subtract(T##Array a, T##Array b) {                                                       \
    return subtractAssign(matchOf<T##Array>(a, nullptr), a, b);                                        \
  }                                                                                                    \
  T##Array QINJ##T##Subtract(StackData* sd, T##Array a, T##Array b) {                                  \
    return subtractAssign(matchOf<T##Array>(a, sd), a, b);                                             \
  }                                                                                                    \
  T##Array T##ScaleAssign(T##Array res, Elem<T##Array> x, T##Array a) { return scaleAssign(res, x, a); } \
  T##Array T##Scale(Elem<T##Array> x, T##Array a) { return scaleAssign(matchOf<T##Array>(a, nullptr), x, a); } \
  T##Array QINJ##T##Scale(StackData* sd, Elem<T##Array> x, T##Array a) {                               \
    return scaleAssign(matchOf<T##Array>(a, sd), x, a);                                                \
  }                                                                                                    \
  T##Array T##MinusAssign(T##Array res, T##Array a) { return minusAssign(res, a); }                    \
  T##Array T##Minus(T##Array a) { return minusAssign(matchOf<T##Array>(a, nullptr), a); }              \
  T##Array QINJ##T##Minus(StackData* sd, T##Array a) { return minusAssign(matchOf<T##Array>(a, sd), a); } \
  T##Array T##MultiplyMMAssign(T##Array res, T##Array a, T##Array b) { return multiplyMMAssign(res, a, b); } \
  T##Array T##MultiplyMM(T##Array a, T##Array b) {                                                     \
    return multiplyMMAssign(                                                                           \
        matrixOf<T##Array>(dimOr0(a.ndims, a.dims, 0), dimOr0(b.ndims, b.dims, 1), nullptr), a, b);    \
  }                                                                                                    \
  T##Array QINJ##T##MultiplyMM(StackData* sd, T##Array a, T##Array b) {                                \
    return multiplyMMAssign(matrixOf<T##Array>(dimOr0(a.ndims, a.dims, 0), dimOr0(b.ndims, b.dims, 1), sd), \
                            a, b);                                                                     \
  }                                                                                                    \
  T##Array T##MultiplyMVAssign(T##Array res, T##Array a, T##Array b) { return multiplyMVAssign(res, a, b); } \
  T##Array T##MultiplyMV(T##Array a, T##Array b) {                                                     \
    return multiplyMVAssign(vectorOf<T##Array>(dimOr0(a.ndims, a.dims, 0), nullptr), a, b);            \
  }                                                                                                    \
  T##Array QINJ##T##MultiplyMV(StackData* sd, T##Array a, T##Array b) {                                \
    return multiplyMVAssign(vectorOf<T##Array>(dimOr0(a.ndims, a.dims, 0), sd), a, b);                 \
  }                                                                                                    \
  T##Array T##MultiplyVMAssign(T##Array res, T##Array a, T##Array b) { return multiplyVMAssign(res, a, b); } \
  T##Array T##MultiplyVM(T##Array a, T##Array b) {                                                     \
    return multiplyVMAssign(vectorOf<T##Array>(dimOr0(b.ndims, b.dims, 1), nullptr), a, b);            \
  }                                                                                                    \
  T##Array QINJ##T##MultiplyVM(StackData* sd, T##Array a, T##Array b) {                                \
    return multiplyVMAssign(vectorOf<T##Array>(dimOr0(b.ndims, b.dims, 1), sd), a, b);                 \
  }                                                                                                    \
  Elem<T##Array> T##MultiplyVV(T##Array a, T##Array b) { return multiplyVV(a, b); }                    \
  T##Array T##outerproduct(T##Array a, T##Array b) { return outerproduct(a, b, nullptr); }             \
  T##Array QINJ##T##outerproduct(StackData* sd, T##Array a, T##Array b) { return outerproduct(a, b, sd); } \
  T##Array T##crossAssign(T##Array res, T##Array x, T##Array y) { return crossAssign(res, x, y); }     \
  T##Array T##cross(T##Array x, T##Array y) { return crossAssign(vectorOf<T##Array>(3, nullptr), x, y); } \
  T##Array QINJ##T##cross(StackData* sd, T##Array x, T##Array y) {                                     \
    return crossAssign(vectorOf<T##Array>(3, sd), x, y);                                               \
  }                                                                                                    \
  T##Array T##Pow(T##Array a, int n) { return matrixPow(a, n, nullptr); }                              \
  T##Array QINJ##T##Pow(StackData* sd, T##Array a, int n) { return matrixPow(a, n, sd); }

QIN_ARITH(Real)
QIN_ARITH(Integer)
#undef QIN_ARITH

static RealArray scaleDiv(double t, RealArray a, StackData* sd) {
  QIN_ARR_REQUIRE(t != 0, sd ? "t != 0" : "t!=0", "Division by zero in function RealScaleDiv");
  return scaleAssign(matchOf<RealArray>(a, sd), 1 / t, a);
}
RealArray RealScaleDiv(double t, RealArray a) { return scaleDiv(t, a, nullptr); }
RealArray QINJRealScaleDiv(StackData* sd, double t, RealArray a) { return scaleDiv(t, a, sd); }

// Sums |a - b| / (|a| + 1) over the elements. The added 1 keeps the divisor away from zero, and
// makes the measure absolute for small a and relative for large a. It is not symmetric: a = 0, b =
// 3 contributes 3, while a = 3, b = 0 contributes 0.75. Only the element counts have to agree, not
// the shapes; empty arrays give 0.
double RealAbssumDiff(RealArray a, RealArray b) {
  int max_elem = count(a);
  QIN_ARR_REQUIRE(max_elem == count(b), "max_elem==RealNrElements(b)", "Diff");
  double s = 0;
  for (int i = 0; i < max_elem; ++i) s += fabs((a.data[i] - b.data[i]) / (fabs(a.data[i]) + 1));
  return s;
}

RealArray divScalar_For_1_0_1(StackData* sd, RealArray x, RealArray y) {
  return vectorized(
      sd, "Vectorized divScalar", [&] { return vectorizedLength(x, y); },
      [&](int i) {
        // A zero divisor is handled per element: diverr receives the texts and values of both
        // operands, and whatever it returns becomes the element.
        return y.data[i] != 0 ? x.data[i] / y.data[i]
                              : diverr("x_0x1.data[i_]", "x_0x2.data[i_]", x.data[i], y.data[i]);
      });
}

RealArray multScalar_For_1_0_1(StackData* sd, RealArray x, RealArray y) {
  return vectorized(
      sd, "Vectorized multScalar", [&] { return vectorizedLength(x, y); },
      [&](int i) { return x.data[i] * y.data[i]; });
}

// The exponent is one scalar shared by all elements, so the length depends on x alone and no size
// comparison is needed.
RealArray powScalar_For_1_0(StackData* sd, RealArray x, double e) {
  return vectorized(
      sd, "Vectorized powScalar", [&] { return RealSize(1, x); },
      [&](int i) { return powGuarded("x_0x1.data[i_]", "x_0x2", x.data[i], e); });
}

// Handles the elements of a vector condition independently, with evalRead telling which may fire
// and evalWrite receiving the new state. For flag = 1, cond = (1,0,1) and evalRead = (1,1,0),
// element 0 fires and gets 0, element 1 gets 1, and element 2 is left as it was; the function
// returns 1.
int VectorWhenHandle(int flag, int* result, IntegerArray cond, IntegerArray evalRead, IntegerArray evalWrite) {
  QIN_ARR_REQUIRE(sameSizes(cond, evalRead), "IntegerMatchingSizes(cond,eval)", "Internal error in array when.");
  QIN_ARR_REQUIRE(sameSizes(cond, evalWrite), "IntegerMatchingSizes(cond,evalNew)", "Internal error in array when.");
  int fired = 0;
  int n = count(cond);
  for (int i = 0; i < n; ++i) {
    // A false condition re-arms its element whatever flag is, so it can fire the next time the
    // condition is true.
    if (cond.data[i] == 0) {
      // A true condition fires only if flag is set and the element was armed; otherwise evalWrite
      // keeps its old value. Clearing it on firing stops a condition that stays true from firing
      // again.
      evalWrite.data[i] = 1;
    } else if (flag && evalRead.data[i]) {
      *result = 1;
      evalWrite.data[i] = 0;
      fired = 1;
    }
  }
  // Tells whether this call fired at least one element. In contrast, *result is only ever set to 1
  // here and never cleared, so the caller has to initialise it, and several calls can share it.
  return fired;
}

}  // extern "C"
