// Byte images of the kernel's FMU states: the record, the instance data,
// the initial-value entries and every present work block, string and
// matrix of a state, written and read through the serializer.  The image
// is accepted only by a state of the same shape.
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qin_runtime.h"
#include "quillrun.h"
#include "tpl.h"

namespace {

const int kMaxArrays = QR_BLOCK_COUNT + 7;

// The map's arguments of one state: three binaries, then (address, count)
// pairs of the present arrays in image order.
struct KernelMap {
  char format[8 + 2 * kMaxArrays];
  tpl_bin record, instance, entries;
  void* address[kMaxArrays];
  int count[kMaxArrays];
  int n;
  int strings;      // index of the string array, -1 none
  char** received;  // receiving pointers of the strings (unpack)
};

void add(KernelMap& m, const char* item, void* address, int64_t count) {
  if (!address || count <= 0 || m.n >= kMaxArrays) return;
  strcat(m.format, item);
  m.address[m.n] = address;
  m.count[m.n] = (int)count;
  ++m.n;
}

void describe(KernelMap& m, KernelFmuState* state, char** stringsTarget) {
  memset(&m, 0, sizeof m);
  m.strings = -1;
  strcpy(m.format, "BBB");
  InstanceData* did = nullptr;
  size_t didSize = 0;
  fetchTempDataAndSizes(&did, &didSize);
  SimulatorState& r = state->record;
  m.record.addr = &state->record;
  m.record.sz = (uint32_t)sizeof(SimulatorState);
  m.instance.addr = state->instanceData;
  m.instance.sz = state->instanceData ? (uint32_t)didSize : 0;
  m.entries.addr = r.vt.rows;
  m.entries.sz = r.vt.rows ? (uint32_t)(sizeof(InitialValueEntry) * (size_t)r.vt.nRows) : 0;
  for (int b = 0; b < QR_BLOCK_COUNT; ++b) {
    const uint64_t len = state->blockLengths[quillrunBlockLengthEntry[b]];
    if (state->blocks[b] && len != 0)
      add(m, quillrunBlockType[b] == 3 ? "f#" : "i#", state->blocks[b], (int64_t)len + 1);
  }
  if (r.localStrings && r.nLocalStrings > 0) {
    m.strings = m.n;
    add(m, "s#", stringsTarget ? (void*)stringsTarget : (void*)r.localStrings, r.nLocalStrings);
  }
  add(m, "f#", r.jacA, r.jacNx * r.jacNx);
  add(m, "f#", r.jacB, r.jacNx * r.jacNu);
  add(m, "f#", r.jacC, r.jacNy * r.jacNx);
  add(m, "f#", r.jacD, r.jacNy * r.jacNu);
  add(m, "f#", r.inputDerivatives, 13 * r.inputDerivativeRow);
  add(m, "f#", r.previousOutputs, r.nPreviousOutputs);
}

tpl_node* mapOf(KernelMap& m) {
  void* a[kMaxArrays];
  int c[kMaxArrays];
  for (int i = 0; i < kMaxArrays; ++i) {
    a[i] = i < m.n ? m.address[i] : nullptr;
    c[i] = i < m.n ? m.count[i] : 0;
  }
  // the format names only the present arrays; the pairs after them are not read
  return tpl_map(m.format, &m.record, &m.instance, &m.entries, a[0], c[0], a[1], c[1], a[2], c[2], a[3], c[3], a[4],
                 c[4], a[5], c[5], a[6], c[6], a[7], c[7], a[8], c[8], a[9], c[9], a[10], c[10], a[11], c[11], a[12],
                 c[12], a[13], c[13], a[14], c[14], a[15], c[15], a[16], c[16], a[17], c[17], a[18], c[18], a[19],
                 c[19], a[20], c[20], a[21], c[21], a[22], c[22], a[23], c[23], a[24], c[24], a[25], c[25]);
}

void report(int level, const char* format, const char* name, int code = 0) {
  char line[300];
  snprintf(line, sizeof line, format, name, code);
  aprint(level, line);
}

// The serializer's hooks belong to the kernel while it works on an image;
// the previous ones (the FMI layer's) come back afterwards.
struct HookScope {
  tpl_hook_t saved;
};

int kernelOops(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return libds_tpl_oops("%s", text);
}

void installHooks(HookScope& h) {
  h.saved = tpl_hook;
  tpl_hook.malloc = malloc;
  tpl_hook.free = free;
  tpl_hook.oops = kernelOops;
}

void restoreHooks(const HookScope& h) { tpl_hook = h.saved; }

bool started(const char* name) {
  if (checkInitialized()) return true;
  report(2,
         "%s: Internal initialization failed, ty calling setupExperiment and enterInitializationMode before this "
         "function",
         name);
  return false;
}

// Pack into buffer (size bytes), or measure into *length. 0, 1 reported, 3 fatal.
int dumpState(KernelFmuState* state, const char* name, void* buffer, size_t size, size_t* length) {
  HookScope hooks;
  installHooks(hooks);
  KernelMap* volatile m = (KernelMap*)malloc(sizeof(KernelMap));
  tpl_node* volatile map = nullptr;
  if (!m) {
    restoreHooks(hooks);
    report(1, "%s: createTplMap failed\n", name);
    return 1;
  }
  int* depth = getExceptionCounter();
  jmp_buf* slot = qinEnterRecoverySlot();
  const int outer = *depth - 1;
  if (setjmp(*slot) != 0) {
    *depth = outer;
    if (map) tpl_free(map);
    if (m->record.addr != &state->record) free(m->record.addr);
    if (m->instance.addr != state->instanceData) free(m->instance.addr);
    free(m);
    restoreHooks(hooks);
    report(1, "%s: Fatal Error with tpl\n", name);
    return 3;
  }
  describe(*m, state, nullptr);
  // the binaries are packed from copies without addresses
  SimulatorState* volatile record = (SimulatorState*)malloc(sizeof(SimulatorState));
  void* volatile instance = m->instance.sz ? malloc(m->instance.sz) : nullptr;
  if (record) {
    memcpy(record, &state->record, sizeof *record);
    quillrunRecordScrub(record);
    m->record.addr = record;
  }
  if (instance) {
    memcpy(instance, state->instanceData, m->instance.sz);
    quillrunInstanceScrub((InstanceData*)instance);
    m->instance.addr = instance;
  }
  map = (record && (instance || !m->instance.sz)) ? mapOf(*m) : nullptr;
  int answer = 0;
  if (!map) {
    report(1, "%s: createTplMap failed\n", name);
    answer = 1;
  } else if (tpl_pack(map, 0) < 0) {
    report(1, "%s: tpl_pack failed\n", name);
    answer = 1;
  } else if ((buffer ? tpl_dump(map, TPL_MEM | TPL_PREALLOCD, buffer, size) : tpl_dump(map, TPL_GETSIZE, length)) < 0) {
    report(1, "%s: tpl_dump failed\n", name);
    answer = 1;
  }
  *depth = outer;
  if (map) tpl_free(map);
  free(record);
  free(instance);
  free(m);
  restoreHooks(hooks);
  return answer;
}

bool finite(double v) { return v == v && v - v == 0.0; }

// The fields of a record image that steer the run operations: times,
// phases, modes and the method, against what a run of this build produces.
bool controlFieldsInRange(const SimulatorState& r, const SimulatorState& own) {
  const double times[8] = {r.currentTime,        r.startTime,       r.stopTime,  r.runStopTime,
                           r.runTargetThreshold, r.fixedStepTarget, r.fixedStep, r.timeEpsilon};
  for (double t : times)
    if (!finite(t)) return false;
  auto in = [](int v, int low, int high) { return v >= low && v <= high; };
  return r.hosted == own.hosted && in(r.initialized, 0, 1) && in(r.fixedStepState, 0, 3) && in(r.algorithm, 0, 15) &&
         in(r.runPhase, -9432, 2) && in(r.loopPhase, 0, 5) && in(r.restartState, 0, 2) && in(r.daeMode, 0, 1) &&
         in(r.noStopClamp, 0, 1) && in(r.keptUnreleased, 0, 0) && r.blockNumber == 1;
}

// The image's record and instance data take the values; every reference
// and size keeps the state's own.
bool takeRecord(KernelFmuState* state, const tpl_bin& record) {
  if (record.sz != sizeof(SimulatorState) || !record.addr) return false;
  const SimulatorState* image = (const SimulatorState*)record.addr;
  SimulatorState& own = state->record;
  // the shape of the state is its own: an image that names other dimensions is refused
  if (image->nx != own.nx || image->nu != own.nu || image->ny != own.ny || image->nz != own.nz || image->nw != own.nw ||
      image->np != own.np || image->nsp != own.nsp || image->nsig != own.nsig || image->neq != own.neq)
    return false;
  if (!controlFieldsInRange(*image, own)) return false;
  SimulatorState kept = own;
  memcpy(&own, image, sizeof own);
  quillrunKeepReferences(&own, &kept);
  return true;
}

// The dimension words at the head of the wrappers' integer block place the
// outputs, auxiliaries and crossing functions inside their work array: an
// image takes them only as they are.
int* dimensionWords(KernelFmuState* state) {
  const uint64_t len = state->blockLengths[quillrunBlockLengthEntry[QR_BLOCK_IUSER]];
  return state->blocks[QR_BLOCK_IUSER] && len + 1 >= QIN_DSBLOCK_DIMENSIONS ? (int*)state->blocks[QR_BLOCK_IUSER]
                                                                            : nullptr;
}

struct Dimensions {
  int words[QIN_DSBLOCK_DIMENSIONS];
  bool present;
};

void keepDimensions(KernelFmuState* state, Dimensions& d) {
  const int* words = dimensionWords(state);
  d.present = words != nullptr;
  if (words) memcpy(d.words, words, sizeof d.words);
}

bool sameDimensions(KernelFmuState* state, const Dimensions& d) {
  const int* words = dimensionWords(state);
  return !d.present || (words && memcmp(d.words, words, sizeof d.words) == 0);
}

void restoreDimensions(KernelFmuState* state, const Dimensions& d) {
  int* words = dimensionWords(state);
  if (d.present && words) memcpy(words, d.words, sizeof d.words);
}

bool takeInstance(KernelFmuState* state, const tpl_bin& instance) {
  InstanceData* did = nullptr;
  size_t didSize = 0;
  fetchTempDataAndSizes(&did, &didSize);
  if (!state->instanceData || instance.sz != didSize || !instance.addr) return false;
  quillrunInstanceTakeValues((InstanceData*)state->instanceData, (const InstanceData*)instance.addr);
  return true;
}

}  // namespace

extern "C" {

int libds_tpl_oops(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  aprint(1, text);
  return 0;
}

int QuillrunSerializedFMUstateSize(SimulatorState* s, KernelFmuState* state, size_t* size) {
  const char* name = "SerializedFMUstateSize";
  SimulatorState* previous = quillrunEnter(s);
  int answer;
  if (!state) {
    report(1, "%s: called with fmuState == NULL\n", name);
    answer = 1;
  } else if (!size) {
    report(1, "%s: called with size == NULL\n", name);
    answer = 1;
  } else if (!started(name)) {
    answer = 1;
  } else {
    // measured for this state: the length depends on every block's length
    answer = dumpState(state, name, nullptr, 0, size);
  }
  quillrunLeave(previous);
  return answer;
}

int QuillrunSerializeFMUstate(SimulatorState* s, KernelFmuState* state, void* buffer, size_t size) {
  const char* name = "SerializeFMUstate";
  SimulatorState* previous = quillrunEnter(s);
  int answer;
  if (!state) {
    report(1, "%s: called with fmuState == NULL\n", name);
    answer = 1;
  } else if (!buffer) {
    report(1, "%s: called with serializedState == NULL\n", name);
    answer = 1;
  } else if (!started(name)) {
    answer = 1;
  } else {
    answer = dumpState(state, name, buffer, size, nullptr);
  }
  quillrunLeave(previous);
  return answer;
}

int QuillrunDeSerializeFMUstate(SimulatorState* s, const void* image, size_t size, KernelFmuState** statePointer) {
  const char* name = "DeSerializeFMUstate";
  SimulatorState* previous = quillrunEnter(s);
  if (!started(name)) {
    quillrunLeave(previous);
    return 1;
  }
  if (!image) {
    report(1, "%s: called with serializedState == NULL\n", name);
    quillrunLeave(previous);
    return 1;
  }
  if (!statePointer) {
    report(1, "%s: called with FMUstate == NULL\n", name);
    quillrunLeave(previous);
    return 1;
  }
  bool created = false;
  if (!*statePointer) {
    const int r = QuillrunGetFMUState(s, statePointer);
    if (r != 0) {
      report(1, "%s: error when allocating FMUState getFMUState returned with error code %d\n", name, r);
      quillrunLeave(previous);
      return 1;
    }
    created = true;
  }
  KernelFmuState* state = *statePointer;
  const int nStrings = state->record.localStrings ? state->record.nLocalStrings : 0;
  char** received = nStrings > 0 ? (char**)calloc((size_t)nStrings, sizeof(char*)) : nullptr;
  int answer = 0;
  if (nStrings > 0 && !received) {
    report(1, "%s: error when allocating memory no more memory \n", name);
    answer = 1;
  }
  HookScope hooks;
  installHooks(hooks);
  KernelMap* volatile m = answer == 0 ? (KernelMap*)malloc(sizeof(KernelMap)) : nullptr;
  tpl_node* volatile map = nullptr;
  if (answer == 0 && !m) {
    report(1, "%s: createTplMap failed\n", name);
    answer = 1;
  }
  Dimensions dimensions;
  keepDimensions(state, dimensions);
  if (answer == 0) {
    int* depth = getExceptionCounter();
    jmp_buf* slot = qinEnterRecoverySlot();
    const int outer = *depth - 1;
    if (setjmp(*slot) != 0) {
      *depth = outer;
      if (map) tpl_free(map);
      map = nullptr;
      report(1, "%s: Fatal Error with tpl\n", name);
      answer = 3;
    } else {
      describe(*m, state, received);
      // the binaries receive fresh buffers from the unpack
      map = mapOf(*m);
      if (!map) {
        report(1, "%s: createTplMap failed\n", name);
        answer = 1;
      } else if (tpl_load(map, TPL_MEM, image, size) < 0 || tpl_unpack(map, 0) < 0) {
        report(1, "%s: tpl_load failed\n", name);
        answer = 1;
      } else if (!sameDimensions(state, dimensions) || !takeRecord(state, m->record) ||
                 !takeInstance(state, m->instance) ||
                 (m->entries.sz !=
                  (state->record.vt.rows ? sizeof(InitialValueEntry) * (size_t)state->record.vt.nRows : 0))) {
        report(1, "%s: tpl_load failed\n", name);
        answer = 1;
      } else {
        if (m->entries.sz) memcpy(state->record.vt.rows, m->entries.addr, m->entries.sz);
        const int length = QINGetMaxAuxStrLen();
        for (int i = 0; i < nStrings; ++i)
          if (state->record.localStrings[i]) {
            strncpy(state->record.localStrings[i], received[i] ? received[i] : "", (size_t)length);
            state->record.localStrings[i][length] = '\0';
          }
      }
      *depth = outer;
      if (map) tpl_free(map);
      map = nullptr;
    }
    // what the unpack handed out
    if (m->record.addr != &state->record) free(m->record.addr);
    if (m->instance.addr != state->instanceData) free(m->instance.addr);
    if (m->entries.addr != state->record.vt.rows) free(m->entries.addr);
    for (int i = 0; received && i < nStrings; ++i) free(received[i]);
  }
  free(m);
  restoreHooks(hooks);
  free(received);
  // a refused image leaves the state's own shape
  if (answer != 0) restoreDimensions(state, dimensions);
  if (answer != 0 && created) QuillrunFreeFMUState(s, statePointer);
  quillrunLeave(previous);
  return answer;
}

}  // extern "C"
