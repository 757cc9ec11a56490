// Host control files in the working directory and the output-point hook
// that paces the progress line.  A control file is consumed by renaming it
// to "<name>bak" first, so a host may write the next one at any time and no
// line is handled twice.  Files are written and read without following a
// symbolic link.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "dsprogram.h"
#include "qin_runtime.h"

namespace {

DsProgramState program;
DsRequestHandler installedHandler = nullptr;
long lastLineClock = -2;

long systemClock() {
  const clock_t c = clock();
  if (c == (clock_t)-1) return -1;
  return (long)((double)c * (1000000.0 / (double)CLOCKS_PER_SEC));
}
long (*processorClock)(void) = systemClock;

SimulatorState& current() { return *quillrunCurrentSimulator(); }

void shortPause() {
  struct timespec t = {0, 5000000};  // 5 ms
  nanosleep(&t, nullptr);
}

// Opens path for writing (created, truncated), refusing a symbolic link.
FILE* openForWriting(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

FILE* openForReading(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r");
  if (!f) close(fd);
  return f;
}

// Moves file to its backup name and opens the backup; null when there was
// no such file or it cannot be read (the backup is then removed).
FILE* takeControlFile(const char* file, char* backup, size_t size) {
  snprintf(backup, size, "%.190sbak", file);
  remove(backup);
  if (rename(file, backup) != 0) return nullptr;
  FILE* f = openForReading(backup);
  if (!f) remove(backup);
  return f;
}

// Reads one line of at most capacity - 1 characters (line feed kept); 0 at
// the end of the file.
int readLine(FILE* f, char* line, int capacity) { return fgets(line, capacity, f) != nullptr; }

bool isSetFieldEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

// One command of a request line; answers whether it was a set command and
// whether a value was stored.
void handleCommand(const char* command, double* x, double* p, double* w, bool* recognised, bool* stored) {
  while (*command == ' ' || *command == '\t') ++command;
  if (strncmp(command, "tscale_=", 8) == 0 || strncmp(command, "realtime_=", 10) == 0) return;
  if (strncmp(command, "set", 3) != 0) return;
  const char* c = command + 3;
  if (!(*c == ' ' || *c == '\t')) return;
  while (*c == ' ' || *c == '\t') ++c;
  char* end = nullptr;
  if (*c < '0' || *c > '9') return;
  errno = 0;
  const unsigned long id = strtoul(c, &end, 10);
  if (errno != 0 || end == c || *end != 'l' || id > 0xffffffffUL) return;
  c = end + 1;
  // name and value: bounded fields
  char name[1000], value[100];
  int k = 0;
  while (*c == ' ' || *c == '\t') ++c;
  while (!isSetFieldEnd(*c) && k < (int)sizeof name - 1) name[k++] = *c++;
  name[k] = '\0';
  if (k == 0 || !isSetFieldEnd(*c)) return;
  while (*c == ' ' || *c == '\t') ++c;
  k = 0;
  while (!isSetFieldEnd(*c) && k < (int)sizeof value - 1) value[k++] = *c++;
  value[k] = '\0';
  if (k == 0 || !isSetFieldEnd(*c)) return;
  double v = 0.0;
  if (sscanfClg(value, &v) != 1) return;
  *recognised = true;
  int kind = -1, index = -1, sign = 1;
  getVariableAllIndex(name, &kind, &index, &sign);
  double* target = kind == 0 ? x : kind == 4 ? w : kind == 6 ? p : nullptr;
  if (!target || index < 0) return;
  if ((unsigned)id > program.runIdentifier) program.runIdentifier = (unsigned)id;
  target[index] = v * sign;
  *stored = true;
}

}  // namespace

extern "C" {

DsProgramState* dsProgram(void) { return &program; }

int dsResRowsWritten(void) {
  const DriverState* d = current().driver;
  return d && d->result.written;
}

int dsResFileOpen(void) { return current().resultFileState == 1; }

int dsResRunStarted(void) {
  const DriverState* d = current().driver;
  return d && d->result.started;
}

void dsResFlushNext(void) {
  DriverState* d = current().driver;
  if (d) d->result.flushClock = -1.0;
}

void dsProgramReset(void) {
  void (*timerClose)(void) = program.timerClose;
  const int installed = program.signalHandlersInstalled;
  memset(&program, 0, sizeof program);
  program.timerClose = timerClose;
  program.signalHandlersInstalled = installed;
  lastLineClock = -2;
}

void dsSetProcessorClock(long (*clockSource)(void)) { processorClock = clockSource ? clockSource : systemClock; }

int DeliverMessage(const char* file, const char* text) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    FILE* f = openForWriting(file);
    if (f) {
      fprintf(f, "%s\n", text);
      fclose(f);
      return 1;
    }
    if (errno == ELOOP) return 0;  // a symbolic link stays as it is
    shortPause();
  }
  return 0;
}

int ReceiveMessage(const char* file, char* buffer) {
  char backup[200];
  FILE* f = takeControlFile(file, backup, sizeof backup);
  if (!f) return 0;
  buffer[0] = '\0';
  if (!readLine(f, buffer, 100)) buffer[0] = '\0';
  fclose(f);
  remove(backup);
  return 1;
}

int ReceiveMessageAndHandleRequest(const char* file, const double* time, double* x, double* p, double* w,
                                   DsRequestHandler handler, DsStopHandler stopHandler) {
  char backup[200];
  FILE* f = takeControlFile(file, backup, sizeof backup);
  if (!f) return 0;
  char line[2000];
  while (readLine(f, line, (int)sizeof line)) {
    if (handler) handler(line, time, x, p, w);
    if (stopHandler) stopHandler(line);
  }
  fclose(f);
  remove(backup);
  return 1;
}

void HandleRequestStop(const char* line) {
  if (strcmp(line, "Stop\n") == 0 || strcmp(line, "Stop") == 0) program.stopRequested = 1;
}

void MyHandleRequest(const char* line, const double* time, double* x, double* p, double* w) {
  if (!time) {
    char text[2100];
    snprintf(text, sizeof text, "Ignoring message %s since no vectors\n", line);
    QuillrunMessage(text);
    return;
  }
  if (line[0] == '\0' || line[0] == '\n') return;
  bool recognised = false, stored = false, separator = false;
  char command[2000];
  const char* c = line;
  while (*c) {
    const char* end = strchr(c, ';');
    size_t n = end ? (size_t)(end - c) : strlen(c);
    if (n >= sizeof command) n = sizeof command - 1;
    memcpy(command, c, n);
    command[n] = '\0';
    handleCommand(command, x, p, w, &recognised, &stored);
    if (!end) break;
    separator = true;
    c = end + 1;
  }
  if (recognised || separator) program.requestSeen = 1;
  if (stored) {
    int* basicI = getBasicIQuillrunStruct();
    if (basicI) basicI[QIN_I_PARAMETER_CHANGES] += 1;
    dsResFlushNext();
  }
}

DsRequestHandler* setHandleRequest(DsRequestHandler handler) {
  installedHandler = handler;
  return &installedHandler;
}

int ReceiveAndHandleRequest2(const double* time, double* x, double* p, double* w) {
  ReceiveMessageAndHandleRequest("request", time, x, p, w, installedHandler, HandleRequestStop);
  return program.stopRequested;
}

int ReceiveAndHandleRequest(double time, double* X, double* DP, double* W) {
  return ReceiveAndHandleRequest2(&time, X, DP, W);
}

// Output-point hook: the progress line in "status" now and then, the host's requests; answers 1 when asked to stop.
int atoutputpoint2_(const double* time, int mode, double* x, double* p, double* w) {
  SimulatorState& s = current();
  program.outputPoints += 1;
  if (lastLineClock == -2) lastLineClock = processorClock();
  if (!program.requestSeen) {
    if (program.multiSimulation) return 0;
    const int* basicI = s.basicI;
    const double* basicD = s.basicD;
    if (basicI && basicD && basicI[QIN_I_INLINE] != 0 && basicD[0] > 0.0 && 1.0 / basicD[0] > 10.0) return 0;
    const long now = processorClock();
    if (now >= 0 && lastLineClock >= 0 && now >= lastLineClock && now <= lastLineClock + 3999999) {
      const long interval = 2L * (long)s.progressInterval;
      if (!(program.outputPoints >= 10 && now - lastLineClock >= interval)) return 0;
    }
    program.outputPoints = 0;
    if (now >= 0) lastLineClock = now;
  }
  const double t = time ? *time : s.currentTime;
  char line[200];
  if (program.runIdentifier != 0)
    snprintfC(line, (int)sizeof line, "%ul Simulating: Time= %-10.4g\n", program.runIdentifier, t);
  else
    snprintfC(line, (int)sizeof line, "Simulating: Time= %-10.4g\n", t);
  if (dsResRowsWritten()) DeliverMessage("status", line);
  int stop = 0;
  if (mode == 3)
    stop = ReceiveAndHandleRequest2(time, x, p, w);
  else if (mode != 1 && mode != 2)
    stop = ReceiveAndHandleRequest2(nullptr, nullptr, nullptr, nullptr);
  if (stop) return 1;
  char buffer[100];
  if (!ReceiveMessage("stop", buffer)) return 0;
  if (s.maxRunTimeReached) return 1;
  if (strncmp(buffer, "StopMaxTime", 11) == 0) {
    aprint(2, "Stopping simulation after reaching max run time.\n(Stop requested by Quillon.)");
    s.maxRunTimeReached = 1;
  }
  return 1;
}

// The same hook without variables to change.
int atoutputpoint_(const double* time) { return atoutputpoint2_(time, 0, nullptr, nullptr, nullptr); }

int dsWriteRunTable(int fileNumber, int last, int firstRun, int count, const int* runStatus) {
  char name[40];
  snprintf(name, sizeof name, "status%d", fileNumber);
  FILE* f = nullptr;
  for (int attempt = 0; attempt < 100 && !f; ++attempt) {
    f = openForWriting(name);
    if (!f) {
      if (errno == ELOOP) return 0;
      shortPause();
    }
  }
  if (!f) return 0;
  fprintf(f, "%d\n%d\n%d\n", last ? 1 : 0, firstRun, count);
  for (int i = 0; i < count; ++i) fprintf(f, "%d\n", runStatus[i] == 1 ? 1 : runStatus[i] == 0 ? 2 : 3);
  fclose(f);
  return 1;
}

// End of a run for the host: its entry in the multi-run status file, then "success" or "failure" (the other one
// removed) and "status".
int terminating2_(const int* status, int runIndex, int dataLines, int* runStatus, int fileNumber, int firstRun,
                  int force) {
  if (current().hosted) return 0;
  const int c = status ? *status : 0;
  if (firstRun >= 0 && dataLines > 0 && fileNumber >= 0 && runStatus && firstRun <= runIndex &&
      runIndex < firstRun + dataLines) {
    const int i = runIndex - firstRun;
    runStatus[i] = c;
    const bool last = i + 1 >= dataLines;
    if (!force && !last) return 0;
    dsWriteRunTable(fileNumber, last, firstRun, i + 1, runStatus);
  }
  const char* text = c == 1 ? "Finished\n" : "Failed\n";
  // the outcome of an earlier run must not stand beside this one's
  remove(c == 1 ? "failure" : "success");
  DeliverMessage(c == 1 ? "success" : "failure", text);
  DeliverMessage("status", text);
  return 0;
}

// The same for a single run.
void terminating_(const int* success) {
  const int c = (success && *success) ? 1 : 0;
  terminating2_(&c, -1, -1, nullptr, -1, -1, 0);
}

}  // extern "C"
