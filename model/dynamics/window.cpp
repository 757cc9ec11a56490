// Window of a floor: solar transmission into the zone and the glazing node.
#include <math.h>

#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "parameters/envelope_text.h"

namespace korvel {

// Computes how much sun a floor's window lets into the zone and the rate of change of the glazing
// temperature. windowDynamicsUnit collects the indices once; the two evaluation functions then
// read and write the shared W and F arrays through them. windowTransmission needs the irradiance
// pair and incidence angle in W, and leaves a direct and a diffuse value that zoneShortWave sums
// later. windowNodeDerivative runs separately, once the heat flows at both faces are in W.
WindowDynamicsUnit windowDynamicsUnit(const Layout& L, int f, int remembered) {
  // Exterior faces are numbered five to a floor and the window takes the first of the next group:
  // floor 1 gives 6, floor 2 gives 11.
  const int s = 5 * f + 1;
  const int d = L.windowTransmittedW(f);
  return {f,
          L.windowInwardTauW(f),
          L.windowInwardB0W(f),
          L.windowInwardTauDifW(f),
          L.windowIrradianceW(f),
          L.windowDirectTauW(f),
          d,
          L.windowBase(f).x,
          L.windowCapacityW(f),
          L.windowConductanceW(f),
          d - 2,
          L.exteriorFaceFlowW(s),
          L.exteriorFaceTemperatureW(s),
          remembered};
}

namespace {

// cos(0.017453292519943295*<path>.radTra2to1.radiationPort_in.angleDegInc)
void cosineText(int f, UnitText& t) {
  t.add("cos(0.017453292519943295*building.window_floor_").add(f).add(".radTra2to1.radiationPort_in.angleDegInc)");
}

// The smoothed-cosine expression.
void rampText(int f, UnitText& t) {
  t.add("smooth(1, (if noEvent(");
  cosineText(f, t);
  t.add(" <= -0.0004142135623730952) then 0.0 else (if noEvent(");
  cosineText(f, t);
  t.add(" >= 0.0002928932188134525) then ");
  cosineText(f, t);
  t.add(" else 0.001-sqrt(1E-06-(0.0004142135623730952+");
  cosineText(f, t);
  t.add(")^2))))");
}

}  // namespace

void windowTransmission(const WindowDynamicsUnit& u, DynamicsArrays& a) {
  double* W = a.W;
  const double c = cos(0.017453292519943295 * W[u.irradiance + 2]);
  double s;
  if (c <= -0.0004142135623730952) {
    s = 0.0;
  } else if (c >= 0.0002928932188134525) {
    s = c;
  } else {
    // This arc rounds the corner between 0 and c. v runs from 0 to about 0.000707, so s starts at
    // 0 and meets c at 0.000293 with the same slope. A NaN cosine fails both comparisons above and
    // also lands here, which is what the isnan test catches.
    const double v = 0.0004142135623730952 + c;
    const double arg = 1E-06 - v * v;
    if (arg < 0.0 || isnan(arg)) {
      UnitText t;
      t.add("1E-06-(0.0004142135623730952+");
      cosineText(u.f, t);
      t.add(")^2");
      char text[kTextLimit + 1];
      guardedSqrt(arg, t.cut(text));
    }
    s = 0.001 - sqrt(arg);
  }
  double q;
  if (s == 0.0) {
    UnitText t;
    rampText(u.f, t);
    char text[kTextLimit + 1];
    q = guardedInverse(s, t.cut(text));
  } else {
    q = 1.0 / s;
  }
  const double b0 = W[u.b0];
  // The incidence factor is 1 at normal incidence, where q = 1. At 60 degrees q = 2 and it drops
  // to 1 - b0.
  const double K0 = 1.0 - (q - 1.0) * b0;
  double K;
  if (K0 <= -0.0004142135623730952) {
    K = 0.0;
  } else if (K0 >= 0.0002928932188134525) {
    K = K0;
  } else {
    // v is K0 + 0.000414 written out, so K gets the same rounded corner as s and cannot go below 0
    // at grazing angles.
    const double v = 1.000414213562373 - (q - 1.0) * b0;
    const double arg = 1E-06 - v * v;
    if (arg < 0.0 || isnan(arg)) {
      UnitText t;
      t.add("1E-06-(1.000414213562373-building.window_floor_").add(u.f).add(".radTra2to1.b0*(1.0/");
      rampText(u.f, t);
      t.add("-1))^2");
      char text[kTextLimit + 1];
      guardedSqrt(arg, t.cut(text));
    }
    K = 0.001 - sqrt(arg);
  }
  W[u.directTau] = W[u.tauN] * K;
  W[u.transmitted] = (0.8 * W[u.irradiance]) * W[u.directTau];
  W[u.transmitted + 1] = (W[u.irradiance + 1] * 0.8) * W[u.tauDif];
}

void windowNodeDerivative(const WindowDynamicsUnit& u, DynamicsArrays& a) {
  const double num = -(a.W[u.zoneFlow] + a.W[u.exteriorFlow]);
  const double den = a.W[u.capacity];
  double& der = a.F[u.x];
  // The three texts are built inside the callback, so they cost nothing unless the solve asks for
  // them.
  unitScalarSolve(a, der, u.remembered, 0.0, num, den, [&](auto report) {
    UnitText name, numText, denText;
    name.add("der(building.window_floor_").add(u.f).add(".heatTransfer.T)");
    numText.add(" -(( -building.window_floor_").add(u.f).add(".heatTransfer.heatPort_x1.Q_flow)+( -building.window_floor_")
        .add(u.f).add(".heatTransfer.heatPort_x2.Q_flow))");
    denText.add("building.window_floor_").add(u.f).add(".heatTransfer.C");
    char c1[kTextLimit + 1], c2[kTextLimit + 1], c3[kTextLimit + 1];
    report(name.cut(c1), numText.cut(c2), denText.cut(c3));
  });
}

}  // namespace korvel
