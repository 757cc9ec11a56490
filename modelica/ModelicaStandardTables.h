/* Table library: the one-dimensional interpolation table, its splines and
 * interval search, the process-wide cache of file tables, and the compiled
 * Modelica functions through which the model builds and reads its table
 * objects.
 *
 * Every error is raised with ModelicaError / ModelicaFormatError, which unwind
 * to the calling thread's innermost catch point; everything the failing call
 * built is released first.  When no catch point is armed the raise returns and
 * the function answers its neutral value (null object, 0.0). */
#ifndef MODELICA_STANDARD_TABLES_H
#define MODELICA_STANDARD_TABLES_H

#include <stddef.h>

#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- codes ----------------------------------------------------------------- */

enum TableSmoothness {
  LINEAR_SEGMENTS = 1,
  AKIMA_C1 = 2,
  CONSTANT_SEGMENTS = 3,
  FRITSCH_BUTLAND_MONOTONE_C1 = 4,
  STEFFEN_MONOTONE_C1 = 5,
  MODIFIED_CONT_DERIVATIVE = 6
};

enum TableExtrapolation {
  HOLD_LAST_POINT = 1,
  LAST_TWO_POINTS = 2,
  PERIODIC = 3,
  NO_EXTRAPOLATION = 4
};

enum TableSource {
  TABLESOURCE_MODEL = 1,
  TABLESOURCE_FILE = 2,
  TABLESOURCE_FUNCTION = 3,
  TABLESOURCE_FUNCTION_TRANSPOSE = 4
};

/* ---- one-dimensional table -------------------------------------------------- */

typedef struct CombiTable1D {
  char* key;               /* file table: key of the shared entry (entry owns it) */
  double* values;          /* rowCount x columnCount, row-major */
  size_t rowCount;
  size_t columnCount;
  size_t lastRow;          /* interval of the previous search */
  int smoothness;
  int extrapolation;
  int source;
  int* selectedColumns;    /* 1-based table columns (owned copy) */
  size_t selectedCount;
  double* splineCoefficients; /* 3 per interval and selected column, or null */
} CombiTable1D;

void* ModelicaStandardTables_CombiTable1D_init2(const char* fileName, const char* tableName,
                                                const double* table, size_t nRow, size_t nColumn,
                                                const int* columns, size_t nCols, int smoothness,
                                                int extrapolation, int verbose);
void* ModelicaStandardTables_CombiTable1D_init(const char* tableName, const char* fileName,
                                               const double* table, size_t nRow, size_t nColumn,
                                               const int* columns, size_t nCols, int smoothness);
void ModelicaStandardTables_CombiTable1D_close(void* tableID);
double ModelicaStandardTables_CombiTable1D_getValue(void* tableID, int icol, double u);
double ModelicaStandardTables_CombiTable1D_getDerValue(void* tableID, int icol, double u, double der_u);
double ModelicaStandardTables_CombiTable1D_getDer2Value(void* tableID, int icol, double u, double der_u,
                                                        double der2_u);
double ModelicaStandardTables_CombiTable1D_minimumAbscissa(void* tableID);
double ModelicaStandardTables_CombiTable1D_maximumAbscissa(void* tableID);
double ModelicaStandardTables_CombiTable1D_read(void* tableID, int forceRead, int verbose);

/* ---- time table ------------------------------------------------------------------
 * Outputs are 0 before startTime; timeShift is subtracted from the time before
 * the table is consulted.  Event times are in the caller's time.  The caller
 * asks for the next event at its start and whenever time reaches the event
 * returned last, and passes to every value query that event time and the one
 * it held before the current event iteration: equal values with t at or past
 * them give the left limit, a larger current value the right limit. */

enum TableTimeEvents {
  TIME_EVENTS_ALWAYS = 1,              /* at every distinct interior abscissa */
  TIME_EVENTS_AT_DISCONTINUITIES = 2,  /* where an abscissa repeats */
  NO_TIME_EVENTS = 3
};

typedef struct EventInterval {
  size_t first; /* rows of one event interval */
  size_t last;
} EventInterval;

typedef struct CombiTimeTable {
  char* key;               /* file table: key of the shared entry (entry owns it) */
  double* values;          /* rowCount x columnCount, row-major; column 1 is time */
  size_t rowCount;
  size_t columnCount;
  size_t lastRow;          /* interval of the previous search */
  int smoothness;
  int extrapolation;
  int source;
  int timeEventKind;
  int* selectedColumns;    /* 1-based table columns (owned copy) */
  size_t selectedCount;
  double startTime;
  double timeShift;
  double* splineCoefficients; /* 3 per interval and selected column, or null */
  size_t eventCount;       /* later event times produced; 0: bookkeeping not set up */
  double lastEventTime;
  double lastEventCallTime;
  size_t intervalCount;    /* event intervals per pass over the table */
  size_t intervalMarker;   /* 1-based; periodic: current interval, else the next; 0 not located */
  double periodOffset;     /* whole periods subtracted from the shifted time */
  EventInterval* eventIntervals;
} CombiTimeTable;

void* ModelicaStandardTables_CombiTimeTable_init2(const char* fileName, const char* tableName, const double* table,
                                                  size_t nRow, size_t nColumn, double startTime, const int* columns,
                                                  size_t nCols, int smoothness, int extrapolation, double shiftTime,
                                                  int timeEvents, int verbose);
void* ModelicaStandardTables_CombiTimeTable_init(const char* tableName, const char* fileName, const double* table,
                                                 size_t nRow, size_t nColumn, double startTime, const int* columns,
                                                 size_t nCols, int smoothness, int extrapolation);
void ModelicaStandardTables_CombiTimeTable_close(void* tableID);
double ModelicaStandardTables_CombiTimeTable_getValue(void* tableID, int icol, double t, double nextTimeEvent,
                                                      double preNextTimeEvent);
double ModelicaStandardTables_CombiTimeTable_getDerValue(void* tableID, int icol, double t, double nextTimeEvent,
                                                         double preNextTimeEvent, double der_t);
double ModelicaStandardTables_CombiTimeTable_getDer2Value(void* tableID, int icol, double t, double nextTimeEvent,
                                                          double preNextTimeEvent, double der_t, double der2_t);
double ModelicaStandardTables_CombiTimeTable_minimumTime(void* tableID);
double ModelicaStandardTables_CombiTimeTable_maximumTime(void* tableID);
double ModelicaStandardTables_CombiTimeTable_nextTimeEvent(void* tableID, double t);
double ModelicaStandardTables_CombiTimeTable_read(void* tableID, int forceRead, int verbose);

/* ---- two-dimensional table ---------------------------------------------------------
 * Element (0, 0) is not used; column 0 from row 1 is the u1 grid, row 0 from
 * column 1 the u2 grid. */

typedef struct CombiTable2D {
  char* key;
  double* values;          /* rowCount x columnCount, row-major */
  size_t rowCount;
  size_t columnCount;
  size_t lastRow;          /* u1 interval of the previous search */
  size_t lastColumn;       /* u2 interval of the previous search */
  int smoothness;          /* 1, 2 and 3 are implemented */
  int extrapolation;
  int source;
  double* splineCoefficients; /* BicubicPatch records for smoothness 2, or null */
} CombiTable2D;

/* 15 coefficients of a cell: c[4p + q] multiplies d1^(3-p) d2^(3-q); the
 * constant term is the table value.  A single data row or column uses
 * c0..c2 as the cubic, quadratic and linear coefficient of one interval. */
typedef struct BicubicPatch {
  double c[15];
} BicubicPatch;

void* ModelicaStandardTables_CombiTable2D_init2(const char* fileName, const char* tableName, const double* table,
                                                size_t nRow, size_t nColumn, int smoothness, int extrapolation,
                                                int verbose);
void* ModelicaStandardTables_CombiTable2D_init(const char* tableName, const char* fileName, const double* table,
                                               size_t nRow, size_t nColumn, int smoothness);
void ModelicaStandardTables_CombiTable2D_close(void* tableID);
double ModelicaStandardTables_CombiTable2D_getValue(void* tableID, double u1, double u2);
double ModelicaStandardTables_CombiTable2D_getDerValue(void* tableID, double u1, double u2, double der_u1,
                                                       double der_u2);
double ModelicaStandardTables_CombiTable2D_getDer2Value(void* tableID, double u1, double u2, double der_u1,
                                                        double der_u2, double der2_u1, double der2_u2);
void ModelicaStandardTables_CombiTable2D_minimumAbscissa(void* tableID, double* uMin);
void ModelicaStandardTables_CombiTable2D_maximumAbscissa(void* tableID, double* uMax);
double ModelicaStandardTables_CombiTable2D_read(void* tableID, int forceRead, int verbose);

/* Bicubic patches of the bivariate Akima method for a 2-D table with more
 * than 3 rows or columns; null when memory ran out. */
BicubicPatch* spline2DInit(const double* table, size_t nRow, size_t nColumn);

/* ---- splines and interval search -------------------------------------------- */

/* Coefficients a, b, c of interval j and selected column i at 3*(j*nCols+i)+0..2;
 * null when memory ran out.  n >= 3. */
double* akimaSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols, size_t nCols);
double* makimaSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols, size_t nCols);
double* fritschButlandSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols,
                                   size_t nCols);
double* steffenSpline1DInit(const double* values, size_t n, size_t columnCount, const int* cols,
                            size_t nCols);
/* Interval i with x_i <= u < x_{i+1} (n-2 at and above the last abscissa, 0
 * below the first), searched from the interval `start`.  n >= 2. */
size_t findRowIndex(const double* values, size_t n, size_t columnCount, size_t start, double u);

/* ---- shared cache of file tables -------------------------------------------- */

typedef struct SharedTableEntry SharedTableEntry;

/* Entry of (file, table), read or found in the cache; counts set from it.
 * Null without a message when memory ran out or the reader found nothing. */
SharedTableEntry* readTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn,
                            int verbose, int force);
double* sharedTableValues(const SharedTableEntry* entry);
char* sharedTableKey(SharedTableEntry* entry);
/* Gives back one reference of the entry with this key (the key text of the
 * entry itself); frees the entry with its last reference. */
void releaseSharedTable(const char* key);
/* Number of entries and references held (for diagnostics and tests). */
size_t sharedTableCount(void);
size_t sharedTableReferences(const char* fileName, const char* tableName);

/* ---- compiled Modelica functions of the model's table objects --------------- */

int Modelica_Blocks_Types_ExternalCombiTable1D_M(const char* tableName, const char* fileName, int smoothness,
                                                 int extrapolation, int verbose, int objectIndex,
                                                 RealArray table, IntegerArray columns, int recreate,
                                                 StackData* sd);
void Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M(void* object);
double Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmin_M(int objectIndex, StackData* sd);
double Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmax_M(int objectIndex, StackData* sd);
double Modelica_Blocks_Tables_Internal_getTable1DValue_M(int objectIndex, int icol, StackData* sd, double u);
int Modelica_Math_BooleanVectors_allTrue(StackData* sd, IntegerArray b);
int Modelica_Utilities_Strings_isEmpty(const char* text, StackData* sd);

/* A table identifier or column number kept as a Real, as an int: truncated
 * toward zero; a value that is not finite or lies outside the int range is an
 * error ("Table identifier %g is not a valid integer.\n"). */
int QinTableIndexFromReal(double value);

#ifdef __cplusplus
}
#endif

#endif
