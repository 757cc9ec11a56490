// Position, vertices and layer dimensions of the constructions.
#include "surface_geometry.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "conventions/conventions.h"
#include "conventions/once.h"
#include "library_functions.h"
#include "matrixop.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// The rotation axes of the model: x for the tilt, z (not of unit length)
// for the azimuth.
double kTiltAxis[3] = {1.0, 0.0, 0.0};
double kAzimuthAxis[3] = {0.0, 0.0, 0.1};
// Minus pi/180: converts degrees to radians and reverses the sense of rotation, so 90 degrees
// becomes about -1.5708.
constexpr double kAngleFactor = -0.017453292519943295;

// Signs of half the width and half the height at vertex m = 1 .. 8: the
// outer face counter-clockwise, the inner face the other way round.
constexpr bool kPlusX[8] = {false, true, true, false, false, false, true, true};
// Read together with kPlusX at index m - 1. Vertices 1 to 4 run (-,-), (+,-), (+,+), (-,+) and 5
// to 8 run (-,-), (-,+), (+,+), (+,-), so changing one table alone breaks the winding of a face.
constexpr bool kPlusY[8] = {false, false, true, true, false, true, true, false};

// Wraps three consecutive doubles as a run-time array. The assignments below write through it, and
// later steps read the results straight from data.
inline RealArray view(double* data, StackData* sd) { return QINJRealTemporaryDense(data, sd, 1, 3); }

// The stored texts of one floor count: 16 per construction.
struct GeometryTexts {
  std::vector<std::string> text;
  // Fills text in the order construction, vertex, rotation, which the index in geometryCallText
  // relies on. Each text is formatted whole and then shortened by cutText.
  explicit GeometryTexts(const Layout& L) {
    const SurfaceGeometryList& list = surfaceGeometries(L);
    text.reserve(16 * list.n);
    char whole[1024];
    char cut[kTextLimit + 1];
    for (int c = 0; c < list.n; ++c)
      for (int m = 1; m <= 8; ++m)
        for (int which = 1; which <= 2; ++which) {
          geometryText(list.unit[c], m, which, whole, sizeof whole);
          text.emplace_back(cutText(whole, cut));
        }
  }
};

}  // namespace

// Builds the list on the first request for a floor count and then hands out the same static entry,
// so the reference stays valid. L.N indexes both tables and must lie in 0 .. kMaxFloors.
const SurfaceGeometryList& surfaceGeometries(const Layout& L) {
  static SurfaceGeometryList table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  const int N = L.N;
  callOnce(once[N], [&] {
    SurfaceGeometryList& list = table[N];
    list.n = L.nConstructions();
    for (int c = 0; c < list.n; ++c) list.unit[c] = surfaceGeometryUnit(L, c);
  });
  return table[N];
}

// The azimuth text opens with the function name twice because the tilt call is its first argument.
// An m outside 1 .. 8 would index past the sign tables.
int geometryText(const SurfaceGeometryUnit& u, int m, int which, char* out, int size) {
  const char* x = kPlusX[m - 1] ? "0.5" : "(-0.5)";
  const char* y = kPlusY[m - 1] ? "0.5" : "(-0.5)";
  const char* c = u.name;
  char z[128];
  if (m <= 4)
    snprintf(z, sizeof z, "0.0");
  else
    snprintf(z, sizeof z, "building.%s.position_internal[3]-building.%s.thickness", c, c);
  const char* f = "BuildingSystems.Buildings.Geometries.Functions.rotateVector(";
  if (which == 1)
    return snprintf(out, size_t(size),
                    "%s{%s*building.%s.width_internal, %s*building.%s.height_internal, %s}, {1.0, 0.0, 0.0}, "
                    "(-0.017453292519943295)*building.%s.angleDegTil_internal)",
                    f, x, c, y, c, z, c);
  return snprintf(out, size_t(size),
                  "%s%s{%s*building.%s.width_internal, %s*building.%s.height_internal, %s}, {1.0, 0.0, 0.0}, "
                  "(-0.017453292519943295)*building.%s.angleDegTil_internal), {0.0, 0.0, 0.1}, "
                  "(-0.017453292519943295)*building.%s.angleDegAzi_internal)",
                  f, f, x, c, y, c, z, c, c);
}

const char* geometryCallText(const Layout& L, int c, int m, int which) {
  static Once once[kMaxFloors + 1];
  static std::unique_ptr<const GeometryTexts> texts[kMaxFloors + 1];
  const int N = L.N;
  // Building the texts calls surfaceGeometries, which guards its list with a separate Once, so the
  // two can nest.
  callOnce(once[N], [&] { texts[N].reset(new GeometryTexts(L)); });
  // For c = 1, m = 3, which = 2 the index is 16 + 4 + 1 = 21.
  return texts[N]->text[size_t(16 * c + 2 * (m - 1) + (which - 1))].c_str();
}

void geometryPosition(const SurfaceGeometryUnit& u, const double* DP, double* W) {
  W[u.p] = DP[u.d + 4];
  W[u.p + 1] = DP[u.d + 5];
  // Without copiesHeight the third coordinate keeps the value already in W; geometryVertex reads
  // it in both cases.
  if (u.copiesHeight) W[u.p + 2] = DP[u.d + 6];
}

// Builds the offset in the construction's own frame, tilts it, turns it by the azimuth and adds
// the position. With a width of 10 and a height of 3, vertex 2 starts at (5, -1.5, 0).
void geometryVertex(const Layout& L, const SurfaceGeometryUnit& u, int m, const double* DP, double* W,
                    double* scratch, StackData* sd) {
  const int c = u.c;
  const double w = DP[u.d];
  const double h = DP[u.d + 1];
  const double x = kPlusX[m - 1] ? 0.5 * w : (-0.5) * w;
  const double y = kPlusY[m - 1] ? 0.5 * h : (-0.5) * h;
  const double thickness = u.thicknessInW ? W[u.thickness] : DP[u.thickness];
  // The inner face reads the third position coordinate, so geometryPosition must have run before
  // vertices 5 to 8.
  const double z = m <= 4 ? 0.0 : W[u.p + 2] - thickness;
  double* av = scratch + L.geometryVertexScratch(c, m);
  double* a1 = scratch + L.geometryFirstRotationScratch(c, m);
  double* a2 = scratch + L.geometrySecondRotationScratch(c, m);
  double* tiltAxis = scratch + L.geometryTiltAxisScratch();
  double* azimuthAxis = scratch + L.geometryAzimuthAxisScratch();
  // The axes go to scratch entries shared by all constructions and are written just once, so
  // vertex 1 of construction 0 must run before any other vertex that uses the same scratch.
  const bool axisCopies = c == 0 && m == 1;

  RealAssign(view(av, sd), QINJRealScalarArray(3, sd, x, y, z));
  QINJPopAllMarks(sd);
  if (axisCopies) {
    RealAssign(view(tiltAxis, sd), view(kTiltAxis, sd));
    QINJPopAllMarks(sd);
  }
  enterLibraryCall(sd, geometryCallText(L, c, m, 1));
  const double angle1 = kAngleFactor * DP[u.d + 3];
  RealAssign(view(a1, sd),
             BuildingSystems_Buildings_Geometries_Functions_rotateVector(sd, view(av, sd), view(tiltAxis, sd), angle1));
  leaveLibraryCall(sd);
  if (axisCopies) {
    RealAssign(view(azimuthAxis, sd), view(kAzimuthAxis, sd));
    QINJPopAllMarks(sd);
  }
  enterLibraryCall(sd, geometryCallText(L, c, m, 2));
  const double angle2 = kAngleFactor * DP[u.d + 2];
  RealAssign(view(a2, sd), BuildingSystems_Buildings_Geometries_Functions_rotateVector(sd, view(a1, sd),
                                                                                       view(azimuthAxis, sd), angle2));
  leaveLibraryCall(sd);
  RealAssign(view(W + L.geometryVertexW(c, m), sd), QINJRealAdd(sd, view(W + u.p, sd), view(a2, sd)));
  QINJPopAllMarks(sd);
}

void geometryLayers(const SurfaceGeometryUnit& u, const double* DP, double* W) {
  // Every layer takes the width and height of the whole construction; a count of zero writes
  // nothing.
  for (int i = 0; i < u.layers; ++i) {
    W[u.layerW + Layout::layerRecordStride() * i] = DP[u.d];
    W[u.layerW + Layout::layerRecordStride() * i + 1] = DP[u.d + 1];
  }
}

void surfaceGeometry(const Layout& L, const SurfaceGeometryUnit& u, const double* DP, double* W, double* scratch,
                     StackData* sd) {
  geometryPosition(u, DP, W);
  for (int m = 1; m <= 8; ++m) geometryVertex(L, u, m, DP, W, scratch, sd);
  geometryLayers(u, DP, W);
}

void geometryRunHead(const Layout& L, const double* DP, double* W) {
  for (int k = 1; k <= L.nZones(); ++k) W[L.zoneMassFractionCopyW(k)] = DP[L.zoneMassFractionDp(k)];
}

}  // namespace korvel
