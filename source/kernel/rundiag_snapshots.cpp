// Result snapshots (when one is due and its name) and the report of the
// states that kept a run from a steady state.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "rundiag_internal.h"

using namespace rundiag;

namespace {

// Decides at output points whether a result snapshot is due, either because the interval has
// passed or because the request word is set, and builds its file name.
// QINInitializeResultSnapshots must run first, since it sets the interval and the time from which
// the first snapshot is counted. Separately, derivatives that stay nonzero are registered per
// state in arrays of DiagnosticsUtilities and printed later as an aligned table.
const char* const kDefaultBase = "dsfinal.txt";

int* requestWord() { return getBasicIQuillrunStruct() + QIN_I_WORD13; }

}  // namespace

extern "C" {

// Reads the interval and announces how snapshots will fall on the output grid. The grid only
// changes the message; the later decision is the same in every case.
void QINInitializeResultSnapshots(int grid, const char* baseName, double outputInterval, double startTime) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  const double interval = GetAdditionalReals(1);
  d->snapshotInterval = interval;
  if (interval > 0) {
    const char* base = baseName ? baseName : kDefaultBase;
    const char* mismatch =
        "\nGenerating %s snapshots. The snapshot interval %g does not match\nthe simulation output interval %g. The "
        "closest subsequent output\npoint will be used for each snapshot.\n\n";
    if (grid == 1 || grid == 4) {
      bool whole = false;
      if (outputInterval > 0) {
        const double r = interval / outputInterval;
        const double k = floor(r + 0.5);
        // Tests for a whole ratio with a relative tolerance. 0.3/0.1 comes out just below 3 and
        // passes, while 0.25/0.1 = 2.5 rounds to 3 and misses by 0.5.
        whole = fabs(k - r) < r * 2.220446049250313e-14;
      }
      if (whole)
        say(0, "\nGenerating %s snapshots at output points using the interval %g\nbetween snapshots.\n\n", base,
            interval);
      else
        say(0, mismatch, base, interval, outputInterval);
    } else {
      say(0,
          "\nGenerating %s snapshots using the interval %g. As non-equidistant grid\nis enabled each snapshot will be "
          "stored at the closest subsequent output point.\n\n",
          base, interval);
    }
  }
  d->lastSnapshotTime = startTime;
  *requestWord() = 0;
}

int QINShouldWriteResultSnapshot(char* name, unsigned nameSize, const char* baseName, double t, double tEnd) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d || !name) return 0;
  const double interval = d->snapshotInterval;
  bool byInterval = false;
  // The factor lets a time that rounding left a hair below the due time still count. No snapshot
  // is taken at or after tEnd.
  if (interval > 0 && t * 1.0000000000000222 >= d->lastSnapshotTime + interval) {
    if (!(tEnd > t)) return 0;
    byInterval = true;
  } else if (!(*requestWord() != 0 && tEnd > t)) {
    return 0;
  }
  // Returns before anything is changed, so a request or a due interval stays pending for a call
  // with a larger buffer.
  if (nameSize < 100) return 0;
  *requestWord() = 0;
  // Advances by the interval and not to t, which keeps the due times on their grid. With interval
  // 1 and outputs every 0.4 from 0, snapshots fall at 1.2 and 2.0.
  if (byInterval) d->lastSnapshotTime += interval;
  const char* point = baseName ? strrchr(baseName, '.') : nullptr;
  // "run.txt" at t = 2.5 becomes "run_2.5.txt". With at most 70 characters before the point and 10
  // from it on, the name fits the required 100.
  if (baseName && GetAdditionalFlags(3) && point && point - baseName <= 70)
    snprintfC(name, (int)nameSize, "%.*s_%g%.10s", (int)(point - baseName), baseName, t, point);
  else
    snprintfC(name, (int)nameSize, "%.99s", baseName ? baseName : kDefaultBase);
  say(0, "... \"%s\" creating (snapshot at time t = %g)\n\n", name, t);
  return 1;
}

void RegisterNonZeroSteadyStateDerivative(int i, int n, double value, double derivative) {
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  if (!u || i < 0 || i >= n) return;
  // Arrays are created on first use, and after a failed allocation a later call requests only the
  // missing ones. nSteady is set once all three exist, and then bounds i. Only the flags need
  // zeroing, as the values are read just where a flag is set.
  if (!u->steadyFlag || !u->steadyValue || !u->steadyDerivative) {
    if (u->nSteady > 0 && u->nSteady != n) return;
    if (!u->steadyFlag) u->steadyFlag = (int32_t*)calloc((size_t)n, sizeof(int32_t));
    if (!u->steadyValue) u->steadyValue = (double*)malloc(sizeof(double) * (size_t)n);
    if (!u->steadyDerivative) u->steadyDerivative = (double*)malloc(sizeof(double) * (size_t)n);
    if (!u->steadyFlag || !u->steadyValue || !u->steadyDerivative) return;
    u->nSteady = n;
  }
  if (i >= u->nSteady) return;
  u->steadyFlag[i] = 1;
  u->steadyValue[i] = value;
  u->steadyDerivative[i] = derivative;
}

void PrintNonZeroSteadyStateDerivatives(int n, int hint) {
  const RunDiagnostics* d = quillrunCurrentSimulator()->diagnostics;
  const DiagnosticsUtilities* u = d ? d->utilities : nullptr;
  if (!u || !u->steadyFlag || !u->steadyValue || !u->steadyDerivative || n <= 0) return;
  if (n > u->nSteady) n = u->nSteady;
  // The starting widths are the lengths of the three headings. A first pass widens them to the
  // longest entry, so the second prints aligned columns.
  int w = 5, a = 11, b = 16;
  char number[64];
  for (int i = 0; i < n; ++i) {
    if (!u->steadyFlag[i]) continue;
    const char* name = getXnameiWithDAEVars(i);
    const int len = (int)strlen(name ? name : "");
    if (len > w) w = len;
    const int va = snprintfC(number, (int)sizeof number, "%g", u->steadyValue[i]);
    if (va > a) a = va;
    const int vb = snprintfC(number, (int)sizeof number, "%g", u->steadyDerivative[i]);
    if (vb > b) b = vb;
  }
  aprint(0, "\nThe following states have non-zero derivatives, preventing a steady-state result:\n");
  say(0, " State%*s, %*sState value, %*sDerivative value\n", w - 5, "", a - 11, "", b - 16, "");
  char line[618];
  for (int i = 0; i < n; ++i) {
    if (!u->steadyFlag[i]) continue;
    const char* name = getXnameiWithDAEVars(i);
    snprintfC(line, 618, " %-*.*s: %*g, %*g\n", w, w, name ? name : "", a, u->steadyValue[i], b,
              u->steadyDerivative[i]);
    line[615] = '\0';
    aprint(0, line);
  }
  if (hint)
    aprint(0,
           "Consider enabling steady-state options in the model and/or used libraries. Alternatively,\nconsider the "
           "\"Model manipulation\" options in the \"Steady State Interface\".\n");
}

}  // extern "C"
