// Surface humidity at accepted points: one scalar system per exterior
// surface and per inner-surface port, the moisture content x at the port
// balancing the air-side moisture flow against the transfer to the air,
//   (0.622/x + 1)*m + (xAir - x)*(beta*A*100000) = 0,

#pragma once

#include "layout.h"
#include "nonlinear/systems.h"
#include "sequence/block.h"

namespace korvel {

// One humidity system: where its unknown, inputs and parameter live.
struct HumidityUnit {
  const NlSystemTable* table;      // the floor count's system table
  int system;                      // index in the system table
  int x, beta, alpha, area, xAir;  // W
  int m;                           // DP
  int remembered;                  // last-value slot of x
  // Inner ports: W[trailing] := -R*W[source] after the system, R the
  // zone's cached 1/ATotal (scratch).  trailing < 0 for exterior surfaces.
  int trailing, source, factorScratch;
  char name[80];  // the unknown's name
  char path[64];  // the surface's path in expression texts
};

// Exterior surface k = 1 .. 5N+2 and port p of zone k; built once per floor
// count.
const HumidityUnit& exteriorHumidityUnit(const Layout& L, int k);
const HumidityUnit& zonePortHumidityUnit(const Layout& L, int k, int p);

// The pre assignment beta := 1e-9*alpha.
void humidityCoefficient(Block& b, const HumidityUnit& u);
// Solves the system, writes its statistics and the trailing assignment;
// 0, or non-zero when the level must end (the error word says why).
int humiditySolve(Block& b, const HumidityUnit& u);

// Residual and derivative of the system at W[x] (the texts of a zero
// division name the unit).
double humidityResidual(const HumidityUnit& u, const double* W, const double* DP);
double humidityJacobian(const HumidityUnit& u, const double* W, const double* DP);

}  // namespace korvel
