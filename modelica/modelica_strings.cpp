// Modelica string utilities: length, comparison, scanning of white space,
// numbers, identifiers and quoted strings, substrings and a hash code.
// Indices are 1-based; no scan reads outside its text.
#include <ctype.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <uthash.h>

#include "modelica_utilities.h"
#include "qin_runtime.h"

namespace {

// The "C" locale for number conversion, made once for the process.
locale_t cLocale() {
  // A static local is initialized once even when several threads arrive together. A fixed locale
  // keeps "1.5" readable when the process locale uses a decimal comma. If creation fails the value
  // stays null, and the scanners report no match.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}

// Does no range check; callers establish the range with inText first. The unsigned result matters
// because the ctype functions accept no negative values other than EOF.
inline unsigned char at(const char* s, int index) { return (unsigned char)s[index - 1]; }

// Index is inside the text or on its terminator.
inline bool inText(const char* s, int index) { return index >= 1 && (size_t)index <= strlen(s) + 1; }

// The terminator is not a digit, so the loop ends there at the latest. An index outside the text
// counts as no digits: for "x42y", index 2 gives 2 and index 9 gives 0.
int scanDigits(const char* s, int index) {
  if (!inText(s, index)) return 0;
  int n = 0;
  while (isdigit(at(s, index + n))) ++n;
  return n;
}

}  // namespace

extern "C" {

int ModelicaStrings_length(const char* string) { return (int)strlen(string); }

// The result is 1 when string1 sorts first, 2 when they are equal and 3 when string2 sorts first.
int ModelicaStrings_compare(const char* string1, const char* string2, int caseSensitive) {
  int c;
  if (caseSensitive) {
    c = strcmp(string1, string2);
  } else {
    const unsigned char* a = (const unsigned char*)string1;
    const unsigned char* b = (const unsigned char*)string2;
    // Only the end of a needs a test: if b ends first, its 0 differs from a's character and stops
    // the loop. Ignoring case, "abc" against "ABD" stops at c and d, the difference is -1 and the
    // result 1.
    while (*a != 0 && tolower(*a) == tolower(*b)) {
      ++a;
      ++b;
    }
    c = tolower(*a) - tolower(*b);
  }
  return c < 0 ? 1 : (c == 0 ? 2 : 3);
}

// May return the index of the terminator when only white space is left. An index outside the text
// comes back unchanged, so callers check inText again.
int ModelicaStrings_skipWhiteSpace(const char* string, int startIndex) {
  if (!inText(string, startIndex)) return startIndex;
  int i = startIndex;
  while (at(string, i) != 0 && isspace(at(string, i))) ++i;
  return i;
}

int MatchUnsignedInteger(const char* string, int index) { return scanDigits(string, index); }

// Both outputs are preset to the no-match state, nextIndex equal to startIndex, so each early
// return reports failure. For " -42," from index 1, p is 2, sign 1 and n 2, giving nextIndex 5 and
// the value -42.
void ModelicaStrings_scanInteger(const char* string, int startIndex, int unsignedNumber, int* nextIndex,
                                 int* integerNumber) {
  *nextIndex = startIndex;
  *integerNumber = 0;
  int p = ModelicaStrings_skipWhiteSpace(string, startIndex);
  if (!inText(string, p)) return;
  int sign = (at(string, p) == '+' || at(string, p) == '-') ? 1 : 0;
  if (sign && unsignedNumber != 0) return;
  int n = scanDigits(string, p + sign);
  // At least one digit is required, and 99 characters plus the terminator fill buf exactly.
  if (n < 1 || sign + n > 99) return;
  unsigned char after = at(string, p + sign + n);
  // Refuses the front part of a real number: "12.5" or "3e4" is no match, rather than 12 or 3.
  if (after != 0 && (after == 'e' || after == 'E' || after == '.')) return;
  char buf[100];
  memcpy(buf, string + p - 1, (size_t)(sign + n));
  buf[sign + n] = 0;
  locale_t loc = cLocale();
  if (loc == (locale_t)0) return;
  char* end = nullptr;
  long v = strtol_l(buf, &end, 10, loc);
  if (end != buf + sign + n) return;
  *nextIndex = p + sign + n;
  *integerNumber = (int)v;
}

// Measures the number by hand, then lets strtod_l convert a bounded copy. For "1.5e3x" from index
// 1, len grows to 5, giving nextIndex 6 and the value 1500. As in scanInteger, an unchanged
// nextIndex means no match.
void ModelicaStrings_scanReal(const char* string, int startIndex, int unsignedNumber, int* nextIndex,
                              double* number) {
  *nextIndex = startIndex;
  *number = 0.0;
  int p = ModelicaStrings_skipWhiteSpace(string, startIndex);
  if (!inText(string, p)) return;
  int len = 0;
  if (at(string, p) == '+' || at(string, p) == '-') {
    if (unsignedNumber == 1) return;
    len = 1;
  }
  len += scanDigits(string, p + len);
  // Digits may be missing on one side of the point, so "5." and ".5" both pass.
  if (at(string, p + len) == '.') {
    len += 1;
    len += scanDigits(string, p + len);
  }
  if (at(string, p + len) == 'e' || at(string, p + len) == 'E') {
    len += 1;
    if (at(string, p + len) == '+' || at(string, p + len) == '-') len += 1;
    int digits = scanDigits(string, p + len);
    // An exponent mark without digits rejects the whole number: "2e" is no match, not 2.
    if (digits == 0) return;
    len += digits;
  }
  if (len < 1 || len > 99) return;
  char buf[100];
  memcpy(buf, string + p - 1, (size_t)len);
  buf[len] = 0;
  locale_t loc = cLocale();
  if (loc == (locale_t)0) return;
  char* end = nullptr;
  double v = strtod_l(buf, &end, loc);
  // Catches text that passed the length test without containing a number: for "." or "+" strtod_l
  // converts nothing and end stays at buf.
  if (end != buf + len) return;
  *nextIndex = p + len;
  *number = v;
}

// An identifier starts with a letter and goes on with letters, digits and underscores. For "
// ab_1+" from index 1, p is 3 and n is 4, so nextIndex is 7. Without a match the result is an
// empty string and nextIndex is startIndex.
void ModelicaStrings_scanIdentifier(const char* string, int startIndex, int* nextIndex, const char** identifier) {
  int p = ModelicaStrings_skipWhiteSpace(string, startIndex);
  if (inText(string, p) && isalpha(at(string, p))) {
    int n = 1;
    while (isalnum(at(string, p + n)) || at(string, p + n) == '_') ++n;
    char* id = ModelicaAllocateString((size_t)n);
    memcpy(id, string + p - 1, (size_t)n);
    *nextIndex = p + n;
    *identifier = id;
    return;
  }
  *nextIndex = startIndex;
  *identifier = ModelicaAllocateString(0);
}

// Returns the text between the quotes as it stands, with backslashes kept. A missing closing
// quote, or nothing between the quotes, counts as no match and leaves nextIndex at startIndex.
void ModelicaStrings_scanString(const char* string, int startIndex, int* nextIndex, const char** result) {
  int p = ModelicaStrings_skipWhiteSpace(string, startIndex);
  if (inText(string, p) && at(string, p) == '"') {
    const char* open = string + p - 1;
    const char* close = open + 1;
    while (*close != 0 && !(*close == '"' && close[-1] != '\\')) ++close;
    if (*close == '"' && close > open + 1) {
      // For the text "ab" in quotes at the start, close is at offset 3, so n is 2. Adding 2 to the
      // offset gives index 5: one for the 1-based count and one to step past the quote.
      size_t n = (size_t)(close - open - 1);
      char* s = ModelicaAllocateString(n);
      memcpy(s, open + 1, n);
      *nextIndex = (int)(close - string) + 2;
      *result = s;
      return;
    }
  }
  *nextIndex = startIndex;
  *result = ModelicaAllocateString(0);
}

// Both ends are included: 2 to 3 of "abcd" copies n = 2 characters, "bc".
const char* ModelicaStrings_substring(const char* string, int startIndex, int endIndex) {
  int len = (int)strlen(string);
  if (startIndex <= 0)
    ModelicaFormatError(
        "Wrong call of Utilities.Strings.substring:\n  startIndex = %d (has to be > 0).\n  string     = \"%s\"\n",
        startIndex, string);
  // This value asks for the single character at startIndex. With startIndex one past the text, the
  // copied character is the terminator and the result reads as empty.
  if (endIndex == -999) {
    endIndex = startIndex;
    // the terminator itself may be taken, nothing beyond it
    if (startIndex > len + 1)
      ModelicaFormatError(
          "Wrong call of Utilities.Strings.substring:\n  endIndex = %d (<= %d required (=length(string)).\n  "
          "string   = \"%s\"\n",
          endIndex, len, string);
  } else if (endIndex < startIndex) {
    ModelicaFormatError(
        "Wrong call of  Utilities.Strings.substring:\n  startIndex = %d\n  endIndex   = %d (>= startIndex "
        "required)\n  string     = \"%s\"\n",
        startIndex, endIndex, string);
  } else if (endIndex > len) {
    ModelicaFormatError(
        "Wrong call of Utilities.Strings.substring:\n  endIndex = %d (<= %d required (=length(string)).\n  "
        "string   = \"%s\"\n",
        endIndex, len, string);
  }
  size_t n = (size_t)(endIndex - startIndex + 1);
  char* s = ModelicaAllocateString(n);
  memcpy(s, string + startIndex - 1, n);
  return s;
}

// The hash depends on the bytes alone, so equal strings give equal codes. The unsigned value is
// returned as int and can be negative.
int ModelicaStrings_hashString(const char* string) {
  unsigned hash;
  HASH_JEN(string, strlen(string), hash);
  return (int)hash;
}

// This and the three functions below return the outputs together by value; a match still shows as
// nextIndex differing from startIndex.
ModelicaStrings_scanInteger_Result ModelicaStrings_scanInteger_M(const char* string, int startIndex,
                                                                 int unsignedNumber) {
  ModelicaStrings_scanInteger_Result r;
  ModelicaStrings_scanInteger(string, startIndex, unsignedNumber, &r.nextIndex, &r.integerNumber);
  return r;
}
ModelicaStrings_scanReal_Result ModelicaStrings_scanReal_M(const char* string, int startIndex, int unsignedNumber) {
  ModelicaStrings_scanReal_Result r;
  ModelicaStrings_scanReal(string, startIndex, unsignedNumber, &r.nextIndex, &r.number);
  return r;
}
ModelicaStrings_scanIdentifier_Result ModelicaStrings_scanIdentifier_M(const char* string, int startIndex) {
  ModelicaStrings_scanIdentifier_Result r;
  ModelicaStrings_scanIdentifier(string, startIndex, &r.nextIndex, &r.identifier);
  return r;
}
ModelicaStrings_scanString_Result ModelicaStrings_scanString_M(const char* string, int startIndex) {
  ModelicaStrings_scanString_Result r;
  ModelicaStrings_scanString(string, startIndex, &r.nextIndex, &r.string);
  return r;
}

}  // extern "C"
