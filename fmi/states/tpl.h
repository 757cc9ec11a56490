/* tpl: self-describing byte images of program variables.
 *
 * A map (tpl_map) describes variables by a format string and their
 * addresses.  Writing: tpl_map, tpl_pack, tpl_dump, tpl_free.  Reading:
 * tpl_map, tpl_load, tpl_unpack, tpl_free.  Images are in host byte order:
 * "tpl", a flags byte, the total length (u32), the format string with its
 * NUL, one u32 per '#', then the data without padding.
 *
 * Fatal errors (out of memory, broken internal structure, '#' counts below
 * 1) are reported through tpl_hook.fatal.  The module then releases what the
 * failing call had built and unwinds into the innermost armed recovery slot
 * of the calling thread's current instance; with no slot armed the call
 * answers its failure value.  The process is never ended. */
#ifndef QIN_TPL_H
#define QIN_TPL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* mode bits of tpl_dump, tpl_load, tpl_peek, tpl_jot */
#define TPL_FILE 1
#define TPL_MEM 2
#define TPL_PREALLOCD 4
#define TPL_EXCESS_OK 8
#define TPL_FD 16
#define TPL_UFREE 32
#define TPL_DATAPEEK 64
#define TPL_FXLENS 128
#define TPL_GETSIZE 256

/* mode word of a map's root */
#define TPL_RDONLY 0x1
#define TPL_WRONLY 0x2 /* image attached from memory */
#define TPL_FREE_IMAGE 0x20
#define TPL_PACKED 0x200
#define TPL_LOADED 0x400
#define TPL_XENDIAN 0x800
#define TPL_OLD_STRING_FMT 0x1000

typedef int(tpl_print_fcn)(const char* format, ...);
typedef void*(tpl_malloc_fcn)(size_t size);
typedef void*(tpl_realloc_fcn)(void* pointer, size_t size);
typedef void(tpl_free_fcn)(void* pointer);
typedef void(tpl_fatal_fcn)(const char* format, ...);

typedef struct tpl_hook_t {
  tpl_print_fcn* oops;
  tpl_malloc_fcn* malloc;
  tpl_realloc_fcn* realloc;
  tpl_free_fcn* free;
  tpl_fatal_fcn* fatal;
  size_t gather_limit; /* 0: no limit */
} tpl_hook_t;

/* Process-wide; install oops, malloc and free before the first map. */
extern tpl_hook_t tpl_hook;

typedef struct tpl_node {
  int type;        /* 0 root, 1..12 the type codes */
  void* address;   /* mapped variable */
  void* data;      /* the node's own store or record */
  int count;       /* element count */
  size_t image_size;
  struct tpl_node* children; /* first child; its prev is the last child */
  struct tpl_node* next;
  struct tpl_node* prev;
  struct tpl_node* parent;
  /* private */
  size_t storeBytes; /* bytes of the value store (type characters) */
  size_t slot;       /* offset inside an array element buffer */
} tpl_node;

/* Binary buffer record of a 'B' item. */
typedef struct tpl_bin {
  void* addr;
  uint32_t sz;
} tpl_bin;

/* Partial-image state of the streaming gather. */
typedef struct tpl_gather_t {
  char* img;
  size_t len;
} tpl_gather_t;

typedef int(tpl_gather_cb)(void* image, size_t length, void* data);

tpl_node* tpl_map(const char* format, ...);
void tpl_free(tpl_node* map);
int tpl_pack(tpl_node* map, int index);
int tpl_unpack(tpl_node* map, int index);
/* mode 256: (size_t*); 2|4: (void* buffer, size_t length); 2: (void**,
 * size_t*); 1: (const char* path); 16: (int fd). */
int tpl_dump(tpl_node* map, int mode, ...);
/* mode 2 (+32 hand over, +8 trailing bytes): (const void*, size_t);
 * 1 (+8): (const char* path); 16: (int fd). */
int tpl_load(tpl_node* map, int mode, ...);
int tpl_Alen(tpl_node* map, int index);
/* mode 1: (path) or 2: (image, length); +128: (uint32_t*, uint32_t**);
 * +64: (format, addresses...).  Answers a copy of the image's format
 * string (release with tpl_hook.free) or null. */
char* tpl_peek(int mode, ...);
/* mode 1: (path), 2: (void**, size_t*), 16: (fd); then format and map
 * arguments. */
int tpl_jot(int mode, ...);
/* mode 1: (fd, void**, size_t*); 2: (fd, tpl_gather_t**, cb, data);
 * 3: (chunk, length, tpl_gather_t**, cb, data). */
int tpl_gather(int mode, ...);

#ifdef __cplusplus
}
#endif

#endif
