// MAT files through matio.
//
// matio reports through one process-wide log function.  Ours only collects
// the text in thread-local buffers; the texts are passed on (warnings as
// messages, errors as the model error or, when this code raises its own
// error, as a message before it) after matio has returned and every handle is
// released, never from inside the callback.  The hook is installed before
// every use because another library in the process may have replaced it.
#include <limits.h>
#include <matio.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>

#include "ModelicaIO.h"
#include "ModelicaIOInternal.h"
#include "qin_runtime.h"

namespace {

const char kMemoryError[] = "Memory allocation error\n";

// The arrays and their lengths are per thread, so two threads using matio at once do not mix their
// reports. One byte of each buffer is kept for the terminator, which leaves 2047 characters of
// text.
constexpr size_t kLogSize = 2048;
thread_local char tlErrors[kLogSize];
thread_local size_t tlErrorsLen;
thread_local char tlWarnings[kLogSize];
thread_local size_t tlWarningsLen;
std::atomic<bool> gHookInstalled{false};

// Joins reports with a newline and cuts the text at the buffer's end instead of failing. The
// separator is added only while the length is at most 2046, so the length reaches at most 2047 and
// the room computed below cannot wrap around. With a full buffer the room is 0 and nothing more is
// stored.
void appendLog(char* buf, size_t* len, const char* text) {
  if (!text) return;
  if (*len > 0 && *len + 1 < kLogSize) buf[(*len)++] = '\n';
  const size_t n = strlen(text);
  const size_t room = kLogSize - 1 - *len;
  const size_t k = n < room ? n : room;
  memcpy(buf + *len, text, k);
  *len += k;
  buf[*len] = '\0';
}

// The levels are bit flags, hence the masks. Levels outside both masks, such as debug output, are
// dropped.
void matioLog(int level, char* message) {
  if (level & (MATIO_LOG_LEVEL_ERROR | MATIO_LOG_LEVEL_CRITICAL)) {
    appendLog(tlErrors, &tlErrorsLen, message);
  } else if (level & (MATIO_LOG_LEVEL_WARNING | MATIO_LOG_LEVEL_MESSAGE)) {
    appendLog(tlWarnings, &tlWarningsLen, message);
  }
}

// Clears what an earlier operation on this thread left behind, so that an old report cannot turn a
// later success into an error. It has to run before the first matio call of an operation.
void matioBegin() {
  tlErrorsLen = 0;
  tlErrors[0] = '\0';
  tlWarningsLen = 0;
  tlWarnings[0] = '\0';
  Mat_LogInitFunc("qin", matioLog);
  gHookInstalled = true;
}

// Sends matio's warnings; with `errorsAsMessage` also its errors, as messages.
void matioFlushMessages(bool errorsAsMessage) {
  // A zero length means that there is nothing to send. Resetting it after sending keeps a second
  // flush from repeating the text.
  if (tlWarningsLen > 0) {
    ModelicaFormatMessage("%s\n", tlWarnings);
    tlWarningsLen = 0;
    tlWarnings[0] = '\0';
  }
  if (errorsAsMessage && tlErrorsLen > 0) {
    ModelicaFormatMessage("%s\n", tlErrors);
    tlErrorsLen = 0;
    tlErrors[0] = '\0';
  }
}

// After a successful operation: warnings as messages, errors as the error.
// Answers false when an error was raised.
bool matioEnd() {
  // Warnings go first because raising the error below may leave this function without returning.
  matioFlushMessages(false);
  if (tlErrorsLen > 0) {
    // The length is reset before the raise, since control may not come back here. The text itself
    // stays in the buffer for the format call.
    tlErrorsLen = 0;
    ModelicaFormatError("%s\n", tlErrors);
    return false;
  }
  return true;
}

// Raises an error of this code after passing on what matio reported.
void matRaise(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Takes the place of matioEnd on a failure path: matio's errors are sent as plain messages, so the
// one model error raised is the text given here. Callers free their buffers and handles first,
// because the raise may not return.
void matRaise(const char* format, ...) {
  matioFlushMessages(true);
  va_list args;
  va_start(args, format);
  ModelicaVFormatError(format, args);
  va_end(args);
}

// The flag keeps a process that did not use this hook from having matio's log function changed at
// exit.
__attribute__((destructor(102))) void resetMatioLog() {
  // Never leave matio calling into an unloaded library.
  if (gHookInstalled) Mat_LogInit("qin");
}

// Either all three pointers are set or all are null. The variable is the root itself or a field
// inside the root's tree, so it must not be freed on its own; releasing goes through the root.
struct MatVariableLookup {
  mat_t* file;
  matvar_t* variable;
  matvar_t* rootVariable;
};

// Accepts the real number classes that matio can convert to double. Character, cell, struct and
// sparse variables fall to the default and are refused.
bool isNumericClass(enum matio_classes c) {
  switch (c) {
    case MAT_C_DOUBLE:
    case MAT_C_SINGLE:
    case MAT_C_INT8:
    case MAT_C_UINT8:
    case MAT_C_INT16:
    case MAT_C_UINT16:
    case MAT_C_INT32:
    case MAT_C_UINT32:
    case MAT_C_INT64:
    case MAT_C_UINT64:
      return true;
    default:
      return false;
  }
}

// First segment of a path, cut to 63 characters ("..." marks the cut).
void cutSegment(const char* segment, char* out, const char** dots) {
  // The output needs 64 bytes: up to 63 characters and the terminator. A name of 70 characters is
  // shown as its first 63 followed by the dots.
  const size_t n = strlen(segment);
  const size_t k = n > 63 ? 63 : n;
  memcpy(out, segment, k);
  out[k] = '\0';
  *dots = n > 63 ? "..." : "";
}

// Finds the variable of a path.  Without an error, out->variable may be null
// (a missing struct field inside the path); out->file and out->rootVariable
// are then released already.
void readRealMatIO(const char* fileName, const char* path, MatVariableLookup* out) {
  // Nulls come first so that every early return below leaves a result the callers recognise by its
  // null variable.
  out->file = nullptr;
  out->variable = nullptr;
  out->rootVariable = nullptr;
  matioBegin();
  struct stat st;
  // A failing stat is not reported here. Mat_Open then fails as well and gives the message for a
  // missing file.
  if (stat(fileName, &st) == 0 && !S_ISREG(st.st_mode)) {
    // a FIFO would block the open
    matRaise("Not possible to open file \"%s\": not a regular file\n", fileName);
    return;
  }
  mat_t* mat = Mat_Open(fileName, (int)MAT_ACC_RDONLY);
  if (!mat) {
    matRaise("Not possible to open file \"%s\": No such file or directory\n", fileName);
    return;
  }
  // strtok_r writes terminators into the string it splits, so it works on a copy and the path
  // stays whole for the messages.
  char* copy = strdup(path);
  if (!copy) {
    Mat_Close(mat);
    matRaise("%s", kMemoryError);
    return;
  }
  char* save = nullptr;
  // strtok_r skips empty segments, so "a..b" is read like "a.b". The segment is null when the path
  // is empty or consists of dots; the whole path is then used as the name.
  char* segment = strtok_r(copy, ".", &save);
  char first[64];
  const char* dots = "";
  cutSegment(segment ? segment : "", first, &dots);
  // Reads the description of the variable without its numbers, so class, rank and size can be
  // checked before any data is loaded.
  matvar_t* root = Mat_VarReadInfo(mat, segment ? segment : path);
  if (!root) {
    Mat_Close(mat);
    // Worked out before the copy is freed, because the segment points into it. The name shown in
    // the message was copied to its own buffer for the same reason.
    const bool noSegment = segment == nullptr;
    free(copy);
    if (noSegment) {
      matRaise("Variable \"%s\" not found on file \"%s\".\n", path, fileName);
    } else {
      matRaise("Variable \"%s%s\" not found on file \"%s\".\n", first, dots, fileName);
    }
    return;
  }
  matvar_t* var = root;
  char* field = segment ? strtok_r(nullptr, ".", &save) : nullptr;
  while (field) {
    const char* problem = nullptr;
    // The order matters: the two dimensions may be read only once the rank is known to be 2. The
    // messages name the first segment and the full path, also when the fault lies in a deeper
    // field.
    if (var->class_type != MAT_C_STRUCT) {
      problem = "Variable \"%s%s\" of \"%s\" is not a struct array.\n";
    } else if (var->rank != 2) {
      problem = "Variable \"%s%s\" of \"%s\" is not a struct array of rank 2.\n";
    } else if (var->dims[0] != 1 || var->dims[1] != 1) {
      problem = "Variable \"%s%s\" of \"%s\" is not a 1x1 struct array.\n";
    }
    if (problem) {
      Mat_VarFree(root);
      Mat_Close(mat);
      free(copy);
      matRaise(problem, first, dots, path);
      return;
    }
    // Index 0 is the single element of the 1x1 struct checked above. The field still belongs to
    // the root's tree.
    matvar_t* next = Mat_VarGetStructField(var, field, MAT_BY_NAME, 0);
    // The next segment is fetched before the result is tested, because it tells a missing last
    // field, which is an error here, from one missing further up the path. For "a.b.c", a missing
    // c raises the error, while a missing b leaves just a null variable unless matio itself logged
    // an error.
    char* following = strtok_r(nullptr, ".", &save);
    if (!next) {
      Mat_VarFree(root);
      Mat_Close(mat);
      free(copy);
      if (!following) {
        matRaise("Variable \"%s\" not found on file \"%s\".\n", path, fileName);
      } else {
        matioEnd();
      }
      return;
    }
    var = next;
    field = following;
  }
  free(copy);
  const char* problem = nullptr;
  // Callers read the first two dimensions without another check and rely on this test of the rank.
  if (var->rank != 2) {
    problem = "Variable \"%s\" is not of rank 2.\n";
  } else if (!isNumericClass(var->class_type)) {
    problem = "Matrix \"%s\" is not a numeric array.\n";
  } else if (var->isComplex) {
    problem = "Matrix \"%s\" must not be complex.\n";
  }
  if (problem) {
    Mat_VarFree(root);
    Mat_Close(mat);
    matRaise(problem, path);
    return;
  }
  // matio converts to the class of the variable while reading.
  var->class_type = MAT_C_DOUBLE;
  // From here on the caller owns the file and the root and has to give both back through
  // releaseLookup.
  out->file = mat;
  out->variable = var;
  out->rootVariable = root;
}

// The variable goes with its root, so sizes needed later must be copied out before this call.
void releaseLookup(MatVariableLookup* lookup) {
  Mat_VarFree(lookup->rootVariable);
  Mat_Close(lookup->file);
  lookup->rootVariable = nullptr;
  lookup->variable = nullptr;
  lookup->file = nullptr;
}

// Reads the whole variable column by column into data.
int readWhole(MatVariableLookup* lookup, double* data, size_t rows, size_t cols) {
  // matio takes start, stride and edge as int, so a larger size is answered as a read failure
  // instead of being cut by the casts.
  if (rows > (size_t)INT_MAX || cols > (size_t)INT_MAX) return -1;
  int start[2] = {0, 0};
  int stride[2] = {1, 1};
  int edge[2] = {(int)rows, (int)cols};
  return Mat_VarReadData(lookup->file, lookup->variable, data, start, stride, edge);
}

}  // namespace

double* qinReadMatTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn) {
  *nRow = 0;
  *nColumn = 0;
  MatVariableLookup lookup;
  readRealMatIO(fileName, tableName, &lookup);
  // Reached for a field missing inside the path, and also after a raised error that returned. No
  // size is known, so the message shows 0,0.
  if (!lookup.variable) {
    matRaise("Error when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n", tableName, 0UL, 0UL,
             fileName);
    return nullptr;
  }
  const size_t rows = lookup.variable->dims[0];
  const size_t cols = lookup.variable->dims[1];
  const size_t total = rows * cols;
  // The product above may have wrapped around, so it is checked by division before it is used as a
  // size.
  if ((cols != 0 && rows > SIZE_MAX / cols) || total > SIZE_MAX / sizeof(double)) {
    releaseLookup(&lookup);
    matRaise("%s", kMemoryError);
    return nullptr;
  }
  // At least one element is requested, so an empty table still gets a non-null array and null
  // keeps meaning failure.
  double* table = (double*)malloc((total ? total : 1) * sizeof(double));
  if (!table) {
    releaseLookup(&lookup);
    matRaise("%s", kMemoryError);
    return nullptr;
  }
  // An empty variable is not read at all and counts as success.
  const int rc = total ? readWhole(&lookup, table, rows, cols) : 0;
  releaseLookup(&lookup);
  if (rc != 0) {
    free(table);
    matRaise("Error when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n", tableName,
             (unsigned long)rows, (unsigned long)cols, fileName);
    return nullptr;
  }
  if (!matioEnd()) {
    free(table);
    return nullptr;
  }
  // matio delivers columns one after another, which is a row-major cols x rows array. For the 2x3
  // table 1 2 3 / 4 5 6 the buffer holds 1 4 2 5 3 6 and becomes 1 2 3 4 5 6.
  qinTransposeInPlace(table, cols, rows);
  *nRow = rows;
  *nColumn = cols;
  return table;
}

extern "C" {

void ModelicaIO_readMatrixSizes(const char* fileName, const char* matrixName, int* dim) {
  // The sizes stay 0 on every failing path, since they are set only after matioEnd has succeeded.
  dim[0] = 0;
  dim[1] = 0;
  MatVariableLookup lookup;
  readRealMatIO(fileName, matrixName, &lookup);
  if (!lookup.variable) return;
  const size_t rows = lookup.variable->dims[0];
  const size_t cols = lookup.variable->dims[1];
  releaseLookup(&lookup);
  if (!matioEnd()) return;
  // Sizes beyond int are reported as INT_MAX instead of wrapping to a wrong or negative number.
  dim[0] = rows > (size_t)INT_MAX ? INT_MAX : (int)rows;
  dim[1] = cols > (size_t)INT_MAX ? INT_MAX : (int)cols;
}

void ModelicaIO_readRealMatrix(const char* fileName, const char* matrixName, double* matrix, size_t m, size_t n,
                               int verbose) {
  if (verbose == 1) ModelicaFormatMessage("... loading \"%s\" from \"%s\"\n", matrixName, fileName);
  MatVariableLookup lookup;
  readRealMatIO(fileName, matrixName, &lookup);
  if (!lookup.variable) return;
  const size_t rows = lookup.variable->dims[0];
  const size_t cols = lookup.variable->dims[1];
  // The caller's buffer holds m x n numbers, so the sizes must match exactly before matio writes
  // into it. When both differ, the rows are reported.
  if (rows != m || cols != n) {
    releaseLookup(&lookup);
    if (rows != m) {
      matRaise("Cannot read %lu rows of array \"%s(%lu,%lu)\" from file \"%s\"\n", (unsigned long)m, matrixName,
               (unsigned long)rows, (unsigned long)cols, fileName);
    } else {
      matRaise("Cannot read %lu columns of array \"%s(%lu,%lu)\" from file \"%s\"\n", (unsigned long)n, matrixName,
               (unsigned long)rows, (unsigned long)cols, fileName);
    }
    return;
  }
  const int rc = (m * n) != 0 ? readWhole(&lookup, matrix, rows, cols) : 0;
  releaseLookup(&lookup);
  if (rc != 0) {
    matRaise("Error when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n", matrixName,
             (unsigned long)m, (unsigned long)n, fileName);
    return;
  }
  if (!matioEnd()) return;
  qinTransposeInPlace(matrix, n, m);
}

// Answers 1 on success and 0 on failure. Only "4", "6", "7" and "7.3" are accepted as versions;
// "6" and "7" use the same file type and differ in compression.
int ModelicaIO_writeRealMatrix(const char* fileName, const char* matrixName, const double* matrix, size_t m,
                               size_t n, int append, const char* version) {
  enum mat_ft fileType;
  enum matio_compression compression;
  if (strcmp(version, "4") == 0) {
    fileType = MAT_FT_MAT4;
    compression = MAT_COMPRESSION_NONE;
  } else if (strcmp(version, "6") == 0) {
    fileType = MAT_FT_MAT5;
    compression = MAT_COMPRESSION_NONE;
  } else if (strcmp(version, "7") == 0) {
    fileType = MAT_FT_MAT5;
    compression = MAT_COMPRESSION_ZLIB;
  } else if (strcmp(version, "7.3") == 0) {
    fileType = MAT_FT_MAT73;
    compression = MAT_COMPRESSION_ZLIB;
  } else {
    ModelicaFormatError("Invalid version %s for file \"%s\"\n", version, fileName);
    return 0;
  }
  matioBegin();
  mat_t* mat;
  if (append == 0) {
    mat = Mat_CreateVer(fileName, nullptr, fileType);
    if (!mat) {
      matRaise("Not possible to newly create file \"%s\"\n(maybe version 7.3 not supported)\n", fileName);
      return 0;
    }
  } else {
    mat = Mat_Open(fileName, (int)MAT_ACC_RDWR | (int)fileType);
    if (!mat) {
      matRaise("Not possible to open file \"%s\"\n", fileName);
      return 0;
    }
  }
  const size_t total = m * n;
  // An overflowing size gives a null pointer too and is reported like a failed allocation.
  double* copy = ((n != 0 && m > SIZE_MAX / n) || total > SIZE_MAX / sizeof(double))
                     ? nullptr
                     : (double*)malloc((total ? total : 1) * sizeof(double));
  if (!copy) {
    Mat_Close(mat);
    matRaise("%s", kMemoryError);
    return 0;
  }
  // The caller's matrix is const and the transposition works in place, so a copy is needed. The
  // row-major 2x2 matrix 1 2 3 4 is written as 1 3 2 4, the column order of MAT files.
  if (total) memcpy(copy, matrix, total * sizeof(double));
  qinTransposeInPlace(copy, m, n);
  // Removes a variable of the same name, so that appending replaces it. The result is ignored
  // because the name need not exist yet.
  if (append != 0) (void)Mat_VarDelete(mat, matrixName);
  size_t dims[2] = {m, n};
  // The variable refers to the copy instead of duplicating it. The copy must therefore outlive the
  // write, and Mat_VarFree leaves it to the free below.
  matvar_t* var = Mat_VarCreate(matrixName, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, copy, MAT_F_DONT_COPY_DATA);
  // A variable that could not be created counts as a write failure, so both cases share the
  // release below.
  const int rc = var ? Mat_VarWrite(mat, var, compression) : -1;
  Mat_VarFree(var);
  Mat_Close(mat);
  free(copy);
  if (rc != 0) {
    matRaise("Cannot write variable \"%s\" to \"%s\"\n", matrixName, fileName);
    return 0;
  }
  if (!matioEnd()) return 0;
  return 1;
}

}  // extern "C"
