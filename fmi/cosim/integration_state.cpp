// The integrator's part of FMU states: copies of the integrator record
// (without integrator memory) into snapshots and back, with the restart of
// the integrator at the restored time.
#include <stdlib.h>
#include <string.h>

#include "cvode_adapter.h"
#include "integration.h"

namespace {

double* cloneArray(const double* source, size_t n, double* destination, bool* failed) {
  if (!source) return destination;
  if (!destination) destination = (double*)calloc(n ? n : 1, sizeof(double));
  if (!destination) {
    *failed = true;
    return nullptr;
  }
  memcpy(destination, source, sizeof(double) * n);
  return destination;
}

int* cloneInts(const int* source, size_t n, int* destination, bool* failed) {
  if (!source) return destination;
  if (!destination) destination = (int*)calloc(n ? n : 1, sizeof(int));
  if (!destination) {
    *failed = true;
    return nullptr;
  }
  memcpy(destination, source, sizeof(int) * n);
  return destination;
}

// Copies source into *destination, creating the record when missing.  The
// destination keeps its own state storage and integrator memory.  On
// failure a record created here is released again; an existing one is left
// as it is.
bool cloneData(FmuComponent* c, const IntegratorData* source, IntegratorData** destination) {
  const bool created = *destination == nullptr;
  IntegratorData* d = *destination;
  if (created) {
    d = (IntegratorData*)calloc(1, sizeof(IntegratorData));
    if (!d) goto failure;
    d->length = source->length;
    d->dummyState = source->dummyState;
  }
  if (d->length != source->length) goto failure;
  {
    const size_t n = (size_t)source->length;
    bool failed = false;
    d->absTol = cloneArray(source->absTol, n, d->absTol, &failed);
    d->relTol = cloneArray(source->relTol, n, d->relTol, &failed);
    d->errorWeights = cloneArray(source->errorWeights, n, d->errorWeights, &failed);
    d->jacWork = cloneArray(source->jacWork, n, d->jacWork, &failed);
    d->jacSave = cloneArray(source->jacSave, n, d->jacSave, &failed);
    if (source->sparseColumnStart) {
      d->sparseColumnStart = cloneInts(source->sparseColumnStart, n + 1, d->sparseColumnStart, &failed);
      d->sparseIndex = cloneInts(source->sparseIndex, (size_t)source->sparseGroups * n, d->sparseIndex, &failed);
    }
    d->extrapolating = source->extrapolating;
    if (source->extrapolating) {
      d->inputBaseTime = source->inputBaseTime;
      d->inputDerivatives = cloneArray(source->inputDerivatives, c->nu + 1, d->inputDerivatives, &failed);
      d->inputBase = cloneArray(source->inputBase, c->nu + 1, d->inputBase, &failed);
    }
    d->previousOutputs = cloneArray(source->previousOutputs, c->ny + 1, d->previousOutputs, &failed);
    if (!d->previousOutputs && !failed) d->previousOutputs = (double*)calloc(c->ny + 1, sizeof(double));
    if (failed || !d->previousOutputs) goto failure;
    d->previousOutputTime = source->previousOutputTime;
    d->stepStates = cloneArray(source->stepStates, n, d->stepStates, &failed);
    d->stepInputs = cloneArray(source->stepInputs, c->nu + 1, d->stepInputs, &failed);
    if (failed) goto failure;
    d->stepParameterChanges = source->stepParameterChanges;
    d->inputsRedefined = source->inputsRedefined;
    d->sparseNonZeros = source->sparseNonZeros;
    d->sparseGroups = source->sparseGroups;
    d->sparseCores = source->sparseCores;
    d->sparseAttachPending = source->sparseAttachPending;
    d->sparseRequest = source->sparseRequest;
  }
  *destination = d;
  return true;

failure:
  util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "memory allocation failed");
  if (created && d) integration_free_record(d);
  return false;
}

void addTotals(FmuComponent* c, IntegratorStatistics* totals) {
  *totals = c->integrator->statistics;
  updateIntegrationStatistics(c, totals);
}

}  // namespace

extern "C" {

void integration_free_record(IntegratorData* d) {
  if (!d) return;
  free(d->absTol);
  free(d->relTol);
  free(d->errorWeights);
  free(d->jacWork);
  free(d->jacSave);
  free(d->sparseColumnStart);
  free(d->sparseIndex);
  free(d->inputDerivatives);
  free(d->inputBase);
  free(d->previousOutputs);
  free(d->stepStates);
  free(d->stepInputs);
  free(d->callStates);
  free(d);
}

fmi2Status integration_get_state(FmuComponent* instance, FmuComponent* snapshot) {
  if (instance->nx == 0) return fmi2OK;
  if (!instance->integrator) {
    integration_free_record(snapshot->integrator);
    snapshot->integrator = nullptr;
    return fmi2OK;
  }
  IntegratorStatistics totals;
  if (!cloneData(instance, instance->integrator, &snapshot->integrator)) {
    integration_free_record(snapshot->integrator);
    snapshot->integrator = nullptr;
    return util_error(instance);
  }
  snapshot->integrator->stateVector = nullptr;
  snapshot->integrator->cvodeMemory = nullptr;
  addTotals(instance, &totals);
  snapshot->integrator->statistics = totals;
  return fmi2OK;
}

fmi2Status integration_set_state(FmuComponent* snapshot, FmuComponent* instance) {
  if (instance->nx == 0) instance->nx = 1;
  // An instance without a working integrator (never initialized, or
  // terminated since) first gets one, so that the restart below works.
  if (!instance->integrator || !instance->integrator->cvodeMemory) {
    const double tolerance = snapshot->toleranceDefined ? snapshot->tolerance : cvodeTolerance;
    int r = integration_setup(instance, tolerance);
    if (r == 1) return util_error(instance);
    if (r != 0) return fmi2Fatal;
  }
  if (snapshot->integrator) {
    IntegratorStatistics totals;
    addTotals(instance, &totals);
    if (!cloneData(instance, snapshot->integrator, &instance->integrator)) return util_error(instance);
    IntegratorStatistics& s = snapshot->integrator->statistics;
    s.rejectedExternalSteps += (int)(totals.externalSteps - s.externalSteps);
    s.rejectedInternalSteps += (int)(totals.internalSteps - s.internalSteps);
    s.rejectedRhsEvaluations += totals.rhsEvaluations - s.rhsEvaluations;
    instance->integrator->statistics = s;
  } else {
    // A de-serialized snapshot carries no integrator record: the restored
    // variables are what the integrator last ran with, as they are in the
    // record of a snapshot taken after a step.  Otherwise the values of the
    // instance's own last step would make the next step take the restore
    // for a change by the master (an event iteration more).
    integration_record_step(instance);
  }
  // A restart that fails leaves no usable integrator: the restore fails.
  int r = integration_reinit(instance, 0);
  if (r == 1) return util_error(instance);
  if (r != 0) return fmi2Fatal;
  return fmi2OK;
}

fmi2Status integration_free_state(FmuComponent* instance, FmuComponent* snapshot) {
  if (instance->nx > 0) {
    integration_free_record(snapshot->integrator);
    snapshot->integrator = nullptr;
  }
  return fmi2OK;
}

}  // extern "C"
