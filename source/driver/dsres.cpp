// The result file of a standalone run: a trajectory file whose "data_2"
// grows by one row per output point (two at an event), flushed at a bounded
// rate so that a viewer can follow the run.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dsdriver.h"
#include "qin_runtime.h"
#include "udstimer.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

// Word of the basic Integer record: auxiliaries are stored.
const int kStoreAuxiliaries = 7;

// Both row pointers point into the one buffer, so a single free releases them and both must be
// cleared with it.
void freeRows(SimulatorState& s, ResultFile& r) {
  free(s.resultBuffer);
  s.resultBuffer = nullptr;
  r.rowD = nullptr;
  r.rowR = nullptr;
}

// Processor clock in microseconds; -1 when it cannot be read.
double processorClock() {
  const clock_t c = clock();
  if (c == (clock_t)-1) return -1.0;
  return (double)c * (1e6 / (double)CLOCKS_PER_SEC);
}

// Answers whether the row about to be written should be flushed, and if so restarts the interval.
// An unreadable clock, a negative flushClock (the request for an immediate flush) or a clock that
// ran backwards all count as due. With a progressInterval of 1000000 and the last flush at
// 2000000, a row at 2500000 waits and one at 3000000 is flushed.
bool flushDue(const SimulatorState& s, ResultFile& r) {
  const double now = processorClock();
  const bool due =
      now < 0.0 || r.flushClock < 0.0 || now < r.flushClock || now - r.flushClock >= (double)s.progressInterval;
  if (due) r.flushClock = now;
  return due;
}

// Time and the result columns of one signal vector into the row buffer
// of the file's precision.
void fillRow(const SimulatorState& s, ResultFile& r, const double* signals, bool doubleRows) {
  if (doubleRows) {
    r.rowD[0] = s.currentTime;
    // Column 0 is the time, so the mapping through index starts at column 1.
    for (int i = 1; i < r.nColumns; ++i) r.rowD[i] = signals[r.index[i]];
  } else {
    r.rowR[0] = ds_convertToReal(s.currentTime);
    for (int i = 1; i < r.nColumns; ++i) r.rowR[i] = ds_convertToReal(signals[r.index[i]]);
  }
}

int append(ResultFile& r, bool doubleRows, int flush) {
  const int rc = doubleRows ? amatPutRdouble2(&r.file, r.rowD, flush) : amatPutRreal2(&r.file, r.rowR, flush);
  if (rc != 0) {
    aprint(2, amatError);
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

int ds_res_init(const char* path, int indexAbscissa) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return 1;
  ResultFile& r = d->result;
  // A repeated initialisation releases the earlier row buffer before the pointers are set anew.
  freeRows(s, r);
  s.resultFileState = 0;
  r.written = 0;
  r.flushClock = -1.0;
  if (s.settings.lres == 0) {
    if (s.basicI) s.basicI[kStoreAuxiliaries] = 0;
    // With storing switched off no row will ever come. Marking one as written makes ds_res_write2
    // return at once and lets callers that wait for a first row go on.
    r.written = 1;
    aadcs_TrajRemoveStatic();
    return 0;
  }
  r.traj = aadcs_setTraj(&r.nColumns, &r.index, indexAbscissa);
  if (!r.traj) return 1;
  const size_t n = r.nColumns > 0 ? (size_t)r.nColumns : 1;
  // One allocation holds a double row followed by a float row: three columns take 24 bytes and
  // then 12. The doubles come first so that both parts are aligned.
  s.resultBuffer = malloc(n * (sizeof(double) + sizeof(float)));
  if (!s.resultBuffer) {
    aprint(2, "Not enough storage for work arrays\n");
    aadcs_TrajRemoveStatic();
    return 1;
  }
  memset(s.resultBuffer, 0, n * (sizeof(double) + sizeof(float)));
  r.rowD = (double*)s.resultBuffer;
  r.rowR = (float*)(r.rowD + n);
  if (s.basicI) s.basicI[kStoreAuxiliaries] = s.settings.lw;
  AmatMatrix& rows = r.traj->data[1];
  rows.ncol = r.nColumns;
  // The type follows lprec, as does the choice of row buffer in ds_res_write; the two must agree
  // or rows would not match the matrix. It is set before atrajWinit gets the trajectory.
  rows.type = s.settings.lprec != 0 ? doubleMatrix : realMatrix;
  if (atrajWinit(path, r.traj, 1, s.settings.lform != 0, &r.file) != 0) {
    aprint(2, amatError);
    freeRows(s, r);
    aadcs_TrajRemoveStatic();
    return 1;
  }
  s.resultFileState = 1;
  return 0;
}

void ds_res_start(void) {
  DriverState* d = dsDriver();
  if (d) d->result.started = 1;
}

// outputRequest selects the rows: 0 none, 2 the second signal vector and then V (an event), -1 the
// second vector alone, other values V alone. Answers 1 only when a row could not be appended.
int ds_res_write(void) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  if (!d) return 0;
  ResultFile& r = d->result;
  if (s.settings.lres != 1 || r.outputRequest == 0) return 0;
  if (s.resultFileState != 1 || !r.rowD) return 0;
  // Asked only after the early returns, since a due flush restarts the interval even if no row
  // followed.
  const int flush = flushDue(s, r) ? 1 : 0;
  const bool doubleRows = s.settings.lprec != 0;
  if (r.outputRequest == 2 || r.outputRequest == -1) {
    fillRow(s, r, (const double*)s.block[QR_BLOCK_SIGNALS2], doubleRows);
    // The first row of an event pair is never flushed by itself; the flush is left to the second
    // row, so it covers both.
    if (append(r, doubleRows, r.outputRequest == -1 ? flush : 0) != 0) return 1;
    if (r.outputRequest == -1) {
      r.written = 1;
      r.lastRowTime = s.currentTime;
      return 0;
    }
  }
  fillRow(s, r, s.V, doubleRows);
  if (append(r, doubleRows, flush) != 0) return 1;
  r.written = 1;
  r.lastRowTime = s.currentTime;
  return 0;
}

// Makes sure the file has at least one row: it does nothing once a row is written, and otherwise
// raises a request of 0 to 1 so that ds_res_write does not skip it.
int ds_res_write2(SimulatorState*) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  if (!d || d->result.written) return 0;
  if (d->result.outputRequest == 0) d->result.outputRequest = 1;
  return ds_res_write();
}

int lastWrittenWithin(double dt) {
  SimulatorState& s = S();
  const DriverState* d = s.driver;
  if (!d) return 1;
  const ResultFile& r = d->result;
  // When no rows are being stored the answer is also 1, the same as for a recent row.
  if (!r.written || s.settings.lres != 1 || r.outputRequest == 0 || !r.rowD) return 1;
  const double now = s.currentTime;
  // The factor keeps a full step outside the window: with dt = 0.1 and a row at 2.0, time 2.05
  // answers 1, while 2.1 lies beyond 2.099999 and answers 0. A time before the last row answers 0
  // too.
  return (r.lastRowTime <= now && now <= r.lastRowTime + 0.99999 * dt) ? 1 : 0;
}

void ds_res_close2(int patch, double t) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  if (!d) return;
  ResultFile& r = d->result;
  freeRows(s, r);
  if (s.settings.lres == 0) return;
  if (s.resultFileState == 1) {
    // The value has to be in the file record before atrajWclose runs, and only a record in state 2
    // takes it.
    if (patch && r.file.patchState == 2) {
      r.file.patchValue = t;
      r.file.patchState = 3;
    }
    if (atrajWclose(&r.file, r.traj, 1) != 0) aprint(2, amatError);
    s.resultFileState = 0;
  }
  aadcs_TrajRemoveStatic();
}

void ds_res_close(void) { ds_res_close2(0, 0.0); }

// Real-time clock of the output grid: mode 0 starts it, mode 1 advances it to TIME; status from the clock.
int dsshared_(const int* mode, const double* time, int* status) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  if (!status || !d || !d->result.rowD) return 0;
  ResultFile& r = d->result;
  // The clock takes doubles, so rowD is filled whatever the file's precision; ds_res_init
  // allocates it in both cases.
  fillRow(s, r, s.V, true);
  if (*mode == 0) {
    *status = 0;
    if (udsTimerStart(r.rowD) != 0) return 2;
    return 0;
  }
  *status = udsTimerRun(r.rowD, s.U, *time);
  return 0;
}

}  // extern "C"
