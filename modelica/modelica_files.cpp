// Modelica file, directory, stream, environment and time utilities, with
// the line reader's process-wide cache of open files under one mutex.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "matrixop.h"
#include "modelica_utilities.h"
#include "qin_runtime.h"

// A failed allocation inside the table leaves the table as it was.
static int gCacheOom = 0;
// Both macros must be defined before uthash.h is included, because the header reads them there.
// They turn a failed table allocation into a flag that storeInCache can test after the insert.
#define HASH_NONFATAL_OOM 1
#define uthash_nonfatal_oom(obj) (gCacheOom = 1)
#include <uthash.h>

namespace {

// The key is the file name exactly as the caller wrote it, so "a.txt" and "./a.txt" get separate
// entries with separate streams. The entry owns path, and also file while that is not null.
struct FileCacheEntry {
  char* path;  // key
  FILE* file;  // at the start of the line after `line`; null while a reader has it
  int line;    // number of the line last read
  UT_hash_handle hh;
};

FileCacheEntry* gCache = nullptr;
pthread_mutex_t gCacheMutex;
// Stays false when pthread_mutex_init fails and is cleared again at unload. In both cases
// lockCache refuses, and callers take their uncached path.
bool gMutexReady = false;

// Without a usable mutex the line reader works without its cache.
bool lockCache() {
  if (!gMutexReady) return false;
  return pthread_mutex_lock(&gCacheMutex) == 0;
}
// Call this only after lockCache returned true; otherwise the mutex is not held.
void unlockCache() { pthread_mutex_unlock(&gCacheMutex); }

const char* errorText(int err) { return strerror(err); }

// Lines up to this length are returned straight from the scan buffer; longer ones need a second
// read of the stream.
const size_t kLineBuffer = 200;

// One line from the current position: its first 200 characters in buf,
// its length without the line end (and a carriage return before it), and
// where it starts.  Returns false at the end of the file (nothing read).
struct LineScan {
  // The offset lets a caller seek back and reread a line too long for buf.
  long start;
  size_t length;
  bool readError;
  char buf[kLineBuffer];
};

// Reads one character at a time up to the line end, counting everything but storing only what fits
// in buf. A last line without a newline still counts as a line and returns true, so callers must
// look at readError as well as the result.
bool scanLine(FILE* fp, LineScan& s) {
  s.start = ftell(fp);
  s.length = 0;
  s.readError = false;
  int c = getc(fp);
  if (c == EOF) {
    s.readError = ferror(fp) != 0;
    return false;
  }
  size_t n = 0;
  int last = 0;
  while (c != '\n' && c != EOF) {
    // Counting goes on after the buffer is full, so length is the true line length: a
    // 450-character line gives length 450 with 200 characters stored.
    if (n < kLineBuffer) s.buf[n] = (char)c;
    ++n;
    last = c;
    c = getc(fp);
  }
  if (c == EOF && ferror(fp)) s.readError = true;
  // For "ab\r\n" n is 3 when the newline arrives and drops to 2. A carriage return elsewhere in
  // the line, or one at the end of the file with no newline after it, stays part of the text.
  if (c == '\n' && n > 0 && last == '\r') --n;
  s.length = n;
  return true;
}

void skipPastLineEnd(FILE* fp) {
  int c;
  do c = getc(fp);
  while (c != '\n' && c != EOF);
}

// Puts the reader's stream back into the cache; closes it when no entry can
// be kept for it.
void storeInCache(const char* fileName, FILE* fp, int lineNumber) {
  bool stored = false;
  if (lockCache()) {
    FileCacheEntry* e = nullptr;
    HASH_FIND_STR(gCache, fileName, e);
    if (e) {
      // Another reader of the same file may have put its own stream back in the meantime. The
      // later one wins, and the earlier one is closed here so that it does not leak.
      if (e->file && e->file != fp) fclose(e->file);
      e->file = fp;
      e->line = lineNumber;
      stored = true;
    } else {
      e = (FileCacheEntry*)calloc(1, sizeof(FileCacheEntry));
      char* path = e ? strdup(fileName) : nullptr;
      if (e && path) {
        e->path = path;
        e->file = fp;
        e->line = lineNumber;
        // The flag is shared by the process, so it is cleared and tested while the mutex is held.
        // If it is set after the insert, the entry is not in the table and can be freed directly.
        gCacheOom = 0;
        HASH_ADD_KEYPTR(hh, gCache, e->path, strlen(e->path), e);
        if (gCacheOom) {
          free(path);
          free(e);
        } else {
          stored = true;
        }
      } else {
        free(e);
      }
    }
    unlockCache();
  }
  if (!stored) fclose(fp);
}

// The caller must hold the mutex. HASH_ITER keeps the next entry in tmp, which allows the current
// one to be unlinked and freed inside the loop.
void releaseAllEntries() {
  FileCacheEntry* e;
  FileCacheEntry* tmp;
  HASH_ITER(hh, gCache, e, tmp) {
    HASH_DEL(gCache, e);
    if (e->file) fclose(e->file);
    free(e->path);
    free(e);
  }
}

}  // namespace

extern "C" {

// ---- load and unload -------------------------------------------------------------

__attribute__((constructor(101))) void initializeMutex(void) {
  if (gMutexReady) return;
  if (pthread_mutex_init(&gCacheMutex, nullptr) != 0) {
    // no catch point exists at load: report and go on without the cache
    fputs("Initialization of mutex failed\n", stderr);
    return;
  }
  gMutexReady = true;
}

// Destructors run in the reverse order of constructors, so this one comes after those without a
// priority. The flag is cleared before the mutex is destroyed, so that a later lockCache returns
// false instead of using a dead mutex.
__attribute__((destructor(101))) void destroyMutex(void) {
  if (!gMutexReady) return;
  pthread_mutex_lock(&gCacheMutex);
  releaseAllEntries();
  gMutexReady = false;
  pthread_mutex_unlock(&gCacheMutex);
  if (pthread_mutex_destroy(&gCacheMutex) != 0) fputs("Destruction of mutex failed\n", stderr);
}

// Counts entries, including those whose stream is out with a reader or was closed by countLines or
// readFile. Without a usable mutex the result is 0.
int qinFileCacheSize(void) {
  int n = 0;
  if (lockCache()) {
    n = (int)HASH_COUNT(gCache);
    unlockCache();
  }
  return n;
}

// ---- files and directories ---------------------------------------------------------------

int ModelicaInternal_stat(const char* name) {
  struct stat sb;
  if (stat(name, &sb) != 0) return 1;
  if (S_ISREG(sb.st_mode)) return 2;
  if (S_ISDIR(sb.st_mode)) return 3;
  return 4;
}

// Creates one level, open to the owner alone; the parent must exist, and a name already taken is
// an error.
void ModelicaInternal_mkdir(const char* name) {
  if (mkdir(name, 0700) != 0)
    ModelicaFormatError("Not possible to create new directory\n\"%s\":\n%s", name, errorText(errno));
}

void ModelicaInternal_rmdir(const char* name) {
  if (rmdir(name) != 0) ModelicaFormatError("Not possible to remove directory\n\"%s\":\n%s", name, errorText(errno));
}

// POSIX rename replaces an existing target file without asking; a caller that wants to keep it has
// to check first.
void ModelicaInternal_rename(const char* oldName, const char* newName) {
  if (rename(oldName, newName) != 0)
    ModelicaFormatError("renaming \"%s\" to \"%s\" failed:\n%s", oldName, newName, errorText(errno));
}

void ModelicaInternal_removeFile(const char* name) {
  if (remove(name) != 0) ModelicaFormatError("Not possible to remove file \"%s\":\n%s", name, errorText(errno));
}

// The checks below run on without else branches because ModelicaFormatError does not return to its
// caller. For the same reason each later error path closes its streams before it reports.
void ModelicaInternal_copyFile(const char* oldName, const char* newName) {
  int kind = ModelicaInternal_stat(oldName);
  if (kind == 1) ModelicaFormatError("\"%s\" cannot be copied\nbecause it does not exist", oldName);
  if (kind == 3) ModelicaFormatError("\"%s\" cannot be copied\nbecause it is a directory", oldName);
  if (kind == 4) ModelicaFormatError("\"%s\" cannot be copied\nbecause it is not a regular file", oldName);
  if (ModelicaInternal_stat(newName) != 1)
    ModelicaFormatError("\"%s\" cannot be copied\nbecause the target \"%s\" exists", oldName, newName);

  FILE* src = fopen(oldName, "rb");
  if (!src) ModelicaFormatError("\"%s\" cannot be copied:\n%s", oldName, errorText(errno));
  // what was opened is checked, not what the name showed a moment before
  struct stat sb;
  if (fstat(fileno(src), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    fclose(src);
    ModelicaFormatError("\"%s\" cannot be copied\nbecause it is not a regular file", oldName);
  }
  // the target is created here or not at all: an existing one is never opened
  int fd = open(newName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // errno is saved first, since fclose may overwrite it before the message is built.
    int err = errno;
    fclose(src);
    // Reached when the target appeared after the stat above, or when it is a dangling symbolic
    // link: stat reports that as absent, but O_EXCL refuses it.
    if (err == EEXIST)
      ModelicaFormatError("\"%s\" cannot be copied\nbecause the target \"%s\" exists", oldName, newName);
    ModelicaFormatError("\"%s\" cannot be copied to \"%s\":\n%s", oldName, newName, errorText(err));
  }
  FILE* dst = fdopen(fd, "wb");
  if (!dst) {
    int err = errno;
    close(fd);
    // The file was created by the open above and is still empty, so removing it restores the
    // earlier state.
    remove(newName);
    fclose(src);
    ModelicaFormatError("\"%s\" cannot be copied to \"%s\":\n%s", oldName, newName, errorText(err));
  }
  char buf[8192];
  size_t n;
  // fread returns 0 both at the end and on an error, hence the ferror test after the loop. A
  // 20000-byte file passes as 8192, 8192 and 3616 bytes.
  while ((n = fread(buf, 1, sizeof buf, src)) > 0) {
    if (fwrite(buf, 1, n, dst) != n) {
      fclose(src);
      fclose(dst);
      ModelicaFormatError("Error writing to file \"%s\".", newName);
    }
  }
  if (ferror(src)) {
    fclose(src);
    fclose(dst);
    ModelicaFormatError("Error reading from file \"%s\".", oldName);
  }
  fclose(src);
  // The last buffered bytes may be written only by fclose, so its result decides whether the copy
  // succeeded.
  if (fclose(dst) != 0) ModelicaFormatError("Error writing to file \"%s\".", newName);
}

// The directory must hold exactly nFiles entries besides "." and ".."; more or fewer is an error.
// Names are stored in the order readdir yields them, without sorting. After an error, the first
// slots of files may already be filled.
void ModelicaInternal_readDirectory(const char* name, int nFiles, const char** files) {
  DIR* dir = opendir(name);
  if (!dir) ModelicaFormatError("1: Not possible to get file names of \"%s\":\n%s", name, errorText(errno));
  int i = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Zeroing it before each call is what tells the two apart.
    errno = 0;
    struct dirent* ent = readdir(dir);
    if (!ent) break;
    if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0) continue;
    // Tested before the copy, so files is not written past its last slot.
    if (i >= nFiles) {
      closedir(dir);
      ModelicaFormatError(
          "Not possible to get file names of \"%s\":\nMore files in this directory as reported by nFiles (= %i)", name,
          nFiles);
    }
    errno = 0;
    char* copy = ModelicaAllocateStringWithErrorReturn(strlen(ent->d_name));
    if (!copy) {
      int err = errno;
      closedir(dir);
      if (err != 0) ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", name, errorText(err));
      ModelicaFormatError("Not possible to get file names of \"%s\":\nNot enough storage", name);
    }
    strcpy(copy, ent->d_name);
    files[i++] = copy;
  }
  // The loop is left only straight after a null from readdir, so errno still holds that call's
  // outcome.
  int err = errno;
  if (err != 0) {
    closedir(dir);
    ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", name, errorText(err));
  }
  if (i < nFiles) {
    closedir(dir);
    ModelicaFormatError(
        "Not possible to get file names of \"%s\":\nLess files (= %d) found as defined by argument nNames (= %d)", name,
        i, nFiles);
  }
  if (closedir(dir) != 0) ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", name, errorText(errno));
}

// Skips the same two names as readDirectory, so the result can serve as its nFiles. If the
// directory changes between the two calls, readDirectory reports the mismatch.
int ModelicaInternal_getNumberOfFiles(const char* name) {
  DIR* dir = opendir(name);
  if (!dir) ModelicaFormatError("Not possible to get number of files in \"%s\":\n%s", name, errorText(errno));
  int n = 0;
  for (;;) {
    errno = 0;
    struct dirent* ent = readdir(dir);
    if (!ent) break;
    if (strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0) ++n;
  }
  int err = errno;
  closedir(dir);
  if (err != 0) ModelicaFormatError("Not possible to get number of files in \"%s\":\n%s", name, errorText(err));
  return n;
}

// Absolute path of an existing name, or of a name that does not exist yet
// in an existing directory (that directory resolved, the last component
// kept).  Nothing is created on the way.
const char* ModelicaInternal_fullPathName(const char* name) {
  char resolved[PATH_MAX];
  size_t nameLen = strlen(name);
  bool ok = realpath(name, resolved) != nullptr;
  int err = ok ? 0 : errno;
  // ENOENT may just mean that the last component does not exist yet, so its directory is tried
  // instead. A missing name that ends in a slash has no last component to keep and stays an error.
  if (!ok && err == ENOENT && nameLen > 0 && name[nameLen - 1] != '/') {
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    char dir[PATH_MAX];
    // With "out/new.txt" the directory is "out" and the base "new.txt"; with "new.txt" the
    // directory becomes "."; with "/new.txt" the length is 0 and the root is used.
    size_t dirLen = slash ? (size_t)(slash - name) : 0;
    if (dirLen >= sizeof dir) {
      err = ENAMETOOLONG;
    } else if (strcmp(base, ".") != 0 && strcmp(base, "..") != 0) {
      if (!slash)
        strcpy(dir, ".");
      else if (dirLen == 0)
        strcpy(dir, "/");
      else {
        memcpy(dir, name, dirLen);
        dir[dirLen] = 0;
      }
      if (realpath(dir, resolved)) {
        size_t len = strlen(resolved);
        // The root resolves to "/", which already ends in a separator; adding another would give
        // "//new.txt".
        bool sep = len == 0 || resolved[len - 1] != '/';
        size_t baseLen = strlen(base);
        // The strict comparison leaves one byte for the terminator, which the memcpy of baseLen +
        // 1 bytes brings along.
        if (len + (sep ? 1 : 0) + baseLen < sizeof resolved) {
          if (sep) resolved[len++] = '/';
          memcpy(resolved + len, base, baseLen + 1);
          ok = true;
        } else {
          err = ENAMETOOLONG;
        }
      } else {
        err = errno;
      }
    }
  }
  if (!ok) ModelicaFormatError("Not possible to construct full path name of \"%s\"\n%s", name, errorText(err));
  size_t len = strlen(resolved);
  // realpath drops a trailing slash, so one given by the caller is put back: "/data/" resolves to
  // "/data" and is returned as "/data/".
  bool slash = nameLen > 0 && name[nameLen - 1] == '/';
  char* out = ModelicaAllocateString(len + (slash ? 1 : 0));
  memcpy(out, resolved, len);
  if (slash) out[len] = '/';
  return out;
}

void ModelicaInternal_chdir(const char* name) {
  if (chdir(name) != 0)
    ModelicaFormatError("Not possible to change current working directory to\n\"%s\":\n%s", name, errorText(errno));
}

const char* ModelicaInternal_getcwd(int dummy) {
  (void)dummy;
  char buf[4096];
  if (!getcwd(buf, sizeof buf))
    ModelicaFormatError("Not possible to get current working directory:\n%s", errorText(errno));
  size_t len = strlen(buf);
  char* out = ModelicaAllocateString(len);
  // Copies no terminator; the string relies on ModelicaAllocateString to supply it. The same holds
  // for the other memcpy calls into allocated strings here.
  memcpy(out, buf, len);
  return out;
}

// ---- streams -------------------------------------------------------------------------------

void CloseCachedFile(const char* fileName) {
  if (!lockCache()) return;
  FileCacheEntry* e = nullptr;
  HASH_FIND_STR(gCache, fileName, e);
  if (e) {
    if (e->file) fclose(e->file);
    HASH_DEL(gCache, e);
    free(e->path);
    free(e);
  }
  unlockCache();
}

void ModelicaStreams_closeFile(const char* fileName) { CloseCachedFile(fileName); }

// Returns a stream positioned after skipLines lines, or at the end of the file if there are fewer.
// The caller owns it and must either close it or hand it to storeInCache.
FILE* ModelicaStreams_openFileForReading(const char* fileName, int skipLines) {
  FILE* fp = nullptr;
  if (lockCache()) {
    FileCacheEntry* e = nullptr;
    HASH_FIND_STR(gCache, fileName, e);
    if (e && e->file) {
      if (skipLines > 0 && skipLines >= e->line) {
        fp = e->file;
        skipLines -= e->line;
      } else if (fseek(e->file, 0L, SEEK_SET) == 0) {
        fp = e->file;
      } else {
        fclose(e->file);
      }
      // Taking the stream out under the lock keeps two threads from reading through one position.
      // A second reader finds null and opens its own stream.
      e->file = nullptr;
    }
    unlockCache();
  }
  if (!fp) {
    fp = fopen(fileName, "r");
    if (!fp) ModelicaFormatError("Not possible to open file \"%s\" for reading:\n%s\n", fileName, errorText(errno));
  }
  while (skipLines > 0) {
    int c;
    do c = getc(fp);
    while (c != '\n' && c != EOF);
    if (c == EOF) break;
    --skipLines;
  }
  return fp;
}

// Reading lines in ascending order costs one pass over the file, because each call leaves its
// stream in the cache for the next. At the end of the file the result is an empty string with
// endOfFile 1; an empty line gives the same string with endOfFile 0.
const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile) {
  FILE* fp = ModelicaStreams_openFileForReading(fileName, lineNumber - 1);
  LineScan s;
  s.readError = false;
  // The end may already have been met while skipping, or by the earlier call that read a last line
  // without a newline; then there is nothing to scan.
  bool got = !feof(fp) && scanLine(fp, s);
  int err = 0;
  char* line = nullptr;
  bool failed = false;
  if (!got && !s.readError) {
    fclose(fp);
    CloseCachedFile(fileName);
    *endOfFile = 1;
    return ModelicaAllocateString(0);
  }
  if (got && !s.readError) {
    errno = 0;
    line = ModelicaAllocateStringWithErrorReturn(s.length);
    if (!line) {
      // Zero selects the out-of-memory text in the report below.
      err = 0;
      failed = true;
    } else if (s.length <= kLineBuffer) {
      // A line of up to 200 characters is complete in buf, and the stream already stands at the
      // next line.
      memcpy(line, s.buf, s.length);
    } else if (fseek(fp, s.start, SEEK_SET) != 0) {
      err = errno;
      failed = true;
    } else if (fread(line, 1, s.length, fp) != s.length) {
      // A short read without a stream error means the file ended earlier than during the scan; EIO
      // stands in because errno says nothing then.
      err = ferror(fp) ? errno : EIO;
      failed = true;
    } else {
      // fread stops before the line end. Without this step the cached position would be inside the
      // old line, and the next call would return an empty line.
      skipPastLineEnd(fp);
    }
  } else {
    err = errno ? errno : EIO;
    failed = true;
  }
  if (failed) {
    fclose(fp);
    CloseCachedFile(fileName);
    ModelicaFormatError("Error when reading line %i from file\n\"%s\":\n%s", lineNumber, fileName,
                        err ? errorText(err) : "Not enough memory to allocate string for reading line.");
  }
  storeInCache(fileName, fp, lineNumber);
  *endOfFile = 0;
  return line;
}

// Counts characters that begin a line, and prev starts as a newline so that the first one counts.
// "a\nb" and "a\nb\n" both give 2, an empty file gives 0, which agrees with what scanLine returns
// line by line.
int ModelicaInternal_countLines(const char* fileName) {
  FILE* fp = ModelicaStreams_openFileForReading(fileName, 0);
  int n = 0;
  int prev = '\n';
  int c;
  while ((c = getc(fp)) != EOF) {
    if (prev == '\n') ++n;
    prev = c;
  }
  fclose(fp);
  return n;
}

// Fills all nLines slots or raises an error. Its stream is closed at the end rather than cached,
// so a later readLine opens the file anew.
void ModelicaInternal_readFile(const char* fileName, const char** lines, size_t nLines) {
  FILE* fp = ModelicaStreams_openFileForReading(fileName, 0);
  LineScan s;
  for (size_t i = 1; i <= nLines; ++i) {
    bool got = scanLine(fp, s);
    if (s.readError) {
      int err = errno ? errno : EIO;
      fclose(fp);
      ModelicaFormatError("Error when reading line %lu from file\n\"%s\":\n%s\n", (unsigned long)i, fileName,
                          errorText(err));
    }
    // Past the end of the file the remaining slots get empty strings, for example when the file
    // became shorter after it was counted.
    size_t len = got ? s.length : 0;
    char* line = ModelicaAllocateStringWithErrorReturn(len);
    if (!line) {
      fclose(fp);
      ModelicaFormatError(
          "Not enough memory to allocate string for reading line %lu from file\n\"%s\".\n(this file contains %lu "
          "lines)\n",
          (unsigned long)i, fileName, (unsigned long)nLines);
    }
    if (len <= kLineBuffer) {
      memcpy(line, s.buf, len);
    } else {
      if (fseek(fp, s.start, SEEK_SET) != 0) {
        int err = errno;
        fclose(fp);
        ModelicaFormatError("Error when reading line %lu from file\n\"%s\":\n%s\n", (unsigned long)i, fileName,
                            errorText(err));
      }
      if (fread(line, 1, len, fp) != len) {
        fclose(fp);
        ModelicaFormatError("Error when reading line %lu from file\n\"%s\"\n", (unsigned long)i, fileName);
      }
      // Consumes the line end left behind by fread, so that the next scanLine begins at the
      // following line.
      skipPastLineEnd(fp);
    }
    lines[i - 1] = line;
  }
  fclose(fp);
}

void ModelicaInternal_print(const char* string, const char* fileName) {
  if (fileName[0] == 0) {
    ModelicaFormatMessage("%s\n", string);
    return;
  }
  // A cached stream may hold old buffered data or an end-of-file state; dropping it makes the next
  // readLine open the file and see the appended text.
  CloseCachedFile(fileName);
  FILE* fp = fopen(fileName, "a");
  if (!fp) ModelicaFormatError("Not possible to open file \"%s\" for writing:\n%s\n", fileName, errorText(errno));
  if (fputs(string, fp) < 0 || fputc('\n', fp) == EOF) {
    int err = errno;
    fclose(fp);
    ModelicaFormatError("Error when writing string to file \"%s\":\n%s\n", fileName, errorText(err));
  }
  // Buffered text may reach the file only now, so a full disk can first show up here.
  if (fclose(fp) != 0)
    ModelicaFormatError("Error when writing string to file \"%s\":\n%s\n", fileName, errorText(errno));
}

// ---- environment and system -----------------------------------------------------------------------

void ModelicaInternal_getenv(const char* name, int convertToSlash, const char** content, int* exist) {
  (void)convertToSlash;
  // The value is copied below because a later setenv may invalidate the pointer that getenv
  // returned. The exist output separates an unset variable from one set to an empty text.
  const char* value = getenv(name);
  if (value) {
    size_t len = strlen(value);
    char* copy = ModelicaAllocateString(len);
    memcpy(copy, value, len);
    *content = copy;
    *exist = 1;
  } else {
    *content = ModelicaAllocateString(0);
    *exist = 0;
  }
}

void ModelicaInternal_setenv(const char* name, const char* value, int convertToSlash) {
  int rc;
  int err;
  if (convertToSlash == 1) {
    size_t len = strlen(value);
    char* copy = (char*)malloc(len + 1);
    if (!copy) ModelicaError("Memory allocation error\n");
    memcpy(copy, value, len + 1);
    rc = setenv(name, copy, 1);
    // Saved before free, which may change errno.
    err = errno;
    free(copy);
  } else {
    rc = setenv(name, value, 1);
    err = errno;
  }
  if (rc != 0) ModelicaFormatError("Not possible to set environment variable:\n%s", errorText(err));
}

int ModelicaInternal_getpid(void) { return (int)getpid(); }

void ModelicaInternal_getTime(int* ms, int* sec, int* min, int* hour, int* mday, int* mon, int* year) {
  struct timeval tv;
  // One clock reading feeds all seven outputs, so milliseconds and seconds belong to the same
  // instant. The fields are local time; tm_mon counts from 0 and tm_year from 1900, so 124 becomes
  // 2024.
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm t;
  memset(&t, 0, sizeof t);
  localtime_r(&now, &t);
  *ms = (int)(tv.tv_usec / 1000);
  *sec = t.tm_sec;
  *min = t.tm_min;
  *hour = t.tm_hour;
  *mday = t.tm_mday;
  *mon = t.tm_mon + 1;
  *year = t.tm_year + 1900;
}

// ---- forms with several outputs ------------------------------------------------------------------

ModelicaInternal_getenv_Result ModelicaInternal_getenv_M(const char* name, int convertToSlash) {
  ThreadRuntimeData* td = qinThreadData();
  int savedFlag = td->callFlag;
  // The node lives in this stack frame and is linked into the thread's chain, so it must be
  // unlinked before the return or the chain would point to dead memory.
  CallNameNode node;
  node.text = "ModelicaInternal_getenv";
  node.next = td->callNameTop;
  td->callNameTop = &node;
  ModelicaInternal_getenv_Result r;
  ModelicaInternal_getenv(name, convertToSlash, &r.content, &r.exist);
  td->callNameTop = node.next;
  td->callFlag = savedFlag;
  return r;
}

ModelicaInternal_readLine_Result ModelicaInternal_readLine_M(const char* fileName, int lineNumber) {
  ModelicaInternal_readLine_Result r;
  r.line = ModelicaInternal_readLine(fileName, lineNumber, &r.endOfFile);
  return r;
}

StringArray ModelicaInternal_readDirectory_M(const char* name, int nFiles) {
  // The array needs exactly nFiles slots, since readDirectory either fills that many or raises an
  // error.
  StringArray files = StringFillAssign("", StringTemporaryVector(nFiles));
  ModelicaInternal_readDirectory(name, nFiles, (const char**)files.data);
  return files;
}

StringArray ModelicaInternal_readFile_M(const char* fileName) {
  // The file is read twice, first to size the array and then to fill it. Lines appended between
  // the two passes are left out.
  int n = ModelicaInternal_countLines(fileName);
  StringArray lines = StringTemporaryVector(n);
  ModelicaInternal_readFile(fileName, (const char**)lines.data, (size_t)n);
  return lines;
}

}  // extern "C"
