// Derivative-level units of the heating loop: the circuit mixing volumes
// (enthalpy from the internal energy, port enthalpy flows by flow
// direction, energy derivative) and the state derivatives of the room
// controllers.  Written over descriptors from the Layout.
#pragma once

#include "dynamics/envelope_dynamics.h"
#include "layout.h"

namespace korvel {

enum class CircuitVolume { Valve, Split, SplitA, SplitB, Pip1 };

// An enthalpy a port term reads: a volume's auxiliary or a plant state.
struct EnthalpyRef {
  bool state;
  int index;
};

struct PortTermUnit {
  int flow;     // W of the mass flow
  bool inflow;  // a positive flow enters the volume
  EnthalpyRef neighbour;
  int flag;      // scratch double of the flag
  bool ownFlag;  // written here (else the radiator unit's flag is read)
};

struct CircuitVolumeUnit {
  int k;
  CircuitVolume v;
  int x;           // internal energy
  int h;           // W of the enthalpy
  int m;           // W of the mass
  int remembered;  // seed of the enthalpy solve
  int term;        // W of the first port enthalpy flow
  int ports;
  PortTermUnit port[3];
  const char* texts[3];  // enthalpy, -U, -m
};

// The enthalpy of the supply end (circuit 1's split_a) and the return end
// (circuit N's split_b) are plant states.
CircuitVolumeUnit circuitVolumeUnit(const Layout& L, int k, CircuitVolume v, int remembered);

// h := U/m from the remembered value (a zero mass is always singular).
void circuitVolumeEnthalpy(const CircuitVolumeUnit& u, DynamicsArrays& a);
// One port's enthalpy flow; an own flag is stored.
double circuitPortTerm(const PortTermUnit& p, double hOwn, const DynamicsArrays& a, double* scratch);
// The port terms into W and the energy derivative (their sum) into F.
void circuitVolumeTerms(const CircuitVolumeUnit& u, DynamicsArrays& a, double* scratch);

// ---- supply end ------------------------------------------------------------------
// Circuit 1's split_a merged with the supply pipe's volume: one state, the
// supply-end enthalpy, whose derivative divides by the pipe's mass; the
// splitter's inlet enthalpy closes the splitter's own balance.
struct SupplyEndUnit {
  int x;          // supply-end enthalpy (X)
  int pump;       // circulation flow (X)
  int pumpTerm;   // W of the pump's enthalpy flow into the pipe
  int pipeTerms;  // W of the pipe's net inflow; its outflow +2
  int pipeMass, splitAMass;
  int storage;           // W of the splitter's storage term; its first port flow +1
  PortTermUnit port[2];  // to the valve, from split_b (terms storage +2, +3)
  int inlet;             // W of the splitter's inlet enthalpy
  int remembered[2];     // der of the supply-end enthalpy, inlet enthalpy
};
SupplyEndUnit supplyEndUnit(const Layout& L, int rememberedDerivative, int rememberedInlet);
// The two splitter port terms, the pipe balance (F of the supply end) and the
// splitter inlet enthalpy.
void supplyEndTerms(Block& b, const SupplyEndUnit& u, DynamicsArrays& a, double* scratch);

// ---- room controller ---------------------------------------------------------------
struct RoomControllerUnit {
  int k;
  int x;  // integrator; the derivative part's state follows
  int p;  // parameter record
  int setPointDp;
  int antiWindupDp;
  int zoneT;             // zone air temperature
  int y;                 // limited output; unlimited +9, D.u +10; d +8, a +6, u +7
  const char* texts[2];  // D.u - D.x, D.T
};
RoomControllerUnit roomControllerUnit(const Layout& L, int k);
// Tracking error, integrator input and the two state derivatives.
void roomControllerDerivatives(const RoomControllerUnit& u, DynamicsArrays& a);

}  // namespace korvel
