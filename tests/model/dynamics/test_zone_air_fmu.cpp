// The zone air balances through the FMI layer (ten, three and one floors):
// at the start point and after co-simulation every entry of each zone's air
// record holds what its equation gives from the entries it is formed of, and
// the zone's two air derivatives are formed of those entries.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>

#include "documented_bases.h"
#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using qtest::vr;

// Offsets from the air temperature T: zone 1 keeps one entry more from the
// relative humidity on.
struct Record {
  int phi, convective, vapour, H, Hin, Hout, vapIn, vapOut, Qnet, Qloss, gain;
};
constexpr Record kZone1{29, 30, 41, 42, 43, 44, 45, 46, 47, 48, 49};
constexpr Record kZone{28, 29, 40, 41, 42, 43, 44, 45, 46, 47, 48};

struct Building {
  explicit Building(int floors)
      : L(floors), s(qtest::documentedBases(floors)), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(vr(qtest::kAuxiliary, i, 2)); }
  double f(int i) { return inst->getReal(vr(qtest::kDerivative, i, 2)); }
  double dp(int i) { return inst->getReal(vr(qtest::kParameter, i)); }
  korvel::Layout L;  // the air-path flows and the outflow enthalpy only
  qtest::DocumentedBases s;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

// Saturation pressure over water and the relative humidity at 100000 Pa.
double humidity(double T, double x) {
  const double d = T - 273.16;
  EXPECT_GT(d, 1.0);  // room air: the water branch alone
  const double ps = 611.657 * exp(17.2799 - 4102.99 / (T - 35.719));
  return 100000 * x / ps / (x + 0.6219647130774989 * (1 - x));
}

void checkZone(Building& b, int k) {
  SCOPED_TRACE(k);
  const int T = b.s.zoneAir(k);
  const Record& r = k == 1 ? kZone1 : kZone;
  const int surfaces = k == 1 ? 8 : 7;
  const double TAir = b.w(T), xAir = b.w(T + 1), hAir = b.w(T + 20);
  EXPECT_GT(TAir, 270.0);
  EXPECT_LT(TAir, 320.0);
  const double phi = b.w(T + r.phi);
  EXPECT_DOUBLE_EQ(phi, humidity(TAir, xAir));
  EXPECT_GT(phi, 0.0);
  EXPECT_LT(phi, 1.0);
  // the radiator's convective output: minus its five convective element flows
  const int R = b.s.circuit(k);
  double elements = b.w(R + 71);
  for (int i = 2; i <= 5; ++i) elements = elements + b.w(R + 70 + i);
  const double convective = b.w(T + r.convective);
  EXPECT_EQ(convective, -elements);
  // the air paths with their flow directions
  const double mIn = b.w(b.L.zoneAirPathFlowW(k, 1)), mOut = b.w(b.L.zoneAirPathFlowW(k, 2));
  const double To = b.w(b.s.outdoorTemperature()), xo = b.w(b.s.outdoorHumidity());
  const double hIn = b.w(T + 16);
  EXPECT_DOUBLE_EQ(hIn, 1006 * (To - 273.15) * (1 - xo) + (2501014.5 + 1860 * (To - 273.15)) * xo);
  const double Hin = b.w(T + r.Hin), Hout = b.w(T + r.Hout);
  EXPECT_EQ(Hin, mIn * (mIn >= 0.0 ? hIn : hAir));
  EXPECT_EQ(Hout, mOut * (mOut >= 0.0 ? b.w(b.L.zoneAirPathEnthalpyW(k)) : hAir));
  EXPECT_EQ(b.w(T + r.H), Hin + Hout);
  const double vapIn = b.w(T + r.vapIn), vapOut = b.w(T + r.vapOut);
  EXPECT_EQ(vapIn, mIn * (mIn >= 0.0 ? xo : xAir));
  EXPECT_EQ(vapOut, mOut * (mOut >= 0.0 ? b.dp(30 + 28 * (k - 1)) : xAir));
  EXPECT_EQ(b.w(T + r.vapour), vapIn + vapOut);
  // net convective heat into the air and the heat leaving its node
  double conv = b.w(T - surfaces);
  for (int i = 2; i <= surfaces; ++i) conv = conv + b.w(T - surfaces + i - 1);
  const double Qnet = b.w(T + r.Qnet);
  EXPECT_EQ(Qnet, convective - conv);
  const double Qloss = b.w(T + r.Qloss);
  const double Tref = b.dp(38 + 28 * (k - 1)), c = b.dp(39 + 28 * (k - 1));
  EXPECT_EQ(Qloss, -Qnet * (1 + c * (TAir - Tref)));
  // the two derivatives are formed of these entries
  EXPECT_EQ(b.f(4 * k - 3), b.w(T + r.H) - Qloss);
  EXPECT_EQ(b.f(4 * k - 1), b.w(T + r.gain) + b.w(T + r.vapour));
  // the negated copies: the heat-port flow of the radiator's convective
  // output and of the air node
  EXPECT_EQ(b.w(R), -convective);
  const int G = b.s.G();
  EXPECT_EQ(b.w(k == 1 ? G + 131 : G + 267 + 136 * (k - 2)), -Qloss);
}

TEST(ZoneAirFmu, AirRecordsAtTheStartPointAndAfterSteps) {
  for (int N : {10, 3, 1}) {
    SCOPED_TRACE(N);
    Building b(N);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(0.0, 86400.0), fmi2OK) << b.inst->logText();
    double t = 0.0;
    for (double h : {0.0, 3600.0, 3600.0}) {
      if (h > 0.0) ASSERT_EQ(b.inst->doStep(t, h), fmi2OK) << b.inst->logText();
      t += h;
      SCOPED_TRACE(t);
      for (int k = 1; k <= N; ++k) checkZone(b, k);
    }
    EXPECT_EQ(b.inst->terminate(), fmi2OK);
  }
}

// Zone 1's moisture gain takes the inner-face moisture flows of its eight
// surfaces, the door's among them (ten floors; the store stays empty).
TEST(ZoneAirFmu, ZoneOneMoistureSources) {
  Building b(10);
  ASSERT_TRUE(b.lib.ok()) << b.lib.error();
  const int source[8] = {309, 336, 358, 383, 408, 433, 456, 476};
  ASSERT_EQ(b.inst->setReal(vr(qtest::kParameter, 336), 2e-7), fmi2OK);
  ASSERT_EQ(b.inst->setReal(vr(qtest::kParameter, 476), 1e-7), fmi2OK);
  ASSERT_EQ(b.inst->initialize(0.0, 86400.0), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.inst->doStep(0.0, 600.0), fmi2OK) << b.inst->logText();
  double sum = b.dp(source[0]);
  for (int p = 1; p < 8; ++p) sum = sum + b.dp(source[p]);
  EXPECT_EQ(sum, 2e-7 + 1e-7);
  EXPECT_EQ(b.w(b.s.zoneAir(1) + kZone1.gain), sum);
  EXPECT_EQ(b.inst->terminate(), fmi2OK);
}

}  // namespace
