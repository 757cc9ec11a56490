// The close of the initial call: mixing values, initial checks, homotopy
// protocol, output-level checks; the global homotopy through dsblock_did.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "bookkeeping/bookkeeping.h"
#include "initialization/initial_checks.h"
#include "nl_fixture.h"
#include "raises.h"

using namespace korvel;
using nltest::Instance;

namespace {

// Bundles pointers into the instance's own buffers, so what a check writes to ierr or did shows up
// in the Instance at once, and a later change to in.time is seen through the block. The instance
// must outlive the block. XD, IP and LP are null here.
Block blockOf(Instance& in) {
  return Block{&in.idemand, &in.validLevel, &in.time,    in.X.data(), nullptr,     in.U.data(),      in.DP.data(),
               nullptr,     nullptr,        in.F.data(), in.Y.data(), in.W.data(), in.QZ.data(),     in.duser,
               in.iuser,    in.cuser,       in.did,      &in.sd,      &in.ierr,    &nltest::layout()};
}

// Baseline that raises nothing: a case then breaks one thing, so the text it produces can only
// come from that change. Fields not set here are zero. The radiators are hot ones, 363.15 over
// 343.15 with positive power, and all kMaxFloors entries are filled whatever the layout's floor
// count.
InitialCheckInputs passing() {
  InitialCheckInputs in{};
  for (int k = 0; k < kMaxFloors; ++k) {
    in.airOutletX[k][0] = 0.01;
    in.airOutletX[k][1] = 0.99;
    in.airMassFractionSum[k] = 1.0;
    in.radiator[k] = {363.15, 343.15, 1000.0, 1, 0.1};
  }
  in.boilerTau = 10;
  in.pipeAResistanceFlag = in.pipeBResistanceFlag = 1;
  in.pipeATurbulentFlow = in.pipeBTurbulentFlow = 0.1;
  in.pumpMinimumDecrease = 1;
  in.pumpVFlow2 = 1.0;
  in.nominalValuesDefineDefaultPressureCurve = 1;
  in.boilerEta = 0.9;
  return in;
}

struct Checks : ::testing::Test {
  void SetUp() override { qtest::clearSink(); }
};

// Changes the passing inputs case by case and expects a raise with the exact text. Array indices
// are zero-based while the texts count from one, so radiator[1] is reported as Radiators[2]. Three
// cases sit exactly on a bound: T_b at 293.15, tau at 1e-15 and eta at 0.001.
TEST_F(Checks, EveryInitialCheckWithItsTextInOrder) {
  struct Case {
    const char* name;
    void (*mutate)(InitialCheckInputs&);
    const char* message;
    const char* condition;
  } cases[] = {
      {"hot radiator", [](InitialCheckInputs& c) { c.radiator[1].T_a_nominal = 300; },
       "In RadiatorEN442_2, T_a_nominal must be higher than T_b_nominal.",
       "Radiators[2].radiator.T_a_nominal > Radiators[2].radiator.T_b_nominal"},
      {"hot power", [](InitialCheckInputs& c) { c.radiator[0].Q_flow_nominal = 0; },
       "In RadiatorEN442_2, nominal power must be bigger than zero if T_b_nominal > TAir_nominal.",
       "Radiators[1].radiator.Q_flow_nominal > 0"},
      {"T_b exactly 293.15", [](InitialCheckInputs& c) { c.radiator[2].T_b_nominal = 293.15; },
       "In RadiatorEN442_2, T_a_nominal must be lower than T_b_nominal.",
       "Radiators[3].radiator.T_a_nominal < Radiators[3].radiator.T_b_nominal"},
      {"cold power",
       [](InitialCheckInputs& c) {
         // T_b at exactly 293.15 already takes the cold branch. T_a is lowered to 290 so that the
         // temperature order holds there, which leaves the baseline's positive power of 1000 as
         // the failing condition.
         c.radiator[0].T_b_nominal = 293.15;
         c.radiator[0].T_a_nominal = 290;
       },
       "In RadiatorEN442_2, nominal power must be smaller than zero if T_b_nominal < TAir_nominal.",
       "Radiators[1].radiator.Q_flow_nominal < 0"},
      {"pipe", [](InitialCheckInputs& c) { c.radiator[0].pipeTurbulentFlow = 0; },
       "m_flow_turbulent must be bigger than zero.", "Radiators[1].pip1.res.m_flow_turbulent > 0"},
      {"tau exactly 1e-15", [](InitialCheckInputs& c) { c.boilerTau = 1e-15; },
       "The parameter tau, or the volume of the model from which tau may be derived, is unreasonably small.\n You "
       "need to set energyDynamics == Modelica.Fluid.Types.Dynamics.SteadyState to model steady-state.\n Received "
       "tau = 1e-15\n",
       "boiler.tau > 1E-15"},
      {"pipe_a", [](InitialCheckInputs& c) { c.pipeATurbulentFlow = 0; }, "m_flow_turbulent must be bigger than zero.",
       "pipe_a.res.m_flow_turbulent > 0"},
      {"pipe_b", [](InitialCheckInputs& c) { c.pipeBTurbulentFlow = -1; }, "m_flow_turbulent must be bigger than zero.",
       "pipe_b.res.m_flow_turbulent > 0"},
      {"air medium", [](InitialCheckInputs& c) { c.airMassFractionSum[2] = 1.0001; },
       "In ApplicationKorvel3FloorsBoiler.building.zone_habitable_3.airvolume.air.dynBal:\n         If Medium.nXi > "
       "1, then substance 'water' must be present for one component of 'Air'.\n         Check medium model.",
       "abs(sum(building.zone_habitable_3.airvolume.air.dynBal.s)-1) < 1E-05"},
      {"efficiency", [](InitialCheckInputs& c) { c.boilerEta = 0.001; }, "Efficiency curve is wrong.",
       "boiler.eta > 0.001"},
      // an earlier failure wins over a later one
      {"order",
       [](InitialCheckInputs& c) {
         // Both values fail their checks, and the expected text is that of pipe_b: the first
         // failure raises, so the efficiency check behind it is not reached.
         c.boilerEta = 0;
         c.pipeBTurbulentFlow = 0;
       },
       "m_flow_turbulent must be bigger than zero.", "pipe_b.res.m_flow_turbulent > 0"},
  };
  for (const Case& c : cases) {
    Instance in;
    Block b = blockOf(in);
    InitialCheckInputs v = passing();
    c.mutate(v);
    int once = 0;
    // Without clearing, text from an earlier case could satisfy the search, since the pipe cases
    // share one message.
    qtest::clearSink();
    EXPECT_TRUE(qtest::raises([&] { initialChecks(b, v, &once); })) << c.name;
    // The reported form is the message indented by two spaces, then the condition on its own line.
    // Searching for both as one string ties the message to its condition.
    const std::string expected = std::string("  ") + c.message + "\n  Failed condition: " + c.condition;
    EXPECT_TRUE(qtest::sinkHas(expected)) << c.name << "\n" << qtest::sinkText();
  }
}

// The same zero turbulent flows raise in the pipe and pipe_a cases above, where the resistance
// flags are 1. With the flags at 0 they must pass, for a radiator pipe and for pipe_a alike.
TEST_F(Checks, NominalPressureDropZeroSkipsTheTurbulentFlowCheck) {
  Instance in;
  Block b = blockOf(in);
  InitialCheckInputs v = passing();
  v.radiator[0].pipeResistanceFlag = 0;
  v.radiator[0].pipeTurbulentFlow = 0;
  v.pipeAResistanceFlag = 0;
  v.pipeATurbulentFlow = 0;
  int once = 0;
  EXPECT_FALSE(qtest::raises([&] { initialChecks(b, v, &once); }));
}

// Warnings must not raise, and the two kinds repeat differently: the pressure curve recommendation
// comes at both calls, the default curve warning once until its condition has been met again.
TEST_F(Checks, PumpWarningsGoOnAndTheDefaultCurveWarningComesOnce) {
  Instance in;
  Block b = blockOf(in);
  InitialCheckInputs v = passing();
  v.pumpMinimumDecrease = 0;
  v.pumpNegatedKRes = -0.5;
  v.pumpVFlow2 = 2.0;
  v.nominalValuesDefineDefaultPressureCurve = 0;
  // The caller owns this memory of the default curve warning. It has to be the same variable in
  // all the calls below, because a fresh zero would let the warning out again.
  int once = 0;
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(qtest::raises([&] { initialChecks(b, v, &once); }));
  EXPECT_EQ(qtest::sinkCount("It is recommended that the volume flow rate versus pressure relation"), 2);
  EXPECT_TRUE(qtest::sinkHas("-0.5\n       (per.pressure.V_flow[i+1]-per.pressure.V_flow[i])"));
  EXPECT_EQ(qtest::sinkCount("*** Warning in ApplicationKorvel3FloorsBoiler.pump: Mover is flow or pressure "
                             "controlled and uses default pressure curve."),
            1);
  // A call with the condition satisfied arms the warning again. The next violation therefore
  // prints a second time, which makes the total 2: one from the loop and one from here.
  v.nominalValuesDefineDefaultPressureCurve = 1;
  initialChecks(b, v, &once);
  v.nominalValuesDefineDefaultPressureCurve = 0;
  initialChecks(b, v, &once);
  EXPECT_EQ(qtest::sinkCount("uses default pressure curve."), 2);
}

// A true answer means the initial call has to end here with the word left in ierr, a false one
// that it may go on. Inactive homotopy goes on, lambda 0.3 asks for another step, and an error
// already held in instanceQiErr takes precedence over the step word. Reaching 1 ends the homotopy.
TEST_F(Checks, HomotopyProtocol) {
  Instance in;
  Block b = blockOf(in);
  EXPECT_FALSE(homotopyProtocol(b));
  in.did->homotopyActive = 1;
  in.did->homotopyLambda = 0.3;
  EXPECT_TRUE(homotopyProtocol(b));
  EXPECT_EQ(in.ierr, QiErrHomotopyStep);
  // Cleared so that the 1 expected below has to come from instanceQiErr and cannot be left over
  // from the step word.
  in.ierr = 0;
  in.did->instanceQiErr = 1;
  EXPECT_TRUE(homotopyProtocol(b));
  EXPECT_EQ(in.ierr, 1);
  // A lambda slightly past 1 through rounding also counts as finished, and is set back to exactly
  // 1.0 so that later comparisons and blends see the full model.
  in.did->homotopyLambda = 1.0000001;
  EXPECT_FALSE(homotopyProtocol(b));
  EXPECT_EQ(in.did->homotopyActive, 0);
  EXPECT_EQ(in.did->homotopyLambda, 1.0);
}

// The bound is inclusive: a pressure of exactly 0 passes and -1 raises. The text carries the
// actual pressure and temperature, so both arguments matter even though the condition tests the
// pressure alone.
TEST_F(Checks, MediumPressure) {
  Instance in;
  Block b = blockOf(in);
  EXPECT_FALSE(qtest::raises([&] { mediumPressureCheck(b, 0.0, 300); }));
  EXPECT_TRUE(qtest::raises([&] { mediumPressureCheck(b, -1.0, 300); }));
  EXPECT_TRUE(
      qtest::sinkHas("  Pressure (= -1 Pa) of medium \"Buildings.Media.Water\" is negative\n(Temperature = "
                     "300 K)\n  Failed condition: boiler.vol.dynBal.medium.p >= 0.0"));
}

// Baseline for the output checks. The weather data spans 0 to 31536000 s, which is 365 days of
// 86400 s, and both repeat flags stay zero, so the time limits are enforced for both readers.
OutputCheckInputs outputsPassing() {
  OutputCheckInputs o{};
  o.pumpSpeed = 1.0;
  o.vesselMass = 10;
  o.pumpVolumeFlowSmall = 1e-4;
  o.pumpSourceFlow = 1.0;
  o.pumpSourceFlowSmall = 1e-4;
  o.weatherStart[0] = o.weatherStart[1] = 0;
  o.weatherEnd[0] = o.weatherEnd[1] = 31536000;
  return o;
}

TEST_F(Checks, OutputLevelChecks) {
  // A case may change the time as well as the inputs, because the weather checks compare the two.
  // The pump speed also appears as the port flow: -0.2 is inside the speed bound of -0.5 but below
  // the allowed reverse flow of -0.0001, so it reaches the reversal check.
  struct Case {
    const char* name;
    void (*mutate)(OutputCheckInputs&, double& time);
    const char* text;  // null: passes
  } cases[] = {
      {"passing", [](OutputCheckInputs&, double&) {}, nullptr},
      {"speed low", [](OutputCheckInputs& o, double&) { o.pumpSpeed = -0.6; },
       "  Value for variable, with non-reversible flow according to min/max bound, is: -0.6\n  Failed condition: "
       "pump.motSpe.y >= -0.5"},
      {"speed high", [](OutputCheckInputs& o, double&) { o.pumpSpeed = 100001; },
       "Failed condition: pump.motSpe.y <= 100000.5"},
      {"vessel", [](OutputCheckInputs& o, double&) { o.vesselMass = 1e-9; },
       "  Expansion vessel is undersized. You need to increase the value of the parameter V_start.\n  Failed "
       "condition: expansionVessel.m > 1E-08"},
      {"reversal", [](OutputCheckInputs& o, double&) { o.pumpSpeed = -0.2; },
       "  In ApplicationKorvel3FloorsBoiler.pump.vol: Model has flow reversal,\n  but the parameter allowFlowReversal "
       "is set to false.\n  m_flow_small    = 0.0001\n  ports[1].m_flow = -0.2\n\n  Failed condition: "
       "pump.port_a.m_flow >  -pump.vol.m_flow_small"},
      {"source", [](OutputCheckInputs& o, double&) { o.pumpSourceFlow = -1; },
       "  Reverting flow occurs even though allowFlowReversal is false\n  Failed condition: pump.preSou.m_flow >  "
       "-pump.preSou.m_flow_small"},
      {"end + 1800", [](OutputCheckInputs&, double& t) { t = 31536000 + 1800; },
       "  In ApplicationKorvel3FloorsBoiler.ambience.weatherDataReader.weatherData.convertTime: Insufficient weather "
       "data provided for the desired simulation period.\n    The simulation time 3.15378e+07 exceeds the end time "
       "3.1536e+07 of the weather data file.\n  Failed condition: "
       "ambience.weatherDataReader.weatherData.convertTime.canRepeatWeatherFile or "
       "noEvent(time-ambience.weatherDataReader.weatherData.convertTime.weaDatEndTim < 1800.0)"},
      {"repeat",
       [](OutputCheckInputs& o, double& t) {
         // The time lies exactly 1800 s past the end, and the condition asks for less than 1800,
         // so this is the first failing value. Letting the first reader repeat moves the failure
         // on to the second, convertTimeInfo.
         t = 31536000 + 1800;
         o.canRepeatWeatherFile[0] = 1;
       },
       "weatherData.convertTimeInfo: Insufficient"},
      {"start",
       [](OutputCheckInputs& o, double& t) {
         // The first reader starts at 0 and accepts time 0, so the failure must name the second,
         // whose start was moved to 1.
         t = 0;
         o.weatherStart[1] = 1;
       },
       "The simulation time 0 is less than the start time 1 of the weather data file.\n  Failed condition: "
       "ambience.weatherDataReader.weatherData.convertTimeInfo.canRepeatWeatherFile or noEvent(time >= "
       "ambience.weatherDataReader.weatherData.convertTimeInfo.weaDatStaTim)"},
      {"start exactly",
       [](OutputCheckInputs& o, double& t) {
         // Time equal to the start is accepted, since the condition is time >= start. Both readers
         // are set so that neither can fail for another reason.
         t = 5;
         o.weatherStart[0] = o.weatherStart[1] = 5;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    Instance in;  // an initial call: the relations are evaluated
    Block b = blockOf(in);
    OutputCheckInputs o = outputsPassing();
    // Set before the mutation, which may overwrite it. The default of 100 lies inside the weather
    // span.
    in.time = 100;
    c.mutate(o, in.time);
    qtest::clearSink();
    const bool raised = qtest::raises([&] { outputChecks(b, o); });
    EXPECT_EQ(raised, c.text != nullptr) << c.name << "\n" << qtest::sinkText();
    if (c.text) {
      EXPECT_TRUE(qtest::sinkHas(c.text)) << c.name << "\n" << qtest::sinkText();
    }
  }
}

// The mixing reads the boiler flow from X and the two enthalpies from W, and leaves its results in
// the start guess area. Negative flow counts as zero. With 1e-10 in place of each vanishing flow,
// the enthalpy at zero flow is the plain mean, (300000 + 100000) / 2 = 200000, and no division by
// zero occurs.
TEST_F(Checks, BoilerOutletMixing) {
  Instance in;
  Block b = blockOf(in);
  const Layout& L = nltest::layout();
  const double hB = 300000, hV = 100000;
  in.W[L.plantTvW() + 1] = hB;
  in.W[L.plantTvW() + 34] = hV;
  const double* guess = qinRealArea(in.did, QIN_AREA_START_GUESS);
  struct Case {
    double m, alpha, h;
  } cases[] = {{2.0, 1.0, (2.0 * hB + 0.0) / 2.0}, {0.0, 0.0, (1e-10 * hB + 1e-10 * hV) / 2e-10}, {-1.0, 0.0, 2e5}};
  for (const Case& c : cases) {
    in.X[42 * L.N + 11] = c.m;
    boilerOutletMixing(b);
    EXPECT_EQ(guess[mixingAlphaGuess(L)], c.alpha) << c.m;
    // The stored flow guess is clipped at zero, so the case with -1 leaves 0.0 here.
    EXPECT_EQ(guess[mixingFlowGuess(L)], c.m > 0 ? c.m : 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(guess[mixingEnthalpyGuess(L, j)], c.h) << c.m;
  }
  // Half of the 1e-10 threshold gives a weight halfway between the 0 and 1 seen above.
  in.X[42 * L.N + 11] = 0.5e-10;
  boilerOutletMixing(b);
  EXPECT_DOUBLE_EQ(guess[mixingAlphaGuess(L)], 0.5);
  // Pins the slot numbers for ten floors. The third enthalpy guess is not next to the first two,
  // so callers have to go through mixingEnthalpyGuess and cannot step on from the first index.
  const Layout ten(10);
  EXPECT_EQ(mixingEnthalpyGuess(ten, 0), 230);
  EXPECT_EQ(mixingEnthalpyGuess(ten, 1), 231);
  EXPECT_EQ(mixingEnthalpyGuess(ten, 2), 403);
  EXPECT_EQ(mixingFlowGuess(ten), 525);
  EXPECT_EQ(mixingAlphaGuess(ten), 526);
}

// ---- the global homotopy through the entry --------------------------------------------

struct HomotopyModel {
  // The default range is empty, from 2 down to -1, so no step fails unless a test sets it.
  double failFrom = 2, failTo = -1;  // lambdas whose solve fails
  // With this set, the range stops failing after the first counted failure, so that a reduced step
  // landing inside it can still be solved.
  bool failOnce = false;
  int failures = 0;
  // Filled after a successful solve and before the protocol is asked, so lambdas whose solve
  // failed do not appear here.
  std::vector<double> protocolLambdas;
  std::vector<double> protocolX;  // the solution at each protocol
  std::vector<double> startX;     // the iteration variable at the start of each homotopy pass
  std::vector<int> stepAnswers;
  int levelPasses = 0;
} gModel;

// The unknown sits at the W index of the first homotopy slot. Residual, Jacobian, start list and
// tests all reach it through this function, so they cannot drift apart.
int kXW() { return homotopySlots(nltest::layout())[0].w; }

// The ordinary form x^2 + 1 has no real root, which forces the global homotopy. The homotopy form
// x + 0.1 x^3 = c has slope of at least 1 and so exactly one root, and c reaches 4 at lambda 1.
void homotopyResidual(const NlArgs& a, double* f, void*) {
  InstanceData* d = a.did;
  const double x = a.W[kXW()];
  const double lambda = d->homotopyLambda;
  bool fail = !d->homotopyActive || (lambda >= gModel.failFrom && lambda <= gModel.failTo);
  if (fail && gModel.failOnce && gModel.failures > 0 && d->homotopyActive) fail = false;
  if (!d->homotopyActive) {
    f[0] = x * x + 1;  // the ordinary solve has no root
    return;
  }
  const double c = nlHomotopy(d, 4.0, 1.0);
  f[0] = fail ? x * x + 1 : x + 0.1 * x * x * x - c;
}
void homotopyJacobian(const NlArgs& a, double* J, void*) {
  const double x = a.W[kXW()];
  J[0] = a.did->homotopyActive ? 1 + 0.3 * x * x : 2 * x;
}

// Plays the model's sequence for the entry: it solves the one system, then asks the protocol
// whether the pass ends. Calls after initialization are merely counted.
void homotopySequence(const NlArgs& a) {
  InstanceData* d = a.did;
  if (!d->initialFlag) {
    ++gModel.levelPasses;
    return;
  }
  // Running an operator marks homotopy as available. Without it a failed solve would fall back to
  // the start-point homotopy instead of the global one.
  nlHomotopy(d, 0.0, 0.0);  // an operator ahead of the system
  // Recorded before the solve, so it shows the value the pass was handed and not the one it
  // computed.
  if (d->homotopyActive) gModel.startX.push_back(a.W[kXW()]);
  static const char* names[] = {"x"};
  static const double nominals[] = {1.0};
  static const double start[] = {3.0};
  static int w[1];
  w[0] = kXW();
  NlDescription desc{};
  desc.table = &nlSystems(nltest::layout());
  desc.index = desc.table->find(NlKind::SplitterStart, nltest::kFloors, 0);  // a scalar system
  desc.names = names;
  desc.nominals = nominals;
  desc.w = w;
  desc.start = start;
  desc.residual = homotopyResidual;
  desc.jacobian = homotopyJacobian;
  const int before = *a.ierr;
  if (nlSolveInitialization(a, desc) != 0) {
    // Words 1 to 4 count as failures of a solve. The count feeds back into homotopyResidual, where
    // failOnce uses it.
    if (*a.ierr >= 1 && *a.ierr <= 4) ++gModel.failures;
    (void)before;
    return;
  }
  // Built from the call's own pointers, so the word the protocol stores in ierr is the one the
  // caller sees.
  Block b{a.idemand, a.validLevel, a.time, a.X,     a.XD,    a.U,     a.DP,  a.IP, a.LP,   a.F,
          a.Y,       a.W,          a.QZ,   a.duser, a.iuser, a.cuser, a.did, a.sd, a.ierr, &nltest::layout()};
  gModel.protocolLambdas.push_back(d->homotopyLambda);
  gModel.protocolX.push_back(a.W[kXW()]);
  if (homotopyProtocol(b)) return;
  ++gModel.levelPasses;
}

// The model record and the sequence hook are globals. SetUp starts from a fresh record because its
// vectors grow with each pass, and TearDown removes the hook so that later tests do not run this
// sequence.
struct GlobalHomotopy : ::testing::Test {
  void SetUp() override {
    qtest::clearSink();
    gModel = HomotopyModel{};
    nltest::gSequence = homotopySequence;
  }
  void TearDown() override { nltest::gSequence = nullptr; }
};

TEST_F(GlobalHomotopy, StepsFromZeroToExactlyOne) {
  Instance in;
  const int r = in.call(DemandInitial, 0.0);
  EXPECT_EQ(r, 0) << qtest::sinkText();
  ASSERT_EQ(gModel.protocolLambdas.size(), 11u);  // 0, 0.1, ..., 0.9 end with -996, then 1
  EXPECT_EQ(gModel.protocolLambdas.front(), 0.0);
  // Intermediate lambdas are compared with a tolerance because repeated steps of 0.1 carry
  // rounding. The last has to be exactly 1.0.
  EXPECT_NEAR(gModel.protocolLambdas[1], 0.1, 1e-12);
  EXPECT_EQ(gModel.protocolLambdas.back(), 1.0);
  for (size_t i = 1; i < gModel.protocolLambdas.size(); ++i)
    EXPECT_GT(gModel.protocolLambdas[i], gModel.protocolLambdas[i - 1]);
  EXPECT_EQ(qtest::sinkCount("Trying to solve non-linear system using global homotopy-method."), 1);
  EXPECT_EQ(in.did->homotopyActive, 0);
  const double x = in.W[kXW()];
  // The solution must satisfy the full equation at lambda 1, with x near 2.478: 2.478 + 0.1 *
  // 15.22 is about 4.
  EXPECT_NEAR(x + 0.1 * x * x * x, 4.0, 1e-6);
}

TEST_F(GlobalHomotopy, AFailedStepHalvesAndRestoresTheLastAcceptedValues) {
  // The step from 0.4 to 0.5 lands in this range and fails. Halving the step from 0.1 to 0.05 then
  // tries 0.45, which solves because failOnce lifts the range.
  gModel.failFrom = 0.45;
  gModel.failTo = 0.55;
  gModel.failOnce = true;
  Instance in;
  const int r = in.call(DemandInitial, 0.0);
  EXPECT_EQ(r, 0) << qtest::sinkText();
  EXPECT_EQ(qtest::sinkCount("Error: reducing step size for homotopy."), 1);
  // the pass after the reduction starts from the solution at the last accepted lambda (0.4)
  double atPointFour = NAN;
  bool found = false;
  for (size_t i = 0; i < gModel.protocolLambdas.size(); ++i) {
    // Lambdas are matched with a tolerance, but the solution is compared exactly below, since
    // restoring copies the value. If 0.4 never turned up, the NAN would equal nothing and the test
    // would fail.
    if (fabs(gModel.protocolLambdas[i] - 0.4) < 1e-9) atPointFour = gModel.protocolX[i];
    if (fabs(gModel.protocolLambdas[i] - 0.45) < 1e-9) found = true;
  }
  EXPECT_TRUE(found);
  bool restored = false;
  for (double x : gModel.startX)
    if (x == atPointFour) restored = true;
  EXPECT_TRUE(restored);
  EXPECT_EQ(gModel.protocolLambdas.back(), 1.0);
}

TEST_F(GlobalHomotopy, FailingAtLambdaZeroGivesUp) {
  // Lambda 0 is the starting point, so there is no solved step to go back to and no smaller step
  // to try. The solve fails before the protocol is reached, which is why the list stays empty.
  gModel.failFrom = 0.0;
  gModel.failTo = 0.0;
  Instance in;
  const int r = in.call(DemandInitial, 0.0);
  EXPECT_NE(r, 0);
  EXPECT_TRUE(qtest::sinkHas("Error: could not solve simplified initialization for homotopy method."));
  EXPECT_TRUE(gModel.protocolLambdas.empty());
}

}  // namespace
