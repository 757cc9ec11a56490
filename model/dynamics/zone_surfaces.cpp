// Inner surfaces of a zone: the share of the transmitted sun each opaque
// surface absorbs and the system of surface temperatures and radiosities
// (convection to the air, conduction into the construction, long-wave
// exchange and the radiator's radiant heat).
#include <math.h>

#include "bookkeeping/bookkeeping.h"
#include "conventions/conventions.h"
#include "conventions/once.h"
#include "dynamics/envelope_dynamics.h"
#include "functions/library_functions.h"
#include "nonlinear/nonlinear_block.h"
#include "parameters/envelope_text.h"
#include "sequence/fields.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

// Solves for the temperatures and radiosities of a zone's inner surfaces, after sharing out the
// short-wave heat they absorb. Index tables and texts are built once per floor count. In an
// evaluation zoneShortWave comes first: it fills the absorbed heat and the cached inverse of the
// total area. zoneSurfaceSolve then hands the solver a residual that reads the trial unknowns from
// W and leaves flows and coefficients there, so W holds the results of the latest residual call.
constexpr double kSigma = 5.6703744191844314E-08;

// Texts that depend on the zone and surface only, formatted once.
struct ZoneTexts {
  char name[16][96];
  // These pointers refer to the name array of the same object, so a copied ZoneTexts would still
  // point into the original.
  const char* names[16];
  char alpha[8][kTextLimit + 1];
};

void zonePath(int k, UnitText& t) { t.add("building.zone_habitable_").add(k); }

void portTName(int k, int i, UnitText& t) {
  zonePath(k, t);
  t.add(".toConstructionPorts[").add(i).add("].heatPort.T");
}

void radiosityName(int k, int i, UnitText& t) {
  zonePath(k, t);
  t.add(".radiationDistribution.J[").add(i).add("]");
}

// Surface numbers of the unknowns in solver order, T (+) or J (-).
int unknownOrder(const Layout& L, int k, int* order) {
  // The result is 2n signed numbers, and n must be at least 3. With n = 5 and surface 2 first, the
  // order is 5, -5, 4, -4, -3, 3, 2, -2, -1, 1. Names, nominals, slots and W positions all follow
  // it, so a change here moves them together.
  const int n = L.zoneSurfaceCount(k);
  int m = 0;
  for (int i = n; i >= 4; --i) {
    order[m++] = i;
    order[m++] = -i;
  }
  order[m++] = -3;
  order[m++] = 3;
  if (L.zoneSurfaceOneFirst(k)) {
    order[m++] = 1;
    order[m++] = -1;
    order[m++] = -2;
    order[m++] = 2;
  } else {
    order[m++] = 2;
    order[m++] = -2;
    order[m++] = -1;
    order[m++] = 1;
  }
  return m;
}

const ZoneTexts& zoneTexts(const Layout& L, int k) {
  static ZoneTexts texts[kMaxFloors + 1][kMaxFloors];
  static Once once[kMaxFloors + 1][kMaxFloors];
  // There is one flag per floor count and zone, separate from the flag in zoneSurfaceUnit, whose
  // build calls this function while its own flag is held.
  callOnce(once[L.N][k - 1], [&] {
    ZoneTexts& z = texts[L.N][k - 1];
    int order[16];
    const int m = unknownOrder(L, k, order);
    for (int p = 0; p < m; ++p) {
      UnitText t;
      if (order[p] > 0)
        portTName(k, order[p], t);
      else
        radiosityName(k, -order[p], t);
      snprintf(z.name[p], sizeof z.name[p], "%s", t.s);
      z.names[p] = z.name[p];
    }
    for (int i = 1; i <= L.zoneSurfaceCount(k); ++i) {
      UnitText t;
      auto surface = [&] {
        zonePath(k, t);
        t.add(".surfaces.surface[").add(i).add("]");
      };
      t.add("BuildingSystems.HAM.ConvectiveHeatTransfer.Surfaces.alphaPlateFree(");
      surface();
      t.add(".toAirPort.heatPort.T-");
      surface();
      t.add(".T, ");
      surface();
      t.add(".toConstructionPort.geo.height, ");
      surface();
      t.add(".toConstructionPort.geo.width, ");
      surface();
      t.add(".toConstructionPort.geo.angleDegTil)");
      t.cut(z.alpha[i - 1]);
    }
  });
  return texts[L.N][k - 1];
}

ZoneSurfaceUnit build(const Layout& L, int k) {
  ZoneSurfaceUnit u{};
  const int n = L.zoneSurfaceCount(k);
  const int w = L.zoneWindowPort(k);
  const int B = L.zoneTrail(k);
  const int a0 = B + (k == 1 ? 62 : 55);
  u.k = k;
  u.n = n;
  u.window = w;
  u.airT = L.zoneAirTemperatureW(k);
  u.Trad = L.radiatorRadiantTemperatureW(k);
  u.QflowSw = u.Trad + 1;
  u.QR = L.radiatorRadiantFlowW(k);
  u.matrix = L.zoneMatrixW(k);
  u.ATotal = L.zoneATotalW(k);
  u.inverseScratch = L.zoneSurfaceScratch(k);
  for (int i = 1; i <= n; ++i) {
    ZoneSurface& s = u.s[i - 1];
    const int c = L.zoneSurfaceConstruction(k, i);
    const ConstructionKind kind = L.constructionKind(c);
    // a slab seen from below: its last layer faces the zone
    const bool below = kind == ConstructionKind::Slab && i == n;
    const int block = L.constructionBase(c).dp;
    // The temperature sits directly before the surface's conduction flow; the residual relies on
    // this when it writes W[s.T + 1].
    s.T = L.zoneSurfaceFlowW(k, i) - 1;
    s.J = u.Trad + 2 + (i - 1);
    s.A = L.zoneSurfaceAreaW(k, i);
    // The window takes one slot less than the other surfaces. With the window at 4, the
    // coefficients lie at a0, a0 + 4, a0 + 8, a0 + 11, and a0 + 15 for the surface after it. That
    // last value does not depend on i, so just one surface may follow the window.
    s.alpha = i < w ? a0 + 4 * (i - 1) : i == w ? a0 + 4 * (w - 1) - 1 : a0 + 4 * (w - 1) + 3;
    s.Qconv = L.zoneConvectionW(k, i);
    // Opaque surfaces use two radiation slots, long-wave then short-wave, and the window one. With
    // the window at 4, it has slot 6 and surface 5 has slots 7 and 8.
    const int j = i <= w ? 2 * (i - 1) : 2 * (w - 1) + 1;
    s.Qlw = L.zoneRadiationW(k, j);
    // The value -1 marks the window, which absorbs no short-wave heat here; later code tests for a
    // negative index before using it.
    s.Qsw = i == w ? -1 : L.zoneRadiationW(k, j + 1);
    s.widthDp = block;
    s.heightDp = block + 1;
    s.tiltDp = block + 3;
    if (kind == ConstructionKind::Window) {
      const int f = L.constructionFloor(c);
      s.epsDp = block + 7;
      s.absDp = -1;
      // For a window E is an index into W, since the transmitted sun changes during the run; for
      // other surfaces it is an index into DP. zoneShortWave chooses the array by surface number.
      s.E = L.windowTransmittedW(f);
      s.G = L.windowConductanceW(f);
      s.node = L.windowBase(f).x;
    } else {
      s.epsDp = block + (below ? 10 : 9);
      s.absDp = block + (below ? 8 : 7);
      s.E = block + (below ? 14 : 11);
      const int layers = L.constructionLayersOf(c);
      // The conductance and node belong to the layer that touches the zone: the last one for a
      // slab seen from below, the first one otherwise.
      s.G = below ? L.layerRecordW(c, layers) + 7 : L.layerRecordW(c, 1) + 6;
      s.node = L.layerStateX(c, below ? layers : 1);
    }
  }
  const RememberedTable& R = rememberedValues(L);
  int remembered[5];
  for (int v = 1; v <= 5; ++v) {
    UnitText t;
    t.add("Radiators[").add(k).add("].radiator.vol[").add(v).add("].dynBal.medium.T");
    remembered[v - 1] = R.find(t.s);
  }
  u.radiator = radiatorUnit(L, k, L.circuitRadiatorForwardFlag(k), remembered);
  const ZoneTexts& z = zoneTexts(L, k);
  int order[16];
  const int m = unknownOrder(L, k, order);
  for (int p = 0; p < m; ++p) {
    const int i = order[p] > 0 ? order[p] : -order[p];
    u.unknownW[p] = order[p] > 0 ? u.s[i - 1].T : u.s[i - 1].J;
    // Temperatures are scaled by 300 and radiosities by 1, matching the sign in the order list.
    u.nominal[p] = order[p] > 0 ? 300.0 : 1.0;
    u.slots[p] = R.find(z.names[p]);
  }
  u.names = z.names;
  for (int i = 1; i <= n; ++i) u.alphaText[i - 1] = z.alpha[i - 1];
  // Five radiator volumes, n nodes, the air temperature and n - 1 short-wave flows: 15 for n = 5.
  // It must equal the count zoneSurfaceInputs returns.
  u.nInputs = 5 + n + 1 + (n - 1);
  return u;
}

struct Units {
  ZoneSurfaceUnit zone[kMaxFloors];
};

void divisionTexts(int k, int i, UnitText& num, UnitText& den) {
  auto port = [&](UnitText& t) {
    zonePath(k, t);
    t.add(".radiationDistribution.toSurfacePorts[").add(i).add("]");
  };
  port(num);
  num.add(".A*");
  port(num);
  num.add(".epsilon*(5.6703744191844314E-08*");
  port(num);
  num.add(".heatPortLw.T^4-");
  zonePath(k, num);
  num.add(".radiationDistribution.J[").add(i).add("])");
  den.add("1.0-");
  port(den);
  den.add(".epsilon");
}

}  // namespace

const ZoneSurfaceUnit& zoneSurfaceUnit(const Layout& L, int k) {
  static Units units[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  callOnce(once[L.N], [&] {
    // All zones of the floor count are built on the first request, and the references handed out
    // stay valid because the table is static.
    for (int z = 1; z <= L.N; ++z) units[L.N].zone[z - 1] = build(L, z);
  });
  return units[L.N].zone[k - 1];
}

void zoneShortWave(const ZoneSurfaceUnit& u, DynamicsArrays& a, double* scratch, bool parametersChanged) {
  double* W = a.W;
  const double* DP = a.DP;
  double q = 0.0;
  for (int i = 1; i <= u.n; ++i) {
    const ZoneSurface& s = u.s[i - 1];
    // The window's two values come from windowTransmission, which must already have run for this
    // zone.
    const double* E = i == u.window ? W + s.E : DP + s.E;
    const double A = W[s.A];
    q = q + A * E[0];
    q = q + A * E[1];
  }
  W[u.QflowSw] = q;
  // (an empty cache, after a reset, is refreshed too: R is never 0)
  if (parametersChanged || scratch[u.inverseScratch] == 0.0) {
    const double total = W[u.ATotal];
    if (total == 0.0) {
      UnitText t;
      zonePath(u.k, t);
      t.add(".radiationDistribution.ATotal");
      scratch[u.inverseScratch] = guardedInverse(total, t.s);
    } else {
      scratch[u.inverseScratch] = 1.0 / total;
    }
  }
  const double R = scratch[u.inverseScratch];
  for (int i = 1; i <= u.n; ++i) {
    const ZoneSurface& s = u.s[i - 1];
    if (s.Qsw < 0) continue;
    // Absorbed heat is stored as negative. With R = 0.01, absorptance 0.5, area 20 and a total of
    // 1000, the surface gets -100; the heat balance subtracts it and so gains 100.
    W[s.Qsw] = -R * DP[s.absDp] * W[s.A] * W[u.QflowSw];
  }
}

void zoneSurfaceResidual(const ZoneSurfaceUnit& u, DynamicsArrays& a, const double* scratch, StackData* sd, double* f,
                         const ZoneStartPoint* start, ZoneSurfaceMemo* memo) {
  double* W = a.W;
  const double* DP = a.DP;
  const double* X = a.X;
  const int n = u.n;
  double R;
  // Without a start point the inverse comes from the cache, so zoneShortWave must have filled it.
  // With one, it is recomputed from the total area and the cache is left alone.
  if (!start) {
    R = scratch[u.inverseScratch];
  } else if (W[u.ATotal] == 0.0) {
    UnitText t;
    zonePath(u.k, t);
    t.add(".radiationDistribution.ATotal");
    R = guardedInverse(W[u.ATotal], t.s);
  } else {
    R = 1.0 / W[u.ATotal];
  }
  const double Tair = W[u.airT];
  double sumTA = 0.0;
  for (int i = 1; i <= n; ++i) {
    const ZoneSurface& s = u.s[i - 1];
    const double T = W[s.T];
    const double in[4] = {Tair - T, DP[s.heightDp], DP[s.widthDp], DP[s.tiltDp]};
    KeptValues<4, 1>* m = memo ? &memo->s[i - 1].alpha : nullptr;
    // The memo is keyed by the four arguments of the law, so a call that changes one surface's
    // temperature need not repeat the convection law of the others.
    if (const double* kept = m ? m->find(in) : nullptr) {
      // the call texts are left as the radiator's last law call leaves them
      W[s.alpha] = kept[0];
    } else {
      enterLibraryCall(sd, u.alphaText[i - 1]);
      W[s.alpha] = BuildingSystems_HAM_ConvectiveHeatTransfer_Surfaces_alphaPlateFree(sd, in[0], in[1], in[2], in[3]);
      leaveLibraryCall(sd);
      if (m) m->keep(in, {W[s.alpha]});
    }
    W[s.T + 1] = -W[s.G] * (T - X[s.node]);
    W[s.Qconv] = W[s.alpha] * (Tair - T) * W[s.A];
    sumTA = sumTA + T * W[s.A];
  }
  // The area-weighted mean temperature has to be stored before the radiator call, which produces
  // the radiant flow read from W[u.QR] right after it.
  W[u.Trad] = sumTA * R;
  if (start)
    radiatorRadiantFlows(u.radiator, a, sd, start->law, start->did);
  else if (memo)
    radiatorRadiantFlows(u.radiator, a, sd, memo->radiator);
  else
    radiatorRadiantFlows(u.radiator, a, sd);
  const double QR = W[u.QR];
  double T4[8];
  for (int i = 1; i <= n; ++i) {
    const ZoneSurface& s = u.s[i - 1];
    const double A = W[s.A];
    const double eps = DP[s.epsDp];
    const double T[1] = {W[s.T]};
    KeptValues<1, 1>* m = memo ? &memo->s[i - 1].T4 : nullptr;
    if (const double* kept = m ? m->find(T) : nullptr) {
      T4[i - 1] = kept[0];
    } else {
      T4[i - 1] = pow(T[0], 4.0);
      if (m) m->keep(T, {T4[i - 1]});
    }
    // Net long-wave emission follows from the gap between black-body emission and radiosity. At
    // 300 K the former is about 459.3; with J = 450, A = 10 and eps = 0.9, q is 9 * 9.3 / 0.1 =
    // 837. An emissivity of 1 makes the divisor zero and takes the guarded path.
    const double num = A * eps * (kSigma * T4[i - 1] - W[s.J]);
    const double den = 1.0 - eps;
    double q;
    if (den == 0.0) {
      UnitText nt, dt;
      divisionTexts(u.k, i, nt, dt);
      char c1[kTextLimit + 1], c2[kTextLimit + 1];
      q = guardedDiv(num, den, nt.cut(c1), dt.cut(c2));
    } else {
      q = num / den;
    }
    // The radiator's radiant heat is spread by area share A * R and lowers the net emission of
    // each surface.
    W[s.Qlw] = q - A * R * QR;
  }
  double J[8];
  for (int j = 1; j <= n; ++j) J[j - 1] = W[u.s[j - 1].J];
  for (int i = 1; i <= n; ++i) {
    const ZoneSurface& s = u.s[i - 1];
    // The matrix is stored by rows of n, row i holding the weights of all radiosities for surface
    // i.
    const double* F = W + u.matrix + n * (i - 1);
    double irr = 0.0;
    for (int j = 1; j <= n; ++j) irr = irr + F[j - 1] * J[j - 1];
    const double eps = DP[s.epsDp];
    // The first n residuals compare each radiosity with reflected irradiation plus own emission;
    // the next n are the heat balances, which vanish when convection, conduction and radiation
    // cancel.
    f[i - 1] = W[s.J] - (irr * (1.0 - eps) + kSigma * eps * T4[i - 1]);
  }
  for (int i = 1; i <= n; ++i) {
    const ZoneSurface& s = u.s[i - 1];
    if (s.Qsw < 0)
      f[n + i - 1] = W[s.Qconv] - W[s.Qlw] + W[s.T + 1];
    else
      f[n + i - 1] = W[s.Qconv] - W[s.Qsw] - W[s.Qlw] + W[s.T + 1];
  }
}

int zoneSurfaceInputs(const ZoneSurfaceUnit& u, DynamicsArrays& a, double* values, int write) {
  double* W = a.W;
  double* X = a.X;
  // Pointers are collected first so that reading and writing share one order. For n = 5 the nodes
  // come as surfaces 1, 2, 5, 3, 4 in zone 1 and 1, 5, 2, 3, 4 elsewhere.
  double* p[kNlMaxInputs];
  int m = 0;
  for (int v = 0; v < 5; ++v) p[m++] = &W[u.radiator.volT[v]];
  const int n = u.n;
  // node states: the first surface, then zone 1 its door, then the surface
  // above, then the rest in order
  p[m++] = &X[u.s[0].node];
  if (u.k == 1) p[m++] = &X[u.s[1].node];
  p[m++] = &X[u.s[n - 1].node];
  for (int i = u.k == 1 ? 3 : 2; i <= n - 1; ++i) p[m++] = &X[u.s[i - 1].node];
  p[m++] = &W[u.airT];
  for (int i = 1; i <= n; ++i)
    if (u.s[i - 1].Qsw >= 0) p[m++] = &W[u.s[i - 1].Qsw];
  for (int i = 0; i < m; ++i) {
    if (write)
      *p[i] = values[i];
    else
      values[i] = *p[i];
  }
  return m;
}

namespace {

struct ZoneSystem {
  const ZoneSurfaceUnit* u;
  DynamicsArrays arrays;
  const double* scratch;
  StackData* sd;
  // The memo starts empty with every solve and lasts for its residual calls, so nothing kept
  // carries over to the next evaluation.
  ZoneSurfaceMemo memo;
};

void zoneResidual(const NlArgs& a, double* f, void* user) {
  auto* z = static_cast<ZoneSystem*>(user);
  zoneSurfaceResidual(*z->u, z->arrays, z->scratch, a.sd, f, nullptr, &z->memo);
}

void zoneInputs(const NlArgs&, double* values, int write, void* user) {
  auto* z = static_cast<ZoneSystem*>(user);
  zoneSurfaceInputs(*z->u, z->arrays, values, write);
}

}  // namespace

int zoneSurfaceSolve(const Block& b, const ZoneSurfaceUnit& u, const ZoneSolvePolicy& p) {
  const NlSystemTable& table = nlSystems(b.L());
  ZoneSystem sys{&u, dynamicsArrays(b), scratchReals(b.did), b.sd, {}};
  NlDescription d{};
  d.table = &table;
  // An index of 0 means the caller gave none and the system is looked up by zone number.
  d.index = p.index ? p.index : table.find(NlKind::ZoneRadiation, u.k);
  d.names = u.names;
  d.nominals = u.nominal;
  d.w = u.unknownW;
  d.residual = zoneResidual;
  // The solver gets a pointer to a local object, so it may be used during this call but not kept.
  d.user = &sys;
  const NlArgs args = nlArgs(b);
  // Initialization takes its start values from the policy and returns before the slots and inputs
  // are set; those serve the simulation solve.
  if (p.section != NlSection::Simulation) {
    d.start = p.start;
    return nlSolveInitialization(args, d);
  }
  d.slots = u.slots;
  d.nInputs = u.nInputs;
  d.inputs = zoneInputs;
  return nlSolveSimulation(args, d);
}

}  // namespace korvel
