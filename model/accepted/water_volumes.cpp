// Water volumes of the auxiliary level: the medium temperature of every
// checked volume of the circuits and the plant from its enthalpy, with its
// range and pressure checks, in the order of the checks; the energy of the
// volumes that have no energy state.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "accepted/accepted_units.h"
#include "conventions/conventions.h"
#include "conventions/once_table.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

const char* copy(const char* s) {
  const size_t n = strlen(s) + 1;
  char* out = (char*)malloc(n);
  if (!out) return "";
  memcpy(out, s, n);
  return out;
}

const char* const kCircuitVolume[5] = {"valve.vol", "split.vol", "split_a.vol", "split_b.vol", "pip1.vol[1]"};

WaterVolume circuitVolume(const Layout& L, int k, int v) {
  WaterVolume w{};
  if (L.circuitHasVolume(k, v)) {
    w.h = L.circuitVolumeEnthalpyW(k, v);
  } else {
    // the loop's ends: split_a of circuit 1 and split_b of circuit N are
    // the outflow states of pipe_a and pipe_b
    w.h = v == 2 ? L.pipeAEnthalpyX() : L.pipeBEnthalpyX();
    w.hInX = true;
  }
  w.T = L.circuitVolumeTemperatureW(k, v);
  w.p = L.circuitVolumePressureW(k, v);
  char path[96];
  snprintf(path, sizeof path, "Radiators[%d].%s.dynBal.medium", k, kCircuitVolume[v]);
  w.medium = copy(path);
  if (v == 0) snprintf(path, sizeof path, "Radiators[%d].valve.res1.port_b", k);
  w.pressure = copy(path);
  return w;
}

WaterVolume plantVolume(const char* medium, int h, bool hInX, int T, int p) { return {h, hInX, T, p, medium, medium}; }

WaterVolumeList build(const Layout& L) {
  const int N = L.N;
  WaterVolumeList list{(WaterVolume*)calloc(5 * N + 4, sizeof(WaterVolume)), 0, N, N + 4};
  if (!list.volume) return list;
  for (int k = 1; k <= N; ++k) list.volume[list.n++] = circuitVolume(L, k, 4);
  const int tv = L.plantTvW();
  list.volume[list.n++] = plantVolume("boiler.vol.dynBal.medium", tv + 1, false, tv + 8, -1);
  list.volume[list.n++] = plantVolume("pipe_a.vol[1].dynBal.medium", L.pipeAEnthalpyX(), true, tv + 45, tv + 36);
  list.volume[list.n++] = plantVolume("pipe_b.vol[1].dynBal.medium", L.pipeBEnthalpyX(), true, tv + 63, tv + 0);
  list.volume[list.n++] = plantVolume("pump.vol.dynBal.medium", tv + 71, false, tv + 79, -1);
  for (int k = 1; k <= N; ++k)
    for (int v = 0; v < 4; ++v) list.volume[list.n++] = circuitVolume(L, k, v);
  return list;
}

}  // namespace

namespace {

OncePerFloors<WaterVolumeList> gVolumes;

}  // namespace

const WaterVolumeList& waterVolumes(const Layout& L) {
  return gVolumes.get(L.N, [&](WaterVolumeList& list) { list = build(L); });
}

void volumeEnergies(const Layout& L, VolumeEnergy (&v)[kVolumeEnergies]) {
  v[0] = {L.boilerVolumeEnergyW(), L.boilerVolumeMassW(), L.boilerOutletEnthalpyW(), false};
  v[1] = {L.loopEndEnergyW(), L.circuitMassW(L.N, 8), L.pipeBEnthalpyX(), true};
  v[2] = {L.pipeBVolumeEnergyW(), L.pipeBVolumeMassW(), L.pipeBEnthalpyX(), true};
  v[3] = {L.loopStartEnergyW(), L.circuitMassW(1, 7), L.pipeAEnthalpyX(), true};
  v[4] = {L.pipeAVolumeEnergyW(), L.pipeAVolumeMassW(), L.pipeAEnthalpyX(), true};
}

void volumeEnergyStep(Block& b, const VolumeEnergy& v) {
  const double h = v.hInX ? b.X[v.h] : b.W[v.h];
  b.W[v.U] = b.W[v.m] * h;
}

void waterVolumeStep(Block& b, const WaterVolume& v) {
  const double h = v.hInX ? b.X[v.h] : b.W[v.h];
  const double T = (-1142859.5999999999 - h) * (-0.0002390057361376673);
  b.W[v.T] = T;
  checkWaterMinimumTemperature(b, v.medium, T);
  checkWaterMaximumTemperature(b, v.medium, T);
  if (v.p >= 0) checkWaterPressure(b, v.pressure, b.W[v.p], T);
}

}  // namespace korvel
