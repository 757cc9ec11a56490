// Parameter units of the zone air volumes and the envelope: the exterior
// pairs, the zone air unit, the construction unit with its window entries
// and circuit copies, the construction-layer discretisation, the initial
// states of layers, circuits and plant, the controller-limit and pump-speed
// checks and the material names of the string variables.
//
// Every unit works over a Layout and the model's arrays for one instance
// (construction c in visiting order, zone k, circuit k, ...); it owns no
// memory and builds its message texts only on the way to a reported error.
// The guarded operations report through the run-time's error path and
// unwind.
#pragma once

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

// ---- parameter section ------------------------------------------------------------
// Exterior surface i: W[a] := W[6], W[a+1] := DP[5].
void exteriorSurfacePair(const Layout& L, int i, const double* DP, double* W);
// Zone k's air volume entries; scratch entry k-1.
void zoneAirParameters(const Layout& L, int k, const double* DP, double* W, double* scratch);
// Construction c of the visiting order (a window: its area and copies).
void constructionParameters(const Layout& L, int c, const double* DP, double* W, double* scratch);
// After the roof: the one-floor slab type's total and the circuits' nominal
// copies.
void constructionsEnd(const Layout& L, const double* DP, double* W);
// Limited controller k = 1 .. N+1 (room controllers, then the boiler's):
// yMax >= yMin.
void controllerLimits(const Layout& L, int k, const double* DP);

// ---- initial values ------------------------------------------------------------------
// Temperatures of the layers of construction c (a window: its node).
void initialConstructionTemperatures(const Layout& L, int c, const double* W, double* X);
// Circuit k: the controller's D.x and the energies of its volumes.
void initialCircuitEnergies(const Layout& L, int k, const double* W, double* X);
// Plant: boiler temperature, boiler controller D.x, pump volume energy and
// pump speed, with the speed's bounds check.
void initialPlantValues(const Layout& L, const double* DP, const double* W, double* X);
void checkPumpSpeed(double speed);

// ---- initialization systems ------------------------------------------------------------
// Integrator state of controller k := 0; the boiler's (k = N+1) also clears
// the seven plant entries no block reads.
void controllerIntegratorReset(const Layout& L, int k, double* X, double* W);
// Layer discretisation of layer l of construction c.
void layerDiscretisation(const Layout& L, int c, int layer, const double* DP, double* W, StackData* sd);

// ---- string variables ------------------------------------------------------------------
// Each text goes through store (the kernel's string-variable setter unless
// a caller passes its own).
using TextStore = void (*)(InstanceData* did, const char* text, int slot);
// Construction c's material names (a window: the empty name).
void constructionNames(const Layout& L, int c, InstanceData* did, TextStore store = nullptr);
// The material names of the construction-type records.
void constructionTypeNames(const Layout& L, InstanceData* did, TextStore store = nullptr);
// "tabInfo" and "tabData" in their four slots.
void tableNames(const Layout& L, InstanceData* did, TextStore store = nullptr);

}  // namespace korvel
