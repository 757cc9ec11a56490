/* Helpers shared by the run-diagnostics units. */
#ifndef QIN_RUNDIAG_INTERNAL_H
#define QIN_RUNDIAG_INTERNAL_H

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "qin_runtime.h"
#include "quillrun.h"
#include "rundiag.h"

namespace rundiag {

inline int flagsWord() {
  const int* w = getBasicIQuillrunStruct();
  return w ? w[1] : 0;
}
inline bool flagSet(int flag) { return (flagsWord() & flag) != 0; }
inline int wallSeconds() { return (int)time(nullptr); }

// Formats under the "C" locale into a buffer of capacity characters plus
// the terminator; longer texts are cut.
inline void vformat(char* buffer, int capacity, const char* format, va_list args) {
  vsnprintfC(buffer, capacity + 2, format, args);
  buffer[capacity] = '\0';
}
void say(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sayMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Could not write to file ..." for a file that did not open.
void reportOpenFailure(const char* file);
// Copy of a text without its line breaks (null when storage fails).
char* copyWithoutLineBreaks(const char* text);

}  // namespace rundiag

#endif
