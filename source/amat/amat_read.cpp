// Matrix file reader: form detection, class matrix, headers of both forms,
// one matrix with type and dimension checks and conversions, continued
// reading of a grown row matrix, and whole files into a table.
//
// Every count taken from a file is checked against what the file can still
// hold before anything is allocated for it.
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "amat.h"
#include "amat_internal.h"
#include "qin_runtime.h"

using amat::setError;
using amat::str;

namespace {

// Reads named matrices from a text or binary matrix file into records that the caller describes.
// amatGetOpen tells the form from the first character, reads the class matrix if one is asked for,
// and leaves the stream at the next header. A matrix then takes two steps that meet in
// file->current: readHeader fills it, and readBody compares it with the request, obtains storage
// and loads the values. amatGetName runs just the first step and sets headerPending, so that the
// amatGetMatrix call after it starts at the data. Failures put a text in amatError and travel up
// as codes.
const char* const kEofDot = "End-Of-File reached.";
const char* const kEofSkip = "End-of-File reached";

// Callers set errno to 0 before the C library call, so that a stale value is not reported; a
// failure that sets no errno is shown as EIO instead of a success text.
const char* sysError() { return strerror(errno ? errno : EIO); }

bool isRowType(int t) { return t == realRowMatrix || t == doubleRowMatrix; }
bool isNumericRequest(int t) { return t == integerMatrix || t == realMatrix || t == doubleMatrix || isRowType(t); }

// a*b*c without overflow; false when it does not fit.
bool product(size_t a, size_t b, size_t c, size_t* out) {
  size_t ab;
  // A wrapped product would look small and pass the file size test, so an overflow has to count as
  // not fitting.
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, out)) return false;
  return true;
}

// True when need bytes can still be in the stream (unknown size: true).
bool fitsInFile(FILE* fp, size_t need) {
  const long long left = amat::remaining(fp);
  return left < 0 || (unsigned long long)need <= (unsigned long long)left;
}

// Casting a double outside the int range is undefined, so the limits are tested before the cast.
// NaN, the one value unequal to itself, gives 0; 3e9 gives INT_MAX and -2.7 gives -2.
int clampToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return (int)v;  // truncation toward zero
}

void headerReadError(const AmatGetFile* file, const char* reason) {
  setError("Error reading matrix header from file \"%.400s\":\n%.400s\n", str(file->path), reason);
}

// Skips white space and '#' comments up to the next other character.
int amatGetSkip(AmatGetFile* file) {
  FILE* fp = file->fp;
  for (;;) {
    errno = 0;
    int c = fgetc(fp);
    if (c == EOF) {
      if (ferror(fp)) {
        headerReadError(file, sysError());
        return 4;
      }
      // Whether an end here is normal depends on the caller: before a header it ends the list of
      // matrices (3), while readTextNumeric turns it into 4 because numbers are still due.
      headerReadError(file, kEofSkip);
      return 3;
    }
    if (c == '#') {
      do c = fgetc(fp);
      while (c != '\n' && c != EOF);
      continue;
    }
    if (isspaceC(c)) continue;
    ungetc(c, fp);
    return 0;
  }
}

// Drops the rest of the current line.
void dropLine(FILE* fp) {
  int c;
  do c = fgetc(fp);
  while (c != '\n' && c != EOF);
}

// Text declaration into cur; allocates the name when none is requested.
int amatGetFHeader(AmatGetFile* file, AmatMatrix* cur) {
  int r = amatGetSkip(file);
  if (r != 0) return r;
  FILE* fp = file->fp;
  char line[202];
  errno = 0;
  // At most 199 characters are taken, which leaves room in line for the line end and terminator
  // added below when the declaration was cut or ends the file without a line end.
  if (!fgets(line, 200, fp)) {
    if (ferror(fp)) {
      headerReadError(file, sysError());
      return 4;
    }
    headerReadError(file, kEofDot);
    return 3;
  }
  size_t len = strlen(line);
  if (len == 0 || line[len - 1] != '\n') {
    // The rest of an overlong line must go, or it would be read as the first numbers or the first
    // text row of the matrix.
    dropLine(fp);
    line[len++] = '\n';
    line[len] = '\0';
  }
  char format[64];
  // Expands to "%10s %100[^( \t](%d,%d)", so the widths fit keyword[11] and name[101] with their
  // terminators. The name stops at a blank or parenthesis and the parenthesis must follow
  // directly: "double A (2,3)" gives two fields and is refused.
  snprintf(format, sizeof format, "%%%ds %%%d[^( \t](%%d,%%d)", 10, 100);
  char keyword[11] = "";
  char name[101] = "";
  int nrow = 0, ncol = 0;
  const int fields = sscanfCtext_ssdd(line, format, keyword, name, &nrow, &ncol);
  int type = voidMatrix;
  if (fields >= 4) {
    if (strcmp(keyword, "int") == 0)
      type = integerMatrix;
    else if (strcmp(keyword, "float") == 0)
      type = realMatrix;
    else if (strcmp(keyword, "double") == 0)
      type = doubleMatrix;
    else if (strcmp(keyword, "char") == 0)
      type = charMatrix;
  }
  if (type == voidMatrix) {
    setError("Error scanning the following declaration on file \"%.400s\":\n%.400sA declaration is a type keyword "
             "(int, float, double or char), a blank, the matrix name\nand directly after it the row and column "
             "dimensions in parentheses,\nfor example \"double A(2,3)\".\n",
             str(file->path), line);
    return 4;
  }
  if (cur->name) {
    if (strcmp(cur->name, name) != 0) {
      setError("Error scanning the following declaration on file \"%.400s\":\n%.400sName of matrix is wrong, should "
               "be \"%.400s\".\n",
               str(file->path), line, cur->name);
      return 2;
    }
  } else {
    errno = 0;
    cur->name = strdup(name);
    if (!cur->name) {
      setError("Error when reading matrix from file \"%.400s\",\nbecause it is not possible to allocate storage "
               "for\nthe matrix name (length = %d)\n:%.400s\n",
               str(file->path), (int)strlen(name) + 1, sysError());
      return 4;
    }
  }
  // The counts are taken as they stand, negative ones included; readBody tests them before they
  // size anything.
  cur->nrow = nrow;
  cur->ncol = ncol;
  cur->type = type;
  return 0;
}

// Reads n bytes, or fails with the header text (4).
bool readHeaderBytes(AmatGetFile* file, void* out, size_t n) {
  errno = 0;
  if (n == 0 || fread(out, 1, n, file->fp) == n) return true;
  headerReadError(file, ferror(file->fp) ? sysError() : kEofDot);
  return false;
}

// Reads instead of seeking, so that a name length beyond the end of the file is noticed here;
// fseek would accept it.
bool skipBytes(AmatGetFile* file, size_t n) {
  char chunk[512];
  while (n > 0) {
    const size_t k = n < sizeof chunk ? n : sizeof chunk;
    if (!readHeaderBytes(file, chunk, k)) return false;
    n -= k;
  }
  return true;
}

// Binary header into cur; allocates the name when none is requested.
int amatGetBHeader(AmatGetFile* file, AmatMatrix* cur) {
  FILE* fp = file->fp;
  // Five int32 values in host byte order: type code, rows, columns, a fourth value that is not
  // examined, and the length of the name.
  int32_t h[5];
  errno = 0;
  const size_t got = fread(h, 1, sizeof h, fp);
  if (got < sizeof h) {
    if (ferror(fp)) {
      headerReadError(file, sysError());
      return 4;
    }
    headerReadError(file, kEofDot);
    // No byte at all means that the file ended between two matrices, the regular end that
    // amatGetName reports through eof.
    return got == 0 ? 3 : 4;  // a cut header is no normal end
  }
  const int code = h[0];
  // The thousands digit of a level-4 code names the number format of the writing machine, and
  // codes of 1000 and more are refused. A code in the other byte order can also land far outside:
  // 10 becomes 167772160.
  if (code < -999 || code > 999) {
    setError("Cannot read matrix from file \"%.400s\".\nThe file has incorrect format (note that binary files must "
             "be saved with '-v4' in MATLAB).\n",
             str(file->path));
    return 4;
  }
  const int namlen = h[4];
  char* allocated = nullptr;
  if (cur->name) {
    char stored[102];
    bool ok = true;
    if (namlen < 1) {
      stored[0] = '\0';
    } else if (namlen > 101) {
      // stored has room for 100 characters and a terminator, so a longer name is cut to 100. Its
      // remaining bytes are still consumed, which leaves the stream at the start of the data.
      ok = readHeaderBytes(file, stored, 100) && skipBytes(file, (size_t)namlen - 100);
      stored[100] = '\0';
    } else {
      ok = readHeaderBytes(file, stored, (size_t)namlen);
      stored[namlen] = '\0';
    }
    if (!ok) return 4;
    if (strcmp(stored, cur->name) != 0) {
      setError("Error when reading matrix \"%.400s\" from file \"%.400s\",\nbecause matrix-name = \"%.400s\" "
               "required.\n",
               stored, str(file->path), cur->name);
      return 2;
    }
  } else {
    const size_t len = namlen < 1 ? 0 : (size_t)namlen;
    // The length comes from the file, so a damaged value such as 2000000000 is stopped here before
    // malloc is asked for it.
    if (!fitsInFile(fp, len)) {
      headerReadError(file, kEofDot);
      return 4;
    }
    errno = 0;
    allocated = (char*)malloc(len + 1);
    if (!allocated) {
      setError("Error when reading matrix from file \"%.400s\",\nbecause it is not possible to allocate storage "
               "for\nthe matrix name (length = %d)\n:%.400s\n",
               str(file->path), namlen, sysError());
      return 4;
    }
    if (!readHeaderBytes(file, allocated, len)) {
      free(allocated);
      return 4;
    }
    allocated[len] = '\0';
  }
  const char* name = allocated ? allocated : cur->name;
  // The hundreds digit is dropped. Code 51 splits into P = 5 and T = 1, a text matrix of single
  // bytes; code 20 gives P = 2 and T = 0, a numeric matrix of int32.
  const int b = (code % 1000) % 100;
  const int P = b / 10;
  const int T = b - 10 * P;
  int type;
  if (T != 0) {
    if (T != 1) {
      setError("Wrong type flag (= %d) of matrix \"%.400s\" on file \"%.400s\".\nThe type flag must be 0 (= numeric "
               "matrix) or 1 (= character matrix).\n",
               T, name, str(file->path));
      free(allocated);
      return 4;
    }
    // The precision of a text matrix is not judged here; readBinaryText accepts 0 and 5 and
    // refuses the others.
    type = charMatrix;
  } else if (P == 0) {
    type = doubleMatrix;
  } else if (P == 1) {
    type = realMatrix;
  } else if (P == 2) {
    type = integerMatrix;
  } else {
    setError("Wrong precision flag (= %d) of numeric matrix \"%.400s\" on file \"%.400s\".\nFlag must be 0 (= 64-bit "
             "float), 1 (= 32-bit float) or 2 (= 32-bit integer).\n",
             P, name, str(file->path));
    free(allocated);
    return 4;
  }
  file->precision = P;
  // cur takes the name only after the flags have passed, so the error exits above can free it
  // without leaving a dangling pointer in cur.
  if (allocated) cur->name = allocated;
  cur->type = type;
  // With binTrans the columns on file are the rows of the result: a matrix stored as 3 by 1000 is
  // announced as 1000 by 3.
  if (file->bstruct == 1) {
    cur->nrow = h[2];
    cur->ncol = h[1];
  } else {
    cur->nrow = h[1];
    cur->ncol = h[2];
  }
  return 0;
}

int readHeader(AmatGetFile* file, AmatMatrix* cur) {
  if (file->format == 0) return amatGetFHeader(file, cur);
  if (file->format == 1) return amatGetBHeader(file, cur);
  setError("Error should never occur when reading file \"%.400s\"\n(FileFormat = %d).\n", str(file->path),
           file->format);
  return 4;
}

// ---- data --------------------------------------------------------------------------

struct Target {
  int type;    // result type
  void* data;  // array, or row pointers
  int nrow;    // rows of the result (index stride of the array types)
};

// Array types are filled column by column: in a matrix of 3 rows, i = 1 and j = 2 lands at index
// 7. Row types ignore k and go through the row pointers, so their rows must already be allocated.
void store(const Target& t, int i, int j, double v) {
  const size_t k = (size_t)i + (size_t)j * (size_t)t.nrow;
  switch (t.type) {
    case integerMatrix:
      ((int*)t.data)[k] = clampToInt(v);
      break;
    case realMatrix:
      ((float*)t.data)[k] = (float)v;
      break;
    case doubleMatrix:
      ((double*)t.data)[k] = v;
      break;
    case realRowMatrix:
      ((float**)t.data)[i][j] = (float)v;
      break;
    case doubleRowMatrix:
      ((double**)t.data)[i][j] = v;
      break;
    default:
      break;
  }
}

size_t fileElementSize(int precision) { return precision == 0 ? 8 : 4; }

// Result element type equal to the file's (no conversion).
bool sameElement(int resultType, int precision) {
  switch (resultType) {
    case integerMatrix:
      return precision == 2;
    case realMatrix:
    case realRowMatrix:
      return precision == 1;
    case doubleMatrix:
    case doubleRowMatrix:
      return precision == 0;
    default:
      return false;
  }
}

// The bytes are copied into a typed variable because the chunk buffer is not aligned for double.
// Every int32 and float32 value fits a double exactly, so this step loses nothing.
double fileValue(const unsigned char* p, int precision) {
  if (precision == 0) {
    double v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  if (precision == 1) {
    float v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

void numericReadError(const AmatGetFile* file, const AmatMatrix& cur, const char* reason) {
  setError("Error when reading numeric matrix \"%.400s(%d,%d)\" from file \"%.400s\":\n%.400s\n", str(cur.name),
           cur.nrow, cur.ncol, str(file->path), reason);
}

bool readData(AmatGetFile* file, const AmatMatrix& cur, void* out, size_t size, size_t count) {
  errno = 0;
  if (count == 0 || fread(out, size, count, file->fp) == count) return true;
  numericReadError(file, cur, ferror(file->fp) ? sysError() : kEofDot);
  return false;
}

// count stored elements placed by place(k, value), k = 0..count-1.
template <class Place>
bool readConverted(AmatGetFile* file, const AmatMatrix& cur, size_t count, Place place) {
  // 160 bytes hold 20 float64 or 40 of the 4-byte elements, so a matrix of any size is converted
  // without a second large buffer.
  unsigned char buf[20 * 8];
  const size_t es = fileElementSize(file->precision);
  const size_t perChunk = sizeof buf / es;
  for (size_t k = 0; k < count;) {
    const size_t n = count - k < perChunk ? count - k : perChunk;
    if (!readData(file, cur, buf, es, n)) return false;
    // k counts from the start of this call and not of the chunk, so place needs no knowledge of
    // the chunks.
    for (size_t e = 0; e < n; ++e) place(k + e, fileValue(buf + e * es, file->precision));
    k += n;
  }
  return true;
}

bool stopRequested(const AmatGetFile* file) {
  if (amatStopRequest && amatStopRequest()) {
    setError("Reading of file \"%.400s\" stopped by user.\n", str(file->path));
    return true;
  }
  return false;
}

// Binary numeric data of rows r0..nrow-1 (all rows for the array types).
int readBinaryNumeric(AmatGetFile* file, const AmatMatrix& cur, const Target& t, int r0) {
  const int nrow = cur.nrow, ncol = cur.ncol;
  const bool trans = file->bstruct == 1;
  const int P = file->precision;
  if (!isRowType(t.type)) {
    const size_t total = (size_t)nrow * (size_t)ncol;
    // Equal element type and equal layout allow one read straight into the result; the other
    // combinations go element by element through store.
    if (!trans && sameElement(t.type, P)) return readData(file, cur, t.data, fileElementSize(P), total) ? 0 : 4;
    if (!trans)
      return readConverted(file, cur, total,
                           [&](size_t k, double v) { store(t, (int)(k % (size_t)nrow), (int)(k / (size_t)nrow), v); })
                 ? 0
                 : 4;
    // Stored column i is row i.
    for (int i = 0; i < nrow; ++i)
      if (!readConverted(file, cur, (size_t)ncol, [&](size_t k, double v) { store(t, i, (int)k, v); })) return 4;
    return 0;
  }
  // One stored column is one result row, so rows arrive whole. This is what lets continueRows
  // start at r0 without touching the rows before it.
  if (trans) {
    for (int i = r0; i < nrow; ++i) {
      if (P == 1 && stopRequested(file)) return 4;
      void* row = ((void**)t.data)[i];
      if (sameElement(t.type, P)) {
        if (!readData(file, cur, row, fileElementSize(P), (size_t)ncol)) return 4;
      } else if (!readConverted(file, cur, (size_t)ncol, [&](size_t k, double v) { store(t, i, (int)k, v); })) {
        return 4;
      }
    }
    return 0;
  }
  // In column order the values of one stored column belong to different rows. r0 is 0 on this
  // path, because continueRows refuses binary files that are not binTrans.
  for (int j = 0; j < ncol; ++j)
    if (!readConverted(file, cur, (size_t)(nrow - r0), [&](size_t k, double v) { store(t, r0 + (int)k, j, v); }))
      return 4;
  return 0;
}

// Text numeric data of rows r0..nrow-1, values in row order.
int readTextNumeric(AmatGetFile* file, const AmatMatrix& cur, const Target& t, int r0) {
  FILE* fp = file->fp;
  for (int i = r0; i < cur.nrow; ++i)
    for (int j = 0; j < cur.ncol; ++j) {
      const int s = amatGetSkip(file);
      if (s != 0) return 4;
      int r;
      double v = 0.0;
      // A float array is parsed as float directly, since going through double would round twice
      // and could miss the nearest float. The other types are read as double, and store then cuts
      // 2.7 to 2 for an integer matrix.
      if (t.type == realMatrix) {
        float f = 0.0f;
        r = fscanfCg(fp, &f);
        v = f;
      } else {
        r = fscanfClf(fp, &v);
      }
      if (r != 1) {
        setError("Error when reading element (%d,%d) of matrix \"%.400s(%d,%d)\" from file \"%.400s\":\n%.400s\n",
                 i + 1, j + 1, str(cur.name), cur.nrow, cur.ncol, str(file->path),
                 r == EOF ? kEofDot : "No number found.");
        return r == EOF ? 3 : 4;
      }
      if (t.type == realMatrix)
        ((float*)t.data)[(size_t)i + (size_t)j * (size_t)t.nrow] = (float)v;
      else
        store(t, i, j, v);
    }
  return 0;
}

void textReadError(const AmatGetFile* file, const AmatMatrix& cur, const char* reason) {
  setError("Error reading data of text matrix \"%.40s(%d,%d)\" from file \"%.400s\":\n%.400s\n", str(cur.name),
           cur.nrow, cur.ncol, str(file->path), reason);
}

void textAllocError(const AmatGetFile* file, const AmatMatrix& cur, size_t chars) {
  setError("Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nsince it is not possible to "
           "allocate storage for\n%d characters.\n",
           str(cur.name), cur.nrow, cur.ncol, str(file->path), chars > INT_MAX ? INT_MAX : (int)chars);
}

void freeRows(char** rows, int n) {
  for (int i = 0; i < n; ++i) {
    free(rows[i]);
    rows[i] = nullptr;
  }
}

// Text rows, one line each; *longest gets the longest row.
int readTextRows(AmatGetFile* file, const AmatMatrix& cur, char** rows, int* longest) {
  FILE* fp = file->fp;
  // An escaped character takes two bytes, so a row of ncol characters needs up to 2 * ncol plus
  // line end and terminator: 10 columns give 22.
  size_t size = 2 * (size_t)cur.ncol + 2;
  const long long left = amat::remaining(fp);
  // ncol comes from the file and may be far too large. A line cannot be longer than what is left
  // in the file, so the buffer is cut to that size.
  if (left >= 0 && (unsigned long long)size > (unsigned long long)left + 2) size = (size_t)left + 2;
  if (size > INT_MAX) size = INT_MAX;
  char* buf = (char*)malloc(size);
  if (!buf) {
    textAllocError(file, cur, size);
    return 4;
  }
  *longest = 0;
  // Rows are raw lines right after the declaration. Blank lines and lines that start with # are
  // data here, because amatGetSkip is not used.
  for (int i = 0; i < cur.nrow; ++i) {
    errno = 0;
    if (!fgets(buf, (int)size, fp)) {
      textReadError(file, cur, ferror(fp) ? sysError() : kEofDot);
      free(buf);
      freeRows(rows, i);
      return 4;
    }
    size_t len = strlen(buf);
    // A full buffer without a line end means that the line is longer than declared: the first part
    // is kept and the rest dropped, so that the next fgets starts at the next row. A last line
    // without a line end has nothing left to drop.
    if (len > 0 && buf[len - 1] == '\n')
      buf[--len] = '\0';
    else if (!feof(fp))
      dropLine(fp);
    // Unescape in place: "\n" -> line end, "\\" -> backslash.
    size_t o = 0;
    // o cannot pass k, as an escape turns two characters into one, so the result can be written
    // into the same buffer. Other backslash pairs, such as \t, stay as they are.
    for (size_t k = 0; k < len; ++k) {
      if (buf[k] == '\\' && k + 1 < len && (buf[k + 1] == 'n' || buf[k + 1] == '\\')) {
        buf[o++] = buf[k + 1] == 'n' ? '\n' : '\\';
        ++k;
      } else {
        buf[o++] = buf[k];
      }
    }
    buf[o] = '\0';
    rows[i] = strdup(buf);
    if (!rows[i]) {
      textAllocError(file, cur, o + 1);
      free(buf);
      freeRows(rows, i);
      return 4;
    }
    // The longest row after unescaping becomes matrix->ncol, so the column count of the result can
    // differ from the declared one.
    if ((int)o > *longest) *longest = (int)o;
  }
  free(buf);
  return 0;
}

// Cuts a binary text row after its last significant character.
char* keptRow(const unsigned char* row, size_t w, int stripBlanks, size_t* kept) {
  size_t n = w;
  if (stripBlanks)
    while (n > 0 && (row[n - 1] == ' ' || isspaceC(row[n - 1]))) --n;
  else
    while (n > 0 && row[n - 1] == '\0') --n;
  *kept = n;
  // An empty row becomes a null pointer, which the caller tells from a failed malloc by kept being
  // 0.
  if (n == 0) return nullptr;
  char* text = (char*)malloc(n + 1);
  if (text) {
    memcpy(text, row, n);
    text[n] = '\0';
  }
  return text;
}

int readBinaryText(AmatGetFile* file, const AmatMatrix& cur, char** rows, int stripBlanks, int* longest) {
  const int P = file->precision;
  if (P != 0 && P != 5) {
    setError("Wrong precision flag (= %d) of character matrix \"%.400s(%d,%d)\"\non file \"%.400s\".\nFlag must be 0 "
             "(= 64-bit) or 5 (= 8-bit unsigned integer).\n",
             P, str(cur.name), cur.nrow, cur.ncol, str(file->path));
    return 4;
  }
  const size_t nrow = (size_t)cur.nrow, w = (size_t)cur.ncol;
  const bool trans = file->bstruct == 1;
  // binNormal: the whole stored matrix; binTrans: one stored column.
  const size_t count = trans ? w : nrow * w;
  // One block holds the stored characters and behind them w bytes in which a row is put together,
  // so one free releases both. dataFits has already ruled out an overflow of nrow * w.
  unsigned char* buf = (unsigned char*)malloc(count + w + 1);
  if (!buf) {
    textAllocError(file, cur, count + w + 1);
    return 4;
  }
  unsigned char* row = buf + count;
  auto readChars = [&](unsigned char* out, size_t n) -> bool {
    if (P == 5) {
      errno = 0;
      if (n == 0 || fread(out, 1, n, file->fp) == n) return true;
      textReadError(file, cur, ferror(file->fp) ? sysError() : kEofDot);
      return false;
    }
    double chunk[20];
    for (size_t k = 0; k < n;) {
      const size_t m = n - k < 20 ? n - k : 20;
      errno = 0;
      if (fread(chunk, sizeof(double), m, file->fp) != m) {
        textReadError(file, cur, ferror(file->fp) ? sysError() : kEofDot);
        return false;
      }
      // The characters are stored as float64 codes, so 65.0 becomes the byte 65; clampToInt keeps
      // NaN and huge values from reaching an undefined cast.
      for (size_t e = 0; e < m; ++e) out[k + e] = (unsigned char)clampToInt(chunk[e]);
      k += m;
    }
    return true;
  };
  *longest = 0;
  if (!trans && !readChars(buf, count)) {
    free(buf);
    return 4;
  }
  for (size_t i = 0; i < nrow; ++i) {
    // binTrans yields a row in one read. Otherwise the characters of a row lie nrow bytes apart:
    // with 3 rows, row 1 is gathered from buf[1], buf[4], buf[7] and so on.
    if (trans) {
      if (!readChars(row, w)) {
        free(buf);
        freeRows(rows, (int)i);
        return 4;
      }
    } else {
      for (size_t j = 0; j < w; ++j) row[j] = buf[i + j * nrow];
    }
    size_t kept = 0;
    rows[i] = keptRow(row, w, stripBlanks, &kept);
    if (kept > 0 && !rows[i]) {
      textAllocError(file, cur, kept + 1);
      free(buf);
      freeRows(rows, (int)i);
      return 4;
    }
    if ((int)kept > *longest) *longest = (int)kept;
  }
  free(buf);
  return 0;
}

// ---- one matrix -----------------------------------------------------------------------

void numericAllocError(const AmatGetFile* file, const AmatMatrix& cur, size_t elements) {
  setError("Error when reading numeric matrix \"%.400s(%d,%d)\" from file\n\"%.400s\", since it is not possible to "
           "allocate storage for\n%d numeric elements.\n",
           str(cur.name), cur.nrow, cur.ncol, str(file->path), elements > INT_MAX ? INT_MAX : (int)elements);
}

void programmingError(const AmatGetFile* file, const AmatMatrix& cur, const AmatMatrix* m) {
  setError("Programming error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\".\nFunction amatGetMatrix is "
           "called with storage supplied for the\nmatrix data (matrix.data != NULL), but row dimension, column "
           "dimension\nand matrix type are not all predefined\n(matrix.nrow = %d, matrix.ncol = %d, matrix.type = "
           "%.400s)\n",
           str(cur.name), cur.nrow, cur.ncol, str(file->path), m->nrow, m->ncol, amat::typeName(m->type));
}

// Supplied storage holds a matrix only with its type and counts fixed.
bool storagePredefined(const AmatMatrix* m) {
  // A text matrix needs only its row count, since the supplied array holds row pointers and the
  // text readers allocate the rows. A negative count, an upper bound, passes too, so the storage
  // must be large enough for that bound.
  if (m->type == charMatrix) return m->nrow != 0;
  return m->type >= integerMatrix && m->type <= doubleMatrix && m->nrow != 0 && m->ncol != 0;
}

// Chooses the type that matrix->type has after the read. A void request takes the file's type,
// which typePreference 2 or 3 overrides for floating data alone, so int32 data stays integer. Both
// double requests yield the float variant when the file holds float32, so a caller must look at
// matrix->type before using the data. The other requests are kept and the values converted.
int resultType(int requested, int fileType, int typePreference) {
  const bool floating = fileType == realMatrix || fileType == doubleMatrix;
  switch (requested) {
    case voidMatrix:
      if (floating && typePreference == 2) return realMatrix;
      if (floating && typePreference == 3) return doubleMatrix;
      return fileType;
    case doubleMatrix:
      return fileType == realMatrix ? realMatrix : doubleMatrix;
    case doubleRowMatrix:
      return fileType == realMatrix ? realRowMatrix : doubleRowMatrix;
    default:
      return requested;
  }
}

// Bytes of data the file must still hold for rows r0..nrow-1 of cur.
bool dataFits(const AmatGetFile* file, const AmatMatrix& cur, int r0) {
  // This lower bound refuses impossible counts before memory is allocated: 1000000 by 1000 float64
  // values need 8000000000 bytes, so a file of a few kilobytes fails here.
  const size_t rows = (size_t)(cur.nrow - r0), cols = (size_t)cur.ncol;
  size_t need;
  if (file->format == 0) {
    // Text: one character per number at least; one line end per text row.
    if (cur.type == charMatrix) return fitsInFile(file->fp, rows > 0 ? rows - 1 : 0);
    if (!product(rows, cols, 1, &need)) return false;
    return fitsInFile(file->fp, need);
  }
  const size_t es = cur.type == charMatrix ? (file->precision == 5 ? 1 : 8) : fileElementSize(file->precision);
  if (!product(rows, cols, es, &need)) return false;
  return fitsInFile(file->fp, need);
}

// The array outlives these rows when continueRows fails, so no slot may keep a pointer to freed
// memory.
void freeNumericRows(void** rows, int from, int to) {
  for (int i = from; i < to; ++i) {
    free(rows[i]);
    rows[i] = nullptr;
  }
}

// Continued reading of a grown row matrix.
int continueRows(AmatGetFile* file, AmatMatrix* m, const AmatMatrix& cur, int rt, long position) {
  // N is the new total from the header and not the number of added rows. With 100 rows held and a
  // header that now says 130, rows 100 to 129 are allocated and read from position on.
  const int N = cur.nrow;
  if (cur.ncol != m->ncol || cur.ncol < 0) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause column dimension = %d "
             "required.\n",
             str(cur.name), cur.nrow, cur.ncol, str(file->path), m->ncol);
    return 2;
  }
  if (N < m->nrow) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause row dimension >= %d "
             "required.\n",
             str(cur.name), cur.nrow, cur.ncol, str(file->path), m->nrow);
    return 4;
  }
  // In column order an added row shifts the place of the later columns on file, so the bytes after
  // position would not be just the new rows. Text files hold their values row by row and pass.
  if (file->format == 1 && file->bstruct != 1) {
    setError("Matrix \"%.400s(%d,%d)\" on file \"%.400s\" can be read continued\nonly from a file stored with "
             "\"binTrans\".\n",
             str(cur.name), cur.nrow, cur.ncol, str(file->path));
    return 4;
  }
  const int r0 = m->rowsRead < 0 ? 0 : (m->rowsRead > m->nrow ? m->nrow : m->rowsRead);
  {
    // What is still to be read must be in the file after position.
    struct stat st;
    // amat::remaining counts from the current stream position, which is behind the header, while
    // the new data starts at position. The space is therefore worked out from the file length.
    const size_t es = file->format == 0 ? 1 : fileElementSize(file->precision);
    size_t need;
    if (!product((size_t)(N - r0), (size_t)cur.ncol, es, &need) ||
        (fstat(fileno(file->fp), &st) == 0 && S_ISREG(st.st_mode) &&
         (position < 0 || (unsigned long long)need > (unsigned long long)(st.st_size - position)))) {
      numericReadError(file, cur, kEofDot);
      return 4;
    }
  }
  const size_t es = rt == realRowMatrix ? sizeof(float) : sizeof(double);
  if (m->rowCapacity < N) {
    // Doubling keeps reallocations rare when a file is read again and again as it grows: a
    // capacity of 10 becomes 20 for 12 rows and 50 for 50 rows. long long keeps the doubling from
    // overflowing.
    const long long want = (long long)m->rowCapacity * 2 > N ? (long long)m->rowCapacity * 2 : N;
    const int cap = want > INT_MAX ? INT_MAX : (int)want;
    void** grown = (void**)realloc(m->data, sizeof(void*) * (size_t)cap);
    if (!grown) {
      numericAllocError(file, cur, (size_t)N * (size_t)cur.ncol);
      return 4;
    }
    for (int i = m->rowCapacity; i < cap; ++i) grown[i] = nullptr;
    // The record gets the new array at once, because realloc may have released the old one. A
    // later failure then leaves a usable record with the old nrow and null spare slots.
    m->data = grown;
    m->rowCapacity = cap;
  }
  void** rows = (void**)m->data;
  const int oldRows = m->nrow;
  for (int i = oldRows; i < N; ++i) {
    if (stopRequested(file)) {
      freeNumericRows(rows, oldRows, i);
      return 4;
    }
    rows[i] = malloc(es * (size_t)(cur.ncol > 0 ? cur.ncol : 1));
    if (!rows[i]) {
      freeNumericRows(rows, oldRows, i);
      numericAllocError(file, cur, (size_t)N * (size_t)cur.ncol);
      return 4;
    }
  }
  // Reading the header moved the stream, so it has to go to the first new value before the data is
  // read.
  if (fseek(file->fp, position, SEEK_SET) != 0) {
    freeNumericRows(rows, oldRows, N);
    numericAllocError(file, cur, (size_t)N * (size_t)cur.ncol);
    return 4;
  }
  const Target t{rt, m->data, N};
  const int r = file->format == 0 ? readTextNumeric(file, cur, t, r0) : readBinaryNumeric(file, cur, t, r0);
  if (r != 0) {
    freeNumericRows(rows, oldRows, N);
    return r == 3 ? 3 : 4;
  }
  // The counts are raised only after the data has arrived, so after a failure they still describe
  // the rows held before the call.
  m->nrow = N;
  m->rowsRead = N;
  return 0;
}

// Everything after the header: checks, storage, data.
int readBody(AmatGetFile* file, AmatMatrix* m, int typePreference, const long* position, int stripBlanks) {
  AmatMatrix& cur = file->current;
  const int ftype = cur.type;
  const int req = m->type;
  // A position alone does not mean continued reading: on the first call for a row matrix data is
  // still null, and a normal read follows.
  const bool rowContinue = position && isRowType(req) && m->data;
  // Type.
  if (isNumericRequest(req) && ftype == charMatrix) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix should be of type "
             "\"integer\", \"real\" or \"double\"\nand not of type \"%.400s\".\n",
             str(cur.name), cur.nrow, cur.ncol, str(file->path), "char");
    return 2;
  }
  if (req == charMatrix && ftype != charMatrix) {
    setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix should be of type "
             "\"char\" and not of type \"%.400s\".\n",
             str(cur.name), cur.nrow, cur.ncol, str(file->path),
             ftype == integerMatrix ? "integer" : (ftype == realMatrix ? "real" : "double"));
    return 2;
  }
  // Dimensions.
  if (!rowContinue) {
    if (cur.nrow < 0) {
      setError("Wrong row dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\nDimension must be >= 0.\n",
               cur.nrow, str(cur.name), str(file->path));
      return 4;
    }
    if (cur.ncol < 0) {
      setError("Wrong column dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\nDimension must be >= 0.\n",
               cur.ncol, str(cur.name), str(file->path));
      return 4;
    }
    if (cur.nrow == 0 || cur.ncol == 0) {
      setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause number of matrix elements "
               "is zero.\n",
               str(cur.name), cur.nrow, cur.ncol, str(file->path));
    } else {
      // A positive count must match exactly and a negative one is an upper limit: with nrow = -5 a
      // matrix of 6 rows is refused and one of 5 accepted. A count of 0 sets no condition.
      const char* what = nullptr;
      int value = 0;
      if (m->nrow >= 1 && m->nrow != cur.nrow) {
        what = "because row dimension = %d required.\n";
        value = m->nrow;
      } else if (m->ncol >= 1 && m->ncol != cur.ncol) {
        what = "because column dimension = %d required.\n";
        value = m->ncol;
      } else if (m->nrow < 0 && cur.nrow > -(long long)m->nrow) {
        what = "because row dimension <= %d required.\n";
        // This negation cannot overflow: for INT_MIN the limit is 2147483648, which no int row
        // count exceeds, so the branch is not entered.
        value = -m->nrow;
      } else if (m->ncol < 0 && cur.ncol > -(long long)m->ncol) {
        what = "because column dimension <= %d required.\n";
        value = -m->ncol;
      }
      if (what) {
        char reason[64];
        snprintf(reason, sizeof reason, what, value);
        setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n%s", str(cur.name), cur.nrow,
                 cur.ncol, str(file->path), reason);
        return 2;
      }
    }
  }
  // Result type.
  if (req < 0 || req > 6) {
    setError("Error should never occur when reading matrix \"%.400s(%d,%d)\"\nfrom file \"%.400s\" (matrix->type = "
             "%d)\n",
             str(cur.name), cur.nrow, cur.ncol, str(file->path), req);
    return 4;
  }
  const int rt = resultType(req, ftype, typePreference);
  if (rowContinue) {
    // Continued rows must keep the element type of the rows already held. A double row request on
    // a float32 file maps to real rows and is refused, because the array would otherwise mix two
    // element widths.
    if (rt != req || m->rowCapacity < 0) {
      programmingError(file, cur, m);
      return 4;
    }
    return continueRows(file, m, cur, rt, *position);
  }
  // Supplied storage is accepted for array and text types with predefined counts. A row matrix
  // that already has data can be read again only through position, so without one it ends here.
  if (m->data && (isRowType(req) || !storagePredefined(m))) {
    programmingError(file, cur, m);
    return 4;
  }
  if (!dataFits(file, cur, 0)) {
    if (ftype == charMatrix)
      textReadError(file, cur, kEofDot);
    else
      numericReadError(file, cur, kEofDot);
    return 4;
  }
  // Storage and data.
  const int nrow = cur.nrow, ncol = cur.ncol;
  void* data = m->data;
  const bool own = data == nullptr;
  int rowCapacity = m->rowCapacity, rowsRead = m->rowsRead, outNcol = ncol;
  int r = 0;
  if (rt == charMatrix) {
    if (own) {
      data = calloc((size_t)(nrow > 0 ? nrow : 1), sizeof(char*));
      if (!data) {
        textAllocError(file, cur, (size_t)nrow * sizeof(char*));
        return 4;
      }
    }
    rowsRead = 0;
    r = file->format == 0 ? readTextRows(file, cur, (char**)data, &outNcol)
                          : readBinaryText(file, cur, (char**)data, stripBlanks, &outNcol);
  } else if (isRowType(rt)) {
    // At least ten pointers are allocated, so that a small matrix can grow by a few rows before
    // continueRows has to reallocate. calloc leaves unused slots null, which also makes the
    // cleanup below valid when the loop stops early.
    const int cap = nrow > 10 ? nrow : 10;
    const size_t es = rt == realRowMatrix ? sizeof(float) : sizeof(double);
    void** rows = (void**)calloc((size_t)cap, sizeof(void*));
    if (!rows) {
      numericAllocError(file, cur, (size_t)nrow * (size_t)ncol);
      return 4;
    }
    for (int i = 0; i < nrow && r == 0; ++i) {
      if (stopRequested(file)) {
        r = 4;
      } else if (!(rows[i] = malloc(es * (size_t)(ncol > 0 ? ncol : 1)))) {
        numericAllocError(file, cur, (size_t)nrow * (size_t)ncol);
        r = 4;
      }
    }
    data = rows;
    rowCapacity = cap;
    rowsRead = 0;
    if (r == 0) {
      const Target t{rt, data, nrow};
      r = file->format == 0 ? readTextNumeric(file, cur, t, 0) : readBinaryNumeric(file, cur, t, 0);
    }
    if (r != 0) {
      freeNumericRows(rows, 0, nrow);
      free(rows);
      return r;
    }
    rowsRead = nrow;
  } else {
    if (own) {
      const size_t es = rt == doubleMatrix ? sizeof(double) : 4;
      const size_t count = nrow == 0 ? (size_t)ncol : (size_t)nrow * (size_t)ncol;
      data = malloc(es * (count > 0 ? count : 1));
      if (!data) {
        numericAllocError(file, cur, count);
        return 4;
      }
    }
    const Target t{rt, data, nrow};
    r = file->format == 0 ? readTextNumeric(file, cur, t, 0) : readBinaryNumeric(file, cur, t, 0);
  }
  if (r != 0) {
    // Text readers have already freed their rows, so the array is all that is left. Supplied
    // storage stays with its owner, though its contents may be partly overwritten.
    if (own) free(data);
    return r;
  }
  // A name allocated by the header reader passes to the matrix here; on the failure exits above,
  // amatGetMatrixP3 frees it. Outside continued reading the fields of the record change only from
  // here on, so a failed read leaves the request as it was.
  if (!m->name) m->name = cur.name;
  m->nrow = nrow;
  m->ncol = outNcol;
  m->type = rt;
  if (own) m->data = data;
  m->rowCapacity = rowCapacity;
  m->rowsRead = rowsRead;
  return 0;
}

void closeAfterFailure(AmatGetFile* file) { amatGetClose(file); }

}  // namespace

extern "C" {

int amatGetOpen(const char* path, const char* className, const char* version, AmatGetFile* file) {
  if (!file || !path) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  memset(file, 0, sizeof *file);
  amatInit(&file->classMatrix);
  amatInit(&file->current);
  errno = 0;
  file->fp = fopen(path, "rb");
  if (!file->fp) {
    setError("Not possible to open file \"%.400s\": %.400s\n", path, sysError());
    return 5;
  }
  // Texts name the file from here on.
  file->path = (char*)path;
  auto firstChar = [&](int* c) -> bool {
    errno = 0;
    *c = fgetc(file->fp);
    if (*c != EOF) return true;
    setError("Error reading first character from file \"%.400s\":\n%.400s\n", path,
             ferror(file->fp) ? sysError() : "End-Of-File reached.");
    return false;
  };
  // Valid only while file->path is null or borrowed from the caller, since it clears the record
  // without freeing the path. Once strdup has succeeded, closeAfterFailure takes its place.
  auto fail = [&](int code) {
    fclose(file->fp);
    memset(file, 0, sizeof *file);
    return code;
  };
  int c;
  if (!firstChar(&c)) return fail(5);
  // 0xEF may start a UTF-8 byte order mark, EF BB BF, which is stepped over. Otherwise the bytes
  // belong to the contents and reading starts again at the first one, by reopening the file if it
  // cannot seek.
  if (c == 0xEF) {
    const int c2 = fgetc(file->fp);
    const int c3 = c2 == EOF ? EOF : fgetc(file->fp);
    if (!(c2 == 0xBB && c3 == 0xBF)) {
      if (fseek(file->fp, 0, SEEK_SET) != 0) {
        fclose(file->fp);
        errno = 0;
        file->fp = fopen(path, "rb");
        if (!file->fp) {
          setError("Not possible to open file \"%.400s\": %.400s\n", path, sysError());
          memset(file, 0, sizeof *file);
          return 5;
        }
      }
    }
    if (!firstChar(&c)) return fail(5);
  }
  // Any first character other than # makes the file binary, so a file of neither form is noticed
  // only when amatGetBHeader looks at its type code.
  if (c == '#') {
    errno = 0;
    const int d = fgetc(file->fp);
    if (d == EOF) {
      const bool error = ferror(file->fp);
      headerReadError(file, error ? sysError() : kEofDot);
      return fail(error ? 5 : 4);
    }
    if (d != '1') {
      setError("Error reading format and version information in first line of \nfile \"%.400s\": \"#%.400s\" "
               "expected, but \"#%c\" found.\n",
               path, "1", d);
      return fail(5);
    }
    dropLine(file->fp);  // the rest of the first line is not examined
    file->format = 0;
  } else {
    ungetc(c, file->fp);
    file->format = 1;
  }
  file->path = strdup(path);
  if (!file->path) {
    setError("Not possible to allocate enough storage in order to open\nfile \"%.400s\" for reading of "
             "matrices:\n%.400s\n",
             path, sysError());
    return fail(5);
  }
  // For NoClass the version is ignored, and the first matrix, even a class matrix, is left for the
  // caller to read.
  if (className && strcmp(className, "NoClass") == 0) return 0;

  AmatMatrix& cls = file->classMatrix;
  amatInit(&cls);
  cls.type = charMatrix;
  // bstruct is still 0 here, so the class matrix is read in normal column order in a binTrans file
  // too. The last argument cuts padding blanks, without which the strcmp calls below could not
  // match.
  const int r = amatGetMatrixP3(file, &cls, 0, nullptr, 1);
  if (r != 0) {
    amatInit(&cls);
    closeAfterFailure(file);
    return (r == 1 || r == 2) ? 1 : (r == 3 ? 4 : 5);
  }
  char* readName = cls.name;
  cls.name = nullptr;
  if (strcmp(readName, "class") != 0 && strcmp(readName, "Aclass") != 0) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause the first matrix on file (=\"%.400s\")\nhas "
             "not the name \"class\" or \"Aclass\".\n",
             path, readName);
    free(readName);
    closeAfterFailure(file);
    return 2;
  }
  // A literal replaces the allocated name, so amatDel, which frees the name, must not be used on
  // this matrix.
  cls.name = (char*)(strcmp(readName, "class") == 0 ? "class" : "Aclass");
  free(readName);
  char** rows = (char**)cls.data;
  if (cls.nrow < 3) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause matrix \"Aclass\" has less than 3 "
             "rows.\n(in the first row the class-name, in the second row\nthe version-number and in the third row "
             "the description text\nmust be stored)\n",
             path);
    closeAfterFailure(file);
    return 5;
  }
  // An empty row of a binary file arrives as null, hence the test before strcmp. A null className
  // is refused as well; NoClass is the way to open without this check, while a null version below
  // accepts any version.
  if (!className || !rows[0] || strcmp(rows[0], className) != 0) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause the class name (= \"%.400s\") does not "
             "correspond to\nthe required class name (= \"%.400s\").\nNote, that the class name is stored in the "
             "first row\nof the first matrix \"Aclass\" on file.\n",
             path, str(rows[0]), str(className));
    closeAfterFailure(file);
    return 2;
  }
  if (version && (!rows[1] || strcmp(rows[1], version) != 0)) {
    setError("Not possible to read matrices from file \"%.400s\",\nbecause the version number  (= \"%.400s\") does "
             "not correspond to\nthe required version number (= \"%.400s\").\nNote, that the version number is "
             "stored in the second row\nof the first matrix \"Aclass\" on file.\n",
             path, str(rows[1]), version);
    closeAfterFailure(file);
    return 3;
  }
  // The fourth row is optional. It takes effect from the next matrix on and matters for binary
  // files alone, since the text readers do not look at bstruct.
  if (cls.nrow >= 4 && rows[3] && strcmp(rows[3], "binTrans") == 0) file->bstruct = 1;
  return 0;
}

void amatGetClose(AmatGetFile* file) {
  // The record is emptied below, so a second call finds fp null and returns.
  if (!file || !file->fp) return;
  fclose(file->fp);
  free(file->path);
  // The class matrix's name is a constant; its rows are owned.
  if (file->classMatrix.data) amatTextDel((char**)file->classMatrix.data, file->classMatrix.nrow);
  memset(file, 0, sizeof *file);
  amatInit(&file->classMatrix);
  amatInit(&file->current);
}

int amatGetMatrixP3(AmatGetFile* file, AmatMatrix* matrix, int typePreference, const long* position,
                    int stripBlanks) {
  if (!file || !matrix || !file->fp) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  AmatMatrix& cur = file->current;
  bool nameAllocated = false;
  // The header was read by amatGetName, whose caller owns that name. cur takes the name of the
  // request instead, so nothing is freed twice, and the names are not compared on this path.
  if (file->headerPending) {
    file->headerPending = 0;
    cur.name = matrix->name;
    cur.data = matrix->data;
  } else {
    // The stream must stand at the header of the matrix at this point; position itself is used
    // later, by continueRows.
    if (position) {
      // The file has grown since it was buffered: drop the buffer.
      const long here = ftell(file->fp);
      fflush(file->fp);
      if (here >= 0) fseek(file->fp, here, SEEK_SET);
    }
    amatInit(&cur);
    cur.name = matrix->name;
    cur.data = matrix->data;
    const int r = readHeader(file, &cur);
    if (r != 0) {
      if (!matrix->name && cur.name) free(cur.name);
      amatInit(&cur);
      return r;
    }
    nameAllocated = !matrix->name;
  }
  const int r = readBody(file, matrix, typePreference, position, stripBlanks);
  if (r != 0) {
    if (nameAllocated) free(cur.name);
    cur.name = nullptr;
    return (r == 2 || r == 3) ? r : 4;
  }
  return 0;
}

int amatGetMatrix(AmatGetFile* file, AmatMatrix* matrix) { return amatGetMatrixP3(file, matrix, 0, nullptr, 1); }

int amatGetMatrixP(AmatGetFile* file, AmatMatrix* matrix, int typePreference) {
  return amatGetMatrixP3(file, matrix, typePreference, nullptr, 1);
}

int amatGetMatrixP2(AmatGetFile* file, AmatMatrix* matrix, int typePreference, const long* position) {
  return amatGetMatrixP3(file, matrix, typePreference, position, 1);
}

char* amatGetName(AmatGetFile* file, int* eof) {
  if (eof) *eof = 0;
  if (!file || !file->fp) {
    setError("%s", amat::kNullPointer);
    return nullptr;
  }
  AmatMatrix& cur = file->current;
  amatInit(&cur);
  const int r = readHeader(file, &cur);
  if (r != 0) {
    free(cur.name);
    amatInit(&cur);
    if (r == 3 && eof) *eof = 1;
    return nullptr;
  }
  // The stream now stands at the data, so the next call has to read this matrix. Another
  // amatGetName would take the data for a header.
  file->headerPending = 1;
  return cur.name;
}

// Moves a row out of the class matrix: the slot becomes null, so amatGetClose no longer frees the
// text, and a second request for the same row gives null. After NoClass there are no rows, and
// null comes back without a new text in amatError.
static char* classRow(AmatGetFile* file, int k) {
  if (!file) {
    setError("%s", amat::kNullPointer);
    return nullptr;
  }
  if (!file->classMatrix.data || file->classMatrix.nrow <= k) return nullptr;
  char** rows = (char**)file->classMatrix.data;
  char* text = rows[k];
  rows[k] = nullptr;
  return text;
}

char* amatGetClass(AmatGetFile* file) { return classRow(file, 0); }
char* amatGetVersion(AmatGetFile* file) { return classRow(file, 1); }
char* amatGetDescr(AmatGetFile* file) { return classRow(file, 2); }

int amatReadAll(const char* path, const char* className, const char* version, AmatReadEntry* entries, int n) {
  AmatGetFile file;
  const int r = amatGetOpen(path, className, version, &file);
  if (r != 0) return r;
  return amatReadAll2(&file, entries, n);
}

int amatReadAll2(AmatGetFile* file, AmatReadEntry* entries, int n) {
  if (!file) {
    setError("%s", amat::kNullPointer);
    return 4;
  }
  // Points into the record that done clears, so an error text has to be composed before done is
  // called.
  const char* path = str(file->path);
  auto done = [&](int code) {
    amatGetClose(file);
    return code;
  };
  if (n > 0 && !entries) {
    setError("%s", amat::kNullPointer);
    return done(4);
  }
  // The table is checked in full before the first read, so a mistake in it leaves the caller's
  // matrices untouched.
  for (int i = 0; i < n; ++i) {
    AmatMatrix* m = entries[i].matrix;
    if (!m) {
      setError("%s", amat::kNullPointer);
      return done(4);
    }
    // Fixed counts and upper bounds both need storage: nrow = -3 and ncol = 4 ask for room for 12
    // elements. With a count of 0 the size is unknown beforehand and readBody allocates.
    const long long elements = (long long)llabs(m->nrow) * (long long)llabs(m->ncol);
    if (elements > 0 && !m->data) {
      setError("Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is called, without "
               "providing storage for\narray \"%.400s\", (although %d number of elements required).\n",
               path, m->name ? m->name : "????", elements > INT_MAX ? INT_MAX : (int)elements);
      return done(5);
    }
    if (entries[i].rowDim > 0 && m->nrow != 0) {
      setError("Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is called with "
               "m[%d].matrix.nrow = %d (!= 0),\nalthough m[%d].rowDim > 0. This is not allowed.\n",
               path, i, m->nrow, i);
      return done(5);
    }
    if (entries[i].colDim > 0 && m->ncol != 0) {
      setError("Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is called with "
               "m[%d].matrix.ncol = %d (!= 0),\nalthough m[%d].colDim > 0. This is not allowed.\n",
               path, i, m->ncol, i);
      return done(5);
    }
    entries[i].found = 0;
  }
  for (;;) {
    int eof = 0;
    char* name = amatGetName(file, &eof);
    if (!name) {
      if (!eof) return done(4);
      break;
    }
    int k = -1;
    // The matrices may come in any order on file, and the first entry with the name is taken. An
    // unknown name ends the read.
    for (int i = 0; i < n && k < 0; ++i)
      if (entries[i].matrix->name && strcmp(entries[i].matrix->name, name) == 0) k = i;
    if (k < 0) {
      setError("Matrix \"%.400s\" is not expected on file \"%.400s\".\n", name, path);
      free(name);
      return done(5);
    }
    const int r = amatGetMatrix(file, entries[k].matrix);
    free(name);
    if (r != 0) return done(r == 3 ? 4 : 5);
    entries[k].found = 1;
  }
  for (int i = 0; i < n; ++i) {
    const AmatMatrix* m = entries[i].matrix;
    // A matrix without elements counts as missing, both for required and for the dimension checks
    // below.
    if (m->nrow == 0 || m->ncol == 0) entries[i].found = 0;
    if (entries[i].required && !entries[i].found) {
      setError("Matrix \"%.400s\" has to be present on file \"%.400s\"\nwhich is not the case.\n", str(m->name), path);
      return done(5);
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!entries[i].found) continue;
    const AmatMatrix* m = entries[i].matrix;
    // Pass 0 checks rows and pass 1 columns, once the whole file is in, since the partner may come
    // later on file. An entry with rowDim = 2 and rowIndex = 0 needs as many rows as entry 0 has
    // columns: 3 if that one is 2 by 3.
    for (int pass = 0; pass < 2; ++pass) {
      const int dim = pass == 0 ? entries[i].rowDim : entries[i].colDim;
      const int index = pass == 0 ? entries[i].rowIndex : entries[i].colIndex;
      if (dim <= 0) continue;
      if (index < 0 || index >= n) {
        setError("Programming error detected when reading file \"%.400s\":\nIndex rowIndex/colIndex (= %d) stored in "
                 "%d-th matrix \"%.400s\"\nis not in the required range 0 <= Index < %d.\n",
                 path, index, i, str(m->name), n);
        return done(5);
      }
      const AmatMatrix* other = entries[index].matrix;
      if (!entries[index].found) {
        setError("Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix \"%.400s\" is not "
                 "stored in this file (which is required)\n",
                 str(m->name), m->nrow, m->ncol, path, str(other->name));
        return done(5);
      }
      const int mine = pass == 0 ? m->nrow : m->ncol;
      const int theirs = dim == 1 ? other->nrow : other->ncol;
      if (mine != theirs) {
        setError("Error when reading matrix \"%.100s(%d,%d)\" from file \"%.400s\",\nbecause %.100s dimension does not "
                 "agree with %.100s dimension of\nmatrix \"%.100s(%d,%d)\".\n",
                 str(m->name), m->nrow, m->ncol, path, pass == 0 ? "row" : "column", dim == 1 ? "row" : "column",
                 str(other->name), other->nrow, other->ncol);
        return done(5);
      }
    }
  }
  return done(0);
}

int amatRead(const char* path, AmatMatrix* matrix) {
  AmatGetFile file;
  // With NoClass the version text has no effect. The first matrix on file is the one read; a name
  // preset in matrix must be its name, or the result is 2.
  if (amatGetOpen(path, "NoClass", "0.0", &file) != 0) return 1;
  const int r = amatGetMatrix(&file, matrix);
  amatGetClose(&file);
  return r != 0 ? 2 : 0;
}

}  // extern "C"
