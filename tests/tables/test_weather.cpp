// The shipped weather resources: made by the committed generator, laid out
// as the model reads them, physically consistent, and with the sun where the
// model's solar time puts it.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tables_test.h"

namespace {

const std::string kSite = QIN_RESOURCES_SRC "/geolocation.txt";
const std::string kWeather = QIN_RESOURCES_SRC "/weather.txt";

TEST(WeatherResources, CommittedFilesAreTheGeneratorsOutput) {
  const std::string dir = ttest::tempDir() + "/generated";
  const std::string command = "mkdir -p '" + dir + "' && '" QIN_WEATHERGEN "' '" + dir + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_TRUE(ttest::readFile(dir + "/weather.txt") == ttest::readFile(kWeather));
  EXPECT_TRUE(ttest::readFile(dir + "/geolocation.txt") == ttest::readFile(kSite));
}

// The model's solar terms (the solar model of every exterior surface).
double equationOfTime(double time) {  // minutes
  const double d = time / 86400 + 0.5;
  const double M = 0.9856 * d - 2.72;
  const double s1 = sin(M * 0.017453292519943295);
  const double s2 = sin((M + M + s1 * 3.83) * 0.017453292519943295 + 0.4361577800733829);
  return s1 * (-7.66) - s2 * 9.87;
}
double declination(double time) {
  const double d = time / 86400 + 0.5;
  return sin(d * 0.017214206321039965 + 4.888834595175349) * 0.4092797095926703;
}

struct Site {
  void* table;
  double latitude(double t) { return ModelicaStandardTables_CombiTable1D_getValue(table, 1, t); }
  double longitude(double t) { return ModelicaStandardTables_CombiTable1D_getValue(table, 2, t); }
  double meridian(double t) { return ModelicaStandardTables_CombiTable1D_getValue(table, 3, t); }
  // (longitudeDeg0 - longitudeDeg) / 15 hours, sign as the model forms it
  double offsetHours(double t, double sign) {
    return sign * (meridian(t) - longitude(t)) * 0.06666666666666667;
  }
  // Solar time of day (h) as the model forms it, without the day count.
  double solarTime(double t, double sign) { return offsetHours(t, sign) + (t / 3600 + equationOfTime(t) / 60); }
  double cosZenith(double t) {
    const double lat = 0.017453292519943295 * latitude(t);
    const double omega = (solarTime(t, 1) - 12) * 0.2617993877991494;
    const double dec = declination(t);
    return cos(lat) * cos(dec) * cos(omega) + sin(lat) * sin(dec);
  }
};

class Weather : public ::testing::Test {
 protected:
  void SetUp() override {
    const int siteCols[] = {1, 2, 3};
    const int weatherCols[] = {5, 6, 3, 8, 9, 4, 7};
    site.table = ModelicaStandardTables_CombiTable1D_init2(kSite.c_str(), "tabInfo", nullptr, 0, 0, siteCols, 3, 2,
                                                           2, 0);
    weather = ModelicaStandardTables_CombiTable1D_init2(kWeather.c_str(), "tabData", nullptr, 0, 0, weatherCols, 7,
                                                        2, 2, 0);
    ASSERT_NE(site.table, nullptr);
    ASSERT_NE(weather, nullptr);
  }
  void TearDown() override {
    ModelicaStandardTables_CombiTable1D_close(site.table);
    ModelicaStandardTables_CombiTable1D_close(weather);
  }
  // Global horizontal irradiance at model time t: the weather table is read
  // at u = (1800 + t) / 3600 hours.
  double global(double t) { return ModelicaStandardTables_CombiTable1D_getValue(weather, 1, (1800 + t) / 3600); }
  Site site;
  void* weather = nullptr;
};

TEST_F(Weather, LayoutAndPhysicalConsistency) {
  const CombiTable1D* w = (const CombiTable1D*)weather;
  ASSERT_EQ(w->rowCount, 8762u);
  ASSERT_EQ(w->columnCount, 9u);
  const CombiTable1D* s = (const CombiTable1D*)site.table;
  EXPECT_EQ(s->rowCount, 1u);
  EXPECT_EQ(s->columnCount, 3u);
  EXPECT_NEAR(site.latitude(0), 50.11, 1e-12);
  EXPECT_NEAR(site.longitude(1e7), -8.68, 1e-12);
  EXPECT_NEAR(site.meridian(-5), -15.0, 1e-12);

  double annualGlobal = 0;
  int nights = 0, days = 0;
  for (size_t r = 0; r < w->rowCount; ++r) {
    const double* row = w->values + r * 9;
    SCOPED_TRACE(r);
    ASSERT_EQ(row[0], (double)r);
    const double T = row[2], rh = row[3], G = row[4], D = row[5], N = row[6], v = row[7], dir = row[8];
    ASSERT_TRUE(T > -30 && T < 40);
    ASSERT_LE(row[1], T + 1e-9);  // dew point not above the air temperature
    ASSERT_TRUE(rh >= 0 && rh <= 100);
    ASSERT_GE(D, 0);
    ASSERT_LE(D, G);  // diffuse never above global
    ASSERT_LT(G, 1100);
    ASSERT_TRUE(N >= 0 && N <= 8 && N == floor(N));
    ASSERT_GE(v, 0);
    ASSERT_TRUE(dir >= 0 && dir < 360);
    if (r >= 1 && r <= 8760) {
      annualGlobal += G;
      // Row r is the hour that ends at r: model times (r - 1) h .. r h.
      const double t0 = (r - 1) * 3600.0;
      double maxCos = -1, minCos = 1;
      for (double t = t0; t <= t0 + 3600; t += 600) {
        maxCos = fmax(maxCos, site.cosZenith(t));
        minCos = fmin(minCos, site.cosZenith(t));
      }
      if (maxCos < -0.03) {
        ++nights;
        ASSERT_EQ(G, 0.0);  // no sun at night
      }
      if (minCos > 0.2) {
        ++days;
        ASSERT_GT(G, 0.0);
      }
    }
  }
  EXPECT_GT(nights, 3500);
  EXPECT_GT(days, 2000);
  EXPECT_NEAR(annualGlobal / 1000, 1080, 100);  // kWh/m2 of a central European year
}

TEST_F(Weather, SolarNoonOfTheModelIsWhereTheSunPeaks) {
  // For each day: the model's solar noon (solar time 12 h) and the centroid
  // of the day's global irradiance as the model interpolates it.  Clouds
  // shift single days; the mean over the year must agree within minutes.  A
  // longitude convention of the wrong sign moves the noon by about 50 min.
  double sum = 0, sumWrong = 0;
  int n = 0;
  for (int day = 0; day < 365; ++day) {
    double noon[2];
    for (int k = 0; k < 2; ++k) {
      const double sign = k == 0 ? 1.0 : -1.0;
      double t = (12 + 24.0 * day) * 3600;
      for (int it = 0; it < 4; ++it) t += (12 + 24.0 * day - site.solarTime(t, sign)) * 3600;
      noon[k] = t;
    }
    double weight = 0, moment = 0;
    for (double t = noon[0] - 12 * 3600; t <= noon[0] + 12 * 3600; t += 300) {
      if (t < 0 || t > 8760 * 3600.0) continue;
      const double g = fmax(0.0, global(t));
      weight += g;
      moment += g * t;
    }
    if (weight <= 0) continue;
    const double peak = moment / weight;
    sum += (peak - noon[0]) / 60;
    sumWrong += (peak - noon[1]) / 60;
    ++n;
  }
  ASSERT_GT(n, 360);
  EXPECT_LT(fabs(sum / n), 3.0) << "mean offset of the irradiance peak from solar noon, minutes";
  EXPECT_GT(fabs(sumWrong / n), 30.0);
}

}  // namespace
