// The time table: event intervals and event times, left and right limits at
// events, start time and shift, periodic repetition, extrapolation,
// derivatives, rollback of the event search and re-reading.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "tables_test.h"

namespace {

// Columns count from 1 and column 1 is the time, so this selects the value column of the
// two-column tables used here.
const int kCol2[] = {2};

// rows is a flat list of time and value pairs, hence the division by 2. The caller closes the
// table.
CombiTimeTable* make(const std::vector<double>& rows, int smoothness, int extrapolation, double start = 0.0,
                     double shift = 0.0, int events = TIME_EVENTS_ALWAYS) {
  return (CombiTimeTable*)ModelicaStandardTables_CombiTimeTable_init2(
      "NoName", "NoName", rows.data(), rows.size() / 2, 2, start, kCol2, 1, smoothness, extrapolation, shift, events,
      0);
}

// The 1 is the position within the selected columns, not a table column. next and pre decide the
// side at an event: equal to each other and to time they mean the event is not yet taken, next
// later than time with pre at time means it is.
double value(CombiTimeTable* t, double time, double next, double pre) {
  return ModelicaStandardTables_CombiTimeTable_getValue(t, 1, time, next, pre);
}

// This call also changes the table: it sets up the event intervals and moves the marker that later
// value and derivative queries use, so the order of calls matters.
double nextEvent(CombiTimeTable* t, double time) { return ModelicaStandardTables_CombiTimeTable_nextTimeEvent(t, time); }

const std::vector<double> kJump = {0, 0, 1, 1, 1, 2, 2, 2};  // a jump at t = 1
const std::vector<double> kSaw = {0, 0, 1, 1, 2, 0};        // one tooth

}  // namespace

TEST(TimeTable, JumpWithLeftAndRightLimits) {
  CombiTimeTable* t = make(kJump, LINEAR_SEGMENTS, HOLD_LAST_POINT);
  ASSERT_NE(t, nullptr);
  const double e1 = nextEvent(t, 0.0);
  EXPECT_EQ(e1, 1.0);
  // The repeated abscissa splits the rows into 0..1 and 2..3. Both bounds are inclusive, and each
  // interval holds its own row for t = 1, which is how the two limits 1 and 2 are told apart.
  ASSERT_EQ(t->intervalCount, 2u);
  EXPECT_EQ(t->eventIntervals[0].first, 0u);
  EXPECT_EQ(t->eventIntervals[0].last, 1u);
  EXPECT_EQ(t->eventIntervals[1].first, 2u);
  EXPECT_EQ(t->eventIntervals[1].last, 3u);
  EXPECT_DOUBLE_EQ(value(t, 0.5, e1, e1), 0.5);
  EXPECT_EQ(value(t, 1.0, e1, e1), 1.0) << "event reached, not taken: left limit";
  EXPECT_EQ(nextEvent(t, 1.0), 2.0);
  EXPECT_EQ(nextEvent(t, 1.0), 2.0) << "the same time: the same answer, the marker stays";
  EXPECT_EQ(value(t, 1.0, 2.0, e1), 2.0) << "event taken: right limit";
  // Past the jump the table is flat at 2, so the time rate of 3 multiplies a slope of 0.
  EXPECT_EQ(ModelicaStandardTables_CombiTimeTable_getDerValue(t, 1, 1.5, 2.0, 2.0, 3.0), 0.0);
  // DBL_MAX means that no event follows; the end of the table at 2 was the last one.
  EXPECT_EQ(nextEvent(t, 2.0), DBL_MAX);
  EXPECT_EQ(value(t, 5.0, DBL_MAX, DBL_MAX), 2.0);
  ModelicaStandardTables_CombiTimeTable_close(t);

  // the same table with Akima smoothness is not strictly increasing
  const std::string e = ttest::errorOf([&] { make(kJump, AKIMA_C1, HOLD_LAST_POINT); });
  EXPECT_NE(e.find("are not strictly increasing because NoName(2,1) (=1.000000) >= NoName(3,1) (=1.000000)"),
            std::string::npos)
      << e;
}

TEST(TimeTable, PeriodicRepetition) {
  CombiTimeTable* t = make(kSaw, LINEAR_SEGMENTS, PERIODIC);
  std::vector<double> events;
  double time = 0.0;
  // Each result is the next query time, so the loop steps from event to event: tops at odd times
  // and period boundaries at even ones, over three periods of length 2.
  for (int k = 0; k < 6; ++k) events.push_back(time = nextEvent(t, time));
  EXPECT_EQ(events, (std::vector<double>{1, 2, 3, 4, 5, 6}));

  // between events: next and previous equal and ahead of t
  CombiTimeTable* u = make(kSaw, LINEAR_SEGMENTS, PERIODIC);
  double e = 0.0;
  // The loop stops at the first event after 2, which leaves the marker on the rising segment of
  // the second tooth. The left limits checked below depend on this position.
  for (e = nextEvent(u, 0.0); e <= 2.0;) e = nextEvent(u, e);
  EXPECT_EQ(e, 3.0);
  EXPECT_DOUBLE_EQ(value(u, 2.5, 3.0, 3.0), 0.5);
  EXPECT_EQ(value(u, 3.0, 3.0, 3.0), 1.0) << "left limit at the tooth's top";
  const double d = ModelicaStandardTables_CombiTimeTable_getDerValue(u, 1, 3.0, 3.0, 3.0, 1.0);
  EXPECT_EQ(d, 1.0) << "rising slope before the top";
  // This query takes the event at 3. The same time then gives the falling slope -1, where it gave
  // 1 before.
  EXPECT_EQ(nextEvent(u, 3.0), 4.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTimeTable_getDerValue(u, 1, 3.0, 4.0, 3.0, 1.0), -1.0);
  EXPECT_DOUBLE_EQ(value(u, 3.25, 4.0, 4.0), 0.75);

  // far ahead: one query, not a walk over every period
  EXPECT_EQ(nextEvent(u, 2e9 + 0.5), 2e9 + 1.0);
  // 2e9 is a whole number of periods, so the query folds to 0.5 on the rising side. Numbers of
  // this size with a half are exact in a double, which allows exact comparison of the event time.
  EXPECT_DOUBLE_EQ(value(u, 2e9 + 0.5, 2e9 + 1.0, 2e9 + 1.0), 0.5);

  // non-finite times are errors, not endless loops
  std::string msg = ttest::errorOf([&] { nextEvent(u, INFINITY); });
  EXPECT_NE(msg.find("not a finite number"), std::string::npos) << msg;
  msg = ttest::errorOf([&] { value(u, INFINITY, DBL_MAX, 0.0); });
  EXPECT_NE(msg.find("not a finite number"), std::string::npos) << msg;
  ModelicaStandardTables_CombiTimeTable_close(t);
  ModelicaStandardTables_CombiTimeTable_close(u);

  // equal first and last abscissa: no period
  const std::vector<double> noPeriod = {1, 0, 1, 1};
  // The period is the last abscissa minus the first, here 1 - 1 = 0, and is rejected when the
  // table is made.
  msg = ttest::errorOf([&] { make(noPeriod, LINEAR_SEGMENTS, PERIODIC); });
  EXPECT_NE(msg.find("does not have a positive period/cycle time"), std::string::npos) << msg;
}

TEST(TimeTable, QueriesBeforeTheFirstEventQuery) {
  // the event bookkeeping does not exist yet: values come from the search
  CombiTimeTable* t = make(kSaw, LINEAR_SEGMENTS, PERIODIC);
  // Time 2.5 folds back by one period of 2 to 0.5, without any event query before it.
  EXPECT_DOUBLE_EQ(value(t, 2.5, 3.0, 3.0), 0.5);
  EXPECT_DOUBLE_EQ(value(t, 1.0, 1.0, 1.0), 1.0);
  // at the top the search takes the falling segment
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTimeTable_getDerValue(t, 1, 3.0, 3.0, 3.0, 1.0), -1.0);
  ModelicaStandardTables_CombiTimeTable_close(t);
  CombiTimeTable* u = make(kJump, LINEAR_SEGMENTS, HOLD_LAST_POINT);
  // next and pre are equal as for an event not yet taken, but without event intervals the search
  // puts t = 1 behind the jump, so the right limit 2 comes back instead of 1.
  EXPECT_EQ(value(u, 1.0, 1.0, 1.0), 2.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTimeTable_getDerValue(u, 1, 1.0, 1.0, 1.0, 1.0), 0.0);
  ModelicaStandardTables_CombiTimeTable_close(u);
}

TEST(TimeTable, StartTimeAndShift) {
  CombiTimeTable* t = make({0, 5, 1, 7}, LINEAR_SEGMENTS, HOLD_LAST_POINT, 2.0, 2.0);
  // Before the start time the output is 0, not the held first value 5. The start is itself an
  // event, and until it is taken the output at t = 2 remains 0.
  EXPECT_EQ(value(t, 1.0, 2.0, 2.0), 0.0);
  EXPECT_EQ(nextEvent(t, 1.0), 2.0);
  EXPECT_EQ(value(t, 2.0, 2.0, 2.0), 0.0) << "the start event not yet taken";
  EXPECT_EQ(nextEvent(t, 2.0), 3.0);
  // The shift of 2 is subtracted first, so t = 2 reads the first row and t = 2.5 lies halfway
  // between 5 and 7. The last row at 1 becomes the event at 3.
  EXPECT_EQ(value(t, 2.0, 3.0, 2.0), 5.0);
  EXPECT_DOUBLE_EQ(value(t, 2.5, 3.0, 3.0), 6.0);
  ModelicaStandardTables_CombiTimeTable_close(t);

  // start 0, shift 10: the first event at 10, the first row's value around it
  CombiTimeTable* u = make({0, 5, 1, 7}, LINEAR_SEGMENTS, HOLD_LAST_POINT, 0.0, 10.0);
  EXPECT_EQ(nextEvent(u, 0.0), 10.0);
  // Here the start time has already passed at 10, so the first row is held before the shifted
  // table begins, and both sides of the event give 5.
  EXPECT_EQ(value(u, 10.0, 10.0, 10.0), 5.0);
  EXPECT_EQ(nextEvent(u, 10.0), 11.0);
  EXPECT_EQ(value(u, 10.0, 11.0, 10.0), 5.0);
  ModelicaStandardTables_CombiTimeTable_close(u);

  // one row: its value from the start, no events, derivative 0
  CombiTimeTable* w = make({0, 4}, LINEAR_SEGMENTS, HOLD_LAST_POINT, 1.0, 1.0);
  // The start time is the only event of a one-row table.
  EXPECT_EQ(nextEvent(w, 0.0), 1.0);
  EXPECT_EQ(nextEvent(w, 1.0), DBL_MAX);
  EXPECT_EQ(value(w, 3.0, DBL_MAX, DBL_MAX), 4.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTimeTable_getDerValue(w, 1, 3.0, DBL_MAX, DBL_MAX, 1.0), 0.0);
  ModelicaStandardTables_CombiTimeTable_close(w);
}

TEST(TimeTable, ExtrapolationAndDerivatives) {
  // The two segments have slopes -1 and 3. Linear continuation gives 2 + 3 * 1 = 5 at t = 3 and 0
  // + (-1) * (-1) = 1 at t = -1. Constant segments use the same slope 3 outside, though inside
  // their derivative is 0.
  struct Case {
    const char* what;
    int smoothness, extrapolation;
    double time, value, der;
  } cases[] = {
      {"hold right", LINEAR_SEGMENTS, HOLD_LAST_POINT, 3.0, 2.0, 0.0},
      {"linear right", LINEAR_SEGMENTS, LAST_TWO_POINTS, 3.0, 5.0, 3.0},
      {"linear left", LINEAR_SEGMENTS, LAST_TWO_POINTS, -1.0, 1.0, -1.0},
      {"constant segments extrapolate linearly", CONSTANT_SEGMENTS, LAST_TWO_POINTS, 3.0, 5.0, 3.0},
      {"constant inside", CONSTANT_SEGMENTS, LAST_TWO_POINTS, 0.5, 0.0, 0.0},
      {"akima end slope", AKIMA_C1, LAST_TWO_POINTS, 2.5, -1.0, -3.0},
  };
  // {0, 0; 1, 0; 2, 2}, strictly increasing abscissae
  const std::vector<double> rows = {0, 0, 1, -1, 2, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The start time of -10 lies before all queried times; with the default of 0, the query at -1
    // would fall before the start and return 0. Without time events, DBL_MAX serves as both next
    // and pre.
    CombiTimeTable* t = make(rows, c.smoothness, c.extrapolation, -10.0, 0.0, NO_TIME_EVENTS);
    const double v = value(t, c.time, DBL_MAX, DBL_MAX);
    const double d = ModelicaStandardTables_CombiTimeTable_getDerValue(t, 1, c.time, DBL_MAX, DBL_MAX, 1.0);
    if (c.smoothness == AKIMA_C1) {
      // the continuation of the last segment's end slope
      const double s = ModelicaStandardTables_CombiTimeTable_getDerValue(t, 1, 2.0, DBL_MAX, DBL_MAX, 1.0);
      EXPECT_NEAR(d, s, 1e-12);
      EXPECT_NEAR(v, 2.0 + 0.5 * s, 1e-12);
      EXPECT_NEAR(ModelicaStandardTables_CombiTimeTable_getDer2Value(t, 1, 2.5, DBL_MAX, DBL_MAX, 1.0, 2.0), 2 * s,
                  1e-12);
    } else {
      EXPECT_DOUBLE_EQ(v, c.value);
      EXPECT_DOUBLE_EQ(d, c.der);
    }
    ModelicaStandardTables_CombiTimeTable_close(t);
  }
  // The range is checked by the query, not when the table is made.
  CombiTimeTable* t = make(rows, LINEAR_SEGMENTS, NO_EXTRAPOLATION);
  const std::string e = ttest::errorOf([&] { value(t, 3.0, DBL_MAX, DBL_MAX); });
  EXPECT_NE(e.find("Time (=3.000000) must be less or equal\nthan the maximum abscissa value t_max (=2.000000)"),
            std::string::npos)
      << e;
  ModelicaStandardTables_CombiTimeTable_close(t);
}

TEST(TimeTable, EventsOnlyAtDiscontinuitiesAndRollback) {
  // kinks at 1 and 3, a jump at 2
  const std::vector<double> rows = {0, 0, 1, 1, 2, 0, 2, 5, 3, 4, 4, 4};
  CombiTimeTable* t = make(rows, LINEAR_SEGMENTS, HOLD_LAST_POINT, 0.0, 0.0, TIME_EVENTS_AT_DISCONTINUITIES);
  // The kink at 1 is passed over, so the first interval spans two segments and value has to find
  // the right one within it: 1.5 lies halfway down from 1 to 0.
  EXPECT_EQ(nextEvent(t, 0.0), 2.0);
  EXPECT_DOUBLE_EQ(value(t, 1.5, 2.0, 2.0), 0.5) << "no event at the kink";
  EXPECT_EQ(value(t, 2.0, 2.0, 2.0), 0.0);
  // The kink at 3 is passed over too, but the end of the table at 4 still counts as an event.
  EXPECT_EQ(nextEvent(t, 2.0), 4.0);
  EXPECT_EQ(value(t, 2.0, 4.0, 2.0), 5.0);
  // a rollback to an earlier time locates the events again
  EXPECT_EQ(nextEvent(t, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(value(t, 0.5, 2.0, 2.0), 0.5);
  ModelicaStandardTables_CombiTimeTable_close(t);

  CombiTimeTable* u = make(rows, LINEAR_SEGMENTS, HOLD_LAST_POINT);
  std::vector<double> events;
  // The two rows at t = 2 give one event. DBL_MAX is stored before the condition ends the loop, so
  // it closes the expected list.
  for (double time = 0.0; time < DBL_MAX;) events.push_back(time = nextEvent(u, time));
  EXPECT_EQ(events, (std::vector<double>{1, 2, 3, 4, DBL_MAX}));
  ModelicaStandardTables_CombiTimeTable_close(u);
}

TEST(TimeTable, ReReadCommitsOnlyValidTables) {
  const std::string path = ttest::writeFile("time_reread.txt", "#1\ndouble a(3,2)\n0 0\n1 1\n2 4\n");
  CombiTimeTable* t = (CombiTimeTable*)ModelicaStandardTables_CombiTimeTable_init2(
      path.c_str(), "a", nullptr, 0, 0, 0.0, kCol2, 1, AKIMA_C1, HOLD_LAST_POINT, 0.0, TIME_EVENTS_ALWAYS, 0);
  ASSERT_NE(t, nullptr);
  // Akima interpolation has no kinks at the rows, so even TIME_EVENTS_ALWAYS yields no event at 1,
  // only the end of the table.
  EXPECT_EQ(nextEvent(t, 0.0), 2.0);
  ttest::writeFile("time_reread.txt", "#1\ndouble a(5,2)\n0 0\n1 1\n2 4\n3 9\n4 16\n");
  EXPECT_EQ(ModelicaStandardTables_CombiTimeTable_read(t, 1, 0), 1.0);
  EXPECT_EQ(t->rowCount, 5u);
  // The values are squares, so 12.25 is 3.5 squared. Akima does not reproduce a parabola exactly,
  // hence the wide tolerance.
  EXPECT_NEAR(value(t, 3.5, 4.0, 4.0), 12.25, 0.1);
  // the event intervals follow the new rows
  EXPECT_EQ(nextEvent(t, 3.5), 4.0);

  ttest::writeFile("time_reread.txt", "#1\ndouble a(3,2)\n0 0\n1 1\n1 4\n");
  // The time 1 appears twice, which Akima does not accept. The failed read drops the previous rows
  // as well: the table stays open but empty, and queries return 0.
  const std::string e = ttest::errorOf([&] { ModelicaStandardTables_CombiTimeTable_read(t, 1, 0); });
  EXPECT_NE(e.find("not strictly increasing"), std::string::npos) << e;
  EXPECT_EQ(t->values, nullptr);
  EXPECT_EQ(t->splineCoefficients, nullptr);
  EXPECT_EQ(value(t, 3.5, 4.0, 4.0), 0.0);
  ModelicaStandardTables_CombiTimeTable_close(t);
  // As the count covers the process, a shared table kept by the failed read would show here.
  EXPECT_EQ(sharedTableCount(), 0u);
}
