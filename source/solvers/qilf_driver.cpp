// Nonlinear-system drivers: the calls a generated nonlinear-system block
// makes in its reverse-communication loop.  They screen the residual, keep
// the per-system statistics, write the iteration log and report the end of
// a solve; the step itself is the trust-region solver's.
#include <float.h>
#include <math.h>
#include <stdio.h>

#include "qilf.h"
#include "qilf_hooks.h"
#include "qilf_inline.h"
#include "qilf_msg.h"
#include "qin_runtime.h"

namespace {

// An imprecise solution is reported in qilnon8_ only when one of these bits is set, and on failure
// any of them overrides QIL_OPT_QUIET.
constexpr int kDetailBits = QIL_OPT_LOG_RESULTS | QIL_OPT_LOG_ITERATIONS | QIL_OPT_DEBUG | QIL_OPT_DETAILED_FAILURE;

// Index into the statistics arrays, or -1 when the system number does not
// name an entry of them.
int statIndex(int systemNumber, int capacity, const int* a, const int* b) {
  // System numbers start at 1: with capacity 5, numbers 1 to 5 map to 0 to 4, while 0 and 6 give
  // -1. One missing array turns off counting in both, so callers can index either array after a
  // single test.
  if (!a || !b || systemNumber < 1 || systemNumber > capacity) return -1;
  return systemNumber - 1;
}

void header(int systemNumber, const char* tag, double time) {
  quillrunmessage_(" ", 1);
  QuillrunMessageInt_("Solving nonlinear system of equations number = ", &systemNumber, 47);
  if (tag) QuillrunMessage(tag);
  quillrunmessagedouble_("        iteratively at Time = ", &time, 30);
}

// Locates the packed triangle R inside the work array for the failure report, shifted back one
// element so that r[1] is R11. The layout is 20 doubles, then 7n, then n(n+1)/2 for R. For n = 2,
// R fills work[34] to work[36], the length must be at least 37, and the result is work + 33. A
// shorter array gives null, which the report accepts.
const double* packedR(double* work, int workLength, int n) {
  if (!work || n < 1 || workLength <= n * (n + 15) / 2 + 19) return nullptr;
  return work + 20 + 7 * n - 1;
}

}  // namespace

extern "C" {

// One round of the reverse-communication loop: screens the residual the caller has just evaluated,
// updates log and counters, then lets the trust-region solver take a step. A positive status on
// return asks for another evaluation and another call; otherwise the solve has ended and info
// tells how. The return value is 0 on every path, so the outcome has to be read from status, info
// and failed.
int qilnon8_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, const NonlinearSystemDescriptor* descriptor) {
  if (!status || !descriptor || !descriptor->info) return 0;
  const NonlinearSystemDescriptor& d = *descriptor;
  const int opt = d.options;
  // True until a blank line has been written in this call, so that header and iteration log share
  // one separator.
  bool separatorDue = true;
  int imprecise = 0;

  if (*status < 0 && (opt & QIL_OPT_LOG_RESULTS)) {
    header(d.systemNumber, d.tag, time);
    separatorDue = false;
  }

  bool countAndLog = true;
  if (*status <= 99) {
    // A status above 99 already carries the failure mark added below and is not screened again.
    const bool bad = !qil::allBelowMax(n, residual);  // NaN, Inf or +-DBL_MAX
    if (bad) {
      if (*status > 0) {
        if (!(opt & QIL_OPT_QUIET)) {
          QuillrunMessage("Residual was NaN or Inf.\n");
          QuillrunMessage("Non-linear solver will attempt to handle this problem.\n");
        }
        *status += 100;
      } else {
        if (!(opt & QIL_OPT_QUIET)) QuillrunMessage("First evaluation failed for non-linear solver.\n");
        *status = -1;
        // The point is printed here because the general logging step is skipped for a failed first
        // evaluation.
        if (opt & QIL_OPT_LOG_ITERATIONS) {
          if (separatorDue) quillrunmessage_(" ", 1);
          separatorDue = false;
          qilnlinf2_(n, x, d.names, 0);
        }
        countAndLog = false;
      }
    }
  }

  if (countAndLog) {
    const int s = *status;
    if ((opt & QIL_OPT_LOG_ITERATIONS) && s != 3 && s != 5) {
      if (separatorDue) quillrunmessage_(" ", 1);
      separatorDue = false;
      qilnlinf2_(n, x, d.names, 0);
      // At status -1 only the point is printed, without residual values.
      if (s != -1) {
        QuillrunMessage("Residual:");
        qilnlinf2_(n, residual, nullptr, 0);
      }
    }
    const int k = statIndex(d.systemNumber, d.systemCapacity, d.residualCounts, d.jacobianCounts);
    if (k >= 0) {
      // Positive codes count one residual evaluation each; 2 also adds a Jacobian and 3 takes one
      // back. Among negative codes, -10 counts a residual only, -15 counts both, and -1 counts
      // nothing.
      if (s > 0) {
        ++d.residualCounts[k];
        if (s == 2) ++d.jacobianCounts[k];
        if (s == 3) --d.jacobianCounts[k];
      } else if (s >= -40 && s <= -10) {
        ++d.residualCounts[k];
        if (s >= -19 && s <= -11) ++d.jacobianCounts[k];
      }
    }
  }

  // The pivots lie directly behind the record in the same memory, so state must have been
  // allocated with 20 + n ints.
  int* pivots = d.state ? qilStatePivots(d.state) : nullptr;
  qilnl_WithNominal2(status, type, n, x, residual, jacobian, tolerance, tolerance2, time, d.reservedJacobian,
                     d.reservedResidual, d.reservedLength, d.info, d.work, d.workLength, d.state, d.nominals,
                     d.names, pivots, opt, d.inJacobian, d.strict, d.stepBudget, &imprecise, d.mixedSystem);
  // Everything below runs only once the solver has stopped asking for evaluations.
  if (*status > 0) return 0;

  // Done before info is examined, so solved and failed systems are both collected.
  if (opt & QIL_OPT_COLLECT_TAGS) QinDsResCollectNonlinearEquationTags(d.systemCapacity, d.systemNumber, d.tag);

  if (*d.info == 1) {
    if (opt & QIL_OPT_LOG_RESULTS) {
      if (opt & (QIL_OPT_LOG_ITERATIONS | QIL_OPT_DEBUG)) quillrunmessage_(" ", 1);
      qilnlinf1_(&d.systemNumber, &n, x, residual, d.residualCounts, d.jacobianCounts, &d.systemCapacity,
                 d.names);
    }
    // The solver sets imprecise through the pointer passed above. The warning is limited to phases
    // 0, 5 and 7, which is why the last alternative of the phase text below can only mean 5.
    if (imprecise && !d.strict && (opt & kDetailBits) && (d.phase == 0 || d.phase == 5 || d.phase == 7)) {
      char name[120];
      if (d.tag)
        snprintfC(name, (int)sizeof name, "%.100s", d.tag);
      else
        snprintfC(name, (int)sizeof name, "system number %d", d.systemNumber);
      const char* during = d.phase == 0 ? "initialization" : (d.phase == 7 ? "termination" : "event iteration");
      qil::msgf(1, "\nWarning: Nonlinear solver accepted imprecise solution when solving\n  %.100s during %.100s at time %g.\n",
                name, during, time);
    }
    return 0;
  }

  // The flag is written on failure only, so a caller that tests it must clear it beforehand.
  if (d.failed) *d.failed = 1;
  // Code 6 is passed on as failed = 2 and then folded into 4, so the report and the caller both
  // see 4.
  if (*d.info == 6) {
    if (d.failed) *d.failed = 2;
    *d.info = 4;
  }
  if (!(opt & QIL_OPT_QUIET) || (opt & kDetailBits))
    qilnlerr_(&time, &d.systemNumber, d.info, &n, &type, &tolerance, x, residual, d.residualCounts,
              d.jacobianCounts, &d.systemCapacity, d.names, packedR(d.work, d.workLength, n), d.tag, d.phase, opt,
              d.firstFailureShown);
  return 0;
}

// Packs the arguments into a descriptor that lives for this call only. The initializer is
// positional and must follow the field order of NonlinearSystemDescriptor. The final -1 marks a
// system outside a mixed-system solver.
int qilnon7_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, int* info, double* work, int workLength,
             NonlinearSolverState* state, int options, int inJacobian, int systemNumber, int* residualCounts,
             int* jacobianCounts, int systemCapacity, const char* const* names, const double* nominals,
             int* failed, const char* tag, int phase, int* firstFailureShown, int strict, int* stepBudget) {
  NonlinearSystemDescriptor d = {nullptr, nullptr, 0,          info,          work,   workLength,
                                 state,   options, inJacobian, systemNumber,  residualCounts,
                                 jacobianCounts,   systemCapacity,            names, nominals,
                                 failed,  tag,     phase,      firstFailureShown, strict, stepBudget, -1};
  return qilnon8_(status, type, n, x, residual, jacobian, tolerance, tolerance2, time, &d);
}

// Supplies no tag, phase 0, non-strict mode and no step budget.
int qilnon6_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, int* info, double* work, int workLength,
             NonlinearSolverState* state, int options, int inJacobian, int systemNumber, int* residualCounts,
             int* jacobianCounts, int systemCapacity, const char* const* names, const double* nominals,
             int* failed) {
  return qilnon7_(status, type, n, x, residual, jacobian, tolerance, tolerance2, time, info, work, workLength,
                  state, options, inJacobian, systemNumber, residualCounts, jacobianCounts, systemCapacity, names,
                  nominals, failed, nullptr, 0, nullptr, 0, nullptr);
}

int qilnon5_(int* status, int type, int n, double* x, double* residual, double* jacobian, double tolerance,
             double tolerance2, double time, int* info, double* work, int workLength,
             NonlinearSolverState* state, int options, int systemNumber, int* residualCounts,
             int* jacobianCounts, int systemCapacity, const char* const* names, const double* nominals,
             int* failed) {
  return qilnon6_(status, type, n, x, residual, jacobian, tolerance, tolerance2, time, info, work, workLength,
                  state, options, 0, systemNumber, residualCounts, jacobianCounts, systemCapacity, names,
                  nominals, failed);
}

// Steps through qilnl_ instead of qilnon8_, and hands the residual on unscreened. Here options may
// be null and counts as 0, but n, systemNumber and systemCapacity are always read.
int qilnon4_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
             double* tolerance2, int* info, double* work, int* workLength, NonlinearSolverState* state,
             int* options, int* systemNumber, double* time, int* residualCounts, int* jacobianCounts,
             int* systemCapacity, const char* const* names, int* failed) {
  if (!status || !info) return 0;
  const int opt = options ? *options : 0;
  const int nn = *n;
  if (*status == -1 && (opt & QIL_OPT_LOG_RESULTS)) header(*systemNumber, nullptr, *time);
  if ((opt & QIL_OPT_LOG_ITERATIONS) && *status != 3) qilnlinf2_(nn, x, names, 0);
  const int k = statIndex(*systemNumber, *systemCapacity, residualCounts, jacobianCounts);
  // Only positive codes are counted on this path, and 3 does not take a Jacobian back.
  if (k >= 0 && *status > 0) {
    ++residualCounts[k];
    if (*status == 2) ++jacobianCounts[k];
  }
  qilnl_(status, type, n, x, residual, jacobian, tolerance, tolerance2, info, work, workLength, state);
  if (*status > 0) return 0;
  if (*info == 1) {
    if (opt & QIL_OPT_LOG_RESULTS)
      qilnlinf1_(systemNumber, n, x, residual, residualCounts, jacobianCounts, systemCapacity, names);
    return 0;
  }
  if (failed) *failed = 1;
  // Of the logging bits, only QIL_OPT_LOG_RESULTS overrides quiet here; quiet with
  // QIL_OPT_LOG_ITERATIONS prints no failure report.
  if (!((opt & QIL_OPT_QUIET) && !(opt & QIL_OPT_LOG_RESULTS)))
    qilnlerr_(time, systemNumber, info, n, type, tolerance, x, residual, residualCounts, jacobianCounts,
              systemCapacity, names, packedR(work, *workLength, nn), nullptr, -1, 0, nullptr);
  return 0;
}

int qilnon3_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
             double* tolerance2, int* info, double* work, int* workLength, NonlinearSolverState* state,
             int* options, int* systemNumber, double* time, int* residualCounts, int* jacobianCounts,
             int* systemCapacity, int* failed) {
  return qilnon4_(status, type, n, x, residual, jacobian, tolerance, tolerance2, info, work, workLength, state,
                  options, systemNumber, time, residualCounts, jacobianCounts, systemCapacity, nullptr, failed);
}

// The single tolerance serves as both tolerances.
int qilnon2_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
             int* info, double* work, int* workLength, NonlinearSolverState* state, int* options,
             int* systemNumber, double* time, int* residualCounts, int* jacobianCounts, int* systemCapacity,
             int* failed) {
  return qilnon3_(status, type, n, x, residual, jacobian, tolerance, tolerance, info, work, workLength, state,
                  options, systemNumber, time, residualCounts, jacobianCounts, systemCapacity, failed);
}

int qilnon_(int* status, int* type, int* n, double* x, double* residual, double* jacobian, double* tolerance,
            int* info, double* work, int* workLength, int* options, int* systemNumber, double* time,
            int* residualCounts, int* jacobianCounts, int* systemCapacity, int* failed) {
  // Each thread has its own zero-initialized record, which must survive between the calls of a
  // solve, so on one thread a solve has to finish before another starts through this entry. The
  // record has no room for pivots behind it and therefore must not reach qilnon8_, which would
  // form a pointer to them.
  static thread_local NonlinearSolverState shared;
  return qilnon2_(status, type, n, x, residual, jacobian, tolerance, info, work, workLength, &shared, options,
                  systemNumber, time, residualCounts, jacobianCounts, systemCapacity, failed);
}

}  // extern "C"
