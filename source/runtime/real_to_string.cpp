// Value-to-text conversion of generated code: the text is formatted into a
// 100-byte area and copied onto the calling thread's character stack.
#include <stdio.h>
#include <string.h>

#include "qin_runtime.h"

namespace {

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
  char buf[100];
  snprintf(buf, sizeof buf, leftJustified ? "%-*.*g" : "%*.*g", minwidth, precision, x);
  return onCharacterStack(buf);
}

}  // namespace

extern "C" {

char* Real2String(double x, int minwidth, int precision) { return formatReal(x, 0, minwidth, precision); }

char* Real2String2(double x, int leftJustified, int minwidth) { return formatReal(x, leftJustified, minwidth, 6); }

}  // extern "C"
