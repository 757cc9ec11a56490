// tpl core: maps, pack, image length and writer, image check, load, unpack,
// release and free.  Plain C style: no object with a destructor lives in a
// frame that the fatal path can unwind.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qin_runtime.h"
#include "tpl_internal.h"

namespace tplx {

// Zero-initialised in each thread, so depth starts at 0 and a thread's first public call is the
// one that arms it. fatal() jumps through this guard, which means code that can reach fatal() must
// run below an armed call.
__thread Guard tlGuard;

namespace {

// Characters that checkImage() accepts in an image's format text. The parser in mapImpl() has its
// own switch over the same characters, so a new type needs both places, plus widthOf(), isFixed()
// and typeOfChar().
const char kFormatChars[] = "AS($)BiucsfIUjv#";

int defaultOops(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stdout, format, ap);
  va_end(ap);
  return 0;
}

// Only reports, then returns: the jump out of the failing call is made by fatal() after the hook.
// Text beyond 99 characters is cut.
void defaultFatal(const char* format, ...) {
  char text[100];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  tpl_hook.oops("%s", text);
}

// Width of one element in memory (pointers for s, A, B) and, for the
// fixed types, in the image.
size_t widthOf(int type) {
  switch (type) {
    case kInt32:
    case kUInt32:
      return 4;
    case kByte:
      return 1;
    case kString:
    case kArray:
    case kBinary:
      return sizeof(void*);
    case kDouble:
    case kInt64:
    case kUInt64:
      return 8;
    case kInt16:
    case kUInt16:
      return 2;
    default:
      // The root and pound types end here. A pound node has no data of its own, so its width must
      // stay 0.
      return 0;
  }
}

bool isFixed(int type) {
  switch (type) {
    case kInt32:
    case kUInt32:
    case kByte:
    case kDouble:
    case kInt64:
    case kUInt64:
    case kInt16:
    case kUInt16:
      return true;
    default:
      return false;
  }
}

// Alignment used to place structure members. The 8-byte types are listed apart; for the other
// member types the alignment equals the width, such as 2 for j and 4 for i.
size_t alignOf(int type) {
  switch (type) {
    case kDouble:
    case kInt64:
    case kUInt64:
    case kString:
      return 8;
    default:
      return widthOf(type);
  }
}

int typeOfChar(char c) {
  switch (c) {
    case 'i': return kInt32;
    case 'u': return kUInt32;
    case 'c': return kByte;
    case 's': return kString;
    case 'f': return kDouble;
    case 'I': return kInt64;
    case 'U': return kUInt64;
    case 'j': return kInt16;
    case 'v': return kUInt16;
    default: return -1;
  }
}

// Next multiple of a at or above v: roundUp(5, 4) computes 8 / 4 * 4 = 8, and roundUp(8, 4)
// computes 11 / 4 * 4 = 8. An alignment of 0 or 1 leaves v as it is, which also avoids a division
// by zero.
size_t roundUp(size_t v, size_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

// memcpy because fields in the image follow each other without padding, so p may have any
// alignment. The value goes out in the host's byte order.
void put32(char* p, uint32_t v) { memcpy(p, &v, 4); }

// Swaps from both ends towards the middle, in place. w must be at least 1, since w - 1 would wrap
// for 0.
void reverseBytes(char* p, size_t w) {
  for (size_t i = 0, j = w - 1; i < j; ++i, --j) {
    char t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

// Appends at the tail in constant time: the first child's prev points to the last child, and for a
// single child to itself. A backward walk therefore never meets null. The node is linked to its
// parent before the caller allocates its data, so an unwind in between still finds and frees it.
tpl_node* newNode(int type, tpl_node* parent) {
  tpl_node* n = (tpl_node*)allocateZero(sizeof(tpl_node));
  n->type = type;
  n->count = 1;
  n->parent = parent;
  if (parent) {
    if (!parent->children) {
      parent->children = n;
      n->prev = n;
    } else {
      tpl_node* last = parent->children->prev;
      last->next = n;
      n->prev = last;
      parent->children->prev = n;
    }
  }
  return n;
}

// Discards the old contents and leaves a zeroed store, so string slots start as null. The new
// block is obtained before the old one is released: if the allocation is fatal, n->data still
// points to valid memory for the cleanup.
void resizeStore(tpl_node* n, size_t bytes) {
  void* fresh = allocateZero(bytes ? bytes : 1);
  release(n->data);
  n->data = fresh;
  n->storeBytes = bytes;
}

// Overflow is reported as a fatal memory error before any multiplication happens, so a wrapped
// size can't lead to a store that is too small.
size_t checkedProduct(size_t a, size_t b) {
  if (b != 0 && a > SIZE_MAX / b) fatal("out of memory\n");
  return a * b;
}

// Records one '#' count in format order. writeImage() emits the list behind the format text and
// checkImage() compares against it. Capacity goes 8, 16, 32 and so on; the old block is kept until
// the new one is filled.
void addFxlen(RootRecord* rr, uint32_t v) {
  if (rr->nFxlens == rr->capFxlens) {
    int cap = rr->capFxlens ? 2 * rr->capFxlens : 8;
    uint32_t* grown = (uint32_t*)allocate((size_t)cap * sizeof(uint32_t));
    if (rr->nFxlens) memcpy(grown, rr->fxlens, (size_t)rr->nFxlens * sizeof(uint32_t));
    release(rr->fxlens);
    rr->fxlens = grown;
    rr->capFxlens = cap;
  }
  rr->fxlens[rr->nFxlens++] = v;
}

// Registers arrays in the order their 'A' appears in the format. That order defines the public
// index: index 1 is arrays[0]. In A(iA(c)) the outer array is 1 and the inner one 2.
void addArray(RootRecord* rr, tpl_node* a) {
  if (rr->nArrays == rr->capArrays) {
    int cap = rr->capArrays ? 2 * rr->capArrays : 4;
    tpl_node** grown = (tpl_node**)allocate((size_t)cap * sizeof(tpl_node*));
    if (rr->nArrays) memcpy(grown, rr->arrays, (size_t)rr->nArrays * sizeof(tpl_node*));
    release(rr->arrays);
    rr->arrays = grown;
    rr->capArrays = cap;
  }
  rr->arrays[rr->nArrays++] = a;
}

ArrayRecord* newArrayRecord(size_t elementSize) {
  ArrayRecord* ar = (ArrayRecord*)allocateZero(sizeof(ArrayRecord));
  ar->elementSize = elementSize;
  return ar;
}

// Element slots of an array's items, and the element size.
void finishArray(tpl_node* a) {
  // Slots are packed without alignment: in A(cs) the string pointer sits at offset 1. Element
  // buffers must therefore be accessed with memcpy, not through typed pointers. Pound nodes add
  // nothing, because their members' stores already span the whole repetition: for A(S(ic)#) with
  // 3, i takes 12 bytes and c takes 3, so c has slot 12 and the element size is 15.
  size_t offset = 0;
  for (tpl_node* n = a->children; n; n = n->next) {
    n->slot = offset;
    if (isFixed(n->type) || n->type == kString)
      offset += n->storeBytes;
    else if (n->type == kArray || n->type == kBinary)
      offset += sizeof(void*);
  }
  ((ArrayRecord*)a->data)->elementSize = offset;
}

// Visits the items of a sibling list in image order: every node, and for a
// pound node the members of the further structure elements.  fn(node,
// element, stride) answers false to stop; the walk then answers false.
template <typename F>
bool walkItems(tpl_node* first, F&& fn) {
  // Element 0 is covered when the members themselves are met as ordinary nodes, so the pound node
  // starts at 1. Its members run from pr->first up to the pound node, which was appended right
  // behind them. S(ic)# with 2 gives i0 c0 i1 c1. Measuring, reading, writing and packing share
  // this walk, which keeps their orders identical.
  for (tpl_node* n = first; n; n = n->next) {
    if (n->type == kPound) {
      PoundRecord* pr = (PoundRecord*)n->data;
      for (int e = 1; e < n->count; ++e)
        for (tpl_node* m = pr->first; m && m != n; m = m->next)
          if (!fn(m, (size_t)e, pr->stride)) return false;
    } else if (!fn(n, (size_t)0, (size_t)0)) {
      return false;
    }
  }
  return true;
}

// A null source gives a record of size 0 with a null address. The bytes are requested from the
// hook directly instead of through allocate(), because a fatal jump from there would lose b, which
// nothing else refers to yet.
tpl_bin* copyBinary(const tpl_bin* src) {
  tpl_bin* b = (tpl_bin*)allocateZero(sizeof(tpl_bin));
  b->sz = src ? src->sz : 0;
  if (b->sz) {
    void* bytes = tpl_hook.malloc(b->sz);
    if (!bytes) {
      release(b);
      fatal("out of memory\n");
    }
    memcpy(bytes, src->addr, b->sz);
    b->addr = bytes;
  }
  return b;
}

void freeBinary(tpl_bin* b) {
  if (!b) return;
  release(b->addr);
  release(b);
}

void freeElements(tpl_node* a, ArrayRecord* ar);

// Releases the copies held by one element buffer of array a.
void freeElementContents(tpl_node* a, char* elem) {
  walkItems(a->children, [&](tpl_node* n, size_t e, size_t) {
    if (n->type == kString) {
      // Stores and element buffers group values by member, not by structure element: the e-th
      // repetition of a member lies e times its own size behind its slot. With s# of 2 inside a
      // repeated structure, element 1 starts 16 bytes in.
      size_t base = n->slot + e * sizeof(char*) * (size_t)n->count;
      for (int j = 0; j < n->count; ++j) {
        char* s;
        memcpy(&s, elem + base + (size_t)j * sizeof(char*), sizeof s);
        release(s);
      }
    } else if (n->type == kBinary) {
      tpl_bin* b;
      memcpy(&b, elem + n->slot, sizeof b);
      freeBinary(b);
    } else if (n->type == kArray) {
      ArrayRecord* nested;
      memcpy(&nested, elem + n->slot, sizeof nested);
      // Null when the pack of this element was cut short before the slot was filled. The nested
      // record was moved here from its node, so it is released here and not by freeNodes().
      if (nested) {
        freeElements(n, nested);
        release(nested);
      }
    }
    return true;
  });
}

// Frees the chain but keeps the record, which may belong to a node that lives on. The next pointer
// is read before the buffer holding it is released.
void freeElements(tpl_node* a, ArrayRecord* ar) {
  Backbone* bb = ar->first;
  while (bb) {
    Backbone* next = bb->next;
    freeElementContents(a, (char*)(bb + 1));
    release(bb);
    bb = next;
  }
  ar->first = ar->last = nullptr;
  ar->num = 0;
  ar->cur = nullptr;
}

// Private copies of a sibling list (and of nested lists) go; stores stay.
void releaseContents(tpl_node* first) {
  for (tpl_node* n = first; n; n = n->next) {
    // A node can lack data when mapping failed between linking the node and allocating its record.
    if (!n->data) continue;
    if (n->type == kString) {
      char** st = (char**)n->data;
      // The slot count comes from the store size, not from n->count, so the strings of repeated
      // structure elements are included. Slots are set to null because the store may be filled
      // again by a later pack.
      for (size_t j = 0, k = n->storeBytes / sizeof(char*); j < k; ++j) {
        release(st[j]);
        st[j] = nullptr;
      }
    } else if (n->type == kBinary) {
      tpl_bin** slot = (tpl_bin**)n->data;
      freeBinary(*slot);
      *slot = nullptr;
    } else if (n->type == kArray) {
      freeElements(n, (ArrayRecord*)n->data);
      releaseContents(n->children);
    }
  }
}

// Frees nodes and their stores only. releaseContents() must run first, otherwise the strings,
// binaries and element chains that the stores point to are lost.
void freeNodes(tpl_node* first) {
  tpl_node* n = first;
  while (n) {
    tpl_node* next = n->next;
    freeNodes(n->children);
    release(n->data);
    release(n);
    n = next;
  }
}

// ---- measuring and reading image data ------------------------------------

int measureList(tpl_node* first, const char*& p, const char* end, int flags);

// Skips the data of one item; -8 when it would pass end.
int measureItem(tpl_node* n, const char*& p, const char* end, int flags) {
  const bool swap = (flags & TPL_XENDIAN) != 0;
  const bool oldStrings = (flags & TPL_OLD_STRING_FMT) != 0;
  // Bounds are tested as remaining bytes against needed bytes. Computing p plus a length taken
  // from the image could run past the buffer before the comparison.
  size_t left = (size_t)(end - p);
  if (isFixed(n->type)) {
    size_t need = widthOf(n->type) * (size_t)n->count;
    if (left < need) return -8;
    p += need;
  } else if (n->type == kString) {
    for (int j = 0; j < n->count; ++j) {
      if ((size_t)(end - p) < 4) return -8;
      size_t m = get32(p, swap);
      p += 4;
      // Newer images store length + 1, with 0 for a null pointer, and leave out the terminator:
      // "abc" has the count 4 followed by 3 bytes. With the old string mark the count is the plain
      // length.
      size_t bytes = oldStrings ? m : (m ? m - 1 : 0);
      if ((size_t)(end - p) < bytes) return -8;
      p += bytes;
    }
  } else if (n->type == kBinary) {
    if (left < 4) return -8;
    size_t c = get32(p, swap);
    p += 4;
    if ((size_t)(end - p) < c) return -8;
    p += c;
  } else if (n->type == kArray) {
    if (left < 4) return -8;
    uint32_t count = get32(p, swap);
    p += 4;
    // Elements have no fixed size, because strings, binaries and nested arrays vary, so the end of
    // an array is found only by stepping through each element.
    for (uint32_t k = 0; k < count; ++k) {
      int rc = measureList(n->children, p, end, flags);
      if (rc != 0) return rc;
    }
  } else {
    fatal("unsupported format character\n");
  }
  return 0;
}

// Skips the data of a sibling list; -8 when it would pass end.
int measureList(tpl_node* first, const char*& p, const char* end, int flags) {
  int rc = 0;
  // The result is kept outside the lambda because the walk itself reports only that it stopped,
  // not why.
  walkItems(first, [&](tpl_node* n, size_t, size_t) { return (rc = measureItem(n, p, end, flags)) == 0; });
  return rc;
}

const char* imageEnd(RootRecord* rr) { return rr->image.text + rr->image.size; }

// Sets an array's count and read position from its data at p and moves p
// behind the data.  false when the data can't be measured.
bool locateArray(tpl_node* a, const char*& p, const char* end, int flags) {
  if ((size_t)(end - p) < 4) return false;
  ArrayRecord* ar = (ArrayRecord*)a->data;
  ar->num = get32(p, (flags & TPL_XENDIAN) != 0);
  p += 4;
  // The read position is set to the first element before the loop moves p past the data.
  // unpackImpl() later starts from here, while the caller goes on with the item behind the array.
  ar->cur = p;
  for (uint32_t k = 0; k < ar->num; ++k)
    if (measureList(a->children, p, end, flags) != 0) return false;
  return true;
}

// Copies the data of a sibling list into the mapped variables.
void readList(tpl_node* first, const char*& p, const char* end, int flags) {
  const bool swap = (flags & TPL_XENDIAN) != 0;
  const bool oldStrings = (flags & TPL_OLD_STRING_FMT) != 0;
  walkItems(first, [&](tpl_node* n, size_t e, size_t stride) {
    char* dst = (char*)n->address + e * stride;
    if (isFixed(n->type)) {
      size_t w = widthOf(n->type), bytes = w * (size_t)n->count;
      memcpy(dst, p, bytes);
      // Swapping is done per value after the copy, so an array of 3 int32 gets three 4-byte
      // reversals. Single bytes have no order to change.
      if (swap && w > 1)
        for (int j = 0; j < n->count; ++j) reverseBytes(dst + (size_t)j * w, w);
      p += bytes;
    } else if (n->type == kString) {
      for (int j = 0; j < n->count; ++j) {
        size_t m = get32(p, swap);
        p += 4;
        // Brings old counts to the newer meaning, length + 1. An old count of 0 thus becomes an
        // empty string, whereas 0 in the newer form yields a null pointer.
        if (oldStrings) ++m;
        char* s = nullptr;
        if (m) {
          s = (char*)allocate(m);
          memcpy(s, p, m - 1);
          s[m - 1] = 0;
          p += m - 1;
        }
        // The string now belongs to the caller. The previous pointer in the variable is
        // overwritten without being released, so a caller that unpacks in a loop must free it
        // between calls.
        memcpy(dst + (size_t)j * sizeof(char*), &s, sizeof s);
      }
    } else if (n->type == kBinary) {
      size_t c = get32(p, swap);
      p += 4;
      tpl_bin* b = (tpl_bin*)n->address;
      void* bytes = nullptr;
      if (c) {
        bytes = allocate(c);
        memcpy(bytes, p, c);
      }
      p += c;
      // A null address is tolerated: the bytes are dropped, but p has already moved past them so
      // the following items stay in step.
      if (b) {
        b->addr = bytes;
        b->sz = (uint32_t)c;
      } else {
        release(bytes);
      }
    } else if (n->type == kArray) {
      // Nested elements aren't copied here. The array gets its count and position from the element
      // just read, and the caller then fetches the elements with the nested array's own index.
      // Reading a further element of the parent points the nested array at new data.
      if (!locateArray(n, p, end, flags)) fatal("internal error in unpack\n");
    } else {
      fatal("unsupported format character\n");
    }
    return true;
  });
}

// ---- writing --------------------------------------------------------------

// Writes the data of a sibling list: from the node stores (elem null) or
// from one element buffer of the list's array.
void writeList(tpl_node* first, char* elem, char*& out) {
  walkItems(first, [&](tpl_node* n, size_t e, size_t) {
    if (isFixed(n->type)) {
      size_t bytes = widthOf(n->type) * (size_t)n->count;
      const char* src = elem ? elem + n->slot + e * bytes : (const char*)n->data + e * bytes;
      memcpy(out, src, bytes);
      out += bytes;
    } else if (n->type == kString) {
      size_t base = e * sizeof(char*) * (size_t)n->count;
      const char* src = elem ? elem + n->slot + base : (const char*)n->data + base;
      for (int j = 0; j < n->count; ++j) {
        const char* s;
        memcpy(&s, src + (size_t)j * sizeof(char*), sizeof s);
        // Null and empty strings stay distinct: null is written as 0, an empty string as 1 with no
        // bytes after it.
        if (!s) {
          put32(out, 0);
          out += 4;
        } else {
          size_t len = strlen(s);
          put32(out, (uint32_t)(len + 1));
          out += 4;
          memcpy(out, s, len);
          out += len;
        }
      }
    } else if (n->type == kBinary) {
      tpl_bin* b;
      memcpy(&b, elem ? elem + n->slot : (const char*)n->data, sizeof b);
      uint32_t c = b ? b->sz : 0;
      put32(out, c);
      out += 4;
      if (c) {
        memcpy(out, b->addr, c);
        out += c;
      }
    } else if (n->type == kArray) {
      ArrayRecord* ar;
      if (elem)
        memcpy(&ar, elem + n->slot, sizeof ar);
      else
        ar = (ArrayRecord*)n->data;
      // The count written must match the length of the chain, since a reader steps through exactly
      // that many elements.
      put32(out, ar ? ar->num : 0);
      out += 4;
      for (Backbone* bb = ar ? ar->first : nullptr; bb; bb = bb->next) writeList(n->children, (char*)(bb + 1), out);
    } else {
      fatal("unsupported format character\n");
    }
    return true;
  });
}

// Index 0 stands for the items outside any array and 1 to nArrays for the arrays, so the upper
// bound is inclusive and users subtract 1.
bool validIndex(tpl_node* r, int index) {
  return r && r->type == kRoot && r->data && index >= 0 && index <= rootOf(r)->nArrays;
}

int unpackImpl(tpl_node* r, int index);

}  // namespace

// ---- services -------------------------------------------------------------

void fatal(const char* format, ...) {
  char text[100];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The hook may return; the jump then leaves the running call. Frames in between are skipped, so
  // memory they hold is freed only if the map or the guard refers to it.
  if (tpl_hook.fatal) tpl_hook.fatal("%s", text);
  longjmp(tlGuard.jump, 1);
}

void unwound() {
  // The guard is cleared before anything is released and before the jump below, which may not
  // return here. The next public call then arms itself afresh, and the map and buffer can't be
  // released a second time.
  tlGuard.depth = 0;
  tpl_node* map = tlGuard.map;
  void* buffer = tlGuard.buffer;
  tlGuard.map = nullptr;
  tlGuard.buffer = nullptr;
  if (map) freeImpl(map);
  release(buffer);
  InstanceData* did = qinCurrentInstance();
  if (did) {
    int d = did->exceptions.depth;
    // Depth counts armed slots from 1, so the innermost is depth - 1. Without an instance or a
    // slot in range the function returns, and the public call answers its failure value.
    if (d > 0 && d <= QIN_EXCEPTION_SLOTS) longjmp(did->exceptions.slots[d - 1], 1);
  }
}

void* allocate(size_t n) {
  // At least 1 byte is requested, because malloc(0) may return null, which would be taken for a
  // failure here.
  void* p = tpl_hook.malloc(n ? n : 1);
  if (!p) fatal("out of memory\n");
  return p;
}

void* allocateZero(size_t n) {
  void* p = allocate(n);
  memset(p, 0, n ? n : 1);
  return p;
}

char* duplicate(const char* s) {
  size_t n = strlen(s) + 1;
  char* d = (char*)allocate(n);
  memcpy(d, s, n);
  return d;
}

void release(void* p) {
  if (p) tpl_hook.free(p);
}

uint32_t get32(const char* p, bool swap) {
  uint32_t v;
  memcpy(&v, p, 4);
  if (swap) v = __builtin_bswap32(v);
  return v;
}

// ---- map --------------------------------------------------------------------

tpl_node* mapImpl(const char* format, va_list* ap) {
  tpl_node* root = newNode(kRoot, nullptr);
  // From here an unwind frees the partly built map. Each allocation below is therefore attached to
  // the tree before the next one that can fail.
  tlGuard.map = root;
  RootRecord* rr = (RootRecord*)allocateZero(sizeof(RootRecord));
  rr->image.fd = -1;
  root->data = rr;
  rr->format = duplicate(format);
  // Fixed header size: 3 bytes of magic, 1 of flags, 4 for the length, the format and its
  // terminator. A(i) gives 9 + 4 = 13. Each '#' adds 4 more for its count.
  root->image_size = 9 + strlen(format);

  enum { kLastNone, kLastType, kLastStruct };
  tpl_node* parent = root;
  int depth = 0, groups = 0, poundRun = 0, lastKind = kLastNone;
  bool expectParen = false, inStruct = false, ok = true;
  char* structAddr = nullptr;
  tpl_node *structFirst = nullptr, *structLast = nullptr, *lastNode = nullptr;
  size_t structAlign = 1;
  tpl_node *closedFirst = nullptr, *closedLast = nullptr, *closedParent = nullptr, *pound = nullptr;
  size_t closedStride = 0;
  char prev = 0;

  for (const char* c = format; *c && ok; prev = *c, ++c) {
    // lastKind is valid for the directly following character only: it is cleared here and set
    // again by a type, a closed structure or a '#'. This is what restricts '#' to standing right
    // behind its target.
    const int kind = lastKind;
    lastKind = kLastNone;
    if (*c != '#') poundRun = 0;
    int type = typeOfChar(*c);
    if (type > 0) {
      if (expectParen) {
        ok = false;
        break;
      }
      tpl_node* n = newNode(type, parent);
      resizeStore(n, widthOf(type));
      if (inStruct) {
        // A structure takes one address from the caller, and member addresses are derived from it.
        // In S(ci) c is at 0 and ends at 1, so i is placed at roundUp(1, 4) = 4.
        size_t al = alignOf(type), offset = 0;
        if (structLast) {
          size_t end = (size_t)((char*)structLast->address - structAddr) +
                       widthOf(structLast->type) * (size_t)structLast->count;
          offset = roundUp(end, al);
        }
        n->address = structAddr + offset;
        if (!structFirst) structFirst = n;
        structLast = n;
        if (al > structAlign) structAlign = al;
      } else {
        n->address = va_arg(*ap, void*);
      }
      lastKind = kLastType;
      lastNode = n;
      continue;
    }
    switch (*c) {
      case '#': {
        if (kind != kLastType && kind != kLastStruct) {
          ok = false;
          break;
        }
        if (++poundRun > 10) fatal("contiguous # exceeds hardcoded limit\n");
        int count = va_arg(*ap, int);
        if (count < 1) fatal("non-positive iteration count %d\n", count);
        // Each count is stored separately even though the node keeps just the product: i## with 2
        // and 3 records both numbers but gives one node of 6 values and a store of 24 bytes.
        addFxlen(rr, (uint32_t)count);
        root->image_size += 4;
        if (kind == kLastType) {
          size_t total = checkedProduct((size_t)lastNode->count, (size_t)count);
          if (total > INT_MAX) fatal("out of memory\n");
          lastNode->count = (int)total;
          resizeStore(lastNode, checkedProduct(widthOf(lastNode->type), total));
        } else {
          if (!pound) {
            // Created by the first '#' behind a structure; later ones multiply its count. It is
            // added to the list that holds the members, directly behind the last of them, and
            // walkItems() depends on that position.
            pound = newNode(kPound, closedParent);
            PoundRecord* pr = (PoundRecord*)allocateZero(sizeof(PoundRecord));
            pr->stride = closedStride;
            pr->first = closedFirst;
            pound->data = pr;
            pound->count = count;
          } else {
            size_t total = checkedProduct((size_t)pound->count, (size_t)count);
            if (total > INT_MAX) fatal("out of memory\n");
            pound->count = (int)total;
          }
          // Member stores grow to hold all repetitions. S(ic)# with 3 gives 12 bytes for i and 3
          // for c. The size is computed from the member's count and the full pound count each
          // time, so a second '#' doesn't multiply twice.
          for (tpl_node* m = closedFirst; m; m = m->next) {
            resizeStore(m, checkedProduct(checkedProduct(widthOf(m->type), (size_t)m->count), (size_t)pound->count));
            if (m == closedLast) break;
          }
        }
        // Keeps the target, so a further '#' applies to the same item.
        lastKind = kind;
        break;
      }
      case 'B': {
        if (inStruct || expectParen) {
          ok = false;
          break;
        }
        tpl_node* n = newNode(kBinary, parent);
        n->data = allocateZero(sizeof(tpl_bin*));
        n->address = va_arg(*ap, void*);
        break;
      }
      case 'A': {
        if (inStruct || expectParen) {
          ok = false;
          break;
        }
        tpl_node* n = newNode(kArray, parent);
        n->data = newArrayRecord(0);
        addArray(rr, n);
        parent = n;
        expectParen = true;
        break;
      }
      case 'S':
        if (inStruct || expectParen) {
          ok = false;
          break;
        }
        structAddr = va_arg(*ap, char*);
        inStruct = true;
        structFirst = structLast = nullptr;
        structAlign = 1;
        groups = 0;
        expectParen = true;
        break;
      case '$':
        if (!inStruct || expectParen) {
          ok = false;
          break;
        }
        ++groups;
        expectParen = true;
        break;
      case '(':
        if (!expectParen) {
          ok = false;
          break;
        }
        expectParen = false;
        ++depth;
        break;
      case ')':
        // Rejects empty parentheses. An empty array element would take no bytes in the image, and
        // any element count would then pass the measuring.
        if (prev == '(' || depth == 0) {
          ok = false;
          break;
        }
        // Innermost first: '$' groups lie inside a structure, and a structure may lie inside an
        // array, so the three are closed in this order.
        if (groups > 0) {
          --groups;
        } else if (inStruct) {
          if (!structFirst) {
            ok = false;
            break;
          }
          inStruct = false;
          size_t end = (size_t)((char*)structLast->address - structAddr) +
                       widthOf(structLast->type) * (size_t)structLast->count;
          // Distance between structure elements in memory, including tail padding: S(ic) ends at 5
          // with alignment 4, so the stride is 8.
          closedStride = roundUp(end, structAlign);
          closedFirst = structFirst;
          closedLast = structLast;
          closedParent = parent;
          pound = nullptr;
          lastKind = kLastStruct;
        } else if (parent->type == kArray) {
          finishArray(parent);
          parent = parent->parent;
        } else {
          ok = false;
          break;
        }
        --depth;
        break;
      default:
        tpl_hook.oops("unsupported option %c\n", *c);
        ok = false;
        break;
    }
  }
  if (ok && (depth != 0 || expectParen)) ok = false;
  if (!ok) {
    tpl_hook.oops("failed to parse %s\n", format);
    // The guard must let go of the map before it is freed here, otherwise an unwind could free it
    // again.
    tlGuard.map = nullptr;
    freeImpl(root);
    return nullptr;
  }
  return root;
}

// Also handles a half-built root without a record. An image carrying neither the read-only nor the
// free mark belongs to the caller and is left alone. Contents go before nodes, and the record goes
// last because the steps above read it.
void freeImpl(tpl_node* r) {
  if (!r) return;
  if (r->type == kRoot && r->data) {
    RootRecord* rr = rootOf(r);
    if (rr->flags & TPL_RDONLY)
      unmapImage(rr->image);
    else if (rr->flags & TPL_FREE_IMAGE)
      release(rr->image.text);
    releaseContents(r->children);
    release(rr->arrays);
    release(rr->format);
    release(rr->fxlens);
  } else {
    releaseContents(r->children);
  }
  freeNodes(r->children);
  release(r->data);
  release(r);
}

// The map structure, stores and mapped addresses stay. Flags are cleared at the end since they
// decide above how the image is disposed of.
void keepMapRelease(tpl_node* r) {
  RootRecord* rr = rootOf(r);
  if (rr->flags & TPL_RDONLY)
    unmapImage(rr->image);
  else if (rr->flags & TPL_FREE_IMAGE)
    release(rr->image.text);
  rr->image.text = nullptr;
  rr->image.size = 0;
  rr->image.fd = -1;
  releaseContents(r->children);
  rr->flags = 0;
}

// ---- pack -------------------------------------------------------------------

int packImpl(tpl_node* r, int index) {
  if (!validIndex(r, index)) {
    tpl_hook.oops("invalid index %d to tpl_pack\n", index);
    return -1;
  }
  RootRecord* rr = rootOf(r);
  // A loaded map holds read positions into an image, not packed elements, so the image must go
  // before new elements are added to the chains.
  if (rr->flags & TPL_LOADED) keepMapRelease(r);
  rr->flags |= TPL_PACKED;

  if (index == 0) {
    walkItems(r->children, [&](tpl_node* n, size_t e, size_t stride) {
      const char* src = (const char*)n->address + e * stride;
      if (isFixed(n->type)) {
        size_t bytes = widthOf(n->type) * (size_t)n->count;
        memcpy((char*)n->data + e * bytes, src, bytes);
      } else if (n->type == kString) {
        char** st = (char**)n->data + e * (size_t)n->count;
        for (int j = 0; j < n->count; ++j) {
          const char* s;
          memcpy(&s, src + (size_t)j * sizeof(char*), sizeof s);
          // Copy first, then release: if the copy is fatal, the slot still holds its old, valid
          // string. Packing index 0 again replaces the earlier values.
          char* copy = s ? duplicate(s) : nullptr;
          release(st[j]);
          st[j] = copy;
        }
      } else if (n->type == kBinary) {
        tpl_bin* fresh = copyBinary((const tpl_bin*)n->address);
        tpl_bin** slot = (tpl_bin**)n->data;
        freeBinary(*slot);
        *slot = fresh;
      } else if (n->type != kArray) {
        fatal("unsupported format character\n");
      }
      return true;
    });
    return 0;
  }

  tpl_node* a = rr->arrays[index - 1];
  ArrayRecord* ar = (ArrayRecord*)a->data;
  // Zeroed and linked into the chain before it is filled. Should a copy below be fatal, the
  // element is still reachable for release, and its unfilled pointer slots read as null.
  Backbone* bb = (Backbone*)allocateZero(sizeof(Backbone) + ar->elementSize);
  if (ar->last)
    ar->last->next = bb;
  else
    ar->first = bb;
  ar->last = bb;
  ar->num++;
  char* elem = (char*)(bb + 1);
  size_t added = 0;
  walkItems(a->children, [&](tpl_node* n, size_t e, size_t stride) {
    const char* src = (const char*)n->address + e * stride;
    if (isFixed(n->type)) {
      size_t bytes = widthOf(n->type) * (size_t)n->count;
      memcpy((char*)n->data + e * bytes, src, bytes);
      memcpy(elem + n->slot + e * bytes, src, bytes);
      added += bytes;
    } else if (n->type == kString) {
      size_t base = n->slot + e * sizeof(char*) * (size_t)n->count;
      for (int j = 0; j < n->count; ++j) {
        const char* s;
        memcpy(&s, src + (size_t)j * sizeof(char*), sizeof s);
        char* copy = s ? duplicate(s) : nullptr;
        memcpy(elem + base + (size_t)j * sizeof(char*), &copy, sizeof copy);
        // Must equal what writeList() emits: 4 bytes of count plus the text without terminator.
        // The sums kept during packing decide the size of the buffer that is written without
        // further bounds checks.
        added += 4 + (copy ? strlen(copy) : 0);
      }
    } else if (n->type == kBinary) {
      tpl_bin* fresh = copyBinary((const tpl_bin*)n->address);
      memcpy(elem + n->slot, &fresh, sizeof fresh);
      added += 4 + fresh->sz;
    } else if (n->type == kArray) {
      ArrayRecord* moved = (ArrayRecord*)n->data;
      // The nested elements collected so far move into this parent element, and the node gets an
      // empty record for the next one. Inner elements must thus be packed before their outer
      // element. The new record is allocated before the move, so a failure leaves the old one with
      // a single owner.
      ArrayRecord* fresh = newArrayRecord(moved->elementSize);
      memcpy(elem + n->slot, &moved, sizeof moved);
      n->data = fresh;
      // 4 bytes for the nested count plus its elements. The nested sum then restarts at 0, because
      // those bytes are now part of the parent's.
      added += 4 + n->image_size;
      n->image_size = 0;
    } else {
      fatal("unsupported format character\n");
    }
    return true;
  });
  a->image_size += added;
  return 0;
}

// ---- image length, writer, dump -------------------------------------------

size_t imageLength(tpl_node* r) {
  // Starts from the header size kept in the root's image_size. Array bytes were summed while
  // packing, so chains aren't walked here; the remaining items are measured from their stores.
  size_t length = r->image_size;
  walkItems(r->children, [&](tpl_node* n, size_t e, size_t) {
    if (isFixed(n->type)) {
      length += widthOf(n->type) * (size_t)n->count;
    } else if (n->type == kString) {
      char** st = (char**)n->data + e * (size_t)n->count;
      for (int j = 0; j < n->count; ++j) length += 4 + (st[j] ? strlen(st[j]) : 0);
    } else if (n->type == kBinary) {
      tpl_bin* b = *(tpl_bin**)n->data;
      length += 4 + (b ? b->sz : 0);
    } else if (n->type == kArray) {
      length += 4 + n->image_size;
    } else {
      fatal("internal error in tpl_serlen\n");
    }
    return true;
  });
  return length;
}

// out must hold exactly the result of imageLength(). Layout: magic at 0, flags at 3, total length
// at 4, format with terminator at 8, then the '#' counts and the data.
void writeImage(tpl_node* r, char* out, size_t length) {
  RootRecord* rr = rootOf(r);
  memcpy(out, "tpl", 3);
  // Bit 2 says that string counts are length + 1. An image whose format has no 's' leaves it
  // clear, which checkImage() reads as the old string form, without effect as there are no
  // strings.
  out[3] = strchr(rr->format, 's') ? 2 : 0;
  put32(out + 4, (uint32_t)length);
  size_t L = strlen(rr->format);
  memcpy(out + 8, rr->format, L + 1);
  char* p = out + 9 + L;
  for (int i = 0; i < rr->nFxlens; ++i, p += 4) put32(p, rr->fxlens[i]);
  writeList(r->children, nullptr, p);
}

int dumpImpl(tpl_node* r, int mode, const DumpTarget& t) {
  // After a load the arrays hold positions in the image instead of element chains, so there is
  // nothing to write from.
  if (r && r->type == kRoot && r->data && (rootOf(r)->flags & TPL_LOADED)) {
    tpl_hook.oops("error: tpl_dump called for a loaded tpl\n");
    return -1;
  }
  if (!r || r->type != kRoot || !r->data) fatal("internal error: tpl_ser_osz on non-root node\n");
  size_t length = imageLength(r);
  // The header stores the length in 32 bits.
  if (length > UINT32_MAX) {
    tpl_hook.oops("tpl_dump: image too large\n");
    return -1;
  }
  if (mode & TPL_FILE) return dumpToFile(r, t.path, length);
  if (mode & TPL_FD) return dumpToFd(r, t.fd, length);
  if (mode & TPL_MEM) {
    if (mode & TPL_PREALLOCD) {
      if (!t.buffer || t.bufferLength < length) {
        tpl_hook.oops("tpl_dump: buffer too small, need %d bytes\n", (int)length);
        return -1;
      }
      writeImage(r, (char*)t.buffer, length);
      return 0;
    }
    char* image = (char*)allocate(length);
    // The guard owns the image while it is written, so a fatal error there frees it. It is
    // withdrawn before the pointer is handed to the caller, who must then release it.
    tlGuard.buffer = image;
    writeImage(r, image, length);
    tlGuard.buffer = nullptr;
    if (t.outImage) *t.outImage = image;
    if (t.outLength) *t.outLength = length;
    if (!t.outImage) release(image);
    return 0;
  }
  if (mode & TPL_GETSIZE) {
    if (t.outLength) *t.outLength = length;
    return 0;
  }
  tpl_hook.oops("unsupported tpl_dump mode %d\n", mode);
  return -1;
}

// ---- check, load ------------------------------------------------------------

int checkImage(tpl_node* r, const char* image, size_t n, bool excessOk, int* flagsOut) {
  RootRecord* rr = rootOf(r);
  int flags = 0;
  if (!image || n < 9) return -1;
  if (memcmp(image, "tpl", 3) != 0) return -2;
  unsigned char fl = (unsigned char)image[3];
  if (fl & 1) flags |= TPL_XENDIAN;
  if (fl & ~3u) return -11;
  if (!(fl & 2)) flags |= TPL_OLD_STRING_FMT;
  const bool swap = (flags & TPL_XENDIAN) != 0;
  // With excessOk the stored length isn't compared, since n may then cover more than the image.
  if (!excessOk && get32(image + 4, swap) != n) return -3;
  size_t i = 8;
  for (; i < n && image[i]; ++i)
    if (!strchr(kFormatChars, image[i])) return -4;
  if (i >= n) return -5;
  if (strcmp(image + 8, rr->format) != 0) return -6;
  size_t L = strlen(rr->format);
  size_t head = 9 + L + 4 * (size_t)rr->nFxlens;
  if (head > n) return -10;
  // The format text shows only that a '#' is present, so the counts need their own comparison: i#
  // with 3 must not load into a map made with 4.
  for (int k = 0; k < rr->nFxlens; ++k)
    if (get32(image + 9 + L + 4 * (size_t)k, swap) != rr->fxlens[k]) return -7;
  const char* p = image + head;
  const char* end = image + n;
  if (measureList(r->children, p, end, flags) != 0) return -8;
  size_t used = (size_t)(p - image);
  if (excessOk ? used > n : used != n) return -9;
  if (flagsOut) *flagsOut = flags;
  return 0;
}

// Expects an image that passed checkImage(). The map refers to it without copying, so it must stay
// in place until the map is released or reused. Mapped variables aren't touched yet.
void attachImage(tpl_node* r, char* image, size_t length, int fd, int modeBits) {
  RootRecord* rr = rootOf(r);
  int marks = 0;
  unsigned char fl = (unsigned char)image[3];
  if (fl & 1) marks |= TPL_XENDIAN;
  if (!(fl & 2)) marks |= TPL_OLD_STRING_FMT;
  rr->flags = TPL_LOADED | modeBits | marks;
  rr->image.text = image;
  rr->image.size = length;
  rr->image.fd = fd;
  const char* p = image + 9 + strlen(rr->format) + 4 * (size_t)rr->nFxlens;
  const char* end = imageEnd(rr);
  walkItems(r->children, [&](tpl_node* n, size_t, size_t) {
    if (n->type == kArray) {
      if (!locateArray(n, p, end, rr->flags)) fatal("internal error in unpackA0\n");
    } else if (measureItem(n, p, end, rr->flags) != 0) {
      fatal("internal error in unpackA0\n");
    }
    return true;
  });
}

int loadImpl(tpl_node* r, int mode, const LoadSource& s) {
  if (!r || r->type != kRoot || !r->data) {
    tpl_hook.oops("error: tpl_load to non-root node\n");
    return -1;
  }
  if (!(mode & (TPL_FILE | TPL_MEM | TPL_FD))) {
    tpl_hook.oops("unsupported tpl_load mode %d\n", mode);
    return -1;
  }
  RootRecord* rr = rootOf(r);
  // Earlier contents go before the new image is checked, so a load that fails leaves the map
  // without them.
  if (rr->flags & (TPL_LOADED | TPL_PACKED)) keepMapRelease(r);
  if (mode & TPL_FILE) return loadFromFile(r, s.path, (mode & TPL_EXCESS_OK) != 0);
  if (mode & TPL_MEM) {
    int rc = checkImage(r, (const char*)s.image, s.length, (mode & TPL_EXCESS_OK) != 0, nullptr);
    if (rc != 0) {
      tpl_hook.oops(rc == -6 ? "format signature mismatch\n" : "not a valid tpl file\n");
      return -1;
    }
    // The free mark is set only here, after a successful check. When the load fails, the image
    // remains the caller's even with TPL_UFREE.
    attachImage(r, (char*)s.image, s.length, -1, TPL_WRONLY | ((mode & TPL_UFREE) ? TPL_FREE_IMAGE : 0));
    return 0;
  }
  return loadFromFd(r, s.fd);
}

namespace {

// ---- unpack -------------------------------------------------------------------

int unpackImpl(tpl_node* r, int index) {
  if (!validIndex(r, index)) {
    tpl_hook.oops("invalid index %d to tpl_unpack\n", index);
    return -1;
  }
  RootRecord* rr = rootOf(r);
  // Unpacking reads from an image only, so a map that was just packed is first dumped to memory
  // and loaded back into itself. The load drops the packed copies and, through TPL_UFREE, makes
  // the map owner of the image.
  if ((rr->flags & TPL_PACKED) && !(rr->flags & TPL_LOADED)) {
    void* image = nullptr;
    size_t length = 0;
    DumpTarget t{};
    t.outImage = &image;
    t.outLength = &length;
    if (dumpImpl(r, TPL_MEM, t) != 0) return -1;
    tlGuard.buffer = image;
    LoadSource s{};
    s.image = image;
    s.length = length;
    if (loadImpl(r, TPL_MEM | TPL_UFREE, s) != 0) {
      tlGuard.buffer = nullptr;
      release(image);
      return -1;
    }
    tlGuard.buffer = nullptr;
  }
  if (!(rr->flags & TPL_LOADED) || !rr->image.text) return -1;
  const char* end = imageEnd(rr);
  if (index == 0) {
    const char* p = rr->image.text + 9 + strlen(rr->format) + 4 * (size_t)rr->nFxlens;
    // Starts at the first data byte each time, so index 0 can be unpacked repeatedly. Passing over
    // the top-level arrays sets their counts and positions anew, which rewinds an array that was
    // partly unpacked.
    readList(r->children, p, end, rr->flags);
    return 1;
  }
  tpl_node* a = rr->arrays[index - 1];
  ArrayRecord* ar = (ArrayRecord*)a->data;
  if (ar->num == 0) return 0;
  if (!ar->cur) fatal("must unpack parent of node before node itself\n");
  // The answer counts the element being read: an array of 3 gives 3, 2, 1 and then 0, so callers
  // can loop while the result is positive.
  int left = (int)ar->num;
  ar->num--;
  const char* p = ar->cur;
  readList(a->children, p, end, rr->flags);
  ar->cur = p;
  return left;
}

}  // namespace

}  // namespace tplx

using namespace tplx;

extern "C" {

// Memory from the malloc entry is released through the free entry, so the two must be replaced as
// a pair and not while blocks from the old pair are alive.
tpl_hook_t tpl_hook = {defaultOops, malloc, realloc, free, defaultFatal, 0};

tpl_node* tpl_map(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tpl_node* result;
  // A call made inside another public call uses the outer guard. Arming again would overwrite the
  // jump target and forget the outer call's map and buffer.
  if (tlGuard.depth > 0) {
    result = mapImpl(format, &ap);
  } else {
    TPL_ARM_GUARD(nullptr, va_end(ap));
    result = format ? mapImpl(format, &ap) : nullptr;
    tlGuard.depth = 0;
    // The finished map belongs to the caller, so the guard gives it up.
    tlGuard.map = nullptr;
  }
  va_end(ap);
  return result;
}

// Releases only: nothing on this road is fatal.
void tpl_free(tpl_node* map) { freeImpl(map); }

int tpl_pack(tpl_node* map, int index) {
  if (tlGuard.depth > 0) return packImpl(map, index);
  TPL_ARM_GUARD(-1, (void)0);
  int rc = packImpl(map, index);
  tlGuard.depth = 0;
  return rc;
}

int tpl_unpack(tpl_node* map, int index) {
  if (tlGuard.depth > 0) return unpackImpl(map, index);
  TPL_ARM_GUARD(-1, (void)0);
  int rc = unpackImpl(map, index);
  tlGuard.depth = 0;
  return rc;
}

int tpl_dump(tpl_node* map, int mode, ...) {
  DumpTarget t{};
  t.fd = -1;
  va_list ap;
  va_start(ap, mode);
  // Arguments are fetched in the same order of precedence in which dumpImpl() tests the modes. If
  // the two orders differed, a mode word with several bits would act on arguments that were never
  // read.
  if (mode & TPL_FILE) {
    t.path = va_arg(ap, const char*);
  } else if (mode & TPL_FD) {
    t.fd = va_arg(ap, int);
  } else if (mode & TPL_MEM) {
    if (mode & TPL_PREALLOCD) {
      t.buffer = va_arg(ap, void*);
      t.bufferLength = va_arg(ap, size_t);
    } else {
      t.outImage = va_arg(ap, void**);
      t.outLength = va_arg(ap, size_t*);
    }
  } else if (mode & TPL_GETSIZE) {
    t.outLength = va_arg(ap, size_t*);
  }
  va_end(ap);
  if (tlGuard.depth > 0) return dumpImpl(map, mode, t);
  TPL_ARM_GUARD(-1, (void)0);
  int rc = dumpImpl(map, mode, t);
  tlGuard.depth = 0;
  return rc;
}

int tpl_load(tpl_node* map, int mode, ...) {
  // Zeroed first, so sources not named by the mode stay null. The tests follow the order used in
  // loadImpl(): file, memory, descriptor.
  LoadSource s{};
  s.fd = -1;
  va_list ap;
  va_start(ap, mode);
  if (mode & TPL_FILE) {
    s.path = va_arg(ap, const char*);
  } else if (mode & TPL_MEM) {
    s.image = va_arg(ap, const void*);
    s.length = va_arg(ap, size_t);
  } else if (mode & TPL_FD) {
    s.fd = va_arg(ap, int);
  }
  va_end(ap);
  if (tlGuard.depth > 0) return loadImpl(map, mode, s);
  TPL_ARM_GUARD(-1, (void)0);
  int rc = loadImpl(map, mode, s);
  tlGuard.depth = 0;
  return rc;
}

int tpl_Alen(tpl_node* map, int index) {
  if (!validIndex(map, index)) {
    tpl_hook.oops("invalid index %d to tpl_unpack\n", index);
    return -1;
  }
  // Index 0 is valid for pack and unpack but names no array, so it has no length. For a loaded map
  // the number shrinks with each unpacked element.
  if (index == 0) return -1;
  return (int)((ArrayRecord*)rootOf(map)->arrays[index - 1]->data)->num;
}

}  // extern "C"
