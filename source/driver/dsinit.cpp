// Initial values of a standalone run: range check of the start values,
// classification of the rows into tuners, residues and desired values,
// the problem record, the direct evaluation and the write-back; and the
// model evaluations at a fixed point.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"
#include "rundiag.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

// Index into basicI. dsInitial2 sets this entry to 1 when both the lw and the lres settings are
// nonzero.
const int kStoreAuxiliaries = 7;
// Index into basicI of the continue flag. dsInitial2 sets it as soon as one row is of the continue
// kind, and both the choice of action and the treatment of a terminate in dsEvaluateModel2 depend
// on it.
const int kContinue = QIN_I_POST_INIT_EVENT;
// Numbering starts at 1, so a zeroed row belongs to no category. The code filters rows by the
// range kParameter to kAuxiliary, and Positions uses the number directly as an index into its
// counters, so the order matters.
enum Category { kParameter = 1, kState, kDerivative, kOutput, kInput, kAuxiliary };

void say(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer and cuts off whatever exceeds it. Callers print row names with
// %.400s so that a long name cannot push the numbers behind it out of the message.
void say(int severity, const char* format, ...) {
  char text[1200];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  aprint(severity, text);
}

double rowScale(const InitialValueEntry& e) { return aquillrunGetScale(e.minimum, e.maximum, e.nominal); }

// Returns an empty string for a missing name table or a missing name, so the result can go
// straight to a %s format.
const char* rowName(const SimulationInput* in, int r) {
  const char* name = in->initialName ? in->initialName[r] : nullptr;
  return name ? name : "";
}

// The rows the record holds; the category counts never make it read
// beyond them.
int rowCount(const SimulationInput* in) { return in->ni > 0 ? in->ni : 0; }

// The DUSER block is read as nx values, then ny outputs, then the auxiliaries. With nx = 3 and ny
// = 2 the outputs start at element 3 and the auxiliaries at element 5.
double* dsblockOutputs(SimulatorState& s) {
  double* duser = (double*)s.block[QR_BLOCK_DUSER];
  return duser ? duser + s.nx : nullptr;
}

double* dsblockAuxiliaries(SimulatorState& s) {
  double* y = dsblockOutputs(s);
  return y ? y + s.ny : nullptr;
}

// Points at element nsig - nx of the second signal block, where nx values are used as the
// derivative argument when the derivatives are the result of the call. It is null when the block
// is absent.
double* derivativeArgument(SimulatorState& s) {
  double* v = (double*)s.block[QR_BLOCK_SIGNALS2];
  return v ? v + (s.nsig - s.nx) : nullptr;
}

// Walks the rows in order and hands out where each lives: element k of
// its category's vector for the k-th row of a category, the next
// auxiliary of the variable table for an auxiliary row.
struct Positions {
  // The object is a one-way cursor. Each row must advance it exactly once and in table order,
  // either through next or by a direct increment of cursor, and a second walk over the rows needs
  // a new object.
  SimulatorState& s;
  int count[7] = {};
  int cursor = 1;
  int auxIndex = -1;  // position in W of the last auxiliary row
  explicit Positions(SimulatorState& state) : s(state) {}

  // Null after "Logic error." for a row beyond its vector.
  double* next(int category, bool* failed) {
    *failed = false;
    // Row r starts at table entry r + 1 until an auxiliary search moves the cursor further. For
    // rows parameter, state, state, the third call takes entry 3 but returns X0[1], because the
    // counters and not the cursor pick the element there.
    const int at = cursor++;
    // Cleared for each row, so that store does not mirror a value to the position of an earlier
    // auxiliary.
    auxIndex = -1;
    double* base = nullptr;
    int length = 0;
    int k = 0;
    switch (category) {
      case kParameter:
        base = (double*)s.block[QR_BLOCK_DP], length = s.np;
        break;
      case kState:
        base = (double*)s.block[QR_BLOCK_X0], length = s.nx;
        break;
      case kDerivative:
        base = (double*)s.block[QR_BLOCK_XD0], length = s.nx;
        break;
      case kOutput:
        base = s.Y, length = s.ny;
        break;
      case kInput:
        base = s.U, length = s.nu;
        break;
      case kAuxiliary: {
        const VariableTable& t = s.vt;
        const int end = t.nVariables + t.nAliases;
        // The table may hold other entries between two auxiliaries. Starting at entry 5 with the
        // next auxiliary at entry 7, the search stops at 7 and the cursor goes on to 8.
        int c = at;
        while (c < end && c < t.nextEntry && t.table[c].category != kAuxiliary) ++c;
        if (c >= end || c >= t.nextEntry) {
          aprint(2, "Logic error.\n");
          *failed = true;
          return nullptr;
        }
        cursor = c + 1;
        // The table index counts from start[4], so an index of 12 with start[4] = 10 means W[2].
        k = t.table[c].index - t.start[4];
        if (k < 0 || k >= s.nw || !s.W) {
          aprint(2, "Logic error.\n");
          *failed = true;
          return nullptr;
        }
        auxIndex = k;
        return s.W + k;
      }
      default:
        // An unknown category gives null without the failed flag. Callers that pass arbitrary rows
        // filter the category first, because they dereference the result whenever failed is false.
        return nullptr;
    }
    // The counter advances even when the check below fails, and callers stop the walk at that
    // point. A row whose vector is not allocated is an error just like one beyond the vector's
    // length.
    k = count[category]++;
    if (!base || k >= length) {
      aprint(2, "Logic error.\n");
      *failed = true;
      return nullptr;
    }
    return base + k;
  }
};

// Also the DSblock's own copy of an output or auxiliary.
void store(SimulatorState& s, int category, double* at, const Positions& p, double value) {
  *at = value;
  // The output's index is recovered from the address, so the pointer must lie within s.Y.
  if (category == kOutput && s.Y && dsblockOutputs(s)) dsblockOutputs(s)[at - s.Y] = value;
  if (category == kAuxiliary && p.auxIndex >= 0 && dsblockAuxiliaries(s)) dsblockAuxiliaries(s)[p.auxIndex] = value;
}

// Carves the double vectors out of one zeroed block, so the sizes here and the steps of v below
// must change together. With 2 tuners, 1 residue and no desired values the block has 18 + 3 + 0 +
// 2 = 23 entries. A failure returns 1 with some blocks possibly allocated, and the caller releases
// them through fail.
int allocateProblem(InitialValueProblem& p) {
  const int nT = p.nTuner, nR = p.nResidue, nD = p.nDesired;
  const size_t nValues = 9 * (size_t)nT + 3 * (size_t)nR + 3 * (size_t)nD + 2;
  const size_t nPointers = (size_t)nT + nR + nD;
  p.values = (double*)calloc(nValues, sizeof(double));
  // The extra element keeps the request above zero bytes. calloc may return null for an empty
  // request, which would look like lack of memory.
  p.pointers = (double**)calloc(nPointers + 1, sizeof(double*));
  p.tunerNames = (const char**)calloc((size_t)nT + 1, sizeof(char*));
  p.residueNames = (const char**)calloc((size_t)nR + 1, sizeof(char*));
  if (!p.values || !p.pointers || !p.tunerNames || !p.residueNames) return 1;
  double* v = p.values;
  p.tuner = v, v += nT + 1;
  // One entry more than there are residues, matching nFunction = nResidue + 1 in dsInitial2.
  p.residue = v, v += nR + 1;
  p.tunerScale = v, v += nT;
  p.tunerWeight = v, v += nT;
  p.desiredTuner = v, v += nT;
  p.tunerMin = v, v += nT;
  p.tunerMax = v, v += nT;
  p.tunerLower = v, v += nT;
  p.tunerUpper = v, v += nT;
  p.tunerOnes = v, v += nT;
  p.fixedOutput = v, v += nR;
  p.residueScale = v, v += nR;
  p.desiredOutput = v, v += nD;
  p.outputWeight = v, v += nD;
  p.outputScale = v;
  p.tunerPointer = p.pointers;
  p.residuePointer = p.pointers + nT;
  p.desiredPointer = p.pointers + nT + nR;
  return 0;
}

// A parameter or input counts as a tuner for every kind except fixed, which includes the continue
// kind. A state of the continue kind does not count. dsInitial2 counts with this same test, so the
// vector sizes and the filling in buildProblem agree.
bool isTuner(const InitialValueEntry& e) {
  if (e.category == kParameter || e.category == kInput) return e.kind != aquillrunFixed;
  if (e.category == kState) return e.kind == aquillrunFree || e.kind == aquillrunDesired;
  return false;
}

// Quantities that result from an evaluation. Fixed rows among them become residues, desired rows
// become desired values, and other kinds add nothing to the problem.
bool dependent(int category) { return category == kDerivative || category == kOutput || category == kAuxiliary; }

// With these kinds a row is neither tuner, residue nor desired value, so a table made up of them
// is evaluated directly.
int normalKind(int category) {
  return category == kParameter || category == kState || category == kInput ? aquillrunFixed : aquillrunFree;
}

// Range check of the start values; 1 when a value lies too far outside.
int checkRanges(SimulationInput* in, int n) {
  for (int r = 0; r < n; ++r) {
    InitialValueEntry& e = in->initialValue[r];
    // A row whose minimum is not below its maximum has no range and is skipped, so equal limits
    // switch the check off.
    if (!(e.minimum < e.maximum) || (e.value >= e.minimum && e.value <= e.maximum)) continue;
    say(2, "Initial value %.400s = %e is not in the\ndefined range %e ... %e\n", rowName(in, r), e.value, e.minimum,
        e.maximum);
    if (e.kind == aquillrunContinue) {
      aprint(2, "Ignoring the range for continue simulation.\n");
      continue;
    }
    const bool below = e.value < e.minimum;
    const double bound = below ? e.minimum : e.maximum;
    const double distance = fabs(e.value - bound);
    // The limit is relative to the row's scale. With a scale of 1 and the range 0 to 1, a value of
    // 1.00005 is moved to 1, while 1.001 stops the run. The negated comparison also rejects a NaN
    // value, whose distance is NaN.
    if (!(distance < 1e-4 * rowScale(e))) return 1;
    aprint(2, "Moving into range.\n");
    e.value = bound;
  }
  return 0;
}

// Releases the problem and yields the error code, so that an exit after the allocation can be a
// single return.
int fail(InitialValueProblem& p) {
  dsInitialClose(&p);
  return 1;
}

// Steps 6 and 7: known values into the model, then the problem's entries.
int buildProblem(SimulatorState& s, DriverState& d, SimulationInput* in, int n, InitialValueProblem& p) {
  {
    Positions at(s);
    int inputs = 0, outputs = 0;
    double* dsY = dsblockOutputs(s);
    for (int r = 0; r < n; ++r) {
      const InitialValueEntry& e = in->initialValue[r];
      // next advances the cursor itself for auxiliary rows. The other rows do not call it in this
      // pass and have to be stepped over here, otherwise the auxiliary search would start at the
      // wrong entry.
      if (e.category != kAuxiliary) ++at.cursor;
      if (e.category == kInput) {
        if (s.hosted && s.U && inputs < s.nu) s.U[inputs] = e.value;
        // Counted even when nothing is written, so the k-th input row keeps matching U[k]. A
        // surplus row is passed over here and reported by next in the second pass.
        ++inputs;
      } else if (e.category == kOutput) {
        if (s.Y && outputs < s.ny) {
          s.Y[outputs] = e.value;
          if (dsY) dsY[outputs] = e.value;
        }
        ++outputs;
      } else if (e.category == kAuxiliary) {
        bool failed;
        double* w = at.next(kAuxiliary, &failed);
        if (failed) return 1;
        store(s, kAuxiliary, w, at, e.value);
      }
    }
  }
  int status = 0;
  aadsbj_(&status);
  if (status != 0) return 1;
  const RunDiagnostics* diag = s.diagnostics;
  // The collected nominals go to the first half of the last 2m rows. With n = 20 and m = 3, rows
  // 14 to 16 change and 17 to 19 stay. This has to precede the second pass, which reads the
  // nominals through rowScale.
  if (d.ftype == 1 && diag && diag->iterationNominals && diag->iterationCollected > 0) {
    const int m = diag->iterationCollected;
    if (n > 2 * m)
      for (int j = 0; j < m; ++j) in->initialValue[n - 2 * m + j].nominal = diag->iterationNominals[j];
  }
  Positions at(s);
  int iT = 0, iR = 0, iD = 0;
  for (int r = 0; r < n; ++r) {
    InitialValueEntry& e = in->initialValue[r];
    if (e.category < kParameter || e.category > kAuxiliary) {
      ++at.cursor;
      continue;
    }
    bool failed;
    double* place = at.next(e.category, &failed);
    if (failed) return 1;
    // Known values go straight into the model. Parameters and inputs of the continue kind are left
    // out here and are entered as tuners below, as they were counted.
    if (e.kind == aquillrunContinue && e.category != kParameter && e.category != kInput) {
      store(s, e.category, place, at, e.value);
      continue;
    }
    if (isTuner(e)) {
      // Guards the vectors, which were sized from the counts taken earlier. It fires if the kinds
      // or categories of the rows no longer give the same classification.
      if (iT >= p.nTuner) {
        say(2, "internal error: iTuner (=%d) > nTuner (=%d)\n", iT + 1, p.nTuner);
        return 1;
      }
      p.tunerNames[iT] = rowName(in, r);
      p.desiredTuner[iT] = e.value;
      p.tunerWeight[iT] = e.weight;
      p.tunerMin[iT] = e.minimum;
      p.tunerMax[iT] = e.maximum;
      p.tunerScale[iT] = rowScale(e);
      p.tunerPointer[iT] = place;
      ++iT;
    } else if (dependent(e.category) && e.kind == aquillrunFixed) {
      if (iR >= p.nResidue) {
        say(2, "internal error: iResidue (=%d) > nResidue (=%d)\n", iR + 1, p.nResidue);
        return 1;
      }
      p.residueNames[iR] = rowName(in, r);
      p.fixedOutput[iR] = e.value;
      p.residueScale[iR] = rowScale(e);
      p.residuePointer[iR] = place;
      ++iR;
    } else if (dependent(e.category) && e.kind == aquillrunDesired) {
      if (iD >= p.nDesired) {
        say(2, "internal error: iDesired (=%d) > nDesired (=%d)\n", iD + 1, p.nDesired);
        return 1;
      }
      p.desiredOutput[iD] = e.value;
      p.outputWeight[iD] = e.weight;
      p.outputScale[iD] = rowScale(e);
      p.desiredPointer[iD] = place;
      ++iD;
    }
  }
  // Catches the opposite mismatch too, where fewer rows were found than counted and the tail of a
  // vector would be left zeroed with null pointers.
  if (iT != p.nTuner || iR != p.nResidue || iD != p.nDesired) {
    say(2,
        "internal error: one of iTuner (=%d), nTuner (=%d),\niResidue (=%d), nResidue (=%d),\niDesired (=%d), "
        "nDesired (=%d) is wrong.\n",
        iT, p.nTuner, iR, p.nResidue, iD, p.nDesired);
    return 1;
  }
  // The starting point is read from the model's own vectors through the pointers, while
  // desiredTuner keeps the values of the rows.
  for (int i = 0; i < p.nTuner; ++i) p.tuner[i] = *p.tunerPointer[i];
  return 0;
}

// Step 9: the found values into the model and, unless kept, into the rows.
void writeBack(SimulatorState& s, SimulationInput* in, int n, InitialValueProblem& p, int resetKinds, int keepTable) {
  // Must come first, because the rows below are refilled from the model's vectors and not from the
  // problem record.
  for (int i = 0; i < p.nTuner; ++i) *p.tunerPointer[i] = p.tuner[i];
  if (!keepTable) {
    Positions at(s);
    double* scale = (double*)s.block[QR_BLOCK_XSCALE];
    for (int r = 0; r < n; ++r) {
      InitialValueEntry& e = in->initialValue[r];
      if (e.category < kParameter || e.category > kAuxiliary) {
        ++at.cursor;
        continue;
      }
      bool failed;
      double* place = at.next(e.category, &failed);
      if (failed) break;
      e.value = *place;
      // The distance from X0 is the state's index, so each scale lands at the same position as its
      // state.
      if (e.category == kState && scale) scale[place - (double*)s.block[QR_BLOCK_X0]] = rowScale(e);
      // A state that was free becomes fixed at the value found, and a derivative that was fixed
      // becomes free. A later call with these rows then has no tuners and no residues and
      // evaluates directly.
      if (resetKinds && e.kind != normalKind(e.category)) {
        e.kind = (unsigned char)normalKind(e.category);
        e.weight = 0.0;
      }
    }
  }
  // Nothing was calculated for action 0, so there is nothing to compare. For the other actions a
  // value outside its range gives a message but does not change the result.
  if (p.action == 0) return;
  for (int r = 0; r < n; ++r) {
    const InitialValueEntry& e = in->initialValue[r];
    if (e.minimum < e.maximum && (e.value < e.minimum || e.value > e.maximum))
      say(1, "Calculated value %.400s = %e is not in the\nrequired range %e ... %e\n", rowName(in, r), e.value,
          e.minimum, e.maximum);
  }
}

int modelFailed() {
  aprint(2, "error when evaluating model.\n");
  return 1;
}

}  // namespace

extern "C" {

// Clears the record after freeing, so a repeated call frees only null pointers. The tolerance is
// carried over the clearing because it is a setting and not an allocation.
void dsInitialClose(InitialValueProblem* p) {
  if (!p) return;
  free(p->values);
  free(p->pointers);
  free((void*)p->tunerNames);
  free((void*)p->residueNames);
  const double tolerance = p->tolerance;
  memset(p, 0, sizeof *p);
  p->tolerance = tolerance;
}

int dsInitial(SimulationInput* input, int resetKinds) { return dsInitial2(input, resetKinds, 0); }

// Returns 1 on failure. The order is fixed: the range check may correct values, the counts size
// the record, buildProblem fills it, and the solution is written back before the record is
// released. A negative solver result is handed to the caller after the write-back.
int dsInitial2(SimulationInput* input, int resetKinds, int keepTable) {
  if (!input) return 1;
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp) return 1;
  DriverState& d = *dp;
  InitialValueProblem p;
  memset(&p, 0, sizeof p);
  p.tolerance = 1e-4;
  if (s.settings.lw != 0 && s.settings.lres != 0 && s.basicI) s.basicI[kStoreAuxiliaries] = 1;
  p.tolerance = s.tolerance;
  const int n = input->initialValue ? rowCount(input) : 0;
  if (checkRanges(input, n) != 0) return 1;
  for (int r = 0; r < n; ++r) {
    const InitialValueEntry& e = input->initialValue[r];
    if (e.category < kParameter || e.category > kAuxiliary) continue;
    if (isTuner(e))
      ++p.nTuner;
    else if (dependent(e.category) && e.kind == aquillrunFixed)
      ++p.nResidue;
    else if (dependent(e.category) && e.kind == aquillrunDesired)
      ++p.nDesired;
    // One such row switches the whole run to continuing. The flag is not cleared here, so one that
    // was already set has the same effect.
    if (e.kind == aquillrunContinue && s.basicI) s.basicI[kContinue] = 1;
  }
  p.nFunction = p.nResidue + 1;
  // This test comes first, so a continued run is evaluated directly even when its rows would form
  // a problem with tuners and residues.
  if (s.basicI && s.basicI[kContinue]) {
    aprint(0, "... starting from known values.\n");
    p.action = 0;
  } else if (p.nTuner == 0 && p.nResidue == 0) {
    // Settled before the ftype test, so a model that is no ODE can still start as long as nothing
    // has to be solved for.
    p.action = 0;
  } else if (d.ftype != 0) {
    aprint(2,
           "Presently, initial value calculation via optimization or solution\nof a non-linear equation is only "
           "possible for ODEs. Since the \nmodel is no ODE, the initial value calculation is stopped\n");
    return 1;
  } else if (p.nTuner == p.nResidue) {
    // As many unknowns as equations: 3 tuners and 3 residues come here, 3 tuners and 1 residue go
    // to the optimizer, and 1 tuner with 2 residues is refused as overconstrained.
    p.action = 1;
    if (p.nDesired == 0)
      say(0,
          "... solving initial value problem with non-linear equation solver\n    (%d non-linear equations, "
          "tolerance=%e).\n",
          p.nResidue, p.tolerance);
    else
      say(0,
          "... solving initial value problem with non-linear equation solver\n    (%d non-linear equations, "
          "tolerance=%e,\n     %d desired values are ignored).\n",
          p.nTuner, p.tolerance, p.nDesired);
  } else if (p.nTuner > p.nResidue) {
    p.action = 2;
    say(0,
        "... solving initial value problem via optimization with\n    %d tuners and %d equality constraints "
        "(tolerance=%e).\n",
        p.nTuner, p.nResidue, p.tolerance);
  } else {
    say(2,
        "Initial value problem is not well-defined:\n   Number of free or desired\n       states, parameters and "
        "inputs     = %d (nTuner)\n   Number of fixed state derivatives,\n       outputs and auxiliary variables   = "
        "%d (nResidue)\n\nOne of the following relations must hold:\n   - nTuner=0 and nResidue=0 (is directly "
        "solved)\n   - nTuner=nResidue (is solved by non-linear equation solver)\n   - nTuner>nResidue (is solved by "
        "optimization)\n\nIf e.g., nTuner < nResidue, the problem is overconstrained.\n",
        p.nTuner, p.nResidue);
    return 1;
  }
  // Also needed for the direct evaluation, since buildProblem records tuners for action 0 as well,
  // for example parameters in a continued run.
  if (allocateProblem(p) != 0) {
    aprint(2, "Not enough memory for initial value calculation.\n");
    return fail(p);
  }
  if (buildProblem(s, d, input, n, p) != 0) return fail(p);
  int result = 0;
  switch (p.action) {
    case 0:
      if (dsInitialEvaluteModel(1, &p) != 0) return fail(p);
      break;
    case 1:
      result = dsInitialSolve(&p);
      break;
    case 2:
      result = dsInitialOptimize(&p);
      break;
    default:
      say(2, "internal error: wrong action (=%d)\n", p.action);
      return fail(p);
  }
  // Only a positive result counts as failure. Zero and negative results keep the values found.
  if (result > 0) return fail(p);
  writeBack(s, input, n, p, resetKinds, keepTable);
  dsInitialClose(&p);
  return result;
}

// Copies the tuners into the model's vectors and evaluates there in place, so X0, U, XD0, Y and W
// change. Mode 0 also raises the count of parameter changes, and mode 1 marks the start point,
// which selects the treatment of a terminate. A null record evaluates the values already present.
int dsInitialEvaluteModel(int mode, InitialValueProblem* p) {
  SimulatorState& s = S();
  if (mode == 0 && s.basicI) ++s.basicI[QIN_I_PARAMETER_CHANGES];
  if (p)
    for (int i = 0; i < p->nTuner; ++i) *p->tunerPointer[i] = p->tuner[i];
  return dsEvaluateModel2((double*)s.block[QR_BLOCK_X0], s.U, (double*)s.block[QR_BLOCK_XD0], s.Y, s.W,
                          mode == 1 ? 1 : 0);
}

// Runs up to three stages, each skipped when its vector is empty: derivatives or residuals, then
// outputs, then auxiliaries. The later stages receive the xd the first one filled, so the order
// matters. Returns 1 as soon as a stage is refused, leaving the results of earlier stages in the
// caller's vectors.
int dsEvaluateModel2(double* x, double* u, double* xd, double* y, double* w, int atStart) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  // Level 0 also when the run has no length: a level that counts as valid
  // would copy the derivatives and outputs of the previous point.
  const int level = 0;
  int triple[3] = {level, 0, 0};
  // Copies, because the model routines take these by address and must not be handed the
  // simulator's own fields.
  int block = s.blockNumber, err = 0;
  double t = s.currentTime;
  const bool continuing = s.basicI && s.basicI[kContinue] != 0;
  // Each of the three stages may report the terminate, but the message should appear once per
  // evaluation.
  bool ignored = false;
  // A terminate at the start point ends the evaluation unless the run
  // continues an earlier one.
  auto accept = [&](int code) {
    if (code == QiErrTerminate && atStart) {
      if (!continuing) {
        QuillrunMessage("Error: Terminate command at starting point.");
        return false;
      }
      if (!ignored) QuillrunMessage("Ignoring terminate at starting point and continuing simulating.");
      ignored = true;
      return true;
    }
    if (code != 0) {
      modelFailed();
      return false;
    }
    return true;
  };
  if (s.nx > 0) {
    // For a model with residuals xd is an input and the result goes to F. Otherwise xd receives
    // the derivatives and the signal block supplies the argument.
    if (d && d->ftype != 0 && d->F)
      aadcbf_(&block, triple, &t, x, xd, u, d->F, &err);  // residuals: xd is the argument
    else
      aadcbf_(&block, triple, &t, x, derivativeArgument(s), u, xd, &err);
    // These codes from the first stage are treated as success and do not reach accept. A code of
    // -993 is cleared, while -996 is judged below.
    if (err >= -995 && err <= -990) err = 0;
    if (!accept(err)) return 1;
  }
  if (s.ny > 0) {
    triple[0] = level;
    aadcbg_(&block, triple, &t, x, xd, u, y, &err);
    if (!accept(err)) return 1;
  }
  if (s.nw > 0) {
    triple[1] = 1;
    aadcbk_(&block, triple, &t, x, xd, u, w, &err);
    if (!accept(err)) return 1;
  }
  if (atStart && continuing) {
    // Stands in for the driver's pair when there is no driver. Both entries start at the current
    // time in either case.
    double pair[2] = {t, t};
    if (d) d->timeEventPair[0] = d->timeEventPair[1] = t;
    int status = 0;
    aadcbv_(&block, triple, &t, x, xd, u, &status, d ? d->timeEventPair : pair, nullptr, nullptr, s.QZ, nullptr, &err);
  }
  return 0;
}

// A stricter and shorter evaluation than dsEvaluateModel2: it leaves out the auxiliaries, passes
// xd as the result whatever the ftype, and treats every nonzero code as failure, including a
// terminate.
int dsEvaluateModel1(double* x, double* u, double* xd, double* y) {
  SimulatorState& s = S();
  int triple[3] = {0, 0, 0};
  int block = s.blockNumber, err = 0;
  double t = s.currentTime;
  if (s.nx > 0) {
    aadcbf_(&block, triple, &t, x, derivativeArgument(s), u, xd, &err);
    if (err != 0) return modelFailed();
  }
  if (s.ny > 0) {
    triple[0] = 0;
    aadcbg_(&block, triple, &t, x, xd, u, y, &err);
    if (err != 0) return modelFailed();
  }
  return 0;
}

// Fills abcd column by column as one matrix of nx + ny rows and nx + nu columns, with A and B on
// top and C and D below. A model without states returns 0 and leaves abcd untouched.
int dsEvaluateModelJacobian(double* x, double* u, double* abcd, int nx, int nu, int ny) {
  SimulatorState& s = S();
  if (s.nx <= 0) return 0;
  int triple[3] = {0, 0, 0};
  int block = s.blockNumber, err = 0;
  double t = s.currentTime;
  DriverState* d = s.driver;
  double* f = d ? d->F : nullptr;
  int nA = nx, nB = nu, nC = ny;
  // Without inputs and outputs the result is A alone, which already has the layout of abcd, so no
  // work array is needed.
  if (nu == 0 && ny == 0) {
    aadcbjAdvanced_(&block, triple, &t, x, derivativeArgument(s), u, f, abcd, &nA, nullptr, &nB, nullptr, &nC, nullptr,
                    &err);
    return err != 0 ? 1 : 0;
  }
  // Widened to 64 bits, since the products of the dimensions used for sizes and indices could
  // overflow an int.
  const int64_t X = nx, U = nu, Y = ny;
  double* work = (double*)calloc((size_t)((X + U) * (X + Y) + 1), sizeof(double));
  if (!work) return 1;
  // The four parts lie one after another, each with its own row count. For nx = 2, nu = 1, ny = 1
  // they start at 0, 4, 6 and 8 and fill 9 entries.
  double* A = work;
  double* B = A + X * X;
  double* C = B + X * U;
  double* D = C + Y * X;
  aadcbjAdvanced_(&block, triple, &t, x, derivativeArgument(s), u, f, A, &nA, B, &nB, C, &nC, D, &err);
  if (err != 0) {
    free(work);
    return 1;
  }
  const int64_t rows = X + Y;
  // Interleaves A and C column by column. With the same sizes rows is 3, so C's second entry moves
  // to abcd[2 + 0 + 1 * 3], which is abcd[5].
  for (int64_t j = 0; j < X; ++j) {
    for (int64_t i = 0; i < X; ++i) abcd[i + j * rows] = A[i + j * X];
    for (int64_t i = 0; i < Y; ++i) abcd[X + i + j * rows] = C[i + j * Y];
  }
  // The input columns follow the nx state columns. In the same example B fills abcd[6] and
  // abcd[7], and D goes to abcd[8].
  for (int64_t j = 0; j < U; ++j) {
    for (int64_t i = 0; i < X; ++i) abcd[i + (X + j) * rows] = B[i + j * X];
    for (int64_t i = 0; i < Y; ++i) abcd[X + i + (X + j) * rows] = D[i + j * Y];
  }
  free(work);
  return 0;
}

}  // extern "C"
