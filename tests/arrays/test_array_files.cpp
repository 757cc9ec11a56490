// Arrays and matrices in matrix files: round trips, the failure texts and
// the list of a file's matrices.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "amat.h"
#include "arrays_test.h"

using namespace atest;
namespace fs = std::filesystem;

namespace {

// Checks that arrays written to a matrix file come back with the same sizes and elements, and that
// wrong sizes, types, names and paths raise the expected texts. The file holds a matrix column by
// column while the arrays hold it row by row, so reading and writing both reorder. A test fills
// the fixture's file through put and mat, or through writeMatrix and writeArrays, and then reads
// it back by name. The error checks compare the message and the text of the failed condition, so
// rewording either one breaks them.
class ArrayFiles : public ArrayDirTest {
 protected:
  ArrayFiles() : ArrayDirTest("/tmp/qin_afiles_XXXXXX") {}
  void SetUp() override {
    ArrayDirTest::SetUp();
    // The path is built from dir, so the base SetUp has to run before this line.
    file = dir + "/a.mat";
  }
  // Writes the matrices through the library.
  void put(std::initializer_list<AmatMatrix> ms) const {
    // A failed ASSERT in here ends put alone; the calling test still goes on to its reads.
    AmatPutFile f;
    ASSERT_EQ(0, amatPutOpen(file.c_str(), AMAT_BINARY, binNormal, "", "", "", &f));
    for (const AmatMatrix& m : ms) ASSERT_EQ(0, amatPutMatrix(&f, m));
    amatPutClose(&f);
  }
  std::string file;
};

// data is in file order, and its C type has to agree with type: doubles for doubleMatrix, ints for
// integerMatrix, an array of row strings for charMatrix.
AmatMatrix mat(const char* name, int nrow, int ncol, int type, void* data) {
  AmatMatrix m;
  amatInitValue(name, nrow, ncol, type, data, &m);
  return m;
}

TEST_F(ArrayFiles, ReadMatrixTransposesTheFileOrderAndChecksTheSize) {
  double d[] = {1, 4, 2, 5, 3, 6};  // 2 x 3, column by column
  put({mat("M", 2, 3, doubleMatrix, d)});
  RealArray a = readMatrix(file.c_str(), "M", 2, 3);
  // Counted from zero, element (i, j) sits at i + 2 * j in the file, so the first row picks d[0],
  // d[2] and d[4], which are 1, 2 and 3.
  EXPECT_EQ(elems(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(dimsOf(readMatrixSize(file.c_str(), "M")), std::vector<int>{2});
  EXPECT_EQ(elems(readMatrixSize(file.c_str(), "M")), (std::vector<int>{2, 3}));
  // 3 x 2 needs the same six elements, but rows and columns are compared one by one, so the matrix
  // is refused and not reshaped.
  EXPECT_ARRAY_ERROR(readMatrix(file.c_str(), "M", 3, 2), "Matrix dimension incorrect",
                     "rows==amatrix.nrow && cols==amatrix.ncol");
  EXPECT_ARRAY_ERROR(readMatrix(file.c_str(), "X", 2, 3), "Read of matrix failed", "found");
  // Texts made outside the raising statements: an unwind skips destructors.
  const std::string none = dir + "/none.mat";
  // A file that cannot be opened gives its own text with the system's reason, unlike a name that
  // is not in the file.
  EXPECT_ARRAY_ERROR(readMatrix(none.c_str(), "M", 2, 3),
                     "Not possible to open file \"" + dir + "/none.mat\": No such file or directory\n", "ret==0");
}

TEST_F(ArrayFiles, RoundTripsOfOneTwoAndThreeDimensions) {
  int dims1[] = {3}, dims2[] = {2, 3}, dims3[] = {2, 1, 3};
  double r1[] = {1, 2, 3}, r2[] = {1, 2, 3, 4, 5, 6}, r3[] = {6, 5, 4, 3, 2, 1};
  int i1[] = {7, 8, 9}, i2[] = {1, -2, 3, -4, 5, -6}, i3[] = {9, 8, 7, 6, 5, 4};
  // s1b ends in a blank, so the comparison below also shows that a string's own trailing blank
  // survives the file.
  char s1a[] = "a", s1b[] = "bb ", s1c[] = "";
  char* s1[] = {s1a, s1b, s1c};
  char* s2[] = {s1a, s1b, s1c, s1a, s1b, s1c};
  RealArray R1 = {1, dims1, r1}, R2 = {2, dims2, r2}, R3 = {3, dims3, r3};
  IntegerArray I1 = {1, dims1, i1}, I2 = {2, dims2, i2}, I3 = {3, dims3, i3};
  StringArray S1 = {1, dims1, s1}, S2 = {2, dims2, s2}, S3 = {3, dims3, s2};
  // The count 12 is followed by twelve groups of name, type code, number of dimensions and value.
  // The codes here are 3 for Real, 1 for Integer and 4 for String. With 0 dimensions the value is
  // a bare scalar. The arguments are variadic, so the compiler converts nothing: a Real scalar has
  // to be written as 2.5 and not as an int.
  writeArrays(file.c_str(), 12, "r1", 3, 1, R1, "r2", 3, 2, R2, "r3", 3, 3, R3, "i1", 1, 1, I1, "i2", 1, 2, I2, "i3", 1,
              3, I3, "s1", 4, 1, S1, "s2", 4, 2, S2, "s3", 4, 3, S3, "x", 3, 0, 2.5, "n", 1, 0, 42, "t", 4, 0, "text");
  const char* p = file.c_str();
  struct Case {
    const char* name;
    int ndims;
  };
  for (Case c : {Case{"r1", 1}, Case{"r2", 2}, Case{"r3", 3}}) {
    RealArray got = RealReadArray(p, c.name, c.ndims);
    RealArray want = c.ndims == 1 ? R1 : c.ndims == 2 ? R2 : R3;
    // r2 and r3 both hold six elements, so equal elements alone would not prove that the shape
    // came back.
    EXPECT_EQ(dimsOf(got), dimsOf(want)) << c.name;
    EXPECT_EQ(elems(got), elems(want)) << c.name;
  }
  for (Case c : {Case{"i1", 1}, Case{"i2", 2}, Case{"i3", 3}}) {
    IntegerArray got = IntegerReadArray(p, c.name, c.ndims);
    IntegerArray want = c.ndims == 1 ? I1 : c.ndims == 2 ? I2 : I3;
    EXPECT_EQ(dimsOf(got), dimsOf(want)) << c.name;
    EXPECT_EQ(elems(got), elems(want)) << c.name;
  }
  for (Case c : {Case{"s1", 1}, Case{"s2", 2}, Case{"s3", 3}}) {
    StringArray got = StringReadArray(p, c.name, c.ndims);
    StringArray want = c.ndims == 1 ? S1 : c.ndims == 2 ? S2 : S3;
    EXPECT_EQ(dimsOf(got), dimsOf(want)) << c.name;
    EXPECT_EQ(strs(got), strs(want)) << c.name;
  }
  EXPECT_EQ(2.5, RealReadScalar(p, "x"));
  EXPECT_EQ(42, IntegerReadScalar(p, "n"));
  EXPECT_STREQ("text", StringReadScalar(p, "t"));
  StackData sd;
  // The QINJ variants take the StackData filled here as an extra argument and have to return the
  // same values as the plain ones.
  QINGetFunctionData(&sd);
  EXPECT_EQ(elems(QINJRealReadArray(p, "r3", 3, &sd)), elems(R3));
  EXPECT_EQ(42, QINJIntegerReadScalar(p, "n", &sd));
}

TEST_F(ArrayFiles, ReadArrayChecks) {
  double d5[] = {1, 2, 3, 4, 5};
  // The product of the sizes has to equal the element count of the flat column: 2 * 2 * 2 = 8 fits
  // d8, while 2 * 2 * 3 = 12 does not.
  int sizes[] = {2, 2, 2}, sizesBad[] = {2, 2, 3};
  double d8[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // An array of three dimensions is stored as a flat column, here c, with its sizes in an integer
  // matrix named c.size before it.
  put({mat("col", 5, 1, doubleMatrix, d5), mat("row", 1, 5, doubleMatrix, d5),
       mat("c.size", 3, 1, integerMatrix, sizes), mat("c", 8, 1, doubleMatrix, d8),
       mat("bad.size", 3, 1, integerMatrix, sizesBad), mat("bad", 8, 1, doubleMatrix, d8),
       mat("late", 8, 1, doubleMatrix, d8), mat("late.size", 3, 1, integerMatrix, sizes)});
  const char* p = file.c_str();
  EXPECT_EQ(dimsOf(RealReadArray(p, "col", 1)), std::vector<int>{5});
  // Read with one dimension, a matrix gives as many elements as it has rows: the 5 x 1 column
  // gives five, the 1 x 5 row only one.
  EXPECT_EQ(dimsOf(RealReadArray(p, "row", 1)), std::vector<int>{1});
  EXPECT_EQ(dimsOf(RealReadArray(p, "c", 3)), (std::vector<int>{2, 2, 2}));
  EXPECT_ARRAY_ERROR(RealReadArray(p, "col", 0), "Current version can only read scalars, vectors, and matrices",
                     "(ndims >= 1)");
  // col holds doubles, and an Integer read refuses them instead of rounding.
  EXPECT_ARRAY_ERROR(IntegerReadArray(p, "col", 1), "Integer matrix required", "amatrix.type==integerMatrix");
  StackData sd;
  QINGetFunctionData(&sd);
  // The condition text of this variant has blanks around the operator, so the two spellings are
  // pinned separately.
  EXPECT_ARRAY_ERROR(QINJIntegerReadArray(p, "col", 1, &sd), "Integer matrix required",
                     "amatrix.type == integerMatrix");
  EXPECT_ARRAY_ERROR(StringReadArray(p, "col", 1), "Only string matrices allowed", "amatrix.type == charMatrix");
  EXPECT_ARRAY_ERROR(RealReadArray(p, "bad", 3), "Matrix dimension incorrect",
                     "product of the sizes == number of elements");
  // late.size is in the file, but behind late. The sizes have to come first, so the read fails
  // although both matrices exist.
  EXPECT_ARRAY_ERROR(RealReadArray(p, "late", 3), "Read of matrix failed", "found");
  EXPECT_ARRAY_ERROR(RealReadArray(p, "missing", 2), "Read of matrix failed", "found");
  const std::string longName(200, 'n'), none = dir + "/none";
  // With three dimensions the name is also needed with .size added, and a name of 200 characters
  // still has to end as an ordinary failed lookup.
  EXPECT_ARRAY_ERROR(RealReadArray(p, longName.c_str(), 3), "Read of matrix failed", "found");
  // Here a missing file gives the same text as a missing matrix, whereas readMatrix names the
  // file.
  EXPECT_ARRAY_ERROR(RealReadArray(none.c_str(), "x", 1), "Read of matrix failed", "found");
}

TEST_F(ArrayFiles, StringMatrixIsNoRealArray) {
  char r0[] = "ab";
  char* rows[] = {r0};
  // For a charMatrix the column count is the string width: one row of two characters.
  put({mat("s", 1, 2, charMatrix, rows)});
  // The condition accepts integerMatrix as well, so a Real read takes integer data and refuses
  // only other types such as strings.
  EXPECT_ARRAY_ERROR(RealReadArray(file.c_str(), "s", 1), "No string matrices allowed",
                     "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix");
  EXPECT_ARRAY_ERROR(readMatrix(file.c_str(), "s", 1, 2), "No string matrices allowed",
                     "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix");
}

TEST_F(ArrayFiles, MatrixListNamesTypes) {
  int i[] = {1};
  double d[] = {2};
  char r0[] = "x";
  char* rows[] = {r0};
  put({mat("A", 1, 1, integerMatrix, i), mat("B", 1, 1, doubleMatrix, d), mat("C", 1, 1, charMatrix, rows)});
  StringArray t = readMATmatrices_M(file.c_str());
  EXPECT_EQ(dimsOf(t), (std::vector<int>{3, 2}));
  // Each row is a name and a type, so matrix k has its name at data[2 * k] and its type at data[2
  // * k + 1]. A string matrix is listed as Unknown.
  EXPECT_EQ(strs(t), (std::vector<std::string>{"A", "Integer", "B", "Real", "C", "Unknown"}));
  const std::string none = dir + "/none";
  EXPECT_ARRAY_ERROR(readMATmatrices_M(none.c_str()),
                     "Not possible to open file \"" + dir + "/none\": No such file or directory\n", "ret==0");
}

TEST_F(ArrayFiles, WriteMatrixAppendKeepsEveryOtherMatrix) {
  const char* p = file.c_str();
  // The third argument is 0 for the first matrix, which starts the file, and 1 for the other 24,
  // which are added to it.
  for (int k = 0; k < 25; ++k) {
    RealArray a = rmat(1, 2, {(double)k, (double)-k});
    const std::string name = "m" + std::to_string(k);
    EXPECT_EQ(1, writeMatrix(p, name.c_str(), k > 0, a));
  }
  // The name m3 is already in the file and the new matrix has another shape. The old one has to go
  // and the new one is put at the end, so the count stays 25.
  EXPECT_EQ(1, writeMatrix(p, "m3", 1, rmat(2, 1, {7, 8})));
  StringArray t = readMATmatrices_M(p);
  ASSERT_EQ(t.dims[0], 25);
  // Without the old m3 the matrices behind it move up by one: m24 goes from position 24 to 23, and
  // the new m3 takes 24.
  EXPECT_STREQ("m24", t.data[2 * 23]);
  EXPECT_STREQ("m3", t.data[2 * 24]);
  EXPECT_EQ(elems(readMatrix(p, "m0", 1, 2)), (std::vector<double>{0, 0}));
  EXPECT_EQ(elems(readMatrix(p, "m17", 1, 2)), (std::vector<double>{17, -17}));
  EXPECT_EQ(elems(readMatrix(p, "m3", 2, 1)), (std::vector<double>{7, 8}));
  // A 2 x 3 matrix goes to the file column by column.
  EXPECT_EQ(1, writeMatrix(p, "M", 0, rmat(2, 3, {1, 2, 3, 4, 5, 6})));
  AmatMatrix m;
  amatInit(&m);
  // M was written without append, which discards the 25 older matrices, so M is what amatRead
  // finds here.
  ASSERT_EQ(0, amatRead(p, &m));
  EXPECT_EQ(std::vector<double>((double*)m.data, (double*)m.data + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  amatDel(&m);
}

TEST_F(ArrayFiles, FailedWriteLeavesTheFileIntact) {
  const char* p = file.c_str();
  ASSERT_EQ(1, writeMatrix(p, "a", 0, rmat(1, 1, {1})));
  // The whole content is kept, so the later comparisons notice a change in any byte.
  const std::string before = slurp(file);
  // Not a matrix file: nothing is written.
  const std::string junk = dir + "/junk.mat";
  std::ofstream(junk) << "not a matrix file";
  // These failures are reported by the result 0 and not by a raised error.
  EXPECT_EQ(0, writeMatrix(junk.c_str(), "b", 1, rmat(1, 1, {2})));
  EXPECT_EQ("not a matrix file", slurp(junk));
  // The directory refuses the temporary file.
  if (geteuid() != 0) {
    // Root ignores permission bits, so this part runs only for other users. Mode 0500 forbids
    // creating files in the directory, though the existing file itself could still be opened for
    // writing.
    ASSERT_EQ(0, chmod(dir.c_str(), 0500));
    EXPECT_EQ(0, writeMatrix(p, "b", 1, rmat(1, 1, {2})));
    // The write permission has to come back, because later steps create files in this directory.
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(before, slurp(file));
  }
  // Without append a write replaces the file, so the vector has to be refused before the file is
  // touched; the next line checks that.
  EXPECT_ARRAY_ERROR(writeMatrix(p, "v", 0, rvec({1, 2})), "Only writing of matrices", "mat.ndims==2");
  EXPECT_EQ(before, slurp(file));
  const std::string noDir = dir + "/no/dir.mat", other = dir + "/t.mat";
  EXPECT_ARRAY_ERROR(writeArrays(noDir.c_str(), 0), "failed to open output file", "false");
  RealArray r = rvec({1});
  // This path can be opened, so the failure comes from the matrix: its type code is 2, where the
  // Real arrays of the round trip use 3.
  EXPECT_ARRAY_ERROR(writeArrays(other.c_str(), 1, "x", 2, 1, r), "Write of matrix must succeed", "ret==0");
}

}  // namespace
