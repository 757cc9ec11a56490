// Text table files ("#1" format) and the common entry of the table-file
// reader.  No frame here owns an object with a destructor: every error
// unwinds with longjmp after the file, the buffers and the locale object are
// released.
#include "ModelicaIO.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ModelicaIOInternal.h"
#include "qin_runtime.h"

namespace {

const char kMemoryError[] = "Memory allocation error\n";

bool isHeaderSeparator(int c) { return c == ' ' || c == '\t' || c == '(' || c == ',' || c == ')' || c == '\r'; }
bool isValueSeparator(int c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r'; }

// Longest token kept in full; a longer one is no number and no name.
constexpr size_t kTokenLimit = 4096;

// The file read token by token through the stream's own buffer: memory does
// not grow with the length of a line.  NUL bytes count as ordinary
// characters, so that they cannot end a token or a line early.
struct TokenReader {
  FILE* fp;
  int c;                 // next character, EOF at the end
  unsigned long lineNo;  // line of c, 1-based
  char token[kTokenLimit + 1];
  size_t length;  // of the last token, also when it was cut
};

void advance(TokenReader& r) { r.c = getc_unlocked(r.fp); }

bool atLineEnd(const TokenReader& r) { return r.c == '\n' || r.c == EOF; }

// Past the line end of the current line; false at the end of the file.
bool nextLine(TokenReader& r) {
  while (!atLineEnd(r)) advance(r);
  if (r.c == EOF) return false;
  advance(r);
  ++r.lineNo;
  return r.c != EOF;
}

// The next token of the current line, separated by runs of separators.
template <typename Sep>
bool nextToken(TokenReader& r, Sep isSep) {
  while (!atLineEnd(r) && isSep(r.c)) advance(r);
  if (atLineEnd(r)) return false;
  r.length = 0;
  while (!atLineEnd(r) && !isSep(r.c)) {
    if (r.length < kTokenLimit) r.token[r.length] = r.c == 0 ? '\x01' : (char)r.c;
    ++r.length;
    advance(r);
  }
  r.token[r.length < kTokenLimit ? r.length : kTokenLimit] = '\0';
  return true;
}

bool tokenIs(const TokenReader& r, const char* word) {
  return r.length <= kTokenLimit && strlen(word) == r.length && memcmp(r.token, word, r.length) == 0;
}

// Leading blanks skipped: true when the rest of the line is empty or a comment.
bool commentLine(TokenReader& r) {
  while (r.c == ' ' || r.c == '\t') advance(r);
  return atLineEnd(r) || r.c == '#';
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

bool countToken(const TokenReader& r, size_t* out) {
  return r.length <= kTokenLimit && parseCount(r.token, r.length, out);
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

bool numberToken(const TokenReader& r) { return r.length <= kTokenLimit && isNumberToken(r.token, r.length); }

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

// Opens a regular file for reading; anything else (a directory, a FIFO, a
// device) is refused before it is read, so that no read can block.
FILE* openRegularFile(const char* fileName) {
  const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ModelicaFormatError("Not possible to open file \"%s\": %s\n", fileName, strerror(errno));
    return nullptr;
  }
  struct stat st;
  FILE* fp = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    fp = fdopen(fd, "r");
  if (!fp) {
    close(fd);
    ModelicaFormatError("Not possible to open file \"%s\": not a regular file\n", fileName);
  }
  return fp;
}

double* readTxtTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn) {
  *nRow = 0;
  *nColumn = 0;
  FILE* fp = openRegularFile(fileName);
  if (!fp) return nullptr;
  TokenReader* r = (TokenReader*)malloc(sizeof(TokenReader));
  if (!r) {
    fclose(fp);
    ModelicaError(kMemoryError);
    return nullptr;
  }
  r->fp = fp;
  r->lineNo = 1;
  r->length = 0;
  advance(*r);
  if (r->c == EOF) {
    fclose(fp);
    free(r);
    ModelicaFormatError("Error reading first line from file \"%s\": End-Of-File reached.\n", fileName);
    return nullptr;
  }
  {
    // the first line's first five characters tell the format
    char head[6];
    size_t n = 0;
    for (; n < 5 && !atLineEnd(*r); advance(*r)) head[n++] = r->c == 0 ? '\x01' : (char)r->c;
    const size_t all = atLineEnd(*r) ? n : n + 1;  // 6 stands for "more"
    head[n] = '\0';
    const char* p = head;
    size_t rest = all;
    if (n >= 3 && (unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF) {
      p += 3;
      rest -= 3;
    }
    if (strncmp(p, "#1", 2) != 0) {
      const char c0 = rest > 0 ? p[0] : '\0';
      const char c1 = rest > 1 ? p[1] : '\0';
      fclose(fp);
      free(r);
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
    free(r);
    ModelicaError(kMemoryError);
    return nullptr;
  }

  // Header search.
  unsigned long seenLine = 0;
  size_t rows = 0, cols = 0;
  bool found = false;
  while (!found && nextLine(*r)) {
    if (!nextToken(*r, isHeaderSeparator)) continue;
    if (!tokenIs(*r, "double") && !tokenIs(*r, "float")) continue;
    if (!nextToken(*r, isHeaderSeparator) || !tokenIs(*r, tableName)) continue;
    size_t rc = 0, cc = 0;
    found = nextToken(*r, isHeaderSeparator) && countToken(*r, &rc) && nextToken(*r, isHeaderSeparator) &&
            countToken(*r, &cc);
    if (found) {
      rows = rc;
      cols = cc;
    } else if (seenLine == 0) {
      seenLine = r->lineNo;
    }
  }
  if (!found) {
    fclose(fp);
    free(r);
    freelocale(loc);
    if (seenLine != 0) {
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
    free(r);
    freelocale(loc);
    ModelicaError(kMemoryError);
    return nullptr;
  }

  enum { kOk, kEof, kLineError, kDimError, kMemError } status = kOk;
  unsigned long errorLine = 0;
  size_t idx = 0;
  bool lastEndsLine = false;
  while (idx < total && status == kOk) {
    if (!nextLine(*r)) {
      status = kEof;
      break;
    }
    if (commentLine(*r)) continue;
    while (nextToken(*r, isValueSeparator)) {
      const char* tok = r->token;
      if (tok[0] == '#') break;
      char* end = nullptr;
      double v = 0.0;
      const bool kept = r->length <= kTokenLimit;
      const bool spaceFirst = isspace((unsigned char)tok[0]) != 0;
      if (kept && !spaceFirst) v = strtod_l(tok, &end, loc);
      if (!kept || spaceFirst || end != tok + r->length) {
        status = (idx + 1 == total && numberToken(*r)) ? kDimError : kLineError;
        errorLine = r->lineNo;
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
        if (!nextToken(*r, isValueSeparator)) {
          lastEndsLine = true;
        } else if (r->token[0] != '#') {
          status = numberToken(*r) ? kDimError : kLineError;
          errorLine = r->lineNo;
        }
        break;
      }
    }
  }
  if (status == kOk && total > 0 && lastEndsLine) {
    // A further row of numbers on the next data line is reported, not fatal.
    while (nextLine(*r)) {
      if (commentLine(*r)) continue;
      if (!nextToken(*r, isValueSeparator)) continue;  // only separators: empty
      if (numberToken(*r)) {
        ModelicaFormatMessage(
            "The table dimensions of matrix \"%s(%lu,%lu)\" from file \"%s\" do not match the actual table size "
            "(line %lu).\n",
            tableName, (unsigned long)rows, (unsigned long)cols, fileName, r->lineNo);
      }
      break;
    }
  }
  fclose(fp);
  free(r);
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
