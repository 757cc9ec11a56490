// Message composition of the equation solvers.
#include "qilf_msg.h"

#include <stdarg.h>
#include <string.h>

#include "qin_runtime.h"

namespace qil {

// Copies up to n characters, stopping early at a terminator even when len is larger, then cuts
// trailing blanks back to no fewer than one character. With cap 200, a 250-character text measures
// 200 through strnlen and is cut to 198.
int copyText(const char* text, int len, char* buf, int cap) {
  if (cap <= 0) return 0;
  if (!text) {
    buf[0] = '\0';
    return 0;
  }
  int n = len < 0 ? (int)strnlen(text, (size_t)cap) : len;
  if (n >= cap - 1) n = cap - 2;
  // A cap of 1 makes the limit above -1; zero leaves room for the terminator alone.
  if (n < 0) n = 0;
  int k = 0;
  while (k < n && text[k] != '\0') {
    buf[k] = text[k];
    ++k;
  }
  while (k > 1 && buf[k - 1] == ' ') --k;
  buf[k] = '\0';
  return k;
}

void send(int severity, const char* line) {
  if (severity == 0)
    QuillrunMessage(line);
  else
    ModelicaWarning(line);
}

void msg(int severity, const char* text, int len) {
  char buf[200];
  copyText(text, len, buf, (int)sizeof buf);
  send(severity, buf);
}

void msgDouble(int severity, const char* text, double value, int len) {
  char buf[220];
  int k = copyText(text, len, buf, 180);
  // The text takes at most 178 of the 220 bytes, which leaves at least 42 for the number.
  snprintfC(buf + k, (int)sizeof buf - k, " %G", value);
  send(severity, buf);
}

void msgDouble2(int severity, const char* text, double value, const char* text2, int len, int len2) {
  char buf[220];
  int k = copyText(text, len, buf, 180);
  snprintfC(buf + k, 200 - k, " %G", value);
  // Measures what is really in the buffer, so the second text starts at the terminator whatever
  // count the formatter returned.
  k = (int)strlen(buf);
  if (200 - k > 1) copyText(text2, len2, buf + k, 200 - k);
  send(severity, buf);
}

void msgInt(int severity, const char* text, int value, int len) {
  char buf[220];
  int k = copyText(text, len, buf, 185);
  snprintfC(buf + k, (int)sizeof buf - k, " %d", value);
  send(severity, buf);
}

namespace {
void doubles(int severity, const char* text, const double* values, int n, int len, int nlead) {
  char line[260];
  char lead[104];
  memset(lead, ' ', (size_t)nlead);
  lead[nlead] = '\0';
  memcpy(line, lead, (size_t)nlead + 1);
  int k = nlead + copyText(text, len, line + nlead, 200 - nlead);
  line[k++] = '{';
  line[k] = '\0';
  int inLine = 0;
  for (int i = 0; i < n; ++i) {
    // Tested before a value is added, so 12 values give lines of 5, 5 and 2, and exactly 5 cause
    // no empty continuation line.
    if (inLine == 5) {
      send(severity, line);
      memcpy(line, lead, (size_t)nlead);
      k = nlead;
      line[k++] = ' ';
      line[k] = '\0';
      inLine = 0;
    } else if (k >= 180) {
      // A long text ends the list early; the closing brace still follows.
      break;
    }
    // The 3 bytes held back are for the closing blank, brace and terminator.
    k += snprintfC(line + k, (int)sizeof line - k - 3, " %G%s", values[i], i + 1 < n ? "," : "");
    // Caps k at 256, so the closing characters land at 256 to 258 of the 260 bytes.
    if (k > (int)sizeof line - 4) k = (int)sizeof line - 4;
    ++inLine;
  }
  line[k++] = ' ';
  line[k++] = '}';
  line[k] = '\0';
  send(severity, line);
}
}  // namespace

void msgDoubles(int severity, const char* text, const double* values, int n, int len) {
  doubles(severity, text, values, n, len, 0);
}

void msgDoublesIndent(int severity, const char* text, const double* values, int n, int len, int indent) {
  // The limit of 100 keeps the blanks and their terminator within the 104-byte lead buffer.
  doubles(severity, text, values, n, len, (indent < 0 || indent > 100) ? 100 : indent);
}

void msgf(int severity, const char* format, ...) {
  char buf[1000];
  va_list args;
  va_start(args, format);
  vsnprintfC(buf, (int)sizeof buf, format, args);
  va_end(args);
  send(severity, buf);
}

}  // namespace qil
