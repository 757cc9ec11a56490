// The variable table of the standalone kernel: declarations made while the
// model describes itself, the result description, the initial-value table,
// look-ups by name and number, value references and value access.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qin_runtime.h"
#include "quillrun.h"

namespace {

// Dereferenced without a test, so a simulator must be current before anything that calls this or
// T(). Functions that take a SimulatorState make it current with quillrunEnter first.
SimulatorState& current() { return *quillrunCurrentSimulator(); }
VariableTable& T() { return current().vt; }

const char kWrongCounters[] = "Error should never occur. Wrong counters.\ntyp = %d, ndim = %d, idim = %d, name = %s\n";
const char kWrongCountersArray[] =
    "Error should never occur. Wrong counters.\ntyp = %d, ndim = %d, idim = %d, nelem = %d, name = %s\n";
const char kTooMany[] = "Error should never occur, too many parameters.\n";
const char kTableFull[] = "Error should never occur, too many of something detected for parameters\n";
const char kWrongTyp[] = "Error should never occur, typ information of parameter is wrong.\n";

// Plain char arrays rather than const, because entry 0 stores them in char* fields. That entry
// keeps nameOwned at zero, so quillrunFreeVariableTable does not pass them to free.
char kTimeName[] = "Time";
char kTimeDescription[] = "Time in [s]";

bool isAlias(const VariableInfo& v) { return v.category == 7; }

// name "(i,j,...)" of element e, first subscript fastest; null when out of memory.
char* elementName(const char* base, int ndim, const int* dims, int e) {
  // With dims {2,3} and e = 3, the first pass gives 3 % 2 + 1 = 2 and leaves e = 1, the second
  // gives 1 % 3 + 1 = 2, so the suffix is "(2,2)".
  char subscripts[160];
  int used = 0;
  subscripts[used++] = '(';
  // Stopping at 140 keeps the buffer large enough: one more pass adds at most a comma and ten
  // digits, and the bracket and terminator still fit in 160. Dimensions beyond that point are left
  // out of the name.
  for (int d = 0; d < ndim && used < 140; ++d) {
    // An extent of zero or less counts as 1, which keeps the remainder and the division defined.
    const int extent = dims[d] > 0 ? dims[d] : 1;
    used += snprintf(subscripts + used, sizeof subscripts - used, d ? ",%d" : "%d", e % extent + 1);
    e /= extent;
  }
  subscripts[used++] = ')';
  subscripts[used] = '\0';
  const size_t n = strlen(base ? base : "");
  char* name = (char*)malloc(n + (size_t)used + 1);
  if (!name) return nullptr;
  memcpy(name, base ? base : "", n);
  memcpy(name + n, subscripts, (size_t)used + 1);
  return name;
}

// A scalar borrows the caller's string, while an array element gets its own allocation and sets
// nameOwned so that it is freed later. If that allocation fails, the element falls back to the
// borrowed base name and the declaration still goes through.
void setName(VariableInfo& v, const char* base, int ndim, const int* dims, int e) {
  char* owned = ndim > 0 ? elementName(base, ndim, dims, e) : nullptr;
  v.name = owned ? owned : (char*)base;
  v.nameOwned = owned != nullptr;
}

void wrongCounters(const char* routine, int typ, int count, int index, const char* name, int* err) {
  // The order follows the %d fields of kWrongCounters, so the number of declared places appears as
  // ndim and the offending index as idim.
  const int ints[3] = {typ, count, index};
  ds_error_val(2, routine, kWrongCounters, nullptr, ints, name, 0);
  if (err) *err = 1;
}

void wrongCountersArray(const char* routine, int typ, int count, int index, int elements, const char* name, int* err) {
  const int ints[4] = {typ, count, index, elements};
  ds_error_val(2, routine, kWrongCountersArray, nullptr, ints, name, 0);
  if (err) *err = 1;
}

// Notes which entries the latest declaration made, so that a following aadcs_k__ or aadcs_t__ can
// apply to the whole group. It has to run before nextEntry advances, because callers pass
// nextEntry as the first entry.
void remember(VariableTable& t, int first, int kind, int count) {
  t.lastFirst = first;
  t.lastKind = kind;
  t.lastCount = count;
}

// Declares element `index` of kind `kind` at the next entry.
void declareSignal(VariableTable& t, const char* description, int kind, int index) {
  VariableInfo& v = t.table[t.nextEntry];
  v.description = (char*)description;
  v.category = (uint8_t)mapFromTypToCategory[kind];
  v.index = index + t.start[kind];
  t.position[kind][index] = t.nextEntry;
  // Entries of category 0 get no initial-value row. This numbering must stay in step with
  // dsInitialNameInit, which walks the entries in the same order and skips the same category.
  if (v.category != 0) t.initialRow[kind][index] = t.nextRow++;
  ++t.nextEntry;
  ++t.declared[kind];
}

// Parameters are numbered by order of declaration, and their index counts from 0 within the
// parameter block, without the start offset that signals carry. The base type goes into the low
// bits of flags, where dsGetVariableData reads it back.
void declareParameter(VariableTable& t, const char* description, int baseType) {
  VariableInfo& v = t.table[t.nextEntry];
  v.description = (char*)description;
  v.flags = baseType;
  v.category = 1;
  v.u.var.constant = 1;
  v.index = t.declared[6];
  t.position[6][t.declared[6]] = t.nextEntry;
  t.initialRow[6][t.declared[6]] = t.nextRow++;
  ++t.nextEntry;
  ++t.declared[6];
}

// Maps the declared type to the base type kept in flags: 3 gives 0, 1 gives 2, -1 gives 1.
// Anything else gives -1, which the callers treat as a refusal.
int baseTypeOf(int typ) { return typ == 3 ? 0 : typ == 1 ? 2 : typ == -1 ? 1 : -1; }

// The target is stored as kind and 0-based element, not as an entry number, so readers go through
// position to find it. A negative kind marks an unresolved alias, and its sign is then forced to
// 0.
void setAlias(VariableInfo& v, const char* description, int kind, int index, int sign) {
  v.category = 7;
  v.description = (char*)description;
  v.flags = 0;
  v.u.alias.targetKind = (int16_t)kind;
  v.u.alias.targetIndex = index;
  v.u.alias.sign = (int16_t)(kind < 0 ? 0 : sign);
}

// kind of a category for the signal and parameter vectors; -1 none
int kindOf(int category) { return (category >= 0 && category <= 6) ? mapFromCategoryToTyp[category] : -1; }

// Blanks are skipped on both sides before each comparison, so "a[1, 2]" equals "a[1,2]", and
// trailing blanks do not matter either. Neither pointer may be null.
bool namesEqualIgnoringBlanks(const char* a, const char* b) {
  for (;;) {
    while (*a == ' ') ++a;
    while (*b == ' ') ++b;
    if (*a != *b) return false;
    if (!*a) return true;
    ++a, ++b;
  }
}

void fillInfo(VariableEntryInfo* info, const VariableTable& t, const VariableInfo& v) {
  if (!info) return;
  info->flags = v.flags;
  info->name = v.name;
  // Category 0 is handled before kindOf, because the category map would send it to kind 0 and the
  // wrong start would be subtracted. The Time entry has index 0 and is reported as -1.
  if (v.category == 0) {
    info->category = 0;
    info->index = v.index == 0 ? -1 : v.index;
    return;
  }
  info->category = v.category;
  const int kind = kindOf(v.category);
  // Signals are stored as places in V and reported as element numbers: with start 4, a stored
  // index of 6 becomes 2. Parameters, and string parameters whose kind is -1, already hold their
  // own number.
  info->index = (kind >= 0 && v.category != 1) ? v.index - t.start[kind] : v.index;
}

// Describes what the alias stands for, so info->name is the target's name and not the alias's own.
// An unresolved alias is reported with category and index -1 and a null name.
void fillAliasTarget(VariableEntryInfo* info, const VariableTable& t, const VariableInfo& v) {
  if (!info) return;
  const int kind = v.u.alias.targetKind;
  if (kind < 0 || kind >= QR_KINDS) {
    info->category = -1;
    info->index = -1;
    info->flags = 0;
    info->name = nullptr;
    return;
  }
  const int entry = t.position[kind] ? t.position[kind][v.u.alias.targetIndex] : 0;
  const VariableInfo& target = t.table[entry];
  info->category = mapFromTypToCategory[kind];
  info->index = v.u.alias.targetIndex;
  info->flags = target.flags;
  info->name = target.name;
}

double* parameters(SimulatorState& s) { return (double*)s.block[QR_BLOCK_DP]; }

// Auxiliaries of the wrappers' work array (F, Y, W, ...), or null.
double* workAuxiliaries(SimulatorState& s) {
  double* work = (double*)s.block[QR_BLOCK_DUSER];
  // The auxiliaries follow nx derivatives and ny outputs in the work array, so with nx = 3 and ny
  // = 2 the first one is at work[5].
  return work ? work + s.nx + s.ny : nullptr;
}

// Changes one value of an initialized simulator and marks everything that depends on it: the next
// QuillrunGetReal re-evaluates the model and the Jacobian counts as stale. The category must be 1
// to 6 and the index not negative. Returns 0 on success and -2 when there is no place for the
// value. With compare set, an equal value returns early and marks nothing.
int setStarted(SimulatorState& s, int category, int index, double value, bool compare) {
  VariableTable& t = s.vt;
  const int kind = kindOf(category);
  if (category == 1) {
    double* dp = parameters(s);
    if (index >= t.nParameters || !dp) return -2;
    if (compare && dp[index] == value && !isnan(value) && !isnan(dp[index])) return 0;
    dp[index] = value;
    // Parameter changes are counted in the integration's integer array and raise no input event,
    // unlike the signal branch below.
    if (s.basicI) qinCountUp(&s.basicI[QIN_I_PARAMETER_CHANGES]);
    s.valuesChanged = 1;
    s.jacobianStale = 1;
    return 0;
  }
  if (index >= t.count[kind] || !s.V) return -2;
  double* place = s.V + t.start[kind] + index;
  // NaN compares unequal to itself, so storing NaN is treated as a change each time.
  if (compare && *place == value) return 0;
  if (category == 6) {
    // the auxiliary of the model's work array, bounds-checked
    double* w = workAuxiliaries(s);
    // Tested before the flags are set and V is written, so a refused auxiliary leaves the state
    // untouched.
    if (!w || index >= s.nw) return -2;
    w[index] = value;
  }
  s.valuesChanged = 1;
  s.jacobianStale = 1;
  SetInputEvent(&s);
  *place = value;
  // States are also held divided by their scale, and that copy must follow V. A value of 10 with
  // scale 4 is stored as 2.5. The length test covers a scaled block shorter than the vector.
  if (category == 2) {
    double* scaled = (double*)s.block[QR_BLOCK_SCALED_X];
    const double* scale = (const double*)s.block[QR_BLOCK_XSCALE];
    if (scaled && scale && index < s.blockLength[QR_BLOCK_SCALED_X]) scaled[index] = value / scale[index];
  } else if (category == 3 && s.daeFlag == 1) {
    // Derivatives have a scaled copy to update when daeFlag is 1. They use the same scale as their
    // states.
    double* scaled = (double*)s.block[QR_BLOCK_SCALED_XD];
    const double* scale = (const double*)s.block[QR_BLOCK_XSCALE];
    if (scaled && scale && index < s.blockLength[QR_BLOCK_SCALED_XD]) scaled[index] = value / scale[index];
  }
  return 0;
}

}  // namespace

extern "C" {

// Kinds number the vectors in the order in which they lie in V, with kind 6 for the parameters
// outside it. Categories are the numbering used in entries and value references.
const int mapFromTypToCategory[7] = {2, 5, 4, 0, 6, 3, 1};
// Inverse of the map above for categories 1 to 6. Category 0 gives 0, the same as category 2,
// although kind 3 is the one that maps to category 0, so test for category 0 before relying on the
// result.
const int mapFromCategoryToTyp[7] = {0, 6, 0, 5, 2, 1, 4};

// ---- starting and freeing -------------------------------------------------------------

void aadcp_b__(const int* nReal, const int* nInteger, const int* nBoolean, const int* nString, int* err) {
  VariableTable& t = T();
  t.nParameters = *nReal + *nInteger + *nBoolean;
  t.nStringParameters = *nString;
  if (err) *err = 0;
}

// Releases what the table owns and leaves it ready for aadcs_b__ again. It copes with a partly
// built table, which is how the failure paths of aadcs_b__ and quillrunCopyVariableTable use it.
void quillrunFreeVariableTable(VariableTable* t) {
  if (t->traj) {
    Atraj* traj = t->traj;
    // The name, description and info matrices point into resultNames and layout, which are freed
    // below. They are detached first so that atrajDelAll does not release them as well.
    traj->name.data = nullptr;
    traj->name.nrow = 0;
    traj->description.data = nullptr;
    traj->description.nrow = 0;
    traj->dataInfo.data = nullptr;
    traj->dataInfo.nrow = 0;
    atrajDelAll(traj);
  }
  // Array element names were allocated one by one and have to go before the table that holds their
  // pointers.
  for (int i = 0; t->table && i < t->size; ++i)
    if (t->table[i].nameOwned) free(t->table[i].name);
  free(t->table);
  free(t->resultNames);
  free(t->layout);
  free(t->kindTables);
  free(t->rowNames);
  free(t->rowDescriptions);
  free(t->rows);
  // The parameter counts survive the clearing, because aadcp_b__ sets them before aadcs_b__, and
  // aadcs_b__ may call this function on an old table before it reads them.
  const int keepP = t->nParameters, keepS = t->nStringParameters;
  memset(t, 0, sizeof *t);
  t->nParameters = keepP;
  t->nStringParameters = keepS;
  t->lastKind = -1;
}

// Starts the declarations. counts[0] is the number of entries apart from the parameters, counts[1]
// to counts[6] are the sizes of kinds 0 to 5, and counts[7] is the number of aliases. An existing
// table is dropped first, and on failure the table is left empty with *err set to 1.
void aadcs_b__(const int* counts, int* err) {
  VariableTable& t = T();
  if (t.table) quillrunFreeVariableTable(&t);
  const int size = counts[0] + t.nParameters + t.nStringParameters;
  if (err) *err = 0;
  if (size <= 0) {
    aprint(2, "No signal elements defined.\n");
    if (err) *err = 1;
    return;
  }
  int kindTotal = t.nParameters;
  for (int k = 0; k < 6; ++k) kindTotal += counts[1 + k] > 0 ? counts[1 + k] : 0;
  t.size = size;
  t.nAliases = counts[7];
  t.nVariables = size - counts[7];
  t.table = (VariableInfo*)calloc((size_t)size, sizeof(VariableInfo));
  t.resultNames = (char**)calloc(2 * (size_t)size, sizeof(char*));
  // One block holds two arrays: the result info with four integers for each possible row, then the
  // map from result column to place in V.
  t.layout = (int*)calloc((size_t)t.nVariables + 4 * (size_t)size + 1, sizeof(int));
  // The first half holds the entry of each element and the second half its initial-value row, both
  // divided by kind. The two spare integers keep the request from being empty.
  t.kindTables = (int*)calloc(2 * (size_t)kindTotal + 2, sizeof(int));
  t.traj = atrajNew(2, 1);
  if (!t.table || !t.resultNames || !t.layout || !t.kindTables || !t.traj) {
    aprint(2, "Not enough storage in order to store all the signal names\n");
    // Deleted here and set to null so that quillrunFreeVariableTable does not delete it a second
    // time.
    if (t.traj) atrajDelAll(t.traj);
    t.traj = nullptr;
    quillrunFreeVariableTable(&t);
    if (err) *err = 1;
    return;
  }
  t.resultColumnMap = t.layout + 4 * (size_t)size;
  int start = 1, offset = 0;
  for (int k = 0; k < 7; ++k) {
    t.declared[k] = 0;
    t.count[k] = k < 6 ? (counts[1 + k] > 0 ? counts[1 + k] : 0) : t.nParameters;
    // Places in V start at 1, since place 0 belongs to the Time entry. With 2, 1 and 1 elements in
    // kinds 0, 1 and 2, the starts are 1, 3 and 4, and kind 3 begins at 5. Parameters lie outside
    // V and start at 0.
    t.start[k] = k < 6 ? start : 0;
    if (k < 6) start += t.count[k];
    t.position[k] = t.kindTables + offset;
    t.initialRow[k] = t.kindTables + kindTotal + offset;
    offset += t.count[k];
  }
  // Time takes entry 0, and calloc has left its category and index at 0. An entry number of 0 in
  // position can therefore mean "not declared", which namesOf and nameOfKind rely on.
  t.table[0].name = kTimeName;
  t.table[0].description = kTimeDescription;
  t.nextEntry = 1;
  t.nextRow = 0;
  t.nStringDeclared = 0;
  // A count of 0 turns aadcs_k__ and aadcs_t__ into no-ops until something has been declared.
  remember(t, 0, -1, 0);
}

int aadcp_c__(void) { return 0; }

void aadcs_c__(void) { quillrunFreeVariableTable(&T()); }

// ---- declarations --------------------------------------------------------------------------

void aadcs_s__(const char* name, const char* description, const int* typ, const int* index, int* err) {
  VariableTable& t = T();
  const int kind = *typ - 1;
  if (err) *err = 0;
  if (!t.table || kind < 0 || kind > 5 || *index < 0 || *index >= t.count[kind] || t.declared[kind] >= t.count[kind] ||
      t.nextEntry >= t.size) {
    wrongCounters("aadcs_s__", *typ, (kind >= 0 && kind <= 5) ? t.count[kind] : 0, *index, name, err);
    return;
  }
  remember(t, t.nextEntry, kind, 1);
  t.table[t.nextEntry].name = (char*)name;
  declareSignal(t, description, kind, *index);
}

void aadcs_m__(const char* name, const char* description, const int* typ, const int* first, const int* ndim,
               const int* dims, const int* elements, int* err) {
  VariableTable& t = T();
  const int kind = *typ - 1, n = *elements;
  if (err) *err = 0;
  // The whole array is checked before the first entry is written, so a refused call declares
  // nothing. An array with no elements is accepted and leaves an empty group.
  if (!t.table || kind < 0 || kind > 5 || *first < 0 || n < 0 || *first + n > t.count[kind] ||
      t.declared[kind] + n > t.count[kind] || t.nextEntry + n > t.size) {
    wrongCountersArray("aadcs_s__", *typ, (kind >= 0 && kind <= 5) ? t.count[kind] : 0, *first, n, name, err);
    return;
  }
  remember(t, t.nextEntry, kind, n);
  for (int e = 0; e < n; ++e) {
    setName(t.table[t.nextEntry], name, *ndim, dims, e);
    declareSignal(t, description, kind, *first + e);
  }
}

void aadcp_s__(const char* name, const char* description, const int* typ, int* err) {
  VariableTable& t = T();
  if (err) *err = 0;
  const int baseType = baseTypeOf(*typ);
  // The missing table has to be tested first, since after a release the counts are zero and the
  // next test would report too many parameters instead.
  const char* refusal = !t.table                      ? kTableFull
                        : t.declared[6] >= t.count[6] ? kTooMany
                        : t.nextEntry >= t.size       ? kTableFull
                        : baseType < 0                ? kWrongTyp
                                                      : nullptr;
  if (refusal) {
    aprint(2, refusal);
    if (err) *err = 1;
    return;
  }
  remember(t, t.nextEntry, 6, 1);
  t.table[t.nextEntry].name = (char*)name;
  declareParameter(t, description, baseType);
}

void aadcp_m__(const char* name, const char* description, const int* typ, const int* ndim, const int* dims,
               const int* elements, int* err) {
  VariableTable& t = T();
  if (err) *err = 0;
  if (baseTypeOf(*typ) < 0) {
    aprint(2, kWrongTyp);
    if (err) *err = 1;
    return;
  }
  const int n = *elements;
  if (!t.table || n < 0 || t.declared[6] + n > t.count[6] || t.nextEntry + n > t.size) {
    wrongCountersArray("aadcp_s__", *typ, t.count[6], t.declared[6], n, name, err);
    return;
  }
  remember(t, t.nextEntry, 6, n);
  for (int e = 0; e < n; ++e) {
    setName(t.table[t.nextEntry], name, *ndim, dims, e);
    declareParameter(t, description, 0);
  }
}

// String parameters get category 8 and have no kind of their own, so position and initialRow hold
// nothing for them. They are reached by walking the table.
void aadcp_sp_(const char* name, const char* description, int* err) {
  VariableTable& t = T();
  if (err) *err = 0;
  const char* refusal = !t.table                                   ? kTableFull
                        : t.nStringDeclared >= t.nStringParameters ? kTooMany
                        : t.nextEntry >= t.size                    ? kTableFull
                                                                   : nullptr;
  if (refusal) {
    aprint(2, refusal);
    if (err) *err = 1;
    return;
  }
  VariableInfo& v = t.table[t.nextEntry];
  v.description = (char*)description;
  v.name = (char*)name;
  v.category = 8;
  v.u.var.constant = 1;
  v.flags = QR_FLAG_STRING_PARAMETER;
  v.index = t.nStringDeclared++;
  // Kind 7 lies outside the range aadcs_k__ accepts, so a request to make a string parameter
  // constant is answered with a warning.
  remember(t, t.nextEntry, 7, 1);
  // The row is counted although no initialRow entry points to it, because dsInitialNameInit gives
  // string parameters a row as well. Without this the rows of later declarations would be off by
  // one.
  ++t.nextRow;
  ++t.nextEntry;
}

// Declares an alias by target type and element, both 1-based: type 1 with index 2 becomes kind 0,
// element 1. A bad target brings a warning but no error. The entry is still made, unresolved, so
// the entry count matches what the model announced.
void aadcs_sa__(const char* name, const char* description, const int* typ, const int* index, const int* sign,
                int* err) {
  VariableTable& t = T();
  if (err) *err = 0;
  if (!t.table || t.nextEntry >= t.size) {
    wrongCounters("aadcs_sa__", 7, t.size, t.nextEntry, name, err);
    return;
  }
  VariableInfo& v = t.table[t.nextEntry];
  v.name = (char*)name;
  const int ty = *typ;
  int kind = -1, target = -1;
  if (ty >= 1 && ty <= 7) {
    const int count = t.count[ty - 1];
    if (*index >= 1 && *index <= count) {
      kind = ty - 1;
      target = *index - 1;
    } else {
      const int ints[2] = {*index, count};
      char text[600];
      snprintf(text, sizeof text, "Index (= %d) of alias signal \"%.400s\" is not in\nrange 1..%d\n", ints[0],
               name ? name : "", ints[1]);
      aprint(1, text);
    }
  } else if (ty != 9999) {
    char text[600];
    snprintf(text, sizeof text, "Type (= %d) of alias signal \"%.400s\" not in range 1..7\n", ty, name ? name : "");
    aprint(1, text);
  }
  setAlias(v, description, kind, target, *sign);
  remember(t, t.nextEntry, kind, 1);
  ++t.nextEntry;
}

// Resolves the target by exact name among the entries declared so far, so the target has to be
// declared before its alias. getVariableIndex skips aliases, which means an alias of an alias ends
// up unresolved.
void aadcs_sb__(const char* name, const char* description, const char* target, const int* sign, int* err) {
  int kind = -1, index = -1;
  getVariableIndex(target, &kind, &index);
  int typ = 9999, idx = 0;
  if (kind < 0) {
    char text[1000];
    snprintf(text, sizeof text, "Reference name \"%.400s\" for alias \"%.400s\" is unknown.\n", target ? target : "",
             name ? name : "");
    aprint(1, text);
  } else {
    // getVariableIndex answers from 0, and aadcs_sa__ expects both numbers from 1.
    typ = kind + 1;
    idx = index + 1;
  }
  aadcs_sa__(name, description, &typ, &idx, sign, err);
}

// Element e of the alias array stands for element first + e of the target kind, and all elements
// share one sign. Here first counts from 0, unlike the index of aadcs_sa__, and parameters (type
// 7) are not admitted.
void aadcs_ma__(const char* name, const char* description, const int* typ, const int* ndim, const int* dims,
                const int* elements, const int* first, const int* sign, int* err) {
  VariableTable& t = T();
  const int n = *elements, ty = *typ;
  if (err) *err = 0;
  if (!t.table || n < 0 || t.nextEntry + n > t.size) {
    wrongCountersArray("aadcs_s__", ty, t.size, t.nextEntry, n, name, err);
    return;
  }
  bool valid = false;
  if (ty >= 1 && ty <= 6) {
    // an array that ends at the last element is admitted; one that runs past it is not
    const int count = t.count[ty - 1];
    // With 5 elements of the kind, first = 2 and n = 3 give 5 and are accepted, while n = 4 gives
    // 6 and is not.
    valid = *first >= 0 && *first + n <= count;
    if (!valid) {
      char text[600];
      snprintf(text, sizeof text, "Index (= %d..%d) of alias signal \"%.400s\" not in\nrange 1..%d\n", *first,
               *first + n, name ? name : "", count);
      aprint(1, text);
    }
  } else if (ty != 9999) {
    char text[600];
    snprintf(text, sizeof text, "Type (= %d) of alias signal \"%.400s\" not in range 1..6\n", ty, name ? name : "");
    aprint(1, text);
  }
  remember(t, t.nextEntry, valid ? ty - 1 : -1, n);
  for (int e = 0; e < n; ++e) {
    VariableInfo& v = t.table[t.nextEntry++];
    setName(v, name, *ndim, dims, e);
    // One bad bound makes the whole array unresolved, yet the entries are still created and named.
    setAlias(v, description, valid ? ty - 1 : -1, valid ? *first + e : -1, *sign);
  }
}

// Marks the latest declared group as constant, which moves it to the constant matrix in
// aadcs_setTraj. States and derivatives (kinds 0 and 5) are refused with a warning. The value
// appears in that message and is not stored.
void aadcs_k__(const double* value) {
  VariableTable& t = T();
  if (!t.table || t.lastCount <= 0) return;
  if (t.lastKind >= 1 && t.lastKind <= 4) {
    for (int i = 0; i < t.lastCount; ++i) t.table[t.lastFirst + i].u.var.constant = 1;
    return;
  }
  char text[800];
  snprintf(text, sizeof text,
           "Function \"blo3co\" in DSblock is called to define a\nstate or state derivative constant (\"%.400s=%e\").\n"
           "This is not possible.\n",
           t.table[t.lastFirst].name ? t.table[t.lastFirst].name : "", value ? *value : 0.0);
  aprint(1, text);
}

// Replaces the complete flags of the latest declared group, including the base type that a
// parameter declaration put there, so the new flags must carry the base type too. Null or a value
// of 0 or less changes nothing.
void aadcs_t__(const int* flags) {
  VariableTable& t = T();
  if (!t.table || !flags || *flags <= 0) return;
  for (int i = 0; i < t.lastCount; ++i) t.table[t.lastFirst + i].flags = *flags;
}

void aadcp_t__(const int* flags) { aadcs_t__(flags); }

// ---- copy ---------------------------------------------------------------------------------------

int quillrunCopyVariableTable(VariableTable* target, const VariableTable* source) {
  quillrunFreeVariableTable(target);
  VariableTable t = *source;
  // Every owned pointer is cleared before copying starts, so that a failure part way cannot leave
  // the copy holding the source's blocks. The trajectory object is not copied.
  t.traj = nullptr;
  t.table = nullptr;
  t.resultNames = nullptr;
  t.layout = nullptr;
  t.kindTables = nullptr;
  t.rowNames = nullptr;
  t.rowDescriptions = nullptr;
  t.rows = nullptr;
  bool ok = true;
  auto dup = [&ok](const void* p, size_t bytes) -> void* {
    // A null or empty source gives null without counting as a failure, so tables that were not yet
    // built stay absent in the copy.
    if (!p || bytes == 0) return nullptr;
    void* q = malloc(bytes);
    if (!q) {
      ok = false;
      return nullptr;
    }
    memcpy(q, p, bytes);
    return q;
  };
  int kindTotal = 0;
  for (int k = 0; k < QR_KINDS; ++k) kindTotal += source->count[k];
  t.table = (VariableInfo*)dup(source->table, sizeof(VariableInfo) * (size_t)source->size);
  t.resultNames = (char**)dup(source->resultNames, sizeof(char*) * 2 * (size_t)source->size);
  t.layout = (int*)dup(source->layout, sizeof(int) * ((size_t)source->nVariables + 4 * (size_t)source->size + 1));
  t.kindTables = (int*)dup(source->kindTables, sizeof(int) * (2 * (size_t)kindTotal + 2));
  t.rowNames = (char**)dup(source->rowNames, sizeof(char*) * (size_t)source->nRows);
  t.rowDescriptions = (char**)dup(source->rowDescriptions, sizeof(char*) * (size_t)source->nRows);
  t.rows = (InitialValueEntry*)dup(source->rows, sizeof(InitialValueEntry) * (size_t)source->nRows);
  if (t.table)
    for (int i = 0; i < t.size; ++i)
      if (t.table[i].nameOwned) {
        const char* n = source->table[i].name;
        t.table[i].name = (char*)dup(n, strlen(n) + 1);
        // If the name could not be copied, ownership is withdrawn as well. The loop goes on after
        // a failure, so no entry still marked as owned keeps the source's string, which the
        // clean-up would otherwise free.
        if (!t.table[i].name) t.table[i].nameOwned = 0;
      }
  if (t.layout) t.resultColumnMap = t.layout + 4 * (size_t)t.size;
  for (int k = 0; k < QR_KINDS; ++k) {
    // These pointers lie inside kindTables, so each is carried over by its offset into the new
    // block.
    t.position[k] = t.kindTables ? t.kindTables + (source->position[k] - source->kindTables) : nullptr;
    t.initialRow[k] = t.kindTables ? t.kindTables + (source->initialRow[k] - source->kindTables) : nullptr;
  }
  // the row names and descriptions point at the entries' texts; owned names moved
  for (int r = 0; t.rowNames && t.table && r < t.nRows; ++r)
    for (int i = 0; i < t.size; ++i)
      if (source->table[i].name == source->rowNames[r]) {
        t.rowNames[r] = t.table[i].name;
        break;
      }
  *target = t;
  // The table is handed over before this test, so that the release can reach whatever was
  // allocated before the failure.
  if (!ok) {
    quillrunFreeVariableTable(target);
    return 1;
  }
  return 0;
}

// ---- visibility and the result description -------------------------------------------------------

int isSeenAsProtected(const VariableTable* t, int entry, int showProtected, int selectionMode) {
  const VariableInfo& v = t->table[entry];
  const int hidden = v.flags & QR_FLAG_HIDDEN, prot = v.flags & QR_FLAG_PROTECTED;
  if (hidden && !prot) return 1;
  if (prot && !hidden && !showProtected) return 1;
  if (selectionMode && !(v.flags & QR_FLAG_SELECTED) && (v.category == 3 || v.category == 6 || v.category == 7))
    return 1;
  return 0;
}

// Limits the value to the float range, because converting a double outside that range is
// undefined: 1e39 and infinity both become 3.4028235e38. NaN fails both comparisons and passes
// through.
float ds_convertToReal(double v) {
  const double largest = 3.4028234663852886e38;
  if (v >= largest) return 3.4028235e38f;
  if (v < -largest) return -3.4028235e38f;
  return (float)v;
}

// Builds the result description in three steps: count the rows, give each listed variable a row
// and a column, then add alias rows that refer to their target's column. The trajectory borrows
// its names, descriptions and info from the table and owns the constant data. It can be called
// again after settings or flags change.
Atraj* aadcs_setTraj(int* columns, int** columnMap, int indexMode) {
  SimulatorState& s = current();
  VariableTable& t = s.vt;
  if (!t.table || !t.traj) return nullptr;
  const QuillrunSettings& st = s.settings;
  // Indexed by category. Parameters are always stored, and the entries for category 0, aliases and
  // string parameters are 0.
  const int stored[9] = {0, 1, st.lx, st.lxd, st.ly, st.lu, st.lw, 0, 0};
  bool anySelected = false;
  for (int i = 1; i < t.nextEntry; ++i)
    if (t.table[i].flags & QR_FLAG_SELECTED) anySelected = true;
  // The selected flags restrict the result once at least one entry carries them, and a nonzero lz
  // switches that off.
  const int selection = anySelected && st.lz == 0;
  const int showProtected = st.lperf != 0;
  auto storedCategory = [&](int c) { return c >= 0 && c <= 8 && stored[c] != 0; };
  auto targetEntry = [&](const VariableInfo& a) {
    const int k = a.u.alias.targetKind;
    return (k >= 0 && k < QR_KINDS) ? t.position[k][a.u.alias.targetIndex] : -1;
  };
  // counting pass
  int nConst = 0, nVar = 0, nAliasRows = 0;
  for (int i = 1; i < t.nextEntry; ++i) {
    VariableInfo& v = t.table[i];
    // Zero means that no column has been assigned yet, which the alias pass checks. The mark has
    // to be cleared because an earlier call may have set it. For an alias the assignment changes
    // nothing.
    v.u.var.resultMatrix = isAlias(v) ? v.u.var.resultMatrix : 0;
    if (v.category == 0 || v.category == 8 || !v.name || !v.name[0]) continue;
    if (!isAlias(v)) {
      if (isSeenAsProtected(&t, i, showProtected, selection) || !storedCategory(v.category)) continue;
      if (v.u.var.constant)
        ++nConst;
      else
        ++nVar;
    }
  }
  for (int i = 1; i < t.nextEntry; ++i) {
    const VariableInfo& a = t.table[i];
    if (!isAlias(a) || !st.la || !a.name || !a.name[0] || isSeenAsProtected(&t, i, showProtected, selection)) continue;
    const int e = targetEntry(a);
    if (e < 0 || !storedCategory(t.table[e].category)) continue;
    ++nAliasRows;
  }
  // The leading 1 is the time row. This total is also the stride of the info matrix, so the passes
  // below must accept exactly the entries counted above. Change the conditions in both places
  // together.
  const int rows = 1 + nConst + nVar + nAliasRows;
  // Constants are stored at the start and the stop time, or once when the interval is empty.
  const int constRows = s.startTime < s.stopTime ? 2 : 1;
  Atraj* traj = t.traj;
  // the constant data (the matrix keeps its name)
  free(traj->data[0].data);
  // Cleared at once, because the out-of-memory return below leaves the trajectory in place, and a
  // later call or release would free the old block again.
  traj->data[0].data = nullptr;
  traj->data[0].nrow = traj->data[0].ncol = 0;
  const int lprec = st.lprec;
  void* constData = nullptr;
  if (nConst > 0) {
    constData = calloc((size_t)constRows * (size_t)(nConst + 1), lprec ? sizeof(double) : sizeof(float));
    if (!constData) {
      aprint(2, "Not enough storage for result data\n");
      return nullptr;
    }
  }
  auto putConst = [&](int column, int row, double value) {
    // The values of one column lie next to each other. With two rows, column 3 at the stop time is
    // element 3 * 2 + 1 = 7.
    const size_t at = (size_t)column * constRows + row;
    if (lprec)
      ((double*)constData)[at] = value;
    else
      ((float*)constData)[at] = ds_convertToReal(value);
  };
  if (constData) {
    putConst(0, 0, s.startTime);
    if (constRows == 2) putConst(0, 1, s.stopTime);
  }
  char** names = t.resultNames;
  // resultNames was allocated with twice the table size: the first half for names, the second for
  // descriptions.
  char** descriptions = t.resultNames + t.size;
  int* info = t.layout;  // column-major rows x 4
  auto setInfo = [&](int row, int a, int b, int c, int d) {
    // With 10 rows, row 2 fills elements 2, 12, 22 and 32. There is at most one row for each
    // entry, so the four columns end before resultColumnMap begins.
    info[row] = a;
    info[row + rows] = b;
    info[row + 2 * rows] = c;
    info[row + 3 * rows] = d;
  };
  names[0] = (char*)(indexMode ? "Index" : "Time");
  descriptions[0] = (char*)(s.steadyStateTimeAxis ? "Time in [s:#(SteadyState)]" : "Time in [s]");
  setInfo(0, 0, 1, 0, -1);
  // Time already holds row 0 and column 1 of both matrices, so the first column handed out is 2.
  // The first element of the column map keeps the 0 from calloc, the place of time in V.
  int row = 1, varColumn = 1, constColumn = 1;
  const double* dp = parameters(s);
  // Gives an entry the next column of the constant matrix (1) or of the trajectory matrix (2).
  // Constants are read at this moment, so later changes to them do not reach the result. For a
  // varying entry the map records its place in V.
  auto giveColumn = [&](int i) {
    VariableInfo& v = t.table[i];
    if (v.u.var.constant) {
      v.u.var.resultMatrix = 1;
      v.u.var.resultColumn = ++constColumn;
      const double value = v.category == 1 ? (dp ? dp[v.index] : 0.0) : (s.V ? s.V[v.index] : 0.0);
      if (constData)
        for (int r = 0; r < constRows; ++r) putConst(constColumn - 1, r, value);
    } else {
      v.u.var.resultMatrix = 2;
      v.u.var.resultColumn = ++varColumn;
      t.resultColumnMap[varColumn - 1] = v.index;
    }
  };
  for (int i = 1; i < t.nextEntry; ++i) {
    VariableInfo& v = t.table[i];
    if (isAlias(v) || v.category == 0 || v.category == 8 || !v.name || !v.name[0]) continue;
    if (isSeenAsProtected(&t, i, showProtected, selection) || !storedCategory(v.category)) continue;
    giveColumn(i);
    names[row] = v.name;
    descriptions[row] = v.description;
    if (v.u.var.resultMatrix == 2)
      setInfo(row, 2, v.u.var.resultColumn, 0, -1);
    else
      setInfo(row, 1, v.u.var.resultColumn, 0, 0);
    ++row;
  }
  for (int i = 1; i < t.nextEntry; ++i) {
    const VariableInfo& a = t.table[i];
    if (!isAlias(a) || !st.la || !a.name || !a.name[0] || isSeenAsProtected(&t, i, showProtected, selection)) continue;
    const int e = targetEntry(a);
    if (e < 0 || !storedCategory(t.table[e].category)) continue;
    VariableInfo& target = t.table[e];
    // A target that already has a column shares it with its aliases, so its values are stored
    // once.
    if (target.u.var.resultMatrix == 0) giveColumn(e);
    names[row] = a.name;
    descriptions[row] = a.description;
    // The sign is carried by the column number: an alias with sign -1 of the variable in column 5
    // refers to column -5.
    setInfo(row, target.u.var.resultMatrix, a.u.alias.sign * target.u.var.resultColumn, 0,
            target.u.var.resultMatrix == 2 ? -1 : 0);
    ++row;
  }
  traj->name.nrow = rows;
  traj->name.ncol = 1;
  traj->name.type = charMatrix;
  // These are borrowed pointers. They must be detached before the trajectory is deleted, as
  // quillrunFreeVariableTable and aadcs_TrajRemoveStatic do.
  traj->name.data = names;
  traj->description.nrow = rows;
  traj->description.ncol = 1;
  traj->description.type = charMatrix;
  traj->description.data = descriptions;
  traj->dataInfo.nrow = rows;
  traj->dataInfo.ncol = 4;
  traj->dataInfo.type = integerMatrix;
  traj->dataInfo.data = info;
  traj->data[0].nrow = constData ? constRows : 0;
  traj->data[0].ncol = constData ? nConst + 1 : 0;
  traj->data[0].type = lprec ? doubleMatrix : realMatrix;
  traj->data[0].data = constData;
  if (traj->nData > 1) traj->data[1].type = lprec ? doubleMatrix : realMatrix;
  // The number includes the time column.
  t.nResultColumns = varColumn;
  if (columns) *columns = varColumn;
  if (columnMap) *columnMap = t.resultColumnMap;
  return traj;
}

// Takes the table's arrays out of the trajectory without freeing them, so the trajectory can be
// released on its own. A further call of aadcs_setTraj attaches them again.
void aadcs_TrajRemoveStatic(void) {
  Atraj* traj = T().traj;
  if (!traj) return;
  traj->name.data = nullptr;
  traj->name.nrow = 0;
  traj->description.data = nullptr;
  traj->description.nrow = 0;
  traj->dataInfo.data = nullptr;
  traj->dataInfo.nrow = 0;
}

// ---- initial-value table ------------------------------------------------------------------------

int dsInitialNameInit(void) {
  VariableTable& t = T();
  // The table is built once, so values already entered by blo3val or the setters are kept when
  // this is called again.
  if (t.rows) return 0;
  // States are counted twice, once for themselves and once for their derivatives, so kind 5 is
  // expected to have as many elements as kind 0.
  const int n = t.count[6] + 2 * t.count[0] + t.count[2] + t.count[1] + t.count[4] + t.nStringParameters;
  t.nRows = n;
  t.rowNames = (char**)calloc((size_t)n + 1, sizeof(char*));
  if (!t.rowNames) {
    aprint(2, "Not enough storage for initial variable names\n");
    return 1;
  }
  t.rows = (InitialValueEntry*)calloc((size_t)n + 1, sizeof(InitialValueEntry));
  if (!t.rows) {
    aprint(2, "Not enough storage for initial variable data\n");
    return 1;
  }
  t.rowDescriptions = (char**)calloc((size_t)n + 1, sizeof(char*));
  if (!t.rowDescriptions) {
    aprint(2, "Not enough storage for description strings\n");
    return 1;
  }
  int r = 0;
  // Rows are filled in order of declaration, with the same entries skipped as when nextRow was
  // counted. That is what makes initialRow point to the right row.
  for (int i = 1; i < t.nextEntry && r < n; ++i) {
    const VariableInfo& v = t.table[i];
    if (isAlias(v) || v.category == 0) continue;
    t.rowNames[r] = v.name;
    t.rowDescriptions[r] = v.description;
    t.rows[r].baseType = (unsigned short)v.flags;
    t.rows[r].category = v.category;
    const int c = v.category;
    // Parameters, states, inputs and string parameters start as fixed. Outputs, derivatives and
    // auxiliaries start as free, until blo3val says otherwise.
    t.rows[r].kind = (c == 1 || c == 2 || c == 5 || c == 8) ? aquillrunFixed : aquillrunFree;
    ++r;
  }
  return 0;
}

// Frees the arrays but not the texts, which belong to the entries or the model. The null pointers
// allow dsInitialNameInit to build the rows afresh.
void dsInitialNameClose(void) {
  VariableTable& t = T();
  free(t.rowNames);
  free(t.rowDescriptions);
  free(t.rows);
  t.rowNames = t.rowDescriptions = nullptr;
  t.rows = nullptr;
  t.nRows = 0;
}

// Lends out the arrays, which stay owned by the table and are null before dsInitialNameInit. Each
// output pointer may be null when its value is not wanted.
void dsInitialGetName(char*** names, InitialValueEntry** entries, int* np, int* nx, int* ny, int* nu, int* nw,
                      int* nsp) {
  VariableTable& t = T();
  if (names) *names = t.rowNames;
  if (entries) *entries = t.rows;
  if (np) *np = t.count[6];
  if (nx) *nx = t.count[0];
  if (ny) *ny = t.count[2];
  if (nu) *nu = t.count[1];
  if (nw) *nw = t.count[4];
  if (nsp) *nsp = t.nStringParameters;
}

char** dsInitialGetDesc(void) { return T().rowDescriptions; }

// Copies the start values of the derivatives, so the vector needs room for all elements of kind 5.
// It stays unchanged while there are no rows.
void dsInitialSetInitialDerivatives(double* vector) {
  VariableTable& t = T();
  if (!t.rows || !vector) return;
  for (int i = 0; i < t.count[5]; ++i) vector[i] = t.rows[t.initialRow[5][i]].value;
}

// Enters start value, limits and nominal value for one element, counted from 1. Calls before
// dsInitialNameInit or with an element out of range are ignored without a message. A type other
// than 1, 2 or 3 keeps the present kind.
void blo3val(int category, int element, int type, double value, double minimum, double maximum, double nominal) {
  VariableTable& t = T();
  const int kind = kindOf(category);
  if (!t.rows || kind < 0 || element < 1 || element > t.count[kind]) return;
  InitialValueEntry& e = t.rows[t.initialRow[kind][element - 1]];
  if (type == 2) {
    e.kind = aquillrunDesired;
    // A desired value needs some weight, so an unset one becomes 1, and a weight given earlier is
    // kept.
    if (e.weight == 0.0) e.weight = 1.0;
  } else if (type == 3) {
    e.kind = aquillrunFree;
  } else if (type == 1) {
    e.kind = aquillrunFixed;
  }
  e.value = value;
  e.minimum = minimum;
  e.maximum = maximum;
  e.nominal = nominal;
}

// ---- look-ups ---------------------------------------------------------------------------------

void getVariableIndex(const char* name, int* kind, int* index) {
  VariableTable& t = T();
  *kind = *index = -1;
  if (!name || !t.table) return;
  for (int i = 1; i < t.nextEntry; ++i) {
    const VariableInfo& v = t.table[i];
    if (isAlias(v) || v.category == 0 || v.category == 8 || !v.name || strcmp(v.name, name) != 0) continue;
    const int k = mapFromCategoryToTyp[v.category];
    *kind = k;
    *index = v.index - t.start[k];
    return;
  }
}

// Like getVariableIndex, but it ignores blanks and follows aliases to their target and sign. The
// first match in order of declaration counts. A matching unresolved alias gives kind -1 with sign
// 0, while an unknown name gives kind -1 with sign 1.
void getVariableAllIndex(const char* name, int* kind, int* index, int* sign) {
  VariableTable& t = T();
  *kind = *index = -1;
  *sign = 1;
  if (!name || !t.table) return;
  for (int i = 1; i < t.nextEntry; ++i) {
    const VariableInfo& v = t.table[i];
    if (v.category == 0 || v.category == 8 || !v.name || !namesEqualIgnoringBlanks(v.name, name)) continue;
    if (isAlias(v)) {
      *kind = v.u.alias.targetKind;
      *index = v.u.alias.targetIndex;
      *sign = v.u.alias.sign;
    } else {
      const int k = mapFromCategoryToTyp[v.category];
      *kind = k;
      *index = v.index - t.start[k];
    }
    return;
  }
}

// Counts every entry in use, including Time and the aliases, and so gives the upper limit for the
// row of dsGetVariableData.
int dsNumberOfVariables(void) { return T().nextEntry; }

// Row 0 is Time. For an alias the kind, index and sign are those of the target, but the name and
// base type are its own. Returns the base type, or -1 for a row out of range.
int dsGetVariableData(int row, const char** name, int* kind, int* baseType, int* index, int* sign, int* isVariable) {
  VariableTable& t = T();
  if (!t.table || row < 0 || row >= t.nextEntry) return -1;
  const VariableInfo& v = t.table[row];
  if (name) *name = v.name;
  if (isVariable) *isVariable = v.category != 0;
  if (isAlias(v)) {
    if (kind) *kind = v.u.alias.targetKind;
    if (index) *index = v.u.alias.targetIndex;
    if (sign) *sign = v.u.alias.sign;
  } else {
    const int k = kindOf(v.category);
    if (kind) *kind = k;
    if (index) *index = (k >= 0 && v.category != 1 && v.category != 8) ? v.index - t.start[k] : v.index;
    if (sign) *sign = 1;
  }
  if (baseType) *baseType = v.flags & 3;
  return v.flags & 3;
}

namespace {
// Returns a new array that the caller must free, while the strings in it stay with the table. The
// extra element keeps the list terminated by null. Elements that were counted but not declared
// also appear as null.
char** namesOf(const int* kinds, int nKinds, int skipFirst) {
  VariableTable& t = T();
  int n = 0;
  for (int k = 0; k < nKinds; ++k) n += t.count[kinds[k]];
  char** out = (char**)calloc((size_t)n + 1, sizeof(char*));
  if (!out || !t.table) return out;
  int at = 0;
  for (int k = 0; k < nKinds; ++k)
    for (int i = 0; i < t.count[kinds[k]]; ++i) {
      const int e = t.position[kinds[k]][i];
      out[at++] = e > 0 ? t.table[e].name : nullptr;
    }
  (void)skipFirst;
  return out;
}
const char* nameOfKind(int kind, int i) {
  VariableTable& t = T();
  if (!t.table || i < 0 || i >= t.count[kind]) return nullptr;
  const int e = t.position[kind][i];
  return e > 0 ? t.table[e].name : nullptr;
}
}  // namespace

char** aadcp_getPname(void) {
  const int kinds[1] = {6};
  return namesOf(kinds, 1, 0);
}
char** aadcs_getXUYname2(int skipFirst) {
  const int kinds[3] = {0, 1, 2};
  return namesOf(kinds, 3, skipFirst);
}
char** aadcs_getXUYname(void) { return aadcs_getXUYname2(0); }
const char* aadcs_getXnamei(int i) { return nameOfKind(0, i); }
const char* aadcs_getUnamei(int i) { return nameOfKind(1, i); }
const char* aadcs_getYnamei(int i) { return nameOfKind(2, i); }
int aadcs_getNrUname(void) { return T().count[1]; }
char** aadcs_getRname(int* count) {
  if (count) *count = T().nResultColumns;
  return T().resultNames;
}

// ---- the interface's enumeration and look-ups ---------------------------------------------------

int QuillrunEnumerateVariables(SimulatorState* s, VariableEntryInfo* info, int* position) {
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = T();
  int found = 0;
  for (; t.table && *position < t.nextEntry; ++*position) {
    const VariableInfo& v = t.table[*position];
    if (isAlias(v)) continue;
    fillInfo(info, t, v);
    ++*position;
    found = 1;
    break;
  }
  // Restores the simulator that was current before. The search leaves its loop with break rather
  // than return so that this is reached on every path.
  quillrunLeave(previous);
  return found;
}

// Takes exactly one entry for each call, aliases included. For an alias, name is its own and info
// describes the target. For anything else name is null and the name is found in info.
int QuillrunEnumerateAll(SimulatorState* s, VariableEntryInfo* info, const char** name, int* sign, int* position) {
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = T();
  int found = 0;
  if (t.table && *position < t.nextEntry) {
    const VariableInfo& v = t.table[*position];
    if (isAlias(v)) {
      if (name) *name = v.name;
      if (sign) *sign = v.u.alias.sign;
      fillAliasTarget(info, t, v);
    } else {
      if (name) *name = nullptr;
      if (sign) *sign = 1;
      fillInfo(info, t, v);
    }
    ++*position;
    found = 1;
  }
  quillrunLeave(previous);
  return found;
}

int QuillrunEnumerateAliases(SimulatorState* s, VariableEntryInfo* info, const char** name, int* sign, int* position) {
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = T();
  int found = 0;
  for (; t.table && *position < t.nextEntry; ++*position) {
    const VariableInfo& v = t.table[*position];
    if (!isAlias(v)) continue;
    if (name) *name = v.name;
    if (sign) *sign = v.u.alias.sign;
    fillAliasTarget(info, t, v);
    ++*position;
    found = 1;
    break;
  }
  quillrunLeave(previous);
  return found;
}

int QuillrunFindVariableByName(SimulatorState* s, const char* name, VariableEntryInfo* info) {
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = T();
  int found = 0;
  // Starts at entry 0, so "Time" can be found here, unlike in getVariableIndex.
  for (int i = 0; name && t.table && i < t.nextEntry; ++i) {
    const VariableInfo& v = t.table[i];
    if (isAlias(v) || !v.name || strcmp(v.name, name) != 0) continue;
    fillInfo(info, t, v);
    found = 1;
    break;
  }
  quillrunLeave(previous);
  return found;
}

// n counts the entries of the category in order of declaration, which need not be the element
// number. If input element 1 is declared before element 0, n = 0 finds element 1.
int QuillrunFindVariableByNumber(SimulatorState* s, int category, int n, VariableEntryInfo* info) {
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = T();
  int found = 0;
  for (int i = 1, seen = 0; n >= 0 && t.table && i < t.nextEntry; ++i) {
    const VariableInfo& v = t.table[i];
    if (isAlias(v) || v.category != category) continue;
    if (seen++ == n) {
      fillInfo(info, t, v);
      found = 1;
      break;
    }
  }
  quillrunLeave(previous);
  return found;
}

int QuillrunVariablesNr(SimulatorState* s, int category) {
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = T();
  int n = 0;
  // Derivatives (category 3) and all other categories answer 0.
  if (category == 1 || category == 2 || category == 4 || category == 5 || category == 6)
    n = t.count[mapFromCategoryToTyp[category]];
  quillrunLeave(previous);
  return n;
}

const char* QuillrunVariablesName(SimulatorState* s, int category, int n) {
  VariableEntryInfo info;
  return QuillrunFindVariableByNumber(s, category, n, &info) ? info.name : nullptr;
}

const char* QuillrunVariableDescription2(SimulatorState* s, int category, int index, int hint) {
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = T();
  const int kind = kindOf(category);
  auto matches = [&](const VariableInfo& v) {
    // Aliases are matched by the target's element number alone, whatever its kind, and the first
    // one found is used.
    if (category == 7) return isAlias(v) && v.u.alias.targetIndex == index;
    if (v.category != category || isAlias(v)) return false;
    if (category == 1 || category == 8) return v.index == index;
    return kind >= 0 && v.index == index + t.start[kind];
  };
  const char* found = nullptr;
  if (t.table) {
    // The hint is an entry number counted from 1. It is taken only if that entry really matches,
    // so a wrong or missing hint costs a search through the table but does not change what counts
    // as a match.
    if (hint >= 1 && hint <= t.size && hint - 1 < t.nextEntry && matches(t.table[hint - 1])) {
      found = t.table[hint - 1].description;
    } else {
      for (int i = 0; i < t.nextEntry; ++i)
        if (matches(t.table[i])) {
          found = t.table[i].description;
          break;
        }
    }
  }
  quillrunLeave(previous);
  return found;
}

const char* QuillrunVariableDescription(SimulatorState* s, int category, int index) {
  return QuillrunVariableDescription2(s, category, index, -1);
}

// ---- value references and values -------------------------------------------------------------

unsigned generateValueReference(unsigned level, unsigned category, unsigned index) {
  // The index fills bits 0 to 23, the category bits 24 to 27 and the level the bits above.
  // Category 2 with index 5 gives 0x02000005. Nothing is masked, so an index of 2^24 or more would
  // spill into the category.
  return index | category << 24 | level << 28;
}

// Returns 0, -1 for an unknown category or a failed evaluation, or -2 for an index out of range.
// Reading stops at the first failure, and the values before it have been delivered. The level bits
// of a reference are ignored.
int QuillrunGetReal(SimulatorState* s, const unsigned* refs, size_t n, double* values) {
  if (!s) return -1;
  // After a setter has changed something, dependent values in V are out of date, so the model is
  // evaluated before reading.
  if (s->valuesChanged && QuillrunRun(s, 0.0) == 0) return -1;
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = s->vt;
  int answer = 0;
  for (size_t i = 0; i < n && answer == 0; ++i) {
    const unsigned category = refs[i] >> 24 & 0xF, index = refs[i] & 0xFFFFFF;
    // Category 14 is read like parameters, and category 10 below like inputs.
    if (category == 1 || category == 14) {
      const double* dp = parameters(*s);
      if ((int)index >= t.nParameters || !dp)
        answer = -2;
      else
        values[i] = dp[index];
    } else if ((category >= 2 && category <= 6) || category == 10) {
      const int kind = mapFromCategoryToTyp[category == 10 ? 5 : category];
      if ((int)index >= t.count[kind] || !s->V)
        answer = -2;
      else
        values[i] = s->V[t.start[kind] + index];
    } else if (category == 15) {
      // Time has the single reference with category 15 and all index bits set, for example
      // 0x0FFFFFFF.
      if (index == 0xFFFFFF)
        values[i] = s->currentTime;
      else
        answer = -1;
    } else {
      answer = -1;
    }
  }
  quillrunLeave(previous);
  return answer;
}

int QuillrunGetValue(SimulatorState* s, int category, int index, double* value) {
  const unsigned ref = generateValueReference(0, (unsigned)category, (unsigned)index);
  double v = 0.0;
  const int status = QuillrunGetReal(s, &ref, 1, &v);
  if (value) *value = status == 0 ? v : 0.0;
  return status;
}

// Stops at the first reference that fails, and the values written before it stay in place.
// References of category 0 are passed over without an error, and those above 6 are refused with
// -1.
int QuillrunSetReal(SimulatorState* s, const unsigned* refs, size_t n, const double* values) {
  if (!s) return -1;
  if (n == 0) return 0;
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = s->vt;
  int answer = 0;
  for (size_t i = 0; i < n && answer == 0; ++i) {
    const int category = (int)(refs[i] >> 24 & 0xF), index = (int)(refs[i] & 0xFFFFFF);
    if (category > 6) {
      answer = -1;
      break;
    }
    if (category == 0) continue;
    const int kind = mapFromCategoryToTyp[category];
    if (index >= (category == 1 ? t.nParameters : t.count[kind])) {
      answer = -2;
      break;
    }
    if (s->initialized) {
      // Unchanged values are skipped here, so writing the same inputs again causes no event and no
      // new evaluation.
      answer = setStarted(*s, category, index, values[i], true);
      continue;
    }
    if (category == 1) {
      double* dp = parameters(*s);
      if (!dp) {
        answer = -2;
        break;
      }
      dp[index] = values[i];
    } else {
      if (!s->V) {
        answer = -2;
        break;
      }
      s->V[t.start[kind] + index] = values[i];
    }
    // Before initialization the initial-value row must follow the direct write, so that both hold
    // the same start value.
    if (t.rows) t.rows[t.initialRow[kind][index]].value = values[i];
  }
  quillrunLeave(previous);
  return answer;
}

// Returns 1 on success and 0 on failure, the opposite of QuillrunSetReal. The Jacobian is marked
// stale even if the value is refused. Once initialized, values are written without the comparison
// that QuillrunSetReal makes, apart from inputs.
int QuillrunSetValue(SimulatorState* s, int category, int index, double value) {
  if (!s) return 0;
  SimulatorState* previous = quillrunEnter(s);
  VariableTable& t = s->vt;
  s->jacobianStale = 1;
  int answer = 0;
  if (category >= 1 && category <= 6 && index >= 0) {
    const int kind = mapFromCategoryToTyp[category];
    const int limit = category == 1 ? t.nParameters : t.count[kind];
    if (index < limit) {
      if (s->initialized) {
        if (category == 5 && s->V && s->V[t.start[kind] + index] == value) {
          SetInputEvent(s);  // unchanged input: the event, no change flag
          answer = 1;
        } else {
          answer = setStarted(*s, category, index, value, false) == 0;
        }
      } else {
        // For a parameter this is the start of the parameter block, for a signal the start of its
        // kind in V, so the same index works for both.
        double* place = category == 1 ? parameters(*s) : (s->V ? s->V + t.start[kind] : nullptr);
        if (place) {
          place[index] = value;
          answer = 1;
          if (t.rows) t.rows[t.initialRow[kind][index]].value = value;
        }
      }
    }
  }
  quillrunLeave(previous);
  return answer;
}

// Reports a changed input to the integration. Algorithms 11 to 14 do not receive the event. The
// second flag is set when the first one was still clear, and a restart is requested unless the
// loop is in phase 2.
void SetInputEvent(SimulatorState* s) {
  if (!s || (s->algorithm >= 11 && s->algorithm <= 14)) return;
  if (!s->inputEvent[0]) s->inputEvent[1] = 1;
  s->inputEvent[0] = 1;
  if (s->loopPhase != 2) s->restartState = 1;
}

// ---- initial-value part of input records -------------------------------------------------------

int cpyDsAddInfo(SimulationInput* destination, const SimulationInput* source) {
  if (!destination || !source) return 1;
  if (!destination->initialValue || destination->ni != source->ni) {
    // The old array is gone before the new one is requested. If that fails the pointer is null,
    // and the next call allocates again even if ni agrees.
    free(destination->initialValue);
    destination->initialValue = (InitialValueEntry*)calloc((size_t)source->ni + 1, sizeof(InitialValueEntry));
    if (!destination->initialValue) return 1;
  }
  if (source->ni > 0 && source->initialValue)
    memcpy(destination->initialValue, source->initialValue, sizeof(InitialValueEntry) * (size_t)source->ni);
  destination->ni = source->ni;
  return 0;
}

// Meant for arrays made by cpyDsAddInfo. After cpyDsAddInfoPtrs the array is shared with the
// source record, and freeing it here would leave that record with a dead pointer.
void freeDsAddInfo(SimulationInput* input) {
  if (!input) return;
  free(input->initialValue);
  input->initialValue = nullptr;
  input->ni = 0;
}

// Shares the pointers instead of copying the data, so the source must outlive the destination. The
// destination's old pointers are overwritten without being freed, and ni is not transferred. A
// null record gives 2 here.
int cpyDsAddInfoPtrs(SimulationInput* destination, const SimulationInput* source) {
  if (!destination || !source) return 2;
  destination->initialName = source->initialName;
  destination->initialDescription = source->initialDescription;
  destination->initialValue = source->initialValue;
  destination->tgrid = source->tgrid;
  return 0;
}

}  // extern "C"
