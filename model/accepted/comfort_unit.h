// The thermal comfort unit of a zone at accepted points.
#pragma once

#include "layout.h"
#include "nonlinear/systems.h"
#include "sequence/block.h"

namespace korvel {

// Where the unit of zone k reads and writes: W[b] TAir, b+1 xAir, b+2 the
// medium pressure, b+3 the operative temperature, b+4 PMV, b+5 PPD, b+6
// Tcl, b+7 M, b+8 W, b+9 fcl, b+10 hc, b+11 Icl, b+12 hcf, b+13 hcn, b+14
// tcl; W[t] Tr; W[m] the zone-air lines; U[u] clo, met, work, air speed;
// d the start-guess entry holding the relation hcf > hcn as the system uses it.
struct ComfortDescriptor {
  int k;
  const NlSystemTable* table;  // the floor count's system table
  int system;
  int scratch;  // the system's scratch record (comfortScratch)
  int b, t, m, u, d;
  int r1, r2;
  int remembered;  // last-value slot of Tcl
};
const ComfortDescriptor& comfortDescriptor(const Layout& L, int k);

// What the fixed point keeps between evaluations, in the system's scratch
// record: hc, tcl, Tcl and hcn of the last pass and the relation's value
// before a pass.
struct ComfortStorage {
  double* oldVector;  // 4
  double* crossingBase;
};
int comfortScratch(const Layout& L, int k);

// Steps of the unit; 0, or 1 when the fixed point failed and the level ends.
int comfortSolve(Block& b, const ComfortDescriptor& u, ComfortStorage& storage);

// PPD as a fraction of the predicted mean vote.
double comfortPpd(double pmv);

}  // namespace korvel
