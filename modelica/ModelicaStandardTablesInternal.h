/* Helpers shared by the table objects of the table library (1-D, time and
 * 2-D tables).  Internal: not part of the library's interface. */
#ifndef MODELICA_STANDARD_TABLES_INTERNAL_H
#define MODELICA_STANDARD_TABLES_INTERNAL_H

#include <stddef.h>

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

}  // namespace qtab

#endif
