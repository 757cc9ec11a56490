// Delay buffers: circular (time, value) histories for delay() and
// spatialDistribution().  One DelayBuffer per operator; the storage is one
// heap block of 2*size doubles, times first, values second.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qin_kernel.h"
#include "qin_runtime.h"

namespace {

// Keeps histories of signals in ring buffers and looks up what a signal was some time ago, or what
// a moving profile holds at a position. Entries run circularly from first to last with rising
// times, and read remembers the last hit so that the next search starts nearby. Continuous delays
// interpolate between samples, discrete delays store changes and hold the value between them, and
// the transport functions use the time array for positions. Storage comes from allocDelayBuffers,
// and a row must be initialized before it is read. The combined functions write before they read.
inline int nextIndex(const DelayBuffer& b, int i) { return i + 1 >= b.size ? 0 : i + 1; }
inline int prevIndex(const DelayBuffer& b, int i) { return i <= 0 ? b.size - 1 : i - 1; }

inline bool hasStorage(const DelayBuffer& b) { return b.time != nullptr && b.size > 0; }

// i lies among the stored entries first .. last (circularly).
inline bool isStored(const DelayBuffer& b, int i) {
  if (i < 0 || i >= b.size) return false;
  if (b.first <= b.last) return i >= b.first && i <= b.last;
  return i >= b.first || i <= b.last;
}

// A cached read position that no longer names a stored entry (after
// thinning or a rewind) restarts from the newest entry.
inline void validateRead(DelayBuffer& b) {
  if (!isStored(b, b.read)) b.read = b.last;
}

// Linear between entries a and c, and also beyond them when tr lies outside: (1, 10) and (3, 20)
// give 17.5 at 2.5. Equal times return the value at c, which avoids a division by zero.
inline double interpolate(const DelayBuffer& b, int a, int c, double tr) {
  const double dt = b.time[c] - b.time[a];
  if (dt == 0.0) return b.value[c];
  return b.value[a] + (b.value[c] - b.value[a]) * (tr - b.time[a]) / dt;
}

// Step last back over every entry at or after t, never past the oldest.
inline void rewind(DelayBuffer& b, double t) {
  while (b.last != b.first && b.time[b.last] >= t) b.last = prevIndex(b, b.last);
}

// Full buffer: keep the newest 30 %, drop about one in four of the rest.
void thin(DelayBuffer& b, int n) {
  const int j = (n + (int)(0.7 * b.size)) % b.size;
  int src = j;
  int dst = j;
  int count = 0;
  for (;;) {
    b.time[dst] = b.time[src];
    b.value[dst] = b.value[src];
    // The test follows the copy, so the oldest entry always survives and the history keeps its
    // full reach into the past.
    if (src == b.first) {
      b.first = dst;
      break;
    }
    ++count;
    if (count % 4 != 3) dst = prevIndex(b, dst);
    src = prevIndex(b, src);
  }
}

void raise(const char* text) { QuillrunError(text); }

}  // namespace

extern "C" {

// The records must be zeroed or come from an earlier call, because their old storage is freed.
// Returns 1 at the first failure, which includes a size of zero or less; records before it keep
// their new storage.
int allocDelayBuffers(DelayBuffer* records, int n, int size) {
  if (!records || n <= 0) return 0;
  for (int i = 0; i < n; ++i) {
    DelayBuffer& b = records[i];
    // Freeing time releases the values too, since both halves share one block.
    free(b.time);
    b.time = b.value = nullptr;
    b.size = 0;
    double* block = size > 0 ? (double*)calloc((size_t)2 * (size_t)size, sizeof(double)) : nullptr;
    if (!block) {
      char text[300];
      snprintf(text, sizeof text,
               "Failed to allocate memory for delay.\n You might decrease the number of delays\n  or the "
               "'double Buffersize=%d;' in quillon/source/dsblock5\n",
               size);
      raise(text);
      return 1;
    }
    b.time = block;
    b.value = block + size;
    b.size = size;
    b.first = b.read = b.last = 0;
  }
  return 0;
}

int copyDelay(DelayBuffer* destination, const DelayBuffer* source, int n) {
  if (!destination || !source) return 0;
  for (int i = 0; i < n; ++i) {
    DelayBuffer& d = destination[i];
    const DelayBuffer& s = source[i];
    // Storage is replaced only when the shapes differ; otherwise the destination block is reused
    // and no allocation can fail.
    if (d.size != s.size || (d.time == nullptr) != (s.time == nullptr)) {
      free(d.time);
      d.time = d.value = nullptr;
      d.size = 0;
      if (s.time && s.size > 0) {
        double* block = (double*)calloc((size_t)2 * (size_t)s.size, sizeof(double));
        if (!block) return 1;
        d.time = block;
      }
    }
    if (d.time) {
      // The pointer is derived from the destination's own block; copying the source pointer would
      // make both records share values.
      d.value = d.time + s.size;
      memcpy(d.time, s.time, (size_t)s.size * sizeof(double));
      memcpy(d.value, s.value, (size_t)s.size * sizeof(double));
    }
    d.delay = s.delay;
    d.size = d.time ? s.size : 0;
    d.first = s.first;
    d.read = s.read;
    d.last = s.last;
  }
  return 0;
}

void freeDelay(DelayBuffer* records, int n) {
  if (!records) return;
  for (int i = 0; i < n; ++i) {
    free(records[i].time);
    // Zeroing the record lets it be freed or allocated again without touching the old block.
    memset(&records[i], 0, sizeof(DelayBuffer));
  }
}

// ---- continuous delay -------------------------------------------------------

int delayIni2(DelayBuffer* records, int row, int, double delay, double t0, double u0) {
  DelayBuffer& b = records[row];
  if (!hasStorage(b) || b.size < 2) return 0;
  b.delay = delay;
  b.time[0] = t0 - fabs(delay) - 1e6;
  b.value[0] = u0;
  b.time[1] = t0;
  b.value[1] = u0;
  b.first = 0;
  b.read = b.last = 1;
  return 1;
}

double delayWrite2(DelayBuffer* records, int row, double t, double u) {
  DelayBuffer& b = records[row];
  if (!hasStorage(b)) return u;
  // A repeated or rejected step writes an earlier time again. With entries at 1, 2 and 3, a write
  // at 2 first drops 2 and 3, which keeps the times rising.
  rewind(b, t);
  const int n = nextIndex(b, b.last);
  b.last = n;
  // Thinning comes before the store, because slot n still holds the oldest entry, which has to be
  // moved away first.
  if (n == b.first) thin(b, n);
  b.time[n] = t;
  b.value[n] = u;
  return u;
}

double delayRead2(DelayBuffer* records, int row, double delayTime, double t) {
  DelayBuffer& b = records[row];
  b.delay = delayTime;
  const double tr = t - delayTime;
  int* iuser = getBasicIQuillrunStruct();
  if (iuser && iuser[QIN_I_IN_JACOBIAN] == 2) {
    if (!getenv("QIN_ENABLE_DELAY_LIN")) {
      raise(
          "A model using delay is linearized; the results would not be correct.\nIf you really want to get some "
          "results you can set the environment variable, QIN_ENABLE_DELAY_LIN, please contact support for more "
          "information.");
    }
    // Lowering the flag makes later reads skip this check until it is set to 2 again.
    iuser[QIN_I_IN_JACOBIAN] = 1;
  }
  if (!hasStorage(b)) return 0.0;
  // A single entry has no neighbour to interpolate with.
  if (b.first == b.last) return b.value[b.last];
  // Past the newest sample, the line through the last two entries is extended.
  if (tr > b.time[b.last]) {
    b.read = b.last;
    return interpolate(b, prevIndex(b, b.last), b.last, tr);
  }
  if (tr < b.time[b.first]) {
    char text[400];
    snprintf(text, sizeof text,
             "Extrapolation to past occured in Delay-Block No. %d: \nBuffersize(=%g) too small or DelayTime(=%g "
             "sec) too big\nfor chosen simulation settings\nYou might increase the double Buffersize=... in "
             "quillon/source/dsblock5",
             row, (double)b.size, delayTime);
    raise(text);
    return 0.0;
  }
  validateRead(b);
  // Both branches leave read at the first entry at or after tr, with a stored entry before it. For
  // times 0, 1, 2, 3 and tr = 1.5, a start at 3 walks back to 1 and then steps forward to 2. The
  // range tests above guarantee that the forward walk ends.
  if (tr > b.time[b.read]) {
    while (tr > b.time[b.read]) b.read = nextIndex(b, b.read);
  } else {
    while (b.read != b.first && b.time[b.read] >= tr) b.read = prevIndex(b, b.read);
    b.read = nextIndex(b, b.read);
  }
  return interpolate(b, prevIndex(b, b.read), b.read, tr);
}

double delayFunction2(DelayBuffer* records, int row, const char* name, double delayTime, double maxDelay, double t,
                      double u) {
  // The small factor tolerates rounding when the delay time equals its maximum.
  if (delayTime > 1.00001 * maxDelay) {
    char text[600];
    snprintf(text, sizeof text, "Delay time %g exceeded maximum delay time %g in \"%.400s\"\n", delayTime, maxDelay,
             name ? name : "");
    raise(text);
  }
  // Writing first makes the current sample available, so a delay of zero returns u.
  delayWrite2(records, row, t, u);
  return delayRead2(records, row, delayTime, t);
}

// ---- delay of a discrete signal --------------------------------------------------

void delayDWrite2(DelayBuffer* records, int row, double u, double t) {
  DelayBuffer& b = records[row];
  if (!hasStorage(b)) return;
  rewind(b, t);
  // Only changes are stored, and the comparison follows the rewind so that it uses the value valid
  // before t. Value 1 at time 3 and again at 4 leaves one entry.
  if (u == b.value[b.last]) return;
  b.last = nextIndex(b, b.last);
  // A full ring gives up its oldest change instead of being thinned, since dropping a change in
  // the middle would alter the held signal.
  if (b.last == b.first) b.first = nextIndex(b, b.first);
  b.time[b.last] = t;
  b.value[b.last] = u;
}

// Sets read to the entry in force at tr. Returns 0 when no later change is stored, leaving next
// untouched, and 1 when next holds a time.
int delayDnext2(DelayBuffer* records, int row, double* next, double tr) {
  DelayBuffer& b = records[row];
  if (!hasStorage(b)) return 0;
  if (tr >= b.time[b.last]) {
    b.read = b.last;
    return 0;
  }
  if (tr < b.time[b.first]) {
    char text[400];
    snprintf(text, sizeof text,
             "Extrapolation to past occured in Delay-Block No. %d: \nBuffersize(=%g) too small or too many changes "
             "for discrete variable\nfor chosen simulation settings\nYou might increase the double Buffersize=... "
             "in quillon/source/dsblock5",
             row, (double)b.size);
    raise(text);
    return 0;
  }
  validateRead(b);
  if (tr >= b.time[b.read]) {
    // The walk ends because tr lies before the newest entry. With changes at 3, 5 and 9 and tr =
    // 6, read stops at 5 and next is 9.
    for (int e = nextIndex(b, b.read);; e = nextIndex(b, e)) {
      *next = b.time[e];
      if (b.time[e] > tr) return 1;
      b.read = e;
    }
  }
  while (b.time[b.read] > tr) b.read = prevIndex(b, b.read);
  *next = b.time[b.read];
  return 1;
}

static int initDiscrete(DelayBuffer* records, int* initialized, int row, int n, double delay, double t, double u) {
  if (*initialized) return 1;
  *initialized = delayIni2(records, row, n, delay, t, u);
  if (!*initialized) return 0;
  // Dropping the entry at t0 leaves just the one far in the past, which holds the starting value.
  // A first write of the same value then adds nothing.
  records[row].read = records[row].last = 0;
  return 1;
}

double delayDDFunction2(DelayBuffer* records, int* initialized, int row, int n, int write, int* eventFlag, double u,
                        double delay, double t) {
  if (!initDiscrete(records, initialized, row, n, delay, t, u)) return u;
  DelayBuffer& b = records[row];
  if (!write) {
    *eventFlag = 0;
  } else {
    delayDWrite2(records, row, u, t);
    double next = 0.0;
    if (delayDnext2(records, row, &next, t - delay) == 0) {
      *eventFlag = 0;
    } else {
      // next is a stored change time; the delayed output changes delay later.
      double* duser = getBasicDQuillrunStruct();
      const double scale = duser ? duser[QIN_D_TIME_SCALE] : 0.0;
      const double due = next + delay;
      // A change due later than t, beyond rounding, is registered as a time event; otherwise the
      // flag reports it now. With t = 10, delay 2 and a change stored at 9, the event is set for
      // 11.
      if (due - (fabs(t) + scale) * 4e-14 > t) {
        registerTimeEvent(due);
        *eventFlag = 0;
      } else {
        *eventFlag = 1;
      }
    }
  }
  return b.value[b.read];
}

double delayDCFunction2(DelayBuffer* records, int* initialized, int row, int n, int write, double* crossing, double u,
                        double delay, double t, double, double, int, double* crossings, int* changed) {
  if (!initDiscrete(records, initialized, row, n, delay, t, u)) return 0.0;
  DelayBuffer& b = records[row];
  const double tr = t - delay;
  if (write) {
    delayDWrite2(records, row, u, t);
    // Comparing the read position before and after the search detects that the output has moved to
    // another stored change.
    const int before = b.read;
    double next = 0.0;
    delayDnext2(records, row, &next, tr);
    if (b.read != before && changed) *changed = 1;
  }
  const int r = b.read;
  if (crossing) *crossing = tr - b.time[r];
  if (crossings) {
    // The first value is negative while tr is past the current entry, and the second turns
    // negative once tr passes the next one. With changes at 3 and 5 and delay 2, t = 6 gives about
    // -1 and 1, and t = 7.1 makes the second about -0.1. Without a next entry it stays at 1.
    crossings[0] = -(tr - b.time[r]);
    crossings[1] = r == b.last ? 1.0 : 1e-16 - (tr - b.time[nextIndex(b, r)]);
  }
  return b.value[r];
}

// ---- spatialDistribution() --------------------------------------------------------

int transportIni2(DelayBuffer* records, int row, int size, double x0, double v0) {
  DelayBuffer& b = records[row];
  if (!hasStorage(b) || b.size < 4) return 0;
  // This sets the delay field; the two entries it stores are overwritten below.
  delayIni2(records, row, 0, 1.0, x0 + 1.0, v0);
  int c = size / 10;
  if (c < 0) c = 0;
  if (c + 4 > b.size) c = b.size - 4;
  b.time[0] = x0;
  b.time[1] = x0 + 1e-9;
  for (int i = 0; i < c; ++i) b.time[2 + i] = x0 + (i + 0.5) / c;
  b.time[c + 2] = x0 + 1.0 - 1e-9;
  b.time[c + 3] = x0 + 1.0;
  for (int i = 0; i <= c + 3; ++i) b.value[i] = v0;
  b.first = 0;
  b.last = c + 3;
  b.read = 1;
  return 1;
}

void transportPut2(DelayBuffer* records, int positive, int row, double in0, double in1, double x) {
  DelayBuffer& b = records[row];
  if (!hasStorage(b) || b.first == b.last) return;
  // Neighbours closer than this share one entry, which limits how densely the window is filled:
  // with size 100 the distance is 0.014.
  const double merge = 1.4 / b.size;
  if (positive) {
    // The edge has moved back into the window, so entries beyond it are discarded and the
    // outermost remaining one is placed at x.
    if (x > b.time[b.first]) {
      for (;;) {
        const int f = nextIndex(b, b.first);
        if (!(x > b.time[f])) break;
        // Stopping here keeps at least three entries; the middle one is moved just inside the edge
        // so that the order holds.
        if (f == prevIndex(b, b.last)) {
          b.time[f] = x + 1e-8;
          break;
        }
        if (b.read == b.first) b.read = f;
        b.first = f;
      }
      b.time[b.first] = x;
      b.value[b.first] = in0;
    } else if (x == b.time[b.first]) {
      b.value[b.first] = in0;
    } else {
      const int f = nextIndex(b, b.first);
      // The distance is taken to the second entry, so the outermost one slides along with x until
      // the gap is wide enough for a new entry.
      if (fabs(b.time[f] - x) < merge) {
        b.time[b.first] = x;
        b.value[b.first] = in0;
        return;
      }
      const int p = prevIndex(b, b.first);
      if (p != b.last) {
        // In a full ring the slot before first is last. If in0 differs little from the two nearest
        // values compared with its distance to the far end, the edge entry is overwritten. With
        // size 100 and a far distance of 1, the limit is 0.007. Otherwise the far entry is dropped
        // to make room.
        b.first = p;
      } else if (0.7 * fabs(in0 - b.value[b.last]) / b.size > fabs(in0 - b.value[f]) + fabs(in0 - b.value[b.first])) {
        // full: the new point replaces the oldest one at this end
      } else {
        const int dropped = b.last;
        b.last = prevIndex(b, b.last);
        // A cached position must not keep naming the dropped entry.
        if (b.read == dropped) b.read = b.last;
        b.first = p;
      }
      b.time[b.first] = x;
      b.value[b.first] = in0;
    }
  } else {
    // The mirror case works at the upper edge, one unit above x, and appends behind last.
    const double x1 = x + 1.0;
    if (x1 < b.time[b.last]) {
      for (;;) {
        const int e = prevIndex(b, b.last);
        if (!(x1 < b.time[e])) break;
        if (e == nextIndex(b, b.first)) {
          b.time[e] = x + 0.999999999;
          break;
        }
        if (b.read == b.last) b.read = e;
        b.last = e;
      }
      b.time[b.last] = x1;
      b.value[b.last] = in1;
    } else if (x1 == b.time[b.last]) {
      b.value[b.last] = in1;
    } else {
      const int e = prevIndex(b, b.last);
      if (fabs(b.time[e] - x1) < merge) {
        b.time[b.last] = x1;
        b.value[b.last] = in1;
        return;
      }
      const int p = nextIndex(b, b.last);
      if (p != b.first) {
        b.last = p;
      } else if (0.7 * fabs(in1 - b.value[b.first]) / b.size > fabs(in1 - b.value[e]) + fabs(in1 - b.value[b.last])) {
        // full: the new point replaces the newest one at this end
      } else {
        const int dropped = b.first;
        b.first = nextIndex(b, b.first);
        if (b.read == dropped) b.read = b.first;
        b.last = p;
      }
      b.time[b.last] = x1;
      b.value[b.last] = in1;
    }
  }
}

// Finds the pair around p, starting from the cached position, and interpolates. Outside the stored
// range the end value is returned, not extrapolated. The upper flag decides the backward walk at
// an entry exactly at p: it stops there when set and goes past it otherwise.
static double transportValueAt(DelayBuffer& b, double p, bool upper) {
  validateRead(b);
  // The pair needs an entry before read, so read may not stand on first.
  if (b.read == b.first) b.read = nextIndex(b, b.first);
  while (b.read != b.last && p > b.time[b.read]) b.read = nextIndex(b, b.read);
  for (;;) {
    const int a = prevIndex(b, b.read);
    if (a == b.first) break;
    if (upper ? !(b.time[a] > p) : !(b.time[a] >= p)) break;
    b.read = a;
  }
  const int c = b.read;
  const int a = prevIndex(b, c);
  if (b.time[a] >= p) return b.value[a];
  if (p >= b.time[c]) return b.value[c];
  return interpolate(b, a, c, p);
}

void transportGet2(DelayBuffer* records, int positive, int row, double* outLeft, double* outRight, double in0,
                   double in1, double x) {
  DelayBuffer& b = records[row];
  if (!hasStorage(b) || b.first == b.last) {
    *outLeft = in0;
    *outRight = in1;
    return;
  }
  // The side where material enters shows its input directly, and the opposite side reads the
  // profile one window length away.
  if (positive) {
    *outLeft = in0;
    *outRight = transportValueAt(b, x + 1.0, true);
  } else {
    *outRight = in1;
    *outLeft = transportValueAt(b, x, false);
  }
}

void transportFunction3(DelayBuffer* records, int positive, int row, double* outLeft, double* outRight, int put,
                        double in0, double in1, double x) {
  if (put) transportPut2(records, positive, row, in0, in1, x);
  transportGet2(records, positive, row, outLeft, outRight, in0, in1, x);
}

SpatialDistributionPair spatialDistribution_M2(DelayBuffer* records, int row, int positive, int put, double in0,
                                               double in1, double x) {
  SpatialDistributionPair r = {0.0, 0.0};
  // The negated x makes a growing argument with positive set move the lower edge down, so new
  // points are added before first.
  transportFunction3(records, positive, row, &r.left, &r.right, put, in0, in1, -x);
  return r;
}

SpatialDistributionPair spatialDistribution_M1(DelayBuffer* records, int row, int size, double x,
                                               RealArray initialPoints, RealArray initialValues) {
  AssertModelicaF(initialPoints.ndims == 1, "initialPoints.ndims==1", "Initial Points should be a vector");
  AssertModelicaF(initialValues.ndims == 1, "initialValues.ndims==1", "Initial Values should be a vector");
  AssertModelicaF(initialPoints.dims[0] == initialValues.dims[0], "initialPoints.dims[0]==initialValues.dims[0]",
                  "Initial Points and Values should have size");
  SpatialDistributionPair r = {0.0, 0.0};
  const int n = initialPoints.dims[0];
  const double* p = initialPoints.data;
  const double* v = initialValues.data;
  if (n <= 0) {
    r.left = transportIni2(records, row, size, x, 0.0);
    r.right = 0.0;
    return r;
  }
  // Starting values for a single point, where the loop below does not run.
  double left = v[n - 1], right = v[n - 1];
  const int ini = transportIni2(records, row, size, x + p[n - 1], v[n - 1]);
  // Points are inserted from the last to the first, because the lower edge grows towards smaller
  // positions. This expects the initial points in ascending order.
  for (int i = n - 2; i >= 0; --i) {
    // The loop runs only for two or more points, so p[1] exists here.
    if (i == 0 && p[0] == 0.0 && p[1] > 1e-13)
      transportFunction3(records, 1, row, &left, &right, 1, v[i], v[i], x + 1e-13);
    transportFunction3(records, 1, row, &left, &right, 1, v[i], v[i], x + p[i]);
  }
  // The left field carries the success flag of transportIni2, 1 or 0, rather than a signal value.
  r.left = ini;
  r.right = right;
  return r;
}

}  // extern "C"
