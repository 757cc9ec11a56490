// Zone air check of the auxiliary level: the medium's temperature from its
// enthalpy, the mean pressure from the air mass, their range checks and the
// boundary check of the zone's inlet fractions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "accepted/accepted_units.h"
#include "bookkeeping/bookkeeping.h"
#include "conventions/conventions.h"
#include "conventions/once_table.h"
#include "library_functions.h"
#include "matrixop.h"
#include "sequence/fields.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

// Recovers a zone's air temperature and mean pressure from its enthalpy, water fraction and air
// mass, and range-checks them. Each zone has a descriptor of indices, remembered slots and
// preformatted texts, built with the table for the floor count and found by zoneAirCheck.
// zoneAirCheckStep solves two scalar equations, giving each the last remembered value, and passes
// the results to the checks. zoneInletBoundaryStep separately hands the two inlet fractions to the
// library's boundary check.
const char* text(const char* f, int k, int repeat = 1) {
  char buffer[512];
  if (repeat == 2)
    snprintf(buffer, sizeof buffer, f, k, k);
  else
    snprintf(buffer, sizeof buffer, f, k);
  // The descriptor keeps this heap copy for as long as its table exists, so it must not be freed
  // by users of the text. A failed allocation gives an empty text and leaves the numerical work
  // unaffected.
  char* out = (char*)malloc(kTextLimit + 1);
  return out ? cutText(buffer, out) : "";
}

ZoneAirCheck build(const Layout& L, int k) {
  ZoneAirCheck z{};
  z.k = k;
  z.X1 = L.zoneAirWaterFractionW(k);
  z.X2 = L.zoneAirDryFractionW(k);
  z.h = L.zoneAirMediumEnthalpyW(k);
  z.dT = L.zoneAirDeltaTW(k);
  z.T = L.zoneAirMediumTemperatureW(k);
  z.p = L.zoneAirMeanPressureW(k);
  z.V = L.zoneAirVolumeW(k);
  z.m = L.zoneAirMassX(k);
  // Index of the first of two adjacent fractions; the boundary step reads both starting here.
  z.inlet = L.zoneInletFractionW(k, 1);
  const RememberedTable& r = rememberedValues(L);
  char name[128];
  snprintf(name, sizeof name, "building.zone_habitable_%d.airvolume.air.dynBal.medium.dT", k);
  // The variable name is the lookup key, so its spelling must agree with the remembered table.
  z.dTSlot = r.find(name);
  snprintf(name, sizeof name, "building.zone_habitable_%d.pAirMean", k);
  z.pSlot = r.find(name);
  z.medium = text("building.zone_habitable_%d.airvolume.air.dynBal.medium", k);
  z.dTText = text("building.zone_habitable_%d.airvolume.air.dynBal.medium.dT", k);
  z.dTNumText = text(
      "2501014.5*building.zone_habitable_%d.airvolume.air.dynBal.medium.X[1]-"
      "building.zone_habitable_%d.airvolume.air.dynBal.medium.h",
      k, 2);
  z.dTDenText = text(
      " -(1006.0*building.zone_habitable_%d.airvolume.air.dynBal.medium.X[2]+"
      "1860.0*building.zone_habitable_%d.airvolume.air.dynBal.medium.X[1])",
      k, 2);
  z.pText = text("building.zone_habitable_%d.pAirMean", k);
  z.pNumText = text(" -building.zone_habitable_%d.airvolume.air.dynBal.m", k);
  z.pDenText =
      text("(-1.1843079200592153E-05)*building.zone_habitable_%d.airvolume.air.dynBal.fluidVolume_internal", k);
  z.boundaryCall = text(
      "Modelica.Fluid.Utilities.checkBoundary(\"Air\", {\"water\", \"air\"}, false, true, "
      "building.zone_habitable_%d.airpathIn.X_in_internal, \"Boundary_pT\")",
      k);
  return z;
}

}  // namespace

namespace {

struct ZoneAirChecks {
  ZoneAirCheck zone[kMaxFloors];
};

OncePerFloors<ZoneAirChecks> gChecks;

}  // namespace

const ZoneAirCheck& zoneAirCheck(const Layout& L, int k) {
  return gChecks
      .get(L.N,
           [&](ZoneAirChecks& t) {
             for (int j = 1; j <= L.N; ++j) t.zone[j - 1] = build(L, j);
           })
      .zone[k - 1];
}

void zoneAirCheckStep(Block& b, const ZoneAirCheck& z) {
  double* W = b.W;
  const double* last = lastValues(b.did);
  // The dry fraction is set first because the heat capacity on the next line reads it.
  W[z.X2] = 1 - W[z.X1];
  const double a = 1006.0 * W[z.X2] + 1860.0 * W[z.X1];
  const double num = 2501014.5 * W[z.X1] - W[z.h];
  // Both sides carry a minus sign to match the texts. For X1 = 0.01 and h = 45300.945, a is
  // 1014.54 and num is -20290.8, so dT = 20 and the temperature becomes 293.15.
  solveMinimumNorm(b, W[z.dT], last[z.dTSlot], num, -a, z.dTText, z.dTNumText, z.dTDenText);
  W[z.T] = 273.15 + W[z.dT];
  checkAirMinimumTemperature(b, z.medium, W[z.T]);
  checkAirMaximumTemperature(b, z.medium, W[z.T]);
  // The pressure is proportional to mass over volume: about 118.43 in a volume of 100 gives
  // 100000. The minus signs cancel.
  solveAlwaysSingular(W[z.p], last[z.pSlot], -b.X[z.m], -1.1843079200592153E-05 * W[z.V], z.pText, z.pNumText,
                      z.pDenText);
  // Takes the temperature as well, so it has to follow both solves.
  checkAirPressure(b, z.medium, W[z.p], W[z.T]);
}

void zoneInletBoundaryStep(Block& b, const ZoneAirCheck& z) {
  static const char* names[2] = {"water", "air"};
  StackData* sd = b.sd;
  enterLibraryCall(sd, z.boundaryCall);
  const RealArray fractions = QINJRealTemporaryDense(b.W + z.inlet, sd, 1, 2);
  // The names must stay in the same order as the fractions in W, water before air, since the two
  // arrays are matched by position.
  const StringArray substances = QINJStringTemporaryDense((char**)names, sd, 1, 2);
  Modelica_Fluid_Utilities_checkBoundary("Air", 0, 1, "Boundary_pT", sd, substances, fractions);
  leaveLibraryCall(sd);
  // The temporary arrays are arguments of the library call, so they are released only after it has
  // returned.
  releaseTemporaries(b);
}

}  // namespace korvel
