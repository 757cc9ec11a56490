// Damaged matrix files: every one gives a clear error, never a read or write
// outside a buffer and never an allocation sized by a bad header (the texts
// below are the end-of-file ones, not the allocation ones).
#include <random>

#include "amat_test.h"

namespace {

using namespace amattest;

class AmatMalformed : public TempDir {
 protected:
  // Reads the first matrix of a class-less file with the given request.
  int readFirst(const std::string& bytes, AmatMatrix req) {
    const std::string p = path("bad.dat");
    spit(p, bytes);
    AmatGetFile g;
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // returning int. With "NoClass" no class matrix is looked for, so the damage is met by
    // amatGetMatrix and not by the open.
    EXPECT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g)) << err();
    const int r = amatGetMatrix(&g, &req);
    // The request came in by value, so what it holds is released here, after a failed read too;
    // the caller sees only the code and the text in err().
    amatDel(&req);
    amatGetClose(&g);
    return r;
  }
};

TEST_F(AmatMalformed, BinaryFiles) {
  const std::string one = raw(std::vector<double>{1.0});
  // 2^30 rows times 2^30 columns are 2^60 elements: the product wraps to 0 in 32 bits, and at 8
  // bytes each the 2^63 bytes exceed a signed 64-bit size.
  const int big = 0x40000000;
  // The first argument of bheader is a flag read by decimal digits, units for the matrix type and
  // tens for the precision: 2 gives type 2, 30 and 31 give precision 3, -10 gives precision -1.
  struct Case {
    std::string bytes;
    bool named;  // request the name "m"
    int code;
    const char* fragment;
  } cases[] = {
      {bheader(0, 1, 1, "m").substr(0, 10), false, 4, "End-Of-File reached."},
      {bheader(0, 1, 1, "m", 10).substr(0, 23), false, 4, "End-Of-File reached."},
      {bheader(0, 1, 1, "m", 10).substr(0, 23), true, 4, "End-Of-File reached."},
      {bheader(1000, 1, 1, "m") + one, false, 4, "must be saved with '-v4'"},
      {bheader(-1000, 1, 1, "m") + one, false, 4, "must be saved with '-v4'"},
      {std::string("\0\0\0\x33", 4) + bheader(0, 1, 1, "m").substr(4), false, 4, "'-v4'"},
      {bheader(2, 1, 1, "m") + one, false, 4, "Wrong type flag (= 2) of matrix \"m\""},
      {bheader(-10, 1, 1, "m") + one, false, 4, "Wrong precision flag (= -1) of numeric matrix \"m\""},
      {bheader(30, 1, 1, "m") + one, false, 4, "Wrong precision flag (= 3)"},
      {bheader(31, 1, 1, "m") + one, false, 4, "Wrong precision flag (= 3) of character matrix"},
      {bheader(0, -1, 1, "m") + one, false, 4, "Wrong row dimension (= -1)"},
      {bheader(0, 1, -3, "m") + one, false, 4, "Wrong column dimension (= -3)"},
      {bheader(0, big, big, "m") + one, false, 4, "End-Of-File reached."},
      {bheader(20, 0x7fffffff, 0x7fffffff, "m") + one, false, 4, "End-Of-File reached."},
      {bheader(51, 0x7fffffff, 1, "m") + one, false, 4, "End-Of-File reached."},
      {bheader(1, 0x7fffffff, 2, "m") + one, false, 4, "End-Of-File reached."},
      {bheader(0, 3, 1, "m") + raw(std::vector<double>{1, 2}), false, 4, "End-Of-File reached."},
      {bheader(0, 1, 1, "m", 0x7fffffff) + one, false, 4, "End-Of-File reached."},
      {bheader(0, 1, 1, "m", 0x7fffffff) + one, true, 4, "End-Of-File reached."},
      {bheader(0, 1, 1, "x") + one, true, 2, "because matrix-name = \"m\" required."},
      {word(0) + word(1) + word(1) + word(0) + word(0) + one, false, 0, nullptr},
      {word(0) + word(1) + word(1) + word(0) + word(-5) + one, false, 0, nullptr},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.code, readFirst(c.bytes, request(c.named ? "m" : nullptr))) << c.fragment << "\n" << err();
    // The two cases without a fragment are accepted files: a name length of 0 or -5 still gives a
    // readable 1 by 1 matrix, so there is no message to look for.
    if (c.fragment) {
      EXPECT_NE(std::string::npos, err().find(c.fragment)) << err();
    }
  }
}

TEST_F(AmatMalformed, TextFiles) {
  // Each text starts with "#1", so the open succeeds and the damage lies in the declaration or the
  // data behind it.
  struct Case {
    const char* text;
    int code;
    const char* fragment;
  } cases[] = {
      {"#1\nmatrix a(1,1)\n 1\n", 4, "Error scanning the following declaration on file"},
      {"#1\ndouble a (1,1)\n 1\n", 4, "double a (1,1)\n"},
      {"#1\ndouble a(2,2)\n 1 2 3\n", 4, "End-of-File reached"},
      {"#1\ndouble a(1,2)\n 1 x\n", 4, "Error when reading element (1,2) of matrix \"a(1,2)\""},
      {"#1\nint a(1,1)\n -\n", 4, "No number found."},
      {"#1\ndouble a(100000000,100000000)\n 1\n", 4, "End-Of-File reached."},
      {"#1\nfloat a(2000000000,1)\n 1\n", 4, "End-Of-File reached."},
      {"#1\nchar a(2000000000,1)\nx\n", 4, "End-Of-File reached."},
      {"#1\nchar a(3,1)\nx\n", 4, "Error reading data of text matrix \"a(3,1)\""},
      {"#1\ndouble a(-1,2)\n", 4, "Wrong row dimension (= -1)"},
      {"#1\ndouble a(1,-2)\n", 4, "Wrong column dimension (= -2)"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.code, readFirst(c.text, request(nullptr))) << c.text << err();
    // The search is case sensitive, which matters here: three numbers for a 2 by 2 matrix expect
    // "End-of-File", while the huge numeric counts expect "End-Of-File".
    EXPECT_NE(std::string::npos, err().find(c.fragment)) << c.text << "\n" << err();
  }
  // A huge declared width takes no more than the file holds.
  const std::string p = path("w.txt");
  // The limit of 2*ncol+1 characters per row would be 4000000001 here, more than an int can hold.
  spit(p, "#1\nchar a(1,2000000000)\nxyz\n");
  AmatGetFile g;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "NoClass", nullptr, &g));
  AmatMatrix m = request(nullptr);
  ASSERT_EQ(0, amatGetMatrix(&g, &m)) << err();
  EXPECT_EQ((std::vector<std::string>{"xyz"}), rowsOf(m));
  // The column count is that of the longest row read, not the declared one.
  EXPECT_EQ(3, m.ncol);
  amatDel(&m);
  amatGetClose(&g);
}

TEST_F(AmatMalformed, ReadAllReportsADamagedMatrix) {
  const std::string p = path("d.txt");
  spit(p, "#1\nchar Aclass(3,1)\nT\n1\n \n\ndouble a(2,1)\n 1\n");
  AmatMatrix a = request("a", 0, 0, doubleMatrix);
  AmatReadEntry entries[] = {{&a, 1, 0, 0, 0, 0, 0}};
  EXPECT_EQ(5, amatReadAll(p.c_str(), "T", nullptr, entries, 1));
  EXPECT_EQ(nullptr, a.data);
  amatDel(&a);
  // Now "a" is complete and the damage follows it: "broken" is scanned as the next declaration.
  // Reading therefore goes on after the last entry is satisfied, and the result is 4 instead of 5.
  spit(p, "#1\nchar Aclass(3,1)\nT\n1\n \n\n" + std::string("double a(1,1)\n 1\nbroken"));
  // The entry holds the address of a, so refilling a in place is enough to use the same entries
  // again.
  a = request("a", 0, 0, doubleMatrix);
  EXPECT_EQ(4, amatReadAll(p.c_str(), "T", nullptr, entries, 1));
  EXPECT_NE(std::string::npos, err().find("Error scanning the following declaration"));
  amatDel(&a);
}

// Damaged copies of valid files, read to their end: any result code, no
// fault (the build with AddressSanitizer makes this a bounds check).
TEST_F(AmatMalformed, DamagedCopiesAreReadSafely) {
  const std::string good = path("good.dat");
  int ints[] = {1, -2, 3, 4};
  double doubles[] = {0.5, 1e10, -3, 7};
  const char* rows[] = {"row one", "", "r\\3"};
  float fr0[] = {1, 2}, fr1[] = {3, 4};
  float* frows[] = {fr0, fr1};
  // The seed is fixed and the sequence of mt19937 is laid down by the C++ standard, so a failing
  // round comes back on the next run.
  std::mt19937 random(12345);
  // Form 0 is text, 1 is binary in normal order, 2 is binary transposed.
  for (int form = 0; form < 3; ++form) {
    AmatPutFile f;
    ASSERT_EQ(0, amatPutOpen(good.c_str(), form == 0 ? 0 : 1, form == 2 ? binTrans : binNormal, "K", "1", "d", &f));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("i", 2, 2, integerMatrix, ints)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("d", 4, 1, doubleMatrix, doubles)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("t", 3, 0, charMatrix, rows)));
    ASSERT_EQ(0, amatPutMatrix(&f, mat("r", 2, 2, realRowMatrix, frows)));
    amatPutClose(&f);
    const std::string bytes = slurp(good);
    for (int round = 0; round < 300; ++round) {
      std::string bad = bytes;
      const int edits = 1 + (int)(random() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = random() % bad.size();
        switch (random() % 4) {
          case 0:
            bad[at] = (char)(random() % 256);
            break;
          case 1:
            bad[at] = (char)(bad[at] ^ (1 << (random() % 8)));
            break;
          case 2:
            bad.resize(at);
            break;
          default:
            // The literal has 18 characters and its terminating zero, so indices 0 to 18 are in
            // range; the modulus must change with the literal.
            bad[at] = "0123456789-(),#\\n "[random() % 19];
            break;
        }
        // A cut at position 0 leaves nothing to edit, and the next round of the loop would compute
        // a remainder by zero. The empty file is still written and opened.
        if (bad.empty()) break;
      }
      const std::string p = path("bad.dat");
      spit(p, bad);
      AmatGetFile g;
      // Odd rounds check the class matrix during the open; even rounds skip that check, so damage
      // there is left to the reads below.
      const int open = amatGetOpen(p.c_str(), round % 2 ? "K" : "NoClass", nullptr, &g);
      ASSERT_TRUE(open >= 0 && open <= 5);
      // A failed open leaves no file open, so there is nothing to close.
      if (open != 0) continue;
      // Eight is more than the matrices written to the file; the first non-zero code ends the loop
      // earlier.
      for (int k = 0; k < 8; ++k) {
        AmatMatrix m = request(nullptr, 0, 0, k % 3 == 0 ? doubleRowMatrix : voidMatrix);
        const int r = amatGetMatrixP3(&g, &m, k % 2 ? 3 : 0, nullptr, k % 2);
        ASSERT_TRUE(r >= 0 && r <= 5);
        // Released before the code is looked at, so that a failed read does not show up as a leak.
        amatDel(&m);
        if (r != 0) break;
      }
      amatGetClose(&g);
    }
  }
}

}  // namespace
