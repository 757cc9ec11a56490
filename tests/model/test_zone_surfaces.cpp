// The zone surface system on one instance after its initial call: positions
// of the ten-floor build, the short-wave shares, the solution at equal
// temperatures, the balance of a warm radiator and sunlit window, and the
// error texts.
#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "dynamics/envelope_dynamics.h"
#include "hydraulic_network_instance.h"
#include "nonlinear/systems.h"

namespace {

using korvel::Layout;
using korvel::ZoneSurfaceUnit;

const Layout L(QTEST_FLOORS);
constexpr double kSigma = 5.6703744191844314E-08;

struct Zone : ::testing::Test {
  qtest::HydraulicNetworkInstance in{L};
  void SetUp() override {
    qtest::clearSink();
    ASSERT_EQ(in.prepare(), 0);
  }
  korvel::DynamicsArrays arrays() { return korvel::dynamicsArrays(in.block()); }
  double* scratch() { return qinRealArea(in.did, QIN_AREA_SCRATCH_REAL); }
  // Every input of zone k at T; no sun.
  void uniform(const ZoneSurfaceUnit& u, double T) {
    for (int i = 0; i < u.n; ++i) {
      in.X[u.s[i].node] = T;
      in.W[u.s[i].T] = T + 1.5 * i;
      in.W[u.s[i].J] = 300.0;
    }
    for (int v = 0; v < 5; ++v) in.W[u.radiator.volT[v]] = T;
    in.W[u.airT] = T;
    in.W[u.s[u.window - 1].E] = in.W[u.s[u.window - 1].E + 1] = 0.0;
  }
  // Short-wave shares and the solve (derivative-level policy, first values
  // from the W iterate).
  int solve(const ZoneSurfaceUnit& u) {
    korvel::DynamicsArrays a = arrays();
    korvel::zoneShortWave(u, a, scratch(), true);
    double* last = qinRealArea(in.did, QIN_AREA_LAST);
    for (int p = 0; p < 2 * u.n; ++p) last[u.slots[p]] = in.W[u.unknownW[p]];
    int r = -1;
    const bool raised = in.raises([&] {
      r = korvel::zoneSurfaceSolve(in.block(), u, {korvel::NlSection::Simulation, 0, nullptr});
    });
    return raised ? -2 : r;
  }
};

TEST_F(Zone, TenFloorPositionsAndUnknownOrder) {
  if (L.N != 10) GTEST_SKIP();
  const ZoneSurfaceUnit& z2 = korvel::zoneSurfaceUnit(L, 2);
  const int B = 30844;
  const int T[7] = {0, 4, 8, 12, 16, 20, 26}, alpha[7] = {55, 59, 63, 67, 71, 74, 78};
  const int eps[7] = {467, 492, 517, 542, 567, 589, 610}, node[7] = {67, 72, 77, 82, 87, 92, 97};
  const int G[7] = {7454, 7643, 7832, 8021, 8210, 8359, 8551}, A[7] = {935, 16990, 16994, 16998, 17002, 17009, 1523};
  const int h[7] = {459, 484, 509, 534, 559, 583, 601};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(z2.s[i].T, B + T[i]) << i;
    EXPECT_EQ(z2.s[i].alpha, B + alpha[i]) << i;
    EXPECT_EQ(z2.s[i].J, B + 32 + i) << i;
    EXPECT_EQ(z2.s[i].Qconv, B + 80 + i) << i;
    EXPECT_EQ(z2.s[i].epsDp, eps[i]) << i;
    EXPECT_EQ(z2.s[i].node, node[i]) << i;
    EXPECT_EQ(z2.s[i].G, G[i]) << i;
    EXPECT_EQ(z2.s[i].A, A[i]) << i;
    EXPECT_EQ(z2.s[i].heightDp, h[i]) << i;
    EXPECT_EQ(z2.s[i].tiltDp, h[i] + 2) << i;
  }
  EXPECT_EQ(z2.s[4].Qlw, B + 47);
  EXPECT_EQ(z2.s[4].Qsw, B + 48);
  EXPECT_EQ(z2.s[5].Qlw, B + 49);
  EXPECT_EQ(z2.s[5].Qsw, -1);
  EXPECT_EQ(z2.s[6].Qlw, B + 50);
  EXPECT_EQ(z2.s[6].Qsw, B + 51);
  EXPECT_EQ(z2.s[5].E, B + 23);
  EXPECT_EQ(z2.s[6].E, 600 + 14);
  EXPECT_EQ(z2.s[0].absDp, 458 + 7);
  EXPECT_EQ(z2.s[6].absDp, 600 + 8);
  EXPECT_EQ(z2.Trad, B + 30);
  EXPECT_EQ(z2.QflowSw, B + 31);
  EXPECT_EQ(z2.QR, B + 52);
  EXPECT_EQ(z2.airT, B + 87);
  EXPECT_EQ(z2.ATotal, 1575);
  EXPECT_EQ(z2.matrix, 1524);
  EXPECT_EQ(z2.radiator.volT[0], 33666);
  EXPECT_EQ(z2.radiator.volT[4], 33705);
  EXPECT_EQ(z2.radiator.Qrad, 33739);
  EXPECT_EQ(z2.nInputs, 19);
  // unknowns: T7 J7 ... T4 J4 J3 T3 T2 J2 J1 T1 with remembered 183 .. 196
  EXPECT_STREQ(z2.names[0], "building.zone_habitable_2.toConstructionPorts[7].heatPort.T");
  EXPECT_STREQ(z2.names[1], "building.zone_habitable_2.radiationDistribution.J[7]");
  EXPECT_STREQ(z2.names[13], "building.zone_habitable_2.toConstructionPorts[1].heatPort.T");
  // remembered values in unknown order, one after the other
  for (int p = 0; p < 14; ++p) EXPECT_EQ(z2.slots[p], z2.slots[0] + p) << p;
  EXPECT_EQ(z2.unknownW[8], B + 34);
  EXPECT_EQ(z2.unknownW[9], B + 8);
  const ZoneSurfaceUnit& z4 = korvel::zoneSurfaceUnit(L, 4);
  EXPECT_STREQ(z4.names[10], "building.zone_habitable_4.toConstructionPorts[1].heatPort.T");
  EXPECT_STREQ(z4.names[11], "building.zone_habitable_4.radiationDistribution.J[1]");
  EXPECT_EQ(z4.slots[13], z4.slots[0] + 13);
  const ZoneSurfaceUnit& z1 = korvel::zoneSurfaceUnit(L, 1);
  const int B1 = 30695;
  const int alpha1[8] = {62, 66, 70, 74, 78, 82, 85, 89};
  const int eps1[8] = {301, 326, 350, 375, 400, 425, 447, 468}, node1[8] = {40, 45, 46, 51, 56, 61, 66, 71};
  const int G1[8] = {6335, 6490, 6603, 6792, 6981, 7170, 7319, 7511};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(z1.s[i].alpha, B1 + alpha1[i]) << i;
    EXPECT_EQ(z1.s[i].epsDp, eps1[i]) << i;
    EXPECT_EQ(z1.s[i].node, node1[i]) << i;
    EXPECT_EQ(z1.s[i].G, G1[i]) << i;
  }
  EXPECT_EQ(z1.s[7].T, B1 + 30);
  EXPECT_EQ(z1.s[6].E, B1 + 27);
  EXPECT_EQ(z1.s[7].Qsw, B1 + 58);
  EXPECT_EQ(z1.QR, B1 + 59);
  EXPECT_EQ(z1.airT, B1 + 99);
  EXPECT_EQ(z1.ATotal, 1002);
  EXPECT_EQ(z1.nInputs, 21);
  EXPECT_EQ(z1.slots[15], z1.slots[0] + 15);
  EXPECT_STREQ(z1.alphaText[0],
               "BuildingSystems.HAM.ConvectiveHeatTransfer.Surfaces.alphaPlateFree(building.zone_habitable_1.surfaces."
               "surface[1].toAirPort.heatPort.T-building.zone_habitable_1.surfaces.surface[1].T, "
               "building.zone_habitable_1.surfaces.surface[1].toConstructionPort.geo.height, "
               "building.zone_habitable_1.surfaces.surface[1].toConstructionPort.geo.width, "
               "building.zone_habitable_1.surfaces.surface[1].toConstructionP...");
  // the top zone's ceiling is the roof's side 1; zone 6's slab sides
  const ZoneSurfaceUnit& z10 = korvel::zoneSurfaceUnit(L, 10);
  EXPECT_EQ(z10.s[6].absDp, 1743);
  EXPECT_EQ(z10.s[6].epsDp, 1745);
  EXPECT_EQ(z10.s[6].E, 1747);
  EXPECT_EQ(z10.s[6].widthDp, 1736);
  EXPECT_EQ(z10.s[6].heightDp, 1737);
  EXPECT_EQ(z10.s[6].tiltDp, 1739);
  EXPECT_EQ(z10.s[6].node, L.layerStateX(L.constructionNumberOfRoof(), 1));
  const ZoneSurfaceUnit& z6 = korvel::zoneSurfaceUnit(L, 6);
  const int abs6[7] = {1033, 1058, 1083, 1108, 1133, -1, 1176}, eps6[7] = {1035, 1060, 1085, 1110, 1135, 1157, 1178};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(z6.s[i].absDp, abs6[i]) << i;
    EXPECT_EQ(z6.s[i].epsDp, eps6[i]) << i;
  }
  EXPECT_EQ(z6.s[6].E, 1182);
  // the radiator's upwind enthalpies: the valve's and pip1's volumes
  EXPECT_EQ(korvel::zoneSurfaceUnit(L, 5).radiator.valveH, 34305);
  EXPECT_EQ(korvel::zoneSurfaceUnit(L, 5).radiator.pipeH, 34372);
  const korvel::NlSystemTable& t = korvel::nlSystems(L);
  EXPECT_EQ(t.find(korvel::NlKind::ZoneRadiation, 2), 130);
}

// The solver storage lies above every cached value of the parameter
// section and the units' scratch, below the loop's flags.
TEST(ZoneScratch, UnitsAndSolverStorageDoNotOverlap) {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const Layout M(N);
    const korvel::NlSystemTable& t = korvel::nlSystems(M);
    const int end = M.envelopeDynamicsScratch() + M.envelopeDynamicsScratchCount();
    EXPECT_EQ(M.zoneAirSelectorScratch(N) + 2, end) << N;
    EXPECT_LE(end, t.realBase()) << N;
    EXPECT_LE(t.realEnd(), M.loopFlagScratch()) << N;
    EXPECT_GT(M.envelopeDynamicsScratch(), M.slabSineScratch(N)) << N;
  }
}

TEST_F(Zone, ShortWaveSharesFollowAbsorptanceAndArea) {
  for (int k : {1, L.N}) {
    const ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    korvel::DynamicsArrays a = arrays();
    uniform(u, 293.15);
    korvel::zoneShortWave(u, a, scratch(), true);
    EXPECT_EQ(in.W[u.QflowSw], 0.0);
    for (int i = 0; i < u.n; ++i)
      if (u.s[i].Qsw >= 0) EXPECT_EQ(in.W[u.s[i].Qsw], 0.0);
    const korvel::ZoneSurface& win = u.s[u.window - 1];
    in.W[win.E] = 100.0;
    in.W[win.E + 1] = 20.0;
    korvel::zoneShortWave(u, a, scratch(), false);
    const double Q = in.W[u.QflowSw];
    EXPECT_DOUBLE_EQ(Q, in.W[win.A] * 120.0);
    double absorbed = 0.0, aA = 0.0;
    for (int i = 0; i < u.n; ++i) {
      if (u.s[i].Qsw < 0) continue;
      absorbed -= in.W[u.s[i].Qsw];
      aA += in.DP[u.s[i].absDp] * in.W[u.s[i].A];
      if (in.DP[u.s[i].absDp] == 0.0) EXPECT_EQ(in.W[u.s[i].Qsw], 0.0) << k << " " << i;
    }
    // only the share a_i A_i / ATotal is absorbed: most of the sun is lost
    EXPECT_NEAR(absorbed, Q * aA / in.W[u.ATotal], 1e-9 * Q);
    if (k == 1) EXPECT_GT(absorbed, 0.0);
  }
}

TEST_F(Zone, EqualTemperaturesSolveToBlackBodyRadiosity) {
  for (int k = 1; k <= L.N; ++k) {
    const ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    const double T = 291.0;
    uniform(u, T);
    ASSERT_EQ(solve(u), 0) << k;
    for (int i = 0; i < u.n; ++i) {
      EXPECT_NEAR(in.W[u.s[i].T], T, 1e-6) << k << " " << i;
      EXPECT_NEAR(in.W[u.s[i].J], kSigma * pow(T, 4), 1e-5) << k << " " << i;
      EXPECT_NEAR(in.W[u.s[i].Qconv], 0.0, 1e-5) << k << " " << i;
      EXPECT_NEAR(in.W[u.s[i].T + 1], 0.0, 1e-4) << k << " " << i;
    }
    EXPECT_NEAR(in.W[u.Trad], T, 1e-6);
    EXPECT_NEAR(in.W[u.QR], 0.0, 1e-6);
    const double* stats =
        in.W.data() + L.solverStatisticsW(korvel::nlSystems(L).find(korvel::NlKind::ZoneRadiation, k));
    EXPECT_GE(stats[0], 1.0) << k;
  }
}

TEST_F(Zone, WarmRadiatorAndSunBalanceTheSurfaces) {
  for (int k : {1, 2, L.N}) {
    if (k > L.N) continue;
    const ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    uniform(u, 292.0);
    for (int i = 0; i < u.n; ++i) in.X[u.s[i].node] = 286.0 + 0.8 * i;
    for (int v = 0; v < 5; ++v) in.W[u.radiator.volT[v]] = 335.0 - 3.0 * v;
    in.W[u.airT] = 294.0;
    const korvel::ZoneSurface& win = u.s[u.window - 1];
    in.W[win.E] = 150.0;
    in.W[win.E + 1] = 40.0;
    ASSERT_EQ(solve(u), 0) << k;
    const double R = 1.0 / in.W[u.ATotal];
    double sum = in.W[u.QR], aA = 0.0, scale = 0.0, lw = 0.0;
    for (int i = 0; i < u.n; ++i) {
      sum += in.W[u.s[i].Qconv] + in.W[u.s[i].T + 1];
      scale += fabs(in.W[u.s[i].Qconv]) + fabs(in.W[u.s[i].T + 1]);
      lw += in.W[u.s[i].Qlw];
      if (u.s[i].absDp >= 0) aA += in.DP[u.s[i].absDp] * in.W[u.s[i].A];
    }
    sum += R * in.W[u.QflowSw] * aA;
    EXPECT_NEAR(sum, 0.0, 1e-3 * scale) << k;
    // long-wave exchange less the radiator's share sums to -Q_R
    EXPECT_NEAR(lw, -in.W[u.QR], 1e-3 * scale) << k;
    // the radiator gives heat to the surfaces: its volumes lose it, Q_R > 0
    EXPECT_GT(in.W[u.QR], 0.0) << k;
    for (int v = 0; v < 5; ++v) EXPECT_LT(in.W[u.radiator.Qrad + v], 0.0) << k << " " << v;
    for (int i = 0; i < u.n; ++i) {
      // warmer than its colder node, the surface gives heat to the construction
      if (in.W[u.s[i].T] > in.X[u.s[i].node]) EXPECT_LT(in.W[u.s[i].T + 1], 0.0) << k << " " << i;
      EXPECT_GT(in.W[u.s[i].T], 280.0);
      EXPECT_LT(in.W[u.s[i].T], 310.0);
    }
  }
}

TEST_F(Zone, UnitEmissivityAndZeroTotalAreaTexts) {
  const int k = L.N >= 2 ? 2 : 1;
  const ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
  uniform(u, 293.15);
  in.DP[u.s[0].epsDp] = 1.0;
  qtest::clearSink();
  EXPECT_NE(solve(u), 0);
  const std::string z = "building.zone_habitable_" + std::to_string(k);
  const std::string port = z + ".radiationDistribution.toSurfacePorts[1]";
  EXPECT_TRUE(qtest::sinkHas("division by zero: (" + port + ".A*" + port + ".epsilon*(5.6703744191844314E-08*" + port +
                             ".heatPortLw.T^4-" + z + ".radiationDistribution.J[1])) / (1.0-" + port + ".epsilon)"));
  EXPECT_TRUE(qtest::sinkHas("First evaluation failed for non-linear solver.\n"));
  in.W[u.ATotal] = 0.0;
  qtest::clearSink();
  korvel::DynamicsArrays a = arrays();
  EXPECT_TRUE(in.raises([&] { korvel::zoneShortWave(u, a, scratch(), true); }));
  EXPECT_TRUE(qtest::sinkHas(z + ".radiationDistribution.ATotal"));
}

// A residual that reuses kept pieces writes what a fresh one writes,
// whichever input moved since the kept call (and back again).
TEST_F(Zone, KeptPiecesFollowEveryMovedInput) {
  for (int k : {1, L.N}) {
    SCOPED_TRACE(k);
    const ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    uniform(u, 292.0);
    for (int i = 0; i < u.n; ++i) in.X[u.s[i].node] = 286.0 + 0.8 * i;
    for (int v = 0; v < 5; ++v) in.W[u.radiator.volT[v]] = 335.0 - 3.0 * v;
    in.W[u.airT] = 294.0;
    in.W[u.s[u.window - 1].E] = 150.0;
    korvel::DynamicsArrays a = arrays();
    korvel::zoneShortWave(u, a, scratch(), true);
    std::vector<double*> out;
    for (int i = 0; i < u.n; ++i) {
      const korvel::ZoneSurface& s = u.s[i];
      for (int w : {s.alpha, s.T + 1, s.Qconv, s.Qlw}) out.push_back(&in.W[w]);
    }
    for (int w : {u.Trad, u.QR}) out.push_back(&in.W[w]);
    for (int v = 0; v < 5; ++v) out.push_back(&in.W[u.radiator.Qrad + v]);
    korvel::ZoneSurfaceMemo memo{};
    double f[16], g[16];
    // kept, then fresh: every output and residual bit for bit
    auto agree = [&](const char* what) {
      for (double* p : out) *p = -1.0;
      korvel::zoneSurfaceResidual(u, a, scratch(), &in.sd, f, nullptr, &memo);
      std::vector<double> kept;
      for (double* p : out) kept.push_back(*p);
      const char* text = in.sd.mexpressionNode->text;
      for (double* p : out) *p = -1.0;
      in.sd.mexpressionNode->text = nullptr;
      korvel::zoneSurfaceResidual(u, a, scratch(), &in.sd, g);
      EXPECT_EQ(text, in.sd.mexpressionNode->text) << what;
      EXPECT_EQ(memcmp(f, g, 2 * u.n * sizeof f[0]), 0) << what;
      for (size_t j = 0; j < out.size(); ++j)
        EXPECT_EQ(memcmp(&kept[j], out[j], sizeof kept[j]), 0) << what << " " << j;
    };
    agree("first");
    agree("again");
    const korvel::ZoneSurface& s1 = u.s[0];
    const korvel::ZoneSurface& s2 = u.s[1];
    struct Move {
      const char* what;
      double* p;
      double by;
    } moves[] = {
        {"T1", &in.W[s1.T], 1e-5},
        {"J2", &in.W[s2.J], 1e-6},
        {"air", &in.W[u.airT], 0.25},
        {"volume 3", &in.W[u.radiator.volT[2]], -0.5},
        {"node 2", &in.X[s2.node], 0.75},
        {"UAEle", &in.W[u.radiator.UAEle], 2.0},
        {"height", &in.DP[s2.heightDp], 0.1},
        {"n", &in.DP[u.radiator.nDp], 0.05},
    };
    for (const Move& m : moves) {
      const double was = *m.p;
      *m.p = was + m.by;
      agree(m.what);
      *m.p = was;
      agree(m.what);
    }
    // three points in turn: the two kept ones and one that replaces the
    // older
    const double T1 = in.W[s1.T];
    for (double d : {0.0, 1e-5, 2e-5, 0.0, 1e-5, 2e-5, 2e-5, 0.0}) {
      in.W[s1.T] = T1 + d;
      agree("three points");
    }
    // air and surface move together: the coefficient's argument stays
    in.W[s1.T] += 0.5;
    in.W[u.airT] += 0.5;
    agree("air and T1");
    // a radiant law that raises keeps nothing: the exponent outside its
    // range at a vanishing difference
    const double n = in.DP[u.radiator.nDp], T5 = in.W[u.radiator.volT[4]];
    in.DP[u.radiator.nDp] = 3.5;
    in.W[u.radiator.volT[4]] = in.W[u.Trad];
    for (int twice = 0; twice < 2; ++twice)
      EXPECT_TRUE(in.raises([&] { korvel::zoneSurfaceResidual(u, a, scratch(), &in.sd, f, nullptr, &memo); }));
    in.DP[u.radiator.nDp] = n;
    agree("after a raised call");
    in.W[u.radiator.volT[4]] = T5;
    agree("after a raised call, back");
  }
}

// The site table's when-clause: at an event past the period's end tNext
// moves on and the site abscissa falls back into the period; without
// repetition the abscissa is the time.
TEST_F(Zone, SiteTableWhenClause) {
  const korvel::WeatherTermsUnit w = korvel::weatherTermsUnit(L);
  const double len = in.W[w.lenWea];
  ASSERT_GT(len, 0.0);
  in.W[w.lenWea + 1] = 1.0;
  korvel::Block b = in.block();
  in.time = 1.5 * len;
  in.did->eventFlag = 1;
  int* pairs = qinIntArea(in.did, QIN_AREA_DISCRETE);
  pairs[2] = pairs[3] = 1;
  qinRealArea(in.did, QIN_AREA_MONITORED)[w.preTNext] = len;
  in.did->needIterationFlag = 0;
  ASSERT_FALSE(in.raises([&] { korvel::weatherSiteTime(b, w); }));
  EXPECT_EQ(in.W[w.tNext], 2.0 * len);
  EXPECT_EQ(in.W[w.infoU], 0.5 * len);
  EXPECT_EQ(pairs[3], 0);
  EXPECT_EQ(in.did->needIterationFlag, 1);
  // outside an event the armed flag stays down and nothing moves
  in.did->eventFlag = 0;
  pairs[2] = 0;
  in.time = 1.6 * len;
  ASSERT_FALSE(in.raises([&] { korvel::weatherSiteTime(b, w); }));
  EXPECT_EQ(in.W[w.tNext], 2.0 * len);
  EXPECT_DOUBLE_EQ(in.W[w.infoU], 0.6 * len);
  // no repetition: the abscissa is the time itself
  in.W[w.lenWea + 1] = 0.0;
  ASSERT_FALSE(in.raises([&] { korvel::weatherSiteTime(b, w); }));
  EXPECT_EQ(in.W[w.infoU], in.time);
  EXPECT_EQ(in.W[w.tNext], 2.0 * len);
}

// ---- the units in the derivative level ---------------------------------------------------

struct Level : ::testing::Test {
  qtest::ModelInstance m{L};
  void SetUp() override {
    qtest::clearSink();
    ASSERT_EQ(m.call(DemandInitial), 0) << qtest::sinkText();
    m.did->eventFlag = 0;
    m.time = 3600.0;
    m.validLevel = 0;
    ASSERT_EQ(m.call(DemandDerivatives), 0) << qtest::sinkText();
  }
};

// Every construction stores what enters through its two faces:
// sum C dT/dt = -(Z + E) (the bottom: E - Z, E its ground flow).
TEST_F(Level, EveryConstructionBalancesItsFaces) {
  for (int c = 0; c < L.nConstructions(); ++c) {
    SCOPED_TRACE(c);
    if (L.constructionKind(c) == korvel::ConstructionKind::Window) {
      const korvel::WindowDynamicsUnit w = korvel::windowDynamicsUnit(L, L.constructionFloor(c), 0);
      const double stored = m.W[w.capacity] * m.F[w.x];
      const double in = -(m.W[w.zoneFlow] + m.W[w.exteriorFlow]);
      EXPECT_NEAR(stored, in, 1e-9 * (1 + fabs(in)));
      continue;
    }
    const int seeds[9] = {};
    const korvel::LayerChainUnit u = korvel::layerChainUnit(L, c, korvel::LayerWalk::Down, seeds);
    double stored = 0.0;
    for (int k = 0; k < u.n; ++k) stored += m.W[u.record + 14 * k + 8] * m.F[u.x + k];
    const double Z = m.W[u.zoneFlow], E = m.W[u.farFlow];
    const double in = u.kind == korvel::ConstructionKind::Bottom ? E - Z : -(Z + E);
    EXPECT_NEAR(stored, in, 1e-8 * (1 + fabs(Z) + fabs(E)));
    for (int k = 0; k < u.n; ++k) EXPECT_TRUE(std::isfinite(m.F[u.x + k])) << k;
  }
}

// Every zone's surfaces balance; every radiator's volumes store what the
// water brings less what they give to the room.
TEST_F(Level, ZonesAndRadiatorsBalance) {
  for (int k = 1; k <= L.N; ++k) {
    SCOPED_TRACE(k);
    const ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    double sum = m.W[u.QR], aA = 0.0, scale = 1.0;
    for (int i = 0; i < u.n; ++i) {
      sum += m.W[u.s[i].Qconv] + m.W[u.s[i].T + 1];
      scale += fabs(m.W[u.s[i].Qconv]) + fabs(m.W[u.s[i].T + 1]);
      if (u.s[i].absDp >= 0) aA += m.DP[u.s[i].absDp] * m.W[u.s[i].A];
    }
    sum += m.W[u.QflowSw] * aA / m.W[u.ATotal];
    EXPECT_NEAR(sum, 0.0, 1e-3 * scale);
    const korvel::RadiatorUnit& r = u.radiator;
    const double mFlow = m.W[r.massFlow];
    double dU = 0.0, released = 0.0;
    for (int i = 0; i < 5; ++i) {
      dU += m.F[r.x + i];
      released += m.W[r.Qcon + i] + m.W[r.Qrad + i];
      // water warmer than the room gives heat to it
      if (m.W[r.volT[i]] > m.W[u.airT] + 0.1) EXPECT_LT(m.W[r.Qcon + i], 0.0) << i;
    }
    if (mFlow >= 0) {
      const double carried = mFlow * (m.W[r.valveH] - m.W[r.h[4]]);
      EXPECT_NEAR(dU, carried + released, 1e-6 * (1 + fabs(carried) + fabs(released)));
    }
    // statistics of the zone's system: one solve
    const int s = korvel::nlSystems(L).find(korvel::NlKind::ZoneRadiation, k);
    EXPECT_GE(m.W[L.solverStatisticsW(s)], 1.0);
  }
}

TEST_F(Level, WeatherTermsOfTheShippedData) {
  const korvel::WeatherTermsUnit w = korvel::weatherTermsUnit(L);
  // the site: a latitude and longitudes in degrees
  EXPECT_GT(fabs(m.W[w.site]), 0.0);
  EXPECT_LE(fabs(m.W[w.site]), 90.0);
  EXPECT_LE(fabs(m.W[w.site + 1]), 180.0);
  EXPECT_GE(m.W[w.directHorizontal], 0.0);
  EXPECT_GE(m.W[w.diffuseHorizontal], 0.0);
  EXPECT_GE(m.W[w.vWindRef], 0.0);
  EXPECT_GT(m.W[w.pGround], 9e4);
  EXPECT_LT(m.W[w.TSky], m.W[w.TAirRef] + 1e-9);
  EXPECT_GT(m.W[w.TSky], 200.0);
}

// Every seed the units read is a remembered value of the build.
TEST(ZoneSlots, EveryUnknownAndRadiatorVolumeIsRemembered) {
  for (int k = 1; k <= L.N; ++k) {
    const ZoneSurfaceUnit& u = korvel::zoneSurfaceUnit(L, k);
    for (int p = 0; p < 2 * u.n; ++p) EXPECT_GE(u.slots[p], 0) << k << " " << p;
    for (int v = 0; v < 5; ++v) EXPECT_GE(u.radiator.remembered[v], 0) << k << " " << v;
  }
}

TEST(WeatherSmoothing, EndsAndPolynomial) {
  struct Case {
    double w, s;
  } cases[] = {{0.01, 0.0084375}, {0.0, 0.0}, {0.02, 0.02}, {0.03, 0.03}, {-0.02, 0.0}, {-5.0, 0.0}};
  for (const Case& c : cases) EXPECT_NEAR(korvel::weatherSmooth(c.w), c.s, 1e-15) << c.w;
}

}  // namespace
