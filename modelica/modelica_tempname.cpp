// Name for a temporary file (the name only; no file is left behind).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "modelica_utilities.h"
#include "qin_runtime.h"

// The name is reserved by creating the file and released by removing it
// again, as the C library's name generator would hand it out, without that
// generator's predictable names.
extern "C" const char* ModelicaInternal_temporaryFileName(void) {
  char buf[sizeof P_tmpdir + 16];
  snprintf(buf, sizeof buf, "%s/qinXXXXXX", P_tmpdir);
  errno = 0;
  const int fd = mkstemp(buf);
  if (fd < 0) ModelicaFormatError("Not possible to get temporary filename\n%s", strerror(errno));
  close(fd);
  unlink(buf);
  size_t len = strlen(buf);
  char* out = ModelicaAllocateString(len);
  memcpy(out, buf, len);
  return out;
}
