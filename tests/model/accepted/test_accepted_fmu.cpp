// The auxiliary level through the FMI layer (ten, three and one floors):
// after accepted points the monitoring rows are their formulas of the
// values read back, the weather column is the table's, and the checked
// quantities are physically plausible.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using qtest::vr;

struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(vr(qtest::kAuxiliary, i, 3)); }
  double x(int i) { return inst->getReal(vr(qtest::kState, i, 3)); }
  double dp(int i) { return inst->getReal(vr(qtest::kParameter, i)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

double pt(double h) { return h * 0.0002390057361376673 + 273.15; }

// Column c of the shipped weather data, linear between its hourly rows.
double weatherColumn(int c, double u) {
  std::ifstream in(QTEST_RESOURCES "weather.txt");
  std::string line;
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.compare(0, 6, "double") == 0) continue;
    std::istringstream s(line);
    std::vector<double> r;
    double v;
    while (s >> v) r.push_back(v);
    rows.push_back(r);
  }
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i][0] <= u && u <= rows[i + 1][0]) {
      const double a = (u - rows[i][0]) / (rows[i + 1][0] - rows[i][0]);
      return rows[i][c - 1] + a * (rows[i + 1][c - 1] - rows[i][c - 1]);
    }
  return NAN;
}

void checkCircuit(Building& b, int k) {
  SCOPED_TRACE(k);
  const Layout& L = b.L;
  const int base = L.circuitMonitorBaseW(k);
  const double m = b.w(base - 1), pA = b.w(base), h1 = b.w(base + 1), pB = b.w(base + 2), h3 = b.w(base + 3);
  auto h = [&](int v) {
    if (L.circuitHasVolume(k, v)) return b.w(L.circuitVolumeEnthalpyW(k, v));
    return b.x(v == 2 ? L.pipeAEnthalpyX() : L.pipeBEnthalpyX());
  };
  auto T = [&](int v) { return b.w(L.circuitVolumeTemperatureW(k, v)); };
  auto p = [&](int v) { return b.w(L.circuitVolumePressureW(k, v)); };
  auto out = [&](int row) { return b.w(L.circuitMonitorW(k, row)); };
  const double zoneT = b.w(L.zoneAirTemperatureW(k));
  EXPECT_EQ(out(1), b.dp(L.circuitSetPointDp()) - zoneT);
  EXPECT_EQ(out(2), pA - pB);
  EXPECT_EQ(out(3), pt(m > 0 ? h(0) : h1));
  EXPECT_EQ(out(4), pt(m < 0 ? h(4) : h3));
  EXPECT_EQ(out(5), -(b.w(L.zoneRadiatorConvectiveW(k)) + b.w(L.zoneRadiatorRadiantW(k))));
  for (int j = 1; j <= 5; ++j) {
    const int o = Layout::circuitRadiatorVolumeOffset(j) - 10;
    EXPECT_EQ(b.w(L.circuitMonitorW(k, 6) + o), b.w(L.circuitRadiatorMediumTW(k, j)) - 273.15) << j;
    EXPECT_EQ(b.w(L.circuitMonitorW(k, 7) + o), pB * 1e-5) << j;
    EXPECT_EQ(b.w(L.circuitMonitorW(k, 8) + j - 1), zoneT - b.w(L.circuitRadiatorVolumeTW(k, j))) << j;
    EXPECT_EQ(b.w(L.circuitMonitorW(k, 9) + j - 1),
              b.w(L.radiatorRadiantTemperatureW(k)) - b.w(L.circuitRadiatorVolumeTW(k, j)))
        << j;
  }
  for (int v = 0; v <= 3; ++v) {
    EXPECT_EQ(out(10 + 3 * v), pt(h(v))) << v;
    EXPECT_EQ(out(11 + 3 * v), T(v) - 273.15) << v;
    EXPECT_EQ(out(12 + 3 * v), (v == 0 ? pA : p(v)) * 1e-5) << v;
  }
  EXPECT_EQ(out(22), pB - p(4));
  EXPECT_EQ(out(23), pt(m > 0 ? h3 : h(4)));
  EXPECT_EQ(out(24), pt(m < 0 ? h(1) : h(4)));
  EXPECT_EQ(out(25), out(23));
  EXPECT_EQ(out(26), out(4));
  EXPECT_EQ(out(27), m / (995.586 * b.w(L.circuitPipeAreaW(k))));
  EXPECT_EQ(out(28), pt(h(4)));
  EXPECT_EQ(out(29), T(4) - 273.15);
  EXPECT_EQ(out(30), p(4) * 1e-5);
  EXPECT_EQ(out(31), out(28) + b.w(L.circuitPipeWallTermW(k)));
  // the checked water temperatures
  for (int v = 0; v <= 4; ++v) EXPECT_EQ(T(v), (-1142859.5999999999 - h(v)) * (-0.0002390057361376673)) << v;
}

TEST(AcceptedFmu, MonitoringRowsAreTheirFormulasAfterAcceptedPoints) {
  for (int floors : {10, 3, 1}) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(b.inst->doStep(1200.0 * i, 1200.0), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    for (int k = 1; k <= L.N; ++k) checkCircuit(b, k);

    auto T = [&](int o) { return b.w(L.plantTvEntryW(o)); };
    const double F = b.x(L.plantFlowX());
    EXPECT_EQ(T(3), T(0) - b.dp(L.plantFixedPressureDp()));
    EXPECT_EQ(T(43), F / (995.586 * b.w(L.plantW(29037))));
    EXPECT_EQ(T(76), -b.w(L.pumpDpW()));
    EXPECT_EQ(T(86), F * 0.0010044335697769957);
    EXPECT_EQ(T(18), (1.0 / b.dp(L.plantDpAt(2850))) * T(16));

    const double u = b.w(L.weatherAbscissaW());
    // the table's own interpolation between the rows around u
    const double a = weatherColumn(9, floor(u)), c = weatherColumn(9, floor(u) + 1);
    EXPECT_GE(b.w(L.weatherMonitorW()), fmin(a, c) - 1e-9) << u;
    EXPECT_LE(b.w(L.weatherMonitorW()), fmax(a, c) + 1e-9) << u;
    if (u == floor(u)) EXPECT_EQ(b.w(L.weatherMonitorW()), a) << u;

    // the solar angles: the shipped site lies inside the latitude band, the
    // sun's angles are the same on every surface
    const int n = L.nExteriorSurfaces();
    const double azimuth = b.w(L.solarAngleOutputW(1) + 1), altitude = b.w(L.solarAngleOutputW(1) + 2);
    for (int k = 1; k <= n; ++k) {
      EXPECT_EQ(b.w(L.latitudeFlagW(k)), 1.0) << k;
      EXPECT_EQ(b.w(L.solarAngleOutputW(k) + 1), azimuth) << k;
      EXPECT_EQ(b.w(L.solarAngleOutputW(k) + 2), altitude) << k;
    }
    EXPECT_LT(altitude, 0.0);  // 1 h after midnight
    EXPECT_GT(altitude, -90.0);

    // the sign copies the level relies on, landed with the derivative level
    EXPECT_EQ(b.w(L.plantControllerAliasW()), -b.w(L.plantControllerTermW()));
    if (floors == 10) {
      std::vector<std::pair<int, int>> copies = {
          {32068, 309},  {32069, 310}, {32083, 336}, {32084, 337}, {32871, 1753}, {32872, 1754}, {32791, 1611},
          {32792, 1612}, {30462, 576}, {30465, 599}, {30468, 643}, {30471, 668},  {30474, 693}};
      for (int i = 0; i < 8; ++i) {
        copies.push_back({32151 + 80 * i, 475 + 142 * i});
        copies.push_back({32152 + 80 * i, 476 + 142 * i});
      }
      ASSERT_EQ(copies.size(), 29u);
      for (const auto& c : copies) EXPECT_EQ(b.w(c.first), -b.dp(c.second)) << c.first;
    }

    // every zone inlet is {x, 1 - x}
    const double x = b.w(L.zoneInletFractionW(1, 1));
    for (int k = 1; k <= L.N; ++k) EXPECT_EQ(b.w(L.zoneInletFractionW(k, 2)), 1 - x) << k;
  }
}

// The energy m*h of the five water volumes without an energy state, at the
// places the model gives them: ten floors by index; three floors and one
// floor from the circuit blocks (the first at nc + 301N + 64, the last at
// that + 186N - 184; split_a's energy at 152 of the first block, split_b's
// at 163 of the last, 165 of the single one), the plant's time-varying range
// (3391N + 1406, one floor 4777) and constant range (ten floors less
// 2835(10 - N), one floor 20 lower still), and the circuits' constant blocks
// (1682N + 472, one floor 2134, 1153 apart).
TEST(AcceptedFmu, StatelessVolumesCarryTheirEnergy) {
  struct Volume {
    int U, m, h;
    bool hInX;
  };
  struct Case {
    int floors;
    Volume v[5];  // boiler, split_b of circuit N, pipe_b, split_a of circuit 1, pipe_a
  } cases[] = {
      {10,
       {{35326, 28884, 35317, false},
        {35295, 28680, 429, true},
        {35382, 29219, 429, true},
        {33608, 18159, 428, true},
        {35364, 29091, 428, true}}},
      {3,
       {{11589, 9039, 11580, false},
        {11558, 5518 + 2 * 1153 + 1011, 135, true},
        {11645, 9374, 135, true},
        {11173, 5518 + 867, 134, true},
        {11627, 9246, 134, true}}},
      {1,
       {{4787, 3349, 4778, false},
        {4756, 2134 + 1011, 51, true},
        {4843, 3684, 51, true},
        {4743, 2134 + 867, 50, true},
        {4825, 3556, 50, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.floors);
    Building b(c.floors);
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    double first[5];
    for (int i = 0; i < 5; ++i) first[i] = b.w(c.v[i].U);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(b.inst->doStep(1200.0 * i, 1200.0), fmi2OK) << b.inst->logText();
    for (int i = 0; i < 5; ++i) {
      const Volume& v = c.v[i];
      const double h = v.hInX ? b.x(v.h) : b.w(v.h);
      EXPECT_EQ(b.w(v.U), b.w(v.m) * h) << i;
      EXPECT_NE(b.w(v.U), first[i]) << i;
      // water between 0 and 100 degrees C
      EXPECT_GT(h, 0.0) << i;
      EXPECT_LT(h, 418400.0) << i;
    }
  }
}

// What the libraries compute at the auxiliary level, for the eye: zone air,
// water temperatures down the circuits, pump head and flows.
TEST(AcceptedFmu, CheckedQuantitiesArePlausible) {
  for (int floors : {10, 1}) {
    Building b(floors);
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    for (int i = 0; i < 12; ++i) ASSERT_EQ(b.inst->doStep(3600.0 * i, 3600.0), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    const int roof = L.nExteriorSurfaces();
    const double altitude = b.w(L.solarAngleOutputW(roof) + 2), azimuth = b.w(L.solarAngleOutputW(roof) + 1);
    printf("%d floors at noon: altitude %.6g deg, azimuth %.6g deg, roof incidence %.6g deg, solar time %.6g h\n",
           floors, altitude, azimuth, b.w(L.solarAngleOutputW(roof)), b.w(L.solarAngleRecordW(roof) + 6));
    // 1 January at 50.11 degrees north: the sun about 16.5 degrees high, near the south
    EXPECT_GT(altitude, 10.0);
    EXPECT_LT(altitude, 20.0);
    EXPECT_LT(fabs(azimuth), 20.0);
    EXPECT_LT(azimuth, 0.0);  // before solar noon
    printf("%d floors at 43200 s: pump.dp %.6g Pa, main flow %.6g kg/s, boiler %.6g K, pipe_a %.6g K, pipe_b %.6g K\n",
           floors, b.w(L.pumpDpW()), b.x(L.plantFlowX()), b.w(L.plantTvEntryW(8)), b.w(L.plantTvEntryW(45)),
           b.w(L.plantTvEntryW(63)));
    for (int k = 1; k <= L.N; ++k) {
      const double T = b.w(L.zoneAirMediumTemperatureW(k)), p = b.w(L.zoneAirMeanPressureW(k));
      printf("  zone %2d: T %.6g K, pAirMean %.6g Pa; circuit: valve %.6g, pip1 %.6g K, radiator flow %.4g kg/s\n", k,
             T, p, b.w(L.circuitVolumeTemperatureW(k, 0)), b.w(L.circuitVolumeTemperatureW(k, 4)),
             b.w(L.circuitMonitorBaseW(k) - 1));
      EXPECT_GT(T, 250.0) << k;
      EXPECT_LT(T, 330.0) << k;
      EXPECT_GT(p, 9e4) << k;
      EXPECT_LT(p, 1.1e5) << k;
    }
  }
}

}  // namespace
