// The check that the rows of the weather reader's tables cover the run: at
// initialization over the experiment, and during a run without a stop time
// at every read.
#include <math.h>
#include <stdio.h>

#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "qin_runtime.h"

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
  double tNext;
  double calendarStart;
  double offset, factor, scale;
};

double abscissa(const TableReads& t, double calendar) { return (t.offset + calendar * t.factor) * t.scale; }

// The abscissa the reads take at model time `time` in the current period.
double abscissaAt(const TableReads& t, double time) { return abscissa(t, t.repeat ? time - t.tNext + t.length : time); }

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

// One row serves every time; data that repeat and whose rows hold a whole
// period serve every run.
bool servesEveryTime(const TableReads& t) {
  if (t.umin == t.umax) return true;
  double lo = 0.0, hi = 0.0;
  return t.repeat && covers(t, 0.0, t.length, lo, hi);
}

// Ends the evaluation: the table's file and span, and what the simulation
// (`run`) reads of it.
void refuse(Block& b, const TableReads& t, const char* run) {
  char text[1600];
  snprintf(text, sizeof text,
           "%sambience.weatherDataReader.weatherData.%s: table \"%s\" of file \"%.1024s%s\" covers %.10g %s to %.10g "
           "%s, but the simulation %s.",
           componentPrefix(b.L()), t.path, t.name, quillrunResources2(b.did), t.file, t.umin, t.unit, t.umax, t.unit,
           run);
  QuillrunError(text);
}

// Rows other than those above must hold the start of the run and, when the
// experiment has one, its stop.
void checkCoverage(Block& b, const TableReads& t) {
  if (servesEveryTime(t)) return;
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
  double lo = 0.0, hi = 0.0;
  if (covers(t, from, to, lo, hi)) return;
  char run[160];
  if (stopDefined)
    snprintf(run, sizeof run, "from %.10g s to %.10g s reads it from %.10g %s to %.10g %s", start, stop, lo, t.unit, hi,
             t.unit);
  else
    snprintf(run, sizeof run, "starting at %.10g s reads it at %.10g %s", start, lo, t.unit);
  refuse(b, t, run);
}

// The reads of one table through converter c (0 convertTime, 1
// convertTimeInfo) at the abscissa of the calendar time itself; the rows'
// first abscissa at ten-floor W[uminW10], the last one after it.
TableReads tableReads(const Block& b, int c, const char* path, const char* name, const char* file, const char* unit,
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
  t.tNext = W[L.weatherEventTimeW(c)];
  t.calendarStart = t.repeat ? *b.time - t.tNext + t.length : *b.time;
  t.offset = 0.0;
  t.factor = 1.0;
  t.scale = 1.0;
  return t;
}

// The weather data, read in hours (dataRead.u), or the site (infoRead.u, s).
TableReads weatherTable(const Block& b, int table) {
  if (table == 1) return tableReads(b, 1, "infoRead", "tabInfo", "geolocation.txt", "s", 29630);
  TableReads t = tableReads(b, 0, "dataRead", "tabData", "weather.txt", "h", 29645);
  t.offset = 1800 * b.DP[b.L().plantDpEntry(99)];
  t.factor = b.DP[b.L().plantDpEntry(100)];
  t.scale = 0.0002777777777777778;
  return t;
}

// The last instant of the current period whose read the rows hold, on the
// side the reads move to (HUGE_VAL when they stand still): bisected on the
// reads' own arithmetic from the estimate, so that every evaluation finds
// the same instant.
double lastInstantInside(const TableReads& t) {
  const double rate = t.factor * t.scale;
  if (!(rate != 0.0)) return HUGE_VAL;
  auto inside = [&](double time) {
    const double v = abscissaAt(t, time);
    return rate > 0.0 ? v <= t.umax : v >= t.umin;
  };
  const double calendar = ((rate > 0.0 ? t.umax : t.umin) / t.scale - t.offset) / t.factor;
  const double estimate = t.repeat ? calendar - t.length + t.tNext : calendar;
  double width = 1e-6 * (1.0 + fabs(estimate) + fabs(t.tNext));
  double lo = estimate - width, hi = estimate + width;
  for (int i = 0; i < 40 && !(inside(lo) && !inside(hi)); ++i) {
    width *= 16.0;
    lo = estimate - width;
    hi = estimate + width;
  }
  if (!(inside(lo) && !inside(hi))) return HUGE_VAL;
  for (;;) {
    const double mid = lo + 0.5 * (hi - lo);
    if (!(mid > lo && mid < hi)) return lo;
    (inside(mid) ? lo : hi) = mid;
  }
}

}  // namespace

void weatherCoverageAtStart(Block& b) {
  checkCoverage(b, weatherTable(b, 0));
  checkCoverage(b, weatherTable(b, 1));
}

void weatherCoverageOfRead(Block& b, int table, double u) {
  double stop = 0.0;
  if (qinRunStopTime(b.did, &stop)) return;
  const TableReads t = weatherTable(b, table);
  if (servesEveryTime(t)) return;
  InstanceData* did = b.did;
  const bool inside = u >= t.umin && u <= t.umax;
  if (inside && !did->eventFlag) return;
  const double end = lastInstantInside(t);
  if (did->eventFlag && end > *b.time && end < HUGE_VAL) registerTimeEventNew(b.duser, end);
  if (inside) return;
  // Until the integrator has stopped at that instant its trial evaluations
  // beyond it are served: the step it takes there ends before them.
  const double rate = t.factor * t.scale;
  const bool ahead = rate > 0.0 ? u > t.umax : rate < 0.0 && u < t.umin;
  if (ahead && !did->eventFlag && end < HUGE_VAL && b.duser[QIN_D_NEXT_TIME_EVENT] <= end) return;
  char run[160];
  snprintf(run, sizeof run, "at %.16g s reads it at %.16g %s", *b.time, u, t.unit);
  refuse(b, t, run);
}

}  // namespace korvel
