// The kernel's message channel: information, warnings and errors with a
// banner naming the program, to a callback, a log file or standard output.
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qin_kernel.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

// Sends message text to a callback, a log file or standard output, using the settings in one
// SimulatorState record that current() picks. aprint puts a banner before severities 1 and 2 and
// ends nonzero severities with a line feed; aprintLine then chooses the destination. aprintInit
// has to follow the initialize functions, because they reset the program name and the streams it
// sets. Beside the messages, the same record holds the handle table of shared libraries, which
// QuillrunEnsureDLLLoaded fills and frees.
char gDefaultName[] = "?????";

char gDefaultFinalState[] = "dsfinal.txt";

pthread_rwlock_t gLibraryPathLock = PTHREAD_RWLOCK_INITIALIZER;

// Clears the record without releasing what its pointers refer to, so memory owned by the record
// must be freed before the call.
void setDefaults(SimulatorState& s, int hosted) {
  memset(&s, 0, sizeof s);
  // This points at a static array and must not be freed. Ownership of a heap name is tracked
  // separately in programNameCopy.
  s.programName = gDefaultName;
  s.programNameCopy = nullptr;
  s.finalStateFileName = gDefaultFinalState;
  s.vt.lastKind = -1;
  s.hosted = hosted;
  s.progressInterval = 500000;
  s.blockNumber = 1;
  s.printFinalValues = 1;
  s.resultFileState = -1;
  s.minStep = 1e30;
}

SimulatorState makeDefault() {
  SimulatorState s;
  setDefaults(s, 0);
  return s;
}

// Appends dir to LD_LIBRARY_PATH_FMU unless it is there already.
void extendLibraryPath(const char* dir) {
  // The lock spans the read and the write of the variable; otherwise two threads could extend the
  // same old value and one directory would be lost.
  pthread_rwlock_wrlock(&gLibraryPathLock);
  const char* old = getenv("LD_LIBRARY_PATH_FMU");
  if (!old) {
    setenv("LD_LIBRARY_PATH_FMU", dir, 1);
  } else {
    bool present = false;
    const size_t n = strlen(dir);
    for (const char* p = old; *p;) {
      const char* end = strchr(p, ':');
      const size_t len = end ? (size_t)(end - p) : strlen(p);
      // Whole segments are compared, so with "/a/b:/c" the directory "/a" counts as absent
      // although the text begins with it.
      if (len == n && strncmp(p, dir, n) == 0) present = true;
      if (!end) break;
      p = end + 1;
    }
    if (!present) {
      // The two extra bytes are for the colon and the terminator.
      const size_t size = strlen(old) + n + 2;
      char* value = (char*)malloc(size);
      if (value) {
        snprintf(value, size, "%s:%s", old, dir);
        setenv("LD_LIBRARY_PATH_FMU", value, 1);
        free(value);
      }
    }
  }
  pthread_rwlock_unlock(&gLibraryPathLock);
}

}  // namespace

// Filled during static initialization, so messages work before any initialize call: with no
// streams and no callback they reach standard output.
SimulatorState dataNoDll = makeDefault();

namespace {

// The pointer is looked up again on every call, so changing dataNoDllPtr redirects later messages
// at once; null selects dataNoDll.
SimulatorState& current() { return dataNoDllPtr ? *dataNoDllPtr : dataNoDll; }

const char* nameOf(const SimulatorState& s) { return s.programName ? s.programName : gDefaultName; }

// The prefix waits until a character of the new line is there, so a final line feed leaves no
// dangling prefix. With prefix P, "a\nb\n" becomes "P | a\nP | b\n", and empty text writes
// nothing.
void writePrefixed(FILE* stream, const char* prefix, const char* text) {
  const size_t n = strlen(text);
  bool atLineStart = true;
  for (size_t i = 0; i < n; ++i) {
    if (atLineStart) {
      fputs(prefix, stream);
      fputs(" | ", stream);
      atLineStart = false;
    }
    fputc(text[i], stream);
    if (text[i] == '\n' && i + 1 < n) atLineStart = true;
  }
}

// text followed by a line feed, in one heap buffer (the callback sees one text).
int lineWithNewline(int severity, const char* text) {
  const size_t n = strlen(text);
  char* buffer = (char*)malloc(n + 2);
  // Without memory the text still goes out, but a callback then receives the line feed as a second
  // message.
  if (!buffer) {
    const int r = aprintLine(severity, text);
    aprintLine(severity, "\n");
    return r;
  }
  memcpy(buffer, text, n);
  buffer[n] = '\n';
  buffer[n + 1] = '\0';
  const int r = aprintLine(severity, buffer);
  free(buffer);
  return r;
}

}  // namespace

extern "C" {

SimulatorState* dataNoDllPtr = nullptr;

SimulatorState* quillrunCurrentSimulator(void) { return &current(); }

int initializeThreadQuillrunSimulator2(int hosted) {
  SimulatorState& s = current();
  // The heap name has to go first, since setDefaults overwrites the pointer to it.
  free(s.programNameCopy);
  setDefaults(s, hosted);
  return -1;
}

int initializeThreadQuillrunSimulator(void) { return initializeThreadQuillrunSimulator2(0); }

void freeThreadQuillrunSimulator(void) {
  SimulatorState& s = current();
  free(s.resultBuffer);
  s.resultBuffer = nullptr;
  QuillrunEnsureDLLLoaded(s.libraryList, &s.libraryHandles, 0, nullptr);
  free(s.libraryHandles);
  s.libraryHandles = nullptr;
}

// A zero load frees the handle table and ignores list and path. Otherwise each name in the
// null-terminated list gets the slot of the same index, left null if dlopen fails. A table kept
// from an earlier call is reused unchanged, so the list must not have grown since.
void QuillrunEnsureDLLLoaded(const char* const* list, void*** handles, int load, const char* path) {
  if (!handles) return;
  if (!load) {
    free(*handles);
    *handles = nullptr;
    return;
  }
  if (!list || !list[0]) return;
  int n = 0;
  while (list[n]) ++n;
  if (!*handles) {
    *handles = (void**)calloc((size_t)n, sizeof(void*));
    if (!*handles) return;
  }
  for (int i = 0; i < n; ++i) {
    // A given path supplies the directory for the search variable only; dlopen still receives the
    // name from the list.
    const char* source = path ? path : list[i];
    const char* cut = strrchr(source, '/');
    if (cut) {
      // The slash itself is left out: "/opt/m/libx.so" yields "/opt/m".
      const size_t len = (size_t)(cut - source);
      char* dir = (char*)malloc(len + 1);
      if (dir) {
        memcpy(dir, source, len);
        dir[len] = '\0';
        extendLibraryPath(dir);
        free(dir);
      }
    }
    if ((*handles)[i]) {
      dlclose((*handles)[i]);
      (*handles)[i] = nullptr;
    }
    (*handles)[i] = dlopen(list[i], RTLD_LAZY);
  }
}

// Returns a pointer into the argument, not a copy, so it lives as long as path does. Both slash
// kinds separate, and "/opt/run/model" gives "model".
const char* aprintGetFile(const char* path) {
  if (!path) return "";
  const char* cut = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') cut = p + 1;
  return cut;
}

int aprintInit(const char* program, const char* logFile) {
  SimulatorState& s = current();
  s.infoStream = s.warningStream = nullptr;
  const char* file = aprintGetFile(program ? program : "");
  char* copy = (char*)malloc(strlen(file) + 1);
  // The old name is released only once the new copy exists, so a failed allocation keeps the
  // previous name usable.
  if (copy) {
    strcpy(copy, file);
    free(s.programNameCopy);
    s.programNameCopy = copy;
    s.programName = copy;
  }
  // Only the pointer is kept, so the caller's string must outlive its use through the record.
  s.logFileName = (char*)logFile;
  if (!logFile || strcmp(logFile, "nolog") == 0) return 0;
  FILE* f = fopen(logFile, "w");
  if (!f) return 0;
  // Both severities share one FILE, which is why aprintClose compares the streams before flushing
  // the second.
  s.infoStream = s.warningStream = f;
  if (!GetAdditionalFlags(5)) {
    char date[64] = "";
    time_t now = time(nullptr);
    char* text = ctime(&now);
    if (text) {
      snprintf(date, sizeof date, "%s", text);
      const size_t n = strlen(date);
      // ctime ends its text with a line feed; replacing it closes the parenthesis opened in the
      // header below.
      if (n > 0 && date[n - 1] == '\n') date[n - 1] = ')';
    }
    fprintf(f, "Log-file of program %s\n(generated: %s\n\n", program ? program : "", date);
  }
  return 1;
}

int aprintLine(int severity, const char* text) {
  SimulatorState& s = current();
  if (!text) text = "";
  // The callback comes before the hosted test, so a hosted run still delivers messages when one is
  // set and is silent otherwise.
  if (s.messageCallback) return s.messageCallback(severity, text);
  if (s.hosted) return 0;
  FILE* stream = (severity == 1 || severity == 2) ? s.warningStream : s.infoStream;
  // Plain mode writes to the log and standard output; prefix mode writes to the log alone.
  if (!s.prefixMode) {
    if (stream) fputs(text, stream);
    fputs(text, stdout);
  } else if (stream) {
    writePrefixed(stream, nameOf(s), text);
  }
  return 0;
}

int aprint(int severity, const char* text) {
  if (!text) text = "";
  if (severity == 1 || severity == 2) {
    char banner[512];
    // Cutting the name at 400 characters keeps the closing line feed of the banner inside the 512
    // bytes.
    snprintf(banner, sizeof banner, severity == 1 ? "\n... Warning message from %.400s\n"
                                                  : "\n... Error message from %.400s\n",
             nameOf(current()));
    aprintLine(severity, banner);
    return lineWithNewline(severity, text);
  }
  // Severity 0 is passed on unchanged, so the caller supplies its own line feeds.
  if (severity == 0) return aprintLine(0, text);
  return lineWithNewline(severity, text);
}

int aprintf77_(const int* severity, const char* text, int length) {
  char buffer[1000];
  int n = 0;
  if (text)
    while (n < length && n < 998 && text[n]) {
      buffer[n] = text[n];
      ++n;
    }
  buffer[n++] = '\n';
  buffer[n] = '\0';
  return aprint(severity ? *severity : 0, buffer);
}

int disstr_(const char* text, int length) {
  const int zero = 0;
  return aprintf77_(&zero, text, length);
}

int dsPrint(int severity, const char* text) { return aprint(severity, text); }

// Flushes without closing, so later messages can still be written; mode 2 skips even the flush.
void aprintClose(int mode) {
  if (mode == 2) return;
  SimulatorState& s = current();
  if (s.infoStream) fflush(s.infoStream);
  if (s.warningStream && s.warningStream != s.infoStream) fflush(s.warningStream);
  fflush(stdout);
}

void aprintShare(void) { current().prefixMode = 1; }

const char* aprintGetName(void) { return nameOf(current()); }

FILE* aprintGetStream(void) { return current().infoStream; }

// Returns the previous callback so that a caller can restore it; null switches back to the
// streams.
QuillrunMessageCallback aprintSetMessageCallback(QuillrunMessageCallback callback) {
  SimulatorState& s = current();
  QuillrunMessageCallback old = s.messageCallback;
  s.messageCallback = callback;
  return old;
}

int QuillrunMessageQuillrunSev(int severity, const char* text, ...) {
  SimulatorState& s = current();
  if (!text) text = "";
  if (s.messageCallback) return s.messageCallback(severity, text);
  if (severity == 0) return disstr_(text, (int)strlen(text));
  return lineWithNewline(severity, text);
}

}  // extern "C"
