// Construction and conversion built-ins.
#include "arrays_test.h"

using namespace atest;

namespace {

// Checks the built-ins that make arrays out of other arrays, change their shape or generate them
// from bounds. Most cases compare sizes and row-by-row elements with values worked out by hand,
// and the shape changes also compare data pointers, because they must not copy. Real and Integer
// versions are mixed on purpose across the cases, and a few errors go through the QINJ variants,
// whose condition texts are spaced differently.
class Construct : public ArrayTest {};

TEST_F(Construct, ArrayOfArraysAndCat) {
  // The count comes first, and the new dimension is put in front: three vectors of two elements
  // give 3 x 2.
  RealArray m = RealArrayArray(3, rvec({1, 2}), rvec({3, 4}), rvec({5, 6}));
  EXPECT_EQ(dimsOf(m), (I{3, 2}));
  EXPECT_EQ(elems(m), (V{1, 2, 3, 4, 5, 6}));
  EXPECT_ARRAY_ERROR(RealArrayArray(2, rvec({1, 2}), rvec({1, 2, 3})), "Arrays in array must be of equal sizes",
                     "RealMatchingSizes(first,next)");
  StackData sd;
  QINGetFunctionData(&sd);
  // Both arguments hold one element, but a vector and a 1 x 1 matrix differ in their number of
  // dimensions and so do not match.
  EXPECT_ARRAY_ERROR(QINJIntegerArrayArray(&sd, 2, ivec({1}), imat(1, 1, {1})),
                     "Arrays in array must be of equal sizes", "IntegerMatchingSizes(first, next)");

  RealArray a = rmat(2, 3, {1, 2, 3, 4, 5, 6});
  RealArray b = rmat(2, 1, {7, 8});
  // The arguments are the dimension to join along, counted from one, and the number of arrays.
  // Joining along columns interleaves the data: 1, 2, 3 is followed by 7, then 4, 5, 6 by 8.
  RealArray c = RealCat(2, 2, a, b);
  EXPECT_EQ(dimsOf(c), (I{2, 4}));
  EXPECT_EQ(elems(c), (V{1, 2, 3, 7, 4, 5, 6, 8}));
  RealArray r = RealCat(1, 3, b, b, rmat(1, 1, {9}));
  EXPECT_EQ(elems(r), (V{7, 8, 7, 8, 9}));
  // Only the joined dimension may differ. Along rows the column counts have to agree, and here
  // they are 3 and 1.
  EXPECT_ARRAY_ERROR(RealCat(1, 2, a, b), "Sizes must match for cat", "first.dims[j]==a.dims[j]");
  EXPECT_ARRAY_ERROR(QINJRealCat(&sd, 1, 2, a, rvec({1})), "Number of dimensions must match for cat",
                     "a.ndims == first.ndims");
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { RealCat(3, 2, a, b); }));  // no third dimension

  StringArray s = StringCat(1, 2, StringScalarArray(1, (char*)"a"), StringScalarArray(2, (char*)"b", (char*)"c"));
  EXPECT_EQ(strs(s), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Construct, ShapeChangesShareTheElements) {
  RealArray v = rvec({1, 2, 3});
  RealArray p = RealPromote(v, 3);
  EXPECT_EQ(dimsOf(p), (I{3, 1, 1}));
  // Since the data pointer is the same, writing through p also changes v.
  EXPECT_EQ(p.data, v.data);
  EXPECT_ARRAY_ERROR(RealPromote(v, 0), "Promote cannot decrease number of dimensions", "n>=a.ndims");

  RealArray a = RealTemporary(3, 1, 3, 1);
  RealArray vv = Realvector(a);
  // Realvector keeps the single size that is not 1, so 1 x 3 x 1 becomes 3; when all sizes are 1
  // the result has one element.
  EXPECT_EQ(dimsOf(vv), (I{3}));
  EXPECT_EQ(vv.data, a.data);
  EXPECT_EQ(dimsOf(Realvector(RealTemporary(2, 1, 1))), (I{1}));
  EXPECT_ARRAY_ERROR(Realvector(RealTemporaryMatrix(2, 3)), "vector requires exactly one vector non-unit dimension",
                     "!found_non_one");

  EXPECT_EQ(dimsOf(Realmatrix(v)), (I{3, 1}));
  EXPECT_EQ(dimsOf(Integermatrix(IntegerTemporary(3, 2, 2, 1))), (I{2, 2}));
  EXPECT_EQ(dimsOf(Realmatrix(RealPromoteScalar(4, 0))), (I{1, 1}));
  // Only the first two sizes are kept, so 2 x 2 x 2 would leave 4 of 8 elements; comparing the two
  // counts catches it.
  EXPECT_ARRAY_ERROR(Realmatrix(RealTemporary(3, 2, 2, 2)), "matrix requires size(x,i)=1 for i>2",
                     "RealNrElements(a)==RealNrElements(res)");

  EXPECT_EQ(Realscalar(RealPromoteScalar(2.5, 2)), 2.5);
  EXPECT_EQ(Integerscalar(ivec({5})), 5);
  EXPECT_ARRAY_ERROR(Realscalar(v), "scalar requires exactly one element", "RealNrElements(a)==1");
}

TEST_F(Construct, TransposeSymmetricDiagonalSkew) {
  IntegerArray a = IntegerTemporary(3, 2, 3, 2);
  for (int i = 0; i < 12; ++i) a.data[i] = i;
  // Only the first two dimensions change places; the third stays where it is, so pairs of elements
  // move together.
  IntegerArray t = Integertranspose(a);
  EXPECT_EQ(dimsOf(t), (I{3, 2, 2}));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 2; ++l) ASSERT_EQ(t.data[(i * 2 + j) * 2 + l], a.data[(j * 3 + i) * 2 + l]);
  EXPECT_ARRAY_ERROR(Realtranspose(rvec({1})), "transpose requires ndims>=2", "a.ndims>=2");

  RealArray m = rmat(2, 2, {1, 2, 3, 4});
  // The upper triangle is the source: the 3 below the diagonal is replaced by the 2 above it.
  EXPECT_EQ(elems(Realsymmetric(m)), (V{1, 2, 2, 4}));
  RealsymmetricAssign(m, m);  // in place
  EXPECT_EQ(elems(m), (V{1, 2, 2, 4}));
  EXPECT_ARRAY_ERROR(Realsymmetric(rvec({1})), "symmetric requires ndims==2", "a.ndims == 2");
  EXPECT_ARRAY_ERROR(Integersymmetric(imat(2, 3, {0, 0, 0, 0, 0, 0})), "symmetric requires square matrix",
                     "a.dims[0]==a.dims[1]");
  EXPECT_ARRAY_ERROR(RealsymmetricAssign(RealTemporaryMatrix(3, 3), m), "symmetric requires square matrix",
                     "res.ndims==2 && res.dims[0]==n && res.dims[1]==n");

  EXPECT_EQ(elems(Realdiagonal(rvec({1, 2}))), (V{1, 0, 0, 2}));
  EXPECT_ARRAY_ERROR(Integerdiagonal(imat(1, 1, {1})), "diagonal requires vector input", "a.ndims==1");

  // The result times a vector y is the cross product of x and y; its first row 0, -3, 2 gives 2 *
  // y3 - 3 * y2.
  EXPECT_EQ(elems(Realskew(rvec({1, 2, 3}))), (V{0, -3, 2, 3, 0, -1, -2, 1, 0}));
  EXPECT_ARRAY_ERROR(Realskew(rvec({1, 2})), "skew requires 3-vector input", "x.dims[0] == 3");
  // A 3 x 1 matrix has three elements too, but only a true vector is accepted.
  EXPECT_ARRAY_ERROR(Integerskew(imat(3, 1, {1, 2, 3})), "skew requires vector input", "x.ndims == 1");
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { RealskewAssign(RealTemporaryMatrix(2, 2), rvec({1, 2, 3})); }));
}

TEST_F(Construct, Ranges) {
  RealArray r = RealRange(0, 0.3, 0.1);
  // In doubles 0.3 / 0.1 is slightly below 3, so plain truncation would lose the last element; the
  // range must still have four.
  ASSERT_EQ(dimsOf(r), (I{4}));
  // Elements are start + i * stride and not a running sum. The last one is exactly 3 * 0.1, which
  // is not the double 0.3.
  EXPECT_EQ(r.data[3], 3 * 0.1);
  EXPECT_EQ(dimsOf(RealRange(1, 0, 1)), (I{0}));
  EXPECT_EQ(elems(RealRange(3, 1, -1)), (V{3, 2, 1}));
  EXPECT_EQ(elems(RealRange(1, 2.5, 0.5)), (V{1, 1.5, 2, 2.5}));
  EXPECT_ARRAY_ERROR(RealRange(0, 1, 0), "range requires non-zero stride", "stride!=0");

  EXPECT_EQ(elems(IntegerRange(1, 10, 3)), (I{1, 4, 7, 10}));
  // (2 - 3) / 2 is 0 in C, so a bare quotient plus one would give one element; a stop below the
  // start has to give none.
  EXPECT_EQ(dimsOf(IntegerRange(3, 2, 2)), (I{0}));
  EXPECT_EQ(elems(IntegerRange(5, -1, -3)), (I{5, 2, -1}));
  StackData sd;
  QINGetFunctionData(&sd);
  EXPECT_ARRAY_ERROR(QINJIntegerRange(&sd, 0, 1, 0), "range requires non-zero stride", "stride != 0");

  EXPECT_EQ(elems(linspace(0, 1, 3)), (V{0, 0.5, 1}));
  RealArray l = linspace(0.1, 0.7, 7);
  // The end point has to be hit exactly, with no rounding error from the step.
  EXPECT_EQ(l.data[6], 0.7);
  // The step divides by n - 1, which is zero for a single point.
  EXPECT_ARRAY_ERROR(linspace(0, 1, 1), "Linspace number of point>=2", "n>=2");
  EXPECT_ARRAY_ERROR(QINJlinspace(&sd, 0, 1, 1), "Linspace number of point>=2", "n >= 2");
}

}  // namespace
