// Name for a temporary file (the name only; no file is created).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "modelica_utilities.h"
#include "qin_runtime.h"

extern "C" const char* ModelicaInternal_temporaryFileName(void) {
  char buf[L_tmpnam];
  errno = 0;
  if (!tmpnam(buf)) ModelicaFormatError("Not possible to get temporary filename\n%s", strerror(errno));
  size_t len = strlen(buf);
  char* out = ModelicaAllocateString(len);
  memcpy(out, buf, len);
  return out;
}
