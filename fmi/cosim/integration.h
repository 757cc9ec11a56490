/* Co-simulation integrator of an instance: its record, the step functions,
 * the event handler of the step, the input extrapolation and the Jacobian
 * callbacks.  The integrator itself sits behind cvode_adapter.h. */
#ifndef QIN_INTEGRATION_H
#define QIN_INTEGRATION_H

#include <stdint.h>

#include "fmu_component.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cumulative over every (re)initialisation of one instance. */
typedef struct IntegratorStatistics {
  int64_t externalSteps; /* successful integration_step calls */
  int64_t internalSteps;
  int rhsEvaluations;
  int nonlinearIterations;
  int convergenceFailures;
  int rootEvaluations;
  int jacobianEvaluations;
  float cpuSeconds; /* processor clock at set-up; elapsed seconds after teardown */
  int rejectedExternalSteps;
  int rejectedInternalSteps;
  int rejectedRhsEvaluations;
  int rejectedJacobianEvaluations;
  int maxOrder;
  int factorizations; /* Newton-matrix factorisations */
} IntegratorStatistics;

/* One per co-simulation instance (`FmuComponent::integrator`).  In an
 * FMU-state snapshot the same record without integrator memory.  Every
 * array is owned and has `length` elements (states), `nu + 1` (input
 * blocks) or `ny + 1` (outputs). */
typedef struct IntegratorData {
  double* stateVector; /* the instance's state array (not owned); the solution goes there */
  void* cvodeMemory;   /* integrator handle; null in snapshots */
  double* absTol;
  double* relTol;
  double* errorWeights; /* filled before each Jacobian evaluation */
  double* jacWork;      /* perturbed right-hand side of the grouped Jacobian */
  double* jacSave;      /* saved states of the grouped Jacobian */
  int* sparseColumnStart; /* nx + 1 entries; null when dense */
  int* sparseIndex;       /* groups * nx entries; null when dense */
  int sparseNonZeros;     /* 0: the dense solver is in use */
  int sparseGroups;
  int sparseCores;
  int sparseAttachPending;
  int sparseRequest;
  double inputBaseTime;
  double* inputDerivatives;
  double* inputBase;
  int extrapolating;
  double* previousOutputs;
  double previousOutputTime;
  IntegratorStatistics statistics;
  /* What the integrator last ran with: the states, inputs and parameter-change
   * count at the end of the last step.  A difference at the next step is a
   * change by the master even when a read in between has evaluated it. */
  double* stepStates;
  double* stepInputs;
  int stepParameterChanges;
  /* The states at the instance time when the current integrator call began
   * (or the budget restart in it); put back when the call fails. */
  double* callStates;
  int inputsRedefined; /* the input trajectory changed at the instance time */
  long length;    /* states of the vectors above */
  int dummyState; /* the model has no states: one constant dummy state */
  int modelEnded; /* an evaluation inside the integrator answered terminate() */
} IntegratorData;

/* Integration results (IntegrationOk ...): fmu_component.h. */

/* ---- integrator (integration_stepping.cpp) --------------------------------- */

/* integration_setup and integration_teardown are declared in fmu_component.h. */
int integration_reinit(FmuComponent* c, int accumulate);
/* 1 when the integrator's last step reaches beyond the instance time: its
 * solution there was computed before the event at the instance time, so an
 * event that needs no restart by itself still needs one. */
int integration_restart_needed(FmuComponent* c);
/* Remembers the states, inputs and parameter-change count at the end of a
 * step; integration_changed_since_step tells whether the master changed any
 * of them since. */
void integration_record_step(FmuComponent* c);
int integration_changed_since_step(FmuComponent* c);
int integration_step(FmuComponent* c, double tout);
int integration_step_return_at_event(FmuComponent* c, double* tret, double tout);
void updateIntegrationStatistics(FmuComponent* c, IntegratorStatistics* statistics);
int PerformDelayedCvSuperLUMTCall(FmuComponent* c);
void integration_extrapolate_inputs(FmuComponent* c, double t);
/* Evaluates the model to `level` at the integrator's trial point (t, y) and,
 * on success, copies `count` values of `result` (an array of the instance)
 * into out; time, states and inputs are restored afterwards and the arrays
 * marked not valid.  Answers util_refresh_cache's result. */
int integration_evaluate_at(FmuComponent* c, double t, double* y, int level, const double* result, size_t count,
                            double* out);
/* Step hook and weight function handed to the integrator. */

/* ---- FMU-state part (integration_state.cpp) ---------------------------------- */

fmi2Status integration_get_state(FmuComponent* instance, FmuComponent* snapshot);
fmi2Status integration_set_state(FmuComponent* snapshot, FmuComponent* instance);
fmi2Status integration_free_state(FmuComponent* instance, FmuComponent* snapshot);
/* Releases a record that holds no integrator memory (snapshot records). */
void integration_free_record(IntegratorData* data);

/* ---- step (fmiCoSimFunctions_int.cpp) -------------------------------------------- */

fmi2Status fmiHybridDoStep_(FmuComponent* c, double currentCommunicationPoint, double communicationStepSize,
                            int noSetFMUStatePriorToCurrentPoint, int* stoppedAtEvent, double* timeReached);

/* ---- Jacobians (jac_callbacks.cpp) ------------------------------------------------ */

/* Column groups of the state Jacobian (model data, see qin_model.h); 0: none. */
void jac_setup(long groups);
long jac_groups(void);
int jac_f(double t, double* y, double* ydot, void* instance);
int jac_Jacobian(long n, double t, double* y, const double* fy, double* J, void* instance, double* tmp1,
                 double* tmp2, double* tmp3);
/* Compressed-column matrix of the sparse Jacobian. */
typedef struct QinSparseMatrix {
  int n;
  int nonZeros;
  double* values;
  int* rowIndex;
  int* columnStart;
} QinSparseMatrix;
int jac_JacobianSparse(double t, double* y, const double* fy, QinSparseMatrix* J, void* instance, double* tmp1,
                       double* tmp2, double* tmp3);

#ifdef __cplusplus
}
#endif

#endif
