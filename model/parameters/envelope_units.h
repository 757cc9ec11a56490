// Parameter units of the zone air volumes and the envelope: the exterior
// pairs, the zone air unit, the construction unit with its window entries
// and circuit copies, the construction-layer discretisation, the initial
// states of layers, circuits and plant, the controller-limit and pump-speed
// checks and the material names of the string variables.
//
// Every unit works over a Layout and the model's arrays; it owns no memory
// and builds its message texts only on the way to a reported error.  The
// guarded operations report through the run-time's error path and unwind.
#pragma once

#include <stddef.h>

#include "layout.h"

struct InstanceData;
struct StackData;

namespace korvel {

// One layer material: its name, the literal of the layer's conductance
// factor as the model prints it, that factor, and the volumetric heat
// capacity rho*c.
struct LayerMaterial {
  const char* name;
  const char* factorText;
  double factor;
  double heatCapacity;
};

struct ConstructionTypeData {
  int layers;
  LayerMaterial material[5];
};

// The materials of a construction type (walls, bottom, slabs, roof, door).
const ConstructionTypeData& constructionType(ConstructionKind kind);

// Component path of construction c ("building.wall_2_floor_3"); answers the
// length written (the text is cut to size - 1).
int constructionPath(const Layout& L, int c, char* out, size_t size);

// ---- parameter section ------------------------------------------------------------
// W[a] := W[6], W[a+1] := DP[5] for every exterior surface.
void exteriorPairs(const Layout& L, const double* DP, double* W);
// Zone k's air volume entries; scratch entry k-1.
void zoneAirUnit(const Layout& L, int k, const double* DP, double* W, double* scratch);
// Construction c of the visiting order (a window: its entries).
void constructionUnit(const Layout& L, int c, const double* DP, double* W, double* scratch);
// Every construction in visiting order, the one-floor slab total and the
// circuits' nominal copies.
void constructionUnits(const Layout& L, const double* DP, double* W, double* scratch);
// The limited controllers: yMax >= yMin of every room controller, then of
// the boiler set-point controller.
void checkControllerLimits(const Layout& L, const double* DP);

// ---- initial values ------------------------------------------------------------------
// Layer and window temperatures, circuit and plant states, the pump speed
// check.
void initialEnvelopeStates(const Layout& L, const double* W, double* X);
void initialCircuitStates(const Layout& L, const double* W, double* X);
void initialPlantStates(const Layout& L, const double* DP, const double* W, double* X);
void checkPumpSpeed(double speed);

// ---- initialization systems ------------------------------------------------------------
// The controller integrators and the seven cleared plant entries.
void clearControllerIntegrators(const Layout& L, double* X, double* W);
// Layer discretisation of layer l of construction c; all layers in order.
void layerUnit(const Layout& L, int c, int layer, const double* DP, double* W, StackData* sd);
void layerUnits(const Layout& L, const double* DP, double* W, StackData* sd);

// ---- string variables ------------------------------------------------------------------
// The material names of every construction and type record and the table
// names, each through store (the kernel's string-variable setter unless a
// caller passes its own).
using TextStore = void (*)(InstanceData* did, const char* text, int slot);
void storeMaterialNames(const Layout& L, InstanceData* did, TextStore store = nullptr);

}  // namespace korvel
