// One instance of a building model driven through dsblock_did: the string
// variables the start section writes, and the sections that run the
// controller-limit checks and the exterior pairs during a homotopy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "layout.h"
#include "model_instance.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/sequence.h"

namespace {

using korvel::Layout;

const Layout L(QTEST_FLOORS);

// -995 .. -990 report a converged event.
bool succeeded(int ierr) { return ierr == 0 || (ierr >= -995 && ierr <= -990); }
// A pass of a homotopy step below lambda 1 ends at the homotopy protocol.
bool stepDone(int ierr) { return ierr == 0 || ierr == QiErrHomotopyStep; }

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
  std::string slot(int k) { return std::string(qinStringSlots(did) + QIN_STRING_SLOT_LEN * k); }

  // One pass of the sequence proper with the given section state.
  int pass(int homotopy, double lambda) {
    StackData sd;
    QINGetFunctionData(&sd);
    int demand = DemandInitial, ierr = 0;
    korvel::Block b{&demand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr,
                    F.data(), Y.data(), W.data(), QZ.data(), duser, iuser, cuser.data(), did, &sd, &ierr, &L};
    did->homotopyActive = homotopy;
    did->homotopyLambda = lambda;
    did->parametersChangedFlag = 1;
    did->initialFlag = 1;
    did->blockEnableFlag = 1;
    did->instanceQiErr = 0;  // as the entry clears it
    QinCatchPoint cp;
    if (QIN_CATCH_ENTER(&cp) == 0) {
      korvel::sequenceProper(b);
      qinCatchLeave(&cp);
    } else {
      qinCatchLeave(&cp);
      QINJPopAllMarks(&sd);
      ierr = 1;
    }
    did->homotopyActive = 0;
    did->homotopyLambda = 1.0;
    return ierr;
  }
};

TEST(EnvelopeInstance, StringVariablesAfterTheInitialCall) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  EXPECT_EQ(m.did->changedAtEventFlag, 1);  // filled from empty slots
  EXPECT_EQ(m.slot(0), "Floor Tiles");
  EXPECT_EQ(m.slot(17), "Wood");
  EXPECT_EQ(m.slot(L.materialSlot(L.constructionNumberOfRoof(), 0, 1)), "Gypsum and cellulose board");
  EXPECT_EQ(m.slot(L.materialSlot(L.constructionNumberOfRoof(), 2, 4)), "Mortar");
  EXPECT_EQ(m.slot(L.typeTextSlot(korvel::ConstructionKind::Door)), "Wood");
  EXPECT_EQ(m.slot(L.constructionTextSlot(L.constructionNumberOfWindow(L.N))), "");
  EXPECT_EQ(m.slot(L.nStringVars() - 6), "tabInfo");
  EXPECT_EQ(m.slot(L.nStringVars() - 5), "tabData");
  EXPECT_EQ(m.slot(L.nStringVars() - 4), "tabInfo");
  EXPECT_EQ(m.slot(L.nStringVars() - 2), "tabData");
  if (L.N > 1) {
    EXPECT_EQ(m.slot(79), "Floor Tiles");
    EXPECT_EQ(m.slot(L.typeTextSlot(korvel::ConstructionKind::Slab) + 4), "Gypsum and cellulose board");
  }
  // the texts do not change at a second initial call (the flag itself is
  // raised again there by the monitored next-event times of the weather)
  std::vector<std::string> before;
  for (int k = 0; k < L.nStringVars(); ++k) before.push_back(m.slot(k));
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  for (int k = 0; k < L.nStringVars(); ++k) EXPECT_EQ(m.slot(k), before[k]) << k;
  EXPECT_EQ(m.slot(0), "Floor Tiles");
}

// Evaluations after the initial call leave the parameter results alone until
// a parameter changes.
TEST(EnvelopeInstance, ParameterUnitsRunOnlyAfterAChange) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const int pair = L.exteriorPairW(L.nExteriorSurfaces());
  const int u = L.constructionW(2) + korvel::Layout::constructionShape(korvel::ConstructionKind::Wall).u;
  const int air = L.zoneAirAnchorW(1);
  for (int i : {pair, u, air}) m.W[i] = -1.0;
  for (int demand : {DemandOutputs, DemandDerivatives, DemandAuxiliaries, DemandEvent}) {
    m.time += 1.0;
    ASSERT_TRUE(succeeded(m.call(demand))) << qtest::sinkText();
    for (int i : {pair, u, air}) EXPECT_EQ(m.W[i], -1.0) << "demand " << demand << ", W[" << i << "]";
  }
  m.DP[L.thicknessDp()] = 0.026;
  m.iuser[QIN_I_PARAMETER_CHANGES] += 1;
  ASSERT_TRUE(succeeded(m.call(DemandEvent))) << qtest::sinkText();
  EXPECT_EQ(m.W[pair], 2.0);
  EXPECT_EQ(m.W[u], 0.24420893437500713);
  EXPECT_EQ(m.W[air], 0.0003333333333333333 * (300.0 / L.N));
}

// During a homotopy step the parameter section, with its limit checks and
// exterior pairs, runs only at the first step (lambda 0).
TEST(EnvelopeInstance, LimitChecksAndPairsDuringAHomotopy) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const int d = L.roomControllerYMaxDp(1);
  m.DP[d] = 0.0;
  m.DP[d + 1] = 1.0;
  const int pair = L.exteriorPairW(1);
  m.W[pair] = -1.0;
  qtest::clearSink();
  EXPECT_TRUE(stepDone(m.pass(1, 0.5))) << qtest::sinkText();
  EXPECT_FALSE(qtest::sinkHas("LimPID"));
  EXPECT_EQ(m.W[pair], -1.0);
  EXPECT_EQ(m.pass(1, 0.0), 1);
  EXPECT_TRUE(qtest::sinkHas("Failed condition: Radiators[1].TinteriorPID.yMax >= Radiators[1].TinteriorPID.yMin"));
  m.DP[d] = 1.0;
  qtest::clearSink();
  EXPECT_TRUE(stepDone(m.pass(1, 0.0))) << qtest::sinkText();
  EXPECT_EQ(m.W[pair], 2.0);
}

// The weather-time start guesses belong to the first homotopy step; the
// layer units run at every step.
TEST(EnvelopeInstance, HomotopyStepsOfTheInitialValues) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  double* guesses = qinRealArea(m.did, QIN_AREA_START_GUESS);
  const int record = L.layerRecordW(L.constructionNumberOfRoof(), 4);
  for (double lambda : {0.0, 0.5}) {
    m.W[L.weatherEventTimeW(0)] = 11.0;
    m.W[L.weatherEventTimeW(1)] = 12.0;
    guesses[L.weatherTimeGuess(0)] = -1.0;
    guesses[L.weatherTimeGuess(1)] = -1.0;
    m.W[record + 5] = -1.0;
    EXPECT_TRUE(stepDone(m.pass(1, lambda))) << qtest::sinkText();
    EXPECT_EQ(guesses[L.weatherTimeGuess(0)], lambda == 0.0 ? 11.0 : -1.0) << lambda;
    EXPECT_EQ(guesses[L.weatherTimeGuess(1)], lambda == 0.0 ? 12.0 : -1.0) << lambda;
    EXPECT_EQ(m.W[record + 5], m.W[record]) << lambda;
  }
}

}  // namespace
