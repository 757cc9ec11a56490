// Matrix records, the library's process-wide variables and the text-matrix
// utilities (name lookup, generated names).
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "amat.h"
#include "amat_internal.h"
#include "qin_runtime.h"

extern "C" {

// Holds a per-thread error text and the life cycle of matrix records, plus helpers that search,
// generate, resize and free arrays of heap-allocated strings. Failing helpers put a message in the
// error buffer through setError and return null, and amatErrorFunction hands that buffer back. A
// record is cleared by amatInit, filled by amatInitValue and emptied by amatDel, which relies on
// the record's type and row counts to know what to free.
__thread char amatError[AMAT_ERROR_SIZE];
int (*amatStopRequest)(void) = nullptr;

const char* const amatTypeValue[8] = {"voidMatrix",    "integerMatrix", "realMatrix",      "doubleMatrix",
                                      "charMatrix",    "realRowMatrix", "doubleRowMatrix", "?????"};

const int mapFromPrecToAmatType[4] = {realMatrix, doubleMatrix, realRowMatrix, doubleRowMatrix};

}  // extern "C"

namespace amat {

const char* const kNullPointer = "Unexpected null-pointer";

void setError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintfC(amatError, AMAT_ERROR_SIZE, format, ap);
  va_end(ap);
}

// Types outside 0 to 6 map to slot 7, so a corrupt type value still yields a printable string.
const char* typeName(int type) { return amatTypeValue[(type >= 0 && type <= 6) ? type : 7]; }

// Gives the bytes left between the current position and the end of a regular file, or -1 when that
// can't be known, as for a pipe or a null handle. A position past the end counts as 0: size 100 at
// offset 120 returns 0, not -20.
long long remaining(FILE* fp) {
  struct stat st;
  if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long pos = ftell(fp);
  if (pos < 0) return -1;
  const long long left = (long long)st.st_size - (long long)pos;
  return left < 0 ? 0 : left;
}

}  // namespace amat

using amat::setError;
using amat::str;

extern "C" {

char* amatErrorFunction(void) { return amatError; }

void amatInit(AmatMatrix* matrix) {
  if (!matrix) return;
  memset(matrix, 0, sizeof *matrix);
  matrix->type = voidMatrix;
}

AmatMatrix* amatNew(void) {
  AmatMatrix* m = (AmatMatrix*)malloc(sizeof(AmatMatrix));
  if (!m) {
    setError("Not possible to allocate storage for a matrix.\n");
    return nullptr;
  }
  amatInit(m);
  return m;
}

// Stores the name and data pointers without copying, and releases nothing the record held before.
// Since amatDel frees both, they must be heap blocks if the record is to go through it.
void amatInitValue(const char* name, int nrow, int ncol, int type, void* data, AmatMatrix* matrix) {
  if (!matrix) return;
  matrix->name = (char*)name;
  matrix->nrow = nrow;
  matrix->ncol = ncol;
  matrix->type = type;
  matrix->data = data;
  matrix->rowCapacity = 0;
  matrix->rowsRead = 0;
}

// Frees the contents but not the record itself, so one from amatNew still needs its own free. The
// final reset leaves null pointers, so a repeated call frees nothing more.
void amatDel(AmatMatrix* matrix) {
  if (!matrix) return;
  free(matrix->name);
  if (matrix->data) {
    if (matrix->type == charMatrix || matrix->type == realRowMatrix || matrix->type == doubleRowMatrix) {
      // Row pointers beyond nrow that the reader allocated are null or rows.
      int rows = matrix->nrow;
      if (matrix->type != charMatrix && matrix->rowCapacity > rows) rows = matrix->rowCapacity;
      void** p = (void**)matrix->data;
      for (int i = 0; i < rows; ++i) free(p[i]);
    }
    free(matrix->data);
  }
  amatInit(matrix);
}

// ---- text matrices -------------------------------------------------------------

int amatTextFind(const char* name, AmatMatrix matrix) {
  if (!name || !matrix.data || matrix.nrow <= 0) return -1;
  char** rows = (char**)matrix.data;
  int start = matrix.rowsRead > 0 ? matrix.rowsRead : 0;
  if (start > matrix.nrow) start = matrix.nrow;
  for (int i = start; i < matrix.nrow; ++i)
    if (rows[i] && strcmp(rows[i], name) == 0) return i;
  for (int i = 0; i < start; ++i)
    if (rows[i] && strcmp(rows[i], name) == 0) return i;
  return -1;
}

// Returns a malloc'ed array, owned by the caller, with one row number per wanted name. A missing
// name gives -1 when flag is zero, and otherwise fails the whole call.
int* amatTextIndex(int flag, AmatMatrix names, AmatMatrix wanted) {
  const int nw = wanted.nrow > 0 ? wanted.nrow : 0;
  // At least one element is requested because malloc(0) may return null, which would look like a
  // failure.
  int* index = (int*)malloc(sizeof(int) * (size_t)(nw > 0 ? nw : 1));
  if (!index) {
    setError("Not possible to allocate storage for %d integer pointers.\n", nw);
    return nullptr;
  }
  const int n = (names.data && names.nrow > 0) ? names.nrow : 0;
  char** rows = (char**)names.data;
  char** want = (char**)wanted.data;
  int p = 0;
  for (int k = 0; k < nw; ++k) {
    const char* w = want ? want[k] : nullptr;
    int found = -1;
    if (w) {
      for (int j = p; j < n && found < 0; ++j)
        if (rows[j] && strcmp(rows[j], w) == 0) found = j;
      if (found < 0 && p > 1)
        for (int j = 0; j <= p - 2 && found < 0; ++j)
          if (rows[j] && strcmp(rows[j], w) == 0) found = j;
    }
    index[k] = found;
    if (found >= 0) {
      // The next search resumes after this match, so lists in the same order match on the first
      // comparison. With n = 4, a match at 1 sets p to 2 and a match at 3 sets it back to 0.
      p = found + 1 >= n ? 0 : found + 1;
    } else if (flag) {
      free(index);
      setError("Name \"%.400s\" in matrix \"%.400s\" is unknown.\n", str(w), str(wanted.name));
      return nullptr;
    }
  }
  return index;
}

// Fills slots from up to but not including to, numbering from one: prefix "V", from 2, to 4 gives
// "V3" and "V4". Old pointers in those slots are overwritten, not freed.
char** amatTextGenElem(char** array, const char* prefix, int from, int to) {
  if (!array) {
    setError("%s", amat::kNullPointer);
    return nullptr;
  }
  if (!prefix) prefix = "";
  const size_t plen = strlen(prefix);
  for (int i = from; i < to; ++i) {
    char digits[16];
    const int dlen = snprintf(digits, sizeof digits, "%d", i + 1);
    const int len = (int)plen + dlen;
    char* text = (char*)malloc((size_t)len + 1);
    int written = -1;
    if (text) written = snprintf(text, (size_t)len + 1, "%s%d", prefix, i + 1);
    if (!text || written != len) {
      if (!text)
        setError("Not possible to allocate storage for %d characters, in\norder to generate a default name for "
                 "text matrix element %d.\n",
                 len + 1, i + 1);
      else
        setError("Error should never occur when generating default text matrix\nwith procedure amatTextGenElem "
                 "(number of written characters = %d,should be %d).\n",
                 written, len);
      free(text);
      // Failure releases the entire array, including rows before from that the caller supplied, so
      // the caller must drop its pointer.
      for (int j = 0; j < i; ++j) free(array[j]);
      free(array);
      return nullptr;
    }
    array[i] = text;
  }
  return array;
}

char** amatTextGen(const char* prefix, int n) {
  if (n < 0) n = 0;
  char** array = (char**)calloc((size_t)(n > 0 ? n : 1), sizeof(char*));
  if (!array) {
    setError("Not possible to allocate storage for %d character pointers\nin order to generate a default text "
             "matrix.\n",
             n);
    return nullptr;
  }
  return amatTextGenElem(array, prefix, 0, n);
}

// Takes over the array: use only the returned pointer afterwards, as a failure frees the old rows
// too. Growing adds names numbered by row position, and equal sizes return the array untouched.
char** amatTextResize(char** array, int oldRows, int newRows, const char* prefix) {
  if (oldRows < 0 || !array) oldRows = 0;
  if (newRows < 0) newRows = 0;
  if (oldRows == newRows) return array;
  for (int i = newRows; i < oldRows; ++i) {
    free(array[i]);
    array[i] = nullptr;
  }
  char** grown = (char**)realloc(array, sizeof(char*) * (size_t)(newRows > 0 ? newRows : 1));
  if (!grown) {
    setError("Not possible to resize text matrix from %d rows to %d rows.\n", oldRows, newRows);
    // A failed realloc leaves the old block valid. Rows cut off by shrinking are already freed, so
    // the smaller count covers those remaining.
    amatTextDel(array, oldRows < newRows ? oldRows : newRows);
    return nullptr;
  }
  if (newRows <= oldRows) return grown;
  return amatTextGenElem(grown, prefix, oldRows, newRows);
}

void amatTextDel(char** rows, int n) {
  if (!rows) return;
  for (int i = 0; i < n; ++i) free(rows[i]);
  free(rows);
}

}  // extern "C"
