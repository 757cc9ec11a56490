// Parameter sections of the weather reader: the resource paths, the site
// table "tabInfo" and the weather table "tabData" with their abscissa
// ranges, the period checks of the data and the reader constants.
#include <math.h>
#include <string.h>

#include "conventions/conventions.h"
#include "matrixop.h"
#include "ModelicaStandardTables.h"
#include "parameters/envelope_units.h"
#include "qin_kernel.h"
#include "qin_runtime.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

constexpr const char* kSiteFile = "geolocation.txt";
constexpr const char* kDataFile = "weather.txt";

// A resource path into string variable i of the last eight.
void storePath(Block& b, const char* file, int i) {
  // The joined path is a temporary, so it is stored before the release that follows.
  QINSetAuxStringD(b.did, StringAdd(quillrunResources2(b.did), file), b.L().tableTextSlot(i), 0);
  releaseTemporaries(b);
}

// Whole years of data: the remainder of the span modulo 365 days.
double wholeYears(double span, double& remainder, double& magnitude) {
  // Using floor keeps the remainder from going negative even for a negative span. A span of 366
  // days leaves 86400 and gives 0.0; 730 days leave 0 and give 1.0, as does an empty span.
  remainder = span - 31536000.0 * floor(span / 31536000.0);
  magnitude = fabs(remainder);
  return magnitude < 0.01 ? 1.0 : 0.0;
}

// Returns a reference, so callers write straight into the scratch array. Slots 16 and 18 serve the
// first period check, 17 and 19 the second, and 20 and 21 the empty-path flags of the two tables;
// a new use needs a slot of its own.
double& extra(Block& b, int j) { return scratchReals(b.did)[b.L().plantExtraScratch() + j]; }

// One table of the reader: 0 the site ("tabInfo"), 1 the weather data.
struct Table {
  const char* file;
  const char* name;
  // The four texts are handed to libraryCall along with the matching call; they do not affect what
  // is computed.
  const char* emptyText;
  const char* constructorText;
  const char* uminText;
  const char* umaxText;
  // Positions in the ten-floor numbering, which plantW translates for the actual floor count
  // before use. The entry columns is the first of nColumns consecutive ones.
  int onFile, columns, nColumns, smoothness, extrapolation;  // ten-floor W
  int verbose;                                               // ten-floor DP
  // The upper limit has no field because it sits right after umin: 29630 and 29631 for the site
  // table.
  int id, umin;                                              // ten-floor W
};

// R must be a string literal, since it is joined to its neighbours at compile time. The two texts
// differ only in this record name.
#define QIN_TABLE_CTOR(R)                                                                                         \
  "Modelica.Blocks.Types.ExternalCombiTable1D((if ambience.weatherDataReader.weatherData." R                      \
  ".tableOnFile then ambience.weatherDataReader.weatherData." R ".tableName else \"NoName\"), (if "              \
  "ambience.weatherDataReader.weatherData." R ".tableOnFile and ambience.weatherDataReader.weatherData." R         \
  ".fileName <> \"NoName\" and  not Modelica.Utilities.Strings.isEmpty(ambience.weatherDataReader.weatherData." R \
  ".fileName) then ambience.weatherDataReader.weatherData." R ".fileName else \"NoName\"), "                     \
  "ambience.weatherDataReader.weatherData." R ".table, ambience.weatherDataReader.weatherData." R ".columns, "     \
  "ambience.weatherDataReader.weatherData." R ".smoothness, ambience.weatherDataReader.weatherData." R            \
  ".extrapolation, if ambience.weatherDataReader.weatherData." R                                                  \
  ".tableOnFile then ambience.weatherDataReader.weatherData." R ".verboseRead else false)"

// The position in this array is also the index t that selects the constructor text, the scratch
// slot and an argument of the table constructor, so the site must stay first.
const Table kTables[2] = {
    {kSiteFile, "tabInfo",
     "Modelica.Utilities.Strings.isEmpty(ambience.weatherDataReader.weatherData.infoRead.fileName)",
     QIN_TABLE_CTOR("infoRead"),
     "Modelica.Blocks.Tables.Internal.getTable1DAbscissaUmin(\nambience.weatherDataReader.weatherData.infoRead.tableID)",
     "Modelica.Blocks.Tables.Internal.getTable1DAbscissaUmax(\nambience.weatherDataReader.weatherData.infoRead.tableID)",
     29623, 29624, 3, 29627, 29628, 2937, 29632, 29630},
    {kDataFile, "tabData",
     "Modelica.Utilities.Strings.isEmpty(ambience.weatherDataReader.weatherData.dataRead.fileName)",
     QIN_TABLE_CTOR("dataRead"),
     "Modelica.Blocks.Tables.Internal.getTable1DAbscissaUmin(\nambience.weatherDataReader.weatherData.dataRead.tableID)",
     "Modelica.Blocks.Tables.Internal.getTable1DAbscissaUmax(\nambience.weatherDataReader.weatherData.dataRead.tableID)",
     29634, 29635, 7, 29642, 29643, 2938, 29647, 29645},
};
#undef QIN_TABLE_CTOR

TextOnce gConstructorText[2];

// Creates the table object and leaves its handle in W as a double, where tableRange picks it up.
// The weather data table follows the same path with t = 1.
void buildTable(Block& b, int t) {
  const Layout& L = b.L();
  const Table& T = kTables[t];
  double* W = b.W;
  StackData* sd = b.sd;
  *b.validLevel = 0;
  const char* path = StringAdd(quillrunResources2(b.did), T.file);
  double& empty = extra(b, 20 + t);
  // The flag is kept in scratch as 1.0 or 0.0 and decides the file name two statements further on.
  empty = libraryCall(sd, T.emptyText, [&] { return Modelica_Utilities_Strings_isEmpty(path, sd); }) ? 1.0 : 0.0;
  const bool onFile = W[L.plantW(T.onFile)] != 0.0;
  // The path is passed on only if the table is on file and the path is neither "NoName" nor empty.
  // In every other case the library gets "NoName", its marker for no file.
  const char* fileName = onFile && strcmp(path, "NoName") != 0 && empty == 0.0 ? path : "NoName";
  const char* tableName = onFile ? T.name : "NoName";
  // The verbose setting counts only for a table read from file; otherwise it is 0.
  const int verbose = onFile ? (int)b.DP[L.plantDpAt(T.verbose)] : 0;
  const int smoothness = (int)W[L.plantW(T.smoothness)];
  const int extrapolation = (int)W[L.plantW(T.extrapolation)];
  // The column numbers are stored as doubles in W and have to be turned into an integer array for
  // the call.
  IntegerArray columns = QINJIntegerTemporaryDense(W + L.plantW(T.columns), sd, 1, T.nColumns);
  // A matrix of no rows and two columns: no table values are passed in memory, so the contents
  // have to come from the file.
  RealArray table = QINJRealTemporaryMatrix(0, 2, sd);
  const char* text = textOnce(gConstructorText[t], "%s", T.constructorText);
  W[L.plantW(T.id)] = libraryCall(sd, text, [&] {
    return Modelica_Blocks_Types_ExternalCombiTable1D_M(tableName, fileName, smoothness, extrapolation, verbose, t,
                                                        table, columns, 1, sd);
  });
  // Only now, because the path and both arrays are arguments of the call above.
  releaseTemporaries(b);
}

// Needs the handle that buildTable stored for the same t, so the range section of a table must
// follow its table section.
void tableRange(Block& b, int t) {
  const Layout& L = b.L();
  const Table& T = kTables[t];
  double* W = b.W;
  StackData* sd = b.sd;
  // The handle went through W as a double and is converted back to an integer index before either
  // limit is asked for.
  const int id = QinTableIndexFromReal(W[L.plantW(T.id)]);
  W[L.plantW(T.umin)] =
      libraryCall(sd, T.uminText, [&] { return Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmin_M(id, sd); });
  W[L.plantW(T.umin) + 1] =
      libraryCall(sd, T.umaxText, [&] { return Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmax_M(id, sd); });
}

}  // namespace

void parametersWeatherNames(Block& b, const WeatherUnit&) { tableNames(b.L(), b.did); }

void parametersWeatherFiles(Block& b, const WeatherUnit&) {
  const Layout& L = b.L();
  storePath(b, kSiteFile, 0);
  storePath(b, kDataFile, 1);
  // Bound by reference so that the span is stored in W and then handed to wholeYears from the same
  // place.
  double& span = b.W[L.plantW(29619)];
  span = b.DP[L.plantDpAt(2936)] - b.DP[L.plantDpAt(2935)];
  // The flag goes to W, while the remainder and its magnitude go to scratch slots 16 and 18.
  b.W[L.plantW(29620)] = wholeYears(span, extra(b, 16), extra(b, 18));
  // The same site path as in slot 0, stored a second time in slot 5; the data path of slot 1 is
  // likewise repeated in slot 7 by the site range section.
  storePath(b, kSiteFile, 5);
}

void parametersWeatherSiteTable(Block& b, const WeatherUnit&) { buildTable(b, 0); }

void parametersWeatherSiteRange(Block& b, const WeatherUnit&) {
  tableRange(b, 0);
  storePath(b, kDataFile, 7);
}

void parametersWeatherDataTable(Block& b, const WeatherUnit&) { buildTable(b, 1); }

void parametersWeatherDataRange(Block& b, const WeatherUnit&) {
  const Layout& L = b.L();
  double* W = b.W;
  const double* DP = b.DP;
  // Relies on parametersWeatherDataTable having stored the handle of table 1.
  tableRange(b, 1);
  double& span = W[L.plantW(29652)];
  span = DP[L.plantDpAt(2942)] - DP[L.plantDpAt(2941)];
  // The same check as in parametersWeatherFiles on a second pair of times, with slots 17 and 19 so
  // that the first results are kept.
  W[L.plantW(29653)] = wholeYears(span, extra(b, 17), extra(b, 19));
  // The sources run downwards while the targets run upwards: 2934, 2933, 2932 into 29655, 29656,
  // 29657. A plain block copy would reverse them.
  W[L.plantW(29655)] = DP[L.plantDpAt(2934)];
  W[L.plantW(29656)] = DP[L.plantDpAt(2933)];
  W[L.plantW(29657)] = DP[L.plantDpAt(2932)];
}

}  // namespace korvel
