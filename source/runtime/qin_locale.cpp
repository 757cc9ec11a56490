// Number parsing and printing in the "C" conventions whatever the host's
// locale is.  Each wrapper switches only the calling thread to a "C" locale
// object (uselocale) for the one library call; the process locale, and so
// every other thread of the host, is never touched.
#include <ctype.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "qin_runtime.h"

namespace {

// Gives the run-time number scanning, printing and character tests that read a point as the
// decimal sign in any host locale. The wrappers obtain one shared locale object from cLocale. Some
// pass it straight to an _l function, while the scanf and printf families bracket the library call
// with enterC and leaveC. That pair must stay matched on each path, or the host's thread would
// keep the "C" locale. If the object cannot be created, calls run in the thread's current locale.
locale_t gCLocale = (locale_t)0;
std::once_flag gCLocaleOnce;

// The first caller creates the object and concurrent callers wait for it. A failed newlocale is
// not retried, so the 0 stays for the life of the process.
locale_t cLocale() {
  std::call_once(gCLocaleOnce, [] { gCLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0); });
  return gCLocale;
}

// Switches the calling thread to "C"; answers what to restore (0: nothing).
locale_t enterC() {
  // uselocale returns the thread's previous locale, which is non-zero even when the thread was
  // following the process locale. A 0 therefore tells leaveC that no switch took place.
  locale_t c = cLocale();
  return c ? uselocale(c) : (locale_t)0;
}

void leaveC(locale_t old) {
  if (old) uselocale(old);
}

// Saved name of the process locale, for the callers of setAndSaveLocale.
std::mutex gNameMutex;
char gNameBuffer[128];
char* gNameHeap = nullptr;
const char* gSavedName = nullptr;

}  // namespace

extern "C" {

// Only queries the process locale, since setlocale with a null name changes nothing. The first
// name found is kept and returned until freeClocale, even if the host changes its locale
// meanwhile.
const char* setAndSaveLocale(void) {
  std::lock_guard<std::mutex> lock(gNameMutex);
  if (!gSavedName) {
    const char* name = setlocale(LC_ALL, nullptr);
    if (name) {
      const size_t len = strlen(name) + 1;
      // len counts the terminator: a name of 127 characters still fits the buffer, one of 128 goes
      // to the heap. If malloc fails, gSavedName stays null and the next call tries again.
      if (len > sizeof gNameBuffer) {
        gNameHeap = (char*)malloc(len);
        if (gNameHeap) {
          memcpy(gNameHeap, name, len);
          gSavedName = gNameHeap;
        }
      } else {
        memcpy(gNameBuffer, name, len);
        gSavedName = gNameBuffer;
      }
    }
  }
  return gSavedName;
}

// Drops the saved name, not the "C" locale object. Pointers handed out by setAndSaveLocale must
// not be used after this.
void freeClocale(void) {
  std::lock_guard<std::mutex> lock(gNameMutex);
  free(gNameHeap);
  gNameHeap = nullptr;
  gSavedName = nullptr;
}

double atofC(const char* text) {
  locale_t c = cLocale();
  return c ? strtod_l(text, nullptr, c) : strtod(text, nullptr);
}

// Keeps the low bits of the long: where long has 64 bits, "4294967297" gives 1. Text without
// leading digits gives 0.
int atoiC(const char* text) {
  locale_t c = cLocale();
  const long v = c ? strtol_l(text, nullptr, 10, c) : strtol(text, nullptr, 10);
  return (int)(unsigned)(unsigned long)v;
}

// The range test admits plain char values, signed or unsigned, and EOF; other values must not
// reach the library's table lookup. A hit is non-zero, not necessarily 1.
#define QIN_CTYPE(name, fn)                          \
  int name(int ch) {                                 \
    if (ch < -128 || ch > 255) return 0;             \
    locale_t c = cLocale();                          \
    return c ? fn##_l(ch, c) : fn(ch);               \
  }
QIN_CTYPE(isalnumC, isalnum)
QIN_CTYPE(isalphaC, isalpha)
QIN_CTYPE(isdigitC, isdigit)
QIN_CTYPE(isupperC, isupper)
QIN_CTYPE(islowerC, islower)
#undef QIN_CTYPE

int isspaceC(int ch) {
  if (ch == ' ') return 1;
  if (ch < -128 || ch > 255) return 0;
  locale_t c = cLocale();
  return c ? isspace_l(ch, c) : isspace(ch);
}

// Values outside the character range come back unchanged, where the tests above answer 0.
int toupperC(int ch) {
  if (ch < -128 || ch > 255) return ch;
  locale_t c = cLocale();
  return c ? toupper_l(ch, c) : toupper(ch);
}

// ---- scanning ------------------------------------------------------------------

static int vscanText(const char* text, const char* format, va_list ap) {
  // A null text looks to the caller like input that ended before the first conversion.
  if (!text || !format) return EOF;
  locale_t old = enterC();
  const int r = vsscanf(text, format, ap);
  leaveC(old);
  return r;
}

static int scanText(const char* text, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vscanText(text, format, ap);
  va_end(ap);
  return r;
}

// The null test stands before va_start, so the early return leaves no va_end owing.
static int scanFile(FILE* file, const char* format, ...) {
  if (!file) return EOF;
  va_list ap;
  va_start(ap, format);
  locale_t old = enterC();
  const int r = vfscanf(file, format, ap);
  leaveC(old);
  va_end(ap);
  return r;
}

// The width excludes the terminator, so the target needs 256 bytes. As in all these scanners, the
// result is the number of items stored, or EOF.
int fscanfC255s(FILE* file, char* text) { return scanFile(file, "%255s", text); }
int sscanfC255s(const char* text, char* out) { return scanText(text, "%255s", out); }
int fscanfClf(FILE* file, double* x) { return scanFile(file, "%lg", x); }
int fscanfClf3(FILE* file, double* a, double* b, double* c) { return scanFile(file, " %lg %lg %lg", a, b, c); }
// %g stores a float and %lg a double; the pointer type must follow the format, as the compiler
// does not check it through scanFile.
int fscanfCg(FILE* file, float* x) { return scanFile(file, " %g", x); }
int sscanfCg(const char* text, float* x) { return scanText(text, " %g", x); }
int sscanfCd(const char* text, int* i) { return scanText(text, " %d", i); }
int sscanfCd5(const char* text, int* a, int* b, int* c, int* d, int* e) {
  return scanText(text, " %d %d %d %d %d", a, b, c, d, e);
}
int sscanfClu(const char* text, unsigned long* u) { return scanText(text, "%lu", u); }
int sscanfCu(const char* text, unsigned* u) { return scanText(text, " %u", u); }
// The result is 1 whether or not the comma follows, because literal text after the last conversion
// does not alter the count.
int sscanfCg_comma(const char* text, float* x) { return scanText(text, " %g,", x); }
int sscanfClg(const char* text, double* x) { return scanText(text, " %lg", x); }
int sscanfCcomp_s_par(const char* text, char* op, char* word) {
  return scanText(text, " %15[<>=] %255s)", op, word);
}
// %i takes the base from the prefix: "0x10" reads as 16 and "010" as 8, unlike the %d scanners.
int sscanfCi_comma4(const char* text, int* a, int* b, int* c, int* d) {
  return scanText(text, "%i,%i,%i,%i,", a, b, c, d);
}
int sscanfCi(const char* text, int* i) { return scanText(text, "%i", i); }
int sscanfClfc(const char* text, double* x, char* ch) { return scanText(text, "%lg %c", x, ch); }
int sscanfCincludename(const char* text, char* name) { return scanText(text, "#include \"%255[^\"]\"", name); }
int sscanfCi3_slash(const char* text, int* a, int* b, int* c) { return scanText(text, "%i/%i/%i", a, b, c); }
int sscanfCi2_slash(const char* text, int* a, int* b) { return scanText(text, "%i/%i", a, b); }
int sscanfCi2_slashlash(const char* text, int* a, int* b) { return scanText(text, "%i//%i", a, b); }
// %n is not counted in the result. For "  ab cd" the result is 1, out is "ab" and n is 4, leading
// blanks included. Without a word, n is not written.
int sscanfC255s_n(const char* text, char* out, int* n) { return scanText(text, "%255s%n", out, n); }

// The caller's format must hold conversions that fit the pointers in number and type; nothing here
// checks it.
int sscanfCtext_d(const char* text, const char* format, int* a) { return scanText(text, format, a); }
int sscanfCtext_d3(const char* text, const char* format, int* a, int* b, int* c) {
  return scanText(text, format, a, b, c);
}
int sscanfCtext_d4(const char* text, const char* format, int* a, int* b, int* c, int* d) {
  return scanText(text, format, a, b, c, d);
}
int sscanfCtext_d5(const char* text, const char* format, int* a, int* b, int* c, int* d, int* e) {
  return scanText(text, format, a, b, c, d, e);
}
int sscanfCtext_ssdd(const char* text, const char* format, char* word1, char* word2, int* a, int* b) {
  return scanText(text, format, word1, word2, a, b);
}

// Splits input at '[': from "name[3]" text gets "name" and next gets "[". text needs 256 bytes and
// next needs 2.
int fscanfC_Bracket_255s(FILE* file, char* text, char* next) {
  if (!file) return EOF;
  // When '[' comes first, the scan stores nothing, so text must already be empty.
  if (text) text[0] = '\0';
  locale_t old = enterC();
  if (text)
    (void)fscanf(file, "%255[^[]", text);
  else
    (void)fscanf(file, "%*[^[]");
  // Only this second read decides the result: 1 for a character found, EOF at the end of input, 0
  // when next is null.
  const int r = next ? fscanf(file, "%1s", next) : 0;
  leaveC(old);
  return r;
}

// ---- printing --------------------------------------------------------------------

int sprintfC(char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  locale_t old = enterC();
  const int r = vsprintf(buffer, format, ap);
  leaveC(old);
  va_end(ap);
  return r;
}

int vfprintfC(FILE* file, const char* format, va_list args) {
  if (!file) return -1;
  locale_t old = enterC();
  const int r = vfprintf(file, format, args);
  leaveC(old);
  return r;
}

int fprintfC(FILE* file, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vfprintfC(file, format, ap);
  va_end(ap);
  return r;
}

// Returns the length of the whole text, not of what was stored. With n = 10 at most 8 characters
// are kept, so a result of n - 1 or more means the text was cut.
int vsnprintfC(char* buffer, int n, const char* format, va_list args) {
  locale_t old = enterC();
  int r;
  if (!buffer || n < 1) {
    // Without a usable buffer this only measures.
    r = vsnprintf(nullptr, 0, format, args);
  } else {
    r = vsnprintf(buffer, (size_t)(n - 1), format, args);
    buffer[n - 1] = '\0';
  }
  leaveC(old);
  return r;
}

int snprintfC(char* buffer, int n, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vsnprintfC(buffer, n, format, ap);
  va_end(ap);
  return r;
}

// Accepts the part of a format after the percent sign if it consumes exactly one double. "-10.3lf"
// passes: flag, width 10, precision 3, l, f. "1234f", "*f" and "d" are refused.
int qinIsRealConversion(const char* conversion) {
  if (!conversion) return 0;
  const char* p = conversion;
  while (*p && strchr("-+ #0", *p)) ++p;
  for (int k = 0; k < 3 && isdigit((unsigned char)*p); ++k) ++p;
  if (isdigit((unsigned char)*p)) return 0;
  if (*p == '.') {
    ++p;
    for (int k = 0; k < 3 && isdigit((unsigned char)*p); ++k) ++p;
    if (isdigit((unsigned char)*p)) return 0;
  }
  if (*p == 'l') ++p;
  // The test for the end of the string is needed because strchr also finds the terminator.
  if (!*p || !strchr("eEfFgGaA", *p)) return 0;
  // Trailing text is refused, so "f%s" cannot bring in a second conversion.
  return p[1] == '\0';
}

}  // extern "C"
