// Relation patterns over a real instance's relation tables, the numbering
// and texts of the build's relations, and the event answers of the entry.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "conventions/conventions.h"
#include "sequence_instance.h"

namespace {

using korvel::Compare;
using stest::Instance;

TEST(Relations, NumberingAndTexts) {
  const korvel::Layout& L = stest::layout();
  const int nrel = L.nrel();
  // The executable is built for one floor count, and the expected values here cover ten, three and
  // one. The counts follow 12N + 14, the pump head number 5N + 10.
  EXPECT_EQ(nrel, L.N == 10 ? 134 : L.N == 3 ? 50 : 26);
  const int pumpHead = L.N == 10 ? 60 : L.N == 3 ? 25 : 15;
  const char* pumpText = L.N == 10 ? " -pump.dp <= 48840.0" : L.N == 3 ? " -pump.dp <= 15240.0" : " -pump.dp <= 5640.0";
  EXPECT_STREQ(korvel::relationTexts(L, pumpHead).relation, pumpText);
  // Skips the 13 characters of " -pump.dp <= " so that only the limit remains. The crossing text
  // is the left side minus that limit, each in its own brackets.
  EXPECT_EQ(std::string(korvel::relationTexts(L, pumpHead).crossing),
            std::string("( -pump.dp)-(") + (pumpText + 13) + ")");
  EXPECT_STREQ(korvel::relationTexts(L, 3).relation, "pump.port_a.m_flow >  -pump.vol.m_flow_small");
  EXPECT_STREQ(korvel::relationTexts(L, 3).crossing, "(pump.port_a.m_flow)-( -pump.vol.m_flow_small)");
  EXPECT_STREQ(korvel::relationTexts(L, 5).relation, "expansionVessel.m > 1E-08");
  // One floor numbers the site's weather relations first.
  const bool infoFirst = L.oneFloor();
  EXPECT_EQ(strstr(korvel::relationTexts(L, 1).relation, "convertTimeInfo") != nullptr, infoFirst);
  EXPECT_EQ(strstr(korvel::relationTexts(L, 2).relation, "convertTimeInfo") != nullptr, !infoFirst);
  EXPECT_EQ(strstr(korvel::relationTexts(L, 5 * L.N + 8).relation, "convertTimeInfo") != nullptr, infoFirst);
  EXPECT_EQ(strstr(korvel::relationTexts(L, 5 * L.N + 9).relation, "convertTimeInfo") != nullptr, !infoFirst);
  EXPECT_STREQ(korvel::relationTexts(L, infoFirst ? 2 : 1).relation,
               "integer( ambience.weatherDataReader.weatherData.convertTime.modTimAux/"
               "ambience.weatherDataReader.weatherData.convertTime.lenWea)");
  EXPECT_STREQ(korvel::relationTexts(L, 5 * L.N + 8 + (infoFirst ? 1 : 0)).relation,
               "ambience.weatherDataReader.weatherData.convertTime.modTimAux > "
               "pre(ambience.weatherDataReader.weatherData.convertTime.tNext)");
  // The first floor() relation is the window of floor 1 (surface 6).
  EXPECT_STREQ(korvel::relationTexts(L, 6).relation,
               "floor(time/3600.0+ambience.radiation[6].Z/60.0+0.06666666666666667*(ambience.radiation[6]."
               "longitudeDeg0-ambience.radiation[6].longitudeDeg+ambience.radiation[6].angleDegL)/24)");
  EXPECT_STREQ(korvel::relationTexts(L, 5 * L.N + 11).relation, "building.zone_habitable_1.thermalComfort.Icl < 0.078");
  // The comfort relations run from 5N + 11 to 7N + 10, so this one, for the top zone, closes the
  // range: 80 with ten floors.
  EXPECT_STREQ(korvel::relationTexts(L, 7 * L.N + 10).relation,
               (std::string("building.zone_habitable_") + std::to_string(L.N) + ".thermalComfort.hcf > " +
                "building.zone_habitable_" + std::to_string(L.N) + ".thermalComfort.hcn")
                   .c_str());
  EXPECT_STREQ(korvel::latitudeRelationTexts(L, 4, true).relation,
               "0.017453292519943295*ambience.radiation[4].latitudeDeg > -1.1617");
  EXPECT_STREQ(korvel::relationTexts(L, nrel).relation,
               (std::string("ambience.radiation[") + std::to_string(5 * L.N + 2) + "].timeSun < 12.0").c_str());
  for (int r = 1; r <= nrel; ++r) {
    const korvel::RelationTexts t = korvel::relationTexts(L, r);
    ASSERT_NE(t.relation, nullptr) << r;
    // A rounding relation has no crossing text, since it compares no two sides. Those are 1, 2 and
    // 6 to 5N + 7, which is 6 to 57 with ten floors.
    EXPECT_EQ(t.crossing == nullptr, t.rounding) << r;
    EXPECT_EQ(t.rounding, r <= 2 || (r >= 6 && r <= 5 * L.N + 7)) << r;
  }
  // One past the last number answers with a null text, so a caller can detect the end.
  EXPECT_EQ(korvel::relationTexts(L, nrel + 1).relation, nullptr);
}

struct RelationFixture : ::testing::Test {
  Instance in;
  // Block and tables are taken from the instance, so in must stay declared before them: members
  // are initialized in order of declaration.
  korvel::Block b = in.block();
  korvel::RelationTables t = korvel::relationTables(in.did);
  void SetUp() override {
    in.did->eventEpsFactor = 1e-10;
    qtest::clearSink();
  }
};

// Equal operands separate the operators: 2 > 2 and 2 < 2 are false, 2 <= 2 is true. The initial
// call stores its result without asking for another pass.
TEST_F(RelationFixture, ValueZeroAtTheInitialCall) {
  const Compare ops[] = {Compare::Greater, Compare::Less, Compare::LessEqual};
  const bool want[] = {false, false, true};
  for (int i = 0; i < 3; ++i) {
    in.did->initialFlag = 1;
    in.did->eventFlag = 1;
    t.evaluated[3 + i] = 0;
    t.results[3 + i] = 7;
    EXPECT_EQ(korvel::plainRelation(b, 3 + i, 2.0, 2.0, ops[i], "a op b", "(a)-(b)"), want[i]) << i;
    EXPECT_EQ(t.evaluated[3 + i], 1);
    // Scales and offsets are indexed from zero while results and evaluated use the relation number
    // itself, so relation 3 has its scale at 2.
    EXPECT_EQ(t.scales[2 + i], 2.0);
  }
  EXPECT_EQ(in.did->needIterationFlag, 0);
  EXPECT_EQ(in.did->changedAtEventFlag, 0);
}

TEST_F(RelationFixture, OutsideEventsOnlyTheCrossingFunctionsMove) {
  in.did->initialFlag = 1;
  in.did->eventFlag = 1;
  // Stores false for relation 3 at the initial call. The next call, outside an event, must return
  // this stored value although 0.5 > 0 holds.
  EXPECT_FALSE(korvel::plainRelation(b, 3, -1.0, 0.0, Compare::Greater, "x > 0", "(x)-(0)"));
  in.did->initialFlag = 0;
  in.did->eventFlag = 0;
  EXPECT_FALSE(korvel::plainRelation(b, 3, 0.5, 0.0, Compare::Greater, "x > 0", "(x)-(0)"));
  // Relation r owns the pair QZ[2(r - 1)] and QZ[2(r - 1) + 1], so relation 3 uses 4 and 5. A
  // compared relation writes the same value to both, whereas a rounding relation needs two
  // different ones.
  EXPECT_GT(in.QZ[4], 0.0);
  EXPECT_EQ(in.QZ[4], in.QZ[5]);
  EXPECT_EQ(in.QZ[4], 0.5 - t.offsets[2]);
  EXPECT_EQ(in.did->needIterationFlag, 0);
  // The event after the root takes the new result and asks for a pass.
  in.did->eventFlag = 1;
  EXPECT_TRUE(korvel::plainRelation(b, 3, 0.5, 0.0, Compare::Greater, "x > 0", "(x)-(0)"));
  EXPECT_EQ(in.did->needIterationFlag, 1);
  EXPECT_EQ(in.did->changedAtEventFlag, 1);
  EXPECT_EQ(in.did->secondEventFlag, 0);
}

TEST_F(RelationFixture, Hysteresis) {
  in.did->initialFlag = 0;
  in.did->eventFlag = 1;
  t.results[3] = 0;
  t.evaluated[3] = 1;
  // The offset is set by hand to fix the width of the band. With the stored result false, 0.5e-10
  // lies inside it and the result stays; 2e-10 lies beyond it and the result flips.
  t.offsets[2] = 1e-10;
  EXPECT_FALSE(korvel::plainRelation(b, 3, 0.5e-10, 0.0, Compare::Greater, "x > 0", "(x)-(0)"));
  EXPECT_EQ(in.did->needIterationFlag, 0);
  EXPECT_TRUE(korvel::plainRelation(b, 3, 2e-10, 0.0, Compare::Greater, "x > 0", "(x)-(0)"));
  EXPECT_EQ(in.did->needIterationFlag, 1);
}

TEST_F(RelationFixture, MinorRelationsLeaveTheChangeFlag) {
  const korvel::Layout& L = stest::layout();
  in.did->initialFlag = 0;
  in.did->eventFlag = 1;
  // A stored false makes 5 > 1 a real change. A minor relation still asks for another pass but
  // must not report a change at the event.
  t.results[L.relationWeatherEvent(0)] = 0;
  EXPECT_TRUE(korvel::minorRelation(b, L.relationWeatherEvent(0), 5.0, 1.0, Compare::Greater, "a > b", "(a)-(b)"));
  EXPECT_EQ(in.did->needIterationFlag, 1);
  EXPECT_EQ(in.did->changedAtEventFlag, 0);
}

TEST_F(RelationFixture, RoundingAtTwoPointSeven) {
  in.did->initialFlag = 1;
  in.did->eventFlag = 1;
  EXPECT_EQ(korvel::roundingRelation(b, 1, 2.7, "integer(e)"), 2.0);
  const double eps = t.epsilons[0];
  EXPECT_EQ(eps, 1e-10);
  // The two functions watch the lower and the upper bound of the integer step. At 2.7 with 2
  // stored they are about -0.7 and 0.3, so opposite signs mean that the value is still between its
  // bounds.
  EXPECT_EQ(in.QZ[0], -((2.7 - 2.0) + eps));
  EXPECT_EQ(in.QZ[1], -((2.7 - 2.0) - eps - 1.0));
  EXPECT_LT(in.QZ[0], 0.0);
  EXPECT_GT(in.QZ[1], 0.0);
  EXPECT_EQ(in.did->needIterationFlag, 0);
  // Outside events the stored value stays; past 3 + eps the second member turns negative.
  in.did->initialFlag = 0;
  in.did->eventFlag = 0;
  // The argument exceeds 3 by 1.2e-9, more than eps, so the second function becomes about -1.1e-9.
  // The returned value stays 2 because no event is active.
  EXPECT_EQ(korvel::roundingRelation(b, 1, 3.0 + 2 * eps + 1e-9, "integer(e)"), 2.0);
  EXPECT_LT(in.QZ[1], 0.0);
  // The event takes the new value and asks for a pass.
  in.did->eventFlag = 1;
  EXPECT_EQ(korvel::roundingRelation(b, 1, 3.1, "integer(e)"), 3.0);
  EXPECT_EQ(in.did->needIterationFlag, 1);
  EXPECT_EQ(in.did->changedAtEventFlag, 1);
}

TEST_F(RelationFixture, SharedLatitudeRelations) {
  const korvel::Layout& L = stest::layout();
  in.did->initialFlag = 1;
  in.did->eventFlag = 1;
  const int r = L.relationLatitudeBelow();
  for (int i = 1; i <= L.nExteriorSurfaces(); ++i) {
    const korvel::RelationTexts x = korvel::latitudeRelationTexts(L, i, false);
    // Every surface evaluates the same relation number with its own text. The first call stores
    // true, as 52.5 degrees is about 0.916 rad, below 1.1617.
    EXPECT_TRUE(korvel::plainRelation(b, r, 0.017453292519943295 * 52.5, 1.1617, Compare::Less, x.relation,
                                      x.crossing));
    // From the second surface on, the relation is evaluated as in an ordinary event. The same
    // operands give the same result, so sharing the number must not trigger an iteration.
    in.did->initialFlag = 0;
  }
  EXPECT_EQ(in.did->needIterationFlag, 0);
}

TEST_F(RelationFixture, LoggingBitOfTheInitialCall) {
  struct Case {
    int initialPending, initialFlag, word, logged;
  };
  // Inside an initial call only 0x4 logs, afterwards only 0x2.
  const Case cases[] = {{1, 1, 0x2, 0}, {1, 1, 0x4, 1}, {1, 0, 0x4, 1}, {0, 0, 0x4, 0}, {0, 0, 0x2, 1}};
  for (const Case& c : cases) {
    qtest::clearSink();
    in.did->initialPending = c.initialPending;
    in.did->initialFlag = c.initialFlag;
    in.did->eventFlag = 1;
    in.iuser[QIN_I_FLAGS] = c.word;
    // Clearing both entries makes each case a fresh change from false to true. Otherwise the
    // result left by the previous case would suppress the message.
    t.evaluated[3] = 0;
    t.results[3] = 0;
    korvel::plainRelation(b, 3, 1.0, 0.0, Compare::Greater, "x > 0", "(x)-(0)");
    EXPECT_EQ(qtest::sinkCount("Expression x > 0 became true"), c.logged) << c.initialPending << c.word;
    in.did->eventFlag = 1;
    t.offsets[0] = 0.0;
    korvel::roundingRelation(b, 1, 1.5, "integer(e)");
    EXPECT_EQ(qtest::sinkCount("Expression integer(e) became 1"), c.logged && !c.initialFlag ? 1 : c.logged)
        << c.initialPending << c.word;
  }
}

// The entry's answer to an event: 0 when a relation changed, -995 otherwise.
TEST(RelationEvents, AFlipAtAnEventAnswersZero) {
  Instance in;
  stest::gRelationOn = true;
  stest::gRelationLhs = -1.0;
  ASSERT_EQ(in.call(DemandInitial), 0);
  // The first call must store false, so that the left side of 1.0 at the event is a change and not
  // merely a first evaluation.
  EXPECT_EQ(korvel::relationTables(in.did).results[3], 0);
  stest::gRelationLhs = 1.0;
  EXPECT_EQ(in.call(DemandEvent, 1.0), 0);
  EXPECT_EQ(korvel::relationTables(in.did).results[3], 1);
  // The second event has the same operands, so nothing changes and the entry reports the event
  // iteration as finished. A caller would repeat the event call until it gets this answer.
  EXPECT_EQ(in.call(DemandEvent, 1.0), QiErrEventDone);
}

}  // namespace
