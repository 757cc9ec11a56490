// The surface geometry unit of a construction: its position, the eight
// vertices of its outer and inner face in building coordinates and the
// dimensions of its layers, with the call-context texts of the rotations.
//
// The unit works over a Layout and the model's arrays for one construction;
// it owns no memory.  Every step keeps its result in the unit's scratch
// entries, so the steps may run in separate calls; the rotations report
// through the run-time's error path and unwind.
#pragma once

#include "layout.h"
#include "sequence/orders.h"
#include "units/units.h"

struct StackData;

namespace korvel {

// The units of all 6N+2 constructions in visiting order, built once per
// floor count.
struct SurfaceGeometryList {
  int n;
  SurfaceGeometryUnit unit[6 * kMaxFloors + 2];
};
const SurfaceGeometryList& surfaceGeometries(const Layout& L);

// Call-context text of vertex m = 1 .. 8 of unit u: which = 1 the tilt
// rotation, 2 the azimuth rotation (wrapping the first).  geometryText
// writes the whole text into out (truncated to size - 1) and answers its
// full length; geometryCallText answers the stored form (at most 400
// characters), built once per floor count.
int geometryText(const SurfaceGeometryUnit& u, int m, int which, char* out, int size);
const char* geometryCallText(const Layout& L, int c, int m, int which);

// The steps of one unit, in this order: position, vertices 1 .. 8, layers.
void geometryPosition(const SurfaceGeometryUnit& u, const double* DP, double* W);
void geometryVertex(const Layout& L, const SurfaceGeometryUnit& u, int m, const double* DP, double* W,
                    double* scratch, StackData* sd);
void geometryLayers(const SurfaceGeometryUnit& u, const double* DP, double* W);
// The whole unit.
void surfaceGeometry(const Layout& L, const SurfaceGeometryUnit& u, const double* DP, double* W, double* scratch,
                     StackData* sd);

// Ahead of the first unit: each zone's second airpathOut.X_in_internal
// element from its parameter.
void geometryRunHead(const Layout& L, const double* DP, double* W);

}  // namespace korvel
