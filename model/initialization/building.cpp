// Initialization systems of the whole building.
#include "initialization/initial_checks.h"
#include "initialization/start_point.h"
#include "nonlinear/systems.h"
#include "qin_runtime.h"
#include "sequence/fields.h"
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

namespace {

// The air balance's substance selector s holds one 1 (water is the only
// independent substance of the air medium); nothing computes it.
constexpr double kAirSubstanceSelectorSum = 1.0;

void gatherInitialChecks(const Block& b, InitialCheckInputs& in) {
  const Layout& L = b.L();
  const double* W = b.W;
  for (int k = 1; k <= L.N; ++k) {
    in.airOutletX[k - 1][0] = W[L.zoneOutletFractionW(k, 1)];
    in.airOutletX[k - 1][1] = W[L.zoneOutletFractionW(k, 2)];
    in.airMassFractionSum[k - 1] = kAirSubstanceSelectorSum;
    InitialCheckInputs::Radiator& r = in.radiator[k - 1];
    r.Q_flow_nominal = W[L.radiatorNominalW(k, 0)];
    r.T_a_nominal = W[L.radiatorNominalW(k, 1)];
    r.T_b_nominal = W[L.radiatorNominalW(k, 2)];
    r.pipeResistanceFlag = W[L.pip1ResFlagW(k)] != 0.0;
    r.pipeTurbulentFlow = W[L.pip1ResTurbulentW(k)];
  }
  in.boilerTau = W[L.boilerTauW()];
  in.pipeAResistanceFlag = W[L.pipeAResFlagW()] != 0.0;
  in.pipeATurbulentFlow = W[L.pipeAResTurbulentW()];
  in.pipeBResistanceFlag = W[L.pipeBResFlagW()] != 0.0;
  in.pipeBTurbulentFlow = W[L.pipeBResTurbulentW()];
  in.pumpMinimumDecrease = W[L.pumpMinimumDecreaseW()] != 0.0;
  in.pumpNegatedKRes = -W[L.pumpKResW()];
  in.pumpVFlow2 = W[L.pumpCurveFlow2W()];
  in.nominalValuesDefineDefaultPressureCurve = b.DP[L.pumpDefaultCurveDp()] != 0.0;
  in.boilerEta = b.DP[L.boilerEtaDp()];
}

}  // namespace

// The checks read what the parameter section computed.
void initializationBuildingChecks(Block& b, const BuildingUnit&) {
  InitialCheckInputs in{};
  gatherInitialChecks(b, in);
  initialChecks(b, in, &scratchInts(b.did)[nlSystems(b.L()).pumpCurveWarningWord()]);
}

void initializationBuildingHomotopy(Block& b, const BuildingUnit&) { homotopyProtocol(b); }

}  // namespace korvel
