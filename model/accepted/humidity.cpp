// The surface humidity unit: exterior surfaces and inner-surface ports.
#include "accepted/humidity.h"

#include <stdio.h>

#include "bookkeeping/bookkeeping.h"
#include "conventions/conventions.h"
#include "conventions/once_table.h"
#include "nonlinear/nonlinear_block.h"
#include "sequence/fields.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

// Solves a scalar humidity balance per surface. Descriptors holding W, DP and scratch indices are
// built per floor count and handed out by surface number. humidityCoefficient derives beta from
// alpha, then humiditySolve wraps the descriptor and the block's arrays in a HumiditySystem and
// passes it to the nonlinear solver. The solver comes back through the residual, jacobian and
// inputs callbacks, which work directly on W and DP. Beta must therefore be current before the
// solve.
struct HumidityTables {
  HumidityUnit exterior[5 * kMaxFloors + 2];
  HumidityUnit port[kMaxFloors][8];
};

void buildTables(const Layout& L, HumidityTables& t) {
  const NlSystemTable& T = nlSystems(L);
  const RememberedTable& R = rememberedValues(L);
  for (int k = 1; k <= L.nExteriorSurfaces(); ++k) {
    HumidityUnit& u = t.exterior[k - 1];
    u.table = &T;
    u.system = T.find(NlKind::SurfaceMoisture, k);
    u.x = L.globalSurfaceMoistureW(k);
    u.alpha = L.exteriorAlphaW(k);
    u.beta = L.exteriorMoistureBetaW(k);
    u.area = L.exteriorAreaW(k);
    u.xAir = L.outdoorHumidityW();
    u.m = L.exteriorMoistureDp(k);
    // The -1 in trailing makes humiditySolve skip the short-wave assignment, so the other two
    // indices are not read for exterior surfaces.
    u.trailing = u.source = u.factorScratch = -1;
    snprintf(u.name, sizeof u.name, "building.surfacesToAmbience.toConstructionPorts[%d].moisturePort.x", k);
    snprintf(u.path, sizeof u.path, "building.surfacesToAmbience.surface[%d]", k);
    // The slot is looked up by the text just formatted, so this name must match the remembered
    // table's spelling exactly; find gives -1 otherwise.
    u.remembered = R.find(u.name);
  }
  for (int z = 1; z <= L.N; ++z) {
    for (int p = 1; p <= L.zoneSurfaceCount(z); ++p) {
      HumidityUnit& u = t.port[z - 1][p - 1];
      u.table = &T;
      u.system = T.find(NlKind::ZonePortMoisture, z, p);
      u.x = L.zonePortMoistureW(z, p);
      u.alpha = L.zonePortAlphaW(z, p);
      u.beta = L.zonePortBetaW(z, p);
      u.area = L.zoneSurfaceAreaW(z, p);
      u.xAir = L.zoneAirMoistureW(z);
      u.m = L.zonePortMoistureDp(z, p);
      u.trailing = L.zoneShortWaveTermW(z, p);
      u.source = L.zoneShortWaveFlowW(z);
      u.factorScratch = L.zoneSurfaceScratch(z);
      snprintf(u.name, sizeof u.name, "building.zone_habitable_%d.toConstructionPorts[%d].moisturePort.x", z, p);
      snprintf(u.path, sizeof u.path, "building.zone_habitable_%d.surfaces.surface[%d]", z, p);
      u.remembered = R.find(u.name);
    }
  }
}

OncePerFloors<HumidityTables> gTables;

const HumidityTables& tables(const Layout& L) {
  return gTables.get(L.N, [&](HumidityTables& t) { buildTables(L, t); });
}

// Context behind the callbacks' user pointer. It lives on humiditySolve's stack and borrows its
// arrays, so it is valid only during that call.
struct HumiditySystem {
  const HumidityUnit* u;
  double* W;
  const double* DP;
};

void residual(const NlArgs&, double* f, void* user) {
  const HumiditySystem* s = static_cast<const HumiditySystem*>(user);
  f[0] = humidityResidual(*s->u, s->W, s->DP);
}

void jacobian(const NlArgs&, double* J, void* user) {
  const HumiditySystem* s = static_cast<const HumiditySystem*>(user);
  J[0] = humidityJacobian(*s->u, s->W, s->DP);
}

// The blended inputs: beta and the air's moisture content.
void inputs(const NlArgs&, double* values, int write, void* user) {
  const HumiditySystem* s = static_cast<const HumiditySystem*>(user);
  double* W = s->W;
  // Both branches must keep the order beta, then xAir. Writing puts the values into W, where the
  // next residual or Jacobian evaluation reads them.
  if (write) {
    W[s->u->beta] = values[0];
    W[s->u->xAir] = values[1];
  } else {
    values[0] = W[s->u->beta];
    values[1] = W[s->u->xAir];
  }
}

}  // namespace

const HumidityUnit& exteriorHumidityUnit(const Layout& L, int k) { return tables(L).exterior[k - 1]; }

const HumidityUnit& zonePortHumidityUnit(const Layout& L, int k, int p) { return tables(L).port[k - 1][p - 1]; }

// With x = 0.01, xAir = 0.008, beta*A = 1e-6 and m = 1e-6, the transfer term is -0.002*0.1 =
// -0.0002 and the flow term is 63.2e-6, giving -0.0001368.
double humidityResidual(const HumidityUnit& u, const double* W, const double* DP) {
  const double x = W[u.x];
  const double m = DP[u.m];
  const double product = W[u.beta] * W[u.area];
  const double t = (W[u.xAir] - x) * (product * 100000);
  double q;
  // The divisor text is formatted only for a zero x, which keeps string work out of the ordinary
  // solver iterations.
  if (x == 0.0) {
    char den[96];
    snprintf(den, sizeof den, "%s.x", u.path);
    q = guardedDiv(0.622, x, "0.622", den);
  } else {
    q = 0.622 / x;
  }
  return (q + 1) * m + t;
}

// Derivative of humidityResidual with respect to x; a change to one formula needs the same change
// in the other. For x = 0.01, m = 1e-6 and beta*A = 1e-6 it is -0.1 - 0.00622 = -0.10622.
double humidityJacobian(const HumidityUnit& u, const double* W, const double* DP) {
  const double x = W[u.x];
  const double m = DP[u.m];
  const double product = W[u.beta] * W[u.area];
  const double x2 = x * x;
  double r;
  // The square is tested, not x: a tiny x such as 1e-170 is non-zero but its square underflows to
  // zero.
  if (x2 == 0.0) {
    char num[160], den[96];
    snprintf(num, sizeof num, "0.622*( -%s.toAirPort.moisturePort.m_flow)", u.path);
    snprintf(den, sizeof den, "%s.x^2", u.path);
    r = guardedDiv(0.622 * m, x2, num, den);
  } else {
    r = 0.622 * m / x2;
  }
  return -100000 * product - r;
}

void humidityCoefficient(Block& b, const HumidityUnit& u) { b.W[u.beta] = 1e-9 * b.W[u.alpha]; }

int humiditySolve(Block& b, const HumidityUnit& u) {
  const NlSystemTable& table = *u.table;
  const char* names[1] = {u.name};
  const double nominal[1] = {1.0};
  const int w[1] = {u.x};
  const int slots[1] = {u.remembered};
  HumiditySystem sys{&u, b.W, b.DP};
  NlDescription d{};
  d.table = &table;
  d.index = u.system;
  d.names = names;
  d.nominals = nominal;
  d.w = w;
  d.slots = slots;
  d.residual = residual;
  d.jacobian = jacobian;
  // Must equal the number of values that the inputs callback reads and writes.
  d.nInputs = 2;
  d.inputs = inputs;
  d.user = &sys;
  const int r = nlSolveSimulation(nlArgs(b), d);
  // A failed solve returns before the trailing assignment, so that W entry keeps its previous
  // value.
  if (r != 0) return r;
  if (u.trailing >= 0) b.W[u.trailing] = -scratchReals(b.did)[u.factorScratch] * b.W[u.source];
  return 0;
}

}  // namespace korvel
