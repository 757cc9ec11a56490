// The weather table reaches a running co-simulation: after an hour the
// reads' abscissa has moved one hour on and the outdoor air temperature is
// the shipped weather's value at that time.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ModelicaStandardTables.h"
#include "fmu_host.h"
#include "identity.h"
#include "late_writer.h"
#include "layout.h"
#include "temp_dir.h"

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

// ---- resources that do not fit the run ---------------------------------------

const char* const kShippedSite = "#1\ndouble tabInfo(1,3)\n50.11\t-8.68\t-15.00\n";

// Rows of the shipped weather from hour `from` to hour `to`, their first
// column moved by `shift` hours.
std::string weatherRows(int from, int to, double shift = 0.0) {
  std::ifstream in(QTEST_RESOURCES "weather.txt");
  std::string line;
  std::ostringstream rows;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("double", 0) == 0) continue;
    std::istringstream values(line);
    double hour = 0.0;
    values >> hour;
    if (hour < from || hour > to) continue;
    std::string rest;
    std::getline(values, rest);
    rows << hour + shift << rest << "\n";
    ++n;
  }
  return "#1\ndouble tabData(" + std::to_string(n) + ",9)\n" + rows.str();
}

struct Resources {
  explicit Resources(const std::string& weather, const std::string& site = kShippedSite) {
    write("weather.txt", weather);
    write("geolocation.txt", site);
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir.path() + "/" + name, std::ios::binary) << content;
  }
  std::string file(const char* name) const { return dir.path() + "/" + name; }
  qtest::TempDir dir{"qin_weather"};
};

struct Building {
  Building(int floors, const Resources& r) : lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.resourceUri = qtest::fileUri(r.dir.path());
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  bool errorHas(const std::string& text) const {
    for (const qtest::LogLine& l : inst->logs())
      if (l.status == fmi2Error && l.message.find(text) != std::string::npos) return true;
    return false;
  }
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

// Data whose rows do not hold the run's start, or its stop when they do not
// repeat as whole years, are refused at initialization with the file, its
// span and the run's; whole years repeat and one row holds for every time.
TEST(WeatherCoverage, RowsMustHoldTheRun) {
  // the site's first column is its abscissa as well as the latitude
  const std::string siteTwoRows = "#1\ndouble tabInfo(2,3)\n0 -8 -15\n3600 -8 -15\n";
  const struct {
    const char* what;
    std::string weather, site;
    double start, stop;   // stop < start: none
    const char* refusal;  // null: accepted; else the text after the file name
  } cases[] = {
      {"the year from hour 100 on", weatherRows(0, 8661, 100.0), kShippedSite, 0.0, 86400.0,
       "weather.txt\" covers 100 h to 8761 h, but the simulation from 0 s to 86400 s reads it from 0.5 h to 24.5 h."},
      {"two rows, a day", weatherRows(0, 1), kShippedSite, 0.0, 86400.0,
       "weather.txt\" covers 0 h to 1 h, but the simulation from 0 s to 86400 s reads it from 0.5 h to 24.5 h."},
      {"two rows, no stop time", weatherRows(0, 1), kShippedSite, 0.0, -1.0, nullptr},
      {"two rows, a start after them", weatherRows(0, 1), kShippedSite, 7200.0, -1.0,
       "weather.txt\" covers 0 h to 1 h, but the simulation starting at 7200 s reads it at 2.5 h."},
      {"two days, a day", weatherRows(0, 48), kShippedSite, 0.0, 86400.0, nullptr},
      {"two days, a day from the second", weatherRows(0, 48), kShippedSite, 86400.0, 172800.0,
       "covers 0 h to 48 h, but the simulation from 86400 s to 172800 s reads it from 24.5 h to 48.5 h."},
      {"the shipped year, two years", weatherRows(0, 8761), kShippedSite, 0.0, 2 * 31536000.0, nullptr},
      {"the shipped year, from its end on", weatherRows(0, 8761), kShippedSite, 31500000.0, 31600000.0, nullptr},
      {"one row", "#1\ndouble tabData(1,9)\n0 0.4 0.5 99 0 0 8 8 157\n", kShippedSite, 0.0, 86400.0, nullptr},
      {"two site rows, a day", weatherRows(0, 8761), siteTwoRows, 0.0, 86400.0,
       "geolocation.txt\" covers 0 s to 3600 s, but the simulation from 0 s to 86400 s reads it from 0 s to 86400 s."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Resources r(c.weather, c.site);
    Building run(1, r);
    const fmi2Status s = run.inst->initialize(c.start, c.stop);
    if (!c.refusal) {
      EXPECT_EQ(s, fmi2OK) << run.inst->logText();
      continue;
    }
    EXPECT_EQ(s, fmi2Error);
    EXPECT_TRUE(run.errorHas(std::string("table \"") + (strstr(c.refusal, "geolocation") ? "tabInfo" : "tabData") +
                             "\" of file \"" + r.dir.path() + "/"))
        << run.inst->logText();
    EXPECT_TRUE(run.errorHas(c.refusal)) << run.inst->logText();
  }
}

// Without a stop time the rows are checked as the run goes: the step that
// reads past them fails with the file, its span and the time the run
// reached, and every step before it, one that ends where the rows end too,
// answers OK without an error line.  Whole years and a single row serve
// every step; with a stop time the rows hold the experiment up to its stop.
TEST(WeatherCoverage, RowsMustHoldEveryStep) {
  // the weather's rows from hour 0 to 6 are read up to 19800 s, the site's
  // from 0 s to 30 s (its first column, the latitude, is the abscissa) up to
  // 30 s
  const std::string sixHours = weatherRows(0, 6);
  const std::string siteTwoRows = "#1\ndouble tabInfo(2,3)\n0 50 -15\n30 50 -15\n";
  const std::string oneRow = "#1\ndouble tabData(1,9)\n0 0.4 0.5 99 0 0 8 8 157\n";
  const std::vector<double> hours(6, 3600.0);
  const std::vector<double> toTheEnd = {3600.0, 3600.0, 3600.0, 3600.0, 3600.0, 1800.0, 60.0};
  const std::vector<double> tenSeconds(4, 10.0);
  const struct {
    const char* what;
    std::string weather, site;
    double start, stop;  // stop < start: none
    std::vector<double> steps;
    int failing;          // the step that fails, -1: none
    const char* refusal;  // the text after the file name
    double from, to;      // the time it names lies after `from`, at most `to`
  } cases[] = {
      {"six hours, no stop time, across their end", sixHours, kShippedSite, 0.0, -1.0, hours, 5,
       "weather.txt\" covers 0 h to 6 h, but the simulation at ", 19800.0, 21600.0},
      {"six hours, no stop time, to their end and on", sixHours, kShippedSite, 0.0, -1.0, toTheEnd, 6,
       "weather.txt\" covers 0 h to 6 h, but the simulation at ", 19800.0, 19860.0},
      {"six hours, a stop at their end", sixHours, kShippedSite, 0.0, 19800.0,
       std::vector<double>(toTheEnd.begin(), toTheEnd.end() - 1), -1, nullptr, 0.0, 0.0},
      {"the shipped year across its end, no stop time", weatherRows(0, 8761), kShippedSite, 31500000.0, -1.0,
       std::vector<double>(20, 3600.0), -1, nullptr, 0.0, 0.0},
      {"one row, no stop time", oneRow, kShippedSite, 0.0, -1.0, std::vector<double>(30, 3600.0), -1, nullptr, 0.0,
       0.0},
      {"two site rows, no stop time", weatherRows(0, 8761), siteTwoRows, 0.0, -1.0, tenSeconds, 3,
       "geolocation.txt\" covers 0 s to 30 s, but the simulation at ", 30.0, 40.0},
  };
  for (const auto& c : cases)
    [&] {
      SCOPED_TRACE(c.what);
      Resources r(c.weather, c.site);
      Building run(1, r);
      ASSERT_EQ(run.inst->initialize(c.start, c.stop), fmi2OK) << run.inst->logText();
      double t = c.start;
      for (size_t k = 0; k < c.steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k) + " from " + std::to_string(t) + " s");
        run.inst->clearLogs();
        const fmi2Status s = run.inst->doStep(t, c.steps[k]);
        t += c.steps[k];
        if ((int)k != c.failing) {
          ASSERT_EQ(s, fmi2OK) << run.inst->logText();
          EXPECT_EQ(run.inst->errorLines(), "");
          continue;
        }
        EXPECT_EQ(s, fmi2Error) << run.inst->logText();
        const std::string file = r.dir.path() + "/" + c.refusal;
        std::string text;
        for (const qtest::LogLine& l : run.inst->logs())
          if (l.status == fmi2Error && l.message.find(file) != std::string::npos) text = l.message;
        ASSERT_NE(text, "") << run.inst->logText();
        const double at = strtod(text.c_str() + text.find(file) + file.size(), nullptr);
        EXPECT_GT(at, c.from) << text;
        EXPECT_LE(at, c.to) << text;
        return;
      }
      EXPECT_EQ(c.failing, -1) << "no step failed";
    }();
}

// Site values outside their ranges are refused with the value; the limits
// themselves pass.
TEST(WeatherCoverage, SiteValuesLieInTheirRanges) {
  const struct {
    const char* row;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"1000 -8.68 -15", "gives the latitude 1000 degrees at time 0 s, outside [-90, 90]."},
      {"-90.5 -8.68 -15", "gives the latitude -90.5 degrees"},
      {"50 181 -15", "gives the longitude 181 degrees at time 0 s, outside [-180, 180]."},
      {"50 -8.68 -200", "gives the longitude of the time-zone meridian -200 degrees at time 0 s, outside [-180, 180]."},
      {"90 -180 180", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Resources r(weatherRows(0, 8761), std::string("#1\ndouble tabInfo(1,3)\n") + c.row + "\n");
    Building run(1, r);
    const fmi2Status s = run.inst->initialize(0.0, 3600.0);
    if (!c.refusal) {
      EXPECT_EQ(s, fmi2OK) << run.inst->logText();
      EXPECT_EQ(run.inst->doStep(0.0, 3600.0), fmi2OK) << run.inst->logText();
      continue;
    }
    EXPECT_EQ(s, fmi2Error);
    EXPECT_TRUE(run.errorHas("table \"tabInfo\" of file \"" + r.file("geolocation.txt") + "\" " + c.refusal))
        << run.inst->logText();
  }
}

// A FIFO in place of the weather file is refused at once.  A reader that
// waits for a writer instead gets one after two seconds, which comes and
// goes at once.
TEST(WeatherCoverage, FifoForWeatherIsRefused) {
  Resources r(weatherRows(0, 8761));
  const std::string fifo = r.file("weather.txt");
  ASSERT_EQ(unlink(fifo.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  qtest::LateWriter writer(fifo);
  Building run(1, r);
  const fmi2Status s = run.inst->initialize(0.0, 3600.0);
  EXPECT_FALSE(writer.stop()) << "the reader waited for a writer";
  EXPECT_EQ(s, fmi2Error);
  EXPECT_TRUE(run.errorHas("Not possible to open file \"" + fifo + "\": not a regular file")) << run.inst->logText();
}

}  // namespace
