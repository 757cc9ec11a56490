// Numbers, Booleans and enumeration values as text.
#include <locale.h>
#include <sys/stat.h>

#include "arrays_test.h"

using namespace atest;

namespace {

// Checks how numbers, Booleans and enumeration values become text: padding, justification,
// precision and the limits on each. The format checks run twice, the second time under another
// thread locale, because the results must keep their decimal point there. Bad arguments must raise
// an error with the given condition.
class ValueText : public ArrayTest {};

TEST_F(ValueText, Formats) {
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass runs under a decimal-comma locale when the host has one.
    locale_t comma = (locale_t)0, old = (locale_t)0;
    if (pass == 1) {
      for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // newlocale answers 0 for a locale the host lacks, so the names are tried in turn. C.UTF-8
        // comes last: it has a decimal point and merely repeats the first pass.
        comma = newlocale(LC_ALL_MASK, name, (locale_t)0);
        if (comma) break;
      }
      if (!comma) break;
      old = uselocale(comma);
    }
    EXPECT_STREQ("3.14159", Real2String2(3.14159265, 0, 0));
    EXPECT_STREQ("1.5   ", Real2String2(1.5, 1, 6));
    EXPECT_STREQ("   42", Integer2String2(42, 0, 5));
    EXPECT_STREQ("42   ", Integer2String2(42, 1, 5));
    // Precision 3 fills up with zeros to "007", then width 5 adds blanks.
    EXPECT_STREQ("  007", Integer2String(7, 5, 3));
    EXPECT_STREQ("2.5  ", Real2String3(2.5, 1, 5, 3));
    EXPECT_STREQ("true", Boolean2String2(1, 0, 0));
    EXPECT_STREQ("false  ", Boolean2String2(0, 1, 7));
    EXPECT_STREQ("     2.500", Real2StringFormat("10.3f", 2.5));
    EXPECT_STREQ("1.250000e+00", Real2StringFormat("e", 1.25));
    // The former locale has to be back in use before the other one is freed.
    if (old) uselocale(old);
    if (comma) freelocale(comma);
  }
}

TEST_F(ValueText, Enumerations) {
  const std::string longName(150, 'x');
  char a[] = "low", b[] = "high";
  char* names[] = {a, b, const_cast<char*>(longName.c_str())};
  int dims[] = {3};
  StringArray n = {1, dims, names};
  EXPECT_STREQ("high  ", Enum2String2(2, 1, 6, n));
  EXPECT_STREQ("   low", Enum2String2(1, 0, 6, n));
  // The 150-character name comes back whole; the limit of 40 concerns the minimum width, not the
  // text.
  EXPECT_EQ(longName, Enum2String2(3, 0, 0, n));
  for (int x : {0, 4}) EXPECT_ARRAY_ERROR(Enum2String2(x, 0, 0, n), "", "names.ndims==1 && x>=1 && x<=names.dims[0]");
  int dims2[] = {1, 3};
  // The same names as a 1x3 matrix are refused, since a vector is required.
  StringArray m = {2, dims2, names};
  EXPECT_ARRAY_ERROR(Enum2String2(1, 0, 0, m), "", "names.ndims==1 && x>=1 && x<=names.dims[0]");
  EXPECT_ARRAY_ERROR(Enum2String2(1, 0, 40, n), "", "minwidth<40");
}

TEST_F(ValueText, FailedChecks) {
  EXPECT_ARRAY_ERROR(Real2String(1, 40, 1), "", "precision<40 && minwidth<40");
  EXPECT_ARRAY_ERROR(Real2String3(1, 0, 1, 40), "", "precision<40 && minwidth<40");
  EXPECT_ARRAY_ERROR(Integer2String(1, 1, 40), "", "precision<40 && minwidth<40");
  EXPECT_ARRAY_ERROR(Integer2String2(1, 0, 40), "", "minwidth<40");
  EXPECT_ARRAY_ERROR(Boolean2String2(1, 0, 40), "", "minwidth<40");
  // 1e300 needs 301 digits before the point, far beyond a buffer whose last index is 99.
  EXPECT_ARRAY_ERROR(Real2StringFormat("120f", 1e300), "", "buf[99]=='\\0'");
  // Refused are conversions that do not take a double, anything after the first conversion, and
  // "*", which would need a further argument for the width.
  for (const char* bad : {"s", "d", "f%s", "10.3f%n", "", "*f"})
    EXPECT_ARRAY_ERROR(Real2StringFormat(bad, 1.0), "", "format is one floating conversion");
}

}  // namespace
