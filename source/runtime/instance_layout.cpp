// Layout of an InstanceData block and the default image tempData.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// Turns the model's counts into one block layout and builds the default image that new instances
// are copied from. describeAreas gives each area's element count and size, buildTempData converts
// these to byte offsets, allocates the block and fills in its defaults. qinTempData runs that once
// for the whole process, even when several threads ask first, and the size is read through it
// because it is computed in the same step. QNLmax is set last and bounds the rows that
// qinSolverCounts hands out.
constexpr size_t kAlign = 16;

// Rounds up to a multiple of kAlign: 1 gives 16, 16 stays 16, 17 gives 32.
size_t alignUp(size_t v) { return (v + kAlign - 1) / kAlign * kAlign; }

struct AreaSpec {
  int count;
  size_t elementSize;
};

// Counts are in elements, not bytes. With nrel = 3 the relation int table gets 16 ints, the double
// table 20 doubles and the crossing histories 28 doubles.
void describeAreas(const QinModelInfo& m, AreaSpec (&a)[QIN_AREA_COUNT]) {
  const int nrel = m.nrel;
  a[QIN_AREA_SCRATCH_REAL] = {m.nScratchReal, sizeof(double)};
  a[QIN_AREA_SCRATCH_INT] = {m.nScratchInt, sizeof(int)};
  a[QIN_AREA_TIMERS] = {m.nTimers, sizeof(double)};
  a[QIN_AREA_MONITORED] = {m.nMonitored, sizeof(double)};
  a[QIN_AREA_MONITORED2] = {m.nMonitored, sizeof(double)};
  a[QIN_AREA_PRE] = {m.nPre, sizeof(double)};
  a[QIN_AREA_LAST] = {m.nPre, sizeof(double)};
  a[QIN_AREA_START_GUESS] = {m.nStartGuess, sizeof(double)};
  a[QIN_AREA_DISCRETE] = {2 * m.nDiscretePairs, sizeof(int)};
  a[QIN_AREA_REL_INT] = {2 * nrel + 10, sizeof(int)};
  a[QIN_AREA_SAMPLES] = {m.nSamples, sizeof(int)};
  a[QIN_AREA_REL_DOUBLE] = {5 * (nrel + 1), sizeof(double)};
  a[QIN_AREA_CROSSING_MEMORY] = {2 * nrel + 1, sizeof(double)};
  a[QIN_AREA_CROSSING_HIST] = {4 * (2 * nrel + 1), sizeof(double)};
  a[QIN_AREA_STRING_SLOTS] = {m.nStringVars * QIN_STRING_SLOT_LEN, 1};
  a[QIN_AREA_STRING_PTRS] = {m.nStringVars, sizeof(char*)};
  a[QIN_AREA_HOMOTOPY_A] = {m.nHomotopySave, sizeof(double)};
  a[QIN_AREA_HOMOTOPY_B] = {m.nHomotopySave, sizeof(double)};
  a[QIN_AREA_SNAPSHOT] = {m.nPre, sizeof(double)};
  a[QIN_AREA_MODEL] = {(int)m.modelAreaBytes, 1};
  a[QIN_AREA_SOLVER_COUNTS] = {3 * (m.QNLmax > 0 ? m.QNLmax : 0), sizeof(int)};
}

InstanceData* gTempData = nullptr;
size_t gInstanceSize = 0;
std::once_flag gTempOnce;

void buildTempData() {
  const QinModelInfo& m = *qinModelInfo();
  AreaSpec areas[QIN_AREA_COUNT];
  describeAreas(m, areas);
  size_t offset = alignUp(sizeof(InstanceData));
  uint32_t offsets[QIN_AREA_COUNT];
  for (int i = 0; i < QIN_AREA_COUNT; ++i) {
    offsets[i] = (uint32_t)offset;
    // A zero or negative count takes no bytes, so that area shares its offset with the next one;
    // check its count before touching it.
    offset = alignUp(offset + (size_t)(areas[i].count < 0 ? 0 : areas[i].count) * areas[i].elementSize);
  }
  gInstanceSize = offset;
  // Fields not set below rely on being zeroed here. If this fails, gTempData stays null and
  // call_once does not build again, so callers must test for null.
  InstanceData* d = (InstanceData*)calloc(1, gInstanceSize);
  if (!d) return;
  d->magic = QIN_INSTANCE_MAGIC;
  d->totalSize = (uint32_t)gInstanceSize;
  for (int i = 0; i < QIN_AREA_COUNT; ++i) {
    d->areaOffset[i] = offsets[i];
    d->areaCount[i] = (uint32_t)(areas[i].count < 0 ? 0 : areas[i].count);
  }
  d->lastEventTime = 1e30;
  d->eventEpsFactor = 1e-10;
  d->homotopyLambda = 1.0;
  d->homotopyPreviousLambda = 0.0;
  d->homotopyStep = 0.1;
  d->maxEventPasses = 25;
  d->nonlinearTolerance = 1e-4;
  d->lastValueTimes[0] = d->lastValueTimes[1] = -1e33;
  d->timeEventField = -1e33;
  d->timeEventField2[0] = d->timeEventField2[1] = -1e33;
  d->snapshotTimes[0] = d->snapshotTimes[1] = -1e33;
  d->nTimers = m.nTimers;
  d->crossing.T1end = d->crossing.T2end = -1e30;
  d->crossing.oldDummyTime = -1e30;
  d->crossing.oldStepSizeRatio = d->crossing.c1 = d->crossing.c2 = d->crossing.stepSizeRatio = 1.0;
  // Runs after the offsets and counts are stored, because the area accessors depend on them.
  qinModelInitImage(d);
  gTempData = d;
  QNLmax = m.QNLmax > 0 ? m.QNLmax : 0;
}

}  // namespace

extern "C" {

int QNLmax = 0;

int* qinSolverCounts(InstanceData* did, int row) {
  if (!did) did = qinTempData();
  if (!did || QNLmax <= 0 || row < 0 || row > 2) return nullptr;
  // Rows lie end to end: with QNLmax = 4, row 2 starts at int 8.
  return qinIntArea(did, QIN_AREA_SOLVER_COUNTS) + (size_t)row * (size_t)QNLmax;
}

InstanceData* qinTempData(void) {
  std::call_once(gTempOnce, buildTempData);
  return gTempData;
}

size_t qinInstanceDataSize(void) {
  // The size is 0 until the image has been built.
  qinTempData();
  return gInstanceSize;
}

}  // extern "C"

// The default image lives until the library is unloaded.
__attribute__((destructor(103))) static void qinFreeTempData(void) {
  free(gTempData);
  gTempData = nullptr;
  QNLmax = 0;
}
