// The hydraulic initialization on one instance of the model: the initial
// call solves every circuit, the laws hold at the solution and the chain
// closes; the Jacobian against differences, the simplified forms, the
// start-up terms, the numbering and the forced global homotopy.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bookkeeping/bookkeeping.h"
#include "capture_logger.h"
#include "initialization/circuit_start.h"
#include "model_instance.h"
#include "nonlinear/systems.h"

namespace {

using korvel::CircuitForm;
using korvel::CircuitStart;
using korvel::Hq;
using korvel::Layout;

// Shared by the whole binary and built on first use; the floor count is fixed at compile time
// through QTEST_FLOORS.
const Layout& layout() {
  static const Layout L(QTEST_FLOORS);
  return L;
}

// An instance after its initial call, with a function context for direct
// calls of the unit's steps and systems.
struct Started : qtest::ModelInstance {
  // blk() hands out the addresses of demand, ierr and sd, so they are members and live as long as
  // the instance. The tests also read ierr back to see whether a step reported a failure.
  int demand = DemandInitial;
  int ierr = 0;
  StackData sd{};
  // Return code of the initial call. The constructor only stores it, because a fatal gtest
  // assertion cannot be used in a constructor; each test has to check it before relying on the
  // state in W.
  int initial = -1;

  // The sink is emptied before the call, so afterwards it holds the messages of this
  // initialization alone. The thread's instance data and sd are set up last, for the direct calls
  // the tests make outside call().
  Started() : ModelInstance(::layout()) {
    qtest::captureChannel();
    qtest::clearSink();
    initial = call(DemandInitial);
    QINPropagateDidToThread(did);
    QINGetFunctionData(&sd);
  }
  korvel::Block blk() { return block(&sd, &demand, &ierr); }
  korvel::NlArgs args() {
    korvel::Block b = blk();
    return korvel::nlArgs(b);
  }
  // Runs f under a catch point and tells whether a model error left it early. The catch entry
  // gives zero on the first pass and nonzero when an error jumps back to it, so statements of f
  // after the failing call do not run.
  template <class Fn>
  bool raises(Fn&& f) {
    QinCatchPoint cp;
    volatile bool raised = false;
    if (QIN_CATCH_ENTER(&cp) == 0) {
      f();
    } else {
      raised = true;
      // The error is dropped here: open marks are popped and the instance's error state is reset,
      // so that further direct calls can be made on the same instance.
      QINJPopAllMarks(&sd);
      did->instanceQiErr = 0;
    }
    qinCatchLeave(&cp);
    return raised;
  }
  // Returns a reference into W, so tests can plant values as well as read them.
  double& q(int k, Hq x) { return W[korvel::circuitStart(::layout(), k).h->w[(int)x]]; }
};

const CircuitStart& circuit(int k) { return korvel::circuitStart(layout(), k); }

// ---- the initial call ------------------------------------------------------------------------

// Ten, three and one floors solve every system from its start values; nine
// floors leave circuit 1 to the global homotopy.
TEST(CircuitStart, InitialCallSolvesEveryCircuit) {
  Started m;
  ASSERT_EQ(m.initial, 0) << qtest::sinkText();
  // The solver's message is the evidence that the global homotopy ran; it has to appear for nine
  // floors and for no other count.
  const bool homotopy = qtest::sinkHas("Trying to solve non-linear system using global homotopy-method.");
  EXPECT_EQ(homotopy, layout().N == 9) << qtest::sinkText();
  EXPECT_FALSE(qtest::sinkHas("reducing step size")) << qtest::sinkText();
  // Whichever way the solve went, the instance has to be left with lambda at 1 and no homotopy
  // active, otherwise later evaluations would use blended laws.
  EXPECT_EQ(m.did->homotopyLambda, 1.0);
  EXPECT_EQ(m.did->homotopyActive, 0);
  const Layout& L = layout();
  const double loop = m.X[L.pumpSpeedX()];
  EXPECT_GT(loop, 0.0);
  for (int k = L.N; k >= 1; --k) {
    SCOPED_TRACE(k);
    const CircuitStart& c = circuit(k);
    // the eight laws at lambda = 1, recomputed
    double f[8];
    if (c.form == CircuitForm::Single) {
      // the derivative level after the initial call rewrites split_b.res3.dp
      // by the inverse law: solve the start-up system once more
      m.did->initialCallCounter += 1;
      ASSERT_EQ(korvel::nlSolveInitialization(m.args(), korvel::circuitStartSystem(L, c)), 0);
    }
    // The residual is taken from the unknowns as they stand in W, without solving again. It runs
    // inside raises() so that a model error fails the assertion here instead of jumping out of the
    // test.
    ASSERT_FALSE(m.raises([&] { korvel::circuitStartResidual(m.args(), c, f); }));
    for (int i = 0; i < 8; ++i) EXPECT_LT(fabs(f[i]), 1e-9) << "row " << i + 1;
    // the valve ways carry the radiator flow; the radiator flow is positive
    const double radiatorFlow = m.q(k, Hq::RadiatorPortAMFlow);
    EXPECT_GT(radiatorFlow, 0.0);
    EXPECT_NEAR(m.q(k, Hq::ValveRes1MFlow) + m.q(k, Hq::ValveRes3MFlow), radiatorFlow, 1e-15);
    // pressure falls along the radiator branch: valve outlet, radiator outlet
    EXPECT_GT(m.q(k, Hq::ValveRes1PortBP), m.q(k, Hq::RadiatorPortBP));
    // the pressure input, bit for bit
    if (k < L.N) {
      // The comparisons are exact, so the sums are formed in the same order as in the model;
      // another grouping could round differently in the last bit. The pressure arrives from
      // circuit k + 1, for example circuit 2 of three reads from circuit 3.
      const double pa = m.W[c.dpA1] + m.q(k + 1, Hq::SplitARes1PortBP);
      EXPECT_EQ(m.q(k, Hq::ChainPressure), pa);
      EXPECT_EQ(m.q(k, Hq::SplitBVolP), pa - m.W[c.dpB2]);
      EXPECT_EQ(m.q(k, Hq::SplitBRes2MFlow), m.q(k + 1, Hq::SplitARes3MFlow) - m.q(k + 1, Hq::ValveRes1MFlow));
    } else {
      // The top circuit has no neighbour above it. Its pressure starts from the fixed pressure
      // parameter and passes the boiler inlet and pipe_b before the splitter drop is taken off.
      const korvel::CircuitHydraulics& h = *c.h;
      EXPECT_EQ(m.W[h.boilerInlet], m.W[h.preDroDp] + m.DP[h.fixedPressureDp]);
      EXPECT_EQ(m.q(k, Hq::SplitBVolP), (m.W[h.boilerInlet] + m.W[h.pipeBDp]) - m.W[c.dpB2]);
    }
    // statistics of the three systems after their successful solves
    for (int s : {c.systemB, c.systemA, c.systemP}) {
      // The top circuit has no split_a system and holds 0 in systemA; 0 is not a system number and
      // has no statistics.
      if (s == 0) continue;
      const double* st = m.W.data() + L.solverStatisticsW(s);
      EXPECT_GE(st[0], 1.0) << s;
      EXPECT_GE(st[1], 1.0) << s;
      EXPECT_GE(st[3], 0.0) << s;
    }
  }
}

TEST(CircuitStart, OneFloorSetsTheSplitFlowAfterTheSolve) {
  if (!layout().oneFloor()) GTEST_SKIP();
  Started m;
  ASSERT_EQ(m.initial, 0);
  korvel::Block b = m.blk();
  // 7.0 is a marker: if the step did not assign the flow, the marker would survive and the
  // comparison would fail.
  m.q(1, Hq::SplitRes2MFlow) = 7.0;
  ASSERT_EQ(korvel::hydraulicStep(b, korvel::HydraulicEntry{korvel::HydraulicStep::P, 1, 1}), 0);
  EXPECT_EQ(m.q(1, Hq::SplitRes2MFlow), -m.q(1, Hq::ValveRes1MFlow));
  // The same again with the simplified laws, since the assignment has to follow the solve at
  // lambda = 0 too.
  m.did->homotopyLambda = 0.0;
  m.q(1, Hq::SplitRes2MFlow) = 7.0;
  ASSERT_EQ(korvel::hydraulicStep(b, korvel::HydraulicEntry{korvel::HydraulicStep::P, 1, 1}), 0);
  EXPECT_EQ(m.q(1, Hq::SplitRes2MFlow), -m.q(1, Hq::ValveRes1MFlow));
}

TEST(CircuitStart, UnknownsAreTheSavedIterationVariablesInOrder) {
  const Layout& L = layout();
  const std::vector<korvel::HomotopySlot>& slots = korvel::homotopySlots(L);
  // The first 5 N slots belong to other unknowns. Then the top circuit takes 9 slots and every
  // lower one 10, which ends at 5 N + 10 N - 1: for N = 3, 15 + 9 + 10 + 10 = 44.
  size_t i = 5 * L.N;
  for (int k = L.N; k >= 1; --k) {
    const CircuitStart& c = circuit(k);
    // Covers the up to ten slots read in this pass, so a short table stops the test before an
    // index runs past its end.
    ASSERT_LT(i + 9, slots.size());
    EXPECT_EQ(slots[i++].w, c.dpB2) << k;
    if (k < L.N) EXPECT_EQ(slots[i++].w, c.dpA1) << k;
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(slots[i].w, c.fullW[j]) << k << " " << c.fullNames[j];
      EXPECT_EQ(slots[i].systemIndex, c.systemP);
      ++i;
    }
  }
  EXPECT_EQ(i, 15u * L.N - 1);
}

// ---- the Jacobian ----------------------------------------------------------------------------

void expectJacobianMatchesDifferences(Started& m, const CircuitStart& c, double scale) {
  // Scaling the unknowns moves the check away from the solution; 40 times the start flows reaches
  // the turbulent branch of the laws.
  for (int i = 0; i < 8; ++i) m.W[c.fullW[i]] *= scale;
  // J is stored by columns: the derivative of row i by unknown j is at i + 8 * j.
  double J[64] = {}, f0[8];
  ASSERT_FALSE(m.raises([&] {
    korvel::circuitStartResidual(m.args(), c, f0);
    korvel::circuitStartJacobian(m.args(), c, J);
  }));
  for (int j = 0; j < 8; ++j) {
    const double x = m.W[c.fullW[j]];
    // The step is relative to the unknown but never below 1e-6 of its nominal value, so an unknown
    // at or near zero still gets a usable step. With x = 0 and a nominal value of 1, h is 1e-6.
    const double h = 1e-6 * (fabs(x) > c.nominal[j] ? fabs(x) : c.nominal[j]);
    double fp[8], fm[8];
    m.W[c.fullW[j]] = x + h;
    korvel::circuitStartResidual(m.args(), c, fp);
    m.W[c.fullW[j]] = x - h;
    korvel::circuitStartResidual(m.args(), c, fm);
    // Put back before the next column, so that every column is differenced at the same point.
    m.W[c.fullW[j]] = x;
    for (int i = 0; i < 8; ++i) {
      const double d = (fp[i] - fm[i]) / (2 * h);
      // The tolerance is relative for large entries and absolute for small ones: an entry of 1000
      // may be off by about 0.01, a zero entry by 1e-5.
      EXPECT_NEAR(J[i + 8 * j], d, 1e-5 * (1 + fabs(d))) << "k " << c.k << " row " << i + 1 << " column " << j;
    }
  }
}

TEST(CircuitStart, AnalyticJacobianMatchesCentralDifferences) {
  for (double lambda : {1.0, 0.5, 0.0}) {
    for (double scale : {1.0, 40.0}) {  // laminar start point, turbulent flows
      SCOPED_TRACE(lambda);
      SCOPED_TRACE(scale);
      // A fresh instance for each pair of lambda and scale, because the check leaves the scaled
      // unknowns in W.
      Started m;
      ASSERT_EQ(m.initial, 0);
      m.did->homotopyLambda = lambda;
      for (int k = layout().N; k >= 1; --k) expectJacobianMatchesDifferences(m, circuit(k), scale);
    }
  }
}

TEST(CircuitStart, PipeWithoutResistanceGivesAUnitFlowEntry) {
  Started m;
  ASSERT_EQ(m.initial, 0);
  const CircuitStart& c = circuit(1);
  m.W[c.P + 1050] = 0.0;
  double J[64] = {}, f[8];
  ASSERT_FALSE(m.raises([&] {
    korvel::circuitStartResidual(m.args(), c, f);
    korvel::circuitStartJacobian(m.args(), c, J);
  }));
  // The place of the radiator flow among the eight unknowns is looked up by quantity, so the check
  // does not depend on their order.
  int column = -1;
  for (int j = 0; j < 8; ++j)
    if (c.full[j] == Hq::RadiatorPortAMFlow) column = j;
  EXPECT_EQ(J[1 + 8 * column], 1.0);
  // Without resistance the drop is exactly zero, so the two pressures at the pipe's ends have to
  // agree bit for bit.
  EXPECT_EQ(m.q(1, Hq::Pip1ResDp), 0.0);
  EXPECT_EQ(m.q(1, Hq::SplitPort1P), m.q(1, Hq::RadiatorPortBP));
}

// ---- the simplified forms --------------------------------------------------------------------

TEST(CircuitStart, SimplifiedLinearSystemSolvesTheLinearLaws) {
  Started m;
  ASSERT_EQ(m.initial, 0);
  m.did->homotopyLambda = 0.0;
  for (int k = layout().N; k >= 1; --k) {
    SCOPED_TRACE(k);
    const CircuitStart& c = circuit(k);
    ASSERT_EQ(korvel::circuitStartSimplified(m.args(), c), 0) << qtest::sinkText();
    double A[64] = {}, b[8] = {};
    // The system is assembled again after the solve and multiplied with the values stored at linW.
    // This checks both the solution and the places it was written to.
    korvel::circuitStartLinearSystem(m.args(), c, A, b);
    for (int i = 0; i < 8; ++i) {
      double r = -b[i];
      for (int j = 0; j < 8; ++j) r += A[i + 8 * j] * m.W[c.linW[j]];
      EXPECT_NEAR(r, 0.0, 1e-9 * (1 + fabs(b[i]))) << "row " << i + 1;
    }
    // the written quantities satisfy the linear laws: radiator and bypass
    const double R = 100 * (1 / m.W[c.P + 414]);
    EXPECT_NEAR(m.q(k, Hq::RadiatorResDp), R * m.q(k, Hq::RadiatorPortAMFlow), 1e-9);
    // Reciprocal first, then the product, because the next comparison is exact. The direct
    // quotient can round differently: in double precision (1 / 49.0) * 49.0 is not 1, while 49.0 /
    // 49.0 is.
    const double c3 = (1 / m.W[c.P + 483]) * m.W[c.P + 482];
    EXPECT_EQ(m.q(k, Hq::ValveRes3MFlow), c3 * m.q(k, Hq::ValveRes3Dp));
  }
}

TEST(CircuitStart, SimplifiedMatrixIsKeptUntilAParameterChange) {
  Started m;
  ASSERT_EQ(m.initial, 0);
  const korvel::NlSystemTable& T = korvel::nlSystems(layout());
  const CircuitStart& c = circuit(layout().N);
  m.did->homotopyLambda = 0.0;
  m.did->initialFlag = 0;
  // A changed count makes the kept matrix stale, so the first solve below has to rebuild it
  // whatever the initial call left behind.
  m.iuser[QIN_I_PARAMETER_CHANGES] += 1;
  const int before = korvel::nlLinearBuilds(m.did, T, c.k);
  ASSERT_EQ(korvel::circuitStartSimplified(m.args(), c), 0);
  EXPECT_EQ(korvel::nlLinearBuilds(m.did, T, c.k), before + 1);
  const double y0 = m.q(c.k, Hq::RadiatorPortAMFlow);
  // This pressure enters the right-hand side only. The build count has to stay, yet the flow has
  // to change, which shows that b is evaluated anew with the kept matrix.
  m.W[c.h->w[(int)Hq::SplitBVolP]] += 1000.0;
  ASSERT_EQ(korvel::circuitStartSimplified(m.args(), c), 0);
  EXPECT_EQ(korvel::nlLinearBuilds(m.did, T, c.k), before + 1);
  EXPECT_NE(m.q(c.k, Hq::RadiatorPortAMFlow), y0);
  m.iuser[QIN_I_PARAMETER_CHANGES] += 1;
  ASSERT_EQ(korvel::circuitStartSimplified(m.args(), c), 0);
  EXPECT_EQ(korvel::nlLinearBuilds(m.did, T, c.k), before + 2);
}

// Every splitter resistance of the circuit without flow: the balances
// contradict the chain flow (inconsistent), or hold with no flow at all.
void closeSplitters(Started& m, const CircuitStart& c) {
  const Layout& L = layout();
  // Entry 2 of each path is its nominal flow. The simplified law is flow = 0.01 * nominal * dp, so
  // with 0 the path carries nothing whatever the pressure drop.
  const int paths[7][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 3}};
  for (const auto& p : paths) m.W[L.splitterTurbulentW(c.k, p[0], p[1]) + 2] = 0.0;
}

TEST(CircuitStart, SingularSimplifiedSystems) {
  Started m;
  ASSERT_EQ(m.initial, 0);
  const CircuitStart& c = circuit(1);
  m.did->homotopyLambda = 0.0;
  closeSplitters(m, c);
  const double loop = m.X[layout().pumpSpeedX()];
  qtest::clearSink();
  // The call reports a failure through ierr as well as its return value; ierr is cleared before
  // each call so that an earlier failure cannot be mistaken for a new one.
  m.ierr = 0;
  ASSERT_EQ(korvel::circuitStartSimplified(m.args(), c), 2);
  EXPECT_EQ(m.ierr, 1);
  EXPECT_NE(qtest::sinkText().find("NOT ACCEPTING SINCE TOO LARGE RESDIUAL"), std::string::npos) << qtest::sinkText();
  EXPECT_NE(qtest::sinkText().find(c.linName), std::string::npos);
  // no flow anywhere: singular but consistent, the minimum-norm solution
  m.X[layout().pumpSpeedX()] = 0.0;
  // A chained circuit gets its inflow through this quantity, so it has to be zero too. The single
  // circuit takes its inflow from the pump state zeroed above.
  if (c.form != CircuitForm::Single) m.q(1, Hq::SplitBRes2MFlow) = 0.0;
  m.ierr = 0;
  EXPECT_EQ(korvel::circuitStartSimplified(m.args(), c), 0) << qtest::sinkText();
  EXPECT_EQ(m.ierr, 0);
  EXPECT_EQ(m.q(1, Hq::RadiatorPortAMFlow), 0.0);
  m.X[layout().pumpSpeedX()] = loop;
}

TEST(CircuitStart, SplitterSimplifiedForms) {
  Started m;
  ASSERT_EQ(m.initial, 0);
  const Layout& L = layout();
  const CircuitStart& top = circuit(L.N);
  // The top circuit's flow comes from the pump state. With a nominal flow of 1 the expected drop
  // is -0.25 / 0.01 = -25.
  m.X[L.pumpSpeedX()] = 0.25;
  EXPECT_EQ(korvel::splitterStartSimplified(m.args(), top, 0), 0);
  EXPECT_LT(m.W[top.dpB2], 0.0);
  EXPECT_EQ(m.W[top.dpB2], -0.25 / (0.01 * m.W[top.turbB2 + 2]));
  if (L.N >= 2) {
    const CircuitStart& c = circuit(L.N - 1);
    double& mb2 = m.q(c.k, Hq::SplitBRes2MFlow);
    // No flow, forward and reverse flow use one formula without a branch. The last argument
    // selects the resistance, 0 for split_b.res2 and 1 for split_a.res1, and the two drops have
    // opposite signs for the same flow.
    for (double flow : {0.0, 0.37, -0.002}) {
      mb2 = flow;
      ASSERT_EQ(korvel::splitterStartSimplified(m.args(), c, 0), 0);
      EXPECT_EQ(m.W[c.dpB2], flow / (0.01 * m.W[c.turbB2 + 2])) << flow;
      ASSERT_EQ(korvel::splitterStartSimplified(m.args(), c, 1), 0);
      EXPECT_EQ(m.W[c.dpA1], -flow / (0.01 * m.W[c.turbA1 + 2])) << flow;
    }
    // A flow over a zero nominal flow has no solution. The message shows the division as
    // evaluated: -0.5 over -0.01 * 0, which is a negative zero and prints as -0.
    mb2 = 0.5;
    m.W[c.turbB2 + 2] = 0.0;
    qtest::clearSink();
    EXPECT_TRUE(m.raises([&] { korvel::splitterStartSimplified(m.args(), c, 0); }));
    char text[400];
    snprintf(text, sizeof text,
             "Error: Scalar system is always singular, it may be possible to evaluate parameters to avoid this, for "
             "Radiators[%d].split_b.res2.dp = ( -Radiators[%d].split_b.res2.m_flow)/((-0.01)*Radiators[%d].split_b."
             "res2.m_flow_nominal_pos) = -0.5/-0",
             c.k, c.k, c.k);
    EXPECT_NE(qtest::sinkText().find(text), std::string::npos) << qtest::sinkText();
    EXPECT_EQ(m.W[c.dpB2], 0.0);
  }
}

// A pipe_b without resistance has no drop; its zero nominal flow divides nothing.
TEST(CircuitStart, SupplySideWithoutPipeResistance) {
  Started m;
  ASSERT_EQ(m.initial, 0);
  const CircuitStart& top = circuit(layout().N);
  const int pb = top.h->pipeBTurb;
  m.W[pb + 6] = 0.0;
  m.W[pb + 2] = 0.0;
  // A marker again: only a step that really writes the drop can turn 5.0 into 0.
  m.W[top.h->pipeBDp] = 5.0;
  korvel::Block b = m.blk();
  ASSERT_FALSE(m.raises([&] {
    korvel::hydraulicStep(b, korvel::HydraulicEntry{korvel::HydraulicStep::S, top.k, top.k});
  }));
  EXPECT_EQ(m.W[top.h->pipeBDp], 0.0);
  EXPECT_EQ(m.q(top.k, Hq::SplitBVolP), (m.W[top.h->boilerInlet] + 0.0) - m.W[top.dpB2]);
}

// ---- start-up terms ------------------------------------------------------------------------------

TEST(CircuitStart, ControllerAndValveTerms) {
  Started m;
  ASSERT_EQ(m.initial, 0);
  const CircuitStart& c = circuit(1);
  // Both pointers go straight into W, so writing p changes what the next step reads and y shows
  // what it wrote.
  double* p = m.W.data() + c.P;
  double* y = m.W.data() + c.y;
  korvel::Block b = m.blk();
  // The steps feed each other: D leaves the controller output in y[0], V turns it into the valve
  // way in y[107], and G forms the bypass opening in y[111]. They have to run in this order.
  const korvel::HydraulicEntry D{korvel::HydraulicStep::D, 1, 1}, V{korvel::HydraulicStep::V, 1, 1},
      G{korvel::HydraulicStep::G, 1, 1};
  // zero derivative gain: nothing is divided
  p[33] = 1.0;
  p[30] = 0.0;
  ASSERT_FALSE(m.raises([&] { korvel::hydraulicStep(b, D); }));
  EXPECT_EQ(y[4], 0.0);
  // the limiter: above uMax gives uMax, equal passes
  p[14] = 1e6;
  korvel::hydraulicStep(b, D);
  EXPECT_EQ(y[0], p[16]);
  p[14] = 1.0;
  // The limit is now put exactly on the value of y[5], the boundary case: the output has to be
  // that value unchanged.
  const double v = y[5];
  p[16] = v;
  korvel::hydraulicStep(b, D);
  EXPECT_EQ(y[0], v);
  // at lambda = 0 the valve is linear: y = 0 gives l, y = 1 gives 1
  m.did->homotopyLambda = 0.0;
  for (double opening : {0.0, 1.0}) {
    p[16] = opening;
    // Equal upper and lower limits pin the controller output to the wanted opening, whatever the
    // controller itself computes.
    p[17] = opening;
    korvel::hydraulicStep(b, D);
    ASSERT_EQ(y[0], opening);
    korvel::hydraulicStep(b, V);
    EXPECT_EQ(y[107], opening == 0.0 ? p[458] : 1.0);
    korvel::hydraulicStep(b, G);
    // The bypass gets the complement: opening 0 leaves it fully open at 1, opening 1 closes it to
    // 0.
    EXPECT_EQ(y[111], 1.0 - opening);
  }
  // a zero fixed conductance names its term
  p[459] = 0.0;
  qtest::clearSink();
  EXPECT_TRUE(m.raises([&] { korvel::hydraulicStep(b, V); }));
  EXPECT_NE(qtest::sinkText().find("Radiators[1].valve.res1.kFixed^2"), std::string::npos) << qtest::sinkText();
}

TEST(CircuitStart, ZoneAirChecksOfTheHead) {
  const Layout& L = layout();
  const korvel::HydraulicEntry head{korvel::HydraulicStep::ZoneAirHead, 0, L.N};
  // The lower bound is inclusive: 200 K, which is -73.15 degC, passes, and 199.99 K raises.
  for (double T : {200.0, 423.15, 199.99}) {
    Started m;
    ASSERT_EQ(m.initial, 0);
    m.W[L.zoneStartW(1, 75)] = T;
    korvel::Block b = m.blk();
    qtest::clearSink();
    const bool raised = m.raises([&] { korvel::hydraulicStep(b, head); });
    EXPECT_EQ(raised, T < 200.0) << T;
    if (raised) {
      char text[400];
      snprintf(
          text, sizeof text,
          "In ApplicationKorvel%dFloorsBoiler.building.zone_habitable_1.airvolume.air.dynBal.medium: Temperature T "
          "exceeded its minimum allowed value of -73.15 degC (200 Kelvin)\nas required from medium model "
          "\"BuildingSystems.Media.Air\".",
          L.N);
      EXPECT_NE(qtest::sinkText().find(text), std::string::npos) << qtest::sinkText();
    }
  }
  // A slightly negative mass fraction is tolerated as rounding: -1e-05 itself still passes, -2e-05
  // does not.
  for (double X1 : {-1e-05, -2e-05}) {
    Started m;
    ASSERT_EQ(m.initial, 0);
    m.W[L.zoneStartW(1, 76)] = X1;
    korvel::Block b = m.blk();
    qtest::clearSink();
    EXPECT_EQ(m.raises([&] { korvel::hydraulicStep(b, head); }), X1 < -1e-05) << X1;
  }
}

// ---- numbering and places ----------------------------------------------------------------------

TEST(CircuitStart, NumberingAndPlacesOfEveryFloorCount) {
  for (int N : {10, 9, 3, 1}) {
    SCOPED_TRACE(N);
    const Layout L(N);
    const korvel::NlSystemTable& T = korvel::nlSystems(L);
    for (int k = N; k >= 1; --k) {
      const CircuitStart& c = korvel::circuitStart(L, k);
      // The top circuit has two systems and each lower one three, numbered downwards. For N = 10,
      // circuit 10 has 11 and 12, circuit 9 has 13, 14 and 15, and circuit 1 ends with 39 = 4 N -
      // 1.
      const int b = k == N ? N + 1 : 4 * N - 3 * k;
      const int P = k == N ? N + 2 : 4 * N - 3 * k + 2;
      EXPECT_EQ(c.systemB, b);
      EXPECT_EQ(c.systemA, k == N ? 0 : b + 1);
      EXPECT_EQ(c.systemP, P);
      for (int s : {c.systemB, c.systemP}) {
        char tag[64];
        snprintf(tag, sizeof tag, "Tag: initialization.nonlinear[%d]", s);
        EXPECT_STREQ(T.system(s).tag, tag);
        EXPECT_EQ(T.system(s).tagNumber, s);
      }
      char name[64];
      snprintf(name, sizeof name, "simplified homotopy initialization.linear[%d]", N + 1 - k);
      EXPECT_STREQ(c.linName, name);
      // split_b.res2.dp and split_a.res1.dp
      if (N == 1) {
        EXPECT_EQ(c.dpB2, L.hydraulicW(1, Hq::SplitBRes2Dp));
      } else if (k < N) {
        // With ten floors, circuit 9 lies one place lower than the regular spacing of 186 gives:
        // 32050 + 1569 + 186 * 8 - 1 = 35106.
        const int shift = N == 10 && k == 9 ? 1 : 0;
        EXPECT_EQ(c.dpB2, 3205 * N + 1569 + 186 * (k - 1) - shift) << k;
        EXPECT_EQ(c.dpA1, 3205 * N + 1738 + 186 * (k - 1)) << k;
      } else {
        const int below = 3205 * N + 1569 + 186 * (N - 2) - (N == 10 ? 1 : 0);
        EXPECT_EQ(c.dpB2, below + (N == 10 ? 183 : 182));
      }
    }
    // The statistics are the last part of W, four values for each system.
    EXPECT_EQ(L.solverStatisticsW(1), L.nw() - 4 * L.QNLmax());
  }
  // Plain numbers as anchors, so that a mistake in the formulas above cannot hide behind the same
  // mistake in the layout. Circuit 10 follows from circuit 9: 35106 + 183 = 35289.
  const Layout ten(10);
  EXPECT_EQ(korvel::circuitStart(ten, 9).dpB2, 35106);
  EXPECT_EQ(korvel::circuitStart(ten, 10).dpB2, 35289);
  EXPECT_EQ(ten.solverStatisticsW(11), 36611);
  const Layout one(1);
  EXPECT_EQ(one.solverStatisticsW(1), 5047 + 4);
}

std::string sequenceText(const Layout& L) {
  // Indexed by the value of HydraulicStep, so the names have to stay in the order of that
  // enumeration.
  static const char* const names[] = {"head", "weather", "Z", "D", "V", "M", "b", "a", "Q", "S", "G", "P"};
  std::string s;
  for (const korvel::HydraulicEntry& e : korvel::hydraulicSequence(L)) {
    if (!s.empty()) s += ' ';
    s += names[(int)e.step];
    // An A entry carries the lower circuit, but it solves the drop at split_a of the circuit
    // above, so it prints as k + 1. Entries with k = 0 print without a number.
    const int k = e.step == korvel::HydraulicStep::A ? e.k + 1 : e.k;
    if (k > 0) s += "(" + std::to_string(k) + ")";
  }
  return s;
}

TEST(CircuitStart, SequenceOfTheUnits) {
  EXPECT_EQ(sequenceText(Layout(3)),
            "head Z(1) Z(3) D(3) weather D(1) V(1) V(3) b(3) S(3) G(3) P(3) M(2) Z(2) D(2) V(2) b(2) a(3) Q(2) G(2) "
            "P(2) M(1) b(1) a(2) Q(1) G(1) P(1)");
  EXPECT_EQ(sequenceText(Layout(1)), "head Z(1) weather D(1) V(1) b(1) S(1) G(1) P(1)");
  const std::string ten = sequenceText(Layout(10));
  EXPECT_EQ(ten.find("head Z(1) Z(3) D(3) weather D(1) V(1) Z(10) D(10) V(10) b(10) S(10) G(10) P(10) M(9) Z(9) D(9) "
                     "V(9) b(9) a(10) Q(9) G(9) P(9) M(8)"),
            0u);
  // Circuit 3 shows no Z or D here, and circuit 1 below no Z, D or V, because those steps already
  // ran at the start of the sequence.
  EXPECT_NE(ten.find("M(3) V(3) b(3) a(4) Q(3) G(3) P(3) M(2) Z(2) D(2) V(2)"), std::string::npos) << ten;
  EXPECT_NE(ten.find("M(1) b(1) a(2) Q(1) G(1) P(1)"), std::string::npos) << ten;
}

// ---- the global homotopy, forced ----------------------------------------------------------------

std::vector<double> gLambdas;
int gObserved = 0;
// The observer is a plain function and cannot carry state, hence the globals. It records lambda
// for the one chosen system, in the order of its solves.
void observe(int index, double lambda) {
  if (index == gObserved) gLambdas.push_back(lambda);
}

TEST(CircuitStart, ForcedHomotopyStepsToTheSameSolution) {
  const Layout& L = layout();
  Started plain;
  ASSERT_EQ(plain.initial, 0);
  // Armed after the plain instance is built, because the failure happens once and would otherwise
  // be used up by that instance.
  korvel::nlForceFailureOnce(L.N + 1);
  gLambdas.clear();
  gObserved = L.N + 1;
  korvel::nlObserveSystems(observe);
  Started m;
  // Removed before anything is checked, so that a failing assertion cannot leave the observer
  // installed for later tests.
  korvel::nlObserveSystems(nullptr);
  ASSERT_EQ(m.initial, 0) << qtest::sinkText();
  const std::vector<std::string> lines = qtest::sinkTexts();
  int trying = 0;
  for (const std::string& s : lines)
    if (s.find("Trying to solve non-linear system using global homotopy-method.") != std::string::npos) ++trying;
  EXPECT_EQ(trying, 1) << qtest::sinkText();
  EXPECT_EQ(m.did->homotopyActive, 0);
  EXPECT_EQ(m.did->homotopyLambda, 1.0);
  // lambda 1 (the failing solve), then 0, 0.1, ... by steps of 0.1, then 1
  ASSERT_GE(gLambdas.size(), 12u);
  EXPECT_EQ(gLambdas[0], 1.0);
  EXPECT_EQ(gLambdas[1], 0.0);
  // The expected value is accumulated like the solver's, since the comparison is exact: three
  // additions of 0.1 give 0.30000000000000004, not 0.3. The shortest sequence is 1, 0, the nine
  // steps 0.1 to 0.9, and 1, twelve entries.
  double expected = 0.0;
  for (size_t i = 2; i + 1 < gLambdas.size(); ++i) {
    expected = expected + 0.1;
    EXPECT_EQ(gLambdas[i], expected) << i;
  }
  EXPECT_EQ(gLambdas.back(), 1.0);
  for (int k = L.N; k >= 1; --k) {
    const CircuitStart& c = circuit(k);
    // The tolerance scales with the nominal value because the unknowns mix pressures and flows of
    // very different size.
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(m.W[c.fullW[i]], plain.W[c.fullW[i]], 1e-6 * c.nominal[i]) << k << " " << c.fullNames[i];
  }
}

// The top circuit's splitters lose their flow just before its simplified
// pressure system runs.
qtest::ModelInstance* gClosing = nullptr;
void closeAtLambdaZero(int index, double lambda) {
  const Layout& L = layout();
  // System N + 2 is the top circuit's pressure system. Acting only at lambda = 0 leaves the
  // earlier solves at lambda = 1 with their normal splitters.
  if (index != L.N + 2 || lambda != 0.0 || !gClosing) return;
  const int paths[7][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 3}};
  for (const auto& p : paths) gClosing->W[L.splitterTurbulentW(L.N, p[0], p[1]) + 2] = 0.0;
}

TEST(CircuitStart, ForcedSingularSimplifiedSystemEndsTheInitialization) {
  const Layout& L = layout();
  // A bare instance instead of Started: the pointer for the observer has to be set before the
  // initial call, which Started makes in its constructor.
  qtest::ModelInstance m(L);
  gClosing = &m;
  korvel::nlForceFailureOnce(L.N + 1);
  korvel::nlObserveSystems(closeAtLambdaZero);
  qtest::clearSink();
  const int e = m.call(DemandInitial);
  // Observer and pointer are cleared before the checks, since m is gone when the test returns.
  korvel::nlObserveSystems(nullptr);
  gClosing = nullptr;
  EXPECT_NE(e, 0);
  EXPECT_NE(qtest::sinkText().find("Error: could not solve simplified initialization for homotopy method."),
            std::string::npos)
      << qtest::sinkText();
}

}  // namespace
