// The zone air, construction and layer units seen through the FMI layer:
// values after the initial call with the start values, a parameter change,
// and the controller-limit messages answered with fmi2Error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;
using qtest::vr;

// Level 1: a read after a parameter change evaluates the model first.
fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 1); }
// Parameters and states use the default third argument of vr, while W passes 1 so that a read
// brings the model up to date.
fmi2ValueReference DP(int i) { return vr(qtest::kParameter, i); }
fmi2ValueReference X(int i) { return vr(qtest::kState, i); }

// Members are destroyed in reverse order of declaration, so inst goes before the lib it was
// created from. Keep inst last.
struct Building {
  explicit Building(int floors, fmi2Type type = fmi2CoSimulation)
      : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    // The GUID depends on the floor count, as does the FMU directory, so both must come from the
    // same number. Logging is on because the tests search the log and print it on failure.
    qtest::InstanceOptions o;
    o.type = type;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    // gtest's fatal ASSERT macros cannot be used in a constructor, so success is left for the test
    // to ask through lib.ok() and inst->ok().
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  double x(int i) { return inst->getReal(X(i)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

// The comparisons are exact, without tolerance, so even a reordered floating-point sum in the
// model can fail them.
TEST(EnvelopeFmu, ValuesAfterTheInitialCall) {
  for (int floors : {10, 3, 1}) {
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_TRUE(b.inst->ok());
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    EXPECT_EQ(b.w(L.zoneAirW(1)), 300.0 / floors) << floors;
    EXPECT_EQ(b.w(L.zoneAirAnchorW(L.N, 110)), 20587.2325) << floors;
    EXPECT_EQ(b.w(L.constructionW(2) + 36), 0.24682088857616985) << floors;
    EXPECT_EQ(b.w(L.constructionW(0) + 36), 0.414097423908351) << floors;
    EXPECT_EQ(b.w(L.constructionW(L.constructionNumberOfRoof()) + 31), 2.49339508426941) << floors;
    EXPECT_EQ(b.w(L.constructionW(1) + 14), 2.495169159274017) << floors;
    EXPECT_EQ(b.w(L.typeTotalW(ConstructionKind::Wall)), 0.343) << floors;
    EXPECT_EQ(b.w(L.typeTotalW(ConstructionKind::Slab)), 0.263) << floors;
    EXPECT_EQ(b.w(L.typeTotalW(ConstructionKind::Door)), 0.03) << floors;
    EXPECT_EQ(b.w(L.windowAreaW(L.N)), 1.62) << floors;
    EXPECT_EQ(b.w(L.circuitDtNominalW(L.N)), 20.0) << floors;
    EXPECT_EQ(b.w(L.circuitSupplyW(1)), 363.15) << floors;
    for (int i = 1; i <= L.nExteriorSurfaces(); ++i) {
      EXPECT_EQ(b.w(L.exteriorPairW(i)), 2.0) << floors << " floors, surface " << i;
      EXPECT_EQ(b.w(L.exteriorPairW(i) + 1), 10.0) << floors << " floors, surface " << i;
    }
    for (int i = 4 * floors; i <= 30 * floors + 4; ++i) {
      // For one floor the loop covers X[4] to X[34], and X[9] and X[30] start at 281.15. The test
      // i > 4 * floors is needed because the first index gives remainder 0 and would otherwise
      // count as a window.
      const bool window = i == 4 * floors + 5 || (i > 4 * floors && (i - 4 * floors) % 26 == 0);
      EXPECT_EQ(b.x(i), window ? 281.15 : 283.15) << floors << " floors, X[" << i << "]";
    }
    for (int k = 1; k <= floors; ++k) EXPECT_EQ(b.x(L.circuitX(k)), 0.0) << floors << " floors, circuit " << k;
    EXPECT_EQ(b.x(L.boilerPidIntegratorX()), 0.0) << floors;
  }
}

// Literal indices, valid for ten floors alone, pin the numbering itself. The test above takes its
// indices from Layout and would follow a shift there.
TEST(EnvelopeFmu, TenFloorEntries) {
  Building b(10);
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  EXPECT_EQ(b.w(808), 30.0);
  EXPECT_EQ(b.w(809), 3.0);
  EXPECT_EQ(b.w(1302), 0.01);
  EXPECT_EQ(b.w(1370), 1e-05);
  EXPECT_EQ(b.w(1372), 1.2);
  EXPECT_EQ(b.w(1406), 1.2);
  EXPECT_EQ(b.w(1396), 30.0);
  EXPECT_EQ(b.w(1414), 20587.2325);
  EXPECT_EQ(b.w(6573), 0.24682088857616985);
  EXPECT_EQ(b.w(6305), 0.414097423908351);
  EXPECT_EQ(b.w(7424), 2.457353014118135);
  EXPECT_EQ(b.w(16775), 2.49339508426941);
  EXPECT_EQ(b.w(6472), 2.495169159274017);
  EXPECT_EQ(b.w(16871), 0.343);
  EXPECT_EQ(b.w(16893), 0.33);
  EXPECT_EQ(b.w(16915), 0.263);
  EXPECT_EQ(b.w(16937), 0.253);
  EXPECT_EQ(b.w(16955), 0.03);
  EXPECT_EQ(b.w(7257), 1.62);
  for (int i = 17261; i <= 17270; ++i) EXPECT_EQ(b.w(i), 20.0) << i;
  for (int i = 17271; i <= 17280; ++i) EXPECT_EQ(b.w(i), 363.15) << i;
  // X[305] directly follows the last temperature checked above, since 30 * 10 + 4 is 304.
  for (int i : {305, 316, 328, 412, 424}) EXPECT_EQ(b.x(i), 0.0) << i;
}

// No step is taken between setReal and the reads, so the new values appear because the read itself
// evaluates the model.
TEST(EnvelopeFmu, ThicknessChangeAfterInitialization) {
  Building b(10);
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.inst->setReal(DP(b.L.thicknessDp()), 0.026), fmi2OK) << b.inst->logText();
  for (int c = 0; c < b.L.nConstructions(); ++c) {
    if (b.L.constructionKind(c) != ConstructionKind::Wall) continue;
    const int base = b.L.constructionW(c);
    EXPECT_EQ(b.w(base + 36), 0.24420893437500713) << c;
    // The total rises by 0.013 from the 0.343 seen after the initial call. The trailing digits
    // come from binary addition and belong to the expected value.
    EXPECT_EQ(b.w(base), 0.35600000000000004) << c;
    EXPECT_EQ(b.w(base + 13), 0.35600000000000004) << c;
  }
  EXPECT_EQ(b.w(16871), 0.35600000000000004);

  Building o(1);
  ASSERT_EQ(o.inst->initialize(), fmi2OK) << o.inst->logText();
  // These literal indices hold for the one-floor layout and cannot be reused for the ten-floor
  // building above.
  ASSERT_EQ(o.inst->setReal(DP(265), 0.026), fmi2OK) << o.inst->logText();
  EXPECT_EQ(o.w(1925), 2.250260876588948);
  EXPECT_EQ(o.w(1894), 0.266);
  EXPECT_EQ(o.w(2067), 0.266);
}

// The initialization calls are made one by one to show that inconsistent limits are accepted when
// set and rejected on leaving initialization mode.
TEST(EnvelopeFmu, InconsistentLimitsFailTheInitialCall) {
  Building b(10);
  ASSERT_EQ(b.inst->setReal(DP(1899), 0.0), fmi2OK);
  ASSERT_EQ(b.inst->setReal(DP(1900), 1.0), fmi2OK);
  ASSERT_EQ(b.inst->setupExperiment(), fmi2OK);
  ASSERT_EQ(b.inst->enterInitializationMode(), fmi2OK);
  EXPECT_EQ(b.inst->exitInitializationMode(), fmi2Error);
  EXPECT_TRUE(b.inst->hasLog("  LimPID: Limits must be consistent. However, yMax (=0) < yMin (=1)\n"
                             "  Failed condition: Radiators[2].TinteriorPID.yMax >= Radiators[2].TinteriorPID.yMin"))
      << b.inst->logText();

  Building equal(3);
  const int d = equal.L.roomControllerYMaxDp(3);
  // The condition is >=, so equal limits pass. Only yMin is written here; yMax keeps its start
  // value, which has to be at least 1.0 for this to succeed.
  ASSERT_EQ(equal.inst->setReal(DP(d + 1), 1.0), fmi2OK);
  EXPECT_EQ(equal.inst->initialize(), fmi2OK) << equal.inst->logText();

  Building boiler(3);
  // Lowering this entry breaks yMax >= yMin, so it is the upper limit; a lower yMin could not fail
  // the check.
  ASSERT_EQ(boiler.inst->setReal(DP(926), -1.0), fmi2OK);
  EXPECT_EQ(boiler.inst->initialize(), fmi2Error);
  EXPECT_TRUE(boiler.inst->hasLog("Failed condition: TSetBoiPID.yMax >= TSetBoiPID.yMin")) << boiler.inst->logText();
}

}  // namespace
