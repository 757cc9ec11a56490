// The co-simulation integrator of an instance: set-up from the states and
// nominal values, integration to a target time with growing step budgets,
// roots and hook stops turned into event updates, restarts, cumulative
// statistics and their report at the end.
//
// Frames here own nothing with a destructor: the recovery slots unwind
// through them.
#include <math.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cvode_adapter.h"
#include "integration.h"
#include "kernel_link.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// Relative to the size of the time: stepTowards accepts a returned time within (|t| + 1) times
// this of the target. At t = 3 that is 4 * 8.88e-16, about 3.6e-15 s.
const double kCommunicationTolerance = 8.881784197001252e-16;  // 2^-50
const double kTooCloseStep = 4.440892098500626e-16;           // 2^-51
// Steps of the first integrator call. Each time they run out, retryAfter triples the chunk: 5000
// steps, then 15000 (20000 in total), 45000 (65000), and a last chunk cut from 135000 to 35000 to
// end exactly at kTotalBudget. Running out once more is a failure.
const long kStepBudget = 5000;
const long kTotalBudget = 100000;
// Integrator returns in a row (roots, hook stops, too-close retries) that
// leave the time where it was: beyond this the integration has failed.
const int kStallLimit = 1000;

// Takes the flag by value so that constants such as QCV_MEM_NULL can be passed. Only negative
// flags count as failures; positive ones pass without a message, so callers must test for those
// themselves.
int failed(FmuComponent* c, int flag, const char* function) { return util_check_flag(&flag, function, 1, c); }

void errMsgHandler(int code, const char* module, const char* function, const char* message, void* data) {
  FmuComponent* c = (FmuComponent*)data;
  // A model that ended the run has said so itself.
  if (c->integrator && c->integrator->modelEnded) return;
  // The name comes back as an allocated string that the caller has to free, and it may be null.
  char* name = qcvGetReturnFlagName(code);
  util_bounded_logger(c, fmi2Warning, kCategoryNone, "%s: %s failed with %s:\n %s", module, function, name ? name : "",
                      message ? message : "");
  free(name);
}

// Root functions: the crossing functions at the integrator's time and states.
int g(double t, double* y, double* gout, void* instance) {
  FmuComponent* c = (FmuComponent*)instance;
  const int r = integration_evaluate_at(c, t, y, DemandCrossings, c->z, c->nz, gout);
  if (r == 0) return 0;
  // The integrator learns no more than -1, so the reason is kept in modelEnded. stepTowards reads
  // it after the call to tell the end of the run from a numerical failure.
  if (r == QiErrTerminate && c->integrator) c->integrator->modelEnded = 1;
  return -1;
}

// For records that may own integrator memory. The handle goes first, because
// integration_free_record releases only the arrays and the record and would leak it.
void freeData(IntegratorData* d) {
  if (d->cvodeMemory) qcvFree(&d->cvodeMemory);
  integration_free_record(d);
}

// Pattern of the sparse Jacobian from the column groups (only with a
// requested sparse solver).  0, or 1 when out of memory.
int buildPattern(IntegratorData* d, long groups) {
  // QJacobianCG_ holds the number of groups, then for each group its column count and its
  // one-based columns. {2, 2,1,3, 1,2} means group 0 with columns 1 and 3 and group 1 with column
  // 2; k moves 1, 4, 6.
  const long n = d->length;
  int nonZeros = 0;
  int k = 1;
  for (long g = 0; g < groups; ++g) {
    // Two layouts of a group map. Kind 0 has one entry per row: the one-based column, or 0 for
    // none. Kind 1 is a list: the number of columns, then column, row count and rows for each. {2,
    // 1,2,1,4, 3,1,2} gives column 1 rows 1 and 4, column 3 row 2; p moves 1, 5, 8.
    const QJacobianGroupMap& e = QJacobianGC2_[g];
    if (e.kind == 0) {
      for (long r = 0; r < n; ++r)
        if (e.map[r] > 0) ++nonZeros;
    } else if (e.kind == 1) {
      int p = 1;
      for (int i = 0; i < e.map[0]; ++i) {
        nonZeros += e.map[p + 1];
        p += 2 + e.map[p + 1];
      }
    }
    k += 1 + QJacobianCG_[k];
  }
  d->sparseColumnStart = (int*)calloc((size_t)n + 1, sizeof(int));
  d->sparseIndex = (int*)malloc(sizeof(int) * ((size_t)groups * (size_t)n + 1));
  // Whatever was allocated already belongs to d, so the caller's failure path releases it through
  // freeData.
  if (!d->sparseColumnStart || !d->sparseIndex) return 1;
  // sparseIndex[g * n + r] is the position in the value array of the entry that group g yields in
  // row r, and -1 means none. There is one slot per group and row, so two columns of one group
  // must not share a row.
  for (long i = 0; i < groups * n; ++i) d->sparseIndex[i] = -1;
  // group of every column
  int* groupOf = (int*)malloc(sizeof(int) * ((size_t)n + 1));
  if (!groupOf) return 1;
  for (long j = 0; j < n; ++j) groupOf[j] = -1;
  k = 1;
  for (long g = 0; g < groups; ++g) {
    const int m = QJacobianCG_[k];
    for (int i = 0; i < m; ++i) {
      const int col = QJacobianCG_[k + 1 + i] - 1;
      if (col >= 0 && col < n) groupOf[col] = (int)g;
    }
    k += 1 + m;
  }
  int count = 0;
  for (long c = 0; c < n; ++c) {
    d->sparseColumnStart[c] = count;
    const int g = groupOf[c];
    // A column in no group stays empty: its start equals the start of the next column.
    if (g < 0) continue;
    const QJacobianGroupMap& e = QJacobianGC2_[g];
    if (e.kind == 0) {
      for (long r = 0; r < n; ++r)
        if (e.map[r] - 1 == c) d->sparseIndex[g * n + r] = count++;
    } else if (e.kind == 1) {
      int p = 1;
      for (int i = 0; i < e.map[0]; ++i) {
        const int col = e.map[p] - 1;
        const int rows = e.map[p + 1];
        if (col == c)
          for (int q = 0; q < rows; ++q) d->sparseIndex[g * n + (e.map[p + 2 + q] - 1)] = count++;
        p += 2 + rows;
      }
    }
  }
  d->sparseColumnStart[n] = count;
  free(groupOf);
  d->sparseNonZeros = nonZeros;
  d->sparseGroups = (int)groups;
  return 0;
}

// The Jacobian's structural pattern from the column groups, compressed
// columns with ascending rows, handed to the integrator layer (which picks
// the Newton matrix's factorisation from it).  0, or 1 when out of memory.
int attachJacobianPattern(void* mem, long n, long groups) {
  // Counts are stored two places up so that the fill below can use columnStart[col + 1] as its
  // write position and leave finished starts behind. With 2 entries in column 0 and 1 in column 1:
  // {0,0,2,1} after counting, {0,0,2,3} after summing, {0,2,3,3} after filling.
  int* columnStart = (int*)calloc((size_t)n + 2, sizeof(int));
  if (!columnStart) return 1;
  // Visits each structural entry as zero-based (row, column), skipping those out of range. It runs
  // twice, to count and to fill; both passes must see the same entries, or the fill would write
  // outside a column's part of rowIndex.
  auto each = [&](auto visit) {
    for (long g = 0; g < groups; ++g) {
      const QJacobianGroupMap& e = QJacobianGC2_[g];
      if (e.kind == 0) {
        for (long r = 0; r < n; ++r)
          if (e.map[r] > 0 && e.map[r] <= n) visit((int)r, e.map[r] - 1);
      } else if (e.kind == 1) {
        int p = 1;
        for (int i = 0; i < e.map[0]; ++i) {
          const int col = e.map[p] - 1;
          for (int q = 0; q < e.map[p + 1]; ++q) {
            const int r = e.map[p + 2 + q] - 1;
            if (col >= 0 && col < n && r >= 0 && r < n) visit(r, col);
          }
          p += 2 + e.map[p + 1];
        }
      }
    }
  };
  each([&](int, int col) { ++columnStart[col + 2]; });
  for (long j = 0; j < n; ++j) columnStart[j + 2] += columnStart[j + 1];
  int* rowIndex = (int*)malloc(sizeof(int) * ((size_t)columnStart[n + 1] + 1));
  if (!rowIndex) {
    free(columnStart);
    return 1;
  }
  each([&](int r, int col) { rowIndex[columnStart[col + 1]++] = r; });
  for (long j = 0; j < n; ++j) {  // rows ascending (a column's entries come from one group)
    int* first = rowIndex + columnStart[j];
    const int count = columnStart[j + 1] - columnStart[j];
    // Insertion sort, in place; the columns are sorted one by one, so entries never move between
    // columns.
    for (int a = 1; a < count; ++a)
      for (int b = a; b > 0 && first[b - 1] > first[b]; --b) {
        const int t = first[b];
        first[b] = first[b - 1];
        first[b - 1] = t;
      }
  }
  // Both arrays are freed right after this call, so the integrator layer must not hold on to the
  // pointers.
  const int flag = qcvSetJacobianPattern(mem, columnStart, rowIndex);
  free(rowIndex);
  free(columnStart);
  return flag == QCV_SUCCESS ? 0 : 1;
}

// Inputs at time t when extrapolating, then extrapolation off.
void endExtrapolation(FmuComponent* c, double t) {
  // The order matters: with extrapolating already cleared, integration_extrapolate_inputs would
  // return at once and the inputs would keep their values of an earlier time.
  integration_extrapolate_inputs(c, t);
  c->integrator->extrapolating = 0;
}

// Error weight 1 / (relTol * |y| + absTol) of each state. With relTol 1e-4, absTol 1e-3 and y = -5
// the denominator is 1.5e-3 and the weight about 667. A denominator of zero or below is answered
// with -1 instead of a division.
int cvEwtSetVV(const double* y, double* ewt, long n, void* instance) {
  FmuComponent* c = (FmuComponent*)instance;
  IntegratorData* d = c->integrator;
  if (!d || !d->absTol || !d->relTol || n != d->length) return -1;
  for (long i = 0; i < n; ++i) {
    const double denominator = d->relTol[i] * fabs(y[i]) + d->absTol[i];
    if (denominator <= 0.0) return -1;
    ewt[i] = 1.0 / denominator;
  }
  return 0;
}

// Answers 1 to stop the integrator, which stepTowards then handles like a root, and 0 to let it go
// on. The tests run in order: a requested state event, a steady state already found, a new steady
// state, the run-time limit.
int check_step_event(void* instance) {
  FmuComponent* c = (FmuComponent*)instance;
  IntegratorData* d = c->integrator;
  c->basicI->w[QIN_I_STEP_PHASE] = 2;
  if (c->basicI->w[QIN_I_STATE_EVENT_REQUEST]) return 1;
  if (c->steadyStateReached) return 1;
  double t = c->time;
  // The integrator's own time is used where it can be read, because c->time stays at the start of
  // the call while the integrator steps on.
  if (d && d->cvodeMemory) qcvGetCurrentTime(d->cvodeMemory, &t);
  if (t >= GetAdditionalReals(5) && GetAdditionalFlags(9) && d && d->absTol && d->relTol) {
    double threshold = GetAdditionalReals(2);
    // The default shrinks with the length of the run: 0.02 over 10 s gives 0.002. Written as a
    // negated comparison, the test also replaces a NaN threshold.
    if (!(threshold > 0.0)) threshold = (GetAdditionalFlags(15) ? 1e-4 : 0.02) / (c->stopTime - c->startTime);
    const double tolerance = c->tolerance > 0.0 ? c->tolerance : 1e-4;
    // Dividing by the tolerance cancels the one contained in relTol and absTol, if set-up used the
    // same. Threshold 0.002 and tolerance 1e-4 give k = 10; a state x = 2 with nominal 1 then
    // counts as steady up to |der| = 10 * 3e-4 = 0.003.
    const double k = threshold / tolerance * 0.5;
    bool steady = true;
    if (!d->dummyState)
      for (long i = 0; i < d->length; ++i)
        if (fabs(c->der[i]) > k * (fabs(c->x[i]) * d->relTol[i] + d->absTol[i])) {
          steady = false;
          break;
        }
    if (steady) {
      c->steadyStateReached = 1;
      return 1;
    }
  }
  c->steadyStateReached = 0;
  // A stop for the run time has been reported already: this call clears the mark and lets the
  // integrator take a step, otherwise it would stop again without moving. The call after that
  // tests the limit again.
  if (c->maxRunTimeReached) {
    c->maxRunTimeReached = 0;
    return 0;
  }
  const double limit = GetAdditionalReals(4);
  if (limit > 0.0) {
    const int elapsed = 1;
    if (quillruntime2_(&elapsed, &c->wallClockStart) >= limit) {
      c->maxRunTimeReached = 1;
      return 1;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// Writes each input from its line, slope * (t - base time) + base: slope 2, base 1 and base time
// 0.5 give 1.5 at t = 0.75. With extrapolation off the inputs are left as they are.
void integration_extrapolate_inputs(FmuComponent* c, double t) {
  IntegratorData* d = c->integrator;
  if (!d || !d->extrapolating) return;
  for (size_t i = 0; i < c->nu; ++i) c->u[i] = d->inputDerivatives[i] * (t - d->inputBaseTime) + d->inputBase[i];
}

int integration_evaluate_at(FmuComponent* c, double t, double* y, int level, const double* result, size_t count,
                            double* out) {
  const double savedTime = c->time;
  // The state pointer is swapped, not the contents: the model reads the integrator's vector
  // directly, and the instance's own states stay untouched during the evaluation.
  double* savedStates = c->x;
  integration_extrapolate_inputs(c, t);
  c->x = y;
  // Without this the refresh could take values computed at the instance time as valid for the
  // trial point.
  c->validLevel = 0;
  c->time = t;
  fmuTrialBegin(c);
  int r = util_refresh_cache(c, level, nullptr, nullptr);
  fmuTrialEnd(c, r != 0);
  // The copy has to happen here, while the result array still holds the trial values. On failure
  // out keeps its old contents.
  if (r == 0) memcpy(out, result, sizeof(double) * count);
  // No copy of the inputs was saved: they are recomputed from their lines at the old time. While
  // extrapolation is on, c->u must therefore agree with those lines.
  integration_extrapolate_inputs(c, savedTime);
  c->time = savedTime;
  c->x = savedStates;
  // the arrays now hold values of the trial point
  c->validLevel = 0;
  return r;
}

// Takes the current value of one input as the new base of its line, leaving slope and base time
// alone. Otherwise the next extrapolation would write a value from the old base over it. An index
// out of range is ignored.
void integration_sync_extrapolation_input(FmuComponent* c, size_t index) {
  IntegratorData* d = c->integrator;
  if (!d || !d->inputBase || index >= c->nu) return;
  d->inputBase[index] = c->u[index];
}

// Replaces any earlier integrator of the instance and starts its statistics at zero. On each
// result other than IntegrationOk c->integrator is null, so callers must not keep a pointer to the
// record across this call.
int integration_setup(FmuComponent* c, double tolerance) {
  IntegratorData* d = nullptr;
  void* mem = nullptr;
  int flag = 0;
  int dummy = 0;
  // The integrator needs at least one state. A model without states gets a constant one, so x and
  // nominal must have room for one element; nx stays 1 from here on.
  if (c->nx == 0) {
    c->nx = 1;
    c->x[0] = 0.0;
    c->nominal[0] = 1.0;
    dummy = 1;
  }
  const long n = (long)c->nx;
  if (tolerance <= 0.0) tolerance = 1e-5;
  if (c->integrator) freeData(c->integrator);
  c->integrator = nullptr;

  d = (IntegratorData*)calloc(1, sizeof(IntegratorData));
  if (!d) return IntegrationFailed;
  d->length = n;
  d->dummyState = dummy;
  d->stateVector = c->x;
  d->absTol = (double*)calloc((size_t)n, sizeof(double));
  d->relTol = (double*)calloc((size_t)n, sizeof(double));
  d->errorWeights = (double*)calloc((size_t)n, sizeof(double));
  d->jacWork = (double*)calloc((size_t)n, sizeof(double));
  d->jacSave = (double*)calloc((size_t)n, sizeof(double));
  // One element more than needed keeps the size above zero. calloc may answer null for size zero,
  // which the check below would take for lack of memory.
  d->inputDerivatives = (double*)calloc(c->nu + 1, sizeof(double));
  d->inputBase = (double*)calloc(c->nu + 1, sizeof(double));
  d->previousOutputs = (double*)calloc(c->ny + 1, sizeof(double));
  d->stepStates = (double*)calloc((size_t)n, sizeof(double));
  d->stepInputs = (double*)calloc(c->nu + 1, sizeof(double));
  d->callStates = (double*)calloc((size_t)n, sizeof(double));
  if (!d->absTol || !d->relTol || !d->errorWeights || !d->jacWork || !d->jacSave || !d->inputDerivatives ||
      !d->inputBase || !d->previousOutputs || !d->stepStates || !d->stepInputs || !d->callStates) {
    freeData(d);
    return IntegrationFailed;
  }
  // The failure label releases the record through c->integrator, so no jump there may come before
  // this line.
  c->integrator = d;

  mem = qcvCreate();
  if (util_check_flag(mem, "CVodeCreate", 0, c)) goto failure;
  d->cvodeMemory = mem;
  // from here on the integrator's own messages reach the host
  qcvSetErrHandlerFn(mem, errMsgHandler, c);
  flag = qcvInit(mem, jac_f, c->time, c->x, n);
  if (failed(c, flag, "CVodeInit")) goto failure;
  flag = qcvSetUserData(mem, c);
  if (failed(c, flag, "CVodeSetUserData")) goto failure;
  // The nominal value scales the absolute tolerance, and its sign selects the kind of control.
  // With tolerance 1e-4, nominal 100 gives absTol 1e-2 and relTol 1e-4; nominal -100 gives absTol
  // 1e-2 and relTol 0, purely absolute. absTol must stay above zero, as cvEwtSetVV would fail for
  // a state at zero.
  for (long i = 0; i < n; ++i) {
    const double nominal = c->nominal[i];
    if (nominal == 0.0) {
      d->absTol[i] = tolerance;
      d->relTol[i] = tolerance;
    } else if (nominal > 0.0) {
      d->absTol[i] = nominal * tolerance;
      d->relTol[i] = tolerance;
    } else {
      d->absTol[i] = -nominal * tolerance;
      d->relTol[i] = 0.0;
    }
  }
  flag = qcvWFtolerances(mem, cvEwtSetVV);
  if (failed(c, flag, "CVodeWFtolerances")) goto failure;
  flag = qcvSetNonlinConvCoef(mem, 0.1);
  if (failed(c, flag, "CVodeSetNonlinConvCoef")) goto failure;
  flag = qcvRootInit(mem, (int)c->nz, c->nz > 0 ? g : nullptr);
  if (failed(c, flag, "CVodeRootInit")) goto failure;
  flag = CVodeStepRootInit(mem, check_step_event);
  if (failed(c, flag, "CVodeStepRootInit")) goto failure;
  // Must come before the jac_groups() calls below, which choose between the solvers.
  jac_setup(QJacobianCG_[0]);
  {
    QINPropagateDidToThread(c->did);
    // Read before setjmp and not changed afterwards, so its value is still defined when a longjmp
    // comes back here. The counter is then set back to it, since the frames that raised it are
    // gone.
    const int depth = *getExceptionCounter();
    jmp_buf* slot = qinEnterRecoverySlot();
    if (setjmp(*slot) != 0) {
      *getExceptionCounter() = depth;
      freeData(c->integrator);
      c->integrator = nullptr;
      return IntegrationUnwound;
    }
    d->sparseRequest = GetAdditionalFlags(1);
    if (jac_groups() > 0 && d->sparseRequest != 0) {
      if (buildPattern(d, jac_groups()) != 0) {
        // Each way out of this block has to leave the slot. If it stayed active, a later unwind
        // would jump into a frame that no longer exists.
        qinLeaveRecoverySlot();
        goto failure;
      }
    }
    // The sparse solver is only noted as pending here; PerformDelayedCvSuperLUMTCall attaches it.
    // Without a sparse request or any non-zeros the dense solver is attached at once, with the
    // column-group pattern if there are groups.
    if (d->sparseNonZeros > 0) {
      const int cores = d->sparseRequest > 1 ? d->sparseRequest : 1;
      util_logger(c, c->instanceName, fmi2OK, kCategoryNone, "Using SuperLU sparse solver on %d core%s.", cores,
                  d->sparseRequest >= 2 ? "s" : "");
      d->sparseAttachPending = 1;
      d->sparseCores = d->sparseRequest;
    } else {
      d->sparseNonZeros = 0;
      flag = qcvDense(mem, n);
      if (failed(c, flag, "CVDense")) {
        qinLeaveRecoverySlot();
        goto failure;
      }
      flag = qcvSetDenseJacFn(mem, jac_Jacobian);
      if (failed(c, flag, "CVDlsSetDenseJacFn")) {
        qinLeaveRecoverySlot();
        goto failure;
      }
      if (jac_groups() > 0 && attachJacobianPattern(mem, n, jac_groups()) != 0) {
        qinLeaveRecoverySlot();
        goto failure;
      }
    }
    qinLeaveRecoverySlot();
  }
  flag = qcvSetMaxNumSteps(mem, kStepBudget);
  if (failed(c, flag, "CVodeSetMaxNumSteps")) goto failure;
  flag = qcvSetMaxNonlinIters(mem, 3);
  if (failed(c, flag, "CVodeSetMaxNonlinIters")) goto failure;
  flag = qcvSetMaxErrTestFails(mem, 15);
  if (failed(c, flag, "CVodeSetMaxErrTestFails")) goto failure;

  c->basicI->w[QIN_I_HAS_STATES] = 0;
  c->steadyStateReached = 0;
  d->extrapolating = 0;
  memset(&d->statistics, 0, sizeof d->statistics);
  d->statistics.cpuSeconds = (float)clock();
  // Gives the first step something to compare with: changes made by the master after set-up are
  // found against these values.
  integration_record_step(c);
  return IntegrationOk;

failure:
  freeData(c->integrator);
  c->integrator = nullptr;
  return IntegrationFailed;
}

// Adds the integrator's current counters to the totals in s. Calling it twice on the same totals
// without a restart in between would count the same work twice; addTotals avoids that by working
// on a copy.
void updateIntegrationStatistics(FmuComponent* c, IntegratorStatistics* s) {
  IntegratorData* d = c->integrator;
  if (!d || !d->cvodeMemory) return;
  void* mem = d->cvodeMemory;
  long value = 0;
  int flag = 0;
#define QIN_ADD(field, getter, name)                    \
  flag = getter(mem, &value);                           \
  if (util_check_flag(&flag, name, 1, c)) value = -1;   \
  s->field += value;
  QIN_ADD(rhsEvaluations, qcvGetNumRhsEvals, "CVodeGetNumRhsEvals")
  QIN_ADD(nonlinearIterations, qcvGetNumNonlinSolvIters, "CVodeGetNumNonlinSolvIters")
  QIN_ADD(convergenceFailures, qcvGetNumNonlinSolvConvFails, "CVodeGetNumNonlinSolvConvFails")
  QIN_ADD(rootEvaluations, qcvGetNumGEvals, "CVodeGetNumGEvals")
  int order = 0;
  flag = CVodeGetMaxOrder(mem, &order);
  if (util_check_flag(&flag, "CVodeGetMaxOrder", 1, c)) order = -1;
  // The order is a maximum over the restarts, not a sum.
  if (order > s->maxOrder) s->maxOrder = order;
  // The count comes from whichever solver is attached. While the sparse one is still pending there
  // is none to ask.
  if (d->sparseNonZeros == 0) {
    QIN_ADD(jacobianEvaluations, qcvGetNumJacEvals, "CVDlsGetNumJacEvals")
  } else if (!d->sparseAttachPending) {
    QIN_ADD(jacobianEvaluations, CVSlsGetNumJacEvals, "CVSlsGetNumJacEvals")
  }
  QIN_ADD(internalSteps, qcvGetNumSteps, "CVodeGetNumSteps")
  QIN_ADD(factorizations, qcvGetNumLinSolvSetups, "CVodeGetNumLinSolvSetups")
#undef QIN_ADD
}

int integration_restart_needed(FmuComponent* c) {
  IntegratorData* d = c->integrator;
  if (!d || !d->cvodeMemory) return 0;
  double tn = c->time;
  // If the integrator's time cannot be read, a restart is the answer, as its solution cannot be
  // shown to end at the instance time.
  if (qcvGetCurrentTime(d->cvodeMemory, &tn) != QCV_SUCCESS) return 1;
  return tn != c->time;
}

void integration_record_step(FmuComponent* c) {
  IntegratorData* d = c->integrator;
  if (!d || !d->stepStates || !d->stepInputs) return;
  memcpy(d->stepStates, c->x, sizeof(double) * (size_t)d->length);
  memcpy(d->stepInputs, c->u, sizeof(double) * c->nu);
  d->stepParameterChanges = c->basicI->w[QIN_I_PARAMETER_CHANGES];
}

int integration_changed_since_step(FmuComponent* c) {
  IntegratorData* d = c->integrator;
  if (!d || !d->stepStates || !d->stepInputs) return 0;
  if (d->stepParameterChanges != c->basicI->w[QIN_I_PARAMETER_CHANGES]) return 1;
  // bitwise: a NaN set over a NaN is no change, any other new bit pattern is
  return memcmp(d->stepStates, c->x, sizeof(double) * (size_t)d->length) != 0 ||
         memcmp(d->stepInputs, c->u, sizeof(double) * c->nu) != 0;
}

// Only the time is passed to the restart, so c->time and the state array must hold the new
// starting point before the call. With accumulate the finished run's counters are added first;
// integration_set_state passes 0 because it has just put the snapshot's totals in place.
int integration_reinit(FmuComponent* c, int accumulate) {
  IntegratorData* d = c->integrator;
  if (!d || !d->cvodeMemory) {
    int flag = QCV_MEM_NULL;
    failed(c, flag, "CVodeReInit");
    return IntegrationFailed;
  }
  if (accumulate) updateIntegrationStatistics(c, &d->statistics);
  int flag = qcvReInit(d->cvodeMemory, c->time);
  if (failed(c, flag, "CVodeReInit")) return IntegrationFailed;
  QINPropagateDidToThread(c->did);
  const int depth = *getExceptionCounter();
  jmp_buf* slot = qinEnterRecoverySlot();
  if (setjmp(*slot) != 0) {
    *getExceptionCounter() = depth;
    return IntegrationUnwound;
  }
  int result = IntegrationOk;
  // A pending sparse solver has not been attached yet, so there is nothing of it to restart.
  if (d->sparseNonZeros > 0 && !d->sparseAttachPending) {
    flag = CVodeReInitSuperLUMT(d->cvodeMemory);
    if (failed(c, flag, "CVodeReInitSuperLUMT")) result = IntegrationFailed;
  }
  qinLeaveRecoverySlot();
  return result;
}

// Needs an existing integrator record. The pending mark is cleared only after both calls have
// succeeded; until then restart, statistics and teardown keep away from the sparse solver.
int PerformDelayedCvSuperLUMTCall(FmuComponent* c) {
  IntegratorData* d = c->integrator;
  int flag = CVSuperLUMT(d->cvodeMemory, d->sparseCores, (int)d->length, d->sparseNonZeros);
  if (failed(c, flag, "CVSuperLUMT")) return 1;
  flag = CVSlsSetSparseJacFn(d->cvodeMemory, (void*)jac_JacobianSparse);
  if (failed(c, flag, "CVSlsSetSparseJacFn")) return 1;
  d->sparseAttachPending = 0;
  return 0;
}

// Shared by both step functions: one integrator call towards tout, with the
// outputs saved before it.
static int solveOnce(FmuComponent* c, double tout, double* tret) {
  IntegratorData* d = c->integrator;
  // Outputs and their time are replaced together, and only when the evaluation succeeds; otherwise
  // the older pair stays consistent.
  if (util_refresh_cache(c, DemandOutputs, "fetching current output", nullptr) == 0) {
    memcpy(d->previousOutputs, c->y, sizeof(double) * c->ny);
    d->previousOutputTime = c->time;
  }
  d->modelEnded = 0;
  *tret = c->time;
  // Has to be taken before the call, because the integrator writes its solution into the same
  // array.
  memcpy(d->callStates, c->x, sizeof(double) * (size_t)d->length);
  int flag = qcvSolve(d->cvodeMemory, tout, tret);
  c->basicI->w[QIN_I_STEP_PHASE] = 2;
  return flag;
}

// A failed integrator call leaves the states of its last attempt (NaN
// after a failed step) in the state array: the states at the instance time
// are put back, and the model is evaluated there again so that derivatives
// and outputs match them.
static void restoreCallStates(FmuComponent* c) {
  IntegratorData* d = c->integrator;
  // The time is not restored, so c->time must still be the time at which callStates was taken.
  // retryAfter keeps to this by moving both together.
  memcpy(c->x, d->callStates, sizeof(double) * (size_t)d->length);
  c->validLevel = 0;
  (void)util_refresh_cache(c, DemandDerivatives, nullptr, nullptr);
}

// A failed integrator call: the first error line says where the
// integration stopped and, when the model's evaluations failed on the way,
// the model's last error; then the integrator's flag.
static void reportFailedCall(FmuComponent* c, int flag, double tret) {
  const char* cause = fmuTrialError(c);
  const char* colon = *cause ? ": " : "";
  // This flag gets a message of its own and returns, so the general flag line is not logged as
  // well.
  if (flag == QCV_NO_PROGRESS) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone,
                "CVode: the integration could not advance past t = %.16g s (%d steps in a row below the resolution "
                "of the time)%s%s",
                tret, QCV_NO_PROGRESS_STEPS, colon, cause);
    return;
  }
  if (*cause)
    util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "CVode: the integration failed at t = %.16g s: %s", tret,
                cause);
  failed(c, flag, "CVode");
}

// The budget and too-close rules of both step functions; 0 to go on, else
// the result.
static int retryAfter(FmuComponent* c, int flag, double tout, double tret, long* budget, long* chunk) {
  IntegratorData* d = c->integrator;
  if (flag == QCV_TOO_MUCH_WORK) {
    if (*budget > kTotalBudget - 1) {
      reportFailedCall(c, flag, tret);
      return 1;
    }
    const long old = *budget;
    *chunk = 3 * *chunk;
    *budget = *budget + *chunk;
    if (*budget > kTotalBudget) {
      *chunk = kTotalBudget - old;
      *budget = kTotalBudget;
    }
    // The restart begins at the time reached: inputs, instance time and callStates move there
    // first. With the old callStates, a later failure would combine earlier states with the new
    // time. Extrapolation stays on, unlike at an event.
    integration_extrapolate_inputs(c, tret);
    fmuSetTime(c, tret);
    memcpy(d->callStates, c->x, sizeof(double) * (size_t)d->length);
    int r = integration_reinit(c, 1);
    if (r != 0) return r;
    int f = qcvSetMaxNumSteps(d->cvodeMemory, *chunk);
    if (failed(c, f, "CVodeSetMaxNumSteps")) return 1;
    return 0;
  }
  if (flag == QCV_TOO_CLOSE) {
    double h = 0.0;
    int f = qcvGetCurrentStep(d->cvodeMemory, &h);
    if (failed(c, f, "CVodeGetCurrentStep")) return 1;
    // When the integrator knows no step yet, one near the resolution of the time is used: tout = 1
    // and c->time = 1 give 2 * 4.44e-16 = 8.9e-16. Repeated retries end at kStallLimit.
    if (h == 0.0) h = (1.0 + fmax(fabs(tout), fabs(c->time))) * kTooCloseStep;
    util_logger(c, c->instanceName, fmi2OK, kCategoryNone,
                "Internal step too small at t = %f, setting initial step size explicitly to %.16e", c->time, h);
    f = qcvSetInitStep(d->cvodeMemory, h);
    if (failed(c, f, "CVodeSetInitStep")) return 1;
    return 0;
  }
  reportFailedCall(c, flag, tret);
  return 1;
}

// The integration towards tout of both step functions.  Without tretOut a
// root or hook stop runs the event update and the integration goes on; with
// it the integration stops there with 3, and every failure gives 1 with
// *tretOut the last time reached.
static int stepTowards(FmuComponent* c, double tout, double* tretOut) {
  IntegratorData* d = c->integrator;
  if (tretOut) *tretOut = c->time;
  if (!d || !d->cvodeMemory) {
    failed(c, QCV_MEM_NULL, "CVode");
    return IntegrationFailed;
  }
  // An earlier call may have left an enlarged chunk in the integrator, so each call starts again
  // with the basic budget.
  int flag = qcvSetMaxNumSteps(d->cvodeMemory, kStepBudget);
  if (failed(c, flag, "CVodeSetMaxNumSteps")) return IntegrationFailed;
  long budget = kStepBudget, chunk = kStepBudget;
  fmuTrialClear(c);
  int stall = 0;
  double last = c->time;
  for (;;) {
    // The first pass already counts as one without progress, so 1000 calls may return at the same
    // time before the next pass gives up. Any advance of c->time starts the count anew.
    if (c->time > last) {
      last = c->time;
      stall = 0;
    } else if (++stall > kStallLimit) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "CVode: no progress at t = %.16g after %d returns",
                  c->time, kStallLimit);
      if (tretOut) *tretOut = c->time;
      return 1;
    }
    double tret = c->time;
    flag = solveOnce(c, tout, &tret);
    // Tested before the flag, which would make the end of the run look like an ordinary failure
    // and send it to retryAfter.
    if (d->modelEnded) {
      // terminate() inside an evaluation of the integrator
      endExtrapolation(c, tret);
      fmuSetTime(c, tret);
      if (tretOut) *tretOut = tret;
      return IntegrationModelEnded;
    }
    if (flag == QCV_SUCCESS) {
      if (fabs(tret - tout) > (fabs(c->time) + 1.0) * kCommunicationTolerance) {
        util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "Internal step error: tret = %.16e  !=  tout = %.16e",
                    tret, tout);
        restoreCallStates(c);
        if (tretOut) *tretOut = c->time;
        return IntegrationFailed;
      }
      if (tretOut) *tretOut = tret;
      // c->time is not moved on success: the states are those at tout while the instance time is
      // still the old one, and advancing it is left to the caller.
      d->statistics.externalSteps += 1;
      return IntegrationOk;
    }
    if (flag == QCV_ROOT_RETURN) {
      // The caller asked to stop at events: the instance is brought to the event time, but the
      // event update and the restart after it are left to the caller.
      if (tretOut) {
        endExtrapolation(c, tret);
        fmuSetTime(c, tret);
        *tretOut = c->time;
        c->basicI->w[QIN_I_STEP_PHASE] = 1;
        return IntegrationAtEvent;
      }
      // Cleared first so that only this event update can set it. The restart is skipped if the
      // update sets it and the integrator has not stepped past the event; otherwise the old
      // solution would be continued across a change.
      c->noReinitNeeded = 0;
      endExtrapolation(c, tret);
      fmuSetTime(c, tret);
      int ended = 0;
      // a failed update has taken the error exit: the integrator is gone
      if (util_event_update(c, 0, &ended) != fmi2OK) return IntegrationFailed;
      if (ended) return IntegrationModelEnded;
      if (!c->noReinitNeeded || integration_restart_needed(c)) {
        int r = integration_reinit(c, 1);
        if (r != IntegrationOk) return r;
      }
      c->basicI->w[QIN_I_STEP_PHASE] = 1;
      continue;
    }
    int r = retryAfter(c, flag, tout, tret, &budget, &chunk);
    if (r != 0) {
      // after an unwind the model is not evaluated again
      if (r != IntegrationUnwound) restoreCallStates(c);
      if (!tretOut) return r;
      *tretOut = c->time;
      return IntegrationFailed;
    }
  }
}

int integration_step(FmuComponent* c, double tout) { return stepTowards(c, tout, nullptr); }

int integration_step_return_at_event(FmuComponent* c, double* tretOut, double tout) {
  return stepTowards(c, tout, tretOut);
}

// Answers 0, or 4 when releasing the sparse solver's data was unwound. The record is freed and
// c->integrator cleared in both cases; without an integrator nothing happens.
int integration_teardown(FmuComponent* c) {
  IntegratorData* d = c->integrator;
  if (!d) return 0;
  if (d->cvodeMemory) {
    IntegratorStatistics& s = d->statistics;
    s.cpuSeconds = (float)(((double)clock() - (double)s.cpuSeconds) / 1e6);
    // Adds the last run's counters to the record's own totals. This must come before freeData,
    // which releases the integrator they are read from.
    updateIntegrationStatistics(c, &s);
    double scale = 0.0;
    // The report shows -1.0 when the factor cannot be read; the teardown goes on regardless.
    if (qcvGetTolScaleFactor(d->cvodeMemory, &scale) < 0) scale = -1.0;
    util_logger(c, c->instanceName, fmi2OK, kCategoryCvodeStatistics,
                "Sundials CVode Statistics\n"
                "    Stop time                                : %.2f s\n"
                "    Simulation time                          : %.2f s\n"
                "    Number of external steps                 : %d\n"
                "    Number of internal steps                 : %d\n"
                "    Number of non-linear iterations          : %ld\n"
                "    Number of non-linear convergence failures: %ld\n"
                "    Number of f function evaluations         : %ld\n"
                "    Number of g function evaluations         : %ld\n"
                "    Number of Jacobian-evaluations (direct)  : %ld\n"
                "    Maximum integration order                : %d\n"
                "    Suggested tolerance scale factor         : %.1f\n"
                "    Grouping used                            : %s\n"
                "    Number of Jacobian column groups         : %ld\n"
                "    Number of Newton-matrix factorisations   : %d\n",
                c->time, (double)s.cpuSeconds, (int)s.externalSteps, (int)s.internalSteps, (long)s.nonlinearIterations,
                (long)s.convergenceFailures, (long)s.rhsEvaluations, (long)s.rootEvaluations,
                (long)s.jacobianEvaluations, s.maxOrder, scale, jac_groups() > 0 ? "yes" : "no", jac_groups(),
                s.factorizations);
    util_logger(c, c->instanceName, fmi2OK, kCategoryNone,
                "Rejected count\n"
                "    Number of external steps                 : %d\n"
                "    Number of internal steps                 : %d\n"
                "    Number of f function evaluations         : %d\n"
                "    Number of Jac function evaluations       : %d\n",
                s.rejectedExternalSteps, s.rejectedInternalSteps, s.rejectedRhsEvaluations,
                s.rejectedJacobianEvaluations);
  }
  int result = 0;
  if (d->cvodeMemory && c->did) {
    QINPropagateDidToThread(c->did);
    const int depth = *getExceptionCounter();
    jmp_buf* slot = qinEnterRecoverySlot();
    if (setjmp(*slot) != 0) {
      *getExceptionCounter() = depth;
      result = 4;
    } else {
      if (!d->sparseAttachPending) CVodeFreeSuperLUMTGlobalData(d->cvodeMemory);
      qinLeaveRecoverySlot();
    }
  }
  freeData(d);
  c->integrator = nullptr;
  return result;
}

}  // extern "C"
