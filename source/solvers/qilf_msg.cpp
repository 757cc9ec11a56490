// Formatted message lines of the equation solvers.
#include "qilf_msg.h"

#include <stdarg.h>

#include "qin_runtime.h"

namespace qil {

void msgf(int severity, const char* format, ...) {
  char buf[1000];
  va_list args;
  va_start(args, format);
  vsnprintfC(buf, (int)sizeof buf, format, args);
  va_end(args);
  QuillrunMessageSeverity(severity, buf);
}

}  // namespace qil
