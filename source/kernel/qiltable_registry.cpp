// The kernel table registry: registration, the matrix-file cache, the
// one-dimensional, two-dimensional and time evaluations, listing and
// clearing.
//
// Errors unwind through QuillrunError: no frame here owns anything with a
// destructor.
#include <limits.h>
#include <stdarg.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "amat.h"
#include "qiltable.h"
#include "qin_runtime.h"
#include "usertab.h"

// Registers interpolation tables after checking them and evaluates them by their index in this
// array. An evaluation finds the entry, checks kind and column, moves a remembered interval to the
// input and applies a linear formula or a cubic from the spline helpers. Time tables also register
// their next breakpoint as a time event, so their calls at events must come before those between
// events. Entries only point at their values, which may lie in the file cache, and even a plain
// evaluation changes the remembered interval.
TableRegistryEntry qilTable[QIL_TABLE_CAPACITY];
// Highest valid identifier, -1 when the registry is empty. Lowering it is enough to forget tables,
// because entries above it are not reachable through entryOf.
int lastTableID = -1;

namespace {

// Owns its matrix. A registered table may point straight into matrix.data, so freeing a node
// invalidates that table.
struct TableMatrixNode {
  TableMatrixNode* next;
  AmatMatrix matrix;
};

// fileName is the caller's pointer, not a copy. The text must stay alive and unchanged as long as
// the entry is cached, since later lookups compare against it.
struct TableFileEntry {
  const char* fileName;
  TableFileEntry* next;
  TableMatrixNode* matrices;
};

TableFileEntry* fileList = nullptr;

// Raises the text formatted into amatError; answers 0 for the callers that
// go on when no catch point is armed.
__attribute__((format(printf, 1, 2))) double fail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(amatError, sizeof amatError, format, ap);
  // Ended before the raise, because QuillrunError may leave this frame for good.
  va_end(ap);
  QuillrunError(amatError);
  return 0.0;
}

int roundArg(double x) {
  // NaN and values too large for int become INT_MIN, which the identifier, column and kind checks
  // then refuse. Otherwise 2.5 gives 3 and -2.5 gives -3.
  if (!(fabs(x) < 2147483647.0)) return INT_MIN;
  return x >= 0.0 ? (int)(x + 0.5) : (int)(x - 0.5);
}

// Relative tolerance for time comparisons: 1e-5 at x = 10, but nothing at x = 0, where the
// comparison becomes exact.
inline double eps(double x) { return fabs(x) * 1e-6; }

// Element (i, j), 1-based.
inline double at(const TableRegistryEntry& e, int i, int j) {
  // In a table of 3 rows and 2 columns, element (2,2) is at index 4 column by column and at index
  // 3 row by row.
  return e.colWise ? e.table[(i - 1) + (long)(j - 1) * e.nrow] : e.table[(long)(i - 1) * e.ncol + (j - 1)];
}
inline double X(const TableRegistryEntry& e, int i) { return at(e, i, 1); }
inline double Y(const TableRegistryEntry& e, int j) { return at(e, 1, j); }

const char* nameOf(const char* s) { return s ? s : ""; }

// The entry of an identifier, or null after the range error.
TableRegistryEntry* entryOf(int id) {
  // An empty registry refuses every identifier, though the message then shows the range 0 .. 0.
  if (id < 0 || id > lastTableID) {
    fail("ID (= %d) of a table is not in the range 0 .. %d\n", id, lastTableID < 0 ? 0 : lastTableID);
    return nullptr;
  }
  return &qilTable[id];
}

const char* kindText(int nipo) { return nipo == 0 ? "time" : (nipo == 1 ? "1D" : "2D"); }

TableRegistryEntry* entryOfKind(int id, int nipo) {
  TableRegistryEntry* e = entryOf(id);
  if (!e) return nullptr;
  // The kind must match exactly: a time table cannot be read by the one-dimensional functions,
  // even though both have the same shape.
  if (e->nipo != nipo) {
    fail("Table \"%s(%d,%d)\" is not defined for %s-interpolation\n(table defined for %dD-interpolation).\n",
         nameOf(e->tableName), e->nrow, e->ncol, kindText(nipo), e->nipo);
    return nullptr;
  }
  return e;
}

bool columnOk(const TableRegistryEntry* e, int c, const char* prefix, const char* kind) {
  // Column 1 holds the abscissa, so a table with 4 columns can be read in columns 2 to 4.
  if (c >= 2 && c <= e->ncol) return true;
  fail("%sTable \"%s(%d,%d)\" is used for %s-interpolation\nin column %d, which is out of range.\n", prefix,
       nameOf(e->tableName), e->nrow, e->ncol, kind, c);
  return false;
}

bool strictColumn(const TableRegistryEntry* e, int v, const char* valueFormat) {
  // Looks only at the interval about to be used, which must have v < nrow. It guards the division
  // by the interval width: time tables may be registered with equal abscissas, and the values are
  // not copied, so they can change after registration. A NaN also fails.
  if (X(*e, v) < X(*e, v + 1)) return true;
  char format[400];
  // The text is formatted twice. This pass inserts the number format, and each doubled percent
  // sign becomes a single one for the next pass.
  snprintf(format, sizeof format,
           "The values of the first column of table \"%%s(%%d,%%d)\" are\nNOT STRICT monotonically increasing "
           "because\n   %%s(%%d,1) (=%s) >=\n   %%s(%%d,1) (=%s).\n",
           valueFormat, valueFormat);
  const char* n = nameOf(e->tableName);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(amatError, sizeof amatError, format, n, e->nrow, e->ncol, n, v, X(*e, v), n, v + 1, X(*e, v + 1));
#pragma GCC diagnostic pop
  QuillrunError(amatError);
  return false;
}

// ---- file cache --------------------------------------------------------------

void freeFileEntry(TableFileEntry* f) {
  for (TableMatrixNode* m = f->matrices; m;) {
    // The link is read before the node that holds it is freed.
    TableMatrixNode* next = m->next;
    amatDel(&m->matrix);
    free(m);
    m = next;
  }
  free(f);
}

void dropFileEntry(TableFileEntry* f) {
  // Walks the links rather than the entries, so the head of the list needs no special case. The
  // entry must be unlinked before it is freed, or the next lookup would read freed memory.
  for (TableFileEntry** p = &fileList; *p; p = &(*p)->next)
    if (*p == f) {
      *p = f->next;
      break;
    }
  freeFileEntry(f);
}

}  // namespace

extern "C" {

int qilTableCheckName(const char* name) {
  // Null, "NoName", empty text and text of blanks only all mean that no name was given.
  if (!name || strcmp(name, "NoName") == 0) return 0;
  for (const char* s = name; *s; ++s)
    if (*s != ' ') return 1;
  return 0;
}

}  // extern "C"

namespace {

TableFileEntry* qilTableLocateFile(const char* fileName, int* failed) {
  *failed = 0;
  // Ends up at the link of the last entry, so a new file is appended there and the list keeps its
  // loading order.
  TableFileEntry** tail = &fileList;
  for (TableFileEntry* f = fileList; f; f = f->next) {
    // A hit returns the matrices already read. A file that changes on disk is not seen again until
    // qilTableClear.
    if (strcmp(f->fileName, fileName) == 0) return f;
    tail = &f->next;
  }
  char line[1200];
  snprintf(line, sizeof line, "... \"%s\" loading (tables for interpolation)", fileName);
  QuillrunMessage(line);
  AmatGetFile file;
  memset(&file, 0, sizeof file);
  if (amatGetOpen(fileName, "NoClass", nullptr, &file) != 0) {
    *failed = 1;
    QuillrunError(amatError);
    return nullptr;
  }
  TableFileEntry* entry = (TableFileEntry*)calloc(1, sizeof(TableFileEntry));
  if (!entry) {
    amatGetClose(&file);
    *failed = 1;
    fail("Not enough storage available to read matrices\nfrom file \"%s\".\n", fileName);
    return nullptr;
  }
  entry->fileName = fileName;
  *tail = entry;
  TableMatrixNode** last = &entry->matrices;
  for (;;) {
    // Allocated before it is known whether another matrix follows, so the last node of the loop is
    // released unused.
    TableMatrixNode* node = (TableMatrixNode*)calloc(1, sizeof(TableMatrixNode));
    if (!node) {
      amatGetClose(&file);
      dropFileEntry(entry);
      *failed = 1;
      fail("Not enough storage available to read matrix\nfrom file \"%s\".\n", fileName);
      return nullptr;
    }
    amatInit(&node->matrix);
    const int r = amatGetMatrix(&file, &node->matrix);
    // This result ends the list normally. 0 means a matrix was read, and any other value fails the
    // whole file.
    if (r == 3) {
      free(node);
      break;
    }
    if (r != 0) {
      // a file that could not be read whole is not kept
      amatDel(&node->matrix);
      free(node);
      amatGetClose(&file);
      // All clean-up comes before the raise, since control may not return. Dropping the entry lets
      // a later call try the file again.
      dropFileEntry(entry);
      *failed = 1;
      QuillrunError(amatError);
      return nullptr;
    }
    *last = node;
    last = &node->next;
  }
  amatGetClose(&file);
  return entry;
}

// ---- interval searches -----------------------------------------------------------

int searchLinear(const TableRegistryEntry& e, int v, double u, int lo, int hi, bool columns) {
  // Answers the lower index of the interval, kept within lo .. hi, so inputs outside the grid use
  // the first or last interval. With X = 1, 2, 4 and u = 3, a start at 1 moves to 2. The walk
  // begins at the remembered interval and costs only the steps moved. A u exactly on a grid point
  // does not leave the current interval.
  auto G = [&](int k) { return columns ? Y(e, k) : X(e, k); };
  while (v < hi && u > G(v + 1)) ++v;
  while (v > lo && u < G(v)) --v;
  return v;
}

int searchSpline(const TableRegistryEntry& e, int v, double u, int lo, int n, bool columns) {
  // Answers the upper index of the interval instead, with one extra position at each end. With X =
  // 1, 2, 4 and lo = 1, u = 3 gives 3, u = 0 gives 1 (before the table) and u = 5 gives 4, that is
  // n + 1 (after it).
  auto G = [&](int k) { return columns ? Y(e, k) : X(e, k); };
  while (v <= n && u > G(v)) ++v;
  while (v > lo && u < G(v - 1)) --v;
  return v;
}

// Segment of a 1-D or time table for u: value and derivatives 1..3 by u.
struct Segment {
  // Derivatives by the table input, not by time; the callers apply the chain rule.
  double y, y1, y2, y3;
};

bool oneDimensional(TableRegistryEntry* e, int c, double u, Segment* out) {
  *out = {0, 0, 0, 0};
  // A single row is a constant, so the derivatives stay zero.
  if (e->nrow == 1) {
    out->y = at(*e, 1, c);
    return true;
  }
  if (e->nipoType == 0) {
    // The remembered row is forced into the range this search allows, because at() checks no
    // bounds.
    int v = e->lastRow < 1 ? 1 : (e->lastRow > e->nrow - 1 ? e->nrow - 1 : e->lastRow);
    v = searchLinear(*e, v, u, 1, e->nrow - 1, false);
    e->lastRow = v;
    if (!strictColumn(e, v, "%e")) return false;
    const double slope = (at(*e, v + 1, c) - at(*e, v, c)) / (X(*e, v + 1) - X(*e, v));
    out->y = at(*e, v, c) + (u - X(*e, v)) * (at(*e, v + 1, c) - at(*e, v, c)) / (X(*e, v + 1) - X(*e, v));
    out->y1 = slope;
    // y2 and y3 stay zero on a straight segment.
    return true;
  }
  int v = e->lastRow < 1 ? 1 : (e->lastRow > e->nrow + 1 ? e->nrow + 1 : e->lastRow);
  v = searchSpline(*e, v, u, 1, e->nrow, false);
  e->lastRow = v;
  SplineCoefficients k;
  // Row 1 or nrow + 1 selects a virtual segment beyond the table. The coefficients hold for the
  // distance from the returned base, not for u itself.
  const double base = qilTableSpline(&k, e->table, v, c, e->colWise, e->nrow, e->ncol);
  const double s = u - base;
  out->y = ((k.d * s + k.c) * s + k.b) * s + k.a;
  out->y1 = (3 * k.d * s + 2 * k.c) * s + k.b;
  out->y2 = 6 * k.d * s + 2 * k.c;
  out->y3 = 6 * k.d;
  return true;
}

TableRegistryEntry* oneDimensionalEntry(double id, double column, int* c, const char* prefix) {
  TableRegistryEntry* e = entryOfKind(roundArg(id), 1);
  if (!e) return nullptr;
  *c = roundArg(column);
  if (!columnOk(e, *c, prefix, "1D")) return nullptr;
  return e;
}

// The 2-D surface: value and partial derivatives.
struct Surface {
  double z, z1, z2, z11, z12, z22;
};

bool twoDimensional(TableRegistryEntry* e, double u1, double u2, Surface* out);

}  // namespace

// The bivariate evaluation lives beside this file.
bool qilTableBicubic(const TableRegistryEntry& e, int t, int j, double u1, double u2, double* partials);

namespace {

bool twoDimensional(TableRegistryEntry* e, double u1, double u2, Surface* out) {
  *out = {0, 0, 0, 0, 0, 0};
  // With one value in each direction the surface is constant, linear or smooth alike. This has to
  // come first, since the smooth method refuses such a table.
  if (e->nrow <= 2 && e->ncol <= 2) {
    out->z = at(*e, 2, 2);
    return true;
  }
  if (e->nipoType == 1) {
    int v = e->lastRow < 2 ? 2 : (e->lastRow > e->nrow + 1 ? e->nrow + 1 : e->lastRow);
    int w = e->lastColumn < 2 ? 2 : (e->lastColumn > e->ncol + 1 ? e->ncol + 1 : e->lastColumn);
    v = searchSpline(*e, v, u1, 2, e->nrow, false);
    w = searchSpline(*e, w, u2, 2, e->ncol, true);
    e->lastRow = v;
    e->lastColumn = w;
    double p[6];
    // Fails when just one direction has a single grid value: smooth tables need at least two
    // values along both inputs.
    if (!qilTableBicubic(*e, v, w, u1, u2, p)) return false;
    *out = {p[0], p[1], p[2], p[3], p[4], p[5]};
    return true;
  }
  // linear; a direction with one grid value is constant along it
  const bool rows = e->nrow > 2, cols = e->ncol > 2;
  int v = 2, w = 2;
  if (rows) {
    v = e->lastRow < 2 ? 2 : (e->lastRow > e->nrow - 1 ? e->nrow - 1 : e->lastRow);
    v = searchLinear(*e, v, u1, 2, e->nrow - 1, false);
    e->lastRow = v;
    if (!strictColumn(e, v, "%e")) return false;
  }
  if (cols) {
    w = e->lastColumn < 2 ? 2 : (e->lastColumn > e->ncol - 1 ? e->ncol - 1 : e->lastColumn);
    w = searchLinear(*e, w, u2, 2, e->ncol - 1, true);
    e->lastColumn = w;
    // Written as a negation so that a NaN in the grid is refused too.
    if (!(Y(*e, w) < Y(*e, w + 1))) {
      const char* n = nameOf(e->tableName);
      fail("The values of the first row of table \"%s(%d,%d)\" are\nNOT STRICT monotonically increasing "
           "because\n   %s(1,%d) (=%e) >=\n   %s(1,%d) (=%e).\n",
           n, e->nrow, e->ncol, n, w, Y(*e, w), n, w + 1, Y(*e, w + 1));
      return false;
    }
  }
  // In a constant direction both corners are the same element and the width is 1, so the
  // differences vanish without a division by zero.
  const int v1 = rows ? v + 1 : v, w1 = cols ? w + 1 : w;
  const double s1 = rows ? u1 - X(*e, v) : 0.0, dx1 = rows ? X(*e, v + 1) - X(*e, v) : 1.0;
  const double s2 = cols ? u2 - Y(*e, w) : 0.0, dx2 = cols ? Y(*e, w + 1) - Y(*e, w) : 1.0;
  // Interpolates along u1 on both edges, then along u2 between them. With corner values 0 and 10
  // on one edge, 20 and 50 on the other, widths 2 and 1 and offsets 1 and 0.5: Sa = 5, Sb = 15, Za
  // = 5, Zb = 35, so z = 20, z1 = 10, z2 = 30 and z12 = 10. z11 and z22 stay zero.
  const double Sa = (at(*e, v1, w) - at(*e, v, w)) / dx1;
  const double Sb = (at(*e, v1, w1) - at(*e, v, w1)) / dx1;
  const double Za = at(*e, v, w) + s1 * Sa;
  const double Zb = at(*e, v, w1) + s1 * Sb;
  out->z = Za + s2 * (Zb - Za) / dx2;
  out->z1 = Sa + s2 * (Sb - Sa) / dx2;
  out->z2 = (Zb - Za) / dx2;
  out->z12 = (Sb - Sa) / dx2;
  return true;
}

// ---- time tables -------------------------------------------------------------------

double timeTableSegment(TableRegistryEntry* e, int c, double x) {
  // Needs at least two rows and lastRow within 1 .. nrow-1. The spline helper counts by the upper
  // row, hence v + 1, which never selects a virtual segment: beyond the table the end segment
  // simply continues.
  const int v = e->lastRow;
  if (e->nipoType == 1) {
    SplineCoefficients k;
    const double base = qilTableSpline(&k, e->table, v + 1, c, e->colWise, e->nrow, e->ncol);
    const double s = x - base;
    return ((k.d * s + k.c) * s + k.b) * s + k.a;
  }
  return at(*e, v, c) + (x - X(*e, v)) * (at(*e, v + 1, c) - at(*e, v, c)) / (X(*e, v + 1) - X(*e, v));
}

// Steps the remembered segment of a Ini2 table to tau (also backward).
int advance(const TableRegistryEntry* e, int v, double tau) {
  // A breakpoint counts as reached slightly early, so an event that lands just before it still
  // enters the next segment. Periodic tables add a share of the period, because eps() vanishes at
  // abscissa 0. Equal abscissas are stepped over: with X = 0, 1, 1, 2 and tau = 1 the result is 3,
  // the right side of the jump.
  const double periodic = e->extrapolation == 2 ? (X(*e, e->nrow) - X(*e, 1)) * 1e-6 : 0.0;
  while (v < e->nrow - 1 && tau >= X(*e, v + 1) - eps(X(*e, v + 1)) - periodic) ++v;
  while (v > 1 && tau < X(*e, v) - eps(X(*e, v)) - periodic) --v;
  return v;
}

}  // namespace

extern "C" {

// ---- registration -------------------------------------------------------------------

double qilTableInit(const char* tableName, const char* fileName, const double* table, int nrow, int ncol,
                    double nipo_, double nipoType_, double colWise_) {
  const int nipo = roundArg(nipo_), nipoType = roundArg(nipoType_);
  if (nipo < 0 || nipo > 2)
    return fail("Argument 1 (nipo=%d) of function \"qilTableInit\"\nhas to be 0 (time-interpolation), 1 "
                "(1D-interpolation)\nor 2 (2D-interpolation).\n",
                nipo);
  if (nipoType != 0 && nipoType != 1)
    return fail("Argument 1 (nipoType=%d) of function \"qilTableInit\"\nhas to be 0 (linear), or 1 (spline)\n",
                nipoType);
  // Every check runs before a slot is taken, so a refused table leaves lastTableID unchanged. The
  // returned 0 alone does not show a failure, because it is also the first valid identifier.
  if (lastTableID >= QIL_TABLE_CAPACITY - 1)
    return fail("The maximum number of tables (= %d) is reached.\nNo more table memory is available\n",
                QIL_TABLE_CAPACITY);
  int colWise = roundArg(colWise_);
  const bool haveTable = qilTableCheckName(tableName) != 0, haveFile = qilTableCheckName(fileName) != 0;
  if (!haveTable && haveFile)
    return fail("The file name for a table (= \"%s\") is defined,\nbut not the corresponding table name "
                "(tableName).\n",
                fileName);
  // The names choose the source: both mean a matrix file, a table name alone means usertab, and
  // neither means the array passed in.
  if (haveTable && haveFile) {
    int failed = 0;
    TableFileEntry* f = qilTableLocateFile(fileName, &failed);
    if (failed || !f) return 0.0;
    const TableMatrixNode* m = f->matrices;
    while (m && !(m->matrix.name && strcmp(m->matrix.name, tableName) == 0)) m = m->next;
    if (!m) return fail("Matrix \"%s\" not found on file \"%s\".\n", tableName, fileName);
    if (m->matrix.type != doubleMatrix) return fail("Table matrix \"%s\" has not the required datatype\n", tableName);
    // Borrowed from the file cache and stored column by column, so the size and colWise arguments
    // of the caller are replaced.
    table = (const double*)m->matrix.data;
    nrow = m->matrix.nrow;
    ncol = m->matrix.ncol;
    colWise = 1;
  } else if (haveTable) {
    // Zero sizes and a null pointer make the checks below refuse the table if usertab fills in
    // nothing.
    int dims[2] = {0, 0};
    double* values = nullptr;
    usertab(const_cast<char*>(tableName), nipo, dims, &colWise, &values);
    table = values;
    nrow = dims[0];
    ncol = dims[1];
  }
  const char* n = nameOf(tableName);
  // A 2-D table spends its first row and first column on the grids, so it needs 2 by 2 for one
  // value. The other kinds manage with one row and an abscissa column.
  if (nipo == 2 ? (nrow < 2 || ncol < 2) : (nrow < 1 || ncol < 2))
    return fail("Table matrix \"%s(%d,%d)\" does not have appropriate\ndimensions for %s.\n", n, nrow, ncol,
                nipo == 0 ? "time interpolation" : (nipo == 1 ? "1D interpolation" : "2D interpolation"));
  if (!table) return fail("Table matrix \"%s(%d,%d)\" has no values.\n", n, nrow, ncol);
  // Built in a local so that the accessors work during the checks while the registry is still
  // untouched.
  TableRegistryEntry e;
  memset(&e, 0, sizeof e);
  e.table = table;
  e.colWise = colWise;
  e.nrow = nrow;
  e.ncol = ncol;
  // Element (1,1) of a 2-D table belongs to neither grid and is left out of the order check.
  const int first = nipo == 2 ? 2 : 1;
  for (int i = first; i < nrow; ++i) {
    const double a = X(e, i), b = X(e, i + 1);
    // Time tables may repeat an abscissa, which describes a jump. The other kinds must increase
    // strictly.
    if (nipo == 0 ? a > b : a >= b)
      return fail(nipo == 0 ? "The values of the first column of table \"%s(%d,%d)\" are\nNOT monotonically "
                              "increasing because\n   %s(%d,1) (=%23.15e) >\n   %s(%d,1) (=%23.15e).\n"
                            : "The values of the first column of table \"%s(%d,%d)\" are\nNOT STRICT monotonically "
                              "increasing because\n   %s(%d,1) (=%23.15e) >=\n   %s(%d,1) (=%23.15e).\n",
                  n, nrow, ncol, n, i, a, n, i + 1, b);
  }
  if (nipo == 2)
    for (int j = 2; j < ncol; ++j) {
      const double a = Y(e, j), b = Y(e, j + 1);
      if (a >= b)
        return fail("The values of the first row of table \"%s(%d,%d)\" are\nNOT STRICT monotonically increasing "
                    "because\n   %s(1,%d) (=%23.15e) >=\n   %s(1,%d) (=%23.15e).\n",
                    n, nrow, ncol, n, j, a, n, j + 1, b);
    }
  const int id = lastTableID + 1;
  // Both names are kept as pointers, so the caller's text must outlive the registration.
  e.tableName = tableName;
  e.fileName = fileName;
  e.nipo = nipo;
  e.nipoType = nipoType;
  e.extrapolation = 1;
  e.lastRow = e.lastColumn = nipo == 2 ? 2 : 1;
  qilTable[id] = e;
  lastTableID = id;
  return (double)id;
}

double qilTableTimeIni(const char* tableName, const char* fileName, const double* table, int nrow, int ncol,
                       double t0, double nipoType, double colWise) {
  const int before = lastTableID;
  const double idd = qilTableInit(tableName, fileName, table, nrow, ncol, 0.0, nipoType, colWise);
  // An unchanged counter is the only sure sign that the registration failed and returned.
  if (lastTableID == before) return idd;
  TableRegistryEntry& e = qilTable[lastTableID];
  // At most one segment exists, so there is no inner breakpoint to wait for.
  if (e.nrow <= 2) {
    e.lastRow = 1;
    return idd;
  }
  int v = 1;
  while (v < e.nrow - 1 && t0 >= X(e, v + 1)) ++v;
  while (v > 1 && X(e, v) > t0) --v;
  e.lastRow = v;
  // The last segment is continued beyond the table, so its end is not an event.
  if (v < e.nrow - 1) registerTimeEvent(X(e, v + 1));
  return idd;
}

int qilTableTimeIni2(int nipoType, int extrapolation, const char* tableName, const char* fileName,
                     const double* table, int nrow, double, double startTime, int ncol, int colWise) {
  const double t0 = initialTime();
  const int before = lastTableID;
  const double idd = qilTableInit(tableName, fileName, table, nrow, ncol, 0.0, (double)nipoType, (double)colWise);
  if (lastTableID == before) return (int)idd;
  const int id = lastTableID;
  TableRegistryEntry& e = qilTable[id];
  // Without a positive period, the whole-period shift below would have nothing to divide by. The
  // counter is put back before the raise, which may not return.
  if (extrapolation == 2 && e.nrow >= 2 && !(X(e, e.nrow) > X(e, 1))) {
    // a periodic table needs a period: refused, the registration undone
    lastTableID = before;
    fail("Table matrix \"%s(%d,%d)\" cannot be repeated periodically:\nits first and last abscissa values are "
         "equal.\n",
         nameOf(e.tableName), e.nrow, e.ncol);
    return 0;
  }
  if (extrapolation < 0 || extrapolation > 2) {
    fail("Extrapolation argument for table \"%s(%d,%d)\"\nis %d, which is wrong (should be 0, 1 or 2).\n",
         nameOf(e.tableName), e.nrow, e.ncol, extrapolation);
    return id;
  }
  e.extrapolation = extrapolation;
  e.startTime = startTime;
  e.lastRow = 1;
  e.timePhase = 0;
  e.timeOffset = startTime;
  const double x1 = X(e, 1), xn = X(e, e.nrow);
  if (extrapolation == 2 && xn > x1) {
    // Shifts the axis by the whole periods already past. With X from 0 to 10, startTime 0 and t0 =
    // 25, q is 2.5, the offset becomes 20 and tau is 5.
    const double q = (t0 - startTime - x1) / (xn - x1);
    if (fabs(q) < 4503599627370496.0) e.timeOffset = startTime + floor(q) * (xn - x1);
  }
  // The table has not started: evaluations answer 0 until the event at startTime changes the
  // phase.
  if (startTime - eps(startTime) > t0) {
    e.timePhase = 1;
    registerTimeEvent(startTime);
    return id;
  }
  if (e.nrow == 1) return id;
  const double tau = t0 - e.timeOffset;
  const int v = advance(&e, 1, tau);
  e.lastRow = v;
  if (extrapolation == 0) {
    if (tau < x1 - eps(x1)) {
      e.timePhase = 2;
      registerTimeEvent(e.timeOffset + x1);
    } else if (tau > xn - eps(xn)) {
      // After the last row the value is held for good, so no further event is needed.
      e.timePhase = 3;
    } else {
      registerTimeEvent(e.timeOffset + X(e, v + 1));
    }
  } else if (extrapolation == 1) {
    if (!(tau > xn - eps(xn))) registerTimeEvent(e.timeOffset + X(e, v + 1));
  } else {
    // A periodic table has a next breakpoint in every segment; in the last one it is the end of
    // the period.
    registerTimeEvent(e.timeOffset + X(e, v + 1));
  }
  return id;
}

// ---- one-dimensional evaluation ------------------------------------------------------

double qilTableIpo1(double id, double column, double u) {
  int c;
  TableRegistryEntry* e = oneDimensionalEntry(id, column, &c, "");
  if (!e) return 0.0;
  Segment s;
  // The 0.0 matters only when QuillrunError returns instead of unwinding.
  return oneDimensional(e, c, u, &s) ? s.y : 0.0;
}

double qilTableIpo1Der(double id, double column, double u, double du) {
  int c;
  TableRegistryEntry* e = oneDimensionalEntry(id, column, &c, "");
  if (!e) return 0.0;
  Segment s;
  return oneDimensional(e, c, u, &s) ? s.y1 * du : 0.0;
}

double qilTableIpo1DerDer(double id, double column, double u, double du, double ddu) {
  int c;
  TableRegistryEntry* e = oneDimensionalEntry(id, column, &c, "DerDer: ");
  if (!e) return 0.0;
  Segment s;
  // Chain rule for the second time derivative. If the table follows u squared at u = 3 with du = 2
  // and ddu = 1, this is 6*1 + 2*4 = 14. Linear tables keep only the first term.
  return oneDimensional(e, c, u, &s) ? s.y1 * ddu + s.y2 * du * du : 0.0;
}

double qilTableIpo1DerDerDer(double id, double column, double u, double du, double ddu, double dddu) {
  int c;
  TableRegistryEntry* e = oneDimensionalEntry(id, column, &c, "DerDerDer: ");
  if (!e) return 0.0;
  Segment s;
  // The factor 3 comes from differentiating both terms of the second derivative once more.
  return oneDimensional(e, c, u, &s) ? s.y1 * dddu + 3 * s.y2 * du * ddu + s.y3 * du * du * du : 0.0;
}

// ---- two-dimensional evaluation ------------------------------------------------------

double qilTableIpo2(double id, double u1, double u2) {
  TableRegistryEntry* e = entryOfKind(roundArg(id), 2);
  if (!e) return 0.0;
  Surface s;
  return twoDimensional(e, u1, u2, &s) ? s.z : 0.0;
}

double qilTableIpo2Der(double id, double u1, double u2, double du1, double du2) {
  TableRegistryEntry* e = entryOfKind(roundArg(id), 2);
  if (!e) return 0.0;
  Surface s;
  return twoDimensional(e, u1, u2, &s) ? s.z1 * du1 + s.z2 * du2 : 0.0;
}

double qilTableIpo2DerDer(double id, double u1, double u2, double du1, double du2, double ddu1, double ddu2) {
  TableRegistryEntry* e = entryOfKind(roundArg(id), 2);
  if (!e) return 0.0;
  Surface s;
  if (!twoDimensional(e, u1, u2, &s)) return 0.0;
  // The mixed term counts twice because both orders of differentiation contribute. For a linear
  // table it is the only second-order term left.
  return s.z1 * ddu1 + s.z2 * ddu2 + s.z11 * du1 * du1 + 2 * s.z12 * du1 * du2 + s.z22 * du2 * du2;
}

// ---- time tables ----------------------------------------------------------------------

double qilTableTimeIpol(int atEvent, double id, double column, double t) {
  TableRegistryEntry* e = entryOfKind(roundArg(id), 0);
  if (!e) return 0.0;
  const int c = roundArg(column);
  if (!columnOk(e, c, "", "time")) return 0.0;
  if (e->nrow == 1) return at(*e, 1, c);
  int v = e->lastRow;
  // Only an event moves the segment forward. Between events, a t slightly past the breakpoint
  // still uses the old segment, so the solver sees a smooth function up to the event.
  if (atEvent) {
    // back first after a rollback to an earlier time
    while (v > 1 && t < X(*e, v) - eps(X(*e, v))) --v;
    if (v < e->nrow - 1) {
      // The breakpoint is still ahead, so it is registered again at this event.
      if (t < X(*e, v + 1) - eps(X(*e, v + 1))) {
        registerTimeEvent(X(*e, v + 1));
      } else {
        while (v < e->nrow - 1 && t >= X(*e, v + 1) - eps(X(*e, v + 1))) ++v;
        if (v < e->nrow - 1) registerTimeEvent(X(*e, v + 1));
      }
    }
    e->lastRow = v;
  } else if (v > 1 && t < X(*e, v) - eps(X(*e, v))) {
    while (v > 1 && t < X(*e, v) - eps(X(*e, v))) --v;
    e->lastRow = v;
  }
  // A linear segment of zero width raises an error here, while qilTableTimeIpo2 answers its upper
  // value.
  if (e->nipoType == 0 && !strictColumn(e, v, "%23.15e")) return 0.0;
  return timeTableSegment(e, c, t);
}

double qilTableTimeIpo2(int id, int c, double t) {
  TableRegistryEntry* e = entryOfKind(id, 0);
  if (!e) return 0.0;
  if (!columnOk(e, c, "", "time")) return 0.0;
  const int nrow = e->nrow;
  const double x1 = X(*e, 1), xn = X(*e, nrow);
  // When the period is zero this is false, which keeps relocatePeriod from dividing by it.
  const bool periodic = e->extrapolation == 2 && xn > x1;
  const double p = xn - x1;
  // a rollback before the current period: the period found again
  const auto relocatePeriod = [&]() {
    // Starts one period too low and then steps up, so the tolerance at the period end decides, not
    // the rounding of floor. With X from 0 to 10, startTime 0 and t = 25 the offset starts at 10,
    // tau = 15 is too large, and 20 gives tau = 5.
    e->timeOffset = (floor((t - e->startTime - x1) / p) - 1) * p + e->startTime;
    for (int k = 0; k < 4 && t - e->timeOffset >= xn - eps(xn); ++k) e->timeOffset += p;
  };
  // Phase and segment are chosen at events, and the next breakpoint is registered with them. Calls
  // between events reuse that choice.
  if (isModelicaEvent()) {
    if (e->startTime - eps(e->startTime) > t) {
      e->timePhase = 1;
      registerTimeEvent(e->startTime);
      return 0.0;
    }
    if (nrow == 1) return at(*e, 1, c);
    // Cleared first, since the phase from an earlier event may no longer hold; the hold cases
    // below set it again.
    e->timePhase = 0;
    int v = e->lastRow;
    double tau = t - e->timeOffset;
    // Covers both directions: the end of the period reached, or a rollback before its start. The
    // segment search then restarts at the first row.
    if (periodic && (tau >= xn - eps(xn) || tau < x1 - eps(x1))) {
      relocatePeriod();
      tau = t - e->timeOffset;
      v = 1;
    }
    v = advance(e, v, tau);
    e->lastRow = v;
    if (e->extrapolation == 0) {
      if (tau < x1 - eps(x1)) {
        registerTimeEvent(e->timeOffset + x1);
        e->timePhase = 2;
        return at(*e, 1, c);
      }
      if (tau > xn - eps(xn)) {
        e->timePhase = 3;
        return at(*e, nrow, c);
      }
      registerTimeEvent(e->timeOffset + X(*e, v + 1));
    } else if (e->extrapolation == 1) {
      if (!(tau > xn - eps(xn))) registerTimeEvent(e->timeOffset + X(*e, v + 1));
    } else {
      registerTimeEvent(e->timeOffset + X(*e, v + 1));
    }
  } else if (e->timePhase == 0 && nrow > 1) {
    // outside events the segment only goes back, after a rollback
    double tau = t - e->timeOffset;
    if (periodic && tau < x1 - eps(x1) && t >= e->startTime) {
      relocatePeriod();
      tau = t - e->timeOffset;
      e->lastRow = advance(e, 1, tau);
    } else if (e->lastRow > 1 && tau < X(*e, e->lastRow) - eps(X(*e, e->lastRow))) {
      e->lastRow = advance(e, e->lastRow, tau);
    }
  }
  // The phase decides before any interpolation, so a held value lasts until the next event even if
  // t has already crossed the limit.
  if (e->timePhase == 1) return 0.0;
  if (nrow == 1 || e->timePhase == 2) return at(*e, 1, c);
  if (e->timePhase == 3) return at(*e, nrow, c);
  const int v = e->lastRow;
  const double tau = t - e->timeOffset;
  // At a jump the width is zero within the tolerance, so the upper row is answered without
  // dividing. With values 3 and 7 at the same abscissa the result is 7.
  if (e->nipoType == 0 && X(*e, v) >= X(*e, v + 1) - eps(X(*e, v + 1))) return at(*e, v + 1, c);
  return timeTableSegment(e, c, tau);
}

double qilTableTimeTmin(int id) {
  const TableRegistryEntry* e = entryOf(id);
  // The abscissa as stored in the table, without startTime or the period shift.
  return e ? X(*e, 1) : 0.0;
}

double qilTableTimeTmax(int id) {
  const TableRegistryEntry* e = entryOf(id);
  return e ? X(*e, e->nrow) : 0.0;
}

// ---- listing and clearing ----------------------------------------------------------------

void qilTablePrint(void) {
  // 9 is the length of the heading "file name", so the column is never narrower than its title.
  int F = 9, N = 1;
  for (int id = 0; id <= lastTableID; ++id) {
    const int f = (int)strlen(nameOf(qilTable[id].fileName)), n = (int)strlen(nameOf(qilTable[id].tableName));
    if (f > F) F = f;
    if (n > N) N = n;
  }
  // Two columns of 900 and the sizes fit into the line buffer. Longer names are not shortened to
  // the width, but snprintf still cuts the line at the buffer end.
  if (F > 900) F = 900;
  if (N > 900) N = 900;
  char line[2048];
  snprintf(line, sizeof line, " %-*s  table", F, "file name");
  QuillrunMessage(line);
  const size_t len = strlen(line);
  // Turns the heading just printed into an underline of the same length, leaving the leading
  // blank.
  for (size_t i = 1; i < len; ++i) line[i] = '_';
  line[len] = '\n';
  line[len + 1] = '\0';
  QuillrunMessage(line);
  for (int id = 0; id <= lastTableID; ++id) {
    const TableRegistryEntry& e = qilTable[id];
    snprintf(line, sizeof line, " %-*s  %-*s(%d,%d)", F, nameOf(e.fileName), N, nameOf(e.tableName), e.nrow, e.ncol);
    QuillrunMessage(line);
  }
  QuillrunMessage(" ");
}

// Identifiers handed out earlier become invalid and are given out again from 0. Cached matrices
// stay, so registering the same files again does not read them.
void qilTableClearMini(void) { lastTableID = -1; }

void qilTableClear(void) {
  while (fileList) {
    TableFileEntry* next = fileList->next;
    freeFileEntry(fileList);
    fileList = next;
  }
  // Entries may point into the matrices just freed, so the tables have to go together with the
  // cache.
  lastTableID = -1;
}

int qilTableCachedFiles(void) {
  int n = 0;
  // Counts files only, however many matrices each one holds.
  for (TableFileEntry* f = fileList; f; f = f->next) ++n;
  return n;
}

}  // extern "C"
