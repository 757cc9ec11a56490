// Start copies, zone initial states and the state start values of the
// initialization-system section.
#include "initial/start_copies.h"

#include <initializer_list>

#include "conventions/conventions.h"

namespace korvel {

namespace {

constexpr double kWaterHeatCapacity = 4165531.824;  // J/(m3 K): 995.586 kg/m3 * 4184 J/(kg K)
// Subtracted from an enthalpy, this gives a specific internal energy. It equals 101325 / 1.2, so
// the mass step, which multiplies volume and pressure by its inverse, gets 1.2 kg per m3 at 101325
// Pa.
constexpr double kAirEnergyOffset = 84437.5;
constexpr double kInverseAirEnergyOffset = 1.1843079200592153e-05;
constexpr double kInverseWaterDensity = 0.0010044335697769957;

// Moist-air enthalpy at T (K) and vapour fraction x.
double zoneEnthalpy(double T, double x) {
  // Energies count from 0 degC. For T = 293.15 and x = 0.01 the dry part is 1006 * 20 * 0.99 =
  // 19918.8 and the vapour part (37200 + 2501014.5) * 0.01 = 25382.145, together 45300.945 J/kg.
  const double t = T - 273.15;
  return ((1006 * t) * (1 - x)) + (((t * 1860) + 2501014.5) * x);
}

// A circuit copy: source offset o and destination by block composition
// (First, Middle, plain Last, Single).
struct CircuitCopy {
  int o;
  int dest[4];
};
// Six rows have destinations that differ by composition: offset 886 goes to entry 165 in a First
// circuit, 163 in a Middle, 159 in a Last and 161 in a Single one.
constexpr CircuitCopy kCircuitCopies[] = {
    {0, {22, 22, 22, 22}},        {25, {25, 25, 25, 25}},       {59, {32, 32, 32, 32}},
    {84, {35, 35, 35, 35}},       {110, {31, 31, 31, 31}},      {118, {42, 42, 42, 42}},
    {143, {45, 45, 45, 45}},      {169, {41, 41, 41, 41}},      {177, {52, 52, 52, 52}},
    {202, {55, 55, 55, 55}},      {228, {51, 51, 51, 51}},      {236, {61, 61, 61, 61}},
    {261, {64, 64, 64, 64}},      {454, {115, 115, 115, 115}},  {486, {116, 116, 116, 116}},
    {598, {132, 132, 132, 132}},  {629, {127, 127, 127, 127}},  {630, {133, 133, 133, 133}},
    {742, {148, 148, 148, 148}},  {773, {142, 143, 143, 142}},  {774, {149, 149, 149, 149}},
    {886, {165, 163, 159, 161}},  {917, {160, 158, 155, 157}},  {918, {166, 164, 160, 162}},
    {1002, {181, 179, 177, 179}}, {1031, {122, 122, 122, 122}}, {1032, {182, 180, 178, 180}},
};
// The splitter volumes that are no state, split_a of circuit 1 and split_b
// of circuit N: offset of the start temperature.
constexpr int kSplitATemperature = 774;
// The volume that belongs to each of these two temperatures is read 19 entries after it.
constexpr int kSplitBTemperature = 918;

// The index must follow the column order of CircuitCopy::dest; a value outside the enum falls back
// to the Middle column.
int composition(CircuitTvKind kind) {
  switch (kind) {
    case CircuitTvKind::First:
      return 0;
    case CircuitTvKind::Middle:
      return 1;
    case CircuitTvKind::Last:
      return 2;
    case CircuitTvKind::Single:
      return 3;
  }
  return 1;
}

// Slots are indexed by the zone number itself, so k may be 10 at most.
const char* zoneMediumPath(int k) {
  static TextOnce slot[11];
  return textOnce(slot[k], "building.zone_habitable_%d.airvolume.air.dynBal.medium", k);
}

}  // namespace

double waterStartEnergy(double V, double T) { return (kWaterHeatCapacity * V) * (T - 273.15); }

void zoneStartCopies(const Layout& L, int k, double* W) {
  auto z = [&](int o) { return W[L.zoneStartW(k, o)]; };
  double* m = W + L.zoneMediumW(k);
  m[0] = z(44);
  m[1] = z(76);
  m[2] = z(74);
  m[20] = z(99);
  W[L.zoneMediumW(k, 31)] = z(91);
  W[L.zoneMediumW(k, 32)] = z(75);
  W[L.zoneMediumW(k, 33)] = z(77);
}

void circuitStartCopies(const Layout& L, int k, double* W) {
  const int kind = composition(L.circuitTvKind(k));
  for (const CircuitCopy& c : kCircuitCopies) W[L.circuitTvEntryW(k, c.dest[kind])] = W[L.circuitStartW(k, c.o)];
  // With one circuit, this branch and the k == L.N branch both run on the same k.
  if (k == 1)
    W[L.loopStartEnergyW()] =
        waterStartEnergy(W[L.circuitStartW(k, kSplitATemperature + 19)], W[L.circuitStartW(k, kSplitATemperature)]);
  if (k == L.N)
    W[L.loopEndEnergyW()] =
        waterStartEnergy(W[L.circuitStartW(k, kSplitBTemperature + 19)], W[L.circuitStartW(k, kSplitBTemperature)]);
}

void plantStartCopies(const Layout& L, const double* DP, double* W) {
  auto P = [&](int o) { return W[L.plantConstEntryW(o)]; };
  auto T = [&](int o) -> double& { return W[L.plantTvEntryW(o)]; };
  // The boiler volume's start temperature and energy.
  T(8) = P(46);
  // As in the splitters, each volume lies 19 entries after its temperature: 46 and 65, 253 and
  // 272, 381 and 400.
  W[L.boilerVolumeEnergyW()] = waterStartEnergy(P(65), P(46));
  T(1) = P(97);
  T(34) = P(97);
  T(35) = DP[L.plantDpEntry(67)];
  T(44) = P(223);
  T(45) = P(253);
  W[L.pipeAVolumeEnergyW()] = waterStartEnergy(P(272), P(253));
  T(62) = P(351);
  T(63) = P(381);
  W[L.pipeBVolumeEnergyW()] = waterStartEnergy(P(400), P(381));
  T(71) = P(494);
  T(72) = P(494);
  // Negated copy of the parameter that plantPressureCopy stores unchanged in entry 85.
  T(76) = -DP[L.plantDpEntry(86)];
  T(79) = P(527);
  T(94) = kInverseWaterDensity * P(482);
}

void plantPressureCopy(const Layout& L, const double* DP, double* W) {
  W[L.plantTvEntryW(85)] = DP[L.plantDpEntry(86)];
}

void zoneInitialStates(const Layout& L, int k, const double* DP, const double* W, double* X) {
  auto z = [&](int o) { return W[L.zoneStartW(k, o)]; };
  double* x = X + L.zoneX(k);
  x[0] = DP[L.zoneFourthStateDp(k)];
  // The energy state is the specific internal energy, enthalpy less the offset, times the air
  // mass. zoneAirStep writes these four states again in the later section.
  const double h = zoneEnthalpy(z(75), z(76));
  x[1] = (h - kAirEnergyOffset) * (z(81) * z(91));
  x[2] = z(50) * z(57);
  x[3] = (z(81) * z(91)) * z(76);
}

void circuitSectionStates(const Layout& L, int k, const double* W, double* X) {
  double* x = X + L.circuitX(k);
  if (k >= 2) x[1] = W[L.circuitPidDxW(k)];
  // Circuit 1 starts at element 2 and skips D.x above; zoneAirHead writes its x[1] and x[2] later.
  for (int j = k == 1 ? 2 : 1; j <= 5; ++j) {
    const double T = W[L.circuitRadiatorTW(k, j)];
    x[1 + j] = waterStartEnergy(W[L.circuitRadiatorVW(k, j)], T) + (T - 273.15) * W[L.circuitRadiatorCSenW(k, j)];
  }
  // Volumes are packed from slot 7 on: one that is no state takes no slot, so volumes 0, 2 and 4
  // alone would fill x[7], x[8] and x[9].
  int i = 7;
  for (int v = 0; v < 5; ++v)
    if (L.circuitHasVolume(k, v)) x[i++] = waterStartEnergy(W[L.circuitVolumeVW(k, v)], W[L.circuitVolumeTW(k, v)]);
}

void plantSectionStates(const Layout& L, const double* DP, const double* W, double* X) {
  X[L.plantX()] = DP[L.boilerTemperatureDp()];
  X[L.boilerPidDxX()] = W[L.boilerPidDxW()];
  X[L.pumpVolumeX()] = waterStartEnergy(W[L.pumpVolumeVW()], W[L.pumpVolumeTW()]);
}

void zoneAirStep(const Block& b, int k, ZoneAirStep step) {
  const Layout& L = b.L();
  double* W = b.W;
  double* x = b.X + L.zoneX(k);
  auto z = [&](int o) { return W[L.zoneStartW(k, o)]; };
  auto m = [&](int o) -> double& { return W[L.zoneMediumW(k, o)]; };
  // The steps feed each other. VapourFraction needs the mass x[2] of PressureAndMass, the pressure
  // check of TemperatureStart needs m(2), and Energy needs m(1), m(39) and x[2]; a wrong order
  // silently uses old values.
  switch (step) {
    case ZoneAirStep::PressureAndMass:
      m(2) = z(74);
      x[2] = (kInverseAirEnergyOffset * z(81)) * z(74);
      break;
    case ZoneAirStep::FourthState:
      x[0] = b.DP[L.zoneFourthStateDp(k)];
      break;
    case ZoneAirStep::VapourFraction:
      m(1) = z(76);
      checkAirMassFraction(b, zoneMediumPath(k), m(1));
      x[3] = x[2] * m(1);
      break;
    case ZoneAirStep::Temperature:
      zoneAirStep(b, k, ZoneAirStep::TemperatureStart);
      zoneAirStep(b, k, ZoneAirStep::Energy);
      break;
    case ZoneAirStep::TemperatureStart:
      m(32) = z(75);
      checkAirMinimumTemperature(b, zoneMediumPath(k), m(32));
      checkAirMaximumTemperature(b, zoneMediumPath(k), m(32));
      checkAirPressure(b, zoneMediumPath(k), m(2), m(32));
      m(39) = m(32) - 273.15;
      break;
    case ZoneAirStep::Energy: {
      const double t = m(39);
      m(33) = 1 - m(1);
      const double h = (t * 1860 + 2501014.5) * m(1) + (t * 1006) * m(33);
      m(20) = h;
      m(34) = h - kAirEnergyOffset;
      // The energy may well be negative: the 45300.945 J/kg of the zoneEnthalpy example less
      // 84437.5 leaves -39136.555 J/kg.
      x[1] = m(34) * x[2];
      break;
    }
  }
}

int zoneAirOrder(const Layout& L, ZoneAirEntry* out) {
  int n = 0;
  const int N = L.N;
  auto add = [&](int k, ZoneAirStep s) {
    // Zones that do not exist are dropped here, so the fixed zone numbers below also work for
    // small N. Five zones give 17 entries, one zone gives two.
    if (k >= 1 && k <= N) out[n++] = {k, s};
  };
  for (int k = N; k >= 1; --k) add(k, ZoneAirStep::PressureAndMass);
  add(1, ZoneAirStep::FourthState);
  for (int k : {3, 4}) {
    add(k, ZoneAirStep::FourthState);
    add(k, ZoneAirStep::VapourFraction);
  }
  add(2, ZoneAirStep::FourthState);
  add(2, ZoneAirStep::VapourFraction);
  add(2, ZoneAirStep::Temperature);
  for (int k = 5; k <= N; ++k) {
    add(k, ZoneAirStep::FourthState);
    add(k, ZoneAirStep::VapourFraction);
  }
  for (int k = N; k >= 4; --k) add(k, ZoneAirStep::Temperature);
  return n;
}

}  // namespace korvel
