// Benchmark of the envelope's derivative-level units on fixture arrays of
// the ten-, three- and one-floor layouts: time per call by unit kind.
#include <chrono>
#include <cstdio>
#include <vector>

#include "dynamics/envelope_dynamics.h"
#include "layout.h"
#include "qin_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean wall time of one call of f in nanoseconds, loop included. Taking the callable as a template
// parameter spares the indirect call that a type-erased function would add to each repetition.
template <class F>
double perCall(int reps, F f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) f();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
}

void run(int N) {
  using namespace korvel;
  const Layout L(N);
  // Uniform fill values rather than a building's real start values. The sections below overwrite
  // the entries for which their units need something more plausible, so a new unit may need its
  // own settings too.
  std::vector<double> X(L.nx(), 290.0), F(L.nx()), DP(L.np(), 0.5), W(L.nw(), 1.0), last(2000), U(L.nu(), 1.0),
      scratch(64, 0.0);
  DynamicsArrays a{X.data(), F.data(), DP.data(), W.data(), last.data()};
  StackData sd;
  QINGetFunctionData(&sd);
  const int seeds[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<LayerChainUnit> chains;
  // Windows are left out here because they have units of their own, timed separately below.
  for (int c = 0; c < L.nConstructions(); ++c)
    if (L.constructionKind(c) != ConstructionKind::Window)
      chains.push_back(layerChainUnit(L, c, LayerWalk::Down, seeds));
  const int reps = 2000;
  const double tChains = perCall(reps, [&] {
    // Each chain runs from step 0 to its full step count, so the figure covers all chains of the
    // layout together.
    for (const auto& u : chains) layerChainSteps(L, u, 0, layerChainStepCount(u), a);
  });
  std::vector<WindowDynamicsUnit> windows;
  for (int f = 1; f <= N; ++f) windows.push_back(windowDynamicsUnit(L, f, 0));
  for (auto& w : windows) W[w.irradiance + 2] = 30.0, W[w.capacity] = 6000.0;
  const double tWindows = perCall(reps, [&] {
    for (const auto& w : windows) windowTransmission(w, a), windowNodeDerivative(w, a);
  });
  Block blk{};
  // Only the layout is set; the rest of the block stays zero. The temperature step is the one
  // radiator call that receives it.
  blk.layout = &L;
  std::vector<RadiatorUnit> radiators;
  for (int k = 1; k <= N; ++k) radiators.push_back(radiatorUnit(L, k, 2 * k, seeds));
  for (auto& r : radiators) {
    // State and mass belong together: 4184 * 2.0 * 50.0 = 418400 for a mass of 2.0. Changing one
    // alone changes the state per unit of mass, and with it the temperature the units work from.
    for (int i = 0; i < 5; ++i) W[r.mass[i]] = 2.0, X[r.x + i] = 4184 * 2.0 * 50.0, W[r.mass[i] + 7] = 0.0;
    W[r.pressure] = 3e5;
    W[r.airT] = W[r.radiantT] = 293.15;
    DP[r.nDp] = 1.3;
  }
  // A quarter of the repetitions, 500 instead of 2000. perCall divides by the number it is given,
  // so the result stays comparable with the others.
  const double tRadiators = perCall(reps / 4, [&] {
    for (const auto& r : radiators) {
      for (int i = 1; i <= 5; ++i) radiatorTemperature(blk, r, i, a);
      radiatorRadiantFlows(r, a, &sd);
      // The flags step shares scratch with the five volume balances after it, so it has to run
      // before them for the same radiator.
      radiatorFlowFlags(r, a, scratch.data());
      for (int i = 1; i <= 5; ++i) radiatorVolumeBalance(r, i, a, scratch.data(), &sd);
      radiatorConvectiveOutput(r, a);
    }
  });
  std::vector<ExteriorDynamicsUnit> surfaces;
  for (int e = 1; e <= L.nExteriorSurfaces(); ++e) surfaces.push_back(exteriorDynamicsUnit(L, e, 60, 61, 62));
  DP[surfaces[0].windDp] = 10.0;
  const double tExterior = perCall(reps, [&] {
    for (const auto& s : surfaces) {
      // The last argument is true for the first surface only, so each pass over the surfaces sets
      // it once.
      exteriorSurfaceParameterTerms(s, a, scratch.data(), s.e == 1);
      exteriorSurfaceTerms(s, a, scratch.data());
      exteriorSurfaceResidual(s, a);
      exteriorSurfaceJacobian(s, a, scratch.data());
    }
  });
  std::vector<SolarUnit> solar;
  for (int e = 1; e <= L.nExteriorSurfaces(); ++e) solar.push_back(solarUnit(L, e, 6, 1, 63));
  for (auto& s : solar) W[s.orientation + 1] = 0.0, W[s.orientation + 3] = 1.0;
  const double tSolar = perCall(reps / 4, [&] {
    for (const auto& s : solar) {
      // 43200 s is noon of the first day. The sign of the day value selects the -1 or 0 handed to
      // the irradiance step, so the two calls stay paired for each surface.
      const double x = solarDayValue(s, a, 43200.0);
      solarIrradiance(s, a, U.data(), 43200.0, x < 0 ? -1.0 : 0.0, scratch.data(), &sd);
    }
  });
  // one residual of each zone's surface system (n convection laws and
  // five radiant laws each): the finite-difference Jacobian costs n + 1 of
  // them per solve
  std::vector<double> zoneScratch(L.nScratchReal(), 0.0), f(16);
  int laws = 0;
  for (int k = 1; k <= N; ++k) {
    const ZoneSurfaceUnit& z = zoneSurfaceUnit(L, k);
    laws += z.n;
    zoneScratch[z.inverseScratch] = 0.01;
    // Surface temperatures rise by one kelvin each, 293.15, 294.15 and so on, so no two surfaces
    // of a zone are equally warm.
    for (int i = 0; i < z.n; ++i) W[z.s[i].T] = 293.15 + i, W[z.s[i].J] = 400.0, DP[z.s[i].heightDp] = 2.5;
  }
  const double tZones = perCall(reps / 4, [&] {
    // The unit is looked up inside the timed call, so that lookup is part of the figure.
    for (int k = 1; k <= N; ++k) zoneSurfaceResidual(zoneSurfaceUnit(L, k), a, zoneScratch.data(), &sd, f.data());
  });
  // The time per law divides by the laws of all zones, so the radiant laws and the lookup are
  // spread over the convection laws.
  std::printf("N=%2d  zone surface residuals %8.0f ns (%d zones, %.0f ns per convection law incl. its share)\n", N,
              tZones, N, tZones / laws);
  std::printf(
      "N=%2d  layer chains %8.0f ns (%zu)  windows %6.0f ns (%zu)  radiators %8.0f ns (%zu)  "
      "exterior terms+residual+Jacobian %7.0f ns (%zu)  solar %8.0f ns (%zu)\n",
      N, tChains, chains.size(), tWindows, windows.size(), tRadiators, radiators.size(), tExterior, surfaces.size(),
      tSolar, solar.size());
}

}  // namespace

int main() {
  for (int N : {10, 3, 1}) run(N);
  return 0;
}
