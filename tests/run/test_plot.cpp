// The main job's plot: one short run per floor count, then its gnuplot
// script read back. The title names the building and the days, every curve
// plots the CSV column it stands for, and no two curves share a look.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Splits at sep outside single-quoted gnuplot strings ('' is a quote inside).
std::vector<std::string> splitOutsideQuotes(const std::string& s, char sep) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : s) {
    if (c == '\'') quoted = !quoted;
    if (c == sep && !quoted) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

// One curve of the plot command.
struct Curve {
  int column = 0;
  bool secondAxis = false;
  double width = 1.0;
  int dash = 1;
  std::string colour, title;
};

std::string unquote(const std::string& t) {
  if (t.size() < 2 || t.front() != '\'') return t;
  std::string s;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    s += t[i];
    if (t[i] == '\'') ++i;
  }
  return s;
}

std::vector<Curve> plotCurves(const std::string& script) {
  std::string text = script;
  for (size_t p; (p = text.find("\\\n")) != std::string::npos;) text.erase(p, 2);
  const size_t at = text.find("\nplot ");
  if (at == std::string::npos) return {};
  text = text.substr(at + 6, text.find('\n', at + 1) - at - 6);
  std::vector<Curve> curves;
  for (const std::string& part : splitOutsideQuotes(text, ',')) {
    std::vector<std::string> words;
    for (const std::string& w : splitOutsideQuotes(part, ' '))
      if (!w.empty()) words.push_back(w);
    Curve c;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      const std::string& w = words[i];
      const std::string& next = words[i + 1];
      if (w == "using" && next.rfind("1:", 0) == 0) c.column = atoi(next.c_str() + 2);
      if (w == "axes") c.secondAxis = next == "x1y2";
      if (w == "lw" || w == "linewidth") c.width = atof(next.c_str());
      if (w == "dt" || w == "dashtype") c.dash = atoi(next.c_str());
      if (w == "rgb") c.colour = unquote(next);
      if (w == "title" || w == "t") c.title = unquote(next);
    }
    curves.push_back(c);
  }
  return curves;
}

// CIE 1976 L*a*b* of an sRGB colour "#rrggbb" (D65 white).
void lab(const std::string& hex, double out[3]) {
  double rgb[3];
  for (int j = 0; j < 3; ++j) {
    const double c = strtol(hex.substr(1 + 2 * j, 2).c_str(), nullptr, 16) / 255.0;
    rgb[j] = c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
  }
  const double xyz[3] = {(0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047,
                         0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2],
                         (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883};
  double f[3];
  const double d = 6.0 / 29.0;
  for (int j = 0; j < 3; ++j) f[j] = xyz[j] > d * d * d ? cbrt(xyz[j]) : xyz[j] / (3 * d * d) + 4.0 / 29.0;
  out[0] = 116 * f[1] - 16;
  out[1] = 500 * (f[0] - f[1]);
  out[2] = 200 * (f[1] - f[2]);
}

double colourDifference(const std::string& a, const std::string& b) {
  double p[3], q[3];
  lab(a, p);
  lab(b, q);
  return sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

struct RunCase {
  int floors, startDay, days;
  const char* outName;  // the results directory, under a fresh one
  const char* period;   // as the title gives it
};

// Each floor count once; the periods cross a month and the year's end.
const RunCase kCases[] = {
    {10, 0, 1, "out", "1 January (1 day)"},
    {9, 31, 1, "out", "1 February (1 day)"},
    {8, 0, 1, "out", "1 January (1 day)"},
    {7, 0, 1, "out", "1 January (1 day)"},
    {6, 0, 1, "out", "1 January (1 day)"},
    {5, 0, 1, "out", "1 January (1 day)"},
    {4, 0, 1, "it's here", "1 January (1 day)"},
    {3, 58, 2, "out", "28 February to 1 March (2 days)"},
    {1, 363, 2, "out", "30 December to 31 December (2 days)"},
};

void checkRun(const RunCase& rc) {
  qtest::TempDir tmp("korvel_run");
  const std::string out = tmp.path() + "/" + rc.outName;
  const std::string cmd = std::string(KORVEL_RUN_EXE) + " --quiet --floors " + std::to_string(rc.floors) +
                          " --start-day " + std::to_string(rc.startDay) + " --days " + std::to_string(rc.days) +
                          " --out " + shellQuote(out) + " >" + shellQuote(tmp.path() + "/stdout") + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << readFile(tmp.path() + "/stdout");
  EXPECT_NE(readFile(tmp.path() + "/stdout").find("plot:    " + out + "/results.png\n"), std::string::npos)
      << readFile(tmp.path() + "/stdout");
  EXPECT_EQ(readFile(out + "/results.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  const std::string script = readFile(out + "/results.gp");
  const std::string n = std::to_string(rc.floors);
  const std::string title =
      "ApplicationKorvel" + n + "FloorsBoiler, " + n + (rc.floors == 1 ? " floor: " : " floors: ") + rc.period;
  EXPECT_NE(script.find("\nset title '" + title + "'\n"), std::string::npos) << script;

  // the legend in order: the outdoor air, the zones from the first floor
  // up, the first radiator's water, the boiler; each on its CSV column
  std::string header = readFile(out + "/results.csv");
  header = header.substr(0, header.find('\n'));
  const std::vector<std::string> columns = splitOutsideQuotes(header, ',');
  std::vector<std::pair<std::string, std::string>> expected = {{"outdoor air", "T_outdoor"}};
  for (int k = 1; k <= rc.floors; ++k) expected.push_back({"zone " + std::to_string(k), "T_air_" + std::to_string(k)});
  expected.push_back({"supply, floor 1", "T_supply_1"});
  expected.push_back({"return, floor 1", "T_return_1"});
  expected.push_back({"boiler", "Q_boiler"});
  const std::vector<Curve> curves = plotCurves(script);
  ASSERT_EQ(curves.size(), expected.size()) << script;
  for (size_t i = 0; i < curves.size(); ++i) {
    const Curve& c = curves[i];
    EXPECT_EQ(c.title, expected[i].first);
    ASSERT_TRUE(c.column >= 1 && c.column <= (int)columns.size()) << c.title;
    EXPECT_EQ(columns[c.column - 1], expected[i].second) << c.title;
    EXPECT_EQ(c.secondAxis, expected[i].second == "Q_boiler") << c.title;
  }

  // Every colour stands apart from every other one and from the white
  // ground by a CIE76 difference of 20 or more (about ten times what
  // the eye just notices side by side): thin lines still tell apart.
  for (size_t i = 0; i < curves.size(); ++i) {
    ASSERT_EQ(curves[i].colour.size(), 7u) << curves[i].title;
    EXPECT_GE(colourDifference(curves[i].colour, "#ffffff"), 20.0) << curves[i].title;
    for (size_t j = 0; j < i; ++j)
      EXPECT_GE(colourDifference(curves[i].colour, curves[j].colour), 20.0)
          << curves[j].title << " " << curves[j].colour << " and " << curves[i].title << " " << curves[i].colour;
  }
  // the outdoor air the heaviest line; the radiator water dashed, the rest solid
  for (size_t i = 1; i < curves.size(); ++i) EXPECT_GT(curves[0].width, curves[i].width) << curves[i].title;
  for (const Curve& c : curves) {
    const bool water = c.title.rfind("supply", 0) == 0 || c.title.rfind("return", 0) == 0;
    EXPECT_EQ(c.dash != 1, water) << c.title;
  }
}

TEST(RunPlot, EveryFloorCountGetsATitleAndOneLookPerCurve) {
  if (system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "gnuplot is not installed";
  for (const RunCase& rc : kCases) {
    SCOPED_TRACE(std::to_string(rc.floors) + " floors, out " + rc.outName);
    checkRun(rc);
  }
}

}  // namespace
