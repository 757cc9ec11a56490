// Relations with hysteresis, rounding events and the wrappers over the
// instance's relation tables.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>

#include "capture_logger.h"
#include "qilevent.h"
#include "qin_runtime.h"

namespace {

struct Relation {
  int result = 0;
  double h = 0.0;
  double s = 0.0;
  int iter = 0;
  int mark = 0;
};

}  // namespace

TEST(RelationEvents, DecisionsAndOffsets) {
  const double eps = 1e-10, epsMax = 1e-4;
  struct Case {
    const char* what;
    int lessThan, negate, initial, evaluated, widen;
    double v;
    int resultIn;
    double hIn;
    int result;
    double h;
    double s;
    int iter;
  };
  const Case cases[] = {
      {"v = 0 is not < 0", 1, 0, 1, 0, 0, 0.0, 1, 0.0, 0, -eps, -eps, 0},
      {"v = 0 is not > 0", 0, 0, 1, 0, 0, 0.0, 1, 0.0, 0, eps, eps, 0},
      {"negated", 0, 1, 1, 0, 0, 0.0, 0, 0.0, 1, eps, eps, 0},
      {"NaN takes the negate flag", 1, 1, 0, 1, 0, NAN, 0, eps, 1, -eps, -eps, 1},
      {"near the switch: offset eps", 0, 0, 1, 0, 0, 5e-9, 0, 0.0, 1, -eps, -eps, 0},
      {"far from it: vanishing offset", 0, 0, 1, 0, 0, 1.0, 0, 0.0, 1, -1e-16, -eps, 0},
      {"inside the band: no switch", 0, 0, 0, 1, 0, 0.5 * eps, 0, eps, 0, eps, eps, 0},
      {"beyond the band: switch on", 0, 0, 0, 1, 0, 2 * eps, 0, eps, 1, -eps, -eps, 1},
      {"true holds until -eps", 0, 0, 0, 1, 0, -0.5 * eps, 1, -eps, 1, -eps, -eps, 0},
      {"switch off below -eps", 0, 0, 0, 1, 0, -2 * eps, 1, -eps, 0, eps, eps, 1},
      {"widened once", 0, 0, 0, 1, 1, 2e-10, 0, 1e-10, 1, -1e-9, -eps, 1},
      {"widened again", 0, 0, 0, 1, 1, -2e-9, 1, -1e-9, 0, 1e-8, eps, 1},
      {"no widening at |v| >= epsMax", 0, 0, 0, 1, 1, 2e-4, 0, 1e-10, 1, -1e-10, -eps, 1},
      {"widened offset survives a switch", 0, 0, 0, 1, 0, -2e-8, 1, -1e-8, 0, 1e-8, eps, 1},
      {"unchanged, first time, |v| < eps", 0, 0, 0, 0, 0, -5e-11, 0, 7.0, 0, eps, eps, 0},
      {"unchanged, first time, far", 0, 0, 0, 0, 0, -1.0, 0, 7.0, 0, 1e-16, eps, 0},
      {"unchanged, first time, between", 0, 0, 0, 0, 0, -1e-6, 0, 7.0, 0, 7.0, eps, 0},
  };
  for (const Case& c : cases) {
    Relation r;
    r.result = c.resultIn;
    r.h = c.hIn;
    handleevent5("x > 0", "(x)-(0)", &r.result, &r.h, &r.s, c.initial, eps, c.v, epsMax, 0, &r.iter, &r.mark,
                 c.lessThan, c.negate, c.evaluated, c.widen, 1);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_DOUBLE_EQ(r.h, c.h) << c.what;
    EXPECT_DOUBLE_EQ(r.s, c.s) << c.what;
    EXPECT_EQ(r.iter, c.iter) << c.what;
    EXPECT_EQ(r.mark, c.iter) << c.what;

    // the variant without change mark gives the same results
    Relation q;
    q.result = c.resultIn;
    q.h = c.hIn;
    handleevent4("x > 0", "(x)-(0)", &q.result, &q.h, &q.s, c.initial, eps, c.v, epsMax, 0, &q.iter, c.lessThan,
                 c.negate, c.evaluated, c.widen, 1);
    EXPECT_EQ(q.result, r.result) << c.what;
    EXPECT_EQ(q.h, r.h) << c.what;
    EXPECT_EQ(q.iter, r.iter) << c.what;
  }
}

TEST(RelationEvents, LogLines) {
  Relation r;
  qtest::clearSink();
  // initial phase (negative word) with the initialization bit: logged on the
  // first evaluation although nothing changed, no iteration requested
  handleevent5("a < 1", "(a)-(1)", &r.result, &r.h, &r.s, 1, 1e-10, -0.25, 1e-4, -4, &r.iter, nullptr, 1, 0, 0, 0, 3);
  EXPECT_EQ(qtest::sinkText(), "Expression a < 1 became true ( (a)-(1) = -0.25 )");
  EXPECT_EQ(r.iter, 0);
  // a later initial evaluation without a change logs nothing
  qtest::clearSink();
  handleevent5("a < 1", "(a)-(1)", &r.result, &r.h, &r.s, 1, 1e-10, -0.25, 1e-4, -4, &r.iter, nullptr, 1, 0, 1, 0, 3);
  EXPECT_TRUE(qtest::sinkLines().empty());
  // simulation bit set, initialization bit not: a switch in the initial
  // phase is not logged, one during simulation is
  handleevent5("a < 1", "(a)-(1)", &r.result, &r.h, &r.s, 0, 1e-10, 0.5, 1e-4, -2, &r.iter, nullptr, 1, 0, 1, 0, 3);
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(qtest::sinkLines().empty());
  handleevent5("a < 1", "(a)-(1)", &r.result, &r.h, &r.s, 0, 1e-10, -0.5, 1e-4, 2, &r.iter, nullptr, 1, 0, 1, 0, 3);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(qtest::sinkText(), "Expression a < 1 became true ( (a)-(1) = -0.5 )");
  // the widening warning needs either log bit
  Relation w;
  w.h = 1e-10;
  qtest::clearSink();
  handleevent5("y > 0", "y", &w.result, &w.h, &w.s, 0, 1e-10, 2e-10, 1e-4, 0, &w.iter, nullptr, 0, 0, 1, 1, 1);
  EXPECT_EQ(qtest::sinkCount("Event epsilon"), 0);
  w.result = 0;
  w.h = 1e-10;
  handleevent5("y > 0", "y", &w.result, &w.h, &w.s, 0, 1e-10, 2e-10, 1e-4, -4, &w.iter, nullptr, 0, 0, 1, 1, 1);
  EXPECT_TRUE(qtest::sinkHas("Warning: Event epsilon of y > 0 increased to 1e-09.\n"));
  // texts are cut to 400 characters
  const std::string longText(500, 't');
  Relation t;
  qtest::clearSink();
  handleevent5(longText.c_str(), "c", &t.result, &t.h, &t.s, 1, 1e-10, 1.0, 1e-4, 2, &t.iter, nullptr, 0, 0, 0, 0, 1);
  EXPECT_EQ(qtest::sinkText(), "Expression " + std::string(400, 't') + " became true ( c = 1 )");
}

TEST(RoundingEvents, FloorChanges) {
  double r = 2.0, e = 0.0;
  int iter = 0, mark = 0;
  qtest::clearSink();
  EXPECT_EQ(roundEvent5("floor(t)", floor, &r, &e, 0, 1, 2.5, 1e-10, 1e-4, 0, 0, 2, &iter, &mark, 0, 0, 1), 2.0);
  EXPECT_EQ(iter, 0);
  EXPECT_EQ(e, 1e-10);
  EXPECT_TRUE(qtest::sinkLines().empty());
  EXPECT_EQ(roundEvent5("floor(t)", floor, &r, &e, 0, 1, 3.0, 1e-10, 1e-4, 0, 0, 2, &iter, &mark, 0, 0, 1), 3.0);
  EXPECT_EQ(r, 3.0);
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(mark, 1);
  EXPECT_EQ(qtest::sinkText(), "Expression floor(t) became 3 ( unrounded = 3 )");
  // in the initial evaluation no iteration is requested
  iter = 0;
  r = NAN;
  EXPECT_EQ(roundEvent4("floor(t)", floor, &r, &e, 0, 1, 7.2, 1e-10, 1e-4, 0, 1, 0, &iter, 0, 0, 1), 7.0);
  EXPECT_EQ(iter, 0);
  // the wrapper reports a change through each of its flags that is given
  int a = 0, b = 0;
  roundEvent4E("floor(t)", floor, &r, &e, 0, 1, 8.5, 1e-10, 1e-4, 0, 0, 0, &a, &b, 0, 0, 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(roundEvent4E("floor(t)", floor, &r, &e, 0, 1, 9.5, 1e-10, 1e-4, 0, 0, 0, nullptr, nullptr, 0, 0, 1),
            9.0);
  EXPECT_EQ(r, 9.0);
}

TEST(RelationEvents, WrappersUseTheRelationTables) {
  InstanceData* did = (InstanceData*)calloc(1, qinInstanceDataSize());
  QINInitializeDid(did);
  const int nrel = qinAreaCount(did, QIN_AREA_REL_DOUBLE) / 5 - 1;
  ASSERT_GE(nrel, 2);
  const int R = nrel + 1;
  int* ints = qinRelInts(did);
  double* dbl = qinRelDoubles(did);
  const int k = 2, j = 1;
  dbl[j] = 3e-10;        // relation value
  dbl[4 * R + j] = 2.0;  // scale: eps 2e-10, epsMax 2e-4
  did->eventEpsFactor = 1e-10;
  did->initialFlag = 0;
  qtest::clearSink();
  handleevent4func(did, "x > 0", "x", k, 4, 0, 0);
  EXPECT_EQ(ints[k + nrel + 9], 1);
  EXPECT_DOUBLE_EQ(dbl[3 * R + j], -2e-10);
  EXPECT_DOUBLE_EQ(dbl[2 * R + j], -2e-10);
  EXPECT_EQ(did->needIterationFlag, 1);
  EXPECT_EQ(did->changedAtEventFlag, 1);
  EXPECT_TRUE(qtest::sinkLines().empty()) << "bit 4 logs only in the initial phase";

  // the minor form leaves the change flag alone; inside an initial call
  // the initialization log bit applies
  did->needIterationFlag = did->changedAtEventFlag = 0;
  did->initialPending = 1;
  ints[k] = 1;  // evaluated
  dbl[j] = -1.0;
  handleevent4funcMinor(did, "x > 0", "x", k, 4, 0, 0);
  EXPECT_EQ(ints[k + nrel + 9], 0);
  EXPECT_EQ(did->needIterationFlag, 1);
  EXPECT_EQ(did->changedAtEventFlag, 0);
  EXPECT_EQ(qtest::sinkText(), "Expression x > 0 became false ( x = -1 )");

  // more than five passes allow widening up to the relation's epsMax
  did->initialPending = 0;
  did->eventPassCounter = 6;
  dbl[3 * R + j] = 2e-10;
  dbl[j] = 5e-10;
  handleevent4func(did, "x > 0", "x", k, 0, 0, 0);
  EXPECT_DOUBLE_EQ(dbl[3 * R + j], -2e-9);

  // a relation number outside the tables changes nothing
  const int before = did->needIterationFlag = 0;
  handleevent4func(did, "x > 0", "x", 0, 0, 0, 0);
  handleevent4func(did, "x > 0", "x", nrel + 1, 0, 0, 0);
  EXPECT_EQ(did->needIterationFlag, before);
  free(did);
}

TEST(RelationEvents, OlderFamilyMembers) {
  // handleevent2: an evaluated relation falls back to +-eps at every switch
  Relation r;
  r.h = 1e-8;
  handleevent2("x > 0", "x", &r.result, &r.h, &r.s, 0, 1e-10, 1.0, 0, &r.iter, 0, 0, 1);
  EXPECT_EQ(r.result, 1);
  EXPECT_DOUBLE_EQ(r.h, -1e-10);
  EXPECT_EQ(r.iter, 1);

  // handleevent_: sign states with levels at +-eps
  int state = 0, iter = 0, flags = -4, initial = 1;
  double up = 0, down = 0, v = 2.0, eps = 1e-10;
  qtest::clearSink();
  handleevent_("z      ", &state, &up, &down, &v, &initial, &flags, &eps, nullptr, &iter, 7);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(iter, 0);
  EXPECT_EQ(flags, 4);
  EXPECT_EQ(up, eps);
  EXPECT_EQ(down, -eps);
  EXPECT_EQ(qtest::sinkText(), "Expression z became 2 ( > 0).");
  initial = 0;
  v = 0.0;
  flags = 2;
  handleevent_("z      ", &state, &up, &down, &v, &initial, &flags, &eps, nullptr, &iter, 7);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(qtest::sinkText(), "Expression z became 2 ( > 0).\nExpression z became 0 ( == 0).");

  // booleanchanged_
  int oldValue = 0, newValue = 1, word = 2;
  iter = 0;
  qtest::clearSink();
  EXPECT_EQ(booleanchanged_("flag  ", &oldValue, &newValue, &word, &iter, 6), 0);
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(qtest::sinkText(), "Variable flag changed to true.");

  // handleevent5S decides like handleevent5 at an event and returns the value
  int sw = 0, evaluated = 0;
  double h = 0, s = 0, crossing[2] = {0, 0};
  iter = 0;
  EXPECT_EQ(handleevent5S("x > 0", "x", &sw, &h, &s, crossing, 1e-10, 0.5, 1e-4, 0, 1, 5, 0, &iter, 0, 0,
                          &evaluated, 0, 0, 1),
            1);
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(iter, 1);
  EXPECT_TRUE(sw & 2) << "decided at a magnitude above 0.1";
  EXPECT_DOUBLE_EQ(crossing[0], fabs(h) + 0.5) << "positive while the greater-than relation holds";
}
