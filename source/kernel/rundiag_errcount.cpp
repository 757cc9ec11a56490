// Step-size and iteration diagnostics: per-component error counts,
// "diagnostics.txt", "diagnostics_summary.txt", the end-of-run table, the
// iteration-variable names and the record of run diagnostics.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "rundiag_internal.h"

namespace rundiag {

// Formats into a fixed local buffer before passing the text on. The limit of 399 stays below the
// 402 bytes of the buffer, so longer text is cut rather than written past the end.
void say(int severity, const char* format, ...) {
  char line[402];
  va_list args;
  va_start(args, format);
  vformat(line, 399, format, args);
  va_end(args);
  aprint(severity, line);
}

void sayMessage(const char* format, ...) {
  char line[402];
  va_list args;
  va_start(args, format);
  vformat(line, 399, format, args);
  va_end(args);
  QuillrunMessage(line);
}

// Reads errno, so it must be called directly after the failed open. Another library call in
// between could replace the reason that gets printed.
void reportOpenFailure(const char* file) {
  say(0, "Could not write to file \"%.400s\": %.400s.\n", file, strerror(errno));
}

// The copy only ever drops characters, so the length of the source plus the terminator is enough.
// The caller owns the result and must free it. Null comes back for null input and also when
// storage fails.
char* copyWithoutLineBreaks(const char* text) {
  if (!text) return nullptr;
  char* copy = (char*)malloc(strlen(text) + 1);
  if (!copy) return nullptr;
  char* to = copy;
  for (const char* p = text; *p; ++p)
    if (*p != '\n' && *p != '\r') *to++ = *p;
  *to = '\0';
  return copy;
}

}  // namespace rundiag

using namespace rundiag;

namespace {

const char* const kDiagnosticsFile = "diagnostics.txt";
const char* const kSummaryFile = "diagnostics_summary.txt";

bool active() { return flagSet(QIN_DIAG_STEP_SIZE); }

// Accepts a null array and null entries. A count of -1, as tagCount has when there are no tags,
// runs no loop step and only the array itself is freed.
void freeTexts(char** texts, int n) {
  for (int i = 0; texts && i < n; ++i) free(texts[i]);
  free(texts);
}

// nRelation is -1 until known, hence the clamp to 0 before it is used as the length of both text
// arrays.
void freeUtilities(DiagnosticsUtilities* u) {
  if (!u) return;
  freeTexts(u->exprText, u->nRelation > 0 ? u->nRelation : 0);
  freeTexts(u->crossText, u->nRelation > 0 ? u->nRelation : 0);
  free(u->scale);
  free(u->lastValue);
  free(u->approachFlag);
  free(u->approachValue);
  free(u->rootMark);
  free(u->steadyFlag);
  free(u->steadyValue);
  free(u->steadyDerivative);
  free(u);
}

// Pointers and size are cleared together, because updateErrCount relies on both to decide whether
// it may count.
void freeCounts(RunDiagnostics* d) {
  free(d->errCount);
  free(d->sortIndex);
  free(d->sortValue);
  d->errCount = nullptr;
  d->sortIndex = nullptr;
  d->sortValue = nullptr;
  d->errCountSize = 0;
}

// The old table is dropped first, so a failure leaves no table at all rather than a stale one.
// Counts start at zero; the two sort arrays stay uninitialised, since updateErrCount writes their
// entries before reading them.
bool replaceCounts(RunDiagnostics* d, int n) {
  freeCounts(d);
  // At least one entry is requested: an allocation of size zero may return null, which the test
  // below would take for a failure.
  const size_t size = (size_t)(n > 0 ? n : 1);
  d->errCount = (ErrCountEntry*)calloc(size, sizeof(ErrCountEntry));
  d->sortIndex = (int*)malloc(sizeof(int) * size);
  d->sortValue = (double*)malloc(sizeof(double) * size);
  if (!d->errCount || !d->sortIndex || !d->sortValue) {
    freeCounts(d);
    return false;
  }
  d->errCountSize = (int)size;
  return true;
}

// Clearing the header flag makes the next reported step open the file again with "w", which
// discards the earlier contents. A summary time of 0 lets that step refresh the summary as well.
void forgetDiagnosticsFile(RunDiagnostics* d) {
  if (d->diagnosticsFile) fclose(d->diagnosticsFile);
  d->diagnosticsFile = nullptr;
  d->diagnosticsHeader = 0;
  d->summaryTime = 0;
}

// The texts are freed while their counts still hold the array lengths, then the counts go back to
// their "none" values. With firstIteration at -1, name lookup falls back to the state names. The
// utilities are recreated on the next GetDiagnosticsUtilities call.
void clearEventAndCollections(RunDiagnostics* d) {
  if (d->eventStream) fclose(d->eventStream);
  d->eventStream = nullptr;
  d->eventHeader = 0;
  d->eventIteration = 0;
  d->eventFailed = 0;
  d->eventFlushTime = 0;
  memset(d->counterMax, 0, sizeof d->counterMax);
  freeTexts(d->iterationNames, d->iterationCount);
  free(d->iterationNominals);
  d->iterationNames = nullptr;
  d->iterationNominals = nullptr;
  d->iterationCount = 0;
  d->iterationCollected = 0;
  d->firstIteration = -1;
  freeTexts(d->tags, d->tagCount);
  d->tags = nullptr;
  d->tagCount = -1;
  d->tagsCollected = 0;
  freeUtilities(d->utilities);
  d->utilities = nullptr;
}

// Column width of a count: 0 to 9 give 1, and 1234 is divided three times and gives 4.
int digits(int value) {
  int n = 1;
  while (value >= 10) value /= 10, ++n;
  return n;
}

}  // namespace

extern "C" {

// Zeroed storage suits most fields; only those whose "none" value is -1 need setting. The record
// belongs to the simulator object, and callers must handle null.
RunDiagnostics* qinRunDiagnostics(void) {
  SimulatorState* s = quillrunCurrentSimulator();
  if (!s->diagnostics) {
    RunDiagnostics* d = (RunDiagnostics*)calloc(1, sizeof(RunDiagnostics));
    if (!d) return nullptr;
    d->firstIteration = -1;
    d->tagCount = -1;
    d->horizon.timeEventValid = 0;
    s->diagnostics = d;
  }
  return s->diagnostics;
}

// Does not touch the simulator's pointer to the record. Whoever calls it must clear that pointer,
// as errCountDeAllocate does.
void qinRunDiagnosticsFree(RunDiagnostics* d) {
  if (!d) return;
  forgetDiagnosticsFile(d);
  clearEventAndCollections(d);
  freeCounts(d);
  free(d);
}

// The horizon is copied, so the caller's structure need not outlive the call. A null argument
// keeps the previous one.
void qinSetEventHorizon(const QinEventHorizon* horizon) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (d && horizon) d->horizon = *horizon;
}

DiagnosticsUtilities* GetDiagnosticsUtilities(void) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return nullptr;
  if (!d->utilities) {
    DiagnosticsUtilities* u = (DiagnosticsUtilities*)calloc(1, sizeof(DiagnosticsUtilities));
    if (!u) return nullptr;
    u->nRelation = -1;
    u->nScaleUpdates = -1;
    u->eventTolerance = 1e-10;
    u->window = -1;
    u->timeEventDistance = -1;
    u->inputEventDistance = -1;
    if (GetAdditionalFlags(17)) {
      const int start = 0;
      quillruntime2_(&start, &u->timerClock);
    }
    d->utilities = u;
  }
  return d->utilities;
}

// Resets only what concerns crossing functions; expression texts, steady-state data and timer
// figures survive. The pointers are nulled so that a repeated call frees nothing twice, and
// nScaleUpdates at -1 marks the scales as not initialised.
void initialize_crossing_scales(void) {
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  if (!u) return;
  free(u->scale);
  free(u->lastValue);
  free(u->approachFlag);
  free(u->approachValue);
  free(u->rootMark);
  u->scale = u->lastValue = u->approachValue = nullptr;
  u->approachFlag = u->rootMark = nullptr;
  u->nCrossing = 0;
  u->nScaleUpdates = -1;
  u->eventTolerance = 1e-10;
  u->window = -1;
  u->timeEventDistance = -1;
  u->inputEventDistance = -1;
}

// Full reset for n components. The order of the last two calls matters: clearing frees the
// utilities, and initialize_crossing_scales then creates a fresh set.
void errCountAllocate(int n) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  replaceCounts(d, n);
  forgetDiagnosticsFile(d);
  clearEventAndCollections(d);
  initialize_crossing_scales();
}

// Splits the work of errCountAllocate in two. A negative n resets the event log, collected names
// and crossing data but leaves the counts and the diagnostics file alone; any other n does the
// opposite.
void errCountAllocateVelmar(int n) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  if (n < 0) {
    clearEventAndCollections(d);
    initialize_crossing_scales();
    return;
  }
  replaceCounts(d, n);
  forgetDiagnosticsFile(d);
}

// Reads the pointer directly instead of through qinRunDiagnostics, which would create a record
// just to free it. Later use starts with a new record.
void errCountDeAllocate(void) {
  SimulatorState* s = quillrunCurrentSimulator();
  qinRunDiagnosticsFree(s->diagnostics);
  s->diagnostics = nullptr;
}

// Zeroes the counts but keeps the table, its size and the open file.
void resetErrCount(void) {
  SimulatorState* s = quillrunCurrentSimulator();
  RunDiagnostics* d = s->diagnostics;
  if (d && d->errCount) memset(d->errCount, 0, sizeof(ErrCountEntry) * (size_t)d->errCountSize);
}

// Indices from firstIteration upwards refer to iteration variables. With firstIteration 10, index
// 12 looks up collected name 2, and a missing name gives the generic text. A collected name stays
// owned by the record and is valid only until the collections are cleared.
const char* getXnameiWithDAEVars(int i) {
  const RunDiagnostics* d = quillrunCurrentSimulator()->diagnostics;
  if (!d || d->firstIteration < 0 || i < d->firstIteration) return aadcs_getXnamei(i);
  const int k = i - d->firstIteration;
  if (d->iterationNames && k < d->iterationCount && d->iterationNames[k]) return d->iterationNames[k];
  return "Iteration variable";
}

// Handles one step: writes its rows to the diagnostics file, updates the counts and now and then
// refreshes the summary. Counting goes on even when the file could not be opened.
void updateErrCount(int order, int status, int n, const double* weight, const double* error, int divide, double t,
                    double h, double errorNorm, double factor) {
  if (!active() || n <= 0) return;
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  // The flag is set before the open is tried, so a failure is reported once and not again at every
  // step.
  if (!d->diagnosticsHeader) {
    d->diagnosticsHeader = 1;
    if (!d->diagnosticsFile) d->diagnosticsFile = fopen(kDiagnosticsFile, "w");
    if (!d->diagnosticsFile)
      reportOpenFailure(kDiagnosticsFile);
    else
      fprintfC(d->diagnosticsFile,
               "Time;Step size;Order;Rejected;Error;Component;Number;%% of error;Limits stepsize\n\n");
  }
  // The sort arrays have errCountSize entries, so this test also guarantees that the list built
  // below cannot overflow.
  if (d->errCountSize < n || !d->errCount || !weight || !error) return;
  FILE* f = d->diagnosticsFile;
  // For a status above 1 the row ends after the status, and no component is examined or counted.
  if (status > 1) {
    if (f) fprintfC(f, "%.16g;%.16g;%d;%d\n\n", t, h, order, status);
  } else {
    // significant components, sorted by decreasing weighted error
    int* list = d->sortIndex;
    double* value = d->sortValue;
    int count = 0;
    const double tenth = 0.1 * errorNorm;
    for (int i = 0; i < n; ++i) {
      const double c = divide ? fabs(error[i] / weight[i] * factor) : fabs(error[i] * weight[i] * factor);
      // Both limits are needed: with an error norm of 20, a component of 1.5 is below the tenth
      // (2) but above 1, so it still counts as limiting the step size. Written as a negation, the
      // test also skips NaN.
      if (!(c > 1 || c > tenth)) continue;
      int k = count++;
      // Insertion sort, largest first. With a norm of 0.5, errors 0.3, 0.02 and 0.4 leave the list
      // {2, 0}: 0.02 is dropped and 0.4 moves ahead of 0.3, giving 80% and 60%. Equal values keep
      // their index order.
      while (k > 0 && value[k - 1] < c) {
        value[k] = value[k - 1];
        list[k] = list[k - 1];
        --k;
      }
      value[k] = c;
      list[k] = i;
      if (c > 1) ++d->errCount[i].limitStepsize;
      if (c > tenth) ++d->errCount[i].exceeds10;
    }
    if (count == 0) {
      if (f) fprintfC(f, "%.16g;%.16g;%d;%d;%.16g\n\n", t, h, order, status, errorNorm);
    } else {
      ++d->errCount[list[0]].dominateError;
      // The norm is a divisor below; without a positive norm only the plain step row is written.
      if (f && errorNorm > 0) {
        for (int k = 0; k < count; ++k) {
          const int i = list[k];
          const char* name = getXnameiWithDAEVars(i);
          if (!name) name = "";
          const double percent = 100 * value[k] / errorNorm;
          // Only the first row carries the step data. The others begin with five empty fields so
          // that their names fall in the Component column, and a blank line closes the step.
          if (k == 0)
            fprintfC(f, "%.16g;%.16g;%d;%d;%.16g;\"%.400s\";%d;%.16g;%d\n", t, h, order, status, errorNorm, name, i + 1,
                     percent, value[k] > 1 ? 1 : 0);
          else
            fprintfC(f, ";;;;;\"%.400s\";%d;%g;%d\n", name, i + 1, percent, value[k] > 1 ? 1 : 0);
        }
        fprintfC(f, "\n");
      } else if (f) {
        fprintfC(f, "%.16g;%.16g;%d;%d;%.16g\n\n", t, h, order, status, errorNorm);
      }
    }
  }
  const int now = wallSeconds();
  // Limits flushing and rewriting the summary to once per wall-clock second, however many steps
  // are taken.
  if (now > d->summaryTime) {
    if (f) fflush(f);
    writeDiagnosticsSummary(0, t, quillrunCurrentSimulator()->startTime);
    d->summaryTime = now;
  }
}

// Rewrites the whole file each time. Components without counts are left out, and the final row
// leaves the first five fields empty to put time, status and start time in their columns.
void writeDiagnosticsSummary(int status, double t, double tStart) {
  if (!active()) return;
  FILE* f = fopen(kSummaryFile, "w");
  if (!f) {
    // Status 0 marks the periodic refresh during a run, where a failed open passes silently; the
    // next refresh tries again.
    if (status != 0) reportOpenFailure(kSummaryFile);
    return;
  }
  fprintfC(f,
           "Component;Number;Limit stepsize;Dominate error;Exceeds 10%% of error;Simulation time;Simulation "
           "terminated;Start time\n");
  const RunDiagnostics* d = quillrunCurrentSimulator()->diagnostics;
  for (int i = 0; d && d->errCount && i < d->errCountSize; ++i) {
    const ErrCountEntry& e = d->errCount[i];
    if (e.limitStepsize == 0 && e.dominateError == 0 && e.exceeds10 == 0) continue;
    const char* name = getXnameiWithDAEVars(i);
    fprintfC(f, "\"%.400s\";%d;%d;%d;%d\n", name ? name : "", i + 1, e.limitStepsize, e.dominateError, e.exceeds10);
  }
  fprintfC(f, ";;;;;%.16g;%d;%.16g\n", t, status, tStart);
  fclose(f);
}

// A nonzero mode writes only the summary, with status -1. Mode 0 also prints the table to the log
// and writes status 1.
void statisticsErrCount(int mode, double t) {
  const double tStart = quillrunCurrentSimulator()->startTime;
  if (mode != 0) {
    writeDiagnosticsSummary(-1, t, tStart);
    return;
  }
  const RunDiagnostics* d = quillrunCurrentSimulator()->diagnostics;
  if (!active() || !d || !d->errCount) return;
  int largest[3] = {0, 0, 0};
  for (int i = 0; i < d->errCountSize; ++i) {
    const ErrCountEntry& e = d->errCount[i];
    if (e.limitStepsize > largest[0]) largest[0] = e.limitStepsize;
    if (e.dominateError > largest[1]) largest[1] = e.dominateError;
    if (e.exceeds10 > largest[2]) largest[2] = e.exceeds10;
  }
  // Widths come from the largest count of each column, so maxima of 120, 7 and 45 give widths 3, 1
  // and 2.
  const int w0 = digits(largest[0]), w1 = digits(largest[1]), w2 = digits(largest[2]);
  bool header = false;
  for (int i = 0; i < d->errCountSize; ++i) {
    const ErrCountEntry& e = d->errCount[i];
    if (e.limitStepsize == 0 && e.dominateError == 0 && e.exceeds10 == 0) continue;
    // The heading waits for the first component with a count, so a run without any prints no
    // table.
    if (!header) {
      aprint(0, "  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)\n");
      header = true;
    }
    const char* name = getXnameiWithDAEVars(i);
    sayMessage("  %*d %*d %*d %.100s (#%3d) ", w0, e.limitStepsize, w1, e.dominateError, w2, e.exceeds10,
               name ? name : "", i + 1);
  }
  writeDiagnosticsSummary(1, t, tStart);
}

// May be called repeatedly with parts of the table. The first successful allocation fixes its size
// and first index; once all names are held, further calls return at once.
void QinErrCountCollectIterationNamesAndNominals(int first, int count, int index, int n, const char* const* names,
                                                 const double* nominals) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d || count <= 0 || d->iterationCollected >= count) return;
  if (!d->iterationNames) {
    d->iterationNames = (char**)calloc((size_t)count, sizeof(char*));
    d->iterationNominals = (double*)malloc(sizeof(double) * (size_t)count);
    if (!d->iterationNames || !d->iterationNominals) {
      free(d->iterationNames);
      free(d->iterationNominals);
      d->iterationNames = nullptr;
      d->iterationNominals = nullptr;
      return;
    }
    // Variables whose nominal value is not supplied keep 1.
    for (int j = 0; j < count; ++j) d->iterationNominals[j] = 1.0;
    d->iterationCount = count;
    d->firstIteration = first;
  }
  for (int j = 0; j < n && d->iterationCollected < d->iterationCount; ++j) {
    // entries outside the table are ignored
    const long k = (long)index - d->firstIteration + j;
    // With a first index of 10, an index of 12 and n of 2, slots 2 and 3 are filled. A slot that
    // already has a name keeps it and is not counted twice.
    if (k < 0 || k >= d->iterationCount || d->iterationNames[k]) continue;
    const char* name = names ? names[j] : nullptr;
    if (!name) continue;
    d->iterationNames[k] = strdup(name);
    // The slot stays empty and uncounted, so a later call can still fill it.
    if (!d->iterationNames[k]) return;
    if (nominals) d->iterationNominals[k] = nominals[j];
    ++d->iterationCollected;
  }
}

// Looks for iteration variables whose weighted change dwarfs that of the states, and names them
// only if they form a clearly separate group. The states are the entries before firstIteration.
void QinErrCountDAEIterationVariableJump(int n, const double* weight, const double* delta, int divide, double t,
                                         double normDelta) {
  const RunDiagnostics* d = quillrunCurrentSimulator()->diagnostics;
  if (!d || !weight || !delta) return;
  const int s = d->firstIteration;
  // Returns unless there is at least one state to compare with and one iteration variable to
  // examine.
  if (s <= 0 || n == s || n < s) return;
  auto dv = [&](int i) { return fabs(divide ? delta[i] / weight[i] : delta[i] * weight[i]); };
  double a = 0;
  for (int i = 0; i < s; ++i)
    if (dv(i) > a) a = dv(i);
  // Largest change among the iteration variables that exceed 10000 times the largest state change.
  // If the states reach 0.001, the threshold is 10, and changes of 50 and 20 give e = 50.
  double e = 0;
  for (int i = s; i < n; ++i)
    if (dv(i) > 10000 * a && dv(i) > e) e = dv(i);
  if (e <= 0) return;
  // A change inside this band means there is no clear gap between large and small ones, so nothing
  // is reported. For e = 50 the band runs from 0.005 to 0.5.
  for (int i = s; i < n; ++i)
    if (e / 10000 < dv(i) && dv(i) < e / 100) return;
  bool any = false;
  for (int i = s; i < n; ++i) {
    // Keeps the upper group that also stands out from the norm: with e = 50 and a norm of 30, the
    // limit is 37.5, so 50 is named and 20 is not.
    if (!(dv(i) > 1.25 * normDelta && 100 * dv(i) > e)) continue;
    if (!any) {
      sayMessage(
          "\nDAE solver error message: Corrector could not converge at time = %g. There is a group\nof iteration "
          "variables that changed substantially during the corrector iteration:",
          t);
      any = true;
    }
    const char* name = getXnameiWithDAEVars(i);
    QuillrunMessage(name ? name : "");
  }
  if (any) QuillrunMessage("The convergence problems may be caused by discontinuities in these iteration variables.\n");
}

}  // extern "C"
