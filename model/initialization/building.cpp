// Initialization systems of the whole building.
#include "initialization/initial_checks.h"
#include "initialization/start_point.h"
#include "nonlinear/systems.h"
#include "qin_runtime.h"
#include "sequence/hooks.h"

namespace korvel {

// The failure path of the surface systems reads the mixed-system error word,
// which a comfort system of an earlier evaluation may have left set.
void initializationWalkStart(Block& b, const BuildingUnit&) {
  qinIntArea(b.did, QIN_AREA_SCRATCH_INT)[nlSystems(b.L()).mixedSystemErrorWord()] = 0;
  startCircuitEnthalpies(b);
}

// The first pieces of the closing stretch: zone 4's air energy.
void initializationBuildingDerivatives(Block& b, const BuildingUnit&) {
  if (b.L().N >= 4) startZoneAir(b, WalkPiece::ZoneEnergy, 4);
}

// initialChecks() reads what the parameter units compute; it is called here
// once they fill its inputs.
void initializationBuildingChecks(Block&, const BuildingUnit&) {}

void initializationBuildingHomotopy(Block& b, const BuildingUnit&) { homotopyProtocol(b); }

}  // namespace korvel
