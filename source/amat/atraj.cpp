// Trajectory record, writer, reader and row getters.
#include "atraj.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "amat_internal.h"

using amat::setError;
using amat::str;

namespace {

const char* const kAllocFailed = "Not possible to allocate enough storage for a trajectory:\n%.400s\n";
const char* const kInfoComment =
    "\n# Matrix with 4 columns defining the data of the signals:\n#\n"
    "# dataInfo(i,1)=    j: name i data is stored in matrix \"data_j\".\n"
    "#                      (1,1)=0, means that name(1) is used as abscissa\n"
    "#                      for ALL data matrices!\n#\n"
    "# dataInfo(i,2)=    k: name i data is stored in column abs(k) of matrix\n"
    "#                      data_j with sign(k) used as sign.\n#\n"
    "# dataInfo(i,3)=    0: Linear interpolation of the column data\n"
    "#              = 1..4: Piecewise convex hermite spline interpolation\n"
    "#                      of the column data. Curve is differentiable upto\n"
    "#                      order 1..4. The spline is defined by a polygon.\n"
    "#                      It touches the polygon in the middle of every segment\n"
    "#                      and at the beginning and final point. Between such\n"
    "#                      points the spline is convex. The polygon is also the\n"
    "#                      convex envelope of the spline.\n#\n"
    "# dataInfo(i,4)=   -1: name i is not defined outside of the defined time range\n"
    "#              =    0: Keep first/last value outside of time range\n"
    "#              =    1: Linear interpolation through first/last two points outside\n"
    "#                      of time range.\n#";

// A failed malloc need not set errno, so a zero errno falls back to ENOMEM and the message still
// names a cause.
const char* sysError() { return strerror(errno ? errno : ENOMEM); }

// The result belongs to the caller and goes back through free. A null input also gives null, so a
// caller that takes null for an allocation failure must pass a real string.
char* dup(const char* s) {
  if (!s) return nullptr;
  const size_t n = strlen(s) + 1;
  char* d = (char*)malloc(n);
  if (d) memcpy(d, s, n);
  return d;
}

int nsigOf(const Atraj* t) { return t->name.nrow > 0 ? t->name.nrow : 0; }
// Storage is column by column: with nrow = 3, row 1 of column 2 sits at index 1 + 2*3 = 7. Nothing
// is range-checked, so i must be below dataInfo.nrow and c below 4.
int info(const Atraj* t, int i, int c) { return ((const int*)t->dataInfo.data)[i + c * t->dataInfo.nrow]; }

bool isRow(int type) { return type == realRowMatrix || type == doubleRowMatrix; }

// Element (r, c) of a numeric matrix of any element type, as double.
double element(const AmatMatrix& m, int r, int c) {
  // The plain types are one block stored column by column, so element (1,1) of a 3x2 matrix is at
  // 1 + 1*3 = 4. The row types hold an array of row pointers instead, so the row is picked first
  // and then the column within it.
  switch (m.type) {
    case integerMatrix:
      return ((const int*)m.data)[r + c * m.nrow];
    case realMatrix:
      return ((const float*)m.data)[r + c * m.nrow];
    case doubleMatrix:
      return ((const double*)m.data)[r + c * m.nrow];
    case realRowMatrix:
      return ((const float* const*)m.data)[r][c];
    case doubleRowMatrix:
      return ((const double* const*)m.data)[r][c];
    default:
      return 0;
  }
}

// Frees the data and resets the dimensions; the name stays.
void emptyData(AmatMatrix* m) {
  // The name is detached before amatDel so that it is not released with the data, then put back
  // together with the type.
  char* name = m->name;
  const int type = m->type;
  m->name = nullptr;
  amatDel(m);
  m->name = name;
  m->type = type;
}

}  // namespace

extern "C" {

int atrajInit(Atraj* traj, int nData, int prec) {
  if (!traj) return 0;
  // Old contents are overwritten, not freed. Pass fresh memory, or a record that atrajDel has
  // already emptied.
  memset(traj, 0, sizeof *traj);
  amatInit(&traj->name);
  amatInit(&traj->description);
  amatInit(&traj->dataInfo);
  traj->npoints = 201;
  if (nData < 0) {
    setError("Input argument %.400s=%d of function %.400s must be >= 0.\n", "nData", nData, "atrajInit");
    return 1;
  }
  traj->name.name = dup("name");
  traj->description.name = dup("description");
  traj->dataInfo.name = dup("dataInfo");
  traj->name.type = charMatrix;
  traj->description.type = charMatrix;
  traj->dataInfo.type = integerMatrix;
  traj->dataInfo.ncol = 4;
  // One test covers all three names, because atrajDel copes with any mix of allocated and null
  // ones.
  if (!traj->name.name || !traj->description.name || !traj->dataInfo.name) {
    setError(kAllocFailed, sysError());
    atrajDel(traj);
    return 1;
  }
  if (atrajResize(traj, nData, prec) != 0) {
    atrajDel(traj);
    return 1;
  }
  return 0;
}

// A failed atrajInit does not make this return null; the caller still gets a record it must
// release with atrajDelAll. atrajReadRemember therefore tests name.name as well as the pointer.
Atraj* atrajNew(int nData, int prec) {
  Atraj* t = (Atraj*)malloc(sizeof(Atraj));
  if (!t) {
    setError(kAllocFailed, sysError());
    return nullptr;
  }
  (void)atrajInit(t, nData, prec);
  return t;
}

int atrajResize(Atraj* traj, int nDataNew, int prec) {
  if (!traj) {
    setError("%s", amat::kNullPointer);
    return 1;
  }
  if (nDataNew < 0) {
    setError("Input argument %.400s=%d of function %.400s must be >= 0.\n", "nDataNew", nDataNew, "atrajResize");
    return 1;
  }
  // The data array can be created but not grown or shrunk, so an existing one cannot be lost by
  // overwriting the pointer. atrajDel brings nData back to 0.
  if (traj->nData != 0) {
    setError("traj->nData (=%d) of function %.400s must be zero.\n", traj->nData, "atrajResize");
    return 1;
  }
  if (nDataNew == 0) return 0;
  // A prec outside 0..3 is not an error; it is treated as 0, float32.
  const int type = mapFromPrecToAmatType[prec >= 0 && prec <= 3 ? prec : 0];
  AmatMatrix* d = (AmatMatrix*)malloc(sizeof(AmatMatrix) * (size_t)nDataNew);
  if (!d) {
    setError(kAllocFailed, sysError());
    return 1;
  }
  // All entries are initialised before the array is attached and before the first name is
  // allocated. If a name allocation fails halfway, atrajDel can still walk all nData entries.
  for (int i = 0; i < nDataNew; ++i) {
    amatInit(&d[i]);
    d[i].type = type;
  }
  traj->data = d;
  traj->nData = nDataNew;
  for (int i = 0; i < nDataNew; ++i) {
    char name[32];
    // Names count from 1 while the array counts from 0: data[0] is "data_1". Column 1 of dataInfo
    // uses the same 1-based numbers.
    snprintf(name, sizeof name, "data_%d", i + 1);
    d[i].name = dup(name);
    if (!d[i].name) {
      setError(kAllocFailed, sysError());
      return 1;
    }
  }
  return 0;
}

// Frees what the record owns but not the record itself, which may be a local variable or a member.
// Pointers and nData are cleared, so the record can be filled again with atrajResize.
void atrajDel(Atraj* traj) {
  if (!traj) return;
  free(traj->fileDescription);
  traj->fileDescription = nullptr;
  amatDel(&traj->name);
  amatDel(&traj->description);
  amatDel(&traj->dataInfo);
  for (int i = 0; traj->data && i < traj->nData; ++i) amatDel(&traj->data[i]);
  free(traj->data);
  traj->data = nullptr;
  traj->nData = 0;
  if (traj->evalInfo) {
    free(traj->evalInfo->abscissa);
    free(traj->evalInfo->signal);
    free(traj->evalInfo);
    traj->evalInfo = nullptr;
  }
}

void atrajDelAll(Atraj* traj) {
  if (!traj) return;
  atrajDel(traj);
  free(traj);
}

// Values below 2 are ignored without an error and the previous setting stays.
void atrajSetNpoints(Atraj* traj, int n) {
  if (traj && n > 1) traj->npoints = n;
}

// ---- writer -------------------------------------------------------------------

int atrajWinit(const char* path, Atraj* traj, int iRow, int format, AmatPutFile* file) {
  if (!traj) {
    setError("%s", amat::kNullPointer);
    return 1;
  }
  // no description: the writer's single blank
  const int bstruct = iRow >= 0 ? binTrans : binNormal;
  // Any iRow >= 0 selects binTrans for the file, even when iRow >= nData and no row will follow.
  // If the open fails, nothing is left for the caller to close.
  if (amatPutOpen(path, format, bstruct, "Atrajectory", "1.1", traj->fileDescription, file) != 0) return 1;
  // From here on a failure closes the file, so after a nonzero answer the caller must not go on to
  // atrajWreal, atrajWdouble or atrajWclose.
  auto fail = [&]() {
    amatPutClose(file);
    return 1;
  };
  if (amatPutMatrix(file, traj->name) != 0 || amatPutMatrix(file, traj->description) != 0) return fail();
  if (amatPutMatrixD(file, kInfoComment, (const char* const*)traj->name.data, 4, traj->dataInfo) != 0) return fail();
  if (iRow > 0 && iRow < traj->nData) file->patchState = 1;
  // Number of complete matrices to write now. With nData = 2, iRow = -1 gives 2, iRow = 1 gives 1
  // (data_1, then data_2 row by row), and iRow = 5 gives 2.
  const int upto = iRow < 0 || iRow > traj->nData ? traj->nData : iRow;
  for (int i = 0; i < upto; ++i)
    if (amatPutMatrix(file, traj->data[i]) != 0) return fail();
  // The answer is 0 here too, although the file is already closed. Rows may be written only when 0
  // <= iRow < nData.
  if (iRow < 0 || iRow >= traj->nData) {
    amatPutClose(file);
    return 0;
  }
  const AmatMatrix& m = traj->data[iRow];
  // Rows are written as plain elements, so a row type is reduced to its element type: float32 rows
  // to realMatrix, float64 rows to doubleMatrix. Only the column count is passed, as the number of
  // rows is not known yet.
  const int type = m.type == realMatrix || m.type == realRowMatrix ? realMatrix : doubleMatrix;
  if (amatPutRinit(file, m.name, m.ncol, type) != 0) return fail();
  return 0;
}

// The put file can be local because iRow = -1 makes atrajWinit close it before returning, on
// success and on a later failure alike.
int atrajWrite(const char* path, Atraj* traj, int format) {
  AmatPutFile file;
  return atrajWinit(path, traj, -1, format, &file);
}

int atrajWreal(AmatPutFile* file, const float* row) { return amatPutRreal(file, row); }

int atrajWdouble(AmatPutFile* file, const double* row) { return amatPutRdouble(file, row); }

// The file is closed on all paths, including a null trajectory, so the caller does not close it
// again. iRow must be the value given to atrajWinit; a negative one writes no further matrices and
// empties none.
int atrajWclose(AmatPutFile* file, Atraj* traj, int iRow) {
  if (!traj) {
    setError("%s", amat::kNullPointer);
    amatPutClose(file);
    return 1;
  }
  if (amatPutRclose(file) != 0) {
    amatPutClose(file);
    return 1;
  }
  for (int i = iRow + 1; iRow >= 0 && i < traj->nData; ++i)
    if (amatPutMatrix(file, traj->data[i]) != 0) {
      amatPutClose(file);
      return 1;
    }
  // Reached only when all writes succeeded; after a failure the matrices keep their data. The
  // emptied ones stay in the array with name and type, so nData does not change.
  for (int i = 0; iRow >= 0 && i <= iRow && i < traj->nData; ++i) emptyData(&traj->data[i]);
  amatPutClose(file);
  return 0;
}

// ---- reader -------------------------------------------------------------------

namespace {

// Reads the next matrix of the file into m (expected name, type and sizes
// as set); 0 on success.
int readInto(AmatGetFile* f, AmatMatrix* m) { return amatGetMatrixP3(f, m, 0, nullptr, 1); }

// The reader hands float32 data over as read when float64 is asked for;
// the trajectory's matrices all take the precision's type.
bool widen(AmatMatrix* m, int type) {
  // Any other combination of types is accepted as it stands; only float32 blocks that should be
  // float64 are converted.
  if (!(type == doubleMatrix && m->type == realMatrix)) return true;
  const size_t n = (size_t)(m->nrow > 0 ? m->nrow : 0) * (size_t)(m->ncol > 0 ? m->ncol : 0);
  // At least one element is requested because malloc(0) may return null, which would look like a
  // failure for an empty matrix.
  double* d = (double*)malloc(sizeof(double) * (n ? n : 1));
  if (!d) {
    setError(kAllocFailed, sysError());
    return false;
  }
  const float* f = (const float*)m->data;
  for (size_t i = 0; i < n; ++i) d[i] = f[i];
  // The old block is freed only after the copy, so a failed allocation leaves m unchanged and its
  // owner can still delete it.
  free(m->data);
  m->data = d;
  m->type = doubleMatrix;
  return true;
}

// Builds the table for files that carry none: all signals come from data_1, in column order. For 3
// signals the columns are 1,1,1 then 1,2,3 then 0,0,0 (linear, left zero by calloc) then -1,-1,-1
// (undefined outside the range). The signal names must be set first, since their number gives the
// row count.
bool fillSimpleInfo(Atraj* t) {
  const int n = nsigOf(t);
  int* d = (int*)calloc((size_t)(n > 0 ? n : 1) * 4, sizeof(int));
  if (!d) {
    setError(kAllocFailed, sysError());
    return false;
  }
  for (int i = 0; i < n; ++i) {
    d[i] = 1;
    d[i + n] = i + 1;
    d[i + 3 * n] = -1;
  }
  free(t->dataInfo.data);
  t->dataInfo.data = d;
  t->dataInfo.nrow = n;
  t->dataInfo.ncol = 4;
  return true;
}

// Moves the contents of src (read under another name) into dst, keeping
// dst's name.
void moveData(AmatMatrix* src, AmatMatrix* dst) {
  char* name = dst->name;
  dst->name = nullptr;
  amatDel(dst);
  *dst = *src;
  // After the struct copy dst->name is the name src had, which has no further use. Resetting src
  // afterwards leaves the moved arrays with a single owner, so deleting src later cannot free
  // them.
  free(dst->name);
  dst->name = name;
  amatInit(src);
}

// Takes over firstName: it is freed here if the resize fails, and otherwise goes with m. On
// failure the half-filled trajectory is left to the caller to delete.
bool readClassless(AmatGetFile* f, Atraj* t, char* firstName, int prec) {
  if (atrajResize(t, 1, prec) != 0) {
    free(firstName);
    return false;
  }
  AmatMatrix m;
  amatInit(&m);
  m.name = firstName;
  m.type = t->data[0].type;
  if (readInto(f, &m) != 0) {
    amatDel(&m);
    return false;
  }
  // Two columns are the minimum: the abscissa and one signal.
  if (m.ncol < 2) {
    setError(
        "Error when reading numeric matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause the matrix for a "
        "trajectory object must have at least\n2 columns.\n",
        str(m.name), m.nrow, m.ncol, str(f->path));
    amatDel(&m);
    return false;
  }
  // The matrix name serves as file description. It has to be copied, and ncol saved, before
  // moveData frees the name and resets m.
  t->fileDescription = dup(m.name);
  const int ncol = m.ncol;
  if (!widen(&m, t->data[0].type)) {
    amatDel(&m);
    return false;
  }
  moveData(&m, &t->data[0]);
  char** names = amatTextGen("col_", ncol);
  if (!names) return false;
  t->name.data = names;
  t->name.nrow = ncol;
  t->name.ncol = 0;
  return fillSimpleInfo(t);
}

// Version 1.0 calls its two matrices "names" and "data". They are read into temporaries under
// those names and moved into members that keep their own names. The signal names come first
// because their number is the column count expected of the data.
bool readVersion10(AmatGetFile* f, Atraj* t, int prec) {
  AmatMatrix names;
  amatInit(&names);
  names.name = dup("names");
  names.type = charMatrix;
  if (!names.name || readInto(f, &names) != 0) {
    amatDel(&names);
    return false;
  }
  moveData(&names, &t->name);
  if (atrajResize(t, 1, prec) != 0) return false;
  AmatMatrix m;
  amatInit(&m);
  m.name = dup("data");
  m.type = t->data[0].type;
  m.ncol = t->name.nrow;
  if (!m.name || readInto(f, &m) != 0) {
    amatDel(&m);
    return false;
  }
  if (m.ncol < 2) {
    setError(
        "Error when reading numeric matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause the matrix for a "
        "trajectory object must have at least\n2 columns.\n",
        str(m.name), m.nrow, m.ncol, str(f->path));
    amatDel(&m);
    return false;
  }
  if (!widen(&m, t->data[0].type)) {
    amatDel(&m);
    return false;
  }
  moveData(&m, &t->data[0]);
  return fillSimpleInfo(t);
}

// Matrices are read strictly in file order, and each stage checks what the next relies on:
// dataInfo needs the signal count, and the number of data matrices comes from dataInfo. The two
// positions are reported for the last data matrix, whose rows may still grow. On failure the
// caller deletes the trajectory.
bool readVersion11(AmatGetFile* f, Atraj* t, int prec, long* headerPos, long* dataPos) {
  const char* path = str(f->path);
  if (readInto(f, &t->name) != 0) return false;
  const int nsig = t->name.nrow;
  if (nsig < 2) {
    setError(
        "Error when reading a trajectory object from file \"%.400s\",\nbecause matrix \"name\" does not have at "
        "least 2 rows.\n",
        path);
    return false;
  }
  if (readInto(f, &t->description) != 0) return false;
  // Descriptions are optional: zero rows is accepted, but a partial set is not.
  if (t->description.nrow > 0 && t->description.nrow != nsig) {
    setError(
        "Error when reading matrix \"description(%d,%d)\" from file \"%.400s\",\nbecause the number of rows is "
        "different to matrix \"name\" (= %d rows).\n",
        t->description.nrow, t->description.ncol, path, nsig);
    return false;
  }
  t->dataInfo.ncol = 4;
  if (readInto(f, &t->dataInfo) != 0) return false;
  const int nr = t->dataInfo.nrow, nc = t->dataInfo.ncol;
  if (nr != nsig) {
    setError(
        "Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause the number of rows is "
        "different to matrix \"name\" (= %d rows).\n",
        nr, nc, path, nsig);
    return false;
  }
  int nData = 0, maxRow = 0;
  for (int i = 0; i < nr; ++i) {
    const int j = info(t, i, 0), ip = info(t, i, 2), ex = info(t, i, 3);
    // Data matrix 0 is allowed in the first row only, where it means the abscissa of all data
    // matrices. Elsewhere j must be at least 1, because j - 1 is used as an index below.
    if (i == 0 ? j < 0 : j < 1) {
      setError(
          "Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element (%d,1) = %d, is "
          "not valid.\n",
          nr, nc, path, i + 1, j);
      return false;
    }
    if (ip < 0 || ip > 4) {
      setError(
          "Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element dataInfo(%d,3) "
          "= %d (= interpolation method)\nmust be in the range 0..%d.\n",
          nr, nc, path, i + 1, ip, 4);
      return false;
    }
    if (ex < -1 || ex > 1) {
      setError(
          "Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element dataInfo(%d,4) "
          "= %d (= extrapolation method)\nhas to be in the range -1..%d.\n",
          nr, nc, path, i + 1, ex, 1);
      return false;
    }
    // The file states no count of data matrices, so the highest number referenced is taken.
    // First-column values 0, 1, 2, 2 give nData = 2 and maxRow = 2, which an error message would
    // show as row 3.
    if (j > nData) {
      nData = j;
      maxRow = i;
    }
  }
  // Every data matrix takes at least a header's bytes of what is left: a
  // damaged count must not make the reader allocate without bound.
  const long long left = amat::remaining(f->fp);
  // With 160 bytes left, at most 10 matrices are believed. A negative remainder skips the test.
  if (left >= 0 && (long long)nData > left / 16) {
    setError(
        "Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element (%d,1) = %d, is "
        "not valid.\n",
        nr, nc, path, maxRow + 1, nData);
    return false;
  }
  if (atrajResize(t, nData, prec) != 0) return false;
  for (int k = 0; k < nData; ++k) {
    if (k == nData - 1 && headerPos) *headerPos = ftell(f->fp);
    // The wanted type is saved because the read may replace it with the type found in the file;
    // widen needs the original.
    const int type = t->data[k].type;
    if (readInto(f, &t->data[k]) != 0) return false;
    if (k == nData - 1 && dataPos) *dataPos = ftell(f->fp);
    if (!widen(&t->data[k], type)) return false;
  }
  if (nData < 1 || t->data[nData - 1].nrow < 1) return false;
  // Starts at the second signal because the first may have j = 0, which has no data matrix of its
  // own. The sign of k only flips values, so k = -3 is checked as column 3.
  for (int i = 1; i < nsig; ++i) {
    const int j = info(t, i, 0), k = info(t, i, 1);
    const AmatMatrix& d = t->data[j - 1];
    const int ak = k < 0 ? -k : k;
    if (ak < 1 || ak > d.ncol) {
      setError(
          "Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element (%d,1:2) = [%d, "
          "%d] references a column of\nmatrix \"data_%d(%d,%d)\" which is outside of the\nmatrix column range\n",
          nr, nc, path, i + 1, j, k, j, d.nrow, d.ncol);
      return false;
    }
  }
  return true;
}

bool abscissaRises(const Atraj* t, const char* path) {
  for (int k = 0; k < t->nData; ++k) {
    const AmatMatrix& d = t->data[k];
    for (int r = 1; r < d.nrow; ++r) {
      const double a = element(d, r - 1, 0), b = element(d, r, 0);
      // Equal neighbours pass, since they mark a jump. A matrix with fewer than two rows has
      // nothing to compare.
      if (b < a) {
        setError(
            "Error when reading matrix \"data_%d(%d,%d)\" from file \"%.400s\",\nbecause the abscissa (column 1) "
            "decreases from row %d (= %g) to row %d (= %g).\n",
            k + 1, d.nrow, d.ncol, path, r, a, r + 1, b);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

Atraj* atrajRead(const char* path, int prec) { return atrajReadRemember(path, prec, nullptr); }

Atraj* atrajReadRemember(const char* path, int prec, AtrajRemember* remember) {
  // Cleared before anything can fail, so after an unsuccessful read atrajMoreRemember answers 0
  // and atrajCloseRemember has nothing to close.
  if (remember) {
    memset(remember, 0, sizeof *remember);
    remember->traj = nullptr;
  }
  Atraj* t = atrajNew(0, prec);
  if (!t) return nullptr;
  if (!t->name.name) {
    atrajDelAll(t);
    return nullptr;
  }
  AmatGetFile f;
  // The file is first opened without a class, just to see the name of its first matrix. That name
  // decides whether it is a bare numeric matrix or a trajectory with a class header.
  if (amatGetOpen(path, "NoClass", nullptr, &f) != 0) {
    atrajDelAll(t);
    return nullptr;
  }
  int eof = 0;
  char* first = amatGetName(&f, &eof);
  if (!first) {
    if (eof) setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", str(path), "End-of-File reached");
    amatGetClose(&f);
    atrajDelAll(t);
    return nullptr;
  }
  bool ok;
  bool v11 = false;
  long headerPos = 0, dataPos = 0;
  if (strcmp(first, "class") != 0 && strcmp(first, "Aclass") != 0) {
    ok = readClassless(&f, t, first, prec);
  } else {
    // A classed file is closed and opened again so that the class header is read from the start.
    // In the other branch first is not freed, because readClassless owns it.
    free(first);
    amatGetClose(&f);
    if (amatGetOpen(path, "Atrajectory", nullptr, &f) != 0) {
      atrajDelAll(t);
      return nullptr;
    }
    char* version = amatGetVersion(&f);
    t->fileDescription = amatGetDescr(&f);
    if (version && strcmp(version, "1.0") == 0) {
      ok = readVersion10(&f, t, prec);
    } else if (version && strcmp(version, "1.1") == 0) {
      v11 = true;
      ok = readVersion11(&f, t, prec, &headerPos, &dataPos);
    } else {
      setError(
          "Error when reading a trajectory object from file \"%.400s\",\nbecause the version number (= %.400s) "
          "is not 1.0 or 1.1.\n",
          str(path), str(version));
      ok = false;
    }
    free(version);
  }
  if (ok) ok = abscissaRises(t, path);
  // Single cleanup for all readers: they release their own temporaries and leave the stream and
  // trajectory to this point.
  if (!ok) {
    amatGetClose(&f);
    atrajDelAll(t);
    return nullptr;
  }
  // The file stays open only for prec 2 or 3 and version 1.1, as the other readers record no
  // positions. The reader is copied into remember, which from then on owns the stream. The
  // trajectory is merely referenced: it must not be deleted while atrajMoreRemember is still in
  // use.
  if (remember && isRow(mapFromPrecToAmatType[prec >= 0 && prec <= 3 ? prec : 0]) && v11) {
    remember->headerPos = headerPos;
    remember->dataPos = dataPos;
    remember->reader = f;
    remember->traj = t;
  } else {
    amatGetClose(&f);
  }
  return t;
}

// An answer of 0 may mean no new rows, nothing remembered or a failure. Errors that end the
// following also clear remember->traj, which tells the cases apart.
int atrajMoreRemember(AtrajRemember* remember) {
  if (!remember || !remember->reader.fp || !remember->traj || remember->traj->nData < 1) return 0;
  Atraj* t = remember->traj;
  AmatMatrix* m = &t->data[t->nData - 1];
  const int before = m->nrow;
  FILE* fp = remember->reader.fp;
  fflush(fp);
  // Reading goes back to the matrix header because its row count changes as rows are appended.
  // dataPos then tells the reader where the rows already held end.
  if (fseek(fp, remember->headerPos, SEEK_SET) != 0) {
    atrajCloseRemember(remember);
    return 0;
  }
  const int r = amatGetMatrixP2(&remember->reader, m, 0, &remember->dataPos);
  // Results above 3 end the following; 1 to 3 leave the file open so that a later call can try
  // again.
  if (r > 3) {
    atrajCloseRemember(remember);
    return 0;
  }
  if (r != 0) return 0;
  const long pos = ftell(fp);
  if (pos < 0) {
    atrajCloseRemember(remember);
    return 0;
  }
  remember->dataPos = pos;
  // If 10 rows were held and the matrix now has 14, the answer is 4.
  return m->nrow - before;
}

// Releases the stream but not the trajectory, which remains the caller's. Calling it twice does no
// harm to the trajectory.
void atrajCloseRemember(AtrajRemember* remember) {
  if (!remember) return;
  if (remember->reader.fp) amatGetClose(&remember->reader);
  remember->traj = nullptr;
}

// ---- getters ------------------------------------------------------------------

int atrajGetNsig(const Atraj* traj) { return traj ? nsigOf(traj) : 0; }

// The string belongs to the trajectory: do not free it or use it after atrajDel. Index 0 is the
// abscissa.
const char* atrajGetName(const Atraj* traj, int i) {
  if (!traj || i < 0 || i >= nsigOf(traj) || !traj->name.data) return nullptr;
  return ((char**)traj->name.data)[i];
}

const char* atrajGetDescription(const Atraj* traj, int i) {
  if (!traj || i < 0 || i >= traj->description.nrow || !traj->description.data) return nullptr;
  return ((char**)traj->description.data)[i];
}

// With two data matrices the second holds the sampled rows, the same choice getRowSub makes. For
// other counts no single row number applies, hence -1.
int atrajGetRowDim(const Atraj* traj) {
  if (!traj) return -1;
  if (traj->nData == 1) return traj->data[0].nrow;
  if (traj->nData == 2) return traj->data[1].nrow;
  return -1;
}

// Reads column 0, the abscissa, of matrix m, counted from 0. Bad indices and non-floating types
// give 0, which cannot be told from a real abscissa of 0.
double atrajGetDataRowColumn(const Atraj* traj, int m, int r) {
  if (!traj || m < 0 || m >= traj->nData) return 0;
  const AmatMatrix& d = traj->data[m];
  if (r < 0 || r >= d.nrow || !d.data) return 0;
  switch (d.type) {
    case realMatrix:
    case doubleMatrix:
    case realRowMatrix:
    case doubleRowMatrix:
      return element(d, r, 0);
    default:
      return 0;
  }
}

// Looks at data_1 and turns to data_2 only if data_1 has no rows. The first row is the minimum
// because the abscissa does not decrease, which abscissaRises checks for trajectories read from a
// file.
double atrajGetTimeMin(const Atraj* traj) {
  if (!traj || traj->nData < 1) return 0;
  if (traj->data[0].nrow > 0) return atrajGetDataRowColumn(traj, 0, 0);
  if (traj->nData > 1 && traj->data[1].nrow > 0) return atrajGetDataRowColumn(traj, 1, 0);
  return 0;
}

double atrajGetTimeMax(const Atraj* traj) {
  if (!traj || traj->nData < 1) return 0;
  // The last row holds the maximum for the same reason: with 5 rows it is row 4.
  if (traj->data[0].nrow > 0) return atrajGetDataRowColumn(traj, 0, traj->data[0].nrow - 1);
  if (traj->nData > 1 && traj->data[1].nrow > 0) return atrajGetDataRowColumn(traj, 1, traj->data[1].nrow - 1);
  return 0;
}

}  // extern "C"

namespace {

// Fills values[0 .. i2-i1-1] with signals i1 up to but not including i2, so the caller provides i2
// - i1 elements. All checks come before the first write, so values is untouched on failure.
template <class T>
int getRowSub(const Atraj* traj, int irow, T* values, int i1, int i2) {
  if (!traj) {
    setError("%s", amat::kNullPointer);
    return 1;
  }
  const int nsig = nsigOf(traj);
  // i1 == i2 passes and writes nothing.
  if (i2 < i1) {
    setError("Index to atrajGetRow{D,R}sub %d..%d is must be increasing.\n", i1, i2);
    return 1;
  }
  if (i1 < 0 || i2 > nsig) {
    setError("Index to atrajGetRow{D,R}sub %d..%d is not in range 0..%d.\n", i1, i2, nsig);
    return 1;
  }
  if (traj->nData != 1 && traj->nData != 2) {
    setError("Function atrajGetRow requires traj.nData=1 or 2 and not =%d.\n", traj->nData);
    return 1;
  }
  // The row index refers to the last data matrix: data_1 if it is alone, otherwise data_2.
  const AmatMatrix& rows = traj->data[traj->nData - 1];
  if (irow < 0 || irow >= rows.nrow) {
    setError("irow=%d of atrajGetRow is not in range 0..%d.\n", irow, rows.nrow);
    return 1;
  }
  const bool f32 = sizeof(T) == sizeof(float);
  for (int s = i1; s < i2; ++s) {
    const int j = info(traj, s, 0), k = info(traj, s, 1);
    // k counts from 1 and carries a sign: k = -3 gives column 2 here and a negated value below.
    const int c = (k < 0 ? -k : k) - 1;
    const AmatMatrix* m = &rows;
    int r = irow, col = c;
    // With two matrices, signals of data_1 are constants taken from its first row whatever irow
    // is, and j = 0 means the abscissa in column 0 of data_2. Signals with j = 2 keep irow and
    // their own column. With one matrix j is not consulted.
    if (traj->nData == 2) {
      if (j == 1) {
        m = &traj->data[0];
        r = 0;
      } else if (j == 0) {
        col = 0;
      }
    }
    T v;
    if (f32) {
      // The float getter reads float32 storage only; a float64 matrix gives 0 instead of a
      // narrowed value.
      v = m->type == realMatrix || m->type == realRowMatrix ? (T)element(*m, r, col) : (T)0;
    } else {
      v = m->type == realRowMatrix || m->type == doubleRowMatrix || m->type == doubleMatrix ? (T)element(*m, r, col)
                                                                                            : (T)0;
    }
    values[s - i1] = k < 0 ? -v : v;
  }
  return 0;
}

}  // namespace

extern "C" {

int atrajGetRowRsub(const Atraj* traj, int irow, float* values, int i1, int i2) {
  return getRowSub(traj, irow, values, i1, i2);
}
int atrajGetRowDsub(const Atraj* traj, int irow, double* values, int i1, int i2) {
  return getRowSub(traj, irow, values, i1, i2);
}
// The null test must come before nsigOf, which dereferences the pointer. A null trajectory answers
// -1 here, but 1 in atrajGetRowRsub.
int atrajGetRowR(const Atraj* traj, int irow, float* values) {
  if (!traj) return -1;
  return atrajGetRowRsub(traj, irow, values, 0, nsigOf(traj));
}
int atrajGetRowD(const Atraj* traj, int irow, double* values) {
  if (!traj) return -1;
  return atrajGetRowDsub(traj, irow, values, 0, nsigOf(traj));
}

}  // extern "C"
