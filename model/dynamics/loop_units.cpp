// The circuit mixing volumes and the room controllers of the derivative level.
#include "dynamics/loop_units.h"

#include "conventions/conventions.h"

namespace korvel {

namespace {

// Turns Layout positions into descriptors for the circuit mixing volumes, the supply end and the
// room controllers, and evaluates those descriptors against the X, W, F and DP arrays. Each
// volume's enthalpy has to be solved before the port terms that read it, and the port terms are
// then summed into the energy derivative. Flow-direction flags pass through a scratch array: some
// are written here, the radiator ones are only read. The supply end stands apart because its
// enthalpy is itself a state, so it gets an enthalpy derivative instead of an energy one.
constexpr int kMaxCircuits = 10;
const char* volumeName(CircuitVolume v) {
  switch (v) {
    case CircuitVolume::Valve:
      return "valve";
    case CircuitVolume::Split:
      return "split";
    case CircuitVolume::SplitA:
      return "split_a";
    case CircuitVolume::SplitB:
      return "split_b";
    case CircuitVolume::Pip1:
      return "pip1";
  }
  return "";
}

// The first index is the circuit number, which counts from 1, hence the extra row; the second
// follows the order of CircuitVolume.
TextOnce volumeTexts[kMaxCircuits + 1][5][3];
TextOnce controllerTexts[kMaxCircuits + 1][2];

EnthalpyRef w(int i) { return {false, i}; }
EnthalpyRef x(int i) { return {true, i}; }

// Enthalpy of volume v of circuit k as its neighbours read it.
EnthalpyRef volumeEnthalpy(const Layout& L, int k, int v) {
  // Split_a of the circuit that opens the loop and split_b of the one that closes it have their
  // enthalpy in X, so neighbours must be pointed there and not at a W slot.
  if (v == 2 && L.circuitOpensLoop(k)) return x(L.plantX() + 5);
  if (v == 3 && L.circuitClosesLoop(k)) return x(L.plantX() + 6);
  return w(L.circuitVolumeEnthalpyW(k, v));
}

// A port whose flag is computed here. An internal flow is seen by two volumes, as inflow by one
// and outflow by the other; downstream selects a separate flag for each end, so neither overwrites
// the other's.
PortTermUnit own(const Layout& L, int k, int j, bool inflow, EnthalpyRef n, bool downstream) {
  return {L.circuitLoopFlowW(k, j), inflow, n, L.circuitFlowFlag(k, j, downstream), true};
}

}  // namespace

// Only indices are stored, so the unit stays valid for any state with the same layout. SplitA
// looks at circuit k - 1 and SplitB at circuit k + 1, so these two kinds must be requested only
// where that neighbour exists.
CircuitVolumeUnit circuitVolumeUnit(const Layout& L, int k, CircuitVolume v, int remembered) {
  const int i = static_cast<int>(v);
  CircuitVolumeUnit u{};
  u.k = k;
  u.v = v;
  u.x = L.circuitVolumeX(k, i);
  u.h = L.circuitVolumeEnthalpyW(k, i);
  // Masses of the volumes start at 5 in enum order, so split_a is 7 and split_b is 8, the numbers
  // used directly for the supply and return ends.
  u.m = L.circuitMassW(k, 5 + i);
  u.remembered = remembered;
  u.term = L.circuitVolumeTermW(k, i);
  const int radiator = L.circuitLoopFlowW(k, 0);
  switch (v) {
    case CircuitVolume::Valve:
      u.ports = 3;
      u.port[0] = own(L, k, 1, true, volumeEnthalpy(L, k, 2), true);
      // A set flag selects the neighbour's enthalpy, so a radiator port counted as outflow takes
      // the reverse flag and one counted as inflow takes the forward flag.
      u.port[1] = {radiator, false, w(L.circuitRadiatorEnthalpyW(k, 1)), L.circuitRadiatorReverseFlag(k), false};
      u.port[2] = own(L, k, 2, true, volumeEnthalpy(L, k, 1), true);
      break;
    case CircuitVolume::Split:
      u.ports = 3;
      u.port[0] = {radiator, true, volumeEnthalpy(L, k, 4), L.circuitRadiatorForwardFlag(k), false};
      u.port[1] = own(L, k, 3, true, volumeEnthalpy(L, k, 3), true);
      u.port[2] = own(L, k, 2, false, volumeEnthalpy(L, k, 0), false);
      break;
    case CircuitVolume::SplitA:
      u.ports = 3;
      u.port[0] = own(L, k - 1, 5, false, volumeEnthalpy(L, k - 1, 3), false);
      u.port[1] = own(L, k, 1, false, volumeEnthalpy(L, k, 0), false);
      u.port[2] = own(L, k, 4, true, volumeEnthalpy(L, k, 3), true);
      break;
    case CircuitVolume::SplitB:
      u.ports = 3;
      u.port[0] = own(L, k, 4, false, volumeEnthalpy(L, k, 2), false);
      u.port[1] = own(L, k, 5, true, volumeEnthalpy(L, k + 1, 2), true);
      u.port[2] = own(L, k, 3, false, volumeEnthalpy(L, k, 1), false);
      break;
    case CircuitVolume::Pip1:
      u.ports = 2;
      u.port[0] = {radiator, true, w(L.circuitRadiatorEnthalpyW(k, 2)), L.circuitRadiatorForwardFlag(k), false};
      u.port[1] = {radiator, false, volumeEnthalpy(L, k, 1), L.circuitRadiatorReverseFlag(k), false};
      break;
  }
  const char* name = volumeName(v);
  const bool pipe = v == CircuitVolume::Pip1;
  u.texts[0] = textOnce(volumeTexts[k][i][0], "Radiators[%d].%s.%s.h_outflow", k, name, pipe ? "port_a" : "port_1");
  u.texts[1] = textOnce(volumeTexts[k][i][1], " -Radiators[%d].%s.%s.dynBal.U", k, name, pipe ? "vol[1]" : "vol");
  u.texts[2] = textOnce(volumeTexts[k][i][2], " -Radiators[%d].%s.%s.dynBal.m", k, name, pipe ? "vol[1]" : "vol");
  return u;
}

// Numerator and denominator are both negated, which cancels to U/m and matches the signs in the
// message texts. The start point goes through a different solve, with 83680 passed in, while other
// points refer to the remembered value.
void circuitVolumeEnthalpy(const CircuitVolumeUnit& u, DynamicsArrays& a) {
  const double U = a.X[u.x];
  const double m = a.W[u.m];
  if (a.point == EvaluationPoint::Start) {
    unitScalarSolve(a, a.W[u.h], u.remembered, 83680.0, -U, -m,
                    [&](auto report) { report(u.texts[0], u.texts[1], u.texts[2]); });
    return;
  }
  solveAlwaysSingular(a.W[u.h], a.last[u.remembered], -U, -m, u.texts[0], u.texts[1], u.texts[2]);
}

double circuitPortTerm(const PortTermUnit& p, double hOwn, const DynamicsArrays& a, double* scratch) {
  const double q = a.W[p.flow];
  // The flag is 1 when the flow really enters this volume, zero flow included. Without ownFlag the
  // radiator's flag must already be in scratch.
  if (p.ownFlag) scratch[p.flag] = (p.inflow ? q >= 0.0 : q <= 0.0) ? 1.0 : 0.0;
  const double hN = p.neighbour.state ? a.X[p.neighbour.index] : a.W[p.neighbour.index];
  const double h = scratch[p.flag] != 0.0 ? hN : hOwn;
  // The result is positive for enthalpy entering. For an outflow port with q = -0.1 the flag is 1,
  // the neighbour's h is used and the term is +0.1 * hN; with q = 0.1 it is -0.1 * hOwn.
  return p.inflow ? q * h : -q * h;
}

void circuitVolumeTerms(const CircuitVolumeUnit& u, DynamicsArrays& a, double* scratch) {
  const double h = a.W[u.h];
  for (int j = 0; j < u.ports; ++j) a.W[u.term + j] = circuitPortTerm(u.port[j], h, a, scratch);
  double sum = a.W[u.term] + a.W[u.term + 1];
  // A two-port volume has no third term, so the slot after its second one must not be added.
  if (u.ports == 3) sum = sum + a.W[u.term + 2];
  a.F[u.x] = sum;
}

SupplyEndUnit supplyEndUnit(const Layout& L, int rememberedDerivative, int rememberedInlet) {
  SupplyEndUnit u{};
  u.x = L.plantX() + 5;
  u.pump = L.plantX() + 8;
  // The same slot as pumpTerm in the plant's offsets; plantPumpOutlet fills it, so it must run
  // before supplyEndTerms.
  u.pumpTerm = L.plantTvW() + 50;
  u.pipeTerms = L.plantTvW() + 49;
  u.pipeMass = L.plantW(29091);
  u.splitAMass = L.circuitMassW(1, 7);
  u.storage = L.circuitTvAt(1, 153);
  u.port[0] = own(L, 1, 1, false, volumeEnthalpy(L, 1, 0), false);
  u.port[1] = own(L, 1, 4, true, volumeEnthalpy(L, 1, 3), true);
  u.inlet = L.circuitTvAt(1, 143);
  u.remembered[0] = rememberedDerivative;
  u.remembered[1] = rememberedInlet;
  return u;
}

// The pipe balance gives the state's derivative, which then fixes how much enthalpy the splitter
// stores; what its two known ports don't supply must come through the inlet.
void supplyEndTerms(Block& b, const SupplyEndUnit& u, DynamicsArrays& a, double* scratch) {
  double* W = a.W;
  const double h = a.X[u.x];
  const double m = a.X[u.pump];
  W[u.storage + 2] = circuitPortTerm(u.port[0], h, a, scratch);
  W[u.storage + 3] = circuitPortTerm(u.port[1], h, a, scratch);
  W[u.pipeTerms + 2] = -h * m;
  // With h = 100, m = 0.2 and a pump term of 30, the outflow is -20 and the net inflow 10; a pipe
  // mass of 5 then gives a derivative of 2.
  W[u.pipeTerms] = W[u.pipeTerms + 2] + W[u.pumpTerm];
  solveAlwaysSingular(a.F[u.x], a.last[u.remembered[0]], -W[u.pipeTerms], -W[u.pipeMass],
                      "der(pipe_a.port_a.h_outflow)", " -der(pipe_a.vol[1].dynBal.U)", " -pipe_a.vol[1].dynBal.m");
  // Needs the derivative solved just above, so the two solves cannot be swapped.
  W[u.storage] = W[u.splitAMass] * a.F[u.x];
  W[u.storage + 1] = W[u.storage] - (W[u.storage + 2] + W[u.storage + 3]);
  // Dividing the inlet port's enthalpy flow by the circulation flow gives the inlet enthalpy. That
  // flow is a state and may reach zero, so the solve gets the remembered value.
  solveMinimumNorm(b, W[u.inlet], a.last[u.remembered[1]], -W[u.storage + 1], -m,
                   "Radiators[1].split_a.res1.port_b.h_outflow", " -Radiators[1].split_a.vol.dynBal.ports_H_flow[1]",
                   "pipe_a.port_b.m_flow");
}

RoomControllerUnit roomControllerUnit(const Layout& L, int k) {
  RoomControllerUnit u{};
  u.k = k;
  u.x = L.circuitX(k);
  u.p = L.roomControllerW(k);
  u.setPointDp = L.roomSetPointDp();
  u.antiWindupDp = L.roomControllerAntiWindupDp(k);
  u.zoneT = L.zoneAirTemperatureW(k);
  u.y = L.roomControllerOutputW(k);
  u.texts[0] = textOnce(controllerTexts[k][0], "Radiators[%d].TinteriorPID.D.u-Radiators[%d].TinteriorPID.D.x", k, k);
  u.texts[1] = textOnce(controllerTexts[k][1], "Radiators[%d].TinteriorPID.D.T", k);
  return u;
}

// Reads the limited and unlimited outputs and D.u, which must be current in W before this call.
void roomControllerDerivatives(const RoomControllerUnit& u, DynamicsArrays& a) {
  double* W = a.W;
  const int p = u.p;
  // Zero while the output is within its limits. A limited output of 1 against an unlimited 1.5
  // gives -0.5, which feeds back into the integrator input.
  W[u.y + 8] = W[u.y] - W[u.y + 9];
  W[u.y + 6] = W[u.y + 8] * W[p + 5];
  W[u.y + 7] = W[p] * a.DP[u.setPointDp] + W[p + 1] * W[u.zoneT] + W[u.y + 6] * a.DP[u.antiWindupDp];
  a.F[u.x] = W[u.y + 7] * W[p + 12];
  // A nonzero W[p + 23] freezes the derivative part's state and skips the division by its time
  // constant.
  a.F[u.x + 1] = W[p + 23] != 0.0 ? 0.0 : guardedDiv(W[u.y + 10] - a.X[u.x + 1], W[p + 20], u.texts[0], u.texts[1]);
}

}  // namespace korvel
