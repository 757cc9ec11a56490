// Initial states of the layers, circuits and plant, the controller
// integrators and the construction-layer discretisation.
#include "envelope_text.h"
#include "envelope_units.h"
#include "matrixop.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// Sets the start values of the state vector X from parameters already placed in W, and derives
// width, heat capacity and conductances of each construction layer. Temperatures are stored as
// they are for constructions and the boiler, while water volumes are stored as energies relative
// to 273.15 K. The controller integrators are zeroed by a separate function, so a circuit's states
// are complete only after both have run.
constexpr double kWaterHeatCapacity = 4165531.824;  // J/(m3 K)

// Zero at 273.15 K and negative below it: 0.001 m3 at 293.15 K holds about 83311 J.
inline double waterEnergy(double V, double T) { return kWaterHeatCapacity * V * (T - 273.15); }

// "<path>.construction.layer[<l>]"
void layerPath(const Layout& L, int c, int layer, UnitText& t) {
  constructionPath(L, c, t);
  t.add(".construction.layer[").add(layer).add("]");
}

__attribute__((noinline)) double zeroNodeWidth(const Layout& L, int c, int layer, int face, double numerator,
                                               double dx) {
  UnitText num;
  UnitText path;
  layerPath(L, c, layer, path);
  num.add(constructionType(L.constructionKind(c)).material[layer - 1].factorText).add("*(");
  num.add(path.s).add(".lengthY*").add(path.s).add(".lengthZ)");
  UnitText den;
  den.add(path.s).add(face == 1 ? ".dx[1]" : ".dx[i-1]");
  char numText[kTextLimit + 1], denText[kTextLimit + 1];
  return diverr(num.cut(numText), den.cut(denText), numerator, dx);
}

// The call-context text of the second face; it stays valid until the
// context is cleared.
thread_local UnitText faceContext;

}  // namespace

void initialConstructionTemperatures(const Layout& L, int c, const double* W, double* X) {
  if (L.constructionKind(c) == ConstructionKind::Window) {
    X[L.layerStateX(c, 1)] = W[L.windowStartTemperatureW(L.constructionFloor(c))];
    return;
  }
  for (int l = 1; l <= L.constructionLayersOf(c); ++l) X[L.layerStateX(c, l)] = W[L.layerRecordW(c, l) + 4];
}

void initialCircuitEnergies(const Layout& L, int k, const double* W, double* X) {
  double* x = X + L.circuitX(k);
  x[1] = W[L.circuitPidDxW(k)];
  for (int j = 1; j <= 5; ++j) {
    const double T = W[L.circuitRadiatorTW(k, j)];
    // A radiator element stores heat in its water and in its dry mass, so the second term adds the
    // dry heat capacity times the same temperature difference.
    x[1 + j] = kWaterHeatCapacity * W[L.circuitRadiatorVW(k, j)] * (T - 273.15) +
               (T - 273.15) * W[L.circuitRadiatorCSenW(k, j)];
  }
  // States 0 and 1 belong to the controller and 2 to 6 to the radiator. The index advances only
  // for volumes the circuit has, so an absent one leaves no gap.
  int i = 7;
  for (int v = 0; v < 5; ++v)
    if (L.circuitHasVolume(k, v)) x[i++] = waterEnergy(W[L.circuitVolumeVW(k, v)], W[L.circuitVolumeTW(k, v)]);
}

void initialPlantValues(const Layout& L, const double* DP, const double* W, double* X) {
  X[L.plantX()] = DP[L.boilerTemperatureDp()];
  X[L.boilerPidDxX()] = W[L.boilerPidDxW()];
  X[L.pumpVolumeX()] = waterEnergy(W[L.pumpVolumeVW()], W[L.pumpVolumeTW()]);
  X[L.pumpSpeedX()] = W[L.pumpSpeedW()];
  checkPumpSpeed(X[L.pumpSpeedX()]);
}

void controllerIntegratorReset(const Layout& L, int k, double* X, double* W) {
  if (k <= L.nCircuits()) {
    X[L.circuitX(k)] = 0.0;
    return;
  }
  X[L.boilerPidIntegratorX()] = 0.0;
  for (int i = 0; i < 7; ++i) W[L.plantClearedW() + i] = 0.0;
}

void layerDiscretisation(const Layout& L, int c, int layer, const double* DP, double* W, StackData* sd) {
  const LayerMaterial& m = constructionType(L.constructionKind(c)).material[layer - 1];
  const int r = L.layerRecordW(c, layer);
  double* dx = W + r + 5;
  double* C = W + r + 8;
  double* CTh = W + r + 6;
  RealFillAssign(0.0, QINJRealTemporaryDense(dx, sd, 1, 1));
  QINJPopAllMarks(sd);
  RealFillAssign(0.0, QINJRealTemporaryDense(C, sd, 1, 1));
  QINJPopAllMarks(sd);
  RealFillAssign(0.0, QINJRealTemporaryDense(CTh, sd, 1, 2));
  QINJPopAllMarks(sd);

  // One floor: the roof's layers take its width and height parameters.
  const bool roofOfOneFloor = L.oneFloor() && L.constructionKind(c) == ConstructionKind::Roof;
  const double lengthY = roofOfOneFloor ? DP[L.roofBase().dp] : W[r + 1];
  const double lengthZ = roofOfOneFloor ? DP[L.roofBase().dp + 1] : W[r + 2];

  // The layer is a single node as wide as the layer is thick.
  dx[0] = W[r];
  C[0] = ((W[r] * m.heatCapacity) * lengthY) * lengthZ;
  const double g1 = m.factor * (lengthY * lengthZ);
  // Conductance is factor times area over width: 0.6 * 10 / 0.03 = 200. A zero thickness goes to
  // the report instead.
  CTh[0] = dx[0] == 0.0 ? zeroNodeWidth(L, c, layer, 1, g1, dx[0]) : g1 / dx[0];

  // Resetting the length is enough to reuse the buffer, because add writes from position n and
  // terminates the text again.
  faceContext.n = 0;
  layerPath(L, c, layer, faceContext);
  faceContext.add(".dx[i-1]");
  enterLibraryCall(sd, faceContext.s);
  const double d2 = RealElement(QINJRealTemporaryDense(dx, sd, 1, 1), 1);
  const double g2 = m.factor * (lengthY * lengthZ);
  // With a single node the second face divides by the same width, so both conductances come out
  // equal.
  CTh[1] = d2 == 0.0 ? zeroNodeWidth(L, c, layer, 2, g2, d2) : g2 / d2;
  QINJPopAllMarks(sd);
}

}  // namespace korvel
