// Matrix file reader: round trips of every type in every form, opening and
// the class matrix, the checks of a request, text specifics, whole files,
// continued reading of a growing row matrix, the stop poll.
#include <cmath>
#include <limits>

#include "amat_test.h"

namespace {

using namespace amattest;

class AmatRead : public TempDir {};

// ---- round trips ---------------------------------------------------------------------

struct Form {
  // 0 is text and 1 is binary; bstruct matters for binary only, and a text file reports 0 for it
  // after opening.
  int format;
  int bstruct;
};

class AmatRoundTrip : public TempDir, public ::testing::WithParamInterface<Form> {};

// An empty text row may come back as a null pointer, from which no std::string may be built; null
// and "" are made to compare equal.
std::string nonNull(const char* s) { return s ? s : ""; }

// Writes seven matrices to one file and asks for them again in the same order. The reader only
// moves forward, so a request that is added or moved must keep the order of ms.
TEST_P(AmatRoundTrip, EveryTypeComesBack) {
  const Form form = GetParam();
  const std::string p = path("all.dat");
  int ints[] = {-2147483647, 0, 5, 123, -7, 42};  // 2 x 3
  float reals[] = {1.5f, -0.25f, 3.0e20f, 7.0f};   // 2 x 2
  // The values are compared exactly, so the text form has to write enough digits: 1.0 / 3.0 needs
  // 17 significant ones to come back as the same double. Zero and minus zero compare equal, so the
  // sign of -0.0 is not tested.
  double doubles[] = {1e-300, -2.5, 12345678, 0.1, 1, 3, -0.0, 1.0 / 3.0};  // 4 x 2
  // The last row holds a backslash and a line feed. In the text form both must be escaped, or the
  // row would be split in two and shift the rows after it.
  const char* texts[] = {"alpha", "", "a b", "x\\y\nz"};
  float fr0[] = {1, 2, 3}, fr1[] = {-4.5f, 5e-8f, 6};
  float* frows[] = {fr0, fr1};
  double dr0[] = {0.125, 2}, dr1[] = {1e300, -3}, dr2[] = {4, 1e-5};
  double* drows[] = {dr0, dr1, dr2};
  // Text rows are given with column count 0, and the width is found from the rows. The empty
  // matrix has no data pointer at all, as 0 by 3 leaves no element to write.
  AmatMatrix ms[] = {mat("ints", 2, 3, integerMatrix, ints),  mat("reals", 2, 2, realMatrix, reals),
                     mat("doubles", 4, 2, doubleMatrix, doubles), mat("texts", 4, 0, charMatrix, texts),
                     mat("frows", 2, 3, realRowMatrix, frows),   mat("drows", 3, 2, doubleRowMatrix, drows),
                     mat("empty", 0, 3, doubleMatrix, nullptr)};
  AmatPutFile f;
  ASSERT_EQ(0, amatPutOpen(p.c_str(), form.format, form.bstruct, "Kind", "2.0", "all types", &f)) << err();
  for (auto& m : ms) ASSERT_EQ(0, amatPutMatrix(&f, m)) << m.name << ": " << err();
  amatPutClose(&f);

  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "Kind", "2.0", &g)) << err();
  EXPECT_EQ(form.format, g.format);
  EXPECT_EQ(form.format == 1 ? form.bstruct : 0, g.bstruct);

  // Counts in a request are conditions: 2 and 3 must match the file, while 0, as in the next
  // request, accepts what the file has.
  AmatMatrix i = request("ints", 2, 3, integerMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &i)) << err();
  for (int k = 0; k < 6; ++k) EXPECT_EQ(ints[k], ((int*)i.data)[k]);

  AmatMatrix r = request("reals", 0, 0, realMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &r)) << err();
  ASSERT_EQ(2, r.nrow);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(reals[k], ((float*)r.data)[k]);

  AmatMatrix d = request("doubles", 4, 2, doubleMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &d)) << err();
  EXPECT_EQ(doubleMatrix, d.type);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(doubles[k], ((double*)d.data)[k]) << k;

  AmatMatrix t = request("texts", 0, 0, charMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &t)) << err();
  ASSERT_EQ(4, t.nrow);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(texts[k], nonNull(((char**)t.data)[k])) << k;
  // The longest rows are "alpha" and the one with the escapes, which counts 5 characters once
  // unescaped: x, backslash, y, line feed, z.
  EXPECT_EQ(5, t.ncol);

  AmatMatrix fr = request("frows", 2, 3, realRowMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &fr)) << err();
  EXPECT_EQ(realRowMatrix, fr.type);
  // A row matrix gets spare row pointers so that later reads can add rows: 2 rows are in use, with
  // room for at least 10.
  EXPECT_GE(fr.rowCapacity, 10);
  EXPECT_EQ(2, fr.rowsRead);
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_EQ(frows[a][b], ((float**)fr.data)[a][b]);

  AmatMatrix dr = request("drows", 3, 2, doubleRowMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &dr)) << err();
  EXPECT_EQ(doubleRowMatrix, dr.type);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 2; ++b) EXPECT_EQ(drows[a][b], ((double**)dr.data)[a][b]);

  AmatMatrix e = request("empty", 0, 0, doubleMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &e)) << err();
  EXPECT_EQ(0, e.nrow);
  EXPECT_EQ(3, e.ncol);
  // The code is 0 and still a message is set, so a text in err() alone is no sign of failure.
  EXPECT_NE(std::string::npos, err().find("because number of matrix elements is zero"));

  // All seven matrices are consumed, so this read meets the end of the file. Code 3 keeps that
  // apart from the damage codes, and a caller can loop until it appears.
  AmatMatrix end = request(nullptr);
  EXPECT_EQ(3, amatGetMatrix(&g, &end));
  EXPECT_NE(std::string::npos, err().find("Error reading matrix header from file"));
  EXPECT_EQ(nullptr, end.name);

  // The strings are handed over: the caller frees them, and a second call for the class returns
  // null, as checked below.
  char* cls = amatGetClass(&g);
  char* ver = amatGetVersion(&g);
  char* des = amatGetDescr(&g);
  EXPECT_STREQ("Kind", cls);
  EXPECT_STREQ("2.0", ver);
  EXPECT_STREQ("all types", des);
  EXPECT_EQ(nullptr, amatGetClass(&g));
  free(cls);
  free(ver);
  free(des);
  for (AmatMatrix* m : {&i, &r, &d, &t, &fr, &dr, &e}) amatDel(m);
  amatGetClose(&g);
  // Closing a record that is already closed must do no harm.
  amatGetClose(&g);
}

INSTANTIATE_TEST_SUITE_P(Forms, AmatRoundTrip,
                         ::testing::Values(Form{0, binNormal}, Form{1, binNormal}, Form{1, binTrans}),
                         [](const ::testing::TestParamInfo<Form>& i) {
                           // The name has to be unique per form and made of letters and digits, as
                           // GoogleTest requires: TextNormal, BinaryNormal, BinaryTrans.
                           return std::string(i.param.format == 0 ? "Text" : "Binary") +
                                  (i.param.bstruct == binTrans ? "Trans" : "Normal");
                         });

// ---- opening -------------------------------------------------------------------------

TEST_F(AmatRead, OpeningChecksFormAndClass) {
  // The class matrix is a text matrix whose three rows are class name, version and description;
  // here the description is a single blank.
  const std::string cls = "char Aclass(3,4)\nKind\n1.0\n \n\n";
  struct Case {
    std::string bytes;
    // "NoClass" skips the class check, so "#1" alone opens with 0, while "Kind" on the same bytes
    // gives 4. A null class name does not skip it and is refused with 2.
    const char* className;
    // Null accepts any version, in contrast to a null class name.
    const char* version;
    // The codes tell the causes apart: 1 the class matrix is not text, 2 a wrong class or matrix
    // name, 3 a wrong version, 4 the file ends too early, 5 a bad first character or marker or
    // fewer than 3 rows.
    int code;
    const char* fragment;
  } cases[] = {
      {"#2\n", "Kind", nullptr, 5, "\"#1\" expected, but \"#2\" found"},
      {"", "Kind", nullptr, 5, "Error reading first character"},
      {"#", "Kind", nullptr, 4, "End-Of-File reached."},
      {"\xEF\xBB\xBF#1\n" + cls, "Kind", "1.0", 0, nullptr},
      {"#1 anything here\n" + cls, "Kind", nullptr, 0, nullptr},
      {"#1\n" + cls, "Other", nullptr, 2, "does not correspond to\nthe required class name (= \"Other\")"},
      {"#1\n" + cls, nullptr, nullptr, 2, "required class name"},
      {"#1\n" + cls, "Kind", "1.1", 3, "the version number  (= \"1.0\")"},
      {"#1\nchar class(3,4)\nKind\n1.0\n \n\n", "Kind", nullptr, 0, nullptr},
      {"#1\nchar first(3,4)\nKind\n1.0\n \n\n", "Kind", nullptr, 2, "has not the name \"class\" or \"Aclass\""},
      {"#1\nchar Aclass(2,4)\nKind\n1.0\n\n", "Kind", nullptr, 5, "has less than 3 rows"},
      {"#1\ndouble Aclass(1,1)\n 1\n", "Kind", nullptr, 1, "should be of type \"char\""},
      {"#1\n", "Kind", nullptr, 4, "End-of-File reached"},
      {"#1\n", "NoClass", nullptr, 0, nullptr},
  };
  for (auto& c : cases) {
    const std::string p = path("o.txt");
    spit(p, c.bytes);
    AmatGetFile g;
    EXPECT_EQ(c.code, amatGetOpen(p.c_str(), c.className, c.version, &g)) << c.bytes << err();
    if (c.fragment) {
      EXPECT_NE(std::string::npos, err().find(c.fragment)) << c.bytes << "\n" << err();
    }
    if (c.code == 0) {
      EXPECT_EQ(0, g.format);
      amatGetClose(&g);
    } else {
      // After a failed open the file pointer is null, so the caller has nothing to close.
      EXPECT_EQ(nullptr, g.fp);
    }
  }
  AmatGetFile g;
  EXPECT_EQ(5, amatGetOpen(path("missing").c_str(), "Kind", nullptr, &g));
  EXPECT_NE(std::string::npos, err().find("Not possible to open file"));
  // A null path or a null record is an error of the call and gives 4, while a file that cannot be
  // opened gives 5.
  EXPECT_EQ(4, amatGetOpen(nullptr, "Kind", nullptr, &g));
  EXPECT_EQ(4, amatGetOpen("x", "Kind", nullptr, nullptr));
}

TEST_F(AmatRead, ByteOrderMarkOnlyWhenComplete) {
  // EF 41 is no mark: the file is binary from its first byte.
  const std::string p = path("b.mat");
  // The zeros bring the file to 32 bytes, more than the five 4-byte words of a header, so the read
  // fails on the contents and not on the end of the file.
  spit(p, "\xEF\x41" + std::string(30, '\0'));
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
  EXPECT_EQ(1, g.format);
  AmatMatrix m = request(nullptr);
  // On a little-endian machine the first word is EF 41 00 00, that is 0x41EF or 16879, which is no
  // valid type flag.
  EXPECT_EQ(4, amatGetMatrix(&g, &m));
  EXPECT_NE(std::string::npos, err().find("'-v4'"));
  amatGetClose(&g);
}

// ---- checks of a request -------------------------------------------------------------

TEST_F(AmatRead, RequestChecks) {
  for (int format : {0, 1}) {
    const std::string p = path("c.dat");
    double six[6] = {}, eight[8] = {};
    float f32[] = {1.25f, 2};
    const char* rows[] = {"r"};
    AmatPutFile f;
    ASSERT_EQ(0, amatPutOpen(p.c_str(), format, binNormal, "", nullptr, nullptr, &f));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("m6", 6, 1, doubleMatrix, six)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("m8", 8, 1, doubleMatrix, eight)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("e05", 0, 5, doubleMatrix, nullptr)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("f32", 1, 2, realMatrix, f32)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("txt", 1, 1, charMatrix, rows)));
    amatPutClose(&f);
    struct Case {
      int index;  // matrix in the file
      // A negative count is an upper bound: -7 accepts the 6 rows of m6 and refuses the 8 rows of
      // m8. A positive count must match exactly, and 0 accepts any.
      AmatMatrix req;
      // The preference counts when the request leaves the type open: with 3 the float matrix comes
      // back as double, with 0 it keeps the type of the file.
      int preference;
      int code;
      // Asking for double does not widen a float matrix: the result type becomes realMatrix, or
      // realRowMatrix for a row request. A caller must look at the type after the read before
      // casting data.
      int type;  // result type on success
      // A fragment can go with code 0: e05 has 0 by 5 elements and is accepted for a 3 by 3
      // request, with only a note that it is empty.
      const char* fragment;
    } cases[] = {
        {0, request("m6", -7, 0, doubleMatrix), 0, 0, doubleMatrix, nullptr},
        {1, request("m8", -7, 0, doubleMatrix), 0, 2, 0, "because row dimension <= 7 required."},
        {0, request("m6", 5, 0, doubleMatrix), 0, 2, 0, "because row dimension = 5 required."},
        {0, request("m6", 0, 2, doubleMatrix), 0, 2, 0, "because column dimension = 2 required."},
        {1, request("m8", 0, -0, voidMatrix), 0, 0, doubleMatrix, nullptr},
        {2, request("e05", 3, 3, doubleMatrix), 0, 0, doubleMatrix, "because number of matrix elements is zero."},
        {3, request("f32", 0, 0, doubleMatrix), 0, 0, realMatrix, nullptr},
        {3, request("f32", 0, 0, voidMatrix), 3, 0, doubleMatrix, nullptr},
        {3, request("f32", 0, 0, voidMatrix), 0, 0, realMatrix, nullptr},
        {3, request("f32", 0, 0, doubleRowMatrix), 0, 0, realRowMatrix, nullptr},
        {3, request("f32", 0, 0, integerMatrix), 0, 0, integerMatrix, nullptr},
        {0, request("m6", 0, 0, charMatrix), 0, 2, 0, "should be of type \"char\" and not of type \"double\""},
        {4, request("txt", 0, 0, doubleMatrix), 0, 2, 0, "and not of type \"char\""},
        {0, request("other", 0, 0, doubleMatrix), 0, 2, 0, nullptr},
        {0, request("m6", 0, 0, 9), 0, 4, 0, "Error should never occur when reading matrix"},
    };
    for (auto& c : cases) {
      AmatGetFile g;
      // Opened anew for each case, because reading only goes forward and a refused matrix leaves
      // the position somewhere behind its header.
      ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
      for (int k = 0; k < c.index; ++k) {
        // An open request takes any matrix, which moves the file on to the one under test.
        AmatMatrix skip = request(nullptr);
        ASSERT_EQ(0, amatGetMatrix(&g, &skip)) << err();
        amatDel(&skip);
      }
      // This is a plain copy that shares its pointers with the request; it serves for comparison
      // only and must not be passed to amatDel.
      const AmatMatrix before = c.req;
      EXPECT_EQ(c.code, amatGetMatrixP(&g, &c.req, c.preference)) << format << " " << c.req.name << err();
      if (c.fragment) {
        EXPECT_NE(std::string::npos, err().find(c.fragment)) << err();
      }
      if (c.code == 0) {
        EXPECT_EQ(c.type, c.req.type) << c.req.name;
      } else {
        // A failed read leaves the request as it was.
        EXPECT_EQ(before.data, c.req.data);
        EXPECT_EQ(before.nrow, c.req.nrow);
        EXPECT_EQ(before.type, c.req.type);
      }
      if (c.code == 0 && c.index == 3) {
        // The cast follows the result type, not the requested one; a float array read through a
        // double pointer would give nonsense.
        const double first =
            c.req.type == doubleMatrix ? ((double*)c.req.data)[0]
            : c.req.type == integerMatrix ? ((int*)c.req.data)[0]
            : c.req.type == realRowMatrix ? ((float**)c.req.data)[0][0]
                                          : ((float*)c.req.data)[0];
        // An integer request cuts the fraction, so 1.25 arrives as 1.
        EXPECT_EQ(c.req.type == integerMatrix ? 1.0 : 1.25, first);
      }
      amatDel(&c.req);
      amatGetClose(&g);
    }
  }
}

TEST_F(AmatRead, SuppliedStorage) {
  const std::string p = path("s.txt");
  // Both matrices have the same name and shape, so the second read below can fail only because of
  // its request, and its values 3 4 would show if they reached the buffer.
  spit(p, "#1\ndouble a(2,1)\n 1 2\ndouble a(2,1)\n 3 4\n");
  double buf[2] = {};
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
  // With data set, the reader fills the caller's buffer instead of allocating. The buffer is on
  // the stack, so neither record here may go to amatDel.
  AmatMatrix m = mat("a", 2, 1, doubleMatrix, buf);
  ASSERT_EQ(0, amatGetMatrix(&g, &m));
  EXPECT_EQ(buf, m.data);
  EXPECT_EQ(2.0, buf[1]);
  // Storage without fixed counts cannot be bounded.
  AmatMatrix loose = mat("a", 0, 0, doubleMatrix, buf);
  EXPECT_EQ(4, amatGetMatrix(&g, &loose));
  EXPECT_NE(std::string::npos, err().find("are not all predefined\n(matrix.nrow = 0, matrix.ncol = 0, "
                                          "matrix.type = doubleMatrix)"));
  // Still the 2 of the first matrix and not the 4 of the second: the refusal comes before anything
  // is stored.
  EXPECT_EQ(2.0, buf[1]);
  amatGetClose(&g);
}

// ---- text specifics --------------------------------------------------------------------

TEST_F(AmatRead, TextValuesRowsAndComments) {
  const std::string p = path("t.txt");
  // Comments and blank lines may stand before a declaration, behind it and between numbers. In the
  // text matrix a backslash starts an escape, and the doubled ones in this literal are single in
  // the file.
  spit(p,
       "#1\n# a comment line\n\n  int i(1,3)   # declaration comment\n 2.7 # between\n -2.7\n 1e300\n"
       "char t(3,2)\na\\nb\nabcdefghij\nq\\\\\\x\n"
       "float f(1,1)\n 0.1\n");
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
  AmatMatrix i = request("i", 1, 3, integerMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &i)) << err();
  // Numbers are cut towards zero, so 2.7 gives 2 and -2.7 gives -2. A value beyond the int range
  // is held at the limit: 1e300 gives 2147483647.
  EXPECT_EQ(2, ((int*)i.data)[0]);
  EXPECT_EQ(-2, ((int*)i.data)[1]);
  EXPECT_EQ(2147483647, ((int*)i.data)[2]);
  AmatMatrix t = request("t", 0, 0, charMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &t)) << err();
  // Rows longer than 2*ncol+1 characters are cut.
  EXPECT_EQ((std::vector<std::string>{"a\nb", "abcde", "q\\\\x"}), rowsOf(t));
  // With ncol 2 declared the limit is 2*2+1 = 5 characters, so "abcdefghij" is cut to "abcde".
  // That row is the longest and sets the new column count.
  EXPECT_EQ(5, t.ncol);
  AmatMatrix d = request("f", 1, 1, doubleRowMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &d)) << err();
  // The file says float, so a request for double rows yields float rows, and 0.1 is compared as
  // 0.1f.
  EXPECT_EQ(realRowMatrix, d.type);
  EXPECT_EQ(0.1f, ((float**)d.data)[0][0]);
  for (AmatMatrix* m : {&i, &t, &d}) amatDel(m);
  amatGetClose(&g);
}

TEST_F(AmatRead, BinaryTextRowsAreCut) {
  const std::string p = path("b.mat");
  const char* rows[] = {"ab", "abcd"};
  const char* padded[] = {"ab  ", "abcd"};
  struct Case {
    int bstruct;
    const char* const* rows;
    // Only the transposed form shows a difference: without stripping, the blanks of "ab  " are
    // kept, and with it they go. The normal form returns "ab" either way.
    int strip;
    const char* first;
  } cases[] = {{binNormal, rows, 1, "ab"}, {binNormal, rows, 0, "ab"}, {binTrans, padded, 1, "ab"},
               {binTrans, padded, 0, "ab  "}};
  for (auto& c : cases) {
    AmatPutFile f;
    ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, c.bstruct, "K", nullptr, nullptr, &f));
    // The cast only drops const for the record's data pointer.
    ASSERT_EQ(0, amatPutMatrix(&f, mat("t", 2, 0, charMatrix, (void*)c.rows)));
    amatPutClose(&f);
    AmatGetFile g;
    ASSERT_EQ(0, amatGetOpen(p.c_str(), "K", nullptr, &g));
    AmatMatrix t = request("t", 2, 0, charMatrix);
    ASSERT_EQ(0, amatGetMatrixP3(&g, &t, 0, nullptr, c.strip)) << err();
    EXPECT_EQ((std::vector<std::string>{c.first, "abcd"}), rowsOf(t)) << c.bstruct << c.strip;
    amatDel(&t);
    amatGetClose(&g);
  }
}

TEST_F(AmatRead, LongStoredNameMatchesItsFirstHundredCharacters) {
  const std::string p = path("n.mat");
  const std::string longName(150, 'n');
  double v[] = {5};
  ASSERT_EQ(0, amatWrite(p.c_str(), 1, mat(longName.c_str(), 1, 1, doubleMatrix, v)));
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
  // The file name part has 150 characters, but 100 are enough to match; a comparison with the full
  // stored name would refuse this request.
  AmatMatrix m = request(longName.substr(0, 100).c_str(), 1, 1, doubleMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &m)) << err();
  EXPECT_EQ(5.0, ((double*)m.data)[0]);
  amatDel(&m);
  amatGetClose(&g);
}

TEST_F(AmatRead, NameFirstThenData) {
  const std::string p = path("g.txt");
  spit(p, "#1\nint a(1,1)\n 4\n");
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
  int eof = -1;
  // This reads the header only. The next amatGetMatrix goes on with the same matrix, which is the
  // only one in the file, and the caller owns the returned name.
  char* name = amatGetName(&g, &eof);
  ASSERT_STREQ("a", name);
  EXPECT_EQ(0, eof);
  AmatMatrix m = request(nullptr, 0, 0, integerMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &m)) << err();
  // The name was already handed out by amatGetName, so the record gets none.
  EXPECT_EQ(nullptr, m.name);
  EXPECT_EQ(4, ((int*)m.data)[0]);
  free(name);
  amatDel(&m);
  // Null has two meanings, told apart by eof: 1 is the regular end of the file, 0 an error such as
  // the null record below.
  EXPECT_EQ(nullptr, amatGetName(&g, &eof));
  EXPECT_EQ(1, eof);
  amatGetClose(&g);
  EXPECT_EQ(nullptr, amatGetName(nullptr, &eof));
  EXPECT_EQ(0, eof);
}

// ---- whole files -----------------------------------------------------------------------

class AmatReadAll : public TempDir {
 protected:
  void SetUp() override {
    // The override replaces the set-up of the base class, so that one is called first, before
    // path() and spit() are used.
    TempDir::SetUp();
    file_ = path("all.txt");
    spit(file_,
         "#1\nchar Aclass(3,1)\nT\n1\n \n\n"
         "double a(2,1)\n 1 2\n\nchar b(2,1)\nx\ny\n\nint c(1,1)\n 9\n\n");
  }
  std::string file_;
};

TEST_F(AmatReadAll, ReadsAndLinksDimensions) {
  int c[1] = {};
  AmatMatrix a = request("a", 0, 1, doubleMatrix), b = request("b", 0, 0, charMatrix);
  AmatMatrix cm = mat("c", 1, 1, integerMatrix, c);
  // The second value demands that the matrix is present. The third ties the row count to another
  // entry, 1 to its rows and 2 to its columns, and the fifth is the index of that entry: the 2
  // rows of a must equal the 2 rows of b.
  AmatReadEntry entries[] = {{&a, 1, 1, 0, 1, 0, 0}, {&b, 1, 0, 0, 0, 0, 0}, {&cm, 0, 0, 0, 0, 0, 0}};
  ASSERT_EQ(0, amatReadAll(file_.c_str(), "T", "1", entries, 3)) << err();
  EXPECT_EQ(1, entries[0].found);
  // An entry that is not required is still read when the file has it. Its storage is the local
  // array c, so cm is not passed to amatDel.
  EXPECT_EQ(9, c[0]);
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), rowsOf(b));
  amatDel(&a);
  amatDel(&b);
}

TEST_F(AmatReadAll, Failures) {
  int c[1] = {};
  struct Case {
    std::vector<AmatReadEntry> entries;
    int code;
    const char* fragment;
  };
  // The cases share these records through pointers, so the loop below must restore them after each
  // read.
  AmatMatrix a = request("a", 0, 1, doubleMatrix), b = request("b", 0, 0, charMatrix);
  AmatMatrix cm = mat("c", 1, 1, integerMatrix, c), d = request("d", 0, 0, doubleMatrix);
  // Both counts are fixed but no storage is given, which a whole-file read refuses; a, with its
  // row count open, gets its storage from the reader.
  AmatMatrix nostore = request("c", 1, 1, integerMatrix);
  Case cases[] = {
      {{{&a, 1, 0, 0, 0, 0, 0}, {&b, 1, 0, 0, 0, 0, 0}}, 5, "Matrix \"c\" is not expected on file"},
      {{{&a, 1, 0, 0, 0, 0, 0}, {&b, 1, 0, 0, 0, 0, 0}, {&cm, 1, 0, 0, 0, 0, 0}, {&d, 1, 0, 0, 0, 0, 0}},
       5,
       "Matrix \"d\" has to be present on file"},
      {{{&a, 1, 0, 0, 0, 0, 0}, {&b, 1, 0, 0, 0, 0, 0}, {&cm, 1, 1, 0, 0, 0, 0}}, 5, "Programming error"},
      {{{&a, 1, 0, 0, 0, 0, 0}, {&b, 1, 0, 0, 0, 0, 0}, {&nostore, 1, 0, 0, 0, 0, 0}},
       5,
       "without providing storage for\narray \"c\", (although 1 number of elements required)"},
      {{{&a, 1, 2, 0, 2, 0, 0}, {&b, 1, 0, 0, 0, 0, 0}, {&cm, 1, 0, 0, 0, 0, 0}},
       5,
       "because row dimension does not agree with column dimension of\nmatrix \"c(1,1)\""},
      {{{&a, 1, 1, 0, 7, 0, 0}, {&b, 1, 0, 0, 0, 0, 0}, {&cm, 1, 0, 0, 0, 0, 0}},
       5,
       "Index rowIndex/colIndex (= 7)"},
  };
  for (auto& c : cases) {
    AmatGetFile g;
    ASSERT_EQ(0, amatGetOpen(file_.c_str(), "T", nullptr, &g));
    EXPECT_EQ(c.code, amatReadAll2(&g, c.entries.data(), (int)c.entries.size())) << c.fragment;
    EXPECT_NE(std::string::npos, err().find(c.fragment)) << err();
    EXPECT_EQ(nullptr, g.fp);  // closed in every case
    for (AmatMatrix* m : {&a, &b, &d}) {
      // amatDel would free the name as well, and the next case needs it to find the matrix. It is
      // taken out first and put back, followed by the type and the column count of the original
      // request.
      char* keep = m->name;
      m->name = nullptr;
      const int type = m->type == charMatrix ? charMatrix : doubleMatrix;
      amatDel(m);
      m->name = keep;
      m->type = type;
      m->ncol = m == &a ? 1 : 0;
    }
  }
  // The names are still in place here, so this last pass frees them too. cm is left out because
  // its data is the local array.
  for (AmatMatrix* m : {&a, &b, &d, &nostore}) amatDel(m);
  // The wrong class is found before any entry is needed, so a null list with count 0 will do.
  EXPECT_EQ(2, amatReadAll(file_.c_str(), "U", nullptr, nullptr, 0));
}

// ---- continued reading -----------------------------------------------------------------

class AmatContinued : public TempDir, public ::testing::WithParamInterface<int> {};

// Writer and reader have the same file open at once. The matrix is read with 2 rows, then again
// with 7 and 15, and each later read must add only the new rows to the record.
TEST_P(AmatContinued, GrownRowMatrixIsExtended) {
  const int format = GetParam();
  const std::string p = path("grow.dat");
  AmatPutFile w;
  // A binary matrix stored by columns could not grow by appending rows, hence the transposed form.
  ASSERT_EQ(0, amatPutOpen(p.c_str(), format, binTrans, "Atrajectory", "1.1", nullptr, &w));
  ASSERT_EQ(0, amatPutRinit(&w, "data_2", 2, doubleMatrix));
  for (int k = 0; k < 2; ++k) {
    // Row k holds k and k/2, so a row that is lost, repeated or misplaced shows up in the final
    // check.
    const double row[] = {(double)k, k * 0.5};
    ASSERT_EQ(0, amatPutRdouble(&w, row));
  }
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "Atrajectory", "1.1", &g)) << err();
  // The header is at the first non-blank character in a text file.
  if (format == 0) {
    int c;
    while ((c = fgetc(g.fp)) == '\n' || c == ' ') {
    }
    // The character that ended the loop belongs to the header; once it is pushed back, ftell gives
    // its position.
    ungetc(c, g.fp);
  }
  const long header = ftell(g.fp);
  AmatMatrix m = request("data_2", 0, 2, doubleRowMatrix);
  ASSERT_EQ(0, amatGetMatrix(&g, &m)) << err();
  ASSERT_EQ(2, m.nrow);
  // The place behind the rows read so far, where the next read goes on.
  long pos = ftell(g.fp);
  for (int k = 2; k < 15; ++k) {
    const double row[] = {(double)k, k * 0.5};
    // The reader has a stream of its own, so the row must have reached the file when this call
    // returns.
    ASSERT_EQ(0, amatPutRdouble(&w, row));
    if (k == 6 || k == 14) {
      // The header is read again because it carries the new row count. The data is then continued
      // from pos, and the rows already in m are kept.
      ASSERT_EQ(0, fseek(g.fp, header, SEEK_SET));
      ASSERT_EQ(0, amatGetMatrixP2(&g, &m, 0, &pos)) << err();
      ASSERT_EQ(k + 1, m.nrow);
      EXPECT_EQ(k + 1, m.rowsRead);
      // Must be taken after every read; an old position would read rows a second time.
      pos = ftell(g.fp);
    }
  }
  EXPECT_EQ(20, m.rowCapacity);  // ten spare pointers, then doubled
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ((double)k, ((double**)m.data)[k][0]);
    EXPECT_EQ(k * 0.5, ((double**)m.data)[k][1]);
  }
  // A file whose matrix lost columns is refused instead of overrunning rows.
  m.ncol = 3;
  ASSERT_EQ(0, fseek(g.fp, header, SEEK_SET));
  // The header says 2 columns and the record now claims 3.
  EXPECT_EQ(2, amatGetMatrixP2(&g, &m, 0, &pos));
  // Put back before amatDel, so that the record describes its rows correctly again.
  m.ncol = 2;
  // The row matrix is finished before the file is closed.
  amatPutRclose(&w);
  amatPutClose(&w);
  amatDel(&m);
  amatGetClose(&g);
}

INSTANTIATE_TEST_SUITE_P(Forms, AmatContinued, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Binary" : "Text"; });

int stopAtOnce() { return 1; }

TEST_F(AmatRead, StopRequestEndsARowMatrixRead) {
  const std::string p = path("stop.mat");
  float v[] = {1, 2, 3, 4};
  ASSERT_EQ(0, amatWrite(p.c_str(), 1, mat("r", 2, 2, realMatrix, v)));
  // The hook is global and a non-zero result stops the read. It is set after the file is written
  // and cleared again below, or later tests would be stopped as well.
  amatStopRequest = stopAtOnce;
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
  AmatMatrix m = request("r", 0, 0, realRowMatrix);
  EXPECT_EQ(4, amatGetMatrix(&g, &m));
  amatStopRequest = nullptr;
  EXPECT_EQ("Reading of file \"" + p + "\" stopped by user.\n", err());
  // The rows begun before the stop are released by the reader, and the request stays without data.
  EXPECT_EQ(nullptr, m.data);
  amatDel(&m);
  amatGetClose(&g);
}

}  // namespace
