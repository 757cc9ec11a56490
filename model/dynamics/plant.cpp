// Output and derivative levels of the plant.
#include <mutex>
#include <string>

#include "bookkeeping/bookkeeping.h"
#include "conventions/once.h"
#include "dynamics/loop_level.h"
#include "qin_runtime.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

// Builds the loop's descriptors once per floor count and runs them in dependency order at each
// evaluation. Seeds are looked up by variable name during the build, so evaluation works with
// indices only. The circuit enthalpies are a separate entry point and must be done before
// loopTerms, whose port terms read them.
std::string circuitText(int k, const char* rest) { return "Radiators[" + std::to_string(k) + "]." + rest; }

LoopLevel build(const Layout& L) {
  const RememberedTable& R = rememberedValues(L);
  LoopLevel l{};
  // Listed in CircuitVolume order, since v indexes this table and is also cast to the enum.
  static const char* const names[5] = {"valve.port_1.h_outflow", "split.port_1.h_outflow", "split_a.port_1.h_outflow",
                                       "split_b.port_1.h_outflow", "pip1.port_a.h_outflow"};
  for (int k = 1; k <= L.N; ++k) {
    // Circuits may lack a volume, so starts are recorded rather than computed as 5 * (k - 1). With
    // four volumes in each of two circuits the bounds are 0, 4, 8.
    l.firstVolume[k - 1] = l.nVolumes;
    for (int v = 0; v < 5; ++v)
      if (L.circuitHasVolume(k, v))
        l.volume[l.nVolumes++] =
            circuitVolumeUnit(L, k, static_cast<CircuitVolume>(v), R.find(circuitText(k, names[v])));
    l.controller[k - 1] = roomControllerUnit(L, k);
  }
  l.firstVolume[L.N] = l.nVolumes;
  l.supply =
      supplyEndUnit(L, R.find("der(pipe_a.port_a.h_outflow)"), R.find("Radiators[1].split_a.res1.port_b.h_outflow"));
  // The order is fixed by how plant_terms.cpp indexes remembered: vessel, boiler derivative,
  // return-end derivative, return pipe inlet.
  const int seeds[4] = {R.find("expansionVessel.port_a.h_outflow"), R.find("der(boiler.heaCapDry.T)"),
                        R.find("der(pipe_b.port_a.h_outflow)"), R.find("pipe_b.res.port_b.h_outflow")};
  l.plant = plantTermsUnit(L, seeds);
  // plantTermsUnit leaves this seed at zero, so it has to be set after that call.
  l.plant.pumpSeed = R.find("pump.port_a.h_outflow");
  return l;
}

}  // namespace

// The table is indexed by the floor count itself, so L.N must not exceed kMaxFloors. Later calls
// return the same entry.
const LoopLevel& loopLevel(const Layout& L) {
  static LoopLevel table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  callOnce(once[L.N], [&] { table[L.N] = build(L); });
  return table[L.N];
}

void circuitVolumeEnthalpies(Block& b, const LoopLevel& l, int k) {
  DynamicsArrays a = dynamicsArrays(b);
  for (int i = l.firstVolume[k - 1]; i < l.firstVolume[k]; ++i) circuitVolumeEnthalpy(l.volume[i], a);
}

void loopTerms(Block& b, const LoopLevel& l) {
  const Layout& L = b.L();
  const PlantAreas areas = plantAreas(b);
  DynamicsArrays a = dynamicsArrays(b);
  // Comes first because the supply end reads the pump's enthalpy flow.
  plantPumpOutlet(b, l.plant, areas);
  plantPumpFilter(b, l.plant, areas);
  // the air masses: the two air paths into the zone
  for (int k = 1; k <= L.N; ++k) {
    const int x = L.zoneX(k);
    b.F[x + 2] = b.W[L.zoneAirPathFlowW(k, 1)] + b.W[L.zoneAirPathFlowW(k, 2)];
  }
  supplyEndTerms(b, l.supply, a, areas.scratch);
  for (int i = 0; i < l.nVolumes; ++i) circuitVolumeTerms(l.volume[i], a, areas.scratch);
  // The vessel and boiler enthalpies solved here are mixed in plantPumpInlet, whose flow work and
  // enthalpy flows plantPumpHeat then needs.
  plantVesselAndBoiler(b, l.plant, areas);
  plantReturnEnd(b, l.plant, areas);
  plantPumpInlet(b, l.plant, areas);
  plantPumpHeat(b, l.plant);
}

void dynamicsPlantMixing(Block& b, const PlantUnit&) { loopTerms(b, loopLevel(b.L())); }

}  // namespace korvel
