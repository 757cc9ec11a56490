// tpl images in files and on descriptors: file and descriptor dump and
// load, peek, jot and gather.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tpl_internal.h"

namespace tplx {

namespace {

// Maps a whole file privately and read-only.  0, or -1 after a message.
int mapFile(const char* path, ImageRef& out) {
  // On success the descriptor stays open and passes to out together with the mapping, and
  // unmapImage later closes both. Each failure path closes what was opened and leaves out
  // untouched.
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    tpl_hook.oops("Couldn't open file %s: %s\n", path, strerror(errno));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    tpl_hook.oops("Couldn't stat file %s: %s\n", path, strerror(errno));
    close(fd);
    return -1;
  }
  // An empty file fails here, because mmap refuses a length of zero. Past this point size is at
  // least 1.
  void* text = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (text == MAP_FAILED) {
    tpl_hook.oops("Failed to mmap %s: %s\n", path, strerror(errno));
    close(fd);
    return -1;
  }
  out.fd = fd;
  out.text = (char*)text;
  out.size = (size_t)st.st_size;
  return 0;
}

// Reads exactly n bytes, retrying interrupted and would-block reads.
// 1 complete, 0 end of input first, -1 read error.
int readFully(int fd, char* out, size_t n) {
  // A read may deliver less than asked, so got advances until n is reached: for n = 32, reads of
  // 20 and 12 bytes complete it. Zero covers input that ends at once as well as input that ends
  // partway, and a would-block result is retried immediately without waiting.
  size_t got = 0;
  while (got < n) {
    ssize_t rc = read(fd, out + got, n - got);
    if (rc < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -1;
    }
    if (rc == 0) return 0;
    got += (size_t)rc;
  }
  return 1;
}

// Clearing the caller's pointer makes the next gather start with no kept bytes and makes a second
// drop harmless.
void dropKept(tpl_gather_t** state) {
  if (state && *state) {
    release((*state)->img);
    release(*state);
    *state = nullptr;
  }
}

// Cuts complete images from data and hands each to the callback; keeps an
// incomplete tail in the state.  1, or the negative code.
int cutImages(const char* data, size_t length, tpl_gather_t** state, tpl_gather_cb* cb, void* user,
              const char* abortText) {
  // Data may hold several images, or only part of one. The offset at stands on an image boundary
  // at each turn, so whatever lies behind it when the loop ends is the tail to keep.
  size_t at = 0;
  while (at < length) {
    size_t left = length - at;
    // Compares as much of the prefix as has arrived, so wrong input is refused from its first byte
    // instead of being kept as a partial image.
    size_t check = left < 3 ? left : 3;
    if (memcmp(data + at, "tpl", check) != 0) {
      tpl_hook.oops("tpl prefix invalid\n");
      return -3;
    }
    // The total length sits in bytes 4 to 7, so it cannot be read from fewer than 8 bytes.
    if (left < 8) break;
    bool swap = (data[at + 3] & 1) != 0;
    size_t image = get32(data + at + 4, swap);
    // The smallest image is 8 header bytes plus the NUL of an empty format, 9 in all. The check
    // also guarantees that at moves forward; a length of 0 would loop forever.
    if (image < 9) {
      tpl_hook.oops("tpl prefix invalid\n");
      return -3;
    }
    if (left < image) break;
    // The callback gets a pointer into the working buffer, not a copy. That buffer may be released
    // right after cutting, so the callback must copy what it wants to keep. A negative answer
    // stops the cutting.
    if (cb && cb((void*)(data + at), image, user) < 0) {
      tpl_hook.oops("%s", abortText);
      return -4;
    }
    at += image;
  }
  size_t tail = length - at;
  if (tail == 0) {
    dropKept(state);
    return 1;
  }
  // The tail is copied before the old kept bytes are released, so a failed allocation leaves the
  // previous state intact.
  char* kept = (char*)allocate(tail);
  memcpy(kept, data + at, tail);
  if (!*state) {
    *state = (tpl_gather_t*)allocateZero(sizeof(tpl_gather_t));
  }
  release((*state)->img);
  (*state)->img = kept;
  (*state)->len = tail;
  return 1;
}

// Appends a chunk to the kept bytes and cuts images; 1 or a negative code.
int gatherChunk(const char* chunk, size_t length, tpl_gather_t** state, tpl_gather_cb* cb, void* user,
                const char* abortText) {
  size_t kept = (*state) ? (*state)->len : 0;
  // The limit applies to kept bytes plus the new chunk, not to a single image: with a limit of
  // 100, 60 kept bytes and a chunk of 50 give -2.
  if (tpl_hook.gather_limit && kept + length > tpl_hook.gather_limit) {
    tpl_hook.oops("tpl exceeds max length %d\n", (int)tpl_hook.gather_limit);
    return -2;
  }
  // With nothing kept, the chunk is cut in place and the joining copy is avoided.
  if (kept == 0) return cutImages(chunk, length, state, cb, user, abortText);
  char* joined = (char*)allocate(kept + length);
  // While images are cut, the guard holds the joined buffer so that a fatal error can release it.
  // It must be cleared before the normal release below, or the buffer could be released twice.
  tlGuard.buffer = joined;
  memcpy(joined, (*state)->img, kept);
  memcpy(joined + kept, chunk, length);
  int rc = cutImages(joined, kept + length, state, cb, user, abortText);
  tlGuard.buffer = nullptr;
  release(joined);
  return rc;
}

// Reads until the descriptor has nothing more for now (1), ends (0) or fails (negative). Only the
// answer 1 leaves a partial image in *state for the next call. *state must be null before the
// first call, since it is read at once.
int gatherNonBlocking(int fd, tpl_gather_t** state, tpl_gather_cb* cb, void* user) {
  char chunk[8192];
  for (;;) {
    ssize_t rc = read(fd, chunk, sizeof chunk);
    if (rc < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
      tpl_hook.oops("tpl_gather failed: %s\n", strerror(errno));
      dropKept(state);
      return -1;
    }
    if (rc == 0) {
      if (*state && (*state)->len) tpl_hook.oops("tpl_gather: partial tpl image precedes EOF\n");
      dropKept(state);
      return 0;
    }
    int cut = gatherChunk(chunk, (size_t)rc, state, cb, user, "tpl_fd_gather aborted by app callback\n");
    if (cut < 0) {
      dropKept(state);
      return cut;
    }
  }
}

int gatherMemory(const char* chunk, size_t length, tpl_gather_t** state, tpl_gather_cb* cb, void* user) {
  int rc = gatherChunk(chunk, length, state, cb, user, "tpl_mem_gather aborted by app callback\n");
  if (rc < 0) dropKept(state);
  return rc;
}

// strchr also finds the terminating NUL, so the test of c is what keeps a zero character from
// being accepted.
bool peekChar(char c) { return c && strchr("iucsfIUjv", c) != nullptr; }

size_t peekWidth(char c) {
  switch (c) {
    case 'c': return 1;
    case 'j':
    case 'v': return 2;
    case 'i':
    case 'u': return 4;
    default: return 8;
  }
}

struct PeekArgs {
  uint32_t* numFxlens;
  uint32_t** fxlens;
  const char* dataFormat;
};

// Works on a mapped or given image; answers the format copy or null.
char* peekImage(const char* image, size_t length, int mode, const PeekArgs& a, va_list* ap) {
  // More than 8 bytes are needed before the flags, the length and the start of the format may be
  // read. The stored length must equal the given one exactly, so trailing bytes are refused here.
  if (length <= 8 || memcmp(image, "tpl", 3) != 0) return nullptr;
  bool swap = (image[3] & 1) != 0;
  if (get32(image + 4, swap) != length) return nullptr;
  const char* fmt = image + 8;
  size_t L = strnlen(fmt, length - 8);
  // No NUL was found within the image, so the format has no end and must not be copied as a
  // string.
  if (L == length - 8) return nullptr;
  char* copy = (char*)allocate(L + 1);
  memcpy(copy, fmt, L + 1);
  size_t k = 0;
  for (size_t i = 0; i < L; ++i)
    if (fmt[i] == '#') ++k;
  // Offset of the data: 8 header bytes, the format with its NUL, and 4 bytes per '#'. For "i#"
  // this is 9 + 2 + 4 = 15.
  size_t head = 9 + L + 4 * k;
  if (head > length) {
    release(copy);
    return nullptr;
  }
  if (mode & TPL_FXLENS) {
    if (a.numFxlens) *a.numFxlens = (uint32_t)k;
    if (a.fxlens) {
      *a.fxlens = nullptr;
      if (k) {
        uint32_t* out = (uint32_t*)allocate(k * sizeof(uint32_t));
        for (size_t i = 0; i < k; ++i) out[i] = get32(image + 9 + L + 4 * i, swap);
        *a.fxlens = out;
      }
    }
  }
  if (mode & TPL_DATAPEEK) {
    const char* df = a.dataFormat ? a.dataFormat : "";
    // The whole data format is checked before the first address is taken from the argument list,
    // so a bad character leaves the caller's variables unwritten.
    for (const char* c = df; *c; ++c)
      if (!peekChar(*c)) {
        tpl_hook.oops("invalid TPL_DATAPEEK format: %s\n", df);
        release(copy);
        return nullptr;
      }
    // Leading structure marks and parentheses are skipped, and then the data format need only be a
    // prefix: "i" matches "S(is)". It does not match "A(i)", since array marks are not skipped.
    const char* f = fmt;
    while (*f == 'S' || *f == '(' || *f == ')') ++f;
    if (strncmp(f, df, strlen(df)) != 0) {
      tpl_hook.oops("TPL_DATAPEEK format mismatches tpl iamge\n");
      release(copy);
      return nullptr;
    }
    const bool oldStrings = (image[3] & 2) == 0;
    const char* p = image + head;
    const char* end = image + length;
    for (const char* c = df; *c; ++c) {
      void* dst = va_arg(*ap, void*);
      if (*c == 's') {
        if ((size_t)(end - p) < 4) goto short_image;
        // The newer form stores the string length plus one, with 0 for a null string; the older
        // form stores the plain length. So "hi" is stored as 3 or 2, and m becomes 3 in both
        // cases: 2 bytes are copied and a NUL is added.
        size_t m = get32(p, swap);
        p += 4;
        if (oldStrings) ++m;
        char* s = nullptr;
        if (m) {
          if ((size_t)(end - p) < m - 1) goto short_image;
          s = (char*)allocate(m);
          memcpy(s, p, m - 1);
          s[m - 1] = 0;
          p += m - 1;
        }
        if (dst) memcpy(dst, &s, sizeof s);
        continue;
      }
      size_t w = peekWidth(*c);
      if ((size_t)(end - p) < w) goto short_image;
      // A null address skips the value, yet p still moves on so that the following values are read
      // from their right places.
      if (dst) {
        memcpy(dst, p, w);
        // Values of the other byte order are reversed in the caller's variable; single bytes need
        // no turning.
        if (swap && w > 1) {
          char* b = (char*)dst;
          for (size_t i = 0, j = w - 1; i < j; ++i, --j) {
            char t = b[i];
            b[i] = b[j];
            b[j] = t;
          }
        }
      }
      p += w;
    }
  }
  return copy;
short_image:
  tpl_hook.oops("tpl_peek: tpl has insufficient length\n");
  release(copy);
  return nullptr;
}

// Arguments are taken in a fixed order: path, or image and length, then the array length pointers
// or the data format. The variable addresses come last and are read in peekImage, which is why the
// list is passed on by pointer.
char* peekImpl(int mode, va_list* ap) {
  if ((mode & TPL_DATAPEEK) && (mode & TPL_FXLENS)) {
    tpl_hook.oops("TPL_FXLENS and TPL_DATAPEEK mutually exclusive\n");
    return nullptr;
  }
  // With the two modifier bits removed, the rest must be exactly the file or the memory mode;
  // other leftover bits are refused.
  int base = mode & ~(TPL_DATAPEEK | TPL_FXLENS);
  const char* path = nullptr;
  const char* image = nullptr;
  size_t length = 0;
  if (base == TPL_FILE) {
    path = va_arg(*ap, const char*);
  } else if (base == TPL_MEM) {
    image = va_arg(*ap, const char*);
    length = va_arg(*ap, size_t);
  } else {
    tpl_hook.oops("unsupported tpl_peek mode %d\n", mode);
    return nullptr;
  }
  PeekArgs a{};
  if (mode & TPL_FXLENS) {
    a.numFxlens = va_arg(*ap, uint32_t*);
    a.fxlens = va_arg(*ap, uint32_t**);
  }
  if (mode & TPL_DATAPEEK) a.dataFormat = va_arg(*ap, const char*);
  if (base == TPL_FILE) {
    ImageRef ref{-1, nullptr, 0};
    if (!path || mapFile(path, ref) != 0) {
      tpl_hook.oops("tpl_peek failed for file %s\n", path ? path : "");
      return nullptr;
    }
    char* copy = peekImage(ref.text, ref.size, mode, a, ap);
    // The results are copies that do not point into the mapping, so it can go before they are
    // returned.
    unmapImage(ref);
    return copy;
  }
  if (!image) return nullptr;
  return peekImage(image, length, mode, a, ap);
}

}  // namespace

// Resetting the fields makes a second call do nothing. A null text or a negative descriptor marks
// a part that is not held.
void unmapImage(ImageRef& image) {
  if (image.text && munmap(image.text, image.size) != 0) tpl_hook.oops("Failed to munmap: %s\n", strerror(errno));
  if (image.fd >= 0) close(image.fd);
  image.text = nullptr;
  image.size = 0;
  image.fd = -1;
}

int dumpToFile(tpl_node* r, const char* path, size_t length) {
  // A shared writable mapping needs a descriptor open for reading too, hence O_RDWR.
  int fd = path ? open(path, O_RDWR | O_CREAT | O_TRUNC, 0664) : -1;
  if (fd < 0) {
    tpl_hook.oops("Couldn't open file %s: %s\n", path ? path : "", strerror(errno));
    return -1;
  }
  void* text = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (text == MAP_FAILED) {
    tpl_hook.oops("Failed to mmap %s: %s\n", path, strerror(errno));
    close(fd);
    return -1;
  }
  // The file is empty after O_TRUNC. Mapping it beforehand works because no page is touched, but
  // it must have its full length before writeImage stores into the mapping, or the access raises a
  // bus error.
  if (ftruncate(fd, (off_t)length) != 0) {
    tpl_hook.oops("ftruncate failed: %s\n", strerror(errno));
    munmap(text, length);
    close(fd);
    return -1;
  }
  writeImage(r, (char*)text, length);
  if (msync(text, length, MS_SYNC) != 0) tpl_hook.oops("msync failed on fd %d: %s\n", fd, strerror(errno));
  if (munmap(text, length) != 0) tpl_hook.oops("munmap failed on fd %d: %s\n", fd, strerror(errno));
  close(fd);
  return 0;
}

int dumpToFd(tpl_node* r, int fd, size_t length) {
  char* image = (char*)allocate(length);
  tlGuard.buffer = image;
  writeImage(r, image, length);
  size_t written = 0;
  // One write may take only part of the image, so the loop continues from written. Would-block
  // results are retried at once, so a full non-blocking descriptor keeps the call spinning until
  // it drains.
  while (written < length) {
    ssize_t rc = write(fd, image + written, length - written);
    if (rc < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      tpl_hook.oops("error writing to fd %d: %s\n", fd, strerror(errno));
      tlGuard.buffer = nullptr;
      release(image);
      struct stat st;
      if (written > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (ftruncate(fd, st.st_size - (off_t)written) != 0 || lseek(fd, -(off_t)written, SEEK_CUR) < 0)
          tpl_hook.oops("can't rewind: %s\n", strerror(errno));
      }
      return -1;
    }
    written += (size_t)rc;
  }
  tlGuard.buffer = nullptr;
  release(image);
  return 0;
}

int loadFromFile(tpl_node* r, const char* path, bool excessOk) {
  ImageRef ref{-1, nullptr, 0};
  if (!path || mapFile(path, ref) != 0) {
    tpl_hook.oops("tpl_load failed for file %s\n", path ? path : "");
    return -1;
  }
  // The image is checked against the map before it is attached, so a refused file is unmapped here
  // and never becomes part of the map.
  int rc = checkImage(r, ref.text, ref.size, excessOk, nullptr);
  if (rc != 0) {
    unmapImage(ref);
    if (rc == -6)
      tpl_hook.oops("%s: format signature mismatch\n", path);
    else if (rc == -7)
      tpl_hook.oops("%s: array lengths mismatch\n", path);
    else
      tpl_hook.oops("%s: not a valid tpl file\n", path);
    return -1;
  }
  // Mapping and descriptor now belong to the map, so ref must not be unmapped here.
  attachImage(r, ref.text, ref.size, ref.fd, TPL_RDONLY);
  return 0;
}

int loadFromFd(tpl_node* r, int fd) {
  void* image = nullptr;
  size_t length = 0;
  // End of input, the length limit and read errors all become -1 for the caller of a load.
  if (gatherBlocking(fd, &image, &length) != 1) return -1;
  tlGuard.buffer = image;
  int rc = checkImage(r, (const char*)image, length, false, nullptr);
  if (rc != 0) {
    tpl_hook.oops(rc == -6 ? "format signature mismatch\n" : "not a valid tpl file\n");
    tlGuard.buffer = nullptr;
    release(image);
    return -1;
  }
  // The guard must let go before the map takes the image over, so that the buffer has one owner.
  tlGuard.buffer = nullptr;
  attachImage(r, (char*)image, length, -1, TPL_WRONLY | TPL_FREE_IMAGE);
  return 0;
}

// Reads the 8-byte header first to learn the total length, then exactly the rest, so bytes of a
// following image stay on the descriptor. A length of 40 means reads of 8 and 32 bytes.
int gatherBlocking(int fd, void** imageOut, size_t* lengthOut) {
  char head[8];
  int rc = readFully(fd, head, sizeof head);
  if (rc == 0) return 0;
  if (rc < 0) {
    tpl_hook.oops("tpl_gather_fd_blocking failed: %s\n", strerror(errno));
    return -1;
  }
  if (memcmp(head, "tpl", 3) != 0) {
    tpl_hook.oops("tpl_gather_fd_blocking: non-tpl input\n");
    return -1;
  }
  size_t length = get32(head + 4, (head[3] & 1) != 0);
  // The length comes from the input, so it is checked against both bounds before it is used as an
  // allocation size.
  if (tpl_hook.gather_limit && length > tpl_hook.gather_limit) {
    tpl_hook.oops("tpl exceeds max length %d\n", (int)tpl_hook.gather_limit);
    return -2;
  }
  if (length < 9) {
    tpl_hook.oops("tpl_gather_fd_blocking: non-tpl input\n");
    return -1;
  }
  char* image = (char*)allocate(length);
  tlGuard.buffer = image;
  memcpy(image, head, sizeof head);
  rc = readFully(fd, image + sizeof head, length - sizeof head);
  tlGuard.buffer = nullptr;
  if (rc <= 0) {
    if (rc < 0) tpl_hook.oops("tpl_gather_fd_blocking failed: %s\n", strerror(errno));
    release(image);
    return rc;
  }
  if (imageOut) *imageOut = image;
  else release(image);
  if (lengthOut) *lengthOut = length;
  return 1;
}

}  // namespace tplx

using namespace tplx;

extern "C" {

char* tpl_peek(int mode, ...) {
  va_list ap;
  va_start(ap, mode);
  char* result;
  // Inside another armed call the work runs directly, and a fatal error unwinds to that outer
  // slot. Otherwise this call arms its own slot and must disarm it before returning, since a slot
  // may not outlive its call.
  if (tlGuard.depth > 0) {
    result = peekImpl(mode, &ap);
  } else {
    TPL_ARM_GUARD(nullptr, va_end(ap));
    result = peekImpl(mode, &ap);
    tlGuard.depth = 0;
  }
  va_end(ap);
  return result;
}

// Maps, packs index 0, dumps and frees in one call. The target arguments precede the format in the
// list, so they must be taken first, and mapImpl then reads the map's own arguments from the same
// list.
int tpl_jot(int mode, ...) {
  va_list ap;
  va_start(ap, mode);
  int outer = tlGuard.depth == 0;
  if (outer) {
    TPL_ARM_GUARD(-1, va_end(ap));
  }
  DumpTarget t{};
  t.fd = -1;
  if (mode == TPL_FILE) {
    t.path = va_arg(ap, const char*);
  } else if (mode == TPL_MEM) {
    t.outImage = va_arg(ap, void**);
    t.outLength = va_arg(ap, size_t*);
  } else if (mode == TPL_FD) {
    t.fd = va_arg(ap, int);
  } else {
    // A slot is armed by now, here or further out, so this unwinds and the code below never sees
    // an unset target.
    fatal("invalid tpl_jot mode\n");
  }
  const char* format = va_arg(ap, const char*);
  tpl_node* map = format ? mapImpl(format, &ap) : nullptr;
  va_end(ap);
  int rc = -1;
  if (map) {
    // Packing and dumping can fail fatally, so the guard holds the map meanwhile. It is cleared
    // before freeImpl to avoid a second release.
    tlGuard.map = map;
    packImpl(map, 0);
    rc = dumpImpl(map, mode, t);
    tlGuard.map = nullptr;
    freeImpl(map);
  }
  if (outer) tlGuard.depth = 0;
  return rc;
}

int tpl_gather(int mode, ...) {
  va_list ap;
  va_start(ap, mode);
  int outer = tlGuard.depth == 0;
  if (outer) {
    TPL_ARM_GUARD(-1, va_end(ap));
  }
  // A null state pointer gives -1 in the streaming modes, because the helpers read through it
  // without a check.
  int rc;
  if (mode == 1) {
    int fd = va_arg(ap, int);
    void** image = va_arg(ap, void**);
    size_t* length = va_arg(ap, size_t*);
    rc = gatherBlocking(fd, image, length);
  } else if (mode == 2) {
    int fd = va_arg(ap, int);
    tpl_gather_t** state = va_arg(ap, tpl_gather_t**);
    tpl_gather_cb* cb = va_arg(ap, tpl_gather_cb*);
    void* user = va_arg(ap, void*);
    rc = state ? gatherNonBlocking(fd, state, cb, user) : -1;
  } else if (mode == 3) {
    const char* chunk = va_arg(ap, const char*);
    size_t length = va_arg(ap, size_t);
    tpl_gather_t** state = va_arg(ap, tpl_gather_t**);
    tpl_gather_cb* cb = va_arg(ap, tpl_gather_cb*);
    void* user = va_arg(ap, void*);
    rc = state ? gatherMemory(chunk, length, state, cb, user) : -1;
  } else {
    fatal("unsupported tpl_gather mode %d\n", mode);
  }
  va_end(ap);
  if (outer) tlGuard.depth = 0;
  return rc;
}

}  // extern "C"
