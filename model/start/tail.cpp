// Start values at the end of the table: remaining parameters, inputs,
// outputs, the exterior-surface radiation units and the auxiliary tail.
#include "table_writer.h"

namespace korvel {
namespace start {

namespace {

// Constant radiation unit of an exterior surface: ground reflectance copy,
// a reported entry, cosine and sine of azimuth and tilt, then the reported
// degree/radian factors and the polar-circle latitude.
constexpr double kRadiationUnit[9] = {0, 0, 0, 0, 0, 0, 0.017453292519943295, 57.29577951308232, 1.1617};

// Comfort inputs of a zone: clothing (clo), metabolic rate (met), external
// work (met), air speed (m/s).
constexpr double kComfortInputs[4] = {1.0, 1.1, 0.0, 0.1};

}  // namespace

void writeTail(TableWriter& t) {
  const Layout& L = t.L;
  const int N = L.N;

  // Remaining Real parameters.
  const int r = L.remainingDp();
  t.dp(r, 0.5);
  t.dp(r + 1, 293.15);
  for (int i = 2; i < 7; ++i) t.dp(r + i, 0);
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) t.dp(L.angleDegLDp(k), 0);
  t.dp(L.np() - 4, 297.15);
  t.dp(L.roomSetPointDp(), 293.15);
  t.dp(L.exchangeFlowFactorDp(), 0.5);
  t.dp(L.groundTemperatureDp(), 281.15);

  // Reported constants and the exterior-surface radiation units.
  t.auxFill(L.tailConstW(), 5 * N + 14, 0);
  Block fifties(14 * N - 8);
  for (int j = 1; j <= N; ++j) fifties.set(L.tailFiftyW(j) - L.tailFiftyW(1), 50);
  t.auxBlock(L.tailFiftyW(1), fifties);
  t.auxFill(L.tailOnesW(), L.tailOnesCount(), 1);
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k)
    for (int m = 0; m < 9; ++m) t.aux(L.exteriorRadiationConstW(k) + m, kRadiationUnit[m]);

  // Latitude-test flags of the monitored range.
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) t.aux(L.latitudeFlagW(k), 0);

  // Sign aliases, exterior-surface radiation quantities, site values and
  // solver statistics all start at 0.
  t.auxFill(L.signAliasW(), L.signAliasCount(), 0);
  t.auxFill(L.exteriorRadiationTvW(), L.exteriorRadiationTvCount(), 0);
  t.aux(L.siteLatitudeW(), 0);
  t.aux(L.siteLongitudeW(), 0);
  t.aux(L.siteReferenceLongitudeW(), 0);
  t.aux(L.lastSignAliasW(), 0);
  t.auxFill(L.solverStatisticsW(1), 4 * L.QNLmax(), 0);

  // Inputs and outputs.
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) t.input(L.solarFactorU(k), 1.0);
  for (int j = 1; j <= L.nZones(); ++j)
    for (int i = 0; i < 4; ++i) t.input(L.comfortU(j) + i, kComfortInputs[i]);
  t.output(0, 0);
  t.output(1, 0);
}

}  // namespace start
}  // namespace korvel
