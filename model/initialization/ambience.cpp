// The ambience quantities shared by the exterior surfaces at the start
// point: air temperature, cloud cover, ground pressure, sky temperature and
// wind speed at their reference heights.
#include <math.h>

#include "ModelicaStandardTables.h"
#include "conventions/conventions.h"
#include "functions/library_functions.h"
#include "initialization/start_point.h"
#include "qin_runtime.h"

namespace korvel {

namespace {

// The weather reader's entries of the plant's time-varying block, by their
// ten-floor index.
int readerW(const Layout& L, int w10) { return L.plantTvAt(w10); }

// The table handle is kept as a real in W and converted back to an integer. Cloud cover and wind
// are read from different columns at the same abscissa u, which must be set before.
double weatherColumn(Block& b, int column, const char* text) {
  const Layout& L = b.L();
  const int table = QinTableIndexFromReal(b.W[L.plantW(29647)]);
  const double u = b.W[readerW(L, 35417)];
  StackData* sd = b.sd;
  return libraryCall(sd, text, [&] { return Modelica_Blocks_Tables_Internal_getTable1DValue_M(table, column, sd, u); });
}

}  // namespace

// Between -0.02 and 0.02 a polynomial joins zero to the identity with matching value and slope, so
// solvers see no kink. At 0.02 it gives 0.01 + 0.01 = 0.02 with slope 1, at -0.02 it gives 0 with
// slope 0, and at 0.01 it gives 0.0084375.
double weatherCutAtZero(double y) {
  if (y > 0.02) return y;
  if (y < -0.02) return 0.0;
  return y / 2 - 12.5 * (y * y) * (2500 * (y * y) - 3);
}

void startAmbience(Block& b) {
  const Layout& L = b.L();
  double* W = b.W;
  const double gamma = W[L.plantW(29656)];
  const double zRef = W[L.plantW(29657)];
  const double pAirRef = W[L.plantW(29655)];
  double& TAirRef = W[L.outdoorTemperatureW()];
  // Converts degC to K. This comes first because the ground pressure and the sky temperature both
  // use it.
  TAirRef = 273.15 + W[readerW(L, 35412)];
  double& cloudRead = W[readerW(L, 35422)];
  cloudRead = weatherColumn(b, 7,
                            "Modelica.Blocks.Tables.Internal.getTable1DValue(\n"
                            "ambience.weatherDataReader.weatherData.dataRead.tableID, \n7, \n"
                            "ambience.weatherDataReader.weatherData.dataRead.u)");
  double& cloudCover = W[L.cloudCoverW()];
  cloudCover = weatherCutAtZero(cloudRead);
  // Barometric formula for a linear temperature profile. With gamma = 0.0065 the exponent is about
  // 5.239; zRef = 2 and TAirRef = 283.15 give a base of about 1.0000459, so 100000 Pa at the
  // reference height becomes about 100024 Pa at the ground.
  const double exponent = guardedDiv(9.80665, 288.0 * gamma, "9.80665", "288.0*ambience.weatherDataReader.gamma");
  const double base = guardedDiv(TAirRef - gamma * (0.0 - zRef), TAirRef,
                                 "ambience.weatherDataReader.TAirRef-ambience.weatherDataReader.gamma*(0.0-"
                                 "ambience.weatherDataReader.zRefTAir)",
                                 "ambience.weatherDataReader.TAirRef");
  double& pGround = W[readerW(L, 35425)];
  pGround = pAirRef * guardedPow(base, exponent,
                                 "(ambience.weatherDataReader.TAirRef-ambience.weatherDataReader.gamma*(0.0-"
                                 "ambience.weatherDataReader.zRefTAir))/ambience.weatherDataReader.TAirRef",
                                 "9.80665/(288.0*ambience.weatherDataReader.gamma)");
  StackData* sd = b.sd;
  const double time = *b.time;
  const double xAir = W[L.outdoorHumidityW()];
  W[L.skyTemperatureW()] = libraryCall(
      sd,
      "BuildingSystems.Buildings.Functions.TSky(ambience.weatherDataReader.TAirRef, time, "
      "0.125*ambience.weatherDataReader.cloudCover, ambience.weatherDataReader.xAir, "
      "ambience.weatherDataReader.pAirRef, ambience.weatherDataReader.pGround)",
      [&] {
        // The factor 0.125 turns cloud cover in eighths into a fraction: 8 becomes 1.
        return BuildingSystems_Buildings_Functions_TSky(sd, TAirRef, time, 0.125 * cloudCover, xAir, pAirRef, pGround);
      });
  // The raw reading stays in the reader's entry; only the reference wind gets the cut value.
  double& windRead = W[readerW(L, 35420)];
  windRead = weatherColumn(b, 4,
                           "Modelica.Blocks.Tables.Internal.getTable1DValue(\n"
                           "ambience.weatherDataReader.weatherData.dataRead.tableID, \n4, \n"
                           "ambience.weatherDataReader.weatherData.dataRead.u)");
  W[L.referenceWindW()] = weatherCutAtZero(windRead);
}

}  // namespace korvel
