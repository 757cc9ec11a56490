// Initial values by the nonlinear equation solver, with the event check
// after every solver run and the fall-back to optimisation.
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dsdriver.h"
#include "qilf.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

// Solves the residue equations for the tuners with qilnl_, which returns to its caller whenever it
// needs residues at new tuners. dsInitialSolve evaluates the model, hands over the residues and
// repeats until no further request comes. Crossing values are stored before a run and compared
// after it; a sign change in a permitted direction is handled as an event and starts a new run.
// When the solver cannot be used or does not converge, dsInitialOptimize takes over from the
// tuners reached so far.
const int kMaxSolverRuns = 10;
// Request codes of the solver: start, and an evaluation for a
// difference-quotient column; a failed evaluation is reported as + 100.
enum { kSolverStart = -1, kQuotientColumn = 3, kEvaluationFailed = 100 };
// Result codes of the solver.
enum { kImproperInput = 0, kConverged = 1, kCallLimit = 2, kToleranceTooSmall = 3, kNoProgress = 4 };

void say(InitialValueProblem* p, int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(InitialValueProblem* p, int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(p->message, sizeof p->message, format, args);
  va_end(args);
  aprint(severity, p->message);
}

SimulatorState& S() { return *quillrunCurrentSimulator(); }

// The derivatives are the last nx entries of the second signal vector: with nsig 50 and nx 4 they
// start at index 46.
double* derivativeArgument(SimulatorState& s) {
  double* v = (double*)s.block[QR_BLOCK_SIGNALS2];
  return v ? v + (s.nsig - s.nx) : nullptr;
}

// The previous crossing values: the crossing functions' copy in the
// second signal vector.
double* previousCrossings(SimulatorState& s) {
  double* v = (double*)s.block[QR_BLOCK_SIGNALS2];
  // Carries the offset of QZ within V over to the second vector, so QZ must point into the array
  // that starts at V.
  return v && s.QZ && s.V ? v + (s.QZ - s.V) : nullptr;
}

// The driver's count takes precedence over the simulator's when a driver is present.
int declaredCrossings(SimulatorState& s) { return s.driver ? s.driver->nzmax : s.nz; }

// The crossing functions at the current start point into QZ.
int evaluateCrossings(SimulatorState& s) {
  // Having no crossing functions counts as success, so a model without them passes through the
  // event check.
  if (declaredCrossings(s) <= 0 || !s.QZ) return 0;
  int triple[3] = {0, 0, 0};
  int block = s.blockNumber, err = 0;
  double t = s.currentTime;
  aadcbh_(&block, triple, &t, (double*)s.block[QR_BLOCK_X0], derivativeArgument(s), s.U, s.QZ, &err);
  return err != 0 ? 1 : 0;
}

// Keeps 0 and the -1 for the iteration limit, and turns any positive result into 1. Callers free
// their work arrays first.
int fallBack(InitialValueProblem* p) {
  say(p, 2, "NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n");
  const int result = dsInitialOptimize(p);
  return result > 0 ? 1 : result;
}

}  // namespace

extern "C" {

int dsInitialSolve(InitialValueProblem* p) {
  int n = p->nTuner;
  const int64_t nn = n;
  // Counted in 64 bits and checked against INT32_MAX, because the solver takes the length as an
  // int. For n = 4 this gives 4 * 19 / 2 + 20 = 58 doubles, 16 Jacobian entries and 24 integers.
  // The division is exact, as n or n + 15 is even.
  const int64_t lrw = nn * (nn + 15) / 2 + 20, nJacobian = nn * nn, nState = 20 + nn;
  const int64_t limit = INT32_MAX;
  double* work = nullptr;
  double* jacobian = nullptr;
  int* state = nullptr;
  if (lrw < limit && nJacobian < limit) {
    work = (double*)calloc((size_t)lrw, sizeof(double));
    // At least one element is requested, since calloc may return null for a size of zero and that
    // would look like a lack of memory.
    jacobian = (double*)calloc((size_t)(nJacobian > 0 ? nJacobian : 1), sizeof(double));
    state = (int*)calloc((size_t)nState, sizeof(int));
  }
  if (!work || !jacobian || !state) {
    free(work);
    free(jacobian);
    free(state);
    say(p, 2, "Not enough memory to solve %d non-linear equations.\n", n);
    return fallBack(p);
  }
  const int debug = dsInitialDebugWord();
  dsInitialMeasureNames(p);
  int lw = (int)lrw, type = 2, info = 0, evaluations = 0;
  for (int run = 1; run <= kMaxSolverRuns; ++run) {
    dsInitialHandleEventInit();
    // The solver keeps its place between calls in this array, so it is cleared only when a run
    // begins. The evaluation count, in contrast, goes on over all runs.
    memset(state, 0, (size_t)nState * sizeof(int));
    int iflag = kSolverStart;
    do {
      if (dsInitialEvaluteModel(0, p) == 0) {
        // Without residues at the start point the solver has nothing to work from, so a failure
        // there goes straight to optimisation. A later failure is passed to the solver in the
        // flag, for example 3 becomes 103.
        dsInitialResidues(p);
      } else if (iflag == kSolverStart) {
        free(work);
        free(jacobian);
        free(state);
        return fallBack(p);
      } else {
        if (debug & 192) say(p, 0, "\n... Communicating error to non-linear solver: %d\n", iflag);
        iflag += kEvaluationFailed;
      }
      if (evaluations == 0 && (debug & 256)) dsInitialPrint(p);
      ++evaluations;
      // Leaves out the evaluations for difference quotients, which would flood the trace. A failed
      // one carries 103 here and is still shown.
      if ((debug & 192) && iflag != kQuotientColumn) {
        say(p, 0, "\n... model evaluation %d of initial value calculation:\n", evaluations);
        dsInitialPrintTuners(0, p);
      }
      qilnl_(&iflag, &type, &n, p->tuner, p->residue, jacobian, &p->tolerance, &p->tolerance, &info, work, &lw,
             (NonlinearSolverState*)state);
    } while (iflag > 0);
    int eventFlag = 0;
    dsInitialHandleEvent(&eventFlag, p);
    if (!eventFlag) break;
  }
  free(work);
  free(jacobian);
  free(state);
  double norm = 0.0;
  for (int i = 0; i < p->nResidue; ++i) norm += fabs(p->residue[i]);
  if (info == kConverged) {
    if (debug & 64) {
      say(p, 0, "\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n");
      dsInitialPrintTuners(0, p);
      say(p, 0,
          "  Number of model evaluations                      = %d\n  Norm of residue vector (should be close to "
          "zero) = %e\n",
          evaluations, norm);
    } else {
      say(p, 0, "... initial value problem successfully solved with %d model evaluations\n", evaluations);
    }
    return 0;
  }
  say(p, 0, "\n... Solution to initial value problem found so far (before error occured):\n");
  dsInitialPrintTuners(0, p);
  // Kept apart from p->message, which say overwrites while it reads the reason.
  char reason[256];
  switch (info) {
    case kImproperInput:
      snprintf(reason, sizeof reason, "Improper input parameters (wrong initialization).\n");
      break;
    case kCallLimit:
      snprintf(reason, sizeof reason,
               "Number of calls to nonlinear equation solver has reached or exceeded\nthe maximum allowed number of "
               "function calls = %d\n",
               evaluations);
      break;
    case kToleranceTooSmall:
      snprintf(reason, sizeof reason,
               "The tolerance of %e is too small. No further improvement\nin the approximate solution is possible.\n",
               p->tolerance);
      break;
    case kNoProgress:
      snprintf(reason, sizeof reason, "Iteration is not making good progress.\n");
      break;
    default:
      snprintf(reason, sizeof reason, "Internal error (argument info=%d of solver is wrong)\n", info);
      break;
  }
  say(p, 2,
      "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n   Number of model evaluations                      = %d\n   "
      "Norm of residue vector (should be close to zero) = %e\n%s",
      evaluations, norm, reason);
  return fallBack(p);
}

// Must run before each solver run: it sets the reference signs that dsInitialHandleEvent compares
// with afterwards.
void dsInitialHandleEventInit(void) {
  SimulatorState& s = S();
  evaluateCrossings(s);
  double* previous = previousCrossings(s);
  for (int i = 0; previous && i < declaredCrossings(s); ++i) previous[i] = s.QZ[i];
}

int dsInitialHandleEvent(int* eventFlag, InitialValueProblem* p) {
  SimulatorState& s = S();
  *eventFlag = 0;
  // Brings the model to the final tuners before the crossings are computed. On failure the flag
  // stays 0, so the callers start no further run.
  const int evaluated = dsInitialEvaluteModel(0, p);
  if (evaluated != 0) return evaluated;
  if (evaluateCrossings(s) != 0) return 1;
  double* previous = previousCrossings(s);
  int* flags = (int*)s.block[QR_BLOCK_INT_STATES2];
  const int* directions = (const int*)s.block[QR_BLOCK_INT_STATES];
  for (int i = 0; previous && i < declaredCrossings(s); ++i) {
    const double now = s.QZ[i];
    const int direction = directions ? directions[i] : 0;
    if (flags) flags[i] = 0;
    // Direction 0, also used when there is no list, accepts both ways; 1 accepts only a change to
    // negative and -1 only a change to positive.
    const bool allowed = direction == 0 || (direction == 1 && now < 0.0) || (direction == -1 && now > 0.0);
    // Needs a strict change of sign: 2.0 before and -0.5 now gives -1.0, an event, while a zero on
    // either side gives none.
    if (previous[i] * now < 0.0 && allowed) {
      if (flags) flags[i] = 1;
      *eventFlag = 1;
    }
    previous[i] = now;
  }
  if (*eventFlag) {
    say(p, 0, "Handling event during initialization\n");
    int triple[3] = {0, 0, 0};
    int block = s.blockNumber, status = 0, err = 0;
    double t = s.currentTime;
    double pair[2] = {t, t};
    // Without a driver a local pair stands in, so the event call gets two valid times in both
    // cases.
    double* times = s.driver ? s.driver->modelEvent : pair;
    times[0] = times[1] = t;
    aadcbv_(&block, triple, &t, (double*)s.block[QR_BLOCK_X0], (double*)s.block[QR_BLOCK_XD0], s.U, &status, times,
            flags, nullptr, s.QZ, nullptr, &err);
  }
  return 0;
}

}  // extern "C"
