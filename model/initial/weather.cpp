// Initial values and start-up systems of the weather reader, and the check
// that the rows of its tables cover the run.
#include <stdio.h>

#include "conventions/conventions.h"
#include "initial/start_copies.h"
#include "qin_runtime.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

// One table as the run reads it: at calendar time t (the time within the
// period of the data when they repeat) the abscissa is
// (offset + t * factor) * scale.
struct TableReads {
  const char* path;  // component of the reader
  const char* name;
  const char* file;
  const char* unit;  // of the abscissa
  double umin, umax;
  bool repeat;    // canRepeatWeatherFile
  double length;  // lenWea
  double calendarStart;
  double offset, factor, scale;
};

double abscissa(const TableReads& t, double calendar) { return (t.offset + calendar * t.factor) * t.scale; }

// The rows hold the abscissa of every calendar time from `from` to `to`.
bool covers(const TableReads& t, double from, double to, double& lo, double& hi) {
  lo = abscissa(t, from);
  hi = abscissa(t, to);
  if (hi < lo) {
    const double s = lo;
    lo = hi;
    hi = s;
  }
  return t.umin <= lo && hi <= t.umax;
}

// Data that repeat and whose rows hold a whole period serve every run; one
// row serves every time.  Other rows must hold the start of the run and,
// when the experiment has one, its stop.
void checkCoverage(Block& b, const TableReads& t) {
  if (t.umin == t.umax) return;
  double lo = 0.0, hi = 0.0;
  if (t.repeat && covers(t, 0.0, t.length, lo, hi)) return;
  const double start = *b.time;
  double stop = start;
  const bool stopDefined = qinRunStopTime(b.did, &stop) != 0;
  double from = t.calendarStart, to = t.calendarStart;
  if (stopDefined) {
    to = t.repeat ? t.calendarStart + (stop - start) : stop;
    if (t.repeat && to > t.length) {
      from = 0.0;
      to = t.length;
    }
  }
  if (covers(t, from, to, lo, hi)) return;
  char run[160];
  if (stopDefined)
    snprintf(run, sizeof run, "from %.10g s to %.10g s reads it from %.10g %s to %.10g %s", start, stop, lo, t.unit, hi,
             t.unit);
  else
    snprintf(run, sizeof run, "starting at %.10g s reads it at %.10g %s", start, lo, t.unit);
  char text[1600];
  snprintf(text, sizeof text,
           "%sambience.weatherDataReader.weatherData.%s: table \"%s\" of file \"%.1024s%s\" covers %.10g %s to %.10g "
           "%s, but the simulation %s.",
           componentPrefix(b.L()), t.path, t.name, quillrunResources2(b.did), t.file, t.umin, t.unit, t.umax, t.unit,
           run);
  QuillrunError(text);
}

// The reads of one table through converter c (0 convertTime, 1
// convertTimeInfo) at the abscissa of the calendar time itself; the rows'
// first abscissa at ten-floor W[uminW10], the last one after it.
TableReads tableReads(Block& b, int c, const char* path, const char* name, const char* file, const char* unit,
                      int uminW10) {
  const Layout& L = b.L();
  const double* W = b.W;
  const int length = c == 0 ? 797 : 830;  // lenWea, canRepeatWeatherFile after it
  TableReads t{};
  t.path = path;
  t.name = name;
  t.file = file;
  t.unit = unit;
  t.umin = W[L.plantW(uminW10)];
  t.umax = W[L.plantW(uminW10) + 1];
  t.repeat = W[L.plantConstEntryW(length + 1)] != 0.0;
  t.length = W[L.plantConstEntryW(length)];
  t.calendarStart = t.repeat ? *b.time - W[L.weatherEventTimeW(c)] + t.length : *b.time;
  t.offset = 0.0;
  t.factor = 1.0;
  t.scale = 1.0;
  return t;
}

void checkWeatherCoverage(Block& b) {
  // the weather data, read in hours (dataRead.u), and the site (infoRead.u, s)
  TableReads data = tableReads(b, 0, "dataRead", "tabData", "weather.txt", "h", 29645);
  data.offset = 1800 * b.DP[b.L().plantDpEntry(99)];
  data.factor = b.DP[b.L().plantDpEntry(100)];
  data.scale = 0.0002777777777777778;
  checkCoverage(b, data);
  checkCoverage(b, tableReads(b, 1, "infoRead", "tabInfo", "geolocation.txt", "s", 29630));
}

}  // namespace

void initialWeatherEventTimes(Block& b, const WeatherUnit& w) {
  double* guesses = startGuesses(b.did);
  guesses[b.L().weatherTimeGuess(0)] = b.W[w.eventTimeW[0]];
  guesses[b.L().weatherTimeGuess(1)] = b.W[w.eventTimeW[1]];
}

void initialWeatherTimes(Block& b, const WeatherUnit&) {
  weatherCounters(b);
  checkWeatherCoverage(b);
}

}  // namespace korvel
