// Value-to-text conversion of generated code: the text is formatted into a
// 100-byte area under the thread's "C" locale and copied onto the calling
// thread's character stack.
#include <stdio.h>
#include <string.h>

#include "qin_runtime.h"

namespace {

// The formatting area holds 99 characters and the terminating zero; one
// byte more is passed to the bounded formatter, which keeps the last byte
// for the zero.
constexpr int kArea = 100;

char* onCharacterStack(const char* text) {
  const size_t n = strlen(text);
  char* out = StringAllocate((int)n + 1);
  if (!out) return nullptr;
  memcpy(out, text, n + 1);
  return out;
}

char* formatReal(double x, int leftJustified, int minwidth, int precision) {
  if (!(precision < 40 && minwidth < 40)) {
    AssertModelicaF(0, "precision<40 && minwidth<40", "");
    return nullptr;
  }
  char buf[kArea + 1];
  snprintfC(buf, sizeof buf, leftJustified ? "%-*.*g" : "%*.*g", minwidth, precision, x);
  return onCharacterStack(buf);
}

char* formatText(const char* text, int leftJustified, int minwidth) {
  char buf[kArea + 1];
  snprintfC(buf, sizeof buf, leftJustified ? "%-*s" : "%*s", minwidth, text);
  return onCharacterStack(buf);
}

}  // namespace

extern "C" {

char* Real2String(double x, int minwidth, int precision) { return formatReal(x, 0, minwidth, precision); }

char* Real2String2(double x, int leftJustified, int minwidth) { return formatReal(x, leftJustified, minwidth, 6); }

char* Real2String3(double x, int leftJustified, int minwidth, int precision) {
  return formatReal(x, leftJustified, minwidth, precision);
}

char* Integer2String(int i, int minwidth, int precision) {
  if (!(precision < 40 && minwidth < 40)) {
    AssertModelicaF(0, "precision<40 && minwidth<40", "");
    return nullptr;
  }
  char buf[kArea + 1];
  snprintfC(buf, sizeof buf, "%*.*d", minwidth, precision, i);
  return onCharacterStack(buf);
}

char* Integer2String2(int i, int leftJustified, int minwidth) {
  if (!(minwidth < 40)) {
    AssertModelicaF(0, "minwidth<40", "");
    return nullptr;
  }
  char buf[kArea + 1];
  snprintfC(buf, sizeof buf, leftJustified ? "%-*d" : "%*d", minwidth, i);
  return onCharacterStack(buf);
}

char* Boolean2String2(int b, int leftJustified, int minwidth) {
  if (!(minwidth < 40)) {
    AssertModelicaF(0, "minwidth<40", "");
    return nullptr;
  }
  return formatText(b ? "true" : "false", leftJustified, minwidth);
}

char* Enum2String2(int x, int leftJustified, int minwidth, StringArray names) {
  if (!(minwidth < 40)) {
    AssertModelicaF(0, "minwidth<40", "");
    return nullptr;
  }
  if (!(names.ndims == 1 && x >= 1 && x <= names.dims[0])) {
    AssertModelicaF(0, "names.ndims==1 && x>=1 && x<=names.dims[0]", "");
    return nullptr;
  }
  const char* name = names.data[x - 1] ? names.data[x - 1] : "";
  // The whole name, however long: pad only up to the width.
  const int len = (int)strlen(name);
  if (len >= minwidth) return onCharacterStack(name);
  return formatText(name, leftJustified, minwidth);
}

char* Real2StringFormat(const char* format, double x) {
  if (!qinIsRealConversion(format)) {
    AssertModelicaF(0, "format is one floating conversion", "");
    return nullptr;
  }
  const char* full = StringAdd("%", format);
  if (!full) return nullptr;
  char buf[kArea + 1];
  const int n = snprintfC(buf, sizeof buf, full, x);
  if (n < 0 || n > kArea - 1) {
    AssertModelicaF(0, "buf[99]=='\\0'", "");
    return nullptr;
  }
  return onCharacterStack(buf);
}

}  // extern "C"
