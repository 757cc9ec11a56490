// The start-up unit of a radiator circuit in the initialization-system
// section: zone air temperature, room controller, both valve ways, the two
// splitter pressure-drop systems and the circuit pressure system with its
// simplified linear form.
//
// A circuit is described once per floor count by a CircuitStart record over
// the Layout (the network quantities are those of the derivative level's
// CircuitHydraulics); the hydraulic sequence is a generated list of steps.
#pragma once

#include <vector>

#include "dynamics/hydraulic_network.h"
#include "layout.h"
#include "nonlinear/nonlinear_block.h"
#include "sequence/block.h"

namespace korvel {

constexpr int kStartUnknowns = 8;

struct CircuitStart {
  int k, N;
  CircuitForm form;
  const CircuitHydraulics* h;  // positions of the network quantities
  int P;                       // controller, valve and resistance constants p(k)
  int y;                       // block base b(k): controller output, valve terms
  int zone;                    // zone k's air temperature; Xi[1] +1, hOut_internal +20
  int dx;                      // X of the derivative block's state D.x
  // systems: split_b.res2 of k, split_a.res1 of k+1 (0 for the top), pressure
  int systemB, systemA, systemP;
  int linear;  // j = N+1-k
  // split_b.res2.dp of k and its constants (m_flow_turbulent; k +5, m_flow_nominal_pos +2)
  int dpB2, turbB2;
  // split_a.res1.dp of k+1 and its constants (-1 for the top circuit)
  int dpA1, turbA1;
  // the pressure system: unknowns in the full and in the linear order
  Hq full[kStartUnknowns], lin[kStartUnknowns];
  int fullW[kStartUnknowns], linW[kStartUnknowns];
  double nominal[kStartUnknowns], start[kStartUnknowns];
  int startParameter[kStartUnknowns];  // W of a parameter start, -1: constant start
  const char* const* fullNames;
  const char* const* linNames;
  const char* linName;  // "simplified homotopy initialization.linear[j]"
};

// Built once per floor count; k = 1 .. N.
const CircuitStart& circuitStart(const Layout& L, int k);

// The steps of the hydraulic initialization in running order.
enum class HydraulicStep {
  ZoneAirHead,  // air start states and medium checks of zones 3 and 1, with circuit 1's start states
  Weather,      // time terms of the weather-data reader
  Z,            // zone air temperature of zone k
  D,            // room controller output of circuit k
  V,            // valve.res1 characteristic and conductance
  M,            // split_b.res2 mass flow from circuit k+1
  B,            // system split_b.res2.dp of circuit k
  A,            // system split_a.res1.dp of circuit k+1
  Q,            // pressure input of circuit k
  S,            // supply-side drops and the top circuit's pressure input
  G,            // valve.res3 conductance
  P             // the circuit pressure system
};
struct HydraulicEntry {
  HydraulicStep step;
  int k;
  int owner;  // the circuit unit that runs it
};
std::vector<HydraulicEntry> hydraulicSequence(const Layout& L);

// One step on the block; answers 0, or non-zero when the unit must end.
int hydraulicStep(Block& b, const HydraulicEntry& e);

// The pressure system of circuit c at the unknowns in W: residual (writing
// the computed quantities) and analytic Jacobian in the full order.
void circuitStartResidual(const NlArgs& a, const CircuitStart& c, double* f);
void circuitStartJacobian(const NlArgs& a, const CircuitStart& c, double* J);
NlDescription circuitStartSystem(const Layout& L, const CircuitStart& c);
// The simplified block: 0, or 2 with the solver's failure word in the error word.
int circuitStartSimplified(const NlArgs& a, const CircuitStart& c);
// Its linear system at the current inputs (column-major A, right-hand side b).
void circuitStartLinearSystem(const NlArgs& a, const CircuitStart& c, double* A, double* b);

// The two splitter systems of circuit c: part 0 split_b.res2, part 1
// split_a.res1 of circuit k+1.
NlDescription splitterStartSystem(const Layout& L, const CircuitStart& c, int part);
int splitterStartSimplified(const NlArgs& a, const CircuitStart& c, int part);

}  // namespace korvel
