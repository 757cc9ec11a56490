// Audit rows of the derivative level: hydraulic circuits, solar terms and
// exterior surfaces, construction layers, windows, zone surfaces and air,
// radiators, circuit volumes and controllers, weather, plant and the sign
// aliases.  Ten-floor indices as typed from the equations' tables; the rules
// in `floors` where the equations give one for the other deliverables.
#include <string>
#include <utility>

#include "audit.h"

namespace audit {
namespace {

struct Unit {
  Rows& rows;
  std::string name;
  void operator()(Kind kind, const std::string& label, Ref out, std::vector<Ref> in) {
    rows.push_back({kind, name, label, out, std::move(in)});
  }
};

std::string n(const char* what, int k) { return std::string(what) + " " + std::to_string(k); }
std::string n(const char* what, int k, const char* field) { return n(what, k) + " " + field; }

// a + b, a - b and the like
std::vector<Ref> sum(std::initializer_list<std::pair<double, Ref>> terms) {
  std::vector<Ref> v;
  for (const auto& t : terms) {
    v.push_back(C(t.first));
    v.push_back(t.second);
  }
  return v;
}
std::vector<Ref> over(Ref num, Ref den) { return {C(1), C(1), num, C(1), den}; }

// ---------------------------------------------------------------------------
// Hydraulic circuits (ten floors).

int zoneAirT(int k) { return k == 1 ? 30794 : 30659 + 136 * k; }
int controllerY(int k) { return k == 1 ? 33456 : k == 10 ? 35131 : 33272 + 186 * k; }
int flowBase(int k) { return 33272 + 186 * k; }
int circuitP(int k) { return 16151 + 1153 * k; }
int controllerX(int k) { return k == 1 ? 305 : 292 + 12 * k; }

void addCircuitUnits(Rows& rows) {
  Unit u{rows, "hydraulic circuit unit"};
  const Ref s = DP(3003);
  for (int k = 1; k <= 10; ++k) {
    const int Tz = zoneAirT(k), y = controllerY(k), P = circuitP(k), I = controllerX(k);
    const int uPos = k == 1 ? Tz + 35 : Tz + 34;
    u(Kind::DotOver, n("zone", k, "air.dynBal.medium.u"), W(uPos), over(X(4 * k - 3), X(4 * k - 2)));
    u(Kind::Dot, n("zone", k, "air.hOut_internal"), W(Tz + 20), sum({{1, W(uPos)}, {84437.5, C(1)}}));
    u(Kind::DotOver, n("zone", k, "xAir"), W(Tz + 1), over(X(4 * k - 1), X(4 * k - 2)));
    u(Kind::MoistAirTemperature, n("zone", k, "air temperature"), W(Tz), {W(Tz + 20), W(Tz + 1)});
    u(Kind::Dot, n("circuit", k, "PID proportional error"), W(y + 2), {W(P), s, W(P + 1), W(Tz)});
    u(Kind::Product, n("circuit", k, "PID proportional output"), W(y + 3), {W(y + 2), DP(1698 + 105 * k)});
    u(Kind::Dot, n("circuit", k, "PID D.u"), W(y + 10), {W(P + 20), s, W(P + 21), W(Tz)});
    u(Kind::DerivativeBlock, n("circuit", k, "PID D output"), W(y + 4),
      {W(P + 33), W(P + 29), W(y + 10), X(I + 1), W(P + 30)});
    u(Kind::Dot, n("circuit", k, "PID sum"), W(y + 5), sum({{1, W(y + 4)}, {1, W(y + 3)}, {1, X(I)}}));
    u(Kind::Product, n("circuit", k, "PID gained sum"), W(y + 9), {W(y + 5), W(P + 14)});
    u(Kind::Limit, n("circuit", k, "PID output y"), W(y), {W(y + 9), W(P + 16), W(P + 17)});
    u(Kind::EqualPercentage, n("circuit", k, "valve.res1 characteristic"), W(y + 107),
      {W(y), W(P + 460), W(P + 458), W(P + 461)});
    u(Kind::Product, n("circuit", k, "valve.res1.kVal"), W(y + 108), {W(y + 107), W(P + 453)});
    u(Kind::SeriesCoefficient, n("circuit", k, "valve.res1.k"), W(y + 109), {W(P + 459), W(y + 108)});
    u(Kind::Dot, n("circuit", k, "valve.res3 opening"), W(y + 111), sum({{1, C(1)}, {-1, W(y)}}));
    u(Kind::LinearValve, n("circuit", k, "valve.res3 characteristic"), W(y + 112), {W(y + 111), W(P + 495)});
    u(Kind::Product, n("circuit", k, "valve.res3.kVal"), W(y + 113), {W(y + 112), W(P + 490)});
    u(Kind::SeriesCoefficient, n("circuit", k, "valve.res3.k"), W(y + 114), {W(P + 496), W(y + 113)});
    if (k < 10) {
      const int b = flowBase(k);
      const int dpB = k == 9 ? b + 160 : b + 161;
      const int above = controllerY(k + 1);
      const int aDp = k == 9 ? 35276 : above + 144, aP = k == 9 ? 35275 : above + 143;
      u(Kind::DpFromFlow, n("circuit", k, "split_b.res2.dp"), W(dpB), {C(1), W(b + 156), W(P + 915), W(P + 910)});
      u(Kind::DpFromFlow, n("circuit", k + 1, "split_a.res1.dp"), W(aDp),
        {C(-1), W(b + 156), W(circuitP(k + 1) + 753), W(circuitP(k + 1) + 748)});
      u(Kind::Dot, n("circuit", k + 1, "split_a.port_1.p"), W(b + 157), sum({{1, W(aDp)}, {1, W(aP)}}));
      u(Kind::Dot, n("circuit", k, "split_b.vol.medium.p"), W(b + 158), sum({{1, W(b + 157)}, {-1, W(dpB)}}));
    } else {
      u(Kind::DpFromFlow, "circuit 10 split_b.res2.dp", W(35289), {C(-1), X(431), W(P + 915), W(P + 910)});
      u(Kind::Dot, "boiler inlet pressure", W(35316), sum({{1, W(35331)}, {1, DP(2871)}}));
      u(Kind::Dot, "pressure upstream of pipe_b.res", W(35369), sum({{1, W(35316)}, {1, W(35374)}}));
      u(Kind::Dot, "circuit 10 split_b.vol.medium.p", W(35287), sum({{1, W(35369)}, {-1, W(35289)}}));
    }
  }
}

// Per circuit (index k - 1): the pressure system's unknowns and intermediates.
struct Circuit {
  int sb3, p1, sb1, pa, sa2, ps, s3;  // unknowns (s3, sa2 intermediates where noted)
  int v3dp;                            // valve.res3.dp
  int mR, s1dp, pipDp, radPb, radDp, v1pb, v3m, s2m, sa3m, sa3dp, v1dp, v1m, s2dp;
  int port3, sb1p, sb3p, sa2p, chain;
};

const Circuit kCircuits[10] = {
    {33620, 33578, 33617, 33598, 33601, 33583, 33587, 33566, 33467, 33584, 33633, 33470, 33556, 33468, 33560, 33580,
     33596, 33603, 33562, 33557, 33586, 33561, 33597, 33581, 33558, 0},
    {33806, 33766, 33803, 33787, 33789, 33771, 33775, 33754, 33655, 33772, 33819, 33658, 33744, 33656, 33748, 33768,
     33785, 33791, 33750, 33745, 33774, 33749, 33786, 33769, 33746, 33614},
    {33992, 33952, 33989, 33973, 33975, 33957, 33961, 33940, 33841, 33958, 34005, 33844, 33930, 33842, 33934, 33954,
     33971, 33977, 33936, 33931, 33960, 33935, 33972, 33955, 33932, 33800},
    {34178, 34138, 34175, 34159, 34161, 34143, 34147, 34126, 34027, 34144, 34191, 34030, 34116, 34028, 34120, 34140,
     34157, 34163, 34122, 34117, 34146, 34121, 34158, 34141, 34118, 33986},
    {34364, 34324, 34361, 34345, 34347, 34329, 34333, 34312, 34213, 34330, 34377, 34216, 34302, 34214, 34306, 34326,
     34343, 34349, 34308, 34303, 34332, 34307, 34344, 34327, 34304, 34172},
    {34550, 34510, 34547, 34531, 34533, 34515, 34519, 34498, 34399, 34516, 34563, 34402, 34488, 34400, 34492, 34512,
     34529, 34535, 34494, 34489, 34518, 34493, 34530, 34513, 34490, 34358},
    {34736, 34696, 34733, 34717, 34719, 34701, 34705, 34684, 34585, 34702, 34749, 34588, 34674, 34586, 34678, 34698,
     34715, 34721, 34680, 34675, 34704, 34679, 34716, 34699, 34676, 34544},
    {34922, 34882, 34919, 34903, 34905, 34887, 34891, 34870, 34771, 34888, 34935, 34774, 34860, 34772, 34864, 34884,
     34901, 34907, 34866, 34861, 34890, 34865, 34902, 34885, 34862, 34730},
    {35107, 35068, 35105, 35089, 35091, 35073, 35077, 35056, 34957, 35074, 35120, 34960, 35046, 34958, 35050, 35070,
     35087, 35093, 35052, 35047, 35076, 35051, 35088, 35071, 35048, 34916},
    {35290, 35253, 35288, 35275, 35277, 35258, 35262, 35241, 35142, 35259, 35305, 35145, 35231, 35143, 35235, 35255,
     35273, 35279, 35237, 35232, 35261, 35236, 35274, 35256, 35233, 35102},
};

void addPressureSystems(Rows& rows) {
  Unit u{rows, "circuit pressure system"};
  for (int k = 1; k <= 10; ++k) {
    const Circuit& c = kCircuits[k - 1];
    const int P = circuitP(k), y = controllerY(k);
    const Ref pb = k == 10 ? W(35287) : W(flowBase(k) + 158);
    const Ref sb2m = W(flowBase(k) + 156);
    u(Kind::Dot, n("circuit", k, "split.res1.dp"), W(c.s1dp), sum({{1, W(c.p1)}, {-1, W(c.ps)}}));
    u(Kind::FlowFromDp, n("circuit", k, "radiator.port_a.m_flow"), W(c.mR), {W(c.s1dp), W(P + 609), W(P + 604)});
    u(Kind::DpFromFlow, n("circuit", k, "pip1.res.dp"), W(c.pipDp), {C(1), W(c.mR), W(P + 1049), W(P + 1044)});
    u(Kind::Dot, n("circuit", k, "radiator.port_b.p"), W(c.radPb), sum({{1, W(c.pipDp)}, {1, W(c.p1)}}));
    u(Kind::DpFromFlow, n("circuit", k, "radiator.res.dp"), W(c.radDp), {C(1), W(c.mR), W(P + 417), W(P + 412)});
    u(Kind::Dot, n("circuit", k, "valve.res1.port_b.p"), W(c.v1pb), sum({{1, W(c.radDp)}, {1, W(c.radPb)}}));
    if (k != 2)
      u(Kind::Dot, n("circuit", k, "valve.res3.dp"), W(c.v3dp), sum({{1, W(c.s3)}, {1, W(c.ps)}, {-1, W(c.v1pb)}}));
    else
      u(Kind::Dot, "circuit 2 split.res3.dp", W(c.s3), sum({{1, W(c.v1pb)}, {1, W(c.v3dp)}, {-1, W(c.ps)}}));
    u(Kind::FlowFromDp, n("circuit", k, "valve.res3.m_flow"), W(c.v3m), {W(c.v3dp), W(y + 114), W(P + 480)});
    u(Kind::Dot, n("circuit", k, "valve.res1.m_flow"), W(c.v1m), sum({{1, W(c.mR)}, {-1, W(c.v3m)}}));
    if (k == 1)
      u(Kind::Dot, "circuit 1 split.res2.m_flow", W(c.s2m), sum({{1, sb2m}, {-1, W(c.v1m)}, {1, X(431)}}));
    else
      u(Kind::Dot, n("circuit", k, "split.res2.m_flow"), W(c.s2m), sum({{1, W(c.v3m)}, {-1, W(c.mR)}}));
    if (k == 10)
      u(Kind::Dot, "circuit 10 split_a.res3.m_flow", W(c.sa3m),
        sum({{-1, W(c.v3m)}, {1, W(c.mR)}, {-1, X(431)}}));
    else
      u(Kind::Dot, n("circuit", k, "split_a.res3.m_flow"), W(c.sa3m), sum({{1, sb2m}, {-1, W(c.s2m)}}));
    u(Kind::Dot, n("circuit", k, "split_a.res3.dp"), W(c.sa3dp), sum({{1, pb}, {1, W(c.sb1)}, {-1, W(c.pa)}}));
    if (k == 1) {
      u(Kind::DpFromFlow, "circuit 1 valve.res1.dp", W(c.v1dp), {C(1), W(c.v1m), W(y + 109), W(P + 443)});
      u(Kind::Dot, "circuit 1 split_a.res2.dp", W(c.sa2), sum({{1, W(c.v1dp)}, {1, W(c.v1pb)}, {-1, W(c.pa)}}));
    } else {
      u(Kind::Dot, n("circuit", k, "valve.res1.dp"), W(c.v1dp), sum({{1, W(c.pa)}, {1, W(c.sa2)}, {-1, W(c.v1pb)}}));
    }
    u(Kind::Dot, n("circuit", k, "split.res2.dp"), W(c.s2dp), sum({{1, pb}, {1, W(c.sb3)}, {-1, W(c.ps)}}));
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
    if (k > 1)
      u(Kind::Dot, n("circuit", k - 1, "split_b.res2.m_flow"), W(c.chain), sum({{1, W(c.sa3m)}, {-1, W(c.v1m)}}));
  }
}


// ---------------------------------------------------------------------------
// Exterior surfaces: index k, floor f, wall j (0 door or window, 5 the roof).

struct Surface {
  int k, f, j;
  bool window, roof, door;
};

Surface surface(int floors, int k) {
  if (k == 5 * floors + 2) return {k, floors, 0, false, true, false};
  if (k == 1) return {k, 1, 0, false, false, true};
  if (k <= 6) return {k, 1, k - 1, k == 6, false, false};  // walls 1..4, window
  const int f = (k + 3) / 5, j = k - (5 * f - 4);         // walls 5f-4+j, window 5f+1
  return {k, f, j == 5 ? 0 : j, j == 5, false, false};
}

// Positions of the exterior surface system of surface k, where the equations
// give them; false where they do not.
struct Exterior {
  int T, Qlw, Qsol, Tair, Qcon, v, alpha, Qcond;
  int vWindRef, TSky, TAirRef, dp;  // dp: zRefvWind, P, zRefTAir, gamma
  int A, zMean, eps, G, node;
};

bool exterior(int floors, const Surface& s, Exterior& e) {
  const int N = floors;
  if (N == 1) {
    e = {3150 + 1376 - 20 + 8 * s.k, 0, 0, 0, 0, 3190 + 1399 - 20 + 3 * s.k,
         s.roof ? 2924 + 1348 - 20 : 2909 + 1343 - 20 + 3 * s.k, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return false;
  }
  e.T = 3150 * N + 1376 + 8 * s.k;
  e.Qlw = e.T + 1;
  e.Qsol = e.T + 2;
  e.Tair = 3190 * N + 1397 + 3 * s.k;
  e.Qcon = e.Tair + 1;
  e.v = e.Tair + 2;
  e.alpha = s.roof ? 2924 * N + 1348 : 2909 * N + 1343 + 3 * s.k;
  e.Qcond = 2924 * N + 1348 + 2 * s.k;
  e.vWindRef = 3415 * N + 1529;
  e.TSky = 3415 * N + 1532;
  e.TAirRef = 3405 * N + 1522;
  e.dp = 276 * N + 170;
  if (s.roof) {
    e.zMean = 1674 * N + 467, e.eps = 170 * N + 46, e.G = 1650 * N + 345, e.node = 30 * N + 4;
  } else if (s.f >= 2 && s.window) {
    e.zMean = 1650 * N + 462 + 24 * s.f, e.eps = 28 * N + 26 + 142 * s.f, e.G = 610 * N + 179 + 1040 * s.f;
    e.node = 4 * N + 26 * s.f;
  } else if (s.f >= 2) {
    e.zMean = 1650 * N + 443 + 24 * s.f + 4 * (s.j - 1), e.eps = 28 * N - 71 + 142 * s.f + 25 * (s.j - 1);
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
    return false;
  }
  e.A = e.zMean - 1;
  return true;
}

void addExteriorSurfaces(int floors, Rows& rows) {
  Unit u{rows, "exterior surface system"};
  for (int k = 1; k <= 5 * floors + 2; ++k) {
    const Surface s = surface(floors, k);
    Exterior e{};
    const bool full = exterior(floors, s, e);
    u(Kind::Dot, n("surface", k, "exterior alpha"), W(e.alpha), sum({{4.8, W(e.v)}, {1.8, C(1)}}));
    if (!full) continue;
    u(Kind::WindSpeed, n("surface", k, "wind speed"), W(e.v), {W(e.vWindRef), W(e.zMean), DP(e.dp), DP(e.dp + 1)});
    u(Kind::AirAtHeight, n("surface", k, "air temperature at height"), W(e.Tair),
      {W(e.TAirRef), W(e.zMean), DP(e.dp + 2), DP(e.dp + 3)});
    u(Kind::SkyRadiation, n("surface", k, "long-wave flow"), W(e.Qlw), {DP(e.eps), W(e.A), W(e.T), W(e.TSky)});
    u(Kind::Convection, n("surface", k, "convective flow"), W(e.Qcon), {W(e.alpha), W(e.A), W(e.Tair), W(e.T)});
    u(Kind::Conduction, n("surface", k, "conducted flow"), W(e.Qcond), {C(-1), W(e.G), W(e.T), X(e.node)});
  }
}

// Solar model of every exterior surface (ten floors).
void addSolar(Rows& rows) {
  Unit u{rows, "solar irradiance"};
  const Ref dirHor = W(35573), difHor = W(35678), lon = W(36568), lon0 = W(36569);
  for (int k = 1; k <= 52; ++k) {
    const Surface s = surface(10, k);
    const int B = 35666 + 17 * k, P = 32878 + 8 * k, O = 29914 + 9 * (k - 1), dir = 35572 + 2 * k;
    u(Kind::DayNumber, n("surface", k, "dayNumber"), W(B + 9), {T()});
    u(Kind::Declination, n("surface", k, "angleDec"), W(B + 5), {W(B + 9)});
    if (k != 6) {
      u(Kind::Dot, n("surface", k, "sinAngleLat"), W(B + 12), sum({{1, W(35780)}}));
      u(Kind::Dot, n("surface", k, "cosAngleLat"), W(B + 13), sum({{1, W(35781)}}));
    }
    u(Kind::Dot, n("surface", k, "angleDegDay"), W(B + 10), sum({{0.9856, W(B + 9)}, {-2.72, C(1)}}));
    u(Kind::EquationOfTime, n("surface", k, "Z"), W(B + 11), {W(B + 10)});
    u(Kind::SolarTime, n("surface", k, "timeSun"), W(B + 8), {T(), W(B + 11), lon0, lon, DP(2949 + k)});
    u(Kind::Dot, n("surface", k, "angleHour"), W(B + 6),
      sum({{0.2617993877991494, W(B + 8)}, {-12 * 0.2617993877991494, C(1)}}));
    u(Kind::Incidence, n("surface", k, "cosAngleInc"), W(B + 3),
      {W(B + 5), W(B + 12), W(B + 13), W(O + 2), W(O + 3), W(O + 4), W(O + 5), W(B + 6)});
    u(Kind::ZenithCosine, n("surface", k, "cosAngleZen"), W(B + 4), {W(B + 5), W(B + 6), W(B + 12), W(B + 13)});
    u(Kind::DirectNormal, n("surface", k, "IrrDirNorm"), W(B + 7), {dirHor, W(B + 4)});
    u(Kind::Product, n("surface", k, "IrrDirTil"), W(dir), {W(B + 3), W(B + 7)});
    u(Kind::Product, n("surface", k, "IrrDirIn"), W(P + 1), {W(dir), U(k - 1)});
    if (s.window) u(Kind::IncidenceAngle, n("surface", k, "angleDegInc"), W(P + 3), {W(B + 3)});
    u(Kind::Dot, n("surface", k, "IrrTotHor"), W(B), sum({{1, difHor}, {1, dirHor}}));
    u(Kind::TiltedTotal, n("surface", k, "IrrTotTil"), W(B + 1), {W(O + 3), W(O), W(B), difHor, W(dir)});
    u(Kind::Dot, n("surface", k, "IrrDifTil"), W(dir + 1), sum({{1, W(B + 1)}, {-1, W(dir)}}));
    u(Kind::Product, n("surface", k, "IrrDifIn"), W(P + 2), {W(dir + 1), U(k - 1)});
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
    u(Kind::SumTimes, n("surface", k, "QSolAbs"), W(P), {C(2), W(P + 1), W(P + 2), DP(absorptance), W(area)});
  }
}

// ---------------------------------------------------------------------------
// Construction layers: x the state of layer 1, c the W of CTh[1] of layer 1,
// i the W of the first face temperature, zin / zout the end flows.

void addChain(Unit& u, const std::string& name, int layers, int x, int c, int i, int qIn, int qOut, bool bottom) {
  auto cth1 = [&](int k) { return W(c + 14 * (k - 1)); };
  auto cth2 = [&](int k) { return W(c + 14 * (k - 1) + 1); };
  auto cap = [&](int k) { return W(c + 14 * (k - 1) + 2); };
  auto tf = [&](int k) { return W(i + 3 * (k - 1)); };
  auto q = [&](int k) { return W(i + 3 * (k - 1) + 1); };
  for (int k = 1; k < layers; ++k) {
    u(Kind::WeightedMean, name + " face " + std::to_string(k) + " temperature", tf(k),
      {cth1(k + 1), X(x + k), cth2(k), X(x + k - 1)});
    u(Kind::Conduction, name + " face " + std::to_string(k) + " flow", q(k), {C(1), cth2(k), tf(k), X(x + k - 1)});
  }
  auto der = [&](int k, std::vector<std::pair<double, Ref>> terms) {
    std::vector<Ref> in{C((double)terms.size())};
    for (auto& t : terms) {
      in.push_back(C(t.first));
      in.push_back(t.second);
    }
    in.push_back(C(1));
    in.push_back(cap(k));
    u(Kind::DotOver, name + " der(T) of layer " + std::to_string(k), F(x + k - 1), in);
  };
  if (layers == 1) {
    der(1, {{-1, W(qIn)}, {-1, W(qOut)}});
    return;
  }
  der(1, {{1, q(1)}, {-1, W(qIn)}});
  for (int k = 2; k < layers; ++k) der(k, {{1, q(k)}, {-1, q(k - 1)}});
  if (bottom)
    der(layers, {{1, W(qOut)}, {-1, q(layers - 1)}});
  else
    der(layers, {{-1, q(layers - 1)}, {-1, W(qOut)}});
}

void addLayers(int floors, Rows& rows) {
  Unit u{rows, "construction layers"};
  const int N = floors;
  if (N == 10) {
    u(Kind::Conduction, "bottom boundary flow", W(30694), {C(1), W(6392), DP(3005), X(44)});
    addChain(u, "bottom", 5, 40, 6335, 32071, 30696, 30694, true);
    addChain(u, "door", 1, 45, 6490, 0, 30700, 30590, false);
    for (int j = 1; j <= 4; ++j)
      addChain(u, n("wall", j, "of floor 1"), 5, 41 + 5 * j, 6414 + 189 * j, 32075 + 15 * j, 30700 + 4 * j,
               30590 + 2 * j, false);
  }
  // zone-side flow of surface s of zone f, exterior flow of surface k
  auto zoneFlow = [&](int f, int s) { return 136 * f + 2934 * N + 1233 + 4 * (s - 1); };
  auto extFlow = [&](int k) { return 2 * k + 2924 * N + 1348; };
  for (int f = N == 10 ? 2 : 3; f <= N; ++f) {
    for (int j = 0; j <= 4; ++j) {
      if (j == 0 && f == 3 && N != 10) continue;  // slab of floor 3: its rule is the ten-floor one
      const int x = 26 * f + 4 * N - 26 + 1 + 5 * j;
      const int P = 1040 * f + 610 * N - 732 + 189 * j, b = 80 * f + 3070 * N + 1293 + 15 * j;
      const int qIn = zoneFlow(f, j + 1);
      const int qOut = j > 0 ? extFlow(5 * f - 4 + j) : f == 2 ? 30726 : zoneFlow(f - 1, 1) + 26;
      addChain(u, j == 0 ? n("slab of floor", f) : n("wall", j, "of floor") + " " + std::to_string(f), 5, x, P + 6,
               b + 2, qIn, qOut, false);
    }
  }
  addChain(u, "roof", 4, 30 * N + 1, 1650 * N + 296 + 6, 3150 * N + 1373 + 2, zoneFlow(N, 1) + 26, extFlow(5 * N + 2),
           false);
}

// ---------------------------------------------------------------------------
// Windows (ten floors).

void addWindows(Rows& rows) {
  Unit u{rows, "window"};
  for (int f = 1; f <= 10; ++f) {
    const int P = 1040 * (f - 1), in = 32927 + 40 * (f - 1), s = f == 1 ? 6 : 5 * f + 1;
    const int d = f == 1 ? 30722 : 30867 + 136 * (f - 2), x = 66 + 26 * (f - 1);
    const int tauDir = 32150 + 80 * (f - 1), outer = 30590 + 2 * (s - 1), tOut = 32884 + 8 * (s - 1);
    u(Kind::WindowTransmittance, n("window", f, "direct transmittance"), W(tauDir),
      {W(in + 2), W(7335 + P), W(7336 + P)});
    u(Kind::Product, n("window", f, "transmitted direct"), W(d), {C(0.8), W(in), W(tauDir)});
    u(Kind::Product, n("window", f, "transmitted diffuse"), W(d + 1), {W(in + 1), C(0.8), W(7337 + P)});
    u(Kind::Conduction, n("window", f, "inner face flow"), W(d - 2), {C(-1), W(7319 + P), W(d - 3), X(x)});
    u(Kind::Conduction, n("window", f, "outer face flow"), W(outer), {C(-1), W(7319 + P), W(tOut), X(x)});
    u(Kind::DotOver, n("window", f, "der(T)"), F(x), {C(2), C(-1), W(d - 2), C(-1), W(outer), C(1), W(7318 + P)});
  }
}

}  // namespace

void addDynamicsRows(int floors, Rows& rows) {
  if (floors == 10) {
    addCircuitUnits(rows);
    addPressureSystems(rows);
    addSolar(rows);
    addWindows(rows);
  }
  addExteriorSurfaces(floors, rows);
  if (floors >= 3) addLayers(floors, rows);
}

}  // namespace audit
