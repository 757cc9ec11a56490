// The remembered-value table and the homotopy slot list, one contributor per
// unit kind.  Sources and start auxiliaries are written over the unit record
// bases of the Layout; the units that write them own these rules.
#include <stdio.h>

#include <memory>
#include <mutex>

#include "bookkeeping/bookkeeping.h"
#include "conventions/once.h"
#include "nonlinear/systems.h"

namespace korvel {

namespace {

// Text beyond 159 characters is cut by snprintf. The result is copied into the returned string, so
// it outlives the local buffer.
std::string fmt(const char* f, int a) {
  char b[160];
  snprintf(b, sizeof b, f, a);
  return b;
}
std::string fmt(const char* f, int a, int c) {
  char b[160];
  snprintf(b, sizeof b, f, a, c);
  return b;
}
std::string fmt(const char* f, const char* s, int a) {
  char b[160];
  snprintf(b, sizeof b, f, s, a);
  return b;
}

// ---- zones -------------------------------------------------------------------------

// W of building.zone_habitable_j.airvolume.air.dynBal.medium.u; the zone's
// other time-varying quantities lie at fixed offsets from it.
int zoneAirW(const Layout& L, int j) { return L.zoneTrail(j) + (j == 1 ? 134 : 121); }
// Ports lie four apart from the start of the zone's trail, except the last one: in zone 1 port 7
// is at trail + 24 and port 8 at trail + 30, in other zones port 6 is at trail + 20 and port 7 at
// trail + 26. homotopySlots computes the same places directly from the trail.
int zonePortTW(const Layout& L, int j, int i) {
  const int z = zoneAirW(L, j);
  if (j == 1) return i <= 7 ? z - 134 + 4 * (i - 1) : z - 104;
  return i <= 6 ? z - 121 + 4 * (i - 1) : z - 95;
}
// Relative to the trail this is 35 + i in zone 1 and 31 + i elsewhere, the same positions that JW
// in homotopySlots uses.
int zoneRadiosityW(const Layout& L, int j, int i) { return zoneAirW(L, j) + (j == 1 ? -98 : -89) + (i - 1); }
int zoneXAirW(const Layout& L, int j) { return zoneAirW(L, j) + (j == 1 ? -34 : -33); }
int zonePAirMeanW(const Layout& L, int j) { return zoneAirW(L, j) + (j == 1 ? -33 : -32); }
int zoneDTW(const Layout& L, int j) { return zoneAirW(L, j) + 5; }
int zoneTclW(const Layout& L, int j) { return zoneAirW(L, j) + (j == 1 ? -29 : -28); }
// Pressure start auxiliary of zone j; the water mass fraction start is two above.
int zonePressureStartW(const Layout& L, int j) {
  // The top zone may lack one entry of its lead block. When that entry lies before this offset,
  // everything behind it moves down by one, so 507 becomes 506.
  const int offset = j == 1 ? 582 : 507;
  const int dropped = j == L.N && L.zoneTopDroppedOffset(j) < offset ? 1 : 0;
  return L.zoneLead(j) + offset - dropped;
}

// ---- circuits ------------------------------------------------------------------------

// W of Radiators[c].valve.port_1.h_outflow.
int circuitVW(const Layout& L, int c) { return L.circuitTvW(c) + 103; }

// The enumerator values index both arrays in circuitW, so inserting or reordering one means
// changing all three together.
enum class CircuitQ {
  ValvePort1H,
  SplitPort1P,
  SplitPort1H,
  SplitRes1PortBP,
  SplitRes3Dp,
  ValveRes3Dp,
  SplitAPort1H,
  SplitARes1PortBP,
  SplitARes1PortBH,
  SplitARes2Dp,
  SplitBPort1H,
  SplitBRes1Dp,
  SplitBRes3Dp,
  Pip1PortAH
};

// The circuit's pressures and drops where its hydraulic network keeps them,
// its volume enthalpies (0 valve, 1 split, 2 split_a, 3 split_b, 4 pip1)
// where the volumes keep them, in the order of CircuitQ.
int circuitW(const Layout& L, int c, CircuitQ q) {
  using Hq = Layout::Hydraulic;
  // A value of -1 means the quantity is not a volume enthalpy and is looked up in kQuantity;
  // Hq::Count merely fills the positions that never reach that lookup.
  constexpr int kVolume[] = {0, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, 4};
  constexpr Hq kQuantity[] = {Hq::Count,        Hq::SplitPort1P,  Hq::Count, Hq::SplitRes1PortBP,
                              Hq::SplitRes3Dp,  Hq::ValveRes3Dp,  Hq::Count, Hq::SplitARes1PortBP,
                              Hq::Count,        Hq::SplitARes2Dp, Hq::Count, Hq::SplitBRes1Dp,
                              Hq::SplitBRes3Dp, Hq::Count};
  // This quantity has neither a volume nor a hydraulic entry, so it must leave before the lookup.
  // Its place does not depend on c.
  if (q == CircuitQ::SplitARes1PortBH) return L.supplyEndEnthalpyW();
  const int v = kVolume[(int)q];
  return v >= 0 ? L.circuitVolumeEnthalpyW(c, v) : L.hydraulicW(c, kQuantity[(int)q]);
}
// Volumes 1 to 4 are ten apart, at -78, -68, -58 and -48 from circuitVW; volume 5 breaks the
// stride and sits at -39.
int circuitVolumeTW(const Layout& L, int c, int v) { return circuitVW(L, c) + (v <= 4 ? -78 + 10 * (v - 1) : -39); }
// Start entries keep an even stride of 59: volume 1 at 102 and volume 5 at 338 from the circuit's
// constants.
int circuitVolumeStartW(const Layout& L, int c, int v) { return L.circuitConstW(c) + 102 + 59 * (v - 1); }

// ---- constructions and surfaces ------------------------------------------------------

int longWaveW(const Layout& L, int surface) { return L.exteriorSurfaceUnitW(surface); }
int surfaceMoistureW(const Layout& L, int surface) { return L.globalSurfaceMoistureW(surface); }
// Three entries per layer follow a lead of 3 or 4, so layer 4 of a wall is at trail + 12 and layer
// 4 of a slab at trail + 13.
int interfaceW(const Layout& L, int construction, int layer) {
  const ConstructionBase b = L.constructionBase(construction);
  const ConstructionKind k = L.constructionKind(construction);
  const int lead = k == ConstructionKind::Wall || k == ConstructionKind::Bottom ? 3 : 4;
  return b.trail + lead + 3 * (layer - 1);
}
// Derivatives in F use the state numbering, so a construction's layers follow one another from its
// first state x.
int layerDerivativeF(const Layout& L, int construction, int layer) {
  return L.constructionBase(construction).x + layer - 1;
}

// ---- plant ------------------------------------------------------------------------------
int pumpHW(const Layout& L) { return L.plantTvW() + 71; }
int expansionVesselHW(const Layout& L) { return L.plantTvW() + 34; }
int pipeBResHW(const Layout& L) { return L.plantTvW() + 57; }
// Start values are read from the plant's constant block, while the current values above come from
// its time-varying block.
int pumpHStartW(const Layout& L) { return L.plantConstW() + 494; }
int expansionVesselHStartW(const Layout& L) { return L.plantConstW() + 97; }

std::string constructionName(const Layout& L, int c) {
  switch (L.constructionKind(c)) {
    case ConstructionKind::Bottom: return "bottom";
    case ConstructionKind::Door: return "door";
    case ConstructionKind::Roof: return "roof";
    case ConstructionKind::Slab: return fmt("slab_floor_%d", L.constructionFloor(c));
    case ConstructionKind::Window: return fmt("window_floor_%d", L.constructionFloor(c));
    case ConstructionKind::Wall: return fmt("wall_%d_floor_%d", L.constructionWallNumber(c), L.constructionFloor(c));
  }
  return "";
}

// Rows are appended in contributor order.
struct Builder {
  // The builder only borrows the layout and the row vector, so both must outlive it.
  const Layout& L;
  std::vector<RememberedRow>& rows;
  // Stamped on each row added from now on; the constructor switches it once, between the two
  // levels.
  RememberedGroup group;

  // A startW of -1 makes the constant start count, and a tag of 0 marks a row that is not an
  // iteration variable.
  void add(std::string variable, bool fromF, int source, double start, int startW = -1, int tag = 0) {
    RememberedRow r;
    // Taken before the push, so a row's slot equals its index in the vector. The pass relies on
    // this rising order when it stops at the end of the area.
    r.slot = (int)rows.size();
    r.group = group;
    r.fromF = fromF;
    r.source = source;
    r.start = start;
    r.startW = startW;
    r.iteration = tag != 0;
    r.systemTag = tag;
    r.variable = std::move(variable);
    rows.push_back(std::move(r));
  }
};

// Tags step by three from the top circuit down: with N = 3, circuits 3, 2 and 1 get 2, 5 and 8.
// Pressures carry a start auxiliary from the circuit's constants, drops start from 0.0. A lone
// circuit adds five rows, circuit 1 of several adds six, and the others add seven.
void circuitHydraulics(Builder& b, int c) {
  const Layout& L = b.L;
  const int N = L.N;
  const int tag = 3 * (N - c) + 2;
  const std::string R = fmt("Radiators[%d]", c);
  auto dp = [&](const char* name, CircuitQ q) { b.add(R + name, false, circuitW(L, c, q), 0.0, -1, tag); };
  auto p = [&](const char* name, CircuitQ q, int startOffset) {
    b.add(R + name, false, circuitW(L, c, q), 0.0, L.circuitConstW(c) + startOffset, tag);
  };
  auto splitPort1P = [&] { p(".split.port_1.p", CircuitQ::SplitPort1P, 1108); };
  auto splitRes1P = [&] { p(".split.res1.port_b.p", CircuitQ::SplitRes1PortBP, 706); };
  auto splitARes1P = [&] { p(".split_a.res1.port_b.p", CircuitQ::SplitARes1PortBP, 850); };
  if (N == 1) {
    splitPort1P();
    dp(".split_b.res1.dp", CircuitQ::SplitBRes1Dp);
    splitARes1P();
    splitRes1P();
    dp(".split.res3.dp", CircuitQ::SplitRes3Dp);
  } else if (c == 1) {
    dp(".split_b.res3.dp", CircuitQ::SplitBRes3Dp);
    splitPort1P();
    dp(".split_b.res1.dp", CircuitQ::SplitBRes1Dp);
    splitARes1P();
    splitRes1P();
    // With N = 2 circuit 2 is also the top one and takes the last branch. The order inside each
    // branch fixes the slots, so swapping two calls would exchange the stored values of two
    // variables.
    dp(".split.res3.dp", CircuitQ::SplitRes3Dp);
  } else if (c == 2 && N > 2) {
    dp(".split_b.res3.dp", CircuitQ::SplitBRes3Dp);
    splitRes1P();
    splitPort1P();
    dp(".split_b.res1.dp", CircuitQ::SplitBRes1Dp);
    splitARes1P();
    dp(".split_a.res2.dp", CircuitQ::SplitARes2Dp);
    dp(".valve.res3.dp", CircuitQ::ValveRes3Dp);
  } else {
    dp(".split_b.res3.dp", CircuitQ::SplitBRes3Dp);
    splitPort1P();
    dp(".split_b.res1.dp", CircuitQ::SplitBRes1Dp);
    splitARes1P();
    dp(".split_a.res2.dp", CircuitQ::SplitARes2Dp);
    splitRes1P();
    dp(".split.res3.dp", CircuitQ::SplitRes3Dp);
  }
}

// Circuit 1 takes its split_a enthalpy from the supply end, and the top circuit has no split_b
// row, so it adds four rows and the others five.
void circuitEnthalpies(Builder& b, int c) {
  const Layout& L = b.L;
  const std::string R = fmt("Radiators[%d]", c);
  auto h = [&](const char* name, CircuitQ q) { b.add(R + name, false, circuitW(L, c, q), 83680.0); };
  h(".valve.port_1.h_outflow", CircuitQ::ValvePort1H);
  if (c == 1)
    h(".split_a.res1.port_b.h_outflow", CircuitQ::SplitARes1PortBH);
  else
    h(".split_a.port_1.h_outflow", CircuitQ::SplitAPort1H);
  h(".pip1.port_a.h_outflow", CircuitQ::Pip1PortAH);
  h(".split.port_1.h_outflow", CircuitQ::SplitPort1H);
  if (c != L.N) h(".split_b.port_1.h_outflow", CircuitQ::SplitBPort1H);
}

void zoneRadiation(Builder& b, int j) {
  const Layout& L = b.L;
  // The tag comes from the nonlinear system table, which ties these rows to the zone's radiation
  // system.
  const int tag = nlSystems(L).system(nlSystems(L).find(NlKind::ZoneRadiation, j)).tagNumber;
  const std::string Z = fmt("building.zone_habitable_%d", j);
  auto T = [&](int i) {
    b.add(Z + fmt(".toConstructionPorts[%d].heatPort.T", i), false, zonePortTW(L, j, i), 293.15, -1, tag);
  };
  auto J = [&](int i) {
    b.add(Z + fmt(".radiationDistribution.J[%d]", i), false, zoneRadiosityW(L, j, i), 0.0, -1, tag);
  };
  // Surfaces run downwards with T before J, but surface 3 reverses the pair. For seven surfaces
  // the rows begin T7, J7, T6, J6, T5, J5, T4, J4, J3, T3.
  for (int i = L.zoneInnerSurfaces(j); i >= 4; --i) {
    T(i);
    J(i);
  }
  J(3);
  T(3);
  // Decides whether surface 1 or 2 comes first; in both cases the two J rows stay together between
  // the two T rows.
  const bool upper = L.zoneSurfaceOneFirst(j);
  if (!upper) {
    T(2);
    J(2);
    J(1);
    T(1);
  } else {
    T(1);
    J(1);
    J(2);
    T(2);
  }
}

void longWave(Builder& b, int surface) {
  const Layout& L = b.L;
  const NlSystemTable& T = nlSystems(L);
  const int tag = T.system(T.find(NlKind::SurfaceLongWave, surface)).tagNumber;
  b.add(fmt("building.toAmbienceSurfacesPorts[%d].heatPortLw.T", surface), false, longWaveW(L, surface), 293.15, -1,
        tag);
}

// A layered construction: interfaces and layer derivatives from the outside
// in, the exterior surface's long-wave system after the first row.
void construction(Builder& b, int c) {
  const Layout& L = b.L;
  const ConstructionKind kind = L.constructionKind(c);
  const std::string name = "building." + constructionName(L, c);
  const int surface = L.exteriorSurfaceOf(c);
  // Doors and windows have no interface rows: they add the long-wave row and a single derivative,
  // then return.
  if (kind == ConstructionKind::Door || kind == ConstructionKind::Window) {
    longWave(b, surface);
    if (kind == ConstructionKind::Door)
      b.add("der(building.door.construction.layer[1].T[1])", true, layerDerivativeF(L, c, 1), 0.0);
    else
      b.add("der(" + name + ".heatTransfer.T)", true, L.constructionBase(c).x, 0.0);
    return;
  }
  const int layers = kind == ConstructionKind::Roof ? 4 : 5;
  auto iface = [&](int l) {
    b.add(name + fmt(".construction.layer[%d].heatPort_x2.T", l), false, interfaceW(L, c, l), 288.15);
  };
  auto der = [&](int l) {
    b.add(fmt("der(%s.construction.layer[%d].T[1])", name.c_str(), l), true, layerDerivativeF(L, c, l), 0.0);
  };
  // For the five layers of a wall the rows are interface 4, long-wave, derivative 5, interface 3,
  // derivative 4 and so on down to interface 1 and derivative 2, with derivative 1 added after the
  // loop. A surface number of 0 leaves out the long-wave row.
  for (int l = layers - 1; l >= 1; --l) {
    iface(l);
    if (l == layers - 1 && surface) longWave(b, surface);
    der(l + 1);
  }
  der(1);
}

}  // namespace

// Slot numbers follow purely from the order of these calls. With N = 3 the zones fill slots 0 to
// 5, the pump slot 6, the circuit hydraulics 7 to 26 and the enthalpies 27 to 40. Inserting a row
// anywhere moves all later slots.
RememberedTable::RememberedTable(const Layout& L) {
  const int N = L.N;
  Builder b{L, rows_, RememberedGroup::Derivative};
  for (int j = 1; j <= N; ++j) {
    b.add(fmt("building.zone_habitable_%d.airvolume.air.dynBal.medium.u", j), false, zoneAirW(L, j), 0.0);
    b.add(fmt("building.zone_habitable_%d.xAir", j), false, zoneXAirW(L, j), 0.0, zonePressureStartW(L, j) + 2);
  }
  b.add("pump.port_a.h_outflow", false, pumpHW(L), 0.0, pumpHStartW(L));
  for (int c = N; c >= 1; --c) circuitHydraulics(b, c);
  for (int c = N; c >= 1; --c) circuitEnthalpies(b, c);
  // The sign tells the kinds apart: -2 stands for zone 2 with its radiator volumes, radiation and
  // slab, while 2 stands for the construction behind exterior surface 2.
  for (int e : derivativeLevelOrder(L)) {
    if (e < 0) {
      const int z = -e;
      for (int v = 1; v <= 5; ++v)
        b.add(fmt("Radiators[%d].radiator.vol[%d].dynBal.medium.T", z, v), false, circuitVolumeTW(L, z, v), 0.0,
              circuitVolumeStartW(L, z, v));
      zoneRadiation(b, z);
      // Zone 1 rests on construction 0 instead of a slab between floors.
      construction(b, z == 1 ? 0 : L.constructionNumberOfSlab(z));
    } else {
      construction(b, L.constructionOfExteriorSurface(e));
    }
  }
  b.add("expansionVessel.port_a.h_outflow", false, expansionVesselHW(L), 0.0, expansionVesselHStartW(L));
  b.add("pipe_b.res.port_b.h_outflow", false, pipeBResHW(L), 83680.0);
  // These states lie behind the per-floor ones, so the index grows by 42 per floor: with N = 3 the
  // three rows read F[134], F[135] and F[129].
  b.add("der(pipe_a.port_a.h_outflow)", true, 42 * N + 8, 0.0);
  b.add("der(pipe_b.port_a.h_outflow)", true, 42 * N + 9, 0.0);
  b.add("der(boiler.heaCapDry.T)", true, 42 * N + 3, 0.0);
  // Must be taken before the auxiliary rows follow; slots below this count belong to the
  // derivative level.
  derivativeCount_ = (int)rows_.size();

  b.group = RememberedGroup::Auxiliary;
  const NlSystemTable& T = nlSystems(L);
  for (int j = 1; j <= N; ++j) {
    b.add(fmt("building.zone_habitable_%d.airvolume.air.dynBal.medium.dT", j), false, zoneDTW(L, j), 20.0);
    b.add(fmt("building.zone_habitable_%d.pAirMean", j), false, zonePAirMeanW(L, j), 0.0, zonePressureStartW(L, j));
  }
  // One row per exterior surface, 17 for N = 3, each tagged with its own moisture system.
  for (int i = 1; i <= 5 * N + 2; ++i)
    b.add(fmt("building.surfacesToAmbience.toConstructionPorts[%d].moisturePort.x", i), false, surfaceMoistureW(L, i),
          0.005, -1, T.system(T.find(NlKind::SurfaceMoisture, i)).tagNumber);
  for (int j = 1; j <= N; ++j) {
    // Moisture sits two entries after the port's temperature. Unlike the radiation rows, the ports
    // run upwards here, and each has a system of its own.
    for (int p = 1; p <= L.zoneInnerSurfaces(j); ++p)
      b.add(fmt("building.zone_habitable_%d.toConstructionPorts[%d].moisturePort.x", j, p), false,
            zonePortTW(L, j, p) + 2, 0.005, -1, T.system(T.find(NlKind::ZonePortMoisture, j, p)).tagNumber);
    b.add(fmt("building.zone_habitable_%d.thermalComfort.Tcl", j), false, zoneTclW(L, j), 288.15, -1,
          T.system(T.find(NlKind::Comfort, j)).tagNumber);
  }
}

// Linear search for the exact variable name; returns its slot, or -1 when no row carries it.
int RememberedTable::find(const std::string& variable) const {
  for (const RememberedRow& r : rows_)
    if (r.variable == variable) return r.slot;
  return -1;
}

// Tables are built on first use under callOnce and kept in static storage, so the returned
// reference stays valid between calls. Floor counts 1 to 10 each have their own entry, keyed by N
// alone.
const RememberedTable& rememberedValues(const Layout& layout) {
  static Once once[11];
  static std::unique_ptr<const RememberedTable> tables[11];
  const int N = layout.N >= 1 && layout.N <= 10 ? layout.N : 0;
  callOnce(once[N], [&] { tables[N].reset(new RememberedTable(layout)); });
  return *tables[N];
}

// ---- homotopy slots ----------------------------------------------------------------------

namespace {

// The order must match kQuantity in hqW, which is indexed by these values.
enum class HQ {
  MFlow,
  PortBP,
  ValveRes1Dp,
  ValveRes3Dp,
  SplitRes1PortBP,
  SplitRes3Dp,
  SplitARes1PortBP,
  SplitARes1Dp,
  SplitARes2Dp,
  SplitBRes1Dp,
  SplitBRes2Dp,
  SplitBRes3Dp
};

const char* hqName(HQ q) {
  switch (q) {
    case HQ::MFlow: return "radiator.port_a.m_flow";
    case HQ::PortBP: return "radiator.port_b.p";
    case HQ::ValveRes1Dp: return "valve.res1.dp";
    case HQ::ValveRes3Dp: return "valve.res3.dp";
    case HQ::SplitRes1PortBP: return "split.res1.port_b.p";
    case HQ::SplitRes3Dp: return "split.res3.dp";
    case HQ::SplitARes1PortBP: return "split_a.res1.port_b.p";
    case HQ::SplitARes1Dp: return "split_a.res1.dp";
    case HQ::SplitARes2Dp: return "split_a.res2.dp";
    case HQ::SplitBRes1Dp: return "split_b.res1.dp";
    case HQ::SplitBRes2Dp: return "split_b.res2.dp";
    case HQ::SplitBRes3Dp: return "split_b.res3.dp";
  }
  return "";
}

// W of a homotopy quantity: where the circuit's hydraulic network keeps it;
// circuit 1's own split_a.res1.dp, which the last splitter system solves,
// at offset 144 of its block.
int hqW(const Layout& L, int c, HQ q) {
  using Hq = Layout::Hydraulic;
  constexpr Hq kQuantity[] = {Hq::RadiatorPortAMFlow, Hq::RadiatorPortBP, Hq::ValveRes1Dp,      Hq::ValveRes3Dp,
                              Hq::SplitRes1PortBP,    Hq::SplitRes3Dp,    Hq::SplitARes1PortBP, Hq::SplitARes1Dp,
                              Hq::SplitARes2Dp,       Hq::SplitBRes1Dp,   Hq::SplitBRes2Dp,     Hq::SplitBRes3Dp};
  if (q == HQ::SplitARes1Dp && c == 1) return L.circuitTvEntryW(1, 144);
  return L.hydraulicW(c, kQuantity[(int)q]);
}

}  // namespace

// The position in this list is also the position in the homotopy save area, so the order matters
// as much as the content. Like the remembered-value table, the list is built once per floor count
// and then shared.
const std::vector<HomotopySlot>& homotopySlots(const Layout& layout) {
  static Once once[11];
  static std::unique_ptr<std::vector<HomotopySlot>> lists[11];
  const int N0 = layout.N >= 1 && layout.N <= 10 ? layout.N : 0;
  callOnce(once[N0], [&] {
    const Layout& L = layout;
    const int N = L.N;
    const NlSystemTable& T = nlSystems(L);
    auto* v = new std::vector<HomotopySlot>();
    auto add = [&](int w, int system, std::string name) { v->push_back(HomotopySlot{w, system, std::move(name)}); };
    // Five start quantities per radiator, all relative to offset 369 of the circuit's constants;
    // their order differs from their order in W.
    for (int k = 1; k <= N; ++k) {
      const int r = L.circuitConstW(k) + 369;
      const std::string R = fmt("Radiators[%d].radiator.", k);
      const int sys = T.find(NlKind::RadiatorStart, k);
      add(r + 8, sys, R + "TWat_nominal[5]");
      add(r + 2, sys, R + "QEle_flow_nominal[4]");
      add(r + 1, sys, R + "QEle_flow_nominal[3]");
      add(r, sys, R + "QEle_flow_nominal[2]");
      add(r + 19, sys, R + "UAEle");
    }
    auto q = [&](int c, HQ which, int sys) { add(hqW(L, c, which), sys, fmt("Radiators[%d].", c) + hqName(which)); };
    for (int c = N; c >= 1; --c) {
      q(c, HQ::SplitBRes2Dp, T.find(NlKind::SplitterStart, c, 0));
      // The split_a.res1.dp of circuit c + 1 is added while circuit c is handled. Circuits N down
      // to 2 are covered this way, and circuit 1 gets its entry after the zones.
      if (c < N) q(c + 1, HQ::SplitARes1Dp, T.find(NlKind::SplitterStart, c + 1, 1));
      const int sys = T.find(NlKind::CircuitPressureStart, c);
      static const HQ single[8] = {HQ::SplitBRes3Dp,     HQ::SplitRes1PortBP, HQ::SplitRes3Dp, HQ::ValveRes1Dp,
                                   HQ::SplitARes1PortBP, HQ::SplitBRes1Dp,    HQ::PortBP,      HQ::MFlow};
      static const HQ topCircuit[8] = {HQ::SplitARes2Dp, HQ::PortBP, HQ::SplitBRes3Dp,     HQ::SplitRes1PortBP,
                                       HQ::SplitRes3Dp,  HQ::MFlow,  HQ::SplitARes1PortBP, HQ::SplitBRes1Dp};
      static const HQ middle[8] = {HQ::SplitBRes1Dp, HQ::PortBP,           HQ::SplitBRes3Dp, HQ::SplitRes1PortBP,
                                   HQ::SplitRes3Dp,  HQ::SplitARes1PortBP, HQ::SplitARes2Dp, HQ::MFlow};
      static const HQ second[8] = {HQ::ValveRes3Dp, HQ::PortBP,          HQ::SplitARes1PortBP, HQ::SplitARes2Dp,
                                   HQ::MFlow,       HQ::SplitRes1PortBP, HQ::SplitBRes3Dp,     HQ::SplitBRes1Dp};
      static const HQ firstCircuit[8] = {HQ::SplitBRes3Dp, HQ::SplitBRes1Dp, HQ::SplitARes1PortBP, HQ::ValveRes1Dp,
                                         HQ::PortBP,       HQ::MFlow,        HQ::SplitRes1PortBP,  HQ::SplitRes3Dp};
      // The tests depend on their order: N = 1 comes first, and c == N catches circuit 2 of a
      // two-floor build before the c == 2 case. For N = 3 the circuits use topCircuit, second and
      // firstCircuit; middle is first needed at N = 4, for circuit 3.
      const HQ* order = N == 1 ? single : c == N ? topCircuit : c >= 3 ? middle : c == 2 ? second : firstCircuit;
      for (int i = 0; i < 8; ++i) q(c, order[i], sys);
    }
    for (int k = 1; k <= N; ++k) {
      const int sys = T.find(NlKind::ZoneStart, k);
      const int t = L.zoneTrail(k);
      const std::string Z = fmt("building.zone_habitable_%d", k);
      auto TW = [&](int i) {
        const int w = k == 1 ? (i <= 7 ? t + 4 * (i - 1) : t + 30) : (i <= 6 ? t + 4 * (i - 1) : t + 26);
        add(w, sys, Z + fmt(".toConstructionPorts[%d].heatPort.T", i));
      };
      auto JW = [&](int i) { add(t + (k == 1 ? 35 : 31) + i, sys, Z + fmt(".radiationDistribution.J[%d]", i)); };
      for (int i = L.zoneInnerSurfaces(k); i >= 4; --i) {
        TW(i);
        JW(i);
      }
      JW(3);
      TW(3);
      // These floors list surface 2 before surface 1. The choice is made by floor number here,
      // whereas zoneRadiation asks the layout.
      if (k == 4 || k == 5 || k == 7 || k == 9) {
        TW(2);
        JW(2);
        JW(1);
        TW(1);
      } else {
        TW(1);
        JW(1);
        JW(2);
        TW(2);
      }
    }
    q(1, HQ::SplitARes1Dp, T.find(NlKind::LastSplitterStart, 1, 1));
    const std::vector<int> visit = exteriorVisitOrder(L);
    for (size_t m = 0; m < visit.size(); ++m)
      add(L.exteriorSurfaceUnitW(visit[m]), T.find(NlKind::SurfaceStart, visit[m]),
          fmt("building.toAmbienceSurfacesPorts[%d].heatPortLw.T", visit[m]));
    // Ownership passes to the static entry only once the list is complete.
    lists[N0].reset(v);
  });
  return *lists[N0];
}

// Maps a copy slot to its index in U. Slots 0 and 1 are the first and last inputs; the rest run
// through the floors for each of five positions j. With N = 3, slot 3 gives j = 1, f = 2 and input
// 6, and slot 16 gives j = 5, f = 3 and input 15. Slots from 5N+2 on return -1, which
// monitoredCheck never requests.
int monitoredInputOfSlot(const Layout& L, int slot) {
  const int N = L.N;
  if (slot == 0) return 0;
  if (slot == 1) return 5 * N + 1;
  if (slot >= 5 * N + 2) return -1;
  const int j = (slot - 2) / N + 1;
  const int p = (slot - 2) % N;
  // floors ordered as texts: 1, 10, 2, 3, ... for ten floors
  int f;
  // For ten floors p = 1 stands for floor 10 and p = 2 to 9 for the floor of the same number, so
  // slot 3 maps to input 46.
  if (N == 10)
    f = p == 0 ? 1 : p == 1 ? 10 : p;
  else
    f = p + 1;
  return 5 * (f - 1) + j;
}

}  // namespace korvel
