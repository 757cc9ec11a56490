// Layer chain of an opaque construction: face temperatures and flows between
// adjacent layer nodes and the node temperature derivatives.
#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "parameters/envelope_text.h"
#include "sequence/fields.h"

namespace korvel {

// Models heat conduction through an opaque construction as nodes with heat capacity, joined by
// faces that store none. A descriptor built from the Layout holds the indices, and the step walker
// then alternates face solves, which write temperature and flow to W, with node solves, which turn
// those flows into derivatives in F. The flows at both ends of the chain must be in W before the
// end nodes are solved; for the bottom construction a separate call here supplies the far one.
DynamicsArrays dynamicsArrays(const Block& b) { return {b.X, b.F, b.DP, b.W, lastValues(b.did)}; }

DynamicsArrays startPointArrays(const Block& b) {
  return {b.X, b.F, b.DP, b.W, lastValues(b.did), EvaluationPoint::Start, b.iuser[QIN_I_FLAGS]};
}

bool unitScalarSingular(const DynamicsArrays& a, const char* name, const char* numText, const char* denText, double num,
                        double den, double start) {
  if (a.point == EvaluationPoint::Derivative) {
    SolveScalarError(name, numText, denText, 3, num, den);
    return false;
  }
  // NaN also compares unequal to zero, so only an exact 0/0 goes on to keep the preset the caller
  // has already stored.
  if (num != 0.0 || num != num) {
    SolveScalarError(name, numText, denText, 2, num, den);
    return false;
  }
  if (a.flags & QIN_FLAG_REPORT_SINGULAR) SolveScalarWarning(name, start);
  return true;
}

LayerChainUnit layerChainUnit(const Layout& L, int c, LayerWalk walk, const int* remembered) {
  LayerChainUnit u{};
  u.c = c;
  u.kind = L.constructionKind(c);
  u.n = L.constructionLayersOf(c);
  u.x = L.layerStateX(c, 1);
  u.record = L.layerRecordW(c, 1);
  u.face = L.layerInterfaceW(c);
  const int f = L.constructionFloor(c);
  u.zoneFlow = L.zoneSurfaceFlowW(f, L.zonePortOfConstruction(f, c));
  // Stays -1 except for the bottom, so layerChainBoundaryFlow may be called for that kind only.
  u.boundaryDp = -1;
  switch (u.kind) {
    case ConstructionKind::Bottom:
      u.farFlow = L.bottomBoundaryFlowW();
      u.boundaryDp = L.bottomBoundaryDp();
      break;
    // The far side of a slab is the last surface of the zone below, so f must be at least 2.
    case ConstructionKind::Slab: u.farFlow = L.zoneSurfaceFlowW(f - 1, L.zoneSurfaceCount(f - 1)); break;
    default: u.farFlow = L.exteriorFaceFlowW(L.exteriorSurfaceOf(c)); break;
  }
  u.walk = walk;
  // The nine seed entries limit a chain to five layers.
  for (int s = 0; s < 2 * u.n - 1; ++s) u.remembered[s] = remembered[s];
  return u;
}

namespace {

// Layer records lie 14 entries apart: CTh[1] of layer 3 is at record + 34.
inline double cth1(const LayerChainUnit& u, const double* W, int k) { return W[u.record + 14 * (k - 1) + 6]; }
inline double cth2(const LayerChainUnit& u, const double* W, int k) { return W[u.record + 14 * (k - 1) + 7]; }
inline double capacity(const LayerChainUnit& u, const double* W, int k) { return W[u.record + 14 * (k - 1) + 8]; }
inline int faceW(const LayerChainUnit& u, int k) { return u.face + 3 * (k - 1); }

void layerPath(const Layout& L, const LayerChainUnit& u, int k, UnitText& t) {
  constructionPath(L, u.c, t);
  t.add(".construction.layer[").add(k).add("]");
}

// Face k|k+1: conductance-weighted mean of the two nodes, then the flow
// into node k.
void faceStep(const Layout& L, const LayerChainUnit& u, int k, int seed, DynamicsArrays& a) {
  double* W = a.W;
  const double Tk = a.X[u.x + k - 1];
  const double Tk1 = a.X[u.x + k];
  // Equal flow on both sides of the face gives this mean. With Tk = 290, Tk1 = 280, CTh[2] of k =
  // 3 and CTh[1] of k+1 = 1, Tf = 1150/4 = 287.5 and the flow into node k is -7.5.
  const double num = cth1(u, W, k + 1) * Tk1 + cth2(u, W, k) * Tk;
  const double den = cth1(u, W, k + 1) + cth2(u, W, k);
  double& Tf = W[faceW(u, k)];
  const bool solved = unitScalarSolve(a, Tf, seed, 288.15, num, den, [&](auto report) {
    UnitText name, numText, denText;
    layerPath(L, u, k, name);
    name.add(".heatPort_x2.T");
    layerPath(L, u, k + 1, numText);
    numText.add(".CTh[1]*");
    layerPath(L, u, k + 1, numText);
    numText.add(".T[1]+");
    layerPath(L, u, k, numText);
    numText.add(".CTh[2]*");
    if (k == 1) {
      constructionPath(L, u.c, numText);
      numText.add(".construction.heatPort_source.T");
    } else {
      layerPath(L, u, k, numText);
      numText.add(".T[1]");
    }
    layerPath(L, u, k + 1, denText);
    denText.add(".CTh[1]+");
    layerPath(L, u, k, denText);
    denText.add(".CTh[2]");
    char c1[kTextLimit + 1], c2[kTextLimit + 1], c3[kTextLimit + 1];
    report(name.cut(c1), numText.cut(c2), denText.cut(c3));
  });
  // After a failed solve the flow entry keeps its earlier value.
  if (solved) W[faceW(u, k) + 1] = (Tf - Tk) * cth2(u, W, k);
}

// Node k: the heat entering through both faces over the capacity.
void nodeStep(const Layout& L, const LayerChainUnit& u, int k, int seed, DynamicsArrays& a) {
  const double* W = a.W;
  const double Z = W[u.zoneFlow];
  const double E = W[u.farFlow];
  const bool bottomEnd = u.kind == ConstructionKind::Bottom && k == u.n;
  // Face flows count positive towards layer 1, so face k heats node k and face k-1 drains it: 12
  // in and 5 out give 7. E leaves node n, except at the bottom, where it enters.
  double num;
  if (u.n == 1)
    num = -(Z + E);
  else if (bottomEnd)
    num = E - W[faceW(u, k - 1) + 1];
  else if (k == u.n)
    num = -(W[faceW(u, k - 1) + 1] + E);
  else if (k == 1)
    num = W[faceW(u, 1) + 1] - Z;
  else
    num = W[faceW(u, k) + 1] - W[faceW(u, k - 1) + 1];
  const double den = capacity(u, W, k);
  double& der = a.F[u.x + k - 1];
  unitScalarSolve(a, der, seed, 0.0, num, den, [&](auto report) {
    UnitText name, numText, denText;
    name.add("der(");
    layerPath(L, u, k, name);
    name.add(".T[1])");
    if (k == u.n && !bottomEnd) {
      numText.add(" -(( -");
      layerPath(L, u, k, numText);
      numText.add(".heatPort_x1.Q_flow)+( -");
      layerPath(L, u, k, numText);
      numText.add(".heatPort_x2.Q_flow))");
    } else {
      layerPath(L, u, k, numText);
      numText.add(".heatPort_x2.Q_flow-( -");
      layerPath(L, u, k, numText);
      numText.add(".heatPort_x1.Q_flow)");
    }
    layerPath(L, u, k, denText);
    denText.add(".C[1]");
    char c1[kTextLimit + 1], c2[kTextLimit + 1], c3[kTextLimit + 1];
    report(name.cut(c1), numText.cut(c2), denText.cut(c3));
  });
}

}  // namespace

// Positive when the boundary is warmer than node n; must run before that node's step, which reads
// it.
void layerChainBoundaryFlow(const LayerChainUnit& u, DynamicsArrays& a) {
  a.W[u.farFlow] = (a.DP[u.boundaryDp] - a.X[u.x + u.n - 1]) * cth2(u, a.W, u.n);
}

// Callers may split the walk into ranges but must keep ascending order, because a node reads flows
// written by earlier face steps.
void layerChainSteps(const Layout& L, const LayerChainUnit& u, int first, int last, DynamicsArrays& a) {
  const int n = u.n;
  for (int s = first; s < last; ++s) {
    const int seed = u.remembered[s];
    // With one layer this is step 0, so no face is touched.
    if (s == 2 * n - 2) {  // the closing node
      nodeStep(L, u, u.walk == LayerWalk::Down ? 1 : n, seed, a);
    } else if (u.walk == LayerWalk::Down) {
      // For n = 3: face 2|3, node 3, face 1|2, node 2, then closing node 1.
      const int k = n - 1 - s / 2;  // face k|k+1, then node k+1
      if (s % 2 == 0)
        faceStep(L, u, k, seed, a);
      else
        nodeStep(L, u, k + 1, seed, a);
    } else {
      // For n = 3: face 1|2, node 1, face 2|3, node 2, then closing node 3.
      const int k = 1 + s / 2;  // face k|k+1, then node k
      if (s % 2 == 0)
        faceStep(L, u, k, seed, a);
      else
        nodeStep(L, u, k, seed, a);
    }
  }
}

}  // namespace korvel
