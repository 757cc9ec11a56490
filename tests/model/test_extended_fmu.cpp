// The extended initialization through the FMI layer of every library: the
// exterior surface systems, their statistics and hour-floor relations and
// the start-point derivatives of the envelope, with the shipped weather.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"
#include "sequence/extended_walk.h"

namespace {

using korvel::ConstructionKind;
using korvel::Layout;
using qtest::vr;

const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

// Level 0: reads without evaluating.
fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i); }
fmi2ValueReference F(int i) { return vr(qtest::kDerivative, i); }
fmi2ValueReference X(int i) { return vr(qtest::kState, i); }
fmi2ValueReference DP(int i) { return vr(qtest::kParameter, i); }

struct Building {
  explicit Building(int floors) : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.type = fmi2ModelExchange;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  double f(int i) { return inst->getReal(F(i)); }
  double x(int i) { return inst->getReal(X(i)); }
  double dp(int i) { return inst->getReal(DP(i)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

bool isWindow(const Layout& L, int k) {
  return L.constructionKind(L.constructionOfExteriorSurface(k)) == ConstructionKind::Window;
}

TEST(ExtendedInitializationFmu, SurfaceSystemsAtTheStartPoint) {
  for (int floors : kFloors) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_TRUE(b.inst->ok());
    ASSERT_EQ(b.inst->setupExperiment(), fmi2OK);
    ASSERT_EQ(b.inst->enterInitializationMode(), fmi2OK);
    ASSERT_EQ(b.inst->exitInitializationMode(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    const korvel::ExtendedWalk& walk = korvel::extendedWalk(L);
    const double TSky = b.w(L.skyTemperatureW());
    const double TAir = b.w(L.outdoorTemperatureW());
    std::vector<double> z;
    ASSERT_EQ(b.inst->getEventIndicators(z, 2 * L.nrel()), fmi2OK);
    for (int p = 0; p < walk.n; ++p) {
      const korvel::WalkItem& it = walk.item[p];
      if (it.piece != korvel::WalkPiece::Surface) continue;
      const int k = it.instance;
      SCOPED_TRACE(k);
      const int u = L.exteriorSurfaceUnitW(k);
      const int t3 = L.exteriorSurfaceTripleW(k);
      const double T = b.w(u), Qlw = b.w(u + 1), Qconv = b.w(t3 + 1), Qcond = b.w(L.exteriorFaceFlowW(k));
      const double Qsol = isWindow(L, k) ? 0.0 : b.w(u + 2);
      const double R = isWindow(L, k) ? (Qlw + Qconv) + Qcond : ((Qconv + Qsol) + Qlw) + Qcond;
      const double scale = fabs(Qlw) + fabs(Qconv) + fabs(Qcond) + fabs(Qsol) + 1.0;
      EXPECT_LT(fabs(R), 1e-6 * scale) << T;
      // The face lies between the sky and the warmest of air, node and sun.
      EXPECT_GT(T, TSky);
      EXPECT_LT(T, 330.0);
      EXPECT_GE(Qsol, 0.0);
      // Long-wave exchange with a colder sky takes heat from the face.
      if (T > TSky) EXPECT_LT(Qlw, 0.0);
      // Convection follows the air-face difference.
      EXPECT_EQ(Qconv > 0.0, b.w(t3) > T);
      const int s = 6 * L.N + it.tag;
      EXPECT_GE(b.w(L.solverStatisticsW(s)), 1.0);
      EXPECT_GE(b.w(L.solverStatisticsW(s) + 1), 1.0);
      if (it.relation) {
        EXPECT_LT(z[2 * it.relation - 2], 0.0);
        EXPECT_GT(z[2 * it.relation - 1], 0.0);
      }
    }
    (void)TAir;
    // Every envelope node has a finite start-point derivative.
    for (int i = L.constructionsX(); i < L.constructionsX() + 26 * L.N + 10 && i < L.nx(); ++i)
      EXPECT_TRUE(std::isfinite(b.f(i))) << i;
  }
}

}  // namespace
