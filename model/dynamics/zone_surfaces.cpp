// The zone surface system: temperature and radiosity of every inner surface
// of a zone, coupled by long-wave exchange, free convection to the air,
// conduction into the constructions, the absorbed short-wave shares and the
// radiator's radiant heat.
#include <math.h>

#include <memory>
#include <mutex>

#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "functions/library_functions.h"
#include "parameters/envelope_text.h"

namespace korvel {

ZoneSurfaceUnit zoneSurfaceUnit(const Layout& L, int k) {
  ZoneSurfaceUnit u{};
  u.k = k;
  u.n = L.zoneSurfaceCount(k);
  u.window = L.zoneWindowPort(k);
  u.tailA = Layout::zoneTailA(k);
  for (int i = 1; i <= u.n; ++i) {
    const int c = L.zoneSurfaceConstruction(k, i);
    const int g = L.geometryDp(c);
    u.T[i - 1] = L.zoneSurfaceTemperatureW(k, i);
    u.J[i - 1] = L.zoneRadiosityW(k, i);
    u.Qcond[i - 1] = L.zoneSurfaceFlowW(k, i);
    u.Qlw[i - 1] = L.zoneLongWaveW(k, i);
    u.S[i - 1] = i == u.window ? -1 : L.zoneShortWaveW(k, i);
    u.alpha[i - 1] = L.zoneConvectionCoefficientW(k, i);
    u.Qconv[i - 1] = L.zoneConvectiveFlowW(k, i);
    u.X[i - 1] = L.zoneSurfaceNodeX(k, i);
    u.G[i - 1] = L.zoneSurfaceConductanceW(k, i);
    u.A[i - 1] = L.zoneSurfaceAreaW(k, i);
    u.epsDp[i - 1] = L.zoneSurfaceEmissivityDp(k, i);
    u.heightDp[i - 1] = g + 1;
    u.widthDp[i - 1] = g;
    u.tiltDp[i - 1] = g + 3;
  }
  u.F = L.zoneMatrixW(k);
  u.ATotal = L.zoneATotalW(k);
  u.airT = L.zoneAirTemperatureW(k);
  u.radiator = radiatorUnit(L, k, 0, nullptr);
  // solver order: T_n, J_n, .., T_4, J_4, J_3, T_3, then the tail
  int p = 0;
  for (int i = u.n; i >= 4; --i) {
    u.order[p++] = {i, true};
    u.order[p++] = {i, false};
  }
  u.order[p++] = {3, false};
  u.order[p++] = {3, true};
  if (u.tailA) {
    u.order[p++] = {2, true};
    u.order[p++] = {2, false};
    u.order[p++] = {1, false};
    u.order[p++] = {1, true};
  } else {
    u.order[p++] = {1, true};
    u.order[p++] = {1, false};
    u.order[p++] = {2, false};
    u.order[p++] = {2, true};
  }
  for (int q = 0; q < 2 * u.n; ++q) {
    const ZoneSurfaceUnknown& e = u.order[q];
    u.unknownW[q] = e.temperature ? u.T[e.surface - 1] : u.J[e.surface - 1];
    u.nominals[q] = e.temperature ? 300.0 : 1.0;
  }
  return u;
}

namespace {

constexpr double kSigma = 5.6703744191844314E-08;

// The zone's names, in solver order, built once per zone.
struct ZoneNames {
  char text[16][96];
  const char* names[16];
};

const ZoneNames& zoneNames(const ZoneSurfaceUnit& u) {
  static std::once_flag once[11];
  static std::unique_ptr<ZoneNames> names[11];
  const int k = u.k >= 1 && u.k <= 10 ? u.k : 0;
  std::call_once(once[k], [&] {
    ZoneNames* z = new ZoneNames();
    for (int q = 0; q < 2 * u.n; ++q) {
      const ZoneSurfaceUnknown& e = u.order[q];
      UnitText t;
      t.add("building.zone_habitable_").add(u.k);
      if (e.temperature)
        t.add(".toConstructionPorts[").add(e.surface).add("].heatPort.T");
      else
        t.add(".radiationDistribution.J[").add(e.surface).add("]");
      snprintf(z->text[q], sizeof z->text[q], "%s", t.s);
      z->names[q] = z->text[q];
    }
    names[k].reset(z);
  });
  return *names[k];
}

void zonePath(int k, UnitText& t) { t.add("building.zone_habitable_").add(k); }

// The call text of alphaPlateFree for surface i, cut once per process.
const char* convectionText(int k, int i) {
  static TextOnce texts[11][8];
  const int kk = k >= 1 && k <= 10 ? k : 0;
  const char* f =
      "BuildingSystems.HAM.ConvectiveHeatTransfer.Surfaces.alphaPlateFree(building.zone_habitable_%d.surfaces."
      "surface[%d].toAirPort.heatPort.T-building.zone_habitable_%d.surfaces.surface[%d].T, "
      "building.zone_habitable_%d.surfaces.surface[%d].toConstructionPort.geo.height, "
      "building.zone_habitable_%d.surfaces.surface[%d].toConstructionPort.geo.width, "
      "building.zone_habitable_%d.surfaces.surface[%d].toConstructionPort.geo.angleDegTil)";
  return textOnce(texts[kk][i - 1], f, k, i, k, i, k, i, k, i, k, i);
}

}  // namespace

const char* const* zoneSurfaceNames(const ZoneSurfaceUnit& u) { return zoneNames(u).names; }

void zoneSurfaceResidual(const ZoneSurfaceUnit& u, DynamicsArrays& a, StackData* sd, InstanceData* did, HeatLaw law,
                         double* f) {
  double* W = a.W;
  const double* DP = a.DP;
  const int n = u.n;
  int code[8];
  for (int i = 1; i <= n; ++i) code[i - 1] = i;
  if (u.tailA) {
    code[0] = 2;
    code[1] = 1;
  }
  // conduction
  for (int p = 0; p < n; ++p) {
    const int i = code[p] - 1;
    W[u.Qcond[i]] = -W[u.G[i]] * (W[u.T[i]] - a.X[u.X[i]]);
  }
  // mean surface temperature: A1*T1 + A2*T2 + ... in tail-A zones, A2*T2 +
  // A1*T1 + ... in the others
  const double ATotal = W[u.ATotal];
  double r;
  if (ATotal == 0.0) {
    UnitText t;
    zonePath(u.k, t);
    t.add(".radiationDistribution.ATotal");
    char c[kTextLimit + 1];
    r = guardedInverse(ATotal, t.cut(c));
  } else {
    r = 1.0 / ATotal;
  }
  const int first = u.tailA ? 0 : 1, second = u.tailA ? 1 : 0;
  double sum = W[u.A[first]] * W[u.T[first]] + W[u.A[second]] * W[u.T[second]];
  for (int i = 2; i < n; ++i) sum = sum + W[u.A[i]] * W[u.T[i]];
  W[u.radiator.radiantT] = sum * r;
  radiatorRadiantFlows(u.radiator, a, sd, law, did);
  const double QR = W[u.radiator.radiantFlow];
  const double Tair = W[u.airT];
  for (int p = 0; p < n; ++p) {
    const int i = code[p] - 1;
    const double T = W[u.T[i]];
    const double dT = Tair - T;
    const double h = DP[u.heightDp[i]], w = DP[u.widthDp[i]], tilt = DP[u.tiltDp[i]];
    const double alpha = libraryCall(sd, convectionText(u.k, i + 1), [&] {
      return BuildingSystems_HAM_ConvectiveHeatTransfer_Surfaces_alphaPlateFree(sd, dT, h, w, tilt);
    });
    W[u.alpha[i]] = alpha;
    W[u.Qconv[i]] = alpha * (Tair - T) * W[u.A[i]];
  }
  for (int p = 0; p < n; ++p) {
    const int i = code[p] - 1;
    const double A = W[u.A[i]];
    const double eps = DP[u.epsDp[i]];
    const double T = W[u.T[i]];
    const double num = A * eps * (kSigma * pow(T, 4.0) - W[u.J[i]]);
    const double den = 1.0 - eps;
    double q;
    if (den == 0.0) {
      UnitText nt, dt;
      UnitText port;
      zonePath(u.k, port);
      port.add(".radiationDistribution.toSurfacePorts[").add(i + 1).add("]");
      nt.add(port.s).add(".A*").add(port.s).add(".epsilon*(5.6703744191844314E-08*").add(port.s);
      nt.add(".heatPortLw.T^4-");
      zonePath(u.k, nt);
      nt.add(".radiationDistribution.J[").add(i + 1).add("])");
      dt.add("1.0-").add(port.s).add(".epsilon");
      char c1[kTextLimit + 1], c2[kTextLimit + 1];
      q = guardedDiv(num, den, nt.cut(c1), dt.cut(c2));
    } else {
      q = num / den;
    }
    W[u.Qlw[i]] = q - A * r * QR;
  }
  // residuals in surface order
  for (int i = 0; i < n; ++i) {
    const double* F = W + u.F + n * i;
    double G = F[0] * W[u.J[0]];
    for (int j = 1; j < n; ++j) G = G + F[j] * W[u.J[j]];
    const double eps = DP[u.epsDp[i]];
    f[i] = W[u.J[i]] - (G * (1.0 - eps) + kSigma * eps * pow(W[u.T[i]], 4.0));
  }
  for (int i = 0; i < n; ++i) {
    const double S = u.S[i] < 0 ? 0.0 : W[u.S[i]];
    f[n + i] =
        u.S[i] < 0 ? W[u.Qconv[i]] - W[u.Qlw[i]] + W[u.Qcond[i]] : W[u.Qconv[i]] - S - W[u.Qlw[i]] + W[u.Qcond[i]];
  }
}

}  // namespace korvel
