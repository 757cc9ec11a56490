// Number parsing and printing in the "C" conventions under a host locale
// with a decimal comma, without touching the locale of other threads.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "runtime_test.h"

namespace {

// Sets a decimal-comma locale for the whole process while it lives.
class CommaLocale : public ::testing::Test {
 protected:
  // Locale names differ between systems, so three spellings are tried and the first that setlocale
  // accepts stays in force. A null return means the name is not installed, and if all three fail
  // the test is skipped.
  void SetUp() override {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    for (const char* n : names)
      if (setlocale(LC_ALL, n)) {
        active = true;
        break;
      }
    if (!active) GTEST_SKIP() << "no de_DE locale installed";
    // An accepted name does not prove that the C library prints a comma. Without this probe the
    // tests below could pass under a decimal point and show nothing.
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5");
  }
  // Also runs after a skip in SetUp, hence the flag: the locale is set back only if it was
  // changed. It belongs to the whole process, so leaving it would reach later tests.
  void TearDown() override {
    if (active) setlocale(LC_ALL, "C");
  }
  bool active = false;
};

TEST_F(CommaLocale, ParsingAndPrintingUseTheDecimalPoint) {
  EXPECT_EQ(atofC("2.5"), 2.5);
  double d = 0;
  EXPECT_EQ(sscanfClg(" 1.25", &d), 1);
  EXPECT_EQ(d, 1.25);
  float f = 0;
  EXPECT_EQ(sscanfCg_comma(" 0.5,", &f), 1);
  EXPECT_EQ(f, 0.5f);
  char buf[32];
  // The return counts the text without its terminator: 3 characters for 0.5, the bar, and 4 for
  // 3.25 make 8.
  EXPECT_EQ(snprintfC(buf, sizeof buf, "%g|%.2f", 0.5, 3.25), 8);
  EXPECT_STREQ(buf, "0.5|3.25");
  sprintfC(buf, "%.1e", 1500.0);
  EXPECT_STREQ(buf, "1.5e+03");

  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  fprintfC(file, "%g %g %g\n", 1.5, -2.25, 1e-3);
  // A stream that was just written must be repositioned before it is read. The value 1e-3 goes out
  // as 0.001, which parses back to the same double, so the comparisons can be exact.
  rewind(file);
  double a = 0, b = 0, c = 0;
  EXPECT_EQ(fscanfClf3(file, &a, &b, &c), 3);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, -2.25);
  EXPECT_EQ(c, 1e-3);
  fclose(file);

  // The host locale is still in force after the calls.
  snprintf(buf, sizeof buf, "%.1f", 2.5);
  EXPECT_STREQ(buf, "2,5");
  EXPECT_NE(strstr(setlocale(LC_ALL, nullptr), "de_DE"), nullptr);
  EXPECT_NE(strstr(setAndSaveLocale(), "de_DE"), nullptr);
  freeClocale();
}

// While one thread parses in a loop, another keeps seeing the host locale.
TEST_F(CommaLocale, OtherThreadsKeepTheHostLocale) {
  // Both threads add to the same counter and the flag is polled across threads, so both are
  // atomic. If atofC switched the locale of the process, the printing loop would now and then see
  // 0.5 instead of 0,5.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread parser([&] {
    while (!stop)
      if (atofC("0.5") != 0.5) ++wrong;
  });
  for (int i = 0; i < 20000; ++i) {
    char buf[16];
    snprintf(buf, sizeof buf, "%.1f", 0.5);
    if (strcmp(buf, "0,5") != 0) ++wrong;
  }
  // Must come before the join, as the parser loop ends only on this flag.
  stop = true;
  parser.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The x filling shows how far each call writes. With size 8, six characters of text stay, bytes 6
// and 7 are zero and byte 8 is untouched, while the return is still the full length of 20. With
// size 1 there is room for the terminator alone.
TEST(CLocale, Snprintf) {
  char buf[10];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(snprintfC(buf, 8, "%s", "abcdefghijklmnopqrst"), 20);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(buf[7], '\0');
  EXPECT_EQ(buf[8], 'x');
  EXPECT_EQ(snprintfC(buf, 1, "%d", 42), 2);
  EXPECT_EQ(buf[0], '\0');
}

TEST(CLocale, CharactersAndIntegers) {
  EXPECT_EQ(isspaceC(' '), 1);
  EXPECT_NE(isspaceC('\t'), 0);
  // Values above the range of unsigned char, such as 300 and 1000, must be handled without a table
  // lookup past its end: toupperC hands them back and isalnumC says no.
  EXPECT_EQ(toupperC(300), 300);
  EXPECT_EQ(toupperC('q'), 'Q');
  EXPECT_NE(isdigitC('7'), 0);
  EXPECT_EQ(isalphaC(0xe4), 0);  // no letters beyond ASCII in "C"
  EXPECT_EQ(isalnumC(1000), 0);
  EXPECT_EQ(atoiC("  -42x"), -42);
  EXPECT_EQ(atoiC("4294967297"), 1);  // low 32 bits
}

TEST(CLocale, Scans) {
  char name[256];
  EXPECT_EQ(sscanfCincludename("#include \"weather.txt\"", name), 1);
  EXPECT_STREQ(name, "weather.txt");

  char op[16], word[256];
  EXPECT_EQ(sscanfCcomp_s_par(" <= abc)", op, word), 2);
  EXPECT_STREQ(op, "<=");

  int a = 0, b = 0, c = 0;
  // The middle number is read as hexadecimal from its 0x prefix, so b becomes 16.
  EXPECT_EQ(sscanfCi3_slash("1/0x10/3", &a, &b, &c), 3);
  EXPECT_EQ(b, 16);
  EXPECT_EQ(sscanfCi2_slashlash("4//5", &a, &b), 2);
  EXPECT_EQ(b, 5);
  int n = 0;
  // The count in n includes the two leading blanks, 2 + 4 = 6, and storing it does not add to the
  // return value.
  EXPECT_EQ(sscanfC255s_n("  word rest", word, &n), 1);
  EXPECT_STREQ(word, "word");
  EXPECT_EQ(n, 6);
  char ch = 0;
  double x = 0;
  EXPECT_EQ(sscanfClfc("2.5 ;", &x, &ch), 2);
  EXPECT_EQ(ch, ';');
  int p = 0, q = 0;
  // The word before the bracket ends at a blank, tab or opening parenthesis, so M is split from
  // (3,4). The width of 10 keeps the first word within op, which holds 16 bytes.
  EXPECT_EQ(sscanfCtext_ssdd("double  M(3,4)", "%10s %100[^( \t](%d,%d)", op, word, &p, &q), 4);
  EXPECT_STREQ(word, "M");
  EXPECT_EQ(q, 4);

  // A word longer than the target stops at 255 characters.
  std::string longWord(400, 'w');
  EXPECT_EQ(sscanfC255s(longWord.c_str(), word), 1);
  EXPECT_EQ(strlen(word), 255u);
}

// The blank before the bracket stays in the text, and the bracket itself is returned in next as a
// string of one character.
TEST(CLocale, BracketScan) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  fputs("head text [rest", file);
  rewind(file);
  char text[256], next[2];
  EXPECT_EQ(fscanfC_Bracket_255s(file, text, next), 1);
  EXPECT_STREQ(text, "head text ");
  EXPECT_STREQ(next, "[");
  fclose(file);
}

// The text is what follows the percent sign of a single conversion. A second conversion, as in
// f%s, or a star would make printf take an argument that was not passed, and %n would write
// through one.
TEST(CLocale, RealConversionCheck) {
  for (const char* ok : {"10.3f", "g", "-12.6e", ".3G", "+08.2lf"}) EXPECT_TRUE(qinIsRealConversion(ok)) << ok;
  for (const char* bad : {"", "d", "s", "f%s", "10.3f%n", "1234f", "*.3f", "%f", "3.1234g", "ff"})
    EXPECT_FALSE(qinIsRealConversion(bad)) << bad;
  EXPECT_FALSE(qinIsRealConversion(nullptr));
}

}  // namespace
