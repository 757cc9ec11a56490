// Start values of the radiator circuits and of the plant and weather data.
#include "attribution.h"
#include "table_writer.h"

namespace korvel {
namespace start {

namespace {

// ---- radiator circuits ------------------------------------------------------------

constexpr double kCircuitHeatOutput = 1500.0;

// Circuit parameter block, entries 0 .. 104.
constexpr double kCircuitDp[105] = {
    300000, 0.5,    18000,  0,      1,      0,      1,      0,      0.9,    10,     0,      0,      1,
    1,      1,      0,      300000, 293.15, 0.35,   1.24,   293.15, 293.15, 293.15, 293.15, 293.15, 293.15,
    293.15, 293.15, 293.15, 293.15, 293.15, 293.15, 300000, 293.15, 300000, 293.15, 1,      10,     300000,
    293.15, 995.586, 4,     1,      300000, 293.15, 995.586, 4,     1,      120,    4,      1,      0.02,
    400,    995.586, 0.7,   0.001,  0.001,  100,    0.01,   300000, 293.15, 1,      10,     300000, 293.15,
    300000, 293.15, 300000, 293.15, 300000, 293.15, 1,      10,     300000, 293.15, 300000, 293.15, 300000,
    293.15, 300000, 293.15, 1,      10,     300000, 293.15, 300000, 293.15, 300000, 293.15, 300000, 293.15,
    1,      1,      0.1,    0.01,   0.01,   1000,   3,      300000, 293.15, 300000, 293.15, 300000, 293.15,
    2.5e-05};

// Value counts of a circuit's constant block (1153 entries), in the order
// the free entries take them.
constexpr ValueCount kCircuitConstCounts[] = {
    {0.0, 565},  {1.0, 282},  {995.586, 52}, {293.15, 51},      {300000.0, 50}, {100.0, 35},
    {3.0, 23},   {0.001, 15}, {0.3, 14},     {2.0, 13},         {-1.0, 11},     {4184.0, 11},
    {0.018015268, 10},        {288.15, 6},   {5.0, 3},          {1e-10, 2},     {10.0, 2},
    {4000.0, 2}, {0.15, 2},   {4.0, 1},      {1e-60, 1},        {1e-06, 1},     {2.5e-05, 1}};

// Entries of the constant block that sit at fixed offsets: the nominal data
// at its head, the model data that blocks read, the unknowns of the radiator
// start-up system and the start copies of the volume temperatures and of
// the circuit pressures.
constexpr Pin kCircuitConstPins[] = {
    {0, 0.0}, {1, 288.15}, {2, 0.0}, {3, 288.15}, {4, 288.15},  // nominal data
    {64, 293.15},                                                // radiator.TAir_nominal
    // radiator volumes m = 1..5: start temperature, heat capacity, density
    {102, 293.15}, {161, 293.15}, {220, 293.15}, {279, 293.15}, {338, 293.15},
    {122, 4184.0}, {181, 4184.0}, {240, 4184.0}, {299, 4184.0}, {358, 4184.0},
    {127, 995.586}, {186, 995.586}, {245, 995.586}, {304, 995.586}, {363, 995.586},
    // unknowns of the radiator start-up system
    {369, 0.0}, {370, 0.0}, {371, 0.0}, {377, 0.0}, {388, 0.0},
    // radiator flow resistance: turbulence threshold and its flag
    {428, 0.3}, {430, 1.0},
    // valve: fixed pressure drops, volume density
    {519, 100.0}, {520, 100.0}, {546, 995.586},
    // splitters s = 0..2, paths r = 0..2: turbulence threshold and flag
    {620, 0.3}, {638, 0.3}, {656, 0.3}, {764, 0.3}, {782, 0.3}, {800, 0.3}, {908, 0.3}, {926, 0.3}, {944, 0.3},
    {622, 1.0}, {640, 1.0}, {658, 1.0}, {766, 1.0}, {784, 1.0}, {802, 1.0}, {910, 1.0}, {928, 1.0}, {946, 1.0},
    // splitter volume densities
    {690, 995.586}, {834, 995.586}, {978, 995.586},
    // pressure starts: split.res1.port_b.p, split_a.res1.port_b.p, split.port_1.p
    {706, 300000.0}, {850, 300000.0}, {1108, 300000.0},
    // pipe: viscosity, length, transition Reynolds number, roughness, loss
    // factor, density and viscosity, pipe defaults and nominal velocity
    {1057, 0.001}, {1065, 10.0}, {1066, 4000.0}, {1068, 2.5e-05}, {1069, 2.0}, {1072, 995.586}, {1073, 0.001},
    {1149, 995.586}, {1150, 0.001}, {1151, 0.15}};

// Time-varying block compositions.
const ValueRow kTvMiddle[] = {
    {300000, {12, 14, 102, 105, 125, 142, 157}},
    {83680, {13, 15, 103, 123, 139, 155, 170}},
    {293.15, {17, 18, 173, 174, 176, 177}},
    {300, {22, 25, 32, 35, 42, 45, 52, 55, 61, 64, 115, 116, 132, 133, 148, 149, 163, 164, 179, 180}},
    {1e-60, {108, 109, 113, 114}},
    {288.15, {185}},
};
const ValueRow kTvFirst[] = {
    {300000, {12, 14, 102, 105, 125, 141, 159}},
    {83680, {13, 15, 103, 123, 143, 157, 172}},
    {293.15, {17, 18, 175, 176, 178, 179}},
    {300, {22, 25, 32, 35, 42, 45, 52, 55, 61, 64, 115, 116, 132, 133, 148, 149, 165, 166, 181, 182}},
    {1e-60, {108, 109, 113, 114}},
    {288.15, {187}},
};
const ValueRow kTvLast[] = {
    {300000, {12, 14, 102, 105, 125, 142}},
    {83680, {13, 15, 103, 123, 139, 168}},
    {293.15, {17, 18, 171, 172, 174, 175}},
    {300, {22, 25, 32, 35, 42, 45, 52, 55, 61, 64, 115, 116, 132, 133, 148, 149, 159, 160, 177, 178}},
    {1e-60, {108, 109, 113, 114}},
    {288.15, {183}},
};
const ValueRow kTvSingle[] = {
    {300000, {12, 14, 102, 105, 125, 141}},
    {83680, {13, 15, 103, 123, 143, 170}},
    {293.15, {17, 18, 173, 174, 176, 177}},
    {300, {22, 25, 32, 35, 42, 45, 52, 55, 61, 64, 115, 116, 132, 133, 148, 149, 161, 162, 179, 180}},
    {1e-60, {108, 109, 113, 114}},
    {288.15, {185}},
};
constexpr int kTvRows = 6;
constexpr int kTvMiddleDroppedOffset = 160;  // ten floors, circuit N-1
constexpr int kTvLastInsertedZero = 139;     // ten floors, circuit N

void writeCircuitTv(TableWriter& t, int k) {
  const Layout& L = t.L;
  const CircuitTvKind kind = L.circuitTvKind(k);
  Block b(kind == CircuitTvKind::First ? 188 : kind == CircuitTvKind::Last ? 184 : 186);
  switch (kind) {
    case CircuitTvKind::Single: b.setRows(kTvSingle, kTvRows); break;
    case CircuitTvKind::First: b.setRows(kTvFirst, kTvRows); break;
    case CircuitTvKind::Middle: b.setRows(kTvMiddle, kTvRows); break;
    case CircuitTvKind::Last: b.setRows(kTvLast, kTvRows); break;
  }
  if (L.shiftedTopCircuits()) {
    if (kind == CircuitTvKind::Middle && k == L.N - 1) b.dropOffset(kTvMiddleDroppedOffset);
    if (kind == CircuitTvKind::Last) b.insertZero(kTvLastInsertedZero);
  }
  t.auxBlock(L.circuitTvW(k), b);
}

// ---- plant and weather ----------------------------------------------------------

// Plant states: boiler dry mass, boiler controller (integrator, derivative),
// expansion vessel (mass, enthalpy), pipe outflow enthalpies, pump volume,
// pump speed filter.
constexpr double kPlantStart[9] = {300, 0, 0, 0, 0, 83680, 83680, 0, 0};
constexpr double kPlantNominal[9] = {300, 0, 0, 0, 0, 83680, 83680, 100000, 0};

// Plant and weather parameters, offsets 0 .. 102.
constexpr double kPlantDp[103] = {
    1500,   20,     363.15, 300000, 293.15, 1,      300000, 293.15, 300000, 293.15, 42600000, 845,  3.136,
    0.9,    353.15, 1,      300,    0,      1,      0,      1,      0,      0.9,    10,       0,    0,
    1,      1,      1,      0,      0,      300000, 293.15, 1,      1,      300000, 293.15,   1,    1,
    0.1,    0.01,   0.01,   1000,   3,      300000, 293.15, 300000, 293.15, 300000, 293.15,   2.5e-05,
    300000, 293.15, 1,      1,      0.1,    0.01,   0.01,   1000,   3,      300000, 293.15,   300000,
    293.15, 300000, 293.15, 2.5e-05, 300000, 293.15, 1,     0,      0.7,    0,      0.7,      0,    0.7,
    0,      0,      1,      0.7,    1,      1,      1,      1,      1,      30,     0,        293.15,
    0.7,    0.2,    10,     0.4,    2,      0.01,   100000, 0,      31536000, 1,    1,        1,    1,
    0,      31536000};

// Value counts of the plant's constant range (837 entries) besides the
// pinned entries whose values occur nowhere else in it.
constexpr ValueCount kPlantConstCounts[] = {
    {0.0, 486},  {1.0, 154},  {995.586, 30}, {293.15, 23}, {300000.0, 23},    {2.0, 25},
    {0.001, 7},  {4184.0, 4}, {0.018015268, 4},            {100.0, 2},        {-1.0, 1},
    {3.0, 14},   {4.0, 11},   {10.0, 10},    {0.7, 9}};

constexpr double kSecondToHour = 0.0002777777777777778;

// Fixed entries of the plant's constant range (offsets from its first
// entry): start copies of the boiler, the pipes and the pump, the model data
// of the boiler, the pipes and the pump curves, the table settings and the
// telling entries.  The N-dependent entries are added in writePlant.
constexpr Pin kPlantConstPins[] = {
    // boiler: start copies, flow resistance, density, selector, coefficients
    {20, 300000.0}, {21, 293.15}, {22, 1.0}, {37, 300000.0}, {38, 293.15}, {45, 300000.0}, {46, 293.15},
    {47, 1.0}, {90, 0.1}, {92, 1.0}, {94, 995.586}, {95, 300000.0}, {96, 293.15}, {111, 1.0},
    {112, 0.0}, {113, 0.0}, {114, 0.0}, {115, 0.0}, {116, 0.0}, {117, 0.0},
    {166, 300000.0}, {167, 293.15},
    // pipe_a
    {201, 0.001}, {209, 10.0}, {210, 4000.0}, {212, 2.5e-05}, {213, 2.0}, {216, 995.586}, {217, 0.001},
    {222, 300000.0}, {223, 293.15}, {224, 1.0}, {239, 300000.0}, {240, 293.15}, {252, 300000.0},
    {253, 293.15}, {254, 1.0}, {293, 995.586}, {294, 0.001}, {295, 0.15},
    // pipe_b
    {329, 0.001}, {337, 10.0}, {338, 4000.0}, {340, 2.5e-05}, {341, 2.0}, {344, 995.586}, {345, 0.001},
    {350, 300000.0}, {351, 293.15}, {352, 1.0}, {367, 300000.0}, {368, 293.15}, {380, 300000.0},
    {381, 293.15}, {382, 1.0}, {421, 995.586}, {422, 0.001}, {423, 0.15},
    // pump data, medium and volume
    {432, 0.0}, {433, 0.0}, {434, 0.0}, {435, 0.0}, {436, 0.0}, {437, 0.0}, {438, 1.0}, {440, 1.0},
    {467, 0.0}, {488, 2.0}, {491, 995.586}, {492, 300000.0}, {493, 293.15}, {499, 300000.0}, {500, 293.15},
    {501, 1.0}, {515, 995.586}, {516, 300000.0}, {517, 293.15}, {526, 300000.0}, {527, 293.15}, {528, 1.0},
    {587, 0.0}, {590, 0.0}, {593, 1.0}, {594, 1.0}, {663, 0.05}, {665, 1.0},
    // pump curves 1 (2 points), 2 (3 points), 3 (4 points)
    {666, 2.0}, {667, 0.0}, {671, 3.0}, {672, 0.0}, {673, 0.0}, {674, 0.0}, {675, 0.0}, {676, 0.0},
    {677, 0.0}, {678, 4.0}, {679, 0.0}, {680, 0.0}, {681, 0.0}, {682, 0.0}, {683, 0.0}, {684, 0.0},
    {685, 0.0}, {686, 0.0},
    // copies of the tables' column lists
    {778, 1.0}, {779, 2.0}, {780, 3.0}, {781, 5.0}, {782, 6.0}, {783, 3.0}, {784, 8.0}, {785, 9.0},
    {786, 4.0}, {787, 7.0},
    // time conversion and site table
    {795, kSecondToHour}, {796, 1800.0}, {799, 1800.0}, {800, 3.0}, {801, 1.0}, {802, 1.0}, {803, 2.0},
    {804, 3.0}, {805, 2.0}, {806, 2.0},
    // weather table and its time conversion
    {811, 7.0}, {812, 1.0}, {813, 5.0}, {814, 6.0}, {815, 3.0}, {816, 8.0}, {817, 9.0}, {818, 4.0},
    {819, 7.0}, {820, 2.0}, {821, 2.0}, {826, kSecondToHour}, {827, 1800.0}, {828, 1800.0},
    {829, 1800.0}, {832, 1800.0}, {836, 288.0}};

template <class T, int K>
constexpr int countOf(const T (&)[K]) {
  return K;
}

// Offsets of the N-dependent entries of the plant's constant range.
constexpr int kPumpQuarterRise[2] = {1, 768};
constexpr int kPumpHalfRise[2] = {589, 669};
constexpr int kPumpRise = 772;
constexpr int kPlantSurfaceCount = 774;

// Time-varying plant entries with a start value other than 0.
constexpr Pin kPlantTvPins[] = {
    {0, 300000.0},  {35, 300000.0}, {36, 300000.0},                                  // pressures
    {4, 293.15},    {5, 293.15},    {38, 293.15},   {39, 293.15},   {41, 293.15},
    {42, 293.15},   {55, 293.15},   {56, 293.15},   {59, 293.15},   {60, 293.15},
    {74, 293.15},                                                                    // port temperatures
    {8, 300.0},     {44, 300.0},    {45, 300.0},    {62, 300.0},    {63, 300.0},
    {79, 300.0},                                                                     // volume temperatures
    {21, 288.15},   {52, 288.15},   {70, 288.15},                                    // temperature sums
    {57, 83680.0},                                                                   // pipe_b.res.port_b.h_outflow
    {95, 0.833}};                                                                    // pump motor load

}  // namespace

void writeCircuits(TableWriter& t) {
  const Layout& L = t.L;
  for (int k = 1; k <= L.nCircuits(); ++k) t.dp(L.circuitHeatOutputDp(k), kCircuitHeatOutput);
  for (int k = 1; k <= L.nCircuits(); ++k) {
    t.dpValues(L.circuitDp(k), kCircuitDp, L.circuitDpCount());
    const int x = L.circuitX(k);
    t.state(x, 0, 0);
    t.state(x + 1, 0, 0);
    for (int s = 2; s < L.circuitStateCount(k); ++s) t.state(x + s, 0, 100000);
  }

  t.aux(L.circuitCountW(), L.nCircuits());
  for (int k = 1; k <= L.nCircuits(); ++k) t.aux(L.circuitDtNominalW(k), 288.15);
  for (int k = 1; k <= L.nCircuits(); ++k) t.aux(L.circuitSupplyW(k), 288.15);
  for (int k = 1; k <= L.nCircuits(); ++k) t.aux(L.circuitReturnW(k), 288.15);
  t.aux(L.systemMassFlowW(), 0);
  for (int k = 1; k <= L.nCircuits(); ++k) {
    Block b(L.circuitConstCount());
    b.setCounted(kCircuitConstPins, countOf(kCircuitConstPins), kCircuitConstCounts, countOf(kCircuitConstCounts));
    t.auxBlock(L.circuitConstW(k), b);
  }
  for (int k = 1; k <= L.nCircuits(); ++k) writeCircuitTv(t, k);
}

void writePlant(TableWriter& t) {
  const Layout& L = t.L;
  for (int s = 0; s < L.plantStateCount(); ++s) t.state(L.plantX() + s, kPlantStart[s], kPlantNominal[s]);
  t.dpValues(L.plantDp(), kPlantDp, L.plantDpCount());
  t.text(L.attributionText(), kWeatherAttribution);

  constexpr int kFixed = countOf(kPlantConstPins);
  Pin pins[kFixed + 6];
  for (int i = 0; i < kFixed; ++i) pins[i] = kPlantConstPins[i];
  const double rise = L.pumpNominalPressureRise();
  pins[kFixed] = {kPumpQuarterRise[0], rise / 4};
  pins[kFixed + 1] = {kPumpQuarterRise[1], rise / 4};
  pins[kFixed + 2] = {kPumpHalfRise[0], rise / 2};
  pins[kFixed + 3] = {kPumpHalfRise[1], rise / 2};
  pins[kFixed + 4] = {kPumpRise, rise};
  pins[kFixed + 5] = {kPlantSurfaceCount, double(L.nExteriorSurfaces())};
  Block b(L.plantConstCount());
  b.setCounted(pins, kFixed + 6, kPlantConstCounts, countOf(kPlantConstCounts));
  t.auxBlock(L.plantConstW(), b);

  t.aux(L.weatherEventTimeW(0), 0);
  t.aux(L.weatherEventTimeW(1), 0);

  Block tv(L.plantTvCount());
  tv.setPins(kPlantTvPins, countOf(kPlantTvPins));
  t.auxBlock(L.plantTvW(), tv);
}

}  // namespace start
}  // namespace korvel
