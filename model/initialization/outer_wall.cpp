// The exterior surfaces at the start point: solar position and irradiance
// (opaque surfaces), wind, convection and air temperature at the surface's
// height, the surface's extended-initialization system and the derivatives
// of the construction's nodes, with the derivative-level units evaluated at
// the start point.
#include "dynamics/envelope_dynamics.h"
#include "initialization/start_point.h"
#include "qin_runtime.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

const int kNoSeeds[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

void initializationOuterWall(Block& b, const OuterWallUnit& w) {
  const Layout& L = b.L();
  const ExtendedWalk& walk = extendedWalk(L);
  const int k = w.surface.i;
  const WalkItem& item = walkSurface(walk, k);
  const ConstructionKind kind = w.construction.kind;
  const bool window = kind == ConstructionKind::Window;
  const bool chain = kind == ConstructionKind::Wall || kind == ConstructionKind::Roof;
  DynamicsArrays a = startPointArrays(b);
  LayerChainUnit layers{};
  if (!window) layers = layerChainUnit(L, w.construction.c, LayerWalk::Down, kNoSeeds);
  if (chain) layerChainSteps(L, layers, 0, 1, a);
  if (!window) {
    double sine[1];
    const SolarUnit solar = solarUnit(L, k, walk.firstOpaque, item.relation, 0);
    solarUnitStep(b, solar, a, sine);
  }
  if (item.weather) {
    WalkItem humidity = item;
    humidity.piece = WalkPiece::WeatherHumidity;
    initializationPlantPiece(b, humidity);
  }
  if (item.ambience) startAmbience(b);
  const ExteriorDynamicsUnit surface = exteriorDynamicsUnit(L, k, 0, 1, 2);
  double terms[3];
  exteriorSurfaceParameterTerms(surface, a, terms, true);
  exteriorSurfaceTerms(surface, a, terms);
  // A terminate request leaves the unit right after its solver call.
  if (exteriorSurfaceStartSolve(b, surface) != 0 || *b.ierr == QiErrTerminate) return;
  if (window)
    windowNodeDerivative(windowDynamicsUnit(L, w.construction.floor, 0), a);
  else
    layerChainSteps(L, layers, chain ? 1 : 0, layerChainStepCount(layers), a);
}

}  // namespace korvel
