// Guarded operations, scalar solves, messages, medium checks and library
// call context of the generated code.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>

#include "capture_logger.h"
#include "conventions/conventions.h"
#include "library_functions.h"
#include "raises.h"

namespace {

// Sets up just enough of an instance to call the guarded operations and checks directly. SetUp
// builds the block and makes did current for the thread, a test provokes an error, and reported()
// reads its text back from the capture logger. The ten-floor layout determines the application
// name expected in the messages.
struct Conventions : ::testing::Test {
  InstanceData* did = nullptr;
  int iuser[16] = {};
  korvel::Layout L{10};
  int idemand = 0, validLevel = 0, ierr = 0;
  double time = 0.0;
  StackData sd = {};
  korvel::Block b{};

  void SetUp() override {
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    did->iuser = iuser;
    QINPropagateDidToThread(did);
    QINGetFunctionData(&sd);
    // Only the scalars, iuser, did, sd, ierr and the layout are supplied. The model arrays are
    // null, so a function that reads X, Y or W cannot be tested with this fixture.
    b = korvel::Block{&idemand, &validLevel, &time, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, iuser, nullptr, did, &sd, &ierr, &L};
    // Clearing last keeps messages from the setup out of the texts a test compares.
    PopAllMarks();
    qtest::clearSink();
  }
  void TearDown() override {
    QINPropagateDidToThread(nullptr);
    PopAllMarks();
    free(did);
  }
  // The error text of the last report (the line after the time line).
  std::string reported() {
    // Reads the first report since the sink was cleared, so tests clear it before each error whose
    // text they compare. With fewer than two entries the result is empty, and a comparison fails
    // instead of indexing past the end.
    const auto t = qtest::sinkTexts();
    return t.size() >= 2 ? t[1] : std::string();
  }
};

TEST_F(Conventions, GuardedOperations) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Operations
    // with one operand ignore the other: inv uses b, the rest use a.
    double (*op)(double, double);
    double a, b;
    const char* message;  // null: no error
  };
  auto div = [](double a, double b) { return korvel::guardedDiv(a, b, "a", "b"); };
  auto inv = [](double, double b) { return korvel::guardedInverse(b, "b"); };
  auto pw = [](double a, double b) { return korvel::guardedPow(a, b, "a", "b"); };
  auto sq = [](double a, double) { return korvel::guardedSqrt(a, "x"); };
  auto ac = [](double a, double) { return korvel::guardedAcos(a, "x"); };
  auto lg = [](double a, double) { return korvel::guardedLog(a, "x"); };
  // The NaN rows fix which guards let NaN through: division, acos and log do, sqrt does not. For
  // powers, NaN as exponent is an error with base -8 but not with base 0. There is no tolerance
  // either: -1e-300 already fails the root, while -0 is accepted there and counts as zero in a
  // division.
  const Case cases[] = {
      {"1/0", inv, 0, 0.0, "\nModel error - division by zero: (1.0) / (b) = (1) / (0)\n"},
      {"1/-0", inv, 0, -0.0, "\nModel error - division by zero: (1.0) / (b) = (1) / (-0)\n"},
      {"2/0", div, 2, 0.0, "\nModel error - division by zero: (a) / (b) = (2) / (0)\n"},
      {"1/NaN", inv, 0, NAN, nullptr},
      {"0^0", pw, 0, 0, "\nModel error - power: (a) ^ (b) = (0) ^ (0)\n"},
      {"0^-1", pw, 0, -1, "\nModel error - power: (a) ^ (b) = (0) ^ (-1)\n"},
      {"(-8)^(1/3)", pw, -8, 1.0 / 3.0, "\nModel error - power: (a) ^ (b) = (-8) ^ (0.333333)\n"},
      {"(-8)^NaN", pw, -8, NAN, "\nModel error - power: (a) ^ (b) = (-8) ^ (nan)\n"},
      {"0^2", pw, 0, 2, nullptr},
      {"(-8)^3", pw, -8, 3, nullptr},
      {"NaN^2", pw, NAN, 2, nullptr},
      {"0^NaN", pw, 0, NAN, nullptr},
      {"sqrt(-1e-300)", sq, -1e-300, 0, "\nModel error - sqrt (x) = sqrt (-1e-300)\n"},
      {"sqrt(NaN)", sq, NAN, 0, "\nModel error - sqrt (x) = sqrt (nan)\n"},
      {"sqrt(-0)", sq, -0.0, 0, nullptr},
      {"acos(1.5)", ac, 1.5, 0, "\nModel error - Modelica.Math.acos (x) = Modelica.Math.acos (1.5)\n"},
      {"acos(NaN)", ac, NAN, 0, nullptr},
      {"log(0)", lg, 0.0, 0, "\nModel error - Modelica.Math.log (x) = Modelica.Math.log (0)\n"},
      {"log(NaN)", lg, NAN, 0, nullptr},
  };
  for (const Case& c : cases) {
    qtest::clearSink();
    // The code outlives the error, so without this reset a later case could pass on the value left
    // by an earlier one.
    did->instanceQiErr = 0;
    const bool raised = qtest::raises([&] { c.op(c.a, c.b); });
    EXPECT_EQ(raised, c.message != nullptr) << c.name;
    if (c.message) {
      EXPECT_EQ(reported(), c.message) << c.name;
      EXPECT_EQ(did->instanceQiErr, 1) << c.name;
    }
  }
  // These check results, not just the absence of an error. The last needs signbit because -0.0 ==
  // 0.0 holds, so an equality test would miss a lost sign.
  EXPECT_EQ(korvel::guardedPow(-2, 3, "a", "b"), -8.0);
  EXPECT_TRUE(isnan(korvel::guardedInverse(NAN, "b")));
  EXPECT_TRUE(signbit(korvel::guardedSqrt(-0.0, "x")));
}

TEST_F(Conventions, LongTextsAreCut) {
  char out[korvel::kTextLimit + 1];
  // The pair straddles the limit: 400 characters stay whole, while 399 + 2 = 401 are cut to 397
  // plus three dots, which is 400 again.
  const std::string t400(400, 'b'), t401 = std::string(399, 'a') + "bc";
  EXPECT_EQ(korvel::cutText(t400.c_str(), out), t400);
  EXPECT_EQ(std::string(korvel::cutText(t401.c_str(), out)), std::string(397, 'a') + "...");
  // out now holds the cut text. At exactly 400 characters it goes into the message without being
  // cut a second time.
  EXPECT_TRUE(qtest::raises([&] { korvel::guardedInverse(0.0, out); }));
  EXPECT_EQ(reported(), "\nModel error - division by zero: (1.0) / (" + std::string(397, 'a') + "...) = (1) / (0)\n");
  static korvel::TextOnce slot;
  const char* first = korvel::textOnce(slot, "%s%d", t401.c_str(), 7);
  EXPECT_EQ(std::string(first), std::string(397, 'a') + "...");
  // Compares addresses, not contents: the filled slot returns its first text and ignores the new
  // format and argument.
  EXPECT_EQ(korvel::textOnce(slot, "%s", "other"), first);  // built once
  EXPECT_STREQ(korvel::componentPrefix(L), "In ApplicationKorvel10FloorsBoiler.");
  EXPECT_STREQ(korvel::componentPrefix(korvel::Layout(1)), "In ApplicationKorvel1FloorsBoiler.");
}

TEST_F(Conventions, ScalarSolves) {
  double x = 0;
  // 0/0: the fallback, the minimum-norm line only with 0x1000.
  korvel::solveMinimumNorm(b, x, 288.15, 0.0, 0.0, "T", "n", "d");
  EXPECT_EQ(x, 288.15);
  EXPECT_TRUE(qtest::sinkTexts().empty());
  // Overwrites the whole flags word, and the setting stays in force for the remaining solves of
  // this test.
  iuser[QIN_I_FLAGS] = QIN_FLAG_REPORT_SINGULAR;
  korvel::solveMinimumNorm(b, x, 288.15, 0.0, 0.0, "T", "n", "d");
  EXPECT_EQ(x, 288.15);
  EXPECT_TRUE(qtest::sinkHas("Singular scalar system. Using minimum norm solution for T = 288.15"));
  // 1/0 is inconsistent; NaN divides.
  qtest::clearSink();
  // The numerator text is inserted as given, so the leading space of " -q" reappears inside the
  // parentheses of the message.
  EXPECT_TRUE(qtest::raises([&] { korvel::solveMinimumNorm(b, x, 0.0, 1.0, 0.0, "x", " -q", "c"); }));
  EXPECT_EQ(reported(), "Error: Singular inconsistent scalar system for x = ( -q)/(c) = 1/0");
  // NaN does not compare equal to zero, so the quotient is formed and x becomes NaN instead of the
  // fallback 0.0.
  korvel::solveMinimumNorm(b, x, 0.0, 1.0, NAN, "x", "n", "d");
  EXPECT_TRUE(isnan(x));
  // With a nonzero denominator this is an ordinary division, 3 / 2 = 1.5, and no error is raised.
  korvel::solveAlwaysSingular(x, 0.0, 3.0, 2.0, "x", "n", "d");
  EXPECT_EQ(x, 1.5);
  // Here a zero denominator raises even for 0/0, where solveMinimumNorm accepts its fallback. In
  // the first round x still holds 1.5, so finding 0.0 afterwards shows that the fallback is stored
  // before the error leaves the function.
  for (double num : {0.0, 1.0}) {
    qtest::clearSink();
    EXPECT_TRUE(qtest::raises([&] { korvel::solveAlwaysSingular(x, 0.0, num, 0.0, "x", "n", "d"); }));
    EXPECT_EQ(x, 0.0);
    // rfind with position 0 tests for a prefix, which leaves the printed quotient open because it
    // differs between the two rounds.
    EXPECT_EQ(reported().rfind("Error: Scalar system is always singular, it may be possible to evaluate parameters "
                               "to avoid this, for x = (n)/(d) = ",
                               0),
              0u);
  }
}

TEST_F(Conventions, MediumChecks) {
  const char* P = "Radiators[1].radiator.vol[1].dynBal.medium";
  EXPECT_TRUE(qtest::raises([&] { korvel::checkWaterMinimumTemperature(b, P, 271.0); }));
  EXPECT_EQ(reported(),
            "  In ApplicationKorvel10FloorsBoiler.Radiators[1].radiator.vol[1].dynBal.medium: Temperature T = 271 K "
            "exceeded its minimum allowed value of -1 degC (272.15 Kelvin) as required from medium model "
            "\"Buildings.Media.Water\".\n  Failed condition: noEvent(Radiators[1].radiator.vol[1].dynBal.medium.T >= "
            "272.15)");
  qtest::clearSink();
  // Values exactly on a limit are accepted: 272.15 and 403.15 K for water, 200 and 423.15 K for
  // air, pressure 0, and mass fraction 1.00001, which includes the tolerance of 1e-5.
  EXPECT_FALSE(qtest::raises([&] {
    korvel::checkWaterMinimumTemperature(b, P, 272.15);
    korvel::checkWaterMaximumTemperature(b, P, 403.15);
    korvel::checkWaterPressure(b, P, 0.0, 300.0);
    korvel::checkAirMinimumTemperature(b, P, 200.0);
    korvel::checkAirMaximumTemperature(b, P, 423.15);
    korvel::checkAirPressure(b, P, 1e5, 300.0);
    korvel::checkAirMassFraction(b, P, 1.00001);
  }));
  EXPECT_TRUE(qtest::sinkTexts().empty());
  // NaN has to fail. The condition is stated as T >= 272.15, which is false for NaN, whereas a
  // test for T < 272.15 would let it through.
  EXPECT_TRUE(qtest::raises([&] { korvel::checkWaterMinimumTemperature(b, P, NAN); }));
  EXPECT_TRUE(qtest::raises([&] { korvel::checkWaterMaximumTemperature(b, P, 403.2); }));
  EXPECT_TRUE(qtest::sinkHas("K exceeded its maximum allowed value of 130 degC (403.15 Kelvin)"));
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::checkWaterPressure(b, "Radiators[1].valve.res1.port_b", -1.0, 300.0); }));
  EXPECT_EQ(reported(), "  Pressure (= -1 Pa) of medium \"Buildings.Media.Water\" is negative\n(Temperature = 300 K)\n"
                        "  Failed condition: noEvent(Radiators[1].valve.res1.port_b.p >= 0.0)");
  const char* A = "building.zone_habitable_1.airvolume.air.dynBal.medium";
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::checkAirMinimumTemperature(b, A, 199.0); }));
  // The air text differs from the one for water: it omits the measured temperature and breaks the
  // line before "as required".
  EXPECT_EQ(reported(), std::string("  In ApplicationKorvel10FloorsBoiler.") + A +
                            ": Temperature T exceeded its minimum allowed value of -73.15 degC (200 Kelvin)\nas "
                            "required from medium model \"BuildingSystems.Media.Air\".\n  Failed condition: noEvent(" +
                            A + ".T >= 200.0)");
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] { korvel::checkAirMassFraction(b, A, -0.5); }));
  EXPECT_EQ(reported(), std::string("  Mass fraction X[1] = -0.5 of substance water\nof medium "
                                    "\"BuildingSystems.Media.Air\" is not in the range 0..1\n  Failed condition: "
                                    "noEvent(") +
                            A + ".X[1] >= -1E-05) and noEvent(" + A + ".X[1] <= 1.00001)");
  qtest::clearSink();
  // The bounds are passed as 0 and 1e5, but the limits applied lie 0.5 outside them: -0.75 is
  // below -0.5 and fails. Only the text of the violated side is printed.
  EXPECT_TRUE(qtest::raises([&] { korvel::checkBounds(-0.75, 0.0, 1e5, "pump.motSpe.y >= -0.5", "pump.motSpe.y <= 100000.5"); }));
  EXPECT_EQ(reported(), "  Value for variable, with non-reversible flow according to min/max bound, is: -0.75\n"
                        "  Failed condition: pump.motSpe.y >= -0.5");
  // Exactly on the widened upper limit, so still accepted.
  EXPECT_FALSE(qtest::raises([&] { korvel::checkBounds(100000.5, 0.0, 1e5, "lo", "hi"); }));
}

TEST_F(Conventions, AssertionsBuildTheirMessagesOnlyOnFailure) {
  int built = 0;
  // Counts its own runs, which lets the test prove that a condition that holds never pays for
  // formatting the message.
  auto message = [&] {
    ++built;
    return korvel::joinTexts("value ", korvel::valueText(1e6));
  };
  korvel::assertCondition(true, "c", message);
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(qtest::raises([&] { korvel::assertCondition(false, "c", message); }));
  EXPECT_EQ(built, 1);
  EXPECT_EQ(reported(), "  value 1e+06\n  Failed condition: c");

  // Warning once per stretch of failing evaluations.
  int once = 0;
  qtest::clearSink();
  const bool conditions[] = {false, false, true, false};
  // Running totals: the first failure prints, the second stays silent, the true condition re-arms
  // the warning, and the fourth call prints again. The state between calls lives in once.
  const int printed[] = {1, 1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    // A failing condition only warns here, so control returns normally each time.
    EXPECT_FALSE(qtest::raises([&] { korvel::warnOnce(conditions[i], "w", &once, message); }));
    EXPECT_EQ(qtest::sinkCount("Failed condition: w"), printed[i]) << i;
  }
  EXPECT_TRUE(qtest::sinkHas("Warning: The following was detected at time:"));
}

TEST_F(Conventions, LibraryErrorsListTheFunctionBeforeTheCallText) {
  const char* call = "BuildingSystems.Utilities.Psychrometrics.Functions.sublimationPressureIce(0.0)";
  EXPECT_TRUE(qtest::raises([&] {
    // An argument of 0.0 makes the library function itself raise, so the error starts inside the
    // call whose context is being tested.
    korvel::libraryCall(&sd, call, [&] { return BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(&sd, 0.0); });
  }));
  const auto t = qtest::sinkTexts();
  const auto stack = std::find(t.begin(), t.end(), "The stack of functions is:");
  ASSERT_NE(stack, t.end()) << qtest::sinkText();
  // The heading and two more entries must exist before the iterator is advanced; ASSERT leaves the
  // test here if they do not.
  ASSERT_GE(t.end() - stack, 3);
  EXPECT_EQ(*(stack + 1), "BuildingSystems.Utilities.Psychrometrics.Functions.sublimationPressureIce");
  EXPECT_EQ(*(stack + 2), call);
  // After a call the context is gone.
  korvel::libraryCall(&sd, call, [&] { return 0; });
  // The check follows a call that returned normally, after one that left through the error path,
  // so the name of the failed call must be gone as well.
  EXPECT_EQ(*sd.mcallNameTop, nullptr);
}

}  // namespace
