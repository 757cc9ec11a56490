// Index rules of the accepted-point humidity systems and comfort units,
// against the printed rows of the ten-floor build, a nine-floor row and the
// one-floor build.
#include <gtest/gtest.h>

#include "layout.h"
#include "sequence/orders.h"

namespace {

using namespace korvel;

// Checks the integer indices that Layout computes from a floor count against literal numbers,
// mostly for ten floors. A row pairs a zone and port with the expected indices; expectPort turns
// the pair into a sequence position and asks Layout for the rest, partly by position and partly by
// zone and port. Comfort systems and exterior surfaces are checked in loops of their own, and
// shorter tests cover nine floors and one. The last test walks the result of zoneSequence entry by
// entry.
struct PortRow {
  int zone, port, tag, system, x, beta, alpha, area, xAir, dp, k, stats, trailing, source;
};

// Every printed row of the inner-surface instances (ten floors).
const PortRow kPortRows[] = {
    {1, 4, 148, 240, 30709, 30770, 30769, 16970, 30795, 383, 931, 37527, 30710, 30730},
    {1, 5, 149, 241, 30713, 30774, 30773, 16974, 30795, 408, 932, 37531, 30714, 30730},
    {1, 6, 150, 242, 30717, 30778, 30777, 16978, 30795, 433, 933, 37535, 30718, 30730},
    {1, 7, 151, 243, 30721, 30781, 30780, 16985, 30795, 456, 934, 37539, 30724, 30730},
    {1, 8, 152, 244, 30727, 30785, 30784, 935, 30795, 476, 935, 37543, 30728, 30730},
    {2, 1, 154, 246, 30846, 30900, 30899, 935, 30932, 475, 937, 37551, 30847, 30875},
    {3, 1, 162, 254, 30982, 31036, 31035, 1523, 31068, 617, 945, 37583, 30983, 31011},
    {4, 1, 170, 262, 31118, 31172, 31171, 2058, 31204, 759, 953, 37615, 31119, 31147},
    {4, 3, 172, 264, 31126, 31180, 31179, 17042, 31204, 809, 955, 37623, 31127, 31147},
    {4, 4, 173, 265, 31130, 31184, 31183, 17046, 31204, 834, 956, 37627, 31131, 31147},
    {5, 1, 178, 270, 31254, 31308, 31307, 2593, 31340, 901, 961, 37647, 31255, 31283},
    {6, 1, 186, 278, 31390, 31444, 31443, 3128, 31476, 1043, 969, 37679, 31391, 31419},
    {7, 1, 194, 286, 31526, 31580, 31579, 3663, 31612, 1185, 977, 37711, 31527, 31555},
    {7, 4, 197, 289, 31538, 31592, 31591, 17118, 31612, 1260, 980, 37723, 31539, 31555},
    {7, 5, 198, 290, 31542, 31596, 31595, 17122, 31612, 1285, 981, 37727, 31543, 31555},
    {8, 1, 202, 294, 31662, 31716, 31715, 4198, 31748, 1327, 985, 37743, 31663, 31691},
    {9, 1, 210, 302, 31798, 31852, 31851, 4733, 31884, 1469, 993, 37775, 31799, 31827},
    {9, 2, 211, 303, 31802, 31856, 31855, 17158, 31884, 1494, 994, 37779, 31803, 31827},
    {9, 3, 212, 304, 31806, 31860, 31859, 17162, 31884, 1519, 995, 37783, 31807, 31827},
    {9, 4, 213, 305, 31810, 31864, 31863, 17166, 31884, 1544, 996, 37787, 31811, 31827},
    {9, 5, 214, 306, 31814, 31868, 31867, 17170, 31884, 1569, 997, 37791, 31815, 31827},
    {9, 6, 215, 307, 31818, 31871, 31870, 17177, 31884, 1592, 998, 37795, 31821, 31827},
    {9, 7, 216, 308, 31824, 31875, 31874, 5268, 31884, 1612, 999, 37799, 31825, 31827},
    {10, 1, 218, 310, 31934, 31988, 31987, 5268, 32020, 1611, 1001, 37807, 31935, 31963},
    {10, 2, 219, 311, 31938, 31992, 31991, 17182, 32020, 1636, 1002, 37811, 31939, 31963},
    {10, 3, 220, 312, 31942, 31996, 31995, 17186, 32020, 1661, 1003, 37815, 31943, 31963},
    {10, 4, 221, 313, 31946, 32000, 31999, 17190, 32020, 1686, 1004, 37819, 31947, 31963},
    {10, 5, 222, 314, 31950, 32004, 32003, 17194, 32020, 1711, 1005, 37823, 31951, 31963},
    {10, 6, 223, 315, 31954, 32007, 32006, 17201, 32020, 1734, 1006, 37827, 31957, 31963},
    {10, 7, 224, 316, 31960, 32011, 32010, 17206, 32020, 1753, 1007, 37831, 31961, 31963},
    // zone 1 ports 1 to 3, solved after the exterior surfaces
    {1, 1, 145, 237, 30697, 30758, 30757, 806, 30795, 309, 928, 37515, 30698, 30730},
    {1, 2, 146, 238, 30701, 30762, 30761, 16962, 30795, 336, 929, 37519, 30702, 30730},
    {1, 3, 147, 239, 30705, 30766, 30765, 16966, 30795, 358, 930, 37523, 30706, 30730},
};

// Remembered values are counted from 1 in the printed rows (k), from 0 in
// the last-value area.
void expectPort(const Layout& L, const PortRow& r) {
  // The checks below carry on after a mismatch and run for many rows, so without this trace the
  // failures would all point at the same lines of the helper.
  SCOPED_TRACE(testing::Message() << "zone " << r.zone << " port " << r.port);
  // The position counts from 0 through the whole zone sequence. Zone 1 port 1 is position 0 with
  // system 237, and zone 2 port 1 is position 9 with system 246, because eight ports and one
  // comfort system come before it.
  const int n = L.zonePortPosition(r.zone, r.port);
  EXPECT_EQ(L.zoneSequenceTag(n), r.tag);
  EXPECT_EQ(L.zoneSequenceSystem(n), r.system);
  EXPECT_EQ(L.zoneSequenceRemembered(n), r.k);
  // Statistics go by system number, four entries per system: 237 starts at 37515 and 240 at 37515
  // + 4 * 3 = 37527.
  EXPECT_EQ(L.solverStatisticsW(r.system), r.stats);
  EXPECT_EQ(L.zonePortMoistureW(r.zone, r.port), r.x);
  EXPECT_EQ(L.zonePortBetaW(r.zone, r.port), r.beta);
  EXPECT_EQ(L.zonePortAlphaW(r.zone, r.port), r.alpha);
  EXPECT_EQ(L.zoneSurfaceAreaW(r.zone, r.port), r.area);
  EXPECT_EQ(L.zoneAirMoistureW(r.zone), r.xAir);
  EXPECT_EQ(L.zonePortMoistureDp(r.zone, r.port), r.dp);
  // Usually x + 1, but port 7 of zone 1 and port 6 of zones 9 and 10 expect x + 3, so a fixed
  // offset from x would not do.
  EXPECT_EQ(L.zoneShortWaveTermW(r.zone, r.port), r.trailing);
  EXPECT_EQ(L.zoneShortWaveFlowW(r.zone), r.source);
}

TEST(HumidityComfortLayout, InnerSurfaceRowsOfTenFloors) {
  const Layout L(10);
  for (const PortRow& r : kPortRows) expectPort(L, r);
  // the comfort systems take the skipped numbers
  for (int j = 1; j <= 10; ++j) {
    const int n = L.comfortPosition(j);
    // A comfort system follows the last port of its zone, so from zone 1 on it takes every eighth
    // number; for j = 2 the system is 253, just before zone 3 port 1 at 254.
    EXPECT_EQ(L.zoneSequenceTag(n), 153 + 8 * (j - 1));
    EXPECT_EQ(L.zoneSequenceSystem(n), 245 + 8 * (j - 1));
    EXPECT_EQ(L.zoneSequenceRemembered(n), 936 + 8 * (j - 1));
    EXPECT_EQ(L.solverStatisticsW(245 + 8 * (j - 1)), 37547 + 32 * (j - 1));
    // Zone 1 is a case of its own: the step from 30794 to 30931 is 137, while later zones are 136
    // apart.
    EXPECT_EQ(L.comfortBaseW(j), j == 1 ? 30794 : 30931 + 136 * (j - 2));
    EXPECT_EQ(L.comfortRadiantW(j), j == 1 ? 30729 : 30874 + 136 * (j - 2));
    EXPECT_EQ(L.comfortAirLinesW(j), 30826 + 136 * (j - 1));
    EXPECT_EQ(L.comfortU(j), 52 + 4 * (j - 1));
    EXPECT_EQ(L.comfortStartGuess(j), 531 + (j - 1));
    EXPECT_EQ(L.relationClothing(j), 61 + 2 * (j - 1));
    EXPECT_EQ(L.comfortHcfW(j), L.comfortBaseW(j) + 12);
  }
  EXPECT_EQ(L.zoneSequenceSystem(L.comfortPosition(10)), L.QNLmax());
}

struct ExteriorRow {
  int k, x, beta, area, dp, stats;
};

TEST(HumidityComfortLayout, ExteriorSurfaceRowsOfTenFloors) {
  const Layout L(10);
  const ExteriorRow rows[] = {
      {1, 30591, 30437, 16962, 337, 37307},   {2, 30593, 30440, 16966, 359, 37311},
      {6, 30601, 30452, 16985, 457, 37327},   {7, 30603, 30455, 16990, 501, 37331},
      {11, 30611, 30467, 17009, 599, 37347},  {26, 30641, 30512, 17081, 1025, 37407},
      {46, 30681, 30572, 17177, 1593, 37487}, {47, 30683, 30575, 17182, 1637, 37491},
      {50, 30689, 30584, 17194, 1712, 37503}, {51, 30691, 30587, 17201, 1735, 37507},
      {52, 30693, 30589, 17206, 1754, 37511},
  };
  for (const ExteriorRow& r : rows) {
    SCOPED_TRACE(r.k);
    EXPECT_EQ(L.globalSurfaceMoistureW(r.k), r.x);
    EXPECT_EQ(L.exteriorMoistureBetaW(r.k), r.beta);
    EXPECT_EQ(L.exteriorAlphaW(r.k), r.beta - 1);
    // An exterior surface shares its area index with a port: k = 1 expects 16962 like port 2 of
    // zone 1, and k = 52 expects 17206 like port 7 of zone 10.
    EXPECT_EQ(L.exteriorAreaW(r.k), r.area);
    EXPECT_EQ(L.exteriorMoistureDp(r.k), r.dp);
    EXPECT_EQ(L.solverStatisticsW(18 * 10 + 4 + r.k), r.stats);
    EXPECT_EQ(L.exteriorMoistureRemembered(r.k), 875 + r.k);
  }
  EXPECT_EQ(L.outdoorHumidityW(), 30811);
  // every further wall follows the walls' rule
  for (int k = 1; k <= 51; ++k) EXPECT_EQ(L.exteriorMoistureBetaW(k), 30437 + 3 * (k - 1)) << k;
}

TEST(HumidityComfortLayout, NineFloorsZoneTwoPortOne) {
  const Layout L(9);
  // Offsets inside the zone match the ten-floor row, with beta 54 and air moisture 86 above x in
  // both, while the starting indices move with the floor count.
  const int n = L.zonePortPosition(2, 1);
  EXPECT_EQ(L.zoneSequenceTag(n), 140);
  EXPECT_EQ(L.zoneSequenceSystem(n), 223);
  EXPECT_EQ(L.zoneSequenceRemembered(n), 846);
  EXPECT_EQ(L.zonePortMoistureW(2, 1), 27912);
  EXPECT_EQ(L.zonePortBetaW(2, 1), 27966);
  EXPECT_EQ(L.zoneSurfaceAreaW(2, 1), 860);
  EXPECT_EQ(L.zoneAirMoistureW(2), 27998);
  EXPECT_EQ(L.zonePortMoistureDp(2, 1), 447);
  EXPECT_EQ(L.solverStatisticsW(223), 33959);
  EXPECT_EQ(L.zoneShortWaveTermW(2, 1), 27913);
}

TEST(HumidityComfortLayout, OneFloor) {
  const Layout L(1);
  for (int p = 1; p <= 8; ++p) {
    const int n = L.zonePortPosition(1, p);
    EXPECT_EQ(L.zoneSequenceTag(n), 18 + p);
    EXPECT_EQ(L.zoneSequenceSystem(n), 29 + p);
    EXPECT_EQ(L.zoneSequenceRemembered(n), 107 + p);
  }
  EXPECT_EQ(L.zoneSequenceTag(L.comfortPosition(1)), 27);
  EXPECT_EQ(L.zoneSequenceSystem(L.comfortPosition(1)), 38);
  EXPECT_EQ(L.zoneSequenceRemembered(L.comfortPosition(1)), 116);
  // the roof is port 8
  EXPECT_EQ(L.zoneSurfaceAreaW(1, 8), L.exteriorAreaW(7));
}

// The sequence: ports of each zone in order, its comfort system after them.
TEST(HumidityComfortLayout, ZoneSequenceOfEveryBuild) {
  for (int N : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const Layout L(N);
    const ZoneSequence s = zoneSequence(L);
    // Fatal on purpose, since the loops below index s.entry up to this count. Zone 1 gives nine
    // entries and the other zones eight: 9 + 8 * (N - 1) = 8 * N + 1, or 81 for ten floors.
    ASSERT_EQ(s.n, 8 * N + 1);
    int n = 0;
    for (int j = 1; j <= N; ++j) {
      for (int p = 1; p <= L.zoneSurfaceCount(j); ++p, ++n) {
        EXPECT_EQ(s.entry[n].zone, j) << N << " " << n;
        EXPECT_EQ(s.entry[n].port, p) << N << " " << n;
      }
      // After the port loop n stands on the comfort entry, which port 0 marks; the extra step then
      // moves to the next zone's first port.
      EXPECT_EQ(s.entry[n].zone, j);
      EXPECT_EQ(s.entry[n].port, 0);
      ++n;
    }
    // systems 18N+5 .. 31N+7 are the humidity and comfort systems
    EXPECT_EQ(L.zoneSequenceSystem(s.n - 1), 31 * N + 7);
    // The zone systems start after 18 * N + 4 earlier systems and 5 * N + 2 exterior ones, at 237
    // for ten floors and 30 for one.
    EXPECT_EQ(L.zoneSequenceSystem(0), 18 * N + 4 + 5 * N + 2 + 1);
  }
}

}  // namespace
