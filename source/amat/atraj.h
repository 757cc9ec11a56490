/* Trajectories: named signals sampled over one abscissa, kept in memory as
 * an Atraj and on disk as a matrix file of class "Atrajectory" (version
 * 1.1): "name", "description", "dataInfo" and the data matrices "data_1",
 * "data_2", ... whose column 1 is the abscissa.  Two equal consecutive
 * abscissa values are a jump.
 *
 * Functions answer 0 on success and 1 on failure unless stated; the text
 * of a failure is left in amatError, nothing is printed. */
#ifndef QIN_ATRAJ_H
#define QIN_ATRAJ_H

#include "amat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Evaluation state of one data matrix's abscissa.  The entries in use are
 * packed at the front; slot of entry m maps data matrix m to its packed
 * entry (-1: unused), matrix of a packed entry names its data matrix. */
typedef struct AtrajAbscissa {
  void* data;
  int nrow;
  int type;
  int first;    /* first row of the current segment */
  int last;     /* last row of the current segment */
  int interval; /* row r with x[r] <= t <= x[r+1] for the last t */
  int endIsJump;
  double endValue; /* x[last] */
  int slot;
  int matrix;
} AtrajAbscissa;

typedef struct AtrajSignal {
  AtrajAbscissa* abscissa; /* null: the name was not found */
  void* values;            /* start of the column, or the row pointers */
  int interpolation;       /* 0 linear, 1..4 convex spline order */
  int extrapolation;       /* -1 undefined, 0 hold, 1 linear */
  int sign;
  char* name;
  int column; /* row types: 0-based column in each row */
} AtrajSignal;

typedef struct AtrajEvalInfo {
  AtrajAbscissa* abscissa;
  AtrajSignal* signal;
  int type;
  int nAbscissaAlloc;
  int nAbscissa;
  int nSignal;
  int jumpPending;
  double nextJump;
} AtrajEvalInfo;

typedef struct Atraj {
  char* fileDescription;
  int nData;
  AmatMatrix name;        /* charMatrix, one signal per row, row 1 the abscissa */
  AmatMatrix description; /* charMatrix, one per signal or no rows */
  AmatMatrix dataInfo;    /* integerMatrix nsig x 4: matrix, signed column, interpolation, extrapolation */
  AmatMatrix* data;       /* nData matrices "data_1".. */
  AtrajEvalInfo* evalInfo;
  int npoints; /* resampling points of x-y data */
} Atraj;

/* A file read while another process appends to its last data matrix. */
typedef struct AtrajRemember {
  long headerPos; /* before the header of the last data matrix */
  long dataPos;   /* after the rows read so far */
  AmatGetFile reader;
  Atraj* traj; /* the caller's; null when nothing is remembered */
} AtrajRemember;

/* ---- record ------------------------------------------------------------------ */

/* prec: 0 float32, 1 float64, 2 float32 rows, 3 float64 rows. */
int atrajInit(Atraj* traj, int nData, int prec);
Atraj* atrajNew(int nData, int prec);
int atrajResize(Atraj* traj, int nDataNew, int prec);
void atrajDel(Atraj* traj);
void atrajDelAll(Atraj* traj);
void atrajSetNpoints(Atraj* traj, int n);

/* ---- writer ------------------------------------------------------------------ */

/* Writes up to data matrix iRow (0-based) and starts it row by row; iRow < 0
 * writes everything and closes, iRow >= nData closes after the matrices
 * before it.  format 0 text, 1 binary. */
int atrajWinit(const char* path, Atraj* traj, int iRow, int format, AmatPutFile* file);
int atrajWrite(const char* path, Atraj* traj, int format);
int atrajWreal(AmatPutFile* file, const float* row);
int atrajWdouble(AmatPutFile* file, const double* row);
/* Finishes the row matrix, writes the rest, empties data 0..iRow, closes. */
int atrajWclose(AmatPutFile* file, Atraj* traj, int iRow);

/* ---- reader ------------------------------------------------------------------ */

/* New trajectory of the file (versions 1.1, 1.0, or one numeric matrix
 * without class), data converted to prec; null on failure. */
Atraj* atrajRead(const char* path, int prec);
/* With remember and a row precision the file stays open for
 * atrajMoreRemember, which answers the number of rows appended since. */
Atraj* atrajReadRemember(const char* path, int prec, AtrajRemember* remember);
int atrajMoreRemember(AtrajRemember* remember);
void atrajCloseRemember(AtrajRemember* remember);

int atrajGetNsig(const Atraj* traj);
const char* atrajGetName(const Atraj* traj, int i);
const char* atrajGetDescription(const Atraj* traj, int i);
int atrajGetRowDim(const Atraj* traj);
double atrajGetTimeMin(const Atraj* traj);
double atrajGetTimeMax(const Atraj* traj);
double atrajGetDataRowColumn(const Atraj* traj, int m, int r);
int atrajGetRowR(const Atraj* traj, int irow, float* values);
int atrajGetRowD(const Atraj* traj, int irow, double* values);
int atrajGetRowRsub(const Atraj* traj, int irow, float* values, int i1, int i2);
int atrajGetRowDsub(const Atraj* traj, int irow, double* values, int i1, int i2);

/* ---- evaluation ----------------------------------------------------------------
 * atrajEvalInit answers 0, 1 when names were missing (listed in amatError,
 * each as three blanks, the name and a newline), 2 on error. */

int atrajEvalInit(Atraj* traj, const char* const* names, int nname, double t0);
int atrajEvalClear(Atraj* traj);
int atrajEvalD(Atraj* traj, double* y, double t);
int atrajEvalR(Atraj* traj, float* y, float t);
int atrajEvalRD(Atraj* traj, double* y, double t);
int atrajEvalRowD(Atraj* traj, double* y, double t);
int atrajEvalRowR(Atraj* traj, float* y, float t);
double atrajEvalNextJump(Atraj* traj, int* jump);
void atrajEvalNextInterval(Atraj* traj);

int tSearch(AtrajAbscissa* a, double t);
void moveOverJump(AtrajAbscissa* a);
double getNextJump(AtrajAbscissa* a, int* isJump);
int getJumpNumber(const AtrajAbscissa* a);

/* x-y data: 0 when x and y point into the trajectory, 1 when they are new
 * arrays of n values (the caller frees both), 2 on error. */
int atrajGetXYdataR(Atraj* traj, const char* xname, const char* yname, int* n, float** x, float** y);
int atrajGetXYdataD(Atraj* traj, const char* xname, const char* yname, int* n, double** x, double** y);
int atrajGetXYdataDi(Atraj* traj, const char* xname, int ix, const char* yname, int iy, int* n, double** x, double** y);
int atrajGetXYdataDiOnline(Atraj* traj, const char* xname, int ix, const char* yname, int iy, int* n, double window,
                           double** x, double** y);
int atrajGetYdataR(Atraj* traj, const char* yname, int* n, float** x, float** y);
int atrajGetYdataD(Atraj* traj, const char* yname, int* n, double** x, double** y);

/* Shape polynomials of the convex spline, constant term first, in s^2. */
extern const double poly[4][5];
extern const double polyd[4][4];

#ifdef __cplusplus
}
#endif

#endif
