// Monitoring quantities of the plant: pipe and boiler temperatures and
// pressures, port temperatures by the main flow's direction, the pipe
// velocities, the boiler's fuel flows, the pump's heat dissipation and motor
// load, and the weather column of the monitoring.
#include "ModelicaStandardTables.h"
#include "accepted/accepted_units.h"
#include "conventions/conventions.h"
#include "qin_records.h"
#include "sequence/fields.h"

namespace korvel {

namespace {

// Derives the plant's monitoring values from the states, parameters and W entries already computed
// at this point. plantMonitorStep fills one block of W entries through the accessor T, choosing
// port enthalpies by the sign of the flow F and sending variable divisors through guarded helpers.
// Some entries build on others set a few lines earlier, so the assignment order matters.
// weatherMonitorStep is independent and reads one table column through a library call. The texts
// here describe the divisor and the call for error reports.
constexpr const char* kHeatDissipationDivisor =
    "smooth(1, smooth(1, (if noEvent(pump.heaDis.WHyd-1E-05 > 1E-06) then pump.heaDis.WHyd else (if "
    "noEvent(pump.heaDis.WHyd-1E-05 < -1E-06) then 1E-05 else "
    "5E-06+250000.0*((pump.heaDis.WHyd-1E-05)*((1000000.0*(pump.heaDis.WHyd-1E-05))^2-3)*(1E-05-pump.heaDis.WHyd))+"
    "0.5*pump.heaDis.WHyd))))";

constexpr const char* kWeatherCall =
    "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.dataRead.tableID, "
    "\n5, \nambience.weatherDataReader.weatherData.dataRead.u)";

}  // namespace

// The divisor of the pump's heat dissipation: WHyd, joined smoothly to
// 1e-5 below it.
double heatDissipationDivisor(double w) {
  if (w - 1E-05 > 1E-06) return w;
  if (w - 1E-05 < -1E-06) return 1E-05;
  // The cubic meets both outer branches: w = 9e-6 gives 1e-5 and w = 1.1e-5 gives 1.1e-5. The
  // result stays positive even for zero or negative w, so it can serve as a divisor.
  return 5E-06 + 250000.0 * ((w - 1E-05) * ((1000000.0 * (w - 1E-05)) * (1000000.0 * (w - 1E-05)) - 3) * (1E-05 - w)) +
         0.5 * w;
}

void plantMonitorStep(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  const double* X = b.X;
  double* scratch = scratchReals(b.did);
  // Returns a reference, so T(o) is both read and assigned below, while P only reads.
  auto T = [&](int o) -> double& { return W[L.plantTvEntryW(o)]; };
  auto P = [&](int w10) { return W[L.plantW(w10)]; };
  const double F = X[L.plantFlowX()];
  const double hA = X[L.pipeAEnthalpyX()];
  const double hB = X[L.pipeBEnthalpyX()];
  const double pFixed = b.DP[L.plantFixedPressureDp()];
  // The two inverses are kept in scratch and recomputed only when parameters change; the products
  // for T(18) and T(19) rely on them.
  if (parametersChangedFlag(b.did)) {
    scratch[L.fuelInverseScratch(0)] = guardedInverse(b.DP[L.plantDpAt(2850)], "boiler.fue.h");
    scratch[L.fuelInverseScratch(1)] = guardedInverse(b.DP[L.plantDpAt(2851)], "boiler.fue.d");
  }
  T(3) = T(0) - pFixed;
  // The port temperatures pick the enthalpy from the upstream side. Both comparisons are strict,
  // so at F = 0 each takes its second alternative.
  T(4) = portTemperature(F > 0.0 ? hB : T(1));
  T(5) = portTemperature(F < 0.0 ? T(34) : T(1));
  T(9) = T(8) - 273.15;
  T(18) = scratch[L.fuelInverseScratch(0)] * T(16);
  // Uses the T(18) set just above, so these two lines cannot be swapped.
  T(19) = scratch[L.fuelInverseScratch(1)] * T(18);
  T(21) = P(28929) + X[L.boilerMassX()];
  T(24) = P(28980) - X[L.boilerMassX()];
  T(37) = T(35) - T(36);
  T(38) = portTemperature(F > 0.0 ? T(72) : hA);
  T(39) = portTemperature(F < 0.0 ? W[L.supplyEndEnthalpyW()] : hA);
  T(41) = portTemperature(F > 0.0 ? T(72) : hA);
  T(42) = portTemperature(F < 0.0 ? hA : T(72));
  // Mass flow over density times area gives a velocity: F = 0.995586 with an area of 0.001 gives
  // 1.
  T(43) = guardedDiv(F, 995.586 * P(29037), "pipe_a.port_a.m_flow", "995.586*pipe_a.res.ARound");
  T(44) = portTemperature(hA);
  T(46) = T(45) - 273.15;
  T(47) = T(36) * 1e-5;
  T(52) = T(44) + P(29106);
  T(54) = T(53) - T(0);
  T(55) = portTemperature(F > 0.0 ? T(57) : hB);
  T(56) = portTemperature(F < 0.0 ? T(1) : hB);
  T(59) = portTemperature(F > 0.0 ? T(57) : hB);
  T(60) = portTemperature(F < 0.0 ? hB : T(57));
  T(61) = guardedDiv(F, 995.586 * P(29165), "boiler.port_a.m_flow", "995.586*pipe_b.res.ARound");
  T(62) = portTemperature(hB);
  T(64) = T(63) - 273.15;
  T(65) = T(0) * 1e-5;
  T(70) = T(62) + P(29234);
  T(74) = portTemperature(T(71));
  T(76) = T(35) - pFixed;
  T(80) = T(79) - 273.15;
  // The factor is the reciprocal of the density 995.586 used above, so this is a volume flow.
  T(86) = F * 0.0010044335697769957;
  T(89) = guardedDiv(T(92), heatDissipationDivisor(T(93)), "pump.heaDis.WFlo", kHeatDissipationDivisor);
  T(94) = T(75) * scratch[L.plantExtraScratch() + 13];
  // A zero P(29452) yields 1 without dividing; otherwise T(93) = 50 over P(29433) = 100 gives 0.5.
  T(95) = P(29452) == 0.0 ? 1.0 : guardedDiv(T(93), P(29433), "pump.eff.WHyd", "pump.eff.per.WMot_nominal");
}

void weatherMonitorStep(Block& b) {
  const Layout& L = b.L();
  StackData* sd = b.sd;
  // The call text is registered before the table access and removed by leaveLibraryCall, so the
  // two must stay paired.
  enterLibraryCall(sd, kWeatherCall);
  const int table = QilStruc7_construct(QinTableIndexFromReal(b.W[L.weatherTableIdW()]));
  b.W[L.weatherMonitorW()] = Modelica_Blocks_Tables_Internal_getTable1DValue_M(table, 5, sd, b.W[L.weatherAbscissaW()]);
  leaveLibraryCall(sd);
}

}  // namespace korvel
