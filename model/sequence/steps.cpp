// The step table: the order of one pass.  Every piece of a step is a block:
// under its frame it switches the section (when it has a switch) and runs
// its body while the section is enabled; every unit inside a body is a
// block of its own, so a unit that leaves an error code stops the rest of
// the pass.
#include "bookkeeping/bookkeeping.h"
#include "qin_runtime.h"
#include "sequence.h"
#include "sequence/derivative_level.h"
#include "sequence/extended_walk.h"
#include "sequence/hooks.h"
#include "sequence/orders.h"
#include "units/units.h"

namespace korvel {

namespace {

// ---- loops over the instances ------------------------------------------------------
template <class F>
void zones(Block& b, F f) {
  // The unit is built inside the lambda, so a block that doesn't run its body builds none. The
  // loop has no early exit: after an error it still counts up to N, and the remaining blocks are
  // passed over one by one.
  for (int k = 1; k <= b.L().N; ++k) unitBlock(b, [&] { f(zoneUnit(b.L(), k)); });
}
template <class F>
void circuits(Block& b, F f) {
  for (int k = 1; k <= b.L().N; ++k) unitBlock(b, [&] { f(circuitUnit(b.L(), k)); });
}
template <class F>
void circuitsDownward(Block& b, F f) {
  // Same units as circuits(), but from N down to 1. The initialization systems are numbered this
  // way: with N = 3, circuitSystemNumber for j from 0 gives circuit 3 the numbers 4 .. 6, circuit
  // 2 the numbers 7 .. 9 and circuit 1 the numbers 10 and 11.
  for (int k = b.L().N; k >= 1; --k) unitBlock(b, [&] { f(circuitUnit(b.L(), k)); });
}
template <class F>
void controllers(Block& b, F f) {
  // Controllers run to N + 1, one more than the zones, circuits and windows, so a controller index
  // must not be used as a zone index without a check.
  for (int k = 1; k <= b.L().N + 1; ++k) unitBlock(b, [&] { f(controllerUnit(b.L(), k)); });
}
template <class F>
void surfaces(Block& b, F f) {
  for (int i = 1; i <= b.L().nExteriorSurfaces(); ++i) unitBlock(b, [&] { f(exteriorSurfaceUnit(b.L(), i)); });
}
template <class F>
void windows(Block& b, F f) {
  for (int k = 1; k <= b.L().N; ++k) unitBlock(b, [&] { f(windowUnit(b.L(), k)); });
}
template <class F>
void constructions(Block& b, const ConstructionOrder& o, F f) {
  // Takes its indices from the order passed in, not from p, so the caller decides by its choice of
  // table whether windows are visited. Construction indices start at 0, unlike the other instances
  // here, which start at 1.
  for (int p = 0; p < o.n; ++p) unitBlock(b, [&] { f(constructionUnit(b.L(), o.construction[p])); });
}
template <class F>
void one(Block& b, F f) {
  // Gives a single call the same block around it that the loops give each instance, so an error in
  // it also holds back what follows.
  unitBlock(b, f);
}

// These three units exist once, so the layout alone determines them; they are made anew at each
// use and nothing is kept between steps.
PlantUnit plant(const Block& b) { return plantUnit(b.L()); }
WeatherUnit weather(const Block& b) { return weatherUnit(b.L()); }
BuildingUnit building(const Block& b) { return buildingUnit(b.L()); }

// ---- bodies -----------------------------------------------------------------------------
void step02(Block& b) {
  // Windows are left out here and in steps 6 and 21; steps 12 and 16 take the table that includes
  // them.
  constructions(b, orders(b.L()).constructions, [&](const ConstructionUnit& c) { parametersConstructionNames(b, c); });
  one(b, [&] { parametersWeatherNames(b, weather(b)); });
}
void step03(Block& b) { saveIterationVariables(b); }
void step04(Block& b) { controllers(b, [&](const ControllerUnit& c) { parametersControllerLimits(b, c); }); }
// Has no section switch of its own: it runs under the Parameter section that step 4 selected, as
// steps 6 and 7 do. Moving it in the table would change the section it runs under.
void step05(Block& b) {
  surfaces(b, [&](const ExteriorSurfaceUnit& s) { parametersExteriorSurfacePair(b, s); });
  zones(b, [&](const ZoneUnit& z) { parametersZoneAir(b, z); });
}
void step06(Block& b) {
  constructions(b, orders(b.L()).constructions, [&](const ConstructionUnit& c) { parametersConstruction(b, c); });
  circuits(b, [&](const CircuitUnit& c) { parametersCircuit(b, c); });
  one(b, [&] { parametersPlant(b, plant(b)); });
}
void step07(Block& b) {
  one(b, [&] { parametersPlantPumpCurves(b, plant(b)); });
  one(b, [&] { parametersWeatherFiles(b, weather(b)); });
}
// The weather tables and their ranges are spread over steps 8 to 11 because the section alternates
// between LambdaZeroStart and Parameter, and a body runs under one section from start to end.
void step08(Block& b) { one(b, [&] { parametersWeatherSiteTable(b, weather(b)); }); }
void step09(Block& b) { one(b, [&] { parametersWeatherSiteRange(b, weather(b)); }); }
void step10(Block& b) { one(b, [&] { parametersWeatherDataTable(b, weather(b)); }); }
void step11(Block& b) {
  one(b, [&] { parametersWeatherDataRange(b, weather(b)); });
  surfaces(b, [&](const ExteriorSurfaceUnit& s) { parametersExteriorSurfaceGround(b, s); });
}
// The two zone loops stay separate so that the areas of all zones are done before the first area
// fraction. Merging them would let zone 1 compute its fractions before zone 2 has its areas.
void step12(Block& b) {
  zones(b, [&](const ZoneUnit& z) { parametersZoneAreas(b, z); });
  zones(b, [&](const ZoneUnit& z) { parametersZoneAreaFractions(b, z); });
  constructions(b, orders(b.L()).constructionsWithWindows,
                [&](const ConstructionUnit& c) { geometryConstruction(b, c); });
  circuits(b, [&](const CircuitUnit& c) { parametersCircuitPipeWall(b, c); });
  one(b, [&] { parametersPlantPipeWall(b, plant(b)); });
  windows(b, [&](const WindowUnit& w) { parametersWindowTransmission(b, w); });
  surfaces(b, [&](const ExteriorSurfaceUnit& s) { parametersExteriorSurfaceOrientation(b, s); });
  zones(b, [&](const ZoneUnit& z) { parametersZoneStartEnthalpy(b, z); });
  one(b, [&] { parametersPlantNegatedHeatFlows(b, plant(b)); });
}
void step14(Block& b) {
  zones(b, [&](const ZoneUnit& z) { initialZoneCopies(b, z); });
  circuits(b, [&](const CircuitUnit& c) { initialCircuitCopies(b, c); });
  one(b, [&] { initialPlantCopies(b, plant(b)); });
}
// Stands between the two InitialValue steps 14 and 16 as a body of its own, since it needs a
// different section.
void step15(Block& b) { one(b, [&] { initialPlantStartGuesses(b, plant(b)); }); }
void step16(Block& b) {
  zones(b, [&](const ZoneUnit& z) { initialZoneStates(b, z); });
  constructions(b, orders(b.L()).constructionsWithWindows,
                [&](const ConstructionUnit& c) { initialConstructionStates(b, c); });
  circuits(b, [&](const CircuitUnit& c) { initialCircuitStates(b, c); });
  one(b, [&] { initialPlantStates(b, plant(b)); });
}
// Repeats the save of step 3, now after steps 14 to 16 have run their initial value bodies.
void step17(Block& b) { saveIterationVariables(b); }
// Type 0 with flag 0 is the first of three bookkeeping calls in a pass; type 2 follows in step 28
// and type 1 in endOfPass.
void step18(Block& b) { rememberedValues(b, 0, 0); }
void step19(Block& b) { one(b, [&] { initialWeatherEventTimes(b, weather(b)); }); }
// From the radiator systems on, the order follows the numbering of the initialization systems in
// orders.h. For N = 3 these are radiators 1 .. 3, circuits 4 .. 11 walked downward, zones 12 .. 14
// and the last splitter 15. Reordering these loops would solve the systems out of their numbered
// order.
void step21(Block& b) {
  const Layout& L = b.L();
  controllers(b, [&](const ControllerUnit& c) { initialControllerReset(b, c); });
  const ConstructionOrder& o = orders(L).constructions;
  // Written out instead of using constructions(), because each layer gets its own block: an error
  // in one layer holds back the next layer of the same construction too. Layers count from 1, and
  // a construction with no states adds no block.
  for (int p = 0; p < o.n; ++p) {
    const int c = o.construction[p];
    for (int j = 1; j <= L.constructionSizeOf(c).states; ++j)
      unitBlock(b, [&] { initialLayerDiscretisation(b, layerUnit(L, c, j)); });
  }
  circuits(b, [&](const CircuitUnit& c) { initialCircuitRadiatorSystem(b, c); });
  one(b, [&] { initialPlantPumpSpline(b, plant(b)); });
  one(b, [&] { initialWeatherTimes(b, weather(b)); });
  circuits(b, [&](const CircuitUnit& c) { initialCircuitValveConstants(b, c); });
  one(b, [&] { initialPlantFlowChecks(b, plant(b)); });
  zones(b, [&](const ZoneUnit& z) { initialZoneStartStates(b, z); });
  circuitsDownward(b, [&](const CircuitUnit& c) { initializationCircuit(b, c); });
  zones(b, [&](const ZoneUnit& z) { initializationZone(b, z); });
  // Belongs to circuit 1 but has the highest system number, 5N, so it comes after the zones and
  // not in the circuit loop.
  one(b, [&] { initializationCircuitLastSplitter(b, circuitUnit(L, 1)); });
}
void step23(Block& b) {
  const Layout& L = b.L();
  one(b, [&] { initializationWalkStart(b, building(b)); });
  // Entered with the terminate request, the walk ends after its first
  // solver call.
  const bool terminating = *b.ierr == QiErrTerminate;
  // The walk is a prepared list for this layout; its item order is the order of evaluation, and
  // the switch merely picks the function. The terminate request was read once above, so one that
  // arises during the walk doesn't change that value.
  const ExtendedWalk& w = extendedWalk(L);
  for (int p = 0; p < w.n; ++p) {
    const WalkItem& it = w.item[p];
    switch (it.piece) {
      case WalkPiece::Surface:
        unitBlock(b, [&] { initializationOuterWall(b, outerWallUnit(L, it.instance)); });
        // Checked after a surface item only, so items ahead of the first surface still run. The
        // return leaves this body alone: runPiece still closes the frame and the table goes on to
        // step 24.
        if (terminating) return;
        break;
      case WalkPiece::Layers:
        unitBlock(b, [&] { initializationConstructionLayers(b, it); });
        break;
      // Grouped kinds share one function, which receives the whole item because it needs the piece
      // as well as the instance to know which part to evaluate.
      case WalkPiece::ZoneAirMasses:
      case WalkPiece::ZoneStore:
      case WalkPiece::ZoneVapour:
      case WalkPiece::Zone:
      case WalkPiece::ZoneEnergy:
        unitBlock(b, [&] { initializationZoneAir(b, it); });
        break;
      case WalkPiece::Controller:
        unitBlock(b, [&] { initializationController(b, it); });
        break;
      case WalkPiece::CircuitHead:
      case WalkPiece::CircuitRadiator:
      case WalkPiece::CircuitComplete:
      case WalkPiece::CircuitVolumes:
      case WalkPiece::CircuitTop:
      case WalkPiece::CircuitRemainder:
        unitBlock(b, [&] { initializationCircuitVolumes(b, it); });
        break;
      case WalkPiece::VesselDerivatives:
      case WalkPiece::PumpFilter:
      case WalkPiece::WeatherHumidity:
      case WalkPiece::PumpVolume:
      case WalkPiece::VesselEnthalpy:
      case WalkPiece::Plant:
        unitBlock(b, [&] { initializationPlantPiece(b, it); });
        break;
    }
  }
}
// Continues under the InitializationSystem section of step 23. Step 25 then leaves that section
// for its mixing guesses, which is why step 26 has to select it again.
void step24(Block& b) { one(b, [&] { initializationBuildingDerivatives(b, building(b)); }); }
void step25(Block& b) { one(b, [&] { initialPlantMixingGuesses(b, plant(b)); }); }
void step26(Block& b) {
  one(b, [&] { initializationPlantDerivatives(b, plant(b)); });
  circuits(b, [&](const CircuitUnit& c) { initializationCircuitDerivatives(b, c); });
  zones(b, [&](const ZoneUnit& z) { initializationZoneDerivatives(b, z); });
  controllers(b, [&](const ControllerUnit& c) { initializationControllerDerivatives(b, c); });
}
void step28(Block& b) {
  InstanceData* d = b.did;
  *b.validLevel = 0;
  // The initial flag is lowered just for the type 2 bookkeeping call, and bookkeepingFlag is also
  // evaluated while it is 0. Afterwards it is set to 1 outright instead of being restored from a
  // saved value, so this body relies on running during initialization.
  initialFlag(d) = 0;
  rememberedValues(b, 2, bookkeepingFlag(b) ? 1 : 0);
  initialFlag(d) = 1;
}
void step29(Block& b) {
  one(b, [&] { initializationBuildingChecks(b, building(b)); });
  one(b, [&] { initializationBuildingHomotopy(b, building(b)); });
  one(b, [&] { initializationPlantPressureCheck(b, plant(b)); });
}
void step30(Block& b) { one(b, [&] { dynamicsBuildingOutputs(b, building(b)); }); }
void step31(Block& b) {
  const Layout& L = b.L();
  one(b, [&] { dynamicsBuildingWeather(b, building(b)); });
  // The step list interleaves unit kinds, so the units can't be run as one loop per kind. Building
  // weather goes ahead of the whole list. PlantMixing and SignAliases exist once and ignore the
  // instance.
  const DerivativeSteps& s = derivativeSteps(L);
  for (int p = 0; p < s.n; ++p) {
    const DerivativeStep e = s.step[p];
    switch (e.kind) {
      case DerivativeUnit::Circuit: unitBlock(b, [&] { dynamicsCircuit(b, circuitUnit(L, e.instance)); }); break;
      case DerivativeUnit::Zone: unitBlock(b, [&] { dynamicsZone(b, zoneUnit(L, e.instance)); }); break;
      case DerivativeUnit::OuterWall:
        unitBlock(b, [&] { dynamicsOuterWall(b, outerWallUnit(L, e.instance)); });
        break;
      case DerivativeUnit::Construction:
        unitBlock(b, [&] { dynamicsConstruction(b, constructionUnit(L, e.instance)); });
        break;
      case DerivativeUnit::PlantMixing: one(b, [&] { dynamicsPlantMixing(b, plant(b)); }); break;
      case DerivativeUnit::Controller:
        unitBlock(b, [&] { dynamicsController(b, controllerUnit(L, e.instance)); });
        break;
      case DerivativeUnit::SignAliases: one(b, [&] { dynamicsBuildingSignAliases(b, building(b)); }); break;
    }
  }
}
void step32(Block& b) {
  one(b, [&] { acceptedBuildingInlets(b, building(b)); });
  one(b, [&] { acceptedPlantPumpHead(b, plant(b)); });
  zones(b, [&](const ZoneUnit& z) { acceptedZoneAir(b, z); });
  circuits(b, [&](const CircuitUnit& c) { acceptedCircuitPipeVolume(b, c); });
  one(b, [&] { acceptedPlantWaterVolumes(b, plant(b)); });
  circuits(b, [&](const CircuitUnit& c) { acceptedCircuitWaterVolumes(b, c); });
  one(b, [&] { acceptedBuildingBoundaries(b, building(b)); });
}
void step33(Block& b) {
  const Layout& L = b.L();
  one(b, [&] { acceptedBuildingStartGuesses(b, building(b)); });
  one(b, [&] { acceptedPlantVolumeEnergies(b, plant(b)); });
  one(b, [&] { acceptedBuildingSurfaceCoefficients(b, building(b)); });
  surfaces(b, [&](const ExteriorSurfaceUnit& s) { acceptedExteriorSurfaceHumidity(b, s); });
  // The table is already sorted by sequence position, so ports and comfort systems need no index
  // arithmetic here. By the layout described in orders.h, entries 0 .. 7 are the ports of zone 1,
  // entry 8 is its comfort system (port 0) and entry 9 is port 1 of zone 2; N = 3 gives 9 + 8 + 8
  // = 25 entries.
  const ZoneSequence& sequence = orders(L).zoneSystems;
  for (int n = 0; n < sequence.n; ++n) {
    const ZoneSequenceEntry& e = sequence.entry[n];
    if (e.port > 0)
      unitBlock(b, [&] { acceptedZoneSurfaceHumidity(b, zoneUnit(L, e.zone), e.port); });
    else
      unitBlock(b, [&] { acceptedComfort(b, comfortUnit(L, e.zone)); });
  }
  surfaces(b, [&](const ExteriorSurfaceUnit& s) { acceptedExteriorSurfaceSolarAngles(b, s); });
  circuits(b, [&](const CircuitUnit& c) { acceptedCircuitMonitoring(b, c); });
  one(b, [&] { acceptedPlantMonitoring(b, plant(b)); });
}
void step34(Block& b) { signCopies(b); }
void step35Start(Block& b) { booleanStartValues(b); }
void step35End(Block& b) { endOfPass(b); }

// ---- the table --------------------------------------------------------------------------
// A piece: an optional section switch and the body under it.
struct Piece {
  // When false, the section below is ignored and the piece runs under whatever section an earlier
  // piece selected.
  bool switches;
  Section section;
  void (*body)(Block&);
};
// Section::Start is just a filler here, as runPiece doesn't read the section of a piece that
// doesn't switch.
constexpr Piece keep(void (*body)(Block&)) { return {false, Section::Start, body}; }
// Without a body the piece only switches the section, as in steps 13, 20, 22 and 27.
constexpr Piece under(Section s, void (*body)(Block&) = nullptr) { return {true, s, body}; }

struct Step {
  // The order of a pass is the order of the table rows, not this number.
  int number;
  // Rows with fewer than three pieces leave the rest zero-initialized, with no switch and a null
  // body, which runPiece recognizes as empty. Step 35 uses all three, so a fourth piece needs a
  // larger array.
  Piece pieces[3];
};

// Step 1, the enthalpy start guesses, is the start-guess block ahead of the
// sequence proper; steps 2 and 3 run under the start guard it evaluated.
const Step kSteps[] = {
    {2, {keep(step02)}},
    {3, {keep(step03)}},
    {4, {under(Section::Parameter, step04)}},
    {5, {keep(step05)}},
    {6, {keep(step06)}},
    {7, {keep(step07)}},
    {8, {under(Section::LambdaZeroStart, step08)}},
    {9, {under(Section::Parameter, step09)}},
    {10, {under(Section::LambdaZeroStart, step10)}},
    {11, {under(Section::Parameter, step11)}},
    {12, {under(Section::HomotopyIndependent, step12)}},
    {13, {under(Section::Start), under(Section::LambdaZeroStartAtMost)}},
    {14, {under(Section::InitialValue, step14)}},
    {15, {under(Section::LambdaZeroStartAtMost, step15)}},
    {16, {under(Section::InitialValue, step16)}},
    {17, {under(Section::Start, step17)}},
    {18, {under(Section::Unconditional, step18)}},
    {19, {under(Section::LambdaZeroStart, step19)}},
    {20, {under(Section::Start)}},
    {21, {under(Section::InitializationSystem, step21)}},
    {22, {under(Section::Start)}},
    {23, {under(Section::InitializationSystem, step23)}},
    {24, {keep(step24)}},
    {25, {under(Section::LambdaZeroStart, step25)}},
    {26, {under(Section::InitializationSystem, step26)}},
    {27, {under(Section::Start)}},
    {28, {under(Section::EndOfInitialization, step28)}},
    {29, {under(Section::InitializationSystem, step29)}},
    {30, {under(Section::OutputLevel, step30)}},
    {31, {under(Section::DerivativeLevel, step31)}},
    {32, {under(Section::AuxiliaryLevel, step32)}},
    {33, {keep(step33)}},
    {34, {keep(step34)}},
    {35, {under(Section::Unconditional), under(Section::Start, step35Start), under(Section::Unconditional, step35End)}},
};

void runPiece(Block& b, const Piece& p) {
  // Unused slots leave before a frame is opened, so neither frameTest nor frameEnd is called for
  // them.
  if (!p.switches && !p.body) return;
  if (frameTest(b)) {
    if (p.switches) sectionSwitch(b, p.section);
    // The enable flag is read after the switch, so it reflects the section just selected. A piece
    // that keeps its section sees the flag left from before: steps 33 and 34 are enabled or
    // skipped together with the AuxiliaryLevel choice of step 32.
    if (p.body && blockEnableFlag(b.did)) p.body(b);
  }
  // Runs whether or not frameTest let the piece in, so the two calls stay paired; an early return
  // between them would break that.
  frameEnd(b);
}

}  // namespace

// The outer frame encloses the frames of all pieces. The if governs both loops, while frameEnd
// stands outside it and closes the frame even when nothing ran.
void sequenceProper(Block& b) {
  if (frameTest(b))
    for (const Step& s : kSteps)
      for (const Piece& p : s.pieces) runPiece(b, p);
  frameEnd(b);
}

}  // namespace korvel
