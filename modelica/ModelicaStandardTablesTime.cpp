// The time table: a start time, a time shift, periodic repetition and the
// time events at which the interpolated signal has a kink or a jump.
//
// Frames here may be crossed by the error unwinding: they own nothing with a
// destructor, and everything allocated is released before an error is raised.
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ModelicaStandardTables.h"
#include "ModelicaStandardTablesInternal.h"
#include "qin_runtime.h"

namespace {

using qtab::isSplineKind;
using qtab::kMemoryError;
using qtab::kMessageSize;

// Two values count as equal within 1e-10 of the larger magnitude, or within 1e-20 when both are
// below 1e-10. The tolerance follows the size of the abscissa, not the row spacing: near 1e6 it is
// 1e-4, so rows at 1e6 and 1e6 + 5e-5 are one point.
bool nearlyEqual(double a, double b) {
  const double big = fmax(fabs(a), fabs(b));
  const double e = big >= 1e-10 ? 1e-10 * big : 1e-20;
  return fabs(b - a) < e;
}

// Dimensions, selected columns, period and abscissa order.  On a fault the
// message is written to msg and false is answered.
bool validateTimeTable(const double* values, size_t rows, size_t cols, const int* sel, size_t nSel,
                       int smoothness, int extrapolation, const char* tableName, char* msg) {
  const char* name = (tableName && *tableName) ? tableName : "NoName";
  if (rows < 1 || cols < 2) {
    snprintf(msg, kMessageSize,
             "Table matrix \"%s(%lu,%lu)\" does not have appropriate dimensions for time interpolation.\n", name,
             (unsigned long)rows, (unsigned long)cols);
    return false;
  }
  // Selected columns are numbered from 1, and column 1, the abscissa, is allowed. Testing for less
  // than 1 first keeps a negative index from turning into a huge size_t.
  for (size_t i = 0; i < nSel; ++i)
    if (sel[i] < 1 || (size_t)sel[i] > cols) {
      snprintf(msg, kMessageSize, "The column index %d is out of range for table matrix \"%s(%lu,%lu)\".\n", sel[i],
               name, (unsigned long)rows, (unsigned long)cols);
      return false;
    }
  // A missing table or a single row has neither a period nor an order to check, but the column
  // numbers have been checked by now.
  if (!values || rows < 2) return true;
  // The negated comparison also refuses a NaN period. locateEvent divides by this period, so it
  // must be positive.
  if (extrapolation == PERIODIC && !(values[(rows - 1) * cols] - values[0] > 0.0)) {
    snprintf(msg, kMessageSize,
             "Table matrix \"%s\" does not have a positive period/cycle time for time interpolation with periodic "
             "extrapolation.\n",
             name);
    return false;
  }
  // Spline kinds divide by the width of each interval, so equal neighbours are refused. The other
  // kinds accept equal neighbours, which is how a table expresses a jump.
  const bool strict = isSplineKind(smoothness);
  for (size_t i = 0; i + 1 < rows; ++i) {
    const double a = values[i * cols];
    const double b = values[(i + 1) * cols];
    if (strict ? !(a < b) : a > b) {
      snprintf(msg, kMessageSize,
               strict ? "The values of the first column of table \"%s(%lu,%lu)\" are not strictly increasing "
                        "because %s(%lu,1) (=%lf) >= %s(%lu,1) (=%lf).\n"
                      : "The values of the first column of table \"%s(%lu,%lu)\" are not monotonically increasing "
                        "because %s(%lu,1) (=%lf) > %s(%lu,1) (=%lf).\n",
               name, (unsigned long)rows, (unsigned long)cols, name, (unsigned long)(i + 1), a, name,
               (unsigned long)(i + 2), b);
      return false;
    }
  }
  return true;
}

// With cleanUp set, a faulty table is already released when false comes back, so the caller must
// not touch or release it again. The release comes before ModelicaError because that call may not
// return; msg lives on the stack and does not depend on the table.
bool isValidCombiTimeTable(CombiTimeTable* t, const char* tableName, int cleanUp) {
  if (!t) return true;
  char msg[kMessageSize];
  if (validateTimeTable(t->values, t->rowCount, t->columnCount, t->selectedColumns, t->selectedCount, t->smoothness,
                        t->extrapolation, tableName, msg))
    return true;
  if (cleanUp) ModelicaStandardTables_CombiTimeTable_close(t);
  ModelicaError(msg);
  return false;
}

// The table's view of one selected column.
struct Column {
  const double* v;
  size_t cc;
  size_t n;
  size_t off;
  // The layout is that of storeHermite: intervals outermost, then selected columns, three numbers
  // each. With two selected columns, the second one starts at offset 3 with stride 6, so its
  // interval 1 is at 9 = 3 * (1 * 2 + 1).
  const double* coeff;  // interval 0 of this column, or null
  size_t stride;
  double x(size_t j) const { return v[j * cc]; }
  double y(size_t j) const { return v[j * cc + off]; }
  const double* c(size_t j) const { return coeff + j * stride; }
};

// Value and derivatives of the interpolant at one point.
struct Point {
  double value;
  double d1;  // first derivative by time
  double d2;  // second derivative
};

enum Order { kValue = 0, kFirst = 1, kSecond = 2 };

// Applies the chain rule, since the table argument may itself vary with time. With d1 = 3, d2 = 2,
// der_t = 4 and der2_t = 5 the second derivative is 2 * 16 + 3 * 5 = 47.
double result(const Point& p, Order order, double der_t, double der2_t) {
  if (order == kValue) return p.value;
  if (order == kFirst) return p.d1 * der_t;
  return p.d2 * der_t * der_t + p.d1 * der2_t;
}

// Interpolant of row interval i at x (step "evaluation"); false after an error.
bool evaluateRow(const CombiTimeTable* t, const Column& col, size_t i, double x, Point* p) {
  // The last row starts no interval, so it is moved back to the final one. This needs at least two
  // rows, because n - 2 is unsigned; evaluate answers one-row tables before it gets here.
  if (i + 1 >= col.n) i = col.n - 2;
  const double ti = col.x(i), t1 = col.x(i + 1), yi = col.y(i), y1 = col.y(i + 1);
  switch (t->smoothness) {
    case LINEAR_SEGMENTS:
      // Across a jump the slope would divide by almost zero, so the value after the jump is taken
      // with slope zero.
      if (nearlyEqual(ti, t1)) {
        *p = {y1, 0.0, 0.0};
      } else {
        const double slope = (y1 - yi) / (t1 - ti);
        *p = {yi + (y1 - yi) * (x - ti) / (t1 - ti), slope, 0.0};
      }
      return true;
    // The left value holds on [ti, t1) and the right one applies from t1 on, so a step takes
    // effect exactly at its row.
    case CONSTANT_SEGMENTS:
      *p = {x >= t1 ? y1 : yi, 0.0, 0.0};
      return true;
    case AKIMA_C1:
    case FRITSCH_BUTLAND_MONOTONE_C1:
    case STEFFEN_MONOTONE_C1:
    case MODIFIED_CONT_DERIVATIVE: {
      if (!col.coeff) {
        *p = {0.0, 0.0, 0.0};
        return true;
      }
      // The cubic is local to the interval and starts at yi. With c = {1, 2, 3}, d = 2 and yi = 1,
      // the value is 1 + ((1 * 2 + 2) * 2 + 3) * 2 = 23, the first derivative 23 and the second
      // 16.
      const double* c = col.c(i);
      const double d = x - ti;
      *p = {yi + ((c[0] * d + c[1]) * d + c[2]) * d, (3 * c[0] * d + 2 * c[1]) * d + c[2], 6 * c[0] * d + 2 * c[1]};
      return true;
    }
    default:
      ModelicaError("Unknown smoothness kind\n");
      return false;
  }
}

// Outside [tMin, tMax] (left when tau < tMin); false after an error.
bool extrapolate(const CombiTimeTable* t, const Column& col, double time, double tau, Point* p) {
  const size_t n = col.n;
  // The side is decided by tau alone, so a caller can force the left branch by passing something
  // below the first abscissa, as evaluate does for the slope at the table start.
  const bool left = tau < col.x(0);
  switch (t->extrapolation) {
    case HOLD_LAST_POINT:
      *p = {left ? col.y(0) : col.y(n - 1), 0.0, 0.0};
      return true;
    case LAST_TWO_POINTS: {
      const size_t s = left ? 0 : n - 2;
      switch (t->smoothness) {
        case LINEAR_SEGMENTS:
        case CONSTANT_SEGMENTS: {
          const double t0 = col.x(s), t1 = col.x(s + 1), y0 = col.y(s), y1 = col.y(s + 1);
          // When the border pair is itself a jump there is no slope to continue, and the outer
          // value is held instead.
          if (nearlyEqual(t0, t1)) {
            *p = {left ? y0 : y1, 0.0, 0.0};
          } else {
            *p = {y0 + (y1 - y0) * (tau - t0) / (t1 - t0), (y1 - y0) / (t1 - t0), 0.0};
          }
          return true;
        }
        case AKIMA_C1:
        case FRITSCH_BUTLAND_MONOTONE_C1:
        case STEFFEN_MONOTONE_C1:
        case MODIFIED_CONT_DERIVATIVE: {
          if (!col.coeff) {
            *p = {0.0, 0.0, 0.0};
            return true;
          }
          if (left) {
            // The third coefficient is the derivative at the start of an interval, so for the
            // first interval it is the slope at the left border.
            const double c = col.c(0)[2];
            *p = {col.y(0) + c * (tau - col.x(0)), c, 0.0};
          } else {
            const double* c = col.c(n - 2);
            // The right border slope is the cubic's derivative at full width h. With c = {0, 1, 2}
            // and h = 3 it is (0 + 2) * 3 + 2 = 8.
            const double h = col.x(n - 1) - col.x(n - 2);
            const double d = (3 * c[0] * h + 2 * c[1]) * h + c[2];
            *p = {col.y(n - 1) + d * (tau - col.x(n - 1)), d, 0.0};
          }
          return true;
        }
        default:
          ModelicaError("Unknown smoothness kind\n");
          return false;
      }
    }
    case NO_EXTRAPOLATION:
      if (left)
        ModelicaFormatError(
            "Extrapolation error: Time (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) defined in "
            "the table.\n",
            time, "greater", "minimum", "t_min", col.x(0));
      else
        ModelicaFormatError(
            "Extrapolation error: Time (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) defined in "
            "the table.\n",
            time, "less", "maximum", "t_max", col.x(n - 1));
      return false;
    default:
      ModelicaError("Unknown extrapolation kind\n");
      return false;
  }
}

// The last row used serves as a hint, which makes steadily advancing lookups cheap; findRowIndex
// limits a hint that is too large. At equal abscissas the later row wins: for 0, 1, 1, 2 and x = 1
// the answer is row 2, the side after the jump. Storing the new hint is left to the callers.
size_t search(CombiTimeTable* t, double x) { return findRowIndex(t->values, t->rowCount, t->columnCount, t->lastRow, x); }

// Value (order 0) or time derivative (order 1, 2) of one selected column.
double evaluate(CombiTimeTable* t, int icol, double time, double nextEvent, double preNextEvent, double der_t,
                double der2_t, Order order) {
  if (!t || !t->values || !t->selectedColumns) return 0.0;
  if (icol < 1 || (size_t)icol > t->selectedCount) {
    ModelicaFormatError("The column position %d of a table lookup is outside 1..%lu, the selected columns.\n", icol,
                        (unsigned long)t->selectedCount);
    return 0.0;
  }
  if (time < t->startTime) return 0.0;
  // the event at the start time has not been taken yet
  if (nextEvent < DBL_MAX && nextEvent == preNextEvent && t->startTime >= nextEvent) return 0.0;
  Column col;
  col.v = t->values;
  col.cc = t->columnCount;
  col.n = t->rowCount;
  col.off = (size_t)(t->selectedColumns[icol - 1] - 1);
  col.coeff = t->splineCoefficients ? t->splineCoefficients + 3 * (size_t)(icol - 1) : nullptr;
  col.stride = 3 * t->selectedCount;
  const size_t n = col.n;
  if (n == 1) return order == kValue ? col.y(0) : 0.0;

  // tau is the time on the table's own abscissa. The event arguments stay in unshifted time and
  // are therefore compared with time, not with tau.
  const double tau = time - t->timeShift;
  const double tMin = col.x(0), tMax = col.x(n - 1);
  // The marker counts from 1, and 0 means not located. nextTimeEvent and locateEvent set it, so
  // the result here depends on the event queries made before.
  const size_t m = t->intervalMarker;
  // Equal event arguments mean that the event has been reached but not yet taken, so the signal
  // from before it is wanted.
  const bool leftLimit = nextEvent == preNextEvent && time >= nextEvent;
  Point p = {0.0, 0.0, 0.0};

  if (t->extrapolation == PERIODIC) {
    // The event logic needs the intervals located by an event query.
    const bool located = m >= 1 && m <= t->intervalCount && t->eventIntervals;
    // For a periodic table the marker names the interval that ends at the next event, hence m - 1.
    // The other extrapolation kinds keep it one further ahead and use m - 2 below.
    const EventInterval* e = located ? &t->eventIntervals[m - 1] : nullptr;
    if (located && leftLimit) {
      if (order == kValue) return col.y(t->smoothness == CONSTANT_SEGMENTS ? e->first : e->last);
      // derivative at the end of the interval, in the segment before it
      const size_t row = e->last > 0 ? e->last - 1 : 0;
      if (!evaluateRow(t, col, row, col.x(e->last), &p)) return 0.0;
      return result(p, order, der_t, der2_t);
    }
    // The event has just been taken. Reading the first row of the new interval directly gives the
    // value after the jump, without depending on how the subtraction of shift and offset rounds.
    if (located && nextEvent > preNextEvent && time >= preNextEvent && preNextEvent > t->startTime) {
      if (order == kValue) return col.y(e->first);
      if (!evaluateRow(t, col, e->first, col.x(e->first), &p)) return 0.0;
      return result(p, order, der_t, der2_t);
    }
    double x = tau - t->periodOffset;
    if (!qtab::wrapPeriodic(&x, tMin, tMax, "t")) return 0.0;
    size_t i = search(t, x);
    // Rounding can place x just across an event, so it is pulled back into the located interval.
    // In the first interval, a row past the end can be a time just below the period start that
    // wrapped to near tMax, so the start row is used there.
    if (located) {
      if (i < e->first)
        x = col.x(e->first);
      else if (i >= e->last)
        x = m == 1 ? col.x(e->first) : col.x(e->last);
      i = findRowIndex(t->values, n, t->columnCount, i, x);
    }
    t->lastRow = i;
    if (!evaluateRow(t, col, i, x, &p)) return 0.0;
    return result(p, order, der_t, der2_t);
  }

  const bool atEvent = leftLimit && nextEvent < DBL_MAX;
  if (tau < tMin) {
    if (!extrapolate(t, col, time, tau, &p)) return 0.0;
    return result(p, order, der_t, der2_t);
  }
  // Interval of the previous event (m > 1), or none.
  const bool located = m >= 2 && m - 2 < t->intervalCount && t->eventIntervals;
  // Here the marker is one ahead: nextTimeEvent reads the end of interval index marker - 1 and
  // then increments. The interval ending at the announced event is therefore m - 2.
  const EventInterval* e = located ? &t->eventIntervals[m - 2] : nullptr;
  // Keeps a row inside the located interval despite rounding at its borders. e->last is an end
  // point, so the last usable row is one before it: with first = 2 and last = 5, row 1 becomes 2,
  // row 5 becomes 4 and row 3 stays.
  const auto clampRow = [&](size_t i) {
    if (!e) return i;
    if (i < e->first) return e->first;
    if (i >= e->last) return e->last > e->first ? e->last - 1 : e->first;
    return i;
  };
  // The left limit at an event (for linear and constant segments only once
  // the event intervals are located).
  const bool eventLogic = atEvent && (m == 1 || e || isSplineKind(t->smoothness));
  if (eventLogic) {
    // Marker 1 is set while time is still before the table, so the event being reached is the
    // table start and its left limit belongs to the extrapolation.
    if (m == 1) {
      if (order == kValue) return col.y(0);
      // nothing is defined before the table: no slope to continue
      if (t->extrapolation == NO_EXTRAPOLATION) return 0.0;
      Point q;
      // The distance 1.0 only selects the left branch. The derivatives of the extrapolation do not
      // depend on how far out the point is.
      if (!extrapolate(t, col, time, tMin - 1.0, &q)) return 0.0;
      return result(q, order, der_t, der2_t);
    }
    if (t->smoothness == CONSTANT_SEGMENTS && e) return order == kValue ? col.y(e->first) : 0.0;
    if (t->smoothness == LINEAR_SEGMENTS && e) {
      // The end row is read directly, so the left limit at a jump is exactly the tabulated value
      // before it.
      if (order == kValue) return col.y(e->last);
      const size_t row = e->last > 0 ? e->last - 1 : 0;
      if (!evaluateRow(t, col, clampRow(row), tau, &p)) return 0.0;
      return result(p, order, der_t, der2_t);
    }
    // spline kinds and others
    size_t i = n - 2;
    if (tau < tMax) {
      i = search(t, tau);
      t->lastRow = i;
      if (order == kValue) return col.y(i);
      // The search finds the interval that begins at the node, while a left limit needs the
      // derivatives of the one before it. Row 0 has no predecessor and is kept.
      i = i > 0 ? i - 1 : 0;
    } else if (order == kValue) {
      return col.y(n - 1);
    }
    if (!evaluateRow(t, col, clampRow(i), tau, &p)) return 0.0;
    return result(p, order, der_t, der2_t);
  }
  if (tau >= tMax) {
    if (!extrapolate(t, col, time, tau, &p)) return 0.0;
    return result(p, order, der_t, der2_t);
  }
  const size_t i = clampRow(search(t, tau));
  t->lastRow = i;
  if (!evaluateRow(t, col, i, tau, &p)) return 0.0;
  return result(p, order, der_t, der2_t);
}

// Whether the pair of rows i, i+1 starts a new event interval.
bool countsAsInterval(const double* v, size_t cc, size_t i, double tE, double tMax, int kind) {
  // An event must lie beyond the last one counted, tE, and not at tMax, whose interval the caller
  // counts from the start. For abscissas 0, 1, 1, 2 both event kinds count once: the step 0 to 1
  // for one, the pair 1, 1 for the other.
  const double a = v[i * cc], b = v[(i + 1) * cc];
  if (!(b > tE) || nearlyEqual(b, tMax)) return false;
  return kind == TIME_EVENTS_ALWAYS ? !nearlyEqual(a, b) : nearlyEqual(a, b);
}

// Event intervals of one pass over the table; false after an error.
bool buildEventIntervals(CombiTimeTable* t) {
  const size_t n = t->rowCount, cc = t->columnCount;
  const double* v = t->values;
  const double tMin = v[0], tMax = v[(n - 1) * cc];
  const int kind = t->timeEventKind;
  const bool interior = kind == TIME_EVENTS_ALWAYS || kind == TIME_EVENTS_AT_DISCONTINUITIES;
  // Starts at one for the interval that ends at tMax, which countsAsInterval leaves out.
  size_t count = 1;
  if (interior) {
    double tE = tMin;
    for (size_t i = 0; i + 1 < n; ++i)
      if (countsAsInterval(v, cc, i, tE, tMax, kind)) {
        ++count;
        tE = v[(i + 1) * cc];
      }
  }
  EventInterval* e = (EventInterval*)calloc(count, sizeof(EventInterval));
  if (!e) {
    ModelicaError(kMemoryError);
    return false;
  }
  if (!interior) {
    e[0].last = n - 1;
  } else {
    // The walk must follow the same rules as the counting above, and k < count keeps it inside the
    // array. For abscissas 0, 1, 1, 2 both kinds give rows 0 to 1 and rows 2 to 3, so the
    // duplicated row separates the sides of the jump.
    double tE = tMin;
    size_t k = 0;
    for (size_t i = 0; i + 1 < n && k < count; ++i) {
      const double a = v[i * cc], b = v[(i + 1) * cc];
      if (kind == TIME_EVENTS_ALWAYS) {
        if (b <= tE) {
          e[k].last = i + 1;
        } else if (nearlyEqual(a, b)) {
          e[k].first = i + 1;
        } else {
          e[k].first = i;
          e[k].last = i + 1;
          ++k;
          tE = b;
        }
      } else {
        if (b <= tE) {
          e[k].first = i + 1;
        } else if (!nearlyEqual(a, b)) {
          e[k].last = i + 1;
        } else {
          e[k].last = i;
          ++k;
          tE = b;
          if (k < count) e[k].first = i + 1;
        }
      }
    }
  }
  // The old intervals are replaced only once the new ones are complete; a failed allocation leaves
  // them as they were.
  free(t->eventIntervals);
  t->eventIntervals = e;
  t->intervalCount = count;
  return true;
}

// Locates time in the table (intervalMarker 0): the marker and the first
// event candidate after it; false after an error.
bool locateEvent(CombiTimeTable* t, double time, double* result) {
  const size_t n = t->rowCount, cc = t->columnCount;
  const double* v = t->values;
  const double tMin = v[0], tMax = v[(n - 1) * cc];
  const double T = tMax - tMin;
  const double tau = time - t->timeShift;
  const bool periodic = t->extrapolation == PERIODIC;
  const int kind = t->timeEventKind;
  double next;
  // These starting values switch off the two loops below; branches that want interior events
  // overwrite them.
  size_t scanStart = n - 1, countLimit = 0;
  double x = tau;
  if (periodic) {
    // The offset is a whole number of periods. For a table from 1 to 5 and tau = 9.5 it is
    // floor(8.5 / 4) * 4 = 8, which leaves x = 1.5.
    t->periodOffset = floor((tau - tMin) / T) * T;
    x = tau - t->periodOffset;
    if (x < tMin)
      x += T;
    else if (x > tMax)
      x -= T;
    // The small push forward makes a time that rounding left just below a row count as having
    // reached it; otherwise the same event could be announced again.
    const size_t i = findRowIndex(v, n, cc, t->lastRow, x + 1e-10 * T);
    t->intervalMarker = 1;
    next = tMax;
    scanStart = i;
    countLimit = i < n - 1 ? i : n - 1;
  } else if (tau < tMin) {
    t->intervalMarker = 1;
    next = tMin;
  } else if (tau >= tMax) {
    // One past the last interval makes later queries answer DBL_MAX, meaning no further event.
    t->intervalMarker = t->intervalCount + 1;
    // The marker stays 0 and both scan limits keep their neutral values, so a non-periodic spline
    // table gets no event between its first and last row.
    next = DBL_MAX;
  } else if (isSplineKind(t->smoothness)) {
    next = tMax;  // located again at the next query
  } else {
    const size_t i = findRowIndex(v, n, cc, t->lastRow, tau + 1e-10 * T);
    t->intervalMarker = 2;
    next = tMax;
    scanStart = i;
    countLimit = i < n - 1 ? i : n - 1;
  }
  if (kind == TIME_EVENTS_ALWAYS || kind == TIME_EVENTS_AT_DISCONTINUITIES) {
    for (size_t j = scanStart + 1; j + 1 < n; ++j) {
      const double tj = v[j * cc];
      const bool near = nearlyEqual(tj, v[(j + 1) * cc]);
      if (tj > x && (kind == TIME_EVENTS_ALWAYS ? !near : near)) {
        next = tj;
        break;
      }
    }
    // Moves the marker past the events that lie before the located row, by the same rule that
    // built the intervals, so that marker and intervals agree.
    double tE = tMin;
    for (size_t i = 0; i < countLimit; ++i)
      if (countsAsInterval(v, cc, i, tE, tMax, kind)) {
        ++t->intervalMarker;
        tE = v[(i + 1) * cc];
      }
  }
  if (periodic) {
    next += t->periodOffset;
    // The event that ends the last interval also begins the next period, so the offset is advanced
    // here, ahead of time. nextTimeEvent does the same when it steps.
    if (t->intervalMarker == t->intervalCount) t->periodOffset += T;
  }
  // DBL_MAX is a marker for no event and must stay exact, since callers compare against it.
  if (next < DBL_MAX) next += t->timeShift;
  *result = next;
  return true;
}

// Ownership of the values depends on the source: a file table with a key is shared and given back
// through that key, one without a key is freed, as are the model and transposed function copies.
// For other sources the values are left alone. A key is given back even when no values were
// loaded.
void release(CombiTimeTable* t) {
  if (t->values) {
    if (t->source == TABLESOURCE_FILE) {
      if (t->key)
        releaseSharedTable(t->key);
      else
        free(t->values);
    } else if (t->source == TABLESOURCE_MODEL || t->source == TABLESOURCE_FUNCTION_TRANSPOSE) {
      free(t->values);
    }
  } else if (t->source == TABLESOURCE_FILE && t->key) {
    releaseSharedTable(t->key);
  }
  if (t->selectedCount > 0) free(t->selectedColumns);
  free(t->eventIntervals);
  free(t->splineCoefficients);
  free(t);
}

}  // namespace

extern "C" {

void* ModelicaStandardTables_CombiTimeTable_init2(const char* fileName, const char* tableName, const double* table,
                                                  size_t nRow, size_t nColumn, double startTime, const int* columns,
                                                  size_t nCols, int smoothness, int extrapolation, double shiftTime,
                                                  int timeEvents, int verbose) {
  const int source = qtab::getTableSource(fileName, tableName);
  if (source == 0) return nullptr;
  if (!columns) nCols = 0;
  CombiTimeTable* t = qtab::newTableObject<CombiTimeTable>(source, fileName, tableName, table, nRow, nColumn, 0,
                                                           smoothness, extrapolation, verbose);
  if (!t) return nullptr;
  t->timeEventKind = timeEvents;
  t->startTime = startTime;
  t->timeShift = shiftTime;
  // The lowest possible start makes the first event found count as later, which sets eventCount
  // and enables the shortcut for repeated queries.
  t->lastEventTime = -DBL_MAX;
  t->lastEventCallTime = -DBL_MAX;
  t->selectedCount = nCols;
  if (nCols > 0) {
    t->selectedColumns = nCols <= SIZE_MAX / sizeof(int) ? (int*)malloc(nCols * sizeof(int)) : nullptr;
    if (!t->selectedColumns) {
      // Clears the count so that it matches the missing array before the object is released.
      t->selectedCount = 0;
      release(t);
      ModelicaError(kMemoryError);
      return nullptr;
    }
    memcpy(t->selectedColumns, columns, nCols * sizeof(int));
  }
  // The table has already been closed on failure, so there is nothing left to release here.
  if (!isValidCombiTimeTable(t, tableName, 1)) return nullptr;
  if (isSplineKind(t->smoothness)) {
    // Validation has already run with the strict order of the spline kind. Two rows give a single
    // slope, too few for the Akima extension, which reads two, so the table becomes linear.
    if (t->rowCount < 3) {
      t->smoothness = LINEAR_SEGMENTS;
    } else {
      t->splineCoefficients = qtab::buildSplines(t->smoothness, t->values, t->rowCount, t->columnCount,
                                                 t->selectedColumns, t->selectedCount);
      if (!t->splineCoefficients) {
        release(t);
        ModelicaError(kMemoryError);
        return nullptr;
      }
    }
  }
  return t;
}

// The first two arguments are in the opposite order to init2: table name before file name. The
// start time is passed on as the time shift too, so the table's zero lies at startTime.
void* ModelicaStandardTables_CombiTimeTable_init(const char* tableName, const char* fileName, const double* table,
                                                 size_t nRow, size_t nColumn, double startTime, const int* columns,
                                                 size_t nCols, int smoothness, int extrapolation) {
  return ModelicaStandardTables_CombiTimeTable_init2(fileName, tableName, table, nRow, nColumn, startTime, columns,
                                                     nCols, smoothness, extrapolation, startTime,
                                                     TIME_EVENTS_ALWAYS, 1);
}

void ModelicaStandardTables_CombiTimeTable_close(void* tableID) {
  if (tableID) release((CombiTimeTable*)tableID);
}

double ModelicaStandardTables_CombiTimeTable_getValue(void* tableID, int icol, double t, double nextTimeEvent,
                                                      double preNextTimeEvent) {
  return evaluate((CombiTimeTable*)tableID, icol, t, nextTimeEvent, preNextTimeEvent, 0.0, 0.0, kValue);
}

double ModelicaStandardTables_CombiTimeTable_getDerValue(void* tableID, int icol, double t, double nextTimeEvent,
                                                         double preNextTimeEvent, double der_t) {
  CombiTimeTable* table = (CombiTimeTable*)tableID;
  if (table && table->rowCount < 2) return 0.0;
  return evaluate(table, icol, t, nextTimeEvent, preNextTimeEvent, der_t, 0.0, kFirst);
}

double ModelicaStandardTables_CombiTimeTable_getDer2Value(void* tableID, int icol, double t, double nextTimeEvent,
                                                          double preNextTimeEvent, double der_t, double der2_t) {
  CombiTimeTable* table = (CombiTimeTable*)tableID;
  if (table && table->rowCount < 2) return 0.0;
  return evaluate(table, icol, t, nextTimeEvent, preNextTimeEvent, der_t, der2_t, kSecond);
}

// The bound is on the table's own abscissa; the time shift is not added.
double ModelicaStandardTables_CombiTimeTable_minimumTime(void* tableID) {
  const CombiTimeTable* t = (const CombiTimeTable*)tableID;
  if (!t || !t->values || t->rowCount == 0) return 0.0;
  return t->values[0];
}

double ModelicaStandardTables_CombiTimeTable_maximumTime(void* tableID) {
  const CombiTimeTable* t = (const CombiTimeTable*)tableID;
  if (!t || !t->values || t->rowCount == 0) return 0.0;
  return t->values[(t->rowCount - 1) * t->columnCount];
}

// Queries change the table's state: they move the marker and the period offset that evaluate
// relies on. They are meant to come with non-decreasing times; an earlier time discards the
// position and locates again.
double ModelicaStandardTables_CombiTimeTable_nextTimeEvent(void* tableID, double time) {
  CombiTimeTable* t = (CombiTimeTable*)tableID;
  if (!t || !t->values) {
    ModelicaError("No table data available for detection of time events\n");
    return DBL_MAX;
  }
  if (isnan(time) || isinf(time)) {
    ModelicaFormatError("No time event can be found after time t (=%lf), which is not a finite number.\n", time);
    return DBL_MAX;
  }
  if (t->eventCount > 0) {
    // A repeated query at the same time must not step the marker again, so the stored answer is
    // returned.
    if (time == t->lastEventCallTime) return t->lastEventTime;
    if (time < t->lastEventCallTime) {
      // time went back (a reset, a rollback): locate again
      t->intervalMarker = 0;
      t->eventCount = 0;
      t->lastEventTime = -DBL_MAX;
    }
  }
  // The intervals are built at the first query and again after a reread, which drops them.
  if (!t->eventIntervals && !buildEventIntervals(t)) return DBL_MAX;
  t->lastEventCallTime = time;

  double next;
  const size_t n = t->rowCount, cc = t->columnCount;
  const double* v = t->values;
  if (time < t->startTime) {
    // The marker stays untouched, so the table is located once time has reached the start.
    next = t->startTime;
  } else if (n == 1) {
    next = DBL_MAX;
  } else {
    const double tMin = v[0], tMax = v[(n - 1) * cc];
    const double T = tMax - tMin;
    const bool periodic = t->extrapolation == PERIODIC;
    if (t->intervalMarker == 0) {
      if (!locateEvent(t, time, &next)) return DBL_MAX;
    } else {
      size_t steps = 0;
      do {
        if (periodic) {
          // One pass over the intervals plus one step is allowed. With four intervals the sixth
          // step locates directly, so a large jump in time does not cost a loop over the skipped
          // periods.
          if (++steps > t->intervalCount + 1) {
            // far ahead: locate there at once instead of walking the periods
            t->intervalMarker = 0;
            if (!locateEvent(t, time, &next)) return DBL_MAX;
            break;
          }
          // Steps cyclically: with three intervals the marker runs 1, 2, 3, 1.
          t->intervalMarker = t->intervalMarker % t->intervalCount + 1;
          if (t->intervalMarker == t->intervalCount) {
            // The event uses the offset of the period now ending, so the offset may be advanced
            // only after this line.
            next = tMax + t->periodOffset + t->timeShift;
            t->periodOffset += T;
          } else {
            next = v[t->eventIntervals[t->intervalMarker - 1].last * cc] + t->periodOffset + t->timeShift;
          }
        } else if (t->intervalMarker <= t->intervalCount) {
          next = v[t->eventIntervals[t->intervalMarker - 1].last * cc] + t->timeShift;
          ++t->intervalMarker;
        } else {
          next = DBL_MAX;
        }
      } while (next <= time && next < DBL_MAX);
    }
  }
  if (next > t->lastEventTime) {
    t->lastEventTime = next;
    ++t->eventCount;
  }
  return next;
}

double ModelicaStandardTables_CombiTimeTable_read(void* tableID, int forceRead, int verbose) {
  CombiTimeTable* t = (CombiTimeTable*)tableID;
  if (!t) return 1.0;
  qtab::TableReread r;
  double early = qtab::rereadFileTable(t->source, t->key, t->values, forceRead, verbose, &r);
  if (early >= 0.0) return early;
  // validate and build into temporaries; commit only after success
  char msg[kMessageSize];
  // A copy, because building the splines may change the kind; the table keeps its own until the
  // commit.
  int smoothness = t->smoothness;
  double* coefficients = nullptr;
  // The splines are built only from rows that passed validation, as their slopes divide by the
  // abscissa steps.
  bool ok = validateTimeTable(r.values, r.rows, r.columns, t->selectedColumns, t->selectedCount, smoothness,
                              t->extrapolation, r.tableName, msg) &&
            qtab::splinesForRead(&smoothness, r, t->selectedColumns, t->selectedCount, &coefficients, msg);
  if (qtab::commitTableRead(t, ok, msg, r, smoothness, coefficients) == 0.0) return 0.0;
  // the event intervals belong to the old rows: rebuilt at the next query
  if (t->eventIntervals && r.rows != 0) {
    free(t->eventIntervals);
    t->eventIntervals = nullptr;
    t->intervalCount = 0;
    // Marker 0 makes evaluate ignore the event intervals and the next query locate its position in
    // the new rows.
    t->intervalMarker = 0;
  }
  return 1.0;
}

}  // extern "C"
