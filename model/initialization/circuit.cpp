// Initialization systems of the radiator circuits: each circuit unit runs
// its steps of the hydraulic sequence (the top circuit's with the head);
// the radiator volumes and convective terms of the zone part and the
// splitter system of circuit 1.
#include <math.h>

#include <mutex>

#include "conventions/conventions.h"
#include "functions/library_functions.h"
#include "initialization/circuit_start.h"
#include "initialization/start_point.h"
#include "initialization/zone_startup.h"
#include "nonlinear/systems.h"
#include "sequence/hooks.h"
#include "sequence/orders.h"

namespace korvel {

RadiatorUnit startRadiatorUnit(const Layout& L, int k) { return radiatorUnit(L, k, 0, nullptr); }

// Updates the five radiator elements one after another from the current states under the
// start-point policy.
void zoneStartRadiator(Block& b, int k) {
  const RadiatorUnit u = startRadiatorUnit(b.L(), k);
  DynamicsArrays a = dynamicsArrays(b);
  for (int i = 1; i <= 5; ++i) radiatorTemperature(b, u, i, a, RadiatorPolicy::StartPoint);
}

void zoneStartConvective(Block& b, int k, int v) {
  const RadiatorUnit u = startRadiatorUnit(b.L(), k);
  DynamicsArrays a = dynamicsArrays(b);
  radiatorConvectiveFlow(u, v, a, b.sd, HeatLaw::Homotopy, b.did);
}

namespace {

// Ten-floor offsets: pipe_a's resistance in the plant's constant block (k,
// m_flow_turbulent, dp_nominal_pos, m_flow_nominal_pos, the flag) and its
// pressure drop in the time-varying block; circuit 1's split_a.res1.dp.
constexpr int kPipeK = 29027;
constexpr int kPipeTurbulent = 29022;
constexpr int kPipeDpNominal = 29025;
constexpr int kPipeFlowNominal = 29024;
constexpr int kPipeFlag = 29028;
constexpr int kPipeDp = 40;
constexpr int kSplitARes1Dp = 144;

// Holds indices, not values: each evaluation reads W and X afresh, so the solver can change the
// unknown between calls.
struct Splitter {
  int dp;                     // the unknown
  int k, turbulent, nominal;  // split_a.res1 constants
  int pumpFlow;               // X
};

Splitter splitter(const Layout& L) {
  // The resistance constants are addressed from the turbulent flow: nominal flow two entries on, k
  // five entries on.
  const int t = L.splitterTurbulentW(1, 1, 1);
  return {L.circuitTvEntryW(1, kSplitARes1Dp), t + 5, t, t + 2, L.pumpSpeedX()};
}

const char* const kSplitterNames[1] = {"Radiators[1].split_a.res1.dp"};
const double kSplitterNominals[1] = {100.0};
const double kSplitterStart[1] = {0.0};

void splitterResidual(const NlArgs& a, double* f, void* user) {
  const Splitter& s = *(const Splitter*)user;
  const double* W = a.W;
  const double dp = W[s.dp];
  a.did->homotopyAvailable = 1;
  StackData* sd = a.sd;
  const double actual = libraryCall(
      sd,
      "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_dp(Radiators[1].split_a.res1.dp, "
      "Radiators[1].split_a.res1.k, Radiators[1].split_a.res1.m_flow_turbulent)",
      [&] {
        return BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(sd, dp, W[s.k], W[s.turbulent]);
      });
  // Zero when the splitter carries the whole pump flow. The simplified law passes the nominal flow
  // at 100 Pa, since 0.01 * nominal * 100 = nominal.
  f[0] = a.X[s.pumpFlow] - nlHomotopy(a.did, actual, 0.01 * W[s.nominal] * dp);
}

void splitterJacobian(const NlArgs& a, double* J, void* user) {
  const Splitter& s = *(const Splitter*)user;
  const double* W = a.W;
  const double dp = W[s.dp];
  a.did->homotopyAvailable = 1;
  StackData* sd = a.sd;
  const double actual =
      libraryCall(sd,
                  "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_dp_der(Radiators[1].split_a.res1.dp, "
                  "Radiators[1].split_a.res1.k, Radiators[1].split_a.res1.m_flow_turbulent, 1.0)",
                  [&] {
                    return BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(
                        sd, dp, W[s.k], W[s.turbulent], 1.0);
                  });
  // Negative because the residual subtracts the flow. The blend must match the one in
  // splitterResidual, or the Newton steps no longer fit the residual.
  J[0] = -nlHomotopy(a.did, actual, 0.01 * W[s.nominal]);
}

// The simplified form: m_flow = 0.01*m_flow_nominal_pos*dp, in closed form.
int splitterSimplified(const NlArgs& a, void* user) {
  const Splitter& s = *(const Splitter*)user;
  double& dp = a.W[s.dp];
  dp = 0.0;
  // Numerator and denominator both carry the minus sign of the residual, which cancels: a pump
  // flow of 0.2 with a nominal flow of 0.1 gives dp = 0.2 / 0.001 = 200.
  solveAlwaysSingular(dp, 0.0, -a.X[s.pumpFlow], -0.01 * a.W[s.nominal], "Radiators[1].split_a.res1.dp",
                      "pipe_a.port_b.m_flow", "(-0.01)*Radiators[1].split_a.res1.m_flow_nominal_pos");
  return 0;
}

}  // namespace

// The flow through pipe_a is already known, so the drop follows explicitly, without a solver. A
// pipe without resistance gets zero and leaves before the homotopy flag is set.
void pipeAPressureDrop(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  double& dp = W[L.plantTvEntryW(kPipeDp)];
  if (W[L.plantW(kPipeFlag)] == 0.0) {
    dp = 0.0;
    return;
  }
  b.did->homotopyAvailable = 1;
  const double m = b.X[L.pumpSpeedX()];
  const double num = W[L.plantW(kPipeDpNominal)] * m;
  const double den = W[L.plantW(kPipeFlowNominal)];
  // The simplified drop is proportional to flow and reaches dp_nominal at nominal flow. The
  // guarded division runs only for a zero denominator, with the names it needs for its report.
  const double s = den == 0.0 ? guardedDiv(num, den, "pipe_a.res.dp_nominal_pos*pipe_a.port_a.m_flow",
                                           "pipe_a.res.m_flow_nominal_pos")
                              : num / den;
  StackData* sd = b.sd;
  const double actual = libraryCall(sd,
                                    "BuildingSystems.Fluid.BaseClasses.FlowModels.basicFlowFunction_m_flow(pipe_a."
                                    "port_a.m_flow, pipe_a.res.k, pipe_a.res.m_flow_turbulent)",
                                    [&] {
                                      return BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(
                                          sd, m, W[L.plantW(kPipeK)], W[L.plantW(kPipeTurbulent)]);
                                    });
  dp = nlHomotopy(b.did, actual, s);
}

int circuitOneSplitter(Block& b) {
  const Layout& L = b.L();
  const NlSystemTable& T = nlSystems(L);
  Splitter s = splitter(L);
  // The description keeps pointers to w and s, so both must live until the solve below has
  // returned.
  const int w[1] = {s.dp};
  NlDescription d{};
  d.table = &T;
  d.index = T.find(NlKind::LastSplitterStart, 1, 1);
  d.names = kSplitterNames;
  d.nominals = kSplitterNominals;
  d.w = w;
  d.start = kSplitterStart;
  d.residual = splitterResidual;
  d.jacobian = splitterJacobian;
  d.simplified = splitterSimplified;
  d.user = &s;
  return nlSolveInitialization(nlArgs(b), d);
}

// The order matters: the splitter system balances against the pump flow. A failed solve returns
// its code at once, and the pump powers are then not computed.
int zoneStartSplitter(Block& b) {
  pumpVolumeFlow(b);
  pipeAPressureDrop(b);
  if (const int r = circuitOneSplitter(b)) return r;
  pumpPowers(b);
  return 0;
}

namespace {

struct Steps {
  std::vector<HydraulicEntry> entries;
};

// The sequence depends only on the number of floors, so it is built once for each count, also
// under concurrent first calls. The reference stays valid for the whole run, and L.N must not
// exceed kMaxFloors.
const Steps& steps(const Layout& L) {
  static Steps table[kMaxFloors + 1];
  static std::once_flag once[kMaxFloors + 1];
  std::call_once(once[L.N], [&] { table[L.N].entries = hydraulicSequence(L); });
  return table[L.N];
}

}  // namespace

// Each circuit runs just the entries it owns and stops at its first failing step. Units must run
// from the top circuit down, because a lower circuit reads flows and pressures its upper neighbour
// has solved. With two circuits the top one owns 12 steps and circuit 1 owns six.
void initializationCircuit(Block& b, const CircuitUnit& c) {
  for (const HydraulicEntry& e : steps(b.L()).entries)
    if (e.owner == c.k && hydraulicStep(b, e) != 0) return;
}

void initializationCircuitLastSplitter(Block& b, const CircuitUnit&) { runZoneSteps(b, zoneStartTail(b.L())); }

// The closing stretch of the extended initialization: circuits 1 and 3.
void initializationCircuitDerivatives(Block& b, const CircuitUnit& c) {
  if (c.k == 1 || c.k == 3) startCircuitBalances(b, c.k);
}

}  // namespace korvel
