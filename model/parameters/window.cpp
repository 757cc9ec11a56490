// Parameter sections of the windows.
#include "parameters/surface_units.h"
#include "sequence/hooks.h"

namespace korvel {

// The transmission factor; after the top window the media pressures in bar
// of the boiler and pump volumes.
void parametersWindowTransmission(Block& b, const WindowUnit& w) {
  const Layout& L = b.L();
  windowTransmission(L, w.f, b.W);
  if (w.f == L.N) plantPressuresInBar(L, b.DP, b.W);
}

}  // namespace korvel
