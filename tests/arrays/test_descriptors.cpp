// Array descriptors: constructors, conversions, sizes, reductions, element
// access, views, record slices, print and memory vectors.
#include <math.h>

#include "arrays_test.h"

using namespace atest;

namespace {

// Checks the descriptors, which are a number of dimensions, a pointer to the sizes and a pointer
// to row-by-row elements, and the basic operations on them. Sizes and elements come from separate
// stacks, so several tests compare pointers to show what is newly taken, what is shared and what
// is copied. The record tests lay out C structs by hand and read their fields back by byte offset.
// Errors are expected as raised model errors with exact texts.
class Descriptors : public ArrayTest {};

TEST_F(Descriptors, ConstructorsTakeSizesThenElementsFromTheStacks) {
  // Asking for zero entries returns the current top of the stack without moving it, which shows
  // where the next array will start.
  int* size0 = SizeTemp(0);
  double* real0 = RealTemp(0);
  RealArray a = RealTemporary(3, 2, 3, 4);
  EXPECT_EQ(a.dims, size0);
  EXPECT_EQ(a.data, real0);
  EXPECT_EQ(dimsOf(a), (I{2, 3, 4}));
  // The array took 2 * 3 * 4 = 24 doubles from the stack.
  EXPECT_EQ(RealTemp(0), real0 + 24);

  // the scalar promotion takes its element first
  RealArray p = RealPromoteScalar(7, 3);
  EXPECT_EQ(p.data, real0 + 24);
  EXPECT_EQ(dimsOf(p), (I{1, 1, 1}));
  EXPECT_EQ(p.data[0], 7);

  StackData sd;
  QINGetFunctionData(&sd);
  IntegerArray f = QINJIntegerFill(5, &sd, 2, 2, 2);
  EXPECT_EQ(elems(f), (I{5, 5, 5, 5}));
  StringArray s = StringScalarArray(2, (char*)"x", (char*)"yz");
  EXPECT_EQ(strs(s), (std::vector<std::string>{"x", "yz"}));
  EXPECT_EQ(elems(RealIdentity(2)), (V{1, 0, 0, 1}));
  EXPECT_EQ(elems(QINJIntegerScalarArray(3, &sd, 1, -2, 3)), (I{1, -2, 3}));

  double own[4] = {1, 2, 3, 4};
  RealArray d = RealTemporaryDense(own, 2, 2, 2);
  // The descriptor uses the caller's memory directly, so own has to outlive d; RealCopy below
  // gives elements of its own.
  EXPECT_EQ(d.data, own);
  RealArray c = RealCopy(d);
  c.data[0] = 9;
  EXPECT_EQ(own[0], 1);
  EXPECT_EQ(elems(RealSizes(c)), (I{2, 2}));
}

TEST_F(Descriptors, ElementCounts) {
  int dims[3] = {2, 0, 5};
  EXPECT_EQ(CommonNrElements(0, dims), 1);
  // Only the first n sizes are multiplied, so with n = 1 the zero behind the 2 does not count;
  // with no sizes the product is 1, as for a scalar.
  EXPECT_EQ(CommonNrElements(1, dims), 2);
  EXPECT_EQ(CommonNrElements(3, dims), 0);
  RecordArray r = {2, dims, nullptr};
  // The last size of a record array is the slots per record and is left out: the sizes 2 and 0
  // still mean two records. Only sizes are read, so null data does no harm here.
  EXPECT_EQ(RecordNrElements(r), 2);
  RealArray m = RealTemporary(2, 2, 3);
  EXPECT_TRUE(RealMatchingSizes(m, RealTemporaryMatrix(2, 3)));
  EXPECT_FALSE(RealMatchingSizes(m, RealTemporaryMatrix(3, 2)));
  // Six elements in both, but a vector never matches a matrix.
  EXPECT_FALSE(RealMatchingSizes(m, RealTemporaryVector(6)));
  EXPECT_EQ(RealSize(2, m), 3);
  EXPECT_ARRAY_ERROR(RealSize(3, m), "Size must be between 1 and ndims of array", "(i>=1)&&(i<=a.ndims)");
  EXPECT_ARRAY_ERROR(IntegerSize(0, ivec({1})), "Size must be between 1 and ndims of array", "(i>=1)&&(i<=a.ndims)");
}

TEST_F(Descriptors, Conversions) {
  RealArray r = rvec({-2.5, 2.5, -0.0, 3});
  IntegerArray i = IntegerConvertReal(r);
  // This conversion rounds down, so -2.5 becomes -3.
  EXPECT_EQ(elems(i), (I{-3, 2, 0, 3}));
  EXPECT_EQ(i.dims, r.dims);  // shares the size vector
  double src[2] = {-2.5, 2.7};
  // Building from doubles cuts toward zero instead, so -2.5 becomes -2. The two must not be
  // swapped for each other.
  EXPECT_EQ(elems(IntegerTemporaryDense(src, 1, 2)), (I{-2, 2}));
  EXPECT_EQ(elems(RealConvertInteger(ivec({4, -1}))), (V{4, -1}));
}

TEST_F(Descriptors, FillArrayAndSwitchMajor) {
  RealArray a = rvec({1, 2, 3, 4, 5});
  // The first argument counts the new leading sizes, 3 and 4, and the 5 of a follows them. That
  // makes 12 copies of a, one after another.
  RealArray f = RealFillArray(2, a, 3, 4);
  EXPECT_EQ(dimsOf(f), (I{3, 4, 5}));
  for (int k = 0; k < 12; ++k)
    for (int j = 0; j < 5; ++j) ASSERT_EQ(f.data[k * 5 + j], j + 1);

  EXPECT_EQ(RealSwitchMajor(a).data, a.data);  // a vector is its own other order

  RealArray m = rmat(2, 3, {1, 2, 3, 4, 5, 6});
  RealArray t = RealSwitchMajor(m);
  EXPECT_EQ(dimsOf(t), (I{3, 2}));
  // The 2 x 3 elements are read column by column: 1, 4, then 2, 5, then 3, 6.
  EXPECT_EQ(elems(t), (V{1, 4, 2, 5, 3, 6}));

  // three dimensions: r[i, j, k] = a[k, j, i]
  IntegerArray c = IntegerTemporary(3, 2, 3, 4);
  for (int n = 0; n < 24; ++n) c.data[n] = n;
  IntegerArray s = IntegerSwitchMajor(c);
  EXPECT_EQ(dimsOf(s), (I{4, 3, 2}));
  // Each element of c equals its own flat index, so the expected value is the index formula
  // itself: s[1, 0, 0] is c[0, 0, 1], which is 1.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 2; ++k) ASSERT_EQ(s.data[(i * 3 + j) * 2 + k], (k * 3 + j) * 4 + i);
  // and back
  EXPECT_EQ(elems(IntegerSwitchMajor(s)), elems(c));
}

TEST_F(Descriptors, Reductions) {
  RealArray empty = RealTemporaryVector(0);
  IntegerArray iempty = IntegerTemporaryVector(0);
  // An empty array gives the neutral element of each reduction: the lowest value for max, the
  // highest for min, 0 for sum and 1 for product.
  EXPECT_EQ(Realmax(empty), -1.7976931348623157e308);
  EXPECT_EQ(Realmin(empty), 1.7976931348623157e308);
  // Written as a difference because 2147483648 does not fit an int, so the minimum has no direct
  // int literal.
  EXPECT_EQ(Integermax(iempty), -2147483647 - 1);
  EXPECT_EQ(Integermin(iempty), 2147483647);
  EXPECT_EQ(Realsum(empty), 0);
  EXPECT_EQ(Realproduct(empty), 1);

  RealArray a = rvec({1.5, -2, 4});
  EXPECT_EQ(Realsum(a), 3.5);
  EXPECT_EQ(RealAbssum(a), 7.5);
  EXPECT_EQ(Realmax(a), 4);
  EXPECT_EQ(Realmin(a), -2);
  EXPECT_EQ(Realproduct(a), -12);
  IntegerArray b = ivec({3, -4, 2});
  EXPECT_EQ(Integersum(b), 1);
  EXPECT_EQ(IntegerAbssum(b), 9);
  EXPECT_EQ(Integerproduct(b), -24);
  // 65536 * 65536 is 2 to the power 32, whose low 32 bits are all zero.
  EXPECT_EQ(Integerproduct(ivec({65536, 65536})), 0);  // 32-bit wrap
}

TEST_F(Descriptors, ElementAccessChecksEveryIndex) {
  RealArray v = rvec({1, 2, 3});
  RealArray m = rmat(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(RealElement(v, 3), 3);
  // Indices count from one and rows are contiguous: (2 - 1) * 3 + (1 - 1) = 3, and m.data[3] is 4.
  EXPECT_EQ(RealElement(m, 2, 1), 4);
  // The value comes first, then the array and the indices.
  SetRealElement(9, m, 1, 3);
  EXPECT_EQ(m.data[2], 9);
  EXPECT_ARRAY_ERROR(RealElement(v, 0), "Index out of bounds", "(j >= 1) && (j <= a.dims[0])");
  EXPECT_ARRAY_ERROR(RealElement(v, 4), "Index out of bounds", "(j >= 1) && (j <= a.dims[0])");
  EXPECT_ARRAY_ERROR(RealElement(m, 3, 1), "Index out of bounds", "(j>=1)&&(j<=dim)");
  // Column 3 of a 2 x 2 matrix would be flat position 2, still inside the data. The checks are
  // therefore made for each index and not for the final position.
  EXPECT_ARRAY_ERROR(SetIntegerElement(1, imat(2, 2, {0, 0, 0, 0}), 1, 3), "Index out of bounds", "(j>=1)&&(j<=dim)");

  StringArray s = StringFill("a", 1, 2);
  SetStringElement("b", s, 2);
  EXPECT_STREQ(StringElement(s, 2), "b");
  EXPECT_STREQ(StringElement(s, 1), "a");
}

TEST_F(Descriptors, AssignmentAndBooleanOperations) {
  RealArray a = RealTemporaryMatrix(2, 3);
  RealAssign(a, rmat(2, 3, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(elems(a), (V{1, 2, 3, 4, 5, 6}));
  // 3 x 2 and 2 x 3 have equally many elements, but assignment needs equal sizes in each
  // dimension.
  EXPECT_ARRAY_ERROR(RealAssign(RealTemporaryMatrix(3, 2), a), "Array dimensions did not match",
                     "RealMatchingSizes(a,b)");
  EXPECT_ARRAY_ERROR(StringAssign(StringTemporaryVector(2), StringTemporaryVector(3)),
                     "Array dimensions did not match", "StringMatchingSizes(a,b)");

  // Any non-zero value counts as true, also 2 and -1, and the results are always 0 or 1.
  EXPECT_EQ(elems(ANDArray(ivec({2, 0, 1}), ivec({-1, 1, 0}))), (I{1, 0, 0}));
  EXPECT_EQ(elems(ORArray(ivec({2, 0, 0}), ivec({0, -1, 0}))), (I{1, 1, 0}));
  EXPECT_EQ(elems(NOTArray(ivec({0, 3}))), (I{1, 0}));
  EXPECT_ARRAY_ERROR(ANDArray(ivec({1}), ivec({1, 1})), "and of arrays require arguments of matching size",
                     "IntegerMatchingSizes(a,b)");
  EXPECT_ARRAY_ERROR(ORArray(ivec({1}), ivec({1, 1})), "or of arrays require arguments of matching size",
                     "IntegerMatchingSizes(a,b)");
}

TEST_F(Descriptors, ViewsShareTheElements) {
  RealArray a = RealTemporary(3, 2, 3, 2);
  for (int i = 0; i < 12; ++i) a.data[i] = i;
  RealArray row = RealLeading(1, 1, a);
  EXPECT_EQ(dimsOf(row), (I{3, 2}));
  // The position counts from zero here, unlike element access: row 1 starts at 1 * 3 * 2 = 6.
  EXPECT_EQ(row.data, a.data + 6);
  RealArray pair = RealLeading(2, 4, a);
  // With two leading dimensions the position runs over all 2 * 3 pairs of indices; position 4
  // starts at 4 * 2 = 8.
  EXPECT_EQ(elems(pair), (V{8, 9}));
}

// A record of five slots: a Real, an Integer (in an 8-byte slot) and a
// Real vector descriptor (three slots).
struct Rec {
  double x;
  int n;
  // Fills the second half of the Integer's slot, so that v starts at byte 16.
  int pad;
  RealArray v;
};
// The record slices step through the structs by slots of eight bytes, so the offsets 0, 8 and 16
// and the slot count 5 below depend on this layout.
static_assert(sizeof(Rec) == 40, "five slots");

TEST_F(Descriptors, RecordSizesAndSlices) {
  int rdims[2] = {4, 6};
  RecordArray four = {2, rdims, nullptr};
  EXPECT_EQ(elems(RecordSizes(four)), (I{4}));
  EXPECT_EQ(RecordSize(2, four), 6);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_ARRAY_ERROR(RecordSizes((RecordArray{0, rdims, nullptr})), "Error in record logic",
                     "b.ndims>0 && b.dims[0]>0");

  Rec recs[3];
  for (int i = 0; i < 3; ++i) {
    recs[i].x = i + 0.5;
    recs[i].n = 10 * i;
    recs[i].v = rvec({double(i), double(i) + 0.25});
  }
  // Three records of five slots each; the last size is the step from one record to the next.
  int dims[2] = {3, 5};
  RecordArray r = {2, dims, (double*)recs};
  EXPECT_EQ(elems(RecordArrayRealSlice(0, r)), (V{0.5, 1.5, 2.5}));
  // The first argument is a byte offset into the record, and 8 is where n starts.
  EXPECT_EQ(elems(RecordArrayIntegerSlice(8, r)), (I{0, 10, 20}));
  RealArray vs = RecordArrayRealArraySlice(16, r);
  // Slicing an array field puts the record dimension in front: three records with vectors of two
  // give 3 x 2.
  EXPECT_EQ(dimsOf(vs), (I{3, 2}));
  EXPECT_EQ(elems(vs), (V{0, 0.25, 1, 1.25, 2, 2.25}));
  EXPECT_EQ(RecordElement(r, 2, 1), (double*)&recs[1].x);

  // One vector is now longer than the others, so the slice would no longer be rectangular.
  recs[2].v = rvec({1, 2, 3});
  EXPECT_ARRAY_ERROR(RecordArrayRealArraySlice(16, r), "Can only slice homogenous record arrays",
                     "RealMatchingSizes(elemi,elem)");
  // With no records there is no first vector to take the element sizes from.
  int none[2] = {0, 5};
  EXPECT_ARRAY_ERROR(RecordArrayRealArraySlice(16, (RecordArray{2, none, (double*)recs})),
                     "Can only make record slices of non-empty arrays", "RealNrElements(a)>0");
}

TEST_F(Descriptors, WriteListsSizesAndElements) {
  RealWrite(rmat(1, 2, {1.5, -2}));
  std::vector<std::string> lines;
  for (auto& l : qtest::sinkLines()) lines.push_back(l.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"Dims:  2", "  1", "  2", "  [0, 1] = 1.5", "  [1, 1] = -2"}));
}

TEST_F(Descriptors, MemoryVectors) {
  double mem[3] = {4, 5, 6};
  // getMemory takes the size before the index, and putMemoryCond takes the index before the size.
  // The index counts from one, so 1 means mem[0].
  EXPECT_EQ(getMemory(mem, 3, 1), 4);
  // With a false condition nothing is stored, and the next line checks that the old value is still
  // there.
  EXPECT_EQ(putMemoryCond(0, mem, 1, 3, 8), 0);
  EXPECT_EQ(mem[0], 4);
  putMemoryCond(1, mem, 1, 3, 8);
  EXPECT_EQ(mem[0], 8);
  qtest::clearSink();
  // A size of 1 is refused as not being a vector, for reading and writing alike.
  EXPECT_TRUE(raises([&] { getMemory(mem, 1, 1); }));
  EXPECT_TRUE(qtest::sinkHas("Memory argument to getMemory must be a vector."));
  EXPECT_TRUE(raises([&] { putMemoryCond(1, mem, 1, 1, 0); }));
  EXPECT_TRUE(qtest::sinkHas("Memory argument to putMemory must be a vector."));
  EXPECT_EQ(mem[0], 8);
}

TEST_F(Descriptors, StackOverflowIsAModelError) {
  qtest::clearSink();
  // The million doubles do not fit the test's stack, and this has to end as a raised error and not
  // as a crash.
  EXPECT_TRUE(raises([] { RealTemporary(2, 1000, 1000); }));
  EXPECT_TRUE(qtest::sinkHas("Out of memory for reals"));
}

}  // namespace
