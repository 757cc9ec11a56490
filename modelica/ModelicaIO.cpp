// Text table files ("#1" format) and the common entry of the table-file
// reader.  No frame here owns an object with a destructor: every error
// unwinds with longjmp after the file, the buffers and the locale object are
// released.
#include "ModelicaIO.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "ModelicaIOInternal.h"
#include "qin_runtime.h"

namespace {

const char kMemoryError[] = "Memory allocation error\n";

// Reads one line into *buf (grown by doubling), without its line feed.
// 0: a line was read; -1: end of file before any character; -2: no memory.
// NUL bytes inside a line are kept as 0x01 so that they cannot shorten it.
int readLine(char** buf, size_t* size, FILE* fp) {
  size_t len = 0;
  int c = getc_unlocked(fp);
  if (c == EOF) return -1;
  while (c != EOF && c != '\n') {
    if (len + 1 >= *size) {
      size_t newSize = *size * 2;
      char* grown = newSize > *size ? (char*)realloc(*buf, newSize) : nullptr;
      if (!grown) return -2;
      *buf = grown;
      *size = newSize;
    }
    (*buf)[len++] = c == 0 ? '\x01' : (char)c;
    c = getc_unlocked(fp);
  }
  (*buf)[len] = '\0';
  return 0;
}

bool isHeaderSeparator(char c) { return c == ' ' || c == '\t' || c == '(' || c == ',' || c == ')' || c == '\r'; }
bool isValueSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r'; }

// Next token of s after position *pos, separated by runs of separators.
// Answers false at the end of the text.
template <typename Sep>
bool nextToken(const char* s, size_t* pos, Sep isSep, size_t* start, size_t* len) {
  size_t i = *pos;
  while (s[i] != '\0' && isSep(s[i])) ++i;
  if (s[i] == '\0') {
    *pos = i;
    return false;
  }
  *start = i;
  while (s[i] != '\0' && !isSep(s[i])) ++i;
  *len = i - *start;
  *pos = i;
  return true;
}

// A non-negative decimal count that uses up its whole token.
bool parseCount(const char* s, size_t len, size_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < len && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == len) return false;
  unsigned long long v = 0;
  for (; i < len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const unsigned d = (unsigned)(s[i] - '0');
    if (v > (ULLONG_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  if (negative && v != 0) return false;
  if (v > SIZE_MAX) return false;
  *out = (size_t)v;
  return true;
}

bool sameToken(const char* s, size_t start, size_t len, const char* word) {
  return strlen(word) == len && memcmp(s + start, word, len) == 0;
}

// Number test: optional sign, digits with at most one '.', at most one
// exponent letter after a digit, optional sign right after it, and digits.
bool isNumberToken(const char* s, size_t len) {
  size_t i = 0;
  if (i < len && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0, expDigits = 0;
  bool dot = false, exponent = false;
  for (; i < len; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (exponent) {
        ++expDigits;
      } else {
        ++digits;
      }
    } else if (c == '.') {
      if (dot || exponent) return false;
      dot = true;
    } else if (c == 'e' || c == 'E') {
      if (exponent || digits == 0) return false;
      exponent = true;
    } else if (c == '+' || c == '-') {
      if (!exponent || (s[i - 1] != 'e' && s[i - 1] != 'E')) return false;
    } else {
      return false;
    }
  }
  return exponent ? expDigits > 0 : digits > 0;
}

// Upper bound of the number of value tokens the rest of the file can hold:
// every value takes a character and all but the last one a separator.
size_t valueCapacity(FILE* fp) {
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const long here = ftell(fp);
  if (here < 0 || (long long)st.st_size < here) return 0;
  const unsigned long long rest = (unsigned long long)st.st_size - (unsigned long long)here;
  const unsigned long long bound = rest / 2 + 1;
  return bound > (size_t)PTRDIFF_MAX / sizeof(double) ? (size_t)PTRDIFF_MAX / sizeof(double) : (size_t)bound;
}

double* readTxtTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn) {
  *nRow = 0;
  *nColumn = 0;
  FILE* fp = fopen(fileName, "r");
  if (!fp) {
    // why: missing, not readable, ...
    ModelicaFormatError("Not possible to open file \"%s\": %s\n", fileName, strerror(errno));
    return nullptr;
  }
  {
    // a directory opens, but reads nothing
    struct stat st;
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
      fclose(fp);
      ModelicaFormatError("Not possible to open file \"%s\": not a regular file\n", fileName);
      return nullptr;
    }
  }
  size_t size = 64;
  char* buf = (char*)malloc(size);
  if (!buf) {
    fclose(fp);
    ModelicaError(kMemoryError);
    return nullptr;
  }
  int rc = readLine(&buf, &size, fp);
  if (rc != 0) {
    fclose(fp);
    free(buf);
    if (rc == -2) {
      ModelicaError(kMemoryError);
    } else {
      ModelicaFormatError("Error reading first line from file \"%s\": End-Of-File reached.\n", fileName);
    }
    return nullptr;
  }
  {
    const char* p = buf;
    if ((unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF) p += 3;
    if (strncmp(p, "#1", 2) != 0) {
      const size_t rest = strlen(p);
      const char c0 = rest > 0 ? p[0] : '\0';
      const char c1 = rest > 1 ? p[1] : '\0';
      fclose(fp);
      free(buf);
      if (rest == 0) {
        ModelicaFormatError(
            "Error reading format and version information in first line of file \"%s\": \"#1\" expected.\n",
            fileName);
      } else if (rest == 1) {
        ModelicaFormatError(
            "Error reading format and version information in first line of file \"%s\": \"#1\" expected, but "
            "\"%c\" found.\n",
            fileName, c0);
      } else {
        ModelicaFormatError(
            "Error reading format and version information in first line of file \"%s\": \"#1\" expected, but "
            "\"%c%c\" found.\n",
            fileName, c0, c1);
      }
      return nullptr;
    }
  }
  locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  if (loc == (locale_t)0) {
    fclose(fp);
    free(buf);
    ModelicaError(kMemoryError);
    return nullptr;
  }

  // Header search.
  unsigned long lineNo = 1;
  unsigned long seenLine = 0;
  size_t rows = 0, cols = 0;
  bool found = false;
  for (;;) {
    rc = readLine(&buf, &size, fp);
    if (rc != 0) break;
    ++lineNo;
    size_t pos = 0, st = 0, ln = 0;
    if (!nextToken(buf, &pos, isHeaderSeparator, &st, &ln)) continue;
    if (!sameToken(buf, st, ln, "double") && !sameToken(buf, st, ln, "float")) continue;
    if (!nextToken(buf, &pos, isHeaderSeparator, &st, &ln) || !sameToken(buf, st, ln, tableName)) continue;
    size_t r = 0, c = 0;
    bool ok = nextToken(buf, &pos, isHeaderSeparator, &st, &ln) && parseCount(buf + st, ln, &r);
    ok = ok && nextToken(buf, &pos, isHeaderSeparator, &st, &ln) && parseCount(buf + st, ln, &c);
    if (ok) {
      rows = r;
      cols = c;
      found = true;
      break;
    }
    if (seenLine == 0) seenLine = lineNo;
  }
  if (!found) {
    fclose(fp);
    free(buf);
    freelocale(loc);
    if (rc == -2) {
      ModelicaError(kMemoryError);
    } else if (seenLine != 0) {
      // A header of the wanted table exists but its sizes cannot be read:
      // never go on without the table.
      ModelicaFormatError(
          "The header of table matrix \"%s\" in line %lu of file \"%s\" is malformed: the row and column "
          "counts must be non-negative decimal integers.\n",
          tableName, seenLine, fileName);
    } else {
      ModelicaFormatError("Table matrix \"%s\" not found on file \"%s\".\n", tableName, fileName);
    }
    return nullptr;
  }

  // The header may promise more values than the file can hold: allocate at
  // most what fits in the rest of the file and grow only if it grows.
  bool unbounded = cols != 0 && rows > SIZE_MAX / cols;
  const size_t total = unbounded ? SIZE_MAX : rows * cols;
  size_t capacity = valueCapacity(fp);
  if (capacity == 0 || capacity > total) capacity = total;
  if (capacity > (size_t)PTRDIFF_MAX / sizeof(double)) capacity = (size_t)PTRDIFF_MAX / sizeof(double);
  double* table = (double*)malloc((capacity ? capacity : 1) * sizeof(double));
  if (!table) {
    fclose(fp);
    free(buf);
    freelocale(loc);
    ModelicaError(kMemoryError);
    return nullptr;
  }

  enum { kOk, kEof, kLineError, kDimError, kMemError } status = kOk;
  unsigned long errorLine = 0;
  size_t idx = 0;
  bool lastEndsLine = false;
  while (idx < total && status == kOk) {
    rc = readLine(&buf, &size, fp);
    if (rc != 0) {
      status = rc == -2 ? kMemError : kEof;
      break;
    }
    ++lineNo;
    size_t pos = 0;
    while (buf[pos] == ' ' || buf[pos] == '\t') ++pos;
    if (buf[pos] == '\0' || buf[pos] == '#') continue;
    size_t st = 0, ln = 0;
    while (nextToken(buf, &pos, isValueSeparator, &st, &ln)) {
      if (buf[st] == '#') break;
      const char* tok = buf + st;
      char* end = nullptr;
      double v = 0.0;
      const bool spaceFirst = isspace((unsigned char)tok[0]) != 0;
      if (!spaceFirst) v = strtod_l(tok, &end, loc);
      if (spaceFirst || end != tok + ln) {
        status = (idx + 1 == total && isNumberToken(tok, ln)) ? kDimError : kLineError;
        errorLine = lineNo;
        break;
      }
      if (idx == capacity) {
        size_t grown = capacity > total / 2 ? total : capacity * 2;
        if (grown > (size_t)PTRDIFF_MAX / sizeof(double)) grown = (size_t)PTRDIFF_MAX / sizeof(double);
        double* bigger = grown > capacity ? (double*)realloc(table, grown * sizeof(double)) : nullptr;
        if (!bigger) {
          status = kMemError;
          break;
        }
        table = bigger;
        capacity = grown;
      }
      table[idx++] = v;
      if (idx == total) {
        // The rest of this line may hold only a comment.
        if (!nextToken(buf, &pos, isValueSeparator, &st, &ln)) {
          lastEndsLine = true;
        } else if (buf[st] != '#') {
          status = isNumberToken(buf + st, ln) ? kDimError : kLineError;
          errorLine = lineNo;
        }
        break;
      }
    }
  }
  if (status == kOk && total > 0 && lastEndsLine) {
    // A further row of numbers on the next data line is reported, not fatal.
    for (;;) {
      rc = readLine(&buf, &size, fp);
      if (rc != 0) break;
      ++lineNo;
      size_t pos = 0;
      while (buf[pos] == ' ' || buf[pos] == '\t') ++pos;
      if (buf[pos] == '\0' || buf[pos] == '#') continue;
      size_t st = 0, ln = 0;
      if (!nextToken(buf, &pos, isValueSeparator, &st, &ln)) continue;  // only separators: empty
      if (isNumberToken(buf + st, ln)) {
        ModelicaFormatMessage(
            "The table dimensions of matrix \"%s(%lu,%lu)\" from file \"%s\" do not match the actual table size "
            "(line %lu).\n",
            tableName, (unsigned long)rows, (unsigned long)cols, fileName, lineNo);
      }
      break;
    }
  }
  fclose(fp);
  free(buf);
  freelocale(loc);
  switch (status) {
    case kOk:
      break;
    case kEof:
      free(table);
      ModelicaFormatError("End-of-file reached when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n",
                          tableName, (unsigned long)rows, (unsigned long)cols, fileName);
      return nullptr;
    case kLineError:
      free(table);
      ModelicaFormatError("Error in line %lu when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n",
                          errorLine, tableName, (unsigned long)rows, (unsigned long)cols, fileName);
      return nullptr;
    case kDimError:
      free(table);
      ModelicaFormatError(
          "The table dimensions of matrix \"%s(%lu,%lu)\" from file \"%s\" do not match the actual table size "
          "(line %lu).\n",
          tableName, (unsigned long)rows, (unsigned long)cols, fileName, errorLine);
      return nullptr;
    case kMemError:
      free(table);
      ModelicaError(kMemoryError);
      return nullptr;
  }
  *nRow = rows;
  *nColumn = cols;
  return table;
}

bool isMatFile(const char* fileName) {
  const char* dot = strrchr(fileName, '.');
  return dot && (strncmp(dot, ".mat", 4) == 0 || strncmp(dot, ".MAT", 4) == 0);
}

}  // namespace

extern "C" {

double* ModelicaIO_readRealTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn,
                                 int verbose) {
  if (!fileName) fileName = "";
  if (!tableName) tableName = "";
  if (verbose == 1) ModelicaFormatMessage("... loading \"%s\" from \"%s\"\n", tableName, fileName);
  if (isMatFile(fileName)) return qinReadMatTable(fileName, tableName, nRow, nColumn);
  return readTxtTable(fileName, tableName, nRow, nColumn);
}

void ModelicaIO_freeRealTable(double* table) { free(table); }

void qinTransposeInPlace(double* a, size_t rows, size_t columns) {
  const size_t n = rows * columns;
  if (n < 3 || rows == 1 || columns == 1) return;
  const size_t last = n - 1;
  // Element at p moves to p * rows mod (n - 1); 0 and n - 1 stay.
  auto next = [&](size_t p) -> size_t { return (size_t)(((unsigned __int128)p * rows) % last); };
  for (size_t start = 1; start < last; ++start) {
    size_t p = next(start);
    while (p > start) p = next(p);
    if (p != start) continue;  // not the smallest index of its cycle
    double carried = a[start];
    p = start;
    do {
      const size_t q = next(p);
      const double t = a[q];
      a[q] = carried;
      carried = t;
      p = q;
    } while (p != start);
  }
}

}  // extern "C"
