/* Helpers shared by the table objects of the table library (1-D, time and
 * 2-D tables).  Internal: not part of the library's interface. */
#ifndef MODELICA_STANDARD_TABLES_INTERNAL_H
#define MODELICA_STANDARD_TABLES_INTERNAL_H

#include <stddef.h>
#include <stdlib.h>

#include "qin_runtime.h"

namespace qtab {

extern const char kMemoryError[];
constexpr size_t kMessageSize = 4000;

/* A table or file name is given: not null, not "NoName", not empty or blanks. */
bool namePresent(const char* s);
/* TableSource of the two names; 0 after an error (a file without a table). */
int getTableSource(const char* fileName, const char* tableName);
bool isSplineKind(int smoothness);
/* Coefficients of a spline smoothness kind; null when memory ran out. */
double* buildSplines(int smoothness, const double* values, size_t n, size_t cc, const int* cols, size_t nCols);
/* Maps *pu into [umin, umax] by whole periods umax - umin, in one step for a
 * far value.  A value that is not finite is an error ("The value <what> ..."):
 * false after it. */
bool wrapPeriodic(double* pu, double umin, double umax, const char* what);
/* Row-major copy of a table, or the hook's values: what a table object takes
 * from its source besides the file.  Answers false after an error. */
struct TableData {
  double* values;
  size_t rows;
  size_t columns;
  int source;  // TABLESOURCE_FILE, _MODEL, _FUNCTION or _FUNCTION_TRANSPOSE
  char* key;   // the shared file entry's key (file source only)
};
bool takeModelMatrix(const double* table, size_t nRow, size_t nColumn, TableData* out);
bool takeUserTable(const char* tableName, int dimensionKind, TableData* out);
/* The values of a table from its source (a shared file entry, the model's
 * matrix or the hook), asked before the table object is allocated: the
 * hook's errors do not return.  False after an error. */
bool acquireTableData(int source, const char* fileName, const char* tableName, const double* table, size_t nRow,
                      size_t nColumn, int dimensionKind, int verbose, TableData* out);
/* Gives back what acquireTableData took, when no object came to own it. */
void releaseTableData(TableData* data);

/* A zeroed table object holding the values of its source (see
 * acquireTableData), with its smoothness and extrapolation; null after an
 * error. */
template <class Table>
Table* newTableObject(int source, const char* fileName, const char* tableName, const double* table, size_t nRow,
                      size_t nColumn, int dimensionKind, int smoothness, int extrapolation, int verbose) {
  TableData data;
  if (!acquireTableData(source, fileName, tableName, table, nRow, nColumn, dimensionKind, verbose, &data))
    return nullptr;
  Table* t = (Table*)calloc(1, sizeof(Table));
  if (!t) {
    releaseTableData(&data);
    ModelicaError(kMemoryError);
    return nullptr;
  }
  t->source = data.source;
  t->key = data.key;
  t->values = data.values;
  t->rowCount = data.rows;
  t->columnCount = data.columns;
  t->smoothness = smoothness;
  t->extrapolation = extrapolation;
  return t;
}

/* A file table's values read anew by a read call. */
struct TableReread {
  const char* fileName;
  const char* tableName;
  size_t rows;
  size_t columns;
  double* values;
};
/* The start of a read call: 1.0 when there is nothing to read (not a file
 * table, or values held and no force), 0.0 when the file gave nothing, and
 * -1.0 with the fresh values in *out.  The object already holds a reference
 * to its entry, so the file is always read anew (a plain look-up would count
 * the object twice). */
double rereadFileTable(int source, const char* key, const double* held, int forceRead, int verbose, TableReread* out);

/* Coefficients for a spline smoothness kind of the selected columns into
 * *coefficients (none for other kinds; fewer than three rows fall back to
 * linear segments).  False with the memory message in msg. */
bool splinesForRead(int* smoothness, const TableReread& r, const int* cols, size_t nCols, double** coefficients,
                    char* msg);

/* The end of a read call.  The entry may hold the new values already and the
 * old ones be gone: after a fault the object is left without values, never
 * with parts of the old table, and msg is reported; else what the call built
 * is committed.  The search position starts over either way. */
template <class Table>
double commitTableRead(Table* t, bool ok, const char* msg, const TableReread& r, int smoothness, double* coefficients) {
  free(t->splineCoefficients);
  t->splineCoefficients = nullptr;
  t->lastRow = 0;
  if (!ok) {
    t->values = nullptr;
    t->rowCount = 0;
    t->columnCount = 0;
    ModelicaError(msg);
    return 0.0;
  }
  t->values = r.values;
  t->rowCount = r.rows;
  t->columnCount = r.columns;
  t->smoothness = smoothness;
  t->splineCoefficients = coefficients;
  return 1.0;
}

}  // namespace qtab

#endif
