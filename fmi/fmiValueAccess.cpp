// Value access by value reference and the one road to a model evaluation
// (util_refresh_cache), with the lazy evaluation by level.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "fmu_component.h"
#include "kernel_link.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// The values index kKindType, kGetNames and kSetNames, so a new or moved kind needs the same
// change in all three tables.
enum Kind { kReal, kInteger, kBoolean };

// The base type each kind of access needs (QIN_TYPE_*), by Kind.
const int kKindType[] = {QIN_TYPE_REAL, QIN_TYPE_INTEGER, QIN_TYPE_BOOLEAN};

// Levels are operation codes up to the crossing functions; only time
// carries more (all bits set).
bool levelKnown(fmi2ValueReference vr) { return vr == QIN_VR_TIME || QIN_VR_LEVEL(vr) <= DemandCrossings; }

// The reference names a variable of the access's base type.  A model that
// declares no types (answer below 0) takes every numeric access.
bool typeMatches(fmi2ValueReference vr, Kind kind) {
  // Time is not a category variable, so it is settled before the reference is split up and the
  // model is asked for a type.
  if (vr == QIN_VR_TIME) return kind == kReal;
  const int type = qinVariableType(QIN_VR_CATEGORY(vr), QIN_VR_INDEX(vr));
  return type < 0 || type == kKindType[kind];
}

struct KindNames {
  const char* function;  // "fmiGetReal" / "fmiSetReal" ...
  char letter;           // type letter of the reference in messages
  FmuCall call;
};

const KindNames kGetNames[] = {{"fmiGetReal", 'r', kCallGetReal},
                               {"fmiGetInteger", 'i', kCallGetInteger},
                               {"fmiGetBoolean", 'b', kCallGetBoolean}};
// Rows follow the order of Kind, as in kGetNames. The call member selects the state check, so a
// misplaced row would test the wrong permission.
const KindNames kSetNames[] = {{"fmiSetReal", 'r', kCallSetReal},
                               {"fmiSetInteger", 'i', kCallSetInteger},
                               {"fmiSetBoolean", 'b', kCallSetBoolean}};

// The array a category maps to and its length; null for no array.
double* categoryArray(FmuComponent* c, unsigned category, size_t* count) {
  // Several categories share an array: 1 and 14 the parameters, 5 and 10 the inputs, 11 and 12 the
  // discrete states. Reads treat such pairs alike, while setNumbers refuses 10 and 14. The String
  // categories 8 and 13 land in the default, since their values are not doubles.
  switch (category) {
    case 1:
    case 14:
      *count = c->np;
      return c->p;
    case 2:
      *count = c->nx;
      return c->x;
    case 3:
      *count = c->nx;
      return c->der;
    case 4:
      *count = c->ny;
      return c->y;
    case 5:
    case 10:
      *count = c->nu;
      return c->u;
    case 6:
      *count = c->nw;
      return c->w;
    case 11:
    case 12:
      *count = c->nDStates;
      return c->dstates;
    default:
      *count = 0;
      return nullptr;
  }
}

// Address of the Real value a reference names, or null when it names none
// (unknown category, String category, index beyond the array).
double* realSlot(FmuComponent* c, fmi2ValueReference vr) {
  if (vr == QIN_VR_TIME) return &c->time;
  size_t count = 0;
  double* a = categoryArray(c, QIN_VR_CATEGORY(vr), &count);
  size_t index = QIN_VR_INDEX(vr);
  // Indices start at 0: with a count of 3, index 2 is the last valid one and 3 gives null.
  if (!a || index >= count) return nullptr;
  return a + index;
}

// One evaluation at the highest level serves the whole list: references of levels 1, 4 and 2 ask
// for 4. An empty list gives 0.
unsigned maxLevel(const fmi2ValueReference vr[], size_t n) {
  unsigned level = 0;
  for (size_t i = 0; i < n; ++i)
    if (QIN_VR_LEVEL(vr[i]) > level) level = QIN_VR_LEVEL(vr[i]);
  return level;
}

// Truncation toward zero; NaN and values beyond the int range, whose
// conversion is undefined, give 0 and the nearest int.
int truncateToInt(double v) {
  // NaN has to be caught first, because both range comparisons are false for it and it would reach
  // the cast.
  if (isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return (-2147483647 - 1);
  // Within range the cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
  return (int)v;
}

// A NaN on either side counts as a change, so setting one drops the cache even if the old value
// was NaN too.
bool changed(double oldValue, double newValue) { return oldValue != newValue || isnan(oldValue) || isnan(newValue); }

fmi2Status getNumbers(FmuComponent* c, const fmi2ValueReference vr[], size_t n, void* out, Kind kind) {
  const KindNames& names = kGetNames[kind];
  if (fmuIsNullArray(c, names.function, "vr", vr, n) || fmuIsNullArray(c, names.function, "value", out, n))
    return util_error(c);
  if (!fmuCallAllowed(c, names.call)) return fmuRefuseCall(c, names.call);
  // a level no evaluation has is refused before it could steer one
  for (size_t i = 0; i < n; ++i)
    if (!levelKnown(vr[i])) return fmuRefuseReference(c, "%s: cannot get #%u#", names.function, (unsigned)vr[i]);
  unsigned level = maxLevel(vr, n);
  // After termination no evaluation is started; the values are read as they were left.
  if (c->state != Terminated) {
    // Outside initialization mode a level above the cached one triggers the evaluation: level 2
    // with validLevel 3 is served from the arrays, level 4 is not. In initialization mode the
    // level doesn't count, only whether something was set since the last evaluation. A forced
    // refresh or a pending initialization evaluates in either case.
    bool evaluate = ((int)level > c->validLevel && c->state != InitializationMode) ||
                    (c->state == InitializationMode && c->inputsOrStatesChanged) || c->forceRefresh ||
                    c->initializationPending;
    if (evaluate) {
      // A forced refresh of level 0 references, or of an empty list, would otherwise ask for level
      // 0, so it is raised to 3.
      if (level == 0 && c->forceRefresh) level = 3;
      // No caller name is passed, so util_refresh_cache stays silent and the failure is logged
      // once, below, with the status chosen here.
      int r = util_refresh_cache(c, (int)level, nullptr, nullptr);
      if (r != 0) {
        // Only a Real read turns a failed evaluation into a discard; for Integer and Boolean the
        // same code is an error.
        if (kind == kReal && r == QiErrFailed) {
          util_logger(c, c->instanceName, fmi2Discard, kCategoryNone, "%s: dsblock_ failed, QiErr = %d",
                      names.function, r);
          return fmi2Discard;
        }
        util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: dsblock_ failed, QiErr = %d", names.function,
                    r);
        return util_error(c);
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    // The slot is looked up after the evaluation. A bad reference ends the call there, with the
    // elements before it already written to out.
    double* slot = typeMatches(vr[i], kind) ? realSlot(c, vr[i]) : nullptr;
    if (!slot) return fmuRefuseReference(c, "%s: cannot get #%u#", names.function, (unsigned)vr[i]);
    double v = *slot;
    switch (kind) {
      case kReal:
        ((fmi2Real*)out)[i] = v;
        break;
      case kInteger:
        ((fmi2Integer*)out)[i] = truncateToInt(v);
        break;
      case kBoolean:
        ((fmi2Boolean*)out)[i] = truncateToInt(v);
        break;
    }
    // Logs the stored double, not the converted result: an Integer read of 2.7 returns 2 but shows
    // 2.7.
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s: #%c%u# = %g", names.function, names.letter,
                (unsigned)vr[i], v);
  }
  return fmi2OK;
}

fmi2Status setNumbers(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const void* in, Kind kind) {
  const KindNames& names = kSetNames[kind];
  // An empty set succeeds before any check, so null arrays and the component's state don't matter
  // for it.
  if (n == 0) return fmi2OK;
  if (fmuIsNullArray(c, names.function, "vr", vr, n) || fmuIsNullArray(c, names.function, "value", in, n))
    return util_error(c);
  if (!fmuCallAllowed(c, names.call)) return fmuRefuseCall(c, names.call);
  bool anyChange = false;
  const bool early = c->state == Instantiated || c->state == InitializationMode;
  for (size_t i = 0; i < n; ++i) {
    // All kinds are stored as double, which holds every 32-bit integer exactly.
    double v = kind == kReal ? ((const fmi2Real*)in)[i]
               : kind == kInteger ? (double)((const fmi2Integer*)in)[i]
                                  : (double)((const fmi2Boolean*)in)[i];
    const fmi2ValueReference r = vr[i];
    const unsigned category = QIN_VR_CATEGORY(r);
    const size_t index = QIN_VR_INDEX(r);
    size_t count = 0;
    // Time gets no array here and is therefore refused; it is set through fmiSetTime_.
    double* a = r == QIN_VR_TIME ? nullptr : categoryArray(c, category, &count);
    if (!a || index >= count || !levelKnown(r) || !typeMatches(r, kind))
      return fmuRefuseReference(c, "%s: cannot set #%c%u#  ", names.function, names.letter, (unsigned)r);
    bool allowed = true;
    switch (category) {
      case 3:
      case 4:
        // Derivatives and outputs are results of the evaluation, so they can be given only up to
        // the end of initialization, for instance as start values.
        allowed = early;
        break;
      case 6:
        // Category 6 stays settable later if the inline flag is on or the model has clocked
        // states.
        allowed = early || (c->basicI && c->basicI->w[QIN_I_INLINE] != 0) || c->clockedStates;
        break;
      case 10:
      case 14:
        // These share their arrays with categories 5 and 1 but can only be read.
        allowed = false;
        break;
      default:
        break;
    }
    if (!allowed)
      return fmuRefuseReference(c, "%s: may not change #%c%u# at this stage, setting of variable ignored",
                                names.function, names.letter, (unsigned)r);
    // Writing the value already stored changes nothing: setting 1.0 over 1.0 keeps the cached
    // levels, so a caller may repeat its inputs without paying for a new evaluation.
    if (changed(a[index], v)) {
      a[index] = v;
      anyChange = true;
      if (category == 1) qinCountUp(&c->basicI->w[QIN_I_PARAMETER_CHANGES]);
      // In co-simulation an input change also has to reach the extrapolation data, or the
      // integration would go on with the old input. The flag is reset in fmiNewDiscreteStates_.
      if (category == 5 && c->fmuType == fmi2CoSimulation) {
        integration_sync_extrapolation_input(c, index);
        c->inputsChangedInStep = 1;
      }
    }
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s: #%c%u# = %g", names.function, names.letter,
                (unsigned)r, v);
  }
  // Done once for the whole list, and only if some value really changed.
  if (anyChange) {
    c->validLevel = 0;
    c->inputsOrStatesChanged = 1;
    c->jacobianStale = 1;
  }
  return fmi2OK;
}

}  // namespace

extern "C" {

fmi2Status fmiGetReal_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2Real value[]) {
  // The kind tells getNumbers how to cast the untyped array, so here and in the five wrappers
  // below it must match the element type of value.
  return getNumbers(c, vr, n, value, kReal);
}
fmi2Status fmiGetInteger_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2Integer value[]) {
  return getNumbers(c, vr, n, value, kInteger);
}
fmi2Status fmiGetBoolean_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2Boolean value[]) {
  return getNumbers(c, vr, n, value, kBoolean);
}
fmi2Status fmiSetReal_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2Real value[]) {
  return setNumbers(c, vr, n, value, kReal);
}
fmi2Status fmiSetInteger_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2Integer value[]) {
  return setNumbers(c, vr, n, value, kInteger);
}
fmi2Status fmiSetBoolean_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2Boolean value[]) {
  return setNumbers(c, vr, n, value, kBoolean);
}

fmi2Status fmiGetString_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, fmi2String value[]) {
  const char* name = "fmi2GetString";
  if (fmuIsNullArray(c, name, "vr", vr, n) || fmuIsNullArray(c, name, "value", value, n)) return util_error(c);
  if (!fmuCallAllowed(c, kCallGetString)) return fmuRefuseCall(c, kCallGetString);
  for (size_t i = 0; i < n; ++i)
    if (!levelKnown(vr[i])) return fmuRefuseReference(c, "%s: cannot get #s%u#", name, (unsigned)vr[i]);
  unsigned level = maxLevel(vr, n);
  // In initialization mode a higher level also evaluates here, whereas getNumbers looks there only
  // at changed values.
  if ((int)level > c->validLevel || (c->state == InitializationMode && c->inputsOrStatesChanged) ||
      c->initializationPending) {
    int r = util_refresh_cache(c, (int)level, nullptr, nullptr);
    if (r != 0) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: dsblock_ failed, QiErr = %d", name, r);
      return util_error(c);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const unsigned category = QIN_VR_CATEGORY(vr[i]);
    const size_t index = QIN_VR_INDEX(vr[i]);
    // Categories 8 and 13 both index c->strings, but fmiSetString_ accepts only 8, so 13 is
    // read-only.
    if ((category != 8 && category != 13) || index >= c->nsp)
      return fmuRefuseReference(c, "%s: cannot get #s%u#", name, (unsigned)vr[i]);
    // Hands out the component's own buffer, not a copy. A later set or evaluation may change the
    // text, so a caller that wants to keep it has to copy it.
    value[i] = c->strings[index];
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s: #s%u# = %s", name, (unsigned)vr[i],
                c->strings[index]);
  }
  return fmi2OK;
}

// A String parameter takes effect at the next evaluation.  Every set raises
// the parameter-change counter and, unlike the numeric sets, also drops the
// cached levels: a read of an already valid level would otherwise return
// values computed with the old text.
fmi2Status fmiSetString_(FmuComponent* c, const fmi2ValueReference vr[], size_t n, const fmi2String value[]) {
  const char* name = "fmi2SetString";
  if (n == 0) return fmi2OK;
  if (fmuIsNullArray(c, name, "vr", vr, n) || fmuIsNullArray(c, name, "value", value, n)) return util_error(c);
  if (!fmuCallAllowed(c, kCallSetString)) return fmuRefuseCall(c, kCallSetString);
  const size_t limit = (size_t)QINGetMaxAuxStrLen();
  for (size_t i = 0; i < n; ++i) {
    const unsigned category = QIN_VR_CATEGORY(vr[i]);
    const size_t index = QIN_VR_INDEX(vr[i]);
    if (category != 8 || index >= c->nsp || !levelKnown(vr[i]))
      return fmuRefuseReference(c, "%s: cannot set #s%u#  ", name, (unsigned)vr[i]);
    // the caller may pass our own buffer back
    util_store_string(c->strings[index], value[i], limit);
    // Counts once per element, also when the text is the same: a list of three raises it by three.
    qinCountUp(&c->basicI->w[QIN_I_PARAMETER_CHANGES]);
    util_logger(c, c->instanceName, fmi2OK, kCategoryFunctionCall, "%s: #s%u# = %s", name, (unsigned)vr[i],
                c->strings[index]);
  }
  // No comparison with the old text is made, so even an identical string forces a new evaluation.
  // setNumbers does this only after a real change.
  c->validLevel = 0;
  c->inputsOrStatesChanged = 1;
  c->jacobianStale = 1;
  return fmi2OK;
}

// Unlike the count check for states, a mismatch is an error and no smaller count is offered.
fmi2Status checkSizes(FmuComponent* c, size_t nValueReferences, size_t nValues, const char* typeName) {
  if (nValueReferences == nValues) return fmi2OK;
  util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall,
              "fmiGet%s: nValuereferences (%d) and nValues (%d) does not match", typeName, (int)nValueReferences,
              (int)nValues);
  return fmi2Error;
}

// Returns 0 on success, otherwise the model's code. With a null callerName nothing is logged here
// and the caller reports the failure. converged may be null; it is not written if the pending
// initialization fails, so callers preset it to 0.
int util_refresh_cache(FmuComponent* c, int level, const char* callerName, int* converged) {
  int idemand = level;
  if (c->initializationPending) {
    int r = util_run_pending_initialization(c);
    if (r != 0) return r;
  }
  switch (c->state) {
    case Instantiated:
    case InitializationMode:
      // A code set by the caller is kept; 5 is just the default when none was chosen.
      if (GetQuillonOneIteration(c->did) == 0) SetQuillonOneIteration(c->did, 5);
      break;
    case EventMode:
    case EventModeIterate:
    case EventModeConverged:
      // The first evaluation after entering event mode uses code 2 whatever the caller had set,
      // including the 3 from fmiNewDiscreteStates_.
      if (c->firstIterationAfterEntry) {
        SetQuillonOneIteration(c->did, 2);
        c->firstIterationAfterEntry = 0;
      } else if (GetQuillonOneIteration(c->did) == 0) {
        SetQuillonOneIteration(c->did, 5);
      }
      // In an event state the requested level is ignored: even a plain fmiGetReal_ that needs an
      // evaluation runs it as an event evaluation.
      idemand = DemandEvent;
      break;
    default:
      break;
  }
  c->lastQiErr = 0;
  copyDStatesToDid(c->did, c->dstates, c->dstates2);
  // The previous component is saved and put back after the call, so an evaluation started from
  // within another one doesn't leave the outer one with the wrong component.
  FmuComponent* outer = globalComponent2;
  globalComponent2 = c;
  dsblock_did(&idemand, &c->validLevel, &c->time, c->x, nullptr, c->u, c->p, nullptr, nullptr, c->der, c->y, c->w,
              c->z, c->duser->w, c->iuser->w, c->strings, c->did, &c->lastQiErr);
  globalComponent2 = outer;
  copyDStatesFromDid(c->did, c->dstates);
  // A code back at 0 after the evaluation means convergence. It must be read before the next line
  // resets it for the following call.
  if (converged) *converged = GetQuillonOneIteration(c->did) == 0 ? 1 : 0;
  SetQuillonOneIteration(c->did, 0);
  c->inputsOrStatesChanged = 0;
  // Uses the raw code, so it has to precede the mapping below. For an event evaluation -993 sets
  // the flag and -991 doesn't, yet both are then returned as 0.
  c->noReinitNeeded = (idemand == DemandEvent && (c->lastQiErr == -995 || c->lastQiErr == -993)) ? 1 : 0;
  if (c->lastQiErr >= -995 && c->lastQiErr <= -990) {
    c->lastQiErr = 0;
    return 0;
  }
  // A failed evaluation may have raised the level before it failed: its
  // values are not valid, so the next read must evaluate again.
  if (c->lastQiErr != 0 && c->lastQiErr != QiErrTerminate && c->validLevel > 0) c->validLevel = 0;
  if (c->lastQiErr == 0 || !callerName) return c->lastQiErr;
  util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "%s: dsblock_ failed, QiErr = %d", callerName,
              c->lastQiErr);
  return c->lastQiErr;
}

// Mode 0 runs an auxiliary evaluation and then an event evaluation; mode 1 runs the event
// evaluation alone. The inline flag also drops the first. terminate may be null.
fmi2Status util_event_update(FmuComponent* c, int mode, int* terminate) {
  int converged = 0;
  int dummy = 0;
  if (!terminate) terminate = &dummy;
  const bool inlineOn = c->basicI->w[QIN_I_INLINE] != 0;
  for (int pass = 0; pass < 2; ++pass) {
    int r;
    if (pass == 0) {
      if (mode == 1 || inlineOn) continue;
      r = util_refresh_cache(c, DemandAuxiliaries, nullptr, &converged);
    } else {
      // For mode 0 without a restart the code is left at 0, and util_refresh_cache fills in its
      // default in an event state. Otherwise the first update uses 2 and sets eventUpdateRestart,
      // and later ones use 3.
      if (mode == 0) {
        SetQuillonOneIteration(c->did, c->eventUpdateRestart ? 4 : 0);
      } else if (!c->eventUpdateRestart) {
        SetQuillonOneIteration(c->did, 2);
        c->eventUpdateRestart = 1;
      } else {
        SetQuillonOneIteration(c->did, 3);
      }
      c->validLevel = 0;
      r = util_refresh_cache(c, DemandEvent, nullptr, &converged);
    }
    *terminate = 0;
    // Steady state and run time are tested before r, so they decide the outcome whatever the
    // evaluation returned.
    if (c->steadyStateReached) {
      util_logger(c, c->instanceName, fmi2OK, kCategoryNone,
                  "event updating: simulation terminated after a steady state was reached");
      *terminate = 1;
      return fmi2OK;
    }
    if (c->maxRunTimeReached) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone,
                  "event updating: Stopping simulation after reaching the embedded\nmax run time (%g seconds) for "
                  "this simulator.",
                  GetAdditionalReals(4));
      *terminate = 1;
      return util_error(c);
    }
    if (r == QiErrTerminate) {
      util_logger(c, c->instanceName, fmi2OK, kCategoryNone, "event updating: simulation terminated by model");
      *terminate = 1;
      return fmi2OK;
    }
    if (r != 0) {
      util_logger(c, c->instanceName, fmi2Error, kCategoryNone, "event updating: dsblock_ failed, QiErr = %d", r);
      return util_error(c);
    }
  }
  c->jacobianStale = 1;
  // Holds the result of the event evaluation, since each pass overwrites converged. The early
  // returns above leave the old value in place.
  c->eventIterationNeeded = converged ? 0 : 1;
  return fmi2OK;
}

}  // extern "C"
