// The hydraulic network of the derivative level: per radiator circuit the
// zone air state its controller sees, the controller output, both valve
// ways, the chain pressures and the circuit pressure system.
//
// A circuit is described once per floor count by a CircuitHydraulics record
// built over the Layout: every index the unit reads or writes, its form, its
// system and the remembered-value slots (found by variable).
#pragma once

#include "conventions/conventions.h"
#include "layout.h"
#include "nonlinear/nonlinear_block.h"
#include "sequence/block.h"

namespace korvel {

enum class CircuitForm {
  Top,       // circuit N of N > 1: the pump flow feeds split_b.res2
  Middle,    // circuits 3 .. N-1
  Circuit2,  // the bypass pressure drop is an unknown
  Circuit1,  // six unknowns, the pump flow enters split.res2
  Single     // the one-floor circuit: five unknowns
};

constexpr int kCircuitMaxUnknowns = 7;
constexpr int kCircuitMaxInputs = 5;

using Hq = Layout::Hydraulic;

struct CircuitHydraulics {
  int k;
  CircuitForm form;
  // zone k
  int xU, xM, xMXi;   // air energy, mass, vapour mass (X)
  int wT, wX, wH, wU;  // temperature, xAir, hOut_internal, u (W)
  int slotU, slotX;   // remembered values of u and xAir
  // controller and valves
  int setPointDp, gainDp;
  int P;      // controller and valve constants
  int xI;     // integrator; the derivative block's state is xI + 1
  int y;      // controller output and its block
  // every quantity of the network (-1: none)
  int w[(int)Hq::Count];
  // the circuit above (k < N): its split_a.res1.port_b.p and .dp, and the
  // constants of its split_a.res1
  int upperPortBP, upperRes1Dp, upperTurbulent;
  // resistance constants: m_flow_turbulent (k five entries on)
  int turb[3][3];  // splitter j, path r-1
  int radiatorTurb, pipeTurb, pipeFlag, valve1Turb, valve3Turb;
  // the pump flow state and the boiler loop (top circuit, N > 1)
  int xPump;
  int boilerInlet, preDroDp, pipeBUpstream, pipeBDp, preDroTurb, pipeBTurb, fixedPressureDp;
  // the chain output: split_b.res2.m_flow of circuit k-1 (-1: none)
  int chainOut;
  // the pressure system
  const NlSystemTable* table;  // nlSystems of the floor count
  int system;                  // index in nlSystems
  int n;
  int unknownW[kCircuitMaxUnknowns];
  int slots[kCircuitMaxUnknowns];
  double nominals[kCircuitMaxUnknowns];
  const char* const* names;
};

// Built once per floor count; k = 1 .. N.
const CircuitHydraulics& circuitHydraulics(const Layout& L, int k);

// Steps A to C (the top circuit: also its first three boiler-loop drops):
// the part the head of the level may run ahead of the units.
void circuitFrontPart(Block& b, const CircuitHydraulics& c);
// Steps D to F from where the front part ends; answers 0, or non-zero when
// the pressure system failed for good and the block must end.
int circuitNetwork(Block& b, const CircuitHydraulics& c);

// The pressure system's residual and Jacobian at the unknowns in W (for
// tests and the benchmark).
void circuitResidual(const NlArgs& a, const CircuitHydraulics& c, double* f);
void circuitJacobian(const NlArgs& a, const CircuitHydraulics& c, double* J);
// Its description on the nonlinear-system block.
NlDescription circuitSystem(const Layout& L, const CircuitHydraulics& c);

// ---- texts and flow laws of circuit k, shared with the start-up units ------------------------
enum FlowCall {
  SplitRes1,
  Pip1,
  RadRes,
  Valve3,
  Valve1,
  Split2,
  Split3,
  SplitA2,
  SplitA3,
  SplitB1,
  SplitB3,
  kFlowCalls
};

struct Text {
  char s[kTextLimit + 1];
};

struct CircuitTexts {
  Text uName, uNum, mDen, xName, xNum, medium, tNum, tDen;
  Text dNum, dDen;
  Text equalPercentage;
  Text kFixedSq[2], kValSq[2], sum[2], root[2];
  Text res2Call, upperCall, topRes2Call, pipeBCall, preDroCall;
  // flow[i] the law by drop (valves, splitters) or by flow (pipe, radiator)
  Text flow[kFlowCalls], der[kFlowCalls];
};

// Formatted once per process; k = 1 .. 10.
const CircuitTexts& circuitTexts(int k);

// The compiled flow laws, each with its call text on the function-name
// stack: bs* the BuildingSystems variants, b* the Buildings ones; *Dp flow
// from drop, *M drop from flow, *Der their derivatives.
double bsDp(StackData* sd, const char* text, double dp, double k, double t);
double bsDpDer(StackData* sd, const char* text, double dp, double k, double t);
double bsM(StackData* sd, const char* text, double m, double k, double t);
double bsMDer(StackData* sd, const char* text, double m, double k, double t);
double bDp(StackData* sd, const char* text, double dp, double k, double t);
double bDpDer(StackData* sd, const char* text, double dp, double k, double t);
double bM(StackData* sd, const char* text, double m, double k, double t);
double bMDer(StackData* sd, const char* text, double m, double k, double t);

// sqrt(1/(1/kFixed^2 + 1/kVal^2)) of valve way 0 (res1) or 1 (res3), guarded.
double valveConductance(double kFixed, double kVal, const CircuitTexts& t, int way);

}  // namespace korvel
