// Audit rows of the initialization, read at the start point: the start-up
// terms, splitter and pressure systems of the radiator circuits, the window
// gains, radiator volumes and surface systems of the zones, and the extended
// initialization (exterior surfaces, construction layers, zone air, circuit
// volumes and room controllers, plant).  Ten-floor indices as the equations'
// tables give them; the positions of the other floor counts from the rules
// the equations give (ten-floor position and shift per missing floor), and
// only where they give one.
#include <string>
#include <utility>
#include <vector>

#include "audit.h"

namespace audit {
namespace {

// The rows of one unit, all read at the start point.
struct StartRows {
  Rows& rows;
  std::string unit;
  void operator()(Kind kind, const std::string& label, Ref out, std::vector<Ref> in) const {
    rows.push_back({kind, unit, label, out, std::move(in), Moment::StartPoint});
  }
};

std::string of(const char* what, int k, const std::string& field = "") {
  return std::string(what) + " " + std::to_string(k) + (field.empty() ? "" : " " + field);
}

// c1*r1 + c2*r2 + ..., as the pairs of a Dot row
std::vector<Ref> lin(std::initializer_list<std::pair<double, Ref>> t) {
  std::vector<Ref> v;
  for (const auto& [c, r] : t) {
    v.push_back(C(c));
    v.push_back(r);
  }
  return v;
}
std::vector<Ref> ratio(Ref num, Ref den) { return {C(1), C(1), num, C(1), den}; }

// ---------------------------------------------------------------------------
// Positions of the floor count.

struct Plan {
  int N;
  int gone() const { return 10 - N; }
  bool one() const { return N == 1; }
  int extra() const { return one() ? 20 : 0; }  // the one-floor groups that lie further down

  // Radiator circuit k: its initialization block (controller output first),
  // its parameter block, the shift of its Real parameters and its states.
  int circuit(int k) const {
    if (N == 10) return k == 1 ? 33456 : k == 10 ? 35131 : 33644 + 186 * (k - 2);
    if (k == N && !one()) return 2904 * N + 1342 + 301 * N + 64 + 186 * N - 184;  // the last block
    return (k == 1 ? 33456 : 33644 + 186 * (k - 2)) - 3205 * gone() - extra();
  }
  int param(int k) const { return 1682 * N + 484 + 1153 * (k - 1) - extra(); }
  // (one floor: the Real parameters from the circuits on lie 20 further)
  int circuitDp(int k) const { return 105 * (k - 1) - 171 * gone() + extra(); }
  int circuitX(int k) const { return k == 1 ? 30 * N + 5 : 30 * N + 12 * k - 8; }
  int setPointDp() const { return 3003 - 281 * gone() + extra(); }
  int loopX() const { return 42 * N + 11; }

  // Zone k: its surface group (T_1 first) and its air temperature.
  int zone(int k) const { return (one() ? 4269 : 2934 * N + 1355) + (k == 1 ? 0 : 149 + 136 * (k - 2)); }
  int zoneAir(int k) const { return zone(k) + (k == 1 ? 99 : 87); }

  // Shifts of the ten-floor positions of a group.
  int zoneBlock() const { return -75 * gone(); }                   // ATotal, view factors, slab areas
  int areas() const { return -1650 * gone() - extra(); }           // wall and window areas
  int conductances() const { return -610 * gone(); }               // construction conductances
  int radiatorParams() const { return -1682 * gone() - extra(); }  // the circuit's parameter block
  int volumes() const { return -3205 * gone() - extra(); }         // radiator volume group
  int zoneDp() const { return -28 * gone(); }                      // zone geometry and emissivities
  int nodes() const { return -4 * gone(); }                        // first node behind each surface
};

// ---------------------------------------------------------------------------
// Radiator circuits: the quantities of the initialization block (offsets of
// the pressure system's table, with the circuits that deviate).

enum class Cq {
  m,      // radiator.port_a.m_flow
  v1pb,   // valve.res1.port_b.p
  radPb,  // radiator.port_b.p
  radDp,  // radiator.res.dp
  v1m,    // valve.res1.m_flow
  v3m,    // valve.res3.m_flow
  v1dp,   // valve.res1.dp
  v3dp,   // valve.res3.dp
  sp1p,   // split.port_1.p
  s2m,    // split.res2.m_flow
  s1pb,   // split.res1.port_b.p
  s1dp,   // split.res1.dp
  s2dp,   // split.res2.dp
  s3dp,   // split.res3.dp
  sa3m,   // split_a.res3.m_flow
  sapb,   // split_a.res1.port_b.p
  sa2dp,  // split_a.res2.dp
  sa3dp,  // split_a.res3.dp
  sb2m,   // split_b.res2.m_flow (the input from the circuit above)
  pin,    // split_b's inner pressure (the input)
  sb1dp,  // split_b.res1.dp
  sb3dp,  // split_b.res3.dp
  pipDp,  // pip1.res.dp
};

// Offsets of the quantities in a middle circuit's block, in circuit 1's, in
// the ten-floor top circuit's and in the one-floor single circuit's (-1:
// none), in the order of Cq.  The single block keeps circuit 1's offsets up
// to its split_a and holds split_b's inner pressure and its drops from 157
// on (the iteration variables of its initialization systems at 158 to 160,
// split_b.res2.dp the middle one), the pipe drop where a middle block has it.
struct Offsets {
  int middle, first, top, single;
};
const Offsets kCircuitOffsets[] = {
    {11, 11, 11, 11},     {12, 12, 12, 12},     {14, 14, 14, 14},     {100, 100, 100, 100}, {101, 101, 101, 101},
    {104, 104, 104, 104}, {106, 106, 106, 106}, {110, 110, 110, 110}, {122, 122, 122, 122}, {124, 124, 124, 124},
    {127, 127, 127, 127}, {128, 128, 128, 128}, {130, 130, 130, 130}, {131, 131, 131, 131}, {141, 140, 142, 140},
    {143, 142, 144, 142}, {145, 145, 146, 145}, {147, 147, 148, 147}, {156, 158, -1, -1},   {158, 160, 156, 157},
    {159, 161, 157, 158}, {162, 164, 159, 160}, {175, 177, 174, 175}};

// W of quantity q of circuit k; -1 where the floor count gives no rule.
int at(const Plan& P, int k, Cq q) {
  const bool top = k == P.N && !P.one(), ten = P.N == 10;
  const Offsets& t = kCircuitOffsets[(int)q];
  int o = P.one() ? t.single : top ? t.top : k == 1 ? t.first : t.middle;
  if (o < 0) return -1;
  if (ten && k == 9 && o > 160) o -= 1;  // circuit 9's entries from 160 on lie one lower
  // Beyond the ten-floor layout the rules place the splitter entries of the
  // top circuit only where the anchors below do.
  if (o >= 139 && top && !ten) return -1;
  return P.circuit(k) + o;
}

// The splitter drops, whose positions the rules give for every floor count.
int splitARes1Dp(const Plan& P, int k) {
  return (k == 1 ? 3205 * P.N + 1550 : 3205 * P.N + 1738 + 186 * (k - 2)) - P.extra();
}
int splitBRes2Dp(const Plan& P, int k) {
  if (P.one()) return 4750;
  if (k < P.N) return 3205 * P.N + 1569 + 186 * (k - 1) - (P.N == 10 && k == 9 ? 1 : 0);
  return splitBRes2Dp(P, P.N - 1) + (P.N == 10 ? 183 : 182);
}

Ref wq(const Plan& P, int k, Cq q) { return W(at(P, k, q)); }
bool has(const Plan& P, int k, std::initializer_list<Cq> qs) {
  for (Cq q : qs)
    if (at(P, k, q) < 0) return false;
  return true;
}

// Circuit start-up terms: zone air temperature, room controller output at
// start-up (no integral part), valve characteristic and conductances.
void addCircuitStartTerms(const Plan& P, Rows& rows) {
  StartRows u{rows, "circuit start-up terms"};
  for (int k = 1; k <= P.N; ++k) {
    const int z = P.zoneAir(k), b = P.circuit(k), p = P.param(k);
    const Ref T = W(z), s = DP(P.setPointDp()), Dx = X(P.circuitX(k) + 1);
    u(Kind::MoistAirTemperature, of("zone", k, "air temperature"), T, {W(z + 20), W(z + 1)});
    u(Kind::Dot, of("circuit", k, "e_P"), W(b + 2), {W(p), s, W(p + 1), T});
    u(Kind::Product, of("circuit", k, "P"), W(b + 3), {W(b + 2), DP(1803 + P.circuitDp(k))});
    u(Kind::Dot, of("circuit", k, "D.u"), W(b + 10), {W(p + 20), s, W(p + 21), T});
    u(Kind::DerivativeBlock, of("circuit", k, "D_y"), W(b + 4), {W(p + 33), W(p + 29), W(b + 10), Dx, W(p + 30)});
    u(Kind::Dot, of("circuit", k, "P + D_y"), W(b + 5), lin({{1, W(b + 4)}, {1, W(b + 3)}}));
    u(Kind::Product, of("circuit", k, "gain output"), W(b + 9), {W(b + 5), W(p + 14)});
    u(Kind::Limit, of("circuit", k, "valve opening y"), W(b), {W(b + 9), W(p + 16), W(p + 17)});
    u(Kind::EqualPercentage, of("circuit", k, "phi1"), W(b + 107), {W(b), W(p + 460), W(p + 458), W(p + 461)});
    u(Kind::Product, of("circuit", k, "valve.res1.kVal"), W(b + 108), {W(b + 107), W(p + 453)});
    u(Kind::SeriesCoefficient, of("circuit", k, "valve.res1.k"), W(b + 109), {W(p + 459), W(b + 108)});
    u(Kind::Dot, of("circuit", k, "bypass opening"), W(b + 111), lin({{1, C(1)}, {-1, W(b)}}));
    u(Kind::LinearValve, of("circuit", k, "phi3"), W(b + 112), {W(b + 111), W(p + 495)});
    u(Kind::Product, of("circuit", k, "valve.res3.kVal"), W(b + 113), {W(b + 112), W(p + 490)});
    u(Kind::SeriesCoefficient, of("circuit", k, "valve.res3.k"), W(b + 114), {W(p + 496), W(b + 113)});
  }
}

// Head of the hydraulic initialization (ten floors): start states of the air
// of zones 3 and 1, of circuit 1's derivative state and first radiator
// volume, and the weather reader's time terms.
void addHydraulicHead(Rows& rows) {
  StartRows u{rows, "hydraulic initialization head"};
  struct Air {
    int zone, T, start, TC, X1, X2, h, energy, U, m;
  };
  for (const Air& a : {Air{3, 31099, 2460, 31106, 31068, 31100, 31087, 31101, 9, 10},
                       Air{1, 30827, 1390, 30834, 30795, 30828, 30814, 30829, 1, 2}}) {
    u(Kind::Dot, of("zone", a.zone, "medium T"), W(a.T), lin({{1, W(a.start)}}));
    u(Kind::Dot, of("zone", a.zone, "T_C"), W(a.TC), lin({{1, W(a.T)}, {-273.15, C(1)}}));
    u(Kind::Dot, of("zone", a.zone, "dry-air fraction"), W(a.X2), lin({{1, C(1)}, {-1, W(a.X1)}}));
    u(Kind::MoistAirEnthalpy, of("zone", a.zone, "hOut_internal"), W(a.h), {W(a.T), W(a.X1)});
    u(Kind::Dot, of("zone", a.zone, "u"), W(a.energy), lin({{1, W(a.h)}, {-84437.5, C(1)}}));
    u(Kind::Product, of("zone", a.zone, "air energy state"), X(a.U), {W(a.energy), X(a.m)});
  }
  u(Kind::Dot, "zone 1 mass fraction", W(30795), lin({{1, W(1391)}}));
  u(Kind::Product, "zone 1 vapour mass state", X(3), {X(2), W(30795)});
  u(Kind::Dot, "circuit 1 D.x", X(306), lin({{1, W(17336)}}));
  u(Kind::VolumeEnergy, "circuit 1 radiator vol[1] energy", X(307), {W(17412), W(17394), W(17413)});
  u(Kind::Choice, "weather reader t_w", W(35415),
    {W(29620), C(3), C(1), W(35414), C(-1), W(30382), C(1), W(29619), C(1), W(35414)});
  u(Kind::Dot, "weather reader abscissa in s", W(35423), {C(1800), DP(2939), W(35415), DP(2940)});
  u(Kind::Product, "dataRead.u", W(35417), {W(35423), C(0.0002777777777777778)});
}

// Splitter pressure-drop systems (their residuals at the solution), the
// inlet flows and pressure inputs they give, and the supply-side drops.
void addSplitters(const Plan& P, Rows& rows) {
  StartRows u{rows, "splitter pressure-drop systems"};
  const int N = P.N;
  const Ref loop = X(P.loopX());
  for (int k = 1; k <= N; ++k) {
    const int p = P.param(k), dpB = splitBRes2Dp(P, k);
    if (k == N) {  // the top circuit carries the loop flow
      u(Kind::FlowLaw, of("circuit", k, "split_b.res2 flow law"), loop, {C(-1), W(dpB), W(p + 915), W(p + 910)});
      continue;
    }
    const int m = at(P, k, Cq::sb2m), dpA = splitARes1Dp(P, k + 1);
    if (m < 0) continue;
    if (has(P, k + 1, {Cq::sa3m}))
      u(Kind::Dot, of("circuit", k, "split_b.res2.m_flow"), W(m),
        lin({{1, wq(P, k + 1, Cq::sa3m)}, {-1, wq(P, k + 1, Cq::v1m)}}));
    u(Kind::FlowLaw, of("circuit", k, "split_b.res2 flow law"), W(m), {C(1), W(dpB), W(p + 915), W(p + 910)});
    const int q = P.param(k + 1);
    u(Kind::FlowLaw, of("circuit", k + 1, "split_a.res1 flow law"), W(m), {C(-1), W(dpA), W(q + 753), W(q + 748)});
    // p_a := dp_a1 + p_b (p_b the entry before dp_a1), p_in := p_a - dp_b2
    const int pa = P.circuit(k) + (k == 1 ? 159 : 157);
    u(Kind::Dot, of("circuit", k, "p_a"), W(pa), lin({{1, W(dpA)}, {1, W(dpA - 1)}}));
    u(Kind::Dot, of("circuit", k, "p_in"), W(pa + 1), lin({{1, W(pa)}, {-1, W(dpB)}}));
  }
  // the last splitter of circuit 1, after the zone systems
  const int p1 = P.param(1);
  u(Kind::FlowLaw, "circuit 1 split_a.res1 flow law", loop, {C(1), W(splitARes1Dp(P, 1)), W(p1 + 753), W(p1 + 748)});
  if (N != 10) return;
  u(Kind::DpFromFlow, "pipe_b.res.dp", W(35374), {C(1), X(431), W(29155), W(29150), W(29156)});
  u(Kind::DpFromFlow, "boiler pressure drop", W(35331), {C(1), X(431), W(28913), W(28908)});
  u(Kind::Dot, "boiler inlet pressure", W(35316), lin({{1, W(35331)}, {1, DP(2871)}}));
  u(Kind::Dot, "pressure upstream of pipe_b", W(35369), lin({{1, W(35316)}, {1, W(35374)}}));
  u(Kind::Dot, "top circuit pressure input", W(35287), lin({{1, W(35369)}, {-1, W(35289)}}));
  u(Kind::DpFromFlow, "pipe_a pressure drop", W(35356), {C(1), X(431), W(29027), W(29022), W(29028)});
}

// Circuit pressure systems: the computed quantities of the residual and the
// eight flow balances at the solution.
void addPressureSystems(const Plan& P, Rows& rows) {
  StartRows u{rows, "circuit pressure systems"};
  const int N = P.N;
  const Ref loop = X(P.loopX());
  for (int k = 1; k <= N; ++k) {
    const int p = P.param(k), b = P.circuit(k);
    const bool single = P.one(), top = k == N && !single, first = k == 1 && !single;
    auto row = [&](Kind kind, const std::string& label, Cq out, std::initializer_list<Cq> need, std::vector<Ref> in) {
      if (at(P, k, out) < 0 || !has(P, k, need)) return;
      u(kind, of("circuit", k, label), wq(P, k, out), std::move(in));
    };
    auto w = [&](Cq q) { return wq(P, k, q); };
    auto law = [&](double sign, Cq flow, Cq dp, int par, const char* label) {
      row(Kind::FlowLaw, label, flow, {dp}, {C(sign), w(dp), W(p + par + 5), W(p + par)});
    };
    row(Kind::DpFromFlow, "pip1.res.dp", Cq::pipDp, {Cq::m}, {C(1), w(Cq::m), W(p + 1049), W(p + 1044), W(p + 1050)});
    row(Kind::Dot, "split.port_1.p", Cq::sp1p, {Cq::radPb, Cq::pipDp}, lin({{1, w(Cq::radPb)}, {-1, w(Cq::pipDp)}}));
    row(Kind::Dot, "split.res1.dp", Cq::s1dp, {Cq::sp1p, Cq::s1pb}, lin({{1, w(Cq::sp1p)}, {-1, w(Cq::s1pb)}}));
    row(Kind::DpFromFlow, "radiator.res.dp", Cq::radDp, {Cq::m}, {C(1), w(Cq::m), W(p + 417), W(p + 412)});
    row(Kind::Dot, "valve.res1.port_b.p", Cq::v1pb, {Cq::radDp, Cq::radPb},
        lin({{1, w(Cq::radDp)}, {1, w(Cq::radPb)}}));
    row(Kind::Dot, "split.res2.dp", Cq::s2dp, {Cq::sb3dp, Cq::pin, Cq::s1pb},
        lin({{1, w(Cq::sb3dp)}, {1, w(Cq::pin)}, {-1, w(Cq::s1pb)}}));
    if (k == 2 && N >= 3)  // the bypass drop is an unknown of circuit 2
      row(Kind::Dot, "split.res3.dp", Cq::s3dp, {Cq::v3dp, Cq::v1pb, Cq::s1pb},
          lin({{1, w(Cq::v3dp)}, {1, w(Cq::v1pb)}, {-1, w(Cq::s1pb)}}));
    else
      row(Kind::Dot, "valve.res3.dp", Cq::v3dp, {Cq::s1pb, Cq::s3dp, Cq::v1pb},
          lin({{1, w(Cq::s1pb)}, {1, w(Cq::s3dp)}, {-1, w(Cq::v1pb)}}));
    row(Kind::FlowLaw, "valve.res3.m_flow", Cq::v3m, {Cq::v3dp}, {C(1), w(Cq::v3dp), W(b + 114), W(p + 480)});
    if (single)
      row(Kind::Dot, "split.res2.m_flow", Cq::s2m, {Cq::v1m}, lin({{-1, w(Cq::v1m)}}));
    else if (first)
      row(Kind::Dot, "split.res2.m_flow", Cq::s2m, {Cq::sb2m, Cq::v1m},
          {C(1), w(Cq::sb2m), C(-1), w(Cq::v1m), C(1), loop});
    else
      row(Kind::Dot, "split.res2.m_flow", Cq::s2m, {Cq::v3m, Cq::m}, lin({{1, w(Cq::v3m)}, {-1, w(Cq::m)}}));
    if (top)
      row(Kind::Dot, "split_a.res3.m_flow", Cq::sa3m, {Cq::s2m}, {C(-1), w(Cq::s2m), C(-1), loop});
    else if (single)
      row(Kind::Dot, "split_a.res3.m_flow", Cq::sa3m, {Cq::v1m}, {C(1), w(Cq::v1m), C(-1), loop});
    else
      row(Kind::Dot, "split_a.res3.m_flow", Cq::sa3m, {Cq::sb2m, Cq::s2m}, lin({{1, w(Cq::sb2m)}, {-1, w(Cq::s2m)}}));
    row(Kind::Dot, "split_a.res3.dp", Cq::sa3dp, {Cq::sb1dp, Cq::pin, Cq::sapb},
        lin({{1, w(Cq::sb1dp)}, {1, w(Cq::pin)}, {-1, w(Cq::sapb)}}));
    if (first || single)  // the control drop is an unknown of circuit 1
      row(Kind::Dot, "split_a.res2.dp", Cq::sa2dp, {Cq::v1dp, Cq::v1pb, Cq::sapb},
          lin({{1, w(Cq::v1dp)}, {1, w(Cq::v1pb)}, {-1, w(Cq::sapb)}}));
    else
      row(Kind::Dot, "valve.res1.dp", Cq::v1dp, {Cq::sapb, Cq::sa2dp, Cq::v1pb},
          lin({{1, w(Cq::sapb)}, {1, w(Cq::sa2dp)}, {-1, w(Cq::v1pb)}}));
    row(Kind::Dot, "valve.res1.m_flow", Cq::v1m, {Cq::m, Cq::v3m}, lin({{1, w(Cq::m)}, {-1, w(Cq::v3m)}}));
    // r1 .. r8: each flow equals the law of its drop (k = W five after m_flow_turbulent)
    row(Kind::FlowLaw, "r1 valve.res1", Cq::v1m, {Cq::v1dp}, {C(1), w(Cq::v1dp), W(b + 109), W(p + 443)});
    law(1, Cq::m, Cq::s1dp, 604, "r2 split.res1");
    if (single)
      law(-1, Cq::v1m, Cq::s2dp, 622, "r3 split.res2");
    else
      law(1, Cq::s2m, Cq::s2dp, 622, "r3 split.res2");
    // (with circuit 2 the bypass flow follows its drop through the valve law
    // and split.res3.dp from the pressures of the bypass unknown, nominal
    // 6000 Pa: the balance holds to the solver's tolerance only)
    if (k != 2 || N < 3) law(-1, Cq::v3m, Cq::s3dp, 640, "r4 split.res3");
    law(-1, Cq::v1m, Cq::sa2dp, 766, "r5 split_a.res2");
    law(1, Cq::sa3m, Cq::sa3dp, 784, "r6 split_a.res3");
    law(-1, Cq::sa3m, Cq::sb1dp, 892, "r7 split_b.res1");
    // (the single circuit's derivative level, which runs after the
    // initialization, forms split_b.res3.dp from its flow, so the start point
    // holds that form of the drop)
    if (!single) law(-1, Cq::s2m, Cq::sb3dp, 928, "r8 split_b.res3");
  }
}

// ---------------------------------------------------------------------------
// Zones: window gains, radiator volumes and the zone surface system.

// Window of zone k: exterior surface s, its solar record, orientation terms
// and window port.
struct Window {
  int s, rec, orient, port;
};
Window window(int k) {
  const int s = k == 1 ? 6 : 5 * k + 1;
  return {s, 35666 + 17 * s, 29916 + 9 * (s - 1), 32879 + 8 * s};
}

// Solar position and irradiance on exterior surface s (record B, orientation
// terms O: cosAzi, cosTil, sinAzi, sinTil, the ground reflectance two before),
// the direct irradiance on the surface at D.
void addSolarPosition(StartRows& u, int s, int B, int O, int D) {
  const std::string c = "surface " + std::to_string(s);
  const Ref dirHor = W(35573), difHor = W(35678);
  u(Kind::DayNumber, c + " day number", W(B + 9), {T()});
  u(Kind::Declination, c + " angleDec", W(B + 5), {W(B + 9)});
  u(Kind::Trigonometric, c + " sinAngleLat", W(B + 12), {C(0), C(0.017453292519943295), W(36567)});
  u(Kind::Trigonometric, c + " cosAngleLat", W(B + 13), {C(1), C(0.017453292519943295), W(36567)});
  u(Kind::Dot, c + " B", W(B + 10), lin({{0.9856, W(B + 9)}, {-2.72, C(1)}}));
  u(Kind::EquationOfTime, c + " Z", W(B + 11), {W(B + 10)});
  u(Kind::SolarTime, c + " timeSun", W(B + 8), {T(), W(B + 11), W(36569), W(36568), DP(2949 + s)});
  u(Kind::Dot, c + " hour angle", W(B + 6), lin({{0.2617993877991494, W(B + 8)}, {-12 * 0.2617993877991494, C(1)}}));
  u(Kind::Incidence, c + " cosAngleInc", W(B + 3),
    {W(B + 5), W(B + 12), W(B + 13), W(O), W(O + 1), W(O + 2), W(O + 3), W(B + 6)});
  u(Kind::ZenithCosine, c + " cosAngleZen", W(B + 4), {W(B + 5), W(B + 6), W(B + 12), W(B + 13)});
  u(Kind::DirectNormal, c + " direct normal", W(B + 7), {dirHor, W(B + 4)});
  u(Kind::Product, c + " direct on the surface", W(D), {W(B + 3), W(B + 7)});
  u(Kind::Dot, c + " total horizontal", W(B), lin({{1, difHor}, {1, dirHor}}));
  u(Kind::TiltedTotal, c + " total on the surface", W(B + 1), {W(O + 1), W(O - 2), W(B), difHor, W(D)});
  u(Kind::Dot, c + " diffuse on the surface", W(D + 1), lin({{1, W(B + 1)}, {-1, W(D)}}));
}

// Receiving surface i of zone k (ten floors): area, absorptance and the
// pair of irradiances the construction lets in.
struct Receiver {
  int A, abs;
};
Receiver receiver(int k, int i) {
  if (k == 1) {
    const int area[8] = {806, 16962, 16966, 16970, 16974, 16978, 0, 935};
    const int abs[8] = {299, 324, 348, 373, 398, 423, 0, 466};
    return {area[i - 1], abs[i - 1]};
  }
  const int d = 142 * (k - 2), a = 24 * (k - 2);
  if (i == 1) return {k == 2 ? 935 : 1523 + 535 * (k - 3), 465 + d};
  if (i == 7) return k == 10 ? Receiver{17206, 1743} : Receiver{1523 + 535 * (k - 2), 608 + d};
  const int wall[4] = {0, 4, 8, 12}, abs[4] = {490, 515, 540, 565};
  return {16990 + a + wall[i - 2], abs[i - 2] + d};
}
// the irradiance pair of a receiving surface: abs + 4, abs + 5 (the slab
// above zone 1 and the ceilings of the other zones: abs + 6, abs + 7)
int receiverPair(int k, int i) { return receiver(k, i).abs + ((k == 1 && i == 8) || (k > 1 && i == 7) ? 6 : 4); }

void addWindowGains(Rows& rows) {
  StartRows u{rows, "window solar gains"};
  u(Kind::Choice, "site table abscissa", W(35416),
    {W(29653), C(3), C(1), W(35424), C(-1), W(30383), C(1), W(29652), C(1), W(35424)});
  u(Kind::WeatherSmoothing, "IrrDirHor", W(35573), lin({{1, W(35418)}, {-1, W(35419)}}));
  u(Kind::WeatherSmoothing, "smoothed diffuse horizontal", W(35678), lin({{1, W(35419)}}));
  for (int k = 1; k <= 10; ++k) {
    const Window w = window(k);
    const int t = 7335 + 1040 * (k - 1), tau = 32150 + 80 * (k - 1), D = 35572 + 2 * w.s;
    const int tr = k == 1 ? 30722 : 30867 + 136 * (k - 2), Qsw = k == 1 ? 30730 : 30875 + 136 * (k - 2);
    const int ATotal = k == 1 ? 1002 : k == 10 ? 5854 : 1575 + 535 * (k - 2);
    const int Awin = k == 1 ? 16985 : 17009 + 24 * (k - 2);
    addSolarPosition(u, w.s, w.rec, w.orient, D);
    const Ref U1 = U(w.s - 1);
    u(Kind::Product, of("window", k, "direct after the solar factor"), W(w.port), {W(D), U1});
    u(Kind::IncidenceAngle, of("window", k, "angleDegInc"), W(w.port + 2), {W(w.rec + 3)});
    u(Kind::Product, of("window", k, "diffuse after the solar factor"), W(w.port + 1), {W(D + 1), U1});
    u(Kind::WindowTransmittance, of("window", k, "direct transmittance"), W(tau), {W(w.port + 2), W(t), W(t + 1)});
    u(Kind::Product, of("window", k, "transmitted direct"), W(tr), {C(0.8), W(w.port), W(tau)});
    u(Kind::Product, of("window", k, "transmitted diffuse"), W(tr + 1), {W(w.port + 1), C(0.8), W(t + 2)});
    const int n = k == 1 ? 8 : 7, win = k == 1 ? 7 : 6;
    std::vector<Ref> gain;
    for (int i = 1; i <= n; ++i) {
      const Ref A = i == win ? W(Awin) : W(receiver(k, i).A);
      const Ref a = i == win ? W(tr) : DP(receiverPair(k, i)), b = i == win ? W(tr + 1) : DP(receiverPair(k, i) + 1);
      gain.insert(gain.end(), {A, a, A, b});
    }
    u(Kind::Dot, of("zone", k, "Q_flow_Sw"), W(Qsw), gain);
    for (int i = 1, j = 0; i <= n; ++i) {
      if (i == win) continue;
      const int share =
          i < win ? (k == 1 ? 30740 : 30884 + 136 * (k - 2)) + 2 * j++ : (k == 1 ? 30753 : 30895 + 136 * (k - 2));
      u(Kind::ShortWaveShare, of("zone", k, "short-wave share ") + std::to_string(i), W(share),
        {W(ATotal), DP(receiver(k, i).abs), W(receiver(k, i).A), W(Qsw)});
    }
  }
}

// Radiator k: medium temperature of volume 1 and the offsets of its group.
int radiatorBase(const Plan& P, int k) {
  const int ten = k == 1 ? 33481 : P.N == 10 && k == 10 ? 35156 : 33669 + 186 * (k - 2);
  return ten + P.volumes();
}
const int kMediumT[5] = {0, 10, 20, 30, 39}, kVolumeT[5] = {-3, 7, 17, 27, 36}, kEnthalpy[5] = {-12, 6, 16, 26, -10};

void addRadiatorVolumes(const Plan& P, Rows& rows) {
  StartRows u{rows, "radiator start-up"};
  for (int k = 1; k <= P.N; ++k) {
    const int R = radiatorBase(P, k), x = P.circuitX(k) + 1, q = 1153 * (k - 1) + P.radiatorParams();
    const Ref fraRad = DP(1808 + P.circuitDp(k)), expo = DP(1809 + P.circuitDp(k)), UAEle = W(17680 + q);
    const Ref TRad = W(P.zone(k) + (k == 1 ? 34 : 30)), Tair = W(P.zoneAir(k));
    for (int i = 1; i <= 5; ++i) {
      const int mi = 17409 + q + 59 * (i - 1);
      const Ref T = W(R + kMediumT[i - 1]), h = W(R + kEnthalpy[i - 1]), Tv = W(R + kVolumeT[i - 1]);
      const std::string c = of("radiator", k, "vol[") + std::to_string(i) + "]";
      u(Kind::WaterTemperature, c + " medium.T", T, {X(x + i), W(mi), W(mi + 4), W(mi + 7)});
      if (i == 1 || i == 5)  // the enthalpy solved first, the temperature from it
        u(Kind::Dot, c + " medium.T from h", T, lin({{0.0002390057361376673, h}, {273.15, C(1)}}));
      else
        u(Kind::Dot, c + " h", h, lin({{4184, T}, {-4184 * 273.15, C(1)}}));
      u(Kind::Dot, c + " T", Tv, lin({{0.0002390057361376673, h}, {273.15, C(1)}}));
      u(Kind::RadiatorLaw, c + " radiant heat", W(R + 69 + i), {C(0), fraRad, UAEle, TRad, Tv, expo});
      u(Kind::RadiatorLaw, c + " convective heat", W(R + 64 + i), {C(1), fraRad, UAEle, Tair, Tv, expo});
    }
  }
}

// Surface i of zone k of the zone surface system: the positions the zone
// tables give (the window is surface 7 of zone 1, 6 of the others).
struct Surface {
  int T, J, Qlw, S, alpha, Qconv;  // in the zone's group (S -1 for the window)
  int A, G, X, dp, eps;            // inputs
};
bool zoneSurface(const Plan& P, int k, int i, Surface& s) {
  const bool z1 = k == 1, top = k == P.N;
  const int g = P.zone(k);
  const int t1[8] = {0, 4, 8, 12, 16, 20, 24, 30}, t[7] = {0, 4, 8, 12, 16, 20, 26};
  const int l1[8] = {44, 46, 48, 50, 52, 54, 56, 57}, l[7] = {39, 41, 43, 45, 47, 49, 50};
  const int s1[8] = {45, 47, 49, 51, 53, 55, -1, 58}, sw[7] = {40, 42, 44, 46, 48, -1, 51};
  const int a1[8] = {62, 66, 70, 74, 78, 82, 85, 89}, a[7] = {55, 59, 63, 67, 71, 74, 78};
  s.T = g + (z1 ? t1 : t)[i - 1];
  s.J = g + (z1 ? 36 : 32) + i - 1;
  s.Qlw = g + (z1 ? l1 : l)[i - 1];
  s.S = (z1 ? s1 : sw)[i - 1] < 0 ? -1 : g + (z1 ? s1 : sw)[i - 1];
  s.alpha = g + (z1 ? a1 : a)[i - 1];
  s.Qconv = g + (z1 ? 91 : 80) + i - 1;
  const bool ceiling = i == (z1 ? 8 : 7), roof = ceiling && top;
  if (z1) {
    const int X1[8] = {40, 45, 46, 51, 56, 61, 66, 71}, G1[8] = {6335, 6490, 6603, 6792, 6981, 7170, 7319, 7511};
    const int dp1[8] = {292, 317, 341, 366, 391, 416, 440, 458}, eps1[8] = {301, 326, 350, 375, 400, 425, 447, 468};
    const int A1[8] = {806, 16962, 16966, 16970, 16974, 16978, 16985, 935};
    s.X = X1[i - 1];
    s.G = G1[i - 1];
    s.dp = dp1[i - 1];
    s.eps = eps1[i - 1];
    s.A = A1[i - 1] + (i == 1 || i == 8 ? P.zoneBlock() : P.areas());
  } else {
    const int d = 142 * (k - 2);
    const int X7[7] = {0, 5, 10, 15, 20, 25, 30}, G7[7] = {0, 189, 378, 567, 756, 905, 1097};
    const int dp7[7] = {0, 25, 50, 75, 100, 124, 142}, eps7[7] = {0, 25, 50, 75, 100, 122, 143};
    const int wall[5] = {0, 4, 8, 12, 19};
    s.X = 67 + 26 * (k - 2) + X7[i - 1];
    s.G = 7454 + 1040 * (k - 2) + G7[i - 1];
    s.dp = 458 + d + dp7[i - 1];
    s.eps = 467 + d + eps7[i - 1];
    if (i == 1)
      s.A = (k == 2 ? 935 : 1523 + 535 * (k - 3)) + P.zoneBlock();
    else if (i == 7)
      s.A = 1523 + 535 * (k - 2) + P.zoneBlock();
    else
      s.A = 16990 + 24 * (k - 2) + wall[i - 2] + P.areas();
  }
  s.X += P.nodes();
  s.G += P.conductances();
  s.dp += P.zoneDp();
  s.eps += P.zoneDp();
  if (roof) {  // the roof's record lies apart: conductance, node and emissivity below the stride
    s.G -= 69, s.X -= 4, s.eps -= 1;
    // its area is an entry of its own: five after the top window's, as the
    // exterior surfaces of three to ten floors have it (no rule for one floor)
    if (P.one()) return false;
    s.A = 1674 * P.N + 466;
  }
  return true;
}

void addZoneSurfaceSystems(const Plan& P, Rows& rows) {
  StartRows u{rows, "zone surface system"};
  for (int k = 1; k <= P.N; ++k) {
    const bool z1 = k == 1;
    const int n = z1 ? 8 : 7, g = P.zone(k), win = z1 ? 7 : 6, R = radiatorBase(P, k);
    // the top zone's parameter block starts one entry lower (zone 1 with one floor)
    const int block = (z1 ? 1002 : 1575 + 535 * (k - 2)) + P.zoneBlock() - (k == P.N ? 1 : 0);
    const Ref ATotal = W(block), Tair = W(P.zoneAir(k)), TRad = W(g + (z1 ? 34 : 30)), QR = W(g + (z1 ? 59 : 52));
    const int F = block - (z1 ? 66 : 51);
    std::vector<Surface> s(n);
    std::vector<bool> area(n);
    for (int i = 1; i <= n; ++i) area[i - 1] = zoneSurface(P, k, i, s[i - 1]);
    std::vector<Ref> qr;
    for (int j = 1; j <= 5; ++j) qr.insert(qr.end(), {C(-1), W(R + 69 + j)});
    u(Kind::Dot, of("zone", k, "QR"), QR, qr);
    std::vector<Ref> mean{ATotal};
    for (int i = 1; i <= n; ++i) {
      const Surface& e = s[i - 1];
      const std::string c = of("zone", k, "surface ") + std::to_string(i);
      mean.insert(mean.end(), {W(e.A), W(e.T)});
      u(Kind::Conduction, c + " Qcond", W(e.T + 1), {C(-1), W(e.G), W(e.T), X(e.X)});
      u(Kind::InnerConvection, c + " alpha", W(e.alpha), {Tair, W(e.T), DP(e.dp + 1), DP(e.dp), DP(e.dp + 3)});
      if (area[i - 1]) {
        u(Kind::Convection, c + " Qconv", W(e.Qconv), {W(e.alpha), W(e.A), Tair, W(e.T)});
        u(Kind::SurfaceLongWave, c + " Qlw", W(e.Qlw), {W(e.A), DP(e.eps), W(e.T), W(e.J), ATotal, QR});
      }
      std::vector<Ref> rad{DP(e.eps), W(e.T), C(n)};
      for (int j = 1; j <= n; ++j) rad.push_back(W(F + n * (i - 1) + j - 1));
      for (int j = 1; j <= n; ++j) rad.push_back(W(s[j - 1].J));
      u(Kind::Radiosity, c + " radiosity balance", W(e.J), rad);
      std::vector<Ref> heat = lin({{1, W(e.Qlw)}, {-1, W(e.T + 1)}});
      if (i != win) heat.insert(heat.end(), {C(1), W(e.S)});
      u(Kind::Dot, c + " heat balance", W(e.Qconv), heat);
    }
    if (area[n - 1]) u(Kind::AreaMean, of("zone", k, "heatPortRad.T"), TRad, mean);
  }
}

// ---------------------------------------------------------------------------
// Extended initialization: pump and outdoor humidity, ambience, exterior
// surfaces, construction layers, zone air, circuit volumes, plant.

void addPumpAndHumidity(Rows& rows) {
  StartRows u{rows, "pump and outdoor humidity"};
  u(Kind::Product, "pump.eff.V_flow", W(35391), {C(0.0010044335697769957), X(431)});
  u(Kind::Dot, "inlet-side pressure sum", W(35352), lin({{1, W(33600)}, {1, W(33598)}}));
  u(Kind::Dot, "pump outlet pressure", W(35351), lin({{1, W(35352)}, {1, W(35356)}}));
  u(Kind::Dot, "pump.eff.dp_internal", W(35407), lin({{1, W(35351)}, {-1, DP(2871)}}));
  u(Kind::FlowWork, "pump.heaDis.WFlo", W(35408), {W(35407), W(35391), W(29588)});
  u(Kind::Product, "pump electric power", W(35389), {W(35408), C(2.0408163265306127)});
  u(Kind::Product, "pump.eff.WHyd", W(35409), {W(35408), C(1.4285714285714286)});
  u(Kind::Choice, "pump heat term", W(35404),
    {W(29395), C(2), C(1), W(35389), C(-1), W(35408), C(1), W(35409), C(-1), W(35408)});
  u(Kind::DeadBand, "pump heat to the water", W(35403), {W(35404), W(35391), W(29396)});
  u(Kind::Dot, "der(expansionVessel.m)", F(426), lin({{0, C(0)}}));
  u(Kind::Dot, "der(expansionVessel.H)", F(427), lin({{0, C(0)}}));
  u(Kind::DotOver, "pump flow filter rate", W(35400), {C(2), C(1), W(29595), C(-1), X(431), C(1), W(29381)});
  u(Kind::Limit, "der(pump.motSpe.y)", F(431), {W(35400), W(29379), W(29380)});
  u(Kind::WeatherSmoothing, "phiAir", W(35413), lin({{0.01, W(35421)}}));
  u(Kind::OutdoorMassFraction, "xAir", W(30811), {W(35412), W(35413)});
  u(Kind::DotOver, "pump.port_a.h_outflow", W(35387), ratio(X(430), W(29365)));
  u(Kind::Dot, "pump.port_a.h_outflow copy", W(35388), lin({{1, W(35387)}}));
  u(Kind::Product, "pump enthalpy flow", W(35366), {W(35387), X(431)});
  u(Kind::Upwind, "circuit 1 split_a port toward the valve", W(33611), {C(1), W(33557), W(33559), X(428)});
  u(Kind::Upwind, "circuit 1 split_a port from split_b", W(33612), {C(0), W(33596), W(33613), X(428)});
  u(Kind::Product, "pipe outflow", W(35367), {C(-1), X(428), X(431)});
  u(Kind::Dot, "pipe net inflow", W(35365), lin({{1, W(35367)}, {1, W(35366)}}));
  u(Kind::DotOver, "der(pipe_a.port_a.h_outflow)", F(428), ratio(W(35365), W(29091)));
  u(Kind::Product, "split_a storage term", W(33609), {W(18159), F(428)});
  u(Kind::Dot, "circuit 1 split_a ports_H_flow[1]", W(33610), lin({{1, W(33609)}, {-1, W(33611)}, {-1, W(33612)}}));
  u(Kind::DotOver, "circuit 1 split_a.res1.port_b.h_outflow", W(33599), ratio(W(33610), X(431)));
}

void addAmbience(Rows& rows) {
  StartRows u{rows, "start-point ambience"};
  u(Kind::Dot, "TAirRef", W(35572), lin({{273.15, C(1)}, {1, W(35412)}}));
  u(Kind::WeatherSmoothing, "cloudCover", W(35681), lin({{1, W(35422)}}));
  u(Kind::GroundPressure, "pGround", W(35425), {W(29655), W(35572), W(29656), W(29657)});
  u(Kind::SkyTemperature, "sky temperature", W(35682), {W(35572), T(), W(35681), W(30811), W(29655), W(35425)});
  u(Kind::WeatherSmoothing, "vWindRef", W(35679), lin({{1, W(35420)}}));
}

// Exterior surface k (ten floors): area (zMean after it), emissivity (the
// absorptance two before), conductance from the outermost node, that node.
struct Outer {
  int A, eps, G, X;
  bool window, roof;
};
Outer outer(int k) {
  if (k == 52) return {17206, 1746, 16845, 304, false, true};
  if (k == 1) return {16962, 327, 6491, 45, false, false};
  if (k == 6) return {16985, 448, 7319, 66, true, false};
  if (k <= 5) return {16962 + 4 * (k - 1), 351 + 25 * (k - 2), 6660 + 189 * (k - 2), 50 + 5 * (k - 2), false, false};
  if ((k - 1) % 5 == 0) {
    const int j = (k - 1) / 5;
    return {16990 + 24 * (j - 2) + 19, 448 + 142 * (j - 1), 7319 + 1040 * (j - 1), 66 + 26 * (j - 1), true, false};
  }
  const int j = (k + 3) / 5, i = k - 5 * j + 4;
  return {16990 + 24 * (j - 2) + 4 * (i - 1),
          351 + 142 * (j - 1) + 25 * (i - 1),
          6660 + 1040 * (j - 1) + 189 * (i - 1),
          50 + 26 * (j - 1) + 5 * (i - 1),
          false,
          false};
}

void addExteriorSurfaces(Rows& rows) {
  StartRows u{rows, "exterior surface start-point unit"};
  for (int k = 1; k <= 52; ++k) {
    const Outer o = outer(k);
    const int w = 32876 + 8 * k, a = 33297 + 3 * k, alpha = o.roof ? 30588 : 30433 + 3 * k, D = 35572 + 2 * k;
    const std::string c = of("surface", k);
    if (!o.window) {  // the windows' solar terms belong to the zone start-up
      addSolarPosition(u, k, 35666 + 17 * k, 29916 + 9 * (k - 1), D);
      u(Kind::Product, c + " direct after the solar factor", W(w + 3), {W(D), U(k - 1)});
      u(Kind::Product, c + " diffuse after the solar factor", W(w + 4), {W(D + 1), U(k - 1)});
      u(Kind::SumTimes, c + " absorbed solar", W(w + 2), {C(2), W(w + 3), W(w + 4), DP(o.eps - 2), W(o.A)});
    }
    u(Kind::WindSpeed, c + " wind speed", W(a + 2), {W(35679), W(o.A + 1), DP(2930), DP(2931)});
    u(Kind::Dot, c + " exterior alpha", W(alpha), lin({{4.8, W(a + 2)}, {1.8, C(1)}}));
    u(Kind::AirAtHeight, c + " air temperature", W(a), {W(35572), W(o.A + 1), DP(2932), DP(2933)});
    u(Kind::Conduction, c + " Q_cond", W(30588 + 2 * k), {C(-1), W(o.G), W(w), X(o.X)});
    u(Kind::Convection, c + " Q_conv", W(a + 1), {W(alpha), W(o.A), W(a), W(w)});
    u(Kind::SkyRadiation, c + " Q_lw", W(w + 1), {DP(o.eps), W(o.A), W(w), W(35682)});
    std::vector<Ref> rest = lin({{-1, W(w + 1)}, {-1, W(30588 + 2 * k)}});
    if (!o.window) rest.insert(rest.end(), {C(-1), W(w + 2)});
    u(Kind::Dot, c + " heat balance", W(a + 1), rest);
  }
}

// Zone air at the start point: relative humidity and water store of every
// zone; with ten floors the vapour and air-mass balances and the energy
// balance of zones 2 and 5 to 10.
void addZoneAir(const Plan& P, Rows& rows) {
  StartRows u{rows, "zone air at the start point"};
  for (int k = 1; k <= P.N; ++k) {
    const int B = P.zoneAir(k), phi = B + (k == 1 ? 29 : 28);
    const std::string c = of("zone", k);
    u(Kind::RelativeHumidity, c + " phi", W(phi), {W(B), W(B + 1)});
    u(Kind::MoistureRelease, c + " der(water store)", F(4 * k - 4), {C(-1), W(phi), X(4 * k - 4)});
    if (P.N != 10) continue;
    const int Pf = k == 1 ? 1329 : k == 10 ? 6145 : 1866 + 535 * (k - 2);
    u(Kind::Dot, c + " der(air mass)", F(4 * k - 2), lin({{1, W(Pf)}, {1, W(Pf + 1)}}));
    if (k == 1) continue;
    const int f = 475 + 142 * (k - 2);
    u(Kind::Upwind, c + " inlet vapour flow", W(B + 44), {C(0), W(Pf), W(30811), W(B + 1)});
    u(Kind::Upwind, c + " outlet vapour flow", W(B + 45), {C(0), W(Pf + 1), DP(30 + 28 * (k - 1)), W(B + 1)});
    u(Kind::Dot, c + " port vapour flow", W(B + 40), lin({{1, W(B + 44)}, {1, W(B + 45)}}));
    std::vector<Ref> m{C(1), W(phi), X(4 * k - 4)};
    for (int o : {0, 25, 50, 75, 100, 123, k == 10 ? 142 : 143}) m.push_back(DP(f + o));
    u(Kind::MoistureRelease, c + " moisture source", W(B + 48), m);
    u(Kind::Dot, c + " der(vapour mass)", F(4 * k - 1), lin({{1, W(B + 48)}, {1, W(B + 40)}}));
    if (k == 3 || k == 4) continue;
    // energy balance (zone-air entries from B, the radiator's convective flows)
    const int Qc = k == 10 ? 35221 : 33734 + 186 * (k - 2);
    u(Kind::MoistAirEnthalpy, c + " ambient enthalpy", W(B + 16), {W(35572), W(30811)});
    u(Kind::Upwind, c + " enthalpy flow 1", W(B + 42), {C(0), W(Pf), W(B + 16), W(B + 20)});
    u(Kind::Upwind, c + " enthalpy flow 2", W(B + 43), {C(0), W(Pf + 1), W(Pf - 16), W(B + 20)});
    u(Kind::Dot, c + " enthalpy flows", W(B + 41), lin({{1, W(B + 42)}, {1, W(B + 43)}}));
    std::vector<Ref> rad, in{C(1), W(B + 29)};
    for (int i = 0; i < 5; ++i) rad.insert(rad.end(), {C(-1), W(Qc + i)});
    for (int i = 7; i >= 1; --i) in.insert(in.end(), {C(-1), W(B - i)});
    u(Kind::Dot, c + " radiator convective heat", W(B + 29), rad);
    u(Kind::Dot, c + " heat input", W(B + 46), in);
    u(Kind::AirLoss, c + " heat at the air port", W(B + 47),
      {W(B + 46), DP(67 + 28 * (k - 2)), W(B), DP(66 + 28 * (k - 2))});
    u(Kind::Dot, c + " der(U)", F(4 * k - 3), lin({{1, W(B + 41)}, {-1, W(B + 47)}}));
  }
}

// Radiator circuit k at the start point: volume enthalpies, energy balances
// of the radiator elements and of the valve, split, splitter and pipe
// volumes, and the room controller's two state derivatives.  m is the
// radiator flow index, p the parameter base of the controller and masses.
struct Volumes {
  int m, p, x, dp, zone;
  Ref hv, hs, ha, hb, hp;
  int flow(int o) const { return m + o; }
};

void addCircuitVolumes(const Plan& P, Rows& rows) {
  StartRows u{rows, "circuit volumes and room controller"};
  const int N = P.N;
  for (int k = 1; k <= N; ++k) {
    if (N != 10 && k != 2) continue;  // with fewer floors circuit 2 keeps its offsets
    const bool first = k == 1, top = k == N;
    const int m = (k == 1 ? 33467 : k == 10 ? 35142 : 33655 + 186 * (k - 2)) + (N == 10 ? 0 : -3205 * P.gone());
    const int p = 17314 + 1153 * (k - 1) + (N == 10 ? 0 : -1682 * P.gone()), x = P.circuitX(k);
    // offsets from m that deviate: circuit 1's block has two more entries
    // before its split_b; with ten floors circuit 9's has one less from
    // m + 150 on, and circuit 10's (without split_b) one more from m + 128
    // and one less from m + 150 on
    auto o = [&](int off) {
      if (first && off >= 133) return m + off + 2;
      if (N == 10 && (k == 9 || top) && off >= 150) return m + off - 1;
      if (N == 10 && top && off >= 128) return m + off + 1;
      return m + off;
    };
    const Ref hv = W(o(92)), hs = W(o(112)), hp = W(o(159));
    const Ref ha = first ? X(428) : W(o(128)), hb = top ? X(429) : W(o(144));
    const Ref h[7] = {hv, W(m + 2), W(m + 20), W(m + 30), W(m + 40), W(m + 4), hp};
    const std::string c = of("circuit", k);
    // enthalpies of the volumes with an energy state: valve, split, split_a, split_b, pipe
    const Ref hs5[5] = {hv, hs, ha, hb, hp};
    const int mass[5] = {557, 701, 845, 989, 1103};
    for (int v = 0, s = 0; v < 5; ++v) {
      if ((first && v == 2) || (top && v == 3)) continue;
      u(Kind::DotOver, c + " volume enthalpy " + std::to_string(v), hs5[v], ratio(X(x + 7 + s++), W(p + mass[v])));
    }
    const Ref mf = W(m);
    for (int i = 1; i <= 5; ++i) {
      const int e = i < 5 ? 10 * (i - 1) : 39;
      const std::string ce = c + " element " + std::to_string(i);
      u(Kind::Upwind, ce + " upstream port", W(m + 18 + e), {C(0), mf, h[i - 1], h[i]});
      u(Kind::Upwind, ce + " downstream port", W(m + 19 + e), {C(1), mf, h[i + 1], h[i]});
      u(Kind::Dot, ce + " port sum", W(m + 17 + e), lin({{1, W(m + 18 + e)}, {1, W(m + 19 + e)}}));
      u(Kind::Dot, ce + " heat input", W(m + 13 + e), lin({{1, W(m + 78 + i)}, {1, W(m + 83 + i)}}));
      u(Kind::Dot, ce + " der(U)", F(x + 1 + i), lin({{1, W(m + 17 + e)}, {1, W(m + 13 + e)}}));
    }
    u(Kind::Upwind, c + " pipe port from element 5", W(o(172)), {C(0), mf, h[5], hp});
    u(Kind::Upwind, c + " pipe port toward split", W(o(173)), {C(1), mf, hs, hp});
    u(Kind::Dot, c + " der(pip1 U)", F(x + (first || top ? 10 : 11)), lin({{1, W(o(172))}, {1, W(o(173))}}));
    const Ref q1 = W(m + 90), q3 = W(m + 93), qb = W(m + 113);
    u(Kind::Upwind, c + " split port from the pipe", W(m + 125), {C(0), mf, hp, hs});
    u(Kind::Upwind, c + " split port from split_b", W(m + 126), {C(0), qb, hb, hs});
    u(Kind::Upwind, c + " split port toward the valve", W(m + 127), {C(1), q3, hv, hs});
    u(Kind::Dot, c + " der(split U)", F(x + 8), lin({{1, W(m + 125)}, {1, W(m + 126)}, {1, W(m + 127)}}));
    u(Kind::Upwind, c + " valve port from split_a", W(m + 108), {C(0), q1, ha, hv});
    u(Kind::Upwind, c + " valve port toward element 1", W(m + 109), {C(1), mf, h[1], hv});
    u(Kind::Upwind, c + " valve port from split", W(m + 110), {C(0), q3, hs, hv});
    u(Kind::Dot, c + " der(valve U)", F(x + 7), lin({{1, W(m + 108)}, {1, W(m + 109)}, {1, W(m + 110)}}));
    if (k >= 3) {  // split_a and split_b of circuits 3 to N (circuit 10 without split_b)
      const int below = 33655 + 186 * (k - 3);
      const Ref aIn = W(o(130)), bIn = W(k == 3 ? 33800 : below + 145), hbBelow = W(k == 3 ? 33799 : below + 144);
      u(Kind::Upwind, c + " split_a port from split_b below", W(o(141)), {C(1), bIn, hbBelow, ha});
      u(Kind::Upwind, c + " split_a port toward the valve", W(o(142)), {C(1), q1, hv, ha});
      u(Kind::Upwind, c + " split_a port from split_b", W(o(143)), {C(0), aIn, hb, ha});
      u(Kind::Dot, c + " der(split_a U)", F(x + 9), lin({{1, W(o(141))}, {1, W(o(142))}, {1, W(o(143))}}));
      if (!top) {
        const Ref haAbove = W(k == 9 ? 35271 : m + 186 + 128);
        u(Kind::Upwind, c + " split_b port toward split_a", W(o(156)), {C(1), aIn, ha, hb});
        u(Kind::Upwind, c + " split_b port from split_a above", W(o(157)), {C(0), W(m + 145), haAbove, hb});
        u(Kind::Upwind, c + " split_b port toward split", W(o(158)), {C(1), qb, hs, hb});
        u(Kind::Dot, c + " der(split_b U)", F(x + 10), lin({{1, W(o(156))}, {1, W(o(157))}, {1, W(o(158))}}));
      }
    }
    // room controller
    const Ref Tz = W(P.zoneAir(k));
    u(Kind::Dot, c + " tracking difference", W(m - 3), lin({{1, W(m - 11)}, {-1, W(m - 2)}}));
    u(Kind::Product, c + " tracking term", W(m - 5), {W(m - 3), W(p + 5)});
    u(Kind::Dot, c + " integral input", W(m - 4),
      {W(p), DP(P.setPointDp()), W(p + 1), Tz, W(m - 5), DP(1804 + P.circuitDp(k))});
    u(Kind::Product, c + " der(integral state)", F(x), {W(m - 4), W(p + 12)});
    u(Kind::DerivativeBlock, c + " der(D.x)", F(x + 1), {W(p + 23), C(1), W(m - 1), X(x + 1), W(p + 20)});
  }
}

// Plant at the start point (ten floors): boiler and its set-point controller
// without the integrator in the sum, and the return end of circuit 10.
void addPlant(Rows& rows) {
  StartRows u{rows, "plant at the start point"};
  u(Kind::Dot, "boiler.port_b.h_outflow", W(35317), lin({{-4184 * 273.15, C(1)}, {4184, X(423)}}));
  u(Kind::DotOver, "expansionVessel.port_a.h_outflow", W(35350), ratio(X(427), X(426)));
  u(Kind::Product, "boiler inflow enthalpy flow", W(35329), {X(429), X(431)});
  u(Kind::Product, "boiler outflow enthalpy flow", W(35330), {C(-1), W(35317), X(431)});
  u(Kind::Dot, "boiler.vol.dynBal.Hb_flow", W(35328), lin({{1, W(35329)}, {1, W(35330)}}));
  u(Kind::Dot, "TSetBoiPID proportional input", W(35341), {W(28947), X(423), W(28946), W(28980)});
  u(Kind::Product, "TSetBoiPID proportional part", W(35342), {W(35341), DP(2867)});
  u(Kind::Dot, "TSetBoiPID.D.u", W(35349), {W(28967), X(423), W(28966), W(28980)});
  u(Kind::DerivativeBlock, "TSetBoiPID derivative part", W(35343), {W(28979), W(28975), W(35349), X(425), W(28976)});
  u(Kind::Dot, "TSetBoiPID sum", W(35344), lin({{1, W(35343)}, {1, W(35342)}}));
  u(Kind::Product, "TSetBoiPID unlimited output", W(35348), {W(35344), W(28960)});
  u(Kind::Limit, "boiler.y", W(35336), {W(35348), W(28962), W(28963)});
  u(Kind::DotOver, "fuel heat flow", W(35332), {C(1), W(35336), W(28920), C(1), W(28924)});
  u(Kind::Product, "heat into the boiler water", W(35333), {W(35332), DP(2853)});
  u(Kind::DotOver, "der(boiler.heaCapDry.T)", F(423),
    {C(2), C(1), W(35333), C(1), W(35328), C(4184), W(28884), C(1), W(28926)});
  u(Kind::Product, "boiler dry capacity heat flow", W(35338), {W(28926), F(423)});
  u(Kind::Product, "boiler enthalpy rate", W(35318), {C(4184), F(423)});
  u(Kind::Product, "boiler energy rate", W(35327), {W(35318), W(28884)});
  u(Kind::Dot, "limited minus unlimited", W(35347), lin({{1, W(35336)}, {-1, W(35348)}}));
  u(Kind::Product, "anti-windup feedback", W(35345), {W(35347), W(28961)});
  u(Kind::Dot, "integrator input", W(35346), {W(28956), W(28980), W(28957), X(423), W(35345), DP(2868)});
  u(Kind::Product, "der(TSetBoiPID integrator)", F(424), {W(35346), W(28968)});
  u(Kind::DerivativeBlock, "der(TSetBoiPID.D.x)", F(425), {W(28979), C(1), W(35349), X(425), W(28976)});
  u(Kind::DotOver, "circuit 10 split_a.port_1.h_outflow", W(35271), ratio(X(421), W(28536)));
  u(Kind::Upwind, "split_b port toward split_a", W(35297), {C(1), W(35273), W(35271), X(429)});
  u(Kind::DotOver, "circuit 10 split.port_1.h_outflow", W(35254), ratio(X(420), W(28392)));
  u(Kind::Upwind, "split_b port toward split", W(35299), {C(1), W(35255), W(35254), X(429)});
  u(Kind::Product, "outflow toward the boiler", W(35385), {C(-1), X(429), X(431)});
  u(Kind::Product, "outflow toward pipe_b", W(35298), {C(-1), X(429), X(431)});
  u(Kind::Dot, "der(split_b U)", W(35296), lin({{1, W(35298)}, {1, W(35297)}, {1, W(35299)}}));
  u(Kind::DotOver, "der(pipe_b.port_a.h_outflow)", F(429), ratio(W(35296), W(28680)));
  u(Kind::Product, "pipe_b energy rate", W(35383), {W(29219), F(429)});
  u(Kind::Dot, "pipe_b ports_H_flow[1]", W(35384), lin({{1, W(35383)}, {-1, W(35385)}}));
  u(Kind::DotOver, "pipe_b.res.port_b.h_outflow", W(35373), ratio(W(35384), X(431)));
}

}  // namespace

void addInitializationRows(int floors, Rows& rows) {
  const Plan P{floors};
  addCircuitStartTerms(P, rows);
  if (floors == 10) addHydraulicHead(rows);
  addSplitters(P, rows);
  addPressureSystems(P, rows);
  if (floors == 10) addWindowGains(rows);
  addRadiatorVolumes(P, rows);
  addZoneSurfaceSystems(P, rows);
  addConstructionRows(floors, Moment::StartPoint, rows);
  addZoneAir(P, rows);
  if (floors >= 3) addCircuitVolumes(P, rows);
  if (floors != 10) return;
  addPlant(rows);
  addPumpAndHumidity(rows);
  addAmbience(rows);
  addExteriorSurfaces(rows);
}

}  // namespace audit
