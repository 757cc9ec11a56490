// Modelica string utilities on ordinary and edge inputs.
#include <string.h>

#include "arrays_test.h"
#include "modelica_utilities.h"

using namespace atest;

namespace {

// Checks the Modelica string functions for length, comparison, scanning, substrings and hashing.
// Positions count bytes from 1, and a scan answers the index just behind what it read. A scan that
// finds nothing answers its start index with 0 or an empty text, so the tables hold successes and
// refusals side by side. Substring errors are raised and leave their text in the qtest sink, which
// is cleared before each of those cases.
class Strings : public ArrayTest {};

TEST_F(Strings, LengthAndCompare) {
  EXPECT_EQ(ModelicaStrings_length(""), 0);
  EXPECT_EQ(ModelicaStrings_length("\xc3\xa9t\xc3\xa9"), 5);  // bytes, not characters
  struct Case {
    const char* a;
    const char* b;
    int caseSensitive;
    // 1 means a sorts before b, 2 equal, 3 after. "abc" against "ABD" gives 1 when case is ignored
    // but 3 when it counts, because the byte 'a' (97) is larger than 'A' (65).
    int expected;
  } cases[] = {
      {"abc", "ABD", 0, 1}, {"abc", "ABD", 1, 3}, {"", "", 0, 2},   {"", "", 1, 2},
      {"ABC", "abc", 0, 2}, {"ab", "abc", 0, 1},  {"abc", "ab", 0, 3}, {"\xc3\xa9", "e", 1, 3},
      {"\xc3\xa9", "\xc3\xa9", 0, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ModelicaStrings_compare(c.a, c.b, c.caseSensitive), c.expected) << c.a << " / " << c.b;
}

TEST_F(Strings, SkipWhiteSpace) {
  // Blanks at 3 and 4 are skipped, so the answer 5 is one past the end of the text.
  EXPECT_EQ(ModelicaStrings_skipWhiteSpace("ab  ", 3), 5);
  EXPECT_EQ(ModelicaStrings_skipWhiteSpace(" \t\nx", 1), 4);
  EXPECT_EQ(ModelicaStrings_skipWhiteSpace("ab", 3), 3);
  EXPECT_EQ(ModelicaStrings_skipWhiteSpace("ab", 9), 9);  // beyond the text: nothing read
}

TEST_F(Strings, ScanInteger) {
  struct Case {
    const char* text;
    int start;
    // Any non-zero value forbids a sign: "+5" is refused with 2 as "  +12abc" is with 1, while
    // "42" is still read.
    int isUnsigned;
    // Text that goes on as a real is refused whole: "12.5" leaves next at 1 instead of 3. Letters
    // merely end the number, so "  +12abc" stops at 6.
    int next;
    int value;
  } cases[] = {
      {"  +12abc", 1, 0, 6, 12}, {"  +12abc", 1, 1, 1, 0}, {"12.5", 1, 0, 1, 0}, {"12e3", 1, 0, 1, 0},
      {"x -7 ", 2, 0, 5, -7},    {"-", 1, 0, 1, 0},        {"", 1, 0, 1, 0},    {"42", 1, 1, 3, 42},
      {"+5", 1, 2, 1, 0},        {"5", 7, 0, 7, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so an output that the scan leaves unwritten shows up.
    int next = -1, value = -1;
    ModelicaStrings_scanInteger(c.text, c.start, c.isUnsigned, &next, &value);
    EXPECT_EQ(next, c.next) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  std::string digits(120, '7');
  ModelicaStrings_scanInteger_Result r = ModelicaStrings_scanInteger_M(digits.c_str(), 1, 0);
  EXPECT_EQ(r.nextIndex, 1);  // more than 99 characters is no integer
}

TEST_F(Strings, ScanReal) {
  struct Case {
    const char* text;
    int isUnsigned;
    // In " 1.5e-3x" the number fills positions 2 to 7, hence 8. An exponent without digits, "1e",
    // refuses the whole number.
    int next;
    double value;
  } cases[] = {
      {" 1.5e-3x", 0, 8, 0.0015}, {"1e", 0, 1, 0},    {"1.", 0, 3, 1},    {".5", 0, 3, 0.5},  {"-2e+3", 0, 6, -2000},
      {"-2e+3", 1, 1, 0},         {"+", 0, 1, 0},     {".", 0, 1, 0},     {"e5", 0, 1, 0},    {"7E2;", 0, 4, 700},
      {"", 0, 1, 0},
  };
  for (const Case& c : cases) {
    int next = -1;
    double value = -1;
    ModelicaStrings_scanReal(c.text, 1, c.isUnsigned, &next, &value);
    EXPECT_EQ(next, c.next) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // The value would be 1, but the 152 characters are too long for a number.
  std::string longNumber = "1." + std::string(150, '0');
  EXPECT_EQ(ModelicaStrings_scanReal_M(longNumber.c_str(), 1, 0).nextIndex, 1);
}

TEST_F(Strings, ScanIdentifierAndString) {
  ModelicaStrings_scanIdentifier_Result id = ModelicaStrings_scanIdentifier_M(" x_1+y", 1);
  EXPECT_EQ(id.nextIndex, 5);
  EXPECT_STREQ(id.identifier, "x_1");
  id = ModelicaStrings_scanIdentifier_M("_x", 1);
  EXPECT_EQ(id.nextIndex, 1);
  EXPECT_STREQ(id.identifier, "");
  id = ModelicaStrings_scanIdentifier_M("ab\xc3\xa9", 1);  // stops at a non-ASCII byte
  EXPECT_EQ(id.nextIndex, 3);
  EXPECT_STREQ(id.identifier, "ab");

  ModelicaStrings_scanString_Result s = ModelicaStrings_scanString_M("  \"a\\\"b\" rest", 1);
  EXPECT_STREQ(s.string, "a\\\"b");  // escapes kept as they stand
  EXPECT_EQ(s.nextIndex, 9);
  // An empty literal gives the same answer as an unclosed or absent one, so a caller cannot tell
  // them apart.
  for (const char* t : {"\"\"", "\"open", "none"}) {
    s = ModelicaStrings_scanString_M(t, 1);
    EXPECT_EQ(s.nextIndex, 1) << t;
    EXPECT_STREQ(s.string, "") << t;
  }
}

TEST_F(Strings, Substring) {
  EXPECT_STREQ(ModelicaStrings_substring("hello", 2, 4), "ell");
  // An end index of -999 stands for the start index, giving one character; a start one past the
  // text gives an empty string.
  EXPECT_STREQ(ModelicaStrings_substring("hello", 2, -999), "e");
  EXPECT_STREQ(ModelicaStrings_substring("hello", 6, -999), "");
  std::string big(10000, 'q');
  big[9999] = 'z';
  EXPECT_STREQ(ModelicaStrings_substring(big.c_str(), 9998, 10000), "qqz");

  struct Case {
    int start, end;
    const char* text;
  } cases[] = {
      {0, 2, "Wrong call of Utilities.Strings.substring:\n  startIndex = 0 (has to be > 0).\n  string     = \"hello\"\n"},
      {3, 2,
       "Wrong call of  Utilities.Strings.substring:\n  startIndex = 3\n  endIndex   = 2 (>= startIndex required)\n  "
       "string     = \"hello\"\n"},
      {2, 6,
       "Wrong call of Utilities.Strings.substring:\n  endIndex = 6 (<= 5 required (=length(string)).\n  string   = "
       "\"hello\"\n"},
      {8, -999,
       "Wrong call of Utilities.Strings.substring:\n  endIndex = 8 (<= 5 required (=length(string)).\n  string   = "
       "\"hello\"\n"},
  };
  for (const Case& c : cases) {
    qtest::clearSink();
    EXPECT_TRUE(raises([&] { ModelicaStrings_substring("hello", c.start, c.end); }));
    EXPECT_TRUE(qtest::sinkHas(c.text)) << qtest::sinkText();
  }
}

TEST_F(Strings, HashIsStableAndSpreads) {
  std::string a = "weather.txt";
  std::string b = a;
  EXPECT_EQ(ModelicaStrings_hashString(a.c_str()), ModelicaStrings_hashString(b.c_str()));
  EXPECT_NE(ModelicaStrings_hashString("weather.txt"), ModelicaStrings_hashString("weather.txu"));
  // The texts differ in their last byte alone, so the hash has to take in the end of a 13-byte
  // text too.
  EXPECT_NE(ModelicaStrings_hashString("abcdefghijklm"), ModelicaStrings_hashString("abcdefghijkln"));
}

}  // namespace
