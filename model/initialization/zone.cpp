// Initialization systems of the zones: the weather head, the window gains
// and the zone units of the zone part (their order is zone_order.cpp's).
#include <math.h>

#include <memory>
#include <mutex>

#include "ModelicaStandardTables.h"
#include "conventions/conventions.h"
#include "initialization/start_point.h"
#include "initialization/zone_startup.h"
#include "nonlinear/systems.h"
#include "parameters/envelope_text.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"

namespace korvel {

double startCut(double x) {
  if (x > 0.02) return x;
  if (x < -0.02) return 0.0;
  return 0.5 * x - (2500 * (x * x) - 3) * 12.5 * (x * x);
}

namespace {

// Ten-floor positions of the weather entries in the plant's blocks.
constexpr int kInfoU = 100;      // infoRead.u; dataRead.u +1, outputs 1 and 2 of tabData +2, +3
constexpr int kModTimAux = 108;  // convertTimeInfo.modTimAux
constexpr int kLenWea = 830;     // convertTimeInfo.lenWea; canRepeatWeatherFile +1
constexpr int kSiteTable = 29632;
constexpr int kDataTable = 29647;

double tableValue(Block& b, int tableW, int column, double u, const char* text) {
  const int id = QilStruc7_construct(QinTableIndexFromReal(b.W[tableW]));
  StackData* sd = b.sd;
  return libraryCall(sd, text, [&] { return Modelica_Blocks_Tables_Internal_getTable1DValue_M(id, column, sd, u); });
}

}  // namespace

void zoneStartWeather(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  double& infoU = W[L.plantTvEntryW(kInfoU)];
  const double modTimAux = W[L.plantTvEntryW(kModTimAux)];
  infoU = W[L.plantConstEntryW(kLenWea + 1)] != 0.0
              ? modTimAux - W[L.weatherEventTimeW(1)] + W[L.plantConstEntryW(kLenWea)]
              : modTimAux;
  static const char* const kSite[3] = {
      "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.infoRead.tableID, "
      "\n1, \nambience.weatherDataReader.weatherData.infoRead.u)",
      "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.infoRead.tableID, "
      "\n2, \nambience.weatherDataReader.weatherData.infoRead.u)",
      "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.infoRead.tableID, "
      "\n3, \nambience.weatherDataReader.weatherData.infoRead.u)"};
  const int site = L.plantW(kSiteTable);
  W[L.siteLatitudeW()] = tableValue(b, site, 1, infoU, kSite[0]);
  W[L.siteReferenceLongitudeW()] = tableValue(b, site, 3, infoU, kSite[2]);
  W[L.siteLongitudeW()] = tableValue(b, site, 2, infoU, kSite[1]);
  weatherSiteCheck(b, L.siteLatitudeW());
  const double dataU = W[L.plantTvEntryW(kInfoU + 1)];
  const int data = L.plantW(kDataTable);
  const double G =
      tableValue(b, data, 1, dataU,
                 "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader."
                 "weatherData.dataRead.tableID, \n1, \nambience.weatherDataReader.weatherData.dataRead.u)");
  W[L.plantTvEntryW(kInfoU + 2)] = G;
  const double D =
      tableValue(b, data, 2, dataU,
                 "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader."
                 "weatherData.dataRead.tableID, \n2, \nambience.weatherDataReader.weatherData.dataRead.u)");
  W[L.plantTvEntryW(kInfoU + 3)] = D;
  W[L.directHorizontalW()] = startCut(G - D);
  W[L.diffuseHorizontalW()] = startCut(D);
}

namespace {

void distributionPath(int k, UnitText& t) { t.add("building.zone_habitable_").add(k).add(".radiationDistribution."); }

}  // namespace

void zoneStartWindow(Block& b, int k) {
  const Layout& L = b.L();
  const int e = 5 * k + 1;
  DynamicsArrays a = startPointArrays(b);
  solarUnitStep(b, solarUnit(L, e, e, L.relationSolarTime(k), L.surfaceSineScratch(e)), a, scratchReals(b.did));
  const WindowDynamicsUnit w = windowDynamicsUnit(L, k, 0);
  windowTransmission(w, a);
  double* W = b.W;
  const double* DP = b.DP;
  const int n = L.zoneSurfaceCount(k);
  const int window = L.zoneWindowPort(k);
  int order[8];
  L.zoneSurfaceOrder(k, order);
  double q = 0.0;
  for (int p = 0; p < n; ++p) {
    const int i = order[p];
    const double A = W[L.zoneSurfaceAreaW(k, i)];
    if (i == window) {
      q = q + A * W[w.transmitted];
      q = q + A * W[w.transmitted + 1];
    } else {
      const int g = L.zoneSurfaceGainDp(k, i);
      q = q + A * DP[g];
      q = q + A * DP[g + 1];
    }
  }
  W[L.zoneShortWaveTotalW(k)] = q;
  const double ATotal = W[L.zoneATotalW(k)];
  for (int p = 0; p < n; ++p) {
    const int i = order[p];
    if (i == window) continue;
    const double num = DP[L.zoneSurfaceAbsorptanceDp(k, i)] * W[L.zoneSurfaceAreaW(k, i)] * q;
    double share;
    if (ATotal == 0.0) {
      UnitText nt, dt;
      distributionPath(k, nt);
      nt.add("toSurfacePorts[").add(i).add("].abs*");
      distributionPath(k, nt);
      nt.add("toSurfacePorts[").add(i).add("].A*");
      distributionPath(k, nt);
      nt.add("Q_flow_Sw");
      distributionPath(k, dt);
      dt.add("ATotal");
      char c1[kTextLimit + 1], c2[kTextLimit + 1];
      share = guardedDiv(num, ATotal, nt.cut(c1), dt.cut(c2));
    } else {
      share = num / ATotal;
    }
    W[L.zoneShortWaveW(k, i)] = -share;
  }
}

namespace {

// The zone systems and the circuit-1 splitter (indices up to 6N) lie within
// the solver capacity of every build, so the capacity exit of a simplified
// block (which leaves no error word) cannot be reached.
constexpr bool zoneSystemsWithinCapacity() {
  for (int N = 1; N <= 10; ++N)
    if (6 * N > Layout(N).QNLmax()) return false;
  return true;
}
static_assert(zoneSystemsWithinCapacity(), "zone systems beyond QNLmax");

// The zone surface system as the start point solves it: its own order of
// the unknowns (tail A: surface 2 before surface 1), names, nominals and
// constant starts, over the zone's surface unit.
struct ZoneStart {
  int n;
  ZoneStartUnknown order[16];
  int w[16];
  double nominals[16];
  double start[16];
  char text[16][96];
  const char* names[16];
};

ZoneStart buildStart(const Layout& L, int k) {
  const ZoneSurfaceUnit& u = zoneSurfaceUnit(L, k);
  ZoneStart z{};
  z.n = 2 * u.n;
  zoneSurfaceStartOrder(L, k, z.order);
  for (int q = 0; q < z.n; ++q) {
    const ZoneStartUnknown& e = z.order[q];
    const ZoneSurface& s = u.s[e.surface - 1];
    z.w[q] = e.temperature ? s.T : s.J;
    z.nominals[q] = e.temperature ? 300.0 : 1.0;
    z.start[q] = e.temperature ? 293.15 : 0.0;
    UnitText t;
    t.add("building.zone_habitable_").add(k);
    if (e.temperature)
      t.add(".toConstructionPorts[").add(e.surface).add("].heatPort.T");
    else
      t.add(".radiationDistribution.J[").add(e.surface).add("]");
    snprintf(z.text[q], sizeof z.text[q], "%s", t.s);
  }
  return z;
}

const ZoneStart& zoneStart(const Layout& L, int k) {
  static std::once_flag once[11];
  static std::unique_ptr<ZoneStart[]> units[11];
  const int N = L.N >= 1 && L.N <= 10 ? L.N : 0;
  std::call_once(once[N], [&] {
    units[N].reset(new ZoneStart[L.N]);
    for (int z = 1; z <= L.N; ++z) {
      ZoneStart& u = units[N][z - 1];
      u = buildStart(L, z);
      for (int q = 0; q < u.n; ++q) u.names[q] = u.text[q];  // into the kept copy
    }
  });
  return units[N][k - 1];
}

struct ZoneSystem {
  const Layout* L;
  const ZoneSurfaceUnit* u;
  const ZoneStart* z;
  HeatLaw law;
};

void zoneResidual(const NlArgs& a, double* f, void* user) {
  const ZoneSystem& z = *(const ZoneSystem*)user;
  DynamicsArrays arrays{a.X, a.F, a.DP, a.W, lastValues(a.did)};
  const ZoneStartPoint start{z.law, a.did};
  zoneSurfaceResidual(*z.u, arrays, nullptr, a.sd, f, &start);
}

NlDescription zoneDescription(const ZoneSystem& z, NlKind kind, const double* start) {
  const NlSystemTable& T = nlSystems(*z.L);
  NlDescription d{};
  d.table = &T;
  d.index = T.find(kind, z.u->k);
  d.names = z.z->names;
  d.nominals = z.z->nominals;
  d.w = z.z->w;
  d.start = start;
  d.residual = zoneResidual;
  d.user = const_cast<ZoneSystem*>(&z);
  return d;
}

// The simplified system: the linear radiant law, no start values.  It
// starts from what the failed full solve left: a non-finite unknown would
// end the homotopy at once, so at its first call in an initial call such
// unknowns take the start values again.
int zoneSimplified(const NlArgs& a, void* user) {
  const ZoneSystem& full = *(const ZoneSystem*)user;
  const ZoneSystem z{full.L, full.u, full.z, HeatLaw::Simplified};
  const NlDescription d = zoneDescription(z, NlKind::ZoneStartSimplified, nullptr);
  if (nlFirstUseInInitialCall(a, d))
    for (int q = 0; q < z.z->n; ++q)
      if (!isfinite(a.W[z.z->w[q]])) a.W[z.z->w[q]] = z.z->start[q];
  return nlSolveSimplified(a, d);
}

}  // namespace

void zoneSurfaceStartOrder(const Layout& L, int k, ZoneStartUnknown* order) {
  const int n = L.zoneSurfaceCount(k);
  int p = 0;
  for (int i = n; i >= 4; --i) {
    order[p++] = {i, true};
    order[p++] = {i, false};
  }
  order[p++] = {3, false};
  order[p++] = {3, true};
  const int a = L.zoneTailA(k) ? 2 : 1, c = L.zoneTailA(k) ? 1 : 2;
  order[p++] = {a, true};
  order[p++] = {a, false};
  order[p++] = {c, false};
  order[p++] = {c, true};
}

const int* zoneStartUnknowns(const Layout& L, int k) { return zoneStart(L, k).w; }

int zoneStartSurfaces(Block& b, int k) {
  const Layout& L = b.L();
  const ZoneStart& s = zoneStart(L, k);
  const ZoneSystem z{&L, &zoneSurfaceUnit(L, k), &s, HeatLaw::Homotopy};
  NlDescription d = zoneDescription(z, NlKind::ZoneStart, s.start);
  d.simplified = zoneSimplified;
  return nlSolveInitialization(nlArgs(b), d);
}

void initializationZone(Block& b, const ZoneUnit& z) { runZoneSteps(b, zoneStartRange(b.L(), z.k)); }

// The zone air pieces the walk leaves to the closing stretch: zone 1's
// vapour mass and air energy, zone 3's air energy.
void initializationZoneDerivatives(Block& b, const ZoneUnit& z) {
  if (z.k == 1) startZoneAir(b, WalkPiece::ZoneVapour, 1);
  if (z.k == 1 || z.k == 3) startZoneAir(b, WalkPiece::ZoneEnergy, z.k);
}

}  // namespace korvel
