// Derivative level of the zones and constructions: the weather terms and
// the solar models (with the first zone), each zone's window transmission,
// short-wave shares, radiator temperatures, surface system, radiator
// balances and air; each construction's layer chain or window node once
// both its faces are known.
#include <mutex>

#include "bookkeeping/bookkeeping.h"
#include "conventions/once.h"
#include "dynamics/envelope_dynamics.h"
#include "parameters/envelope_text.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

// Runs the derivative step of one zone or one construction, using index tables prepared once for
// each floor count. The tables hold positions in the value arrays and no values, so evaluations
// with the same number of floors can share them. dynamicsZone takes the sun and weather through
// the window, the surface system and the radiator to the air balance, each step reading what
// earlier ones left in W. dynamicsConstruction follows when the temperatures and flows at both
// faces are known.
struct Placement {
  WeatherTermsUnit weather;
  int nSolar;
  SolarUnit solar[5 * kMaxFloors + 2];
  WindowDynamicsUnit window[kMaxFloors];
  ZoneAirDynamicsUnit air[kMaxFloors];
  LayerChainUnit chain[6 * kMaxFloors + 2];
};

int slot(const RememberedTable& R, const UnitText& t) { return R.find(t.s); }

Placement build(const Layout& L) {
  Placement p{};
  const RememberedTable& R = rememberedValues(L);
  p.weather = weatherTermsUnit(L);
  const SurfaceOrder& solar = orders(L).solarTime;
  p.nSolar = solar.n;
  for (int q = 1; q <= solar.n; ++q) {
    const int e = solar.surface[q - 1];
    // Each solar unit also receives the first surface of the order, so that surface has to stay at
    // position 0.
    p.solar[q - 1] = solarUnit(L, e, solar.surface[0], L.relationSolarTime(q), L.surfaceSineScratch(e));
  }
  for (int f = 1; f <= L.N; ++f) {
    UnitText t;
    t.add("der(building.window_floor_").add(f).add(".heatTransfer.T)");
    p.window[f - 1] = windowDynamicsUnit(L, f, slot(R, t));
    p.air[f - 1] = zoneAirDynamicsUnit(L, f, L.zoneAirSelectorScratch(f));
  }
  for (int c = 0; c < L.nConstructions(); ++c) {
    // A window has no layers; its chain entry stays zeroed and dynamicsConstruction uses the
    // window table instead.
    if (L.constructionKind(c) == ConstructionKind::Window) continue;
    const int n = L.constructionLayersOf(c);
    int seeds[9];
    // A chain of n layers has 2n - 1 remembered values, listed from layer n down. For n = 3 the
    // order is port of layer 2, derivative of 3, port of 1, derivative of 2, derivative of 1. The
    // array of 9 therefore allows five layers.
    for (int s = 0; s < 2 * n - 1; ++s) {
      UnitText t;
      // The last index is even, so it must be tested before the parity: the port branch would name
      // layer 0.
      if (s == 2 * n - 2) {
        t.add("der(");
        constructionPath(L, c, t);
        t.add(".construction.layer[1].T[1])");
      } else if (s % 2 == 0) {
        constructionPath(L, c, t);
        t.add(".construction.layer[").add(n - 1 - s / 2).add("].heatPort_x2.T");
      } else {
        t.add("der(");
        constructionPath(L, c, t);
        t.add(".construction.layer[").add(n - s / 2).add("].T[1])");
      }
      seeds[s] = slot(R, t);
    }
    p.chain[c] = layerChainUnit(L, c, LayerWalk::Down, seeds);
  }
  return p;
}

const Placement& placement(const Layout& L) {
  static Placement table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  // The once flag belongs to the floor count, so concurrent first callers wait for one build and
  // later calls just read.
  callOnce(once[L.N], [&] { table[L.N] = build(L); });
  return table[L.N];
}

}  // namespace

void dynamicsZone(Block& b, const ZoneUnit& z) {
  const Layout& L = b.L();
  const Placement& p = placement(L);
  const int k = z.k;
  DynamicsArrays a = dynamicsArrays(b);
  double* scratch = scratchReals(b.did);
  const bool changed = b.did->parametersChangedFlag != 0;
  // Zone 1 has to be evaluated before the other zones, because their windows and surfaces read the
  // results of this block.
  if (k == 1) {
    // what every surface reads: the weather, then each solar model
    weatherSiteTime(b, p.weather);
    weatherSiteReads(b, p.weather);
    weatherIrradiance(b, p.weather);
    weatherAirTerms(b, p.weather);
    for (int q = 0; q < p.nSolar; ++q) solarUnitStep(b, p.solar[q]);
  }
  windowTransmission(p.window[k - 1], a);
  const ZoneSurfaceUnit& u = zoneSurfaceUnit(L, k);
  zoneShortWave(u, a, scratch, changed);
  for (int i = 1; i <= 5; ++i) radiatorTemperature(b, u.radiator, i, a);
  // A nonzero result ends the zone here, so radiator balances and air derivatives are not computed
  // from unsolved surface temperatures. The radiator temperatures above must come first, as they
  // are inputs of this system.
  if (zoneSurfaceSolve(b, u, {NlSection::Simulation, 0, nullptr}) != 0) return;
  radiatorFlowFlags(u.radiator, a, scratch);
  for (int i = 5; i >= 1; --i) radiatorVolumeBalance(u.radiator, i, a, scratch, b.sd);
  radiatorConvectiveOutput(u.radiator, a);
  ZoneAirContext context{b.sd, scratch, changed};
  zoneHumidity(p.air[k - 1], a, context);
  zoneAirEnergy(p.air[k - 1], a, context);
}

void dynamicsConstruction(Block& b, const ConstructionUnit& c) {
  const Placement& p = placement(b.L());
  DynamicsArrays a = dynamicsArrays(b);
  if (c.kind == ConstructionKind::Window) {
    windowNodeDerivative(p.window[c.floor - 1], a);
    return;
  }
  const LayerChainUnit& u = p.chain[c.c];
  // The bottom construction needs its boundary flow in place before the chain steps run.
  if (u.kind == ConstructionKind::Bottom) layerChainBoundaryFlow(u, a);
  layerChainSteps(b.L(), u, 0, layerChainStepCount(u), a);
}

}  // namespace korvel
