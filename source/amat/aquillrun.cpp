// The kernel input file: record life cycle, reader and writers.
#include "aquillrun.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "amat_internal.h"
#include "aquillrun_texts.h"
#include "qin_kernel.h"

using amat::setError;
using amat::str;
using namespace aquillrun_texts;

namespace {

const char* const kNoStorage = "Not possible to allocate enough storage for quillrun input:\n%.400s\n";
// Width of the band around zero in which kindOf treats column 1 as zero.
const double kEps = 2.220446049250313e-14;

const char* sysError() { return strerror(errno ? errno : ENOMEM); }

// Null comes back both for a null text and for failed storage, so callers that must tell them
// apart test the source first.
char* dup(const char* s) {
  if (!s) return nullptr;
  const size_t n = strlen(s) + 1;
  char* d = (char*)malloc(n);
  if (d) memcpy(d, s, n);
  return d;
}

// Nearest integer, halves away from zero.
int nearest(double v) { return (int)(v < 0 ? -floor(-v + 0.5) : floor(v + 0.5)); }

// Kind and weight of column 1.
void kindOf(double v, InitialValueEntry* e) {
  // Sorts column 1 into a kind: 0.5 gives desired with weight 0.5, 0 gives free, -1 gives fixed
  // and -2 gives continue. The weight is set only for desired and is 0 otherwise.
  e->weight = 0;
  if (v > kEps) {
    e->kind = aquillrunDesired;
    e->weight = v;
  } else if (fabs(v) <= kEps) {
    e->kind = aquillrunFree;
  } else if (v < -1.5) {
    // -1.5 lies halfway between the -1 and -2 that column1 writes, so slightly inexact numbers
    // still find their kind.
    e->kind = aquillrunContinue;
  } else {
    // NaN fails each comparison above and also ends up as fixed.
    e->kind = aquillrunFixed;
  }
}

// Reverse of kindOf, so a written record reads back with the same kinds. A free entry relies on
// its weight being 0, which kindOf sets.
double column1(const InitialValueEntry& e) {
  if (e.kind == aquillrunFixed) return -1;
  if (e.kind == aquillrunContinue) return -2;
  return e.weight;
}

// Rows without a category or name are left out of the file. aquillrunWrite applies this test once
// to count and once to fill, and both passes must agree or the arrays would overflow.
bool written(const SimulationInput& in, int i) {
  return in.initialValue[i].category != 0 && in.initialName && in.initialName[i] && in.initialName[i][0] != '\0';
}

// This order is the row order of the "experiment" matrix, and applyParts reads the same positions.
// aquillrunWriteOld leaves out position 5.
void experimentValues(const QuillrunExperiment& x, double* v) {
  v[0] = x.StartTime;
  v[1] = x.StopTime;
  v[2] = x.Increment;
  v[3] = x.nInterval;
  v[4] = x.Tolerance;
  v[5] = x.MaxFixedStep;
  v[6] = x.Algorithm;
}

// The order of the 27 rows is shared with applyParts: 16 integers, then hmax to eveps, then the
// mixed rest. Changing one side alone would load values into the wrong fields.
void methodValues(const QuillrunMethod& m, double* v) {
  const int ints[16] = {m.grid, m.nt, m.dense, m.evgrid, m.evu,   m.evuord, m.error, m.jac,
                        m.xd0c, m.f3, m.f4,    m.f5,     m.debug, m.pdebug, m.fmax,  m.ordmax};
  for (int i = 0; i < 16; ++i) v[i] = ints[i];
  v[16] = m.hmax;
  v[17] = m.hmin;
  v[18] = m.h0;
  v[19] = m.teps;
  v[20] = m.eveps;
  v[21] = m.eviter;
  v[22] = m.delaym;
  v[23] = m.fexcep;
  v[24] = m.tscale;
  v[25] = m.shared;
  v[26] = m.memkey;
}

// The position in this table is the row number in the current "settings" matrix, and the layout
// maps in applyParts refer to it. i must be 0 to 12; there is no check.
int* settingSlot(QuillrunSettings& s, int i) {
  int* slots[13] = {&s.lprec, &s.lx,    &s.lxd,    &s.lu,   &s.ly,     &s.lz,   &s.lw,
                    &s.la,    &s.lperf, &s.levent, &s.lres, &s.lshare, &s.lform};
  return slots[i];
}

AmatWriteEntry entry(AmatMatrix* m, int column, const char* const* rows, const char* comment) {
  AmatWriteEntry e;
  e.matrix = m;
  e.commentColumn = column;
  e.rowComments = rows;
  e.comment = comment;
  return e;
}

void noMemoryToWrite() {
  setError("Not enough memory to write data on file\n");
  aprint(2, "Not enough memory to write data on file\n");
}

// n must be the length of the array. Entries may be null, so a partly filled array can be released
// too.
void freeTexts(char** rows, int n) {
  if (!rows) return;
  for (int i = 0; i < n; ++i) free(rows[i]);
  free(rows);
}

}  // namespace

extern "C" {

double aquillrunGetScale(double minimum, double maximum, double nominal) {
  (void)minimum;
  (void)maximum;
  // A nominal value of 0 would be useless as a scale, and the second test catches NaN, which
  // differs from itself. Otherwise the magnitude counts, so -50 gives 50. The two limits do not
  // influence the result.
  if (nominal == 0 || nominal != nominal) return 1.0;
  return fabs(nominal);
}

void aquillrunXscale(const SimulationInput* in, double* xscale) {
  if (!in || !xscale || !in->initialValue) return;
  int k = 0;
  for (int i = 0; i < in->ni; ++i) {
    const InitialValueEntry& e = in->initialValue[i];
    // k advances for states only, so scales are packed in the order of the states. The array must
    // hold one value for each entry of category 2.
    if (e.category == 2) xscale[k++] = aquillrunGetScale(e.minimum, e.maximum, e.nominal);
  }
}

void aquillrunInit(SimulationInput* in) {
  if (!in) return;
  // Overwrites the record without freeing anything, so use it on fresh storage or after
  // aquillrunDel. Fields not set below stay 0 and the arrays stay null.
  memset(in, 0, sizeof *in);
  QuillrunExperiment& x = in->experiment;
  x.nInterval = 100;
  x.Tolerance = 0.0001;
  x.Algorithm = 8;
  QuillrunMethod& m = in->method;
  m.grid = 1;
  m.nt = 1;
  m.dense = 3;
  m.evgrid = 1;
  m.evu = 1;
  m.pdebug = 100;
  m.teps = 2e-14;
  m.eveps = 1e-10;
  m.eviter = 20;
  m.delaym = 1e-6;
  m.fexcep = 1;
  m.tscale = 1.0;
  m.shared = 1;
  m.memkey = 2473;
  QuillrunSettings& s = in->settings;
  s.lx = 1;
  s.ly = 1;
  s.lw = 1;
  s.la = 1;
  s.lres = 1;
  s.lform = 1;
}

SimulationInput* aquillrunNew(void) {
  SimulationInput* in = (SimulationInput*)malloc(sizeof(SimulationInput));
  if (!in) {
    setError(kNoStorage, sysError());
    return nullptr;
  }
  aquillrunInit(in);
  return in;
}

void aquillrunDel(SimulationInput* in) {
  if (!in) return;
  free(in->tgrid);
  free(in->initialValue);
  // ni is the length of both text arrays, so they have to be freed before the counts are set to 0.
  freeTexts(in->initialName, in->ni);
  freeTexts(in->initialDescription, in->ni);
  in->tgrid = nullptr;
  in->initialValue = nullptr;
  in->initialName = nullptr;
  in->initialDescription = nullptr;
  // With counts at 0 and pointers null the record can be deleted again. The structure itself is
  // not freed, which is left to the owner.
  in->ntgrid = in->ndp = in->nip = in->nlp = in->np = in->nx = in->nu = in->ny = in->nw = in->ni = 0;
}

SimulationInput* aquillrunCopy(const SimulationInput* in) {
  if (!in) return nullptr;
  SimulationInput* c = aquillrunNew();
  if (!c) return nullptr;
  *c = *in;
  // The assignment above also copied the array pointers. They are cleared before the first
  // allocation, so that a failure lets aquillrunDel free the copy's own arrays and not those of
  // the source.
  c->tgrid = nullptr;
  c->initialName = nullptr;
  c->initialDescription = nullptr;
  c->initialValue = nullptr;
  const int ni = in->ni > 0 ? in->ni : 0;
  bool ok = true;
  if (in->ntgrid > 0 && in->tgrid) {
    c->tgrid = (double*)malloc(sizeof(double) * (size_t)in->ntgrid);
    ok = c->tgrid != nullptr;
    if (ok) memcpy(c->tgrid, in->tgrid, sizeof(double) * (size_t)in->ntgrid);
  }
  if (ok && in->initialValue) {
    // At least one element is requested, because malloc of 0 bytes may return null and would then
    // look like a failure.
    c->initialValue = (InitialValueEntry*)malloc(sizeof(InitialValueEntry) * (size_t)(ni ? ni : 1));
    ok = c->initialValue != nullptr;
    if (ok && ni) memcpy(c->initialValue, in->initialValue, sizeof(InitialValueEntry) * (size_t)ni);
  }
  for (int pass = 0; ok && pass < 2; ++pass) {
    char** src = pass == 0 ? in->initialName : in->initialDescription;
    if (!src) continue;
    // calloc leaves entries not yet copied as null, so the cleanup after a failure can run over
    // the whole array. Null texts in the source stay null in the copy.
    char** dst = (char**)calloc((size_t)(ni ? ni : 1), sizeof(char*));
    ok = dst != nullptr;
    for (int i = 0; ok && i < ni; ++i)
      if (src[i]) {
        dst[i] = dup(src[i]);
        ok = dst[i] != nullptr;
      }
    // Stored even if a text could not be copied, since aquillrunDel finds the partly filled array
    // through the record.
    if (pass == 0)
      c->initialName = dst;
    else
      c->initialDescription = dst;
  }
  if (!ok) {
    setError(kNoStorage, sysError());
    aquillrunDel(c);
    free(c);
    return nullptr;
  }
  return c;
}

// The record is passed by value but its arrays are still the caller's; they are read and not freed
// here.
int aquillrunWrite(const char* path, int format, const char* description, SimulationInput in) {
  int n = 0;
  for (int i = 0; i < in.ni; ++i)
    if (written(in, i)) ++n;
  double* values = (double*)malloc(sizeof(double) * (size_t)(6 * n > 0 ? 6 * n : 1));
  char** names = (char**)malloc(sizeof(char*) * (size_t)(n > 0 ? n : 1));
  char** descr = (char**)malloc(sizeof(char*) * (size_t)(n > 0 ? n : 1));
  if (!values || !names || !descr) {
    free(values);
    free(names);
    free(descr);
    noMemoryToWrite();
    return 1;
  }
  int k = 0;
  for (int i = 0; i < in.ni; ++i) {
    if (!written(in, i)) continue;
    const InitialValueEntry& e = in.initialValue[i];
    // The values form a matrix of n rows and 6 columns stored by column. With n = 3, the minimum
    // of the second written variable is at 1 + 2*3 = 7. k counts written rows and i record rows,
    // and they differ once a row is skipped.
    values[k] = column1(e);
    values[k + n] = e.value;
    values[k + 2 * n] = e.minimum;
    values[k + 3 * n] = e.maximum;
    values[k + 4 * n] = e.category;
    values[k + 5 * n] = e.baseType;
    // Names and descriptions are borrowed from the record, so only the pointer arrays are freed
    // below. A null description becomes an empty row in the file.
    names[k] = in.initialName[i];
    descr[k] = in.initialDescription ? in.initialDescription[i] : nullptr;
    ++k;
  }
  double exp[7], meth[27];
  experimentValues(in.experiment, exp);
  methodValues(in.method, meth);
  int sets[13];
  for (int i = 0; i < 13; ++i) sets[i] = *settingSlot(in.settings, i);
  AmatMatrix mx, mm, ms, mn, mv, md;
  amatInitValue("experiment", 7, 1, doubleMatrix, exp, &mx);
  amatInitValue("method", 27, 1, doubleMatrix, meth, &mm);
  amatInitValue("settings", 13, 1, integerMatrix, sets, &ms);
  // ncol 0 leaves the text width to the writer, which takes the longest row.
  amatInitValue("initialName", n, 0, charMatrix, names, &mn);
  amatInitValue("initialValue", n, 6, doubleMatrix, values, &mv);
  amatInitValue("initialDescription", n, 0, charMatrix, descr, &md);
  // In text files each row of initialValue ends with three blanks, "# " and the variable name,
  // because the names double as its row comments. The description matrix stands last so that
  // shortening the count to 5 leaves it out.
  const AmatWriteEntry table[6] = {entry(&mx, 0, methodDescr, "\n#    Experiment parameters"),
                                   entry(&mm, 0, method2Descr, "\n#    Method tuning parameters"),
                                   entry(&ms, 0, settingDescr, "\n#    Output parameters"),
                                   entry(&mn, 0, nullptr, "\n#    Names of initial variables"),
                                   entry(&mv, 4, names, initialBlock),
                                   entry(&md, 0, nullptr, nullptr)};
  const int r = amatWriteAll(path, format, "Aquillrun", "1.4", str(description), table, in.initialDescription ? 6 : 5);
  free(values);
  free(names);
  free(descr);
  return r != 0 ? 1 : 0;
}

int aquillrunWriteOld(const char* path, int format, const char* description, const double* stateScales,
                      SimulationInput in) {
  (void)stateScales;
  // Expects the record to hold np parameters first and nx states right after them. The test below
  // keeps both loops inside the ni rows.
  const int np = in.np > 0 ? in.np : 0, nx = in.nx > 0 ? in.nx : 0;
  if (np + nx > in.ni) {
    setError("Not enough memory to write data on file\n");
    return 1;
  }
  char** pnames = (char**)malloc(sizeof(char*) * (size_t)(np ? np : 1));
  char** xnames = (char**)malloc(sizeof(char*) * (size_t)(nx ? nx : 1));
  double* pvals = (double*)malloc(sizeof(double) * (size_t)(np ? np : 1));
  double* xvals = (double*)malloc(sizeof(double) * (size_t)(nx ? nx : 1));
  if (!pnames || !xnames || !pvals || !xvals) {
    free(pnames);
    free(xnames);
    free(pvals);
    free(xvals);
    noMemoryToWrite();
    return 1;
  }
  for (int i = 0; i < np; ++i) {
    pnames[i] = in.initialName[i];
    pvals[i] = in.initialValue[i].value;
  }
  for (int i = 0; i < nx; ++i) {
    xnames[i] = in.initialName[np + i];
    xvals[i] = in.initialValue[np + i].value;
  }
  double exp7[7], exp[6], meth[27];
  experimentValues(in.experiment, exp7);
  // The older experiment matrix has 6 rows: MaxFixedStep is dropped and Algorithm moves up from
  // position 6 to 5. applyParts expects exactly this for versions before 1.3.
  for (int i = 0; i < 5; ++i) exp[i] = exp7[i];
  exp[5] = exp7[6];
  methodValues(in.method, meth);
  int sets[12], k = 0;
  // Slot 7, la, has no row in this layout. The 12 remaining rows match the v11 map of the reader.
  for (int i = 0; i < 13; ++i)
    if (i != 7) sets[k++] = *settingSlot(in.settings, i);
  int dims[4] = {in.ndp, in.nip, in.nlp, in.nx};
  AmatMatrix mx, mm, ms, mdim, mpn, mp, mxn, mx0;
  amatInitValue("experiment", 6, 1, doubleMatrix, exp, &mx);
  amatInitValue("method", 27, 1, doubleMatrix, meth, &mm);
  amatInitValue("settings", 12, 1, integerMatrix, sets, &ms);
  amatInitValue("dim", 4, 1, integerMatrix, dims, &mdim);
  amatInitValue("param_names", np, 0, charMatrix, pnames, &mpn);
  amatInitValue("param", np, 1, doubleMatrix, pvals, &mp);
  amatInitValue("x_names", nx, 0, charMatrix, xnames, &mxn);
  amatInitValue("x0", nx, 1, doubleMatrix, xvals, &mx0);
  const AmatWriteEntry table[8] = {entry(&mx, 0, methodDescrOld, "\n#    Experiment parameters"),
                                   entry(&mm, 0, method2Descr, "\n#    Method tuning parameters"),
                                   entry(&ms, 0, settingDescrOld, "\n#    Output parameters"),
                                   entry(&mdim, 0, dimDescr, "\n#    Dimension parameters"),
                                   entry(&mpn, 0, nullptr, "\n#    Names of model parameters"),
                                   entry(&mp, 4, pnames, "\n#    dp/ip/lp  actual values of model parameters"),
                                   entry(&mxn, 0, nullptr, "\n#    Names of state variables"),
                                   entry(&mx0, 4, xnames, "\n#    x0  initial state variables")};
  // The version text tells aquillrunRead which layout to apply, so it has to change together with
  // the tables above.
  const int r = amatWriteAll(path, format, "Aquillrun", "1.1", str(description), table, 8);
  free(pnames);
  free(xnames);
  free(pvals);
  free(xvals);
  return r != 0 ? 1 : 0;
}

}  // extern "C"

// ---- reader -----------------------------------------------------------------------

namespace {

// These numbers index the matrices and entries of ReadTable as well as the names and types in
// setup, so all four must keep the same order.
enum {
  eExperiment,
  eMethod,
  eSettings,
  eDim,
  eParamNames,
  eParam,
  eXNames,
  eX0,
  eXd0,
  eXscale,
  eTgrid,
  eInitialName,
  eInitialValue,
  eInitialDescription,
  eCount
};

// The entries point to matrices inside the same table, and the small matrices to its arrays. It
// must therefore not be copied or moved once setup has run.
struct ReadTable {
  AmatMatrix m[eCount];
  AmatReadEntry e[eCount];
  double experiment[7];
  double method[27];
  int settings[13];
  int dim[4];
};

void setup(ReadTable* t) {
  static const char* const names[eCount] = {
      "experiment", "method", "settings", "dim",   "param_names", "param",        "x_names",
      "x0",         "xd0",    "xscale",   "tgrid", "initialName", "initialValue", "initialDescription"};
  static const int types[eCount] = {doubleMatrix, doubleMatrix, integerMatrix, integerMatrix, charMatrix,
                                    doubleMatrix, charMatrix,   doubleMatrix,  doubleMatrix,  doubleMatrix,
                                    doubleMatrix, charMatrix,   doubleMatrix,  charMatrix};
  for (int i = 0; i < eCount; ++i) {
    amatInit(&t->m[i]);
    // The names are string constants; release sets them to null again before amatDel sees the
    // matrix.
    t->m[i].name = (char*)names[i];
    t->m[i].type = types[i];
    AmatReadEntry& e = t->e[i];
    memset(&e, 0, sizeof e);
    e.matrix = &t->m[i];
  }
  auto fixed = [&](int i, int rows, int cols, void* data) {
    t->m[i].nrow = rows;
    t->m[i].ncol = cols;
    t->m[i].data = data;
  };
  // These four are read into arrays of the table, so the sizes given here must not exceed the
  // array lengths. applyParts takes the actual number of rows from nrow afterwards.
  fixed(eExperiment, -7, 1, t->experiment);
  fixed(eMethod, -27, 1, t->method);
  fixed(eSettings, -13, 1, t->settings);
  fixed(eDim, 4, 1, t->dim);
  // Refers a matrix to the entry that holds its names. readRows and updateRows use one row number
  // for names and values and rely on both having the same number of rows.
  auto linked = [&](int i, int cols, int to) {
    t->m[i].ncol = cols;
    t->e[i].rowDim = 1;
    t->e[i].rowIndex = to;
  };
  linked(eParam, 1, eParamNames);
  linked(eX0, 1, eXNames);
  linked(eXd0, 1, eXNames);
  linked(eXscale, 1, eXNames);
  t->m[eTgrid].ncol = 1;
  linked(eInitialValue, 6, eInitialName);
  linked(eInitialDescription, 0, eInitialName);
}

// Frees what the reader allocated and not taken over.
void release(ReadTable* t) {
  for (int i = 0; i < eCount; ++i) {
    AmatMatrix& m = t->m[i];
    // The data of these four lie inside the table and not on the heap, so they must not reach
    // amatDel.
    if (i == eExperiment || i == eMethod || i == eSettings || i == eDim) continue;
    m.name = nullptr;  // names are constants
    amatDel(&m);
  }
}

// Hands the row array to the caller, who has to free it. Clearing the matrix keeps release from
// freeing it as well.
char** takeRows(AmatMatrix* m) {
  char** rows = (char**)m->data;
  m->data = nullptr;
  m->nrow = 0;
  return rows;
}

// Row r (from 0) of the matrix truncated to *out; false, with the failure
// text, when it holds no number in the range of an int.
bool truncated(const double* v, int r, const char* matrix, const char* path, int* out) {
  // Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3. The range is tested before the cast
  // because converting a double that does not fit an int is undefined.
  const double x = trunc(v[r]);
  if (x >= (double)INT_MIN && x <= (double)INT_MAX) {  // false for NaN
    *out = (int)x;
    return true;
  }
  setError("Matrix \"%s\" on file \"%.400s\"\nhas a value (= %g) in row %d that cannot be taken as an integer.\n",
           matrix, path, v[r], r + 1);
  return false;
}

// Takes the three parameter matrices into the record.
bool applyParts(ReadTable* t, int version, SimulationInput* in, const char* path) {
  if (t->e[eExperiment].found) {
    const int rows = t->m[eExperiment].nrow;
    const double* v = t->experiment;
    // version is the position in the list of aquillrunRead, 0 for 1.0 up to 4 for 1.4, so below 3
    // means older than 1.3.
    if (version < 3 && rows != 6) {
      setError("Matrix \"experiment\" on file \"%.400s\"\nhas %d instead of 6 rows (file version number < 1.3).\n",
               path, rows);
      return false;
    }
    QuillrunExperiment& x = in->experiment;
    // Missing rows leave the field as it was: the default from aquillrunInit for a new record, or
    // the present value when a record is updated.
    if (rows > 0) x.StartTime = v[0];
    if (rows > 1) x.StopTime = v[1];
    if (rows > 2) x.Increment = v[2];
    if (rows > 3 && !truncated(v, 3, "experiment", path, &x.nInterval)) return false;
    if (rows > 4) x.Tolerance = v[4];
    // The sixth row changed its meaning: before 1.3 it holds Algorithm, from 1.3 on MaxFixedStep,
    // with Algorithm in the seventh.
    if (version < 3) {
      if (!truncated(v, 5, "experiment", path, &x.Algorithm)) return false;
    } else {
      if (rows > 5) x.MaxFixedStep = v[5];
      if (rows > 6 && !truncated(v, 6, "experiment", path, &x.Algorithm)) return false;
    }
  }
  if (t->e[eMethod].found) {
    int rows = t->m[eMethod].nrow;
    // From files of version 1.0 only the first 23 rows are used; fexcep and the fields after it
    // keep their values.
    if (version < 1 && rows > 23) rows = 23;
    const double* v = t->method;
    QuillrunMethod& m = in->method;
    int* ints[16] = {&m.grid, &m.nt, &m.dense, &m.evgrid, &m.evu,   &m.evuord, &m.error, &m.jac,
                     &m.xd0c, &m.f3, &m.f4,    &m.f5,     &m.debug, &m.pdebug, &m.fmax,  &m.ordmax};
    for (int i = 0; i < 16 && i < rows; ++i)
      if (!truncated(v, i, "method", path, ints[i])) return false;
    double* reals[5] = {&m.hmax, &m.hmin, &m.h0, &m.teps, &m.eveps};
    for (int i = 0; i < 5 && 16 + i < rows; ++i) *reals[i] = v[16 + i];
    if (rows > 21 && !truncated(v, 21, "method", path, &m.eviter)) return false;
    if (rows > 22) m.delaym = v[22];
    if (rows > 23 && !truncated(v, 23, "method", path, &m.fexcep)) return false;
    if (rows > 24) m.tscale = v[24];
    if (rows > 25 && !truncated(v, 25, "method", path, &m.shared)) return false;
    if (rows > 26 && !truncated(v, 26, "method", path, &m.memkey)) return false;
  }
  if (t->e[eSettings].found) {
    const int rows = t->m[eSettings].nrow;
    const int* v = t->settings;
    QuillrunSettings& s = in->settings;
    // Settings slot of each file row per layout (-1: not taken).
    static const int v14[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Versions 1.1 to 1.3 have no row for la, so from row 7 on each file row belongs to the next
    // higher slot: row 7 goes to slot 8.
    static const int v11[12] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
    // Version 1.0 also lacks lres and lshare, so its last row, 9, goes to slot 12.
    static const int v10[10] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 12};
    const int* map = version == 4 ? v14 : version >= 1 ? v11 : v10;
    const int n = version == 4 ? 13 : version >= 1 ? 12 : 10;
    // Slot 11, lshare, is left out here because its value also depends on the method and is
    // settled below.
    for (int i = 0; i < n && i < rows; ++i)
      if (map[i] != 11) *settingSlot(s, map[i]) = v[i];
    if (version >= 1) {
      // The row that holds lshare: 11 in the 1.4 layout, 10 in the one before, where the row for
      // la is missing.
      const int row = version == 4 ? 11 : 10;
      // Reads the method fields of the record, so the method matrix has to be applied before the
      // settings. grid 5 together with shared 2 sets lshare to 1 whatever the file says.
      if (in->method.grid == 5 && in->method.shared == 2)
        s.lshare = 1;
      else if (row < rows)
        s.lshare = v[row];
    }
  }
  return true;
}

bool readRows(ReadTable* t, int version, SimulationInput* in, const char* path) {
  if (version >= 2) {
    // Without names the new record simply has no variables, which is not an error.
    if (!t->e[eInitialName].found) return true;
    const int ni = t->m[eInitialValue].nrow;
    const double* v = (const double*)t->m[eInitialValue].data;
    InitialValueEntry* rows = (InitialValueEntry*)calloc((size_t)(ni > 0 ? ni : 1), sizeof(InitialValueEntry));
    if (!rows) {
      setError(kNoStorage, sysError());
      return false;
    }
    int count[9] = {0};
    for (int i = 0; i < ni; ++i) {
      InitialValueEntry& e = rows[i];
      // Column c starts at c * ni. With ni = 4, row 1 has its value at 5 and its minimum at 9.
      // nominal has no column and stays 0 from calloc, which aquillrunGetScale turns into a scale
      // of 1.
      e.value = v[i + ni];
      kindOf(v[i], &e);
      e.minimum = v[i + 2 * ni];
      e.maximum = v[i + 3 * ni];
      const int cat = nearest(v[i + 4 * ni]);
      // Accepts 1 to 6 and 8. The test also keeps the index into count within its 9 elements.
      if (cat < 1 || cat > 8 || cat == 7) {
        setError("Matrix \"initial\" on file \"%.400s\"\nhas wrong variable type (= %d) in row %d.\n", path, cat,
                 i + 1);
        free(rows);
        return false;
      }
      const int base = nearest(v[i + 5 * ni]);
      if (base < 0) {
        setError(
            "Matrix \"initial\" on file \"%.400s\"\nhas wrong variable base type (= %d) in row %d (must be >=0).\n",
            path, base, i + 1);
        free(rows);
        return false;
      }
      e.category = (unsigned char)cat;
      e.baseType = (unsigned short)base;
      ++count[cat];
    }
    if (count[2] != count[3]) {
      setError(
          "Matrix \"initial\" on file \"%.400s\" is wrong.\nnumber of states (=%d) is not equal to number of state "
          "derivatives (=%d).\n",
          path, count[2], count[3]);
      free(rows);
      return false;
    }
    // States and derivatives are equal in number here, so twice the states covers both categories.
    const int sum = count[1] + 2 * count[2] + count[4] + count[5] + count[6] + count[8];
    if (sum != ni) {
      setError("Matrix \"initial\" on file \"%.400s\" is wrong.\n(unexpected error; ni=%d, ni_varType=%d).\n", path, ni,
               sum);
      free(rows);
      return false;
    }
    // The record is filled only after all checks have passed, so the failures above just have to
    // free rows.
    in->ni = ni;
    in->initialValue = rows;
    in->initialName = takeRows(&t->m[eInitialName]);
    in->initialDescription = t->e[eInitialDescription].found ? takeRows(&t->m[eInitialDescription]) : nullptr;
    in->ndp = in->np = count[1];
    in->nip = in->nlp = 0;
    in->nx = count[2];
    in->ny = count[4];
    in->nu = count[5];
    in->nw = count[6];
    return true;
  }
  const int np = t->e[eParam].found ? t->m[eParam].nrow : 0;
  const int nx = t->e[eX0].found ? t->m[eX0].nrow : 0;
  // The old layout has no rows for derivatives, so one is added per state. With np = 2 and nx = 3
  // there are 8 rows: 0 and 1 parameters, 2 to 4 states, 5 to 7 derivatives.
  const int ni = np + 2 * nx;
  InitialValueEntry* rows = (InitialValueEntry*)calloc((size_t)(ni > 0 ? ni : 1), sizeof(InitialValueEntry));
  char** names = (char**)calloc((size_t)(ni > 0 ? ni : 1), sizeof(char*));
  if (!rows || !names) {
    free(rows);
    free(names);
    setError(kNoStorage, sysError());
    return false;
  }
  char** pn = (char**)t->m[eParamNames].data;
  char** xn = (char**)t->m[eXNames].data;
  const double* pv = (const double*)t->m[eParam].data;
  const double* xv = (const double*)t->m[eX0].data;
  bool ok = true;
  for (int i = 0; i < ni && ok; ++i) {
    InitialValueEntry& e = rows[i];
    const char* name = "";
    if (i < np) {
      e.value = pv[i];
      e.kind = aquillrunFixed;
      e.category = 1;
      name = pn && pn[i] ? pn[i] : "";
    } else if (i < np + nx) {
      e.value = xv[i - np];
      e.kind = aquillrunFixed;
      e.category = 2;
      name = xn && xn[i - np] ? xn[i - np] : "";
    } else {
      // Derivatives are free, start at 0 and have an empty name. Because of the empty name
      // aquillrunWrite leaves them out.
      e.kind = aquillrunFree;
      e.category = 3;
    }
    names[i] = dup(name);
    ok = names[i] != nullptr;
  }
  if (!ok) {
    freeTexts(names, ni);
    free(rows);
    setError(kNoStorage, sysError());
    return false;
  }
  in->ni = ni;
  in->initialValue = rows;
  in->initialName = names;
  in->initialDescription = nullptr;
  in->ndp = in->np = np;
  in->nip = in->nlp = 0;
  in->nx = nx;
  return true;
}

// The file updates the values of the record's variables.
bool updateRows(ReadTable* t, int version, SimulationInput* in, const char* path) {
  AmatMatrix model;
  // The matrix only borrows the names of the record for the search, so it must not be released
  // with amatDel.
  amatInitValue("initialName", in->ni, 0, charMatrix, in->initialName, &model);
  auto update = [&](int namesEntry, const double* values, int ncolStride, bool newLayout, int category,
                    const char* what) -> bool {
    AmatMatrix& fileNames = t->m[namesEntry];
    // index[i] is the record row that belongs to row i of the file, or negative if the record has
    // no such name. The order of variables in the file is therefore free.
    int* index = amatTextIndex(0, model, fileNames);
    if (!index) return false;
    char** fn = (char**)fileNames.data;
    const int n = fileNames.nrow;
    for (int i = 0; i < n; ++i) {
      const int j = index[i];
      // An unknown variable is reported and skipped; the read as a whole still succeeds.
      if (j < 0) {
        char text[AMAT_ERROR_SIZE];
        snprintf(text, sizeof text, "... %s \"%.400s\" in file \"%.400s\" ignored (not in model).\n", what,
                 fn && fn[i] ? fn[i] : "", path);
        aprint(0, text);
        continue;
      }
      InitialValueEntry& e = in->initialValue[j];
      if (newLayout) {
        // ncolStride is the number of rows in the file matrix, the distance between two columns.
        // Category and base type in the file are not taken over, so the record keeps its own.
        e.value = values[i + ncolStride];
        kindOf(values[i], &e);
        e.minimum = values[i + 2 * ncolStride];
        e.maximum = values[i + 3 * ncolStride];
        if (e.category == 8 && t->e[eInitialDescription].found && in->initialDescription) {
          // The new text is copied before the old one is freed, so a failed allocation leaves the
          // entry with a valid description.
          char* d = dup(((char**)t->m[eInitialDescription].data)[i] ? ((char**)t->m[eInitialDescription].data)[i] : "");
          if (!d) {
            free(index);
            setError(kNoStorage, sysError());
            return false;
          }
          free(in->initialDescription[j]);
          in->initialDescription[j] = d;
        }
      } else {
        // Old files carry nothing but the value, so the remaining fields are reset to those of a
        // fixed variable and the category comes from the matrix being read.
        e.value = values[i];
        e.kind = aquillrunFixed;
        e.category = (unsigned char)category;
        e.baseType = 0;
        e.weight = e.minimum = e.maximum = e.nominal = 0;
      }
    }
    free(index);
    return true;
  };
  if (version >= 2) {
    // Names without their values change nothing.
    if (!t->e[eInitialName].found || !t->e[eInitialValue].found) return true;
    return update(eInitialName, (const double*)t->m[eInitialValue].data, t->m[eInitialValue].nrow, true, 0,
                  "initial variable");
  }
  // Parameters come before states. If the second update fails the first has already changed the
  // record, which does no harm because aquillrunRead passes in a copy and drops it.
  if (t->e[eParamNames].found && t->e[eParam].found &&
      !update(eParamNames, (const double*)t->m[eParam].data, 0, false, 1, "parameter"))
    return false;
  if (t->e[eXNames].found && t->e[eX0].found && !update(eXNames, (const double*)t->m[eX0].data, 0, false, 2, "state"))
    return false;
  return true;
}

}  // namespace

extern "C" {

// Without in the result is a new record that the caller has to empty with aquillrunDel and then
// free. With in that record is updated and returned. Null means failure.
SimulationInput* aquillrunRead(const char* path, SimulationInput* in) {
  SimulationInput* target = nullptr;
  if (in) {
    // Checked before the copy is made, since aquillrunCopy and the row loops use these counts as
    // array lengths.
    const int counts[7] = {in->np, in->nx, in->ny, in->nu, in->nw, in->ni, in->ntgrid};
    const char* const names[7] = {"np", "nx", "ny", "nu", "nw", "ni", "ntgrid"};
    for (int i = 0; i < 7; ++i)
      if (counts[i] < 0) {
        setError(
            "Programming error detected when reading quillrun input file \"%.400s\":\nFunction aquillrunRead is "
            "called with wrong value of variable\n\"%.400s\" (must be >= 0).\n",
            str(path), names[i]);
        return nullptr;
      }
    // Work on a copy: a failed read leaves the record as it was.
    target = aquillrunCopy(in);
  } else {
    target = aquillrunNew();
  }
  if (!target) return nullptr;
  auto fail = [&]() -> SimulationInput* {
    aquillrunDel(target);
    free(target);
    return nullptr;
  };
  AmatGetFile file;
  if (amatGetOpen(path, "Aquillrun", nullptr, &file) != 0) return fail();
  char* versionText = amatGetVersion(&file);
  int version = -1;
  static const char* const versions[5] = {"1.0", "1.1", "1.2", "1.3", "1.4"};
  // The position found here is the version number that applyParts, readRows and updateRows compare
  // with. A missing version text leaves -1 and is refused like an unknown one.
  for (int i = 0; i < 5; ++i)
    if (versionText && strcmp(versionText, versions[i]) == 0) version = i;
  if (version < 0) {
    setError(
        "Version \"%.400s\" of file \"%.400s\" cannot be read\n(versions 1.0, 1.1, 1.2, 1.3 and 1.4 are "
        "read).\n",
        str(versionText), str(path));
    free(versionText);
    amatGetClose(&file);
    return fail();
  }
  free(versionText);
  ReadTable t;
  setup(&t);
  if (amatReadAll2(&file, t.e, eCount) != 0) {
    release(&t);
    return fail();
  }
  bool ok = applyParts(&t, version, target, str(path));
  // A given record keeps its set of variables and gets new values for those found by name; a new
  // record takes its variables from the file.
  if (ok) ok = in ? updateRows(&t, version, target, str(path)) : readRows(&t, version, target, str(path));
  if (ok && t.e[eTgrid].found && t.m[eTgrid].nrow > 0) {
    if (target->ntgrid > 0) free(target->tgrid);
    target->ntgrid = t.m[eTgrid].nrow;
    target->tgrid = (double*)t.m[eTgrid].data;
    // The grid now belongs to the record, so the pointer is cleared to keep release from freeing
    // it.
    t.m[eTgrid].data = nullptr;
    t.m[eTgrid].nrow = 0;
  }
  // Runs on success and on failure alike, because whatever the record took over is no longer in
  // the table.
  release(&t);
  if (!ok) return fail();
  if (!in) return target;
  // Commit: the record takes the copy's contents.
  aquillrunDel(in);
  *in = *target;
  // Frees just the structure; its arrays now belong to the caller's record, so aquillrunDel must
  // not be used on it.
  free(target);
  return in;
}

}  // extern "C"
