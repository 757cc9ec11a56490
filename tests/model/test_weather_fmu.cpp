// The weather table reaches a running co-simulation: after an hour the
// reads' abscissa has moved one hour on and the outdoor air temperature is
// the shipped weather's value at that time.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ModelicaStandardTables.h"
#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using qtest::vr;

fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 2); }

// Air temperature (degC) of the shipped weather at u hours.
struct WeatherFile {
  WeatherFile() {
    const int column[] = {3};
    table = ModelicaStandardTables_CombiTable1D_init2(QTEST_RESOURCES "weather.txt", "tabData", nullptr, 0, 0, column,
                                                      1, 2, 2, 0);
  }
  ~WeatherFile() {
    if (table) ModelicaStandardTables_CombiTable1D_close(table);
  }
  double airTemperature(double u) const { return ModelicaStandardTables_CombiTable1D_getValue(table, 1, u); }
  void* table = nullptr;
};

class WeatherFmu : public ::testing::TestWithParam<int> {};

TEST_P(WeatherFmu, OneHourMovesTheOutdoorAir) {
  const int floors = GetParam();
  const Layout L(floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(floors);
  qtest::FmuInstance inst(lib, o);
  ASSERT_EQ(inst.initialize(), fmi2OK) << inst.logText();
  WeatherFile file;
  ASSERT_NE(file.table, nullptr);
  const int abscissa = L.plantTvEntryW(101);
  const double u0 = inst.getReal(W(abscissa));
  EXPECT_DOUBLE_EQ(inst.getReal(W(L.outdoorTemperatureW())), file.airTemperature(u0) + 273.15);
  double t = 0.0;
  for (int s = 0; s < 12; ++s, t += 300.0) ASSERT_EQ(inst.doStep(t, 300.0), fmi2OK) << inst.logText();
  const double u1 = inst.getReal(W(abscissa));
  EXPECT_NEAR(u1 - u0, 1.0, 1e-12);
  const double T = inst.getReal(W(L.outdoorTemperatureW()));
  EXPECT_NEAR(T, file.airTemperature(u1) + 273.15, 1e-9);
  EXPECT_NE(T, 273.15);
  // The outdoor humidity follows the same reads: a fraction of a percent.
  const double x = inst.getReal(W(L.outdoorHumidityW()));
  EXPECT_GT(x, 1e-4);
  EXPECT_LT(x, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Floors, WeatherFmu, ::testing::Values(10, 1));

}  // namespace
