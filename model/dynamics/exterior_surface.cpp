// Exterior surface of an outer wall, door, window or the roof: wind,
// convection and air temperature at the surface's height and the balance of
// its outer face.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "conventions/conventions.h"
#include "conventions/once_table.h"
#include "dynamics/envelope_dynamics.h"
#include "nonlinear/nonlinear_block.h"
#include "parameters/envelope_text.h"
#include "sequence/fields.h"
#include "sequence/orders.h"

namespace korvel {

// Gathers where one exterior surface's quantities lie in the shared arrays, then finds the face
// temperature at which long-wave exchange, convection and conduction balance. The parameter terms
// leave a clamped height ratio in scratch, the surface terms turn it into wind speed, film
// coefficient and air temperature in W, and the residual and Jacobian read these while a solver
// varies W[u.T]. That order has to be kept, since later steps do not recompute earlier ones. The
// same balance is described once for the simulation solver and once for the initialization solver.
ExteriorDynamicsUnit exteriorDynamicsUnit(const Layout& L, int e, int inverseScratch, int ratioScratch,
                                          int cubeScratch) {
  ExteriorDynamicsUnit u{};
  const int c = L.constructionOfExteriorSurface(e);
  const ConstructionKind kind = L.constructionKind(c);
  u.e = e;
  u.window = kind == ConstructionKind::Window;
  u.door = kind == ConstructionKind::Door;
  u.T = L.exteriorFaceTemperatureW(e);
  u.triple = L.exteriorSurfaceTripleW(e);
  u.alpha = L.exteriorAlphaW(e);
  u.Qcond = L.exteriorFaceFlowW(e);
  u.area = L.exteriorAreaW(e);
  const int n = L.constructionLayersOf(c);
  // Conductance and neighbouring state both belong to layer n, the last one, or both to the window
  // of that floor. They have to switch together, because the conduction term multiplies one by a
  // temperature difference taken with the other.
  u.conductance = u.window ? L.windowConductanceW(L.constructionFloor(c)) : L.layerRecordW(c, n) + 7;
  u.node = u.window ? L.windowBase(L.constructionFloor(c)).x : L.layerStateX(c, n);
  u.emissivityDp = L.exteriorEmissivityDp(e);
  u.windDp = L.ambienceWindDp();
  u.TAirRef = L.outdoorTemperatureW();
  u.vWindRef = L.referenceWindW();
  u.TSky = L.skyTemperatureW();
  u.inverseScratch = inverseScratch;
  u.ratioScratch = ratioScratch;
  u.cubeScratch = cubeScratch;
  return u;
}

void exteriorSurfaceParameterTerms(const ExteriorDynamicsUnit& u, const DynamicsArrays& a, double* scratch,
                                   bool first) {
  const double z = a.DP[u.windDp];
  double r;
  if (a.point == EvaluationPoint::Start) {
    if (z == 0.0) {
      UnitText t;
      t.add("ambience.toSurfacePorts[").add(u.e).add("].zMean");
      char text[kTextLimit + 1];
      r = guardedDiv(a.W[u.area + 1], z, t.cut(text), "ambience.zRefvWind");
    } else {
      r = a.W[u.area + 1] / z;
    }
  } else {
    // The reciprocal is taken once and shared through scratch, so a call with first set has to
    // come before the others. The product can round differently from the quotient used at the
    // start point: 49 / 49 is 1, but 49 * (1.0 / 49) falls just below 1.
    if (first) scratch[u.inverseScratch] = z == 0.0 ? guardedInverse(z, "ambience.zRefvWind") : 1.0 / z;
    r = a.W[u.area + 1] * scratch[u.inverseScratch];
  }
  // A negative base with a fractional exponent would make pow return NaN, so the ratio stops at
  // zero.
  scratch[u.ratioScratch] = r < 0.0 ? 0.0 : r;
}

void exteriorSurfaceTerms(const ExteriorDynamicsUnit& u, DynamicsArrays& a, const double* scratch) {
  double* W = a.W;
  const double r = scratch[u.ratioScratch];
  const double P = a.DP[u.windDp + 1];
  double f;
  // The clamp leaves zero as the smallest base, so a zero base with an exponent of zero or less is
  // the case handed to guardedPow. The long text is built only then.
  if (r == 0.0 && P <= 0.0) {
    UnitText t;
    t.add("max(0.0, ambience.toSurfacePorts[").add(u.e).add("].zMean/ambience.zRefvWind)\n");
    t.add("BuildingSystems.Buildings.Functions.vWind(ambience.vWindRef, ambience.toSurfacePorts[").add(u.e);
    t.add("].zMean, ambience.zRefvWind, ambience.P)");
    char text[kTextLimit + 1];
    f = guardedPow(r, P, t.cut(text), "ambience.P");
  } else {
    f = pow(r, P);
  }
  W[u.triple + 2] = W[u.vWindRef] * f;
  W[u.alpha] = W[u.triple + 2] * 4.8 + 1.8;
  // For a surface 10 m above the reference height and a gradient of 0.0065 K/m, the air is 0.065 K
  // colder than W[u.TAirRef].
  W[u.triple] = W[u.TAirRef] - (W[u.area + 1] - a.DP[u.windDp + 2]) * a.DP[u.windDp + 3];
}

namespace {

// x^4, taken again only when x differs in its bits from the kept argument.
double fourthPower(double x, ExteriorFourthPowers::Kept& k) {
  // Comparing bits keeps 0.0 and -0.0 apart and lets a repeated NaN match, which a comparison with
  // == would not do.
  if (k.valid && memcmp(&k.x, &x, sizeof x) == 0) return k.value;
  k.value = pow(x, 4);
  k.x = x;
  k.valid = true;
  return k.value;
}

}  // namespace

double exteriorSurfaceResidual(const ExteriorDynamicsUnit& u, DynamicsArrays& a) {
  ExteriorFourthPowers none{};
  return exteriorSurfaceResidual(u, a, none);
}

double exteriorSurfaceResidual(const ExteriorDynamicsUnit& u, DynamicsArrays& a, ExteriorFourthPowers& kept) {
  double* W = a.W;
  const double T = W[u.T];
  const double A = W[u.area];
  // The minus sign makes the long-wave term a gain of the face. At 300 K against a sky of 280 K,
  // emissivity 0.9 and 1 m2, it is -5.67e-8 * 0.9 * 1.953e9, about -99.7 W.
  const double c = -5.6703744191844314E-08 * a.DP[u.emissivityDp];
  const double T4 = fourthPower(T, kept.face);
  W[u.T + 1] = (T4 - fourthPower(W[u.TSky], kept.sky)) * c * A;
  W[u.triple + 1] = (W[u.triple] - T) * W[u.alpha] * A;
  W[u.Qcond] = -W[u.conductance] * (T - a.X[u.node]);
  // A window has no W[u.T + 2] term. The two sums also add in different orders, which can change
  // the last bits of the result.
  if (u.window) return (W[u.T + 1] + W[u.triple + 1]) + W[u.Qcond];
  return ((W[u.triple + 1] + W[u.T + 2]) + W[u.T + 1]) + W[u.Qcond];
}

double exteriorSurfaceJacobian(const ExteriorDynamicsUnit& u, DynamicsArrays& a, double* scratch) {
  const double* W = a.W;
  const double A = W[u.area];
  const double eps = a.DP[u.emissivityDp];
  scratch[u.cubeScratch] = pow(W[u.T], 3);
  // Both forms are the derivative of the balance by W[u.T] and differ only in rounding; 2.268e-7
  // is four times the radiation constant of the residual. At 300 K, emissivity 0.9 and 1 m2 the
  // radiation part is about -5.51 W/K.
  if (a.point == EvaluationPoint::Start)
    return ((-A) * W[u.alpha] - W[u.conductance]) - scratch[u.cubeScratch] * ((A * 2.2681497676737726E-07) * eps);
  return A * (-2.2681497676737726E-07) * eps * scratch[u.cubeScratch] - A * W[u.alpha] - W[u.conductance];
}

int exteriorSurfaceInputCount(const ExteriorDynamicsUnit& u) { return u.window ? 4 : 5; }

int exteriorSurfaceInputs(const ExteriorDynamicsUnit& u, DynamicsArrays& a, double* values, int write) {
  double* W = a.W;
  double* X = a.X;
  double* p[5];
  int n = 0;
  p[n++] = &W[u.TSky];
  // The node state comes second for a door and last otherwise, so values saved for one kind do not
  // fit another. The number of entries has to agree with exteriorSurfaceInputCount.
  if (u.door) p[n++] = &X[u.node];
  p[n++] = &W[u.alpha];
  p[n++] = &W[u.triple];
  if (!u.window) p[n++] = &W[u.T + 2];
  if (!u.door) p[n++] = &X[u.node];
  for (int i = 0; i < n; ++i) {
    if (write)
      *p[i] = values[i];
    else
      values[i] = *p[i];
  }
  return n;
}

namespace {

// What the derivative-level system of each surface needs besides the unit:
// its table entry and the unknown's name, per floor count.
struct SurfaceSystems {
  const NlSystemTable* table;
  // Surfaces count from 1, so entry 0 stays unused and 5 * kMaxFloors + 2 is the largest e that
  // fits.
  int index[5 * kMaxFloors + 3];
  char name[5 * kMaxFloors + 3][64];
};

OncePerFloors<SurfaceSystems> gSurfaceSystems;

const SurfaceSystems& surfaceSystems(const Layout& L) {
  return gSurfaceSystems.get(L.N, [&](SurfaceSystems& t) {
    t.table = &nlSystems(L);
    for (int e = 1; e <= L.nExteriorSurfaces(); ++e) {
      t.index[e] = t.table->find(NlKind::SurfaceLongWave, e);
      UnitText name;
      name.add("building.toAmbienceSurfacesPorts[").add(e).add("].heatPortLw.T");
      snprintf(t.name[e], sizeof t.name[e], "%s", name.s);
    }
  });
}

struct SurfaceSystem {
  const ExteriorDynamicsUnit* u;
  DynamicsArrays arrays;
  double* scratch;
  ExteriorFourthPowers kept;  // of this solve only
};

void surfaceResidual(const NlArgs&, double* f, void* user) {
  auto* s = static_cast<SurfaceSystem*>(user);
  f[0] = exteriorSurfaceResidual(*s->u, s->arrays, s->kept);
}

void surfaceJacobian(const NlArgs&, double* J, void* user) {
  auto* s = static_cast<SurfaceSystem*>(user);
  J[0] = exteriorSurfaceJacobian(*s->u, s->arrays, s->scratch);
}

void surfaceInputs(const NlArgs&, double* values, int write, void* user) {
  auto* s = static_cast<SurfaceSystem*>(user);
  exteriorSurfaceInputs(*s->u, s->arrays, values, write);
}

}  // namespace

int exteriorSurfaceSolve(const Block& b, const ExteriorDynamicsUnit& u, int slot) {
  const SurfaceSystems& systems = surfaceSystems(b.L());
  const char* names[1] = {systems.name[u.e]};
  const double nominal[1] = {300.0};
  const int w[1] = {u.T};
  const int slots[1] = {slot};
  // The empty last member starts both kept powers as invalid. Within the solve the sky's power is
  // reused until an input write changes that temperature.
  SurfaceSystem sys{&u, dynamicsArrays(b), scratchReals(b.did), {}};
  NlDescription d{};
  d.table = systems.table;
  d.index = systems.index[u.e];
  d.names = names;
  d.nominals = nominal;
  d.w = w;
  d.slots = slots;
  d.residual = surfaceResidual;
  d.jacobian = surfaceJacobian;
  d.nInputs = exteriorSurfaceInputCount(u);
  d.inputs = surfaceInputs;
  // The description points at locals of this function, so it is usable only until the solver call
  // returns.
  d.user = &sys;
  return nlSolveSimulation(nlArgs(b), d);
}

namespace {

struct StartSystem {
  const ExteriorDynamicsUnit* u;
  DynamicsArrays arrays;
  double cube[1];
};

void startResidual(const NlArgs&, double* f, void* user) {
  auto* s = static_cast<StartSystem*>(user);
  f[0] = exteriorSurfaceResidual(*s->u, s->arrays);
}

void startJacobian(const NlArgs&, double* J, void* user) {
  auto* s = static_cast<StartSystem*>(user);
  ExteriorDynamicsUnit u = *s->u;
  // The cube array here has a single element, so a copy of the unit is redirected to index 0
  // instead of its place in the simulation scratch.
  u.cubeScratch = 0;
  J[0] = exteriorSurfaceJacobian(u, s->arrays, s->cube);
}

}  // namespace

int exteriorSurfaceStartSolve(const Block& b, const ExteriorDynamicsUnit& u) {
  const NlSystemTable& table = nlSystems(b.L());
  UnitText name;
  name.add("building.toAmbienceSurfacesPorts[").add(u.e).add("].heatPortLw.T");
  const char* names[1] = {name.s};
  const double nominal[1] = {300.0};
  const double start[1] = {293.15};
  const int w[1] = {u.T};
  StartSystem sys{&u, startPointArrays(b), {0.0}};
  NlDescription d{};
  d.table = &table;
  d.index = table.find(NlKind::SurfaceStart, u.e);
  d.names = names;
  d.nominals = nominal;
  d.w = w;
  d.start = start;
  d.residual = startResidual;
  d.jacobian = startJacobian;
  d.user = &sys;
  return nlSolveInitialization(nlArgs(b), d);
}

}  // namespace korvel
