// Process-wide cache of file tables: one reference-counted copy of the values
// per (file, table), guarded by a mutex that is held only while the cache is
// searched, filled or released, never while a file is read and never while
// an error is raised.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "ModelicaIO.h"
#include "ModelicaStandardTables.h"
#include "qin_runtime.h"

namespace {
int gAddFailed;  // set by uthash when an addition could not get memory (under the mutex)
}

#define HASH_NONFATAL_OOM 1
#define uthash_nonfatal_oom(obj) \
  do {                           \
    gAddFailed = 1;              \
  } while (0)
#include <uthash.h>

struct SharedTableEntry {
  char* key;  // file name, NUL, table name, NUL
  size_t referenceCount;
  size_t rowCount;
  size_t columnCount;
  double* values;
  UT_hash_handle hashHandle;
};

namespace {

SharedTableEntry* tableShare = nullptr;
pthread_mutex_t m;
// The mutex is made at load time, where no catch point exists: a failure is
// remembered and reported by the first use.
bool mutexReady = false;

__attribute__((constructor(102))) void initializeMutex() { mutexReady = pthread_mutex_init(&m, nullptr) == 0; }

__attribute__((destructor(102))) void destroyMutex() {
  if (mutexReady) {
    mutexReady = false;
    (void)pthread_mutex_destroy(&m);
  }
}

// Key text "file\0table\0" in new memory; its hash length excludes the last NUL.
char* makeKey(const char* fileName, const char* tableName, size_t* keyLen) {
  const size_t lf = strlen(fileName);
  const size_t lt = strlen(tableName);
  char* key = (char*)malloc(lf + lt + 2);
  if (!key) return nullptr;
  memcpy(key, fileName, lf + 1);
  memcpy(key + lf + 1, tableName, lt + 1);
  *keyLen = lf + 1 + lt;
  return key;
}

size_t keyLength(const char* key) {
  const size_t lf = strlen(key);
  return lf + 1 + strlen(key + lf + 1);
}

void freeEntry(SharedTableEntry* e) {
  ModelicaIO_freeRealTable(e->values);
  free(e->key);
  free(e);
}

}  // namespace

extern "C" {

SharedTableEntry* readTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn,
                            int verbose, int force) {
  if (!mutexReady) {
    ModelicaError("Initialization of mutex failed\n");
    return nullptr;
  }
  size_t keyLen = 0;
  char* key = makeKey(fileName, tableName, &keyLen);
  if (!key) return nullptr;

  SharedTableEntry* remembered = nullptr;
  pthread_mutex_lock(&m);
  SharedTableEntry* e = nullptr;
  HASH_FIND(hashHandle, tableShare, key, keyLen, e);
  if (e && !force) {
    e->referenceCount++;
    *nRow = e->rowCount;
    *nColumn = e->columnCount;
    pthread_mutex_unlock(&m);
    free(key);
    return e;
  }
  remembered = e;
  pthread_mutex_unlock(&m);
  free(key);

  // The file is read without the lock.
  size_t rows = 0, cols = 0;
  double* values = ModelicaIO_readRealTable(fileName, tableName, &rows, &cols, verbose);
  if (!values) return remembered;

  key = makeKey(fileName, tableName, &keyLen);
  if (!key) {
    ModelicaIO_freeRealTable(values);
    return remembered;
  }
  pthread_mutex_lock(&m);
  e = nullptr;
  HASH_FIND(hashHandle, tableShare, key, keyLen, e);
  if (e) {
    free(key);
    if (force) {
      if (e->referenceCount == 1) {
        ModelicaIO_freeRealTable(e->values);
        e->values = values;
        e->rowCount = rows;
        e->columnCount = cols;
        *nRow = rows;
        *nColumn = cols;
        pthread_mutex_unlock(&m);
        return e;
      }
      pthread_mutex_unlock(&m);
      // The values just read belong to nobody.
      ModelicaIO_freeRealTable(values);
      ModelicaFormatError(
          "Not possible to update shared table \"%s\" from \"%s\": File and table name must be unique.\n", tableName,
          fileName);
      return nullptr;
    }
    // Another thread added the table while the file was read.
    e->referenceCount++;
    *nRow = e->rowCount;
    *nColumn = e->columnCount;
    pthread_mutex_unlock(&m);
    ModelicaIO_freeRealTable(values);
    return e;
  }
  e = (SharedTableEntry*)malloc(sizeof(SharedTableEntry));
  if (!e) {
    pthread_mutex_unlock(&m);
    free(key);
    ModelicaIO_freeRealTable(values);
    return nullptr;
  }
  memset(e, 0, sizeof(*e));
  e->key = key;
  e->referenceCount = 1;
  e->rowCount = rows;
  e->columnCount = cols;
  e->values = values;
  gAddFailed = 0;
  HASH_ADD_KEYPTR(hashHandle, tableShare, e->key, keyLen, e);
  if (gAddFailed) {
    gAddFailed = 0;
    pthread_mutex_unlock(&m);
    freeEntry(e);
    return nullptr;
  }
  *nRow = rows;
  *nColumn = cols;
  pthread_mutex_unlock(&m);
  return e;
}

double* sharedTableValues(const SharedTableEntry* entry) { return entry ? entry->values : nullptr; }

char* sharedTableKey(SharedTableEntry* entry) { return entry ? entry->key : nullptr; }

void releaseSharedTable(const char* key) {
  if (!key || !mutexReady) return;
  const size_t keyLen = keyLength(key);
  SharedTableEntry* found = nullptr;
  pthread_mutex_lock(&m);
  SharedTableEntry* e = nullptr;
  HASH_FIND(hashHandle, tableShare, key, keyLen, e);
  if (e) {
    if (e->referenceCount > 0) e->referenceCount--;
    if (e->referenceCount == 0) {
      HASH_DELETE(hashHandle, tableShare, e);
      found = e;
    }
  }
  pthread_mutex_unlock(&m);
  if (found) freeEntry(found);
}

size_t sharedTableCount(void) {
  if (!mutexReady) return 0;
  pthread_mutex_lock(&m);
  const size_t n = HASH_CNT(hashHandle, tableShare);
  pthread_mutex_unlock(&m);
  return n;
}

size_t sharedTableReferences(const char* fileName, const char* tableName) {
  size_t keyLen = 0;
  char* key = makeKey(fileName, tableName, &keyLen);
  if (!key || !mutexReady) {
    free(key);
    return 0;
  }
  size_t count = 0;
  pthread_mutex_lock(&m);
  SharedTableEntry* e = nullptr;
  HASH_FIND(hashHandle, tableShare, key, keyLen, e);
  if (e) count = e->referenceCount;
  pthread_mutex_unlock(&m);
  free(key);
  return count;
}

}  // extern "C"
