// Array subscripting: extraction and assignment with whole dimensions,
// ranges, index vectors and scalar indices.
#include "arrays_test.h"

using namespace atest;

namespace {

// Checks how subscripts select and overwrite parts of Real, Integer and String arrays. A subscript
// list is a run of kind markers, each followed by its own arguments, and SubscriptEnd closes it;
// dimensions left out are taken whole. Extraction gives a new array, while PutSub writes a value
// into an existing target whose selected shape must match. Indices start at 1 and elements are
// stored row by row. The error tests pair each bad subscript with the message and the condition
// text it must report, and the assignment ones also compare the target with a copy taken before.
class Subscript : public ArrayTest {
 protected:
  // 3x2: rows {11, 12}, {21, 22}, {31, 32}
  RealArray m32() { return rmat(3, 2, {11, 12, 21, 22, 31, 32}); }
};

TEST_F(Subscript, Extraction) {
  RealArray a = m32();
  RealArray all = RealGetSub(a, SubscriptEnd);
  EXPECT_EQ(dimsOf(all), (I{3, 2}));
  EXPECT_EQ(elems(all), elems(a));
  // The result needs its own storage even when everything is selected; otherwise a later write to
  // it would change the source.
  EXPECT_NE(all.data, a.data);

  // Each scalar index removes its dimension, so two of them leave an array of 0 dimensions that
  // still holds one element, row 3 and column 2.
  RealArray one = RealGetSub(a, SubscriptScalar, 3, SubscriptScalar, 2, SubscriptEnd);
  EXPECT_EQ(one.ndims, 0);
  EXPECT_EQ(one.data[0], 32);

  RealArray row = RealGetSub(a, SubscriptScalar, 2, SubscriptEnd);
  EXPECT_EQ(dimsOf(row), (I{2}));
  EXPECT_EQ(elems(row), (V{21, 22}));

  RealArray col = RealGetSub(a, SubscriptWhole, SubscriptScalar, 2, SubscriptEnd);
  EXPECT_EQ(dimsOf(col), (I{3}));
  EXPECT_EQ(elems(col), (V{12, 22, 32}));

  // The arguments are start, step and stop: 3, -2, 1 picks rows 3 and 1, in that order.
  RealArray rs = RealGetSub(a, SubscriptRangeStep, 3, -2, 1, SubscriptEnd);
  EXPECT_EQ(dimsOf(rs), (I{2, 2}));
  EXPECT_EQ(elems(rs), (V{31, 32, 11, 12}));

  // An index vector may repeat and reorder rows; each entry gives one element of the result, so 3,
  // 1, 3 yields three values from two rows.
  IntegerArray v = ivec({3, 1, 3});
  RealArray picked = RealGetSub(a, SubscriptVector, v, SubscriptScalar, 1, SubscriptEnd);
  EXPECT_EQ(elems(picked), (V{31, 11, 31}));

  StackData sd;
  QINGetFunctionData(&sd);
  IntegerArray ia = imat(2, 3, {1, 2, 3, 4, 5, 6});
  // Columns 2 to 3 of both rows are taken, {2, 3} and {5, 6}, so the result stays 2x2.
  IntegerArray sub = QINJIntegerGetSub(&sd, ia, SubscriptWhole, SubscriptRange, 2, 3, SubscriptEnd);
  EXPECT_EQ(dimsOf(sub), (I{2, 2}));
  EXPECT_EQ(elems(sub), (I{2, 3, 5, 6}));

  StringArray s = StringScalarArray(3, (char*)"a", (char*)"b", (char*)"c");
  StringArray rev = StringGetSub(s, SubscriptRangeStep, 3, -1, 1, SubscriptEnd);
  EXPECT_EQ(strs(rev), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(rev.data[0], s.data[2]);  // the texts are shared
}

TEST_F(Subscript, EmptyRangesCheckNoBound) {
  RealArray a = m32();
  // Row 5 does not exist in a 3x2 array, yet 5:0 is accepted because it selects nothing. The
  // second dimension keeps its size, giving 0x2 rather than an array with no shape.
  for (auto r : {std::pair<int, int>{3, 1}, {5, 0}}) {
    RealArray e = RealGetSub(a, SubscriptRange, r.first, r.second, SubscriptEnd);
    EXPECT_EQ(dimsOf(e), (I{0, 2}));
  }
  // With a positive step a start beyond the stop is empty as well.
  RealArray e = RealGetSub(a, SubscriptRangeStep, 3, 2, 2, SubscriptEnd);
  EXPECT_EQ(dimsOf(e), (I{0, 2}));

  // assigning an empty range needs an empty value
  RealArray before = RealCopy(a);
  RealPutSub(RealTemporaryMatrix(0, 2), a, SubscriptRange, 3, 1, SubscriptEnd);
  EXPECT_EQ(elems(a), elems(before));
  EXPECT_ARRAY_ERROR(RealPutSub(RealTemporaryMatrix(1, 2), a, SubscriptRange, 3, 1, SubscriptEnd),
                     "Assignment array subscripting: A[a:b]=B must have identical sizes", "a.dims[a_dim]==num");
}

TEST_F(Subscript, ExtractionErrors) {
  RealArray a = m32();
  RealArray v = rvec({1, 2, 3});
  StackData sd;
  QINGetFunctionData(&sd);
  // The range 1:2:4 would visit rows 1 and 3, both present, but the stop value itself is checked
  // against the 3 rows. The QINJ variant fails in the same way with a condition text that is
  // spaced differently.
  EXPECT_ARRAY_ERROR(RealGetSub(a, SubscriptRangeStep, 1, 2, 4, SubscriptEnd), "Range subscripting: end out of range",
                     "(stop >=1)&&(stop <=a.dims[a_dim])");
  EXPECT_ARRAY_ERROR(QINJRealGetSub(&sd, a, SubscriptRangeStep, 1, 2, 4, SubscriptEnd),
                     "Range subscripting: end out of range", "(stop >= 1) && (stop <= a.dims[a_dim])");
  EXPECT_ARRAY_ERROR(RealGetSub(a, SubscriptRange, 0, 2, SubscriptEnd), "Range subscripting: start out of range",
                     "(start>=1)&&(start<=a.dims[a_dim])");
  // The first scalar uses up the vector's one dimension and the second finds none left. Too many
  // whole-dimension subscripts, as in the next case, are caught by the count of subscripts
  // instead.
  EXPECT_ARRAY_ERROR(RealGetSub(v, SubscriptScalar, 1, SubscriptScalar, 1, SubscriptEnd),
                     "Internal error in subscriptring of array", "ndims>0");
  EXPECT_ARRAY_ERROR(RealGetSub(a, SubscriptWhole, SubscriptWhole, SubscriptWhole, SubscriptEnd),
                     "Too many subscripts for array", "nargs<=a.ndims");
  EXPECT_ARRAY_ERROR(RealGetSub(a, SubscriptScalar, 4, SubscriptEnd), "Array subscripting: scalar index out of range",
                     "(i>=1)&&(i<=a.dims[a_dim])");
  EXPECT_ARRAY_ERROR(RealGetSub(a, SubscriptVector, ivec({1, 0}), SubscriptEnd),
                     "Array subscripting: vector index out of range", "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])");
  // A 1x1 matrix holds a single valid index but is still refused, since the number of dimensions
  // decides.
  EXPECT_ARRAY_ERROR(RealGetSub(a, SubscriptVector, imat(1, 1, {1}), SubscriptEnd),
                     "Array subscripting: only vectors (and scalars) allowed as indicies", "v.ndims==1");
  EXPECT_ARRAY_ERROR(RealGetSub(a, SubscriptRangeStep, 1, 0, 3, SubscriptEnd), "range requires non-zero stride",
                     "stride!=0");
}

TEST_F(Subscript, Assignment) {
  RealArray a = m32();
  RealPutSub(rvec({1, 2}), a, SubscriptScalar, 2, SubscriptEnd);
  EXPECT_EQ(elems(a), (V{11, 12, 1, 2, 31, 32}));

  // Rows 1 and 3 of column 2 are elements 1 and 5 of the flat data, (row - 1) * 2 + (column - 1),
  // so 7 and 8 land there.
  RealPutSub(rvec({7, 8}), a, SubscriptRangeStep, 1, 2, 3, SubscriptScalar, 2, SubscriptEnd);
  EXPECT_EQ(elems(a), (V{11, 7, 1, 2, 31, 8}));

  // Both values go to row 3, column 1, which is flat element (3 - 1) * 2 + 0 = 4.
  RealPutSub(rvec({5, 6}), a, SubscriptVector, ivec({3, 3}), SubscriptScalar, 1, SubscriptEnd);
  EXPECT_EQ(a.data[4], 6);  // the later write stays

  RealPutSub(rmat(3, 2, {0, 1, 2, 3, 4, 5}), a, SubscriptEnd);
  EXPECT_EQ(elems(a), (V{0, 1, 2, 3, 4, 5}));

  IntegerArray t = ivec({1, 2, 3, 4});
  StackData sd;
  QINGetFunctionData(&sd);
  // A range of one element keeps its dimension, so the value is a vector of length 1 and not a
  // scalar.
  QINJIntegerPutSub(&sd, ivec({9}), t, SubscriptRange, 4, 4, SubscriptEnd);
  EXPECT_EQ(elems(t), (I{1, 2, 3, 9}));

  StringArray s = StringFill("-", 1, 3);
  // Values follow the order of the index vector: "x" goes to place 3 and "y" to place 1.
  StringPutSub(StringScalarArray(2, (char*)"x", (char*)"y"), s, SubscriptVector, ivec({3, 1}), SubscriptEnd);
  EXPECT_EQ(strs(s), (std::vector<std::string>{"y", "-", "x"}));
}

TEST_F(Subscript, AssignmentFromItsOwnElements) {
  RealArray a = rvec({1, 2, 3, 4});
  RealArray view = RealTemporaryDense(a.data, 1, 3);  // a[1:3], same storage
  // Source and target overlap by two elements. Copying forward in place would read values already
  // overwritten and give {1, 1, 1, 1}; the expected {1, 1, 2, 3} needs the old values.
  RealPutSub(view, a, SubscriptRange, 2, 4, SubscriptEnd);
  EXPECT_EQ(elems(a), (V{1, 1, 2, 3}));
}

TEST_F(Subscript, FailedAssignmentLeavesTheTarget) {
  struct Case {
    const char* what;
    RealArray value;
    int kind;
    int i1, i2;
    const char* message;
    const char* condition;
  };
  // The target holds no zero while the values below are all zeros, so a write made before an error
  // is found would be visible.
  RealArray a = m32();
  RealArray before = RealCopy(a);
  // one item for the first dimension, then the end
  Case cases[] = {
      {"scalar, matrix value", rmat(1, 2, {0, 0}), SubscriptScalar, 2, 0,
       "Assignment array subscripting: unequal number of dimensions", "a.ndims-a_dim==out.ndims-out_dim"},
      {"scalar out of bounds", rvec({0, 0}), SubscriptScalar, 4, 0,
       "Assignment array subscripting: scalar index out of bounds", "(i>=1)&&(i<=out.dims[out_dim])"},
      {"range start", rmat(2, 2, {0, 0, 0, 0}), SubscriptRange, 0, 1,
       "Assignment array subscripting: start of range out of bounds", "(start>=1)&&(start<=out.dims[out_dim])"},
      {"range end", rmat(2, 2, {0, 0, 0, 0}), SubscriptRange, 2, 4,
       "Assignment array subscripting: end of range out of bounds", "(stop>=1)&&(stop<=out.dims[out_dim])"},
      {"range size", rmat(3, 2, {0, 0, 0, 0, 0, 0}), SubscriptRange, 1, 2,
       "Assignment array subscripting: A[a:b]=B must have identical sizes", "a.dims[a_dim]==num"},
      {"whole size", rmat(2, 2, {0, 0, 0, 0}), SubscriptWhole, 0, 0,
       "Assignment array subscripting: A[:]=B must have identical sizes", "out.dims[out_dim]==a.dims[a_dim]"},
      {"trailing size", rmat(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}), SubscriptWhole, 0, 0,
       "Internal error in subscripting", "a.dims[i]==out.dims[(i-a_dim)+out_dim]"},
  };
  // The cases share one target, so it is compared after each of them; a partial write is then
  // reported under the case that made it. In "trailing size" the first dimension fits, 3 to 3, and
  // the failure comes from the columns, 3 against 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind == SubscriptScalar)
      EXPECT_ARRAY_ERROR(RealPutSub(c.value, a, SubscriptScalar, c.i1, SubscriptEnd), c.message, c.condition);
    else if (c.kind == SubscriptRange)
      EXPECT_ARRAY_ERROR(RealPutSub(c.value, a, SubscriptRange, c.i1, c.i2, SubscriptEnd), c.message, c.condition);
    else
      EXPECT_ARRAY_ERROR(RealPutSub(c.value, a, SubscriptWhole, SubscriptEnd), c.message, c.condition);
    EXPECT_EQ(elems(a), elems(before));
  }
  EXPECT_ARRAY_ERROR(RealPutSub(rvec({0}), a, SubscriptVector, imat(1, 1, {1}), SubscriptEnd),
                     "Assignment array subscripting: array index must be a vector", "v.ndims==1");
  // Index 1 is valid and index 4 is not. Row 1 must stay as it was, which means the whole vector
  // has to be checked before the first write.
  EXPECT_ARRAY_ERROR(RealPutSub(rmat(2, 2, {0, 0, 0, 0}), a, SubscriptVector, ivec({1, 4}), SubscriptEnd),
                     "Assignment array subscripting: vector index out of bounds",
                     "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])");
  EXPECT_ARRAY_ERROR(RealPutSub(rvec({0}), rvec({0}), SubscriptScalar, 1, SubscriptScalar, 1, SubscriptEnd),
                     "Internal error in scalar subscripting", "out_dim<out.ndims");
  EXPECT_EQ(elems(a), elems(before));
}

}  // namespace
