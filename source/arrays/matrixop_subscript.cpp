// Array subscripting: extraction a[...] into a new temporary and
// assignment out[...] := value, driven by a variable list of subscript
// items closed by SubscriptEnd.
#include <math.h>

#include "matrixop_impl.h"

using namespace qinarr;

namespace {

// Elements of start:step:stop, 0 when negative.
int rangeCount(int start, int step, int stop) {
  // The difference is taken in double because stop - start can leave the 32-bit range. For example
  // 1:2:6 gives floor(5 / 2) + 1 = 3 elements (1, 3, 5), 5:-2:1 gives floor(-4 / -2) + 1 = 3, and
  // 3:1:2 gives 0. The step must not be zero, so callers run requireStep first.
  double q = floor(((double)stop - (double)start) / (double)step) + 1.0;
  // The negated comparison sends a NaN to 0 as well, which q <= 0 would let through.
  if (!(q > 0)) return 0;
  // Converting a double beyond the int range is undefined, so longer ranges are capped at the
  // largest int before the cast.
  if (q > 2147483647.0) return 2147483647;
  return (int)q;
}

// The bool result lets callers stop when the model error returns: the macro's empty value is false
// here, and true means the step is usable.
bool requireStep(int step, bool q) {
  QIN_ARR_REQUIRE(step != 0, q ? "stride != 0" : "stride!=0", "range requires non-zero stride");
  return true;
}

// Called from the default branches, after no known kind matched. The result is false on either
// path, so callers give up without looking at it.
bool badKind(int kind) {
  QIN_ARR_REQUIRE(kind >= SubscriptWhole && kind <= SubscriptEnd, "(kind>=0)&&(kind<=5)",
                  "Array subscripting: unknown kind of subscript");
  return false;
}

// Each pass reads at most as many items as the decoded buffer can hold.
bool requireRoom(int i) {
  // The end marker is not tested here, because the passes leave their loop before calling this.
  // HandleVaList does count it, so its limit is one subscript tighter.
  QIN_ARR_REQUIRE(i + 4 < num_VA_handler, "i+4<num_VA_handler", "Out of memory for va_list");
  return true;
}

// Walks the subscripts recursively, one item per level. r and s are the row-major positions built
// so far in res and a, each extended as position * size + index; rd and sdim are the next
// dimension of each. For a 3x4 array and [2, :], the scalar makes s = 0 * 3 + 1 = 1 and the whole
// dimension then gives s = 4 + i with r = i, so elements 4 to 7 land in 0 to 3. It checks nothing
// itself: getSub must have validated the items and sized res.
template <class A>
void fromSub(int r, int rd, int s, int sdim, int block, const SubscriptItem* item, A res, A a) {
  switch (item->kind) {
    case SubscriptWhole: {
      int n = a.dims[sdim];
      for (int i = 0; i < n; ++i) fromSub(r * n + i, rd + 1, s * n + i, sdim + 1, block, item + 1, res, a);
      break;
    }
    case SubscriptRange:
    case SubscriptRangeStep: {
      // The length comes from the result, where getSub stored the range count, so the item's stop
      // value is not needed. With 5:-2:1 the zero-based source indices are 4, 2, 0.
      int n = res.dims[rd];
      for (int i = 0; i < n; ++i)
        fromSub(r * n + i, rd + 1, s * a.dims[sdim] + item->start - 1 + i * item->step, sdim + 1, block,
                item + 1, res, a);
      break;
    }
    case SubscriptVector: {
      // Each index selects independently, so a repeated index simply copies the same source part
      // again.
      int m = item->vector.dims[0];
      for (int i = 0; i < m; ++i)
        fromSub(r * res.dims[rd] + i, rd + 1, s * a.dims[sdim] + item->vector.data[i] - 1, sdim + 1, block,
                item + 1, res, a);
      break;
    }
    // A scalar uses up a source dimension but adds none to the result, hence r and rd pass through
    // unchanged.
    case SubscriptScalar:
      fromSub(r, rd, s * a.dims[sdim] + item->index - 1, sdim + 1, block, item + 1, res, a);
      break;
    // The end marker stops the recursion. Dimensions without a subscript are contiguous in
    // row-major order, so they move as one block, and both positions are scaled from blocks to
    // elements.
    default:
      copyElems(res.data + (ptrdiff_t)r * block, a.data + (ptrdiff_t)s * block, block);
      break;
  }
}

// The mirror of fromSub: the subscripts steer the position t in out, while s runs through the
// value a in plain order. putSub must have checked all sizes and indices beforehand.
template <class A>
void toSub(int t, int td, int s, int sdim, int block, const SubscriptItem* item, A out, A a) {
  switch (item->kind) {
    case SubscriptWhole: {
      // One size serves both arrays, because putSub has required the two dimensions to be equal.
      int n = a.dims[sdim];
      for (int i = 0; i < n; ++i) toSub(t * n + i, td + 1, s * n + i, sdim + 1, block, item + 1, out, a);
      break;
    }
    case SubscriptRange:
    case SubscriptRangeStep: {
      int n = a.dims[sdim];
      for (int i = 0; i < n; ++i)
        toSub(t * out.dims[td] + item->start - 1 + i * item->step, td + 1, s * n + i, sdim + 1, block, item + 1,
              out, a);
      break;
    }
    case SubscriptVector: {
      int m = item->vector.dims[0];
      // Indices are handled in ascending i, so when one occurs twice the later part of the value
      // overwrites the earlier one.
      for (int i = 0; i < m; ++i)
        toSub(t * out.dims[td] + item->vector.data[i] - 1, td + 1, s * a.dims[sdim] + i, sdim + 1, block,
              item + 1, out, a);
      break;
    }
    // Only out advances: the value has no dimension for a scalar subscript, so s and sdim stay as
    // they are.
    case SubscriptScalar:
      toSub(t * out.dims[td] + item->index - 1, td + 1, s, sdim, block, item + 1, out, a);
      break;
    default:
      copyElems(out.data + (ptrdiff_t)t * block, a.data + (ptrdiff_t)s * block, block);
      break;
  }
}

// Reads the variable list three times, each through its own va_copy: first to count items and find
// the result's rank, then to check them and fill in the sizes, last to decode them for fromSub.
// The sizes can't be allocated before the rank is known, nor the elements before the sizes are.
template <class A>
A getSub(A a, va_list ap, StackData* sd) {
  const bool q = sd != nullptr;

  // counting pass
  int nargs = 0;
  // Starts at the rank of a and drops by one per scalar, so it ends as the rank of the result.
  // Dimensions left without a subscript stay counted.
  int ndims = a.ndims;
  va_list p1;
  va_copy(p1, ap);
  for (;;) {
    int kind = va_arg(p1, int);
    if (kind == SubscriptEnd) break;
    if (!requireRoom(nargs)) {
      va_end(p1);
      return {};
    }
    // A variable list can't be skipped without naming types, so each item's payload must be read
    // with exactly the types and number of values its kind carries, or the next kind would be read
    // from the wrong place.
    switch (kind) {
      case SubscriptWhole:
        break;
      case SubscriptRange:
        (void)va_arg(p1, int);
        (void)va_arg(p1, int);
        break;
      case SubscriptRangeStep:
        (void)va_arg(p1, int);
        (void)va_arg(p1, int);
        (void)va_arg(p1, int);
        break;
      case SubscriptVector:
        (void)va_arg(p1, IntegerArray);
        break;
      case SubscriptScalar:
        (void)va_arg(p1, int);
        QIN_ARR_REQUIRE(ndims > 0, "ndims>0", "Internal error in subscriptring of array");
        --ndims;
        break;
      default:
        va_end(p1);
        badKind(kind);
        return {};
    }
    ++nargs;
  }
  va_end(p1);
  // The checking pass reads a.dims[i] for every item, so more items than dimensions must be
  // refused before it starts.
  QIN_ARR_REQUIRE(nargs <= a.ndims, q ? "nargs <= a.ndims" : "nargs<=a.ndims", "Too many subscripts for array");

  int* rdims = sizeTemp(ndims, sd);

  // checking pass
  int rd = 0;
  va_list p2;
  va_copy(p2, ap);
  for (int i = 0; i < nargs; ++i) {
    int kind = va_arg(p2, int);
    int d = a.dims[i];
    switch (kind) {
      case SubscriptWhole:
        rdims[rd++] = d;
        break;
      case SubscriptRange:
      case SubscriptRangeStep: {
        // The list order is start, step, stop, with the step absent for the plain range. Separate
        // statements keep the reads in that order.
        int start = va_arg(p2, int);
        int step = kind == SubscriptRangeStep ? va_arg(p2, int) : 1;
        int stop = va_arg(p2, int);
        if (!requireStep(step, q)) return {};
        int n = rangeCount(start, step, stop);
        // An empty range touches no element, so its ends may lie outside: 4:3 is accepted on a
        // dimension of size 3. Otherwise both ends must be valid, even an end the step does not
        // land on: 1:2:6 is refused on size 5 although it would only reach 1, 3 and 5.
        if (n > 0) {
          QIN_ARR_REQUIRE((start >= 1) && (start <= d),
                          q ? "(start >= 1) && (start <= a.dims[a_dim])" : "(start>=1)&&(start<=a.dims[a_dim])",
                          "Range subscripting: start out of range");
          QIN_ARR_REQUIRE((stop >= 1) && (stop <= d),
                          q ? "(stop >= 1) && (stop <= a.dims[a_dim])" : "(stop >=1)&&(stop <=a.dims[a_dim])",
                          "Range subscripting: end out of range");
        }
        rdims[rd++] = n;
        break;
      }
      case SubscriptVector: {
        IntegerArray v = va_arg(p2, IntegerArray);
        QIN_ARR_REQUIRE(v.ndims == 1, q ? "v.ndims == 1" : "v.ndims==1",
                        "Array subscripting: only vectors (and scalars) allowed as indicies");
        rdims[rd++] = v.dims[0];
        for (int k = 0; k < v.dims[0]; ++k)
          QIN_ARR_REQUIRE((v.data[k] >= 1) && (v.data[k] <= d),
                          q ? "(v.data[i] >= 1) && (v.data[i] <= a.dims[a_dim])"
                            : "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])",
                          "Array subscripting: vector index out of range");
        break;
      }
      // Only scalars can arrive here, since the counting pass has already turned away unknown
      // kinds. Nothing is added to rdims, matching the rank reduction made there.
      default: {  // scalar
        int k = va_arg(p2, int);
        QIN_ARR_REQUIRE((k >= 1) && (k <= d), q ? "(i >= 1) && (i <= a.dims[a_dim])" : "(i>=1)&&(i<=a.dims[a_dim])",
                        "Array subscripting: scalar index out of range");
        break;
      }
    }
  }
  va_end(p2);

  // Trailing dimensions without a subscript are kept whole. For a 3x4x5 array and [2], block
  // becomes 20 and the result is 4x5; fromSub then copies 20 elements starting at 1 * 20. When
  // every dimension has a subscript, block stays 1.
  int block = 1;
  for (int j = nargs; j < a.ndims; ++j) {
    rdims[rd++] = a.dims[j];
    block = imul(block, a.dims[j]);
  }
  A res = make<A>(ndims, rdims, elemTemp<A>(nrElements(ndims, rdims), sd));

  SubscriptItem items[num_VA_handler];
  va_list p3;
  va_copy(p3, ap);
  SubscriptItem* decoded = HandleVaList(&p3, items, num_VA_handler);
  va_end(p3);
  // Reached when decoding refused an item and the model error returned; items may then lack its
  // end marker, so walking it would run on.
  if (!decoded) return {};
  fromSub(0, 0, 0, 0, block, items, res, a);
  return res;
}

// Checks the subscripts against out and the value in a single pass, then decodes and writes. No
// element of out changes until every check has passed.
template <class A>
void putSub(A value, A out, va_list ap, StackData* sd) {
  const bool q = sd != nullptr;
  // The value is copied first because it may share storage with out. With out = {1, 2, 3} and its
  // first two elements assigned to out[2:3], the copy yields {1, 1, 2}; reading in place would
  // yield {1, 1, 1}. For strings only the pointers are copied.
  A a = matchOf<A>(value, sd);
  copyElems(a.data, value.data, count(value));

  // t is the next dimension of out and adim the next one of the value. They drift apart by one for
  // each scalar subscript.
  int t = 0;
  int adim = 0;
  int block = 1;
  va_list p1;
  va_copy(p1, ap);
  for (int item = 0;; ++item) {
    int kind = va_arg(p1, int);
    if (kind == SubscriptEnd) {
      // Whatever the subscripts left over must agree in number and then size by size, because
      // toSub moves those dimensions as one contiguous block using a single length for both sides.
      QIN_ARR_REQUIRE_V(a.ndims - adim == out.ndims - t,
                      q ? "a.ndims - a_dim == out.ndims - out_dim" : "a.ndims-a_dim==out.ndims-out_dim",
                      "Assignment array subscripting: unequal number of dimensions");
      for (int i = adim; i < a.ndims; ++i) {
        QIN_ARR_REQUIRE_V(a.dims[i] == out.dims[(i - adim) + t],
                        q ? "a.dims[i] == out.dims[(i - a_dim) + out_dim]" : "a.dims[i]==out.dims[(i-a_dim)+out_dim]",
                        "Internal error in subscripting");
        block = imul(block, a.dims[i]);
      }
      break;
    }
    if (!requireRoom(item)) return;
    switch (kind) {
      case SubscriptWhole:
        // Both ranks are tested before the sizes are read, so surplus subscripts can't index past
        // either dims array.
        QIN_ARR_REQUIRE_V(t < out.ndims, "out_dim<out.ndims", "Internal error in subscripting (:)");
        QIN_ARR_REQUIRE_V(adim < a.ndims, "a_dim<a.ndims", "Internal error in subscripting (:)");
        QIN_ARR_REQUIRE_V(out.dims[t] == a.dims[adim],
                        q ? "out.dims[out_dim] == a.dims[a_dim]" : "out.dims[out_dim]==a.dims[a_dim]",
                        "Assignment array subscripting: A[:]=B must have identical sizes");
        ++t;
        ++adim;
        break;
      case SubscriptRange:
      case SubscriptRangeStep: {
        int start = va_arg(p1, int);
        int step = kind == SubscriptRangeStep ? va_arg(p1, int) : 1;
        int stop = va_arg(p1, int);
        QIN_ARR_REQUIRE_V(t < out.ndims, "out_dim<out.ndims", "Internal error in subscripting: range");
        QIN_ARR_REQUIRE_V(adim < a.ndims, "a_dim<a.ndims", "Internal error in subscripting: range ");
        if (!requireStep(step, q)) return;
        int num = rangeCount(start, step, stop);
        if (num > 0) {
          QIN_ARR_REQUIRE_V((start >= 1) && (start <= out.dims[t]),
                          q ? "(start >= 1) && (start <= out.dims[out_dim])" : "(start>=1)&&(start<=out.dims[out_dim])",
                          "Assignment array subscripting: start of range out of bounds");
          QIN_ARR_REQUIRE_V((stop >= 1) && (stop <= out.dims[t]),
                          q ? "(stop >= 1) && (stop <= out.dims[out_dim])" : "(stop>=1)&&(stop<=out.dims[out_dim])",
                          "Assignment array subscripting: end of range out of bounds");
        }
        // This holds for empty ranges too: the value must then have size 0 in this dimension. An
        // assignment to out[1:2:5] needs a size of 3.
        QIN_ARR_REQUIRE_V(a.dims[adim] == num, q ? "a.dims[a_dim] == num" : "a.dims[a_dim]==num",
                        "Assignment array subscripting: A[a:b]=B must have identical sizes");
        ++t;
        ++adim;
        break;
      }
      case SubscriptVector: {
        IntegerArray v = va_arg(p1, IntegerArray);
        QIN_ARR_REQUIRE_V(t < out.ndims, "out_dim<out.ndims", "Internal error in vector subscripting");
        QIN_ARR_REQUIRE_V(adim < a.ndims, "a_dim<a.ndims", "Internal error in vector subscripting");
        QIN_ARR_REQUIRE_V(v.ndims == 1, q ? "v.ndims == 1" : "v.ndims==1",
                        "Assignment array subscripting: array index must be a vector");
        QIN_ARR_REQUIRE_V(a.dims[adim] == v.dims[0], q ? "a.dims[a_dim] == v.dims[0]" : "a.dims[a_dim]==v.dims[0]",
                        "Assignment array subscripting: A[vect]=B must have identical sizes");
        for (int k = 0; k < v.dims[0]; ++k)
          QIN_ARR_REQUIRE_V((v.data[k] >= 1) && (v.data[k] <= out.dims[t]),
                          q ? "(v.data[i] >= 1) && (v.data[i] <= out.dims[out_dim])"
                            : "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])",
                          "Assignment array subscripting: vector index out of bounds");
        ++t;
        ++adim;
        break;
      }
      // A scalar advances t but not adim, so a 3x4 out with [2, :] takes a vector of 4 as its
      // value.
      case SubscriptScalar: {
        int k = va_arg(p1, int);
        QIN_ARR_REQUIRE_V(t < out.ndims, "out_dim<out.ndims", "Internal error in scalar subscripting");
        QIN_ARR_REQUIRE_V((k >= 1) && (k <= out.dims[t]),
                        q ? "(i >= 1) && (i <= out.dims[out_dim])" : "(i>=1)&&(i<=out.dims[out_dim])",
                        "Assignment array subscripting: scalar index out of bounds");
        ++t;
        break;
      }
      default:
        va_end(p1);
        badKind(kind);
        return;
    }
  }
  va_end(p1);

  SubscriptItem items[num_VA_handler];
  va_list p3;
  va_copy(p3, ap);
  SubscriptItem* decoded = HandleVaList(&p3, items, num_VA_handler);
  va_end(p3);
  if (!decoded) return;
  // The walk starts with no dimension consumed and both positions at 0. It reads from the copy a,
  // not from value.
  toSub(0, 0, 0, 0, block, items, out, a);
}

}  // namespace

extern "C" {

// Decodes the list into items, closed by an entry of kind SubscriptEnd on which fromSub and toSub
// stop. The list is passed by pointer, so the reads advance the caller's va_list. Returns items,
// or a null pointer when a check fails and the model error returns.
SubscriptItem* HandleVaList(va_list* ap, SubscriptItem* items, int capacity) {
  for (int i = 0;; ++i) {
    int kind = va_arg(*ap, int);
    // The end marker is tested like any other item, so a capacity of 20 admits at most 15
    // subscripts.
    QIN_ARR_REQUIRE(i + 4 < capacity, "i+4<num_VA_handler", "Out of memory for va_list");
    SubscriptItem* it = &items[i];
    it->kind = kind;
    switch (kind) {
      case SubscriptEnd:
        return items;
      case SubscriptWhole:
        break;
      case SubscriptRange:
        it->start = va_arg(*ap, int);
        // Filling in a step of 1 lets the walking functions treat both range kinds with the same
        // formula.
        it->step = 1;
        it->stop = va_arg(*ap, int);
        break;
      case SubscriptRangeStep:
        it->start = va_arg(*ap, int);
        it->step = va_arg(*ap, int);
        it->stop = va_arg(*ap, int);
        break;
      case SubscriptVector:
        // Only the descriptor is stored; the sizes and indices it points to must stay valid until
        // the walk is finished.
        it->vector = va_arg(*ap, IntegerArray);
        break;
      case SubscriptScalar:
        it->index = va_arg(*ap, int);
        break;
      default:
        badKind(kind);
        return nullptr;
    }
  }
}

// Generates the exported C functions for one element type: plain and QINJ extraction, plain
// assignment, and direct entries to the two recursive walks. The wrappers own va_start and va_end,
// while getSub and putSub work on copies of the list. A null sd selects the plain stacks.
#define QIN_SUB(T)                                                                                     \
  T##Array T##GetSub(T##Array a, ...) {                                                                \
    va_list ap;                                                                                        \
    va_start(ap, a);                                                                                   \
    T##Array r = getSub(a, ap, nullptr);                                                               \
    va_end(ap);                                                                                        \
    return r;                                                                                          \
  }                                                                                                    \
  T##Array QINJ##T##GetSub(StackData* sd, T##Array a, ...) {                                           \
    va_list ap;                                                                                        \
    va_start(ap, a);                                                                                   \
    T##Array r = getSub(a, ap, sd);                                                                    \
    va_end(ap);                                                                                        \
    return r;                                                                                          \
  }                                                                                                    \
  void T##PutSub(T##Array value, T##Array out, ...) {                                                  \
    va_list ap;                                                                                        \
    va_start(ap, out);                                                                                 \
    putSub(value, out, ap, nullptr);                                                                   \
    va_end(ap);                                                                                        \
  }                                                                                                    \
  void T##FromSub(int r, int rd, int s, int sdim, int block, const SubscriptItem* item, T##Array res,  \
                  T##Array a) {                                                                        \
    fromSub(r, rd, s, sdim, block, item, res, a);                                                      \
  }                                                                                                    \
  void T##ToSub(int t, int td, int s, int sdim, int block, const SubscriptItem* item, T##Array out,    \
                T##Array a) {                                                                          \
    toSub(t, td, s, sdim, block, item, out, a);                                                        \
  }

// Assignment on the QINJ stacks is not part of the macro; it is written out below for Real and
// Integer.
QIN_SUB(Real)
QIN_SUB(Integer)
QIN_SUB(String)
#undef QIN_SUB

void QINJRealPutSub(StackData* sd, RealArray value, RealArray out, ...) {
  // Here sd only decides where the working copy of the value and its sizes are allocated; the
  // result goes straight into the storage of out.
  va_list ap;
  va_start(ap, out);
  putSub(value, out, ap, sd);
  va_end(ap);
}
void QINJIntegerPutSub(StackData* sd, IntegerArray value, IntegerArray out, ...) {
  // The subscript items begin right after out, the last named parameter, which va_start therefore
  // has to name.
  va_list ap;
  va_start(ap, out);
  putSub(value, out, ap, sd);
  va_end(ap);
}

}  // extern "C"
