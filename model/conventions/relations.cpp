// Relation patterns over the instance's relation tables, and the numbering
// and texts of the building's relations.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>

#include "conventions.h"
#include "conventions/once.h"
#include "qilevent.h"
#include "sequence/orders.h"

namespace korvel {

int relationFlagsWord(const Block& b) { return qinRelationLogFlags(b.did, b.iuser[QIN_I_FLAGS]); }

namespace {

// Records scale and difference, runs the event handling when the event flag is set, then writes
// the crossing functions. The answer is the Boolean held in results; lhs and rhs are never
// compared here, so with the event flag clear a relation keeps its stored result even if the
// difference has changed sign. values, scales and offsets are indexed by r - 1, evaluated and
// results by r.
bool plain(Block& b, int r, double lhs, double rhs, Compare op, const char* relationText, const char* crossingText,
           bool minor) {
  InstanceData* d = b.did;
  const RelationTables t = relationTables(d);
  const double magnitude = fabs(lhs);
  // The scale is |lhs| but at least 1: lhs = -250 gives 250, lhs = 0.3 gives 1, and NaN also gives
  // 1.
  t.scales[r - 1] = magnitude > 1.0 ? magnitude : 1.0;
  t.values[r - 1] = lhs - rhs;
  if (eventFlag(d)) {
    const int less = op == Compare::Less ? 1 : 0;
    // LessEqual is handed over as lhs > rhs with negate set, so less stays 0 for it.
    const int negate = op == Compare::LessEqual ? 1 : 0;
    if (minor)
      handleevent4funcMinor(d, relationText, crossingText, r, b.iuser[QIN_I_FLAGS], less, negate);
    else
      handleevent4func(d, relationText, crossingText, r, b.iuser[QIN_I_FLAGS], less, negate);
  }
  // A plain relation fills both of its QZ slots with the same value; r = 3 uses QZ[4] and QZ[5].
  // The offset is read after the event handling, so a change made there is included.
  b.QZ[2 * r - 2] = b.QZ[2 * r - 1] = t.values[r - 1] - t.offsets[r - 1];
  t.evaluated[r] = 1;
  return t.results[r] != 0;
}

}  // namespace

bool plainRelation(Block& b, int r, double lhs, double rhs, Compare op, const char* relationText,
                   const char* crossingText) {
  return plain(b, r, lhs, rhs, op, relationText, crossingText, false);
}

bool minorRelation(Block& b, int r, double lhs, double rhs, Compare op, const char* relationText,
                   const char* crossingText) {
  return plain(b, r, lhs, rhs, op, relationText, crossingText, true);
}

double roundingRelation(Block& b, int r, double e, const char* text) {
  InstanceData* d = b.did;
  const RelationTables t = relationTables(d);
  t.values[r - 1] = e;
  if (eventFlag(d))
    roundEvent4E(text, floor, &t.offsets[r - 1], &t.epsilons[r - 1], 0, 0, e, eventEpsilon(d), 0.0, 0,
                 initialFlag(d), relationFlagsWord(b), &needIterationFlag(d), &discreteChangedFlag(d),
                 t.evaluated[r], eventIterationCount(d) > 5 ? 1 : 0, r);
  // The offset slot of a rounding relation holds the rounded value itself, which the event call
  // above receives by address; reading it earlier would answer the value from before the event.
  const double s = t.offsets[r - 1];
  const double eps = t.epsilons[r - 1];
  // The two slots bracket the interval in which s stays valid, widened by eps on each side. With s
  // = 3, eps = 0.01 and e = 3.4 they are -0.41 and 0.61; the first changes sign when e drops below
  // 2.99, the second when e rises above 4.01.
  b.QZ[2 * r - 2] = -((e - s) + eps);
  b.QZ[2 * r - 1] = -((e - s) - eps - 1.0);
  t.evaluated[r] = 1;
  return s;
}

// ---- texts ---------------------------------------------------------------------------

namespace {

const char* const kTableName[2] = {"convertTime", "convertTimeInfo"};

// Answers a malloc'd text cut to kTextLimit characters, or null when formatting or allocation
// fails. The caller owns it; the text tables keep theirs for the life of the process.
char* format(const char* f, ...) __attribute__((format(printf, 1, 2)));
char* format(const char* f, ...) {
  va_list args;
  va_start(args, f);
  char* full = nullptr;
  const int n = vasprintf(&full, f, args);
  va_end(args);
  char* out = (char*)malloc(kTextLimit + 1);
  if (n < 0 || !full || !out) {
    free(full);
    free(out);
    return nullptr;
  }
  cutText(full, out);
  free(full);
  return out;
}

RelationTexts plainTexts(const char* lhs, const char* op, const char* rhs) {
  return {format("%s %s %s", lhs, op, rhs), format("(%s)-(%s)", lhs, rhs), false};
}

// The texts of one build; the latitude relations per surface.
struct TextTable {
  RelationTexts* relation;  // [r - 1]
  RelationTexts* latitude;  // [2 (i - 1) + above]
};

TextTable buildTexts(const Layout& L) {
  const int nrel = L.nrel();
  const int ns = L.nExteriorSurfaces();
  // Zeroed entries read as null texts with rounding false. If one allocation fails, the table is
  // kept as it is and the lookups test the pointer they need.
  TextTable t{(RelationTexts*)calloc(nrel, sizeof(RelationTexts)), (RelationTexts*)calloc(2 * ns, sizeof(RelationTexts))};
  if (!t.relation || !t.latitude) return t;
  auto at = [&](int r) -> RelationTexts& { return t.relation[r - 1]; };
  char lhs[256], rhs[256];
  for (int table = 0; table < 2; ++table) {
    const char* name = kTableName[table];
    at(L.relationWeatherRounding(table)) = {
        format("integer( ambience.weatherDataReader.weatherData.%s.modTimAux/"
               "ambience.weatherDataReader.weatherData.%s.lenWea)",
               name, name),
        nullptr, true};
    snprintf(lhs, sizeof lhs, "ambience.weatherDataReader.weatherData.%s.modTimAux", name);
    snprintf(rhs, sizeof rhs, "pre(ambience.weatherDataReader.weatherData.%s.tNext)", name);
    at(L.relationWeatherEvent(table)) = plainTexts(lhs, ">", rhs);
  }
  at(L.relationPumpFlow()) = plainTexts("pump.port_a.m_flow", ">", " -pump.vol.m_flow_small");
  at(L.relationPumpSourceFlow()) = plainTexts("pump.preSou.m_flow", ">", " -pump.preSou.m_flow_small");
  at(L.relationVesselMass()) = plainTexts("expansionVessel.m", ">", "1E-08");
  const SurfaceOrder& solar = orders(L).solarTime;
  for (int p = 1; p <= solar.n; ++p) {
    // The relation number follows the position p in the solar order, but the text names the
    // surface i found there.
    const int i = solar.surface[p - 1];
    at(L.relationSolarTime(p)) = {
        format("floor(time/3600.0+ambience.radiation[%d].Z/60.0+0.06666666666666667*(ambience.radiation[%d]."
               "longitudeDeg0-ambience.radiation[%d].longitudeDeg+ambience.radiation[%d].angleDegL)/24)",
               i, i, i, i),
        nullptr, true};
  }
  snprintf(rhs, sizeof rhs, "%.1f", L.pumpNominalPressureRise());
  at(L.relationPumpHead()) = plainTexts(" -pump.dp", "<=", rhs);
  for (int k = 1; k <= L.N; ++k) {
    snprintf(lhs, sizeof lhs, "building.zone_habitable_%d.thermalComfort.Icl", k);
    at(L.relationClothing(k)) = plainTexts(lhs, "<", "0.078");
    snprintf(lhs, sizeof lhs, "building.zone_habitable_%d.thermalComfort.hcf", k);
    snprintf(rhs, sizeof rhs, "building.zone_habitable_%d.thermalComfort.hcn", k);
    at(L.relationConvection(k)) = plainTexts(lhs, ">", rhs);
  }
  for (int i = 1; i <= ns; ++i) {
    snprintf(lhs, sizeof lhs, "0.017453292519943295*ambience.radiation[%d].latitudeDeg", i);
    t.latitude[2 * (i - 1)] = plainTexts(lhs, "<", "1.1617");
    t.latitude[2 * (i - 1) + 1] = plainTexts(lhs, ">", "-1.1617");
    snprintf(lhs, sizeof lhs, "ambience.radiation[%d].timeSun", i);
    at(L.relationSunMorning(i)) = plainTexts(lhs, "<", "12.0");
  }
  // The shared relations take the texts of surface 1; the strings are shared with the latitude
  // entries, not copied.
  at(L.relationLatitudeBelow()) = t.latitude[0];
  at(L.relationLatitudeAbove()) = t.latitude[1];
  return t;
}

const TextTable& texts(const Layout& L) {
  static TextTable table[kMaxFloors + 1];
  static Once once[kMaxFloors + 1];
  // The first Layout with a given N builds the table for every later one, so the texts may depend
  // on N alone.
  callOnce(once[L.N], [&] { table[L.N] = buildTexts(L); });
  return table[L.N];
}

}  // namespace

RelationTexts relationTexts(const Layout& L, int r) {
  const TextTable& t = texts(L);
  if (!t.relation || r < 1 || r > L.nrel()) return {nullptr, nullptr, false};
  return t.relation[r - 1];
}

RelationTexts latitudeRelationTexts(const Layout& L, int surface, bool above) {
  const TextTable& t = texts(L);
  if (!t.latitude || surface < 1 || surface > L.nExteriorSurfaces()) return {nullptr, nullptr, false};
  return t.latitude[2 * (surface - 1) + (above ? 1 : 0)];
}

}  // namespace korvel
