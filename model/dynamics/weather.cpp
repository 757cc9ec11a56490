// Weather terms of the derivative level: the site table's time conversion
// with its when-clause, the site and weather reads with their smoothing,
// the outdoor air temperature, the ground pressure and the sky temperature.
#include <math.h>
#include <stdio.h>

#include "ModelicaStandardTables.h"
#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "functions/library_functions.h"
#include "initialization/zone_startup.h"
#include "qin_records.h"
#include "sequence/fields.h"

namespace korvel {

// Turns simulation time into the outdoor conditions the building sees. Two converters map time
// onto the periodic range of the weather tables, number 0 for the data table and number 1 for the
// site table; the table reads then use the converted times, and their raw columns are smoothed or
// combined into W. weatherSiteTime must precede weatherSiteReads, and weatherDataTerms the
// functions that read data columns. Within weatherAirTerms the sky temperature comes after the
// cloud cover and ground pressure it depends on.
WeatherTermsUnit weatherTermsUnit(const Layout& L) {
  WeatherTermsUnit u{};
  u.modTimAux = L.plantTvEntryW(108);
  u.tNext = L.weatherEventTimeW(1);
  u.infoU = L.plantTvEntryW(100);
  u.dataU = L.plantTvEntryW(101);
  u.column = L.plantTvEntryW(102);
  u.pGround = L.plantTvEntryW(109);
  u.tAirRef = L.plantTvEntryW(96);
  u.site = L.siteLatitudeW();
  u.TAirRef = L.outdoorTemperatureW();
  u.directHorizontal = L.directHorizontalW();
  u.diffuseHorizontal = L.diffuseHorizontalW();
  u.vWindRef = L.referenceWindW();
  u.cloudCover = L.cloudCoverW();
  u.TSky = L.skyTemperatureW();
  u.xAir = L.outdoorHumidityW();
  u.lenWea = L.plantW(29652);
  u.siteTable = L.plantW(29632);
  u.dataTable = L.plantW(29647);
  u.pAirRef = L.plantW(29655);
  u.roundingRelation = L.relationWeatherRounding(1);
  u.eventRelation = L.relationWeatherEvent(1);
  u.preTNext = L.nExteriorSurfaces() + 1;
  return u;
}

// Clips negative values to 0 with a smooth transition over -0.02 to 0.02. The polynomial meets
// both branches in value and slope: 0.02 gives 0.01 + 0.01 = 0.02 and -0.02 gives 0. Inside the
// band the result can dip just below zero, as -0.01 gives -0.0015625, so callers cannot count on a
// non-negative value.
double weatherSmooth(double w) {
  if (w > 0.02) return w;
  if (w < -0.02) return 0.0;
  return 0.5 * w - ((50 * w) * (50 * w) - 3) * (12.5 * w) * w;
}

namespace {

const char* const kSiteText[3] = {
    "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.infoRead.tableID, "
    "\n1, \nambience.weatherDataReader.weatherData.infoRead.u)",
    "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.infoRead.tableID, "
    "\n2, \nambience.weatherDataReader.weatherData.infoRead.u)",
    "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.infoRead.tableID, "
    "\n3, \nambience.weatherDataReader.weatherData.infoRead.u)"};

// Texts exist for columns 1, 2, 4 and 7, the ones read here; reading another column needs its text
// added first.
const char* dataText(int column) {
  static const char* const text[7] = {
      "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.dataRead.tableID, "
      "\n1, \nambience.weatherDataReader.weatherData.dataRead.u)",
      "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.dataRead.tableID, "
      "\n2, \nambience.weatherDataReader.weatherData.dataRead.u)",
      nullptr,
      "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.dataRead.tableID, "
      "\n4, \nambience.weatherDataReader.weatherData.dataRead.u)",
      nullptr,
      nullptr,
      "Modelica.Blocks.Tables.Internal.getTable1DValue(\nambience.weatherDataReader.weatherData.dataRead.tableID, "
      "\n7, \nambience.weatherDataReader.weatherData.dataRead.u)"};
  return text[column - 1];
}

double readTable(StackData* sd, const char* text, double id, int column, double u) {
  // The table handle is kept as a double in W and must be turned back into an integer before the
  // object is rebuilt from it.
  const int object = QilStruc7_construct((int)id);
  enterLibraryCall(sd, text);
  const double v = Modelica_Blocks_Tables_Internal_getTable1DValue_M(object, column, sd, u);
  leaveLibraryCall(sd);
  return v;
}

double dataColumn(Block& b, const WeatherTermsUnit& u, int column) {
  return readTable(b.sd, dataText(column), b.W[u.dataTable], column, b.W[u.dataU]);
}

}  // namespace

WeatherConverterUnit weatherConverterUnit(const Layout& L, int c) {
  WeatherConverterUnit u{};
  u.modTimAux = L.plantTvEntryW(c == 0 ? 98 : 108);
  u.tNext = L.weatherEventTimeW(c);
  u.calTim = L.plantTvEntryW(c == 0 ? 99 : 100);
  u.lenWea = L.plantConstEntryW(c == 0 ? 797 : 830);
  u.roundingRelation = L.relationWeatherRounding(c);
  u.eventRelation = L.relationWeatherEvent(c);
  u.preTNext = L.nExteriorSurfaces() + c;
  u.pair = c;
  return u;
}

// Emulates a when-clause that moves tNext to the end of the current period each time it is passed.
// The pair of integers records the edge: 1 means the condition was false and the clause may fire,
// 0 that it has fired or was already true. armedPre is the state before this evaluation, armed the
// one being written.
void weatherTimeConversion(Block& b, const WeatherConverterUnit& u) {
  double* W = b.W;
  InstanceData* did = b.did;
  // Must be stored before the relation is evaluated, as passed() reads it from W.
  W[u.modTimAux] = *b.time;
  const bool repeat = W[u.lenWea + 1] != 0.0;
  int* pairs = qinIntArea(did, QIN_AREA_DISCRETE);
  int& armedPre = pairs[2 * u.pair];
  int& armed = pairs[2 * u.pair + 1];
  const RelationTexts t = relationTexts(b.L(), u.eventRelation);
  const double* monitored = qinRealArea(did, QIN_AREA_MONITORED);
  auto passed = [&] {
    // Compares with the monitored earlier value of tNext, not the one in W, so assigning tNext
    // below does not disturb the condition within the same evaluation.
    return minorRelation(b, u.eventRelation, W[u.modTimAux], monitored[u.preTNext], Compare::Greater, t.relation,
                         t.crossing);
  };
  if (did->initialFlag) {
    // The flag is 2 just while the relation is evaluated for the initial edge state and returns to
    // 1 before the clause itself runs.
    did->initialFlag = 2;
    if (repeat) {
      // A condition that is already true at the start leaves the clause disarmed, so it does not
      // count as a fresh edge.
      const int c = passed() ? 0 : 1;
      armedPre = c;
      armed = c;
    } else {
      armedPre = 1;
      armed = 1;
    }
    did->initialFlag = 1;
  }
  const bool c = repeat && passed();
  bool fire;
  if (c) {
    // Firing needs the edge and an event together, unless EnforceWhen overrides both; between
    // events a true condition changes nothing.
    fire = (armedPre == 1 && did->eventFlag) || did->EnforceWhen;
  } else {
    fire = did->EnforceWhen != 0;
    // Once the condition is false again the clause is armed for the next period.
    if (!fire && armedPre == 0) armed = 1;
  }
  const double len = W[u.lenWea];
  if (fire) {
    // tNext changes here, so another event iteration is requested to let dependent values settle.
    did->needIterationFlag = 1;
    armed = 0;
    if (!repeat) {
      W[u.tNext] = *b.time;
    } else {
      const int r = u.pair == 0 ? 0 : 1;
      static const char* const kModTimAux[2] = {"ambience.weatherDataReader.weatherData.convertTime.modTimAux",
                                                "ambience.weatherDataReader.weatherData.convertTimeInfo.modTimAux"};
      static const char* const kLenWea[2] = {"ambience.weatherDataReader.weatherData.convertTime.lenWea",
                                             "ambience.weatherDataReader.weatherData.convertTimeInfo.lenWea"};
      const double x = guardedDiv(W[u.modTimAux], len, kModTimAux[r], kLenWea[r]);
      const int n = (int)roundingRelation(b, u.roundingRelation, x, relationTexts(b.L(), u.roundingRelation).relation);
      // With len = 31536000, time = 40000000 and n = 1 the next boundary is 63072000, and the
      // table time below becomes 40000000 - 63072000 + 31536000 = 8464000.
      W[u.tNext] = n * len + len;
    }
  }
  // Uses tNext after the clause has run, so a period change takes effect in the same evaluation.
  // Without repetition the time passes through unchanged.
  W[u.calTim] = repeat ? W[u.modTimAux] - W[u.tNext] + len : W[u.modTimAux];
}

// Runs the shared conversion with the site table's indices; the result lands in infoU, where
// weatherSiteReads takes its abscissa. Pair 1 keeps its edge state apart from the data table's.
void weatherSiteTime(Block& b, const WeatherTermsUnit& u) {
  WeatherConverterUnit c{};
  c.modTimAux = u.modTimAux;
  c.tNext = u.tNext;
  c.calTim = u.infoU;
  c.lenWea = u.lenWea;
  c.roundingRelation = u.roundingRelation;
  c.eventRelation = u.eventRelation;
  c.preTNext = u.preTNext;
  c.pair = 1;
  weatherTimeConversion(b, c);
}

void weatherDataTerms(Block& b) {
  weatherTimeConversion(b, weatherConverterUnit(b.L(), 0));
  weatherDataAbscissa(b);
  weatherCoverageOfRead(b, 0, b.W[b.L().plantTvEntryW(101)]);
  startOutdoorHumidity(b);
}

void weatherSiteCheck(Block& b, int site) {
  static const struct {
    const char* name;
    double limit;
  } kRange[3] = {{"latitude", 90.0}, {"longitude", 180.0}, {"longitude of the time-zone meridian", 180.0}};
  for (int i = 0; i < 3; ++i) {
    const double v = b.W[site + i];
    // The limits themselves are allowed. A NaN fails both comparisons and is therefore reported
    // too.
    if (v >= -kRange[i].limit && v <= kRange[i].limit) continue;
    char text[1600];
    snprintf(text, sizeof text,
             "%sambience.weatherDataReader.weatherData.infoRead: table \"tabInfo\" of file \"%.1024sgeolocation.txt\" "
             "gives the %s %g degrees at time %g s, outside [%g, %g].",
             componentPrefix(b.L()), quillrunResources2(b.did), kRange[i].name, v, *b.time, -kRange[i].limit,
             kRange[i].limit);
    QuillrunError(text);
  }
}

void weatherSiteReads(Block& b, const WeatherTermsUnit& u) {
  double* W = b.W;
  // The coverage check comes before the reads, so a time outside the table is dealt with before
  // any value is taken from it.
  weatherCoverageOfRead(b, 1, W[u.infoU]);
  const double id = W[u.siteTable];
  W[u.site] = readTable(b.sd, kSiteText[0], id, 1, W[u.infoU]);
  W[u.site + 2] = readTable(b.sd, kSiteText[2], id, 3, W[u.infoU]);
  W[u.site + 1] = readTable(b.sd, kSiteText[1], id, 2, W[u.infoU]);
  weatherSiteCheck(b, u.site);
}

void weatherIrradiance(Block& b, const WeatherTermsUnit& u) {
  double* W = b.W;
  W[u.column] = dataColumn(b, u, 1);
  W[u.column + 1] = dataColumn(b, u, 2);
  // Column 1 holds the global and column 2 the diffuse irradiance, so 500 and 120 leave 380 as the
  // direct part. Smoothing the difference keeps a slightly larger diffuse reading from producing a
  // clearly negative direct irradiance.
  W[u.directHorizontal] = weatherSmooth(W[u.column] - W[u.column + 1]);
  W[u.diffuseHorizontal] = weatherSmooth(W[u.column + 1]);
}

void weatherAirTerms(Block& b, const WeatherTermsUnit& u) {
  double* W = b.W;
  W[u.TAirRef] = W[u.tAirRef] + 273.15;
  W[u.column + 4] = dataColumn(b, u, 7);
  W[u.cloudCover] = weatherSmooth(W[u.column + 4]);
  const double gamma = W[u.pAirRef + 1];
  const double zRef = W[u.pAirRef + 2];
  const double TAir = W[u.TAirRef];
  // Exponent of the barometric formula for a linear temperature profile with lapse rate gamma; a
  // zero gamma makes the divisor zero, hence the guarded division.
  const double g = guardedDiv(9.80665, 288.0 * gamma, "9.80665", "288.0*ambience.weatherDataReader.gamma");
  const double r = guardedDiv(TAir - gamma * (0.0 - zRef), TAir,
                              "ambience.weatherDataReader.TAirRef-ambience.weatherDataReader.gamma*(0.0-"
                              "ambience.weatherDataReader.zRefTAir)",
                              "ambience.weatherDataReader.TAirRef");
  // Moves the pressure from the reference height down to height 0. For 288 K, gamma 0.0065 and a
  // height of 100 the ratio is about 1.00226 and the exponent 5.239, so 100000 becomes roughly
  // 101188.
  W[u.pGround] = W[u.pAirRef] * guardedPow(r, g,
                                           "(ambience.weatherDataReader.TAirRef-ambience.weatherDataReader.gamma*(0.0-"
                                           "ambience.weatherDataReader.zRefTAir))/ambience.weatherDataReader.TAirRef",
                                           "9.80665/(288.0*ambience.weatherDataReader.gamma)");
  enterLibraryCall(b.sd,
                   "BuildingSystems.Buildings.Functions.TSky(ambience.weatherDataReader.TAirRef, time, "
                   "0.125*ambience.weatherDataReader.cloudCover, ambience.weatherDataReader.xAir, "
                   "ambience.weatherDataReader.pAirRef, ambience.weatherDataReader.pGround)");
  // The factor 0.125 turns cloud cover in eighths into a fraction, so 8 becomes 1.
  W[u.TSky] = BuildingSystems_Buildings_Functions_TSky(b.sd, TAir, *b.time, 0.125 * W[u.cloudCover], W[u.xAir],
                                                       W[u.pAirRef], W[u.pGround]);
  leaveLibraryCall(b.sd);
  W[u.column + 2] = dataColumn(b, u, 4);
  W[u.vWindRef] = weatherSmooth(W[u.column + 2]);
}

}  // namespace korvel
