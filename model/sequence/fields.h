// The instance fields that equation blocks read and write, under the names
// the blocks use, mapped onto the run-time's InstanceData.
#pragma once

#include "instance_data.h"

namespace korvel {

// Hands the equation blocks references into the instance, so an assignment through an accessor
// changes InstanceData at once and later blocks of the pass see it. The section guards read the
// restart, initial, event and homotopy words, and their result goes into blockEnableFlag, which
// unitBlock tests before it runs its work. The area accessors return base pointers instead, and
// relationTables cuts two such areas into rows.
inline int& restartRequest(InstanceData* d) { return d->restartRequest; }
inline int& instanceErrorCode(InstanceData* d) { return d->instanceQiErr; }
inline int& blockEnableFlag(InstanceData* d) { return d->blockEnableFlag; }
inline int& restartPhase(InstanceData* d) { return d->restartPhase; }
inline int& initialFlag(InstanceData* d) { return d->initialFlag; }
inline int& needIterationFlag(InstanceData* d) { return d->needIterationFlag; }
inline int& discreteChangedFlag(InstanceData* d) { return d->changedAtEventFlag; }
inline int& inputChangedFlag(InstanceData* d) { return d->inputChangedFlag; }
// The start guards need a value of at most 2; the level guards refuse -1, even during an event.
inline int& OneIteration(InstanceData* d) { return d->OneIteration; }
inline int& homotopyActive(InstanceData* d) { return d->homotopyActive; }
inline int& homotopyAvailable(InstanceData* d) { return d->homotopyAvailable; }
inline double& homotopyLambda(InstanceData* d) { return d->homotopyLambda; }
inline int& homotopyStepReduced(InstanceData* d) { return d->homotopyStepReduced; }
inline int& parametersChangedFlag(InstanceData* d) { return d->parametersChangedFlag; }
// Nonzero makes a level due even when validLevel already covers it.
inline int& eventFlag(InstanceData* d) { return d->eventFlag; }
inline int& eventOptional(InstanceData* d) { return d->EventOptional; }
inline double& eventEpsilon(InstanceData* d) { return d->eventEpsFactor; }
inline int& eventIterationCount(InstanceData* d) { return d->eventPassCounter; }
inline double& nonlinearTolerance(InstanceData* d) { return d->nonlinearTolerance; }
inline int& initialCallCount(InstanceData* d) { return d->initialCallCounter; }

// Areas.
inline double* startGuesses(InstanceData* d) { return qinRealArea(d, QIN_AREA_START_GUESS); }
inline double* preValues(InstanceData* d) { return qinRealArea(d, QIN_AREA_PRE); }
inline double* lastValues(InstanceData* d) { return qinRealArea(d, QIN_AREA_LAST); }
inline double* scratchReals(InstanceData* d) { return qinRealArea(d, QIN_AREA_SCRATCH_REAL); }
inline int* scratchInts(InstanceData* d) { return qinIntArea(d, QIN_AREA_SCRATCH_INT); }

// Relation tables of relation r = 1 .. nrel: the double rows are indexed
// with r-1, the int rows with r.
struct RelationTables {
  double* values;
  double* epsilons;
  double* offsets;
  double* scales;
  int* evaluated;
  int* results;
};
inline RelationTables relationTables(InstanceData* d) {
  const int rows = qinAreaCount(d, QIN_AREA_REL_DOUBLE) / 5;  // nrel + 1
  const int nrel = rows - 1;
  double* dbl = qinRelDoubles(d);
  int* ints = qinRelInts(d);
  // values spans two rows, so epsilons starts at 2 * rows. With 55 doubles, rows is 11 and nrel
  // 10: epsilons, offsets and scales start at 22, 33 and 44, and results at int 19, so results[1]
  // is int 20.
  return {dbl, dbl + 2 * rows, dbl + 3 * rows, dbl + 4 * rows, ints, ints + nrel + 9};
}

}  // namespace korvel
