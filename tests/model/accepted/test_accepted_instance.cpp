// The auxiliary level on one instance of a building model: the level's
// gating, the pump-head check, the zone-air, water-volume and boundary
// checks, the solar angle unit and the monitoring units, each driven on the
// instance's arrays after the initial call.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "../model_instance.h"
#include "accepted/accepted_units.h"
#include "capture_logger.h"
#include "conventions/conventions.h"
#include "identity.h"
#include "layout.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"
#include "units/units.h"

namespace {

using namespace korvel;

// The layout for the floor count this test is built with. The tests share it, and expectations
// that hold for one building size branch on L.N.
const Layout L(QTEST_FLOORS);

// A model instance that has passed its initial call, together with the demand, error code and
// stack data a unit needs when a test calls it directly instead of through the entry.
struct Instance : qtest::ModelInstance {
  int demand = DemandAuxiliaries;
  int ierr = 0;
  StackData sd{};

  // The flags are cleared so that a test starts between events and sets eventFlag itself where
  // relations must be re-evaluated. The second clearSink drops messages of the initial call, so
  // later sink checks see those of the test alone.
  Instance() : ModelInstance(L) {
    qtest::clearSink();
    EXPECT_EQ(call(DemandInitial), 0) << qtest::sinkText();
    QINPropagateDidToThread(did);
    QINGetFunctionData(&sd);
    did->initialFlag = 0;
    did->eventFlag = 0;
    did->parametersChangedFlag = 0;
    qtest::clearSink();
  }
  // The Block is built on pointers to this object's sd, demand and ierr, so it must not be used
  // after the Instance is gone.
  Block block() { return ModelInstance::block(&sd, &demand, &ierr); }
  // Runs f and tells whether it ended in a raised error. The catch point returns zero on the first
  // pass, which runs f; an error raised inside comes back here with a nonzero value and takes the
  // else branch, skipping the rest of f.
  template <class Fn>
  bool raises(Fn&& f) {
    QinCatchPoint cp;
    volatile bool raised = false;
    if (QIN_CATCH_ENTER(&cp) == 0) {
      f();
    } else {
      raised = true;
      // Pops the marks left by the abandoned call and clears the stored error, so that the same
      // instance can run further units after an expected failure.
      QINJPopAllMarks(&sd);
      did->instanceQiErr = 0;
    }
    qinCatchLeave(&cp);
    return raised;
  }
  RelationTables relations() { return relationTables(did); }
};

// The double nearest to x whose image under f is exactly target (searched a
// few thousand steps around x), or NaN.
template <class F>
double preimage(double x, double target, F f) {
  // Walks outwards one representable double at a time in both directions, testing x itself first.
  // The range checks include their ends, so a test of an end needs the exact value: an image one
  // rounding step outside would fail the check.
  double up = x, down = x;
  for (int i = 0; i < 4000; ++i) {
    if (f(up) == target) return up;
    if (f(down) == target) return down;
    up = nextafter(up, INFINITY);
    down = nextafter(down, -INFINITY);
  }
  // Rounding may leave no double that maps onto the target, so callers test for NaN before they
  // use the result.
  return NAN;
}

// ---- level gating ---------------------------------------------------------------------

TEST(AcceptedLevel, RunsAtTheDemandsOfTheTable) {
  // One row per entry call: the state of the instance before it, the demand, and whether the
  // auxiliary level is expected to run. The two accepted-point rows differ in levelThree alone: a
  // point already at level 3 is not evaluated again, while crossings, event and terminal run the
  // level even then.
  struct Case {
    const char* name;
    int demand;
    bool levelThree;  // validLevel already 3
    bool parameters;  // a parameter was set before
    int oneIteration;
    bool runs;
  } cases[] = {
      {"outputs", DemandOutputs, false, false, 0, false},
      {"derivatives", DemandDerivatives, false, false, 0, false},
      {"derivatives after a parameter change", DemandDerivatives, false, true, 0, true},
      {"accepted point", DemandAuxiliaries, false, false, 0, true},
      {"accepted point again", DemandAuxiliaries, true, false, 0, false},
      {"crossings at level 3", DemandCrossings, true, false, 0, true},
      {"event", DemandEvent, true, false, 0, true},
      {"terminal", DemandTerminal, true, false, 0, true},
      {"crossings, one iteration -1", DemandCrossings, false, false, -1, false},
  };
  // Each row gets a fresh instance, brought to the derivative level and, where asked, on to level
  // 3 by an accepted point, so no row depends on the one before.
  for (const Case& c : cases) {
    Instance in;
    ASSERT_EQ(in.call(DemandDerivatives), 0) << qtest::sinkText();
    if (c.levelThree) ASSERT_EQ(in.call(DemandAuxiliaries), 0) << qtest::sinkText();
    const int dp = L.pumpDpW();
    const int r = L.relationPumpHead();
    // NaN marks the pump head and both crossing entries of its relation. The level overwrites all
    // three when it runs, so a NaN left after the call shows that it did not. Relation r counts
    // from 1 and owns entries 2r - 2 and 2r - 1.
    in.W[dp] = NAN;
    in.QZ[2 * r - 2] = in.QZ[2 * r - 1] = NAN;
    // Counting up the change counter announces a parameter change to the entry without altering a
    // value. That is enough to make a derivative call run the auxiliary level.
    if (c.parameters) qinCountUp(&in.iuser[QIN_I_PARAMETER_CHANGES]);
    in.did->OneIteration = c.oneIteration;
    EXPECT_TRUE(qiErrIsSuccess(in.call(c.demand))) << c.name << qtest::sinkText();
    EXPECT_EQ(!isnan(in.W[dp]), c.runs) << c.name;
    EXPECT_EQ(!isnan(in.QZ[2 * r - 2]) && !isnan(in.QZ[2 * r - 1]), c.runs) << c.name;
  }
}

// ---- pump head ----------------------------------------------------------------------------

// The report keeps the first 400 characters of the message.
std::string pumpHeadReport(const char* head) {
  // Builds the expected report. The cut at 400 characters applies to the message alone, so the two
  // leading blanks and the failed condition come on top. The limits follow 4800 N + 840; a count
  // other than 10 or 1 is taken as three floors, 15240.
  const std::string message = std::string("In ") + modelIdentifier(L.N) +
                              ".pump: Model operates with head -dp = " + head +
                              " Pa,\n    exceeding the pressure allowed by the parameter " + modelIdentifier(L.N) +
                              ".pump.dpMax.\n    This can happen if the model forces a high mass flow rate through a "
                              "closed actuator,\n    or if the performance record is unreasonable. Please verify your "
                              "model, and\n    consider using one of the other pump or fan models.";
  return "  " + message.substr(0, 400) + "\n  Failed condition:  -pump.dp <= " +
         (L.N == 10  ? "48840.0"
          : L.N == 1 ? "5640.0"
                     : "15240.0");
}

// Drives the check by moving the outlet pressure, since the unit forms dp as the fixed pressure
// less the outlet. The steps build on each other: the relation result stored at one event decides
// what happens until the next.
TEST(AcceptedPumpHead, LimitScaleAndTheErrorAfterAnEvent) {
  Instance in;
  Block b = in.block();
  const int r = L.relationPumpHead();
  // For ten floors this is 48840, for three 15240 and for one 5640, the figures in the expected
  // report.
  const double limit = 4800.0 * L.N + 840.0;
  const double pFixed = in.DP[L.plantFixedPressureDp()];
  double& outlet = in.W[L.plantTvEntryW(35)];
  RelationTables t = in.relations();

  // The event flag makes the unit re-evaluate the relation and store its result; without it the
  // stored result is used.
  in.did->eventFlag = 1;
  outlet = pFixed + limit;  // dp = -limit: on the limit
  EXPECT_FALSE(in.raises([&] { acceptedPlantPumpHead(b, plantUnit(L)); })) << qtest::sinkText();
  EXPECT_EQ(in.W[L.pumpDpW()], -limit);
  // On the limit the relation's value is -dp - limit = 0 and the condition still holds, so
  // equality passes. The tables are indexed differently: results by r itself, values, scales and
  // offsets by r - 1.
  EXPECT_EQ(t.values[r - 1], 0.0);
  EXPECT_NE(t.results[r], 0);
  EXPECT_EQ(t.scales[r - 1], limit);
  // The scale is the size of dp but at least 1, so 1, -1 and 0.25 all give 1. The last of these
  // passes also leaves the stored result true for the next step.
  for (double dp : {1.0, -1.0, 0.25}) {
    outlet = pFixed - dp;
    EXPECT_FALSE(in.raises([&] { acceptedPlantPumpHead(b, plantUnit(L)); }));
    EXPECT_EQ(t.scales[r - 1], 1.0) << dp;
  }

  // above the limit: only the crossing functions follow until an event
  in.did->eventFlag = 0;
  // dp becomes -2 limit, so the relation's value is 2 limit - limit = limit, and both crossing
  // entries hold it less the relation's offset. No error is raised yet, because the result from
  // the last event is still true.
  outlet = pFixed + 2 * limit;
  EXPECT_FALSE(in.raises([&] { acceptedPlantPumpHead(b, plantUnit(L)); }));
  EXPECT_EQ(in.QZ[2 * r - 2], limit - t.offsets[r - 1]);
  EXPECT_EQ(in.QZ[2 * r - 1], in.QZ[2 * r - 2]);
  in.did->eventFlag = 1;
  qtest::clearSink();
  // The event re-evaluates the relation to false, which raises the error. The reported head is
  // twice the limit, for instance 2 * 48840 = 97680 with ten floors.
  EXPECT_TRUE(in.raises([&] { acceptedPlantPumpHead(b, plantUnit(L)); }));
  const std::string head = L.N == 10 ? "97680" : L.N == 1 ? "11280" : "30480";
  EXPECT_TRUE(qtest::sinkHas(pumpHeadReport(head.c_str()))) << qtest::sinkText();
  // the result stays false between events
  in.did->eventFlag = 0;
  EXPECT_TRUE(in.raises([&] { acceptedPlantPumpHead(b, plantUnit(L)); }));
}

// ---- zone air -----------------------------------------------------------------------------

TEST(AcceptedZoneAir, TemperatureAndPressureOfTheAirVolume) {
  // Checks the zone's air unit against hand-computed values, then at the ends of its temperature
  // range, with a NaN enthalpy and with a zero volume. The inputs are written straight into W and
  // X at the indices the check record gives.
  Instance in;
  Block b = in.block();
  const ZoneAirCheck& z = zoneAirCheck(L, 1);
  EXPECT_EQ(z.dT, L.zoneAirDeltaTW(1));
  // The slots index the stored last values, so they must not be negative. Each zone takes two in a
  // row, dT then pressure: zone 10 starts at 856 + 2 * 9 = 874.
  ASSERT_GE(z.dTSlot, 0);
  ASSERT_GE(z.pSlot, 0);
  if (L.N == 10) {
    EXPECT_EQ(z.dTSlot, 856);
    EXPECT_EQ(z.pSlot, 857);
    EXPECT_EQ(zoneAirCheck(L, 10).dTSlot, 874);
  }
  auto run = [&] { return in.raises([&] { zoneAirCheckStep(b, z); }); };
  // dT is (h - 2501014.5 x) / (1006 (1 - x) + 1860 x). With x = 0.008 that is (41277.588 -
  // 20008.116) / 1012.832 = 21. The mass over the volume, 60 / 50 = 1.2, is the ratio for which
  // 101325 is expected.
  in.W[z.X1] = 0.008;
  in.W[z.h] = 41277.588;
  in.X[z.m] = 60.0;
  in.W[z.V] = 50.0;
  EXPECT_FALSE(run()) << qtest::sinkText();
  EXPECT_NEAR(in.W[z.dT], 21.0, 1e-12);
  EXPECT_EQ(in.W[z.X2], 0.992);
  EXPECT_EQ(in.W[z.T], 273.15 + in.W[z.dT]);
  EXPECT_EQ(in.W[z.p], 101325.0);

  // the range ends pass; X[1] = 0 makes dT = h/1006
  in.W[z.X1] = 0.0;
  for (double T : {200.0, 423.15}) {
    // The plain inverse (T - 273.15) * 1006, for example 150900 for 423.15, may miss T by a
    // rounding step, so preimage looks for the enthalpy that gives the end exactly.
    in.W[z.h] = preimage((T - 273.15) * 1006, T, [](double h) { return 273.15 + h / 1006.0; });
    ASSERT_FALSE(isnan(in.W[z.h]));
    EXPECT_FALSE(run()) << T << qtest::sinkText();
    EXPECT_EQ(in.W[z.T], T);
  }
  qtest::clearSink();
  // A NaN temperature makes T >= 200 false, so it is reported as a violation of the minimum
  // instead of passing unnoticed.
  in.W[z.h] = NAN;
  EXPECT_TRUE(run());
  EXPECT_TRUE(qtest::sinkHas("In " + std::string(modelIdentifier(L.N)) +
                             ".building.zone_habitable_1.airvolume.air.dynBal.medium: Temperature T exceeded its "
                             "minimum allowed value of -73.15 degC (200 Kelvin)\nas required from medium model "
                             "\"BuildingSystems.Media.Air\".\n  Failed condition: noEvent(building.zone_habitable_1."
                             "airvolume.air.dynBal.medium.T >= 200.0)"))
      << qtest::sinkText();

  // a zero volume is singular whatever the mass
  in.W[z.h] = 0.0;
  // The mass is zero too, making the pressure equation 0 / 0. Unlike the temperature equation in
  // the next test, it still raises instead of falling back on the last value.
  in.W[z.V] = 0.0;
  in.X[z.m] = 0.0;
  qtest::clearSink();
  EXPECT_TRUE(run());
  EXPECT_TRUE(qtest::sinkHas("Scalar system is always singular")) << qtest::sinkText();
  EXPECT_TRUE(qtest::sinkHas("building.zone_habitable_1.pAirMean")) << qtest::sinkText();
}

// When divisor and numerator of the temperature equation both vanish, any dT solves it, and the
// unit takes the value stored at its slot.
TEST(AcceptedZoneAir, ZeroOverZeroKeepsTheLastDeltaT) {
  Instance in;
  Block b = in.block();
  const ZoneAirCheck& z = zoneAirCheck(L, L.N);
  // 1006 (1 - x) + 1860 x = 0 exactly, and h = 2501014.5 x
  const double x = preimage(-1006.0 / 854.0, 0.0, [](double v) { return 1006.0 * (1 - v) + 1860.0 * v; });
  // The divisor must be exactly zero for this case. Where no double near -1006/854 gives that in
  // rounded arithmetic, the case cannot be set up and the test is skipped.
  if (isnan(x)) GTEST_SKIP() << "no exactly singular fraction near -1006/854";
  in.W[z.X1] = x;
  in.W[z.h] = 2501014.5 * x;
  in.W[z.V] = 50.0;
  in.X[z.m] = 60.0;
  // 17.5 follows from no other input here, so finding it in dT shows that the stored value was
  // used.
  lastValues(in.did)[z.dTSlot] = 17.5;
  // The flag changes the reporting alone: the same dT is expected with and without it, but the
  // singular-system message appears just when it is set.
  for (int flags : {0, (int)QIN_FLAG_REPORT_SINGULAR}) {
    in.iuser[QIN_I_FLAGS] = flags;
    qtest::clearSink();
    EXPECT_FALSE(in.raises([&] { zoneAirCheckStep(b, z); })) << qtest::sinkText();
    EXPECT_EQ(in.W[z.dT], 17.5);
    EXPECT_EQ(qtest::sinkHas("Singular scalar system. Using minimum norm solution"), flags != 0) << qtest::sinkText();
  }
}

// ---- water volumes and inlets ------------------------------------------------------------

TEST(AcceptedWaterVolumes, OrderTemperaturesAndTheFirstFailure) {
  // The list starts with the N circuit pipes, then come four plant volumes from the boiler to the
  // pump, then four volumes per circuit: N + 4 + 4 N = 5 N + 4, or 54 for ten floors. A p of -1
  // marks a volume without a pressure entry.
  const WaterVolumeList& list = waterVolumes(L);
  ASSERT_EQ(list.n, 5 * L.N + 4);
  EXPECT_STREQ(list.volume[0].medium, "Radiators[1].pip1.vol[1].dynBal.medium");
  EXPECT_STREQ(list.volume[L.N].medium, "boiler.vol.dynBal.medium");
  EXPECT_EQ(list.volume[L.N].p, -1);
  EXPECT_EQ(list.volume[L.N + 3].p, -1);  // pump.vol
  EXPECT_STREQ(list.volume[L.N + 4].pressure, "Radiators[1].valve.res1.port_b");
  EXPECT_STREQ(list.volume[list.n - 1].medium,
               ("Radiators[" + std::to_string(L.N) + "].split_b.vol.dynBal.medium").c_str());
  // Two volumes sharing a temperature entry would overwrite each other's result, so each index may
  // occur once.
  std::vector<bool> seen(L.nw());
  for (int i = 0; i < list.n; ++i) {
    EXPECT_FALSE(seen[list.volume[i].T]) << i;
    seen[list.volume[i].T] = true;
  }

  Instance in;
  Block b = in.block();
  const WaterVolume& pipe = list.volume[0];
  // The enthalpy of a volume is either a state in X or an entry of W. Returning a reference lets
  // the test read and set it the same way in both cases.
  auto h = [&](const WaterVolume& v) -> double& { return v.hInX ? in.X[v.h] : in.W[v.h]; };
  // This equals e / 4184 + 273.15, since 1142859.6 = 273.15 * 4184; 83680 gives 20 + 273.15 =
  // 293.15. The factored form matters for the exact range ends, because another form may round
  // differently.
  auto T = [](double e) { return (-1142859.5999999999 - e) * (-0.0002390057361376673); };
  h(pipe) = 83680.0;
  EXPECT_FALSE(in.raises([&] { waterVolumeStep(b, pipe); })) << qtest::sinkText();
  EXPECT_DOUBLE_EQ(in.W[pipe.T], 293.15);
  // Both ends of the range are allowed. They lie near enthalpies of -4184 and 543920, and preimage
  // finds the doubles that meet them exactly.
  for (double t : {272.15, 403.15}) {
    h(pipe) = preimage((t - 273.15) * 4184.0, t, T);
    ASSERT_FALSE(isnan(h(pipe)));
    EXPECT_FALSE(in.raises([&] { waterVolumeStep(b, pipe); })) << t;
  }

  // the checks in their order: the first failing volume is reported
  const WaterVolume& valve = list.volume[L.N + 4];
  const WaterVolume& pump = list.volume[L.N + 3];
  h(pipe) = 83680.0;
  // Both volumes now fail: the valve at about 416.55 K is above 403.15, the pump at 273.15 - 10000
  // / 4184 = 270.76 K is below 272.15. The plant volumes come before the valves and the first
  // error ends the run, so the pump's is reported.
  h(valve) = 600000.0;
  h(pump) = -10000.0;
  qtest::clearSink();
  EXPECT_TRUE(in.raises([&] {
    for (int k = 1; k <= L.N; ++k) acceptedCircuitPipeVolume(b, circuitUnit(L, k));
    acceptedPlantWaterVolumes(b, plantUnit(L));
    for (int k = 1; k <= L.N; ++k) acceptedCircuitWaterVolumes(b, circuitUnit(L, k));
  }));
  EXPECT_TRUE(qtest::sinkHas("In " + std::string(modelIdentifier(L.N)) +
                             ".pump.vol.dynBal.medium: Temperature T = 270.76 K exceeded its minimum allowed value "
                             "of -1 degC (272.15 Kelvin) as required from medium model \"Buildings.Media.Water\".\n"
                             "  Failed condition: noEvent(pump.vol.dynBal.medium.T >= 272.15)"))
      << qtest::sinkText();
  // With the pump back at 20 degrees C, the valve's own violation is what circuit 1 reports.
  h(pump) = 83680.0;
  qtest::clearSink();
  EXPECT_TRUE(in.raises([&] { acceptedCircuitWaterVolumes(b, circuitUnit(L, 1)); }));
  EXPECT_TRUE(qtest::sinkHas("noEvent(Radiators[1].valve.vol.dynBal.medium.T <= 403.15)")) << qtest::sinkText();
  // a negative pressure: the valve's outlet names it
  h(valve) = 83680.0;
  // The enthalpy is back in range, so the temperature checks pass and the pressure check is the
  // one to fail. Its report names the port the pressure belongs to, not the medium.
  in.W[valve.p] = -1.0;
  qtest::clearSink();
  EXPECT_TRUE(in.raises([&] { acceptedCircuitWaterVolumes(b, circuitUnit(L, 1)); }));
  EXPECT_TRUE(
      qtest::sinkHas("Pressure (= -1 Pa) of medium \"Buildings.Media.Water\" is negative\n(Temperature = "
                     "293.15 K)\n  Failed condition: noEvent(Radiators[1].valve.res1.port_b.p >= 0.0)"))
      << qtest::sinkText();
}

// Zone 1's first inlet fraction is the single input: the inlet unit spreads it and its complement
// over all zones, and the boundary unit checks the pairs.
TEST(AcceptedWaterVolumes, InletFractionsAndTheirBoundaryChecks) {
  Instance in;
  Block b = in.block();
  const int x = L.zoneInletFractionW(1, 1);
  // The order matters: the boundary checks read the fractions that the inlet unit writes, so
  // calling them first would test the previous values.
  auto run = [&] {
    return in.raises([&] {
      acceptedBuildingInlets(b, buildingUnit(L));
      acceptedBuildingBoundaries(b, buildingUnit(L));
    });
  };
  for (double v : {0.0, 1.0, 0.25}) {
    in.W[x] = v;
    EXPECT_FALSE(run()) << v << qtest::sinkText();
    for (int k = 1; k <= L.N; ++k) {
      EXPECT_EQ(in.W[L.zoneInletFractionW(k, 1)], v);
      EXPECT_EQ(in.W[L.zoneInletFractionW(k, 2)], 1 - v);
    }
  }
  // The element reported is the negative one. A fraction of 1.5 makes the second 1 - 1.5 = -0.5,
  // while -0.5 is itself the first.
  struct Case {
    double x;
    const char* element;
  } cases[] = {{1.5, "X_boundary(2) = "}, {-0.5, "X_boundary(1) = "}};
  for (const Case& c : cases) {
    in.W[x] = c.x;
    qtest::clearSink();
    EXPECT_TRUE(run()) << c.x;
    EXPECT_TRUE(qtest::sinkHas(c.element)) << qtest::sinkText();
    EXPECT_TRUE(qtest::sinkHas("building.zone_habitable_1.airpathIn.X_in_internal")) << qtest::sinkText();
    // Every zone holds the same bad pair, but the error at zone 1 ends the run before zone 2 is
    // checked.
    EXPECT_FALSE(qtest::sinkHas("building.zone_habitable_2.airpathIn")) << qtest::sinkText();
  }
}

// ---- solar angles -------------------------------------------------------------------------

// A surface's radiation record for latitude phi, declination delta and hour
// angle w (radians), as the outer-wall unit computes it.
void setSun(Instance& in, const SolarAngleUnit& u, double phi, double delta, double w) {
  // R[10] and R[11] are sine and cosine of the latitude, R[3] the declination, R[2] the cosine of
  // the zenith angle, R[6] the solar time in hours. The divisor is pi / 12, the hour angle per
  // hour: w = 0.3 gives 12 + 1.146 = 13.146. R[1] = 0.5 stands for an incidence of 60 degrees.
  double* R = in.W.data() + u.R;
  R[10] = sin(phi);
  R[11] = cos(phi);
  R[3] = delta;
  R[2] = R[11] * cos(delta) * cos(w) + R[10] * sin(delta);
  R[6] = 12.0 + w / 0.2617993877991494;
  R[1] = 0.5;
  in.W[u.latitude] = phi * 57.29577951308232;
}

TEST(AcceptedSolarAngles, QuotientClippingAndItsGuards) {
  Instance in;
  Block b = in.block();
  const SolarAngleUnit u = solarAngleUnit(L, 2);
  double* R = in.W.data() + u.R;
  setSun(in, u, 0.8, 0.3, 0.4);
  // zenith at 90 degrees, cosAngleLat 0.5: the quotient is -2 sin(angleDec)
  R[2] = 0.0;
  R[10] = 0.3;
  R[11] = 0.5;
  for (double q : {1.5, -1.5}) {
    // R[13] keeps the raw quotient and R[12] the clipped one. For q = 1.5 the sine is -0.75 and
    // 0.75 / 0.5 = 1.5, clipped to 1. Without clipping acos would be undefined; with it the angle
    // in R[14] is 0 or 180 degrees.
    R[3] = asin(-q / 2);
    EXPECT_FALSE(in.raises([&] { solarAngleStep(b, u); })) << qtest::sinkText();
    EXPECT_NEAR(R[13], q, 1e-15);
    EXPECT_EQ(R[12], q > 0 ? 1.0 : -1.0);
    EXPECT_EQ(R[14], q > 0 ? 0.0 : 180.0);
  }
  const std::string k = std::to_string(u.k);
  // A zenith cosine of 1 gives a zenith angle of 0, whose sine makes the divisor of the quotient
  // exactly zero, so the division guard must raise.
  R[2] = 1.0;
  qtest::clearSink();
  EXPECT_TRUE(in.raises([&] { solarAngleStep(b, u); }));
  EXPECT_TRUE(qtest::sinkHas("division by zero: (ambience.radiation[" + k + "].sinAngleLat*ambience.radiation[" + k +
                             "].cosAngleZen-sin(ambience.radiation[" + k + "].angleDec)) / (ambience.radiation[" + k +
                             "].cosAngleLat*sin(ambience.radiation[" + k + "].angleZen))"))
      << qtest::sinkText();
  // One rounding step above 1 already lies outside acos's domain, so the error comes from acos,
  // before the division is reached.
  R[2] = nextafter(1.0, 2.0);
  qtest::clearSink();
  EXPECT_TRUE(in.raises([&] { solarAngleStep(b, u); }));
  EXPECT_TRUE(qtest::sinkHas("Modelica.Math.acos (ambience.radiation[" + k + "].cosAngleZen)")) << qtest::sinkText();
}

TEST(AcceptedSolarAngles, AzimuthAltitudeAndTheSign) {
  Instance in;
  Block b = in.block();
  in.did->eventFlag = 1;
  // The sun stands shortly after solar noon: w = 0.0198 is about 0.076 hours, so the solar time is
  // 12.076 and the azimuth must be positive.
  const double phi = 52.52 * 0.017453292519943295, delta = 0.4092455997, w = 0.0198203182;
  const int n = L.nExteriorSurfaces();
  for (int k = 1; k <= n; ++k) setSun(in, solarAngleUnit(L, k), phi, delta, w);
  for (int k = 1; k <= n; ++k) {
    const SolarAngleUnit u = solarAngleUnit(L, k);
    EXPECT_FALSE(in.raises([&] { solarAngleStep(b, u); })) << k << qtest::sinkText();
  }
  const SolarAngleUnit first = solarAngleUnit(L, 1);
  // The azimuth from atan2 needs neither the clipped quotient nor a separate sign, which makes it
  // an independent reference for the unit's acos and its choice of sign.
  const double expected = atan2(sin(w), cos(w) * sin(phi) - tan(delta) * cos(phi)) * 57.29577951308232;
  EXPECT_NEAR(in.W[first.O + 1], expected, 1e-9);
  EXPECT_NEAR(in.W[first.O + 1], 2.1436063979, 1e-9);
  for (int k = 1; k <= n; ++k) {
    const SolarAngleUnit u = solarAngleUnit(L, k);
    EXPECT_EQ(in.W[u.flag], 1.0) << k;
    EXPECT_EQ(in.W[u.O + 1], in.W[first.O + 1]) << k;
    EXPECT_EQ(in.W[u.O + 2], in.W[first.O + 2]) << k;
    EXPECT_EQ(in.W[u.R], in.W[first.R]) << k;
    // The first entry of the record is the zenith angle in radians, so the altitude is 90 less
    // that angle in degrees. The expression repeats the unit's arithmetic because the comparison
    // is exact.
    EXPECT_EQ(in.W[u.O + 2], 90 - 0.3183098861837907 * in.W[u.R] * 180) << k;
    // Window surfaces are left out because the unit does not write their incidence entry; the
    // window test below covers them.
    if (!u.window) EXPECT_EQ(in.W[u.O], acos(0.5) * 57.29577951308232) << k;
  }
  // inside the band the sign follows the solar time without a relation
  const SolarAngleUnit u = solarAngleUnit(L, n);
  const int r = u.morning;
  // The 7.0 marks the crossing entry of the solar-noon relation and must survive both steps. Noon
  // itself counts as afternoon: 12.0 gives a positive azimuth, the next double below it a negative
  // one.
  in.QZ[2 * r - 2] = 7.0;
  in.W[u.R + 6] = 12.0;
  solarAngleStep(b, u);
  EXPECT_GT(in.W[u.O + 1], 0.0);
  in.W[u.R + 6] = nextafter(12.0, 0.0);
  solarAngleStep(b, u);
  EXPECT_LT(in.W[u.O + 1], 0.0);
  EXPECT_EQ(in.QZ[2 * r - 2], 7.0);
}

TEST(AcceptedSolarAngles, LatitudeBand) {
  // The upper bound is tested first, and the lower one is evaluated only if that holds: 70 fails
  // at once and leaves the second relation untouched, -70 passes the first and fails the second.
  // The scale is the latitude's size in radians but at least 1: 30 degrees, 0.52, gives 1, and 70
  // gives 1.22.
  struct Case {
    double latitude;
    double flag;
    bool aboveEvaluated;
    double belowScale;
  } cases[] = {
      {30.0, 1.0, true, 1.0},
      {70.0, 0.0, false, 70.0 * 0.017453292519943295},
      {-70.0, 0.0, true, 70.0 * 0.017453292519943295},
      {80.0, 0.0, false, 1.3962634015954636},
  };
  for (const Case& c : cases) {
    Instance in;
    Block b = in.block();
    in.did->eventFlag = 1;
    const SolarAngleUnit u = solarAngleUnit(L, 1);
    setSun(in, u, c.latitude * 0.017453292519943295, 0.2, 0.3);
    // Restores the exact degrees, since setSun converts them back from radians and may be off by a
    // rounding step, which the exact scale comparison would show.
    in.W[u.latitude] = c.latitude;
    RelationTables t = in.relations();
    const int below = u.below, above = u.above, morning = u.morning;
    // The 99.0 marks the crossing entries and the scale, so that a relation the unit skipped can
    // be told from one it evaluated.
    for (int r : {below, above, morning}) in.QZ[2 * r - 2] = in.QZ[2 * r - 1] = 99.0;
    t.scales[above - 1] = 99.0;
    EXPECT_FALSE(in.raises([&] { solarAngleStep(b, u); })) << c.latitude << qtest::sinkText();
    EXPECT_EQ(in.W[u.flag], c.flag) << c.latitude;
    EXPECT_EQ(t.scales[below - 1], c.belowScale) << c.latitude;
    EXPECT_NE(in.QZ[2 * below - 2], 99.0) << c.latitude;
    EXPECT_EQ(in.QZ[2 * above - 2] != 99.0, c.aboveEvaluated) << c.latitude;
    EXPECT_EQ(t.scales[above - 1] != 99.0, c.aboveEvaluated) << c.latitude;
    if (c.aboveEvaluated && c.flag == 1.0) EXPECT_EQ(t.scales[above - 1], 1.0);
    // the solar-noon relation only outside the band
    EXPECT_EQ(in.QZ[2 * morning - 2] != 99.0, c.flag == 0.0) << c.latitude;
    // timeSun 13.146: after noon, positive outside the band too
    EXPECT_GT(in.W[u.O + 1], 0.0) << c.latitude;
    // The solar time, 13.146, is larger than 1 and therefore is itself the scale of the solar-noon
    // relation.
    if (c.flag == 0.0) EXPECT_EQ(t.scales[morning - 1], in.W[u.R + 6]);
  }
}

TEST(AcceptedSolarAngles, WindowTermInPlaceOfTheIncidence) {
  Instance in;
  Block b = in.block();
  const int f = L.N;
  // Surface 5 N + 1 is a window, for example 51 with ten floors; the assertion guards the test
  // against a changed numbering.
  const SolarAngleUnit u = solarAngleUnit(L, 5 * f + 1);
  ASSERT_TRUE(u.window);
  setSun(in, u, 0.8, 0.2, 0.3);
  // 33.0 marks the incidence entry, which the unit must leave alone for a window. It writes the
  // product three entries earlier instead: 0.8 * -4 * 0.7 = -2.24.
  in.W[u.O] = 33.0;
  in.W[u.termSource] = -4.0;
  in.W[u.termFactor] = 0.7;
  EXPECT_FALSE(in.raises([&] { solarAngleStep(b, u); })) << qtest::sinkText();
  EXPECT_EQ(in.W[u.O], 33.0);
  EXPECT_EQ(in.W[u.O - 3], 0.8 * -4.0 * 0.7);
}

// ---- short-wave terms and monitoring ---------------------------------------------------

TEST(AcceptedMonitoring, ShortWaveTermsOfEveryPort) {
  Instance in;
  Block b = in.block();
  int ports = 0;
  for (int k = 1; k <= L.N; ++k) {
    // A different flow in each zone, 3, 6, 9 and so on, makes a term taken from the wrong zone
    // visible.
    in.W[L.zoneShortWaveFlowW(k)] = 3.0 * k;
    for (int p = 1; p <= L.zoneSurfaceCount(k); ++p) acceptedZoneSurfaceHumidity(b, zoneUnit(L, k), p);
    const double A = in.W[L.zoneATotalW(k)];
    EXPECT_GT(A, 1.0) << k;
    // The scratch entry holds the reciprocal of the zone's total area. Every port of the zone gets
    // the same term, minus this reciprocal times the zone's flow.
    const double R = scratchReals(in.did)[L.zoneSurfaceScratch(k)];
    EXPECT_EQ(R, 1.0 / A) << k;
    for (int p = 1; p <= L.zoneSurfaceCount(k); ++p, ++ports)
      EXPECT_EQ(in.W[L.zoneShortWaveTermW(k, p)], -R * (3.0 * k)) << k << " " << p;
  }
  // Together the zones have 7 N + 1 ports, 71 with ten floors. The count also shows that the loops
  // above did not pass over zones without checking anything.
  EXPECT_EQ(ports, 7 * L.N + 1);
}

TEST(AcceptedMonitoring, CircuitAtRestAndPlantWithoutFlow) {
  Instance in;
  Block b = in.block();
  const int k = L.N;
  const int base = L.circuitMonitorBaseW(k);
  // At exactly zero flow both m > 0 and m < 0 are false, so each flow-dependent row takes its
  // other branch: rows 3 and 4 the enthalpies stored beside the flow, rows 23 and 24 that of the
  // pipe.
  in.W[base - 1] = 0.0;  // m
  circuitMonitorStep(b, k);
  auto out = [&](int row) { return in.W[L.circuitMonitorW(k, row)]; };
  const double hPipe = in.W[L.circuitVolumeEnthalpyW(k, 4)];
  EXPECT_EQ(out(3), portTemperature(in.W[base + 1]));
  EXPECT_EQ(out(4), portTemperature(in.W[base + 3]));
  EXPECT_EQ(out(23), portTemperature(hPipe));
  EXPECT_EQ(out(24), portTemperature(hPipe));
  EXPECT_EQ(out(27), 0.0);

  // The same limit for the plant: with no flow the port temperatures must settle on a defined
  // side, and the velocity in entry 43 must be exactly zero.
  in.X[L.plantFlowX()] = 0.0;
  in.W[L.plantW(29452)] = 0.0;
  in.W[L.plantTvEntryW(93)] = 123.0;
  plantMonitorStep(b);
  auto T = [&](int o) { return in.W[L.plantTvEntryW(o)]; };
  EXPECT_EQ(T(4), portTemperature(T(1)));
  EXPECT_EQ(T(38), portTemperature(in.X[L.pipeAEnthalpyX()]));
  EXPECT_EQ(T(39), portTemperature(in.X[L.pipeAEnthalpyX()]));
  EXPECT_EQ(T(42), portTemperature(T(72)));
  EXPECT_EQ(T(43), 0.0);
  EXPECT_EQ(T(61), 0.0);
  EXPECT_EQ(T(95), 1.0);
}

TEST(AcceptedMonitoring, HeatDissipationDivisorJoinsBothBranches) {
  // Above about 1e-5 the divisor is its argument, below it 1e-5, so it cannot reach zero: 1.1e-5
  // stays as it is and 0.9e-5 becomes 1e-5. A NaN is passed on and not replaced by the lower
  // bound, so a bad input stays visible.
  EXPECT_NEAR(heatDissipationDivisor(1e-5 + 1e-6), 1e-5 + 1e-6, 1e-20);
  EXPECT_NEAR(heatDissipationDivisor(1e-5 - 1e-6), 1e-5, 1e-20);
  EXPECT_EQ(heatDissipationDivisor(1.0), 1.0);
  EXPECT_EQ(heatDissipationDivisor(0.0), 1e-5);
  EXPECT_TRUE(isnan(heatDissipationDivisor(NAN)));
}

// The unit works with a stored reciprocal of the heating value. The test shows when that
// reciprocal is renewed, first by setting the flag by hand and then through the entry.
TEST(AcceptedMonitoring, NewFuelHeatingValueAtTheNextLevelThree) {
  Instance in;
  Block b = in.block();
  const int fuel = L.plantTvEntryW(18), heat = L.plantTvEntryW(16);
  double& h = in.DP[L.plantDpAt(2850)];
  const double h0 = h;
  in.W[heat] = 5.0e4;
  plantMonitorStep(b);
  EXPECT_EQ(in.W[fuel], (1.0 / h0) * 5.0e4);
  h = 2 * h0;  // taken only with the parameters-changed flag
  plantMonitorStep(b);
  EXPECT_EQ(in.W[fuel], (1.0 / h0) * 5.0e4);
  // With the flag up the reciprocal is formed anew, so the same heat now gives half the fuel flow.
  in.did->parametersChangedFlag = 1;
  plantMonitorStep(b);
  EXPECT_EQ(in.W[fuel], (1.0 / (2 * h0)) * 5.0e4);
  in.did->parametersChangedFlag = 0;
  // through the entry: a parameter set before the next accepted point
  h = 4 * h0;
  // No flag is set here: the counter alone must make the entry take the new value. The call also
  // recomputes the heat, so the expectation reads it back instead of using 5.0e4.
  qinCountUp(&in.iuser[QIN_I_PARAMETER_CHANGES]);
  ASSERT_EQ(in.call(DemandAuxiliaries), 0) << qtest::sinkText();
  EXPECT_EQ(in.W[fuel], (1.0 / (4 * h0)) * in.W[heat]);
  // A zero heating value has no reciprocal, so the call must fail with a message that names the
  // parameter.
  h = 0.0;
  qinCountUp(&in.iuser[QIN_I_PARAMETER_CHANGES]);
  EXPECT_NE(in.call(DemandAuxiliaries), 0);
  EXPECT_TRUE(qtest::sinkHas("boiler.fue.h")) << qtest::sinkText();
}

// ---- printed rows of the ten-floor build ----------------------------------------------------

TEST(AcceptedLayout, PrintedRowsOfTenFloors) {
  if (L.N != 10) GTEST_SKIP() << "the printed rows are those of ten floors";
  // Each row is the zone number followed by its entries in the order X1, X2, h, dT, T, p; the loop
  // compares the six after the number as one vector.
  const int zone[][7] = {{1, 30795, 30828, 30814, 30834, 30827, 30796},
                         {2, 30932, 30964, 30951, 30970, 30963, 30933},
                         {10, 32020, 32052, 32039, 32058, 32051, 32021}};
  for (const auto& z : zone) {
    const ZoneAirCheck& c = zoneAirCheck(L, z[0]);
    EXPECT_EQ((std::vector<int>{c.X1, c.X2, c.h, c.dT, c.T, c.p}), std::vector<int>(z + 1, z + 7)) << z[0];
  }
  EXPECT_EQ(zoneAirCheck(L, 1).V, 1396);
  EXPECT_EQ(zoneAirCheck(L, 10).V, 6210);
  EXPECT_EQ(zoneAirCheck(L, 10).inlet, 32036);
  const WaterVolumeList& list = waterVolumes(L);
  // The index is the position in the volume list. Where hInX is true, h counts in X: volumes 11
  // and 16 share state 428, volumes 12 and 53 state 429. A p of -1 again means no pressure entry.
  struct Water {
    int index, h, T, p;
    bool hInX;
  } water[] = {{0, 33628, 33638, 33578, false},  {8, 35115, 35125, 35068, false},  {9, 35300, 35310, 35253, false},
               {10, 35317, 35324, -1, false},    {11, 428, 35361, 35352, true},    {12, 429, 35379, 35316, true},
               {13, 35387, 35395, -1, false},    {14, 33559, 33572, 33468, false}, {16, 428, 33605, 33598, true},
               {17, 33613, 33622, 33616, false}, {46, 35049, 35062, 34958, false}, {49, 35101, 35109, 35104, false},
               {52, 35271, 35281, 35275, false}, {53, 429, 35292, 35287, true}};
  for (const Water& w : water) {
    const WaterVolume& v = list.volume[w.index];
    EXPECT_EQ((std::vector<int>{v.h, v.T, v.p, v.hInX}), (std::vector<int>{w.h, w.T, w.p, w.hInX})) << w.index;
  }
  // monitoring rows of circuit 3 and the moves of circuits 1, 9 and 10
  const int b3 = 33842;
  // Offsets from the base of circuit 3, indexed by row from 1; element 0 is a filler. Other
  // circuits use the same offsets with small shifts: row 19 of circuit 1 is 33468 + 151 + 2 =
  // 33621.
  const int offsets[32] = {0,   -11, 4,   5,   6,   9,   14,  15,  68,  73,  103, 105, 106, 120, 122, 123,
                           136, 138, 139, 151, 153, 154, 160, 161, 162, 164, 165, 166, 167, 169, 170, 173};
  for (int row = 1; row <= 31; ++row) {
    EXPECT_EQ(L.circuitMonitorW(3, row), b3 + offsets[row]) << row;
    EXPECT_EQ(L.circuitMonitorW(1, row), 33468 + offsets[row] + (row >= 19 ? 2 : 0)) << row;
    EXPECT_EQ(L.circuitMonitorW(9, row), 34958 + offsets[row] + (row >= 19 ? -1 : 0)) << row;
    // The last circuit shifts in four stretches of rows, so a single correction per circuit would
    // not reproduce its layout.
    const int move10 = row <= 15 ? 0 : row <= 18 ? 1 : row <= 21 ? -3 : -1;
    EXPECT_EQ(L.circuitMonitorW(10, row), 35143 + offsets[row] + move10) << row;
  }
  EXPECT_EQ(L.circuitRadiatorMediumTW(3, 5), b3 + 52);
  EXPECT_EQ(L.circuitRadiatorVolumeTW(3, 4), b3 + 40);
  EXPECT_EQ(L.supplyEndEnthalpyW(), 33599);
  EXPECT_EQ(L.weatherAbscissaW(), 35417);
  // solar rows: R, O, flag, relation, window term
  for (int k = 1; k <= 52; ++k) {
    // Records lie 17 entries apart and outputs 8, so surface 1 has R at 35685 and O at 32889.
    // Windows are surfaces 6, 11 and so on up to 51, one per floor.
    const SolarAngleUnit u = solarAngleUnit(L, k);
    EXPECT_EQ(u.R, 35668 + 17 * k) << k;
    EXPECT_EQ(u.O, 32881 + 8 * k) << k;
    EXPECT_EQ(u.flag, 30383 + k) << k;
    EXPECT_EQ(u.morning, 82 + k) << k;
    EXPECT_EQ(u.window, k > 5 && k % 5 == 1 && k < 52) << k;
    // From surface 21 on the window terms advance evenly by floor: surface 26 has j = 5, which
    // gives 31141 + 136 = 31277 and 10450 + 1040 = 11490. Two of the earlier windows are checked
    // by single values below.
    if (k >= 21 && u.window) {
      const int j = (k - 1) / 5;
      EXPECT_EQ(u.termSource, 31141 + 136 * (j - 4)) << k;
      EXPECT_EQ(u.termFactor, 10450 + 1040 * (j - 4)) << k;
    }
  }
  EXPECT_EQ(solarAngleUnit(L, 6).termSource, 30724);
  EXPECT_EQ(solarAngleUnit(L, 16).termFactor, 9410);
  // The two band relations of surface 1 come directly before its solar-noon relation, which is 83.
  EXPECT_EQ(solarAngleUnit(L, 1).below, 81);
  EXPECT_EQ(solarAngleUnit(L, 1).above, 82);
  EXPECT_EQ(L.zoneShortWaveTermW(1, 3), 30706);
  EXPECT_EQ(L.zoneShortWaveTermW(10, 5), 31951);
  EXPECT_EQ(L.zoneShortWaveFlowW(7), 31555);
}

}  // namespace
