// Error texts, the constant record and the current context.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "integrators.h"

namespace {

// Passes the two lists as pointer and count, the form integratorFormatError takes, and copies the
// text out of the local buffer.
std::string format(int number, std::initializer_list<double> reals, std::initializer_list<int> ints) {
  char buffer[1024];
  integratorFormatError(buffer, sizeof buffer, number, reals.begin(), (int)reals.size(), ints.begin(),
                        (int)ints.size());
  return buffer;
}

TEST(IntegratorTexts, PlacesAreFilledInOrder) {
  EXPECT_EQ(format(4, {}, {130, 70}),
            "Length needed for double precision work array DUM is 130,\nexceeds actual length = 70.\n");
  EXPECT_EQ(format(26, {1.5, 2.0}, {}),
            "Not allowed to change the value of the actual time instant T.\nT was changed from 1.500000e+00 to "
            "2.000000e+00.\n");
  EXPECT_EQ(format(34, {0.5, -1.0}, {3}),
            "At time T (=5.000000e-01), weighted error tolerance EWT(3) (=-1.000000e+00)\nhas become less or equal "
            "0.\n");
  // Number 29 lies within 1..50 and has a table entry, which itself reports a wrong number; 51 and
  // -99 lie outside and get the other sentence.
  EXPECT_EQ(format(29, {}, {}), "Wrong error text (number 29)\n");
  EXPECT_EQ(format(51, {}, {}), "No error text available (wrong error number 51).\n");
  EXPECT_EQ(format(-99, {}, {}), "No error text available (wrong error number -99).\n");
}

TEST(IntegratorTexts, NumbersUseTheCLocale) {
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  // Copied, because the next setlocale call may overwrite the string behind the returned pointer.
  std::string saved = previous ? previous : "C";
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no decimal-comma locale";
  const std::string text = format(25, {0.25}, {});
  // Restored before the check, so that later tests run in the old locale whatever the outcome.
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(text.find("2.500000e-01"), std::string::npos) << text;
}

TEST(IntegratorTexts, ShortBufferIsCutAndTerminated) {
  char buffer[8];
  // As with snprintf, the return value is the length of the whole text, here 35, while the 8-byte
  // buffer keeps 7 characters and the terminator.
  const int wanted = integratorFormatError(buffer, sizeof buffer, 2, nullptr, 0, nullptr, 0);
  EXPECT_EQ(std::string(buffer), "Number ");
  EXPECT_EQ(wanted, (int)std::string("Number of equations NEQ (=0) <= 0.\n").size());
}

TEST(IntegratorTexts, WarningsAreLevelOne) {
  for (int n = 1; n <= 50; ++n) {
    EXPECT_NE(integratorErrorText(n), nullptr) << n;
    // Only 34, 36 and 50 are warnings; the other numbers up to 50 are errors of level two.
    EXPECT_EQ(integratorErrorLevel(n), n == 34 || n == 36 || n == 50 ? 1 : 2) << n;
  }
  EXPECT_EQ(integratorErrorText(0), nullptr);
}

TEST(IntegratorContextTest, ConstantsAndCurrentContext) {
  EXPECT_EQ(rpcbma_.base, 2.0);
  EXPECT_EQ(rpcbma_.unitRoundoff, 1e-14);
  EXPECT_EQ(rpcbma_.large, 1e30);
  EXPECT_EQ(rpcbma_.zero, 0.0);
  IntegratorContext* builtIn = integratorContext();
  ASSERT_NE(builtIn, nullptr);
  EXPECT_EQ(builtIn->reportError, nullptr);
  IntegratorContext mine{};
  // Setting a context hands back the one it replaces, and null brings the built-in one back. The
  // local record must be taken out again before it goes out of scope.
  EXPECT_EQ(integratorSetContext(&mine), builtIn);
  EXPECT_EQ(integratorContext(), &mine);
  EXPECT_EQ(integratorSetContext(nullptr), &mine);
  EXPECT_EQ(integratorContext(), builtIn);
}

}  // namespace
