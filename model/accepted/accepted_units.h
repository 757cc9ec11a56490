// The units of the auxiliary level (accepted points, events, crossing
// evaluations): descriptors built from the Layout once per floor count and
// the work of each unit over a Block.  Texts are generated with the tables;
// messages are built only when a check fails.
#pragma once

#include "conventions/conventions.h"
#include "sequence/block.h"

namespace korvel {

// ---- zone air check, zone k = 1 .. N ------------------------------------------------
struct ZoneAirCheck {
  int k;
  int X1, X2, h, dT, T, p;  // the air volume's medium
  int V;                    // fluidVolume_internal
  int m;                    // X: the air mass
  int dTSlot, pSlot;        // last-value slots of dT and pAirMean
  const char* medium;       // "building.zone_habitable_k.airvolume.air.dynBal.medium"
  const char *dTText, *dTNumText, *dTDenText;
  const char *pText, *pNumText, *pDenText;
  const char* boundaryCall;  // the call text of the inlet's boundary check
  int inlet;                 // X_in_internal[1]; [2] follows
};
const ZoneAirCheck& zoneAirCheck(const Layout& L, int k);
// dT and T with their range checks, pAirMean with its sign check.
void zoneAirCheckStep(Block& b, const ZoneAirCheck& z);
// The boundary check of the zone's inlet fractions.
void zoneInletBoundaryStep(Block& b, const ZoneAirCheck& z);

// ---- water volumes: 5N + 4 in the order of the checks --------------------------------
struct WaterVolume {
  int h;  // specific enthalpy, W or X (hInX)
  bool hInX;
  int T;                 // receives the temperature
  int p;                 // pressure tested, -1 for none
  const char* medium;    // path of the medium record
  const char* pressure;  // path of the pressure's owner
};
struct WaterVolumeList {
  WaterVolume* volume;
  int n;
  int pipeEnd;   // volumes [0, pipeEnd): pip1 of circuits 1 .. N
  int plantEnd;  // [pipeEnd, plantEnd): boiler, pipe_a, pipe_b, pump; then four per circuit
};
const WaterVolumeList& waterVolumes(const Layout& L);
// Medium temperature and its range checks (and the pressure check).
void waterVolumeStep(Block& b, const WaterVolume& v);

// ---- energy of the water volumes without an energy state ------------------------------
struct VolumeEnergy {
  int U;  // receives m * h
  int m;  // the volume's water mass
  int h;  // specific enthalpy, W or X (hInX)
  bool hInX;
};
constexpr int kVolumeEnergies = 5;
// In the order of the level: the boiler, split_b of circuit N, pipe_b,
// split_a of circuit 1, pipe_a.
void volumeEnergies(const Layout& L, VolumeEnergy (&v)[kVolumeEnergies]);
void volumeEnergyStep(Block& b, const VolumeEnergy& v);

// ---- solar angles of exterior surface k = 1 .. 5N+2 -----------------------------------
struct SolarAngleUnit {
  int k;
  bool window;
  int R;                       // zenith angle of the radiation record (see Layout)
  int O;                       // angle of incidence of the surface group
  int flag;                    // latitude-band flag
  int latitude;                // site latitude, degrees
  int below, above, morning;   // relations 7N+11, 7N+12, 7N+12+k
  int termSource, termFactor;  // window term: short-wave term and parameter copy
  RelationTexts belowTexts, aboveTexts, morningTexts;
};
SolarAngleUnit solarAngleUnit(const Layout& L, int k);
// The same, built once per floor count.
const SolarAngleUnit& solarAngleUnitOf(const Layout& L, int k);
void solarAngleStep(Block& b, const SolarAngleUnit& u);

// ---- monitoring ---------------------------------------------------------------------
// Port temperature of a specific enthalpy (h/4184 + 273.15).
inline double portTemperature(double h) { return h * 0.0002390057361376673 + 273.15; }
void circuitMonitorStep(Block& b, int k);
void plantMonitorStep(Block& b);
// The weather column of the monitoring.
void weatherMonitorStep(Block& b);
// The smoothed divisor of the pump's heat dissipation at WHyd = w.
double heatDissipationDivisor(double w);

}  // namespace korvel
