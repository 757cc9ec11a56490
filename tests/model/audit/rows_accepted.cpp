// Audit rows of the accepted-point level, read at level 3 at the end of the
// morning: the zone-air and water-volume checks, the surface humidity systems,
// the solar angles, the monitoring of the radiator circuits and the plant and
// the thermal comfort of every zone.  Ten-floor indices as typed from the
// equations' tables; the index rules in `floors` where the equations or the
// layout of the model arrays give one, and the ten-floor water-volume and
// monitoring rows moved by the rules of their entries' families.
#include <string>
#include <utility>
#include <vector>

#include "audit.h"

namespace audit {
namespace {

// Appends the rows of one unit, each read at the accepted point.
struct Accepted {
  // Held by reference, so rows land directly in the caller's set, in call order, and that set must
  // outlive this object.
  Rows& rows;
  std::string unit;
  void operator()(Kind kind, const std::string& label, Ref out, std::vector<Ref> in) {
    rows.push_back({kind, unit, label, out, std::move(in), Moment::Accepted});
  }
};

std::string at(const char* what, int k) { return std::string(what) + " " + std::to_string(k) + " "; }

// The sign picks the array: -428 becomes X(428), 33628 becomes W(33628).
Ref ref(int i) { return i < 0 ? X(-i) : W(i); }  // a negative index names a state

// Operands of a Dot row are coefficient and value pairs, so this lays out 1*a + (-1)*b.
std::vector<Ref> minus(Ref a, Ref b) { return {C(1), a, C(-1), b}; }
std::vector<Ref> celsius(Ref T) { return {C(1), T, C(-273.15), C(1)}; }
// The factor is 1/4184, so an enthalpy of 83680 gives 20 + 273.15 = 293.15 K, and zero gives
// 273.15 K.
std::vector<Ref> waterTemperature(Ref h) { return {C(0.0002390057361376673), h, C(273.15), C(1)}; }
// The leading C(1) of a DotOver row counts the pairs of the numerator; the pairs after those form
// the denominator. Here the numerator is 1*a and the denominator c*b.
std::vector<Ref> quotient(Ref a, double c, Ref b) { return {C(1), C(1), a, C(c), b}; }  // a/(c*b)

// ---------------------------------------------------------------------------
// Index rules of the model arrays in the number of floors.

int auxiliaries(int floors) { return floors == 1 ? 5203 : 3624 * floors + 1599; }

// First of the four statistics entries of nonlinear system s (1-based): the
// last 4*(31N + 7) auxiliaries hold them in system order.
int statistics(int floors, int s) { return auxiliaries(floors) - 4 * (31 * floors + 7) + 4 * (s - 1); }

// An entry of a zone's group of time-varying auxiliaries (ten floors: zone 1
// from W[30695], zone j from W[30844 + 136(j - 2)]): 2934 lower per missing
// floor, and a further 20 with one floor.
int group(int floors, int tenFloors) { return tenFloors - (floors == 1 ? 26426 : 2934 * (10 - floors)); }

// Offset o of zone j's parameter block: zone 1 from 75N + 57, zone j from
// 75N + 667 + 535(j - 2); the top zone holds the entries from offset 156
// (zone 1: 193) on one lower.
int block(int floors, int j, int o) {
  // With ten floors zone 1 starts at 807 and zone 2 at 1417.
  const int base = j == 1 ? 75 * floors + 57 : 75 * floors + 667 + 535 * (j - 2);
  // With one floor, zone 1 is also the top zone, so its limit of 193 applies: offset 195 gives 132
  // + 195 - 1 = 326.
  return base + o - (j == floors && o >= (j == 1 ? 193 : 156) ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Zone-air checks and inlets.

void addZoneAirChecks(int floors, Rows& rows) {
  Accepted u{rows, "zone air check"};
  // One entry serves the inlet rows of all zones; the exterior surface humidity rows read the same
  // entry 30811.
  const Ref x = W(group(floors, 30811));
  for (int j = 1; j <= floors; ++j) {
    const bool one = j == 1;
    // Zone 1 needs its own numbers because its group has one entry more between h and T: T, X2 and
    // dT lie 32, 33 and 39 above X1 there, but 31, 32 and 38 in the other zones. With ten floors
    // zone 2 has X1 = 30932, T = 30963 and X2 = 30964.
    const int X1 = group(floors, one ? 30795 : 30932 + 136 * (j - 2));
    const int X2 = X1 + (one ? 33 : 32), h = X1 + 19, dT = X1 + (one ? 39 : 38), T = X1 + (one ? 32 : 31);
    const std::string z = at("zone", j);
    if (one)
      u(Kind::Dot, "zone 1 inlet X_in[2]", W(X1 + 17), {C(1), C(1), C(-1), x});
    else {
      u(Kind::Dot, z + "inlet X_in[1]", W(X1 + 16), {C(1), x});
      u(Kind::Dot, z + "inlet X_in[2]", W(X1 + 17), {C(1), C(1), C(-1), x});
    }
    u(Kind::Dot, z + "medium.X[2]", W(X2), {C(1), C(1), C(-1), W(X1)});
    // The leading 2 puts two pairs in the numerator: dT = (h - 2501014.5*X1) / (1006*X2 +
    // 1860*X1). For X1 = 0.01, X2 = 0.99 and h = 45300.945 this is 20290.8 / 1014.54 = 20.
    u(Kind::DotOver, z + "medium.dT", W(dT), {C(2), C(1), W(h), C(-2501014.5), W(X1), C(1006), W(X2), C(1860), W(X1)});
    u(Kind::Dot, z + "medium.T", W(T), {C(1), C(273.15), C(1), W(dT)});
    // The states come four to a zone and the second is read, X(2) for zone 1 and X(6) for zone 2.
    // The constant is the factor from pressure to density in the air density row of addComfort, so
    // dividing by it yields a pressure. Both block offsets lie past the limit in block, so the top
    // zone reads one entry lower.
    u(Kind::DotOver, z + "pAirMean", W(X1 + 1),
      quotient(X(4 * j - 2), 1.1843079200592153E-05, W(block(floors, j, one ? 589 : 514))));
  }
}

// ---------------------------------------------------------------------------
// Water volumes (ten floors): h, T and p of pip1.vol[1], valve.vol (p of
// valve.res1.port_b), split.vol, split_a.vol and split_b.vol per circuit.

enum Volume { kPip, kValve, kSplit, kSplitA, kSplitB };
// Row k - 1 belongs to circuit k, the columns follow the order of Volume and a triple holds h, T,
// p. Two enthalpies are states and therefore negative: split_a.vol of circuit 1 and split_b.vol of
// circuit 10. They must go through ref, while T and p can be passed to W directly.
const int kVolumes[10][5][3] = {
    {{33628, 33638, 33578}, {33559, 33572, 33468}, {33579, 33589, 33583}, {-428, 33605, 33598}, {33613, 33622, 33616}},
    {{33814, 33824, 33766}, {33747, 33760, 33656}, {33767, 33777, 33771}, {33783, 33793, 33787}, {33799, 33808, 33802}},
    {{34000, 34010, 33952}, {33933, 33946, 33842}, {33953, 33963, 33957}, {33969, 33979, 33973}, {33985, 33994, 33988}},
    {{34186, 34196, 34138}, {34119, 34132, 34028}, {34139, 34149, 34143}, {34155, 34165, 34159}, {34171, 34180, 34174}},
    {{34372, 34382, 34324}, {34305, 34318, 34214}, {34325, 34335, 34329}, {34341, 34351, 34345}, {34357, 34366, 34360}},
    {{34558, 34568, 34510}, {34491, 34504, 34400}, {34511, 34521, 34515}, {34527, 34537, 34531}, {34543, 34552, 34546}},
    {{34744, 34754, 34696}, {34677, 34690, 34586}, {34697, 34707, 34701}, {34713, 34723, 34717}, {34729, 34738, 34732}},
    {{34930, 34940, 34882}, {34863, 34876, 34772}, {34883, 34893, 34887}, {34899, 34909, 34903}, {34915, 34924, 34918}},
    {{35115, 35125, 35068}, {35049, 35062, 34958}, {35069, 35079, 35073}, {35085, 35095, 35089}, {35101, 35109, 35104}},
    {{35300, 35310, 35253}, {35234, 35247, 35143}, {35254, 35264, 35258}, {35271, 35281, 35275}, {-429, 35292, 35287}},
};
// Indexed by Volume, so the order must match the enumerators.
const char* kVolumeNames[5] = {"pip1.vol[1]", "valve.vol", "split.vol", "split_a.vol", "split_b.vol"};

// All indices here are those of ten floors; for another floor count addAcceptedRows collects these
// rows separately and hands them to addMovedRows.
void addWaterVolumeChecks(Rows& rows) {
  Accepted u{rows, "water volume check"};
  for (int k = 1; k <= 10; ++k)
    for (int v = 0; v < 5; ++v)
      u(Kind::Dot, at("circuit", k) + kVolumeNames[v] + " T", W(kVolumes[k - 1][v][1]),
        waterTemperature(ref(kVolumes[k - 1][v][0])));
  u(Kind::Dot, "boiler.vol T", W(35324), waterTemperature(W(35317)));
  // The main pipes share their states with the circuit volumes at the ends: X(428) is also
  // split_a.vol of circuit 1, and X(429) split_b.vol of circuit 10.
  u(Kind::Dot, "pipe_a.vol[1] T", W(35361), waterTemperature(X(428)));
  u(Kind::Dot, "pipe_b.vol[1] T", W(35379), waterTemperature(X(429)));
  u(Kind::Dot, "pump.vol T", W(35395), waterTemperature(W(35387)));
  // The sign is opposite to that of the "pump head" row in addPlantMonitoring, which subtracts
  // DP(2871) from the same W(35351).
  u(Kind::Dot, "pump.dp", W(35393), minus(DP(2871), W(35351)));
}

// ---------------------------------------------------------------------------
// Surface humidity systems.

// Inner surface port i of zone j: its humidity system's entries.
struct Port {
  // Indices into W. The entry just below beta holds the value beta is formed from; xAir, source
  // and aTotal are the same for all ports of a zone.
  int x, beta, xAir, out, source, aTotal;
  // area indexes W but m indexes DP. An area of 0 makes addHumidity leave out the moisturePort.x
  // row.
  int area, m;  // 0 where no rule places them
};

// Offsets 128 and 106 lie below the limits in block, so the top zone's shift never applies to
// them.
int slab(int floors, int j) { return block(floors, j, j == 1 ? 128 : 106); }  // the slab above zone j

Port innerPort(int floors, int j, int i) {
  const bool one = j == 1;
  // Port order in zone 1 is bottom slab, door, walls 1 to 4, window, slab above or roof. The other
  // zones have no door and start with the slab below, so their walls begin at port 2 instead of 3.
  // The value of wall is meaningful only within 1 to 4.
  const int window = one ? 7 : 6, last = one ? 8 : 7, wall = one ? i - 2 : i - 1;
  const int first = one ? 30697 : 30846 + 136 * (j - 2);
  // Ports are four entries apart, but the window takes two more, which moves the port after it.
  // With ten floors, zone 1 has its window at 30721 and its last port at 30727.
  const int x = first + 4 * (i - 1) + (i > window ? 2 : 0);
  Port p;
  p.x = group(floors, x);
  // The spacing is four here too, except that the step into the window is three: ports 6, 7 and 8
  // of zone 1 give 30778, 30781 and 30785.
  p.beta = group(floors, (one ? 30758 : 30900 + 136 * (j - 2)) + 4 * (i - 1) - (i >= window ? 1 : 0));
  p.xAir = group(floors, one ? 30795 : 30932 + 136 * (j - 2));
  p.out = group(floors, x + (i == window ? 3 : 1));
  // This is the x of the zone's last port plus 3, with the 2 being the shift past the window; for
  // zone 1 of ten floors it is 30730.
  p.source = group(floors, first + 4 * (last - 1) + 2 + 3);
  p.aTotal = block(floors, j, one ? 195 : 158);
  // areas lie 1650 lower per missing floor (one floor: a further 20),
  // parameters 28; the parameter of the wall, window or slab side is entry 17,
  // 16 or 18 of its construction's parameters
  const int a = 16966 + 24 * (j - 1) - (floors == 1 ? 14870 : 1650 * (10 - floors));
  // With ten floors d is 358 for zone 1 and 500 for zone 2, the m of their first wall.
  const int d = 358 + 142 * (j - 1) - 28 * (10 - floors);
  // Port has no default values, and ports 1 and 2 of zone 1 set no area below unless there are ten
  // floors, so the zero must be stored first.
  p.area = p.m = 0;
  if (i == window) {
    p.area = a + 19, p.m = d + 98;
  } else if (wall >= 1 && wall <= 4) {
    p.area = a + 4 * (wall - 1), p.m = d + 25 * (wall - 1);
  } else if (i == last && j == floors) {
    p.area = a + 24, p.m = d + 117;  // the roof
  } else if (i == last) {
    // A slab between two zones has one area but two parameters, one for each side. Zone 1 reads
    // entry 118 from below, DP(476) with ten floors, and zone 2 reads entry 117 from above,
    // DP(475).
    p.area = slab(floors, j), p.m = d + 118;
  } else if (!one) {
    // Subtracting 142 steps back to the parameters of the zone below, where the slab belongs.
    p.area = slab(floors, j - 1), p.m = d - 142 + 117;
  } else {
    // Gives DP(309) for the bottom slab and DP(336) for the door with ten floors.
    p.m = 28 * floors + (i == 1 ? 29 : 56);  // bottom slab and door
    if (floors == 10) p.area = i == 1 ? 806 : 16962;
  }
  return p;
}

// Exterior surface k's moisture parameter (ten floors).
const int kExteriorM[52] = {337,  359,  384,  409,  434,  457,  501,  526,  551,  576,  599,  643,  668,
                            693,  718,  741,  785,  810,  835,  860,  883,  927,  952,  977,  1002, 1025,
                            1069, 1094, 1119, 1144, 1167, 1211, 1236, 1261, 1286, 1309, 1353, 1378, 1403,
                            1428, 1451, 1495, 1520, 1545, 1570, 1593, 1637, 1662, 1687, 1712, 1735, 1754};

// Exterior surface k's area (ten floors): door, wall i of floor j, window of floor j, roof.
int exteriorArea(int k) {
  if (k == 1) return 16962;
  if (k == 52) return 17206;
  // Surfaces 2 to 6 belong to floor 1, then five follow for each floor. Surface 12 gives j = 15 /
  // 5 = 3 and i = 12 - 15 + 4 = 1, the first wall of floor 3, while i = 5 is a window.
  const int j = k <= 6 ? 1 : (k + 3) / 5, i = k <= 6 ? k - 1 : k - 5 * j + 4;
  // These are the entries that innerPort gives for the inner side of the same wall or window: wall
  // 1 of floor 1 is 16966 and its window 16985 in both.
  return i == 5 ? 16961 + 24 * j : 16938 + 24 * j + 4 * i;
}

void addStatistics(Accepted& u, int floors, int system, const std::string& label) {
  const int s = statistics(floors, system);
  static const char* columns[4] = {"calls", "residual evaluations", "third column", "Jacobians"};
  for (int c = 0; c < 4; ++c) {
    // The first operand names the column under test and the other three counts follow in their
    // stored order: for c = 1 they are s, s + 2 and s + 3.
    std::vector<Ref> in{C(c)};
    for (int o = 0; o < 4; ++o)
      if (o != c) in.push_back(W(s + o));
    u(Kind::SolveCounts, label + "statistics: " + columns[c], W(s + c), in);
  }
}

void addHumidity(int floors, Rows& rows) {
  Accepted e{rows, "exterior surface humidity"};
  const int surfaces = 5 * floors + 2;
  for (int k = 1; k <= surfaces; ++k) {
    const std::string s = at("surface", k);
    // Exterior systems end at 23N + 6, directly before the first inner surface system; with ten
    // floors they are 185 to 236.
    addStatistics(e, floors, 18 * floors + 4 + k, s);
    // The indices below are typed for ten floors and these rows do not pass through addMovedRows,
    // so other floor counts get just the statistics.
    if (floors != 10) continue;
    // The roof breaks the spacing of three: surface 51 has 30586 and surface 52 has 30588, not
    // 30589.
    const int alpha = k == 52 ? 30588 : 30436 + 3 * (k - 1);
    e(Kind::Product, s + "beta", W(alpha + 1), {C(1e-9), W(alpha)});
    // The output is also the first operand, so the row reads the very value it checks. The DP
    // index is one above the inner side's m: wall 1 of floor 1 has 359 here and 358 in innerPort.
    e(Kind::SurfaceHumidity, s + "moisturePort.x", W(30591 + 2 * (k - 1)),
      {W(30591 + 2 * (k - 1)), DP(kExteriorM[k - 1]), W(alpha + 1), W(exteriorArea(k)), W(30811)});
  }
  Accepted u{rows, "inner surface humidity"};
  // Runs on across zones and must not restart, because the systems of a zone follow directly on
  // those of the zone before.
  int n = 0;  // position in the sequence of zone systems
  for (int j = 1; j <= floors; ++j) {
    for (int i = 1; i <= (j == 1 ? 8 : 7); ++i, ++n) {
      const Port p = innerPort(floors, j, i);
      const std::string s = at("zone", j) + at("port", i);
      u(Kind::Product, s + "beta", W(p.beta), {C(1e-9), W(p.beta - 1)});
      if (p.area)
        u(Kind::SurfaceHumidity, s + "moisturePort.x", W(p.x), {W(p.x), DP(p.m), W(p.beta), W(p.area), W(p.xAir)});
      addStatistics(u, floors, 23 * floors + 7 + n, s);
      u(Kind::ShortWaveShare, s + "short-wave irradiance", W(p.out), {W(p.aTotal), C(1), C(1), W(p.source)});
    }
    // Skips the number that addComfort uses as 23N + 7 + 8j. For zone 1, n is 8 here, and zone 2
    // then starts at n = 9.
    ++n;  // the comfort system
  }
  if (floors != 10) return;
  Accepted h{rows, "plant humidity head"};
  h(Kind::Product, "boiler.vol energy", W(35326), {W(28884), W(35317)});
  h(Kind::Product, "Radiators[10].split_b.vol energy", W(35295), {W(28680), X(429)});
  h(Kind::Product, "pipe_b.vol[1] energy", W(35382), {W(29219), X(429)});
  h(Kind::Product, "Radiators[1].split_a.vol energy", W(33608), {W(18159), X(428)});
  h(Kind::Product, "pipe_a.vol[1] energy", W(35364), {W(29091), X(428)});
}

// ---------------------------------------------------------------------------
// Solar angles of the exterior surfaces (ten floors).

void addSolarAngles(Rows& rows) {
  Accepted u{rows, "solar angles"};
  for (int k = 1; k <= 52; ++k) {
    // j is the floor for windows alone: surface 6 gives 1 and surface 51 gives 10.
    const int R = 35668 + 17 * k, O = 32881 + 8 * k, j = (k - 1) / 5;
    // The door, surface 1, also leaves remainder 1 and has to be excluded.
    const bool window = k != 1 && k % 5 == 1;
    const std::string s = at("surface", k);
    if (window)
      u(Kind::Product, s + "window term", W(O - 3),
        {C(0.8), W(innerPort(10, j, j == 1 ? 7 : 6).out), W(10450 + 1040 * (j - 4))});
    else
      u(Kind::IncidenceAngle, s + "angle of incidence", W(O), {W(R + 1)});
    // The rows from here to the solar azimuth form a chain: the zenith angle enters the quotient,
    // which is limited, turned into a magnitude and then given its sign.
    u(Kind::ArcCosine, s + "angleZen", W(R), {W(R + 2)});
    u(Kind::AzimuthQuotient, s + "azimuth quotient", W(R + 13), {W(R + 10), W(R + 2), W(R + 3), W(R), W(R + 11)});
    // Keeps the quotient within -1 to 1 before the next row turns it into an angle.
    u(Kind::Limit, s + "arg", W(R + 12), {W(R + 13), C(1), C(-1)});
    u(Kind::IncidenceAngle, s + "azimuth magnitude", W(R + 14), {W(R + 12)});
    u(Kind::LatitudeBand, s + "latitude band", W(30383 + k), {W(36567)});
    u(Kind::SignedAzimuth, s + "solar azimuth", W(O + 1), {W(R + 6), W(R + 14)});
    // The second coefficient is -180/pi, so a zenith angle of pi/3 gives 90 - 60 = 30 degrees.
    u(Kind::Dot, s + "solar altitude", W(O + 2), {C(90), C(1), C(-0.3183098861837907 * 180), W(R)});
  }
}

// ---------------------------------------------------------------------------
// Monitoring of the radiator circuits and the plant (ten floors).

const int kValvePortP[10] = {33468, 33656, 33842, 34028, 34214, 34400, 34586, 34772, 34958, 35143};

void addCircuitMonitoring(Rows& rows) {
  Accepted u{rows, "circuit monitoring"};
  for (int k = 1; k <= 10; ++k) {
    // Equals the valve pressure index in kVolumes for the circuit; the offsets below count from
    // it.
    const int b = kValvePortP[k - 1];
    const int(*v)[3] = kVolumes[k - 1];
    // output of a row of the unit at its offset from b, moved in circuits 1, 9 and 10
    auto out = [&](int row, int offset) {
      // The row number serves only to choose the shift, so renumbering a row can change which
      // entry it checks. Circuits 2 to 8 have no shift.
      int d = 0;
      if (k == 1 && row >= 19) d = 2;
      if (k == 9 && row >= 19) d = -1;
      // Tested from the highest row down: rows 16 to 18 move by +1, 19 to 21 by -3, and those from
      // 22 on by -1. Row 22 at offset 160 is thus 35143 + 160 - 1 = 35302.
      if (k == 10) d = row >= 22 ? -1 : row >= 19 ? -3 : row >= 16 ? 1 : 0;
      return W(b + offset + d);
    };
    const int x1 = k == 1 ? 0 : 30932 + 136 * (k - 2);
    // Circuit k serves zone k: Z1 is the air temperature and Z4 the second temperature of the
    // operative temperature row in addComfort. For k = 1 the typed indices replace x1, which is
    // then 0.
    const Ref Z1 = W(k == 1 ? 30794 : x1 - 1), Z2 = W(k == 1 ? 30824 : x1 + 28);
    const Ref Z3 = W(k == 1 ? 30754 : x1 - 36), Z4 = W(k == 1 ? 30729 : x1 - 58);
    const Ref m = W(b - 1), pa = W(b), h1 = W(b + 1), pb = W(b + 2), h3 = W(b + 3);
    const Ref hPip = ref(v[kPip][0]), hValve = ref(v[kValve][0]), hSplit = ref(v[kSplit][0]);
    const std::string c = at("circuit", k);
    u(Kind::Dot, c + "set-point difference", out(1, -11), minus(DP(3003), Z1));
    u(Kind::Dot, c + "valve pressure difference", out(2, 4), minus(pa, pb));
    // The inlet rows pass 0 and the bypass and outlet rows 1, followed by the flow and two
    // enthalpies whose order matters.
    u(Kind::PortTemperature, c + "valve inlet temperature", out(3, 5), {C(0), m, hValve, h1});
    u(Kind::PortTemperature, c + "valve bypass temperature", out(4, 6), {C(1), m, hPip, h3});
    u(Kind::Dot, c + "radiator heat", out(5, 9), {C(-1), Z2, C(-1), Z3});
    // The fifth entry follows at a step of nine instead of ten in both lists. These inputs need no
    // shift, as rows 1 to 9 have none in any circuit.
    const int volumeT[5] = {13, 23, 33, 43, 52}, elementT[5] = {10, 20, 30, 40, 49};
    for (int e = 0; e < 5; ++e) {
      const std::string r = c + "radiator.vol[" + std::to_string(e + 1) + "] ";
      u(Kind::Dot, r + "T in degC", out(6, volumeT[e] + 1), celsius(W(b + volumeT[e])));
      u(Kind::Product, r + "p in bar", out(7, volumeT[e] + 2), {pb, C(1e-5)});
      u(Kind::Dot, r + "zone air minus element", out(8, 68 + e), minus(Z1, W(b + elementT[e])));
      u(Kind::Dot, r + "radiant minus element", out(9, 73 + e), minus(Z4, W(b + elementT[e])));
    }
    // port temperature, degC and bar of a volume
    auto volume = [&](Volume vol, int row, int offset) {
      // Fills rows row to row + 2. The limits 16, 19 and 22 in out fall between such triples, so
      // the three rows of a volume share one shift.
      const std::string r = c + kVolumeNames[vol] + " ";
      u(Kind::Dot, r + "port temperature", out(row, offset), waterTemperature(ref(v[vol][0])));
      u(Kind::Dot, r + "T in degC", out(row + 1, offset + 2), celsius(W(v[vol][1])));
      u(Kind::Product, r + "p in bar", out(row + 2, offset + 3), {W(v[vol][2]), C(1e-5)});
    };
    volume(kValve, 10, 103);
    volume(kSplit, 13, 120);
    volume(kSplitA, 16, 136);
    volume(kSplitB, 19, 151);
    u(Kind::Dot, c + "pipe pressure difference", out(22, 160), minus(pb, W(v[kPip][2])));
    u(Kind::PortTemperature, c + "pipe inlet temperature", out(23, 161), {C(0), m, h3, hPip});
    u(Kind::PortTemperature, c + "pipe outlet temperature", out(24, 162), {C(1), m, hSplit, hPip});
    u(Kind::PortTemperature, c + "pipe inlet temperature copy", out(25, 164), {C(0), m, h3, hPip});
    u(Kind::PortTemperature, c + "valve bypass temperature copy", out(26, 165), {C(1), m, hPip, h3});
    u(Kind::DotOver, c + "pipe velocity", out(27, 166), quotient(m, 995.586, W(18363 + 1153 * (k - 1))));
    volume(kPip, 28, 167);
    // Adds to the output of row 28, the pipe's port temperature; both rows get the same shift.
    u(Kind::Dot, c + "pipe temperature plus offset", out(31, 173),
      {C(1), out(28, 167), C(1), W(18432 + 1153 * (k - 1))});
  }
}

void addPlantMonitoring(Rows& rows) {
  Accepted u{rows, "plant monitoring"};
  const Ref F = X(431);
  u(Kind::Dot, "boiler pressure difference", W(35319), minus(W(35316), DP(2871)));
  u(Kind::PortTemperature, "boiler inlet temperature", W(35320), {C(0), F, X(429), W(35317)});
  u(Kind::PortTemperature, "boiler outlet temperature", W(35321), {C(1), F, W(35350), W(35317)});
  u(Kind::Dot, "boiler.vol T in degC", W(35325), celsius(W(35324)));
  u(Kind::DotOver, "fuel mass flow", W(35334), quotient(W(35332), 1, DP(2850)));
  // Divides the mass flow that the row before checks, so the two rows form a chain.
  u(Kind::DotOver, "fuel volume flow", W(35335), quotient(W(35334), 1, DP(2851)));
  u(Kind::Dot, "boiler set-point sum", W(35337), {C(1), W(28929), C(1), X(423)});
  u(Kind::Dot, "boiler set-point difference", W(35340), minus(W(28980), X(423)));
  // the two main pipes: outputs from the pressure difference on, and their inputs
  struct Pipe {
    const char* name;
    int dp, inlet, outlet, reverse, velocity, port, celsius, bar, plus, copy;
    // The initializers are positional, so members and values must keep the same order. Of the
    // inputs, state indexes X and the others W.
    int pIn, pOut, hUp, hDown, state, area, T, offset;
  };
  const Pipe pipes[2] = {
      {"pipe_a", 35353, 35354, 35355, 35358, 35359, 35360, 35362, 35363, 35368, 35357, 35351, 35352, 35388, 33599, 428,
       29037, 35361, 29106},
      {"pipe_b", 35370, 35371, 35372, 35376, 35377, 35378, 35380, 35381, 35386, 35375, 35369, 35316, 35373, 35317, 429,
       29165, 35379, 29234},
  };
  for (const Pipe& q : pipes) {
    const std::string s = std::string(q.name) + " ";
    const Ref h = X(q.state);
    u(Kind::Dot, s + "pressure difference", W(q.dp), minus(W(q.pIn), W(q.pOut)));
    u(Kind::PortTemperature, s + "inlet temperature", W(q.inlet), {C(0), F, W(q.hUp), h});
    u(Kind::PortTemperature, s + "inlet temperature copy", W(q.copy), {C(0), F, W(q.hUp), h});
    u(Kind::PortTemperature, s + "outlet temperature", W(q.outlet), {C(1), F, W(q.hDown), h});
    // Takes the two enthalpies of the inlet row in reverse order, with 1 in place of 0.
    u(Kind::PortTemperature, s + "reverse temperature", W(q.reverse), {C(1), F, h, W(q.hUp)});
    u(Kind::DotOver, s + "velocity", W(q.velocity), quotient(F, 995.586, W(q.area)));
    u(Kind::Dot, s + "vol[1] port temperature", W(q.port), waterTemperature(h));
    u(Kind::Dot, s + "vol[1] T in degC", W(q.celsius), celsius(W(q.T)));
    u(Kind::Product, s + "vol[1] p in bar", W(q.bar), {W(q.pOut), C(1e-5)});
    u(Kind::Dot, s + "temperature plus offset", W(q.plus), {C(1), W(q.port), C(1), W(q.offset)});
  }
  u(Kind::Dot, "pump.vol port temperature", W(35390), waterTemperature(W(35387)));
  u(Kind::Dot, "pump head", W(35392), minus(W(35351), DP(2871)));
  u(Kind::Dot, "pump.vol T in degC", W(35396), celsius(W(35395)));
  // The factor is 1/995.586, the reciprocal of the constant in the velocity rows.
  u(Kind::Product, "pump volume flow", W(35402), {F, C(0.0010044335697769957)});
  u(Kind::SmoothQuotient, "pump heat dissipation ratio", W(35405), {W(35408), W(35409)});
  u(Kind::DotOver, "pump relative volume flow", W(35410), quotient(W(35391), 1, W(29462)));
  u(Kind::MotorLoad, "pump motor load", W(35411), {W(29452), W(35409), W(29433)});
  Accepted n{rows, "parameter copies"};
  // Pairs of a W index and a DP index. The five from 30462 on lie just below the alpha entries of
  // exterior surfaces 10 to 14.
  std::vector<std::pair<int, int>> pairs = {{32068, 309},  {32069, 310},  {32083, 336},  {32084, 337}, {32871, 1753},
                                            {32872, 1754}, {32791, 1611}, {32792, 1612}, {30462, 576}, {30465, 599},
                                            {30468, 643},  {30471, 668},  {30474, 693}};
  // Both sides of the slabs above zones 1 to 8; the slab above zone 9, DP(1611) and DP(1612), is
  // in the list above.
  for (int i = 0; i < 8; ++i) {
    pairs.push_back({32151 + 80 * i, 475 + 142 * i});
    pairs.push_back({32152 + 80 * i, 476 + 142 * i});
  }
  for (const auto& [w, dp] : pairs) n(Kind::Negation, "-DP[" + std::to_string(dp) + "]", W(w), {DP(dp)});
}

// ---------------------------------------------------------------------------
// Thermal comfort of the zones.

void addComfort(int floors, Rows& rows) {
  Accepted u{rows, "thermal comfort"};
  for (int j = 1; j <= floors; ++j) {
    const int b = group(floors, j == 1 ? 30794 : 30931 + 136 * (j - 2));
    const int t = group(floors, j == 1 ? 30729 : 30874 + 136 * (j - 2));
    // The U inputs come four to a zone, offset by the 5N + 2 surfaces. W(m + 1) and W(m + 2) are
    // the medium.T and medium.X[2] that addZoneAirChecks tests.
    const int m = group(floors, 30826 + 136 * (j - 1)), c = 5 * floors + 2 + 4 * (j - 1);
    const Ref TAir = W(b), Tcl = W(b + 6), Icl = W(b + 11), hc = W(b + 10), hcn = W(b + 13), p = W(b + 2);
    const std::string z = at("zone", j);
    u(Kind::Dot, z + "operative temperature", W(b + 3), {C(0.5), TAir, C(0.5), W(t)});
    u(Kind::Product, z + "M", W(b + 7), {C(58.15), U(c + 1)});
    u(Kind::Product, z + "W", W(b + 8), {C(58.15), U(c + 2)});
    u(Kind::Product, z + "Icl", Icl, {C(0.155), U(c)});
    u(Kind::ClothingFactor, z + "fcl", W(b + 9), {Icl});
    u(Kind::PowerLaw, z + "hcf", W(b + 12), {C(12.1), U(c + 3), C(0), C(0.5)});
    u(Kind::PowerLaw, z + "hcn", hcn, {C(2.38), Tcl, TAir, C(0.25)});
    // With a U(c + 3) of 0.25 the forced value is 12.1 * 0.5 = 6.05, and with 16 K between Tcl and
    // TAir the natural one is 2.38 * 2 = 4.76, so hc is 6.05.
    u(Kind::Larger, z + "hc", hc, {W(b + 12), hcn});
    u(Kind::Dot, z + "tcl", W(b + 14), celsius(Tcl));
    // Tcl depends on hc, which can depend on Tcl through hcn, so it is an operand of its own row;
    // this is the system whose statistics are added below.
    u(Kind::ClothingTemperature, z + "Tcl", Tcl, {Tcl, TAir, W(t), W(b + 7), W(b + 8), Icl, W(b + 9), hc, hcn});
    u(Kind::PredictedMeanVote, z + "PMV", W(b + 4), {TAir, W(t), Tcl, W(b + 1), W(b + 7), W(b + 8), W(b + 9), hc});
    u(Kind::Dissatisfied, z + "PPD", W(b + 5), {W(b + 4)});
    // For the last zone this is system 31N + 7, the last one, 317 with ten floors.
    addStatistics(u, floors, 23 * floors + 7 + 8 * j, z + "clothing temperature ");
    u(Kind::Product, z + "air density", W(m), {C(1.1843079200592153e-05), p});
    u(Kind::Dot, z + "air gas constant", W(m + 4), {W(m + 2), C(287.0512249529787), W(b + 1), C(461.5233290850878)});
    // One pair over two: 1 / (55.508*X1 + 34.524*X2), about 0.029 for dry air.
    u(Kind::DotOver, z + "air molar mass", W(m + 5),
      {C(1), C(1), C(1), W(b + 1), C(55.508435061791985), W(m + 2), C(34.52428788658843)});
    u(Kind::Dot, z + "air T in degC", W(m + 6), celsius(W(m + 1)));
    u(Kind::Product, z + "air p in bar", W(m + 7), {C(1e-5), p});
  }
}

}  // namespace

void addAcceptedRows(int floors, Rows& rows) {
  addZoneAirChecks(floors, rows);
  addHumidity(floors, rows);
  addComfort(floors, rows);
  // Circuit, plant and water-volume rows are built with ten-floor indices in a set of their own,
  // so that addMovedRows handles no rows already placed by the index rules. The solar angles are
  // left out here.
  if (floors != 10) {
    Rows ten;
    addCircuitMonitoring(ten);
    addPlantMonitoring(ten);
    addWaterVolumeChecks(ten);
    addMovedRows(floors, ten, rows);
    // Without this return the unmoved ten-floor rows would be appended as well.
    return;
  }
  addWaterVolumeChecks(rows);
  addSolarAngles(rows);
  addCircuitMonitoring(rows);
  addPlantMonitoring(rows);
}

}  // namespace audit
