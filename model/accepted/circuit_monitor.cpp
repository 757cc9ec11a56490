// Monitoring quantities of a radiator circuit: temperatures in degrees
// Celsius, pressures in bar, port temperatures by flow direction, the
// differences to the zone and the pipe's flow velocity, in row order.
#include <stdio.h>

#include "accepted/accepted_units.h"
#include "conventions/conventions.h"

namespace korvel {

namespace {

// Turns values already present in W and X into the monitoring rows of one circuit, so the circuit,
// radiator and zone results must be in place first. The sign of the mass flow m picks the enthalpy
// behind a port temperature. Rows 25, 26 and 31 reuse rows written before them, so the order of
// the lines matters. A pipe area of zero is reported through diverr ahead of the division.
void velocityFailed(int k, double m, double a) {
  char nt[64], dt[64];
  snprintf(nt, sizeof nt, " -Radiators[%d].radiator.port_b.m_flow", k);
  snprintf(dt, sizeof dt, "995.586*Radiators[%d].pip1.res.ARound", k);
  diverr(nt, dt, m, a);
}

}  // namespace

void circuitMonitorStep(Block& b, int k) {
  const Layout& L = b.L();
  double* W = b.W;
  const int base = L.circuitMonitorBaseW(k);
  const double m = W[base - 1];
  const double pA = W[base];
  const double h1 = W[base + 1];
  const double pB = W[base + 2];
  const double h3 = W[base + 3];
  // A volume the circuit doesn't have takes its enthalpy from a state in X: volume 2 from pipe A,
  // another one from pipe B.
  auto h = [&](int v) {
    if (L.circuitHasVolume(k, v)) return W[L.circuitVolumeEnthalpyW(k, v)];
    return b.X[v == 2 ? L.pipeAEnthalpyX() : L.pipeBEnthalpyX()];
  };
  auto T = [&](int v) { return W[L.circuitVolumeTemperatureW(k, v)]; };
  auto p = [&](int v) { return W[L.circuitVolumePressureW(k, v)]; };
  auto out = [&](int row) -> double& { return W[L.circuitMonitorW(k, row)]; };
  const double zoneT = W[L.zoneAirTemperatureW(k)];
  const double radiant = W[L.radiatorRadiantTemperatureW(k)];

  out(1) = b.DP[L.circuitSetPointDp()] - zoneT;
  out(2) = pA - pB;
  // At m = 0 this row takes h1 and the next h3. An enthalpy of 83680 gives 20 + 273.15 = 293.15 K.
  out(3) = portTemperature(m > 0.0 ? h(0) : h1);
  out(4) = portTemperature(m < 0.0 ? h(4) : h3);
  out(5) = -(W[L.zoneRadiatorConvectiveW(k)] + W[L.zoneRadiatorRadiantW(k)]);
  for (int j = 1; j <= 5; ++j) {
    const int o = Layout::circuitRadiatorVolumeOffset(j) - 10;
    W[L.circuitMonitorW(k, 6) + o] = W[L.circuitRadiatorMediumTW(k, j)] - 273.15;
    W[L.circuitMonitorW(k, 7) + o] = pB * 1e-5;
  }
  for (int j = 1; j <= 5; ++j) W[L.circuitMonitorW(k, 8) + j - 1] = zoneT - W[L.circuitRadiatorVolumeTW(k, j)];
  for (int j = 1; j <= 5; ++j) W[L.circuitMonitorW(k, 9) + j - 1] = radiant - W[L.circuitRadiatorVolumeTW(k, j)];
  out(10) = portTemperature(h(0));
  out(11) = T(0) - 273.15;
  out(12) = pA * 1e-5;
  // Volume 1 fills rows 13 to 15 and volume 3 rows 19 to 21, so row 22 follows directly.
  for (int v = 1; v <= 3; ++v) {
    out(10 + 3 * v) = portTemperature(h(v));
    out(11 + 3 * v) = T(v) - 273.15;
    out(12 + 3 * v) = p(v) * 1e-5;
  }
  out(22) = pB - p(4);
  out(23) = portTemperature(m > 0.0 ? h3 : h(4));
  out(24) = portTemperature(m < 0.0 ? h(1) : h(4));
  out(25) = out(23);
  out(26) = out(4);
  const double area = 995.586 * W[L.circuitPipeAreaW(k)];
  if (area == 0.0) velocityFailed(k, m, area);
  out(27) = m / area;
  out(28) = portTemperature(h(4));
  out(29) = T(4) - 273.15;
  out(30) = p(4) * 1e-5;
  out(31) = out(28) + W[L.circuitPipeWallTermW(k)];
}

}  // namespace korvel
