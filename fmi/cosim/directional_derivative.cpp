// fmi2GetDirectionalDerivative: central differences through the ordinary get
// and set functions, or the analytic Jacobian blocks of a model that has
// them.
//
// The knowns are checked before anything is perturbed (states and inputs
// only: perturbing a parameter would count as a parameter change), and they
// are put back to their original values on every way out.  The change
// flags the master's own set calls left pending survive the call.
#include <math.h>
#include <stdlib.h>

#include "integration.h"
#include "kernel_link.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// Multiplies the Jacobian of the unknowns with respect to the knowns by the seed vector dvKnown
// and leaves the product in dvUnknown. The entry point checks the arrays and the call state, then
// hands over to one of two routes. The numeric route reads the present values, sets the knowns to
// a shifted value on each side, reads the unknowns each time, divides the difference by the shift
// and restores the instance; its buffers and snapshot handle live in the component. The analytic
// route lets a model evaluation fill four matrix blocks and combines their entries.
const char* const kName = "fmi2GetDirectionalDerivative";

// A warning still lets the sequence go on, exactly like fmi2OK.
bool ok(fmi2Status s) { return s == fmi2OK || s == fmi2Warning; }

// A known must be a state or an input within its array.
bool knownAccepted(const FmuComponent* c, fmi2ValueReference vr) {
  // The time reference is turned away before its bits are read as category and index. After that
  // the index must lie below the count of states (category 2) or of inputs (category 5).
  if (vr == QIN_VR_TIME) return false;
  const size_t index = QIN_VR_INDEX(vr);
  switch (QIN_VR_CATEGORY(vr)) {
    case 2:
      return index < c->nx;
    case 5:
      return index < c->nu;
    default:
      return false;
  }
}

// The six work arrays: known values, plus, minus; unknown values, plus,
// minus.  They only grow.
bool workArrays(FmuComponent* c, size_t nKnown, size_t nUnknown) {
  const size_t need[2] = {nKnown, nUnknown};
  for (int side = 0; side < 2; ++side) {
    double** work = c->ddWork + 3 * side;
    // Capacity alone does not decide: for a count of zero this test passes even when no array has
    // been allocated yet, hence the null check below.
    bool fits = c->workCapacity[side] >= need[side];
    for (int i = 0; i < 3; ++i)
      if (!work[i]) fits = false;
    if (fits) continue;
    // Zeroed before the old arrays go, so that a failed allocation leaves a capacity of 0 and a
    // later call allocates again.
    c->workCapacity[side] = 0;
    bool failed = false;
    for (int i = 0; i < 3; ++i) {
      free(work[i]);
      // The extra element keeps the request above zero bytes, for which calloc may return null.
      // The loop goes on after a failure, so no slot is left holding a freed pointer.
      work[i] = (double*)calloc(need[side] + 1, sizeof(double));
      if (!work[i]) failed = true;
    }
    if (failed) return false;
    c->workCapacity[side] = need[side];
  }
  return true;
}

// The initialization, then the evaluation a read asks for at the largest
// level among the references (a level no evaluation has is left to the
// reads, which refuse it).
fmi2Status pendingInitialization(FmuComponent* c, const fmi2ValueReference vUnknown[], size_t nUnknown,
                                 const fmi2ValueReference vKnown[], size_t nKnown) {
  const int r = util_run_pending_initialization(c);
  if (r != 0) return r == fmi2Fatal ? fmi2Fatal : util_error(c);
  unsigned level = 0;
  for (int side = 0; side < 2; ++side) {
    const fmi2ValueReference* vr = side == 0 ? vKnown : vUnknown;
    const size_t n = side == 0 ? nKnown : nUnknown;
    for (size_t i = 0; i < n; ++i) {
      if (vr[i] != QIN_VR_TIME && QIN_VR_LEVEL(vr[i]) > DemandCrossings) return fmi2OK;
      if (QIN_VR_LEVEL(vr[i]) > level) level = QIN_VR_LEVEL(vr[i]);
    }
  }
  const int e = util_refresh_cache(c, (int)level, nullptr, nullptr);
  if (e == 0) return fmi2OK;
  // A failed evaluation the master may retry becomes a discard; any other code is an error and
  // takes the util_error exit.
  const fmi2Status s = e == QiErrFailed ? fmi2Discard : fmi2Error;
  util_logger(c, c->instanceName, s, kCategoryNone, "%s: dsblock_ failed, QiErr = %d", kName, e);
  return s == fmi2Error ? util_error(c) : s;
}

// Common exit of the numeric route once the work arrays exist. It puts back the change flags,
// which the sets of shifted knowns may have altered, and drops the cached level, because the last
// evaluation may belong to shifted values.
fmi2Status finish(FmuComponent* c, fmi2Status s, int pendingChanges, int pendingInputChanges) {
  c->basicI->w[QIN_I_IN_JACOBIAN] = 0;
  c->inputsOrStatesChanged = pendingChanges;
  c->inputsChangedInStep = pendingInputChanges;
  c->validLevel = 0;
  if (s == fmi2Error) return util_error(c);
  return s;
}

fmi2Status numeric(FmuComponent* c, const fmi2ValueReference vUnknown[], size_t nUnknown,
                   const fmi2ValueReference vKnown[], size_t nKnown, const fmi2Real dvKnown[], fmi2Real dvUnknown[]) {
  util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s", kName);
  // Zeroed first, so a refusal or a failed read further down leaves zeros in the result instead of
  // stale numbers.
  for (size_t j = 0; j < nUnknown; ++j) dvUnknown[j] = 0.0;
  for (size_t i = 0; i < nKnown; ++i)
    if (!knownAccepted(c, vKnown[i]))
      return fmuRefuseReference(c, "%s: v_ref[%d] refers neither to state nor input", kName, (int)i);
  // A pending initialization runs as a read of these references runs it,
  // before the in-Jacobian word is set (the model's solvers act
  // differently inside a Jacobian): so the instance holds the values a
  // master would have found had it read them first.
  if (c->initializationPending) {
    const fmi2Status r = pendingInitialization(c, vUnknown, nUnknown, vKnown, nKnown);
    if (r != fmi2OK) return r;
  }
  // Saved after the pending initialization and before the first set, so finish() restores the
  // flags as they stood just before the perturbation.
  const int pendingChanges = c->inputsOrStatesChanged;
  const int pendingInputChanges = c->inputsChangedInStep;
  c->basicI->w[QIN_I_IN_JACOBIAN] = 1;
  if (!workArrays(c, nKnown, nUnknown)) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s: memory allocation failed", kName);
    c->basicI->w[QIN_I_IN_JACOBIAN] = 0;
    return util_error(c);
  }
  double* v = c->ddWork[0];
  double* vPlus = c->ddWork[1];
  double* vMinus = c->ddWork[2];
  double* z = c->ddWork[3];
  double* zPlus = c->ddWork[4];
  double* zMinus = c->ddWork[5];

  // The values at the unshifted point serve twice: v is the base of the shifts and of the restore,
  // z the middle value for a one-sided quotient.
  fmi2Status s = fmiGetReal_(c, vKnown, nKnown, v);
  if (ok(s)) s = fmiGetReal_(c, vUnknown, nUnknown, z);
  if (!ok(s)) return finish(c, s, pendingChanges, pendingInputChanges);

  const bool clocked = c->clockedStates != 0;
  if (clocked) {
    // With clocked states, setting the knowns back is not enough, since an evaluation may also
    // change discrete states. The whole instance is saved here and restored after each shifted
    // read.
    s = fmiGetFMUstate_(c, (fmi2FMUstate*)&c->ddSnapshot);
    if (!ok(s)) return finish(c, s, pendingChanges, pendingInputChanges);
    SetQuillonEnforceWhen(c->did, 1);
    // Makes the following reads evaluate anew instead of reusing results computed before the
    // switch above.
    c->validLevel = 0;
  }

  double d = 1e6;
  for (size_t i = 0; i < nKnown; ++i)
    if (dvKnown[i] != 0.0) {
      // One common step d is the smallest over the knowns with a nonzero seed, so no known moves
      // by more than 1e-5 * (|v| + 1). With v = {0, 3} and seeds {1, 2} the candidates are 1e-5
      // and 2e-5, and d becomes 1e-5. The start value 1e6 remains the upper limit for tiny seeds.
      const double di = (fabs(v[i]) + 1.0) * 1e-5 / fabs(dvKnown[i]);
      if (di < d) d = di;
    }
  for (size_t i = 0; i < nKnown; ++i) {
    if (dvKnown[i] != 0.0) {
      vPlus[i] = v[i] + dvKnown[i] * d;
      vMinus[i] = v[i] - dvKnown[i] * d;
    } else {
      vPlus[i] = vMinus[i] = v[i];
    }
  }

  fmi2Status p = fmi2OK, m = fmi2OK;
  s = fmiSetReal_(c, vKnown, nKnown, vPlus);
  if (ok(s)) {
    c->forceRefresh = 1;
    p = fmiGetReal_(c, vUnknown, nUnknown, zPlus);
    c->forceRefresh = 0;
    if (clocked) {
      // Undoes what the plus read did to the discrete states, so that both sides start from the
      // same snapshot. The switch is set again after the restore to give the minus read the same
      // conditions.
      s = fmiSetFMUstate_(c, (fmi2FMUstate)c->ddSnapshot);
      SetQuillonEnforceWhen(c->did, 1);
    }
  }
  if (ok(s)) s = fmiSetReal_(c, vKnown, nKnown, vMinus);
  if (ok(s)) {
    c->forceRefresh = 1;
    m = fmiGetReal_(c, vUnknown, nUnknown, zMinus);
    c->forceRefresh = 0;
  }
  fmi2Status result = s;
  if (ok(s)) {
    if (ok(p) && ok(m)) {
      // Central quotient. For z = v * v at v = 3 with seed 1, d is 4e-5, the difference is 12 * d
      // and the result 6.
      for (size_t j = 0; j < nUnknown; ++j) dvUnknown[j] = (zPlus[j] - zMinus[j]) / (2.0 * d);
    } else if (ok(m)) {
      // The plus side could not be evaluated, for example beyond the model's valid range, so the
      // middle value z replaces it and the divisor is d, not 2 * d.
      for (size_t j = 0; j < nUnknown; ++j) dvUnknown[j] = (z[j] - zMinus[j]) / d;
    } else if (ok(p)) {
      for (size_t j = 0; j < nUnknown; ++j) dvUnknown[j] = (zPlus[j] - z[j]) / d;
    } else {
      result = m;
    }
  }

  // Put the knowns back, whatever happened above.
  fmi2Status restored;
  if (clocked) {
    restored = fmiSetFMUstate_(c, (fmi2FMUstate)c->ddSnapshot);
    SetQuillonEnforceWhen(c->did, 0);
  } else {
    restored = fmiSetReal_(c, vKnown, nKnown, v);
  }
  // A failed restore is reported only when nothing failed earlier; otherwise the first failure is
  // the status returned.
  if (ok(result)) result = restored;
  return finish(c, result, pendingChanges, pendingInputChanges);
}

// Fills the blocks A and B (state derivatives by states and inputs) and C and D (outputs by states
// and inputs) when needed, then adds up seed times matrix entry for each unknown.
fmi2Status analytic(FmuComponent* c, const fmi2ValueReference vUnknown[], size_t nUnknown,
                    const fmi2ValueReference vKnown[], size_t nKnown, const fmi2Real dvKnown[], fmi2Real dvUnknown[]) {
  const ModelDimensions m = qinModelDimensions();
  const int nx = m.nx, nu = m.nu, ny = m.ny;
  // The extra element keeps each size above zero for a model without states, inputs or outputs.
  const size_t need[4] = {(size_t)nx * nx + 1, (size_t)nx * nu + 1, (size_t)nx * ny + 1, (size_t)ny * nu + 1};
  double** blocks[4] = {&c->jacobianA, &c->jacobianB, &c->jacobianC, &c->jacobianD};
  for (int b = 0; b < 4; ++b) {
    if (*blocks[b] && (size_t)c->jacobianCapacity[b] >= need[b]) continue;
    free(*blocks[b]);
    *blocks[b] = (double*)calloc(need[b], sizeof(double));
    c->jacobianCapacity[b] = *blocks[b] ? (int)need[b] : 0;
    if (!*blocks[b]) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryMemory, "%s: memory allocation failed", kName);
      return util_error(c);
    }
  }
  if ((c->validLevel < 2 && c->state != InitializationMode) || c->jacobianStale) {
    // The model gets the block addresses just for this evaluation. They are withdrawn on both the
    // failing and the normal way, so later evaluations do not write into the blocks.
    SetQuillonJacobianPointers(c->did, c->jacobianA, c->jacobianB, c->jacobianC, c->jacobianD, nx, nu, ny, nullptr,
                               nullptr, nullptr, 0);
    if (util_refresh_cache(c, DemandDerivatives, kName, nullptr) != 0) {
      SetQuillonJacobianPointers(c->did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
      return util_error(c);
    }
    c->jacobianStale = 0;
  }
  SetQuillonJacobianPointers(c->did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
  for (size_t j = 0; j < nUnknown; ++j) dvUnknown[j] = 0.0;
  for (size_t i = 0; i < nKnown; ++i) {
    if (dvKnown[i] == 0.0) continue;
    const unsigned kc = QIN_VR_CATEGORY(vKnown[i]);
    const int o = (int)QIN_VR_INDEX(vKnown[i]);
    if (vKnown[i] == QIN_VR_TIME || (kc != 2 && kc != 5) || (kc == 2 && o >= nx) || (kc == 5 && o >= nu))
      return fmuRefuseReference(c, "%s: v_ref[%d] refers neither to state nor input", kName, (int)i);
    for (size_t j = 0; j < nUnknown; ++j) {
      const unsigned uc = QIN_VR_CATEGORY(vUnknown[j]);
      const int r = (int)QIN_VR_INDEX(vUnknown[j]);
      if (vUnknown[j] != QIN_VR_TIME && uc == 3 && r < nx) {
        // The blocks are column-major with the unknown as row. With nx = 2, derivative 1 by input
        // 1 is B[1 + 2 * 1] = B[3].
        dvUnknown[j] += dvKnown[i] * (kc == 2 ? c->jacobianA[r + nx * o] : c->jacobianB[r + nx * o]);
      } else if (vUnknown[j] != QIN_VR_TIME && uc == 4 && r < ny) {
        dvUnknown[j] += dvKnown[i] * (kc == 2 ? c->jacobianC[r + ny * o] : c->jacobianD[r + ny * o]);
      } else {
        return fmuRefuseReference(c, "%s: z_ref[%d] refers neither to state derivative nor output", kName, (int)j);
      }
    }
  }
  return fmi2OK;
}

}  // namespace

extern "C" {

fmi2Status fmiGetDirectionalDerivative_(FmuComponent* c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,
                                        const fmi2ValueReference vKnown_ref[], size_t nKnown,
                                        const fmi2Real dvKnown[], fmi2Real dvUnknown[]) {
  if (fmuIsNullArray(c, kName, "vUnknown_ref", vUnknown_ref, nUnknown) ||
      fmuIsNullArray(c, kName, "dvUnknown", dvUnknown, nUnknown) ||
      fmuIsNullArray(c, kName, "vKnown_ref", vKnown_ref, nKnown) ||
      fmuIsNullArray(c, kName, "dvKnown", dvKnown, nKnown))
    return util_error(c);
  if (!fmuCallAllowed(c, kCallGetDirectionalDerivative)) return fmuRefuseCall(c, kCallGetDirectionalDerivative);
  // The blocks serve only a model that defines them, past initialization and without clocked
  // states; the remaining cases take the differences.
  const bool numericPath =
      !QJacobianDefined_ || c->state == Instantiated || c->state == InitializationMode || c->clockedStates;
  if (numericPath) return numeric(c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown);
  return analytic(c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown);
}

}  // extern "C"
