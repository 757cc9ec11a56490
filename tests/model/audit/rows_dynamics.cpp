// Audit rows of the derivative level: hydraulic circuits, solar terms and
// exterior surfaces, windows, zone surfaces and air, radiators, circuit
// volumes and controllers, weather, plant and the sign aliases (the
// construction layers in rows_constructions.cpp).  Ten-floor indices as typed
// from the equations' tables; the rules in `floors` where the equations give
// one for the other deliverables, and the ten-floor rows moved by the rule of
// each entry's family (addMovedRows) where the equations give the families'
// shifts.
#include <string>
#include <utility>

#include "audit.h"
#include "documented_aliases.h"
#include "documented_bases.h"

namespace audit {
namespace {

// Appends rows under one fixed unit name to a list owned by the caller, which it holds by
// reference and so must not outlive. The braced row stops after the operands and gives no moment,
// so that member takes its default; addConstructionRows names the moment itself.
struct Unit {
  Rows& rows;
  std::string name;
  void operator()(Kind kind, const std::string& label, Ref out, std::vector<Ref> in) {
    rows.push_back({kind, name, label, out, std::move(in)});
  }
};

// n("zone", 3) gives "zone 3"; the overload below puts the field name after it, separated by a
// blank.
std::string n(const char* what, int k) { return std::string(what) + " " + std::to_string(k); }
std::string n(const char* what, int k, const char* field) { return n(what, k) + " " + field; }

// a + b, a - b and the like
std::vector<Ref> sum(std::initializer_list<std::pair<double, Ref>> terms) {
  // Flattens the terms to coefficient, operand, coefficient, operand, the layout of the Dot rows:
  // sum({{1, a}, {-1, b}}) becomes C(1), a, C(-1), b and stands for a - b. A constant term is
  // written as a coefficient on C(1).
  std::vector<Ref> v;
  for (const auto& t : terms) {
    v.push_back(C(t.first));
    v.push_back(t.second);
  }
  return v;
}
// Operands of a DotOver row for num / den. The leading C(1) counts the product pairs of the
// numerator, and the pairs after them form the denominator; the rows for der(T) of a node start
// with C(2) because they add two flows above the capacity.
std::vector<Ref> over(Ref num, Ref den) { return {C(1), C(1), num, C(1), den}; }

// ---------------------------------------------------------------------------
// Hydraulic circuits (ten floors).

int zoneAirT(int k) { return k == 1 ? 30794 : 30659 + 136 * k; }  // ten floors
// Circuits 2 to 9 lie 186 entries apart from 33644 on. The step would give 33458 for circuit 1 and
// 35132 for circuit 10, but their records start at 33456 and 35131.
int controllerY(int k) { return k == 1 ? 33456 : k == 10 ? 35131 : 33272 + 186 * k; }
// The plain step of 186 without the exceptions of controllerY, since the splitter entries between
// circuits 1 and 2 count from 33458, not from 33456.
int flowBase(int k) { return 33272 + 186 * k; }
// Lies 12 entries into the circuit's parameter block: 17304 for circuit 1, whose block starts at
// 17292 (circuitBlock). The offsets added to P in the rows below count from here.
int circuitP(int k) { return 16151 + 1153 * k; }
int controllerX(int k) { return k == 1 ? 305 : 292 + 12 * k; }

// Follows the signal through each circuit: zone states to air temperature, temperature to
// controller output y, y to the flow coefficients of the two valve paths, which addPressureSystems
// reads at y + 109 and y + 114. It ends with the pressures passed from one circuit's splitters to
// the next.
void addCircuitUnits(Rows& rows) {
  Unit u{rows, "hydraulic circuit unit"};
  // One set point serves the ten controllers; moved() has a rule of its own for this index.
  const Ref s = DP(3003);
  for (int k = 1; k <= 10; ++k) {
    const int Tz = zoneAirT(k), y = controllerY(k), P = circuitP(k), I = controllerX(k);
    // Zone 1 has eight surfaces and the zones above seven, and its entries from the relative
    // humidity on lie one further from the air temperature. addZoneAir keeps the same shift in its
    // offset o.
    const int uPos = k == 1 ? Tz + 35 : Tz + 34;
    // Each zone has four states from X(4k - 4) on. The energy at 4k - 3 and the vapour mass at 4k
    // - 1 are both divided by the state at 4k - 2; for zone 1 that is X(1) / X(2) and X(3) / X(2).
    u(Kind::DotOver, n("zone", k, "air.dynBal.medium.u"), W(uPos), over(X(4 * k - 3), X(4 * k - 2)));
    u(Kind::Dot, n("zone", k, "air.hOut_internal"), W(Tz + 20), sum({{1, W(uPos)}, {84437.5, C(1)}}));
    u(Kind::DotOver, n("zone", k, "xAir"), W(Tz + 1), over(X(4 * k - 1), X(4 * k - 2)));
    u(Kind::MoistAirTemperature, n("zone", k, "air temperature"), W(Tz), {W(Tz + 20), W(Tz + 1)});
    // The coefficients here are parameter entries, not constants: W(P) times the set point plus
    // W(P + 1) times the air temperature. The sign of the measured value is therefore carried by
    // W(P + 1).
    u(Kind::Dot, n("circuit", k, "PID proportional error"), W(y + 2), {W(P), s, W(P + 1), W(Tz)});
    u(Kind::Product, n("circuit", k, "PID proportional output"), W(y + 3), {W(y + 2), DP(1698 + 105 * k)});
    u(Kind::Dot, n("circuit", k, "PID D.u"), W(y + 10), {W(P + 20), s, W(P + 21), W(Tz)});
    // addControllers evaluates the same block for der(PID D.x), with C(1) in place of the gain W(P
    // + 29). The two rows must keep the same input, state and time constant entries.
    u(Kind::DerivativeBlock, n("circuit", k, "PID D output"), W(y + 4),
      {W(P + 33), W(P + 29), W(y + 10), X(I + 1), W(P + 30)});
    u(Kind::Dot, n("circuit", k, "PID sum"), W(y + 5), sum({{1, W(y + 4)}, {1, W(y + 3)}, {1, X(I)}}));
    u(Kind::Product, n("circuit", k, "PID gained sum"), W(y + 9), {W(y + 5), W(P + 14)});
    // Clamps the gained sum at y + 9. That entry stays apart from the output because
    // addControllers feeds the difference between the two back into the integrator.
    u(Kind::Limit, n("circuit", k, "PID output y"), W(y), {W(y + 9), W(P + 16), W(P + 17)});
    u(Kind::EqualPercentage, n("circuit", k, "valve.res1 characteristic"), W(y + 107),
      {W(y), W(P + 460), W(P + 458), W(P + 461)});
    u(Kind::Product, n("circuit", k, "valve.res1.kVal"), W(y + 108), {W(y + 107), W(P + 453)});
    u(Kind::SeriesCoefficient, n("circuit", k, "valve.res1.k"), W(y + 109), {W(P + 459), W(y + 108)});
    // The second path of the valve opens as the first closes: y = 0.3 leaves 0.7 for valve.res3.
    u(Kind::Dot, n("circuit", k, "valve.res3 opening"), W(y + 111), sum({{1, C(1)}, {-1, W(y)}}));
    u(Kind::LinearValve, n("circuit", k, "valve.res3 characteristic"), W(y + 112), {W(y + 111), W(P + 495)});
    u(Kind::Product, n("circuit", k, "valve.res3.kVal"), W(y + 113), {W(y + 112), W(P + 490)});
    u(Kind::SeriesCoefficient, n("circuit", k, "valve.res3.k"), W(y + 114), {W(P + 496), W(y + 113)});
    // A circuit below the tenth hands its pressure on through the next circuit's split_a, so these
    // rows join the records of circuits k and k + 1. Circuit 10 has no neighbour above and is tied
    // to the boiler and the return pipe instead.
    if (k < 10) {
      const int b = flowBase(k);
      // In circuit 9 this entry lies one lower in the record than in the circuits before it.
      const int dpB = k == 9 ? b + 160 : b + 161;
      const int above = controllerY(k + 1);
      // Circuit 10's record starts one lower than the step gives, but these two entries do not
      // follow it: 35131 + 143 would be 35274, while split_a's pressure is at 35275.
      const int aDp = k == 9 ? 35276 : above + 144, aP = k == 9 ? 35275 : above + 143;
      // One splitter flow, W(b + 156), drives both pressure drops. The next circuit's split_a
      // takes it with C(-1), as its resistance counts the flow in the other direction.
      u(Kind::DpFromFlow, n("circuit", k, "split_b.res2.dp"), W(dpB), {C(1), W(b + 156), W(P + 915), W(P + 910)});
      u(Kind::DpFromFlow, n("circuit", k + 1, "split_a.res1.dp"), W(aDp),
        {C(-1), W(b + 156), W(circuitP(k + 1) + 753), W(circuitP(k + 1) + 748)});
      u(Kind::Dot, n("circuit", k + 1, "split_a.port_1.p"), W(b + 157), sum({{1, W(aDp)}, {1, W(aP)}}));
      u(Kind::Dot, n("circuit", k, "split_b.vol.medium.p"), W(b + 158), sum({{1, W(b + 157)}, {-1, W(dpB)}}));
    } else {
      // The whole plant flow X(431) passes here. The pressures are built up from the fixed boiler
      // pressure DP(2871): plus the boiler drop, plus the return pipe drop, less the splitter
      // drop. The result, W(35287), is the pressure from which addPressureSystems starts circuit
      // 10.
      u(Kind::DpFromFlow, "circuit 10 split_b.res2.dp", W(35289), {C(-1), X(431), W(P + 915), W(P + 910)});
      u(Kind::DpFromFlow, "pipe_b.res.dp", W(35374), {C(1), X(431), W(29155), W(29150), W(29156)});
      u(Kind::DpFromFlow, "boiler.preDro.dp", W(35331), {C(1), X(431), W(28913), W(28908)});
      u(Kind::Dot, "boiler inlet pressure", W(35316), sum({{1, W(35331)}, {1, DP(2871)}}));
      u(Kind::Dot, "pressure upstream of pipe_b.res", W(35369), sum({{1, W(35316)}, {1, W(35374)}}));
      u(Kind::Dot, "circuit 10 split_b.vol.medium.p", W(35287), sum({{1, W(35369)}, {-1, W(35289)}}));
    }
  }
}

// Per circuit (index k - 1): the pressure system's unknowns and intermediates.
struct Circuit {
  // The pressure rows read these and do not compute them, with two exceptions: in circuit 2 s3 is
  // computed and v3dp is read, and in circuit 1 sa2 is computed from the valve's pressure drop.
  int sb3, p1, sb1, pa, sa2, ps, s3;  // unknowns (s3, sa2 intermediates where noted)
  int v3dp;                           // valve.res3.dp
  // Entries computed by the rows of addPressureSystems, in record positions of the ten-floor
  // build.
  int mR, s1dp, pipDp, radPb, radDp, v1pb, v3m, s2m, sa3m, sa3dp, v1dp, v1m, s2dp;
  // chain is the splitter flow handed down to circuit k - 1, the entry flowBase(k - 1) + 156:
  // 33614 for circuit 2. Circuit 1 has nobody below it, so its 0 is a filler that the k > 1 test
  // keeps from being used.
  int port3, sb1p, sb3p, sa2p, chain;
};

// Filled by position, so the numbers must stay in the member order of Circuit. Circuits 2 to 8 are
// 186 apart; circuit 9 breaks the step in sb3 and pipDp (34922 + 186 = 35108, but sb3 is 35107),
// and circuit 10 in further entries, which is why the positions are tabulated.
const Circuit kCircuits[10] = {
    {33620, 33578, 33617, 33598, 33601, 33583, 33587, 33566, 33467, 33584, 33633, 33470, 33556,
     33468, 33560, 33580, 33596, 33603, 33562, 33557, 33586, 33561, 33597, 33581, 33558, 0},
    {33806, 33766, 33803, 33787, 33789, 33771, 33775, 33754, 33655, 33772, 33819, 33658, 33744,
     33656, 33748, 33768, 33785, 33791, 33750, 33745, 33774, 33749, 33786, 33769, 33746, 33614},
    {33992, 33952, 33989, 33973, 33975, 33957, 33961, 33940, 33841, 33958, 34005, 33844, 33930,
     33842, 33934, 33954, 33971, 33977, 33936, 33931, 33960, 33935, 33972, 33955, 33932, 33800},
    {34178, 34138, 34175, 34159, 34161, 34143, 34147, 34126, 34027, 34144, 34191, 34030, 34116,
     34028, 34120, 34140, 34157, 34163, 34122, 34117, 34146, 34121, 34158, 34141, 34118, 33986},
    {34364, 34324, 34361, 34345, 34347, 34329, 34333, 34312, 34213, 34330, 34377, 34216, 34302,
     34214, 34306, 34326, 34343, 34349, 34308, 34303, 34332, 34307, 34344, 34327, 34304, 34172},
    {34550, 34510, 34547, 34531, 34533, 34515, 34519, 34498, 34399, 34516, 34563, 34402, 34488,
     34400, 34492, 34512, 34529, 34535, 34494, 34489, 34518, 34493, 34530, 34513, 34490, 34358},
    {34736, 34696, 34733, 34717, 34719, 34701, 34705, 34684, 34585, 34702, 34749, 34588, 34674,
     34586, 34678, 34698, 34715, 34721, 34680, 34675, 34704, 34679, 34716, 34699, 34676, 34544},
    {34922, 34882, 34919, 34903, 34905, 34887, 34891, 34870, 34771, 34888, 34935, 34774, 34860,
     34772, 34864, 34884, 34901, 34907, 34866, 34861, 34890, 34865, 34902, 34885, 34862, 34730},
    {35107, 35068, 35105, 35089, 35091, 35073, 35077, 35056, 34957, 35074, 35120, 34960, 35046,
     34958, 35050, 35070, 35087, 35093, 35052, 35047, 35076, 35051, 35088, 35071, 35048, 34916},
    {35290, 35253, 35288, 35275, 35277, 35258, 35262, 35241, 35142, 35259, 35305, 35145, 35231,
     35143, 35235, 35255, 35273, 35279, 35237, 35232, 35261, 35236, 35274, 35256, 35233, 35102},
};

// Solves each circuit from its splitter pressures: the drop across split.res1 gives the radiator
// flow, that flow gives the pressures behind the pipe and the radiator, these give the drop and
// flow of valve.res3, and the flow balance gives the remaining branches. Needs the valve
// coefficients and splitter pressures of addCircuitUnits.
void addPressureSystems(Rows& rows) {
  Unit u{rows, "circuit pressure system"};
  for (int k = 1; k <= 10; ++k) {
    const Circuit& c = kCircuits[k - 1];
    const int P = circuitP(k), y = controllerY(k);
    const Ref pb = k == 10 ? W(35287) : W(flowBase(k) + 158);
    // For circuit 10 this would be W(35288), which is that circuit's sb1 and not a flow, so no row
    // of circuit 10 may use sb2m; its branch below takes X(431) instead.
    const Ref sb2m = W(flowBase(k) + 156);
    u(Kind::Dot, n("circuit", k, "split.res1.dp"), W(c.s1dp), sum({{1, W(c.p1)}, {-1, W(c.ps)}}));
    u(Kind::FlowFromDp, n("circuit", k, "radiator.port_a.m_flow"), W(c.mR), {W(c.s1dp), W(P + 609), W(P + 604)});
    u(Kind::DpFromFlow, n("circuit", k, "pip1.res.dp"), W(c.pipDp),
      {C(1), W(c.mR), W(P + 1049), W(P + 1044), W(P + 1050)});
    u(Kind::Dot, n("circuit", k, "radiator.port_b.p"), W(c.radPb), sum({{1, W(c.pipDp)}, {1, W(c.p1)}}));
    u(Kind::DpFromFlow, n("circuit", k, "radiator.res.dp"), W(c.radDp), {C(1), W(c.mR), W(P + 417), W(P + 412)});
    u(Kind::Dot, n("circuit", k, "valve.res1.port_b.p"), W(c.v1pb), sum({{1, W(c.radDp)}, {1, W(c.radPb)}}));
    // The same balance, v3dp = s3 + ps - v1pb, solved for the other quantity in circuit 2. Writing
    // the common form there would compute an entry that is read as given.
    if (k != 2)
      u(Kind::Dot, n("circuit", k, "valve.res3.dp"), W(c.v3dp), sum({{1, W(c.s3)}, {1, W(c.ps)}, {-1, W(c.v1pb)}}));
    else
      u(Kind::Dot, "circuit 2 split.res3.dp", W(c.s3), sum({{1, W(c.v1pb)}, {1, W(c.v3dp)}, {-1, W(c.ps)}}));
    u(Kind::FlowFromDp, n("circuit", k, "valve.res3.m_flow"), W(c.v3m), {W(c.v3dp), W(y + 114), W(P + 480)});
    // What the radiator draws and valve.res3 does not deliver must come through valve.res1. With 5
    // through the radiator and 2 through res3, res1 carries 3.
    u(Kind::Dot, n("circuit", k, "valve.res1.m_flow"), W(c.v1m), sum({{1, W(c.mR)}, {-1, W(c.v3m)}}));
    // Both forms give minus the valve flow. With a plant flow of 20, a splitter flow of -20 and 3
    // through the valve, circuit 1 gets -20 - 3 + 20 = -3; another circuit with flows 5 and 2 gets
    // 2 - 5 = -3.
    if (k == 1)
      u(Kind::Dot, "circuit 1 split.res2.m_flow", W(c.s2m), sum({{1, sb2m}, {-1, W(c.v1m)}, {1, X(431)}}));
    else
      u(Kind::Dot, n("circuit", k, "split.res2.m_flow"), W(c.s2m), sum({{1, W(c.v3m)}, {-1, W(c.mR)}}));
    // Circuit 10 has no splitter flow from above and closes the balance with the plant flow: -2 +
    // 5 - 20 = -17. The circuits below reach the same figure as -20 - (-3).
    if (k == 10)
      u(Kind::Dot, "circuit 10 split_a.res3.m_flow", W(c.sa3m), sum({{-1, W(c.v3m)}, {1, W(c.mR)}, {-1, X(431)}}));
    else
      u(Kind::Dot, n("circuit", k, "split_a.res3.m_flow"), W(c.sa3m), sum({{1, sb2m}, {-1, W(c.s2m)}}));
    u(Kind::Dot, n("circuit", k, "split_a.res3.dp"), W(c.sa3dp), sum({{1, pb}, {1, W(c.sb1)}, {-1, W(c.pa)}}));
    // Circuit 1 gets the valve's pressure drop from its flow and derives sa2 from it. The other
    // circuits take sa2 as given and read the drop off the pressures, so the two rows change
    // roles.
    if (k == 1) {
      u(Kind::DpFromFlow, "circuit 1 valve.res1.dp", W(c.v1dp), {C(1), W(c.v1m), W(y + 109), W(P + 443)});
      u(Kind::Dot, "circuit 1 split_a.res2.dp", W(c.sa2), sum({{1, W(c.v1dp)}, {1, W(c.v1pb)}, {-1, W(c.pa)}}));
    } else {
      u(Kind::Dot, n("circuit", k, "valve.res1.dp"), W(c.v1dp), sum({{1, W(c.pa)}, {1, W(c.sa2)}, {-1, W(c.v1pb)}}));
    }
    u(Kind::Dot, n("circuit", k, "split.res2.dp"), W(c.s2dp), sum({{1, pb}, {1, W(c.sb3)}, {-1, W(c.ps)}}));
    // Port pressures are a base pressure plus an increment. Circuit 2 uses the valve side because
    // its s3 is itself derived from v1pb and v3dp.
    if (k == 2)
      u(Kind::Dot, "circuit 2 split.port_3.p", W(c.port3), sum({{1, W(c.v3dp)}, {1, W(c.v1pb)}}));
    else
      u(Kind::Dot, n("circuit", k, "split.port_3.p"), W(c.port3), sum({{1, W(c.s3)}, {1, W(c.ps)}}));
    u(Kind::Dot, n("circuit", k, "split_b.port_1.p"), W(c.sb1p), sum({{1, pb}, {1, W(c.sb1)}}));
    u(Kind::Dot, n("circuit", k, "split_b.port_3.p"), W(c.sb3p), sum({{1, pb}, {1, W(c.sb3)}}));
    if (k == 1)
      u(Kind::Dot, "circuit 1 split_a.port_2.p", W(c.sa2p), sum({{1, W(c.v1dp)}, {1, W(c.v1pb)}}));
    else
      u(Kind::Dot, n("circuit", k, "split_a.port_2.p"), W(c.sa2p), sum({{1, W(c.sa2)}, {1, W(c.pa)}}));
    // Passes the flow down to the circuit below, where it is read as sb2m. Continuing the numbers
    // above, -17 - 3 = -20, so the value handed on is again minus the plant flow.
    if (k > 1)
      u(Kind::Dot, n("circuit", k - 1, "split_b.res2.m_flow"), W(c.chain), sum({{1, W(c.sa3m)}, {-1, W(c.v1m)}}));
  }
}

// ---------------------------------------------------------------------------
// Exterior surfaces: index k, floor f, wall j (0 door or window, 5 the roof).

struct Surface {
  // Tell the kinds of surface apart by the flags, not by j: the window of floor 1 comes with j =
  // 5, while the windows above, the door and the roof come with j = 0.
  int k, f, j;
  bool window, roof, door;
};

Surface surface(int floors, int k) {
  // The roof must be tested first. With ten floors k = 52 would otherwise fall through to the last
  // rule as wall 1 of an eleventh floor.
  if (k == 5 * floors + 2) return {k, floors, 0, false, true, false};
  if (k == 1) return {k, 1, 0, false, false, true};
  if (k <= 6) return {k, 1, k - 1, k == 6, false, false};  // walls 1..4, window
  // Integer division finds the floor: k = 7 gives f = 2 and j = 1, k = 11 gives f = 2 and j = 5,
  // the window, and k = 12 starts floor 3.
  const int f = (k + 3) / 5, j = k - (5 * f - 4);          // walls 5f-4+j, window 5f+1
  return {k, f, j == 5 ? 0 : j, j == 5, false, false};
}

// Positions of the exterior surface system of surface k, where the equations
// give them; false where they do not.
struct Exterior {
  // Most consumers treat these as W positions, but eps and dp index DP, and node is the state of
  // the construction's outermost layer.
  int T, Qlw, Qsol, Tair, Qcon, v, alpha, Qcond;
  int vWindRef, TSky, TAirRef, dp;  // dp: zRefvWind, P, zRefTAir, gamma
  int A, zMean, eps, G, node;
};

// Returns true only when every position is filled in. On false the caller may use just v and
// alpha, which are set in each case.
bool exterior(int floors, const Surface& s, Exterior& e) {
  const int N = floors;
  if (N == 1) {
    // Set by position: only T, v and alpha have values, each 20 lower than the rule for several
    // floors gives, and the zeros are fillers that must not be read.
    e = {3150 + 1376 - 20 + 8 * s.k,
         0,
         0,
         0,
         0,
         3190 + 1399 - 20 + 3 * s.k,
         s.roof ? 2924 + 1348 - 20 : 2909 + 1343 - 20 + 3 * s.k,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0};
    return false;
  }
  // T, Qlw and Qsol are neighbours, eight entries per surface; with ten floors surface 1 has
  // 32884, 32885 and 32886. addSolar writes the third as its P.
  e.T = 3150 * N + 1376 + 8 * s.k;
  e.Qlw = e.T + 1;
  e.Qsol = e.T + 2;
  e.Tair = 3190 * N + 1397 + 3 * s.k;
  e.Qcon = e.Tair + 1;
  e.v = e.Tair + 2;
  // The roof's entry lies one lower than the step of three would put it: for ten floors 30588, not
  // 30433 + 3 * 52 = 30589.
  e.alpha = s.roof ? 2924 * N + 1348 : 2909 * N + 1343 + 3 * s.k;
  e.Qcond = 2924 * N + 1348 + 2 * s.k;
  e.vWindRef = 3415 * N + 1529;
  e.TSky = 3415 * N + 1532;
  e.TAirRef = 3405 * N + 1522;
  e.dp = 276 * N + 170;
  // The roof is tested before the floor, since it carries the top floor's number. Per floor the
  // steps are 24 for the surface record, 142 for the surface parameters, 1040 for the construction
  // parameters and 26 for the nodes; per wall they are 4, 25, 189 and 5.
  if (s.roof) {
    e.zMean = 1674 * N + 467, e.eps = 170 * N + 46, e.G = 1650 * N + 345, e.node = 30 * N + 4;
  } else if (s.f >= 2 && s.window) {
    e.zMean = 1650 * N + 462 + 24 * s.f, e.eps = 28 * N + 26 + 142 * s.f, e.G = 610 * N + 179 + 1040 * s.f;
    e.node = 4 * N + 26 * s.f;
  } else if (s.f >= 2) {
    e.zMean = 1650 * N + 443 + 24 * s.f + 4 * (s.j - 1), e.eps = 28 * N - 71 + 142 * s.f + 25 * (s.j - 1);
    // The node is the fifth layer of the wall: wall 1 of floor 2 with ten floors gives 40 - 16 +
    // 52 = 76, where addConstructionRows starts that wall's layers at 72.
    e.G = 610 * N - 480 + 1040 * s.f + 189 * (s.j - 1), e.node = 4 * N - 16 + 26 * s.f + 5 * (s.j - 1);
  } else if (N == 10) {  // floor 1: the ten-floor rules of the lower floors
    int windowsBefore = s.k > 6 ? 1 : 0;
    e.zMean = 16958 + 4 * s.k + 4 * windowsBefore + (s.window ? 3 : 0) + 1;
    if (s.door) {
      e.eps = 327, e.G = 6491, e.node = 45;
    } else if (s.window) {
      e.eps = 448, e.G = 7319, e.node = 66;
    } else {
      e.eps = 351 + 25 * (s.j - 1), e.G = 6660 + 189 * (s.j - 1), e.node = 45 + 5 * s.j;
    }
  } else {
    // With two to nine floors the floor 1 surfaces have no rule here, so only their alpha row will
    // be written.
    return false;
  }
  // The area sits directly before the mean height in each surface record: 16962 and 16963 for the
  // door, the area entry that addSolar and zoneSurfaces use too.
  e.A = e.zMean - 1;
  return true;
}

void addExteriorSurfaces(int floors, Rows& rows) {
  Unit u{rows, "exterior surface system"};
  for (int k = 1; k <= 5 * floors + 2; ++k) {
    const Surface s = surface(floors, k);
    Exterior e{};
    const bool full = exterior(floors, s, e);
    // Written before the test on full, because v and alpha are known for every build. A wind speed
    // of 5 gives 4.8 * 5 + 1.8 = 25.8.
    u(Kind::Dot, n("surface", k, "exterior alpha"), W(e.alpha), sum({{4.8, W(e.v)}, {1.8, C(1)}}));
    if (!full) continue;
    u(Kind::WindSpeed, n("surface", k, "wind speed"), W(e.v), {W(e.vWindRef), W(e.zMean), DP(e.dp), DP(e.dp + 1)});
    u(Kind::AirAtHeight, n("surface", k, "air temperature at height"), W(e.Tair),
      {W(e.TAirRef), W(e.zMean), DP(e.dp + 2), DP(e.dp + 3)});
    u(Kind::SkyRadiation, n("surface", k, "long-wave flow"), W(e.Qlw), {DP(e.eps), W(e.A), W(e.T), W(e.TSky)});
    u(Kind::Convection, n("surface", k, "convective flow"), W(e.Qcon), {W(e.alpha), W(e.A), W(e.Tair), W(e.T)});
    // The factor C(-1) with the surface named first equals conductance times (node - surface), the
    // same sense as the conducted flows of the construction rows.
    u(Kind::Conduction, n("surface", k, "conducted flow"), W(e.Qcond), {C(-1), W(e.G), W(e.T), X(e.node)});
  }
}

// Solar model of every exterior surface (ten floors).
void addSolar(Rows& rows) {
  Unit u{rows, "solar irradiance"};
  // The two horizontal irradiances are written by addWeather, so these rows rely on its entries.
  const Ref dirHor = W(35573), difHor = W(35678), lon = W(36568), lon0 = W(36569);
  for (int k = 1; k <= 52; ++k) {
    const Surface s = surface(10, k);
    // Four blocks with their own steps: 17 entries of sun geometry, 8 of the exterior surface, 9
    // of orientation parameters and the pair of tilted direct and diffuse irradiance. For surface
    // 1 they start at 35683, 32886, 29914 and 35574.
    const int B = 35666 + 17 * k, P = 32878 + 8 * k, O = 29914 + 9 * (k - 1), dir = 35572 + 2 * k;
    u(Kind::DayNumber, n("surface", k, "dayNumber"), W(B + 9), {T()});
    u(Kind::Declination, n("surface", k, "angleDec"), W(B + 5), {W(B + 9)});
    // Only surface 6 computes sine and cosine from the latitude, converted from degrees to
    // radians. Its entries are 35768 + 12 = 35780 and 35781, which the other surfaces copy.
    if (k != 6) {
      u(Kind::Dot, n("surface", k, "sinAngleLat"), W(B + 12), sum({{1, W(35780)}}));
      u(Kind::Dot, n("surface", k, "cosAngleLat"), W(B + 13), sum({{1, W(35781)}}));
    } else {  // from the site latitude, once for every surface
      u(Kind::Trigonometric, "surface 6 sinAngleLat", W(B + 12), {C(0), C(0.017453292519943295), W(36567)});
      u(Kind::Trigonometric, "surface 6 cosAngleLat", W(B + 13), {C(1), C(0.017453292519943295), W(36567)});
    }
    u(Kind::Dot, n("surface", k, "angleDegDay"), W(B + 10), sum({{0.9856, W(B + 9)}, {-2.72, C(1)}}));
    u(Kind::EquationOfTime, n("surface", k, "Z"), W(B + 11), {W(B + 10)});
    u(Kind::SolarTime, n("surface", k, "timeSun"), W(B + 8), {T(), W(B + 11), lon0, lon, DP(2949 + k)});
    // An hour is pi/12 radians, counted from solar noon: 12 gives 0 and 15 gives about 0.785.
    u(Kind::Dot, n("surface", k, "angleHour"), W(B + 6),
      sum({{0.2617993877991494, W(B + 8)}, {-12 * 0.2617993877991494, C(1)}}));
    u(Kind::Incidence, n("surface", k, "cosAngleInc"), W(B + 3),
      {W(B + 5), W(B + 12), W(B + 13), W(O + 2), W(O + 3), W(O + 4), W(O + 5), W(B + 6)});
    u(Kind::ZenithCosine, n("surface", k, "cosAngleZen"), W(B + 4), {W(B + 5), W(B + 6), W(B + 12), W(B + 13)});
    u(Kind::DirectNormal, n("surface", k, "IrrDirNorm"), W(B + 7), {dirHor, W(B + 4)});
    u(Kind::Product, n("surface", k, "IrrDirTil"), W(dir), {W(B + 3), W(B + 7)});
    // Inputs count from 0, so surface 1 uses U(0). The same input scales the direct and the
    // diffuse part.
    u(Kind::Product, n("surface", k, "IrrDirIn"), W(P + 1), {W(dir), U(k - 1)});
    if (s.window) u(Kind::IncidenceAngle, n("surface", k, "angleDegInc"), W(P + 3), {W(B + 3)});
    u(Kind::Dot, n("surface", k, "IrrTotHor"), W(B), sum({{1, difHor}, {1, dirHor}}));
    u(Kind::TiltedTotal, n("surface", k, "IrrTotTil"), W(B + 1), {W(O + 3), W(O), W(B), difHor, W(dir)});
    // The tilted model gives the total, so the diffuse part is what remains after the direct part;
    // this row needs both.
    u(Kind::Dot, n("surface", k, "IrrDifTil"), W(dir + 1), sum({{1, W(B + 1)}, {-1, W(dir)}}));
    u(Kind::Product, n("surface", k, "IrrDifIn"), W(P + 2), {W(dir + 1), U(k - 1)});
    // Windows transmit instead and have no absorbed-heat row.
    if (s.window) continue;
    int absorptance, area;
    if (s.roof) {
      absorptance = 1744, area = 17206;
    } else if (s.door) {
      absorptance = 325, area = 16962;
    } else if (s.f == 1) {
      absorptance = 349 + 25 * (s.j - 1), area = 16966 + 4 * (s.j - 1);
    } else {
      absorptance = 491 + 142 * (s.f - 2) + 25 * (s.j - 1), area = 16990 + 24 * (s.f - 2) + 4 * (s.j - 1);
    }
    // C(2) counts the summands: the direct and diffuse parts are added, then multiplied by
    // absorptance and area.
    u(Kind::SumTimes, n("surface", k, "QSolAbs"), W(P), {C(2), W(P + 1), W(P + 2), DP(absorptance), W(area)});
  }
}

// ---------------------------------------------------------------------------
// Windows of every build: the node after the layer parameters of the floor's
// walls (capacity, conductance, transmittance data), its record after the
// walls' face records, the port block of its exterior surface and the zone's
// transmitted irradiance.

void addWindows(int floors, Rows& rows) {
  Unit u{rows, "window"};
  const qtest::DocumentedBases b = qtest::documentedBases(floors);
  const int N = floors, G = b.G();
  for (int f = 1; f <= N; ++f) {
    // port is the entry two after the exterior surface temperature, hence tOut = port - 2 below.
    // For ten floors and window 6 it is 32926, the same entry as P in addSolar, so in + 2 is the
    // incidence angle.
    const int s = f == 1 ? 6 : 5 * f + 1, port = 3150 * N + 1378 + 8 * s - b.low();
    const int in = port + 1, P = b.P0 + 715 + 1040 * (f - 1), x = 4 * N + 26 + 26 * (f - 1);
    // d and d + 1 are the transmitted direct and diffuse parts; the inner surface temperature and
    // its flow lie just before, at d - 3 and d - 2. With ten floors d is 30722 for floor 1, the
    // entry zoneSurfaces writes as 30695 + 27.
    const int d = f == 1 ? G + 28 : G + 173 + 136 * (f - 2);
    const int tauDir = b.B0 + 60 + 80 * (f - 1), outer = b.O + 2 * s, tOut = port - 2;
    u(Kind::WindowTransmittance, n("window", f, "direct transmittance"), W(tauDir), {W(in + 2), W(P + 17), W(P + 18)});
    u(Kind::Product, n("window", f, "transmitted direct"), W(d), {C(0.8), W(in), W(tauDir)});
    u(Kind::Product, n("window", f, "transmitted diffuse"), W(d + 1), {W(in + 1), C(0.8), W(P + 19)});
    u(Kind::Conduction, n("window", f, "inner face flow"), W(d - 2), {C(-1), W(P + 1), W(d - 3), X(x)});
    u(Kind::Conduction, n("window", f, "outer face flow"), W(outer), {C(-1), W(P + 1), W(tOut), X(x)});
    // Both face flows are counted as leaving the node, so both enter with -1 over the heat
    // capacity.
    u(Kind::DotOver, n("window", f, "der(T)"), F(x), {C(2), C(-1), W(d - 2), C(-1), W(outer), C(1), W(P)});
  }
}

// ---------------------------------------------------------------------------
// Radiators: B the medium temperature of volume 1; the other entries of a
// circuit keep their offsets from it.

int radiatorB(int floors, int k) {
  // Circuit 10 starts one entry lower than the step gives, 35156 instead of 33669 + 186 * 8 =
  // 35157.
  if (floors == 10) return k == 1 ? 33481 : k == 10 ? 35156 : 33669 + 186 * (k - 2);
  // (one floor: the single circuit's block, 20 lower than the rule gives)
  return k == 1 ? 3205 * floors + 1431 - (floors == 1 ? 20 : 0) : 3205 * floors + 1247 + 186 * k;
}
// Gives the position before the first volume, as the volumes count from 1: circuit 2 of ten floors
// returns 317 and its five energies are X(318) to X(322).
int radiatorState(int floors, int k) { return k == 1 ? 30 * floors + 6 : 30 * floors + 12 * k - 7; }  // + i

// The parameter-section block of circuit k and its Real parameters.
int circuitBlock(int floors, int k) { return (floors == 1 ? 2134 : 1682 * floors + 472) + 1153 * (k - 1); }
// Ten floors give 1790 for circuit 1 and 1895 for circuit 2. moved() places circuit parameters
// with the same bases, so the two must be changed together.
int circuitDp(int floors, int k) { return (floors == 1 ? 271 : 171 * floors + 80) + 105 * (k - 1); }

// Offsets from B for volumes 1 to 5. They are tabulated because volume 5 breaks the step of ten
// and the enthalpies of volumes 1 and 5 lie before the block, at B - 12 and B - 10, where
// addMixingVolumes also picks them up.
const int kMediumT[5] = {0, 10, 20, 30, 39}, kEnthalpy[5] = {-12, 6, 16, 26, -10}, kVolumeT[5] = {-3, 7, 17, 27, 36},
          kHeat[5] = {-1, 9, 19, 29, 38}, kEnthalpyFlows[5] = {3, 13, 23, 33, 42};

// Enthalpies of the valve and pip1 volumes of each circuit (ten floors).
const int kValveH[10] = {33559, 33747, 33933, 34119, 34305, 34491, 34677, 34863, 35049, 35234};
// The same entries as the last column of kVolH, as kValveH repeats its first; a change in one
// table has to be made in the other.
const int kPip1H[10] = {33628, 33814, 34000, 34186, 34372, 34558, 34744, 34930, 35115, 35300};

// Zone k's derivative-level block (T_1 first); zone 1 lies apart, one entry
// after the ground flow.
int zoneBase(int floors, int k) {
  // With ten floors zone 1 starts at 30695 and zone 2 at 30844, then every 136 entries.
  return k == 1 ? qtest::documentedBases(floors).G() + 1 : 136 * k + 2934 * floors + 1232;
}
// Zone 1 has one surface more, which pushes its mean temperature 4 entries and its air temperature
// 12 entries further into the block.
int zoneMeanT(int floors, int k) { return zoneBase(floors, k) + (k == 1 ? 34 : 30); }
int zoneAirT(int floors, int k) { return zoneBase(floors, k) + (k == 1 ? 99 : 87); }

// Models each radiator as five volumes in series carrying one flow. Per volume the state gives the
// temperature, the temperature gives the heat exchanged with the room, and the enthalpy flows at
// both ends close the energy balance. The sums at the end hand the heat to the zone.
void addRadiators(int floors, Rows& rows) {
  Unit u{rows, "radiator"};
  const int N = floors;
  for (int k = 1; k <= N; ++k) {
    const int B = radiatorB(N, k), x = radiatorState(N, k), c = circuitBlock(N, k), p = circuitDp(N, k);
    // The radiator flow that addPressureSystems computes as mR: 33481 - 14 = 33467 in circuit 1.
    const Ref m = W(B - 14);
    const Ref fraRad = DP(p + 18), expo = DP(p + 19), uaEle = W(c + 388);
    // the valve volume's enthalpy upstream of volume 1; the pipe's downstream
    // of volume 5 (circuit 1, the middle circuits and the top two of ten floors)
    const Ref hValve = W(N == 10 ? kValveH[k - 1] : B + 78);
    // 0 marks a circuit whose pipe entry has no rule: the top circuit of a build other than ten
    // floors. Its volume 5 then gets no outlet row.
    const int pip1 = N == 10 ? kPip1H[k - 1] : k == 1 && N > 1 ? B + 147 : k < N ? B + 145 : 0;
    for (int i = 1; i <= 5; ++i) {
      const int v = i - 1, hf = B + kEnthalpyFlows[v];
      const Ref T = W(B + kMediumT[v]), h = W(B + kEnthalpy[v]), vt = W(B + kVolumeT[v]), Q = W(B + kHeat[v]);
      const Ref qcon = W(B + 64 + i), qrad = W(B + 69 + i);
      const std::string e = n("circuit", k, "vol[") + std::to_string(i) + "]";
      const int mi = c + 117 + 59 * (i - 1);
      u(Kind::WaterTemperature, e + " medium.T", T, {X(x + i), W(mi), W(mi + 4), W(mi + 7)});
      // The selector C(0) or C(1) picks the radiative or the convective share of one law. The
      // radiative share works against the zone's mean surface temperature, the convective one
      // against the air temperature.
      u(Kind::RadiatorLaw, e + " radiative flow", qrad, {C(0), fraRad, uaEle, W(zoneMeanT(N, k)), vt, expo});
      u(Kind::RadiatorLaw, e + " convective flow", qcon, {C(1), fraRad, uaEle, W(zoneAirT(N, k)), vt, expo});
      // Enthalpy counts from 273.15 K: 293.15 K gives 4184 * 20 = 83680. The next row turns it
      // back into 293.15, and that second temperature is the one the radiator laws read.
      u(Kind::Dot, e + " h", h, sum({{4184, T}, {-4184 * 273.15, C(1)}}));
      u(Kind::Dot, e + " T", vt, sum({{0.0002390057361376673, h}, {273.15, C(1)}}));
      u(Kind::Dot, e + " heat flow", Q, sum({{1, qcon}, {1, qrad}}));
      // A row is written only where the neighbour's entry is known: volume 1 has none with one
      // floor, volume 5 none when pip1 is 0. hDown may then hold W(0), which this test keeps out
      // of the rows.
      const bool up = i > 1 || N > 1, down = i < 5 || pip1;
      const Ref hUp = i > 1 ? W(B + kEnthalpy[v - 1]) : hValve;
      const Ref hDown = i < 5 ? W(B + kEnthalpy[v + 1]) : W(pip1);
      // The enthalpy comes from the side the water comes from, and C(1) counts the flow as
      // leaving. With a flow of 0.1, 100 upstream and 80 in the volume, the inlet gives 10, the
      // outlet -8 and the net row 2.
      if (up) u(Kind::Upwind, e + " inlet enthalpy flow", W(hf + 1), {C(0), m, hUp, h});
      if (down) u(Kind::Upwind, e + " outlet enthalpy flow", W(hf + 2), {C(1), m, hDown, h});
      u(Kind::Dot, e + " net enthalpy flow", W(hf), sum({{1, W(hf + 1)}, {1, W(hf + 2)}}));
      u(Kind::Dot, e + " der(U)", F(x + i), sum({{1, Q}, {1, W(hf)}}));
    }
    std::vector<Ref> con, rad;
    for (int i = 1; i <= 5; ++i) {
      // The ports count heat with the opposite sign to the volumes, so each flow enters with -1.
      con.push_back(C(-1)), con.push_back(W(B + 64 + i));
      rad.push_back(C(-1)), rad.push_back(W(B + 69 + i));
    }
    const int Z = zoneBase(N, k);
    // addZoneAir reads this entry as qR in its convective balance; the radiative sum after it is
    // the QR of the long-wave rows in addZoneSurfaces.
    u(Kind::Dot, n("circuit", k, "heatPortCon.Q_flow"), W(k == 1 ? Z + 129 : Z + 116), con);
    u(Kind::Dot, n("circuit", k, "heatPortRad.Q_flow"), W(k == 1 ? Z + 59 : Z + 52), rad);
  }
}

// ---------------------------------------------------------------------------
// Zone surface systems (ten floors).

struct ZoneSurface {
  // A and G are W positions, eps, abs and block index DP, and node is a state. eDir and eDif index
  // DP too, except for the window, where they are the W entries of the transmitted radiation.
  int A, eps, abs, eDir, eDif, block, G, node;  // abs 0: the window
};

// Surfaces come in a fixed order on which addZoneSurfaces relies for its offsets: bottom and door,
// or the floor slab, then the four walls, the window and the ceiling. The window is therefore
// index 6 in zone 1 and 5 above.
std::vector<ZoneSurface> zoneSurfaces(int k) {
  if (k == 1) {
    const int blocks[8] = {292, 317, 341, 366, 391, 416, 440, 458}, eps[8] = {301, 326, 350, 375, 400, 425, 447, 468};
    const int node[8] = {40, 45, 46, 51, 56, 61, 66, 71}, G[8] = {6335, 6490, 6603, 6792, 6981, 7170, 7319, 7511};
    const int A[8] = {806, 16962, 16966, 16970, 16974, 16978, 16985, 935};
    std::vector<ZoneSurface> s;
    for (int i = 0; i < 8; ++i) {
      const int b = blocks[i];
      if (i == 6)
        s.push_back({A[i], eps[i], 0, 30695 + 27, 30695 + 28, b, G[i], node[i]});
      else if (i == 7)
        s.push_back({A[i], eps[i], b + 8, b + 14, b + 15, b, G[i], node[i]});
      else
        s.push_back({A[i], eps[i], b + 7, b + 11, b + 12, b, G[i], node[i]});
    }
    return s;
  }
  const int d = 142 * (k - 2), B = 30844 + 136 * (k - 2);
  const int blocks[7] = {458, 483, 508, 533, 558, 582, 600};
  const int G[7] = {7454, 7643, 7832, 8021, 8210, 8359, 8551}, node[7] = {67, 72, 77, 82, 87, 92, 97};
  const int wallA[5] = {0, 4, 8, 12, 19};
  std::vector<ZoneSurface> s;
  for (int i = 0; i < 7; ++i) {
    const int b = blocks[i] + d;
    ZoneSurface z{};
    z.block = b;
    z.G = G[i] + 1040 * (k - 2);
    z.node = node[i] + 26 * (k - 2);
    if (i == 0) {
      // The floor of zone k is the ceiling slab of zone k - 1, so both read one area entry: 935
      // for zones 1 and 2, 1523 for zones 2 and 3.
      z.A = k == 2 ? 935 : 1523 + 535 * (k - 3), z.eps = b + 9, z.abs = b + 7, z.eDir = b + 11, z.eDif = b + 12;
    } else if (i == 5) {
      z.A = 16990 + 24 * (k - 2) + 19, z.eps = b + 7, z.abs = 0, z.eDir = B + 23, z.eDif = B + 24;
    } else if (i == 6) {
      z.A = 1523 + 535 * (k - 2), z.eps = b + 10, z.abs = b + 8, z.eDir = b + 14, z.eDif = b + 15;
      // The ceiling of zone 10 is the roof, whose record does not follow the slab steps. The whole
      // entry is replaced: the step would give node 97 + 208 = 305, but the roof's first layer is
      // 301.
      if (k == 10) z = {17206, 1745, 1743, 1747, 1748, 1736, 16802, 301};
    } else {
      z.A = 16990 + 24 * (k - 2) + wallA[i - 1], z.eps = b + 9, z.abs = b + 7, z.eDir = b + 11, z.eDif = b + 12;
    }
    s.push_back(z);
  }
  return s;
}

// For each surface writes the convective, long-wave, short-wave and conducted flows from its
// temperature, and collects the area-weighted sums for the zone's mean temperature and short-wave
// gain. The convective flows go on to addZoneAir.
void addZoneSurfaces(Rows& rows) {
  Unit u{rows, "zone surface system"};
  for (int k = 1; k <= 10; ++k) {
    const std::vector<ZoneSurface> s = zoneSurfaces(k);
    const int B = zoneBase(10, k), nS = (int)s.size(), window = k == 1 ? 6 : 5;
    // Surfaces lie 4 entries apart, but the ceiling comes 6 after the window, because the window's
    // transmitted direct and diffuse entries lie in between.
    const int tOff1[8] = {0, 4, 8, 12, 16, 20, 24, 30}, tOff[7] = {0, 4, 8, 12, 16, 20, 26};
    const int aOff1[8] = {62, 66, 70, 74, 78, 82, 85, 89}, aOff[7] = {55, 59, 63, 67, 71, 74, 78};
    const Ref Tair = W(B + (k == 1 ? 99 : 87));
    // the top zone's parameter entries lie one lower (the roof's record)
    const Ref ATotal = W(k == 1 ? 1002 : k == 10 ? 5854 : 1575 + 535 * (k - 2));
    const Ref Tmean = W(zoneMeanT(10, k)), QR = W(B + (k == 1 ? 59 : 52)), Qsw = W(B + (k == 1 ? 35 : 31));
    // mean starts with the total area, followed by pairs of area and temperature; sw holds plain
    // pairs of area and irradiance for a Dot row.
    std::vector<Ref> mean{ATotal}, sw;
    for (int i = 0; i < nS; ++i) {
      const ZoneSurface& z = s[i];
      const std::string c = n("zone", k, "surface ") + std::to_string(i + 1);
      const Ref Ti = W(B + (k == 1 ? tOff1[i] : tOff[i])), alpha = W(B + (k == 1 ? aOff1[i] : aOff[i]));
      // Long-wave and short-wave entries alternate, but the window has no short-wave entry, so
      // what follows it moves up. In zone 1 wall 4 has B + 54 and B + 55, the window B + 56, and
      // the ceiling B + 57 and B + 58.
      const int qlw = k == 1 ? (i < 6 ? B + 44 + 2 * i : B + 50 + i) : (i < 5 ? B + 39 + 2 * i : B + 44 + i);
      const int qsw = k == 1 ? (i < 6 ? B + 45 + 2 * i : B + 58) : (i < 5 ? B + 40 + 2 * i : B + 51);
      // The convective flows end right before the air temperature (B + 91 to B + 98 in zone 1,
      // with the air at B + 99). addZoneAir sums them backwards from there.
      const int J = B + (k == 1 ? 36 : 32) + i, qconv = B + (k == 1 ? 91 : 80) + i;
      u(Kind::InnerConvection, c + " alpha", alpha, {Tair, Ti, DP(z.block + 1), DP(z.block), DP(z.block + 3)});
      u(Kind::Conduction, c + " conducted flow", W(Ti.index + 1), {C(-1), W(z.G), Ti, X(z.node)});
      u(Kind::Convection, c + " convective flow", W(qconv), {alpha, W(z.A), Tair, Ti});
      u(Kind::SurfaceLongWave, c + " long-wave flow", W(qlw), {W(z.A), DP(z.eps), Ti, W(J), ATotal, QR});
      if (i != window) u(Kind::ShortWaveShare, c + " short-wave share", W(qsw), {ATotal, DP(z.abs), W(z.A), Qsw});
      mean.push_back(W(z.A)), mean.push_back(Ti);
      // The window's radiation is computed by addWindows, while the other surfaces take theirs
      // from parameters.
      const Ref eDir = i == window ? W(z.eDir) : DP(z.eDir), eDif = i == window ? W(z.eDif) : DP(z.eDif);
      sw.push_back(W(z.A)), sw.push_back(eDir), sw.push_back(W(z.A)), sw.push_back(eDif);
    }
    u(Kind::AreaMean, n("zone", k, "mean surface temperature"), Tmean, mean);
    u(Kind::Dot, n("zone", k, "Q_flow_Sw"), Qsw, sw);
  }
}

// ---------------------------------------------------------------------------
// Circuit mixing volumes, room controllers and zone air (ten floors).

const int kVolState[10][5] = {{312, 313, 0, 314, 315},   {323, 324, 325, 326, 327}, {335, 336, 337, 338, 339},
                              {347, 348, 349, 350, 351}, {359, 360, 361, 362, 363}, {371, 372, 373, 374, 375},
                              {383, 384, 385, 386, 387}, {395, 396, 397, 398, 399}, {407, 408, 409, 410, 411},
                              {419, 420, 421, 0, 422}};
// A 0 marks a volume without an entry of its own: circuit 1's split_a shares the supply pipe's
// state X(428), circuit 10's split_b the return pipe's X(429). The 0 entries of kVolState and
// kVolTerms match.
const int kVolH[10][5] = {{33559, 33579, 0, 33613, 33628},     {33747, 33767, 33783, 33799, 33814},
                          {33933, 33953, 33969, 33985, 34000}, {34119, 34139, 34155, 34171, 34186},
                          {34305, 34325, 34341, 34357, 34372}, {34491, 34511, 34527, 34543, 34558},
                          {34677, 34697, 34713, 34729, 34744}, {34863, 34883, 34899, 34915, 34930},
                          {35049, 35069, 35085, 35101, 35115}, {35234, 35254, 35271, 0, 35300}};
// First port's enthalpy flow for each volume; further ports follow at +1 and +2.
const int kVolTerms[10][5] = {{33575, 33592, 0, 33625, 33641},     {33763, 33780, 33796, 33811, 33827},
                              {33949, 33966, 33982, 33997, 34013}, {34135, 34152, 34168, 34183, 34199},
                              {34321, 34338, 34354, 34369, 34385}, {34507, 34524, 34540, 34555, 34571},
                              {34693, 34710, 34726, 34741, 34757}, {34879, 34896, 34912, 34927, 34943},
                              {35065, 35082, 35098, 35112, 35128}, {35250, 35267, 35284, 0, 35313}};
// radiator, split_a to valve, split to valve port 3, split and split_b,
// split_a and split_b, split_b and the next split_a
const int kFlows[10][6] = {{33467, 33557, 33560, 33580, 33596, 33614}, {33655, 33745, 33748, 33768, 33785, 33800},
                           {33841, 33931, 33934, 33954, 33971, 33986}, {34027, 34117, 34120, 34140, 34157, 34172},
                           {34213, 34303, 34306, 34326, 34343, 34358}, {34399, 34489, 34492, 34512, 34529, 34544},
                           {34585, 34675, 34678, 34698, 34715, 34730}, {34771, 34861, 34864, 34884, 34901, 34916},
                           {34957, 35047, 35050, 35070, 35087, 35102}, {35142, 35232, 35235, 35255, 35273, 0}};

// Turns each volume's energy into its outlet enthalpy, then balances the enthalpy flows at its
// ports. The flows come from addPressureSystems, and the radiator ends from addRadiators.
void addMixingVolumes(Rows& rows) {
  Unit u{rows, "circuit mixing volumes"};
  const char* names[5] = {"valve", "split", "split_a", "split_b", "pip1"};
  for (int k = 1; k <= 10; ++k) {
    const int* st = kVolState[k - 1];
    const int* h = kVolH[k - 1];
    const int* t = kVolTerms[k - 1];
    const int* fl = kFlows[k - 1];
    const int massBase = 17871 + 1153 * (k - 1), massOff[5] = {0, 144, 288, 432, 546};
    const Ref hValve = W(h[0]), hSplit = W(h[1]), hPip = W(h[4]);
    // The two shared states are enthalpies already and are read directly, without division by a
    // mass.
    const Ref hSplitA = k == 1 ? X(428) : W(h[2]), hSplitB = k == 10 ? X(429) : W(h[3]);
    const Ref rad1 = W(radiatorB(10, k) - 12), rad5 = W(radiatorB(10, k) - 10);
    for (int v = 0; v < 5; ++v)
      if (st[v])
        u(Kind::DotOver, n("circuit", k, names[v]) + " h_outflow", W(h[v]), over(X(st[v]), W(massBase + massOff[v])));
    // Writes one upwind row per port and adds them up as der(U). The port order must match the
    // order of the entries from t[v] on, and the sum has only +1 because each port's selector
    // already carries the direction.
    auto volume = [&](int v, std::vector<std::vector<Ref>> ports) {
      std::vector<Ref> total;
      for (size_t p = 0; p < ports.size(); ++p) {
        u(Kind::Upwind, n("circuit", k, names[v]) + " port " + std::to_string(p + 1) + " enthalpy flow", W(t[v] + p),
          ports[p]);
        total.push_back(C(1)), total.push_back(W(t[v] + p));
      }
      u(Kind::Dot, n("circuit", k, names[v]) + " der(U)", F(st[v]), total);
    };
    volume(0, {{C(0), W(fl[1]), hSplitA, hValve}, {C(1), W(fl[0]), rad1, hValve}, {C(0), W(fl[2]), hSplit, hValve}});
    volume(1, {{C(0), W(fl[0]), hPip, hSplit}, {C(0), W(fl[3]), hSplitB, hSplit}, {C(1), W(fl[2]), hValve, hSplit}});
    // Circuit 1 must be skipped: its split_a has no state of its own, and kFlows[k - 2] would
    // reach before the table. The rows after the loop cover it.
    if (k > 1)
      volume(2, {{C(1), W(kFlows[k - 2][5]), W(kVolH[k - 2][3]), hSplitA},
                 {C(1), W(fl[1]), hValve, hSplitA},
                 {C(0), W(fl[4]), hSplitB, hSplitA}});
    // Circuit 10 is skipped for the same reasons at the other end; addPlant balances its split_b
    // as the return end. kVolH[k] is the next circuit, as the tables count from 0.
    if (k < 10)
      volume(3, {{C(1), W(fl[4]), hSplitA, hSplitB},
                 {C(0), W(fl[5]), k == 9 ? W(kVolH[9][2]) : W(kVolH[k][2]), hSplitB},
                 {C(1), W(fl[3]), hSplit, hSplitB}});
    volume(4, {{C(0), W(fl[0]), rad5, hPip}, {C(1), W(fl[0]), hSplit, hPip}});
  }
  // circuit 1's split_a shares the supply pipe's volume
  Unit p{rows, "circuit mixing volumes"};
  // These rows run the balance backwards. pipe_a's balance gives F(428), this times the mass
  // W(18159) gives split_a's energy change, and taking off the two known port flows leaves the
  // flow of the first port, which divided by X(431) gives its enthalpy.
  p(Kind::Upwind, "circuit 1 split_a flow towards the valve", W(33611), {C(1), W(33557), W(33559), X(428)});
  p(Kind::Upwind, "circuit 1 split_a flow from split_b", W(33612), {C(0), W(33596), W(33613), X(428)});
  p(Kind::Product, "pipe_a outflow enthalpy flow", W(35367), {C(-1), X(428), X(431)});
  p(Kind::Dot, "pipe_a energy derivative", W(35365), sum({{1, W(35367)}, {1, W(35366)}}));
  p(Kind::DotOver, "der(pipe_a.port_a.h_outflow)", F(428), over(W(35365), W(29091)));
  p(Kind::Product, "circuit 1 split_a energy change", W(33609), {W(18159), F(428)});
  p(Kind::Dot, "circuit 1 split_a.vol ports_H_flow[1]", W(33610), sum({{1, W(33609)}, {-1, W(33611)}, {-1, W(33612)}}));
  p(Kind::DotOver, "circuit 1 split_a.res1.port_b.h_outflow", W(33599), over(W(33610), X(431)));
}

void addControllers(Rows& rows) {
  Unit u{rows, "room controller states"};
  for (int k = 1; k <= 10; ++k) {
    const int p = 17314 + 1153 * (k - 1), y = controllerY(k), I = controllerX(k);
    // Zero while the output is inside its limits. With an unlimited value of 1.3 and a limit of 1
    // it is -0.3, and the tracking signal derived from it holds the integrator back.
    u(Kind::Dot, n("circuit", k, "PID tracking error"), W(y + 8), sum({{1, W(y)}, {-1, W(y + 9)}}));
    u(Kind::Product, n("circuit", k, "PID tracking signal"), W(y + 6), {W(y + 8), W(p + 5)});
    // Adds weighted set point, weighted air temperature and the tracking signal; the weights are
    // parameters, so the sign of the temperature lies in W(p + 1).
    u(Kind::Dot, n("circuit", k, "PID integrator input"), W(y + 7),
      {W(p), DP(3003), W(p + 1), W(zoneAirT(k)), W(y + 6), DP(1804 + 105 * (k - 1))});
    u(Kind::Product, n("circuit", k, "der(PID integrator)"), F(I), {W(y + 7), W(p + 12)});
    u(Kind::DerivativeBlock, n("circuit", k, "der(PID D.x)"), F(I + 1),
      {W(p + 23), C(1), W(y + 10), X(I + 1), W(p + 20)});
  }
}

// Zone air of every build: the zone block's entries from the air
// temperature T (zone 1 keeps one entry more from phi on), the air paths in
// the zone's parameter block, the moisture sources of its surfaces among the
// construction parameters (28 lower per floor fewer than ten).
int zoneBlock(int floors, int z, int o) {  // offset o of zone z's parameter block
  // Offset 449 in zone 10 of ten floors gives 5697 + 449 - 1 = 6145. The limits 193 and 156 are
  // also used in moved(), which leaves the shifted part of the top zone out.
  const int base = z == 1 ? 75 * floors + 57 : 75 * floors + 667 + 535 * (z - 2);
  return base + o - (z == floors && o >= (z == 1 ? 193 : 156) ? 1 : 0);  // the top zone's lie one lower
}

// Balances moisture and energy of each zone's air: two air paths bring vapour and enthalpy,
// surfaces and radiator bring heat, and a store exchanges moisture. Uses the temperature and
// humidity entries of addCircuitUnits, which for builds other than ten floors come through
// addMovedRows.
void addZoneAir(int floors, Rows& rows) {
  Unit u{rows, "zone air"};
  const qtest::DocumentedBases b = qtest::documentedBases(floors);
  const Ref xo = W(b.outdoorHumidity()), To = W(b.outdoorTemperature());
  const int N = floors, dp = -28 * (10 - N);
  for (int z = 1; z <= N; ++z) {
    const int T = zoneAirT(N, z);
    const bool one = z == 1, top = z == N;
    const int o = one ? 1 : 0;
    const int phi = T + 28 + o, vap1 = T + 44 + o, vap2 = T + 45 + o, vap = T + 40 + o, gain = T + 48 + o;
    const int e1 = T + 42 + o, e2 = T + 43 + o, e = T + 41 + o, qR = T + 29 + o, q = T + 46 + o, loss = T + 47 + o;
    const int hIn = T + 16;
    // Path 1 brings outdoor air, with the humidity xo and the enthalpy computed at hIn; path 2 has
    // its humidity and enthalpy from parameters.
    const Ref wa1 = W(zoneBlock(N, z, one ? 522 : 449)), wa2 = W(zoneBlock(N, z, one ? 523 : 450));
    const Ref hOut2 = W(zoneBlock(N, z, one ? 506 : 433));
    const Ref Tref = DP(10 + 28 * z), coef = DP(11 + 28 * z);
    const std::string c = n("zone", z, "");
    u(Kind::RelativeHumidity, c + "phi", W(phi), {W(T), W(T + 1)});
    // Uses the same humidity and store as the moisture gain below but with C(-1), so what the
    // store gives up is what the air receives from it.
    u(Kind::MoistureRelease, c + "der(moisture store)", F(4 * z - 4), {C(-1), W(phi), X(4 * z - 4)});
    u(Kind::Upwind, c + "vapour flow of path 1", W(vap1), {C(0), wa1, xo, W(T + 1)});
    u(Kind::Upwind, c + "vapour flow of path 2", W(vap2), {C(0), wa2, DP(2 + 28 * z), W(T + 1)});
    u(Kind::Dot, c + "vapour flow", W(vap), sum({{1, W(vap1)}, {1, W(vap2)}}));
    std::vector<Ref> g{C(1), W(phi), X(4 * z - 4)};
    // the surfaces' moisture parameters: bottom and door, the walls and the
    // window of floor 1 and its ceiling; a zone above: its floor slab, walls
    // and window, and its ceiling (the roof of the top zone)
    const int src1[8] = {309, 336, 358, 383, 408, 433, 456, 476}, src[7] = {0, 25, 50, 75, 100, 123, 143};
    for (int i = 0; i < (one ? 8 : 7); ++i) {
      // The top zone's ceiling is the roof, whose parameter lies one lower: zone 10 of ten floors
      // gives 759 + 142 * 6 + 143 - 1 = 1753. With one floor this applies to the last entry of
      // src1.
      const int last = (one ? 7 : 6) == i && top ? -1 : 0;
      g.push_back(DP((one ? src1[i] : 759 + 142 * (z - 4) + src[i]) + last + dp));
    }
    u(Kind::MoistureRelease, c + "moisture gain", W(gain), g);
    u(Kind::Dot, c + "der(vapour mass)", F(4 * z - 1), sum({{1, W(gain)}, {1, W(vap)}}));
    u(Kind::MoistAirEnthalpy, c + "outdoor air enthalpy", W(hIn), {To, xo});
    u(Kind::Upwind, c + "enthalpy flow of path 1", W(e1), {C(0), wa1, W(hIn), W(T + 20)});
    u(Kind::Upwind, c + "enthalpy flow of path 2", W(e2), {C(0), wa2, hOut2, W(T + 20)});
    u(Kind::Dot, c + "enthalpy flow", W(e), sum({{1, W(e1)}, {1, W(e2)}}));
    std::vector<Ref> net = sum({{1, W(qR)}});
    // The surface flows count away from the air, so they are subtracted from the radiator's heat.
    // The loop covers the eight or seven entries just before T, which addZoneSurfaces writes.
    for (int i = one ? 8 : 7; i >= 1; --i) net.push_back(C(-1)), net.push_back(W(T - i));
    u(Kind::Dot, c + "net convective heat", W(q), net);
    u(Kind::AirLoss, c + "heat through the heat input", W(loss), {W(q), coef, W(T), Tref});
    // The heat row counts as a loss here, so it is subtracted from the enthalpy flow of the two
    // paths.
    u(Kind::Dot, c + "der(U)", F(4 * z - 3), sum({{1, W(e)}, {-1, W(loss)}}));
  }
}

// ---------------------------------------------------------------------------
// Weather terms and plant (ten floors).

void addWeather(Rows& rows) {
  Unit u{rows, "weather terms"};
  u(Kind::Dot, "modTimAux", W(35424), sum({{1, T()}}));
  // The first two operands decide between two sums of two products each: W(35424) - W(30383), or
  // W(29652) + W(35424).
  u(Kind::Choice, "site-table abscissa", W(35416),
    {W(29653), C(3), C(1), W(35424), C(-1), W(30383), C(1), W(29652), C(1), W(35424)});
  // The direct part is the difference of two table values and the diffuse part is the second
  // alone: 500 and 200 enter the smoothing as 300 and 200.
  u(Kind::WeatherSmoothing, "IrrDirHor", W(35573), sum({{1, W(35418)}, {-1, W(35419)}}));
  u(Kind::WeatherSmoothing, "IrrDifHor", W(35678), sum({{1, W(35419)}}));
  // The table value is in degrees Celsius: 20 becomes 293.15 K.
  u(Kind::Dot, "TAirRef", W(35572), sum({{1, W(35412)}, {273.15, C(1)}}));
  u(Kind::WeatherSmoothing, "cloudCover", W(35681), sum({{1, W(35422)}}));
  u(Kind::GroundPressure, "pGround", W(35425), {W(29655), W(35572), W(29656), W(29657)});
  u(Kind::SkyTemperature, "sky temperature", W(35682), {W(35572), T(), W(35681), W(30811), W(29655), W(35425)});
  u(Kind::WeatherSmoothing, "vWindRef", W(35679), sum({{1, W(35420)}}));
}

// Covers the boiler with its controller, the return end, and the pump. The boiler's temperature
// sets its own controller's output, the output sets the fuel heat, and the heat with the enthalpy
// flows gives the temperature's derivative; the pump's pressure rise follows from the pressures of
// circuit 1.
void addPlant(Rows& rows) {
  Unit u{rows, "plant terms"};
  u(Kind::Dot, "boiler.port_b.h_outflow", W(35317), sum({{4184, X(423)}, {-4184 * 273.15, C(1)}}));
  u(Kind::DotOver, "expansionVessel.port_a.h_outflow", W(35350), over(X(427), X(426)));
  // The vessel's flow is the derivative of its mass, F(426). Filling brings in water at the
  // boiler's enthalpy, emptying takes it out at the vessel's own.
  u(Kind::Upwind, "der(expansionVessel.H)", F(427), {C(2), F(426), W(35317), W(35350)});
  u(Kind::Product, "boiler inflow enthalpy flow", W(35329), {X(429), X(431)});
  u(Kind::Product, "boiler outflow enthalpy flow", W(35330), {C(-1), W(35317), X(431)});
  u(Kind::Dot, "boiler.vol.dynBal.Hb_flow", W(35328), sum({{1, W(35329)}, {1, W(35330)}}));
  u(Kind::Dot, "TSetBoiPID proportional input", W(35341), {W(28947), X(423), W(28980), W(28946)});
  u(Kind::Product, "TSetBoiPID proportional part", W(35342), {W(35341), DP(2867)});
  u(Kind::Dot, "TSetBoiPID.D.u", W(35349), {W(28967), X(423), W(28980), W(28966)});
  u(Kind::DerivativeBlock, "TSetBoiPID D output", W(35343), {W(28979), W(28975), W(35349), X(425), W(28976)});
  u(Kind::Dot, "TSetBoiPID sum", W(35344), sum({{1, W(35343)}, {1, W(35342)}, {1, X(424)}}));
  u(Kind::Product, "TSetBoiPID unlimited output", W(35348), {W(35344), W(28960)});
  u(Kind::Limit, "boiler.y", W(35336), {W(35348), W(28962), W(28963)});
  u(Kind::DotOver, "boiler fuel heat flow", W(35332), {C(1), W(35336), W(28920), C(1), W(28924)});
  u(Kind::Product, "boiler heat into the water", W(35333), {W(35332), DP(2853)});
  // Water and dry mass share one temperature, so the two heat flows are divided by 4184 times the
  // water mass plus the dry heat capacity.
  u(Kind::DotOver, "der(boiler.heaCapDry.T)", F(423),
    {C(2), C(1), W(35333), C(1), W(35328), C(4184), W(28884), C(1), W(28926)});
  u(Kind::Product, "4184 der(boiler T)", W(35318), {C(4184), F(423)});
  u(Kind::Product, "boiler volume energy derivative", W(35327), {C(4184), F(423), W(28884)});
  u(Kind::Product, "boiler dry mass heat flow", W(35338), {W(28926), F(423)});
  // The heat that reaches the water, found backwards from the derivative: stored energy less the
  // enthalpy flows. It therefore depends on F(423).
  u(Kind::Dot, "boiler heat port flow", W(35323), sum({{1, W(35327)}, {-1, W(35328)}}));
  // Same anti-windup path as in addControllers: limited minus unlimited output, scaled, then added
  // to the integrator input.
  u(Kind::Dot, "TSetBoiPID limited minus unlimited", W(35347), sum({{1, W(35336)}, {-1, W(35348)}}));
  u(Kind::Product, "TSetBoiPID anti-windup term", W(35345), {W(35347), W(28961)});
  u(Kind::Dot, "TSetBoiPID integrator input", W(35346), {W(28956), W(28980), W(28957), X(423), W(35345), DP(2868)});
  u(Kind::Product, "der(TSetBoiPID integrator)", F(424), {W(35346), W(28968)});
  u(Kind::DerivativeBlock, "der(TSetBoiPID.D.x)", F(425), {W(28979), C(1), W(35349), X(425), W(28976)});
  // This is circuit 10's split_b, left out by addMixingVolumes because it shares X(429) with the
  // return pipe. Its flows and enthalpies are circuit 10's entries in kFlows and kVolH.
  u(Kind::Upwind, "return end port with split_a", W(35297), {C(1), W(35273), W(35271), X(429)});
  u(Kind::Upwind, "return end port with split", W(35299), {C(1), W(35255), W(35254), X(429)});
  u(Kind::Product, "return end outflow", W(35298), {C(-1), X(429), X(431)});
  u(Kind::Product, "return end outflow copy", W(35385), {C(-1), X(429), X(431)});
  u(Kind::Dot, "return end energy derivative", W(35296), sum({{1, W(35298)}, {1, W(35297)}, {1, W(35299)}}));
  u(Kind::DotOver, "der(pipe_b.port_a.h_outflow)", F(429), over(W(35296), W(28680)));
  // From here the balance runs backwards, as for circuit 1's split_a: the energy change less the
  // outflow leaves the inflow, and dividing by X(431) gives its enthalpy.
  u(Kind::Product, "return pipe energy derivative", W(35383), {W(29219), F(429)});
  u(Kind::Dot, "pipe_b.vol[1] ports_H_flow[1]", W(35384), sum({{1, W(35383)}, {-1, W(35385)}}));
  u(Kind::DotOver, "pipe_b.res.port_b.h_outflow", W(35373), over(W(35384), X(431)));
  u(Kind::DotOver, "pump.port_a.h_outflow", W(35387), over(X(430), W(29365)));
  u(Kind::Product, "pump outflow enthalpy flow", W(35399), {C(-1), W(35387), X(431)});
  u(Kind::Dot, "pump enthalpy flows", W(35397), sum({{1, W(35398)}, {1, W(35399)}}));
  u(Kind::Product, "pump.eff.V_flow", W(35391), {C(0.0010044335697769957), X(431)});
  // addCircuitUnits writes this drop for circuits 2 to 10 only; circuit 1's splitter carries the
  // plant flow and is written here.
  u(Kind::DpFromFlow, "circuit 1 split_a.res1.dp", W(33600), {C(1), X(431), W(18057), W(18052)});
  // Works upstream from circuit 1's split_a pressure: plus the splitter drop, plus the pipe_a
  // drop, gives the pump outlet. Taking off DP(2871), the boiler's reference pressure, leaves the
  // pump's pressure rise.
  u(Kind::Dot, "pressure at the supply pipe's outlet", W(35352), sum({{1, W(33600)}, {1, W(33598)}}));
  u(Kind::DpFromFlow, "pipe_a pressure drop", W(35356), {C(1), X(431), W(29027), W(29022), W(29028)});
  u(Kind::Dot, "pump outlet pressure", W(35351), sum({{1, W(35352)}, {1, W(35356)}}));
  u(Kind::Dot, "pump.eff.dp_internal", W(35407), sum({{1, W(35351)}, {-1, DP(2871)}}));
  u(Kind::FlowWork, "pump.heaDis.WFlo", W(35408), {W(35407), W(35391), W(29588)});
  // A flow work of 49 gives 100 of electric power here and 70 in the next row. The pump heat is
  // then either 100 - 49 = 51 or 70 - 49 = 21, depending on the selector W(29395).
  u(Kind::Product, "pump electric power", W(35389), {W(35408), C(2.0408163265306127)});
  u(Kind::Product, "pump.eff.WHyd", W(35409), {W(35408), C(1.4285714285714286)});
  u(Kind::Choice, "pump heat before the dead band", W(35404),
    {W(29395), C(2), C(1), W(35389), C(-1), W(35408), C(1), W(35409), C(-1), W(35408)});
  u(Kind::DeadBand, "pump heat after the dead band", W(35403), {W(35404), W(35391), W(29396)});
  u(Kind::Dot, "pump flow work plus heat", W(35394), sum({{1, W(35408)}, {1, W(35403)}}));
  u(Kind::Dot, "der(pump.vol.dynBal.U)", F(430), sum({{1, W(35394)}, {1, W(35397)}}));
}

// ---------------------------------------------------------------------------
// Sign aliases of every build: target := -source, the list of the
// documented record rules.

void addSignAliases(int floors, Rows& rows) {
  // Labels carry the indices, as these pairs have no other name. The pairs depend on the floor
  // count, so the rows are made for each build and never moved.
  Unit u{rows, "sign aliases"};
  for (const qtest::Pair& p : qtest::documentedAliases(floors))
    u(Kind::Negation, "W[" + std::to_string(p.target) + "] := -W[" + std::to_string(p.source) + "]", W(p.target),
      {W(p.source)});
}

// ---------------------------------------------------------------------------
// The circuit, plant and zone-surface rows of the other builds: the
// ten-floor rows with each entry moved by the rule of its family, for the
// circuits below the top one (whose records keep the offsets of the
// ten-floor circuit of the same number), the plant and the zone surfaces
// below the roof.  A row that reads the top circuit's record, the roof, a
// zone or circuit the build lacks, or an entry of another family is left
// out.

// Moves one ten-floor entry to the build of N floors; false where no rule
// places it.
bool moved(int N, Ref& r) {
  // i keeps the ten-floor index on which the range tests below rely, while r.index is overwritten.
  // The index may already be changed when the result is false, so a rejected entry must be thrown
  // away.
  const int g = 10 - N, low = N == 1 ? 20 : 0, i = r.index;
  // For records that only circuits below the top one share; the top circuit's parameters, in
  // contrast, do have a rule and are accepted with <= N.
  auto circuitBelowTop = [&](int k) { return k < N; };
  switch (r.arr) {
    case Arr::Const:
    case Arr::Time:
      return true;
    case Arr::U:
      return false;
    case Arr::X:
    case Arr::F:                          // a derivative moves with its state
      // Zone states come first in each build, so they keep their index; only zones the build lacks
      // are refused.
      if (i < 40) return i / 4 + 1 <= N;  // zone states
      if (i < 301) {                      // construction and window nodes below the roof
        // Four zone states fewer per missing floor lie ahead of the nodes. For three floors 72
        // becomes 72 - 28 = 44, the first layer of wall 1 on floor 2.
        r.index = i - 4 * g;
        return (i < 67 ? 1 : (i - 67) / 26 + 2) <= N;
      }
      if (i < 305) return false;  // the roof
      if (i < 423) {              // circuit states
        // Each missing floor removes 4 zone states and 26 nodes ahead of the circuits. The first
        // controller state of circuit 2, 316, becomes 106 with three floors.
        r.index = i - 30 * g;
        return circuitBelowTop(i <= 315 ? 1 : (i - 316) / 12 + 2);
      }
      // The plant also lies behind the circuits, so 12 circuit states more drop out per floor: 30
      // + 12 = 42.
      r.index = i - 42 * g;  // plant states
      return true;
    case Arr::DP:
      if (i >= 292 && i < 1790) {  // surface parameters of the constructions below the roof
        r.index = i - 28 * g;
        return (i < 458 ? 1 : (i - 458) / 142 + 2) <= N;
      }
      if (i >= 1790 && i < 2840) {  // circuit parameters
        r.index = i - 1790 + (N == 1 ? 271 : 171 * N + 80);
        return (i - 1790) / 105 + 1 <= N;
      }
      if (i >= 2840 && i <= 2942) {  // plant parameters
        r.index = i - 276 * g + low;
        return true;
      }
      if (i == 3003) {  // the room set point, the fourth-last parameter
        r.index = (N == 1 ? 497 : 281 * N + 196) - 3;
        return true;
      }
      return false;
    case Arr::W:
      break;
  }
  if (i >= 806 && i < 6200) {  // zone parameter blocks
    // (the top zone's from offset 156 on lie apart, and it has no slab above)
    const int z = i < 1417 ? 1 : (i - 1417) / 535 + 2, o = i - (z == 1 ? 807 : 1417 + 535 * (z - 2));
    // Offsets 128 and 106 are the ceiling slab areas, entries 935 and 1523 for zones 1 and 2. The
    // total areas, such as 1002 at offset 195, fall under the limit too, so the top zone's rows
    // that read them are dropped.
    r.index = i - 75 * g;
    return z < N || (z == N && o < (z == 1 ? 193 : 156) && o != (z == 1 ? 128 : 106));
  }
  if (i >= 6335 && i < 16802) {  // construction parameters below the roof
    r.index = i - 610 * g;
    return (i < 7454 ? 1 : (i - 7454) / 1040 + 2) <= N;
  }
  if (i >= 16958 && i < 17198) {  // exterior-surface records below the roof
    r.index = i - 1650 * g - low;
    return (i - 16958) / 24 + 1 <= N;
  }
  if (i >= 17292 && i < 28822) {  // circuit parameter blocks
    // The same base as circuitBlock, so a moved row and a row of addRadiators point at one block.
    r.index = i - 17292 + (N == 1 ? 2134 : 1682 * N + 472);
    return (i - 17292) / 1153 + 1 <= N;
  }
  if (i >= 28822 && i <= 29657) {  // plant parameters
    r.index = i - 2835 * g - low;
    return true;
  }
  if (i >= 30695 && i <= 32067) {  // zones
    r.index = i - 2934 * g - low;
    return (i <= 30843 ? 1 : (i - 30844) / 136 + 2) <= N;
  }
  if (i >= 33456 && i < 35316) {  // circuits
    // The top circuit is refused even where its parameters could be placed. Circuit 10 yields the
    // number 10, which is never below N here.
    r.index = i - 3205 * g - low;
    return circuitBelowTop(i < 33644 ? 1 : i < 35131 ? (i - 33644) / 186 + 2 : 10);
  }
  if (i >= 35316 && i <= 35409) {  // plant
    // The plant lies behind the circuit records, so each missing floor takes 186 entries more than
    // inside them: 3205 + 186 = 3391.
    r.index = i - 3391 * g - low;
    return true;
  }
  // Whatever matched no range, such as the solar and weather entries, has no rule, and the row
  // that uses it is dropped.
  return false;
}

}  // namespace

void addMovedRows(int floors, const Rows& ten, Rows& rows) {
  // Works on a copy, since moved() changes the entries in place and ten must stay as it is.
  for (Row row : ten) {
    bool ok = moved(floors, row.out);
    // A row is kept only if its target and every operand can be placed. After the first refusal
    // the rest stay unmoved, which does no harm because the row is not added.
    for (Ref& r : row.in) ok = ok && moved(floors, r);
    if (ok) rows.push_back(row);
  }
}

// Collects the derivative level of one build. Rows typed with ten-floor indices go into ten first,
// and are taken as they are or moved; functions that take the floor count write to rows directly.
void addDynamicsRows(int floors, Rows& rows) {
  Rows ten;
  addCircuitUnits(ten);
  addPressureSystems(ten);
  addMixingVolumes(ten);
  addControllers(ten);
  addPlant(ten);
  addZoneSurfaces(ten);
  if (floors == 10) {
    rows.insert(rows.end(), ten.begin(), ten.end());
    // Both are typed for ten floors only and have no family rule, so other builds get no solar or
    // weather rows.
    addSolar(rows);
    addWeather(rows);
  } else {
    addMovedRows(floors, ten, rows);
  }
  // From here the rules give each build's positions themselves. Putting these rows into ten as
  // well would move them a second time.
  addRadiators(floors, rows);
  addWindows(floors, rows);
  addZoneAir(floors, rows);
  addExteriorSurfaces(floors, rows);
  addSignAliases(floors, rows);
  addConstructionRows(floors, Moment::Derivatives, rows);
}

}  // namespace audit
