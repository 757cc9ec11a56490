// Multi-simulation: one run of the model per row of a table of parameter
// values, one output row per run (or per output point), numbered result
// files and the run table for the host.  The whole state is one record,
// its tables grow as the headers and the runs come, and it is released at
// the end.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dsprogram.h"
#include "qiltable.h"
#include "qin_runtime.h"
#include "quillrun_program.h"

namespace {

// Counts characters without the terminating zero: readHeaders keeps one byte more, so an item of
// 898 characters fits and the 899th makes getNextHeaderItem answer -1.
enum { kItemCapacity = 898 };

struct MultiOutputItem {
  int kind; /* 0 1 2 4 5 6 vector kinds, -1 unknown, -2 terminal, -3 time */
  int index;
  int sign;
};

// The record comes from calloc, so null pointers and zero capacities are the valid empty state
// from which grow and release work.
struct MultiSimulationState {
  FILE* output;
  int outputByName;
  MultiOutputItem* items;
  int capacity, count;
  // Each is set at most once: terminal and linearize by a column of that name in the headers,
  // perPoint by the command line. terminal also decides whether a failed run ends the whole job or
  // only gives a row.
  int terminal, linearize, perPoint;
  int linearizationNumber;
  int headersRead;
  FILE *input, *header;
  int* parameterItems; /* entry index, -1 none, -2 "linearize:" */
  int parameterCount, parameterCapacity;
  // Indexed by run number minus firstRun, not by the run number itself.
  int* runStatus;
  int runStatusCapacity, runsEntered;
  double* saved; /* saved values of the output and auxiliary entries */
  double watch;
};

SimulatorState& current() { return *quillrunCurrentSimulator(); }

void say(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The line buffer is bounded, so callers limit file names with a precision such as %.400s to keep
// the rest of the message.
void say(int severity, const char* format, ...) {
  char line[1600];
  va_list args;
  va_start(args, format);
  vsnprintfC(line, (int)sizeof line, format, args);
  va_end(args);
  aprint(severity, line);
}

// "#n": the open descriptor n (a duplicate, the caller keeps n); else by name.
FILE* openStream(const char* name, const char* mode, int* byName) {
  *byName = 1;
  if (name[0] == '#' && name[1] != '\0') {
    char* end = nullptr;
    const long n = strtol(name + 1, &end, 10);
    // Text that is not wholly a number in range, such as "#5x", falls through and is opened as an
    // ordinary file name.
    if (*end == '\0' && n >= 0 && n < 1 << 20) {
      *byName = 0;
      const int fd = dup((int)n);
      if (fd < 0) return nullptr;
      FILE* f = fdopen(fd, mode);
      // A failed fdopen has not taken over the duplicate, so it must be closed here.
      if (!f) close(fd);
      return f;
    }
  }
  return fopen(name, mode);
}

// 1 an item, 0 the end of the header, -1 an item over the capacity.
int getNextHeaderItem(FILE* f, char* item, int* quoted) {
  if (quoted) *quoted = 0;
  int c = getc(f);
  if (c == EOF) return 0;
  if (c == '\n' || c == '\r') {
    // A run of line ends counts as one, which makes "\r\n" and blank lines after the header end it
    // once. The first other character goes back for the next reader.
    while ((c = getc(f)) == '\n' || c == '\r') {
    }
    if (c != EOF) ungetc(c, f);
    return 0;
  }
  int n = 0;
  if (c == '"') {
    if (quoted) *quoted = 1;
    while ((c = getc(f)) != EOF && c != '"') {
      if (n == kItemCapacity) return -1;
      item[n++] = (char)c;
    }
  } else {
    do {
      if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';' || c == ',') {
        // The delimiter goes back so that a line end is not lost: the loop below skips only
        // separators, and the next call must still see the line end to answer 0.
        ungetc(c, f);
        break;
      }
      if (n == kItemCapacity) return -1;
      item[n++] = (char)c;
    } while ((c = getc(f)) != EOF);
  }
  item[n] = '\0';
  while ((c = getc(f)) == '\t' || c == ' ' || c == ',' || c == ';') {
  }
  if (c != EOF) ungetc(c, f);
  return 1;
}

// Makes room for needed elements, going 0, 1, 3, 7, 15 when asked for one more each time. On
// failure the old array and capacity stay valid and owned by the caller. New elements are not
// cleared.
bool grow(void** array, int* capacity, int needed, size_t size) {
  if (needed <= *capacity) return true;
  int next = *capacity * 2 + 1;
  if (next < needed) next = needed;
  void* p = realloc(*array, (size_t)next * size);
  if (!p) return false;
  *array = p;
  *capacity = next;
  return true;
}

// Works at every stage of the set-up, since whatever was not yet opened or allocated is still
// null. Closing the output also writes out what is still buffered.
void release(MultiSimulationState* m) {
  if (!m) return;
  if (m->input) fclose(m->input);
  if (m->header) fclose(m->header);
  if (m->output) fclose(m->output);
  free(m->items);
  free(m->parameterItems);
  free(m->runStatus);
  free(m->saved);
  free(m);
}

// Looks the value up in the simulator's arrays at the time of the call, so it must run while they
// still hold the point wanted. The sign lets a negated alias share its variable's entry: sign -1
// on a stored 2.5 gives -2.5.
double currentValue(const MultiOutputItem& item) {
  SimulatorState& s = current();
  const double* v = nullptr;
  switch (item.kind) {
    case 0:
      v = s.X;
      break;
    case 1:
      v = s.U;
      break;
    case 2:
      v = s.Y;
      break;
    case 4:
      v = s.W;
      break;
    case 5:
      v = s.XD;
      break;
    case 6:
      v = (const double*)s.block[QR_BLOCK_DP];
      break;
    default:
      return 0.0;
  }
  if (!v || item.index < 0) return 0.0;
  return v[item.index] * item.sign;
}

// Writes one value per header column, whatever the outcome, so that rows stay aligned with the
// header. With ok 0 the variables are written as 0, while time keeps its real value and the
// terminal column shows the 0. An unknown name is a column of zeros.
int writeMulti(int ok, MultiSimulationState* m, int endOfRun) {
  if (endOfRun) aprint(0, "Completed one simulation.\n");
  if (m->count == 0) {
    fputc('\n', m->output);
  } else {
    for (int i = 0; i < m->count; ++i) {
      const MultiOutputItem& item = m->items[i];
      double v = 0.0;
      if (item.kind == -3)
        v = current().currentTime;
      else if (item.kind == -2)
        v = ok;
      else if (item.kind >= 0 && (ok & 1))
        v = currentValue(item);
      if (i > 0) fputc(';', m->output);
      // 17 significant digits let a double be read back unchanged.
      fprintfC(m->output, "%.17g", v);
    }
    fputc('\n', m->output);
  }
  // Output to a descriptor is flushed after every row, a named file only at the end of a run.
  if (endOfRun || !m->outputByName) fflush(m->output);
  return 1;
}

// Takes the first group of digits: "multi12.txt" gives 12, a name without digits gives 0.
int numberInName(const char* name) {
  for (const char* c = name; *c; ++c)
    if (isdigit((unsigned char)*c)) return atoi(c);
  return 0;
}

// The headers; 0 read, 1 an item too long, 2 no memory.
int readHeaders(ProgramRun* p, MultiSimulationState* m) {
  SimulationInput* in = p->in;
  char item[kItemCapacity + 1];
  int quoted = 0, r;
  while ((r = getNextHeaderItem(m->input, item, &quoted)) == 1) {
    if (!grow((void**)&m->parameterItems, &m->parameterCapacity, m->parameterCount + 1, sizeof(int))) return 2;
    int index = -1;
    if (strcmp(item, "linearize:") == 0) {
      index = -2;
      m->linearize = 1;
    } else {
      for (int i = 0; i < in->ni; ++i)
        if (in->initialName && in->initialName[i] && strcmp(in->initialName[i], item) == 0) {
          index = i;
          break;
        }
      if (index == -1) aprint(0, "Ignoring unknown parameter for multi-simulation\n");
    }
    // Unknown names are stored too, as -1, because their column still holds a number that readRow
    // has to step over.
    m->parameterItems[m->parameterCount++] = index;
  }
  if (r < 0) return 1;
  while ((r = getNextHeaderItem(m->header, item, &quoted)) == 1) {
    if (!grow((void**)&m->items, &m->capacity, m->count + 1, sizeof(MultiOutputItem))) return 2;
    if (m->count > 0) fputc(';', m->output);
    // The quotes are put back, since a quoted name may contain a separator that would otherwise
    // split the column.
    if (quoted)
      fprintf(m->output, "\"%s\"", item);
    else
      fputs(item, m->output);
    MultiOutputItem o = {-1, 0, 1};
    if (strcmp(item, "terminal") == 0) {
      o.kind = -2;
      m->terminal = 1;
    } else if (strcmp(item, "time") == 0) {
      o.kind = -3;
    } else {
      int kind = -1, index = 0, sign = 1;
      getVariableAllIndex(item, &kind, &index, &sign);
      if (kind < 0) {
        aprint(0, "Ignoring unknown output for multi-simulation\n");
        o.kind = -1;
      } else {
        o.kind = kind;
        o.index = index;
        o.sign = sign;
      }
    }
    m->items[m->count++] = o;
  }
  if (r < 0) return 1;
  fputc('\n', m->output);
  m->headersRead = 1;
  // Asks for at least one element, so that a null result can only mean lack of memory.
  m->saved = (double*)calloc((size_t)(in->ni > 0 ? in->ni : 1), sizeof(double));
  if (!m->saved) return 2;
  for (int i = 0; i < in->ni; ++i)
    if (in->initialValue[i].category == 4 || in->initialValue[i].category == 6) m->saved[i] = in->initialValue[i].value;
  return 0;
}

// Skips tabs, carriage returns, blanks, ',' and ';'; 1 when a line feed
// ended the skipping, 2 at the end of the file, else 0.
int skipSeparators(FILE* f) {
  int c;
  while ((c = getc(f)) == '\t' || c == '\r' || c == ' ' || c == ',' || c == ';') {
  }
  // The carriage return was skipped above, so "\r\n" also arrives here as a plain line feed.
  if (c == '\n') return 1;
  if (c == EOF) return 2;
  ungetc(c, f);
  return 0;
}

// One row: 1 read, 0 the end of the data, -1 malformed.
int readRow(ProgramRun* p, MultiSimulationState* m) {
  int c;
  // Passes over blank lines between rows and at the end of the file, so trailing ones do not count
  // as a row.
  while ((c = getc(m->input)) != EOF && isspaceC(c)) {
  }
  if (c == EOF) return 0;
  ungetc(c, m->input);
  for (int k = 0; k < m->parameterCount; ++k) {
    double v = 0.0;
    if (fscanfClf(m->input, &v) != 1) return -1;
    const int item = m->parameterItems[k];
    if (item == -2)
      m->linearizationNumber = (int)v;
    else if (item >= 0)
      p->in->initialValue[item].value = v;
    const int end = skipSeparators(m->input);
    // With three columns, a line ending after "1 2" gives end 1 at k = 1 and is refused. The last
    // number may be followed by a line feed or the end of the file.
    if (k + 1 < m->parameterCount && end != 0) return -1;   // too few numbers
    if (k + 1 == m->parameterCount && end == 0) return -1;  // more numbers than columns
  }
  return 1;
}

struct MultiRun {
  ProgramRun* p;
  MultiSimulationState* m;
  // runCounter is the number of the run to come and moves on once that run has got past its
  // initial values or failed on them. Linearisations do not advance it.
  int runCounter, firstRun, fileNumber;
  char base[500];
  int haveBase;
};

void enterRun(MultiRun* r, int ok, int force) {
  SimulatorState& s = current();
  // Status 1 is a good run, 3 one stopped by the run time limit, 0 any other failure.
  int st = ok ? 1 : (s.maxRunTimeReached ? 3 : 0);
  // The counter has already moved on: with firstRun 5, the first run leaves it at 6 and gets
  // position 0. When no run has been counted the position is -1, and the call below goes out
  // without a table.
  const int position = r->runCounter - 1 - r->firstRun;
  MultiSimulationState* m = r->m;
  const int before = m->runStatusCapacity;
  if (position >= 0 && grow((void**)&m->runStatus, &m->runStatusCapacity, position + 1, sizeof(int))) {
    // realloc leaves the new part undefined. Growing from 1 to 3 clears entries 1 and 2 and keeps
    // entry 0.
    for (int i = before; i < m->runStatusCapacity; ++i) m->runStatus[i] = 0;
    if (position + 1 > m->runsEntered) m->runsEntered = position + 1;
    // the table grows with the runs: a run is the last one only at the end of the input
    terminating2_(&st, r->runCounter - 1, position + 2, m->runStatus, r->fileNumber, r->firstRun, force);
  } else {
    terminating2_(&st, -1, -1, nullptr, -1, -1, 0);
  }
}

// The run is entered before the release because enterRun still uses the status table in the
// record. The caller must return at once, as r->m is gone afterwards.
int failWhole(MultiRun* r, int ok) {
  enterRun(r, ok, 0);
  release(r->m);
  return programFinish(r->p, 0, 0, 2);
}

// Puts the run number before the extension, which follows the result format and not the given
// name: "out.mat" as run 3 in text format becomes "out3.txt". It must be called before runCounter
// moves on.
void resultName(MultiRun* r, char* name, size_t size) {
  SimulatorState& s = current();
  if (!r->haveBase) {
    snprintf(r->base, sizeof r->base, "%.499s",
             r->p->outputName   ? r->p->outputName
             : s.settings.lform ? "dsres.mat"
                                : "dsres.txt");
    r->haveBase = 1;
  }
  const char* extension = s.settings.lform ? "mat" : "txt";
  // Cutting is done on a copy, so the base stays whole for the next run.
  char cut[500];
  snprintf(cut, sizeof cut, "%s", r->base);
  char* dot = strrchr(cut, '.');
  if (dot) {
    *dot = '\0';
    snprintf(name, size, "%.450s%d.%s", cut, r->runCounter, extension);
  } else {
    snprintf(name, size, "dsres%d.%s", r->runCounter, extension);
  }
}

// The terminal section is evaluated first, so that the output row shows the values it leaves, and
// the row is written before the result file and the tables are closed. In per-point mode the rows
// were already written during the run.
void endOfRun(MultiRun* r, int ok) {
  SimulatorState& s = current();
  s.runPhase = 1;
  int st = 1;
  evaluateTerminalSection(&st, 5);
  if (!r->m->perPoint) writeMulti(ok && st != 0, r->m, 1);
  s.runPhase = 0;
  if (s.settings.lres != 0) ds_res_close();
  if (s.basicD) s.basicD[3] = 0.0;
  qilTableClearMini();
  delayBuffersClose();
}

}  // namespace

extern "C" {

int quillrunMulti(ProgramRun* p) {
  SimulatorState& s = current();
  DsProgramState* program = dsProgram();
  MultiSimulationState* m = (MultiSimulationState*)calloc(1, sizeof(MultiSimulationState));
  if (!m) {
    aprint(2, "Not enough storage for the multi-simulation.\n");
    return programFinish(p, 0, 0, 2);
  }
  MultiRun run;
  memset(&run, 0, sizeof run);
  MultiRun* r = &run;
  r->p = p;
  r->m = m;
  const int zero = 0, one = 1;
  quillruntime2_(&zero, &m->watch);
  program->multiSimulation = 1;
  r->runCounter = p->firstRun >= 0 ? p->firstRun : 0;
  r->firstRun = r->runCounter;
  // Without a first run number no result files are stored, and counting starts at 0.
  if (p->firstRun < 0) p->in->settings.lres = 0;
  m->perPoint = p->perPoint;
  if (p->perPoint) {
    p->in->method.grid = 1;
    p->in->method.evgrid = 0;
  }
  if (p->quietLog && strcmp(p->logFile, "nolog") != 0 && s.infoStream) s.infoStream = nullptr;
  r->fileNumber = numberInName(p->multiIn);

  // the three files
  int byName = 1;
  m->input = openStream(p->multiIn, "r", &byName);
  const char* missing = !m->input ? p->multiIn : nullptr;
  if (!missing) {
    m->header = openStream(p->multiHeader, "r", &byName);
    if (!m->header) missing = p->multiHeader;
  }
  if (!missing) {
    // Only the output's by-name flag is kept, since it decides how often writeMulti flushes.
    m->output = openStream(p->multiOut, "w", &m->outputByName);
    if (!m->output) missing = p->multiOut;
  }
  if (missing) {
    say(2, "Cannot open the multi-simulation file \"%.400s\".\n", missing);
    release(m);
    return programFinish(p, 0, 0, 2);
  }
  aprint(0, "Files opened\n");
  const int headers = readHeaders(p, m);
  if (headers != 0) {
    aprint(2, headers == 1 ? "Too long variable name for multi-simulation\n"
                           : "Not enough storage for the multi-simulation.\n");
    release(m);
    return programFinish(p, 0, 0, headers == 1 ? 1 : 2);
  }

  for (int runs = 0;; ++runs) {
    StartOneSimulationTotalTimer();
    // Puts back the category 4 and 6 values from before the first run, which a run may have
    // changed. This comes before readRow so that the row's own values win.
    if (runs > 0)
      for (int i = 0; i < p->in->ni; ++i)
        if (p->in->initialValue[i].category == 4 || p->in->initialValue[i].category == 6)
          p->in->initialValue[i].value = m->saved[i];
    const int row = readRow(p, m);
    // Only here is it known that the previous run was the last, so the full table is written now,
    // before release frees it.
    if (row == 0) {
      program->simulationRunning = 0;
      if (m->runsEntered > 0) dsWriteRunTable(r->fileNumber, 1, r->firstRun, m->runsEntered, m->runStatus);
      release(m);
      return programFinish(p, 1, 0, 0);
    }
    if (row < 0) {
      say(2, "Row %d of the multi-simulation input \"%.400s\" holds too few or too many numbers or a non-number.\n",
          runs + 1, p->multiIn);
      release(m);
      return programFinish(p, 0, 0, 2);
    }
    aquillrun2com(p->in);
    int index = 0;
    if (readInputSignals(p->inputSignals, p->in, 1, &index) > 0) return failWhole(r, 0);
    p->indexAbscissa = index;
    int checked = 0;
    aadsbc_(&checked);
    if (checked != 0) return failWhole(r, 0);
    if (!p->reportFilesRemoved) {
      programRemoveReportFiles(p);
      char status[40];
      snprintf(status, sizeof status, "status%d", r->fileNumber);
      programRemoveUnlessInput(p, status);
    }

    char name[520];
    if (!m->linearize && s.settings.lres != 0) resultName(r, name, sizeof name);
    // A null name tells programVerifyAndInitial that no result file is wanted; name is not filled
    // in that case.
    const char* result = (!m->linearize && s.settings.lres != 0) ? name : nullptr;
    int initialResult = 0;
    const int v = programVerifyAndInitial(p, result, &initialResult);
    if (v == 2) return failWhole(r, 0);
    bool ok = true;
    if (v == 3) {
      // A run that fails on its initial values still counts, so it gets its own place in the run
      // table. With a terminal column the job goes on and the row shows 0 there; without one the
      // whole job fails.
      r->runCounter += 1;
      if (!m->terminal) return failWhole(r, 0);
      ok = false;
    } else if (m->linearize) {
      char file[64];
      snprintf(file, sizeof file, "dslin%d%s", m->linearizationNumber, s.settings.lform ? ".mat" : ".txt");
      if (programLinearize(p, file) != 0) return failWhole(r, 0);
    } else {
      r->runCounter += 1;
      // resultName was not called when storing is off, so the plain default name is filled in for
      // the call below.
      if (s.settings.lres == 0) snprintf(name, sizeof name, "%s", s.settings.lform ? "dsres.mat" : "dsres.txt");
      const int prepared = programPrepareSimulation(p, name, 0);
      if (prepared == 2) return failWhole(r, 0);
      if (prepared == 3) {
        ok = false;
      } else {
        program->simulationRunning = 1;
        int status = 1;
        // Steps until aadsbs_ reports a nonzero status; a failed result row ends the loop as
        // status 2. Statuses 2 and 4 count as failure below.
        if (s.stopTime > s.startTime) {
          for (;;) {
            int st = 0;
            aadsbs_(&st);
            if (st != 0) {
              status = st;
              break;
            }
            if (m->perPoint) writeMulti(1, m, 0);
            if (programWriteRow() != 0) {
              status = 2;
              break;
            }
          }
        } else {
          // With no time to integrate over, the run consists of a single result row at the start
          // time.
          if (DriverState* d = dsDriver()) d->result.outputRequest = 1;
          status = programWriteRow() != 0 ? 2 : 1;
          CheckForSteadyState(1);
        }
        program->simulationRunning = 0;
        dsHandlePendingTermination();
        ok = status != 2 && status != 4;
        // A run that was to find a steady state but did not, or that hit the run time limit,
        // counts as failed even though the integration itself ended normally.
        if (ok && ((s.steadyStateDetection && !s.steadyStateReached) || s.maxRunTimeReached)) ok = false;
      }
      if (!ok && !m->terminal) return failWhole(r, 0);
    }
    endOfRun(r, ok);
    int force = 0;
    // Sets force for a run only when the watch has reached 1.0, then restarts it, so a series of
    // short runs does not force every one.
    if (quillruntime2_(&one, &m->watch) >= 1.0) {
      force = 1;
      quillruntime2_(&zero, &m->watch);
    }
    enterRun(r, ok, force);
  }
}

}  // extern "C"
