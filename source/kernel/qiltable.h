/* The kernel's own table registry: at most 800 interpolation tables that
 * generated code registers once and evaluates by identifier, as time tables,
 * one-dimensional tables (with up to third time derivatives) and
 * two-dimensional tables (with up to second), linear or smooth (Akima
 * segments in one dimension, the bivariate Akima method in two).  Values
 * come from the model, from matrix files (each read once and kept until
 * qilTableClear) or from usertab.
 *
 * Tables are stored row by row (colWise 0) or column by column (1); the
 * first column is the abscissa; a 2-D table has its u2 grid in row 1.
 * Identifiers, kinds and columns passed as doubles are rounded half away
 * from zero.  Errors are raised through QuillrunError with the text in
 * amatError.  Process-wide and unguarded: one model evaluation at a time. */
#ifndef QIL_TABLE_H
#define QIL_TABLE_H

#ifdef __cplusplus
extern "C" {
#endif

enum { QIL_TABLE_CAPACITY = 800 };

typedef struct TableRegistryEntry {
  const char* tableName;  /* the caller's text */
  const char* fileName;   /* the caller's text */
  const double* table;    /* not owned */
  double startTime;       /* qilTableTimeIni2 tables */
  double timeOffset;      /* shift of the time axis (start time, whole periods) */
  int colWise;
  int nipo;               /* 0 time, 1 one-, 2 two-dimensional */
  int extrapolation;      /* qilTableTimeIni2: 0 hold, 1 continue, 2 periodic */
  int nipoType;           /* 0 linear, 1 spline */
  int timePhase;          /* 0 inside, 1 before startTime, 2 before X(1), 3 after X(nrow) */
  int nrow, ncol;
  int lastRow;            /* remembered interval of the first input (or time) */
  int lastColumn;         /* remembered interval of the second input */
} TableRegistryEntry;

extern TableRegistryEntry qilTable[QIL_TABLE_CAPACITY];
extern int lastTableID;

/* One cubic segment a + b s + c s^2 + d s^3. */
typedef struct SplineCoefficients {
  double a, b, c, d;
} SplineCoefficients;

double qilTableInit(const char* tableName, const char* fileName, const double* table, int nrow, int ncol,
                    double nipo, double nipoType, double colWise);
double qilTableTimeIni(const char* tableName, const char* fileName, const double* table, int nrow, int ncol,
                       double t0, double nipoType, double colWise);
int qilTableTimeIni2(int nipoType, int extrapolation, const char* tableName, const char* fileName,
                     const double* table, int nrow, double unused, double startTime, int ncol, int colWise);

double qilTableIpo1(double id, double column, double u);
double qilTableIpo1Der(double id, double column, double u, double du);
double qilTableIpo1DerDer(double id, double column, double u, double du, double ddu);
double qilTableIpo1DerDerDer(double id, double column, double u, double du, double ddu, double dddu);
double qilTableIpo2(double id, double u1, double u2);
double qilTableIpo2Der(double id, double u1, double u2, double du1, double du2);
double qilTableIpo2DerDer(double id, double u1, double u2, double du1, double du2, double ddu1, double ddu2);
double qilTableTimeIpol(int atEvent, double id, double column, double t);
double qilTableTimeIpo2(int id, int column, double t);
double qilTableTimeTmin(int id);
double qilTableTimeTmax(int id);

void qilTablePrint(void);
/* Forgets the tables, keeps the file cache. */
void qilTableClearMini(void);
/* Forgets the tables and frees the file cache. */
void qilTableClear(void);

/* Helpers, exposed for the standalone driver and the tests. */
int qilTableCheckName(const char* name);
/* Akima segment for the search index k of column c; answers its base abscissa. */
double qilTableSpline(SplineCoefficients* coefficients, const double* table, int k, int column, int colWise,
                      int nrow, int ncol);
/* Bivariate Akima value (mode 0) or du1 dP/du1 + du2 dP/du2 (mode 1) in the
 * cell of row index t (2 .. nrow+1) and column index j (2 .. ncol+1). */
int itplbv_(const int* t, const int* j, const double* table, const int* nrow, const int* ncol, const int* colWise,
            const double* u1, const double* u2, const double* du1, const double* du2, double* result,
            const int* mode);
/* Number of files and matrices in the file cache (diagnostics). */
int qilTableCachedFiles(void);

#ifdef __cplusplus
}
#endif

#endif
