// Matrix file writer: the exact text and binary layouts, the class matrix,
// row-wise matrices, the end-time patch, refusals, writeSize.
#include <cmath>
#include <limits>

#include "amat_test.h"
#include "qin_runtime.h"

namespace {

using namespace amattest;

// Pins down what the matrix writer puts on disk. Tests write into the temporary directory of
// TempDir, let the output reach the file by closing or flushing it, and compare the slurped
// contents with literals or with bytes built by bheader and raw; textOf shortens this for a single
// text matrix. Two tests also read the result back, to show that a patched or one-call file is
// usable. The refusal tests expect 4 for a null argument that is required and 1 for a wrong value,
// and check that refused calls leave no output behind.
class AmatWrite : public TempDir {
 protected:
  // Text of a class-less text file holding one matrix.
  std::string textOf(const AmatMatrix& m, const char* block = nullptr, const char* const* comments = nullptr,
                     int column = 0) {
    const std::string p = path("m.txt");
    AmatPutFile f;
    // The checks here are EXPECT because ASSERT returns without a value, which does not compile in
    // a function that returns a string.
    EXPECT_EQ(0, amatPutOpen(p.c_str(), 0, binNormal, "", nullptr, nullptr, &f));
    EXPECT_EQ(0, amatPutMatrixD(&f, block, comments, column, m)) << err();
    // Closing comes before slurp, since slurp reads through the file system and would miss output
    // still buffered in the stream.
    amatPutClose(&f);
    std::string s = slurp(p);
    EXPECT_EQ("#1\n", s.substr(0, 3));
    return s.substr(3);
  }
};

// The number format depends on the values: whole numbers are printed plainly, others in exponent
// form, and both are padded to a common width within one matrix.
TEST_F(AmatWrite, TextNumberLayouts) {
  int ints[] = {-5, 12};
  double column[] = {1, 20, 300};
  // In a mixed matrix the whole number is padded to the exponent form: 7 blanks, the digit 1 and
  // 16 blanks make 24 characters, as many as "  2.5000000000000000E+00".
  double mixed[] = {1, 2.5};
  // A whole number with eight digits is already written in exponent form, while the 300 of the
  // column above stays plain.
  double eight[] = {12345678};
  // Infinity has no portable text form, so it is written as the largest finite value of the type;
  // the double case below does the same with the sign kept.
  float reals[] = {std::numeric_limits<float>::infinity(), 3};
  double dinf[] = {-std::numeric_limits<double>::infinity()};
  // The line is broken after seven integers although it holds only 14 characters, so this break
  // does not come from the 70-character limit. The rest is indented by four more blanks.
  int nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Each value takes 15 characters: four make 60, which is still within the limit, and the fifth
  // brings the line to 75 and ends it.
  float six[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  // At 24 characters a value, three doubles make 72 and end the line. Unlike the integers and
  // floats, the continuation gets no extra indent.
  double four[] = {0.5, 0.5, 0.5, 0.5};
  struct Case {
    AmatMatrix m;
    const char* text;
  } cases[] = {
      {mat("a", 1, 2, integerMatrix, ints), "int a(1,2)\n  -5  12\n\n"},
      {mat("d", 3, 1, doubleMatrix, column), "double d(3,1)\n    1\n   20\n  300\n\n"},
      {mat("d", 2, 1, doubleMatrix, mixed), "double d(2,1)\n       1                \n  2.5000000000000000E+00\n\n"},
      {mat("d", 1, 1, doubleMatrix, eight), "double d(1,1)\n  1.2345678000000000E+07\n\n"},
      {mat("r", 1, 2, realMatrix, reals), "float r(1,2)\n  3.4028235E+38       3       \n\n"},
      {mat("d", 1, 1, doubleMatrix, dinf), "double d(1,1)\n -1.7976931348623157E+308\n\n"},
      {mat("z", 0, 3, doubleMatrix, nullptr), "double z(0,3)\n\n"},
      {mat("n", 1, 9, integerMatrix, nine), "int n(1,9)\n 1 2 3 4 5 6 7\n     8 9\n\n"},
      {mat("s", 1, 6, realMatrix, six),
       "float s(1,6)\n  5.0000000E-01  5.0000000E-01  5.0000000E-01  5.0000000E-01  5.0000000E-01\n      "
       "5.0000000E-01\n\n"},
      // A line is ended once more than 70 characters are on it.
      {mat("w", 1, 4, doubleMatrix, four),
       "double w(1,4)\n  5.0000000000000000E-01  5.0000000000000000E-01  5.0000000000000000E-01\n  "
       "5.0000000000000000E-01\n\n"},
  };
  for (auto& c : cases) EXPECT_EQ(c.text, textOf(c.m)) << c.m.name;
}

// The declared width is the larger of the requested ncol and the longest row, so 0 asks the writer
// to work it out. A row shorter than the width is not padded, and a null row becomes an empty
// line.
TEST_F(AmatWrite, TextRowsAreEscapedAndDeclaredWithTheirWidth) {
  const char* rows[] = {"x\\y", "a\nb", "plain", nullptr};
  // The width 5 comes from "plain"; the escaped forms of the first two rows have 4 characters
  // each. The last two line ends are the null row and the blank line that closes the matrix.
  EXPECT_EQ("char t(4,5)\nx\\\\y\na\\nb\nplain\n\n\n", textOf(mat("t", 4, 0, charMatrix, rows)));
  const char* ab[] = {"ab"};
  EXPECT_EQ("char c(1,10)\nab\n\n", textOf(mat("c", 1, 10, charMatrix, ab)));
  // A width below the longest row would cut it when read back.
  const char* abcd[] = {"abcd"};
  EXPECT_EQ("char c(1,4)\nabcd\n\n", textOf(mat("c", 1, 1, charMatrix, abcd)));
  // No row array: every row is empty, the file stays well-formed.
  EXPECT_EQ("char e(2,0)\n\n\n\n", textOf(mat("e", 2, 0, charMatrix, nullptr)));
}

TEST_F(AmatWrite, CommentBlockAndRowComments) {
  int v[] = {1, 2};
  const char* comments[] = {"one", "tw\\o"};
  // With a non-zero column the writer supplies the "# " itself and doubles a backslash in the
  // comment, just as it does in text rows.
  EXPECT_EQ("\n#  block\nint k(2,1)\n 1   # one\n 2   # tw\\\\o\n\n",
            textOf(mat("k", 2, 1, integerMatrix, v), "\n#  block", comments, 4));
  const char* direct[] = {" # one", " # two"};
  // With column 0 the comment is appended as it stands, so the caller has to bring its own blank
  // and "#". An empty block writes nothing, like a null one.
  EXPECT_EQ("int k(2,1)\n 1 # one\n 2 # two\n\n", textOf(mat("k", 2, 1, integerMatrix, v), "", direct, 0));
  // Row matrices take the same layout as the arrays.
  double r0[] = {0.5}, r1[] = {2};
  // A row matrix passes an array of row pointers instead of one column-ordered array. The 2 is
  // padded to 24 characters and followed by three blanks, hence 16 + 3 = 19 blanks before the "#",
  // which then lines up with the row above.
  double* rows[] = {r0, r1};
  EXPECT_EQ("double k(2,1)\n  5.0000000000000000E-01   # one\n" + std::string(7, ' ') + "2" + std::string(19, ' ') +
                "# tw\\\\o\n\n",
            textOf(mat("k", 2, 1, doubleRowMatrix, rows), nullptr, comments, 4));
}

TEST_F(AmatWrite, ClassMatrixInBothForms) {
  const std::string t = path("c.txt"), b = path("c.mat");
  AmatPutFile f;
  ASSERT_EQ(0, amatPutOpen(t.c_str(), 0, binTrans, "Atrajectory", "1.1", nullptr, &f));
  EXPECT_EQ(binTrans, f.bstruct);
  amatPutClose(&f);
  // A text file gets three class rows without the storage form, and the missing description
  // becomes a single blank. The width 11 is the length of "Atrajectory".
  EXPECT_EQ("#1\nchar Aclass(3,11)\nAtrajectory\n1.1\n \n\n", slurp(t));

  ASSERT_EQ(0, amatPutOpen(b.c_str(), 1, binTrans, "Atrajectory", "1.1", "d", &f));
  // Column by column the rows of x are 1 3 5 and 2 4 6. Stored transposed, the header says 3 x 2
  // and the data follow row after row.
  double v[] = {1, 2, 3, 4, 5, 6};  // 2 x 3, stored transposed
  ASSERT_EQ(0, amatPutMatrix(&f, mat("x", 2, 3, doubleMatrix, v)));
  amatPutClose(&f);
  const std::string s = slurp(b);
  // The class matrix is stored binNormal: 4 x 11, column by column.
  std::string expected = bheader(51, 4, 11, "Aclass");
  const char* rows[] = {"Atrajectory", "1.1", "d", "binTrans"};
  // The outer loop runs over the columns because binNormal keeps the first character of all rows
  // together, then the second, and so on. A short row ends with a zero byte and is then blank: "d"
  // is d, zero and nine blanks. "Atrajectory" fills all 11 places and has no zero.
  for (int j = 0; j < 11; ++j)
    for (const char* r : rows) {
      const int l = (int)strlen(r);
      expected += j < l ? r[j] : (j == l ? '\0' : ' ');
    }
  expected += bheader(0, 3, 2, "x") + raw(std::vector<double>{1, 3, 5, 2, 4, 6});
  EXPECT_EQ(expected, s);
}

TEST_F(AmatWrite, BinaryTextMatrixInBothOrientations) {
  const char* rows[] = {"ab", "abcd"};
  for (int bstruct : {binNormal, binTrans}) {
    const std::string p = path("t.mat");
    AmatPutFile f;
    ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, bstruct, "", nullptr, nullptr, &f));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("t", 2, 0, charMatrix, rows)));
    amatPutClose(&f);
    // The explicit length 8 is needed because the literal holds a zero byte, at which the string
    // would otherwise end. That zero appears in binNormal only; binTrans fills the short row with
    // plain blanks.
    const std::string data = bstruct == binNormal ? std::string("aabb\0c d", 8) : std::string("ab  abcd");
    EXPECT_EQ((bstruct == binNormal ? bheader(51, 2, 4, "t") : bheader(51, 4, 2, "t")) + data, slurp(p));
  }
  // The pad character replaces the blanks.
  const std::string p = path("p.mat");
  AmatPutFile f;
  ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, binNormal, "", nullptr, nullptr, &f));
  // Only the blank after the terminating zero changes to the pad character; the zero itself stays.
  ASSERT_EQ(0, amatPutMatrixPadding(&f, '.', mat("t", 2, 0, charMatrix, rows)));
  amatPutClose(&f);
  EXPECT_EQ(bheader(51, 2, 4, "t") + std::string("aabb\0c.d", 8), slurp(p));
}

TEST_F(AmatWrite, BinaryNumericCodesAndOrientation) {
  // The plain array is ordered by columns and the row matrix by rows, so each orientation copies
  // one of them in order and has to rearrange the other. With 2 x 2 matrices the headers are
  // alike, and only the order of the data tells the two forms apart.
  int i[] = {1, 2, 3, 4};
  float r0[] = {1, 2}, r1[] = {3, 4};
  float* rows[] = {r0, r1};
  for (int bstruct : {binNormal, binTrans}) {
    const std::string p = path("n.mat");
    AmatPutFile f;
    ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, bstruct, "", nullptr, nullptr, &f));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("i", 2, 2, integerMatrix, i)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("r", 2, 2, realRowMatrix, rows)));
    amatPutClose(&f);
    std::string expected;
    if (bstruct == binNormal)
      expected = bheader(20, 2, 2, "i") + raw(std::vector<int>{1, 2, 3, 4}) + bheader(10, 2, 2, "r") +
                 raw(std::vector<float>{1, 3, 2, 4});
    else
      expected = bheader(20, 2, 2, "i") + raw(std::vector<int>{1, 3, 2, 4}) + bheader(10, 2, 2, "r") +
                 raw(std::vector<float>{1, 2, 3, 4});
    EXPECT_EQ(expected, slurp(p)) << bstruct;
  }
}

TEST_F(AmatWrite, RowWiseTextDeclarationIsRewritten) {
  const std::string p = path("r.txt");
  AmatPutFile f;
  ASSERT_EQ(0, amatPutOpen(p.c_str(), 0, binTrans, "", nullptr, nullptr, &f));
  ASSERT_EQ(0, amatPutRinit(&f, "x", 3, realRowMatrix));
  // The file is still open here, so the declaration has to be flushed before slurp can see it.
  fflush(f.fp);
  // The declaration is padded to 42 characters: 13 of text and 29 blanks. This leaves room for a
  // growing row count to be written over it without moving the rows behind it.
  EXPECT_EQ("#1\nfloat x (0,3)" + std::string(29, ' ') + "\n", slurp(p));
  float row[] = {1.5f, -2, 0};
  for (int k = 0; k < 12; ++k) ASSERT_EQ(0, amatPutRreal(&f, row));
  // There is no flush this time, so the rows and the new count must have reached the file through
  // the appends themselves.
  const std::string s = slurp(p);
  // 14 characters and 28 blanks are again 42, so the rewritten line has kept its length. The
  // search starts at 3 to step over the "#1" line.
  EXPECT_EQ("#1\nfloat x(12,3) " + std::string(28, ' ') + "\n", s.substr(0, s.find('\n', 3) + 1));
  // Appended rows keep the exponent form even for the whole numbers -2 and 0, unlike a matrix
  // written in one call.
  EXPECT_NE(std::string::npos, s.find("\n  1.5000000E+00 -2.0000000E+00  0.0000000E+00\n"));
  ASSERT_EQ(0, amatPutRclose(&f));
  int v[] = {7};
  // Rewriting the count moves the file position back to the declaration; this matrix shows that
  // writing goes on at the end afterwards. The expected text is 19 characters long.
  ASSERT_EQ(0, amatPutMatrix(&f, mat("after", 1, 1, integerMatrix, v)));
  amatPutClose(&f);
  EXPECT_EQ("int after(1,1)\n 7\n\n", slurp(p).substr(slurp(p).size() - 19));
}

TEST_F(AmatWrite, EndTimePatchOverwritesTheStopTime) {
  for (int type : {realMatrix, doubleMatrix}) {
    const std::string p = path("res.mat");
    AmatPutFile f;
    ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, binTrans, "Atrajectory", "1.1", nullptr, &f));
    // State 1 asks the next matrix to note where its stop time is stored. The write moves it to 2,
    // the test sets 3 once the new value is known, and amatPutRclose applies the patch and returns
    // it to 0.
    f.patchState = 1;
    // Column by column the rows are 0 1 and 10 1, so the stored order is 0, 1, 10, 1. The stop
    // time 10 is the third element, two elements into the data.
    float fd[] = {0, 10, 1, 1};
    double dd[] = {0, 10, 1, 1};
    const long before = ftell(f.fp);
    ASSERT_EQ(0, amatPutMatrix(&f, mat("data_1", 2, 2, type, type == realMatrix ? (void*)fd : (void*)dd)));
    const int es = type == realMatrix ? 4 : 8;
    EXPECT_EQ(2, f.patchState);
    EXPECT_EQ(type == realMatrix ? 5 : 6, f.patchType);
    // The second stored column: header, name, one row of two elements.
    EXPECT_EQ(before + 20 + 7 + 2 * es, f.patchPos);
    // A second matrix is begun before the patch, so the patch has to reach back over it without
    // harming its row.
    ASSERT_EQ(0, amatPutRinit(&f, "data_2", 2, type));
    float fr[] = {0, 1};
    double dr[] = {0, 1};
    ASSERT_EQ(0, type == realMatrix ? amatPutRreal(&f, fr) : amatPutRdouble(&f, dr));
    f.patchValue = 7.5;
    f.patchState = 3;
    ASSERT_EQ(0, amatPutRclose(&f));
    EXPECT_EQ(0, f.patchState);
    amatPutClose(&f);

    AmatGetFile g;
    ASSERT_EQ(0, amatGetOpen(p.c_str(), "Atrajectory", "1.1", &g)) << err();
    AmatMatrix d1 = request("data_1", 2, 2, doubleMatrix);
    ASSERT_EQ(0, amatGetMatrix(&g, &d1)) << err();
    // The matrix may come back in the type it has in the file although doubles were requested, so
    // the type is checked before the cast. 7.5 is exact in both types and can be compared
    // directly.
    const double stop = d1.type == realMatrix ? ((float*)d1.data)[1] : ((double*)d1.data)[1];
    EXPECT_EQ(7.5, stop);
    EXPECT_EQ(0.0, d1.type == realMatrix ? ((float*)d1.data)[0] : ((double*)d1.data)[0]);
    AmatMatrix d2 = request("data_2", 1, 2, doubleRowMatrix);
    EXPECT_EQ(0, amatGetMatrix(&g, &d2)) << err();
    amatDel(&d1);
    amatDel(&d2);
    amatGetClose(&g);
  }
}

TEST_F(AmatWrite, RowWiseRefusals) {
  const std::string p = path("x.txt");
  AmatPutFile f;
  // Rows can be added at the end only when they are stored one after another, so binNormal is
  // refused, in text files as well.
  for (int format : {0, 1}) {
    ASSERT_EQ(0, amatPutOpen(p.c_str(), format, binNormal, "", nullptr, nullptr, &f));
    EXPECT_EQ(1, amatPutRinit(&f, "x", 2, doubleMatrix));
    EXPECT_NE(std::string::npos, err().find("has to be opened with \"bstruct = binTrans\""));
    amatPutClose(&f);
  }
  ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, binTrans, "", nullptr, nullptr, &f));
  EXPECT_EQ(1, amatPutRinit(&f, "x", 2, integerMatrix));
  EXPECT_NE(std::string::npos, err().find("Wrong argument \"type\" (= 1)"));
  EXPECT_EQ(1, amatPutRinit(&f, "x", -2, doubleMatrix));
  EXPECT_EQ(4, amatPutRinit(&f, nullptr, 2, doubleMatrix));
  // Nothing was started: appends fail, closing is a no-op.
  double row[] = {1, 2};
  EXPECT_EQ(1, amatPutRdouble(&f, row));
  EXPECT_EQ(0, amatPutRclose(&f));
  // Precision of a binary row fixed by the header.
  ASSERT_EQ(0, amatPutRinit(&f, "x", 2, doubleMatrix));
  float frow[] = {1, 2};
  // A refused append leaves the matrix open and unchanged: the double row that follows is
  // accepted, and the file compared below holds that one row alone.
  EXPECT_EQ(1, amatPutRreal(&f, frow));
  EXPECT_EQ(0, amatPutRdouble(&f, row));
  EXPECT_EQ(0, amatPutRclose(&f));
  amatPutClose(&f);
  EXPECT_EQ(bheader(0, 2, 1, "x") + raw(std::vector<double>{1, 2}), slurp(p));

  FILE* log = tmpfile();
  ASSERT_NE(nullptr, log);
  // A stream that the caller opened accepts whole matrices but no row-wise ones. The test closes
  // the stream itself.
  amatPutConnect(log, "log", &f);
  EXPECT_EQ(1, amatPutRinit(&f, "x", 2, doubleMatrix));
  EXPECT_EQ("Not possible to use functions amatPutRxxx, in order to write\n", err());
  int v[] = {3};
  EXPECT_EQ(0, amatPutMatrix(&f, mat("v", 1, 1, integerMatrix, v)));
  fclose(log);
}

TEST_F(AmatWrite, WholeMatrixRefusals) {
  const std::string p = path("x.txt");
  AmatPutFile f;
  ASSERT_EQ(0, amatPutOpen(p.c_str(), 0, binNormal, "", nullptr, nullptr, &f));
  double v[] = {1};
  EXPECT_EQ(4, amatPutMatrix(nullptr, mat("v", 1, 1, doubleMatrix, v)));
  EXPECT_EQ("Unexpected null-pointer", err());
  EXPECT_EQ(1, amatPutMatrix(&f, mat("v", 1, 1, voidMatrix, v)));
  EXPECT_NE(std::string::npos, err().find("(matrix.type = voidMatrix)"));
  EXPECT_EQ(4, amatPutMatrix(&f, mat(nullptr, 1, 1, doubleMatrix, v)));
  EXPECT_EQ(1, amatPutMatrix(&f, mat("v", 1, 1, 9, v)));
  EXPECT_NE(std::string::npos, err().find("(matrix.type = 9)"));
  // Null data is refused only where there are elements to write; the 0 x 3 matrix of
  // TextNumberLayouts passes with null.
  EXPECT_EQ(4, amatPutMatrix(&f, mat("v", 2, 2, doubleMatrix, nullptr)));
  EXPECT_EQ(1, amatPutMatrix(&f, mat("v", -1, 1, doubleMatrix, v)));
  amatPutClose(&f);
  // Only the first line is in the file, so the arguments were checked before anything of a matrix
  // was written.
  EXPECT_EQ("#1\n", slurp(p));

  EXPECT_EQ(4, amatPutOpen(p.c_str(), 0, binNormal, "", nullptr, nullptr, nullptr));
  EXPECT_EQ(1, amatPutOpen("", 0, binNormal, "K", nullptr, nullptr, &f));
  EXPECT_NE(std::string::npos, err().find("class \"K\" to\nfile \"?missing\""));
  const std::string bad = path("no/such/dir/x.txt");
  EXPECT_EQ(1, amatPutOpen(bad.c_str(), 0, binNormal, "K", nullptr, nullptr, &f));
  EXPECT_NE(std::string::npos, err().find("Error opening file \"" + bad + "\": No such file or directory"));
  // After a failed open the handle must not keep the stale stream of the file closed above.
  EXPECT_EQ(nullptr, f.fp);
  EXPECT_EQ(1, amatWrite(bad.c_str(), 1, mat("v", 1, 1, doubleMatrix, v)));
  // The null is inside the table and not an argument, and the result is 1 instead of 4.
  const AmatWriteEntry entries[] = {{nullptr, 0, nullptr, nullptr}};
  EXPECT_EQ(1, amatWriteAll(p.c_str(), 0, "K", "1", "d", entries, 1));
  amatPutClose(nullptr);
}

TEST_F(AmatWrite, OneCallWritersAndWriteSize) {
  const std::string p = path("one.mat");
  double v[] = {1, 2, 3, 4};
  ASSERT_EQ(0, amatWrite(p.c_str(), 1, mat("v", 2, 2, doubleMatrix, v)));
  // A request without a name takes the matrix found and reports its name.
  AmatMatrix m = request(nullptr);
  ASSERT_EQ(0, amatRead(p.c_str(), &m)) << err();
  EXPECT_STREQ("v", m.name);
  EXPECT_EQ(doubleMatrix, m.type);
  EXPECT_EQ(4.0, ((double*)m.data)[3]);
  amatDel(&m);

  const std::string s = path("size.txt");
  AmatPutFile f;
  ASSERT_EQ(0, amatPutOpen(s.c_str(), 0, binNormal, "", nullptr, nullptr, &f));
  const int dims[] = {3, 40};
  EXPECT_EQ(0, writeSize(&f, 2, dims, "arr"));
  EXPECT_EQ(4, writeSize(&f, 2, dims, nullptr));
  amatPutClose(&f);
  EXPECT_EQ(4, writeSize(nullptr, 2, dims, "arr"));
  // The dimensions become an integer column named after the array with ".size" added. The call
  // with a null name has left no trace between them.
  EXPECT_EQ("#1\nint arr.size(2,1)\n  3\n 40\n\n", slurp(s));
}

}  // namespace
