// The surface humidity systems and the comfort units of one building
// instance: the first accepted point, the humidity unit on set inputs, and
// the comfort unit against values computed outside the project.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "../model_instance.h"
#include "accepted/comfort_unit.h"
#include "accepted/humidity.h"
#include "capture_logger.h"
#include "layout.h"
#include "nonlinear/nonlinear_block.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/fields.h"

namespace {

using namespace korvel;

const Layout L(QTEST_FLOORS);

struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
  const double* last() { return qinRealArea(did, QIN_AREA_LAST); }
  double* lastValues() { return qinRealArea(did, QIN_AREA_LAST); }
  int calls(int system) { return nlStatistic(did, nlSystems(L), 0, system); }
};

// All m are 0 at the start: every x is the moisture content of its air.
TEST(HumidityComfortInstance, FirstAcceptedPoint) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  ASSERT_EQ(m.call(DemandDerivatives), 0) << qtest::sinkText();
  ASSERT_EQ(m.call(DemandAuxiliaries), 0) << qtest::sinkText();
  const double* W = m.W.data();
  const double ambient = W[L.outdoorHumidityW()];
  EXPECT_GT(ambient, 0.0);
  EXPECT_LT(ambient, 0.05);
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
    const HumidityUnit& u = exteriorHumidityUnit(L, k);
    EXPECT_EQ(W[u.beta], 1e-9 * W[u.alpha]) << k;
    // without a transfer coefficient (no outer-wall unit wrote one) every x
    // solves the equation; the start value stays
    if (W[u.alpha] > 0)
      EXPECT_NEAR(W[u.x], ambient, 1e-15) << k;
    else
      EXPECT_EQ(W[u.x], m.last()[u.remembered]) << k;
    EXPECT_EQ(u.remembered, L.exteriorMoistureRemembered(k));
  }
  const double* R = scratchReals(m.did);
  for (int j = 1; j <= L.N; ++j) {
    const double xAir = W[L.zoneAirMoistureW(j)];
    EXPECT_GT(xAir, 0.0);
    EXPECT_LT(xAir, 0.05);
    for (int p = 1; p <= L.zoneSurfaceCount(j); ++p) {
      const HumidityUnit& u = zonePortHumidityUnit(L, j, p);
      EXPECT_NEAR(W[u.x], xAir, 1e-15) << j << " " << p;
      EXPECT_EQ(W[u.trailing], -R[u.factorScratch] * W[u.source]) << j << " " << p;
      EXPECT_EQ(u.remembered, L.zoneSequenceRemembered(L.zonePortPosition(j, p)));
    }
  }
  // statistics of every humidity and comfort system
  for (int s = 18 * L.N + 5; s <= 31 * L.N + 7; ++s) {
    const double* S = W + L.solverStatisticsW(s);
    EXPECT_GE(S[0], 1.0) << s;
    EXPECT_GE(S[1], 1.0) << s;
    EXPECT_EQ(S[0], m.calls(s)) << s;
  }
  // comfort: PPD from the reported PMV, plausible clothing temperatures
  for (int j = 1; j <= L.N; ++j) {
    SCOPED_TRACE(j);
    const ComfortDescriptor& c = comfortDescriptor(L, j);
    EXPECT_EQ(c.remembered, L.zoneSequenceRemembered(L.comfortPosition(j)));
    const double pmv = W[c.b + 4];
    EXPECT_GE(pmv, -3.0);
    EXPECT_LE(pmv, 3.0);
    EXPECT_EQ(W[c.b + 5], comfortPpd(pmv));
    EXPECT_GT(W[c.b + 5], 0.05 - 1e-12);
    EXPECT_GT(W[c.b + 6], W[c.b] - 1e-9);  // clothing at least as warm as air and walls
    EXPECT_LT(W[c.b + 6], 273.15 + 35.7);
    EXPECT_EQ(W[c.b + 3], (W[c.b] + W[c.t]) * 0.5);
    EXPECT_NEAR(W[c.m + 4], 287.0512249529787 + W[c.b + 1] * (461.5233290850878 - 287.0512249529787), 1e-9);
  }
  // a cold start (281.15 K) feels cold
  EXPECT_LT(W[comfortDescriptor(L, 1).b + 4], -1.0);
}

// The humidity unit on set inputs, outside events.
struct Unit : ::testing::Test {
  Instance m;
  const HumidityUnit& u = zonePortHumidityUnit(L, 1, 4);
  int demand = DemandAuxiliaries;
  int ierr = 0;
  void SetUp() override {
    ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
    m.did->eventFlag = 0;
    m.did->initialFlag = 0;
    m.validLevel = 3;
    m.W[u.beta] = 1.14e-8;
    m.W[u.area] = 10;
    m.W[u.xAir] = 0.01;
    m.lastValues()[u.remembered] = 0.01;
    qtest::clearSink();
  }
  int solve() {
    Block b = m.block(nullptr, &demand, &ierr);
    return humiditySolve(b, u);
  }
};

TEST_F(Unit, RootOfTheMoistureBalance) {
  const struct { double m, x; } cases[] = {{1e-6, 0.01398823909483178}, {1e-5, 0.029421764899136928}, {0.0, 0.01}};
  for (const auto& c : cases) {
    m.DP[u.m] = c.m;
    ASSERT_EQ(solve(), 0) << qtest::sinkText();
    EXPECT_NEAR(m.W[u.x], c.x, 1e-9) << c.m;
    EXPECT_NEAR(humidityResidual(u, m.W.data(), m.DP.data()), 0.0, 1e-12);
  }
}

TEST_F(Unit, StartValueZeroFailsTheLevelOutsideEvents) {
  m.DP[u.m] = 1e-6;
  m.lastValues()[u.remembered] = 0.0;
  const int before = m.calls(u.system);
  const double trailing = m.W[u.trailing] = 12345.0;
  const int r = solve();
  EXPECT_TRUE(qtest::sinkHas("First evaluation failed for non-linear solver.")) << qtest::sinkText();
  if (r != 0) {
    EXPECT_NE(ierr, 0);
    EXPECT_EQ(m.W[u.trailing], trailing);  // the unit ended before its trailing line
    EXPECT_FALSE(qtest::sinkHas("Trying homotopy"));
  } else {
    // the solver got past the failed first evaluation
    EXPECT_NEAR(m.W[u.x], 0.01398823909483178, 1e-9);
  }
  EXPECT_GT(m.calls(u.system), before);
}

TEST_F(Unit, StatisticsExcludeCountedDownJacobians) {
  m.DP[u.m] = 1e-6;
  ASSERT_EQ(solve(), 0);
  const double* S = m.W.data() + L.solverStatisticsW(u.system);
  EXPECT_EQ(S[0], m.calls(u.system));
  EXPECT_EQ(S[1], nlStatistic(m.did, nlSystems(L), 1, u.system));
  const int jac = nlStatistic(m.did, nlSystems(L), 2, u.system);
  EXPECT_EQ(S[3], jac < 0 ? 0 : jac);
  // the same solve again from counts that end at 10 residuals and -3
  // Jacobians: 10, 7, 0
  const NlSystemTable& T = nlSystems(L);
  int* I = qinIntArea(m.did, QIN_AREA_SCRATCH_INT);
  int& func = I[T.residualCountsWord() + u.system - 1];
  int& jacobians = I[T.jacobianCountsWord() + u.system - 1];
  const int f0 = func, j0 = jacobians;
  ASSERT_EQ(solve(), 0);
  const int df = func - f0, dj = jacobians - j0;
  func = 10 - df;
  jacobians = -3 - dj;
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(S[1], 10.0);
  EXPECT_EQ(S[2], 7.0);
  EXPECT_EQ(S[3], 0.0);
}

// At an event a failed plain solve walks the inputs from their last values
// outside events to the event's: ten solves, ending at the event values.
TEST_F(Unit, EventHomotopyEndsAtTheEventInputs) {
  m.DP[u.m] = 1e-6;
  ASSERT_EQ(solve(), 0);
  m.did->eventFlag = 1;
  m.W[u.beta] = 2e-8;
  m.W[u.xAir] = 0.012;
  const int before = m.calls(u.system);
  nlForceFailureOnce(u.system);
  ASSERT_EQ(solve(), 0) << qtest::sinkText();
  EXPECT_EQ(m.calls(u.system), before + 10);
  EXPECT_EQ(qtest::sinkCount("Trying homotopy"), 1);
  EXPECT_FALSE(qtest::sinkHas("Homotopy reducing"));
  EXPECT_EQ(m.W[u.beta], 2e-8);
  EXPECT_EQ(m.W[u.xAir], 0.012);
  EXPECT_NEAR(humidityResidual(u, m.W.data(), m.DP.data()), 0.0, 1e-12);
  EXPECT_EQ(m.W[L.solverStatisticsW(u.system)], m.calls(u.system));
}

// A model Jacobian with perturbed inputs moves the port's moisture to the
// perturbed root, each time from the unperturbed one.
TEST_F(Unit, ModelJacobianFollowsThePerturbedInputs) {
  m.DP[u.m] = 1e-6;
  ASSERT_EQ(solve(), 0);
  const double x0 = m.W[u.x];
  m.iuser[QIN_I_IN_JACOBIAN] = 1;
  double moved = 0.0;
  for (double xAir : {0.0101, 0.0102}) {
    m.W[u.xAir] = xAir;
    ASSERT_EQ(solve(), 0) << xAir;
    EXPECT_GT(m.W[u.x], x0) << xAir;
    EXPECT_GT(m.W[u.x], moved) << xAir;
    EXPECT_NEAR(humidityResidual(u, m.W.data(), m.DP.data()), 0.0, 1e-9) << xAir;
    moved = m.W[u.x];
  }
  m.iuser[QIN_I_IN_JACOBIAN] = 0;
}

// The comfort unit of zone 1 at set conditions, as at an initial call.
struct Comfort : ::testing::Test {
  Instance m;
  const ComfortDescriptor& c = comfortDescriptor(L, 1);
  int demand = DemandAuxiliaries;
  int ierr = 0;
  double vAir = 0.1;
  StackData sd;
  void SetUp() override {
    ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
    QINGetFunctionData(&sd);
  }
  int run(double TAir, double Tr, double clo) {
    double* W = m.W.data();
    W[c.b] = TAir;
    W[c.t] = Tr;
    W[c.b + 1] = 0.005;
    m.U[c.u] = clo;
    m.U[c.u + 1] = 1.1;
    m.U[c.u + 2] = 0.0;
    m.U[c.u + 3] = vAir;
    m.lastValues()[c.remembered] = TAir;
    m.did->eventFlag = 1;
    m.did->initialFlag = 1;
    m.validLevel = 3;
    Block b = m.block(&sd, &demand, &ierr);
    double* R = scratchReals(m.did) + comfortScratch(L, 1);
    ComfortStorage storage{R, R + 4};
    return comfortSolve(b, c, storage);
  }
  double W(int o) const { return m.W[c.b + o]; }
};

TEST_F(Comfort, InputsAndCoefficients) {
  ASSERT_EQ(run(293.15, 293.15, 1.0), 0) << qtest::sinkText();
  EXPECT_EQ(W(11), 0.155);
  EXPECT_EQ(W(7), 63.965);
  EXPECT_EQ(W(8), 0.0);
  EXPECT_EQ(W(12), 3.826355968803739);
  EXPECT_EQ(W(9), 1.149975);
  ASSERT_EQ(run(293.15, 293.15, 0.5), 0) << qtest::sinkText();
  EXPECT_EQ(W(9), 1.099975);
}

// Values of the same comfort method computed outside the project.
TEST_F(Comfort, AgainstAnIndependentComputation) {
  ASSERT_EQ(run(293.15, 293.15, 1.0), 0) << qtest::sinkText();
  EXPECT_NEAR(W(6), 298.9104574957, 1e-8);
  EXPECT_EQ(W(10), W(12));  // forced convection wins
  EXPECT_NEAR(W(4), -0.6681587965, 1e-7);
  EXPECT_NEAR(W(5), 0.1438027035, 1e-7);
  ASSERT_EQ(run(288.15, 288.15, 1.0), 0) << qtest::sinkText();
  EXPECT_EQ(W(10), W(13));  // natural convection wins
  EXPECT_NEAR(W(4), -1.7944279218, 1e-7);
  ASSERT_EQ(run(293.15, 293.15, 0.5), 0) << qtest::sinkText();
  EXPECT_NEAR(W(4), -1.9040906634, 1e-7);
}

TEST_F(Comfort, AirSpeed) {
  vAir = 0.0;
  ASSERT_EQ(run(293.15, 293.15, 1.0), 0) << qtest::sinkText();
  EXPECT_EQ(W(12), 0.0);
  EXPECT_EQ(W(10), W(13));
  // a negative air speed ends the evaluation with the power error
  qtest::clearSink();
  m.U[c.u + 3] = -0.1;
  m.did->eventFlag = 0;
  m.did->initialFlag = 0;
  EXPECT_NE(m.call(DemandEvent), 0);
  EXPECT_TRUE(qtest::sinkHas("building.zone_habitable_1.thermalComfort.vAir")) << qtest::sinkText();
}

// Every pass of the fixed point failing outside events: after 13 passes the
// level ends with error 1, without a vote.
TEST_F(Comfort, ThirteenFailingPassesEndTheLevel) {
  ASSERT_EQ(run(293.15, 293.15, 1.0), 0) << qtest::sinkText();
  m.W[c.b + 4] = 123.0;
  m.W[c.t] = NAN;  // no clothing temperature solves the balance
  m.did->eventFlag = 0;
  m.did->initialFlag = 0;
  m.did->needIterationFlag = 0;
  ierr = 0;
  qtest::clearSink();
  Block b = m.block(&sd, &demand, &ierr);
  double* R = scratchReals(m.did) + comfortScratch(L, 1);
  ComfortStorage storage{R, R + 4};
  EXPECT_EQ(comfortSolve(b, c, storage), 1);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(W(4), 123.0);
  const NlSystemTable& T = nlSystems(L);
  const int* I = qinIntArea(m.did, QIN_AREA_SCRATCH_INT);
  EXPECT_EQ(I[T.fixedPointPassWord()], 14);
  EXPECT_EQ(I[T.mixedSystemErrorWord()], 0);
  EXPECT_GE(qtest::sinkCount("Fixed point iterating to handle problem."), 12);
}

// The relation hcf > hcn flips at an event: another pass with natural
// convection, logged by its discrete name.
TEST_F(Comfort, ConvectionRelationFlipsAtAnEvent) {
  ASSERT_EQ(run(293.15, 293.15, 1.0), 0) << qtest::sinkText();
  EXPECT_EQ(startGuesses(m.did)[c.d], 1.0);
  m.U[c.u + 3] = 1e-4;  // hcf 0.121, below hcn
  m.time = 60.0;        // past the start, where the relation is set afresh
  m.did->eventFlag = 1;
  m.did->initialFlag = 0;
  m.iuser[QIN_I_FLAGS] |= QIN_FLAG_LOG_EVENTS_SIM;
  qtest::clearSink();
  Block b = m.block(&sd, &demand, &ierr);
  double* R = scratchReals(m.did) + comfortScratch(L, 1);
  ComfortStorage storage{R, R + 4};
  ASSERT_EQ(comfortSolve(b, c, storage), 0) << qtest::sinkText();
  m.iuser[QIN_I_FLAGS] &= ~QIN_FLAG_LOG_EVENTS_SIM;
  EXPECT_EQ(startGuesses(m.did)[c.d], 0.0);
  const std::string name = "discreteexpr_" + std::to_string(14 * L.N + 9) + ".";
  EXPECT_TRUE(qtest::sinkHas(name.c_str())) << qtest::sinkText();
  const int* I = qinIntArea(m.did, QIN_AREA_SCRATCH_INT);
  EXPECT_GE(I[nlSystems(L).fixedPointPassWord()], 2);
  EXPECT_EQ(W(10), W(13));
  EXPECT_LT(W(12), W(13));
}

TEST(ComfortFormulas, PpdAndShorterStep) {
  EXPECT_EQ(comfortPpd(0.0), 0.050000000000000044);
  EXPECT_EQ(comfortPpd(3.0), 0.9911587171526924);
  EXPECT_EQ(comfortPpd(-3.0), 0.9911587171526924);
  EXPECT_EQ(mixedShorterStep(0.3), 0.301);
  EXPECT_EQ(mixedShorterStep(0.9985), 0.99925);
}

}  // namespace
