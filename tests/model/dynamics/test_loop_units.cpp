// Circuit mixing volumes and room controllers on fixture arrays: the
// ten-floor positions, the flow-direction terms, the loop ends, the error
// texts and the controller start point.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/loop_units.h"
#include "layout.h"
#include "qin_runtime.h"
#include "raises.h"

namespace {

using korvel::CircuitVolume;
using korvel::CircuitVolumeUnit;
using korvel::Layout;

// Zeroed model arrays of a whole layout, with no model behind them. Scratch starts at -1, so a
// flag that no unit has written differs from both 0 and 1.
struct Arrays {
  explicit Arrays(const Layout& L)
      : X(L.nx(), 0.0), F(L.nx(), 0.0), DP(L.np(), 0.0), W(L.nw(), 0.0), last(2000, 0.0), scratch(L.nScratchReal(), -1.0) {}
  // The view holds pointers, so values a test writes into the vectors later are seen through a
  // view taken earlier. It is valid only while the vectors keep their size.
  korvel::DynamicsArrays view() { return {X.data(), F.data(), DP.data(), W.data(), last.data()}; }
  std::vector<double> X, F, DP, W, last, scratch;
};

// The second captured text is the message. With fewer than two the result is empty, so a search in
// it fails the expectation instead of reading past the end.
std::string errorMessage() {
  auto lines = qtest::sinkTexts();
  return lines.size() >= 2 ? lines[1] : std::string();
}

TEST(CircuitVolumeLayout, TenFloorPositions) {
  const Layout L(10);
  struct Row {
    int k;
    CircuitVolume v;
    int x, h, m, term;
  };
  // Circuit and volume, then the expected places of state, enthalpy, mass and first port term; the
  // state is an index into X, the others into W.
  const Row rows[] = {
      {1, CircuitVolume::Valve, 312, 33559, 17871, 33575},  {1, CircuitVolume::SplitB, 314, 33613, 18303, 33625},
      {1, CircuitVolume::Pip1, 315, 33628, 18417, 33641},   {2, CircuitVolume::SplitA, 325, 33783, 19312, 33796},
      {7, CircuitVolume::Split, 384, 34697, 24933, 34710},  {7, CircuitVolume::Pip1, 387, 34744, 25335, 34757},
      {9, CircuitVolume::SplitB, 410, 35101, 27527, 35112}, {9, CircuitVolume::Pip1, 411, 35115, 27641, 35128},
      {10, CircuitVolume::SplitA, 421, 35271, 28536, 35284}, {10, CircuitVolume::Pip1, 422, 35300, 28794, 35313},
  };
  for (const Row& r : rows) {
    // Circuit and volume share one number, so the five volumes of circuit 7 trace as 70 to 74.
    SCOPED_TRACE(r.k * 10 + static_cast<int>(r.v));
    const CircuitVolumeUnit u = korvel::circuitVolumeUnit(L, r.k, r.v, 0);
    EXPECT_EQ(u.x, r.x);
    EXPECT_EQ(u.h, r.h);
    EXPECT_EQ(u.m, r.m);
    EXPECT_EQ(u.term, r.term);
  }
  // The circuit, then the W places of its loop flows 0 to 5; -1 marks a flow that is not checked
  // for circuit 10.
  const int flows[][7] = {{1, 33467, 33557, 33560, 33580, 33596, 33614},
                          {7, 34585, 34675, 34678, 34698, 34715, 34730},
                          {9, 34957, 35047, 35050, 35070, 35087, 35102},
                          {10, 35142, 35232, 35235, 35255, 35273, -1}};
  for (const auto& f : flows)
    for (int j = 0; j < 6; ++j) {
      if (f[j + 1] >= 0) {
        EXPECT_EQ(L.circuitLoopFlowW(f[0], j), f[j + 1]) << f[0] << " " << j;
      }
    }
  // the loop ends and the next circuit's split_a
  const CircuitVolumeUnit v1 = korvel::circuitVolumeUnit(L, 1, CircuitVolume::Valve, 0);
  // With state set the neighbour's index points into X, otherwise into W. 428 is the supply end,
  // at plantX() + 5.
  EXPECT_TRUE(v1.port[0].neighbour.state);
  EXPECT_EQ(v1.port[0].neighbour.index, 428);
  const CircuitVolumeUnit b1 = korvel::circuitVolumeUnit(L, 1, CircuitVolume::SplitB, 0);
  EXPECT_EQ(b1.port[0].neighbour.index, 428);
  // 33783 is the enthalpy of circuit 2's split_a listed in the rows above: the supply line passes
  // from one circuit to the next.
  EXPECT_EQ(b1.port[1].neighbour.index, 33783);
  const CircuitVolumeUnit s10 = korvel::circuitVolumeUnit(L, 10, CircuitVolume::Split, 0);
  EXPECT_TRUE(s10.port[1].neighbour.state);
  EXPECT_EQ(s10.port[1].neighbour.index, 429);
  const CircuitVolumeUnit a10 = korvel::circuitVolumeUnit(L, 10, CircuitVolume::SplitA, 0);
  // The link seen from the other side: circuit 10's split_a takes flow 5 of circuit 9 (35102) and
  // the enthalpy of that circuit's split_b (35101).
  EXPECT_EQ(a10.port[0].flow, 35102);
  EXPECT_EQ(a10.port[0].neighbour.index, 35101);
  EXPECT_EQ(a10.port[2].neighbour.index, 429);
  EXPECT_STREQ(korvel::circuitVolumeUnit(L, 7, CircuitVolume::Pip1, 0).texts[2], " -Radiators[7].pip1.vol[1].dynBal.m");
}

// Every volume of every build has its own state, enthalpy and terms, and
// every flag is one slot of the loop's scratch run.
TEST(CircuitVolumeLayout, DistinctSlotsInEveryBuild) {
  for (int N : {1, 3, 8, 9, 10}) {
    SCOPED_TRACE(N);
    const Layout L(N);
    std::vector<int> seenX(L.nx()), seenW(L.nw()), seenFlag(L.nScratchReal());
    for (int k = 1; k <= N; ++k)
      for (int v = 0; v < 5; ++v) {
        if (!L.circuitHasVolume(k, v)) continue;
        const CircuitVolumeUnit u = korvel::circuitVolumeUnit(L, k, static_cast<CircuitVolume>(v), 0);
        // The count before the increment must be 0, so a second volume landing on the same state
        // fails here.
        EXPECT_EQ(seenX[u.x]++, 0) << k << " " << v;
        EXPECT_GE(u.x, L.circuitX(k) + 7);
        EXPECT_LT(u.x, L.circuitX(k) + L.circuitStateCount(k));
        // Enthalpies and port terms are counted in the same array, so an overlap between the two
        // kinds fails as well.
        EXPECT_EQ(seenW[u.h]++, 0);
        for (int j = 0; j < u.ports; ++j) {
          EXPECT_EQ(seenW[u.term + j]++, 0);
          EXPECT_GE(u.port[j].flag, L.loopFlagScratch());
          // Only flags a port owns must be unique; for the other ports the lower bound above is
          // the whole check.
          if (u.port[j].ownFlag) {
            EXPECT_EQ(seenFlag[u.port[j].flag]++, 0);
          }
        }
      }
  }
}

// The sink is cleared before each test, so errorMessage() sees only what that test raised.
class CircuitVolumeTerms : public ::testing::Test {
 protected:
  void SetUp() override { qtest::clearSink(); }
  const Layout L{10};
};

// Steps one split volume through zero, forward and reversed flow, with a different enthalpy for
// each neighbour so that a term built from the wrong side cannot match.
TEST_F(CircuitVolumeTerms, FlowDirections) {
  Arrays a(L);
  korvel::DynamicsArrays v = a.view();
  const int k = 5;
  const CircuitVolumeUnit s = korvel::circuitVolumeUnit(L, k, CircuitVolume::Split, 7);
  const CircuitVolumeUnit valve = korvel::circuitVolumeUnit(L, k, CircuitVolume::Valve, 8);
  a.W[s.m] = 2.0;
  a.X[s.x] = 2.0 * 150000.0;
  a.W[L.circuitVolumeEnthalpyW(k, 0)] = 160000.0;   // valve
  a.W[L.circuitVolumeEnthalpyW(k, 3)] = 170000.0;   // split_b
  a.W[L.circuitVolumeEnthalpyW(k, 4)] = 180000.0;   // pip1
  // No radiator unit runs here, so the flag that the split's first port reads is set by hand.
  a.scratch[L.circuitRadiatorForwardFlag(k)] = 1.0;
  // zero flows: both flags of each flow 1, every term 0
  korvel::circuitVolumeEnthalpy(s, v);
  // The state is energy, and the enthalpy is state over mass: 300000 / 2 = 150000.
  EXPECT_EQ(a.W[s.h], 150000.0);
  korvel::circuitVolumeTerms(s, v, a.scratch.data());
  korvel::circuitVolumeTerms(valve, v, a.scratch.data());
  EXPECT_EQ(a.scratch[L.circuitFlowFlag(k, 2, true)], 1.0);
  EXPECT_EQ(a.scratch[L.circuitFlowFlag(k, 2, false)], 1.0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(a.W[s.term + j], 0.0);
  EXPECT_EQ(a.F[s.x], 0.0);
  // forward: the radiator brings pip1's water, split_b's enters, split
  // sends its own to the valve
  a.W[L.circuitLoopFlowW(k, 0)] = 0.1;
  a.W[L.circuitLoopFlowW(k, 3)] = 0.02;
  a.W[L.circuitLoopFlowW(k, 2)] = 0.05;
  korvel::circuitVolumeTerms(s, v, a.scratch.data());
  // Water that enters carries the neighbour's enthalpy and counts positive, water that leaves
  // carries the volume's own and counts negative: 18000, 3400 and -7500.
  EXPECT_EQ(a.W[s.term], 0.1 * 180000.0);
  EXPECT_EQ(a.W[s.term + 1], 0.02 * 170000.0);
  EXPECT_EQ(a.W[s.term + 2], -0.05 * 150000.0);
  // The sum is 13900. It is written in the order of the ports because the comparison is exact and
  // rounding depends on the order of addition.
  EXPECT_EQ(a.F[s.x], 0.1 * 180000.0 + 0.02 * 170000.0 + -0.05 * 150000.0);
  EXPECT_EQ(a.scratch[L.circuitFlowFlag(k, 2, false)], 0.0);
  // reversed: each flag switches, each volume takes the other's enthalpy
  a.W[L.circuitLoopFlowW(k, 3)] = -0.02;
  a.W[L.circuitLoopFlowW(k, 2)] = -0.05;
  korvel::circuitVolumeTerms(s, v, a.scratch.data());
  korvel::circuitVolumeTerms(valve, v, a.scratch.data());
  EXPECT_EQ(a.W[s.term + 1], -0.02 * 150000.0);
  EXPECT_EQ(a.W[s.term + 2], 0.05 * 160000.0);
  EXPECT_EQ(a.scratch[L.circuitFlowFlag(k, 2, false)], 1.0);
  EXPECT_EQ(a.scratch[L.circuitFlowFlag(k, 2, true)], 0.0);
  // The valve loses the 8000 that the split gained two checks above. Both ends must pick the same
  // enthalpy for a shared flow, or the loop would create or lose energy.
  EXPECT_EQ(a.W[valve.term + 2], -0.05 * 160000.0);
}

TEST_F(CircuitVolumeTerms, PipeWithEqualEnthalpiesAndLoopEnds) {
  Arrays a(L);
  korvel::DynamicsArrays v = a.view();
  const CircuitVolumeUnit p = korvel::circuitVolumeUnit(L, 3, CircuitVolume::Pip1, 9);
  a.W[p.m] = 1.5;
  a.X[p.x] = 1.5 * 90000.0;
  // Both neighbours hold the pipe's own enthalpy, 135000 / 1.5 = 90000, so the same flow brings in
  // and takes out 6300 and the derivative is exactly zero.
  a.W[L.circuitRadiatorEnthalpyW(3, 2)] = 90000.0;
  a.W[L.circuitVolumeEnthalpyW(3, 1)] = 90000.0;
  a.W[L.circuitLoopFlowW(3, 0)] = 0.07;
  a.scratch[L.circuitRadiatorForwardFlag(3)] = 1.0;
  a.scratch[L.circuitRadiatorReverseFlag(3)] = 0.0;
  korvel::circuitVolumeEnthalpy(p, v);
  korvel::circuitVolumeTerms(p, v, a.scratch.data());
  EXPECT_EQ(a.F[p.x], 0.0);
  // circuit 1's split_b takes the supply end, circuit N's split the return end
  const CircuitVolumeUnit b1 = korvel::circuitVolumeUnit(L, 1, CircuitVolume::SplitB, 10);
  // The enthalpy is written directly, without circuitVolumeEnthalpy; 1.0 is far from the 99000 of
  // the supply end, so a mix-up would be obvious.
  a.W[b1.h] = 1.0;
  a.X[L.plantX() + 5] = 99000.0;
  a.W[L.circuitLoopFlowW(1, 4)] = 0.3;  // into the supply end: split_b's own water leaves
  a.W[L.circuitLoopFlowW(1, 5)] = 0.0;
  a.W[L.circuitLoopFlowW(1, 3)] = 0.0;
  korvel::circuitVolumeTerms(b1, v, a.scratch.data());
  EXPECT_EQ(a.W[b1.term], -0.3 * 1.0);
  a.W[L.circuitLoopFlowW(1, 4)] = -0.3;
  korvel::circuitVolumeTerms(b1, v, a.scratch.data());
  // Flow 4 counts positive towards the supply end. Reversed, it brings that end's water in: 0.3 *
  // 99000 = 29700. The end's state is used as an enthalpy, with no division by a mass.
  EXPECT_EQ(a.W[b1.term], 0.3 * 99000.0);
  const CircuitVolumeUnit s10 = korvel::circuitVolumeUnit(L, 10, CircuitVolume::Split, 11);
  a.X[L.plantX() + 6] = 77000.0;
  a.W[L.circuitLoopFlowW(10, 3)] = 0.25;
  korvel::circuitVolumeTerms(s10, v, a.scratch.data());
  EXPECT_EQ(a.W[s10.term + 1], 0.25 * 77000.0);
}

TEST_F(CircuitVolumeTerms, ZeroMassIsAlwaysSingular) {
  Arrays a(L);
  korvel::DynamicsArrays v = a.view();
  const CircuitVolumeUnit u = korvel::circuitVolumeUnit(L, 7, CircuitVolume::Split, 12);
  // Slot 12 is the one given to the unit as its last argument. The remembered value there must
  // reach the enthalpy although the division fails.
  a.last[12] = 81234.0;
  // The mass is still 0 from the fixture, so this asks for 5 / 0, which has no solution.
  a.X[u.x] = 5.0;
  EXPECT_TRUE(qtest::raises([&] { korvel::circuitVolumeEnthalpy(u, v); }));
  EXPECT_EQ(a.W[u.h], 81234.0);
  EXPECT_NE(errorMessage().find("Radiators[7].split.port_1.h_outflow"), std::string::npos) << errorMessage();
  EXPECT_NE(errorMessage().find(" -Radiators[7].split.vol.dynBal.m"), std::string::npos) << errorMessage();
}

// The start point: air 281.15 K, set point 293.15 K, k = 0.5, Ni = 0.9,
// Ti = 18000 s, the output at its limit 1 while the unlimited sum is 6.
TEST(RoomController, StartPointAndDerivativePart) {
  qtest::clearSink();
  for (int N : {10, 3, 1}) {
    SCOPED_TRACE(N);
    const Layout L(N);
    Arrays a(L);
    korvel::DynamicsArrays v = a.view();
    for (int k = 1; k <= N; ++k) {
      const korvel::RoomControllerUnit u = korvel::roomControllerUnit(L, k);
      const int p = u.p;
      a.W[p] = 1.0;
      a.W[p + 1] = -1.0;
      // The factor 1/(k Ni) = 2.2222 turns the limiter's difference of -5 into -11.111. Added to
      // the control error of 12 this leaves 0.8889, and over 18000 s a rate of 4.938e-5.
      a.W[p + 5] = 1.0 / (0.5 * 0.9);
      a.W[p + 12] = 1.0 / 18000.0;
      a.W[p + 20] = 0.0;
      a.W[p + 23] = 1.0;  // no derivative part: no division
      a.DP[u.setPointDp] = 293.15;
      a.DP[u.antiWindupDp] = 1.0;
      a.W[u.zoneT] = 281.15;
      // Output and unlimited sum are set by hand, since only the derivative unit runs; their
      // difference 1 - 6 is the -5 expected below.
      a.W[u.y] = 1.0;
      a.W[u.y + 9] = 6.0;
      a.X[u.x + 1] = 3.0;
      korvel::roomControllerDerivatives(u, v);
      EXPECT_EQ(a.W[u.y + 8], -5.0);
      EXPECT_NEAR(a.F[u.x], (12.0 - 5.0 / 0.45) / 18000.0, 1e-15);
      EXPECT_NEAR(a.F[u.x], 4.9383e-5, 1e-9);
      // The derivative time at p + 20 is 0 here, so a zero rate without an error shows that the
      // flag at p + 23 keeps the division from being made.
      EXPECT_EQ(a.F[u.x + 1], 0.0);
    }
    if (N == 10) {
      const korvel::RoomControllerUnit top = korvel::roomControllerUnit(L, 10);
      EXPECT_EQ(top.x, 412);
      EXPECT_EQ(top.p, 27691);
      EXPECT_EQ(top.antiWindupDp, 2749);
      EXPECT_EQ(top.zoneT, 32019);
      EXPECT_EQ(top.y, 35131);
      EXPECT_EQ(korvel::roomControllerUnit(L, 1).p, 17314);
      EXPECT_EQ(korvel::roomControllerUnit(L, 1).antiWindupDp, 1804);
      EXPECT_EQ(korvel::roomControllerUnit(L, 1).zoneT, 30794);
    }
    // with a derivative part: (D.u - D.x)/T, a zero T unwinds
    const korvel::RoomControllerUnit u = korvel::roomControllerUnit(L, N);
    EXPECT_STREQ(u.texts[1], N == 10 ? "Radiators[10].TinteriorPID.D.T" : N == 3 ? "Radiators[3].TinteriorPID.D.T"
                                                                            : "Radiators[1].TinteriorPID.D.T");
    // Circuit N was the last one set up in the loop, so its D.x is still 3 and its other values
    // still stand; only the derivative part changes.
    a.W[u.p + 23] = 0.0;
    a.W[u.p + 20] = 2.0;
    a.W[u.y + 10] = 7.0;
    korvel::roomControllerDerivatives(u, v);
    // (7 - 3) / 2 = 2 is the rate once the flag is cleared.
    EXPECT_EQ(a.F[u.x + 1], (7.0 - 3.0) / 2.0);
    // The numerator is still 4, so a zero divisor has no solution and the unit must raise.
    a.W[u.p + 20] = 0.0;
    EXPECT_TRUE(qtest::raises([&] { korvel::roomControllerDerivatives(u, v); }));
  }
}

}  // namespace
