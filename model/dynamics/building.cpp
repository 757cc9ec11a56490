// Output and derivative levels of the whole building.
#include "dynamics/envelope_dynamics.h"
#include "dynamics/sign_aliases.h"
#include "initialization/initial_checks.h"
#include "sequence/hooks.h"

namespace korvel {

// The checks the outputs need, from the plant's states and the weather
// reader's parameters.
void dynamicsBuildingOutputs(Block& b, const BuildingUnit&) {
  const Layout& L = b.L();
  OutputCheckInputs in{};
  in.pumpSpeed = b.X[L.pumpSpeedX()];
  in.vesselMass = b.X[L.plantX() + 3];
  in.pumpVolumeFlowSmall = b.W[L.pumpVolumeFlowSmallW()];
  in.pumpSourceFlow = in.pumpSpeed;  // the source imposes the pump's flow
  in.pumpSourceFlowSmall = b.W[L.pumpSourceFlowSmallW()];
  for (int c = 0; c < 2; ++c) {
    in.canRepeatWeatherFile[c] = b.W[L.weatherCanRepeatW(c)] != 0.0;
    in.weatherStart[c] = b.DP[L.weatherStartDp(c)];
    in.weatherEnd[c] = b.DP[L.weatherEndDp(c)];
  }
  outputChecks(b, in);
}

void dynamicsBuildingWeather(Block& b, const BuildingUnit&) { weatherDataTerms(b); }

// Nothing of the model reads a target, so the list runs in one loop at the
// end of the level.
void dynamicsBuildingSignAliases(Block& b, const BuildingUnit&) { applySignAliases(signAliases(b.L()), b.W); }

}  // namespace korvel
