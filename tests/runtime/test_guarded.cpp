// Guarded division, power and square root.
#include <gtest/gtest.h>
#include <math.h>

#include "runtime_test.h"

namespace {

// Each test starts with an empty sink because message() picks its line by position; a test that
// raises several errors must clear the sink between them, or it reads the first one again.
class Guarded : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
  // The message line of the last raised error.
  static std::string message() {
    auto lines = qtest::sinkTexts();
    // With fewer than two lines captured this gives an empty string, so the comparison fails
    // instead of reading out of range.
    return lines.size() >= 2 ? lines[1] : std::string();
  }
};

TEST_F(Guarded, DivisionMessages) {
  EXPECT_TRUE(rtest::raises([] { diverr("x", "y", 1, 0); }));
  EXPECT_EQ(message(), "\nModel error - division by zero: (x) / (y) = (1) / (0)\n");
  qtest::clearSink();
  EXPECT_TRUE(rtest::raises([] { divinverr("z", 0); }));
  EXPECT_EQ(message(), "\nModel error - division by zero: (1.0) / (z) = (1) / (0)\n");
  // Without a catch point the fixed value comes back.
  EXPECT_EQ(diverr("a", "b", 2, 0), 1.0);
}

TEST_F(Guarded, Power) {
  // A zero base raises for exponents 0 and -1 but not 0.5; a negative base raises unless the
  // exponent is an integer, and NaN counts as none. The value is ignored where an error is
  // expected.
  struct Case {
    double base, exponent;
    bool raises;
    double value;
  } cases[] = {
      {0.0, 0.0, true, 0},      {-0.0, -1.0, true, 0},   {0.0, 0.5, false, 0.0},
      {-8.0, 3.0, false, -512}, {-8.0, 1.0 / 3.0, true, 0}, {-2.0, NAN, true, 0},
      {2.0, 0.5, false, sqrt(2.0)},
  };
  for (const Case& c : cases) {
    double r = -1;
    EXPECT_EQ(rtest::raises([&] { r = powGuarded("b", "e", c.base, c.exponent); }), c.raises)
        << c.base << "^" << c.exponent;
    if (!c.raises) {
      EXPECT_EQ(r, c.value) << c.base << "^" << c.exponent;
    }
  }
  // 1e300 is an even integer as a double, so the negative base is accepted and the overflow to
  // infinity passes through.
  double big = 0;
  EXPECT_FALSE(rtest::raises([&] { big = powGuarded("b", "e", -2.0, 1e300); }));
  EXPECT_EQ(big, pow(-2.0, 1e300));
  EXPECT_TRUE(isnan(powGuarded("b", "e", NAN, 2.0)));

  qtest::clearSink();
  EXPECT_TRUE(rtest::raises([] { powGuarded("u", "v", 0.0, 0.0); }));
  EXPECT_EQ(message(), "\nModel error - power: (u) ^ (v) = (0) ^ (0)\n");
}

TEST_F(Guarded, SquareRootAndNamedFunctions) {
  double r = 1;
  EXPECT_FALSE(rtest::raises([&] { r = sqrtGuarded("s", -0.0); }));
  // -0.0 == 0.0 holds for either sign, so signbit is what shows that the sign survived.
  EXPECT_TRUE(r == 0.0 && signbit(r));
  EXPECT_TRUE(rtest::raises([] { sqrtGuarded("s", -4); }));
  EXPECT_EQ(message(), "\nModel error - sqrt (s) = sqrt (-4)\n");
  qtest::clearSink();
  EXPECT_TRUE(rtest::raises([] { sqrtGuarded("q", NAN); }));
  EXPECT_EQ(message(), "\nModel error - sqrt (q) = sqrt (nan)\n");
  qtest::clearSink();
  EXPECT_TRUE(rtest::raises([] { GuardedError("x", "Modelica.Math.acos", 2); }));
  EXPECT_EQ(message(), "\nModel error - Modelica.Math.acos (x) = Modelica.Math.acos (2)\n");
  qtest::clearSink();
  // Only the first 400 characters of an operand's text reach the message; the rest of the line
  // stays complete.
  std::string longText(1000, 'n');
  EXPECT_TRUE(rtest::raises([&] { diverr(longText.c_str(), "d", 1, 0); }));
  EXPECT_EQ(message(), "\nModel error - division by zero: (" + std::string(400, 'n') + ") / (d) = (1) / (0)\n");
}

TEST(GuardedTanh, Limits) {
  EXPECT_EQ(tanh__(99.9), tanh(99.9));
  EXPECT_EQ(tanh__(100), 1.0);
  EXPECT_EQ(tanh__(-150), -1.0);
  // The library's tanh would return NaN here; tanh__ gives 0.
  EXPECT_EQ(tanh__(NAN), 0.0);
  EXPECT_EQ(tanh__(0.5), tanh(0.5));
}

}  // namespace
