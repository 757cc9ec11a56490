// The step table with recording hooks: which steps run in which situation,
// with the guards' side effects; the start guesses, Boolean start values and
// negated copies of the end of the sequence.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>

#include "sequence_instance.h"

namespace {

using stest::gRecordCount;
using stest::gRecords;
using stest::Instance;

std::vector<int> stepsRun() {
  std::vector<int> steps;
  for (int i = 0; i < gRecordCount; ++i)
    if (steps.empty() || steps.back() != gRecords[i].step) steps.push_back(gRecords[i].step);
  return steps;
}

int count(const char* hook) {
  int n = 0;
  for (int i = 0; i < gRecordCount; ++i) n += strcmp(gRecords[i].hook, hook) == 0;
  return n;
}

const stest::Record* find(const char* hook, int index = -1) {
  for (int i = 0; i < gRecordCount; ++i)
    if (strcmp(gRecords[i].hook, hook) == 0 && (index < 0 || gRecords[i].index == index)) return &gRecords[i];
  return nullptr;
}

using Steps = std::vector<int>;
const Steps kLevels = {30, 31, 32, 33};

Steps join(std::initializer_list<Steps> parts) {
  Steps out;
  for (const Steps& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One situation of a pass and what it must run.
struct Case {
  const char* name;
  int idemand, validLevel, initialFlag, eventFlag, parametersChanged, oneIteration, homotopyActive;
  double lambda;
  int word10;
  Steps steps;            // steps with a recorded unit, in order
  int validLevelAfter;
  int needIteration;
};

const Steps kInitialPass = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 21,
                            23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 35};

const Case kCases[] = {
    {"initial pass", 0, 0, 1, 1, 1, 0, 0, 1.0, 0, kInitialPass, 0, 1},
    {"initial pass, mode 2", 0, 0, 1, 1, 1, 2, 0, 1.0, 0, kInitialPass, 0, 1},
    {"event iteration", 5, 3, 0, 1, 0, 0, 0, 1.0, 0, join({{18}, kLevels, {35}}), 3, 0},
    {"parameter change", 2, 0, 0, 1, 1, 0, 0, 1.0, 0, join({{4, 5, 6, 7, 9, 11, 12, 18}, kLevels, {35}}), 3, 0},
    {"OneIteration 4 at the initial call", 0, 0, 1, 1, 0, 4, 0, 1.0, 0,
     join({{18, 21, 23, 24, 26, 28, 29}, kLevels, {35}}), 3, 1},
    {"homotopy step", 0, 0, 1, 1, 1, 0, 1, 0.5, 0, join({{2, 12, 18, 21, 23, 24, 26, 28, 29}, kLevels, {35}}), 0, 1},
    {"first homotopy step", 0, 0, 1, 1, 1, 0, 1, 0.0, 0,
     {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19, 21, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 35}, 0, 1},
    {"word 10 at the initial call", 0, 0, 1, 1, 1, 0, 0, 1.0, 1,
     join({{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17, 18, 19, 25, 28}, kLevels, {35}}), 0, 1},
    {"derivatives already valid", 2, 2, 0, 0, 0, 0, 0, 1.0, 0, {18, 35}, 2, 0},
    {"outputs requested", 1, 0, 0, 0, 0, 0, 0, 1.0, 0, {18, 30, 35}, 1, 0},
    {"crossings", 4, 3, 0, 0, 0, 0, 0, 1.0, 0, join({{18}, kLevels, {35}}), 3, 0},
    {"levels suppressed", 5, 0, 0, 1, 0, -1, 0, 1.0, 0, {18, 35}, 0, 0},
    {"terminal call", 7, 3, 0, 1, 0, 0, 0, 1.0, 0, join({{18}, kLevels, {35}}), 3, 0},
};

TEST(StepTable, SectionsOfEverySituation) {
  for (const Case& c : kCases) {
    Instance in;
    in.idemand = c.idemand;
    in.validLevel = c.validLevel;
    in.did->initialFlag = c.initialFlag;
    in.did->eventFlag = c.eventFlag;
    in.did->parametersChangedFlag = c.parametersChanged;
    in.did->OneIteration = c.oneIteration;
    in.did->homotopyActive = c.homotopyActive;
    in.did->homotopyLambda = c.lambda;
    in.iuser[QIN_I_POST_INIT_EVENT] = c.word10;
    in.Y[1] = 4.0;
    EXPECT_EQ(in.pass(), 0) << c.name;
    EXPECT_EQ(stepsRun(), c.steps) << c.name;
    EXPECT_EQ(in.validLevel, c.validLevelAfter) << c.name;
    EXPECT_EQ(in.did->needIterationFlag, c.needIteration) << c.name;
    EXPECT_EQ(in.Y[1], c.eventFlag ? 5.0 : 4.0) << c.name;
    EXPECT_EQ(in.did->blockEnableFlag, 1) << c.name;
    EXPECT_EQ(in.did->initialFlag, c.initialFlag) << c.name;
  }
}

TEST(StepTable, GuardsRaiseIterationAndLowerTheLevelsInOrder) {
  Instance in;
  in.pass();
  // Every start-section unit of the initial pass sees validLevel 0 and the
  // iteration request; the levels raise validLevel one after the other.
  EXPECT_EQ(find("parametersConstructionNames")->validLevel, 0);
  EXPECT_EQ(find("parametersConstructionNames")->needIteration, 1);
  EXPECT_EQ(find("dynamicsBuildingOutputs")->validLevel, 1);
  EXPECT_EQ(find("dynamicsZone")->validLevel, 2);
  EXPECT_EQ(find("acceptedComfort")->validLevel, 3);
  // The end-of-initialization bookkeeping runs with initialFlag 0.
  ASSERT_NE(find("initializeDataNew2"), nullptr);
  EXPECT_EQ(find("initializeDataNew2")->validLevel, 0);
  EXPECT_EQ(in.did->initialFlag, 1);
  // Both savings at the start of a pass without homotopy, bookkeeping types 0 and 1.
  EXPECT_EQ(count("UpdateInitVars"), 2);
  EXPECT_EQ(count("initializeDataNew"), 2);

  // OneIteration 4 makes the start guard false but still asks for a pass.
  Instance late;
  late.did->OneIteration = 4;
  late.did->parametersChangedFlag = 0;
  late.pass();
  EXPECT_EQ(late.did->needIterationFlag, 1);
  EXPECT_EQ(count("UpdateInitVars"), 0);
}

// The units of the start, lambda-zero start and initial-value sections.
const char* const kStartUnits[] = {
    "parametersConstructionNames", "parametersWeatherNames",     "UpdateInitVars",
    "parametersWeatherSiteTable",  "parametersWeatherDataTable", "initialZoneCopies",
    "initialCircuitCopies",        "initialPlantCopies",         "initialPlantStartGuesses",
    "initialZoneStates",           "initialConstructionStates",  "initialCircuitStates",
    "initialPlantStates",          "initialWeatherEventTimes",   "initialPlantMixingGuesses"};

// The initial evaluation (OneIteration 2) builds the weather tables once, and
// once more at the first step of a global homotopy; the exit evaluation
// (OneIteration 4) repeats the initialization systems, with their homotopy,
// but none of the units above.
TEST(StepTable, ExitEvaluationRunsNoStartOrInitialValueUnit) {
  const korvel::Layout& L = stest::layout();
  for (bool homotopy : {false, true}) {
    SCOPED_TRACE(homotopy);
    Instance in;
    if (homotopy) stest::gAction = {"initializationCircuit", 1, QiErrHomotopyStart, false};
    in.did->OneIteration = 2;
    ASSERT_EQ(in.call(DemandInitial), 0);
    const int runs = homotopy ? 2 : 1;
    EXPECT_EQ(count("parametersWeatherSiteTable"), runs);
    EXPECT_EQ(count("parametersWeatherDataTable"), runs);
    EXPECT_EQ(count("initialZoneStates"), runs * L.N);
    // what the homotopy protocol leaves at its end
    in.did->homotopyActive = 0;
    in.did->homotopyLambda = 1.0;
    in.did->OneIteration = 4;
    ASSERT_EQ(in.call(DemandInitial), 0);
    for (const char* unit : kStartUnits) EXPECT_EQ(count(unit), 0) << unit;
    EXPECT_EQ(count("initializationCircuit"), runs * L.N);
    EXPECT_EQ(count("initializeDataNew2"), 1);  // a pass that starts the homotopy ends before it
    EXPECT_EQ(in.did->homotopyActive, homotopy ? 1 : 0);
  }
}

TEST(StepTable, ErrorWordsStopTheUsefulWork) {
  const korvel::Layout& L = stest::layout();
  {
    // -997 from a zone initialization system: the rest only copies the code.
    Instance in;
    stest::gAction = {"initializationZone", 1, QiErrHomotopyStart, false};
    EXPECT_EQ(in.pass(), QiErrHomotopyStart);
    EXPECT_EQ(stepsRun().back(), 21);
    EXPECT_EQ(count("initializationZone"), 1);
    EXPECT_EQ(count("initializationCircuitLastSplitter"), 0);
    EXPECT_EQ(count("initializeDataNew2"), 0);
    EXPECT_EQ(count("initializeDataNew"), 1);  // type 0 only: no end of the pass
  }
  {
    // -999 lets every later block run.
    Instance in;
    stest::gAction = {"parametersControllerLimits", 1, QiErrTerminate, false};
    EXPECT_EQ(in.pass(), QiErrTerminate);
    EXPECT_EQ(stepsRun(), kInitialPass);
    EXPECT_EQ(find("acceptedComfort")->ierr, QiErrTerminate);
  }
  {
    // -999 when the extended initialization begins: it ends after its first
    // surface system, the closing stretch runs.
    Instance in;
    stest::gAction = {"initializationWalkStart", 0, QiErrTerminate, false};
    EXPECT_EQ(in.pass(), QiErrTerminate);
    EXPECT_EQ(count("initializationOuterWall"), 1);
    EXPECT_EQ(count("initializationConstructionLayers"), 1);  // the bottom before it
    EXPECT_EQ(count("initializationBuildingDerivatives"), 1);
  }
  {
    // A raised error leaves the sequence at the failing unit.
    Instance in;
    stest::gAction = {"dynamicsZone", L.N, 0, true};
    QinCatchPoint cp;
    bool raised = false;
    if (QIN_CATCH_ENTER(&cp) == 0) {
      in.pass();
      qinCatchLeave(&cp);
    } else {
      qinCatchLeave(&cp);
      raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(in.did->instanceQiErr, 1);
    EXPECT_EQ(count("dynamicsPlantMixing"), 0);
  }
  {
    // A void pass runs nothing but still counts the event pass.
    Instance in;
    in.did->restartRequest = 1;
    in.Y[1] = 0.0;
    EXPECT_EQ(in.pass(), 0);
    EXPECT_EQ(gRecordCount, 0);
    EXPECT_EQ(in.Y[1], 1.0);
  }
  {
    // An error word from an earlier block of the caller: nothing runs.
    Instance in;
    in.ierr = 3;
    in.did->instanceQiErr = 0;
    in.pass();
    EXPECT_EQ(gRecordCount, 0);
  }
}

TEST(StepTable, DerivativeLevelFrame) {
  const korvel::Layout& L = stest::layout();
  {
    // A circuit system that fails for good: the later units skip, the
    // level stays as the head set it.
    Instance in;
    stest::gAction = {"dynamicsCircuit", L.N, 1, false};
    EXPECT_EQ(in.pass(), 1);
    EXPECT_EQ(count("dynamicsCircuit"), 1);
    EXPECT_EQ(count("dynamicsZone"), 0);
    EXPECT_EQ(count("dynamicsBuildingSignAliases"), 0);
  }
  {
    // -999 from the top circuit: every later unit runs.
    Instance in;
    stest::gAction = {"dynamicsCircuit", L.N, QiErrTerminate, false};
    EXPECT_EQ(in.pass(), QiErrTerminate);
    EXPECT_EQ(count("dynamicsCircuit"), L.N);
    EXPECT_EQ(count("dynamicsZone"), L.N);
    EXPECT_EQ(count("dynamicsOuterWall"), L.nExteriorSurfaces());
    EXPECT_EQ(count("dynamicsBuildingSignAliases"), 1);
  }
}

TEST(StepTable, UnitsInTheirOrders) {
  const korvel::Layout& L = stest::layout();
  Instance in;
  in.pass();
  std::vector<int> circuits, derivative, walls, constructionsWithWindows, layers;
  for (int i = 0; i < gRecordCount; ++i) {
    const stest::Record& r = gRecords[i];
    const std::string h = r.hook;
    if (h == "dynamicsCircuit") circuits.push_back(r.index);
    if (h == "dynamicsZone") derivative.push_back(-r.index);
    if (h == "dynamicsOuterWall") derivative.push_back(r.index);
    if (h == "initializationOuterWall") walls.push_back(r.index);
    if (h == "geometryConstruction") constructionsWithWindows.push_back(r.index);
    if (h == "initialLayerDiscretisation") layers.push_back(r.index);
  }
  std::vector<int> down;
  for (int k = L.N; k >= 1; --k) down.push_back(k);
  EXPECT_EQ(circuits, down);
  const korvel::Orders& o = korvel::orders(L);
  std::vector<int> wantDerivative, wantWalls(o.exterior.surface, o.exterior.surface + o.exterior.n);
  for (int p = 0; p < o.derivative.n; ++p)
    wantDerivative.push_back(o.derivative.entry[p].zone ? -o.derivative.entry[p].index : o.derivative.entry[p].index);
  EXPECT_EQ(derivative, wantDerivative);
  EXPECT_EQ(walls, wantWalls);
  EXPECT_EQ((int)constructionsWithWindows.size(), L.nConstructions());
  EXPECT_TRUE(std::is_sorted(constructionsWithWindows.begin(), constructionsWithWindows.end()));
  EXPECT_EQ((int)layers.size(), L.nLayers());
  // The nine steps of the initialization systems keep the Part's order of
  // units inside step 21.
  const char* order21[] = {"initialControllerReset", "initialLayerDiscretisation", "initialCircuitRadiatorSystem",
                           "initialPlantPumpSpline", "initialWeatherTimes", "initialCircuitValveConstants",
                           "initialPlantFlowChecks", "initialZoneStartStates", "initializationCircuit",
                           "initializationZone", "initializationCircuitLastSplitter"};
  int last = -1;
  for (const char* h : order21) {
    int first = -1;
    for (int i = 0; i < gRecordCount && first < 0; ++i)
      if (strcmp(gRecords[i].hook, h) == 0) first = i;
    EXPECT_GT(first, last) << h;
    last = first;
  }
  EXPECT_EQ(find("initializationCircuitLastSplitter")->index, 1);
  EXPECT_EQ(count("parametersControllerLimits"), L.N + 1);
}

// ---- start guesses and Boolean start values --------------------------------------

TEST(StartGuesses, EnthalpiesAtTheirPositionsOnly) {
  const korvel::Layout& L = stest::layout();
  int positions[16 * 10 + 8];
  const int n = korvel::enthalpyGuessPositions(L, positions);
  ASSERT_EQ(n, 16 * L.N + 8);
  if (L.N == 10) {
    EXPECT_EQ(positions[0], 41);
    EXPECT_EQ(positions[16], 59);
    EXPECT_EQ(positions[159], 218);
    EXPECT_EQ(std::vector<int>(positions + 160, positions + 168),
              (std::vector<int>{222, 224, 225, 227, 228, 232, 233, 234}));
  }
  if (L.N == 1)
    EXPECT_EQ(std::vector<int>(positions, positions + 24),
              (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 26, 27, 29, 30, 34,
                                35, 36}));
  const std::set<int> want(positions, positions + n);
  for (int mode : {0, 4}) {
    Instance in;
    in.did->OneIteration = mode;
    const int total = qinAreaCount(in.did, QIN_AREA_START_GUESS);
    for (int i = 0; i < total; ++i) in.startGuess()[i] = -1.0;
    in.pass();
    for (int i = 0; i < total; ++i) {
      const double expect = mode == 0 && want.count(i) ? 83680.0 : -1.0;
      if (mode == 0 && i >= L.comfortStartGuess(1) && i < L.comfortStartGuess(1) + L.N) continue;
      ASSERT_EQ(in.startGuess()[i], expect) << "mode " << mode << " position " << i;
    }
  }
}

TEST(StartGuesses, BooleanStartsCompareHcfWithHcn) {
  const korvel::Layout& L = stest::layout();
  if (L.N == 10) {
    EXPECT_EQ(L.comfortHcfW(1), 30806);
    EXPECT_EQ(L.comfortHcfW(2), 30943);
    EXPECT_EQ(L.comfortHcfW(10), 32031);
    EXPECT_EQ(L.comfortStartGuess(1), 531);
    EXPECT_EQ(L.comfortStartGuess(10), 540);
  }
  if (L.N == 1) {
    EXPECT_EQ(L.comfortHcfW(1), 4380);
    EXPECT_EQ(L.comfortStartGuess(1), 81);
  }
  struct Pair {
    double hcf, hcn, start;
  };
  const Pair pairs[] = {{2.0, 1.0, 1.0}, {1.0, 1.0, 0.0}, {0.5, 1.0, 0.0}, {NAN, 1.0, 0.0}, {1.0, NAN, 0.0}};
  for (const Pair& p : pairs) {
    Instance in;
    for (int k = 1; k <= L.N; ++k) {
      in.W[L.comfortHcfW(k)] = p.hcf + k;
      in.W[L.comfortHcfW(k) + 1] = p.hcn + k;
    }
    in.pass();
    for (int k = 1; k <= L.N; ++k) EXPECT_EQ(in.startGuess()[L.comfortStartGuess(k)], p.start) << p.hcf << " " << k;
  }
  Instance late;
  late.did->OneIteration = 4;
  late.startGuess()[L.comfortStartGuess(1)] = -1.0;
  late.W[L.comfortHcfW(1)] = 2.0;
  late.pass();
  EXPECT_EQ(late.startGuess()[L.comfortStartGuess(1)], -1.0);
}

// ---- negated copies -----------------------------------------------------------------

TEST(SignCopies, PrintedPairsAndNegativeZero) {
  const korvel::Layout& L = stest::layout();
  struct Copy {
    int w, dp;
  };
  std::vector<Copy> printed;
  if (L.N == 10) printed = {{30438, 359}, {32087, 358}, {32068, 309}, {32069, 310}, {32871, 1753}, {32872, 1754}};
  if (L.N == 1) printed = {{4237, 107}, {4437, 106}, {4418, 57}, {4501, 223}};
  Instance in;
  for (int i = 0; i < L.np(); ++i) in.DP[i] = 1000.0 + i;
  in.W[L.plantSignSourceW()] = 7.5;
  in.pass();
  for (const Copy& c : printed) EXPECT_EQ(in.W[c.w], -(1000.0 + c.dp)) << c.w;
  EXPECT_EQ(in.W[L.plantSignCopyW()], -7.5);
  if (L.N == 10) EXPECT_EQ(L.plantSignCopyW(), 35401);
  if (L.N == 1) EXPECT_EQ(L.plantSignCopyW(), 4862);
  // Every copy: the 12N+4 rules of the index table, none written twice.
  std::set<int> targets;
  int copies = 0;
  for (int w = 0; w < L.nw(); ++w) {
    const double v = in.W[w];
    if (v <= -1000.0 && v > -1000.0 - L.np()) {
      ++copies;
      targets.insert(w);
    }
  }
  EXPECT_EQ(copies, 12 * L.N + 4);
  const int dpBase = 79 + 28 * L.N;
  const int wBase = L.oneFloor() ? 2909 * L.N + 1348 - 20 : 2909 * L.N + 1348;
  for (int f = 1; f <= L.N; ++f)
    for (int j = 0; j <= 4; ++j) {
      const int w = wBase + 3 * (5 * (f - 1) + j);
      const int dp = dpBase + 142 * (f - 1) + (j < 4 ? 25 * j : 98);
      EXPECT_EQ(in.W[w], -(1000.0 + dp)) << f << " " << j;
    }

  // 0.0 gives -0.0; idemand 2 with validLevel 2 leaves the copies.
  Instance zero;
  zero.DP[dpBase] = 0.0;
  zero.pass();
  EXPECT_TRUE(signbit(zero.W[wBase]));
  zero.did->initialFlag = 0;
  zero.did->eventFlag = 0;
  zero.did->parametersChangedFlag = 0;
  zero.idemand = 2;
  zero.validLevel = 2;
  zero.DP[dpBase] = 2.5;
  zero.pass();
  EXPECT_TRUE(signbit(zero.W[wBase]) && zero.W[wBase] == 0.0);
  EXPECT_EQ(count("initializeDataNew"), 2);  // types 0 and 1
  // The auxiliary level due again refreshes the copy.
  zero.idemand = 3;
  zero.pass();
  EXPECT_EQ(zero.W[wBase], -2.5);
}

TEST(EndOfPass, BookkeepingFlagAndRelease) {
  Instance in;
  in.did->initialFlag = 0;
  in.did->eventFlag = 0;
  in.did->parametersChangedFlag = 0;
  struct Flag {
    int optional, word4, idemand, flag;
  };
  const Flag flags[] = {{1, 1, 4, 1}, {0, 1, 4, 0}, {1, 0, 4, 0}, {1, 1, 3, 0}};
  for (const Flag& f : flags) {
    in.did->EventOptional = f.optional;
    in.iuser[QIN_I_HAS_STATES] = f.word4;
    in.idemand = f.idemand;
    in.validLevel = 3;
    // A temporary left on the stacks is released by the end of the pass.
    StringAllocate(100);
    const char* mark = *in.sd.mstringmark;
    in.pass();
    const stest::Record* end = nullptr;
    for (int i = 0; i < gRecordCount; ++i)
      if (gRecords[i].step == 35) end = &gRecords[i];
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->index, f.flag);
    EXPECT_NE(*in.sd.mstringmark, mark);
  }
}

}  // namespace

namespace {

// The negated copies of every build against the index table, f a floor and
// j a wall (0 .. 3); one floor lies 20 entries lower in W.
TEST(SignCopies, IndexTableOfEveryBuild) {
  if (QTEST_FLOORS != 10) GTEST_SKIP() << "run once, in the ten-floor executable";
  for (int n : {10, 9, 8, 7, 6, 5, 4, 3, 1}) {
    const korvel::Layout L(n);
    std::vector<double> W(L.nw(), NAN), DP(L.np());
    for (int i = 0; i < L.np(); ++i) DP[i] = 1000.0 + i;
    W[L.plantSignSourceW()] = 3.0;
    korvel::Block b{};
    b.W = W.data();
    b.DP = DP.data();
    b.layout = &L;
    korvel::signCopies(b);
    const int low = L.oneFloor() ? 20 : 0;
    std::vector<std::pair<int, int>> want;
    for (int f = 1; f <= n; ++f) {
      for (int j = 0; j < 4; ++j) {
        want.push_back({2909 * n + 1348 - low + 3 * (5 * (f - 1) + j), 79 + 28 * n + 142 * (f - 1) + 25 * j});
        want.push_back({3070 * n + 1387 - low + 80 * (f - 1) + 15 * j, 78 + 28 * n + 142 * (f - 1) + 25 * j});
      }
      want.push_back({2909 * n + 1348 - low + 3 * (5 * (f - 1) + 4), 79 + 28 * n + 142 * (f - 1) + 98});
      want.push_back({3070 * n + 1387 - low + 80 * (f - 1) + 62, 78 + 28 * n + 142 * (f - 1) + 98});
    }
    for (int k = 0; k < 2; ++k) {
      want.push_back({3070 * n + 1368 - low + k, 29 + 28 * n + k});
      want.push_back({3070 * n + 1383 - low + k, 56 + 28 * n + k});
      for (int f = 2; f <= n; ++f) want.push_back({3070 * n + 1451 - low + 80 * (f - 2) + k, 195 + 28 * n + 142 * (f - 2) + k});
      want.push_back({3070 * n + 1451 - low + 80 * (n - 1) + k, 195 + 28 * n + 142 * (n - 1) + k});
    }
    ASSERT_EQ((int)want.size(), 12 * n + 4);
    int written = 0;
    for (double w : W) written += !isnan(w);
    EXPECT_EQ(written, 12 * n + 6) << n;  // with the auxiliary copy and its source
    for (const auto& c : want) EXPECT_EQ(W[c.first], -(1000.0 + c.second)) << n << " W[" << c.first << "]";
    EXPECT_EQ(L.plantSignCopyW(), 3391 * n + 1491 - low) << n;
    EXPECT_EQ(L.plantSignSourceW(), 3391 * n + 1482 - low) << n;
  }
}

}  // namespace
