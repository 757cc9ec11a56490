/* Matrix files: named two-dimensional matrices in a binary form (level-4
 * layout, host byte order) and a line-oriented text form ("#1"), with an
 * optional class matrix "Aclass" that names the kind of file.
 *
 * Writers answer 0 on success, 1 on failure and 4 for a null argument;
 * readers 0, 2 (not the matrix or file asked for), 3 (end of file, wrong
 * version), 4 (malformed, exhausted, stopped, null argument) and 5 (cannot
 * open, wrong start, wrong request).  The text of every failure is left in
 * amatError; nothing is printed. */
#ifndef QIN_AMAT_H
#define QIN_AMAT_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Element types (AmatMatrix.type). */
enum AmatType {
  voidMatrix = 0,
  integerMatrix = 1,   /* int32, column by column */
  realMatrix = 2,      /* float32, column by column */
  doubleMatrix = 3,    /* float64, column by column */
  charMatrix = 4,      /* nrow row texts (a row may be null) */
  realRowMatrix = 5,   /* nrow pointers to ncol float32 */
  doubleRowMatrix = 6  /* nrow pointers to ncol float64 */
};

/* File forms and orientations of binary files. */
enum { AMAT_TEXT = 0, AMAT_BINARY = 1 };
enum { binNormal = 0, binTrans = 1 };

/* One named matrix.  When reading, a positive nrow/ncol is a required
 * count, -k an upper bound k, 0 any count. */
typedef struct AmatMatrix {
  char* name;
  int nrow;
  int ncol;
  int type;
  void* data;
  int rowCapacity; /* row types: row pointers allocated */
  int rowsRead;    /* row types: rows read; charMatrix: start row of amatTextFind */
} AmatMatrix;

#define AMAT_ERROR_SIZE 1500

/* Text of the last failure of the calling thread. */
extern __thread char amatError[AMAT_ERROR_SIZE];
/* Optional stop poll of the reader: called before each row of a row
 * matrix; non-zero stops the read. */
extern int (*amatStopRequest)(void);
/* Type names by type, "?????" at index 7 for anything else. */
extern const char* const amatTypeValue[8];
/* Precision code of the trajectory writers -> amat type. */
extern const int mapFromPrecToAmatType[4];

char* amatErrorFunction(void);

void amatInit(AmatMatrix* matrix);
AmatMatrix* amatNew(void);
void amatInitValue(const char* name, int nrow, int ncol, int type, void* data, AmatMatrix* matrix);
/* Frees name and data (each row of a row or text matrix, then the array)
 * and empties the record. */
void amatDel(AmatMatrix* matrix);

/* ---- writing ---------------------------------------------------------------- */

typedef struct AmatPutFile {
  char* path; /* owned when openedHere */
  FILE* fp;
  int format;  /* 0 text, 1 binary */
  int bstruct; /* binNormal / binTrans */
  int openedHere;
  int header[5]; /* binary header of the row-wise matrix */
  char* rowName; /* name of the row-wise matrix (owned) */
  long headerPos;
  int rowType; /* 2 float32, 3 float64 */
  int rowNcol;
  int rowCount;
  int patchState; /* end-time patch: 0 none, 1 armed, 2 position known, 3 to write */
  long patchPos;
  double patchValue;
  int patchType; /* 5 float32, 6 float64 */
} AmatPutFile;

typedef struct AmatWriteEntry {
  AmatMatrix* matrix;
  int commentColumn;
  const char* const* rowComments; /* nrow texts or null */
  const char* comment;            /* comment block or null */
} AmatWriteEntry;

int amatPutOpen(const char* path, int format, int bstruct, const char* className, const char* version,
                const char* description, AmatPutFile* file);
/* Attaches an open stream in text form; nothing is written. */
void amatPutConnect(FILE* stream, const char* path, AmatPutFile* file);
void amatPutClose(AmatPutFile* file);
int amatPutMatrix(AmatPutFile* file, AmatMatrix matrix);
int amatPutMatrixD(AmatPutFile* file, const char* commentBlock, const char* const* rowComments, int commentColumn,
                   AmatMatrix matrix);
int amatPutMatrixPadding(AmatPutFile* file, char pad, AmatMatrix matrix);
int amatPutRinit(AmatPutFile* file, const char* name, int ncol, int type);
int amatPutRreal2(AmatPutFile* file, const float* row, int flush);
int amatPutRdouble2(AmatPutFile* file, const double* row, int flush);
int amatPutRreal(AmatPutFile* file, const float* row);
int amatPutRdouble(AmatPutFile* file, const double* row);
int amatPutRclose(AmatPutFile* file);
int amatWrite(const char* path, int format, AmatMatrix matrix);
int amatWriteAll(const char* path, int format, const char* className, const char* version,
                 const char* description, const AmatWriteEntry* entries, int n);

/* ---- reading ---------------------------------------------------------------- */

typedef struct AmatGetFile {
  char* path;
  FILE* fp;
  int format;
  int bstruct; /* 1: every matrix is read transposed */
  AmatMatrix classMatrix;
  int headerPending; /* amatGetName has read the next header */
  int precision;     /* P digit of the pending binary header */
  AmatMatrix current;
} AmatGetFile;

typedef struct AmatReadEntry {
  AmatMatrix* matrix; /* its name is the expected name */
  int required;
  int rowDim; /* 0 none, 1 equal to the rows of entry rowIndex, 2 to its columns */
  int colDim;
  int rowIndex;
  int colIndex;
  int found;
} AmatReadEntry;

int amatGetOpen(const char* path, const char* className, const char* version, AmatGetFile* file);
void amatGetClose(AmatGetFile* file);
int amatGetMatrix(AmatGetFile* file, AmatMatrix* matrix);
int amatGetMatrixP(AmatGetFile* file, AmatMatrix* matrix, int typePreference);
/* position: stream position right after the data read so far of a row
 * matrix that has grown since (null: a fresh read). */
int amatGetMatrixP2(AmatGetFile* file, AmatMatrix* matrix, int typePreference, const long* position);
int amatGetMatrixP3(AmatGetFile* file, AmatMatrix* matrix, int typePreference, const long* position,
                    int stripBlanks);
/* Next header only; the name is the caller's to free.  Null with *eof 1 at
 * the end of the file, 0 on an error. */
char* amatGetName(AmatGetFile* file, int* eof);
/* Rows 1, 2, 3 of the class matrix, handed over to the caller. */
char* amatGetClass(AmatGetFile* file);
char* amatGetVersion(AmatGetFile* file);
char* amatGetDescr(AmatGetFile* file);
int amatReadAll(const char* path, const char* className, const char* version, AmatReadEntry* entries, int n);
int amatReadAll2(AmatGetFile* file, AmatReadEntry* entries, int n);
int amatRead(const char* path, AmatMatrix* matrix);

/* ---- text matrices ------------------------------------------------------------ */

int amatTextFind(const char* name, AmatMatrix matrix);
/* Allocated array of wanted.nrow indices into names (-1: missing); with
 * flag set a missing name fails the call (null). */
int* amatTextIndex(int flag, AmatMatrix names, AmatMatrix wanted);
char** amatTextGen(const char* prefix, int n);
char** amatTextGenElem(char** array, const char* prefix, int from, int to);
char** amatTextResize(char** array, int oldRows, int newRows, const char* prefix);
void amatTextDel(char** rows, int n);

#ifdef __cplusplus
}
#endif

#endif
