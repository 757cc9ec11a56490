// Array arithmetic: element-wise operations, products, powers, the
// difference measure, vectorized scalar functions and array when.
#include <math.h>

#include "arrays_test.h"

using namespace atest;

namespace {

// Checks array arithmetic by comparing elements, stored row by row, with hand-computed results,
// and by provoking size and domain errors. For an error it is not enough that the statement
// raises: message and failed condition must both appear in the log, so the condition is compared
// as text. The fixture empties the log and drops the marks before each test, which releases the
// temporary arrays made along the way. Some cases use the variants that take a StackData, which
// QINGetFunctionData must fill first.
class Arith : public ArrayTest {};

TEST_F(Arith, ElementWise) {
  RealArray a = rmat(2, 3, {1, 2, 3, 4, 5, 6});
  RealArray b = rmat(2, 3, {6, 5, 4, 3, 2, 1});
  EXPECT_EQ(elems(RealAdd(a, b)), (V{7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(elems(RealSubtract(a, b)), (V{-5, -3, -1, 1, 3, 5}));
  EXPECT_EQ(elems(RealScale(2, a)), (V{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(elems(IntegerMinus(ivec({1, -2}))), (I{-1, 2}));

  RealArray n = RealMinus(rvec({0, 1}));
  // Negating 0 must give -0. Computing 0 - x would give +0 and fail here, although the two compare
  // equal.
  EXPECT_TRUE(signbit(n.data[0]));
  // The divisor comes first. The expected value is spelled as a product with the reciprocal, and
  // the comparison is exact.
  EXPECT_EQ(RealScaleDiv(3, rvec({1})).data[0], 1 * (1.0 / 3));

  // t has six elements like a, but 3 by 2 instead of 2 by 3. The checks must therefore compare the
  // dimensions and not just the element count.
  RealArray t = rmat(3, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_ARRAY_ERROR(RealAdd(a, t), "Add of arrays require arguments of matching size", "RealMatchingSizes(a,b)");
  EXPECT_ARRAY_ERROR(RealAddAssign(t, a, b), "Add of arrays require result of matching size", "RealMatchingSizes(res,a)");
  EXPECT_ARRAY_ERROR(IntegerSubtract(ivec({1}), ivec({1, 2})), "Subtract of arrays require arguments of matching size",
                     "IntegerMatchingSizes(a,b)");
  EXPECT_ARRAY_ERROR(RealScaleAssign(t, 2, a), "Array times scalar require result of matching size",
                     "RealMatchingSizes(res,a)");
  EXPECT_ARRAY_ERROR(RealMinusAssign(t, a), "Negating a matrix require result of matching size",
                     "RealMatchingSizes(res,a)");
  EXPECT_ARRAY_ERROR(RealScaleDiv(0, a), "Division by zero in function RealScaleDiv", "t!=0");
  StackData sd;
  QINGetFunctionData(&sd);
  // This variant words its condition as t != 0 with blanks, unlike the t!=0 above, and the text
  // has to match exactly.
  EXPECT_ARRAY_ERROR(QINJRealScaleDiv(&sd, 0, a), "Division by zero in function RealScaleDiv", "t != 0");
}

TEST_F(Arith, Products) {
  RealArray a = rmat(2, 3, {1, 2, 3, 4, 5, 6});
  RealArray b = rmat(3, 2, {1, 0, 0, 1, 1, 1});
  RealArray p = RealMultiplyMM(a, b);
  EXPECT_EQ(dimsOf(p), (I{2, 2}));
  // The first row 1, 2, 3 times the columns 1, 0, 1 and 0, 1, 1 gives 4 and 5; the second row
  // gives 10 and 11.
  EXPECT_EQ(elems(p), (V{4, 5, 10, 11}));
  EXPECT_EQ(elems(RealMultiplyMV(a, rvec({1, 1, 1}))), (V{6, 15}));
  EXPECT_EQ(elems(RealMultiplyVM(rvec({1, 1}), a)), (V{5, 7, 9}));
  EXPECT_EQ(RealMultiplyVV(rvec({1, 2}), rvec({3, 4})), 11);
  EXPECT_EQ(IntegerMultiplyVV(ivec({1, 2}), ivec({3, 4})), 11);
  EXPECT_EQ(elems(Realouterproduct(rvec({1, 2}), rvec({3, 4, 5}))), (V{3, 4, 5, 6, 8, 10}));
  EXPECT_EQ(elems(IntegerMultiplyMM(imat(1, 2, {1, 2}), imat(2, 1, {3, 4}))), (I{11}));
  EXPECT_EQ(elems(Realcross(rvec({1, 0, 0}), rvec({0, 1, 0}))), (V{0, 0, 1}));
  RealArray x = rvec({1, 2, 3});
  RealcrossAssign(x, x, rvec({4, 5, 6}));  // the result may be an operand
  // Writing straight into x would spoil the later elements: with x[0] already -3, the second would
  // become 3 * 4 + 3 * 6 = 30 instead of 6.
  EXPECT_EQ(elems(x), (V{-3, 6, -3}));

  // The raises calls run while the table is being initialised, so all reports pile up in one log
  // before the loop looks at them. EXPECT_ARRAY_ERROR would not fit here, because it clears the
  // log each time.
  struct Case {
    const char* message;
    const char* condition;
    bool raised;
  };
  RealArray v2 = rvec({1, 2});
  RealArray v3 = rvec({1, 2, 3});
  Case cases[] = {
      {"Matrix multiply requires that inner dimensions of operands match", "a.dims[1]==b.dims[0]",
       raises([&] { RealMultiplyMM(a, a); })},
      {"Matrix multiply requires that first operand is a matrix", "a.ndims==2", raises([&] { RealMultiplyMM(v2, a); })},
      {"Matrix multiply requires that second operand is a matrix", "b.ndims==2", raises([&] { RealMultiplyMM(a, v3); })},
      {"Matrix multiply gives a matrix as result", "res.ndims==2", raises([&] { RealMultiplyMMAssign(v2, a, b); })},
      {"Matrix times vector: requires size(M,2)==size(v,1)", "a.dims[1]==b.dims[0]",
       raises([&] { RealMultiplyMV(a, v2); })},
      {"Matrix times vector requires a matrix as first operand", "a.ndims==2", raises([&] { RealMultiplyMV(v2, v2); })},
      {"Vector times matrix: requires size(v,1)=size(M,1)", "a.dims[0]==b.dims[0]",
       raises([&] { RealMultiplyVM(v3, a); })},
      {"Scalar product requires vectors of matching size", "a.dims[0]==b.dims[0]",
       raises([&] { RealMultiplyVV(v2, v3); })},
      {"Outerproduct require a vector as second argument", "b.ndims==1", raises([&] { Realouterproduct(v2, a); })},
      {"cross requires 3-vector input for first argument", "x.dims[0] == 3", raises([&] { Realcross(v2, v3); })},
      {"cross requires 3-vector input for second argument", "y.dims[0] == 3", raises([&] { Realcross(v3, v2); })},
      {"cross requires vector input", "(x.ndims == 1) && (y.ndims == 1)", raises([&] { Integercross(imat(3, 1, {1, 2, 3}), ivec({1, 2, 3})); })},
  };
  // every case raised, and every report is in the log
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_TRUE(c.raised);
    EXPECT_TRUE(reported(c.message, c.condition));
  }
}

TEST_F(Arith, MatrixPower) {
  RealArray a = rmat(2, 2, {1, 1, 0, 1});
  EXPECT_EQ(elems(RealPow(a, 0)), (V{1, 0, 0, 1}));
  EXPECT_EQ(elems(RealPow(a, 5)), (V{1, 5, 0, 1}));
  RealArray f = rmat(2, 2, {1, 1, 1, 0});
  // Powers of this matrix hold Fibonacci numbers: the tenth has 89, 55 and 34, which makes a wrong
  // or missing factor easy to notice.
  EXPECT_EQ(elems(RealPow(f, 10)), (V{89, 55, 55, 34}));
  EXPECT_EQ(elems(IntegerPow(imat(2, 2, {2, 0, 0, 3}), 3)), (I{8, 0, 0, 27}));

  // the first power is a copy: writing it leaves the argument alone
  RealArray p1 = RealPow(a, 1);
  EXPECT_EQ(elems(p1), elems(a));
  EXPECT_NE(p1.data, a.data);
  p1.data[0] = 7;
  EXPECT_EQ(a.data[0], 1);

  EXPECT_ARRAY_ERROR(RealPow(a, -1), "Matrices can only be raised to positive integer", "n>=0");
  EXPECT_ARRAY_ERROR(RealPow(rvec({1}), 2), "Matrix raised to a positive integer requires a matrix as first operand",
                     "a.ndims==2");
  StackData sd;
  QINGetFunctionData(&sd);
  EXPECT_ARRAY_ERROR(QINJIntegerPow(&sd, imat(1, 2, {1, 1}), 2),
                     "Matrix raised to a positive integer requires a square matrix as first operand",
                     "a.dims[0] == a.dims[1]");
}

TEST_F(Arith, RelativeDifference) {
  EXPECT_EQ(RealAbssumDiff(rvec({1, 2}), rvec({1, 2})), 0);
  EXPECT_EQ(RealAbssumDiff(rvec({0}), rvec({1})), 1);
  // The measure is not symmetric. The same distance of 1 counts as 1 when the first argument is 0
  // but only 0.5 when it is 1, so the order of the arguments matters.
  EXPECT_EQ(RealAbssumDiff(rvec({1}), rvec({0})), 0.5);
  EXPECT_ARRAY_ERROR(RealAbssumDiff(rvec({1}), rvec({1, 2})), "Diff", "max_elem==RealNrElements(b)");
}

TEST_F(Arith, VectorizedFunctions) {
  StackData sd;
  QINGetFunctionData(&sd);
  *sd.mcallFlag = 3;
  // The name stack and the flag are reached through pointers, so they outlive sd. Normal calls
  // must leave both as they found them, here top and 3. The test resets them at its end, after the
  // calls that raise.
  CallNameNode* top = *sd.mcallNameTop;
  EXPECT_EQ(elems(divScalar_For_1_0_1(&sd, rvec({1, 6}), rvec({2, 3}))), (V{0.5, 2}));
  EXPECT_EQ(elems(multScalar_For_1_0_1(&sd, rvec({1, 6}), rvec({2, 3}))), (V{2, 18}));
  EXPECT_EQ(elems(powScalar_For_1_0(&sd, rvec({2, 3}), 2)), (V{4, 9}));
  EXPECT_EQ(*sd.mcallNameTop, top);
  EXPECT_EQ(*sd.mcallFlag, 3);

  // a zero divisor is a model error like every other division
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { divScalar_For_1_0_1(&sd, rvec({1, 2}), rvec({1, 0})); }));
  // The first pair, 1 / 1, is fine; the report shows the values of the second pair, 2 and 0, where
  // the loop stopped.
  EXPECT_TRUE(qtest::sinkHas("Model error - division by zero: (x_0x1.data[i_]) / (x_0x2.data[i_]) = (2) / (0)"))
      << qtest::sinkText();
  EXPECT_TRUE(qtest::sinkHas("Vectorized divScalar"));
  qtest::clearSink();
  // A negative base with exponent 0.5 has no real result. The log was cleared just before, so the
  // text found must come from this call.
  EXPECT_TRUE(raises([&] { powScalar_For_1_0(&sd, rvec({-8}), 0.5); }));
  EXPECT_TRUE(qtest::sinkHas("Vectorized powScalar"));
  qtest::clearSink();
  // Vectors of length 2 and 1 do not match, and the function must raise rather than read past the
  // shorter one.
  EXPECT_TRUE(raises([&] { multScalar_For_1_0_1(&sd, rvec({1, 2}), rvec({1})); }));
  *sd.mcallNameTop = nullptr;
  *sd.mcallFlag = 0;
}

TEST_F(Arith, VectorWhen) {
  IntegerArray marks = ivec({1, 1});
  int result = 0;
  // Both conditions are armed, marks being 1, and the second is true: the call fires, sets result
  // and clears that mark. The same array is passed as old and new marks, so it is updated in
  // place.
  EXPECT_EQ(VectorWhenHandle(1, &result, ivec({0, 1}), marks, marks), 1);
  EXPECT_EQ(elems(marks), (I{1, 0}));
  EXPECT_EQ(result, 1);

  marks = ivec({0, 1});
  result = 0;
  // With 0 as first argument nothing fires and the mark of the true condition stays 1. The false
  // condition still arms its own mark again, from 0 to 1.
  EXPECT_EQ(VectorWhenHandle(0, &result, ivec({0, 1}), marks, marks), 0);
  EXPECT_EQ(elems(marks), (I{1, 1}));
  EXPECT_EQ(result, 0);
  EXPECT_ARRAY_ERROR(VectorWhenHandle(1, &result, ivec({0}), marks, marks), "Internal error in array when.",
                     "IntegerMatchingSizes(cond,eval)");
}

}  // namespace
