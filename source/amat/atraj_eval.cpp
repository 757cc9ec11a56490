// Evaluation of trajectory signals: linear and convex Hermite spline
// interpolation, extrapolation, jumps, and x-y resampling.  One template
// serves float32 and float64 data.
#include <stdlib.h>
#include <string.h>

#include "amat_internal.h"
#include "atraj.h"

using amat::setError;
using amat::str;

extern "C" {

// Row k-1 holds the k+1 coefficients of an even polynomial P(u) with u = s*s, lowest power first.
// The coefficients of a row sum to zero (0.625 - 0.75 + 0.125 = 0), so P vanishes at s = -1 and s
// = 1 and the curve built in spline() meets its two end points exactly there. The first
// coefficient is the weight of the middle knot at s = 0.
const double poly[4][5] = {{0.5, -0.5, 0, 0, 0},
                           {0.625, -0.75, 0.125, 0, 0},
                           {0.6875, -0.9375, 0.3125, -0.0625, 0},
                           {0.7265625, -1.09375, 0.546875, -0.21875, 0.0390625}};
// Derivatives belonging to poly: d/ds P(s*s) = s * Q(s*s), with Q in row k-1. For order 2, 2 *
// -0.75 = -1.5 and 4 * 0.125 = 0.5. A change in poly must be carried over here, or the Newton
// iteration in spline() uses a wrong slope.
const double polyd[4][4] = {
    {-1.0, 0, 0, 0}, {-1.5, 0.5, 0, 0}, {-1.875, 1.25, -0.375, 0}, {-2.1875, 2.1875, -1.3125, 0.3125}};

}  // extern "C"

namespace {

template <class T>
struct Num;
template <>
struct Num<double> {
  // This is 100 times the machine epsilon of double; the float version uses the same factor. It
  // serves both as a relative tolerance in up() and down() and as an absolute one in line() and
  // spline().
  static constexpr double eps = 2.220446049250313e-14;
};
template <>
struct Num<float> {
  static constexpr float eps = 1.1920929e-05f;
};

// Moves v towards plus infinity by a relative eps, so a negative value shrinks in magnitude. Near
// zero a relative step would vanish, so a fixed 2*eps is returned instead: for double, up(1) is
// about 1 + 2.2e-14 and up(0) about 4.4e-14. Abscissa values that do not exceed up() of their
// predecessor count as equal, which is how jumps are recognised.
template <class T>
T up(T v) {
  const T e = Num<T>::eps;
  if (v > e) return v * ((T)1 + e);
  if (v < -e) return v * ((T)1 - e);
  return (T)2 * e;
}

// Mirror image of up(), moving towards minus infinity. The resampling loop in xyData uses it to
// stop the grid just short of a jump or of the end.
template <class T>
T down(T v) {
  const T e = Num<T>::eps;
  if (v > e) return v * ((T)1 - e);
  if (v < -e) return v * ((T)1 + e);
  return -((T)2 * e);
}

bool isFloat(int type) { return type == realMatrix || type == realRowMatrix; }
bool isRowType(int type) { return type == realRowMatrix || type == doubleRowMatrix; }

// Abscissa value i of an entry, in the entry's own precision.
template <class T>
T xAt(const AtrajAbscissa* a, int i) {
  // The abscissa is column 0. In the dense column-major types it occupies the first nrow elements,
  // so i indexes it directly; the row types need one pointer step per row. The default branch
  // relies on atrajEvalInit having admitted just the four floating-point types.
  switch (a->type) {
    case realMatrix:
      return (T)((const float*)a->data)[i];
    case doubleMatrix:
      return (T)((const double*)a->data)[i];
    case realRowMatrix:
      return (T)((const float* const*)a->data)[i][0];
    default:
      return (T)((const double* const*)a->data)[i][0];
  }
}

template <class T>
T yAt(const AtrajSignal* s, int i) {
  // The storage type comes from the abscissa, as both belong to the same data matrix. For dense
  // types values already points at the start of the signal's column, so column is needed in the
  // row types alone. The signal must have an abscissa.
  switch (s->abscissa->type) {
    case realMatrix:
      return (T)((const float*)s->values)[i];
    case doubleMatrix:
      return (T)((const double*)s->values)[i];
    case realRowMatrix:
      return (T)((const float* const*)s->values)[i][s->column];
    default:
      return (T)((const double* const*)s->values)[i][s->column];
  }
}

// Searches forward from the stored interval for the first row beyond t, tolerance included, and
// returns the row before it. On x = 0, 1, 1, 2 with t = 1 the result is row 2, the right side of
// the jump. It does not step back: if the stored row is already beyond t, that row is returned. An
// empty matrix gives -1, and the result is kept in interval for the next search.
template <class T>
int tSearchT(AtrajAbscissa* a, T t) {
  const T tt = up(t);
  const int r = a->interval;
  int result;
  // moveOverJumpT can leave interval equal to nrow, so this test must precede the read of row r.
  if (r >= a->nrow) {
    result = a->nrow - 1;
  } else if (xAt<T>(a, r) > tt) {
    result = r;
  } else {
    result = a->nrow - 1;
    for (int i = r + 1; i < a->nrow; ++i)
      if (xAt<T>(a, i) > tt) {
        result = i - 1;
        break;
      }
  }
  a->interval = result;
  return result;
}

// Skips equal abscissa values at the start of a segment so that it begins with a row followed by a
// real step. With x = 1, 1, 1, 2 and first = 0, first and interval become 2. If no step follows,
// as with a single row, both become nrow; first then lies behind last, which evaluate() treats as
// a constant signal.
template <class T>
void moveOverJumpT(AtrajAbscissa* a) {
  for (int i = a->first + 1; i < a->nrow; ++i)
    if (xAt<T>(a, i) > up(xAt<T>(a, i - 1))) {
      a->first = a->interval = i - 1;
      return;
    }
  a->first = a->interval = a->nrow;
}

// Finds the end of the segment containing interval: the last row before the abscissa stops
// increasing. For x = 0, 1, 1, 2 from row 0 this gives last = 1 and endValue = 1. The scan begins
// at interval, so that field must be positioned before the call. Without a further jump the
// segment extends to the final row.
template <class T>
double getNextJumpT(AtrajAbscissa* a, int* isJump) {
  int jump = 0;
  for (int i = a->interval + 1; i < a->nrow; ++i)
    if (i >= 1 && xAt<T>(a, i) <= up(xAt<T>(a, i - 1))) {
      a->last = i - 1;
      a->endValue = (double)xAt<T>(a, i - 1);
      jump = 1;
      break;
    }
  if (!jump) {
    a->last = a->nrow - 1;
    a->endValue = a->nrow > 0 ? (double)xAt<T>(a, a->nrow - 1) : 0.0;
  }
  a->endIsJump = jump;
  if (isJump) *isJump = jump;
  return a->endValue;
}

// Smallest end that is a jump, else the largest end but at least floor.
void findNextJump(AtrajEvalInfo* e, double floor) {
  // Signals from different matrices may jump at different times, so the earliest jump wins and
  // none is stepped over. Jump ends 3 and 5 beside a plain end 10 give 3; with plain ends 5 and 10
  // alone the result is 10 and jumpPending is 0.
  bool found = false;
  double best = 0, largest = floor;
  for (int p = 0; p < e->nAbscissa; ++p) {
    const AtrajAbscissa& a = e->abscissa[p];
    if (a.endIsJump) {
      if (!found || a.endValue < best) best = a.endValue;
      found = true;
    } else if (a.endValue > largest) {
      largest = a.endValue;
    }
  }
  e->jumpPending = found ? 1 : 0;
  e->nextJump = found ? best : largest;
}

// Straight line through rows i and i+1 at t; a zero step gives row i+1.
template <class T>
T line(const AtrajAbscissa* a, const AtrajSignal* s, int i, T t) {
  const T x0 = xAt<T>(a, i), x1 = xAt<T>(a, i + 1);
  const T y0 = yAt<T>(s, i), y1 = yAt<T>(s, i + 1);
  const T d = x1 - x0;
  // The tolerance is absolute and avoids a division by a vanishing step. Outside the two rows the
  // formula continues the line, which evaluate() uses for extrapolation. Row i+1 must exist.
  if (d >= -Num<T>::eps && d <= Num<T>::eps) return y1;
  return y0 + (y1 - y0) * (t - x0) / d;
}

// Evaluates c[0] + c[1]*u + ... with n coefficients from the highest power down; n must be at
// least 1.
template <class T>
T horner(const double* c, int n, T u) {
  T v = (T)c[n - 1];
  for (int i = n - 2; i >= 0; --i) v = (T)c[i] + u * v;
  return v;
}

// Convex Hermite spline of order k on the current segment.
template <class T>
T spline(const AtrajAbscissa* a, const AtrajSignal* s, int k, T t) {
  // Knot numbers below are relative to the segment, so neighbours are not taken from across a
  // jump. With fewer than three rows there is no middle knot and the straight line is used.
  const int f = a->first, n = a->last - a->first + 1, r = a->interval - f;
  if (n <= 2) return line(a, s, a->interval, t);
  auto px = [&](int i) { return xAt<T>(a, f + i); };
  auto py = [&](int i) { return yAt<T>(s, f + i); };
  // The curve piece runs from L to R and is pulled towards knot m. L and R are midpoints between
  // neighbouring knots, except at the segment ends, where they are the first and last knots. With
  // five knots and t in interval 1, the left half uses m = 1 and the right half m = 2, so
  // neighbouring pieces meet at the shared midpoint. In the last interval m stays at r, which
  // keeps m+1 a valid knot.
  int m;
  T Lx, Ly, Rx, Ry;
  if (r == 0) {
    m = 1;
    Lx = px(0);
    Ly = py(0);
  } else if (t >= (px(r) + px(r + 1)) / (T)2 && r + 2 <= n - 1) {
    m = r + 1;
    Lx = (px(r) + px(r + 1)) / (T)2;
    Ly = (py(r) + py(r + 1)) / (T)2;
  } else {
    m = r;
    if (r == 1) {
      Lx = px(0);
      Ly = py(0);
    } else {
      Lx = (px(r - 1) + px(r)) / (T)2;
      Ly = (py(r - 1) + py(r)) / (T)2;
    }
  }
  if (m + 1 < n - 1) {
    Rx = (px(m) + px(m + 1)) / (T)2;
    Ry = (py(m) + py(m + 1)) / (T)2;
  } else {
    Rx = px(n - 1);
    Ry = py(n - 1);
  }
  const T Vx = px(m), Vy = py(m);
  const double* P = poly[k - 1];
  const double* Q = polyd[k - 1];
  const int np = k + 1, nq = k;
  // The piece is the parametric curve x = E + h*s + v*P(s*s), y = M + (Ry-M)*s + (Vy-M)*P(s*s),
  // with s from -1 at L to 1 at R. For knots (0,0), (1,1), (2,0), order 1 and t = 1, s is 0 and y
  // is 0.5: the curve approaches the middle knot without passing through it. Order 4 gives
  // 0.7265625 there.
  const T E = (Lx + Rx) / (T)2;
  const T h = Rx - E;
  const T v = Vx - E;
  const T tau = t - E;
  const T M = (Ly + Ry) / (T)2;
  const T sv = v > 0 ? (T)1 : (v < 0 ? (T)-1 : (T)0);
  T sp;
  if (sv * tau >= (T)P[0] * v)
    sp = 0;
  else
    sp = v > 0 ? (T)-1 : (T)1;
  // Newton iteration solves x(s) = t for s. When the knot lies midway between L and R, v is 0, x
  // is linear in s and the first step already lands on tau/h. If 49 steps do not bring the change
  // below eps, the straight line after the loop supplies the value.
  for (int it = 0; it < 49; ++it) {
    const T u = sp * sp;
    const T delta = (tau - h * sp - v * horner<T>(P, np, u)) / (h + v * sp * horner<T>(Q, nq, u));
    sp = sp + delta;
    if ((delta < 0 ? -delta : delta) <= Num<T>::eps) {
      const T uu = sp * sp;
      return M + (Ry - M) * sp + (Vy - M) * horner<T>(P, np, uu);
    }
  }
  return line(a, s, a->interval, t);
}

const char* kNull = "Unexpected null-pointer";

// Evaluates every selected signal at t; Y is the output type.
template <class T, class Y>
int evaluate(Atraj* traj, Y* y, T t, int wantType, const char* typeName, bool rowsLinear) {
  // Returns 0 on success and 1 on failure. The selection must have been made by atrajEvalInit, and
  // t is expected to belong to the current segment; a jump is passed by atrajEvalNextInterval and
  // not by a larger t.
  if (!traj || !traj->evalInfo) {
    setError("%s", kNull);
    return 1;
  }
  AtrajEvalInfo* e = traj->evalInfo;
  // Once a selection exists, a failure clears the whole output, including values already computed
  // in the signal loop.
  auto zero = [&]() {
    for (int i = 0; i < e->nSignal; ++i) y[i] = 0;
    return 1;
  };
  if (e->type != wantType) {
    setError("Signal \"%.400s\" has not type \"%.400s\".\n", e->nSignal > 0 ? str(e->signal[0].name) : "", typeName);
    return zero();
  }
  // The row is located once per abscissa, before the signal loop, since signals of one matrix
  // share it. The search starts at the row of the previous call, so small steps of t in either
  // direction are cheap. It stays within first..last and thus does not cross a jump.
  for (int p = 0; p < e->nAbscissa; ++p) {
    AtrajAbscissa* a = &e->abscissa[p];
    if (a->last < a->first || a->first >= a->nrow) continue;
    int r = a->interval;
    if (r < a->first) r = a->first;
    if (r > a->last) r = a->last;
    // Equality with the upper row does not advance the interval: on x = 0, 1, 2 from row 0, t = 1
    // stays in interval 0.
    if (t < xAt<T>(a, r)) {
      while (r > a->first && xAt<T>(a, r) > t) --r;
    } else {
      while (r < a->last && xAt<T>(a, r + 1) < t) ++r;
    }
    a->interval = r;
  }
  const bool f32 = sizeof(T) == sizeof(float);
  for (int i = 0; i < e->nSignal; ++i) {
    const AtrajSignal* s = &e->signal[i];
    const AtrajAbscissa* a = s->abscissa;
    // A name not found by atrajEvalInit has no abscissa; its y entry keeps the value the caller
    // put there.
    if (!a) continue;
    const int f = a->first, l = a->last;
    T v;
    // No increasing step exists in this segment, for instance in a one-row matrix, so the signal
    // is constant at its last row.
    if (l < f) {
      v = yAt<T>(s, l);
    } else if (f32 ? t <= xAt<T>(a, f) : t < xAt<T>(a, f)) {
      v = s->extrapolation == 1 && f != l ? line(a, s, f, t) : yAt<T>(s, f);
    } else if (t >= xAt<T>(a, l)) {
      v = s->extrapolation == 1 && f != l ? line(a, s, l - 1, t) : yAt<T>(s, l);
    } else if (s->interpolation == 0 || (rowsLinear && s->interpolation >= 1 && s->interpolation <= 4)) {
      v = line(a, s, a->interval, t);
    } else if (s->interpolation >= 1 && s->interpolation <= 4) {
      v = spline(a, s, s->interpolation, t);
    } else {
      setError("Interpolation type = %d of signal \"%.400s\" is unknown.\n", s->interpolation, str(s->name));
      return zero();
    }
    y[i] = (Y)(s->sign < 0 ? -v : v);
  }
  return 0;
}

// The steps depend on each other: interval is reset because tSearchT looks forward, the row found
// becomes the segment start, equal rows there are skipped, and the segment end is sought from that
// point. findNextJump needs the ends of all entries and so comes last.
template <class T>
void positionAll(AtrajEvalInfo* e, T t0) {
  for (int p = 0; p < e->nAbscissa; ++p) {
    AtrajAbscissa* a = &e->abscissa[p];
    a->interval = 0;
    a->interval = tSearchT<T>(a, t0);
    a->first = a->interval;
    a->last = a->nrow - 1;
    a->endIsJump = 0;
    a->endValue = 0;
  }
  for (int p = 0; p < e->nAbscissa; ++p) {
    moveOverJumpT<T>(&e->abscissa[p]);
    getNextJumpT<T>(&e->abscissa[p], nullptr);
  }
  findNextJump(e, 0.0);
}

// Drops the selected signals but keeps the abscissa array, which the next selection reuses. Signal
// names are not freed since they point into the trajectory's name matrix.
void clearSelection(AtrajEvalInfo* e) {
  free(e->signal);
  e->signal = nullptr;
  for (int i = 0; i < e->nAbscissaAlloc; ++i) {
    e->abscissa[i].slot = -1;
    e->abscissa[i].matrix = -1;
  }
  e->nAbscissa = 0;
  e->nSignal = 0;
  e->jumpPending = 0;
  e->nextJump = 0;
}

// dataInfo is column-major with one row per signal. Column 0 is the 1-based data matrix number,
// column 1 the signed 1-based column, column 2 the interpolation and column 3 the extrapolation.
int info(const Atraj* t, int i, int c) { return ((const int*)t->dataInfo.data)[i + c * t->dataInfo.nrow]; }

}  // namespace

extern "C" {

// For float data t is rounded to float first, so it is compared in the precision of the stored
// values.
int tSearch(AtrajAbscissa* a, double t) {
  if (!a) {
    setError("%s", kNull);
    return -1;
  }
  return isFloat(a->type) ? tSearchT<float>(a, (float)t) : tSearchT<double>(a, t);
}

void moveOverJump(AtrajAbscissa* a) {
  if (!a) {
    setError("%s", kNull);
    return;
  }
  if (isFloat(a->type))
    moveOverJumpT<float>(a);
  else
    moveOverJumpT<double>(a);
}

double getNextJump(AtrajAbscissa* a, int* isJump) {
  if (!a) {
    setError("%s", kNull);
    return -1;
  }
  return isFloat(a->type) ? getNextJumpT<float>(a, isJump) : getNextJumpT<double>(a, isJump);
}

// Walks through the segments on a local copy, leaving the caller's position untouched. On x = 0,
// 1, 1, 2 the first pass stays at row 0 and finds a jump, and the second starts at row 2 and
// raises the count to 1. Equal rows at the start also count, and a one-row matrix gives 1; xyData
// uses the number to size its buffers.
int getJumpNumber(const AtrajAbscissa* a) {
  if (!a) {
    setError("%s", kNull);
    return -1;
  }
  AtrajAbscissa c = *a;
  c.first = 0;
  c.interval = 0;
  int count = 0, isJump = 0;
  do {
    moveOverJump(&c);
    if (c.first != 0) ++count;
    getNextJump(&c, &isJump);
    c.first = c.last;
  } while (isJump);
  return count;
}

int atrajEvalClear(Atraj* traj) {
  if (!traj) {
    setError("%s", kNull);
    return 1;
  }
  if (traj->evalInfo) clearSelection(traj->evalInfo);
  return 0;
}

// Selects signals by name, or the whole trajectory in stored order when names is null, and
// positions them at t0. Returns 0 on success, 1 when some names were not found while the others
// are ready for use, and 2 on failure. An earlier selection is replaced.
int atrajEvalInit(Atraj* traj, const char* const* names, int nname, double t0) {
  if (!traj) {
    setError("Argument traj=Null of function atrajEvalInit.\n");
    return 2;
  }
  if (names && nname < 1) {
    setError("Argument nname=%d is wrong.\n", nname);
    return 2;
  }
  if (traj->nData < 1) {
    setError("Trajectory has no data.\n");
    return 2;
  }
  AtrajEvalInfo* e = traj->evalInfo;
  // The evaluation structure is built at the first call and reused afterwards. Its abscissa array
  // has one entry per data matrix and is not resized, so the matrices and their common type must
  // stay as they were.
  if (!e) {
    const int type = traj->data[0].type;
    if (type != realMatrix && type != doubleMatrix && type != realRowMatrix && type != doubleRowMatrix) {
      setError("Trajectory data has not real or double precision type\n(data_%d.type = \"%.400s\").\n", 1,
               amat::typeName(type));
      return 2;
    }
    for (int i = 1; i < traj->nData; ++i)
      if (traj->data[i].type != type) {
        setError("Trajectory has different precisions for its data matrices.\n");
        return 2;
      }
    const size_t bytes = sizeof(AtrajEvalInfo) + sizeof(AtrajAbscissa) * (size_t)traj->nData;
    e = (AtrajEvalInfo*)calloc(1, sizeof(AtrajEvalInfo));
    AtrajAbscissa* ab = (AtrajAbscissa*)calloc((size_t)traj->nData, sizeof(AtrajAbscissa));
    // Either allocation may have failed alone, so both are released; traj->evalInfo is set only
    // once both exist.
    if (!e || !ab) {
      free(e);
      free(ab);
      setError(
          "Not possible to allocate enough storage (= %d bytes) to build\ninternal datastructure for fast "
          "evaluation of a trajectory.\n",
          (int)bytes);
      return 2;
    }
    e->abscissa = ab;
    e->type = type;
    e->nAbscissaAlloc = traj->nData;
    traj->evalInfo = e;
  }
  clearSelection(e);
  const int nsig = traj->name.nrow > 0 ? traj->name.nrow : 0;
  const int n = names ? nname : nsig;
  // At least one element is requested, so a null result can only mean that memory ran out.
  e->signal = (AtrajSignal*)calloc((size_t)(n > 0 ? n : 1), sizeof(AtrajSignal));
  if (!e->signal) {
    setError(
        "Not possible to allocate enough storage (= %d bytes) to build\ninternal datastructure for fast "
        "evaluation of a trajectory.\n",
        (int)(sizeof(AtrajSignal) * (size_t)n));
    return 2;
  }
  e->nSignal = n;
  char missing[AMAT_ERROR_SIZE];
  size_t mlen = 0;
  missing[0] = '\0';
  bool anyMissing = false;
  auto failed = [&]() {
    clearSelection(e);
    return 2;
  };
  for (int q = 0; q < n; ++q) {
    AtrajSignal* s = &e->signal[q];
    s->sign = 1;
    const int i = names ? amatTextFind(names[q], traj->name) : q;
    if (i < 0) {
      anyMissing = true;
      const char* nm = str(names[q]);
      const size_t need = 3 + strlen(nm) + 1;
      // A name that does not fit is left out whole, while anyMissing still records it. Each entry
      // takes three blanks, the name and a newline: "abc" needs 7 bytes.
      if (mlen + need <= AMAT_ERROR_SIZE - 1) {
        memcpy(missing + mlen, "   ", 3);
        memcpy(missing + mlen + 3, nm, strlen(nm));
        missing[mlen + need - 1] = '\n';
        mlen += need;
        missing[mlen] = '\0';
      }
      continue;
    }
    const int j = info(traj, i, 0), k = info(traj, i, 1);
    // The first signal with matrix number 0 is the abscissa itself and is read from the last data
    // matrix. Other numbers are 1-based, so 1 refers to data[0].
    const int mIndex = (i == 0 && j == 0) ? traj->nData - 1 : j - 1;
    if (mIndex < 0 || mIndex >= traj->nData) {
      setError(
          "Wrong argument traj->info of function atrajEvalInit\n(data matrix index (= %d) is out of range "
          "1..%d).\n",
          j, traj->nData);
      return failed();
    }
    const AmatMatrix& d = traj->data[mIndex];
    // The sign of the column means negation: k = -3 reads column 3 and evaluate() negates the
    // value.
    const int ak = k < 0 ? -k : k;
    if (ak < 1 || ak > d.ncol) {
      setError("Wrong argument traj->info of function atrajEvalInit\n(column (= %d) is out of range 1..%d).\n", ak,
               d.ncol);
      return failed();
    }
    // The array serves two numberings: slot is looked up by data matrix, while the other fields
    // belong to the packed list of used entries 0..nAbscissa-1. If signals use matrices 1, 1 and 0
    // in turn, matrix 1 gets slot 0 and matrix 0 gets slot 1.
    if (e->abscissa[mIndex].slot < 0) {
      const int p = e->nAbscissa++;
      e->abscissa[mIndex].slot = p;
      e->abscissa[p].matrix = mIndex;
    }
    AtrajAbscissa* a = &e->abscissa[e->abscissa[mIndex].slot];
    s->abscissa = a;
    s->interpolation = info(traj, i, 2);
    s->extrapolation = info(traj, i, 3);
    s->sign = k < 0 ? -1 : 1;
    s->name = ((char**)traj->name.data)[i];
    // A row type keeps its row pointers and a column index. A dense type gets a pointer to its
    // column start: with 100 rows, column 3 begins at element 200.
    if (isRowType(d.type)) {
      s->values = d.data;
      s->column = ak - 1;
    } else {
      const size_t es = d.type == realMatrix ? sizeof(float) : sizeof(double);
      s->values = (char*)d.data + es * (size_t)(ak - 1) * (size_t)d.nrow;
      s->column = 0;
    }
  }
  for (int p = 0; p < e->nAbscissa; ++p) {
    AtrajAbscissa* a = &e->abscissa[p];
    const AmatMatrix& d = traj->data[a->matrix];
    a->data = d.data;
    a->nrow = d.nrow;
    a->type = d.type;
  }
  if (isFloat(e->type))
    positionAll<float>(e, (float)t0);
  else
    positionAll<double>(e, t0);
  // Reported after positioning, so the signals that were found can be evaluated despite the return
  // value 1.
  if (anyMissing) {
    memcpy(amatError, missing, mlen + 1);
    return 1;
  }
  return 0;
}

int atrajEvalD(Atraj* traj, double* y, double t) {
  if (traj && traj->evalInfo && traj->evalInfo->type == realMatrix) return atrajEvalRD(traj, y, t);
  return evaluate<double, double>(traj, y, t, doubleMatrix, "doubleMatrix", false);
}

int atrajEvalR(Atraj* traj, float* y, float t) {
  return evaluate<float, float>(traj, y, t, realMatrix, "realMatrix", false);
}

int atrajEvalRD(Atraj* traj, double* y, double t) {
  if (!traj || !traj->evalInfo) {
    setError("%s", kNull);
    return 1;
  }
  const int n = traj->evalInfo->nSignal;
  // In place: the float32 values occupy the front of y.
  unsigned char* bytes = (unsigned char*)y;
  // Narrowing runs upwards because float i never covers a double not yet read. The caller's values
  // are converted too, so entries of names not found come back unchanged except for rounding to
  // float.
  for (int i = 0; i < n; ++i) {
    double d;
    memcpy(&d, bytes + sizeof(double) * (size_t)i, sizeof d);
    const float f = (float)d;
    memcpy(bytes + sizeof(float) * (size_t)i, &f, sizeof f);
  }
  const int r = atrajEvalR(traj, (float*)bytes, (float)t);
  // Widening runs downwards: double 1 covers bytes 8 to 15, where floats 2 and 3 have already been
  // read. An upward loop would destroy floats before they are converted.
  for (int i = n - 1; i >= 0; --i) {
    float f;
    memcpy(&f, bytes + sizeof(float) * (size_t)i, sizeof f);
    const double d = f;
    memcpy(bytes + sizeof(double) * (size_t)i, &d, sizeof d);
  }
  return r;
}

int atrajEvalRowD(Atraj* traj, double* y, double t) {
  return evaluate<double, double>(traj, y, t, doubleRowMatrix, "doubleRowMatrix", true);
}

int atrajEvalRowR(Atraj* traj, float* y, float t) {
  return evaluate<float, float>(traj, y, t, realRowMatrix, "realRowMatrix", true);
}

double atrajEvalNextJump(Atraj* traj, int* jump) {
  if (!traj) {
    setError("%s", kNull);
    return 0;
  }
  // With nothing selected the result is 0 and *jump is left as the caller set it.
  if (!traj->evalInfo || traj->evalInfo->nSignal == 0) return 0;
  if (jump) *jump = traj->evalInfo->jumpPending;
  return traj->evalInfo->nextJump;
}

// Moves on to the segments that start at the pending jump. On x = 0, 1, 1, 2 with the jump at 1,
// tSearch gives row 2, which is not below last = 1, so first becomes 2 and last 3. An abscissa
// whose segment continues beyond the jump keeps its bounds. Evaluate the left values before this
// call.
void atrajEvalNextInterval(Atraj* traj) {
  if (!traj || !traj->evalInfo || !traj->evalInfo->jumpPending) return;
  AtrajEvalInfo* e = traj->evalInfo;
  const double T = e->nextJump;
  for (int p = 0; p < e->nAbscissa; ++p) {
    AtrajAbscissa* a = &e->abscissa[p];
    const int d = tSearch(a, T);
    if (d < a->last) continue;
    a->first = d;
    getNextJump(a, nullptr);
  }
  findNextJump(e, T);
}

}  // extern "C"

// ---- x-y data ---------------------------------------------------------------------

namespace {

int nsigOf(const Atraj* t) { return t->name.nrow > 0 ? t->name.nrow : 0; }

// Abscissa value r of data matrix m as double.
double rowX(const AmatMatrix& m, int r, int c) {
  switch (m.type) {
    case realMatrix:
      return ((const float*)m.data)[r + c * m.nrow];
    case doubleMatrix:
      return ((const double*)m.data)[r + c * m.nrow];
    case realRowMatrix:
      return ((const float* const*)m.data)[r][c];
    case doubleRowMatrix:
      return ((const double* const*)m.data)[r][c];
    case integerMatrix:
      return ((const int*)m.data)[r + c * m.nrow];
    default:
      return 0;
  }
}

template <class Y>
int evalAny(Atraj* traj, Y* y, double t);
template <>
int evalAny<double>(Atraj* traj, double* y, double t) {
  // Without a selection the double path is taken, where evaluate() reports the null pointer.
  const int type = traj->evalInfo ? traj->evalInfo->type : doubleMatrix;
  return isRowType(type) ? atrajEvalRowD(traj, y, t) : atrajEvalD(traj, y, t);
}
template <>
int evalAny<float>(Atraj* traj, float* y, double t) {
  return atrajEvalR(traj, y, (float)t);
}

// Returns 0 when *x and *y point into the trajectory's own data and must not be freed, 1 when both
// are malloc'ed arrays owned by the caller, and 2 on failure with *n = 0 and null pointers. A
// negative signal index stands for a name that was not found. Resampling replaces the selection
// made by atrajEvalInit.
template <class Y>
int xyData(Atraj* traj, const char* xname, int ix, const char* yname, int iy, int* n, double window, Y** x, Y** y) {
  const bool f32 = sizeof(Y) == sizeof(float);
  *n = 0;
  *x = *y = nullptr;
  if (!traj) {
    setError("%s", kNull);
    return 2;
  }
  const int nsig = nsigOf(traj);
  if (nsig == 0 || traj->nData < 1) {
    setError("Trajectory has no signals and is empty.\n");
    return 2;
  }
  if (ix < 0 || ix >= nsig) {
    setError("Signal \"%.400s\" is not contained in trajectory.\n", str(xname));
    return 2;
  }
  if (iy < 0 || iy >= nsig) {
    setError("Signal \"%.400s\" is not contained in trajectory.\n", str(yname));
    return 2;
  }
  const int jx = info(traj, ix, 0), kx = info(traj, ix, 1), ipx = info(traj, ix, 2);
  const int jy = info(traj, iy, 0), ky = info(traj, iy, 1), ipy = info(traj, iy, 2);
  const bool xIsAbscissa = ix == 0 && jx == 0, yIsAbscissa = iy == 0 && jy == 0;
  const int mx = xIsAbscissa ? traj->nData - 1 : jx - 1;
  const int my = yIsAbscissa ? traj->nData - 1 : jy - 1;
  if (mx < 0 || mx >= traj->nData || my < 0 || my >= traj->nData) {
    setError("Signal \"%.400s\" is not contained in trajectory.\n", str(mx < 0 || mx >= traj->nData ? xname : yname));
    return 2;
  }
  const int dataType = traj->data[0].type;
  if (f32 && (dataType != realMatrix || yIsAbscissa || jy < 1)) {
    setError("Signal \"%.400s\" has not type \"realMatrix\".\n", str(yname));
    return 2;
  }
  const AmatMatrix& dy = traj->data[my];
  // With linear interpolation on common rows the stored points already describe the curve, so no
  // resampling is needed. When x is the abscissa, column 0 of y's own matrix supplies it. A direct
  // pointer further requires the matching element type and no negated column; otherwise the rows
  // are copied and converted.
  if ((xIsAbscissa && ipy == 0) || (ipx == 0 && ipy == 0 && mx == my && !yIsAbscissa)) {
    if (window <= 0) {
      const int rows = dy.nrow;
      const int cx = xIsAbscissa ? 0 : (kx < 0 ? -kx : kx) - 1;
      const int cy = yIsAbscissa ? 0 : (ky < 0 ? -ky : ky) - 1;
      const int own = f32 ? realMatrix : doubleMatrix;
      if (dy.type == own && (xIsAbscissa || kx > 0) && (yIsAbscissa || ky > 0)) {
        *n = rows;
        *x = (Y*)dy.data + (size_t)cx * (size_t)rows;
        *y = (Y*)dy.data + (size_t)cy * (size_t)rows;
        return 0;
      }
      Y* xs = (Y*)malloc(sizeof(Y) * (size_t)(rows > 0 ? rows : 1));
      Y* ys = (Y*)malloc(sizeof(Y) * (size_t)(rows > 0 ? rows : 1));
      if (!xs || !ys) {
        free(xs);
        free(ys);
        setError(
            "Not possible to allocate enough storage (= %d bytes) to build\ninternal datastructure for fast "
            "evaluation of a trajectory.\n",
            (int)(2 * sizeof(Y) * (size_t)rows));
        return 2;
      }
      for (int r = 0; r < rows; ++r) {
        const Y vx = (Y)rowX(dy, r, cx), vy = (Y)rowX(dy, r, cy);
        xs[r] = !xIsAbscissa && kx < 0 ? -vx : vx;
        ys[r] = !yIsAbscissa && ky < 0 ? -vy : vy;
      }
      *n = rows;
      *x = xs;
      *y = ys;
      return 1;
    }
  }
  // Resampling onto the grid plus the jump points.
  const AmatMatrix& dx = traj->data[mx];
  if (dx.nrow < 1 || dy.nrow < 1) {
    setError("Trajectory has no data.\n");
    return 2;
  }
  // The range is the union of both abscissas, so a signal that ends earlier is extrapolated.
  double start = rowX(dy, 0, 0), end = rowX(dy, dy.nrow - 1, 0);
  if (!xIsAbscissa) {
    const double sx = rowX(dx, 0, 0), ex = rowX(dx, dx.nrow - 1, 0);
    if (sx < start) start = sx;
    if (ex > end) end = ex;
  }
  // A positive window keeps the tail of the range: 0 to 100 with a window of 10 starts at 90.
  if (window > 0) {
    if (traj->nData == 2 && traj->data[1].nrow > 0) end = rowX(traj->data[1], traj->data[1].nrow - 1, 0);
    if (end - start > window) start = end - window;
  }
  const char* nx = ((char**)traj->name.data)[ix];
  const char* ny = ((char**)traj->name.data)[iy];
  const char* names[2];
  int nn = 0;
  if (!xIsAbscissa) names[nn++] = nx;
  if (!yIsAbscissa) names[nn++] = ny;
  if (nn == 0) names[nn++] = ny;
  if (atrajEvalInit(traj, names, nn, start) != 0) return 2;
  AtrajEvalInfo* e = traj->evalInfo;
  int J = 0;
  // Each jump needs two extra points, one for the value on either side.
  for (int p = 0; p < e->nAbscissa; ++p) J += getJumpNumber(&e->abscissa[p]);
  const int np = traj->npoints;
  const int N = np + 2 * J;
  Y* xs = (Y*)malloc(sizeof(Y) * (size_t)N);
  Y* ys = (Y*)malloc(sizeof(Y) * (size_t)N);
  if (!xs || !ys) {
    free(xs);
    free(ys);
    setError(
        "Not possible to allocate enough storage (= %d bytes) to build\ninternal datastructure for fast "
        "evaluation of a trajectory.\n",
        (int)(2 * sizeof(Y) * (size_t)N));
    return 2;
  }
  const double dt = (end - start) / (np - 1);
  int count = 0;
  // The selection lists x before y, so k takes the values in that order and skips whichever is the
  // abscissa. The count test keeps the writes inside the N allocated elements.
  auto store = [&](double t) {
    if (count >= N) return;
    Y v[2] = {0, 0};
    evalAny<Y>(traj, v, t);
    int k = 0;
    xs[count] = xIsAbscissa ? (Y)t : v[k++];
    ys[count] = yIsAbscissa ? (Y)t : v[k];
    ++count;
  };
  int i = 0;
  // Each pass stores grid points up to just below T, then T with its left values, advances the
  // segment and stores T again with its right values. For x = 0, 1, 1, 2 with five grid points the
  // result is 0, 0.5, 1, 1, 1.5, 2. The two stores of T must stay on either side of
  // atrajEvalNextInterval.
  for (;;) {
    int jump = 0;
    const double T = atrajEvalNextJump(traj, &jump);
    double lim = f32 ? (double)down((float)T) : down(T);
    if (!f32 && lim < start) lim = start;
    while (i < np && count < N) {
      const double t = start + i * dt;
      if (t > lim) break;
      store(t);
      ++i;
    }
    store(T);
    double endLim = f32 ? (double)down((float)end) : down(end);
    if (!f32 && endLim < start) endLim = start;
    if (T >= endLim || count >= N || !jump) break;
    atrajEvalNextInterval(traj);
    store(T);
    const double upT = f32 ? (double)up((float)T) : up(T);
    // Skips a grid point that coincides with T, which has just been stored on both sides.
    if (i < np && !(start + i * dt > upT)) ++i;
  }
  *n = count;
  *x = xs;
  *y = ys;
  return 1;
}

int findSignal(const Atraj* traj, const char* name) { return traj && name ? amatTextFind(name, traj->name) : -1; }

}  // namespace

extern "C" {

int atrajGetXYdataR(Atraj* traj, const char* xname, const char* yname, int* n, float** x, float** y) {
  return xyData<float>(traj, xname, findSignal(traj, xname), yname, findSignal(traj, yname), n, 0, x, y);
}

int atrajGetXYdataD(Atraj* traj, const char* xname, const char* yname, int* n, double** x, double** y) {
  return xyData<double>(traj, xname, findSignal(traj, xname), yname, findSignal(traj, yname), n, 0, x, y);
}

int atrajGetXYdataDi(Atraj* traj, const char* xname, int ix, const char* yname, int iy, int* n, double** x,
                     double** y) {
  return xyData<double>(traj, xname, ix, yname, iy, n, 0, x, y);
}

// A positive window limits the data to the last stretch of that length and forces resampling, so
// linear signals are also returned in allocated arrays. A window of zero or less gives the full
// range.
int atrajGetXYdataDiOnline(Atraj* traj, const char* xname, int ix, const char* yname, int iy, int* n, double window,
                           double** x, double** y) {
  return xyData<double>(traj, xname, ix, yname, iy, n, window, x, y);
}

int atrajGetYdataR(Atraj* traj, const char* yname, int* n, float** x, float** y) {
  if (!traj) {
    setError("%s", kNull);
    return 2;
  }
  const char* xname = nsigOf(traj) > 0 ? ((char**)traj->name.data)[0] : "";
  return xyData<float>(traj, xname, nsigOf(traj) > 0 ? 0 : -1, yname, findSignal(traj, yname), n, 0, x, y);
}

int atrajGetYdataD(Atraj* traj, const char* yname, int* n, double** x, double** y) {
  if (!traj) {
    setError("%s", kNull);
    return 1;
  }
  const char* xname = nsigOf(traj) > 0 ? ((char**)traj->name.data)[0] : "";
  return xyData<double>(traj, xname, nsigOf(traj) > 0 ? 0 : -1, yname, findSignal(traj, yname), n, 0, x, y);
}

}  // extern "C"
