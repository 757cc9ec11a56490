// Remembered-value bookkeeping, its tables and the homotopy save area.
#include <gtest/gtest.h>
#include <math.h>

#include <set>

#include "bookkeeping/bookkeeping.h"
#include "nl_fixture.h"

using namespace korvel;
using nltest::Instance;

namespace {

// Tallies of a remembered-value table: its rows, the derivative group, the sources in F, and the
// rows by start value.
struct Counts {
  int rows = 0, derivative = 0, fromF = 0, zero = 0, t28815 = 0, t29315 = 0, t0005 = 0, aux = 0, t83680 = 0, t20 = 0;
};

Counts countOf(const RememberedTable& t) {
  Counts c;
  for (const RememberedRow& r : t.rows()) {
    ++c.rows;
    if (r.group == RememberedGroup::Derivative) ++c.derivative;
    if (r.fromF) ++c.fromF;
    // A row with startW takes its start value from W, so its constant says nothing. It counts as
    // aux and skips the comparisons, which keeps the start-value tallies disjoint.
    if (r.startW >= 0) {
      ++c.aux;
      continue;
    }
    if (r.start == 0.0) ++c.zero;
    if (r.start == 288.15) ++c.t28815;
    if (r.start == 293.15) ++c.t29315;
    if (r.start == 0.005) ++c.t0005;
    if (r.start == 83680.0) ++c.t83680;
    if (r.start == 20.0) ++c.t20;
  }
  return c;
}

TEST(RememberedTable, CountsForEveryFloorCount) {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const Layout L(N);
    const RememberedTable& t = rememberedValues(L);
    const Counts c = countOf(t);
    const bool one = N == 1;
    EXPECT_EQ(c.rows, L.nPre()) << N;
    // One floor doesn't follow the formula: 84 + 16 would be 100, but the table has 99. Ten floors
    // give 856, the derivativeCount checked in the next test. The zero starts are likewise one
    // short, 45 and not 46.
    EXPECT_EQ(c.derivative, one ? 99 : 84 * N + 16) << N;
    EXPECT_EQ(c.fromF, 26 * N + 8) << N;
    EXPECT_EQ(c.zero, one ? 45 : 38 * N + 8) << N;
    EXPECT_EQ(c.t28815, 21 * N + 3) << N;
    EXPECT_EQ(c.t29315, 12 * N + 3) << N;
    EXPECT_EQ(c.t0005, 12 * N + 3) << N;
    EXPECT_EQ(c.aux, 10 * N + 2) << N;
    EXPECT_EQ(c.t83680, one ? 5 : 5 * N) << N;
    EXPECT_EQ(c.t20, N) << N;
    // Sources in W and F are collected apart, because the same index can occur in both arrays and
    // means different values there.
    std::set<int> w, f;
    for (const RememberedRow& r : t.rows()) {
      if (r.fromF) {
        // insert answers false for an index already present, so this fails if two slots remember
        // the same source.
        EXPECT_TRUE(f.insert(r.source).second) << N << " " << r.variable;
        EXPECT_LT(r.source, L.nx());
        EXPECT_EQ(r.start, 0.0);
      } else {
        EXPECT_TRUE(w.insert(r.source).second) << N << " " << r.variable;
        // Sources lie at nc or above and start indices below nc, so a start value is never itself
        // a remembered W value.
        EXPECT_GE(r.source, L.nc()) << N << " " << r.variable;
        EXPECT_LT(r.source, L.nw()) << N << " " << r.variable;
      }
      if (r.startW >= 0) {
        EXPECT_LT(r.startW, L.nc()) << N << " " << r.variable;
      }
      // The derivative rows fill the first slots without gaps, so a single count separates the two
      // groups. The mode test below relies on this when it takes derivativeCount() as the first
      // auxiliary slot.
      EXPECT_EQ(r.group == RememberedGroup::Derivative, r.slot < c.derivative);
    }
  }
}

TEST(RememberedTable, TenFloorTellingRows) {
  const RememberedTable& t = rememberedValues(Layout(10));
  struct Row {
    const char* variable;
    bool derivative;
    bool fromF;
    int source;
    int startW;
    double start;
    int tag;
  } rows[] = {
      {"building.zone_habitable_1.airvolume.air.dynBal.medium.u", true, false, 30829, -1, 0.0, 0},
      {"building.zone_habitable_1.xAir", true, false, 30795, 1391, 0, 0},
      {"pump.port_a.h_outflow", true, false, 35387, 29316, 0, 0},
      {"Radiators[10].split_b.res3.dp", true, false, 35290, -1, 0.0, 2},
      {"Radiators[10].split.port_1.p", true, false, 35253, 28777, 0, 2},
      {"der(pipe_a.port_a.h_outflow)", true, true, 428, -1, 0.0, 0},
      {"Radiators[1].radiator.vol[1].dynBal.medium.T", true, false, 33481, 17394, 0, 0},
      {"building.zone_habitable_1.toConstructionPorts[8].heatPort.T", true, false, 30725, -1, 293.15, 30},
      {"building.toAmbienceSurfacesPorts[1].heatPortLw.T", true, false, 32884, -1, 293.15, 31},
      {"building.wall_4_floor_1.construction.layer[4].heatPort_x2.T", true, false, 32144, -1, 288.15, 0},
      {"der(building.wall_4_floor_1.construction.layer[5].T[1])", true, true, 65, -1, 0.0, 0},
      {"Radiators[3].split_a.port_1.h_outflow", true, false, 33969, -1, 83680.0, 0},
      {"building.zone_habitable_1.airvolume.air.dynBal.medium.dT", false, false, 30834, -1, 20.0, 0},
      {"building.zone_habitable_1.pAirMean", false, false, 30796, 1389, 0, 0},
      {"building.surfacesToAmbience.toConstructionPorts[1].moisturePort.x", false, false, 30591, -1, 0.005, 93},
      {"building.zone_habitable_1.thermalComfort.Tcl", false, false, 30800, -1, 288.15, 153},
      {"building.zone_habitable_10.thermalComfort.Tcl", false, false, 32025, -1, 288.15, 225},
      {"building.zone_habitable_10.xAir", true, false, 32053 - 33, 6205, 0, 0},
  };
  for (const Row& r : rows) {
    const int k = t.find(r.variable);
    ASSERT_GE(k, 0) << r.variable;
    const RememberedRow& row = t.rows()[k];
    EXPECT_EQ(row.group == RememberedGroup::Derivative, r.derivative) << r.variable;
    EXPECT_EQ(row.fromF, r.fromF) << r.variable;
    EXPECT_EQ(row.source, r.source) << r.variable;
    EXPECT_EQ(row.startW, r.startW) << r.variable;
    // The constant is compared only for rows without startW; for the others the zero in the
    // expected row is a filler.
    if (r.startW < 0) {
      EXPECT_EQ(row.start, r.start) << r.variable;
    }
    EXPECT_EQ(row.systemTag, r.tag) << r.variable;
  }
  EXPECT_EQ(t.derivativeCount(), 856);
}

TEST(HomotopySlots, CountsAndTenFloorEntries) {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const std::vector<HomotopySlot>& s = homotopySlots(Layout(N));
    // This gives 344 slots for ten floors, 106 for three and 38 for one.
    EXPECT_EQ((int)s.size(), 34 * N + 4) << N;
    std::set<int> w;
    for (const HomotopySlot& h : s) {
      // An index listed twice would be saved and restored twice, so the indices have to be
      // distinct.
      EXPECT_TRUE(w.insert(h.w).second) << N << " " << h.variable;
      EXPECT_GT(h.systemIndex, 0) << h.variable;
    }
  }
  const std::vector<HomotopySlot>& s = homotopySlots(Layout(10));
  EXPECT_EQ(s[0].w, 17669);
  EXPECT_EQ(s[0].variable, "Radiators[1].radiator.TWat_nominal[5]");
  EXPECT_EQ(s[291].w, 33600);
  EXPECT_EQ(s[291].variable, "Radiators[1].split_a.res1.dp");
  EXPECT_EQ(s[292].w, 32884);
  EXPECT_EQ(s[50].variable, "Radiators[10].split_b.res2.dp");
  // The sum is 35289, the index just before the 35290 of res3.dp in the same split_b, checked in
  // the rows above.
  EXPECT_EQ(s[50].w, 35142 + 147);
  const std::vector<HomotopySlot>& one = homotopySlots(Layout(1));
  // The position moves with the floor count: the res2.dp of the last radiator's split_b is at 5 *
  // N, so at 50 for ten floors and at 5 for one. Slot 37 below is the last of the 38.
  EXPECT_EQ(one[5].variable, "Radiators[1].split_b.res2.dp");
  EXPECT_EQ(one[37].variable, "building.toAmbienceSurfacesPorts[1].heatPortLw.T");
}

// In mode 0 homotopyStepReduced chooses the direction: zero saves the W values, nonzero restores
// them. The test saves distinct values, overwrites them with -1 and shows that mode 1 brings
// nothing back for either flag value.
TEST(HomotopySlots, ModeZeroSavesOrRestoresOtherModesNothing) {
  Instance in;
  const Layout& L = nltest::layout();
  const std::vector<HomotopySlot>& s = homotopySlots(L);
  for (size_t k = 0; k < s.size(); ++k) in.W[s[k].w] = 1.0 + k;
  in.did->homotopyStepReduced = 0;
  updateHomotopyVariables(L, in.W.data(), in.did, 0);
  for (size_t k = 0; k < s.size(); ++k) in.W[s[k].w] = -1.0;
  updateHomotopyVariables(L, in.W.data(), in.did, 1);
  EXPECT_EQ(in.W[s[3].w], -1.0);
  in.did->homotopyStepReduced = 7;
  updateHomotopyVariables(L, in.W.data(), in.did, 1);
  EXPECT_EQ(in.W[s[3].w], -1.0);
  updateHomotopyVariables(L, in.W.data(), in.did, 0);
  // Distinct values per slot would reveal a restore that mixes up slots.
  for (size_t k = 0; k < s.size(); ++k) ASSERT_EQ(in.W[s[k].w], 1.0 + k);
  // The restore doesn't reset the flag; that is left to the caller.
  EXPECT_EQ(in.did->homotopyStepReduced, 7);
}

// Fixture for single bookkeeping passes. It starts outside events and fills each source with 10
// plus its slot, so a captured value shows which slot it came from.
struct Pass : ::testing::Test {
  Instance in;
  const Layout& L = nltest::layout();
  const RememberedTable& t = rememberedValues(nltest::layout());
  void SetUp() override {
    qtest::clearSink();
    in.did->initialFlag = 0;
    in.did->eventFlag = 0;
    // The condition picks the vector, F or W, and the source then indexes it.
    for (const RememberedRow& r : t.rows()) (r.fromF ? in.F : in.W)[r.source] = 10.0 + r.slot;
  }
  // Passes the call type and the optional flag on; the other conditions of a pass are set in did
  // and iuser before the call.
  void entry(int callType, int optional = 0) {
    bookkeepingEntry(L, &in.time, in.U.data(), in.F.data(), in.W.data(), in.iuser, in.did, callType, optional);
  }
};

TEST_F(Pass, OrdinaryEvaluationTakesEverySourceAndNoPreValue) {
  in.time = 2.0;
  entry(1);
  for (const RememberedRow& r : t.rows()) {
    ASSERT_EQ(in.last()[r.slot], 10.0 + r.slot);
    // An ordinary evaluation renews the last values but shifts nothing to the pre values, which
    // stay at their initial zero.
    ASSERT_EQ(in.pre()[r.slot], 0.0);
  }
  EXPECT_EQ(in.did->lastValueTimes[0], 2.0);
  EXPECT_EQ(in.did->lastValueTimes[1], 2.0);
  EXPECT_EQ(in.did->timeEventField, -1e33);
  EXPECT_EQ(in.did->needIterationFlag, 0);
}

TEST_F(Pass, NumericalJacobianOutsideEventsAndTypeZeroCallsChangeNothing) {
  // Evaluations for a numerical Jacobian use perturbed states, so their values must not be
  // remembered. The type 0 calls are tried with the flag set and cleared.
  in.iuser[QIN_I_IN_JACOBIAN] = 1;
  entry(1);
  entry(0);
  in.iuser[QIN_I_IN_JACOBIAN] = 0;
  entry(0);
  for (const RememberedRow& r : t.rows()) ASSERT_EQ(in.last()[r.slot], 0.0);
}

TEST_F(Pass, RestartPhaseOneTakesStartValuesAndNaNIsCopied) {
  const int xAir = t.find("building.zone_habitable_1.xAir");
  const int u = t.find("building.zone_habitable_1.airvolume.air.dynBal.medium.u");
  in.W[t.rows()[xAir].startW] = 0.0123;
  // In restart phase 1 the start values replace the sources: xAir takes the 0.0123 from its startW
  // index, and u takes its constant 0.0 although its source holds 10 plus the slot.
  in.did->restartPhase = 1;
  entry(1);
  EXPECT_EQ(in.last()[xAir], 0.0123);
  EXPECT_EQ(in.last()[u], 0.0);
  in.did->restartPhase = 0;
  // A NaN is copied like another value and doesn't ask for an iteration.
  in.W[t.rows()[u].source] = NAN;
  entry(1);
  EXPECT_TRUE(isnan(in.last()[u]));
  EXPECT_EQ(in.did->needIterationFlag, 0);
}

// Follows one derivative slot and one auxiliary slot through a series of optional calls, with
// QIN_I_WORD12 as the mode. The steps build on each other: each expects the levels and times that
// the calls before it left behind, so they can't be reordered.
TEST_F(Pass, OptionalEventCallModesChooseTheGroups) {
  const int d = 0;
  const int a = t.derivativeCount();
  in.iuser[QIN_I_HAS_STATES] = 1;
  in.time = 1.0;
  // Mode 2 captures both groups at time 1, so both levels hold 10 plus the slot before the sources
  // change.
  in.iuser[QIN_I_WORD12] = 2;
  entry(1, 1);
  for (const RememberedRow& r : t.rows()) (r.fromF ? in.F : in.W)[r.source] = 20.0 + r.slot;
  // mode 0, later time: the derivative level shifts and captures
  in.time = 2.0;
  in.iuser[QIN_I_WORD12] = 0;
  entry(1, 1);
  // The old last value moves to pre before the new one is captured. In the other order pre would
  // hold 20 and the previous level would be lost.
  EXPECT_EQ(in.pre()[d], 10.0 + d);
  EXPECT_EQ(in.last()[d], 20.0 + d);
  // Mode 0 leaves the auxiliary group alone: its last value and its time 1.0 are still those of
  // the first call.
  EXPECT_EQ(in.last()[a], 10.0 + a);
  // The time of the level that was shifted out, not the current time 2.0.
  EXPECT_EQ(in.did->timeEventField, 1.0);
  EXPECT_EQ(in.did->lastValueTimes[0], 2.0);
  EXPECT_EQ(in.did->lastValueTimes[1], 1.0);
  // mode 1, same time, event: the auxiliary level shifts and captures
  in.did->eventFlag = 1;
  // The auxiliary group now makes the same shift, from 10 to pre and 20 to last, although the time
  // hasn't advanced.
  in.iuser[QIN_I_WORD12] = 1;
  entry(1, 1);
  EXPECT_EQ(in.pre()[a], 10.0 + a);
  EXPECT_EQ(in.last()[a], 20.0 + a);
  EXPECT_EQ(in.did->snapshotFlags[0], 0);
  EXPECT_EQ(in.did->snapshotFlags[1], 0);
  // mode 15 twice: one snapshot, direct capture
  for (const RememberedRow& r : t.rows()) (r.fromF ? in.F : in.W)[r.source] = 30.0 + r.slot;
  in.iuser[QIN_I_WORD12] = 15;
  in.time = 3.0;
  entry(1, 1);
  // The snapshot keeps the last value from before this call, 20 plus the slot, with its time 2.0,
  // while last takes the new 30 directly.
  EXPECT_EQ(qinRealArea(in.did, QIN_AREA_SNAPSHOT)[d], 20.0 + d);
  EXPECT_EQ(in.last()[d], 30.0 + d);
  EXPECT_EQ(in.did->snapshotTimes[0], 2.0);
  for (const RememberedRow& r : t.rows()) (r.fromF ? in.F : in.W)[r.source] = 40.0 + r.slot;
  entry(1, 1);
  // The second call takes no new snapshot; otherwise 30 plus the slot would stand here.
  EXPECT_EQ(qinRealArea(in.did, QIN_AREA_SNAPSHOT)[d], 20.0 + d);
  // mode 7: pre capture
  in.did->eventSnapshotFlag = 0;
  // Mode 7 captures the current sources into both pre and last, so both show 40 plus the slot, and
  // the event time is the current 4.0.
  in.iuser[QIN_I_WORD12] = 7;
  in.time = 4.0;
  entry(1, 1);
  EXPECT_EQ(in.pre()[d], 40.0 + d);
  EXPECT_EQ(in.last()[d], 40.0 + d);
  EXPECT_EQ(in.did->timeEventField, 4.0);
}

TEST_F(Pass, MonitoredInputsAndNextEventTimes) {
  double* copy = qinRealArea(in.did, QIN_AREA_MONITORED);
  // The copies of the next-event times start after the monitored inputs, at index 17 for three
  // floors.
  const int n = 5 * L.N + 2;
  for (int i = 0; i < L.nu(); ++i) in.U[i] = 1.0;
  // initial call, type 0: start mode
  in.did->initialFlag = 1;
  in.did->eventFlag = 1;
  in.U[3] = 0.5;
  // The start mode doesn't take over the 0.5: the next event pass still finds the input changed,
  // although nothing was written in between.
  entry(0);
  EXPECT_EQ(copy[4], 1.0);
  EXPECT_EQ(copy[n], 0.0);
  EXPECT_EQ(in.did->needIterationFlag, 1);
  EXPECT_EQ(in.did->inputChangedFlag, 0);
  // event pass: a changed input answers -994 later
  in.did->initialFlag = 0;
  in.did->needIterationFlag = 0;
  entry(1);
  // A changed input sets a flag of its own and doesn't ask for an iteration.
  EXPECT_EQ(in.did->inputChangedFlag, 1);
  EXPECT_EQ(in.did->needIterationFlag, 0);
  EXPECT_EQ(in.did->changedAtEventFlag, 0);
  in.did->inputChangedFlag = 0;
  // The compare has stored the new value, so the same input isn't reported again.
  entry(1);
  EXPECT_EQ(in.did->inputChangedFlag, 0);
  // next-event time changed with logging on
  in.iuser[QIN_I_FLAGS] |= QIN_FLAG_LOG_EVENTS_SIM;
  in.W[L.weatherEventTimeW(1)] = 3600.0;
  entry(1);
  // A changed next-event time, unlike a changed input, asks for another iteration and marks the
  // event as changed.
  EXPECT_EQ(in.did->needIterationFlag, 1);
  EXPECT_EQ(in.did->changedAtEventFlag, 1);
  EXPECT_EQ(copy[n + 1], 3600.0);
  EXPECT_TRUE(qtest::sinkHas("ambience.weatherDataReader.weatherData.convertTimeInfo.tNext = 3600"));
  // NaN input: changed at every compare
  in.U[0] = NAN;
  // NaN is unequal to itself, so storing it doesn't settle the comparison, and the next pass
  // reports it again.
  in.did->inputChangedFlag = 0;
  entry(1);
  EXPECT_EQ(in.did->inputChangedFlag, 1);
  in.did->inputChangedFlag = 0;
  entry(1);
  EXPECT_EQ(in.did->inputChangedFlag, 1);
  // plain evaluation: no check
  in.did->eventFlag = 0;
  in.did->inputChangedFlag = 0;
  // The NaN is still in place, so the flag would be set here if an ordinary evaluation compared
  // the inputs.
  entry(1);
  EXPECT_EQ(in.did->inputChangedFlag, 0);
}

TEST(MonitoredSlots, TenAndOneFloorLayouts) {
  const Layout ten(10);
  // Slots 2 to 11 take input 5 * (f - 1) + 1 for f = 1, 10, 2, 3 up to 9, the order in which these
  // numbers sort as text. So slot 3 maps to 46, and 42 and 43 give 5 and 50 in the same order.
  const int expected2[] = {1, 46, 6, 11, 16, 21, 26, 31, 36, 41};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(monitoredInputOfSlot(ten, 2 + i), expected2[i]);
  EXPECT_EQ(monitoredInputOfSlot(ten, 42), 5);
  EXPECT_EQ(monitoredInputOfSlot(ten, 43), 50);
  // Slot 1 takes the input after the groups of five: 51 for ten floors and 6 for one.
  EXPECT_EQ(monitoredInputOfSlot(ten, 1), 51);
  const Layout one(1);
  EXPECT_EQ(monitoredInputOfSlot(one, 1), 6);
  for (int s = 2; s <= 6; ++s) EXPECT_EQ(monitoredInputOfSlot(one, s), s - 1);
}

}  // namespace

namespace {

// The bookkeeping at its three points of a pass, through the entry.
void bookkeepingSequence(const NlArgs& a) {
  const Layout& L = nltest::layout();
  bookkeepingEntry(L, a.time, a.U, a.F, a.W, a.iuser, a.did, 0, 0);
  if (a.did->initialFlag) {
    // The type 2 call runs with the initial flag cleared. The flag is set again afterwards, so the
    // type 1 call still sees an initial pass.
    a.did->initialFlag = 0;
    bookkeepingEntry(L, a.time, a.U, a.F, a.W, a.iuser, a.did, 2, 0);
    a.did->initialFlag = 1;
  }
  bookkeepingEntry(L, a.time, a.U, a.F, a.W, a.iuser, a.did, 1, 0);
}

// Checks the answers of dsblock_did at three events: nothing changed, one solar factor changed,
// and the same value again, which by then is the remembered one.
TEST(Entry, ASolarFactorChangedAtAnEventAnswers994UnchangedAnswers995) {
  nltest::gSequence = bookkeepingSequence;
  Instance in;
  const Layout& L = nltest::layout();
  // The inputs are set before the initial call and then left alone, so the event at time 1 finds
  // no change.
  for (int i = 0; i < L.nu(); ++i) in.U[i] = 1.0;
  EXPECT_EQ(in.call(DemandInitial, 0.0), 0);
  EXPECT_EQ(in.call(DemandEvent, 1.0), QiErrEventDone);
  in.U[L.solarFactorU(7)] = 0.25;
  EXPECT_EQ(in.call(DemandEvent, 2.0), QiErrEventInputChanged);
  EXPECT_EQ(in.call(DemandEvent, 3.0), QiErrEventDone);
  // The sequence is global; without the reset later tests would run it as well.
  nltest::gSequence = nullptr;
}

}  // namespace
