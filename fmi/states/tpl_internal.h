// Internals shared by the tpl core (tpl_memory.cpp) and its file and stream modes
// (tpl_files.cpp).  Not for other clients.
#ifndef QIN_TPL_INTERNAL_H
#define QIN_TPL_INTERNAL_H

#include <setjmp.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "tpl.h"

namespace tplx {

enum TypeCode {
  kRoot = 0,
  kInt32 = 1,
  kUInt32 = 2,
  kByte = 3,
  kString = 4,
  kArray = 5,
  kBinary = 6,
  kDouble = 7,
  kInt64 = 8,
  kUInt64 = 9,
  kInt16 = 10,
  kUInt16 = 11,
  kPound = 12
};

struct ImageRef {
  int fd;       // descriptor of a mapped file, -1 otherwise
  char* text;   // attached image
  size_t size;  // its length
};

struct RootRecord {
  int flags;  // mode word
  tpl_node** arrays;
  int nArrays;
  int capArrays;
  ImageRef image;
  char* format;
  uint32_t* fxlens;
  int nFxlens;
  int capFxlens;
};

struct Backbone {
  Backbone* next;  // the element's values follow
};

struct ArrayRecord {
  uint32_t num;        // elements (after a load: not yet unpacked)
  size_t elementSize;  // bytes of one element buffer
  Backbone* first;
  Backbone* last;
  const char* cur;     // read position in the attached image, null: unknown
};

struct PoundRecord {
  size_t stride;
  tpl_node* first;  // first member of the structure
  int iter;
};

// Where a dump goes.
struct DumpTarget {
  const char* path;
  int fd;
  void** outImage;
  size_t* outLength;
  void* buffer;
  size_t bufferLength;
};

// Where a load comes from.
struct LoadSource {
  const char* path;
  int fd;
  const void* image;
  size_t length;
};

// One guard per thread: the outermost public call arms it; a fatal error
// unwinds to it, the call releases what it built and then escalates into
// the current instance's innermost recovery slot when one is armed.
struct Guard {
  jmp_buf jump;
  int depth;
  tpl_node* map;  // map under construction by the running call
  void* buffer;   // buffer owned by the running call
};
extern __thread Guard tlGuard;

[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// After an unwind into the guard: release, then escalate or return.
void unwound();

// Arms the guard in the outermost public call.  A fatal error unwinds to
// the setjmp here (which must stay in the public call's own frame): the
// call runs onUnwind (it ends its argument list), releases through
// unwound() and answers failValue.  The call resets tlGuard.depth to 0 on
// its normal exit.
#define TPL_ARM_GUARD(failValue, onUnwind) \
  do {                                     \
    tlGuard.map = nullptr;                 \
    tlGuard.buffer = nullptr;              \
    if (setjmp(tlGuard.jump) != 0) {       \
      onUnwind;                            \
      unwound();                           \
      return failValue;                    \
    }                                      \
    tlGuard.depth = 1;                     \
  } while (0)

void* allocate(size_t n);        // fatal on failure
void* allocateZero(size_t n);    // fatal on failure
char* duplicate(const char* s);  // fatal on failure
void release(void* p);

inline RootRecord* rootOf(tpl_node* r) { return (RootRecord*)r->data; }

tpl_node* mapImpl(const char* format, va_list* ap);
void freeImpl(tpl_node* r);
int packImpl(tpl_node* r, int index);
int dumpImpl(tpl_node* r, int mode, const DumpTarget& target);
int loadImpl(tpl_node* r, int mode, const LoadSource& source);
int gatherBlocking(int fd, void** image, size_t* length);

// Image length of a packed map, and writing it into a buffer of that size.
size_t imageLength(tpl_node* r);
void writeImage(tpl_node* r, char* out, size_t length);
// Check of an image against a map; 0 or the negative code.  *flags gets
// the byte-order and string marks.
int checkImage(tpl_node* r, const char* image, size_t length, bool excessOk, int* flags);
// Attaches a checked image: mode word, array positions.
void attachImage(tpl_node* r, char* image, size_t length, int fd, int modeBits);
// Keep-map release: drops the attached image and every private copy.
void keepMapRelease(tpl_node* r);

// File and descriptor modes (tpl_files.cpp).
int dumpToFile(tpl_node* r, const char* path, size_t length);
int dumpToFd(tpl_node* r, int fd, size_t length);
int loadFromFile(tpl_node* r, const char* path, bool excessOk);
int loadFromFd(tpl_node* r, int fd);
// Unmaps an attached file image.
void unmapImage(ImageRef& image);

uint32_t get32(const char* p, bool swap);

}  // namespace tplx

#endif
