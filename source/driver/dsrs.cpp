// Input signals of a standalone run: the model's inputs follow the signals
// of a trajectory file (jumps become time events), or a Taylor polynomial
// of the input derivatives the host gave.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

const int kRealTimeGrid = 5;
// Longest message text, without the terminating zero; buffers handed to appendNames must hold one
// character more.
const size_t kListLimit = 1499;

// Signals count as coming from the file only after a successful load and outside the real-time
// grid.
bool fromFile(const SimulatorState& s, const InputSignals& in) {
  return !in.loading && s.grid != kRealTimeGrid && in.traj;
}

// The system's reason in the reader's "cannot open" text, after the
// quoted file name.
void openReason(char* reason, size_t size) {
  const char* at = strstr(amatError, "\": ");
  if (at) {
    // Skips the closing quote, colon and blank. The line feed at the end is cut because the reason
    // is placed inside parentheses.
    snprintf(reason, size, "%s", at + 3);
    const size_t n = strlen(reason);
    if (n > 0 && reason[n - 1] == '\n') reason[n - 1] = 0;
  } else {
    snprintf(reason, size, "%s", strerror(errno));
  }
}

void appendNames(char* text, const char* const* names, int n) {
  size_t length = strlen(text);
  for (int i = 0; i < n; ++i) {
    // Three blanks and a line feed make the 4. A name that would pass the limit ends the list, so
    // no name is cut in half.
    const size_t add = strlen(names[i]) + 4;
    if (length + add > kListLimit) break;
    snprintf(text + length, kListLimit + 1 - length, "   %s\n", names[i]);
    length += add;
  }
}

}  // namespace

extern "C" {

// Reads the input-signal file for the model's inputs; inputs it lacks keep their start values (status -1: unreadable).
int aarsa1_(const char* path, const int*, const double* t0, const int*, int* status, const int* verbose,
            int* indexAbscissa) {
  if (!status || !indexAbscissa) return 1;
  SimulatorState& s = S();
  *status = 0;
  *indexAbscissa = 0;
  DriverState* d = dsDriver();
  if (!d) return 0;
  InputSignals& in = d->inputs;
  // Stays 1 unless a file is read, so every early return and a failed read keep the file signals
  // off: aarsa2_ and aarsa3_ then do nothing, and aarsa4_ leaves u alone unless input derivatives
  // are given.
  in.loading = 1;
  in.nInputs = aadcs_getNrUname();
  if (in.nInputs <= 0) return 0;
  const char** names = (const char**)calloc((size_t)in.nInputs, sizeof(const char*));
  if (!names) return 0;
  for (int i = 0; i < in.nInputs; ++i) {
    names[i] = aadcs_getUnamei(i);
    if (!names[i]) names[i] = "";
  }
  if (s.grid == kRealTimeGrid) {
    free(names);
    return 0;
  }
  const char* file = path && path[0] ? path : "dsu.txt";
  const bool talk = verbose && *verbose != 0;
  char text[2200];
  snprintf(text, sizeof text, "... \"%.300s\" loading (input signals u)\n", file);
  aprint(0, text);
  // The trajectory of an earlier load is deleted before its pointer is overwritten.
  atrajDelAll(in.traj);
  in.traj = atrajRead(file, 1);
  if (in.traj) {
    const char* first = atrajGetName(in.traj, 0);
    if (first && strcmp(first, "Index") == 0) *indexAbscissa = 1;
    const int r = atrajEvalInit(in.traj, names, in.nInputs, t0 ? *t0 : 0.0);
    if (r == 1) {
      snprintf(text, sizeof text,
               "The following model input signals are not defined by the trajectory on\nfile \"%.400s\" and are "
               "assumed to be at their start-value during simulation:\n%.1500s",
               file, amatError);
      if (talk) aprint(1, text);
    } else if (r == 2) {
      aprint(1, amatError);
    }
    in.loading = 0;
  } else {
    // Only a file that could not be opened has a system reason to quote; for other read errors the
    // reader's own text is printed first, even when verbose is off.
    if (strncmp(amatError, "Not possible to open file", 25) == 0) {
      char reason[500];
      openReason(reason, sizeof reason);
      snprintf(text, kListLimit + 1,
               "The following model input signals are assumed to be at their start-value during\nsimulation, since "
               "file \"%.400s\" could not be opened\n(%.400s):\n",
               file, reason);
    } else {
      aprint(1, amatError);
      snprintf(text, kListLimit + 1,
               "The following model input signals are assumed to be at their start-value during\nsimulation, since "
               "file \"%.400s\" could not be read:\n",
               file);
    }
    // Every input is listed, as without a trajectory none of them gets a signal.
    appendNames(text, names, in.nInputs);
    if (talk) aprint(1, text);
    *status = -1;
  }
  free(names);
  return 0;
}

// The next discontinuity of the input signals and whether there is one.
int aarsa2_(const int*, double* nextTime, int* isJump) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  // Without file signals nextTime and isJump are not written, so the caller has to preset them.
  if (!d || !fromFile(s, d->inputs)) return 0;
  int jump = 0;
  const double next = atrajEvalNextJump(d->inputs.traj, &jump);
  if (nextTime) *nextTime = next;
  if (isJump) *isJump = jump;
  return 0;
}

// Steps the input signals past the discontinuity just reached.
int aarsa3_(const int*) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  if (d && fromFile(s, d->inputs)) atrajEvalNextInterval(d->inputs.traj);
  return 0;
}

// The input signals at T into U, from the file or extrapolated from the inputs' derivatives.
int aarsa4_(const int*, const double* t, double* u) {
  SimulatorState& s = S();
  // Derivatives from the host take precedence over a loaded file.
  if (s.inputDerivativeOrder > 0) {
    extrapolateInputs(u, *t);
    return 0;
  }
  DriverState* d = s.driver;
  if (!d || d->inputs.loading) return 0;
  if (s.grid == kRealTimeGrid) {
    const int n = d->inputs.nInputs > 0 ? d->inputs.nInputs : s.nu;
    for (int i = 0; i < n; ++i) u[i] = 0.0;
    return 0;
  }
  Atraj* traj = d->inputs.traj;
  if (!traj || !traj->evalInfo) return 0;
  // The evaluator has to match the precision in which the trajectory's data is held.
  if (traj->evalInfo->type == realMatrix)
    atrajEvalRD(traj, u, *t);
  else
    atrajEvalD(traj, u, *t);
  return 0;
}

// inputDerivatives holds the input values first and then one block of count numbers per order, all
// taken at t0. At or before t0, or without derivatives, u is left unchanged.
void extrapolateInputs(double* u, double t) {
  SimulatorState& s = S();
  const int64_t count = s.inputDerivativeRow, order = s.inputDerivativeOrder;
  const double t0 = s.inputDerivativeTime;
  DriverState* d = dsDriver();
  if (!d || count <= 0 || order <= 0 || !s.inputDerivatives || t <= t0) return;
  InputSignals& in = d->inputs;
  // A repeated time returns without writing, so u must still hold the result of the previous call.
  if (t == in.lastExtrapolation) return;
  if (!in.work || in.workLength < count) {
    free(in.work);
    in.workLength = 0;
    in.work = (double*)malloc(sizeof(double) * (size_t)count);
    if (!in.work) return;
    in.workLength = count;
  }
  // Recorded only once the work array exists; after a failed allocation the same time is tried
  // again.
  in.lastExtrapolation = t;
  double* w = in.work;
  const double* values = s.inputDerivatives;
  for (int64_t i = 0; i < count; ++i) w[i] = values[i];
  const double dt = t - t0;
  double power = 1.0, factorial = 1.0;
  for (int64_t k = 1; k <= order; ++k) {
    power = power * dt;
    factorial = factorial * (double)k;
    const double* block = values + k * count;
    // Adds the term of order k. With the value 3, derivatives 4 and 2 and dt = 0.5 the sum runs 3,
    // then 3 + 4 * 0.5 / 1 = 5, then 5 + 2 * 0.25 / 2 = 5.25.
    for (int64_t i = 0; i < count; ++i) w[i] = w[i] + block[i] * power / factorial;
  }
  for (int64_t i = 0; i < count; ++i) u[i] = w[i];
}

void aarsa_close(void) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  if (!d) return;
  atrajDelAll(d->inputs.traj);
  // Cleared so that the evaluation entries find no trajectory and a later load does not delete the
  // same one twice.
  d->inputs.traj = nullptr;
}

}  // extern "C"
