// One instance of a building model driven through dsblock_did: the
// parameter units of the radiator circuits, the plant, the pump, the weather
// reader and the zone surfaces after the initial call, their error texts,
// and the sections that run them after a change and during a homotopy.
#include <gtest/gtest.h>
#include <math.h>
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

// Zero and the band from -995 to -990 count as success, so -990 passes while -989 and 1 do not.
bool succeeded(int ierr) { return ierr == 0 || (ierr >= -995 && ierr <= -990); }

// The vectors, the time and the instance data come from ModelInstance; this adds short ways to
// reach them and a pass with a chosen homotopy state.
struct Instance : qtest::ModelInstance {
  Instance() : ModelInstance(L) {}
  // The string slots lie one behind the other with a fixed length, so slot k starts at k times
  // that length; the text is read up to its terminating zero.
  std::string slot(int k) { return std::string(qinStringSlots(did) + QIN_STRING_SLOT_LEN * k); }
  double* scratch() { return qinRealArea(did, QIN_AREA_SCRATCH_REAL); }
  double* guesses() { return qinRealArea(did, QIN_AREA_START_GUESS); }
  // The ten-floor index is mapped to this floor count. A reference is returned so that a test can
  // also plant a value in the entry.
  double& plant(int w10) { return W[L.plantW(w10)]; }

  // One pass of the sequence proper after a parameter change, with the given
  // homotopy state and no start.
  int changedPass(int homotopy, double lambda) {
    // The pass builds its own block instead of going through the model's entry, because the entry
    // would not let a test choose the homotopy state. The block points to local variables and must
    // not outlive this call.
    StackData sd;
    QINGetFunctionData(&sd);
    int demand = DemandEvent, ierr = 0;
    korvel::Block b{&demand, &validLevel, &time, X.data(), nullptr, U.data(), DP.data(), nullptr, nullptr,
                    F.data(), Y.data(), W.data(), QZ.data(), duser, iuser, cuser.data(), did, &sd, &ierr, &L};
    did->homotopyActive = homotopy;
    did->homotopyLambda = lambda;
    // A parameter change with the initial flag off is what selects the parameter sections without
    // a start. These flags have to be set before the sequence runs.
    did->parametersChangedFlag = 1;
    did->initialFlag = 0;
    did->restartPhase = 0;
    did->blockEnableFlag = 1;
    did->instanceQiErr = 0;
    QinCatchPoint cp;
    // The macro gives 0 when the catch point is set up and another value when a model error jumps
    // back to it. Both branches leave the catch point; the error branch also pops the marks that
    // the interrupted functions left on the stack, and reports 1.
    if (QIN_CATCH_ENTER(&cp) == 0) {
      korvel::sequenceProper(b);
      qinCatchLeave(&cp);
    } else {
      qinCatchLeave(&cp);
      QINJPopAllMarks(&sd);
      ierr = 1;
    }
    // The homotopy state is put back after success and after failure, so that later calls on this
    // instance run the full model.
    did->homotopyActive = 0;
    did->homotopyLambda = 1.0;
    return ierr;
  }
};

// The comparison alone cannot tell -0.0 from 0.0, since they are equal; the sign bit does. The
// temperature differences that are checked with this come out as 0.0 divided by a negative
// conductance.
bool negativeZero(double x) { return x == 0.0 && signbit(x); }

// Per floor count: 10, 3, 1.
double byFloors(double ten, double three, double one) { return L.N == 10 ? ten : L.N == 3 ? three : one; }

TEST(HydraulicInstance, CircuitsAfterTheInitialCall) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const std::vector<double>& W = m.W;
  for (int k = 1; k <= L.N; ++k) {
    SCOPED_TRACE(k);
    // Offsets are counted from the circuit's own base, so one table of offsets and values serves
    // each circuit.
    const int c = L.circuitConstW(k);
    const struct {
      int offset;
      double value;
    } expected[] = {{2, 0.017857142857142856},     {47, 0.017925430210325048},   {57, 1.5442861740360443},
                    {66, 0.008700000000000001},    {67, 39.45},                  {27, 2.2222222222222223},
                    {34, 5.555555555555556e-05},   {42, 1e-14},                  {45, 1.0},
                    {389, 1.0},                    {18, 1.0},                    {121, 3945.0000000000014},
                    {1042, 0.012338888104473249},  {1143, 0.5364349462412569},   {1148, 0.0011957542497345185},
                    {117, 1.7323196400000003},     {579, 0.17857142857142855}};
    // Values are compared bit for bit. A changed order of additions or products in the model can
    // fail this even when the formula is still right.
    for (const auto& e : expected) EXPECT_EQ(W[c + e.offset], e.value) << "c+" << e.offset;
    EXPECT_EQ(W[c + 1070], W[c + 1152]);
    EXPECT_NEAR(W[c + 1152], 315.27, 0.01);
    EXPECT_TRUE(negativeZero(W[L.circuitPipeWallDtW(k)]));
    // the splitters' flows: with equal nominal data every one is the circuit's
    for (int j = 0; j < 3; ++j) EXPECT_EQ(W[c + 599 + 144 * j], W[c + 2]);
    // Each of the ten masses is the density 995.586 times the volume stored three entries behind
    // it.
    for (int v = 0; v < 10; ++v) EXPECT_EQ(W[L.circuitMassW(k, v)], 995.586 * W[L.circuitMassW(k, v) + 3]) << v;
  }
  EXPECT_EQ(W[L.systemMassFlowW()], W[L.circuitConstW(1) + 2]);
  EXPECT_EQ(W[L.plantConstW()], W[L.circuitConstW(1) + 2]);
}

TEST(HydraulicInstance, PlantAndPumpAfterTheInitialCall) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const int c = L.circuitConstW(1);
  // The indices in this test are those of the ten-floor W vector; plant() moves them to the
  // build's own place.
  EXPECT_EQ(m.plant(28836), 125.443836);
  EXPECT_EQ(m.plant(28854), 0.00225);
  EXPECT_EQ(m.plant(28913), 0.00564692439315782);
  EXPECT_EQ(m.plant(28921), 2.5);
  EXPECT_EQ(m.plant(28932), 2.5);
  EXPECT_EQ(m.plant(28924), 0.9);
  EXPECT_EQ(m.plant(28926), 1125.0);
  EXPECT_EQ(m.plant(28976), 1e-14);
  EXPECT_EQ(m.plant(28979), 1.0);
  // The plant's pipes have the same data as the circuit's pipe, so their results must equal
  // circuit 1's entries exactly, without a tolerance.
  EXPECT_EQ(m.plant(29008), m.W[c + 1042]);
  EXPECT_EQ(m.plant(29109), m.W[c + 1143]);
  EXPECT_EQ(m.plant(29237), m.W[c + 1143]);
  EXPECT_EQ(m.plant(29246), m.W[c + 1152]);
  EXPECT_EQ(m.plant(28884), 2.2400685);
  EXPECT_EQ(m.plant(28883), 3.0000000000000004);
  EXPECT_EQ(m.plant(29364), 3.0000000000000004);
  for (int dT : {28929, 29106, 29234}) EXPECT_TRUE(negativeZero(m.plant(dT))) << dT;
  // pump
  for (int i : {29410, 29413, 29462}) EXPECT_EQ(m.plant(i), 3.587262749203556e-05) << i;
  // The value grows with the floor count: 24420 with ten floors, 7620 with three and 2820 with
  // one.
  EXPECT_EQ(m.plant(29414), (840.0 + 4800.0 * L.N) / 2);
  EXPECT_EQ(m.plant(29433), byFloors(0.37543267000950353, 0.11714975206684757, 0.043354632654660115));
  EXPECT_EQ(m.plant(29486), byFloors(170185.47084000005, 53104.55724000002, 19652.867640000008));
  // The products are grouped as the model groups them. Floating-point multiplication is not
  // associative, so other brackets could differ in the last bit and fail the exact comparison.
  EXPECT_EQ(m.plant(29486), ((0.1 * m.plant(29484)) * (0.05 * 0.05)) * (1.0 / m.plant(29462)));
  EXPECT_EQ(m.plant(29456), 1.0);
  EXPECT_EQ(m.plant(29585), 1.0);
  EXPECT_EQ(m.plant(29263), 0.0);
  EXPECT_EQ(m.plant(29264), 0.0);
  EXPECT_EQ(m.plant(29265), 0.7);
  EXPECT_EQ(m.plant(29269), 0.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.plant(29279 + i), 0.7) << i;
  EXPECT_EQ(m.plant(29368), m.plant(29343));
  EXPECT_EQ(m.plant(29365), 995.586 * m.plant(29368));
  // A block of 33 entries from 29519 is repeated right behind itself, from 29552 to 29584.
  for (int i = 0; i < 33; ++i) EXPECT_EQ(m.plant(29552 + i), m.plant(29519 + i)) << i;
}

TEST(HydraulicInstance, WeatherReaderAfterTheInitialCall) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  // 31536000 s is one year of 365 days of 86400 s each.
  EXPECT_EQ(m.plant(29619), 31536000.0);
  EXPECT_EQ(m.plant(29652), 31536000.0);
  EXPECT_EQ(m.plant(29620), 1.0);
  EXPECT_EQ(m.plant(29653), 1.0);
  EXPECT_EQ(m.plant(29632), 0.0);
  EXPECT_EQ(m.plant(29647), 1.0);
  EXPECT_EQ(m.plant(29630), 50.11);
  EXPECT_EQ(m.plant(29631), 50.11);
  EXPECT_EQ(m.plant(29645), 0.0);
  EXPECT_EQ(m.plant(29646), 8761.0);
  for (int i = 1; i <= L.nExteriorSurfaces(); ++i) EXPECT_EQ(m.W[L.exteriorRadiationConstW(i)], 0.2) << i;
  const std::string dir = QTEST_RESOURCES;
  // Slots 0 and 5 name the site file and slots 1 and 7 the weather file, so each table finds its
  // path in two places.
  EXPECT_EQ(m.slot(L.tableTextSlot(0)), dir + "geolocation.txt");
  EXPECT_EQ(m.slot(L.tableTextSlot(5)), dir + "geolocation.txt");
  EXPECT_EQ(m.slot(L.tableTextSlot(1)), dir + "weather.txt");
  EXPECT_EQ(m.slot(L.tableTextSlot(7)), dir + "weather.txt");
  ExternalObjectSlot* slots = qinExternalObjectFirst(m.did);
  // Slot 0 holds the table of the site and slot 1 that of the weather data; both must exist once
  // the initial call is over.
  EXPECT_NE(slots[0].object, nullptr);
  EXPECT_NE(slots[1].object, nullptr);
}

// Whole years of weather data, within 0.01 s.
TEST(HydraulicInstance, PeriodOfTheWeatherData) {
  // The tolerance lies on one side only. With 0.005 s more than a year the remainder is below 0.01
  // and the data count as whole years; 0.02 s is too much; a further full year is whole again;
  // 0.005 s too little leaves almost a full year as remainder and gives 0.
  const struct {
    double extra;
    double whole;
  } cases[] = {{0.005, 1.0}, {0.02, 0.0}, {31536000.0, 1.0}, {-0.005, 0.0}};
  for (const auto& c : cases) {
    Instance m;
    // Two parameters are moved by the same amount because two results are checked, and the change
    // has to be in place before the initial call.
    m.DP[L.plantDpAt(2936)] += c.extra;
    m.DP[L.plantDpAt(2942)] += c.extra;
    ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
    EXPECT_EQ(m.plant(29620), c.whole) << c.extra;
    EXPECT_EQ(m.plant(29653), c.whole) << c.extra;
  }
}

TEST(HydraulicInstance, ZoneSurfacesAfterTheInitialCall) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const std::vector<double>& W = m.W;
  for (int k = 1; k <= L.N; ++k) {
    SCOPED_TRACE(k);
    const int Z = L.zoneBaseW(k);
    EXPECT_EQ(W[Z + 13], 0.01);
    EXPECT_EQ(W[Z + 27], W[Z] * 0.5);
    EXPECT_EQ(W[Z + 28], -W[Z + 27]);
    EXPECT_EQ(W[Z + 11], 45300.945);
    EXPECT_EQ(m.guesses()[L.zoneFractionGuess(k)], 0.01);
    const int n = L.zoneSurfaceCount(k);
    const int m0 = L.zoneMatrixW(k);
    // Floor 1 has a slightly larger total area than the floors above it.
    EXPECT_EQ(W[L.zoneATotalW(k)], k == 1 ? 321.8 : 320.0);
    // The areas are added in the order of the surfaces, as the exact comparison below depends on
    // the order of rounding.
    double total = 0.0;
    for (int c = 1; c <= n; ++c) total = total + W[L.zoneSurfaceAreaW(k, c)];
    EXPECT_EQ(W[L.zoneATotalW(k)], total);
    // The matrix has n rows of n entries, stored row by row, so entry (r, c) lies at m0 + n * r +
    // c. Each row must repeat the first one, and its area fractions add up to 1 within rounding.
    for (int r = 0; r < n; ++r) {
      double row = 0.0;
      for (int c = 0; c < n; ++c) {
        EXPECT_EQ(W[m0 + n * r + c], W[m0 + c]);
        row += W[m0 + n * r + c];
      }
      EXPECT_NEAR(row, 1.0, 1e-15);
    }
    // The first fraction is 100 over the total area: 100 / 321.8 = 0.31075 on floor 1 and 100 /
    // 320 = 0.3125 above.
    EXPECT_EQ(W[m0], k == 1 ? 0.3107520198881293 : 0.3125);
    EXPECT_EQ(W[L.windowCapacityW(k)], 9720.0);
    EXPECT_EQ(W[L.windowConductanceW(k)], 19.83736627610801);
    EXPECT_EQ(W[L.windowTransmissionW(k)], 0.3999394223302516);
  }
  // the roof faces up: azimuth 0, tilt 180
  const int o = L.orientationW(L.nExteriorSurfaces());
  EXPECT_EQ(W[o], 1.0);
  EXPECT_EQ(W[o + 1], -1.0);
  EXPECT_EQ(W[o + 2], 0.0);
  // This is the sine of pi in double precision; it is not exactly 0 because pi itself is rounded.
  EXPECT_EQ(W[o + 3], 1.2246467991473532e-16);
  // a wall: cos(pi/2) in double precision, sine of the tilt 1
  EXPECT_EQ(W[L.orientationW(2) + 1], cos(0.017453292519943295 * 90.0));
  EXPECT_EQ(W[L.orientationW(2) + 3], 1.0);
  // mean heights of the walls of floor 1: height + position
  EXPECT_EQ(W[L.exteriorAreaW(2) + 1], 3.0 + W[L.positionZW(2)]);
}

// Error texts of the units with a parameter set before the initial call.
TEST(HydraulicInstance, MessagesOfFailedChecks) {
  const int p = L.circuitDp(1);
  // Each row gives a parameter, the value that breaks its check, and a part of the expected text.
  // The leakage row sits right on the limit: with R = 100 the value 0.01 equals 1/R, and the
  // condition l < 1/R is strict.
  const struct {
    int dp;
    double value;
    const char* text;
  } cases[] = {
      {L.plantDp() + 1, 0.0, "\nModel error - division by zero: (1.0) / (dT_nominal) = (1) / (0)\n"},
      {p + 55, 0.01,
       "Wrong parameters in valve model.\n  Rangeability R = 100\n  Leakage flow l = 0.01\n  Must have l < 1/R = 0.01"},
      {p + 54, 0.0, "(Radiators[1].valve.dpValve_nominal) / (Radiators[1].valve.fraK^2) = (400) / (0)"},
      {L.plantDp(), 0.0, "Failed condition: Radiators[1].split_a.res1.m_flow_nominal_pos > 0"},
      {p + 56, 0.0, "Failed condition: Radiators[1].valve.res3.l > 0"},
      {p + 9, 0.0, "(1.0) / (Radiators[1].TinteriorPID.Nd)"},
      {p + 95, 0.0, "(1.0) / (Radiators[1].pip1.lambdaIns)"},
      {L.plantDpAt(2863), 0.0, "(1.0) / (TSetBoiPID.Nd)"},
      {L.plantDpAt(2897), 0.0, "(1.0) / (pipe_b.lambdaIns)"},
      {L.plantDpAt(2925), 0.0, "(1.0) / (pump.riseTime)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case gets an instance of its own, so one broken parameter cannot hide the next. The
    // sink is cleared because the texts collect there, and an older message could satisfy the
    // search.
    Instance m;
    m.DP[c.dp] = c.value;
    qtest::clearSink();
    EXPECT_EQ(m.call(DemandInitial), QiErrFailed);
    EXPECT_TRUE(qtest::sinkHas(c.text)) << qtest::sinkText();
  }
  // the limit check of the parameter entry comes before the limiter's own
  Instance m;
  m.DP[L.plantDpAt(2858)] = 0.0;
  m.DP[L.plantDpAt(2859)] = 1.0;
  qtest::clearSink();
  EXPECT_EQ(m.call(DemandInitial), QiErrFailed);
  EXPECT_TRUE(qtest::sinkHas("TSetBoiPID.yMax >= TSetBoiPID.yMin")) << qtest::sinkText();
  // The limiter's text must be absent, which shows that the first failed check ended the call
  // before the second was reached.
  EXPECT_FALSE(qtest::sinkHas("limiter.uMax"));
}

// A zero pipe-wall conductance is an always-singular scalar system; the
// zero-sum area fractions name the zone's ports.
TEST(HydraulicInstance, SingularConductorAndZeroAreaSums) {
  {
    Instance m;
    // The value is not zero, so the division check on lambdaIns lets it pass. Its reciprocal would
    // be 1e320, beyond the range of a double, and becomes infinite.
    m.DP[L.circuitDp(1) + 95] = 1e-320;  // lambdaIns: an infinite insulation resistance, G = 0
    qtest::clearSink();
    EXPECT_EQ(m.call(DemandInitial), QiErrFailed);
    EXPECT_TRUE(qtest::sinkHas("Scalar system is always singular, it may be possible to evaluate parameters to "
                               "avoid this, for Radiators[1].pip1.conPipWal[1].dT = (0.0)/( "
                               "-Radiators[1].pip1.conPipWal[1].G)"))
        << qtest::sinkText();
  }
  // every area of zone N zero
  Instance z;
  // A width of zero makes the surface's area zero. With this done for all surfaces of the zone,
  // the fraction's divisor is a sum of zeros.
  for (int c = 1; c <= L.zoneSurfaceCount(L.N); ++c) {
    const int con = L.zoneSurfaceConstruction(L.N, c);
    z.DP[L.constructionBase(con).dp] = 0.0;  // width
  }
  qtest::clearSink();
  EXPECT_EQ(z.call(DemandInitial), QiErrFailed);
  const std::string port = "building.zone_habitable_" + std::to_string(L.N) + ".surfaces.toSurfacesPorts[";
  // The message has to show port 1 as the numerator and as the first term of the sum in the
  // divisor.
  EXPECT_TRUE(qtest::sinkHas(("(" + port + "1].A) / (" + port + "1].A+").c_str())) << qtest::sinkText();
}

// After the initial call a changed parameter runs the parameter sections
// without building the tables again; during a homotopy step with lambda
// 0.5 only the homotopy-independent section runs.
TEST(HydraulicInstance, ParameterChangeAndHomotopy) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  // The two table objects are remembered by address; equal addresses at the end show that the same
  // objects are still in use.
  ExternalObjectSlot* slots = qinExternalObjectFirst(m.did);
  void* site = slots[0].object;
  void* data = slots[1].object;
  const int lambdaIns = L.plantDpAt(2897);
  const double G = m.plant(29237);
  const int Z = L.zoneBaseW(1);

  m.DP[lambdaIns] = 0.02;
  // The values -1.0 are markers. A section that runs writes its result over them, and one that is
  // skipped leaves them, so they tell the two kinds of section apart.
  m.plant(29630) = -1.0;
  m.W[Z + 11] = -1.0;
  // The homotopy is active with lambda 0.5 here, and in the later pass it is off; the changed
  // parameter is the same in both.
  ASSERT_EQ(m.changedPass(1, 0.5), 0) << qtest::sinkText();
  EXPECT_EQ(m.plant(29237), G);            // body A did not run
  EXPECT_EQ(m.plant(29630), -1.0);         // nor the range of the site table
  EXPECT_EQ(m.W[Z + 11], 45300.945);       // the homotopy-independent section did
  EXPECT_TRUE(negativeZero(m.plant(29234)));

  ASSERT_EQ(m.changedPass(0, 1.0), 0) << qtest::sinkText();
  // The full pass has now picked up the larger lambdaIns of pipe_b, which the homotopy pass had
  // left out.
  EXPECT_GT(m.plant(29237), G);
  EXPECT_EQ(m.plant(29630), 50.11);
  EXPECT_EQ(slots[0].object, site);  // no table was built again
  EXPECT_EQ(slots[1].object, data);
}

// The initial states that the volumes and masses computed here feed.
TEST(HydraulicInstance, InitialStatesOfTheCircuitAndThePump) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  const int x = L.circuitX(1), n = L.circuitStateCount(1);
  // States 2 to 6 share one value and states 7 to n - 2 another, with n - 1 apart from both. The
  // second range depends on the circuit's state count, so its end is taken from n.
  for (int j = 2; j <= 6; ++j) EXPECT_EQ(m.X[x + j], 223860.50747520005) << j;
  for (int j = 7; j <= n - 2; ++j) EXPECT_EQ(m.X[x + j], 14942.85714285714) << j;
  EXPECT_EQ(m.X[x + n - 1], 99619.04761904762);
  EXPECT_EQ(m.X[L.pumpVolumeX()], 1494.2857142857142);
  // The pump's state starts at the nominal mass flow, the value that entry 2 of each circuit's
  // block also has.
  EXPECT_EQ(m.X[L.pumpSpeedX()], 0.017857142857142856);
}

// Evaluations without a parameter change do not enter these units.
TEST(HydraulicInstance, NoUnitRunsWithoutAParameterChange) {
  Instance m;
  ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
  // The list takes sample entries from the circuits, the plant, the pump, the weather reader and
  // the zone surfaces, so a run of one of these units would show.
  const int entries[] = {L.circuitConstW(1) + 2,  L.circuitConstW(L.N) + 1143, L.plantW(29237),
                         L.plantW(29486),         L.plantW(29630),             L.plantW(29620),
                         L.zoneATotalW(1),        L.orientationW(1),           L.zoneBaseW(L.N) + 11,
                         L.windowTransmissionW(1), L.circuitPipeWallDtW(1),     L.exteriorRadiationConstW(1)};
  // The marker -7.0 is written over the computed results. These entries are set only on a
  // parameter change, so the marker has to survive each of the four demands.
  for (int i : entries) m.W[i] = -7.0;
  for (int demand : {DemandOutputs, DemandDerivatives, DemandAuxiliaries, DemandEvent}) {
    // The time moves on before each call, so that no demand is evaluated at a time already
    // handled.
    m.time += 1.0;
    // Codes in the accepted band may come back from these demands, so the test does not insist on
    // 0.
    ASSERT_TRUE(succeeded(m.call(demand))) << qtest::sinkText();
    for (int i : entries) EXPECT_EQ(m.W[i], -7.0) << "demand " << demand << ", W[" << i << "]";
  }
}

}  // namespace
