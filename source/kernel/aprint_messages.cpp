// Message functions of the numeric code: blank-padded texts with their
// lengths; severity 0 goes to the model-side path, the rest to the kernel
// channel.  Numbers are printed in the "C" locale.
#include <string.h>

#include "qin_kernel.h"
#include "qin_runtime.h"

namespace {

// Builds message lines from texts with explicit lengths and optional numbers. The entry points
// copy the text into a stack buffer with CopyString, append any values and pass the line to
// QuillrunMessageSeverity, which selects the channel. Those without a severity argument use 0. The
// buffers are larger than the text limits, so a number still fits behind a long text, and nothing
// is kept between calls.
const int kLine = 200;
const int kValueLimit = 180;

// Returns the new length. With 10 characters used, " %G" and 0.5 add " 0.5" and give 14; a value
// that fills the room gives capacity - 2, so a following append stays inside the buffer.
int appendValue(char* buffer, int used, int capacity, const char* format, double value) {
  const int room = capacity - used;
  if (room < 2) return used;
  const int n = snprintfC(buffer + used, room, format, value);  // at most room - 2 characters
  if (n < 0) return used;
  return n < room - 1 ? used + n : capacity - 2;
}

// Puts at most five values on a line: the text "x =" with 1 to 7 gives "x ={ 1, 2, 3, 4, 5," and
// then "  6, 7 }". With n at or below zero only the braces appear; otherwise values must hold n
// numbers.
void vectorMessage(int severity, const char* text, const double* values, int n, int len, int indent) {
  char line[kLine + 40];
  int used = 0;
  // An indent outside 0 to 100 becomes 100, which leaves at least half of kLine for the text.
  if (indent < 0 || indent > 100) indent = 100;
  for (int i = 0; i < indent; ++i) line[used++] = ' ';
  used += CopyString(text, len, line + used, kLine - used);
  line[used++] = '{';
  line[used] = '\0';
  int inLine = 0;
  for (int i = 0; i < n; ++i) {
    // The full line is sent only when another value follows, so exactly five values still close
    // their brace on the same line.
    if (inLine == 5) {
      QuillrunMessageSeverity(severity, line);
      used = 0;
      for (int k = 0; k < indent; ++k) line[used++] = ' ';
      line[used++] = ' ';
      line[used] = '\0';
      inLine = 0;
    } else if (used >= kValueLimit) {
      break;
    }
    used = appendValue(line, used, (int)sizeof line, " %G", values[i]);
    if (i + 1 < n && used < (int)sizeof line - 1) {
      line[used++] = ',';
      line[used] = '\0';
    }
    ++inLine;
  }
  if (used < (int)sizeof line - 3) {
    memcpy(line + used, " }", 3);
  }
  QuillrunMessageSeverity(severity, line);
}

}  // namespace

extern "C" {

// Copies up to capacity - 2 characters, stopping at a terminator, and returns the length after
// trimming. With capacity 200, a length of 250 is cut to 198. Trailing blanks go, but the first
// character stays, so an all-blank text becomes one blank.
int CopyString(const char* text, int length, char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  int limit = length;
  if (length >= capacity - 1) limit = capacity - 2;
  if (limit < 0) limit = 0;
  int n = 0;
  if (text)
    while (n < limit && text[n]) {
      buffer[n] = text[n];
      ++n;
    }
  while (n > 1 && buffer[n - 1] == ' ') --n;
  buffer[n] = '\0';
  return n;
}

void QuillrunMessageSeverity(int severity, const char* text) {
  if (severity == 0) {
    QuillrunMessage(text);
    return;
  }
  const size_t n = strlen(text);
  char line[kLine + 64];
  // Text and line feed travel in one call where they fit, so a callback sees one message; this
  // holds up to 262 characters. Calling aprintLine directly also means that no banner is added.
  if (n + 2 <= sizeof line) {
    memcpy(line, text, n);
    line[n] = '\n';
    line[n + 1] = '\0';
    aprintLine(severity, line);
  } else {
    aprintLine(severity, text);
    aprintLine(severity, "\n");
  }
}

void quillrunmessageSev_(int severity, const char* text, int len) {
  char line[kLine];
  CopyString(text, len, line, kLine);
  QuillrunMessageSeverity(severity, line);
}

void quillrunmessage_(const char* text, int len) { quillrunmessageSev_(0, text, len); }

void quillrunmessagedoubleSev_(int severity, const char* text, const double* value, int len) {
  char line[kLine + 40];
  // The smaller capacity limits the text to 178 characters, leaving about 60 for the number.
  int used = CopyString(text, len, line, kValueLimit);
  used = appendValue(line, used, (int)sizeof line, " %G", value ? *value : 0.0);
  QuillrunMessageSeverity(severity, line);
}

void quillrunmessagedouble_(const char* text, const double* value, int len) {
  quillrunmessagedoubleSev_(0, text, value, len);
}

void quillrunmessagedouble2Sev_(int severity, const char* text, const double* value, const char* text2, int len,
                                int len2) {
  char line[kLine + 40];
  int used = CopyString(text, len, line, kValueLimit);
  used = appendValue(line, used, (int)sizeof line, " %G", value ? *value : 0.0);
  // The second text keeps its leading blanks, and any separator after the number must come from
  // there: "h=", 0.5 and " too small" give "h= 0.5 too small".
  if (used < kLine - 1) CopyString(text2, len2, line + used, kLine - used);
  QuillrunMessageSeverity(severity, line);
}

void quillrunmessagedouble2_(const char* text, const double* value, const char* text2, int len, int len2) {
  quillrunmessagedouble2Sev_(0, text, value, text2, len, len2);
}

void quillrunmessagedoublesSev_(int severity, const char* text, const double* values, const int* n, int len) {
  vectorMessage(severity, text, values, n ? *n : 0, len, 0);
}

void quillrunmessagedoubles_(const char* text, const double* values, const int* n, int len) {
  vectorMessage(0, text, values, n ? *n : 0, len, 0);
}

void quillrunmessagedoublesSevIndent_(int severity, const char* text, const double* values, const int* n, int len,
                                      int indent) {
  vectorMessage(severity, text, values, n ? *n : 0, len, indent);
}

void QuillrunMessageIntSev_(int severity, const char* text, const int* value, int len) {
  char line[kLine + 40];
  // At most 183 characters of text remain, and a 32-bit integer with its blank needs no more than
  // 12, so the number is never cut.
  int used = CopyString(text, len, line, 185);
  snprintfC(line + used, (int)sizeof line - used, " %d", value ? *value : 0);
  QuillrunMessageSeverity(severity, line);
}

void QuillrunMessageInt_(const char* text, const int* value, int len) { QuillrunMessageIntSev_(0, text, value, len); }

}  // extern "C"
