// Matrix file writer: whole matrices with comments, the class matrix,
// row-wise matrices that stay readable after every row, the end-time patch
// of result files, and the one-call writers.
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "amat.h"
#include "amat_internal.h"
#include "qin_runtime.h"

using amat::setError;
using amat::str;

namespace {

// A failed stream call does not have to set errno. With errno at 0 the text would read like a
// success, so EIO stands in for it.
const char* sysError() { return strerror(errno ? errno : EIO); }

// Row-pointer matrices share the code of the full matrix with the same element type, because
// writeBinaryNumeric gives both the same layout in the file. Both double types end in the default
// branch with 0, so a new type added here without its own case would be labelled as double.
int binaryTypeCode(int type) {
  switch (type) {
    case integerMatrix:
      return 20;
    case realMatrix:
    case realRowMatrix:
      return 10;
    case charMatrix:
      return 51;
    default:
      return 0;
  }
}

size_t rowLength(const char* row) { return row ? strlen(row) : 0; }

// Gives the width needed to hold the rows uncut, without the terminator. A null row counts as
// empty, and a matrix without data or rows has width 0.
int longestRow(const AmatMatrix& m) {
  if (!m.data || m.nrow <= 0) return 0;
  char** rows = (char**)m.data;
  size_t w = 0;
  for (int i = 0; i < m.nrow; ++i) {
    const size_t l = rowLength(rows[i]);
    if (l > w) w = l;
  }
  // The width goes into an int of the binary header, so it is limited to the largest int.
  return w > (size_t)0x7fffffff ? 0x7fffffff : (int)w;
}

// Element (i,j) of a numeric matrix as a double.
double element(const AmatMatrix& m, int i, int j) {
  // Full matrices are stored column by column: with nrow = 3, element (1,2) is at 1 + 2*3 = 7. The
  // two row-pointer types ignore k and index through their row array.
  const size_t k = (size_t)i + (size_t)j * (size_t)m.nrow;
  switch (m.type) {
    case integerMatrix:
      return ((const int*)m.data)[k];
    case realMatrix:
      return ((const float*)m.data)[k];
    case doubleMatrix:
      return ((const double*)m.data)[k];
    case realRowMatrix:
      return ((float**)m.data)[i][j];
    case doubleRowMatrix:
      return ((double**)m.data)[i][j];
    default:
      return 0.0;
  }
}

// NaN fails the comparison with its floor. Infinities pass that comparison but fail the bound, so
// neither reaches the integer formats of the callers.
bool isIntegral(double v) { return v == floor(v) && fabs(v) <= 1e300; }

// Counts digits without the sign: 0 gives 1 and -120 gives 3. Callers add the place for a minus
// sign themselves.
int digitsOf(long long v) {
  if (v < 0) v = -v;
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

// A count of 0 succeeds without calling fwrite, so bytes may be null for an empty row, as when
// appendRow gets a null row for a matrix with no columns.
bool put(FILE* fp, const void* bytes, size_t size, size_t count) {
  return count == 0 || fwrite(bytes, size, count, fp) == count;
}

bool putChar(FILE* fp, int c) { return fputc(c, fp) != EOF; }

bool putText(FILE* fp, const char* text) { return fputs(text, fp) >= 0; }

}  // namespace

// Writes a row text or row comment; with escape, line ends become "\n" and
// backslashes are doubled.  Negative on a stream failure.
static int writeStringAndPossiblyEndl(FILE* fp, const char* text, int lineEnd, int escape) {
  if (!text) text = "";
  // Text without a line end or backslash needs no escaping and goes out in one piece at the
  // bottom. Otherwise it is written character by character, and the line end asked for by lineEnd
  // is added unescaped after the loop.
  if (escape && strpbrk(text, "\n\\")) {
    for (const char* p = text; *p; ++p) {
      int r;
      if (*p == '\n')
        r = fputs("\\n", fp);
      else if (*p == '\\')
        r = fputs("\\\\", fp);
      else
        r = fputc(*p, fp);
      if (r < 0) return -1;
    }
    if (lineEnd && fputc('\n', fp) == EOF) return -1;
    return 0;
  }
  // The text is passed as an argument and not as the format, so percent signs in names or comments
  // are written as they stand.
  return fprintfC(fp, lineEnd ? "%s\n" : "%s", text) < 0 ? -1 : 0;
}

namespace {

// ---- binary data ------------------------------------------------------------------

void recordPatch(AmatPutFile* file, int type) {
  // Notes where the next value will land in the file, so it has to be called directly before the
  // value that may be replaced later, element (1,0) of a two-row matrix.
  const long pos = ftell(file->fp);
  if (pos < 0) {
    // Without a position patchState stays 1, so a later two-row matrix can still be chosen.
    file->patchPos = 0;
    return;
  }
  file->patchPos = pos;
  // amatPutBRclose uses this code to pick the size of the value it writes: 6 gives a double,
  // anything else a float. State 2 says the position is known; the rewrite itself happens in state
  // 3.
  file->patchType = type == realMatrix ? 5 : 6;
  file->patchState = 2;
}

// Writes the values column by column for binNormal and row by row for binTrans. Where memory order
// equals file order, a full matrix goes out in one write and a row-pointer matrix in one write per
// row. The other two combinations have to be gathered element by element.
bool writeBinaryNumeric(AmatPutFile* file, const AmatMatrix& m) {
  FILE* fp = file->fp;
  const int nrow = m.nrow, ncol = m.ncol;
  const bool trans = file->bstruct == binTrans;
  // A patch needs a second row and a first column, since the position kept is that of element
  // (1,0). Once recordPatch has moved the state on from 1, later matrices in the file are not
  // considered.
  const bool patch =
      file->patchState == 1 && (m.type == realMatrix || m.type == doubleMatrix) && nrow == 2 && ncol >= 1;
  if (m.type == realRowMatrix || m.type == doubleRowMatrix) {
    const size_t size = m.type == realRowMatrix ? sizeof(float) : sizeof(double);
    void** rows = (void**)m.data;
    if (trans) {
      for (int i = 0; i < nrow; ++i)
        if (!put(fp, rows[i], size, (size_t)ncol)) return false;
    } else {
      for (int j = 0; j < ncol; ++j)
        for (int i = 0; i < nrow; ++i)
          if (!put(fp, (const char*)rows[i] + (size_t)j * size, size, 1)) return false;
    }
    return true;
  }
  // Integer and float elements are both written as 4 bytes, so one size serves the two types.
  const size_t size = m.type == doubleMatrix ? sizeof(double) : 4;
  const char* base = (const char*)m.data;
  if (!trans) {
    const size_t total = (size_t)nrow * (size_t)ncol;
    // In column order element (1,0) is the second value of the data. One value is written, the
    // position is taken, then the rest follows: for a 2 by 3 matrix that is 1 value and then 5.
    if (patch) {
      if (!put(fp, base, size, 1)) return false;
      recordPatch(file, m.type);
      return put(fp, base + size, size, total - 1);
    }
    return put(fp, base, size, total);
  }
  // One stored column per row.
  for (int i = 0; i < nrow; ++i) {
    // In row order element (1,0) is the first value of the second row, so the position is taken
    // before that row starts. For a 2 by 3 double matrix that is 24 bytes after the start of the
    // data.
    if (patch && i == 1) recordPatch(file, m.type);
    for (int j = 0; j < ncol; ++j)
      if (!put(fp, base + ((size_t)i + (size_t)j * (size_t)nrow) * size, size, 1)) return false;
  }
  return true;
}

// width must be at least the longest row, which amatPutMatrixD2 ensures by passing longestRow; a
// smaller width would make the byte count differ from the header. With binTrans each row is
// written whole and filled up with pad.
bool writeBinaryText(AmatPutFile* file, const AmatMatrix& m, int width, char pad) {
  FILE* fp = file->fp;
  char** rows = (char**)m.data;
  if (file->bstruct == binTrans) {
    for (int i = 0; i < m.nrow; ++i) {
      const char* row = rows ? rows[i] : nullptr;
      const size_t l = rowLength(row);
      if (!put(fp, row ? row : "", 1, l)) return false;
      for (size_t k = l; k < (size_t)width; ++k)
        if (!putChar(fp, pad)) return false;
    }
    return true;
  }
  // Writes character j of all rows before character j + 1. Rows "ab" and "wxyz" with width 4 give
  // a, w, b, x, a zero byte, y, pad, z. The position just past a row's end gets the zero byte and
  // later ones get pad, while a row that fills the width gets neither.
  for (int j = 0; j < width; ++j)
    for (int i = 0; i < m.nrow; ++i) {
      const char* row = rows ? rows[i] : nullptr;
      const size_t l = rowLength(row);
      int c;
      if ((size_t)j < l)
        c = (unsigned char)row[j];
      else if ((size_t)j == l)
        c = '\0';
      else
        c = pad;
      if (!putChar(fp, c)) return false;
    }
  return true;
}

// ---- text data ----------------------------------------------------------------------

bool writeRowComment(FILE* fp, const char* const* rowComments, int i, int commentColumn) {
  if (!rowComments || !rowComments[i]) return true;
  // With a column the comment is set off by commentColumn - 1 blanks and a "# ", so 4 gives three
  // blanks. It is escaped because a line end inside it would otherwise start a new line in the
  // middle of the data.
  if (commentColumn > 0) {
    if (fprintfC(fp, "%*s# ", commentColumn - 1, "") < 0) return false;
    return writeStringAndPossiblyEndl(fp, rowComments[i], 0, 1) >= 0;
  }
  // Without a column the text goes out unchanged, so the caller's string has to bring its own
  // blanks, comment mark and line breaks.
  return writeStringAndPossiblyEndl(fp, rowComments[i], 0, 0) >= 0;
}

bool writeTextInteger(FILE* fp, const AmatMatrix& m, const char* const* rowComments, int commentColumn) {
  long long largest = 0;
  bool negative = false;
  const int* v = (const int*)m.data;
  const size_t total = (size_t)m.nrow * (size_t)m.ncol;
  for (size_t k = 0; k < total; ++k) {
    // Widened before the sign is changed, because the negative of the smallest int does not fit an
    // int.
    const long long a = v[k] < 0 ? -(long long)v[k] : (long long)v[k];
    if (a > largest) largest = a;
    if (v[k] < 0) negative = true;
  }
  // One width serves the whole matrix: values 5 and -120 give 3 digits plus 1 for the sign, so
  // both are printed 4 wide after the separating blank.
  const int w = total ? digitsOf(largest) + (negative ? 1 : 0) : 1;
  for (int i = 0; i < m.nrow; ++i) {
    for (int j = 0; j < m.ncol; ++j) {
      if (fprintfC(fp, " %*d", w, v[(size_t)i + (size_t)j * (size_t)m.nrow]) < 0) return false;
      // A row continues on an indented line after 7 values, but only if more values follow. A row
      // of exactly 7 therefore ends with the normal line end and leaves no empty line behind.
      if ((j + 1) % 7 == 0 && j + 1 < m.ncol && !putText(fp, "\n    ")) return false;
    }
    if (!writeRowComment(fp, rowComments, i, commentColumn) || !putChar(fp, '\n')) return false;
  }
  return true;
}

bool writeTextReal(FILE* fp, const AmatMatrix& m, const char* const* rowComments, int commentColumn) {
  for (int i = 0; i < m.nrow; ++i) {
    for (int j = 0; j < m.ncol; ++j) {
      double v = element(m, i, j);
      // Infinities and doubles beyond the float range are replaced by the largest finite float.
      // NaN fails both comparisons and goes on to the exponent format.
      if (v > FLT_MAX)
        v = FLT_MAX;
      else if (v < -FLT_MAX)
        v = -FLT_MAX;
      // Small whole numbers are printed short, with trailing blanks up to the 15 characters that
      // the exponent format takes, so the columns stay aligned. The limit of 100000 keeps even
      // -100000 within 7 places.
      const int r = (isIntegral(v) && v >= -100000.0 && v <= 100000.0) ? fprintfC(fp, " %7d       ", (int)v)
                                                                       : fprintfC(fp, " %14.7E", v);
      if (r < 0) return false;
      if ((j + 1) % 5 == 0 && j + 1 < m.ncol && !putText(fp, "\n    ")) return false;
    }
    if (!writeRowComment(fp, rowComments, i, commentColumn) || !putChar(fp, '\n')) return false;
  }
  return true;
}

double doubleValue(const AmatMatrix& m, int i, int j) {
  double v = element(m, i, j);
  if (m.type == doubleMatrix) {
    // Infinities in a full double matrix become the largest finite double, which isIntegral
    // rejects because of its bound, so they are printed with an exponent. NaN passes through
    // unchanged.
    if (v > DBL_MAX)
      v = DBL_MAX;
    else if (v < -DBL_MAX)
      v = -DBL_MAX;
  }
  return v;
}

// widths[j]: digit count of an integer column, 0 for any other column.
bool writeTextDouble(FILE* fp, const AmatMatrix& m, const char* const* rowComments, int commentColumn,
                     int* widths) {
  for (int j = 0; j < m.ncol; ++j) {
    int d = 0;
    for (int i = 0; i < m.nrow; ++i) {
      const double v = doubleValue(m, i, j);
      // One fractional value, or one of 1e7 and above, switches the whole column to the wide
      // format, so the scan can stop. In a column that keeps its digit count each value fits an
      // int, which the cast in the second pass relies on.
      if (!isIntegral(v) || fabs(v) >= 1e7) {
        d = 0;
        break;
      }
      const int digits = digitsOf((long long)v);
      if (digits > d) d = digits;
    }
    widths[j] = d;
  }
  for (int i = 0; i < m.nrow; ++i) {
    int count = 0;
    for (int j = 0; j < m.ncol; ++j) {
      const double v = doubleValue(m, i, j);
      int r;
      // The extra place is for a minus sign: a column holding 3 and -250 has 3 digits and is
      // printed 4 wide.
      if (widths[j] > 0)
        r = fprintfC(fp, " %*d", widths[j] + 1, (int)v);
      else if (isIntegral(v) && v >= -100000.0 && v <= 100000.0)
        r = fprintfC(fp, " %7d                ", (int)v);
      else
        r = fprintfC(fp, " %23.16E", v);
      if (r < 0) return false;
      count += r;
      // Lines are broken by characters and not by a fixed number of values, because column widths
      // differ. Wide values take 24 characters, so the third one reaches 72 and ends the line;
      // narrow integer columns fit many more.
      if (count > 70 && j + 1 < m.ncol) {
        if (!putChar(fp, '\n')) return false;
        count = 0;
      }
    }
    if (!writeRowComment(fp, rowComments, i, commentColumn) || !putChar(fp, '\n')) return false;
  }
  return true;
}

void writeFailure(const AmatPutFile* file, const AmatMatrix& m, const char* reason) {
  // Each text is cut at 400 characters, so a very long name or path cannot crowd out the reason at
  // the end.
  setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n", str(m.name), m.nrow, m.ncol,
           str(file->path), reason);
}

// Common worker of the whole-matrix writers.
int amatPutMatrixD2(AmatPutFile* file, const char* commentBlock, const char* const* rowComments, int commentColumn,
                    char pad, AmatMatrix m) {
  // Null pointers give 4 and other failures 1. The file pointer is tested first because the
  // messages below read its path.
  if (!file) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  if (m.type == voidMatrix) {
    setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\nThe datatype of the matrix is not "
             "specified (matrix.type = voidMatrix).\n",
             str(m.name), m.nrow, m.ncol, str(file->path));
    return 1;
  }
  if (!m.name || !file->fp) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  if (m.type < 0 || m.type > 6) {
    setError("Error should never occur when writing matrix \"%.400s(%d,%d)\" to\nfile \"%.400s\" (matrix.type = "
             "%d)\n",
             m.name, m.nrow, m.ncol, str(file->path), m.type);
    return 1;
  }
  if (m.nrow < 0 || m.ncol < 0) {
    writeFailure(file, m, "Dimensions must be >= 0.");
    return 1;
  }
  const bool isText = m.type == charMatrix;
  // Numeric data may be missing only if the matrix has no elements. A text matrix without data is
  // accepted and its rows are written as empty.
  if (!isText && !m.data && m.nrow > 0 && m.ncol > 0) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  FILE* fp = file->fp;
  errno = 0;
  // The binary form has no place for comments, so commentBlock, rowComments and commentColumn have
  // no effect in this branch.
  if (file->format != 0) {
    // For text the declared ncol is ignored and the width comes from the rows themselves. Numeric
    // matrices use ncol as given.
    const int width = isText ? longestRow(m) : m.ncol;
    const bool trans = file->bstruct == binTrans;
    const size_t namlen = strlen(m.name) + 1;
    if (namlen > 0x7fffffff) {
      writeFailure(file, m, "Name too long.");
      return 1;
    }
    // Rows and columns change places for binTrans, because each row is stored as a column: a 3 by
    // 2 matrix gets 2, 3 in the header. The name length includes the terminating zero, which is
    // written along with the name.
    int header[5] = {binaryTypeCode(m.type), trans ? width : m.nrow, trans ? m.nrow : width, 0, (int)namlen};
    bool ok = put(fp, header, sizeof header, 1) && put(fp, m.name, 1, namlen);
    if (ok) ok = isText ? writeBinaryText(file, m, width, pad) : writeBinaryNumeric(file, m);
    if (!ok) {
      writeFailure(file, m, sysError());
      return 1;
    }
    return 0;
  }
  // The block is written unchanged with one line end after it, so its lines must already carry
  // their comment marks.
  if (commentBlock && *commentBlock) {
    if (!putText(fp, commentBlock) || !putChar(fp, '\n')) {
      writeFailure(file, m, sysError());
      return 1;
    }
  }
  bool ok = true;
  if (isText) {
    // A declared width below the longest row would cut rows when read back.
    const int longest = longestRow(m);
    // Callers may pass ncol 0 to have the width worked out, as amatPutOpen does for the class
    // matrix. With rows "a" and "four", ncol 0 or 2 becomes 4, while ncol 10 stays 10.
    const int width = (m.nrow == 0 || m.ncol == 0 || m.ncol < longest) ? longest : m.ncol;
    ok = fprintfC(fp, "char %s(%d,%d)\n", m.name, m.nrow, width) >= 0;
    char** rows = (char**)m.data;
    // Escaping keeps each row on one line, so the number of lines matches the declared row count.
    // Row comments are not used for text matrices.
    for (int i = 0; ok && i < m.nrow; ++i) ok = writeStringAndPossiblyEndl(fp, rows ? rows[i] : nullptr, 1, 1) >= 0;
    if (ok) ok = putChar(fp, '\n');
    if (!ok) {
      writeFailure(file, m, sysError());
      return 1;
    }
    return 0;
  }
  const char* keyword = m.type == integerMatrix                              ? "int"
                        : (m.type == realMatrix || m.type == realRowMatrix) ? "float"
                                                                            : "double";
  ok = fprintfC(fp, "%s %s(%d,%d)\n", keyword, m.name, m.nrow, m.ncol) >= 0;
  // An empty matrix consists of its header line and the blank line that ends a matrix.
  if (ok && m.nrow > 0 && m.ncol > 0) {
    if (m.type == integerMatrix) {
      ok = writeTextInteger(fp, m, rowComments, commentColumn);
    } else if (m.type == realMatrix || m.type == realRowMatrix) {
      ok = writeTextReal(fp, m, rowComments, commentColumn);
    } else {
      int* widths = (int*)malloc(sizeof(int) * (size_t)m.ncol);
      if (!widths) {
        writeFailure(file, m, "not enough memory\n");
        return 1;
      }
      ok = writeTextDouble(fp, m, rowComments, commentColumn, widths);
      free(widths);
    }
  }
  if (ok) ok = putChar(fp, '\n');
  if (!ok) {
    writeFailure(file, m, sysError());
    return 1;
  }
  return 0;
}

void clearRowState(AmatPutFile* file) {
  // rowName doubles as the sign that a row-wise matrix is open. Once it is null, appendRow refuses
  // rows and amatPutRclose has nothing to do.
  free(file->rowName);
  file->rowName = nullptr;
}

void rowWiseFailure(const AmatPutFile* file, const char* reason) {
  setError("Error when writing matrix \"%.400s\" row-wise to file \"%.400s\":\n%.400s\n", str(file->rowName),
           str(file->path), reason);
}

// Rewrites the row count of the row-wise matrix in a text file.
int amatPutFRclose(AmatPutFile* file) {
  FILE* fp = file->fp;
  errno = 0;
  const long here = ftell(fp);
  // Writes over the placeholder left by amatPutRinit. The placeholder starts with a blank and this
  // text ends with one, so "(0,4) " exactly covers " (0,4)" and the old closing bracket cannot
  // survive. Longer counts grow into the blanks reserved behind it.
  bool ok = here >= 0 && fseek(fp, file->headerPos, SEEK_SET) == 0 &&
            fprintfC(fp, "(%d,%d) ", file->rowCount, file->rowNcol) >= 0;
  // Goes back to the end even if the rewrite failed; otherwise the next row would overwrite the
  // start of the matrix.
  if (here >= 0 && fseek(fp, here, SEEK_SET) != 0) ok = false;
  if (!ok) {
    rowWiseFailure(file, sysError());
    return 1;
  }
  return 0;
}

// Rewrites the header of the row-wise matrix in a binary file, with a
// pending end-time patch first.
int amatPutBRclose(AmatPutFile* file) {
  FILE* fp = file->fp;
  errno = 0;
  const long here = ftell(fp);
  bool ok = here >= 0;
  if (ok && file->patchState == 3) {
    // The state is cleared before the write, so the patch is tried once and not repeated at the
    // next flushed row.
    file->patchState = 0;
    ok = fseek(fp, file->patchPos, SEEK_SET) == 0;
    if (ok) {
      if (file->patchType == 6) {
        const double v = file->patchValue;
        ok = put(fp, &v, sizeof v, 1);
      } else {
        const float v = (float)file->patchValue;
        ok = put(fp, &v, sizeof v, 1);
      }
    }
  }
  // appendRow counts rows in the header copy in memory, so writing the whole header again brings
  // the count in the file up to date.
  if (ok) ok = fseek(fp, file->headerPos, SEEK_SET) == 0 && put(fp, file->header, sizeof file->header, 1);
  if (here >= 0 && fseek(fp, here, SEEK_SET) != 0) ok = false;
  if (!ok) {
    rowWiseFailure(file, sysError());
    return 1;
  }
  return 0;
}

// Text files count in rowCount. Binary files count in header word 2, the column count of the file,
// because each row is stored as a column.
int rowCountWritten(const AmatPutFile* file) { return file->format == 0 ? file->rowCount : file->header[2]; }

// Appends one row of float32 (precision 2) or float64 (3) values.
int appendRow(AmatPutFile* file, const void* row, int precision, int flush) {
  if (!file || !file->fp) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  if (!file->rowName) {
    setError("Error when writing row %d of matrix \"%.400s\" row-wise\nto file \"%.400s\": %.400s\n", 1, "",
             str(file->path), "no matrix started with amatPutRinit");
    return 1;
  }
  if (!row && file->rowNcol > 0) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  FILE* fp = file->fp;
  const int ncol = file->rowNcol;
  errno = 0;
  bool ok = true;
  if (file->format != 0) {
    // The stored precision is fixed by the header.
    if (precision != file->rowType) {
      setError("Error when writing row %d of matrix \"%.400s\" row-wise\nto file \"%.400s\": %.400s\n",
               file->header[2] + 1, file->rowName, str(file->path),
               precision == 2 ? "float32 row for a float64 matrix" : "float64 row for a float32 matrix");
      return 1;
    }
    ok = put(fp, row, precision == 2 ? sizeof(float) : sizeof(double), (size_t)ncol);
    // Counted only after the complete row went out, so the next header rewrite does not include a
    // partly written row.
    if (ok) ++file->header[2];
  } else {
    // These breaks match the whole-matrix writers for values in exponent format: 5 floats of 15
    // characters, or 3 doubles of 24.
    const int perLine = precision == 2 ? 5 : 3;
    for (int j = 0; ok && j < ncol; ++j) {
      ok = (precision == 2 ? fprintfC(fp, " %14.7E", (double)((const float*)row)[j])
                           : fprintfC(fp, " %23.16E", ((const double*)row)[j])) >= 0;
      if (ok && (j + 1) % perLine == 0 && j + 1 < ncol) ok = putText(fp, "\n    ");
    }
    if (ok) ok = putChar(fp, '\n');
    if (ok) ++file->rowCount;
  }
  if (!ok) {
    setError("Error when writing row %d of matrix \"%.400s\" row-wise\nto file \"%.400s\": %.400s\n",
             rowCountWritten(file) + 1, file->rowName, str(file->path), sysError());
    return 1;
  }
  // With flush the header matches the data after this row and the file can be read at once.
  // Without it the file keeps the older count until a later flushed row or amatPutRclose, which
  // saves two seeks per row.
  if (flush) {
    // A failed rewrite leaves the row appended; the next rewrite repairs it.
    if (file->format != 0)
      amatPutBRclose(file);
    else
      amatPutFRclose(file);
    fflush(fp);
  }
  return 0;
}

}  // namespace

extern "C" {

int amatPutOpen(const char* path, int format, int bstruct, const char* className, const char* version,
                const char* description, AmatPutFile* file) {
  if (!file) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  // Cleared before the other checks, so after any failure fp is null and amatPutClose on the
  // structure does nothing.
  memset(file, 0, sizeof *file);
  file->format = format;
  if (!path || !*path) {
    setError("Error writing class description of class \"%.400s\" to\nfile \"%.400s\":\n%.400s\n", str(className),
             "?missing", strerror(errno ? errno : ENOENT));
    return 1;
  }
  errno = 0;
  file->fp = fopen(path, format == 1 ? "wb" : "w");
  if (!file->fp) {
    setError("Error opening file \"%.400s\": %.400s, please make sure it is a valid file name and the running "
             "process have write access to the current working directory\n",
             path, sysError());
    return 1;
  }
  // Marks stream and path as owned here. amatPutClose frees them only with this flag, and
  // amatPutRinit requires it.
  file->openedHere = 1;
  file->path = strdup(path);
  if (!file->path) {
    setError("Not possible to allocate enough storage in order to open\nfile \"%.400s\" for writing of "
             "matrices:\n%.400s\n",
             path, sysError());
    fclose(file->fp);
    file->fp = nullptr;
    file->openedHere = 0;
    return 1;
  }
  bool ok = true;
  if (format == 0) ok = putText(file->fp, "#1\n");
  if (ok && className && *className) {
    // Written before the orientation is stored: always binNormal.
    const char* rows[4] = {className, version ? version : " ", description ? description : " ",
                           bstruct == binTrans ? "binTrans" : "binNormal"};
    AmatMatrix cls;
    // Text files get three rows: class, version and description. Binary files get a fourth that
    // names the orientation, so a reader can learn how the later matrices are stored.
    amatInitValue("Aclass", format == 0 ? 3 : 4, 0, charMatrix, (void*)rows, &cls);
    ok = amatPutMatrixD2(file, nullptr, nullptr, 0, ' ', cls) == 0;
  }
  if (!ok) {
    setError("Error writing class description of class \"%.400s\" to\nfile \"%.400s\":\n%.400s\n", str(className),
             path, sysError());
    amatPutClose(file);
    return 1;
  }
  // Has to come after the class matrix, which would otherwise be written transposed for binTrans.
  file->bstruct = bstruct;
  return 0;
}

void amatPutConnect(FILE* stream, const char* path, AmatPutFile* file) {
  if (!file) {
    setError("%s", amat::kNullPointer);
    return;
  }
  memset(file, 0, sizeof *file);
  // The path is not copied, so the caller's string has to stay valid while the file structure is
  // in use.
  file->path = (char*)path;
  file->fp = stream;
  file->format = 0;
  file->bstruct = binNormal;
  file->openedHere = 0;
}

void amatPutClose(AmatPutFile* file) {
  // fp is cleared below, so closing twice is harmless.
  if (!file || !file->fp) return;
  // A connected stream and its path belong to the caller.
  if (file->openedHere) {
    fclose(file->fp);
    free(file->path);
  }
  // An open row-wise matrix is dropped without rewriting its header. Call amatPutRclose first, or
  // rows appended without flush stay uncounted.
  free(file->rowName);
  file->fp = nullptr;
  file->path = nullptr;
  file->rowName = nullptr;
  file->openedHere = 0;
}

int amatPutMatrix(AmatPutFile* file, AmatMatrix matrix) {
  return amatPutMatrixD2(file, nullptr, nullptr, 0, ' ', matrix);
}

int amatPutMatrixD(AmatPutFile* file, const char* commentBlock, const char* const* rowComments, int commentColumn,
                   AmatMatrix matrix) {
  return amatPutMatrixD2(file, commentBlock, rowComments, commentColumn, ' ', matrix);
}

// pad matters for text matrices in binary files, where shorter rows are filled up; the other forms
// ignore it.
int amatPutMatrixPadding(AmatPutFile* file, char pad, AmatMatrix matrix) {
  return amatPutMatrixD2(file, nullptr, nullptr, 0, pad, matrix);
}

int amatPutRinit(AmatPutFile* file, const char* name, int ncol, int type) {
  if (!file || !name || !file->fp) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  // Row-wise writing seeks back to the header, so it is limited to streams opened by amatPutOpen.
  if (!file->openedHere) {
    setError("Not possible to use functions amatPutRxxx, in order to write\n");
    return 1;
  }
  if (type == realRowMatrix) type = realMatrix;
  if (type == doubleRowMatrix) type = doubleMatrix;
  if (type != realMatrix && type != doubleMatrix) {
    setError("Wrong argument \"type\" (= %d) in function amatPutRinit,\nwhen initializing writing of matrix "
             "\"%.400s\" to file \"%.400s\".\n(type = realMatrix or doubleMatrix required).\n",
             type, name, str(file->path));
    return 1;
  }
  if (ncol < 0) {
    setError("Wrong argument \"ncol\" (= %d) in function amatPutRinit,\nwhen initializing writing of matrix "
             "\"%.400s\" to file \"%.400s\".\n(ncol >= 0 required).\n",
             ncol, name, str(file->path));
    return 1;
  }
  // With binTrans a new row is a new stored column and can be appended at the end. With binNormal
  // each new row would have to be inserted into all the columns already written.
  if (file->bstruct != binTrans) {
    setError("In order to write matrix \"%.400s\" row-wise to file \"%.400s\",\nthe file has to be opened with "
             "\"bstruct = binTrans\" and not\nwith \"bstruct = binNormal\" (function amatPutOpen).\n",
             name, str(file->path));
    return 1;
  }
  if (file->format != 0 && file->format != 1) {
    setError("Error should never occur when writing matrix \"%.400s\" to\nfile \"%.400s\" (file.format = %d)\n", name,
             str(file->path), file->format);
    return 1;
  }
  const size_t namlen = strlen(name) + 1;
  // A row-wise matrix still open is forgotten here without a header update, so finish it with
  // amatPutRclose before starting the next.
  clearRowState(file);
  file->rowName = strdup(name);
  if (!file->rowName || namlen > 0x7fffffff) {
    clearRowState(file);
    setError("Not possible to allocate enough storage in order to open\nfile \"%.400s\" for writing of matrix "
             "\"%.400s\":\n%.400s\n",
             str(file->path), name, sysError());
    return 1;
  }
  file->rowType = type;
  file->rowNcol = ncol;
  file->rowCount = 0;
  FILE* fp = file->fp;
  errno = 0;
  bool ok;
  if (file->format == 1) {
    const long pos = ftell(fp);
    file->headerPos = pos;
    // The same type codes as in binaryTypeCode. Word 1 is the fixed number of values per row and
    // word 2 the row count that appendRow increases.
    file->header[0] = type == doubleMatrix ? 0 : 10;
    file->header[1] = ncol;
    file->header[2] = 0;
    file->header[3] = 0;
    file->header[4] = (int)namlen;
    ok = pos >= 0 && put(fp, file->header, sizeof file->header, 1) && put(fp, name, 1, namlen);
  } else {
    ok = fprintfC(fp, "%s %s", type == doubleMatrix ? "double" : "float", name) >= 0;
    // The position is taken right after the name, since amatPutFRclose writes the dimensions
    // there. The long run of blanks leaves room for the row count to gain digits without touching
    // the first row.
    const long pos = ok ? ftell(fp) : -1;
    file->headerPos = pos;
    ok = pos >= 0 && fprintfC(fp, " (0,%d)                             \n", ncol) >= 0;
  }
  if (!ok) {
    setError("Error when writing matrix \"%.400s\" row-wise to file \"%.400s\":\n%.400s\n", name, str(file->path),
             sysError());
    clearRowState(file);
    return 1;
  }
  return 0;
}

// The variants ending in 2 let the caller decide when to flush; the two others flush after each
// row.
int amatPutRreal2(AmatPutFile* file, const float* row, int flush) { return appendRow(file, row, 2, flush); }
int amatPutRdouble2(AmatPutFile* file, const double* row, int flush) { return appendRow(file, row, 3, flush); }
int amatPutRreal(AmatPutFile* file, const float* row) { return appendRow(file, row, 2, 1); }
int amatPutRdouble(AmatPutFile* file, const double* row) { return appendRow(file, row, 3, 1); }

int amatPutRclose(AmatPutFile* file) {
  // With nothing open this succeeds, so it can also be called when amatPutRinit failed.
  if (!file || !file->fp || !file->rowName) return 0;
  int r;
  if (file->format == 0) {
    errno = 0;
    if (!putChar(file->fp, '\n')) {
      rowWiseFailure(file, sysError());
      r = 1;
    } else {
      r = amatPutFRclose(file);
    }
  } else if (file->format == 1) {
    r = amatPutBRclose(file);
  } else {
    setError("Error should never occur when writing matrix \"%.400s\" to\nfile \"%.400s\" (file.format = %d)\n",
             file->rowName, str(file->path), file->format);
    return 1;
  }
  // The matrix is closed even if the last rewrite failed, so calling again returns 0 and does not
  // retry.
  clearRowState(file);
  return r;
}

int amatWrite(const char* path, int format, AmatMatrix matrix) {
  AmatPutFile file;
  if (amatPutOpen(path, format, binNormal, "", nullptr, nullptr, &file) != 0) return 1;
  int r = amatPutMatrix(&file, matrix);
  // Small writes may sit in the stream buffer, so a full disk can first show up here. amatPutClose
  // does not report the result of fclose, hence the flush before it.
  if (r == 0 && fflush(file.fp) != 0) {
    setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n", str(matrix.name),
             matrix.nrow, matrix.ncol, str(file.path), sysError());
    r = 1;
  }
  amatPutClose(&file);
  return r != 0 ? 1 : 0;
}

int amatWriteAll(const char* path, int format, const char* className, const char* version,
                 const char* description, const AmatWriteEntry* entries, int n) {
  AmatPutFile file;
  if (amatPutOpen(path, format, binNormal, className, version, description, &file) != 0) return 1;
  int r = 0;
  if (!entries && n > 0) {
    setError("%s", amat::kNullPointer);
    r = 4;
  }
  // Stops at the first failure. Matrices written before it stay in the file, which is still closed
  // below.
  for (int i = 0; r == 0 && i < n; ++i) {
    if (!entries[i].matrix) {
      setError("%s", amat::kNullPointer);
      r = 4;
      break;
    }
    r = amatPutMatrixD(&file, entries[i].comment, entries[i].rowComments, entries[i].commentColumn,
                       *entries[i].matrix);
  }
  if (r == 0 && fflush(file.fp) != 0) {
    setError("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n", "", 0, 0, str(file.path),
             sysError());
    r = 1;
  }
  amatPutClose(&file);
  return r != 0 ? 1 : 0;
}

int writeSize(struct AmatPutFile* matrixFile, int count, const int* dims, const char* name) {
  if (!name) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  // sizeof counts the terminating zero, so the name "a" needs 1 + 6 = 7 bytes.
  const size_t len = strlen(name) + sizeof ".size";
  char* sizeName = (char*)malloc(len);
  if (!sizeName) {
    setError("Error when writing matrix \"%.400s.size(%d,%d)\" to file \"%.400s\":\n%.400s\n", name, count, 1,
             matrixFile ? str(matrixFile->path) : "", "not enough memory\n");
    return 1;
  }
  snprintf(sizeName, len, "%s.size", name);
  AmatMatrix m;
  amatInitValue(sizeName, count, 1, integerMatrix, (void*)dims, &m);
  // A null matrixFile is caught by the writer, which returns 4; sizeName is freed either way.
  const int r = amatPutMatrix(matrixFile, m);
  free(sizeName);
  return r;
}

}  // extern "C"
