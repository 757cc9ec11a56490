// The main job: runs the building through the FMI interface in
// co-simulation with the shipped weather, hour by hour, and writes a summary,
// a CSV of the hourly results and a plot of them.
#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

void usage(FILE* f) {
  fprintf(f,
          "usage: korvel-run [--floors N] [--start-day D] [--days D | --year] [--out DIR] [--quiet]\n"
          "  --floors N     floor count: 10, 9, 8, 7, 6, 5, 4, 3 or 1 (default 10)\n"
          "  --start-day D  first day of the run, 0 = 1 January (default 0)\n"
          "  --days D       length of the run in days (default 14)\n"
          "  --year         the whole year (365 days from 1 January)\n"
          "  --out DIR      where results.csv and results.png go (default %s)\n"
          "  --quiet        no progress line\n",
          KORVEL_RUN_OUT);
}

// Succeeds only if the whole string is a decimal number from 0 to 100000. An empty string fails on
// the first test and "14d" fails because strtol stops at the "d". A number too large for long is
// clamped by strtol to a value outside the range, so errno need not be checked and the cast to int
// cannot overflow. On failure out keeps its old value.
bool parseInt(const char* s, int& out) {
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (!s[0] || *end || v < 0 || v > 100000) return false;
  out = (int)v;
  return true;
}

// Running minimum, maximum and sum of one result column, in the unit the model delivers, so
// temperatures stay in kelvin until they are printed. The extreme starting values let the first
// sample replace both limits; with no samples mean() returns 0 instead of dividing by zero.
struct Series {
  double min = 1e300, max = -1e300, sum = 0.0;
  long n = 0;
  void add(double v) {
    if (v < min) min = v;
    if (v > max) max = v;
    sum += v;
    ++n;
  }
  double mean() const { return n ? sum / n : 0.0; }
};

// "D Month" of a day of the year, 0 = 1 January.
std::string dayText(int day) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Whole months are taken off until the rest lies inside month m: day 45 becomes 14 after
  // January, which gives "15 February". Stopping at m = 11 keeps the index inside the tables.
  // February has 28 days, in line with the 365-day year of the run.
  int m = 0;
  while (m < 11 && day >= kLengths[m]) day -= kLengths[m++];
  return std::to_string(day + 1) + " " + kMonths[m];
}

// A single-quoted gnuplot string: a quote inside is doubled.
std::string gpString(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// Colour of zone k of n: a ramp from violet (first floor) through blue,
// teal, green and amber to orange (top floor), its anchors evenly
// spaced in perceived colour difference so that neighbouring floors stay
// apart; ten floors take the anchors themselves.
std::string zoneColour(int k, int n) {
  static const unsigned char kRamp[][3] = {
      {0x7b, 0x2d, 0x8e}, {0x44, 0x4c, 0x9e}, {0x2e, 0x71, 0xa9}, {0x1f, 0x90, 0xac}, {0x20, 0x9b, 0x8f},
      {0x3c, 0xac, 0x69}, {0x85, 0xc0, 0x3a}, {0xc4, 0xb9, 0x04}, {0xd7, 0x99, 0x05}, {0xe8, 0x75, 0x0a}};
  const int last = (int)(sizeof kRamp / sizeof kRamp[0]) - 1;
  // Spreads zones 1 to n over anchors 0 to 9. Zone 2 of 3 gets x = 4.5, halfway between the fifth
  // and sixth anchors, which gives #2ea47c. A single zone takes the first anchor, since n - 1
  // would be a zero divisor.
  const double x = n > 1 ? (double)(k - 1) / (n - 1) * last : 0.0;
  // The top zone has x = 9, and i + 1 would then run past the table. Using i = 8 with t = 1 yields
  // the last anchor exactly.
  const int i = x >= last ? last - 1 : (int)x;
  const double t = x - i;
  int c[3];
  for (int j = 0; j < 3; ++j) c[j] = (int)lround(kRamp[i][j] * (1.0 - t) + kRamp[i + 1][j] * t);
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
  return text;
}

}  // namespace

// Checks the options, sets up the model, writes one CSV row per hour while gathering statistics,
// then prints the summary and draws the plot from the finished CSV. The exit status is 2 for bad
// usage and 1 for a failed setup, a stopped run or logged errors.
int main(int argc, char** argv) {
  int floors = 10, startDay = 0, days = 14;
  bool quiet = false;
  std::string out = KORVEL_RUN_OUT;
  static const option longOptions[] = {
      {"floors", required_argument, nullptr, 'f'}, {"start-day", required_argument, nullptr, 's'},
      {"days", required_argument, nullptr, 'd'},   {"year", no_argument, nullptr, 'y'},
      {"out", required_argument, nullptr, 'o'},    {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
  int opt;
  while ((opt = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
    bool ok = true;
    switch (opt) {
      case 'f':
        ok = parseInt(optarg, floors) && korvel::isSupportedFloorCount(floors);
        break;
      case 's':
        ok = parseInt(optarg, startDay) && startDay < 365;
        break;
      case 'd':
        ok = parseInt(optarg, days) && days >= 1;
        break;
      case 'y':
        // Options take effect in the order given, so a later --days or --start-day changes what
        // --year has set here.
        startDay = 0;
        days = 365;
        break;
      case 'o':
        out = optarg;
        break;
      case 'q':
        quiet = true;
        break;
      case 'h':
        usage(stdout);
        return 0;
      default:
        ok = false;
    }
    if (!ok) {
      // For '?' getopt_long has already printed its own message, so only values refused by the
      // switch are reported here.
      if (opt != '?') fprintf(stderr, "korvel-run: bad value for an option: %s\n", optarg ? optarg : "");
      usage(stderr);
      return 2;
    }
  }
  if (optind < argc) {
    fprintf(stderr, "korvel-run: unexpected argument: %s\n", argv[optind]);
    usage(stderr);
    return 2;
  }
  // Tested after the loop because it depends on two options that may come in either order. Start
  // day 351 with 14 days gives 365 and just fits, ending with 31 December; 352 is refused.
  if (startDay + days > 365) {
    fprintf(stderr, "korvel-run: the run ends after the year (start day + days > 365)\n");
    usage(stderr);
    return 2;
  }

  const korvel::Layout L(floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  if (!lib.ok()) {
    fprintf(stderr, "korvel-run: cannot load %s: %s\n", lib.libraryPath().c_str(), lib.error().c_str());
    return 1;
  }
  qtest::InstanceOptions o;
  // The GUID must come from the same floor count as the library, since FMI uses it to check that
  // the caller and the model match.
  o.guid = korvel::modelGuid(floors);
  o.name = "building";
  o.loggingOn = true;
  qtest::FmuInstance inst(lib, o);
  if (!inst.ok()) {
    fprintf(stderr, "korvel-run: fmi2Instantiate failed\n%s", inst.logText().c_str());
    return 1;
  }
  const double t0 = 86400.0 * startDay, t1 = t0 + 86400.0 * days;
  printf("%s: %d floor%s, days %d to %d\n", lib.identifier().c_str(), floors, floors == 1 ? "" : "s", startDay,
         startDay + days);
  // fmi2Status values rise with severity from fmi2OK through fmi2Warning, so this comparison lets
  // warnings pass and stops on anything worse. The stepping loop uses the same test.
  if (inst.initialize(t0, t1) > fmi2Warning) {
    fprintf(stderr, "korvel-run: initialization failed\n%s", inst.logText().c_str());
    return 1;
  }

  // columns: outdoor temperature, per zone air temperature and PMV, per
  // circuit radiator inlet and outlet temperature, boiler heat flow
  auto W = [](int i) { return qtest::vr(qtest::kAuxiliary, i, 3); };
  // refs and names grow in step, and their order is relied on below: index 0 is outdoors, 2k - 1
  // and 2k are air temperature and PMV of zone k, the circuit pairs follow, and the boiler comes
  // last. Ten floors give 1 + 20 + 20 + 1 = 42 columns.
  std::vector<fmi2ValueReference> refs;
  std::vector<std::string> names;
  refs.push_back(W(L.outdoorTemperatureW()));
  names.push_back("T_outdoor");
  for (int k = 1; k <= floors; ++k) {
    refs.push_back(W(L.zoneAirTemperatureW(k)));
    names.push_back("T_air_" + std::to_string(k));
    // PMV is addressed by its distance from the zone's air temperature, so this offset has to
    // follow any change in the model's variable layout. The same holds for the outlet temperature
    // below.
    refs.push_back(W(L.zoneAirTemperatureW(k) + 4));
    names.push_back("PMV_" + std::to_string(k));
  }
  for (int k = 1; k <= floors; ++k) {
    refs.push_back(W(L.radiatorB(k)));
    names.push_back("T_supply_" + std::to_string(k));
    refs.push_back(W(L.radiatorB(k) + 39));
    names.push_back("T_return_" + std::to_string(k));
  }
  refs.push_back(W(L.boilerHeaterFlowW()));
  names.push_back("Q_boiler");

  // The result is not checked: the directory often exists already, and if it could not be made,
  // the fopen below fails and reports it. Only the last component of the path is created.
  mkdir(out.c_str(), 0777);
  const std::string csvPath = out + "/results.csv", pngPath = out + "/results.png";
  FILE* csv = fopen(csvPath.c_str(), "w");
  if (!csv) {
    fprintf(stderr, "korvel-run: cannot write %s\n", csvPath.c_str());
    return 1;
  }
  fprintf(csv, "time_h");
  for (const std::string& n : names) fprintf(csv, ",%s", n.c_str());
  fprintf(csv, "\n");

  std::vector<Series> series(refs.size());
  std::vector<double> v;
  double boilerEnergy = 0.0, lastQ = 0.0;
  const int steps = 24 * days;
  int failedStep = -1;
  // The end is inclusive, so 14 days give 336 steps but 337 rows. Row 0 is the state after
  // initialization, read without a step.
  for (int s = 0; s <= steps; ++s) {
    const double t = t0 + 3600.0 * s;
    if (s > 0 && inst.doStep(t - 3600.0, 3600.0) > fmi2Warning) {
      // Leaving the loop keeps the rows written so far; the summary and plot are still made from
      // them, and the failure is reported at the end.
      failedStep = s;
      break;
    }
    if (inst.getReal(refs, v) > fmi2Warning) {
      failedStep = s;
      break;
    }
    fprintf(csv, "%.6g", t / 3600.0);
    for (size_t i = 0; i < v.size(); ++i) {
      // temperatures in the CSV in degrees Celsius
      const bool temperature = names[i][0] == 'T';
      fprintf(csv, ",%.6g", temperature ? v[i] - 273.15 : v[i]);
      if (s > 0) series[i].add(v[i]);
    }
    fprintf(csv, "\n");
    // Trapezoidal rule over one hour, in joules. A rise from 10 kW to 14 kW adds 12 kW times 3600
    // s, or 43.2 MJ, which the summary prints as 12 kWh. It needs lastQ from the row before, hence
    // row 0 only sets it.
    if (s > 0) boilerEnergy += 0.5 * (lastQ + v.back()) * 3600.0;
    lastQ = v.back();
    if (!quiet && (s % 24 == 0 || s == steps) && isatty(2)) fprintf(stderr, "\r  day %d of %d", s / 24, days);
  }
  if (!quiet && isatty(2)) fprintf(stderr, "\n");
  // Closing flushes the last rows, which must be on disk before gnuplot reads the file.
  fclose(csv);
  inst.terminate();

  int warnings = 0, errors = 0;
  for (const qtest::LogLine& l : inst.logs()) {
    warnings += l.status == fmi2Warning;
    errors += l.status > fmi2Warning;
  }
  printf("\n%-6s %26s %26s\n", "zone", "air temperature (°C)", "PMV");
  printf("%-6s %8s %8s %8s %8s %8s %8s\n", "", "min", "mean", "max", "min", "mean", "max");
  for (int k = 1; k <= floors; ++k) {
    const Series& T = series[2 * k - 1];
    const Series& P = series[2 * k];
    printf("%-6d %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", k, T.min - 273.15, T.mean() - 273.15, T.max - 273.15, P.min,
           P.mean(), P.max);
  }
  const Series& To = series[0];
  printf("outdoor air: min %.2f, mean %.2f, max %.2f °C\n", To.min - 273.15, To.mean() - 273.15, To.max - 273.15);
  printf("boiler energy: %.1f kWh\n", boilerEnergy / 3.6e6);
  printf("log: %d warning%s, %d error%s\n", warnings, warnings == 1 ? "" : "s", errors, errors == 1 ? "" : "s");
  for (const qtest::LogLine& l : inst.logs())
    if (l.status >= fmi2Warning) printf("  %s: %s\n", l.status == fmi2Warning ? "warning" : "error", l.message.c_str());
  printf("results: %s\n", csvPath.c_str());

  // the plot, when gnuplot is there
  if (system("command -v gnuplot >/dev/null 2>&1") == 0) {
    const std::string gpPath = out + "/results.gp";
    FILE* gp = fopen(gpPath.c_str(), "w");
    if (gp) {
      std::string title = lib.identifier() + ", " + std::to_string(floors) + (floors == 1 ? " floor: " : " floors: ");
      title += dayText(startDay);
      // The last day shown is the last one simulated, so start day 0 with 14 days reads "1 January
      // to 14 January".
      if (days > 1) title += " to " + dayText(startDay + days - 1);
      title += " (" + std::to_string(days) + (days == 1 ? " day)" : " days)");
      fprintf(gp, "set terminal pngcairo size 1400,900\nset output %s\n", gpString(pngPath).c_str());
      fprintf(gp, "set title %s\n", gpString(title).c_str());
      fprintf(gp, "set datafile separator ','\nset key outside right\nset xlabel 'time (h)'\n");
      fprintf(gp,
              "set ylabel 'temperature (°C)'\nset y2label 'boiler heat flow (W)'\nset y2range [0:*]\nset y2tics\nset ytics nomirror\n");
      // One line per curve: the outdoor air heavy and black, the zones on a
      // ramp from the first floor to the top, the first radiator's water
      // dashed in red and pink, the boiler thin and grey on its own axis.
      fprintf(gp, "plot %s using 1:2 with lines lw 3.5 lc rgb '#000000' title 'outdoor air'",
              gpString(csvPath).c_str());
      // Gnuplot counts columns from 1 and the first is the time, so index i in refs is column i +
      // 2, and zone k's air temperature at index 2k - 1 is column 2k + 1. With ten floors the
      // first circuit uses columns 23 and 24 and the boiler 43. The empty file name makes gnuplot
      // reuse the one before.
      for (int k = 1; k <= floors; ++k)
        fprintf(gp, ", \\\n  '' using 1:%d with lines lw 2.5 lc rgb '%s' title 'zone %d'", 1 + 2 * k,
                zoneColour(k, floors).c_str(), k);
      fprintf(gp, ", \\\n  '' using 1:%d with lines lw 1.5 dt 2 lc rgb '#d62728' title 'supply, floor 1'",
              2 + 2 * floors + 1);
      fprintf(gp, ", \\\n  '' using 1:%d with lines lw 1.5 dt 2 lc rgb '#e377c2' title 'return, floor 1'",
              2 + 2 * floors + 2);
      fprintf(gp, ", \\\n  '' using 1:%zu axes x1y2 with lines lw 1 lc rgb '#808080' title 'boiler'\n",
              names.size() + 1);
      fclose(gp);
      // the paths are ours; quote them for the shell all the same
      std::string cmd = "gnuplot '";
      // A quote cannot be escaped inside single quotes in the shell, so each one closes the
      // string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
      for (char c : gpPath) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
      cmd += "'";
      if (system(cmd.c_str()) == 0)
        printf("plot:    %s\n", pngPath.c_str());
      else
        printf("plot:    gnuplot failed\n");
    }
  } else {
    printf("plot:    gnuplot not found (scripts/install-deps.sh installs gnuplot-nox)\n");
  }
  if (failedStep >= 0) {
    fprintf(stderr, "korvel-run: the run stopped in step %d (t = %.0f s)\n%s", failedStep, t0 + 3600.0 * failedStep,
            inst.logText().c_str());
    return 1;
  }
  // Error messages in the log make the run fail even when every call returned an acceptable
  // status; warnings alone do not.
  return errors ? 1 : 0;
}
