// Every unit hook, UpdateInitVars and initializeDataNew, recording.
#include <string.h>

#include "bookkeeping/bookkeeping.h"
#include "qin_runtime.h"
#include "recorder.h"
#include "conventions/conventions.h"
#include "sequence/hooks.h"

namespace stest {

// Entries stand in call order, and only the first gRecordCount of them belong to the current
// recording.
Record gRecords[kMaxRecords];
int gRecordCount = 0;
// A null hook name means that no action is armed.
Action gAction = {nullptr, 0, 0, false};
bool gRelationOn = false;
double gRelationLhs = 0.0;

void clearRecords() {
  // Resetting the count is enough, since older entries beyond it are simply overwritten. The
  // action is disarmed too, so a test must set gAction after this call; gRelationOn and
  // gRelationLhs keep their values.
  gRecordCount = 0;
  gAction = {nullptr, 0, 0, false};
}

namespace {

// Logs the state as the hook finds it and only then applies the armed action, so the effect of an
// action shows up in later records, not in its own. The hook text is stored as a pointer and must
// outlive the record, which the literals passed here do. Y needs at least two elements.
void record(korvel::Block& b, int step, const char* hook, int index) {
  // Once the array is full further calls go unrecorded, but an armed action still takes effect
  // below.
  if (gRecordCount < kMaxRecords)
    gRecords[gRecordCount++] = {step, hook, index, *b.validLevel, b.did->needIterationFlag, *b.ierr, b.Y[1]};
  // Both name and index must match, so one instance out of several can be made to fail. Names are
  // compared by content, since a test's literal may have another address.
  if (gAction.hook && strcmp(gAction.hook, hook) == 0 && gAction.index == index) {
    if (gAction.raise) QuillrunError("recorded failure");
    // Works once per homotopy: with active 0 and lambda 1 the first call sets active to 1 and
    // stores the code. A repeated call finds active set and returns before the store, so the
    // retried pass can go on.
    if (gAction.code == QiErrHomotopyStart) {
      // a full initialization system failing its first solve; at lambda 0
      // its simplified form solves
      if (b.did->homotopyActive || b.did->homotopyLambda == 0.0) return;
      b.did->homotopyActive = 1;
    }
    // The code goes to the instance and not to *b.ierr, so a record's ierr shows only what the
    // caller had put there by the time of the call.
    b.did->instanceQiErr = gAction.code;
  }
}

}  // namespace
}  // namespace stest

namespace korvel {

// The hook name is turned into the recorded text, so gAction.hook must spell the function name
// exactly. The step is the literal given in the list below; it is not derived from the caller. The
// index expression is evaluated with u in scope, and the cast keeps hooks with a constant index
// free of unused-parameter warnings.
#define QTEST_HOOK(name, Unit, step, index) \
  void name(Block& b, const Unit& u) {      \
    (void)u;                                \
    stest::record(b, step, #name, index);   \
  }

// Hooks with a constant index record 0. Layers combine two numbers: construction 3, layer 2 gives
// 302, which stays unambiguous while j is below 100. Walk hooks take the instance number from the
// WalkItem.
QTEST_HOOK(parametersConstructionNames, ConstructionUnit, 2, u.c)
QTEST_HOOK(parametersWeatherNames, WeatherUnit, 2, 0)
QTEST_HOOK(parametersControllerLimits, ControllerUnit, 4, u.k)
QTEST_HOOK(parametersExteriorSurfacePair, ExteriorSurfaceUnit, 5, u.i)
QTEST_HOOK(parametersZoneAir, ZoneUnit, 5, u.k)
QTEST_HOOK(parametersConstruction, ConstructionUnit, 6, u.c)
QTEST_HOOK(parametersCircuit, CircuitUnit, 6, u.k)
QTEST_HOOK(parametersPlant, PlantUnit, 6, 0)
QTEST_HOOK(parametersPlantPumpCurves, PlantUnit, 7, 0)
QTEST_HOOK(parametersWeatherFiles, WeatherUnit, 7, 0)
QTEST_HOOK(parametersWeatherSiteTable, WeatherUnit, 8, 0)
QTEST_HOOK(parametersWeatherSiteRange, WeatherUnit, 9, 0)
QTEST_HOOK(parametersWeatherDataTable, WeatherUnit, 10, 0)
QTEST_HOOK(parametersWeatherDataRange, WeatherUnit, 11, 0)
QTEST_HOOK(parametersExteriorSurfaceGround, ExteriorSurfaceUnit, 11, u.i)
QTEST_HOOK(parametersZoneAreas, ZoneUnit, 12, u.k)
QTEST_HOOK(parametersZoneAreaFractions, ZoneUnit, 12, u.k)
QTEST_HOOK(geometryConstruction, ConstructionUnit, 12, u.c)
QTEST_HOOK(parametersCircuitPipeWall, CircuitUnit, 12, u.k)
QTEST_HOOK(parametersPlantPipeWall, PlantUnit, 12, 0)
QTEST_HOOK(parametersWindowTransmission, WindowUnit, 12, u.f)
QTEST_HOOK(parametersExteriorSurfaceOrientation, ExteriorSurfaceUnit, 12, u.i)
QTEST_HOOK(parametersZoneStartEnthalpy, ZoneUnit, 12, u.k)
QTEST_HOOK(parametersPlantNegatedHeatFlows, PlantUnit, 12, 0)
QTEST_HOOK(initialZoneCopies, ZoneUnit, 14, u.k)
QTEST_HOOK(initialCircuitCopies, CircuitUnit, 14, u.k)
QTEST_HOOK(initialPlantCopies, PlantUnit, 14, 0)
QTEST_HOOK(initialPlantStartGuesses, PlantUnit, 15, 0)
QTEST_HOOK(initialZoneStates, ZoneUnit, 16, u.k)
QTEST_HOOK(initialConstructionStates, ConstructionUnit, 16, u.c)
QTEST_HOOK(initialCircuitStates, CircuitUnit, 16, u.k)
QTEST_HOOK(initialPlantStates, PlantUnit, 16, 0)
QTEST_HOOK(initialWeatherEventTimes, WeatherUnit, 19, 0)
QTEST_HOOK(initialControllerReset, ControllerUnit, 21, u.k)
QTEST_HOOK(initialLayerDiscretisation, LayerUnit, 21, 100 * u.construction + u.j)
QTEST_HOOK(initialCircuitRadiatorSystem, CircuitUnit, 21, u.k)
QTEST_HOOK(initialPlantPumpSpline, PlantUnit, 21, 0)
QTEST_HOOK(initialWeatherTimes, WeatherUnit, 21, 0)
QTEST_HOOK(initialCircuitValveConstants, CircuitUnit, 21, u.k)
QTEST_HOOK(initialPlantFlowChecks, PlantUnit, 21, 0)
QTEST_HOOK(initialZoneStartStates, ZoneUnit, 21, u.k)
QTEST_HOOK(initializationCircuit, CircuitUnit, 21, u.k)
QTEST_HOOK(initializationZone, ZoneUnit, 21, u.k)
QTEST_HOOK(initializationCircuitLastSplitter, CircuitUnit, 21, u.k)
QTEST_HOOK(initializationWalkStart, BuildingUnit, 23, 0)
QTEST_HOOK(initializationOuterWall, OuterWallUnit, 23, u.surface.i)
QTEST_HOOK(initializationConstructionLayers, WalkItem, 23, u.instance)
QTEST_HOOK(initializationZoneAir, WalkItem, 23, u.instance)
QTEST_HOOK(initializationCircuitVolumes, WalkItem, 23, u.instance)
QTEST_HOOK(initializationController, WalkItem, 23, u.instance)
QTEST_HOOK(initializationPlantPiece, WalkItem, 23, u.instance)
QTEST_HOOK(initializationBuildingDerivatives, BuildingUnit, 24, 0)
QTEST_HOOK(initialPlantMixingGuesses, PlantUnit, 25, 0)
QTEST_HOOK(initializationPlantDerivatives, PlantUnit, 26, 0)
QTEST_HOOK(initializationCircuitDerivatives, CircuitUnit, 26, u.k)
QTEST_HOOK(initializationZoneDerivatives, ZoneUnit, 26, u.k)
QTEST_HOOK(initializationControllerDerivatives, ControllerUnit, 26, u.k)
QTEST_HOOK(initializationBuildingChecks, BuildingUnit, 29, 0)
QTEST_HOOK(initializationBuildingHomotopy, BuildingUnit, 29, 0)
QTEST_HOOK(initializationPlantPressureCheck, PlantUnit, 29, 0)
void dynamicsBuildingOutputs(Block& b, const BuildingUnit&) {
  // Written out by hand because this hook also has to evaluate a relation. The call is recorded
  // first, so the record exists whatever the relation does.
  stest::record(b, 30, "dynamicsBuildingOutputs", 0);
  // A left side of exactly 0 does not satisfy the strict comparison. The returned value is dropped
  // here.
  if (stest::gRelationOn) plainRelation(b, 3, stest::gRelationLhs, 0.0, Compare::Greater, "x > 0", "(x)-(0)");
}
// Many hooks share one step number from here on, so their order within a step can be read only
// from their position in gRecords.
QTEST_HOOK(dynamicsBuildingWeather, BuildingUnit, 31, 0)
QTEST_HOOK(dynamicsCircuit, CircuitUnit, 31, u.k)
QTEST_HOOK(dynamicsZone, ZoneUnit, 31, u.k)
QTEST_HOOK(dynamicsConstruction, ConstructionUnit, 31, u.c)
QTEST_HOOK(dynamicsOuterWall, OuterWallUnit, 31, u.surface.i)
QTEST_HOOK(dynamicsPlantMixing, PlantUnit, 31, 0)
QTEST_HOOK(dynamicsController, ControllerUnit, 31, u.k)
QTEST_HOOK(dynamicsBuildingSignAliases, BuildingUnit, 31, 0)
QTEST_HOOK(acceptedBuildingInlets, BuildingUnit, 32, 0)
QTEST_HOOK(acceptedPlantPumpHead, PlantUnit, 32, 0)
QTEST_HOOK(acceptedZoneAir, ZoneUnit, 32, u.k)
QTEST_HOOK(acceptedCircuitPipeVolume, CircuitUnit, 32, u.k)
QTEST_HOOK(acceptedPlantWaterVolumes, PlantUnit, 32, 0)
QTEST_HOOK(acceptedCircuitWaterVolumes, CircuitUnit, 32, u.k)
QTEST_HOOK(acceptedBuildingBoundaries, BuildingUnit, 32, 0)
QTEST_HOOK(acceptedBuildingStartGuesses, BuildingUnit, 33, 0)
QTEST_HOOK(acceptedPlantVolumeEnergies, PlantUnit, 33, 0)
QTEST_HOOK(acceptedExteriorSurfaceHumidity, ExteriorSurfaceUnit, 33, u.i)
QTEST_HOOK(acceptedBuildingSurfaceCoefficients, BuildingUnit, 33, 0)
void acceptedComfortInitialCall(Block&, const BuildingUnit&) {}
// The additional port argument does not fit the macro. Zone 2, port 3 is recorded as 23, which is
// unambiguous while ports stay below 10.
void acceptedZoneSurfaceHumidity(Block& b, const ZoneUnit& u, int port) {
  stest::record(b, 33, "acceptedZoneSurfaceHumidity", 10 * u.k + port);
}
// Unlike the empty acceptedComfortInitialCall, this hook leaves a record, so only the regular
// comfort call is visible to a test.
QTEST_HOOK(acceptedComfort, ComfortUnit, 33, u.k)
QTEST_HOOK(acceptedExteriorSurfaceSolarAngles, ExteriorSurfaceUnit, 33, u.i)
QTEST_HOOK(acceptedCircuitMonitoring, CircuitUnit, 33, u.k)
QTEST_HOOK(acceptedPlantMonitoring, PlantUnit, 33, 0)

}  // namespace korvel

extern "C" {

// Step 3 or 17: 17 once a unit of a later step was recorded in this pass.
void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double* Y, double*, double*,
                    double*, int*, char**, InstanceData* did, int flag) {
  // The arguments do not tell which of the two steps is calling, so it is inferred from the
  // records: after entries of step 2 alone the result is 3, after one of step 4 it is 17.
  int step = 3;
  // The backward scan ends at a record with step -1, so entries before such a marker do not count
  // towards the current pass.
  for (int i = stest::gRecordCount - 1; i >= 0 && stest::gRecords[i].step != -1; --i)
    if (stest::gRecords[i].step > 3) step = 17;
  // The flag is kept in the hook name: 1 gives "UpdateInitVars", other values the name ending in
  // 0. Level and error code are not passed in and are recorded as 0, and a null Y gives 0.0.
  if (stest::gRecordCount < stest::kMaxRecords)
    stest::gRecords[stest::gRecordCount++] = {step, flag == 1 ? "UpdateInitVars" : "UpdateInitVars0", 0, 0,
                                              did->needIterationFlag, 0, Y ? Y[1] : 0.0};
}

// Steps 18 (type 0), 28 (type 2) and 35 (type 1); index: the flag.
void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double* Y, double*,
                       double*, double*, int*, char**, InstanceData* did, int type, int flag) {
  // A type other than 0 or 2 is recorded as step 35.
  const int step = type == 0 ? 18 : type == 2 ? 28 : 35;
  // The fields are used differently here: index holds the flag, and the validLevel field holds
  // did->initialFlag. Tests reading these records must not take that number for a level.
  if (stest::gRecordCount < stest::kMaxRecords)
    stest::gRecords[stest::gRecordCount++] = {step, type == 2 ? "initializeDataNew2" : "initializeDataNew", flag,
                                              did->initialFlag, did->needIterationFlag, 0, Y ? Y[1] : 0.0};
}

}  // extern "C"
