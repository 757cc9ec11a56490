// Arrays and matrices read from and written to matrix files, and the list
// of the matrices a file holds.  Results go to the caller's stacks (the
// thread's, or the given StackData's); text elements to the thread's
// character stack.  Every failure is an assertion failure; a file opened
// here is closed and every matrix record freed before it is raised.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "amat.h"
#include "matrixop.h"
#include "qin_runtime.h"

namespace {

const char* const kReadFailed = "Read of matrix failed";
const char* const kNotStrings = "No string matrices allowed";
const char* const kIntegerRequired = "Integer matrix required";
const char* const kDimension = "Matrix dimension incorrect";
// Room for the name, the suffix ".size" and the terminator, so names of up to 194 characters fit.
constexpr int kSizeNameArea = 200;

// The next matrix; the end of the file answers 1.
int nextMatrix(AmatGetFile* file, AmatMatrix* m, int stripBlanks) {
  // The record is initialised before every read, so callers can hand it to amatDel whatever the
  // read answers.
  amatInit(m);
  const int r = amatGetMatrixP3(file, m, 0, nullptr, stripBlanks);
  // Callers are left with three cases: 0 for a matrix in m, 1 for no more matrices, and above 1
  // for a failed read.
  return r == 3 ? 1 : r;
}

// Closes the file, frees the record and raises; the library's text is
// copied first when it is the message.
void failClosed(AmatGetFile* file, AmatMatrix* m, const char* condition, const char* message) {
  // A local copy is needed because amatError belongs to the library, and the release calls that
  // follow may run before the text is used.
  char text[AMAT_ERROR_SIZE];
  snprintf(text, sizeof text, "%s", message ? message : amatError);
  // Release comes before the raise because the raise may jump out of this function. When it does
  // return, control goes back to the caller, which must leave at once without touching the file or
  // record again.
  if (m) amatDel(m);
  if (file) amatGetClose(file);
  AssertModelicaF(0, condition, text);
}

bool isNumeric(int type) { return type == doubleMatrix || type == realMatrix || type == integerMatrix; }

// k indexes the record's own element order, not a row and column. Callers test isNumeric first, so
// the default branch is not reached from them.
double elementAsReal(const AmatMatrix& m, int k) {
  switch (m.type) {
    case realMatrix:
      return (double)((const float*)m.data)[k];
    case doubleMatrix:
      return ((const double*)m.data)[k];
    case integerMatrix:
      return (double)((const int*)m.data)[k];
    default:
      return 0;
  }
}

// Builds the name under which an array's sizes are stored. A result that would be cut off answers
// false, since a shortened name could match the wrong matrix.
bool sizeName(const char* name, char* out) {
  const int n = snprintf(out, kSizeNameArea, "%s.size", name ? name : "");
  return n >= 0 && n < kSizeNameArea;
}

double* realTemp(int n, StackData* sd) { return sd ? QINJRealTemp(n, sd) : RealTemp(n); }
int* integerTemp(int n, StackData* sd) { return sd ? QINJIntegerTemp(n, sd) : IntegerTemp(n); }
int* sizeTemp(int n, StackData* sd) { return sd ? QINJSizeTemp(n, sd) : SizeTemp(n); }
char** stringTemp(int n, StackData* sd) { return sd ? QINJStringTemp(n, sd) : StringTemp(n); }

// Multiplies in 64 bits to notice results beyond int: 65536 * 65536 is 4294967296 and gives -1.
// That value cannot equal a real element count, so the comparison in readArray then fails.
int product(int ndims, const int* sizes) {
  long long p = 1;
  for (int i = 0; i < ndims; ++i) p *= sizes[i];
  return p > 0x7fffffff || p < 0 ? -1 : (int)p;
}

// Tells readArray which record type to accept, which stack to allocate from and thus what element
// type *dataOut points to; the three wrappers cast it back accordingly.
enum Kind { kReal, kInteger, kString };

// Element block and sizes of the array called name.  Answers false after a
// raise that returned (no catch point armed).
bool readArray(const char* path, const char* name, int ndims, Kind kind, StackData* sd, bool qinj, int** sizesOut,
               void** dataOut) {
  if (ndims < 1) {
    AssertModelicaF(0, "(ndims >= 1)", "Current version can only read scalars, vectors, and matrices");
    return false;
  }
  int* sizes = sizeTemp(ndims, sd);
  if (!sizes) return false;
  // Starting from 1 matters for a two-dimensional String array without stored sizes: only sizes[0]
  // is filled in later, and the second size stays 1.
  for (int i = 0; i < ndims; ++i) sizes[i] = 1;
  AmatGetFile file;
  if (amatGetOpen(path, "NoClass", nullptr, &file) != 0) {
    failClosed(&file, nullptr, "found", kReadFailed);
    return false;
  }
  // A numeric record gives two sizes through its rows and columns, so a separate size record is
  // needed only from three dimensions on. A character record gives just the number of strings, so
  // there it is needed from two.
  const bool needSizes = kind == kString ? ndims > 1 : ndims > 2;
  char sname[kSizeNameArea];
  if (needSizes && !sizeName(name, sname)) {
    failClosed(&file, nullptr, "found", kReadFailed);
    return false;
  }
  // Blank stripping is turned off for String arrays, so their elements keep the blanks they were
  // stored with.
  const int strip = kind == kString ? 0 : 1;
  bool sizesFound = false;
  AmatMatrix m;
  int r;
  for (;;) {
    r = nextMatrix(&file, &m, strip);
    if (r > 1) {
      // For Integer a failed read leaves the loop and is reported below with the general message;
      // the other kinds report the library's own text.
      if (kind == kInteger) break;
      failClosed(&file, &m, qinj ? "ret <= 1" : "ret<=1", nullptr);
      return false;
    }
    if (r == 0 && m.name && strcmp(m.name, name) == 0) {
      if (kind == kReal && !isNumeric(m.type)) {
        failClosed(&file, &m,
                   qinj ? "amatrix.type == doubleMatrix || amatrix.type == realMatrix || amatrix.type == integerMatrix"
                        : "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix",
                   kNotStrings);
        return false;
      }
      if (kind == kInteger && m.type != integerMatrix) {
        failClosed(&file, &m, qinj ? "amatrix.type == integerMatrix" : "amatrix.type==integerMatrix", kIntegerRequired);
        return false;
      }
      if (kind == kString && m.type != charMatrix) {
        failClosed(&file, &m, "amatrix.type == charMatrix", "Only string matrices allowed");
        return false;
      }
      // The sizes of a higher-dimensional array come before its data; a
      // two-dimensional String array without them is a column.
      if (needSizes && !sizesFound && ndims > 2) {
        failClosed(&file, &m, "found", kReadFailed);
        return false;
      }
      // A character record holds one string per row, so its column count does not enter the number
      // of elements.
      const int n = kind == kString ? m.nrow : m.nrow * m.ncol;
      if (!sizesFound) {
        sizes[0] = m.nrow;
        if (ndims >= 2 && kind != kString) sizes[1] = m.ncol;
      } else if (product(ndims, sizes) != n) {
        failClosed(&file, &m, "product of the sizes == number of elements", kDimension);
        return false;
      }
      void* data = nullptr;
      if (kind == kReal) {
        double* d = realTemp(n, sd);
        if (d)
          for (int k = 0; k < n; ++k) d[k] = elementAsReal(m, k);
        data = d;
      } else if (kind == kInteger) {
        int* d = integerTemp(n, sd);
        if (d && n > 0) memcpy(d, m.data, sizeof(int) * (size_t)n);
        data = d;
      } else {
        char** d = stringTemp(n, sd);
        // Each string is copied to the character stack, because the record's rows go away with
        // amatDel. A missing row becomes an empty string.
        for (int k = 0; d && k < n; ++k) {
          const char* row = m.data ? ((char**)m.data)[k] : nullptr;
          const size_t len = row ? strlen(row) : 0;
          d[k] = StringAllocate((int)len + 1);
          if (!d[k]) {
            // One failed allocation drops the whole result, so a partly filled array is not
            // returned. The record and file are still released below before false is answered.
            d = nullptr;
            break;
          }
          if (len) memcpy(d[k], row, len);
          d[k][len] = '\0';
        }
        data = d;
      }
      amatDel(&m);
      amatGetClose(&file);
      if (!data) return false;
      *sizesOut = sizes;
      *dataOut = data;
      return true;
    }
    // A record with the right name but another number of rows is not taken as the sizes and is
    // passed over like any unrelated matrix. The row count also has to match ndims because that
    // many ints are copied.
    if (r == 0 && needSizes && m.name && strcmp(m.name, sname) == 0 && m.nrow == ndims) {
      if (m.type != integerMatrix) {
        failClosed(&file, &m, "amatrix.type == integerMatrix", kIntegerRequired);
        return false;
      }
      memcpy(sizes, m.data, sizeof(int) * (size_t)ndims);
      sizesFound = true;
    }
    // Reached for records that were passed over and for the size record, whose values have been
    // copied by now. Each must be freed before the next read initialises m again.
    amatDel(&m);
    if (r != 0) break;
  }
  failClosed(&file, &m, "found", kReadFailed);
  return false;
}

// sd chooses the stacks for the result, qinj only the wording of the conditions. After a failure
// that returns, the array has no dimensions and null pointers.
RealArray realReadArray(const char* path, const char* name, int ndims, StackData* sd, bool qinj) {
  int* sizes = nullptr;
  void* data = nullptr;
  RealArray a = {0, nullptr, nullptr};
  if (!readArray(path, name, ndims, kReal, sd, qinj, &sizes, &data)) return a;
  a.ndims = ndims;
  a.dims = sizes;
  a.data = (double*)data;
  return a;
}

IntegerArray integerReadArray(const char* path, const char* name, int ndims, StackData* sd, bool qinj) {
  int* sizes = nullptr;
  void* data = nullptr;
  IntegerArray a = {0, nullptr, nullptr};
  if (!readArray(path, name, ndims, kInteger, sd, qinj, &sizes, &data)) return a;
  a.ndims = ndims;
  a.dims = sizes;
  a.data = (int*)data;
  return a;
}

StringArray stringReadArray(const char* path, const char* name, int ndims, StackData* sd, bool qinj) {
  int* sizes = nullptr;
  void* data = nullptr;
  StringArray a = {0, nullptr, nullptr};
  if (!readArray(path, name, ndims, kString, sd, qinj, &sizes, &data)) return a;
  a.ndims = ndims;
  a.dims = sizes;
  a.data = (char**)data;
  return a;
}

// Finds the matrix called name; fills a (rows x cols, row-major) or v.
void readNamed(const char* path, const char* name, int rows, int cols, RealArray* a, IntegerArray* v) {
  AmatGetFile file;
  if (amatGetOpen(path, "NoClass", nullptr, &file) != 0) {
    failClosed(&file, nullptr, "ret==0", nullptr);
    return;
  }
  AmatMatrix m;
  int r;
  for (;;) {
    r = nextMatrix(&file, &m, 1);
    if (r > 1) {
      failClosed(&file, &m, "ret<=1", nullptr);
      return;
    }
    if (r == 0 && m.name && strcmp(m.name, name) == 0) {
      // Exactly one of a and v is expected: a null a means that only the dimensions are wanted,
      // and v must then have room for two elements.
      if (a) {
        // The match must be exact because the copy below uses the caller's rows and cols to index
        // both the record and the destination.
        if (!(rows == m.nrow && cols == m.ncol)) {
          failClosed(&file, &m, "rows==amatrix.nrow && cols==amatrix.ncol", kDimension);
          return;
        }
        if (!isNumeric(m.type)) {
          failClosed(&file, &m, "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix",
                     kNotStrings);
          return;
        }
        // The record is indexed column by column and the array row by row. For a 2 by 3 matrix,
        // element (0,1) is at 0 + 1 * 2 = 2 in the record and at 0 * 3 + 1 = 1 in the array.
        for (int i = 0; i < rows; ++i)
          for (int j = 0; j < cols; ++j) a->data[i * cols + j] = elementAsReal(m, i + j * rows);
      } else {
        v->data[0] = m.nrow;
        v->data[1] = m.ncol;
      }
      amatDel(&m);
      amatGetClose(&file);
      return;
    }
    amatDel(&m);
    if (r != 0) break;
  }
  failClosed(&file, &m, "found", kReadFailed);
}

// Goes through the file twice: the first pass counts the matrices so that the table can be
// allocated in one piece, the second fills it. Row k holds the name at index 2k and the type at 2k
// + 1.
StringArray matrixList(const char* path, StackData* sd, bool qinj) {
  AmatGetFile file;
  StringArray table = {0, nullptr, nullptr};
  if (amatGetOpen(path, "NoClass", nullptr, &file) != 0) {
    failClosed(&file, nullptr, qinj ? "ret == 0" : "ret==0", nullptr);
    return table;
  }
  AmatMatrix m;
  int n = 0;
  for (;;) {
    const int r = nextMatrix(&file, &m, 1);
    if (r == 0) ++n;
    amatDel(&m);
    if (r != 0) break;
  }
  amatGetClose(&file);
  table = sd ? QINJStringTemporaryMatrix(n, 2, sd) : StringTemporaryMatrix(n, 2);
  if (!table.data) return table;
  // Gives every cell a valid string up front, so rows stay usable when the second pass stops early
  // or a name cannot be allocated.
  for (int k = 0; k < 2 * n; ++k) table.data[k] = (char*)"";
  if (amatGetOpen(path, "NoClass", nullptr, &file) != 0) {
    amatGetClose(&file);
    return table;
  }
  for (int k = 0; k < n; ++k) {
    const int r = nextMatrix(&file, &m, 1);
    if (r != 0) {
      amatDel(&m);
      break;
    }
    const char* nm = m.name ? m.name : "";
    const size_t len = strlen(nm);
    // The name belongs to the record and is freed with it, hence the copy. The type names below
    // are string literals and need none.
    char* copy = StringAllocate((int)len + 1);
    if (copy) {
      memcpy(copy, nm, len + 1);
      table.data[2 * k] = copy;
    }
    table.data[2 * k + 1] = (char*)(m.type == integerMatrix                          ? "Integer"
                                    : m.type == realMatrix || m.type == doubleMatrix ? "Real"
                                                                                     : "Unknown");
    amatDel(&m);
  }
  amatGetClose(&file);
  return table;
}

// Writes one value of writeArrays; 0 on success.
int writeValue(AmatPutFile* file, const char* name, int type, int n, va_list* ap) {
  // Tested before any argument is fetched, since the type decides what is read from the list. The
  // list comes in by pointer so that the caller continues after the value consumed here.
  if (type != integerMatrix && type != doubleMatrix && type != charMatrix) return 1;
  AmatMatrix m;
  // Zero dimensions means a plain value, passed as int, double or string and written as a 1 by 1
  // matrix.
  if (n == 0) {
    if (type == integerMatrix) {
      int v = va_arg(*ap, int);
      amatInitValue(name, 1, 1, type, &v, &m);
      return amatPutMatrix(file, m);
    }
    if (type == doubleMatrix) {
      double v = va_arg(*ap, double);
      amatInitValue(name, 1, 1, type, &v, &m);
      return amatPutMatrix(file, m);
    }
    const char* s = va_arg(*ap, const char*);
    amatInitValue(name, 1, 1, type, &s, &m);
    return amatPutMatrixPadding(file, 0, m);
  }
  // The three descriptors share one layout.
  RealArray a = va_arg(*ap, RealArray);
  const StackMark mark = PushMark();
  const int count = CommonNrElements(a.ndims, a.dims);
  int r;
  // Arrays that rows and columns cannot describe are written as a sizes record followed by one
  // column of all elements: sizes {2,3,4} give a 24 by 1 matrix. The order matters, because
  // readArray refuses data of more than two dimensions when the sizes have not come first.
  if (n > 2 || (n == 2 && type == charMatrix)) {
    (void)writeSize(file, n, a.dims, name);
    amatInitValue(name, count, 1, type, a.data, &m);
  } else {
    amatInitValue(name, a.dims[0], n == 1 ? 1 : a.dims[1], type, a.data, &m);
  }
  r = amatPutMatrix(file, m);
  PopMark(mark);
  return r;
}

}  // namespace

extern "C" {

// The descriptor is passed by value but its data pointer is shared, so the elements land in the
// caller's block. The returned descriptor is the one passed in.
RealArray readMatrixAssign(const char* path, const char* name, int rows, int cols, RealArray a) {
  readNamed(path, name, rows, cols, &a, nullptr);
  return a;
}

RealArray readMatrix(const char* path, const char* name, int rows, int cols) {
  return readMatrixAssign(path, name, rows, cols, RealTemporaryMatrix(rows, cols));
}

RealArray QINJreadMatrix(const char* path, const char* name, int rows, int cols, StackData* sd) {
  return readMatrixAssign(path, name, rows, cols, QINJRealTemporaryMatrix(rows, cols, sd));
}

IntegerArray readMatrixSizeAssign(const char* path, const char* name, IntegerArray v) {
  readNamed(path, name, 0, 0, nullptr, &v);
  return v;
}

IntegerArray readMatrixSize(const char* path, const char* name) {
  return readMatrixSizeAssign(path, name, IntegerTemporaryVector(2));
}

IntegerArray QINJreadMatrixSize(const char* path, const char* name, StackData* sd) {
  return readMatrixSizeAssign(path, name, QINJIntegerTemporaryVector(2, sd));
}

RealArray RealReadArray(const char* path, const char* name, int ndims) {
  return realReadArray(path, name, ndims, nullptr, false);
}
IntegerArray IntegerReadArray(const char* path, const char* name, int ndims) {
  return integerReadArray(path, name, ndims, nullptr, false);
}
StringArray StringReadArray(const char* path, const char* name, int ndims) {
  return stringReadArray(path, name, ndims, nullptr, false);
}
RealArray QINJRealReadArray(const char* path, const char* name, int ndims, StackData* sd) {
  return realReadArray(path, name, ndims, sd, true);
}
IntegerArray QINJIntegerReadArray(const char* path, const char* name, int ndims, StackData* sd) {
  return integerReadArray(path, name, ndims, sd, true);
}
StringArray QINJStringReadArray(const char* path, const char* name, int ndims, StackData* sd) {
  return stringReadArray(path, name, ndims, sd, true);
}

// Scalars are read as two-dimensional arrays, so a 1 by 1 matrix needs no sizes record. The scalar
// conversion then rejects anything that does not hold exactly one element.
double RealReadScalar(const char* path, const char* name) { return Realscalar(RealReadArray(path, name, 2)); }
int IntegerReadScalar(const char* path, const char* name) { return Integerscalar(IntegerReadArray(path, name, 2)); }
char* StringReadScalar(const char* path, const char* name) { return Stringscalar(StringReadArray(path, name, 2)); }
double QINJRealReadScalar(const char* path, const char* name, StackData* sd) {
  return Realscalar(QINJRealReadArray(path, name, 2, sd));
}
int QINJIntegerReadScalar(const char* path, const char* name, StackData* sd) {
  return Integerscalar(QINJIntegerReadArray(path, name, 2, sd));
}
char* QINJStringReadScalar(const char* path, const char* name, StackData* sd) {
  return Stringscalar(QINJStringReadArray(path, name, 2, sd));
}

StringArray readMATmatrices_M(const char* path) { return matrixList(path, nullptr, false); }
StringArray QINJreadMATmatrices_M(const char* path, StackData* sd) { return matrixList(path, sd, true); }

// Each value takes four arguments: name, matrix type, number of dimensions and the value itself.
// The value is an int, double or string for zero dimensions and an array descriptor passed by
// value otherwise. A wrong type or dimension count would shift the reading of everything after it.
void writeArrays(const char* path, int count, ...) {
  AmatPutFile file;
  if (amatPutOpen(path, AMAT_BINARY, binNormal, "", "", "", &file) != 0) {
    AssertModelicaF(0, "false", "failed to open output file");
    return;
  }
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; ++i) {
    const char* name = va_arg(ap, const char*);
    const int type = va_arg(ap, int);
    const int n = va_arg(ap, int);
    if (writeValue(&file, name, type, n, &ap) != 0) {
      // The argument list is ended and the file closed before the raise, which may not return
      // here.
      va_end(ap);
      amatPutClose(&file);
      AssertModelicaF(0, "ret==0", "Write of matrix must succeed");
      return;
    }
  }
  va_end(ap);
  amatPutClose(&file);
}

// Answers 1 when the file was written and 0 when not; only a wrong number of dimensions raises.
// Without append the file is written with this matrix alone.
int writeMatrix(const char* path, const char* name, int append, RealArray a) {
  if (!(a.ndims == 2)) {
    AssertModelicaF(0, "mat.ndims==2", "Only writing of matrices");
    return 0;
  }
  const StackMark mark = PushMark();
  // Reorders the elements into the column order that readNamed expects. The copy is a stack
  // temporary used by added, so the mark may be popped only after the last write, and every way
  // out from here has to pop it.
  const RealArray c = RealSwitchMajor(a);
  AmatMatrix added;
  amatInitValue(name, a.dims[0], a.dims[1], doubleMatrix, c.data, &added);
  if (!append) {
    const int r = amatWrite(path, AMAT_BINARY, added);
    PopMark(mark);
    return r == 0 ? 1 : 0;
  }
  // Keep every other matrix of the file; write a temporary file beside it
  // and put it in place only when every write succeeded.
  AmatGetFile in;
  // Appending needs a file that can be opened; otherwise the answer is 0 and nothing is created.
  if (amatGetOpen(path, "NoClass", "0.0", &in) != 0) {
    amatGetClose(&in);
    PopMark(mark);
    return 0;
  }
  AmatMatrix* kept = nullptr;
  int nkept = 0, cap = 0;
  bool ok = true;
  for (;;) {
    AmatMatrix m;
    const int r = nextMatrix(&in, &m, 1);
    if (r != 0) {
      amatDel(&m);
      // An answer of 1 is the normal end. Anything else means that the remaining matrices are
      // unknown, and rewriting the file would lose them.
      if (r != 1) ok = false;
      break;
    }
    // A matrix with the same name is left out, so the new one replaces it and ends up last in the
    // file.
    if (m.name && name && strcmp(m.name, name) == 0) {
      amatDel(&m);
      continue;
    }
    if (nkept == cap) {
      const int ncap = cap ? 2 * cap : 16;
      // The result goes to a separate pointer because a failed realloc leaves the old block valid,
      // and the records already in it must still be freed below. The capacity runs 16, 32, 64 and
      // so on.
      AmatMatrix* grown = (AmatMatrix*)realloc(kept, sizeof(AmatMatrix) * (size_t)ncap);
      if (!grown) {
        amatDel(&m);
        ok = false;
        break;
      }
      kept = grown;
      cap = ncap;
    }
    // The record is moved into kept together with what it owns, so m is not deleted here; the loop
    // at the end frees it.
    kept[nkept++] = m;
  }
  amatGetClose(&in);
  int written = 0;
  if (ok) {
    // The suffix takes 7 characters and the terminator one, so 16 extra bytes are enough.
    const size_t len = strlen(path) + 16;
    char* tmp = (char*)malloc(len);
    int fd = -1;
    if (tmp) {
      snprintf(tmp, len, "%s.XXXXXX", path);
      // mkstemp replaces the X characters in tmp and creates the file. Being in the same directory
      // as path, it can be renamed over it without crossing file systems.
      fd = mkstemp(tmp);
    }
    if (fd >= 0) {
      // Only the name is needed from here on, as amatPutOpen opens the file by its path.
      close(fd);
      AmatPutFile out;
      bool good = amatPutOpen(tmp, AMAT_BINARY, binNormal, "", "", "", &out) == 0;
      for (int i = 0; good && i < nkept; ++i) good = amatPutMatrix(&out, kept[i]) == 0;
      if (good) good = amatPutMatrix(&out, added) == 0;
      // Flushing before the close brings out errors on data still buffered, while the old file can
      // still be kept.
      if (good && out.fp) good = fflush(out.fp) == 0;
      amatPutClose(&out);
      // The rename replaces the old file in one step. If any write or the rename failed, the
      // temporary file is removed and the original stays as it was.
      if (good && rename(tmp, path) == 0)
        written = 1;
      else
        unlink(tmp);
    }
    free(tmp);
  }
  // Runs on success and failure alike, as the kept records are owned here in both cases.
  for (int i = 0; i < nkept; ++i) amatDel(&kept[i]);
  free(kept);
  PopMark(mark);
  return written;
}

}  // extern "C"
