// Sizes, bases and strides of the building model for a floor count N.
//
// Every index rule of the model lives here as a named function of N; the
// one-floor and ten-floor exceptions are named branches.  All indices are
// 0-based element indices of the model's value arrays:
//   X, F, nominal  states, state derivatives, state nominal values
//   DP             Real parameters
//   U, Y           inputs, outputs
//   W              auxiliaries: the constant range W[0 .. nc-1], the monitored
//                  range W[nc .. H-1] and the trailing range W[H .. nw-1]
//   cuser          String parameters
//
// Units appear in every array in one model order: global settings and
// ambience, zones 1..N, constructions (bottom slab, door, walls and window of
// floor 1, then per further floor its slab, walls and window, roof), the end
// of the constructions (layer-thickness tables, construction types, zone
// surface data, exterior-surface units), radiator circuits 1..N, plant and
// weather, the exterior-surface radiation units and the tail.
//
// One floor: the slab construction type keeps its five materials as twenty
// Real parameters and five String parameters, so from the radiator circuits
// on DP lies 20 entries further and W 20 entries lower than the linear rules;
// those rules are therefore written from the ends np, nc and nw.
//
// Ten floors: circuit N-1's time-varying block lacks one zero (its offset
// 160) and circuit N's block has one zero more (at its offset 139); the top
// circuit of the other builds keeps the plain last-circuit composition.
//
// Positions the model leaves open, one rule for every N:
//   - a circuit's constant block and the plant's constant range are given by
//     value counts and pinned entries (model data, iteration variables,
//     start copies, table settings, telling entries); the free entries take
//     what remains of the counts, value by value in the order of the count
//     list, on the free offsets in ascending order (start/circuit_plant.cpp);
//   - pinned start copies (a circuit's volume temperatures and pressure
//     starts; the plant's copies of the boiler, pipe and pump start
//     pressures, temperatures and mass fractions) start at the values of
//     their parameters; the points of the pump's second and third curves
//     start at 0; the plant's reported constants that no count names are
//     0.7 (9 entries), 3 (8), 4 (8) and 10 (8);
//   - in the plant's time-varying range the port temperatures by flow
//     direction start at 293.15, the port temperatures of the volume
//     enthalpies and the medium temperatures at 300, the pressures at
//     300000 and the temperature sums of the pipe walls and the boiler at
//     288.15.
#pragma once

namespace korvel {

enum class ConstructionKind { Bottom, Door, Wall, Window, Slab, Roof };

// First index of a construction record in every array; text is the String
// parameter that follows it (-1 for the roof).
struct ConstructionBase {
  int x;
  int dp;
  int lead;
  int trail;
  int text;
};

// Entries of a construction record in every array.
struct ConstructionSize {
  int states;
  int dp;
  int lead;
  int trail;
  int texts;
};

// Composition of a radiator circuit's time-varying block.
enum class CircuitTvKind {
  Single,  // the only circuit of the one-floor building (186)
  First,   // circuit 1 (188)
  Middle,  // circuits 2 .. N-1 (186)
  Last     // circuit N (184)
};

struct Layout {
  int N;

  constexpr explicit Layout(int floors) : N(floors) {}

  constexpr bool oneFloor() const { return N == 1; }
  // Ten floors only: one zero moves from circuit N-1's block into circuit N's.
  constexpr bool shiftedTopCircuits() const { return N == 10; }

  // ---- sizes reported by the model -----------------------------------------
  constexpr int nx() const { return 42 * N + 12; }
  constexpr int nx2() const { return oneFloor() ? 28 : 26 * N + 3; }
  constexpr int nu() const { return 9 * N + 2; }
  constexpr int ny() const { return 2; }
  constexpr int nw() const { return oneFloor() ? 5203 : 3624 * N + 1599; }
  constexpr int np() const { return oneFloor() ? 497 : 281 * N + 196; }
  constexpr int nsp() const { return oneFloor() ? 15 : 7 * N + 3; }
  constexpr int nrel2() const { return 5 * N + 10; }
  constexpr int nrel() const { return 12 * N + 14; }
  constexpr int nconstaux() const { return oneFloor() ? 4226 : 2904 * N + 1342; }
  constexpr int nc() const { return nconstaux(); }
  constexpr int nCrossings() const { return 2 * nrel(); }
  // Alias names and alias elements of the describe entry: known for ten
  // floors; the other floor counts report none.
  constexpr int nAliasNames() const { return N == 10 ? 29488 : 0; }
  constexpr int nAliasElements() const { return nAliasNames(); }

  // ---- instance areas -------------------------------------------------------
  constexpr int QNLmax() const { return 31 * N + 7; }
  constexpr int nStringVars() const { return oneFloor() ? 114 : 76 * N + 43; }
  constexpr int nMonitored() const { return 5 * N + 4; }
  constexpr int nPre() const { return oneFloor() ? 117 : 99 * N + 19; }
  constexpr int nStartGuess() const { return 51 * N + 10031; }
  constexpr int nScratchReal() const { return 4235 * N + 889; }
  constexpr int nScratchInt() const { return 789 * N + 172; }
  constexpr int nHomotopySave() const { return 34 * N + 4; }

  // ---- building -------------------------------------------------------------
  constexpr int nZones() const { return N; }
  constexpr int nCircuits() const { return N; }
  constexpr int nExteriorSurfaces() const { return 5 * N + 2; }
  constexpr int nConstructions() const { return 6 * N + 2; }
  constexpr int nLayers() const { return 25 * N + 5; }
  constexpr int nLayerStates() const { return 26 * N + 5; }

  // ---- W ranges ---------------------------------------------------------------
  constexpr int monitoredBegin() const { return nc(); }
  constexpr int trailingBegin() const { return nc() + nMonitored(); }  // H
  constexpr int H() const { return trailingBegin(); }
  constexpr int weatherEventTimeW(int table) const { return nc() + table; }  // table 0, 1
  // Latitude-test flag of exterior surface k = 1 .. 5N+2.
  constexpr int latitudeFlagW(int k) const { return nc() + 1 + k; }

  // ---- global settings and ambience -----------------------------------------
  constexpr int globalDp() const { return 0; }
  constexpr int globalDpCount() const { return 12; }
  constexpr int globalText() const { return 0; }
  constexpr int globalLead() const { return 0; }
  constexpr int globalLeadCount() const { return 75 * N + 57; }
  constexpr int globalTrail() const { return H(); }
  constexpr int globalTrailCount() const { return 25 * N + 9; }
  // Per-floor block of 43 entries (f = 1 .. N), the two groups after the
  // last floor and the two per-floor series of the leading range.
  constexpr int globalFloorBlockW(int f) const { return 23 + 43 * (f - 1); }
  constexpr int globalAfterFloorsW() const { return 23 + 43 * N; }
  constexpr int globalSeries1W(int f) const { return 43 * N + 43 + 13 * (f - 1); }
  constexpr int globalSeries2W(int f) const { return 56 * N + 48 + 14 * (f - 1); }
  constexpr int globalSingleOneW() const { return 75 * N + 42; }
  // Trailing 0.005 of exterior surface k = 1 .. 5N+2.
  constexpr int globalSurfaceMoistureW(int k) const { return H() + 15 * N + 5 + 2 * (k - 1); }

  // ---- zones k = 1 .. N -------------------------------------------------------
  constexpr int zoneDpCount() const { return 28; }
  constexpr int zoneStateCount() const { return 4; }
  constexpr int zoneDp(int k) const { return 12 + 28 * (k - 1); }
  constexpr int zoneX(int k) const { return 4 * (k - 1); }
  constexpr int zoneText(int k) const { return k; }
  constexpr int zoneInnerSurfaces(int k) const { return k == 1 ? 8 : 7; }
  constexpr int zoneLead(int k) const { return k == 1 ? 75 * N + 57 : 75 * N + 667 + 535 * (k - 2); }
  // Template length of the zone's leading block (zone 1: 610, others 535).
  constexpr int zoneLeadTemplate(int k) const { return k == 1 ? 610 : 535; }
  // The top zone lacks one auxiliary: the template offset dropped there, the
  // entry just ahead of the area-fraction matrix (the matrix and all later
  // entries stand one lower).
  constexpr int zoneTopDroppedOffset(int k) const { return k == 1 ? 128 : 106; }
  constexpr int zoneLeadCount(int k) const { return zoneLeadTemplate(k) - (k == N ? 1 : 0); }
  constexpr int zoneTrail(int k) const {
    return k == 1 ? H() + 25 * N + 9 : H() + 25 * N + 158 + 136 * (k - 2);
  }
  constexpr int zoneTrailCount(int k) const { return k == 1 ? 149 : 136; }

  // ---- constructions c = 0 .. 6N+1 --------------------------------------------
  // Per floor above the first: 26 states, 142 Real parameters, 1040 leading
  // and 80 trailing auxiliaries, 6 String parameters.
  static constexpr ConstructionSize floorStride() { return {26, 142, 1040, 80, 6}; }

  constexpr int constructionNumberOfWall(int f, int j) const { return f == 1 ? 1 + j : 6 * f - 5 + j; }
  constexpr int constructionNumberOfWindow(int f) const { return 6 * f; }
  constexpr int constructionNumberOfSlab(int f) const { return 6 * f - 5; }
  constexpr int constructionNumberOfRoof() const { return 6 * N + 1; }

  constexpr ConstructionKind constructionKind(int c) const {
    if (c == 0) return ConstructionKind::Bottom;
    if (c == 1) return ConstructionKind::Door;
    if (c == 6 * N + 1) return ConstructionKind::Roof;
    if (c <= 6) return c == 6 ? ConstructionKind::Window : ConstructionKind::Wall;
    const int r = c % 6;
    if (r == 0) return ConstructionKind::Window;
    if (r == 1) return ConstructionKind::Slab;
    return ConstructionKind::Wall;
  }
  // Floor of a construction (bottom and door: 1; roof: N).
  constexpr int constructionFloor(int c) const {
    if (c <= 6) return 1;
    if (c == 6 * N + 1) return N;
    return (c + 5) / 6;
  }
  // Wall number j = 1 .. 4 of a wall, else 0.
  constexpr int constructionWallNumber(int c) const {
    if (constructionKind(c) != ConstructionKind::Wall) return 0;
    return c <= 5 ? c - 1 : c - (6 * constructionFloor(c) - 5);
  }

  constexpr ConstructionBase bottomBase() const {
    return {4 * N, 28 * N + 12, 610 * N + 131, H() + 161 * N + 22, N + 1};
  }
  constexpr ConstructionBase doorBase() const {
    return {4 * N + 5, 28 * N + 37, 610 * N + 322, H() + 161 * N + 37, N + 2};
  }
  constexpr ConstructionBase wallBase(int f, int j) const {
    return {4 * N + 6 + 26 * (f - 1) + 5 * (j - 1), 28 * N + 61 + 142 * (f - 1) + 25 * (j - 1),
            610 * N + 401 + 1040 * (f - 1) + 189 * (j - 1), H() + 161 * N + 41 + 80 * (f - 1) + 15 * (j - 1),
            N + 2 + j + 6 * (f - 1)};
  }
  constexpr ConstructionBase windowBase(int f) const {
    return {4 * N + 26 * f, 28 * N + 160 + 142 * (f - 1), 610 * N + 1158 + 1040 * (f - 1),
            H() + 161 * N + 101 + 80 * (f - 1), N + 1 + 6 * f};
  }
  // Intermediate slab below floor f = 2 .. N.
  constexpr ConstructionBase slabBase(int f) const {
    return {4 * N + 1 + 26 * (f - 1), 28 * N + 36 + 142 * (f - 1), 610 * N + 208 + 1040 * (f - 1),
            H() + 161 * N + 25 + 80 * (f - 1), N + 6 * f - 4};
  }
  constexpr ConstructionBase roofBase() const {
    return {30 * N + 1, 170 * N + 36, 1650 * N + 208, H() + 241 * N + 25, -1};
  }
  constexpr ConstructionBase constructionBase(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return bottomBase();
      case ConstructionKind::Door: return doorBase();
      case ConstructionKind::Wall: return wallBase(constructionFloor(c), constructionWallNumber(c));
      case ConstructionKind::Window: return windowBase(constructionFloor(c));
      case ConstructionKind::Slab: return slabBase(constructionFloor(c));
      case ConstructionKind::Roof: return roofBase();
    }
    return bottomBase();
  }
  static constexpr ConstructionSize constructionSize(ConstructionKind kind, int wallNumber = 0) {
    switch (kind) {
      case ConstructionKind::Bottom: return {5, 25, 191, 15, 1};
      case ConstructionKind::Door: return {1, 24, 79, 4, 1};
      case ConstructionKind::Wall: return wallNumber == 4 ? ConstructionSize{5, 24, 190, 15, 1}
                                                          : ConstructionSize{5, 25, 189, 15, 1};
      case ConstructionKind::Window: return {1, 18, 90, 4, 1};
      case ConstructionKind::Slab: return {5, 25, 193, 16, 1};
      case ConstructionKind::Roof: return {4, 24, 162, 13, 0};
    }
    return {0, 0, 0, 0, 0};
  }
  constexpr ConstructionSize constructionSizeOf(int c) const {
    return constructionSize(constructionKind(c), constructionWallNumber(c));
  }
  // Exterior surface index (1 .. 5N+2) of an exterior construction, else 0.
  constexpr int exteriorSurfaceOf(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Door: return 1;
      case ConstructionKind::Wall: return 5 * constructionFloor(c) - 4 + constructionWallNumber(c);
      case ConstructionKind::Window: return 5 * constructionFloor(c) + 1;
      case ConstructionKind::Roof: return 5 * N + 2;
      default: return 0;
    }
  }
  // Construction number of exterior surface i = 1 .. 5N+2.
  constexpr int constructionOfExteriorSurface(int i) const {
    if (i == 1) return 1;
    if (i == 5 * N + 2) return 6 * N + 1;
    const int f = (i + 3) / 5;  // walls 5f-3 .. 5f, window 5f+1
    const int r = i - (5 * f - 4);
    return r <= 4 ? constructionNumberOfWall(f, r) : constructionNumberOfWindow(f);
  }
  // The whole construction part.
  constexpr int constructionsX() const { return 4 * N; }
  constexpr int constructionsDp() const { return 28 * N + 12; }
  constexpr int constructionsLead() const { return 610 * N + 131; }
  constexpr int constructionsTrail() const { return H() + 161 * N + 22; }
  constexpr int constructionsText() const { return N + 1; }

  // ---- end of the constructions -------------------------------------------------
  // Layer thicknesses of the construction types (walls, bottom, slabs: 5
  // each; roof 4; door 1); with one floor the twenty slab materials follow
  // the slab thicknesses.
  constexpr int thicknessDp() const { return 170 * N + 60; }
  constexpr int slabMaterialDp() const { return 170 * N + 75; }  // one floor only
  constexpr int slabMaterialDpCount() const { return oneFloor() ? 20 : 0; }
  constexpr int slabMaterialText() const { return 9; }  // one floor only: 9 .. 13
  constexpr int slabMaterialTextCount() const { return oneFloor() ? 5 : 0; }
  // Construction-type records of the constant range (one floor: the slab
  // record holds only its layer count and total thickness).
  constexpr int typeRecordsW() const { return 1650 * N + 370; }
  constexpr int typeRecordsCount() const { return oneFloor() ? 70 : 90; }
  // The zones' surface data: two zeros, 24 entries per zone, six entries.
  constexpr int zoneSurfaceDataW() const { return typeRecordsW() + typeRecordsCount(); }
  constexpr int zoneSurfaceDataCount() const { return 24 * N + 8; }
  constexpr int zoneSurfaceDataZoneW(int k) const { return zoneSurfaceDataW() + 2 + 24 * (k - 1); }
  // One zero per exterior surface, accessed by no block.
  constexpr int surfaceZerosW() const { return zoneSurfaceDataW() + zoneSurfaceDataCount(); }
  // Time-varying unit (8 entries) and triple of exterior surface i = 1 .. 5N+2.
  constexpr int exteriorSurfaceUnitW(int i) const { return nc() + 246 * N + 42 + 8 * (i - 1); }
  constexpr int exteriorSurfaceTripleW(int i) const {
    return nc() + 246 * N + 42 + 8 * nExteriorSurfaces() + 3 * (i - 1);
  }

  // ---- radiator circuits k = 1 .. N ---------------------------------------------
  constexpr int circuitHeatOutputDp(int k) const { return np() - 111 * N - 116 + (k - 1); }
  constexpr int circuitDp(int k) const { return np() - 110 * N - 116 + 105 * (k - 1); }
  constexpr int circuitDpCount() const { return 105; }
  constexpr int circuitStateCount(int k) const { return 10 + (k >= 2 ? 1 : 0) + (k <= N - 1 ? 1 : 0); }
  constexpr int circuitX(int k) const { return k == 1 ? 30 * N + 5 : 30 * N + 12 * k - 8; }
  constexpr int circuitCountW() const { return nc() - 1225 * N - 872; }
  constexpr int circuitDtNominalW(int k) const { return nc() - 1225 * N - 871 + (k - 1); }
  constexpr int circuitSupplyW(int k) const { return nc() - 1224 * N - 871 + (k - 1); }
  constexpr int circuitReturnW(int k) const { return nc() - 1223 * N - 871 + (k - 1); }
  constexpr int systemMassFlowW() const { return nc() - 1222 * N - 871; }
  // Constant block of 1153 entries (c_k of the parameter units).
  constexpr int circuitConstW(int k) const { return nc() - 1222 * N - 870 + 1153 * (k - 1); }
  constexpr int circuitConstCount() const { return 1153; }
  constexpr int circuitTvBegin() const { return nc() + 301 * N + 64; }  // V
  constexpr CircuitTvKind circuitTvKind(int k) const {
    return oneFloor() ? CircuitTvKind::Single
                      : k == 1 ? CircuitTvKind::First : k == N ? CircuitTvKind::Last : CircuitTvKind::Middle;
  }
  constexpr int circuitTvW(int k) const {
    return k == 1 ? circuitTvBegin()
                  : k < N ? circuitTvBegin() + 188 + 186 * (k - 2)
                          : circuitTvBegin() + 186 * N - 184 - (shiftedTopCircuits() ? 1 : 0);
  }
  constexpr int circuitTvCount(int k) const {
    switch (circuitTvKind(k)) {
      case CircuitTvKind::Single: return 186;
      case CircuitTvKind::First: return 188;
      case CircuitTvKind::Middle: return shiftedTopCircuits() && k == N - 1 ? 185 : 186;
      case CircuitTvKind::Last: return shiftedTopCircuits() ? 185 : 184;
    }
    return 0;
  }

  // ---- scratch entries of the parameter section -----------------------------------
  constexpr int zoneScratch(int k) const { return k - 1; }
  constexpr int constructionsScratch() const { return N; }
  constexpr int circuitPreambleScratch() const { return 61 * N + 16; }
  constexpr int circuitScratch(int k) const { return 61 * N + 17 + 66 * (k - 1); }  // 66 each
  constexpr int plantScratch() const { return 127 * N + 17; }

  // Scratch of the derivative-level envelope units, after the slab sines:
  // R = 1/ATotal of each zone, the shared 1/zRefvWind of the exterior
  // surfaces, their height ratios and T^3 of the last Jacobian, and the
  // two air-path flags of each zone.
  constexpr int envelopeDynamicsScratch() const { return slabSineScratch(N) + 1; }
  constexpr int envelopeDynamicsScratchCount() const { return N + 1 + 2 * (5 * N + 2) + 2 * N; }
  constexpr int zoneSurfaceScratch(int k) const { return envelopeDynamicsScratch() + k - 1; }
  constexpr int exteriorInverseScratch() const { return envelopeDynamicsScratch() + N; }
  constexpr int exteriorRatioScratch(int e) const { return exteriorInverseScratch() + e; }
  constexpr int exteriorCubeScratch(int e) const { return exteriorInverseScratch() + 5 * N + 2 + e; }
  constexpr int zoneAirSelectorScratch(int k) const {
    return exteriorInverseScratch() + 2 * (5 * N + 2) + 1 + 2 * (k - 1);
  }
  // Zones whose surface system takes surface 1 before surface 2 among its
  // last four unknowns.
  constexpr bool zoneSurfaceOneFirst(int k) const { return k == 4 || k == 5 || k == 7 || k == 9; }

  // ---- plant and weather ---------------------------------------------------------
  constexpr int plantX() const { return 42 * N + 3; }
  constexpr int plantStateCount() const { return 9; }
  constexpr int plantDp() const { return np() - 5 * N - 116; }
  constexpr int plantDpCount() const { return 103; }
  constexpr int attributionText() const { return nsp() - 1; }
  constexpr int plantConstW() const { return nc() - 69 * N - 870; }
  constexpr int plantConstCount() const { return 837; }
  constexpr int plantTvW() const { return nc() + 487 * N + 64; }
  constexpr int plantTvCount() const { return 110; }
  // The pump's nominal pressure rise (840 + 4800N Pa).
  constexpr double pumpNominalPressureRise() const { return 840.0 + 4800.0 * N; }

  // ---- start-guess area ----------------------------------------------------------
  // Sixteen enthalpy guesses of circuit k = 1 .. N from this position on.
  constexpr int circuitEnthalpyGuess(int k) const { return 4 * N + 1 + 18 * (k - 1); }
  // The plant's eight enthalpy guesses, j = 0 .. 7.
  constexpr int plantEnthalpyGuess(int j) const {
    constexpr int offset[8] = {2, 4, 5, 7, 8, 12, 13, 14};
    return 22 * N + offset[j];
  }
  constexpr int nEnthalpyGuesses() const { return 16 * N + 8; }
  // Boolean start value of the hcf > hcn relation of zone k.
  constexpr int comfortStartGuess(int k) const { return 50 * N + 31 + (k - 1); }

  // ---- thermal comfort ------------------------------------------------------------
  // hcf of zone k; hcn is the next entry.
  constexpr int comfortHcfW(int k) const { return zoneTrail(k) + (k == 1 ? 111 : 99); }
  // Comfort bases of zone k: b (TAir; the unit's auxiliaries follow it), t
  // (the mean radiant temperature) and m (the zone-air lines).
  constexpr int comfortBaseW(int k) const { return zoneTrail(k) + (k == 1 ? 99 : 87); }
  constexpr int comfortRadiantW(int k) const { return zoneTrail(k) + (k == 1 ? 34 : 30); }
  constexpr int comfortAirLinesW(int k) const { return zoneTrail(k) + (k == 1 ? 131 : 118); }

  // ---- surface humidity at accepted points ---------------------------------------------
  // The zone systems in one sequence: zone 1 ports 1 .. 8, its comfort system,
  // then per further zone ports 1 .. 7 and its comfort system.
  constexpr int zoneSequenceCount() const { return 8 * N + 1; }
  constexpr int zonePortPosition(int k, int p) const { return k == 1 ? p - 1 : 8 * k + p - 8; }
  constexpr int comfortPosition(int k) const { return 8 * k; }
  constexpr int zoneSequenceTag(int n) const { return 14 * N + 5 + n; }
  constexpr int zoneSequenceSystem(int n) const { return 23 * N + 7 + n; }
  // The zone systems own the last remembered values.
  constexpr int zoneSequenceRemembered(int n) const { return nPre() - zoneSequenceCount() + n; }
  // Exterior surface k: the moisture content x and its transfer coefficient
  // (the entry after the convection coefficient).
  constexpr int exteriorMoistureBetaW(int k) const { return exteriorAlphaW(k) + 1; }
  constexpr int exteriorMoistureRemembered(int k) const {
    return nPre() - zoneSequenceCount() - nExteriorSurfaces() + (k - 1);
  }
  // Air-side moisture-flow parameter of the construction's outer face.
  constexpr int exteriorMoistureDp(int k) const {
    const int c = constructionOfExteriorSurface(k);
    const ConstructionKind kind = constructionKind(c);
    return constructionBase(c).dp + (kind == ConstructionKind::Door ? 20 : kind == ConstructionKind::Window ? 17 : 18);
  }
  // Port p of zone k: moisture content x (the window's group is two wider),
  // the convection coefficient alpha and beta after it.
  constexpr int zonePortMoistureW(int k, int p) const { return zoneSurfaceFlowW(k, p) + 1; }
  constexpr int zonePortAlphaW(int k, int p) const {
    return zoneTrail(k) + (k == 1 ? 62 : 55) + 4 * (p - 1) - (p >= zoneWindowPort(k) ? 1 : 0);
  }
  constexpr int zonePortBetaW(int k, int p) const { return zonePortAlphaW(k, p) + 1; }
  constexpr int zoneAirMoistureW(int k) const { return zoneAirTemperatureW(k) + 1; }
  // Air-side moisture-flow parameter of the construction's inner face; the
  // two sides of a slab read adjacent entries, the zone above the lower.
  constexpr int zonePortMoistureDp(int k, int p) const {
    const int c = zoneSurfaceConstruction(k, p);
    const ConstructionKind kind = constructionKind(c);
    const int offset = kind == ConstructionKind::Door                               ? 19
                       : kind == ConstructionKind::Window                           ? 16
                       : kind == ConstructionKind::Slab && p == zoneSurfaceCount(k) ? 18
                                                                                    : 17;
    return constructionBase(c).dp + offset;
  }

  // ---- negated copies -----------------------------------------------------------
  // The first copy of a wall or window of exterior surface i in the
  // trailing range, and the Real parameter it copies (the second copy is the
  // parameter before it, stored in the construction's trailing record).
  constexpr int surfaceSignCopyW(int i) const { return H() + 3 * i - 4; }
  static constexpr int signCopyDpOffset(ConstructionKind kind) {
    return kind == ConstructionKind::Wall ? 18 : kind == ConstructionKind::Window ? 17
           : kind == ConstructionKind::Door ? 19 : 17;
  }
  static constexpr int signCopyTrailOffset(ConstructionKind kind) { return kind == ConstructionKind::Window ? 2 : 0; }
  // The auxiliary copy inside the plant's time-varying range.
  constexpr int plantSignCopyW() const { return plantTvW() + 85; }
  constexpr int plantSignSourceW() const { return plantTvW() + 76; }

  // ---- relations r = 1 .. nrel ------------------------------------------------------
  // Weather tables: 0 the data (convertTime), 1 the site (convertTimeInfo);
  // the one-floor build numbers the site's relations first.
  constexpr int relationWeatherRounding(int table) const { return oneFloor() ? 2 - table : 1 + table; }
  constexpr int relationWeatherEvent(int table) const { return 5 * N + 8 + (oneFloor() ? 1 - table : table); }
  constexpr int relationPumpFlow() const { return 3; }
  constexpr int relationPumpSourceFlow() const { return 4; }
  constexpr int relationVesselMass() const { return 5; }
  // Solar time of the surface at position p = 1 .. 5N+2 of the floor() list.
  constexpr int relationSolarTime(int p) const { return 5 + p; }
  constexpr int relationPumpHead() const { return 5 * N + 10; }
  constexpr int relationClothing(int k) const { return 5 * N + 9 + 2 * k; }
  constexpr int relationConvection(int k) const { return 5 * N + 10 + 2 * k; }
  constexpr int relationLatitudeBelow() const { return 7 * N + 11; }
  constexpr int relationLatitudeAbove() const { return 7 * N + 12; }
  constexpr int relationSunMorning(int i) const { return 7 * N + 12 + i; }

  // ---- remaining parameters, inputs, outputs ---------------------------------------
  constexpr int remainingDp() const { return np() - 5 * N - 13; }
  constexpr int remainingDpCount() const { return 5 * N + 13; }
  constexpr int angleDegLDp(int k) const { return np() - 5 * N - 7 + k; }  // surface k = 1 .. 5N+2
  constexpr int roomSetPointDp() const { return np() - 3; }
  constexpr int exchangeFlowFactorDp() const { return np() - 2; }
  constexpr int groundTemperatureDp() const { return np() - 1; }
  constexpr int solarFactorU(int k) const { return k - 1; }  // surface k = 1 .. 5N+2
  constexpr int comfortU(int j) const { return 5 * N + 2 + 4 * (j - 1); }  // zone j: clo, met, work, air speed

  // ---- tail of the constant range -------------------------------------------------
  constexpr int tailConstW() const { return nc() - 69 * N - 33; }
  constexpr int tailFiftyW(int j) const { return nc() - 64 * N - 19 + 14 * (j - 1); }  // j = 1 .. N
  constexpr int tailOnesW() const { return nc() - 50 * N - 27; }
  constexpr int tailOnesCount() const { return 5 * N + 9; }
  // Constant radiation unit (9 entries) of exterior surface k = 1 .. 5N+2.
  constexpr int exteriorRadiationConstW(int k) const { return nc() - 45 * N - 18 + 9 * (k - 1); }

  // ==== parameter section: zone air, constructions, layers, names ============

  // ---- controller limits and exterior-surface pairs -----------------------------
  // yMax of a limited controller; yMin is the entry after it.
  constexpr int roomControllerYMaxDp(int k) const { return circuitDp(k) + 4; }
  constexpr int boilerControllerYMaxDp() const { return plantDp() + 18; }
  // Pair of exterior surface i = 1 .. 5N+2: five per floor, then two.
  constexpr int exteriorPairW(int i) const {
    return i <= 5 * N ? globalFloorBlockW((i - 1) / 5 + 1) + 7 * ((i - 1) % 5)
                      : globalAfterFloorsW() + 7 * (i - 5 * N - 1);
  }

  // ---- zone air unit, zones k = 1 .. N ----------------------------------------------
  constexpr int zoneAirDp(int k) const { return 15 + 28 * (k - 1); }                     // d
  constexpr int zoneAirW(int k) const { return k == 1 ? 75 * N + 58 : 75 * N + 668 + 535 * (k - 2); }  // t
  // s: the first inner-surface pair (16 entries apart).
  constexpr int zoneAirSurfaceW(int k) const {
    return zoneAirW(k) + (k == 1 ? 258 : 215) - (k == N ? 1 : 0);
  }
  // a: the anchor, the scaled volume.
  constexpr int zoneAirAnchorW(int k) const {
    return zoneAirW(k) + (k == 1 ? 494 : 421) - (k == N ? 1 : 0);
  }
  // Entry a + offset; zone 1 has two more entries from a + 46 on.
  constexpr int zoneAirAnchorW(int k, int offset) const {
    return zoneAirAnchorW(k) + offset + (k == 1 && offset >= 46 ? 2 : 0);
  }

  // ---- construction unit, c = 0 .. 6N+1 in visiting order (windows included) ---------
  constexpr int bottomW() const { return 610 * N + 169; }
  // Base b of a construction; for a window its area entry A.
  constexpr int constructionW(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return bottomW();
      case ConstructionKind::Door: return bottomW() + 189;
      case ConstructionKind::Wall:
        return bottomW() + 268 + 1040 * (constructionFloor(c) - 1) + 189 * (constructionWallNumber(c) - 1);
      case ConstructionKind::Window: return bottomW() + 988 + 1040 * (constructionFloor(c) - 1);
      case ConstructionKind::Slab: return bottomW() + 79 + 1040 * (constructionFloor(c) - 1);
      case ConstructionKind::Roof: return bottomW() + 1040 * N + 75;
    }
    return 0;
  }
  static constexpr int constructionLayers(ConstructionKind kind) {
    return kind == ConstructionKind::Door ? 1
           : kind == ConstructionKind::Roof ? 4
           : kind == ConstructionKind::Window ? 0 : 5;
  }
  constexpr int constructionLayersOf(int c) const { return constructionLayers(constructionKind(c)); }
  // The construction that first computes its type's total thickness.
  constexpr bool firstOfType(int c) const { return c == 0 || c == 1 || c == 2 || c == 7 || c == 6 * N + 1; }
  // Layer-thickness parameters of a type (one floor: the slab materials lie
  // between the slab and the roof thicknesses).
  constexpr int typeThicknessDp(ConstructionKind kind) const {
    switch (kind) {
      case ConstructionKind::Wall: return thicknessDp();
      case ConstructionKind::Bottom: return thicknessDp() + 5;
      case ConstructionKind::Slab: return thicknessDp() + 10;
      case ConstructionKind::Roof: return thicknessDp() + 15 + slabMaterialDpCount();
      case ConstructionKind::Door: return thicknessDp() + 19 + slabMaterialDpCount();
      case ConstructionKind::Window: return -1;
    }
    return -1;
  }
  // Total-thickness entry of a type record (one floor: the slab record is
  // two entries long).
  constexpr int typeTotalW(ConstructionKind kind) const {
    const int r = constructionW(6 * N + 1);
    const int shrink = oneFloor() ? 20 : 0;
    switch (kind) {
      case ConstructionKind::Wall: return r + 127;
      case ConstructionKind::Bottom: return r + 149;
      case ConstructionKind::Slab: return r + 171;
      case ConstructionKind::Roof: return r + 193 - shrink;
      case ConstructionKind::Door: return r + 211 - shrink;
      case ConstructionKind::Window: return -1;
    }
    return -1;
  }
  // First layer start temperature e (a window: its first parameter w).
  constexpr int constructionTemperatureDp(int c) const {
    const ConstructionKind kind = constructionKind(c);
    return constructionBase(c).dp + (kind == ConstructionKind::Door ? 21 : kind == ConstructionKind::Window ? 0 : 19);
  }
  // First scratch entry: 12 per five-layer construction, 5 for the door, 11
  // for the roof, none for a window.
  constexpr int constructionScratch(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return N;
      case ConstructionKind::Door: return N + 12;
      case ConstructionKind::Wall:
        return N + 17 + 60 * (constructionFloor(c) - 1) + 12 * (constructionWallNumber(c) - 1);
      case ConstructionKind::Slab: return N + 5 + 60 * (constructionFloor(c) - 1);
      case ConstructionKind::Roof: return 61 * N + 5;
      case ConstructionKind::Window: return -1;
    }
    return -1;
  }
  // Entry offsets from the base b, by record shape; layer i = 1 .. n at
  // first + stride * (i - 1).
  struct ConstructionShape {
    int thickness;        // thickness[1], stride 1
    int secondTotal;      // total thickness, second copy
    int lambda;           // conductivity of layer 1, stride 4
    int alphaIns;
    int alphaAmb;
    int u;
    int thicknessCopy;    // construction copy of thickness[1], stride 1
    int temperatureCopy;  // construction copy of layer 1's start temperature, stride 1
    int record;           // layer record 1, stride 14
  };
  static constexpr ConstructionShape constructionShape(ConstructionKind kind) {
    return kind == ConstructionKind::Door   ? ConstructionShape{6, 7, 9, 12, 13, 14, 18, 19, 26}
           : kind == ConstructionKind::Roof ? ConstructionShape{8, 12, 14, 29, 30, 31, 38, 42, 52}
                                            : ConstructionShape{8, 13, 15, 34, 35, 36, 44, 49, 60};
  }
  static constexpr int layerRecordStride() { return 14; }
  // Layer record entries: thickness +0, lengthY +1, lengthZ +2, start
  // temperature +4, dx[1] +5, CTh[1] +6, CTh[2] +7, C[1] +8.
  constexpr int layerRecordW(int c, int layer) const {
    return constructionW(c) + constructionShape(constructionKind(c)).record + 14 * (layer - 1);
  }
  // Temperature state of a layer (a window: its node, layer 1).
  constexpr int layerStateX(int c, int layer) const { return constructionBase(c).x + layer - 1; }
  // Window of floor f: first parameter w and area entry A; the start
  // temperature of its node is A + 60.
  constexpr int windowDp(int f) const { return windowBase(f).dp; }
  constexpr int windowAreaW(int f) const { return constructionW(constructionNumberOfWindow(f)); }
  constexpr int windowStartTemperatureW(int f) const { return windowAreaW(f) + 60; }
  // The nominal data the circuits copy: dT_nominal, then the supply temperature.
  constexpr int nominalDtDp() const { return plantDp() + 1; }
  constexpr int nominalSupplyDp() const { return plantDp() + 2; }

  // ---- initial states of the circuits and the plant ------------------------------------
  // Entries of circuit k's constant block c_k read by its initial states.
  constexpr int circuitPidDxW(int k) const { return circuitConstW(k) + 44; }
  constexpr int circuitRadiatorTW(int k, int j) const { return circuitConstW(k) + 102 + 59 * (j - 1); }
  constexpr int circuitRadiatorVW(int k, int j) const { return circuitConstW(k) + 120 + 59 * (j - 1); }
  constexpr int circuitRadiatorCSenW(int k, int j) const { return circuitConstW(k) + 121 + 59 * (j - 1); }
  // Plain water volumes of a circuit: 0 valve, 1 split, 2 split_a, 3 split_b,
  // 4 pip1 (split_a not in circuit 1, split_b not in circuit N).
  static constexpr int circuitVolumeTOffset(int v) {
    return v == 0 ? 563 : v == 1 ? 707 : v == 2 ? 851 : v == 3 ? 995 : 1109;
  }
  constexpr bool circuitHasVolume(int k, int v) const { return (v != 2 || k >= 2) && (v != 3 || k <= N - 1); }
  constexpr int circuitVolumeTW(int k, int v) const { return circuitConstW(k) + circuitVolumeTOffset(v); }
  constexpr int circuitVolumeVW(int k, int v) const { return circuitConstW(k) + circuitVolumeTOffset(v) + 19; }
  constexpr int boilerTemperatureDp() const { return plantDp() + 4; }
  constexpr int boilerPidDxW() const { return plantConstW() + 156; }
  constexpr int pumpVolumeTW() const { return plantConstW() + 527; }
  constexpr int pumpVolumeVW() const { return plantConstW() + 546; }
  constexpr int pumpSpeedW() const { return plantConstW() + 565; }
  constexpr int plantClearedW() const { return plantConstW() + 689; }  // seven entries
  constexpr int boilerPidIntegratorX() const { return plantX() + 1; }
  constexpr int boilerPidDxX() const { return plantX() + 2; }
  constexpr int pumpVolumeX() const { return plantX() + 7; }
  constexpr int pumpSpeedX() const { return plantX() + 8; }
  // Start guesses of the two weather tables' next-event times.
  constexpr int weatherTimeGuess(int table) const { return 50 * N + 29 + table; }

  // ==== initial part: start copies, radiator start-up systems, valves ==========

  // ---- zones k = 1 .. N -------------------------------------------------------------
  // z: the start enthalpy of the zone air; zone-1 entries from z+44 on lie
  // two further (o is the offset of the zones 2 .. N).
  constexpr int zoneStartW(int k) const { return zoneAirAnchorW(k) + 11; }
  constexpr int zoneStartW(int k, int o) const { return zoneAirAnchorW(k, 11 + o); }
  // m: the medium of the zone's air volume; zone 1 keeps density,
  // temperature and dry-air fraction (o >= 31) one further.
  constexpr int zoneMediumW(int k) const { return zoneTrail(k) + (k == 1 ? 99 : 87); }
  constexpr int zoneMediumW(int k, int o) const { return zoneMediumW(k) + o + (k == 1 && o >= 31 ? 1 : 0); }
  // The zone's fourth state's start value.
  constexpr int zoneFourthStateDp(int k) const { return zoneDp(k) + 23; }

  // ---- radiator circuit k: its constant block c and parameters p ------------------------
  // Q_flow_nominal, T_a_nominal, T_b_nominal, TAir_nominal, TRad_nominal (i = 0 .. 4).
  constexpr int radiatorNominalW(int k, int i) const { return circuitConstW(k) + 61 + i; }
  constexpr int radiatorMassFlowW(int k) const { return circuitConstW(k) + 47; }
  constexpr int radiatorFraRadDp(int k) const { return circuitDp(k) + 18; }
  constexpr int radiatorExponentDp(int k) const { return circuitDp(k) + 19; }
  // QEle_flow_nominal[i], TWat_nominal[i], dTRad_nominal[i], dTCon_nominal[i], i = 1 .. 5.
  constexpr int radiatorQEleW(int k, int i) const { return circuitConstW(k) + 367 + i; }
  constexpr int radiatorTWatW(int k, int i) const { return circuitConstW(k) + 372 + i; }
  constexpr int radiatorDTRadW(int k, int i) const { return circuitConstW(k) + 377 + i; }
  constexpr int radiatorDTConW(int k, int i) const { return circuitConstW(k) + 382 + i; }
  constexpr int radiatorUAEleW(int k) const { return circuitConstW(k) + 388; }
  constexpr int radiatorSignW(int k) const { return circuitConstW(k) + 389; }
  // Valve paths v = 0 res1, 1 res3, 2 the valve: pressure drop (res1, res3 in
  // W, the valve in DP), flow, standard density, Kv_SI, then Kv, Cv, Av.
  constexpr int valveDpW(int k, int v) const { return circuitConstW(k) + (v == 0 ? 464 : 501); }
  constexpr int valveDpDp(int k) const { return circuitDp(k) + 52; }
  constexpr int valveFlowW(int k, int v) const { return circuitConstW(k) + (v == 0 ? 446 : v == 1 ? 483 : 516); }
  constexpr int valveDensityDp(int k, int v) const { return circuitDp(k) + (v == 0 ? 40 : v == 1 ? 45 : 53); }
  constexpr int valveKvSIW(int k, int v) const { return circuitConstW(k) + (v == 0 ? 465 : v == 1 ? 502 : 517); }
  constexpr int valveCoefficientsW(int k, int v) const {
    return circuitConstW(k) + (v == 0 ? 460 : v == 1 ? 497 : 513);
  }
  // Start copies: s = c + 77 holds the sources; destination offsets in the
  // time-varying block by composition (ten floors: circuit N-1 lacks the
  // entry at 160, circuit N has one more at 139).
  constexpr int circuitStartW(int k, int o) const { return circuitConstW(k) + 77 + o; }
  constexpr int circuitTvEntryW(int k, int plain) const {
    return circuitTvW(k) + plain +
           (shiftedTopCircuits() && k == N - 1 && plain > 160 ? -1 : 0) +
           (shiftedTopCircuits() && k == N && plain >= 139 ? 1 : 0);
  }

  // ---- plant: constant block P, parameters p, time-varying block T -------------------------
  constexpr int plantConstEntryW(int o) const { return plantConstW() + o; }
  constexpr int plantTvEntryW(int o) const { return plantTvW() + o; }
  constexpr int plantDpEntry(int o) const { return plantDp() + o; }
  // The output level's plant and weather values: pump.vol.m_flow_small,
  // pump.preSou.m_flow_small, canRepeatWeatherFile of converter c (0
  // convertTime, 1 convertTimeInfo) and its weaDatStaTim / weaDatEndTim.
  constexpr int pumpVolumeFlowSmallW() const { return plantConstEntryW(509); }
  constexpr int pumpSourceFlowSmallW() const { return plantConstEntryW(566); }
  constexpr int weatherCanRepeatW(int c) const { return plantConstEntryW(c == 0 ? 798 : 831); }
  constexpr int weatherStartDp(int c) const { return plantDpEntry(c == 0 ? 95 : 101); }
  constexpr int weatherEndDp(int c) const { return weatherStartDp(c) + 1; }

  // ---- string variables -----------------------------------------------------------------
  // First slot of construction c: three groups of its n material names (a
  // window: one empty slot).
  constexpr int constructionTextSlot(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return 0;
      case ConstructionKind::Door: return 15;
      case ConstructionKind::Wall:
        return 18 + 76 * (constructionFloor(c) - 1) + 15 * (constructionWallNumber(c) - 1);
      case ConstructionKind::Window: return 78 + 76 * (constructionFloor(c) - 1);
      case ConstructionKind::Slab: return 3 + 76 * (constructionFloor(c) - 1);
      case ConstructionKind::Roof: return 76 * N + 3;
    }
    return -1;
  }
  constexpr int materialSlot(int c, int group, int layer) const {
    return constructionTextSlot(c) + constructionLayersOf(c) * group + layer - 1;
  }
  // Material names of the construction-type records (one floor: no slab type).
  constexpr int typeTextSlot(ConstructionKind kind) const {
    const int t = 76 * N + 15;
    const int shrink = oneFloor() ? 5 : 0;
    switch (kind) {
      case ConstructionKind::Wall: return t;
      case ConstructionKind::Bottom: return t + 5;
      case ConstructionKind::Slab: return oneFloor() ? -1 : t + 10;
      case ConstructionKind::Roof: return t + 15 - shrink;
      case ConstructionKind::Door: return t + 19 - shrink;
      case ConstructionKind::Window: return -1;
    }
    return -1;
  }
  // Last eight slots: the weather-table names and paths.
  constexpr int tableTextSlot(int i) const { return nStringVars() - 8 + i; }  // i = 0 .. 7

  // ==== parameter section: area fractions, hydraulic network, weather =========

  // ---- plant and weather: the ten-floor index of an entry, moved to this build ----
  // (the plant's W and DP families and its scratch run keep their internal
  // distances for every N)
  constexpr int plantW(int w10) const { return plantConstW() + (w10 - 28822); }
  constexpr int plantDpAt(int d10) const { return plantDp() + (d10 - 2840); }
  constexpr int plantTvAt(int w10) const { return plantTvW() + (w10 - 35316); }
  constexpr int plantScratchAt(int s10) const { return plantScratch() + (s10 - 1287); }
  // Scratch run of pipe_b's insulation, the pump and the period checks
  // (22 entries after the plant's 29).
  constexpr int plantExtraScratch() const { return plantScratch() + 29; }

  // ---- radiator circuit k -----------------------------------------------------------
  // Pipe-wall conductor dT; its G is the entry three further.
  constexpr int circuitPipeWallDtW(int k) const { return circuitConstW(k) + 1140; }
  // Water masses of circuit k: radiator volumes j = 1 .. 5, then valve,
  // split, split_a, split_b, pip1 (v = 5 .. 9); the volume is three entries
  // further.
  static constexpr int circuitMassOffset(int v) {
    return v < 5 ? 117 + 59 * v : v == 5 ? 579 : v == 6 ? 723 : v == 7 ? 867 : v == 8 ? 1011 : 1125;
  }
  constexpr int circuitMassW(int k, int v) const { return circuitConstW(k) + circuitMassOffset(v); }

  // ---- exterior surfaces i = 1 .. 5N+2 -----------------------------------------------------
  // Area A_i; the mean height zMean is the next entry.
  constexpr int exteriorAreaW(int i) const {
    if (i == 1) return zoneSurfaceDataZoneW(1);
    if (i == 5 * N + 2) return zoneSurfaceDataW() + 24 * N + 6;
    const int f = (i + 3) / 5;
    const int r = i - (5 * f - 4);
    return zoneSurfaceDataZoneW(f) + (r <= 4 ? 4 * r : 23);
  }
  // Orientation record: cosAngleAzi, cosAngleTil, sinAngleAzi, sinAngleTil.
  constexpr int orientationW(int i) const { return exteriorRadiationConstW(i) + 2; }
  // The sine of the tilt of exterior surface i.  Ten floors keep the
  // generator's assignment of the run; the other builds take the surfaces
  // in order.
  constexpr int surfaceSineScratch(int i) const {
    constexpr int ten[52] = {51, 46, 47, 48, 49, 50, 0,  1,  2,  3,  4,  45, 44, 5,  6,  7,  43, 42,
                             8,  40, 41, 9,  10, 11, 12, 13, 39, 38, 14, 36, 37, 15, 16, 17, 18, 19,
                             35, 34, 20, 32, 33, 21, 22, 23, 24, 25, 31, 30, 26, 29, 27, 28};
    return plantScratch() + 51 + (N == 10 ? ten[i - 1] : i - 1);
  }
  // The sine of the bottom (f = 1) and of the slab below floor f = 2 .. N:
  // after the surface sines and the geometry units' run (78 entries for the
  // bottom, 72 for every further construction).
  constexpr int slabSineScratch(int f) const {
    return plantScratch() + 51 + nExteriorSurfaces() + 78 + 72 * (nConstructions() - 1) + (f - 1);
  }

  // ---- constructions: the auxiliary position_internal[3] ---------------------------------
  constexpr int positionZW(int c) const {
    return constructionKind(c) == ConstructionKind::Window ? constructionW(c) + 38 : constructionW(c) - 1;
  }
  // Window of floor f: window factor tau, b0, transmission factor, node
  // capacity C and conductance G.
  constexpr int windowTauW(int f) const { return windowAreaW(f) + 71; }
  constexpr int windowB0W(int f) const { return windowAreaW(f) + 72; }
  constexpr int windowTransmissionW(int f) const { return windowAreaW(f) + 75; }
  constexpr int windowCapacityW(int f) const { return windowAreaW(f) + 61; }
  constexpr int windowConductanceW(int f) const { return windowAreaW(f) + 62; }

  // ---- zones k = 1 .. N: surfaces, area fractions, copies -----------------------------------
  // Z(k): the scaled volume; start enthalpy Z+11, water fraction copy Z+13,
  // exchange flow Z+27 and its negative Z+28.
  constexpr int zoneBaseW(int k) const { return zoneAirAnchorW(k); }
  constexpr int zoneMatrixW(int k) const { return zoneAirAnchorW(k) - (k == 1 ? 366 : 315); }
  constexpr int zoneATotalW(int k) const { return zoneMatrixW(k) + (zoneSurfaceCount(k) == 8 ? 66 : 51); }
  constexpr int zoneSurfaceCount(int k) const { return k == 1 ? 8 : 7; }
  constexpr int bottomAreaW() const { return 75 * N + 56; }
  // Area of the slab below floor f = 2 .. N: just ahead of the lower zone's
  // matrix.
  constexpr int slabAreaW(int f) const { return zoneMatrixW(f - 1) - 1; }
  // Construction of surface c = 1 .. n of zone k.
  constexpr int zoneSurfaceConstruction(int k, int c) const {
    if (k == 1) {
      if (c == 1) return 0;
      if (c <= 6) return c - 1;  // door, walls 1 .. 4
      if (c == 7) return constructionNumberOfWindow(1);
      return N == 1 ? constructionNumberOfRoof() : constructionNumberOfSlab(2);
    }
    if (c == 1) return constructionNumberOfSlab(k);
    if (c <= 5) return constructionNumberOfWall(k, c - 1);
    if (c == 6) return constructionNumberOfWindow(k);
    return k == N ? constructionNumberOfRoof() : constructionNumberOfSlab(k + 1);
  }
  // Area entry of construction c (bottom, slab or exterior surface).
  constexpr int constructionAreaW(int c) const {
    return constructionKind(c) == ConstructionKind::Bottom ? bottomAreaW()
           : constructionKind(c) == ConstructionKind::Slab ? slabAreaW(constructionFloor(c))
                                                            : exteriorAreaW(exteriorSurfaceOf(c));
  }
  constexpr int zoneSurfaceAreaW(int k, int c) const { return constructionAreaW(zoneSurfaceConstruction(k, c)); }
  // Inner-surface height term of surface c; the bottom's second copy.
  constexpr int zoneHeightW(int k, int c) const {
    return k == 1 ? (c <= 7 ? zoneAirW(1) + 72 + 7 * (c - 1) : zoneAirW(1) + 120)
                  : (c <= 6 ? zoneAirW(k) + 57 + 7 * (c - 1) : zoneAirW(k) + 98);
  }
  constexpr int bottomHeightCopyW() const { return 75 * N + 51; }
  // Start-guess copy of the zone's water mass fraction.
  constexpr int zoneFractionGuess(int k) const { return 22 * N + 20 + 4 * (k - 1); }
  // Negated exchange flows of the zone's start-copy block.
  constexpr int zoneNegatedFlowW(int k) const { return zoneTrail(k) + (k == 1 ? 114 : 102); }

  // ---- zones k = 1 .. N: the surface system's surfaces i = 1 .. n ------------------------
  // Tail A zones take surface 2 before surface 1 wherever the start point
  // visits the surfaces in turn (the zones whose derivative-level system
  // takes surface 1 first); zone 1 keeps the order of the tail B zones.
  constexpr bool zoneTailA(int k) const { return zoneSurfaceOneFirst(k); }
  // Surfaces of zone k in code order.
  constexpr void zoneSurfaceOrder(int k, int* order) const {
    const int n = zoneSurfaceCount(k);
    for (int i = 1; i <= n; ++i) order[i - 1] = i;
    if (zoneTailA(k)) {
      order[0] = 2;
      order[1] = 1;
    }
  }
  // The surface is the lower face of the slab above the zone (its last layer
  // faces the zone), not a construction's zone side.
  constexpr bool zoneSurfaceFromBelow(int k, int i) const {
    return i == zoneSurfaceCount(k) && constructionKind(zoneSurfaceConstruction(k, i)) == ConstructionKind::Slab;
  }
  // Emissivity, short-wave absorptance and the pair of short-wave
  // irradiances the construction lets in (direct, diffuse) on surface i.
  constexpr int zoneSurfaceEmissivityDp(int k, int i) const {
    const int c = zoneSurfaceConstruction(k, i);
    return geometryDp(c) + (constructionKind(c) == ConstructionKind::Window ? 7 : zoneSurfaceFromBelow(k, i) ? 10 : 9);
  }
  constexpr int zoneSurfaceAbsorptanceDp(int k, int i) const {
    return geometryDp(zoneSurfaceConstruction(k, i)) + (zoneSurfaceFromBelow(k, i) ? 8 : 7);
  }
  constexpr int zoneSurfaceGainDp(int k, int i) const {
    return geometryDp(zoneSurfaceConstruction(k, i)) + (zoneSurfaceFromBelow(k, i) ? 14 : 11);
  }
  // The construction node facing the surface and the conductance between
  // them.
  constexpr int zoneSurfaceNodeX(int k, int i) const {
    const int c = zoneSurfaceConstruction(k, i);
    return constructionBase(c).x + (zoneSurfaceFromBelow(k, i) ? constructionLayersOf(c) - 1 : 0);
  }
  constexpr int zoneSurfaceConductanceW(int k, int i) const {
    const int c = zoneSurfaceConstruction(k, i);
    if (constructionKind(c) == ConstructionKind::Window) return windowConductanceW(constructionFloor(c));
    return zoneSurfaceFromBelow(k, i) ? layerRecordW(c, constructionLayersOf(c)) + 7 : layerRecordW(c, 1) + 6;
  }
  // Written by the surface system, in the zone's group: temperature T_i (the
  // flow Qcond_i follows it), radiosity J_i, long-wave flow Qlw_i (the
  // short-wave share S_i follows it; the window has none), convection
  // coefficient and convective flow.
  constexpr int zoneSurfaceTemperatureW(int k, int i) const { return zoneSurfaceFlowW(k, i) - 1; }
  constexpr int zoneRadiosityW(int k, int i) const { return zoneTrail(k) + (k == 1 ? 35 : 31) + i; }
  constexpr int zoneLongWaveW(int k, int i) const {
    return zoneTrail(k) + (k == 1 ? 44 : 39) + 2 * (i - 1) - (i == zoneSurfaceCount(k) ? 1 : 0);
  }
  constexpr int zoneShortWaveW(int k, int i) const { return zoneLongWaveW(k, i) + 1; }
  constexpr int zoneConvectionCoefficientW(int k, int i) const {
    return zoneTrail(k) + (k == 1 ? 62 : 55) + 4 * (i - 1) - (i >= zoneWindowPort(k) ? 1 : 0);
  }
  // Q_flow_Sw, the short-wave heat the zone receives.
  constexpr int zoneShortWaveTotalW(int k) const { return zoneTrail(k) + (k == 1 ? 35 : 31); }

  // ==== derivative level: layer chains and windows ============================

  // Port p of zone k's surface system (toConstructionPorts): the flow leaving
  // the construction towards the surface; the surface temperature is the
  // entry before it.  The window port carries two more entries (its
  // transmitted irradiances), so the ports after it lie two further.
  constexpr int zoneWindowPort(int k) const { return k == 1 ? 7 : 6; }
  constexpr int zoneSurfaceFlowW(int k, int p) const {
    return zoneTrail(k) + 1 + 4 * (p - 1) + (p > zoneWindowPort(k) ? 2 : 0);
  }
  // Flow leaving the outer node of exterior surface e towards its face.
  constexpr int exteriorFaceFlowW(int e) const { return H() + 15 * N + 2 + 2 * e; }
  // Face temperature of exterior surface e (the unknown of its system).
  constexpr int exteriorFaceTemperatureW(int e) const { return exteriorSurfaceUnitW(e); }
  // The bottom's boundary temperature (last Real parameter) and the flow the
  // chain computes from it.
  constexpr int bottomBoundaryDp() const { return np() - 1; }
  constexpr int bottomBoundaryFlowW() const { return zoneTrail(1) - 1; }
  // Temperature of the face between layers 1 and 2 of construction c; the
  // flow follows it, face i|i+1 three entries further per face (none for
  // the door and the windows).
  constexpr int layerInterfaceW(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return bottomBase().trail + 3;
      case ConstructionKind::Wall: return constructionBase(c).trail + 3;
      case ConstructionKind::Slab:
      case ConstructionKind::Roof: return constructionBase(c).trail + 4;
      default: return -1;
    }
  }
  // Port of zone k that construction c faces with its layer 1; the far end
  // of a slab is port zoneSurfaceCount(f-1) of the zone below.
  constexpr int zonePortOfConstruction(int k, int c) const {
    for (int p = 1; p <= zoneSurfaceCount(k); ++p)
      if (zoneSurfaceConstruction(k, p) == c) return p;
    return 0;
  }
  // Window of floor f: tau_n, b0 and tau_dif of the transmission into the
  // zone; scaled direct and diffuse irradiance and incidence angle of its
  // exterior surface; the direct transmittance; the transmitted direct and
  // diffuse irradiance (zone side).
  constexpr int windowInwardTauW(int f) const { return windowAreaW(f) + 78; }
  constexpr int windowInwardB0W(int f) const { return windowAreaW(f) + 79; }
  constexpr int windowInwardTauDifW(int f) const { return windowAreaW(f) + 80; }
  constexpr int windowIrradianceW(int f) const { return exteriorSurfaceUnitW(5 * f + 1) + 3; }
  constexpr int windowDirectTauW(int f) const { return windowBase(f).trail + 3; }
  constexpr int windowTransmittedW(int f) const { return zoneSurfaceFlowW(f, zoneWindowPort(f)) + 2; }

  // Zone k's air (from its temperature zoneAirTemperatureW: phi +28, the
  // convective flows into its surfaces just before it); the outdoor air's
  // humidity and temperature; the two air-path flows, the second path's
  // inflow enthalpy and humidity parameter; the heat coefficient and its
  // reference temperature.
  constexpr int outdoorHumidityW() const { return zoneTrail(1) + 116; }
  constexpr int outdoorTemperatureW() const { return exteriorRadiationTvW(); }
  constexpr int zoneAirPathFlowW(int k, int path) const { return zoneAirAnchorW(k, 26 + path); }
  constexpr int zoneAirPathEnthalpyW(int k) const { return zoneAirAnchorW(k, 11); }
  constexpr int zoneAirPathHumidityDp(int k) const { return zoneDp(k) + 18; }
  constexpr int zoneHeatCoefficientDp(int k) const { return zoneDp(k) + 27; }
  constexpr int zoneHeatReferenceDp(int k) const { return zoneDp(k) + 26; }
  // What zone k's air energy balance adds up: the internal-energy state, the
  // enthalpy flow of air path 1 and 2 into the air, the convective flow from
  // the air into surface p (the entries before T).
  constexpr int zoneAirEnergyX(int k) const { return zoneX(k) + 1; }
  constexpr int zoneAirConvectiveFlowW(int k, int p) const {
    return zoneAirTemperatureW(k) - zoneSurfaceCount(k) + p - 1;
  }
  // The air record after T: the inflow enthalpy of the outdoor air, then
  // (zone 1 one entry further from here on) the relative humidity, the vapour
  // and enthalpy flows through both air paths and through each, the net
  // convective heat into the air and the moisture gain; the radiator's
  // convective output and the heat leaving the air node are
  // zoneRadiatorConvectiveW and zoneAirLossW.
  constexpr int zoneAirInletEnthalpyW(int k) const { return zoneAirTemperatureW(k) + 16; }
  constexpr int zoneAirHumidityW(int k) const { return zoneAirTemperatureW(k) + (k == 1 ? 29 : 28); }
  constexpr int zoneAirVapourFlowW(int k) const { return zoneAirTemperatureW(k) + (k == 1 ? 41 : 40); }
  constexpr int zoneAirEnthalpyFlowW(int k) const { return zoneAirTemperatureW(k) + (k == 1 ? 42 : 41); }
  constexpr int zoneAirPathEnthalpyFlowW(int k, int path) const {
    return zoneAirTemperatureW(k) + (k == 1 ? 42 : 41) + path;
  }
  constexpr int zoneAirPathVapourFlowW(int k, int path) const {
    return zoneAirTemperatureW(k) + (k == 1 ? 44 : 43) + path;
  }
  constexpr int zoneAirNetHeatW(int k) const { return zoneAirTemperatureW(k) + (k == 1 ? 47 : 46); }
  constexpr int zoneMoistureGainW(int k) const { return zoneAirTemperatureW(k) + (k == 1 ? 49 : 48); }
  // Vapour source of surface p of zone k: the moisture-flow parameter of the
  // construction's inner face.
  constexpr int zoneVapourSourceDp(int k, int p) const { return zonePortMoistureDp(k, p); }
  // Convective flows of circuit k's five radiator elements into the air.
  constexpr int radiatorConvectiveW(int k) const { return circuitTvW(k) + 90; }

  // Radiator of circuit k: B, the first volume's medium temperature; the
  // energy of volume 1; the heat ports' radiant temperature and flow in the
  // zone's surface record; the enthalpies at the ends of the chain (of the
  // valve's volume and of pip1's volume).
  constexpr int radiatorB(int k) const { return circuitTvW(k) + 25; }
  constexpr int radiatorX(int k) const { return circuitX(k) + 2; }
  constexpr int radiatorRadiantTemperatureW(int k) const { return zoneTrail(k) + (k == 1 ? 34 : 30); }
  constexpr int radiatorRadiantFlowW(int k) const { return zoneTrail(k) + (k == 1 ? 59 : 52); }
  constexpr int valveOutflowEnthalpyW(int k) const { return circuitTvW(k) + 103; }
  constexpr int pipeOutflowEnthalpyW(int k) const { return circuitVolumeEnthalpyW(k, 4); }

  // Exterior surface e: convection coefficient, emissivity of the outer
  // face; the ambience's wind and air-temperature parameters (zRefvWind,
  // P, zRefTAir, gamma in a row); reference wind speed, smoothed cloud
  // cover and sky temperature among the weather terms after the surface
  // irradiances.  The roof's coefficient lies one before the run's rule.
  constexpr int exteriorAlphaW(int e) const { return H() + 3 * e - (e == nExteriorSurfaces() ? 4 : 3); }
  constexpr int exteriorEmissivityDp(int e) const {
    const int c = constructionOfExteriorSurface(e);
    return constructionBase(c).dp + (constructionKind(c) == ConstructionKind::Window ? 8 : 10);
  }
  constexpr int ambienceWindDp() const { return plantDpAt(2930); }
  constexpr int referenceWindW() const { return diffuseHorizontalW() + 1; }
  constexpr int cloudCoverW() const { return diffuseHorizontalW() + 3; }
  constexpr int skyTemperatureW() const { return diffuseHorizontalW() + 4; }

  // Solar radiation record (17 entries) of exterior surface e; the direct
  // and diffuse irradiance on the surface; the shared weather values: direct
  // and diffuse horizontal irradiance.
  constexpr int solarRecordW(int e) const { return diffuseHorizontalW() + 5 + 17 * (e - 1); }
  constexpr int surfaceIrradianceW(int e) const { return exteriorRadiationTvW() + 2 + 2 * (e - 1); }
  constexpr int directHorizontalW() const { return exteriorRadiationTvW() + 1; }
  constexpr int diffuseHorizontalW() const { return surfaceIrradianceW(nExteriorSurfaces() + 1); }
  // Solar absorptance of the outer face: five after the tilt parameter.
  constexpr int absorptanceDp(int e) const { return constructionBase(constructionOfExteriorSurface(e)).dp + 8; }

  // ---- tail of the trailing range -------------------------------------------------
  constexpr int signAliasW() const { return nw() - 4 * QNLmax() - 109 * N - 55; }
  constexpr int signAliasCount() const { return 14 * N + 6; }
  constexpr int exteriorRadiationTvW() const { return nw() - 4 * QNLmax() - 95 * N - 49; }
  constexpr int exteriorRadiationTvCount() const { return 95 * N + 45; }
  constexpr int siteLatitudeW() const { return nw() - 4 * QNLmax() - 4; }
  constexpr int siteLongitudeW() const { return nw() - 4 * QNLmax() - 3; }
  constexpr int siteReferenceLongitudeW() const { return nw() - 4 * QNLmax() - 2; }
  constexpr int lastSignAliasW() const { return nw() - 4 * QNLmax() - 1; }
  // Four statistics entries of nonlinear system j = 1 .. QNLmax.
  constexpr int solverStatisticsW(int j) const { return nw() - 4 * QNLmax() + 4 * (j - 1); }

  // ==== derivative level: hydraulic network ===================================

  // ---- circuit k: zone air, controller, bases -------------------------------------
  // Zone k's air temperature T; xAir is T+1, hOut_internal T+20 and the
  // specific internal energy T+34 (zone 1: T+35).
  constexpr int zoneAirTemperatureW(int k) const { return zoneTrail(k) + (k == 1 ? 99 : 87); }
  constexpr int zoneAirEnthalpyW(int k) const { return zoneAirTemperatureW(k) + 20; }
  constexpr int zoneAirEnergyW(int k) const { return zoneAirTemperatureW(k) + (k == 1 ? 35 : 34); }
  // The controller output y of circuit k: its time-varying block starts there.
  constexpr int circuitOutputW(int k) const { return circuitTvW(k); }
  // Controller and valve constants P of circuit k (offsets as the unit reads them).
  constexpr int circuitParameterW(int k) const { return circuitConstW(k) + 12; }
  // Gain of the proportional path.
  constexpr int circuitProportionalGainDp(int k) const { return circuitDp(k) + 13; }
  // The room controller's integrator; the derivative block's state follows.
  constexpr int circuitIntegratorX(int k) const { return circuitX(k); }

  // ---- circuit k: the pressure network ------------------------------------------------
  enum class Hydraulic {
    // unknowns and their names
    SplitBRes3Dp, SplitPort1P, SplitBRes1Dp, SplitARes1PortBP, SplitARes2Dp, SplitRes1PortBP, SplitRes3Dp,
    ValveRes3Dp,
    // intermediates
    RadiatorPortAMFlow, SplitRes1Dp, Pip1ResDp, RadiatorPortBP, RadiatorResDp, ValveRes1PortBP, ValveRes3MFlow,
    SplitRes2MFlow, SplitARes3MFlow, SplitARes3Dp, ValveRes1Dp, ValveRes1MFlow, SplitRes2Dp,
    // results
    SplitPort3P, SplitBPort1P, SplitBPort3P, SplitAPort2P,
    // chain
    SplitBVolP,      // split_b.vol.dynBal.medium.p
    SplitBRes2MFlow, // the chain input (not in the top circuit)
    SplitBRes2Dp,
    ChainPressure,   // b+157: split_a.port_1.p of the circuit above (not in the top circuit)
    SplitARes1Dp,    // the circuit's own split_a.res1.dp (written by the unit below)
    ValveRes1K, ValveRes3K,
    Count
  };
  // Offsets from the circuit's time-varying block: a middle circuit (its
  // flow base b is the block start), circuit 1 (b two entries on), the
  // ten-floor top circuit and the single circuit of one floor (circuit 1's
  // up to its split_a, then split_b's inner pressure and its three drops
  // next to each other, and the pipe drop where a middle circuit has it);
  // -1 where the form has no such entry.
  // (a static table: a local one is built anew at every call at run time)
  static constexpr int kHydraulicOffsets[4][(int)Hydraulic::Count] = {
      {162, 122, 159, 143, 145, 127, 131, 110, 11,  128, 175, 14,  100, 12,  104, 124,
       141, 147, 106, 101, 130, 105, 142, 125, 102, 158, 156, 161, 157, 144, 109, 114},
      {164, 122, 161, 142, 145, 127, 131, 110, 11,  128, 177, 14,  100, 12, 104, 124,
       140, 147, 106, 101, 130, 105, 141, 125, 102, 160, 158, 163, 159, -1, 109, 114},
      {159, 122, 157, 144, 146, 127, 131, 110, 11,  128, 174, 14,  100, 12,  104, 124,
       142, 148, 106, 101, 130, 105, 143, 125, 102, 156, -1,  158, -1,  145, 109, 114},
      {160, 122, 158, 142, 145, 127, 131, 110, 11,  128, 175, 14,  100, 12, 104, 124,
       140, 147, 106, 101, 130, 105, 141, 125, 102, 157, -1,  159, -1,  -1, 109, 114}};
  static constexpr int hydraulicOffset(int form, Hydraulic q) { return kHydraulicOffsets[form][(int)q]; }
  // Form of circuit k in the offsets above: 0 middle, 1 first, 2 top, 3 single.
  constexpr int hydraulicForm(int k) const { return oneFloor() ? 3 : k == 1 ? 1 : k == N ? 2 : 0; }
  // W of a quantity of circuit k, -1 when the circuit has none.  Ten floors:
  // circuit N-1 lacks the entry at offset 160 (split_b.res2.dp lies at b+160),
  // the top circuit has one more at 139; the top circuit of the other builds
  // keeps the plain composition, one lower from offset 140 on.
  constexpr int hydraulicW(int k, Hydraulic q) const {
    const int form = hydraulicForm(k);
    int o = hydraulicOffset(form, q);
    if (o < 0) return -1;
    if (form == 0 && shiftedTopCircuits() && k == N - 1 && o > 160) o -= 1;
    if (form == 2 && !shiftedTopCircuits() && o >= 140) o -= 1;
    return circuitTvW(k) + o;
  }
  // Resistance constants of circuit k (m_flow_turbulent; k is five further):
  // splitter j = 0 split, 1 split_a, 2 split_b, path r = 1 .. 3.
  constexpr int splitterTurbulentW(int k, int j, int r) const {
    return circuitConstW(k) + 616 + 144 * j + 18 * (r - 1);
  }
  constexpr int radiatorResTurbulentW(int k) const { return circuitConstW(k) + 424; }
  constexpr int pip1ResTurbulentW(int k) const { return circuitConstW(k) + 1056; }
  constexpr int pip1ResFlagW(int k) const { return circuitConstW(k) + 1062; }  // after its k
  // The valve ways: m_flow_turbulent of res1 and res3 (their k are the
  // unit's results).
  constexpr int valveRes1TurbulentW(int k) const { return circuitConstW(k) + 455; }
  constexpr int valveRes3TurbulentW(int k) const { return circuitConstW(k) + 492; }

  // ---- the boiler loop the top circuit ties to -------------------------------------
  constexpr int boilerInletPressureW() const { return plantTvW(); }
  constexpr int boilerPreDroDpW() const { return plantTvW() + 15; }
  constexpr int pipeBUpstreamPressureW() const { return plantTvW() + 53; }
  constexpr int pipeBResDpW() const { return plantTvW() + 58; }
  constexpr int boilerPreDroTurbulentW() const { return plantW(28908); }  // k five further
  constexpr int pipeBResTurbulentW() const { return plantW(29150); }      // k five further, flag six
  constexpr int plantFixedPressureDp() const { return plantDpAt(2871); }

  // ==== parameter section: surface geometry ====================================

  // ---- surface geometry unit, c = 0 .. 6N+1 in visiting order (windows included) ----
  // d: DP of width_internal; height, azimuth, tilt and the three position
  // components follow it, a window's thickness lies at d + 9.
  constexpr int geometryDp(int c) const {
    const int f = constructionFloor(c);
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return 12 + 28 * N;
      case ConstructionKind::Door: return 37 + 28 * N;
      case ConstructionKind::Wall: return 61 + 28 * N + 142 * (f - 1) + 25 * (constructionWallNumber(c) - 1);
      case ConstructionKind::Window: return 160 + 28 * N + 142 * (f - 1);
      case ConstructionKind::Slab: return 36 + 28 * N + 142 * (f - 1);
      case ConstructionKind::Roof: return 36 + 170 * N;
    }
    return -1;
  }
  // p: W of position_internal[1]; [2] and [3] follow, a thickness in W at p + 3.
  constexpr int geometryPositionW(int c) const {
    const int f = constructionFloor(c);
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return 166 + 610 * N;
      case ConstructionKind::Door: return 355 + 610 * N;
      case ConstructionKind::Wall: return 434 + 610 * N + 1040 * (f - 1) + 189 * (constructionWallNumber(c) - 1);
      case ConstructionKind::Window: return 1193 + 610 * N + 1040 * (f - 1);
      case ConstructionKind::Slab: return 245 + 610 * N + 1040 * (f - 1);
      case ConstructionKind::Roof: return 241 + 1650 * N;
    }
    return -1;
  }
  // s: first of the unit's scratch entries (78 for the bottom, 72 for the
  // others, contiguous in visiting order).
  constexpr int geometryScratch(int c) const {
    const int f = constructionFloor(c);
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return 70 + 132 * N;
      case ConstructionKind::Door: return 148 + 132 * N;
      case ConstructionKind::Wall: return 220 + 132 * N + 432 * (f - 1) + 72 * (constructionWallNumber(c) - 1);
      case ConstructionKind::Window: return 508 + 132 * N + 432 * (f - 1);
      case ConstructionKind::Slab: return 148 + 132 * N + 432 * (f - 1);
      case ConstructionKind::Roof: return 148 + 564 * N;
    }
    return -1;
  }
  constexpr int geometryScratchCount(int c) const { return c == 0 ? 78 : 72; }
  // The copies of the two rotation axes, inside the bottom's scratch block.
  constexpr int geometryTiltAxisScratch() const { return 73 + 132 * N; }
  constexpr int geometryAzimuthAxisScratch() const { return 79 + 132 * N; }
  // Vertices 1 .. 4 (outer face) and 5 .. 8 (inner face), three entries each.
  constexpr int geometryOuterW(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom:
      case ConstructionKind::Window: return geometryPositionW(c) - 35;
      case ConstructionKind::Slab: return geometryPositionW(c) - 37;
      default: return geometryPositionW(c) - 33;
    }
  }
  constexpr int geometryInnerW(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom: return geometryPositionW(c) - 17;
      case ConstructionKind::Window: return geometryPositionW(c) - 18;
      case ConstructionKind::Slab: return geometryPositionW(c) - 19;
      default: return geometryPositionW(c) - 15;
    }
  }
  constexpr int geometryVertexW(int c, int m) const {
    return m <= 4 ? geometryOuterW(c) + 3 * (m - 1) : geometryInnerW(c) + 3 * (m - 5);
  }
  // Local vector of vertex m; the first rotation's result lies 3 entries
  // further, the second's 6 (the bottom's vertex 1: 6 and 12, the axis
  // copies between them).
  constexpr int geometryVertexScratch(int c, int m) const {
    const int s = geometryScratch(c);
    if (c != 0) return s + 9 * (m - 1);
    return m == 1 ? s : s + 15 + 9 * (m - 2);
  }
  constexpr int geometryFirstRotationScratch(int c, int m) const {
    return geometryVertexScratch(c, m) + (c == 0 && m == 1 ? 6 : 3);
  }
  constexpr int geometrySecondRotationScratch(int c, int m) const {
    return geometryVertexScratch(c, m) + (c == 0 && m == 1 ? 12 : 6);
  }
  // The bottom and the slabs copy all three position components, the others
  // the first two (their third is written earlier in the section).
  constexpr bool geometryCopiesHeight(int c) const {
    return constructionKind(c) == ConstructionKind::Bottom || constructionKind(c) == ConstructionKind::Slab;
  }
  // The thickness: W[p + 3], a window's the parameter DP[d + 9].
  constexpr bool geometryThicknessInW(int c) const { return constructionKind(c) != ConstructionKind::Window; }
  constexpr int geometryThickness(int c) const {
    return geometryThicknessInW(c) ? geometryPositionW(c) + 3 : geometryDp(c) + 9;
  }
  // lengthY of layer i = 1 .. layers; lengthZ is the next entry.
  constexpr int geometryLayerW(int c, int i) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Door: return geometryPositionW(c) + 30;
      case ConstructionKind::Roof: return geometryPositionW(c) + 56 + 14 * (i - 1);
      case ConstructionKind::Window: return -1;
      default: return geometryPositionW(c) + 64 + 14 * (i - 1);
    }
  }

  // ---- head of the surface geometry run ---------------------------------------------
  // Zone k's second element of airpathOut.X_in_internal and the parameter
  // it copies (the zone's second mass-fraction parameter).
  constexpr int zoneMassFractionCopyW(int k) const { return zoneAirAnchorW(k, 14); }
  // The whole of airpathOut.X_in_internal, i = 1, 2.
  constexpr int zoneOutletFractionW(int k, int i) const { return zoneAirAnchorW(k, 12 + i); }
  constexpr int zoneMassFractionDp(int k) const { return 31 + 28 * (k - 1); }
  // ==== derivative level: port flows and their sign aliases ====================

  // ---- trailing records of the derivative level -----------------------------------
  // Port record of construction c: heatPort_x1 flow of layer 1, heatPort_x2
  // flow of the last layer (none for the bottom: its ground side lies
  // apart), then per interface i its temperature (layerInterfaceW), the
  // heatPort_x2 flow of layer i and the heatPort_x1 flow of layer i + 1.
  constexpr int constructionPortW(int c) const {
    const ConstructionKind kind = constructionKind(c);
    return constructionBase(c).trail + (kind == ConstructionKind::Window ? 0 : kind == ConstructionKind::Wall ? 1 : 2);
  }
  constexpr int constructionFarPortW(int c) const {
    switch (constructionKind(c)) {
      case ConstructionKind::Bottom:
        return -1;
      case ConstructionKind::Window:
        return constructionBase(c).trail + 1;
      case ConstructionKind::Wall:
        return constructionBase(c).trail + 2;
      default:
        return constructionBase(c).trail + 3;
    }
  }
  constexpr int constructionInterfaceFlowW(int c, int i) const { return layerInterfaceW(c) + 1 + 3 * (i - 1); }
  constexpr int constructionInterfaceAliasW(int c, int i) const { return layerInterfaceW(c) + 2 + 3 * (i - 1); }
  // Long-wave flow and absorbed solar flow of exterior surface k (P(k) - 1, P(k)).
  constexpr int exteriorLongWaveW(int k) const { return exteriorSurfaceUnitW(k) + 1; }
  constexpr int exteriorSolarAbsorbedW(int k) const { return exteriorSurfaceUnitW(k) + 2; }
  // Exterior convective flow of surface k (the second entry of its triple).
  constexpr int exteriorConvectionW(int k) const { return exteriorSurfaceTripleW(k) + 1; }
  // The zone's air-node loss, convective surface flows, radiation flows and
  // the radiator terms, relative to its trailing record.
  constexpr int zoneAirLossW(int k) const { return zoneTrail(k) + (k == 1 ? 147 : 134); }
  constexpr int zoneAirLossAliasW(int k) const { return zoneTrail(k) + (k == 1 ? 130 : 117); }
  constexpr int zoneConvectionW(int k, int s) const { return zoneTrail(k) + (k == 1 ? 90 : 79) + s; }
  constexpr int zoneConvectionAliasW(int k, int s) const { return zoneTrail(k) + (k == 1 ? 119 : 107) + s; }
  // Radiation flows j = 0 .. 2 * surfaces - 2 (long-wave, then short-wave of
  // each opaque surface; the window's long-wave only).
  constexpr int zoneRadiationCount(int k) const { return 2 * zoneSurfaceCount(k) - 1; }
  constexpr int zoneRadiationW(int k, int j) const { return zoneTrail(k) + (k == 1 ? 44 : 39) + j; }
  constexpr int zoneRadiationAliasW(int k, int j) const {
    constexpr int one[15] = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 27, 28};
    constexpr int other[13] = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 23, 24};
    return k == 1 ? zoneTrail(1) + 60 + one[j] : zoneTrail(k) + 53 + other[j];
  }
  constexpr int zoneRadiatorConvectiveW(int k) const { return zoneTrail(k) + (k == 1 ? 129 : 116); }
  constexpr int zoneRadiatorRadiantW(int k) const { return zoneTrail(k) + (k == 1 ? 59 : 52); }
  // Port record R of radiator circuit k in its time-varying block.
  constexpr int circuitPortW(int k) const { return circuitTvW(k) + 19; }
  // Radiator mass flow (R - 8) and its outlet port flow.
  constexpr int circuitRadiatorFlowW(int k) const { return circuitPortW(k) - 8; }
  constexpr int circuitOutletFlowW(int k) const {
    switch (circuitTvKind(k)) {
      case CircuitTvKind::First: return circuitPortW(k) + 154;
      case CircuitTvKind::Single: return circuitPortW(k) + 152;
      case CircuitTvKind::Middle: return circuitPortW(k) + (shiftedTopCircuits() && k == N - 1 ? 151 : 152);
      case CircuitTvKind::Last: return circuitPortW(k) + (shiftedTopCircuits() ? 151 : 150);
    }
    return -1;
  }
  // Element i = 1 .. 5 of the radiator: convective and radiant heat flows,
  // their negations, the heat flow into water volume i and its negation.
  constexpr int circuitElementConvectiveW(int k, int i) const { return circuitPortW(k) + 70 + i; }
  constexpr int circuitElementRadiantW(int k, int i) const { return circuitPortW(k) + 75 + i; }
  static constexpr int circuitVolumeHeatOffset(int i) { return i < 5 ? 5 + 10 * (i - 1) : 44; }
  constexpr int circuitVolumeHeatW(int k, int i) const { return circuitPortW(k) + circuitVolumeHeatOffset(i); }
  // Port mass flows of the valve and the splitters and their negations:
  // j = 0 .. circuitPortFlowCount(k) - 1, target then source offset from R.
  constexpr int circuitPortFlowCount(int k) const {
    return circuitTvKind(k) == CircuitTvKind::Last || circuitTvKind(k) == CircuitTvKind::Single ? 4 : 5;
  }
  constexpr int circuitPortFlowAliasW(int k, int j) const {
    const bool endOfLoop = circuitTvKind(k) == CircuitTvKind::First || circuitTvKind(k) == CircuitTvKind::Single;
    const bool inserted = shiftedTopCircuits() && circuitTvKind(k) == CircuitTvKind::Last;
    constexpr int middle[5] = {107, 110, 121, 127, 141};
    constexpr int first[5] = {107, 110, 120, 127, 143};
    // Ten floors: circuit N - 1's return-splitter alias lies in circuit N's block.
    if (shiftedTopCircuits() && k == N - 1 && j == 4) return circuitPortW(N) + 120;
    return circuitPortW(k) + (endOfLoop ? first[j] : middle[j]) + (inserted && j >= 2 ? 1 : 0);
  }
  constexpr int circuitPortFlowSourceW(int k, int j) const {
    const bool endOfLoop = circuitTvKind(k) == CircuitTvKind::First || circuitTvKind(k) == CircuitTvKind::Single;
    const bool inserted = shiftedTopCircuits() && circuitTvKind(k) == CircuitTvKind::Last;
    constexpr int middle[5] = {85, 105, 82, 122, 137};
    constexpr int first[5] = {85, 105, 82, 121, 139};
    return circuitPortW(k) + (endOfLoop ? first[j] : middle[j]) + (inserted && j == 3 ? 1 : 0);
  }
  // Plant pairs: the heater's port flow, the boiler volume's heat-port flow,
  // the controller term of the mixing-volume block.
  constexpr int boilerHeaterFlowW() const { return plantTvW() + 17; }
  // The boiler's set-point controller: its limited output (boiler.y, within
  // the limits at boilerControllerYMaxDp) and the boiler's nominal heat flow.
  constexpr int boilerControllerOutputW() const { return plantTvW() + 20; }
  constexpr int boilerNominalHeatFlowW() const { return plantW(28920); }
  constexpr int boilerHeaterAliasW() const { return plantTvW() + 23; }
  constexpr int boilerVolumeHeatW() const { return plantTvW() + 7; }
  constexpr int boilerVolumeHeatAliasW() const { return plantTvW() + 6; }
  constexpr int plantControllerTermW() const { return plantTvW() + 78; }
  constexpr int plantControllerAliasW() const { return plantTvW() + 90; }
  constexpr int nSignAliases() const { return 90 * N + 18; }

  // ---- circuit mixing volumes v = 0 valve, 1 split, 2 split_a, 3 split_b, 4 pip1 ----
  // An offset of a plain circuit block, moved to circuit k's block: with ten
  // floors circuit N-1 lacks its entry 160 and circuit N has one more at 139.
  constexpr int circuitTvAt(int k, int offset) const {
    if (shiftedTopCircuits() && circuitTvKind(k) == CircuitTvKind::Middle && k == N - 1 && offset > 160)
      return circuitTvW(k) + offset - 1;
    if (shiftedTopCircuits() && circuitTvKind(k) == CircuitTvKind::Last && offset >= 139)
      return circuitTvW(k) + offset + 1;
    return circuitTvW(k) + offset;
  }
  // The loop starts in circuit 1 (split_a merged with the supply end) and
  // ends in circuit N (split_b merged with the return end).
  constexpr bool circuitOpensLoop(int k) const { return k == 1; }
  constexpr bool circuitClosesLoop(int k) const { return k == N; }
  // State of volume v (circuitHasVolume(k, v)).
  constexpr int circuitVolumeX(int k, int v) const {
    int x = circuitX(k) + 7;
    for (int j = 0; j < v; ++j) x += circuitHasVolume(k, j) ? 1 : 0;
    return x;
  }
  // Specific enthalpy (outflow enthalpy of the first port) of volume v.
  constexpr int circuitVolumeEnthalpyW(int k, int v) const {
    const bool first = circuitOpensLoop(k);
    const bool last = circuitClosesLoop(k);
    constexpr int plain[5] = {103, 123, 139, 155, 170};
    const int offset = v == 3 && first ? 157 : v == 4 ? (first && !last ? 172 : last && !first ? 168 : 170) : plain[v];
    return circuitTvAt(k, offset);
  }
  // First of the volume's port enthalpy flows (three; two for pip1).
  constexpr int circuitVolumeTermW(int k, int v) const {
    const bool first = circuitOpensLoop(k);
    const bool last = circuitClosesLoop(k);
    constexpr int plain[5] = {119, 136, 152, 167, 183};
    const int offset = v == 3 && first ? 169 : v == 4 ? (first && !last ? 185 : last && !first ? 181 : 183) : plain[v];
    return circuitTvAt(k, offset);
  }
  // Mass flows of the circuit: 0 radiator, 1 split_a to valve, 2 split to the
  // valve's third port, 3 split and split_b, 4 split_a and split_b, 5 split_b
  // to the next split_a (not in circuit N).
  constexpr int circuitLoopFlowW(int k, int j) const {
    constexpr int plain[6] = {11, 101, 104, 124, 141, 156};
    const int offset = circuitOpensLoop(k) && j == 4 ? 140 : circuitOpensLoop(k) && j == 5 ? 158 : plain[j];
    return circuitTvAt(k, offset);
  }
  // Enthalpies of the first and fifth radiator volumes.
  constexpr int circuitRadiatorEnthalpyW(int k, int j) const { return circuitTvW(k) + (j == 1 ? 13 : 15); }
  // Scratch of the loop: per circuit the radiator flow's forward and reverse
  // flags (written by the radiator unit) and one flag per volume of each of
  // the five other flows, at the end of the scratch area.
  static constexpr int circuitFlagCount() { return 12; }
  constexpr int loopFlagScratch() const { return nScratchReal() - circuitFlagCount() * N - plantFlagCount(); }
  constexpr int circuitRadiatorForwardFlag(int k) const { return loopFlagScratch() + circuitFlagCount() * (k - 1); }
  constexpr int circuitRadiatorReverseFlag(int k) const { return circuitRadiatorForwardFlag(k) + 1; }
  // Flow j = 1 .. 5 of circuitLoopFlowW: the flag of the volume a positive
  // flow enters (downstream) and of the other one.
  constexpr int circuitFlowFlag(int k, int j, bool downstream) const {
    return circuitRadiatorForwardFlag(k) + 2 * j + (downstream ? 0 : 1);
  }
  // Flags and caches of the plant terms.
  static constexpr int plantFlagCount() { return 16; }
  constexpr int plantFlagScratch() const { return nScratchReal() - plantFlagCount(); }

  // ---- room controllers k = 1 .. N --------------------------------------------------
  // Parameter record p: set-point and measurement weights p, p+1, anti-windup
  // gain p+5, integrator gain p+12, time constant of the derivative part
  // p+20, its zero-gain flag p+23.
  constexpr int roomControllerW(int k) const { return circuitConstW(k) + 22; }
  constexpr int roomControllerAntiWindupDp(int k) const { return circuitDp(k) + 14; }
  // Limited output; the unlimited output is 9 further, D.u 10.
  constexpr int roomControllerOutputW(int k) const { return circuitTvW(k); }
  // ==== auxiliary level: accepted-point checks, solar angles, monitoring =======

  // ---- zone k: the air volume's medium and its inlet -------------------------------
  // Entries of the medium record (zoneMediumW(k, o)): X[1] +1, the mean
  // pressure +2, h +20, T +32, X[2] +33, dT +39; the inlet's mass fractions
  // X_in_internal[1], [2] at +17, +18.
  constexpr int zoneAirWaterFractionW(int k) const { return zoneMediumW(k, 1); }
  constexpr int zoneAirMeanPressureW(int k) const { return zoneMediumW(k, 2); }
  constexpr int zoneAirMediumEnthalpyW(int k) const { return zoneMediumW(k, 20); }
  constexpr int zoneAirMediumTemperatureW(int k) const { return zoneMediumW(k, 32); }
  constexpr int zoneAirDryFractionW(int k) const { return zoneMediumW(k, 33); }
  constexpr int zoneAirDeltaTW(int k) const { return zoneMediumW(k, 39); }
  constexpr int zoneInletFractionW(int k, int i) const { return zoneMediumW(k, 16 + i); }  // i = 1, 2
  // fluidVolume_internal of the air volume and its air-mass state.
  constexpr int zoneAirVolumeW(int k) const { return zoneAirAnchorW(k, 92); }
  constexpr int zoneAirMassX(int k) const { return zoneX(k) + 2; }
  // The inner-surface port p's short-wave term (the entry after its
  // moisture x; the window port's after its two irradiances) and the zone's
  // short-wave flow Q_flow_Sw (three entries after the last port's x).
  constexpr int zoneShortWaveTermW(int k, int p) const {
    return zoneSurfaceFlowW(k, p) + (p == zoneWindowPort(k) ? 4 : 2);
  }
  constexpr int zoneShortWaveFlowW(int k) const { return zoneSurfaceFlowW(k, zoneSurfaceCount(k)) + 4; }

  // ---- radiator circuit k: water volumes v = 0 valve, 1 split, 2 split_a, 3 split_b, 4 pip1 ----
  // Offsets of a circuit's time-varying block by composition (First, Middle,
  // plain Last, Single), moved by circuitTvAt.
  static constexpr int circuitComposition(CircuitTvKind kind) {
    return kind == CircuitTvKind::First ? 0 : kind == CircuitTvKind::Middle ? 1 : kind == CircuitTvKind::Last ? 2 : 3;
  }
  constexpr int circuitVolumeTemperatureW(int k, int v) const {
    constexpr int t[5][4] = {
        {116, 116, 116, 116}, {133, 133, 133, 133}, {149, 149, 149, 149}, {166, 164, 160, 162}, {182, 180, 178, 180}};
    return circuitTvAt(k, t[v][circuitComposition(circuitTvKind(k))]);
  }
  // The pressure tested: the valve's is that of its outlet valve.res1.port_b.
  constexpr int circuitVolumePressureW(int k, int v) const {
    constexpr int p[5][4] = {
        {12, 12, 12, 12}, {127, 127, 127, 127}, {142, 143, 143, 142}, {160, 158, 155, 157}, {122, 122, 122, 122}};
    return circuitTvAt(k, p[v][circuitComposition(circuitTvKind(k))]);
  }
  // Monitoring rows 1 .. 31: the offset of the row in a middle circuit's
  // block (the first of five for rows 6 to 9) and the move of its group by
  // composition (rows 1-18, 19-21, 22-31).
  static constexpr int circuitMonitorOffset(int row) {
    constexpr int o[32] = {0,   1,   16,  17,  18,  21,  26,  27,  80,  85,  115, 117, 118, 132, 134, 135,
                           148, 150, 151, 163, 165, 166, 172, 173, 174, 176, 177, 178, 179, 181, 182, 185};
    return o[row];
  }
  constexpr int circuitMonitorW(int k, int row) const {
    constexpr int move[3][4] = {{0, 0, 0, 0}, {2, 0, -4, -2}, {2, 0, -2, 0}};
    const int group = row <= 18 ? 0 : row <= 21 ? 1 : 2;
    return circuitTvAt(k, circuitMonitorOffset(row) + move[group][circuitComposition(circuitTvKind(k))]);
  }
  // Inputs: the radiator flow m (b - 1) with b = valve.res1.port_b.p, then
  // h_1, p_b, h_3; the medium temperatures T'_j and T_j of radiator volume j.
  constexpr int circuitMonitorBaseW(int k) const { return circuitTvW(k) + 12; }
  static constexpr int circuitRadiatorVolumeOffset(int j) { return j < 5 ? 10 * j : 49; }
  constexpr int circuitRadiatorMediumTW(int k, int j) const {
    return circuitMonitorBaseW(k) + 3 + circuitRadiatorVolumeOffset(j);
  }
  constexpr int circuitRadiatorVolumeTW(int k, int j) const {
    return circuitMonitorBaseW(k) + circuitRadiatorVolumeOffset(j);
  }
  // pip1.res.ARound and the pipe wall's temperature term of the circuit.
  constexpr int circuitPipeAreaW(int k) const { return circuitConstW(k) + 1071; }
  constexpr int circuitPipeWallTermW(int k) const { return circuitConstW(k) + 1140; }
  // The room set point (DP[3003] of ten floors).
  constexpr int circuitSetPointDp() const { return roomSetPointDp(); }

  // ---- plant ----------------------------------------------------------------------------
  // States: the boiler's dry mass, the outflow enthalpies of pipe_a and
  // pipe_b and the main circulation flow.
  constexpr int boilerMassX() const { return plantX(); }
  constexpr int pipeAEnthalpyX() const { return plantX() + 5; }
  constexpr int pipeBEnthalpyX() const { return plantX() + 6; }
  constexpr int plantFlowX() const { return plantX() + 8; }
  // pump.dp (W[35393] of ten floors) and the enthalpy at circuit 1's supply
  // end that the plant's port temperatures read.
  constexpr int pumpDpW() const { return plantTvW() + 77; }
  constexpr int supplyEndEnthalpyW() const { return circuitTvAt(1, 143); }
  // The reciprocals of boiler.fue.h and boiler.fue.d, refreshed with the
  // parameters-changed flag: the last two entries of the plant's extra run.
  constexpr int fuelInverseScratch(int j) const { return plantExtraScratch() + 20 + j; }
  // The weather value of the monitoring and its abscissa.
  constexpr int weatherMonitorW() const { return exteriorRadiationTvW() + 10 * N + 8; }
  constexpr int weatherAbscissaW() const { return plantTvW() + 101; }
  constexpr int weatherTableIdW() const { return plantW(29647); }
  // The boiler volume: its water mass, specific enthalpy (the boiler's
  // outlet enthalpy) and medium temperature.
  constexpr int boilerVolumeMassW() const { return plantW(28884); }
  constexpr int boilerOutletEnthalpyW() const { return plantTvW() + 1; }
  constexpr int boilerVolumeTemperatureW() const { return plantTvW() + 8; }
  // Water masses of the first volumes of pipe_a and pipe_b.
  constexpr int pipeAVolumeMassW() const { return plantW(29091); }
  constexpr int pipeBVolumeMassW() const { return plantW(29219); }
  // Energy m*h of the water volumes that have no energy state: the boiler's,
  // pipe_a's and pipe_b's first, split_a of circuit 1 and split_b of
  // circuit N (the loop's two ends).
  constexpr int boilerVolumeEnergyW() const { return plantTvW() + 10; }
  constexpr int pipeAVolumeEnergyW() const { return plantTvW() + 48; }
  constexpr int pipeBVolumeEnergyW() const { return plantTvW() + 66; }
  constexpr int loopStartEnergyW() const { return circuitTvAt(1, 152); }
  constexpr int loopEndEnergyW() const { return circuitTvAt(N, oneFloor() ? 165 : 163); }

  // ---- initial checks -------------------------------------------------------------------
  // boiler.tau; the flow-resistance flags and m_flow_turbulent of pipe_a's
  // and pipe_b's resistances.
  constexpr int boilerTauW() const { return plantW(28836); }
  constexpr int pipeAResTurbulentW() const { return plantW(29022); }
  constexpr int pipeAResFlagW() const { return plantW(29028); }
  constexpr int pipeBResFlagW() const { return plantW(29156); }
  // The pump curve: the minimum-decrease flag, pump.eff.kRes and
  // pump.eff.per.pressure.V_flow[2]; nominalValuesDefineDefaultPressureCurve.
  constexpr int pumpMinimumDecreaseW() const { return plantW(29585); }
  constexpr int pumpKResW() const { return plantW(29486); }
  constexpr int pumpCurveFlow2W() const { return plantW(29410); }
  constexpr int pumpDefaultCurveDp() const { return plantDpAt(2923); }
  // boiler.eta.
  constexpr int boilerEtaDp() const { return plantDpAt(2853); }

  // ---- exterior surface k: solar angles ---------------------------------------------
  // R: the zenith angle of the surface's radiation record (cosAngleInc +1,
  // cosAngleZen +2, angleDec +3, timeSun +6, sinAngleLat +10, cosAngleLat
  // +11, arg +12, the quotient +13, the azimuth magnitude +14); O: its angle
  // of incidence (azimuth +1, altitude +2, a window's term -3).
  constexpr int solarAngleRecordW(int k) const { return solarRecordW(k) + 2; }
  constexpr int solarAngleOutputW(int k) const { return exteriorSurfaceUnitW(k) + 5; }
  // The parameter copy of floor f's window that its window term takes.
  constexpr int windowTermFactorW(int f) const { return windowAreaW(f) + 73; }
};

}  // namespace korvel
