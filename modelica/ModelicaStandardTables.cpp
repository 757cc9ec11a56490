// The one-dimensional interpolation table.
//
// Frames here may be crossed by the error unwinding: they own nothing with a
// destructor, and everything allocated is released before an error is raised.
#include "ModelicaStandardTables.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ModelicaIO.h"
#include "ModelicaStandardTablesInternal.h"
#include "qin_runtime.h"
#include "usertab.h"

namespace qtab {

const char kMemoryError[] = "Memory allocation error\n";

// A name counts as absent when it is null, empty, exactly "NoName" or made of blanks. The
// comparison is exact, so "NoName" with a blank in front is a present name.
bool namePresent(const char* s) {
  if (!s || *s == '\0' || strcmp(s, "NoName") == 0) return false;
  for (; *s; ++s) {
    if (*s != ' ') return true;
  }
  return false;
}

// Table and file name together select the file, a table name alone the user function, and neither
// the matrix passed by the model. A file name alone is an error; the 0 answered then tells the
// caller to stop.
int getTableSource(const char* fileName, const char* tableName) {
  const bool table = namePresent(tableName);
  const bool file = namePresent(fileName);
  if (table) return file ? TABLESOURCE_FILE : TABLESOURCE_FUNCTION;
  if (!file) return TABLESOURCE_MODEL;
  ModelicaFormatError("The file name for a table (= \"%s\") is defined, but not the corresponding table name.\n",
                      fileName);
  return 0;
}

// These kinds need a coefficient array. The others are evaluated from the table values directly.
bool isSplineKind(int smoothness) {
  return smoothness == AKIMA_C1 || smoothness == FRITSCH_BUTLAND_MONOTONE_C1 || smoothness == STEFFEN_MONOTONE_C1 ||
         smoothness == MODIFIED_CONT_DERIVATIVE;
}

// Null means a failed build or a kind without splines. Callers test isSplineKind and the minimum
// of three rows first, so they can report null as a memory error.
double* buildSplines(int smoothness, const double* values, size_t n, size_t cc, const int* cols, size_t nCols) {
  switch (smoothness) {
    case AKIMA_C1:
      return akimaSpline1DInit(values, n, cc, cols, nCols);
    case MODIFIED_CONT_DERIVATIVE:
      return makimaSpline1DInit(values, n, cc, cols, nCols);
    case FRITSCH_BUTLAND_MONOTONE_C1:
      return fritschButlandSpline1DInit(values, n, cc, cols, nCols);
    case STEFFEN_MONOTONE_C1:
      return steffenSpline1DInit(values, n, cc, cols, nCols);
    default:
      return nullptr;
  }
}

// Maps the value into the closed range from umin to umax. With the range 0 to 10, 25 goes over 15
// to 5 and -3 becomes 7, while 10 stays 10 and is not moved to 0. On false the caller's value is
// unchanged.
bool wrapPeriodic(double* pu, double umin, double umax, const char* what) {
  double u = *pu;
  // An infinite value would not move by adding or subtracting periods, and NaN would pass the
  // range comparisons below unnoticed.
  if (!isfinite(u)) {
    ModelicaFormatError(
        "Extrapolation error: The value %s (=%lf) is not a finite number and cannot be mapped into the period of "
        "the table.\n",
        what, u);
    return false;
  }
  const double T = umax - umin;
  // Step by whole periods as long as that is cheap and exact enough; far
  // away (or where adding T no longer changes u) jump there at once.
  constexpr int kSteps = 1000;
  // Bounds both loops, which could otherwise run without end where T is too small to change u.
  int steps = 0;
  if (u < umin) {
    while (u < umin && steps < kSteps) {
      u += T;
      ++steps;
    }
  } else {
    while (u > umax && steps < kSteps) {
      u -= T;
      ++steps;
    }
  }
  // Starts again from the original value, not from the partly stepped one, so the rounding of the
  // steps is not carried along. For the range 0 to 1 and 1000000.25, floor gives 1000000 and the
  // result is 0.25.
  if ((u < umin || u > umax) && isfinite(T) && T > 0) {
    u = *pu - floor((*pu - umin) / T) * T;
    // Rounding in the floor formula can leave u slightly outside. A few more periods are tried,
    // and the clamps then guarantee a value within the range.
    for (int k = 0; k < 4 && u < umin; ++k) u += T;
    for (int k = 0; k < 4 && u > umax; ++k) u -= T;
    if (u < umin) u = umin;
    if (u > umax) u = umax;
  }
  *pu = u;
  return true;
}

// The object keeps its own copy, so the model's array need not outlive the call. An empty matrix
// is not an error here: values stay null and validateTable later rejects the dimensions.
bool takeModelMatrix(const double* table, size_t nRow, size_t nColumn, TableData* out) {
  if (!table && nRow * nColumn > 0) nRow = nColumn = 0;
  // Dividing instead of multiplying keeps the test itself from overflowing.
  const bool tooBig = nColumn != 0 && nRow > SIZE_MAX / sizeof(double) / nColumn;
  double* copy = nullptr;
  if (!tooBig && nRow * nColumn > 0) copy = (double*)malloc(nRow * nColumn * sizeof(double));
  if (tooBig || (nRow * nColumn > 0 && !copy)) {
    free(copy);
    ModelicaError(kMemoryError);
    return false;
  }
  if (copy) memcpy(copy, table, nRow * nColumn * sizeof(double));
  out->values = copy;
  out->rows = nRow;
  out->columns = nColumn;
  out->source = TABLESOURCE_MODEL;
  return true;
}

// The source recorded here decides who owns the values: an array taken straight from the hook is
// not freed by this code, a transposed copy is.
bool takeUserTable(const char* tableName, int dimensionKind, TableData* out) {
  int dim[2] = {0, 0};
  int colWise = 0;
  double* hookValues = nullptr;
  const bool ok = usertab(const_cast<char*>(tableName), dimensionKind, dim, &colWise, &hookValues) == 0 &&
                  hookValues && dim[0] >= 0 && dim[1] >= 0;
  out->values = nullptr;
  out->rows = 0;
  out->columns = 0;
  out->source = TABLESOURCE_FUNCTION;
  if (!ok) return true;  // no values: validation reports it
  // The hook's array is used in place, without a copy, so it has to stay valid as long as the
  // table is in use.
  if (colWise == 0) {
    out->values = hookValues;
    out->rows = (size_t)dim[0];
    out->columns = (size_t)dim[1];
    return true;
  }
  // Column-wise data arrives as dim[0] stored columns of dim[1] numbers. With dim = {2, 5} the
  // result has 5 rows and 2 columns. The work is done on a copy because the hook's array must not
  // be changed.
  const size_t count = (size_t)dim[0] * (size_t)dim[1];
  double* copy = (double*)malloc((count ? count : 1) * sizeof(double));
  if (!copy) {
    ModelicaError(kMemoryError);
    return false;
  }
  memcpy(copy, hookValues, count * sizeof(double));
  qinTransposeInPlace(copy, (size_t)dim[0], (size_t)dim[1]);
  out->source = TABLESOURCE_FUNCTION_TRANSPOSE;
  out->values = copy;
  out->rows = (size_t)dim[1];
  out->columns = (size_t)dim[0];
  return true;
}

// Fills out from one of three sources. Values from a file belong to a shared entry, and the
// non-null key marks the reference that must be given back; the key stays null for the other
// sources.
bool acquireTableData(int source, const char* fileName, const char* tableName, const double* table, size_t nRow,
                      size_t nColumn, int dimensionKind, int verbose, TableData* out) {
  out->key = nullptr;
  if (source == TABLESOURCE_FILE) {
    size_t rows = 0, cols = 0;
    SharedTableEntry* entry = readTable(fileName, tableName, &rows, &cols, verbose, 0);
    if (!entry) return false;
    out->source = TABLESOURCE_FILE;
    out->key = sharedTableKey(entry);
    out->values = sharedTableValues(entry);
    out->rows = rows;
    out->columns = cols;
    return true;
  }
  if (source == TABLESOURCE_MODEL) return takeModelMatrix(table, nRow, nColumn, out);
  if (source == TABLESOURCE_FUNCTION) return takeUserTable(tableName, dimensionKind, out);
  ModelicaError("Table source error\n");
  return false;
}

// Counterpart of acquireTableData: a key gives back the shared reference, the user function's own
// array is left alone, and the remaining arrays are freed.
void releaseTableData(TableData* data) {
  if (data->key)
    releaseSharedTable(data->key);
  else if (data->source != TABLESOURCE_FUNCTION)
    free(data->values);
}

// A result of 0 or more is the final answer for the caller: 1 when nothing has to be read, 0 on
// failure. The negative value means that out holds fresh values that still have to be checked and
// committed.
double rereadFileTable(int source, const char* key, const double* held, int forceRead, int verbose, TableReread* out) {
  if (source != TABLESOURCE_FILE) return 1.0;
  if (forceRead == 0 && held) return 1.0;
  if (!key) return 0.0;
  out->fileName = key;
  // The key holds the file name, a terminator and then the table name, so the second name begins
  // one past the end of the first.
  out->tableName = key + strlen(key) + 1;
  out->rows = 0;
  out->columns = 0;
  SharedTableEntry* entry = readTable(out->fileName, out->tableName, &out->rows, &out->columns, verbose, 1);
  if (!entry) return 0.0;
  out->values = sharedTableValues(entry);
  if (!out->values) return 0.0;
  return -1.0;
}

// Works on the caller's copy of the smoothness, so the object keeps its old kind until the commit.
// A failure is written to msg instead of being raised, which lets the caller release the new data
// first.
bool splinesForRead(int* smoothness, const TableReread& r, const int* cols, size_t nCols, double** coefficients,
                    char* msg) {
  *coefficients = nullptr;
  if (!isSplineKind(*smoothness)) return true;
  // With fewer than three rows no spline is built and the table is read as linear, as at
  // construction.
  if (r.rows < 3) {
    *smoothness = LINEAR_SEGMENTS;
    return true;
  }
  *coefficients = buildSplines(*smoothness, r.values, r.rows, r.columns, cols, nCols);
  if (*coefficients) return true;
  snprintf(msg, kMessageSize, "%s", kMemoryError);
  return false;
}

}  // namespace qtab

namespace {

using qtab::kMemoryError;
using qtab::kMessageSize;
using qtab::isSplineKind;
using qtab::buildSplines;
using qtab::getTableSource;

// Checks dimensions, selected columns and abscissa order of a table.  On a
// fault the message is written to msg and false is answered.
bool validateTable(const double* values, size_t rows, size_t cols, const int* sel, size_t nSel,
                   const char* tableName, char* msg) {
  const char* name = (tableName && *tableName) ? tableName : "NoName";
  // One row is enough, but two columns are needed: the abscissa and at least one column of values.
  if (rows == 0 || cols < 2) {
    snprintf(msg, kMessageSize,
             "Table matrix \"%s(%lu,%lu)\" does not have appropriate dimensions for 1D-interpolation.\n", name,
             (unsigned long)rows, (unsigned long)cols);
    return false;
  }
  // Column numbers count from 1, and column 1, the abscissa itself, may be selected.
  for (size_t i = 0; i < nSel; ++i) {
    if (sel[i] < 1 || (size_t)sel[i] > cols) {
      snprintf(msg, kMessageSize, "The column index %d is out of range for table matrix \"%s(%lu,%lu)\".\n", sel[i],
               name, (unsigned long)rows, (unsigned long)cols);
      return false;
    }
  }
  if (values) {
    // Writing the bound as i + 1 avoids a wrap at small row counts. A single row has no pair to
    // compare and passes.
    for (size_t i = 0; i + 1 < rows; ++i) {
      const double a = values[i * cols];
      const double b = values[(i + 1) * cols];
      // The negated form rejects equal neighbours and also NaN, for which any comparison is false.
      // Strict order keeps the divisions by x1 - x0 in evaluate away from zero.
      if (!(a < b)) {
        snprintf(msg, kMessageSize,
                 "The values of the first column of table \"%s(%lu,%lu)\" are not strictly increasing because "
                 "%s(%lu,1) (=%lf) >= %s(%lu,1) (=%lf).\n",
                 name, (unsigned long)rows, (unsigned long)cols, name, (unsigned long)(i + 1), a, name,
                 (unsigned long)(i + 2), b);
        return false;
      }
    }
  }
  return true;
}

// The abscissa and the selected columns (those the model reads) must hold
// finite numbers: NaN, infinite values and numbers beyond the range of
// double (read as infinite) are reported with their row and column.
// Columns out of range are left to validateTable.
// fileName: the file the values were read from, null for other sources.
bool finiteColumns(const double* values, size_t rows, size_t cols, const int* sel, size_t nSel,
                   const char* fileName, const char* tableName, char* msg) {
  if (!values) return true;
  const char* name = (tableName && *tableName) ? tableName : "NoName";
  // Round 0 checks the abscissa and round k the selected column k - 1, hence the inclusive bound.
  // With 3 columns, row 2 and column 2 are element 1 * 3 + 1 = 4.
  for (size_t k = 0; k <= nSel; ++k) {
    const int c = k == 0 ? 1 : sel[k - 1];
    if (c < 1 || (size_t)c > cols) continue;
    for (size_t r = 0; r < rows; ++r) {
      const double v = values[r * cols + (size_t)(c - 1)];
      if (isfinite(v)) continue;
      if (fileName)
        snprintf(msg, kMessageSize,
                 "Table matrix \"%s(%lu,%lu)\" from file \"%s\": the value in row %lu, column %d (=%g) is not a "
                 "finite number.\n",
                 name, (unsigned long)rows, (unsigned long)cols, fileName, (unsigned long)(r + 1), c, v);
      else
        snprintf(msg, kMessageSize,
                 "Table matrix \"%s(%lu,%lu)\": the value in row %lu, column %d (=%g) is not a finite number.\n",
                 name, (unsigned long)rows, (unsigned long)cols, (unsigned long)(r + 1), c, v);
      return false;
    }
  }
  return true;
}

// Validation of a constructed object; with cleanUp the object is released
// before the error is raised.
bool isValidCombiTable1D(CombiTable1D* t, const char* tableName, int cleanUp) {
  // The message lives on the stack, so it is still there for the error after the object has been
  // released.
  char msg[kMessageSize];
  if (validateTable(t->values, t->rowCount, t->columnCount, t->selectedColumns, t->selectedCount, tableName, msg)) {
    return true;
  }
  if (cleanUp) ModelicaStandardTables_CombiTable1D_close(t);
  ModelicaError(msg);
  return false;
}

// The object's view of one selected column.
struct Column {
  const double* v;
  size_t cc;
  size_t n;
  size_t off;  // column offset in a row
  const double* coeff;  // coefficients of interval 0 of this column, or null
  // Coefficients are stored interval by interval, with three numbers for each selected column
  // inside an interval. With two selected columns, the second one starts at 3 and has a stride of
  // 6, so its interval 4 begins at 3 + 4 * 6 = 27.
  size_t stride;        // distance between the coefficients of two intervals
  double x(size_t j) const { return v[j * cc]; }
  double y(size_t j) const { return v[j * cc + off]; }
  const double* c(size_t j) const { return coeff + j * stride; }
};

// Resolves icol of a lookup; false (after an error) when it is out of range.
bool columnOf(const CombiTable1D* t, int icol, Column* col) {
  if (icol < 1 || (size_t)icol > t->selectedCount) {
    ModelicaFormatError("The column position %d of a table lookup is outside 1..%lu, the selected columns.\n", icol,
                        (unsigned long)t->selectedCount);
    return false;
  }
  col->v = t->values;
  col->cc = t->columnCount;
  col->n = t->rowCount;
  col->off = (size_t)(t->selectedColumns[icol - 1] - 1);
  col->coeff = t->splineCoefficients ? t->splineCoefficients + 3 * (size_t)(icol - 1) : nullptr;
  col->stride = 3 * t->selectedCount;
  return true;
}

enum Order { kValue = 0, kFirst = 1, kSecond = 2 };

// Value (order 0) or time derivative (order 1, 2) of one selected column.
double evaluate(CombiTable1D* t, int icol, double u, double der_u, double der2_u, Order order) {
  if (!t || !t->values || !t->selectedColumns) return 0.0;
  Column col;
  if (!columnOf(t, icol, &col)) return 0.0;
  const size_t n = col.n;
  // A single row has no interval and is a constant, whatever u, smoothness and extrapolation are.
  if (n == 1) return order == kValue ? col.y(0) : 0.0;
  const double umin = col.x(0);
  const double umax = col.x(n - 1);
  // A spline kind always has its coefficients; the fallback is only a guard.
  const int kind = isSplineKind(t->smoothness) && !col.coeff ? (int)LINEAR_SEGMENTS : t->smoothness;

  // Wrapping shifts u by whole periods, which leaves der_u and der2_u as they are. Afterwards u
  // lies in the range and the code for inner points applies.
  if (t->extrapolation == PERIODIC) {
    if (!qtab::wrapPeriodic(&u, umin, umax, "u")) return 0.0;
  } else if (u < umin || u > umax) {
    const bool below = u < umin;
    switch (t->extrapolation) {
      case HOLD_LAST_POINT:
        // The value is held constant outside the range, so both derivatives are zero.
        if (order != kValue) return 0.0;
        return below ? col.y(0) : col.y(n - 1);
      case LAST_TWO_POINTS: {
        if (kind == LINEAR_SEGMENTS || kind == CONSTANT_SEGMENTS) {
          // Straight line through the two boundary rows.
          const size_t k = below ? 0 : n - 2;
          const double x0 = col.x(k), x1 = col.x(k + 1), y0 = col.y(k), y1 = col.y(k + 1);
          // With the boundary rows (0, 10) and (2, 14), u = 3 gives 10 + 4 * 3 / 2 = 16. Constant
          // segments are extended by this line as well.
          if (order == kValue) return y0 + ((y1 - y0) * (u - x0)) / (x1 - x0);
          const double slope = (y1 - y0) / (x1 - x0);
          return order == kFirst ? slope * der_u : slope * der2_u;
        }
        // Leaves the switch for the error about the smoothness kind that follows it.
        if (!isSplineKind(kind)) break;
        double slope;
        if (below) {
          // At the left end of interval 0 the distance is zero, so the slope of the cubic is just
          // its linear coefficient.
          slope = col.c(0)[2];
          if (order == kValue) return col.y(0) + (u - umin) * slope;
        } else {
          const double* c = col.c(n - 2);
          const double h = col.x(n - 1) - col.x(n - 2);
          // Derivative of the last cubic at its right end. With c = {1, 2, 3} and h = 2 it is (3 *
          // 2 + 4) * 2 + 3 = 23. The line therefore continues the curve without a kink.
          slope = (3 * c[0] * h + 2 * c[1]) * h + c[2];
          if (order == kValue) return col.y(n - 1) + (u - umax) * slope;
        }
        // A straight line has no curvature, so the second time derivative is the slope times
        // der2_u, without a term in der_u squared.
        return order == kFirst ? slope * der_u : slope * der2_u;
      }
      case NO_EXTRAPOLATION:
        if (below) {
          ModelicaFormatError(
              "Extrapolation error: The value u (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) "
              "defined in the table.\n",
              u, "greater", "minimum", "u_min", umin);
        } else {
          ModelicaFormatError(
              "Extrapolation error: The value u (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) "
              "defined in the table.\n",
              u, "less", "maximum", "u_max", umax);
        }
        return 0.0;
      default:
        ModelicaError("Unknown extrapolation kind\n");
        return 0.0;
    }
    ModelicaError("Unknown smoothness kind\n");
    return 0.0;
  }

  // Inside the range.
  const size_t i = findRowIndex(col.v, n, col.cc, t->lastRow, u);
  t->lastRow = i;
  const double xi = col.x(i), yi = col.y(i);
  switch (kind) {
    case LINEAR_SEGMENTS: {
      const double x1 = col.x(i + 1), y1 = col.y(i + 1);
      if (order == kValue) return yi + ((y1 - yi) * (u - xi)) / (x1 - xi);
      const double slope = (y1 - yi) / (x1 - xi);
      return order == kFirst ? slope * der_u : slope * der2_u;
    }
    case AKIMA_C1:
    case FRITSCH_BUTLAND_MONOTONE_C1:
    case STEFFEN_MONOTONE_C1:
    case MODIFIED_CONT_DERIVATIVE: {
      const double* c = col.c(i);
      const double d = u - xi;
      // The cubic in the distance from the interval's start, with the table value as its constant
      // term. With c = {1, 2, 3}, d = 2 and yi = 4 it is ((2 + 2) * 2 + 3) * 2 + 4 = 26.
      if (order == kValue) return ((c[0] * d + c[1]) * d + c[2]) * d + yi;
      const double slope = (3 * c[0] * d + 2 * c[1]) * d + c[2];
      if (order == kFirst) return slope * der_u;
      // Chain rule for a time-dependent u: curvature times der_u squared plus slope times der2_u.
      // With the same c and d, der_u = 2 and der2_u = 1 give 16 * 4 + 23 = 87.
      return (6 * c[0] * d + 2 * c[1]) * der_u * der_u + slope * der2_u;
    }
    case CONSTANT_SEGMENTS:
      if (order != kValue) return 0.0;
      // A segment keeps the value of its left row. The comparison matters at the upper end of the
      // table, where u equals the last abscissa and has to give the last row's value.
      return u >= col.x(i + 1) ? col.y(i + 1) : yi;
    default:
      ModelicaError("Unknown smoothness kind\n");
      return 0.0;
  }
}

}  // namespace

extern "C" {

// Builds the object step by step: source, values, selection, checks, coefficients. Every failure
// after the object exists closes it before the error is raised, and null is answered if the raise
// returns.
void* ModelicaStandardTables_CombiTable1D_init2(const char* fileName, const char* tableName,
                                                const double* table, size_t nRow, size_t nColumn,
                                                const int* columns, size_t nCols, int smoothness,
                                                int extrapolation, int verbose) {
  const int source = getTableSource(fileName, tableName);
  if (source == 0) return nullptr;
  // Keeps a count without an array from being copied or checked later.
  if (!columns) nCols = 0;
  CombiTable1D* t = qtab::newTableObject<CombiTable1D>(source, fileName, tableName, table, nRow, nColumn, 1, smoothness,
                                                       extrapolation, verbose);
  if (!t) return nullptr;
  t->selectedCount = nCols;
  if (nCols > 0) {
    // The division guards the byte count against overflow; a count that is too large ends in the
    // memory error below.
    t->selectedColumns = nCols <= SIZE_MAX / sizeof(int) ? (int*)malloc(nCols * sizeof(int)) : nullptr;
    if (!t->selectedColumns) {
      // The count must not promise columns that have no array behind them.
      t->selectedCount = 0;
      ModelicaStandardTables_CombiTable1D_close(t);
      ModelicaError(kMemoryError);
      return nullptr;
    }
    memcpy(t->selectedColumns, columns, nCols * sizeof(int));
  }
  {
    char msg[kMessageSize];
    // Runs before the order check, so a NaN in the abscissa is reported as not finite and not as a
    // wrong order.
    if (!finiteColumns(t->values, t->rowCount, t->columnCount, t->selectedColumns, t->selectedCount,
                       t->source == TABLESOURCE_FILE ? fileName : nullptr, tableName, msg)) {
      ModelicaStandardTables_CombiTable1D_close(t);
      ModelicaError(msg);
      return nullptr;
    }
  }
  if (!isValidCombiTable1D(t, tableName, 1)) return nullptr;
  if (isSplineKind(t->smoothness)) {
    // The kind stored in the object is changed, so evaluate takes the linear branch and does not
    // look for coefficients.
    if (t->rowCount < 3) {
      t->smoothness = LINEAR_SEGMENTS;
    } else {
      t->splineCoefficients =
          buildSplines(t->smoothness, t->values, t->rowCount, t->columnCount, t->selectedColumns, t->selectedCount);
      if (!t->splineCoefficients) {
        ModelicaStandardTables_CombiTable1D_close(t);
        ModelicaError(kMemoryError);
        return nullptr;
      }
    }
  }
  return t;
}

// Takes the table name before the file name, the reverse of init2, so the two are swapped in the
// call. Extrapolation is fixed to the last two points and verbose to 1.
void* ModelicaStandardTables_CombiTable1D_init(const char* tableName, const char* fileName,
                                               const double* table, size_t nRow, size_t nColumn,
                                               const int* columns, size_t nCols, int smoothness) {
  return ModelicaStandardTables_CombiTable1D_init2(fileName, tableName, table, nRow, nColumn, columns, nCols,
                                                   smoothness, LAST_TWO_POINTS, 1);
}

// Also used on partly built objects: members not yet set are null, which free ignores. Values from
// the user function's own array are in neither branch and are left alone.
void ModelicaStandardTables_CombiTable1D_close(void* tableID) {
  CombiTable1D* t = (CombiTable1D*)tableID;
  if (!t) return;
  if (t->source == TABLESOURCE_FILE) {
    // The reference is held as long as the key is, also without values.
    if (t->key) {
      // File values are shared with other tables, so the reference is given back instead of
      // freeing the array here.
      releaseSharedTable(t->key);
    } else {
      free(t->values);
    }
  } else if (t->source == TABLESOURCE_MODEL || t->source == TABLESOURCE_FUNCTION_TRANSPOSE) {
    free(t->values);
  }
  free(t->selectedColumns);
  free(t->splineCoefficients);
  free(t);
}

// The zero derivatives passed on are not used for the value.
double ModelicaStandardTables_CombiTable1D_getValue(void* tableID, int icol, double u) {
  return evaluate((CombiTable1D*)tableID, icol, u, 0.0, 0.0, kValue);
}

// The result is the slope at u times der_u, a derivative with respect to time and not to u.
double ModelicaStandardTables_CombiTable1D_getDerValue(void* tableID, int icol, double u, double der_u) {
  return evaluate((CombiTable1D*)tableID, icol, u, der_u, 0.0, kFirst);
}

// Needs both input derivatives, since der_u enters squared wherever the curve is a cubic.
double ModelicaStandardTables_CombiTable1D_getDer2Value(void* tableID, int icol, double u, double der_u,
                                                        double der2_u) {
  return evaluate((CombiTable1D*)tableID, icol, u, der_u, der2_u, kSecond);
}

double ModelicaStandardTables_CombiTable1D_minimumAbscissa(void* tableID) {
  const CombiTable1D* t = (const CombiTable1D*)tableID;
  if (!t || !t->values || t->rowCount == 0) return 0.0;
  // The first column is strictly increasing after validation, so its first entry is the minimum.
  return t->values[0];
}

double ModelicaStandardTables_CombiTable1D_maximumAbscissa(void* tableID) {
  const CombiTable1D* t = (const CombiTable1D*)tableID;
  if (!t || !t->values || t->rowCount == 0) return 0.0;
  // First column of the last row: with 3 rows of 2 columns this is element 4.
  return t->values[(t->rowCount - 1) * t->columnCount];
}

double ModelicaStandardTables_CombiTable1D_read(void* tableID, int forceRead, int verbose) {
  CombiTable1D* t = (CombiTable1D*)tableID;
  if (!t) return 1.0;
  qtab::TableReread r;
  // A non-negative answer ends the call here, with the table unchanged.
  double early = qtab::rereadFileTable(t->source, t->key, t->values, forceRead, verbose, &r);
  if (early >= 0.0) return early;
  // validate and build into temporaries; commit only after success
  char msg[kMessageSize];
  // A copy, because splinesForRead may change it to linear before it is known whether the new
  // table is accepted.
  int smoothness = t->smoothness;
  double* coefficients = nullptr;
  // The checks stop at the first failure, so msg holds that one message and coefficients stays
  // null unless the splines were reached. The splines come last because they rely on valid columns
  // and an increasing abscissa.
  bool ok =
      finiteColumns(r.values, r.rows, r.columns, t->selectedColumns, t->selectedCount, r.fileName, r.tableName, msg) &&
      validateTable(r.values, r.rows, r.columns, t->selectedColumns, t->selectedCount, r.tableName, msg) &&
      qtab::splinesForRead(&smoothness, r, t->selectedColumns, t->selectedCount, &coefficients, msg);
  // The outcome and the temporaries are handed over together, also after a failure, so this
  // function does no release of its own.
  return qtab::commitTableRead(t, ok, msg, r, smoothness, coefficients);
}

}  // extern "C"
