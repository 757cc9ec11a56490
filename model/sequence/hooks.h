// The unit functions the step table calls, one per unit and subsystem.  Each
// is defined in its subsystem's file of the unit (noted with each group);
// the step table calls them in the order of the evaluation sequence, one
// block per call, under the section the table switched on.
#pragma once

#include "block.h"
#include "sequence/extended_walk.h"
#include "units/units.h"

namespace korvel {

// ---- start section ---------------------------------------------------------------
// parameters/construction.cpp: layer-material names into string variables.
void parametersConstructionNames(Block& b, const ConstructionUnit& c);
// parameters/weather.cpp: the table names "tabInfo" and "tabData".
void parametersWeatherNames(Block& b, const WeatherUnit& w);

// ---- parameter section -----------------------------------------------------------------
// parameters/controller.cpp: limit check yMax >= yMin (room controllers 1 .. N,
// then the boiler set-point controller).
void parametersControllerLimits(Block& b, const ControllerUnit& c);
// parameters/exterior_surface.cpp: the exterior-surface pair.
void parametersExteriorSurfacePair(Block& b, const ExteriorSurfaceUnit& s);
// parameters/zone.cpp: the zone air parameter unit.
void parametersZoneAir(Block& b, const ZoneUnit& z);
// parameters/construction.cpp: the construction unit (visiting order).
void parametersConstruction(Block& b, const ConstructionUnit& c);
// parameters/circuit.cpp: the radiator-circuit parameter unit.
void parametersCircuit(Block& b, const CircuitUnit& c);
// parameters/plant.cpp: pipe_a, pipe_b, boiler pressure drop and efficiency.
void parametersPlant(Block& b, const PlantUnit& p);
// parameters/plant.cpp: insulation and friction of pipe_b, pump curves.
void parametersPlantPumpCurves(Block& b, const PlantUnit& p);
// parameters/weather.cpp: resource-file names and the period check of the data.
void parametersWeatherFiles(Block& b, const WeatherUnit& w);
// parameters/weather.cpp, lambda-zero start section: the site table "tabInfo".
void parametersWeatherSiteTable(Block& b, const WeatherUnit& w);
// parameters/weather.cpp: abscissa range of "tabInfo".
void parametersWeatherSiteRange(Block& b, const WeatherUnit& w);
// parameters/weather.cpp, lambda-zero start section: the data table "tabData".
void parametersWeatherDataTable(Block& b, const WeatherUnit& w);
// parameters/weather.cpp: abscissa range of "tabData", period check of the
// site data, reader constants.
void parametersWeatherDataRange(Block& b, const WeatherUnit& w);
// parameters/exterior_surface.cpp: the ground reflectance of the surface.
void parametersExteriorSurfaceGround(Block& b, const ExteriorSurfaceUnit& s);

// ---- homotopy-independent parameter section ------------------------------------------------
// parameters/zone.cpp: zone copies and inner-surface areas.
void parametersZoneAreas(Block& b, const ZoneUnit& z);
// parameters/zone.cpp: the area-fraction unit.
void parametersZoneAreaFractions(Block& b, const ZoneUnit& z);
// geometry/construction.cpp: the surface geometry unit (windows included).
void geometryConstruction(Block& b, const ConstructionUnit& c);
// parameters/circuit.cpp: pipe-wall conductor temperature differences of pip1.
void parametersCircuitPipeWall(Block& b, const CircuitUnit& c);
// parameters/plant.cpp: the same for the boiler, pipe_a and pipe_b.
void parametersPlantPipeWall(Block& b, const PlantUnit& p);
// parameters/window.cpp: window transmission bounds.
void parametersWindowTransmission(Block& b, const WindowUnit& w);
// parameters/exterior_surface.cpp: orientation terms.
void parametersExteriorSurfaceOrientation(Block& b, const ExteriorSurfaceUnit& s);
// parameters/zone.cpp: the zone start enthalpy.
void parametersZoneStartEnthalpy(Block& b, const ZoneUnit& z);
// parameters/plant.cpp: negated heat flows.
void parametersPlantNegatedHeatFlows(Block& b, const PlantUnit& p);

// ---- initial-value and lambda-zero start sections --------------------------------------------
// initial/zone.cpp, initial/circuit.cpp, initial/plant.cpp: start-value copies.
void initialZoneCopies(Block& b, const ZoneUnit& z);
void initialCircuitCopies(Block& b, const CircuitUnit& c);
void initialPlantCopies(Block& b, const PlantUnit& p);
// initial/plant.cpp, lambda-zero start (<=): pump and boiler start guesses.
void initialPlantStartGuesses(Block& b, const PlantUnit& p);
// Start values of the states: initial/zone.cpp, initial/construction.cpp
// (layer and window temperatures), initial/circuit.cpp, initial/plant.cpp
// (with the pump speed check).
void initialZoneStates(Block& b, const ZoneUnit& z);
void initialConstructionStates(Block& b, const ConstructionUnit& c);
void initialCircuitStates(Block& b, const CircuitUnit& c);
void initialPlantStates(Block& b, const PlantUnit& p);
// initial/weather.cpp, lambda-zero start: next-event time start guesses.
void initialWeatherEventTimes(Block& b, const WeatherUnit& w);
// initial/plant.cpp, lambda-zero start: boiler-outlet mixing values.
void initialPlantMixingGuesses(Block& b, const PlantUnit& p);

// ---- initialization-system section ---------------------------------------------------
// initial/controller.cpp: the controller's integrator state := 0.
void initialControllerReset(Block& b, const ControllerUnit& c);
// initial/layer.cpp: the layer discretisation unit.
void initialLayerDiscretisation(Block& b, const LayerUnit& l);
// initial/circuit.cpp: the radiator initialization system (number k).
void initialCircuitRadiatorSystem(Block& b, const CircuitUnit& c);
// initial/plant.cpp: the pump pressure-curve spline.
void initialPlantPumpSpline(Block& b, const PlantUnit& p);
// initial/weather.cpp: the weather-time bookkeeping.
void initialWeatherTimes(Block& b, const WeatherUnit& w);
// initial/circuit.cpp: the valve constants.
void initialCircuitValveConstants(Block& b, const CircuitUnit& c);
// initial/plant.cpp: the pump flow-direction checks.
void initialPlantFlowChecks(Block& b, const PlantUnit& p);
// initial/zone.cpp: state start values X := W with the moist-air checks.
void initialZoneStartStates(Block& b, const ZoneUnit& z);
// initialization/circuit.cpp: splitter pressure-drop systems and the circuit
// pressure system (circuits N down to 1).
void initializationCircuit(Block& b, const CircuitUnit& c);
// initialization/zone.cpp: the zone initialization system.
void initializationZone(Block& b, const ZoneUnit& z);
// initialization/circuit.cpp: the last splitter of Radiators[1].
void initializationCircuitLastSplitter(Block& b, const CircuitUnit& c);
// The extended initialization, item by item of its walk
// (sequence/extended_walk.h): initialization/building.cpp opens it;
// initialization/outer_wall.cpp: an exterior surface with its
// extended-initialization system and its layer chain;
// initialization/construction.cpp: the layer chain of the bottom or a slab;
// initialization/zone_air.cpp: the zone air pieces;
// initialization/circuit_volumes.cpp: the radiator-circuit pieces;
// initialization/controller.cpp: a room controller;
// initialization/plant.cpp: the plant pieces and the outdoor humidity.
void initializationWalkStart(Block& b, const BuildingUnit& u);
void initializationOuterWall(Block& b, const OuterWallUnit& w);
void initializationConstructionLayers(Block& b, const WalkItem& item);
void initializationZoneAir(Block& b, const WalkItem& item);
void initializationCircuitVolumes(Block& b, const WalkItem& item);
void initializationController(Block& b, const WalkItem& item);
void initializationPlantPiece(Block& b, const WalkItem& item);
// initialization/building.cpp: the remaining derivatives of the extended
// initialization.
void initializationBuildingDerivatives(Block& b, const BuildingUnit& u);
// Further initial derivatives: initialization/plant.cpp (plant volumes),
// initialization/circuit.cpp, initialization/zone.cpp (zone air),
// initialization/controller.cpp (derivative parts).
void initializationPlantDerivatives(Block& b, const PlantUnit& p);
void initializationCircuitDerivatives(Block& b, const CircuitUnit& c);
void initializationZoneDerivatives(Block& b, const ZoneUnit& z);
void initializationControllerDerivatives(Block& b, const ControllerUnit& c);
// initialization/building.cpp: the initial checks (parameters, media,
// boiler) and the homotopy protocol; initialization/plant.cpp: the medium
// pressure check.
void initializationBuildingChecks(Block& b, const BuildingUnit& u);
void initializationBuildingHomotopy(Block& b, const BuildingUnit& u);
void initializationPlantPressureCheck(Block& b, const PlantUnit& p);

// ---- output level ------------------------------------------------------------------------
// dynamics/building.cpp: what the outputs need, with the flow-direction,
// expansion-vessel and weather-period checks.
void dynamicsBuildingOutputs(Block& b, const BuildingUnit& u);

// ---- derivative level ----------------------------------------------------------------------
// dynamics/building.cpp: the weather table's time, air temperature and
// humidity, ahead of the units that read them.
void dynamicsBuildingWeather(Block& b, const BuildingUnit& u);
// dynamics/circuit.cpp: the hydraulic circuit unit (circuits N down to 1).
void dynamicsCircuit(Block& b, const CircuitUnit& c);
// dynamics/zone.cpp: the zone unit with its radiator volumes and window node.
void dynamicsZone(Block& b, const ZoneUnit& z);
// dynamics/zone.cpp: the layer chain of a construction (a window: its node),
// once both its face flows are known.
void dynamicsConstruction(Block& b, const ConstructionUnit& c);
// dynamics/outer_wall.cpp: the outer-wall unit.
void dynamicsOuterWall(Block& b, const OuterWallUnit& w);
// dynamics/plant.cpp: mixing-volume energy balances.
void dynamicsPlantMixing(Block& b, const PlantUnit& p);
// dynamics/controller.cpp: the controller's derivative part.
void dynamicsController(Block& b, const ControllerUnit& c);
// dynamics/building.cpp: the sign aliases that close the level.
void dynamicsBuildingSignAliases(Block& b, const BuildingUnit& u);

// ---- auxiliary level -----------------------------------------------------------------------
// Accepted-point checks: accepted/building.cpp (zone inlets), accepted/plant.cpp
// (pump head), accepted/zone.cpp (zone air), accepted/circuit.cpp and
// accepted/plant.cpp (water volumes: pip1 of every circuit, the plant's, the
// other four of every circuit), accepted/building.cpp (boundaries).
void acceptedBuildingInlets(Block& b, const BuildingUnit& u);
void acceptedPlantPumpHead(Block& b, const PlantUnit& p);
void acceptedZoneAir(Block& b, const ZoneUnit& z);
void acceptedCircuitPipeVolume(Block& b, const CircuitUnit& c);
void acceptedPlantWaterVolumes(Block& b, const PlantUnit& p);
void acceptedCircuitWaterVolumes(Block& b, const CircuitUnit& c);
void acceptedBuildingBoundaries(Block& b, const BuildingUnit& u);
// accepted/building.cpp: converged iteration values into the start-guess area.
void acceptedBuildingStartGuesses(Block& b, const BuildingUnit& u);
// accepted/plant.cpp: the energy of the water volumes without an energy
// state (the boiler's, pipe_a's and pipe_b's first, the loop's two ends).
void acceptedPlantVolumeEnergies(Block& b, const PlantUnit& p);
// accepted/exterior_surface.cpp: the moisture transfer coefficients of all
// exterior surfaces, then each surface's humidity system.
void acceptedBuildingSurfaceCoefficients(Block& b, const BuildingUnit& u);
void acceptedExteriorSurfaceHumidity(Block& b, const ExteriorSurfaceUnit& s);
// accepted/zone.cpp: the humidity system of one inner-surface port, followed
// by the port's short-wave term.
void acceptedZoneSurfaceHumidity(Block& b, const ZoneUnit& z, int port);
// accepted/comfort.cpp: clothing temperature system and predicted mean vote.
void acceptedComfort(Block& b, const ComfortUnit& c);
// accepted/comfort.cpp, at the head of an initial call: no fixed-point
// failure or pass number of an earlier call reaches it.
void acceptedComfortInitialCall(Block& b, const BuildingUnit& u);
// accepted/exterior_surface.cpp: the solar angle unit.
void acceptedExteriorSurfaceSolarAngles(Block& b, const ExteriorSurfaceUnit& s);
// accepted/circuit.cpp, accepted/plant.cpp: monitoring quantities.
void acceptedCircuitMonitoring(Block& b, const CircuitUnit& c);
void acceptedPlantMonitoring(Block& b, const PlantUnit& p);

}  // namespace korvel
